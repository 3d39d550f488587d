// Decoding and encoding end to end: the converter's sixteen preset jobs on generated sources,
// volume, frame-rate conversion, two-pass encoding, disc targets, and failures inside the
// loop. Outputs are checked with ffprobe (and samples with the ffmpeg tool).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "job_support.h"
#include "probe.h"
#include "test_support.h"

using namespace vx_test;
namespace fs = std::filesystem;

namespace {

const std::string CSourceA = VX_MEDIA "/enc_a.mp4";   // 640x360 30 fps H.264 + AAC stereo 44.1 kHz, 3 s
const std::string CSourceB = VX_MEDIA "/enc_b.mkv";   // 640x360 25 fps H.264 + AC-3 5.1 48 kHz, 3 s
const std::string CSourceC = VX_MEDIA "/enc_c.wav";   // stereo 44.1 kHz PCM, 3 s
constexpr double CSourceSeconds = 3.0;

// Everything the engine logs, for the tests that look for the library's reason.
struct TLogCapture {
  // Both the log handler and Has take this lock, so a line appended while a job runs is never read
  // half-written.
  std::mutex lock;
  std::string text;
  void Install() {
    // Each message is appended with a newline and nothing is ever cleared, so Has can match a
    // message that an earlier test of the process logged.
    vx::FFLogger()->SetOnLog([this](const void*, uint32_t, vx::TLogLevel, const std::string& msg) {
      std::lock_guard<std::mutex> g(lock);
      text += msg;
      text += "\n";
    });
  }
  bool Has(const std::string& what) {
    std::lock_guard<std::mutex> g(lock);
    return text.find(what) != std::string::npos;
  }
};

// Created once and never deleted, so the object the log handler captures as this stays valid for
// the whole process.
TLogCapture& Log() {
  static TLogCapture* capture = new TLogCapture;
  return *capture;
}

// One stream as ffprobe reports it; duration -1 stands for "N/A", and a start of "N/A" is kept as
// 0.
struct TStreamFacts {
  std::string codec;
  int width = 0, height = 0;
  std::string frame_rate;
  int sample_rate = 0, channels = 0;
  double start = 0, duration = -1;
};

// ffprobe's compact output with p=0 gives one line per stream, such as
// "codec_name=aac|codec_type=audio|sample_rate=44100|channels=2|start_time=0.000000|duration=3.000000",
// which becomes codec aac, rate 44100 and channels 2, with width left at 0.
std::vector<TStreamFacts> ProbeFacts(const std::string& file) {
  std::vector<TStreamFacts> out;
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-show_entries",
                                   "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,"
                                   "channels,start_time,duration",
                                   "-of", "compact=p=0", file};
  std::istringstream in(Run(argv).out);
  for (std::string line; std::getline(in, line);) {
    TStreamFacts f;
    std::string type;
    std::istringstream fields(line);
    for (std::string kv; std::getline(fields, kv, '|');) {
      const size_t eq = kv.find('=');
      // A field without '=' is skipped rather than parsed.
      if (eq == std::string::npos) continue;
      const std::string k = kv.substr(0, eq), val = kv.substr(eq + 1);
      // Only start_time and duration look at N/A; the integer fields go through atoi, which turns
      // "N/A" into 0, so an audio stream never gains a width.
      const bool na = val == "N/A";
      if (k == "codec_name") f.codec = val;
      else if (k == "codec_type") type = val;
      else if (k == "width") f.width = std::atoi(val.c_str());
      else if (k == "height") f.height = std::atoi(val.c_str());
      else if (k == "r_frame_rate") f.frame_rate = val;
      else if (k == "sample_rate") f.sample_rate = std::atoi(val.c_str());
      else if (k == "channels") f.channels = std::atoi(val.c_str());
      else if (k == "start_time") f.start = na ? 0 : std::atof(val.c_str());
      else if (k == "duration") f.duration = na ? -1 : std::atof(val.c_str());
    }
    // The type is known only once the whole line is read, so field order does not matter; subtitle
    // and data streams are dropped.
    if (type == "video" || type == "audio") out.push_back(f);
  }
  return out;
}

// Returns the first value of format_name, or an empty string when ffprobe printed nothing, for
// example for a file that was never written.
std::string FormatName(const std::string& file) {
  const std::vector<std::string> v = Probe(file, "format=format_name");
  return v.empty() ? "" : v[0];
}

}  // namespace

