// The engine tool and the ffmpeg tool of the same libraries, given the same words: outputs
// compared frame by frame (framemd5 of every stream) with bit-exact encoding. A case that
// differs by design says how, and checks what it keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "probe.h"
#include "test_support.h"

using namespace vx_test;

namespace {

// The tool under test, the ffmpeg tool it is compared with and the folder of test media all come
// from build-time macros, so every case runs against the same binaries and files.
const std::string CTool = VX_TOOL;
const std::string CFfmpeg = VX_FFMPEG;
const std::string CMedia = VX_MEDIA;

// How a case is judged. Frames is the default; the other two are set only on cases whose `why`
// text explains the difference.
enum class TCompare {
  Frames,    // every stream's frames identical
  Layout,    // a difference by design: the same streams; `check` says what else holds
  OursFails  // ours refuses with `message` and writes nothing
};

// One row of the table: the words given to both tools, the output extension and how the two
// outputs are compared. Cases are brace-initialised in field order, so the fields must keep this
// order.
struct TFidelityCase {
  std::string name;
  std::vector<std::string> args;  // before the output name; "@" stands for the media folder
  // Both outputs are named "ours.<ext>" and "tool.<ext>", and no output format is forced, so the
  // extension chooses the container for both tools.
  std::string ext;
  // With no compare value given, a case demands identical frame lines for every stream.
  TCompare compare = TCompare::Frames;
  std::string why;  // Layout: how and why ours differs; OursFails: the message
  // When set, RunTool runs each tool twice, with "-pass 1" and then "-pass 2", sharing one pass
  // log per tool.
  bool two_pass = false;
  // More checks on (ours, the tool's) outputs.
  std::function<void(const std::string&, const std::string&)> check;
};

// Lets GoogleTest print a case by its name in failure messages instead of dumping the struct's
// bytes.
std::ostream& operator<<(std::ostream& os, const TFidelityCase& c) { return os << c.name; }

// A segment's name: the prefix, its number in three digits, ".mp4".
std::string Segment(const std::string& prefix, int n) {
  // Sixteen bytes hold any int written with "%03d", sign included, so snprintf never truncates.
  char number[16];
  // Pads to at least three digits: 7 gives "007" and 12 gives "012", matching the "%03d" pattern
  // the segment muxer is given below.
  std::snprintf(number, sizeof(number), "%03d", n);
  return prefix + number + ".mp4";
}

// Arguments are taken by value so each one can be edited in place before it is copied out.
std::vector<std::string> Expand(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::string a : args) {
    // Only "@" followed by "/" is replaced, and only the "@" itself: "movie=@/fid_logo.png[l]"
    // becomes "movie=<media>/fid_logo.png[l]". The next search starts past the inserted folder, so
    // a folder path containing "@/" is never expanded again. An argument such as an absolute temp
    // path, with no "@/", passes through unchanged.
    for (size_t at = a.find("@/"); at != std::string::npos; at = a.find("@/", at + CMedia.size()))
      a.replace(at, 1, CMedia);
    out.push_back(a);
  }
  return out;
}

