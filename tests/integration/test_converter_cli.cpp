// vidod-convert as a user runs it: every preset on every kind of source, checked with
// ffprobe; usage errors, files that are not media, Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "probe.h"
#include "test_converter_support.h"
#include "test_support.h"

namespace {


const std::string CTool = VX_CONVERT;
// 2 s each: 640x360 H.264 + AAC stereo; 640x360 H.264 + AC-3 5.1; interlaced MPEG-2 + MP2;
// stereo WAV.
const std::vector<std::string> CSources = {VX_MEDIA "/conv_a.mp4", VX_MEDIA "/conv_b.mkv", VX_MEDIA "/conv_c.mpg",
                                           VX_MEDIA "/conv_d.wav"};
constexpr double CSourceSeconds = 2.0;

struct TPresetFacts {
  int preset;
  const char* suffix;
  const char* format;  // ffprobe's format name
  const char* brand;   // ISO major brand, "" for other containers
  const char* acodec;
  int sample_rate, channels;
  const char* vcodec;  // "" for audio presets; "=" keeps the source size
  int width, height;
  double sync;  // frame intervals allowed between the ends of video and audio
  friend void PrintTo(const TPresetFacts& f, std::ostream* os) { *os << "preset " << f.preset << " " << f.suffix; }
};

constexpr TPresetFacts CPresets[] = {
    {1, ".mp3", "mp3", "", "mp3", 44100, 2, "", 0, 0, 1},
    {2, ".mp3", "mp3", "", "mp3", 44100, 2, "", 0, 0, 1},
    {3, ".mp3", "mp3", "", "mp3", 44100, 2, "", 0, 0, 1},
    {4, ".ac3", "ac3", "", "ac3", 44100, 2, "", 0, 0, 1},
    {5, ".aac", "aac", "", "aac", 44100, 2, "", 0, 0, 1},
    {6, ".ogg", "ogg", "", "vorbis", 44100, 2, "theora", -1, -1, 1},
    {7, ".wma", "asf", "", "wmav2", 44100, 2, "", 0, 0, 1},
    {8, ".mp2", "mp3", "", "mp2", 44100, 2, "", 0, 0, 1},
    {9, ".wav", "wav", "", "pcm_s16le", 44100, 2, "", 0, 0, 1},
    {10, ".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "isom", "aac", 44100, 2, "mpeg4", 640, 360, 1},
    {11, ".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "isom", "aac", 44100, 2, "mpeg4", 768, 576, 1},
    {12, ".mov", "mov,mp4,m4a,3gp,3g2,mj2", "qt", "aac", 44100, 2, "mpeg4", 320, 180, 1},
    // Halving the frame rate keeps up to two pictures more than the source.
    {13, "_psp.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "MSNV", "aac", 24000, 2, "mpeg4", 320, 240, 2},
    {14, ".3gp", "mov,mp4,m4a,3gp,3g2,mj2", "3gp", "aac", 8000, 1, "mpeg4", 128, 96, 1},
    // The ASF muxer starts the video about 46 ms late.
    {15, ".wmv", "asf", "", "wmav2", 44100, 2, "wmv2", 320, 240, 1.5},
    {16, ".avi", "avi", "", "mp3", 44100, 2, "mpeg4", 640, 360, 1},
};

std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

class PresetMatrix : public ::testing::TestWithParam<TPresetFacts> {};

// Every preset converts each kind of source: container, codecs, duration and sync as the
// preset implies. A video preset on the WAV gives an audio-only file in its container.
TEST_P(PresetMatrix, ConvertsEveryKindOfSource) {
  const TPresetFacts& e = GetParam();
  vx_test::TempDir out;
  std::vector<std::string> argv = {CTool, "--preset", std::to_string(e.preset), "--out", out.path()};
  argv.insert(argv.end(), CSources.begin(), CSources.end());
  const vx_test::TRunResult r = vx_test::Run(argv, true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Summary: 4 finished, 0 failed, 0 stopped, 0 skipped"), std::string::npos) << r.out;

  for (const std::string& source : CSources) {
    const bool source_video = source.find(".wav") == std::string::npos;
    const std::string file = out.file(Stem(source) + e.suffix);
    SCOPED_TRACE(file);
    ASSERT_TRUE(std::filesystem::exists(file)) << r.out;
    const vx_test::TOutputFacts f = vx_test::ProbeOutput(file);
    EXPECT_EQ(f.format, e.format);
    // The PSP muxer needs video and audio: sound alone goes into a plain MP4 file.
    const std::string brand = e.preset == 13 && !source_video ? "isom" : e.brand;
    if (!brand.empty()) {
      EXPECT_EQ(f.brand.substr(0, brand.size()), brand);
    }
    const vx_test::TStreamFacts* a = f.Of("audio");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->codec, e.acodec);
    EXPECT_EQ(a->sample_rate, e.sample_rate);
    EXPECT_EQ(a->channels, e.channels);
    EXPECT_NEAR(a->end, CSourceSeconds, 0.2);
    const vx_test::TStreamFacts* v = f.Of("video");
    if (!*e.vcodec || !source_video) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, e.vcodec);
    if (e.width > 0) {
      EXPECT_EQ(v->width, e.width);
      EXPECT_EQ(v->height, e.height);
    }
    EXPECT_NEAR(v->end, CSourceSeconds, 0.2);
    EXPECT_LE(std::fabs(v->end - a->end), e.sync * v->frame_interval + 0.001)
        << "video ends " << v->end << " s, audio " << a->end << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetMatrix, ::testing::ValuesIn(CPresets),
                         [](const ::testing::TestParamInfo<TPresetFacts>& i) {
                           return "Preset" + std::to_string(i.param.preset);
                         });

TEST(ConvertTool, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {CTool}, {CTool, "--preset", "17", CSources[3]}, {CTool, "--preset", "NoSuch", CSources[3]},
      {CTool, "--jobs", "0", CSources[3]}, {CTool, "--frobnicate", CSources[3]}};
  for (const auto& argv : cases) {
    const vx_test::TRunResult r = vx_test::Run(argv, true);
    EXPECT_EQ(r.status, 2) << argv.size() << r.out;
    EXPECT_NE(r.out.find("usage") == std::string::npos && r.out.find("preset") == std::string::npos, true) << r.out;
  }
  EXPECT_EQ(vx_test::Run({CTool, "--help"}).status, 0);
  EXPECT_NE(vx_test::Run({CTool, "--version"}).out.find("vidod-convert "), std::string::npos);
  const vx_test::TRunResult list = vx_test::Run({CTool, "--list-presets"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("16  AVI"), std::string::npos) << list.out;
}

TEST(ConvertTool, FilesThatAreNotMediaAreReportedAndSkipped) {
  vx_test::TempDir dir;
  vx_test::WriteFile(dir.file("notes.txt"), "not a media file\n");
  vx_test::WriteFile(dir.file("empty.mp3"), "");
  const vx_test::TRunResult one = vx_test::Run({CTool, "--preset", "MP3CD", "--out", dir.path(), dir.file("notes.txt"),
                                       CSources[3]},
                                      true);
  EXPECT_EQ(one.status, 1) << one.out;
  EXPECT_NE(one.out.find("1 file is not media file"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Summary: 1 finished, 0 failed, 0 stopped, 1 skipped"), std::string::npos) << one.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("conv_d.mp3")));
  const vx_test::TRunResult two = vx_test::Run({CTool, "--out", dir.path(), dir.file("notes.txt"), dir.file("empty.mp3")}, true);
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.out.find("2 files are not media file"), std::string::npos) << two.out;
  // A path that does not exist is not called "not media": each file gets its own reason.
  const vx_test::TRunResult three =
      vx_test::Run({CTool, "--out", dir.path(), dir.file("missing.mp4"), dir.file("notes.txt")}, true);
  EXPECT_EQ(three.status, 1);
  EXPECT_NE(three.out.find(dir.file("missing.mp4") + ": the file does not exist"), std::string::npos) << three.out;
  EXPECT_NE(three.out.find(dir.file("notes.txt") + ": this is not a media file"), std::string::npos) << three.out;
  EXPECT_NE(three.out.find("1 file is not media file"), std::string::npos) << three.out;
  EXPECT_NE(three.out.find("skipped   " + dir.file("missing.mp4") + ": the file does not exist"), std::string::npos)
      << three.out;
}

// Names a shell or a parser may trip on: each source is converted into a file of its own
// name, and nothing else is read or written.
TEST(ConvertTool, OddFileNamesAreConvertedUnderTheirOwnNames) {
  vx_test::TempDir dir;
  const std::vector<std::string> stems = {"-leading dash", "q\"uo'te", "new\nline", "back\\slash", "a,b:c;d",
                                          std::string(251, 'L')};
  std::vector<std::string> argv = {CTool, "--preset", "1", "--out", dir.file("out"), "--"};
  std::filesystem::create_directory(dir.file("in"));
  for (const std::string& stem : stems) {
    std::filesystem::copy_file(CSources[3], dir.file("in/" + stem + ".wav"));
    argv.push_back(dir.file("in/" + stem + ".wav"));
  }
  const vx_test::TRunResult r = vx_test::Run(argv, true);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) written.push_back(e.path().filename());
  std::sort(written.begin(), written.end());
  std::vector<std::string> expected;
  for (const std::string& stem : stems) expected.push_back(stem + ".mp3");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);
  for (const std::string& name : expected)
    EXPECT_EQ(vx_test::ProbeOutput(dir.file("out/" + name)).format, "mp3") << name;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("in")), std::filesystem::directory_iterator()),
            static_cast<long>(stems.size()));
}

