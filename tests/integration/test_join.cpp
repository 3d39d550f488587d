// Join mode: several inputs played one after another into one output, checked with ffprobe.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

#include "job_support.h"
#include "probe.h"
#include "test_support.h"

using namespace vx_test;
namespace fs = std::filesystem;

namespace {

// Each part is taken to last CPartSeconds, so three joined parts should give about 6 s and two
// about 4 s; the tolerances below rest on this.
const std::string CPart[3] = {VX_MEDIA "/join_1.mp4", VX_MEDIA "/join_2.mp4", VX_MEDIA "/join_3.mp4"};
constexpr double CPartSeconds = 2.0;

// Opens every part as an input and the output with join, then extends the job to the parts.
bool OpenJoined(TJob& j, const std::vector<std::string>& parts, const std::string& options,
                const std::string& out) {
  // Exceptions from option parsing are turned into j.error, just like a negative return, so
  // callers see a single false path with a message.
  try {
    for (const std::string& p : parts) {
      // Every input gets its own option parse, empty here, before opt_input_file; the output's
      // options are parsed only after all inputs are open.
      j.job.ParseOptions("");
      if (j.job.opt_input_file(nullptr, p) < 0) {
        j.error = j.job.LastErrMsg();
        return false;
      }
    }
    j.job.ParseOptions(options);
    // The output must be open before UpdateJoinMode extends the job to the parts; the || skips
    // UpdateJoinMode when opening the output already failed.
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

// Per stream index: are the packet decoding times strictly increasing?
bool DtsStrictlyIncrease(const std::string& file, std::string& where) {
  // ffprobe prints one "stream_index,dts" line per packet, in file order.
  const TRunResult r = Run({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,dts", "-of", "csv=p=0", file});
  std::istringstream in(r.out);
  std::map<int, long long> last;
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    // Packets without a DTS ("N/A") are skipped rather than read as 0.
    if (comma == std::string::npos || line.substr(comma + 1) == "N/A") continue;
    const int index = std::atoi(line.c_str());
    const long long dts = std::atoll(line.c_str() + comma + 1);
    // An equal DTS also fails: a packet with dts 1024 after 1024 on stream 1 sets where to "stream
    // 1 dts 1024 after 1024".
    if (last.count(index) && dts <= last[index]) {
      where = "stream " + std::to_string(index) + " dts " + std::to_string(dts) + " after " + std::to_string(last[index]);
      return false;
    }
    last[index] = dts;
  }
  // A file with no packet that has a DTS counts as failing.
  return !last.empty();
}

}  // namespace

class Join : public ::testing::Test {
 protected:
  // The engine libraries are loaded once for the whole suite, before any test here opens a job.
  static void SetUpTestSuite() { LoadEngineLibraries(); }
  TempDir dir;
};

struct TJoinCase {
  const char* ext;
  const char* options;
  const char* name;
  friend void PrintTo(const TJoinCase& c, std::ostream* os) { *os << c.name; }
};

class JoinThree : public Join, public ::testing::WithParamInterface<TJoinCase> {};

TEST_P(JoinThree, PlaysThePartsOneAfterAnother) {
  const std::string out = dir.file(std::string("joined.") + GetParam().ext);
  TJob j;
  std::mutex lock;
  std::vector<int> indices;
  int64_t total = 0;
  // Reports can come from the worker thread, hence the lock; an index is stored only when it
  // changes, so reports 0,0,1,2,2,-1 become {0,1,2,-1}; the last argument is the total duration.
  j.job.OnProgress = [&](void*, int index, int, int, float, float, int64_t, int64_t, int64_t t) {
    std::lock_guard<std::mutex> g(lock);
    if (indices.empty() || indices.back() != index) indices.push_back(index);
    total = t;
  };
  j.job.ReportInterval = 0;
  ASSERT_TRUE(OpenJoined(j, {CPart[0], CPart[1], CPart[2]}, GetParam().options, out)) << j.error;
  // The total is known as soon as the job is open, before it runs: three parts of 2 s give 6 s.
  EXPECT_NEAR(static_cast<double>(j.job.OutputDuration()) / 1e6, 3 * CPartSeconds, 0.1);
  j.RunThreaded(120);
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  EXPECT_EQ(j.terminations, 1);
  EXPECT_NEAR(ProbeDuration(out), 3 * CPartSeconds, 0.2);
  std::string where;
  EXPECT_TRUE(DtsStrictlyIncrease(out, where)) << where;
  // Audio and video end together (within one frame of 25 fps).
  const std::vector<double> ends = ProbeStreamEnds(out);
  ASSERT_EQ(ends.size(), 2u);
  // 0.041 s is just over one picture at 25 fps (0.04 s).
  EXPECT_NEAR(ends[0], ends[1], 0.041);
  // The reports name the parts in turn, then the final one (-1), all with the total of 6 s.
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, -1}));
  EXPECT_NEAR(static_cast<double>(total) / 1e6, 3 * CPartSeconds, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, JoinThree,
    ::testing::Values(TJoinCase{"mp4", "-c:v mpeg4 -c:a aac", "mp4_encoded"},
                      TJoinCase{"mkv", "-c:v mpeg4 -c:a libmp3lame", "mkv_encoded"},
                      TJoinCase{"mp4", "-c copy", "mp4_copied"}, TJoinCase{"mkv", "-c copy", "mkv_copied"}),
    [](const ::testing::TestParamInfo<TJoinCase>& p) { return p.param.name; });

TEST_F(Join, DifferentPartsFitTheFirstPartsParameters) {
  // The second part has another picture size and sample rate.
  const std::string out = dir.file("mixed.mkv");
  TJob j;
  ASSERT_TRUE(OpenJoined(j, {CPart[0], VX_MEDIA "/join_big.mp4"}, "-c:v mpeg4 -c:a aac", out)) << j.error;
  j.RunThreaded(120);
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  // The output keeps the first part's 320x240 and 44100 Hz even where the second part differs.
  EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), (std::vector<std::string>{"320", "240"}));
  EXPECT_EQ(Probe(out, "stream=sample_rate", "a:0"), (std::vector<std::string>{"44100"}));
  EXPECT_NEAR(ProbeDuration(out), 2 * CPartSeconds, 0.2);
}

