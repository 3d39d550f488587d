/*
 * Turns the events of a run into JSON objects, written as one compact line each to the given
 * stream. TJsonEvents reads the scheduler's record for a file, and the progress tracker's rates
 * and estimates, at the moment it is called, so each line shows the state at that time. FileEvent
 * builds the fields that every file event shares, and each event method adds its own. Times and
 * rates go through small helpers that round them and turn unknown values into null. WriteJsonLine
 * and WriteJsonError also serve callers that have no TJsonEvents.
 */
#include "json_events.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace vx::app {

namespace {

// Seconds of a time in microseconds, to the millisecond; null when unknown (negative).
QJsonValue Seconds(int64_t us) {
  // Rounds to whole milliseconds first: 1,234,567 us gives 1235 ms and so 1.235 s. Any negative
  // time is null.
  if (us < 0) return QJsonValue::Null;
  return std::round(static_cast<double>(us) / 1000.0) / 1000.0;
}

QJsonValue OrNull(double value, int decimals) {
  // Negative, infinite or NaN values become null; with 2 decimals, 1.23456 becomes 1.23.
  if (value < 0 || !std::isfinite(value)) return QJsonValue::Null;
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

QJsonValue PathOrNull(const QString& path) { return path.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(path); }

}  // namespace

void WriteJsonLine(FILE* out, const QJsonObject& object) {
  // Compact JSON holds no newline of its own, so the one added here lets a reader split the stream
  // on newlines. The flush makes each line visible at once, even when standard output is a pipe.
  QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
  line.append('\n');
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out);
  std::fflush(out);
}

// Only references to the scheduler and the progress tracker are kept, so both must outlive this
// object.
TJsonEvents::TJsonEvents(const TConvertScheduler& scheduler, const TListProgress& progress, FILE* out, QString preset)
    : FScheduler(scheduler), FProgress(progress), FOut(out), FPreset(std::move(preset)) {}

void TJsonEvents::Write(const QJsonObject& object) { WriteJsonLine(FOut, object); }

QJsonObject TJsonEvents::FileEvent(const char* event, int record) const {
  const TConvFileInfo& r = FScheduler.Record(record);
  QJsonObject o;
  o.insert(QStringLiteral("event"), QLatin1String(event));
  o.insert(QStringLiteral("source"), r.t_FileName);
  o.insert(QStringLiteral("output"), PathOrNull(r.t_OutputFileName));
  o.insert(QStringLiteral("preset"), FPreset);
  return o;
}

void TJsonEvents::Started(int record) {
  QJsonObject o = FileEvent("started", record);
  o.insert(QStringLiteral("duration"), Seconds(FScheduler.Record(record).t_DurationUs));
  Write(o);
}

void TJsonEvents::Progress(int record) {
  const TConvFileInfo& r = FScheduler.Record(record);
  QJsonObject o = FileEvent("progress", record);
  // An unknown or zero total time gives a null percent and duration instead of a division by zero.
  // 45 s reached of 90 s gives 50, and a reached time past the total is held at 100.
  const int64_t total = r.t_TotalTime > 0 ? r.t_TotalTime : -1;
  o.insert(QStringLiteral("percent"),
           total > 0 ? QJsonValue(static_cast<int>(std::min<int64_t>(100, r.t_ReachedTime * 100 / total)))
                     : QJsonValue(QJsonValue::Null));
  o.insert(QStringLiteral("time"), Seconds(r.t_ReachedTime));
  o.insert(QStringLiteral("duration"), Seconds(total));
  o.insert(QStringLiteral("speed"), OrNull(FProgress.RateOf(record), 2));
  o.insert(QStringLiteral("eta"), OrNull(FProgress.SecondsLeftOf(record), 1));
  o.insert(QStringLiteral("size"), static_cast<qint64>(r.t_OutputSize));
  const TListSummary batch = FProgress.Summary();
  o.insert(QStringLiteral("batch_percent"), batch.Percent);
  o.insert(QStringLiteral("batch_eta"), OrNull(batch.SecondsLeft, 1));
  Write(o);
}

