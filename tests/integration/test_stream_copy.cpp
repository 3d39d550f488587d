// Stream copy end to end, checked with ffprobe.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include "job_support.h"
#include "probe.h"
#include "stalling_server.h"
#include "test_support.h"

using namespace vx_test;

class StreamCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadEngineLibraries(); }
  TempDir dir;
};

struct TContainerCase {
  const char* ext;
  bool has_title;
  friend void PrintTo(const TContainerCase& c, std::ostream* os) { *os << c.ext; }
};

class CopyInto : public StreamCopy, public ::testing::WithParamInterface<TContainerCase> {};

TEST_P(CopyInto, KeepsStreamsDurationAndTags) {
  const std::string out = dir.file(std::string("out.") + GetParam().ext);
  TJob j;
  ASSERT_TRUE(j.Open({{"", CSource}}, "-c copy", out)) << j.error;
  j.RunThreaded();
  EXPECT_EQ(j.terminations, 1);
  EXPECT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
  EXPECT_EQ(ProbeStreams(out), "video:h264 audio:aac");
  EXPECT_NEAR(ProbeDuration(out), CSourceDuration, 0.1);
  // Each stream ends where the source does. A transport stream starts its clock at 1.4 s,
  // and packs several audio frames into one packet, whose length ffprobe leaves out of the
  // audio's duration (the ffmpeg tool's copy reads the same).
  const double origin = std::atof(Probe(out, "format=start_time").at(0).c_str());
  const double tolerance = std::string(GetParam().ext) == "ts" ? 0.15 : 0.1;
  for (double end : ProbeStreamEnds(out)) {
    if (end >= 0) {
      EXPECT_NEAR(end - origin, CSourceDuration, tolerance);
    }
  }
  if (GetParam().has_title) {
    EXPECT_EQ(ProbeTag(out, "title"), "Copy Clip");
    EXPECT_EQ(ProbeTag(out, "artist"), "Vexlo Tests");
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, CopyInto,
                         ::testing::Values(TContainerCase{"mkv", true}, TContainerCase{"mp4", true},
                                           TContainerCase{"mov", true}, TContainerCase{"avi", true},
                                           TContainerCase{"ts", false}),
                         [](const ::testing::TestParamInfo<TContainerCase>& p) { return p.param.ext; });

TEST_F(StreamCopy, AudioOnlyOutputs) {
  struct {
    const char* options;
    const char* name;
  } cases[] = {{"-vn -c copy", "a.m4a"}, {"-map 0:a -c copy", "a.mka"}};
  for (auto& c : cases) {
    TJob j;
    const std::string out = dir.file(c.name);
    ASSERT_TRUE(j.Open({{"", CSource}}, c.options, out)) << j.error;
    j.RunThreaded();
    EXPECT_TRUE(j.job.Finished()) << c.name << ": " << j.job.FatalMessage();
    EXPECT_EQ(ProbeStreams(out), "audio:aac") << c.name;
    EXPECT_NEAR(ProbeDuration(out), CSourceDuration, 0.1) << c.name;
  }
}

TEST_F(StreamCopy, TimeLimitsAndStartOffsets) {
  struct {
    const char* in_options;
    const char* out_options;
    double duration, tolerance;
  } cases[] = {
      {"", "-c copy -t 5", 5.0, 0.1},
      {"-t 2.5", "-c copy", 2.5, 0.1},  // an input's -t limits the output
      {"-ss 3", "-c copy", 3.0, 1.0},   // the seek lands on a key frame before 3 s
      {"", "-c copy -ss 3", 3.0, 0.1},
      {"", "-c copy -frames:v 50", 2.0, 0.1},
  };
  for (auto& c : cases) {
    TJob j;
    const std::string out = dir.file("cut.mkv");
    ASSERT_TRUE(j.Open({{c.in_options, CSource}}, c.out_options, out)) << j.error;
    j.RunThreaded();
    EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
    EXPECT_NEAR(ProbeDuration(out), c.duration, c.tolerance) << c.in_options << " | " << c.out_options;
    // Video and audio start together.
    for (const std::string& start : Probe(out, "stream=start_time"))
      EXPECT_LT(std::fabs(std::atof(start.c_str())), 0.15) << c.in_options << " | " << c.out_options;
  }
}

TEST_F(StreamCopy, TwoJobsAtOnce) {
  TJob a, b;
  const std::string out_a = dir.file("a.mkv"), out_b = dir.file("b.mp4");
  ASSERT_TRUE(a.Open({{"-re", CSource}}, "-c copy -t 2", out_a)) << a.error;
  ASSERT_TRUE(b.Open({{"", CSourceTS}}, "-c copy", out_b)) << b.error;
  std::shared_ptr<vx::TMyThread> ta = a.job.StartConvert(true);
  std::shared_ptr<vx::TMyThread> tb = b.job.StartConvert(true);
  ta->Resume();
  tb->Resume();
  a.WaitTerminated();
  b.WaitTerminated();
  EXPECT_TRUE(a.job.Finished()) << a.job.FatalMessage();
  EXPECT_TRUE(b.job.Finished()) << b.job.FatalMessage();
  EXPECT_NEAR(ProbeDuration(out_a), 2.0, 0.1);
  EXPECT_NEAR(ProbeDuration(out_b), CSourceDuration, 0.15);
}

class StopMidJob : public StreamCopy, public ::testing::WithParamInterface<const char*> {};

TEST_P(StopMidJob, LeavesAPlayableFile) {
  const std::string out = dir.file(std::string("stopped.") + GetParam());
  TJob j;
  j.job.ReportInterval = 100000;
  ASSERT_TRUE(j.Open({{"-re", CSource}}, "-c copy", out)) << j.error;
  std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
  t->Resume();
  ASSERT_TRUE(WaitFor([&] { return j.last_progress_time >= 1500000; }, 30));
  j.job.Stop(true);
  EXPECT_EQ(j.terminations, 1);
  EXPECT_FALSE(j.job.Finished());
  EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
  const double d = ProbeDuration(out);
  EXPECT_GE(d, j.last_progress_time / 1e6 - 0.05) << "the trailer was not written";
  EXPECT_LT(d, CSourceDuration - 1.0);
  EXPECT_EQ(ProbeStreams(out), "video:h264 audio:aac");
}

INSTANTIATE_TEST_SUITE_P(Containers, StopMidJob, ::testing::Values("mp4", "mkv"));

TEST_F(StreamCopy, PauseLongerThanTheReadTimeout) {
  const std::string out = dir.file("paused.mkv");
  TJob j;
  j.job.FReadTimeout = 1000;
  ASSERT_TRUE(j.Open({{"-re", CSource}}, "-c copy -t 3", out)) << j.error;
  j.job.ReportInterval = 100000;
  std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
  t->Resume();
  ASSERT_TRUE(WaitFor([&] { return j.last_progress_time >= 500000; }, 30));
  j.job.Pause();
  ASSERT_TRUE(WaitFor([&] { return t->Holding(); }, 30));
  // The pause itself: held longer than the read time-out.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  j.job.Resume();
  j.WaitTerminated();
  EXPECT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  EXPECT_NEAR(ProbeDuration(out), 3.0, 0.1);
}

TEST_F(StreamCopy, ProgressAndMappingLines) {
  std::mutex lock;
  std::vector<std::string> lines;
  vx::FFLogger()->SetOnLog([&](const void*, uint32_t, vx::TLogLevel, const std::string& m) {
    std::lock_guard<std::mutex> g(lock);
    lines.push_back(m);
  });
  {
    TJob j;
    j.job.OnProgress = nullptr;  // the line goes to the log instead
    ASSERT_TRUE(j.Open({{"", CSource}}, "-c copy", dir.file("p.mkv"))) << j.error;
    j.RunThreaded();
  }
  vx::FFLogger()->SetOnLog(nullptr);
  auto has = [&](const std::string& re) {
    std::lock_guard<std::mutex> g(lock);
    for (const std::string& l : lines)
      if (std::regex_search(l, std::regex(re))) return true;
    return false;
  };
  EXPECT_TRUE(has("^Stream mapping:$"));
  EXPECT_TRUE(has("^  Stream #0:0 -> #0:0 \\(copy\\) \\(Video\\)$"));
  EXPECT_TRUE(has("^  Stream #0:1 -> #0:1 \\(copy\\) \\(Audio\\)$"));
  EXPECT_TRUE(has("^frame=  150 fps= *[0-9]+ q=-1\\.0 Lsize= +[0-9]+kB time=00:00:06\\.0[0-9] "
                  "bitrate= *[0-9.]+kbits/s$"));
  EXPECT_TRUE(has("^video:[0-9]+kB audio:[0-9]+kB global headers:[0-9]+kB muxing overhead [0-9.-]+%"));
}

TEST_F(StreamCopy, OddFileNames) {
  const char* names[] = {"with space.mkv", "quote\"d 'name'.mp4", "Клип.mkv", "動画 ファイル.mp4"};
  for (const char* name : names) {
    const std::string in = dir.file(std::string("in ") + name);
    std::filesystem::copy_file(CSourceTS, in);
    const std::string out = dir.file(name);
    TJob j;
    ASSERT_TRUE(j.Open({{"-f mpegts", in}}, "-c copy", out)) << name << ": " << j.error;
    j.RunThreaded();
    EXPECT_TRUE(j.job.Finished()) << name << ": " << j.job.FatalMessage();
    EXPECT_NEAR(ProbeDuration(out), CSourceDuration, 0.1) << name;
  }
}

TEST_F(StreamCopy, SizeLimitMetadataAndAttachments) {
  {
    const std::string out = dir.file("limited.mkv");
    TJob j;
    ASSERT_TRUE(j.Open({{"", CSource}}, "-c copy -fs 100000", out)) << j.error;
    j.RunThreaded();
    EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
    const auto size = std::filesystem::file_size(out);
    EXPECT_GT(size, 90000u);
    EXPECT_LT(size, 150000u);  // stops feeding once the position reaches the limit
  }
  {
    const std::string font = dir.file("font.ttf");
    WriteFile(font, std::string(1000, 'F'));
    const std::string out = dir.file("tagged.mkv");
    TJob j;
    ASSERT_TRUE(j.Open({{"", CSource}},
                       "-c copy -metadata title=Other -metadata:s:a:0 language=eng -attach \"" + font +
                           "\" -metadata:s:t mimetype=application/x-truetype-font",
                       out))
        << j.error;
    j.RunThreaded();
    EXPECT_TRUE(j.job.Finished()) << j.job.FatalMessage();
    EXPECT_EQ(ProbeTag(out, "title"), "Other");
    EXPECT_EQ(ProbeTag(out, "artist"), "Vexlo Tests");
    EXPECT_EQ(Probe(out, "stream_tags=language", "a"), std::vector<std::string>{"eng"});
    EXPECT_EQ(Probe(out, "stream_tags=filename", "t"), std::vector<std::string>{"font.ttf"});
  }
}

// A network input that stops delivering data ends after the read time-out, or at once on a
// stop when there is no time-out, instead of hanging.
class StalledInput : public StreamCopy, public ::testing::WithParamInterface<bool> {};

TEST_P(StalledInput, EndsAfterTheReadTimeoutOrAStop) {
  const bool by_stop = GetParam();
  const std::string data = ReadFile(CSourceTS);
  TStallingServer server(data.substr(0, data.size() / 2));
  ASSERT_TRUE(server.Listening());
  const std::string out = dir.file("live.mkv");
  std::mutex lock;
  bool timed_out = false;
  vx::FFLogger()->SetOnLog([&](const void*, uint32_t, vx::TLogLevel, const std::string& m) {
    std::lock_guard<std::mutex> g(lock);
    if (m.find("connecting/reading timeout") != std::string::npos) timed_out = true;
  });
  {
    TJob j;
    j.job.FReadTimeout = by_stop ? 0 : 1000;
    j.job.ReportInterval = 0;
    ASSERT_TRUE(j.Open({{"-f mpegts", server.Url()}}, "-c copy", out)) << j.error;
    if (by_stop) {
      // Stopped once more than a second of what was sent has been copied; the rest never comes.
      std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
      t->Resume();
      ASSERT_TRUE(WaitFor([&] { return j.last_progress_time.load() > 1000000; }, 30));
      j.job.Stop(true);
    } else {
      j.RunThreaded(30);  // the read time-out ends it; 30 s is only the hang guard
    }
    EXPECT_EQ(j.terminations, 1);
    EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
    EXPECT_GT(ProbeDuration(out), 1.0);
  }
  vx::FFLogger()->SetOnLog(nullptr);
  EXPECT_EQ(timed_out, !by_stop);
}

INSTANTIATE_TEST_SUITE_P(Ends, StalledInput, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "ByStop" : "ByTimeout"; });

