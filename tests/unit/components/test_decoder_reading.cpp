// The decoder's pictures and sound, checked against the ffmpeg tools: seeking lands where
// ffprobe says, the key-picture steps, the end of the file, the pictures' bytes; the sound's
// blocks and bytes against the tool's decoding; refusals; broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "components_support.h"
#include "probe.h"
#include "test_support.h"
#include "transcoder.h"
#include "vexlo/exceptions.h"
#include "vexlo/ff_decoder.h"

using namespace vx;
using namespace vx_test;

namespace {

const std::string CSeekFile = VX_MEDIA "/seek_src.mp4";  // 3 s, 25 fps, a key picture every 25
const std::string CWav = VX_MEDIA "/enc_c.wav";          // 44100 Hz stereo s16

struct TProbedFrame {
  int64_t pts_us;
  bool key;
  char type;
};

// The pictures of the first video stream as ffprobe lists them.
std::vector<TProbedFrame> ProbeFrames(const std::string& file) {
  const TRunResult r = Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "frame=pts_time,key_frame,pict_type", "-of", "compact=p=0", file});
  std::vector<TProbedFrame> frames;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::map<std::string, std::string> kv;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '|');)
      if (const size_t eq = f.find('='); eq != std::string::npos) kv[f.substr(0, eq)] = f.substr(eq + 1);
    if (!kv.count("pts_time")) continue;  // the lines of a picture's side data
    frames.push_back({std::llround(std::atof(kv["pts_time"].c_str()) * 1e6), kv["key_frame"] == "1",
                      kv["pict_type"].empty() ? '?' : kv["pict_type"][0]});
  }
  return frames;
}

// Every picture of the first video stream as raw yuv420p, from the ffmpeg tool.
std::string RawPictures(const std::string& file) {
  return Run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"}).out;
}

class DecoderReading : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadLibraries();
    ASSERT_TRUE(d.LoadFile(CSeekFile)) << d.LastErrMsg();
  }
  static void SetUpTestSuite() {
    frames = ProbeFrames(CSeekFile);
    raw = RawPictures(CSeekFile);
  }
  // Index of the decoded picture among ffprobe's, -1 when none matches.
  int Current() const {
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i].pts_us == d.FrameInfo().PTS) return static_cast<int>(i);
    return -1;
  }
  // The decoded picture's bytes are the tool's picture n.
  bool SameAsTool(int n) const {
    const size_t size = 320 * 240 * 3 / 2;
    const TFrameInfo& fi = d.FrameInfo();
    return fi.Ready && fi.PixFmt == AV_PIX_FMT_YUV420P && raw.size() >= (n + 1) * size &&
           std::memcmp(fi.Buffer, raw.data() + n * size, size) == 0;
  }
  TFFDecoder d;
  static inline std::vector<TProbedFrame> frames;
  static inline std::string raw;
};

struct TSeekCase {
  const char* name;
  int64_t to_us;
  TSeekFlags flags;
  int expected;  // picture index
};
void PrintTo(const TSeekCase& c, std::ostream* os) { *os << c.name; }

class SeekTable : public DecoderReading, public ::testing::WithParamInterface<TSeekCase> {};

TEST_P(SeekTable, LandsWhereFFprobeSays) {
  ASSERT_EQ(frames.size(), 75u);
  const TSeekCase& c = GetParam();
  ASSERT_TRUE(d.Seek(c.to_us, c.flags)) << d.LastErrMsg();
  ASSERT_TRUE(d.Decode()) << d.LastErrMsg();
  const int n = Current();
  EXPECT_EQ(n, c.expected) << d.FrameInfo().PTS;
  ASSERT_GE(n, 0);
  EXPECT_EQ(d.FrameInfo().IsKeyFrame, frames[n].key);
  EXPECT_EQ(ff::av_get_picture_type_char(d.FrameInfo().PictureType), frames[n].type);
  EXPECT_TRUE(SameAsTool(n));
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, SeekTable,
    ::testing::Values(TSeekCase{"Start", 0, 0, 0}, TSeekCase{"ForwardToTheNextKeyPicture", 400000, 0, 25},
                      TSeekCase{"OnAKeyPicture", 1000000, 0, 25}, TSeekCase{"JustAfterAKeyPicture", 1040000, 0, 50},
                      TSeekCase{"PastTheLastKeyPictureGoesBack", 2500000, 0, 50},
                      TSeekCase{"Backward", 1400000, SeekFlag(sfBackward), 25}));

