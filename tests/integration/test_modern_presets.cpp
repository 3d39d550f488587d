// The presets of today's formats through vidod-convert, each on a film-like MKV (two sound
// tracks in two languages, a text subtitle, chapters), an HDR (HLG, 10-bit) clip, a portrait
// phone clip (rotation metadata) and a 5.1 sound file; outputs read back with ffprobe.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "probe.h"
#include "test_support.h"

namespace {

const std::string CTool = VX_CONVERT;
constexpr double CSeconds = 3.0;

// The four sources, made once for the whole suite.
class Sources {
 public:
  static const Sources& Get() {
    static const Sources s;
    return s;
  }
  std::string film, hdr, phone, surround;
  std::vector<std::string> All() const { return {film, hdr, phone, surround}; }

 private:
  Sources() {
    film = dir.file("film.mkv");
    hdr = dir.file("hdr.mkv");
    phone = dir.file("phone.mp4");
    surround = dir.file("surround.ac3");
    std::ofstream(dir.file("subs.srt")) << "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:01,600 --> "
                                           "00:00:02,500\nWorld\n";
    std::ofstream(dir.file("chapters.txt")) << ";FFMETADATA1\ntitle=Film test\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                                               "END=1000\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=3000\n"
                                               "title=Two\n";
    auto make = [](const std::vector<std::string>& args) {
      std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
      argv.insert(argv.end(), args.begin(), args.end());
      const vx_test::TRunResult r = vx_test::Run(argv, true);
      if (r.status != 0) ADD_FAILURE() << r.out;
    };
    make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=3", "-f", "lavfi", "-i", "sine=f=440:d=3", "-f", "lavfi",
          "-i", "sine=f=880:d=3,aformat=channel_layouts=stereo", "-i", dir.file("subs.srt"), "-i",
          dir.file("chapters.txt"), "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map_metadata", "4",
          "-map_chapters", "4", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-c:s", "srt",
          "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra", "-metadata:s:a:1", "title=French",
          "-metadata:s:s:0", "language=eng", film});
    make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=3", "-vf", "format=yuv420p10le", "-c:v", "libx265",
          "-x265-params", "log-level=error", "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace",
          "bt2020nc", hdr});
    make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=3", "-f", "lavfi", "-i", "sine=d=3", "-c:v", "libx264",
          "-preset", "veryfast", "-c:a", "aac", dir.file("upright.mp4")});
    make({"-i", dir.file("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", phone});
    make({"-f", "lavfi", "-i", "sine=d=3,aformat=channel_layouts=5.1", "-c:a", "ac3", surround});
  }
  vx_test::TempDir dir;
};

struct TStream {
  std::string type, codec, pix_fmt, transfer, language, title;
  int width = 0, height = 0, channels = 0, rotation = 0;
};
struct TProbe {
  std::vector<TStream> streams;
  int chapters = 0;
  double duration = 0;
  std::vector<const TStream*> Of(const std::string& type) const {
    std::vector<const TStream*> v;
    for (const TStream& s : streams)
      if (s.type == type) v.push_back(&s);
    return v;
  }
};

TProbe ProbeFile(const std::string& file) {
  const vx_test::TRunResult r = vx_test::Run({"ffprobe", "-v", "error", "-show_streams", "-show_chapters",
                                              "-show_format", "-of", "json", file});
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  TProbe p;
  p.chapters = static_cast<int>(root["chapters"].toArray().size());
  p.duration = root["format"].toObject()["duration"].toString().toDouble();
  for (const QJsonValue& v : root["streams"].toArray()) {
    const QJsonObject s = v.toObject();
    TStream t;
    t.type = s["codec_type"].toString().toStdString();
    t.codec = s["codec_name"].toString().toStdString();
    t.pix_fmt = s["pix_fmt"].toString().toStdString();
    t.transfer = s["color_transfer"].toString().toStdString();
    t.width = s["width"].toInt();
    t.height = s["height"].toInt();
    t.channels = s["channels"].toInt();
    t.language = s["tags"].toObject()["language"].toString().toStdString();
    t.title = s["tags"].toObject()["title"].toString().toStdString();
    for (const QJsonValue& sd : s["side_data_list"].toArray())
      if (sd.toObject().contains("rotation")) t.rotation = sd.toObject()["rotation"].toInt();
    // The chapter track of an MP4 file is data, not a subtitle.
    if (t.codec == "bin_data") t.type = "data";
    p.streams.push_back(t);
  }
  return p;
}

