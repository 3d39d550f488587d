// The row's small picture made from a decoded one: each pixel the average of those it covers.
#include <gtest/gtest.h>

#include "file_info_reader.h"

using vx::TBitmap;
using vx::TBitmapPixelFormat;

namespace {

// A picture whose every byte is a function of its place.
TBitmap Pattern(int w, int h, TBitmapPixelFormat format, int (*value)(int x, int y, int c)) {
  TBitmap b(w, h, format);
  // Bytes per pixel come from the format, 3 for 24-bit and 4 for 32-bit, so a fourth byte is
  // filled and averaged like the others.
  const int bytes = b.BitsPerPixel() / 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bytes; ++c) b.ScanLine(y)[x * bytes + c] = static_cast<uint8_t>(value(x, y, c));
  return b;
}

}  // namespace

TEST(ShrinkBitmap, EachPixelIsTheAverageOfTheBlockItCovers) {
  const struct {
    int w, h;
    TBitmapPixelFormat format;
    int max_w, max_h;
    int want_w, want_h;
  } cases[] = {
      {8, 4, TBitmapPixelFormat::pf24bit, 4, 4, 4, 2},   // halves: 2 x 2 blocks
      {9, 6, TBitmapPixelFormat::pf32bit, 3, 3, 3, 2},   // thirds: 3 x 3 blocks, alpha too
      {640, 360, TBitmapPixelFormat::pf24bit, 128, 72, 128, 72},
  };
  // The value changes with each byte and position, so a wrong block or a wrong channel changes the
  // average.
  auto value = [](int x, int y, int c) { return (x * 7 + y * 13 + c * 50) % 256; };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
    const TBitmap in = Pattern(t.w, t.h, t.format, value);
    // 8x4 within 4x4 shrinks by 2 to 4x2, 9x6 within 3x3 by 3 to 3x2, and 640x360 within 128x72 by
    // 5, so each picture keeps its proportions and divides exactly.
    const TBitmap out = vx::app::ShrinkBitmap(in, t.max_w, t.max_h);
    ASSERT_EQ(out.Width(), t.want_w);
    ASSERT_EQ(out.Height(), t.want_h);
    ASSERT_EQ(out.PixelFormat(), t.format);
    // The block is the input size over the output size, e.g. 9/3 = 3 wide and 6/2 = 3 high.
    const int bytes = in.BitsPerPixel() / 8, bw = t.w / t.want_w, bh = t.h / t.want_h;
    for (int y = 0; y < t.want_h; ++y)
      for (int x = 0; x < t.want_w; ++x)
        for (int c = 0; c < bytes; ++c) {
          int sum = 0;
          for (int sy = y * bh; sy < (y + 1) * bh; ++sy)
            for (int sx = x * bw; sx < (x + 1) * bw; ++sx) sum += value(sx, sy, c);
          // The expected byte uses integer division, so the average is cut: a block summing to 10
          // over 4 pixels gives 2.
          ASSERT_EQ(out.ScanLine(y)[x * bytes + c], sum / (bw * bh)) << x << "," << y << " byte " << c;
        }
  }
}

TEST(ShrinkBitmap, PicturesThatFitOrCannotBeShrunkComeBackAsTheyAre) {
  const TBitmap fits = Pattern(64, 36, TBitmapPixelFormat::pf24bit, [](int x, int, int) { return x; });
  EXPECT_EQ(vx::app::ShrinkBitmap(fits, 128, 72).Width(), 64);
  // A picture already within bounds and an 8-bit one come back at their own width, and an empty
  // one stays empty.
  const TBitmap grey(256, 144, TBitmapPixelFormat::pf8bit);
  EXPECT_EQ(vx::app::ShrinkBitmap(grey, 128, 72).Width(), 256);
  EXPECT_TRUE(vx::app::ShrinkBitmap(TBitmap(), 128, 72).Empty());
}