void TJsonEvents::Ended(int record) {
  const TConvFileInfo& r = FScheduler.Record(record);
  QJsonObject o;
  switch (r.t_Outcome) {
    case TConvOutcome::Finished:
      o = FileEvent("finished", record);
      // The total time when it is known, else how far the conversion got.
      o.insert(QStringLiteral("time"), Seconds(r.t_TotalTime > 0 ? r.t_TotalTime : r.t_ReachedTime));
      o.insert(QStringLiteral("size"), static_cast<qint64>(r.t_OutputSize));
      o.insert(QStringLiteral("elapsed"), OrNull(FProgress.ElapsedOf(record), 3));
      o.insert(QStringLiteral("speed"), OrNull(FProgress.RateOf(record), 2));
      // A damaged source: converted as far as it could be read.
      if (r.t_DamagedAt >= 0) {
        o.insert(QStringLiteral("damaged_at"), Seconds(r.t_DamagedAt));
        o.insert(QStringLiteral("reason"), r.t_Reason);
      }
      break;
    case TConvOutcome::Failed: {
      o = FileEvent("failed", record);
      o.insert(QStringLiteral("cause"), QLatin1String(CauseWord(r.t_Cause)));
      o.insert(QStringLiteral("reason"), r.t_Reason);
      if (!r.t_LogLines.isEmpty()) o.insert(QStringLiteral("details"), QJsonArray::fromStringList(r.t_LogLines));
      // A failed conversion leaves no output.
      o.insert(QStringLiteral("output"), QJsonValue::Null);
      break;
    }
    case TConvOutcome::Skipped:
      o = FileEvent("skipped", record);
      o.insert(QStringLiteral("cause"), QStringLiteral("exists"));
      o.insert(QStringLiteral("reason"), QStringLiteral("the output exists"));
      break;
    case TConvOutcome::Stopped:
    // None and Interrupted records report time 0 and a null output; only Stopped keeps its reached
    // time and its output path.
    case TConvOutcome::None:
    case TConvOutcome::Interrupted:
      o = FileEvent("stopped", record);
      o.insert(QStringLiteral("time"), Seconds(r.t_Outcome == TConvOutcome::Stopped ? r.t_ReachedTime : 0));
      if (r.t_Outcome != TConvOutcome::Stopped) o.insert(QStringLiteral("output"), QJsonValue::Null);
      break;
  }
  Write(o);
}

void TJsonEvents::NotConverted(const QString& source, const char* cause, const QString& reason, bool skipped) {
  QJsonObject o;
  // Such a file has no record, so every field is given here and output is always null.
  o.insert(QStringLiteral("event"), skipped ? QStringLiteral("skipped") : QStringLiteral("failed"));
  o.insert(QStringLiteral("source"), source);
  o.insert(QStringLiteral("output"), QJsonValue::Null);
  o.insert(QStringLiteral("preset"), FPreset);
  o.insert(QStringLiteral("cause"), QLatin1String(cause));
  o.insert(QStringLiteral("reason"), reason);
  Write(o);
}

void TJsonEvents::Error(const char* cause, const QString& reason) { WriteJsonError(FOut, cause, reason); }

void TJsonEvents::Paused(bool after_current) {
  QJsonArray converting;
  for (const TConvRow& row : FScheduler.Rows()) {
    const TConvFileInfo& r = FScheduler.Record(row.RecordIndex);
    // Lists only rows whose record is converting and paused; queued rows are left out.
    if (r.t_Status == csConverting && r.t_Paused) converting.append(r.t_FileName);
  }
  Write(QJsonObject{{QStringLiteral("event"), QStringLiteral("paused")},
                    {QStringLiteral("after_current"), after_current},
                    {QStringLiteral("converting"), converting}});
}

void TJsonEvents::Resumed() { Write(QJsonObject{{QStringLiteral("event"), QStringLiteral("resumed")}}); }

void WriteJsonError(FILE* out, const char* cause, const QString& reason) {
  QJsonObject o;
  o.insert(QStringLiteral("event"), QStringLiteral("error"));
  o.insert(QStringLiteral("cause"), QLatin1String(cause));
  o.insert(QStringLiteral("reason"), reason);
  WriteJsonLine(out, o);
}

void TJsonEvents::Summary(int finished, int failed, int stopped, int skipped, double elapsed_s, int exit_status) {
  QJsonObject o;
  o.insert(QStringLiteral("event"), QStringLiteral("summary"));
  o.insert(QStringLiteral("finished"), finished);
  o.insert(QStringLiteral("failed"), failed);
  o.insert(QStringLiteral("stopped"), stopped);
  o.insert(QStringLiteral("skipped"), skipped);
  // A negative elapsed time becomes null.
  o.insert(QStringLiteral("elapsed"), OrNull(elapsed_s, 3));
  o.insert(QStringLiteral("exit"), exit_status);
  Write(o);
}

}  // namespace vx::app
