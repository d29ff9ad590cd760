/*
 * Builds the main window, runs creation, shows it and runs the message loop; any exception while
 * building or creating gives an error box and exit code 0.
 */
#include "app/ui/program.h"

#include <QApplication>

#include <exception>
#include <memory>

namespace zv::app {

int RunProgram(UiSeam& seam, MainFormDeps deps) {
  std::unique_ptr<TMainForm> window;
  try {
    window = std::make_unique<TMainForm>(std::move(deps));
    window->FormCreate();
  } catch (const std::exception& e) {
    // The half-built window is destroyed before the box appears, and the box gets no parent.
    window.reset();
    seam.ErrorBox(nullptr, ErrorText(e));
    return 0;
  }
  window->show();
  const int code = QApplication::exec();
  window.reset();
  return code;
}

}  // namespace zv::app
