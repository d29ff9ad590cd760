// The message popup, driven offscreen; the countdown is ticked by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>

#include "messaging/msg_db.h"
#include "messaging/msg_form.h"
#include "messaging/msg_text.h"
#include "platform/qt_text.h"
#include "temp_cwd.h"

namespace zv::messaging {
namespace {

using test::DirNames;
using test::ReadRaw;
using test::TempCwd;

// Caption of the enabled close button. Every no-delay check and every end-of-countdown check
// compares the button text to it exactly.
const QString kClose = QStringLiteral("Закрыть");

// Caption while n seconds remain. For a delay of 5 the caption after Prepare is built with 5, one
// tick later with 4, and so on down to 1 before the last tick.
QString Countdown(int n) { return QStringLiteral("Закрыть (%1) сек.").arg(n); }

// The form is declared first, so it is fully built before the later initializers search it for
// children by object name. Each pointer is null when no child of that name and type exists.
struct Popup {
  TMsgForm form;
  QPushButton* button = form.findChild<QPushButton*>(QStringLiteral("CloseBitBtn"));
  QLabel* text = form.findChild<QLabel*>(QStringLiteral("TextLabel"));
  QLabel* created = form.findChild<QLabel*>(QStringLiteral("CreatedDateLabel"));
  QLabel* received = form.findChild<QLabel*>(QStringLiteral("RecvDateLabel"));
};

// Each delay case gets its own temporary current directory, because Prepare stores the message
// below it.
class MsgFormDelayTest : public ::testing::TestWithParam<int> {
 protected:
  TempCwd cwd_;
};

// Each call to ButtonCaptionTimerTimer stands for one second of the timer. Trace for delay 5: the
// caption is built with 5 and the button is disabled; ticks 1 to 4 show 4 down to 1; the fifth
// tick enables the button, restores kClose and stops the timer.
TEST_P(MsgFormDelayTest, CloseButtonCountsDown) {
  const int delay = GetParam();
  Popup p;
  ASSERT_NE(p.button, nullptr);
  p.form.Prepare("hello", delay, 1165000000);

  if (delay <= 0) {
    EXPECT_TRUE(p.button->isEnabled());
    EXPECT_EQ(p.button->text(), kClose);
    EXPECT_FALSE(p.form.ButtonCaptionTimer()->isActive());
    p.form.ButtonCaptionTimerTimer();  // a stray tick changes nothing
    EXPECT_TRUE(p.button->isEnabled());
    EXPECT_EQ(p.button->text(), kClose);
    return;
  }

  EXPECT_FALSE(p.button->isEnabled());
  EXPECT_EQ(p.button->text(), Countdown(delay));
  EXPECT_TRUE(p.form.ButtonCaptionTimer()->isActive());
  // One tick per second, so the number in the caption counts seconds.
  EXPECT_EQ(p.form.ButtonCaptionTimer()->interval(), 1000);
  // Ticks are fired by hand instead of by the event loop, so the case runs at once and the count
  // is exact. The loop stops one short of the delay so that the final tick can be checked on its
  // own.
  for (int tick = 1; tick < delay; ++tick) {
    p.form.ButtonCaptionTimerTimer();
    ASSERT_FALSE(p.button->isEnabled()) << "after tick " << tick;
    ASSERT_EQ(p.button->text(), Countdown(delay - tick)) << "after tick " << tick;
    ASSERT_EQ(p.form.SecondsLeft(), delay - tick);
  }
  p.form.ButtonCaptionTimerTimer();
  EXPECT_TRUE(p.button->isEnabled());
  EXPECT_EQ(p.button->text(), kClose);
  EXPECT_FALSE(p.form.ButtonCaptionTimer()->isActive());
  p.form.ButtonCaptionTimerTimer();  // later ticks leave it so
  EXPECT_TRUE(p.button->isEnabled());
  EXPECT_EQ(p.button->text(), kClose);
}

// The values cover no delay, a negative delay, a one-second countdown where the loop body never
// runs, an ordinary delay and a long one.
INSTANTIATE_TEST_SUITE_P(Delays, MsgFormDelayTest, ::testing::Values(0, -5, 1, 5, 127),
                         [](const ::testing::TestParamInfo<int>& p) {
                           // A minus sign cannot appear in a test name, so -5 is named "minus5".
                           return p.param < 0 ? "minus" + std::to_string(-p.param)
                                                 : std::to_string(p.param);
                         });

class MsgFormTest : public ::testing::Test {
 protected:
  TempCwd cwd_;
};

TEST_F(MsgFormTest, OpeningStoresTheRecordAndShowsBothDates) {
  // "Привет,\r\nмир" in Windows-1251.
  const std::string text = "\xcf\xf0\xe8\xe2\xe5\xf2,\r\n\xec\xe8\xf0";
  Popup p;
  // The received time is taken by the form between these two clock reads. The label must therefore
  // match one of them, and both are allowed in case a second boundary falls in between.
  const auto before = static_cast<std::int32_t>(std::time(nullptr));
  p.form.Prepare(text, 3, 1142764444);
  const auto after = static_cast<std::int32_t>(std::time(nullptr));

  const auto names = DirNames();
  ASSERT_EQ(names.size(), 1u);
  // An rfind at position 0 tests the prefix. Only the send-time part of the name is fixed; the
  // rest of the name differs from run to run.
  EXPECT_EQ(names[0].rfind("msg_1142764444_", 0), 0u) << names[0];
  EXPECT_EQ(ReadRaw("messages/" + names[0]), text);  // raw bytes, no display delay kept
  MsgDb db;
  MsgRecord back;
  // SendTime comes back from the name itself, since the file holds only the text bytes.
  ASSERT_EQ(db.ReadMsg(names[0], back), 0);
  EXPECT_EQ(back.SendTime, 1142764444);

  EXPECT_EQ(p.text->text(), QStringLiteral("Привет,\r\nмир"));
  EXPECT_EQ(p.created->text().toStdString(), FormatMsgTime(1142764444));
  const std::string recv = p.received->text().toStdString();
  EXPECT_TRUE(recv == FormatMsgTime(before) || recv == FormatMsgTime(after)) << recv;
}

TEST_F(MsgFormTest, ServerTextIsPlainText) {
  Popup p;
  // Markup and a link in the message must reach the screen as literal characters. Every label is
  // checked for plain-text format, not just the message label.
  p.form.Prepare("<b>x</b> <a href=\"http://198.18.0.1\">link</a>", 0, 1165000000);
  EXPECT_EQ(p.text->text(), QStringLiteral("<b>x</b> <a href=\"http://198.18.0.1\">link</a>"));
  for (QLabel* label : p.form.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  EXPECT_FALSE(p.text->openExternalLinks());
}

TEST_F(MsgFormTest, PopupShowsEvenWhenStoringFails) {
  // A regular file named "messages" makes storing fail. Prepare must still fill the text, and with
  // delay 0 it must enable the button.
  test::WriteRaw("messages", "a file, not a directory");
  Popup p;
  p.form.Prepare("still shown", 0, 1165000000);
  EXPECT_EQ(p.text->text(), QStringLiteral("still shown"));
  EXPECT_TRUE(p.button->isEnabled());
}

TEST_F(MsgFormTest, LayoutAsDesigned) {
  Popup p;
  EXPECT_EQ(p.form.size(), QSize(433, 228));
  EXPECT_EQ(p.form.pos(), QPoint(304, 229));
  EXPECT_TRUE(p.form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(p.form.windowTitle(), QStringLiteral("Сообщение"));
  EXPECT_EQ(p.button->geometry(), QRect(148, 8, 137, 25));
  EXPECT_FALSE(p.button->isEnabled());  // disabled until filled
  EXPECT_EQ(p.form.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("Сообщение"));
  EXPECT_EQ(p.form.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("Отправлено"));
  EXPECT_EQ(p.form.findChild<QLabel*>(QStringLiteral("Label3"))->text(), QStringLiteral("Получено"));
  EXPECT_TRUE(p.text->wordWrap());
  // Polishing applies the style first, so the font checked is the one the label will be drawn
  // with.
  p.text->ensurePolished();
  EXPECT_EQ(p.text->font().pixelSize(), 13);
  EXPECT_TRUE(p.text->font().bold());
  p.created->ensurePolished();
  EXPECT_EQ(p.created->font().pixelSize(), 11);
  // The captions beside the dates stand at one x, the designed 244 or left
  // of it just as far as the longer one needs; they are not cut, and a gap
  // of a few pixels keeps the dates (at their designed 312) off them.
  QLabel* sent = p.form.findChild<QLabel*>(QStringLiteral("Label2"));
  QLabel* got = p.form.findChild<QLabel*>(QStringLiteral("Label3"));
  EXPECT_EQ(sent->x(), got->x());
  EXPECT_LE(sent->x(), 244);
  EXPECT_EQ(p.created->x(), 312);
  EXPECT_EQ(p.received->x(), 312);
  for (QLabel* caption : {sent, got}) {
    const int textWidth = caption->fontMetrics().horizontalAdvance(caption->text());
    EXPECT_GE(caption->width(), textWidth) << caption->objectName().toStdString();
    EXPECT_LE(caption->x() + textWidth + 3, p.created->x()) << caption->objectName().toStdString();
  }
  const int widest = std::max(sent->fontMetrics().horizontalAdvance(sent->text()),
                              got->fontMetrics().horizontalAdvance(got->text()));
  // Worked example: if the wider caption is 70 pixels, 312 - 4 - 70 = 238, so both captions stand
  // at 238. With a 50-pixel caption the result is 258, and the captions stay at 244.
  EXPECT_EQ(sent->x(), std::min(244, 312 - 4 - widest));  // no further left than needed
}

TEST_F(MsgFormTest, CannotBeClosedWhileCountingDown) {
  Popup p;
  p.form.Prepare("wait", 2, 1165000000);
  p.form.show();
  p.form.reject();  // Escape
  EXPECT_TRUE(p.form.isVisible());
  // QWidget::close returns false when the close event was ignored, and the dialog stays visible.
  EXPECT_FALSE(p.form.close());
  EXPECT_TRUE(p.form.isVisible());
  // Two ticks end the 2-second countdown, so the reject that follows is allowed to hide the
  // dialog.
  p.form.ButtonCaptionTimerTimer();
  p.form.ButtonCaptionTimerTimer();
  p.form.reject();
  EXPECT_FALSE(p.form.isVisible());
}

TEST_F(MsgFormTest, OpenMsgPopupRunsModallyUntilTheButtonIsPressed) {
  Popup p;
  bool wasModalAndDisabled = false;
  // A zero-delay single shot fires only once OpenMsgPopup has started its modal loop, so the
  // lambda sees the dialog already shown.
  QTimer::singleShot(0, &p.form, [&] {
    wasModalAndDisabled = p.form.isVisible() && p.form.isModal() && !p.button->isEnabled();
    p.button->click();  // disabled: nothing happens
    p.form.ButtonCaptionTimerTimer();
    p.form.ButtonCaptionTimerTimer();
    // The button is enabled now; this click accepts the dialog and lets OpenMsgPopup return.
    p.button->click();
  });
  EXPECT_EQ(p.form.OpenMsgPopup("modal", 2, 1165000000), QDialog::Accepted);
  EXPECT_TRUE(wasModalAndDisabled);
  // Running the dialog modally stores the message exactly once.
  EXPECT_EQ(DirNames().size(), 1u);
}

}  // namespace
}  // namespace zv::messaging
