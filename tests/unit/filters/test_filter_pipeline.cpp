// The filter pipeline of one output stream, fed with synthetic pictures: sizes, aspect,
// time stamps and samples at the end of texts with and without our filters, the watermark
// forms, and the failures it reports.
#include <gtest/gtest.h>

#include "filters_support.h"
#include "filter_pipeline.h"

using namespace vx;
using namespace vx_test;

namespace {

// The mark is 64×48, which is the size expected when it becomes overlay's main input.
const std::string CWatermark = VX_MEDIA "/watermark.png";  // 64x48

class FilterPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadFilters(); }
};

// The result of one run. ret is Configure's return; when it is negative, every other field keeps
// its default and no pictures are pushed.
struct TPipelineRun {
  int ret = 0;
  std::string error;
  bool split = false;
  int width = 0, height = 0;
  AVRational sar{0, 1}, time_base{0, 1};
  std::vector<FramePtr> frames;
};

// Configures a pipeline, pushes `count` pictures 40 ms apart and the end, and takes
// everything it gives.
TPipelineRun RunPipeline(const std::string& text, const TVideoFilterPipeline::TSource& src, int scale_w, int scale_h,
                         AVPixelFormat out_fmt, int count = 3) {
  TPipelineRun r;
  TVideoFilterPipeline pipeline;
  // Configure must come first: Split, the size, the aspect and the time base are read only after
  // it succeeds.
  r.ret = pipeline.Configure(src, scale_w, scale_h, SWS_BICUBIC, text, out_fmt, r.error);
  if (r.ret < 0) return r;
  r.split = pipeline.Split();
  r.width = pipeline.Width();
  r.height = pipeline.Height();
  r.sar = pipeline.SampleAspectRatio();
  r.time_base = pipeline.TimeBase();
  // Pulls into a fresh frame each time, because each filled one is moved into r.frames. EAGAIN and
  // EOF end the draining and are returned; any other error fails the test and also ends it.
  auto take = [&] {
    for (;;) {
      FramePtr f(ff::av_frame_alloc());
      const int ret = pipeline.Pull(f.get());
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return ret;
      if (ret < 0) {
        ADD_FAILURE() << "Pull: " << ff::err2str(ret);
        return ret;
      }
      r.frames.push_back(std::move(f));
    }
  };
  for (int i = 0; i < count; ++i) {
    FramePtr f;
    // Planar YUV sources get a luma ramp from 16 to 215 that shifts with i, and chroma at 128.
    // RGB24 is packed three bytes per pixel into plane 0, so it is filled directly over width × 3
    // bytes.
    if (src.pix_fmt != AV_PIX_FMT_RGB24) {
      f = MakePicture(src.pix_fmt, src.width, src.height,
                      [&](int p, int x, int y) { return p ? 128 : 16 + (x + y + i) % 200; });
    } else {
      f.reset(ff::av_frame_alloc());
      f->format = src.pix_fmt;
      f->width = src.width;
      f->height = src.height;
      ff::av_frame_get_buffer(f.get(), 0);
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width * 3; ++x) At(f.get(), 0, x, y) = static_cast<uint8_t>(x * 5 + y);
    }
    // Time stamps are 0, 40000 and 80000, in microseconds: the test later rescales output pts to
    // 1/1000000 and expects these values back.
    f->pts = i * 40000;
    f->sample_aspect_ratio = src.sar;
    EXPECT_EQ(pipeline.Push(f.get()), 0);
    take();
  }
  // The null push flushes the pipeline, and the final drain must end with EOF rather than EAGAIN,
  // so every picture has come out.
  EXPECT_EQ(pipeline.Push(nullptr), 0);
  EXPECT_EQ(take(), AVERROR_EOF);
  return r;
}

