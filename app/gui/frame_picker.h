// Pictures of one file at the times asked for, and its black bars, made on a worker thread of
// its own with a decoder of its own: the window that asks stays responsive while a large file
// seeks and decodes. Only the latest time asked for is decoded; each result reaches the main
// thread (through the library's main-thread queue) as it is made.
#pragma once

#include <QImage>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "crop_detect.h"

namespace vx {
class TFFDecoder;
}

namespace vx::gui {

class TFramePicker {
 public:
  // The libraries are loaded here (on the calling thread, the main thread); the file is
  // opened by the worker.
  TFramePicker(const QString& file, const QString& library_folder);
  ~TFramePicker();  // the worker ends after the picture in hand
  TFramePicker(const TFramePicker&) = delete;
  TFramePicker& operator=(const TFramePicker&) = delete;

  // On the main thread: the picture at a time (null when none could be decoded), and the
  // black bars found (Pictures 0 when the file shows none).
  std::function<void(int64_t us, const QImage& picture)> OnPicture;
  std::function<void(const vx::app::TCropDetection& found)> OnDetected;

  void RequestPicture(int64_t us);
  void RequestDetection(int64_t duration);
  bool Usable() const { return FLoaded; }

 private:
  void Work();

  std::mutex FLock;
  std::condition_variable FWake;
  int64_t FWanted = -1;          // guarded by FLock: the time asked for, -1 none
  int64_t FDetectDuration = -2;  // guarded by FLock: a detection asked for (its duration), -2 none
  bool FStop = false;            // guarded by FLock
  QString FFile;
  std::unique_ptr<vx::TFFDecoder> FDecoder;  // loaded on the main thread, used by the worker
  bool FLoaded = false;
  std::thread FWorker;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace vx::gui
