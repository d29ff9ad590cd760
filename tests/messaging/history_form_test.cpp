// The message history window over stores made in a temporary directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "messaging/history_form.h"
#include "messaging/msg_db.h"
#include "messaging/msg_text.h"
#include "temp_cwd.h"
#include "tests/platform/hostile_files.h"

namespace zv::messaging {
namespace {

namespace fs = std::filesystem;
using test::CountingTick;
using test::TempCwd;

// Send times start here. The later tests that build file names by hand use the same digits, e.g.
// kBase + 12 for msg_1165000012_x, so those names fall among the stored ones.
constexpr std::int32_t kBase = 1165000000;

// Stores `count` messages "message <i>" sent at kBase + i.
void StoreMessages(int count) {
  // ASSERT inside a void helper returns only from this helper; the calling test goes on and fails
  // later on the counts.
  MsgDb db(CountingTick(1));
  for (int i = 0; i < count; ++i) ASSERT_EQ(db.AddMsg({"message " + std::to_string(i), kBase + i}), 0);
}

// Controls are looked up by object name, so renaming one in the form makes these helpers return
// nullptr.
QTableWidget* Grid(THistoryForm& f) { return f.findChild<QTableWidget*>(QStringLiteral("MsgGrid")); }
QComboBox* Combo(THistoryForm& f) { return f.findChild<QComboBox*>(QStringLiteral("MaxMsgComboBox")); }

class HistoryFormTest : public ::testing::Test {
 protected:
  TempCwd cwd_;
};

// stored is how many messages are written, item is the combo index chosen, and rows is how many
// rows are expected.
struct CountCase {
  int stored;
  int item;
  int rows;
};

// Test names and listings show the case in words, not as bytes.
void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.stored << " stored, item " << c.item << ", " << c.rows << " rows";
}

class HistoryCountTest : public HistoryFormTest, public ::testing::WithParamInterface<CountCase> {};

// Row r must hold message stored-1-r. For example, with 15 stored and item 0 there are 10 rows:
// row 0 is message 14 and row 9 is message 5.
TEST_P(HistoryCountTest, ShowsTheNewestFirst) {
  const CountCase& c = GetParam();
  StoreMessages(c.stored);
  THistoryForm form;
  Combo(form)->setCurrentIndex(c.item);  // MaxMsgComboBoxChange reads afresh
  ASSERT_EQ(static_cast<int>(form.MsgList().size()), c.rows);
  EXPECT_EQ(Grid(form)->rowCount(), c.rows);
  for (int r = 0; r < c.rows; ++r) {
    const int i = c.stored - 1 - r;
    ASSERT_EQ(form.MsgList()[static_cast<std::size_t>(r)].SendTime, kBase + i) << "row " << r;
    ASSERT_EQ(form.MsgList()[static_cast<std::size_t>(r)].Text, "message " + std::to_string(i));
  }
}

// Each row count is the smaller of stored and ShowCount(item). 15 with item 1 gives 15, not 20.
// 250 with item 3 gives 200. The names read like Stored250_Item3 and are unique across the cases.
INSTANTIATE_TEST_SUITE_P(Counts, HistoryCountTest,
                         ::testing::Values(CountCase{15, 0, 10}, CountCase{15, 1, 15}, CountCase{15, 3, 15},
                                           CountCase{250, 2, 50}, CountCase{250, 3, 200},
                                           CountCase{5, 0, 5}),
                         [](const ::testing::TestParamInfo<CountCase>& p) {
                           return "Stored" + std::to_string(p.param.stored) + "_Item" + std::to_string(p.param.item);
                         });

TEST_F(HistoryFormTest, OpensWithTenNewest) {
  StoreMessages(15);
  THistoryForm form;
  QComboBox* combo = Combo(form);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("10 записей"));
  EXPECT_EQ(combo->itemText(1), QStringLiteral("20 записей"));
  EXPECT_EQ(combo->itemText(2), QStringLiteral("50 записей"));
  EXPECT_EQ(combo->itemText(3), QStringLiteral("Все записи"));
  EXPECT_FALSE(combo->isEditable());
  // Only ten messages are read, but MsgFileList keeps all 15 names, in MsgDb::NameLess order.
  EXPECT_EQ(form.MsgList().size(), 10u);
  EXPECT_EQ(form.MsgList().front().SendTime, kBase + 14);
  EXPECT_EQ(form.MsgFileList().size(), 15u);
  EXPECT_TRUE(std::is_sorted(form.MsgFileList().begin(), form.MsgFileList().end(), &MsgDb::NameLess));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Сообщения"));
}

