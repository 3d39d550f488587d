// "-target", preset files and preset text, "-pass", "-passlogfile" and "-vsync".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "options_support.h"
#include "ffutils.h"
#include "job_files.h"

using namespace vx;
using vx_test::Dict;
using vx_test::Texts;
using vx_test::TTestJob;
using vx_test::Values;

namespace {

// Renders an integer specifier list for comparison. The expectations below show each entry as
// specifier=value joined by blanks, so an entry with no specifier reads "=48000".
std::string Ints(const TSpecifierList& list) { return Values(list, [](const TSpecOptUnion& u) { return u.i; }); }

// Path of a sample file under the VX_MEDIA folder.
std::string Media(const char* file) { return std::string(VX_MEDIA) + "/" + file; }

// Opens the inputs in order; false (with a test failure) when one cannot be opened.
bool OpenInputs(TTestJob& job, const std::vector<const char*>& files) {
  // Stops at the first input that fails, so later files stay unopened. ADD_FAILURE records the
  // error without ending the test, which leaves the caller's ASSERT_TRUE to do that.
  for (const char* f : files) {
    if (job.opt_input_file(nullptr, Media(f)) < 0) {
      ADD_FAILURE() << f << ": " << job.LastErrMsg();
      return false;
    }
  }
  return true;
}

// The message of the FFmpegException that parsing raises, or "<no exception>".
std::string RaisedBy(const std::function<void()>& parse) {
  // Only FFmpegException is caught here. Any other exception escapes to gtest, which fails the
  // test.
  try {
    parse();
  } catch (const FFmpegException& e) {
    return e.what();
  }
  return "<no exception>";
}

// The lines of the norm message are joined by CRLF and tests compare the whole text, so both the
// wording and the line breaks must match.
const char* const CNormFailure =
    "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\n"
    "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\r\n"
    "or set a framerate with \"-r xxx\".";

// A file in the test's temporary folder holding exactly these bytes.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  // Binary mode keeps the bytes exact, with no line-end translation, and trunc replaces any file
  // an earlier run left. The stream is flushed and closed when out is destroyed on return, before
  // the caller reads the file.
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return path.string();
}

// Text as UTF-16 with its byte-order mark.
std::string Utf16(const std::u16string& text, bool big_endian) {
  // Each UTF-16 unit is split into its high byte (c >> 8) and low byte (c & 0xFF). For 'g', unit
  // 0x0067, big-endian writes 00 67 and little-endian writes 67 00, after a mark that matches the
  // chosen order.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

}  // namespace

// Base fixture for every suite in this file. SetUpTestSuite runs once per derived suite, before
// its first test, so the libraries are loaded before any job parses options.
class Targets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vx_test::LoadLibraries(); }
};

// ---------------------------------------------------------------------------------------
// Words that succeed without inputs

struct TWordCase {
  // name becomes the gtest name suffix. check receives the job after its text parsed without an
  // exception and holds that case's expectations.
  const char* name;
  const char* text;
  std::function<void(TTestJob&)> check;
  friend void PrintTo(const TWordCase& c, std::ostream* os) { *os << c.text; }
};

class JobWords : public Targets, public ::testing::WithParamInterface<TWordCase> {};

