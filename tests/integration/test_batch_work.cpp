// Work on many files: a paused conversion holds still (no output, no processor time) and
// resumes to the same output; pausing after the current files; a folder's tree kept in the
// output folder; watched folders with vidod-convert --watch (a file copied in slowly, a file
// that is no media, a restart). Outputs are checked with ffprobe.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "probe.h"
#include "row_look.h"
#include "scheduler.h"
#include "test_converter_support.h"
#include "test_support.h"
#include "vexlo/platform.h"

using namespace vx::app;

namespace {

const QString CWav = QStringLiteral(VX_MEDIA "/conv_d.wav");
const QString CLong = QStringLiteral(VX_MEDIA "/conv_long.mp4");
const std::string CTool = VX_CONVERT;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Video packets of a file as ffprobe counts them.
int VideoPackets(const QString& file) {
  const vx_test::TRunResult r = vx_test::Run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                               "-show_entries", "stream=nb_read_packets", "-of", "default=nw=1:nk=1",
                                               file.toStdString()});
  return r.out.empty() ? -1 : std::atoi(r.out.c_str());
}

std::vector<QJsonObject> Events(const std::string& out);

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TFormatListRow> rows;
    cat.Build(QStringLiteral("/nonexistent/"), rows);
    out = QString::fromStdString(dir.path()) + QStringLiteral("/out/");
  }
  std::unique_ptr<TConvertScheduler> Make(int slot_count) {
    auto s = std::make_unique<TConvertScheduler>(cat, texts, slot_count);
    s->ConvOutPath = out;
    s->SelectedConvFmtID = 1;
    return s;
  }
  // Serves the main-thread queue until `done` holds; false after the hang guard.
  static bool Pump(const std::function<bool()>& done, int guard_s = 100) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guard_s);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      vx::CheckSynchronize(20);
    }
    return true;
  }
  QString Copy(const QString& from, const QString& name) {
    const QString to = QString::fromStdString(dir.path()) + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::copy(from, to);
    return to;
  }

  vx_test::TempDir dir;
  QString out;
  TPresetCatalogue cat;
  TLanguageTexts texts;
};

