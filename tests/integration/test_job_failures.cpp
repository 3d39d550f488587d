// Bad inputs and outputs, and the transcoder's life outside the happy path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <cstdio>
#include <cmath>

#include "job_support.h"
#include "vexlo/option_text.h"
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

namespace {

// Where the video packet nearest a time (from the first) lies in a file: {position, size}, per ffprobe.
std::pair<size_t, size_t> VideoPacketNear(const std::string& file, double seconds) {
  const TRunResult r = Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "packet=pts_time,pos,size", "-of", "csv=p=0", file});
  std::istringstream lines(r.out);
  std::string line;
  std::pair<size_t, size_t> best{0, 0};
  double best_gap = 1e9, start = -1;
  while (std::getline(lines, line)) {
    double t = 0;
    unsigned long long size = 0, pos = 0;
    if (std::sscanf(line.c_str(), "%lf,%llu,%llu", &t, &size, &pos) != 3) continue;
    if (start < 0) start = t;  // a transport stream starts at 1.4 s
    t -= start;
    if (std::abs(t - seconds) < best_gap) {
      best_gap = std::abs(t - seconds);
      best = {static_cast<size_t>(pos), static_cast<size_t>(size)};
    }
  }
  return best;
}

}  // namespace

// A source cut inside a picture, or with bytes of a picture overwritten, converts what can be
// read, and the job says where the damage starts; whole sources, and cuts made by options,
// are not damaged.
TEST_F(JobFailures, DamagedInputsSayWhere) {
  struct {
    std::string ext, damage, options;
    double damaged_from, damaged_to;  // seconds; a negative range: not damaged
    double length_from, length_to;    // the output's length, seconds
  } cases[] = {
      {"mkv", "cut", "", 1.2, 1.8, 1.2, 1.8},  // states its length: ends early
      {"mp4", "cut", "", 1.2, 1.8, 1.2, 1.8},  // "partial file" from the container
      {"avi", "cut", "", 1.2, 1.8, 1.2, 1.8},  // a picture cut in two
      {"ts", "cut", "", 1.2, 1.8, 1.2, 1.8},
      {"mkv", "noise", "", 1.2, 1.8, 2.5, 3.5},
      {"mp4", "noise", "", 1.2, 1.8, 2.5, 3.5},
      {"avi", "noise", "", 1.2, 1.8, 2.5, 3.5},
      {"ts", "noise", "", 1.2, 1.8, 2.5, 3.5},
      {"mkv", "none", "", -1, -1, 2.5, 3.5},
      {"mp4", "none", "", -1, -1, 2.5, 3.5},
      {"mkv", "none", "-ss 2", -1, -1, 0.5, 1.5},  // read from 2 s to the end: whole
      {"mkv", "none", "-t 1", -1, -1, 0.5, 1.5},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.ext + " " + c.damage + " " + c.options);
    const std::string source = VX_MEDIA "/damage_src." + c.ext;
    std::string bytes = ReadFile(source);
    const auto [pos, size] = VideoPacketNear(source, 1.5);
    ASSERT_GT(size, 100u);
    if (c.damage == "cut") bytes.resize(pos + size / 2);
    if (c.damage == "noise") {
      std::mt19937 rng(11);
      for (size_t i = pos + size / 4; i < pos + 3 * size / 4; ++i) bytes[i] = static_cast<char>(rng());
    }
    const std::string in = dir.file("damaged." + c.ext);
    WriteFile(in, bytes);
    const std::string out = dir.file("out.mkv");
    std::error_code ec;
    fs::remove(out, ec);
    TJob j;
    ASSERT_TRUE(j.Open({{c.options, in}}, "-c:v mpeg4 -c:a mp2", out)) << j.error;
    j.RunThreaded();
    EXPECT_EQ(j.terminations, 1);
    EXPECT_TRUE(j.job.Finished());
    EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
    const double at = static_cast<double>(j.job.DamagedAt()) / 1e6;
    if (c.damaged_from < 0) {
      EXPECT_EQ(j.job.DamagedAt(), -1);
    } else {
      EXPECT_GE(at, c.damaged_from);
      EXPECT_LE(at, c.damaged_to);
    }
    const double length = ProbeDuration(out);
    EXPECT_GE(length, c.length_from);
    EXPECT_LE(length, c.length_to);
  }
}

