// Tools > Watch Folders: the watched folders, each with its preset, output folder, whether its
// subfolders count and where its converted sources go. Save checks every folder (an output
// inside a watched folder is refused) before the window keeps them and watches anew.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "language.h"
#include "preset_catalogue.h"
#include "watch_folders.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vx::gui {

class TUserDialogs;

class TWatchFoldersWin : public QDialog {
  Q_OBJECT
 public:
  TWatchFoldersWin(const vx::app::TPresetCatalogue& catalogue, const vx::app::TLanguageTexts& texts,
                   TUserDialogs& dialogs, QWidget* parent);

  // Shows these folders; new ones get the preset and output folder given.
  void Load(const std::vector<vx::app::TWatchFolder>& folders, int default_preset, const QString& default_out);
  // Adds a folder as "Add ..." does after its folder was chosen.
  void AddFolder(const QString& folder);
  void RemoveSelected();
  // Save: false (the dialog stays, the reason told) when a folder cannot be watched as set
  // up; otherwise OnSaved hears the folders.
  bool Save();
  std::function<void(const std::vector<vx::app::TWatchFolder>&)> OnSaved;
  const std::vector<vx::app::TWatchFolder>& Folders() const { return FFolders; }

  QTableWidget* Table() const { return FTable; }
  QComboBox* PresetList() const { return FPreset; }
  QLineEdit* OutFolderEdit() const { return FOutFolder; }
  QCheckBox* SubfoldersBox() const { return FSubfolders; }
  QLineEdit* DoneFolderEdit() const { return FDoneFolder; }
  QPushButton* SaveButton() const { return FSave; }

 private:
  void ShowRow(int row);
  void FieldsChanged();
  void FillTable();
  QString PresetText(const QString& preset) const;

  const vx::app::TPresetCatalogue& FCatalogue;
  const vx::app::TLanguageTexts& FTexts;
  TUserDialogs& FDialogs;
  std::vector<vx::app::TWatchFolder> FFolders;
  int FDefaultPreset = 1;
  QString FDefaultOut;
  bool FFilling = false;
  QTableWidget* FTable;
  QComboBox* FPreset;
  QLineEdit *FOutFolder, *FDoneFolder;
  QCheckBox* FSubfolders;
  QPushButton *FAdd, *FRemove, *FSave, *FCancel;
};

}  // namespace vx::gui
