// The transcoder's hooks: the application sees (and may change) decoded audio, decoded
// pictures and the pictures about to be encoded, as raw planes or as bitmaps, and gets
// previews of what is encoded.
#include <mutex>

#include "transcoder.h"
#include "vexlo/logger.h"

namespace vx {

std::mutex& GHookLock() {
  static std::mutex* lock = new std::mutex;  // lives until the process ends
  return *lock;
}

TPostHooks TTranscoder::PostHooks() const {
  std::lock_guard<std::mutex> g(GHookLock());
  return FPostHooks;
}

void TTranscoder::SetPostHooks(TPostHooks AValue) {
  std::shared_ptr<TPreviewer> dropped;
  {
    std::lock_guard<std::mutex> g(GHookLock());
    dropped = ChangePostHooksLocked(AValue);
    FPostHooksChanged = true;
  }
  // A preview window is freed on the main thread: never while holding the lock.
  dropped.reset();
}

std::shared_ptr<TPreviewer> TTranscoder::ChangePostHooksLocked(TPostHooks value) {
  std::shared_ptr<TPreviewer> dropped;
  if ((FPostHooks & PostHook(phPreview)) && !(value & PostHook(phPreview)))
    dropped = std::move(FOutputVideoHook.Previewer);
  FPostHooks = value;
  return dropped;
}

void TTranscoder::SetVideoHookBitsPixel(int value) {
  FInputVideoHook.SetBitsPixel(value);
  FOutputVideoHook.Converter.SetBitsPixel(value);
  TJobOptions::SetVideoHookBitsPixel(value);
}

bool TTranscoder::HasVideoHooks() const { return OnInputVideoHook || OnOutputVideoHook; }
bool TTranscoder::HasFrameHooks() const { return OnInputFrameHook || OnOutputFrameHook; }
bool TTranscoder::HasPostHooks() const { return PostHooks() != 0; }
bool TTranscoder::HasAudioHook() const { return static_cast<bool>(OnAudioHook); }

bool TTranscoder::DoVideoHook(TJobVideoHookEvent& event, TFormatConverter& converter, TPicture* picture,
                              AVPixelFormat pix_fmt, int width, int height, int frame_number, int64_t pts) {
  bool ready = converter.PictureToRGB(picture, pix_fmt, width, height, true);
  bool stop = !ready;
  if (!ready) {
    FFLogger()->Log(this, llError, converter.LastErrMsg());
  } else {
    bool update = true;
    try {
      event(Self(), converter.Bitmap(), frame_number, pts, update, stop);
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
    } else if (HasPostHooks()) {
      ready = false;  // drawn on, but not to be encoded: not a preview of the picture
    }
  }
  if (stop) event = nullptr;  // detached for the rest of this transcoder
  return ready;
}

bool TTranscoder::OutputVideoHooks(AVFrame* picture, int frame_number, int64_t pts) {
  TPicture pict = MakePicture(picture);
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(picture->format);
  bool ready = false;
  if (OnOutputVideoHook)
    ready = DoVideoHook(OnOutputVideoHook, FOutputVideoHook.Converter, &pict, fmt, picture->width, picture->height,
                        frame_number, pts);
  if (OnOutputFrameHook) OnOutputFrameHook(Self(), &pict, fmt, frame_number, picture->width, picture->height, pts);
  return ready;
}

// The lock is taken only to read and change the hook set and the previewer: the bitmap event
// and the preview window both wait for the main thread, which may itself be waiting for the
// lock (changing the preview).
void TTranscoder::DoPostHooks(AVFrame* picture, bool bitmap_ready, int frame_number, int64_t pts) {
  TPostHooks hooks = 0;
  bool changed = false;
  {
    std::lock_guard<std::mutex> g(GHookLock());
    hooks = FPostHooks;
    changed = FPostHooksChanged;
    FPostHooksChanged = false;
  }
  const bool bitmap = (hooks & PostHook(phBitmap)) && OnPreviewBitmap;
  const bool preview = !bitmap && (hooks & PostHook(phPreview));
  if (!bitmap && !preview) return;
  // A picture in a graphics card's memory is not shown.
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return;
  TPostHookContext& ctx = FOutputVideoHook;
  const int64_t now = ff::av_gettime();
  if (now - ctx.preview_last_time <= PreviewInterval) return;
  ctx.preview_last_time = now;

  TFormatConverter& conv = ctx.Converter;
  bool ok = bitmap_ready && !changed;
  if (!ok) {
    TPicture pict = MakePicture(picture);
    ok = conv.PictureToRGB(&pict, static_cast<AVPixelFormat>(picture->format), picture->width, picture->height, true);
    if (!ok) FFLogger()->Log(this, llError, conv.LastErrMsg());
  }
  std::shared_ptr<TPreviewer> previewer;
  bool failed = !ok;
  if (ok && bitmap) {
    OnPreviewBitmap(Self(), conv.Bitmap(), frame_number, pts);
  } else if (ok) {
    {
      std::lock_guard<std::mutex> g(GHookLock());
      if (!ctx.Previewer && (FPostHooks & PostHook(phPreview))) ctx.Previewer = std::make_shared<TPreviewer>();
      previewer = ctx.Previewer;
    }
    failed = previewer && !previewer->PaintFrame(conv.Bitmap(), frame_number, pts);
  }
  std::shared_ptr<TPreviewer> dropped;
  if (failed) {
    // The hook that failed goes; a preview that was renewed meanwhile stays.
    const TPostHook hook = bitmap ? phBitmap : phPreview;
    std::lock_guard<std::mutex> g(GHookLock());
    if (bitmap || !ok || ctx.Previewer == previewer)
      dropped = ChangePostHooksLocked(static_cast<TPostHooks>(FPostHooks & ~PostHook(hook)));
  }
  // The last holder of a previewer frees its window on the main thread: after the lock.
  previewer.reset();
  dropped.reset();
}

void TTranscoder::InputHooks(TInputStream* ist, AVFrame* work) {
  TPicture pict = MakePicture(work);
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(work->format);
  if (OnInputFrameHook) OnInputFrameHook(Self(), &pict, fmt, ist->frame_number, work->width, work->height, ist->pts);
  if (OnInputVideoHook)
    DoVideoHook(OnInputVideoHook, FInputVideoHook, &pict, fmt, work->width, work->height, ist->frame_number, ist->pts);
  else if (Fusing_vhook)
    frame_hook_process(FFirstHook, &pict, fmt, work->width, work->height, ist->pts);
}

}  // namespace vx
