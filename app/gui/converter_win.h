// The main window: the toolbar, the task list, and the bottom panel where the output preset
// ("Convert to") and the output folder ("Save to folder") are chosen; the menus and their
// commands. Conversions run on the scheduler's two slots; their events reach the list on the
// main thread.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "file_settings_win.h"
#include "hook_drawing.h"
#include "language.h"
#include "list_progress.h"
#include "preset_catalogue.h"
#include "machine_check.h"
#include "scheduler.h"
#include "settings.h"
#include "update_check.h"
#include "user_dialogs.h"
#include "watch_folders.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;
class QToolBar;

namespace vx::gui {

class TAboutWin;
class TPowerNotice;
class TWatchFoldersWin;
class TDesktop;
class TReadFileInfoWin;
class TPresetEditor;
class TFileSettingsWin;
class TSettingsWin;
class TMachinesWin;
class TThumbnailer;
struct TFileInfoContent;
class TRowActions;
class TTaskListModel;

// What the window does once the run it was chosen for is done.
enum class TWhenDone { Nothing, Quit, Suspend, PowerOff };

class TConverterWin : public QMainWindow {
  Q_OBJECT
 public:
  // The settings and the language outlive the window; the window writes the settings when
  // it closes.
  TConverterWin(vx::app::TSettings& settings, vx::app::TLanguage& language, QWidget* parent = nullptr);
  ~TConverterWin() override;

  // Applies the language texts to the window (menus, columns, labels, buttons); may be called
  // again at any time.
  void DisplayLanguage();
  // Adds files as "Add Files ..." does: read off the main thread, rows in the given order,
  // the window shown when asked; the count of files that are not media files is told at the
  // end.
  // Folders stand for the files below them.
  void AddFilesToConvert(const QStringList& paths, bool show_window = true);

  // The commands.
  void AddFilesCommand();
  void AddFolderCommand();
  void RemoveFilesCommand();
  void ClearTaskListCommand();
  void ChangeChecksCommand(vx::app::TConvertScheduler::TCheckChange change);
  void StartCommand();
  void StopCommand();
  // Pauses every running conversion and holds the queue, or lets all of it go on again.
  void PauseCommand();
  // No new file starts; the running ones finish; then the run is paused (PauseCommand
  // resumes it).
  void PauseAfterCurrentCommand();
  // What happens once this run is done (back to Nothing afterwards). Suspend and power off
  // come after a notice that counts down WhenDoneNoticeMs and can be cancelled; never while
  // a conversion runs, never after a run the user stopped.
  void SetWhenDone(TWhenDone what);
  TWhenDone WhenDone() const { return FWhenDone; }
  int WhenDoneNoticeMs = 60000;
  // The notice while it counts down, nullptr otherwise; cancelling it keeps the machine on.
  TPowerNotice* PowerNotice() const;
  void CancelPowerNotice();
  // Tools > Watch Folders: the dialog (made once; tests drive it without showing it), and the
  // watcher of the folders kept in the settings (nullptr when none is watched).
  void WatchFoldersCommand();
  TWatchFoldersWin* WatchFoldersWin();
  vx::app::TFolderWatcher* FolderWatcher() const { return FWatcher.get(); }
  // Watches the folders kept in the settings anew (after they changed, and at start).
  void RestartWatching();
  // Milliseconds a watched file must stay unchanged (default: the setting, 5 s).
  int WatchQuietMs = -1;
  void SelectFolderCommand();
  void OpenFolderCommand();
  // The folder field's rules when it is left.
  void OutPathLeft();
  // The Tools and Help commands: the settings dialog and the about box (shown modally), the
  // update check (asked: the user asked for it).
  void SettingsCommand();
  // Shows the preview of a converting row (0-based); closing the window ends it.
  void PreviewRow(int row);
  // What a row's file is, in a window of its own: its picture and its description, by
  // section and as the library's text. A row whose file was not read yet has it read; the
  // window fills in when it has been.
  void FileInfoRow(int row);
  // The settings of the selected rows (the row given among them) in their dialog; saving it
  // gives them to every row that is not converting.
  void EditRowSettings(int row);
  // The settings dialog last opened (tests drive it).
  TFileSettingsWin* FileSettingsWin() const { return FFileSettingsWin; }
  TThumbnailer& Thumbnails() { return *FThumbs; }
  void AboutCommand();
  void CheckForUpdates(bool asked);
  // The dialogs, made once (tests drive them without showing them modally).
  TSettingsWin* SettingsWin();
  // Tools > Other Machines: the dialog, and the machines handed to the scheduler once each
  // has answered its check (those that cannot be reached get no rows).
  TMachinesWin* MachinesWin();
  void MachinesCommand();
  void ApplyMachines(const QList<vx::app::TMachine>& machines);
  TAboutWin* AboutWin();
  // Tools > Presets ...: the preset editor, showing the preset chosen under "Convert to".
  void PresetsCommand();
  TPresetEditor* PresetEditor();
  // "Save as preset ...": a preset of the user's own from the values given (made from a preset
  // with UserPresetFrom and changed), named by the user; it is chosen under "Convert to".
  // False when cancelled or refused (the reason told).
  bool SaveAsPresetCommand(const vx::app::TUserPreset& start);
  // "Save as preset ..." of a row's settings: the preset chosen under "Convert to" with what of
  // the settings a preset can hold (the target size, the sound tracks by their languages, no
  // subtitles); trims, crops and turns belong to a file and stay with its row.
  bool SaveSettingsAsPreset(const vx::app::TFileSettings& settings, const vx::app::TSourceFacts& source);
  // Builds the presets and the "Convert to" list again (after the user's presets changed),
  // keeping the preset chosen where it still exists.
  void ReloadPresets();
  vx::app::TCheckNewVerThread& UpdateCheck() { return *FUpdateCheck; }
  // Where the language files are (the program folder's "language" by default).
  QString LanguageDir;

