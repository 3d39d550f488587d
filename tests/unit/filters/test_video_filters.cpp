// Our own filters on synthetic pictures: arguments, sizes, the exact sample arithmetic, the
// log lines, and every sample of odd-sized pictures in every accepted format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "filters_support.h"

using namespace vx;
using namespace vx_test;

namespace {

// Fixture shared by every suite in this file; filters are loaded once per test suite before its
// first test, so each derived parameterized suite runs its own load.
class VideoFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadFilters(); }
};

// Returns nullptr for a name that is not registered, leaving ret as the caller preset it.
// Otherwise the stage is returned even when Init fails, so callers can still read its Error()
// text.
std::unique_ptr<TVideoFilterStage> NewStage(const char* name, const std::string& args, int& ret) {
  const TVideoFilterDesc* desc = FindVideoFilter(name);
  if (!desc) return nullptr;
  std::unique_ptr<TVideoFilterStage> stage = desc->create();
  ret = stage->Init(args);
  return stage;
}

// Walks the filter's pix_fmts list up to its AV_PIX_FMT_NONE terminator. The name must be
// registered, since the lookup result is dereferenced without a check.
std::vector<AVPixelFormat> Formats(const char* name) {
  std::vector<AVPixelFormat> v;
  for (const AVPixelFormat* f = FindVideoFilter(name)->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) v.push_back(*f);
  return v;
}

// Names for the test list, which is made before the libraries are loaded.
std::string FormatName(const ::testing::TestParamInfo<AVPixelFormat>& info) {
  // Names are spelled out by hand. A format not listed falls back to "format" plus its enum
  // number, so every generated test name stays distinct.
  switch (info.param) {
    case AV_PIX_FMT_YUV444P:
      return "yuv444p";
    case AV_PIX_FMT_YUV422P:
      return "yuv422p";
    case AV_PIX_FMT_YUV420P:
      return "yuv420p";
    case AV_PIX_FMT_YUV411P:
      return "yuv411p";
    case AV_PIX_FMT_YUV410P:
      return "yuv410p";
    case AV_PIX_FMT_YUV440P:
      return "yuv440p";
    case AV_PIX_FMT_YUVJ444P:
      return "yuvj444p";
    case AV_PIX_FMT_YUVJ422P:
      return "yuvj422p";
    case AV_PIX_FMT_YUVJ420P:
      return "yuvj420p";
    case AV_PIX_FMT_YUVJ440P:
      return "yuvj440p";
    default:
      return "format" + std::to_string(info.param);
  }
}

// Samples that are never 1: the canary of the tests that every sample is written.
int Pattern(int p, int x, int y) { return 16 + (x * (7 + p) + y * (13 - p)) % 200; }

}  // namespace

// Loading the filter library a second time and calling both register functions again must still
// leave each name in the registry exactly once.
TEST_F(VideoFilters, RegistryHoldsEachNameOnceAndRotateComesWithTheFilterLibrary) {
  ASSERT_TRUE(FFLoader.Load(avFilter));  // again: the after-load registration runs again
  register_vf_eq();
  register_vf_hue();
  const std::vector<std::string> names = RegisteredVideoFilters();
  for (const char* n : {"rotate", "nativeeq", "nativehue"})
    EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n;
  EXPECT_EQ(FindVideoFilter("NativeEq"), nullptr);  // names compare with letter case
  EXPECT_EQ(FindVideoFilter("eq"), nullptr);        // libavfilter's own stay libavfilter's
  EXPECT_STREQ(FindVideoFilter("nativeeq")->description, "Software video equalizer(brightness and contrast)");
  EXPECT_STREQ(FindVideoFilter("nativehue")->description, "Software video equalizer(hue and saturation)");
  // The two lists start with different formats. Rotate and nativehue both accept ten formats, the
  // same ten the RotateFormat and EqHueFormat suites instantiate.
  EXPECT_EQ(Formats("rotate").front(), AV_PIX_FMT_YUV444P);
  EXPECT_EQ(Formats("nativeeq").front(), AV_PIX_FMT_YUV420P);
  EXPECT_EQ(Formats("rotate").size(), 10u);
  EXPECT_EQ(Formats("nativehue").size(), 10u);
}

// ---- rotate: sizes and aspect ---------------------------------------------------------------

