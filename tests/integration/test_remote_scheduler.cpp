// The scheduler with remote slots over private OpenSSH servers: a run of eight files over a
// local slot and two machines (one reading and writing through a path mapping, one copying)
// gives the outputs a local run gives; a machine killed in the middle of a row gives the row
// to another slot and leaves nothing partial on either side; a row lost by two machines fails
// with the reason; a stop leaves nothing behind there or here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "machine_check.h"
#include "remote_job.h"
#include "remote_support.h"
#include "scheduler.h"
#include "test_converter_support.h"
#include "vexlo/platform.h"

using namespace vx::app;

namespace {

const std::string CTool = VX_CONVERT;

class RemoteScheduling : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vx_test::EnsureCoreApplication();
    FRoot = std::make_unique<vx_test::TempDir>();
    FA = std::make_unique<vx_test::TPrivateSshd>();
    FB = std::make_unique<vx_test::TPrivateSshd>();
    FUp = FA->Start(FRoot->file("sshd-a")) && FB->Start(FRoot->file("sshd-b"));
    // Eight small clips with pictures and sound (2 s, 320x180), some under names a shell
    // would read as commands.
    const char* names[] = {"$(reboot).mkv", "a;b'c.mkv", "clip 3.mkv", "`id`.mkv", "clip 5.mkv", "clip&6.mkv",
                           "clip 7.mkv", "clip 8.mkv"};
    std::filesystem::create_directories(FRoot->file("lib"));
    int tone = 300;
    for (const char* n : names) {
      vx_test::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                    "sine=frequency=" + std::to_string(tone += 50) + ":duration=2", "-c:v", "mpeg4", "-c:a", "mp2",
                    "-shortest", FRoot->file(std::string("lib/") + n)});
      FClips << QString::fromStdString(FRoot->file(std::string("lib/") + n));
    }
    std::filesystem::create_directory_symlink(FRoot->file("lib"), FRoot->file("lib-there"));
    FVersion = QString::fromStdString(vx_test::Run({CTool, "--version"}).out).section(QLatin1Char(' '), 1, 1);
  }
  static void TearDownTestSuite() {
    FA.reset();
    FB.reset();
    FRoot.reset();
  }
  void SetUp() override {
    if (!FUp) GTEST_SKIP() << "no OpenSSH server could be started here";
    std::vector<TFormatListRow> rows;
    cat.Build(QStringLiteral("/nonexistent/"), rows);
  }

  // A scheduler with one local slot and the machines, each checked first (its answer decides
  // what it is given).
  std::unique_ptr<TConvertScheduler> Make(const QString& out, const QList<TMachine>& machines, const TSshCommand& ssh,
                                          const QString& program = QString::fromStdString(CTool)) {
    auto s = std::make_unique<TConvertScheduler>(cat, texts, 1);
    s->ConvOutPath = out + QLatin1Char('/');
    s->SelectedConvFmtID = cat.FindPreset(QStringLiteral("iPhone"));
    s->Version = FVersion;
    s->RemoteSilenceLimitMs = 60000;
    QList<TRemoteCaps> caps;
    for (const TMachine& m : machines) {
      const TMachineCheckResult r = TMachineCheck(m, ssh, QString::fromStdString(CTool), texts).Run();
      EXPECT_TRUE(r.Ok()) << r.Text.toStdString();
      caps << r.Caps;
    }
    EXPECT_TRUE(s->SetMachines(machines, caps, ssh, program));
    s->OnTaskStarted = [this, p = s.get()](int record) { machine_of[record] = p->Record(record).t_Machine; };
    return s;
  }

  // Serves both event loops (the local slots' main-thread queue, the remote jobs' processes)
  // until the scheduler is idle.
  static bool RunToIdle(TConvertScheduler& s, int limit_ms = 120000) {
    return vx_test::RunEventsUntil(
        [&] {
          vx::CheckSynchronize(5);
          return s.Idle();
        },
        limit_ms);
  }

  static TMachine Machine(const vx_test::TPrivateSshd& sshd) {
    TMachine m;
    m.Login = sshd.Login();
    return m;
  }
  // One ssh configuration for several servers: each one's key, all known hosts.
  static TSshCommand SshForAll(const std::vector<const vx_test::TPrivateSshd*>& servers, const std::string& dir) {
    std::string known, config = "Host *\n  IdentitiesOnly yes\n  GlobalKnownHostsFile /dev/null\n";
    for (const auto* s : servers) {
      known += vx_test::ReadFile(s->Dir + "/known_hosts");
      config += "  IdentityFile " + s->Dir + "/user_key\n";
    }
    std::filesystem::create_directories(dir);
    vx_test::WriteFile(dir + "/known_hosts", known);
    vx_test::WriteFile(dir + "/ssh_config", config + "  UserKnownHostsFile " + dir + "/known_hosts\n");
    TSshCommand c;
    c.Ssh = {QStringLiteral("ssh"), QStringLiteral("-F"), QString::fromStdString(dir + "/ssh_config")};
    return c;
  }
  // The names in a folder that are not whole outputs: temporary files, staging folders.
  static std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> left;
    for (const std::string& n : vx_test::Entries(folder))
      if (n.rfind('.', 0) == 0) left.push_back(n);
    return left;
  }

  static inline std::unique_ptr<vx_test::TempDir> FRoot;
  static inline std::unique_ptr<vx_test::TPrivateSshd> FA, FB;
  static inline bool FUp = false;
  static inline QStringList FClips;
  static inline QString FVersion;
  TPresetCatalogue cat;
  TLanguageTexts texts;
  std::map<int, QString> machine_of;  // the machine each row started on (empty: here)
};

