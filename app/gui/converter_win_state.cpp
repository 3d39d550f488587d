// The main window's state beyond one run: the task list and the window's geometry kept
// between runs, files and folders dropped on it, and its closing.
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QTableView>
#include <QTimer>

#include "converter_win.h"
#include "read_file_info_win.h"
#include "task_store.h"
#include "thumbnailer.h"

namespace vx::gui {

// --- the list kept between runs, the window's state ---

void TConverterWin::RestoreTaskList() {
  using vx::app::TLoadTasks;
  QString aside;
  qsizetype saved_rows = 0;
  const TLoadTasks loaded = vx::app::LoadTasks(*FScheduler, vx::app::TasksFilePath(), &aside, &saved_rows);
  if (loaded == TLoadTasks::SetAside || loaded == TLoadTasks::Repaired)
    FListNotice = FLanguage.Texts.ListSetAside.arg(aside);
  if (loaded == TLoadTasks::Truncated)
    FListNotice = FLanguage.Texts.ListTooLong.arg(saved_rows).arg(vx::app::CMaxRestoredRows).arg(aside);
  // Written again at once: what the restore settled (interrupted rows, leftovers removed) is
  // never settled a second time at the next start.
  if (loaded == TLoadTasks::Loaded || loaded == TLoadTasks::Repaired || loaded == TLoadTasks::Truncated) SaveTaskList();
  // The restored rows' pictures are read when their rows are first shown (the model asks),
  // not all at start: a long list does not open every file.
  UpdateStatusLine();
}

bool TConverterWin::SavePending() const { return FSaveTimer && FSaveTimer->isActive(); }

void TConverterWin::ScheduleSave() {
  if (!FSaveTimer->isActive()) FSaveTimer->start();
}

void TConverterWin::SaveTaskList() {
  FSaveTimer->stop();
  vx::app::SaveTasks(*FScheduler, vx::app::TasksFilePath());
}

void TConverterWin::RestoreWindowState() {
  const QSettings s(vx::app::SettingsFilePath(), QSettings::IniFormat);
  const QByteArray geometry = s.value(QStringLiteral("Window/Geometry")).toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const QByteArray columns = s.value(QStringLiteral("Window/Columns")).toByteArray();
  if (!columns.isEmpty()) FView->horizontalHeader()->restoreState(columns);
  FView->horizontalHeader()->setSortIndicatorShown(false);
}

void TConverterWin::SaveWindowState() {
  QSettings s(vx::app::SettingsFilePath(), QSettings::IniFormat);
  s.setValue(QStringLiteral("Window/Geometry"), saveGeometry());
  s.setValue(QStringLiteral("Window/Columns"), FView->horizontalHeader()->saveState());
}

// --- dropping files and folders ---

void TConverterWin::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TConverterWin::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TConverterWin::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  AddFilesToConvert(paths, true);
}

// --- closing ---

void TConverterWin::closeEvent(QCloseEvent* event) {
  if (!FClosed) {
    FClosed = true;
    FPendingAdds.clear();
    FReadWin->Cancel();
    // Nothing more is taken from the watched folders, and nothing suspends the machine.
    FWatcher.reset();
    CancelPowerNotice();
    // Running conversions end here with their outputs finished.
    FScheduler->Stop(true);
    FSettings.ConvOutPath = FOutPath->text().trimmed();
    FSettings.SaveSettings();
    SaveWindowState();
    SaveTaskList();
  }
  event->accept();
}

}  // namespace vx::gui