TEST(ConvertTool, DryRunPrintsTheTextsAndWritesNothing) {
  vx_test::TempDir dir;
  const vx_test::TRunResult r = vx_test::Run({CTool, "--dry-run", "--preset", "cellphone", "--out", dir.path(), CSources[0]});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-b:a 128k -b:v 2000k -b:a 12.2k -ac 1 -ar 8000 -r 30 -c:a aac -astrict experimental -c:v "
                       "mpeg4 -vstrict unofficial -vf \"scale=128:96\" -sn"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("output: " + dir.file("conv_a.3gp")), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("conv_a.3gp")));
}

// Without --preset and --out the stored format row (through the row map) and the stored
// output folder apply; a group row, a row outside the list or a value that is not a number
// means the first preset.
TEST(ConvertTool, DefaultsComeFromTheStoredSettings) {
  struct {
    const char* row;
    const char* suffix;
  } cases[] = {{"11", ".mp4"}, {"17", ".avi"}, {"10", ".mp3"}, {"0", ".mp3"}, {"40", ".mp3"}, {"x", ".mp3"}};
  vx_test::TempDir config, out;
  const std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  std::filesystem::create_directories(config.path() + "/Vexlo");
  for (const auto& c : cases) {
    vx_test::WriteFile(config.path() + "/Vexlo/VidodIdaduvuvo.conf",
                       std::string("[General]\nSelConvFmtItemID=") + c.row + "\nSaveToFolder=" + out.path() + "\n");
    const vx_test::TRunResult r = vx_test::Run({CTool, "--dry-run", CSources[0]});
    EXPECT_NE(r.out.find("output: " + out.path() + "/conv_a" + c.suffix), std::string::npos) << c.row << r.out;
  }
  setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// Ctrl-C stops the conversion running and starts no other; the stopped output stays and is
// readable (its trailer was written).
TEST(ConvertTool, InterruptStopsAndFinishesTheOutputs) {
  vx_test::TempDir dir;
  const std::string long_source = VX_MEDIA "/conv_long.mp4";  // 10 s: the signal lands while it converts
  // Ctrl-C once the long file's progress has passed 10 %: pictures are in its output by then.
  const std::regex progress("conv_long\\.mp4 ([0-9]+)%");
  auto ready = [&](const std::string& out) {
    for (std::sregex_iterator m(out.begin(), out.end(), progress), end; m != end; ++m)
      if (std::stoi((*m)[1]) >= 10) return true;
    return false;
  };
  const vx_test::TRunResult r = vx_test::RunAndInterrupt(
      {CTool, "--preset", "iPad", "--jobs", "1", "--out", dir.path(), long_source, CSources[1], CSources[2]}, ready);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Stopping"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("failed "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  stopped   " + long_source + " at "), std::string::npos) << r.out;
  for (const std::string& waiting : {CSources[1], CSources[2]})
    EXPECT_NE(r.out.find("stopped   " + waiting + " before it started"), std::string::npos) << r.out;
  const vx_test::TOutputFacts f = vx_test::ProbeOutput(dir.file("conv_long.mp4"));
  ASSERT_NE(f.Of("video"), nullptr) << r.out;
  EXPECT_GT(f.Of("video")->end, 0.5);
  EXPECT_LT(f.Of("video")->end, 9.5);
}

}  // namespace
