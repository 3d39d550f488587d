/*
 * Runs one decoder on its own worker thread. The constructor loads the libraries and starts the
 * worker. RequestPicture and RequestDetection leave only the latest request in fields guarded by
 * FLock and wake the worker. Work decodes and posts each result to the main thread, where
 * OnPicture or OnDetected receives it unless the picker is gone.
 */
#include "frame_picker.h"

#include "vexlo/bitmap.h"
#include "vexlo/ff_decoder.h"
#include "vexlo/platform.h"

namespace vx::gui {

TFramePicker::TFramePicker(const QString& file, const QString& library_folder)
    : FFile(file), FDecoder(std::make_unique<vx::TFFDecoder>()) {
  FDecoder->SetBitmapBitsPixel(24);
  FLoaded = FDecoder->LoadAVLib(library_folder.toStdString());
  // Without the libraries no worker starts, so requests are stored but never answered; Usable
  // reports this.
  if (FLoaded) FWorker = std::thread([this] { Work(); });
}

TFramePicker::~TFramePicker() {
  // Reset first, so results already posted to the main thread find their weak pointer expired and
  // skip the callbacks, which use this object.
  FAlive.reset();
  {
    std::lock_guard<std::mutex> g(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FWorker.joinable()) FWorker.join();
}

void TFramePicker::RequestPicture(int64_t us) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FWanted = us < 0 ? 0 : us;
  }
  FWake.notify_one();
}

void TFramePicker::RequestDetection(int64_t duration) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FDetectDuration = duration;
  }
  FWake.notify_one();
}

void TFramePicker::Work() {
  vx::TFFDecoder& decoder = *FDecoder;
  bool opened = false, tried = false;
  for (;;) {
    int64_t wanted = -1, detect = -2;
    {
      std::unique_lock<std::mutex> g(FLock);
      FWake.wait(g, [this] { return FStop || FWanted >= 0 || FDetectDuration > -2; });
      if (FStop) break;
      // Swapping resets the fields to their "none" values, so a time asked for during a decode
      // replaces the older one instead of queuing.
      std::swap(wanted, FWanted);
      std::swap(detect, FDetectDuration);
    }
    if (!tried) {
      tried = true;
      opened = decoder.LoadFile(FFile.toStdString()) && decoder.FirstVideoStreamIndex() >= 0;
    }
    std::weak_ptr<int> alive = FAlive;
    if (wanted >= 0) {
      auto picture = std::make_shared<QImage>();
      vx::TBitmap bitmap;
      // The image only wraps the local bitmap's bytes, hence the copy; when decoding fails a null
      // picture is still posted.
      if (opened && vx::app::DecodePictureAt(decoder, wanted, decoder.FirstVideoStreamIndex()) &&
          decoder.CopyToBitmap(bitmap) && !bitmap.Empty() && bitmap.BitsPerPixel() == 24)
        *picture = QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.BytesPerLine(), QImage::Format_BGR888)
                       .copy();
      vx::MyPostToMainThread([this, alive, wanted, picture] {
        if (!alive.expired() && OnPicture) OnPicture(wanted, *picture);
      });
    }
    if (detect > -2) {
      auto found = std::make_shared<vx::app::TCropDetection>();
      if (opened) vx::app::DetectCrop(decoder, detect, *found);
      vx::MyPostToMainThread([this, alive, found] {
        if (!alive.expired() && OnDetected) OnDetected(*found);
      });
    }
  }
  if (opened) decoder.CloseFile();
}

}  // namespace vx::gui