vx_test::TRunResult Convert(const std::string& preset, const std::string& out, const std::vector<std::string>& files,
                            const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {CTool, "--preset", preset, "--out", out};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), files.begin(), files.end());
  return vx_test::Run(argv, true);
}

struct TVideoCase {
  const char* preset;
  const char* ext;
  const char* vcodec;
  const char* acodec;       // of the film's tracks ("copy": as the source)
  const char* scodec;       // of the film's subtitle
  bool ten_bit;             // the HDR clip stays HDR and 10-bit
  friend void PrintTo(const TVideoCase& c, std::ostream* os) { *os << c.preset; }
};

constexpr TVideoCase CVideoCases[] = {
    {"H264-MP4", ".mp4", "h264", "aac", "mov_text", false},
    {"H265-MP4", ".mp4", "hevc", "aac", "mov_text", false},
    {"H265-MKV-10bit", ".mkv", "hevc", "aac", "subrip", true},
    {"AV1-MKV", ".mkv", "av1", "aac", "subrip", true},
    {"AV1-WebM", ".webm", "av1", "opus", "webvtt", true},
    {"VP9-WebM", ".webm", "vp9", "opus", "webvtt", false},
};

class VideoPresets : public ::testing::TestWithParam<TVideoCase> {};

// Every track kept with its language, subtitles as the container's text, chapters, the
// picture upright, HDR kept on the 10-bit targets and tone-mapped to BT.709 on the 8-bit ones,
// the length within a frame.
TEST_P(VideoPresets, KeepWhatTheSourceHas) {
  const TVideoCase& c = GetParam();
  const Sources& src = Sources::Get();
  vx_test::TempDir out;
  const vx_test::TRunResult r = Convert(c.preset, out.path(), src.All());
  // The 5.1 sound file has no pictures: in a video container it is sound alone.
  ASSERT_EQ(r.status, 0) << r.out;

  const TProbe film = ProbeFile(out.file(std::string("film") + c.ext));
  ASSERT_EQ(film.Of("video").size(), 1u) << r.out;
  EXPECT_EQ(film.Of("video")[0]->codec, c.vcodec);
  const auto audio = film.Of("audio");
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio[0]->codec, c.acodec);
  EXPECT_EQ(audio[0]->language, "eng");
  EXPECT_EQ(audio[1]->language, "fra");
  ASSERT_EQ(film.Of("subtitle").size(), 1u);
  EXPECT_EQ(film.Of("subtitle")[0]->codec, c.scodec);
  EXPECT_EQ(film.Of("subtitle")[0]->language, "eng");
  EXPECT_EQ(film.chapters, 2);
  EXPECT_NEAR(film.duration, CSeconds, 0.1);

  const TProbe hdr = ProbeFile(out.file(std::string("hdr") + c.ext));
  ASSERT_EQ(hdr.Of("video").size(), 1u);
  const TStream& h = *hdr.Of("video")[0];
  EXPECT_EQ(h.pix_fmt, c.ten_bit ? "yuv420p10le" : "yuv420p");
  EXPECT_EQ(h.transfer, c.ten_bit ? "arib-std-b67" : "bt709");

  const TProbe phone = ProbeFile(out.file(std::string("phone") + c.ext));
  ASSERT_EQ(phone.Of("video").size(), 1u);
  const TStream& p = *phone.Of("video")[0];
  // Turned upright in the pictures themselves, not left to a player.
  EXPECT_EQ(p.width, 360);
  EXPECT_EQ(p.height, 640);
  EXPECT_EQ(p.rotation, 0);

  const TProbe surround = ProbeFile(out.file(std::string("surround") + c.ext));
  ASSERT_EQ(surround.Of("audio").size(), 1u);
  EXPECT_EQ(surround.Of("audio")[0]->channels, 6);
}

