// Other machines that convert for this one: the list ("user@host[:port]", slots, a path
// mapping for shared storage), kept in a file beside the settings, and what reaching a
// machine takes: the ssh and rsync command lines and the quoting of everything a remote shell
// reads.
//
// The list file is one machine a line; '#' starts a comment:
//   2/alice@box1
//   4/alice@box2:2222  /media/films => /mnt/films
// "N/" gives the slots (1 when missing), then the login, then, optionally, a path mapping:
// a file below the first folder here is the same file below the second one there, and such
// a file is not copied. The same file feeds `vidod-convert --machines FILE`.
//
// Host keys are always checked: every ssh command line starts with BatchMode=yes and
// StrictHostKeyChecking=yes (ssh keeps the first value it is given, so nothing in a
// configuration file or the user's ssh command turns them off). No password is asked or kept:
// the user's own keys and agent log in.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "language.h"

namespace vx::app {

// A text as one word of a POSIX shell: in single quotes, each ' written '\''. Everything a
// remote shell reads from us passes through here (a file named "$(reboot).mp4" stays a file
// name). A text holding a NUL byte cannot be a word: empty, and ok false.
QString ShellQuote(const QString& text, bool* ok = nullptr);
// The words quoted and joined by blanks: one command line for a remote shell.
QString ShellCommand(const QStringList& words);
// Splits a command text the way a shell reads plain words, single and double quotes and
// backslashes ("ssh -F '/my dir/config'"); for the ssh command a user gives.
QStringList SplitCommand(const QString& text);

struct TLogin {
  QString User;  // empty: ssh's own choice
  QString Host;
  int Port = 0;  // 0: ssh's own choice
};

// Reads "user@host[:port]". False, with why, for anything else (a host starting with '-'
// would be read as an option by ssh; blanks and quotes have no place in a login).
bool ParseLogin(const QString& text, TLogin* login, QString* why);

struct TMachine {
  QString Login;  // "user@host[:port]" as written
  int Slots = 1;  // conversions at the same time there, 1..64
  // Shared storage: a path below HerePrefix is the same file below TherePrefix there.
  QString HerePrefix, TherePrefix;

  bool HasMapping() const { return !HerePrefix.isEmpty() && !TherePrefix.isEmpty(); }
  // The path there of a file here, or empty when the mapping does not cover it.
  QString MapPath(const QString& local_path) const;
  // The name shown on a row and in the summary: the login.
  QString Name() const { return Login; }
};

// Reads the list file's text; lines that cannot be read are left out, each with why.
QList<TMachine> ParseMachineList(const QString& text, QStringList* problems = nullptr);
QString MachineListText(const QList<TMachine>& machines);
// The list file beside the settings file.
QString MachineListPath();
QList<TMachine> ReadMachineList(const QString& path, QStringList* problems = nullptr);
bool SaveMachineList(const QString& path, const QList<TMachine>& machines);

// How machines are reached: the ssh command ($VIDOD_SSH, else "ssh"; a wrapper or
// "ssh -F config" fit there too) and rsync.
struct TSshCommand {
  QStringList Ssh = {QStringLiteral("ssh")};
  QString Rsync = QStringLiteral("rsync");
  // Seconds a connection may take, and the seconds of silence after which a connection
  // counts as dropped (ServerAliveInterval times three).
  int ConnectTimeout = 10;
  int AliveInterval = 5;

  static TSshCommand FromEnvironment();
  // The program and arguments that run a command line on the machine.
  QStringList SshArgs(const TLogin& login, const QString& remote_command) const;
  // rsync's -e value: the ssh command with our options, quoted for rsync.
  QString RsyncShell(const TLogin& login) const;
  // "user@host:" for rsync (an IPv6 host in brackets).
  static QString RsyncTarget(const TLogin& login);
};

// What a check of a machine found: the answer of `vidod-convert --version --json` there, or
// the reason it could not be had, in words that say what to do.
enum class TCheckProblem { None, UnknownHost, ChangedHostKey, LoginRefused, Unreachable, NoProgram, BadAnswer };
TCheckProblem ClassifySshFailure(int exit_code, const QByteArray& errors);
// The reason for the user, with the exact command that mends it where there is one.
QString CheckProblemText(TCheckProblem problem, const TLogin& login, const QByteArray& errors,
                         const TLanguageTexts& texts);
// The command a user types to log in to the machine ("ssh -p 2222 alice@box").
QString LoginCommand(const TLogin& login);

}  // namespace vx::app
