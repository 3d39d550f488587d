// vidod: the desktop converter.
#include <QApplication>

#include "program.h"
#include "user_dialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vidod"));
  QApplication::setApplicationDisplayName(vx::gui::AppTitle());
  QApplication::setApplicationVersion(QStringLiteral(VX_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("com.vexlo.vidod"));  // data/com.vexlo.vidod.desktop
  QStringList files = QApplication::arguments();
  files.removeFirst();
  vx::gui::TProgram program;
  switch (program.Start(files)) {
    case vx::gui::TProgram::TStart::SecondInstance: return 0;
    case vx::gui::TProgram::TStart::HandOverFailed:
    case vx::gui::TProgram::TStart::LockRefused:
    case vx::gui::TProgram::TStart::NoLanguage: return 1;
    case vx::gui::TProgram::TStart::Running: break;
  }
  return QApplication::exec();
}
