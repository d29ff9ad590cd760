// TMainForm: the program's one window. It owns the protocol client, shows
// the connection and its statistics, lives in the notification area, and
// runs the 200 ms pump that collects what the client's worker has posted.
//
// The worker never touches the window: its callbacks reach the window through
// the worker bridge (worker_bridge.h). The notification icon and its menu
// are TrayControl's, the end of the client at exit is CloseSequence's.
#pragma once

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "app/core/stat_display.h"
#include "app/core/window_logic.h"
#include "app/ui/close_sequence.h"
#include "app/ui/dialog_seam.h"
#include "app/ui/tray_control.h"
#include "protocol/auth_client.h"
#include "settings/client_settings.h"
#include "usage/recorder.h"

class QAction;
class QMenu;
class QTimer;

namespace Ui {
class TMainForm;
}

namespace zv::app {

// What the window is built with. ProductionDeps() gives the running program's.
struct MainFormDeps {
  // LoadSettings / SaveSettings against the program's settings store; both
  // may throw settings::SettingsError.
  std::function<void(settings::ClientSettings&, settings::SettingsWindow&)> loadSettings;
  std::function<void(const settings::ClientSettings&, const settings::SettingsWindow&)> saveSettings;
  // Constructs the protocol client for the server (binds and starts it).
  std::function<std::unique_ptr<protocol::AuthClient>(std::uint32_t addressNetworkOrder, std::uint16_t port)>
      makeClient;
  // Dialogs, boxes, browser and program end; not owned.
  UiSeam* seam = nullptr;
  // The current notification-area host (0 for none).
  std::function<std::uint32_t()> trayHost;
  // Directory of the replacement indicator bitmaps.
  QString iconDirectory = QStringLiteral("ico");
  // The four timers run from start; tests drive the handlers themselves.
  bool startTimers = true;
  // Longest wait at exit for the disconnect exchange to reach Idle.
  std::chrono::milliseconds closeHandshakeWait{2000};
  // The usage record (sessions and samples); empty: nothing is recorded.
  std::string usageDb;
};

MainFormDeps ProductionDeps(UiSeam& seam);

// Text of an error for a message box (UTF-8 when it is, else Windows-1251).
QString ErrorText(const std::exception& e);

class TMainForm : public QWidget, public settings::SettingsWindow, private settings::OptionsHost {
  Q_OBJECT

 public:
  // Construction steps 1 to 12; a settings error escapes as SettingsError.
  explicit TMainForm(MainFormDeps deps, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Creation event: red icon, then the automatic connection.
  void FormCreate();

  // Handlers (public: the program's widgets call them, and so do tests).
  void ConnButtonClick();
  void Connect1Click();
  void Restore1Click() { Restore(); }
  void Close1Click();
  void HistoryButtonClick();
  void SettingsButtonClick();
  void UsageButtonClick();
  void WebLabelClick();
  void Timer1Timer();
  void MinTmrTimer();
  void WarningTimerTimer();
  void TrayRestoreTimerTimer();

  void ShowConnected();
  void ShowDisconnected();
  // Hide to the notification area (no taskbar entry) / bring back.
  void Minimize();
  void Restore();

  // SettingsWindow: what LoadSettings and SaveSettings read and write.
  void SetWindowWidth(int w) override;
  void SetWindowHeight(int h) override;
  int WindowWidth() const override;
  int WindowHeight() const override;
  void SetLoginText(const std::string& cp1251) override;
  std::string LoginText() const override;
  void SetPasswordText(const std::string& cp1251) override;
  void SetRememberedPassword(const std::string& cp1251) override;
  std::string RememberedPassword() const override;
  void SetStatColumnWidths(int width) override;

  // State, for the tests and the settings dialog.
  settings::ClientSettings& Settings() { return settings_; }
  protocol::AuthClient* Client() const { return client_.get(); }
  TrayIcon* Tray() const { return tray_->Icon(); }
  QMenu* PopupMenu1() const { return tray_->Menu(); }
  QAction* Connect1() const { return tray_->Connect1(); }
  QAction* Restore1() const { return tray_->Restore1(); }
  QAction* Close1() const { return tray_->Close1(); }
  QTimer* Timer1() const { return timer1_; }
  QTimer* MinTmr() const { return minTmr_; }
  QTimer* WarningTimer() const { return warningTimer_; }
  QTimer* TrayRestoreTimer() const { return tray_->RestoreTimer(); }
  const Ui::TMainForm& Widgets() const { return *ui_; }
  bool MessagePending() const { return messagePending_ != 0; }
  bool CashUnknown() const { return cashUnknown_; }
  int CloseToTray() const { return closeToTray_; }
  std::uint32_t TaskbarHandle() const { return tray_->TaskbarHandle(); }
  int TrayCreations() const { return tray_->Creations(); }
  // The exit has begun (the window and the icon are gone, the client is
  // being closed, the program ends when that is done) or the program ended.
  bool Ended() const { return ending_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // OptionsHost: the settings dialog's hold on the client and the grid.
  void SetServer(std::uint32_t addressNetworkOrder, std::uint16_t port) override;
  bool Rebind() override;
  void SetReconnect(bool flag) override;

  void OnMessage(std::string text, int kind, int delay, std::int32_t time);
  void OnDirNames(const protocol::DirNames& names, int convert);
  void StatisticsStepUi();
  void SyncGrid();
  void SetConnectionLook(bool connected);
  void SetConnCaptions(bool down);
  void BeginExit();
  void StopTimers();
  void EndProgram(int code);
  void ApplyFonts();
  void FitValueLabels();
  void ApplyServerFromSettings();

  MainFormDeps deps_;
  UiSeam* seam_;
  std::unique_ptr<Ui::TMainForm> ui_;
  QTimer* timer1_ = nullptr;
  QTimer* minTmr_ = nullptr;
  QTimer* warningTimer_ = nullptr;

  std::unique_ptr<TrayControl> tray_;
  std::unique_ptr<CloseSequence> closeSequence_;

  settings::ClientSettings settings_;
  std::unique_ptr<protocol::AuthClient> client_;
  std::string rememberedPassword_;
  StatGridModel gridModel_;
  bool cashUnknown_ = true;
  LowMoneyWarning warning_;
  int closeToTray_ = 0;
  std::string decimalSeparator_;

  // The pending message, handed over from the worker by a queued call.
  std::string pendingText_;
  int pendingKind_ = 0;
  int pendingDelay_ = 0;
  std::int32_t pendingTime_ = 0;
  int messagePending_ = 0;

  // The usage record, written on its own thread; null without one.
  std::unique_ptr<usage::Recorder> usage_;
  bool usageSession_ = false;  // a keep-alive was recorded since the last disconnect

  bool ending_ = false;
  bool bindFailed_ = false;  // a Rebind from the settings dialog failed
  // Exit status once the close sequence is done (1 when the bind failure
  // box was closed during it).
  int exitCode_ = 0;
};

}  // namespace zv::app
