// One conversion on another machine, driven from here through ssh and rsync (QProcess; the
// Qt event loop of the thread that starts it delivers everything):
//
//   1. prepare  ssh: a temporary folder of its own there (mktemp -d), printed back;
//   2. send     rsync --checksum: the source into that folder as "source.<ext>" (left out
//               when the machine's path mapping covers the source: it reads the file itself);
//   3. convert  ssh: the fixed script RemoteScript() runs `vidod-convert --json` there, its
//               event lines coming back on standard output as they are written; the script
//               removes the temporary folder itself when the conversion does not finish, and
//               kills the conversion when its standard input closes (a dropped connection, or
//               Stop() closing it);
//   4. fetch    rsync --checksum: the output into the job's staging folder here (a hidden
//               folder of its own in the output folder), or nothing when the mapping covers
//               the output folder and the machine wrote there itself;
//   5. cleanup  ssh: rm -rf of the temporary folder, in every outcome.
//
// Only the temporary folder's path (checked to be one mktemp made), fixed names and the
// words of the conversion's command line travel to the remote shell, each quoted
// (ShellQuote): nothing of the remote command is built from file contents.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "machines.h"
#include "vexlo/ff_encoder.h"

class QProcess;
class QTimer;

namespace vx::app {

struct TRemoteJobSpec {
  TMachine Machine;
  TSshCommand Ssh;
  QString Program = QStringLiteral("vidod-convert");  // the program's name or path there
  QString Source;          // the local source, an absolute path
  QStringList Arguments;   // the conversion's choices: --preset NAME, --quality ..., ...
  QString OutputFolder;    // the local output folder: the staging folder is made in it
  int SilenceLimitMs = 120000;  // a converting machine that says nothing this long is lost
  const TLanguageTexts* Texts = nullptr;  // for the reasons; the built-in English without
};

// How a remote conversion ended. Lost: the machine went away or could not do its part
// (connection, killed process, full disk there, no answer): the row is for another slot.
enum class TRemoteEnd { Finished, Failed, Stopped, Lost };

struct TRemoteOutcome {
  TRemoteEnd End = TRemoteEnd::Lost;
  QString Reason;      // for Failed and Lost: why, in words
  QString Cause;       // for Failed: the remote event's cause word ("not-media", ...)
  QString OutputFile;  // for Finished: the output here, in the staging folder
  QString OutputName;  // for Finished: the name vidod-convert gave it there
  int64_t TimeUs = 0;  // the output's length
  int64_t Size = 0;
};

class TRemoteJob {
 public:
  explicit TRemoteJob(TRemoteJobSpec spec);
  ~TRemoteJob();  // a running job is stopped; the staging folder goes
  TRemoteJob(const TRemoteJob&) = delete;
  TRemoteJob& operator=(const TRemoteJob&) = delete;

  // Progress in the local conversion's terms (time, duration, size; ReportTime now).
  std::function<void(const vx::TProgressInfo& info)> OnProgress;
  // Once, after the cleanup; the staging folder still holds a finished output until the job
  // is destroyed (or the file is taken away).
  std::function<void(const TRemoteOutcome& outcome)> OnEnded;

  void Start();
  // Ends the conversion there (its standard input closes: the script kills it), then cleans
  // up; OnEnded says Stopped.
  void Stop();
  // Stops (SIGSTOP) or continues (SIGCONT) the conversion there; false when it is not
  // running yet or the machine could not be told.
  bool Pause(bool paused);
  bool Running() const { return FStage != TStage::Idle && FStage != TStage::Done; }
  const QString& StagingFolder() const { return FStaging; }
  const QString& RemoteFolder() const { return FRemoteTemp; }
  // The conversion's process there, once its script told it; 0 before.
  qint64 RemotePid() const { return FRemotePid; }

  // The script the convert step runs there (sh -c SCRIPT vidod-remote TEMP OUT PROGRAM ARGS...).
  static const char* RemoteScript();
  // Whether a path is one the prepare step's mktemp makes: "/<...>/vidod-remote.XXXXXXXX" of
  // plain characters; anything else is never sent back to a remote shell.
  static bool IsRemoteTempPath(const QString& path);

 private:
  enum class TStage { Idle, Prepare, Send, Convert, Fetch, Cleanup, Done };

  void RunStage(TStage stage, const QString& program, const QStringList& args);
  void StageEnded(int exit_code, bool crashed);
  void ConvertOutput();
  void HandleEvent(const QByteArray& line);
  void Cleanup();
  void Finish();
  void Lose(const QString& reason);
  QString SshFailureText(int exit_code) const;
  QStringList Ssh(const QString& remote_command) const;

  TRemoteJobSpec FSpec;
  TLogin FLogin;
  TStage FStage = TStage::Idle;
  std::unique_ptr<QProcess> FProc;
  std::unique_ptr<QTimer> FSilence;
  QByteArray FOut, FErr;      // of the stage's process
  QString FStaging;           // the local staging folder, ours
  QString FRemoteTemp;        // the remote temporary folder
  QString FRemoteOutDir;      // where the machine writes its output
  QString FRemoteSource;      // the source's copy there
  bool FMappedSource = false, FMappedOutput = false;
  qint64 FRemotePid = 0;
  bool FStopping = false;
  bool FPaused = false;
  QString FLostReason;        // the stage's process was ended because the machine is lost
  bool FGotEnd = false;       // the conversion's last event came
  TRemoteOutcome FOutcome;
  int64_t FDurationUs = -1;
};

}  // namespace vx::app
