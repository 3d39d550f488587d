// The encoder component: scheduling, termination order and threads, the working guard, the
// join and hook words, and the transcoder's hooks (input/output pictures, bitmaps, audio).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "job_support.h"
#include "probe.h"
#include "test_support.h"
#include "vexlo/ff_encoder.h"
#include "vexlo/platform.h"

using namespace vx_test;
namespace fs = std::filesystem;

namespace {

const std::string CClip = VX_MEDIA "/join_1.mp4";  // 320x240 25 fps H.264 + AAC, 2 s

// What the application saw of one termination notification.
struct TEnded {
  int task;
  bool finished;
  bool exception;
  bool main_thread;
};

class Encoder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadEngineLibraries(); }
  void SetUp() override {
    enc.OnTerminate = [this](void*, const vx::TTerminateInfo& t) {
      std::lock_guard<std::mutex> g(lock);
      ended.push_back({t.TaskIndex, t.Finished, t.Exception, vx::IsMainThread()});
      if (t.TaskIndex < 0) finals++;
    };
  }
  // Adds `count` tasks converting the clip (read at its own pace with rate_emu).
  void AddTasks(int count, const std::string& input_options = "") {
    for (int i = 0; i < count; ++i) {
      const int task = enc.AddTask(CClip, input_options, "");
      ASSERT_EQ(task, i) << enc.LastErrMsg();
      ASSERT_GE(enc.SetOutput(task, dir.file("out" + std::to_string(i) + ".mkv"), "-c:v mpeg4 -c:a mp2", ""), 0)
          << enc.LastErrMsg();
    }
  }
  // Serves the main-thread queue until the condition holds; false after timeout_s.
  template <class F>
  bool PumpUntil(F&& condition, int timeout_s = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      vx::CheckSynchronize(10);
    }
    return true;
  }
  // Serves the main-thread queue until the final notification (at most timeout_s).
  void PumpUntilFinal(int timeout_s = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (finals.load() == 0 && std::chrono::steady_clock::now() < until) vx::CheckSynchronize(10);
    vx::CheckSynchronize(0);
  }
  std::vector<int> Order() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<int> v;
    for (const TEnded& e : ended) v.push_back(e.task);
    return v;
  }

  TempDir dir;
  std::mutex lock;
  std::vector<TEnded> ended;
  std::atomic<int> finals{0};
  vx::TFFEncoder enc;  // goes first: its notifiers may still report into the members above
};

}  // namespace

class Scheduling : public Encoder, public ::testing::WithParamInterface<int> {};

TEST_P(Scheduling, EveryTaskEndsOnceThenTheRun) {
  const int threads = GetParam();
  AddTasks(3);
  enc.Start(threads);
  if (threads <= 0) {
    EXPECT_EQ(finals.load(), 1) << "a run without threads ends inside Start";
  }
  PumpUntilFinal();
  ASSERT_EQ(finals.load(), 1);
  std::vector<int> order = Order();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), -1) << "the final notification comes last";
  order.pop_back();
  if (threads <= 1) {
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  }
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const TEnded& e : ended) {
    EXPECT_TRUE(e.finished);
    EXPECT_FALSE(e.exception);
    EXPECT_TRUE(e.main_thread) << "task " << e.task;
  }
  EXPECT_TRUE(enc.Working()) << "working until the list is cleared";
  EXPECT_TRUE(enc.Terminated());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ProbeDuration(dir.file("out" + std::to_string(i) + ".mkv")), 2.0, 0.2);
  // Until the list is cleared, list operations refuse with their own names.
  struct {
    const char* name;
    std::function<void()> call;
  } guarded[] = {
      {"AddTask", [&] { enc.AddTask(CClip, "", ""); }},
      {"AddInput", [&] { enc.AddInput(0, CClip, "", ""); }},
      {"SetOutput", [&] { enc.SetOutput(0, dir.file("x.mkv"), "", ""); }},
      {"Exchange", [&] { enc.Exchange(0, 1); }},
      {"RemoveTask", [&] { enc.RemoveTask(0); }},
      {"StartTask", [&] { enc.Start(1); }},
  };
  for (auto& g : guarded) {
    try {
      g.call();
      ADD_FAILURE() << g.name << " was not refused";
    } catch (const vx::Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Cannot ") + g.name + " while working.");
    }
  }
  enc.ClearTasks();
  EXPECT_FALSE(enc.Working());
  EXPECT_EQ(enc.TasksCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, Scheduling, ::testing::Values(0, 1, 2));

