// The main window: the toolbar, the task list, and the bottom panel where the output preset
// ("Convert to") and the output folder ("Save to folder") are chosen; the menus and their
// commands. Conversions run on the scheduler's two slots; their events reach the list on the
// main thread.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "hook_drawing.h"
#include "language.h"
#include "list_progress.h"
#include "preset_catalogue.h"
#include "machine_check.h"
#include "scheduler.h"
#include "settings.h"
#include "update_check.h"
#include "user_dialogs.h"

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
class TDesktop;
class TReadFileInfoWin;
class TSettingsWin;
class TMachinesWin;
class TThumbnailer;
struct TFileInfoContent;
class TRowActions;
class TTaskListModel;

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
  std::vector<QMenu*> FMenus;
  QStringList FPendingAdds;  // files given while a batch is being read
  bool FInOutPathRule = false;
  bool FClosed = false;
};

}  // namespace vx::gui