// The frames of every stream as the ffmpeg tool decodes them: "stream, dts, pts, duration,
// size, hash" lines.
std::vector<std::string> FrameLines(const std::string& file) {
  // "-map 0" makes every stream appear, not just the default picks. framemd5 decodes each frame
  // and writes one line per frame to standard output, so both outputs are judged by the same
  // decoder rather than by their container bytes.
  const TRunResult r = Run({CFfmpeg, "-nostdin", "-v", "error", "-i", file, "-map", "0", "-f", "framemd5", "-"});
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// Counts frames per stream, keyed by the text before a line's first comma (the stream index). A
// line "1, 0, 0, 1024, 4096, <hash>" counts once under "1".
std::map<std::string, int> FrameCounts(const std::vector<std::string>& lines) {
  std::map<std::string, int> counts;
  for (const std::string& l : lines) counts[l.substr(0, l.find(','))]++;
  return counts;
}

// One codec_type value per stream in stream order, such as {"video", "audio"}. Comparing these
// catches a stream that is missing, added or reordered.
std::vector<std::string> StreamKinds(const std::string& file) { return Probe(file, "stream=codec_type"); }

// Runs one tool over the case (both passes of a two-pass case) into `out`.
TRunResult RunTool(bool ours, const TFidelityCase& c, const std::string& out, const std::string& dir) {
  // Both encoder flags and format flags are bitexact, so neither tool writes version strings or
  // other varying data that would change hashes.
  const std::vector<std::string> exact = {"-flags", "+bitexact", "-fflags", "+bitexact"};
  TRunResult r;
  // A single-pass case runs only pass 0. A two-pass case runs passes 1 and 2, in that order, so
  // the second pass finds the log written by the first.
  for (int pass = c.two_pass ? 1 : 0; pass <= (c.two_pass ? 2 : 0); ++pass) {
    // The ffmpeg tool gets "-nostdin" and "-v error" so it does not read the test's standard input
    // or fill the captured text. Ours is given only "-y", because its own output is what OursFails
    // cases search for the message.
    std::vector<std::string> argv = ours ? std::vector<std::string>{CTool, "-y"}
                                         : std::vector<std::string>{CFfmpeg, "-nostdin", "-v", "error", "-y"};
    // The case words come first, then the bitexact words, then any pass words, with the output
    // name always last, so options given by a case apply to that output.
    for (const std::string& a : Expand(c.args)) argv.push_back(a);
    for (const std::string& a : exact) argv.push_back(a);
    // Pass 0 adds nothing. The pass log paths differ per tool ("ours" versus "tool") because both
    // tools share one temp folder and would otherwise read each other's logs.
    if (pass) {
      argv.insert(argv.end(), {"-pass", std::to_string(pass), "-passlogfile", dir + (ours ? "/ours" : "/tool")});
    }
    argv.push_back(out);
    r = Run(argv, true);
    // The first failing pass ends the run, and its result is returned, so a failed first pass is
    // not hidden by a second pass.
    if (r.status != 0) return r;
  }
  return r;
}

// Format, stream and chapter tags plus chapter start and end times, in ffprobe's compact text.
// Callers compare this text whole, so any difference in tags, their order or chapter timing shows.
std::string Tags(const std::string& file) {
  const TRunResult r = Run({"ffprobe", "-v", "error", "-show_entries",
                            "format_tags:stream_tags:chapter_tags:chapter=start_time,end_time", "-of", "compact", file});
  return r.out;
}

// Runs both tools over the case and compares as the case says.
void CompareWithTheTool(const TFidelityCase& c) {
  // Both outputs and the pass logs live in one temp folder per case.
  TempDir dir;
  const std::string ours = dir.file("ours." + c.ext), tool = dir.file("tool." + c.ext);
  // Ours always runs first. In an OursFails case the ffmpeg tool never runs at all.
  const TRunResult mine = RunTool(true, c, ours, dir.path());

  // A refusal must do three things: exit non-zero, say `why` somewhere in its output, and leave no
  // output file behind, not even a partial one.
  if (c.compare == TCompare::OursFails) {
    EXPECT_NE(mine.status, 0) << mine.out;
    EXPECT_NE(mine.out.find(c.why), std::string::npos) << mine.out;
    EXPECT_FALSE(std::filesystem::exists(ours));
    return;
  }
  // The ffmpeg tool writes its output before either status is asserted, so a failure of ours still
  // leaves both runs' text in the report.
  const TRunResult theirs = RunTool(false, c, tool, dir.path());
  ASSERT_EQ(mine.status, 0) << mine.out;
  ASSERT_EQ(theirs.status, 0) << theirs.out;
  // Checked in Frames and Layout cases alike: a difference by design may change timing or content,
  // but never which kinds of streams are written.
  EXPECT_EQ(StreamKinds(ours), StreamKinds(tool));
  const std::vector<std::string> a = FrameLines(ours), b = FrameLines(tool);
  // Guards against a vacuous pass: if ours' output cannot be decoded, both frame lists could be
  // empty and compare equal.
  ASSERT_FALSE(a.empty());
  if (c.compare == TCompare::Frames) {
    // Per-stream counts are compared first, so a dropped or extra frame is reported as a count.
    // The loop then names only the first differing line, which usually pinpoints the cause; later
    // lines would differ as a consequence.
    EXPECT_EQ(FrameCounts(a), FrameCounts(b));
    // The loop stops at the shorter list, so it never reads past either list's end; a difference
    // in length is already reported by the counts above.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (a[i] != b[i]) {
        ADD_FAILURE() << "frame line " << i << " differs\n  ours: " << a[i] << "\n  tool: " << b[i];
        break;
      }
  }
  // Extra checks run for Frames and Layout cases. In a Layout case they, together with the stream
  // kinds, are all that is checked.
  if (c.check) c.check(ours, tool);
}

// The fixture adds nothing; it only lets the table below be run as parameterised tests.
class Fidelity : public ::testing::TestWithParam<TFidelityCase> {};

TEST_P(Fidelity, SameWordsSameResult) { CompareWithTheTool(GetParam()); }

// Compares the raw ffprobe text, so tags and chapter times must match exactly, order included.
void SameTags(const std::string& ours, const std::string& tool) { EXPECT_EQ(Tags(ours), Tags(tool)); }

// The hashes of one stream's frames, in order (what the frames hold, not when).
std::vector<std::string> Hashes(const std::vector<std::string>& lines, const std::string& stream) {
  // The prefix test includes the comma, so asking for stream "1" matches lines starting with "1,"
  // but never lines for stream "10". The hash is the text after a line's last comma; any leading
  // space is kept on both sides, so the comparison is unaffected.
  std::vector<std::string> hashes;
  for (const std::string& l : lines)
    if (l.compare(0, stream.size() + 1, stream + ",") == 0) hashes.push_back(l.substr(l.rfind(',') + 1));
  return hashes;
}

// The same sound in the same frames (stream 1), whatever their times.
void SameSound(const std::string& ours, const std::string& tool) {
  // Only hashes are compared, so the same decoded samples split into the same frames pass even
  // when the timestamps differ, as in the join and loop cases that use this.
  EXPECT_EQ(Hashes(FrameLines(ours), "1"), Hashes(FrameLines(tool), "1"));
}

// The frames' lines above count from each output's start: where the streams start is checked apart.
void SameStartTimes(const std::string& ours, const std::string& tool) {
  // One start_time value per stream, compared across the two outputs. framemd5 timestamps alone
  // would not show a shifted start.
  EXPECT_EQ(Probe(ours, "stream=start_time"), Probe(tool, "stream=start_time"));
}

