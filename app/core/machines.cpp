/*
 * Reads and writes the list of other machines and builds every command line that reaches them.
 * ParseLogin checks each "user@host[:port]", ParseMachineList and MachineListText turn the list
 * file into TMachine values and back, and ShellQuote and ShellCommand quote everything a remote
 * shell reads. TSshCommand puts fixed ssh options before the user's own for ssh and rsync, and
 * ClassifySshFailure with CheckProblemText turns a failed ssh run into a reason with the command
 * that mends it.
 */
#include "machines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>

#include "settings.h"

namespace vx::app {

QString ShellQuote(const QString& text, bool* ok) {
  // ok reports false, and the result is empty, for any text holding a NUL; otherwise each quote is
  // closed, escaped and reopened, so "it's" becomes 'it'\''s'.
  if (ok) *ok = !text.contains(QChar(0));
  if (text.contains(QChar(0))) return QString();
  QString quoted = QStringLiteral("'");
  for (const QChar c : text) {
    if (c == QLatin1Char('\''))
      quoted += QStringLiteral("'\\''");
    else
      quoted += c;
  }
  return quoted + QLatin1Char('\'');
}

QString ShellCommand(const QStringList& words) {
  QStringList quoted;
  for (const QString& w : words) quoted << ShellQuote(w);
  return quoted.join(QLatin1Char(' '));
}

QStringList SplitCommand(const QString& text) {
  QStringList words;
  QString word;
  bool in_word = false;
  QChar quote;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Inside quotes: the matching quote closes them, and only inside double quotes does a
    // backslash take the next character literally; an unclosed quote keeps the rest of the text in
    // the word.
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      else if (c == QLatin1Char('\\') && quote == QLatin1Char('"') && i + 1 < text.size())
        word += text[++i];
      else
        word += c;
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      quote = c;
      // Set on the quote itself so that '' or "" still yields an empty word.
      in_word = true;
    } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      word += text[++i];
      in_word = true;
    } else if (c.isSpace()) {
      // Blanks only end a word; runs of them and leading or trailing blanks give no empty words.
      // Example: ssh -F '/my dir/config' gives ssh, -F and /my dir/config.
      if (in_word) words << word;
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words << word;
  return words;
}

bool ParseLogin(const QString& text, TLogin* login, QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  TLogin l;
  QString rest = text.trimmed();
  if (rest.isEmpty()) return fail(QStringLiteral("empty"));
  // The last '@' splits, so a user part holding '@' is kept whole and then fails the user pattern.
  if (const qsizetype at = rest.lastIndexOf(QLatin1Char('@')); at >= 0) {
    l.User = rest.left(at);
    rest = rest.mid(at + 1);
    static const QRegularExpression user(QStringLiteral("^[A-Za-z0-9._][A-Za-z0-9._-]*$"));
    // The pattern bars a leading '-', so the user cannot be read as an ssh option.
    if (!user.match(l.User).hasMatch()) return fail(QStringLiteral("the user name \"%1\"").arg(l.User));
  }
  // "[::1]:22" or "host:22"
  if (rest.startsWith(QLatin1Char('['))) {
    const qsizetype end = rest.indexOf(QLatin1Char(']'));
    if (end < 0) return fail(QStringLiteral("no closing ]"));
    // "[::1]:22" gives Host "::1" and leaves ":22" for the port. An unbracketed IPv6 address
    // splits at its first colon: "::1" leaves ":1", which fails as a port.
    l.Host = rest.mid(1, end - 1);
    rest = rest.mid(end + 1);
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) return fail(QStringLiteral("text after ]"));
  } else {
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    l.Host = colon < 0 ? rest : rest.left(colon);
    rest = colon < 0 ? QString() : rest.mid(colon);
  }
  if (rest.startsWith(QLatin1Char(':'))) {
    bool ok = false;
    l.Port = rest.mid(1).toInt(&ok);
    // Only 1 to 65535 pass; with no port Port stays 0, which the ssh and rsync options skip.
    if (!ok || l.Port < 1 || l.Port > 65535) return fail(QStringLiteral("the port \"%1\"").arg(rest.mid(1)));
  }
  static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9_.:%][A-Za-z0-9_.:%-]*$"));
  // An empty host fails here, and a host cannot start with '-'.
  if (!host.match(l.Host).hasMatch()) return fail(QStringLiteral("the host name \"%1\"").arg(l.Host));
  if (login) *login = l;
  return true;
}

QString TMachine::MapPath(const QString& local_path) const {
  if (!HasMapping()) return QString();
  const QString here = WithFinalSlash(QDir::cleanPath(HerePrefix));
  // cleanPath drops a trailing slash from the prefix before WithFinalSlash; a path not starting
  // with the result maps to empty. Example: here /media/films, there /mnt/films,
  // /media/films/a.mkv gives the there prefix plus "a.mkv".
  if (!local_path.startsWith(here)) return QString();
  return WithFinalSlash(QDir::cleanPath(TherePrefix)) + local_path.mid(here.size());
}