// A paused conversion: once the library says its worker holds, the output does not grow, no
// progress comes and the process uses (next to) no processor time over a second; resumed,
// it gives as many pictures as a conversion that never paused. Its row says "Paused" and
// keeps its bar.
TEST_F(Batch, APausedConversionHoldsStillAndResumesToTheSameOutput) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;  // MPEG-4 640x360 with AAC: seconds of work for 10 s of video
  s->Encoder(1).SetProgressInterval(100);
  bool asked = false;
  s->OnProgress = [&](int record, const vx::TProgressInfo& p) {
    if (!asked && p.CurrentDuration > 0 && p.CurrentDuration != INT64_MAX) asked = s->PauseRecord(record);
  };
  ASSERT_EQ(s->AddFiles({Copy(CLong, QStringLiteral("paused.mp4"))}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(Pump([&] { return asked || s->Idle(); }));
  if (!asked) GTEST_SKIP() << "the conversion ended before its first progress report";
  const TConvFileInfo& r = s->Record(1);
  EXPECT_TRUE(r.t_Paused);
  EXPECT_TRUE(s->RunPaused());
  const TRowLook look = LookOf(r, texts);
  EXPECT_EQ(look.Icon, TRowIcon::Paused);
  EXPECT_TRUE(look.Progress.startsWith(texts.StatusPaused)) << look.Progress.toStdString();
  EXPECT_GE(look.Percent, 0);

  // The library's word that the pause has taken hold; reports already on their way are
  // delivered before the counters are taken.
  ASSERT_TRUE(Pump([&] { return s->Encoder(1).Holding(); }, 60));
  vx::CheckSynchronize(0);
  const int reports = r.t_Reports;
  const int64_t size = QFileInfo(r.t_PartFile.Path).size();
  const double cpu = ProcessCpuSeconds();
  // The next progress report must not come within the guard time.
  EXPECT_FALSE(Pump([&] { return r.t_Reports != reports; }, 1)) << "a progress report came while paused";
  const double used = ProcessCpuSeconds() - cpu;
  RecordProperty("paused_cpu_seconds", std::to_string(used));
  EXPECT_EQ(QFileInfo(r.t_PartFile.Path).size(), size);
  EXPECT_LT(used, 0.15) << "the paused conversion used " << used << " s of processor time in a second";

  ASSERT_TRUE(s->ResumeRecord(1));
  EXPECT_FALSE(r.t_Paused);
  ASSERT_TRUE(Pump([&] { return s->Idle(); }));
  ASSERT_EQ(r.t_Outcome, TConvOutcome::Finished) << r.t_Reason.toStdString();
  const QString paused_output = r.t_OutputFileName;

  // The same file without a pause.
  asked = true;
  ASSERT_EQ(s->AddFiles({Copy(CLong, QStringLiteral("plain.mp4"))}).Added, 1);
  s->SetChecked(0, false);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(Pump([&] { return s->Idle(); }));
  ASSERT_EQ(s->Record(2).t_Outcome, TConvOutcome::Finished);
  const int frames = VideoPackets(s->Record(2).t_OutputFileName);
  EXPECT_GT(frames, 200);
  EXPECT_EQ(VideoPackets(paused_output), frames);
  EXPECT_NEAR(vx_test::ProbeDuration(paused_output.toStdString()), vx_test::ProbeDuration(s->Record(2).t_OutputFileName.toStdString()), 0.05);
}

// Four rows, two slots: the pause asked for while the first two convert lets them finish and
// starts nothing more; the run is then paused with two rows queued, and a resume converts them.
TEST_F(Batch, PauseAfterTheCurrentFilesFinishesTwoAndKeepsTwoQueued) {
  auto s = Make(2);
  QStringList files;
  for (int i = 1; i <= 4; ++i) files << Copy(CWav, QStringLiteral("q%1.wav").arg(i));
  int started = 0, pause_changes = 0;
  s->OnTaskStarted = [&](int) {
    if (++started == 2) s->PauseAfterCurrent();
  };
  s->OnPauseChanged = [&] { ++pause_changes; };
  ASSERT_EQ(s->AddFiles(files).Added, 4);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(Pump([&] { return s->RunPaused(); }));
  EXPECT_EQ(started, 2);
  EXPECT_EQ(s->CheckAllFFEncoder(), 0);
  EXPECT_FALSE(s->Idle()) << "a paused run is not over";
  EXPECT_GE(pause_changes, 2) << "the pause asked for, and the pause taken hold";
  int finished = 0, queued = 0;
  for (const TConvFileInfo& r : s->Records()) {
    finished += r.t_Status == csFinished ? 1 : 0;
    queued += r.t_Status == csQueued ? 1 : 0;
  }
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(queued, 2);
  EXPECT_EQ(s->Record(3).t_Status, csQueued);
  EXPECT_EQ(s->Record(4).t_Status, csQueued);

  s->ResumeAll();
  ASSERT_TRUE(Pump([&] { return s->Idle(); }));
  EXPECT_EQ(started, 4);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(s->Record(i).t_Outcome, TConvOutcome::Finished) << i;
    EXPECT_NEAR(vx_test::ProbeDuration(s->Record(i).t_OutputFileName.toStdString()), 2.0, 0.1) << i;
  }
}

// The whole run paused: every running conversion paused and nothing new starting, then all
// of it going on. A stop of a paused run finishes the outputs as a stop does.
TEST_F(Batch, ThePausedRunStopsLikeARunningOne) {
  auto s = Make(2);
  s->SelectedConvFmtID = 10;
  bool paused = false;
  s->OnProgress = [&](int, const vx::TProgressInfo& p) {
    if (!paused && p.CurrentDuration > 0 && p.CurrentDuration != INT64_MAX) {
      paused = true;
      s->PauseAll();
    }
  };
  ASSERT_EQ(s->AddFiles({Copy(CLong, QStringLiteral("s1.mp4")), Copy(CLong, QStringLiteral("s2.mp4")),
                         Copy(CWav, QStringLiteral("s3.wav"))})
                .Added,
            3);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(Pump([&] { return paused || s->Idle(); }));
  if (!paused) GTEST_SKIP() << "the conversions ended before their first progress report";
  EXPECT_TRUE(s->RunPaused());
  EXPECT_EQ(s->Record(3).t_Status, csQueued);
  ASSERT_TRUE(Pump([&] { return s->Encoder(1).Holding() || !s->Record(1).t_Paused; }, 60));
  s->Stop(true);
  EXPECT_FALSE(s->RunPaused());
  for (int i = 1; i <= 2; ++i) {
    const TConvFileInfo& r = s->Record(i);
    EXPECT_FALSE(r.t_Paused);
    if (r.t_Outcome != TConvOutcome::Stopped) continue;  // one that had not started its pictures yet
    ASSERT_FALSE(r.t_OutputFileName.isEmpty());
    EXPECT_GT(vx_test::ProbeDuration(r.t_OutputFileName.toStdString()), 0.0) << "the stopped output is whole";
  }
  EXPECT_EQ(s->Record(3).t_Status, csNormal);
}

