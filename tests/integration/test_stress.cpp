// Storms and soaks: stop, pause and resume at random points of short jobs (stream copy,
// encoding, join), two jobs at once, the encoder component destroyed in the middle of its
// tasks, and a task list of many rows added, converted and cleared. The counts and the seed
// come from the environment (stress_support.h): the suite runs small counts, scripts/stress.sh
// long ones. After every job: OnTerminate came exactly once, no codec context and no
// transcoder is left, the process holds no more descriptors or threads than before, and the
// output is readable by ffprobe (whole, when the job finished) or absent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "job_support.h"
#include "owners.h"
#include "scheduler.h"
#include "stress_support.h"
#include "test_support.h"
#include "vexlo/ff_encoder.h"
#include "vexlo/format.h"
#include "vexlo/platform.h"

#ifndef VX_STRESS_ASAN
// Live C++ allocations of the process, counted for the task list's figures. The sanitizer
// build keeps its own operator new (it checks new/delete pairs), and goes without the count.
namespace {
std::atomic<int64_t> GLiveNews{0};
}
void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  GLiveNews.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (!p) return;
  GLiveNews.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
static int64_t LiveNews() { return GLiveNews.load(); }
#else
static int64_t LiveNews() { return -1; }
#endif

using namespace vx_test;
namespace fs = std::filesystem;