TEST_F(Encoder, StopWithWaitingEndsRunningAndWaitingTasks) {
  AddTasks(3, "-re");
  std::atomic<int64_t> reached{0};
  enc.OnProgress = [&](void*, const vx::TProgressInfo& p) {
    if (p.TaskIndex == 0 && p.CurrentDuration != INT64_MAX) reached = p.CurrentDuration;
  };
  enc.SetProgressInterval(100);
  enc.Start(1);
  ASSERT_TRUE(PumpUntil([&] { return reached.load() > 300000; })) << "the first task is under way";
  enc.Stop(true);
  PumpUntilFinal();
  ASSERT_EQ(finals.load(), 1);
  std::vector<int> order = Order();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), -1);
  for (const TEnded& e : ended)
    if (e.task >= 0) {
      EXPECT_FALSE(e.finished) << "task " << e.task;
      EXPECT_FALSE(e.exception) << "task " << e.task;
    }
}

TEST_F(Encoder, EmptyRunEndsAtOnce) {
  enc.Start(2);
  PumpUntilFinal(5);
  EXPECT_EQ(Order(), std::vector<int>{-1});
  EXPECT_TRUE(enc.Terminated());
}

TEST_F(Encoder, FailedAddTaskAddsNothing) {
  const int r = enc.AddTask(dir.file("missing.mp4"), "", "");
  EXPECT_LT(r, 0);
  EXPECT_EQ(enc.TasksCount(), 0);
  EXPECT_NE(enc.LastErrMsg().find("No such file or directory"), std::string::npos) << enc.LastErrMsg();
}

TEST_F(Encoder, HookAndJoinWordsOfTheOptionText) {
  enc.HaltOnInvalidOption = false;  // "-Joined" is then only logged
  struct {
    const char* text;
    bool join, audio, input, output;
  } cases[] = {
      {"-c copy -Join", true, false, false, false},
      {"-c copy -Joined", false, false, false, false},
      {"-c:v mpeg4 -c:a mp2 -AudioHook -VideoInputHook", false, true, true, false},
      {"-c:v mpeg4 -c:a mp2 -videooutputhook", false, false, false, true},
  };
  for (auto& c : cases) {
    const int task = enc.AddTask(CClip, "", "");
    ASSERT_GE(task, 0) << enc.LastErrMsg();
    if (c.join) {
      ASSERT_GE(enc.AddInput(task, CClip, "", ""), 0) << enc.LastErrMsg();
    }
    ASSERT_GE(enc.SetOutput(task, dir.file("w" + std::to_string(task) + ".mkv"), c.text, ""), 0) << enc.LastErrMsg();
    const vx::TOutputOptions o = enc.OutputOptions(task, 0);
    EXPECT_EQ(o.Join, c.join) << c.text;
    EXPECT_EQ(o.AudioHook, c.audio) << c.text;
    EXPECT_EQ(o.VideoInputHook, c.input) << c.text;
    EXPECT_EQ(o.VideoOutputHook, c.output) << c.text;
    EXPECT_EQ(static_cast<vx::TTranscoder*>(enc.FFmpegs(task))->FJoinMode, c.join) << c.text;
  }
}

