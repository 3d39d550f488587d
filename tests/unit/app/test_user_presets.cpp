// Presets of the user's own: their file (a round trip gives an equal preset; a bad value is
// named with its file and line), sizes, the folder that keeps them, their place in the
// catalogue, and the option text of their passes (loudness, target sizes).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>

#include "app_support.h"
#include "preset_catalogue.h"
#include "test_support.h"
#include "user_options.h"
#include "user_presets.h"
#include "option_builder.h"

using namespace vx::app;

namespace {

// A preset holding only its name, every other field at its default; each test changes from here
// the fields it needs.
TUserPreset Preset(const char* name) {
  TUserPreset p;
  p.Name = QString::fromUtf8(name);
  return p;
}

// Presets that use every key and every kind of value.
std::vector<TUserPreset> RoundTripPresets() {
  // Together the five presets set every key and every kind of value once: text, enums, whole and
  // fractional numbers, a language list and flags.
  std::vector<TUserPreset> v;
  v.push_back(Preset("Plain"));
  TUserPreset mail = Preset("Mail 25 MB \xc3\xa9t\xc3\xa9");  // "été": the file is UTF-8
  mail.Base = QStringLiteral("H264-MP4");
  mail.Rate = TUserRate::TargetSize;
  mail.TargetMB = 24.5;
  mail.MaxHeight = 720;
  mail.FrameRate = 29.97;
  mail.Loudness = true;
  mail.LoudnessTarget = -16;
  v.push_back(mail);
  // The name holds a semicolon, an equals sign and brackets, which must come back unchanged
  // through the file text.
  TUserPreset web = Preset("Web; = [x]");
  web.Container = QStringLiteral("webm");
  web.Video = TUserVideo::VP9;
  web.Rate = TUserRate::Bitrate;
  web.VideoKbps = 1800;
  web.Audio = TUserAudio::Opus;
  web.AudioKbps = 96;
  web.Channels = 2;
  web.SampleRate = 48000;
  web.Tracks = TUserTracks::Languages;
  web.TrackLanguages = {QStringLiteral("fra"), QStringLiteral("eng")};
  web.Subtitles = false;
  v.push_back(web);
  // A sound-only preset with a quality level rather than a bitrate, keeping the first track only.
  TUserPreset sound = Preset("Podcast");
  sound.Container = QStringLiteral("mp3");
  sound.Video = TUserVideo::None;
  sound.Audio = TUserAudio::MP3;
  sound.Quality = TQualityLevel::Better;
  sound.Tracks = TUserTracks::First;
  sound.Loudness = true;
  sound.LoudnessTarget = -23;
  v.push_back(sound);
  TUserPreset remux = Preset("Copy all");
  remux.Container = QStringLiteral("mkv");
  // Copy for both video and sound, so the round trip also carries a preset with no encoder.
  remux.Video = TUserVideo::Copy;
  remux.Audio = TUserAudio::Copy;
  v.push_back(remux);
  return v;
}

TEST(UserPresetFile, RoundTripGivesAnEqualPreset) {
  vx_test::TempDir dir;
  // Each preset goes three ways: checked, through text in memory and through a file on disk; both
  // reads must give a preset equal to the first, and the same text when written again.
  for (const TUserPreset& p : RoundTripPresets()) {
    SCOPED_TRACE(p.Name.toStdString());
    // The message after << is built only when the check fails, so front() is taken only on a list
    // that is not empty.
    ASSERT_TRUE(CheckUserPreset(p).empty()) << CheckUserPreset(p).front().Text().toStdString();
    TUserPreset back;
    std::vector<TUserPresetProblem> problems;
    // "mem" stands where a file name goes, the name a problem would carry.
    ASSERT_TRUE(ParseUserPreset(UserPresetText(p), QStringLiteral("mem"), back, problems))
        << problems.front().Text().toStdString();
    EXPECT_TRUE(back == p);
    // Through a file: what export writes, import and --preset FILE read.
    const QString file = QString::fromStdString(dir.file("p.vxpreset"));
    ASSERT_TRUE(WriteUserPresetFile(file, p));
    TUserPreset from_file;
    ASSERT_TRUE(ReadUserPresetFile(file, from_file, problems));
    EXPECT_TRUE(from_file == p);
    EXPECT_EQ(UserPresetText(from_file), UserPresetText(p));
  }
}

// A bad file: the problem names the file and the line of the value (a key's own line), and
// says why.
struct TBadLine {
  const char* body;  // after "[UserPreset]\nName=N\n" (lines 1 and 2)
  int line;
  const char* key;
  const char* why;
};
class BadPresetFile : public ::testing::TestWithParam<TBadLine> {};

// Only the first problem is checked: its line, its key, a part of its reason, and a text starting
// with the file path, the line number and ": ".
TEST_P(BadPresetFile, IsRefusedNamingTheLine) {
  const TBadLine& c = GetParam();
  const QByteArray text = QByteArray("[UserPreset]\nName=N\n") + c.body;
  TUserPreset p;
  std::vector<TUserPresetProblem> problems;
  EXPECT_FALSE(ParseUserPreset(text, QStringLiteral("/x/bad.vxpreset"), p, problems));
  ASSERT_FALSE(problems.empty());
  const TUserPresetProblem& first = problems.front();
  EXPECT_EQ(first.Line, c.line) << first.Text().toStdString();
  EXPECT_EQ(first.Key, QLatin1String(c.key));
  EXPECT_TRUE(first.Why.contains(QLatin1String(c.why))) << first.Why.toStdString();
  EXPECT_TRUE(first.Text().startsWith(QStringLiteral("/x/bad.vxpreset:%1: ").arg(c.line))) << first.Text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadPresetFile,
    ::testing::Values(TBadLine{"Container=avi2\n", 3, "Container", "is not one of"},
                      TBadLine{"\n; a comment\nVideoCodec=h263\n", 5, "VideoCodec", "is not one of"},
                      TBadLine{"Quality=best\n", 3, "Quality", "smaller, balanced or better"},
                      TBadLine{"VideoBitrate=10\n", 3, "VideoBitrate", "out of range"},
                      TBadLine{"VideoBitrate=2k\n", 3, "VideoBitrate", "not a whole number"},
                      TBadLine{"Quality=better\nVideoBitrate=900\n", 4, "VideoBitrate", "one of Quality"},
                      TBadLine{"TargetSize=25Q\n", 3, "TargetSize", "not a size"},
                      TBadLine{"Loudness=loud\n", 3, "Loudness", "LUFS"},
                      TBadLine{"AudioCodec=aac\nLoudness=-2\n", 4, "Loudness", "out of range"},
                      TBadLine{"AudioTracks=english\n", 3, "AudioTracks", "three-letter"},
                      TBadLine{"Subtitles=maybe\n", 3, "Subtitles", "keep or none"},
                      TBadLine{"Colour=red\n", 3, "Colour", "not a key"},
                      TBadLine{"Container=webm\nVideoCodec=h264\n", 4, "VideoCodec", "cannot go into webm"},
                      TBadLine{"Container=mp4\nAudioCodec=vorbis\n", 4, "AudioCodec", "cannot go into mp4"},
                      TBadLine{"AudioSampleRate=12345\n", 3, "AudioSampleRate", "is not 0 or one of"},
                      TBadLine{"VideoCodec=copy\nTargetSize=25\n", 4, "TargetSize", "needs a video encoder"},
                      TBadLine{"AudioCodec=copy\nAudioChannels=2\n", 4, "AudioChannels", "needs a sound encoder"},
                      TBadLine{"MaxHeight=8\n", 3, "MaxHeight", "out of range"}));

TEST(UserPresetFile, ANameIsNeededAndNotANumber) {
  for (const char* name : {"", "  ", "33"}) {
    TUserPreset p;
    std::vector<TUserPresetProblem> problems;
    EXPECT_FALSE(ParseUserPreset(QByteArray("[UserPreset]\nName=") + name + "\n", QStringLiteral("f"), p, problems));
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().Key, QStringLiteral("Name"));
    EXPECT_EQ(problems.front().Line, 2);
  }
  TUserPreset p;
  std::vector<TUserPresetProblem> problems;
  // Text under another section header is neither parsed as a preset nor taken for preset text by
  // IsUserPresetText.
  EXPECT_FALSE(ParseUserPreset("[VidodIdaduvuvo]\niPhone-Bitrate-Video=3000\n", QStringLiteral("f"), p, problems));
  EXPECT_FALSE(IsUserPresetText("[VidodIdaduvuvo]\niPhone-Bitrate-Video=3000\n"));
}

