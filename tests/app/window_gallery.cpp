// zv_window_gallery: opens one of the program's dialogs with sample contents
// on the current display, in the design font, for looking at (screenshots
// under Xvfb). Not a test; nothing is asserted.
//
//   zv_window_gallery settings|popup|history|update|usage
//
// It prints the window's client size, and the size its layout asks for, on
// standard output once it is shown; with ZV_GALLERY_CHILDREN set, also the
// place and wanted size of every control in it.
// The popup and the history window use the message directory `messages`
// below the current directory, the usage window a record "usage.sqlite"
// made there: run it in a scratch directory.
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/ui/usage_form.h"
#include "messaging/history_form.h"
#include "messaging/msg_db.h"
#include "messaging/msg_form.h"
#include "messaging/update_form.h"
#include "platform/cp1251.h"
#include "resources/ui/design_font.h"
#include "settings/client_settings.h"
#include "settings/options_form.h"

namespace {

struct NoHost final : zv::settings::OptionsHost {
  void SetServer(std::uint32_t, std::uint16_t) override {}
  bool Rebind() override { return true; }
  void SetReconnect(bool) override {}
  void SetStatColumnWidths(int) override {}
};

std::string Cp(const char* utf8) { return zv::platform::Utf8ToCp1251(utf8); }

void ReportSizeWhenShown() {
  QTimer::singleShot(300, [] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      const QSize natural = w->layout() != nullptr ? w->layout()->sizeHint() : w->sizeHint();
      std::printf("%s %dx%d (its layout asks for %dx%d)\n", w->metaObject()->className(), w->width(), w->height(),
                  natural.width(), natural.height());
      if (qEnvironmentVariableIsSet("ZV_GALLERY_CHILDREN")) {
        for (const QWidget* c : w->findChildren<QWidget*>()) {
          std::printf("  %s %d,%d %dx%d (asks for %dx%d)\n", qPrintable(c->objectName()), c->x(), c->y(), c->width(),
                      c->height(), c->sizeHint().width(), c->sizeHint().height());
        }
      }
      std::fflush(stdout);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zv::ui::ApplyDesignFont();
  const std::string which = argc > 1 ? argv[1] : "";
  ReportSizeWhenShown();
  if (which == "settings") {
    zv::settings::ClientSettings s;
    s.ServerIP = "10.20.30.40";
    s.ServerPort = 5555;
    s.savepassword = 1;
    s.LowCashWarning = 1;
    s.LowCash = 15.5;
    s.DirName[0] = Cp("Городской");
    s.DirName[1] = Cp("Мир");
    NoHost host;
    zv::settings::TOptionsForm form(s, host);
    form.exec();
  } else if (which == "popup") {
    zv::messaging::TMsgForm form;
    form.OpenMsgPopup(Cp("Уважаемый абонент! В воскресенье с 2:00 до 4:00 на сервере доступа проводятся "
                         "плановые работы. Приносим извинения за неудобства."),
                      5, static_cast<std::int32_t>(std::time(nullptr)) - 3600);
  } else if (which == "history") {
    zv::messaging::MsgDb db;
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    db.AddMsg({Cp("Сервер сообщает об ошибке:\nНеверный логин или пароль"), now - 7200});
    db.AddMsg({Cp("Уважаемый абонент!\nВ воскресенье плановые работы.\nПриносим извинения."), now - 60});
    zv::messaging::THistoryForm form;
    form.exec();
  } else if (which == "update") {
    zv::messaging::TUpdateForm form;
    form.ShowUpdateNotice(Cp("Ваша версия программы устарела. Скачайте новую версию на сайте провайдера "
                             "и установите её, затем подключитесь снова."));
  } else if (which == "usage") {
    // 75 days: a session on most days, weekends skipped, money falling by
    // about 2.5 a day with a top-up, traffic in three directions.
    const std::string path = "usage.sqlite";
    std::string notice, error;
    auto db = zv::usage::UsageDb::Open(path, zv::usage::UsageDb::Mode::ReadWrite, notice, error);
    if (!db) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t cash = 150000;
    zv::usage::Counters month{};
    for (int day = -74; day <= 0; ++day) {
      if ((day + 74) % 7 >= 5 && day != 0) continue;
      const std::int64_t start = now + day * 86400 - 3 * 3600;
      const auto session = db->BeginSession("10.20.30.40:5555", Cp("demo"), start);
      if (day == -30) cash += 100000;
      for (int minute = 0; minute <= 120; minute += 10) {
        zv::usage::Reading r;
        r.time = start + minute * 60;
        cash -= 200 + (day + 74) % 3 * 10;
        r.cash = cash;
        month[0] += 3'000'000 + (day % 5) * 400'000;
        month[1] += 9'000'000 + (day % 3) * 2'000'000;
        month[2] += 700'000;
        r.monthDown = month;
        db->AddSample(*session, r);
      }
      db->EndSession(*session, start + 7300, zv::usage::SessionEnd::Closed);
    }
    db.reset();
    zv::app::UsageView view;
    view.dbPath = path;
    view.server = "10.20.30.40:5555";
    view.login = Cp("demo");
    view.dirNames[0] = Cp("Город");
    view.dirNames[1] = Cp("Интернет");
    view.dirNames[2] = Cp("Мир");
    zv::app::TUsageForm form(view);
    if (argc > 2) form.PeriodComboBox()->setCurrentIndex(std::atoi(argv[2]));
    form.exec();
  } else {
    std::fprintf(stderr, "usage: zv_window_gallery settings|popup|history|update|usage [period index]\n");
    return 2;
  }
  return 0;
}
