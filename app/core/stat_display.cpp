/*
 * Turns byte counts and money thousandths into display text and keeps the statistics grid's texts
 * with per-cell change flags. The widget reads those flags through TakeChanges. The direction-name
 * functions set the row count and the column 0 names; StatisticsStep then writes the value cells.
 * Both walk the names in index order and skip empty ones, so a direction lands on the same row
 * when the settings' names match the laid-out ones. StatisticsStep also builds the label and tray
 * hint texts from the same record.
 */
#include "app/core/stat_display.h"

#include <charconv>
#include <cstring>

#include "platform/cp1251.h"
#include "protocol/koi.h"

namespace zv::app {
namespace {

// The three scale factors are 1024, 1024² and 1024³; the floating unit compares the count against
// the last two.
constexpr std::int64_t kKb = 1024;
constexpr std::int64_t kMb = 1048576;
constexpr std::int64_t kGb = 1073741824;

// "%.2f" of value followed by a blank and the unit, without the locale.
std::string Fixed2(long double value, const char* unit) {
  char buf[96];
  // to_chars with fixed format and precision 2 rounds like "%.2f" but ignores the locale, e.g.
  // 1536 / 1024 gives "1.50".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  std::string out(buf, res.ptr);
  out += ' ';
  out += unit;
  return out;
}

// Text of a name field: the bytes up to the first NUL, at most `limit`.
std::string_view FieldText(const char* field, std::size_t limit) {
  // The scan stops at `limit`, so a field with no NUL yields exactly `limit` bytes.
  std::size_t n = 0;
  while (n < limit && field[n] != '\0') ++n;
  return {field, n};
}

// printf's "%<width>s": right-aligned in at least `width` characters.
void AppendPadded(std::string& out, const std::string& text, std::size_t width) {
  // A text longer than `width` is appended whole, not cut.
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

}  // namespace

std::string FormatTraffic(std::int64_t count, int unit) {
  // Converting before dividing keeps the fraction that integer division would drop.
  const auto c = static_cast<long double>(count);
  switch (unit) {
    case kUnitBytes: {
      char buf[32];
      auto res = std::to_chars(buf, buf + sizeof buf, count);
      return std::string(buf, res.ptr);
    }
    case kUnitKb:
      return Fixed2(c / static_cast<long double>(kKb), "kb");
    case kUnitMb:
      return Fixed2(c / static_cast<long double>(kMb), "Mb");
    default:
      // Both comparisons are strict: 1048576 bytes gives "1024.00 kb" and 1048577 gives "1.00 Mb".
      // Zero and negative counts fall through to kb.
      if (count > kGb) return Fixed2(c / static_cast<long double>(kGb), "Gb");
      if (count > kMb) return Fixed2(c / static_cast<long double>(kMb), "Mb");
      return Fixed2(c / static_cast<long double>(kKb), "kb");
  }
}

std::string MoneyText(std::int64_t cash, std::string_view decimalSeparator) {
  // Unsigned magnitude: every int64 value, the most negative one included.
  const bool negative = cash < 0;
  // Subtracting in uint64 gives the two's complement magnitude, so INT64_MIN yields
  // 9223372036854775808, which no int64 can hold.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(cash) : static_cast<std::uint64_t>(cash);
  // `cash` is in thousandths, e.g. 12340 splits into whole 12 and frac 340.
  const std::uint64_t whole = magnitude / 1000;
  std::uint64_t frac = magnitude % 1000;
  std::string out;
  if (negative) out += '-';
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, whole);
  out.append(buf, res.ptr);
  if (frac != 0) {
    // The three fractional digits, with leading zeros kept, e.g. 5 gives "005".
    char digits[3] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                      static_cast<char>('0' + frac % 10)};
    std::size_t n = 3;
    while (digits[n - 1] == '0') --n;
    out += decimalSeparator;
    out.append(digits, n);
  }
  return out;
}

// For example, 12340 thousandths gives 12.34.
double MoneyLeft(std::int64_t cash) {
  // A multiplication by 0.001 in extended precision, kept as a double.
  return static_cast<double>(static_cast<long double>(cash) * 0.001L);
}

// ---- StatGridModel --------------------------------------------------------

StatGridModel::StatGridModel() { SetRowCount(2); }

void StatGridModel::SetRowCount(int rows) {
  // At least one row is kept, so the heading row always exists.
  if (rows < 1) rows = 1;
  const auto n = static_cast<std::size_t>(rows);
  // An unchanged count returns before the row-count-changed flag is set.
  if (n == cells_.size()) return;
  const std::size_t old = cells_.size();
  // Shrinking drops trailing rows together with their change flags. Growing adds rows of empty
  // strings.
  cells_.resize(n);
  dirty_.resize(n);
  // New rows start unflagged because they are empty. The widget learns of them through the
  // row-count flag.
  for (std::size_t r = old; r < n; ++r) dirty_[r] = {false, false, false};
  rowCountChanged_ = true;
}

