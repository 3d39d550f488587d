// The description text on a context built by hand, so that every rule the real files rarely
// show (negative start, missing duration and bit rate, programs that leave a stream out,
// chapters, sample aspect overrides, dispositions, ids, long and multi-line tags) is exercised.
#include <cstring>

#include "components_support.h"
#include "ffapi.h"
#include "vexlo/ff_decoder.h"

using namespace vx;
using namespace vx_test;

namespace {

// A context of three streams in two programs that list only the first two, with one chapter.
class TSyntheticInput {
 public:
  // Fills a bare format context by hand, with no file opened, so each field the description reads
  // holds a chosen value; the tests below expect exactly the text and records these values
  // produce.
  TSyntheticInput() {
    ic = ff::avformat_alloc_context();
    ic->iformat = ff::av_find_input_format("mpegts");  // shows stream ids
    ic->url = ff::av_strdup("/nonexistent/synthetic.ts");
    // In AV_TIME_BASE units, so -0.5 s; the description expects "start: 0.500000" for it.
    ic->start_time = -500000;
    // Together with the zero bit rate below, this gives "Duration: N/A, ... bitrate: N/A".
    ic->duration = AV_NOPTS_VALUE;
    ic->bit_rate = 0;
    ff::av_dict_set(&ic->metadata, "language", "eng", 0);  // alone: no metadata block

    // A time base of 2/180000 equals 1/90000, which is what the stream line expects to show, along
    // with "90k tbn".
    AVStream* v = NewStream(0x100, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO, {2, 180000});
    v->codecpar->width = 320;
    v->codecpar->height = 240;
    v->codecpar->format = AV_PIX_FMT_YUV420P;
    // The codec's and the stream's sample aspects differ so the text shows which one wins: "SAR
    // 4:3 DAR 16:9", since 320*4 : 240*3 = 1280:720 = 16:9.
    v->codecpar->sample_aspect_ratio = {1, 1};
    v->sample_aspect_ratio = {4, 3};
    // 30000/1001 is printed as "29.97 fps" and the 25/1 below as "25 tbr".
    v->avg_frame_rate = {30000, 1001};
    v->r_frame_rate = {25, 1};
    // 45000 and 180000 ticks at 1/90000 are 0.5 s and 2 s: "start: 0.500000" and "duration:
    // 00:00:02.000", and in the records 500000 and 2000000 microseconds.
    v->start_time = 45000;
    v->duration = 180000;
    v->disposition = AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED;
    ff::av_dict_set(&v->metadata, "language", "eng", 0);

    // Its start and duration stay unset, so its record gives StartTime AV_NOPTS_VALUE and
    // StartTimeScaled -1.
    AVStream* a = NewStream(0x101, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2, {1, 44100});
    a->codecpar->sample_rate = 44100;
    ff::av_channel_layout_default(&a->codecpar->ch_layout, 2);
    a->disposition = AV_DISPOSITION_COMMENT | AV_DISPOSITION_HEARING_IMPAIRED;
    ff::av_dict_set(&a->metadata, "title", "Commentary", 0);

    // No program lists this stream, so the text puts it under "No Program".
    AVStream* s = NewStream(0x102, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, {1, 1000});
    // The carriage return is expected as a space ("first second"), which keeps the tag on one
    // line.
    ff::av_dict_set(&s->metadata, "note", "first\rsecond", 0);
    // 300 characters, of which the text keeps 255.
    ff::av_dict_set(&s->metadata, "long", std::string(300, 'x').c_str(), 0);

    // Allocated with the library's allocator so that avformat_free_context in the destructor frees
    // the programs and the chapter along with the context.
    ic->programs = static_cast<AVProgram**>(ff::av_mallocz(2 * sizeof(AVProgram*)));
    ic->nb_programs = 2;
    ic->programs[0] = NewProgram(1, "First", 0);
    // Unnamed, so its heading is "Program 2 " with a trailing space and no metadata block.
    ic->programs[1] = NewProgram(2, nullptr, 1);

    ic->chapters = static_cast<AVChapter**>(ff::av_mallocz(sizeof(AVChapter*)));
    ic->nb_chapters = 1;
    AVChapter* ch = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
    ch->time_base = {1, 1000};
    ch->start = 0;
    // 1500 ticks at 1/1000 make "end 1.500000".
    ch->end = 1500;
    ff::av_dict_set(&ch->metadata, "title", "Intro", 0);
    ic->chapters[0] = ch;
  }
  // The decoders only attach to the context, and the record test checks that CloseFile leaves its
  // streams in place, so the context is freed here alone.
  ~TSyntheticInput() { ff::avformat_free_context(ic); }

