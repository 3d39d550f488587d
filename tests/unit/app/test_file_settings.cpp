// A row's settings: the command line's words read and written back, the saved list's form,
// the crop rectangle made from the pictures' content, and what the settings add to an option
// text for the source's facts.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonDocument>

#include "crop_detect.h"
#include "file_settings.h"
#include "file_settings_options.h"
#include "language.h"
#include "option_builder.h"
#include "preset_catalogue.h"

namespace {

using namespace vx::app;

// One word case: the flag, the text given after it, and what writing the parsed setting back must
// give.
struct TWordCase {
  const char* flag;
  const char* value;
  const char* written;  // the word written back (empty: the same); nullptr: refused
};

class SettingWords : public ::testing::TestWithParam<TWordCase> {};

// Maps each flag to the function that writes its field back as a word; any flag not matched here
// is treated as --name.
QString WordOf(const QString& flag, const TFileSettings& s) {
  if (flag == QLatin1String("--trim")) return TrimWord(s.Trim);
  if (flag == QLatin1String("--crop")) return CropWord(s.CropMode, s.Crop);
  if (flag == QLatin1String("--rotate")) return QString::number(s.Rotate);
  if (flag == QLatin1String("--flip")) return QString(s.FlipH ? "h" : "") + QString(s.FlipV ? "v" : "");
  if (flag == QLatin1String("--audio-tracks")) return AudioTracksWord(s.AudioTracks, s.DefaultAudio);
  if (flag == QLatin1String("--subtitles")) return SubtitlesWord(s);
  return s.NamePattern;
}

// A refused word must set an error and leave the settings at their defaults. An accepted word must
// write back as the given text, or as the normalised form when written is non-empty.
TEST_P(SettingWords, ReadAndWrittenBack) {
  const TWordCase& c = GetParam();
  TFileSettings s;
  QString error;
  const bool ok = ApplySettingWord(QString::fromLatin1(c.flag), QString::fromUtf8(c.value), s, &error);
  if (!c.written) {
    EXPECT_FALSE(ok) << c.value;
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(s.IsDefault()) << "a refused word changes nothing";
    return;
  }
  ASSERT_TRUE(ok) << error.toStdString();
  EXPECT_EQ(WordOf(QString::fromLatin1(c.flag), s).toStdString(), *c.written ? c.written : c.value);
}

// Trim takes start-end parts in seconds, m:s or h:m:s, with an open start or end, and writes them
// back as m:ss keeping the fraction. Reversed parts, a minute field of 60, overlapping parts, an
// open end before the last part, a bare "-", three bounds and too many decimals are refused. Crop
// is "auto" or w:h:x:y with non-negative offsets, where 8:8 is refused. Rotate takes quarter
// turns, flip takes h and/or v, and audio tracks are distinct non-negative indices with at most
// one starred. Names refuse "../" and unknown fields.
const TWordCase CWordCases[] = {
    {"--trim", "10-", "0:10-"},
    {"--trim", "-90", "-1:30"},
    {"--trim", "1:02:03.5-1:02:04", "1:02:03.5-1:02:04"},
    {"--trim", "0.25-1, 2-3 ,4-", "0:00.25-0:01,0:02-0:03,0:04-"},
    {"--trim", "5-3", nullptr},
    {"--trim", "1:60-2:00", nullptr},
    {"--trim", "0-2,1-3", nullptr},
    {"--trim", "0-,5-6", nullptr},
    {"--trim", "-", nullptr},
    {"--trim", "1-2-3", nullptr},
    {"--trim", "1.1234567-2", nullptr},
    {"--crop", "auto", ""},
    {"--crop", "640:360:0:60", ""},
    {"--crop", "8:8:0:0", nullptr},
    {"--crop", "640:360:-2:0", nullptr},
    {"--crop", "640x360", nullptr},
    {"--rotate", "270", ""},
    {"--rotate", "45", nullptr},
    {"--flip", "hv", ""},
    {"--flip", "x", nullptr},
    {"--audio-tracks", "2*,0", ""},
    {"--audio-tracks", "1", ""},
    {"--audio-tracks", "1,1", nullptr},
    {"--audio-tracks", "0*,1*", nullptr},
    {"--audio-tracks", "-1", nullptr},
    {"--subtitles", "burn:2", ""},
    {"--subtitles", "none", ""},
    {"--subtitles", "burn:-1", nullptr},
    {"--subtitles", "subs.txt", nullptr},
    {"--subtitles", "not-there.srt", nullptr},
    {"--name", "{name}-{height}p {date}", ""},
    {"--name", "../x", nullptr},
    {"--name", "{title}", nullptr},
};
INSTANTIATE_TEST_SUITE_P(FileSettings, SettingWords, ::testing::ValuesIn(CWordCases));

// Every field is given a non-default value, including a subtitle path with quotes, a colon and
// brackets. The object passes through JSON text and back, as the list file does, and must compare
// equal. Default settings write an empty object, so rows without edits add nothing to the list.
TEST(FileSettingsJson, RoundTripAndValuesThatDoNotFit) {
  TFileSettings s;
  // Times are in microseconds and -1 marks an open end: 0.5 s to 1.5 s, then from 2 s to the end.
  s.Trim = {{500000, 1500000}, {2000000, -1}};
  s.CropMode = TCropMode::Auto;
  s.Crop = {320, 180, 0, 30};
  s.Rotate = 270;
  s.FlipV = true;
  s.AudioTracks = {2, 0};
  s.DefaultAudio = 2;
  s.Subtitles = TSubtitleMode::External;
  s.SubtitleFile = QStringLiteral("/tmp/it's \"a\": [x].srt");
  s.BurnFile = true;
  s.NamePattern = QStringLiteral("{name}-{preset}");
  s.TargetSizeMB = 25;
  // Through the text, as the list file holds it.
  const QJsonObject o = QJsonDocument::fromJson(QJsonDocument(FileSettingsToJson(s)).toJson()).object();
  TFileSettings back;
  EXPECT_TRUE(FileSettingsFromJson(o, back));
  EXPECT_TRUE(back == s);
  EXPECT_TRUE(FileSettingsToJson(TFileSettings()).isEmpty());

  // Each object breaks one rule of the words above; FileSettingsFromJson must return false and
  // leave the target at its defaults rather than partly filled.
  const char* const bad[] = {
      R"({"trim":[["5","3"]]})",           R"({"trim":[["0","-1"],["5","6"]]})", R"({"crop":"manual"})",
      R"({"rotate":45})",                   R"({"audioTracks":[1,1]})",           R"({"subtitles":"burn:x"})",
      R"({"name":"a/b"})",
  };
  for (const char* text : bad) {
    TFileSettings t;
    EXPECT_FALSE(FileSettingsFromJson(QJsonDocument::fromJson(text).object(), t)) << text;
    EXPECT_TRUE(t.IsDefault()) << text;
  }
}

// The fields are replaced by the arguments in order: name, preset, date, then height.
TEST(FileSettingsName, PatternFields) {
  EXPECT_EQ(ExpandNamePattern(QStringLiteral("{name}-{height}p_{preset}_{date}"), QStringLiteral("clip"),
                              QStringLiteral("H264-MP4"), QStringLiteral("2026-12-13"), 720),
            QStringLiteral("clip-720p_H264-MP4_2026-12-13"));
  // A source name holding "/" cannot reach another folder; a pattern giving nothing is the name.
  EXPECT_EQ(ExpandNamePattern(QStringLiteral("{preset}"), QStringLiteral("x"), QStringLiteral("a/b"), {}, 0),
            QStringLiteral("a_b"));
  // Height 0 leaves {height} empty, and an empty result falls back to the source name.
  EXPECT_EQ(ExpandNamePattern(QStringLiteral("{height}"), QStringLiteral("song"), {}, {}, 0), QStringLiteral("song"));
}

// Rectangles are width, height, x, y inside a 320x240 frame.
TEST(CropRectangles, MostFrequentWidenedToEveryPicture) {
  struct TCase {
    const char* name;
    std::vector<TCropRect> seen;
    TCropRect expected;
    bool bars;
  };
  // Traces: in "letterbox" the 320x178 at y 31 lies inside the common 320x180 at y 30, so the
  // common one stays. In "odd edges" x 41 and y 1 move down to 40 and 0 while the far edges (278,
  // 180) are kept, giving 238x180. Pictures with no content ("black all over") give the whole
  // frame. Bars is true only when the result is smaller than the frame.
  const TCase cases[] = {
      {"letterbox", {{320, 180, 0, 30}, {320, 180, 0, 30}, {320, 178, 0, 31}}, {320, 180, 0, 30}, true},
      // A dark scene shows less than the frame: the others keep the crop where it was.
      {"dark scene", {{320, 180, 0, 30}, {200, 100, 60, 70}, {320, 180, 0, 30}}, {320, 180, 0, 30}, true},
      // Bars for part of the file: the full pictures win, nothing is cut.
      {"bars half way", {{320, 180, 0, 30}, {320, 180, 0, 30}, {320, 240, 0, 0}}, {320, 240, 0, 0}, false},
      {"odd edges", {{237, 179, 41, 1}}, {238, 180, 40, 0}, true},
      {"black all over", {{}, {}}, {320, 240, 0, 0}, false},
  };
  for (const TCase& c : cases) {
    const TCropDetection d = CombineContentRects(c.seen, 320, 240);
    EXPECT_TRUE(d.Rect == c.expected) << c.name << ": " << d.Rect.Width << "x" << d.Rect.Height << "+" << d.Rect.X
                                      << "+" << d.Rect.Y;
    EXPECT_EQ(d.Bars, c.bars) << c.name;
  }
}

TEST(CropRectangles, ContentOfAPicture) {
  // Pixels are three bytes in 24-bit format, so x * 3 + 1 writes the middle byte of pixel x. The
  // block spans x 5..49 and y 10..29, giving 45x20 at 5,10.
  vx::TBitmap b(64, 48, vx::TBitmapPixelFormat::pf24bit);
  b.Clear();
  for (int y = 10; y < 30; ++y)
    for (int x = 5; x < 50; ++x) b.ScanLine(y)[x * 3 + 1] = 200;
  // Dark noise below the limit is black.
  b.ScanLine(2)[3 * 3] = 20;
  EXPECT_TRUE(ContentRect(b) == (TCropRect{45, 20, 5, 10}));
  b.Clear();
  // An all-black picture has no valid content rectangle.
  EXPECT_FALSE(ContentRect(b).Valid());
}

// The source has a video stream stored turned (Rotation 270), sound at index 1, a picture subtitle
// at index 2 and a text subtitle at index 3. The file name holds characters that need escaping in
// a filter graph. Duration is 10 s, in the same microseconds as trim times.
TSourceFacts Film() {
  TSourceFacts f;
  f.FileName = QStringLiteral("/media/it's: [a],b;c.mkv");
  f.VideoStreamIndex = 0;
  f.AudioStreamIndex = 1;
  f.Width = 640;
  f.Height = 360;
  f.Duration = 10000000;
  TStreamFact v;
  v.Type = 'v';
  v.Width = 640;
  v.Height = 360;
  v.Rotation = 270;  // shown turned a quarter clockwise
  f.Streams.push_back(v);
  TStreamFact a;
  a.Type = 'a';
  a.Index = 1;
  f.Streams.push_back(a);
  TStreamFact pgs;
  pgs.Type = 's';
  pgs.Index = 2;
  pgs.Codec = QStringLiteral("hdmv_pgs_subtitle");
  f.Streams.push_back(pgs);
  TStreamFact srt;
  srt.Type = 's';
  srt.Index = 3;
  srt.Codec = QStringLiteral("subrip");
  f.Streams.push_back(srt);
  return f;
}

TEST(SettingsPlan, PictureEditsInOrderAndRefusals) {
  const TLanguageTexts texts;
  TFileSettings s;
  s.CropMode = TCropMode::Manual;
  s.Crop = {600, 300, 20, 30};
  s.Rotate = 90;
  s.FlipH = true;
  s.Subtitles = TSubtitleMode::Burn;
  s.BurnIndex = 1;
  // BurnIndex counts subtitle streams only: 1 is the subrip stream (si=1) and 0 is the picture
  // one. The crop comes first, and the picture stays 600x300 because a half turn keeps its size.
  TSettingsPlan p = PlanSettings(s, Film(), TEditTarget::Encode, true, false, texts);
  ASSERT_TRUE(p.Error.isEmpty()) << p.Error.toStdString();
  // Upright (a quarter clockwise) and the user's quarter: a half turn, then the mirror, then
  // the subtitles drawn on the finished picture; the path escaped for the graph.
  EXPECT_EQ(p.VideoChain.toStdString(),
            R"(crop=600:300:20:30,hflip,vflip,hflip,subtitles=filename=/media/it\\\'s\\: \[a\]\,b\;c.mkv:si=1)");
  EXPECT_EQ(p.Width, 600);
  EXPECT_EQ(p.Height, 300);

  s.BurnIndex = 0;  // the picture subtitle
  p = PlanSettings(s, Film(), TEditTarget::Encode, true, false, texts);
  EXPECT_NE(p.Error.indexOf(QLatin1String("pictures")), -1) << p.Error.toStdString();
  s.BurnIndex = 7;
  EXPECT_FALSE(PlanSettings(s, Film(), TEditTarget::Encode, true, false, texts).Error.isEmpty());

  // The sixteen presets leave a picture without edits as stored.
  TFileSettings trim_only;
  trim_only.Trim = {{1000000, 4000000}};
  p = PlanSettings(trim_only, Film(), TEditTarget::Encode, true, false, texts);
  EXPECT_TRUE(p.VideoChain.isEmpty());
  EXPECT_EQ(p.InputOptions.toStdString(), "-ss 1.000000");
  EXPECT_EQ(p.OutputOptions.toStdString(), "-t 3.000000");
  trim_only.Trim = {{0, 1000000}, {2000000, 3000000}};
  // Copying cannot join two parts, and a start at 20 s lies past the 10 s source.
  p = PlanSettings(trim_only, Film(), TEditTarget::Copy, true, false, texts);
  EXPECT_EQ(p.Error, texts.FsErrCopyParts);
  trim_only.Trim = {{20000000, -1}};
  EXPECT_FALSE(PlanSettings(trim_only, Film(), TEditTarget::Encode, true, false, texts).Error.isEmpty());
}

}  // namespace