TEST_F(HistoryFormTest, ChangeOfChoiceReadsTheDirectoryAfresh) {
  StoreMessages(3);
  THistoryForm form;
  EXPECT_EQ(form.MsgList().size(), 3u);
  // A second store adds a newer message while the form is open.
  MsgDb db([] { return 99u; });
  ASSERT_EQ(db.AddMsg({"newest", kBase + 100}), 0);
  EXPECT_EQ(form.MsgList().size(), 3u);  // does not follow new messages by itself
  // Choosing another item refills from the directory, so the new message appears first.
  Combo(form)->setCurrentIndex(1);
  ASSERT_EQ(form.MsgList().size(), 4u);
  EXPECT_EQ(form.MsgList().front().Text, "newest");
}

TEST_F(HistoryFormTest, UnreadableFilesAreLeftOut) {
  StoreMessages(15);
  // Among the ten newest names: a dangling link and a directory.
  fs::create_symlink("nowhere", "messages/msg_1165000012_x");
  fs::create_directory("messages/msg_1165000013_x");
  THistoryForm form;
  ASSERT_EQ(form.MsgList().size(), 8u);  // ten names visited, two unreadable
  // Every row comes from a real message file. The unreadable entries are dropped without being
  // replaced by older messages.
  for (const MsgRecord& r : form.MsgList()) EXPECT_EQ(r.Text.rfind("message ", 0), 0u);
  EXPECT_EQ(Grid(form)->rowCount(), 8);
}

// A FIFO, a device or a link to /dev/zero named like one of the newest
// messages: the window opens at once and leaves them out.
TEST_F(HistoryFormTest, HostileEntriesAreLeftOutWithoutBlocking) {
  StoreMessages(15);
  int made = 0;
  for (zv::testing::Hostile h : {zv::testing::Hostile::Fifo, zv::testing::Hostile::CharDevice,
                                 zv::testing::Hostile::LinkToDevice}) {
    // Adding the kind's numeric value to 20 gives each kind a name of its own, newer than every
    // stored message.
    const std::string path = "messages/msg_11650000" + std::to_string(20 + static_cast<int>(h)) + "_x";
    // Only entries that were actually created count; a kind the environment cannot make lowers no
    // expectation.
    if (!zv::testing::SkipIfOutOfReach(h, zv::testing::MakeHostile(h, path))) ++made;
  }
  zv::testing::ScopedAlarm alarm(10);
  THistoryForm form;
  // Each created entry takes one of the ten newest places and is then dropped, so the rows shrink
  // by made.
  ASSERT_EQ(static_cast<int>(form.MsgList().size()), 10 - made);
  for (const MsgRecord& r : form.MsgList()) EXPECT_EQ(r.Text.rfind("message ", 0), 0u);
}

TEST_F(HistoryFormTest, OnlyTheFirst2000NamesTakePart) {
  fs::create_directory("messages");
  // 2005 names exist, but only 2000 reach MsgFileList; the default still shows ten.
  for (int i = 0; i < 2005; ++i) test::WriteRaw("messages/msg_" + std::to_string(kBase + i) + "_1", "m");
  THistoryForm form;
  EXPECT_EQ(form.MsgFileList().size(), 2000u);
  EXPECT_EQ(form.MsgList().size(), 10u);
}

