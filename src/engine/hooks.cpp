// The transcoder's hooks: the application sees (and may change) decoded audio, decoded
// pictures and the pictures about to be encoded, as raw planes or as bitmaps, and gets
// previews of what is encoded.
#include <mutex>

#include "vexlo/custom_ffmpeg.h"
#include "vexlo/logger.h"

namespace vx {

std::mutex& GHookLock() {
  static std::mutex* lock = new std::mutex;  // lives until the process ends
  return *lock;
}

void TCustomFFmpeg::ResetPostHostContext(TPostHookContext& context) {
  context.Previewer.reset();
  context.preview_last_time = 0;
  context.preview_cur_time = 0;
}

TPostHooks TCustomFFmpeg::PostHooks() const {
  std::lock_guard<std::mutex> g(GHookLock());
  return FPostHooks;
}

void TCustomFFmpeg::SetPostHooks(TPostHooks value) {
  std::lock_guard<std::mutex> g(GHookLock());
  _SetPostHooks(value);
  FPostHooksChanged = true;
}

void TCustomFFmpeg::_SetPostHooks(TPostHooks value) {
  if (value == FPostHooks) return;
  if ((FPostHooks & PostHook(phPreview)) && !(value & PostHook(phPreview))) FOutputVideoHook.Previewer.reset();
  FPostHooks = value;
}

void TCustomFFmpeg::SetVideoHookBitsPixel(int value) {
  FInputVideoHook.SetBitsPixel(value);
  FOutputVideoHook.Converter.SetBitsPixel(value);
  TJobOptions::SetVideoHookBitsPixel(value);
}

bool TCustomFFmpeg::HasVideoHooks() const { return OnInputVideoHook || OnOutputVideoHook; }
bool TCustomFFmpeg::HasFrameHooks() const { return OnInputFrameHook || OnOutputFrameHook; }
bool TCustomFFmpeg::HasPostHooks() const { return PostHooks() != 0; }
bool TCustomFFmpeg::HasAudioHook() const { return static_cast<bool>(OnAudioHook); }

bool TCustomFFmpeg::DoVideoHook(TVideoHookEvent& event, TFormatConverter& converter, TPicture* picture,
                                AVPixelFormat pix_fmt, int width, int height, int frame_number, int64_t pts) {
  bool ready = converter.PictureToRGB(picture, pix_fmt, width, height, true);
  bool stop = !ready;
  if (!ready) {
    FFLogger()->Log(this, llError, converter.LastErrMsg());
  } else {
    bool update = true;
    try {
      event(this, converter.Bitmap(), frame_number, pts, update, stop);
    } catch (const std::exception& e) {
      FFLogger()->Log(this, llError, std::string("Error occurs VideoHook event: ") + e.what());
      update = false;
    }
    if (update) {
      converter.BitmapToRGB();
      // Without a conversion the bitmap went straight back into the picture.
      if (converter.RGBPictureRef() == &converter.GetRGBPicture() &&
          !converter.RGBToPicture(picture, pix_fmt, width, height)) {
        FFLogger()->Log(this, llError, converter.LastErrMsg());
        stop = true;
      }
    } else if (PostHooks()) {
      ready = false;  // drawn on, but not to be encoded: not a preview of the picture
    }
  }
  if (stop) event = nullptr;  // detached for the rest of this transcoder
  return ready;
}

bool TCustomFFmpeg::_DoVideoHook(AVFrame* picture, int frame_number, int64_t pts) {
  TPicture pict = MakePicture(picture);
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(picture->format);
  bool ready = false;
  if (OnOutputVideoHook)
    ready = DoVideoHook(OnOutputVideoHook, FOutputVideoHook.Converter, &pict, fmt, picture->width, picture->height,
                        frame_number, pts);
  if (OnOutputFrameHook) OnOutputFrameHook(this, &pict, fmt, frame_number, picture->width, picture->height, pts);
  return ready;
}

void TCustomFFmpeg::DoPostHooks(AVFrame* picture, bool bitmap_ready, int frame_number, int64_t pts) {
  std::lock_guard<std::mutex> g(GHookLock());
  TPostHooks hooks = FPostHooks;
  TPostHookContext& ctx = FOutputVideoHook;
  TFormatConverter& conv = ctx.Converter;
  TPicture pict = MakePicture(picture);
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(picture->format);
  auto due = [&] {
    ctx.preview_cur_time = ff::av_gettime();
    return ctx.preview_cur_time - ctx.preview_last_time > PreviewInterval;
  };
  if ((hooks & PostHook(phBitmap)) && OnPreviewBitmap) {
    if (due()) {
      bool ok = true;
      if (!(bitmap_ready && !FPostHooksChanged)) ok = conv.PictureToRGB(&pict, fmt, picture->width, picture->height, true);
      if (ok) {
        OnPreviewBitmap(this, conv.Bitmap(), frame_number, pts);
      } else {
        FFLogger()->Log(this, llError, conv.LastErrMsg());
        hooks &= static_cast<TPostHooks>(~PostHook(phBitmap));
      }
      ctx.preview_last_time = ctx.preview_cur_time;
    }
  } else if (hooks & PostHook(phPreview)) {
    if (due()) {
      bool ok = true;
      if (!(bitmap_ready && !FPostHooksChanged)) ok = conv.PictureToRGB(&pict, fmt, picture->width, picture->height, true);
      if (!ok) {
        FFLogger()->Log(this, llError, conv.LastErrMsg());
        hooks &= static_cast<TPostHooks>(~PostHook(phPreview));
      } else {
        if (!ctx.Previewer) ctx.Previewer = std::make_unique<TPreviewer>();
        if (!ctx.Previewer->PaintFrame(conv.Bitmap(), frame_number, pts))
          hooks &= static_cast<TPostHooks>(~PostHook(phPreview));
      }
      ctx.preview_last_time = ctx.preview_cur_time;
    }
  }
  _SetPostHooks(hooks);
  FPostHooksChanged = false;
}

void TCustomFFmpeg::InputHooks(TInputStream* ist, AVFrame* work) {
  TPicture pict = MakePicture(work);
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(work->format);
  if (OnInputFrameHook) OnInputFrameHook(this, &pict, fmt, ist->frame_number, work->width, work->height, ist->pts);
  if (OnInputVideoHook)
    DoVideoHook(OnInputVideoHook, FInputVideoHook, &pict, fmt, work->width, work->height, ist->frame_number, ist->pts);
  else if (Fusing_vhook)
    frame_hook_process(FFirstHook, &pict, fmt, work->width, work->height, ist->pts);
}

}  // namespace vx
