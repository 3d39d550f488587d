// The main window's batch commands: pausing the run (now, or after the current files), what
// happens when the run is done (quit, suspend, power off after a notice), and the watched
// folders whose new files join the list.
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "converter_win.h"
#include "desktop.h"
#include "icons.h"
#include "power_notice.h"
#include "watch_folders_win.h"

namespace vx::gui {

using vx::app::TConvertScheduler;

// Makes the batch actions through NewAction, so Action() can later find them by these object
// names. It also wires the scheduler's pause callback and starts the folder watching.
void TConverterWin::CreateBatchActions() {
  QAction* pause = NewAction("actPause", QStringLiteral("pause"), QString());
  // Ctrl+Space toggles between pausing and resuming, both handled by PauseCommand.
  pause->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
  connect(pause, &QAction::triggered, this, &TConverterWin::PauseCommand);
  connect(NewAction("actPauseAfterCurrent", QString(), QString()), &QAction::triggered, this,
          &TConverterWin::PauseAfterCurrentCommand);
  connect(NewAction("actWatchFolders", QStringLiteral("add-folder"), QString()), &QAction::triggered, this,
          &TConverterWin::WatchFoldersCommand);

  // When done: one choice of four, for this run.
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("menuWhenDone"));
  auto* group = new QActionGroup(this);
  // The order must follow TWhenDone (Nothing, Quit, Suspend, PowerOff). UpdatePauseActions finds
  // the checked item by using the enum's integer value as an index into a name table in the same
  // order.
  const std::pair<const char*, TWhenDone> choices[] = {{"actWhenDoneNothing", TWhenDone::Nothing},
                                                       {"actWhenDoneQuit", TWhenDone::Quit},
                                                       {"actWhenDoneSuspend", TWhenDone::Suspend},
                                                       {"actWhenDonePowerOff", TWhenDone::PowerOff}};
  // The group makes the four choices exclusive. Nothing starts checked, matching FWhenDone's
  // initial value.
  for (const auto& [name, what] : choices) {
    QAction* a = NewAction(name, QString(), QString());
    a->setCheckable(true);
    a->setChecked(what == TWhenDone::Nothing);
    group->addAction(a);
    menu->addAction(a);
    // The choice is copied into the lambda, so each action sets its own value.
    connect(a, &QAction::triggered, this, [this, what = what] { SetWhenDone(what); });
  }

  // The scheduler calls this whenever the pause changes. Only rows whose record is converting are
  // told to the progress, so their time left stands still or runs on again.
  FScheduler->OnPauseChanged = [this] {
    // A paused row's time left stands still until it goes on.
    for (const vx::app::TConvRow& row : FScheduler->Rows()) {
      const vx::app::TConvFileInfo& r = FScheduler->Record(row.RecordIndex);
      if (r.t_Status != vx::app::csConverting) continue;
      if (r.t_Paused)
        FProgress->Paused(row.RecordIndex);
      else
        FProgress->Resumed(row.RecordIndex);
    }
    UpdatePauseActions();
    UpdateStatusLine();
    emit pauseChanged();
  };
  // Watching starts from the event loop, after construction has finished.
  QTimer::singleShot(0, this, &TConverterWin::RestartWatching);
}

// While a pause is asked, the pause action reads Resume and stays enabled. Otherwise both pause
// actions need CheckAllFFEncoder above zero. For example, when paused with nothing running, Resume
// is enabled and pause-after-current is disabled.
void TConverterWin::UpdatePauseActions() {
  QAction* pause = Action(QStringLiteral("actPause"));
  // Before CreateBatchActions has run, there is nothing to update. Once actPause exists,
  // actPauseAfterCurrent exists too, because both are made together.
  if (!pause) return;
  const bool asked = FScheduler->PauseAsked();
  pause->setText(asked ? FLanguage.Texts.MenuResume : FLanguage.Texts.MenuPause);
  pause->setEnabled(asked || FScheduler->CheckAllFFEncoder() > 0);
  Action(QStringLiteral("actPauseAfterCurrent"))->setEnabled(!asked && FScheduler->CheckAllFFEncoder() > 0);
  const char* names[] = {"actWhenDoneNothing", "actWhenDoneQuit", "actWhenDoneSuspend", "actWhenDonePowerOff"};
  // For example, Suspend is 2, which selects "actWhenDoneSuspend". Checking it unchecks the other
  // three through the group.
  if (QAction* chosen = Action(QLatin1String(names[static_cast<int>(FWhenDone)]))) chosen->setChecked(true);
}

