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
using vx::app::TConvRow;

TTaskListModel::TTaskListModel(vx::app::TConvertScheduler& scheduler, const vx::app::TLanguageTexts& texts,
                               const vx::app::TListProgress& progress, QObject* parent)
    : QAbstractTableModel(parent), FScheduler(scheduler), FTexts(texts), FProgress(progress) {
  const char* names[] = {"status-normal", "status-converting", "status-finished", "status-queued",
                         "status-failed", "status-stopped",    "status-missing",  "status-interrupted"};
  for (size_t i = 0; i < FStatusIcons.size(); ++i) FStatusIcons[i] = Icon(QString::fromLatin1(names[i]));
  FSoundIcon = Icon(QStringLiteral("group-audio"));
  FScheduler.OnRowChanged = [this](int row) {
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    emit rowStateChanged(row);
  };
  FScheduler.OnRowsInserting = [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); };
  FScheduler.OnRowsInserted = [this] { endInsertRows(); };
  FScheduler.OnRowsRemoving = [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); };
  FScheduler.OnRowsRemoved = [this] { endRemoveRows(); };
  FScheduler.OnLayoutChanging = [this] { emit layoutAboutToBeChanged(); };
  FScheduler.OnLayoutChanged = [this] { emit layoutChanged(); };
}

TTaskListModel::~TTaskListModel() {
  FScheduler.OnRowChanged = nullptr;
  FScheduler.OnRowsInserting = nullptr;
  FScheduler.OnRowsInserted = nullptr;
  FScheduler.OnRowsRemoving = nullptr;
  FScheduler.OnRowsRemoved = nullptr;
  FScheduler.OnLayoutChanging = nullptr;
  FScheduler.OnLayoutChanged = nullptr;
}

int TTaskListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FScheduler.Rows().size());
}

int TTaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

const TConvFileInfo& TTaskListModel::RecordOfRow(int row) const {
  return FScheduler.Record(FScheduler.Rows()[static_cast<size_t>(row)].RecordIndex);
}

QIcon TTaskListModel::StatusIcon(const TConvRow& row) const {
  switch (row.ImageIndex) {
    case vx::app::siConverting: return FStatusIcons[1];
    case vx::app::siFinished: return FStatusIcons[2];
    case vx::app::siQueued: return FStatusIcons[3];
    case vx::app::siFailed: return FStatusIcons[4];
    case vx::app::siMissing: return FStatusIcons[6];
    default: break;
  }
  const TConvFileInfo& r = FScheduler.Record(row.RecordIndex);
  if (r.t_Outcome == TConvOutcome::Stopped) return FStatusIcons[5];
  if (r.t_Outcome == TConvOutcome::Interrupted) return FStatusIcons[7];
  return FStatusIcons[0];
}

int TTaskListModel::Progress(int row) const {
  const TConvFileInfo& r = RecordOfRow(row);
  if (r.t_Status == vx::app::csFinished) return 100;
  if (r.t_Status != vx::app::csConverting) return -1;
  if (r.t_TotalTime <= 0) return 0;
  return static_cast<int>(std::clamp<int64_t>(r.t_ReachedTime * 100 / r.t_TotalTime, 0, 100));
}

QString TTaskListModel::Text(int row, int column) const {
  const TConvRow& cr = FScheduler.Rows()[static_cast<size_t>(row)];
  const TConvFileInfo& r = FScheduler.Record(cr.RecordIndex);
  switch (column) {
    case ColCheck:
    case ColThumb: return QString();
    case ColProgress:
      if (r.t_Status == vx::app::csFailed) return FTexts.StatusFailed;
      if (r.t_Status == vx::app::csMissing) return FTexts.StatusMissing;
      if (r.t_Status == vx::app::csNormal && r.t_Outcome == TConvOutcome::Stopped) return FTexts.StatusStopped;
      if (r.t_Status == vx::app::csNormal && r.t_Outcome == TConvOutcome::Interrupted)
        return FTexts.StatusInterrupted;
      return cr.SubItems[vx::app::colProgress];
    case ColTimeLeft: return FProgress.TimeLeftOf(cr.RecordIndex);
    case ColCurrentTime: return cr.SubItems[vx::app::colCurrentTime];
    case ColFileSize: return cr.SubItems[vx::app::colFileSize];
    default: return cr.SubItems[static_cast<size_t>(column - ColFileName)];
  }
}

