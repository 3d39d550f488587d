// The decoder component's description as data, over generated files: every field against
// ffprobe's view of the same file, and what each file was made with (so a field that both
// sides get wrong the same way, or leave empty, is still caught).
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "components_support.h"
#include "probe.h"
#include "vexlo/ff_decoder.h"

using namespace vx;
using namespace vx_test;

namespace {

const std::string CTracksFile = VX_MEDIA "/desc_tracks.mkv";
const std::string CRotatedFile = VX_MEDIA "/desc_rotated.mp4";
const std::string CUprightFile = VX_MEDIA "/desc_upright.mp4";
const std::string CHlgFile = VX_MEDIA "/desc_hlg.mkv";

// ffprobe's "flat" output as key -> value, quotes and escapes taken off, in its order.
class TProbed {
 public:
  // Runs ffprobe with flat output over format, streams and chapters. A nonzero exit is only a
  // non-fatal failure, so parsing still goes on over whatever was printed, and missing keys then
  // come back as their `absent` value. Lines without '=' are skipped. A key printed twice keeps
  // its last value in FValues but appears twice in FOrder.
  explicit TProbed(const std::string& file) {
    const TRunResult r = Run({"ffprobe", "-v", "error", "-show_format", "-show_streams", "-show_chapters", "-of",
                              "flat", file});
    EXPECT_EQ(r.status, 0) << file;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      // FOrder keeps ffprobe's print order for Tags and Count, and FValues gives lookup by key.
      FOrder.push_back(line.substr(0, eq));
      FValues[FOrder.back()] = Unquote(line.substr(eq + 1));
    }
  }
  // The value, or `absent` when ffprobe did not print the key.
  std::string operator()(const std::string& key, const std::string& absent = "N/A") const {
    const auto it = FValues.find(key);
    return it == FValues.end() ? absent : it->second;
  }
  // A name the file leaves open ("unknown" to ffprobe) is empty in the description.
  std::string Name(const std::string& key) const {
    // Passing "unknown" as the absent value makes a missing key, ffprobe's "unknown" and "N/A" all
    // come out as "". For example, a stream with no profile then compares equal to an empty
    // Profile.
    const std::string v = (*this)(key, "unknown");
    return v == "unknown" || v == "N/A" ? "" : v;
  }
  // Seconds as microseconds; -1 for N/A.
  int64_t Micro(const std::string& key) const {
    // atof and rounding to the nearest microsecond: "2.000000" gives 2000000 and "0.040000" gives
    // 40000. A missing key reads as "N/A" and so gives -1, the same value the description uses for
    // an unknown duration.
    const std::string v = (*this)(key);
    return v == "N/A" ? -1 : std::llround(std::atof(v.c_str()) * 1e6);
  }
  int64_t Number(const std::string& key) const {
    // Integer fields such as size and bit_rate, or -1 when missing or N/A. atoll reads leading
    // digits only, so a value with no digits gives 0.
    const std::string v = (*this)(key);
    return v == "N/A" ? -1 : std::atoll(v.c_str());
  }
  // The tags under a prefix ("format.tags."), in ffprobe's order, some keys left out.
  TTagList Tags(const std::string& prefix, std::initializer_list<const char*> left_out = {}) const {
    TTagList tags;
    // rfind(prefix, 0) is a starts-with test. The prefix is cut off, so "format.tags.title" gives
    // "title", and left_out names are matched exactly against that remainder. A key printed twice
    // would be listed twice.
    for (const std::string& key : FOrder) {
      if (key.rfind(prefix, 0) != 0) continue;
      const std::string name = key.substr(prefix.size());
      bool skip = false;
      for (const char* k : left_out) skip = skip || name == k;
      if (!skip) tags.emplace_back(name, FValues.at(key));
    }
    return tags;
  }
  // How many keys end with the suffix ("chapters.chapter.", ".start_time": the chapters).
  size_t Count(const std::string& prefix, const std::string& suffix) const {
    size_t n = 0;
    // Each key that starts with the prefix and ends with the suffix adds 1 through the bool. The
    // size check keeps compare from starting before the key when the key is shorter than the
    // suffix. Each chapter prints one start_time, so this is the chapter count.
    for (const std::string& key : FOrder)
      n += key.rfind(prefix, 0) == 0 && key.size() >= suffix.size() &&
           key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
    return n;
  }