  // The user's side of dialogs (tests put their own in place).
  void SetDialogs(std::unique_ptr<TUserDialogs> dialogs) { FDialogs = std::move(dialogs); }
  TUserDialogs& Dialogs() { return *FDialogs; }
  // Whether the window was closed (its conversions stopped, the list and settings saved).
  bool IsClosed() const { return FClosed; }
  // Chooses a preset under "Convert to" by its number or name; false when there is none.
  bool SelectPreset(const QString& number_or_name);
  // Whether a write of the list file is waiting (changes are written at most once a second).
  bool SavePending() const;
  // The desktop's services (tests put their own in place).
  void SetDesktop(std::unique_ptr<TDesktop> desktop);
  TDesktop& Desktop() { return *FDesktop; }
  TRowActions* RowActions() const { return FRowActions; }
  const vx::app::TListProgress& ListProgress() const { return *FProgress; }
  // Writes the task list now (it is also written shortly after every change).
  void SaveTaskList();
  // Whether a folder lies on an optical disc (tests put their own in place).
  std::function<bool(const QString&)> IsOpticalFolder;

  vx::app::TConvertScheduler& Scheduler() { return *FScheduler; }
  TTaskListModel* Model() const { return FModel; }
  QTableView* View() const { return FView; }
  QComboBox* FormatList() const { return FFormatList; }
  QComboBox* QualityList() const { return FQuality; }
  QComboBox* SizeCapList() const { return FSizeCap; }
  QLineEdit* OutPathEdit() const { return FOutPath; }
  QToolBar* MainToolBar() const { return FToolBar; }
  TReadFileInfoWin* ReadFileInfoWin() const { return FReadWin; }
  QLabel* StatusLine() const { return FStatusLine; }
  QAction* Action(const QString& name) const;  // by object name, e.g. "actCheckAll"
  const vx::app::TPresetCatalogue& Catalogue() const { return FCatalogue; }
  int SelectedConvFmtID() const { return FScheduler->SelectedConvFmtID; }

