/*
 * Runs one conversion on another machine as a chain of stages that QProcess signals drive. Start
 * makes a hidden staging folder and runs Prepare, which makes a temporary folder on the machine.
 * Send copies the source there with rsync unless shared storage maps it. Convert runs the remote
 * script and reads its JSON events line by line. Fetch brings the output back unless it was
 * written through the mapping. Cleanup removes the temporary folder before Finish reports through
 * OnEnded. Each stage replaces FProc, and StageEnded alone decides the next stage, so a stop, the
 * silence timer and errors all lead there.
 */
#include "remote_job.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace vx::app {

namespace {

// Makes the temporary folder there and prints its path.
constexpr const char* CPrepareScript =
    "umask 077; t=$(mktemp -d \"${TMPDIR:-/tmp}/vidod-remote.XXXXXXXX\") && mkdir \"$t/out\" && printf '%s\\n' \"$t\"";

// Converts there: $1 the temporary folder, $2 the output folder, $3 the source, then the
// program and its arguments. The conversion's events go to standard output as they come; a
// closed standard input (the connection dropped, or this side stops the job) kills it. A
// conversion that does not finish leaves nothing: the temporary folder goes at once.
constexpr const char* CConvertScript =
    "t=$1; o=$2; s=$3; shift 3\n"
    // A lost connection must not end the script before its cleanup: the shell's own word
    // about the killed job would meet a closed pipe (handlers, unlike ignored signals, are
    // not passed on to the conversion).
    "trap : HUP PIPE\n"
    "case $t in */vidod-remote.*) ;; *) exit 90 ;; esac\n"
    "[ -d \"$t\" ] || exit 91\n"
    "exec 3<&0\n"
    "\"$@\" --json --jobs 1 --out \"$o\" -- \"$s\" </dev/null 2>\"$t/errors\" &\n"
    "p=$!\n"
    "printf '{\"event\":\"remote\",\"pid\":%s}\\n' \"$p\"\n"
    "( cat <&3 >/dev/null 2>&1; if [ -d \"$t\" ] && [ ! -e \"$t/done\" ]; then kill -KILL \"$p\"; fi ) >/dev/null 2>&1 &\n"
    "exec 3<&-\n"
    "wait \"$p\" 2>/dev/null; r=$?\n"
    "if [ \"$r\" -ne 0 ]; then tail -n 3 \"$t/errors\" >&2 2>/dev/null; rm -rf -- \"$t\"; exit \"$r\"; fi\n"
    ": >\"$t/done\"\n";

// An output name as vidod-convert makes it from "source.<ext>": plain characters only.
bool IsPlainName(const QString& name) {
  // The pattern has no '/', so a matching name cannot leave its folder. "." and ".." match it and
  // are refused separately.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._()+-]+$"));
  return plain.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

// Example: 1.5 gives 1500000. A value that is not a JSON number gives -1.
int64_t Microseconds(const QJsonValue& seconds) {
  return seconds.isDouble() ? static_cast<int64_t>(std::llround(seconds.toDouble() * 1e6)) : -1;
}

// The fallback when the spec carries no texts. It is static, so the pointer stays valid for as
// long as any job lives.
const TLanguageTexts& DefaultTexts() {
  static const TLanguageTexts texts;
  return texts;
}

}  // namespace

const char* TRemoteJob::RemoteScript() { return CConvertScript; }

// Accepts an absolute path of plain parts that ends in "vidod-remote." plus eight letters or
// digits, the shape mktemp gives: "/tmp/vidod-remote.a1B2c3D4" passes. ".." matches the part
// pattern, so "/../" is refused separately.
bool TRemoteJob::IsRemoteTempPath(const QString& path) {
  static const QRegularExpression temp(QStringLiteral("^(/[A-Za-z0-9._-]+)*/vidod-remote\\.[A-Za-z0-9]{8}$"));
  return temp.match(path).hasMatch() && !path.contains(QLatin1String("/../"));
}

TRemoteJob::TRemoteJob(TRemoteJobSpec spec) : FSpec(std::move(spec)) {
  ParseLogin(FSpec.Machine.Login, &FLogin, nullptr);
  if (!FSpec.Texts) FSpec.Texts = &DefaultTexts();
}

// The callbacks are cleared and the process disconnected first, so nothing that happens during
// teardown calls back into the owner or into StageEnded. Closing standard input makes the script's
// watcher kill the conversion. Then ssh is killed and given up to 3 s to end.
TRemoteJob::~TRemoteJob() {
  OnEnded = nullptr;
  OnProgress = nullptr;
  if (FProc) {
    FProc->disconnect();
    if (FProc->state() != QProcess::NotRunning) {
      FProc->closeWriteChannel();  // the script kills the conversion there
      FProc->kill();
      FProc->waitForFinished(3000);
    }
  }
  // Gone before its cleanup: the temporary folder there is removed without waiting.
  if (!FRemoteTemp.isEmpty() && FStage != TStage::Done) {
    // FRemoteTemp is set only after Prepare succeeds and is cleared by Finish, so this runs only
    // for a job destroyed mid-way. The ssh is detached, so destruction does not wait for it.
    const QStringList args = Ssh(ShellCommand({QStringLiteral("rm"), QStringLiteral("-rf"), QStringLiteral("--"), FRemoteTemp}));
    QProcess::startDetached(args.first(), args.mid(1));
  }
  // Only a real folder is removed, never the target of a symbolic link.
  if (!FStaging.isEmpty() && QFileInfo(FStaging).isDir() && !QFileInfo(FStaging).isSymLink())
    QDir(FStaging).removeRecursively();
}

QStringList TRemoteJob::Ssh(const QString& remote_command) const { return FSpec.Ssh.SshArgs(FLogin, remote_command); }

// Only an Idle job starts. Once Done it stays Done, so a second call does nothing.
void TRemoteJob::Start() {
  if (FStage != TStage::Idle) return;
  FOutcome = {};
  // The staging folder: hidden, in the output folder, ours by its random name.
  QByteArray templ = QFile::encodeName(QDir(FSpec.OutputFolder).absolutePath() + QStringLiteral("/.vidod-remote.XXXXXX"));
  // mkdtemp replaces the XXXXXX in place. On failure the job ends as Failed, and OnEnded is posted
  // to the event loop so that it never runs inside Start.
  if (!::mkdtemp(templ.data())) {
    FStage = TStage::Done;
    FOutcome.End = TRemoteEnd::Failed;
    FOutcome.Reason = QStringLiteral("cannot make a folder in %1").arg(FSpec.OutputFolder);
    QTimer::singleShot(0, [this] { if (OnEnded) OnEnded(FOutcome); });
    return;
  }
  FStaging = QFile::decodeName(templ);
  // Shared storage: the machine reads the source, and writes the output, where they are.
  const QString source_there = FSpec.Machine.MapPath(FSpec.Source);
  FMappedSource = !source_there.isEmpty();
  const QString staging_there = FSpec.Machine.MapPath(FStaging);
  FMappedOutput = !staging_there.isEmpty();
  // This is empty when the staging folder is not mapped. Prepare then sets it to the "out" folder
  // inside the remote temporary folder.
  FRemoteOutDir = staging_there;
  RunStage(TStage::Prepare, QString(), {QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(CPrepareScript)});
}

// The output buffers are cleared for each stage. The old process is disconnected and deleted
// later, because this can run from inside that process's own finished signal.
void TRemoteJob::RunStage(TStage stage, const QString& program, const QStringList& args) {
  FStage = stage;
  FOut.clear();
  FErr.clear();
  if (FProc) {
    FProc->disconnect();
    FProc.release()->deleteLater();
  }
  FProc = std::make_unique<QProcess>();
  QProcess* proc = FProc.get();
  // ssh: the command line there is one text; rsync: its arguments as they are.
  QStringList all = program.isEmpty() ? Ssh(ShellCommand(args)) : args;
  const QString exe = program.isEmpty() ? all.takeFirst() : program;
  QObject::connect(proc, &QProcess::readyReadStandardOutput, proc, [this] {
    FOut += FProc->readAllStandardOutput();
    if (FStage == TStage::Convert) ConvertOutput();
  });
  QObject::connect(proc, &QProcess::readyReadStandardError, proc, [this] {
    FErr += FProc->readAllStandardError();
    // Standard error is capped: past 64 KiB only the last 32 KiB are kept, which is enough for the
    // last lines that the reasons quote.
    if (FErr.size() > 65536) FErr = FErr.right(32768);
  });
  QObject::connect(proc, &QProcess::finished, proc, [this](int code, QProcess::ExitStatus status) {
    StageEnded(code, status == QProcess::CrashExit);
  });
  QObject::connect(proc, &QProcess::errorOccurred, proc, [this](QProcess::ProcessError error) {
    // A failed start is reported like a shell's "not found", 127. Only that error is handled here;
    // a process that ran ends through finished.
    if (error == QProcess::FailedToStart) StageEnded(127, false);
  });
  proc->start(exe, all);
}

// Only complete lines are handled. A partial tail stays in FOut until more output arrives or the
// stage ends.
void TRemoteJob::ConvertOutput() {
  qsizetype end;
  while ((end = FOut.indexOf('\n')) >= 0) {
    const QByteArray line = FOut.left(end);
    FOut.remove(0, end + 1);
    HandleEvent(line);
  }
}

void TRemoteJob::HandleEvent(const QByteArray& line) {
  // Any line, JSON or not, counts as word from the machine and restarts the silence timer, except
  // while the job is paused.
  if (FSilence && !FPaused) FSilence->start(FSpec.SilenceLimitMs);
  const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed());
  if (!doc.isObject()) return;
  const QJsonObject o = doc.object();
  const QString event = o.value(QStringLiteral("event")).toString();
  if (event == QLatin1String("remote")) {
    // The conversion's pid there, which the script prints first. Pause needs it.
    FRemotePid = static_cast<qint64>(o.value(QStringLiteral("pid")).toDouble());
  } else if (event == QLatin1String("started")) {
    FDurationUs = Microseconds(o.value(QStringLiteral("duration")));
  } else if (event == QLatin1String("progress")) {
    vx::TProgressInfo p;
    p.CurrentDuration = std::max<int64_t>(0, Microseconds(o.value(QStringLiteral("time"))));
    const int64_t total = Microseconds(o.value(QStringLiteral("duration")));
    // The progress event's own duration is used when it is positive, otherwise the one from
    // "started", which can be -1 if neither was given.
    p.TotalDuration = total > 0 ? total : FDurationUs;
    p.CurrentSize = static_cast<int64_t>(o.value(QStringLiteral("size")).toDouble());
    p.ReportTime = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    if (OnProgress) OnProgress(p);
  } else if (event == QLatin1String("finished") || event == QLatin1String("failed") ||
             event == QLatin1String("stopped") || event == QLatin1String("skipped")) {
    // Marks that a final event arrived. StageEnded checks this once the process has ended.
    FGotEnd = true;
    if (event == QLatin1String("finished")) {
      FOutcome.End = TRemoteEnd::Finished;
      const QString output = o.value(QStringLiteral("output")).toString();
      FOutcome.OutputName = QFileInfo(output).fileName();
      FOutcome.TimeUs = Microseconds(o.value(QStringLiteral("time")));
      FOutcome.Size = static_cast<int64_t>(o.value(QStringLiteral("size")).toDouble());
      // The output must be the one asked for, in the folder given, under a plain name.
      // (Sent as "source.<ext>", the output's name is plain; written through the mapping it
      // keeps the source's name, and is never sent to a shell.)
      if (QFileInfo(output).absolutePath() != QDir::cleanPath(FRemoteOutDir) || FOutcome.OutputName.isEmpty() ||
          (!FMappedOutput && !IsPlainName(FOutcome.OutputName))) {
        FOutcome.End = TRemoteEnd::Lost;
        FOutcome.Reason = QStringLiteral("the machine named an unexpected output %1").arg(output);
      }
    } else if (event == QLatin1String("failed")) {
      FOutcome.Cause = o.value(QStringLiteral("cause")).toString();
      FOutcome.Reason = o.value(QStringLiteral("reason")).toString();
      // A full disk there is the machine's: the row goes elsewhere.
      FOutcome.End = FOutcome.Cause == QLatin1String("disk-full") ? TRemoteEnd::Lost : TRemoteEnd::Failed;
      if (FOutcome.End == TRemoteEnd::Lost)
        FOutcome.Reason = FSpec.Texts->MachineLost.arg(FSpec.Machine.Name(), FOutcome.Reason);
    } else {
      // "stopped" and "skipped" were not asked for from this side, so the row counts as lost to
      // the machine.
      FOutcome.End = TRemoteEnd::Lost;
      FOutcome.Reason = FSpec.Texts->MachineLost.arg(FSpec.Machine.Name(), QStringLiteral("the conversion there was stopped"));
    }
  }
}