 private:
  static std::string Unquote(const std::string& v) {
    // Only a value wrapped in double quotes is unescaped; numbers and other unquoted values pass
    // unchanged. Between the quotes, a backslash takes the next character, turning n, r and t into
    // control characters and keeping anything else, such as a quote or a backslash, as it is. The
    // i + 2 bound keeps a backslash just before the closing quote as a literal character.
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return v;
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
      if (v[i] == '\\' && i + 2 < v.size()) {
        const char c = v[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
      } else {
        out += v[i];
      }
    }
    return out;
  }
  std::map<std::string, std::string> FValues;
  std::vector<std::string> FOrder;
};

// A known ratio is printed as num, sep, den, so {16, 9} with ':' gives "16:9". An unknown ratio
// gives "N/A", the same text p returns for a key that is missing or printed as N/A.
std::string RatioText(const TRatio& r, char sep) {
  return r.Known() ? std::to_string(r.Num) + sep + std::to_string(r.Den) : "N/A";
}

// The words compared against ffprobe's codec_type. Any kind outside these five gives "unknown".
const char* KindWord(TStreamKind k) {
  switch (k) {
    case TStreamKind::Video: return "video";
    case TStreamKind::Audio: return "audio";
    case TStreamKind::Subtitle: return "subtitle";
    case TStreamKind::Data: return "data";
    case TStreamKind::Attachment: return "attachment";
    default: return "unknown";
  }
}

// The words compared against ffprobe's field_order. Any other value gives "unknown", which is also
// the absent default used in that comparison.
const char* FieldWord(TFieldOrder f) {
  switch (f) {
    case TFieldOrder::Progressive: return "progressive";
    case TFieldOrder::TopFirst: return "tt";
    case TFieldOrder::BottomFirst: return "bb";
    case TFieldOrder::TopCodedBottomFirst: return "tb";
    case TFieldOrder::BottomCodedTopFirst: return "bt";
    default: return "unknown";
  }
}

class MediaDescription : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadLibraries(); }
  // A failed load is only a non-fatal failure carrying the decoder's message. Describe still runs
  // after it, so the test then compares the empty description of an unloaded decoder.
  static TMediaDescription Describe(const std::string& file) {
    TFFDecoder d;
    EXPECT_TRUE(d.LoadFile(file)) << d.LastErrMsg();
    return d.Describe();
  }
};
// Parameterised by file path; each instantiated value runs EveryFieldAgrees once.
class MediaDescriptionVsFFprobe : public MediaDescription, public ::testing::WithParamInterface<std::string> {};

