// Other machines over two private OpenSSH servers on 127.0.0.1: the check of a machine
// (a known host answers with what it can convert; an unknown host and a changed host key are
// refused with what to do), and remote conversions (sent and fetched with rsync, or read
// and written through a path mapping without a copy; stopped; the machine's conversion
// killed), each leaving nothing behind there or here but a whole output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "language.h"
#include "machine_check.h"
#include "remote_job.h"
#include "remote_support.h"

using namespace vx::app;

namespace {

const std::string CTool = VX_CONVERT;

class RemoteMachines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vx_test::EnsureCoreApplication();
    FRoot = std::make_unique<vx_test::TempDir>();
    FA = std::make_unique<vx_test::TPrivateSshd>();
    FB = std::make_unique<vx_test::TPrivateSshd>();
    FUp = FA->Start(FRoot->file("sshd-a")) && FB->Start(FRoot->file("sshd-b"));
    // Two clips, 2 s each: sound alone, and small pictures with sound.
    std::filesystem::create_directories(FRoot->file("lib"));
    vx_test::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                  FRoot->file("lib/$(reboot) a;b'c.wav")});
    vx_test::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i", "sine=frequency=550:duration=2",
                  "-c:v", "mpeg4", "-c:a", "mp2", "-shortest", FRoot->file("lib/clip one.mkv")});
    // The shared storage: the library is the same folder under another name there.
    std::filesystem::create_directory_symlink(FRoot->file("lib"), FRoot->file("lib-there"));
    // vidod-convert held at its start until the test lets it go (a line into the gate), so
    // that a stop, a kill or a pause meets it running.
    FGate = FRoot->file("gate");
    ::mkfifo(FGate.c_str(), 0600);
    vx_test::WriteFile(FRoot->file("held-convert"), "#!/bin/sh\nread go < '" + FGate + "'\nexec '" + CTool + "' \"$@\"\n");
    std::filesystem::permissions(FRoot->file("held-convert"), std::filesystem::perms::owner_all);
  }
  // Lets the held program go: the line waits in the gate while the gate stays open (the
  // program may not have opened it yet), until the returned descriptor is closed.
  static int OpenGate() {
    const int fd = ::open(FGate.c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "go\n", 3), 3);
    return fd;
  }
  static void TearDownTestSuite() {
    FA.reset();
    FB.reset();
    FRoot.reset();
  }
  void SetUp() override {
    if (!FUp) GTEST_SKIP() << "no OpenSSH server could be started here";
  }

  static TMachine MachineOf(const vx_test::TPrivateSshd& sshd) {
    TMachine m;
    m.Login = sshd.Login();
    m.Slots = 1;
    return m;
  }

  // A remote job of the clip to the preset, run until it ends (or until `meanwhile` returns
  // true once it has done its part, for the tests that stop or kill).
  struct TRun {
    bool Ended = false;
    TRemoteOutcome Outcome;
    int Reports = 0;
    int64_t LastTime = 0, LastTotal = -1;
  };

  TRemoteJobSpec Spec(const vx_test::TPrivateSshd& sshd, const std::string& source, const std::string& out) {
    TRemoteJobSpec s;
    s.Machine = MachineOf(sshd);
    s.Ssh = vx_test::SshFor(sshd);
    s.Program = QString::fromStdString(CTool);
    s.Source = QString::fromStdString(source);
    s.Arguments = {QStringLiteral("--preset"), QStringLiteral("MP3CD")};
    s.OutputFolder = QString::fromStdString(out);
    std::filesystem::create_directories(out);
    return s;
  }

  static void Watch(TRemoteJob& job, TRun& run) {
    job.OnProgress = [&run](const vx::TProgressInfo& p) {
      ++run.Reports;
      run.LastTime = p.CurrentDuration;
      run.LastTotal = p.TotalDuration;
    };
    job.OnEnded = [&run](const TRemoteOutcome& o) {
      run.Ended = true;
      run.Outcome = o;
    };
  }

  static inline std::unique_ptr<vx_test::TempDir> FRoot;
  static inline std::unique_ptr<vx_test::TPrivateSshd> FA, FB;
  static inline bool FUp = false;
  static inline std::string FGate;
};