// When the error output matches no known problem, the machine is reported as unreachable.
QString TRemoteJob::SshFailureText(int exit_code) const {
  const TCheckProblem problem = ClassifySshFailure(exit_code, FErr);
  return CheckProblemText(problem == TCheckProblem::None ? TCheckProblem::Unreachable : problem, FLogin, FErr,
                          *FSpec.Texts);
}

void TRemoteJob::Lose(const QString& reason) {
  FOutcome.End = TRemoteEnd::Lost;
  if (FOutcome.Reason.isEmpty() || FOutcome.End != TRemoteEnd::Lost) FOutcome.Reason = reason;
  FOutcome.Reason = reason;
  Cleanup();
}

// Called for every stage end, and also directly with (0, false) to pass over Send or Fetch when
// storage is shared. The order of checks matters: an ending Cleanup finishes the job, a requested
// stop wins over any error, and a silence timeout wins over the stage's own exit code.
void TRemoteJob::StageEnded(int exit_code, bool crashed) {
  if (FSilence) FSilence->stop();
  const TStage stage = FStage;
  if (FProc) FOut += FProc->readAllStandardOutput();
  if (FProc) FErr += FProc->readAllStandardError();
  // The end of the Cleanup stage finishes the job whatever its exit code. Ends in other stages
  // that are not running are ignored.
  if (stage == TStage::Cleanup || stage == TStage::Done || stage == TStage::Idle) {
    if (stage == TStage::Cleanup) Finish();
    return;
  }
  if (FStopping) {
    FOutcome.End = TRemoteEnd::Stopped;
    Cleanup();
    return;
  }
  if (!FLostReason.isEmpty()) {
    Lose(FSpec.Texts->MachineLost.arg(FSpec.Machine.Name(), FLostReason));
    return;
  }
  const QString lost_ssh = FSpec.Texts->MachineLost.arg(FSpec.Machine.Name(), SshFailureText(exit_code));
  switch (stage) {
    case TStage::Prepare: {
      // The path is the last non-empty line, so a login banner printed before it is passed over.
      // Example: "Welcome\n/tmp/vidod-remote.AbCd1234\n" gives "/tmp/vidod-remote.AbCd1234".
      const QString temp = QString::fromUtf8(FOut.trimmed().split('\n').last().trimmed());
      if (crashed || exit_code != 0 || !IsRemoteTempPath(temp)) {
        Lose(exit_code == 0 ? FSpec.Texts->MachineLost.arg(FSpec.Machine.Name(), QStringLiteral("no temporary folder"))
                            : lost_ssh);
        return;
      }
      FRemoteTemp = temp;
      if (FRemoteOutDir.isEmpty()) FRemoteOutDir = FRemoteTemp + QStringLiteral("/out");
      // With a mapped source the stage is set to Send and entered again as a success, so the Send
      // branch builds the conversion command.
      if (FMappedSource) {
        FStage = TStage::Send;
        StageEnded(0, false);  // nothing to send: on to the conversion
        return;
      }
      // The remote copy is named "source" plus the suffix, only if the suffix is 1 to 12 letters
      // or digits. "clip.mkv" becomes "source.mkv", while a suffix like "webm~" gives plain
      // "source".
      const QString suffix = QFileInfo(FSpec.Source).suffix();
      static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,12}$"));
      const QString name = QStringLiteral("source") + (plain.match(suffix).hasMatch() ? QLatin1Char('.') + suffix : QString());
      RunStage(TStage::Send, FSpec.Ssh.Rsync,
               {QStringLiteral("--checksum"), QStringLiteral("-s"), QStringLiteral("-e"), FSpec.Ssh.RsyncShell(FLogin),
                QFileInfo(FSpec.Source).absoluteFilePath(),
                TSshCommand::RsyncTarget(FLogin) + FRemoteTemp + QLatin1Char('/') + name});
      FRemoteSource = FRemoteTemp + QLatin1Char('/') + name;
      return;
    }
    case TStage::Send: {
      if (crashed || exit_code != 0) {
        // 255 is the exit code ssh gives for its own failures. Any other code is rsync's.
        Lose(exit_code == 255 ? lost_ssh
                              : FSpec.Texts->MachineLost.arg(FSpec.Machine.Name(),
                                                             QStringLiteral("sending the source failed (rsync %1: %2)")
                                                                 .arg(exit_code)
                                                                 .arg(QString::fromUtf8(FErr.trimmed().split('\n').last()))));
        return;
      }
      const QString source = FMappedSource ? FSpec.Machine.MapPath(FSpec.Source) : FRemoteSource;
      // "vidod-remote" becomes $0 of the script. Then come $1 the temporary folder, $2 the output
      // folder, $3 the source, and the program with its arguments, as the script's "shift 3"
      // expects.
      QStringList words{QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(CConvertScript),
                        QStringLiteral("vidod-remote"), FRemoteTemp, FRemoteOutDir, source, FSpec.Program};
      words << FSpec.Arguments;
      RunStage(TStage::Convert, QString(), words);
      // The silence timer exists only from Convert on, and each event restarts it. On timeout it
      // records a reason and kills ssh, so StageEnded reports the machine as lost.
      FSilence = std::make_unique<QTimer>();
      FSilence->setSingleShot(true);
      QObject::connect(FSilence.get(), &QTimer::timeout, FSilence.get(), [this] {
        FLostReason = QStringLiteral("no word from it for %1 s").arg(FSpec.SilenceLimitMs / 1000);
        if (FProc) FProc->kill();
      });
      FSilence->start(FSpec.SilenceLimitMs);
      return;
    }
    case TStage::Convert: {
      ConvertOutput();
      // A failure the conversion reported is the row's own: it stays Failed, not Lost, and the
      // temporary folder is still removed.
      if (FGotEnd && FOutcome.End == TRemoteEnd::Failed) {
        Cleanup();
        return;
      }
      // Anything short of a "finished" event followed by a clean exit is Lost. A reason already
      // set by HandleEvent is kept.
      if (!FGotEnd || FOutcome.End != TRemoteEnd::Finished || crashed || exit_code != 0) {
        if (FGotEnd && FOutcome.End == TRemoteEnd::Lost && !FOutcome.Reason.isEmpty()) {
          Lose(FOutcome.Reason);
        } else if (crashed || exit_code == 255) {
          Lose(lost_ssh);
        } else {
          const QString last = QString::fromUtf8(FErr.trimmed().split('\n').last());
          Lose(FSpec.Texts->MachineLost.arg(
              FSpec.Machine.Name(), exit_code == 137 || exit_code == 143
                                        ? QStringLiteral("the conversion there was killed")
                                        : QStringLiteral("it ended without a result (%1%2)")
                                              .arg(exit_code)
                                              .arg(last.isEmpty() ? QString() : QStringLiteral(": ") + last)));
        }
        return;
      }
      // With mapped output, Fetch is entered again as a success, and it checks the file in the
      // staging folder.
      if (FMappedOutput) {
        // Written into the staging folder through the shared storage.
        FStage = TStage::Fetch;
        StageEnded(0, false);
        return;
      }
      // The output name was already checked in HandleEvent, so only a plain name reaches the rsync
      // source path.
      RunStage(TStage::Fetch, FSpec.Ssh.Rsync,
               {QStringLiteral("--checksum"), QStringLiteral("-s"), QStringLiteral("-e"), FSpec.Ssh.RsyncShell(FLogin),
                TSshCommand::RsyncTarget(FLogin) + FRemoteOutDir + QLatin1Char('/') + FOutcome.OutputName,
                FStaging + QLatin1Char('/')});
      return;
    }
    case TStage::Fetch: {
      const QString here = FStaging + QLatin1Char('/') + FOutcome.OutputName;
      const QFileInfo info(here);
      // The output must now exist in the staging folder as a regular file, not a symbolic link.
      if (crashed || exit_code != 0 || !info.isFile() || info.isSymLink()) {
        Lose(exit_code == 255 ? lost_ssh
                              : FSpec.Texts->MachineLost.arg(FSpec.Machine.Name(),
                                                             QStringLiteral("the output did not come back (%1)").arg(exit_code)));
        return;
      }
      FOutcome.OutputFile = here;
      Cleanup();
      return;
    }
    default: return;
  }
}