// The libraries are loaded and the log capture is installed before any test of a suite opens a
// job, so reasons logged during opening are caught.
class Encoding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadEngineLibraries();
    Log().Install();
  }
  TempDir dir;
};

// --- the converter's preset jobs, as its option builder writes them ---

struct TPresetJob {
  const char* name;
  const char* input_options;
  const char* output_options;
  const char* suffix;
  // Expected result: container, then "video codec WxH rate" and "audio codec rate channels"
  // (empty when the output has no such stream); or the failure and the library's reason.
  const char* format;
  const char* video;
  const char* audio;
  // The exact FatalMessage expected when the job must fail; null when it must finish.
  const char* fatal = nullptr;
  // Text that must appear somewhere in the captured log when the job fails.
  const char* reason = nullptr;
  double sync_frames = 1.0;  // allowed |video end - audio end| in frame intervals
  // Marks presets whose expectations are audio only; the Wav suite runs only these, and their
  // failure is expected only when the source has video.
  bool audio_preset = false;
};

// The fatal message shared by the presets that the library refuses while setting up the transcode.
constexpr const char* CDivxMp4Refused = "transcode_init() error: Invalid argument / Invalid data found when processing input";

// Each row gives name, input options, output options, suffix, container name, "codec WxH rate" for
// video and "codec rate channels" for audio. For iPod, for example, the result must be
// "mov,mp4,m4a,3gp,3g2,mj2" with "mpeg4 320x180 30/1" and "aac 44100 2".
const TPresetJob CPresetJobs[] = {
    {"MP3CD", "-vn", "-b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn", ".mp3", "mp3", "", "mp3 44100 2", nullptr, nullptr, 1.0, true},
    {"MP3HighQuality", "-vn", "-b:a 160k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn", ".mp3", "mp3", "", "mp3 44100 2", nullptr, nullptr, 1.0, true},
    {"AudioOnlyAppleTV", "-vn", "-b:a 192k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn", ".mp3", "mp3", "", "mp3 44100 2", nullptr, nullptr, 1.0, true},
    {"AC3", "-vn", "-b:a 256k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn", ".ac3", "mp3", "", "mp3 44100 2", nullptr, nullptr, 1.0, true},
    {"AAC", "-vn", "-b:a 256k -b:v 200k -ac 2 -ar 44100 -c:a aac -astrict experimental -vf scale=Auto -sn", ".aac", "aac", "", "aac 44100 2", nullptr, nullptr, 1.0, true},
    {"OGG", "", "-b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libvorbis -c:v libtheora -vf scale=Auto -sn", ".ogg", "ogg", "", "vorbis 44100 2",
     "Error opening filters: Invalid argument / Invalid data found when processing input", "Invalid size 'Auto'", 1.0, true},
    {"WMA", "-vn", "-b:a 128k -b:v 200k -vn -ac 2 -ar 44100 -c:a wmav2 -vf scale=Auto -sn", ".wma", "asf", "", "wmav2 44100 2", nullptr, nullptr, 1.0, true},
    {"MP2", "-vn", "-b:a 128k -b:v 200k -ac 2 -ar 44100 -vf scale=Auto -sn", ".mp2", "mp3", "", "mp2 44100 2", nullptr, nullptr, 1.0, true},
    {"WAV", "-vn", "-b:a 1400k -b:v 200k -ac 2 -ar 44100 -vf scale=Auto -sn", ".wav", "wav", "", "pcm_s16le 44100 2", nullptr, nullptr, 1.0, true},
    {"iPhone", "", "-b:a 128k -b:v 5560k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vf scale=640:360 -sn", ".mp4", "", "", "",
     CDivxMp4Refused, "Tag DIVX incompatible with output codec id"},
    {"iPad", "", "-b:a 128k -b:v 5000k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vf scale=768:576 -sn", ".mp4", "", "", "",
     CDivxMp4Refused, "Tag DIVX incompatible with output codec id"},
    {"iPod", "", "-b:a 128k -b:v 2500k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vf scale=320:180 -sn", ".mov",
     "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4 320x180 30/1", "aac 44100 2"},
    // Halving the frame rate keeps up to two pictures more than the source's length, as the
    // frame-rate rules keep a picture unless it is more than 1.1 frames early.
    {"PSP", "", "-b:a 128k -b:v 3000k -f psp -ac 2 -ar 24000 -r 15000/1001 -c:a aac -astrict experimental -c:v mpeg4 -vf scale=320:240 -sn", "_psp.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4 320x240 15000/1001", "aac 24000 2", nullptr, nullptr, 2.0},
    {"CellPhone", "", "-b:a 128k -b:v 2000k -b:a 12.2k -ac 1 -ar 8000 -r 30 -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vf scale=128:96 -sn", ".3gp", "", "", "",
     CDivxMp4Refused, "Encoder (codec amr_nb) not found for output stream #0:1 (Audio)"},
    {"WMV", "", "-b:a 128k -b:v 2000k -ac 2 -ar 44100 -r 30 -c:a wmav2 -c:v wmv2 -vf scale=320:240 -sn", ".wmv", "asf", "wmv2 320x240 30/1", "wmav2 44100 2",
     nullptr, nullptr, 1.5},
    {"AVI", "", "-b:a 128k -b:v 3000k -ac 2 -ar 44100 -r 30 -c:v libxvid -vf scale=640:360 -sn", ".avi", "avi", "mpeg4 640x360 30/1", "mp3 44100 2"},
};

