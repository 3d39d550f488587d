// Presets of one's own and target sizes through vidod-convert: a preset chosen by its name
// from the data folder or by its file, loudness normalised in two passes (the output's
// loudness measured with the ffmpeg tool's ebur128), target sizes met within 3 % under and 1 %
// over on noisy clips of 30 s and 2 min, a target too small refused with the smallest size
// that works, and a stop in the first pass. Outputs are read back with ffprobe.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "probe.h"
#include "test_converter_support.h"
#include "test_support.h"

namespace {

const std::string CTool = VX_CONVERT;
const std::string CClip30 = VX_MEDIA "/up_noise30.mp4";
const std::string CClip120 = VX_MEDIA "/up_noise120.mp4";
const std::string CQuiet = VX_MEDIA "/up_quiet.mp4";
const std::string CFilm = VX_MEDIA "/up_film.mkv";

// Each test has a home (with the data folder) and a temporary folder of its own: what the
// runs leave there is what they left.
class UserPresetRun : public ::testing::Test {
 protected:
  vx_test::TempDir dir;  // made in the suite's own temporary folder, before the test's is set
  void SetUp() override {
    std::filesystem::create_directories(dir.file("home/Documents/Vexlo/VidodIdaduvuvo/Presets"));
    std::filesystem::create_directories(dir.file("tmp"));
    std::filesystem::create_directories(dir.file("out"));
    setenv("HOME", dir.file("home").c_str(), 1);
    setenv("TMPDIR", dir.file("tmp").c_str(), 1);
  }
  void TearDown() override {
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  const std::string home = std::getenv("HOME"), tmp = std::getenv("TMPDIR");
  std::string PresetFolder() const { return dir.file("home/Documents/Vexlo/VidodIdaduvuvo/Presets"); }
  // The entries of the temporary folder (the pass logs' folders are removed in every outcome).
  size_t TempEntries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.file("tmp"))) ++n;
    return n;
  }
  vx_test::TRunResult Convert(std::vector<std::string> args) {
    std::vector<std::string> argv = {CTool, "--out", dir.file("out")};
    argv.insert(argv.end(), args.begin(), args.end());
    return vx_test::Run(argv, true);
  }
};

// Integrated loudness (LUFS) as the ffmpeg tool's ebur128 filter measures it.
double Loudness(const std::string& file) {
  const vx_test::TRunResult r =
      vx_test::Run({"ffmpeg", "-hide_banner", "-nostats", "-i", file, "-map", "0:a:0", "-af", "ebur128", "-f", "null", "-"}, true);
  const std::regex summary("Integrated loudness:\\s*\\n\\s*I:\\s*(-?[0-9.]+) LUFS");
  std::smatch m;
  if (!std::regex_search(r.out, m, summary)) return 0;
  return std::stod(m[1]);
}

class LoudnessTwoPass : public UserPresetRun, public ::testing::WithParamInterface<double> {};

