/*
 * Hands a whole conversion run to the batch-parallel.sh script, which drives GNU parallel over
 * ssh, and reports the merged result. RunOnMachines reads and checks the machine list and finds
 * the script. It then writes an sshlogin file into a temporary folder, with the local slots first
 * and then one line per machine built by SshLogin. It runs the script with the output folder, the
 * files and the preset, and waits for it to end. Finally it reads the summary.json the script
 * leaves in the same folder and prints it either as JSON events or as text lines.
 */
#include "machines_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "../core/machines.h"
#include "../core/settings.h"
#include "json_events.h"

namespace vx::app {

namespace {

// The script: $VIDOD_BATCH_SCRIPT, beside the program, or where the package puts it.
QString BatchScript() {
  // The environment variable wins even when its file does not exist. The other two paths are taken
  // only if they are files, and an empty result means none was found.
  const QString given = qEnvironmentVariable("VIDOD_BATCH_SCRIPT");
  if (!given.isEmpty()) return given;
  for (const QString& path : {ProgramDir() + QStringLiteral("batch-parallel.sh"),
                              QStringLiteral("/usr/share/doc/vidod-idaduvuvo/examples/batch-parallel.sh")})
    if (QFileInfo(path).isFile()) return path;
  return QString();
}

// One sshlogin of GNU parallel: "N/" and the whole ssh command with the login, host keys
// checked and no password asked for (parallel runs it as it is).
QString SshLogin(const TMachine& m, const TSshCommand& ssh) {
  TLogin login;
  ParseLogin(m.Login, &login, nullptr);
  // The ssh words are built for an empty command and then trimmed from the end, which relies on
  // SshArgs ending in "--", the host and the command.
  QStringList words = ssh.SshArgs(login, QString());
  words.removeLast();  // the empty command
  words.removeLast();  // the host: parallel gives it as user@host
  words.removeLast();  // "--"
  const qsizetype l = words.indexOf(QStringLiteral("-l"));
  // The login is given as user@host instead, so a "-l user" pair is removed together with its
  // value.
  if (l >= 0) words.remove(l, 2);
  words << (login.User.isEmpty() ? login.Host : login.User + QLatin1Char('@') + login.Host);
  // A machine with 4 slots and the login user@box gives "4/", followed by the ssh words and then
  // user@box.
  return QString::number(m.Slots) + QLatin1Char('/') + words.join(QLatin1Char(' '));
}

}  // namespace

int RunOnMachines(const TCliOptions& options, const QString& preset_label, const QString& out_dir) {
  QElapsedTimer clock;
  clock.start();
  // Prints the reason, adds a JSON error with the cause "machines" when JSON was asked for, and
  // returns the usage status, so each early return fits on one line.
  auto usage = [&](const QString& why) {
    std::fprintf(stderr, "vidod-convert: %s\n", why.toLocal8Bit().constData());
    if (options.Json) WriteJsonError(stdout, "machines", why);
    return static_cast<int>(exUsage);
  };
  const QString list_path = QString::fromLocal8Bit(options.Machines.c_str());
  QFile list(list_path);
  if (!list.open(QIODevice::ReadOnly)) return usage(QStringLiteral("cannot read the machine list %1").arg(list_path));
  QStringList problems;
  const QList<TMachine> machines = ParseMachineList(QString::fromUtf8(list.readAll()), &problems);
  // Any problem in the list stops the run, and all problems are joined into one message.
  if (!problems.isEmpty())
    return usage(QStringLiteral("the machine list %1: %2").arg(list_path, problems.join(QStringLiteral("; "))));
  const QString script = BatchScript();
  if (script.isEmpty()) return usage(QStringLiteral("batch-parallel.sh is not installed"));
  for (const TMachine& m : machines)
    if (m.HasMapping())
      std::fprintf(stderr, "vidod-convert: %s: the command line copies every file (the path mapping is the desktop program's)\n",
                   m.Login.toLocal8Bit().constData());

  QTemporaryDir temp;
  const TSshCommand ssh = TSshCommand::FromEnvironment();
  // In GNU parallel ":" stands for the local machine, so the first line gives this machine --jobs
  // slots.
  QString logins = QString::number(options.Jobs) + QStringLiteral("/:\n");
  for (const TMachine& m : machines) logins += SshLogin(m, ssh) + QLatin1Char('\n');
  const QString login_file = temp.filePath(QStringLiteral("sshlogins"));
  QFile f(login_file);
  // The temporary folder and its files last until this function returns and are removed then. The
  // file is closed before the script starts so that its content is written.
  if (!temp.isValid() || !f.open(QIODevice::WriteOnly) || f.write(logins.toUtf8()) < 0) return usage(QStringLiteral("cannot write a temporary file"));
  f.close();

  const QString summary_path = temp.filePath(QStringLiteral("summary.json"));
  QString program = qEnvironmentVariable("VIDOD_REMOTE_PROGRAM");
  if (program.isEmpty()) program = QStringLiteral("vidod-convert");
  QStringList args{QStringLiteral("-o"), out_dir, QStringLiteral("--sshloginfile"), login_file, QStringLiteral("--summary"),
                   summary_path, QStringLiteral("--program"), program};
  if (!options.Preset.empty()) args << QStringLiteral("--preset") << QString::fromLocal8Bit(options.Preset.c_str());
  args << QStringLiteral("--");
  for (const std::string& file : options.Files) args << QString::fromLocal8Bit(file.c_str());
  QProcess run;
  run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The script gets no input, so neither it nor ssh waits on the terminal; its error output
  // reaches ours directly.
  run.setStandardInputFile(QProcess::nullDevice());
  run.start(script, args);
  if (!run.waitForStarted(-1)) return usage(QStringLiteral("cannot run %1: %2").arg(script, run.errorString()));
  run.waitForFinished(-1);
  // A script that crashed or was killed counts as stopped.
  const int status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : static_cast<int>(exStopped);

  QFile summary_file(summary_path);
  if (!summary_file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "vidod-convert: the run over the machines gave no summary\n");
    // Without a summary, a zero status becomes the failed status, so a run that reports nothing
    // never counts as finished.
    return status == 0 ? static_cast<int>(exFailed) : status;
  }
  const QJsonObject summary = QJsonDocument::fromJson(summary_file.readAll()).object();
  // A count missing from the summary reads as 0.
  auto count = [&](const char* key) { return summary.value(QLatin1String(key)).toInt(); };
  if (options.Json) {
    // Each file's outcome as its event, then the summary, as a run here writes them.
    for (const QJsonValue& v : summary.value(QStringLiteral("files")).toArray()) {
      QJsonObject o = v.toObject();
      o.insert(QStringLiteral("preset"), preset_label);
      WriteJsonLine(stdout, o);
    }
    // The elapsed time comes from this function's own clock, started before the list was read. The
    // machines value is passed on as the script wrote it.
    QJsonObject s{{QStringLiteral("event"), QStringLiteral("summary")},
                  {QStringLiteral("finished"), count("finished")},
                  {QStringLiteral("failed"), count("failed")},
                  {QStringLiteral("stopped"), count("stopped")},
                  {QStringLiteral("skipped"), count("skipped")},
                  {QStringLiteral("elapsed"), static_cast<double>(clock.elapsed()) / 1000.0},
                  {QStringLiteral("exit"), status},
                  {QStringLiteral("machines"), summary.value(QStringLiteral("machines"))}};
    WriteJsonLine(stdout, s);
  } else {
    std::printf("Summary: %d finished, %d failed, %d stopped, %d skipped\n", count("finished"), count("failed"),
                count("stopped"), count("skipped"));
    for (const QJsonValue& v : summary.value(QStringLiteral("files")).toArray()) {
      const QJsonObject o = v.toObject();
      const QString event = o.value(QStringLiteral("event")).toString();
      // The event is padded to 9 characters so the sources line up: "failed" becomes "failed"
      // followed by three blanks.
      QString line = QStringLiteral("  %1 %2").arg(event.leftJustified(9), o.value(QStringLiteral("source")).toString());
      if (!o.value(QStringLiteral("output")).toString().isEmpty()) line += QStringLiteral(" -> ") + o.value(QStringLiteral("output")).toString();
      if (!o.value(QStringLiteral("reason")).toString().isEmpty()) line += QStringLiteral(": ") + o.value(QStringLiteral("reason")).toString();
      line += QStringLiteral(" (") + o.value(QStringLiteral("machine")).toString() + QLatin1Char(')');
      std::printf("%s\n", line.toLocal8Bit().constData());
    }
    std::fflush(stdout);
  }
  return status;
}

}  // namespace vx::app
