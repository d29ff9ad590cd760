#include "app/ui/tray_icon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyleHints>
#include <QSystemTrayIcon>

#include <chrono>

#include "app/ui/tray_host_watch.h"
#include "platform/safe_file.h"

namespace zv::app {
namespace {

// A 16 x 16 bitmap takes about a kilobyte; nothing larger is an indicator.
constexpr std::size_t kIndicatorFileCap = 64 * 1024;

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
    // Only a file that was read goes to the image reader, which otherwise
    // loads every image format plugin while looking for a handler. The read
    // is the program's safe one: a FIFO or a device of that name is passed
    // over instead of blocking the start.
    const QString path = QDir(directory).filePath(QLatin1String(kFiles[i]));
    const platform::FileBytes file =
        platform::ReadRegularFile(QFile::encodeName(path).toStdString(), kIndicatorFileCap, platform::OverCap::Refuse);
    QImage replacement;
    if (file.ok() &&
        replacement.loadFromData(reinterpret_cast<const uchar*>(file.bytes.data()), static_cast<int>(file.bytes.size()),
                                 "BMP") &&
        replacement.width() <= 16 && replacement.height() <= 16) {
      img = replacement;
    }
    images[i] = QIcon(QPixmap::fromImage(img));
  }
  return images;
}

TrayIcon::TrayIcon(const IndicatorImages& images, QMenu* menu, QObject* parent)
    : QObject(parent), images_(images), menu_(menu) {
  setObjectName(QStringLiteral("TrayIcon"));
  // Adding fails quietly when there is no notification area: the object
  // stays, nothing is shown, and the window's minimise stays ordinary. On a
  // StatusNotifier desktop without a tray no Qt icon is made at all (see
  // TrayIconCanBeMade); the next one is made once a tray is there.
  if (TrayIconCanBeMade()) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setIcon(images_[kIconRed]);
    icon_->setToolTip(QCoreApplication::translate("TMainForm", kWindowCaption));
    if (menu_ != nullptr) icon_->setContextMenu(menu_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
    visible_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (visible_) icon_->show();
  }
  // In an X11 notification area the icon is a widget of Qt's own that turns
  // the second of two quick middle clicks into a double-click event and
  // reports nothing for it; it is taken here.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
  SetIconIndex(kIconRed);
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
      watched->isWidgetType() && visible_ && watched->inherits("QSystemTrayIconSys")) {
    emit restoreRequested();
  }
  return QObject::eventFilter(watched, event);
}

void TrayIcon::Withdraw() {
  if (icon_) icon_->hide();
  visible_ = false;
}

TrayIcon::~TrayIcon() {
  // Leaves the notification area with the object.
  if (icon_) icon_->hide();
}

void TrayIcon::SetIconIndex(int index) {
  if (index < 0 || index >= static_cast<int>(images_.size())) return;
  if (index == index_ && (!icon_ || !icon_->icon().isNull())) return;
  index_ = index;
  if (icon_) icon_->setIcon(images_[static_cast<std::size_t>(index)]);
}

void TrayIcon::SetHint(const std::string& utf8) {
  if (!gate_.Offer(utf8) || !icon_) return;
  icon_->setToolTip(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) {
    pendingClick_ = QSystemTrayIcon::Unknown;
    emit restoreRequested();
    return;
  }
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::MiddleClick) return;
  // A StatusNotifier tray tells single clicks only (Activate for the left
  // button, SecondaryActivate for the middle one), and an X11 one tells each
  // middle click on its own: two of the same button within the desktop's
  // double-click time are the double-click.
  if (reason != pendingClick_) clicks_ = ClickPair{};
  pendingClick_ = reason;
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  if (clicks_.Click(now.count(), QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
    pendingClick_ = QSystemTrayIcon::Unknown;
    emit restoreRequested();
  }
}

void TrayIcon::ShowMenu() {
  if (menu_ != nullptr) menu_->popup(QCursor::pos());
}

}  // namespace zv::app