struct TRotateSizeCase {
  // Passed to Init unchanged; the empty text yields the same 395x395 size as "45".
  const char* args;
  int w, h;
  // A 0/1 ratio is the unknown aspect and comes out as 0/1 for every angle in the table.
  AVRational sar;
  int out_w, out_h;
  // The table shows the ratio inverted whatever the angle: 4/3 becomes 3/4 at 90 and -90, and 8/9
  // becomes 9/8 even at 0.
  AVRational out_sar;
};
void PrintTo(const TRotateSizeCase& c, std::ostream* os) { *os << "rotate=" << c.args << " on " << c.w << "x" << c.h; }

class RotateSize : public VideoFilters, public ::testing::WithParamInterface<TRotateSizeCase> {};

// Configure reports the output props and Process must then give the frame the same size and aspect
// while keeping its pts.
TEST_P(RotateSize, OutputSizeAndSwappedAspect) {
  const TRotateSizeCase& c = GetParam();
  int ret = -1;
  auto stage = NewStage("rotate", c.args, ret);
  ASSERT_EQ(ret, 0);
  TVideoProps out;
  ASSERT_EQ(stage->Configure({c.w, c.h, AV_PIX_FMT_YUV420P, c.sar}, out), 0);
  EXPECT_EQ(out.width, c.out_w);
  EXPECT_EQ(out.height, c.out_h);
  EXPECT_EQ(av_cmp_q(out.sar, c.out_sar), 0) << out.sar.num << "/" << out.sar.den;
  FramePtr f = MakePicture(AV_PIX_FMT_YUV420P, c.w, c.h, Pattern);
  f->sample_aspect_ratio = c.sar;
  f->pts = 1234;
  ASSERT_EQ(stage->Process(f.get()), 0);
  EXPECT_EQ(f->width, c.out_w);
  EXPECT_EQ(f->height, c.out_h);
  EXPECT_EQ(av_cmp_q(f->sample_aspect_ratio, c.out_sar), 0);
  EXPECT_EQ(f->pts, 1234);
}

// Sizes are truncated: 30 degrees on 640x360 gives 640*cos30+360*sin30 = 734.26 wide and
// 640*sin30+360*cos30 = 631.77 high, hence 734x631; 45 degrees on 320x240 gives 560*0.7071 =
// 395.98, hence 395.
INSTANTIATE_TEST_SUITE_P(Angles, RotateSize,
                         ::testing::Values(TRotateSizeCase{"", 320, 240, {1, 1}, 395, 395, {1, 1}},
                                           TRotateSizeCase{"45", 320, 240, {0, 1}, 395, 395, {0, 1}},
                                           TRotateSizeCase{"90", 320, 240, {4, 3}, 240, 320, {3, 4}},
                                           TRotateSizeCase{"-90", 320, 240, {4, 3}, 240, 320, {3, 4}},
                                           TRotateSizeCase{"0", 320, 240, {8, 9}, 320, 240, {9, 8}},
                                           TRotateSizeCase{"180", 320, 240, {0, 1}, 320, 240, {0, 1}},
                                           TRotateSizeCase{"30", 640, 360, {1, 1}, 734, 631, {1, 1}},
                                           TRotateSizeCase{"90", 1, 1, {1, 1}, 1, 1, {1, 1}}));

// ---- rotate: the sample mapping --------------------------------------------------------------

TEST_F(VideoFilters, RotateNinetyTakesRowsAsColumnsWithTheFirstColumnBlack) {
  // Output (i, j) reads input row floor(240 - j + 0.5 + tiny) = 240 - j of column i, so the
  // first output column falls just outside the input; chroma likewise with truncation.
  FramePtr f = MakePicture(AV_PIX_FMT_YUV420P, 320, 240, Pattern);
  // av_frame_clone references the same buffers, so the frame becomes shared. Process must build a
  // new picture, and in keeps the original samples to compare against.
  FramePtr in(ff::av_frame_clone(f.get()));
  int ret = -1;
  auto stage = NewStage("rotate", "90", ret);
  ASSERT_EQ(ret, 0);
  ASSERT_EQ(stage->Process(f.get()), 0);
  ASSERT_EQ(f->width, 240);
  ASSERT_EQ(f->height, 320);
  // EveryPlaneSample hands over (x, y, value), named (j, i) here. For example, output column 1 of
  // row i holds input column i, row 239, and column 0 would need row 240, so it holds the fill 16.
  EXPECT_TRUE(EveryPlaneSample(f.get(), 0,
                               [&](int j, int i, int v) { return v == (j == 0 ? 16 : At(in.get(), 0, i, 240 - j)); }));
  // The 4:2:0 chroma planes are 160x120 in and 120x160 out; column 0 gets the neutral 128, and
  // column j reads input row 120 - j.
  for (int p : {1, 2})
    EXPECT_TRUE(EveryPlaneSample(
        f.get(), p, [&](int j, int i, int v) { return v == (j == 0 ? 128 : At(in.get(), p, i, 120 - j)); }));
}

