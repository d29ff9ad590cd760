// The program entry's steps, apart from main() so that tests can run them.
#pragma once

#include "app/ui/main_form.h"

namespace zv::app {

// Builds the main window (construction, then FormCreate), shows it and runs
// the message loop until the program ends; returns the exit code. An error
// while the window is built is shown in an error box and gives 0, with no
// window shown. Needs a QApplication.
int RunProgram(UiSeam& seam, MainFormDeps deps);

}  // namespace zv::app