TEST_F(Encoder, OutputVideoHookDrawsIntoTheEncodedPicturesUntilItStops) {
  std::atomic<int> calls{0};
  enc.OnVideoOutputHook = [&](void*, vx::THookInfo& h) {
    // The first ten pictures become white; then the hook asks to be left alone.
    for (int y = 0; y < h.Bitmap->Height(); ++y) memset(h.Bitmap->ScanLine(y), 0xFF, h.Bitmap->BytesPerLine());
    if (++calls == 10) h.StopHook = true;
  };
  const int task = enc.AddTask(CClip, "", "");
  ASSERT_GE(task, 0);
  const std::string out = dir.file("hooked.mkv");
  ASSERT_GE(enc.SetOutput(task, out, "-an -c:v mpeg4 -q:v 2 -VideoOutputHook", ""), 0) << enc.LastErrMsg();
  enc.Start(1);
  PumpUntilFinal();
  EXPECT_EQ(calls.load(), 10);
  // The first pictures are white, the later ones are the test pattern again.
  auto mean_luma = [&](int frame) {
    const TRunResult r = vx_test::Run({"ffmpeg", "-v", "error", "-i", out, "-vf", "select=eq(n\\," + std::to_string(frame) + ")",
                              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    double sum = 0;
    for (unsigned char c : r.out) sum += c;
    return r.out.empty() ? -1.0 : sum / static_cast<double>(r.out.size());
  };
  EXPECT_GT(mean_luma(0), 240);
  EXPECT_LT(mean_luma(20), 200);
}

// A preview window of the test's own: it only counts what it is asked to draw.
class TCountingWindow : public vx::TPreviewWindow {
 public:
  explicit TCountingWindow(std::atomic<int>& draws) : FDraws(draws) {}
  void Show() override {}
  void SetCaption(const std::string&) override {}
  void Draw(const vx::TBitmap&) override { ++FDraws; }

 private:
  std::atomic<int>& FDraws;
};

class TCountingFactory : public vx::TPreviewWindowFactory {
 public:
  std::unique_ptr<vx::TPreviewWindow> CreateWindow(int, int, std::function<void()>) override {
    return std::make_unique<TCountingWindow>(draws);
  }
  std::atomic<int> draws{0};
};

// The worker hands previews and bitmaps to the main thread while the main thread switches the
// preview and the bitmap event on and off: neither may wait for the other while holding a
// lock the other needs.
TEST_F(Encoder, PreviewTogglesFromTheMainThreadDuringAJobEndWithoutDeadlock) {
  TWatchdog watchdog(120, "a job with previews toggled from the main thread");
  auto factory = std::make_shared<TCountingFactory>();
  vx::SetPreviewWindowFactory(factory);
  std::atomic<int> bitmaps{0}, hooks{0};
  enc.OnPreviewBitmap = [&](void*, const vx::TPreviewInfo& p) {
    EXPECT_TRUE(vx::IsMainThread());
    EXPECT_EQ(p.Bitmap->Width(), 320);
    ++bitmaps;
  };
  enc.OnVideoOutputHook = [&](void*, vx::THookInfo& h) {
    h.Update = false;
    ++hooks;
  };
  const int task = enc.AddTask(CClip, "-re", "");
  ASSERT_GE(task, 0) << enc.LastErrMsg();
  ASSERT_GE(enc.SetOutput(task, dir.file("toggled.mkv"), "-an -c:v mpeg4 -VideoOutputHook", ""), 0)
      << enc.LastErrMsg();
  enc.FFmpegs(task)->PreviewInterval = 0;  // every picture is handed over
  enc.Start(1);
  int toggles = 0;
  while (toggles < 1000 || finals.load() == 0) {
    enc.SetPreview(toggles % 2 == 0);
    enc.SetPreviewBitmap(toggles % 4 < 2);
    ++toggles;
    vx::CheckSynchronize(toggles < 1000 ? 1 : 10);
  }
  vx::SetPreviewWindowFactory(nullptr);
  ASSERT_EQ(Order(), (std::vector<int>{0, -1}));
  EXPECT_TRUE(ended.at(0).finished);
  EXPECT_EQ(hooks.load(), 50) << "every picture passed the output hook";
  EXPECT_GT(bitmaps.load() + factory->draws.load(), 0) << "previews were handed over while toggling";
  EXPECT_NEAR(ProbeDuration(dir.file("toggled.mkv")), 2.0, 0.2);
}

// A failed AddInput leaves nothing behind: neither its record nor the options parsed for it,
// which would otherwise start the next input of the task late.
TEST_F(Encoder, FailedInputLeavesNoOptionsForTheNext) {
  const int task = enc.AddTask(CClip, "", "");
  ASSERT_EQ(task, 0) << enc.LastErrMsg();
  EXPECT_LT(enc.AddInput(task, dir.file("missing.mp4"), "-ss 1.5", ""), 0);
  EXPECT_EQ(enc.InputOptions(task, 1).Options, "") << "the failed input's record is cleared";
  ASSERT_EQ(enc.AddInput(task, VX_MEDIA "/join_2.mp4", "", ""), 1) << enc.LastErrMsg();
  const std::string out = dir.file("joined.mkv");
  ASSERT_GE(enc.SetOutput(task, out, "-c:v mpeg4 -c:a mp2 -Join", ""), 0) << enc.LastErrMsg();
  enc.Start(1);
  PumpUntilFinal();
  ASSERT_TRUE(ended.at(0).finished);
  EXPECT_NEAR(ProbeDuration(out), 4.0, 0.2) << "both inputs whole: nothing of -ss 1.5 stayed";
}

TEST_F(Encoder, CopiedVideoRefusesPictureHooks) {
  const int task = enc.AddTask(CClip, "", "");
  ASSERT_GE(task, 0);
  ASSERT_GE(enc.SetOutput(task, dir.file("copy.mkv"), "-c copy -VideoInputHook", ""), 0);
  enc.OnVideoInputHook = [](void*, vx::THookInfo&) {};
  std::string message;
  enc.OnTerminate = [&](void*, const vx::TTerminateInfo& t) {
    if (t.TaskIndex == 0) message = t.ExceptionMsg;
    if (t.TaskIndex < 0) finals++;
  };
  enc.Start(1);
  PumpUntilFinal();
  EXPECT_EQ(message, "-vcodec copy and VideoHook are incompatible (frames are not decoded)");
  EXPECT_FALSE(fs::exists(dir.file("copy.mkv")));
}

// --- the transcoder's hooks, directly ---

class Hooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadEngineLibraries(); }
  TempDir dir;
};

