// The option text of today's presets from a source's facts: what goes in, what is converted
// on the way and what is left out with a note; the size cap; the graphics card's detection.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "hw_encoders.h"
#include "modern_presets.h"
#include "preset_catalogue.h"
#include "test_support.h"

namespace {

using vx::app::ModernOptions;
using vx::app::TModernChoice;
using vx::app::TModernOutput;
using vx::app::TModernPreset;
using vx::app::TSourceFacts;
using vx::app::TStreamFact;

// On an unknown key the test records a failure and returns the first preset, so the remaining
// cases still run instead of crashing.
const TModernPreset& PresetNamed(const char* key) {
  for (const TModernPreset& p : vx::app::ModernPresets())
    if (QLatin1String(p.Key) == QLatin1String(key)) return p;
  ADD_FAILURE() << "no preset " << key;
  return vx::app::ModernPresets().front();
}

// Each video stream gets 25 fps and 8 bits unless a case changes them.
TStreamFact Video(int index, const char* codec, int w, int h) {
  TStreamFact s;
  s.Index = index;
  s.Type = 'v';
  s.Codec = QString::fromLatin1(codec);
  s.Width = w;
  s.Height = h;
  s.FrameRate = 25;
  s.BitDepth = 8;
  return s;
}

// A 320x240 picture stream of this pixel format, colour matrix and range.
TStreamFact Picture(const char* codec, const char* pix_fmt, const char* matrix, const char* range) {
  TStreamFact v = Video(0, codec, 320, 240);
  v.PixelFormat = QString::fromLatin1(pix_fmt);
  v.Matrix = QString::fromLatin1(matrix);
  v.Range = QString::fromLatin1(range);
  return v;
}

// Channels are set only for sound streams ('a'); every other type gets 0.
TStreamFact Other(int index, char type, const char* codec, int channels = 2) {
  TStreamFact s;
  s.Index = index;
  s.Type = type;
  s.Codec = QString::fromLatin1(codec);
  s.Channels = type == 'a' ? channels : 0;
  return s;
}

// The default duration is 3000000 us, three seconds.
TSourceFacts Source(std::vector<TStreamFact> streams, int64_t duration = 3000000) {
  TSourceFacts f;
  f.FileName = QStringLiteral("/media/in.mkv");
  f.Duration = duration;
  f.Streams = std::move(streams);
  return f;
}

struct TCase {
  const char* name;
  const char* preset;
  TSourceFacts source;
  std::vector<const char*> has;      // words the option text holds
  std::vector<const char*> lacks;    // and does not
  int notes;                         // notes said
  bool error;                        // refused
};

// One case a row: what the text must and must not hold.
TEST(ModernPresets, OptionTextFollowsTheSource) {
  // Options name output streams by their new places: in the Remux-MP4 case the Vorbis input 0:1 is
  // left out, so the AAC input 0:2 becomes output 1 ("-c:1 copy"); with the cover left out, the
  // MP3 input 0:1 becomes output 0.
  const std::vector<TCase> cases = {
      {"picture subtitles stay in MKV", "H265-MKV-10bit",
       Source({Video(0, "h264", 1920, 1080), Other(1, 's', "hdmv_pgs_subtitle")}), {"-map 0:1 -c:1 copy"}, {}, 0,
       false},
      {"picture subtitles leave MP4 with a note", "H264-MP4",
       Source({Video(0, "h264", 1920, 1080), Other(1, 's', "dvd_subtitle")}), {}, {"-map 0:1"}, 1, false},
      {"text subtitles become WebVTT in WebM", "VP9-WebM",
       Source({Video(0, "h264", 640, 360), Other(1, 's', "ass")}), {"-map 0:1 -c:1 webvtt"}, {}, 0, false},
      {"mov_text becomes SubRip in MKV", "Remux-MKV",
       Source({Video(0, "h264", 640, 360), Other(1, 's', "mov_text")}), {"-map 0:1 -c:1 srt"}, {}, 0, false},
      {"AAC is copied into MP4, Opus made for WebM", "AV1-WebM",
       Source({Video(0, "h264", 640, 360), Other(1, 'a', "aac"), Other(2, 'a', "opus")}),
       {"-c:1 libopus", "-c:2 copy"}, {"-c:1 copy"}, 0, false},
      {"surround Opus in the standard layout", "AV1-MKV",
       Source({Video(0, "h264", 640, 360), Other(1, 'a', "pcm_bluray", 6)}), {"-c:1 libopus", "-ac:1 6"}, {}, 0,
       false},
      {"a remux leaves out what the container cannot hold", "Remux-MP4",
       Source({Video(0, "h264", 640, 360), Other(1, 'a', "vorbis"), Other(2, 'a', "aac")}),
       {"-map 0:0 -c:0 copy", "-map 0:2 -c:1 copy"}, {"-map 0:1"}, 1, false},
      {"a remux into MP4 copies Opus and DTS, the H.264 preset makes AAC of them", "Remux-MP4",
       Source({Video(0, "h264", 640, 360), Other(1, 'a', "opus"), Other(2, 'a', "dts", 6)}),
       {"-map 0:1 -c:1 copy", "-map 0:2 -c:2 copy"}, {}, 0, false},
      {"the H.264 preset makes AAC of Opus and DTS", "H264-MP4",
       Source({Video(0, "h264", 640, 360), Other(1, 'a', "opus"), Other(2, 'a', "dts", 6)}),
       {"-c:1 aac", "-c:2 aac"}, {"copy"}, 0, false},
      {"a remux with nothing to copy is refused", "Remux-MP4", Source({Other(0, 'a', "vorbis")}), {}, {}, 1, true},
      {"odd sizes become even", "H264-MP4", Source({Video(0, "h264", 641, 361)}), {"scale=640:360"}, {}, 0, false},
      {"a cover picture is not the video", "H264-MP4",
       Source({[] {
                 // AttachedPicture marks the mjpeg stream as a cover, so it is neither mapped nor
                 // encoded as the video.
                 TStreamFact c = Video(0, "mjpeg", 600, 600);
                 c.AttachedPicture = true;
                 return c;
               }(),
               Other(1, 'a', "mp3")}),
       {"-map 0:1 -c:0 copy"}, {"-map 0:0", "libx264"}, 0, false},
      {"a long animation keeps 30 seconds", "GIF", Source({Video(0, "h264", 640, 360)}, 600000000), {"-t 30"},
       {"eof_action"}, 1, false},
      {"a still keeps its one picture in an animation", "GIF", Source({Video(0, "h264", 320, 240)}, 40000),
       {"fps=12:eof_action=pass"}, {}, 0, false},
      {"SVT-AV1 refuses pictures under 64 pixels", "AV1-MKV", Source({Video(0, "h264", 100, 40)}), {}, {}, 0, true},
      {"SVT-AV1 takes 64 by 64", "AV1-WebM", Source({Video(0, "h264", 64, 64)}), {"libsvtav1"}, {}, 0, false},
      {"fields are woven first", "H265-MP4",
       Source({[] {
         // Only a stream marked interlaced gets the bwdif filter; the progressive case right after
         // lacks it.
         TStreamFact v = Video(0, "mpeg2video", 720, 576);
         v.Interlaced = true;
         return v;
       }()}),
       {"-vf \"bwdif=mode=send_frame:parity=auto:deint=interlaced\""}, {}, 0, false},
      {"progressive pictures are not woven", "H265-MP4", Source({Video(0, "h264", 720, 576)}), {}, {"bwdif"}, 0,
       false},
      {"H.264 takes small pictures", "H264-MP4", Source({Video(0, "h264", 16, 16)}), {"libx264"}, {}, 0, false},
      {"RGB pictures hand the encoder no matrix or range", "H264-MP4",
       Source({Picture("png", "rgba", "gbr", "pc")}),
       {"libx264"}, {"-colorspace", "-color_range", "out_range"}, 0, false},
      {"full-range pictures stay full range", "H265-MKV-10bit",
       Source({Picture("mjpeg", "yuvj422p", "bt470bg", "pc")}),
       {"scale=out_range=full,format=yuv420p10le", "-colorspace bt470bg -color_range pc"}, {}, 0, false},
      {"an animation needs pictures", "WebP", Source({Other(0, 'a', "aac")}), {}, {}, 0, true},
      {"sound presets need sound", "FLAC", Source({Video(0, "h264", 640, 360)}), {}, {}, 0, true},
      {"MP3 takes two channels of surround", "MP3-VBR", Source({Other(0, 'a', "ac3", 6)}), {"-ac 2"}, {}, 0, false},
      {"fonts go with the subtitles into MKV", "Remux-MKV",
       Source({Video(0, "h264", 640, 360), Other(1, 's', "ass"), Other(2, 't', "ttf")}), {"-map 0:2 -c:2 copy"}, {}, 0,
       false},
      {"fonts are left out of MP4 with a note", "H264-MP4",
       Source({Video(0, "h264", 640, 360), Other(1, 's', "ass"), Other(2, 't', "ttf")}), {"-c:1 mov_text"}, {"-map 0:2"},
       1, false},
      {"HEVC in MP4 is tagged for Apple players", "Remux-MP4", Source({Video(0, "hevc", 640, 360)}), {"-tag:0 hvc1"},
       {}, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TModernOutput out = ModernOptions(PresetNamed(c.preset), c.source, TModernChoice());
    // A non-empty Error means the source is refused; its options and notes are then not checked.
    EXPECT_EQ(!out.Error.isEmpty(), c.error) << out.Error.toStdString();
    if (c.error) continue;
    for (const char* w : c.has) EXPECT_TRUE(out.Options.contains(QLatin1String(w))) << w << " in " << out.Options.toStdString();
    for (const char* w : c.lacks)
      EXPECT_FALSE(out.Options.contains(QLatin1String(w))) << w << " in " << out.Options.toStdString();
    EXPECT_EQ(out.Notes.size(), c.notes) << out.Notes.join(QLatin1Char('|')).toStdString();
  }
}

// Copied sound goes into a container that fits its codec; DTS and PCM go into .mka.
TEST(ModernPresets, SoundCopyNamesTheContainerOfItsCodec) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"aac", ".m4a"}, {"alac", ".m4a"}, {"opus", ".opus"}, {"vorbis", ".ogg"},
      {"flac", ".flac"}, {"mp3", ".mp3"}, {"dts", ".mka"}, {"pcm_s16le", ".mka"}};
  for (const auto& [codec, ext] : cases) {
    const TModernOutput out = ModernOptions(PresetNamed("Sound-Copy"), Source({Other(0, 'a', codec)}), TModernChoice());
    EXPECT_EQ(out.Ext, QLatin1String(ext)) << codec;
    EXPECT_TRUE(out.Options.contains(QLatin1String("-c:a copy")));
  }
}