namespace {

// --- the three kinds of short job ---

enum class TKind { Copy, Encode, Join };
const char* KindName(TKind k) { return k == TKind::Copy ? "copy" : k == TKind::Encode ? "encode" : "join"; }

const std::string CClip = VX_MEDIA "/stress_clip.mp4";  // 160x120 25 fps H.264 + AAC, 2 s
constexpr double CClipSeconds = 2.0;
const std::string CParts[3] = {VX_MEDIA "/stress_part1.mp4", VX_MEDIA "/stress_part2.mp4",
                               VX_MEDIA "/stress_part3.mp4"};  // the same, 1 s each
constexpr double CPartsSeconds = 3.0;

struct TJobPlan {
  TKind kind = TKind::Copy;
  std::string container;    // the output's ending
  std::string options;      // the output's option text
  double seconds = 0;       // length of a finished output
  std::string Describe() const { return std::string(KindName(kind)) + " into ." + container + " (" + options + ")"; }
};

TJobPlan PlanJob(TKind kind, TDice& dice) {
  TJobPlan p;
  p.kind = kind;
  const char* containers[] = {"mkv", "mp4", "ts"};
  p.container = dice.Pick(containers);
  switch (kind) {
    case TKind::Copy:
      p.options = "-c copy";
      p.seconds = CSourceDuration;
      break;
    case TKind::Encode:
      p.options = dice.Chance(0.5) ? "-c:v mpeg4 -c:a aac" : "-c:v mpeg4 -c:a aac -stage_threads 0";
      p.seconds = CClipSeconds;
      break;
    case TKind::Join:
      p.options = dice.Chance(0.5) ? "-c:v mpeg4 -c:a aac" : "-c copy";
      p.seconds = CPartsSeconds;
      break;
  }
  return p;
}

// A job of the plan on a transcoder, with its terminations counted where the count outlives it.
struct TStormJob {
  TJob j;
  std::shared_ptr<std::atomic<int>> terminations = std::make_shared<std::atomic<int>>(0);
  TStormJob() {
    std::shared_ptr<std::atomic<int>> count = terminations;
    j.job.OnTerminate = [count](void*) { ++*count; };
  }
  bool Open(const TJobPlan& p, const std::string& out) {
    if (p.kind != TKind::Join) return j.Open({{"", p.kind == TKind::Copy ? CSource : CClip}}, p.options, out);
    try {
      for (const std::string& part : CParts) {
        j.job.ParseOptions("");
        if (j.job.opt_input_file(nullptr, part) < 0) {
          j.error = j.job.LastErrMsg();
          return false;
        }
      }
      j.job.ParseOptions(p.options);
      if (j.job.opt_output_file(out, true) < 0 || j.job.UpdateJoinMode() < 0) {
        j.error = j.job.LastErrMsg();
        return false;
      }
    } catch (const std::exception& e) {
      j.error = e.what();
      return false;
    }
    return true;
  }
  bool Terminated() const { return terminations->load() > 0; }
};

// What the storms did and how the jobs ended.
struct TTally {
  std::map<std::string, int> kinds;
  int finished = 0, stopped_kept = 0, stopped_absent = 0, failed = 0, failed_unreadable = 0;
  int pauses = 0, resumes = 0, stops = 0, second_stops = 0, before_start = 0;
  void Print(const char* storm, int iterations, double seconds) const {
    std::string k;
    for (const auto& [name, n] : kinds) k += (k.empty() ? "" : ", ") + name + " " + std::to_string(n);
    std::printf("stress %s: %d iterations, %d jobs (%s) in %.1f s: finished %d, stopped and kept %d, "
                "stopped leaving no file %d, failed after a second stop %d (its output unreadable %d); pauses %d, "
                "resumes %d, stops %d (second stops %d, before the start %d)\n",
                storm, iterations, finished + stopped_kept + stopped_absent + failed, k.c_str(), seconds, finished,
                stopped_kept, stopped_absent, failed, failed_unreadable, pauses, resumes, stops, second_stops,
                before_start);
    std::fflush(stdout);
  }
};

// The last lines the library logged at warning level or above, for the failure messages.
class TRecentLines {
 public:
  void Install() {
    vx::FFLogger()->SetOnLog([this](const void*, uint32_t, vx::TLogLevel level, const std::string& m) {
      if (level > vx::llWarning) return;
      std::lock_guard<std::mutex> g(FLock);
      FLines.push_back(m);
      if (FLines.size() > 12) FLines.erase(FLines.begin());
    });
  }
  std::string Take() {
    std::lock_guard<std::mutex> g(FLock);
    std::string text;
    for (const std::string& l : FLines) text += "\n  library: " + l;
    FLines.clear();
    return text;
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FLines;  // guarded by FLock
};

TRecentLines& RecentLines() {
  static TRecentLines* lines = new TRecentLines;
  return *lines;
}

class Stress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadEngineLibraries();
    RecentLines().Install();
    std::printf("stress seed %" PRIu64 " (VX_STRESS_SEED=%" PRIu64 " replays it), %d iterations, %d rows\n",
                StressSettings().Seed, StressSettings().Seed, StressSettings().N, StressSettings().Rows);
    std::fflush(stdout);
  }
  void SetUp() override {
    ::testing::Test::RecordProperty("stress_seed", std::to_string(StressSettings().Seed));
    start = std::chrono::steady_clock::now();
  }
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Iterations of this storm: all of them, or the one asked for.
  template <class F>
  void Iterate(const char* storm, uint32_t storm_id, int count, F&& body) {
    const TStressSettings& s = StressSettings();
    for (int i = 0; i < count && !HasFailure(); ++i) {
      if (s.Only >= 0 && i != s.Only) continue;
      const std::string where = vx::Format("%s iteration %d (VX_STRESS_SEED=%u VX_STRESS_ONLY=%d)", storm, i, s.Seed, i);
      SCOPED_TRACE(where);
      TDice dice(s.Seed, storm_id, i);
      RecentLines().Take();
      guard.Arm(where, 180);
      body(dice, i);
      guard.Disarm();
    }
  }
  // The process holds what it held before: no codec context, no transcoder, no descriptor,
  // no thread more (threads may still be on their way out).
  void ExpectNothingLeft(int fds, int threads) {
    EXPECT_EQ(vx::LiveCodecContexts(), 0) << "codec contexts left open";
    EXPECT_EQ(vx::TTranscoder::LiveCount(), 0) << "transcoders left";
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threads; }, 30))
        << ThreadCount() << " threads, " << threads << " before";
    EXPECT_LE(OpenDescriptors(), fds) << "descriptors left open";
  }
  // A job that ended: its termination counted once, its codecs closed, its output whole when it
  // finished, else readable or absent.
  void CheckEnded(TStormJob& sj, const TJobPlan& p, const std::string& out, bool second_stop, TTally& tally) {
    EXPECT_EQ(sj.terminations->load(), 1) << p.Describe();
    EXPECT_EQ(vx::LiveCodecContexts(), 0) << p.Describe() << ": codec contexts left after the termination";
    const bool finished = sj.j.job.Finished();
    const bool failed = sj.j.job.FatalException();
    if (!second_stop) {
      // A stop ends a job in good order; only giving up the writes may fail it.
      EXPECT_FALSE(failed) << p.Describe() << ": " << sj.j.job.FatalMessage();
    }
    const TOutputState o = ProbeOutputState(out);
    if (o.exists && failed) {
      // Writes given up: the job says it failed, and its end may be missing (the converter
      // discards such a file; the library leaves it to its caller).
      if (!o.readable) ++tally.failed_unreadable;
    } else if (o.exists) {
      EXPECT_TRUE(o.readable) << p.Describe() << (finished ? ", finished" : ", stopped") << ": " << o.complaint
                              << RecentLines().Take();
    }
    if (finished) {
      ++tally.finished;
      EXPECT_TRUE(o.exists) << p.Describe();
      EXPECT_NEAR(o.duration, p.seconds, 0.25) << p.Describe();
    } else if (failed) {
      ++tally.failed;
    } else if (o.exists) {
      ++tally.stopped_kept;
      EXPECT_LT(o.duration, p.seconds + 0.25) << p.Describe();
    } else {
      ++tally.stopped_absent;
    }
    ++tally.kinds[KindName(p.kind)];
  }

  TempDir dir;
  THangGuard guard;
  std::chrono::steady_clock::time_point start;
};

