/*
 * Presents the scheduler's rows as a Qt table model and draws the Progress column. The model keeps
 * no row data of its own: each data call looks up the row's record in the scheduler and derives
 * texts, icons and the percentage through LookOf. The scheduler's callbacks, installed in the
 * constructor and cleared in the destructor, drive the begin/end insert, remove and layout
 * notifications, as well as the repaint of changed rows. Rows are view positions and records are
 * scheduler indices. GetConvItemIndex is treated as 1-based, and 0 means the record has no row.
 * Sorting hands a comparator to the scheduler, and TProgressDelegate paints the ProgressRole value
 * as a bar.
 */
#include "task_list_model.h"

#include <QApplication>
#include <QFileInfo>
#include <functional>
#include <algorithm>
#include <QPainter>
#include <QStyleOptionProgressBar>

#include "icons.h"

namespace vx::gui {

using vx::app::TConvFileInfo;
using vx::app::TConvOutcome;

TTaskListModel::TTaskListModel(vx::app::TConvertScheduler& scheduler, const vx::app::TLanguageTexts& texts,
                               const vx::app::TListProgress& progress, QObject* parent)
    : QAbstractTableModel(parent), FScheduler(scheduler), FTexts(texts), FProgress(progress) {
  // In the order of TRowIcon.
  const char* names[] = {"status-normal", "status-queued",  "status-converting", "status-finished",   "status-damaged",
                         "status-failed", "status-stopped", "status-missing",    "status-interrupted", "status-paused"};
  // StatusIcon indexes this array by the TRowIcon value, so a new icon kind needs a name in the
  // list above and a larger FStatusIcons; both hold ten entries now.
  for (size_t i = 0; i < FStatusIcons.size(); ++i) FStatusIcons[i] = Icon(QString::fromLatin1(names[i]));
  FSoundIcon = Icon(QStringLiteral("group-audio"));
  FScheduler.OnRecordChanged = [this](int record, vx::app::TRecordChange what) {
    // A record with no visible row gives -1 here, and no signal is emitted for it.
    const int row = FScheduler.GetConvItemIndex(record) - 1;
    if (row < 0) return;
    // A progress change repaints only ColTimeLength through the last column (3..10), which leaves
    // the check box, picture and file name cells alone.
    if (what == vx::app::TRecordChange::Progress)
      emit dataChanged(index(row, ColTimeLength), index(row, ColumnCount - 1));
    else
      emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    // Forwarded only after the repaint, and only for records that have a row.
    emit recordChanged(record, what);
  };
  // Each begin/end pair must bracket the scheduler's change to Rows(), so that rowCount matches
  // what the views have been told.
  FScheduler.OnRowsInserting = [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); };
  FScheduler.OnRowsInserted = [this] { endInsertRows(); };
  FScheduler.OnRowsRemoving = [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); };
  FScheduler.OnRowsRemoved = [this] { endRemoveRows(); };
  FScheduler.OnLayoutChanging = [this] { emit layoutAboutToBeChanged(); };
  FScheduler.OnLayoutChanged = [this] { emit layoutChanged(); };
}

TTaskListModel::~TTaskListModel() {
  // Cleared so the scheduler no longer calls the lambdas that capture this once the model is gone.
  FScheduler.OnRecordChanged = nullptr;
  FScheduler.OnRowsInserting = nullptr;
  FScheduler.OnRowsInserted = nullptr;
  FScheduler.OnRowsRemoving = nullptr;
  FScheduler.OnRowsRemoved = nullptr;
  FScheduler.OnLayoutChanging = nullptr;
  FScheduler.OnLayoutChanged = nullptr;
}

int TTaskListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: child indexes have no rows.
  return parent.isValid() ? 0 : static_cast<int>(FScheduler.Rows().size());
}

int TTaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

const TConvFileInfo& TTaskListModel::RecordOfRow(int row) const { return FScheduler.RecordOfRow(row); }

QIcon TTaskListModel::StatusIcon(vx::app::TRowIcon icon) const { return FStatusIcons[static_cast<size_t>(icon)]; }