QList<TMachine> ParseMachineList(const QString& text, QStringList* problems) {
  QList<TMachine> machines;
  int number = 0;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    // Counted before blank and comment lines are skipped, so each problem names its line in the
    // file.
    ++number;
    QString line = raw;
    // A '#' anywhere cuts the line, including one inside a path.
    if (const qsizetype hash = line.indexOf(QLatin1Char('#')); hash >= 0) line.truncate(hash);
    line = line.trimmed();
    if (line.isEmpty()) continue;
    auto problem = [&](const QString& why) {
      if (problems) *problems << QStringLiteral("line %1: %2").arg(number).arg(why);
    };
    TMachine m;
    // The first blank-separated word is the login, with its optional "N/" slots; the rest is the
    // path mapping.
    QString login = line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    QString rest = line.mid(login.size()).trimmed();
    if (const qsizetype slash = login.indexOf(QLatin1Char('/')); slash >= 0) {
      bool ok = false;
      m.Slots = login.left(slash).toInt(&ok);
      if (!ok || m.Slots < 1 || m.Slots > 64) {
        problem(QStringLiteral("the slots \"%1\" (1 to 64)").arg(login.left(slash)));
        continue;
      }
      // Without a slash Slots keeps its default of 1.
      login = login.mid(slash + 1);
    }
    QString why;
    if (!ParseLogin(login, nullptr, &why)) {
      problem(why);
      continue;
    }
    // Kept as written, not rebuilt from the parsed TLogin.
    m.Login = login;
    if (!rest.isEmpty()) {
      const qsizetype arrow = rest.indexOf(QStringLiteral("=>"));
      m.HerePrefix = arrow < 0 ? QString() : rest.left(arrow).trimmed();
      m.TherePrefix = arrow < 0 ? QString() : rest.mid(arrow + 2).trimmed();
      // A rest without "=>" leaves both prefixes empty and fails this test too, so text after the
      // login is either a full absolute mapping or a problem.
      if (!m.HerePrefix.startsWith(QLatin1Char('/')) || !m.TherePrefix.startsWith(QLatin1Char('/'))) {
        problem(QStringLiteral("the path mapping \"%1\" (\"/here => /there\")").arg(rest));
        continue;
      }
    }
    machines << m;
  }
  return machines;
}

QString MachineListText(const QList<TMachine>& machines) {
  QString text = QStringLiteral("# Other machines: slots/user@host[:port] [folder here => same folder there]\n");
  for (const TMachine& m : machines) {
    // Slots are always written, even when 1, so reading the text back gives the same list.
    text += QString::number(m.Slots) + QLatin1Char('/') + m.Login;
    if (m.HasMapping()) text += QLatin1Char(' ') + m.HerePrefix + QStringLiteral(" => ") + m.TherePrefix;
    text += QLatin1Char('\n');
  }
  return text;
}

QString MachineListPath() { return QFileInfo(SettingsFilePath()).absolutePath() + QStringLiteral("/machines.list"); }

QList<TMachine> ReadMachineList(const QString& path, QStringList* problems) {
  QFile f(path);
  // A missing or unreadable file gives an empty list with no problem added.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return ParseMachineList(QString::fromUtf8(f.readAll()), problems);
}

bool SaveMachineList(const QString& path, const QList<TMachine>& machines) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(MachineListText(machines).toUtf8());
  // QSaveFile writes to a temporary file and replaces the list only on commit, so a failed write
  // leaves the old file as it was.
  return f.commit();
}

TSshCommand TSshCommand::FromEnvironment() {
  TSshCommand c;
  const QString ssh = QString::fromLocal8Bit(qgetenv("VIDOD_SSH")).trimmed();
  // Split like a shell command, so a wrapper and its arguments can be given; VIDOD_RSYNC is taken
  // as one program name, unsplit.
  if (!ssh.isEmpty()) c.Ssh = SplitCommand(ssh);
  const QString rsync = QString::fromLocal8Bit(qgetenv("VIDOD_RSYNC")).trimmed();
  if (!rsync.isEmpty()) c.Rsync = rsync;
  return c;
}