// Every field the description and ffprobe both have, stream by stream.
TEST_P(MediaDescriptionVsFFprobe, EveryFieldAgrees) {
  const std::string file = GetParam();
  const TMediaDescription m = Describe(file);
  const TProbed p(file);
  EXPECT_EQ(m.FileName, file);
  EXPECT_EQ(m.FormatName, p("format.format_name"));
  EXPECT_EQ(m.FormatLongName, p("format.format_long_name"));
  EXPECT_EQ(m.Duration, p.Micro("format.duration"));
  EXPECT_EQ(m.FileSize, p.Number("format.size"));
  EXPECT_EQ(m.BitRate, p.Number("format.bit_rate"));
  // The format-level start time must be present: the assertion ends the test here rather than
  // dereferencing an empty optional.
  ASSERT_TRUE(m.StartTime.has_value());
  EXPECT_EQ(*m.StartTime, p.Micro("format.start_time"));
  EXPECT_EQ(m.Tags, p.Tags("format.tags."));

  // The stream counts must match before walking the streams, so a missing stream stops the test
  // instead of producing a cascade of "N/A" mismatches.
  ASSERT_EQ(static_cast<int64_t>(m.Streams.size()), p.Number("format.nb_streams"));
  for (const TStreamDescription& s : m.Streams) {
    // ffprobe's flat keys carry the stream index, for example "streams.stream.1.". Building the
    // key from s.Index matches streams by their index rather than by their position in the vector.
    const std::string at = "streams.stream." + std::to_string(s.Index) + ".";
    SCOPED_TRACE(file + " stream " + std::to_string(s.Index));
    EXPECT_EQ(KindWord(s.Kind), p(at + "codec_type"));
    EXPECT_EQ(s.CodecName, p(at + "codec_name"));
    EXPECT_EQ(s.CodecLongName, p(at + "codec_long_name"));
    EXPECT_EQ(s.Profile, p.Name(at + "profile"));
    EXPECT_EQ(s.BitRate, p.Number(at + "bit_rate"));
    // A stream without a start time compares as -1, the same value Micro gives for N/A.
    EXPECT_EQ(s.StartTime.value_or(-1), p.Micro(at + "start_time"));
    EXPECT_EQ(s.Duration, p.Micro(at + "duration"));
    // A missing language or title defaults to "", so a stream without them must leave these fields
    // empty.
    EXPECT_EQ(s.Language, p(at + "tags.language", ""));
    EXPECT_EQ(s.Title, p(at + "tags.title", ""));
    // The disposition is printed as 0 or 1; any other value, or a missing key, means false.
    EXPECT_EQ(s.Default, p(at + "disposition.default") == "1");
    EXPECT_EQ(s.Forced, p(at + "disposition.forced") == "1");
    EXPECT_EQ(s.Tags, p.Tags(at + "tags.", {"language", "title"}));
    if (s.Kind == TStreamKind::Video) {
      EXPECT_EQ(s.Width, p.Number(at + "width"));
      EXPECT_EQ(s.Height, p.Number(at + "height"));
      EXPECT_EQ(RatioText(s.SampleAspect, ':'), p(at + "sample_aspect_ratio"));
      EXPECT_EQ(RatioText(s.DisplayAspect, ':'), p(at + "display_aspect_ratio"));
      const std::string avg = p(at + "avg_frame_rate");
      // Uses avg_frame_rate unless ffprobe prints "0/0" for it, and then r_frame_rate. The
      // description's single FrameRate must follow the same fallback.
      EXPECT_EQ(RatioText(s.FrameRate, '/'), avg != "0/0" ? avg : p(at + "r_frame_rate"));
      EXPECT_EQ(s.PixelFormat, p(at + "pix_fmt"));
      EXPECT_EQ(s.ColorRange, p.Name(at + "color_range"));
      EXPECT_EQ(s.ColorPrimaries, p.Name(at + "color_primaries"));
      EXPECT_EQ(s.ColorTransfer, p.Name(at + "color_transfer"));
      EXPECT_EQ(s.ColorMatrix, p.Name(at + "color_space"));
      EXPECT_EQ(FieldWord(s.FieldOrder), p(at + "field_order", "unknown"));
      // Rotation is read from the first side-data entry only. No entry means HasRotation must be
      // false and Rotation is not compared.
      const std::string rotation = p(at + "side_data_list.side_data.0.rotation", "");
      EXPECT_EQ(s.HasRotation, !rotation.empty());
      if (!rotation.empty()) {
        EXPECT_DOUBLE_EQ(s.Rotation, std::atof(rotation.c_str()));
      }
    }
    if (s.Kind == TStreamKind::Audio) {
      EXPECT_EQ(s.SampleRate, p.Number(at + "sample_rate"));
      EXPECT_EQ(s.Channels, p.Number(at + "channels"));
      EXPECT_EQ(s.ChannelLayout, p(at + "channel_layout"));
      EXPECT_EQ(s.SampleFormat, p(at + "sample_fmt"));
    }
  }

  // The chapter count comes from the start_time keys, as Count explains.
  ASSERT_EQ(m.Chapters.size(), p.Count("chapters.chapter.", ".start_time"));
  for (size_t i = 0; i < m.Chapters.size(); ++i) {
    const std::string at = "chapters.chapter." + std::to_string(i) + ".";
    EXPECT_EQ(m.Chapters[i].Start, p.Micro(at + "start_time")) << i;
    EXPECT_EQ(m.Chapters[i].End, p.Micro(at + "end_time")) << i;
    EXPECT_EQ(m.Chapters[i].Title, p(at + "tags.title", "")) << i;
  }
}

