/*
 * Keeps the statistics grid's texts and column widths and paints them itself on a scroll area's
 * viewport. Each setter changes the storage, then recomputes the scroll ranges where the layout
 * changed and repaints. CellRect maps a cell to its place in the viewport from the current scroll
 * bar values, and paintEvent draws every cell whose place is not empty. Vertical scrolling counts
 * whole rows below the heading, horizontal scrolling counts pixels.
 */
#include "app/ui/stat_grid.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

namespace zv::app {

StatGridWidget::StatGridWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
  // Ranges are set even with no rows, since the three default columns alone (228 pixels) may be
  // wider than the viewport.
  UpdateScrollBars();
}

void StatGridWidget::setRowCount(int rows) {
  // A negative count is treated as zero; shrinking drops the texts of the last rows.
  cells_.resize(static_cast<std::size_t>(std::max(0, rows)));
  UpdateScrollBars();
  viewport()->update();
}

int StatGridWidget::columnWidth(int column) const {
  if (column < 0 || column >= kColumns) return 0;
  return widths_[static_cast<std::size_t>(column)];
}

void StatGridWidget::setColumnWidth(int column, int width) {
  if (column < 0 || column >= kColumns) return;
  // Negative widths become 0, and the horizontal range follows the new total width.
  widths_[static_cast<std::size_t>(column)] = std::max(0, width);
  UpdateScrollBars();
  viewport()->update();
}

QString StatGridWidget::Text(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return {};
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void StatGridWidget::SetText(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return;
  QString& cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  // An unchanged text repaints nothing; otherwise only the cell's visible part is repainted, and a
  // cell scrolled out of sight not at all.
  if (cell == text) return;
  cell = text;
  const QRect r = CellRect(row, column);
  if (!r.isEmpty()) viewport()->update(r);
}

int StatGridWidget::ColumnLeft(int column) const {
  int x = 0;
  // Each column before `column` adds its width plus one line: with default widths column 2 starts
  // at 2 * (75 + 1) = 152, and ColumnLeft(kColumns) is the full width, 228.
  for (int c = 0; c < column; ++c) x += widths_[static_cast<std::size_t>(c)] + kLineWidth;
  return x;
}

QRect StatGridWidget::CellRect(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return {};
  const int step = kRowHeight + kLineWidth;
  // Row 0 and column 0 stay; the others move by whole rows down and by
  // pixels across, under the fixed ones.
  const int y = row == 0 ? 0 : (row - verticalScrollBar()->value()) * step;
  const int x = column == 0 ? 0 : ColumnLeft(column) - horizontalScrollBar()->value();
  const QRect cell(x, y, columnWidth(column), kRowHeight);
  // The fixed heading row and name column are cut off the moving cells. With scroll value 2, row 3
  // sits at y = (3 - 2) * 16 = 16, just below the heading, while row 2 lands at 0 under the
  // heading and comes out empty.
  const int fixedRight = column == 0 ? 0 : columnWidth(0) + kLineWidth;
  const int fixedBottom = row == 0 ? 0 : step;
  const QRect visible = QRect(fixedRight, fixedBottom, viewport()->width() - fixedRight, viewport()->height() - fixedBottom);
  return cell.intersected(visible);
}

void StatGridWidget::UpdateScrollBars() {
  const int step = kRowHeight + kLineWidth;
  // Vertically by rows below the heading, so a row is never cut at the top.
  const int dataRows = std::max(0, rowCount() - 1);
  // Rows that fit below the heading, at least 1: a 100-pixel viewport holds (100 - 16) / 16 = 5,
  // so 20 rows (19 data rows) give a range of 0 to 14.
  const int visibleRows = std::max(1, (viewport()->height() - step) / step);
  verticalScrollBar()->setRange(0, std::max(0, dataRows - visibleRows));
  verticalScrollBar()->setPageStep(visibleRows);
  verticalScrollBar()->setSingleStep(1);
  // Across by pixels, beside the fixed name column.
  const int total = ColumnLeft(kColumns);
  // The range lets the last column's right edge reach the viewport's right side, and is 0 when
  // everything fits.
  horizontalScrollBar()->setRange(0, std::max(0, total - viewport()->width()));
  horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
  horizontalScrollBar()->setSingleStep(8);
}

void StatGridWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Positions come from the scroll bar values at paint time, so a scroll repaints the viewport
// instead of moving its contents.
void StatGridWidget::scrollContentsBy(int, int) { viewport()->update(); }

void StatGridWidget::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  const QColor line = pal.color(QPalette::Mid);
  for (int row = 0; row < rowCount(); ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const QRect cell = CellRect(row, column);
      if (cell.isEmpty()) continue;
      // The full cell, of which `cell` is the visible part.
      const int step = kRowHeight + kLineWidth;
      const int y = row == 0 ? 0 : (row - verticalScrollBar()->value()) * step;
      const int x = column == 0 ? 0 : ColumnLeft(column) - horizontalScrollBar()->value();
      const QRect full(x, y, columnWidth(column), kRowHeight);
      // The clip is the visible part widened by one line, so the cell's right and bottom lines are
      // drawn but nothing spills over the fixed cells.
      p.setClipRect(cell.adjusted(0, 0, kLineWidth, kLineWidth));
      const bool fixed = row == 0 || column == 0;
      // Fixed cells take the button colours, the scrolling ones the base colours.
      p.fillRect(full, fixed ? pal.button() : pal.base());
      p.setPen(line);
      // right() is the cell's last pixel, so the lines fall in the one-pixel gap that step leaves
      // after each cell.
      p.drawLine(full.right() + 1, full.top(), full.right() + 1, full.bottom() + 1);
      p.drawLine(full.left(), full.bottom() + 1, full.right() + 1, full.bottom() + 1);
      p.setPen(pal.color(fixed ? QPalette::ButtonText : QPalette::Text));
      // The text is drawn on one line, two pixels in from each side, vertically centred.
      p.drawText(full.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
    }
  }
}

}  // namespace zv::app
