/*
 * Builds and runs the converter's main window: the constructor makes the preset catalogue, the
 * scheduler that owns the rows, and the progress tracker, list model, thumbnailer and row actions
 * that all refer to that scheduler, then wires their callbacks back to the window. Paths that are
 * added are expanded, queued in FPendingAdds and read in batches by the file reader, whose
 * callback turns each file into a scheduler record and hands its picture and description to the
 * thumbnailer. The bottom panel picks the preset and its quality, size and graphics-card choices,
 * which are written both to the scheduler and to the settings. The status line and the window
 * title sum up the run from the progress tracker. The destructor clears the scheduler's callbacks
 * and frees the parts in a fixed order, because most of them hold references to the scheduler.
 */
#include "converter_win.h"

#include "hw_encoders.h"
#include "malloc_arenas.h"
#include "modern_presets.h"

#include <QStandardItemModel>

#include "combo_type_ahead.h"
#include "preview_form.h"

#include <sys/statfs.h>

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop.h"
#include "icons.h"
#include "media_paths.h"
#include "row_actions.h"
#include "machines_win.h"
#include "task_store.h"
#include "thumbnailer.h"
#include "links.h"
#include "read_file_info_win.h"
#include "task_list_model.h"

namespace vx::gui {

using vx::app::TConvertScheduler;

namespace {

// iso9660 and udf, the file systems of optical discs.
constexpr long CIso9660Magic = 0x9660;
constexpr long CUdfMagic = 0x15013346;

// Asks the file system type of the folder with statfs and compares it to the two disc types; a
// folder that statfs cannot read counts as not being on a disc.
bool OnOpticalDisc(const QString& folder) {
  struct statfs fs {};
  if (statfs(QFile::encodeName(folder).constData(), &fs) != 0) return false;
  const auto type = static_cast<long>(fs.f_type);
  return type == CIso9660Magic || type == CUdfMagic;
}

}  // namespace

TConverterWin::TConverterWin(vx::app::TSettings& settings, vx::app::TLanguage& language, QWidget* parent)
    : QMainWindow(parent), FSettings(settings), FLanguage(language) {
  setObjectName(QStringLiteral("ConverterWin"));
  setWindowTitle(AppTitle());
  setWindowIcon(Icon(QStringLiteral("app")));
  // SelectFolderCommand consults this replaceable check, which is set here to the statfs test; it
  // may be left empty, in which case no folder is refused.
  IsOpticalFolder = OnOpticalDisc;
  FDialogs = std::make_unique<TBoxDialogs>(this);
  FDesktop = std::make_unique<TSystemDesktop>();
  FUpdateCheck = std::make_unique<vx::app::TCheckNewVerThread>();
  FUpdateCheck->OnDone = [this](const vx::app::TCheckResult& r) { UpdateCheckDone(r); };
  LanguageDir = vx::app::LanguageDir();
  setAcceptDrops(true);

  // The catalogue is built before the scheduler, which keeps a reference to it; FFormatRows,
  // filled here, is what ApplySettings later turns into the rows of the "Convert to" box.
  FCatalogue.Build(vx::app::DataDir(), FFormatRows, &FLanguage.Texts);
  FScheduler = std::make_unique<TConvertScheduler>(FCatalogue, FLanguage.Texts);
  FScheduler->Version = QStringLiteral(VX_VERSION);
  // The progress tracker and the model both hold the scheduler by reference, which is why the
  // destructor deletes the model before it resets the scheduler.
  FProgress = std::make_unique<vx::app::TListProgress>(*FScheduler);
  FModel = new TTaskListModel(*FScheduler, FLanguage.Texts, *FProgress, this);
  FThumbs = std::make_unique<TThumbnailer>();
  FThumbs->OnReady = [this](int record, const TFileLook&) { ThumbnailReady(record); };
  // Returns a null image until a look exists, and asks the thumbnailer only once per record (the
  // Asked test), so repeated paints of the same row queue no further reads; rows of missing files
  // are never asked for.
  FModel->Thumbnail = [this](int record, bool* sound_only) {
    const TFileLook* look = FThumbs->Look(record);
    // A row shown for the first time (a restored one) has its picture read now.
    if (!look && !FThumbs->Asked(record)) {
      const vx::app::TConvFileInfo& r = FScheduler->Record(record);
      if (r.t_Status != vx::app::csMissing) FThumbs->Request(record, r.t_FileName, FScheduler->LibraryFolder);
    }
    *sound_only = look && !look->HasVideo && !look->InfoText.isEmpty();
    return look ? look->Thumbnail : QImage();
  };
  FScheduler->OnTaskEnded = [this](int record) { TaskEnded(record); };
  // A conversion's end gives its slot the next queued row at once; the run is over when
  // nothing was left to start.
  FScheduler->OnSlotFreed = [this] {
    UpdatePauseActions();
    // Deferred to the event loop, so CheckRunDone runs only after the scheduler has finished its
    // own handling of the freed slot.
    QTimer::singleShot(0, this, &TConverterWin::CheckRunDone);
  };
  FScheduler->OnTaskStarted = [this](int record) {
    // A conversion's hook fonts start anew (before its thread runs).
    const int slot = FScheduler->Record(record).t_UsedFFEncoderID;
    if (slot >= 1 && slot <= static_cast<int>(FInputFonts.size()))
      FInputFonts[static_cast<size_t>(slot - 1)] = FOutputFonts[static_cast<size_t>(slot - 1)] = THookFont();
    UpdatePauseActions();
    UpdateStatusLine();
    emit taskStarted(record);
  };
  FScheduler->OnProgress = [this](int record, const vx::TProgressInfo& info) {
    FProgress->Progress(record, info);
    // GetConvItemIndex counts list rows from 1, so 0 (a record that is not in the list) becomes -1
    // and is skipped; only the time-left cell is announced as changed here.
    const int row = FScheduler->GetConvItemIndex(record) - 1;
    if (row >= 0) emit FModel->dataChanged(FModel->index(row, TTaskListModel::ColTimeLeft),
                                           FModel->index(row, TTaskListModel::ColTimeLeft));
    UpdateStatusLine();
  };
  InstallHooks();
  // The desktop is handed over through a lambda, not as a reference, so a desktop replaced later
  // by SetDesktop is the one the row actions use.
  FRowActions = new TRowActions(
      *FScheduler, FLanguage.Texts, [this]() -> TDesktop& { return *FDesktop; }, [this] { RemoveFilesCommand(); },
      this);
  FRowActions->Preview = [this](int row) { PreviewRow(row); };
  FRowActions->FileInfo = [this](int row) { FileInfoRow(row); };
  FRowActions->EditSettings = [this](int row) { EditRowSettings(row); };
  FSaveTimer = new QTimer(this);
  FSaveTimer->setSingleShot(true);
  // At most about once a second, however many rows change.
  FSaveTimer->setInterval(1000);
  connect(FSaveTimer, &QTimer::timeout, this, &TConverterWin::SaveTaskList);

  CreateActions();
  CreateBatchActions();
  CreateMenus();
  CreateCentral();
  FReadWin = new TReadFileInfoWin(this);
  // A file that is not media (added is null) is noted for the batch's message, and it still gets a
  // row through AddFile with no facts before the callback returns.
  FReadWin->OnFileRead = [this](const QString& path, const vx::app::TAddedFile* added) {
    // A file that is no media file is named with its own reason when the batch is told.
    if (!added)
      FNotMediaDetails << path + QStringLiteral(": ") +
                              vx::app::FailureText(vx::app::SourceCause(path), {}, FLanguage.Texts);
    // A file of a folder added keeps its place in the folder's tree below the output folder.
    QString sub_folder;
    // The entry is erased once it has been used, so FSubFolderOf only keeps files that are still
    // waiting to be read.
    if (const auto it = FSubFolderOf.find(path); it != FSubFolderOf.end()) {
      sub_folder = it->second;
      FSubFolderOf.erase(it);
    }
    const int record = FScheduler->AddFile(path, added ? &added->Facts : nullptr, sub_folder);
    if (!added) return;
    // The file was opened once, for all of it: facts, description and small picture.
    TFileLook look;
    // Windows line ends are turned into plain newlines for display; the look's description is
    // shared with the thumbnailer rather than copied per use.
    look.InfoText = QString(added->InfoText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    look.Description = std::make_shared<const vx::TMediaDescription>(added->Description);
    look.HasVideo = added->Facts.VideoStreamIndex >= 0;
    if (!added->Picture.Empty()) look.Thumbnail = TThumbnailer::SmallPicture(added->Picture);
    FThumbs->Put(record, look);
    // Only a record that comes in queued (a file added to a run that is going on) joins the
    // progress totals here.
    if (FScheduler->Record(record).t_Status == vx::app::csQueued) FProgress->Join(record);
  };
  // Runs once per batch: the message is built from the count of files that are not media, the
  // collected detail lines are shown beside it and then cleared, and paths that were added while
  // this batch was read are started as the next batch.
  FReadWin->OnDone = [this](int not_media, bool) {
    // Reading the files freed what their decoders took: back to the system, not kept.
    vx::app::GiveBackFreeMemory();
    UpdateStatusLine();
    const QString message = FScheduler->NotMediaMessage(not_media);
    if (!message.isEmpty()) FDialogs->TellWithDetails(message, FNotMediaDetails.join(QLatin1Char('\n')), TTellKind::Information);
    FNotMediaDetails.clear();
    emit filesAdded();
    StartNextAddBatch();
  };
  resize(1000, 640);
  // ApplySettings needs the menus and the bottom panel made above; it comes before RestoreTaskList
  // so restored rows see the chosen preset and output folder.
  ApplySettings();
  RestoreTaskList();
  RestoreWindowState();
  // Connected only after RestoreTaskList, so restoring the list does not schedule a save of the
  // file that was just read.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(FModel, signal, this, &TConverterWin::ScheduleSave);
  connect(FModel, &QAbstractItemModel::layoutChanged, this, &TConverterWin::ScheduleSave);
  // The list file follows states and check marks (debounced), never progress.
  connect(FModel, &TTaskListModel::recordChanged, this, [this](int, vx::app::TRecordChange what) {
    if (what != vx::app::TRecordChange::Progress) ScheduleSave();
  });
}

// Replaces the desktop made in the constructor; code that reaches it through FDesktop, such as the
// row actions' lambda, sees the new one from then on.
void TConverterWin::SetDesktop(std::unique_ptr<TDesktop> desktop) { FDesktop = std::move(desktop); }

TConverterWin::~TConverterWin() {
  // The reader goes before the scheduler that receives its rows; the scheduler (which stops
  // what still runs) before the list and the window that hear from it.
  FWatcher.reset();
  delete FReadWin;
  FReadWin = nullptr;
  FScheduler->OnPauseChanged = nullptr;
  FScheduler->OnTaskEnded = nullptr;
  FScheduler->OnTaskStarted = nullptr;
  FScheduler->OnProgress = nullptr;
  FScheduler->OnSlotFreed = nullptr;
  FUpdateCheck.reset();
  FThumbs.reset();
  // The view lets go of the model before the model is deleted, so it never paints from a freed
  // model.
  FView->setModel(nullptr);
  delete FModel;
  FModel = nullptr;
  FScheduler.reset();
}

// Actions are children of the window and are found again only by their object names (Action), so
// every name must be unique; the text is set later by DisplayLanguage.
QAction* TConverterWin::NewAction(const char* name, const QString& icon, const QString& theme_icon) {
  auto* a = new QAction(this);
  a->setObjectName(QLatin1String(name));
  if (!icon.isEmpty()) a->setIcon(Icon(icon, theme_icon));
  return a;
}

// findChild returns nullptr for an unknown name, and the callers below use the result at once, so
// each name they ask for must have been created.
QAction* TConverterWin::Action(const QString& name) const { return findChild<QAction*>(name); }

void TConverterWin::CreateActions() {
  connect(NewAction("actAddFiles", QStringLiteral("add-files"), QString()), &QAction::triggered, this,
          &TConverterWin::AddFilesCommand);
  connect(NewAction("actAddFolder", QStringLiteral("add-folder"), QString()), &QAction::triggered, this,
          &TConverterWin::AddFolderCommand);
  connect(NewAction("actSelectAll", QString(), QString()), &QAction::triggered, this, [this] { FView->selectAll(); });
  connect(NewAction("actRemoveFiles", QStringLiteral("remove-files"), QString()), &QAction::triggered, this,
          &TConverterWin::RemoveFilesCommand);
  connect(NewAction("actExit", QStringLiteral("exit"), QString()), &QAction::triggered, this, &QWidget::close);
  connect(NewAction("actClearTaskList", QString(), QString()), &QAction::triggered, this,
          &TConverterWin::ClearTaskListCommand);
  connect(NewAction("actCheckAll", QString(), QString()), &QAction::triggered, this,
          [this] { ChangeChecksCommand(TConvertScheduler::TCheckChange::All); });
  connect(NewAction("actUncheckAll", QString(), QString()), &QAction::triggered, this,
          [this] { ChangeChecksCommand(TConvertScheduler::TCheckChange::None); });
  connect(NewAction("actInvertCheck", QString(), QString()), &QAction::triggered, this,
          [this] { ChangeChecksCommand(TConvertScheduler::TCheckChange::Invert); });
  QAction* toolbar = NewAction("actToolbar", QString(), QString());
  toolbar->setCheckable(true);
  connect(toolbar, &QAction::toggled, this, [this](bool on) {
    FSettings.DispToolbar = on;
    if (FToolBar) FToolBar->setVisible(on);
  });
  QAction* grid = NewAction("actGridLines", QString(), QString());
  grid->setCheckable(true);
  connect(grid, &QAction::toggled, this, [this](bool on) {
    FSettings.DispGirdLine = on;
    if (FView) FView->setShowGrid(on);
  });
  connect(NewAction("actStart", QStringLiteral("start"), QString()), &QAction::triggered, this,
          &TConverterWin::StartCommand);
  connect(NewAction("actStop", QStringLiteral("stop"), QString()), &QAction::triggered, this,
          &TConverterWin::StopCommand);
  connect(NewAction("actPreview", QString(), QString()), &QAction::triggered, this, [this] {
    const QModelIndexList rows = FView->selectionModel()->selectedRows();
    if (rows.size() == 1) PreviewRow(rows.first().row());
  });
  connect(NewAction("actSettings", QStringLiteral("settings"), QString()), &QAction::triggered, this,
          &TConverterWin::SettingsCommand);
  connect(NewAction("actPresets", QString(), QString()), &QAction::triggered, this, &TConverterWin::PresetsCommand);
  connect(NewAction("actMachines", QString(), QString()), &QAction::triggered, this, &TConverterWin::MachinesCommand);
  connect(NewAction("actCheckUpdates", QString(), QString()), &QAction::triggered, this,
          [this] { CheckForUpdates(true); });
  // The URL is captured as a bare pointer, so it must point at storage that outlives the action,
  // as these constants do.
  auto open_url = [this](const char* name, const char* url) {
    connect(NewAction(name, QString(), QString()), &QAction::triggered, this,
            [url] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(url))); });
  };
  open_url("actProductPage1", CProductPage1Url);
  open_url("actProductPage2", CProductPage2Url);
  open_url("actHelp", CHelpUrl);
  connect(NewAction("actAbout", QStringLiteral("about"), QString()), &QAction::triggered, this,
          &TConverterWin::AboutCommand);

  Action(QStringLiteral("actAddFiles"))->setShortcut(QKeySequence::Open);
  Action(QStringLiteral("actRemoveFiles"))->setShortcut(QKeySequence::Delete);
  Action(QStringLiteral("actExit"))->setShortcut(QKeySequence::Quit);
  // Both Return keys start the run: the main keyboard's and the keypad's Enter.
  Action(QStringLiteral("actStart"))->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return),
                                                    QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  Action(QStringLiteral("actStop"))->setShortcut(QKeySequence(Qt::Key_Escape));
  Action(QStringLiteral("actSelectAll"))->setShortcut(QKeySequence::SelectAll);
  Action(QStringLiteral("actPreview"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  Action(QStringLiteral("actHelp"))->setShortcut(QKeySequence::HelpContents);
}

// Each inner list becomes one menu, whose title is empty until DisplayLanguage sets it by
// position, so the order here must match its six titles. "-" is a separator, and a name that
// matches a QMenu child (such as menuWhenDone) is added as a submenu rather than an action.
void TConverterWin::CreateMenus() {
  const std::vector<std::vector<const char*>> menus = {
      {"actAddFiles", "actAddFolder", "actRemoveFiles", "-", "actExit"},
      {"actClearTaskList", "-", "actSelectAll", "actCheckAll", "actUncheckAll", "actInvertCheck"},
      {"actToolbar", "actGridLines"},
      {"actStart", "actStop", "actPause", "actPauseAfterCurrent", "menuWhenDone", "-", "actPreview"},
      {"actMachines", "actSettings", "actPresets", "actWatchFolders", "-", "actProductPage1", "actProductPage2"},
      {"actHelp", "actCheckUpdates", "actAbout"},
  };
  for (const auto& entries : menus) {
    QMenu* menu = menuBar()->addMenu(QString());
    for (const char* name : entries) {
      if (QLatin1String(name) == QLatin1String("-"))
        menu->addSeparator();
      else if (QMenu* sub = findChild<QMenu*>(QLatin1String(name)))
        menu->addMenu(sub);
      else
        menu->addAction(Action(QLatin1String(name)));
    }
    FMenus.push_back(menu);
  }

  FToolBar = addToolBar(QStringLiteral("MainToolBar"));
  FToolBar->setObjectName(QStringLiteral("MainToolBar"));
  FToolBar->setMovable(false);
  FToolBar->setIconSize(QSize(32, 32));
  FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Without this the toolbar's own context menu could hide it behind the back of actToolbar and
  // the DispToolbar setting.
  FToolBar->toggleViewAction()->setEnabled(false);  // the View menu's entry governs it
  for (const char* name : {"actAddFiles", "actRemoveFiles", "actStart", "actStop", "actPause", "actSettings", "actAbout",
                           "actExit"})
    FToolBar->addAction(Action(QLatin1String(name)));
}

void TConverterWin::CreateCentral() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FView = new QTableView(central);
  FView->setObjectName(QStringLiteral("ConvertList"));
  FView->setModel(FModel);
  FView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FView->setAlternatingRowColors(true);
  FView->setWordWrap(false);
  FView->setTextElideMode(Qt::ElideMiddle);
  FView->setIconSize(QSize(16, 16));
  FView->verticalHeader()->hide();
  // Rows are tall enough for both a line of text and a thumbnail with 6 pixels to spare.
  FView->verticalHeader()->setDefaultSectionSize(
      std::max(FView->fontMetrics().height() + 12, TThumbnailer::CHeight + 6));
  FView->setItemDelegateForColumn(TTaskListModel::ColProgress, new TProgressDelegate(FView));
  FView->setFrameShape(QFrame::NoFrame);
  QHeaderView* header = FView->horizontalHeader();
  header->setHighlightSections(false);
  header->setTextElideMode(Qt::ElideRight);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(TTaskListModel::ColCheck, QHeaderView::Fixed);
  header->setSectionResizeMode(TTaskListModel::ColFileName, QHeaderView::Stretch);
  header->setSectionResizeMode(TTaskListModel::ColOutput, QHeaderView::Stretch);
  header->resizeSection(TTaskListModel::ColCheck, 28);
  header->setSectionResizeMode(TTaskListModel::ColThumb, QHeaderView::Fixed);
  header->resizeSection(TTaskListModel::ColThumb, TThumbnailer::CWidth + 8);
  FitColumns();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  // A click on the column already sorted ascending sorts it descending; any other click sorts
  // ascending. SortBy refuses while something converts, and then the indicator stays as it was.
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
    // The list's order is the queue's: it changes only while nothing converts.
    const Qt::SortOrder order = header->isSortIndicatorShown() && header->sortIndicatorSection() == column &&
                                        header->sortIndicatorOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    if (!FModel->SortBy(column, order)) return;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, order);
  });
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FView, &QWidget::customContextMenuRequested, this, &TConverterWin::ShowContextMenu);
  connect(FView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double click on the check column is left to the check mark, so it does not also run the
    // row's action.
    if (index.isValid() && index.column() != TTaskListModel::ColCheck) FRowActions->Activate(index.row());
  });
  connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateStatusLine(); });
  // Progress updates the status line through OnProgress; a change of state does it here.
  connect(FModel, &TTaskListModel::recordChanged, this, [this](int, vx::app::TRecordChange what) {
    // FStatusTimer is read when the signal fires, which is after it has been created a few lines
    // below.
    if (what != vx::app::TRecordChange::Progress) FStatusTimer->start();
  });
  // Rows come in batches (a folder, a restored list): the status line, which counts every
  // row, is recomputed once after the batch, not for each row.
  FStatusTimer = new QTimer(this);
  FStatusTimer->setSingleShot(true);
  FStatusTimer->setInterval(0);
  connect(FStatusTimer, &QTimer::timeout, this, &TConverterWin::UpdateStatusLine);
  // Restarting a single-shot timer of interval 0 folds all the row signals of one pass of the
  // event loop into one update.
  connect(FModel, &QAbstractItemModel::rowsInserted, FStatusTimer, qOverload<>(&QTimer::start));
  connect(FModel, &QAbstractItemModel::rowsRemoved, FStatusTimer, qOverload<>(&QTimer::start));
  layout->addWidget(FView, 1);

  auto* panel = new QFrame(central);
  panel->setObjectName(QStringLiteral("BottomPanel"));
  panel->setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  FFormatPicture = new QLabel(panel);
  FFormatPicture->setFixedSize(64, 64);
  FConvertToLabel = new QLabel(panel);
  FFormatList = new QComboBox(panel);
  FFormatList->setObjectName(QStringLiteral("ConvFmtList"));
  FFormatList->setMaxVisibleItems(15);
  FFormatList->setIconSize(QSize(16, 16));
  // The field gives room to the choices beside it on a small screen; its open list still
  // shows every name whole.
  FFormatList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FFormatList->setMinimumContentsLength(18);
  // The type-ahead is a child of the box, so it is freed together with it and needs no other
  // owner.
  new TComboTypeAhead(FFormatList);
  FSaveToLabel = new QLabel(panel);
  FOutPath = new QLineEdit(panel);
  FOutPath->setObjectName(QStringLiteral("edtOutPath"));
  FSelectFolder = new QPushButton(panel);
  FSelectFolder->setIcon(Icon(QStringLiteral("folder-open")));
  FOpenFolder = new QPushButton(panel);
  FConvertToLabel->setBuddy(FFormatList);
  FSaveToLabel->setBuddy(FOutPath);
  // Tab order follows the window from top to bottom.
  setTabOrder(FView, FFormatList);
  setTabOrder(FFormatList, FOutPath);
  setTabOrder(FOutPath, FSelectFolder);
  setTabOrder(FSelectFolder, FOpenFolder);
  grid->addWidget(FFormatPicture, 0, 0, 2, 1, Qt::AlignVCenter);
  grid->addWidget(FConvertToLabel, 0, 1);
  FQualityLabel = new QLabel(panel);
  FQuality = new QComboBox(panel);
  FQuality->setObjectName(QStringLiteral("cboQuality"));
  FSizeCapLabel = new QLabel(panel);
  FSizeCap = new QComboBox(panel);
  FSizeCap->setObjectName(QStringLiteral("cboSizeCap"));
  FGraphicsCard = new QCheckBox(panel);
  FGraphicsCard->setObjectName(QStringLiteral("chkGraphicsCard"));
  FQualityLabel->setBuddy(FQuality);
  FSizeCapLabel->setBuddy(FSizeCap);
  // These calls relink what was set just above: the final order is the list, the format box,
  // quality, size cap, graphics card, output folder, select button, then open button.
  setTabOrder(FFormatList, FQuality);
  setTabOrder(FQuality, FSizeCap);
  setTabOrder(FSizeCap, FGraphicsCard);
  setTabOrder(FGraphicsCard, FOutPath);
  auto* convert_row = new QHBoxLayout;
  convert_row->setSpacing(8);
  convert_row->addWidget(FFormatList, 1);
  convert_row->addWidget(FQualityLabel);
  convert_row->addWidget(FQuality);
  convert_row->addWidget(FSizeCapLabel);
  convert_row->addWidget(FSizeCap);
  convert_row->addWidget(FGraphicsCard);
  grid->addLayout(convert_row, 0, 2, 1, 3);
  grid->addWidget(FSaveToLabel, 1, 1);
  grid->addWidget(FOutPath, 1, 2);
  grid->addWidget(FSelectFolder, 1, 3);
  grid->addWidget(FOpenFolder, 1, 4);
  // Only the path field's column grows with the window; the two buttons keep their width.
  grid->setColumnStretch(2, 1);
  layout->addWidget(panel);
  setCentralWidget(central);

  FStatusLine = new QLabel(this);
  FStatusLine->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(FStatusLine, 1);

  connect(FFormatList, &QComboBox::currentIndexChanged, this, &TConverterWin::FormatSelected);
  connect(FQuality, &QComboBox::currentIndexChanged, this, &TConverterWin::ModernChoiceChanged);
  connect(FSizeCap, &QComboBox::currentIndexChanged, this, &TConverterWin::ModernChoiceChanged);
  connect(FGraphicsCard, &QCheckBox::toggled, this, &TConverterWin::ModernChoiceChanged);
  connect(FOutPath, &QLineEdit::editingFinished, this, &TConverterWin::OutPathLeft);
  connect(FSelectFolder, &QPushButton::clicked, this, &TConverterWin::SelectFolderCommand);
  connect(FOpenFolder, &QPushButton::clicked, this, &TConverterWin::OpenFolderCommand);
}

