// The decoder component on generated files: the description text checked against ffprobe,
// the records, failures, attaching to a transcoder's input, the read time-out, the event
// before stream probing and options that hold for one opening.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include "components_support.h"
#include "probe.h"
#include "stalling_server.h"
#include "test_support.h"
#include "transcoder.h"
#include "vexlo/exceptions.h"
#include "vexlo/ff_decoder.h"
#include "vexlo/platform.h"

using namespace vx;
using namespace vx_test;

namespace {

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // Each pass cuts out the piece from pos up to the next separator, then moves pos past the
  // separator. For example, "a\r\nb\r\n" split at "\r\n" gives {"a", "b"}, and pos finishes at 6,
  // the text's size. Empty text gives no lines and passes the check below.
  for (size_t e; (e = text.find(end, pos)) != std::string::npos; pos = e + end.size())
    lines.push_back(text.substr(pos, e - pos));
  // Text that does not end with the separator leaves a trailing piece that is never returned. This
  // check reports that piece instead of dropping it silently.
  EXPECT_EQ(pos, text.size()) << "text after the last line end";
  return lines;
}

std::string One(const std::string& file, const std::string& entry, const std::string& select = "") {
  const std::vector<std::string> v = Probe(file, entry, select);
  // When Probe gives nothing, this returns an empty string rather than indexing an empty vector,
  // so callers can test for "" or "N/A" safely.
  return v.empty() ? "" : v[0];
}

// "hh:mm:ss.zzz" of ffprobe's "s.uuuuuu", milliseconds truncated.
std::string Hms(const std::string& seconds) {
  const size_t dot = seconds.find('.');
  const long s = std::stol(seconds.substr(0, dot));
  // The fraction is padded with zeros and then cut to three digits, so it is truncated, not
  // rounded. For example, "3725.1" gives s = 3725 and ms "100", which prints as "01:02:05.100".
  const std::string ms = (seconds.substr(dot + 1) + "000").substr(0, 3);
  char buf[32];
  // "%.2ld" is a precision, so each field has at least two digits. Hours are not capped at 24.
  std::snprintf(buf, sizeof(buf), "%.2ld:%.2ld:%.2ld.%s", s / 3600, s / 60 % 60, s % 60, ms.c_str());
  return buf;
}

// ffprobe's tags of a section (of one stream when select is given) as the description's
// metadata lines, "language" left out.
std::vector<std::string> TagLines(const std::string& file, const std::string& entries, const std::string& select,
                                  const std::string& indent) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  if (!select.empty()) argv.insert(argv.end(), {"-select_streams", select});
  // "-of default=nw=1" makes ffprobe print bare "key=value" lines, and stream tags come out as
  // "TAG:key=value".
  argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1", file});
  std::istringstream in(Run(argv).out);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) {
    // rfind with position 0 is a prefix test. Any line that is not a tag is skipped.
    if (l.rfind("TAG:", 0) != 0) continue;
    const size_t eq = l.find('=');
    // The key lies between the four characters of "TAG:" and the first '='. Everything after that
    // '=' is the value, so a value may itself contain '='.
    const std::string key = l.substr(4, eq - 4), value = l.substr(eq + 1);
    if (key == "language") continue;
    char buf[512];
    // The key is left-aligned in 16 columns after the indent and two spaces, the layout the
    // description uses for its metadata lines. A line longer than the buffer is truncated.
    std::snprintf(buf, sizeof(buf), "%s  %-16s: %s", indent.c_str(), key.c_str(), value.c_str());
    out.push_back(buf);
  }
  return out;
}

// The text after "Stream #0:<i>...: " in ffprobe's own dump.
std::string ProbeStreamTail(const std::string& file, int index) {
  std::istringstream in(Run({"ffprobe", "-hide_banner", file}, true).out);
  const std::string mark = "Stream #0:" + std::to_string(index);
  for (std::string l; std::getline(in, l);) {
    const size_t at = l.find(mark);
    if (at == std::string::npos) continue;
    // The text is taken from the first ": " after the mark, which skips anything between the index
    // and the colon, such as a language in parentheses.
    const size_t colon = l.find(": ", at + mark.size());
    if (colon != std::string::npos) return l.substr(colon + 2);
  }
  return "";
}

}  // namespace

