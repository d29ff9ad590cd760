#include "settings/options_form.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/ipv4.h"
#include "platform/qt_text.h"
#include "ui_optionsform.h"

namespace zv::settings {
namespace {

void SimpleMessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// The length limit keeps the user from typing more; a stored text that is
// already longer is shown whole (a cut address or threshold would be stored
// back changed by the next OK), and the limit grows to its length.
void ShowText(QLineEdit* edit, const QString& text) {
  if (text.size() > edit->maxLength()) edit->setMaxLength(static_cast<int>(text.size()));
  edit->setText(text);
}

}  // namespace

std::optional<double> ParseLowCashText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::string_view s(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (s.empty()) return 0.0;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Digits or a point must follow: no second sign, no "inf" or "nan".
  if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

TOptionsForm::TOptionsForm(ClientSettings& settings, OptionsHost& host, QWidget* parent, MessageBoxFn messageBox)
    : QDialog(parent), s_(settings), host_(host), messageBox_(std::move(messageBox)), ui_(std::make_unique<Ui::TOptionsForm>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  if (!messageBox_) messageBox_ = SimpleMessageBox;
  // The picture completes the caption of MinOnCloseCheckBox; the layout puts
  // it right after the check box's text.
  ui_->Image1->setPixmap(CloseButtonPicture());

  // A check box changed by the program runs its handler as a click does.
  for (QCheckBox* box : {ui_->CheckBoxSave, ui_->CheckBoxReconnect, ui_->CheckBoxHintTraffic, ui_->CheckBoxHintCash})
    connect(box, &QCheckBox::toggled, this, &TOptionsForm::CheckBoxSaveClick);
  connect(ui_->LowCashCheckBox, &QCheckBox::toggled, this, &TOptionsForm::LowCashCheckBoxClick);
  connect(ui_->OkBitBtn, &QPushButton::clicked, this, &TOptionsForm::OkBitBtnClick);
  connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->PortEdit, &QSpinBox::editingFinished, this, [this] { PortValue(); });
  // The port field takes any whole number as typed (the spin box alone would
  // refuse the keystroke that leaves the range, turning 70000 into 7000); the
  // value is clamped when the field is left, before the spin box's own
  // correction sees the text.
  if (auto* portText = ui_->PortEdit->findChild<QLineEdit*>())
    portText->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), portText));
  ui_->PortEdit->installEventFilter(this);

  FillFromSettings();
  // 525 by 271 pixels in the design font; a face that needs more room grows
  // the dialog rather than cutting a caption. The size is then fixed.
  layout()->activate();
  setFixedSize(sizeHint().expandedTo(QSize(525, 271)));
  layout()->activate();
}

TOptionsForm::~TOptionsForm() = default;

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->PortEdit && !ui_->PortEdit->isReadOnly()) {
    const bool leaving = event->type() == QEvent::FocusOut;
    const bool enter = event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    if (leaving || enter) PortValue();
  }
  return QDialog::eventFilter(watched, event);
}

QPixmap TOptionsForm::CloseButtonPicture() {
  // A window's close button: a raised button face with a black cross.
  QPixmap pm(18, 16);
  const QPalette pal = QApplication::palette();
  pm.fill(pal.color(QPalette::Button));
  QPainter p(&pm);
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(0, 0, 16, 0);
  p.drawLine(0, 0, 0, 14);
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(1, 14, 16, 14);
  p.drawLine(16, 1, 16, 14);
  p.setPen(pal.color(QPalette::Shadow));
  p.drawLine(0, 15, 17, 15);
  p.drawLine(17, 0, 17, 15);
  p.setPen(QPen(Qt::black, 1.6));
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawLine(5, 4, 11, 10);
  p.drawLine(6, 4, 12, 10);
  p.drawLine(11, 4, 5, 10);
  p.drawLine(12, 4, 6, 10);
  p.end();
  return pm;
}