// RotateCopy only narrows the format list: it leaves out 4:1:1 and 4:1:0, whose chroma the turn
// reads one sample over.
class RotateFormat : public VideoFilters, public ::testing::WithParamInterface<AVPixelFormat> {};
class RotateCopy : public RotateFormat {};

TEST_P(RotateCopy, ZeroDegreesCopiesOddPictures) {
  // In formats whose chroma is at most halved a chroma sample stands for the luma position it
  // covers, so nothing moves. (The turn reads 4:1:x chroma one sample over, for every angle.)
  const AVPixelFormat fmt = GetParam();
  // Odd sizes in both directions make every subsampled chroma plane round up to a partial last
  // column and row.
  FramePtr f = MakePicture(fmt, 385, 289, Pattern);
  FramePtr in(ff::av_frame_clone(f.get()));
  int ret = -1;
  auto stage = NewStage("rotate", "0", ret);
  ASSERT_EQ(stage->Process(f.get()), 0);
  ASSERT_EQ(f->width, 385);
  ASSERT_EQ(f->height, 289);
  for (int p = 0; p < 3; ++p)
    EXPECT_TRUE(EveryPlaneSample(f.get(), p, [&](int x, int y, int v) { return v == At(in.get(), p, x, y); }));
}

TEST_P(RotateFormat, EverySampleOfTheOutputIsWritten) {
  // The output is filled with a value no input sample and no fill colour has; the turn must
  // replace all of it, also the chroma column and row that an odd output size rounds up to.
  const AVPixelFormat fmt = GetParam();
  struct {
    int ang, w, h;
  } cases[] = {{45, 320, 240}, {30, 385, 289}, {90, 320, 240}, {-45, 33, 17}, {135, 384, 288}};
  for (const auto& c : cases) {
    FramePtr in = MakePicture(fmt, c.w, c.h, Pattern);
    int ow = 0, oh = 0;
    // rotate_size gives the output size without a stage; the 45-degree case is checked against the
    // known 395x395.
    rotate_size(c.ang, c.w, c.h, ow, oh);
    if (c.ang == 45 && c.w == 320) {
      EXPECT_EQ(ow, 395);
      EXPECT_EQ(oh, 395);
    }
    // Pattern never yields a value below 16, and the fills are 16 and 128, so any sample still at
    // 1 was never written.
    FramePtr out = MakePicture(fmt, ow, oh, [](int, int, int) { return 1; });
    // Turns straight into the preallocated picture, without going through a stage.
    rotate_picture(in.get(), out.get(), c.ang);
    for (int p = 0; p < 3; ++p)
      EXPECT_TRUE(EveryPlaneSample(out.get(), p, [](int, int, int v) { return v != 1; }))
          << c.ang << " degrees on " << c.w << "x" << c.h << " " << ff::av_get_pix_fmt_name(fmt);
  }
}