// Pairs one preset with a source and whether that source has video; PrintTo names the case by its
// preset in gtest's messages.
struct TPresetCase {
  const TPresetJob* job;
  const char* source;
  bool has_video;
  friend void PrintTo(const TPresetCase& c, std::ostream* os) { *os << c.job->name; }
};

class PresetJob : public Encoding, public ::testing::WithParamInterface<TPresetCase> {};

TEST_P(PresetJob, ConvertsOrFailsAtOnce) {
  const TPresetJob& p = *GetParam().job;
  const bool has_video = GetParam().has_video;
  const std::string out = dir.file(std::string("out") + p.suffix);
  TJob j;
  ASSERT_TRUE(j.Open({{p.input_options, GetParam().source}}, p.output_options, out)) << j.error;
  j.RunThreaded(120);
  // Exactly one termination notice is expected, whether the job converts or fails.
  EXPECT_EQ(j.terminations, 1);
  // Without video the frame size "Auto" is never used, so the OGG job converts.
  if (p.fatal && (has_video || !p.audio_preset)) {
    EXPECT_TRUE(j.job.FatalException());
    EXPECT_EQ(j.job.FatalMessage(), p.fatal);
    EXPECT_TRUE(Log().Has(p.reason)) << p.reason;
    // A job that failed at once must leave no output file behind.
    EXPECT_FALSE(fs::exists(out));
    return;
  }
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  EXPECT_EQ(FormatName(out), p.format);
  const std::vector<TStreamFacts> streams = ProbeFacts(out);
  const TStreamFacts* video = nullptr;
  const TStreamFacts* audio = nullptr;
  // A stream with a width is taken as video and any other as audio; with several of one kind, the
  // last one wins.
  for (const TStreamFacts& f : streams) (f.width ? video : audio) = &f;
  // For the WAV source no video stream may appear, whatever the preset expects for video.
  const std::string want_video = has_video ? p.video : "";
  ASSERT_EQ(video != nullptr, !want_video.empty());
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->codec + " " + std::to_string(audio->sample_rate) + " " + std::to_string(audio->channels), p.audio);
  // The end is start plus duration, so a duration of N/A (-1) pulls the end one second below the
  // start and fails the check below.
  const double audio_end = audio->start + audio->duration;
  EXPECT_NEAR(audio_end, CSourceSeconds, 0.2);
  if (video) {
    EXPECT_EQ(video->codec + " " + std::to_string(video->width) + "x" + std::to_string(video->height) + " " +
                  video->frame_rate,
              want_video);
    const double video_end = video->start + video->duration;
    EXPECT_NEAR(video_end, CSourceSeconds, 0.2);
    // The allowed gap between the stream ends is sync_frames frame intervals plus 1 ms. For PSP at
    // 15000/1001 the interval is 1001/15000, about 0.0667 s, so the ends may differ by about 0.134
    // s; at 30/1 with the default 1.0 the limit is about 0.034 s.
    int num = 0, den = 1;
    sscanf(video->frame_rate.c_str(), "%d/%d", &num, &den);
    // A rate that sscanf cannot read leaves num at 0, and a 0.04 s interval is used instead.
    const double interval = num > 0 ? static_cast<double>(den) / num : 0.04;
    EXPECT_LE(std::fabs(video_end - audio_end), p.sync_frames * interval + 1e-3)
        << "video ends at " << video_end << ", audio at " << audio_end;
  }
}

