#include "app/ui/application.h"

#include <QGroupBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>
#include <exception>

#include "app/ui/main_form.h"
#include "app/ui/dialog_seam.h"

namespace zv::app {
namespace {

// The desktop's style, with the group box frame drawn in code: Fusion draws
// it from a PNG picture, and reading that picture at the first paint would
// bring the PNG decoder into the program's memory just for a frame line.
class GroupFrameStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameGroupBox) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    // The frame starts below the caption, where Fusion starts it.
    constexpr int kTopMargin = 3;
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    const bool caption = box == nullptr || box->isCheckable() || !box->title().isEmpty();
    const int top = caption ? std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                       option->fontMetrics.height()) + kTopMargin
                            : kTopMargin;
    const QRectF frame = QRectF(option->rect.adjusted(0, top, 0, 0)).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor face = option->palette.color(QPalette::Window);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(face.darker(112));
    painter->setBrush(face.darker(102));
    painter->drawRoundedRect(frame, 2.0, 2.0);
    painter->restore();
  }
};

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { setStyle(new GroupFrameStyle); }

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (seam_ != nullptr) seam_->ErrorBox(nullptr, ErrorText(e));
    return false;
  }
}

bool Application::event(QEvent* event) {
  // The end of the desktop session (the session manager's "die") arrives as
  // the application's Quit event, on which Qt would first close every window:
  // the window's close handling would save the settings, disconnect and purge
  // the message store, and a window that closes to the tray would refuse the
  // end while it is shown. The program agrees to the end and stops without
  // that handling; after the loop the window is destroyed, which stops the
  // worker and removes the tray icon. The program itself never asks to quit
  // this way (it ends with exit()).
  if (event->type() == QEvent::Quit) {
    QCoreApplication::exit(0);
    return true;
  }
  return QApplication::event(event);
}

}  // namespace zv::app
