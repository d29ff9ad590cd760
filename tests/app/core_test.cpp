// The main window's logic without widgets: number texts, grid rows, the
// pump's statistics step, the tray hint, the low-money blinking and the
// status bar rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/core/click_pair.h"
#include "app/core/process_setup.h"
#include "app/core/stat_display.h"
#include "app/core/web_label_field.h"
#include "app/core/window_logic.h"
#include "messaging/msg_db.h"
#include "platform/cp1251.h"
#include "platform/registry.h"
#include "protocol/koi.h"

namespace zv::app {
namespace {

using platform::Utf8ToCp1251;

// One row of the FormatTraffic table. As the rows show, unit 0 picks kb, Mb or Gb by size, 1 gives
// the bare integer, 2 always gives kb, 3 always gives Mb, and any other unit acts like 0.
struct TrafficCase {
  std::int64_t count;
  int unit;
  const char* text;
};

TEST(FormatTraffic, Table) {
  const TrafficCase cases[] = {
      {1536, 0, "1.50 kb"},
      {1048576, 0, "1024.00 kb"},  // the floating comparisons are strict
      {1048577, 0, "1.00 Mb"},
      {1073741824, 0, "1024.00 Mb"},
      {1073741825, 0, "1.00 Gb"},
      {3221225472, 0, "3.00 Gb"},
      {0, 0, "0.00 kb"},
      {-2048, 0, "-2.00 kb"},  // negative counts are never above a limit
      {1034, 0, "1.01 kb"},
      {1029, 0, "1.00 kb"},
      {1536, 1, "1536"},
      {-7, 1, "-7"},
      {std::numeric_limits<std::int64_t>::max(), 1, "9223372036854775807"},
      {1536, 2, "1.50 kb"},
      {3221225472, 2, "3145728.00 kb"},
      {0, 3, "0.00 Mb"},
      {1572864, 3, "1.50 Mb"},
      {1536, 7, "1.50 kb"},   // unknown units are floating
      {1536, -1, "1.50 kb"},
      {std::numeric_limits<std::int64_t>::max(), 0, "8589934592.00 Gb"},
  };
  for (const auto& c : cases) {
    // The count and the unit are streamed so a failing row can be told apart from the others.
    EXPECT_EQ(FormatTraffic(c.count, c.unit), c.text) << c.count << " unit " << c.unit;
  }
}

TEST(FormatTraffic, EachCallReturnsItsOwnText) {
  // Two results live side by side: no shared buffer behind them.
  const std::string a = FormatTraffic(1536, 0);
  // Made before the first result is used, so it would overwrite a shared buffer behind the first.
  const std::string b = FormatTraffic(3221225472, 0);
  EXPECT_EQ(a + " / " + b, "1.50 kb / 3.00 Gb");
}

// The cash is in thousandths of the currency unit: 12345 is 12.345. The separator is passed in and
// not taken from the locale.
struct MoneyCase {
  std::int64_t cash;
  const char* sep;
  const char* text;
};

// Trailing zeros and a separator left bare are dropped: 1230 gives "1.23" and 100000 gives "100".
// Small negatives keep the sign before the zero, as -1 gives "-0.001". INT64_MIN prints exactly,
// so the negation does not overflow.
TEST(MoneyText, ShortestFormWithTheGivenSeparator) {
  const MoneyCase cases[] = {
      {12345, ".", "12.345"},
      {100000, ".", "100"},
      {-5000, ".", "-5"},
      {0, ".", "0"},
      {500, ".", "0.5"},
      {1230, ".", "1.23"},
      {-1, ".", "-0.001"},
      {-999, ".", "-0.999"},
      {1234567890, ".", "1234567.89"},  // no thousands separator
      {12345, ",", "12,345"},
      {100000, ",", "100"},
      {std::numeric_limits<std::int64_t>::min(), ".", "-9223372036854775.808"},
      {std::numeric_limits<std::int64_t>::max(), ".", "9223372036854775.807"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MoneyText(c.cash, c.sep), c.text) << c.cash;
  }
}

// ---- grid rows ---------------------------------------------------------------

StoredDirNames Names(std::initializer_list<std::pair<int, const char*>> named) {
  // Slots not listed keep the default of a new StoredDirNames. The texts are held in Windows-1251,
  // as the settings store them.
  StoredDirNames n;
  for (const auto& [i, text] : named) n[static_cast<std::size_t>(i)] = Utf8ToCp1251(text);
  return n;
}

// Only the fields the statistics step reads are set. The currency "руб" is the suffix of the money
// and prepaid-money texts.
settings::ClientSettings Settings(const StoredDirNames& names, int updown, int statType, int hintDir) {
  settings::ClientSettings s;
  s.DirName = names;
  s.updown = updown;
  s.StatType = statType;
  s.outHintTrafficDir = hintDir;
  s.Currency = Utf8ToCp1251("руб");
  return s;
}

// Direction i gets multiples of i+1. For direction 3 that is 4 kb up and 8 kb down for the
// session, and 12 Mb up and 20 Mb down for the month. The checks below rely on these sums.
protocol::StatRecord Stat() {
  protocol::StatRecord st;
  for (std::size_t i = 0; i < protocol::kDirCount; ++i) {
    const auto k = static_cast<std::int64_t>(i + 1);
    st.sessionUp[i] = k * 1024;
    st.sessionDown[i] = k * 2048;
    st.monthUp[i] = k * 1048576 * 3;
    st.monthDown[i] = k * 1048576 * 5;
  }
  return st;
}

TEST(StatGrid, HeadingsAndDirectionsZeroAndThree) {
  // Cell takes the column first and then the row. Row 0 holds the headings, and each named
  // direction gets one row after it, in index order.
  StatGridModel grid;
  FillGridHeadings(grid);
  const auto names = Names({{0, "Город"}, {3, "Мир"}});
  FillDirRows(grid, names);
  // One heading row plus the two named directions, 0 and 3.
  ASSERT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.Cell(0, 0), "Трафик");
  EXPECT_EQ(grid.Cell(1, 0), "за сессию");
  EXPECT_EQ(grid.Cell(2, 0), "за месяц");
  EXPECT_EQ(grid.Cell(0, 1), "Город");
  EXPECT_EQ(grid.Cell(0, 2), "Мир");