// A stop that cuts a read short leaves the packet being read incomplete (FFmpeg hands it over
// flagged corrupt). It must not reach the muxer: a cut H.264 packet copied into MPEG-TS failed
// the whole stopped job ("Invalid data found when processing input").
TEST_F(StreamCopy, StopDuringAReadKeepsTheCutPacketOut) {
  // The source with its index first, so that it can be read from a stream.
  const std::string fast = dir.file("fast.mp4");
  ASSERT_EQ(vx_test::Run({"ffmpeg", "-v", "error", "-i", CSource, "-c", "copy", "-movflags", "+faststart", fast}).status, 0);
  // The server stops in the middle of a video packet halfway through the file.
  const TRunResult packets = vx_test::Run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                           "packet=pos,size", "-of", "csv=p=0", fast});
  std::vector<std::pair<long, long>> video;
  std::istringstream lines(packets.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find(',') != std::string::npos) video.emplace_back(std::atol(line.c_str()), std::atol(line.c_str() + line.find(',') + 1));
  ASSERT_GT(video.size(), 100u);
  const auto [pos, size] = video[video.size() / 2];
  TStallingServer server(ReadFile(fast).substr(0, static_cast<size_t>(pos + size / 2)));
  ASSERT_TRUE(server.Listening());
  const std::string out = dir.file("cut.ts");
  TJob j;
  j.job.FReadTimeout = 0;
  j.job.ReportInterval = 0;
  ASSERT_TRUE(j.Open({{"-f mov", server.Url()}}, "-c copy", out)) << j.error;
  std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
  t->Resume();
  // Stopped once more than a second of what was sent has been copied (the reader then waits
  // for the rest of the packet, which never comes).
  ASSERT_TRUE(WaitFor([&] { return j.last_progress_time.load() > 1000000; }, 30));
  j.job.Stop(true);
  EXPECT_EQ(j.terminations, 1);
  EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
  const TRunResult probe = vx_test::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out}, true);
  EXPECT_EQ(probe.status, 0) << probe.out;
  EXPECT_GT(std::atof(probe.out.c_str()), 1.0) << probe.out;
}
