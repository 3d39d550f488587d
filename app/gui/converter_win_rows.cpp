// The main window's running conversions: the end of a task and of a run (with its
// notification), a row's context menu, its preview window, and the demonstration drawing in
// the encoders' hook events.
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QUrl>

#include "converter_win.h"

#include "file_settings_win.h"
#include "desktop.h"
#include "icons.h"
#include "row_actions.h"
#include "task_list_model.h"
#include "thumbnailer.h"
#include <QFileInfo>

namespace vx::gui {

// Hands the ended record to the progress and to the watch ledger, then refreshes the pause actions
// and the status line.
void TConverterWin::TaskEnded(int record) {
  FProgress->Ended(record);
  WatchedTaskEnded(record);
  UpdatePauseActions();
  // A preview belongs to its conversion: the slot's next one starts without.
  const int slot = FScheduler->Record(record).t_UsedFFEncoderID;
  // A record that never got a slot, such as slot 0, has no preview to turn off.
  if (slot >= 1 && slot <= FScheduler->SlotCount()) FScheduler->Encoder(slot).SetPreview(false);
  UpdateStatusLine();
  emit taskEnded(record);
}

// Runs after a task ends.
void TConverterWin::CheckRunDone() {
  UpdatePauseActions();  // nothing left to pause once the last conversion is over
  vx::app::TListSummary run;
  // Goes on only when the progress reports a finished run, and takes that run's totals.
  if (!FProgress->TakeFinishedRun(run)) return;
  UpdateStatusLine();
  // The folder is copied now, so the notification's button opens the output folder as it was at
  // the end of the run.
  const QString folder = FScheduler->ConvOutPath;
  FDesktop->Notify(FLanguage.Texts.ListDone, FLanguage.Texts.ListDoneBody.arg(run.Finished).arg(run.Failed),
                   FLanguage.Texts.OpenNotifiedFolder,
                   [this, folder] { FDesktop->OpenUrl(QUrl::fromLocalFile(folder)); });
  RunDoneActions();
}

// Turns on the preview only for a row that is converting on a slot. TaskEnded turns it off again.
void TConverterWin::PreviewRow(int row) {
  if (row < 0 || row >= static_cast<int>(FScheduler->Rows().size())) return;
  const vx::app::TConvFileInfo& r = FModel->RecordOfRow(row);
  if (r.t_Status != vx::app::csConverting || r.t_UsedFFEncoderID < 1) return;
  FScheduler->Encoder(r.t_UsedFFEncoderID).SetPreview(true);
}

// When the look has a description, it shows the sections, the raw text and the thumbnail at three
// times its size with the aspect ratio kept. For example, 160×90 becomes 480×270.
TFileInfoContent TConverterWin::FileInfoContent(int record) const {
  const vx::app::TConvFileInfo& r = FScheduler->Record(record);
  const TFileLook* look = FThumbs->Look(record);
  TFileInfoContent c;
  if (look && look->Description) {
    c.Sections = vx::app::InfoSections(*look->Description, FLanguage.Texts);
    c.RawText = look->InfoText;
    if (!look->Thumbnail.isNull())
      c.Picture = look->Thumbnail.scaled(look->Thumbnail.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return c;
  }
  // Not read (yet): the file's name, and why there is nothing more.
  c.Sections = {{FLanguage.Texts.InfoGeneral, {{FLanguage.Texts.InfoFile, r.t_FileName}}}};
  c.RawText = r.t_FileName;
  // The note says "reading" only while no look exists and one was requested. A look without a
  // description counts as unreadable.
  c.Note = !look && FThumbs->Asked(record) ? FLanguage.Texts.InfoReading : FLanguage.Texts.InfoUnreadable;
  return c;
}

void TConverterWin::FileInfoRow(int row) {
  if (row < 0 || row >= static_cast<int>(FScheduler->Rows().size())) return;
  const int record = FScheduler->Rows()[static_cast<size_t>(row)].RecordIndex;
  const vx::app::TConvFileInfo& r = FScheduler->Record(record);
  // A read is requested once, and never for a missing file. Opening the window again does not ask
  // for another read.
  if (!FThumbs->Look(record) && !FThumbs->Asked(record) && r.t_Status != vx::app::csMissing)
    FThumbs->Request(record, r.t_FileName, FScheduler->LibraryFolder);
  auto* win = new TFileInfoWin(FLanguage.Texts.RowFileInfo + QStringLiteral(" - ") + QFileInfo(r.t_FileName).fileName(),
                               FLanguage.Texts, this);
  win->setObjectName(QStringLiteral("FileInfoWin"));
  // ThumbnailReady finds the window by this record property once the file has been read.
  win->setProperty("record", record);
  win->SetContent(FileInfoContent(record));
  win->show();
}

void TConverterWin::EditRowSettings(int row) {
  if (row < 0 || row >= static_cast<int>(FScheduler->Rows().size())) return;
  // The records, not the rows: rows may move or go while the dialog is open.
  QList<int> records{FScheduler->Rows()[static_cast<size_t>(row)].RecordIndex};
  for (const QModelIndex& index : FView->selectionModel()->selectedRows()) {
    const int record = FScheduler->Rows()[static_cast<size_t>(index.row())].RecordIndex;
    if (!records.contains(record)) records << record;
  }
  const vx::app::TConvFileInfo& first = FScheduler->Record(records.front());
  // Only one settings dialog is kept. The QPointer becomes null once the closed dialog deletes
  // itself.
  if (FFileSettingsWin) FFileSettingsWin->close();
  auto* win = new TFileSettingsWin(first.t_Source.FileName.isEmpty() ? vx::app::TSourceFacts{first.t_FileName}
                                                                     : first.t_Source,
                                   first.t_Settings, static_cast<int>(records.size()), FScheduler->LibraryFolder,
                                   FLanguage.Texts, this);
  win->setAttribute(Qt::WA_DeleteOnClose);
  FFileSettingsWin = win;
  connect(win, &TFileSettingsWin::saveAsPresetRequested, this, &TConverterWin::saveAsPresetRequested);
  connect(win, &TFileSettingsWin::saveAsPresetRequested, this,
          [this, source = first.t_Source](const vx::app::TFileSettings& s) { SaveSettingsAsPreset(s, source); });
  connect(win, &QDialog::accepted, this, [this, win, records] {
    const vx::app::TFileSettings settings = win->Settings();
    for (int record : records)
      if (const int at = FScheduler->GetConvItemIndex(record); at > 0) FScheduler->SetRowSettings(at - 1, settings);
  });
  win->show();
}

// Only the window's direct children are searched.
void TConverterWin::ThumbnailReady(int record) {
  FModel->ThumbnailChanged(record);
  // A file-information window opened before its file was read fills in now.
  for (TFileInfoWin* win : findChildren<TFileInfoWin*>(QString(), Qt::FindDirectChildrenOnly))
    if (win->property("record").toInt() == record) win->SetContent(FileInfoContent(record));
}

void TConverterWin::InstallHooks() {
  FHooks = std::make_unique<THookDrawing>(Icon(QStringLiteral("app")).pixmap(QSize(32, 32)).toImage());
  // There is one font per slot, so slot 1 uses element 0.
  FInputFonts.assign(static_cast<size_t>(FScheduler->SlotCount()), THookFont());
  FOutputFonts.assign(static_cast<size_t>(FScheduler->SlotCount()), THookFont());
  // Called only for conversions whose preset turns the hook on, on their own thread.
  for (int slot = 1; slot <= FScheduler->SlotCount(); ++slot) {
    vx::TFFEncoder& enc = FScheduler->Encoder(slot);
    // The hooks keep pointers into these vectors and into FHooks. These must stay in place while
    // the encoders can call them.
    THookFont* in = &FInputFonts[static_cast<size_t>(slot - 1)];
    THookFont* out = &FOutputFonts[static_cast<size_t>(slot - 1)];
    const THookDrawing* hooks = FHooks.get();
    enc.OnVideoInputHook = [hooks, in](void*, vx::THookInfo& info) { hooks->VideoInputHook(info, *in); };
    enc.OnVideoOutputHook = [hooks, out](void*, vx::THookInfo& info) { hooks->VideoOutputHook(info, *out); };
    enc.OnAudioHook = [](void*, int, int64_t pts, uint8_t* samples, int size, int, int channels,
                         AVSampleFormat format) { THookDrawing::AudioHook(pts, samples, size, channels, format); };
  }
}

// Clicks outside any row are ignored.
void TConverterWin::ShowContextMenu(const QPoint& pos) {
  const QModelIndex index = FView->indexAt(pos);
  if (!index.isValid()) return;
  // Right-clicking an unselected row selects only that row. A row that is already selected keeps
  // the whole selection for the menu.
  if (!FView->selectionModel()->isRowSelected(index.row(), QModelIndex())) FView->selectRow(index.row());
  QMenu* menu = FRowActions->BuildMenu(index.row());
  // The menu deletes itself once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(FView->viewport()->mapToGlobal(pos));
}

}  // namespace vx::gui
