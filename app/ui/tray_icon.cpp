#include "app/ui/tray_icon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace zv::app {
namespace {

// The built-in picture: a black at-sign on a square of the state's colour.
// Drawn here rather than decoded from a bitmap, so that the image reader
// (which loads every image format plugin) is not needed at start.
constexpr const char* kAtSign[16] = {
    "................",
    "....#######.....",
    "..##.......##...",
    ".#...........#..",
    ".#....####...#..",
    "#....#...#....#.",
    "#...#....#....#.",
    "#...#....#....#.",
    "#...#...##...#..",
    "#....###.####...",
    ".#..............",
    ".#...........#..",
    "..##.......##...",
    "....#######.....",
    "................",
    "................",
};

QImage BuiltInIndicator(QRgb colour) {
  QImage img(16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < 16; ++x) line[x] = kAtSign[y][x] == '#' ? qRgb(0, 0, 0) : colour;
  }
  return img;
}

}  // namespace

IndicatorImages LoadIndicatorImages(const QString& directory) {
  static const char* const kFiles[4] = {"zv_red.bmp", "zv_green.bmp", "zv_yellow.bmp", "zv_grey.bmp"};
  static const QRgb kColours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0), qRgb(181, 181, 181)};
  IndicatorImages images;
  for (std::size_t i = 0; i < images.size(); ++i) {
    QImage img = BuiltInIndicator(kColours[i]);
    // Only an existing file goes to the image reader, which otherwise loads
    // every image format plugin while looking for a handler.
    const QString path = QDir(directory).filePath(QLatin1String(kFiles[i]));
    QImage replacement;
    if (QFileInfo::exists(path) && replacement.load(path, "BMP") && replacement.width() <= 16 &&
        replacement.height() <= 16) {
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
  icon_->setToolTip(QCoreApplication::translate("TMainForm", kWindowCaption));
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
