// The preset editor (Tools > Presets ...): the list of presets, the built-in ones read-only
// and the user's own ("My presets") with every choice of user_presets.h; Duplicate, Rename,
// Delete, Import and Export. A value that cannot be taken is said under the fields and keeps
// Save from writing.
#pragma once

#include <QDialog>
#include <functional>

#include "language.h"
#include "preset_catalogue.h"
#include "user_presets.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;

namespace vx::gui {

class TUserDialogs;

class TPresetEditor : public QDialog {
  Q_OBJECT
 public:
  // The catalogue shows the built-in presets; the user's own are read from and written to
  // the data folder's "Presets/"; on_changed runs after each change of the folder (the main
  // window builds its list again).
  TPresetEditor(const vx::app::TPresetCatalogue& catalogue, const vx::app::TLanguageTexts& texts,
                TUserDialogs& dialogs, const QString& data_dir, std::function<void()> on_changed, QWidget* parent);

  // Reads the folder and fills the list; selects the preset of that number when given.
  void Load(int select_preset = 0);
  // Starts a preset of the user's own from the values given (the per-file settings' "Save as
  // preset ..."): asks for its name, saves it and selects it; false when cancelled or refused.
  bool SaveAsPreset(const vx::app::TUserPreset& start);

  // --- commands ---
  bool Duplicate();
  bool Rename();
  bool Delete();
  bool Import();
  bool Export();
  bool Save();

  // The preset the fields show, as they show it.
  vx::app::TUserPreset FieldsPreset() const;
  // Why the fields' preset cannot be saved, empty when it can.
  QString FieldsProblem() const;
  bool SelectedIsUser() const;

  QListWidget* List() const { return FList; }
  QLineEdit* NameEdit() const { return FName; }
  QComboBox* ContainerList() const { return FContainer; }
  QComboBox* VideoList() const { return FVideo; }
  QComboBox* RateList() const { return FRate; }
  QComboBox* TargetList() const { return FTarget; }
  QSpinBox* VideoKbpsEdit() const { return FVideoKbps; }
  QComboBox* AudioList() const { return FAudio; }
  QCheckBox* LoudnessBox() const { return FLoudness; }
  QDoubleSpinBox* LoudnessEdit() const { return FLoudnessTarget; }
  QLabel* ProblemLabel() const { return FProblem; }
  QPushButton* SaveButton() const { return FSave; }
  QPushButton* DuplicateButton() const { return FDuplicate; }

 private:
  void Build();
  void ApplyTexts();
  void ShowPreset(const vx::app::TUserPreset& p, bool editable);
  void Selected();
  void FieldsChanged();
  void Changed(const QString& select_name);
  // A name not taken yet: the name, else "<name> (2)", ...
  QString FreeName(const QString& name) const;

  const vx::app::TPresetCatalogue& FCatalogue;
  const vx::app::TLanguageTexts& FTexts;
  TUserDialogs& FDialogs;
  vx::app::TUserPresetStore FStore;
  std::function<void()> FOnChanged;
  // Each list row: a built-in preset's number (> 0) or a preset of the user's own (-1 - its
  // index in the folder).
  std::vector<int> FRowKinds;
  bool FFilling = false;

  QListWidget* FList = nullptr;
  QLabel* FNote = nullptr;
  QLineEdit* FName = nullptr;
  QLabel* FBase = nullptr;
  QComboBox *FContainer = nullptr, *FVideo = nullptr, *FRate = nullptr, *FQuality = nullptr, *FTarget = nullptr,
            *FMaxHeight = nullptr, *FAudio = nullptr, *FSampleRate = nullptr, *FTracks = nullptr;
  QSpinBox *FVideoKbps = nullptr, *FAudioKbps = nullptr, *FChannels = nullptr;
  QDoubleSpinBox *FFrameRate = nullptr, *FLoudnessTarget = nullptr;
  QCheckBox *FLoudness = nullptr, *FSubtitles = nullptr;
  QLineEdit* FLanguages = nullptr;
  QLabel* FProblem = nullptr;
  QWidget* FFields = nullptr;
  QPushButton *FDuplicate = nullptr, *FRename = nullptr, *FDelete = nullptr, *FImport = nullptr, *FExport = nullptr,
              *FSave = nullptr, *FClose = nullptr;
  std::vector<QLabel*> FLabels;
};

}  // namespace vx::gui