  AVFormatContext* ic = nullptr;

 private:
  // Starts and durations default to unset; the caller overwrites them only for the streams that
  // need them.
  AVStream* NewStream(int id, AVMediaType type, AVCodecID codec, AVRational tb) {
    AVStream* st = ff::avformat_new_stream(ic, nullptr);
    st->id = id;
    st->codecpar->codec_type = type;
    st->codecpar->codec_id = codec;
    st->time_base = tb;
    st->start_time = AV_NOPTS_VALUE;
    st->duration = AV_NOPTS_VALUE;
    return st;
  }
  // Each program lists exactly one stream index.
  static AVProgram* NewProgram(int id, const char* name, unsigned stream) {
    AVProgram* p = static_cast<AVProgram*>(ff::av_mallocz(sizeof(AVProgram)));
    p->id = id;
    p->discard = AVDISCARD_NONE;
    p->stream_index = static_cast<unsigned*>(ff::av_malloc(sizeof(unsigned)));
    p->stream_index[0] = stream;
    p->nb_stream_indexes = 1;
    if (name) ff::av_dict_set(&p->metadata, "name", name, 0);
    return p;
  }
};

// Splits on CRLF and drops any text after the last CRLF, so the line count holds only when every
// line ends with CRLF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t e; (e = text.find("\r\n", pos)) != std::string::npos; pos = e + 2) lines.push_back(text.substr(pos, e - pos));
  return lines;
}

::testing::AssertionResult Framed(const std::string& line, const std::string& head, const std::string& tail) {
  // Checks the prefix and the suffix only; the length check keeps them from overlapping and keeps
  // the compare's offset from going below zero, and the middle of the line is left unchecked.
  if (line.rfind(head, 0) == 0 && line.size() >= head.size() + tail.size() &&
      line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << line << "\" is not \"" << head << "…" << tail << "\"";
}

}  // namespace

class FileInfoText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadLibraries(); }
};

// 1024 bytes stay bytes and 1025 already become "1.00 KB": each unit starts just above a power of
// 1024.
TEST_F(FileInfoText, SizeRateAndStartTexts) {
  const struct {
    int64_t bytes;
    const char* text;
  } sizes[] = {{1024, "1024 Byte"},           {1025, "1.00 KB"},           {1048576, "1024.00 KB"},
               {1048577, "1.00 MB"},          {1073741825, "1.00 GB"},     {0, "0 Byte"},
               {INT64_C(5368709120), "5.00 GB"}};
  for (const auto& s : sizes) EXPECT_EQ(FileSizeText(s.bytes), s.text) << s.bytes;

  const struct {
    double value;
    const char* suffix;
    const char* text;
  } rates[] = {{25, "fps", ", 25 fps"},        {30000.0 / 1001, "fps", ", 29.97 fps"}, {90000, "tbn", ", 90k tbn"},
               {1000, "tbc", ", 1k tbc"},      {50, "tbc", ", 50 tbc"},                 {12.5, "fps", ", 12.50 fps"},
               {1200000, "tbn", ", 1200k tbn"}};
  for (const auto& r : rates) EXPECT_EQ(RateText(r.value, r.suffix), r.text) << r.value;

  const struct {
    int64_t time;
    AVRational tb;
    const char* text;
  } starts[] = {{-500000, {1, 1000000}, "0.500000"},    {1500000, {1, 1000000}, "1.500000"},
                {-1500000, {1, 1000000}, "-1.500000"},  {135000, {1, 90000}, "1.500000"},
                {AV_NOPTS_VALUE, {1, 90000}, ""},        {7, {1, 1000}, "0.007000"}};
  // 135000 at 1/90000 is 1.5 s; an unset time gives empty text.
  for (const auto& s : starts) EXPECT_EQ(StartTimeText(s.time, s.tb), s.text) << s.time;
}

