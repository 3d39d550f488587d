// The preset catalogue: the built-in values, the format list and the overrides of
// "Data/settings.ini".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "app_support.h"
#include "modern_presets.h"
#include "preset_catalogue.h"
#include "test_support.h"

using namespace vx::app;

namespace {

// One row per built-in preset. group is the list group (0 or 1), the codec, rate and format fields
// are list indexes, and the bitrates are in kbps.
struct TExpected {
  const char* ini;
  int group, format, audio_codec;
  const char* size;
  int rate, video_kbps, audio_kbps, video_codec;
};

// The catalogue as the program has always shipped it.
constexpr TExpected CCatalogue[] = {
    {"MP3CD", 0, fmtMP3, 4, "Auto", 0, 200, 128, 0},          {"MP3HighQuality", 0, fmtMP3, 4, "Auto", 0, 200, 160, 0},
    {"AudioOnlyAppleTV", 0, fmtMP3, 4, "Auto", 0, 200, 192, 0}, {"AC3", 0, fmtAC3, 4, "Auto", 0, 200, 256, 0},
    {"AAC", 0, fmtAAC, 1, "Auto", 0, 200, 256, 0},            {"OGG", 0, fmtOGG, 0, "Auto", 0, 200, 128, 0},
    {"WMA", 0, fmtWMA, 0, "Auto", 0, 200, 128, 0},            {"MP2", 0, fmtMP2, 0, "Auto", 0, 200, 128, 0},
    {"WAV", 0, fmtWAV, 0, "Auto", 0, 200, 1400, 0},           {"iPhone", 1, fmtMP4, 1, "640x360", 4, 5560, 128, 1},
    {"iPad", 1, fmtMP4, 1, "768x576", 4, 5000, 128, 1},       {"iPod", 1, fmtMOV, 1, "320x180", 4, 2500, 128, 1},
    {"PSP", 1, fmtPSP, 1, "368x206", 4, 3000, 128, 1},        {"CellPhone", 1, fmt3GP, 0, "352x198", 4, 2000, 128, 1},
    {"WMV", 1, fmtWMV, 1, "320x240", 4, 2000, 128, 2},        {"AVI", 1, fmtAVI, 0, "640x360", 4, 3000, 128, 2},
};

class Catalogue : public ::testing::Test {
 protected:
  // A data folder of the test's own, with the override files given.
  void Build(const char* hd_ini, const char* settings_ini) {
    // The data folder keeps its trailing slash, because the catalogue appends "Data/..." to it.
    data = QString::fromStdString(dir.path()) + QStringLiteral("/");
    QDir().mkpath(data + QStringLiteral("Data"));
    // A nullptr leaves the file absent. An empty string still creates the file, and an empty
    // hd.ini counts as present.
    if (hd_ini) vx_test::WriteFile((data + QStringLiteral("Data/hd.ini")).toStdString(), hd_ini);
    if (settings_ini) vx_test::WriteFile((data + QStringLiteral("Data/settings.ini")).toStdString(), settings_ini);
    // The catalogue is built, and the format-list rows are filled as a side effect.
    cat.Build(data, rows);
  }
  vx_test::TempDir dir;
  QString data;
  TPresetCatalogue cat;
  std::vector<TFormatListRow> rows;
};

TEST_F(Catalogue, BuiltInPresetsCarryTheTableValues) {
  // The loop below still expects 2 channels for MP3CD, which proves that settings.ini goes unread
  // without hd.ini.
  Build(nullptr, "[AudioConverter]\nMP3CD-AudioChannel=1\n");  // ignored without hd.ini
  // The sixteen, then today's presets.
  ASSERT_EQ(cat.ConvertFmtInfo.size(), 16u + vx::app::ModernPresets().size());
  for (size_t i = 0; i < 16; ++i) {
    const TExpected& e = CCatalogue[i];
    const TConvertFmtInfo& p = cat.ConvertFmtInfo[i];
    SCOPED_TRACE(e.ini);
    EXPECT_EQ(p.t_IniFmtName, QLatin1String(e.ini));
    // Ids are 1-based, matching the index plus one.
    EXPECT_EQ(p.t_FmtInfoID, static_cast<int>(i) + 1);
    EXPECT_EQ(p.t_GroupID, e.group);
    EXPECT_EQ(p.t_ImageIndex, -1);
    // Both the working values t_ and the defaults t_def_ must hold the table row.
    for (const TConvertFmtValues* v : {&p.t_, &p.t_def_}) {
      EXPECT_EQ(v->grpFormats, e.format);
      EXPECT_EQ(v->grpNorm, 0);
      EXPECT_EQ(v->grpAudioChannels, 2);
      EXPECT_EQ(v->grpAudioSampleRate, 4);
      EXPECT_FALSE(v->chkAudioVolume);
      EXPECT_EQ(v->edtAudioVolume, 256);
      EXPECT_EQ(v->grpAudioCodec, e.audio_codec);
      EXPECT_EQ(v->cboFrameSize, QLatin1String(e.size));
      EXPECT_EQ(v->grpFrameRate, e.rate);
      EXPECT_EQ(v->grpAspectRatio, 0);
      EXPECT_EQ(v->edtVideoBitRate, e.video_kbps);
      EXPECT_EQ(v->edtAudioBitRate, e.audio_kbps);
      EXPECT_EQ(v->grpVideoCodec, e.video_codec);
    }
    // The fixed values.
    EXPECT_FALSE(p.t_.chkCrop || p.t_.chkPad || p.t_.chkCutClip || p.t_.chkWaterMark || p.t_.chkRotate ||
                 p.t_.chkAudioHook || p.t_.chkVideoInputHook || p.t_.chkVideoOutputHook || p.t_.chkDeinterlace ||
                 p.t_.chkBrightness || p.t_.chkContrast || p.t_.chkSaturation || p.t_chkOverwrite);
    // The rotation angle is 45 even though rotation is off in every preset.
    EXPECT_EQ(p.t_.edtRotate, 45);
    EXPECT_EQ(p.t_.edtStartTime, QStringLiteral("N/A"));
    EXPECT_EQ(p.t_edtOutPath, QStringLiteral("<same as input>"));
  }
}

TEST_F(Catalogue, FormatListHasTheEighteenRowsFirst) {
  Build(nullptr, nullptr);
  // The two groups of the sixteen, then three groups of today's presets.
  ASSERT_EQ(rows.size(), 18u + 3u + vx::app::ModernPresets().size());
  ASSERT_EQ(cat.ConvFmtListArray.size(), rows.size());
  // A header row maps to preset 0. Row 18 heads the first group of today's presets, and row 19 is
  // preset 17.
  EXPECT_EQ(cat.PresetOfRow(18), 0);
  EXPECT_EQ(cat.PresetOfRow(19), 17);
  EXPECT_EQ(rows[0].Caption, QStringLiteral("Audio"));
  EXPECT_EQ(rows[0].ImageIndex, 4);
  EXPECT_EQ(rows[10].Caption, QStringLiteral("Video"));
  EXPECT_EQ(rows[10].ImageIndex, 5);
  // Preset captions are indented by two spaces under their group header.
  EXPECT_EQ(rows[1].Caption, QStringLiteral("  MP3 CD Quality(128 Kbps)"));
  EXPECT_EQ(rows[17].Caption, QStringLiteral("  XVid MPEG-4 Codec (AVI)"));
  EXPECT_EQ(rows[11].ImageIndex, -1);
  EXPECT_EQ(cat.PresetOfRow(0), 0);
  EXPECT_EQ(cat.PresetOfRow(1), 1);
  EXPECT_EQ(cat.PresetOfRow(9), 9);
  EXPECT_EQ(cat.PresetOfRow(10), 0);
  EXPECT_EQ(cat.PresetOfRow(11), 10);
  EXPECT_EQ(cat.PresetOfRow(17), 16);
  EXPECT_EQ(cat.PresetOfRow(18), 0);
  // A negative row maps to 0 rather than failing.
  EXPECT_EQ(cat.PresetOfRow(-1), 0);
  EXPECT_EQ(cat.ConvFmtListArray[11].t_GroupArrayID, 2);
}

TEST_F(Catalogue, PresetsAreFoundByNumberOrNameWithoutRegardToCase) {
  Build(nullptr, nullptr);
  // A number text names the preset with that id. A name matches the ini name without regard to
  // case, but the list caption is never matched. "0" and "33" lie outside this catalogue and give
  // 0. The PresetFile tests below add the first preset of one's own as 33.
  EXPECT_EQ(cat.FindPreset(QStringLiteral("10")), 10);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("iphone")), 10);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("CELLPHONE")), 14);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("17")), 17);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("33")), 0);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("0")), 0);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("iPhone Video(MPEG-4 MP4)")), 0);
}