// The turn written out sample by sample from its definition, the plainest way: the filter's faster ways
// (vector arithmetic, strips, rows that are walks, helper threads) must give the same.
FramePtr ReferenceTurn(const AVFrame* in, int ang) {
  const auto fmt = static_cast<AVPixelFormat>(in->format);
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(fmt);
  // Sine and cosine are rounded to float before use, so the reference works with float-precision
  // coefficients.
  const float sinx = static_cast<float>(std::sin(ang * M_PI / 180)),
              cosx = static_cast<float>(std::cos(ang * M_PI / 180));
  const double s = sinx, c = cosx, w = in->width, h = in->height;
  // The shifts move the turned picture's bounding box to the origin. At 90 degrees on 320x240, s =
  // 1 and c is about 0, giving transx = 240 and transy = 0; then x = i and y = floor(240 - j + 0.5
  // + tiny) = 240 - j.
  const float transx = static_cast<float>(std::max(0.0, h * s) + std::max(0.0, -w * c));
  const float transy = static_cast<float>(std::max(0.0, -h * c) + std::max(0.0, -w * s));
  int ow = 0, oh = 0;
  rotate_size(ang, in->width, in->height, ow, oh);
  FramePtr out = MakePicture(fmt, ow, oh, [](int, int, int) { return 0; });
  for (int i = 0; i < oh; ++i)
    for (int j = 0; j < ow; ++j) {
      // floor rather than a cast, so a position just left of 0 rounds to -1 and falls outside,
      // where truncation would give 0.
      const int x = static_cast<int>(std::floor((i - transy) * s + (j - transx) * c + 0.5));
      const int y = static_cast<int>(std::floor((i - transy) * c - (j - transx) * s + 0.5));
      At(out.get(), 0, j, i) =
          x >= 0 && x < in->width && y >= 0 && y < in->height ? At(const_cast<AVFrame*>(in), 0, x, y) : 16;
    }
  // Log2 of the horizontal and vertical chroma subsampling.
  const int hs = d->log2_chroma_w, vs = d->log2_chroma_h;
  for (int i = 0; i < PlaneHeight(fmt, 1, oh); ++i)
    for (int j = 0; j < PlaneWidth(fmt, 1, ow); ++j) {
      // Maps a chroma sample to a luma position. For a shift of 1, half of it is 0 and j2 = 2j;
      // for a shift of 2, j2 = (j + 1) * 4, which is one chroma sample over.
      const int i2 = (i + vs / 2) << vs, j2 = (j + hs / 2) << hs;
      // Unlike luma, the cast truncates toward zero, so a position in (-1.5, 0.5) becomes 0 and
      // still counts as inside.
      const int x = static_cast<int>((i2 - transy) * s + (j2 - transx) * c + 0.5);
      const int y = static_cast<int>((i2 - transy) * c - (j2 - transx) * s + 0.5);
      const bool inside = x >= 0 && x < in->width && y >= 0 && y < in->height;
      // The rounding term can point one column past an odd-sized chroma plane, so the index is
      // clamped to its last column; the next line does the same for rows.
      const int cx = std::min((x + hs / 2) >> hs, PlaneWidth(fmt, 1, in->width) - 1);
      const int cy = std::min((y + vs / 2) >> vs, PlaneHeight(fmt, 1, in->height) - 1);
      // Both chroma planes read the same position; outside the picture they get the neutral 128.
      for (int p : {1, 2}) At(out.get(), p, j, i) = inside ? At(const_cast<AVFrame*>(in), p, cx, cy) : 128;
    }
  return out;
}

// The angles include 0, above 180, negative and 359, so the turn is checked in every quadrant and
// at the wrap.
TEST_P(RotateFormat, EveryAngleGivesTheSamplesOfThePlainTurn) {
  const AVPixelFormat fmt = GetParam();
  for (const int ang : {0, 30, 45, 90, 135, 180, 200, 270, -60, 359}) {
    FramePtr f = MakePicture(fmt, 385, 289, Pattern);
    FramePtr expected = ReferenceTurn(f.get(), ang);
    int ret = -1;
    auto stage = NewStage("rotate", std::to_string(ang), ret);
    for (int pass = 0; pass < 2; ++pass) {  // the second picture reuses what the first worked out
      // A fresh clone each pass keeps f unchanged for the second pass and also makes the picture
      // shared.
      FramePtr g(ff::av_frame_clone(f.get()));
      ASSERT_EQ(stage->Process(g.get()), 0);
      ASSERT_EQ(g->width, expected->width) << ang;
      ASSERT_EQ(g->height, expected->height) << ang;
      for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(EveryPlaneSample(g.get(), p, [&](int x, int y, int v) { return v == At(expected.get(), p, x, y); }))
            << ang << " degrees";
    }
  }
}

// The formats whose chroma is at most halved in each direction.
INSTANTIATE_TEST_SUITE_P(Formats, RotateCopy,
                         ::testing::Values(AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV420P,
                                           AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ420P,
                                           AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUVJ440P),
                         FormatName);
// All ten formats rotate lists.
INSTANTIATE_TEST_SUITE_P(Formats, RotateFormat,
                         ::testing::Values(AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV420P,
                                           AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUVJ444P,
                                           AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV440P,
                                           AV_PIX_FMT_YUVJ440P),
                         FormatName);

// ---- nativeeq and nativehue: arguments and arithmetic ----------------------------------------