// If parsing throws, GOptionError() is streamed into the failure message to show the last option
// error.
TEST_P(JobWords, StoreSettings) {
  TTestJob job;
  ASSERT_NO_THROW(job.ParseOptions(GetParam().text)) << GOptionError();
  GetParam().check(job);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobWords,
    ::testing::Values(
        TWordCase{"PalDvd", "-target pal-dvd",
                  [](TTestJob& j) {
                    // A target fills the same stores that ordinary words do. Codec names are
                    // appended as v= and a= entries and are also copied into the per-type codec
                    // name fields.
                    EXPECT_EQ(Texts(j.optctx.codec_names), "v=mpeg2video a=ac3");
                    EXPECT_EQ(j.Fvideo_codec_name, "mpeg2video");
                    EXPECT_EQ(j.Faudio_codec_name, "ac3");
                    EXPECT_EQ(j.optctx.format, "dvd");
                    // Size, rate and pixel format are added with no stream specifier, so each
                    // prints with a bare "=" prefix. DVD sets no channel count, unlike VCD and DV
                    // below.
                    EXPECT_EQ(Texts(j.optctx.frame_sizes), "=720x576");
                    EXPECT_EQ(Texts(j.optctx.frame_rates), "=25");
                    EXPECT_EQ(Texts(j.optctx.frame_pix_fmts), "=yuv420p");
                    EXPECT_EQ(Ints(j.optctx.audio_sample_rate), "=48000");
                    EXPECT_TRUE(j.optctx.audio_channels.empty());
                    // Encoder settings go into codec_opts as strings, with bit rates in plain bits
                    // per second ("6000000" rather than "6000k"). Packet size and mux rate go into
                    // format_opts instead.
                    const AVDictionary* c = j.FOptions.codec_opts;
                    EXPECT_EQ(Dict(c, "g"), "15");
                    EXPECT_EQ(Dict(c, "b:v"), "6000000");
                    EXPECT_EQ(Dict(c, "maxrate"), "9000000");
                    EXPECT_EQ(Dict(c, "minrate"), "0");
                    EXPECT_EQ(Dict(c, "bufsize"), "1835008");
                    EXPECT_EQ(Dict(c, "b:a"), "448000");
                    EXPECT_EQ(Dict(j.FOptions.format_opts, "packetsize"), "2048");
                    EXPECT_EQ(Dict(j.FOptions.format_opts, "muxrate"), "10080000");
                    // mux_preload is a float, so EXPECT_FLOAT_EQ compares within a few ulps; NTSC
                    // VCD below expects 0.44.
                    EXPECT_FLOAT_EQ(j.optctx.mux_preload, 0.0f);
                  }},
        TWordCase{"NtscVcd", "-target ntsc-vcd",
                  [](TTestJob& j) {
                    EXPECT_EQ(Texts(j.optctx.codec_names), "v=mpeg1video a=mp2");
                    EXPECT_EQ(j.optctx.format, "vcd");
                    EXPECT_EQ(Texts(j.optctx.frame_sizes), "=352x240");
                    // The NTSC rate is the exact fraction 30000/1001, and VCD leaves the pixel
                    // format list empty.
                    EXPECT_EQ(Texts(j.optctx.frame_rates), "=30000/1001");
                    EXPECT_TRUE(j.optctx.frame_pix_fmts.empty());
                    EXPECT_EQ(Ints(j.optctx.audio_sample_rate), "=44100");
                    EXPECT_EQ(Ints(j.optctx.audio_channels), "=2");
                    const AVDictionary* c = j.FOptions.codec_opts;
                    EXPECT_EQ(Dict(c, "g"), "18");
                    EXPECT_EQ(Dict(c, "b:v"), "1150000");
                    EXPECT_EQ(Dict(c, "minrate"), "1150000");
                    EXPECT_EQ(Dict(c, "bufsize"), "327680");
                    EXPECT_EQ(Dict(c, "b:a"), "224000");
                    EXPECT_EQ(Dict(j.FOptions.format_opts, "packetsize"), "2324");
                    EXPECT_EQ(Dict(j.FOptions.format_opts, "muxrate"), "1411200");
                    EXPECT_FLOAT_EQ(j.optctx.mux_preload, 0.44f);
                  }},
        TWordCase{"FilmSvcdReservesTheScanOffset", "-target film-svcd",
                  [](TTestJob& j) {
                    // Film-norm SVCD gives 480x480 at 24000/1001, with scan_offset as its own key
                    // set to "1" and no "flags" entry. Unlike VCD it sets no mux rate and no
                    // channel count.
                    EXPECT_EQ(Texts(j.optctx.frame_sizes), "=480x480");
                    EXPECT_EQ(Texts(j.optctx.frame_rates), "=24000/1001");
                    EXPECT_EQ(Dict(j.FOptions.codec_opts, "g"), "18");
                    EXPECT_EQ(Dict(j.FOptions.codec_opts, "maxrate"), "2516000");
                    EXPECT_EQ(Dict(j.FOptions.codec_opts, "scan_offset"), "1");
                    EXPECT_EQ(Dict(j.FOptions.codec_opts, "flags"), "<absent>");
                    EXPECT_EQ(Dict(j.FOptions.format_opts, "muxrate"), "<absent>");
                    EXPECT_TRUE(j.optctx.audio_channels.empty());
                  }},
        TWordCase{"PalDv", "-target pal-dv",
                  [](TTestJob& j) {
                    // DV sets the format, picture and audio settings only, with no codec names and
                    // an empty codec_opts dictionary.
                    EXPECT_TRUE(j.optctx.codec_names.empty());
                    EXPECT_TRUE(j.Fvideo_codec_name.empty());
                    EXPECT_EQ(j.optctx.format, "dv");
                    EXPECT_EQ(Texts(j.optctx.frame_sizes), "=720x576");
                    EXPECT_EQ(Texts(j.optctx.frame_pix_fmts), "=yuv420p");
                    EXPECT_EQ(Texts(j.optctx.frame_rates), "=25");
                    EXPECT_EQ(Ints(j.optctx.audio_sample_rate), "=48000");
                    EXPECT_EQ(Ints(j.optctx.audio_channels), "=2");
                    EXPECT_EQ(ff::av_dict_count(j.FOptions.codec_opts), 0);
                  }},
        TWordCase{"NtscDv", "-target ntsc-dv",
                  [](TTestJob& j) {
                    // The NTSC DV variant differs from PAL in both height and chroma layout:
                    // yuv411p against yuv420p.
                    EXPECT_EQ(Texts(j.optctx.frame_sizes), "=720x480");
                    EXPECT_EQ(Texts(j.optctx.frame_pix_fmts), "=yuv411p");
                  }},
        TWordCase{"Dv50IsFourTwoTwoUnderEveryNorm", "-target pal-dv50 -target film-dv50",
                  [](TTestJob& j) {
                    // Two targets in one text both apply, and each appends to the lists, so two
                    // entries appear in order. DV50 gives yuv422p for PAL and film alike.
                    EXPECT_EQ(Texts(j.optctx.frame_pix_fmts), "=yuv422p =yuv422p");
                    EXPECT_EQ(Texts(j.optctx.frame_rates), "=25 =24000/1001");
                  }},
        TWordCase{"TargetOverridesEarlierWords", "-b:v 3000k -s 640x360 -target pal-dvd",
                  [](TTestJob& j) {
                    // A target after other words replaces keys in codec_opts, so b:v 3000k is
                    // gone. It only appends to the lists, so the earlier -s entry stays ahead of
                    // the target's size.
                    EXPECT_EQ(Dict(j.FOptions.codec_opts, "b:v"), "6000000");
                    EXPECT_EQ(Texts(j.optctx.frame_sizes), "=640x360 =720x576");
                  }},
        TWordCase{"LaterWordsOverrideTheTarget", "-target pal-dvd -b:v 3000k -vcodec mpeg4 -f mpeg",
                  [](TTestJob& j) {
                    // Words after the target win in the dictionary and in the single-valued
                    // fields. codec_names keeps the target's two entries, followed by v=mpeg4.
                    EXPECT_EQ(Dict(j.FOptions.codec_opts, "b:v"), "3000k");
                    EXPECT_EQ(Texts(j.optctx.codec_names), "v=mpeg2video a=ac3 v=mpeg4");
                    EXPECT_EQ(j.Fvideo_codec_name, "mpeg4");
                    EXPECT_EQ(j.optctx.format, "mpeg");
                  }},
        TWordCase{"PassThree", "-pass 3", [](TTestJob& j) { EXPECT_EQ(j.Fdo_pass, 3); }},
        TWordCase{"LaterPassWins", "-pass 2 -pass 1", [](TTestJob& j) { EXPECT_EQ(j.Fdo_pass, 1); }},
        TWordCase{"VsyncMethodThenNumber", "-vsync cfr -vsync 2",
                  [](TTestJob& j) { EXPECT_EQ(j.Fvideo_sync_method, VSYNC_CFR); }},
        TWordCase{"VsyncNamesIgnoreCase", "-vsync VFR",
                  [](TTestJob& j) { EXPECT_EQ(j.Fvideo_sync_method, VSYNC_VFR); }},
        TWordCase{"VsyncMethodAfterMethod", "-vsync vfr -vsync Passthrough",
                  [](TTestJob& j) { EXPECT_EQ(j.Fvideo_sync_method, VSYNC_PASSTHROUGH); }},
        TWordCase{"VsyncNumberWhileAutomatic", "-vsync -1 -vsync 2",
                  [](TTestJob& j) { EXPECT_EQ(j.Fvideo_sync_method, VSYNC_VFR); }},
        TWordCase{"VsyncNumberAfterNumber", "-vsync 0 -vsync 1 -vsync junk",
                  [](TTestJob& j) { EXPECT_EQ(j.Fvideo_sync_method, VSYNC_PASSTHROUGH); }}),
    [](const ::testing::TestParamInfo<TWordCase>& p) { return p.param.name; });

