/*
 * Gives each row of the conversion list its context menu and its default action, and holds the two
 * dialogs those actions open. TRowActions maps a list row through the scheduler's Rows() to its
 * record. Menu entries are enabled by that record's status and by whether the source and output
 * files exist. Preview, file info and settings editing go out through the Preview, FileInfo and
 * EditSettings callbacks. Opening folders and playing files go through the desktop returned by the
 * function given at construction. TFailureWin and TFileInfoWin delete themselves when closed, and
 * each copies its text to the clipboard.
 */
#include "row_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop.h"
#include "icons.h"

namespace vx::gui {

using vx::app::TConvFileInfo;

// Shows a failed record's file name in bold, its reason as selectable text, and its log lines.
TFailureWin::TFailureWin(const TConvFileInfo& record, const vx::app::TLanguageTexts& texts, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(texts.FailureTitle);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  auto* file = new QLabel(QFileInfo(record.t_FileName).fileName(), this);
  QFont bold = file->font();
  bold.setBold(true);
  file->setFont(bold);
  file->setTextFormat(Qt::PlainText);
  FReason = new QLabel(record.t_Reason, this);
  FReason->setTextFormat(Qt::PlainText);
  FReason->setWordWrap(true);
  FReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FLog = new QPlainTextEdit(this);
  FLog->setReadOnly(true);
  FLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  FLog->setPlainText(record.t_LogLines.join(QLatin1Char('\n')));
  // With no log lines, the log box is hidden and the window holds only the name and the reason.
  FLog->setVisible(!record.t_LogLines.isEmpty());
  FLog->setMinimumSize(520, 140);
  auto* buttons = new QDialogButtonBox(this);
  FCopy = buttons->addButton(texts.CopyButton, QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton(texts.Close_Str, QDialogButtonBox::RejectRole);
  connect(FCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(Text()); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(file);
  layout->addWidget(FReason);
  layout->addWidget(FLog, 1);
  layout->addWidget(buttons);
  // The label shows only the file name, so the full source path is kept as a property for Text().
  setProperty("source", record.t_FileName);
  setMinimumWidth(460);
}

// The copied text is the full source path, then the reason, then the log if there is one, each
// starting on a new line.
QString TFailureWin::Text() const {
  QString text = property("source").toString() + QLatin1Char('\n') + FReason->text();
  if (!FLog->toPlainText().isEmpty()) text += QLatin1Char('\n') + FLog->toPlainText();
  return text;
}

// The picture and the note start hidden; SetContent shows each one only when it has content.
TFileInfoWin::TFileInfoWin(const QString& title, const vx::app::TLanguageTexts& texts, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  FPicture = new QLabel(this);
  FPicture->setVisible(false);
  FNote = new QLabel(this);
  FNote->setObjectName(QStringLiteral("infoNote"));
  FNote->setTextFormat(Qt::PlainText);
  FNote->setWordWrap(true);
  FNote->setVisible(false);
  FTree = new QTreeWidget(this);
  FTree->setObjectName(QStringLiteral("infoTree"));
  FTree->setColumnCount(2);
  FTree->setHeaderHidden(true);
  FTree->setRootIsDecorated(true);
  FTree->setUniformRowHeights(true);
  FTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Long values lose their middle, so both the start and the end stay readable.
  FTree->setTextElideMode(Qt::ElideMiddle);
  FRaw = new QPlainTextEdit(this);
  FRaw->setObjectName(QStringLiteral("infoRaw"));
  FRaw->setReadOnly(true);
  FRaw->setLineWrapMode(QPlainTextEdit::NoWrap);
  FRaw->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));  // the text lines its columns up
  FTabs = new QTabWidget(this);
  FTabs->setObjectName(QStringLiteral("infoTabs"));
  FTabs->addTab(FTree, texts.InfoDetails);
  FTabs->addTab(FRaw, texts.InfoRawText);
  FTabs->setMinimumSize(600, 380);
  auto* buttons = new QDialogButtonBox(this);
  FCopy = buttons->addButton(texts.CopyButton, QDialogButtonBox::ActionRole);
  FCopy->setObjectName(QStringLiteral("infoCopy"));
  QPushButton* close = buttons->addButton(texts.Close_Str, QDialogButtonBox::RejectRole);
  connect(FCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(Text()); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(FPicture, 0, Qt::AlignHCenter);
  layout->addWidget(FNote);
  layout->addWidget(FTabs, 1);
  layout->addWidget(buttons);
}

// Rebuilds the tree from nothing on every call. A copy of the sections is kept so that Text() can
// format them without reading the tree back.
void TFileInfoWin::SetContent(const TFileInfoContent& content) {
  FPicture->setPixmap(QPixmap::fromImage(content.Picture));
  FPicture->setVisible(!content.Picture.isNull());
  FNote->setText(content.Note);
  FNote->setVisible(!content.Note.isEmpty());
  FSections = content.Sections;
  FTree->clear();
  QFont bold = FTree->font(), italic = FTree->font();
  bold.setBold(true);
  italic.setItalic(true);
  for (const vx::app::TInfoSection& s : FSections) {
    auto* top = new QTreeWidgetItem(FTree, {s.Title});
    top->setFont(0, bold);
    // Section titles span both columns, so a long title is not cut at the name column.
    top->setFirstColumnSpanned(true);
    for (const vx::app::TInfoRow& r : s.Rows) {
      auto* item = new QTreeWidgetItem(top, {r.Name, r.Value});
      // The tooltip gives the whole value where the column has elided it.
      item->setToolTip(1, r.Value);
      if (r.Tag) item->setFont(0, italic);  // the file's own names, set apart from ours
    }
  }
  FTree->expandAll();
  // The name column is sized after expandAll, so that the child rows count toward its width.
  FTree->resizeColumnToContents(0);
  FRaw->setPlainText(content.RawText);
}

// Copy follows the tab in view: the raw text goes as shown, and otherwise the sections are
// formatted by InfoSectionsText.
QString TFileInfoWin::Text() const {
  return FTabs->currentWidget() == FRaw ? FRaw->toPlainText() : vx::app::InfoSectionsText(FSections);
}

// The desktop is given as a function and fetched at each use rather than stored.
TRowActions::TRowActions(vx::app::TConvertScheduler& scheduler, const vx::app::TLanguageTexts& texts,
                         std::function<TDesktop&()> desktop, std::function<void()> remove_selected, QWidget* parent)
    : QObject(parent),
      FScheduler(scheduler),
      FTexts(texts),
      FDesktop(std::move(desktop)),
      FRemoveSelected(std::move(remove_selected)),
      FParent(parent) {}

// row must be a valid index into the scheduler's Rows(); each row names its record by RecordIndex.
const TConvFileInfo& TRowActions::RecordOf(int row) const {
  return FScheduler.Record(FScheduler.Rows()[static_cast<size_t>(row)].RecordIndex);
}

// Builds the menu for one row with FParent as its Qt parent. Every enabled state is worked out
// once, from the record as it is while the menu is built.
QMenu* TRowActions::BuildMenu(int row) {
  auto* menu = new QMenu(FParent);
  const TConvFileInfo& r = RecordOf(row);
  // Output actions need both a recorded output name and the file on disk.
  const bool has_output = !r.t_OutputFileName.isEmpty() && QFileInfo::exists(r.t_OutputFileName);
  // Adds an action that calls a member function with this row, and sets its object name and
  // enabled state.
  auto add = [&](const char* name, const QString& text, bool enabled, void (TRowActions::*what)(int)) {
    QAction* a = menu->addAction(text, this, [this, row, what] { (this->*what)(row); });
    a->setObjectName(QLatin1String(name));
    a->setEnabled(enabled);
    return a;
  };
  QAction* preview = menu->addAction(FTexts.MenuPreview, this, [this, row] {
    if (Preview) Preview(row);
  });
  preview->setObjectName(QStringLiteral("rowPreview"));
  preview->setEnabled(r.t_Status == vx::app::csConverting);
  QAction* info = menu->addAction(FTexts.RowFileInfo, this, [this, row] {
    if (FileInfo) FileInfo(row);
  });
  info->setObjectName(QStringLiteral("rowFileInfo"));
  QAction* edit = menu->addAction(FTexts.FsRowEdit, this, [this, row] {
    if (EditSettings) EditSettings(row);
  });
  edit->setObjectName(QStringLiteral("rowEditSettings"));
  edit->setEnabled(r.t_Status != vx::app::csConverting);
  // A converting row pauses on its own (the other slots go on), and resumes.
  const int record = FScheduler.Rows()[static_cast<size_t>(row)].RecordIndex;
  QAction* pause = menu->addAction(Icon(QStringLiteral("pause")), r.t_Paused ? FTexts.MenuResume : FTexts.MenuPause,
                                   this, [this, record] {
                                     // Tries to resume first and pauses only when ResumeRecord
                                     // returns false. The menu text was chosen from t_Paused when
                                     // the menu was built.
                                     if (!FScheduler.ResumeRecord(record)) FScheduler.PauseRecord(record);
                                   });
  pause->setObjectName(QStringLiteral("rowPause"));
  pause->setEnabled(r.t_Status == vx::app::csConverting);
  menu->addSeparator();
  add("rowOpenFolder", FTexts.RowOpenFolder, has_output, &TRowActions::OpenOutputFolder)
      ->setIcon(Icon(QStringLiteral("folder-open")));
  // Playing also needs the conversion to be finished, so a partial output in the folder does not
  // enable it.
  add("rowPlayOutput", FTexts.RowPlayOutput, has_output && r.t_Status == vx::app::csFinished, &TRowActions::PlayOutput)
      ->setIcon(Icon(QStringLiteral("start")));
  add("rowShowReason", FTexts.RowShowReason, r.t_Status == vx::app::csFailed, &TRowActions::ShowReason)
      ->setIcon(Icon(QStringLiteral("status-failed")));
  add("rowRevealSource", FTexts.RowRevealSource, QFileInfo::exists(r.t_FileName), &TRowActions::RevealSource);
  menu->addSeparator();
  QAction* remove = menu->addAction(Icon(QStringLiteral("remove-files")), FTexts.MenuRemoveFiles_Str, this,
                                    [this] { FRemoveSelected(); });
  remove->setObjectName(QStringLiteral("rowRemove"));
  // Disabled while the clicked row converts. The action itself calls FRemoveSelected, which works
  // on the selection.
  remove->setEnabled(r.t_Status != vx::app::csConverting);
  return menu;
}

// Picks one action by status. A finished row with its output on disk plays. A failed row shows its
// reason. Rows in other states, except converting, open the settings editor when EditSettings is
// set. A finished row whose output is gone, and a converting row, do nothing.
void TRowActions::Activate(int row) {
  const TConvFileInfo& r = RecordOf(row);
  if (r.t_Status == vx::app::csFinished && QFileInfo::exists(r.t_OutputFileName))
    PlayOutput(row);
  else if (r.t_Status == vx::app::csFailed)
    ShowReason(row);
  else if (r.t_Status != vx::app::csFinished && r.t_Status != vx::app::csConverting && EditSettings)
    EditSettings(row);
}

void TRowActions::OpenOutputFolder(int row) { FDesktop().ShowInFolder(RecordOf(row).t_OutputFileName); }

void TRowActions::PlayOutput(int row) { FDesktop().OpenUrl(QUrl::fromLocalFile(RecordOf(row).t_OutputFileName)); }

// Each call opens a new failure window and FFailureWin holds the latest one; WA_DeleteOnClose
// deletes the window when it closes.
void TRowActions::ShowReason(int row) {
  FFailureWin = new TFailureWin(RecordOf(row), FTexts, FParent);
  FFailureWin->show();
}

void TRowActions::RevealSource(int row) { FDesktop().ShowInFolder(RecordOf(row).t_FileName); }

}  // namespace vx::gui
