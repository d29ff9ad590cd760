// zelvaro: the program entry. It creates only the main window.
#include <QSocketNotifier>

#include <memory>

#include "app/core/process_setup.h"
#include "app/ui/application.h"
#include "app/ui/dialog_seam.h"
#include "app/ui/program.h"
#include "app/ui/translations.h"
#include "resources/ui/design_font.h"

int main(int argc, char** argv) {
  // A file-size limit makes writes fail (EFBIG) instead of killing the program.
  zv::app::IgnoreFileSizeSignal();
  zv::app::Application app(argc, argv);
  // SIGTERM and SIGHUP end the program as the end of the desktop session
  // does: the window is destroyed, the worker stops, the usage record is
  // written out.
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (const int stopSignals = zv::app::InstallStopSignalPipe(); stopSignals >= 0) {
    stopNotifier = std::make_unique<QSocketNotifier>(stopSignals, QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [stopSignals] {
      if (zv::app::TakeStopSignals(stopSignals)) QCoreApplication::exit(0);
    });
  }
  // Ukrainian or English when the user's locale asks for it; Russian otherwise.
  zv::app::InstallTranslation(zv::app::SystemLanguage());
  // Every window is laid out for this one font.
  zv::ui::ApplyDesignFont();
  // The window hides into the notification area and dialogs open while it
  // is hidden; only the window's own close (or the bind failure) ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  zv::app::DesktopUiSeam seam;
  app.SetSeam(&seam);
  return zv::app::RunProgram(seam, zv::app::ProductionDeps(seam));
}
