#include "app/ui/main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>

#include "app/core/web_label_field.h"
#include "app/ui/stat_grid.h"
#include "app/ui/tray_host.h"
#include "messaging/msg_db.h"
#include "messaging/update_notice.h"
#include "platform/ipv4.h"
#include "platform/qt_text.h"
#include "ui_mainform.h"

#ifndef ZV_VERSION_MAJOR
#define ZV_VERSION_MAJOR 0
#endif
#ifndef ZV_VERSION_MINOR
#define ZV_VERSION_MINOR 0
#endif

namespace zv::app {
namespace {

using platform::FromCp1251;
using platform::ToCp1251;
using protocol::ClientEvent;
using protocol::SessionState;

const QColor kGreen(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Every character of the password field is shown as "+".
class PlusMaskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_LineEdit_PasswordCharacter) return '+';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

// Text of an error for a message box: UTF-8 when it is, else Windows-1251.
QString ErrorText(const std::exception& e) {
  const std::string_view what(e.what());
  if (platform::IsValidUtf8(what)) return QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size()));
  return FromCp1251(what);
}

MainFormDeps ProductionDeps(UiSeam& seam) {
  MainFormDeps d;
  std::shared_ptr<settings::SettingsContext> ctx = settings::ContextForThisProgram();
  d.loadSettings = [ctx](settings::ClientSettings& s, settings::SettingsWindow& w) { settings::LoadSettings(s, w, *ctx); };
  d.saveSettings = [ctx](const settings::ClientSettings& s, const settings::SettingsWindow& w) {
    settings::SaveSettings(s, w, *ctx);
  };
  d.makeClient = [](std::uint32_t address, std::uint16_t port) {
    return std::make_unique<protocol::AuthClient>(address, port);
  };
  d.seam = &seam;
  d.trayHost = &CurrentTrayHost;
  return d;
}

TMainForm::TMainForm(MainFormDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), seam_(deps_.seam), ui_(std::make_unique<Ui::TMainForm>()) {
  // 1. The controls as designed.
  ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  move(277, 223);
  ApplyFonts();
  auto* mask = new PlusMaskStyle;
  mask->setParent(ui_->PasswordEdit);
  ui_->PasswordEdit->setStyle(mask);
  ui_->LoginEdit->installEventFilter(this);
  ui_->PasswordEdit->installEventFilter(this);
  ui_->WebLabel->installEventFilter(this);
  ui_->Panel2->installEventFilter(this);
  SetConnectionLook(false);
  FitValueLabels();

  popupMenu1_ = new QMenu(this);
  popupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
  connect1_ = popupMenu1_->addAction(QCoreApplication::translate("TMainForm", "Подключится"));
  connect1_->setObjectName(QStringLiteral("Connect1"));
  popupMenu1_->addSeparator()->setObjectName(QStringLiteral("N1"));
  restore1_ = popupMenu1_->addAction(QCoreApplication::translate("TMainForm", "Восстановить"));
  restore1_->setObjectName(QStringLiteral("Restore1"));
  close1_ = popupMenu1_->addAction(QCoreApplication::translate("TMainForm", "Выход"));
  close1_->setObjectName(QStringLiteral("Close1"));

  auto makeTimer = [this](const char* name, int ms, bool single) {
    auto* t = new QTimer(this);
    t->setObjectName(QLatin1String(name));
    t->setInterval(ms);
    t->setSingleShot(single);
    return t;
  };
  timer1_ = makeTimer("Timer1", 200, false);
  minTmr_ = makeTimer("MinTmr", 1000, false);
  warningTimer_ = makeTimer("WarningTimer", 1000, false);
  trayRestoreTimer_ = makeTimer("TrayRestoreTimer", 1000, false);

  connect(ui_->ConnButton, &QPushButton::clicked, this, &TMainForm::ConnButtonClick);
  connect(ui_->HistoryButton, &QPushButton::clicked, this, &TMainForm::HistoryButtonClick);
  connect(ui_->SettingsButton, &QPushButton::clicked, this, &TMainForm::SettingsButtonClick);
  connect(connect1_, &QAction::triggered, this, &TMainForm::Connect1Click);
  connect(restore1_, &QAction::triggered, this, &TMainForm::Restore1Click);
  connect(close1_, &QAction::triggered, this, &TMainForm::Close1Click);
  // The pump runs from the event queue, not inside the timer's own event: a
  // timer does not fire again while its handler is still running, and the
  // pump's popups and boxes run a modal loop in which the pump must go on.
  connect(timer1_, &QTimer::timeout, this, &TMainForm::Timer1Timer, Qt::QueuedConnection);
  connect(minTmr_, &QTimer::timeout, this, &TMainForm::MinTmrTimer);
  connect(warningTimer_, &QTimer::timeout, this, &TMainForm::WarningTimerTimer);
  connect(trayRestoreTimer_, &QTimer::timeout, this, &TMainForm::TrayRestoreTimerTimer);
  ui_->StatusBar->SetOpenUrl([this](const QString& url) { seam_->OpenUrl(url); });

  // 2. No remembered password yet.
  rememberedPassword_.clear();
  // 3. The indicator images.
  images_ = LoadIndicatorImages(deps_.iconDirectory);
  // 4. The notification area's host as it is now.
  taskbarHandle_ = deps_.trayHost ? deps_.trayHost() : 0;
  // 5. The notification icon, red, with the caption as hint.
  CreateTray();
  // 6. No message waits.
  messagePending_ = 0;
  // 7. The settings (size, login, password, column widths); errors escape.
  deps_.loadSettings(settings_, *this);
  // 8. Headings and the direction rows.
  FillGridHeadings(gridModel_);
  FillDirRows(gridModel_, settings_.DirName);
  SyncGrid();
  // 9. The protocol client, its callbacks and the reconnect switch.
  client_ = deps_.makeClient(platform::InetAddr(settings_.ServerIP).value_or(0xFFFFFFFFu),
                             static_cast<std::uint16_t>(static_cast<std::uint32_t>(settings_.ServerPort) & 0xFFFFu));
  InstallClientCallbacks();
  client_->SetReconnect(settings_.reconnect != 0);
  // 10. The web label from the program's field.
  ui_->WebLabel->setText(FromCp1251(WebLabelText()));
  ui_->WebLabel->adjustSize();
  // 11. The version text.
  ui_->StatusBar->SetPanelText(
      1, Utf8(VersionText(ZV_VERSION_MAJOR, ZV_VERSION_MINOR, protocol::AuthClient::ProtocolVersion())));
  // 12. Close to tray as the settings say.
  closeToTray_ = settings_.MinimizeOnClose;

  decimalSeparator_ = QLocale::system().decimalPoint().toStdString();
  if (deps_.startTimers) {
    timer1_->start();
    trayRestoreTimer_->start();
  }
}

