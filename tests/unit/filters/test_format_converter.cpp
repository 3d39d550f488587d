// The picture converter: pictures to bitmaps of every depth and back, in place or through
// its own buffer, on odd sizes and with one converter through changing sizes.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "filters_support.h"
#include "vexlo/exceptions.h"
#include "vexlo/format_converter.h"

using namespace vx;
using namespace vx_test;

namespace {

// A packed picture of the caller's memory.
struct TPackedPicture {
  TPackedPicture(int w, int h, int bytes_per_pixel, int row_align = 1)
      : width(w), height(h), row((w * bytes_per_pixel + row_align - 1) / row_align * row_align),
        bytes(static_cast<size_t>(row) * h) {
    pict.data[0] = bytes.data();
    pict.linesize[0] = row;
  }
  int width, height, row;
  std::vector<uint8_t> bytes;
  TPicture pict{};
};

// The channel fields of a bitmap pixel: {red, green, blue} codes of its depth.
struct TFields {
  int r, g, b;
};
TFields Fields(int bits, const uint8_t* p) {
  const unsigned v16 = p[0] | (p[1] << 8);
  switch (bits) {
    case 8: return {p[0] & 7, (p[0] >> 3) & 7, p[0] >> 6};
    case 15: return {static_cast<int>(v16 & 31), static_cast<int>((v16 >> 5) & 31), static_cast<int>((v16 >> 10) & 31)};
    case 16: return {static_cast<int>(v16 & 31), static_cast<int>((v16 >> 5) & 63), static_cast<int>(v16 >> 11)};
    default: return {p[2], p[1], p[0]};
  }
}

// A pattern in which every byte of every pixel differs from its neighbours: a smeared
// channel, a swapped channel, a flipped picture or a wrong row size all show.
void DrawPattern(TBitmap& bmp) {
  const int bpp = bmp.BitsPerPixel() / 8;
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x)
      for (int c = 0; c < bpp; ++c) row[x * bpp + c] = static_cast<uint8_t>(x * 7 + y * 13 + c * 71);
  }
}

struct TRoundTrip {
  int bits;
  AVPixelFormat picture_format;
  int picture_bytes;
  bool exact;
};
void PrintTo(const TRoundTrip& t, std::ostream* os) { *os << t.bits << " bits"; }

}  // namespace

class FormatConverter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadLibraries(); }
};

class BitmapRoundTrip : public FormatConverter, public ::testing::WithParamInterface<TRoundTrip> {};

// What a hook draws comes back from the picture it was written into: exactly at 24 and 32 bits,
// within one step of each channel's code at the quantised depths.
TEST_P(BitmapRoundTrip, DrawnBitmapSurvivesThePicture) {
  const TRoundTrip& t = GetParam();
  constexpr int w = 385, h = 289;
  TPackedPicture pic(w, h, t.picture_bytes);
  TFormatConverter conv;
  conv.SetBitsPixel(t.bits);
  ASSERT_TRUE(conv.PictureToRGB(&pic.pict, t.picture_format, w, h, true)) << conv.LastErrMsg();
  ASSERT_EQ(conv.RGBPictureRef(), &conv.GetRGBPicture());
  TBitmap& bmp = conv.Bitmap();
  ASSERT_EQ(bmp.Width(), w);
  ASSERT_EQ(bmp.Height(), h);
  DrawPattern(bmp);
  const TBitmap drawn = bmp;

  conv.BitmapToRGB();
  ASSERT_TRUE(conv.RGBToPicture(&pic.pict, t.picture_format, w, h)) << conv.LastErrMsg();
  bmp.Clear();
  ASSERT_TRUE(conv.PictureToRGB(&pic.pict, t.picture_format, w, h, true)) << conv.LastErrMsg();
  EXPECT_EQ(conv.GetDIB().Width, w);
  EXPECT_EQ(conv.GetDIB().Height, h);
  EXPECT_EQ(conv.GetDIB().BitsPixel, t.bits == 15 ? 16 : t.bits);

  const int bpp = bmp.BitsPerPixel() / 8;
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    if (t.exact) {
      ASSERT_EQ(std::memcmp(bmp.ScanLine(y), drawn.ScanLine(y), static_cast<size_t>(w) * bpp), 0) << "row " << y;
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const TFields a = Fields(t.bits, drawn.ScanLine(y) + x * bpp), b = Fields(t.bits, bmp.ScanLine(y) + x * bpp);
      const int e = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      worst = std::max(worst, e);
    }
  }
  EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Depths, BitmapRoundTrip,
                         ::testing::Values(TRoundTrip{8, AV_PIX_FMT_RGB24, 3, false},
                                           TRoundTrip{15, AV_PIX_FMT_RGB24, 3, false},
                                           TRoundTrip{16, AV_PIX_FMT_RGB24, 3, false},
                                           TRoundTrip{24, AV_PIX_FMT_RGB24, 3, true},
                                           TRoundTrip{32, AV_PIX_FMT_RGBA, 4, true}),
                         [](const ::testing::TestParamInfo<TRoundTrip>& p) {
                           return std::to_string(p.param.bits) + "bits";
                         });