TEST_P(LoudnessTwoPass, TheOutputLandsAtTheTarget) {
  const double target = GetParam();
  const double before = Loudness(CQuiet);
  ASSERT_LT(before, target - 10) << "the source is to be much quieter than the target";
  const std::string preset = dir.file("loud.vxpreset");
  vx_test::WriteFile(preset, "[UserPreset]\nName=Loud\nContainer=mp4\nVideoCodec=h264\nQuality=smaller\n"
                             "AudioCodec=aac\nAudioBitrate=128\nLoudness=" + std::to_string(static_cast<int>(target)) + "\n");
  const vx_test::TRunResult r = Convert({"--preset", preset, "--verbose", CQuiet});
  ASSERT_EQ(r.status, 0) << r.out;
  // The measured values were applied (loudnorm's linear mode), not a second analysis.
  EXPECT_NE(r.out.find("linear=true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Normalization Type:   Linear"), std::string::npos) << r.out;
  const std::string out = dir.file("out/up_quiet.mp4");
  EXPECT_NEAR(Loudness(out), target, 1.0);
  const vx_test::TOutputFacts f = vx_test::ProbeOutput(out);
  ASSERT_NE(f.Of("audio"), nullptr);
  // Back from loudnorm's 192 kHz to the source's rate.
  EXPECT_EQ(f.Of("audio")->sample_rate, vx_test::ProbeOutput(CQuiet).Of("audio")->sample_rate);
  ASSERT_NE(f.Of("video"), nullptr);
  EXPECT_EQ(TempEntries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Targets, LoudnessTwoPass, ::testing::Values(-16.0, -23.0));

// A target size with a video preset: the bytes within 3 % under and 1 % over.
struct TTargetCase {
  const char* preset;
  const char* size;
  double mb;
  const std::string* source;
  const char* ext;
  const char* codec;
};
class TargetSize : public UserPresetRun, public ::testing::WithParamInterface<TTargetCase> {};

TEST_P(TargetSize, LandsWithinTheBounds) {
  const TTargetCase& c = GetParam();
  const vx_test::TRunResult r = Convert({"--preset", c.preset, "--target-size", c.size, *c.source});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = dir.file("out/" + std::filesystem::path(*c.source).stem().string() + c.ext);
  ASSERT_TRUE(std::filesystem::exists(out)) << r.out;
  const double bytes = static_cast<double>(std::filesystem::file_size(out));
  const double target = c.mb * 1e6;
  EXPECT_GE(bytes, target * 0.97) << bytes;
  EXPECT_LE(bytes, target * 1.01) << bytes;
  const vx_test::TOutputFacts f = vx_test::ProbeOutput(out);
  ASSERT_NE(f.Of("video"), nullptr);
  EXPECT_EQ(f.Of("video")->codec, c.codec);
  ASSERT_NE(f.Of("audio"), nullptr);
  EXPECT_NEAR(f.Of("video")->end, vx_test::ProbeDuration(*c.source), 0.5);
  EXPECT_EQ(TempEntries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetSize,
    ::testing::Values(TTargetCase{"H264-MP4", "8M", 8, &CClip30, ".mp4", "h264"},
                      TTargetCase{"H264-MP4", "25MB", 25, &CClip120, ".mp4", "h264"},
                      TTargetCase{"H265-MP4", "8M", 8, &CClip30, ".mp4", "hevc"},
                      TTargetCase{"VP9-WebM", "0.008G", 8, &CClip30, ".webm", "vp9"},
                      TTargetCase{"AV1-MKV", "8M", 8, &CClip30, ".mkv", "av1"}),
    [](const ::testing::TestParamInfo<TTargetCase>& case_info) {
      std::string n = std::string(case_info.param.preset) + "_" + std::to_string(static_cast<int>(case_info.param.mb));
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(UserPresetRun, ATargetTooSmallIsRefusedBeforeStartingWithTheSmallestSizeThatWorks) {
  const vx_test::TRunResult r = Convert({"--json", "--preset", "H264-MP4", "--target-size", "0.3M", CClip120});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::regex smallest("smallest size[^\"]* ([0-9.]+) MB");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, smallest)) << r.out;
  const std::string works = m[1].str() + "M";
  EXPECT_EQ(r.out.find("\"event\":\"started\""), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
  EXPECT_EQ(TempEntries(), 0u);
  // The size it names is taken (shown without converting).
  const vx_test::TRunResult ok = Convert({"--dry-run", "--json", "--preset", "H264-MP4", "--target-size", works, CClip120});
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("\"passes_before\""), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("-pass 1"), std::string::npos) << ok.out;
  // A preset that encodes no video cannot take a target size at all.
  EXPECT_EQ(Convert({"--preset", "FLAC", "--target-size", "8M", CClip30}).status, 2);
  EXPECT_EQ(Convert({"--preset", "H264-MP4", "--target-size", "8 potatoes", CClip30}).status, 2);
}

TEST_F(UserPresetRun, AStopInTheFirstPassLeavesNothing) {
  bool seen = false;
  const vx_test::TRunResult r = vx_test::RunAndInterrupt(
      {CTool, "--json", "--out", dir.file("out"), "--preset", "H264-MP4", "--target-size", "25M", CClip120},
      [&](const std::string& out) {
        // A report of the first pass (the first half of the row's progress).
        const std::regex progress("\"event\":\"progress\"[^\n]*\"percent\":([0-9]+)");
        for (std::sregex_iterator i(out.begin(), out.end(), progress), end; i != end; ++i)
          seen = seen || (std::stoi((*i)[1]) >= 2 && std::stoi((*i)[1]) < 40);
        return seen;
      });
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("\"event\":\"stopped\""), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
  EXPECT_EQ(TempEntries(), 0u);
}

TEST_F(UserPresetRun, PassLogsAndSourcesWithOddNamesWork) {
  // The temporary folder's name reaches the encoders' option texts (the pass log, x265's
  // parameters): quotes, colons, brackets, "$(...)" and blanks.
  const std::string odd = dir.file("tmp/odd 'q' \"d\" :x $(y) [z]");
  std::filesystem::create_directories(odd);
  setenv("TMPDIR", odd.c_str(), 1);
  const std::string source = dir.file("clip 'a' :1 [b].mp4");
  std::filesystem::copy_file(CQuiet, source);
  for (const char* preset : {"H264-MP4", "H265-MP4", "VP9-WebM"}) {
    SCOPED_TRACE(preset);
    const vx_test::TRunResult r = Convert({"--preset", preset, "--target-size", "0.2M", source});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(odd));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), std::filesystem::directory_iterator()), 3);
}