namespace {

// The builder with a row's settings, for the sixteen presets and those of today's formats:
// where the row's edits go in each option text.
class BuilderWithSettings : public ::testing::Test {
 protected:
  // The catalogue is built against a folder that does not exist, and the presets loaded below are
  // still found. No encoder is reported present and one CPU is given, so the option text does not
  // depend on the machine. The stored rotation is cleared so only the row's own counts, and a
  // second sound stream at index 4 is added.
  void SetUp() override {
    std::vector<TFormatListRow> rows;
    cat.Build(QStringLiteral("/nonexistent/"), rows);
    b.EncoderExists = [](const char*) { return false; };
    b.CPUCount = 1;
    TSourceFacts f = Film();
    f.Streams[0].Rotation = 0;
    TStreamFact second = f.Streams[1];
    second.Index = 4;
    second.Language = QStringLiteral("fra");
    f.Streams.push_back(second);
    b.SetSource(f);
  }
  void Load(const char* preset) {
    b.LoadPreset(cat.Preset(cat.FindPreset(QLatin1String(preset))), QStringLiteral("/out/"));
  }
  TPresetCatalogue cat;
  TOptionBuilder b;
};

// AudioTracks {1, 0} lists the second sound stream (index 4) first, and these presets keep one
// sound track, so only 0:4 is mapped. The 180 turn shows as hflip,vflip ahead of the trim's
// select= and of the preset's scale=, and the sound is trimmed by aselect.
TEST_F(BuilderWithSettings, SixteenPresetsTakeTheEditsFirstAndOneSoundTrack) {
  b.Settings.Trim = {{500000, 1500000}, {2000000, -1}};
  b.Settings.Rotate = 180;
  b.Settings.AudioTracks = {1, 0};
  Load("iPhone");
  const QString text = b.OutputOptionText();
  // The second sound track (index 4) with the picture; the edits before the preset's size.
  EXPECT_TRUE(text.contains(QLatin1String("-map 0:0 -map 0:4"))) << text.toStdString();
  const qsizetype turn = text.indexOf(QLatin1String("hflip,vflip,select=")), scale = text.indexOf(QLatin1String("scale="));
  EXPECT_GE(turn, 0) << text.toStdString();
  EXPECT_GT(scale, turn) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("-af \"aselect="))) << text.toStdString();
  EXPECT_TRUE(b.Problem().isEmpty());
  // A sound preset keeps the sound's edits only.
  Load("MP3CD");
  const QString sound = b.OutputOptionText();
  EXPECT_FALSE(sound.contains(QLatin1String("-vf"))) << sound.toStdString();
  EXPECT_TRUE(sound.contains(QLatin1String("-map 0:4"))) << sound.toStdString();
}