// Example: values 60 pixels wide with a 120-pixel caption get max(60, min(120, 90)) + 22 = 112;
// with a 40-pixel caption they get 60 + 22 = 82. The caption may thus widen a column by at most
// half the value's width.
void TConverterWin::FitColumns() {
  QHeaderView* header = FView->horizontalHeader();
  const QFontMetrics fm = FView->fontMetrics();
  auto fit = [&](int column, const QString& sample) {
    // Wide enough for the values; a long caption may be shortened rather than squeeze the
    // names out of a small window.
    const QString caption = FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int value = fm.horizontalAdvance(sample);
    header->resizeSection(column, std::max(value, std::min(fm.horizontalAdvance(caption), value * 3 / 2)) + 22);
  };
  fit(TTaskListModel::ColTimeLength, QStringLiteral("00:00:00"));
  fit(TTaskListModel::ColSize, QStringLiteral("1023.99 M"));
  fit(TTaskListModel::ColCurrentTime, QStringLiteral("00:00:00"));
  fit(TTaskListModel::ColFileSize, QStringLiteral("1023.99 M"));
  // At least 100 pixels, or three times the width of "100%" when that is wider.
  header->resizeSection(TTaskListModel::ColProgress, std::max(100, fm.horizontalAdvance(QStringLiteral("100%")) * 3));
  header->setMinimumSectionSize(24);
  fit(TTaskListModel::ColTimeLeft, QStringLiteral("00:00:00"));
}