struct TPixelCase {
  // Either "nativeeq" or "nativehue"; it picks which planes carry the samples.
  const char* filter;
  // Passed to Init unchanged.
  const char* args;
  // Input sample (luma for eq; a U, V pair for hue) -> expected result.
  std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> samples;
  const char* log;  // a line the filter logs, or nullptr
};
void PrintTo(const TPixelCase& c, std::ostream* os) { *os << c.filter << "=" << c.args; }

class PixelArithmetic : public VideoFilters, public ::testing::WithParamInterface<TPixelCase> {};

TEST_P(PixelArithmetic, SamplesAndLogLines) {
  const TPixelCase& c = GetParam();
  // nativeeq changes only luma, nativehue only the two chroma planes.
  const bool eq = std::string(c.filter) == "nativeeq";
  LogCapture log;
  int ret = -1;
  auto stage = NewStage(c.filter, c.args, ret);
  ASSERT_EQ(ret, 0);
  const int n = static_cast<int>(c.samples.size());
  // One sample per column; the other plane(s) carry a pattern that must stay as it is.
  FramePtr f = MakePicture(AV_PIX_FMT_YUV444P, n, 2, [&](int p, int x, int y) {
    // For eq, plane 0 holds first.first. For hue, plane 1 holds first.first and plane 2 holds
    // first.second.
    if (eq ? p == 0 : p != 0) return p == 2 ? c.samples[x].first.second : c.samples[x].first.first;
    return Pattern(p, x, y);
  });
  // Saved to check that an unshared picture is changed in its own buffer.
  const uint8_t* before = f->data[0];
  ASSERT_EQ(stage->Process(f.get()), 0);
  EXPECT_EQ(f->data[0], before) << "a picture of its own is changed in place";
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < 2; ++y) {
      if (eq) {
        EXPECT_EQ(At(f.get(), 0, x, y), c.samples[x].second.first) << "luma " << c.samples[x].first.first;
      } else {
        EXPECT_EQ(At(f.get(), 1, x, y), c.samples[x].second.first) << "u of " << c.samples[x].first.first;
        EXPECT_EQ(At(f.get(), 2, x, y), c.samples[x].second.second) << "v of " << c.samples[x].first.second;
      }
    }
  // The planes the filter does not own: 1 and 2 for eq, 0 for hue.
  for (int p = eq ? 1 : 0; p < (eq ? 3 : 1); ++p)
    EXPECT_TRUE(EveryPlaneSample(f.get(), p, [&](int x, int y, int v) { return v == Pattern(p, x, y); }));
  if (c.log) {
    const std::string line = log.Line(c.log);
    EXPECT_FALSE(line.empty()) << log.All();
    // Log lines carry a "[name @ 0x" context prefix.
    EXPECT_NE(line.find(std::string("[") + c.filter + " @ 0x"), std::string::npos) << line;
  }
}

using P = std::pair<int, int>;
// Worked through for 10:20: c = 120*65536/100 = 78643 and b = 110*511/200 - 128 - (78643>>9) = 281
// - 128 - 153 = 0. Sample 100 gives (100*78643)>>16 = 119, and 235 gives 282, clamped to 255. " 5
// " shows blanks are accepted and contrast defaults to 0: b = 268 - 128 - 128 = 12.
INSTANTIATE_TEST_SUITE_P(
    Eq, PixelArithmetic,
    ::testing::Values(
        TPixelCase{"nativeeq",
                   "0:0",
                   {{P{0, 0}, P{0, 0}}, {P{100, 0}, P{100, 0}}, {P{255, 0}, P{255, 0}}},
                   "brightness:0, contrast:0"},
        TPixelCase{"nativeeq", "100:0", {{P{0, 0}, P{255, 0}}, {P{16, 0}, P{255, 0}}, {P{255, 0}, P{255, 0}}}, nullptr},
        TPixelCase{"nativeeq",
                   "150:0",
                   {{P{0, 0}, P{255, 0}}, {P{100, 0}, P{255, 0}}},
                   "Invalid brightness value 150, force to 100"},
        TPixelCase{"nativeeq", "-100:0", {{P{255, 0}, P{0, 0}}, {P{100, 0}, P{0, 0}}}, nullptr},
        TPixelCase{"nativeeq", "0:-100", {{P{0, 0}, P{127, 0}}, {P{255, 0}, P{127, 0}}}, nullptr},
        TPixelCase{"nativeeq",
                   "10:20",
                   {{P{0, 0}, P{0, 0}}, {P{100, 0}, P{119, 0}}, {P{200, 0}, P{239, 0}}, {P{235, 0}, P{255, 0}}},
                   "brightness:10, contrast:20"},
        TPixelCase{"nativeeq", " 5 ", {{P{0, 0}, P{12, 0}}, {P{100, 0}, P{112, 0}}}, nullptr},
        TPixelCase{"nativeeq",
                   ":20",
                   {{P{0, 0}, P{0, 0}}, {P{100, 0}, P{93, 0}}, {P{200, 0}, P{213, 0}}, {P{235, 0}, P{255, 0}}},
                   nullptr},
        TPixelCase{"nativeeq",
                   "0:150",
                   {{P{0, 0}, P{0, 0}}, {P{100, 0}, P{71, 0}}, {P{200, 0}, P{255, 0}}},
                   "Invalid contrast value 150, force to 100"},
        TPixelCase{"nativeeq",
                   "10:20:140737488355328:0",
                   {{P{100, 0}, P{119, 0}}},
                   "argument part 3 (140737488355328) ignored"},
        TPixelCase{"nativeeq", "0:0:0:7", {{P{100, 0}, P{100, 0}}}, "argument part 4 (7) ignored"}));

