// What the main window asks of the user and tells them goes through this one interface: the
// program answers with real dialogs, tests with their own answers and no modal loop.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace vx::gui {

enum class TTellKind { Information, Warning };

class TUserDialogs {
 public:
  virtual ~TUserDialogs() = default;
  virtual bool AskYesNo(const QString& text) = 0;
  virtual void Tell(const QString& text, TTellKind kind = TTellKind::Warning) = 0;
  // A message with details one click away (a list of files and why each one).
  virtual void TellWithDetails(const QString& text, const QString& details, TTellKind kind = TTellKind::Warning) {
    Tell(text + QStringLiteral("\n\n") + details, kind);
  }
  // Files to add (several may be chosen); empty when the user cancels.
  virtual QStringList ChooseFiles(const QString& start_folder) = 0;
  // A folder; empty when the user cancels.
  virtual QString ChooseFolder(const QString& title, const QString& start_folder) = 0;
  // A line of text (a preset's new name), starting from value; empty when the user cancels.
  virtual QString AskText(const QString& text, const QString& value) {
    (void)text;
    (void)value;
    return QString();
  }
  // A file to read, or a file to write (starting from name); empty when the user cancels.
  // filter: "Presets (*.vxpreset);;All files (*)".
  virtual QString ChooseOpenFile(const QString& filter) {
    (void)filter;
    return QString();
  }
  virtual QString ChooseSaveFile(const QString& name, const QString& filter) {
    (void)name;
    (void)filter;
    return QString();
  }
};

// Message boxes with the application's title, and the desktop's file dialogs.
class TBoxDialogs : public TUserDialogs {
 public:
  explicit TBoxDialogs(QWidget* parent) : FParent(parent) {}
  bool AskYesNo(const QString& text) override;
  void Tell(const QString& text, TTellKind kind) override;
  void TellWithDetails(const QString& text, const QString& details, TTellKind kind) override;
  QStringList ChooseFiles(const QString& start_folder) override;
  QString ChooseFolder(const QString& title, const QString& start_folder) override;
  QString AskText(const QString& text, const QString& value) override;
  QString ChooseOpenFile(const QString& filter) override;
  QString ChooseSaveFile(const QString& name, const QString& filter) override;

 private:
  QWidget* FParent;
};

// The application's title, "Vexlo Vidod Idaduvuvo".
QString AppTitle();

}  // namespace vx::gui