// The box is rebuilt with its signals blocked, so adding items does not run FormatSelected for
// each one; it is called once at the end instead.
void TConverterWin::ApplySettings() {
  if (FLanguage.ReadLanguageFile) DisplayLanguage();
  {
    const QSignalBlocker block(FFormatList);
    FFormatList->clear();
    const QIcon groups[] = {Icon(QStringLiteral("group-audio")), Icon(QStringLiteral("group-video"))};
    for (size_t i = 0; i < FFormatRows.size(); ++i) {
      const vx::app::TFormatListRow& r = FFormatRows[i];
      const int row = static_cast<int>(i);
      // Image indexes 4 and 5 mark group headings and choose the audio and the video icon (4 - 4 =
      // 0 and 5 - 4 = 1).
      if (r.ImageIndex == 4 || r.ImageIndex == 5) {
        // Group captions are trimmed, while preset rows keep their leading blanks as an indent.
        FFormatList->addItem(groups[r.ImageIndex - 4], r.Caption.trimmed());
        QFont bold = FFormatList->font();
        bold.setBold(true);
        FFormatList->setItemData(row, bold, Qt::FontRole);
        // A group row is a heading: it cannot be chosen, and the arrow keys pass over it.
        if (auto* model = qobject_cast<QStandardItemModel*>(FFormatList->model()))
          if (QStandardItem* item = model->item(row))
            item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
      } else {
        FFormatList->addItem(r.Caption);
      }
    }
    // The open list is made wide enough for its widest entry plus room for the scroll bar,
    // whatever the closed box's width.
    FFormatList->view()->setMinimumWidth(FFormatList->view()->sizeHintForColumn(0) + 32);
  }
  // The stored row, or row 1 when it is outside the list or a group row.
  int row = FSettings.SelectConvFmtListItemID;
  // PresetOfRow gives 0 for a group row or a row outside the list.
  if (FCatalogue.PresetOfRow(row) == 0) row = 1;
  FSettings.SelectConvFmtListItemID = row;
  {
    const QSignalBlocker block(FFormatList);
    FFormatList->setCurrentIndex(row);
  }
  // Called directly because the blocked setCurrentIndex emits nothing, and an unchanged index
  // would emit nothing anyway.
  FormatSelected(row);

  FOutPath->setText(FSettings.ConvOutPath);
  FScheduler->ConvOutPath = FSettings.ConvOutPath;
  Action(QStringLiteral("actToolbar"))->setChecked(FSettings.DispToolbar);
  FToolBar->setVisible(FSettings.DispToolbar);
  Action(QStringLiteral("actGridLines"))->setChecked(FSettings.DispGirdLine);
  FView->setShowGrid(FSettings.DispGirdLine);
  UpdateStatusLine();
}