// A damaged source of which nothing at all can be read fails the job and leaves no file: a
// file holding a header alone is no conversion.
TEST_F(JobFailures, DamagedInputWithNothingReadableFails) {
  const std::string out = dir.file("out.mp3");
  TJob j;
  ASSERT_TRUE(j.Open({{"", VX_MEDIA "/odd_opus_empty.ogg"}}, "-c:a libmp3lame", out)) << j.error;
  j.RunThreaded();
  EXPECT_EQ(j.terminations, 1);
  EXPECT_FALSE(j.job.Finished());
  EXPECT_TRUE(j.job.FatalException());
  EXPECT_NE(j.job.FatalMessage().find("nothing of it could be read"), std::string::npos) << j.job.FatalMessage();
  EXPECT_FALSE(fs::exists(out));
}

// An input read again without end still ends when a read gives nothing (a file holding its
// header alone) or stops short (a damaged file): it is not read again and again.
TEST_F(JobFailures, LoopedInputsThatGiveNothingMoreEnd) {
  const std::string header_only = dir.file("header.wav");
  // RIFF/WAVE, 16-bit mono 8 kHz, a data chunk of no bytes.
  const unsigned char wav[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                 16,  0,   0,   0,   1,  0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0,
                                 2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  WriteFile(header_only, std::string(reinterpret_cast<const char*>(wav), sizeof(wav)));
  const std::string cut = dir.file("cut.mkv");
  std::ifstream whole(VX_MEDIA "/fid_tags.mkv", std::ios::binary);
  std::string bytes(30000, '\0');
  whole.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  WriteFile(cut, bytes);
  for (const std::string& file : {header_only, cut}) {
    SCOPED_TRACE(file);
    TJob j;
    ASSERT_TRUE(j.Open({{"-stream_loop -1", file}}, "-c:v mpeg4 -c:a mp2", dir.file("out.mkv"))) << j.error;
    std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
    ASSERT_TRUE(t);
    t->Resume();
    const bool ended = WaitFor([&] { return j.terminations.load() == 1; }, 60);  // 60 s: a hang guard
    j.job.Stop(true);
    EXPECT_TRUE(ended);
  }
}

// A source whose middle repeats (times running backwards) converts: the encoded packets that
// would go back in time are moved on instead of failing the muxer.
TEST_F(JobFailures, TimesRunningBackwardsAreMovedOn) {
  for (const char* ext : {"flac", "mkv"}) {
    SCOPED_TRACE(ext);
    const std::string whole = ReadFile(VX_MEDIA "/damage_src." + std::string(ext));
    const std::string in = dir.file(std::string("repeat.") + ext);
    WriteFile(in, whole.substr(0, whole.size() / 2) + whole.substr(whole.size() / 4));
    const std::string out = dir.file("repeat.mp4");
    std::error_code ec;
    fs::remove(out, ec);
    TJob j;
    ASSERT_TRUE(j.Open({{"", in}}, "-c:a aac -c:v mpeg4", out)) << j.error;
    j.RunThreaded();
    EXPECT_TRUE(j.job.Finished());
    EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
    EXPECT_GT(ProbeDuration(out), 2.5);
  }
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

// -filter_complex takes graphs of one way out: a graph of several outputs is refused with
// what is taken, a label that names nothing and a filter that does not exist by their names.
TEST_F(JobFailures, FilterGraphsBeyondOneChainAreRefusedWithTheReason) {
  const std::string one_chain = "Only filter graphs with one output, fed by input streams, are supported in -filter_complex";
  const struct {
    std::string graph, message;
  } cases[] = {
      {"[0:v]split[a][b];[a][1:v]overlay", one_chain},  // two ways out: [b] and the overlay's
      {"[0:v]split[a][b]", one_chain},
      {"[0:v][nothing]overlay", "Stream specifier 'nothing' in filtergraph description [0:v][nothing]overlay matches no streams."},
      {"[0:v][7:v]overlay", "Invalid file index 7"},
      {"[0:v]split[a][b];[a][b]overlay,split[c][d];[c]null", one_chain},
      {"nosuchfilter=1", "No such filter: 'nosuchfilter'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graph);
    TJob j;
    const std::string out = dir.file("graph.mkv");
    EXPECT_FALSE(j.Open({{"", CSource}, {"", CSource}}, "-filter_complex " + vx::quote_cmdline_word(c.graph), out));
    EXPECT_NE(j.error.find(c.message), std::string::npos) << j.error;
    EXPECT_FALSE(fs::exists(out));
  }
}
