#include "messaging/msg_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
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
  // "Отправлено" and "Получено" stand at one x left of the dates: the
  // designed 244 when both fit before the dates with a small gap, else both
  // moved left just as far as the longer one needs, so neither is cut nor
  // crowded by its date.
  constexpr int kGap = 4;
  QLabel* const captions[] = {ui_->Label2, ui_->Label3};
  int widest = 0;
  for (QLabel* caption : captions) {
    caption->ensurePolished();
    widest = std::max(widest, caption->fontMetrics().horizontalAdvance(caption->text()));
  }
  const int datesX = std::min(ui_->CreatedDateLabel->x(), ui_->RecvDateLabel->x());
  const int x = std::min(ui_->Label2->x(), datesX - kGap - widest);
  for (QLabel* caption : captions) caption->setGeometry(x, caption->y(), widest, caption->height());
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