// The cases point into the static table, so the pointers stay valid for the whole run.
std::vector<TPresetCase> PresetCases(const char* source, bool has_video, bool audio_presets_only) {
  std::vector<TPresetCase> cases;
  for (const TPresetJob& p : CPresetJobs)
    if (!audio_presets_only || p.audio_preset) cases.push_back({&p, source, has_video});
  return cases;
}

// Names each instance by its preset, giving names such as
// H264Aac/PresetJob.ConvertsOrFailsAtOnce/MP3CD.
std::string PresetCaseName(const ::testing::TestParamInfo<TPresetCase>& info) { return info.param.job->name; }

// Both video sources run all sixteen presets; the WAV source runs the audio presets only, with
// has_video false.
INSTANTIATE_TEST_SUITE_P(H264Aac, PresetJob, ::testing::ValuesIn(PresetCases(CSourceA.c_str(), true, false)),
                         PresetCaseName);
INSTANTIATE_TEST_SUITE_P(H264Ac3Surround, PresetJob,
                         ::testing::ValuesIn(PresetCases(CSourceB.c_str(), true, false)), PresetCaseName);
INSTANTIATE_TEST_SUITE_P(Wav, PresetJob, ::testing::ValuesIn(PresetCases(CSourceC.c_str(), false, true)),
                         PresetCaseName);

// --- single behaviours ---

namespace {

// The first samples of a PCM file, read back by the ffmpeg tool as raw bytes.
std::vector<int> ReadSamples(const std::string& file, const char* raw_format, size_t count) {
  // ffmpeg decodes the file and writes it again as raw PCM of the same sample format to stdout, so
  // the bytes read back are the samples themselves.
  const TRunResult r = Run({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-f", raw_format, "-c:a",
                            std::string("pcm_") + raw_format, "-"});
  std::vector<int> out;
  const bool u8 = std::string(raw_format) == "u8";
  // Stops at count samples or when too few bytes remain for one more. 16-bit samples are built
  // little-endian and sign-extended, so the bytes 0x20 0x4E read as 20000.
  for (size_t i = 0; out.size() < count && i + (u8 ? 1 : 2) <= r.out.size(); i += u8 ? 1 : 2)
    out.push_back(u8 ? static_cast<uint8_t>(r.out[i])
                     : static_cast<int16_t>(static_cast<uint8_t>(r.out[i]) | static_cast<uint8_t>(r.out[i + 1]) << 8));
  return out;
}

}  // namespace

// The expected values show the scaling. With 512, 20000 would become 40000 and is clipped to
// 32767, while 1001 becomes 2002. With 128, 10000 and 500.5 round to 501. In unsigned 8-bit, 200
// and 56 lie 72 above and below the centre 128; doubled they are clipped to 255 and 0.
TEST_F(Encoding, VolumeScalesAndClipsSamples) {
  struct {
    const char* source;
    const char* options;
    const char* raw;
    std::vector<int> want;  // the two channels of the first sample
  } cases[] = {
      // 20000 and 1001 in signed 16-bit
      {VX_MEDIA "/vol_s16.wav", "-vol 512", "s16le", {32767, 2002}},
      {VX_MEDIA "/vol_s16.wav", "-vol 128", "s16le", {10000, 501}},
      // 200 and 56 in unsigned 8-bit
      {VX_MEDIA "/vol_u8.wav", "-vol 512 -c:a pcm_u8", "u8", {255, 0}},
  };
  // Each case writes the same vol.wav again, after the previous job has ended.
  for (auto& c : cases) {
    const std::string out = dir.file("vol.wav");
    TJob j;
    ASSERT_TRUE(j.Open({{"", c.source}}, c.options, out)) << j.error;
    j.RunThreaded();
    ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
    EXPECT_EQ(ReadSamples(out, c.raw, 2), c.want) << c.options;
  }
}

