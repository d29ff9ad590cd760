// The windows' language: the Russian texts as written, Ukrainian or English
// when the user's locale asks for it, nothing translated under the C or POSIX
// locale, and the server's texts never translated. Offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/main_form.h"
#include "app/ui/stat_grid.h"
#include "app/ui/translations.h"
#include "messaging/msg_form.h"
#include "platform/cp1251.h"
#include "resources/ui/design_font.h"
#include "settings/options_form.h"
#include "tests/app/fake_server.h"
#include "ui_mainform.h"

namespace zv::app {
namespace {

// Q turns this file's UTF-8 literals into QString, so the Cyrillic expectations are compared as
// text rather than as bytes.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// Cp gives the CP1251 bytes that the settings and the popup take. The server's texts are passed
// this way so the test can see them reach the widgets unchanged.
std::string Cp(const char* utf8) { return platform::Utf8ToCp1251(utf8); }

// ---- the choice of language ---------------------------------------------------

struct ChoiceCase {
  // The user's UI languages in order of preference, whether the C locale is in force, and the
  // expected code, where "" means Russian with no translation.
  QStringList uiLanguages;
  bool cLocale;
  const char* expected;
};

// ChooseLanguage returns the first entry that is Russian, Ukrainian or English. With
// {"de-DE","de","uk","uk-UA"} both German entries are skipped and "uk" wins. With {"ru","en"}
// Russian comes first, so the result is "" although English follows. Letter case and "_" against
// "-" make no difference ("UK-ua", "en_GB"). When cLocale is true the result is "" whatever the
// list holds.
TEST(ChooseLanguage, FirstOfRussianUkrainianEnglishInTheUsersOrder) {
  const ChoiceCase cases[] = {
      {{"uk-UA", "uk-Cyrl-UA", "uk"}, false, "uk"},
      {{"en-US", "en-Latn-US", "en"}, false, "en"},
      {{"en_GB"}, false, "en"},
      {{"ru-RU", "ru-Cyrl-RU", "ru"}, false, ""},
      {{"de-DE", "de", "uk", "uk-UA"}, false, "uk"},  // a language without translation is passed over
      {{"ru", "en"}, false, ""},                      // Russian asked for first
      {{"UK-ua"}, false, "uk"},
      {{"de-DE", "fr"}, false, ""},
      {{"C"}, false, ""},
      {{}, false, ""},
      {{"uk", "uk-UA"}, true, ""},  // LANGUAGE=uk under the C locale: Russian
      {{"en-US"}, true, ""},
  };
  for (const ChoiceCase& c : cases) {
    // The streamed list and flag name the failing case, since all cases share one test.
    EXPECT_EQ(ChooseLanguage(c.uiLanguages, c.cLocale), Q(c.expected))
        << c.uiLanguages.join(QLatin1Char(',')).toStdString() << " C locale " << c.cLocale;
  }
}

TEST(ChooseLanguage, AnUnknownLanguageIsRefusedAndLeavesTheTextsRussian) {
  // Ukrainian goes in first so the refused "de" can be seen to remove it: the translate call below
  // expects the Russian source back, not the Ukrainian text.
  ASSERT_TRUE(InstallTranslation(QStringLiteral("uk")));
  EXPECT_FALSE(InstallTranslation(QStringLiteral("de")));
  EXPECT_EQ(QCoreApplication::translate("TMainForm", "Подключиться"), Q("Подключиться"));
  // An empty language restores Russian. It is asserted so that no translation stays installed for
  // later tests in the same process.
  ASSERT_TRUE(InstallTranslation(QString()));
}

// ---- the windows in each language ---------------------------------------------

struct SilentSeam : UiSeam {
  // Each hook the form calls for boxes, popups, dialogs, links and program end does nothing, so
  // building and clicking the windows offscreen shows and ends nothing.
  void ErrorBox(QWidget*, const QString&) override {}
  void SimpleMessageBox(QWidget*, const QString&) override {}
  void MessagePopup(QWidget*, const std::string&, int, std::int32_t) override {}
  void UpdateNotice(QWidget*, const std::string&) override {}
  void History(QWidget*) override {}
  void Usage(QWidget*, const UsageView&) override {}
  void Settings(QWidget*, settings::ClientSettings&, settings::OptionsHost&) override {}
  void OpenUrl(const QString&) override {}
  void EndProgram(int) override {}
};

struct NullHost : settings::OptionsHost {
  // NullHost accepts whatever the options dialog passes on and reports a successful Rebind. The
  // dialog's outcome therefore rests only on its own field checks.
  void SetServer(std::uint32_t, std::uint16_t) override {}
  bool Rebind() override { return true; }
  void SetReconnect(bool) override {}
  void SetStatColumnWidths(int) override {}
};

// The captions of one language; "" for Russian, the texts as written.
struct Captions {
  // The code given to InstallTranslation; "" for Russian.
  const char* language;
  const char* windowTitle;
  const char* connButton;
  // The caption after connecting, expected both on the button and on the first tray menu item.
  const char* connButtonDown;
  const char* historyButton;
  const char* settingsButton;
  const char* usageButton;
  const char* statusLabel;
  const char* statusConnected;
  const char* statBox;
  const char* loginLabel;
  const char* passwordLabel;
  const char* gridHeadings[3];
  // The three tray menu actions in order, with the separator left out.
  const char* trayMenu[3];
  const char* settingsTitle;
  const char* serverBox;
  const char* portLabel;
  const char* autoConnect;
  const char* floatingUnit;
  const char* lowCashBox;
  const char* invalidIp;
  // The popup's close button with 5 seconds left, matching the Prepare call in CheckWindows.
  const char* closeCountdown;
};

// The Russian captions are the source texts. The spaces around the box titles belong to the text
// and must match exactly.
const Captions kRussian = {
    "", "Доступ в интернет", "Подключиться", "Отключиться", "Сообщения", "Настройки", "Расход", "Отключен", "Подключен",
    "Статистика", "Имя", "Пароль", {"Трафик", "за сессию", "за месяц"}, {"Подключится", "Восстановить", "Выход"},
    "Настройки", " Адрес сервера ", "Порт", "Автоподключение", "Плавающая", " Предупреждение \"Мало денег\" ",
    "Неверный IP!", "Закрыть (5) сек."};
const Captions kUkrainian = {
    "uk", "Доступ до інтернету", "Підключитися", "Відключитися", "Повідомлення", "Налаштування", "Витрати", "Відключено",
    "Підключено", "Статистика", "Ім'я", "Пароль", {"Трафік", "за сесію", "за місяць"},
    {"Підключитися", "Відновити", "Вихід"}, "Налаштування", " Адреса сервера ", "Порт", "Автопідключення",
    "Плаваюча", " Попередження \"Мало коштів\" ", "Невірний IP!", "Закрити (5) с"};
const Captions kEnglish = {
    "en", "Internet access", "Connect", "Disconnect", "Messages", "Settings", "Spending", "Disconnected", "Connected",
    "Statistics", "Login", "Password", {"Traffic", "this session", "this month"}, {"Connect", "Restore", "Exit"},
    "Settings", " Server address ", "Port", "Connect at start", "Floating", " Warning \"Low money\" ",
    "Invalid IP!", "Close (5) s"};

// Each test runs with a temporary current directory and leaves Russian installed when it ends.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Saved so that TearDown can go back to it.
    oldCwd_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());  // the popup stores its message below here
  }
  void TearDown() override {
    // This runs even after a failed test, so the next test starts from the source texts.
    InstallTranslation(QString());
    QDir::setCurrent(oldCwd_);
  }

  // MakeForm builds a main form without timers or a worker thread. Its client talks to the fake
  // server through the server's socket factory, using a clock fixed at 0.
  std::unique_ptr<TMainForm> MakeForm() {
    MainFormDeps d;
    d.loadSettings = [](settings::ClientSettings& s, settings::SettingsWindow& w) {
      s.ServerIP = "127.0.0.1";
      s.ServerPort = 5555;
      s.updown = 1;
      s.DirName[0] = Cp("Трафик");  // a direction named like a heading: the server's text
      s.DirName[1] = Cp("Мир");
      w.SetWindowWidth(392);
      w.SetWindowHeight(250);
    };
    d.saveSettings = [](const settings::ClientSettings&, const settings::SettingsWindow&) {};
    auto clock = std::make_shared<test::FakeClock>(0);
    d.makeClient = [this, clock](std::uint32_t addr, std::uint16_t port) {
      protocol::AuthClient::Options o;
      o.clock = clock;
      o.socketFactory = server_.Factory();
      o.startWorker = false;
      return std::make_unique<protocol::AuthClient>(addr, port, o);
    };
    d.seam = &seam_;
    d.trayHost = [] { return 0u; };
    // Icons are looked up under the temporary directory.
    d.iconDirectory = dir_.filePath(QStringLiteral("ico"));
    d.startTimers = false;
    return std::make_unique<TMainForm>(std::move(d));
  }

  // The captions of the main window, the settings dialog and the message
  // popup in the language installed now.
  void CheckWindows(const Captions& c) {
    // CheckWindows runs several times in one test, so each failure names its language.
    SCOPED_TRACE(std::string("language '") + c.language + "'");

    auto form = MakeForm();
    // The designer-built widgets, read directly for their captions.
    const Ui::TMainForm& w = form->Widgets();
    EXPECT_EQ(form->windowTitle(), Q(c.windowTitle));
    EXPECT_EQ(w.ConnButton->text(), Q(c.connButton));
    EXPECT_EQ(w.HistoryButton->text(), Q(c.historyButton));
  EXPECT_EQ(w.UsageButton->text(), Q(c.usageButton));
    EXPECT_EQ(w.SettingsButton->text(), Q(c.settingsButton));
    EXPECT_EQ(w.StatusLabel->text(), Q(c.statusLabel));
    EXPECT_EQ(form->findChild<QGroupBox*>(QStringLiteral("StatGroupBox"))->title(), Q(c.statBox));
    EXPECT_EQ(w.Label5->text(), Q(c.loginLabel));
    EXPECT_EQ(w.Label6->text(), Q(c.passwordLabel));
    // Row 0 holds the headings, which are program texts; rows 1 and 2 hold the two directions from
    // the settings.
    for (int col = 0; col < 3; ++col) EXPECT_EQ(w.StatGrid->Text(0, col), Q(c.gridHeadings[col])) << col;
    // Direction names are the server's (or the settings') texts: never translated.
    EXPECT_EQ(w.StatGrid->Text(1, 0), Q("Трафик"));
    EXPECT_EQ(w.StatGrid->Text(2, 0), Q("Мир"));
    // The tray menu's actions, taken once. The same QAction objects are checked again after the
    // connect, so a renamed action shows here.
    const QList<QAction*> menu = form->PopupMenu1()->actions();
    ASSERT_EQ(menu.size(), 4);  // the separator is the second
    EXPECT_EQ(menu[0]->text(), Q(c.trayMenu[0]));
    EXPECT_EQ(menu[2]->text(), Q(c.trayMenu[1]));
    EXPECT_EQ(menu[3]->text(), Q(c.trayMenu[2]));
    // With the button checked, the click is taken as a connect: the button and the first tray item
    // are both expected to switch to the disconnect caption.
    w.ConnButton->setChecked(true);
    form->ConnButtonClick();
    EXPECT_EQ(w.ConnButton->text(), Q(c.connButtonDown));
    EXPECT_EQ(menu[0]->text(), Q(c.connButtonDown));
    form->ShowConnected();
    EXPECT_EQ(w.StatusLabel->text(), Q(c.statusConnected));

    // Both fields are made editable so that the typed "server" reaches the address check.
    settings::ClientSettings s;
    s.ServerIP = "10.0.0.1";
    s.ServerPort = 5555;
    s.IPEditable = 1;
    s.PortEditable = 1;
    NullHost host;
    std::vector<QString> boxes;
    // The last argument collects the dialog's message boxes in boxes instead of showing them.
    settings::TOptionsForm dialog(s, host, nullptr, [&](QWidget*, const QString& text) { boxes.push_back(text); });
    EXPECT_EQ(dialog.windowTitle(), Q(c.settingsTitle));
    EXPECT_EQ(dialog.findChild<QGroupBox*>(QStringLiteral("ServerGroupBox"))->title(), Q(c.serverBox));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("PortLabel"))->text(), Q(c.portLabel));
    EXPECT_EQ(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxConn"))->text(), Q(c.autoConnect));
    EXPECT_EQ(dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton_fl"))->text(), Q(c.floatingUnit));
    EXPECT_EQ(dialog.findChild<QGroupBox*>(QStringLiteral("LowCashGroupBox"))->title(), Q(c.lowCashBox));
    // "server" is no address, so OK must refuse it with exactly one box holding the invalid-IP
    // text of the installed language.
    dialog.findChild<QLineEdit*>(QStringLiteral("ServerIPEdit"))->setText(QStringLiteral("server"));
    dialog.OkBitBtnClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Q(c.invalidIp));

    // The popup's countdown is the program's text; the message is the server's.
    messaging::TMsgForm popup;
    // The message goes in as CP1251 and must come out in the label as written. Only the button's
    // countdown is translated.
    popup.Prepare(Cp("Закрыть"), 5, 1700000000);
    EXPECT_EQ(popup.findChild<QPushButton*>(QStringLiteral("CloseBitBtn"))->text(), Q(c.closeCountdown));
    EXPECT_EQ(popup.findChild<QLabel*>(QStringLiteral("TextLabel"))->text(), Q("Закрыть"));
  }

  test::FakeServer server_{"secret"};
  SilentSeam seam_;
  QTemporaryDir dir_;
  QString oldCwd_;
};

