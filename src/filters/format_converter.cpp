#include "vexlo/format_converter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "owners.h"
#include "vexlo/exceptions.h"
#include "vexlo/format.h"

namespace vx {
namespace {

struct TRGBFormat {
  TBitmapPixelFormat Bitmap;
  int BitsPixel;  // as reported
  AVPixelFormat AVPixFmt;
  int BytesPerPixel;
};

constexpr TRGBFormat CRGBFormats[] = {
    {TBitmapPixelFormat::pf8bit, 8, AV_PIX_FMT_BGR8, 1},
    {TBitmapPixelFormat::pf15bit, 16, AV_PIX_FMT_BGR555LE, 2},
    {TBitmapPixelFormat::pf16bit, 16, AV_PIX_FMT_BGR565LE, 2},
    {TBitmapPixelFormat::pf24bit, 24, AV_PIX_FMT_BGR24, 3},
    {TBitmapPixelFormat::pf32bit, 32, AV_PIX_FMT_BGRA, 4},
};

const TRGBFormat& RGBFormat(TBitmapPixelFormat f) { return CRGBFormats[static_cast<int>(f)]; }

bool IsPackedRGB(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(f);
  return d && (d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_PAL));
}

// Scaler flags for a conversion between two pictures of the same size. Between two packed RGB
// formats nothing is interpolated, and the scaler's direct per-channel conversion is exact
// where its general path goes through YUV with half-width chroma and dithering (which
// miscolours the last column of an odd width and moves 16-bit green by two codes); the point
// method selects it. Full-width input chroma keeps the general path free of that edge fault
// for the RGB pictures it has no direct conversion for; other pictures are not affected.
int ScalerFlags(int flags, AVPixelFormat src, AVPixelFormat dst) {
  constexpr int methods = SWS_FAST_BILINEAR | SWS_BILINEAR | SWS_BICUBIC | SWS_X | SWS_POINT | SWS_AREA |
                          SWS_BICUBLIN | SWS_GAUSS | SWS_SINC | SWS_LANCZOS | SWS_SPLINE;
  if (IsPackedRGB(src) && IsPackedRGB(dst)) flags = (flags & ~methods) | SWS_POINT;
  return flags | SWS_FULL_CHR_H_INP;
}

}  // namespace

// A converter's formats, bitmap and pictures, its buffer and its scalers.
struct TFormatConverter::TState {
  // The RGB format and the bitmap follow BMPPixFmt; the last conversion is forgotten.
  void ResetFormat();

  AVPixelFormat AVPixFmt = AV_PIX_FMT_BGR24;
  int BitsPixel = 24;
  TBitmap Bitmap;
  TBitmapPixelFormat BMPPixFmt = TBitmapPixelFormat::pf24bit;
  TBitmapDescription DIB;
  TPicture RGBPicture{};
  TPicture* RGBPictureRef = nullptr;
  int SwsFlags = SWS_BICUBIC;
  std::string LastErrMsg;
  TAVMemPtr<uint8_t> RGBBuffer;  // grows, never shrinks
  size_t RGBBufSize = 0;
  TSwsContextPtr ToRGB;
  TSwsContextPtr FromRGB;
};

TFormatConverter::TFormatConverter() : FState(std::make_unique<TState>()) { FState->ResetFormat(); }

TFormatConverter::~TFormatConverter() = default;

void TFormatConverter::TState::ResetFormat() {
  DIB = TBitmapDescription{};
  RGBPicture = TPicture{};
  RGBPictureRef = nullptr;
  const TRGBFormat& f = RGBFormat(BMPPixFmt);
  BitsPixel = f.BitsPixel;
  AVPixFmt = f.AVPixFmt;
  Bitmap.SetPixelFormat(BMPPixFmt);
}

int TFormatConverter::BitsPixel() const { return FState->BitsPixel; }
TBitmapPixelFormat TFormatConverter::BMPPixFmt() const { return FState->BMPPixFmt; }
AVPixelFormat TFormatConverter::AVPixFmt() const { return FState->AVPixFmt; }
int TFormatConverter::sws_flags() const { return FState->SwsFlags; }
void TFormatConverter::Setsws_flags(int value) { FState->SwsFlags = value; }
TBitmap& TFormatConverter::Bitmap() { return FState->Bitmap; }
const TBitmapDescription& TFormatConverter::GetDIB() const { return FState->DIB; }
TPicture& TFormatConverter::GetRGBPicture() { return FState->RGBPicture; }
TPicture* TFormatConverter::RGBPictureRef() const { return FState->RGBPictureRef; }
const std::string& TFormatConverter::LastErrMsg() const { return FState->LastErrMsg; }

void TFormatConverter::SetBitsPixel(int value) {
  TState& s = *FState;
  if (value == s.BitsPixel) return;
  TBitmapPixelFormat f;
  switch (value) {
    case 8: f = TBitmapPixelFormat::pf8bit; break;
    case 15: f = TBitmapPixelFormat::pf15bit; break;
    case 16: f = TBitmapPixelFormat::pf16bit; break;
    case 24: f = TBitmapPixelFormat::pf24bit; break;
    case 32: f = TBitmapPixelFormat::pf32bit; break;
    default: throw Exception(Format("Invalid BitsPixel %d", value));
  }
  s.BMPPixFmt = f;
  s.ResetFormat();
}

