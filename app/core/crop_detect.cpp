#include "crop_detect.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace vx::app {

namespace {

// Luma of one pixel of a 24- or 32-bit bitmap (blue, green, red order), BT.601 weights.
inline int Luma(const uint8_t* p) { return (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8; }

}  // namespace

TCropRect ContentRect(const vx::TBitmap& picture, int limit) {
  const int w = picture.Width(), h = picture.Height();
  const int bpp = picture.BitsPerPixel() / 8;
  if (w <= 0 || h <= 0 || bpp < 3) return TCropRect();
  int top = h, bottom = -1, left = w, right = -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < w; ++x)
      if (Luma(row + x * bpp) > limit) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  }
  if (bottom < 0) return TCropRect();
  return TCropRect{right - left + 1, bottom - top + 1, left, top};
}

TCropDetection CombineContentRects(const std::vector<TCropRect>& rects, int width, int height) {
  TCropDetection d;
  d.Rect = TCropRect{width, height, 0, 0};
  std::map<std::tuple<int, int, int, int>, int> counts;
  int x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (const TCropRect& r : rects) {
    if (!r.Valid()) continue;
    d.Seen.push_back(r);
    ++counts[{r.Width, r.Height, r.X, r.Y}];
    x0 = std::min(x0, r.X);
    y0 = std::min(y0, r.Y);
    x1 = std::max(x1, r.X + r.Width);
    y1 = std::max(y1, r.Y + r.Height);
  }
  d.Pictures = static_cast<int>(d.Seen.size());
  if (d.Seen.empty() || width <= 0 || height <= 0) return d;
  // The most frequent rectangle, then every other picture's content added to it: a crop that
  // suits most pictures but cuts into one is widened until it cuts into none.
  const auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; })->first;
  x0 = std::min(x0, std::get<2>(most));
  y0 = std::min(y0, std::get<3>(most));
  x1 = std::max(x1, std::get<2>(most) + std::get<0>(most));
  y1 = std::max(y1, std::get<3>(most) + std::get<1>(most));
  // Even positions and sizes (4:2:0 pictures), outward, inside the picture.
  x0 -= x0 % 2;
  y0 -= y0 % 2;
  x1 = std::min(width, x1 + x1 % 2);
  y1 = std::min(height, y1 + y1 % 2);
  TCropRect r{x1 - x0, y1 - y0, x0, y0};
  // A few pixels are not worth a crop (a dark edge of the picture itself).
  if (r.Width >= width - 4 && r.Height >= height - 4) return d;
  if (r.Width < 16 || r.Height < 16) return d;
  d.Rect = r;
  d.Bars = true;
  return d;
}

bool DecodePictureAt(vx::TFFDecoder& decoder, int64_t us, int stream, int limit) {
  if (!decoder.Seek(us < 0 ? 0 : us, vx::SeekFlag(vx::sfBackward))) return false;
  bool any = false;
  for (int i = 0; i < limit; ++i) {
    if (!decoder.Decode(stream)) return any;
    any = true;
    const int64_t pts = decoder.FrameInfo().PTS;
    // Within a millisecond counts as there (times in microseconds, rounded).
    if (pts == AV_NOPTS_VALUE || pts + 1000 >= us) return true;
  }
  return any;
}

bool DetectCrop(vx::TFFDecoder& decoder, int64_t duration, TCropDetection& result, int points) {
  const int stream = decoder.FirstVideoStreamIndex();
  if (stream < 0) return false;
  decoder.SetBitmapBitsPixel(24);
  std::vector<TCropRect> rects;
  int width = 0, height = 0, decoded = 0;
  vx::TBitmap picture;
  for (int i = 0; i < points; ++i) {
    // Spread from 5 % to 95 % of the file: the first and last pictures are often a fade.
    if (duration > 0) {
      const int64_t at = duration / 20 + (duration * 9 / 10) * i / std::max(1, points - 1);
      if (!DecodePictureAt(decoder, at, stream)) continue;
    } else if ((i > 0 && decoder.Eof()) || !decoder.Decode(stream)) {
      break;
    }
    if (!decoder.CopyToBitmap(picture)) continue;
    ++decoded;
    width = picture.Width();
    height = picture.Height();
    rects.push_back(ContentRect(picture));
  }
  if (decoded == 0) return false;
  result = CombineContentRects(rects, width, height);
  return true;
}

}  // namespace vx::app
