#include "vexlo/format_converter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// The buffer and the scalers of a converter.
struct TFormatConverter::TScalers {
  TAVMemPtr<uint8_t> RGBBuffer;  // grows, never shrinks
  size_t RGBBufSize = 0;
  TSwsContextPtr ToRGB;
  TSwsContextPtr FromRGB;
};

TFormatConverter::TFormatConverter() : Fsws_flags(SWS_BICUBIC), FScalers(std::make_unique<TScalers>()) {
  ResetFormat();
}

TFormatConverter::~TFormatConverter() = default;

void TFormatConverter::ResetFormat() {
  FDIB = TBitmapDescription{};
  FRGBPicture = TPicture{};
  FRGBPictureRef = nullptr;
  const TRGBFormat& f = RGBFormat(FBMPPixFmt);
  FBitsPixel = f.BitsPixel;
  FAVPixFmt = f.AVPixFmt;
  FBitmap.SetPixelFormat(FBMPPixFmt);
}

void TFormatConverter::SetBitsPixel(int value) {
  if (value == FBitsPixel) return;
  TBitmapPixelFormat f;
  switch (value) {
    case 8: f = TBitmapPixelFormat::pf8bit; break;
    case 15: f = TBitmapPixelFormat::pf15bit; break;
    case 16: f = TBitmapPixelFormat::pf16bit; break;
    case 24: f = TBitmapPixelFormat::pf24bit; break;
    case 32: f = TBitmapPixelFormat::pf32bit; break;
    default: throw Exception(Format("Invalid BitsPixel %d", value));
  }
  FBMPPixFmt = f;
  ResetFormat();
}

void TFormatConverter::SetBMPPixFmt(TBitmapPixelFormat value) {
  const int ordinal = static_cast<int>(value);
  if (ordinal < static_cast<int>(TBitmapPixelFormat::pf8bit) ||
      ordinal > static_cast<int>(TBitmapPixelFormat::pf32bit))
    throw Exception(Format("Invalid PixelFormat %d", ordinal));
  if (value == FBMPPixFmt) return;
  FBMPPixFmt = value;
  ResetFormat();
}

bool TFormatConverter::PictureToRGB(TPicture* picture, AVPixelFormat pix_fmt, int width, int height,
                                    bool ARGBToBitmap) {
  FBitmap.SetSize(width, height);
  const TRGBFormat& f = RGBFormat(FBMPPixFmt);
  const bool needed = pix_fmt != FAVPixFmt || (width & 1) || (height & 1) ||
                      picture->linesize[0] != TBitmap::BytesPerLine(width, FBMPPixFmt);
  TPicture* result = picture;
  if (needed) {
    // Rows of the RGB picture are packed (alignment 1): width × bytes per pixel.
    const int row = width > 0 ? width * f.BytesPerPixel : 0;
    const size_t size = static_cast<size_t>(row) * static_cast<size_t>(std::max(height, 0));
    TScalers& sc = *FScalers;
    if (size > 0 && sc.RGBBufSize < size) {
      sc.RGBBuffer.reset();
      sc.RGBBufSize = 0;
      sc.RGBBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(size)));
      if (sc.RGBBuffer) sc.RGBBufSize = size;
    }
    FRGBPicture = TPicture{};
    FRGBPicture.data[0] = sc.RGBBuffer.get();
    FRGBPicture.linesize[0] = row;
    SwsContext* ctx = nullptr;
    // The scaler aborts the process on a format it cannot read when it revises a cached
    // context, so an unknown format is refused before it gets there.
    if (size > 0 && sc.RGBBuffer && ff::sws_isSupportedInput(pix_fmt) > 0) {
      sc.ToRGB.reset(ff::sws_getCachedContext(sc.ToRGB.release(), width, height, pix_fmt, width, height, FAVPixFmt,
                                              ScalerFlags(Fsws_flags, pix_fmt, FAVPixFmt), nullptr, nullptr,
                                              nullptr));
      ctx = sc.ToRGB.get();
    }
    if (!ctx) {
      FRGBPictureRef = nullptr;
      FLastErrMsg = "Cannot initialize the toRGB conversion context";
      return false;
    }
    ff::sws_scale(ctx, picture->data, picture->linesize, 0, height, FRGBPicture.data, FRGBPicture.linesize);
    result = &FRGBPicture;
  }
  FRGBPictureRef = result;
  FDIB.Type = 0;
  FDIB.Width = width;
  FDIB.Height = height;
  FDIB.WidthBytes = result->linesize[0];
  FDIB.Planes = 1;
  FDIB.BitsPixel = static_cast<uint16_t>(FBitsPixel);
  FDIB.Bits = result->data[0];
  if (ARGBToBitmap) RGBToBitmap();
  return true;
}

void TFormatConverter::RGBToBitmap() {
  if (!FRGBPictureRef) AssertFailed("no RGB picture to copy into the bitmap", __FILE__, __LINE__);
  const size_t n = static_cast<size_t>(std::min(std::abs(FRGBPictureRef->linesize[0]), FBitmap.BytesPerLine()));
  const uint8_t* src = FRGBPictureRef->data[0];
  for (int y = 0; y < FBitmap.Height(); ++y, src += FRGBPictureRef->linesize[0])
    std::memcpy(FBitmap.ScanLine(y), src, n);
}

void TFormatConverter::BitmapToRGB() {
  if (!FRGBPictureRef) AssertFailed("no RGB picture to copy the bitmap into", __FILE__, __LINE__);
  const size_t n = static_cast<size_t>(std::min(std::abs(FRGBPictureRef->linesize[0]), FBitmap.BytesPerLine()));
  uint8_t* dst = FRGBPictureRef->data[0];
  for (int y = 0; y < FBitmap.Height(); ++y, dst += FRGBPictureRef->linesize[0])
    std::memcpy(dst, FBitmap.ScanLine(y), n);
}

bool TFormatConverter::RGBToPicture(TPicture* picture, AVPixelFormat pix_fmt, int width, int height) {
  if (!FRGBPictureRef) AssertFailed("no RGB picture to convert back", __FILE__, __LINE__);
  TSwsContextPtr& from_rgb = FScalers->FromRGB;
  if (width > 0 && height > 0 && ff::sws_isSupportedOutput(pix_fmt) > 0)
    from_rgb.reset(ff::sws_getCachedContext(from_rgb.release(), width, height, FAVPixFmt, width, height, pix_fmt,
                                            ScalerFlags(Fsws_flags, FAVPixFmt, pix_fmt), nullptr, nullptr, nullptr));
  else
    from_rgb.reset();
  if (!from_rgb) {
    FLastErrMsg = "Cannot initialize the fromRGB conversion context";
    return false;
  }
  ff::sws_scale(from_rgb.get(), FRGBPictureRef->data, FRGBPictureRef->linesize, 0, height,
                picture->data, picture->linesize);
  return true;
}

}  // namespace vx
