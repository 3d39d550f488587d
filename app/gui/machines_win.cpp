/*
 * Edits the list of other machines in a dialog. FMachines holds the machines, and FAnswers, kept
 * at the same indices, holds each one's last check text. Load reads the list file and resets the
 * answers, ShowMachines rebuilds every table row from both lists, and selecting a row copies that
 * machine into the editor fields. AddMachine writes the fields back, either replacing the machine
 * with the same login or appending a new one, and RemoveMachine drops a row from both lists.
 * CheckMachine runs one TMachineCheck at a time and files its answer by login; Save writes the
 * list and passes it to OnSaved.
 */
#include "machines_win.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vx::gui {

using vx::app::TMachine;

namespace {
// Table column indices in display order; colCount is the number of columns and sizes both the
// table and each row's cell array in ShowMachines.
enum TColumn { colLogin, colSlots, colMapping, colCheck, colCount };
}

TMachinesWin::TMachinesWin(TParts parts, QWidget* parent) : QDialog(parent), FParts(std::move(parts)) {
  setObjectName(QStringLiteral("MachinesWin"));
  auto* layout = new QVBoxLayout(this);
  // The table starts with no rows; ShowMachines sets the row count from FMachines.
  FTable = new QTableWidget(0, colCount, this);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells cannot be edited in place, so the fields below are the only way a machine changes.
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->verticalHeader()->hide();
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->setMinimumSize(620, 160);
  layout->addWidget(FTable, 1);

  auto* editor = new QGridLayout;
  FLoginLabel = new QLabel(this);
  FLogin = new QLineEdit(this);
  FLogin->setPlaceholderText(QStringLiteral("alice@box:22"));
  FSlotsLabel = new QLabel(this);
  FSlots = new QSpinBox(this);
  // A machine takes between 1 and 64 slots.
  FSlots->setRange(1, 64);
  FHereLabel = new QLabel(this);
  FHere = new QLineEdit(this);
  FHere->setPlaceholderText(QStringLiteral("/media/films"));
  FThereLabel = new QLabel(this);
  FThere = new QLineEdit(this);
  FThere->setPlaceholderText(QStringLiteral("/mnt/films"));
  editor->addWidget(FLoginLabel, 0, 0);
  editor->addWidget(FLogin, 0, 1);
  editor->addWidget(FSlotsLabel, 0, 2);
  editor->addWidget(FSlots, 0, 3);
  editor->addWidget(FHereLabel, 1, 0);
  editor->addWidget(FHere, 1, 1, 1, 3);
  editor->addWidget(FThereLabel, 2, 0);
  editor->addWidget(FThere, 2, 1, 1, 3);
  editor->setColumnStretch(1, 1);
  layout->addLayout(editor);

  FStatus = new QLabel(this);
  FStatus->setWordWrap(true);
  FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the command it tells can be copied
  FStatus->setMinimumHeight(48);
  layout->addWidget(FStatus);

  auto* buttons = new QHBoxLayout;
  FAdd = new QPushButton(this);
  FRemove = new QPushButton(this);
  FCheck = new QPushButton(this);
  FSave = new QPushButton(this);
  FCancel = new QPushButton(this);
  for (QPushButton* b : {FAdd, FRemove, FCheck}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(FSave);
  buttons->addWidget(FCancel);
  layout->addLayout(buttons);
  // Save is the default button, so pressing Enter in a field saves.
  FSave->setDefault(true);

  connect(FAdd, &QPushButton::clicked, this, [this] { AddMachine(); });
  connect(FRemove, &QPushButton::clicked, this, [this] { RemoveMachine(); });
  connect(FCheck, &QPushButton::clicked, this, [this] { CheckMachine(); });
  // The dialog closes only when the list was written; on a failed write it stays open with the
  // edits intact.
  connect(FSave, &QPushButton::clicked, this, [this] {
    if (Save()) accept();
  });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FTable, &QTableWidget::itemSelectionChanged, this, [this] { RowSelected(); });
  // The texts are set here and again by each Load, which picks up a language change.
  DisplayLanguage();
}

TMachinesWin::~TMachinesWin() = default;

void TMachinesWin::DisplayLanguage() {
  const vx::app::TLanguageTexts& t = FParts.Texts;
  setWindowTitle(t.MachinesTitle);
  // The mapping column's header joins both prefix labels with " => ", the same joiner ShowMachines
  // uses in its cells.
  FTable->setHorizontalHeaderLabels({t.MachinesLogin, t.MachinesSlots, t.MachinesHere + QStringLiteral(" => ") + t.MachinesThere,
                                     t.MachinesCheck});
  FLoginLabel->setText(t.MachinesLogin);
  FSlotsLabel->setText(t.MachinesSlots);
  FHereLabel->setText(t.MachinesHere);
  FThereLabel->setText(t.MachinesThere);
  FAdd->setText(t.MachinesAdd);
  FRemove->setText(t.MachinesRemove);
  FCheck->setText(t.MachinesCheck);
  FSave->setText(t.Save_Str);
  FCancel->setText(t.Cancel_Str);
}