  // updown 0 shows the download counts only. So direction 3 shows 4 × 2048 = 8192 bytes ("8.00
  // kb") and 4 × 5 Mb = "20.00 Mb".
  auto s = Settings(names, 0, 0, 3);
  // An in/out flag. It stays true here because every step below passes "not connected".
  bool cashUnknown = true;
  const StatTexts t = StatisticsStep(grid, Stat(), s, false, cashUnknown, ".");
  // Row 1 is direction 0, row 2 is direction 3.
  EXPECT_EQ(grid.Cell(1, 1), "2.00 kb");
  EXPECT_EQ(grid.Cell(2, 1), "5.00 Mb");
  EXPECT_EQ(grid.Cell(1, 2), "8.00 kb");
  EXPECT_EQ(grid.Cell(2, 2), "20.00 Mb");
  // The hint line pads the session and month values with leading spaces.
  EXPECT_EQ(t.hintTrafficLine, "    8.00 kb    20.00 Mb");

  // A hint direction without a name gives an empty traffic line.
  s.outHintTrafficDir = 1;
  // Direction 1 is in range but unnamed. 10 is past the last direction and -1 is negative, and
  // each gives an empty line.
  EXPECT_EQ(StatisticsStep(grid, Stat(), s, false, cashUnknown, ".").hintTrafficLine, "");
  s.outHintTrafficDir = 10;
  EXPECT_EQ(StatisticsStep(grid, Stat(), s, false, cashUnknown, ".").hintTrafficLine, "");
  s.outHintTrafficDir = -1;
  EXPECT_EQ(StatisticsStep(grid, Stat(), s, false, cashUnknown, ".").hintTrafficLine, "");
}

protocol::DirNames WireNames(std::initializer_list<std::pair<int, const char*>> named) {
  // Fields not listed stay all zero, which means "no name" on the wire.
  protocol::DirNames n{};
  for (const auto& [i, text] : named) {
    const std::string cp = Utf8ToCp1251(text);
    auto& field = n[static_cast<std::size_t>(i)];
    // Cut at the field's size. A name that fills the field has no terminating NUL.
    std::memcpy(field.data(), cp.data(), std::min(cp.size(), field.size()));
    // Converted in place to KOI-8, the encoding these server fields use.
    protocol::WinToKoi(field.data(), field.data(), field.size());
  }
  return n;
}

TEST(StatGrid, ServerNamesReplaceTheStoredOnes) {
  StatGridModel grid;
  FillGridHeadings(grid);
  auto stored = Names({{0, "Город"}, {3, "Мир"}});
  FillDirRows(grid, stored);
  // The server's names replace the stored set as a whole, so slots 0 and 3 are cleared. The grid
  // is rebuilt with one row for each of directions 1, 2 and 9, which makes 4 rows.
  ApplyServerDirNames(grid, stored, WireNames({{1, "Локальный"}, {2, "Интернет"}, {9, "Пиринг"}}), 1);
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.Cell(0, 1), "Локальный");
  EXPECT_EQ(grid.Cell(0, 2), "Интернет");
  EXPECT_EQ(grid.Cell(0, 3), "Пиринг");
  EXPECT_EQ(stored[0], "");
  EXPECT_EQ(stored[1], Utf8ToCp1251("Локальный"));
  EXPECT_EQ(stored[3], "");
  EXPECT_EQ(stored[9], Utf8ToCp1251("Пиринг"));
}

