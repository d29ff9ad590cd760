// The windows' design font. Every layout in this folder places its controls
// in pixels for an 11-pixel sans face (13 pixels for the message popup's
// heading and text) that does not scale with the screen's resolution. The
// face is DejaVu Sans: it has Cyrillic, it is installed with the program's
// dependencies, and at these sizes its captions fit the designed places.
//
// The program sets it once at start (ApplyDesignFont after the QApplication
// exists); widget tests do the same before they build a window, so that
// they measure what the user sees.
#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

namespace zv::ui {

inline constexpr int kDesignPixelSize = 11;
inline constexpr int kLargePixelSize = 13;
inline constexpr char kDesignFamily[] = "DejaVu Sans";

inline QFont DesignFont(int pixelSize = kDesignPixelSize) {
  QFont f(QString::fromLatin1(kDesignFamily));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  return f;
}

inline void ApplyDesignFont() { QApplication::setFont(DesignFont()); }

}  // namespace zv::ui