const std::string& StatGridModel::Cell(int col, int row) const {
  // A function-local static gives out-of-range reads a reference that stays valid.
  static const std::string kEmpty;
  if (col < 0 || col >= kColumns || row < 0 || row >= RowCount()) return kEmpty;
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void StatGridModel::SetCell(int col, int row, std::string_view text) {
  if (col < 0 || col >= kColumns || row < 0 || row >= RowCount()) return;
  auto& cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  // Writing an equal text sets no flag, so a statistics step that repeats the same values reports
  // no changes.
  if (cell == text) return;
  cell.assign(text);
  dirty_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = true;
}

// Both the row-count flag and the cell flags are cleared as they are reported, so each change is
// handed out once. Cells are listed row by row.
StatGridModel::Changes StatGridModel::TakeChanges() {
  Changes ch;
  ch.rowCountChanged = rowCountChanged_;
  rowCountChanged_ = false;
  for (std::size_t r = 0; r < dirty_.size(); ++r) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      if (dirty_[r][c]) {
        ch.cells.emplace_back(static_cast<int>(c), static_cast<int>(r));
        dirty_[r][c] = false;
      }
    }
  }
  return ch;
}

// ---- direction rows ---------------------------------------------------------

void FillGridHeadings(StatGridModel& grid) {
  // The macro yields the Russian text as it is; the Qt layer translates it where it shows it.
  grid.SetCell(0, 0, ZV_TRANSLATE_NOOP("TMainForm", "Трафик"));
  grid.SetCell(1, 0, ZV_TRANSLATE_NOOP("TMainForm", "за сессию"));
  grid.SetCell(2, 0, ZV_TRANSLATE_NOOP("TMainForm", "за месяц"));
}

namespace {

// With no named direction: one data row, value cells cleared, column 0 kept.
void LayOutNoNames(StatGridModel& grid) {
  // Row count 2 is the heading row plus one data row.
  grid.SetRowCount(2);
  grid.SetCell(1, 1, "");
  grid.SetCell(2, 1, "");
}

void LayOutNamedRows(StatGridModel& grid, const StoredDirNames& names, int count) {
  // One row per named direction plus the heading row. Rows that remain keep their old value texts
  // until the next statistics step.
  grid.SetRowCount(count + 1);
  int row = 1;
  // Rows are numbered from 1 and skip empty names, the same walk StatisticsStep makes.
  for (const auto& name : names) {
    if (name.empty()) continue;
    // Stored names are Windows-1251 bytes, converted here for display.
    grid.SetCell(0, row++, platform::Cp1251ToUtf8(name));
  }
}

int CountNamed(const StoredDirNames& names) {
  int n = 0;
  for (const auto& name : names) n += name.empty() ? 0 : 1;
  return n;
}

}  // namespace

void FillDirRows(StatGridModel& grid, const StoredDirNames& names) {
  const int count = CountNamed(names);
  if (count == 0) {
    LayOutNoNames(grid);
    return;
  }
  LayOutNamedRows(grid, names, count);
}

void ApplyServerDirNames(StatGridModel& grid, StoredDirNames& stored, const protocol::DirNames& names,
                         int convert) {
  // A stored direction name holds at most 15 bytes; a 16-byte server field
  // without a NUL is cut there instead of running into the next field.
  constexpr std::size_t kStoredNameMax = protocol::kDirNameSize - 1;
  // All incoming names are decoded before `stored` is touched, so an all-empty reply leaves the
  // stored names as they were.
  StoredDirNames incoming;
  for (std::size_t i = 0; i < protocol::kDirCount; ++i) {
    // The buffer is zero-filled and one byte longer than a server field, so it always holds a
    // terminator.
    char buf[protocol::kDirNameSize + 1] = {};
    // Only the value 1 converts from KOI8-U; any other value copies the bytes unchanged.
    if (convert == 1) {
      protocol::KoiToWin(buf, names[i].data(), protocol::kDirNameSize);
    } else {
      std::memcpy(buf, names[i].data(), protocol::kDirNameSize);
    }
    incoming[i] = std::string(FieldText(buf, kStoredNameMax));
  }
  const int count = CountNamed(incoming);
  if (count == 0) {
    LayOutNoNames(grid);
    return;
  }
  // The stored names are replaced as a whole, so a name the server sends empty clears that slot.
  stored = incoming;
  LayOutNamedRows(grid, stored, count);
}

// ---- the pump's statistics step -------------------------------------------

