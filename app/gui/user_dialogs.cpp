#include "user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace vx::gui {

QString AppTitle() { return QStringLiteral("Vexlo Vidod Idaduvuvo"); }

bool TBoxDialogs::AskYesNo(const QString& text) {
  return QMessageBox::question(FParent, AppTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void TBoxDialogs::Tell(const QString& text, TTellKind kind) {
  if (kind == TTellKind::Information)
    QMessageBox::information(FParent, AppTitle(), text);
  else
    QMessageBox::warning(FParent, AppTitle(), text);
}

QStringList TBoxDialogs::ChooseFiles(const QString& start_folder) {
  return QFileDialog::getOpenFileNames(FParent, QString(), start_folder);
}

QString TBoxDialogs::ChooseFolder(const QString& title, const QString& start_folder) {
  return QFileDialog::getExistingDirectory(FParent, title, start_folder, QFileDialog::ShowDirsOnly);
}

}  // namespace vx::gui