TEST_F(Catalogue, CellPhoneAudioEncoderDefaultTextAppliesOnlyWithHdIni) {
  // Only the CellPhone preset (index 13, preset 14) changes. Its working audio codec becomes 1
  // while its default stays 0.
  Build("", nullptr);  // hd.ini, no settings.ini: every key reads its default text
  EXPECT_EQ(cat.ConvertFmtInfo[13].t_.grpAudioCodec, 1);
  EXPECT_EQ(cat.ConvertFmtInfo[13].t_def_.grpAudioCodec, 0);
  for (size_t i = 0; i < 16; ++i) {
    if (i != 13) {
      EXPECT_EQ(cat.ConvertFmtInfo[i].t_.grpAudioCodec, CCatalogue[i].audio_codec) << i;
    }
  }
  TPresetCatalogue plain;
  std::vector<TFormatListRow> r;
  // Removing hd.ini and building a fresh catalogue from the same folder brings back the table
  // value 0.
  QFile::remove(data + QStringLiteral("Data/hd.ini"));
  plain.Build(data, r);
  EXPECT_EQ(plain.ConvertFmtInfo[13].t_.grpAudioCodec, 0);
}

struct TOverride {
  // Used as the instance name by the suffix generator below.
  const char* name;
  const char* settings;
  // check inspects the working values t_ of that preset after Build.
  int preset;  // 1-based
  std::function<bool(const TConvertFmtValues&)> check;
  friend void PrintTo(const TOverride& c, std::ostream* os) { *os << c.name; }
};