// Quoting keeps the blank in the path. The prefix is stored in the job and also written to
// codec_opts under "passlogfile".
TEST_F(Targets, PassLogFilePrefixIsKeptAndOfferedToEncoders) {
  TTestJob job;
  job.ParseOptions("-passlogfile \"/tmp/my stats\"");
  EXPECT_EQ(job.Fpass_logfilename_prefix, "/tmp/my stats");
  // Some encoders keep their own statistics file under this option.
  EXPECT_EQ(Dict(job.FOptions.codec_opts, "passlogfile"), "/tmp/my stats");
}

// ---------------------------------------------------------------------------------------
// Words that fail (halting mode)

struct TWordFailure {
  // message is the whole exception text: the specific error, then CRLF, then the "Failed to set
  // value" line naming the value and the option.
  const char* name;
  const char* text;
  const char* message;
  friend void PrintTo(const TWordFailure& c, std::ostream* os) { *os << c.text; }
};

class JobWordFailures : public Targets, public ::testing::WithParamInterface<TWordFailure> {};

// Only the first line of the message must reach the log, and find('\r') gives its end. For a
// one-line message find returns npos, so substr takes the whole text.
TEST_P(JobWordFailures, RaiseWithTheMessage) {
  TTestJob job;
  vx_test::LogCapture log;
  EXPECT_EQ(RaisedBy([&] { job.ParseOptions(GetParam().text); }), GetParam().message);
  const std::string msg = GetParam().message;
  EXPECT_TRUE(log.Contains(msg.substr(0, msg.find('\r')))) << log.All();
}

