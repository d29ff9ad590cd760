// TMainForm offscreen, with the real protocol client on a fake transport and
// every dialog opened through a recording seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/window_logic.h"
#include "app/ui/application.h"
#include "app/ui/main_form.h"
#include "app/ui/program.h"
#include "app/ui/stat_grid.h"
#include "app/ui/usage_form.h"
#include "app/ui/status_bar.h"
#include "messaging/history_form.h"
#include "messaging/msg_db.h"
#include "messaging/msg_form.h"
#include "platform/cp1251.h"
#include "protocol/koi.h"
#include "resources/ui/design_font.h"
#include "settings/options_form.h"
#include "tests/app/fake_server.h"
#include "tests/platform/hostile_files.h"
#include "ui_mainform.h"

namespace zv::app {
namespace {

using protocol::PacketKind;
using protocol::SessionState;
using test::FakeClock;
using test::FakeServer;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

struct Popup {
  std::string text;  // Windows-1251
  int delay;
  std::int32_t time;
  bool windowVisible;  // the main window's visibility while the popup is open
};

class RecordingSeam : public UiSeam {
 public:
  std::vector<QString> errors;
  std::vector<QString> simpleBoxes;
  std::vector<Popup> popups;
  std::vector<std::string> notices;
  int histories = 0;
  std::vector<UsageView> usageViews;
  int settingsDialogs = 0;
  std::vector<QString> urls;
  std::vector<int> ends;
  QWidget* window = nullptr;
  std::function<void(settings::ClientSettings&, settings::OptionsHost&)> onSettings;
  std::function<void()> insidePopup;
  std::function<void()> insideErrorBox;
  int openPopups = 0;     // popups open at this moment (nested ones included)
  int mostOpenPopups = 0;  // the deepest nesting seen
  bool exitLoop = false;

  void ErrorBox(QWidget*, const QString& text) override {
    errors.push_back(text);
    if (insideErrorBox) insideErrorBox();
  }
  void SimpleMessageBox(QWidget*, const QString& text) override { simpleBoxes.push_back(text); }
  void MessagePopup(QWidget*, const std::string& text, int delay, std::int32_t time) override {
    popups.push_back({text, delay, time, window != nullptr && window->isVisible()});
    mostOpenPopups = std::max(mostOpenPopups, ++openPopups);
    if (insidePopup) insidePopup();
    --openPopups;
  }
  void UpdateNotice(QWidget*, const std::string& text) override { notices.push_back(text); }
  void History(QWidget*) override { ++histories; }
  void Usage(QWidget*, const UsageView& view) override { usageViews.push_back(view); }
  void Settings(QWidget*, settings::ClientSettings& s, settings::OptionsHost& host) override {
    ++settingsDialogs;
    if (onSettings) onSettings(s, host);
  }
  void OpenUrl(const QString& url) override { urls.push_back(url); }
  void EndProgram(int code) override {
    ends.push_back(code);
    if (exitLoop) QCoreApplication::exit(code);
  }
};

std::string Cp(const char* utf8) { return platform::Utf8ToCp1251(utf8); }

protocol::DirNames KoiNames(std::initializer_list<std::pair<int, const char*>> named) {
  protocol::DirNames n{};
  for (const auto& [i, text] : named) {
    const std::string cp = Cp(text);
    auto& f = n[static_cast<std::size_t>(i)];
    std::copy_n(cp.begin(), std::min(cp.size(), f.size()), f.begin());
    protocol::WinToKoi(f.data(), f.data(), f.size());
  }
  return n;
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    oldCwd_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    initial.ServerIP = "127.0.0.1";
    initial.ServerPort = 5555;
    initial.reconnect = 1;
    initial.updown = 1;
    initial.DirName[0] = Cp("Город");
    initial.DirName[3] = Cp("Мир");
    initial.Currency = Cp("руб");
  }
  void TearDown() override {
    form.reset();
    QDir::setCurrent(oldCwd_);
  }

  MainFormDeps Deps(bool startWorker = false, unsigned realSleepUs = 0) {
    MainFormDeps d;
    d.loadSettings = [this](settings::ClientSettings& s, settings::SettingsWindow& w) {
      ++loads;
      if (loadError) throw settings::SettingsError(loadError);
      s = initial;
      w.SetWindowWidth(392);
      w.SetWindowHeight(250);
      w.SetLoginText(login);
      w.SetPasswordText(password);
      w.SetRememberedPassword(password);
      w.SetStatColumnWidths(s.updown == 2 ? 140 : 80);
    };
    d.saveSettings = [this](const settings::ClientSettings& s, const settings::SettingsWindow& w) {
      ++saves;
      savedLogin = w.LoginText();
      savedSettings = s;
      if (QApplication::activeModalWidget() != nullptr) ++savesWithADialogOpen;
      if (saveError) throw settings::SettingsError("Failed to set data for 'Width'");
    };
    auto clock = std::make_shared<FakeClock>(realSleepUs);
    d.makeClient = [this, clock, startWorker](std::uint32_t addr, std::uint16_t port) {
      protocol::AuthClient::Options o;
      o.clock = clock;
      o.socketFactory = server.Factory();
      o.startWorker = startWorker;
      return std::make_unique<protocol::AuthClient>(addr, port, o);
    };
    d.seam = &seam;
    d.trayHost = [this] { return trayHost; };
    d.iconDirectory = dir_.filePath("ico");
    d.startTimers = false;
    return d;
  }

  void Make(bool startWorker = false) {
    form = std::make_unique<TMainForm>(Deps(startWorker));
    seam.window = form.get();
  }
  const Ui::TMainForm& W() const { return form->Widgets(); }

  // The exit runs from the event loop; true once it has ended the program.
  bool WaitForEnd(int ms = 5000) { return QTest::qWaitFor([&] { return !seam.ends.empty(); }, ms); }

  // One worker turn on this thread, then the queued window updates.
  void Turn(int n = 1) {
    for (int i = 0; i < n; ++i) form->Client()->RunTurn();
    QCoreApplication::processEvents();
  }

  // Connect through the menu item and run the handshake to the first keep-alive.
  void ConnectFully(const protocol::StatRecord& stat = {}, const protocol::DirNames& names = KoiNames({})) {
    W().LoginEdit->setText("user");
    W().PasswordEdit->setText("secret");
    form->Connect1Click();
    Turn();
    server.Push(server.ConnSynAck(names));
    Turn();
    server.Push(server.AliveSyn(stat));
    Turn();
    ASSERT_EQ(form->Client()->GetState(), SessionState::Connected);
    server.TakeSent();
  }

  settings::ClientSettings initial;
  std::string login;
  std::string password;
  const char* loadError = nullptr;
  bool saveError = false;
  int loads = 0;
  int saves = 0;
  std::string savedLogin;
  settings::ClientSettings savedSettings;
  int savesWithADialogOpen = 0;
  std::uint32_t trayHost = 0;
  FakeServer server{"secret"};
  RecordingSeam seam;
  std::unique_ptr<TMainForm> form;

 private:
  QTemporaryDir dir_;
  QString oldCwd_;

 protected:
  QString TempPath(const char* name) const { return dir_.filePath(QLatin1String(name)); }
};

// ---- design --------------------------------------------------------------------

TEST_F(FormTest, FixedDesign) {
  Make();
  EXPECT_EQ(form->windowTitle(), Q("Доступ в интернет"));
  EXPECT_EQ(form->minimumSize(), QSize(408, 250));
  EXPECT_EQ(form->maximumSize(), QSize(550, 400));
  EXPECT_EQ(form->width(), 408);  // the stored 392 is brought within the limits
  EXPECT_EQ(form->pos(), QPoint(277, 223));
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form->font().pixelSize(), 11);

  struct Caption {
    QWidget* w;
    const char* text;
  };
  EXPECT_EQ(W().Label5->text(), Q("Имя"));
  EXPECT_EQ(W().Label6->text(), Q("Пароль"));
  EXPECT_EQ(W().ConnButton->text(), Q("Подключиться"));
  EXPECT_TRUE(W().ConnButton->isCheckable());
  EXPECT_EQ(W().HistoryButton->text(), Q("Сообщения"));
  EXPECT_EQ(W().SettingsButton->text(), Q("Настройки"));
  EXPECT_EQ(W().StatGroupBox->title(), Q("Статистика"));
  EXPECT_EQ(W().StatusLabel->text(), Q("Отключен"));
  EXPECT_EQ(W().Label7->text(), Q("Остаток денег"));
  EXPECT_EQ(W().LabelFreeMbLabel->text(), Q("Остаток бесплатного интернета"));
  EXPECT_TRUE(W().LabelFreeMbLabel->isHidden());
  EXPECT_TRUE(W().LabelFreeMb->isHidden());

  EXPECT_EQ(W().LoginEdit->geometry(), QRect(4, 20, 108, 21));
  EXPECT_EQ(W().PasswordEdit->geometry(), QRect(4, 60, 108, 21));
  EXPECT_EQ(W().ConnButton->geometry(), QRect(4, 88, 108, 21));
  EXPECT_EQ(W().HistoryButton->geometry(), QRect(4, 136, 108, 21));
  EXPECT_EQ(W().SettingsButton->geometry(), QRect(4, 160, 108, 21));
  EXPECT_EQ(W().Shape1->geometry(), QRect(8, 0, 81, 18));
  EXPECT_EQ(W().StatusLabel->geometry(), QRect(10, 2, 77, 13));  // inside Shape1, as wide as "Подключен" needs
  EXPECT_TRUE(W().StatusLabel->font().bold());
  EXPECT_EQ(W().StatusLabel->alignment(), Qt::AlignCenter);
  EXPECT_EQ(W().WebLabel->pos(), QPoint(120, 4));
  EXPECT_EQ(W().WebLabel->font().pixelSize(), 12);
  EXPECT_TRUE(W().WebLabel->font().underline());
  EXPECT_EQ(W().WebLabel->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(W().WebLabel->text(), QString());  // the field's empty default
  EXPECT_EQ(W().StatusBar->PanelText(1), Q(" Ver. 1.0.7"));
  EXPECT_EQ(W().StatusBar->PanelText(1), Q(" Ver. " ZV_PACKAGE_VERSION));  // the Debian package's version

  form->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(W().Panel4->width(), 121);
  EXPECT_EQ(W().Panel1->height(), 17);
  EXPECT_EQ(W().StatusBar->height(), 19);
  EXPECT_EQ(W().Panel2->height(), 53);

  // Tab order: login, password, then the buttons.
  W().LoginEdit->setFocus();
  QWidget* next = W().LoginEdit;
  std::vector<QWidget*> chain;
  for (int i = 0; i < 5; ++i) {
    next = next->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    chain.push_back(next);
  }
  EXPECT_EQ(chain, (std::vector<QWidget*>{W().PasswordEdit, W().ConnButton, W().HistoryButton, W().SettingsButton,
                                          W().UsageButton}));

  // Every character of the password shows as "+".
  W().PasswordEdit->setText("abc");
  EXPECT_EQ(W().PasswordEdit->displayText(), Q("+++"));
  EXPECT_EQ(W().PasswordEdit->text(), Q("abc"));

  // The tray menu.
  const auto actions = form->PopupMenu1()->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), Q("Подключится"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), Q("Восстановить"));
  EXPECT_EQ(actions[3]->text(), Q("Выход"));

  // The grid: headings and the named directions 0 and 3.
  auto* g = W().StatGrid;
  EXPECT_EQ(g->columnCount(), 3);
  ASSERT_EQ(g->rowCount(), 3);
  EXPECT_EQ(g->Text(0, 0), Q("Трафик"));
  EXPECT_EQ(g->Text(0, 1), Q("за сессию"));
  EXPECT_EQ(g->Text(0, 2), Q("за месяц"));
  EXPECT_EQ(g->Text(1, 0), Q("Город"));
  EXPECT_EQ(g->Text(2, 0), Q("Мир"));
  EXPECT_EQ(g->columnWidth(0), 75);
  EXPECT_EQ(g->columnWidth(1), 80);
  EXPECT_EQ(g->rowHeight(1), 15);
}

