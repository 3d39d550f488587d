// "rotate": turns the picture by a whole number of degrees and enlarges the frame so that the
// whole turned picture fits; the corners are black. Nearest samples, no interpolation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "stage_support.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

constexpr AVPixelFormat CRotateFormats[] = {AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV420P,
                                            AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV410P,  AV_PIX_FMT_YUVJ444P,
                                            AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV440P,
                                            AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_NONE};

constexpr AVClass CRotateClass = StageClass("rotate");

// Black, per plane Y, U, V.
constexpr uint8_t CBackColor[3] = {16, 128, 128};

// The turn for one input size. The angle's sine and cosine and the shifts are kept as 32-bit
// floats; expressions over them are evaluated in double.
struct TRotGeometry {
  int in_w = 0, in_h = 0;
  float sinx = 0, cosx = 0, transx = 0, transy = 0;
  int output_w = 0, output_h = 0;
};

TRotGeometry MakeGeometry(int ang, int w, int h) {
  TRotGeometry g;
  g.in_w = w;
  g.in_h = h;
  g.sinx = static_cast<float>(std::sin(ang * M_PI / 180));
  g.cosx = static_cast<float>(std::cos(ang * M_PI / 180));
  const double s = g.sinx, c = g.cosx;
  g.transx = static_cast<float>(std::max(0.0, h * s) + std::max(0.0, -w * c));
  g.transy = static_cast<float>(std::max(0.0, -h * c) + std::max(0.0, -w * s));
  g.output_w = static_cast<int>(std::floor(std::max(0.0, c * w) + std::max(0.0, -s * h) + g.transx));
  g.output_h = static_cast<int>(std::floor(std::max(0.0, h * c) + std::max(0.0, w * s) + g.transy));
  // A picture of one sample turned by a right angle could round down to nothing.
  g.output_w = std::max(g.output_w, 1);
  g.output_h = std::max(g.output_h, 1);
  return g;
}

// floor() for values well inside the int range.
inline int FloorInt(double v) {
  const int t = static_cast<int>(v);
  return t - (v < t);
}

// The input positions of one output row: xs[j] = round(a + col_cos[j] + 0.5) and
// ys[j] = round(b - col_sin[j] + 0.5), rounded down (Floor) or toward zero. The sums are
// formed in the same order in both paths, so the vector path gives the same integers.
template <bool Floor>
void RowPositions(double a, double b, const double* col_cos, const double* col_sin, int w, int32_t* xs, int32_t* ys) {
  int j = 0;
#if defined(__SSE2__)
  const __m128d va = _mm_set1_pd(a), vb = _mm_set1_pd(b), half = _mm_set1_pd(0.5);
  for (; j + 2 <= w; j += 2) {
    const __m128d vx = _mm_add_pd(_mm_add_pd(va, _mm_loadu_pd(col_cos + j)), half);
    const __m128d vy = _mm_add_pd(_mm_sub_pd(vb, _mm_loadu_pd(col_sin + j)), half);
    __m128i tx = _mm_cvttpd_epi32(vx);
    __m128i ty = _mm_cvttpd_epi32(vy);
    if (Floor) {
      // One less where truncation went up (negative values with a fraction).
      const __m128i mx = _mm_castpd_si128(_mm_cmplt_pd(vx, _mm_cvtepi32_pd(tx)));
      const __m128i my = _mm_castpd_si128(_mm_cmplt_pd(vy, _mm_cvtepi32_pd(ty)));
      tx = _mm_add_epi32(tx, _mm_shuffle_epi32(mx, _MM_SHUFFLE(3, 2, 2, 0)));
      ty = _mm_add_epi32(ty, _mm_shuffle_epi32(my, _MM_SHUFFLE(3, 2, 2, 0)));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(xs + j), tx);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ys + j), ty);
  }
#endif
  for (; j < w; ++j) {
    const double vx = a + col_cos[j] + 0.5;
    const double vy = b - col_sin[j] + 0.5;
    xs[j] = Floor ? FloorInt(vx) : static_cast<int32_t>(vx);
    ys[j] = Floor ? FloorInt(vy) : static_cast<int32_t>(vy);
  }
}

// Columns are turned in strips of this many, so that the input samples a strip reads across
// its rows stay in the cache (a right angle reads a column of the input per output row).
constexpr int CStrip = 64;

// Where one output row takes its samples from, worked out once per picture size: the samples
// [lo, hi) come from the input plane, the others are the fill colour. When `affine` holds,
// sample lo + k comes from column x0 + dx * k of row y0 + dy * k of the plane (every row of a
// turn by a right angle, for one), and the turn of the row is a walk through the plane.
struct TRowMap {
  int32_t lo = 0, hi = 0;
  int32_t x0 = 0, y0 = 0, dx = 0, dy = 0;
  bool run = false;  // the samples from the input are exactly [lo, hi)
  bool affine = false;
};