// Neutral chroma 128,128 survives a hue turn. Hue 100 and -100 give the same samples, as the
// clamped 150 shows. Saturation -100 sends every pair to 128,128.
INSTANTIATE_TEST_SUITE_P(
    Hue, PixelArithmetic,
    ::testing::Values(
        TPixelCase{"nativehue", "0:0", {{P{30, 220}, P{30, 220}}}, "hue:0, saturation:0"},
        TPixelCase{"nativehue", "0:-100", {{P{30, 220}, P{128, 128}}, {P{0, 255}, P{128, 128}}}, nullptr},
        TPixelCase{"nativehue",
                   "0:100",
                   {{P{100, 200}, P{72, 255}}, {P{30, 128}, P{0, 128}}, {P{150, 110}, P{172, 92}}},
                   "hue:0, saturation:100"},
        TPixelCase{"nativehue", "50:0", {{P{150, 100}, P{156, 150}}, {P{128, 128}, P{128, 128}}}, nullptr},
        TPixelCase{"nativehue", "150:0", {{P{150, 100}, P{106, 156}}}, "Invalid hue value 150, force to 100"},
        TPixelCase{"nativehue", "-100:0", {{P{150, 100}, P{106, 156}}}, nullptr},
        TPixelCase{
            "nativehue", "0:-150", {{P{30, 220}, P{128, 128}}}, "Invalid saturation value -150, force to -100"}));

// With x*7 and 7 odd, 256 consecutive columns cover every byte value, and 300 columns hold them
// all. For contrast 100 and brightness 0, c = 131072 and b = 255 - 128 - 256 = -129, so sample 128
// gives 127.
TEST_F(VideoFilters, EqGivesTheFormulaForEverySampleValueAndSetting) {
  // Every sample value, in rows long enough for the sixteen-at-a-time path and a tail; the
  // settings cover contrast factors below, at and above 1 (c below, at and above 65536).
  uint8_t src[2][300], dst[2][300];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 300; ++x) src[y][x] = static_cast<uint8_t>((x * 7 + y * 101) & 255);
  for (const int contrast : {-100, -37, -1, 0, 1, 50, 99, 100})
    for (const int brightness : {-100, -3, 0, 42, 100}) {
      // Rows are 300 bytes apart; 290 samples are processed on each of the 2 rows, and only those
      // are checked.
      adjust_eq(&dst[0][0], 300, &src[0][0], 300, 290, 2, brightness, contrast);
      const int c = (contrast + 100) * 65536 / 100;
      const int b = (brightness + 100) * 511 / 200 - 128 - (c >> 9);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 290; ++x)
          ASSERT_EQ(dst[y][x], std::clamp(((src[y][x] * c) >> 16) + b, 0, 255))
              << "sample " << int(src[y][x]) << " brightness " << brightness << " contrast " << contrast;
    }
}

struct TBadArgsCase {
  const char* filter;
  const char* args;
  const char* error;
};
void PrintTo(const TBadArgsCase& c, std::ostream* os) { *os << c.filter << "=" << c.args; }

class BadArguments : public VideoFilters, public ::testing::WithParamInterface<TBadArgsCase> {};

