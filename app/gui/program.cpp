#include "program.h"

#include <QFileInfo>
#include <QMessageBox>

#include "converter_win.h"
#include "sync_bridge.h"
#include "user_dialogs.h"

namespace vx::gui {

TProgram::TProgram() {
  ShowFatal = [](const QString& text) { QMessageBox::critical(nullptr, AppTitle(), text); };
}

TProgram::~TProgram() {
  // The window stops what still runs before the bridge and the libraries go.
  FMainWindow.reset();
}

TProgram::TStart TProgram::Start(const QStringList& files) {
  if (!FLock.TryLock()) return TStart::SecondInstance;
  FSettings.ReadSettings();
  if (!FLanguage.ReadLanguage(vx::app::LanguageDir() + FSettings.SelectLng)) {
    if (ShowFatal) ShowFatal(QStringLiteral("Failed to read language file, please reinstall program"));
    return TStart::NoLanguage;
  }
  InstallSyncBridge();
  FMainWindow = std::make_unique<TConverterWin>(FSettings, FLanguage);
  FMainWindow->show();
  QStringList paths;
  for (const QString& f : files) paths << QFileInfo(f).absoluteFilePath();
  FMainWindow->AddFilesToConvert(paths, true);
  return TStart::Running;
}

}  // namespace vx::gui