void TConverterWin::DisplayLanguage() {
  const vx::app::TLanguageTexts& t = FLanguage.Texts;
  // Taken by position to match FMenus: the order must be the order of the menus in CreateMenus.
  const QString* titles[] = {&t.MenuFile_Str, &t.MenuEdit_Str, &t.MenuView_Str,
                             &t.MenuActions_Str, &t.MenuTools_Str, &t.MenuHelp_Str};
  for (size_t i = 0; i < FMenus.size(); ++i) FMenus[i]->setTitle(*titles[i]);
  const std::vector<std::pair<const char*, const QString*>> entries = {
      {"actAddFiles", &t.MenuAddFiles_Str},       {"actRemoveFiles", &t.MenuRemoveFiles_Str},
      {"actExit", &t.MenuExit_Str},               {"actClearTaskList", &t.MenuClearTaskList_Str},
      {"actCheckAll", &t.MenuCheckAll_Str},       {"actUncheckAll", &t.MenuUnCheckAll_Str},
      {"actInvertCheck", &t.MenuInvertCheck_Str}, {"actToolbar", &t.MenuShowToolbar_Str},
      {"actGridLines", &t.MenuShowGird_Str},      {"actStart", &t.MenuConvertChecked_Str},
      {"actStop", &t.MenuStopConvert_Str},        {"actSettings", &t.MenuSettings_Str},
      {"actHelp", &t.MenuOnlineHelp_Str},         {"actCheckUpdates", &t.MenuCheckUpdate_Str},
      {"actAbout", &t.MenuAbout_Str},             {"actProductPage1", &t.ProductPage1},
      {"actProductPage2", &t.ProductPage2},       {"actAddFolder", &t.MenuAddFolder},
      {"actSelectAll", &t.MenuSelectAll},         {"actPreview", &t.MenuPreview},
      {"actPresets", &t.MenuPresets},
      {"actPauseAfterCurrent", &t.MenuPauseAfterCurrent}, {"actWatchFolders", &t.MenuWatchFolders},
      {"actWhenDoneNothing", &t.WhenDoneNothing}, {"actWhenDoneQuit", &t.WhenDoneQuit},
      {"actWhenDoneSuspend", &t.WhenDoneSuspend}, {"actWhenDonePowerOff", &t.WhenDonePowerOff},
      {"actMachines", &t.MenuMachines},
  };
  // Every name in this table must have an action, because the result of Action is used without a
  // test.
  for (const auto& [name, text] : entries) Action(QLatin1String(name))->setText(*text);
  if (auto* when_done = findChild<QMenu*>(QStringLiteral("menuWhenDone"))) when_done->setTitle(t.MenuWhenDone);
  UpdatePauseActions();
  FConvertToLabel->setText(t.LabelConvertTo);
  // The names of today's presets and their groups follow the language.
  FCatalogue.Translate(t);
  FCatalogue.ShowConvertFmtInfoToList(FFormatRows);
  // The captions are renewed only when the list has as many entries as the catalogue has rows;
  // group rows are trimmed as in ApplySettings.
  if (static_cast<int>(FFormatRows.size()) == FFormatList->count()) {
    const QSignalBlocker block(FFormatList);
    for (int row = 0; row < FFormatList->count(); ++row) {
      const QString& caption = FFormatRows[static_cast<size_t>(row)].Caption;
      FFormatList->setItemText(row, FCatalogue.PresetOfRow(row) == 0 ? caption.trimmed() : caption);
    }
  }
  {
    // Blocked so that refilling the three choices does not run ModernChoiceChanged on half-built
    // boxes; settings are saved from there only once FChoicesReady is set at the end.
    const QSignalBlocker b1(FQuality), b2(FSizeCap), b3(FGraphicsCard);
    FQualityLabel->setText(t.QualityLabel);
    FQuality->clear();
    FQuality->addItems({t.QualitySmaller, t.QualityBalanced, t.QualityBetter});
    FQuality->setCurrentIndex(std::clamp(FSettings.Quality, 0, 2));
    FSizeCapLabel->setText(t.SizeCapLabel);
    FSizeCap->clear();
    for (const int32_t cap : vx::app::ResolutionCaps())
      FSizeCap->addItem(cap == 0 ? t.SizeCapSource : t.SizeCapAtMost.arg(cap), cap);
    // A stored height that is not among the caps falls back to the first entry.
    const int at = FSizeCap->findData(FSettings.MaxHeight);
    FSizeCap->setCurrentIndex(at < 0 ? 0 : at);
    FGraphicsCard->setText(t.UseGraphicsCard);
    FGraphicsCard->setChecked(FSettings.UseGraphicsCard);
    FChoicesReady = true;
  }
  FSaveToLabel->setText(t.LabelSaveToFolder);
  FSelectFolder->setText(t.ButtSelectFolder);
  FOpenFolder->setText(t.ButtOpenSaveFolder);
  // What a screen reader says for each field: its label's words.
  auto spoken = [](QString text) { return text.remove(QLatin1Char('&')).remove(QLatin1Char(':')).trimmed(); };
  FFormatList->setAccessibleName(spoken(t.LabelConvertTo));
  FQuality->setAccessibleName(spoken(t.QualityLabel));
  FSizeCap->setAccessibleName(spoken(t.SizeCapLabel));
  FGraphicsCard->setAccessibleName(t.UseGraphicsCard);
  FOutPath->setAccessibleName(spoken(t.LabelSaveToFolder));
  FSelectFolder->setAccessibleName(spoken(t.ButtSelectFolder));
  FOpenFolder->setAccessibleName(spoken(t.ButtOpenSaveFolder));
  FView->setAccessibleName(t.TaskListName);
  FModel->TextsChanged();
  FitColumns();
  UpdateStatusLine();
  if (FMachinesWin) FMachinesWin->DisplayLanguage();
}

