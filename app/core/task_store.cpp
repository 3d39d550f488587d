#include "task_store.h"

#include "output_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "settings.h"

namespace vx::app {

namespace {

constexpr int CFormatVersion = 1;
const char* const CKind = "vexlo-vidod-tasks";

struct TStateName {
  TConvStatus status;
  TConvOutcome outcome;
  const char* name;
};
// What a row was, as the file writes it.
const TStateName CStates[] = {
    {csNormal, TConvOutcome::None, "normal"},          {csQueued, TConvOutcome::None, "queued"},
    {csConverting, TConvOutcome::None, "converting"},  {csFinished, TConvOutcome::Finished, "finished"},
    {csFailed, TConvOutcome::Failed, "failed"},        {csNormal, TConvOutcome::Stopped, "stopped"},
    {csNormal, TConvOutcome::Interrupted, "interrupted"}, {csMissing, TConvOutcome::None, "missing"},
};

QString StateName(const TConvFileInfo& r) {
  if (r.t_Status == csNormal && r.t_Outcome == TConvOutcome::Stopped) return QStringLiteral("stopped");
  if (r.t_Status == csNormal && r.t_Outcome == TConvOutcome::Interrupted) return QStringLiteral("interrupted");
  for (const TStateName& s : CStates)
    if (s.status == r.t_Status && (s.outcome == TConvOutcome::None || s.outcome == r.t_Outcome))
      return QLatin1String(s.name);
  return QStringLiteral("normal");
}

bool SetAside(const QString& path, QString* set_aside) {
  const QString aside =
      path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QFile::remove(aside);
  if (set_aside) *set_aside = aside;
  return QFile::rename(path, aside);
}

}  // namespace

QString TasksFilePath() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
  return WithFinalSlash(data) + QStringLiteral("Vexlo/VidodIdaduvuvo/tasks.json");
}

bool SaveTasks(const TConvertScheduler& scheduler, const QString& path, QString* error) {
  QJsonArray rows;
  for (const TConvRow& row : scheduler.Rows()) {
    const TConvFileInfo& r = scheduler.Record(row.RecordIndex);
    QJsonObject o;
    o[QStringLiteral("source")] = r.t_FileName;
    o[QStringLiteral("checked")] = row.Checked;
    o[QStringLiteral("state")] = StateName(r);
    o[QStringLiteral("duration")] = r.t_Duration;
    o[QStringLiteral("durationUs")] = static_cast<double>(r.t_DurationUs);
    o[QStringLiteral("size")] = static_cast<double>(r.t_Size);
    if (!r.t_OutputFileName.isEmpty()) o[QStringLiteral("output")] = r.t_OutputFileName;
    // The hidden file a running conversion writes: a leftover if the program is killed.
    if (!r.t_PartFileName.isEmpty()) o[QStringLiteral("partial")] = r.t_PartFileName;
    if (r.t_OutputSize > 0) o[QStringLiteral("outputSize")] = static_cast<double>(r.t_OutputSize);
    if (r.t_TotalTime > 0) o[QStringLiteral("totalUs")] = static_cast<double>(r.t_TotalTime);
    if (!r.t_Reason.isEmpty()) o[QStringLiteral("reason")] = r.t_Reason;
    if (r.t_DamagedAt >= 0) o[QStringLiteral("damagedAtUs")] = static_cast<double>(r.t_DamagedAt);
    if (!r.t_LogLines.isEmpty()) o[QStringLiteral("log")] = QJsonArray::fromStringList(r.t_LogLines);
    rows.append(o);
  }
  QJsonObject doc;
  doc[QStringLiteral("kind")] = QLatin1String(CKind);
  doc[QStringLiteral("version")] = CFormatVersion;
  doc[QStringLiteral("rows")] = rows;

  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(doc).toJson()) < 0 || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

TLoadTasks LoadTasks(TConvertScheduler& scheduler, const QString& path, QString* set_aside) {
  QFile file(path);
  if (!file.exists()) return TLoadTasks::NoFile;
  if (!file.open(QIODevice::ReadOnly)) {
    SetAside(path, set_aside);
    return TLoadTasks::SetAside;
  }
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
  file.close();
  const QJsonObject top = doc.object();
  if (parse.error != QJsonParseError::NoError || !doc.isObject() ||
      top.value(QStringLiteral("kind")).toString() != QLatin1String(CKind) ||
      top.value(QStringLiteral("version")).toInt() != CFormatVersion || !top.value(QStringLiteral("rows")).isArray()) {
    SetAside(path, set_aside);
    return TLoadTasks::SetAside;
  }
  for (const QJsonValue& v : top.value(QStringLiteral("rows")).toArray()) {
    const QJsonObject o = v.toObject();
    TConvFileInfo r;
    r.t_FileName = o.value(QStringLiteral("source")).toString();
    if (r.t_FileName.isEmpty()) continue;
    r.t_Duration = o.value(QStringLiteral("duration")).toString();
    r.t_DurationUs = static_cast<int64_t>(o.value(QStringLiteral("durationUs")).toDouble(-1));
    r.t_Size = static_cast<int64_t>(o.value(QStringLiteral("size")).toDouble());
    r.t_OutputFileName = o.value(QStringLiteral("output")).toString();
    r.t_OutputSize = static_cast<int64_t>(o.value(QStringLiteral("outputSize")).toDouble());
    r.t_TotalTime = static_cast<int64_t>(o.value(QStringLiteral("totalUs")).toDouble(-1));
    r.t_Reason = o.value(QStringLiteral("reason")).toString();
    r.t_DamagedAt = static_cast<int64_t>(o.value(QStringLiteral("damagedAtUs")).toDouble(-1));
    for (const QJsonValue& l : o.value(QStringLiteral("log")).toArray()) r.t_LogLines << l.toString();
    bool checked = o.value(QStringLiteral("checked")).toBool(true);
    const QString state = o.value(QStringLiteral("state")).toString();
    for (const TStateName& s : CStates) {
      if (state != QLatin1String(s.name)) continue;
      r.t_Status = s.status;
      r.t_Outcome = s.outcome;
    }
    // Nothing runs at start: queued rows wait for a start again; a conversion the program
    // did not end is interrupted and its beginning of an output goes.
    if (r.t_Status == csQueued) r.t_Status = csNormal;
    if (r.t_Status == csConverting) {
      r.t_Status = csNormal;
      r.t_Outcome = TConvOutcome::Interrupted;
      checked = true;
      if (o.contains(QStringLiteral("partial"))) {
        // Only the hidden file of ours goes; the output's final name was never written.
        const QString partial = o.value(QStringLiteral("partial")).toString();
        if (IsPartFileName(partial)) QFile::remove(partial);
        r.t_OutputFileName.clear();
      } else if (!r.t_OutputFileName.isEmpty()) {
        // A list of an earlier version: its conversions wrote under the final name.
        QFile::remove(r.t_OutputFileName);
      }
    }
    if (!QFileInfo(r.t_FileName).isFile()) r.t_Status = csMissing;
    else if (r.t_Status == csMissing) r.t_Status = csNormal;  // back again
    scheduler.RestoreRow(r, checked);
  }
  return TLoadTasks::Loaded;
}

}  // namespace vx::app
