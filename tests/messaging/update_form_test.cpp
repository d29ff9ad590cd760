// The update notice dialog, driven offscreen.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>

#include <string>

#include "messaging/update_form.h"

namespace zv::messaging {
namespace {

struct Notice {
  TUpdateForm form;
  // The form is declared first, so it is built before the children are found by object name.
  QPlainTextEdit* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("MsgMemo"));
  QPushButton* ok = form.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
  QLabel* image = form.findChild<QLabel*>(QStringLiteral("Image1"));
};

// Returns one entry per text block of the document, so the list shows exactly where Prepare broke
// the lines.
QStringList Lines(const QPlainTextEdit* memo) {
  QStringList lines;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  return lines;
}

TEST(UpdateForm, LineBreaksAtCrLfAndCrAndLf) {
  Notice n;
  ASSERT_NE(n.memo, nullptr);
  // CR LF counts as a single break, so four lines result and no empty line appears between "one"
  // and "two".
  n.form.Prepare("one\r\ntwo\rthree\nfour");
  EXPECT_EQ(Lines(n.memo), (QStringList{"one", "two", "three", "four"}));
}

// The expected lines carry no tag. The markup stays literal text, and CR LF gives one break.
TEST(UpdateForm, CutNoticeFromTheServer) {
  // What the pump hands over after IsUpdateNotice: the text after the tag.
  std::string text = "UPD_NEED \xce\xe1\xed\xee\xe2\xe8\xf2\xe5 <b>client</b>\r\nversion 2";
  ASSERT_TRUE(IsUpdateNotice(text));
  Notice n;
  n.form.Prepare(text);
  EXPECT_EQ(Lines(n.memo), (QStringList{QStringLiteral("Обновите <b>client</b>"), "version 2"}));
}

TEST(UpdateForm, EmptyNotice) {
  // A tag with nothing after it must still be accepted, and it leaves the memo empty.
  std::string text = "UPD_NEED";
  ASSERT_TRUE(IsUpdateNotice(text));
  Notice n;
  n.form.Prepare(text);
  EXPECT_EQ(n.memo->toPlainText(), QString());
}

TEST(UpdateForm, LayoutAsDesigned) {
  Notice n;
  EXPECT_EQ(n.form.windowTitle(), QStringLiteral("Обновление"));
  EXPECT_EQ(n.form.size(), QSize(378, 117));
  // Equal minimum and maximum sizes mean the dialog cannot be resized.
  EXPECT_EQ(n.form.minimumSize(), n.form.maximumSize());
  EXPECT_EQ(n.image->geometry(), QRect(4, 20, 43, 44));
  EXPECT_EQ(n.memo->geometry(), QRect(60, 8, 309, 69));
  EXPECT_TRUE(n.memo->isReadOnly());
  EXPECT_EQ(n.memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(n.memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(n.ok->text(), QStringLiteral("Ok"));
  EXPECT_EQ(n.ok->geometry(), QRect(151, 86, 75, 25));
}

TEST(UpdateForm, StopSignIsARedDiscWithAWhiteCrossOnTransparency) {
  const QPixmap pm = TUpdateForm::StopSignPixmap();
  ASSERT_FALSE(pm.isNull());
  EXPECT_EQ(pm.size(), QSize(43, 44));
  const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
  // Magenta acts as the colour key. Corner pixels must come out fully transparent, while the
  // centre is white and a point above it is opaque pure red.
  EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);     // magenta corner is see-through
  EXPECT_EQ(qAlpha(img.pixel(42, 43)), 0);
  EXPECT_EQ(img.pixel(21, 21), qRgb(255, 255, 255));  // middle of the cross
  const QRgb disc = img.pixel(21, 8);                  // above the cross, inside the disc
  EXPECT_EQ(qAlpha(disc), 255);
  EXPECT_GT(qRed(disc), 150);
  EXPECT_EQ(qGreen(disc), 0);
  EXPECT_EQ(qBlue(disc), 0);
  // No magenta is left anywhere.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      ASSERT_FALSE(qAlpha(img.pixel(x, y)) != 0 && (img.pixel(x, y) & 0xFFFFFF) == 0xFF00FF) << x << "," << y;

  Notice n;
  // The dialog's image label must already hold a pixmap of the same 43 by 44 size.
  ASSERT_FALSE(n.image->pixmap().isNull());
  EXPECT_EQ(n.image->pixmap().size(), QSize(43, 44));
}

TEST(UpdateForm, ShowUpdateNoticeRunsModallyUntilOk) {
  Notice n;
  bool shown = false;
  // The zero-delay shot runs inside the modal loop of ShowUpdateNotice. It checks the shown text,
  // then clicks Ok so that the call returns Accepted.
  QTimer::singleShot(0, &n.form, [&] {
    shown = n.form.isVisible() && n.form.isModal() && n.memo->toPlainText() == QStringLiteral("Update please");
    n.ok->click();
  });
  EXPECT_EQ(n.form.ShowUpdateNotice("Update please"), QDialog::Accepted);
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace zv::messaging