TEST_F(RemoteScheduling, EightFilesOverALocalSlotAndTwoMachinesGiveTheLocalOutputs) {
  // The local run, for comparison.
  const std::string local_out = FRoot->file("out-local");
  std::filesystem::create_directories(local_out);
  {
    TConvertScheduler local(cat, texts, 2);
    local.ConvOutPath = QString::fromStdString(local_out) + QLatin1Char('/');
    local.SelectedConvFmtID = cat.FindPreset(QStringLiteral("iPhone"));
    ASSERT_EQ(local.AddFiles(FClips).Added, 8);
    ASSERT_TRUE(local.StartChecked());
    ASSERT_TRUE(RunToIdle(local));
  }
  // Over the machines: B reads and writes through the shared storage, A gets copies.
  const std::string out = FRoot->file("lib/out-spread");
  std::filesystem::create_directories(out);
  TMachine a = Machine(*FA), b = Machine(*FB);
  b.HerePrefix = QString::fromStdString(FRoot->file("lib"));
  b.TherePrefix = QString::fromStdString(FRoot->file("lib-there"));
  auto s = Make(QString::fromStdString(out), {a, b}, SshForAll({FA.get(), FB.get()}, FRoot->file("ssh-ab")));
  ASSERT_EQ(s->AddFiles(FClips).Added, 8);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  std::map<QString, int> per_machine;
  for (const auto& [record, machine] : machine_of) ++per_machine[machine];
  EXPECT_GE(per_machine[QString()], 1);
  EXPECT_GE(per_machine[a.Name()], 1);
  EXPECT_GE(per_machine[b.Name()], 1);
  for (const TConvFileInfo& r : s->Records()) {
    ASSERT_EQ(r.t_Status, csFinished) << r.t_FileName.toStdString() << ": " << r.t_Reason.toStdString();
    const std::string name = QFileInfo(r.t_OutputFileName).fileName().toStdString();
    EXPECT_EQ(QFileInfo(r.t_OutputFileName).absolutePath().toStdString(), out);
    // The same streams, each ending where the local run's ends.
    const vx_test::TOutputFacts got = vx_test::ProbeOutput(out + "/" + name);
    const vx_test::TOutputFacts want = vx_test::ProbeOutput(local_out + "/" + name);
    ASSERT_EQ(got.streams.size(), want.streams.size()) << name;
    EXPECT_EQ(got.format, want.format) << name;
    for (size_t i = 0; i < got.streams.size(); ++i) {
      EXPECT_EQ(got.streams[i].codec, want.streams[i].codec) << name;
      EXPECT_EQ(got.streams[i].width, want.streams[i].width) << name;
      EXPECT_NEAR(got.streams[i].end, want.streams[i].end, 0.05) << name;
    }
  }
  EXPECT_TRUE(Leftovers(out).empty());
  EXPECT_TRUE(vx_test::Entries(FA->RemoteTmp()).empty());
  EXPECT_TRUE(vx_test::Entries(FB->RemoteTmp()).empty());
}

// A machine switched off in the middle of a row (its server and sessions killed): the row
// goes back to the queue and finishes on the local slot; nothing partial is left here, and
// the machine's own script removed its temporary folder when the session went.
TEST_F(RemoteScheduling, AMachineGoneMidRowGivesTheRowToAnotherSlot) {
  vx_test::TPrivateSshd c;
  ASSERT_TRUE(c.Start(FRoot->file("sshd-c")));
  const std::string out = FRoot->file("out-gone");
  std::filesystem::create_directories(out);
  // The machine's program waits at its start for a gate no one opens: the row is surely
  // converting there when the machine goes.
  const std::string gate = FRoot->file("gate-gone");
  ::mkfifo(gate.c_str(), 0600);
  const std::string held = FRoot->file("held-gone");
  vx_test::WriteFile(held, "#!/bin/sh\nread go < '" + gate + "'\nexec '" + CTool + "' \"$@\"\n");
  std::filesystem::permissions(held, std::filesystem::perms::owner_all);
  auto s = Make(QString::fromStdString(out), {Machine(c)}, vx_test::SshFor(c), QString::fromStdString(held));
  ASSERT_EQ(s->AddFiles({FClips[0], FClips[1]}).Added, 2);
  ASSERT_TRUE(s->StartChecked());
  // Converting there once its script has begun (its errors file is made first).
  ASSERT_TRUE(vx_test::RunEventsUntil([&] {
    vx::CheckSynchronize(5);
    for (const std::string& d : vx_test::Entries(c.RemoteTmp()))
      if (std::filesystem::exists(c.RemoteTmp() + "/" + d + "/errors")) return true;
    return false;
  }));
  c.Kill();
  ASSERT_TRUE(RunToIdle(*s));
  for (const TConvFileInfo& r : s->Records()) {
    ASSERT_EQ(r.t_Status, csFinished) << r.t_FileName.toStdString() << ": " << r.t_Reason.toStdString();
    EXPECT_NEAR(vx_test::ProbeDuration(r.t_OutputFileName.toStdString()), 2.0, 0.15);
  }
  EXPECT_EQ(machine_of.size(), 2u);
  const TConvFileInfo& moved = s->Record(2);
  EXPECT_EQ(moved.t_LostOn, QStringList{Machine(c).Name()});
  EXPECT_TRUE(moved.t_LostReason.contains(Machine(c).Name())) << moved.t_LostReason.toStdString();
  EXPECT_TRUE(Leftovers(out).empty());
  EXPECT_TRUE(vx_test::RunEventsUntil([&] { return vx_test::Entries(c.RemoteTmp()).empty(); }, 10000))
      << vx_test::Run({"sh", "-c", "ls -laR '" + c.RemoteTmp() + "'; ps -ef | grep -e held -e vidod-remote | grep -v grep"}).out;
}