// In the design font every text stands whole in its place, in each state.
TEST_F(FormTest, TextsFitTheirPlaces) {
  Make();
  form->show();
  QCoreApplication::processEvents();
  auto fits = [](QWidget* w, const QString& text, int padding) {
    return w->fontMetrics().horizontalAdvance(text) + padding <= w->width();
  };
  for (QPushButton* b : {W().ConnButton, W().HistoryButton, W().SettingsButton, W().UsageButton}) {
    EXPECT_TRUE(fits(b, b->text(), 8)) << b->objectName().toStdString();
  }
  EXPECT_TRUE(fits(W().ConnButton, Q("Отключиться"), 8));
  for (QLabel* l : {W().Label5, W().Label6, W().Label7}) EXPECT_TRUE(fits(l, l->text(), 0)) << l->text().toStdString();

  // The status text, bold, inside the coloured shape in both states.
  EXPECT_TRUE(W().Shape1->geometry().contains(W().StatusLabel->geometry()));
  form->ShowConnected();
  EXPECT_EQ(W().StatusLabel->text(), Q("Подключен"));
  EXPECT_TRUE(fits(W().StatusLabel, W().StatusLabel->text(), 0));
  form->ShowDisconnected();
  EXPECT_TRUE(fits(W().StatusLabel, W().StatusLabel->text(), 0));

  // The amounts: at one x, the designed place (204) when the shown captions
  // and the amounts leave room for it, else moved just as far as needed;
  // never cut and never over their caption, at the window's least width too.
  struct Pair {
    QLabel* caption;
    QLabel* value;
  } pairs[] = {{W().LabelFreeMbLabel, W().LabelFreeMb}, {W().Label7, W().LabelCash}};
  auto check = [&](const char* what) {
    const int panel = W().Panel2->width();
    for (const Pair& p : pairs) {
      const std::string where = std::string(what) + ": " + p.value->text().toStdString();
      ASSERT_TRUE(p.value->isVisible()) << where;
      EXPECT_TRUE(fits(p.caption, p.caption->text(), 0)) << where;
      EXPECT_LT(p.caption->geometry().right(), p.value->x()) << where;
      EXPECT_TRUE(fits(p.value, p.value->text(), 0)) << where << " x=" << p.value->x() << " room=" << p.value->width();
      EXPECT_EQ(p.value->geometry().right(), panel - 1) << where;
    }
  };
  protocol::StatRecord st;
  st.cash = 12345;
  std::copy_n("150.5", 5, st.freeMb.begin());
  ConnectFully(st);
  form->Timer1Timer();
  ASSERT_EQ(form->width(), 408);
  check("short amounts");
  // The prepaid caption is longer than the room before 204: both amounts
  // stand right of it, at one x.
  EXPECT_GT(W().LabelFreeMb->x(), 204);
  EXPECT_GE(W().LabelFreeMb->x(), W().LabelFreeMbLabel->geometry().right() + 1);
  // Where the least width has no room for both at one x, the money moves
  // left on its own rather than being cut.
  EXPECT_LE(W().LabelCash->x(), W().LabelFreeMb->x());
  const int least = W().LabelFreeMb->x();
  // Any wider window: one x for both.
  form->resize(460, form->height());
  QCoreApplication::processEvents();
  check("wider window");
  EXPECT_EQ(W().LabelCash->x(), W().LabelFreeMb->x());
  EXPECT_EQ(W().LabelFreeMb->x(), least);
  // A long amount keeps the one x where the room after it suffices.
  std::copy_n("C150.5", 6, st.freeMb.begin());
  st.cash = -123456789;
  server.Push(server.AliveSyn(st, 60));
  Turn();
  form->Timer1Timer();
  check("prepaid, long money");
  EXPECT_EQ(W().LabelCash->x(), W().LabelFreeMb->x());
  // Without prepaid traffic the money has its designed place.
  st.freeMb.fill(0);
  st.cash = 12345;
  server.Push(server.AliveSyn(st, 60));
  Turn();
  form->Timer1Timer();
  ASSERT_TRUE(W().LabelFreeMb->isHidden());
  EXPECT_EQ(W().LabelCash->x(), 204);
  form->resize(form->maximumWidth(), form->height());
  QCoreApplication::processEvents();
  EXPECT_EQ(W().LabelCash->x(), 204);
  form->resize(408, form->height());
  QCoreApplication::processEvents();

  // The headings in their 75-pixel columns.
  for (int c = 0; c < 3; ++c) {
    const QString h = W().StatGrid->Text(0, c);
    EXPECT_LE(W().StatGrid->fontMetrics().horizontalAdvance(h) + 4, W().StatGrid->columnWidth(c)) << c;
  }

  // The maker's address lies wholly inside status bar panel 0.
  const QRect link = W().StatusBar->LinkTextRect();
  EXPECT_TRUE(W().StatusBar->LinkDrawRect().contains(link)) << link.x() << "," << link.width();
  EXPECT_TRUE(W().StatusBar->PanelRect(0).contains(W().StatusBar->LinkDrawRect()));
  // The version text in panel 1.
  EXPECT_LE(W().StatusBar->fontMetrics().horizontalAdvance(W().StatusBar->PanelText(1)) + 4,
            W().StatusBar->PanelRect(1).width());
}

TEST_F(FormTest, ConstructionOrderAndClientSetup) {
  initial.ServerIP = "10.1.2.3";
  initial.ServerPort = 70000;  // the client is given the low 16 bits
  initial.MinimizeOnClose = 5;
  Make();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(server.LastPort(), 4464);
  EXPECT_EQ(server.LastPeer(), 0x0302010Au);  // network order of 10.1.2.3
  EXPECT_EQ(form->CloseToTray(), 5);
  ASSERT_NE(form->Tray(), nullptr);
  EXPECT_EQ(form->Tray()->IconIndex(), kIconRed);
  EXPECT_EQ(form->Tray()->Hint(), "Доступ в интернет");
  EXPECT_FALSE(form->MessagePending());
  EXPECT_TRUE(form->CashUnknown());
}

// ---- the pump ------------------------------------------------------------------

TEST_F(FormTest, BindFailureShowsTheBoxBeforeAnyStatisticsAndEndsWithOne) {
  server.FailBinds(true);
  Make();
  const QString cashBefore = W().LabelCash->text();
  form->Timer1Timer();
  ASSERT_EQ(seam.errors.size(), 1u);
  EXPECT_EQ(seam.errors[0], Q("Bind failed!\nВозможно уже запущена копия Zelvaro!"));
  EXPECT_EQ(seam.ends, std::vector<int>{1});
  EXPECT_EQ(W().LabelCash->text(), cashBefore);  // no statistics step ran
  EXPECT_FALSE(form->Timer1()->isActive());
  EXPECT_EQ(saves, 0);  // not the window's close handling
  form->Timer1Timer();
  EXPECT_EQ(seam.errors.size(), 1u);
}

TEST_F(FormTest, ServerErrorGoesToThePopupWithThePrefix) {
  Make();
  form->show();
  W().LoginEdit->setText("user");
  W().PasswordEdit->setText("secret");
  form->Connect1Click();
  Turn();
  server.Push(server.Err("Account locked"));
  Turn();
  const auto before = static_cast<std::int32_t>(std::time(nullptr));
  form->Timer1Timer();
  ASSERT_EQ(seam.popups.size(), 1u);
  EXPECT_EQ(seam.popups[0].text, Cp("Сервер сообщает об ошибке:\nAccount locked"));
  EXPECT_EQ(seam.popups[0].delay, 0);
  EXPECT_GE(seam.popups[0].time, before);
  EXPECT_LE(seam.popups[0].time, before + 5);
  EXPECT_TRUE(seam.notices.empty());
  // The client went back first: the window already shows the disconnected look.
  EXPECT_FALSE(W().ConnButton->isChecked());
  EXPECT_EQ(W().ConnButton->text(), Q("Подключиться"));
}

TEST_F(FormTest, ServerErrorTextsTable) {
  struct Case {
    const char* error;
    bool notice;
    std::string shown;
  } cases[] = {
      {"UPD_NEED Please update", true, "Please update"},
      {"UPD_NEED", true, ""},
      {"UPD_NEEDED now", true, "D now"},
      {"upd_need x", false, Cp("Сервер сообщает об ошибке:\nupd_need x")},
  };
  for (const auto& c : cases) {
    seam = RecordingSeam{};
    server.TakeSent();
    Make();
    W().LoginEdit->setText("user");
    W().PasswordEdit->setText("secret");
    form->Connect1Click();
    Turn();
    server.Push(server.Err(c.error));
    Turn();
    form->Timer1Timer();
    if (c.notice) {
      EXPECT_EQ(seam.notices, std::vector<std::string>{c.shown}) << c.error;
      EXPECT_TRUE(seam.popups.empty()) << c.error;
    } else {
      ASSERT_EQ(seam.popups.size(), 1u) << c.error;
      EXPECT_EQ(seam.popups[0].text, c.shown);
      EXPECT_TRUE(seam.notices.empty());
    }
    form.reset();
  }
}