INSTANTIATE_TEST_SUITE_P(Modern, VideoPresets, ::testing::ValuesIn(CVideoCases),
                         [](const auto& param_info) {
                           std::string n = param_info.param.preset;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The size cap brings the shorter side down, never up, and keeps the shape.
TEST(ModernPresets, SizeCapNeverEnlarges) {
  const Sources& src = Sources::Get();
  vx_test::TempDir out;
  for (const char* cap : {"240", "1080"}) {
    vx_test::TempDir o;
    const vx_test::TRunResult r = Convert("H264-MP4", o.path(), {src.film, src.phone}, {"--max-height", cap});
    ASSERT_EQ(r.status, 0) << r.out;
    const TStream film = *ProbeFile(o.file("film.mp4")).Of("video")[0];
    const TStream phone = *ProbeFile(o.file("phone.mp4")).Of("video")[0];
    if (std::string(cap) == "240") {
      EXPECT_EQ(film.width, 426);
      EXPECT_EQ(film.height, 240);
      EXPECT_EQ(phone.width, 240);
      EXPECT_EQ(phone.height, 426);
    } else {
      EXPECT_EQ(film.width, 640);
      EXPECT_EQ(film.height, 360);
      EXPECT_EQ(phone.width, 360);
      EXPECT_EQ(phone.height, 640);
    }
  }
}

// Smaller file, balanced and better quality give sizes in that order on the same source.
TEST(ModernPresets, QualityLevelsOrderTheSizes) {
  const Sources& src = Sources::Get();
  std::vector<uintmax_t> sizes;
  for (const char* q : {"smaller", "balanced", "better"}) {
    vx_test::TempDir o;
    const vx_test::TRunResult r = Convert("H265-MP4", o.path(), {src.film}, {"--quality", q});
    ASSERT_EQ(r.status, 0) << r.out;
    sizes.push_back(std::filesystem::file_size(o.file("film.mp4")));
  }
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[1], sizes[2]);
}

// A remux's streams are the source's, packet for packet.
std::map<int, std::vector<std::string>> PacketHashes(const std::string& file) {
  const vx_test::TRunResult r =
      vx_test::Run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-map", "0:a", "-c", "copy", "-f", "framemd5", "-"});
  std::map<int, std::vector<std::string>> hashes;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const QStringList f = QString::fromStdString(line).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (f.size() < 6) continue;
    hashes[f[0].trimmed().toInt()].push_back(f.back().trimmed().toStdString());
  }
  return hashes;
}

TEST(ModernPresets, RemuxCopiesEveryPacket) {
  const Sources& src = Sources::Get();
  for (const char* preset : {"Remux-MKV", "Remux-MP4"}) {
    SCOPED_TRACE(preset);
    vx_test::TempDir o;
    const vx_test::TRunResult r = Convert(preset, o.path(), {src.film, src.phone});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string ext = std::string(preset) == "Remux-MKV" ? ".mkv" : ".mp4";
    EXPECT_EQ(PacketHashes(o.file("film" + ext)), PacketHashes(src.film));
    const TProbe film = ProbeFile(o.file("film" + ext));
    EXPECT_EQ(film.Of("audio").size(), 2u);
    EXPECT_EQ(film.Of("subtitle").size(), 1u);
    EXPECT_EQ(film.chapters, 2);
    if (ext == ".mp4") {
      // MP4 holds the display rotation: it is copied as it is.
      EXPECT_EQ(ProbeFile(o.file("phone.mp4")).Of("video")[0]->rotation, 90);
    }
  }
}

struct TSoundCase {
  const char* preset;
  const char* film_output;  // the film's sound: the output's name and codec
  const char* codec;
  int surround_channels;
  friend void PrintTo(const TSoundCase& c, std::ostream* os) { *os << c.preset; }
};