TEST_F(Windows, CaptionsFollowTheLanguageSwitchedBackAndForth) {
  // The order goes back to Ukrainian and then Russian. Each switch must replace the catalogue
  // before it, and the last step shows that a translation can be removed.
  for (const Captions* c : {&kRussian, &kUkrainian, &kEnglish, &kUkrainian, &kRussian}) {
    ASSERT_TRUE(InstallTranslation(Q(c->language)));
    CheckWindows(*c);
  }
}

// ---- the translation files ------------------------------------------------------

struct Message {
  // One message of a .ts file, with the context it was read under.
  QString context, source, translation;
  // True when the translation element has no type attribute, which ReadTs counts as a finished
  // translation.
  bool finished = false;
};

std::vector<Message> ReadTs(const QString& language) {
  // The file is ZV_TS_DIR/zelvaro_<language>.ts, for example zelvaro_uk.ts.
  QFile file(QStringLiteral(ZV_TS_DIR "/zelvaro_") + language + QStringLiteral(".ts"));
  // This is only an EXPECT: a file that fails to open yields an empty list, and the callers' size
  // checks catch that.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  std::vector<Message> out;
  QXmlStreamReader xml(&file);
  QString context;
  // A name element sets the current context, and each message opens an entry in that context.
  // Source and translation fill the last entry, and are dropped if no entry exists yet.
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("message")) {
      out.push_back({context, {}, {}, false});
    } else if (xml.name() == QLatin1String("source") && !out.empty()) {
      out.back().source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation") && !out.empty()) {
      // The attribute is read before readElementText, because reading the text moves past the
      // element.
      out.back().finished = xml.attributes().value(QLatin1String("type")).isEmpty();
      out.back().translation = xml.readElementText();
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return out;
}

