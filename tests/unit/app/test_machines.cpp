// Other machines: the quoting of everything a remote shell reads, logins, the list file, the
// ssh command lines (host keys always checked) and what a machine's answer allows.
#include <gtest/gtest.h>

#include <QProcess>

#include "language.h"
#include "machine_check.h"
#include "machines.h"
#include "remote_caps.h"
#include "remote_job.h"

using namespace vx::app;

namespace {

// What a POSIX shell makes of a command line: its words, one a line (NUL-separated).
QStringList ShellWords(const QString& command_line) {
  // ShellWords runs a real sh, so the quoting is judged by what a POSIX shell actually does with
  // it and not by the quoting code's own idea of it.
  QProcess sh;
  // printf repeats its format once for each argument, so every word the shell made of command_line
  // comes out followed by one NUL; an expansion, separator or glob that got through changes the
  // count or the text of the words.
  sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + command_line});
  // A hung shell fails this expectation after ten seconds instead of blocking the suite.
  EXPECT_TRUE(sh.waitForFinished(10000));
  QStringList words = QString::fromUtf8(sh.readAllStandardOutput()).split(QChar(0));
  // Splitting "a\0b\0" gives "a", "b" and a trailing empty piece, which this drops; for the empty
  // name the shell prints just "\0", which splits into two empty pieces and leaves the one empty
  // word expected.
  words.removeLast();
  return words;
}

// Names that a shell would read as commands, expansions, several words or options.
const QStringList CHostileNames = {
    QStringLiteral("$(reboot).mp4"), QStringLiteral("a;b'c.mkv"), QStringLiteral("`id`.avi"),
    QStringLiteral("x' ; rm -rf ~ ; '.mp3"), QStringLiteral("\"quoted\" $HOME.wav"), QStringLiteral("-rf"),
    QStringLiteral("two  spaces\tand tab.ogg"), QStringLiteral("line\nbreak.flac"), QStringLiteral("*.mp4"),
    QStringLiteral("a\\b\\'c.mp4"), QStringLiteral("{a,b}[c].mkv"), QStringLiteral("~user/x|y&z>w<v.mp4"),
    QStringLiteral("''"), QStringLiteral(""), QStringLiteral("éü 日本.mkv"), QStringLiteral("!event:$?#.mp4")};

// Each hostile name, quoted on its own, must come back as exactly one word equal to the name,
// including the empty name and names that begin with '-'.
TEST(ShellQuote, EveryHostileNameStaysOneWordOfItsOwn) {
  QStringList quoted;
  for (const QString& name : CHostileNames) {
    const QStringList words = ShellWords(ShellQuote(name));
    // Asserted, so that words[0] is never read from an empty list.
    ASSERT_EQ(words.size(), 1) << name.toStdString();
    EXPECT_EQ(words[0], name) << name.toStdString();
  }
  // All of them on one command line: each its own word, in order.
  EXPECT_EQ(ShellWords(ShellCommand(CHostileNames)), CHostileNames);
  // ok starts true so the test can see ShellQuote clear it: a NUL cannot travel inside a shell
  // argument, and the quote is refused as an empty string.
  bool ok = true;
  EXPECT_TRUE(ShellQuote(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), &ok).isEmpty());
  EXPECT_FALSE(ok);
}

// SplitCommand treats runs of blanks as one separator and honours single quotes, double quotes and
// backslash escapes, so a typed command with spaced paths splits into the words a shell would
// give.
TEST(ShellQuote, SplitCommandReadsWhatAUserTypes) {
  EXPECT_EQ(SplitCommand(QStringLiteral("ssh -F '/my dir/config'  -o \"A=b c\" x\\ y")),
            (QStringList{"ssh", "-F", "/my dir/config", "-o", "A=b c", "x y"}));
  // ShellCommand's output read back the same way gives the words again.
  EXPECT_EQ(SplitCommand(ShellCommand({"a b", "c'd", "$(e)"})), (QStringList{"a b", "c'd", "$(e)"}));
}

