#include "program.h"

#include <QFileInfo>
#include <cstdio>
#include <utility>
#include <QMessageBox>

#include <QGuiApplication>
#include <QSessionManager>

#include "converter_win.h"
#include "ending_signals.h"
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
  FSignals.reset();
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
  switch (FLock.TryLock()) {
    case vx::app::TInstanceLock::TResult::Busy: {
      // The running program takes the files and comes forward; if it cannot be reached, the
      // files would be lost: say so and end with a failure.
      QString why;
      if (SendToRunningInstance(Absolute(files), &why)) return TStart::SecondInstance;
      std::fprintf(stderr, "vidod: another copy of the program runs, but the files could not be handed to it: %s\n",
                   why.toLocal8Bit().constData());
      return TStart::HandOverFailed;
    }
    case vx::app::TInstanceLock::TResult::Refused:
      if (ShowFatal) ShowFatal(QStringLiteral("The program cannot start safely: %1").arg(FLock.Problem()));
      std::fprintf(stderr, "vidod: the program cannot start safely: %s\n", FLock.Problem().toLocal8Bit().constData());
      return TStart::LockRefused;
    case vx::app::TInstanceLock::TResult::Acquired: break;
  }
  // Listening at once: a second start during this start-up (a long list to read) hands its
  // files over; they wait here until the window is up.
  FServer = std::make_unique<TInstanceServer>();
  QObject::connect(FServer.get(), &TInstanceServer::pathsReceived, [this](const QStringList& paths) {
    if (!FMainWindow) {
      FPendingPaths << paths;
      return;
    }
    TakeHandedPaths(paths);
  });
  const bool listening = FServer->Listen();
  FSettings.ReadSettings();
  if (!FLanguage.ReadLanguage(vx::app::LanguageDir() + FSettings.SelectLng)) {
    if (ShowFatal) ShowFatal(QStringLiteral("Failed to read language file, please reinstall program"));
    return TStart::NoLanguage;
  }
  InstallSyncBridge();
  InstallPreviewWindows();
  FMainWindow = std::make_unique<TConverterWin>(FSettings, FLanguage);
  if (!Preset.isEmpty() && !FMainWindow->SelectPreset(Preset))
    std::fprintf(stderr, "vidod: there is no preset \"%s\" (vidod-convert --list-presets lists them)\n",
                 Preset.toLocal8Bit().constData());
  FMainWindow->show();
  // SIGTERM, SIGHUP, SIGINT and the desktop session's end close the window as a person
  // would: conversions stopped with their outputs finished, the list and settings saved.
  FSignals = std::make_unique<TEndingSignals>([this](int) { EndNow(); });
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QGuiApplication::commitDataRequest, FMainWindow.get(), [this](QSessionManager&) { EndNow(); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, FMainWindow.get(), [this] { EndNow(); });
  }
  FMainWindow->AddFilesToConvert(Absolute(files), true);
  if (!FPendingPaths.isEmpty()) TakeHandedPaths(std::exchange(FPendingPaths, {}));
  if (!listening) {
    const QString text =
        QStringLiteral("Files opened while this window runs cannot be handed to it: %1").arg(FServer->ErrorText());
    std::fprintf(stderr, "vidod: %s\n", text.toLocal8Bit().constData());
    FMainWindow->Dialogs().Tell(text, TTellKind::Warning);
  }
  return TStart::Running;
}

void TProgram::EndNow() {
  if (FMainWindow && !FMainWindow->IsClosed()) FMainWindow->close();
}

void TProgram::TakeHandedPaths(const QStringList& paths) {
  FMainWindow->AddFilesToConvert(paths, true);
  FMainWindow->setWindowState((FMainWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  FMainWindow->show();
  FMainWindow->raise();
  FMainWindow->activateWindow();
}

}  // namespace vx::gui