// Everything about turning pictures of one size and format that does not depend on their
// samples.
struct TTurnPlan {
  TRotGeometry g;
  int format = AV_PIX_FMT_NONE;
  int hsub = 0, vsub = 0;
  int last_cx = 0, last_cy = 0;  // the last column and row of the input's chroma planes
  // Per output column: (column - transx) times the cosine and times the sine; for chroma the
  // column is the luma position the chroma sample stands for.
  std::vector<double> col_cos, col_sin, ccol_cos, ccol_sin;
  std::vector<TRowMap> luma_rows, chroma_rows;
};

// The positions of one luma or chroma output row as plane positions, -1 for the fill colour.
// Luma output (i, j) takes input column x = floor((i - transy) sin + (j - transx) cos + 0.5)
// of row y = floor((i - transy) cos - (j - transx) sin + 0.5). A chroma sample (i, j) stands
// for luma position ((i + vsub/2) << vsub, (j + hsub/2) << hsub); that position is turned the
// same way but truncated instead of floored, and the chroma sample covering the input
// position is taken.
template <bool Luma>
void InputPositions(const TTurnPlan& p, int i, int j0, int n, int32_t* xs, int32_t* ys) {
  const double s = p.g.sinx, c = p.g.cosx;
  const double di = (Luma ? i : ((i + p.vsub / 2) << p.vsub)) - static_cast<double>(p.g.transy);
  RowPositions<Luma>(di * s, di * c, (Luma ? p.col_cos : p.ccol_cos).data() + j0,
                     (Luma ? p.col_sin : p.ccol_sin).data() + j0, n, xs, ys);
}

// The chroma sample covering an input position.
inline int32_t ChromaIndex(int32_t pos, int sub, int32_t last) {
  // The input position can point one chroma sample past the plane (4:1:0 and 4:1:1 with a
  // width or height that is a multiple of 4); the plane's last sample is taken there.
  return std::min((pos + sub / 2) >> sub, last);
}

template <bool Luma>
void PlanePositions(const TTurnPlan& p, int i, int j0, int n, int32_t* xs, int32_t* ys) {
  InputPositions<Luma>(p, i, j0, n, xs, ys);
  const unsigned in_w = static_cast<unsigned>(p.g.in_w), in_h = static_cast<unsigned>(p.g.in_h);
  for (int k = 0; k < n; ++k) {
    if (static_cast<unsigned>(xs[k]) >= in_w || static_cast<unsigned>(ys[k]) >= in_h) {
      xs[k] = ys[k] = -1;
    } else if (!Luma) {
      xs[k] = ChromaIndex(xs[k], p.hsub, p.last_cx);
      ys[k] = ChromaIndex(ys[k], p.vsub, p.last_cy);
    }
  }
}

// The map of a row from its plane positions (n of them).
TRowMap MapRow(const int32_t* xs, const int32_t* ys, int n) {
  TRowMap m;
  int lo = 0;
  while (lo < n && xs[lo] < 0) ++lo;
  int hi = lo;
  while (hi < n && xs[hi] >= 0) ++hi;
  m.lo = lo;
  m.hi = hi;
  for (int j = hi; j < n; ++j)
    if (xs[j] >= 0) return m;  // not one run
  m.run = true;
  if (hi > lo) {
    m.x0 = xs[lo];
    m.y0 = ys[lo];
    m.dx = hi - lo > 1 ? xs[lo + 1] - m.x0 : 0;
    m.dy = hi - lo > 1 ? ys[lo + 1] - m.y0 : 0;
    for (int j = lo; j < hi; ++j)
      if (xs[j] != m.x0 + m.dx * (j - lo) || ys[j] != m.y0 + m.dy * (j - lo)) return m;
  }
  m.affine = true;
  return m;
}

// Turns pictures by one angle.
class TRotator {
 public:
  explicit TRotator(int ang) : FAng(ang) {}

  const TRotGeometry& Geometry(int w, int h) {
    if (FPlan.g.in_w != w || FPlan.g.in_h != h) {
      FPlan.g = MakeGeometry(FAng, w, h);
      FPlan.format = AV_PIX_FMT_NONE;
    }
    return FPlan.g;
  }

  // Writes every sample of `out` (of the output size and the input's format).
  void Turn(const AVFrame* in, AVFrame* out) {
    const TTurnPlan& plan = Plan(in);
    const int h = plan.g.output_h, ch = AV_CEIL_RSHIFT(h, plan.vsub);
    const int slices = Slices();
    FScratch.resize(static_cast<size_t>(slices) * 2 * CStrip);
    FThreads.Run(slices, [&](int k) {
      int32_t* xs = FScratch.data() + static_cast<size_t>(k) * 2 * CStrip;
      TurnRows<true>(plan, in, out, h * k / slices, h * (k + 1) / slices, xs, xs + CStrip);
      TurnRows<false>(plan, in, out, ch * k / slices, ch * (k + 1) / slices, xs, xs + CStrip);
    });
  }

