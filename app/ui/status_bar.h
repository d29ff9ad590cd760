// StatusBar of the main window: panel 0 (140 pixels) shows the maker's web
// address as a link, drawn here; panel 1 (150 pixels) shows the version text.
// A release of any mouse button inside the link area opens the address.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace zv::app {

class StatusBarWidget : public QWidget {
  Q_OBJECT

 public:
  explicit StatusBarWidget(QWidget* parent = nullptr);

  void SetPanelText(int panel, const QString& text);  // panel 1 only; panel 0 is drawn
  QString PanelText(int panel) const;
  // Called with the maker's address when the link is released on.
  void SetOpenUrl(std::function<void(const QString&)> open) { openUrl_ = std::move(open); }

  // Handlers, public so that tests can drive them with exact coordinates.
  void StatusBarMouseMove(int x, int y);
  void StatusBarMouseUp(int x, int y);
  QRect PanelRect(int panel) const;
  // Where panel 0's address is drawn: the rectangle inside the panel's
  // frame, and the text's own box in it (centred across, at the top).
  QRect LinkDrawRect() const;
  QRect LinkTextRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QFont LinkFont() const;
  void StatusBarDrawPanel(QPainter& painter);

  QString panel1Text_;
  std::function<void(const QString&)> openUrl_;
};

}  // namespace zv::app