class DecoderInfo : public ::testing::Test {
 protected:
  // The libraries are loaded once, before the first test of the suite. Tests that unload them must
  // load them again.
  static void SetUpTestSuite() { LoadLibraries(); }
};

TEST_F(DecoderInfo, DescriptionOfAFileWithVideoTwoAudioStreamsAndTags) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(CInfoFile)) << d.LastErrMsg();
  const std::vector<std::string> lines = SplitLines(d.GetFileInfoText(), "\r\n");

  // The expected text is built from ffprobe's answers, in the same order the description prints
  // them: name and format, size, file tags, the duration line, then each stream.
  std::vector<std::string> expected = {
      "File Name: " + CInfoFile,
      "Format Name: " + One(CInfoFile, "format=format_name"),
      "Format Long Name: " + One(CInfoFile, "format=format_long_name"),
  };
  const long size = std::stol(One(CInfoFile, "format=size"));
  ASSERT_GT(size, 1024);
  // The expected size line is only ever formed in KB. The test stops here if the generated file
  // falls outside 1 KB to 1 MB.
  ASSERT_LE(size, 1048576);
  char buf[64];
  std::snprintf(buf, sizeof(buf), "File Size: %.2f KB", size / 1024.0);
  expected.push_back(buf);
  expected.push_back("Metadata:");
  for (const std::string& l : TagLines(CInfoFile, "format_tags", "", "")) expected.push_back(l);
  expected.push_back("Duration: " + Hms(One(CInfoFile, "format=duration")) + ", start: " +
                     One(CInfoFile, "format=start_time") + ", bitrate: " +
                     std::to_string(std::stol(One(CInfoFile, "format=bit_rate")) / 1000) + " kb/s");
  // The loop covers exactly three streams, matching the file's one video and two audio streams.
  for (int i = 0; i < 3; ++i) {
    const std::string sel = std::to_string(i);
    const std::string lang = One(CInfoFile, "stream_tags=language", sel);
    const std::string start = One(CInfoFile, "stream=start_time", sel);
    const std::string duration = One(CInfoFile, "stream=duration", sel);
    const std::string tail = ProbeStreamTail(CInfoFile, i);
    ASSERT_FALSE(tail.empty());
    expected.push_back("  Stream #" + sel + (lang.empty() ? "" : "(" + lang + ")") + ", " +
                       One(CInfoFile, "stream=time_base", sel) + ": " + tail +
                       (start == "N/A" ? "" : ", start: " + start) +
                       (duration == "N/A" ? "" : ", duration: " + Hms(duration)));
    const std::vector<std::string> tags = TagLines(CInfoFile, "stream_tags", sel, "  ");
    // A stream's "Metadata:" header appears only when it has tags other than language.
    if (!tags.empty()) expected.push_back("  Metadata:");
    expected.insert(expected.end(), tags.begin(), tags.end());
  }
  EXPECT_EQ(lines, expected);
}

