// What "nativeeq" and "nativehue" share: their arguments, and a picture to write into.
#include "stage_support.h"
#include "vexlo/format.h"
#include "vexlo/platform.h"

namespace vx {

int TTwoValueStage::Init(const std::string& args) {
  FFirst = FSecond = 0;
  if (!args.empty()) {
    std::string rest = args;
    int* const values[2] = {&FFirst, &FSecond};
    for (int part = 0; part < 4; ++part) {
      const std::string text = Trim(Fetch(rest, ":"));
      if (text.empty()) continue;
      // The third and fourth parts once held addresses, so they may be as wide as one.
      int64_t value = 0;
      std::string why;
      if (!ReadInteger(text, value, why, part < 2 ? INT32_MIN : INT64_MIN, part < 2 ? INT32_MAX : INT64_MAX)) {
        LogLine(AV_LOG_ERROR, "failed to parsing parameters: " + why + "\n");
        return -1;
      }
      if (part < 2) {
        *values[part] = static_cast<int>(value);
      } else if (value != 0) {
        // These parts once named integers the caller could change during a conversion; an
        // address from option text is never followed, the values stay those given here.
        LogLine(AV_LOG_WARNING,
                Format("argument part %d (%s) ignored: values cannot be changed while converting\n", part + 1, text));
      }
    }
  }
  FFirst = Force(FFirstName, FFirst);
  FSecond = Force(FSecondName, FSecond);
  LogLine(AV_LOG_DEBUG, Format("%s:%d, %s:%d\n", FFirstName, FFirst, FSecondName, FSecond));
  FProcess = FFirst != 0 || FSecond != 0;
  return 0;
}

int TTwoValueStage::Force(const char* what, int value) {
  const int forced = value < -100 ? -100 : value > 100 ? 100 : value;
  if (forced != value) LogLine(AV_LOG_ERROR, Format("Invalid %s value %d, force to %d\n", what, value, forced));
  return forced;
}

AVFrame* TargetFrame(AVFrame* frame, unsigned write_planes) {
  if (ff::av_frame_is_writable(frame)) return frame;
  // A new picture that shares the planes left as they are with the frame and has buffers of
  // its own for the planes to be written.
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (!d) return nullptr;
  TFramePtr target(ff::av_frame_clone(frame));
  if (!target) return nullptr;
  int slot = 0;
  while (slot < AV_NUM_DATA_POINTERS && target->buf[slot]) ++slot;
  for (int p = 0; p < 4 && frame->data[p]; ++p) {
    if (!(write_planes & (1u << p))) continue;
    const bool chroma = p == 1 || p == 2;
    const int w = chroma ? AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w) : frame->width;
    const int h = chroma ? AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h) : frame->height;
    const int stride = FFALIGN(w, 64);
    AVBufferRef* buf = slot < AV_NUM_DATA_POINTERS
                           ? ff::av_buffer_alloc(static_cast<size_t>(stride) * static_cast<size_t>(h) + 64)
                           : nullptr;
    if (!buf) return nullptr;
    target->buf[slot++] = buf;
    target->data[p] = buf->data;
    target->linesize[p] = stride;
  }
  return target.release();
}

void TakeTarget(AVFrame* frame, AVFrame* target) {
  if (target == frame) return;
  TFramePtr owned(target);
  ff::av_frame_unref(frame);
  ff::av_frame_move_ref(frame, target);
}

}  // namespace vx
