// Libraries on demand: a job loads the encoder set, which leaves the device and filter
// libraries out; a job or decoder that names a device with -f has libavdevice loaded then, a
// job that encodes pictures or sound (or names a filter graph) libavfilter, and a library that
// cannot be loaded is told with the loader's own words. A stream copy needs neither.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "probe.h"
#include "test_support.h"
#include "vexlo/ff_decoder.h"
#include "vexlo/ff_encoder.h"
#include "vexlo/loader.h"
#include "vexlo/platform.h"

using namespace vx_test;

namespace {

const std::string CClip = VX_MEDIA "/join_1.mp4";  // 320x240 25 fps H.264 + AAC, 2 s
// The lavfi source of libavdevice: pictures made by libavfilter, no hardware needed.
const std::string CDeviceSource = "testsrc=size=160x120:rate=10:duration=1";

class OnDemandLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    enc.OnTerminate = [this](void*, const vx::TTerminateInfo& t) {
      if (t.TaskIndex >= 0) finished = finished.load() + (t.Finished ? 1 : 0);
      if (t.TaskIndex >= 0 && !t.Finished) failure = t.ExceptionMsg;  // read after the run's end
      if (t.TaskIndex < 0) ++finals;
    };
    ASSERT_TRUE(enc.LoadAVLib("")) << enc.LastErrMsg();
  }
  // The tasks go while the libraries they hold objects of are still there.
  void TearDown() override {
    enc.ClearTasks();
    vx::FFLoader.SetLibraryName(vx::avDevice, "");
    vx::FFLoader.SetLibraryName(vx::avFilter, "");
  }
  // Runs the tasks added and serves the main-thread queue until the run's final notice.
  void RunAll() {
    finals = 0;
    enc.Start(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (finals.load() == 0 && std::chrono::steady_clock::now() < until) vx::CheckSynchronize(10);
    vx::CheckSynchronize(0);
    ASSERT_EQ(finals.load(), 1) << "the run ended";
  }

  TempDir dir;
  std::atomic<int> finals{0};
  std::atomic<int> finished{0};
  std::string failure;
  vx::TFFEncoder enc;  // goes last: gone first, before what its notifiers write into
};

}  // namespace

TEST_F(OnDemandLoading, DeviceInputRunsAfterAPlainJob) {
  EXPECT_FALSE(vx::FFLoader.Loaded(vx::avDevice)) << "the encoder set leaves the device library out";
  ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
  ASSERT_GE(enc.SetOutput(0, dir.file("plain.mkv"), "-c:v mpeg4 -c:a mp2", ""), 0) << enc.LastErrMsg();
  RunAll();
  EXPECT_EQ(finished.load(), 1);
  EXPECT_NEAR(ProbeDuration(dir.file("plain.mkv")), 2.0, 0.2);
  EXPECT_FALSE(vx::FFLoader.Loaded(vx::avDevice)) << "a job without a device does not load it";

  enc.ClearTasks();
  finished = 0;
  ASSERT_EQ(enc.AddTask(CDeviceSource, "-f lavfi", ""), 0) << enc.LastErrMsg();
  EXPECT_TRUE(vx::FFLoader.Loaded(vx::avDevice));
  const std::string out = dir.file("device.mkv");
  ASSERT_GE(enc.SetOutput(0, out, "-c:v mpeg4", ""), 0) << enc.LastErrMsg();
  RunAll();
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(ProbeStreams(out), "video:mpeg4");
  EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), (std::vector<std::string>{"160", "120"}));
  EXPECT_NEAR(ProbeDuration(out), 1.0, 0.15);
}

// The decoder opens a device source the same way (the file information of a capture).
TEST_F(OnDemandLoading, DecoderOpensADeviceSource) {
  vx::TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadAVLib("")) << decoder.LastErrMsg();
  ASSERT_TRUE(decoder.LoadFile(CDeviceSource, "lavfi")) << decoder.LastErrMsg();
  EXPECT_EQ(decoder.VideoStreamCount(), 1);
  EXPECT_TRUE(vx::FFLoader.Loaded(vx::avDevice));
}

// An output device named with -f is known to the muxer side too (the output is not started:
// no sound card or screen is needed).
TEST_F(OnDemandLoading, OutputDeviceNameIsKnown) {
  ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
  ASSERT_GE(enc.SetOutput(0, "default", "-f alsa -vn -c:a pcm_s16le", ""), 0) << enc.LastErrMsg();
  EXPECT_TRUE(vx::FFLoader.Loaded(vx::avDevice));
}

