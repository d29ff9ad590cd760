/*
 * Picks the window language from the user's preferred languages and swaps a single Qt translator
 * in and out of the application.
 */
#include "app/ui/translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace zv::app {

QString ChooseLanguage(const QStringList& uiLanguages, bool cLocale) {
  if (cLocale) return {};
  for (const QString& tag : uiLanguages) {
    // The primary language subtag: "uk" of "uk-UA", "uk_UA" or "uk-Cyrl-UA".
    const QString lang = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    // The first known language wins: ["en-GB", "ru-RU"] gives "en", while ["ru-RU", "uk-UA"] gives
    // "" because Russian comes first.
    if (lang == QLatin1String("uk") || lang == QLatin1String("en")) return lang;
    if (lang == QLatin1String("ru") || lang == QLatin1String("c") || lang == QLatin1String("posix")) return {};
  }
  return {};
}

QString SystemLanguage() {
  const QLocale system = QLocale::system();
  return ChooseLanguage(system.uiLanguages(), system.language() == QLocale::C);
}

bool InstallTranslation(const QString& language) {
  // The translator this function installed last; QPointer turns null if it is deleted elsewhere,
  // such as with the application.
  static QPointer<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  // The previous translator is already removed, so "" leaves the texts Russian.
  if (language.isEmpty()) return true;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral(":/i18n/zelvaro_") + language + QStringLiteral(".qm")) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  installed = translator;
  return true;
}

}  // namespace zv::app