// A picture already in the bitmap's format and row size is used as it is, and the bitmap is
// written straight back into it; an odd width goes through the converter's buffer.
TEST_F(FormatConverter, PictureInTheBitmapFormatIsUsedInPlace) {
  TFormatConverter conv;
  TPackedPicture even(320, 240, 3, 4);
  for (size_t i = 0; i < even.bytes.size(); ++i) even.bytes[i] = static_cast<uint8_t>(i * 31);
  ASSERT_TRUE(conv.PictureToRGB(&even.pict, AV_PIX_FMT_BGR24, 320, 240, true));
  EXPECT_EQ(conv.RGBPictureRef(), &even.pict);
  EXPECT_EQ(conv.GetDIB().Bits, even.bytes.data());
  EXPECT_EQ(std::memcmp(conv.Bitmap().ScanLine(239), even.bytes.data() + 239 * even.row, even.row), 0);
  conv.Bitmap().ScanLine(5)[7] = 0x5A;
  conv.BitmapToRGB();
  EXPECT_EQ(even.bytes[5 * even.row + 7], 0x5A);

  TPackedPicture odd(321, 240, 3, 4);
  ASSERT_TRUE(conv.PictureToRGB(&odd.pict, AV_PIX_FMT_BGR24, 321, 240, true));
  EXPECT_EQ(conv.RGBPictureRef(), &conv.GetRGBPicture());
}

// One converter serves pictures that grow and shrink; each bitmap holds its own picture.
TEST_F(FormatConverter, OneConverterThroughChangingSizes) {
  TFormatConverter conv;
  const int sizes[][2] = {{64, 48}, {385, 289}, {33, 31}, {640, 360}, {2, 2}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    TPackedPicture pic(w, h, 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = pic.bytes.data() + y * pic.row + x * 3;
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(x + y);
      }
    ASSERT_TRUE(conv.PictureToRGB(&pic.pict, AV_PIX_FMT_RGB24, w, h, true)) << w << "x" << h;
    ASSERT_EQ(conv.Bitmap().Width(), w);
    ASSERT_EQ(conv.Bitmap().BytesPerLine() % 4, 0);
    for (int y = 0; y < h; y += h - 1)
      for (int x = 0; x < w; x += w - 1) {
        const uint8_t* b = conv.Bitmap().ScanLine(y) + x * 3;
        ASSERT_EQ(b[0], static_cast<uint8_t>(x + y)) << w << "x" << h << " at " << x << "," << y;
        ASSERT_EQ(b[1], static_cast<uint8_t>(y));
        ASSERT_EQ(b[2], static_cast<uint8_t>(x));
      }
  }
}

