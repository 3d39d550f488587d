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

#include "conv_texts.h"
#include "vexlo/ff_decoder.h"

namespace vx::app {

class TFileInfoReader {
 public:
  TFileInfoReader();
  ~TFileInfoReader();  // cancels and waits for the worker
  TFileInfoReader(const TFileInfoReader&) = delete;
  TFileInfoReader& operator=(const TFileInfoReader&) = delete;

  // On the main thread, in file order: the file's position, its path and its facts (null
  // when the decoder cannot open it).
  std::function<void(int index, const QString& path, const TFileInfoFacts* facts)> OnFileRead;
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