void NoTitles(const std::string& ours, const std::string&) {
  // Any occurrence of a word anywhere in ours' tag and chapter text fails, whether in a key or a
  // value. The tool's output is not looked at.
  const std::string tags = Tags(ours);
  // The words searched for are ones the "-map_metadata -1" case expects to have been dropped from
  // the tags of fid_tags.mkv.
  for (const char* word : {"Tagged", "Somebody", "First", "Second", "eng", "Pictures"})
    EXPECT_EQ(tags.find(word), std::string::npos) << word << " in\n" << tags;
}

// The first stream (pictures) and the second (sound) of an MP4 end together, within
// `tolerance` seconds: the sound neither stops short of the pictures nor runs past them.
void SoundEndsWithThePictures(const std::string& file, double tolerance) {
  // Stream ends are taken in stream order, so this relies on the pictures being stream 0 and the
  // sound stream 1, as the "-map 0:v -map 1:a" cases that call it arrange.
  const std::vector<double> ends = ProbeStreamEnds(file);
  // Fewer than two ends would make ends[1] out of range, so the check stops there instead.
  ASSERT_GE(ends.size(), 2u);
  // Symmetric: sound ending early by more than the tolerance fails just as sound running past the
  // pictures does.
  EXPECT_NEAR(ends[1], ends[0], tolerance) << "pictures end at " << ends[0] << " s, sound at " << ends[1] << " s";
}

