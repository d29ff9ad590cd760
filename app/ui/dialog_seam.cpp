#include "app/ui/dialog_seam.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "messaging/history_form.h"
#include "messaging/msg_form.h"
#include "messaging/update_form.h"
#include "settings/client_settings.h"
#include "settings/options_form.h"

namespace zv::app {

void DesktopUiSeam::ErrorBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void DesktopUiSeam::SimpleMessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void DesktopUiSeam::MessagePopup(QWidget* parent, const std::string& cp1251Text, int delay, std::int32_t sendTime) {
  messaging::TMsgForm form(parent);
  form.OpenMsgPopup(cp1251Text, delay, sendTime);
}

void DesktopUiSeam::UpdateNotice(QWidget* parent, const std::string& cp1251Text) {
  messaging::TUpdateForm form(parent);
  form.ShowUpdateNotice(cp1251Text);
}

void DesktopUiSeam::History(QWidget* parent) {
  messaging::THistoryForm form(parent);
  form.exec();
}

void DesktopUiSeam::Settings(QWidget* parent, settings::ClientSettings& s, settings::OptionsHost& host) {
  settings::TOptionsForm form(s, host, parent,
                             [this](QWidget* boxParent, const QString& text) { SimpleMessageBox(boxParent, text); });
  form.exec();
}

void DesktopUiSeam::OpenUrl(const QString& url) { QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); }

void DesktopUiSeam::EndProgram(int code) { QCoreApplication::exit(code); }

}  // namespace zv::app
