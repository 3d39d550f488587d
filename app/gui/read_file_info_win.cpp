/*
 * Wraps a TFileInfoReader in a window-modal progress dialog. Start resets the counters and starts
 * the reader. The reader's per-file callback moves the gauge and the label and counts non-media
 * files before passing each result on to OnFileRead. Its finish callback hides the window and
 * reports the count through OnDone.
 */
#include "read_file_info_win.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "user_dialogs.h"

namespace vx::gui {

TReadFileInfoWin::TReadFileInfoWin(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Read File Information"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);
  FFileLabel = new QLabel(this);
  FFileLabel->setMinimumWidth(360);
  FFileLabel->setTextFormat(Qt::PlainText);
  FGauge = new QProgressBar(this);
  FGauge->setRange(0, 100);
  FGauge->setValue(0);
  FCancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(FCancel);
  layout->addWidget(FFileLabel);
  layout->addWidget(FGauge);
  layout->addLayout(buttons);
  connect(FCancel, &QPushButton::clicked, this, &TReadFileInfoWin::Cancel);

  FReader.OnFileRead = [this](int index, const QString& path, const vx::app::TAddedFile* facts) {
    // The gauge shows the percentage of files done, e.g. the 3rd of 8 files gives (2+1)*100/8 =
    // 37; with no files it shows 100.
    FGauge->setValue(FTotal > 0 ? (index + 1) * 100 / FTotal : 100);
    FFileLabel->setText(QFileInfo(path).fileName());
    if (!facts) ++FNotMedia;
    if (OnFileRead) OnFileRead(path, facts);
  };
  FReader.OnFinished = [this](bool cancelled) {
    hide();
    // Cancel disables the button; it is enabled again here so that the next reading starts with a
    // working Cancel.
    FCancel->setEnabled(true);
    if (OnDone) OnDone(FNotMedia, cancelled);
  };
}

TReadFileInfoWin::~TReadFileInfoWin() = default;

bool TReadFileInfoWin::Start(const QStringList& paths, const QString& library_folder, bool show_window,
                             QString* error) {
  // The counters are reset before the reader starts, because its callbacks use them.
  FTotal = static_cast<int>(paths.size());
  FNotMedia = 0;
  FGauge->setValue(0);
  FFileLabel->setText(paths.isEmpty() ? QString() : QFileInfo(paths.first()).fileName());
  if (!FReader.Start(paths, library_folder)) {
    if (error) *error = FReader.LastError();
    return false;
  }
  if (show_window) {
    adjustSize();
    show();
  }
  return true;
}

void TReadFileInfoWin::Cancel() {
  FReader.Cancel();
  FCancel->setEnabled(false);
}

// QDialog::reject is not called, so the window stays up until the reader stops and OnFinished
// hides it.
void TReadFileInfoWin::reject() { Cancel(); }

}  // namespace vx::gui