// Two machines that cannot finish (their program goes without a result): the row is lost by
// each once and then fails, with the reason; the local slot is held meanwhile.
TEST_F(RemoteScheduling, ARowLostTwiceFailsWithTheReason) {
  const std::string out = FRoot->file("out-twice");
  std::filesystem::create_directories(out);
  const std::string broken = FRoot->file("broken-convert");
  vx_test::WriteFile(broken, "#!/bin/sh\necho 'out of luck' >&2\nexit 9\n");
  std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
  auto s = Make(QString::fromStdString(out), {Machine(*FA), Machine(*FB)}, SshForAll({FA.get(), FB.get()}, FRoot->file("ssh-ab2")),
                QString::fromStdString(broken));
  // The local slot is held by the first row's conversion, paused as soon as it has started
  // (a call posted from its start runs after it).
  s->OnTaskStarted = [p = s.get()](int record) {
    if (record == 1) vx::MyPostToMainThread([p] { p->Encoder(1).Pause(); });
  };
  ASSERT_EQ(s->AddFiles({FClips[2], FClips[3]}).Added, 2);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(vx_test::RunEventsUntil(
      [&] {
        vx::CheckSynchronize(5);
        return s->Record(2).t_Status == csFailed;
      },
      30000))
      << s->Record(2).t_Status << " " << s->Record(2).t_LostOn.join(',').toStdString() << " "
      << s->Record(2).t_LostReason.toStdString() << " / " << s->Record(1).t_Status;
  const TConvFileInfo& r = s->Record(2);
  EXPECT_EQ(r.t_LostOn.size(), 2);
  EXPECT_TRUE(r.t_Reason.contains(QStringLiteral("out of luck"))) << r.t_Reason.toStdString();
  s->Encoder(1).Resume();
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(s->Record(1).t_Status, csFinished) << s->Record(1).t_Reason.toStdString();
  EXPECT_TRUE(Leftovers(out).empty());
  EXPECT_TRUE(vx_test::Entries(FA->RemoteTmp()).empty());
  EXPECT_TRUE(vx_test::Entries(FB->RemoteTmp()).empty());
}

// A stop while rows convert here and there: every row stops, and nothing of them is left in
// the output folder or on the machine.
TEST_F(RemoteScheduling, AStopLeavesNothingBehindThereOrHere) {
  const std::string out = FRoot->file("out-stop");
  std::filesystem::create_directories(out);
  const std::string gate = FRoot->file("gate-stop");
  ::mkfifo(gate.c_str(), 0600);
  const std::string held = FRoot->file("held-stop");
  vx_test::WriteFile(held, "#!/bin/sh\nread go < '" + gate + "'\nexec '" + CTool + "' \"$@\"\n");
  std::filesystem::permissions(held, std::filesystem::perms::owner_all);
  auto s = Make(QString::fromStdString(out), {Machine(*FA)}, vx_test::SshFor(*FA), QString::fromStdString(held));
  s->OnTaskStarted = [p = s.get()](int record) {
    if (record == 1) vx::MyPostToMainThread([p] { p->Encoder(1).Pause(); });
  };
  ASSERT_EQ(s->AddFiles({FClips[4], FClips[5]}).Added, 2);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(vx_test::RunEventsUntil([&] {
    vx::CheckSynchronize(5);
    for (const std::string& d : vx_test::Entries(FA->RemoteTmp()))
      if (std::filesystem::exists(FA->RemoteTmp() + "/" + d + "/errors")) return true;
    return false;
  }));
  s->Stop(true);
  for (const TConvFileInfo& r : s->Records()) EXPECT_NE(r.t_Status, csConverting);
  EXPECT_EQ(s->Record(2).t_Outcome, TConvOutcome::Stopped);
  EXPECT_TRUE(Leftovers(out).empty());
  EXPECT_TRUE(vx_test::Entries(FA->RemoteTmp()).empty());
}

}  // namespace