// Without a remote temporary folder, because Prepare never succeeded, the job finishes at once.
// Otherwise the removal runs over ssh, and its end comes back through StageEnded.
void TRemoteJob::Cleanup() {
  if (FRemoteTemp.isEmpty()) {
    FStage = TStage::Cleanup;
    Finish();
    return;
  }
  RunStage(TStage::Cleanup, QString(), {QStringLiteral("rm"), QStringLiteral("-rf"), QStringLiteral("--"), FRemoteTemp});
}

void TRemoteJob::Finish() {
  FStage = TStage::Done;
  FRemoteTemp.clear();  // removed, or the machine is gone (its script removed it)
  // A job that did not finish loses its staging folder. A finished one keeps it, because it holds
  // OutputFile.
  if (FOutcome.End != TRemoteEnd::Finished && !FStaging.isEmpty() && QFileInfo(FStaging).isDir() &&
      !QFileInfo(FStaging).isSymLink()) {
    QDir(FStaging).removeRecursively();
    FStaging.clear();
  }
  // The callback may destroy this job: the process whose signal brought us here goes later,
  // and nothing is touched after the call.
  if (FProc) {
    FProc->disconnect();
    FProc.release()->deleteLater();
  }
  if (OnEnded) {
    // The callback and the outcome are copied first, so the call does not depend on this object
    // staying alive.
    const auto ended = OnEnded;
    const TRemoteOutcome outcome = FOutcome;
    ended(outcome);
  }
}

