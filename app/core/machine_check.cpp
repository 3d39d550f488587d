/*
 * Runs the configured program with --version --json on a listed machine through ssh and turns
 * ssh's exit code and output into a TMachineCheckResult. Start works without blocking and reports
 * through OnDone; Run blocks until ssh ends. Both build the command with TSshCommand::SshArgs and
 * pass the outcome to the static Judge, which also reports a login that does not parse.
 */
#include "machine_check.h"

#include <QProcess>

namespace vx::app {

TMachineCheck::TMachineCheck(TMachine machine, TSshCommand ssh, QString program, const TLanguageTexts& texts)
    : FMachine(std::move(machine)), FSsh(std::move(ssh)), FProgram(std::move(program)), FTexts(texts) {}

// A check destroyed while ssh still runs: its signals are cut first so no handler reaches the
// freed object, then the process is killed and given up to two seconds to end.
TMachineCheck::~TMachineCheck() {
  if (FProc) {
    FProc->disconnect();
    FProc->kill();
    FProc->waitForFinished(2000);
  }
}

TMachineCheckResult TMachineCheck::Judge(const TMachine& machine, int exit_code, const QByteArray& out,
                                         const QByteArray& err, const TLanguageTexts& texts) {
  TMachineCheckResult r;
  TLogin login;
  QString why;
  if (!ParseLogin(machine.Login, &login, &why)) {
    r.Problem = TCheckProblem::BadAnswer;
    r.Text = texts.MachinesBadLogin.arg(machine.Login, why);
    return r;
  }
  r.Caps = ParseVersionAnswer(out);
  if (exit_code != 0 || !r.Caps.Valid()) {
    r.Problem = ClassifySshFailure(exit_code, err);
    if (r.Problem == TCheckProblem::None) r.Problem = TCheckProblem::BadAnswer;
    // The reason quotes ssh's stderr, except when ssh exited 0 and wrote nothing there: then the
    // first 200 bytes of the unreadable answer stand in.
    r.Text = CheckProblemText(r.Problem, login, exit_code == 0 && err.trimmed().isEmpty() ? out.left(200) : err, texts);
    return r;
  }
  r.Text = texts.MachinesCheckOk.arg(machine.Name(), r.Caps.Version)
               .arg(r.Caps.Presets.size())
               .arg(r.Caps.Encoders.isEmpty() ? texts.MachinesNoEncoders : r.Caps.Encoders.join(QStringLiteral(", ")));
  if (!r.Caps.LibraryError.isEmpty()) r.Text += QStringLiteral(" (") + r.Caps.LibraryError + QLatin1Char(')');
  return r;
}

void TMachineCheck::Start() {
  TLogin login;
  QString why;
  if (!ParseLogin(FMachine.Login, &login, &why)) {
    // Judge parses the login again and writes the bad-login text; 255 and the empty output only
    // fill its arguments.
    const TMachineCheckResult r = Judge(FMachine, 255, {}, {}, FTexts);
    if (OnDone) OnDone(r);
    return;
  }
  QStringList args = FSsh.SshArgs(login, ShellCommand({FProgram, QStringLiteral("--version"), QStringLiteral("--json")}));
  const QString exe = args.takeFirst();
  FProc = std::make_unique<QProcess>();
  QProcess* proc = FProc.get();
  proc->setStandardInputFile(QProcess::nullDevice());
  auto done = [this, proc](int code) {
    const QByteArray out = proc->readAllStandardOutput(), err = proc->readAllStandardError();
    const TMachineCheckResult r = Judge(FMachine, code, out, err, FTexts);
    proc->disconnect();
    // The process is released from FProc and freed later on the event loop, not inside its own
    // signal.
    FProc.release()->deleteLater();
    if (OnDone) {
      // A copy, because OnDone may destroy this check and with it the member being called.
      const auto on_done = OnDone;
      on_done(r);
    }
  };
  QObject::connect(proc, &QProcess::finished, proc, [done](int code, QProcess::ExitStatus status) {
    // A crash counts as 255, which ClassifySshFailure reads as Unreachable unless stderr names
    // another cause.
    done(status == QProcess::CrashExit ? 255 : code);
  });
  QObject::connect(proc, &QProcess::errorOccurred, proc, [done](QProcess::ProcessError e) {
    // Only a failed start is handled here; a crash also emits finished, handled above.
    if (e == QProcess::FailedToStart) done(255);
  });
  proc->start(exe, args);
}

TMachineCheckResult TMachineCheck::Run(int timeout_ms) {
  TLogin login;
  QString why;
  if (!ParseLogin(FMachine.Login, &login, &why)) return Judge(FMachine, 255, {}, {}, FTexts);
  QStringList args = FSsh.SshArgs(login, ShellCommand({FProgram, QStringLiteral("--version"), QStringLiteral("--json")}));
  const QString exe = args.takeFirst();
  QProcess proc;
  proc.setStandardInputFile(QProcess::nullDevice());
  proc.start(exe, args);
  // Starting and finishing each get timeout_ms, so Run may wait up to twice that.
  if (!proc.waitForStarted(timeout_ms)) return Judge(FMachine, 255, {}, proc.errorString().toUtf8(), FTexts);
  if (!proc.waitForFinished(timeout_ms)) {
    proc.kill();
    proc.waitForFinished(2000);
    return Judge(FMachine, 255, {}, QByteArray("no answer in time"), FTexts);
  }
  const int code = proc.exitStatus() == QProcess::CrashExit ? 255 : proc.exitCode();
  return Judge(FMachine, code, proc.readAllStandardOutput(), proc.readAllStandardError(), FTexts);
}

}  // namespace vx::app