// Only stream 4 is mapped, encoded as aac as output stream 1 and marked default. MaxHeight 240
// sets {height}, and the name uses the source's base name without folder or extension.
TEST_F(BuilderWithSettings, TodaysPresetsNameTracksAndRefuse) {
  b.Settings.AudioTracks = {1};
  b.Settings.NamePattern = QStringLiteral("{name}-{height}p-{preset}");
  b.Today = QStringLiteral("2026-12-13");
  b.Modern.MaxHeight = 240;
  Load("H264-MP4");
  const QString text = b.OutputOptionText();
  EXPECT_TRUE(text.contains(QLatin1String("-map 0:4 -c:1 aac"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("-disposition:a:0 default"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QLatin1String("-map 0:1 "))) << text.toStdString();
  EXPECT_EQ(QFileInfo(b.OutputBaseName()).fileName(), QStringLiteral("it's: [a],b;c-240p-H264-MP4"));
  // Several parts cannot be copied; a copying preset says where it cut.
  b.Settings = TFileSettings();
  b.Settings.Trim = {{0, 1000000}, {2000000, 3000000}};
  Load("Remux-MKV");
  EXPECT_FALSE(b.Problem().isEmpty());
  b.Settings.Trim = {{1000000, -1}};
  EXPECT_TRUE(b.Problem().isEmpty());
  EXPECT_FALSE(b.Notes().isEmpty());
  EXPECT_EQ(b.GetInputOptions().Options.find("-ss 1.000000") != std::string::npos, true);
}

}  // namespace