// "desc_tracks_mkv" of ".../desc_tracks.mkv".
std::string CaseName(const ::testing::TestParamInfo<std::string>& param) {
  // Keeps the text after the last '/', or the whole string when there is none, because npos + 1
  // wraps to 0. Every non-alphanumeric character then becomes '_', so gtest gets a usable case
  // name. The unsigned char cast keeps isalnum defined for bytes above 127.
  std::string name = param.param.substr(param.param.rfind('/') + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, MediaDescriptionVsFFprobe,
                         ::testing::Values(CTracksFile, CRotatedFile, CUprightFile, CHlgFile), CaseName);

// What the files were made with, field by field.
TEST_F(MediaDescription, TracksLanguagesChaptersAndTagsAreThoseTheFileWasMadeWith) {
  const TMediaDescription m = Describe(CTracksFile);
  EXPECT_EQ(m.FormatName, "matroska,webm");
  // The file is about 2 s long; a tolerance of 0.1 s allows for container rounding.
  EXPECT_NEAR(static_cast<double>(m.Duration), 2e6, 0.1e6);
  EXPECT_GT(m.FileSize, 0);
  EXPECT_GT(m.BitRate, 0);
  EXPECT_FALSE(m.ShowsIds);
  // The streams are, in order: video, two audio tracks, and a subtitle. The assertion guards the
  // fixed indexes used below.
  ASSERT_EQ(m.Streams.size(), 4u);

  const TStreamDescription& v = m.Streams[0];
  EXPECT_EQ(v.Kind, TStreamKind::Video);
  EXPECT_EQ(v.CodecName, "h264");
  EXPECT_FALSE(v.Profile.empty());
  EXPECT_EQ(v.Width, 640);
  EXPECT_EQ(v.Height, 360);
  EXPECT_EQ(RatioText(v.SampleAspect, ':'), "1:1");
  EXPECT_EQ(RatioText(v.DisplayAspect, ':'), "16:9");
  EXPECT_EQ(RatioText(v.FrameRate, '/'), "25/1");
  EXPECT_EQ(v.PixelFormat, "yuv420p");
  EXPECT_EQ(v.BitDepth, 8);
  EXPECT_EQ(v.FieldOrder, TFieldOrder::Progressive);
  EXPECT_FALSE(v.HasRotation);
  EXPECT_TRUE(v.Default);

  // The expectations for the two audio tracks: entry i describes stream i + 1.
  struct TTrack {
    const char* language;
    const char* title;
    int rate, channels;
    const char* layout;
    bool is_default;
  } tracks[] = {{"eng", "", 44100, 2, "stereo", true}, {"fra", "Commentary", 48000, 1, "mono", false}};
  for (int i = 0; i < 2; ++i) {
    const TStreamDescription& a = m.Streams[static_cast<size_t>(i) + 1];
    SCOPED_TRACE(i);
    EXPECT_EQ(a.Index, i + 1);
    EXPECT_EQ(a.Kind, TStreamKind::Audio);
    EXPECT_EQ(a.CodecName, "aac");
    EXPECT_EQ(a.Profile, "LC");
    EXPECT_EQ(a.Language, tracks[i].language);
    EXPECT_EQ(a.Title, tracks[i].title);
    EXPECT_EQ(a.SampleRate, tracks[i].rate);
    EXPECT_EQ(a.Channels, tracks[i].channels);
    EXPECT_EQ(a.ChannelLayout, tracks[i].layout);
    EXPECT_EQ(a.SampleFormat, "fltp");
    EXPECT_EQ(a.Default, tracks[i].is_default);
    EXPECT_FALSE(a.Forced);
    // Audio streams must leave the video-only Width at 0.
    EXPECT_EQ(a.Width, 0);
  }
  const TStreamDescription& s = m.Streams[3];
  EXPECT_EQ(s.Kind, TStreamKind::Subtitle);
  EXPECT_EQ(s.CodecName, "subrip");
  EXPECT_TRUE(s.Forced);
  EXPECT_FALSE(s.Default);
  EXPECT_EQ(s.Profile, "");

  ASSERT_EQ(m.Chapters.size(), 2u);
  EXPECT_EQ(m.Chapters[0].Start, 0);
  EXPECT_EQ(m.Chapters[0].End, 1000000);
  EXPECT_EQ(m.Chapters[0].Title, "Arrival");
  EXPECT_EQ(m.Chapters[1].Start, 1000000);
  EXPECT_EQ(m.Chapters[1].End, 2000000);
  EXPECT_EQ(m.Chapters[1].Title, "Beach");
  // The first format tag must be the title, so the tags keep the file's order.
  ASSERT_FALSE(m.Tags.empty());
  EXPECT_EQ(m.Tags.front(), (std::pair<std::string, std::string>{"title", "Holiday at the sea"}));
}

TEST_F(MediaDescription, TheDisplayMatrixTurnsOnlyTheRotatedCopy) {
  const TStreamDescription upright = Describe(CUprightFile).Streams.at(0);
  const TStreamDescription rotated = Describe(CRotatedFile).Streams.at(0);
  // The upright copy may carry a rotation entry, but only a zero one.
  EXPECT_FALSE(upright.HasRotation && upright.Rotation != 0) << upright.Rotation;
  ASSERT_TRUE(rotated.HasRotation);
  // Only the magnitude is fixed; the sign of a 90° turn is not checked.
  EXPECT_DOUBLE_EQ(std::fabs(rotated.Rotation), 90);
  // The matrix turns the picture for showing; the stored picture keeps its size.
  EXPECT_EQ(rotated.Width, 320);
  EXPECT_EQ(rotated.Height, 240);
}

TEST_F(MediaDescription, TenBitHlgNamesItsDepthAndColours) {
  const TMediaDescription m = Describe(CHlgFile);
  ASSERT_EQ(m.Streams.size(), 1u);
  const TStreamDescription& v = m.Streams[0];
  EXPECT_EQ(v.CodecName, "hevc");
  EXPECT_EQ(v.Profile, "Main 10");
  EXPECT_EQ(v.PixelFormat, "yuv420p10le");
  EXPECT_EQ(v.BitDepth, 10);
  EXPECT_EQ(v.ColorRange, "tv");
  EXPECT_EQ(v.ColorPrimaries, "bt2020");
  EXPECT_EQ(v.ColorTransfer, "arib-std-b67");
  EXPECT_EQ(v.ColorMatrix, "bt2020nc");
}

// A decoder that never loaded a file still describes itself: it gives an empty name, no streams,
// Duration -1, and a set error message.
TEST_F(MediaDescription, WithoutAFileItIsEmpty) {
  TFFDecoder d;
  const TMediaDescription m = d.Describe();
  EXPECT_TRUE(m.FileName.empty());
  EXPECT_TRUE(m.Streams.empty());
  EXPECT_EQ(m.Duration, -1);
  EXPECT_EQ(d.LastErrMsg(), "file not loaded.");
  // A file that cannot be opened leaves nothing to describe either.
  EXPECT_FALSE(d.LoadFile(VX_MEDIA "/no such file.mkv"));
  EXPECT_TRUE(d.Describe().Streams.empty());
}

}  // namespace
