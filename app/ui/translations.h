// The language of the windows. The program's own texts are Russian; the
// Ukrainian and English translations are built into the program
// (":/i18n/zelvaro_uk.qm", ":/i18n/zelvaro_en.qm") and one of them is loaded
// when the user's language list asks for it before Russian. The C and POSIX
// locales, and no locale at all, keep Russian. The server's texts (messages,
// error texts, direction names) are never translated.
#pragma once

#include <QString>
#include <QStringList>

namespace zv::app {

// "uk", "en", or "" for Russian (no translation), from the user's languages
// in order of preference (QLocale::uiLanguages() tags such as "uk-UA").
// `cLocale`: the messages locale is C or POSIX, which keeps Russian whatever
// the list says.
QString ChooseLanguage(const QStringList& uiLanguages, bool cLocale);

// The language for QLocale::system().
QString SystemLanguage();

// Installs the translation of `language` ("uk", "en"; "" removes any) into
// the application in place of the one installed before. False when the
// translation cannot be loaded (the windows then stay Russian).
bool InstallTranslation(const QString& language);

}  // namespace zv::app
