// TUpdateForm: the update notice. Shown instead of the message popup when the
// server refuses a connection with a text tagged "UPD_NEED" (see
// IsUpdateNotice); a stop sign, the text after the tag and an "Ok" button.
#pragma once

#include <QDialog>
#include <QPixmap>

#include <memory>
#include <string>

#include "messaging/update_notice.h"

namespace Ui {
class TUpdateForm;
}

namespace zv::messaging {

class TUpdateForm : public QDialog {
  Q_OBJECT

 public:
  explicit TUpdateForm(QWidget* parent = nullptr);
  ~TUpdateForm() override;

  // Puts the (already cut) notice text into the memo and shows the dialog
  // modally; returns the dialog result once the user has closed it.
  int ShowUpdateNotice(const std::string& textCp1251);

  // The fill step of ShowUpdateNotice without the modal run. Lines break at
  // every CR, LF or CR LF.
  void Prepare(const std::string& textCp1251);

  // The stop sign as shown: 43 x 44, its magenta background transparent.
  static QPixmap StopSignPixmap();

 private:
  std::unique_ptr<Ui::TUpdateForm> ui_;
};

}  // namespace zv::messaging