// A moment of a running job: at once, or a random number of its progress reports further on
// (a paused job reports nothing: at once then; the caller may wait for the pause to take
// hold); false when the job has ended meanwhile.
bool WaitForAMoment(TStormJob& sj, TDice& dice, bool paused = false) {
  if (!paused && dice.Chance(0.8)) {
    const int reports = sj.j.progress_reports.load() + dice.Between(1, 40);
    WaitFor([&] { return sj.j.progress_reports.load() >= reports || sj.Terminated(); }, 120);
  }
  return !sj.Terminated();
}

// Pauses, resumes and stops the running job at random moments, then lets it end; returns
// whether a second stop gave up its writes.
bool Storm(TStormJob& sj, const TJobPlan& p, TDice& dice, TTally& tally) {
  sj.j.job.ReportInterval = dice.Pick({int64_t{0}, int64_t{10000}, int64_t{100000}});
  std::shared_ptr<vx::TMyThread> t = sj.j.job.StartConvert(true);
  if (!t) {
    ADD_FAILURE() << "no worker: " << sj.j.job.FatalMessage();
    return false;
  }
  bool paused = false, stopped = false, second = false;
  if (dice.Chance(0.1)) {
    // Before the worker has started: a pause holds nothing yet, a stop ends the job at once.
    ++tally.before_start;
    if (dice.Chance(0.5)) {
      sj.j.job.Pause();
      ++tally.pauses;
    } else {
      sj.j.job.Stop(false);
      ++tally.stops;
      stopped = true;
    }
  }
  t->Resume();
  const int steps = dice.Between(0, 4);
  for (int step = 0; step < steps && !stopped; ++step) {
    if (!WaitForAMoment(sj, dice, paused)) break;
    if (paused && dice.Chance(0.3))
      WaitFor([&] { return t->Holding() || sj.Terminated(); }, 120);  // the pause has taken hold
    if (paused && dice.Chance(0.7)) {
      sj.j.job.Resume();
      ++tally.resumes;
      paused = false;
    } else if (!paused && dice.Chance(0.6)) {
      sj.j.job.Pause();
      ++tally.pauses;
      paused = true;
    } else {
      sj.j.job.Stop(false);
      ++tally.stops;
      stopped = true;
      if (dice.Chance(0.05)) {
        // Asked again while it ends (at once, or after its next report): the writes are given up.
        if (dice.Chance(0.5)) {
          const int reports = sj.j.progress_reports.load() + 1;
          WaitFor([&] { return sj.j.progress_reports.load() >= reports || sj.Terminated(); }, 120);
        }
        sj.j.job.Stop(false);
        ++tally.second_stops;
        second = true;
      }
    }
  }
  if (paused && !stopped) {
    sj.j.job.Resume();
    ++tally.resumes;
  }
  EXPECT_TRUE(WaitFor([&] { return sj.Terminated(); }, 120)) << "no termination: " << p.Describe();
  sj.j.job.Stop(true);  // returns once the worker is done
  return second;
}

}  // namespace