TEST_F(FileInfoText, DescriptionFollowsEveryRule) {
  TSyntheticInput in;
  TCustomDecoder d;
  d.SetFileHandle(in.ic);
  // The text is read before CloseFile, while the context is still attached.
  const std::vector<std::string> l = Lines(d.GetFileInfoText());
  d.CloseFile();
  // Order: file lines, the duration line, chapters, each program with its streams, then the
  // streams outside every program.
  ASSERT_EQ(l.size(), 21u) << ::testing::PrintToString(l);
  EXPECT_EQ(l[0], "File Name: /nonexistent/synthetic.ts");
  EXPECT_EQ(l[1], "Format Name: mpegts");
  EXPECT_EQ(l[2], std::string("Format Long Name: ") + in.ic->iformat->long_name);
  EXPECT_EQ(l[3], "File Size: 0 Byte");
  EXPECT_EQ(l[4], "Duration: N/A, start: 0.500000, bitrate: N/A");
  EXPECT_EQ(l[5], "Chapter #0: start 0.000000, end 1.500000");
  EXPECT_EQ(l[6], "  Metadata:");
  EXPECT_EQ(l[7], "    title           : Intro");
  EXPECT_EQ(l[8], "Program 1 First");
  EXPECT_EQ(l[9], "  Metadata:");
  EXPECT_EQ(l[10], "    name            : First");
  EXPECT_TRUE(Framed(l[11], "  Stream #0[0x100](eng), 1/90000: Video: mpeg2video",
                     ", SAR 4:3 DAR 16:9, 29.97 fps, 25 tbr, 90k tbn (default) (forced), start: 0.500000, "
                     "duration: 00:00:02.000"));
  EXPECT_EQ(l[12], "Program 2 ");
  EXPECT_TRUE(Framed(l[13], "  Stream #1[0x101], 1/44100: Audio: mp2", " (comment) (hearing impaired)"));
  EXPECT_EQ(l[14], "  Metadata:");
  EXPECT_EQ(l[15], "    title           : Commentary");
  EXPECT_EQ(l[16], "No Program");
  EXPECT_TRUE(Framed(l[17], "  Stream #2[0x102], 1/1000: Subtitle: subrip", ""));
  EXPECT_EQ(l[18], "  Metadata:");
  EXPECT_EQ(l[19], "    note            : first second");
  EXPECT_EQ(l[20], "    long            : " + std::string(255, 'x'));
}

TEST_F(FileInfoText, RecordsRescaleTimesAndCopyPrograms) {
  TSyntheticInput in;
  TCustomDecoder d;
  d.SetFileHandle(in.ic);
  const TVideoStreamInfo v = d.GetVideoStreamInfos(-1);
  EXPECT_EQ(v.Language, "eng");
  EXPECT_EQ(v.StartTime, 45000);
  EXPECT_EQ(v.StartTimeScaled, 500000);
  EXPECT_EQ(v.DurationScaled, 2000000);
  EXPECT_FLOAT_EQ(v.AspectRatio, 4.0f / 3.0f);  // from the codec's sample aspect
  EXPECT_EQ(v.FrameRate.num, 30000);
  EXPECT_EQ(v.FrameRate.den, 1001);
  const TAudioStreamInfo a = d.GetAudioStreamInfos(1);
  EXPECT_EQ(a.StartTime, AV_NOPTS_VALUE);
  EXPECT_EQ(a.StartTimeScaled, -1);
  EXPECT_EQ(a.Channels, 2);

  EXPECT_EQ(d.ProgramCount(), 2);
  const TProgramInfo p = d.GetProgrames(0);
  EXPECT_EQ(p.id, 1);
  EXPECT_EQ(p.stream_index, std::vector<unsigned>{0});
  ASSERT_EQ(p.metadata.size(), 1u);
  EXPECT_EQ(p.metadata[0].second, "First");
  // With two programs, index 2 is out of range: the record comes back with id -1 and the decoder
  // keeps the reason.
  EXPECT_EQ(d.GetProgrames(2).id, -1);
  EXPECT_EQ(d.LastErrMsg(), "program index #2 is invalid.");
  d.CloseFile();
  EXPECT_EQ(in.ic->nb_streams, 3u);  // attached contexts are left alone
}