// --- the bottom panel ---

void TConverterWin::FormatSelected(int row) {
  // -1 comes when the box is cleared. A group row puts the stored preset row back with signals
  // blocked, so this method is not entered again for it.
  if (row < 0) return;
  const int preset = FCatalogue.PresetOfRow(row);
  if (preset == 0) {
    // A group row: the previous preset row is selected again.
    const QSignalBlocker block(FFormatList);
    if (FSettings.SelectConvFmtListItemID >= 0) FFormatList->setCurrentIndex(FSettings.SelectConvFmtListItemID);
    return;
  }
  FScheduler->SelectedConvFmtID = preset;
  const bool changed = FSettings.SelectConvFmtListItemID != row;
  FSettings.SelectConvFmtListItemID = row;
  SetFormatPicture(preset);
  ShowModernChoices(preset);
  // Kept at once: a program killed later still comes back on this preset.
  if (changed) FSettings.SaveSettings();
}

void TConverterWin::ShowModernChoices(int preset) {
  // t_Modern counts from 1 into ModernPresets, and 0 means the preset is not one of today's; both
  // boxes are then hidden.
  const int modern = preset > 0 ? FCatalogue.Preset(preset).t_Modern : 0;
  const vx::app::TModernPreset* m =
      modern > 0 ? &vx::app::ModernPresets()[static_cast<size_t>(modern - 1)] : nullptr;
  const bool quality = m && m->UsesQuality, cap = m && m->ScalesPicture;
  const QString encoder = m ? QString::fromLatin1(m->VideoEncoder) : QString();
  // The graphics card is looked for only once such a preset is chosen.
  const bool card = (encoder == QLatin1String("libx264") || encoder == QLatin1String("libx265")) &&
                    !vx::app::HardwareEncoders().Device.isEmpty() &&
                    (encoder == QLatin1String("libx264") ? vx::app::HardwareEncoders().H264
                                                         : vx::app::HardwareEncoders().H265);
  FQualityLabel->setVisible(quality);
  FQuality->setVisible(quality);
  FSizeCapLabel->setVisible(cap);
  FSizeCap->setVisible(cap);
  // A hidden check box makes ModernChoiceChanged leave the hardware out, whatever its check mark
  // says.
  FGraphicsCard->setVisible(card);
  ModernChoiceChanged();
}