void TMachinesWin::Load() {
  DisplayLanguage();
  // The list read from the file replaces any edits not yet saved.
  FMachines = vx::app::ReadMachineList(FParts.ListPath);
  // One empty answer per machine, so FAnswers stays index-aligned with FMachines.
  FAnswers = QList<QString>(FMachines.size());
  FStatus->clear();
  ShowMachines();
  // Selecting the first row fills the editor fields through RowSelected.
  if (!FMachines.isEmpty()) FTable->selectRow(0);
}

void TMachinesWin::ShowMachines() {
  // Every item is replaced below, so the current row is remembered in order to restore the
  // selection.
  const int selected = FTable->currentRow();
  FTable->setRowCount(static_cast<int>(FMachines.size()));
  for (int row = 0; row < FMachines.size(); ++row) {
    const TMachine& m = FMachines[row];
    // The mapping cell stays empty when there is no mapping, and otherwise reads e.g.
    // "/media/films => /mnt/films"; value() yields an empty answer for a row FAnswers lacks.
    const QString cells[colCount] = {m.Login, QString::number(m.Slots),
                                     m.HasMapping() ? m.HerePrefix + QStringLiteral(" => ") + m.TherePrefix : QString(),
                                     FAnswers.value(row)};
    for (int c = 0; c < colCount; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setToolTip(cells[c]);
      FTable->setItem(row, c, item);
    }
  }
  // The answer's column takes the room left (its whole text is in the tool tip and below).
  for (int c = colLogin; c < colCheck; ++c) FTable->resizeColumnToContents(c);
  // The old row is reselected only if it still exists: after the last of three rows is removed,
  // index 2 is out of range and nothing is selected.
  if (selected >= 0 && selected < FTable->rowCount()) FTable->selectRow(selected);
}

void TMachinesWin::RowSelected() {
  const int row = FTable->currentRow();
  if (row < 0 || row >= FMachines.size()) return;
  const TMachine& m = FMachines[row];
  // The blockers keep the fields from sending change signals while they are filled from the
  // machine.
  const QSignalBlocker b1(FLogin), b2(FSlots), b3(FHere), b4(FThere);
  FLogin->setText(m.Login);
  FSlots->setValue(m.Slots);
  FHere->setText(m.HerePrefix);
  FThere->setText(m.TherePrefix);
  FStatus->setText(FAnswers.value(row));
}

bool TMachinesWin::AddMachine() {
  QString why;
  const QString login = FLogin->text().trimmed();
  // When ParseLogin rejects the login, the list is left as it was and the status shows the login
  // and the reason.
  if (!vx::app::ParseLogin(login, nullptr, &why)) {
    FStatus->setText(FParts.Texts.MachinesBadLogin.arg(login, why));
    return false;
  }
  TMachine m;
  m.Login = login;
  m.Slots = FSlots->value();
  m.HerePrefix = FHere->text().trimmed();
  m.TherePrefix = FThere->text().trimmed();
  // A login already listed is that machine, changed; another is a new one.
  qsizetype row = 0;
  while (row < FMachines.size() && FMachines[row].Login != login) ++row;
  // Logins are matched exactly after trimming: with [a@x, b@y] listed, b@y replaces row 1, while
  // c@z is appended as row 2 with an empty answer.
  if (row == FMachines.size()) {
    FMachines << m;
    FAnswers << QString();
  } else {
    // A replaced machine keeps the answer of its last check.
    FMachines[row] = m;
  }
  ShowMachines();
  // Selecting the row refills the fields from the stored machine through RowSelected.
  FTable->selectRow(static_cast<int>(row));
  return true;
}

void TMachinesWin::RemoveMachine() {
  const int row = FTable->currentRow();
  if (row < 0 || row >= FMachines.size()) return;
  FMachines.removeAt(row);
  // Both lists lose the same index, so they stay aligned.
  FAnswers.removeAt(row);
  ShowMachines();
}

void TMachinesWin::CheckMachine() {
  const int row = FTable->currentRow();
  // Only one check runs at a time: while FRunning is set, further clicks do nothing.
  if (row < 0 || row >= FMachines.size() || FRunning) return;
  // The machine is copied, so edits made during the check do not reach it.
  const TMachine machine = FMachines[row];
  FStatus->setText(FParts.Texts.MachinesChecking.arg(machine.Login));
  // The button stays disabled until OnDone runs.
  FCheck->setEnabled(false);
  FRunning = std::make_unique<vx::app::TMachineCheck>(machine, FParts.Ssh, FParts.Program, FParts.Texts);
  // The answer comes through the event loop; the window repaints meanwhile.
  FRunning->OnDone = [this, login = machine.Login](const vx::app::TMachineCheckResult& r) {
    // The answer is filed by login, not by row, because rows can be added or removed while the
    // check runs; a machine removed in the meantime gets no answer, though the status still shows
    // it.
    for (int i = 0; i < FMachines.size(); ++i)
      if (FMachines[i].Login == login) FAnswers[i] = r.Text;
    FStatus->setText(r.Text);
    FCheck->setEnabled(true);
    ShowMachines();
    // The check goes once its call is over.
    QTimer::singleShot(0, this, [this] { FRunning.reset(); });
  };
  FRunning->Start();
}

bool TMachinesWin::Save() {
  // On a failed write OnSaved is not called, and returning false keeps the dialog open.
  if (!vx::app::SaveMachineList(FParts.ListPath, FMachines)) return false;
  if (FParts.OnSaved) FParts.OnSaved(FMachines);
  return true;
}

}  // namespace vx::gui