// ParseLogin takes user@host with an optional :port and brackets around an IPv6 host; the user is
// empty when there is no '@' and the port is 0 when none is given.
TEST(Machines, LoginsAreReadOrRefused) {
  struct TCase {
    const char* text;
    bool ok;
    const char *user, *host;
    int port;
  };
  // Among the refusals are a host starting with '-' (one that ssh could read as an option), port
  // 0, the out-of-range 99999, trailing non-digits, blanks, and shell characters in the user or
  // the host.
  const TCase cases[] = {
      {"alice@box1", true, "alice", "box1", 0},
      {"alice@box1:2222", true, "alice", "box1", 2222},
      {"box2", true, "", "box2", 0},
      {"bob@[::1]:22", true, "bob", "::1", 22},
      {"bob@192.168.1.5", true, "bob", "192.168.1.5", 0},
      {"", false, "", "", 0},
      {"alice@-oProxyCommand=x", false, "", "", 0},
      {"alice@box:0", false, "", "", 0},
      {"alice@box:99999", false, "", "", 0},
      {"alice@box:22x", false, "", "", 0},
      {"al ice@box", false, "", "", 0},
      {"alice@bo;x", false, "", "", 0},
      {"a$(id)@box", false, "", "", 0},
  };
  for (const TCase& c : cases) {
    TLogin l;
    QString why;
    EXPECT_EQ(ParseLogin(QString::fromUtf8(c.text), &l, &why), c.ok) << c.text;
    // A refusal must always carry a reason in why.
    if (!c.ok) {
      EXPECT_FALSE(why.isEmpty()) << c.text;
      continue;
    }
    EXPECT_EQ(l.User, QString::fromUtf8(c.user)) << c.text;
    EXPECT_EQ(l.Host, QString::fromUtf8(c.host)) << c.text;
    EXPECT_EQ(l.Port, c.port) << c.text;
  }
}

// The list file format is an optional "N/" slot count (1 when absent), a login, and an optional
// "here => there" mapping; '#' comments and blank lines are skipped.
TEST(Machines, TheListFileIsReadAndWrittenBack) {
  const QString text = QStringLiteral(
      "# machines\n"
      "2/alice@box1\n"
      "alice@box2:2222   /media/films => /mnt/films  # shared\n"
      "\n"
      "0/carol@box3\n"
      "4/dave@-x\n"
      "3/erin@box4 /media => relative\n"
      "1/frank@box5 /a b/c => /d e/f\n");
  QStringList problems;
  const QList<TMachine> machines = ParseMachineList(text, &problems);
  // Only box1, box2 and box5 survive; the carol line (0 slots), the dave line (host "-x") and the
  // erin line (a relative target) are each refused.
  ASSERT_EQ(machines.size(), 3);
  EXPECT_EQ(machines[0].Login, QStringLiteral("alice@box1"));
  EXPECT_EQ(machines[0].Slots, 2);
  EXPECT_FALSE(machines[0].HasMapping());
  EXPECT_EQ(machines[1].Slots, 1);
  EXPECT_EQ(machines[1].HerePrefix, QStringLiteral("/media/films"));
  EXPECT_EQ(machines[1].TherePrefix, QStringLiteral("/mnt/films"));
  EXPECT_EQ(machines[2].HerePrefix, QStringLiteral("/a b/c"));
  ASSERT_EQ(problems.size(), 3) << problems.join('\n').toStdString();
  // Problems are numbered by file line counting comment and blank lines from 1: the carol line is
  // the fifth.
  EXPECT_TRUE(problems[0].startsWith(QStringLiteral("line 5:")));
  // Written and read again: the same machines.
  const QList<TMachine> again = ParseMachineList(MachineListText(machines));
  ASSERT_EQ(again.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(again[i].Login, machines[i].Login);
    EXPECT_EQ(again[i].Slots, machines[i].Slots);
    EXPECT_EQ(again[i].HerePrefix, machines[i].HerePrefix);
    EXPECT_EQ(again[i].TherePrefix, machines[i].TherePrefix);
  }
}