// A folder given keeps its tree below the output folder: equal names in different folders
// stay apart, and a name taken in one folder is numbered there alone.
TEST_F(Batch, AFolderGivenKeepsItsTreeInTheOutputFolder) {
  const QString in = QString::fromStdString(dir.path()) + QStringLiteral("/in");
  for (const char* name : {"in/a.wav", "in/2024/a.wav", "in/2024/Rome/a.wav", "in/2024/Rome/b.wav", "in/2023/Rome/a.wav"})
    Copy(CWav, QString::fromLatin1(name));
  QDir().mkpath(out + QStringLiteral("2024/Rome"));
  vx_test::WriteFile((out + QStringLiteral("2024/Rome/a.mp3")).toStdString(), "taken");
  const vx_test::TRunResult r =
      vx_test::Run({CTool, "--preset", "1", "--out", out.toStdString(), in.toStdString()}, true);
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* name : {"a.mp3", "2024/a.mp3", "2024/Rome/a(1).mp3", "2024/Rome/b.mp3", "2023/Rome/a.mp3"}) {
    const std::string file = (out + QString::fromLatin1(name)).toStdString();
    EXPECT_NEAR(vx_test::ProbeDuration(file), 2.0, 0.1) << name;
  }
  EXPECT_EQ(vx_test::ReadFile((out + QStringLiteral("2024/Rome/a.mp3")).toStdString()), "taken");
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("2023/Rome/a(1).mp3")));

  // Turned off, every output lands in the output folder itself, numbered there.
  const QString flat = QString::fromStdString(dir.path()) + QStringLiteral("/flat/");
  const vx_test::TRunResult f = vx_test::Run(
      {CTool, "--preset", "1", "--no-folder-tree", "--out", flat.toStdString(), (in + QStringLiteral("/2024")).toStdString()}, true);
  ASSERT_EQ(f.status, 0) << f.out;
  QStringList names = QDir(flat).entryList(QDir::Files);
  names.sort();
  EXPECT_EQ(names, (QStringList{"a(1).mp3", "a.mp3", "b.mp3"}));
}

// Ctrl-Z on the command line: the conversions are paused through the library ("paused"
// event) before the process stops; SIGCONT resumes them ("resumed") and the output is whole.
TEST_F(Batch, TheCommandLinePausesAtSigtstpAndResumesAtSigcont) {
  const QString source = Copy(CLong, QStringLiteral("cli.mp4"));
  bool stop_sent = false, cont_sent = false;
  const vx_test::TRunResult r = vx_test::RunWatching(
      {CTool, "--json", "--preset", "10", "--out", out.toStdString(), source.toStdString()}, false,
      [&](const std::string& text, pid_t pid) {
        if (!stop_sent && text.find("\"event\":\"progress\"") != std::string::npos) {
          stop_sent = true;
          kill(pid, SIGTSTP);
        }
        if (stop_sent && !cont_sent && text.find("\"event\":\"paused\"") != std::string::npos) {
          // As a shell does, continue it once it has stopped (it tells "paused" first, then
          // stops itself): a SIGCONT before the stop would be lost. The wait leaves the
          // child's state to be collected (WNOWAIT) and also ends should it exit instead.
          cont_sent = true;
          siginfo_t info{};
          waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT);
          kill(pid, SIGCONT);
        }
      });
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(stop_sent) << r.out;
  const std::vector<QJsonObject> ev = Events(r.out);
  std::vector<QString> order;
  for (const QJsonObject& e : ev) {
    const QString name = e.value(QStringLiteral("event")).toString();
    if (name == QLatin1String("paused") || name == QLatin1String("resumed") || name == QLatin1String("finished"))
      order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("paused"), QStringLiteral("resumed"), QStringLiteral("finished")}))
      << r.out;
  for (const QJsonObject& e : ev)
    if (e.value(QStringLiteral("event")).toString() == QLatin1String("paused")) {
      EXPECT_FALSE(e.value(QStringLiteral("after_current")).toBool());
      EXPECT_EQ(e.value(QStringLiteral("converting")).toArray().size(), 1);
    }
  EXPECT_NEAR(vx_test::ProbeDuration((out + QStringLiteral("cli.mp4")).toStdString()), 10.0, 0.2);
}