TEST_F(Encoding, ConstantRateDuplicatesEveryPictureOfAHalfRateSource) {
  // MP4 has a constant rate to keep (AVI is written with pictures dropped, never repeated).
  const std::string out = dir.file("dup.mp4");
  TJob j;
  ASSERT_TRUE(j.Open({{"", VX_MEDIA "/half_rate.avi"}}, "-r 25 -c:v mpeg4", out)) << j.error;
  j.RunThreaded();
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  // 2 s at 12.5 fps: 25 pictures, each encoded twice.
  EXPECT_EQ(j.job.Fnb_frames_dup, 25);
  EXPECT_EQ(j.job.Fnb_frames_drop, 0);
  EXPECT_EQ(Probe(out, "stream=nb_frames", "v:0"), std::vector<std::string>{"50"});
  EXPECT_EQ(Probe(out, "stream=r_frame_rate", "v:0"), std::vector<std::string>{"25/1"});
}

// Takes the encoder name as its parameter: libx264 or mpeg4.
class TwoPass : public Encoding, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoPass, SecondPassReadsTheFirstPassStatistics) {
  const std::string prefix = dir.file("stats");
  const std::string out = dir.file("two.mp4");
  {
    TJob j;
    // The first pass writes no audio and sends its video to the null muxer; only its statistics,
    // under the prefix, matter.
    ASSERT_TRUE(j.Open({{"", CSourceA}}, std::string("-an -c:v ") + GetParam() + " -b:v 800k -pass 1 -passlogfile " +
                                             prefix + " -f null",
                       dir.file("pass1.null")))
        << j.error;
    j.RunThreaded(120);
    ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  }
  // The statistics of stream 0 are read from prefix + "-0.log"; an empty log would leave the
  // second pass nothing to read.
  EXPECT_TRUE(fs::exists(prefix + "-0.log"));
  EXPECT_GT(fs::file_size(prefix + "-0.log"), 0u);
  TJob j;
  // The second pass copies the audio and encodes the video again from the same statistics.
  ASSERT_TRUE(j.Open({{"", CSourceA}}, std::string("-c:a copy -c:v ") + GetParam() + " -b:v 800k -pass 2 -passlogfile " + prefix,
                     out))
      << j.error;
  j.RunThreaded(120);
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  // The expected text is, for example, "video:h264 audio:aac" for libx264.
  EXPECT_EQ(ProbeStreams(out), std::string("video:") + (std::string(GetParam()) == "libx264" ? "h264" : "mpeg4") +
                                   " audio:aac");
  EXPECT_NEAR(ProbeDuration(out), CSourceSeconds, 0.2);
  // The second pass aims at the bit rate asked for.
  const double rate = std::atof(Probe(out, "stream=bit_rate", "v:0").at(0).c_str());
  EXPECT_GT(rate, 400000);
  EXPECT_LT(rate, 1600000);
}

INSTANTIATE_TEST_SUITE_P(Encoders, TwoPass, ::testing::Values("libx264", "mpeg4"));

TEST_F(Encoding, UnreachableSecondPassRateFailsWithoutBringingTheProcessDown) {
  // libavcodec 5.1 aborts the process when its own rate control finds the rate too low.
  const std::string prefix = dir.file("low");
  {
    TJob j;
    ASSERT_TRUE(j.Open({{"", CSourceA}}, "-an -c:v mpeg4 -b:v 800k -pass 1 -passlogfile " + prefix + " -f null",
                       dir.file("p1.null")));
    j.RunThreaded();
    ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  }
  const std::string out = dir.file("low.mp4");
  TJob j;
  // Statistics gathered at 800k paired with a target of 20k; the job must end with a fatal
  // exception and no output file.
  ASSERT_TRUE(j.Open({{"", CSourceA}}, "-c:v mpeg4 -b:v 20k -pass 2 -passlogfile " + prefix, out));
  j.RunThreaded();
  EXPECT_TRUE(j.job.FatalException());
  EXPECT_TRUE(Log().Has("bitrate is too low")) << "the library's reason is in the log";
  EXPECT_TRUE(Log().Has("Error while opening encoder for output stream #0:0 (Video)"));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Encoding, PalDvdTarget) {
  const std::string out = dir.file("dvd.mpg");
  TJob j;
  ASSERT_TRUE(j.Open({{"", CSourceA}}, "-target pal-dvd", out)) << j.error;
  j.RunThreaded(120);
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  EXPECT_EQ(FormatName(out), "mpeg");
  // The pal-dvd target must set MPEG-2 video at 720x576, 25 fps in yuv420p, with AC-3 audio at 48
  // kHz in an MPEG program stream.
  EXPECT_EQ(Probe(out, "stream=codec_name,width,height,pix_fmt,r_frame_rate", "v:0"),
            (std::vector<std::string>{"mpeg2video", "720", "576", "yuv420p", "25/1"}));
  EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate", "a:0"), (std::vector<std::string>{"ac3", "48000"}));
}