struct TPipelineCase {
  const char* name;
  std::string text;
  TVideoFilterPipeline::TSource src;
  int scale_w, scale_h;
  AVPixelFormat out_fmt;
  bool split;
  int width, height;
  AVRational sar;
  // What every sample of the first picture must be (nullptr: not checked).
  bool (*sample)(int plane, int v);
};
// Failing cases print as their filter text.
void PrintTo(const TPipelineCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class PipelineText : public FilterPipeline, public ::testing::WithParamInterface<TPipelineCase> {};

TEST_P(PipelineText, SizeAspectTimesAndSamples) {
  const TPipelineCase& c = GetParam();
  const TPipelineRun r = RunPipeline(c.text, c.src, c.scale_w, c.scale_h, c.out_fmt);
  ASSERT_EQ(r.ret, 0) << ff::err2str(r.ret) << " " << r.error;
  EXPECT_EQ(r.split, c.split);
  EXPECT_EQ(r.width, c.width);
  EXPECT_EQ(r.height, c.height);
  // av_cmp_q compares the values, so 2/2 and 1/1 count as equal.
  EXPECT_EQ(av_cmp_q(r.sar, c.sar), 0) << r.sar.num << "/" << r.sar.den;
  ASSERT_EQ(r.frames.size(), 3u);
  for (size_t i = 0; i < r.frames.size(); ++i) {
    AVFrame* f = r.frames[i].get();
    EXPECT_EQ(f->width, c.width);
    EXPECT_EQ(f->height, c.height);
    EXPECT_EQ(f->format, c.out_fmt);
    // Each picture's pts, converted through the reported time base, must give back the time
    // pushed: i × 40 ms.
    EXPECT_EQ(ff::av_rescale_q(f->pts, r.time_base, AVRational{1, 1000000}), static_cast<int64_t>(i) * 40000);
  }
  if (c.sample) {
    for (int p = 0; p < 3; ++p)
      EXPECT_TRUE(EveryPlaneSample(r.frames[0].get(), p, [&](int, int, int v) { return c.sample(p, v); }));
  }
}

// The default source: 320×240 YUV 4:2:0 with square samples.
const TVideoFilterPipeline::TSource CYuv{320, 240, AV_PIX_FMT_YUV420P, {1, 1}};

// Split is expected false for texts of plain libavfilter filters, and true when rotate, nativeeq
// or nativehue appears. With nativeeq=100:0, every luma sample must be 255 and chroma stays at
// 128. With nativehue=0:-100 on RGB input, every chroma sample of the 4:4:4 output must be 128.
// Two 90° turns give back 320×240 before the final scale to 160×120.
INSTANTIATE_TEST_SUITE_P(
    Texts, PipelineText,
    ::testing::Values(
        TPipelineCase{"Empty", "", CYuv, 320, 240, AV_PIX_FMT_YUV420P, false, 320, 240, {1, 1}, nullptr},
        TPipelineCase{"Scaled", "", CYuv, 160, 120, AV_PIX_FMT_YUV420P, false, 160, 120, {1, 1}, nullptr},
        TPipelineCase{"OnlyLibavfilter",
                      "eq=brightness=0.1, hue=h=30, pad=400:300",
                      CYuv,
                      320,
                      240,
                      AV_PIX_FMT_YUV420P,
                      false,
                      400,
                      300,
                      {1, 1},
                      nullptr},
        // "scale" keeps the picture's shape by making the samples 3:4; turned, they are 4:3.
        TPipelineCase{"Chain",
                      "scale=640:360,rotate=90,nativeeq=10:20,negate",
                      CYuv,
                      320,
                      240,
                      AV_PIX_FMT_YUV420P,
                      true,
                      360,
                      640,
                      {4, 3},
                      nullptr},
        TPipelineCase{"RotateDefault", "rotate", CYuv, 320, 240, AV_PIX_FMT_YUV420P, true, 395, 395, {1, 1}, nullptr},
        TPipelineCase{"AspectSwapped",
                      "[in] rotate=90 [out]",
                      {320, 240, AV_PIX_FMT_YUV420P, {4, 3}},
                      320,
                      240,
                      AV_PIX_FMT_YUV420P,
                      true,
                      240,
                      320,
                      {3, 4},
                      nullptr},
        TPipelineCase{
            "AfterTheScale", "rotate=-90", CYuv, 640, 360, AV_PIX_FMT_YUV420P, true, 360, 640, {4, 3}, nullptr},
        TPipelineCase{"TwoTurns",
                      "sws_flags=neighbor; rotate=90, rotate=90,scale=160:120",
                      CYuv,
                      320,
                      240,
                      AV_PIX_FMT_YUV420P,
                      true,
                      160,
                      120,
                      {1, 1},
                      nullptr},
        TPipelineCase{"Brightness",
                      "nativeeq=100:0",
                      CYuv,
                      320,
                      240,
                      AV_PIX_FMT_YUV420P,
                      true,
                      320,
                      240,
                      {1, 1},
                      [](int p, int v) { return p == 0 ? v == 255 : v == 128; }},
        // Into and out of our filter in its own format: RGB pictures, a grey RGB result.
        TPipelineCase{"Converted",
                      "nativehue=0:-100",
                      {320, 240, AV_PIX_FMT_RGB24, {1, 1}},
                      320,
                      240,
                      AV_PIX_FMT_YUV444P,
                      true,
                      320,
                      240,
                      {1, 1},
                      [](int p, int v) { return p == 0 || v == 128; }}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(FilterPipeline, WatermarkTakesTheOverlaysMainInputFromTheLabelOrder) {
  // As the converter writes it, "[watermark]" comes first and so is overlay's main input:
  // the pictures have the watermark's size. With the video labelled first they keep its size.
  const std::string movie = "movie=" + CWatermark + " [watermark]; ";
  const std::string as_written =
      movie + "[in] scale=320:240, nativehue=0:50, [watermark] overlay=main_w-overlay_w-10:10 [out]";
  const std::string video_first =
      movie + "[in] scale=320:240, nativehue=0:50 [v]; [v][watermark] overlay=main_w-overlay_w-10:10 [out]";
  // A mark turned by our filter: its chain makes pictures without end whenever asked, so it
  // must be asked only as often as overlay needs one (as in one libavfilter graph, the
  // pictures end with the video's).
  const std::string turned =
      "color=c=red:size=64x48:rate=25, rotate=30 [wm]; [in] nativeeq=5:5 [v]; [v][wm] overlay=shortest=1";
  // All three forms must split. Only the 640-wide case, where the video stays overlay's main
  // input, must also pass all three pictures through, so the endless red source cannot add or lose
  // any.
  struct {
    std::string text;
    int w, h;
  } cases[] = {{as_written, 64, 48}, {video_first, 320, 240}, {turned, 640, 360}};
  for (const auto& c : cases) {
    // The source is 640×360 and the pipeline scale keeps that size, so any other output size comes
    // from the overlay's main input.
    const TPipelineRun r = RunPipeline(c.text, {640, 360, AV_PIX_FMT_YUV420P, {1, 1}}, 640, 360, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(r.ret, 0) << ff::err2str(r.ret) << " " << r.error;
    EXPECT_TRUE(r.split);
    EXPECT_EQ(r.width, c.w) << c.text;
    EXPECT_EQ(r.height, c.h) << c.text;
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(r.frames[0]->width, c.w);
    if (c.w == 640) {
      EXPECT_EQ(r.frames.size(), 3u) << "every picture of the video";
    }
  }
}

TEST_F(FilterPipeline, FailuresCarryTheirMessage) {
  struct {
    std::string text;
    int ret;
    // Our filters' parameter errors return -1 with a parse message. Misplaced filters and unknown
    // names return EINVAL, and an unknown name leaves the message empty.
    std::string error;  // the start of the message; "" when the library's code alone reports it
  } cases[] = {
      {"scale=100:100, nativeeq=abc", -1, "failed to parsing parameters: 'abc' is not a valid integer value"},
      {"rotate=x", -1, "failed to parsing parameters: 'x' is not a valid integer value"},
      {"[in] split [a][b]; [a] rotate=90 [r]; [b][r] hstack [out]", AVERROR(EINVAL),
       "filter rotate cannot be used here"},
      {"[in][x] nativehue [y]; color [x]; [y] null", AVERROR(EINVAL),
       "filter nativehue cannot be used with 2 input(s)"},
      {"rotate=90, nosuchfilter", AVERROR(EINVAL), ""},
      {"nosuchfilter, negate", AVERROR(EINVAL), ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const TPipelineRun r = RunPipeline(c.text, CYuv, 320, 240, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(r.ret, c.ret) << c.text << ": " << ff::err2str(r.ret);
    if (c.error.empty()) {
      EXPECT_EQ(r.error, "") << c.text;
    } else {
      // rfind(prefix, 0) == 0 checks that the message starts with the expected text, so any detail
      // after it may vary.
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << "\n" << r.error;
    }
  }
}

}  // namespace