QVariant TTaskListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const int row = index.row();
  const TConvRow& cr = FScheduler.Rows()[static_cast<size_t>(row)];
  const int col = index.column();
  switch (role) {
    case Qt::CheckStateRole:
      if (col == ColCheck) return cr.Checked ? Qt::Checked : Qt::Unchecked;
      break;
    case Qt::DisplayRole: return Text(row, col);
    case Qt::DecorationRole:
      if (col == ColFileName) return StatusIcon(cr);
      if (col == ColThumb && Thumbnail) {
        bool sound_only = false;
        const QImage picture = Thumbnail(cr.RecordIndex, &sound_only);
        if (!picture.isNull()) return picture;
        if (sound_only) return FSoundIcon;
      }
      break;
    case Qt::ToolTipRole: {
      const TConvFileInfo& r = FScheduler.Record(cr.RecordIndex);
      if (r.t_Status == vx::app::csFailed && !r.t_Reason.isEmpty())
        return FTexts.StatusFailedReason.arg(r.t_Reason);
      if (r.t_DamagedAt >= 0 && !r.t_Reason.isEmpty()) return r.t_Reason;
      if (col == ColOutput && !r.t_OutputFileName.isEmpty()) return r.t_OutputFileName;
      return r.t_FileName;
    }
    case Qt::TextAlignmentRole:
      if (col == ColTimeLength || col == ColSize || col == ColTimeLeft || col == ColCurrentTime || col == ColFileSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      if (col == ColProgress) return QVariant::fromValue(Qt::AlignCenter);
      break;
    case ProgressRole:
      if (col == ColProgress) return Progress(row);
      break;
    default: break;
  }
  return QVariant();
}

bool TTaskListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != ColCheck || role != Qt::CheckStateRole) return false;
  FScheduler.SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TTaskListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == ColCheck) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TTaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QVariant();
  if (role == Qt::DisplayRole) {
    const QString* captions[] = {nullptr,
                                 nullptr,
                                 &FTexts.ListCol1_str,
                                 &FTexts.ListCol2_str,
                                 &FTexts.ListCol3_str,
                                 &FTexts.ListCol4_str,
                                 &FTexts.ListCol5_str,
                                 &FTexts.ListColTimeLeft,
                                 &FTexts.ListCol6_str,
                                 &FTexts.ListCol7_str};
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
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TTaskListModel::ThumbnailChanged(int record) {
  const int row = FScheduler.GetConvItemIndex(record) - 1;
  if (row >= 0) emit dataChanged(index(row, ColThumb), index(row, ColThumb), {Qt::DecorationRole});
}

bool TTaskListModel::SortBy(int column, Qt::SortOrder order) {
  // Each column's key; texts without regard to letter case, numbers as numbers.
  auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
  std::function<int(const TConvFileInfo&, const TConvFileInfo&)> compare;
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
    case ColProgress: compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) { return num(a.t_Status, b.t_Status); }; break;
    case ColCurrentTime: compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) { return num(a.t_ReachedTime, b.t_ReachedTime); }; break;
    case ColFileSize: compare = [&](const TConvFileInfo& a, const TConvFileInfo& b) { return num(a.t_OutputSize, b.t_OutputSize); }; break;
    default: return false;
  }
  const bool ascending = order == Qt::AscendingOrder;
  return FScheduler.SortRows([&](const TConvFileInfo& a, const TConvFileInfo& b) {
    const int c = compare(a, b);
    return ascending ? c < 0 : c > 0;
  });
}

void TProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int progress = index.data(TTaskListModel::ProgressRole).toInt();
  if (!index.data(TTaskListModel::ProgressRole).isValid() || progress < 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The row's selection colour behind the bar, as in the other columns.
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  background.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  QStyleOptionProgressBar bar;
  QRect area = option.rect.adjusted(3, 3, -3, -3);
  const int height = std::min(area.height(), option.fontMetrics.height() + 6);
  bar.rect = QRect(area.left(), area.top() + (area.height() - height) / 2, area.width(), height);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = progress;
  bar.text = index.data(Qt::DisplayRole).toString();
  if (bar.text.isEmpty()) bar.text = QString::number(progress) + QLatin1Char('%');
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state = option.state | QStyle::State_Horizontal;
  bar.palette = option.palette;
  bar.fontMetrics = option.fontMetrics;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

}  // namespace vx::gui