TEST_F(FormTest, WrongPasswordShowsTheClientsOwnText) {
  Make();
  W().LoginEdit->setText("user");
  W().PasswordEdit->setText("wrong");
  form->Connect1Click();
  Turn();
  server.Push(server.ConnSynAck(KoiNames({})));  // enciphered under "secret"
  Turn();
  form->Timer1Timer();
  ASSERT_EQ(seam.popups.size(), 1u);
  EXPECT_EQ(seam.popups[0].text, Cp("Сервер сообщает об ошибке:\nНеверный логин или пароль"));
}

TEST_F(FormTest, MessageWhileHiddenRestoresTheWindowBeforeThePopup) {
  Make();
  form->show();
  ConnectFully();
  form->Minimize();
  ASSERT_FALSE(form->isVisible());
  server.Push(server.Info("Hello"));
  Turn();
  EXPECT_TRUE(form->MessagePending());
  EXPECT_TRUE(seam.popups.empty());  // only the pump opens it
  form->Timer1Timer();
  ASSERT_EQ(seam.popups.size(), 1u);
  EXPECT_EQ(seam.popups[0].text, "Hello");
  EXPECT_EQ(seam.popups[0].delay, 0);
  EXPECT_EQ(seam.popups[0].time, 1700000000);
  EXPECT_TRUE(seam.popups[0].windowVisible);
  EXPECT_FALSE(form->MessagePending());
  form->Timer1Timer();
  EXPECT_EQ(seam.popups.size(), 1u);  // a popup never repeats
}

TEST_F(FormTest, TwoMessagesInOneIntervalShowOnlyTheSecond) {
  Make();
  ConnectFully();
  server.Push(server.Info7("first", 3, 1600000000));
  server.Push(server.Info7("second", 5, 1600000100));
  Turn(2);
  form->Timer1Timer();
  ASSERT_EQ(seam.popups.size(), 1u);
  EXPECT_EQ(seam.popups[0].text, "second");
  EXPECT_EQ(seam.popups[0].delay, 5);
  EXPECT_EQ(seam.popups[0].time, 1600000100);
}

TEST_F(FormTest, PumpRunsAgainInsideAPopup) {
  Make();
  ConnectFully();
  server.Push(server.Info("outer"));
  Turn();
  bool nested = false;
  seam.insidePopup = [&] {
    if (nested) return;
    nested = true;
    // A further message arrives while the first popup is open.
    server.Push(server.Info("inner"));
    Turn();
    form->Timer1Timer();
  };
  form->Timer1Timer();
  ASSERT_EQ(seam.popups.size(), 2u);
  EXPECT_EQ(seam.popups[0].text, "outer");
  EXPECT_EQ(seam.popups[1].text, "inner");
}

// The same with the real 200 ms timer: a modal popup opened by the pump does
// not stop the pump, so a second message opens a second popup over the first.
TEST_F(FormTest, RealTimerPumpsInsideItsOwnPopup) {
  MainFormDeps d = Deps();
  d.startTimers = true;
  form = std::make_unique<TMainForm>(std::move(d));
  seam.window = form.get();
  ConnectFully();
  bool nestedOpened = false;
  seam.insidePopup = [&] {
    if (seam.popups.size() != 1) return;
    // Still inside the first popup, as its modal loop would be.
    server.Push(server.Info("inner"));
    Turn();
    nestedOpened = QTest::qWaitFor([&] { return seam.popups.size() == 2; }, 2000);
  };
  server.Push(server.Info("outer"));
  Turn();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seam.popups.empty() && seam.openPopups == 0; }, 5000));
  EXPECT_TRUE(nestedOpened);
  EXPECT_EQ(seam.mostOpenPopups, 2);
  ASSERT_EQ(seam.popups.size(), 2u);
  EXPECT_EQ(seam.popups[0].text, "outer");
  EXPECT_EQ(seam.popups[1].text, "inner");
}

// ---- connection control ----------------------------------------------------------

TEST_F(FormTest, StateLooks) {
  Make();
  auto colour = [](QWidget* w) { return w->palette().color(QPalette::Window); };
  EXPECT_EQ(colour(W().Shape1), QColor(255, 0, 0));
  EXPECT_EQ(colour(W().StatusLabel), QColor(255, 0, 0));

  protocol::StatRecord st;
  st.cash = 12345;
  ConnectFully(st);
  EXPECT_EQ(W().StatusLabel->text(), Q("Подключен"));
  EXPECT_EQ(colour(W().Shape1), QColor(0, 255, 0));
  EXPECT_EQ(colour(W().StatusLabel), QColor(0, 255, 0));
  EXPECT_EQ(form->Tray()->IconIndex(), kIconGreen);
  EXPECT_TRUE(W().LoginEdit->isReadOnly());
  EXPECT_TRUE(W().PasswordEdit->isReadOnly());
  EXPECT_TRUE(W().ConnButton->isChecked());
  EXPECT_EQ(W().ConnButton->text(), Q("Отключиться"));
  EXPECT_EQ(form->Connect1()->text(), Q("Отключиться"));
  EXPECT_EQ(form->RememberedPassword(), "secret");

  // The user disconnects; the server ends the exchange.
  QTest::mouseClick(W().ConnButton, Qt::LeftButton);
  EXPECT_EQ(W().ConnButton->text(), Q("Подключиться"));
  EXPECT_EQ(form->Connect1()->text(), Q("Подключиться"));
  Turn();
  server.Push(server.DisconnSynAck());
  Turn();
  server.Push(server.Fin());
  Turn();
  EXPECT_EQ(form->Client()->GetState(), SessionState::Idle);
  EXPECT_EQ(W().StatusLabel->text(), Q("Отключен"));
  EXPECT_EQ(colour(W().Shape1), QColor(255, 0, 0));
  EXPECT_EQ(form->Tray()->IconIndex(), kIconRed);
  EXPECT_FALSE(W().LoginEdit->isReadOnly());
  EXPECT_FALSE(W().PasswordEdit->isReadOnly());
  EXPECT_FALSE(W().ConnButton->isChecked());
}

TEST_F(FormTest, KeepAliveWithTheButtonUpPutsItDownWithoutANewRequest) {
  Make();
  ConnectFully();
  // The window shows disconnected while the client keeps its session (as
  // after a reconnect on its own); the next keep-alive brings them in line.
  form->ShowDisconnected();
  ASSERT_FALSE(W().ConnButton->isChecked());
  server.Push(server.AliveSyn({}, 60));
  Turn();
  EXPECT_TRUE(W().ConnButton->isChecked());
  EXPECT_EQ(W().ConnButton->text(), Q("Отключиться"));
  EXPECT_EQ(form->Connect1()->text(), Q("Отключиться"));
  Turn(3);
  const auto kinds = server.TakeSentKinds();
  ASSERT_EQ(kinds.size(), 1u);  // the ALIVE_ACK only, no CONN_SYN or DISCONN_SYN
  EXPECT_EQ(kinds[0], PacketKind::AliveAck);
}

TEST_F(FormTest, EnterWithTheButtonUpConnectsAndWithTheButtonDownDoesNothing) {
  for (int which = 0; which < 2; ++which) {
    Make();
    QLineEdit* field = which == 0 ? W().LoginEdit : W().PasswordEdit;
    W().LoginEdit->setText("user");
    W().PasswordEdit->setText("secret");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(W().ConnButton->isChecked()) << which;
    EXPECT_EQ(W().ConnButton->text(), Q("Отключиться"));
    EXPECT_EQ(form->Connect1()->text(), Q("Отключиться"));
    Turn();
    EXPECT_EQ(server.TakeSentKinds(), (std::vector<std::optional<PacketKind>>{PacketKind::ConnSyn}));

    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_TRUE(W().ConnButton->isChecked());
    Turn(2);
    EXPECT_TRUE(server.TakeSentKinds().empty()) << which;  // no disconnect was asked
    EXPECT_EQ(form->Client()->GetState(), SessionState::SynSent);

    // Other keys are left to the field.
    W().LoginEdit->setReadOnly(false);
    W().LoginEdit->clear();
    QTest::keyClicks(W().LoginEdit, "ab");
    EXPECT_EQ(W().LoginEdit->text(), Q("ab"));
    form.reset();
  }
}

TEST_F(FormTest, DoubleClickOnConnect1PostsConnectThenDisconnect) {
  Make();
  W().LoginEdit->setText("user");
  W().PasswordEdit->setText("secret");
  form->Connect1()->trigger();
  EXPECT_TRUE(W().ConnButton->isChecked());
  EXPECT_EQ(form->Connect1()->text(), Q("Отключиться"));
  form->Connect1()->trigger();
  EXPECT_FALSE(W().ConnButton->isChecked());
  EXPECT_EQ(form->Connect1()->text(), Q("Подключиться"));
  EXPECT_EQ(W().ConnButton->text(), Q("Подключиться"));
  // Only the latest request counts: a disconnect in Idle waits, nothing is sent.
  Turn(3);
  EXPECT_TRUE(server.TakeSentKinds().empty());
  EXPECT_EQ(form->Client()->GetState(), SessionState::Idle);
}

TEST_F(FormTest, AutoConnectNeedsAllFourConditions) {
  struct Case {
    int autoconn, save;
    const char* login;
    const char* password;
    bool connects;
  } cases[] = {
      {1, 1, "user", "secret", true},
      {2, 1, "user", "secret", false},
      {1, 0, "user", "secret", false},
      {1, 1, "", "secret", false},
      {1, 1, "user", "", false},
  };
  for (const auto& c : cases) {
    initial.autoconn = c.autoconn;
    initial.savepassword = c.save;
    login = c.login;
    password = c.password;
    server.TakeSent();
    Make();
    form->FormCreate();
    form->show();
    EXPECT_EQ(form->Tray()->IconIndex(), kIconRed);
    EXPECT_EQ(W().ConnButton->isChecked(), c.connects) << c.autoconn << c.save << c.login << c.password;
    EXPECT_EQ(form->MinTmr()->isActive(), c.connects);
    Turn();
    const auto kinds = server.TakeSentKinds();
    if (c.connects) {
      EXPECT_EQ(kinds, (std::vector<std::optional<PacketKind>>{PacketKind::ConnSyn}));
      EXPECT_EQ(form->Connect1()->text(), Q("Отключиться"));
      EXPECT_EQ(form->MinTmr()->interval(), 1000);
      form->MinTmrTimer();  // one second later: only the icon remains
      EXPECT_FALSE(form->isVisible());
      EXPECT_FALSE(form->MinTmr()->isActive());
    } else {
      EXPECT_TRUE(kinds.empty());
      EXPECT_TRUE(form->isVisible());
    }
    form.reset();
  }
}