void TOptionsForm::SetFieldColour(QWidget* field, bool windowColour) {
  QPalette pal = field->palette();
  const QColor c = windowColour ? QApplication::palette().color(QPalette::Base)
                                : QApplication::palette().color(QPalette::Button);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) pal.setColor(g, QPalette::Base, c);
  field->setPalette(pal);
}

void TOptionsForm::SetLocked(QWidget* field) {
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setReadOnly(true);
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) spin->setReadOnly(true);
  SetFieldColour(field, false);
}

void TOptionsForm::FillFromSettings() {
  // 1. Locks.
  if (s_.IPEditable == 0) SetLocked(ui_->ServerIPEdit);
  if (s_.PortEditable == 0) SetLocked(ui_->PortEdit);
  // 2. Address and port (the spin box clamps into 1..65535).
  ShowText(ui_->ServerIPEdit, platform::FromCp1251(s_.ServerIP));
  ui_->PortEdit->setValue(s_.ServerPort);
  // 3. The boxes that depend on "Сохранить пароль".
  CheckBoxSaveClick();
  // 4. Traffic columns.
  if (s_.updown == 0) ui_->dRadioButton->setChecked(true);
  if (s_.updown == 1) ui_->udRadioButton->setChecked(true);
  if (s_.updown == 2) ui_->uudRadioButton->setChecked(true);
  // 5. The password lock.
  if (s_.NeverSavePassword != 0) {
    ui_->CheckBoxConn->setEnabled(false);
    ui_->CheckBoxSave->setEnabled(false);
    ui_->CheckBoxHDD->setEnabled(false);
  }
  // 6. Check boxes, in this order (each runs its handler when it changes).
  ui_->CheckBoxReconnect->setChecked(s_.reconnect != 0);
  ui_->CheckBoxSave->setChecked(s_.savepassword != 0);
  ui_->CheckBoxConn->setChecked(s_.autoconn != 0);
  ui_->CheckBoxHDD->setChecked(s_.BindPassHDD != 0);
  ui_->MinOnCloseCheckBox->setChecked(s_.MinimizeOnClose != 0);
  ui_->LowCashCheckBox->setChecked(s_.LowCashWarning != 0);
  // 7. Threshold.
  ShowText(ui_->LowCashEdit, QString::asprintf("%.2f", s_.LowCash));
  // 8. Hints.
  ui_->CheckBoxHintCash->setChecked(s_.outHintCash != 0);
  ui_->CheckBoxHintTraffic->setChecked(s_.outHintTraffic != 0);
  // 9. Units.
  switch (s_.StatType) {
    case 1: ui_->RadioButton_b->setChecked(true); break;
    case 2: ui_->RadioButton_kb->setChecked(true); break;
    case 3: ui_->RadioButton_Mb->setChecked(true); break;
    default: ui_->RadioButton_fl->setChecked(true); break;
  }
  // 10. Directions: the non-empty names in index order. The selection is
  // the number of non-empty names up to and including index
  // outHintTrafficDir, minus 1 (-1: none); an index outside 0..9 counts them all.
  int count = 0;
  bool stopped = false;
  for (int i = 0; i < kDirCount; ++i) {
    const std::string& name = s_.DirName[static_cast<std::size_t>(i)];
    if (name.empty()) {
      if (i == s_.outHintTrafficDir) stopped = true;
      continue;
    }
    // The item keeps the stored bytes: OK compares them, not the shown text,
    // which cannot carry every byte back unchanged (0x98 has no character).
    ui_->DirComboBox->addItem(platform::FromCp1251(name), QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    if (!stopped) ++count;
    if (i == s_.outHintTrafficDir) stopped = true;
  }
  ui_->DirComboBox->setCurrentIndex(count - 1);
  // 11. The low-money rule.
  LowCashCheckBoxClick();
}

void TOptionsForm::CheckBoxSaveClick() {
  // "Автоподключение" and "Привязать пароль к HDD" follow "Сохранить пароль";
  // the password lock keeps all three disabled.
  const bool on = ui_->CheckBoxSave->isChecked() && s_.NeverSavePassword == 0;
  ui_->CheckBoxConn->setEnabled(on);
  ui_->CheckBoxHDD->setEnabled(on);
}

void TOptionsForm::LowCashCheckBoxClick() {
  const bool on = ui_->LowCashCheckBox->isChecked();
  ui_->LowCashEdit->setEnabled(on);
  SetFieldColour(ui_->LowCashEdit, on);
}

int TOptionsForm::PortValue() {
  bool ok = false;
  const qlonglong v = ui_->PortEdit->cleanText().trimmed().toLongLong(&ok);
  const int port = !ok ? 1 : static_cast<int>(std::clamp<qlonglong>(v, 1, 65535));
  ui_->PortEdit->setValue(port);
  if (ui_->PortEdit->text() != QString::number(port)) {
    // setValue() leaves a text it did not make alone when the value is unchanged.
    if (auto* edit = ui_->PortEdit->findChild<QLineEdit*>()) edit->setText(QString::number(port));
  }
  return port;
}

void TOptionsForm::OkBitBtnClick() {
  const std::string ip = platform::ToCp1251(ui_->ServerIPEdit->text());
  const std::optional<std::uint32_t> address = platform::InetAddr(ip);
  if (!address) {
    messageBox_(this, QCoreApplication::translate("TOptionsForm", "Неверный IP!"));
    ui_->ServerIPEdit->setFocus();
    return;
  }
  setResult(QDialog::Accepted);
  s_.ServerIP = ip;
  s_.ServerPort = PortValue();
  host_.SetServer(*address, static_cast<std::uint16_t>(s_.ServerPort));
  // The host acts on a failed bind itself (the bind-failure box, then the end
  // of the program); the rest of this OK still applies, and is saved.
  host_.Rebind();

  s_.savepassword = ui_->CheckBoxSave->isChecked() ? 1 : 0;
  s_.autoconn = ui_->CheckBoxConn->isChecked() ? 1 : 0;
  s_.reconnect = ui_->CheckBoxReconnect->isChecked() ? 1 : 0;
  s_.BindPassHDD = ui_->CheckBoxHDD->isChecked() ? 1 : 0;
  s_.MinimizeOnClose = ui_->MinOnCloseCheckBox->isChecked() ? 1 : 0;
  if (const std::optional<double> cash = ParseLowCashText(ui_->LowCashEdit->text())) s_.LowCash = *cash;
  s_.LowCashWarning = ui_->LowCashCheckBox->isChecked() ? 1 : 0;

  if (ui_->RadioButton_b->isChecked())
    s_.StatType = 1;
  else if (ui_->RadioButton_kb->isChecked())
    s_.StatType = 2;
  else if (ui_->RadioButton_Mb->isChecked())
    s_.StatType = 3;
  else
    s_.StatType = 0;
  s_.updown = ui_->udRadioButton->isChecked() ? 1 : ui_->uudRadioButton->isChecked() ? 2 : 0;
  host_.SetStatColumnWidths(ui_->uudRadioButton->isChecked() ? 140 : 80);
  host_.SetReconnect(s_.reconnect != 0);
  s_.outHintCash = ui_->CheckBoxHintCash->isChecked() ? 1 : 0;
  s_.outHintTraffic = ui_->CheckBoxHintTraffic->isChecked() ? 1 : 0;

  // The first direction with exactly the selected name (an empty text when
  // nothing is selected, which finds the first empty name); 0 when none.
  const int sel = ui_->DirComboBox->currentIndex();
  const QByteArray chosenBytes = sel < 0 ? QByteArray() : ui_->DirComboBox->itemData(sel).toByteArray();
  const std::string chosen(chosenBytes.constData(), static_cast<std::size_t>(chosenBytes.size()));
  s_.outHintTrafficDir = 0;
  for (int i = 0; i < kDirCount; ++i) {
    if (s_.DirName[static_cast<std::size_t>(i)] == chosen) {
      s_.outHintTrafficDir = i;
      break;
    }
  }
  accept();
}

}  // namespace zv::settings