// The cap applies to the shorter side, keeps the aspect and gives even sizes: 720x576 capped at
// 480 becomes 600x480, and 3840x1608 capped at 1080 becomes 2579.1, stored as the even 2580; a cap
// of 0 only makes the sizes even (1921x1081 to 1920x1080), and 640x360 under a 1080 cap is not
// enlarged.
TEST(ModernPresets, CapBringsTheShorterSideDownNeverUp) {
  struct {
    int w, h, cap, ow, oh;
  } const cases[] = {
      {1920, 1080, 720, 1280, 720}, {1080, 1920, 720, 720, 1280}, {640, 360, 1080, 640, 360},
      {1920, 1080, 0, 1920, 1080},  {1921, 1081, 0, 1920, 1080},  {720, 576, 480, 600, 480},
      {3840, 1608, 1080, 2580, 1080},
  };
  for (const auto& c : cases) {
    int ow = 0, oh = 0;
    vx::app::CappedSize(c.w, c.h, c.cap, ow, oh);
    EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h << " cap " << c.cap;
    EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h << " cap " << c.cap;
  }
}

// The VAAPI encoder is used only when Hardware is chosen and a device is known; it brings the
// hwupload filter and the quoted device as an input option.
TEST(ModernPresets, GraphicsCardOnlyWhenChosenAndFound) {
  const TSourceFacts src = Source({Video(0, "h264", 1920, 1080)});
  TModernChoice c;
  c.Hardware = true;
  c.HardwareDevice = QStringLiteral("/dev/dri/renderD128");
  const TModernOutput hw = ModernOptions(PresetNamed("H265-MP4"), src, c);
  EXPECT_TRUE(hw.Options.contains(QLatin1String("-c:v hevc_vaapi"))) << hw.Options.toStdString();
  EXPECT_TRUE(hw.Options.contains(QLatin1String("hwupload")));
  EXPECT_EQ(hw.InputOptions, QLatin1String("-vaapi_device \"/dev/dri/renderD128\""));
  // Not found: the processor's encoder, whatever was chosen.
  c.HardwareDevice.clear();
  EXPECT_TRUE(ModernOptions(PresetNamed("H265-MP4"), src, c).Options.contains(QLatin1String("-c:v libx265")));
  // Other codecs have no graphics card encoder here.
  c.HardwareDevice = QStringLiteral("/dev/dri/renderD128");
  EXPECT_TRUE(ModernOptions(PresetNamed("VP9-WebM"), src, c).Options.contains(QLatin1String("-c:v libvpx-vp9")));
}