TEST(TranslationFiles, EveryTextIsTranslatedAndTheBuiltInCatalogueHoldsIt) {
  for (const char* language : {"uk", "en"}) {
    SCOPED_TRACE(language);
    const std::vector<Message> messages = ReadTs(Q(language));
    // More than 50 entries guards against an unreadable or truncated file, which would otherwise
    // pass the loop below with nothing checked.
    ASSERT_GT(messages.size(), 50u);
    ASSERT_TRUE(InstallTranslation(Q(language)));
    for (const Message& m : messages) {
      SCOPED_TRACE(m.context.toStdString() + " / " + m.source.toStdString());
      EXPECT_TRUE(m.finished);
      EXPECT_FALSE(m.translation.isEmpty());
      // The number of "%1" placeholders must match, so arg() fills the same places in each
      // language.
      EXPECT_EQ(m.source.count(QStringLiteral("%1")), m.translation.count(QStringLiteral("%1")));
      // The catalogue built into the program must give exactly the translation written in the .ts
      // file.
      EXPECT_EQ(QCoreApplication::translate(m.context.toUtf8().constData(), m.source.toUtf8().constData()),
                m.translation);
    }
  }
  ASSERT_TRUE(InstallTranslation(QString()));
}

// ---- the user's locale ------------------------------------------------------------
// Run by CTest once per locale (LANG, LANGUAGE, ...), with ZV_EXPECT_LANGUAGE
// naming the translation that locale must choose ("" for Russian).