TEST(SizeText, UnitsAndRefusals) {
  struct TCase {
    const char* text;
    double mb;  // < 0: refused
  };
  // Units are decimal: G is 1000 M and k a thousandth of one, while 700MiB is 700 * 1048576 bytes
  // = 734.0032 M. Zero, a negative, a bare unit, an unknown suffix and exponent notation are
  // refused.
  for (const TCase& c : {TCase{"25", 25}, TCase{"25M", 25}, TCase{"25MB", 25}, TCase{"25 mb", 25}, TCase{"0.7G", 700},
                         TCase{"4.7GB", 4700}, TCase{"700MiB", 734.003200}, TCase{"500k", 0.5}, TCase{"", -1},
                         TCase{"M", -1}, TCase{"-5M", -1}, TCase{"25Q", -1}, TCase{"0", -1}, TCase{"25i", -1},
                         TCase{"1e3", -1}}) {
    double mb = 0;
    const bool ok = ParseSizeText(QString::fromLatin1(c.text), mb);
    // A case is to be accepted exactly when its mb is positive.
    EXPECT_EQ(ok, c.mb > 0) << c.text;
    if (ok) {
      EXPECT_NEAR(mb, c.mb, 1e-6) << c.text;
    }
  }
}

TEST(TargetRate, FitsTheBytesAndRefusesBelowTheFloorWithTheSmallestThatWorks) {
  // 8 MB over 30 s with 128 kbit/s of sound: the rest of the bits, less the container's share.
  const TTargetRate r = TargetVideoRate(8, 30000000, 128, 320, 180, 25, TUserVideo::H264, QStringLiteral("mp4"));
  // The video rate plus 128 kbit/s of sound over 30 s, divided by 8 and by 1000, is megabytes; it
  // must fall below 8 but above 97% of it, leaving room for the container.
  const double total_kbps = r.VideoKbps + 128;
  EXPECT_GT(total_kbps * 30 / 8 / 1000, 8 * 0.97);
  EXPECT_LT(total_kbps * 30 / 8 / 1000, 8.0);
  // Far too small for two minutes of 1080p: refused, with a size that works.
  const TTargetRate small = TargetVideoRate(8, 120000000, 128, 1920, 1080, 30, TUserVideo::H264, QStringLiteral("mp4"));
  // A refusal comes back as a video rate of 0 with SmallestMB set.
  EXPECT_EQ(small.VideoKbps, 0);
  ASSERT_GT(small.SmallestMB, 8);
  // The size named as smallest works and 0.2 MB less is refused, so SmallestMB lies at most 0.2
  // above the true floor.
  EXPECT_GT(TargetVideoRate(small.SmallestMB, 120000000, 128, 1920, 1080, 30, TUserVideo::H264, QStringLiteral("mp4")).VideoKbps, 0);
  EXPECT_EQ(TargetVideoRate(small.SmallestMB - 0.2, 120000000, 128, 1920, 1080, 30, TUserVideo::H264, QStringLiteral("mp4")).VideoKbps, 0);
  // Newer codecs keep pictures at fewer bits: their floor is lower.
  EXPECT_LT(TargetVideoRate(1, 120000000, 128, 1920, 1080, 30, TUserVideo::AV1, QStringLiteral("mkv")).SmallestMB,
            small.SmallestMB);
}

