// The window shown while files are being added: which file is read, a gauge, and "Cancel".
// The files are read on a worker thread (TFileInfoReader); each result reaches the main
// thread in file order and is handed to OnFileRead, so the window stays responsive.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "file_info_reader.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vx::gui {

class TReadFileInfoWin : public QDialog {
  Q_OBJECT
 public:
  explicit TReadFileInfoWin(QWidget* parent = nullptr);
  ~TReadFileInfoWin() override;

  // Each file's facts, null for a file that is not a media file (main thread, in order).
  std::function<void(const QString& path, const vx::app::TAddedFile* added)> OnFileRead;
  // When the reading ends: how many files were not media files, whether it was cancelled.
  std::function<void(int not_media, bool cancelled)> OnDone;

  // Starts reading; the window is shown when asked. False, with the reason, when the
  // libraries cannot be loaded or a reading is going on.
  bool Start(const QStringList& paths, const QString& library_folder, bool show_window, QString* error);
  bool Busy() const { return FReader.Running(); }
  // What "Cancel" does: adding stops before the next file.
  void Cancel();

  QLabel* FileLabel() const { return FFileLabel; }
  QProgressBar* Gauge() const { return FGauge; }
  QPushButton* CancelButton() const { return FCancel; }

 protected:
  void reject() override;  // Escape and the window's close button cancel too

 private:
  vx::app::TFileInfoReader FReader;
  QLabel* FFileLabel;
  QProgressBar* FGauge;
  QPushButton* FCancel;
  int FTotal = 0;
  int FNotMedia = 0;
};

}  // namespace vx::gui