class Overrides : public Catalogue, public ::testing::WithParamInterface<TOverride> {};

TEST_P(Overrides, ApplyWithHdIni) {
  // hd.ini only has to exist, so its content does not matter.
  Build("anything", GetParam().settings);
  EXPECT_TRUE(GetParam().check(cat.ConvertFmtInfo[static_cast<size_t>(GetParam().preset - 1)].t_));
}

// These cases show that an audio preset reads [AudioConverter] and a video preset reads
// [VidodIdaduvuvo]. Values are trimmed, and section and key names ignore case. Any volume text
// other than 0 turns volume on, a text that is not a whole number keeps that key's default, and
// index values are stored without a range check.
INSTANTIATE_TEST_SUITE_P(
    Cases, Overrides,
    ::testing::Values(
        TOverride{"AudioChannelInAudioSection", "[AudioConverter]\nMP3CD-AudioChannel=1\n", 1,
                  [](const TConvertFmtValues& v) { return v.grpAudioChannels == 1; }},
        TOverride{"AudioKeyInVideoSectionIgnored", "[VidodIdaduvuvo]\nMP3CD-AudioChannel=1\n", 1,
                  [](const TConvertFmtValues& v) { return v.grpAudioChannels == 2; }},
        TOverride{"FrameSizeTrimmed", "[VidodIdaduvuvo]\niPhone-VideoFrameSize=   1280x720  \n", 10,
                  [](const TConvertFmtValues& v) { return v.cboFrameSize == QLatin1String("1280x720"); }},
        TOverride{"AnyTextButZeroTurnsVolumeOn", "[AudioConverter]\nAAC-AdjustVolume=no\nAAC-VolumeValue=512\n", 5,
                  [](const TConvertFmtValues& v) { return v.chkAudioVolume && v.edtAudioVolume == 512; }},
        TOverride{"ZeroKeepsVolumeOff", "[AudioConverter]\nAAC-AdjustVolume= 0 \n", 5,
                  [](const TConvertFmtValues& v) { return !v.chkAudioVolume; }},
        TOverride{"NotAnIntegerKeepsDefault", "[VidodIdaduvuvo]\nWMV-Bitrate-Video=2.5M\nWMV-Bitrate-Audio=64\n", 15,
                  [](const TConvertFmtValues& v) { return v.edtVideoBitRate == 2000 && v.edtAudioBitRate == 64; }},
        TOverride{"AudioPresetIgnoresVideoSuffixes",
                  "[AudioConverter]\nMP3CD-Bitrate-Audio=64\nMP3CD-VideoEncoder=3\nMP3CD-VideoFrameSize=1x1\n", 1,
                  [](const TConvertFmtValues& v) {
                    // MP3CD also keeps 128 despite the Bitrate-Audio line, so for this audio
                    // preset that key has no effect either. The video codec and frame size keep
                    // their defaults.
                    return v.edtAudioBitRate == 128 && v.grpVideoCodec == 0 && v.cboFrameSize == QLatin1String("Auto");
                  }},
        TOverride{"KeyNamesIgnoreCase", "[vidodidaduvuvo]\nipad-videoencoder=3\nIPAD-ASPECTRATIO=2\n", 11,
                  [](const TConvertFmtValues& v) { return v.grpVideoCodec == 3 && v.grpAspectRatio == 2; }},
        TOverride{"NoRangeCheck", "[VidodIdaduvuvo]\nAVI-VideoFrameRate=9\nAVI-AudioEncoder=-2\n", 16,
                  [](const TConvertFmtValues& v) { return v.grpFrameRate == 9 && v.grpAudioCodec == -2; }},
        TOverride{"CellPhoneKeyPresent", "[VidodIdaduvuvo]\nCellPhone-AudioEncoder=2\n", 14,
                  [](const TConvertFmtValues& v) { return v.grpAudioCodec == 2; }}),
    [](const ::testing::TestParamInfo<TOverride>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Option text in the override file that would become more than one word of an option text:
// each is refused with the file, its line and the key, and its preset keeps the built-in
// value; values of one word that are merely not numbers keep the old silent default.
TEST_F(Catalogue, OverrideValuesWithQuotesOrStrayWordsAreReportedWithTheirFile) {
  struct {
    const char* line;  // in the section of iPhone (preset 10)
    const char* key;
  } cases[] = {
      {"iPhone-VideoFrameSize=640x360 -i /etc/passwd", "iPhone-VideoFrameSize"},
      {"iPhone-VideoFrameSize=\"640x360", "iPhone-VideoFrameSize"},
      {"iPhone-VideoFrameSize=640x360\" -y \"/tmp/elsewhere.mp4", "iPhone-VideoFrameSize"},
      {"iPhone-VideoFrameSize='640x360' 'x'", "iPhone-VideoFrameSize"},
      {"iPhone-Bitrate-Video=3000 -f null", "iPhone-Bitrate-Video"},
      {"iPhone-AudioChannel=1\t2", "iPhone-AudioChannel"},
      {"iPhone-AdjustVolume=yes -vol 9999", "iPhone-AdjustVolume"},
      {"iPhone-VideoOutputHook=1 \"", "iPhone-VideoOutputHook"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh catalogue for each case keeps problems from earlier cases out of OverrideProblems.
    cat = TPresetCatalogue();
    Build("", (std::string("[VidodIdaduvuvo]\n; one preset changed\n") + c.line + "\niPad-Bitrate-Video=4000\n").c_str());
    ASSERT_EQ(cat.OverrideProblems.size(), 1u);
    const TOverrideProblem& p = cat.OverrideProblems[0];
    EXPECT_EQ(p.File, data + QStringLiteral("Data/settings.ini"));
    EXPECT_EQ(p.Line, 3);
    EXPECT_EQ(p.Key, QLatin1String(c.key));
    EXPECT_EQ(p.Preset, 10);
    EXPECT_TRUE(p.Text().startsWith(data + QStringLiteral("Data/settings.ini:3: "))) << p.Text().toStdString();
    const TConvertFmtValues& v = cat.ConvertFmtInfo[9].t_;
    // These are iPhone's built-in values, so no part of the refused line was applied.
    EXPECT_EQ(v.cboFrameSize, QStringLiteral("640x360"));
    EXPECT_EQ(v.edtVideoBitRate, 5560);
    EXPECT_EQ(v.grpAudioChannels, 2);
    EXPECT_FALSE(v.chkAudioVolume);
    EXPECT_FALSE(v.chkVideoOutputHook);
    EXPECT_EQ(cat.ConvertFmtInfo[10].t_.edtVideoBitRate, 4000);  // the good line still applies
  }
  cat = TPresetCatalogue();
  // A one-word text that is not a number is dropped without a report, and a valid size reports
  // nothing.
  Build("", "[VidodIdaduvuvo]\nWMV-Bitrate-Video=2.5M\niPhone-VideoFrameSize=1280x720\n");
  EXPECT_TRUE(cat.OverrideProblems.empty());
}

class PresetFile : public Catalogue {
 protected:
  // Builds without override files, so added presets start from built-in values.
  void SetUp() override { Build(nullptr, nullptr); }
  // Writes the text to mine.ini in the temporary folder and adds it. The return value is the new
  // preset's id, or 0 when the file is refused.
  int Add(const std::string& text, std::vector<TOverrideProblem>& problems) {
    file = QString::fromStdString(dir.file("mine.ini"));
    vx_test::WriteFile(file.toStdString(), text);
    return cat.AddPresetFile(file, problems);
  }
  QString file;
};

TEST_F(PresetFile, APresetOfOnesOwnIsTheNamedPresetWithTheFilesValues) {
  std::vector<TOverrideProblem> problems;
  // The spaces around "=" are accepted. The new preset copies iPhone's group and format and takes
  // the file's two values.
  const int id = Add("[VidodIdaduvuvo]\niPhone-VideoFrameSize=1280x720\niPhone-Bitrate-Video = 3000\n", problems);
  ASSERT_EQ(id, 33) << (problems.empty() ? std::string() : problems[0].Text().toStdString());
  const TConvertFmtInfo& p = cat.Preset(id);
  EXPECT_EQ(p.t_GroupID, 1);
  EXPECT_EQ(p.t_.grpFormats, fmtMP4);
  EXPECT_EQ(p.t_.cboFrameSize, QStringLiteral("1280x720"));
  EXPECT_EQ(p.t_.edtVideoBitRate, 3000);
  EXPECT_EQ(p.t_.edtAudioBitRate, 128);  // not in the file: the built-in value
  // The preset's display name starts with the file name.
  EXPECT_TRUE(p.t_FmtName.startsWith(QStringLiteral("mine.ini")));
  EXPECT_EQ(cat.Preset(10).t_.edtVideoBitRate, 5560);  // the catalogue's own stays
  // Each added file takes the next id, and its key names also ignore case.
  EXPECT_EQ(Add("[AudioConverter]\nmp3cd-audiochannel=1\n", problems), 34);
  EXPECT_EQ(cat.Preset(34).t_.grpAudioChannels, 1);
}

// Every problem names the file and, where there is one, the line; nothing of such a file is
// used.
TEST_F(PresetFile, BadPresetFilesAreRefusedNamingTheFile) {
  struct {
    const char* text;
    // The cases cover an empty file, a key in the wrong section, a misspelt preset name and a
    // misspelt value name. They also cover a file naming two presets, which is refused at the line
    // of the second.
    int line;        // of the first problem, 0 for the file as a whole
    const char* why; // a part of the reason
  } cases[] = {
      {"", 0, "names no preset"},
      {"[General]\nfoo=1\n", 0, "names no preset"},
      {"[VidodIdaduvuvo]\niPhone-VideoFrameSize=640x360 -i /etc/passwd\n", 2, "more than one word"},
      {"[VidodIdaduvuvo]\niPhone-VideoFrameSize=\"640x360\n", 2, "quote"},
      {"[VidodIdaduvuvo]\n\niPhone-VideoFrameSize=640x360\" -y \"/tmp/o.mp4\n", 3, "quote"},
      {"[VidodIdaduvuvo]\niPhone-Bitrate-Video=3000 -f null\n", 2, "more than one word"},
      {"[VidodIdaduvuvo]\niPhone-Bitrate-Video=2.5M\n", 2, "not a whole number"},
      {"[VidodIdaduvuvo]\niPhone-VideoFrameSize=big\n", 2, "not a frame size"},
      {"[VidodIdaduvuvo]\niPhone-Bitrate-Vdeo=3000\n", 2, "not a value of a preset"},
      {"[VidodIdaduvuvo]\niPhon-Bitrate-Video=3000\n", 2, "names no preset"},
      {"[AudioConverter]\niPhone-AudioChannel=1\n", 2, "belongs in section [VidodIdaduvuvo]"},
      {"[VidodIdaduvuvo]\niPhone-AudioChannel=1\niPad-AudioChannel=1\n", 3, "second preset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<TOverrideProblem> problems;
    EXPECT_EQ(Add(c.text, problems), 0);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0].File, file);
    EXPECT_EQ(problems[0].Line, c.line);
    EXPECT_TRUE(problems[0].Text().startsWith(file)) << problems[0].Text().toStdString();
    EXPECT_TRUE(problems[0].Why.contains(QLatin1String(c.why))) << problems[0].Why.toStdString();
    // A refused file adds no preset to the catalogue.
    EXPECT_EQ(cat.ConvertFmtInfo.size(), 16u + vx::app::ModernPresets().size());
  }
  std::vector<TOverrideProblem> problems;
  // A missing file and a folder are each refused with a reason, and their id is 0.
  EXPECT_EQ(cat.AddPresetFile(QString::fromStdString(dir.file("none.ini")), problems), 0);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].Text().contains(QLatin1String("none.ini: cannot be read"))) << problems[0].Text().toStdString();
  EXPECT_EQ(cat.AddPresetFile(QString::fromStdString(dir.path()), problems), 0);
  EXPECT_TRUE(problems[0].Why.contains(QLatin1String("folder")));
}

}  // namespace