// ---- close and exit ----------------------------------------------------------------

TEST_F(FormTest, CloseToTrayHidesAndSavesThenExitEnds) {
  initial.MinimizeOnClose = 1;
  Make();
  form->show();
  W().LoginEdit->setText("someone");
  EXPECT_FALSE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(savedLogin, "someone");
  EXPECT_FALSE(form->Ended());
  EXPECT_NE(form->Client(), nullptr);
  EXPECT_TRUE(seam.ends.empty());

  // "Восстановить" brings it back; "Выход" ends the program all the same.
  form->Restore1()->trigger();
  EXPECT_TRUE(form->isVisible());
  form->Close1()->trigger();
  EXPECT_EQ(saves, 2);
  EXPECT_TRUE(form->Ended());
  EXPECT_EQ(form->Client(), nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(seam.ends, std::vector<int>{0});
  EXPECT_EQ(form->CloseToTray(), 0);
}

// "Выход" from the tray menu while the window is hidden in the tray.
TEST_F(FormTest, ExitFromTheTrayWhileHiddenEndsTheProgram) {
  initial.MinimizeOnClose = 1;
  Make();
  form->show();
  form->Minimize();
  ASSERT_FALSE(form->isVisible());
  form->Close1()->trigger();
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(form->Ended());
  EXPECT_EQ(form->Client(), nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(seam.ends, std::vector<int>{0});
}

TEST_F(FormTest, SaveErrorOnCloseKeepsTheWindow) {
  Make();
  form->show();
  saveError = true;
  EXPECT_FALSE(form->close());
  ASSERT_EQ(seam.errors.size(), 1u);
  EXPECT_EQ(seam.errors[0], Q("Failed to set data for 'Width'"));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->Ended());
  EXPECT_NE(form->Client(), nullptr);
}

TEST_F(FormTest, ExitPurgesTheMessageStoreToTheNewest200) {
  {
    messaging::MsgDb db;
    for (int i = 0; i < 205; ++i) ASSERT_EQ(db.AddMsg({"m" + std::to_string(i), 1600000000 + i}), 0);
  }
  Make();
  form->Close1Click();
  ASSERT_TRUE(WaitForEnd());
  std::vector<std::string> names;
  messaging::MsgDb db;
  db.ListMsgs(names, 2000);
  EXPECT_EQ(names.size(), 200u);
}

TEST_F(FormTest, ClosingWhileConnectedRunsTheDisconnectExchange) {
  // A real worker thread; the fake server answers as the access server does.
  form = std::make_unique<TMainForm>(Deps(/*startWorker=*/true, /*realSleepUs=*/500));
  seam.window = form.get();
  std::atomic<int> disconnSyn{0};
  std::atomic<int> disconnAck{0};
  server.SetResponder([&](PacketKind k) {
    switch (k) {
      case PacketKind::ConnSyn: server.Push(server.ConnSynAck(KoiNames({}))); break;
      case PacketKind::ConnAck: server.Push(server.AliveSyn({})); break;
      case PacketKind::DisconnSyn: ++disconnSyn; server.Push(server.DisconnSynAck()); break;
      case PacketKind::DisconnAck: ++disconnAck; server.Push(server.Fin()); break;
      default: break;
    }
  });
  W().LoginEdit->setText("user");
  W().PasswordEdit->setText("secret");
  form->Connect1Click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return W().StatusLabel->text() == Q("Подключен"); }, 5000));
  form->Close1Click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(disconnSyn.load(), 1);
  EXPECT_EQ(disconnAck.load(), 1);  // the exchange reached FIN before the worker stopped
  EXPECT_EQ(form->Client(), nullptr);
  server.SetResponder(nullptr);
}

TEST_F(FormTest, ClosingWithAServerThatDoesNotAnswerWaitsAtMostTheLimit) {
  MainFormDeps d = Deps(/*startWorker=*/true, /*realSleepUs=*/500);
  d.closeHandshakeWait = std::chrono::milliseconds(300);
  form = std::make_unique<TMainForm>(std::move(d));
  server.SetResponder([&](PacketKind k) {
    if (k == PacketKind::ConnSyn) server.Push(server.ConnSynAck(KoiNames({})));
    if (k == PacketKind::ConnAck) server.Push(server.AliveSyn({}));
  });
  W().LoginEdit->setText("user");
  W().PasswordEdit->setText("secret");
  form->Connect1Click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return W().ConnButton->isChecked() && W().StatusLabel->text() == Q("Подключен"); }, 5000));
  const auto start = std::chrono::steady_clock::now();
  form->Close1Click();
  ASSERT_TRUE(WaitForEnd());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(form->Client(), nullptr);
  EXPECT_LT(took, std::chrono::seconds(2));
  server.SetResponder(nullptr);
}

// With the server silent the disconnect wait runs its full length, but from
// the event loop: the window and the icon are gone when the close request
// returns, the loop keeps running, and the program ends when the wait is over.
TEST_F(FormTest, ClosingWithASilentServerHidesAtOnceAndWaitsWithoutBlocking) {
  MainFormDeps d = Deps(/*startWorker=*/true, /*realSleepUs=*/500);
  d.closeHandshakeWait = std::chrono::milliseconds(1500);
  form = std::make_unique<TMainForm>(std::move(d));
  seam.window = form.get();
  server.SetResponder([&](PacketKind k) {
    if (k == PacketKind::ConnSyn) server.Push(server.ConnSynAck(KoiNames({})));
    if (k == PacketKind::ConnAck) server.Push(server.AliveSyn({}));
  });
  form->show();
  W().LoginEdit->setText("user");
  W().PasswordEdit->setText("secret");
  form->Connect1Click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return W().StatusLabel->text() == Q("Подключен"); }, 5000));
  form->Tray()->SystemTrayIcon()->show();  // as if a notification area held it

  for (const char* request : {"title bar", "Выход"}) {
    SCOPED_TRACE(request);
    if (std::string(request) == "title bar") {
      EXPECT_TRUE(form->close());
    } else {
      form->Close1()->trigger();  // a second request while the first runs changes nothing
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Tray()->SystemTrayIcon()->isVisible());
    EXPECT_TRUE(form->Ended());
    EXPECT_TRUE(seam.ends.empty());  // still waiting for the server
  }
  bool loopRan = false;
  QTimer::singleShot(0, [&] { loopRan = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return loopRan; }, 500));
  EXPECT_TRUE(seam.ends.empty());
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(seam.ends, std::vector<int>{0});
  EXPECT_EQ(saves, 1);
  server.SetResponder(nullptr);
}

// ---- program entry ---------------------------------------------------------------

TEST_F(FormTest, LoadErrorShowsTheTextAndExitsWithZeroWithoutAWindow) {
  loadError = "Invalid data type for 'LowCash'";
  const int before = static_cast<int>(QApplication::topLevelWidgets().size());
  EXPECT_EQ(RunProgram(seam, Deps()), 0);
  EXPECT_EQ(seam.errors, std::vector<QString>{Q("Invalid data type for 'LowCash'")});
  EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), before);
}

TEST_F(FormTest, BindFailureEndsTheProgramWithOne) {
  server.FailBinds(true);
  seam.exitLoop = true;
  MainFormDeps d = Deps();
  d.startTimers = true;
  // The box is modal like the popups: the pump goes on meanwhile, and its
  // statistics step replaces the design's "0.0" with the unknown money.
  bool pumpedMeanwhile = false;
  seam.insideErrorBox = [&] {
    TMainForm* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* f = qobject_cast<TMainForm*>(w)) window = f;
    }
    ASSERT_NE(window, nullptr);
    pumpedMeanwhile = QTest::qWaitFor([&] { return window->Widgets().LabelCash->text() == Q(" "); }, 2000);
  };
  EXPECT_EQ(RunProgram(seam, std::move(d)), 1);
  EXPECT_EQ(seam.errors.size(), 1u);
  EXPECT_TRUE(pumpedMeanwhile);
  EXPECT_EQ(saves, 0);
}