TEST_F(Stress, StopPauseAndResumeAtRandomMoments) {
  TTally tally;
  const int fds = OpenDescriptors();
  const int threads = ThreadCount();
  Iterate("storm", 1, StressSettings().N, [&](TDice& dice, int i) {
    const TKind kinds[] = {TKind::Copy, TKind::Encode, TKind::Join};
    const TJobPlan p = PlanJob(kinds[i % 3], dice);
    const std::string out = dir.file("storm" + std::to_string(i) + "." + p.container);
    std::shared_ptr<std::atomic<int>> terminations;
    {
      TStormJob sj;
      terminations = sj.terminations;
      ASSERT_TRUE(sj.Open(p, out)) << p.Describe() << ": " << sj.j.error;
      const bool second = Storm(sj, p, dice, tally);
      CheckEnded(sj, p, out, second, tally);
    }
    EXPECT_EQ(terminations->load(), 1) << "destroying the transcoder reported its end again";
    ExpectNothingLeft(fds, threads);
    std::error_code ec;
    fs::remove(out, ec);
  });
  tally.Print("storm", StressSettings().N, Elapsed());
}

TEST_F(Stress, TwoJobsAtOnce) {
  TTally tally;
  const int fds = OpenDescriptors();
  const int threads = ThreadCount();
  Iterate("pair", 2, StressSettings().N, [&](TDice& dice, int i) {
    const TKind kinds[] = {TKind::Copy, TKind::Encode, TKind::Join};
    const TJobPlan plans[2] = {PlanJob(dice.Pick(kinds), dice), PlanJob(dice.Pick(kinds), dice)};
    std::string outs[2];
    {
      TStormJob jobs[2];
      for (int k = 0; k < 2; ++k) {
        outs[k] = dir.file("pair" + std::to_string(i) + "_" + std::to_string(k) + "." + plans[k].container);
        ASSERT_TRUE(jobs[k].Open(plans[k], outs[k])) << plans[k].Describe() << ": " << jobs[k].j.error;
        jobs[k].j.job.ReportInterval = 10000;
      }
      std::shared_ptr<vx::TMyThread> t[2] = {jobs[0].j.job.StartConvert(true), jobs[1].j.job.StartConvert(true)};
      ASSERT_TRUE(t[0] && t[1]);
      t[0]->Resume();
      t[1]->Resume();
      // Now and then one of them is stopped on the way.
      if (dice.Chance(0.25)) {
        const int k = dice.Between(0, 1);
        if (WaitForAMoment(jobs[k], dice)) {
          jobs[k].j.job.Stop(false);
          ++tally.stops;
        }
      }
      for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(WaitFor([&] { return jobs[k].Terminated(); }, 120)) << "no termination: " << plans[k].Describe();
        jobs[k].j.job.Stop(true);
      }
      for (int k = 0; k < 2; ++k) CheckEnded(jobs[k], plans[k], outs[k], false, tally);
    }
    ExpectNothingLeft(fds, threads);
    for (const std::string& o : outs) {
      std::error_code ec;
      fs::remove(o, ec);
    }
  });
  tally.Print("pair", StressSettings().N, Elapsed());
}

