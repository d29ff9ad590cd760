/*
 * Draws the two-panel status bar: panel 0 holds the maker's address painted as a grey, bold,
 * underlined link, and panel 1 holds text set from outside. Mouse moves and releases are reduced
 * to coordinates and tested against the link area; hovering it shows a pointing hand, and a
 * release inside it calls the open-address callback.
 */
#include "app/ui/status_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "app/core/window_logic.h"

namespace zv::app {

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent) {
  // Tracking gives move events with no button pressed, so the cursor changes on hover alone.
  setMouseTracking(true);
  setFixedHeight(kStatusBarHeight);
}

void StatusBarWidget::SetPanelText(int panel, const QString& text) {
  // Only panel 1 stores text; panel 0 is always the drawn link.
  if (panel != 1) return;
  panel1Text_ = text;
  update();
}

QString StatusBarWidget::PanelText(int panel) const { return panel == 1 ? panel1Text_ : QString(); }

QRect StatusBarWidget::PanelRect(int panel) const {
  if (panel == 0) return {0, 0, kStatusPanel0Width, height()};
  // Any panel number other than 0 gets panel 1's place, right after panel 0.
  return {kStatusPanel0Width, 0, kStatusPanel1Width, height()};
}

QFont StatusBarWidget::LinkFont() const {
  QFont f = font();
  f.setBold(true);
  f.setUnderline(true);
  return f;
}

QRect StatusBarWidget::LinkDrawRect() const { return PanelRect(0).adjusted(1, 1, -2, -1); }

QRect StatusBarWidget::LinkTextRect() const {
  const QRect rect = LinkDrawRect();
  const QFontMetrics fm(LinkFont());
  // The address's width in the link font is what centres it across the drawing rectangle.
  const int width = fm.horizontalAdvance(QString::fromLatin1(kMakerUrl));
  // Top of the text at the rectangle's top; not centred vertically.
  return {CentredTextX(rect.left(), rect.width(), width), rect.top(), width, fm.height()};
}

void StatusBarWidget::StatusBarDrawPanel(QPainter& painter) {
  const QFont f = LinkFont();
  painter.setFont(f);
  painter.setPen(QColor(128, 128, 128));
  const QRect text = LinkTextRect();
  // The clip keeps an address wider than the panel inside panel 0's frame.
  painter.setClipRect(LinkDrawRect());
  // drawText takes a baseline here, so the ascent is added to put the text's top at the box's top.
  painter.drawText(text.left(), text.top() + QFontMetrics(f).ascent(), QString::fromLatin1(kMakerUrl));
  painter.setClipping(false);
}

void StatusBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r0 = PanelRect(0);
  const QRect r1 = PanelRect(1);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(r0.adjusted(0, 0, -2, -1));
  p.drawRect(r1.adjusted(0, 0, -2, -1));
  StatusBarDrawPanel(p);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(r1.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, panel1Text_);
}

void StatusBarWidget::StatusBarMouseMove(int x, int y) {
  if (InLinkArea(x, y, kStatusPanel0Width, height())) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void StatusBarWidget::StatusBarMouseUp(int x, int y) {
  // A release outside the link, or with no callback set, does nothing.
  if (!InLinkArea(x, y, kStatusPanel0Width, height())) return;
  if (openUrl_) openUrl_(QString::fromLatin1(kMakerUrl));
}

void StatusBarWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  StatusBarMouseMove(p.x(), p.y());
}

void StatusBarWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  StatusBarMouseUp(p.x(), p.y());
}

}  // namespace zv::app
