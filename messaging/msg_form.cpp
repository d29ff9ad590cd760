#include "messaging/msg_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <ctime>

#include "messaging/msg_db.h"
#include "messaging/msg_text.h"
#include "platform/qt_text.h"
#include "ui_msgform.h"

namespace zv::messaging {
namespace {

// Translated when used: the translation is installed after static start-up.
QString CloseCaption() { return QCoreApplication::translate("TMsgForm", "Закрыть"); }
constexpr int kTimerIntervalMs = 1000;
const QPoint kDesignedPlace(304, 229);

QString TimeText(std::int32_t seconds) { return platform::FromCp1251(FormatMsgTime(seconds)); }

}  // namespace

TMsgForm::TMsgForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui_(std::make_unique<Ui::TMsgForm>()) {
  ui_->setupUi(this);
  setFixedSize(433, 228);

  // The designed place, unless the screen is too small for it.
  QPoint place = kDesignedPlace;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    if (!avail.contains(QRect(kDesignedPlace, size()))) {
      place = avail.center() - QPoint(width() / 2, height() / 2);
    }
  }
  move(place);

  FitDateCaptions();

  buttonCaptionTimer_ = new QTimer(this);
  buttonCaptionTimer_->setObjectName(QStringLiteral("ButtonCaptionTimer"));
  buttonCaptionTimer_->setInterval(kTimerIntervalMs);
  connect(buttonCaptionTimer_, &QTimer::timeout, this, &TMsgForm::ButtonCaptionTimerTimer);
  connect(ui_->CloseBitBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TMsgForm::~TMsgForm() = default;

void TMsgForm::FitDateCaptions() {
  // "Отправлено" and "Получено" stand left of the dates. Where the face
  // drawn is wider than the designed one, the captions move left so that
  // they end before the dates instead of being cut off.
  for (QLabel* caption : {ui_->Label2, ui_->Label3}) {
    caption->ensurePolished();
    const int needed = caption->fontMetrics().horizontalAdvance(caption->text()) + 2;
    const int room = ui_->CreatedDateLabel->x() - caption->x();
    if (needed > room) {
      caption->setGeometry(ui_->CreatedDateLabel->x() - needed, caption->y(), needed, caption->height());
    }
  }
}

void TMsgForm::SetCountdownCaption() {
  ui_->CloseBitBtn->setText(QCoreApplication::translate("TMsgForm", "Закрыть (%1) сек.").arg(secondsLeft_));
}

void TMsgForm::Prepare(const std::string& textCp1251, int delay, std::int32_t sendTime) {
  ui_->TextLabel->setText(platform::FromCp1251(textCp1251));
  ui_->CreatedDateLabel->setText(TimeText(sendTime));
  ui_->RecvDateLabel->setText(TimeText(static_cast<std::int32_t>(std::time(nullptr))));

  if (delay <= 0) {
    buttonCaptionTimer_->stop();
    ui_->CloseBitBtn->setText(CloseCaption());
    ui_->CloseBitBtn->setEnabled(true);
  } else {
    secondsLeft_ = delay;
    SetCountdownCaption();
    ui_->CloseBitBtn->setEnabled(false);
    buttonCaptionTimer_->start();
  }

  // Every message shown is kept for the history; a failure changes nothing here.
  MsgDb db;
  MsgRecord record;
  record.Text = textCp1251;
  record.SendTime = sendTime;
  db.AddMsg(record);
}

int TMsgForm::OpenMsgPopup(const std::string& textCp1251, int delay, std::int32_t sendTime) {
  Prepare(textCp1251, delay, sendTime);
  return exec();
}

void TMsgForm::ButtonCaptionTimerTimer() {
  --secondsLeft_;
  if (secondsLeft_ > 0) {
    SetCountdownCaption();
    return;
  }
  ui_->CloseBitBtn->setText(CloseCaption());
  ui_->CloseBitBtn->setEnabled(true);
  buttonCaptionTimer_->stop();  // later ticks would change nothing
}

void TMsgForm::reject() {
  if (ui_->CloseBitBtn->isEnabled()) QDialog::reject();
}

void TMsgForm::closeEvent(QCloseEvent* event) {
  if (!ui_->CloseBitBtn->isEnabled()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace zv::messaging