TEST_F(RemoteMachines, AKnownHostAnswersWithWhatItCanConvert) {
  const TLanguageTexts texts;
  const TMachineCheckResult r = TMachineCheck(MachineOf(*FA), vx_test::SshFor(*FA), QString::fromStdString(CTool), texts).Run();
  ASSERT_TRUE(r.Ok()) << r.Text.toStdString();
  EXPECT_FALSE(r.Caps.Version.isEmpty());
  EXPECT_TRUE(r.Caps.Presets.contains(QStringLiteral("MP3CD")));
  EXPECT_TRUE(r.Caps.Encoders.contains(QStringLiteral("libmp3lame")));
  EXPECT_TRUE(r.Text.contains(r.Caps.Version)) << r.Text.toStdString();
  // A program that is not there: said as such.
  const TMachineCheckResult none =
      TMachineCheck(MachineOf(*FA), vx_test::SshFor(*FA), QStringLiteral("/no/such/vidod-convert"), texts).Run();
  EXPECT_EQ(none.Problem, TCheckProblem::NoProgram) << none.Text.toStdString();
}

// An unknown host and a changed host key: refused, never accepted, with the command to run.
TEST_F(RemoteMachines, UnknownHostsAndChangedHostKeysAreRefusedWithWhatToDo) {
  const TLanguageTexts texts;
  struct TCase {
    const char* name;
    std::string known_hosts;  // the known hosts file's text
    TCheckProblem problem;
    QString told;
  };
  const std::string key_b = vx_test::ReadFile(FB->Dir + "/host_key.pub");
  const std::string key_b_fields = key_b.substr(0, key_b.find(' ', key_b.find(' ') + 1));
  const TCase cases[] = {
      {"unknown", "", TCheckProblem::UnknownHost, QStringLiteral("ssh -p %1 ").arg(FA->Port)},
      {"changed", "[127.0.0.1]:" + std::to_string(FA->Port) + " " + key_b_fields + "\n", TCheckProblem::ChangedHostKey,
       QStringLiteral("ssh-keygen -R '[127.0.0.1]:%1'").arg(FA->Port)},
  };
  for (const TCase& c : cases) {
    const std::string dir = FRoot->file(std::string("known-") + c.name);
    std::filesystem::create_directories(dir);
    vx_test::WriteFile(dir + "/known_hosts", c.known_hosts);
    vx_test::WriteFile(dir + "/ssh_config", "Host *\n  IdentityFile " + FA->Dir + "/user_key\n  IdentitiesOnly yes\n"
                                            "  UserKnownHostsFile " + dir + "/known_hosts\n  GlobalKnownHostsFile /dev/null\n");
    TSshCommand ssh;
    // Even a user's command that asks for no checking gets it.
    ssh.Ssh = {QStringLiteral("ssh"), QStringLiteral("-F"), QString::fromStdString(dir + "/ssh_config"), QStringLiteral("-o"),
               QStringLiteral("StrictHostKeyChecking=no")};
    const TMachineCheckResult r = TMachineCheck(MachineOf(*FA), ssh, QString::fromStdString(CTool), texts).Run();
    EXPECT_EQ(r.Problem, c.problem) << c.name << ": " << r.Text.toStdString();
    EXPECT_TRUE(r.Text.contains(c.told)) << c.name << ": " << r.Text.toStdString();
    // The known hosts file is as it was: nothing was added or replaced.
    EXPECT_EQ(vx_test::ReadFile(dir + "/known_hosts"), c.known_hosts) << c.name;
  }
}

// Sent with rsync, converted there, fetched back: the output is whole (ffprobe), the
// machine's temporary folder is gone, the progress came as a local conversion's.
TEST_F(RemoteMachines, ACopiedConversionComesBackWholeAndLeavesNothingThere) {
  const std::string out = FRoot->file("out-copy");
  TRemoteJob job(Spec(*FA, FRoot->file("lib/$(reboot) a;b'c.wav"), out));
  TRun run;
  Watch(job, run);
  job.Start();
  ASSERT_TRUE(vx_test::RunEventsUntil([&] { return run.Ended; }));
  ASSERT_EQ(run.Outcome.End, TRemoteEnd::Finished) << run.Outcome.Reason.toStdString();
  EXPECT_GT(run.Reports, 0);
  EXPECT_NEAR(run.LastTotal / 1e6, 2.0, 0.1);
  const std::string made = run.Outcome.OutputFile.toStdString();
  EXPECT_EQ(QFileInfo(run.Outcome.OutputFile).absolutePath(), job.StagingFolder());
  EXPECT_EQ(vx_test::Probe(made, "format=format_name").at(0), "mp3");
  EXPECT_NEAR(vx_test::ProbeDuration(made), 2.0, 0.1);
  EXPECT_TRUE(vx_test::Entries(FA->RemoteTmp()).empty());
}