TMainForm::~TMainForm() {
  // The end of the program without the close handling (a bind failure, the
  // end of the desktop session): the worker stops before the client goes.
  timer1_->stop();
  minTmr_->stop();
  warningTimer_->stop();
  trayRestoreTimer_->stop();
  if (client_) {
    client_->StopWorker();
    client_->Close();
    client_.reset();
  }
  tray_.reset();
}

void TMainForm::ApplyFonts() {
  // The window itself has the program's design font (11 pixels); only the
  // status text and the web link differ from it.
  QFont bold = font();
  bold.setBold(true);
  ui_->StatusLabel->setFont(bold);
  QPalette sp = ui_->StatusLabel->palette();
  sp.setColor(QPalette::WindowText, Qt::black);
  ui_->StatusLabel->setPalette(sp);

  QFont link = font();
  link.setPixelSize(12);
  link.setBold(true);
  link.setUnderline(true);
  ui_->WebLabel->setFont(link);
  QPalette wp = ui_->WebLabel->palette();
  wp.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
  ui_->WebLabel->setPalette(wp);
}

void TMainForm::CreateTray() {
  tray_ = std::make_unique<TrayIcon>(images_, popupMenu1_);
  connect(tray_.get(), &TrayIcon::restoreRequested, this, &TMainForm::Restore);
  ++trayCreations_;
}

void TMainForm::InstallClientCallbacks() {
  // Each callback copies its data and queues the work on the GUI thread;
  // calls queued to one object run in the order they were made.
  client_->SetStateCallback([this](int connected) {
    QMetaObject::invokeMethod(
        this, [this, connected] { connected != 0 ? ShowConnected() : ShowDisconnected(); }, Qt::QueuedConnection);
  });
  client_->SetMessageCallback([this](const char* text, int kind, int delay, std::int32_t time) {
    std::string copy(text, text != nullptr ? ::strnlen(text, protocol::kTextFieldSize) : 0);
    QMetaObject::invokeMethod(
        this, [this, copy = std::move(copy), kind, delay, time]() mutable { OnMessage(std::move(copy), kind, delay, time); },
        Qt::QueuedConnection);
  });
  client_->SetDirNamesCallback([this](const protocol::DirNames& names, int convert) {
    QMetaObject::invokeMethod(
        this, [this, names, convert] { OnDirNames(names, convert); }, Qt::QueuedConnection);
  });
}

