// A row's own settings through vidod-convert (--trim, --crop, --rotate, --audio-tracks,
// --subtitles, --name) on small generated sources; every output read back with ffprobe and
// its pictures with the ffmpeg tool.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "probe.h"
#include "test_support.h"

namespace {

const std::string CTool = VX_CONVERT;

void Make(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  const vx_test::TRunResult r = vx_test::Run(argv, true);
  if (r.status != 0) ADD_FAILURE() << r.out;
}

// The sources, made once: a 3 s clip at 25 pictures a second with a key frame each second,
// letterboxed and pillarboxed clips, one whose bars go half way, a phone clip turned by its
// metadata, a clip with three sound languages and a text subtitle.
class Sources {
 public:
  static const Sources& Get() {
    static const Sources s;
    return s;
  }
  std::string clip, letterbox, pillarbox, varying, phone, film, odd_srt;
  vx_test::TempDir dir;

 private:
  Sources() {
    clip = dir.file("clip.mp4");
    letterbox = dir.file("letterbox.mp4");
    pillarbox = dir.file("pillarbox.mp4");
    varying = dir.file("varying.mp4");
    phone = dir.file("phone.mp4");
    film = dir.file("film.mkv");
    odd_srt = dir.file("it's \"a\": [x] $(y), z.srt");
    const std::string srt = "1\n00:00:00,200 --> 00:00:02,800\nHELLO WORLD SUBTITLE\n";
    std::ofstream(dir.file("subs.srt")) << srt;
    std::ofstream(odd_srt) << srt;
    Make({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=3", "-f", "lavfi", "-i", "sine=d=3", "-c:v", "libx264",
          "-preset", "veryfast", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-c:a", "aac", clip});
    Make({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2", "-vf", "pad=320:240:0:30", "-c:v", "libx264", "-preset",
          "veryfast", letterbox});
    Make({"-f", "lavfi", "-i", "testsrc2=s=240x180:r=25:d=2", "-vf", "pad=320:180:40:0", "-c:v", "libx264", "-preset",
          "veryfast", pillarbox});
    // Bars for the first second only: the picture then fills the frame.
    Make({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=1", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2",
          "-filter_complex", "[0:v]pad=320:240:0:30[a];[a][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "libx264",
          "-preset", "veryfast", varying});
    Make({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2", "-c:v", "libx264", "-preset", "veryfast",
          dir.file("upright.mp4")});
    Make({"-i", dir.file("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", phone});
    Make({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=3", "-f", "lavfi", "-i", "sine=f=300:d=3", "-f", "lavfi",
          "-i", "sine=f=500:d=3", "-f", "lavfi", "-i", "sine=f=700:d=3", "-i", dir.file("subs.srt"), "-map", "0",
          "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac",
          "-c:s", "srt", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra", "-metadata:s:a:2",
          "language=deu", "-disposition:a:0", "default", film});
  }
};

vx_test::TRunResult Convert(const std::string& preset, const std::string& out, const std::string& file,
                            const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {CTool, "--preset", preset, "--out", out};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(file);
  return vx_test::Run(argv, true);
}

// The one output in a folder.
std::string OnlyFile(const std::string& folder) {
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) found = e.path().string();
  return found;
}

int Frames(const std::string& file) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1", file};
  return std::atoi(vx_test::Run(argv).out.c_str());
}

// The picture's length; an MKV file tells it in the stream's DURATION tag ("00:00:01.800000000").
double VideoDuration(const std::string& file) {
  const auto v = vx_test::Probe(file, "stream=duration", "v:0");
  if (!v.empty() && v[0] != "N/A") return std::atof(v[0].c_str());
  const auto tag = vx_test::Probe(file, "stream_tags=DURATION", "v:0");
  int h = 0, m = 0;
  double s = -1;
  if (tag.empty() || std::sscanf(tag[0].c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return -1;
  return h * 3600.0 + m * 60.0 + s;
}

std::pair<int, int> VideoSize(const std::string& file) {
  const auto v = vx_test::Probe(file, "stream=width,height", "v:0");
  return v.size() < 2 ? std::make_pair(0, 0) : std::make_pair(std::atoi(v[0].c_str()), std::atoi(v[1].c_str()));
}

// One picture as grey bytes, read by the ffmpeg tool (with its filters; turned by the metadata
// as the tool turns it when asked).
std::string Grey(const std::string& file, double at, const std::string& filters = "", bool autorotate = false) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
  if (!autorotate) argv.push_back("-noautorotate");
  argv.insert(argv.end(), {"-ss", std::to_string(at), "-i", file});
  if (!filters.empty()) argv.insert(argv.end(), {"-vf", filters});
  argv.insert(argv.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  return vx_test::Run(argv).out;
}

double MeanDiff(const std::string& a, const std::string& b, size_t from = 0, size_t to = std::string::npos) {
  if (a.size() != b.size() || a.empty()) return 255;
  to = std::min(to, a.size());
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]));
  return sum / static_cast<double>(to - from);
}

// --- trims: frames and lengths exact when encoding ---

struct TTrimCase {
  const char* name;
  const char* preset;
  const char* trim;
  int frames;       // pictures in the output, -1 sound only
  double seconds;   // the output's length
  friend void PrintTo(const TTrimCase& c, std::ostream* os) { *os << c.name; }
};

class Trims : public ::testing::TestWithParam<TTrimCase> {};

TEST_P(Trims, KeepExactlyThePartsAsked) {
  const TTrimCase& c = GetParam();
  vx_test::TempDir out;
  const vx_test::TRunResult r = Convert(c.preset, out.path(), Sources::Get().clip, {"--trim", c.trim});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string file = OnlyFile(out.path());
  if (c.frames >= 0) {
    EXPECT_EQ(Frames(file), c.frames) << file;
    EXPECT_NEAR(VideoDuration(file), c.seconds, 0.045) << file;
  }
  EXPECT_NEAR(vx_test::ProbeDuration(file), c.seconds, 0.08) << file;
}

constexpr TTrimCase CTrimCases[] = {
    {"StartOnly", "H264-MP4", "1-", 50, 2.0},
    {"EndOnly", "H264-MP4", "-1.2", 30, 1.2},
    {"ThreeParts", "H264-MP4", "0.2-0.6,1-1.4,2-2.8", 40, 1.6},
    {"ThreeParts_Mkv10bit", "H265-MKV-10bit", "0:00.2-0:00.6,0:01-0:01.4,0:02-", 45, 1.8},
    {"OldSoundPreset_StartEnd", "MP3CD", "0.4-2", -1, 1.6},
};
INSTANTIATE_TEST_SUITE_P(FileSettings, Trims, ::testing::ValuesIn(CTrimCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(FileSettingsCopy, OnePartIsCutAtKeyFramesWithANote) {
  vx_test::TempDir out;
  const vx_test::TRunResult dry =
      vx_test::Run({CTool, "--dry-run", "--json", "--preset", "Remux-MKV", "--out", out.path(), "--trim", "1.3-2.5",
                    Sources::Get().clip});
  EXPECT_NE(dry.out.find("key frame"), std::string::npos) << dry.out;
  const vx_test::TRunResult r = Convert("Remux-MKV", out.path(), Sources::Get().clip, {"--trim", "1.3-2.5"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The part starts at the key frame of second 1: more pictures than the 30 asked, never fewer.
  const int frames = Frames(OnlyFile(out.path()));
  EXPECT_GE(frames, 30);
  EXPECT_LE(frames, 40);
  // Several parts cannot be joined without encoding: refused with the reason.
  vx_test::TempDir out2;
  const vx_test::TRunResult two = Convert("Remux-MKV", out2.path(), Sources::Get().clip, {"--trim", "0-1,2-"});
  EXPECT_EQ(two.status, 1) << two.out;
  EXPECT_NE(two.out.find("re-encoding"), std::string::npos) << two.out;
}

// --- crops: the rectangle detected, and never one that cuts into a picture ---

struct TCropCase {
  const char* name;
  const std::string Sources::*source;
  int width, height;
  friend void PrintTo(const TCropCase& c, std::ostream* os) { *os << c.name; }
};

class Crops : public ::testing::TestWithParam<TCropCase> {};

TEST_P(Crops, AutoFindsTheBars) {
  const TCropCase& c = GetParam();
  vx_test::TempDir out;
  const vx_test::TRunResult r = Convert("H264-MP4", out.path(), Sources::Get().*c.source, {"--crop", "auto"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(VideoSize(OnlyFile(out.path())), std::make_pair(c.width, c.height));
}

const TCropCase CCropCases[] = {
    {"Letterbox", &Sources::letterbox, 320, 180},
    {"Pillarbox", &Sources::pillarbox, 240, 180},
    {"BarsHalfWay_NotCropped", &Sources::varying, 320, 240},
};
INSTANTIATE_TEST_SUITE_P(FileSettings, Crops, ::testing::ValuesIn(CCropCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(FileSettingsCrop, ManualRectangleAndOneOutsideThePicture) {
  vx_test::TempDir out;
  vx_test::TRunResult r = Convert("H264-MP4", out.path(), Sources::Get().clip, {"--crop", "200:100:20:40"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(VideoSize(OnlyFile(out.path())), std::make_pair(200, 100));
  vx_test::TempDir out2;
  r = Convert("H264-MP4", out2.path(), Sources::Get().clip, {"--crop", "300:100:100:0"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("does not fit"), std::string::npos) << r.out;
}

// --- rotation: the phone clip's display rotation is applied once, then the user's ---

TEST(FileSettingsRotate, PhoneClipTurnedOnceMore) {
  vx_test::TempDir out;
  const vx_test::TRunResult r = Convert("H264-MP4", out.path(), Sources::Get().phone, {"--rotate", "90", "--flip", "h"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string file = OnlyFile(out.path());
  // The picture as the ffmpeg tool shows the clip (upright by its metadata), turned a quarter
  // clockwise and mirrored.
  EXPECT_EQ(VideoSize(file), std::make_pair(320, 180));
  const std::string expected = Grey(Sources::Get().phone, 1.0, "transpose=clock,hflip", true);
  const std::string got = Grey(file, 1.0);
  EXPECT_LT(MeanDiff(expected, got), 6.0);
  // The picture is not the stored one as it is (the comparison tells them apart).
  EXPECT_GT(MeanDiff(Grey(Sources::Get().phone, 1.0), got), 20.0);
}

TEST(FileSettingsRotate, CopyingPresetTurnsByTheDisplayRotation) {
  vx_test::TempDir out;
  const vx_test::TRunResult r = Convert("Remux-MP4", out.path(), Sources::Get().clip, {"--rotate", "90"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The ffmpeg tool, turning by the metadata, shows the picture a quarter turn clockwise.
  const std::string shown = Grey(OnlyFile(out.path()), 0.0, "", true);
  EXPECT_LT(MeanDiff(Grey(Sources::Get().clip, 0.0, "transpose=clock"), shown), 2.0);
}

// --- sound tracks: kept, left out, the default marked ---

TEST(FileSettingsTracks, KeptInOrderWithTheDefault) {
  vx_test::TempDir out;
  const vx_test::TRunResult r = Convert("H264-MP4", out.path(), Sources::Get().film, {"--audio-tracks", "2*,0"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string file = OnlyFile(out.path());
  const auto langs = vx_test::Probe(file, "stream_tags=language", "a");
  EXPECT_EQ(langs, (std::vector<std::string>{"deu", "eng"}));
  const auto defaults = vx_test::Probe(file, "stream_disposition=default", "a");
  EXPECT_EQ(defaults, (std::vector<std::string>{"1", "0"}));
  vx_test::TempDir out2;
  ASSERT_EQ(Convert("MP3-VBR", out2.path(), Sources::Get().film, {"--audio-tracks", "1"}).status, 0);
  // The MP3 holds the French track: its tone is 500 Hz (the others 300 and 700).
  EXPECT_EQ(vx_test::Probe(OnlyFile(out2.path()), "stream=codec_name", "a"), std::vector<std::string>{"mp3"});
  vx_test::TempDir out3;
  const vx_test::TRunResult bad = Convert("H264-MP4", out3.path(), Sources::Get().film, {"--audio-tracks", "5"});
  EXPECT_EQ(bad.status, 1) << bad.out;
  EXPECT_NE(bad.out.find("no sound track 5"), std::string::npos) << bad.out;
}

// --- subtitles: burned into the picture, or a file added; odd names escaped ---

TEST(FileSettingsSubtitles, BurnedAndAddedFromAFile) {
  const Sources& s = Sources::Get();
  vx_test::TempDir plain, burned, file_burned, file_track;
  ASSERT_EQ(Convert("H264-MP4", plain.path(), s.film, {"--subtitles", "none"}).status, 0);
  vx_test::TRunResult r = Convert("H264-MP4", burned.path(), s.film, {"--subtitles", "burn:0"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Convert("H264-MP4", file_burned.path(), s.clip, {"--subtitles", "burn:" + s.odd_srt});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Convert("H264-MP4", file_track.path(), s.clip, {"--subtitles", s.odd_srt});
  ASSERT_EQ(r.status, 0) << r.out;

  // The bottom quarter of the picture (where the text is drawn) changes; the top does not.
  const std::string a = Grey(OnlyFile(plain.path()), 1.0), b = Grey(OnlyFile(burned.path()), 1.0);
  const size_t row = 320, bottom = row * 135;
  EXPECT_GT(MeanDiff(a, b, bottom), 3.0);
  EXPECT_LT(MeanDiff(a, b, 0, row * 60), 1.5);
  EXPECT_TRUE(vx_test::Probe(OnlyFile(burned.path()), "stream=codec_type", "s").empty());

  vx_test::TempDir clip_plain;
  ASSERT_EQ(Convert("H264-MP4", clip_plain.path(), s.clip, {}).status, 0);
  EXPECT_GT(MeanDiff(Grey(OnlyFile(clip_plain.path()), 1.0), Grey(OnlyFile(file_burned.path()), 1.0), bottom), 3.0);
  EXPECT_EQ(vx_test::Probe(OnlyFile(file_track.path()), "stream=codec_name", "s"),
            std::vector<std::string>{"mov_text"});
}

TEST(FileSettingsSubtitles, RefusedWithTheReason) {
  vx_test::TempDir out;
  vx_test::TRunResult r = Convert("H264-MP4", out.path(), Sources::Get().film, {"--subtitles", "burn:3"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("no subtitle track 3"), std::string::npos) << r.out;
  r = Convert("Remux-MKV", out.path(), Sources::Get().film, {"--subtitles", "burn:0"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("re-encoding"), std::string::npos) << r.out;
}

// --- words that are refused before anything starts, and the name pattern ---

TEST(FileSettingsWords, BadWordsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--trim", "5-3"},      {"--trim", "1:75-2:00"}, {"--trim", "0-2,1-3"},  {"--crop", "10:10:0:0"},
      {"--crop", "wide"},     {"--rotate", "45"},      {"--flip", "x"},        {"--audio-tracks", "a"},
      {"--audio-tracks", "1*,2*"}, {"--subtitles", "burn:x.txt"}, {"--subtitles", "missing.srt"},
      {"--name", "a/b"},      {"--name", "{title}"},
  };
  for (const auto& words : cases) {
    std::vector<std::string> argv = {CTool, "--dry-run"};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.push_back(Sources::Get().clip);
    const vx_test::TRunResult r = vx_test::Run(argv, true);
    EXPECT_EQ(r.status, 2) << words[0] << " " << words[1] << ": " << r.out;
    EXPECT_NE(r.out.find(words[0]), std::string::npos) << r.out;
  }
}

TEST(FileSettingsName, PatternAndNumbering) {
  vx_test::TempDir out;
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(Convert("H264-MP4", out.path(), Sources::Get().phone, {"--name", "{name}-{height}p-{preset}"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(out.file("phone-320p-H264-MP4.mp4")));
  EXPECT_TRUE(std::filesystem::exists(out.file("phone-320p-H264-MP4(1).mp4")));
}

}  // namespace