QString TTaskListModel::Text(const vx::app::TRowLook& look, int record, int column) const {
  // Most texts come from the row's look. The time left is read from FProgress, and the settings
  // summary is built on each call. ColCheck and ColThumb have no text.
  switch (column) {
    case ColFileName: return look.FileName;
    case ColTimeLength: return look.TimeLength;
    case ColSize: return look.Size;
    case ColOutput: return look.Output;
    case ColProgress: return look.Progress;
    case ColTimeLeft: return FProgress.TimeLeftOf(record);
    case ColCurrentTime: return look.CurrentTime;
    case ColFileSize: return look.FileSize;
    case ColSettings: return vx::app::FileSettingsSummary(FScheduler.Record(record).t_Settings, FTexts);
    default: return QString();
  }
}

QVariant TTaskListModel::data(const QModelIndex& index, int role) const {
  // Guards against indexes left over from a row count that has since shrunk.
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const int row = index.row();
  // Maps the view row to the scheduler record it shows.
  const int record = FScheduler.Rows()[static_cast<size_t>(row)].RecordIndex;
  const TConvFileInfo& r = FScheduler.Record(record);
  const int col = index.column();
  switch (role) {
    case Qt::CheckStateRole:
      if (col == ColCheck) return r.t_Checked ? Qt::Checked : Qt::Unchecked;
      break;
    // LookOf is computed again for every role and every cell that asks.
    case Qt::DisplayRole: return Text(vx::app::LookOf(r, FTexts), record, col);
    case Qt::DecorationRole:
      if (col == ColFileName) return StatusIcon(vx::app::LookOf(r, FTexts).Icon);
      // The Thumbnail callback is optional. A picture takes precedence, the sound icon is used
      // only when no picture exists, and otherwise the cell shows nothing.
      if (col == ColThumb && Thumbnail) {
        bool sound_only = false;
        const QImage picture = Thumbnail(record, &sound_only);
        if (!picture.isNull()) return picture;
        if (sound_only) return FSoundIcon;
      }
      break;
    case Qt::ToolTipRole: {
      const vx::app::TRowLook look = vx::app::LookOf(r, FTexts);
      // A failure reason becomes the tooltip of every column. Otherwise the Output column shows
      // the output name once one exists, and every other column shows the source path.
      if (!look.Reason.isEmpty()) return look.Reason;
      if (col == ColOutput && !r.t_OutputFileName.isEmpty()) return r.t_OutputFileName;
      return r.t_FileName;
    }
    case Qt::TextAlignmentRole:
      // Number-like columns are right-aligned and Progress is centred; the headers use the same
      // alignment.
      if (col == ColTimeLength || col == ColSize || col == ColTimeLeft || col == ColCurrentTime || col == ColFileSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      if (col == ColProgress) return QVariant::fromValue(Qt::AlignCenter);
      break;
    case ProgressRole:
      if (col == ColProgress) return vx::app::LookOf(r, FTexts).Percent;
      break;
    default: break;
  }
  return QVariant();
}

bool TTaskListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != ColCheck || role != Qt::CheckStateRole) return false;
  // Any value other than Checked, including PartiallyChecked, unchecks the row.
  FScheduler.SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TTaskListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only the check box column can be toggled by the user.
  if (index.column() == ColCheck) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TTaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QVariant();
  if (role == Qt::DisplayRole) {
    // Indexed by column; the two null entries belong to ColCheck and ColThumb, which the section >
    // ColThumb test keeps from being dereferenced. The eleven entries match ColumnCount.
    const QString* captions[] = {nullptr,
                                 nullptr,
                                 &FTexts.ListCol1_str,
                                 &FTexts.ListCol2_str,
                                 &FTexts.ListCol3_str,
                                 &FTexts.ListCol4_str,
                                 &FTexts.ListCol5_str,
                                 &FTexts.ListColTimeLeft,
                                 &FTexts.ListCol6_str,
                                 &FTexts.ListCol7_str,
                                 &FTexts.FsListColumn};
    if (section > ColThumb && section < ColumnCount) return *captions[section];
    return QString();
  }
  if (role == Qt::TextAlignmentRole) {
    // Captions sit on the side of their column's texts.
    if (section == ColTimeLength || section == ColSize || section == ColTimeLeft || section == ColCurrentTime ||
        section == ColFileSize)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (section == ColProgress) return QVariant::fromValue(Qt::AlignCenter);
    return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return QVariant();
}

