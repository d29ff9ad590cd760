// A minimal Qt Widgets window with a tray icon: the reference the program's
// resident memory is compared with in bench/app/idle_measure.sh. With
// --label the window also shows one line of text, which shows how much of
// the difference is the text rendering (fonts, shaping) alone.
#include <QApplication>
#include <QLabel>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setWindowTitle(QStringLiteral("minimal"));
  w.resize(408, 250);
  if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--label")) {
    auto* label = new QLabel(QStringLiteral("Доступ в интернет"), &w);
    label->move(8, 8);
  }
  w.show();
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(Qt::red);
  QSystemTrayIcon tray(QIcon(QPixmap::fromImage(img)));
  tray.show();
  return QApplication::exec();
}
