#include "row_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop.h"
#include "icons.h"

namespace vx::gui {

using vx::app::TConvFileInfo;

TFailureWin::TFailureWin(const TConvFileInfo& record, const vx::app::TLanguageTexts& texts, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(texts.FailureTitle);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  auto* file = new QLabel(QFileInfo(record.t_FileName).fileName(), this);
  QFont bold = file->font();
  bold.setBold(true);
  file->setFont(bold);
  file->setTextFormat(Qt::PlainText);
  FReason = new QLabel(record.t_Reason, this);
  FReason->setTextFormat(Qt::PlainText);
  FReason->setWordWrap(true);
  FReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FLog = new QPlainTextEdit(this);
  FLog->setReadOnly(true);
  FLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  FLog->setPlainText(record.t_LogLines.join(QLatin1Char('\n')));
  FLog->setVisible(!record.t_LogLines.isEmpty());
  FLog->setMinimumSize(520, 140);
  auto* buttons = new QDialogButtonBox(this);
  FCopy = buttons->addButton(texts.CopyButton, QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton(texts.Close_Str, QDialogButtonBox::RejectRole);
  connect(FCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(Text()); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(file);
  layout->addWidget(FReason);
  layout->addWidget(FLog, 1);
  layout->addWidget(buttons);
  setProperty("source", record.t_FileName);
  setMinimumWidth(460);
}

QString TFailureWin::Text() const {
  QString text = property("source").toString() + QLatin1Char('\n') + FReason->text();
  if (!FLog->toPlainText().isEmpty()) text += QLatin1Char('\n') + FLog->toPlainText();
  return text;
}

TFileInfoWin::TFileInfoWin(const QString& title, const QImage& picture, const QString& text, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  if (!picture.isNull()) {
    auto* image = new QLabel(this);
    image->setPixmap(QPixmap::fromImage(picture));
    layout->addWidget(image, 0, Qt::AlignHCenter);
  }
  FText = new QPlainTextEdit(this);
  FText->setReadOnly(true);
  FText->setLineWrapMode(QPlainTextEdit::NoWrap);
  FText->setPlainText(text);
  FText->setMinimumSize(560, 300);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setIcon(QIcon());
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(FText, 1);
  layout->addWidget(buttons);
}

QString TFileInfoWin::Text() const { return FText->toPlainText(); }

TRowActions::TRowActions(vx::app::TConvertScheduler& scheduler, const vx::app::TLanguageTexts& texts,
                         std::function<TDesktop&()> desktop, std::function<void()> remove_selected, QWidget* parent)
    : QObject(parent),
      FScheduler(scheduler),
      FTexts(texts),
      FDesktop(std::move(desktop)),
      FRemoveSelected(std::move(remove_selected)),
      FParent(parent) {}

const TConvFileInfo& TRowActions::RecordOf(int row) const {
  return FScheduler.Record(FScheduler.Rows()[static_cast<size_t>(row)].RecordIndex);
}

QMenu* TRowActions::BuildMenu(int row) {
  auto* menu = new QMenu(FParent);
  const TConvFileInfo& r = RecordOf(row);
  const bool has_output = !r.t_OutputFileName.isEmpty() && QFileInfo::exists(r.t_OutputFileName);
  auto add = [&](const char* name, const QString& text, bool enabled, void (TRowActions::*what)(int)) {
    QAction* a = menu->addAction(text, this, [this, row, what] { (this->*what)(row); });
    a->setObjectName(QLatin1String(name));
    a->setEnabled(enabled);
    return a;
  };
  QAction* preview = menu->addAction(FTexts.MenuPreview, this, [this, row] {
    if (Preview) Preview(row);
  });
  preview->setObjectName(QStringLiteral("rowPreview"));
  preview->setEnabled(r.t_Status == vx::app::csConverting);
  QAction* info = menu->addAction(FTexts.RowFileInfo, this, [this, row] {
    if (FileInfo) FileInfo(row);
  });
  info->setObjectName(QStringLiteral("rowFileInfo"));
  menu->addSeparator();
  add("rowOpenFolder", FTexts.RowOpenFolder, has_output, &TRowActions::OpenOutputFolder)
      ->setIcon(Icon(QStringLiteral("folder-open")));
  add("rowPlayOutput", FTexts.RowPlayOutput, has_output && r.t_Status == vx::app::csFinished, &TRowActions::PlayOutput)
      ->setIcon(Icon(QStringLiteral("start")));
  add("rowShowReason", FTexts.RowShowReason, r.t_Status == vx::app::csFailed, &TRowActions::ShowReason)
      ->setIcon(Icon(QStringLiteral("status-failed")));
  add("rowRevealSource", FTexts.RowRevealSource, QFileInfo::exists(r.t_FileName), &TRowActions::RevealSource);
  menu->addSeparator();
  QAction* remove = menu->addAction(Icon(QStringLiteral("remove-files")), FTexts.MenuRemoveFiles_Str, this,
                                    [this] { FRemoveSelected(); });
  remove->setObjectName(QStringLiteral("rowRemove"));
  remove->setEnabled(r.t_Status != vx::app::csConverting);
  return menu;
}

void TRowActions::Activate(int row) {
  const TConvFileInfo& r = RecordOf(row);
  if (r.t_Status == vx::app::csFinished && QFileInfo::exists(r.t_OutputFileName))
    PlayOutput(row);
  else if (r.t_Status == vx::app::csFailed)
    ShowReason(row);
}

void TRowActions::OpenOutputFolder(int row) { FDesktop().ShowInFolder(RecordOf(row).t_OutputFileName); }

void TRowActions::PlayOutput(int row) { FDesktop().OpenUrl(QUrl::fromLocalFile(RecordOf(row).t_OutputFileName)); }

void TRowActions::ShowReason(int row) {
  FFailureWin = new TFailureWin(RecordOf(row), FTexts, FParent);
  FFailureWin->show();
}

void TRowActions::RevealSource(int row) { FDesktop().ShowInFolder(RecordOf(row).t_FileName); }

}  // namespace vx::gui
