// The option builder: the option texts of every preset, the format rules and the mends for
// FFmpeg 5.1, the filters, and the output names.
#include <gtest/gtest.h>

#include <QDir>

#include "app_support.h"
#include "conv_texts.h"
#include "option_builder.h"
#include "test_support.h"

using namespace vx::app;

namespace {

// A builder on a 640x360 source with video and audio, a library without "libfaac" and four
// processors, like the reference table.
class Builder : public ::testing::Test {
 protected:
  // The catalogue is built from a folder that does not exist, so no override file can be read and
  // every preset keeps its built-in values. The rows it fills are not used here.
  void SetUp() override {
    std::vector<TFormatListRow> rows;
    cat.Build(QStringLiteral("/nonexistent/"), rows);
    // The lambda reads faac each time it is called, so a test can set faac to true before calling
    // Text and the builder then finds "libfaac". Every other encoder name is reported as absent.
    b.EncoderExists = [this](const char* name) { return faac && std::string(name) == "libfaac"; };
    b.CPUCount = 4;
    b.ProgramFolder = QStringLiteral("/opt/vidod/");
    Source(true, true);
  }
  // A missing stream gets index -1. Audio comes after video at index 1, or takes index 0 when
  // there is no video. Without video both sizes are 0, so w and h then have no effect.
  void Source(bool video, bool audio, int w = 640, int h = 360) {
    TSourceFacts f;
    // The source lies in the test's temporary folder, so output names that take the source's
    // folder land there. For example, "clip" plus the preset's suffix.
    f.FileName = QString::fromStdString(dir.file("clip.mkv"));
    f.VideoStreamIndex = video ? 0 : -1;
    f.AudioStreamIndex = audio ? (video ? 1 : 0) : -1;
    f.Width = video ? w : 0;
    f.Height = video ? h : 0;
    // Setting a source drops any clip marks set before it (see ClipMarksGiveDurationAndStart). So
    // SetClip must be called after the last Source call.
    b.SetSource(f);
  }
  // The output text of a preset, optionally changed first.
  QString Text(int preset, const std::function<void(TConvertFmtValues&)>& change = nullptr, QString* ext = nullptr) {
    // p is a local value, so change alters only this copy and never the catalogue's preset.
    TConvertFmtInfo p = cat.Preset(preset);
    if (change) change(p.t_);
    // The output folder is passed with a trailing slash.
    b.LoadPreset(p, QString::fromStdString(dir.path()) + QStringLiteral("/"));
    // When ext is given, it receives the output suffix, such as ".mp3" or "_psp.mp4".
    return b.OutputOptionText(ext);
  }
  vx_test::TempDir dir;
  TPresetCatalogue cat;
  TOptionBuilder b;
  // Read only through EncoderExists, at the moment the builder asks.
  bool faac = false;
};

struct TPresetText {
  // The 1-based preset number, as taken by TPresetCatalogue::Preset.
  int preset;
  const char* text;    // for a source with video
  // The output ending, which is appended to the source stem "clip" to form the output name.
  const char* suffix;
  // The input options before CFileOnly. Audio presets with a video source add " -vn".
  const char* input;
  // Lets gtest name a failing case by its preset number instead of printing its bytes.
  friend void PrintTo(const TPresetText& c, std::ostream* os) { *os << "preset " << c.preset; }
};

// Our texts for the built-in catalogue. They equal the reference table except where FFmpeg
// 5.1 needs a mend: no "scale=Auto" (1-9), AC-3 in the .ac3 file (4), no DIVX tag in MP4 and
// 3GP (10, 11, 14), AAC in 3GP (14), sound only in the sound group's OGG (6).
constexpr const char* CFileOnly = " -protocol_whitelist file";
// Rows are in preset order 1 to 16. The expected texts assume Builder's default 640x360 source
// with video and audio.
constexpr TPresetText CPresetTexts[] = {
    {1, " -b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -sn", ".mp3", " -vn"},
    {2, " -b:a 160k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -sn", ".mp3", " -vn"},
    {3, " -b:a 192k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -sn", ".mp3", " -vn"},
    {4, " -b:a 256k -b:v 200k -ac 2 -ar 44100 -c:a ac3 -sn", ".ac3", " -vn"},
    {5, " -b:a 256k -b:v 200k -ac 2 -ar 44100 -c:a aac -astrict experimental -sn", ".aac", " -vn"},
    {6, " -b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libvorbis -vn -sn", ".ogg", ""},
    {7, " -b:a 128k -b:v 200k -vn -ac 2 -ar 44100 -c:a wmav2 -sn", ".wma", " -vn"},
    {8, " -b:a 128k -b:v 200k -ac 2 -ar 44100 -sn", ".mp2", " -vn"},
    {9, " -b:a 1400k -b:v 200k -ac 2 -ar 44100 -sn", ".wav", " -vn"},
    {10, " -b:a 128k -b:v 5560k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -vstrict unofficial"
         " -vf \"scale=640:360\" -sn", ".mp4", ""},
    {11, " -b:a 128k -b:v 5000k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -vstrict unofficial"
         " -vf \"scale=768:576\" -sn", ".mp4", ""},
    {12, " -b:a 128k -b:v 2500k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -tag:v DIVX"
         " -vstrict unofficial -vf \"scale=320:180\" -sn", ".mov", ""},
    {13, " -b:a 128k -b:v 3000k -f psp -ac 2 -ar 24000 -r 15000/1001 -c:a aac -astrict experimental -c:v mpeg4"
         " -vf \"scale=320:240\" -sn", "_psp.mp4", ""},
    {14, " -b:a 128k -b:v 2000k -b:a 12.2k -ac 1 -ar 8000 -r 30 -c:a aac -astrict experimental -c:v mpeg4"
         " -vstrict unofficial -vf \"scale=128:96\" -sn", ".3gp", ""},
    {15, " -b:a 128k -b:v 2000k -ac 2 -ar 44100 -r 30 -c:a wmav2 -c:v wmv2 -vf \"scale=320:240\" -sn", ".wmv", ""},
    {16, " -b:a 128k -b:v 3000k -ac 2 -ar 44100 -r 30 -c:v libxvid -vf \"scale=640:360\" -sn", ".avi", ""},
};

// Runs the Builder fixture once per row of CPresetTexts.
class PresetTexts : public Builder, public ::testing::WithParamInterface<TPresetText> {};

TEST_P(PresetTexts, MatchTheReferenceWithTheMends) {
  const TPresetText& e = GetParam();
  QString ext;
  EXPECT_EQ(Text(e.preset, nullptr, &ext), QLatin1String(e.text));
  EXPECT_EQ(ext, QLatin1String(e.suffix));
  // Every input allows only local files (a source's playlist naming an address opens nothing).
  EXPECT_EQ(QString::fromStdString(b.GetInputOptions().Options), QLatin1String(e.input) + QLatin1String(CFileOnly));
  const vx::TOutputOptions out = b.GetOutputOptions();
  // No file named clip plus the suffix exists in the fresh folder, so the name is not numbered.
  EXPECT_EQ(QString::fromStdString(out.FileName), QString::fromStdString(dir.file("clip")) + QLatin1String(e.suffix));
  // No built-in preset turns on a hook.
  EXPECT_FALSE(out.AudioHook || out.VideoInputHook || out.VideoOutputHook);
}

// Each preset is rebuilt for an audio-only source, and the expected text is derived from the row
// for a source with video.
TEST_P(PresetTexts, WithoutVideoHaveNoFilter) {
  Source(false, true);
  QString expected = QLatin1String(GetParam().text);
  const qsizetype vf = expected.indexOf(QLatin1String(" -vf "));
  // The filter is cut from " -vf " up to, but not including, " -sn". For preset 10 that removes `
  // -vf "scale=640:360"` and leaves "... -vstrict unofficial -sn". Audio presets have no " -vf ",
  // so indexOf gives -1 and their text stays as it is.
  if (vf >= 0) expected.remove(vf, expected.indexOf(QLatin1String(" -sn")) - vf);
  // Without video the PSP file is written by the plain MP4 muxer (the PSP one needs both).
  expected.remove(QLatin1String(" -f psp"));
  EXPECT_EQ(Text(GetParam().preset), expected);
}

// The PSP muxer is wanted only when both streams are present. Losing either stream drops it, while
// the suffix stays the same.
TEST_F(Builder, PspMuxerOnlyForASourceWithVideoAndAudio) {
  struct {
    bool video, audio, psp;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    Source(c.video, c.audio);
    QString ext;
    // The spaces on both sides ensure that only the whole option word counts.
    EXPECT_EQ(Text(13, nullptr, &ext).contains(QLatin1String(" -f psp ")), c.psp) << c.video << c.audio;
    EXPECT_EQ(ext, QStringLiteral("_psp.mp4"));
  }
}

// Names each instance "Preset" plus its number, for example Preset13.
INSTANTIATE_TEST_SUITE_P(Catalogue, PresetTexts, ::testing::ValuesIn(CPresetTexts),
                         [](const ::testing::TestParamInfo<TPresetText>& i) {
                           return "Preset" + std::to_string(i.param.preset);
                         });

// The catalogue stores "368x206" as preset 13's frame size. The text must show 320x240 instead,
// and no "368" anywhere, even though the source is 1920x1080.
TEST_F(Builder, PspImposesItsOwnSizeRateAndSuffixOnAFullHdSource) {
  Source(true, true, 1920, 1080);
  QString ext;
  const QString t = Text(13, nullptr, &ext);
  EXPECT_EQ(ext, QStringLiteral("_psp.mp4"));
  EXPECT_TRUE(t.contains(QLatin1String("scale=320:240")) && t.contains(QLatin1String("-ar 24000")) &&
              t.contains(QLatin1String("-r 15000/1001")))
      << t.toStdString();
  EXPECT_FALSE(t.contains(QLatin1String("368")));
}

// Preset 16 is switched to FLV. Sample-rate indexes 0 and 1 come out as 44100, while 2 and 3 keep
// 11025 and 22050.
TEST_F(Builder, FlvRaisesUnsupportedSampleRatesTo44100) {
  struct {
    int rate_index;
    const char* ar;
  } cases[] = {{0, "-ar 44100"}, {1, "-ar 44100"}, {2, "-ar 11025"}, {3, "-ar 22050"}};
  for (const auto& c : cases) {
    const QString t = Text(16, [&](TConvertFmtValues& v) {
      v.grpFormats = fmtFLV;
      v.grpAudioSampleRate = c.rate_index;
    });
    EXPECT_TRUE(t.contains(QLatin1String(c.ar))) << t.toStdString();
  }
}

// Video codec index 3 selects libx264. One processor gives no thread option. Eight processors put
// "-threads 8" after the filter and before "-sn". The MKV case shows that preset 16's own encoder
// in MKV also gets the count.
TEST_F(Builder, X264GetsAThreadCountOnlyWithSeveralProcessors) {
  auto x264 = [](TConvertFmtValues& v) { v.grpVideoCodec = 3; };
  b.CPUCount = 1;
  EXPECT_FALSE(Text(10, x264).contains(QLatin1String("-threads")));
  // CPUCount is read when Text loads the preset and builds the text, so changing it between calls
  // takes effect.
  b.CPUCount = 8;
  const QString t = Text(10, x264);
  EXPECT_TRUE(t.contains(QLatin1String("-c:v libx264 -vf \"scale=640:360\" -threads 8 -sn"))) << t.toStdString();
  EXPECT_TRUE(Text(16, [](TConvertFmtValues& v) { v.grpFormats = fmtMKV; }).contains(QLatin1String("-threads 8")));
}

// With more than one conversion, each gets the processors divided by the number of conversions,
// but never less than 1. For example, 4/2 gives 2 and 2/3 gives 1. The same option appears in both
// the input and output text. With a single conversion, preset 10's mpeg4 gets no thread option at
// all, even on 4 processors.
TEST_F(Builder, ConcurrentConversionsShareTheCoresAmongTheirCodecs) {
  struct {
    int cpus, jobs;
    const char* threads;  // in both texts, or nullptr for none
  } cases[] = {{4, 2, "-threads 2"}, {2, 2, "-threads 1"}, {2, 3, "-threads 1"}, {4, 1, nullptr}, {1, 2, "-threads 1"}};
  for (const auto& c : cases) {
    b.CPUCount = c.cpus;
    b.ConcurrentJobs = c.jobs;
    // Text(10) runs first, so the input options are those of the preset just loaded.
    const QString out = Text(10), in = QString::fromStdString(b.GetInputOptions().Options);
    SCOPED_TRACE(testing::Message() << c.cpus << " processors, " << c.jobs << " conversions");
    if (c.threads) {
      EXPECT_TRUE(out.contains(QLatin1String(c.threads))) << out.toStdString();
      EXPECT_TRUE(in.contains(QLatin1String(c.threads))) << in.toStdString();
    } else {
      EXPECT_FALSE(out.contains(QLatin1String("-threads"))) << out.toStdString();
      EXPECT_FALSE(in.contains(QLatin1String("-threads"))) << in.toStdString();
    }
  }
}

// On preset 16, video codec 1 with frame rate index 0 yields mpeg4 with the DIVX tag and a
// 15000/1001 rate. The count of "-c:v " proves that preset 16's libxvid is replaced, not added.
TEST_F(Builder, DivxWithoutFrameRateGetsNtscFilmRateAndNoOtherEncoder) {
  const QString t = Text(16, [](TConvertFmtValues& v) {
    v.grpVideoCodec = 1;
    v.grpFrameRate = 0;
  });
  EXPECT_TRUE(t.contains(QLatin1String(" -c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15000/1001 -vf")))
      << t.toStdString();
  EXPECT_EQ(t.count(QLatin1String("-c:v ")), 1);
}

// Preset 10's mpeg4 keeps its encoder in every container. The DIVX tag is written only for AVI,
// MOV and FLV.
TEST_F(Builder, DivxTagOnlyWhereTheContainerTakesIt) {
  struct {
    int format;
    bool tag;
  } cases[] = {{fmtAVI, true}, {fmtMOV, true}, {fmtMP4, false}, {fmt3GP, false}, {fmtFLV, true}};
  for (const auto& c : cases) {
    const QString t = Text(10, [&](TConvertFmtValues& v) { v.grpFormats = c.format; });
    EXPECT_EQ(t.contains(QLatin1String("-tag:v DIVX")), c.tag) << c.format << t.toStdString();
    EXPECT_TRUE(t.contains(QLatin1String("-c:v mpeg4"))) << t.toStdString();
  }
}

// Audio codec index 2 keeps ac3 in 3GP. When libfaac exists, the default AAC becomes libfaac, and
// the "-astrict experimental" that the aac encoder gets in the table text is dropped. AAC_Encoder
// reports the name that was chosen.
TEST_F(Builder, ThreeGpKeepsAChosenAudioEncoderAndOtherwiseGetsAac) {
  EXPECT_TRUE(Text(14, [](TConvertFmtValues& v) { v.grpAudioCodec = 2; }).contains(QLatin1String("-c:a ac3 -c:v")));
  faac = true;
  const QString t = Text(14);
  EXPECT_TRUE(t.contains(QLatin1String("-c:a libfaac -c:v"))) << t.toStdString();
  EXPECT_FALSE(t.contains(QLatin1String("-astrict")));
  EXPECT_EQ(b.AAC_Encoder(), QStringLiteral("libfaac"));
}

// A scale filter is written only for two runs of digits joined by a single x or X, with no spaces.
// Every other text, "Auto" and the empty string included, gives no filter at all.
TEST_F(Builder, FrameSizeScalesOnlyWhenItIsWidthByHeight) {
  struct {
    const char* size;
    const char* filter;  // nullptr: no filter
  } cases[] = {{"Auto", nullptr}, {"", nullptr}, {"abc", nullptr}, {"1280x", nullptr}, {"x720", nullptr},
               {"12x34x56", nullptr}, {"1280 x 720", nullptr}, {"x", nullptr},
               {"1280x720", "-vf \"scale=1280:720\""}, {"320X240", "-vf \"scale=320:240\""}};
  for (const auto& c : cases) {
    const QString t = Text(10, [&](TConvertFmtValues& v) { v.cboFrameSize = QLatin1String(c.size); });
    if (c.filter)
      EXPECT_TRUE(t.contains(QLatin1String(c.filter))) << t.toStdString();
    else
      EXPECT_FALSE(t.contains(QLatin1String("-vf"))) << c.size << t.toStdString();
  }
}

// An index past a list takes that list's last item. The -1 sample rate leaves "-ar" out entirely,
// as the expected text shows. The expected text also fixes the option order: bitrates, aspect,
// channels, rate, then encoders.
TEST_F(Builder, IndexesPastTheListTakeTheLastItemAndNegativeOnesNone) {
  const QString t = Text(10, [](TConvertFmtValues& v) {
    v.grpAudioCodec = 9;        // -> MP3
    v.grpAudioChannels = 7;     // -> Stereo
    v.grpAudioSampleRate = -1;  // none
    v.grpFrameRate = 99;        // -> 30
    v.grpAspectRatio = 5;       // -> 47:20
  });
  EXPECT_EQ(t, QStringLiteral(" -b:a 128k -b:v 5560k -aspect 47:20 -ac 2 -r 30 -c:a libmp3lame -c:v mpeg4"
                              " -vstrict unofficial -vf \"scale=640:360\" -sn"));
}

// Volume 512 becomes "-vol 512" and aspect index 2 becomes 16:9. The filters follow the scale in a
// fixed order: flips, deinterlace, negate, rotate, then the two native filters. Brightness fills
// the first field of nativeeq and saturation the second field of nativehue, with 0 for an
// unchecked value.
TEST_F(Builder, VolumeAspectAndEffectsInTheirPlaces) {
  const QString t = Text(16, [](TConvertFmtValues& v) {
    v.chkAudioVolume = true;
    v.edtAudioVolume = 512;
    v.grpAspectRatio = 2;
    v.chkVertFlip = v.chkHoriFlip = v.chkDeinterlace = v.chkNegate = v.chkRotate = true;
    v.edtRotate = 90;
    v.chkBrightness = true;
    v.trbBrightness = 20;
    v.chkSaturation = true;
    v.trbSaturation = -30;
  });
  EXPECT_EQ(t, QStringLiteral(" -b:a 128k -b:v 3000k -vol 512 -aspect 16:9 -ac 2 -ar 44100 -r 30 -c:v libxvid"
                              " -vf \"scale=640:360,vflip,hflip,yadif,negate,rotate=90,nativeeq=20:0,nativehue=0:-30\""
                              " -sn"));
  // With only contrast checked, contrast fills the second field of nativeeq and brightness reads
  // 0.
  EXPECT_TRUE(Text(16, [](TConvertFmtValues& v) {
                v.chkContrast = true;
                v.trbContrast = -40;
              }).contains(QLatin1String("nativeeq=0:-40")));
}

// On a 640x480 source, cropping 10 on each side leaves 620x460 at offset 10:10. Pads of 5 are
// taken down to 4, giving 628x468 at 4:4 after the blue border. Frame size "Auto" keeps the scale
// filter out.
TEST_F(Builder, CropAndPadFollowTheSourceSize) {
  Source(true, true, 640, 480);
  const QString t = Text(16, [](TConvertFmtValues& v) {
    v.chkCrop = v.chkPad = true;
    v.edtCropTop = v.edtCropBottom = v.edtCropLeft = v.edtCropRight = 10;
    v.edtPadTop = v.edtPadBottom = v.edtPadLeft = v.edtPadRight = 5;
    v.cboFrameSize = QStringLiteral("Auto");
  });
  EXPECT_TRUE(t.contains(QLatin1String("-vf \"crop=620:460:10:10,pad=628:468:4:4:blue\""))) << t.toStdString();
  // Not numbers count as 0; pads go to even numbers toward zero.
  b.edtCropTop = QStringLiteral("x");
  b.edtCropBottom = b.edtCropLeft = b.edtCropRight = QStringLiteral("0");
  EXPECT_TRUE(b.BuildCropFilter().isEmpty());
  // Top -3 goes to -2 and left 7 goes to 6, and "oops" counts as 0. With no crop, the size is
  // 640+6+0 = 646 wide and 480-2+0 = 478 high, with offsets 6:-2.
  b.edtPadTop = QStringLiteral("-3");
  b.edtPadLeft = QStringLiteral("7");
  b.edtPadBottom = b.edtPadRight = QStringLiteral("oops");
  EXPECT_EQ(b.BuildPadFilter(), QStringLiteral("pad=646:478:6:-2:blue"));
}

TEST_F(Builder, WatermarkKeepsThePictureAsTheMainInputAndEscapesItsPath) {
  // Each character the option value or the graph would take is escaped once per reading.
  b.ProgramFolder = QStringLiteral("/srv/a b:c,d;e'f[g]h\\i/");
  // With an empty chain the overlay takes [in] directly. Each escape adds backslashes. A space is
  // left as it is, a comma gets one backslash, a colon gets two, a quote gets three, and a
  // backslash becomes four.
  EXPECT_EQ(b.BuildWaterMarkFilter(QString()),
            QStringLiteral("movie=/srv/a b\\\\:c\\,d\\;e\\\\\\'f\\[g\\]h\\\\\\\\i/watermark.png [watermark]; "
                           "[in][watermark] overlay=main_w-overlay_w-10:10 [out]"));
  // Without a trailing slash on the folder, exactly one "/" still comes before "watermark.png".
  b.ProgramFolder = QStringLiteral("/opt/vidod");
  // A non-empty chain is applied to [in] first and labelled [main], so the picture is overlaid on
  // the filtered video.
  EXPECT_EQ(b.BuildWaterMarkFilter(QStringLiteral("scale=320:240,negate")),
            QStringLiteral("movie=/opt/vidod/watermark.png [watermark]; [in] scale=320:240,negate [main]; "
                           "[main][watermark] overlay=main_w-overlay_w-10:10 [out]"));
  // Preset 15's own scale=320:240 becomes the chain in front of the watermark.
  const QString t = Text(15, [](TConvertFmtValues& v) { v.chkWaterMark = true; });
  EXPECT_TRUE(t.contains(QLatin1String("-vf \"movie=/opt/vidod/watermark.png [watermark]; [in] scale=320:240 [main];")))
      << t.toStdString();
}

// The norm index picks the target name and the suffix. Index 0 gives the plain target with "_auto"
// in the suffix, 1 gives pal, and 2 gives ntsc.
TEST_F(Builder, DiscTargetsNameTheNormInTheSuffix) {
  struct {
    int format, norm;
    const char* option;
    const char* suffix;
  } cases[] = {{fmtDVD, 1, "-target pal-dvd", "_pal_dvd.mpg"},
               {fmtVCD, 0, "-target vcd", "_auto_vcd.mpg"},
               {fmtVCD, 2, "-target ntsc-vcd", "_ntsc_vcd.mpg"}};
  for (const auto& c : cases) {
    QString ext;
    const QString t = Text(16, [&](TConvertFmtValues& v) {
      v.grpFormats = c.format;
      v.grpNorm = c.norm;
    }, &ext);
    EXPECT_TRUE(t.contains(QLatin1String(c.option))) << t.toStdString();
    EXPECT_EQ(ext, QLatin1String(c.suffix));
  }
}

TEST_F(Builder, ClipMarksGiveDurationAndStart) {
  // The duration is (7000000 - 2500000) / 1000000 = 4.5. The start is the first value minus the
  // third, (2500000 + 500000) / 1000000 = 3.
  b.SetClip(2500000, 7000000, -500000);
  const QString t = Text(1, [](TConvertFmtValues& v) { v.chkCutClip = true; });
  // "-t" sits in the output text right after the bitrates, while "-ss" goes into the input text
  // ahead of " -vn".
  EXPECT_TRUE(t.startsWith(QLatin1String(" -b:a 128k -b:v 200k -t 4.5 -ac 2"))) << t.toStdString();
  EXPECT_EQ(QString::fromStdString(b.GetInputOptions().Options), QStringLiteral(" -ss 3 -vn") + QLatin1String(CFileOnly));
  // Another source forgets the clip.
  TSourceFacts other;
  other.FileName = QStringLiteral("/x/other.mkv");
  other.AudioStreamIndex = 0;
  // This source has no video, so preset 1 gets no " -vn". Only the missing "-t" is checked.
  b.SetSource(other);
  EXPECT_FALSE(Text(1, [](TConvertFmtValues& v) { v.chkCutClip = true; }).contains(QLatin1String("-t ")));
}

// The first free name counts up from (1). Every GetOutputOptions call checks the folder again, so
// writing clip(2).mp3 moves the next answer to clip(3).mp3 without reloading the preset.
TEST_F(Builder, OutputNamesAreNumberedPastExistingFiles) {
  const std::string folder = dir.path() + "/";
  vx_test::WriteFile(folder + "clip.mp3", "x");
  vx_test::WriteFile(folder + "clip(1).mp3", "x");
  Text(1);
  EXPECT_EQ(b.GetOutputOptions().FileName, folder + "clip(2).mp3");
  vx_test::WriteFile(folder + "clip(2).mp3", "x");
  EXPECT_EQ(b.GetOutputOptions().FileName, folder + "clip(3).mp3");
  // "<same as input>" puts the output beside the source.
  TConvertFmtInfo p = cat.Preset(2);
  // "<same as input>" takes the source's folder, which here is the same temporary folder, so the
  // numbering goes on.
  b.LoadPreset(p, QStringLiteral("<same as input>"));
  EXPECT_EQ(b.GetOutputOptions().FileName, folder + "clip(3).mp3");
  // With overwrite on, the plain name is returned even though clip.mp3 exists.
  b.chkOverwrite = true;
  EXPECT_EQ(b.GetOutputOptions().FileName, folder + "clip.mp3");
}

// A forced input format leads the input text, ahead of " -vn" and the local-file list.
TEST_F(Builder, ForcedInputFormatLeadsTheInputText) {
  TSourceFacts f;
  f.FileName = QStringLiteral("/x/raw.pcm");
  f.ForceFormat = QStringLiteral("s16le");
  f.AudioStreamIndex = 0;
  b.SetSource(f);
  Text(9);
  EXPECT_EQ(QString::fromStdString(b.GetInputOptions().Options), QStringLiteral(" -f s16le -vn") + QLatin1String(CFileOnly));
}

// --- texts of the task list ---

TEST(ListTexts, SizesInBothForms) {
  // Below 1024 bytes, form A is the bare number and form B adds " bytes". From 1024 up, both forms
  // show two decimals per power of 1024. For example, 1536/1024 gives 1.50 K, 2359296/1048576
  // gives 2.25 M, and 5368709120/2^30 gives 5.00 G.
  struct {
    int64_t bytes;
    const char* a;
    const char* b;
  } cases[] = {{0, "0", "0 bytes"},          {1023, "1023", "1023 bytes"},      {1024, "1.00 K", "1.00 K"},
               {1536, "1.50 K", "1.50 K"},   {1048576, "1.00 M", "1.00 M"},     {2359296, "2.25 M", "2.25 M"},
               {1073741824, "1.00 G", "1.00 G"}, {5368709120LL, "5.00 G", "5.00 G"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SizeTextA(c.bytes), QLatin1String(c.a));
    EXPECT_EQ(SizeTextB(c.bytes), QLatin1String(c.b));
  }
}

// Hours, minutes and seconds are written without padding, and hours are not wrapped at a day. For
// example, 3725 = 1 h 2 min 5 s, and 360000 s gives 100 hours.
TEST(ListTexts, DurationFormB) {
  EXPECT_EQ(DurationTextB(3725), QStringLiteral("1:2:5"));
  EXPECT_EQ(DurationTextB(0), QStringLiteral("0:0:0"));
  EXPECT_EQ(DurationTextB(59), QStringLiteral("0:0:59"));
  EXPECT_EQ(DurationTextB(360000), QStringLiteral("100:0:0"));
}

// The size unit is a power of 1024, so 1.50 MB gives 1572864 and 2.00 KB gives 2048. Text that
// cannot be read as a number gives 0. The duration text keeps hh:mm:ss and drops the fraction.
// "N/A" or no duration line both read as "N/A". In the last case only the unindented Duration line
// counts.
TEST(ListTexts, DescriptionTextGivesSizeAndDuration) {
  struct {
    const char* text;
    int64_t size;
    const char* duration;
  } cases[] = {
      {"File Name: a.mp4\r\nFile Size: 1.50 MB\r\nDuration: 00:03:25.47, start: 0.000000, bitrate: 90 kb/s\r\n",
       1572864, "00:03:25"},
      {"File Size: 2.00 KB\r\nDuration: 01:02:05.00, start: 0.0\r\n", 2048, "01:02:05"},
      {"File Size: 512 Byte\r\nDuration: N/A, bitrate: N/A\r\n", 512, "N/A"},
      {"File Size: ??? GB\r\n", 0, "N/A"},
      // A tag whose value looks like a line of ours does not count.
      {"File Size: 1.00 GB\r\n    comment         : Duration: 9:9:9\r\nDuration: 00:00:02.00, start: 0\r\n",
       1073741824, "00:00:02"},
  };
  for (const auto& c : cases) {
    const TFileInfoFacts f = ParseFileInfoText(QLatin1String(c.text));
    EXPECT_EQ(f.Size, c.size) << c.text;
    EXPECT_EQ(f.DurationTextA(), QLatin1String(c.duration)) << c.text;
  }
}

// Texts not written by the library (a broken file's tags, another program's text) never
// give a size or a duration the task list cannot hold: a size past 64 bits or negative
// reads as unknown, and so does a duration whose microseconds would not fit.
TEST(ListTexts, DescriptionTextOutOfRangeGivesNoValue) {
  // Each seconds value of -1 means no duration. 8589934592 GB is 2^33 · 2^30 = 2^63, one past the
  // int64 maximum, so the size is refused. One GB less gives 2^63 - 2^30 = 9223372035781033984,
  // which is kept. 2562047:47:16.85 gives 9223369200 + 2820 + 16 = 9223372036 s. 153722867281
  // minutes are 9223372036860 s, which is more than 10^6 times the int64 maximum allows in
  // microseconds, and so is 2562047789 hours.
  struct {
    const char* text;
    int64_t size;
    int64_t seconds;
  } cases[] = {
      {"File Size: 57755600000000000000000000000000000 KB\r\n", 0, -1},
      {"File Size: 8589934592 GB\r\n", 0, -1},
      {"File Size: -5 KB\r\n", 0, -1},
      {"File Size: 8589934591 GB\r\nDuration: 2562047789:00:00.00\r\n", 9223372035781033984LL, -1},
      {"Duration: 2562047:47:16.85\r\n", 0, 9223372036},
      {"Duration: 00:153722867281:00\r\n", 0, -1},
      {"Duration: 99999999999999999999:00:00\r\n", 0, -1},
  };
  for (const auto& c : cases) {
    const TFileInfoFacts f = ParseFileInfoText(QLatin1String(c.text));
    EXPECT_EQ(f.Size, c.size) << c.text;
    EXPECT_EQ(f.DurationSeconds(), c.seconds) << c.text;
  }
}

}  // namespace