// Builds the choice from the boxes: an empty quality box (index -1) clamps to 0, and an empty size
// box gives a height of 0. The stored check mark follows the box even when it is hidden, so the
// choice comes back when a preset that shows it is picked again.
void TConverterWin::ModernChoiceChanged() {
  vx::app::TModernChoice c;
  c.Quality = static_cast<vx::app::TQualityLevel>(std::clamp(FQuality->currentIndex(), 0, 2));
  c.MaxHeight = FSizeCap->currentIndex() >= 0 ? FSizeCap->currentData().toInt() : 0;
  c.Hardware = FGraphicsCard->isVisible() && FGraphicsCard->isChecked();
  if (c.Hardware) c.HardwareDevice = vx::app::HardwareEncoders().Device;
  FScheduler->Modern = c;
  const bool changed = FSettings.Quality != static_cast<int>(c.Quality) || FSettings.MaxHeight != c.MaxHeight ||
                       FSettings.UseGraphicsCard != FGraphicsCard->isChecked();
  FSettings.Quality = static_cast<int>(c.Quality);
  FSettings.MaxHeight = c.MaxHeight;
  FSettings.UseGraphicsCard = FGraphicsCard->isChecked();
  if (changed && FChoicesReady) FSettings.SaveSettings();
}

// FindPreset gives 0 or less for no match; the first row that shows that preset is chosen. The
// change of row runs FormatSelected through the box's signal.
bool TConverterWin::SelectPreset(const QString& number_or_name) {
  const int preset = FCatalogue.FindPreset(number_or_name);
  if (preset <= 0) return false;
  for (int row = 0; row < FFormatList->count(); ++row)
    if (FCatalogue.PresetOfRow(row) == preset) {
      FFormatList->setCurrentIndex(row);
      return true;
    }
  return false;
}

