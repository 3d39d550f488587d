// Reads what the files being added are (duration, size) on a worker thread, one after
// another in the order given, and hands each result to the main thread as it comes. The
// reader can be cancelled between two files; a cancelled or destroyed reader hands nothing
// more over.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "option_builder.h"
#include "vexlo/bitmap.h"
#include "vexlo/ff_decoder.h"

namespace vx::app {

// What the one open of a file being added tells: the facts its conversion needs (kept with
// its row) and, for the file-information window, the file's description as text and as data.
struct TAddedFile {
  TSourceFacts Facts;
  QString InfoText;
  vx::TMediaDescription Description;
  // A picture from a tenth into the file, at most CPictureWidth x CPictureHeight (empty for
  // sound, or when none could be decoded): the row's small picture.
  vx::TBitmap Picture;
  static constexpr int CPictureWidth = 128, CPictureHeight = 72;
};

// The bitmap made smaller (each pixel the average of those it covers) to fit within
// max_width x max_height, keeping its proportions; 24- and 32-bit pictures only (others, and
// pictures that fit already, are handed back as they are).
vx::TBitmap ShrinkBitmap(const vx::TBitmap& bitmap, int max_width, int max_height);

class TFileInfoReader {
 public:
  TFileInfoReader();
  ~TFileInfoReader();  // cancels and waits for the worker
  TFileInfoReader(const TFileInfoReader&) = delete;
  TFileInfoReader& operator=(const TFileInfoReader&) = delete;

  // On the main thread, in file order: the file's position, its path and what its open told
  // (null when the decoder cannot open it).
  std::function<void(int index, const QString& path, const TAddedFile* added)> OnFileRead;
  // On the main thread, last: whether the reading was cancelled.
  std::function<void(bool cancelled)> OnFinished;

  // Loads the libraries (on the calling thread, the main thread) and starts reading. False,
  // with LastError, when the libraries cannot be loaded or a reading is still going on.
  bool Start(const QStringList& paths, const QString& library_folder);
  // Asks the worker to stop before the next file.
  void Cancel() { FCancel = true; }
  bool Running() const { return FRunning; }
  const QString& LastError() const { return FLastError; }

 private:
  void Join();

  vx::TFFDecoder FDecoder;  // used by the worker while a reading goes on
  std::thread FWorker;
  std::atomic<bool> FCancel{false};
  bool FRunning = false;  // main thread: from Start to OnFinished
  QString FLastError;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace vx::app
