// The settings dialog: the output folder, the interface language and the automatic update
// check. Its changes take effect in memory at once and reach the settings file when the main
// window closes.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "language.h"
#include "settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vx::gui {

class TDesktop;
class TUserDialogs;

class TSettingsWin : public QDialog {
  Q_OBJECT
 public:
  struct TParts {
    vx::app::TSettings& Settings;
    vx::app::TLanguage& Language;
    TUserDialogs& Dialogs;
    TDesktop& Desktop;
    std::function<bool(const QString&)> IsOpticalFolder;
    QString LanguageDir;                         // where the language files are
    std::function<void()> OnLanguageRead;        // a new language file was read
    std::function<void(const QString&)> OnOutputFolder;  // the folder saved
  };
  TSettingsWin(TParts parts, QWidget* parent);

  // What the dialog does each time it is shown: its texts, the values, the language list.
  void Load();
  // "Save": false (the dialog stays) when the folder field is empty.
  bool Save();
  void SelectFolder();
  void OpenFolder();

  QLineEdit* OutPathEdit() const { return FOutPath; }
  QComboBox* LanguageList() const { return FLanguages; }
  QStringList LanguageFileNames() const { return FLanguageFiles; }
  QCheckBox* AutoCheckBox() const { return FAutoCheck; }
  QComboBox* FrequencyList() const { return FFrequency; }
  QSpinBox* JobsBox() const { return FJobs; }
  QCheckBox* FolderTreeBox() const { return FFolderTree; }
  QPushButton* SaveButton() const { return FSave; }
  QPushButton* CancelButton() const { return FCancel; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void DisplayLanguage();

  TParts FParts;
  QGroupBox *FOutputGroup, *FLanguageGroup, *FUpdateGroup;
  QLabel* FOutPathLabel;
  QLineEdit* FOutPath;
  QPushButton *FSelect, *FOpen, *FSave, *FCancel;
  QComboBox* FLanguages;
  QCheckBox* FAutoCheck;
  QComboBox* FFrequency;
  // Conversions at once, and whether an added folder keeps its tree in the output folder.
  QLabel* FJobsLabel;
  QSpinBox* FJobs;
  QCheckBox* FFolderTree;
  QStringList FLanguageFiles;  // m_LngStrings, parallel to the list
  QString FOldLanguage;        // m_Oldlanguage
};

// The about box: the program's picture, name and version, the notice, the link to the site.
class TAboutWin : public QDialog {
  Q_OBJECT
 public:
  TAboutWin(const vx::app::TLanguage& language, TDesktop& desktop, QWidget* parent);
  QString ProductText() const;
  void OpenSite();

 private:
  TDesktop& FDesktop;
  QLabel* FProduct;
};

}  // namespace vx::gui