void TConverterWin::SetFormatPicture(int preset) {
  const vx::app::TConvertFmtInfo& p = FCatalogue.Preset(preset);
  // Video picture for groups 1 and 2, a remux preset of today's formats, or a user preset whose
  // container holds pictures and whose video is not None; anything else gets the audio picture.
  const bool video = p.t_GroupID == 1 || p.t_GroupID == 2 ||
                     (p.t_Modern > 0 && vx::app::ModernPresets()[static_cast<size_t>(p.t_Modern - 1)].Kind ==
                                            vx::app::TModernKind::Remux) ||
                     (p.t_IsUser && vx::app::ContainerHoldsVideo(p.t_User.Container) &&
                      p.t_User.Video != vx::app::TUserVideo::None);
  const QIcon picture = Icon(video ? QStringLiteral("convert-video") : QStringLiteral("convert-audio"));
  FFormatPicture->setPixmap(picture.pixmap(QSize(64, 64), devicePixelRatioF()));
}

void TConverterWin::OutPathLeft() {
  // The guard keeps a second editingFinished, which the message box or the focus change can cause,
  // from running the rule again while it is still running.
  if (FInOutPathRule) return;
  FInOutPathRule = true;
  const QString text = FOutPath->text().trimmed();
  // An empty folder is refused: the stored one is put back and focus returns to the field.
  if (text.isEmpty()) {
    FDialogs->Tell(FLanguage.Texts.MainMsg_Str5);
    FOutPath->setText(FSettings.ConvOutPath);
    FOutPath->setFocus();
  } else {
    // The folder always ends with "/", and the settings are written only when it really changed.
    if (!text.endsWith(QLatin1Char('/'))) FOutPath->setText(text + QLatin1Char('/'));
    if (FSettings.ConvOutPath != FOutPath->text()) {
      FSettings.ConvOutPath = FOutPath->text();
      FSettings.SaveSettings();
    }
  }
  FInOutPathRule = false;
}

void TConverterWin::SelectFolderCommand() {
  const QString folder = FDialogs->ChooseFolder(QStringLiteral("Select Output Folder"), FOutPath->text().trimmed());
  // An empty result is a cancelled dialog.
  if (folder.isEmpty()) return;
  if (IsOpticalFolder && IsOpticalFolder(folder)) {
    FDialogs->Tell(QStringLiteral("Output folder cannot be located in CD-ROM."), TTellKind::Information);
    return;
  }
  // The scheduler's folder is not set here; StartCommand takes it from the field.
  FOutPath->setText(vx::app::WithFinalSlash(folder));
  FSettings.ConvOutPath = FOutPath->text();
  FSettings.SaveSettings();
}

