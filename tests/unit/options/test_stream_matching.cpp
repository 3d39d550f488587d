// Stream specifiers and per-stream options on a real file: one video and two audio streams
// in program 1 of a transport stream.
#include <gtest/gtest.h>

#include "options_support.h"
#include "job_options.h"
#include "unicode_filename.h"

using namespace vx;

namespace {

struct TInputCloser {
  void operator()(AVFormatContext* s) const { ff::avformat_close_input(&s); }
};
using TInputPtr = std::unique_ptr<AVFormatContext, TInputCloser>;

struct TOutputFreer {
  void operator()(AVFormatContext* s) const { ff::avformat_free_context(s); }
};
using TOutputPtr = std::unique_ptr<AVFormatContext, TOutputFreer>;

TInputPtr OpenMulti() {
  AVFormatContext* ic = nullptr;
  if (ff::avformat_open_input(&ic, ffmpeg_filename(VX_MEDIA "/multi.ts"), nullptr, nullptr) < 0)
    return nullptr;
  TInputPtr owner(ic);
  if (ff::avformat_find_stream_info(ic, nullptr) < 0) return nullptr;
  return owner;
}

class TTestJob : public TJobOptions {};

}  // namespace

class StreamSpecifier : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vx_test::LoadLibraries(); }
  void SetUp() override {
    ic = OpenMulti();
    ASSERT_TRUE(ic) << "cannot open " VX_MEDIA "/multi.ts";
    ASSERT_EQ(ic->nb_streams, 3u);
    // The muxer may order streams its own way: find where each one went.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      AVMediaType t = ic->streams[i]->codecpar->codec_type;
      if (t == AVMEDIA_TYPE_VIDEO) video = static_cast<int>(i);
      else if (t == AVMEDIA_TYPE_AUDIO) (audio0 < 0 ? audio0 : audio1) = static_cast<int>(i);
    }
    ASSERT_TRUE(video >= 0 && audio0 >= 0 && audio1 >= 0);
    ASSERT_EQ(ic->nb_programs, 1u);
  }
  // "1" for each stream (in the order video, first audio, second audio) that matches.
  std::string Matches(const char* spec) {
    std::string out;
    for (int idx : {video, audio0, audio1}) {
      int r = check_stream_specifier(ic.get(), ic->streams[idx], spec);
      if (r < 0) return "error " + std::to_string(r);
      out += r ? "1" : "0";
    }
    return out;
  }
  TInputPtr ic;
  int video = -1, audio0 = -1, audio1 = -1;
};

TEST_F(StreamSpecifier, GrammarOnARealFile) {
  const int prog = ic->programs[0]->id;
  const std::string p = "p:" + std::to_string(prog);
  int entry = -1;  // where the second audio stream sits in the program's list
  for (unsigned j = 0; j < ic->programs[0]->nb_stream_indexes; ++j)
    if (static_cast<int>(ic->programs[0]->stream_index[j]) == audio1) entry = static_cast<int>(j);
  ASSERT_GE(entry, 0);
  struct {
    std::string spec;
    std::string expected;
  } cases[] = {
      {"", "111"},
      {"v", "100"},
      {"a", "011"},
      {"vfoo", "100"},  // characters after the letter other than ":" are ignored
      {"s", "000"},
      {"d", "000"},
      {"t", "000"},
      {"a:0", "010"},
      {"a:1", "001"},
      {"a:0x1", "001"},
      {"a:b", "010"},  // not a number: reads as 0
      {"a:2", "000"},
      {p, "111"},
      {p + ":" + std::to_string(entry), "001"},
      {p + ":9", "000"},
      {"p:" + std::to_string(prog + 100), "000"},
      {"x", "error -22"},
      {"p", "error -22"},
      {"#1", "error -22"},
  };
  for (auto& c : cases) EXPECT_EQ(Matches(c.spec.c_str()), c.expected) << "\"" << c.spec << "\"";
  // By index, with C base prefixes.
  EXPECT_EQ(check_stream_specifier(ic.get(), ic->streams[1], "1"), 1);
  EXPECT_EQ(check_stream_specifier(ic.get(), ic->streams[1], "0x1"), 1);
  EXPECT_EQ(check_stream_specifier(ic.get(), ic->streams[2], "02"), 1);
  EXPECT_EQ(check_stream_specifier(ic.get(), ic->streams[0], "1"), 0);
}

