// Everything the main window opens or hands to the desktop goes through
// UiSeam: the modal boxes and windows, the browser, and the end of the
// program. The program uses DesktopUiSeam; tests put a recording seam in its
// place and watch the calls without blocking in a modal loop.
#pragma once

#include <QString>

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/options_host.h"

class QDialog;
class QWidget;

namespace zv::settings {
struct ClientSettings;
}

namespace zv::app {

struct UsageView;

class UiSeam {
 public:
  virtual ~UiSeam() = default;
  // Modal error box (error icon, one OK button); returns when it is closed.
  virtual void ErrorBox(QWidget* parent, const QString& text) = 0;
  // Simple modal message box (no icon, one OK button), as the settings
  // dialog shows "Неверный IP!"; returns when it is closed.
  virtual void SimpleMessageBox(QWidget* parent, const QString& text) = 0;
  // The message popup (stores and shows the message); returns when closed.
  virtual void MessagePopup(QWidget* parent, const std::string& cp1251Text, int delay, std::int32_t sendTime) = 0;
  // The update notice with the text after the tag; returns when closed.
  virtual void UpdateNotice(QWidget* parent, const std::string& cp1251Text) = 0;
  // The message history window, modal.
  virtual void History(QWidget* parent) = 0;
  // The usage window "Расход", modal like the history window.
  virtual void Usage(QWidget* parent, const UsageView& view) = 0;
  // The settings dialog, modal; edits `s` on OK. Its message boxes go
  // through SimpleMessageBox.
  virtual void Settings(QWidget* parent, settings::ClientSettings& s, settings::OptionsHost& host) = 0;
  // Opens a web address in the browser; the result is ignored.
  virtual void OpenUrl(const QString& url) = 0;
  // Ends the program with `code` without the window's close handling.
  virtual void EndProgram(int code) = 0;
  // The program is ending: every box and window opened here that is still
  // open closes now, and the call that opened it returns. A seam that shows
  // nothing has nothing to close.
  virtual void CloseDialogs() {}
};

// The seam of the running program: real message boxes, windows and browser.
// Every box and window is modal to the window that opened it (the main
// window, or the box or window open on top of it) rather than to the whole
// program, so the notification icon and its menu work while one is open.
// Message boxes carry the program's caption.
class DesktopUiSeam : public UiSeam {
 public:
  void ErrorBox(QWidget* parent, const QString& text) override;
  void SimpleMessageBox(QWidget* parent, const QString& text) override;
  void MessagePopup(QWidget* parent, const std::string& cp1251Text, int delay, std::int32_t sendTime) override;
  void UpdateNotice(QWidget* parent, const std::string& cp1251Text) override;
  void History(QWidget* parent) override;
  void Usage(QWidget* parent, const UsageView& view) override;
  void Settings(QWidget* parent, settings::ClientSettings& s, settings::OptionsHost& host) override;
  void OpenUrl(const QString& url) override;
  void EndProgram(int code) override;
  void CloseDialogs() override;

 protected:
  // Where a box or window opened for `parent` belongs: on top of the box or
  // window opened here that is open now, else on `parent`.
  QWidget* Owner(QWidget* parent) const;
  // Runs `dialog` modal to its owner; returns its result.
  int RunModal(QDialog& dialog);

 private:
  void MessageBox(int icon, QWidget* parent, const QString& text);

  std::vector<QPointer<QDialog>> open_;
};

}  // namespace zv::app
