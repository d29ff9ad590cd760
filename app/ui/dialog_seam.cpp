/*
 * Implements DesktopUiSeam: each box or window is built on the owner that Owner picks, then run
 * through RunModal. RunModal keeps it in open_ for as long as its exec() loop runs. Owner searches
 * open_ from the newest entry, so a box opened while a window is up stacks on that window.
 * CloseDialogs rejects every recorded dialog, which makes each pending exec() return.
 */
#include "app/ui/dialog_seam.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include <algorithm>

#include "app/core/window_logic.h"
#include "app/ui/usage_form.h"

#include "messaging/history_form.h"
#include "messaging/msg_form.h"
#include "messaging/update_form.h"
#include "settings/client_settings.h"
#include "settings/options_form.h"

namespace zv::app {

// Newest first: with the settings dialog open, a box opened for the main window gets the settings
// dialog as owner. Entries already destroyed (null QPointer) or hidden are passed over.
QWidget* DesktopUiSeam::Owner(QWidget* parent) const {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    QDialog* d = it->data();
    if (d != nullptr && d->isVisible()) return d;
  }
  return parent;
}

int DesktopUiSeam::RunModal(QDialog& dialog) {
  dialog.setWindowModality(Qt::WindowModal);
  // Recorded before exec(), so boxes opened from inside this modal loop find it through Owner and
  // CloseDialogs can reach it.
  open_.emplace_back(&dialog);
  const int result = dialog.exec();
  // Removes every entry for this dialog once its loop has returned, whether closed by the user or
  // by CloseDialogs.
  open_.erase(std::remove(open_.begin(), open_.end(), QPointer<QDialog>(&dialog)), open_.end());
  return result;
}

void DesktopUiSeam::CloseDialogs() {
  // Top first; done() closes also a popup whose countdown still runs.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (QDialog* d = it->data()) d->done(QDialog::Rejected);
  }
}

void DesktopUiSeam::MessageBox(int icon, QWidget* parent, const QString& text) {
  QMessageBox box(static_cast<QMessageBox::Icon>(icon), QCoreApplication::translate("TMainForm", kWindowCaption), text, QMessageBox::Ok,
                  Owner(parent));
  // Plain text, so error and server texts are shown as written and not read as markup.
  box.setTextFormat(Qt::PlainText);
  RunModal(box);
}

void DesktopUiSeam::ErrorBox(QWidget* parent, const QString& text) { MessageBox(QMessageBox::Critical, parent, text); }

void DesktopUiSeam::SimpleMessageBox(QWidget* parent, const QString& text) {
  MessageBox(QMessageBox::NoIcon, parent, text);
}

void DesktopUiSeam::MessagePopup(QWidget* parent, const std::string& cp1251Text, int delay, std::int32_t sendTime) {
  messaging::TMsgForm form(Owner(parent));
  form.Prepare(cp1251Text, delay, sendTime);
  RunModal(form);
}

void DesktopUiSeam::UpdateNotice(QWidget* parent, const std::string& cp1251Text) {
  messaging::TUpdateForm form(Owner(parent));
  form.Prepare(cp1251Text);
  RunModal(form);
}

void DesktopUiSeam::History(QWidget* parent) {
  messaging::THistoryForm form(Owner(parent));
  RunModal(form);
}

void DesktopUiSeam::Usage(QWidget* parent, const UsageView& view) {
  TUsageForm form(view, Owner(parent));
  RunModal(form);
}

void DesktopUiSeam::Settings(QWidget* parent, settings::ClientSettings& s, settings::OptionsHost& host) {
  settings::TOptionsForm form(s, host, Owner(parent),
                             [this](QWidget* boxParent, const QString& text) { SimpleMessageBox(boxParent, text); });
  RunModal(form);
}

void DesktopUiSeam::OpenUrl(const QString& url) { QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); }

void DesktopUiSeam::EndProgram(int code) { QCoreApplication::exit(code); }

}  // namespace zv::app