// The here-prefix is matched as a whole folder: with "/media/films/", "/media/films2/b.mkv" is not
// mapped; a machine without a mapping maps nothing and gives a null string.
TEST(Machines, APathMappingCoversTheFolderAndNothingBesideIt) {
  TMachine m;
  m.HerePrefix = QStringLiteral("/media/films/");
  m.TherePrefix = QStringLiteral("/mnt/films");
  EXPECT_EQ(m.MapPath(QStringLiteral("/media/films/a/b.mkv")), QStringLiteral("/mnt/films/a/b.mkv"));
  EXPECT_EQ(m.MapPath(QStringLiteral("/media/films2/b.mkv")), QString());
  EXPECT_EQ(m.MapPath(QStringLiteral("/media/b.mkv")), QString());
  EXPECT_EQ(TMachine().MapPath(QStringLiteral("/media/films/a.mkv")), QString());
}

// ssh keeps the first value it gets for an option, so the forced options are checked to sit before
// the user's opposite ones.
TEST(Machines, SshAlwaysChecksHostKeysAndNeverAsksForAPassword) {
  TSshCommand c;
  // A user's command that tries to turn the checks off comes after ours: ssh keeps the first.
  c.Ssh = SplitCommand(QStringLiteral("ssh -F cfg -o StrictHostKeyChecking=no -o BatchMode=no"));
  TLogin l;
  ASSERT_TRUE(ParseLogin(QStringLiteral("alice@box:2222"), &l, nullptr));
  const QStringList args = c.SshArgs(l, QStringLiteral("true"));
  const qsizetype strict = args.indexOf(QStringLiteral("StrictHostKeyChecking=yes"));
  const qsizetype batch = args.indexOf(QStringLiteral("BatchMode=yes"));
  // Greater than 0, because -1 means absent and index 0 is the program itself.
  ASSERT_GT(strict, 0);
  ASSERT_GT(batch, 0);
  EXPECT_LT(strict, args.indexOf(QStringLiteral("StrictHostKeyChecking=no")));
  EXPECT_LT(batch, args.indexOf(QStringLiteral("BatchMode=no")));
  EXPECT_EQ(args.first(), QStringLiteral("ssh"));
  // "--" ends ssh's options, so the host and remote command that follow it can never be read as
  // options.
  EXPECT_EQ(args.mid(args.size() - 3), (QStringList{"--", "box", "true"}));
  EXPECT_TRUE(args.contains(QStringLiteral("2222")));
  // rsync's -e reads the same options, in the same order.
  const QStringList rsync_shell = SplitCommand(c.RsyncShell(l));
  EXPECT_LT(rsync_shell.indexOf(QStringLiteral("StrictHostKeyChecking=yes")),
            rsync_shell.indexOf(QStringLiteral("StrictHostKeyChecking=no")));
  for (const QString& a : args) EXPECT_FALSE(a.contains(QStringLiteral("Password"), Qt::CaseInsensitive));
}

// ClassifySshFailure works from the exit status and ssh's error text: 255 is ssh's own failure
// status and 127 the shell's "command not found"; the text for each problem names its remedy with
// the port in it, such as the bracketed "[box]:2222" form known_hosts uses for a non-standard
// port.
TEST(Machines, SshFailuresAreToldWithWhatMendsThem) {
  const TLanguageTexts texts;
  TLogin l;
  ASSERT_TRUE(ParseLogin(QStringLiteral("alice@box:2222"), &l, nullptr));
  struct TCase {
    int exit;
    const char* errors;
    TCheckProblem problem;
    const char* told;  // a part of the text
  };
  const TCase cases[] = {
      {255, "No ED25519 host key is known for [box]:2222 and you have requested strict checking.\nHost key verification failed.",
       TCheckProblem::UnknownHost, "ssh -p 2222 alice@box"},
      {255, "@@@@@@@\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\nHost key verification failed.",
       TCheckProblem::ChangedHostKey, "ssh-keygen -R '[box]:2222'"},
      {255, "alice@box: Permission denied (publickey).", TCheckProblem::LoginRefused, "ssh-copy-id -p 2222 alice@box"},
      {255, "ssh: connect to host box port 2222: Connection refused", TCheckProblem::Unreachable, "Connection refused"},
      {127, "sh: 1: vidod-convert: not found", TCheckProblem::NoProgram, "not found"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ClassifySshFailure(c.exit, c.errors), c.problem) << c.errors;
    const QString text = CheckProblemText(c.problem, l, c.errors, texts);
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.told))) << text.toStdString();
  }
}