// The end of the desktop session reaches the program as the application's
// Quit event. The program agrees and stops without its close handling: no
// save, no disconnect, no purge, whether a close would hide or end it.
TEST_F(FormTest, SessionEndStopsWithoutTheCloseHandling) {
  {
    messaging::MsgDb db;
    for (int i = 0; i < 205; ++i) ASSERT_EQ(db.AddMsg({"m" + std::to_string(i), 1600000000 + i}), 0);
  }
  for (int minimizeOnClose : {0, 1}) {
    SCOPED_TRACE(minimizeOnClose);
    initial.MinimizeOnClose = minimizeOnClose;
    saves = 0;
    seam = RecordingSeam{};
    seam.exitLoop = true;
    QTimer::singleShot(100, [] {
      QEvent quit(QEvent::Quit);
      QCoreApplication::sendEvent(qApp, &quit);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(3000);
    EXPECT_EQ(RunProgram(seam, Deps()), 0);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(seam.ends.empty());
    std::vector<std::string> names;
    messaging::MsgDb db;
    db.ListMsgs(names, 2000);
    EXPECT_EQ(names.size(), 205u);
  }
}

// An error that escapes an event handler is shown, and the loop goes on.
TEST_F(FormTest, ErrorFromAnEventHandlerIsShownAndTheLoopGoesOn) {
  auto* app = dynamic_cast<Application*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  app->SetSeam(&seam);
  QTimer::singleShot(10, [] { throw settings::SettingsError("Failed to set data for 'Height'"); });
  QTimer::singleShot(50, [] { QCoreApplication::exit(5); });
  EXPECT_EQ(QCoreApplication::exec(), 5);
  app->SetSeam(nullptr);
  EXPECT_EQ(seam.errors, std::vector<QString>{Q("Failed to set data for 'Height'")});
}

// ---- statistics through the real client ------------------------------------------

TEST_F(FormTest, ServerNamesRelabelTheGridAndEmptyNamesKeepOneRow) {
  Make();
  protocol::StatRecord st;
  st.sessionDown[1] = 2048;
  st.monthDown[1] = 1048577;
  st.cash = 100000;
  ConnectFully(st, KoiNames({{1, "Локальный"}, {4, "Мир"}}));
  auto* g = W().StatGrid;
  ASSERT_EQ(g->rowCount(), 3);
  EXPECT_EQ(g->Text(1, 0), Q("Локальный"));
  EXPECT_EQ(g->Text(2, 0), Q("Мир"));
  EXPECT_EQ(form->Settings().DirName[0], "");
  EXPECT_EQ(form->Settings().DirName[1], Cp("Локальный"));
  form->Timer1Timer();
  EXPECT_EQ(g->Text(1, 1), Q("2.00 kb"));
  EXPECT_EQ(g->Text(1, 2), Q("1.00 Mb"));
  EXPECT_FALSE(form->CashUnknown());
  EXPECT_EQ(W().LabelCash->text(), Q("100 руб"));

  // A later CONN_SYN_ACK with all names empty.
  server.Push(server.ConnSynAck(KoiNames({}), 70));
  Turn();
  EXPECT_EQ(g->rowCount(), 2);
  EXPECT_EQ(g->Text(1, 1), QString());
  EXPECT_EQ(form->Settings().DirName[1], Cp("Локальный"));
  form->Timer1Timer();
  EXPECT_EQ(g->Text(1, 1), Q("2.00 kb"));
}

TEST_F(FormTest, MoneyBlankUntilConnectedAndPrepaidTraffic) {
  Make();
  form->Timer1Timer();
  EXPECT_EQ(W().LabelCash->text(), Q(" "));
  protocol::StatRecord st;
  st.cash = 12345;
  std::copy_n("C12.5", 5, st.freeMb.begin());
  ConnectFully(st);
  form->Timer1Timer();
  const QString sep = QLocale::system().decimalPoint();
  EXPECT_EQ(W().LabelCash->text(), Q("12") + sep + Q("345 руб"));
  EXPECT_FALSE(W().LabelFreeMb->isHidden());
  EXPECT_EQ(W().LabelFreeMbLabel->text(), Q("Остаток предоплаченного трафика"));
  EXPECT_EQ(W().LabelFreeMb->text(), Q("12.5 руб"));
}

TEST_F(FormTest, TooltipComposition) {
  initial.outHintTraffic = 1;
  initial.outHintCash = 1;
  initial.outHintTrafficDir = 3;
  initial.updown = 0;
  Make();
  form->Timer1Timer();
  // Both lines; before the money is known the second reads "Денег: ?".
  EXPECT_EQ(form->Tray()->Hint(), "    0.00 kb     0.00 kb\nДенег: ?");

  protocol::StatRecord st;
  st.sessionDown[3] = 1536;
  st.monthDown[3] = 3221225472;
  st.cash = 5000;
  ConnectFully(st, KoiNames({{0, "Город"}, {3, "Мир"}}));
  form->Timer1Timer();
  EXPECT_EQ(form->Tray()->Hint(), "    1.50 kb     3.00 Gb\nДенег: 5");

  // The hint direction without a name: the hint starts with the line break.
  form->Settings().outHintTrafficDir = 1;
  form->Timer1Timer();
  EXPECT_EQ(form->Tray()->Hint(), "\nДенег: 5");

  // Over 63 characters: the previous tooltip stays.
  form->Settings().outHintTrafficDir = 3;
  form->Settings().updown = 2;
  st.cash = std::numeric_limits<std::int64_t>::min();
  server.Push(server.AliveSyn(st, 80));
  Turn();
  form->Timer1Timer();
  EXPECT_EQ(form->Tray()->Hint(), "\nДенег: 5");

  // Neither line wanted: the caption.
  form->Settings().outHintTraffic = 0;
  form->Settings().outHintCash = 0;
  form->Timer1Timer();
  EXPECT_EQ(form->Tray()->Hint(), "Доступ в интернет");
}

// ---- low-money warning ------------------------------------------------------------

TEST_F(FormTest, WarningBlinksOnlyWhileConnectedAndBelowTheThreshold) {
  initial.LowCashWarning = 1;
  initial.LowCash = 10.0;
  Make();
  protocol::StatRecord st;
  st.cash = 9999;  // 0.001 below
  ConnectFully(st);
  ASSERT_TRUE(form->WarningTimer()->isActive());
  EXPECT_EQ(form->WarningTimer()->interval(), 1000);
  form->WarningTimerTimer();
  EXPECT_EQ(form->Tray()->IconIndex(), kIconYellow);
  form->WarningTimerTimer();
  EXPECT_EQ(form->Tray()->IconIndex(), kIconGreen);
  form->WarningTimerTimer();
  EXPECT_EQ(form->Tray()->IconIndex(), kIconYellow);

  // Equal to the threshold: the blink phase ends at the next tick.
  st.cash = 10000;
  server.Push(server.AliveSyn(st, 90));
  Turn();
  form->Settings().LowCash = 10.0;
  form->WarningTimerTimer();
  EXPECT_EQ(form->Tray()->IconIndex(), kIconGreen);

  // Switched off in the settings: the next keep-alive stops the timer.
  form->Settings().LowCashWarning = 0;
  server.Push(server.AliveSyn(st, 91));
  Turn();
  EXPECT_FALSE(form->WarningTimer()->isActive());

  // Disconnecting while yellow: red and no timer.
  form->Settings().LowCashWarning = 1;
  st.cash = -1;
  server.Push(server.AliveSyn(st, 92));
  Turn();
  ASSERT_TRUE(form->WarningTimer()->isActive());
  form->WarningTimerTimer();
  ASSERT_EQ(form->Tray()->IconIndex(), kIconYellow);
  form->ShowDisconnected();
  EXPECT_FALSE(form->WarningTimer()->isActive());
  EXPECT_EQ(form->Tray()->IconIndex(), kIconRed);
}

// ---- status bar and web link -----------------------------------------------------

TEST_F(FormTest, LinkAreaBoundariesOpenTheMakersAddress) {
  Make();
  form->show();
  QCoreApplication::processEvents();
  auto* bar = W().StatusBar;
  const int y = bar->height() / 2;
  struct Case {
    int x;
    bool opens;
  } cases[] = {{3, false}, {4, true}, {136, true}, {137, false}, {200, false}};
  for (const auto& c : cases) {
    seam.urls.clear();
    QTest::mouseRelease(bar, Qt::RightButton, Qt::NoModifier, QPoint(c.x, y));
    EXPECT_EQ(seam.urls.size(), c.opens ? 1u : 0u) << c.x;
    if (c.opens) {
      EXPECT_EQ(seam.urls[0], Q("http://zv.example"));
    }
    bar->StatusBarMouseMove(c.x, y);
    EXPECT_EQ(bar->cursor().shape(), c.opens ? Qt::PointingHandCursor : Qt::ArrowCursor) << c.x;
  }
  seam.urls.clear();
  bar->StatusBarMouseUp(50, 3);
  bar->StatusBarMouseUp(50, bar->height() - 3);
  EXPECT_TRUE(seam.urls.empty());
}

TEST_F(FormTest, WebLabelClickOpensHttpAndAnEmptyLabelNothing) {
  Make();
  form->WebLabelClick();
  EXPECT_TRUE(seam.urls.empty());
  W().WebLabel->setText("example.org");
  form->WebLabelClick();
  EXPECT_EQ(seam.urls, std::vector<QString>{Q("http://example.org")});
}

// ---- the statistics grid -----------------------------------------------------------

TEST(StatGrid, HeadingsAndNamesStayWhileTheValuesScroll) {
  StatGridWidget g;
  g.resize(300, 16 * 4 + 2 * g.frameWidth());  // the heading and three rows
  g.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(g.viewport()->height(), 64);
  g.setRowCount(11);
  for (int r = 0; r < 11; ++r) {
    for (int c = 0; c < 3; ++c) g.SetText(r, c, QString::number(r * 10 + c));
  }
  // Whole rows: ten data rows, three in sight.
  QScrollBar* v = g.verticalScrollBar();
  EXPECT_EQ(v->maximum(), 7);
  EXPECT_EQ(g.CellRect(3, 1), QRect(76, 48, 75, 15));
  v->setValue(2);
  EXPECT_EQ(g.CellRect(0, 1), QRect(76, 0, 75, 15));  // the heading stays
  EXPECT_EQ(g.CellRect(3, 0), QRect(0, 16, 75, 15));  // row 3 is the first in sight
  EXPECT_TRUE(g.CellRect(2, 1).isEmpty());            // scrolled away under the heading
  EXPECT_EQ(g.CellRect(5, 2).top(), 48);

  // Across: the name column stays, the value columns pass under it.
  g.setColumnWidth(1, 140);
  g.setColumnWidth(2, 140);
  QScrollBar* h = g.horizontalScrollBar();
  const int total = 75 + 1 + 140 + 1 + 140 + 1;
  EXPECT_EQ(h->maximum(), total - g.viewport()->width());
  h->setValue(40);
  EXPECT_EQ(g.CellRect(3, 0), QRect(0, 16, 75, 15));
  EXPECT_EQ(g.CellRect(3, 1), QRect(76, 16, 100, 15));  // 36..175, seen from 76 on
  v->setValue(0);
  h->setValue(0);

  // Drawn: headings and names on the button colour, values on the base colour.
  const QImage shot = g.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(70, 3), g.palette().color(QPalette::Button).rgb());    // row 0, column 0
  EXPECT_EQ(shot.pixel(140, 3), g.palette().color(QPalette::Button).rgb());   // row 0, column 1
  EXPECT_EQ(shot.pixel(70, 19), g.palette().color(QPalette::Button).rgb());   // row 1, column 0
  EXPECT_EQ(shot.pixel(200, 19), g.palette().color(QPalette::Base).rgb());    // row 1, column 1
  EXPECT_EQ(shot.pixel(75, 19), g.palette().color(QPalette::Mid).rgb());      // the line after column 0

  // Fewer rows keep the texts of the rows that stay.
  g.setRowCount(2);
  EXPECT_EQ(g.Text(1, 2), Q("12"));
  EXPECT_EQ(g.Text(2, 0), QString());
  EXPECT_EQ(v->maximum(), 0);
}

// ---- tray ----------------------------------------------------------------------

void WriteBmp(const QString& path, int size, QColor colour) {
  QImage img(size, size, QImage::Format_RGB888);
  img.fill(colour);
  ASSERT_TRUE(img.save(path, "BMP"));
}

TEST_F(FormTest, IndicatorImagesReplacedOnlyBySmallBitmaps) {
  QDir().mkpath(TempPath("ico"));
  WriteBmp(TempPath("ico/zv_red.bmp"), 16, QColor(0, 0, 255));
  WriteBmp(TempPath("ico/zv_green.bmp"), 32, QColor(0, 0, 255));  // too large: ignored
  QFile bad(TempPath("ico/zv_yellow.bmp"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a bitmap");
  bad.close();
  const IndicatorImages images = LoadIndicatorImages(TempPath("ico"));
  auto corner = [&](int i) { return images[static_cast<std::size_t>(i)].pixmap(16, 16).toImage().pixelColor(0, 0); };
  EXPECT_EQ(corner(0), QColor(0, 0, 255));
  EXPECT_EQ(corner(1), QColor(0, 255, 0));
  EXPECT_EQ(corner(2), QColor(255, 255, 0));
  EXPECT_EQ(corner(3), QColor(181, 181, 181));
  // The built-in at-sign is black on the colour.
  const QImage builtIn = images[1].pixmap(16, 16).toImage();
  EXPECT_EQ(builtIn.pixelColor(4, 1), QColor(0, 0, 0));
  // Without an ico directory all four are built in.
  const IndicatorImages none = LoadIndicatorImages(TempPath("missing"));
  EXPECT_EQ(none[0].pixmap(16, 16).toImage().pixelColor(0, 0), QColor(255, 0, 0));
}

// A FIFO or a link to /dev/zero named like an indicator: passed over (the
// built-in picture stays) instead of blocking or reading without end.
TEST_F(FormTest, IndicatorThatIsNoRegularFileIsPassedOver) {
  QDir().mkpath(TempPath("ico"));
  ASSERT_EQ(zv::testing::MakeHostile(zv::testing::Hostile::Fifo, TempPath("ico/zv_red.bmp").toStdString()), "");
  ASSERT_EQ(zv::testing::MakeHostile(zv::testing::Hostile::LinkToDevice, TempPath("ico/zv_green.bmp").toStdString()), "");
  zv::testing::ScopedAlarm alarm(10);
  const IndicatorImages images = LoadIndicatorImages(TempPath("ico"));
  EXPECT_EQ(images[0].pixmap(16, 16).toImage().pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(images[1].pixmap(16, 16).toImage().pixelColor(0, 0), QColor(0, 255, 0));
}

TEST_F(FormTest, TaskbarWatchRecreatesTheIconWhenTheHostChanges) {
  trayHost = 0;
  Make();
  form->FormCreate();
  EXPECT_EQ(form->TaskbarHandle(), 0u);
  EXPECT_EQ(form->TrayCreations(), 1);
  form->TrayRestoreTimerTimer();
  EXPECT_EQ(form->TrayCreations(), 1);  // same host: nothing

  ConnectFully();
  ASSERT_EQ(form->Tray()->IconIndex(), kIconGreen);
  form->Settings().outHintCash = 1;
  form->Timer1Timer();
  ASSERT_NE(form->Tray()->Hint(), "Доступ в интернет");

  trayHost = 0x400005;  // a notification area appeared (or restarted)
  form->TrayRestoreTimerTimer();
  EXPECT_EQ(form->TaskbarHandle(), 0x400005u);
  EXPECT_EQ(form->TrayCreations(), 2);
  EXPECT_EQ(form->Tray()->IconIndex(), kIconRed);  // a new icon starts red
  EXPECT_EQ(form->Tray()->Hint(), "Доступ в интернет");
  form->Timer1Timer();
  EXPECT_EQ(form->Tray()->Hint(), "Денег: 0");  // the next pump tick recomposes it
  server.Push(server.AliveSyn({}, 99));
  Turn();
  EXPECT_EQ(form->Tray()->IconIndex(), kIconGreen);  // the next keep-alive turns it green

  trayHost = 0;  // the host went away
  form->TrayRestoreTimerTimer();
  EXPECT_EQ(form->TrayCreations(), 3);
}

TEST_F(FormTest, MinimizeHidesEvenWithoutANotificationArea) {
  Make();
  form->show();
  ASSERT_FALSE(form->Tray()->Visible());  // offscreen: no notification area
  form->Minimize();
  EXPECT_FALSE(form->isVisible());
  form->Restore();
  EXPECT_TRUE(form->isVisible());
}

// ---- dialogs ---------------------------------------------------------------------

TEST_F(FormTest, UsageButtonStandsUnderSettingsAndOpensTheUsageWindow) {
  Make();
  form->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(W().UsageButton->text(), Q("Расход"));
  EXPECT_EQ(W().UsageButton->parentWidget(), W().Panel4);
  EXPECT_EQ(W().UsageButton->geometry(), QRect(4, 184, 108, 21));
  EXPECT_EQ(W().UsageButton->font(), W().SettingsButton->font());
  EXPECT_EQ(W().UsageButton->isCheckable(), W().SettingsButton->isCheckable());
  EXPECT_EQ(W().UsageButton->autoDefault(), W().SettingsButton->autoDefault());
  // The window keeps its size limits; at the smallest height the button
  // still stands whole in the left column.
  EXPECT_EQ(form->minimumSize(), QSize(408, 250));
  EXPECT_EQ(form->maximumSize(), QSize(550, 400));
  form->resize(408, 250);
  QCoreApplication::processEvents();
  EXPECT_LE(W().UsageButton->geometry().bottom(), W().Panel4->height() - 1);
  EXPECT_EQ(W().SettingsButton->geometry(), QRect(4, 160, 108, 21));

  W().LoginEdit->setText(Q("абонент"));
  QTest::mouseClick(W().UsageButton, Qt::LeftButton);
  ASSERT_EQ(seam.usageViews.size(), 1u);
  const UsageView& v = seam.usageViews[0];
  EXPECT_EQ(v.server, "127.0.0.1:5555");
  EXPECT_EQ(v.login, Cp("абонент"));
  EXPECT_EQ(v.dirNames[0], Cp("Город"));
  EXPECT_EQ(v.dirNames[3], Cp("Мир"));
  EXPECT_EQ(v.updown, 1);
  EXPECT_TRUE(v.dbPath.empty());  // the tests' window records nothing
}

TEST_F(FormTest, SessionsAndTheirEndsAreRecorded) {
  const std::string db = TempPath("usage.sqlite").toStdString();
  {
    MainFormDeps d = Deps();
    d.usageDb = db;
    form = std::make_unique<TMainForm>(std::move(d));
    seam.window = form.get();
    protocol::StatRecord stat{};
    stat.cash = 12500;
    stat.monthDown[0] = 4096;
    ConnectFully(stat);
    stat.cash = 12000;
    stat.monthDown[0] = 8192;
    server.Push(server.AliveSyn(stat, 42));  // half a unit within the minute: not kept until the end
    Turn();
    // The user disconnects; the server ends the exchange.
    QTest::mouseClick(W().ConnButton, Qt::LeftButton);
    Turn();
    server.Push(server.DisconnSynAck());
    Turn();
    server.Push(server.Fin());
    Turn();
    ASSERT_EQ(form->Client()->GetState(), SessionState::Idle);
    // A second session is open when the program ends.
    ConnectFully(stat);
    form.reset();  // the recorder writes what is queued and stops
  }
  std::string notice, error;
  auto record = usage::UsageDb::Open(db, usage::UsageDb::Mode::ReadOnly, notice, error);
  ASSERT_NE(record, nullptr) << error;
  const auto account = record->FindAccount("127.0.0.1:5555", "user");
  ASSERT_TRUE(account);
  const auto sessions = record->Sessions(account->id, 0);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].how, usage::SessionEnd::Closed);
  EXPECT_EQ(sessions[1].how, usage::SessionEnd::ProgramExit);
  const auto samples = record->Samples(account->id, 0);
  ASSERT_EQ(samples.size(), 3u);  // first and last of the first session, the second's only one
  EXPECT_EQ(samples[0].reading.cash, 12500);
  EXPECT_EQ(samples[1].reading.cash, 12000);
  EXPECT_EQ(samples[1].reading.monthDown[0], 8192);
}

// The server refuses only a connection attempt; the session before it
// keeps its own end even when the refusal comes right after it.
TEST_F(FormTest, ARefusedReconnectLeavesTheEndedSessionAsItEnded) {
  const std::string db = TempPath("usage.sqlite").toStdString();
  {
    MainFormDeps d = Deps();
    d.usageDb = db;
    form = std::make_unique<TMainForm>(std::move(d));
    seam.window = form.get();
    protocol::StatRecord stat{};
    stat.cash = 12500;
    ConnectFully(stat);
    // The user disconnects; the server ends the exchange.
    QTest::mouseClick(W().ConnButton, Qt::LeftButton);
    Turn();
    server.Push(server.DisconnSynAck());
    Turn();
    server.Push(server.Fin());
    Turn();
    ASSERT_EQ(form->Client()->GetState(), SessionState::Idle);
    // At once connects again, and the server refuses.
    form->Connect1Click();
    Turn();
    server.Push(server.Err("Session still active"));
    Turn();
    form->Timer1Timer();
    ASSERT_EQ(seam.popups.size(), 1u);
    form.reset();
  }
  std::string notice, error;
  auto record = usage::UsageDb::Open(db, usage::UsageDb::Mode::ReadOnly, notice, error);
  ASSERT_NE(record, nullptr) << error;
  const auto account = record->FindAccount("127.0.0.1:5555", "user");
  ASSERT_TRUE(account);
  const auto sessions = record->Sessions(account->id, 0);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].how, usage::SessionEnd::Closed);
}