TEST_F(Encoding, FrameLimitsKeyFramesAndStatistics) {
  const std::string out = dir.file("limits.mkv");
  const std::string stats = dir.file("vstats.txt");
  TJob j;
  ASSERT_TRUE(j.Open({{"", CSourceA}},
                     "-an -c:v mpeg4 -g 300 -frames:v 40 -force_key_frames 0.5,1 -deinterlace -vstats_file " + stats,
                     out))
      << j.error;
  j.RunThreaded();
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  const std::vector<std::string> packets = Probe(out, "packet=pts_time,flags", "v:0");
  // Probe returns pts_time and flags of each packet as two entries, so pairs are read at even
  // indexes.
  ASSERT_EQ(packets.size(), 80u);  // 40 pictures, two lines each
  std::vector<std::string> keys;
  for (size_t i = 0; i + 1 < packets.size(); i += 2)
    if (packets[i + 1][0] == 'K') keys.push_back(packets[i]);
  // With -g 300 no regular key frame falls within 40 pictures, so only the first picture and the
  // two forced times are key frames.
  EXPECT_EQ(keys, (std::vector<std::string>{"0.000000", "0.500000", "1.000000"}));
  std::ifstream in(stats);
  std::string first;
  std::getline(in, first);
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(frame=     1 q= *[0-9.]+ f_size= *[0-9]+ s_size= *[0-9]+kB )"
                                                 R"(time= [0-9.]+ br= *[0-9.]+kbits/s avg_br= *[0-9.]+kbits/s type= I)")))
      << first;
}

TEST_F(Encoding, ChannelMapAndSampleRate) {
  const std::string out = dir.file("mapped.wav");
  TJob j;
  // The right channel of the source only, resampled.
  ASSERT_TRUE(j.Open({{"", VX_MEDIA "/vol_s16.wav"}}, "-map_channel 0.0.1 -ar 22050", out)) << j.error;
  j.RunThreaded();
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  EXPECT_EQ(Probe(out, "stream=sample_rate,channels", "a:0"), (std::vector<std::string>{"22050", "1"}));
  const std::vector<int> s = ReadSamples(out, "s16le", 200);
  ASSERT_EQ(s.size(), 200u);
  // Sample 199 must be within 2 of the source's 1001, which allows for small changes from
  // resampling.
  EXPECT_NEAR(s[199], 1001, 2);
}

TEST_F(Encoding, WriteFailureInsideTheLoopEndsTheJobAndReleasesEverything) {
  // /dev/full takes the header and then refuses the data with "No space left on device".
  TJob j;
  ASSERT_TRUE(j.Open({{"", CSourceB}}, "-c:v mpeg4 -c:a mp2 -ac 2 -ar 22050 -f matroska", "/dev/full")) << j.error;
  j.RunThreaded();
  EXPECT_TRUE(j.job.FatalException());
  EXPECT_EQ(j.terminations, 1);
  // The message carries the system's error text from the refused write.
  EXPECT_NE(j.job.FatalMessage().find("No space left on device"), std::string::npos) << j.job.FatalMessage();
}

TEST_F(Encoding, StopWhileEncodingLeavesAPlayableFile) {
  const std::string out = dir.file("stopped.mp4");
  TJob j;
  // Read at the source's own pace so that the stop lands in the middle.
  ASSERT_TRUE(j.Open({{"-re", CSourceA}}, "-c:v mpeg4 -c:a aac", out)) << j.error;
  // Progress times are in microseconds, as the division by 1e6 further down shows; the wait below
  // lasts until 1 s of output has been reached.
  j.job.ReportInterval = 100000;
  // The thread is handed back before it runs, so the test resumes it itself.
  std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
  ASSERT_TRUE(t);
  t->Resume();
  ASSERT_TRUE(WaitFor([&] { return j.last_progress_time >= 1000000; }, 30));
  // A stop after about 1 s of a 3 s source must end the job without a fatal exception and leave a
  // file that ffprobe reads as 0.5 to 2.5 s long.
  j.job.Stop(true);
  EXPECT_EQ(j.terminations, 1);
  EXPECT_FALSE(j.job.Finished());
  EXPECT_FALSE(j.job.FatalException()) << j.job.FatalMessage();
  const double d = ProbeDuration(out);
  EXPECT_GT(d, 0.5);
  EXPECT_LT(d, 2.5);
}