// No render node, a node whose encoders fail, and one where only H.264 encodes.
TEST(HardwareEncoders, FoundOnlyWhereTheyEncode) {
  vx_test::TempDir dri;
  const QString folder = QString::fromStdString(dri.path());
  // The probe callback gets the node and encoder name and, on failure, sets why and returns false.
  auto never = [](const QString&, const char*, QString& why) {
    why = QStringLiteral("cannot open");
    return false;
  };
  // In an empty folder no device is found and Why says so.
  vx::app::THardwareEncoders none = vx::app::ProbeHardwareEncoders(folder, never);
  EXPECT_TRUE(none.Device.isEmpty());
  EXPECT_TRUE(none.Why.contains(QLatin1String("no render node"))) << none.Why.toStdString();

  // An empty file named renderD128 is enough to count as a render node for the probe.
  QFile node(QDir(folder).filePath(QStringLiteral("renderD128")));
  ASSERT_TRUE(node.open(QIODevice::WriteOnly));
  node.close();
  // When every trial fails there is still no device, and Why carries the callback's reason.
  const vx::app::THardwareEncoders failing = vx::app::ProbeHardwareEncoders(folder, never);
  EXPECT_TRUE(failing.Device.isEmpty());
  EXPECT_TRUE(failing.Why.contains(QLatin1String("cannot open")));

  // One working encoder is enough to choose the node, and only the encoders that passed are
  // marked.
  auto only_h264 = [](const QString&, const char* encoder, QString&) { return QLatin1String(encoder) == QLatin1String("h264_vaapi"); };
  const vx::app::THardwareEncoders some = vx::app::ProbeHardwareEncoders(folder, only_h264);
  EXPECT_EQ(some.Device, node.fileName());
  EXPECT_TRUE(some.H264);
  EXPECT_FALSE(some.H265);
}