TEST_F(FormTest, HistoryAndSettingsButtons) {
  Make();
  QTest::mouseClick(W().HistoryButton, Qt::LeftButton);
  EXPECT_EQ(seam.histories, 1);

  seam.onSettings = [](settings::ClientSettings& s, settings::OptionsHost& host) {
    s.MinimizeOnClose = 1;
    s.ServerIP = "10.9.8.7";
    s.ServerPort = 6000;
    host.SetStatColumnWidths(140);
    host.SetServer(0x0708090Au, 6000);
    EXPECT_TRUE(host.Rebind());
  };
  const int savesBefore = saves;
  QTest::mouseClick(W().SettingsButton, Qt::LeftButton);
  EXPECT_EQ(seam.settingsDialogs, 1);
  EXPECT_EQ(saves, savesBefore + 1);
  EXPECT_EQ(form->CloseToTray(), 1);
  EXPECT_EQ(W().StatGrid->columnWidth(1), 140);
  EXPECT_EQ(server.LastPeer(), 0x0708090Au);
  EXPECT_EQ(server.LastPort(), 6000);

  // The change takes effect at the next close without a restart.
  form->show();
  EXPECT_FALSE(form->close());
  EXPECT_FALSE(form->Ended());
}

// ---- the program's seam opens the real windows ------------------------------------