// Names are matched case-sensitively, and an upper-case PAL- is not taken as a norm prefix, so
// PAL-dvd falls into the norm failure. -pass accepts 1 to 3 and -vsync -1 to 2, and an unknown
// vsync name gets the same range message.
INSTANTIATE_TEST_SUITE_P(
    Table, JobWordFailures,
    ::testing::Values(
        TWordFailure{"UnknownTarget", "-target pal-foo",
                     "Unknown target: pal-foo\r\nFailed to set value \"pal-foo\" for option \"target\""},
        TWordFailure{"NameIsCaseSensitive", "-target ntsc-DVD",
                     "Unknown target: ntsc-DVD\r\nFailed to set value \"ntsc-DVD\" for option \"target\""},
        // Without inputs the norm is needed before the name is looked at.
        TWordFailure{"NoNormNoInput", "-target dvd", CNormFailure},
        TWordFailure{"UnknownNameNeedsANormFirst", "-target foo", CNormFailure},
        TWordFailure{"UpperCasePrefixIsNoPrefix", "-target PAL-dvd", CNormFailure},
        TWordFailure{"PassZero", "-pass 0",
                     "The value for \"pass\" was \"0\" which is not within 1 - 3\r\n"
                     "Failed to set value \"0\" for option \"pass\""},
        TWordFailure{"PassFour", "-pass 4",
                     "The value for \"pass\" was \"4\" which is not within 1 - 3\r\n"
                     "Failed to set value \"4\" for option \"pass\""},
        TWordFailure{"PassNotANumber", "-pass x",
                     "'x' is not a valid integer value\r\nFailed to set value \"x\" for option \"pass\""},
        TWordFailure{"VsyncOutOfRange", "-vsync 3",
                     "The value for \"vsync\" was \"3\" which is not within -1 - 2\r\n"
                     "Failed to set value \"3\" for option \"vsync\""},
        TWordFailure{"VsyncUnknownName", "-vsync often",
                     "The value for \"vsync\" was \"often\" which is not within -1 - 2\r\n"
                     "Failed to set value \"often\" for option \"vsync\""},
        TWordFailure{"FpsModeDrop", "-fps_mode drop",
                     "The video sync method \"drop\" is not supported; use \"passthrough\" or \"vfr\"\r\n"
                     "Failed to set value \"drop\" for option \"fps_mode\""}),
    [](const ::testing::TestParamInfo<TWordFailure>& p) { return p.param.name; });

// Not halting does not soften the norm failure: it still throws and sets FLastErrMsg. The target
// adds nothing, so only the earlier -s entry remains.
TEST_F(Targets, NormFailureRaisesEvenWhenNotHalting) {
  TTestJob job;
  job.HaltOnInvalidOption = false;
  EXPECT_EQ(RaisedBy([&] { job.ParseOptions("-s 320x240 -target svcd"); }), CNormFailure);
  EXPECT_EQ(job.FLastErrMsg, CNormFailure);
  EXPECT_EQ(Texts(job.optctx.frame_sizes), "=320x240");  // nothing of the target applied
  EXPECT_TRUE(job.optctx.codec_names.empty());
}

// Each failing word is dropped and parsing goes on. -pass 0 leaves the earlier 2, -vsync 9 leaves
// the VSYNC_AUTO default, pal-xyz adds no frame size, and the final -ar is still applied.
TEST_F(Targets, FailingWordsAreSkippedWhenNotHalting) {
  TTestJob job;
  job.HaltOnInvalidOption = false;
  ASSERT_NO_THROW(job.ParseOptions("-pass 2 -pass 0 -vsync 9 -target pal-xyz -ar 22050"));
  EXPECT_EQ(job.Fdo_pass, 2);
  EXPECT_EQ(job.Fvideo_sync_method, VSYNC_AUTO);
  EXPECT_TRUE(job.optctx.frame_sizes.empty());
  EXPECT_EQ(Ints(job.optctx.audio_sample_rate), "=22050");
}