TEST(LoudnessJson, TheLastCompleteAnalysisCounts) {
  // A graph set up again (the sound's format changed) prints an empty analysis first.
  const QString log = QStringLiteral(
      "[Parsed_loudnorm_0 @ 0x1]\n{\n\t\"input_i\" : \"-inf\",\n\t\"input_tp\" : \"-inf\",\n\t\"input_lra\" : \"0.00\",\n"
      "\t\"input_thresh\" : \"-70.00\",\n\t\"target_offset\" : \"inf\"\n}\nsize=0kB\n"
      "[Parsed_loudnorm_0 @ 0x2]\n{\n\t\"input_i\" : \"-41.82\",\n\t\"input_tp\" : \"-37.62\",\n\t\"input_lra\" : "
      "\"0.10\",\n\t\"input_thresh\" : \"-51.82\",\n\t\"output_i\" : \"-16.01\",\n\t\"normalization_type\" : "
      "\"dynamic\",\n\t\"target_offset\" : \"0.01\"\n}\n");
  // The analysis printed first, with -inf figures, must be passed over for the second, complete
  // one.
  const std::optional<TLoudnessMeasure> m = ParseLoudnessJson(log);
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->InputI, -41.82);
  EXPECT_DOUBLE_EQ(m->InputTP, -37.62);
  EXPECT_DOUBLE_EQ(m->InputLRA, 0.10);
  EXPECT_DOUBLE_EQ(m->InputThresh, -51.82);
  EXPECT_DOUBLE_EQ(m->TargetOffset, 0.01);
  // Silence alone, or no analysis: nothing measured.
  EXPECT_FALSE(ParseLoudnessJson(log.left(log.indexOf(QStringLiteral("size=")))));
  EXPECT_FALSE(ParseLoudnessJson(QStringLiteral("Stream mapping:\n")));
}