TEST_F(FormTest, DesktopSeamOpensTheRealWindows) {
  DesktopUiSeam desktop;
  auto run = [](std::function<void()> open) {
    QString name;
    QTimer::singleShot(50, [&name] {
      QWidget* w = QApplication::activeModalWidget();
      if (w == nullptr) return;
      name = QString::fromLatin1(w->metaObject()->className());
      if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
    });
    open();
    return name;
  };
  EXPECT_EQ(run([&] { desktop.ErrorBox(nullptr, Q("x")); }), Q("QMessageBox"));
  EXPECT_EQ(run([&] { desktop.MessagePopup(nullptr, "hello", 0, 1600000000); }), Q("zv::messaging::TMsgForm"));
  EXPECT_EQ(run([&] { desktop.UpdateNotice(nullptr, "new version"); }), Q("zv::messaging::TUpdateForm"));
  EXPECT_EQ(run([&] { desktop.History(nullptr); }), Q("zv::messaging::THistoryForm"));
  MainFormDeps d = Deps();
  d.seam = &desktop;
  form = std::make_unique<TMainForm>(std::move(d));
  EXPECT_EQ(run([&] { form->SettingsButtonClick(); }), Q("zv::settings::TOptionsForm"));
  EXPECT_EQ(saves, 1);
  // The popup stored its message.
  std::vector<std::string> names;
  messaging::MsgDb db;
  db.ListMsgs(names, 10);
  EXPECT_EQ(names.size(), 1u);
}

// ---- the real settings dialog, opened by the settings button ---------------------

// The program's own seam, so the button opens the real TOptionsForm; only the
// message boxes and the end of the program are recorded instead of shown.
class RealDialogSeam : public DesktopUiSeam {
 public:
  std::vector<QString> errors;
  std::vector<QString> simpleBoxes;
  std::vector<int> ends;
  bool exitLoop = false;

  void ErrorBox(QWidget*, const QString& text) override { errors.push_back(text); }
  void SimpleMessageBox(QWidget*, const QString& text) override { simpleBoxes.push_back(text); }
  void OpenUrl(const QString&) override {}
  void EndProgram(int code) override {
    ends.push_back(code);
    if (exitLoop) QCoreApplication::exit(code);
  }
};

auto Fields(const settings::ClientSettings& s) {
  return std::tie(s.ServerIP, s.ServerPort, s.IPEditable, s.PortEditable, s.NeverSavePassword, s.autoconn,
                  s.savepassword, s.reconnect, s.BindPassHDD, s.GridRowCount, s.LowCashWarning, s.LowCash, s.DirName,
                  s.StatType, s.updown, s.outHintCash, s.outHintTraffic, s.outHintTrafficDir, s.Currency,
                  s.MinimizeOnClose);
}

template <class T>
T* Child(QWidget& dialog, const char* name) {
  T* w = dialog.findChild<T*>(QLatin1String(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

class SettingsDialogTest : public FormTest {
 protected:
  void MakeWithRealDialog() {
    MainFormDeps d = Deps();
    d.seam = &real;
    form = std::make_unique<TMainForm>(std::move(d));
  }

  // Clicks the settings button and runs `act` on the dialog once it is up in
  // its modal loop; returns when the click's handler has returned. A dialog
  // that `act` leaves open is rejected after a few seconds, as a failure.
  void ClickSettings(const std::function<void(settings::TOptionsForm&)>& act) {
    bool acted = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<settings::TOptionsForm*>(QApplication::activeModalWidget());
      if (dialog == nullptr || acted) return;
      acted = true;
      act(*dialog);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ADD_FAILURE() << "the settings dialog stayed open";
        dialog->reject();
      }
    });
    poll.start();
    watchdog.start(5000);
    QTest::mouseClick(W().SettingsButton, Qt::LeftButton);
    EXPECT_TRUE(acted) << "the settings dialog did not open";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  // Edits every kind of control, as a user would before OK or Cancel.
  static void EditEverything(settings::TOptionsForm& d) {
    Child<QLineEdit>(d, "ServerIPEdit")->setText("10.5.6.7");
    Child<QSpinBox>(d, "PortEdit")->setValue(6100);
    Child<QCheckBox>(d, "CheckBoxReconnect")->setChecked(true);
    Child<QCheckBox>(d, "MinOnCloseCheckBox")->setChecked(true);
    Child<QCheckBox>(d, "LowCashCheckBox")->setChecked(true);
    Child<QLineEdit>(d, "LowCashEdit")->setText("7.5");
    Child<QRadioButton>(d, "uudRadioButton")->setChecked(true);
    Child<QRadioButton>(d, "RadioButton_Mb")->setChecked(true);
  }

  // CONN_SYN datagrams sent in 16 s of a silent server after one connect
  // request: 1 without the reconnect switch, more with it.
  int ConnSynsWithASilentServer() {
    W().LoginEdit->setText("user");
    W().PasswordEdit->setText("secret");
    server.TakeSent();
    form->Connect1Click();
    Turn(400);  // 40 ms a turn on the fake clock
    int syns = 0;
    for (const auto& kind : server.TakeSentKinds()) syns += kind == PacketKind::ConnSyn ? 1 : 0;
    return syns;
  }

  RealDialogSeam real;
};

TEST_F(SettingsDialogTest, CancelEscapeAndCloseBoxChangeNothingYetSaveAndReapplyTheServer) {
  const struct {
    const char* how;
    std::function<void(settings::TOptionsForm&)> close;
  } closers[] = {
      {"Cancel", [](settings::TOptionsForm& d) { QTest::mouseClick(Child<QPushButton>(d, "BitBtn2"), Qt::LeftButton); }},
      {"Esc", [](settings::TOptionsForm& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close box", [](settings::TOptionsForm& d) { d.close(); }},
  };
  initial.reconnect = 0;
  for (const auto& c : closers) {
    SCOPED_TRACE(c.how);
    saves = 0;
    savesWithADialogOpen = 0;
    server.FailBinds(false);
    MakeWithRealDialog();
    // The settings name another server than the client was made for, so the
    // re-application after the dialog shows.
    form->Settings().ServerIP = "10.1.2.3";
    form->Settings().ServerPort = 6000;
    const settings::ClientSettings before = form->Settings();
    const int binds = server.Binds();
    const int closeToTray = form->CloseToTray();

    ClickSettings([&](settings::TOptionsForm& d) {
      EditEverything(d);
      c.close(d);
    });

    EXPECT_TRUE(Fields(form->Settings()) == Fields(before));
    EXPECT_EQ(saves, 1);  // once, after the dialog had closed
    EXPECT_EQ(savesWithADialogOpen, 0);
    EXPECT_TRUE(Fields(savedSettings) == Fields(before));
    EXPECT_EQ(server.Binds(), binds);  // no Rebind
    EXPECT_EQ(W().StatGrid->columnWidth(1), 80);
    EXPECT_EQ(form->CloseToTray(), closeToTray);
    EXPECT_TRUE(real.simpleBoxes.empty());
    // SetServer was given the settings' address and port: the next bind uses them.
    ASSERT_TRUE(form->Client()->Rebind());
    EXPECT_EQ(server.LastPeer(), 0x0302010Au);
    EXPECT_EQ(server.LastPort(), 6000);
    // The reconnect switch stayed off.
    EXPECT_EQ(ConnSynsWithASilentServer(), 1);
    form.reset();
  }
}

TEST_F(SettingsDialogTest, OkAppliesTheChangesToTheWindowAndTheClient) {
  initial.reconnect = 0;
  initial.updown = 1;
  initial.MinimizeOnClose = 0;
  MakeWithRealDialog();
  ASSERT_EQ(W().StatGrid->columnWidth(1), 80);
  const int binds = server.Binds();

  ClickSettings([&](settings::TOptionsForm& d) {
    EditEverything(d);
    QTest::mouseClick(Child<QPushButton>(d, "OkBitBtn"), Qt::LeftButton);
    // Both value columns are 140 wide at once, before the dialog is gone.
    EXPECT_EQ(W().StatGrid->columnWidth(1), 140);
    EXPECT_EQ(W().StatGrid->columnWidth(2), 140);
    EXPECT_EQ(saves, 0);
  });

  const settings::ClientSettings& s = form->Settings();
  EXPECT_EQ(s.ServerIP, "10.5.6.7");
  EXPECT_EQ(s.ServerPort, 6100);
  EXPECT_EQ(s.reconnect, 1);
  EXPECT_EQ(s.updown, 2);
  EXPECT_EQ(s.StatType, 3);
  EXPECT_EQ(s.LowCashWarning, 1);
  EXPECT_EQ(s.LowCash, 7.5);
  EXPECT_EQ(s.MinimizeOnClose, 1);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(savesWithADialogOpen, 0);
  EXPECT_EQ(savedSettings.ServerIP, "10.5.6.7");
  // Rebind: a new socket for the new server.
  EXPECT_EQ(server.Binds(), binds + 1);
  EXPECT_EQ(server.LastPeer(), 0x0706050Au);
  EXPECT_EQ(server.LastPort(), 6100);
  EXPECT_TRUE(real.simpleBoxes.empty());
  EXPECT_TRUE(real.errors.empty());
  // The grid draws the new mode at the next tick.
  form->Timer1Timer();
  EXPECT_EQ(W().StatGrid->Text(1, 1), Q("0.00 Mb / 0.00 Mb"));
  // CloseToTray follows: the close button now only hides the window.
  EXPECT_EQ(form->CloseToTray(), 1);
  form->show();
  EXPECT_FALSE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(real.ends.empty());
  // The reconnect switch reached the protocol client.
  EXPECT_GT(ConnSynsWithASilentServer(), 1);
  if (W().ConnButton->isChecked()) form->Connect1Click();  // the user gives up
  Turn();

  // And back: clearing the box makes the next close end the program.
  ClickSettings([&](settings::TOptionsForm& d) {
    Child<QCheckBox>(d, "MinOnCloseCheckBox")->setChecked(false);
    Child<QRadioButton>(d, "dRadioButton")->setChecked(true);
    QTest::keyClick(Child<QLineEdit>(d, "ServerIPEdit"), Qt::Key_Return);  // Enter is OK
    EXPECT_EQ(W().StatGrid->columnWidth(1), 80);
  });
  EXPECT_EQ(form->CloseToTray(), 0);
  EXPECT_EQ(form->Settings().updown, 0);
  EXPECT_EQ(saves, 3);  // this dialog's, and the close to the tray's before it
  form->show();
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !real.ends.empty(); }, 5000));
  EXPECT_EQ(real.ends, std::vector<int>{0});
}