TEST(StatGrid, ServerNameOfSixteenBytesIsCutToTheStoredField) {
  StatGridModel grid;
  StoredDirNames stored;
  protocol::DirNames n{};
  // All 16 bytes are used, so a reader that looked for a NUL would run into field 1.
  std::memcpy(n[0].data(), "ABCDEFGHIJKLMNOP", 16);  // no NUL in the field
  std::memcpy(n[1].data(), "next", 4);
  ApplyServerDirNames(grid, stored, n, 0);
  // Kept to 15 bytes, one less than the wire field, and without "next" joined to it.
  EXPECT_EQ(stored[0], "ABCDEFGHIJKLMNO");
  EXPECT_EQ(stored[1], "next");
}

// A set of names that is empty throughout is not taken. The stored names stay, and the grid
// shrinks to the heading and one cleared data row.
TEST(StatGrid, AllServerNamesEmptyKeepsOneRowAndTheStoredNames) {
  StatGridModel grid;
  FillGridHeadings(grid);
  auto stored = Names({{0, "Город"}, {3, "Мир"}});
  FillDirRows(grid, stored);
  // updown 1 shows up plus down. The tick below fills both named rows before the names arrive.
  auto s = Settings(stored, 1, 0, 0);
  bool cashUnknown = true;
  StatisticsStep(grid, Stat(), s, false, cashUnknown, ".");
  ASSERT_EQ(grid.RowCount(), 3);
  ASSERT_NE(grid.Cell(1, 2), "");

  const auto before = stored;
  ApplyServerDirNames(grid, stored, protocol::DirNames{}, 1);
  EXPECT_EQ(stored, before);
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 1), "Город");  // column 0 left as it was
  EXPECT_EQ(grid.Cell(1, 1), "");
  EXPECT_EQ(grid.Cell(2, 1), "");

  // The next pump tick fills that row from the first stored named direction;
  // the second named direction has no row and is left out.
  StatisticsStep(grid, Stat(), s, false, cashUnknown, ".");
  // Direction 0 summed: 1024 + 2048 = 3072 bytes, "3.00 kb". The month is 3 Mb + 5 Mb = "8.00 Mb".
  EXPECT_EQ(grid.Cell(1, 1), "3.00 kb");
  EXPECT_EQ(grid.Cell(2, 1), "8.00 Mb");
  EXPECT_EQ(grid.RowCount(), 2);
}

TEST(StatGrid, NoStoredNamesAtCreationGivesOneClearedRow) {
  StatGridModel grid;
  FillGridHeadings(grid);
  // A stale text that FillDirRows must clear.
  grid.SetCell(1, 1, "x");
  // Even with no named direction the grid keeps one data row.
  FillDirRows(grid, StoredDirNames{});
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(1, 1), "");
}