TEST_F(HistoryFormTest, RowHeightFollowsLineCount) {
  MsgDb db(CountingTick(1));
  ASSERT_EQ(db.AddMsg({"three\r\nline\r\ntext", kBase}), 0);
  ASSERT_EQ(db.AddMsg({"one line", kBase + 1}), 0);
  ASSERT_EQ(db.AddMsg({"first\nsecond", kBase + 2}), 0);
  THistoryForm form;
  QTableWidget* grid = Grid(form);
  ASSERT_EQ(grid->rowCount(), 3);
  // Rows run newest first, at 16 pixels per line. Row 0 is the two-line message at kBase + 2,
  // giving 32. Row 2 is the oldest message, with three lines.
  EXPECT_EQ(grid->rowHeight(0), 32);
  EXPECT_EQ(grid->rowHeight(1), 16);
  EXPECT_EQ(grid->rowHeight(2), 48);  // CR LF came back as LF
  EXPECT_EQ(form.CellLines(1, 0), (QStringList{"first", "second"}));
  // Column 0 holds the date: a single line, produced by FormatMsgTime from row 0's send time.
  EXPECT_EQ(form.CellLines(0, 0), QStringList{QString::fromStdString(FormatMsgTime(kBase + 2))});
  EXPECT_EQ(form.CellLines(1, 2), (QStringList{"three", "line", "text"}));
}

// Rows of the image [y0, y1) that hold any pixel darker than the background.
bool InkBetween(const QImage& img, int y0, int y1) {
  // Any pixel with a gray level below 128 counts as ink. y1 is clipped to the image height.
  for (int y = y0; y < y1 && y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) return true;
  return false;
}