// A path mapping that covers the source and the output folder: the machine reads and writes
// through the shared storage, and nothing is copied (rsync is not even there to be run).
TEST_F(RemoteMachines, APathMappingCopiesNothing) {
  const std::string out = FRoot->file("lib/out-mapped");
  TRemoteJobSpec s = Spec(*FB, FRoot->file("lib/clip one.mkv"), out);
  s.Machine.HerePrefix = QString::fromStdString(FRoot->file("lib"));
  s.Machine.TherePrefix = QString::fromStdString(FRoot->file("lib-there"));
  s.Ssh.Rsync = QStringLiteral("/no/such/rsync");
  TRemoteJob job(s);
  TRun run;
  Watch(job, run);
  job.Start();
  ASSERT_TRUE(vx_test::RunEventsUntil([&] { return run.Ended; }));
  ASSERT_EQ(run.Outcome.End, TRemoteEnd::Finished) << run.Outcome.Reason.toStdString();
  EXPECT_NEAR(vx_test::ProbeDuration(run.Outcome.OutputFile.toStdString()), 2.0, 0.15);
  EXPECT_TRUE(vx_test::Entries(FB->RemoteTmp()).empty());
}

// Stopped while converting, and the machine's conversion killed: the job ends (stopped, or
// lost with the reason), and neither side keeps anything of it.
TEST_F(RemoteMachines, StoppedOrKilledThereNothingIsLeftOnEitherSide) {
  for (const bool stop : {true, false}) {
    const std::string out = FRoot->file(stop ? "out-stop" : "out-kill");
    TRemoteJobSpec s = Spec(*FA, FRoot->file("lib/clip one.mkv"), out);
    s.Program = QString::fromStdString(FRoot->file("held-convert"));
    TRemoteJob job(s);
    TRun run;
    Watch(job, run);
    job.Start();
    ASSERT_TRUE(vx_test::RunEventsUntil([&] { return job.RemotePid() > 0 || run.Ended; }));
    ASSERT_FALSE(run.Ended) << run.Outcome.Reason.toStdString();
    const qint64 pid = job.RemotePid();
    if (stop)
      job.Stop();
    else
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(vx_test::RunEventsUntil([&] { return run.Ended; }));
    EXPECT_EQ(run.Outcome.End, stop ? TRemoteEnd::Stopped : TRemoteEnd::Lost) << run.Outcome.Reason.toStdString();
    if (!stop) {
      EXPECT_TRUE(run.Outcome.Reason.contains(QStringLiteral("killed"))) << run.Outcome.Reason.toStdString();
    }
    EXPECT_TRUE(vx_test::RunEventsUntil([&] { return vx_test::ProcessState(pid) == 0; }));
    EXPECT_TRUE(vx_test::Entries(FA->RemoteTmp()).empty());
    EXPECT_TRUE(vx_test::Entries(out).empty());
  }
}

// Paused there (SIGSTOP), the conversion does not go on even when it could; resumed, it
// finishes as if nothing happened.
TEST_F(RemoteMachines, APausedConversionThereWaitsAndThenFinishes) {
  TRemoteJobSpec s = Spec(*FB, FRoot->file("lib/clip one.mkv"), FRoot->file("out-pause"));
  s.Program = QString::fromStdString(FRoot->file("held-convert"));
  TRemoteJob job(s);
  TRun run;
  Watch(job, run);
  job.Start();
  ASSERT_TRUE(vx_test::RunEventsUntil([&] { return job.RemotePid() > 0 || run.Ended; }));
  ASSERT_FALSE(run.Ended) << run.Outcome.Reason.toStdString();
  const qint64 pid = job.RemotePid();
  ASSERT_TRUE(job.Pause(true));
  ASSERT_TRUE(vx_test::RunEventsUntil([&] { return vx_test::ProcessState(pid) == 'T'; }));
  const int gate = OpenGate();  // it could go on now, but it is stopped
  EXPECT_EQ(vx_test::ProcessState(pid), 'T');
  EXPECT_EQ(run.Reports, 0);
  ASSERT_TRUE(job.Pause(false));
  const bool ended = vx_test::RunEventsUntil([&] { return run.Ended; });
  ::close(gate);
  ASSERT_TRUE(ended);
  ASSERT_EQ(run.Outcome.End, TRemoteEnd::Finished) << run.Outcome.Reason.toStdString();
  EXPECT_NEAR(vx_test::ProbeDuration(run.Outcome.OutputFile.toStdString()), 2.0, 0.15);
  EXPECT_TRUE(vx_test::Entries(FB->RemoteTmp()).empty());
}

}  // namespace