// A source of 640x360 video at 25 fps, two stereo 44.1 kHz AAC tracks (eng at index 1, fra at
// index 2) and a subrip subtitle at index 3; the plan cases name these indexes in their -map
// options.
TSourceFacts Film(int64_t duration_us) {
  TSourceFacts s;
  s.FileName = QStringLiteral("/m/film.mkv");
  s.Duration = duration_us;
  TStreamFact v;
  v.Index = 0;
  v.Type = 'v';
  v.Codec = QStringLiteral("h264");
  v.Width = 640;
  v.Height = 360;
  v.FrameRate = 25;
  TStreamFact a1;
  a1.Index = 1;
  a1.Type = 'a';
  a1.Codec = QStringLiteral("aac");
  a1.Channels = 2;
  a1.SampleRate = 44100;
  a1.Language = QStringLiteral("eng");
  TStreamFact a2 = a1;
  a2.Index = 2;
  a2.Language = QStringLiteral("fra");
  TStreamFact sub;
  sub.Index = 3;
  sub.Type = 's';
  sub.Codec = QStringLiteral("subrip");
  s.Streams = {v, a1, a2, sub};
  s.VideoStreamIndex = 0;
  s.AudioStreamIndex = 1;
  return s;
}

// The passes of a preset and the words their option texts must (and must not) hold.
struct TPlanCase {
  // set changes the preset; passes is the expected order of passes; final_has and final_lacks are
  // looked for in the last pass's options, first_has in the first pass's when there are two.
  const char* name;
  std::function<void(TUserPreset&)> set;
  std::vector<TPassKind> passes;
  std::vector<const char*> final_has, final_lacks, first_has;
};
class UserPlan : public ::testing::TestWithParam<TPlanCase> {};

TEST_P(UserPlan, PassesAndOptionText) {
  const TPlanCase& c = GetParam();
  TUserPreset p = Preset("P");
  c.set(p);
  ASSERT_TRUE(CheckUserPreset(p).empty()) << CheckUserPreset(p).front().Text().toStdString();
  TUserChoice choice;
  // The pass log path must reach the two-pass option text unchanged.
  choice.PassLog = QStringLiteral("/tmp/vidod-passes-1/pass");
  const TSourceFacts film = Film(30000000);
  TUserPlan plan = UserPresetPlan(p, film, choice);
  ASSERT_TRUE(plan.Error.isEmpty()) << plan.Error.toStdString();
  EXPECT_EQ(plan.Passes, c.passes);
  // The first plan has no measure yet; a loudness preset is planned again with one, as after its
  // measuring pass, so the final options can carry the measured figures.
  if (c.passes.front() == TPassKind::MeasureLoudness) {
    // These five figures appear as measured_I, measured_TP, measured_LRA, measured_thresh and
    // offset in the expected loudnorm text.
    choice.Loudness = TLoudnessMeasure{-30.5, -12.25, 3, -40.5, 0.25};
    plan = UserPresetPlan(p, film, choice);
  }
  for (const char* w : c.final_has) EXPECT_TRUE(plan.Options.contains(QLatin1String(w))) << w << " in " << plan.Options.toStdString();
  for (const char* w : c.final_lacks) EXPECT_FALSE(plan.Options.contains(QLatin1String(w))) << w << " in " << plan.Options.toStdString();
  if (c.passes.size() > 1) {
    // Giving a pass kind asks for that pass's options instead of the final ones.
    const QString first = UserPresetPlan(p, film, choice, c.passes.front()).Options;
    for (const char* w : c.first_has) EXPECT_TRUE(first.contains(QLatin1String(w))) << w << " in " << first.toStdString();
  }
}