namespace {

// Our options come first: ssh keeps the first value of each, so neither a configuration file
// nor the user's command can turn host-key checking off or make ssh ask for a password.
QStringList OurOptions(const TSshCommand& c) {
  return {QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
          QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
          QStringLiteral("-o"), QStringLiteral("ConnectTimeout=%1").arg(c.ConnectTimeout),
          QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=%1").arg(c.AliveInterval),
          QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3")};
}

QStringList LoginOptions(const TLogin& login) {
  QStringList args;
  if (login.Port > 0) args << QStringLiteral("-p") << QString::number(login.Port);
  if (!login.User.isEmpty()) args << QStringLiteral("-l") << login.User;
  return args;
}

}  // namespace

QStringList TSshCommand::SshArgs(const TLogin& login, const QString& remote_command) const {
  // value(0) falls back to "ssh" when the list is empty. The program stays first, as callers take
  // it off as the executable.
  QStringList all{Ssh.value(0, QStringLiteral("ssh"))};
  // Order matters: our options precede the user's extra arguments so ssh keeps ours, and "--" ends
  // the options so the host can never be read as one.
  all << OurOptions(*this) << Ssh.mid(1) << LoginOptions(login) << QStringLiteral("--") << login.Host
      << remote_command;
  return all;
}

QString TSshCommand::RsyncShell(const TLogin& login) const {
  QStringList words{Ssh.value(0, QStringLiteral("ssh"))};
  // No host or "--" here: rsync appends the host itself, and LoginOptions carries the user and
  // port inside the -e command.
  words << OurOptions(*this) << Ssh.mid(1) << LoginOptions(login);
  // rsync splits its -e value at blanks and honours single quotes.
  return ShellCommand(words);
}

QString TSshCommand::RsyncTarget(const TLogin& login) {
  // Any host with a colon is an IPv6 address, since ParseLogin keeps colons only from a bracketed
  // host; rsync needs it in brackets before its own ':'.
  const QString host = login.Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + login.Host + QLatin1Char(']') : login.Host;
  return host + QLatin1Char(':');
}

QString LoginCommand(const TLogin& login) {
  QString command = QStringLiteral("ssh");
  if (login.Port > 0) command += QStringLiteral(" -p ") + QString::number(login.Port);
  // Unquoted, since ParseLogin's patterns allow no blanks or shell characters in user or host.
  command += QLatin1Char(' ') + (login.User.isEmpty() ? QString() : login.User + QLatin1Char('@')) + login.Host;
  return command;
}

TCheckProblem ClassifySshFailure(int exit_code, const QByteArray& errors) {
  // Tested before the unknown-host texts because ssh's output for a changed key also ends with
  // "Host key verification failed".
  if (errors.contains("REMOTE HOST IDENTIFICATION HAS CHANGED") || errors.contains("Host key for") ||
      errors.contains("host key has changed"))
    return TCheckProblem::ChangedHostKey;
  if (errors.contains("Host key verification failed") || errors.contains("No ED25519 host key is known") ||
      errors.contains("host key is known") || errors.contains("No matching host key"))
    return TCheckProblem::UnknownHost;
  if (errors.contains("Permission denied")) return TCheckProblem::LoginRefused;
  // 255 is ssh's own error exit; 126 and 127 come from the remote shell when the program is not
  // executable or not found.
  if (exit_code == 255) return TCheckProblem::Unreachable;
  if (exit_code == 126 || exit_code == 127 || errors.contains("not found")) return TCheckProblem::NoProgram;
  // Any other nonzero code is taken as the remote program failing to run; 0 reaches here only when
  // the answer was unreadable.
  return exit_code == 0 ? TCheckProblem::BadAnswer : TCheckProblem::NoProgram;
}

namespace {

// The last line ssh or the remote side wrote, for the reason's end.
QString LastLine(const QByteArray& errors) {
  const QList<QByteArray> lines = errors.trimmed().split('\n');
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = QString::fromUtf8(it->trimmed());
    // Lines starting "@@@" are the rows of ssh's warning banner, skipped so the reason ends with a
    // line that says something.
    if (!line.isEmpty() && !line.startsWith(QLatin1String("@@@"))) return line;
  }
  return QStringLiteral("no message");
}

}  // namespace

QString CheckProblemText(TCheckProblem problem, const TLogin& login, const QByteArray& errors,
                         const TLanguageTexts& texts) {
  // "[host]:port" is how known_hosts names a host on a non-default port, so ssh-keygen -R below
  // removes the right entry.
  const QString host = login.Port > 0 ? QStringLiteral("[%1]:%2").arg(login.Host).arg(login.Port) : login.Host;
  const QString who = (login.User.isEmpty() ? QString() : login.User + QLatin1Char('@')) + login.Host;
  switch (problem) {
    case TCheckProblem::None: return QString();
    case TCheckProblem::UnknownHost: return texts.MachineUnknownHost.arg(host, LoginCommand(login));
    case TCheckProblem::ChangedHostKey:
      return texts.MachineChangedKey.arg(host, QStringLiteral("ssh-keygen -R ") + ShellQuote(host), LoginCommand(login));
    case TCheckProblem::LoginRefused:
      return texts.MachineLoginRefused.arg(
          host, QStringLiteral("ssh-copy-id ") + (login.Port > 0 ? QStringLiteral("-p %1 ").arg(login.Port) : QString()) + who);
    case TCheckProblem::Unreachable: return texts.MachineUnreachable.arg(host, LastLine(errors));
    case TCheckProblem::NoProgram: return texts.MachineNoProgram.arg(host, LastLine(errors));
    case TCheckProblem::BadAnswer: return texts.MachineBadAnswer.arg(host, LastLine(errors));
  }
  return QString();
}

}  // namespace vx::app