constexpr TSoundCase CSoundCases[] = {
    {"FLAC", "film.flac", "flac", 6},        {"ALAC", "film.m4a", "alac", 6},
    {"Opus", "film.opus", "opus", 6},        {"AAC-VBR", "film.m4a", "aac", 6},
    {"MP3-VBR", "film.mp3", "mp3", 2},       {"Sound-Copy", "film.m4a", "aac", 6},
};

class SoundPresets : public ::testing::TestWithParam<TSoundCase> {};

// Sound alone, the first (default) track, surround kept where the format has it; a source
// without sound fails with the reason and the others convert.
TEST_P(SoundPresets, WriteTheMainTrack) {
  const TSoundCase& c = GetParam();
  const Sources& src = Sources::Get();
  vx_test::TempDir o;
  const vx_test::TRunResult r = Convert(c.preset, o.path(), src.All());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("The source has no sound."), std::string::npos) << r.out;
  const TProbe film = ProbeFile(o.file(c.film_output));
  EXPECT_TRUE(film.Of("video").empty());
  ASSERT_EQ(film.Of("audio").size(), 1u);
  EXPECT_EQ(film.Of("audio")[0]->codec, c.codec);
  EXPECT_NEAR(film.duration, CSeconds, 0.1);
  const std::string surround_name =
      std::string("surround") + (std::string(c.preset) == "Sound-Copy" ? ".mka" : std::filesystem::path(c.film_output).extension().string());
  const TProbe surround = ProbeFile(o.file(surround_name));
  ASSERT_EQ(surround.Of("audio").size(), 1u) << surround_name;
  EXPECT_EQ(surround.Of("audio")[0]->channels, c.surround_channels);
}

INSTANTIATE_TEST_SUITE_P(Modern, SoundPresets, ::testing::ValuesIn(CSoundCases),
                         [](const auto& param_info) {
                           std::string n = param_info.param.preset;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Animations: the GIF's palette is its own (not a fixed one), the frame rate and width capped,
// the picture upright; the WebP is an animation (RIFF with ANIM and one ANMF chunk a picture).
TEST(ModernPresets, AnimationsAreShortCappedClips) {
  const Sources& src = Sources::Get();
  vx_test::TempDir o;
  const vx_test::TRunResult r = Convert("GIF", o.path(), {src.film, src.phone});
  ASSERT_EQ(r.status, 0) << r.out;
  const TStream gif = *ProbeFile(o.file("film.gif")).Of("video")[0];
  EXPECT_EQ(gif.width, 480);
  EXPECT_EQ(gif.height, 270);
  const vx_test::TRunResult frames = vx_test::Run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                                   "stream=nb_read_frames", "-of", "csv=p=0", o.file("film.gif")});
  EXPECT_EQ(std::stoi(frames.out), 36);  // 3 s at 12 pictures a second
  const TStream phone = *ProbeFile(o.file("phone.gif")).Of("video")[0];
  EXPECT_EQ(phone.width, 360);
  EXPECT_EQ(phone.height, 640);

  const vx_test::TRunResult w = Convert("WebP", o.path(), {src.film});
  ASSERT_EQ(w.status, 0) << w.out;
  std::ifstream in(o.file("film.webp"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WEBP");
  EXPECT_NE(bytes.find("ANIM"), std::string::npos);
  size_t pictures = 0;
  for (size_t at = bytes.find("ANMF"); at != std::string::npos; at = bytes.find("ANMF", at + 4)) ++pictures;
  EXPECT_EQ(pictures, 36u);
}

// A clip of one picture (a still saved as a video) still makes an animation of one picture:
// the lowered frame rate does not leave it with none.
TEST(ModernPresets, AnimationOfOnePicture) {
  vx_test::TempDir o;
  const std::string still = o.file("still.mp4");
  ASSERT_EQ(vx_test::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=0.04", "-c:v",
                          "libx264", still}).status, 0);
  for (const char* preset : {"GIF", "WebP"}) {
    SCOPED_TRACE(preset);
    const vx_test::TRunResult r = Convert(preset, o.path(), {still});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  const vx_test::TRunResult frames = vx_test::Run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                                   "stream=nb_read_frames", "-of", "csv=p=0", o.file("still.gif")});
  EXPECT_EQ(frames.out, "1\n");
  EXPECT_EQ(vx_test::Probe(o.file("still.webp"), "stream=codec_name,width"), (std::vector<std::string>{"webp", "320"}));
}