namespace {

// What an encoder component delivered, shared with its handlers so that it outlives it.
struct TDelivered {
  std::mutex lock;
  std::map<int, int> terminations;  // by task index (-1: the run's end); guarded by lock
  std::atomic<int> progress{0};
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0};  // anything delivered after the component was gone
};

}  // namespace

// The application drops its encoder component while the tasks run (or wait, or are paused, or
// are stopping): it hears nothing afterwards, each task ended at most once before, every
// transcoder and codec is gone and the outputs are readable or absent.
TEST_F(Stress, EncoderComponentDestroyedMidJob) {
  const int count = std::max(10, StressSettings().N / 4);
  const int fds = OpenDescriptors();
  const int threads = ThreadCount();
  std::map<std::string, int> moments;
  int delivered_terminations = 0, kept = 0, absent = 0;
  Iterate("destroy", 3, count, [&](TDice& dice, int i) {
    auto seen = std::make_shared<TDelivered>();
    auto enc = std::make_unique<vx::TFFEncoder>();
    const bool main_thread = dice.Chance(0.5);
    enc->TriggerEventInMainThread = main_thread;
    enc->OnTerminate = [seen](void*, const vx::TTerminateInfo& t) {
      if (seen->destroyed) ++seen->late;
      std::lock_guard<std::mutex> g(seen->lock);
      ++seen->terminations[t.TaskIndex];
    };
    enc->OnProgress = [seen](void*, const vx::TProgressInfo&) {
      if (seen->destroyed) ++seen->late;
      ++seen->progress;
    };
    enc->SetProgressInterval(100);
    const int tasks = dice.Between(1, 3);
    std::vector<std::string> outs;
    std::vector<TJobPlan> plans;
    for (int k = 0; k < tasks; ++k) {
      const TKind kinds[] = {TKind::Copy, TKind::Encode, TKind::Join};
      const TJobPlan p = PlanJob(dice.Pick(kinds), dice);
      const std::string out = dir.file("destroy" + std::to_string(i) + "_" + std::to_string(k) + "." + p.container);
      const int task = enc->AddTask(p.kind == TKind::Copy ? CSource : p.kind == TKind::Join ? CParts[0] : CClip, "", "");
      ASSERT_EQ(task, k) << enc->LastErrMsg();
      if (p.kind == TKind::Join) {
        ASSERT_GE(enc->AddInput(task, CParts[1], "", ""), 0) << enc->LastErrMsg();
        ASSERT_GE(enc->AddInput(task, CParts[2], "", ""), 0) << enc->LastErrMsg();
      }
      ASSERT_GE(enc->SetOutput(task, out, p.options + (p.kind == TKind::Join ? " -Join" : ""), ""), 0)
          << p.Describe() << ": " << enc->LastErrMsg();
      outs.push_back(out);
      plans.push_back(p);
    }
    enc->Start(dice.Between(1, 2));
    // The moment: at once, once the first output is on disk, after some progress, paused, or
    // stopping (the last two after a few reports, or at once).
    const char* how[] = {"at once", "a moment in", "after progress", "paused", "stopping"};
    const std::string moment = dice.Pick(how);
    ++moments[moment];
    // Waits for an event of the job (the main thread serving the component's notices).
    auto pump_until = [&](const std::function<bool()>& condition) {
      WaitFor([&] {
        if (main_thread) vx::CheckSynchronize(1);
        return condition() || enc->Terminated();
      }, 60);
    };
    if (moment != "at once") {
      const int reports = dice.Between(moment == "after progress" ? 1 : 0, 10);
      if (moment == "a moment in") pump_until([&] { return std::filesystem::exists(outs[0]); });
      else pump_until([&] { return seen->progress.load() >= reports; });
      if (moment == "paused") enc->Pause();
      if (moment == "stopping") enc->Stop(false);
    }
    enc.reset();
    seen->destroyed = true;
    // Notices already queued for the main thread are dropped there.
    for (int k = 0; k < 5; ++k) vx::CheckSynchronize(2);
    EXPECT_EQ(seen->late.load(), 0) << "events after the component was destroyed (" << moment << ")";
    {
      std::lock_guard<std::mutex> g(seen->lock);
      for (const auto& [task, n] : seen->terminations) {
        EXPECT_EQ(n, 1) << "task " << task << " ended " << n << " times (" << moment << ")";
        EXPECT_GE(task, -1);
        EXPECT_LT(task, tasks);
        delivered_terminations += n;
      }
    }
    ExpectNothingLeft(fds, threads);
    for (size_t k = 0; k < outs.size(); ++k) {
      const TOutputState o = ProbeOutputState(outs[k]);
      if (o.exists) {
        ++kept;
        EXPECT_TRUE(o.readable) << plans[k].Describe() << " (" << moment << "): " << o.complaint << RecentLines().Take();
      } else {
        ++absent;
      }
      std::error_code ec;
      fs::remove(outs[k], ec);
    }
  });
  std::string m;
  for (const auto& [name, n] : moments) m += (m.empty() ? "" : ", ") + name + " " + std::to_string(n);
  std::printf("stress destroy: %d components destroyed (%s) in %.1f s: %d terminations heard before, none after; "
              "outputs kept %d, absent %d\n",
              count, m.c_str(), Elapsed(), delivered_terminations, kept, absent);
  std::fflush(stdout);
}