void TTaskListModel::TextsChanged() {
  emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
  // Every cell is repainted, because state texts and the settings summary depend on the language
  // texts.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TTaskListModel::ThumbnailChanged(int record) {
  const int row = FScheduler.GetConvItemIndex(record) - 1;
  // Only the picture cell's decoration changes, so other roles and columns are not repainted.
  if (row >= 0) emit dataChanged(index(row, ColThumb), index(row, ColThumb), {Qt::DecorationRole});
}

bool TTaskListModel::SortBy(int column, Qt::SortOrder order) {
  // Each column's key; texts without regard to letter case, numbers as numbers.
  auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
  std::function<int(const TConvFileInfo&, const TConvFileInfo&)> compare;
  // Compares instead of subtracting, so large 64-bit sizes or times cannot overflow an int result.
  auto num = [](int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
  switch (column) {
    case ColFileName:
      compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) {
        return QString::compare(name(a.t_FileName), name(b.t_FileName), Qt::CaseInsensitive);
      };
      break;
    case ColTimeLength: compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) { return num(a.t_DurationUs, b.t_DurationUs); }; break;
    case ColSize: compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) { return num(a.t_Size, b.t_Size); }; break;
    case ColOutput:
      compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) {
        return QString::compare(name(a.t_OutputFileName), name(b.t_OutputFileName), Qt::CaseInsensitive);
      };
      break;
    // Progress sorts by status code, not by percentage.
    case ColProgress: compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) { return num(a.t_Status, b.t_Status); }; break;
    case ColCurrentTime: compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) { return num(a.t_ReachedTime, b.t_ReachedTime); }; break;
    case ColFileSize: compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) { return num(a.t_OutputSize, b.t_OutputSize); }; break;
    // The check box, picture, time-left and settings columns are not sortable.
    default: return false;
  }
  const bool ascending = order == Qt::AscendingOrder;
  // compare is captured by reference, so it must only be used during this call; the scheduler's
  // result, false when it refuses, is returned as it is.
  return FScheduler.SortRows([&](const TConvFileInfo& a, const TConvFileInfo& b) {
    const int c = compare(a, b);
    // Descending order flips to c > 0; equal keys are false both ways, which keeps a strict
    // ordering.
    return ascending ? c < 0 : c > 0;
  });
}

void TProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int progress = index.data(TTaskListModel::ProgressRole).toInt();
  // An invalid value also converts to 0, so the validity check is what separates columns without a
  // bar from a real 0%.
  if (!index.data(TTaskListModel::ProgressRole).isValid() || progress < 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The row's selection colour behind the bar, as in the other columns.
  QStyleOptionViewItem background = option;
  // Fills in the selection and focus state for the cell, then drops the text so it is not drawn
  // beneath the bar.
  initStyleOption(&background, index);
  background.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  QStyleOptionProgressBar bar;
  QRect area = option.rect.adjusted(3, 3, -3, -3);
  // Font height plus 6, capped by the cell; e.g. a 30-pixel cell leaves a 24-pixel area, a
  // 15-pixel font gives 21, and the bar is offset (24-21)/2 = 1 pixel down.
  const int height = std::min(area.height(), option.fontMetrics.height() + 6);
  bar.rect = QRect(area.left(), area.top() + (area.height() - height) / 2, area.width(), height);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = progress;
  bar.text = index.data(Qt::DisplayRole).toString();
  // Without display text the bar shows the number, e.g. 42 gives "42%".
  if (bar.text.isEmpty()) bar.text = QString::number(progress) + QLatin1Char('%');
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state = option.state | QStyle::State_Horizontal;
  bar.palette = option.palette;
  bar.fontMetrics = option.fontMetrics;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

}  // namespace vx::gui
