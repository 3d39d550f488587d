// The library's bitmap: RGB rows of 8, 15, 16, 24 or 32 bits per pixel, the picture
// converter's output and the picture the hooks and the previewer hand to the application.
//
// Rows are stored top-down; each row starts on a 32-bit boundary (BytesPerLine). The pixel
// layouts are the converter's RGB formats, little-endian:
//   pf8bit   one byte  (msb) 2 bits blue, 3 bits green, 3 bits red (lsb)
//   pf15bit  16 bits   (msb) 1 unused, 5 blue, 5 green, 5 red (lsb)
//   pf16bit  16 bits   (msb) 5 blue, 6 green, 5 red (lsb)
//   pf24bit  bytes     blue, green, red
//   pf32bit  bytes     blue, green, red, alpha
// An application wraps the rows in its own image type without copying them (for example a
// QImage with Format_RGB555, Format_RGB16, Format_BGR888 or Format_ARGB32, and Format_Indexed8
// with ColorTable() for 8 bits).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

enum class TBitmapPixelFormat : int { pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// A value: copies have pixels of their own. The rows live behind a pointer, so the class's
// size and layout stay the same when its insides change.
class TBitmap {
 public:
  TBitmap();
  TBitmap(int width, int height, TBitmapPixelFormat format);
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  // A bitmap moved from is empty (0 × 0, 24 bits).
  TBitmap(TBitmap&& other);
  TBitmap& operator=(TBitmap&& other);
  ~TBitmap();

  int Width() const;
  int Height() const;
  bool Empty() const;
  TBitmapPixelFormat PixelFormat() const;
  // Bits one pixel occupies in a row: 8, 16 (also for 15-bit pixels), 24 or 32.
  int BitsPerPixel() const;
  static int BitsPerPixel(TBitmapPixelFormat format);
  // Bytes of one row: width × bits per pixel, rounded up to a multiple of 32 bits.
  int BytesPerLine() const;
  static int BytesPerLine(int width, TBitmapPixelFormat format);

  // A new size or pixel format clears the pixels to zero; the same one keeps them.
  void SetSize(int width, int height);
  void SetPixelFormat(TBitmapPixelFormat format);
  // Every byte of every row set to zero (black; transparent at 32 bits).
  void Clear();

  // Row y (0 is the top row).
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  // The first row; the rows follow each other BytesPerLine apart. nullptr when empty.
  uint8_t* Bits();
  const uint8_t* Bits() const;

  // The colours of the 256 values of an 8-bit pixel, as 0xAARRGGBB (opaque).
  static const std::array<uint32_t, 256>& ColorTable();

 private:
  struct TRows;
  std::unique_ptr<TRows> FRows;
};

}  // namespace vx

#pragma GCC visibility pop
