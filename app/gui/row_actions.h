// What can be done with one row of the task list: its context menu and its double-click.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>

#include <QImage>
#include <QList>

#include "language.h"
#include "media_info_view.h"
#include "scheduler.h"

class QMenu;
class QPlainTextEdit;
class QPushButton;
class QLabel;
class QTabWidget;
class QTreeWidget;

namespace vx::gui {

class TDesktop;

// Why a conversion failed: the reason, the conversion's last warnings and errors, and a
// button that copies them.
class TFailureWin : public QDialog {
  Q_OBJECT
 public:
  TFailureWin(const vx::app::TConvFileInfo& record, const vx::app::TLanguageTexts& texts, QWidget* parent);
  // The text the Copy button puts on the clipboard.
  QString Text() const;
  QPushButton* CopyButton() const { return FCopy; }

 private:
  QLabel* FReason;
  QPlainTextEdit* FLog;
  QPushButton* FCopy;
};

// What the file-information window shows: the sections made from the file's description,
// the library's description text, and a note above them (the file is still being read, or
// could not be read).
struct TFileInfoContent {
  QImage Picture;
  QList<vx::app::TInfoSection> Sections;
  QString RawText;
  QString Note;
};

// What a file is: its picture, then a "Details" tab with the description's sections (General,
// each stream, Chapters, Tags) and a "Raw Text" tab with the library's text; Copy puts what
// the tab in front shows on the clipboard.
class TFileInfoWin : public QDialog {
  Q_OBJECT
 public:
  TFileInfoWin(const QString& title, const vx::app::TLanguageTexts& texts, QWidget* parent);
  // Shows the content (again: a file read after the window was opened).
  void SetContent(const TFileInfoContent& content);
  // What Copy puts on the clipboard: the sections as text, or the raw text, as the tab in front.
  QString Text() const;

  QTabWidget* Tabs() const { return FTabs; }
  QTreeWidget* Tree() const { return FTree; }
  QPlainTextEdit* RawView() const { return FRaw; }
  QPushButton* CopyButton() const { return FCopy; }
  QLabel* Note() const { return FNote; }

 private:
  QLabel* FPicture;
  QLabel* FNote;
  QTabWidget* FTabs;
  QTreeWidget* FTree;
  QPlainTextEdit* FRaw;
  QPushButton* FCopy;
  QList<vx::app::TInfoSection> FSections;
};

class TRowActions : public QObject {
  Q_OBJECT
 public:
  TRowActions(vx::app::TConvertScheduler& scheduler, const vx::app::TLanguageTexts& texts,
              std::function<TDesktop&()> desktop, std::function<void()> remove_selected, QWidget* parent);

  // The menu for a row (0-based), its entries enabled as the row allows. The caller owns it.
  QMenu* BuildMenu(int row);
  // The double-click: a finished row's output plays, a failed row shows why.
  void Activate(int row);

  void OpenOutputFolder(int row);
  void PlayOutput(int row);
  void ShowReason(int row);
  void RevealSource(int row);

  // Shows the preview of a converting row, and what a row's file is (set by the window).
  std::function<void(int row)> Preview;
  std::function<void(int row)> FileInfo;
  // Opens the settings of the selected rows (set by the window).
  std::function<void(int row)> EditSettings;

  // The failure window last shown (tests look at it).
  TFailureWin* LastFailureWin() const { return FFailureWin.data(); }

 private:
  const vx::app::TConvFileInfo& RecordOf(int row) const;

  vx::app::TConvertScheduler& FScheduler;
  const vx::app::TLanguageTexts& FTexts;
  std::function<TDesktop&()> FDesktop;
  std::function<void()> FRemoveSelected;
  QWidget* FParent;
  QPointer<TFailureWin> FFailureWin;
};

}  // namespace vx::gui
