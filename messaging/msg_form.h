// TMsgForm: the message popup. Shows one server text in a borderless window
// with its send and receive times; the close button stays disabled for the
// display delay the message asks for. Opening the popup stores the message.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QTimer;
class QCloseEvent;

namespace Ui {
class TMsgForm;
}

namespace zv::messaging {

class TMsgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMsgForm(QWidget* parent = nullptr);
  ~TMsgForm() override;

  // Fills the popup, stores the message and shows it modally; returns the
  // dialog result once the user has closed it. Same as Prepare() + exec().
  int OpenMsgPopup(const std::string& textCp1251, int delay, std::int32_t sendTime);

  // The fill step of OpenMsgPopup without the modal run: text, both dates,
  // the close button's state and caption, and storing the message.
  void Prepare(const std::string& textCp1251, int delay, std::int32_t sendTime);

  // Handler of ButtonCaptionTimer (every 1000 ms): counts the delay down.
  void ButtonCaptionTimerTimer();

  int SecondsLeft() const { return secondsLeft_; }
  QTimer* ButtonCaptionTimer() const { return buttonCaptionTimer_; }

 public slots:
  // Escape and the window manager's close: ignored while the countdown runs,
  // so the message stays up as long as the server asked for.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetCountdownCaption();
  void FitDateCaptions();

  std::unique_ptr<Ui::TMsgForm> ui_;
  QTimer* buttonCaptionTimer_ = nullptr;
  int secondsLeft_ = 0;
};

}  // namespace zv::messaging