StatTexts StatisticsStep(StatGridModel& grid, const protocol::StatRecord& stat,
                         const settings::ClientSettings& s, bool connected, bool& cashUnknown,
                         std::string_view decimalSeparator) {
  StatTexts out;
  // StatType goes straight to FormatTraffic; any value other than 1, 2 or 3 gives the floating
  // unit.
  const int unit = s.StatType;
  // Rows advance only for non-empty names in `s.DirName`. Rows beyond the grid's count are ignored
  // by SetCell.
  int row = 1;
  for (std::size_t i = 0; i < protocol::kDirCount; ++i) {
    if (s.DirName[i].empty()) continue;
    // The `>= 0` test keeps a negative setting from matching after the cast to size_t; a negative
    // value means no traffic hint line.
    const bool hinted = static_cast<std::size_t>(s.outHintTrafficDir) == i && s.outHintTrafficDir >= 0;
    // Mode 0 shows the download counts, mode 1 upload plus download, and mode 2 "up / down".
    switch (s.updown) {
      case 0:
        grid.SetCell(1, row, FormatTraffic(stat.sessionDown[i], unit));
        grid.SetCell(2, row, FormatTraffic(stat.monthDown[i], unit));
        if (hinted) {
          // The hint always uses the floating unit and pads to 11 characters, e.g. "1.50 kb" gets
          // four leading blanks.
          AppendPadded(out.hintTrafficLine, FormatTraffic(stat.sessionDown[i], kUnitFloating), 11);
          out.hintTrafficLine += ' ';
          AppendPadded(out.hintTrafficLine, FormatTraffic(stat.monthDown[i], kUnitFloating), 11);
        }
        break;
      case 1: {
        // Sums wrap like the 64-bit additions of the record's producer would.
        const auto sess = static_cast<std::int64_t>(static_cast<std::uint64_t>(stat.sessionUp[i]) +
                                                    static_cast<std::uint64_t>(stat.sessionDown[i]));
        const auto month = static_cast<std::int64_t>(static_cast<std::uint64_t>(stat.monthUp[i]) +
                                                     static_cast<std::uint64_t>(stat.monthDown[i]));
        grid.SetCell(1, row, FormatTraffic(sess, unit));
        grid.SetCell(2, row, FormatTraffic(month, unit));
        if (hinted) {
          AppendPadded(out.hintTrafficLine, FormatTraffic(sess, kUnitFloating), 11);
          out.hintTrafficLine += ' ';
          AppendPadded(out.hintTrafficLine, FormatTraffic(month, kUnitFloating), 11);
        }
        break;
      }
      case 2:
        grid.SetCell(1, row, FormatTraffic(stat.sessionUp[i], unit) + " / " + FormatTraffic(stat.sessionDown[i], unit));
        grid.SetCell(2, row, FormatTraffic(stat.monthUp[i], unit) + " / " + FormatTraffic(stat.monthDown[i], unit));
        if (hinted) {
          // In the split mode only the upload part is padded (to 10); the download part follows
          // the slash unpadded.
          AppendPadded(out.hintTrafficLine, FormatTraffic(stat.sessionUp[i], kUnitFloating), 10);
          out.hintTrafficLine += '/';
          out.hintTrafficLine += FormatTraffic(stat.sessionDown[i], kUnitFloating);
          out.hintTrafficLine += ' ';
          AppendPadded(out.hintTrafficLine, FormatTraffic(stat.monthUp[i], kUnitFloating), 10);
          out.hintTrafficLine += '/';
          out.hintTrafficLine += FormatTraffic(stat.monthDown[i], kUnitFloating);
        }
        break;
      default:
        // Any other mode leaves the value cells as they are.
        break;
    }
    // The row advances for every named direction, even in an unknown mode, so later directions
    // stay on their rows.
    ++row;
  }

  // The field is read up to its own size, because it may lack a NUL.
  const std::string_view freeMb = FieldText(stat.freeMb.data(), stat.freeMb.size());
  if (freeMb.empty()) {
    out.freeMbVisible = false;
  } else {
    out.freeMbVisible = true;
    // A leading 'C' or 'c' marks a money amount: "C150" becomes "150 " plus the currency. Any
    // other text is taken as megabytes and gets " Мб".
    if (freeMb[0] == 'C' || freeMb[0] == 'c') {
      out.freeMbText = platform::Cp1251ToUtf8(freeMb.substr(1));
      out.freeMbText += ' ';
      out.freeMbText += platform::Cp1251ToUtf8(s.Currency);
    } else {
      out.freeMbText = platform::Cp1251ToUtf8(freeMb);
      out.freeMbText += " Мб";
    }
  }

  // The flag is only ever cleared here. While it stays set, the cash label is a single blank and
  // the hint shows "?".
  if (connected) cashUnknown = false;
  if (cashUnknown) {
    out.cashText = " ";
    out.hintMoneyLine = "Денег: ?";
  } else {
    // The label and the hint share the same amount text; only the label adds the currency.
    const std::string amount = MoneyText(stat.cash, decimalSeparator);
    out.cashText = amount + " " + platform::Cp1251ToUtf8(s.Currency);
    out.hintMoneyLine = "Денег: " + amount;
  }
  return out;
}

}  // namespace zv::app