// Names that are no format, and a device library that cannot be loaded: the job is refused
// with the reason, the loader's text whole when the library was the cause.
TEST_F(OnDemandLoading, FormatsThatCannotBeFoundSayWhy) {
  const struct {
    const char* format;
    const char* library_name;  // the device library's file name ("": the usual one)
    std::string want;          // the start of the error
  } cases[] = {
      {"lavfi", "libavdevice-missing.so.59",
       "Unknown input format: \"lavfi\" (Load library libavdevice-missing.so.59 error: "
       "libavdevice-missing.so.59: cannot open shared object file"},
      {"no_such_format", "", "Unknown input format: \"no_such_format\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    vx::FFLoader.SetLibraryName(vx::avDevice, c.library_name);
    EXPECT_LT(enc.AddTask(CDeviceSource, std::string("-f ") + c.format, ""), 0);
    EXPECT_EQ(enc.TasksCount(), 0);
    EXPECT_EQ(enc.LastErrMsg().substr(0, c.want.size()), c.want) << enc.LastErrMsg();
  }
  // The loader's own text for the missing library is the one above, unchanged.
  vx::FFLoader.SetLibraryName(vx::avDevice, "libavdevice-missing.so.59");
  EXPECT_FALSE(vx::FFLoader.Load(vx::avDevice));
  EXPECT_EQ(vx::FFLoader.LastErrMsg().rfind("Load library libavdevice-missing.so.59 error: ", 0), 0u)
      << vx::FFLoader.LastErrMsg();
  // A plain job does not need it.
  ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
  ASSERT_GE(enc.SetOutput(0, dir.file("plain.mkv"), "-c:v mpeg4 -c:a mp2", ""), 0) << enc.LastErrMsg();
  RunAll();
  EXPECT_EQ(finished.load(), 1);
}

// A remux copies packets and never filters: libavfilter (and its dependencies) stays out of
// it. The first job that encodes loads it, on the job's thread.
TEST_F(OnDemandLoading, StreamCopyLeavesTheFilterLibraryOut) {
  EXPECT_FALSE(vx::FFLoader.Loaded(vx::avFilter)) << "the encoder set leaves the filter library out";
  ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
  ASSERT_GE(enc.SetOutput(0, dir.file("copy.mkv"), "-map 0 -c copy", ""), 0) << enc.LastErrMsg();
  RunAll();
  EXPECT_EQ(finished.load(), 1) << failure;
  EXPECT_EQ(ProbeStreams(dir.file("copy.mkv")), "video:h264 audio:aac");
  EXPECT_FALSE(vx::FFLoader.Loaded(vx::avFilter)) << "a stream copy does not load it";

  enc.ClearTasks();
  finished = 0;
  ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
  ASSERT_GE(enc.SetOutput(0, dir.file("small.mkv"), "-vf scale=160:120 -c:v mpeg4 -c:a mp2", ""), 0)
      << enc.LastErrMsg();
  RunAll();
  EXPECT_EQ(finished.load(), 1) << failure;
  EXPECT_TRUE(vx::FFLoader.Loaded(vx::avFilter));
  EXPECT_EQ(ProbeStreams(dir.file("small.mkv")), "video:mpeg4 audio:mp2");
  EXPECT_EQ(Probe(dir.file("small.mkv"), "stream=width,height", "v:0"), (std::vector<std::string>{"160", "120"}));
}

// When libavfilter cannot be loaded, the jobs that need it fail with the loader's words (a
// filter graph is refused when the output is set, an encoding job when it starts) and leave no
// file; a stream copy still runs.
TEST_F(OnDemandLoading, FilterLibraryThatCannotLoadFailsOnlyTheJobsThatNeedIt) {
  vx::FFLoader.SetLibraryName(vx::avFilter, "libavfilter-missing.so.8");
  const std::string why = "Load library libavfilter-missing.so.8 error: libavfilter-missing.so.8: cannot open";

  ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
  EXPECT_LT(enc.SetOutput(0, dir.file("graph.mkv"), "-filter_complex [0:v]scale=160:120[v] -map [v] -c:v mpeg4", ""), 0);
  EXPECT_EQ(enc.LastErrMsg().substr(0, why.size()), why) << enc.LastErrMsg();
  enc.ClearTasks();

  for (const char* sound : {"-vn -c:a mp2", "-an -c:v mpeg4"}) {
    SCOPED_TRACE(sound);
    enc.ClearTasks();
    finished = 0;
    failure.clear();
    const std::string out = dir.file("encoded.mkv");
    ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
    ASSERT_GE(enc.SetOutput(0, out, sound, ""), 0) << enc.LastErrMsg();
    RunAll();
    EXPECT_EQ(finished.load(), 0);
    EXPECT_NE(failure.find(why), std::string::npos) << failure;
    EXPECT_FALSE(std::filesystem::exists(out));
  }

  enc.ClearTasks();
  finished = 0;
  ASSERT_EQ(enc.AddTask(CClip, "", ""), 0) << enc.LastErrMsg();
  ASSERT_GE(enc.SetOutput(0, dir.file("copy.mkv"), "-map 0 -c copy", ""), 0) << enc.LastErrMsg();
  RunAll();
  EXPECT_EQ(finished.load(), 1) << failure;
  EXPECT_EQ(ProbeStreams(dir.file("copy.mkv")), "video:h264 audio:aac");
}
