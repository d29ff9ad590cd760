// Widget tests run without a display: the offscreen platform unless the
// environment names another one.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "resources/ui/design_font.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  zv::ui::ApplyDesignFont();  // as the program does at start
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