TEST_F(SettingsDialogTest, InvalidAddressShowsTheBoxAndKeepsTheDialogOpen) {
  MakeWithRealDialog();
  const settings::ClientSettings before = form->Settings();
  const int binds = server.Binds();
  ClickSettings([&](settings::TOptionsForm& d) {
    EditEverything(d);
    auto* ip = Child<QLineEdit>(d, "ServerIPEdit");
    const char* bad[] = {"300.1.2.3", "255.255.255.255", "", "10.1.2.3.4", "host.example"};
    for (const char* text : bad) {
      SCOPED_TRACE(text);
      ip->setText(QLatin1String(text));
      Child<QCheckBox>(d, "CheckBoxReconnect")->setFocus();
      real.simpleBoxes.clear();
      QTest::mouseClick(Child<QPushButton>(d, "OkBitBtn"), Qt::LeftButton);
      EXPECT_EQ(real.simpleBoxes, std::vector<QString>{Q("Неверный IP!")});
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(d.focusWidget(), ip);
      EXPECT_TRUE(Fields(form->Settings()) == Fields(before));
      EXPECT_EQ(server.Binds(), binds);
      EXPECT_EQ(W().StatGrid->columnWidth(1), 80);
      EXPECT_EQ(saves, 0);
    }
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_TRUE(Fields(form->Settings()) == Fields(before));
  EXPECT_EQ(saves, 1);
}

// The window acts on the result of the dialog's Rebind itself, not only on the
// client's event: with the slot emptied meanwhile, the next pump still shows
// the bind-failure box and ends the program with 1, after the settings were
// saved as the dialog left them.
TEST_F(FormTest, FailedRebindFromTheDialogEndsTheProgramEvenWithoutTheEvent) {
  Make();
  seam.onSettings = [this](settings::ClientSettings& s, settings::OptionsHost& host) {
    s.ServerPort = 6200;
    host.SetServer(0x0100007Fu, 6200);
    server.FailBinds(true);
    EXPECT_FALSE(host.Rebind());
    EXPECT_EQ(form->Client()->TakeEvent(), protocol::ClientEvent::BindFailed);  // taken elsewhere
  };
  const int savesBefore = saves;
  QTest::mouseClick(W().SettingsButton, Qt::LeftButton);
  EXPECT_EQ(saves, savesBefore + 1);
  EXPECT_EQ(savedSettings.ServerPort, 6200);
  EXPECT_TRUE(seam.errors.empty());
  form->Timer1Timer();
  ASSERT_EQ(seam.errors.size(), 1u);
  EXPECT_EQ(seam.errors[0], Q("Bind failed!\nВозможно уже запущена копия Zelvaro!"));
  EXPECT_EQ(seam.ends, std::vector<int>{1});
}

// The pump goes on while the bind-failure box is open; after a failed Rebind
// from the dialog those inner pumps must not open the box again and again.
TEST_F(FormTest, FailedRebindShowsTheBoxOnceWhileThePumpRunsInsideIt) {
  Make();
  seam.onSettings = [this](settings::ClientSettings&, settings::OptionsHost& host) {
    host.SetServer(0x0100007Fu, 6200);
    server.FailBinds(true);
    EXPECT_FALSE(host.Rebind());
  };
  QTest::mouseClick(W().SettingsButton, Qt::LeftButton);
  seam.insideErrorBox = [this] {
    if (seam.errors.size() < 3) form->Timer1Timer();  // the box's own loop runs the pump
  };
  form->Timer1Timer();
  EXPECT_EQ(seam.errors.size(), 1u);
  EXPECT_EQ(seam.ends, std::vector<int>{1});
}

// A second copy of the program holding the new port: the bind that OK asks
// for fails, and the user learns it as at start-up, from the pump: the box,
// then the end of the program with status 1.
TEST_F(SettingsDialogTest, FailedRebindReachesTheUserThroughThePump) {
  real.exitLoop = true;
  MainFormDeps d = Deps();
  d.seam = &real;
  d.startTimers = true;  // the real pump, in the program's message loop
  bool clicked = false;
  bool confirmed = false;
  QTimer driver;
  driver.setInterval(10);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<settings::TOptionsForm*>(QApplication::activeModalWidget())) {
      if (confirmed) return;
      confirmed = true;
      server.FailBinds(true);  // the second bind is refused
      Child<QSpinBox>(*dialog, "PortEdit")->setValue(6200);
      QTest::mouseClick(Child<QPushButton>(*dialog, "OkBitBtn"), Qt::LeftButton);
      return;
    }
    if (clicked) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* window = qobject_cast<TMainForm*>(w); window != nullptr && window->isVisible()) {
        clicked = true;
        // Clicked from the event queue: a timer's handler that opened a
        // modal loop would keep this timer from firing inside it.
        QMetaObject::invokeMethod(window->Widgets().SettingsButton, &QPushButton::click, Qt::QueuedConnection);
        return;
      }
    }
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    QCoreApplication::exit(99);
  });
  driver.start();
  watchdog.start(10000);

  EXPECT_EQ(RunProgram(real, std::move(d)), 1);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(real.errors, std::vector<QString>{Q("Bind failed!\nВозможно уже запущена копия Zelvaro!")});
  EXPECT_EQ(real.ends, std::vector<int>{1});
  EXPECT_EQ(saves, 1);  // the save after the dialog; no close handling
  EXPECT_EQ(savedSettings.ServerPort, 6200);
  EXPECT_EQ(server.LastPort(), 6200);
}

// ---- the tray while boxes and windows are open; the exit closes them ---------------

// A double-click with the middle button (two middle clicks within the
// double-click interval) restores the window as the left one does.
TEST_F(FormTest, MiddleDoubleClickOnTheIconRestoresTheWindow) {
  Make();
  const int interval = QApplication::doubleClickInterval();
  QApplication::setDoubleClickInterval(150);
  struct Case {
    const char* what;
    std::vector<QSystemTrayIcon::ActivationReason> clicks;
    int pauseMs;  // between the clicks
    bool restores;
  };
  const Case cases[] = {
      {"left double-click", {QSystemTrayIcon::DoubleClick}, 0, true},
      {"two quick middle clicks", {QSystemTrayIcon::MiddleClick, QSystemTrayIcon::MiddleClick}, 0, true},
      {"one middle click", {QSystemTrayIcon::MiddleClick}, 0, false},
      {"two slow middle clicks", {QSystemTrayIcon::MiddleClick, QSystemTrayIcon::MiddleClick}, 400, false},
      {"single left click", {QSystemTrayIcon::Trigger}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->Minimize();
    ASSERT_FALSE(form->isVisible());
    QTest::qWait(400);  // no click left over from the case before
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      if (i > 0 && c.pauseMs > 0) QTest::qWait(c.pauseMs);
      emit form->Tray()->SystemTrayIcon()->activated(c.clicks[i]);
    }
    EXPECT_EQ(form->isVisible(), c.restores);
  }
  QApplication::setDoubleClickInterval(interval);
}

// The program's boxes carry its caption, not the name of its file.
TEST_F(FormTest, MessageBoxesCarryTheProgramsCaption) {
  DesktopUiSeam desktop;
  const std::function<void()> boxes[] = {[&] { desktop.ErrorBox(nullptr, Q("x")); },
                                         [&] { desktop.SimpleMessageBox(nullptr, Q("Неверный IP!")); }};
  for (const auto& open : boxes) {
    QString title;
    QTimer::singleShot(50, [&title] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      title = box->windowTitle();
      box->accept();
    });
    open();
    EXPECT_EQ(title, Q("Доступ в интернет"));
  }
}

// "Выход" while the history and a popup over it are open: the program ends
// through the normal exit (save, purge, status 0), closing every open window
// first, also a popup whose close button is still locked. (That the tray's
// menu opens at all while they are open is seen under a real notification
// area: tray_popup_e2e.sh.)
TEST_F(SettingsDialogTest, ExitFromTheTrayWhileWindowsAreOpenClosesThemAndEnds) {
  {
    messaging::MsgDb db;
    for (int i = 0; i < 205; ++i) ASSERT_EQ(db.AddMsg({"m" + std::to_string(i), 1600000000 + i}), 0);
  }
  real.exitLoop = true;
  MainFormDeps d = Deps();
  d.seam = &real;
  d.startTimers = true;
  int step = 0;
  int openAtExit = 0;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    TMainForm* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* f = qobject_cast<TMainForm*>(w)) window = f;
    }
    if (window == nullptr) return;
    QWidget* modal = QApplication::activeModalWidget();
    switch (step) {
      case 0:  // the history window
        ++step;
        QMetaObject::invokeMethod(window->Widgets().HistoryButton, &QPushButton::click, Qt::QueuedConnection);
        break;
      case 1:  // a popup whose button stays locked for 100 s opens over it
        if (qobject_cast<messaging::THistoryForm*>(modal) == nullptr) break;
        ++step;
        QMetaObject::invokeMethod(
            window, [this, window] { real.MessagePopup(window, "hello", 100, 1600000000); }, Qt::QueuedConnection);
        break;
      case 2:  // both are up: "Выход"
        if (qobject_cast<messaging::TMsgForm*>(modal) == nullptr) break;
        ++step;
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (qobject_cast<QDialog*>(w) != nullptr && w->isVisible()) ++openAtExit;
        }
        window->Close1()->trigger();
        break;
      default:
        break;
    }
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(0);
    QCoreApplication::exit(99);
  });
  driver.start();
  watchdog.start(10000);

  EXPECT_EQ(RunProgram(real, std::move(d)), 0);
  EXPECT_EQ(step, 3);
  EXPECT_EQ(openAtExit, 2);
  EXPECT_EQ(real.ends, std::vector<int>{0});
  EXPECT_EQ(saves, 1);  // the close handling ran
  std::vector<std::string> names;
  messaging::MsgDb db;
  db.ListMsgs(names, 2000);
  EXPECT_EQ(names.size(), 200u);  // and the purge of the exit sequence
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(qobject_cast<QDialog*>(w) != nullptr && w->isVisible()) << w->metaObject()->className();
  }
}

}  // namespace
}  // namespace zv::app

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  zv::app::Application app(argc, argv);  // the program's application object
  QApplication::setQuitOnLastWindowClosed(false);
  zv::ui::ApplyDesignFont();  // as the program does at start
  return RUN_ALL_TESTS();
}