TEST_F(Join, FrameLimitInTheFirstPartEndsTheJob) {
  const std::string out = dir.file("limited.mkv");
  TJob j;
  // -frames:v 20 stops the whole job after 20 pictures even though more parts follow; -an leaves a
  // single video stream, so the packet count below is that stream's alone.
  ASSERT_TRUE(OpenJoined(j, {CPart[0], CPart[1], CPart[2]}, "-an -c:v mpeg4 -frames:v 20", out)) << j.error;
  j.RunThreaded();
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  const TRunResult r = vx_test::Run({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets",
                            "-of", "csv=p=0", out});
  // atoi reads the count on ffprobe's first line.
  EXPECT_EQ(std::atoi(r.out.c_str()), 20);
}

TEST_F(Join, APartWithoutAudioCannotJoin) {
  const std::string out = dir.file("broken.mkv");
  TJob j;
  EXPECT_FALSE(OpenJoined(j, {CPart[0], VX_MEDIA "/join_silent.mp4"}, "-c:v mpeg4 -c:a aac", out));
  EXPECT_EQ(j.error, "Cannot join files with diffrent steams state");
  EXPECT_FALSE(j.job.FJoinMode);
  // A refused join must leave no output registered, as well as no file on disk.
  EXPECT_EQ(j.job.Fnb_output_files(), 0);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Join, OnlyOneJoinedOutput) {
  TJob j;
  ASSERT_TRUE(OpenJoined(j, {CPart[0], CPart[1]}, "-c copy", dir.file("one.mkv"))) << j.error;
  // A second output is refused with -1 even when it is opened exactly like the first.
  j.job.ParseOptions("-c copy");
  EXPECT_EQ(j.job.opt_output_file(dir.file("two.mkv"), true), -1);
  EXPECT_EQ(j.job.LastErrMsg(), "Cannot join more than one output file.");
}

// A joined job stopped before its worker ran writes no packet: its output is a readable empty
// file or none, in every container, copied or encoded.
class JoinStoppedAtOnce : public Join, public ::testing::WithParamInterface<TJoinCase> {};

TEST_P(JoinStoppedAtOnce, LeavesAReadableFileOrNone) {
  const std::string out = dir.file(std::string("stopped.") + GetParam().ext);
  TJob j;
  ASSERT_TRUE(OpenJoined(j, {CPart[0], CPart[1], CPart[2]}, GetParam().options, out)) << j.error;
  // The thread is never resumed: Stop comes first, yet the job must still terminate exactly once,
  // unfinished and with no fatal error.
  std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
  ASSERT_TRUE(t);
  j.job.Stop(false);
  j.WaitTerminated();
  EXPECT_EQ(j.terminations, 1);
  EXPECT_FALSE(j.job.Finished());
  EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
  // A missing output is acceptable; an existing one must be readable by ffprobe with no error in
  // its output.
  if (fs::exists(out)) {
    const TRunResult r = vx_test::Run({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", out}, true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, JoinStoppedAtOnce,
    ::testing::Values(TJoinCase{"mkv", "-c copy", "mkv_copied"}, TJoinCase{"mkv", "-c:v mpeg4 -c:a aac", "mkv_encoded"},
                      TJoinCase{"mp4", "-c copy", "mp4_copied"}, TJoinCase{"mp4", "-c:v mpeg4 -c:a aac", "mp4_encoded"}),
    [](const ::testing::TestParamInfo<TJoinCase>& p) { return p.param.name; });