TEST_F(DecoderReading, KeyPictureStepsAndThePreviousPicture) {
  ASSERT_TRUE(d.Decode());
  EXPECT_EQ(Current(), 0);
  ASSERT_TRUE(d.DecodeNextKeyFrame());
  EXPECT_EQ(Current(), 25);
  ASSERT_TRUE(d.Seek(1000000));
  for (int i = 0; i <= 5; ++i) ASSERT_TRUE(d.Decode());
  ASSERT_EQ(Current(), 30);
  ASSERT_TRUE(d.DecodePreviousFrame()) << d.LastErrMsg();
  EXPECT_EQ(Current(), 29);
  EXPECT_TRUE(SameAsTool(29));
  ASSERT_TRUE(d.DecodePreviousKeyFrame()) << d.LastErrMsg();
  EXPECT_EQ(Current(), 25);
  ASSERT_TRUE(d.DecodePreviousFrame()) << d.LastErrMsg();
  EXPECT_EQ(Current(), 24);
  ASSERT_TRUE(d.DecodeNextKeyFrame());
  EXPECT_EQ(Current(), 25);
  ASSERT_TRUE(d.DecodeNextKeyFrame());
  EXPECT_EQ(Current(), 50);
}

TEST_F(DecoderReading, TheEndOfTheFileUntilASeek) {
  ASSERT_TRUE(d.Seek(2000000));
  int decoded = 0;
  while (d.Decode()) ++decoded;
  EXPECT_EQ(decoded, 25);  // pictures 50..74
  EXPECT_TRUE(d.Eof());
  EXPECT_EQ(d.LastErrMsg(), "stream eof reached.");
  EXPECT_FALSE(d.Decode());
  ASSERT_TRUE(d.Seek(0));
  EXPECT_FALSE(d.Eof());
  ASSERT_TRUE(d.Decode());
  EXPECT_EQ(Current(), 0);
}

TEST_F(DecoderReading, BitmapsOfThePicture) {
  TBitmap b;
  EXPECT_FALSE(d.CopyToBitmap(b));  // nothing decoded yet: black, of the picture's size
  EXPECT_EQ(d.LastErrMsg(), "picture not ready, please decode first");
  ASSERT_EQ(b.Width(), 320);
  ASSERT_EQ(b.Height(), 240);
  EXPECT_EQ(b.ScanLine(100)[30], 0);
  EXPECT_EQ(d.GetBitmapPtr(), nullptr);
  ASSERT_TRUE(d.Decode());
  ASSERT_TRUE(d.CopyToBitmap(b));
  EXPECT_EQ(b.Width(), 320);
  const TBitmap* own = d.GetBitmapPtr();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::memcmp(own->ScanLine(120), b.ScanLine(120), static_cast<size_t>(b.BytesPerLine())), 0);
}

TEST_F(DecoderReading, RefusalsSayWhy) {
  TFFDecoder none;
  EXPECT_FALSE(none.Seek(0));
  EXPECT_EQ(none.LastErrMsg(), "file not loaded.");
  EXPECT_FALSE(none.Decode());
  EXPECT_EQ(none.ReadAudio(nullptr, 10), -1);
  EXPECT_FALSE(d.DecodeAudio());
  EXPECT_EQ(d.LastErrMsg(), "no audio stream.");
  EXPECT_FALSE(d.Decode(7));
  EXPECT_EQ(d.LastErrMsg(), "stream index #7 is invalid.");
  TFFDecoder sound;
  ASSERT_TRUE(sound.LoadFile(CWav));
  EXPECT_FALSE(sound.Decode());
  EXPECT_EQ(sound.LastErrMsg(), "no video stream.");
  // An input a transcoder opened is read, never positioned or decoded here.
  TTranscoder job;
  job.ParseOptions("");
  ASSERT_GE(job.opt_input_file(nullptr, CSeekFile), 0);
  TFFDecoder attached;
  attached.SetFileHandle(job.Finput_files[0].ctx.get());
  EXPECT_THROW(attached.Seek(0), Exception);
  EXPECT_THROW(attached.Decode(), Exception);
  EXPECT_THROW(attached.DecodeAudio(), Exception);
  attached.CloseFile();
  job.Finalize();
}

// A still picture is one picture: it is decoded once and cannot be positioned.
TEST(DecoderStill, AStillPictureIsDecodedOnceAndNotSeeked) {
  LoadLibraries();
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(VX_MEDIA "/still.jpg"));
  EXPECT_EQ(d.GetFormatName(), "image2");
  ASSERT_TRUE(d.Decode()) << d.LastErrMsg();
  const int64_t pts = d.FrameInfo().PTS;
  ASSERT_TRUE(d.Decode());
  EXPECT_EQ(d.FrameInfo().PTS, pts);
  EXPECT_FALSE(d.Seek(0));
  EXPECT_EQ(d.LastErrMsg(), "\"image2\" format cannot to be seeked.");
}