TEST_F(DecoderInfo, RecordsAndCountsOfTheFile) {
  TFFDecoder d;
  // The format is forced by name here, and it is read back through ForceFormat.
  ASSERT_TRUE(d.LoadFile(CInfoFile, "matroska")) << d.LastErrMsg();
  EXPECT_EQ(d.ForceFormat(), "matroska");
  EXPECT_EQ(d.GetFileName(), CInfoFile);
  EXPECT_EQ(d.FileSize(), std::stol(One(CInfoFile, "format=size")));
  EXPECT_EQ(d.StreamCount(), 3);
  EXPECT_EQ(d.VideoStreamCount(), 1);
  EXPECT_EQ(d.AudioStreamCount(), 2);
  EXPECT_EQ(d.SubtitleStreamCount(), 0);
  EXPECT_EQ(d.FirstVideoStreamIndex(), 0);
  EXPECT_EQ(d.FirstAudioStreamIndex(), 1);
  EXPECT_EQ(d.FirstSubtitleStreamIndex(), -1);

  const TFileStreamInfo f = d.GetFileStreamInfo();
  EXPECT_EQ(f.Title, "Vexlo Info Clip");
  EXPECT_EQ(f.Comment, "line one");
  EXPECT_EQ(f.Year, 2021);
  EXPECT_EQ(f.Track, 7);
  EXPECT_EQ(f.TimeStamp, INT64_C(1577934245000000));  // 2020-01-02T03:04:05Z
  EXPECT_EQ(f.Author, "");
  EXPECT_NEAR(f.Duration, std::stod(One(CInfoFile, "format=duration")) * 1e6, 1);

  const TVideoStreamInfo v = d.FirstVideoStreamInfo();
  EXPECT_EQ(v.Width, 320);
  EXPECT_EQ(v.Height, 240);
  EXPECT_FLOAT_EQ(v.AspectRatio, 4.0f / 3.0f);
  EXPECT_EQ(v.PixFmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(v.FrameRate.num, 25);
  EXPECT_EQ(v.FrameRate.den, 1);
  // Matroska counts in milliseconds.
  EXPECT_EQ(v.StartTimeScaled, std::llround(std::stod(One(CInfoFile, "stream=start_time", "0")) * 1e6));
  // A start in milliseconds times 1000 gives the microseconds of StartTimeScaled, which holds
  // because of the time base noted above.
  EXPECT_EQ(v.StartTime * 1000, v.StartTimeScaled);
  EXPECT_EQ(v.CodecName.rfind("mpeg4", 0), 0u) << v.CodecName;

  const TAudioStreamInfo a1 = d.FirstAudioStreamInfo();
  const TAudioStreamInfo a2 = d.GetAudioStreamInfos(2);
  EXPECT_EQ(a1.Language, "eng");
  EXPECT_EQ(a2.Language, "fre");
  EXPECT_EQ(a1.SampleRate, 44100);
  EXPECT_EQ(a2.SampleRate, 22050);
  EXPECT_EQ(a1.Channels, 1);
  EXPECT_EQ(a2.SampleFormat, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(a1.CodecName.rfind("mp2", 0), 0u) << a1.CodecName;

  // Closing resets each record to its unloaded value: counts and size go to -1, the text is empty,
  // and any later query reports "file not loaded.".
  d.CloseFile();
  EXPECT_EQ(d.FileHandle(), nullptr);
  EXPECT_EQ(d.StreamCount(), -1);
  EXPECT_EQ(d.FileSize(), -1);
  EXPECT_EQ(d.ForceFormat(), "");
  EXPECT_EQ(d.GetFileStreamInfo().StartTime, AV_NOPTS_VALUE);
  EXPECT_EQ(d.GetFileInfoText(), "");
  EXPECT_EQ(d.LastErrMsg(), "file not loaded.");
}

struct TLoadFailure {
  const char* name;
  std::string file;  // "@" stands for the text file the test writes
  std::string format;
  std::string message;  // "@" stands for the file name
};

// With this printer, gtest names the failing case by its name rather than dumping the struct's
// bytes.
void PrintTo(const TLoadFailure& f, std::ostream* os) { *os << f.name; }

class LoadFailure : public DecoderInfo, public ::testing::WithParamInterface<TLoadFailure> {};

TEST_P(LoadFailure, ReturnsFalseWithTheMessageAndNoFile) {
  TempDir dir;
  const std::string text = dir.file("notes.mkv");
  WriteFile(text, "These are not the bytes of any media file.\n");
  // Only the first '@' is replaced, either with the written text file or with the case's own path.
  const auto fill = [&](std::string s) {
    const size_t at = s.find('@');
    if (at != std::string::npos) s.replace(at, 1, GetParam().file == "@" ? text : GetParam().file);
    return s;
  };
  TFFDecoder d;
  // A good file is opened first, so the checks below show that a failed opening also closes what
  // was already open.
  ASSERT_TRUE(d.LoadFile(CAudioOnlyFile));  // a failing opening closes what was open
  EXPECT_FALSE(d.LoadFile(fill("@"), GetParam().format));
  EXPECT_EQ(d.LastErrMsg(), fill(GetParam().message));
  EXPECT_EQ(d.FileHandle(), nullptr);
  EXPECT_EQ(d.StreamCount(), -1);
  EXPECT_EQ(d.ForceFormat(), "");
  // The component is usable again.
  EXPECT_TRUE(d.LoadFile(CInfoFile)) << d.LastErrMsg();
}

// The name generator gives each instance the case's name, so failures read as
// Files/LoadFailure.../Missing and so on.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailure,
    ::testing::Values(TLoadFailure{"Missing", VX_MEDIA "/no_such_file.mkv", "", "@: No such file or directory"},
                      TLoadFailure{"NotMedia", "@", "", "@: Invalid data found when processing input"},
                      TLoadFailure{"UnknownFormat", CInfoFile, "no_such_format",
                                   "Unknown input format: no_such_format"}),
    [](const ::testing::TestParamInfo<TLoadFailure>& p) { return p.param.name; });

// Queries that cannot be answered give the record of -1 values and say why.
TEST_F(DecoderInfo, WrongStreamQueriesGiveEmptyRecords) {
  TFFDecoder d;
  const auto video_empty = [](const TVideoStreamInfo& v) {
    return v.Width == -1 && v.Height == -1 && v.AspectRatio == -1.0f && v.PixFmt == AV_PIX_FMT_NONE &&
           v.FrameRate.num == -1 && v.FrameRate.den == -1 && v.StartTime == -1 && v.CodecName.empty();
  };
  EXPECT_TRUE(video_empty(d.FirstVideoStreamInfo()));
  EXPECT_EQ(d.LastErrMsg(), "file not loaded.");

  ASSERT_TRUE(d.LoadFile(CAudioOnlyFile)) << d.LastErrMsg();
  // Each query runs just before its message is checked, because every query overwrites LastErrMsg.
  // Reordering the cases or the lines inside the loop would check one query's message against
  // another's.
  const struct {
    std::function<bool()> query;
    const char* message;
  } cases[] = {
      {[&] { return video_empty(d.GetVideoStreamInfos(-1)); }, "no video stream."},
      {[&] { return d.GetSubtitleStreamInfos(-1).CodecName.empty(); }, "no subtitle stream."},
      {[&] { return d.GetAudioStreamInfos(3).SampleRate == -1; }, "stream index #3 is invalid."},
      {[&] { return video_empty(d.GetVideoStreamInfos(0)); }, "stream #0 is not video stream."},
      {[&] { return !d.IsAudioStream(7); }, "stream index #7 is invalid."},
      {[&] { return d.GetProgrames(0).id == -1 && d.GetProgrames(0).discard == AVDISCARD_NONE; }, "no program found."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.query()) << c.message;
    EXPECT_EQ(d.LastErrMsg(), c.message);
  }
  EXPECT_TRUE(d.IsAudioStream(0));
  EXPECT_FALSE(d.IsVideoStream(0));
  EXPECT_EQ(d.FirstAudioStreamInfo().SampleRate, 8000);
}

// The encoder component attaches a decoder to every input its transcoder opened: the
// decoder reads it but never closes it.
TEST_F(DecoderInfo, AttachesToATranscodersInputWithoutOwningIt) {
  TTranscoder job;
  // The transcoder must have parsed its options before opt_input_file opens the input. The context
  // belongs to the job's first input entry.
  job.ParseOptions("");
  ASSERT_GE(job.opt_input_file(nullptr, CInfoFile), 0) << job.LastErrMsg();
  AVFormatContext* ic = job.Finput_files[0].ctx.get();
  {
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(CAudioOnlyFile));
    // Attaching replaces the file the decoder opened itself with the borrowed context. OwnHandle
    // then reports that the decoder does not own it.
    d.SetFileHandle(ic);
    EXPECT_FALSE(d.OwnHandle());
    EXPECT_EQ(d.StreamCount(), 3);
    EXPECT_EQ(d.FileSize(), std::stol(One(CInfoFile, "format=size")));
    EXPECT_EQ(d.GetFileInfoText().rfind("File Name: " + CInfoFile + "\r\nFormat Name: matroska,webm\r\n", 0), 0u);
    d.SetFileHandle(ic);  // the same context: nothing happens
    EXPECT_EQ(d.FileHandle(), ic);
    d.CloseFile();
    EXPECT_EQ(d.StreamCount(), -1);
    // The decoder is attached again just before it is destroyed, so the destructor runs while it
    // holds the borrowed context.
    d.SetFileHandle(ic);
  }  // destroyed while attached
  AVPacket* pkt = ff::av_packet_alloc();
  // A packet can still be read after the decoder is gone, which shows the context was left open.
  // Finalize then releases it through its owner.
  EXPECT_GE(ff::av_read_frame(ic, pkt), 0);
  ff::av_packet_free(&pkt);
  job.Finalize();
}