TEST_F(UserPresetRun, APresetOfTheDataFolderByItsNameAndItsFile) {
  // Keeps the French sound only, no subtitles, at most 180 lines.
  const std::string text =
      "[UserPreset]\nName=Small French\nContainer=mkv\nVideoCodec=h264\nQuality=smaller\nMaxHeight=180\n"
      "AudioCodec=opus\nAudioBitrate=64\nAudioTracks=fra\nSubtitles=none\n";
  vx_test::WriteFile(PresetFolder() + "/small-french.vxpreset", text);
  const vx_test::TRunResult list = vx_test::Run({CTool, "--list-presets", "--json"});
  EXPECT_NE(list.out.find("{\"description\":\"Small French\",\"event\":\"preset\",\"group\":\"video\",\"name\":\"Small "
                          "French\",\"number\":33}"),
            std::string::npos)
      << list.out;
  for (const std::string& preset : {std::string("small french"), std::string("33"), dir.file("copy.vxpreset")}) {
    SCOPED_TRACE(preset);
    vx_test::WriteFile(dir.file("copy.vxpreset"), text);
    std::filesystem::remove_all(dir.file("out"));
    const vx_test::TRunResult r = Convert({"--preset", preset, CFilm});
    ASSERT_EQ(r.status, 0) << r.out;
    const vx_test::TOutputFacts f = vx_test::ProbeOutput(dir.file("out/up_film.mkv"));
    ASSERT_NE(f.Of("video"), nullptr);
    EXPECT_EQ(f.Of("video")->height, 180);
    EXPECT_EQ(f.Of("subtitle"), nullptr);
    ASSERT_EQ(f.Of("audio") ? f.Of("audio")->codec : "", "opus");
    EXPECT_EQ(vx_test::Probe(dir.file("out/up_film.mkv"), "stream_tags=language", "a"), std::vector<std::string>{"fra"});
  }
  // A bad file is named with its line, and nothing is converted.
  vx_test::WriteFile(dir.file("bad.vxpreset"), "[UserPreset]\nName=B\nContainer=mkv\nAudioCodec=wma\n");
  const vx_test::TRunResult bad = Convert({"--preset", dir.file("bad.vxpreset"), CFilm});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find(dir.file("bad.vxpreset") + ":4: AudioCodec=wma: is not one of"), std::string::npos) << bad.out;
}

}  // namespace