// Acts once per job. During Cleanup only the flag is set, and the removal goes on.
void TRemoteJob::Stop() {
  if (!Running() || FStopping) return;
  FStopping = true;
  if (FStage == TStage::Cleanup) return;
  if (!FProc) return;
  if (FStage == TStage::Convert) {
    // The script kills the conversion when its standard input closes; ssh itself goes if
    // the machine does not answer.
    FProc->closeWriteChannel();
    // The timer is parented to the process, so it is dropped if that process is deleted first.
    QTimer::singleShot(10000, FProc.get(), [proc = FProc.get()] { proc->kill(); });
    // A paused job is resumed. This also restarts the silence timer, which Pause stops while
    // paused.
    if (FPaused) Pause(false);
  } else {
    // Outside Convert, ssh or rsync is killed at once. StageEnded then sees FStopping and ends the
    // job as Stopped.
    FProc->kill();
  }
}

// Works only in Convert once the remote pid is known. The silence timer is stopped while paused so
// that a paused conversion is not taken as lost. The result tells only whether the detached ssh
// started, not whether the signal arrived.
bool TRemoteJob::Pause(bool paused) {
  if (FStage != TStage::Convert || FRemotePid <= 0) return false;
  FPaused = paused;
  if (FSilence) {
    if (paused)
      FSilence->stop();
    else
      FSilence->start(FSpec.SilenceLimitMs);
  }
  const QStringList args = Ssh(ShellCommand({QStringLiteral("kill"), paused ? QStringLiteral("-STOP") : QStringLiteral("-CONT"),
                                             QString::number(FRemotePid)}));
  return QProcess::startDetached(args.first(), args.mid(1));
}

}  // namespace vx::app
