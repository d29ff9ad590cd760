#include "app/ui/tray_icon.h"

#include <QCursor>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

// The built-in images live in this static library's resources.
static void InitIndicatorResources() { Q_INIT_RESOURCE(indicators); }

namespace zv::app {

IndicatorImages LoadIndicatorImages(const QString& directory) {
  InitIndicatorResources();
  static const char* const kFiles[4] = {"zv_red.bmp", "zv_green.bmp", "zv_yellow.bmp", "zv_grey.bmp"};
  IndicatorImages images;
  for (std::size_t i = 0; i < images.size(); ++i) {
    QImage img(QStringLiteral(":/indicators/") + QLatin1String(kFiles[i]));
    const QString path = QDir(directory).filePath(QLatin1String(kFiles[i]));
    QImage replacement;
    if (replacement.load(path, "BMP") && replacement.width() <= 16 && replacement.height() <= 16) {
      img = replacement;
    }
    images[i] = QIcon(QPixmap::fromImage(img));
  }
  return images;
}

TrayIcon::TrayIcon(const IndicatorImages& images, QMenu* menu, QObject* parent)
    : QObject(parent), images_(images), menu_(menu), icon_(std::make_unique<QSystemTrayIcon>()) {
  setObjectName(QStringLiteral("TrayIcon"));
  icon_->setIcon(images_[kIconRed]);
  icon_->setToolTip(QString::fromUtf8(kWindowCaption));
  if (menu_ != nullptr) icon_->setContextMenu(menu_);
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) emit restoreRequested();
  });
  // Adding fails quietly when there is no notification area: the object
  // stays, nothing is shown, and the window's minimise stays ordinary.
  visible_ = QSystemTrayIcon::isSystemTrayAvailable();
  if (visible_) icon_->show();
  SetIconIndex(kIconRed);
}

TrayIcon::~TrayIcon() {
  // Leaves the notification area with the object.
  icon_->hide();
}

void TrayIcon::SetIconIndex(int index) {
  if (index < 0 || index >= static_cast<int>(images_.size())) return;
  if (index == index_ && !icon_->icon().isNull()) return;
  index_ = index;
  icon_->setIcon(images_[static_cast<std::size_t>(index)]);
}

void TrayIcon::SetHint(const std::string& utf8) {
  if (!gate_.Offer(utf8)) return;
  icon_->setToolTip(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void TrayIcon::ShowMenu() {
  if (menu_ != nullptr) menu_->popup(QCursor::pos());
}

}  // namespace zv::app