TEST(StatGrid, ChangesReportOnlyNewTexts) {
  StatGridModel grid;
  FillGridHeadings(grid);
  const auto names = Names({{0, "A"}});
  FillDirRows(grid, names);
  auto s = Settings(names, 0, 0, 0);
  bool cashUnknown = true;
  StatisticsStep(grid, Stat(), s, false, cashUnknown, ".");
  // TakeChanges reports and resets what was set since the last call.
  auto first = grid.TakeChanges();
  EXPECT_TRUE(first.rowCountChanged);
  // Only texts that changed count: the three headings, the name of direction 0 and its two values.
  EXPECT_EQ(first.cells.size(), 6u);  // three headings, the name, two values
  StatisticsStep(grid, Stat(), s, false, cashUnknown, ".");
  auto second = grid.TakeChanges();
  EXPECT_FALSE(second.rowCountChanged);
  // The same record again leaves every text as it was, so nothing is reported.
  EXPECT_TRUE(second.cells.empty());
  auto st = Stat();
  // Only the month value of direction 0 changes, at column 2, row 1.
  st.monthDown[0] = 0;
  StatisticsStep(grid, st, s, false, cashUnknown, ".");
  auto third = grid.TakeChanges();
  ASSERT_EQ(third.cells.size(), 1u);
  EXPECT_EQ(third.cells[0], std::make_pair(2, 1));
}

struct ModeCase {
  int updown;
  int statType;
  const char* session;
  const char* month;
  const char* hint;
};

TEST(StatisticsStep, UpdownModes) {
  protocol::StatRecord st;
  // Only direction 2 has counts. It is the one named direction, so its values land in row 1.
  st.sessionUp[2] = 1536;
  st.sessionDown[2] = 2048;
  st.monthUp[2] = 3221225472;
  st.monthDown[2] = 1048577;
  // With updown 1 the session is 1536 + 2048 = 3584 ("3.50 kb") and the month is 3221225472 +
  // 1048577 = 3222274049 ("3.00 Gb"). With updown 2 the grid shows "up / down", and with StatType
  // 2 that is 3221225472 / 1024 = 3145728.00 kb. The hint ignores StatType and, in mode 2, writes
  // "/" without spaces.
  const ModeCase cases[] = {
      {0, 0, "2.00 kb", "1.00 Mb", "    2.00 kb     1.00 Mb"},
      {1, 0, "3.50 kb", "3.00 Gb", "    3.50 kb     3.00 Gb"},
      {1, 1, "3584", "3222274049", "    3.50 kb     3.00 Gb"},  // hint always floating
      {2, 0, "1.50 kb / 2.00 kb", "3.00 Gb / 1.00 Mb", "   1.50 kb/2.00 kb    3.00 Gb/1.00 Mb"},
      {2, 2, "1.50 kb / 2.00 kb", "3145728.00 kb / 1024.00 kb", "   1.50 kb/2.00 kb    3.00 Gb/1.00 Mb"},
  };
  for (const auto& c : cases) {
    StatGridModel grid;
    const auto names = Names({{2, "Мир"}});
    FillDirRows(grid, names);
    auto s = Settings(names, c.updown, c.statType, 2);
    bool cashUnknown = true;
    const auto t = StatisticsStep(grid, st, s, false, cashUnknown, ".");
    EXPECT_EQ(grid.Cell(1, 1), c.session) << c.updown << "/" << c.statType;
    EXPECT_EQ(grid.Cell(2, 1), c.month) << c.updown << "/" << c.statType;
    EXPECT_EQ(t.hintTrafficLine, c.hint) << c.updown << "/" << c.statType;
  }
}

TEST(StatisticsStep, SumsWrapInsteadOfOverflowing) {
  protocol::StatRecord st;
  // INT64_MAX + 1 in the up-plus-down sum of mode 1.
  st.sessionUp[0] = std::numeric_limits<std::int64_t>::max();
  st.sessionDown[0] = 1;
  StatGridModel grid;
  const auto names = Names({{0, "A"}});
  FillDirRows(grid, names);
  auto s = Settings(names, 1, 1, 0);
  bool cashUnknown = true;
  StatisticsStep(grid, st, s, false, cashUnknown, ".");
  // The raw unit (StatType 1) shows the wrapped sum, INT64_MIN.
  EXPECT_EQ(grid.Cell(1, 1), "-9223372036854775808");
}

protocol::StatRecord WithFreeMb(const char* text, std::size_t n) {
  protocol::StatRecord st;
  // Copies exactly n bytes and adds no NUL, so a 16-byte text fills the field. The other fields
  // keep their defaults.
  std::memcpy(st.freeMb.data(), text, n);
  return st;
}