// ret is preset to 0, so the expected -1 can only come from Init.
TEST_P(BadArguments, InitFailsWithTheConversionError) {
  const TBadArgsCase& c = GetParam();
  LogCapture log;
  int ret = 0;
  auto stage = NewStage(c.filter, c.args, ret);
  EXPECT_EQ(ret, -1);
  const std::string expected = std::string("failed to parsing parameters: ") + c.error;
  EXPECT_EQ(stage->Error(), expected);
  // The same message is also logged under the filter's context prefix.
  EXPECT_NE(log.Line(expected).find(std::string("[") + c.filter + " @ 0x"), std::string::npos) << log.All();
}

// Hex and fractional texts are refused for every filter. nativehue refuses 99999999999, while
// nativeeq's third part takes a larger value and only logs it as ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadArguments,
    ::testing::Values(TBadArgsCase{"nativeeq", "abc", "'abc' is not a valid integer value"},
                      TBadArgsCase{"nativeeq", "10:x", "'x' is not a valid integer value"},
                      TBadArgsCase{"nativeeq", "1:2:0x7ff0", "'0x7ff0' is not a valid integer value"},
                      TBadArgsCase{"nativehue", "1.5", "'1.5' is not a valid integer value"},
                      TBadArgsCase{"nativehue", "99999999999", "'99999999999' is not a valid integer value"},
                      TBadArgsCase{"rotate", "abc", "'abc' is not a valid integer value"},
                      TBadArgsCase{"rotate", "90deg", "'90deg' is not a valid integer value"}));

// ---- nativeeq and nativehue: whole pictures ---------------------------------------------------

class EqHueFormat : public VideoFilters, public ::testing::WithParamInterface<AVPixelFormat> {};

// Luma gets Pattern and chroma 30..79. nativeeq=100:0 must turn every luma sample to 255 and
// nativehue=0:-100 every chroma sample to 128, including the rounded-up chroma edges.
TEST_P(EqHueFormat, OddPicturesChangeEverySampleOfTheirPlanes) {
  const AVPixelFormat fmt = GetParam();
  const auto chroma_of = [](int p, int x, int y) { return p == 0 ? Pattern(0, x, y) : 30 + (x + y) % 50; };
  for (const bool shared : {false, true}) {
    int ret = -1;
    auto eq = NewStage("nativeeq", "100:0", ret);
    auto hue = NewStage("nativehue", "0:-100", ret);
    FramePtr f = MakePicture(fmt, 385, 289, chroma_of);
    // A picture someone else also holds is not written; the result is a new picture.
    FramePtr other(shared ? ff::av_frame_clone(f.get()) : nullptr);
    ASSERT_EQ(eq->Process(f.get()), 0);
    ASSERT_EQ(hue->Process(f.get()), 0);
    EXPECT_TRUE(EveryPlaneSample(f.get(), 0, [](int, int, int v) { return v == 255; }));
    for (int p : {1, 2}) EXPECT_TRUE(EveryPlaneSample(f.get(), p, [](int, int, int v) { return v == 128; }));
    if (other) {
      for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(EveryPlaneSample(other.get(), p, [&](int x, int y, int v) { return v == chroma_of(p, x, y); }));
    }
  }
  // Each routine leaves the other's planes as they were, also when it copies the picture.
  int ret = -1;
  auto eq = NewStage("nativeeq", "100:0", ret);
  FramePtr f = MakePicture(fmt, 385, 289, chroma_of);
  FramePtr other(ff::av_frame_clone(f.get()));
  ASSERT_EQ(eq->Process(f.get()), 0);
  for (int p : {1, 2})
    EXPECT_TRUE(EveryPlaneSample(f.get(), p, [&](int x, int y, int v) { return v == chroma_of(p, x, y); }));
  auto hue = NewStage("nativehue", "0:-100", ret);
  FramePtr g = MakePicture(fmt, 385, 289, chroma_of);
  FramePtr other_g(ff::av_frame_clone(g.get()));
  ASSERT_EQ(hue->Process(g.get()), 0);
  EXPECT_TRUE(EveryPlaneSample(g.get(), 0, [&](int x, int y, int v) { return v == chroma_of(0, x, y); }));
}

// The same ten formats as the rotate suite.
INSTANTIATE_TEST_SUITE_P(Formats, EqHueFormat,
                         ::testing::Values(AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                           AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV440P,
                                           AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                           AV_PIX_FMT_YUVJ440P),
                         FormatName);
