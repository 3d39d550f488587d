/*
 * Implements the dialog interface with modal Qt message boxes, an input box and the desktop's file
 * dialogs, each parented to the widget given at construction. Every message box goes through one
 * helper that sets the program's title and widens the box so the title fits; the text prompt and
 * the open and save dialogs carry the same title. Each call blocks in its own modal loop until the
 * user answers, and a cancel comes back as an empty result or as No.
 */
#include "user_dialogs.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QSpacerItem>

namespace vx::gui {

QString AppTitle() { return QStringLiteral("Vexlo Vidod Idaduvuvo"); }

namespace {

// A message box of the program: its title, and wide enough for the title to be read whole in
// the title bar (a box sizes itself for its text only).
int ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton default_button, const QString& details = QString()) {
  QMessageBox box(icon, AppTitle(), text, buttons, parent);
  box.setDefaultButton(default_button);
  if (!details.isEmpty()) box.setDetailedText(details);
  // Qt's message box lays itself out in a grid; if the layout is anything else, the box keeps its
  // own width. A spacer in a new bottom row spanning every column sets a minimum width and takes
  // no height: a title 200 px wide gives a spacer 340 px wide.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    // The title bar's buttons and margins take about this much beside the title.
    constexpr int CTitleBarExtra = 140;
    const int wanted = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + CTitleBarExtra;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  return box.exec();
}

}  // namespace

bool TBoxDialogs::AskYesNo(const QString& text) {
  // No is the default button, so pressing Enter alone never answers Yes.
  return ShowBox(FParent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void TBoxDialogs::Tell(const QString& text, TTellKind kind) {
  ShowBox(FParent, kind == TTellKind::Information ? QMessageBox::Information : QMessageBox::Warning, text,
          QMessageBox::Ok, QMessageBox::Ok);
}

void TBoxDialogs::TellWithDetails(const QString& text, const QString& details, TTellKind kind) {
  ShowBox(FParent, kind == TTellKind::Information ? QMessageBox::Information : QMessageBox::Warning, text,
          QMessageBox::Ok, QMessageBox::Ok, details);
}

QStringList TBoxDialogs::ChooseFiles(const QString& start_folder) {
  return QFileDialog::getOpenFileNames(FParent, QString(), start_folder);
}

QString TBoxDialogs::ChooseFolder(const QString& title, const QString& start_folder) {
  return QFileDialog::getExistingDirectory(FParent, title, start_folder, QFileDialog::ShowDirsOnly);
}

QString TBoxDialogs::AskText(const QString& text, const QString& value) {
  bool ok = false;
  const QString answer = QInputDialog::getText(FParent, AppTitle(), text, QLineEdit::Normal, value, &ok);
  // On a cancel ok stays false, so a cancel and an empty entry both come back as an empty string.
  return ok ? answer : QString();
}

QString TBoxDialogs::ChooseOpenFile(const QString& filter) {
  return QFileDialog::getOpenFileName(FParent, AppTitle(), QString(), filter);
}

QString TBoxDialogs::ChooseSaveFile(const QString& name, const QString& filter) {
  return QFileDialog::getSaveFileName(FParent, AppTitle(), name, filter);
}

}  // namespace vx::gui
