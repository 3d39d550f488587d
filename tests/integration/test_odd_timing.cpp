// Sources with odd timing through vidod-convert: timestamps below zero, raw streams without
// a container length, variable picture spacing, a stream without a usable frame rate, sound
// holding empty packets. Each output lasts as long as the content (checked with ffprobe), and
// the progress the converter shows runs to 100 % without "N/A".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "probe.h"
#include "test_support.h"

namespace {

const std::string CTool = VX_CONVERT;

struct TOddSource {
  const char* file;
  int frames;      // pictures in the source (ffprobe -count_frames)
  double seconds;  // the content's length: the pictures and their spacing
  bool sound;
};

// Made by the "media" fixture (tests/CMakeLists.txt).
const TOddSource CSources[] = {
    {"odd_mkv_neg.mkv", 50, 2.0, true},    // from -1 s, 25 per second
    {"odd_ogg_neg.ogg", 50, 2.0, true},    // from -1 s; the first pages carry no usable time
    {"odd_es.m2v", 50, 2.0, false},        // raw MPEG-2: no length, no times
    {"odd_es.h264", 50, 2.0, false},       // raw H.264
    {"odd_jitter.mp4", 60, 2.0, true},     // about 30 per second, jittered on a 90 kHz clock
    {"odd_slowing.mp4", 45, 2.0, true},    // 30 per second for 1 s, then 15
    {"odd_norate.ts", 60, 2.0, true},      // jittered MPEG-4: no average rate, 1000 "per second"
    // Vorbis opening on a run of empty packets (read as starting 4.3 s early), more runs inside
    // later pages (the packets ahead of each read as seconds early)
    {"odd_ogg_empty.ogg", 75, 3.0, true},
};

struct TPresetCase {
  int preset;
  const char* suffix;
  bool video;        // pictures in the output
  bool needs_sound;  // a preset of the sound group: sources without sound are refused
  friend void PrintTo(const TPresetCase& c, std::ostream* os) { *os << "preset " << c.preset; }
};

// One of each output family: MP4, AVI/MPEG-4, 3GP, WMV, Ogg/Theora without a set rate, MP3.
const TPresetCase CPresets[] = {
    {10, ".mp4", true, false}, {16, ".avi", true, false}, {14, ".3gp", true, false},
    {15, ".wmv", true, false}, {6, ".ogg", false, true},   {1, ".mp3", false, true},
};

std::string Stem(const std::string& file) { return std::filesystem::path(file).stem().string(); }

// The longer of the container's length and each stream's: a stream's from ffprobe where it
// gives one, else from its first packet to the end of its last.
double OutputLength(const std::string& file) {
  double length = std::max(0.0, vx_test::ProbeDuration(file));
  std::istringstream streams(
      vx_test::Run({"ffprobe", "-v", "error", "-show_entries", "stream=index,duration", "-of", "csv=p=0", file}).out);
  std::map<int, bool> timed;
  for (std::string line; std::getline(streams, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const int index = std::atoi(line.c_str());
    const std::string duration = line.substr(comma + 1);
    timed[index] = duration != "N/A";
    if (timed[index]) length = std::max(length, std::atof(duration.c_str()));
  }
  std::istringstream packets(vx_test::Run({"ffprobe", "-v", "error", "-show_entries",
                                           "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0", file})
                                 .out);
  std::map<int, std::pair<double, double>> span;  // first pts, last end
  for (std::string line; std::getline(packets, line);) {
    std::istringstream fields(line);
    std::string index, pts, duration;
    std::getline(fields, index, ',');
    std::getline(fields, pts, ',');
    std::getline(fields, duration, ',');
    const int i = std::atoi(index.c_str());
    if (timed[i] || pts.empty() || pts == "N/A") continue;
    const double start = std::atof(pts.c_str());
    const double end = start + (duration.empty() || duration == "N/A" ? 0 : std::atof(duration.c_str()));
    auto [it, fresh] = span.try_emplace(i, start, end);
    if (!fresh) it->second = {std::min(it->second.first, start), std::max(it->second.second, end)};
  }
  for (const auto& [i, s] : span) length = std::max(length, s.second - s.first);
  return length;
}

int CountVideoPackets(const std::string& file) {
  return std::atoi(vx_test::Run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                 "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file})
                       .out.c_str());
}

// The fixture itself: as many pictures as the table says (the content's length rests on it).
TEST(OddTimingSources, HoldTheirPictures) {
  for (const TOddSource& s : CSources) {
    const vx_test::TRunResult r = vx_test::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                                std::string(VX_MEDIA "/") + s.file});
    EXPECT_EQ(std::atoi(r.out.c_str()), s.frames) << s.file;
  }
}

class OddTiming : public ::testing::TestWithParam<TPresetCase> {};

TEST_P(OddTiming, OutputLastsAsLongAsTheContentAndProgressEndsAtFull) {
  const TPresetCase& p = GetParam();
  vx_test::TempDir out;
  std::vector<const TOddSource*> sources;
  std::vector<std::string> argv = {CTool, "--preset", std::to_string(p.preset), "--out", out.path()};
  for (const TOddSource& s : CSources) {
    if (p.needs_sound && !s.sound) continue;
    sources.push_back(&s);
    argv.push_back(std::string(VX_MEDIA "/") + s.file);
  }
  const vx_test::TRunResult r = vx_test::Run(argv, true);
  EXPECT_EQ(r.status, 0) << r.out;

  for (const TOddSource* s : sources) {
    SCOPED_TRACE(s->file);
    const std::string file = out.file(Stem(s->file) + p.suffix);
    ASSERT_TRUE(std::filesystem::exists(file)) << r.out;
    EXPECT_NEAR(OutputLength(file), s->seconds, 0.1);
    // Odd, not damaged: every packet of these files is whole.
    const size_t done = r.out.find("finished  " + std::string(VX_MEDIA "/") + s->file);
    ASSERT_NE(done, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(done, r.out.find('\n', done) - done).find("damaged"), std::string::npos) << r.out;
    const std::string streams = vx_test::ProbeStreams(file);
    if (s->sound) {
      EXPECT_NE(streams.find("audio:"), std::string::npos) << streams;
    }
    if (p.video) {
      EXPECT_NE(streams.find("video:"), std::string::npos) << streams;
      // Pictures at a picture rate, not at the rate of the source's clock.
      EXPECT_LE(CountVideoPackets(file), static_cast<int>(s->seconds * 32)) << streams;
    }

    // Every report the converter showed for the file: a percentage, never above 100, the
    // last one 100 %.
    const std::regex report("(^|\n)" + std::regex_replace(std::string(s->file), std::regex("\\."), "\\.") +
                            " (N/A|[0-9]+%) ");
    std::vector<std::string> shown;
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), report), end; m != end; ++m) shown.push_back((*m)[2]);
    ASSERT_FALSE(shown.empty()) << r.out;
    for (const std::string& v : shown) {
      ASSERT_NE(v, "N/A") << r.out;
      EXPECT_LE(std::atoi(v.c_str()), 100) << r.out;
    }
    EXPECT_EQ(shown.back(), "100%") << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, OddTiming, ::testing::ValuesIn(CPresets),
                         [](const ::testing::TestParamInfo<TPresetCase>& i) {
                           return "Preset" + std::to_string(i.param.preset);
                         });

}  // namespace