void TMainForm::FormCreate() {
  if (tray_) tray_->SetIconIndex(kIconRed);
  if (ShouldAutoConnect(settings_, ToCp1251(ui_->LoginEdit->text()), ToCp1251(ui_->PasswordEdit->text()))) {
    ui_->ConnButton->setChecked(true);
    ConnButtonClick();
    connect1_->setText(QCoreApplication::translate("TMainForm", "Отключиться"));
    minTmr_->start();
  }
}

void TMainForm::MinTmrTimer() {
  Minimize();
  minTmr_->stop();
}

// ---- connection control ------------------------------------------------------

void TMainForm::SetConnCaptions(bool down) {
  const QString caption = down ? QCoreApplication::translate("TMainForm", "Отключиться")
                               : QCoreApplication::translate("TMainForm", "Подключиться");
  ui_->ConnButton->setText(caption);
  connect1_->setText(caption);
}

void TMainForm::ConnButtonClick() {
  if (!client_) return;
  if (ui_->ConnButton->isChecked()) {
    const std::string login = ToCp1251(ui_->LoginEdit->text());
    const std::string password = ToCp1251(ui_->PasswordEdit->text());
    client_->SetLogin(login);
    client_->SetPassword(password);
    SetConnCaptions(true);
    client_->RequestConnect();
  } else {
    SetConnCaptions(false);
    client_->RequestDisconnect();
  }
}

void TMainForm::Connect1Click() {
  ui_->ConnButton->setChecked(!ui_->ConnButton->isChecked());
  ConnButtonClick();
  connect1_->setText(ui_->ConnButton->isChecked() ? QCoreApplication::translate("TMainForm", "Отключиться")
                                                  : QCoreApplication::translate("TMainForm", "Подключиться"));
}

void TMainForm::SetConnectionLook(bool connected) {
  const QColor colour = connected ? kGreen : kRed;
  QPalette shape = ui_->Shape1->palette();
  shape.setColor(QPalette::Window, colour);
  ui_->Shape1->setPalette(shape);
  QPalette label = ui_->StatusLabel->palette();
  label.setColor(QPalette::Window, colour);
  label.setColor(QPalette::WindowText, Qt::black);
  ui_->StatusLabel->setPalette(label);
  ui_->StatusLabel->setText(connected ? QCoreApplication::translate("TMainForm", "Подключен")
                                      : QCoreApplication::translate("TMainForm", "Отключен"));
}

void TMainForm::ShowConnected() {
  if (ending_) return;
  rememberedPassword_ = ToCp1251(ui_->PasswordEdit->text());
  SetConnectionLook(true);
  if (tray_) tray_->SetIconIndex(kIconGreen);
  ui_->PasswordEdit->setReadOnly(true);
  ui_->LoginEdit->setReadOnly(true);
  if (!ui_->ConnButton->isChecked()) {
    ui_->ConnButton->setChecked(true);  // no click: the client is not asked again
    SetConnCaptions(true);
  }
  if (settings_.LowCashWarning != 0) {
    if (!warningTimer_->isActive()) warningTimer_->start();  // a running timer keeps its rhythm
  } else {
    warningTimer_->stop();
  }
}

void TMainForm::ShowDisconnected() {
  if (ending_) return;
  warningTimer_->stop();
  SetConnectionLook(false);
  if (tray_) tray_->SetIconIndex(kIconRed);
  ui_->PasswordEdit->setReadOnly(false);
  ui_->LoginEdit->setReadOnly(false);
  if (ui_->ConnButton->isChecked()) {
    ui_->ConnButton->setChecked(false);
    SetConnCaptions(false);
  }
}

void TMainForm::OnMessage(std::string text, int kind, int delay, std::int32_t time) {
  pendingKind_ = kind;
  pendingText_ = std::move(text);
  pendingDelay_ = delay;
  pendingTime_ = time;
  messagePending_ = 1;
}

void TMainForm::OnDirNames(const protocol::DirNames& names, int convert) {
  ApplyServerDirNames(gridModel_, settings_.DirName, names, convert);
  SyncGrid();
}

// ---- the pump ------------------------------------------------------------------

