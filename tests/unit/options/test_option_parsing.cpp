/*
 * Drives the option parser of TJobOptions with text command lines and checks where each word
 * lands: the per-stream specifier lists in optctx, the codec, format and scaler dictionaries in
 * FOptions, and the transcoder fields. ParseOptions applies -loglevel in a pre-pass, then matches
 * each word against the option table. In halting mode a failure raises FFmpegException with a
 * message that is also kept in FLastErrMsg and logged; otherwise it is logged and parsing goes on,
 * though malformed numbers raise EConvertError in both modes. reset_options clears settings
 * between files, and the table is checked for consistency.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <set>

#include "options_support.h"
#include "job_options.h"

using namespace vx;
using vx_test::Dict;
using vx_test::Texts;
using TTestJob = vx_test::TTestOptions;
using vx_test::Values;

class Options : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vx_test::LoadLibraries(); }
};

// A named command line plus checks on the parsed job; name becomes the test's name and PrintTo
// shows the text when a case fails.
struct TParseCase {
  const char* name;
  const char* text;
  std::function<void(TTestJob&)> check;
  friend void PrintTo(const TParseCase& c, std::ostream* os) { *os << c.text; }
};

class ParseText : public Options, public ::testing::WithParamInterface<TParseCase> {};

TEST_P(ParseText, StoresSettings) {
  TTestJob job;
  // GOptionError holds the parser's last error text, printed if the parse throws.
  ASSERT_NO_THROW(job.ParseOptions(GetParam().text)) << GOptionError();
  GetParam().check(job);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseText,
    ::testing::Values(
        TParseCase{"TimesInMicroseconds", "-ss 30 -t 10 -itsoffset 1.5",
                   [](TTestJob& j) {
                     // Times in seconds are stored as microseconds.
                     EXPECT_EQ(j.optctx.start_time, 30000000);
                     EXPECT_EQ(j.optctx.recording_time, 10000000);
                     EXPECT_EQ(j.optctx.input_ts_offset, 1500000);
                   }},
        TParseCase{"TimeStartAndLength", "-TimeStart 1.5 -TimeLength 0.25",
                   [](TTestJob& j) {
                     EXPECT_EQ(j.optctx.start_time, 1500000);
                     EXPECT_EQ(j.optctx.recording_time, 250000);
                   }},
        TParseCase{"LowerCaseTimeWords", "-timestart 2 -timelength 0.000001",
                   [](TTestJob& j) {
                     EXPECT_EQ(j.optctx.start_time, 2000000);
                     // 0.000001 s is one microsecond, so even the smallest fraction survives.
                     EXPECT_EQ(j.optctx.recording_time, 1);
                   }},
        TParseCase{"CodecNamesWithSpecifiers", "-c:v libx264 -c:a:1 aac -c copy -codec:s mov_text",
                   [](TTestJob& j) {
                     // Each -c form keeps its specifier as written; a bare -c has an empty one,
                     // shown as '=copy'.
                     EXPECT_EQ(Texts(j.optctx.codec_names), "v=libx264 a:1=aac =copy s=mov_text");
                   }},
        TParseCase{"CodecWordsKeepTheirNames", "-vcodec mpeg4 -acodec aac -scodec srt -dcodec copy",
                   [](TTestJob& j) {
                     EXPECT_EQ(Texts(j.optctx.codec_names), "v=mpeg4 a=aac s=srt d=copy");
                     // The per-type words also fill the named codec fields, next to the specifier
                     // list.
                     EXPECT_EQ(j.Fvideo_codec_name, "mpeg4");
                     EXPECT_EQ(j.Faudio_codec_name, "aac");
                     EXPECT_EQ(j.Fsubtitle_codec_name, "srt");
                   }},
        TParseCase{"BitRatesReachTheCodecSet", "-b:a 128k -b:v 200k -b:a 12.2k",
                   [](TTestJob& j) {
                     // Bit rates go into codec_opts keyed with their specifier, and a repeat
                     // replaces the earlier value, so 12.2k wins over 128k.
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "b:a"), "12.2k");
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "b:v"), "200k");
                   }},
        TParseCase{"BareBitRateMeansVideo", "-b 300k",
                   [](TTestJob& j) {
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "b:v"), "300k");
                     // A bare -b is stored as b:v, never as b.
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "b"), "<absent>");
                   }},
        TParseCase{"FlagsOptionsAppend", "-flags +global_header -flags +ildct",
                   [](TTestJob& j) {
                     // Repeated -flags values are appended, not replaced.
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "flags"), "+global_header+ildct");
                   }},
        TParseCase{"TypePrefixedCodecOptions", "-vstrict unofficial -astrict experimental -vb 800k",
                   [](TTestJob& j) {
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "vstrict"), "unofficial");
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "astrict"), "experimental");
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "vb"), "800k");
                   }},
        TParseCase{"FormatAndScalerOptions", "-packetsize 2324 -sws_flags bilinear -threads 4",
                   [](TTestJob& j) {
                     EXPECT_EQ(Dict(j.FOptions.format_opts, "packetsize"), "2324");
                     // packetsize goes to format_opts, threads to codec_opts and sws_flags to the
                     // scaler options object, read back as a flag value.
                     EXPECT_EQ(Dict(j.FOptions.codec_opts, "threads"), "4");
                     int64_t flags = 0;
                     ASSERT_GE(ff::av_opt_get_int(j.FOptions.sws_opts, "sws_flags", 0, &flags), 0);
                     EXPECT_EQ(flags, SWS_BILINEAR);
                   }},
        TParseCase{"TagsOldAndNew", "-tag:v DIVX -vtag xvid -atag mp4a -stag tx3g",
                   [](TTestJob& j) {
                     // Old and new tag words share one list, kept in the order they appear.
                     EXPECT_EQ(Texts(j.optctx.codec_tags), "v=DIVX v=xvid a=mp4a s=tx3g");
                   }},
        TParseCase{"BitstreamFilters", "-bsf:v h264_mp4toannexb -absf aac_adtstoasc -vbsf dump_extra",
                   [](TTestJob& j) {
                     EXPECT_EQ(Texts(j.optctx.bitstream_filters),
                               "v=h264_mp4toannexb a=aac_adtstoasc v=dump_extra");
                   }},
        TParseCase{"MetadataPerStream", "-metadata:s:a:0 language=eng -metadata \"title=My Clip\"",
                   [](TTestJob& j) {
                     // The specifier is everything after the first colon; the value keeps its '='
                     // and its spaces.
                     EXPECT_EQ(Texts(j.optctx.metadata), "s:a:0=language=eng =title=My Clip");
                   }},
        TParseCase{"FrameLimits", "-frames:v 10 -vframes 5 -aframes 3 -dframes 2 -fs 1000000",
                   [](TTestJob& j) {
                     // The per-type frame words map to the specifiers v, a and d in one list.
                     EXPECT_EQ(Values(j.optctx.max_frames, [](auto& u) { return u.i64; }),
                               "v=10 v=5 a=3 d=2");
                     // -fs takes unit suffixes, as the next cases check: k multiplies by 1000, Mi
                     // by 1048576 (2Mi is 2097152), and a B suffix multiplies by 8, so 1kB is
                     // 8000.
                     EXPECT_EQ(j.optctx.limit_filesize, 1000000);
                   }},
        TParseCase{"SizeWithAUnit", "-fs 100k", [](TTestJob& j) { EXPECT_EQ(j.optctx.limit_filesize, 100000); }},
        TParseCase{"SizeWithABinaryUnit", "-fs 2Mi", [](TTestJob& j) { EXPECT_EQ(j.optctx.limit_filesize, 2097152); }},
        TParseCase{"SizeInBytesCountsBits", "-fs 1kB", [](TTestJob& j) { EXPECT_EQ(j.optctx.limit_filesize, 8000); }},
        TParseCase{"PictureAndSoundPerStream",
                   "-r 30 -s 640x360 -aspect 16:9 -pix_fmt yuv420p -ar 44100 -ac:a:1 2 -rmvol 1.5",
                   [](TTestJob& j) {
                     // Rate, size, aspect and pixel format stay as text; sample rate and channel
                     // count are integers and rmvol a float.
                     EXPECT_EQ(Texts(j.optctx.frame_rates), "=30");
                     EXPECT_EQ(Texts(j.optctx.frame_sizes), "=640x360");
                     EXPECT_EQ(Texts(j.optctx.frame_aspect_ratios), "=16:9");
                     EXPECT_EQ(Texts(j.optctx.frame_pix_fmts), "=yuv420p");
                     EXPECT_EQ(Values(j.optctx.audio_sample_rate, [](auto& u) { return u.i; }), "=44100");
                     EXPECT_EQ(Values(j.optctx.audio_channels, [](auto& u) { return u.i; }), "a:1=2");
                     ASSERT_EQ(j.optctx.rematrix_volume.size(), 1u);
                     EXPECT_FLOAT_EQ(j.optctx.rematrix_volume[0].u.f, 1.5f);
                   }},
        TParseCase{"FilterChains", "-vf \"scale=640:360,negate\" -filter:a volume=2",
                   [](TTestJob& j) {
                     // -vf and -filter:a share one list, -vf stored with specifier v.
                     EXPECT_EQ(Texts(j.optctx.filters), "v=scale=640:360,negate a=volume=2");
                   }},
        TParseCase{"LaterFormatWins", "-f psp -f mp4", [](TTestJob& j) { EXPECT_EQ(j.optctx.format, "mp4"); }},
        TParseCase{"DisableFlags", "-vn -an -sn -dn -re",
                   [](TTestJob& j) {
                     // Each disable word sets its flag to 1.
                     EXPECT_EQ(j.optctx.video_disable, 1);
                     EXPECT_EQ(j.optctx.audio_disable, 1);
                     EXPECT_EQ(j.optctx.subtitle_disable, 1);
                     EXPECT_EQ(j.optctx.data_disable, 1);
                     EXPECT_EQ(j.optctx.rate_emu, 1);
                   }},
        TParseCase{"BooleansAndTheirNoForm", "-y -nostats -dump -hex -copyts -shortest -isync -xerror",
                   [](TTestJob& j) {
                     // -nostats is the no-form of stats, so it stores 0.
                     EXPECT_EQ(j.Ffile_overwrite, 1);
                     EXPECT_EQ(j.Fprint_stats, 0);
                     EXPECT_EQ(j.Fdo_pkt_dump, 1);
                     EXPECT_EQ(j.Fdo_hex_dump, 1);
                     EXPECT_EQ(j.Fcopy_ts, 1);
                     EXPECT_EQ(j.Fopt_shortest, 1);
                     EXPECT_EQ(j.Finput_sync, 1);
                     EXPECT_EQ(j.Fexit_on_error, 1);
                   }},
        TParseCase{"PerStreamBooleans", "-copyinkf:v -force_fps -nocopyinkf:a",
                   [](TTestJob& j) {
                     // A no-prefixed per-stream boolean stores 0 under its specifier; a bare word
                     // stores 1 with an empty specifier.
                     EXPECT_EQ(Values(j.optctx.copy_initial_nonkeyframes, [](auto& u) { return u.i; }),
                               "v=1 a=0");
                     EXPECT_EQ(Values(j.optctx.force_fps, [](auto& u) { return u.i; }), "=1");
                   }},
        // A switch that takes a value takes none in its "no" form: -vn after -noautorotate counts.
        TParseCase{"SwitchWithAValue", "-autorotate:v:0 0 -autorotate 7 -noautorotate:v:1 -vn",
                   [](TTestJob& j) {
                     // -autorotate 7 is stored as 1, so any nonzero value becomes 1.
                     EXPECT_EQ(Values(j.optctx.autorotate, [](auto& u) { return u.i; }), "v:0=0 =1 v:1=0");
                     EXPECT_EQ(j.optctx.video_disable, 1);
                   }},
        TParseCase{"TranscoderNumbers",
                   "-vol 512 -async 1 -adrift_threshold 0.5 -dts_delta_threshold 5 -copytb 1 "
                   "-vdt 8 -dc 10 -bits_per_raw_sample 0x0A -loop_output $10",
                   [](TTestJob& j) {
                     // Integer words accept 0x and $ as hex prefixes: 0x0A gives 10 and $10 gives
                     // 16.
                     EXPECT_EQ(j.Faudio_volume, 512);
                     EXPECT_EQ(j.Faudio_sync_method, 1);
                     EXPECT_FLOAT_EQ(j.Faudio_drift_threshold, 0.5f);
                     EXPECT_FLOAT_EQ(j.Fdts_delta_threshold, 5.0f);
                     EXPECT_EQ(j.Fcopy_tb, 1);
                     EXPECT_EQ(j.Fvideo_discard, 8);
                     EXPECT_EQ(j.Fintra_dc_precision, 10);
                     EXPECT_EQ(j.Fframe_bits_per_raw_sample, 10);
                     EXPECT_EQ(j.Floop_output, 16);
                   }},
        TParseCase{"QualityAliases", "-qscale 3 -qscale:a 4 -aq 5 -q:v 2",
                   [](TTestJob& j) {
                     // All quality words fill one qscale list: a bare -qscale counts as video and
                     // -aq as audio, in command order.
                     EXPECT_EQ(Values(j.optctx.qscale, [](auto& u) { return static_cast<int>(u.dbl); }),
                               "v=3 a=4 a=5 v=2");
                   }},
        TParseCase{"MuxerSettings", "-muxdelay 0.5 -muxpreload 0.25 -map_chapters 1 -itsscale:v 1.5",
                   [](TTestJob& j) {
                     EXPECT_FLOAT_EQ(j.optctx.mux_max_delay, 0.5f);
                     EXPECT_FLOAT_EQ(j.optctx.mux_preload, 0.25f);
                     EXPECT_EQ(j.optctx.chapters_input_file, 1);
                     ASSERT_EQ(j.optctx.ts_scale.size(), 1u);
                     // -itsscale:v keeps its specifier in ts_scale.
                     EXPECT_EQ(j.optctx.ts_scale[0].specifier, "v");
                     EXPECT_DOUBLE_EQ(j.optctx.ts_scale[0].u.dbl, 1.5);
                   }},
        TParseCase{"AttachmentsAndStatistics", "-attach a.ttf -attach b.ttf -vstats_file v.log",
                   [](TTestJob& j) {
                     // Each -attach adds a file; -vstats_file sets the statistics name directly.
                     EXPECT_EQ(j.optctx.attachments, (std::vector<std::string>{"a.ttf", "b.ttf"}));
                     EXPECT_EQ(j.Fvstats_filename, "v.log");
                   }},
        TParseCase{"VstatsNamesTheFileByTime", "-vstats",
                   [](TTestJob& j) {
                     // A bare -vstats builds a six-digit name, which the expected name ties to the
                     // time.
                     EXPECT_TRUE(std::regex_match(j.Fvstats_filename, std::regex("vstats_[0-9]{6}\\.log")))
                         << j.Fvstats_filename;
                   }},
        TParseCase{"HookWordsChangeNothing",
                   "-AudioHook -VideoInputHook -VideoOutputHook -FrameInputHook -FrameOutputHook -Join",
                   [](TTestJob& j) {
                     // These words are accepted and leave both dictionaries and the hook flag
                     // untouched.
                     EXPECT_EQ(ff::av_dict_count(j.FOptions.codec_opts), 0);
                     EXPECT_EQ(ff::av_dict_count(j.FOptions.format_opts), 0);
                     EXPECT_FALSE(j.Fusing_vhook);
                   }},
        TParseCase{"InformationWordsAreIgnored", "-h -version -formats",
                   [](TTestJob&) {
                     // Information words are skipped without raising; the note left in
                     // GOptionError names formats.
                     EXPECT_EQ(GOptionError(), "options \"formats\" not supported, ignore");
                   }},
        TParseCase{"HookPictureDepth", "-VideoHookBitsPixel 16",
                   [](TTestJob& j) { EXPECT_EQ(j.VideoHookBitsPixel(), 16); }},
        TParseCase{"DeprecatedDeviceWords", "-vc 1 -tvstd pal",
                   [](TTestJob& j) {
                     // The device words -vc and -tvstd go to format_opts as channel and standard.
                     EXPECT_EQ(Dict(j.FOptions.format_opts, "channel"), "1");
                     EXPECT_EQ(Dict(j.FOptions.format_opts, "standard"), "pal");
                   }}),
    [](const ::testing::TestParamInfo<TParseCase>& p) { return p.param.name; });

TEST_F(Options, ResetKeepsAnInputsRecordingTime) {
  TTestJob job;
  job.ParseOptions("-ss 30 -t 10 -c:v mpeg4 -b:v 1M");
  // For an input (1) start_time is cleared but recording_time kept; lists and codec_opts are
  // emptied while the scaler options object stays.
  job.reset_options(job.optctx, 1, false);
  EXPECT_EQ(job.optctx.start_time, 0);
  EXPECT_EQ(job.optctx.recording_time, 10000000);
  EXPECT_TRUE(job.optctx.codec_names.empty());
  EXPECT_EQ(Dict(job.FOptions.codec_opts, "b:v"), "<absent>");
  ASSERT_NE(job.FOptions.sws_opts, nullptr);

  job.ParseOptions("-f mp4 -fs 100 -muxdelay 2 -map_chapters 0");
  // For an output (0) recording time, size limit and chapter input return to their maximum values
  // and the mux delay to 0.7.
  job.reset_options(job.optctx, 0, false);
  EXPECT_EQ(job.optctx.recording_time, INT64_MAX);
  EXPECT_EQ(job.optctx.limit_filesize, INT64_MAX);
  EXPECT_EQ(job.optctx.chapters_input_file, INT32_MAX);
  EXPECT_FLOAT_EQ(job.optctx.mux_max_delay, 0.7f);
  EXPECT_TRUE(job.optctx.format.empty());

  // The release-only form frees the scaler options and codec_opts, leaving null pointers.
  job.reset_options(job.optctx, 0, true);  // the release-only form
  EXPECT_EQ(job.FOptions.sws_opts, nullptr);
  EXPECT_EQ(job.FOptions.codec_opts, nullptr);
}

// Without a reset between calls settings add up: lists append, while single values such as the
// format are overwritten.
TEST_F(Options, TextsBeforeOneFileAccumulate) {
  TTestJob job;
  job.ParseOptions("-f avi -c:v mpeg4");
  job.ParseOptions("-f mp4 -c:a aac");
  EXPECT_EQ(job.optctx.format, "mp4");
  EXPECT_EQ(Texts(job.optctx.codec_names), "v=mpeg4 a=aac");
}

TEST_F(Options, RecordingTimestampBecomesCreationTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  TTestJob job;
  job.ParseOptions("-timestamp 2020-01-02T03:04:05.600Z");
  EXPECT_EQ(Texts(job.optctx.metadata), "=creation_time=2020-01-02 03:04:06 UTC");
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  job.ParseOptions("-timestamp 2020-01-02T03:04:05Z");
  EXPECT_EQ(job.optctx.metadata.back().u.str, "creation_time=2020-01-02 11:04:05 UTC+08:00");
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// -loglevel sets both GAVLogLevel and the library's own level.
TEST_F(Options, LogLevelWordActsFirst) {
  TTestJob job;
  const int before = GAVLogLevel();
  job.ParseOptions("-loglevel quiet");
  EXPECT_EQ(GAVLogLevel(), AV_LOG_QUIET);
  EXPECT_EQ(ff::av_log_get_level(), AV_LOG_QUIET);
  job.ParseOptions("-v 40");
  EXPECT_EQ(GAVLogLevel(), 40);
  // The pre-pass runs before the failing word: the level is already set when parsing stops.
  EXPECT_THROW(job.ParseOptions("-bogus 1 -loglevel error"), FFmpegException);
  EXPECT_EQ(GAVLogLevel(), AV_LOG_ERROR);
  // The global level is restored because the remaining tests share it.
  SetGAVLogLevel(before);
}

struct TFailCase {
  const char* name;
  const char* text;
  const char* message;
  friend void PrintTo(const TFailCase& c, std::ostream* os) { *os << c.text; }
};

class HaltingFailure : public Options, public ::testing::WithParamInterface<TFailCase> {};

// Messages of several lines are joined with CR LF, and only their first line is looked for in the
// log.
TEST_P(HaltingFailure, RaisesWithTheMessage) {
  TTestJob job;
  vx_test::LogCapture log;
  try {
    job.ParseOptions(GetParam().text);
    FAIL() << "no exception";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
    // The same text stays in FLastErrMsg after the raise.
    EXPECT_EQ(job.FLastErrMsg, GetParam().message);
  }
  // The first line of the message reached the log.
  const std::string msg = GetParam().message;
  EXPECT_TRUE(log.Contains(msg.substr(0, msg.find('\r')))) << log.All();
}

// Failing texts in halting mode: when a word's value fails, a 'Failed to set value' line follows
// the cause; a word without a value, a stray word and a failed -vhook give one line.
INSTANTIATE_TEST_SUITE_P(
    Table, HaltingFailure,
    ::testing::Values(
        TFailCase{"UnknownWord", "-ar 44100 -foo 1",
                  "Unrecognized option \"foo\"\r\nFailed to set value \"1\" for option \"foo\""},
        TFailCase{"NoFormOfNonBoolean", "-nofoo", "Unrecognized option \"nofoo\""},
        TFailCase{"NoFormOfValueOption", "-noar", "Unrecognized option \"noar\""},
        TFailCase{"MissingArgument", "-sn -ss", "Missing argument for option \"ss\""},
        TFailCase{"NonOptionWord", "-sn stray", "Failed to parse options on stray"},
        TFailCase{"HyphenAlone", "- -sn", "Failed to parse options on -"},
        TFailCase{"EmptyWord", "\"\" -sn", "Failed to parse options"},
        TFailCase{"InputFileWord", "-i a.avi",
                  "options \"i\" not supported\r\nFailed to set value \"a.avi\" for option \"i\""},
        TFailCase{"RemovedCrop", "-croptop 10",
                  "Option \"croptop\" has been removed, use the crop filter instead\r\n"
                  "Failed to set value \"10\" for option \"croptop\""},
        TFailCase{"RemovedPad", "-padcolor red",
                  "Option \"padcolor\" has been removed, use the pad filter instead\r\n"
                  "Failed to set value \"red\" for option \"padcolor\""},
        TFailCase{"BadLogLevel", "-loglevel loud",
                  "Invalid loglevel \"loud\". Possible levels are numbers or:\r\n\"quiet\"\r\n"
                  "\"panic\"\r\n\"fatal\"\r\n\"error\"\r\n\"warning\"\r\n\"info\"\r\n\"verbose\"\r\n"
                  "\"debug\"\r\n\r\nFailed to set value \"loud\" for option \"loglevel\""},
        TFailCase{"BadMaxAlloc", "-max_alloc lots",
                  "Invalid max_alloc \"lots\".\r\nFailed to set value \"lots\" for option \"max_alloc\""},
        TFailCase{"BadScalerValue", "-sws_flags nonsense",
                  "Error setting option \"sws_flags\"\r\n"
                  "Failed to set value \"nonsense\" for option \"sws_flags\""},
        TFailCase{"BadTimeStart", "-TimeStart 1,5",
                  "Expected double for TimeStart but found 1,5\r\n"
                  "Failed to set value \"1,5\" for option \"TimeStart\""},
        TFailCase{"BadHookDepthText", "-VideoHookBitsPixel deep",
                  "'deep' is not a valid integer value\r\n"
                  "Failed to set value \"deep\" for option \"VideoHookBitsPixel\""},
        TFailCase{"MapNotYetAvailable", "-map 0:1",
                  "Option \"map\" is not available yet\r\nFailed to set value \"0:1\" for option \"map\""},
        TFailCase{"TargetNotYetAvailable", "-target pal-dvd",
                  "Option \"target\" is not available yet\r\n"
                  "Failed to set value \"pal-dvd\" for option \"target\""},
        TFailCase{"MissingHookModule", "-vhook /nonexistent/hook.so",
                  "Failed to add video hook function: /nonexistent/hook.so"}),
    [](const ::testing::TestParamInfo<TFailCase>& p) { return p.param.name; });

struct TConvertCase {
  const char* text;
  const char* message;
};

// Conversion errors raise EConvertError whatever HaltOnInvalidOption says: trailing letters,
// integers past their range, exponents or fractions in int64 values, and bad durations or dates
// are rejected.
TEST_F(Options, MalformedNumbersRaiseInBothModes) {
  const TConvertCase cases[] = {
      {"-ar 12abc", "Expected integer for ar but found 12abc"},
      {"-ar 99999999999", "Expected integer for ar but found 99999999999"},
      {"-fs 1e3", "Expected int64 for fs but found 1e3"},
      {"-fs 10x", "Expected int64 for fs but found 10x"},
      {"-fs k", "Expected int64 for fs but found k"},
      {"-fs 1.5M", "Expected int64 for fs but found 1.5M"},
      {"-rmvol x", "Expected float for rmvol but found x"},
      {"-itsscale 1.5x", "Expected double for itsscale but found 1.5x"},
      {"-t 1x", "Invalid duration specification for t: 1x"},
      {"-timestamp yesterday", "Invalid date specification for timestamp: yesterday"},
  };
  for (bool halt : {true, false}) {
    for (const TConvertCase& c : cases) {
      TTestJob job;
      job.HaltOnInvalidOption = halt;
      try {
        job.ParseOptions(c.text);
        ADD_FAILURE() << c.text << " parsed";
      } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
}

// A depth not in the accepted table raises with its number and leaves the default 24.
TEST_F(Options, HookDepthOutsideTheTableRaises) {
  TTestJob job;
  try {
    job.ParseOptions("-VideoHookBitsPixel 12");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid BitsPixel 12");
  }
  EXPECT_EQ(job.VideoHookBitsPixel(), 24);
}

// With halting off each failure is logged and parsing resumes at the next word, so the valid -ar
// and -sn still apply and the final -ss only logs a missing argument.
TEST_F(Options, NonHaltingModeLogsAndGoesOn) {
  TTestJob job;
  job.HaltOnInvalidOption = false;
  vx_test::LogCapture log;
  ASSERT_NO_THROW(job.ParseOptions("-foo 1 -ar 44100 -i x.avi -nofoo -croptop 2 -sn -ss"));
  EXPECT_EQ(Values(job.optctx.audio_sample_rate, [](auto& u) { return u.i; }), "=44100");
  EXPECT_EQ(job.optctx.subtitle_disable, 1);
  for (const char* line :
       {"Unrecognized option \"foo\"", "Invalid option found while parsing options, ignore",
        "Failed to set value \"x.avi\" for option \"i\"", "Unrecognized option \"nofoo\"",
        "Missing argument for option \"ss\""})
    EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.All();
}

// assert_avoptions checks a dictionary for leftover entries: halting raises naming the key,
// non-halting keeps the message in LastErrMsg, and a null dictionary passes.
TEST_F(Options, UnconsumedOptionsHaltOrAreRemembered) {
  AVDictionary* d = nullptr;
  ff::av_dict_set(&d, "bogus", "1", 0);
  TTestJob job;
  try {
    job.assert_avoptions(d);
    ADD_FAILURE();
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()), "Option bogus not found.");
  }
  job.HaltOnInvalidOption = false;
  job.FLastErrMsg.clear();
  EXPECT_NO_THROW(job.assert_avoptions(d));
  EXPECT_EQ(job.LastErrMsg(), "Option bogus not found.");
  EXPECT_NO_THROW(job.assert_avoptions(nullptr));
  ff::av_dict_free(&d);
}

// The table holds 154 options and a final entry with a null name; names are unique and contain no
// ':', because the specifier is split off before lookup.
TEST_F(Options, TableEntriesAreConsistent) {
  TTestJob job;
  const TOptionTable& table = job.OptionTable();
  ASSERT_EQ(table.size(), 155u);
  EXPECT_EQ(table.back().name, nullptr);
  EXPECT_STREQ(table.front().name, "L");
  EXPECT_STREQ(table[table.size() - 2].name, "default");
  std::set<std::string> names;
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    const TOptionDef& po = table[i];
    ASSERT_NE(po.name, nullptr);
    EXPECT_TRUE(names.insert(po.name).second) << "duplicate " << po.name;
    EXPECT_EQ(std::string(po.name).find(':'), std::string::npos) << po.name;
    const uint32_t kind = po.flags & (OPT_STRING | OPT_BOOL | OPT_INT | OPT_INT64 | OPT_TIME |
                                      OPT_FLOAT | OPT_DOUBLE);
    // An option without a value kind needs a handler, checked in the member that OPT_FUNC2
    // selects.
    if (!kind) {
      EXPECT_TRUE((po.flags & OPT_FUNC2) ? bool(po.u.func2_arg) : bool(po.u.func_arg)) << po.name;
      continue;
    }
    // The value kind matches the destination's type.
    if (po.flags & OPT_SPEC) {
      // OPT_SPEC options point at a specifier list in TOptionsContext.
      EXPECT_TRUE(std::holds_alternative<TSpecifierList TOptionsContext::*>(po.u.off)) << po.name;
    } else if (po.flags & OPT_OFFSET) {
      // OPT_OFFSET options hold member pointers into TOptionsContext, the others plain pointers;
      // the alternative must match the value kind, BOOL sharing int32 and TIME sharing int64.
      const bool ok = (po.flags & OPT_STRING)
                          ? std::holds_alternative<std::string TOptionsContext::*>(po.u.off)
                      : (po.flags & (OPT_BOOL | OPT_INT))
                          ? std::holds_alternative<int32_t TOptionsContext::*>(po.u.off)
                      : (po.flags & (OPT_INT64 | OPT_TIME))
                          ? std::holds_alternative<int64_t TOptionsContext::*>(po.u.off)
                      : (po.flags & OPT_FLOAT)
                          ? std::holds_alternative<float TOptionsContext::*>(po.u.off)
                          : std::holds_alternative<double TOptionsContext::*>(po.u.off);
      EXPECT_TRUE(ok) << po.name;
    } else {
      const bool ok = (po.flags & OPT_STRING)   ? std::holds_alternative<std::string*>(po.u.dst_ptr)
                      : (po.flags & (OPT_BOOL | OPT_INT)) ? std::holds_alternative<int32_t*>(po.u.dst_ptr)
                      : (po.flags & (OPT_INT64 | OPT_TIME)) ? std::holds_alternative<int64_t*>(po.u.dst_ptr)
                      : (po.flags & OPT_FLOAT) ? std::holds_alternative<float*>(po.u.dst_ptr)
                                               : std::holds_alternative<double*>(po.u.dst_ptr);
      EXPECT_TRUE(ok) << po.name;
    }
  }
  // Lookup drops everything after ':', matches whole names only and keeps letter case; a miss
  // gives an entry with a null name.
  EXPECT_STREQ(find_option(table, "c:v:0").name, "c");
  EXPECT_EQ(find_option(table, "cc").name, nullptr);
  EXPECT_EQ(find_option(table, "C").name, nullptr);
}

// locate_option steps over the arguments of options that take one, so words[1] counts as the
// argument of -metadata and 3 is found; stats is found through -nostats, and -1 means absent.
// parse_loglevel returns the argument of -loglevel, or null when none follows.
TEST_F(Options, LocateOptionSkipsArguments) {
  TTestJob job;
  const std::vector<std::string> words = {"-metadata", "-v", "-nostats", "-v", "40", "-loglevel", "debug"};
  EXPECT_EQ(locate_option(words, job.OptionTable(), "v"), 3);  // the first "-v" is an argument
  EXPECT_EQ(locate_option(words, job.OptionTable(), "stats"), 2);
  EXPECT_EQ(locate_option(words, job.OptionTable(), "ss"), -1);
  EXPECT_STREQ(parse_loglevel(words, job.OptionTable()), "debug");
  EXPECT_EQ(parse_loglevel({"-loglevel"}, job.OptionTable()), nullptr);
}

// Every option text the converter's presets produce, for input and output.
TEST_F(Options, PresetTextsParseInHaltingMode) {
  // Every preset text must parse in halting mode; leading spaces are accepted.
  const char* texts[] = {
      "-b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn",
      "-b:a 256k -b:v 200k -ac 2 -ar 44100 -c:a aac -astrict experimental -vf scale=Auto -sn",
      "-b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libvorbis -c:v libtheora -vf scale=Auto -sn",
      "-b:a 128k -b:v 200k -vn -ac 2 -ar 44100 -c:a wmav2 -vf scale=Auto -sn",
      "-b:a 1400k -b:v 200k -ac 2 -ar 44100 -vf scale=Auto -sn",
      "-b:a 128k -b:v 5560k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 "
      "-tag:v DIVX -vstrict unofficial -vf scale=640:360 -sn",
      "-b:a 128k -b:v 3000k -f psp -ac 2 -ar 24000 -r 15000/1001 -c:a aac -astrict experimental "
      "-c:v mpeg4 -vf scale=320:240 -sn",
      "-b:a 128k -b:v 2000k -b:a 12.2k -ac 1 -ar 8000 -r 30 -c:v mpeg4 -tag:v DIVX -vstrict "
      "unofficial -vf scale=128:96 -sn",
      "-b:a 128k -b:v 2000k -ac 2 -ar 44100 -r 30 -c:a wmav2 -c:v wmv2 -vf scale=320:240 -sn",
      "-b:a 128k -b:v 3000k -ac 2 -ar 44100 -r 30 -c:v libxvid -vf scale=640:360 -sn",
      "-b:a 128k -b:v 3000k -vol 512 -aspect 16:9 -t 12.5 -c:v libx264 -threads 4 "
      "-vf \"crop=300:200:10:20,pad=320:240:10:20:blue,rotate=30,nativeeq=10:20,nativehue=0:50\" -sn",
      "-b:a 128k -b:v 200k -c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15000/1001 -sn",
      " -f mp4 -ss 1.5 -vn",
      " -vn",
  };
  for (const char* text : texts) {
    TTestJob job;
    EXPECT_NO_THROW(job.ParseOptions(text)) << text << ": " << GOptionError();
  }
  TTestJob job;
  // texts[7] repeats -b:a, and its later 12.2k replaces 128k.
  job.ParseOptions(texts[7]);
  EXPECT_EQ(Dict(job.FOptions.codec_opts, "b:a"), "12.2k");
  EXPECT_EQ(Dict(job.FOptions.codec_opts, "b:v"), "2000k");
  EXPECT_EQ(Texts(job.optctx.codec_tags), "v=DIVX");
  EXPECT_EQ(Texts(job.optctx.filters), "v=scale=128:96");
  EXPECT_EQ(Values(job.optctx.audio_channels, [](auto& u) { return u.i; }), "=1");
}