TEST(StatisticsStep, PrepaidTraffic) {
  const auto names = Names({{0, "A"}});
  auto s = Settings(names, 1, 0, 0);
  StatGridModel grid;
  bool cashUnknown = true;
  struct Case {
    protocol::StatRecord st;
    bool visible;
    const char* text;
  } cases[] = {
      {WithFreeMb("150.5", 5), true, "150.5 Мб"},
      {WithFreeMb("C12.5", 5), true, "12.5 руб"},
      {WithFreeMb("c7", 2), true, "7 руб"},
      {WithFreeMb("", 0), false, ""},
      {WithFreeMb("1234567890123456", 16), true, "1234567890123456 Мб"},  // full field, no NUL
  };
  for (const auto& c : cases) {
    const auto t = StatisticsStep(grid, c.st, s, false, cashUnknown, ".");
    EXPECT_EQ(t.freeMbVisible, c.visible) << c.text;
    if (c.visible) {
      EXPECT_EQ(t.freeMbText, c.text);
    }
  }
}

TEST(StatisticsStep, MoneyIsUnknownUntilFirstSeenConnected) {
  const auto names = Names({{0, "A"}});
  auto s = Settings(names, 1, 0, 0);
  StatGridModel grid;
  protocol::StatRecord st;
  st.cash = 12345;
  bool cashUnknown = true;
  // Not connected yet, so the cash of the record is not trusted: the money label is a single space
  // and the hint reads "Денег: ?".
  auto t = StatisticsStep(grid, st, s, false, cashUnknown, ",");
  EXPECT_TRUE(cashUnknown);
  EXPECT_EQ(t.cashText, " ");
  EXPECT_EQ(t.hintMoneyLine, "Денег: ?");
  // The first step seen while connected makes the money known. The passed separator "," is used in
  // both texts, and the hint line has no currency.
  t = StatisticsStep(grid, st, s, true, cashUnknown, ",");
  EXPECT_FALSE(cashUnknown);
  EXPECT_EQ(t.cashText, "12,345 руб");
  EXPECT_EQ(t.hintMoneyLine, "Денег: 12,345");
  st.cash = -5000;
  // Once known, the money stays shown after a disconnection.
  t = StatisticsStep(grid, st, s, false, cashUnknown, ",");  // after a disconnection
  EXPECT_FALSE(cashUnknown);
  EXPECT_EQ(t.cashText, "-5 руб");
}

// ---- tray hint -------------------------------------------------------------

TEST(TrayHint, Composition) {
  struct Case {
    int traffic, cash;
    const char* trafficLine;
    const char* expect;
  } cases[] = {
      {0, 0, "    2.00 kb     1.00 Mb", "Доступ в интернет"},
      {1, 0, "    2.00 kb     1.00 Mb", "    2.00 kb     1.00 Mb"},
      {0, 1, "    2.00 kb     1.00 Mb", "Денег: ?"},
      {1, 1, "    2.00 kb     1.00 Mb", "    2.00 kb     1.00 Mb\nДенег: ?"},
      {1, 1, "", "\nДенег: ?"},  // unnamed hint direction: the hint starts with the line break
      {5, -3, "t", "t\nДенег: ?"},  // any nonzero value is on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComposeHint(c.traffic, c.cash, c.trafficLine, "Денег: ?"), c.expect);
  }
}

TEST(TrayHint, GateRefusesEqualAndLongTexts) {
  HintGate gate;
  // A new gate holds the window's caption, so offering that same text is refused as unchanged.
  EXPECT_EQ(gate.Current(), "Доступ в интернет");
  EXPECT_FALSE(gate.Offer("Доступ в интернет"));
  EXPECT_TRUE(gate.Offer("a"));
  EXPECT_FALSE(gate.Offer("a"));
  const std::string cyr63 = [] {
    std::string s;
    // The limit counts characters and not bytes. 63 Cyrillic letters take 126 UTF-8 bytes and are
    // still accepted.
    for (int i = 0; i < 63; ++i) s += "ж";  // 63 characters, 126 bytes
    return s;
  }();
  EXPECT_TRUE(gate.Offer(cyr63));
  // 64 characters are refused, and the current text stays.
  EXPECT_FALSE(gate.Offer(std::string(64, 'x')));
  EXPECT_EQ(gate.Current(), cyr63);
  EXPECT_TRUE(gate.Offer(std::string(63, 'x')));
}