TEST_F(StreamSpecifier, LastMatchingValueWins) {
  TTestJob job;
  job.ParseOptions("-c copy -c:a aac -c:a:1 mp2 -c:v:0 mpeg4 -c:v libx264 -frames:a 7");
  std::string codec = "default";
  EXPECT_TRUE(job.MATCH_PER_STREAM_OPT_codec_names_str(job.optctx, ic.get(), ic->streams[video], codec));
  EXPECT_EQ(codec, "libx264");
  EXPECT_TRUE(job.MATCH_PER_STREAM_OPT_codec_names_str(job.optctx, ic.get(), ic->streams[audio0], codec));
  EXPECT_EQ(codec, "aac");
  EXPECT_TRUE(job.MATCH_PER_STREAM_OPT_codec_names_str(job.optctx, ic.get(), ic->streams[audio1], codec));
  EXPECT_EQ(codec, "mp2");

  int64_t frames = -1;
  EXPECT_FALSE(job.MATCH_PER_STREAM_OPT_max_frames_i64(job.optctx, ic.get(), ic->streams[video], frames));
  EXPECT_EQ(frames, -1);  // the caller's default stays
  EXPECT_TRUE(job.MATCH_PER_STREAM_OPT_max_frames_i64(job.optctx, ic.get(), ic->streams[audio1], frames));
  EXPECT_EQ(frames, 7);
}

TEST_F(StreamSpecifier, BadSpecifierEndsTheLookup) {
  TTestJob job;
  job.ParseOptions("-c:x copy");  // stored as it is: specifiers are checked when streams exist
  std::string codec;
  try {
    job.MATCH_PER_STREAM_OPT_codec_names_str(job.optctx, ic.get(), ic->streams[0], codec);
    FAIL();
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()),
              "check_stream_specifier: Invalid argument / Invalid data found when processing input");
  }
  EXPECT_EQ(job.LastErrMsg(),
            "check_stream_specifier: Invalid argument / Invalid data found when processing input");
}

TEST_F(StreamSpecifier, CodecOptionsPerStream) {
  TTestJob job;
  job.ParseOptions("-vb 800k -b:a 64k -threads 2 -g:v 12 -strict:x 1");
  // The output side: a muxer with one video and one audio stream.
  AVFormatContext* oc_raw = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&oc_raw, nullptr, "matroska", nullptr), 0);
  TOutputPtr oc(oc_raw);
  AVStream* vs = ff::avformat_new_stream(oc.get(), nullptr);
  AVStream* as = ff::avformat_new_stream(oc.get(), nullptr);
  vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  const AVCodec* venc = ff::avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  const AVCodec* aenc = ff::avcodec_find_encoder(AV_CODEC_ID_MP2);

  // A bad specifier abandons the whole set.
  EXPECT_EQ(filter_codec_opts(job.FOptions.codec_opts, venc, oc.get(), vs), nullptr);
  ff::av_dict_set(&job.FOptions.codec_opts, "strict:x", nullptr, 0);

  TDictPtr v = filter_codec_opts(job.FOptions.codec_opts, venc, oc.get(), vs);
  TDictPtr a = filter_codec_opts(job.FOptions.codec_opts, aenc, oc.get(), as);
  auto get = [](const TDictPtr& d, const char* k) {
    const AVDictionaryEntry* e = ff::av_dict_get(d.get(), k, nullptr, 0);
    return std::string(e ? e->value : "<absent>");
  };
  EXPECT_EQ(get(v, "b"), "800k");  // "vb" reaches a video encoder as "b"
  EXPECT_EQ(get(v, "g"), "12");
  EXPECT_EQ(get(v, "threads"), "2");
  EXPECT_EQ(get(a, "b"), "64k");   // and is dropped for audio
  EXPECT_EQ(get(a, "g"), "<absent>");
  EXPECT_EQ(get(a, "threads"), "2");
  EXPECT_EQ(filter_codec_opts(job.FOptions.codec_opts, nullptr, oc.get(), vs), nullptr);

  // The input side: decoders take only decoding options, one set per stream.
  TStreamInfoOptions opts = setup_find_stream_info_opts(ic.get(), job.FOptions.codec_opts);
  ASSERT_EQ(opts.size(), ic->nb_streams);
  for (size_t i = 0; i < opts.size(); ++i) {
    EXPECT_EQ(std::string(ff::av_dict_get(opts[i], "threads", nullptr, 0)->value), "2");
    EXPECT_EQ(ff::av_dict_get(opts[i], "b", nullptr, 0), nullptr);  // an encoding option
  }
}
