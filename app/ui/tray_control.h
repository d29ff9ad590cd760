// TrayControl: the program's hold on the notification area. It keeps the
// indicator images, the icon's menu ("Подключится"/"Восстановить"/"Выход")
// and the icon itself, watches the notification area once a second and
// puts the icon back when the area has been re-created.
//
// The menu has no parent window: the message popups, the history and the
// other dialogs are modal to the main window only, so the icon and its menu
// keep working while any of them is open.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/tray_icon.h"

class QAction;
class QMenu;
class QTimer;

namespace zv::app {

class TrayControl : public QObject {
  Q_OBJECT

 public:
  // Loads the images from `iconDirectory`, makes the menu and shows the
  // icon, red. `trayHost` names the notification area's current host (0
  // for none); it may be empty.
  TrayControl(const QString& iconDirectory, std::function<std::uint32_t()> trayHost, QObject* parent = nullptr);
  ~TrayControl() override;

  QMenu* Menu() const { return menu_.get(); }
  QAction* Connect1() const { return connect1_; }
  QAction* Restore1() const { return restore1_; }
  QAction* Close1() const { return close1_; }
  QTimer* RestoreTimer() const { return restoreTimer_; }
  // The icon as it is now (replaced at every re-creation).
  TrayIcon* Icon() const { return icon_.get(); }
  std::uint32_t TaskbarHandle() const { return taskbarHandle_; }
  int Creations() const { return creations_; }

  void SetIconIndex(int index);
  int IconIndex() const;
  void SetHint(const std::string& utf8);
  bool Visible() const;

  // Tick of the watch (TrayRestoreTimer): a new host gets a new icon.
  void TrayRestoreTimerTimer();
  // The program is ending: the watch stops and the icon leaves at once.
  void Withdraw();

 signals:
  // A double-click on the icon (left, or two quick middle clicks).
  void restoreRequested();

 private:
  void CreateIcon();

  std::function<std::uint32_t()> trayHost_;
  IndicatorImages images_;
  std::unique_ptr<QMenu> menu_;
  QAction* connect1_ = nullptr;
  QAction* restore1_ = nullptr;
  QAction* close1_ = nullptr;
  QTimer* restoreTimer_ = nullptr;
  std::unique_ptr<TrayIcon> icon_;
  std::uint32_t taskbarHandle_ = 0;
  int creations_ = 0;
  bool withdrawn_ = false;
};

}  // namespace zv::app
