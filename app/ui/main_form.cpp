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
#include <ctime>

#include "app/core/web_label_field.h"
#include "app/ui/stat_grid.h"
#include "app/ui/tray_host_watch.h"
#include "app/ui/usage_form.h"
#include "app/ui/worker_bridge.h"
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
  // A notice of the settings load (a store moved aside) is shown once the
  // program runs, not from inside the window's construction.
  ctx->notify = [&seam](const std::string& utf8) {
    QTimer::singleShot(0, [&seam, text = Utf8(utf8)] { seam.ErrorBox(nullptr, text); });
  };
  d.loadSettings = [ctx](settings::ClientSettings& s, settings::SettingsWindow& w) { settings::LoadSettings(s, w, *ctx); };
  d.saveSettings = [ctx](const settings::ClientSettings& s, const settings::SettingsWindow& w) {
    settings::SaveSettings(s, w, *ctx);
  };
  d.makeClient = [](std::uint32_t address, std::uint16_t port) {
    return std::make_unique<protocol::AuthClient>(address, port);
  };
  d.seam = &seam;
  d.trayHost = TrayHostProbe();
  d.usageDb = usage::DefaultPath();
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

  connect(ui_->ConnButton, &QPushButton::clicked, this, &TMainForm::ConnButtonClick);
  connect(ui_->HistoryButton, &QPushButton::clicked, this, &TMainForm::HistoryButtonClick);
  connect(ui_->SettingsButton, &QPushButton::clicked, this, &TMainForm::SettingsButtonClick);
  connect(ui_->UsageButton, &QPushButton::clicked, this, &TMainForm::UsageButtonClick);
  // The pump runs from the event queue, not inside the timer's own event: a
  // timer does not fire again while its handler is still running, and the
  // pump's popups and boxes run a modal loop in which the pump must go on.
  connect(timer1_, &QTimer::timeout, this, &TMainForm::Timer1Timer, Qt::QueuedConnection);
  connect(minTmr_, &QTimer::timeout, this, &TMainForm::MinTmrTimer);
  connect(warningTimer_, &QTimer::timeout, this, &TMainForm::WarningTimerTimer);
  ui_->StatusBar->SetOpenUrl([this](const QString& url) { seam_->OpenUrl(url); });

  // 2. No remembered password yet.
  rememberedPassword_.clear();
  // 3. to 5. The indicator images, the notification area's host as it is
  // now, and the notification icon, red, with the caption as hint.
  tray_ = std::make_unique<TrayControl>(deps_.iconDirectory, deps_.trayHost);
  connect(tray_->Connect1(), &QAction::triggered, this, &TMainForm::Connect1Click);
  connect(tray_->Restore1(), &QAction::triggered, this, &TMainForm::Restore1Click);
  connect(tray_->Close1(), &QAction::triggered, this, &TMainForm::Close1Click);
  connect(tray_.get(), &TrayControl::restoreRequested, this, &TMainForm::Restore);
  closeSequence_ = std::make_unique<CloseSequence>();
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
  InstallWorkerBridge(*client_, this,
                      {[this](bool connected) { connected ? ShowConnected() : ShowDisconnected(); },
                       [this](std::string text, int kind, int delay, std::int32_t time) {
                         OnMessage(std::move(text), kind, delay, time);
                       },
                       [this](const protocol::DirNames& names, int convert) { OnDirNames(names, convert); }});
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
  // The record opens on its own thread; a record that cannot be had is
  // reported there once, on standard error, and the program goes on.
  if (!deps_.usageDb.empty()) usage_ = std::make_unique<usage::Recorder>(deps_.usageDb);
  if (deps_.startTimers) {
    timer1_->start();
    tray_->RestoreTimer()->start();
  }
}