// With nothing changed, the preset encodes with libx264 at CRF 23, maps both sound tracks and the
// subtitle, and turns subrip into mov_text.
INSTANTIATE_TEST_SUITE_P(
    Table, UserPlan,
    ::testing::Values(
        TPlanCase{"quality", [](TUserPreset&) {}, {TPassKind::Final},
                  {"-c:v libx264", "-crf 23", "-map 0:1", "-map 0:2", "-map 0:3 -c:3 mov_text"}, {"-pass", "loudnorm"}, {}},
        TPlanCase{"loudness",
                  [](TUserPreset& p) {
                    p.Loudness = true;
                    p.LoudnessTarget = -16;
                  },
                  {TPassKind::MeasureLoudness, TPassKind::Final},
                  {"loudnorm=I=-16:TP=-1.5:LRA=11:measured_I=-30.5:measured_TP=-12.25:measured_LRA=3:measured_thresh=-40.5:"
                   "offset=0.25:linear=true",
                   "aresample=44100"},
                  {"print_format=json"},
                  {"-map 0:1 -vn", "print_format=json", "-f null"}},
        TPlanCase{"target h264",
                  [](TUserPreset& p) {
                    // A target size on H.264 gives a first pass that writes no sound, subtitles or
                    // data to null, then a second at a computed -b:v, with no -crf.
                    p.Rate = TUserRate::TargetSize;
                    p.TargetMB = 25;
                  },
                  {TPassKind::VideoFirstPass, TPassKind::Final},
                  {"-pass 2 -passlogfile ", "/tmp/vidod-passes-1/pass", "-b:v "},
                  {"-crf"},
                  {"-pass 1", "-an -sn -dn -f null"}},
        TPlanCase{"target h265",
                  [](TUserPreset& p) {
                    // For H.265 both passes go through x265 parameters with a stats file beside
                    // the pass log, not through -pass.
                    p.Video = TUserVideo::H265;
                    p.Rate = TUserRate::TargetSize;
                    p.TargetMB = 25;
                  },
                  {TPassKind::VideoFirstPass, TPassKind::Final},
                  {"pass=2:stats=/tmp/vidod-passes-1/pass-x265.log", "-tag:v hvc1"},
                  {"-pass 2"},
                  {"pass=1:stats="}},
        TPlanCase{"target av1 one pass",
                  [](TUserPreset& p) {
                    // AV1 with a target size is planned as a single pass.
                    p.Container = QStringLiteral("mkv");
                    p.Video = TUserVideo::AV1;
                    p.Audio = TUserAudio::Opus;
                    p.Rate = TUserRate::TargetSize;
                    p.TargetMB = 25;
                  },
                  {TPassKind::Final},
                  {"-c:v libsvtav1", "overshoot-pct=0", "-c:1 libopus"},
                  {"-pass"},
                  {}},
        TPlanCase{"french only, no subtitles",
                  [](TUserPreset& p) {
                    // 640x360 held to 180 rows scales to 320x180, keeping its proportions; only
                    // the fra track at index 2 is kept.
                    p.Tracks = TUserTracks::Languages;
                    p.TrackLanguages = {QStringLiteral("fra")};
                    p.Subtitles = false;
                    p.MaxHeight = 180;
                    p.FrameRate = 12;
                  },
                  {TPassKind::Final},
                  {"-map 0:2", "scale=320:180,fps=12", "-sn"},
                  {"-map 0:1", "-map 0:3"},
                  {}},
        TPlanCase{"sound only",
                  [](TUserPreset& p) {
                    // With no video, the first sound track is output stream 0, so its codec and
                    // rate options use :0.
                    p.Container = QStringLiteral("mp3");
                    p.Video = TUserVideo::None;
                    p.Audio = TUserAudio::MP3;
                    p.Tracks = TUserTracks::First;
                    p.AudioKbps = 160;
                  },
                  {TPassKind::Final},
                  {"-vn", "-map 0:1 -c:0 libmp3lame -b:0 160k"},
                  {"-map 0:0", "-map 0:2"},
                  {}}),
    [](const ::testing::TestParamInfo<TPlanCase>& case_info) {
      // Test names may hold only letters, digits and underscores, so every other character of the
      // case name becomes '_'.
      std::string n = case_info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(UserPlan, ATargetTooSmallIsRefusedWithTheSmallestSizeThatWorks) {
  TUserPreset p = Preset("Tiny");
  p.Rate = TUserRate::TargetSize;
  // 0.5 MB is far too small for two minutes of 640x360 video.
  p.TargetMB = 0.5;
  TUserChoice choice;
  const TUserPlan plan = UserPresetPlan(p, Film(120000000), choice);
  ASSERT_FALSE(plan.Error.isEmpty());
  EXPECT_TRUE(plan.Error.contains(QStringLiteral("0.5 MB"))) << plan.Error.toStdString();
  // The size it names works.
  const qsizetype at = plan.Error.lastIndexOf(QStringLiteral(" MB"));
  const qsizetype from = plan.Error.lastIndexOf(QLatin1Char(' '), at - 1) + 1;
  TUserPreset enough = p;
  enough.TargetMB = plan.Error.mid(from, at - from).toDouble();
  EXPECT_GT(enough.TargetMB, 0.5);
  EXPECT_TRUE(UserPresetPlan(enough, Film(120000000), choice).Error.isEmpty());
  // A source of unknown length cannot take a target size.
  EXPECT_FALSE(UserPresetPlan(enough, Film(-1), choice).Error.isEmpty());
}

class UserPresetFolder : public ::testing::Test {
 protected:
  // The data folder ends with a slash, as Build and the store take it; the store keeps its files
  // in its "Presets" folder.
  QString Data() const { return QString::fromStdString(dir.path()) + QStringLiteral("/"); }
  vx_test::TempDir dir;
};

// What the source's pictures are reaches the option text as it does for the built-in presets:
// fields woven, full range kept with pixels to match, no RGB matrix handed to the encoder, a
// picture too small for SVT-AV1 refused.
TEST(UserPlanPictures, FollowTheSourcesPictures) {
  // refused means the plan must carry an error instead of options.
  const struct {
    const char* name;
    std::function<void(TStreamFact&)> picture;
    TUserVideo video;
    std::vector<const char*> has, lacks;
    bool refused;
  } cases[] = {
      {"fields", [](TStreamFact& v) { v.Interlaced = true; }, TUserVideo::H264,
       {"-vf \"bwdif=mode=send_frame:parity=auto:deint=interlaced\""}, {}, false},
      {"full range",
       [](TStreamFact& v) {
         v.PixelFormat = QStringLiteral("yuvj420p");
         v.Range = QStringLiteral("pc");
       },
       TUserVideo::H264, {"scale=out_range=full,format=yuv420p", "-color_range pc"}, {}, false},
      {"RGB",
       [](TStreamFact& v) {
         v.PixelFormat = QStringLiteral("rgb24");
         v.Matrix = QStringLiteral("gbr");
         v.Range = QStringLiteral("pc");
       },
       TUserVideo::H264, {"-c:v libx264"}, {"-colorspace", "-color_range", "out_range"}, false},
      {"too small for SVT-AV1",
       [](TStreamFact& v) {
         v.Width = 48;
         v.Height = 48;
       },
       TUserVideo::AV1, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TUserPreset p = Preset("P");
    p.Video = c.video;
    // AV1 cases use mkv with Opus, as the AV1 plan case does, so the preset passes
    // CheckUserPreset.
    if (c.video == TUserVideo::AV1) {
      p.Container = QStringLiteral("mkv");
      p.Audio = TUserAudio::Opus;
    }
    ASSERT_TRUE(CheckUserPreset(p).empty());
    TSourceFacts film = Film(3000000);
    // Only the video stream's picture facts change; the rest of the source stays as Film gives it.
    c.picture(film.Streams[0]);
    const TUserPlan plan = UserPresetPlan(p, film, TUserChoice());
    EXPECT_EQ(!plan.Error.isEmpty(), c.refused) << plan.Error.toStdString();
    for (const char* w : c.has) EXPECT_TRUE(plan.Options.contains(QLatin1String(w))) << w << " in " << plan.Options.toStdString();
    for (const char* w : c.lacks) EXPECT_FALSE(plan.Options.contains(QLatin1String(w))) << w << " in " << plan.Options.toStdString();
  }
}

TEST_F(UserPresetFolder, SaveRenameRemoveAndTheCatalogueNumbers) {
  TUserPresetStore store(Data());
  QString why;
  TUserPreset b = Preset("Beta");
  TUserPreset a = Preset("Alpha");
  a.Rate = TUserRate::TargetSize;
  a.TargetMB = 8;
  // The second argument is the name being replaced; an empty one saves a new preset.
  ASSERT_TRUE(store.Save(b, QString(), &why)) << why.toStdString();
  ASSERT_TRUE(store.Save(a, QString(), &why)) << why.toStdString();
  // Names are compared without regard to case, so "alpha" is refused beside "Alpha".
  EXPECT_FALSE(store.Save(Preset("alpha"), QString(), &why));  // taken, whatever the case
  TUserPreset bad = Preset("Bad");
  bad.Container = QStringLiteral("webm");
  // A preset that fails its checks is not saved, and the reason names the value at fault.
  EXPECT_FALSE(store.Save(bad, QString(), &why));
  EXPECT_TRUE(why.contains(QStringLiteral("webm"))) << why.toStdString();
  // A broken file in the folder is left out and told.
  vx_test::WriteFile(dir.file("Presets/zz.vxpreset"), "[UserPreset]\nName=Z\nContainer=tape\n");

  TPresetCatalogue cat;
  std::vector<TFormatListRow> rows;
  cat.Build(Data(), rows);
  // After today's presets (32), in the order of their files' names.
  ASSERT_EQ(cat.ConvertFmtInfo.size(), 34u);
  // FindPreset ignores case; Alpha comes before Beta, so they take 33 and 34.
  EXPECT_EQ(cat.FindPreset(QStringLiteral("alpha")), 33);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("Beta")), 34);
  EXPECT_EQ(cat.Preset(33).t_GroupID, 5);
  EXPECT_TRUE(cat.Preset(33).t_IsUser);
  EXPECT_TRUE(cat.Preset(33).t_User == store.Presets()[0]);
  ASSERT_EQ(cat.UserPresetProblems.size(), 1u);
  EXPECT_EQ(cat.UserPresetProblems[0].Line, 3);
  // "My presets" is the last group of the list, with both.
  ASSERT_GE(rows.size(), 3u);
  // The group caption is third from the end, and the row after it is preset 33.
  EXPECT_EQ(rows[rows.size() - 3].Caption, QStringLiteral("My presets"));
  EXPECT_EQ(cat.PresetOfRow(static_cast<int>(rows.size()) - 2), 33);
  // A preset file given on the command line comes after them.
  vx_test::WriteFile(dir.file("given.vxpreset"), "[UserPreset]\nName=Given\nQuality=better\n");
  std::vector<TOverrideProblem> problems;
  // A file added afterwards takes the next number, 35; one that fails gives 0 and adds a problem
  // naming the file, its line and that line's text.
  EXPECT_EQ(cat.AddPresetFile(QString::fromStdString(dir.file("given.vxpreset")), problems), 35);
  vx_test::WriteFile(dir.file("broken.vxpreset"), "[UserPreset]\nName=Given\nQuality=best\n");
  EXPECT_EQ(cat.AddPresetFile(QString::fromStdString(dir.file("broken.vxpreset")), problems), 0);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Line, 3);
  EXPECT_TRUE(problems[0].Text().contains(QStringLiteral("broken.vxpreset:3: Quality=best")));

  // Renamed, a preset keeps its file and its place; removed, the next moves up.
  const QString file = store.FileOf(QStringLiteral("Alpha"));
  // Presets()[0] is Alpha, the first in order, as the catalogue check above shows.
  TUserPreset renamed = store.Presets()[0];
  renamed.Name = QStringLiteral("Alpha 2");
  // Saving under a new name, with the old one given, keeps Alpha's file; the old name is then not
  // found.
  ASSERT_TRUE(store.Save(renamed, QStringLiteral("Alpha"), &why)) << why.toStdString();
  EXPECT_EQ(store.FileOf(QStringLiteral("Alpha 2")), file);
  EXPECT_EQ(store.Find(QStringLiteral("Alpha")), -1);
  ASSERT_TRUE(store.Remove(QStringLiteral("Alpha 2"), &why));
  EXPECT_FALSE(QFile::exists(file));
  TPresetCatalogue again;
  again.Build(Data(), rows);
  // After the removal and a new build, Beta moves up to 33.
  EXPECT_EQ(again.FindPreset(QStringLiteral("Beta")), 33);
}