 private:
  // Small pictures are not worth waking helpers for.
  int Slices() { return static_cast<int64_t>(FPlan.g.output_w) * FPlan.g.output_h < 65536 ? 1 : FThreads.Count(); }
  const TTurnPlan& Plan(const AVFrame* in);
  template <bool Luma>
  static void TurnRows(const TTurnPlan& p, const AVFrame* in, AVFrame* out, int row0, int row1, int32_t* xs,
                       int32_t* ys);

  int FAng;
  TTurnPlan FPlan;
  TSliceThreads FThreads;
  std::vector<int32_t> FScratch;  // per slice: the positions of one strip of a row
};

const TTurnPlan& TRotator::Plan(const AVFrame* in) {
  Geometry(in->width, in->height);
  if (FPlan.format == in->format) return FPlan;
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
  TTurnPlan& p = FPlan;
  p.format = in->format;
  p.hsub = d->log2_chroma_w;
  p.vsub = d->log2_chroma_h;
  p.last_cx = AV_CEIL_RSHIFT(in->width, p.hsub) - 1;
  p.last_cy = AV_CEIL_RSHIFT(in->height, p.vsub) - 1;
  const double s = p.g.sinx, c = p.g.cosx;
  const int w = p.g.output_w, cw = AV_CEIL_RSHIFT(w, p.hsub);
  const int h = p.g.output_h, ch = AV_CEIL_RSHIFT(h, p.vsub);
  p.col_cos.resize(static_cast<size_t>(w));
  p.col_sin.resize(static_cast<size_t>(w));
  for (int j = 0; j < w; ++j) {
    const double dj = j - static_cast<double>(p.g.transx);
    p.col_cos[static_cast<size_t>(j)] = dj * c;
    p.col_sin[static_cast<size_t>(j)] = dj * s;
  }
  p.ccol_cos.resize(static_cast<size_t>(cw));
  p.ccol_sin.resize(static_cast<size_t>(cw));
  for (int j = 0; j < cw; ++j) {
    const double dj = ((j + p.hsub / 2) << p.hsub) - static_cast<double>(p.g.transx);
    p.ccol_cos[static_cast<size_t>(j)] = dj * c;
    p.ccol_sin[static_cast<size_t>(j)] = dj * s;
  }
  // Every row's positions once, to find the rows that are a plain walk through the input.
  p.luma_rows.assign(static_cast<size_t>(h), TRowMap());
  p.chroma_rows.assign(static_cast<size_t>(ch), TRowMap());
  const int slices = Slices();
  std::vector<int32_t> scratch(static_cast<size_t>(slices) * 2 * static_cast<size_t>(w));
  FThreads.Run(slices, [&](int k) {
    int32_t* xs = scratch.data() + static_cast<size_t>(k) * 2 * static_cast<size_t>(w);
    int32_t* ys = xs + w;
    for (int i = h * k / slices; i < h * (k + 1) / slices; ++i) {
      PlanePositions<true>(p, i, 0, w, xs, ys);
      p.luma_rows[static_cast<size_t>(i)] = MapRow(xs, ys, w);
    }
    for (int i = ch * k / slices; i < ch * (k + 1) / slices; ++i) {
      PlanePositions<false>(p, i, 0, cw, xs, ys);
      p.chroma_rows[static_cast<size_t>(i)] = MapRow(xs, ys, cw);
    }
  });
  return p;
}