// The engine's own trial on a node that is no graphics card: refused with a reason, no crash.
TEST(HardwareEncoders, EngineTrialOnANodeThatFails) {
  vx_test::TempDir dri;
  const QString fake = QString::fromStdString(dri.file("renderD128"));
  QFile f(fake);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  QString why;
  // The engine's trial on an empty file fails and fills why instead of throwing or crashing.
  EXPECT_FALSE(vx::app::EngineEncoderTrial(fake, "h264_vaapi", why));
  EXPECT_FALSE(why.isEmpty());
}

// The catalogue: the sixteen keep their numbers, today's presets follow with stable names.
TEST(ModernPresets, CatalogueNumbersAndNames) {
  vx::app::TPresetCatalogue cat;
  std::vector<vx::app::TFormatListRow> rows;
  vx_test::TempDir data;
  // The data folder is passed with a trailing '/', and Build fills the list rows at the same time
  // as the presets.
  cat.Build(QString::fromStdString(data.path()) + QLatin1Char('/'), rows);
  // FindPreset takes either a number or a key, with the key matched regardless of case; preset 16
  // is the last of the old ones (t_Modern 0), and 17 is H264-MP4, the first modern one.
  EXPECT_EQ(cat.FindPreset(QStringLiteral("16")), 16);
  EXPECT_EQ(cat.Preset(16).t_Modern, 0);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("h265-mp4")), 18);
  EXPECT_EQ(cat.FindPreset(QStringLiteral("17")), 17);
  EXPECT_EQ(cat.Preset(17).t_IniFmtName, QLatin1String("H264-MP4"));
  // Sound-Copy is the last modern preset, so its number is 16 plus their count.
  EXPECT_EQ(static_cast<size_t>(cat.FindPreset(QStringLiteral("Sound-Copy"))), 16 + vx::app::ModernPresets().size());
  // Five group rows, the first two as before.
  int groups = 0;
  // PresetOfRow gives 0 for a group row, so this counts the group headings.
  for (size_t r = 0; r < rows.size(); ++r) groups += cat.PresetOfRow(static_cast<int>(r)) == 0;
  EXPECT_EQ(groups, 5);
  EXPECT_EQ(rows[0].Caption, QLatin1String("Audio"));
  EXPECT_EQ(cat.PresetOfRow(1), 1);
}

}  // namespace

namespace {

// What is left out, and why a source is refused, is said in the interface's language.
TEST(ModernPresets, NotesAndReasonsComeFromTheTexts) {
  // Texts that are set replace the built-in notes and reasons, and %1 is filled with the count,
  // here 1.
  vx::app::TLanguageTexts texts;
  texts.ErrNoSound = QStringLiteral("Die Quelle hat keinen Ton.");
  texts.NotePictureSubsLeftOut = QStringLiteral("%1 Bild-Untertitelspur(en) weggelassen.");
  TModernChoice c;
  c.Texts = &texts;
  EXPECT_EQ(ModernOptions(PresetNamed("FLAC"), Source({Video(0, "h264", 640, 360)}), c).Error, texts.ErrNoSound);
  const TModernOutput out =
      ModernOptions(PresetNamed("H264-MP4"), Source({Video(0, "h264", 640, 360), Other(1, 's', "dvd_subtitle")}), c);
  EXPECT_EQ(out.Notes, QStringList{QStringLiteral("1 Bild-Untertitelspur(en) weggelassen.")});
}

}  // namespace