TEST_F(UserPresetFolder, ANameOfABuiltInPresetIsLeftOut) {
  ASSERT_TRUE(QDir().mkpath(Data() + QStringLiteral("Presets")));
  // The name matches the built-in H264-MP4, number 17, without regard to case; the file is left
  // out with one problem and the count stays at 32.
  vx_test::WriteFile(dir.file("Presets/a.vxpreset"), "[UserPreset]\nName=h264-mp4\n");
  TPresetCatalogue cat;
  std::vector<TFormatListRow> rows;
  cat.Build(Data(), rows);
  EXPECT_EQ(cat.ConvertFmtInfo.size(), 32u);
  ASSERT_EQ(cat.UserPresetProblems.size(), 1u);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("h264-mp4")), 17);
}

TEST(UserPresetFrom, EveryBuiltInPresetGivesAUsablePreset) {
  TPresetCatalogue cat;
  std::vector<TFormatListRow> rows;
  vx_test::TempDir dir;
  cat.Build(QString::fromStdString(dir.path()) + QStringLiteral("/"), rows);
  // Each built-in preset turned into one of one's own must pass the checks and name its source as
  // Base.
  for (const TConvertFmtInfo& info : cat.ConvertFmtInfo) {
    const TUserPreset p = UserPresetFrom(info, QStringLiteral("From ") + info.t_IniFmtName);
    const std::vector<TUserPresetProblem> problems = CheckUserPreset(p);
    EXPECT_TRUE(problems.empty()) << info.t_IniFmtName.toStdString() << ": " << problems.front().Text().toStdString();
    EXPECT_EQ(p.Base, info.t_IniFmtName);
  }
  const TUserPreset h265 = UserPresetFrom(cat.Preset(cat.FindPreset(QStringLiteral("H265-MP4"))), QStringLiteral("x"));
  EXPECT_EQ(h265.Video, TUserVideo::H265);
  EXPECT_EQ(h265.Container, QStringLiteral("mp4"));
  const TUserPreset iphone = UserPresetFrom(cat.Preset(cat.FindPreset(QStringLiteral("iPhone"))), QStringLiteral("x"));
  EXPECT_EQ(iphone.Rate, TUserRate::Bitrate);
  // The bitrate and height limits come over from the built-in preset's own settings.
  EXPECT_EQ(iphone.VideoKbps, 5560);
  EXPECT_EQ(iphone.MaxHeight, 360);
}

}  // namespace

