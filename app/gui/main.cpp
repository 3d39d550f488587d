// vidod: the desktop converter.
#include <QApplication>

#include "malloc_arenas.h"
#include "program.h"
#include "user_dialogs.h"

int main(int argc, char** argv) {
  vx::app::LimitMallocArenas(2);  // the window's thread, and one for the workers
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vidod"));
  QApplication::setApplicationDisplayName(vx::gui::AppTitle());
  QApplication::setApplicationVersion(QStringLiteral(VX_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("com.vexlo.vidod"));  // data/com.vexlo.vidod.desktop
  QStringList files = QApplication::arguments();
  files.removeFirst();
  // --preset N|NAME chooses the preset under "Convert to" (as vidod-convert takes it).
  QString preset;
  if (const qsizetype at = files.indexOf(QStringLiteral("--preset")); at >= 0 && at + 1 < files.size()) {
    preset = files[at + 1];
    files.remove(at, 2);
  }
  vx::gui::TProgram program;
  program.Preset = preset;
  switch (program.Start(files)) {
    case vx::gui::TProgram::TStart::SecondInstance: return 0;
    case vx::gui::TProgram::TStart::HandOverFailed:
    case vx::gui::TProgram::TStart::LockRefused:
    case vx::gui::TProgram::TStart::NoLanguage: return 1;
    case vx::gui::TProgram::TStart::Running: break;
  }
  return QApplication::exec();
}