// ---------------------------------------------------------------------------------------
// Norm from the inputs opened so far

struct TNormCase {
  // size and rate are the single entries expected in the frame lists, and gop is the expected "g"
  // value.
  const char* name;
  std::vector<const char*> inputs;
  const char* text;
  const char* size;
  const char* rate;
  const char* gop;
  const char* logged;  // nullptr: no assumption is logged
  friend void PrintTo(const TNormCase& c, std::ostream* os) { *os << c.text; }
};

class NormFromInputs : public Targets, public ::testing::WithParamInterface<TNormCase> {};

// Inputs are opened before parsing because the norm is read from the inputs opened so far. The log
// capture starts after opening, so only messages from parsing are checked. With no logged text,
// neither assumption message may appear, and both end with "for target.".
TEST_P(NormFromInputs, PicksTheColumn) {
  const TNormCase& c = GetParam();
  TTestJob job;
  ASSERT_TRUE(OpenInputs(job, c.inputs));
  vx_test::LogCapture log;
  ASSERT_NO_THROW(job.ParseOptions(c.text)) << GOptionError();
  EXPECT_EQ(Texts(job.optctx.frame_sizes), std::string("=") + c.size);
  EXPECT_EQ(Texts(job.optctx.frame_rates), std::string("=") + c.rate);
  EXPECT_EQ(Dict(job.FOptions.codec_opts, "g"), c.gop);
  if (c.logged)
    EXPECT_TRUE(log.Contains(c.logged)) << log.All();
  else
    EXPECT_FALSE(log.Contains("for target.")) << log.All();
}

// In FirstDecidingStreamWins, multi.ts decides PAL and the later NTSC file has no effect, so VCD
// gets the PAL size 352x288 at 25 with g=15. In PrefixWinsOverTheInput, an explicit pal- prefix
// beats an NTSC input and logs no assumption.
INSTANTIATE_TEST_SUITE_P(
    Table, NormFromInputs,
    ::testing::Values(
        TNormCase{"NtscInput", {"target_ntsc.mkv"}, "-target dvd", "720x480", "30000/1001", "18",
                  "Assuming NTSC for target."},
        TNormCase{"PalInput", {"multi.ts"}, "-target dvd", "720x576", "25", "15",
                  "Assuming PAL for target."},
        // The 30 fps input (audio first, then video) decides nothing; the next input does.
        TNormCase{"FirstDecidingStreamWins", {"target_30fps.mkv", "multi.ts", "target_ntsc.mkv"},
                  "-target vcd", "352x288", "25", "15", "Assuming PAL for target."},
        TNormCase{"PrefixWinsOverTheInput", {"target_ntsc.mkv"}, "-target pal-svcd", "480x576", "25",
                  "15", nullptr}),
    [](const ::testing::TestParamInfo<TNormCase>& p) { return p.param.name; });

// An input whose streams fit neither norm leaves the norm open, so the outcome matches having no
// inputs at all.
TEST_F(Targets, InputsOfNoNormLeaveItUndetermined) {
  TTestJob job;
  ASSERT_TRUE(OpenInputs(job, {"target_30fps.mkv"}));
  EXPECT_EQ(RaisedBy([&] { job.ParseOptions("-target dvd"); }), CNormFailure);
}

// With a PAL input the norm is known, so the upper-case word is looked up as a name. It is
// reported as unknown rather than as a norm failure.
TEST_F(Targets, DetectedNormStillNeedsAKnownName) {
  TTestJob job;
  ASSERT_TRUE(OpenInputs(job, {"multi.ts"}));
  EXPECT_EQ(RaisedBy([&] { job.ParseOptions("-target PAL-dvd"); }),
            "Unknown target: PAL-dvd\r\nFailed to set value \"PAL-dvd\" for option \"target\"");
}

// ---------------------------------------------------------------------------------------
// The target's codec options are ones the 5.1 encoders accept

class TargetEncoder : public Targets, public ::testing::WithParamInterface<const char*> {};

