// "nativehue": hue and saturation of the chroma planes.
#include <cmath>
#include <memory>
#include <vector>

#include "stage_support.h"

namespace vx {
namespace {

constexpr AVPixelFormat CHueFormats[] = {AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                         AV_PIX_FMT_YUV410P,  AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV440P,
                                         AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                         AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_NONE};

constexpr AVClass CHueClass = StageClass("nativehue");

// The result of every chroma pair (u, v) for one hue and saturation, index u * 256 + v.
class THueTable {
 public:
  // With hue 0 and saturation 0, s is 0 and c is 65536, so FU is (65536u + 8421376) >> 16 = u +
  // 128 = us, which is unchanged. With hue 50, the angle is π/2, so u' = -v and v' = u, a quarter
  // turn. With saturation -100, s and c are both 0, so every pair becomes 128, 128 (grey).
  THueTable(int hue, int saturation) : FU(65536), FV(65536) {
    const double a = hue * M_PI / 100;
    // floor(x + 0.5) rounds to the nearest integer.
    const int s = static_cast<int>(std::floor(std::sin(a) * 65536 * (saturation + 100) / 100 + 0.5));
    const int c = static_cast<int>(std::floor(std::cos(a) * 65536 * (saturation + 100) / 100 + 0.5));
    // 128 << 16 brings the result back to unsigned samples, 1 << 15 rounds; the shift of a
    // negative value rounds toward minus infinity.
    constexpr int COffset = 8421376;
    // Each table has 65536 entries, so together the two tables take 128 KiB, built once per Init
    // rather than per frame.
    for (int us = 0; us < 256; ++us)
      for (int vs = 0; vs < 256; ++vs) {
        const int u = us - 128, v = vs - 128;
        // Clip8 is needed because a saturation above 0 scales chroma by up to 2, which can leave
        // the 0..255 range.
        FU[static_cast<size_t>(us * 256 + vs)] = Clip8((c * u - s * v + COffset) >> 16);
        FV[static_cast<size_t>(us * 256 + vs)] = Clip8((s * u + c * v + COffset) >> 16);
      }
  }

  void Apply(uint8_t* udst, int udst_stride, uint8_t* vdst, int vdst_stride, const uint8_t* usrc, int usrc_stride,
             const uint8_t* vsrc, int vsrc_stride, int width, int height) const {
    const uint8_t* tu = FU.data();
    const uint8_t* tv = FV.data();
    for (int y = 0; y < height; ++y) {
      const uint8_t* us = usrc + static_cast<ptrdiff_t>(y) * usrc_stride;
      const uint8_t* vs = vsrc + static_cast<ptrdiff_t>(y) * vsrc_stride;
      uint8_t* ud = udst + static_cast<ptrdiff_t>(y) * udst_stride;
      uint8_t* vd = vdst + static_cast<ptrdiff_t>(y) * vdst_stride;
      for (int x = 0; x < width; ++x) {
        // This index matches the construction order, us * 256 + vs.
        const unsigned i = static_cast<unsigned>(us[x]) << 8 | vs[x];
        ud[x] = tu[i];
        vd[x] = tv[i];
      }
    }
  }

 private:
  static uint8_t Clip8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
  std::vector<uint8_t> FU, FV;
};

class THueStage : public TTwoValueStage {
 public:
  THueStage() : TTwoValueStage(&CHueClass, "hue", "saturation") {}

  int Init(const std::string& args) override {
    const int ret = TTwoValueStage::Init(args);
    // The table exists only when Active() is true, and Process returns before touching it
    // otherwise.
    if (ret >= 0 && Active()) FTable = std::make_unique<THueTable>(First(), Second());
    return ret;
  }

  int Configure(const TVideoProps& in, TVideoProps& out) override {
    out = in;
    return 0;
  }

  int Process(AVFrame* frame) override {
    if (!Active()) return 0;
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Both chroma planes must be present for the table lookup; otherwise the frame is refused with
    // EINVAL.
    if (!d || !frame->data[1] || !frame->data[2]) return AVERROR(EINVAL);
    // Planes 1 and 2 get fresh buffers when the frame is shared, while luma stays shared.
    AVFrame* target = TargetFrame(frame, 1u << 1 | 1u << 2);
    if (!target) return AVERROR(ENOMEM);
    // Every chroma sample, also the last column and row of a plane rounded up from an odd
    // luma size.
    const int w = AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w);
    // For example, 4:2:0 with a width of 5 gives AV_CEIL_RSHIFT(5, 1) = 3 chroma columns.
    const int h = AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h);
    // When the target is the frame itself, each index is read from both planes before either is
    // written, so in-place work gives the same result.
    FTable->Apply(target->data[1], target->linesize[1], target->data[2], target->linesize[2], frame->data[1],
                  frame->linesize[1], frame->data[2], frame->linesize[2], w, h);
    TakeTarget(frame, target);
    return 0;
  }

 private:
  std::unique_ptr<THueTable> FTable;
};

}  // namespace

void adjust_hue(uint8_t* udst, int udst_stride, uint8_t* vdst, int vdst_stride, const uint8_t* usrc, int usrc_stride,
                const uint8_t* vsrc, int vsrc_stride, int width, int height, int hue, int saturation) {
  // The full 128 KiB table is built again on every call, whereas the stage builds it once at Init.
  THueTable(hue, saturation)
      .Apply(udst, udst_stride, vdst, vdst_stride, usrc, usrc_stride, vsrc, vsrc_stride, width, height);
}

void register_vf_hue() {
  // Each use of the filter gets a new THueStage from the factory lambda.
  RegisterVideoFilter({"nativehue", "Software video equalizer(hue and saturation)", CHueFormats,
                       [] { return std::unique_ptr<TVideoFilterStage>(new THueStage); }});
}

}  // namespace vx