// The keys on a terminal: a lets the running file finish and then pauses ("paused" with
// after_current), p resumes; the terminal's settings are given back at the end.
TEST_F(Batch, TheKeysOnATerminalPauseAfterTheCurrentFileAndResume) {
  const QString first = Copy(CLong, QStringLiteral("k1.mp4")), second = Copy(CLong, QStringLiteral("k2.mp4"));
  int master = -1;
  termios before{};
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string out_dir = out.toStdString(), a = first.toStdString(), b = second.toStdString();
    execl(CTool.c_str(), CTool.c_str(), "--json", "--jobs", "1", "--preset", "10", "--out", out_dir.c_str(), a.c_str(),
          b.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_EQ(tcgetattr(master, &before), 0);
  std::string text;
  bool after_sent = false, resume_sent = false;
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  int status = -1;
  while (std::chrono::steady_clock::now() < guard) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
    if (!after_sent && text.find("\"event\":\"progress\"") != std::string::npos) {
      after_sent = true;
      ASSERT_EQ(write(master, "a", 1), 1);
    }
    if (after_sent && !resume_sent && text.find("\"event\":\"paused\"") != std::string::npos) {
      resume_sent = true;
      ASSERT_EQ(write(master, "p", 1), 1);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  // What the terminal looks like once the program is gone: as before it started.
  termios after{};
  const bool readable = tcgetattr(master, &after) == 0;
  close(master);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  ASSERT_TRUE(readable);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
  std::vector<QString> order;
  bool after_current = false;
  for (const QJsonObject& e : Events(text)) {
    const QString name = e.value(QStringLiteral("event")).toString();
    if (name == QLatin1String("paused")) after_current = e.value(QStringLiteral("after_current")).toBool();
    if (name == QLatin1String("paused") || name == QLatin1String("resumed") || name == QLatin1String("started"))
      order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("started"), QStringLiteral("paused"), QStringLiteral("resumed"),
                                          QStringLiteral("started")}))
      << text;
  EXPECT_TRUE(after_current);
  EXPECT_NEAR(vx_test::ProbeDuration((out + QStringLiteral("k2.mp4")).toStdString()), 10.0, 0.2);
}

// --- watched folders ---

std::vector<QJsonObject> Events(const std::string& out) {
  std::vector<QJsonObject> events;
  for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
    const QJsonDocument d = QJsonDocument::fromJson(line);
    if (d.isObject()) events.push_back(d.object());
  }
  return events;
}

int Count(const std::vector<QJsonObject>& events, const char* event, const QString& source) {
  int n = 0;
  for (const QJsonObject& e : events)
    if (e.value(QStringLiteral("event")).toString() == QLatin1String(event) &&
        e.value(QStringLiteral("source")).toString() == source)
      ++n;
  return n;
}