// Toggles the pause. Pausing is only asked while CheckAllFFEncoder reports more than zero.
void TConverterWin::PauseCommand() {
  if (FScheduler->PauseAsked())
    FScheduler->ResumeAll();
  else if (FScheduler->CheckAllFFEncoder() > 0)
    FScheduler->PauseAll();
}

// Does nothing unless CheckAllFFEncoder reports more than zero.
void TConverterWin::PauseAfterCurrentCommand() {
  if (FScheduler->CheckAllFFEncoder() > 0) FScheduler->PauseAfterCurrent();
}

// --- when done ---

void TConverterWin::SetWhenDone(TWhenDone what) {
  // Refreshing the actions keeps the menu's check on the choice, even when it is set from code.
  FWhenDone = what;
  UpdatePauseActions();
}

// A notice that has been hidden counts as none, even though its object is still kept.
TPowerNotice* TConverterWin::PowerNotice() const { return FPowerNotice && FPowerNotice->isVisible() ? FPowerNotice : nullptr; }

void TConverterWin::CancelPowerNotice() {
  if (FPowerNotice) FPowerNotice->Cancel();
}

// Called by CheckRunDone once a run has finished. The choice is reset to Nothing before acting on
// it, so it applies to a single run.
void TConverterWin::RunDoneActions() {
  const TWhenDone what = FWhenDone;
  if (what == TWhenDone::Nothing) return;
  // The choice was for this run.
  FWhenDone = TWhenDone::Nothing;
  UpdatePauseActions();
  if (what == TWhenDone::Quit) {
    // The close is deferred to the event loop. closeEvent then stops the conversions and saves the
    // list and settings.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  const vx::app::TLanguageTexts& t = FLanguage.Texts;
  const TPowerAction action = what == TWhenDone::Suspend ? TPowerAction::Suspend : TPowerAction::PowerOff;
  // Any earlier notice is deleted before the new one takes its place. Deleting a null pointer does
  // nothing.
  delete FPowerNotice;
  FPowerNotice = new TPowerNotice(QString(t.MenuWhenDone), action == TPowerAction::Suspend ? t.SuspendNotice : t.PowerOffNotice,
                                  t.Cancel_Str, WhenDoneNoticeMs, this);
  // When the countdown ends while the scheduler is busy, the choice is restored, so the end of
  // that run raises the notice again. Otherwise the desktop is asked to suspend or power off, and
  // a failure is told to the user with its error text.
  FPowerNotice->OnTimeUp = [this, action, what] {
    // Never while a conversion runs: a run started meanwhile keeps the choice for its end.
    if (!FScheduler->Idle()) {
      FWhenDone = what;
      UpdatePauseActions();
      return;
    }
    emit powerRequested();
    FDesktop->Power(action, [this](const QString& error) { FDialogs->Tell(FLanguage.Texts.PowerFailed.arg(error)); });
  };
  FPowerNotice->show();
  emit powerNoticeShown();
}

// --- watched folders ---

TWatchFoldersWin* TConverterWin::WatchFoldersWin() {
  // Made once and kept. Saving in it writes the folders and rebuilds the watcher from them.
  if (!FWatchWin) {
    FWatchWin = new TWatchFoldersWin(FCatalogue, FLanguage.Texts, *FDialogs, this);
    FWatchWin->OnSaved = [this](const std::vector<vx::app::TWatchFolder>& folders) {
      vx::app::SaveWatchFolders(folders);
      RestartWatching();
    };
  }
  return FWatchWin;
}

void TConverterWin::WatchFoldersCommand() {
  TWatchFoldersWin* win = WatchFoldersWin();
  // Each opening reloads the stored folders. The dialog also gets the chosen preset and the
  // trimmed output folder, with a final slash.
  win->Load(vx::app::ReadWatchFolders(), FScheduler->SelectedConvFmtID, vx::app::WithFinalSlash(FOutPath->text().trimmed()));
  win->exec();
}

// The old watcher is dropped first, so its callbacks stop. After the window has closed, nothing is
// watched again.
void TConverterWin::RestartWatching() {
  FWatcher.reset();
  if (FClosed) return;
  std::vector<vx::app::TWatchFolder> folders = vx::app::ReadWatchFolders();
  // A folder that cannot be watched as set up (gone, or an output inside a watched folder)
  // is left out; the dialog says why when it is opened.
  std::vector<vx::app::TWatchFolder> usable;
  // Each folder is checked against all the others. For example, with three folders and i = 1, the
  // others are folders 0 and 2.
  for (size_t i = 0; i < folders.size(); ++i) {
    std::vector<vx::app::TWatchFolder> others = folders;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    if (!vx::app::WatchFolderProblem(folders[i], others, FSettings.ConvOutPath, FLanguage.Texts).isEmpty()) continue;
    usable.push_back(folders[i]);
    // Its output folder is there before the first file comes.
    QDir().mkpath(folders[i].OutFolder.isEmpty() ? FSettings.ConvOutPath : folders[i].OutFolder);
  }
  // When no folder is usable, FWatcher stays null and FolderWatcher() returns nullptr.
  if (usable.empty()) return;
  FWatcher = std::make_unique<vx::app::TFolderWatcher>(usable, vx::app::WatchLedgerPath());
  // A positive WatchQuietMs overrides the stored seconds. The rescan period is six times the quiet
  // time, but at least one second. For example, 5000 ms gives 30000 ms, and 100 ms gives 1000 ms.
  FWatcher->QuietMs = WatchQuietMs > 0 ? WatchQuietMs : vx::app::ReadWatchQuietSeconds() * 1000;
  FWatcher->RescanMs = std::max(1000, FWatcher->QuietMs * 6);
  FWatcher->OnFileReady = [this](int watch, const QString& path, const QString& sub_folder) {
    WatchedFileReady(watch, path, sub_folder);
  };
  FWatcher->Start();
}

// Adds one file from the watch folder at index watch. Success needs exactly one file added and the
// record count grown by one.
void TConverterWin::WatchedFileReady(int watch, const QString& path, const QString& sub_folder) {
  const vx::app::TWatchFolder& w = FWatcher->Folders()[static_cast<size_t>(watch)];
  const int before = static_cast<int>(FScheduler->Records().size());
  const vx::app::TAddFilesResult added = FScheduler->AddFiles({path}, {sub_folder});
  if (added.Added != 1 || static_cast<int>(FScheduler->Records().size()) != before + 1) {
    // Not media: noted once (the ledger keeps it), never tried again.
    FWatcher->Finished(path, vx::app::TWatchOutcome::NotMedia);
    FListNotice = FLanguage.Texts.WatchNotMedia.arg(path);
    UpdateStatusLine();
    emit watchedFileRefused(path);
    return;
  }
  // The new record's number is taken as the old count plus one. For example, with 7 records
  // before, the new record is 8.
  const int record = before + 1;
  FWatchedRecords[record] = path;
  // An empty preset name falls back to the window's chosen preset. Otherwise the name is looked up
  // in the catalogue.
  const int preset = w.Preset.isEmpty() ? FScheduler->SelectedConvFmtID : FCatalogue.FindPreset(w.Preset);
  FScheduler->QueueRecord(record, w.OutFolder, preset);
  // Joining the progress makes the file count in the run's totals.
  FProgress->Join(record);
  emit watchedFileTaken(record);
}

// Acts only on records taken from watched folders. Finished or skipped counts as converted, and
// failed as failed. Any other outcome leaves both the ledger and the map entry alone.
void TConverterWin::WatchedTaskEnded(int record) {
  const auto it = FWatchedRecords.find(record);
  if (it == FWatchedRecords.end()) return;
  const vx::app::TConvOutcome outcome = FScheduler->Record(record).t_Outcome;
  // A stopped conversion is taken again at the next start of the watching.
  if (outcome == vx::app::TConvOutcome::Finished || outcome == vx::app::TConvOutcome::Skipped) {
    // The watcher may have been dropped by a restart or by closing, so it is checked before use.
    if (FWatcher) FWatcher->Finished(it->second, vx::app::TWatchOutcome::Converted);
  } else if (outcome == vx::app::TConvOutcome::Failed) {
    if (FWatcher) FWatcher->Finished(it->second, vx::app::TWatchOutcome::Failed);
  } else {
    return;
  }
  FWatchedRecords.erase(it);
}

}  // namespace vx::gui
