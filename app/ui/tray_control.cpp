/*
 * Builds the notification-area menu, the once-a-second host watch timer and the icon, and
 * re-creates the icon whenever the host reported by trayHost changes. Every icon is made from the
 * same images and menu and forwards its restore request as this object's restoreRequested signal.
 * Withdraw stops the watch for good.
 */
#include "app/ui/tray_control.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

namespace zv::app {

TrayControl::TrayControl(const QString& iconDirectory, std::function<std::uint32_t()> trayHost, QObject* parent)
    : QObject(parent), trayHost_(std::move(trayHost)), menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("PopupMenu1"));
  connect1_ = menu_->addAction(QCoreApplication::translate("TMainForm", "Подключится"));
  connect1_->setObjectName(QStringLiteral("Connect1"));
  menu_->addSeparator()->setObjectName(QStringLiteral("N1"));
  restore1_ = menu_->addAction(QCoreApplication::translate("TMainForm", "Восстановить"));
  restore1_->setObjectName(QStringLiteral("Restore1"));
  close1_ = menu_->addAction(QCoreApplication::translate("TMainForm", "Выход"));
  close1_->setObjectName(QStringLiteral("Close1"));

  restoreTimer_ = new QTimer(this);
  restoreTimer_->setObjectName(QStringLiteral("TrayRestoreTimer"));
  // The timer is set up here but not started.
  restoreTimer_->setInterval(1000);
  connect(restoreTimer_, &QTimer::timeout, this, &TrayControl::TrayRestoreTimerTimer);

  images_ = LoadIndicatorImages(iconDirectory);
  // The host seen at construction is the watch's baseline, so ticks re-create nothing while the
  // host stays the same.
  taskbarHandle_ = trayHost_ ? trayHost_() : 0;
  CreateIcon();
}

TrayControl::~TrayControl() {
  // The icon goes before the menu it shows.
  icon_.reset();
}

void TrayControl::CreateIcon() {
  icon_ = std::make_unique<TrayIcon>(images_, menu_.get());
  connect(icon_.get(), &TrayIcon::restoreRequested, this, &TrayControl::restoreRequested);
  ++creations_;
}

void TrayControl::SetIconIndex(int index) {
  if (icon_) icon_->SetIconIndex(index);
}

int TrayControl::IconIndex() const { return icon_ ? icon_->IconIndex() : kIconRed; }

void TrayControl::SetHint(const std::string& utf8) {
  if (icon_) icon_->SetHint(utf8);
}

bool TrayControl::Visible() const { return icon_ && icon_->Visible(); }

void TrayControl::TrayRestoreTimerTimer() {
  // After Withdraw no icon comes back, even if the timer still fires.
  if (withdrawn_) return;
  const std::uint32_t host = trayHost_ ? trayHost_() : 0;
  if (host == taskbarHandle_) return;
  taskbarHandle_ = host;
  // The old icon is destroyed before the new one is made, so two never exist at once; creations_
  // counts each one made.
  icon_.reset();
  CreateIcon();
}

void TrayControl::Withdraw() {
  withdrawn_ = true;
  restoreTimer_->stop();
  // Closes the menu if it is open, before the icon leaves.
  menu_->close();
  if (icon_) icon_->Withdraw();
}

}  // namespace zv::app
