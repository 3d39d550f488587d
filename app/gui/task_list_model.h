// The task list as a Qt table: the scheduler's rows, a check box column, the row's columns and
// the time left, status pictures, a progress bar in the Progress column.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <functional>
#include <QIcon>
#include <QStyledItemDelegate>
#include <array>

#include "language.h"
#include "list_progress.h"
#include "row_look.h"
#include "scheduler.h"

namespace vx::gui {

class TTaskListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Columns of the view: the check box, the row's sub-items, and the time left after the
  // progress.
  enum TColumn { ColCheck = 0, ColThumb, ColFileName, ColTimeLength, ColSize, ColOutput, ColProgress, ColTimeLeft,
                 ColCurrentTime, ColFileSize, ColSettings, ColumnCount };
  // The progress of a row, 0..100, or -1 when it shows no bar (UserRole on ColProgress).
  static constexpr int ProgressRole = Qt::UserRole + 1;

  TTaskListModel(vx::app::TConvertScheduler& scheduler, const vx::app::TLanguageTexts& texts,
                 const vx::app::TListProgress& progress, QObject* parent = nullptr);
  ~TTaskListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The record a row shows.
  const vx::app::TConvFileInfo& RecordOfRow(int row) const;
  // The texts changed: captions and state texts are read again.
  void TextsChanged();
  // The small picture of a record (null when none yet), and the picture of sound-only rows.
  std::function<QImage(int record, bool* sound_only)> Thumbnail;
  // A record's picture became known.
  void ThumbnailChanged(int record);
  // Orders the rows by a column, when no slot is busy; false otherwise.
  bool SortBy(int column, Qt::SortOrder order);

 signals:
  // A record changed (its row repainted): the window saves the list for changes of state
  // and check marks, never for progress.
  void recordChanged(int record, vx::app::TRecordChange what);

 private:
  QIcon StatusIcon(vx::app::TRowIcon icon) const;
  QString Text(const vx::app::TRowLook& look, int record, int column) const;

  vx::app::TConvertScheduler& FScheduler;
  const vx::app::TLanguageTexts& FTexts;
  const vx::app::TListProgress& FProgress;
  // In the order of TRowIcon.
  std::array<QIcon, 10> FStatusIcons;
  QIcon FSoundIcon;
};

// Draws the Progress column's bar with its percentage.
class TProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace vx::gui
