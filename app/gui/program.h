// The desktop program from its start until its main window runs: one instance per user, the
// settings, the language file, the windows.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "instance_lock.h"
#include "language.h"
#include "settings.h"

namespace vx::gui {

class TConverterWin;
class TInstanceServer;
class TEndingSignals;

class TProgram {
 public:
  enum class TStart {
    Running,         // the window runs
    SecondInstance,  // another copy runs and took the files
    HandOverFailed,  // another copy runs but could not take the files (told on stderr)
    LockRefused,     // no safe per-user lock (told)
    NoLanguage       // the language file cannot be read (told)
  };

  TProgram();
  ~TProgram();

  // What the user is told when the program cannot start (a message box by default).
  std::function<void(const QString&)> ShowFatal;
  // A preset to choose at start (its number or name); empty: the one chosen last.
  QString Preset;

  // Takes the per-user lock, reads the settings and the language file, creates and shows the
  // main window and adds the files given. Needs the application object. When another
  // program holds the lock, the files are handed to it (it comes to the front) and this one
  // ends.
  TStart Start(const QStringList& files);

  TConverterWin* MainWindow() const { return FMainWindow.get(); }
  vx::app::TSettings& Settings() { return FSettings; }

 private:
  vx::app::TInstanceLock FLock;
  vx::app::TSettings FSettings;
  vx::app::TLanguage FLanguage;
  std::unique_ptr<TConverterWin> FMainWindow;
  std::unique_ptr<TInstanceServer> FServer;
  QStringList FPendingPaths;  // handed over before the window was up
  std::unique_ptr<TEndingSignals> FSignals;

  void TakeHandedPaths(const QStringList& paths);
  // Closes the window as a person would (a signal, the desktop session's end).
  void EndNow();
};

}  // namespace vx::gui
