/*
 * Produces each record's picture and file description on one worker thread and hands the result
 * back on the main thread. Request loads the decoding libraries once, queues each record at most
 * once and starts the worker on first use. The worker opens the file, describes it, decodes one
 * frame and posts the result. The main thread then stores the result in FLooks and reports it
 * through OnReady. FAlive is reset in the destructor, so results posted after that are dropped.
 */
#include "thumbnailer.h"

#include "preview_form.h"
#include "vexlo/ff_decoder.h"
#include "vexlo/platform.h"

namespace vx::gui {

TThumbnailer::TThumbnailer() : FDecoder(std::make_unique<vx::TFFDecoder>()) { FDecoder->SetBitmapBitsPixel(24); }

TThumbnailer::~TThumbnailer() {
  // Reset first, so that any result already posted finds the pointer expired and no longer touches
  // this object; the worker is then stopped, its queue emptied and the thread joined.
  FAlive.reset();
  {
    std::lock_guard<std::mutex> g(FLock);
    FStop = true;
    FQueue.clear();
  }
  FWake.notify_all();
  if (FWorker.joinable()) FWorker.join();
}

void TThumbnailer::Request(int record, const QString& path, const QString& library_folder) {
  // The libraries are loaded here, on the main thread, before the worker uses the decoder.
  if (!FLoaded) {
    FLoaded = FDecoder->LoadAVLib(library_folder.toStdString());
    if (!FLoaded) return;
  }
  // A failed library load returns before the record is marked, so a later Request can try again.
  if (!FAsked.insert(record).second) return;
  {
    std::lock_guard<std::mutex> g(FLock);
    FQueue.emplace_back(record, path);
  }
  if (!FWorker.joinable()) FWorker = std::thread([this] { Work(); });
  FWake.notify_one();
}

void TThumbnailer::Put(int record, const TFileLook& look) {
  // Marking the record as asked prevents a later Request from decoding it again.
  FAsked.insert(record);
  FLooks[record] = look;
  if (OnReady) OnReady(record, look);
}

const TFileLook* TThumbnailer::Look(int record) const {
  const auto it = FLooks.find(record);
  return it == FLooks.end() ? nullptr : &it->second;
}

TFileLook TThumbnailer::Make(const QString& path) {
  TFileLook look;
  vx::TFFDecoder& decoder = *FDecoder;
  if (!decoder.LoadFile(path.toStdString())) return look;
  struct TClose {
    vx::TFFDecoder& d;
    ~TClose() { d.CloseFile(); }
  } close{decoder};
  look.InfoText = QString::fromStdString(decoder.GetFileInfoText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  look.Description = std::make_shared<const vx::TMediaDescription>(decoder.Describe());
  look.HasVideo = decoder.VideoStreamCount() > 0;
  if (!look.HasVideo) return look;
  const int64_t duration = decoder.GetFileStreamInfo().Duration;
  // Seeks to a tenth of the duration, e.g. 6 s into a 60 s file; with an unknown duration the
  // first frame is decoded.
  if (duration > 0) decoder.Seek(duration / 10);
  vx::TBitmap bitmap;
  if (!decoder.Decode() || !decoder.CopyToBitmap(bitmap)) return look;
  look.Thumbnail = SmallPicture(bitmap);
  return look;
}

QImage TThumbnailer::SmallPicture(const vx::TBitmap& bitmap) {
  return WrapBitmap(bitmap)
      .scaled(CWidth, CHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGB32);
}

void TThumbnailer::Work() {
  for (;;) {
    std::pair<int, QString> job;
    {
      std::unique_lock<std::mutex> g(FLock);
      FWake.wait(g, [this] { return FStop || !FQueue.empty(); });
      if (FStop) return;
      job = FQueue.front();
      FQueue.pop_front();
    }
    auto look = std::make_shared<TFileLook>(Make(job.second));
    std::weak_ptr<int> alive = FAlive;
    const int record = job.first;
    // Posted so that FLooks and OnReady are only ever touched on the main thread.
    vx::MyPostToMainThread([this, alive, record, look] {
      if (alive.expired()) return;
      FLooks[record] = *look;
      if (OnReady) OnReady(record, *look);
    });
  }
}

}  // namespace vx::gui
