// What a file is, for the task list: a small picture from about a tenth into each video and
// the decoder's description (text and data), made on a worker thread of its own, one file after
// another, after the rows appear; each result reaches the main thread as it is made.
#pragma once

#include <QImage>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>

#include "vexlo/bitmap.h"
#include "vexlo/media_description.h"

namespace vx {
class TFFDecoder;
}

namespace vx::gui {

struct TFileLook {
  QImage Thumbnail;  // null for sound only or when no picture could be decoded
  QString InfoText;  // the description text, empty when the file could not be read
  // The same description as data; null when the file could not be read. Shared: looks are
  // copied on their way to the main thread.
  std::shared_ptr<const vx::TMediaDescription> Description;
  bool HasVideo = false;
};

class TThumbnailer {
 public:
  // Pictures are at most this size, keeping their proportions.
  static constexpr int CWidth = 64, CHeight = 36;

  // A row's small picture from a decoded one: at most CWidth x CHeight, in the format the
  // list paints without converting (32-bit). The list hands its pictures to the view each
  // time it paints a row; a picture of another format was converted every time, and each
  // copy stayed in Qt's pixmap cache until it held 10 MB.
  static QImage SmallPicture(const vx::TBitmap& bitmap);

  TThumbnailer();
  ~TThumbnailer();  // the worker ends after the file in hand
  TThumbnailer(const TThumbnailer&) = delete;
  TThumbnailer& operator=(const TThumbnailer&) = delete;

  // On the main thread, for each file asked for.
  std::function<void(int record, const TFileLook& look)> OnReady;
  // Asks for a file (the libraries are loaded on the calling thread, the main thread).
  void Request(int record, const QString& path, const QString& library_folder);
  // What is known of a record so far, or nullptr.
  const TFileLook* Look(int record) const;
  // A look made elsewhere (the picture read when the file was added): no file is opened.
  void Put(int record, const TFileLook& look);
  // Whether a record was asked for (its look may still be on its way).
  bool Asked(int record) const { return FAsked.count(record) > 0; }

 private:
  void Work();
  TFileLook Make(const QString& path);  // on the worker

  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::pair<int, QString>> FQueue;  // guarded by FLock
  bool FStop = false;                          // guarded by FLock
  std::map<int, TFileLook> FLooks;             // main thread
  std::set<int> FAsked;                        // main thread
  std::thread FWorker;
  std::unique_ptr<vx::TFFDecoder> FDecoder;  // loaded on the main thread, used by the worker
  bool FLoaded = false;                      // main thread
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace vx::gui