void TMainForm::Timer1Timer() {
  if (ending_ || !client_) return;
  switch (client_->TakeEvent()) {
    case ClientEvent::BindFailed:
      // Modal like the popups (the pump goes on meanwhile); the program ends
      // when it is closed.
      seam_->ErrorBox(this, QCoreApplication::translate("TMainForm", kBindFailedText));
      EndProgram(1);
      return;
    case ClientEvent::ServerError: {
      char buf[255];
      client_->GetErrorText(buf, sizeof buf);
      std::string text(buf);
      if (messaging::IsUpdateNotice(text)) {
        seam_->UpdateNotice(this, text);
      } else {
        seam_->MessagePopup(this, ServerErrorPopupText(text), 0, static_cast<std::int32_t>(std::time(nullptr)));
      }
      if (ending_ || !client_) return;
      break;
    }
    default:
      break;
  }
  if (messagePending_ == 1) {
    messagePending_ = 0;
    Restore();
    const std::string text = pendingText_;
    seam_->MessagePopup(this, text, pendingDelay_, pendingTime_);
    if (ending_ || !client_) return;
  }
  StatisticsStepUi();
}

void TMainForm::StatisticsStepUi() {
  const protocol::StatRecord stat = client_->GetStat();
  const bool connected = client_->GetState() == SessionState::Connected;
  const StatTexts t = StatisticsStep(gridModel_, stat, settings_, connected, cashUnknown_, decimalSeparator_);
  SyncGrid();
  if (t.freeMbVisible) {
    ui_->LabelFreeMbLabel->setText(QCoreApplication::translate("TMainForm", kFreeMbCaption));
    ui_->LabelFreeMb->setText(Utf8(t.freeMbText));
    ui_->LabelFreeMbLabel->setVisible(true);
    ui_->LabelFreeMb->setVisible(true);
  } else {
    ui_->LabelFreeMbLabel->setVisible(false);
    ui_->LabelFreeMb->setVisible(false);
  }
  ui_->LabelCash->setText(Utf8(t.cashText));
  FitValueLabels();
  if (tray_) {
    // With neither hint line wanted the hint is the window caption, shown in the window's language.
    const bool caption = settings_.outHintTraffic == 0 && settings_.outHintCash == 0;
    tray_->SetHint(caption ? QCoreApplication::translate("TMainForm", kWindowCaption).toStdString()
                           : ComposeHint(settings_.outHintTraffic, settings_.outHintCash, t.hintTrafficLine,
                                         t.hintMoneyLine));
  }
}

void TMainForm::SyncGrid() {
  StatGridWidget* g = ui_->StatGrid;
  const StatGridModel::Changes ch = gridModel_.TakeChanges();
  // Row 0 holds the column headings, the program's own texts; the other rows
  // hold direction names and figures, which are never translated.
  auto setCell = [&](int col, int row) {
    const std::string& text = gridModel_.Cell(col, row);
    g->SetText(row, col, row == 0 ? QCoreApplication::translate("TMainForm", text.c_str()) : Utf8(text));
  };
  if (ch.rowCountChanged) {
    g->setRowCount(gridModel_.RowCount());
    for (int r = 0; r < gridModel_.RowCount(); ++r) {
      for (int c = 0; c < StatGridModel::kColumns; ++c) setCell(c, r);
    }
    return;
  }
  for (const auto& [col, row] : ch.cells) setCell(col, row);
}

void TMainForm::WarningTimerTimer() {
  if (ending_ || !client_ || !tray_) return;
  const protocol::StatRecord stat = client_->GetStat();
  tray_->SetIconIndex(warning_.Tick(settings_.LowCash, stat.cash, tray_->IconIndex()));
}

void TMainForm::TrayRestoreTimerTimer() {
  const std::uint32_t host = deps_.trayHost ? deps_.trayHost() : 0;
  if (host == taskbarHandle_) return;
  taskbarHandle_ = host;
  tray_.reset();
  CreateTray();
}

// ---- window visibility -------------------------------------------------------

void TMainForm::Minimize() {
  // Hidden: no taskbar entry, only the notification icon remains.
  hide();
}

void TMainForm::Restore() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && tray_->Visible()) {
    // The minimise button hides the window into the icon.
    QTimer::singleShot(0, this, &TMainForm::Minimize);
  }
}

