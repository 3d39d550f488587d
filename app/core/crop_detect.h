// Black bars found in a source's pictures: a handful of pictures spread over the file are
// decoded (the decoder component's seeking and pictures), each gives the rectangle outside
// which it is black; the most frequent rectangle is taken, widened to hold the content of
// every picture looked at, so that no picture loses anything that it shows.
#pragma once

#include <vector>

#include "file_settings.h"
#include "vexlo/bitmap.h"
#include "vexlo/ff_decoder.h"

namespace vx::app {

// The rectangle of a picture outside which every pixel is darker than the limit (luma
// 0-255); an empty rectangle (Width 0) for a picture that is black all over.
TCropRect ContentRect(const vx::TBitmap& picture, int limit = 24);

struct TCropDetection {
  TCropRect Rect;          // what to keep; the whole picture when there are no bars
  bool Bars = false;       // a rectangle smaller than the picture was found
  int Pictures = 0;        // pictures looked at that showed something
  std::vector<TCropRect> Seen;  // each of those pictures' content
};

// The rectangle to keep for the pictures given: the most frequent content rectangle widened
// to the union of all, then brought to even sizes and positions (outward), inside width x
// height.
TCropDetection CombineContentRects(const std::vector<TCropRect>& rects, int width, int height);

// Decodes the picture shown at `us` (microseconds from the start): a seek lands on the key
// frame before it, and the pictures up to it are decoded and passed over (at most `limit`).
// False when no picture could be decoded.
bool DecodePictureAt(vx::TFFDecoder& decoder, int64_t us, int stream, int limit = 1000);

// Opens nothing: the decoder holds the source, opened. Looks at `points` pictures spread
// over the duration (microseconds; unknown: the first pictures only). False when no picture
// could be decoded.
bool DetectCrop(vx::TFFDecoder& decoder, int64_t duration, TCropDetection& result, int points = 8);

}  // namespace vx::app
