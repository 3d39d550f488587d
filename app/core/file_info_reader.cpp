#include "file_info_reader.h"

#include "vexlo/platform.h"

namespace vx::app {

TFileInfoReader::TFileInfoReader() = default;

TFileInfoReader::~TFileInfoReader() {
  FAlive.reset();
  FCancel = true;
  Join();
}

void TFileInfoReader::Join() {
  if (FWorker.joinable()) FWorker.join();
}

bool TFileInfoReader::Start(const QStringList& paths, const QString& library_folder) {
  if (FRunning) {
    FLastError = QStringLiteral("busy");
    return false;
  }
  Join();  // a finished worker may still be returning
  if (!FDecoder.AVLibLoaded() && !FDecoder.LoadAVLib(library_folder.toStdString())) {
    FLastError = QString::fromStdString(FDecoder.LastErrMsg());
    return false;
  }
  FCancel = false;
  FRunning = true;
  std::weak_ptr<int> alive = FAlive;
  FWorker = std::thread([this, paths, alive] {
    bool cancelled = false;
    for (int i = 0; i < paths.size(); ++i) {
      if (FCancel) {
        cancelled = true;
        break;
      }
      std::shared_ptr<TFileInfoFacts> facts;
      if (FDecoder.LoadFile(paths[i].toStdString())) {
        facts = std::make_shared<TFileInfoFacts>(ParseFileInfoText(QString::fromStdString(FDecoder.GetFileInfoText())));
        FDecoder.CloseFile();
      }
      const QString path = paths[i];
      vx::MyPostToMainThread([this, alive, i, path, facts] {
        if (alive.expired() || FCancel) return;
        if (OnFileRead) OnFileRead(i, path, facts.get());
      });
    }
    vx::MyPostToMainThread([this, alive, cancelled] {
      if (alive.expired()) return;
      FRunning = false;
      if (OnFinished) OnFinished(cancelled || FCancel);
    });
  });
  return true;
}

}  // namespace vx::app
