// Bad inputs and outputs, and the transcoder's life outside the happy path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "job_support.h"
#include "probe.h"
#include "test_support.h"

using namespace vx_test;
namespace fs = std::filesystem;

class JobFailures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadEngineLibraries(); }
  TempDir dir;
};

TEST_F(JobFailures, BadInputsGiveTheirMessage) {
  const std::string zero = dir.file("zero.mp4");
  WriteFile(zero, "");
  const std::string noise = dir.file("noise.mp4");
  std::mt19937 rng(7);
  std::string bytes(65536, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  WriteFile(noise, bytes);
  struct {
    std::string options, file, message;
  } cases[] = {
      {"", dir.file("missing.mp4"), dir.file("missing.mp4") + ": No such file or directory"},
      {"", zero, zero + ": Invalid data found when processing input"},
      {"", noise, noise + ": Invalid data found when processing input"},
      {"-f nosuchformat", CSource, "Unknown input format: \"nosuchformat\""},
  };
  for (auto& c : cases) {
    TJob j;
    EXPECT_FALSE(j.Open({{c.options, c.file}}, "-c copy", dir.file("out.mkv"))) << c.file;
    EXPECT_EQ(j.error, c.message);
    EXPECT_FALSE(fs::exists(dir.file("out.mkv")));
  }
}

TEST_F(JobFailures, TruncatedInputConvertsWhatItHas) {
  const std::string part = dir.file("half.ts");
  const std::string whole = ReadFile(CSourceTS);
  WriteFile(part, whole.substr(0, whole.size() / 2 + 1234));  // cut inside a packet
  const std::string out = dir.file("half.mkv");
  TJob j;
  ASSERT_TRUE(j.Open({{"", part}}, "-c copy", out)) << j.error;
  j.RunThreaded();
  EXPECT_EQ(j.terminations, 1);
  EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
  const double d = ProbeDuration(out);
  EXPECT_GT(d, 1.5);
  EXPECT_LT(d, 4.5);
}

TEST_F(JobFailures, UnwritableOutputs) {
  const std::string ro = dir.file("readonly");
  fs::create_directory(ro);
  chmod(ro.c_str(), 0555);
  struct {
    std::string file, message;
  } cases[] = {
      {dir.file("no/such/folder/out.mkv"), dir.file("no/such/folder/out.mkv") + ": No such file or directory"},
      {ro + "/out.mkv", ro + "/out.mkv: Permission denied"},
      {dir.file("out.unknownext"), dir.file("out.unknownext") + ": Invalid argument / Invalid data found when processing input"},
      {"/proc/vexlo-test/out.mkv", "/proc/vexlo-test/out.mkv: No such file or directory"},  // even root
  };
  for (auto& c : cases) {
    if (geteuid() == 0 && c.file.rfind(ro, 0) == 0) continue;  // root writes anywhere
    TJob j;
    EXPECT_FALSE(j.Open({{"", CSource}}, "-c copy", c.file));
    EXPECT_EQ(j.error, c.message);
    EXPECT_FALSE(fs::exists(c.file));
  }
  chmod(ro.c_str(), 0755);
}

TEST_F(JobFailures, HeaderRefusedLeavesNoFile) {
  // mp4 does not take this tag for H.264: the header write fails.
  const std::string out = dir.file("tag.mp4");
  TJob j;
  ASSERT_TRUE(j.Open({{"", CSource}}, "-c copy -tag:v DIVX", out)) << j.error;
  j.RunThreaded();
  EXPECT_TRUE(j.job.FatalException());
  EXPECT_EQ(j.job.FatalMessage(), "transcode_init() error: Invalid argument / Invalid data found when processing input");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(j.terminations, 1);
}

TEST_F(JobFailures, RefusedStartsAndTermination) {
  {
    TJob j;  // no output
    j.job.ParseOptions("");
    ASSERT_GE(j.job.opt_input_file(nullptr, CSource), 0);
    EXPECT_EQ(j.job.StartConvert(true), nullptr);
    EXPECT_EQ(j.terminations, 1);  // on the caller's thread, before StartConvert returned
    EXPECT_EQ(j.job.FatalMessage(), "At least one output file must be specified");
    EXPECT_EQ(j.job.StartConvert(true), nullptr);  // terminated for good
    EXPECT_EQ(j.terminations, 1);
  }
  {
    TJob j;
    std::thread::id notified;
    j.job.OnTerminate = [&](void*) {
      notified = std::this_thread::get_id();
      ++j.terminations;
    };
    j.job.StopAndDoTerminate(true);
    EXPECT_EQ(j.terminations, 1);
    EXPECT_NE(notified, std::this_thread::get_id());
    j.job.StopAndDoTerminate(true);
    EXPECT_EQ(j.terminations, 1);
  }
  {
    TJob j;
    ASSERT_TRUE(j.Open({{"", CSource}}, "-c copy", dir.file("twice.mkv"))) << j.error;
    std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
    ASSERT_TRUE(t);
    EXPECT_EQ(j.job.StartConvert(true), nullptr);
    t->Resume();
    j.WaitTerminated();
    EXPECT_EQ(j.terminations, 1);
    EXPECT_TRUE(j.job.Finished());
  }
}

TEST_F(JobFailures, DestroyedBeforeStartDeletesTheEmptyOutput) {
  const std::string out = dir.file("never.mkv");
  {
    TJob j;
    ASSERT_TRUE(j.Open({{"", CSource}}, "-c copy", out)) << j.error;
    EXPECT_TRUE(fs::exists(out));
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(JobFailures, JobWithoutThreadRunsOnTheCaller) {
  const std::string out = dir.file("inline.mkv");
  TJob j;
  ASSERT_TRUE(j.Open({{"", CSource}}, "-c copy -t 1", out)) << j.error;
  EXPECT_EQ(j.job.StartConvert(false), nullptr);
  EXPECT_EQ(j.terminations, 1);
  EXPECT_TRUE(j.job.Finished());
  EXPECT_NEAR(ProbeDuration(out), 1.0, 0.1);
}

TEST_F(JobFailures, MapsAndStreamIds) {
  struct {
    const char* options;
    const char* streams;
  } ok[] = {
      {"-map 0:a -c copy", "audio:aac"},
      {"-map 0 -map -0:v -c copy", "audio:aac"},
      {"-map 0:1 -map 0:0 -c copy", "audio:aac video:h264"},
  };
  for (auto& c : ok) {
    TJob j;
    const std::string out = dir.file("map.mkv");
    ASSERT_TRUE(j.Open({{"", CSource}}, c.options, out)) << c.options << ": " << j.error;
    j.RunThreaded();
    EXPECT_EQ(ProbeStreams(out), c.streams) << c.options;
  }
  struct {
    const char* options;
    const char* message;
  } bad[] = {
      {"-map 1:v", "Invalid input file index: 1."},
      {"-map 0:s", "Stream map \"0:s\" matches no streams."},
      {"-map 0:v,3", "Invalid sync file index: 3."},
      {"-streamid 1024:5", "The value for \"streamid\" was \"1024\" which is not within 0 - 1023\r\n"
                           "Failed to set value \"1024:5\" for option \"streamid\""},
      {"-map_channel 0.1.5", "mapchan: invalid audio channel #0.1.5"},
      {"-map_channel 0.0.0", "mapchan: stream #0.0 is not an audio stream."},
  };
  for (auto& c : bad) {
    TJob j;
    EXPECT_FALSE(j.Open({{"", CSource}}, c.options, dir.file("bad.mkv"))) << c.options;
    EXPECT_EQ(j.error, c.message);
  }
}