TEST(TrayHint, TwoLineHintOverSixtyThreeCharactersKeepsThePreviousOne) {
  const auto names = Names({{0, "A"}});
  // updown 2 gives the longest traffic line, 37 characters.
  auto s = Settings(names, 2, 0, 0);
  s.outHintTraffic = 1;
  s.outHintCash = 1;
  StatGridModel grid;
  FillDirRows(grid, names);
  protocol::StatRecord st = Stat();
  bool cashUnknown = true;
  HintGate gate;

  auto t = StatisticsStep(grid, st, s, true, cashUnknown, ".");
  std::string hint = ComposeHint(s.outHintTraffic, s.outHintCash, t.hintTrafficLine, t.hintMoneyLine);
  EXPECT_EQ(hint, "   1.00 kb/2.00 kb    3.00 Mb/5.00 Mb\nДенег: 0");
  EXPECT_TRUE(gate.Offer(hint));

  // "Денег: " is 7 characters, and "-9223372036854775.808" adds 21 more. The two lines then make
  // 37 + 1 + 28 = 66 characters, over the 63 allowed.
  st.cash = std::numeric_limits<std::int64_t>::min();  // money line of 28 characters
  t = StatisticsStep(grid, st, s, true, cashUnknown, ".");
  hint = ComposeHint(s.outHintTraffic, s.outHintCash, t.hintTrafficLine, t.hintMoneyLine);
  EXPECT_GT(CharCount(hint), 63u);
  EXPECT_FALSE(gate.Offer(hint));
  EXPECT_EQ(gate.Current(), "   1.00 kb/2.00 kb    3.00 Mb/5.00 Mb\nДенег: 0");
}

// ---- low-money warning -----------------------------------------------------

TEST(LowMoneyWarning, BlinkTable) {
  struct Case {
    const char* what;
    double lowCash;
    std::vector<std::int64_t> cash;  // one value per tick
    std::vector<int> shown;          // image after each tick
  } cases[] = {
      {"equal", 10.0, {10000, 10000, 10000}, {1, 1, 1}},
      {"equal with fraction", 12.345, {12345, 12345}, {1, 1}},
      {"0.001 below", 10.0, {9999, 9999, 9999, 9999}, {2, 1, 2, 1}},
      {"0.001 below with fraction", 12.345, {12344, 12344}, {2, 1}},
      {"negative with threshold 0", 0.0, {-1, -1, 0}, {2, 1, 1}},
      {"zero with threshold 0", 0.0, {0, 0}, {1, 1}},
      {"switching off mid-blink", 10.0, {0, 0, 0, 10000, 10000}, {2, 1, 2, 1, 1}},
  };
  for (const auto& c : cases) {
    LowMoneyWarning w;
    // Each tick's result is fed into the next, as the window's icon index would be.
    int current = kIconGreen;
    for (std::size_t k = 0; k < c.cash.size(); ++k) {
      current = w.Tick(c.lowCash, c.cash[k], current);
      EXPECT_EQ(current, c.shown[k]) << c.what << " tick " << k;
    }
  }
}

TEST(LowMoneyWarning, SavedIndexIsTakenOnceAndAlternationGoesOnAfterGreen) {
  LowMoneyWarning w;
  EXPECT_EQ(w.Tick(10.0, 0, kIconGreen), kIconYellow);
  // The image in place when the blinking began is saved for the return.
  EXPECT_EQ(w.SavedIconIndex(), kIconGreen);
  // A keep-alive set green in between: the next tick goes yellow again.
  EXPECT_EQ(w.Tick(10.0, 0, kIconGreen), kIconYellow);
  // A later connection that starts from red still returns to the first image.
  EXPECT_EQ(w.Tick(10.0, 20000, kIconRed), kIconGreen);
  EXPECT_EQ(w.SavedIconIndex(), kIconGreen);
}

// ---- status bar and web link -----------------------------------------------