void TMainForm::FitValueLabels() {
  // Each amount stands at its designed place (204) and reaches to the panel's
  // right edge. A caption longer than the room before 204 pushes it right; an
  // amount too long for the room after 204 moves left, as far as its caption
  // allows. So neither text is cut where the panel has room for both.
  constexpr int kValueX = 204;
  constexpr int kGap = 4;
  const struct {
    QLabel* caption;
    QLabel* value;
  } pairs[] = {{ui_->LabelFreeMbLabel, ui_->LabelFreeMb}, {ui_->Label7, ui_->LabelCash}};
  for (const auto& p : pairs) {
    const int captionWidth = p.caption->fontMetrics().horizontalAdvance(p.caption->text());
    p.caption->resize(captionWidth, p.caption->height());
    const int valueWidth = p.value->fontMetrics().horizontalAdvance(p.value->text());
    const int x = std::max(p.caption->x() + captionWidth + kGap, std::min(kValueX, ui_->Panel2->width() - valueWidth));
    p.value->setGeometry(x, p.value->y(), std::max(0, ui_->Panel2->width() - x), p.value->height());
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Panel2 && event->type() == QEvent::Resize) FitValueLabels();
  if ((watched == ui_->LoginEdit || watched == ui_->PasswordEdit) && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !ui_->ConnButton->isChecked()) {
      Connect1Click();
      return true;
    }
  }
  if (watched == ui_->WebLabel && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && ui_->WebLabel->rect().contains(mouse->position().toPoint())) {
      WebLabelClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::WebLabelClick() {
  const std::string label = ToCp1251(ui_->WebLabel->text());
  if (label.empty()) return;
  seam_->OpenUrl(FromCp1251(WebLinkUrl(label)));
}

// ---- dialogs -------------------------------------------------------------------

void TMainForm::HistoryButtonClick() { seam_->History(this); }

void TMainForm::ApplyServerFromSettings() {
  if (!client_) return;
  client_->SetServer(platform::InetAddr(settings_.ServerIP).value_or(0xFFFFFFFFu),
                     static_cast<std::uint16_t>(static_cast<std::uint32_t>(settings_.ServerPort) & 0xFFFFu));
}

void TMainForm::SettingsButtonClick() {
  seam_->Settings(this, settings_, *this);
  ApplyServerFromSettings();
  try {
    deps_.saveSettings(settings_, *this);
  } catch (const std::exception& e) {
    seam_->ErrorBox(this, ErrorText(e));
  }
  closeToTray_ = settings_.MinimizeOnClose;
}

void TMainForm::SetServer(std::uint32_t addressNetworkOrder, std::uint16_t port) {
  if (client_) client_->SetServer(addressNetworkOrder, port);
}

bool TMainForm::Rebind() { return client_ ? client_->Rebind() : false; }

void TMainForm::SetReconnect(bool flag) {
  if (client_) client_->SetReconnect(flag);
}

// ---- settings window -------------------------------------------------------------

void TMainForm::SetWindowWidth(int w) { resize(w, height()); }
void TMainForm::SetWindowHeight(int h) { resize(width(), h); }
int TMainForm::WindowWidth() const { return width(); }
int TMainForm::WindowHeight() const { return height(); }
void TMainForm::SetLoginText(const std::string& cp1251) { ui_->LoginEdit->setText(FromCp1251(cp1251)); }
std::string TMainForm::LoginText() const { return ToCp1251(ui_->LoginEdit->text()); }
void TMainForm::SetPasswordText(const std::string& cp1251) { ui_->PasswordEdit->setText(FromCp1251(cp1251)); }
void TMainForm::SetRememberedPassword(const std::string& cp1251) { rememberedPassword_ = cp1251; }
std::string TMainForm::RememberedPassword() const { return rememberedPassword_; }
void TMainForm::SetStatColumnWidths(int width) {
  ui_->StatGrid->setColumnWidth(1, width);
  ui_->StatGrid->setColumnWidth(2, width);
}

// ---- close and exit ------------------------------------------------------------

void TMainForm::Close1Click() {
  closeToTray_ = 0;
  close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  try {
    deps_.saveSettings(settings_, *this);
  } catch (const std::exception& e) {
    // The window stays as it was.
    seam_->ErrorBox(this, ErrorText(e));
    event->ignore();
    return;
  }
  if (closeToTray_ != 0) {
    event->ignore();
    Minimize();
    return;
  }
  ExitSequence();
  event->accept();
  seam_->EndProgram(0);
}

void TMainForm::ExitSequence() {
  ending_ = true;
  timer1_->stop();
  minTmr_->stop();
  warningTimer_->stop();
  trayRestoreTimer_->stop();
  if (!client_) return;
  if (ui_->ConnButton->isChecked()) {
    // Give the disconnect exchange (DISCONN_SYN .. FIN) time to finish, so
    // the server learns of the end now rather than by its keep-alive timeout.
    client_->RequestDisconnect();
    const auto deadline = std::chrono::steady_clock::now() + deps_.closeHandshakeWait;
    while (client_->GetState() != SessionState::Idle && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  client_->StopWorker();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  messaging::MsgDb db;
  db.PurgeMsgs();
  client_->Close();
  client_.reset();
}

void TMainForm::EndProgram(int code) {
  ending_ = true;
  timer1_->stop();
  minTmr_->stop();
  warningTimer_->stop();
  trayRestoreTimer_->stop();
  seam_->EndProgram(code);
}

}  // namespace zv::app