TEST_F(Hooks, InputFrameNumbersAudioSamplesAndPreviewPace) {
  TJob j;
  std::vector<int> numbers;
  int64_t audio_bytes = 0;
  int previews = 0;
  j.job.OnInputFrameHook = [&](void*, TPicture*, AVPixelFormat, int n, int w, int h, int64_t) {
    numbers.push_back(n);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
  };
  j.job.OnAudioHook = [&](void*, int64_t, uint8_t* samples, int size, int rate, int channels, AVSampleFormat fmt) {
    memset(samples, 0, static_cast<size_t>(size));  // silence reaches the encoder
    audio_bytes += size;
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(fmt, AV_SAMPLE_FMT_FLT);
  };
  j.job.OnPreviewBitmap = [&](void*, vx::TBitmap& b, int, int64_t) {
    EXPECT_EQ(b.Width(), 320);
    ++previews;
  };
  j.job.SetPostHooks(vx::PostHook(vx::phBitmap));
  j.job.PreviewInterval = 0;
  const std::string out = dir.file("hooks.mkv");
  ASSERT_TRUE(j.Open({{"", CClip}}, "-c:v mpeg4 -c:a pcm_s16le", out)) << j.error;
  j.RunThreaded();
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  ASSERT_EQ(numbers.size(), 50u);
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i) + 1);
  EXPECT_GT(audio_bytes, 44100 * 4);
  EXPECT_EQ(previews, 50) << "a preview of every encoded picture with no interval";
  // The audio the hook silenced is silent in the output.
  const TRunResult r = vx_test::Run({"ffmpeg", "-v", "error", "-i", out, "-map", "0:a", "-f", "s16le", "-"});
  bool silent = !r.out.empty();
  for (char c : r.out) silent = silent && c == 0;
  EXPECT_TRUE(silent);
}

