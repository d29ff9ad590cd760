// The program's QApplication: an error that escapes an event handler while
// the message loop runs is shown in a message box, and the loop goes on; the
// end of the desktop session ends the program without the window's close
// handling. Its style is the desktop's, with group box frames drawn in code.
#pragma once

#include <QApplication>

namespace zv::app {

class UiSeam;

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  void SetSeam(UiSeam* seam) { seam_ = seam; }
  bool notify(QObject* receiver, QEvent* event) override;

 protected:
  bool event(QEvent* event) override;

 private:
  UiSeam* seam_ = nullptr;
};

}  // namespace zv::app