// Checks that the encoder a target names accepts every codec option that target writes, using one
// target per norm.
TEST_P(TargetEncoder, OpensWithTheTargetsOptions) {
  TTestJob job;
  job.ParseOptions(std::string("-target ") + GetParam());
  AVFormatContext* oc = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&oc, nullptr, job.optctx.format.c_str(), nullptr), 0);
  // The target's format name must be one that libavformat can build a muxer for. The
  // function-pointer deleter frees the context however the test ends, including an ASSERT return.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> oc_owner(
      oc, [](AVFormatContext* s) { ff::avformat_free_context(s); });
  AVStream* st = ff::avformat_new_stream(oc, nullptr);
  ASSERT_NE(st, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;

  // The encoder is looked up by the name the target stored. filter_codec_opts must hand it the
  // stream-qualified "b:v" value as plain "b".
  const AVCodec* enc = ff::avcodec_find_encoder_by_name(job.Fvideo_codec_name.c_str());
  ASSERT_NE(enc, nullptr) << job.Fvideo_codec_name;
  TDictPtr opts = filter_codec_opts(job.FOptions.codec_opts, enc, oc, st);
  EXPECT_EQ(Dict(opts.get(), "b"), Dict(job.FOptions.codec_opts, "b:v"));

  TCodecContextPtr ctx = AllocCodecContext(enc);
  ASSERT_TRUE(ctx);
  // Width and height come from the last frame size entry, which is the one the target appended.
  ASSERT_GE(ff::av_parse_video_size(&ctx->width, &ctx->height,
                                    job.optctx.frame_sizes.back().u.str.c_str()), 0);
  AVRational rate{0, 0};
  ASSERT_GE(ff::av_parse_video_rate(&rate, job.optctx.frame_rates.back().u.str.c_str()), 0);
  // The time base is the inverse of the frame rate: 25/1 gives 1/25, and 30000/1001 gives
  // 1001/30000.
  ctx->time_base = AVRational{rate.den, rate.num};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  // avcodec_open2 takes the dictionary by address and leaves in it the entries it did not use.
  // Ownership passes to a raw pointer for the call and back to the smart pointer after it, so a
  // count of zero means every option was taken.
  AVDictionary* d = opts.release();
  const int ret = ff::avcodec_open2(ctx.get(), enc, &d);
  opts.reset(d);
  EXPECT_GE(ret, 0) << ErrorText(ret);
  EXPECT_EQ(ff::av_dict_count(opts.get()), 0) << "an option the encoder did not take";
}

INSTANTIATE_TEST_SUITE_P(Table, TargetEncoder,
                         ::testing::Values("pal-vcd", "ntsc-svcd", "film-dvd"));

// ---------------------------------------------------------------------------------------
// Preset text

struct TPresetCase {
  // halt is copied to HaltOnInvalidOption, and raised is the exact exception text expected. check
  // runs whether or not an exception was raised.
  const char* name;
  const char* text;
  bool halt;
  const char* raised;  // nullptr: no exception
  std::function<void(TTestJob&)> check;
  friend void PrintTo(const TPresetCase& c, std::ostream* os) { *os << c.text; }
};

class PresetText : public Targets, public ::testing::WithParamInterface<TPresetCase> {};

