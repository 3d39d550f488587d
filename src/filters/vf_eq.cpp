// "nativeeq": brightness and contrast of the luma plane.
#include "stage_support.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

// The planar YUV formats whose plane 0 is 8-bit luma, terminated by AV_PIX_FMT_NONE.
constexpr AVPixelFormat CEqFormats[] = {AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                        AV_PIX_FMT_YUV410P,  AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV440P,
                                        AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                        AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_NONE};

constexpr AVClass CEqClass = StageClass("nativeeq");

class TEqStage : public TTwoValueStage {
 public:
  TEqStage() : TTwoValueStage(&CEqClass, "brightness", "contrast") {}

  int Configure(const TVideoProps& in, TVideoProps& out) override {
    out = in;
    return 0;
  }

  int Process(AVFrame* frame) override {
    if (!Active()) return 0;
    // Only plane 0 gets a fresh buffer when the frame is shared; the chroma planes stay shared,
    // because this stage never writes them.
    AVFrame* target = TargetFrame(frame, 1u << 0);
    if (!target) return AVERROR(ENOMEM);
    // Samples are read from the frame and written to the target, which may be the frame itself;
    // each sample is read before it is written.
    adjust_eq(target->data[0], target->linesize[0], frame->data[0], frame->linesize[0], frame->width, frame->height,
              First(), Second());
    TakeTarget(frame, target);
    return 0;
  }
};

}  // namespace

void adjust_eq(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int height, int brightness,
               int contrast) {
  // c is the contrast gain in 16.16 fixed point: contrast -100 gives 0, 0 gives 65536 (1.0), and
  // 100 gives 131072 (2.0).
  const int c = ((contrast + 100) * 65536) / 100;
  // Subtracting c >> 9, the gain times 128, pivots contrast around mid-grey: with brightness 0 and
  // contrast 100, c is 131072 and b is 255 - 128 - 256 = -129, so v = 2p - 129 and 128 maps to
  // 127.
  const int b = ((brightness + 100) * 511) / 200 - 128 - (c >> 9);
  uint8_t lut[256];
  for (int p = 0; p < 256; ++p) {
    const int v = ((p * c) >> 16) + b;
    lut[p] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
#if defined(__SSE2__)
  // Sixteen samples at a time in 16 bits: with c = c_high * 65536 + c_low,
  // (p * c) >> 16 = p * c_high + ((p * c_low) >> 16) exactly, and the saturating pack clamps.
  const __m128i c_high = _mm_set1_epi16(static_cast<int16_t>(c >> 16));
  // With both values within -100..100, c_high is 0..2 and b is at least -384, so every lane stays
  // well inside signed 16 bits before the pack.
  const __m128i c_low = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(c & 0xFFFF)));
  const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(b));
  const __m128i zero = _mm_setzero_si128();
#endif
  for (int y = 0; y < height; ++y) {
    // The product is formed in ptrdiff_t so large or negative strides do not overflow int.
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      __m128i lo = _mm_unpacklo_epi8(p, zero);
      __m128i hi = _mm_unpackhi_epi8(p, zero);
      lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, c_high), _mm_mulhi_epu16(lo, c_low)), offset);
      hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, c_high), _mm_mulhi_epu16(hi, c_low)), offset);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    // This covers the last width % 16 columns, or every column when SSE2 is absent.
    for (; x < width; ++x) d[x] = lut[s[x]];
  }
}

void register_vf_eq() {
  RegisterVideoFilter({"nativeeq", "Software video equalizer(brightness and contrast)", CEqFormats,
                       [] { return std::unique_ptr<TVideoFilterStage>(new TEqStage); }});
}

}  // namespace vx
