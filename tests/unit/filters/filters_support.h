// Shared set-up of the filter tests: the libraries loaded once per process with our filters
// registered, a capture of the log, and synthetic pictures.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ffapi.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"
#include "video_filter_stage.h"

namespace vx_test {

// Loads the libraries (which registers "rotate") and registers the other two, as the
// programs do after loading.
inline void LoadFilters() {
  LoadLibraries();
  vx::register_vf_eq();
  vx::register_vf_hue();
}

struct FrameDeleter {
  void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Plane p of a format: its width and height for a picture of w x h.
inline int PlaneWidth(AVPixelFormat fmt, int p, int w) {
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(fmt);
  return (p == 1 || p == 2) ? AV_CEIL_RSHIFT(w, d->log2_chroma_w) : w;
}
inline int PlaneHeight(AVPixelFormat fmt, int p, int h) {
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(fmt);
  return (p == 1 || p == 2) ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
}

inline uint8_t& At(AVFrame* f, int p, int x, int y) {
  return f->data[p][static_cast<ptrdiff_t>(y) * f->linesize[p] + x];
}

// A planar YUV picture whose sample (x, y) of plane p is value(p, x, y).
inline FramePtr MakePicture(AVPixelFormat fmt, int w, int h, const std::function<int(int, int, int)>& value) {
  FramePtr f(ff::av_frame_alloc());
  f->format = fmt;
  f->width = w;
  f->height = h;
  if (ff::av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < PlaneHeight(fmt, p, h); ++y)
      for (int x = 0; x < PlaneWidth(fmt, p, w); ++x) At(f.get(), p, x, y) = static_cast<uint8_t>(value(p, x, y));
  return f;
}

// Whether every sample of plane p satisfies the test; the first that does not is described.
inline ::testing::AssertionResult EveryPlaneSample(AVFrame* f, int p,
                                                   const std::function<bool(int x, int y, int v)>& ok) {
  const auto fmt = static_cast<AVPixelFormat>(f->format);
  for (int y = 0; y < PlaneHeight(fmt, p, f->height); ++y)
    for (int x = 0; x < PlaneWidth(fmt, p, f->width); ++x)
      if (!ok(x, y, At(f, p, x, y)))
        return ::testing::AssertionFailure()
               << "plane " << p << " sample (" << x << ", " << y << ") = " << int(At(f, p, x, y));
  return ::testing::AssertionSuccess();
}

}  // namespace vx_test