namespace {

// A row's own settings beside a preset of one's own: its target size is taken; the others
// are refused with the reason instead of being left out without a word.
TEST(UserPresetRow, TheRowsTargetSizeIsTakenItsOtherSettingsAreRefused) {
  TPresetCatalogue cat;
  std::vector<TFormatListRow> rows;
  vx_test::TempDir dir;
  cat.Build(QString::fromStdString(dir.path()) + QStringLiteral("/"), rows);
  // Number 17 is the built-in H264-MP4, turned here into a preset of one's own in group 5.
  TConvertFmtInfo info = cat.Preset(17);
  info.t_IsUser = true;
  info.t_GroupID = 5;
  info.t_User = UserPresetFrom(cat.Preset(17), QStringLiteral("Mine"));
  TOptionBuilder b;
  // Every encoder is reported present, so the outcome does not hang on what the machine has.
  b.EncoderExists = [](const char*) { return true; };
  b.SetSource(Film(30000000));
  b.LoadPreset(info, QStringLiteral("/out/"));
  b.Settings.TargetSizeMB = 8;
  // The row's target size goes into the user preset too, as the scheduler does, which makes the
  // plan two passes.
  b.User.TargetMB = b.Settings.TargetSizeMB;  // as the scheduler gives it
  EXPECT_TRUE(b.Problem().isEmpty()) << b.Problem().toStdString();
  EXPECT_EQ(b.Passes(), (std::vector<TPassKind>{TPassKind::VideoFirstPass, TPassKind::Final}));
  // Any other setting of the row, such as a rotation, gives the error for settings beside a user
  // preset.
  b.Settings.Rotate = 90;
  EXPECT_EQ(b.Problem(), TLanguageTexts().ErrSettingsWithUserPreset);
}

}  // namespace