// A file copied into the watched folder in pieces is converted once, after its last piece,
// whole, into the output folder (its subfolder kept); a file that is no media is noted once.
// A second run (a restart) converts a file that came while nothing watched, and neither of
// the first run's files again.
TEST_F(Batch, WatchedFolderConvertsEachNewFileOnceWhenItIsWhole) {
  const QString in = QString::fromStdString(dir.path()) + QStringLiteral("/watched/");
  QDir().mkpath(in + QStringLiteral("trip"));
  const QString slow = in + QStringLiteral("trip/slow.wav");
  const QString notes = in + QStringLiteral("notes.txt");
  vx_test::WriteFile(notes.toStdString(), "not a medium\n");
  const std::string bytes = vx_test::ReadFile(CWav.toStdString());
  std::atomic<int64_t> last_piece_at{0};
  auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  // The copy: five pieces a fifth of a second apart (well within the quiet time).
  std::thread copier([&] {
    QFile f(slow);
    if (!f.open(QIODevice::WriteOnly)) return;
    const size_t piece = bytes.size() / 5 + 1;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      f.write(bytes.data() + at, static_cast<qint64>(std::min(piece, bytes.size() - at)));
      f.flush();
      last_piece_at = now_ms();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  int64_t started_at = 0;
  const std::vector<std::string> argv = {CTool,           "--json",       "--preset",  "1",
                                         "--out",         out.toStdString(), "--watch", in.toStdString(),
                                         "--watch-subfolders", "--quiet-time", "1.5"};
  const vx_test::TRunResult first = vx_test::RunAndInterrupt(argv, [&](const std::string& text) {
    const std::vector<QJsonObject> ev = Events(text);
    if (!started_at && Count(ev, "started", slow) > 0) started_at = now_ms();
    return Count(ev, "finished", slow) > 0 && Count(ev, "skipped", notes) > 0;
  });
  copier.join();
  const std::vector<QJsonObject> ev1 = Events(first.out);
  EXPECT_EQ(Count(ev1, "started", slow), 1) << first.out;
  EXPECT_EQ(Count(ev1, "finished", slow), 1) << first.out;
  EXPECT_EQ(Count(ev1, "skipped", notes), 1) << first.out;
  EXPECT_GT(started_at, last_piece_at.load()) << "taken before its last piece";
  EXPECT_NEAR(vx_test::ProbeDuration((out + QStringLiteral("trip/slow.mp3")).toStdString()), 2.0, 0.1);

  // Closed; a file comes meanwhile; the next run takes it, and only it.
  const QString later = in + QStringLiteral("later.wav");
  QFile::copy(CWav, later);
  const vx_test::TRunResult second = vx_test::RunAndInterrupt(
      argv, [&](const std::string& text) { return Count(Events(text), "finished", later) > 0; });
  const std::vector<QJsonObject> ev2 = Events(second.out);
  EXPECT_EQ(Count(ev2, "finished", later), 1) << second.out;
  EXPECT_EQ(Count(ev2, "started", slow), 0) << second.out;
  EXPECT_EQ(Count(ev2, "skipped", notes), 0) << second.out;
  EXPECT_NEAR(vx_test::ProbeDuration((out + QStringLiteral("later.mp3")).toStdString()), 2.0, 0.1);
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("trip/slow(1).mp3")));
  EXPECT_TRUE(QFileInfo::exists(slow)) << "without a done folder the sources stay";
}

// Converted sources move into the done folder (their tree kept); an output folder inside the
// watched folder is refused before anything starts.
TEST_F(Batch, WatchedSourcesMoveToTheDoneFolderAndOutputsStayOutside) {
  const QString in = QString::fromStdString(dir.path()) + QStringLiteral("/w/");
  const QString done = QString::fromStdString(dir.path()) + QStringLiteral("/done/");
  QDir().mkpath(in);
  const QString file = in + QStringLiteral("it's [1] $(x).wav");
  QFile::copy(CWav, file);
  const vx_test::TRunResult r = vx_test::RunAndInterrupt(
      {CTool, "--json", "--preset", "1", "--out", out.toStdString(), "--watch", in.toStdString(), "--done-folder",
       done.toStdString(), "--quiet-time", "0.3"},
      [&](const std::string& text) { return Count(Events(text), "finished", file) > 0; });
  EXPECT_EQ(Count(Events(r.out), "finished", file), 1) << r.out;
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_NEAR(vx_test::ProbeDuration((done + QStringLiteral("it's [1] $(x).wav")).toStdString()), 2.0, 0.1);
  EXPECT_NEAR(vx_test::ProbeDuration((out + QStringLiteral("it's [1] $(x).mp3")).toStdString()), 2.0, 0.1);

  const vx_test::TRunResult inside =
      vx_test::Run({CTool, "--preset", "1", "--out", (in + QStringLiteral("converted")).toStdString(), "--watch",
                    in.toStdString()},
                   true);
  EXPECT_EQ(inside.status, 2) << inside.out;
  EXPECT_NE(inside.out.find("inside the watched folder"), std::string::npos) << inside.out;
}

}  // namespace
