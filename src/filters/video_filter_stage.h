// The stages behind our video filters (vexlo/video_filters.h): the stage interface, the
// registry by name, and the pixel routines the stages and their tests share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ffapi.h"
#include "vexlo/video_filters.h"

namespace vx {

// The pictures on one side of a stage.
struct TVideoProps {
  int width = 0;
  int height = 0;
  AVPixelFormat pix_fmt = AV_PIX_FMT_NONE;
  AVRational sar{0, 1};
};

// One instance of a filter of ours. It logs through av_log with its own class, so its lines
// read "[nativeeq @ 0x...] ...". Used by one thread at a time.
class TVideoFilterStage {
 public:
  explicit TVideoFilterStage(const AVClass* log_class) : FLogClass(log_class) {}
  virtual ~TVideoFilterStage() = default;
  TVideoFilterStage(const TVideoFilterStage&) = delete;
  TVideoFilterStage& operator=(const TVideoFilterStage&) = delete;

  // Reads the argument text (already unescaped; empty when the filter has none). 0, or a
  // negative value after logging why (Error() then holds the logged text).
  virtual int Init(const std::string& args) = 0;
  // The properties of the output for pictures of `in`. 0 or a negative AVERROR.
  virtual int Configure(const TVideoProps& in, TVideoProps& out) = 0;
  // Filters one picture; `frame` holds a reference of the caller's and is left holding the
  // result (the same picture changed, or a new one). 0 or a negative AVERROR.
  virtual int Process(AVFrame* frame) = 0;

  // The object to hand to av_log as context.
  void* LogContext() { return &FLogClass; }
  // The text of the last error the stage logged.
  const std::string& Error() const { return FError; }

 protected:
  // Logs a line at the library level through av_log; error lines are kept for Error().
  void LogLine(int level, const std::string& line);

 private:
  const AVClass* FLogClass;  // first member: what av_log reads from the context
  std::string FError;
};

// A filter of ours as the registry holds it.
struct TVideoFilterDesc {
  const char* name;
  const char* description;        // nullptr: none
  const AVPixelFormat* pix_fmts;  // accepted formats, AV_PIX_FMT_NONE last
  std::unique_ptr<TVideoFilterStage> (*create)();
};

// Adds the filter unless one of the same name (exact, letter case counts) is registered.
void RegisterVideoFilter(const TVideoFilterDesc& filter);
// The registered filter of that name, nullptr when none.
const TVideoFilterDesc* FindVideoFilter(std::string_view name);

// The size of a picture of width x height turned by `ang` degrees.
void rotate_size(int ang, int width, int height, int& out_width, int& out_height);
// Writes every sample of `out` (allocated with rotate_size's size and the format of `in`, one
// of rotate's formats) with `in` turned by `ang` degrees; the corners are black.
void rotate_picture(const AVFrame* in, AVFrame* out, int ang);

// The pixel routines. Brightness, contrast, hue and saturation are in -100..100.
// Luma: each sample p becomes ((p * c) >> 16) + b clamped to 0..255, with
// c = (contrast + 100) * 65536 / 100 and b = (brightness + 100) * 511 / 200 - 128 - (c >> 9).
void adjust_eq(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int height, int brightness,
               int contrast);
// Chroma pairs (u, v) turn by hue * pi / 100 and scale by (saturation + 100) / 100 around 128.
void adjust_hue(uint8_t* udst, int udst_stride, uint8_t* vdst, int vdst_stride, const uint8_t* usrc, int usrc_stride,
                const uint8_t* vsrc, int vsrc_stride, int width, int height, int hue, int saturation);

}  // namespace vx
