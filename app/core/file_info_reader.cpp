#include "file_info_reader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vexlo/platform.h"

namespace vx::app {

vx::TBitmap ShrinkBitmap(const vx::TBitmap& bitmap, int max_width, int max_height) {
  const int bytes = bitmap.BitsPerPixel() / 8;
  const int w = bitmap.Width(), h = bitmap.Height();
  if (bitmap.Empty() || (bytes != 3 && bytes != 4) || (w <= max_width && h <= max_height)) return bitmap;
  const double scale = std::min(static_cast<double>(max_width) / w, static_cast<double>(max_height) / h);
  const int tw = std::max(1, static_cast<int>(w * scale)), th = std::max(1, static_cast<int>(h * scale));
  vx::TBitmap small(tw, th, bitmap.PixelFormat());
  // The columns each output pixel covers, once for all rows.
  std::vector<int> x_from(static_cast<size_t>(tw) + 1);
  for (int x = 0; x < tw; ++x) x_from[static_cast<size_t>(x)] = x * w / tw;
  x_from[static_cast<size_t>(tw)] = w;
  // Each output row: the rows it covers summed into one line, then the line's runs of
  // columns averaged. Every source byte is read once, in order (a file added to the list
  // costs this for its small picture).
  std::vector<uint32_t> line(static_cast<size_t>(w) * static_cast<size_t>(bytes));
  for (int y = 0; y < th; ++y) {
    const int y0 = y * h / th, y1 = std::max(y0 + 1, (y + 1) * h / th);
    std::fill(line.begin(), line.end(), 0u);
    for (int sy = y0; sy < y1; ++sy) {
      const uint8_t* in = bitmap.ScanLine(sy);
      for (size_t i = 0; i < line.size(); ++i) line[i] += in[i];
    }
    uint8_t* out = small.ScanLine(y);
    for (int x = 0; x < tw; ++x) {
      const int x0 = x_from[static_cast<size_t>(x)];
      const int x1 = std::max(x0 + 1, x_from[static_cast<size_t>(x) + 1]);
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < bytes; ++c) {
        uint32_t sum = 0;
        for (int sx = x0; sx < x1; ++sx) sum += line[static_cast<size_t>(sx * bytes + c)];
        out[x * bytes + c] = static_cast<uint8_t>(sum / n);
      }
    }
  }
  return small;
}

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
      std::shared_ptr<TAddedFile> added;
      if (FDecoder.LoadFile(paths[i].toStdString())) {
        added = std::make_shared<TAddedFile>();
        added->Description = FDecoder.Describe();
        added->Facts = SourceFactsOf(FDecoder, added->Description);
        added->InfoText = QString::fromStdString(FDecoder.GetFileInfoText());
        // The row's small picture comes from the same open.
        if (added->Facts.VideoStreamIndex >= 0) {
          if (added->Facts.Duration > 0) FDecoder.Seek(added->Facts.Duration / 10);
          // Shrunk from the decoder's own picture: no copy of the whole picture first.
          const vx::TBitmap* picture = FDecoder.Decode() ? FDecoder.GetBitmapPtr() : nullptr;
          if (picture)
            added->Picture = ShrinkBitmap(*picture, TAddedFile::CPictureWidth, TAddedFile::CPictureHeight);
        }
        FDecoder.CloseFile();
      }
      const QString path = paths[i];
      vx::MyPostToMainThread([this, alive, i, path, added] {
        if (alive.expired() || FCancel) return;
        if (OnFileRead) OnFileRead(i, path, added.get());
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
