/*
 * A pixel buffer whose size, format and bytes live in a TRows held by pointer. Copies duplicate
 * the TRows, and moves hand it over while giving the source a fresh empty one, so FRows is never
 * null. Rows are padded to whole 4-byte words, and any change of size or format reallocates the
 * buffer and zeroes every pixel. ColorTable gives a 256-entry ARGB table derived from the bits of
 * each index.
 */
#include "vexlo/bitmap.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vx {

// The size, the format and the pixels.
struct TBitmap::TRows {
  // A new row size for the size and format, all pixels zero.
  void Reallocate();

  int Width = 0;
  int Height = 0;
  // Row stride in bytes, kept equal to BytesPerLine(Width, PixelFormat) by Reallocate.
  int BytesPerLine = 0;
  TBitmapPixelFormat PixelFormat = TBitmapPixelFormat::pf24bit;
  // Holds BytesPerLine × Height bytes.
  std::vector<uint8_t> Bits;
};

TBitmap::TBitmap() : FRows(std::make_unique<TRows>()) {}

TBitmap::TBitmap(int width, int height, TBitmapPixelFormat format) : TBitmap() {
  FRows->PixelFormat = format;
  SetSize(width, height);
}

TBitmap::TBitmap(const TBitmap& other) : FRows(std::make_unique<TRows>(*other.FRows)) {}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this != &other) *FRows = *other.FRows;
  return *this;
}

// The moved-from bitmap keeps a fresh 0×0 TRows, so its accessors still work.
TBitmap::TBitmap(TBitmap&& other) : FRows(std::exchange(other.FRows, std::make_unique<TRows>())) {}

TBitmap& TBitmap::operator=(TBitmap&& other) {
  if (this != &other) {
    FRows = std::move(other.FRows);
    other.FRows = std::make_unique<TRows>();
  }
  return *this;
}

TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return FRows->Width; }
int TBitmap::Height() const { return FRows->Height; }
bool TBitmap::Empty() const { return FRows->Width <= 0 || FRows->Height <= 0; }
TBitmapPixelFormat TBitmap::PixelFormat() const { return FRows->PixelFormat; }
int TBitmap::BitsPerPixel() const { return BitsPerPixel(FRows->PixelFormat); }
int TBitmap::BytesPerLine() const { return FRows->BytesPerLine; }

// No bounds check is made: y must lie in [0, Height).
uint8_t* TBitmap::ScanLine(int y) { return FRows->Bits.data() + static_cast<size_t>(y) * FRows->BytesPerLine; }
const uint8_t* TBitmap::ScanLine(int y) const {
  return FRows->Bits.data() + static_cast<size_t>(y) * FRows->BytesPerLine;
}
// Null when there are no pixels, for example with a zero width or height.
uint8_t* TBitmap::Bits() { return FRows->Bits.empty() ? nullptr : FRows->Bits.data(); }
const uint8_t* TBitmap::Bits() const { return FRows->Bits.empty() ? nullptr : FRows->Bits.data(); }

int TBitmap::BitsPerPixel(TBitmapPixelFormat format) {
  switch (format) {
    case TBitmapPixelFormat::pf8bit: return 8;
    // 15-bit pixels take 16 bits of storage.
    case TBitmapPixelFormat::pf15bit:
    case TBitmapPixelFormat::pf16bit: return 16;
    case TBitmapPixelFormat::pf24bit: return 24;
    case TBitmapPixelFormat::pf32bit: return 32;
  }
  // A value outside the enumeration counts as 24 bits.
  return 24;
}

int TBitmap::BytesPerLine(int width, TBitmapPixelFormat format) {
  if (width <= 0) return 0;
  const int64_t bits = static_cast<int64_t>(width) * BitsPerPixel(format);
  // Rounds up to whole 32-bit words. Width 3 at 24 bits gives 72 bits, (72 + 31) / 32 = 3 words,
  // so 12 bytes. The 64-bit product keeps large widths from overflowing.
  return static_cast<int>((bits + 31) / 32 * 4);
}

void TBitmap::SetSize(int width, int height) {
  TRows& r = *FRows;
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Keeps the pixels only when the size is unchanged and a buffer exists; otherwise everything is
  // reallocated and zeroed.
  if (width == r.Width && height == r.Height && !r.Bits.empty()) return;
  r.Width = width;
  r.Height = height;
  r.Reallocate();
}

void TBitmap::SetPixelFormat(TBitmapPixelFormat format) {
  // A new format does not convert the pixels; Reallocate zeroes them.
  if (format == FRows->PixelFormat) return;
  FRows->PixelFormat = format;
  FRows->Reallocate();
}

// Zeroes the pixels but keeps the size, format and stride.
void TBitmap::Clear() { std::fill(FRows->Bits.begin(), FRows->Bits.end(), 0); }

void TBitmap::TRows::Reallocate() {
  BytesPerLine = TBitmap::BytesPerLine(Width, PixelFormat);
  Bits.assign(static_cast<size_t>(BytesPerLine) * static_cast<size_t>(Height), 0);
}

const std::array<uint32_t, 256>& TBitmap::ColorTable() {
  // Built once, on the first call.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
      // The low 3 bits of the index give red, the next 3 green and the top 2 blue, each scaled to
      // 0–255. For 0x92, that gives r = 2·255/7 = 72, g = 72 and b = 2·255/3 = 170, with alpha FF.
      const uint32_t r = (v & 7) * 255 / 7;
      const uint32_t g = ((v >> 3) & 7) * 255 / 7;
      const uint32_t b = (v >> 6) * 255 / 3;
      t[v] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    return t;
  }();
  return table;
}

}  // namespace vx
