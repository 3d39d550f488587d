#include "program.h"

#include <QFileInfo>
#include <QMessageBox>

#include "converter_win.h"
#include "instance_channel.h"
#include "preview_form.h"
#include "sync_bridge.h"
#include "user_dialogs.h"

namespace vx::gui {

TProgram::TProgram() {
  ShowFatal = [](const QString& text) { QMessageBox::critical(nullptr, AppTitle(), text); };
}

TProgram::~TProgram() {
  // The window stops what still runs before the bridge and the libraries go.
  FServer.reset();
  FMainWindow.reset();
}

namespace {

QStringList Absolute(const QStringList& files) {
  QStringList paths;
  for (const QString& f : files) paths << QFileInfo(f).absoluteFilePath();
  return paths;
}

}  // namespace

TProgram::TStart TProgram::Start(const QStringList& files) {
  if (!FLock.TryLock()) {
    // The running program takes the files and comes forward; if it cannot be reached, this
    // start ends silently all the same.
    SendToRunningInstance(Absolute(files));
    return TStart::SecondInstance;
  }
  FSettings.ReadSettings();
  if (!FLanguage.ReadLanguage(vx::app::LanguageDir() + FSettings.SelectLng)) {
    if (ShowFatal) ShowFatal(QStringLiteral("Failed to read language file, please reinstall program"));
    return TStart::NoLanguage;
  }
  InstallSyncBridge();
  InstallPreviewWindows();
  FMainWindow = std::make_unique<TConverterWin>(FSettings, FLanguage);
  FMainWindow->show();
  FServer = std::make_unique<TInstanceServer>();
  QObject::connect(FServer.get(), &TInstanceServer::pathsReceived, FMainWindow.get(), [this](const QStringList& paths) {
    FMainWindow->AddFilesToConvert(paths, true);
    FMainWindow->setWindowState((FMainWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    FMainWindow->show();
    FMainWindow->raise();
    FMainWindow->activateWindow();
  });
  FServer->Listen();
  FMainWindow->AddFilesToConvert(Absolute(files), true);
  return TStart::Running;
}

}  // namespace vx::gui