TEST_F(Windows, SystemLocaleChoosesItsLanguageAndRussianKeepsEveryText) {
  const char* expected = std::getenv("ZV_EXPECT_LANGUAGE");
  // Run alone, the variable is unset and the test is skipped rather than failed.
  if (expected == nullptr) GTEST_SKIP() << "run through CTest with a locale";
  // The locale must pick the same language that CTest named for it.
  ASSERT_EQ(SystemLanguage(), Q(expected));
  ASSERT_TRUE(InstallTranslation(SystemLanguage()));
  // Under a Russian choice, every source text of both catalogues must come back unchanged, which
  // proves that no catalogue is active.
  if (Q(expected).isEmpty()) {
    // No text of either catalogue changes.
    for (const char* language : {"uk", "en"}) {
      for (const Message& m : ReadTs(Q(language))) {
        const QByteArray context = m.context.toUtf8(), source = m.source.toUtf8();
        EXPECT_EQ(QCoreApplication::translate(context.constData(), source.constData()), m.source);
      }
    }
  }
  // The captions that match the expected code; any other value falls back to Russian.
  CheckWindows(Q(expected) == QLatin1String("uk")   ? kUkrainian
               : Q(expected) == QLatin1String("en") ? kEnglish
                                                    : kRussian);
}

}  // namespace
}  // namespace zv::app

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests returns before a QApplication exists, so test discovery needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  // Closing the dialog or the popup must not end the event loop for the tests that follow.
  QApplication::setQuitOnLastWindowClosed(false);
  zv::ui::ApplyDesignFont();
  return RUN_ALL_TESTS();
}