TEST_F(FormatConverter, BitDepthsAndTheirRefusals) {
  TFormatConverter conv;
  EXPECT_EQ(conv.BitsPixel(), 24);
  const struct {
    int requested, reported;
    AVPixelFormat format;
  } depths[] = {{8, 8, AV_PIX_FMT_BGR8},     {15, 16, AV_PIX_FMT_BGR555LE}, {24, 24, AV_PIX_FMT_BGR24},
                {32, 32, AV_PIX_FMT_BGRA},   {16, 16, AV_PIX_FMT_BGR565LE}};
  for (const auto& d : depths) {
    conv.SetBitsPixel(d.requested);
    EXPECT_EQ(conv.BitsPixel(), d.reported);
    EXPECT_EQ(conv.AVPixFmt(), d.format) << d.requested;
  }
  // 15 reports 16, so a following 16 is no change: the bitmap stays at 15 bits.
  conv.SetBitsPixel(15);
  conv.SetBitsPixel(16);
  EXPECT_EQ(conv.BMPPixFmt(), TBitmapPixelFormat::pf15bit);
  EXPECT_EQ(conv.Bitmap().PixelFormat(), TBitmapPixelFormat::pf15bit);

  try {
    conv.SetBitsPixel(12);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid BitsPixel 12");
  }
  EXPECT_THROW(conv.SetBMPPixFmt(static_cast<TBitmapPixelFormat>(9)), Exception);
  EXPECT_EQ(conv.AVPixFmt(), AV_PIX_FMT_BGR555LE);
}

// A picture the scaler cannot take leaves nothing to copy back.
TEST_F(FormatConverter, FailedConversionLeavesNoRGBPicture) {
  TFormatConverter conv;
  TPackedPicture pic(64, 48, 3);
  ASSERT_TRUE(conv.PictureToRGB(&pic.pict, AV_PIX_FMT_RGB24, 64, 48, false));
  EXPECT_FALSE(conv.PictureToRGB(&pic.pict, AV_PIX_FMT_NONE, 64, 48, true));
  EXPECT_EQ(conv.LastErrMsg(), "Cannot initialize the toRGB conversion context");
  EXPECT_EQ(conv.RGBPictureRef(), nullptr);
  EXPECT_THROW(conv.BitmapToRGB(), EAssertionFailed);
}

// The bitmap is a value whose rows live behind a pointer: a copy has pixels of its own, a
// bitmap moved from is an empty one that can be used again, and assigning a bitmap to itself
// keeps its pixels.
TEST(Bitmap, CopiesOwnTheirPixelsAndMovedFromIsEmpty) {
  TBitmap a(6, 3, TBitmapPixelFormat::pf16bit);
  ASSERT_EQ(a.BytesPerLine(), 12);
  a.ScanLine(2)[11] = 0x5A;

  TBitmap copy = a;
  copy.ScanLine(2)[11] = 0x11;
  EXPECT_EQ(a.ScanLine(2)[11], 0x5A) << "the copy wrote into the original's rows";
  TBitmap assigned;
  assigned = a;
  a.ScanLine(2)[11] = 0x22;
  EXPECT_EQ(assigned.ScanLine(2)[11], 0x5A) << "the original wrote into the assigned copy's rows";
  EXPECT_EQ(assigned.PixelFormat(), TBitmapPixelFormat::pf16bit);

  const TBitmap& same = assigned;
  assigned = same;
  EXPECT_EQ(assigned.ScanLine(2)[11], 0x5A);
  EXPECT_EQ(assigned.Width(), 6);

  TBitmap moved = std::move(assigned);
  EXPECT_EQ(moved.ScanLine(2)[11], 0x5A);
  EXPECT_TRUE(assigned.Empty());
  EXPECT_EQ(assigned.Bits(), nullptr);
  assigned.SetSize(2, 2);
  EXPECT_EQ(assigned.BytesPerLine(), 8) << "a bitmap moved from takes a size again (24 bits)";
  moved = std::move(assigned);
  EXPECT_EQ(moved.Width(), 2);
  EXPECT_TRUE(assigned.Empty());
}