TEST_F(Hooks, VideoHookWithoutUpdateLeavesThePicture) {
  TJob j;
  int calls = 0;
  j.job.OnInputVideoHook = [&](void*, vx::TBitmap& b, int, int64_t, bool& update, bool&) {
    for (int y = 0; y < b.Height(); ++y) memset(b.ScanLine(y), 0xFF, b.BytesPerLine());
    update = false;
    ++calls;
  };
  const std::string out = dir.file("untouched.mkv");
  ASSERT_TRUE(j.Open({{"", CClip}}, "-an -c:v mpeg4 -q:v 2 -frames:v 5", out)) << j.error;
  j.RunThreaded();
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  EXPECT_GE(calls, 5);
  const TRunResult r = vx_test::Run({"ffmpeg", "-v", "error", "-i", out, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  double sum = 0;
  for (unsigned char c : r.out) sum += c;
  EXPECT_LT(sum / static_cast<double>(r.out.size()), 200) << "the white bitmap was not written back";
}

TEST_F(Hooks, BitsPerPixelOfTheHookBitmaps) {
  vx::TTranscoder job;
  for (int bits : {8, 15, 16, 24, 32}) EXPECT_NO_THROW(job.SetVideoHookBitsPixel(bits));
  try {
    job.SetVideoHookBitsPixel(12);
    ADD_FAILURE() << "12 accepted";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid BitsPixel 12");
  }
}

TEST_F(Encoder, JoinedTaskEndsOnceThenTheRun) {
  const int task = enc.AddTask(VX_MEDIA "/join_1.mp4", "", "");
  ASSERT_EQ(task, 0) << enc.LastErrMsg();
  ASSERT_GE(enc.AddInput(task, VX_MEDIA "/join_2.mp4", "", ""), 0) << enc.LastErrMsg();
  ASSERT_GE(enc.AddInput(task, VX_MEDIA "/join_3.mp4", "", ""), 0) << enc.LastErrMsg();
  const std::string out = dir.file("joined.mkv");
  ASSERT_GE(enc.SetOutput(task, out, "-c:v mpeg4 -c:a mp2 -Join", ""), 0) << enc.LastErrMsg();
  EXPECT_NEAR(static_cast<double>(enc.FFmpegs(task)->OutputDuration()) / 1e6, 6.0, 0.1);
  enc.Start(1);
  PumpUntilFinal();
  EXPECT_EQ(Order(), (std::vector<int>{0, -1}));
  EXPECT_TRUE(ended.at(0).finished);
  EXPECT_NEAR(ProbeDuration(out), 6.0, 0.2);
}

// An output handed over as an open file: what the file held before is replaced whole, and a
// fresh empty file (the converter's own part file) is written as it is.
TEST_F(Encoder, OutputIntoAGivenFileReplacesWhatItHeld) {
  for (const size_t old_bytes : {size_t{0}, size_t{4} << 20}) {
    SCOPED_TRACE(old_bytes);
    const std::string out = dir.file("given_" + std::to_string(old_bytes) + ".mkv");
    { std::ofstream(out, std::ios::binary) << std::string(old_bytes, 'x'); }
    const int fd = ::open(out.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    vx::TOutputOptions o;
    vx::InitOutputOptions(o);
    o.Options = "-c:v mpeg4 -c:a mp2";
    o.FileDescriptor = fd;
    const int task = enc.AddTask(CClip, "", "");
    ASSERT_GE(task, 0) << enc.LastErrMsg();
    ASSERT_GE(enc.SetOutput(task, out, &o), 0) << enc.LastErrMsg();
    ::close(fd);
    finals = 0;
    enc.Start(1);
    PumpUntilFinal();
    enc.ClearTasks();
    EXPECT_LT(fs::file_size(out), size_t{1} << 20);
    EXPECT_NEAR(ProbeDuration(out), 2.0, 0.1);
    EXPECT_EQ(Probe(out, "stream=codec_name"), (std::vector<std::string>{"mpeg4", "mp2"}));
  }
}

TEST_F(Encoder, RecordsAndProgressInterval) {
  vx::TInputOptions in;
  in.Options = "-ss 0.5";
  ASSERT_EQ(enc.AddTask(CClip, &in), 0) << enc.LastErrMsg();
  EXPECT_EQ(in.FileName, CClip) << "an empty file name is filled in the caller's record";
  EXPECT_EQ(enc.InputOptions(0, 0).Options, "-ss 0.5");
  EXPECT_EQ(enc.Decoders(0, 0)->GetFileName(), CClip);
  for (auto [set, read] : {std::pair{50, 100}, {100, 100}, {101, 101}}) {
    enc.SetProgressInterval(set);
    EXPECT_EQ(enc.ProgressInterval(), read);
  }
}

// A task's decoder looks at the input its job opened until the job closes its files: then it
// lets go of it, and neither it nor the component hands out the closed context.
TEST_F(Encoder, TaskDecodersLetGoOfTheJobsInputsAtItsEnd) {
  AddTasks(1);
  vx::TFFDecoder* decoder = enc.Decoders(0, 0);
  ASSERT_NE(enc.InputFiles(0, 0), nullptr);
  EXPECT_EQ(decoder->FileHandle(), enc.InputFiles(0, 0));
  EXPECT_FALSE(decoder->OwnHandle());
  EXPECT_EQ(decoder->StreamCount(), 2);
  EXPECT_NE(enc.OutputFiles(0, 0), nullptr);
  enc.Start(1);
  PumpUntilFinal();
  ASSERT_TRUE(ended.at(0).finished);
  EXPECT_EQ(decoder->FileHandle(), nullptr);
  EXPECT_EQ(decoder->StreamCount(), -1);
  EXPECT_EQ(enc.InputFiles(0, 0), nullptr);
  EXPECT_EQ(enc.OutputFiles(0, 0), nullptr);
}

// An application with its own queue starts each task itself: tasks started so run side by
// side, each ends with its own notice and no run-level one follows; once the last has ended
// the encoder works no more, so the notice itself may clear the list and start the next task.
TEST_F(Encoder, TasksStartedOneByOneEndWithTheirOwnNoticesAndTheLastStartsTheNext) {
  AddTasks(2);
  std::vector<bool> working_at_notice;
  bool chained = false;
  const std::string next = dir.file("next.mkv");
  enc.OnTerminate = [&](void*, const vx::TTerminateInfo& t) {
    {
      std::lock_guard<std::mutex> g(lock);
      ended.push_back({t.TaskIndex, t.Finished, t.Exception, vx::IsMainThread()});
      if (t.TaskIndex < 0) finals++;
    }
    working_at_notice.push_back(enc.Working());
    if (working_at_notice.size() == 2) {
      // Straight from the end of the last one: the list is changed and the next task runs.
      EXPECT_FALSE(enc.Working());
      chained = true;
      enc.ClearTasks();
      ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
      ASSERT_GE(enc.SetOutput(0, next, "-c:v mpeg4 -c:a mp2", ""), 0) << enc.LastErrMsg();
      ASSERT_TRUE(enc.StartTask(0)) << enc.LastErrMsg();
    }
  };
  ASSERT_TRUE(enc.StartTask(0)) << enc.LastErrMsg();
  EXPECT_TRUE(enc.Working());
  EXPECT_FALSE(enc.StartTask(0)) << "a task runs once";
  EXPECT_FALSE(enc.StartTask(2)) << "no such task";
  for (const char* name : {"AddTask", "ClearTasks"}) {
    try {
      if (std::string(name) == "AddTask")
        enc.AddTask(CClip, "", "");
      else
        enc.ClearTasks();
      ADD_FAILURE() << name << " was not refused";
    } catch (const vx::Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Cannot ") + name + " while working.");
    }
  }
  ASSERT_TRUE(enc.StartTask(1)) << enc.LastErrMsg();  // beside the first
  ASSERT_TRUE(PumpUntil([&] { return Order().size() == 3; }));
  ASSERT_TRUE(PumpUntil([&] { return !enc.Working(); }));
  vx::CheckSynchronize(100);
  std::vector<int> order = Order();
  ASSERT_EQ(order.size(), 3u) << "one notice per task and none for a run";
  EXPECT_EQ(order.back(), 0) << "the task started from the last notice";
  order.pop_back();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  ASSERT_EQ(working_at_notice.size(), 3u);
  EXPECT_FALSE(working_at_notice[1]) << "the encoder works no more when the last notice comes";
  EXPECT_FALSE(working_at_notice[2]);
  EXPECT_TRUE(chained);
  for (const TEnded& e : ended) {
    EXPECT_TRUE(e.finished) << "task " << e.task;
    EXPECT_TRUE(e.main_thread) << "task " << e.task;
  }
  EXPECT_EQ(finals.load(), 0);
  EXPECT_TRUE(enc.Terminated());
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(ProbeDuration(dir.file("out" + std::to_string(i) + ".mkv")), 2.0, 0.2);
  EXPECT_NEAR(ProbeDuration(next), 2.0, 0.2);
  // A run of the whole list does not take a task that ran on its own.
  try {
    enc.Start(1);
    ADD_FAILURE() << "Start was not refused";
  } catch (const vx::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot Start: task 0 was started on its own.");
  }
}

// A task started while the others are held starts held and goes on with them; Stop ends
// the tasks started on their own and leaves a task that never ran as it is.
TEST_F(Encoder, StopEndsTheStartedTasksOnly) {
  AddTasks(3, "-re");
  std::atomic<int64_t> reached{0}, reached_held{0};
  enc.OnProgress = [&](void*, const vx::TProgressInfo& p) {
    if (p.CurrentDuration == INT64_MAX) return;
    if (p.TaskIndex == 0) reached = p.CurrentDuration;
    if (p.TaskIndex == 1) reached_held = p.CurrentDuration;
  };
  enc.SetProgressInterval(100);
  ASSERT_TRUE(enc.StartTask(0));
  ASSERT_TRUE(PumpUntil([&] { return reached.load() > 300000; })) << "the first task is under way";
  enc.Pause();
  EXPECT_TRUE(enc.Paused());
  ASSERT_TRUE(enc.StartTask(1));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) vx::CheckSynchronize(20);
  EXPECT_EQ(reached_held.load(), 0) << "a task started beside held ones is held";
  enc.Resume();
  ASSERT_TRUE(PumpUntil([&] { return reached_held.load() > 0; })) << "and goes on with them";
  enc.Stop(true);
  ASSERT_TRUE(PumpUntil([&] { return Order().size() == 2 && !enc.Working(); }));
  vx::CheckSynchronize(100);
  std::vector<int> order = Order();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  for (const TEnded& e : ended) {
    EXPECT_FALSE(e.finished) << "task " << e.task;
    EXPECT_FALSE(e.exception) << "task " << e.task;
  }
  EXPECT_FALSE(enc.FFmpegs(2)->Terminated()) << "the task that never ran";
  EXPECT_GT(ProbeDuration(dir.file("out0.mkv")), 0.2);
}

// A task that cannot run ends at once, inside StartTask: its notice comes afterwards, from
// the queue, so the application's handler never runs inside its own call.
TEST_F(Encoder, AStartedTaskThatCannotRunIsToldAfterTheCall) {
  ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();  // no output
  ASSERT_TRUE(enc.StartTask(0));
  EXPECT_TRUE(Order().empty());
  ASSERT_TRUE(PumpUntil([&] { return Order().size() == 1; }));
  EXPECT_FALSE(ended.at(0).finished);
  EXPECT_TRUE(ended.at(0).exception);
  EXPECT_FALSE(enc.Working());
  enc.ClearTasks();
}

// The application stops the run and drops the component at once (a window closed right after
// its stop button): the stop under way finishes its outputs; going away does not ask a second
// stop, which would give up the writes and leave an MP4 without its index.
TEST(EncoderGoing, DestroyedWhileStoppingLeavesWholeOutputs) {
  LoadEngineLibraries();
  TempDir dir;
  const std::string out = dir.file("stopping.mp4");
  auto enc = std::make_unique<vx::TFFEncoder>();
  std::atomic<int64_t> reached{0};
  enc->OnProgress = [&](void*, const vx::TProgressInfo& p) {
    if (p.CurrentDuration != INT64_MAX) reached = p.CurrentDuration;
  };
  enc->TriggerEventInMainThread = false;
  enc->SetProgressInterval(100);
  ASSERT_EQ(enc->AddTask(CClip, "-re", ""), 0) << enc->LastErrMsg();
  ASSERT_GE(enc->SetOutput(0, out, "-c:v mpeg4 -c:a aac", ""), 0) << enc->LastErrMsg();
  enc->Start(1);
  ASSERT_TRUE(WaitFor([&] { return reached.load() > 300000; }, 60));
  enc->Stop(false);
  enc.reset();
  const TRunResult r = vx_test::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out}, true);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_GT(std::atof(r.out.c_str()), 0.2) << r.out;
}