// --- the task list ---

namespace {

struct TMemory {
  int64_t heap = 0, news = 0, resident = 0;
  static TMemory Now() { return {HeapBytesInUse(), LiveNews(), ResidentBytes()}; }
  std::string Text() const {
    return vx::Format("heap %.2f MB, %s C++ allocations, resident %.1f MB", static_cast<double>(heap) / 1048576.0,
                  news < 0 ? "n/a" : std::to_string(news).c_str(), static_cast<double>(resident) / 1048576.0);
  }
};

}  // namespace

// Rows added, converted (two at a time, stopped once on the way and started again) and
// cleared, round after round: the memory after clearing stays where it was, but for the
// records the list keeps by design (a removed row leaves its record).
TEST_F(Stress, TaskListRowsAddedConvertedAndCleared) {
  using namespace vx::app;
  const int rows = StressSettings().Rows;
  constexpr int CRounds = 3;
  const QString source = QStringLiteral(VX_MEDIA "/stress_row.wav");
  const QString sources = QString::fromStdString(dir.file("sources"));
  const QString outputs = QString::fromStdString(dir.file("out")) + QStringLiteral("/");
  QDir().mkpath(sources);
  QStringList files;
  for (int i = 0; i < rows; ++i) {
    // Links to one small file: a name of its own each, and its own output name.
    const QString name = sources + QStringLiteral("/row%1.wav").arg(i, 4, 10, QLatin1Char('0'));
    std::error_code ec;
    fs::create_hard_link(source.toStdString(), name.toStdString(), ec);
    if (ec) QFile::copy(source, name);
    files << name;
  }
  TPresetCatalogue cat;
  std::vector<TFormatListRow> format_rows;
  cat.Build(QStringLiteral("/nonexistent/"), format_rows);
  TLanguageTexts texts;
  TConvertScheduler s(cat, texts, 2);
  s.ConvOutPath = outputs;
  s.SelectedConvFmtID = 1;
  int ended = 0;
  s.OnTaskEnded = [&](int) { ++ended; };

  auto run_to_idle = [&](const std::function<bool()>& stop_when) {
    vx::CheckSynchronize(10);
    while (!s.Idle()) {
      if (stop_when && stop_when()) return;
      vx::CheckSynchronize(10);
    }
  };
  guard.Arm("the task list's rounds", 60 + rows * CRounds);  // generous: about a second a row
  TDice dice(StressSettings().Seed, 4, 0);
  const TMemory before = TMemory::Now();
  std::vector<TMemory> added, converted, cleared;
  for (int round = 0; round < CRounds && !HasFailure(); ++round) {
    SCOPED_TRACE(vx::Format("round %d", round));
    const TAddFilesResult r = s.AddFiles(files);
    ASSERT_EQ(r.Added, rows) << r.Message.toStdString();
    added.push_back(TMemory::Now());
    ended = 0;
    ASSERT_TRUE(s.StartChecked());
    // Stopped once on the way, then started again: the rows left over are queued anew.
    const int stop_after = dice.Between(1, std::max(1, rows - 1));
    run_to_idle([&] { return ended >= stop_after; });
    s.Stop(true);
    ASSERT_TRUE(s.StartChecked());
    run_to_idle(nullptr);
    converted.push_back(TMemory::Now());
    int finished = 0;
    for (const TConvRow& row : s.Rows()) {
      const TConvFileInfo& rec = s.Record(row.RecordIndex);
      if (rec.t_Outcome == TConvOutcome::Finished) ++finished;
      else ADD_FAILURE() << rec.t_FileName.toStdString() << ": " << rec.t_Reason.toStdString();
    }
    EXPECT_EQ(finished, rows);
    // A few outputs read by ffprobe.
    for (int k = 0; k < 5; ++k) {
      const TConvFileInfo& rec = s.Record(s.Rows()[static_cast<size_t>(dice.Between(0, rows - 1))].RecordIndex);
      const TOutputState o = ProbeOutputState(rec.t_OutputFileName.toStdString());
      EXPECT_TRUE(o.exists && o.readable) << rec.t_OutputFileName.toStdString() << ": " << o.complaint;
    }
    ASSERT_TRUE(s.ClearList());
    EXPECT_TRUE(s.Rows().empty());
    for (const QString& f : QDir(outputs).entryList(QDir::Files | QDir::Hidden)) QFile::remove(outputs + f);
    vx::CheckSynchronize(10);
    cleared.push_back(TMemory::Now());
  }
  guard.Disarm();
  EXPECT_EQ(vx::LiveCodecContexts(), 0);
  std::printf("stress rows: %d rows, %d rounds in %.1f s; before: %s\n", rows, CRounds, Elapsed(), before.Text().c_str());
  for (size_t k = 0; k < cleared.size(); ++k)
    std::printf("stress rows: round %zu: added: %s | converted: %s | cleared: %s\n", k + 1, added[k].Text().c_str(),
                converted[k].Text().c_str(), cleared[k].Text().c_str());
  if (cleared.size() == CRounds) {
    const double per_row = static_cast<double>(cleared.back().heap - cleared[0].heap) / ((CRounds - 1) * rows);
    std::printf("stress rows: heap after clearing grew %.0f bytes a row from round 1 to %d (the kept records)\n",
                per_row, CRounds);
    // A generous sanity bound: a record with its texts is well under a kilobyte; a row's
    // conversion that left its buffers or its encoder behind would be hundreds.
    EXPECT_LT(per_row, 16384.0) << "memory grows with every row converted";
    // The records hold their texts in Qt's strings: the C++ objects stay as many (what a
    // conversion leaves behind for good would be counted here).
    if (cleared.back().news >= 0) {
      EXPECT_LT(cleared.back().news - cleared[1].news, rows / 2) << "C++ objects left by every row converted";
    }
  }
  std::fflush(stdout);
}