void TConverterWin::OpenFolderCommand() {
  const QString folder = FOutPath->text().trimmed();
  if (!folder.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// --- the task list's commands ---

void TConverterWin::AddFilesCommand() {
  const QStringList files = FDialogs->ChooseFiles(QDir::homePath());
  if (!files.isEmpty()) AddFilesToConvert(files, true);
}

void TConverterWin::AddFolderCommand() {
  const QString folder = FDialogs->ChooseFolder(FLanguage.Texts.MenuAddFolder, QDir::homePath());
  if (!folder.isEmpty()) AddFilesToConvert({folder}, true);
}

void TConverterWin::AddFilesToConvert(const QStringList& paths, bool show_window) {
  QStringList bad_names, sub_folders;
  const QStringList files = vx::app::ExpandMediaPaths(paths, &bad_names, &sub_folders);
  // sub_folders runs parallel to files, entry by entry; only files with a folder below the added
  // one are kept in FSubFolderOf.
  if (FSettings.KeepFolderTree)
    for (qsizetype i = 0; i < files.size(); ++i)
      if (!sub_folders[i].isEmpty()) FSubFolderOf[files[i]] = sub_folders[i];
  if (!bad_names.isEmpty()) {
    // Files the program cannot name: said, with their names as near as they can be shown.
    QStringList lines;
    for (const QString& name : bad_names) lines << QFileInfo(name).fileName() + QStringLiteral(": ") + FLanguage.Texts.CauseBadName;
    FDialogs->Tell(lines.join(QLatin1Char('\n')), TTellKind::Information);
  }
  if (files.isEmpty()) {
    // Listeners of filesAdded hear even when nothing was left to read, as long as something was
    // asked for.
    if (!paths.isEmpty()) emit filesAdded();
    return;
  }
  FPendingAdds << files;
  // While the reader is busy the paths wait here, and its OnDone starts them as the next batch.
  if (!FReadWin->Busy()) StartNextAddBatch();
  (void)show_window;
}

void TConverterWin::StartNextAddBatch() {
  // All pending paths go in one batch; when the reader cannot start, the error is told, filesAdded
  // is sent, and the batch's paths are not kept.
  if (FPendingAdds.isEmpty() || FReadWin->Busy()) return;
  const QStringList batch = FPendingAdds;
  FPendingAdds.clear();
  QString error;
  if (!FReadWin->Start(batch, FScheduler->LibraryFolder, isVisible(), &error)) {
    FDialogs->Tell(FLanguage.Texts.LibrariesMissing + QLatin1Char(' ') + error);
    emit filesAdded();
  }
}

void TConverterWin::RemoveFilesCommand() {
  QList<int> rows;
  for (const QModelIndex& index : FView->selectionModel()->selectedRows()) rows << index.row();
  FScheduler->RemoveRows(rows);
}

void TConverterWin::ClearTaskListCommand() {
  // The scheduler refuses the change in some states and returns false; the user is then told why
  // with MainMsg_Str9.
  if (!FScheduler->ClearList()) FDialogs->Tell(FLanguage.Texts.MainMsg_Str9);
}

void TConverterWin::ChangeChecksCommand(TConvertScheduler::TCheckChange change) {
  if (!FScheduler->ChangeChecks(change)) FDialogs->Tell(FLanguage.Texts.MainMsg_Str9);
}

void TConverterWin::StartCommand() {
  // The conversions at once the settings ask for, between runs (the slots are all free).
  if (FScheduler->SlotCount() != FSettings.JobsAtOnce && FScheduler->SetSlotCount(FSettings.JobsAtOnce)) InstallHooks();
  CancelPowerNotice();
  FScheduler->ConvOutPath = FOutPath->text();
  QString message;
  if (!FScheduler->StartChecked(&message)) {
    FDialogs->Tell(message);
    return;
  }
  FProgress->JoinQueued();
  // The folder as the start used it, with its final "/".
  FOutPath->setText(FScheduler->ConvOutPath);
  FSettings.ConvOutPath = FScheduler->ConvOutPath;
}

void TConverterWin::StopCommand() {
  // A run paused after its current files has nothing running, only its queue to give back.
  if (FScheduler->CheckAllFFEncoder() == 0 && FScheduler->QueueHeld()) {
    FProgress->Clear();
    FWhenDone = TWhenDone::Nothing;
    FScheduler->Stop(false);
    UpdatePauseActions();
    UpdateStatusLine();
    return;
  }
  // Nothing is running: there is nothing to stop and nothing to ask.
  if (FScheduler->CheckAllFFEncoder() == 0) return;
  if (!FDialogs->AskYesNo(FLanguage.Texts.MainMsg_Str8)) return;
  FProgress->Clear();
  // A run the user stopped does not suspend or power off the machine.
  FWhenDone = TWhenDone::Nothing;
  UpdatePauseActions();
  FScheduler->Stop(false);
  UpdateStatusLine();
}

void TConverterWin::UpdateStatusLine() {
  // Called from callbacks and timers that can fire before CreateCentral has made these widgets.
  if (!FStatusLine || !FView) return;
  const vx::app::TLanguageTexts& t = FLanguage.Texts;
  const vx::app::TListSummary run = FProgress->Summary();
  setWindowTitle(run.Active ? t.TitleProgress.arg(run.Percent).arg(AppTitle()) : AppTitle());
  const QModelIndexList selected = FView->selectionModel()->selectedRows();
  // The most specific text wins: the reason of a single selected row, then a paused run, then a
  // queue held after its current files, then the run's progress, then the counts of the list.
  if (selected.size() == 1) {
    const vx::app::TRowLook look = vx::app::LookOf(FModel->RecordOfRow(selected.first().row()), t);
    if (!look.Reason.isEmpty()) {
      FStatusLine->setText(look.Reason);
      return;
    }
  }
  if (run.Active && FScheduler->RunPaused()) {
    FStatusLine->setText(t.RunPausedText.arg(run.Finished).arg(run.Total).arg(run.Percent));
    return;
  }
  if (run.Active && FScheduler->QueueHeld()) {
    FStatusLine->setText(t.PausingAfterCurrentText);
    return;
  }
  if (run.Active) {
    // TimeLeftText gives an empty text while no estimate exists, and the line then leaves the time
    // out.
    const QString left = vx::app::TimeLeftText(run.SecondsLeft);
    FStatusLine->setText(left.isEmpty()
                             ? t.ListProgressNoTime.arg(run.Finished).arg(run.Total).arg(run.Percent)
                             : t.ListProgress.arg(run.Finished).arg(run.Total).arg(run.Percent).arg(left));
    return;
  }
  int converting = 0, queued = 0;
  for (const vx::app::TConvRow& row : FScheduler->Rows()) {
    const int status = FScheduler->Record(row.RecordIndex).t_Status;
    converting += status == vx::app::csConverting ? 1 : 0;
    queued += status == vx::app::csQueued ? 1 : 0;
  }
  QString text = t.StatusCounts.arg(FScheduler->Rows().size()).arg(converting).arg(queued);
  // A notice of the list, when there is one, goes in front of the counts, two blanks apart.
  if (!FListNotice.isEmpty()) text = FListNotice + QStringLiteral("  ") + text;
  FStatusLine->setText(text);
}



}  // namespace vx::gui