TEST_F(Encoding, ShortestEndsWithTheShortestInputNotWithTheEncodersDelay) {
  // libx264 holds pictures back; the inputs are read by what each encoder was given, so the
  // audio is not left behind when the video input ends first.
  const std::string out = dir.file("shortest.mp4");
  TJob j;
  // Video comes from the H.264 source and audio from the WAV source; both last 3 s, so with
  // -shortest both ends must stay near 3 s and near each other.
  ASSERT_TRUE(j.Open({{"", CSourceA}, {"", CSourceC}}, "-map 0:v -map 1:a -c:v libx264 -c:a aac -shortest", out))
      << j.error;
  j.RunThreaded();
  ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
  const std::vector<double> ends = ProbeStreamEnds(out);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_NEAR(ends[0], CSourceSeconds, 0.2);
  EXPECT_NEAR(ends[1], ends[0], 0.2);
}

// The total each progress report gives: known wherever it can be estimated (a raw stream has
// no container length: the bytes read against the file's size tell it), never below the
// time reached, equal to it when the job ran to its end, the -t limit's where one is set,
// and the input's length still when the job was stopped.
TEST_F(Encoding, ProgressTotalsAreKnownAndEndAtTheTimeReached) {
  struct TReport {
    int64_t reached, total;
  };
  struct TCase {
    const char* name;
    std::string input_options, source, output_options;
    bool stop;
  } cases[] = {
      {"raw stream", "", VX_MEDIA "/odd_es.h264", "-c:v mpeg4", false},
      {"raw stream with -t", "", VX_MEDIA "/odd_es.h264", "-c:v mpeg4 -t 1", false},
      {"stopped", "-re", CSourceA, "-c:v mpeg4 -c:a aac", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TJob j;
    std::mutex lock;
    std::vector<TReport> reports;
    // The handler records last_progress_time, which the stopped case waits on, and keeps every
    // report with a written position.
    j.job.OnProgress = [&](void*, int, int, int, float, float, int64_t, int64_t cur, int64_t total) {
      if (cur == INT64_MAX) return;  // nothing written yet
      j.last_progress_time = cur;
      std::lock_guard<std::mutex> g(lock);
      reports.push_back({cur, total});
    };
    // Only the stopped case sets a report interval; it must deliver reports during the paced run
    // for the wait below to see.
    j.job.ReportInterval = c.stop ? 100000 : 0;
    ASSERT_TRUE(j.Open({{c.input_options, c.source}}, c.output_options, dir.file("totals.mkv"))) << j.error;
    std::shared_ptr<vx::TMyThread> t = j.job.StartConvert(true);
    ASSERT_TRUE(t);
    t->Resume();
    if (c.stop) {
      ASSERT_TRUE(WaitFor([&] { return j.last_progress_time >= 1000000; }, 30));
      j.job.Stop(true);
    }
    j.WaitTerminated();
    std::lock_guard<std::mutex> g(lock);
    // At least two reports are needed so that the first and the last can differ.
    ASSERT_GE(reports.size(), 2u);
    const TReport last = reports.back();
    // When stopped at about 1 s, the total must still be the source's 3 s, within 0.1 s, and it
    // must stay above the time reached.
    if (c.stop) {
      EXPECT_NEAR(static_cast<double>(last.total) / 1e6, CSourceSeconds, 0.1);
      EXPECT_LT(last.reached, last.total);
      continue;
    }
    ASSERT_TRUE(j.job.Finished()) << j.job.FatalMessage();
    // Every report of a finished job must give a positive total that is never below the time
    // reached.
    for (const TReport& r : reports) {
      EXPECT_GT(r.total, 0) << r.reached;
      EXPECT_GE(r.total, r.reached);
    }
    // At the end of a finished job, the total has become exactly the time reached.
    EXPECT_EQ(last.total, last.reached);
    if (c.output_options.find("-t 1") != std::string::npos) {
      // With -t 1 the first report already gives a total of 1000000 µs, and the job must end at
      // 1.0 s, within 0.05 s.
      EXPECT_EQ(reports.front().total, 1000000);
      EXPECT_NEAR(static_cast<double>(last.reached) / 1e6, 1.0, 0.05);
    }
  }
}
