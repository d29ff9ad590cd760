// The icon's mouse activity: which clicks bring the window back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <utility>
#include <vector>

#include "app/ui/tray_icon.h"

namespace zv::app {
namespace {

using Reason = QSystemTrayIcon::ActivationReason;

TEST(TrayIconClicks, DoubleClicksRestoreSingleClicksDoNot) {
  // Fixing the interval puts the slow case's 300 ms gap (2 × 150) well outside it, while zero
  // pauses stay inside.
  constexpr int kInterval = 150;  // the desktop's double-click time in this test
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(kInterval);
  struct Case {
    const char* what;
    // Each click is the wait before it and the activation reason Qt reports for it.
    std::vector<std::pair<int, Reason>> clicks;  // (pause before it in ms, what Qt reports)
    int restores;
  } const cases[] = {
      {"an X11 tray's double-click", {{0, Reason::DoubleClick}}, 1},
      {"X11 left double-click as Qt reports it",
       {{0, Reason::Trigger}, {0, Reason::DoubleClick}, {0, Reason::Trigger}}, 1},
      {"one left click", {{0, Reason::Trigger}}, 0},
      {"one middle click", {{0, Reason::MiddleClick}}, 0},
      {"two left clicks (StatusNotifier Activate twice)", {{0, Reason::Trigger}, {0, Reason::Trigger}}, 1},
      {"two middle clicks (SecondaryActivate twice)", {{0, Reason::MiddleClick}, {0, Reason::MiddleClick}}, 1},
      {"three left clicks (a bar that also tells the double press)",
       {{0, Reason::Trigger}, {0, Reason::Trigger}, {0, Reason::Trigger}}, 1},
      {"two left clicks slower than the double-click time",
       {{0, Reason::Trigger}, {2 * kInterval, Reason::Trigger}}, 0},
      {"a left and a middle click", {{0, Reason::Trigger}, {0, Reason::MiddleClick}}, 0},
      {"the context menu twice", {{0, Reason::Context}, {0, Reason::Context}}, 0},
      {"a context request between two left clicks",
       {{0, Reason::Trigger}, {0, Reason::Context}, {0, Reason::Trigger}}, 1},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh icon, so a click left over from one case cannot pair with the next.
    TrayIcon icon(LoadIndicatorImages(QStringLiteral("/nonexistent")), nullptr);
    QSignalSpy restores(&icon, &TrayIcon::restoreRequested);
    for (const auto& [pause, reason] : c.clicks) {
      // A real wait, because the icon measures the time between clicks.
      if (pause > 0) QTest::qWait(pause);
      icon.Activated(reason);
    }
    // Same-kind clicks within the interval pair into one restore: three Triggers give 1, and
    // Trigger then MiddleClick gives 0. A Context between two Triggers still gives 1, so Context
    // breaks no pair.
    EXPECT_EQ(restores.count(), c.restores) << c.what;
  }
}

}  // namespace
}  // namespace zv::app
