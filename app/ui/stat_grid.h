// StatGrid: the statistics grid of the main window, a text grid of three
// columns drawn by the program. Row 0 (the headings) and column 0 (the
// direction names) are fixed: they keep their place and the button colour
// while the other cells scroll under them. Columns are 75 pixels wide until
// set otherwise, rows 15 high, with a one-pixel line after each cell.
//
// It draws its cells itself rather than through an item view: the window
// shows a few dozen short texts and needs none of a view's editing,
// selection or models, whose code would only add to the program's memory.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <array>
#include <vector>

namespace zv::app {

class StatGridWidget : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kColumns = 3;
  static constexpr int kDefaultColumnWidth = 75;
  static constexpr int kRowHeight = 15;
  static constexpr int kLineWidth = 1;

  explicit StatGridWidget(QWidget* parent = nullptr);

  int rowCount() const { return static_cast<int>(cells_.size()); }
  void setRowCount(int rows);  // new rows are empty; texts of kept rows stay
  int columnCount() const { return kColumns; }
  int columnWidth(int column) const;
  void setColumnWidth(int column, int width);
  int rowHeight(int) const { return kRowHeight; }
  // The text of a cell; empty outside the grid.
  QString Text(int row, int column) const;
  void SetText(int row, int column, const QString& text);

  // Where a cell is drawn in the viewport at the present scroll position
  // (fixed cells never move); empty when it is scrolled out of sight.
  QRect CellRect(int row, int column) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollBars();
  int ColumnLeft(int column) const;  // in content coordinates, without scrolling

  std::array<int, kColumns> widths_{kDefaultColumnWidth, kDefaultColumnWidth, kDefaultColumnWidth};
  std::vector<std::array<QString, kColumns>> cells_;
};

}  // namespace zv::app