// What the ffmpeg tool's "idet" filter finds in a file's pictures: {interlaced, progressive}.
std::pair<int, int> DetectFields(const std::string& file) {
  const vx_test::TRunResult r =
      vx_test::Run({"ffmpeg", "-v", "info", "-i", file, "-map", "0:v:0", "-vf", "idet", "-f", "null", "-"}, true);
  const size_t at = r.out.find("Multi frame detection:");
  if (at == std::string::npos) return {-1, -1};
  int tff = 0, bff = 0, progressive = 0;
  std::sscanf(r.out.c_str() + at, "Multi frame detection: TFF: %d BFF: %d Progressive: %d", &tff, &bff, &progressive);
  return {tff + bff, progressive};
}

// A broadcast recording stored as fields comes out as whole pictures (not combed), at its rate.
TEST(ModernPresets, InterlacedSourcesAreWoven) {
  vx_test::TempDir o;
  const std::string src = o.file("broadcast.ts");
  ASSERT_EQ(vx_test::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=50:d=2", "-vf",
                          "interlace=scan=tff", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-b:v",
                          "3M", src}).status, 0);
  const auto [src_fields, src_whole] = DetectFields(src);
  ASSERT_GT(src_fields, src_whole) << "the source is not interlaced";
  const vx_test::TRunResult r = Convert("H264-MP4", o.path(), {src});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto [fields, whole] = DetectFields(o.file("broadcast.mp4"));
  EXPECT_GT(whole, 4 * fields) << fields << " interlaced, " << whole << " progressive";
  EXPECT_EQ(vx_test::Probe(o.file("broadcast.mp4"), "stream=r_frame_rate"), (std::vector<std::string>{"25/1"}));
}

// Pictures in full range (a camera's MJPEG) and in RGB (PNG) re-encoded to YUV: the output
// shows what the source shows (measured by the ffmpeg tool against the source, both turned to
// RGB by their own tags; a full-range tag over limited-range pixels measures about 25 dB).
TEST(ModernPresets, FullRangeAndRgbPicturesKeepTheirLevels) {
  vx_test::TempDir o;
  const std::string full = o.file("camera.mov"), rgb = o.file("screen.mkv");
  ASSERT_EQ(vx_test::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-c:v", "mjpeg",
                          "-pix_fmt", "yuvj420p", full}).status, 0);
  ASSERT_EQ(vx_test::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-c:v", "png",
                          "-pix_fmt", "rgba", rgb}).status, 0);
  struct TCase {
    const char* preset;
    const char* ext;
  };
  for (const TCase c : {TCase{"H264-MP4", ".mp4"}, TCase{"H265-MKV-10bit", ".mkv"}}) {
    const std::string out = o.file(c.preset);
    const vx_test::TRunResult r = Convert(c.preset, out, {full, rgb});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const std::string& src : {full, rgb}) {
      const std::string name = std::filesystem::path(src).stem().string() + c.ext;
      SCOPED_TRACE(std::string(c.preset) + " " + name);
      const vx_test::TRunResult m = vx_test::Run(
          {"ffmpeg", "-v", "info", "-i", src, "-i", out + "/" + name, "-filter_complex",
           "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr", "-f", "null", "-"},
          true);
      const size_t at = m.out.find("average:");
      ASSERT_NE(at, std::string::npos) << m.out;
      EXPECT_GT(std::stod(m.out.substr(at + 8)), 29.0);
    }
    if (std::string(c.preset) == "H264-MP4") {
      EXPECT_EQ(vx_test::Probe(out + "/camera.mp4", "stream=color_range"), (std::vector<std::string>{"pc"}));
    }
  }
}

}  // namespace