TMainForm::~TMainForm() {
  // The end of the program without the close handling (a bind failure, the
  // end of the desktop session): the worker stops before the client goes.
  StopTimers();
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

void TMainForm::FormCreate() {
  tray_->SetIconIndex(kIconRed);
  if (ShouldAutoConnect(settings_, ToCp1251(ui_->LoginEdit->text()), ToCp1251(ui_->PasswordEdit->text()))) {
    ui_->ConnButton->setChecked(true);
    ConnButtonClick();
    tray_->Connect1()->setText(QCoreApplication::translate("TMainForm", "Отключиться"));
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
  tray_->Connect1()->setText(caption);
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
  tray_->Connect1()->setText(ui_->ConnButton->isChecked() ? QCoreApplication::translate("TMainForm", "Отключиться")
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

namespace {

std::string ServerText(const settings::ClientSettings& s) {
  return s.ServerIP + ":" + std::to_string(static_cast<std::uint32_t>(s.ServerPort) & 0xFFFFu);
}

}  // namespace

void TMainForm::ShowConnected() {
  if (ending_) return;
  if (usage_ && client_) {
    // Queued for the recorder's thread: the GUI thread never waits on the disk.
    usage_->KeepAlive(ServerText(settings_), ToCp1251(ui_->LoginEdit->text()), client_->GetStat(),
                      static_cast<std::int64_t>(std::time(nullptr)));
    usageSession_ = true;
  }
  rememberedPassword_ = ToCp1251(ui_->PasswordEdit->text());
  SetConnectionLook(true);
  tray_->SetIconIndex(kIconGreen);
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
  if (usage_ && usageSession_) {
    // The user's own disconnect has put the button up already; otherwise the
    // server fell silent (or ended the session, which looks the same here).
    usage_->SessionEnded(ui_->ConnButton->isChecked() ? usage::SessionEnd::Timeout : usage::SessionEnd::Closed,
                         static_cast<std::int64_t>(std::time(nullptr)));
    usageSession_ = false;
  }
  warningTimer_->stop();
  SetConnectionLook(false);
  tray_->SetIconIndex(kIconRed);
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
  ClientEvent event = client_->TakeEvent();
  if (bindFailed_) event = ClientEvent::BindFailed;
  switch (event) {
    case ClientEvent::BindFailed:
      // Modal like the popups (the pump goes on meanwhile); the program ends
      // when it is closed. A failed Rebind is acted on once, so the pumps
      // inside the box do not open it again.
      bindFailed_ = false;
      seam_->ErrorBox(this, QCoreApplication::translate("TMainForm", kBindFailedText));
      if (ending_) {
        // "Выход" closed the box: the exit under way ends with this status.
        exitCode_ = 1;
        return;
      }
      EndProgram(1);
      return;
    case ClientEvent::ServerError: {
      // The client reports a refusal of a connection attempt only: no
      // recorded session (one with a keep-alive) ends by it, and the one
      // that ended before it keeps its own end.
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
  if (ending_ || !client_) return;
  const protocol::StatRecord stat = client_->GetStat();
  tray_->SetIconIndex(warning_.Tick(settings_.LowCash, stat.cash, tray_->IconIndex()));
}

void TMainForm::TrayRestoreTimerTimer() { tray_->TrayRestoreTimerTimer(); }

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
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_->Visible()) {
    // The minimise button hides the window into the icon.
    QTimer::singleShot(0, this, &TMainForm::Minimize);
  }
}

void TMainForm::FitValueLabels() {
  // The two amounts stand at one x, each reaching to the panel's right edge:
  // the designed place (204), unless a shown caption is longer than the room
  // before it (then right of the longer caption), and moved left for an
  // amount too long for the room after it. Where the panel is too narrow for
  // both at one x, an amount that would be cut moves further left on its
  // own, but never over its caption: the whole text wins over the line.
  // The prepaid caption counts with the text it has when it is shown.
  constexpr int kValueX = 204;
  constexpr int kGap = 4;
  struct Pair {
    QLabel* caption;
    QLabel* value;
    QString shownCaption;
    int need = 0;
    int width = 0;
  };
  Pair pairs[] = {{ui_->LabelFreeMbLabel, ui_->LabelFreeMb, QString::fromUtf8(kFreeMbCaption)},
                  {ui_->Label7, ui_->LabelCash, ui_->Label7->text()}};
  const int panel = ui_->Panel2->width();
  int captionsNeed = 0;
  int widestValue = 0;
  for (Pair& p : pairs) {
    p.caption->resize(p.caption->fontMetrics().horizontalAdvance(p.caption->text()), p.caption->height());
    p.need = p.caption->x() + p.caption->fontMetrics().horizontalAdvance(p.shownCaption) + kGap;
    p.width = p.value->fontMetrics().horizontalAdvance(p.value->text());
    if (p.caption->isHidden()) continue;
    captionsNeed = std::max(captionsNeed, p.need);
    widestValue = std::max(widestValue, p.width);
  }
  const int x = std::max(captionsNeed, std::min(kValueX, panel - widestValue));
  for (const Pair& p : pairs) {
    const int own = std::max(p.need, std::min(x, panel - p.width));
    p.value->setGeometry(own, p.value->y(), std::max(0, panel - own), p.value->height());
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

void TMainForm::UsageButtonClick() {
  UsageView view;
  view.dbPath = deps_.usageDb;
  view.server = ServerText(settings_);
  view.login = ToCp1251(ui_->LoginEdit->text());
  view.dirNames = settings_.DirName;
  view.statType = settings_.StatType;
  view.updown = settings_.updown;
  seam_->Usage(this, view);
}

void TMainForm::ApplyServerFromSettings() {
  if (!client_) return;
  client_->SetServer(platform::InetAddr(settings_.ServerIP).value_or(0xFFFFFFFFu),
                     static_cast<std::uint16_t>(static_cast<std::uint32_t>(settings_.ServerPort) & 0xFFFFu));
}

void TMainForm::SettingsButtonClick() {
  seam_->Settings(this, settings_, *this);
  if (ending_) return;  // "Выход" closed the dialog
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

bool TMainForm::Rebind() {
  if (!client_) return false;
  if (client_->Rebind()) return true;
  // No socket any more: the next pump shows the bind-failure box and ends the
  // program, whatever becomes of the client's event meanwhile.
  bindFailed_ = true;
  return false;
}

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
  event->accept();
  BeginExit();
}

void TMainForm::BeginExit() {
  // The user sees the end at once: the window and the icon go now, open
  // popups and dialogs close, and the client is closed from the event loop
  // while the disconnect exchange runs. The program ends when that is done.
  ending_ = true;
  StopTimers();
  hide();
  tray_->Withdraw();
  seam_->CloseDialogs();
  closeSequence_->Start(std::move(client_), ui_->ConnButton->isChecked(), deps_.closeHandshakeWait,
                        [this] { seam_->EndProgram(exitCode_); });
}

void TMainForm::StopTimers() {
  timer1_->stop();
  minTmr_->stop();
  warningTimer_->stop();
  tray_->RestoreTimer()->stop();
}

void TMainForm::EndProgram(int code) {
  ending_ = true;
  StopTimers();
  seam_->EndProgram(code);
}

}  // namespace zv::app