// A transport stream is positioned by bytes too; its pictures' times start at 0.
TEST(DecoderBytes, AByteSeekLandsOnAPictureAfterThePosition) {
  LoadLibraries();
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(VX_MEDIA "/copy_src.ts"));
  ASSERT_TRUE(d.Decode());
  EXPECT_EQ(d.FrameInfo().PTS, 0);
  const int64_t middle = d.FileSize() / 2;
  ASSERT_TRUE(d.Seek(middle, SeekFlag(sfByte))) << d.LastErrMsg();
  ASSERT_TRUE(d.Decode()) << d.LastErrMsg();
  EXPECT_GT(d.FrameInfo().PTS, 0);
  EXPECT_GE(d.FrameInfo().Position, middle - 188 * 8);
  TFFDecoder mp4;
  ASSERT_TRUE(mp4.LoadFile(CSeekFile));
  EXPECT_FALSE(mp4.Seek(5000, SeekFlag(sfByte)));
  EXPECT_EQ(mp4.LastErrMsg(), "could not seek to position 5000 bytes");
}

TEST_F(DecoderReading, ATruncatedFileEndsWithoutACrash) {
  TempDir dir;
  const std::string cut = dir.file("cut.mp4");
  const std::string all = ReadFile(CSeekFile);
  WriteFile(cut, all.substr(0, all.size() * 6 / 10));
  TFFDecoder t;
  if (!t.LoadFile(cut)) return;  // the index says too much: refused at opening, which is fine
  int decoded = 0;
  while (t.Decode() && decoded < 1000) ++decoded;
  EXPECT_LT(decoded, 75);
  EXPECT_FALSE(t.LastErrMsg().empty());
}

// --- sound ---

std::string ToolPcm(const std::string& file) {
  return Run({"ffmpeg", "-v", "error", "-i", file, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"}).out;
}

std::string ReadAll(TFFDecoder& d, int chunk) {
  std::string out;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  for (int n; (n = d.ReadAudio(buf.data(), chunk)) > 0;) out.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
  return out;
}

TEST(DecoderSound, AudioInTheDesiredFormIsHandedOverAsDecoded) {
  LoadLibraries();
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(CWav));
  ASSERT_TRUE(d.DecodeAudio()) << d.LastErrMsg();
  const TWaveInfo& w = d.WaveInfo();
  EXPECT_EQ(w.Channels, 2);
  EXPECT_EQ(w.SampleRate, 44100);
  EXPECT_EQ(w.SampleFormat, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(w.BytesPerSecond, 176400);
  EXPECT_EQ(w.Size, 4096);
  EXPECT_EQ(w.Duration, 23219);
  EXPECT_EQ(w.PTS, 0);
  EXPECT_TRUE(w.Ready);
  // The rest of the block, then every later one, byte for byte as the tool decodes it.
  std::string all(reinterpret_cast<const char*>(w.Buffer), static_cast<size_t>(w.Size));
  ASSERT_EQ(d.ReadAudio(nullptr, 0), 0);
  all.clear();
  ASSERT_TRUE(d.Seek(0));
  all = ReadAll(d, 1000);
  EXPECT_EQ(all.size(), ToolPcm(CWav).size());
  EXPECT_TRUE(all == ToolPcm(CWav));
}

struct TSoundCase {
  const char* name;
  std::string file;
};
void PrintTo(const TSoundCase& c, std::ostream* os) { *os << c.name; }
class SoundConversion : public ::testing::TestWithParam<TSoundCase> {};

// Sound that needs converting comes out as the tool converts it, within a small error.
TEST_P(SoundConversion, MatchesTheTool) {
  LoadLibraries();
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(GetParam().file));
  const std::string ours = ReadAll(d, 4096);
  const std::string tool = ToolPcm(GetParam().file);
  ASSERT_GT(tool.size(), 10000u);
  const size_t common = std::min(ours.size(), tool.size()) / 2;
  EXPECT_LT(std::llabs(static_cast<long long>(ours.size()) - static_cast<long long>(tool.size())), 44100 * 4 / 10)
      << ours.size() << " " << tool.size();
  const auto* a = reinterpret_cast<const int16_t*>(ours.data());
  const auto* b = reinterpret_cast<const int16_t*>(tool.data());
  double diff = 0;
  for (size_t i = 0; i < common; ++i) diff += std::abs(a[i] - b[i]);
  EXPECT_LT(diff / common, 64) << "mean difference per sample";
}

INSTANTIATE_TEST_SUITE_P(Decoder, SoundConversion,
                         ::testing::Values(TSoundCase{"Mono8000", VX_MEDIA "/info_audio.wav"},
                                           TSoundCase{"PlanarFloatAac", VX_MEDIA "/enc_a.mp4"},
                                           TSoundCase{"FiveOneAc3At48000", VX_MEDIA "/enc_b.mkv"}));

TEST(DecoderSound, ReadingStaysInsideTheCurrentBlockAndAChangedFormRebuilds) {
  LoadLibraries();
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(CWav));
  std::vector<uint8_t> buf(10000);
  ASSERT_EQ(d.ReadAudio(buf.data(), 1000), 1000);
  ASSERT_EQ(d.ReadAudio(buf.data(), 10000), 4096 - 1000);  // never past the block
  ASSERT_TRUE(d.DecodeAudio());
  ASSERT_EQ(d.ReadAudio(buf.data(), 16), 16);
  EXPECT_EQ(std::memcmp(buf.data(), d.WaveInfo().Buffer, 16), 0);  // a direct decode starts a fresh block
  d.SetDesireAudioSampleRate(22050);
  d.SetDesireAudioChannels(1);
  ASSERT_TRUE(d.DecodeAudio());
  EXPECT_EQ(d.WaveInfo().SampleRate, 22050);
  EXPECT_EQ(d.WaveInfo().Channels, 1);
  EXPECT_NEAR(d.WaveInfo().Size, 4096 / 4, 64);
}

