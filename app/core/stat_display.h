// Statistics display of the main window without any widget: byte counts and
// money as text, the grid rows that follow the direction names, and the
// pump's statistics step that fills the grid and produces the label and hint
// texts. Every text handed out here is UTF-8 display text; the names and the
// currency come in as Windows-1251 bytes, as the settings keep them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/translatable.h"
#include "protocol/wire.h"
#include "settings/client_settings.h"

namespace zv::app {

// Traffic units (the StatType setting).
inline constexpr int kUnitFloating = 0;
inline constexpr int kUnitBytes = 1;
inline constexpr int kUnitKb = 2;
inline constexpr int kUnitMb = 3;

// Byte count as text: 1 bytes ("1536"), 2 "%.2f kb", 3 "%.2f Mb", 0 and any
// other value the floating unit (kb up to and including 1048576 bytes, Mb up
// to and including 1073741824 bytes, Gb above). The decimal point is always
// ".", whatever the locale.
std::string FormatTraffic(std::int64_t count, int unit);

// Money left: `cash` thousandths as the amount in its shortest form (no
// trailing zeros, no separator for a whole number, no thousands separator),
// with `decimalSeparator` between the whole and the fractional part.
std::string MoneyText(std::int64_t cash, std::string_view decimalSeparator);

// Money left in currency units as the low-money warning compares it.
double MoneyLeft(std::int64_t cash);

// The statistics grid's texts: three columns, row 0 and column 0 headings.
// The widget mirrors it; the model remembers which cells changed so the
// widget touches only those.
class StatGridModel {
 public:
  static constexpr int kColumns = 3;

  StatGridModel();

  int RowCount() const { return static_cast<int>(cells_.size()); }
  // Rows that remain keep their texts; new rows start empty.
  void SetRowCount(int rows);
  const std::string& Cell(int col, int row) const;
  // Writes a cell; a cell outside the grid is ignored (the pump may know of
  // more named directions than the grid has rows).
  void SetCell(int col, int row, std::string_view text);

  // Changes since the last TakeChanges: whether the row count changed and
  // which cells got a new text.
  struct Changes {
    bool rowCountChanged = false;
    std::vector<std::pair<int, int>> cells;  // (col, row)
  };
  Changes TakeChanges();

 private:
  std::vector<std::array<std::string, kColumns>> cells_;
  std::vector<std::array<bool, kColumns>> dirty_;
  bool rowCountChanged_ = true;
};

using StoredDirNames = std::array<std::string, protocol::kDirCount>;  // Windows-1251

// Writes the headings of row 0: "Трафик", "за сессию", "за месяц".
void FillGridHeadings(StatGridModel& grid);

// Lays out the direction rows from the stored names (window creation): one
// row per non-empty name, in index order; with no name one data row whose
// value cells are cleared and whose column 0 is left as it was.
void FillDirRows(StatGridModel& grid, const StoredDirNames& names);

// The server's names of a CONN_SYN_ACK: when at least one is non-empty they
// replace the stored names (KOI8-U converted when `convert` is 1) and the
// rows are laid out again; when all are empty the stored names stay and the
// grid keeps one data row with its value cells cleared. A name is kept to
// the 15 bytes that a stored direction name holds.
void ApplyServerDirNames(StatGridModel& grid, StoredDirNames& stored, const protocol::DirNames& names,
                         int convert);

// What the pump's statistics step hands to the labels and the tray hint.
struct StatTexts {
  std::string hintTrafficLine;
  std::string hintMoneyLine;
  bool freeMbVisible = false;
  std::string freeMbText;  // LabelFreeMb caption while visible
  std::string cashText;    // LabelCash caption
};

// The pump's statistics step: grid values of every named direction
// according to `updown` and `StatType`, the traffic hint line of
// `outHintTrafficDir` in the floating unit, the prepaid traffic, and the
// money. `cashUnknown` is cleared when `connected` is true (and never set
// here); while it is set the money shows as a blank.
StatTexts StatisticsStep(StatGridModel& grid, const protocol::StatRecord& stat,
                         const settings::ClientSettings& s, bool connected, bool& cashUnknown,
                         std::string_view decimalSeparator);

// Caption of LabelFreeMbLabel while prepaid traffic is shown.
inline constexpr char kFreeMbCaption[] = ZV_TRANSLATE_NOOP("TMainForm", "Остаток предоплаченного трафика");

}  // namespace zv::app