// A server that accepts and then says nothing: the opening gives up after the read time-out.
TEST_F(DecoderInfo, StalledInputEndsAfterTheReadTimeout) {
  TStallingServer server;
  ASSERT_TRUE(server.Listening());
  LogCapture log;
  TFFDecoder d;
  // With a short ReadTimeout, the opening against the silent server fails quickly instead of
  // blocking.
  d.ReadTimeout = 300;
  EXPECT_FALSE(d.LoadFile(server.Url(), "mpegts"));
  // The error message starts with the URL and ": ", the same form as the file failures.
  EXPECT_EQ(d.LastErrMsg().rfind(server.Url() + ": ", 0), 0u) << d.LastErrMsg();
  EXPECT_TRUE(log.Contains("connecting/reading timeout"));
}

// The handler sees the opened context before probing, on the main thread when asked.
TEST_F(DecoderInfo, BeforeFindStreamInfoRunsOnTheMainThreadWhenAsked) {
  for (const bool main_thread : {true, false}) {
    TFFDecoder d;
    d.TriggerEventInMainThread = main_thread;
    int calls = 0;
    bool on_main = false;
    unsigned streams_seen = 99;
    d.OnBeforeFindStreamInfo = [&](void* sender, AVFormatContext* ic) {
      ++calls;
      on_main = IsMainThread();
      // The sender is compared as a TCustomDecoder pointer because that is the type the handler is
      // passed, and its address need not equal a pointer to the derived object.
      EXPECT_EQ(sender, static_cast<void*>(static_cast<TCustomDecoder*>(&d)));
      streams_seen = ic->nb_streams;
    };
    std::atomic<bool> done{false};
    bool loaded = false;
    // The load runs on a worker thread. The main thread pumps CheckSynchronize, so a handler
    // queued to the main thread can run; it allows up to 1000 rounds of 10.
    std::thread worker([&] {
      loaded = d.LoadFile(CInfoFile);
      done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i) CheckSynchronize(10);
    // Joining orders the worker's writes to loaded, calls and streams_seen before the checks read
    // them.
    worker.join();
    EXPECT_TRUE(loaded) << d.LastErrMsg();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(on_main, main_thread);
    EXPECT_EQ(streams_seen, 3u);  // matroska knows its streams from the header
  }
}

// Options given before an opening hold for that opening only.
TEST_F(DecoderInfo, OptionsHoldForOneOpening) {
  LogCapture log;
  TFFDecoder d;
  // An unknown option is refused at once rather than at the next opening.
  EXPECT_FALSE(d.opt_default("no_such_option", "1"));
  ASSERT_TRUE(d.opt_default("sws_flags", "bilinear"));
  // opt_default accepts this option, but the matroska demuxer leaves it unused, which the log line
  // below reports.
  ASSERT_TRUE(d.opt_default("video_size", "64x48"));  // a demuxer option matroska does not take
  ASSERT_TRUE(d.LoadFile(CInfoFile)) << d.LastErrMsg();
  EXPECT_EQ(d.FormatConverter().sws_flags(), SWS_BILINEAR);
  EXPECT_TRUE(log.Contains("Option video_size not found, ignored."));
  ASSERT_TRUE(d.LoadFile(CInfoFile)) << d.LastErrMsg();
  // The second opening gets no options, so the converter is back to bicubic.
  EXPECT_EQ(d.FormatConverter().sws_flags(), SWS_BICUBIC);
}

// Without the decoder libraries the component refuses to open and destroys cleanly.
TEST_F(DecoderInfo, WithoutTheLibraries) {
  // Only the decoder libraries are unloaded. The test loads them again at the end so later tests
  // in the process still work.
  FFLoader.Unload(CDecoderLibraries);
  {
    TFFDecoder d;
    EXPECT_FALSE(d.AVLibLoaded());
    try {
      d.LoadFile(CInfoFile);
      ADD_FAILURE() << "LoadFile did not raise";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Library avcodec not loaded.");
    }
    // SetFileHandle must raise before it uses the handle, so any non-null pointer serves here.
    EXPECT_THROW(d.SetFileHandle(reinterpret_cast<AVFormatContext*>(&d)), Exception);
    EXPECT_FALSE(d.opt_default("b", "1000"));
    EXPECT_EQ(d.LastErrMsg(), "libav not loaded.");
    // Loading the libraries through the component itself makes it usable inside the same scope.
    EXPECT_TRUE(d.LoadAVLib(""));
    EXPECT_TRUE(d.LoadFile(CAudioOnlyFile)) << d.LastErrMsg();
  }
  LoadLibraries();
}