// A mono 16-bit WAV whose header gives the sample rate, with a second of a ramp at 8000
// samples; the header's rate is all that differs.
std::string WavWithRate(uint32_t rate) {
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  std::string samples;
  for (int i = 0; i < 8000; ++i) samples += le(static_cast<uint32_t>(i * 8) & 0xffff, 2);
  return "RIFF" + le(36 + static_cast<uint32_t>(samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
         le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(static_cast<uint32_t>(samples.size()), 4) +
         samples;
}

struct TRateCase {
  const char* name;
  uint32_t rate;
  bool converted;
};
void PrintTo(const TRateCase& c, std::ostream* os) { *os << c.name; }
class SoundRates : public ::testing::TestWithParam<TRateCase> {};

// A header's sample rate far from the desired one (a broken or hostile file) is refused at
// once instead of building a resampler for seconds; real rates convert.
TEST_P(SoundRates, FarApartRatesAreRefusedQuickly) {
  LoadLibraries();
  TempDir dir;
  WriteFile(dir.file("a.wav"), WavWithRate(GetParam().rate));
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(dir.file("a.wav"))) << d.LastErrMsg();
  EXPECT_EQ(d.DecodeAudio(), GetParam().converted) << d.LastErrMsg();
  if (!GetParam().converted) {
    EXPECT_NE(d.LastErrMsg().find("the rates are too far apart"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Decoder, SoundRates,
                         ::testing::Values(TRateCase{"Broken788MHz", 788537152, false},
                                           TRateCase{"Broken100Hz", 100, false},
                                           TRateCase{"Studio768kHz", 768000, true},
                                           TRateCase{"Phone8kHz", 8000, true}),
                         [](const ::testing::TestParamInfo<TRateCase>& p) { return std::string(p.param.name); });

// An input read through an I/O context of the application's: the same streams as by name,
// its size from the context, the context left to its owner.
TEST(DecoderMemoryInput, OpensThroughTheCallersIOContext) {
  LoadLibraries();
  struct TSource {
    std::string bytes;
    int64_t pos = 0;
  } src{ReadFile(CWav)};
  ASSERT_GT(src.bytes.size(), 1000u);
  auto read = [](void* opaque, uint8_t* buf, int size) -> int {
    auto* s = static_cast<TSource*>(opaque);
    const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(s->bytes.size()) - s->pos);
    if (n <= 0) return AVERROR_EOF;
    std::memcpy(buf, s->bytes.data() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return static_cast<int>(n);
  };
  auto seek = [](void* opaque, int64_t offset, int whence) -> int64_t {
    auto* s = static_cast<TSource*>(opaque);
    const auto size = static_cast<int64_t>(s->bytes.size());
    if (whence & AVSEEK_SIZE) return size;
    const int64_t to = (whence == SEEK_CUR ? s->pos : whence == SEEK_END ? size : 0) + offset;
    if (to < 0 || to > size) return AVERROR(EINVAL);
    return s->pos = to;
  };
  auto* buffer = static_cast<uint8_t*>(ff::av_malloc(4096));
  AVIOContext* pb = ff::avio_alloc_context(buffer, 4096, 0, &src, read, nullptr, seek);
  ASSERT_NE(pb, nullptr);
  {
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(pb, "memory.wav")) << d.LastErrMsg();
    EXPECT_EQ(d.GetFileName(), "memory.wav");
    EXPECT_EQ(d.FileSize(), static_cast<int64_t>(src.bytes.size()));
    EXPECT_EQ(d.AudioStreamCount(), 1);
    ASSERT_TRUE(d.DecodeAudio()) << d.LastErrMsg();
    EXPECT_EQ(d.WaveInfo().Size, 4096);
    d.CloseFile();
  }
  // Still the caller's: usable after the decoder is gone.
  EXPECT_GE(ff::avio_seek(pb, 0, SEEK_SET), 0);
  ff::av_freep(&pb->buffer);
  ff::avio_context_free(&pb);
}

}  // namespace
