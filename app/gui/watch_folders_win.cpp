/*
 * Builds the watch-folder editor: a five-column table of folders above a form that edits the
 * selected row. The window works on its own copy of the folders in FFolders; the table and the
 * form are filled from it, and each edit in the form is written back to the current row before the
 * table is redrawn. FFilling is set while code fills the form, so the change signals that fire
 * then are not taken as edits. Nothing leaves the window until Save finds no problem in any folder
 * and hands the whole list to OnSaved.
 */
#include "watch_folders_win.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "icons.h"
#include "settings.h"
#include "user_dialogs.h"

namespace vx::gui {

using vx::app::TWatchFolder;

TWatchFoldersWin::TWatchFoldersWin(const vx::app::TPresetCatalogue& catalogue, const vx::app::TLanguageTexts& texts,
                                   TUserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), FCatalogue(catalogue), FTexts(texts), FDialogs(dialogs) {
  setObjectName(QStringLiteral("WatchFoldersWin"));
  // The menu's text without its trailing " ..." is the window's title.
  setWindowTitle(QString(texts.MenuWatchFolders).remove(QStringLiteral(" ...")));
  auto* layout = new QVBoxLayout(this);
  FTable = new QTableWidget(0, 5, this);
  FTable->setHorizontalHeaderLabels({texts.WatchFolderLabel, texts.WatchPresetLabel, texts.WatchOutFolderLabel,
                                     texts.WatchSubfoldersLabel, texts.WatchDoneFolderLabel});
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setSelectionMode(QAbstractItemView::SingleSelection);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->verticalHeader()->hide();
  // The folders share the width (a long path is elided in its middle); the preset and the
  // check mark take what they need.
  for (int col : {0, 2, 4}) FTable->horizontalHeader()->setSectionResizeMode(col, QHeaderView::Stretch);
  for (int col : {1, 3}) FTable->horizontalHeader()->setSectionResizeMode(col, QHeaderView::ResizeToContents);
  FTable->setTextElideMode(Qt::ElideMiddle);
  FTable->setWordWrap(false);
  FTable->setMinimumSize(560, 160);
  layout->addWidget(FTable, 1);

  auto* list_buttons = new QHBoxLayout();
  FAdd = new QPushButton(Icon(QStringLiteral("add-folder")), texts.WatchAdd, this);
  FRemove = new QPushButton(Icon(QStringLiteral("remove-files")), texts.WatchRemove, this);
  list_buttons->addWidget(FAdd);
  list_buttons->addWidget(FRemove);
  list_buttons->addStretch(1);
  layout->addLayout(list_buttons);

  auto* form = new QFormLayout();
  FPreset = new QComboBox(this);
  for (size_t i = 0; i < catalogue.ConvertFmtInfo.size(); ++i)
    FPreset->addItem(catalogue.ConvertFmtInfo[i].t_FmtName, static_cast<int>(i) + 1);
  FOutFolder = new QLineEdit(this);
  FSubfolders = new QCheckBox(texts.WatchSubfoldersLabel, this);
  FDoneFolder = new QLineEdit(this);
  form->addRow(texts.WatchPresetLabel, FPreset);
  form->addRow(texts.WatchOutFolderLabel, FOutFolder);
  form->addRow(QString(), FSubfolders);
  form->addRow(texts.WatchDoneFolderLabel, FDoneFolder);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(this);
  FSave = buttons->addButton(texts.Save_Str, QDialogButtonBox::AcceptRole);
  FCancel = buttons->addButton(texts.Cancel_Str, QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);

  // The lambda takes only the first argument, the new current row, so choosing another row loads
  // that folder into the form.
  connect(FTable, &QTableWidget::currentCellChanged, this, [this](int row) { ShowRow(row); });
  connect(FAdd, &QPushButton::clicked, this, [this] {
    const QString folder = FDialogs.ChooseFolder(FTexts.WatchFolderLabel, QDir::homePath());
    if (!folder.isEmpty()) AddFolder(folder);
  });
  connect(FRemove, &QPushButton::clicked, this, &TWatchFoldersWin::RemoveSelected);
  // textEdited fires only when the user types, but currentIndexChanged and toggled also fire when
  // ShowRow sets them, which is why FieldsChanged checks FFilling.
  connect(FPreset, &QComboBox::currentIndexChanged, this, [this] { FieldsChanged(); });
  connect(FOutFolder, &QLineEdit::textEdited, this, [this] { FieldsChanged(); });
  connect(FDoneFolder, &QLineEdit::textEdited, this, [this] { FieldsChanged(); });
  connect(FSubfolders, &QCheckBox::toggled, this, [this] { FieldsChanged(); });
  connect(FSave, &QPushButton::clicked, this, [this] {
    if (Save()) accept();
  });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TWatchFoldersWin::Load(const std::vector<TWatchFolder>& folders, int default_preset, const QString& default_out) {
  FFolders = folders;
  FDefaultPreset = default_preset;
  FDefaultOut = default_out;
  FillTable();
  // Setting the current cell fires ShowRow only when the cell actually changes, so ShowRow is also
  // called directly to fill the form, or disable it for an empty list, in every case.
  FTable->setCurrentCell(FFolders.empty() ? -1 : 0, 0);
  ShowRow(FFolders.empty() ? -1 : 0);
}

QString TWatchFoldersWin::PresetText(const QString& preset) const {
  // An empty preset stands for the default one; an id outside 1..size shows the stored text as it
  // is instead of a catalogue name.
  const int id = preset.isEmpty() ? FDefaultPreset : FCatalogue.FindPreset(preset);
  return id >= 1 && static_cast<size_t>(id) <= FCatalogue.ConvertFmtInfo.size() ? FCatalogue.Preset(id).t_FmtName
                                                                                 : preset;
}

void TWatchFoldersWin::FillTable() {
  FFilling = true;
  // Items of existing rows are reused and only new rows get new items; shrinking the row count
  // drops the rest.
  FTable->setRowCount(static_cast<int>(FFolders.size()));
  for (size_t i = 0; i < FFolders.size(); ++i) {
    const TWatchFolder& w = FFolders[i];
    const int row = static_cast<int>(i);
    auto set = [&](int col, const QString& text) {
      auto* item = FTable->item(row, col);
      if (!item) FTable->setItem(row, col, item = new QTableWidgetItem());
      item->setText(text);
    };
    set(0, w.Folder);
    set(1, PresetText(w.Preset));
    set(2, w.OutFolder.isEmpty() ? FDefaultOut : w.OutFolder);
    set(3, w.Subfolders ? QStringLiteral("\u2713") : QString());
    set(4, w.DoneFolder);
  }
  FFilling = false;
}

void TWatchFoldersWin::ShowRow(int row) {
  const bool valid = row >= 0 && static_cast<size_t>(row) < FFolders.size();
  // Without a valid row the form and Remove are disabled; Add stays usable.
  for (QWidget* w : std::initializer_list<QWidget*>{FPreset, FOutFolder, FSubfolders, FDoneFolder, FRemove})
    w->setEnabled(valid);
  if (!valid) return;
  FFilling = true;
  const TWatchFolder& w = FFolders[static_cast<size_t>(row)];
  const int id = w.Preset.isEmpty() ? FDefaultPreset : FCatalogue.FindPreset(w.Preset);
  // An id that no entry holds gives index -1, which leaves the list with no selection.
  FPreset->setCurrentIndex(FPreset->findData(id));
  FOutFolder->setText(w.OutFolder);
  FSubfolders->setChecked(w.Subfolders);
  FDoneFolder->setText(w.DoneFolder);
  FFilling = false;
}

void TWatchFoldersWin::FieldsChanged() {
  const int row = FTable->currentRow();
  // Nothing is written while the form is being filled or when no row is current, as after the last
  // folder was removed.
  if (FFilling || row < 0 || static_cast<size_t>(row) >= FFolders.size()) return;
  TWatchFolder& w = FFolders[static_cast<size_t>(row)];
  // The preset is kept as its id in text, the third entry as "3"; with no selection it is empty,
  // which PresetText and ShowRow read as the default preset.
  w.Preset = FPreset->currentIndex() >= 0 ? QString::number(FPreset->currentData().toInt()) : QString();
  // Paths are trimmed and passed through WithFinalSlash, the same treatment a newly added folder
  // gets.
  w.OutFolder = vx::app::WithFinalSlash(FOutFolder->text().trimmed());
  w.Subfolders = FSubfolders->isChecked();
  w.DoneFolder = vx::app::WithFinalSlash(FDoneFolder->text().trimmed());
  // The whole table is redrawn so the row shows the edited preset name and folders.
  FillTable();
}

void TWatchFoldersWin::AddFolder(const QString& folder) {
  TWatchFolder w;
  // cleanPath removes repeated separators and "." and ".." parts before the final slash is added;
  // the new row stores the default preset and output folder as explicit values, not as empty ones.
  w.Folder = vx::app::WithFinalSlash(QDir::cleanPath(folder));
  w.Preset = QString::number(FDefaultPreset);
  w.OutFolder = FDefaultOut;
  FFolders.push_back(w);
  FillTable();
  FTable->setCurrentCell(static_cast<int>(FFolders.size()) - 1, 0);
  ShowRow(static_cast<int>(FFolders.size()) - 1);
}

void TWatchFoldersWin::RemoveSelected() {
  const int row = FTable->currentRow();
  if (row < 0 || static_cast<size_t>(row) >= FFolders.size()) return;
  FFolders.erase(FFolders.begin() + row);
  FillTable();
  // The same index stays selected, or the new last row when the last one went: with 3 folders,
  // removing row 2 selects min(2, 1) = 1; an empty list gives -1, which disables the form.
  const int next = std::min(row, static_cast<int>(FFolders.size()) - 1);
  FTable->setCurrentCell(next, 0);
  ShowRow(next);
}

bool TWatchFoldersWin::Save() {
  for (size_t i = 0; i < FFolders.size(); ++i) {
    // Each folder is checked against a copy of the list without itself, so it is never compared
    // with itself.
    std::vector<TWatchFolder> others = FFolders;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    const QString why = vx::app::WatchFolderProblem(FFolders[i], others, FDefaultOut, FTexts);
    if (!why.isEmpty()) {
      // The first folder with a problem is selected and its reason told; later folders are not
      // checked until it is corrected.
      FTable->setCurrentCell(static_cast<int>(i), 0);
      FDialogs.Tell(why);
      return false;
    }
  }
  // OnSaved hears the folders only once every folder has passed, and only if it is set.
  if (OnSaved) OnSaved(FFolders);
  return true;
}

}  // namespace vx::gui
