// TrayIcon: the one icon in the desktop's notification area. Its image tells
// the connection state (0 red, 1 green, 2 yellow, 3 grey), its tooltip the
// traffic and money, its menu connects, restores and exits, and a
// double-click with the left or the middle button brings the window back.
// TrayControl creates it at start and again whenever the notification area
// has been re-created.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <array>
#include <memory>
#include <string>

#include "app/core/click_pair.h"
#include "app/core/window_logic.h"

class QMenu;

namespace zv::app {

using IndicatorImages = std::array<QIcon, 4>;

// The four indicator images: the built-in pictures, each replaced by
// ico/zv_<colour>.bmp under `directory` when that file is a bitmap of at most
// 16 by 16 pixels. Every failure keeps the built-in picture.
IndicatorImages LoadIndicatorImages(const QString& directory = QStringLiteral("ico"));

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  // Creates and shows the icon: red, hint "Доступ в интернет", the context
  // menu, restore on double-click. With no notification area the object
  // exists but nothing is shown (Visible() false).
  TrayIcon(const IndicatorImages& images, QMenu* menu, QObject* parent = nullptr);
  ~TrayIcon() override;

  void SetIconIndex(int index);
  int IconIndex() const { return index_; }
  // A text equal to the current hint or of 64 characters or more is ignored.
  void SetHint(const std::string& utf8);
  const std::string& Hint() const { return gate_.Current(); }
  // True when the icon was added to a notification area.
  bool Visible() const { return visible_; }
  void ShowMenu();
  // Mouse activity on the icon as Qt reports it: a double-click with the
  // left or middle button asks for the window back; on a StatusNotifier tray
  // that is two clicks of that button within the double-click time.
  void Activated(QSystemTrayIcon::ActivationReason reason);
  // Takes the icon out of the notification area (the program is ending).
  void Withdraw();
  // Qt's icon; null when none could be made (no StatusNotifier tray).
  QSystemTrayIcon* SystemTrayIcon() const { return icon_.get(); }

 signals:
  void restoreRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IndicatorImages images_;
  QMenu* menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  HintGate gate_;
  int index_ = kIconRed;
  bool visible_ = false;
  // The button of the first click of a possible pair (Trigger or MiddleClick).
  QSystemTrayIcon::ActivationReason pendingClick_ = QSystemTrayIcon::Unknown;
  ClickPair clicks_;
};

}  // namespace zv::app
