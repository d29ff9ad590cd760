/*
 * Builds the update-notice dialog: the constructor fixes its size, shows the stop sign with its
 * magenta key color made transparent and wires the button to accept. ShowUpdateNotice fills the
 * memo through Prepare, which converts the Windows-1251 text and turns CR LF and lone CR into line
 * feeds, then runs the dialog modally.
 */
#include "messaging/update_form.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/qt_text.h"
#include "ui_updateform.h"

// The picture lives in this library's resources; a static library needs them
// registered by hand. Q_INIT_RESOURCE must stand outside any namespace.
static void InitMessagingResources() { Q_INIT_RESOURCE(messaging); }

namespace zv::messaging {

QPixmap TUpdateForm::StopSignPixmap() {
  InitMessagingResources();
  QImage image(QStringLiteral(":/messaging/stopsign.bmp"));
  if (image.isNull()) return QPixmap();
  image = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = qRgb(255, 0, 255);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Alpha is masked off, so any magenta pixel becomes fully transparent.
      if ((line[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu)) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  return QPixmap::fromImage(image);
}

TUpdateForm::TUpdateForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TUpdateForm>()) {
  ui_->setupUi(this);
  setFixedSize(378, 117);
  ui_->Image1->setPixmap(StopSignPixmap());
  connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TUpdateForm::~TUpdateForm() = default;

void TUpdateForm::Prepare(const std::string& textCp1251) {
  QString text = platform::FromCp1251(textCp1251);
  // CR LF goes first; replacing lone CR first would make each CR LF two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  ui_->MsgMemo->setPlainText(text);
}

int TUpdateForm::ShowUpdateNotice(const std::string& textCp1251) {
  Prepare(textCp1251);
  return exec();
}

}  // namespace zv::messaging