// Rows row0 .. row1 - 1 of the luma plane, or of both chroma planes; every sample is written
// (also the last column and row of a chroma plane rounded up from an odd output size).
template <bool Luma>
void TRotator::TurnRows(const TTurnPlan& p, const AVFrame* in, AVFrame* out, int row0, int row1, int32_t* xs,
                        int32_t* ys) {
  constexpr int CPlanes = Luma ? 1 : 2;
  const int first = Luma ? 0 : 1;
  const int w = Luma ? p.g.output_w : AV_CEIL_RSHIFT(p.g.output_w, p.hsub);
  const std::vector<TRowMap>& rows = Luma ? p.luma_rows : p.chroma_rows;
  const uint8_t* src[CPlanes];
  ptrdiff_t stride[CPlanes];
  for (int q = 0; q < CPlanes; ++q) {
    src[q] = in->data[first + q];
    stride[q] = in->linesize[first + q];
  }
  for (int j0 = 0; j0 < w; j0 += CStrip) {
    const int j1 = std::min(j0 + CStrip, w);
    for (int i = row0; i < row1; ++i) {
      const TRowMap& m = rows[static_cast<size_t>(i)];
      uint8_t* row[CPlanes];
      for (int q = 0; q < CPlanes; ++q)
        row[q] = out->data[first + q] + static_cast<ptrdiff_t>(i) * out->linesize[first + q];
      if (!m.run) {  // positions one by one
        PlanePositions<Luma>(p, i, j0, j1 - j0, xs, ys);
        for (int q = 0; q < CPlanes; ++q)
          for (int k = 0; k < j1 - j0; ++k)
            row[q][j0 + k] = xs[k] >= 0 ? src[q][ys[k] * stride[q] + xs[k]] : CBackColor[first + q];
        continue;
      }
      const int lo = std::clamp(m.lo, j0, j1), hi = std::clamp(m.hi, j0, j1);
      for (int q = 0; q < CPlanes; ++q) {
        std::fill(row[q] + j0, row[q] + lo, CBackColor[first + q]);
        std::fill(row[q] + hi, row[q] + j1, CBackColor[first + q]);
      }
      if (hi == lo) continue;
      if (m.affine) {
        for (int q = 0; q < CPlanes; ++q) {
          const ptrdiff_t step = m.dy * stride[q] + m.dx;
          const uint8_t* from = src[q] + (m.y0 + static_cast<ptrdiff_t>(m.dy) * (lo - m.lo)) * stride[q] + m.x0 +
                                static_cast<ptrdiff_t>(m.dx) * (lo - m.lo);
          for (int j = lo; j < hi; ++j, from += step) row[q][j] = *from;
        }
        continue;
      }
      InputPositions<Luma>(p, i, lo, hi - lo, xs, ys);
      if (Luma) {
        for (int k = 0; k < hi - lo; ++k) row[0][lo + k] = src[0][ys[k] * stride[0] + xs[k]];
      } else {
        for (int k = 0; k < hi - lo; ++k) {
          const ptrdiff_t cx = ChromaIndex(xs[k], p.hsub, p.last_cx);
          const ptrdiff_t cy = ChromaIndex(ys[k], p.vsub, p.last_cy);
          row[0][lo + k] = src[0][cy * stride[0] + cx];
          row[CPlanes - 1][lo + k] = src[CPlanes - 1][cy * stride[CPlanes - 1] + cx];
        }
      }
    }
  }
}

AVRational SwappedAspect(AVRational sar) { return sar.num ? AVRational{sar.den, sar.num} : sar; }

class TRotateStage : public TVideoFilterStage {
 public:
  TRotateStage() : TVideoFilterStage(&CRotateClass) {}

  int Init(const std::string& args) override {
    int ang = 45;
    if (!args.empty()) {
      std::string why;
      if (!ReadInteger(args, ang, why)) {
        LogLine(AV_LOG_ERROR, "failed to parsing parameters: " + why + "\n");
        return -1;
      }
    }
    FRotator = std::make_unique<TRotator>(ang);
    return 0;
  }

  int Configure(const TVideoProps& in, TVideoProps& out) override {
    const TRotGeometry& g = FRotator->Geometry(in.width, in.height);
    out = in;
    out.width = g.output_w;
    out.height = g.output_h;
    out.sar = SwappedAspect(in.sar);
    return 0;
  }

  int Process(AVFrame* frame) override {
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!d || !frame->data[0] || !frame->data[1] || !frame->data[2]) return AVERROR(EINVAL);
    const TRotGeometry& g = FRotator->Geometry(frame->width, frame->height);
    TFramePtr owned = NewFrame();
    AVFrame* out = owned.get();
    if (!out) return AVERROR(ENOMEM);
    out->format = frame->format;
    out->width = g.output_w;
    out->height = g.output_h;
    int ret = ff::av_frame_get_buffer(out, 0);
    if (ret >= 0) ret = ff::av_frame_copy_props(out, frame);
    if (ret < 0) return ret;
    out->sample_aspect_ratio = SwappedAspect(frame->sample_aspect_ratio);
    out->crop_top = out->crop_bottom = out->crop_left = out->crop_right = 0;
    FRotator->Turn(frame, out);
    ff::av_frame_unref(frame);
    ff::av_frame_move_ref(frame, out);
    return 0;
  }

 private:
  std::unique_ptr<TRotator> FRotator;
};

}  // namespace

void rotate_size(int ang, int width, int height, int& out_width, int& out_height) {
  const TRotGeometry g = MakeGeometry(ang, width, height);
  out_width = g.output_w;
  out_height = g.output_h;
}

void rotate_picture(const AVFrame* in, AVFrame* out, int ang) { TRotator(ang).Turn(in, out); }

void register_vf_rotate() {
  RegisterVideoFilter(
      {"rotate", nullptr, CRotateFormats, [] { return std::unique_ptr<TVideoFilterStage>(new TRotateStage); }});
}

}  // namespace vx