// The version answer is a JSON line that may follow other output, such as a login greeting; a
// plain text version line without JSON gives caps that are not Valid.
TEST(RemoteCaps, AMachineGetsOnlyRowsItCanConvertTheSameWay) {
  const TRemoteCaps caps = ParseVersionAnswer(
      "Welcome to box\n"
      R"({"event":"version","program":"vidod-convert","version":"1.02","encoders":["aac","libx264"],"presets":["iPhone","MP3CD"]})"
      "\n");
  ASSERT_TRUE(caps.Valid());
  // WhyNot returns an empty string when the row may go to the machine, and otherwise a reason that
  // names the missing encoder, preset or version.
  EXPECT_EQ(caps.WhyNot(QStringLiteral("1.02"), QStringLiteral("iPhone"), {"libx264", "aac"}), QString());
  EXPECT_EQ(caps.WhyNot(QStringLiteral("1.02.1"), QStringLiteral("iPhone"), {}), QString());
  EXPECT_TRUE(caps.WhyNot(QStringLiteral("1.02"), QStringLiteral("MP3CD"), {"libmp3lame"}).contains("libmp3lame"));
  EXPECT_TRUE(caps.WhyNot(QStringLiteral("1.02"), QStringLiteral("AV1-MKV"), {}).contains("AV1-MKV"));
  EXPECT_TRUE(caps.WhyNot(QStringLiteral("1.03"), QStringLiteral("iPhone"), {}).contains("1.03"));
  EXPECT_FALSE(ParseVersionAnswer("vidod-convert 1.02 (Vexlo Vidod Idaduvuvo)\n").Valid());
  // EncodersNamedIn collects the names given after -c:v, -c:a and -vcodec, each once in first-seen
  // order, and leaves out copy: libx264 is named twice but listed once.
  EXPECT_EQ(EncodersNamedIn(QStringLiteral(" -f mp4 -c:v libx264 -c:a aac -b:a 128k -vcodec libx264 -c:s copy")),
            (QStringList{"libx264", "aac"}));
}

// Only an absolute path whose last part is "vidod-remote." with a non-empty suffix is accepted;
// "..", a relative path, blanks, newlines and shell characters anywhere in it are refused.
TEST(RemoteJob, OnlyAFolderMktempMadeIsSentBack) {
  for (const char* good : {"/tmp/vidod-remote.Ab3dE6gH", "/var/tmp/x_y/vidod-remote.00000000"})
    EXPECT_TRUE(TRemoteJob::IsRemoteTempPath(QString::fromUtf8(good))) << good;
  for (const char* bad : {"/", "/tmp", "/tmp/vidod-remote.", "/tmp/vidod-remote.Ab3dE6gH/..", "/tmp/../vidod-remote.Ab3dE6gH",
                          "/tmp/$(x)/vidod-remote.Ab3dE6gH", "tmp/vidod-remote.Ab3dE6gH", "/tmp/vidod-remote.Ab3dE6gH\n/",
                          "/tmp/a b/vidod-remote.Ab3dE6gH"})
    EXPECT_FALSE(TRemoteJob::IsRemoteTempPath(QString::fromUtf8(bad))) << bad;
}

}  // namespace