// RaisedBy turns a missing exception into "<no exception>", so a nullptr raised is compared
// against that text.
TEST_P(PresetText, Applies) {
  const TPresetCase& c = GetParam();
  TTestJob job;
  job.HaltOnInvalidOption = c.halt;
  vx_test::LogCapture log;
  EXPECT_EQ(RaisedBy([&] { job.ParsePresets(c.text); }), c.raised ? c.raised : "<no exception>");
  c.check(job);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresetText,
    ::testing::Values(
        TPresetCase{"LiteralLineBreak", "b=800k<CRLF>g=250", true, nullptr,
                    [](TTestJob& j) {
                      // The literal marker <CRLF> in preset text separates lines, so one string
                      // holds both settings.
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "b"), "800k");
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "g"), "250");
                    }},
        TPresetCase{"CommentsBlanksAndLineEnds",
                    "\r\n# g=1\r\n  maxrate=2M  \r\rbufsize=1M\n\t#bufsize=5\n<CRLF><crlf>=x", false,
                    nullptr,
                    [](TTestJob& j) {
                      // CR, LF and CRLF each end a line, blanks around a line are dropped, and a
                      // line whose first non-blank is # is skipped, so g=1 and bufsize=5 never
                      // apply. The last line splits into key "<crlf>" and value "x", an unknown
                      // option that is skipped because this case does not halt.
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "g"), "<absent>");
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "maxrate"), "2M");
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "bufsize"), "1M");
                      // Only the upper-case marker breaks lines.
                      EXPECT_NE(GOptionError().find("parsed as \"<crlf>\" = \"x\""), std::string::npos)
                          << GOptionError();
                    }},
        TPresetCase{"SplitAtTheFirstEqualSign", "b:v=1M=x<CRLF>packetsize=2048", true, nullptr,
                    [](TTestJob& j) {
                      // A line splits at its first equal sign, so the value keeps any later one.
                      // Keys that are format options, such as packetsize, go to format_opts.
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "b:v"), "1M=x");
                      EXPECT_EQ(Dict(j.FOptions.format_opts, "packetsize"), "2048");
                    }},
        TPresetCase{"CodecKeysGoToTheirWords", "VCodec=mpeg4<CRLF>acodec=aac<CRLF>scodec=mov_text<CRLF>dcodec=copy",
                    true, nullptr,
                    [](TTestJob& j) {
                      // Codec keys match regardless of case. They become codec name entries with
                      // the type letter as specifier, and they also set the per-type name fields.
                      EXPECT_EQ(Texts(j.optctx.codec_names), "v=mpeg4 a=aac s=mov_text d=copy");
                      EXPECT_EQ(j.Fvideo_codec_name, "mpeg4");
                      EXPECT_EQ(j.Faudio_codec_name, "aac");
                      EXPECT_EQ(j.Fsubtitle_codec_name, "mov_text");
                    }},
        TPresetCase{"SyntaxErrorHalts", "b=800k<CRLF>g<CRLF>maxrate=1M", true,
                    "Invalid syntax: \"g\"",
                    [](TTestJob& j) {
                      // When halting, lines before the bad one stay applied and the rest are not
                      // read. The message is also kept in FLastErrMsg.
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "b"), "800k");
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "maxrate"), "<absent>");
                      EXPECT_EQ(j.FLastErrMsg, "Invalid syntax: \"g\"");
                    }},
        TPresetCase{"SyntaxErrorsAreSkipped", "b=800k<CRLF>g<CRLF>=5<CRLF>g=<CRLF>maxrate=1M", false,
                    nullptr,
                    [](TTestJob& j) {
                      // A line without =, one with an empty key and one with an empty value are
                      // each a syntax error. In non-halting mode each is skipped, and GOptionError
                      // keeps only the last one, "g=".
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "b"), "800k");
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "g"), "<absent>");
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "maxrate"), "1M");
                      EXPECT_EQ(GOptionError(), "Invalid syntax: \"g=\"");
                    }},
        TPresetCase{"UnknownOptionHalts", "g=12<CRLF>foo=1<CRLF>bufsize=1M", true,
                    "Unrecognized option \"foo\"\r\n"
                    "Invalid option or argument: \"foo=1\", parsed as \"foo\" = \"1\"",
                    [](TTestJob& j) {
                      // An unknown key halts with two lines: the unrecognized option, then the
                      // line and how it was split. Settings after it are not applied.
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "g"), "12");
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "bufsize"), "<absent>");
                    }},
        TPresetCase{"UnknownOptionIsSkipped", "foo=1<CRLF>-g=3<CRLF>bufsize=1M", false, nullptr,
                    [](TTestJob& j) {
                      // Keys carry no hyphen: "-g" is not "g".
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "g"), "<absent>");
                      // Skipping goes on past each unknown line, so bufsize at the end is still
                      // set.
                      EXPECT_EQ(Dict(j.FOptions.codec_opts, "bufsize"), "1M");
                    }},
        TPresetCase{"EmptyTextDoesNothing", "", true, nullptr,
                    [](TTestJob& j) { EXPECT_EQ(ff::av_dict_count(j.FOptions.codec_opts), 0); }}),
    [](const ::testing::TestParamInfo<TPresetCase>& p) { return p.param.name; });

// ParsePresets logs the text it was given after a "ParsePresets: " prefix.
TEST_F(Targets, PresetTextIsLogged) {
  TTestJob job;
  vx_test::LogCapture log;
  job.ParsePresets("g=7");
  EXPECT_TRUE(log.Contains("ParsePresets: g=7")) << log.All();
}

// ---------------------------------------------------------------------------------------
// Preset files

struct TPresetFileCase {
  // bytes is written to the file exactly as given, including any byte-order mark.
  const char* name;
  std::string bytes;
  friend void PrintTo(const TPresetFileCase& c, std::ostream* os) { *os << c.name; }
};

class PresetFileEncoding : public Targets, public ::testing::WithParamInterface<TPresetFileCase> {};

