#include "vexlo/bitmap.h"

#include <algorithm>

namespace vx {

TBitmap::TBitmap(int width, int height, TBitmapPixelFormat format) : FPixelFormat(format) {
  SetSize(width, height);
}

int TBitmap::BitsPerPixel(TBitmapPixelFormat format) {
  switch (format) {
    case TBitmapPixelFormat::pf8bit: return 8;
    case TBitmapPixelFormat::pf15bit:
    case TBitmapPixelFormat::pf16bit: return 16;
    case TBitmapPixelFormat::pf24bit: return 24;
    case TBitmapPixelFormat::pf32bit: return 32;
  }
  return 24;
}

int TBitmap::BytesPerLine(int width, TBitmapPixelFormat format) {
  if (width <= 0) return 0;
  const int64_t bits = static_cast<int64_t>(width) * BitsPerPixel(format);
  return static_cast<int>((bits + 31) / 32 * 4);
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == FWidth && height == FHeight && !FBits.empty()) return;
  FWidth = width;
  FHeight = height;
  Reallocate();
}

void TBitmap::SetPixelFormat(TBitmapPixelFormat format) {
  if (format == FPixelFormat) return;
  FPixelFormat = format;
  Reallocate();
}

void TBitmap::Clear() { std::fill(FBits.begin(), FBits.end(), 0); }

void TBitmap::Reallocate() {
  FBytesPerLine = BytesPerLine(FWidth, FPixelFormat);
  FBits.assign(static_cast<size_t>(FBytesPerLine) * static_cast<size_t>(FHeight), 0);
}

const std::array<uint32_t, 256>& TBitmap::ColorTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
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
