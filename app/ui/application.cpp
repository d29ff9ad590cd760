#include "app/ui/application.h"

#include <exception>

#include "app/ui/main_form.h"
#include "app/ui/dialog_seam.h"

namespace zv::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (seam_ != nullptr) seam_->ErrorBox(nullptr, ErrorText(e));
    return false;
  }
}

}  // namespace zv::app