 signals:
  // A batch of added files has been read (tests and later features wait on it).
  void filesAdded();
  // A row's conversion started or ended (finished, failed or stopped: see its record).
  void taskStarted(int record);
  void taskEnded(int record);
  // "Save as preset ..." in a row's settings: the preset editor takes them from here.
  void saveAsPresetRequested(const vx::app::TFileSettings& settings);
  // The run's pause changed (Scheduler().RunPaused() says whether it is paused now).
  void pauseChanged();
  // The notice before suspending or powering off appeared, or the machine was asked to.
  void powerNoticeShown();
  void powerRequested();
  // A file of a watched folder was taken into the list (record), or noted as no media.
  void watchedFileTaken(int record);
  void watchedFileRefused(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateCentral();
  void ApplySettings();
  // Widths of the columns that hold values, from their samples and captions.
  void FitColumns();
  void FormatSelected(int row);
  void SetFormatPicture(int preset);
  // Shows the quality, size and encoder choices a preset takes, and passes them on.
  void ShowModernChoices(int preset);
  void ModernChoiceChanged();
  void UpdateStatusLine();
  void TaskEnded(int record);
  void CheckRunDone();
  void InstallHooks();
  // What the file-information window of a record shows, from its look.
  TFileInfoContent FileInfoContent(int record) const;
  void ThumbnailReady(int record);
  void UpdateCheckDone(const vx::app::TCheckResult& result);
  void RestoreTaskList();
  void ScheduleSave();
  void RestoreWindowState();
  void SaveWindowState();
  void ShowContextMenu(const QPoint& pos);
  void StartNextAddBatch();
  // The batch commands' actions, menus and state (converter_win_batch.cpp).
  void CreateBatchActions();
  void UpdatePauseActions();
  void RunDoneActions();
  void WatchedFileReady(int watch, const QString& path, const QString& sub_folder);
  void WatchedTaskEnded(int record);
  QAction* NewAction(const char* name, const QString& icon, const QString& theme_icon);

  vx::app::TSettings& FSettings;
  vx::app::TLanguage& FLanguage;
  vx::app::TPresetCatalogue FCatalogue;
  std::vector<vx::app::TFormatListRow> FFormatRows;
  std::unique_ptr<vx::app::TConvertScheduler> FScheduler;
  std::unique_ptr<TUserDialogs> FDialogs;
  std::unique_ptr<TDesktop> FDesktop;
  std::unique_ptr<vx::app::TListProgress> FProgress;
  TRowActions* FRowActions = nullptr;
  TSettingsWin* FSettingsWin = nullptr;
  TPresetEditor* FPresetEditor = nullptr;
  TAboutWin* FAboutWin = nullptr;
  TMachinesWin* FMachinesWin = nullptr;
  std::vector<std::unique_ptr<vx::app::TMachineCheck>> FMachineChecks;  // the checks under way
  int FMachineGeneration = 0;  // a newer list makes the answers about an older one moot
  std::unique_ptr<vx::app::TCheckNewVerThread> FUpdateCheck;
  std::unique_ptr<THookDrawing> FHooks;
  std::unique_ptr<TThumbnailer> FThumbs;
  std::vector<THookFont> FInputFonts, FOutputFonts;  // per slot, the running conversion's
  bool FShown = false;
  QTimer* FSaveTimer = nullptr;
  QTimer* FStatusTimer = nullptr;  // a status line recomputed once after a batch of rows
  QStringList FNotMediaDetails;    // the batch's files that are not media, each with why
  QString FListNotice;  // a note about the saved list, shown on the status line
  TTaskListModel* FModel = nullptr;
  QTableView* FView = nullptr;
  QToolBar* FToolBar = nullptr;
  QComboBox* FFormatList = nullptr;
  QLabel* FFormatPicture = nullptr;
  QLabel* FConvertToLabel = nullptr;
  // Beside "Convert to" for a preset of today's formats: quality level, size cap, encoder.
  QLabel* FQualityLabel = nullptr;
  QComboBox* FQuality = nullptr;
  QLabel* FSizeCapLabel = nullptr;
  QComboBox* FSizeCap = nullptr;
  QCheckBox* FGraphicsCard = nullptr;
  bool FChoicesReady = false;  // the choices show the settings: a change is the user's
  QLabel* FSaveToLabel = nullptr;
  QLineEdit* FOutPath = nullptr;
  QPushButton* FSelectFolder = nullptr;
  QPushButton* FOpenFolder = nullptr;
  QLabel* FStatusLine = nullptr;
  TReadFileInfoWin* FReadWin = nullptr;
  QPointer<TFileSettingsWin> FFileSettingsWin;
  std::vector<QMenu*> FMenus;
  QStringList FPendingAdds;  // files given while a batch is being read
  bool FInOutPathRule = false;
  bool FClosed = false;
  TWhenDone FWhenDone = TWhenDone::Nothing;
  TPowerNotice* FPowerNotice = nullptr;
  TWatchFoldersWin* FWatchWin = nullptr;
  std::unique_ptr<vx::app::TFolderWatcher> FWatcher;
  std::map<int, QString> FWatchedRecords;  // record -> the watched file it converts
  std::map<QString, QString> FSubFolderOf;  // file being read -> its folder below the folder added
};

}  // namespace vx::gui