// Each case is written in field order: name, args, ext, then optionally compare, why, two_pass and
// check. "@/" in an argument means the media folder.
const TFidelityCase CCases[] = {
    // Stream copies into four containers.
    {"CopyIntoMatroska", {"-i", "@/fid_src.mp4", "-c", "copy"}, "mkv"},
    {"CopyIntoMp4", {"-i", "@/fid_src.mp4", "-c", "copy"}, "mp4"},
    {"CopyIntoMov", {"-i", "@/fid_src.mp4", "-c", "copy"}, "mov"},
    {"CopyIntoTransportStream", {"-i", "@/fid_src.mp4", "-c", "copy"}, "ts"},
    // Matroska counts in milliseconds, MP4 in samples: copied sound keeps its samples' spacing.
    {"CopySoundFromMillisecondsIntoSamples", {"-i", "@/desc_tracks.mkv", "-map", "0:v", "-map", "0:a", "-c", "copy"}, "mp4",
     TCompare::Frames, "", false,
     [](const std::string& ours, const std::string& tool) {
       // The pictures' average rate is the source's 25/1, not one measured from Matroska's
       // rounded milliseconds.
       EXPECT_EQ(Probe(ours, "stream=avg_frame_rate", "v"), Probe(tool, "stream=avg_frame_rate", "v"));
       // Matching the tool is not enough on its own: both tools must also give exactly 25/1, so a
       // rate shared by both but measured from the rounded milliseconds still fails.
       EXPECT_EQ(Probe(ours, "stream=avg_frame_rate", "v"), std::vector<std::string>{"25/1"});
     }},
    // Encoders, and the filters people use most.
    {"Mpeg4AndAac", {"-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"Mpeg2AndMp2", {"-i", "@/fid_src.mp4", "-c:v", "mpeg2video", "-c:a", "mp2"}, "mpg"},
    {"X264OneThread", {"-i", "@/fid_src.mp4", "-c:v", "libx264", "-threads", "1", "-c:a", "copy"}, "mkv"},
    {"MjpegFromOrdinaryVideo", {"-i", "@/fid_src.mp4", "-c:v", "mjpeg", "-an"}, "avi"},
    {"Scale", {"-i", "@/fid_src.mp4", "-vf", "scale=160:120", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"CropAndPad", {"-i", "@/fid_src.mp4", "-vf", "crop=200:160:10:20,pad=240:200:20:20", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"TwoPasses", {"-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-b:v", "300k", "-an"}, "mkv", TCompare::Frames, "", true},
    {"FrameRateOfTheFilters", {"-i", "@/fid_src.mp4", "-vf", "fps=10", "-c:v", "mpeg4", "-an"}, "mp4"},
    {"FpsFilterAtTheNtscRate", {"-i", "@/fid_src.mp4", "-vf", "fps=30000/1001", "-c:v", "mpeg4", "-an"}, "mp4"},
    {"HalfRateSourceDoubled", {"-i", "@/half_rate.avi", "-r", "25", "-c:v", "mpeg4"}, "mp4"},
    {"VariableRateToConstant", {"-i", "@/fid_vfr.mkv", "-c:v", "mpeg4"}, "mp4"},
    {"FpsModeCfr", {"-i", "@/fid_vfr.mkv", "-fps_mode", "cfr", "-c:v", "mpeg4"}, "mkv"},
    {"GapsLeftByTheFiltersIntoMp4", {"-i", "@/fid_src.mp4", "-vf", "select=not(mod(n\\,3))", "-c:v", "mpeg4", "-an"}, "mp4"},
    {"InputRateRetimesThePictures", {"-r", "10", "-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-an"}, "mkv", TCompare::Frames,
     "", false, [](const std::string& ours, const std::string&) { EXPECT_NEAR(ProbeDuration(ours), 7.5, 0.15); }},
    {"InputRateOfARawStream", {"-r", "10", "-i", "@/odd_es.h264", "-c:v", "mpeg4"}, "mkv"},
    {"RateOfAConstantRateFile", {"-i", "@/fid_src.mp4", "-r", "15", "-c:v", "mpeg4", "-an"}, "mp4"},
    {"RateDownIntoMatroska", {"-i", "@/fid_src.mp4", "-r", "15", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"RateUpTo29_97", {"-i", "@/fid_src.mp4", "-r", "30000/1001", "-c:v", "mpeg4", "-an"}, "mp4"},
    {"AviDropsInsteadOfRepeating", {"-i", "@/fid_src.mp4", "-r", "24", "-c:v", "mpeg4", "-an"}, "avi"},
    {"OnePictureAsJpeg", {"-ss", "1", "-i", "@/fid_src.mp4", "-frames:v", "1"}, "jpg"},
    {"AnimatedGif", {"-i", "@/fid_src.mp4", "-t", "1"}, "gif"},
    {"DvdTarget", {"-i", "@/fid_src.mp4", "-target", "pal-dvd"}, "mpg"},
    {"PhoneVideo", {"-i", "@/fid_src.mp4", "-c:v", "h263", "-s", "176x144", "-c:a", "aac", "-ar", "8000", "-ac", "1", "-b:a", "12k"}, "3gp"},
    // Sound: filters, resampling, downmixing, encoders of their own rate and format.
    {"Mp3", {"-i", "@/fid_src.mp4", "-vn", "-c:a", "libmp3lame", "-b:a", "128k"}, "mp3"},
    {"FlacWithoutLoss", {"-i", "@/fid_src.mp4", "-vn"}, "flac"},
    {"OpusAt48kHz", {"-i", "@/fid_src.mp4", "-vn", "-c:a", "libopus"}, "opus"},
    {"AacAt48kHz", {"-i", "@/fid_src.mp4", "-vn", "-ar", "48000", "-c:a", "aac"}, "m4a"},
    {"VolumeFilter", {"-i", "@/fid_src.mp4", "-vn", "-filter:a", "volume=2", "-c:a", "pcm_s16le"}, "wav"},
    {"AudioFilterWord", {"-i", "@/fid_src.mp4", "-vn", "-af", "volume=0.5,aresample=async=1000", "-c:a", "aac"}, "m4a"},
    {"Atempo", {"-i", "@/fid_src.mp4", "-vn", "-filter:a:0", "atempo=1.5", "-c:a", "aac"}, "m4a"},
    {"LoudnormSetsTheEncodersRate", {"-i", "@/fid_src.mp4", "-vn", "-af", "loudnorm", "-c:a", "aac"}, "m4a"},
    {"FadeOnTheDecodersSamples", {"-i", "@/fid_src.mp4", "-vn", "-af", "afade=t=in:st=0:d=1"}, "wav"},
    {"Mp3TakesOnlyCoverArt", {"-i", "@/fid_src.mp4", "-ar", "48000", "-b:a", "192k"}, "mp3"},
    {"PanToMono", {"-i", "@/fid_src.mp4", "-vn", "-af", "pan=mono|c0=c0"}, "wav"},
    {"ResampledToTheEnd", {"-i", "@/fid_src.mp4", "-vn", "-ar", "22050", "-c:a", "pcm_s16le"}, "wav"},
    {"DownmixFiveOneToStereo", {"-i", "@/fid_51.ac3", "-ac", "2", "-c:a", "pcm_s16le"}, "wav"},
    // An encoder that takes 7.1 only with wide front speakers (ALAC) gets its own 8-channel layout.
    {"SevenOneIntoAlac", {"-i", "@/fid_71.flac", "-c:a", "alac"}, "m4a"},
    {"SevenOneIntoAlacWithCount", {"-i", "@/fid_71.flac", "-ac", "8", "-c:a", "alac"}, "m4a"},
    {"FiveOneIntoOpus", {"-i", "@/fid_51.ac3", "-ac", "6", "-c:a", "libopus"}, "opus"},
    // Graphs of several inputs: a picture laid over a video, two videos side by side, the
    // sound of two inputs mixed, one stream taken twice.
    {"PictureOverAVideo", {"-i", "@/fid_src.mp4", "-i", "@/fid_logo.png", "-filter_complex", "[1:v]scale=32:-1[l];[0:v][l]overlay=W-w-10:H-h-10[v]", "-map", "[v]", "-map", "0:a", "-c:v", "mpeg4", "-c:a", "aac"}, "mp4"},
    {"PictureOverAVideoWithoutLabels", {"-i", "@/fid_src.mp4", "-i", "@/fid_logo.png", "-filter_complex", "overlay=10:10", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"PictureGivenFirst", {"-i", "@/fid_logo.png", "-i", "@/fid_src.mp4", "-filter_complex", "[1:v][0:v]overlay=10:10", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"VideoOverAPicture", {"-i", "@/fid_src.mp4", "-i", "@/fid_logo.png", "-filter_complex", "[1:v][0:v]overlay", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"LoopedPictureAtItsOwnRate", {"-i", "@/fid_src.mp4", "-loop", "1", "-framerate", "5", "-i", "@/fid_logo.png", "-filter_complex", "[0:v][1:v]overlay=shortest=1", "-c:v", "mpeg4", "-an"}, "mkv"},
    // The transport stream's clock starts at 1.4 s: its pictures count from their own start.
    {"SideBySideWithATransportStream", {"-i", "@/fid_src.mp4", "-i", "@/fid_src.ts", "-filter_complex", "[0:v][1:v]hstack", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"GeneratedInputOverAVideo", {"-i", "@/fid_src.mp4", "-f", "lavfi", "-i", "color=c=blue:s=64x64:r=5:d=1", "-filter_complex", "[0:v][1:v]overlay=eof_action=pass", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"SoundOfTwoInputsMixed", {"-i", "@/fid_src.mp4", "-i", "@/fid_1s.wav", "-filter_complex", "[0:a][1:a]amix=inputs=2", "-vn", "-c:a", "aac"}, "m4a"},
    {"SoundOfTwoInputsMixedWithoutLabels", {"-i", "@/fid_src.mp4", "-i", "@/fid_1s.wav", "-filter_complex", "amix=inputs=2:duration=first", "-vn"}, "wav"},
    {"SourceFilterInTheGraph", {"-i", "@/fid_src.mp4", "-filter_complex", "color=c=red:s=64x48:d=1[c];[0:v][c]overlay=eof_action=pass", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"MovieSourceInTheGraph", {"-i", "@/fid_src.mp4", "-filter_complex", "movie=@/fid_logo.png[l];[0:v][l]overlay=5:5[v]", "-map", "[v]", "-c:v", "mpeg4"}, "mkv"},
    {"OneStreamTakenTwice", {"-i", "@/fid_src.mp4", "-filter_complex", "[0:v]scale=160:120,boxblur=4[bg];[0:v]scale=80:60[fg];[bg][fg]overlay=40:30", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"SoundOfTwoInputsMixedBesidePictures", {"-i", "@/fid_src.mp4", "-i", "@/fid_1s.wav", "-filter_complex", "[0:a][1:a]amix=inputs=2", "-c:v", "mpeg4", "-c:a", "aac"}, "mp4",
     TCompare::Layout,
     "amix keeps the longer input (3 s) as it is told; the tool, writing pictures too, ends the mix soon after the "
     "shorter one (1.09 s)",
     false, [](const std::string& ours, const std::string&) {
       // Only ours is checked: the tool's mix ends at about 1.09 s, so the sound stream's end is
       // expected near 3.0 s, within 50 ms, and exactly two streams must be present.
       const std::vector<double> ends = ProbeStreamEnds(ours);
       ASSERT_EQ(ends.size(), 2u);
       EXPECT_NEAR(ends[1], 3.0, 0.05);
     }},
    // The longer input (here the transport stream, with its start point) drives the job.
    {"StartPointOnTheLongerInput", {"-i", "@/fid_src.mp4", "-ss", "1", "-i", "@/fid_src.ts", "-filter_complex", "[0:v][1:v]overlay", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"Mp2OfTheLongerInputMixed", {"-i", "@/fid_src.mp4", "-i", "@/fid_src.ts", "-filter_complex", "[0:a][1:a]amix", "-vn", "-c:a", "aac"}, "m4a"},
    {"SeekOnAnInputTheGraphReads", {"-i", "@/conv_long.mp4", "-ss", "1", "-i", "@/fid_src.ts", "-filter_complex", "[0:v][1:v]overlay", "-c:v", "mpeg4", "-an"}, "mkv",
     TCompare::OursFails, "Input #1 is read by the filter graph \"[0:v][1:v]overlay\" itself, where -ss before it cannot be applied"},
    {"Mp2OfATransportStreamInAGraph", {"-i", "@/conv_long.mp4", "-i", "@/fid_src.ts", "-filter_complex", "[0:a][1:a]amix", "-vn", "-c:a", "aac"}, "m4a",
     TCompare::OursFails, "The MP2 sound of input #1 cannot be read by the filter graph \"[0:a][1:a]amix\" itself"},
    // An input read again (-stream_loop): each read follows on from the one before.
    {"LoopedInputEncoded", {"-stream_loop", "2", "-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"LoopedInputCopied", {"-stream_loop", "2", "-i", "@/fid_src.mp4", "-c", "copy"}, "mkv"},
    {"LoopedWithoutEndUpToALength", {"-stream_loop", "-1", "-i", "@/fid_src.mp4", "-t", "7", "-c:v", "mpeg4", "-c:a", "aac"}, "mp4"},
    {"LoopedTransportStream", {"-stream_loop", "1", "-i", "@/fid_src.ts", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"LoopedPicture", {"-stream_loop", "4", "-framerate", "2", "-i", "@/fid_logo.png", "-c:v", "mpeg4", "-pix_fmt", "yuv420p"}, "mp4"},
    {"LoopedFromAStartPoint", {"-ss", "1", "-stream_loop", "1", "-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv",
     TCompare::Layout,
     "where the second read begins, two sound frames are timed to follow on from the first read's last; the tool "
     "times them by their packets, moved by the first read's length from the packet the seek landed on (1004 and 9 "
     "samples early): the same samples in the same frames",
     false, SameSound},
    // Which streams are taken without -map, and one taken by its number.
    {"DefaultStreamsBesideATimecodeTrack", {"-i", "@/fid_timecode.mp4", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"DefaultStreamsBesideADataStream", {"-i", "@/fid_data.ts", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"OptionalMapMatchingNothing", {"-i", "@/fid_src.mp4", "-map", "0:v", "-map", "0:a:0", "-map", "0:s?", "-c:v", "mpeg4", "-c:a", "mp2"}, "mkv"},
    {"SecondSoundTrackByNumber", {"-i", "@/multi.ts", "-map", "0:2", "-c:a", "aac"}, "m4a"},
    // Cutting: seeking, lengths, ends.
    // An output's start and end between two pictures: the end counts in the encoder's slots.
    {"OutputCutBetweenPictures", {"-i", "@/fid_src.mp4", "-ss", "0.5", "-to", "1.5", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"OutputCutBetweenPicturesWithSound", {"-i", "@/fid_src.mp4", "-ss", "0.5", "-t", "1", "-c:v", "mpeg4", "-c:a", "aac"}, "mp4"},
    {"InputSeekOutputEnd", {"-ss", "0.5", "-i", "@/fid_src.mp4", "-to", "1", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"InputSeek", {"-ss", "1", "-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    // The seek must land before the start point, never after it: what lies between is kept.
    {"InputSeekInTransportStream", {"-ss", "1", "-i", "@/fid_src.ts", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"InputSeekFromTheEnd", {"-sseof", "-1", "-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"InputSeekClockText", {"-ss", "00:00:01.000", "-i", "@/fid_src.mp4", "-t", "00:00:01.500", "-c:v", "mpeg4", "-an"}, "mkv"},
    {"OutputSeekAndLength", {"-i", "@/fid_src.mp4", "-ss", "0.5", "-t", "1.3", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"LengthOfSound", {"-i", "@/fid_src.mp4", "-vn", "-t", "1.5", "-c:a", "aac"}, "m4a"},
    {"OutputTo", {"-i", "@/fid_src.mp4", "-to", "2", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"Shortest", {"-i", "@/fid_src.mp4", "-i", "@/fid_1s.wav", "-map", "0:v", "-map", "1:a", "-shortest", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"FrameLimit", {"-i", "@/fid_src.mp4", "-frames:v", "30", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"FilterComplexLabelled", {"-i", "@/fid_src.mp4", "-filter_complex", "[0:v]scale=160:120[v];[0:a]volume=0.5[a]", "-map", "[v]", "-map", "[a]", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    {"FiltersGiveTheirFormat", {"-i", "@/fid_src.mp4", "-vf", "format=gray", "-c:v", "ffv1", "-an"}, "mkv",
     TCompare::Frames, "", false,
     [](const std::string& ours, const std::string&) { EXPECT_EQ(Probe(ours, "stream=pix_fmt"), std::vector<std::string>{"gray"}); }},
    {"SizeAfterTheFilters", {"-i", "@/fid_src.mp4", "-vf", "crop=100:100", "-s", "160x120", "-c:v", "mpeg4", "-an"}, "mkv",
     TCompare::Frames, "", false,
     [](const std::string& ours, const std::string&) {
       // The crop leaves 100x100, yet the output is 160x120, which shows that "-s" is applied
       // after the "-vf" filters.
       EXPECT_EQ(Probe(ours, "stream=width,height"), (std::vector<std::string>{"160", "120"}));
     }},
    {"TurnedPictureEncodedUpright", {"-i", "@/desc_rotated.mp4", "-c:v", "mpeg4", "-an"}, "mp4", TCompare::Frames, "", false,
     [](const std::string& ours, const std::string&) {
       // Width and height come out swapped relative to the stored 320x240 shown in the next case,
       // so the picture was turned before encoding.
       EXPECT_EQ(Probe(ours, "stream=width,height"), (std::vector<std::string>{"240", "320"}));
     }},
    {"TurnedPictureKeptAsStored", {"-noautorotate", "-i", "@/desc_rotated.mp4", "-c:v", "mpeg4", "-an"}, "mp4",
     TCompare::Layout, "with -noautorotate the picture is encoded as stored and the output has no display rotation; the "
     "tool copies the source's rotation", false,
     [](const std::string& ours, const std::string&) {
       // With "-noautorotate" the stored 320x240 is kept, and no rotation side data may remain: an
       // empty list from ffprobe.
       EXPECT_EQ(Probe(ours, "stream=width,height"), (std::vector<std::string>{"320", "240"}));
       EXPECT_EQ(Probe(ours, "stream_side_data=rotation"), std::vector<std::string>{});
     }},
    {"TurnedPictureScaledAfterTurning", {"-i", "@/desc_rotated.mp4", "-s", "120x160", "-c:v", "mpeg4", "-an"}, "mp4"},
    {"BurnedSubtitlesAtTheirEdges", {"-i", "@/fid_src.mp4", "-vf", "subtitles=@/desc_subtitles.srt", "-c:v", "mpeg4", "-an"}, "mkv"},
    // Chains joined by labels into a graph of one way in and one way out (the palette recipe).
    {"FilterComplexPaletteGif", {"-i", "@/fid_src.mp4", "-filter_complex", "fps=10,scale=160:-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse"}, "gif"},
    {"FilterComplexChainsJoined", {"-i", "@/fid_src.mp4", "-filter_complex", "[0:v]scale=160:120[x];[x]hflip[out]", "-map", "[out]", "-c:v", "mpeg4"}, "mkv"},
    {"FilterComplexSoundJoined", {"-i", "@/fid_src.mp4", "-filter_complex", "[0:a]asplit[a][b];[a][b]amix=inputs=2[mixed]", "-map", "[mixed]", "-c:a", "aac"}, "m4a"},
    {"FilterComplexUnlabelled", {"-i", "@/fid_src.mp4", "-filter_complex", "scale=160:120", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv"},
    // Metadata and chapters.
    {"CopytsAfterTheInput", {"-ss", "1", "-i", "@/fid_src.mp4", "-copyts", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv",
     TCompare::Frames, "", false, SameStartTimes},
    {"CopytsKeepsATransportStreamsClock", {"-i", "@/fid_src.ts", "-copyts", "-c", "copy"}, "mkv", TCompare::Frames, "",
     false, SameStartTimes},
    {"UsedStreamsStartTheClock", {"-i", "@/fid_ps.mpg", "-vf", "yadif=1", "-c:v", "mpeg4", "-an"}, "mkv", TCompare::Frames, "",
     false, SameStartTimes},
    {"ConcatListEncoded", {"-f", "concat", "-i", "@/fid_concat.txt", "-c:v", "mpeg4", "-c:a", "mp2"}, "mkv",
     TCompare::Layout,
     "the sound frame that holds the join is timed 20 ms earlier than the tool's (the frames overlap at the join in "
     "both): the same samples in the same frames",
     false, SameSound},
    {"ConcatListCopiedIntoMatroska", {"-f", "concat", "-i", "@/fid_concat.txt", "-c", "copy"}, "mkv"},
    {"TagsAndChaptersKept", {"-i", "@/fid_tags.mkv", "-c", "copy"}, "mkv", TCompare::Frames, "", false, SameTags},
    {"MapMetadataNone", {"-i", "@/fid_tags.mkv", "-map_metadata", "-1", "-c", "copy"}, "mkv", TCompare::Frames, "", false,
     [](const std::string& ours, const std::string& tool) { NoTitles(ours, tool); }},
    {"Disposition", {"-i", "@/fid_src.mp4", "-c", "copy", "-disposition:a:0", "0", "-disposition:v:0", "default+forced"}, "mkv",
     TCompare::Frames, "", false,
     [](const std::string& ours, const std::string& tool) {
       // ffprobe lists default and then forced for each stream, in stream order. The expected
       // {"1","1","0","0"} is the video stream with both flags set, followed by the sound stream
       // with both cleared.
       const std::string entries = "stream_disposition=default,forced";
       EXPECT_EQ(Probe(ours, entries), Probe(tool, entries));
       EXPECT_EQ(Probe(ours, entries), (std::vector<std::string>{"1", "1", "0", "0"}));
     }},
    // Differences by design.
    // A jittered clock read as 1000 pictures a second: Matroska keeps each picture's time.
    {"JitteredClockIntoMatroska", {"-i", "@/odd_norate.ts", "-c:v", "mpeg4", "-c:a", "mp2"}, "mkv"},
    {"JitteredClockIntoMp4", {"-i", "@/odd_norate.ts", "-c:v", "mpeg4", "-an"}, "mp4", TCompare::Layout,
     "MP4 slots pictures at a fixed rate: ours takes the guessed 30 a second; the tool repeats pictures up to 1000 a "
     "second (over 2,000 pictures for 2 s)",
     false, [](const std::string& ours, const std::string&) {
       // With "-an" there is one stream, so exactly one nb_frames value is expected.
       const std::vector<std::string> n = Probe(ours, "stream=nb_frames");
       ASSERT_EQ(n.size(), 1u);
       // At the guessed 30 pictures a second for about 2 s, roughly 60 pictures are written; 62
       // leaves a small margin and stays far below the tool's count of over 2,000.
       EXPECT_LE(std::stoi(n[0]), 62);
     }},
    {"FileSizeLimitWithAUnit", {"-i", "@/fid_src.mp4", "-fs", "100k", "-c:v", "mpeg4", "-c:a", "mp2"}, "mkv",
     TCompare::Layout,
     "the output ends a few pictures after the tool's (both pass the limit by the muxer's last cluster)", false,
     [](const std::string& ours, const std::string& tool) {
       // Within what the tool writes past the limit, and far from the whole 3 s.
       EXPECT_LE(std::filesystem::file_size(ours), std::filesystem::file_size(tool) + 16 * 1024);
       // Ours may run past the tool by up to 16 KiB, but it must still stop well short of the 3 s
       // source.
       EXPECT_LT(ProbeDuration(ours), 2.0);
     }},
    {"InputSeekAndTo", {"-ss", "0.5", "-to", "2", "-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-an"}, "mkv", TCompare::Layout,
     "the tool writes one picture past the 1.5 s asked for (38 pictures, to 1.58 s); ours ends at 1.5 s",
     false,
     [](const std::string& ours, const std::string&) { EXPECT_LE(ProbeDuration(ours), 1.55); }},
    {"ShortestWithLongerSound", {"-i", "@/fid_tags.mkv", "-i", "@/fid_src.mp4", "-map", "0:v", "-map", "1:a", "-shortest", "-c:v", "mpeg4", "-c:a", "aac"},
     "mp4", TCompare::Layout,
     "the pictures (2 s) end first: ours reads the sound on to their end and cuts it there to the sample; the tool "
     "stops reading at once and ends it at its first packet past that (2.04 s)",
     false, [](const std::string& ours, const std::string&) { SoundEndsWithThePictures(ours, 0.023); }},
    {"ShortestWithLongerSoundBesideCopiedPictures", {"-i", "@/fid_src.mp4", "-i", "@/copy_src.mp4", "-map", "0:v", "-map", "1:a", "-shortest", "-c:v", "copy", "-c:a", "aac"},
     "mp4", TCompare::Layout,
     "copied pictures with B-frames (3 s) end first: the sound is read by their decoding times, not ahead of them by "
     "the reordering, and cut at their end to the sample; the tool ends it at 3.018 s",
     false, [](const std::string& ours, const std::string&) { SoundEndsWithThePictures(ours, 0.005); }},
    {"DecoderAskedToDownmix", {"-ac", "2", "-i", "@/fid_51.ac3", "-c:a", "pcm_s16le"}, "wav", TCompare::Layout,
     "-ac before the input asks the AC-3 decoder for two channels; the tool leaves the decoder at six", false,
     [](const std::string& ours, const std::string&) { EXPECT_EQ(Probe(ours, "stream=channels"), std::vector<std::string>{"2"}); }},
    // Nothing to convert.
    {"SeekFromTheEndNeedsANegativeTime", {"-sseof", "1", "-i", "@/fid_src.mp4", "-c:v", "mpeg4"}, "mkv", TCompare::OursFails,
     "-sseof value must be negative"},
    {"SeekPastTheEnd", {"-ss", "10", "-i", "@/fid_src.mp4", "-c:v", "mpeg4", "-c:a", "aac"}, "mkv", TCompare::OursFails,
     "nothing to convert after 10 s: the input ends at 3 s"},
};

// Tests are named after each case's name, so every name must be unique and contain only letters,
// digits and underscores, as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Table, Fidelity, ::testing::ValuesIn(CCases),
                         [](const ::testing::TestParamInfo<TFidelityCase>& p) { return p.param.name; });

// The graph opens the second input by its name: quotes, brackets, separators of the graph's
// own syntax and a backslash in it are taken as they are.
TEST(FidelityOddNames, GraphReadsAnInputWithAnOddName) {
  // The odd file is built inside the temp folder. Its path has no "@/", so Expand passes it to
  // both tools unchanged.
  TempDir dir;
  const std::string odd = dir.file("lo go's [x],y;z:w=1 \\ ü.png");
  std::filesystem::copy_file(CMedia + "/fid_logo.png", odd);
  // The case is built inline and checked as Frames: the overlay must be identical despite the
  // name's quotes, brackets, separators and backslash.
  CompareWithTheTool(
      {"OddName", {"-i", "@/fid_src.mp4", "-i", odd, "-filter_complex", "[0:v][1:v]overlay=5:5", "-c:v", "mpeg4", "-an"}, "mkv"});
}

// A segment muxer takes the streams the format of its segments' names takes: the same
// segments as the tool's, each with the same frames.
TEST(FidelitySegments, SegmentsOfTheFormatTheirNamesSay) {
  // Both tools write numbered segments side by side into one folder, with the prefixes "ours" and
  // "tool".
  TempDir dir;
  for (const bool ours : {true, false}) {
    // The segment muxer replaces "%03d" in the name with the segment number, giving names such as
    // "ours000.mp4" that Segment() rebuilds below.
    const std::string name = dir.file(std::string(ours ? "ours" : "tool") + "%03d.mp4");
    std::vector<std::string> argv = ours ? std::vector<std::string>{CTool, "-y"}
                                         : std::vector<std::string>{CFfmpeg, "-nostdin", "-v", "error", "-y"};
    // The streams are copied, so no encoder runs and only the format's bitexact flag is needed. A
    // one-second segment time splits the source into several files.
    argv.insert(argv.end(), {"-i", CMedia + "/fid_src.mp4", "-c", "copy", "-f", "segment", "-segment_time", "1",
                             "-fflags", "+bitexact", name});
    // A failing tool stops the test at once, before any segment is compared.
    const TRunResult r = vx_test::Run(argv, true);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Counts the tool's segments, stopping at the first missing number. Ours must have each of them,
  // with both a video and an audio stream, and identical frame lines.
  int segments = 0;
  for (int i = 0; std::filesystem::exists(dir.file(Segment("tool", i))); ++i, ++segments) {
    SCOPED_TRACE(i);
    const std::string ours = dir.file(Segment("ours", i)), tool = dir.file(Segment("tool", i));
    ASSERT_TRUE(std::filesystem::exists(ours));
    EXPECT_EQ(StreamKinds(ours), (std::vector<std::string>{"video", "audio"}));
    EXPECT_EQ(FrameLines(ours), FrameLines(tool));
  }
  // At least two segments, so a muxer that ignored the segment time and wrote a single file fails.
  EXPECT_GE(segments, 2);
  // Ours may not write a segment beyond the tool's last one, so the two sets of segments match in
  // number as well as content.
  EXPECT_FALSE(std::filesystem::exists(dir.file(Segment("ours", segments))));
}

}  // namespace
