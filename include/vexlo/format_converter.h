// The picture converter: an FFmpeg picture of any pixel format to an RGB bitmap of a chosen
// depth and, after the bitmap has been drawn on, back into the picture. Transcoders use one
// for the input video hook, one for the output video hook and the preview; the decoder
// component uses one to hand decoded pictures over as bitmaps.
//
// Usual order for a hook: PictureToRGB(..., true); the handler draws on Bitmap(); if it
// changed the bitmap, BitmapToRGB() and then, only when RGBPictureRef() is &GetRGBPicture()
// (a conversion took place), RGBToPicture() into the caller's picture. Without a conversion
// BitmapToRGB() has already written into the caller's picture.
//
// A converter is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "vexlo/bitmap.h"
#include "vexlo/frame_hook.h"

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

// What a bitmap header says about the RGB picture of the last conversion.
struct TBitmapDescription {
  int32_t Type = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t WidthBytes = 0;  // bytes of one row
  uint16_t Planes = 0;
  uint16_t BitsPixel = 0;
  void* Bits = nullptr;  // first row
};

class TFormatConverter {
 public:
  TFormatConverter();
  ~TFormatConverter();
  TFormatConverter(const TFormatConverter&) = delete;
  TFormatConverter& operator=(const TFormatConverter&) = delete;

  // 8, 15, 16, 24 or 32; raises Exception "Invalid BitsPixel %d" for other values. A value
  // equal to the reported BitsPixel() changes nothing (so 16 after 15 keeps the 15-bit format).
  void SetBitsPixel(int value);
  // 8, 16 (for both 15- and 16-bit bitmaps), 24 or 32.
  int BitsPixel() const;
  // Raises Exception "Invalid PixelFormat %d" (the ordinal) for a value outside the enumeration.
  void SetBMPPixFmt(TBitmapPixelFormat value);
  TBitmapPixelFormat BMPPixFmt() const;
  // The FFmpeg format of the RGB pictures: BGR8, BGR555LE, BGR565LE, BGR24 or BGRA.
  AVPixelFormat AVPixFmt() const;
  int sws_flags() const;
  void Setsws_flags(int value);

  TBitmap& Bitmap();
  const TBitmapDescription& GetDIB() const;
  TPicture& GetRGBPicture();
  // The RGB picture of the last conversion: &GetRGBPicture(), the caller's own picture when
  // it needed no conversion, or nullptr before the first conversion and after a failure.
  TPicture* RGBPictureRef() const;
  const std::string& LastErrMsg() const;

  // Converts the picture into the RGB format (or uses it as it is when it already is an RGB
  // picture of even size with rows of the bitmap's row size), fills the description and,
  // with ARGBToBitmap, copies it into Bitmap(). The caller's picture must outlive the use of
  // RGBPictureRef(). False with LastErrMsg() on failure.
  bool PictureToRGB(TPicture* picture, AVPixelFormat pix_fmt, int width, int height, bool ARGBToBitmap);
  // Copies the RGB picture of the last conversion into the bitmap, and back.
  void RGBToBitmap();
  void BitmapToRGB();
  // Converts the RGB picture of the last conversion into the caller's picture. False with
  // LastErrMsg() on failure.
  bool RGBToPicture(TPicture* picture, AVPixelFormat pix_fmt, int width, int height);

 private:
  // Formats, bitmap, pictures and scalers: behind a pointer, so the class's size and layout
  // stay the same when they change.
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace vx

#pragma GCC visibility pop