TEST(StatusBar, LinkAreaBoundsAreStrict) {
  const int w = kStatusPanel0Width;
  const int h = kStatusBarHeight;
  struct Case {
    int x, y;
    bool inside;
  } cases[] = {
      {3, 8, false}, {4, 8, true}, {w - 4, 8, true}, {w - 3, 8, false},
      {60, 3, false}, {60, 4, true}, {60, h - 4, true}, {60, h - 3, false},
      {-1, 8, false}, {w + 10, 8, false},
  };
  for (const auto& c : cases) EXPECT_EQ(InLinkArea(c.x, c.y, w, h), c.inside) << c.x << "," << c.y;
}

TEST(StatusBar, CentredTextRoundsTowardZero) {
  // The result is left + (area - text) / 2 with C++ integer division: (140 - 101) / 2 = 19, and 10
  // + (140 - 100) / 2 = 30.
  EXPECT_EQ(CentredTextX(0, 140, 101), 19);
  EXPECT_EQ(CentredTextX(0, 140, 141), 0);   // -1 / 2 is 0
  EXPECT_EQ(CentredTextX(0, 140, 143), -1);  // -3 / 2 is -1
  EXPECT_EQ(CentredTextX(10, 140, 100), 30);
}

TEST(StatusBar, VersionText) {
  // The minor number is printed as is, without zero padding, after a leading space.
  EXPECT_EQ(VersionText(2, 55, 7), " Ver. 2.55.7");
  EXPECT_EQ(VersionText(1, 0, 7), " Ver. 1.0.7");
}

TEST(WebLink, UrlAlwaysGetsThePrefix) {
  EXPECT_EQ(WebLinkUrl("example.org"), "http://example.org");
  // The prefix is added even to a text that already has a scheme, and there is no length limit: 7
  // + 100 = 107.
  EXPECT_EQ(WebLinkUrl("https://example.org/x"), "http://https://example.org/x");
  EXPECT_EQ(WebLinkUrl(std::string(100, 'a')).size(), 107u);
}

TEST(WebLink, FieldIsEmptyByDefault) { EXPECT_EQ(WebLabelText(), ""); }

TEST(AutoConnect, AllFourConditions) {
  struct Case {
    int autoconn, save;
    const char* login;
    const char* password;
    bool expect;
  } cases[] = {
      {1, 1, "user", "pw", true},
      {2, 1, "user", "pw", false},
      {0, 1, "user", "pw", false},
      {1, 2, "user", "pw", false},
      {1, 0, "user", "pw", false},
      {1, 1, "", "pw", false},
      {1, 1, "user", "", false},
  };
  for (const auto& c : cases) {
    settings::ClientSettings s;
    s.autoconn = c.autoconn;
    s.savepassword = c.save;
    EXPECT_EQ(ShouldAutoConnect(s, c.login, c.password), c.expect)
        << c.autoconn << c.save << "'" << c.login << "' '" << c.password << "'";
  }
}

TEST(ServerError, PopupTextHasThePrefixAndALineBreak) {
  // The server's text is Windows-1251 and so is the result. It is converted back to UTF-8 only for
  // the comparison.
  const std::string t = ServerErrorPopupText(Utf8ToCp1251("Неверный логин или пароль"));
  EXPECT_EQ(platform::Cp1251ToUtf8(t), "Сервер сообщает об ошибке:\nНеверный логин или пароль");
}

}  // namespace
}  // namespace zv::app

// ---- process set-up ------------------------------------------------------------

