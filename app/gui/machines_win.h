// Tools > Other Machines: the machines a run may use besides this one (user@host[:port],
// slots, a path mapping for shared storage), and a Check button that logs in and asks
// `vidod-convert --version --json` there, showing what the machine has or why it cannot be
// used. Save writes the list beside the settings and hands it to the window.
#pragma once

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>

#include "language.h"
#include "machine_check.h"
#include "machines.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vx::gui {

class TMachinesWin : public QDialog {
  Q_OBJECT
 public:
  struct TParts {
    const vx::app::TLanguageTexts& Texts;
    QString ListPath;            // the list file
    vx::app::TSshCommand Ssh;    // how machines are reached
    QString Program;             // vidod-convert's name there
    std::function<void(const QList<vx::app::TMachine>&)> OnSaved;
  };
  TMachinesWin(TParts parts, QWidget* parent);
  ~TMachinesWin() override;

  // Reads the list file and shows its machines, in the current language.
  void Load();
  void DisplayLanguage();
  // The editor's fields as a new machine, or as the listed machine of that login (selecting a
  // row fills them in); false (with the reason shown) for a login that cannot be read.
  bool AddMachine();
  void RemoveMachine();
  // Checks the selected machine; the answer shows in its row and below the list.
  void CheckMachine();
  bool Save();
  QList<vx::app::TMachine> Machines() const { return FMachines; }

  QTableWidget* Table() const { return FTable; }
  QLineEdit* LoginEdit() const { return FLogin; }
  QSpinBox* SlotsEdit() const { return FSlots; }
  QLineEdit* HereEdit() const { return FHere; }
  QLineEdit* ThereEdit() const { return FThere; }
  QPushButton* CheckButton() const { return FCheck; }
  QPushButton* SaveButton() const { return FSave; }
  QLabel* StatusLabel() const { return FStatus; }
  // Whether a check is under way.
  bool Checking() const { return FRunning != nullptr; }

 private:
  void ShowMachines();
  void RowSelected();

  TParts FParts;
  QList<vx::app::TMachine> FMachines;
  QList<QString> FAnswers;  // the last check's text of each machine
  QTableWidget* FTable;
  QLabel *FLoginLabel, *FSlotsLabel, *FHereLabel, *FThereLabel, *FStatus;
  QLineEdit *FLogin, *FHere, *FThere;
  QSpinBox* FSlots;
  QPushButton *FAdd, *FRemove, *FCheck, *FSave, *FCancel;
  std::unique_ptr<vx::app::TMachineCheck> FRunning;
};

}  // namespace vx::gui