void TFormatConverter::SetBMPPixFmt(TBitmapPixelFormat value) {
  TState& s = *FState;
  const int ordinal = static_cast<int>(value);
  if (ordinal < static_cast<int>(TBitmapPixelFormat::pf8bit) ||
      ordinal > static_cast<int>(TBitmapPixelFormat::pf32bit))
    throw Exception(Format("Invalid PixelFormat %d", ordinal));
  if (value == s.BMPPixFmt) return;
  s.BMPPixFmt = value;
  s.ResetFormat();
}

bool TFormatConverter::PictureToRGB(TPicture* picture, AVPixelFormat pix_fmt, int width, int height,
                                    bool ARGBToBitmap) {
  TState& s = *FState;
  s.Bitmap.SetSize(width, height);
  const TRGBFormat& f = RGBFormat(s.BMPPixFmt);
  const bool needed = pix_fmt != s.AVPixFmt || (width & 1) || (height & 1) ||
                      picture->linesize[0] != TBitmap::BytesPerLine(width, s.BMPPixFmt);
  TPicture* result = picture;
  if (needed) {
    // Rows of the RGB picture are packed (alignment 1): width × bytes per pixel.
    const int row = width > 0 ? width * f.BytesPerPixel : 0;
    const size_t size = static_cast<size_t>(row) * static_cast<size_t>(std::max(height, 0));
    if (size > 0 && s.RGBBufSize < size) {
      s.RGBBuffer.reset();
      s.RGBBufSize = 0;
      s.RGBBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(size)));
      if (s.RGBBuffer) s.RGBBufSize = size;
    }
    s.RGBPicture = TPicture{};
    s.RGBPicture.data[0] = s.RGBBuffer.get();
    s.RGBPicture.linesize[0] = row;
    SwsContext* ctx = nullptr;
    // The scaler aborts the process on a format it cannot read when it revises a cached
    // context, so an unknown format is refused before it gets there.
    if (size > 0 && s.RGBBuffer && ff::sws_isSupportedInput(pix_fmt) > 0) {
      s.ToRGB.reset(ff::sws_getCachedContext(s.ToRGB.release(), width, height, pix_fmt, width, height, s.AVPixFmt,
                                             ScalerFlags(s.SwsFlags, pix_fmt, s.AVPixFmt), nullptr, nullptr,
                                             nullptr));
      ctx = s.ToRGB.get();
    }
    if (!ctx) {
      s.RGBPictureRef = nullptr;
      s.LastErrMsg = "Cannot initialize the toRGB conversion context";
      return false;
    }
    ff::sws_scale(ctx, picture->data, picture->linesize, 0, height, s.RGBPicture.data, s.RGBPicture.linesize);
    result = &s.RGBPicture;
  }
  s.RGBPictureRef = result;
  s.DIB.Type = 0;
  s.DIB.Width = width;
  s.DIB.Height = height;
  s.DIB.WidthBytes = result->linesize[0];
  s.DIB.Planes = 1;
  s.DIB.BitsPixel = static_cast<uint16_t>(s.BitsPixel);
  s.DIB.Bits = result->data[0];
  if (ARGBToBitmap) RGBToBitmap();
  return true;
}

void TFormatConverter::RGBToBitmap() {
  TState& s = *FState;
  if (!s.RGBPictureRef) AssertFailed("no RGB picture to copy into the bitmap", __FILE__, __LINE__);
  const size_t n = static_cast<size_t>(std::min(std::abs(s.RGBPictureRef->linesize[0]), s.Bitmap.BytesPerLine()));
  const uint8_t* src = s.RGBPictureRef->data[0];
  for (int y = 0; y < s.Bitmap.Height(); ++y, src += s.RGBPictureRef->linesize[0])
    std::memcpy(s.Bitmap.ScanLine(y), src, n);
}

void TFormatConverter::BitmapToRGB() {
  TState& s = *FState;
  if (!s.RGBPictureRef) AssertFailed("no RGB picture to copy the bitmap into", __FILE__, __LINE__);
  const size_t n = static_cast<size_t>(std::min(std::abs(s.RGBPictureRef->linesize[0]), s.Bitmap.BytesPerLine()));
  uint8_t* dst = s.RGBPictureRef->data[0];
  for (int y = 0; y < s.Bitmap.Height(); ++y, dst += s.RGBPictureRef->linesize[0])
    std::memcpy(dst, s.Bitmap.ScanLine(y), n);
}

bool TFormatConverter::RGBToPicture(TPicture* picture, AVPixelFormat pix_fmt, int width, int height) {
  TState& s = *FState;
  if (!s.RGBPictureRef) AssertFailed("no RGB picture to convert back", __FILE__, __LINE__);
  TSwsContextPtr& from_rgb = s.FromRGB;
  if (width > 0 && height > 0 && ff::sws_isSupportedOutput(pix_fmt) > 0)
    from_rgb.reset(ff::sws_getCachedContext(from_rgb.release(), width, height, s.AVPixFmt, width, height, pix_fmt,
                                            ScalerFlags(s.SwsFlags, s.AVPixFmt, pix_fmt), nullptr, nullptr, nullptr));
  else
    from_rgb.reset();
  if (!from_rgb) {
    s.LastErrMsg = "Cannot initialize the fromRGB conversion context";
    return false;
  }
  ff::sws_scale(from_rgb.get(), s.RGBPictureRef->data, s.RGBPictureRef->linesize, 0, height,
                picture->data, picture->linesize);
  return true;
}

}  // namespace vx