namespace zv::app {
namespace {

// A write past the file-size limit fails through the callers' error paths
// instead of killing the program. Run in a child: the limit and the signal
// disposition are the process's.
TEST(ProcessSetup, WritesPastTheFileSizeLimitFailInsteadOfKillingTheProgram) {
  char dirTemplate[] = "/tmp/zv-fsize.XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  // RLIMIT_FSIZE and the SIGXFSZ disposition belong to the process, so they are changed only in
  // the child. Each failed step exits with its own code, and 0 means every check held.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Must come before the limit. Otherwise the first write past 8 bytes would raise SIGXFSZ and,
    // by default, kill the child.
    IgnoreFileSizeSignal();  // as the program's entry does first
    if (::chdir(dir.c_str()) != 0) ::_exit(10);
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 8;
    // Only the soft limit is lowered, to 8 bytes, so any real write goes past it.
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(11);
    // The message store: the message is refused.
    messaging::MsgDb db;
    // AddMsg reports the refusal with -1 and leaves an error text.
    if (db.AddMsg({std::string(200, 'x'), 1600000000}) != -1) ::_exit(12);
    if (db.LastError().empty()) ::_exit(13);
    // The settings store: the commit names the value it could not write.
    platform::FileRegistryStore store(dir + "/zv.reg", "HKEY_CURRENT_USER\\Software\\Halvinor\\zv");
    auto key = store.Open(platform::RegAccess::Write);
    if (!key->Set("Login", platform::RegValue::Text(std::string(100, 'y')))) ::_exit(14);
    if (key->Commit() != std::optional<std::string>("Login")) ::_exit(15);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The refused message left no file behind.
  std::vector<std::string> left;
  std::error_code ec;
  // The error_code form yields nothing, instead of throwing, if the messages directory was never
  // made.
  for (const auto& e : std::filesystem::directory_iterator(dir + "/messages", ec)) left.push_back(e.path().filename());
  // Removed before the checks, so a failed assertion still cleans up.
  std::filesystem::remove_all(dir);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(left.empty()) << left.front();
  // Checked first, so a child killed by SIGXFSZ is reported as such rather than as a wrong exit
  // code.
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// SIGTERM and SIGHUP no longer end the program on the spot: they are told
// through the pipe, once per batch, and the process lives on to end in
// order. Run in a child: the dispositions are the process's.
TEST(ProcessSetup, StopSignalsAreToldThroughThePipeInsteadOfKillingTheProgram) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Returns the read end of the pipe that the handlers write to.
    const int fd = InstallStopSignalPipe();
    if (fd < 0) ::_exit(10);
    if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) ::_exit(11);
    // The read end is non-blocking: on an empty pipe TakeStopSignals returns false at once.
    if (TakeStopSignals(fd)) ::_exit(12);  // nothing yet, and no blocking
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    // Two signals make one stop: a single call drains both.
    if (!TakeStopSignals(fd)) ::_exit(13);
    if (TakeStopSignals(fd)) ::_exit(14);  // the pipe was emptied
    // Many signals before the program looks: a full pipe neither blocks
    // the handler nor loses the stop.
    for (int i = 0; i < 100000; ++i) ::raise(SIGTERM);
    if (!TakeStopSignals(fd)) ::_exit(15);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A stop signal the program was started ignoring (nohup ignores SIGHUP)
// stays ignored; the other one is still told.
TEST(ProcessSetup, AStopSignalIgnoredAtTheStartStaysIgnored) {
  for (const int ignored : {SIGHUP, SIGTERM}) {
    // Each stop signal takes its turn at being the ignored one, in a fresh child.
    const int other = ignored == SIGHUP ? SIGTERM : SIGHUP;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(ignored, SIG_IGN);
      const int fd = InstallStopSignalPipe();
      if (fd < 0) ::_exit(10);
      struct sigaction now {};
      // InstallStopSignalPipe must have kept SIG_IGN for it.
      if (::sigaction(ignored, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) ::_exit(11);
      ::raise(ignored);
      // An ignored signal never reaches the pipe.
      if (TakeStopSignals(fd)) ::_exit(12);
      ::raise(other);
      if (!TakeStopSignals(fd)) ::_exit(13);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "ignored signal " << ignored;
  }
}

// ---- middle-button double-click on the tray icon -----------------------------------

TEST(ClickPair, TwoClicksWithinTheIntervalMakeADoubleClick) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> clicks;  // times in ms
    std::vector<bool> doubles;         // the result of each click
  };
  const Case cases[] = {
      {"single", {1000}, {false}},
      {"two quick", {1000, 1300}, {false, true}},
      {"exactly the interval apart", {1000, 1400}, {false, true}},
      {"too slow", {1000, 1401}, {false, false}},
      {"slow then quick", {1000, 1500, 1600}, {false, false, true}},
      {"three quick: the third starts a new pair", {1000, 1100, 1200, 1300}, {false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClickPair pair;
    for (std::size_t i = 0; i < c.clicks.size(); ++i) EXPECT_EQ(pair.Click(c.clicks[i], 400), c.doubles[i]) << i;
  }
}

}  // namespace
}  // namespace zv::app