// Each case writes its own file named after it, and the path is quoted because the temporary
// folder may contain blanks. Every encoding must give the same settings, and the passlogfile value
// must arrive as the same UTF-8 bytes even from a UTF-16 file.
TEST_P(PresetFileEncoding, AppliesEveryLine) {
  const std::string path = WriteFile(std::string("preset_") + GetParam().name + ".ffpreset",
                                     GetParam().bytes);
  TTestJob job;
  ASSERT_NO_THROW(job.ParseOptions("-vpre " + quote_cmdline_word(path))) << GOptionError();
  EXPECT_EQ(Dict(job.FOptions.codec_opts, "g"), "250");
  EXPECT_EQ(Dict(job.FOptions.codec_opts, "b:v"), "800k");
  EXPECT_EQ(Dict(job.FOptions.codec_opts, "passlogfile"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Texts(job.optctx.codec_names), "v=mpeg4");
}

// Each case varies one thing: plain LF with a comment, a UTF-8 mark with CRLF, a blank line and no
// final break, CR only with leading blanks and a tab, and UTF-16 in both byte orders.
INSTANTIATE_TEST_SUITE_P(
    Table, PresetFileEncoding,
    ::testing::Values(
        TPresetFileCase{"Utf8Lf", "g=250\n# a comment\nb:v=800k\nvcodec=mpeg4\npasslogfile=\xC3\xA9t\xC3\xA9\n"},
        TPresetFileCase{"Utf8BomCrLf",
                        "\xEF\xBB\xBFg=250\r\n\r\nb:v=800k\r\nvcodec=mpeg4\r\npasslogfile=\xC3\xA9t\xC3\xA9"},
        TPresetFileCase{"CrOnly", "  g=250\r\tb:v=800k\rvcodec=mpeg4\rpasslogfile=\xC3\xA9t\xC3\xA9\r"},
        TPresetFileCase{"Utf16Le",
                        Utf16(u"g=250\r\nb:v=800k\r\nvcodec=mpeg4\r\npasslogfile=\u00e9t\u00e9\r\n", false)},
        TPresetFileCase{"Utf16Be",
                        Utf16(u"# comment\ng=250\nb:v=800k\nvcodec=mpeg4\npasslogfile=\u00e9t\u00e9", true)}),
    [](const ::testing::TestParamInfo<TPresetFileCase>& p) { return p.param.name; });

// A missing file and a path naming a folder both give the "not found" message, followed by the
// usual failed-value line.
TEST_F(Targets, PresetFileMissing) {
  TTestJob job;
  EXPECT_EQ(RaisedBy([&] { job.ParseOptions("-fpre C:\\p\\x.txt"); }),
            "Preset file \"C:\\p\\x.txt\" not found\r\n"
            "Failed to set value \"C:\\p\\x.txt\" for option \"fpre\"");
  const std::string folder = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(RaisedBy([&] { job.ParseOptions("-apre " + quote_cmdline_word(folder)); }),
            "Preset file \"" + folder + "\" not found\r\nFailed to set value \"" + folder +
                "\" for option \"apre\"");
}

// A line with no = stops reading the file in either mode, so maxrate after it is absent even when
// not halting. In non-halting mode the message, prefixed with the file path, goes only to the log.
TEST_F(Targets, PresetFileInvalidLineStopsInBothModes) {
  const std::string path = WriteFile("preset_syntax.ffpreset", "g=250\nbufsize\nmaxrate=1M\n");
  for (bool halt : {true, false}) {
    TTestJob job;
    job.HaltOnInvalidOption = halt;
    vx_test::LogCapture log;
    const std::string msg = path + ": Invalid syntax: \"bufsize\"";
    if (halt) {
      EXPECT_EQ(RaisedBy([&] { job.ParseOptions("-spre " + quote_cmdline_word(path)); }),
                msg + "\r\nFailed to set value \"" + path + "\" for option \"spre\"");
    } else {
      EXPECT_NO_THROW(job.ParseOptions("-spre " + quote_cmdline_word(path)));
      EXPECT_TRUE(log.Contains(msg)) << log.All();
    }
    EXPECT_EQ(Dict(job.FOptions.codec_opts, "g"), "250");
    EXPECT_EQ(Dict(job.FOptions.codec_opts, "maxrate"), "<absent>");
  }
}

// An unknown key behaves unlike a syntax error. Halting throws with three lines and leaves the
// later g unset. In non-halting mode the line is logged and skipped, and reading goes on to set
// g=250.
TEST_F(Targets, PresetFileInvalidOption) {
  const std::string path = WriteFile("preset_option.ffpreset", "nosuch=1\ng=250\n");
  const std::string line_msg =
      path + ": Invalid option or argument: \"nosuch=1\", parsed as \"nosuch\" = \"1\"";
  {
    TTestJob job;
    EXPECT_EQ(RaisedBy([&] { job.ParseOptions("-fpre " + quote_cmdline_word(path)); }),
              "Unrecognized option \"nosuch\"\r\n" + line_msg + "\r\nFailed to set value \"" +
                  path + "\" for option \"fpre\"");
    EXPECT_EQ(Dict(job.FOptions.codec_opts, "g"), "<absent>");
  }
  {
    TTestJob job;
    job.HaltOnInvalidOption = false;
    vx_test::LogCapture log;
    EXPECT_NO_THROW(job.ParseOptions("-fpre " + quote_cmdline_word(path)));
    EXPECT_TRUE(log.Contains(line_msg)) << log.All();
    EXPECT_EQ(Dict(job.FOptions.codec_opts, "g"), "250");
  }
}