QImage DrawCell(const THistoryForm& form, int column, int row, const QRect& rect) {
  // A white canvas with a black pen means ink appears only where the cell painted something.
  QImage img(300, 80, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter painter(&img);
  painter.setPen(Qt::black);
  form.MsgGridDrawCell(painter, column, row, rect);
  return img;
}

TEST_F(HistoryFormTest, DrawCellPutsLineKSixteenPixelsDown) {
  MsgDb db([] { return 1u; });
  ASSERT_EQ(db.AddMsg({"first\nsecond", kBase}), 0);
  THistoryForm form;
  const QRect cell(10, 10, 200, 32);
  const QImage text = DrawCell(form, 1, 0, cell);
  EXPECT_FALSE(InkBetween(text, 0, 11));  // nothing above top + 1
  EXPECT_TRUE(InkBetween(text, 11, 27));  // line 0
  EXPECT_TRUE(InkBetween(text, 27, 43));  // line 1
  EXPECT_FALSE(InkBetween(text, 43, 80));
  const QImage date = DrawCell(form, 0, 0, cell);
  EXPECT_TRUE(InkBetween(date, 11, 27));  // the date stands beside the first line
  EXPECT_FALSE(InkBetween(date, 27, 80));
}

TEST_F(HistoryFormTest, NoMessagesLeaveOneEmptyRow) {
  // The check runs both without a messages directory and with an empty one.
  for (bool makeDir : {false, true}) {
    if (makeDir) fs::create_directory("messages");
    THistoryForm form;
    EXPECT_TRUE(form.MsgList().empty());
    // The grid keeps a single blank 16-pixel row rather than none. Its cells paint nothing, and
    // choosing all records keeps that row.
    EXPECT_EQ(Grid(form)->rowCount(), 1);
    EXPECT_EQ(Grid(form)->rowHeight(0), 16);
    EXPECT_TRUE(form.CellLines(0, 0).isEmpty());
    EXPECT_TRUE(form.CellLines(1, 0).isEmpty());
    const QImage img = DrawCell(form, 1, 0, QRect(0, 0, 200, 16));
    EXPECT_FALSE(InkBetween(img, 0, img.height()));
    Combo(form)->setCurrentIndex(3);
    EXPECT_EQ(Grid(form)->rowCount(), 1);
  }
}

TEST_F(HistoryFormTest, ServerTextIsConvertedAndDrawnAsItIs) {
  MsgDb db([] { return 1u; });
  ASSERT_EQ(db.AddMsg({"<b>x</b> \xcf\xf0\xe8\xe2\xe5\xf2", kBase}), 0);
  THistoryForm form;
  // Markup is shown literally rather than interpreted, and the stored bytes come back converted to
  // Unicode text.
  EXPECT_EQ(form.CellLines(1, 0), QStringList{QStringLiteral("<b>x</b> Привет")});
}

// Each shown message is split and converted once, when the list is filled:
// every paint gets the same converted lines, not a fresh conversion.
TEST_F(HistoryFormTest, CellsAreConvertedOnceWhenFilled) {
  MsgDb db([] { return 1u; });
  ASSERT_EQ(db.AddMsg({"a\nb", kBase}), 0);
  THistoryForm form;
  for (int column : {0, 1}) {
    const QStringList first = form.CellLines(column, 0);
    ASSERT_FALSE(first.isEmpty());
    // isSharedWith shows both calls return the same implicitly shared list data, not two separate
    // conversions.
    EXPECT_TRUE(first.isSharedWith(form.CellLines(column, 0))) << "column " << column;
  }
  EXPECT_EQ(form.CellLines(1, 0), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  Combo(form)->setCurrentIndex(1);  // a new fill converts afresh
  EXPECT_EQ(form.CellLines(1, 0), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  // A column or row outside the filled cells gives an empty list, not an error.
  EXPECT_TRUE(form.CellLines(2, 0).isEmpty());
  EXPECT_TRUE(form.CellLines(1, 1).isEmpty());
}

TEST_F(HistoryFormTest, TextColumnFitsTheWindow) {
  THistoryForm form;
  QTableWidget* grid = Grid(form);
  // 110 wide, or wider when the face drawn needs more room for a date.
  const int dateColumn = grid->columnWidth(0);
  EXPECT_GE(dateColumn, 110);
  EXPECT_LE(dateColumn, 150);
  form.show();
  form.resize(600, 300);
  QApplication::processEvents();
  EXPECT_EQ(form.width(), 600);
  // The text column takes the window width less the date column and 40; for example, 600 wide with
  // a 110 date column gives 450. processEvents lets the resize reach the grid before the widths
  // are read.
  EXPECT_EQ(grid->columnWidth(1), 600 - dateColumn - 40);
  form.resize(400, 300);
  QApplication::processEvents();
  EXPECT_EQ(grid->columnWidth(1), 400 - dateColumn - 40);
}

TEST_F(HistoryFormTest, GridLooksAsDesigned) {
  THistoryForm form;
  QTableWidget* grid = Grid(form);
  EXPECT_EQ(grid->columnCount(), 2);
  EXPECT_TRUE(grid->horizontalHeader()->isHidden());
  EXPECT_TRUE(grid->verticalHeader()->isHidden());
  EXPECT_FALSE(grid->showGrid());
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(Combo(form)->geometry(), QRect(4, 4, 149, 21));
  QPushButton* close = form.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
  EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
  EXPECT_EQ(close->geometry(), QRect(184, 4, 75, 21));
  form.show();
  ASSERT_TRUE(form.isVisible());
  // The close button hides the form.
  close->click();
  EXPECT_FALSE(form.isVisible());
}

TEST(HistoryShowCount, ItemPositions) {
  EXPECT_EQ(THistoryForm::ShowCount(0), 10);
  EXPECT_EQ(THistoryForm::ShowCount(1), 20);
  EXPECT_EQ(THistoryForm::ShowCount(2), 50);
  EXPECT_EQ(THistoryForm::ShowCount(3), 200);
  // Index 3 and -1 both give 200.
  EXPECT_EQ(THistoryForm::ShowCount(-1), 200);
}

}  // namespace
}  // namespace zv::messaging
