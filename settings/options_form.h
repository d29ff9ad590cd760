// The settings dialog: shows ClientSettings, and on a valid OK writes the
// edited values back and hands the new address, port and reconnect switch to
// the protocol client and the column width to the statistics grid (through
// OptionsHost). It never saves: whoever opened it saves afterwards.
//
//   settings::TOptionsForm form(settings, host, mainWindow);
//   form.exec();
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "settings/client_settings.h"
#include "settings/options_host.h"

namespace Ui {
class TOptionsForm;
}

namespace zv::settings {

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // Shows a simple message box; tests put a recorder in its place.
  using MessageBoxFn = std::function<void(QWidget* parent, const QString& text)>;

  TOptionsForm(ClientSettings& settings, OptionsHost& host, QWidget* parent = nullptr,
               MessageBoxFn messageBox = nullptr);
  ~TOptionsForm() override;

  // The handlers, public so that tests can run them as a click would.
  void OkBitBtnClick();
  void CheckBoxSaveClick();
  void LowCashCheckBoxClick();

  // The value of the port field: a text that is not a number reads as 1, any
  // other value is clamped into 1..65535; the field then shows that value.
  int PortValue();

  // The close-button picture beside "Минимизировать при нажатии на".
  static QPixmap CloseButtonPicture();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillFromSettings();
  void SetLocked(QWidget* field);
  void SetFieldColour(QWidget* field, bool windowColour);

  ClientSettings& s_;
  OptionsHost& host_;
  MessageBoxFn messageBox_;
  std::unique_ptr<Ui::TOptionsForm> ui_;
};

// LowCashEdit's text as a decimal number with a point: leading blanks are
// allowed, an empty text is 0.0, anything else must be wholly the number.
// nullopt when it is not (the previous value is then kept).
std::optional<double> ParseLowCashText(const QString& text);

}  // namespace zv::settings
