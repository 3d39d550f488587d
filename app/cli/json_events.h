// vidod-convert --json: what happens in a run as one JSON object a line on standard output,
// for scripts. Every object has "event"; the file events carry "source" and "output" (the
// output's path, null when there is none) and "preset":
//   started   "duration" (seconds of the source, null unknown)
//   progress  "percent", "time" (seconds of output reached), "duration", "speed" (times real
//             time), "eta" (seconds left), "size" (bytes), "batch_percent", "batch_eta"
//   finished  "time", "size", "elapsed" (seconds of wall time), "speed"; for a damaged source
//             also "damaged_at" (seconds into it) and "reason"
//   failed    "cause" (a word: not-found, bad-name, not-media, no-sound, disk-full, ...), "reason"
//             (in the interface language), "details" (the library's lines, may be absent)
//   stopped   "time"
//   skipped   "cause" ("exists" or "not-media"), "reason"
//   paused    "after_current" (true when the run paused once its running files were done),
//             "converting" (the sources whose conversions wait, paused)
//   resumed   (the paused run goes on)
//   error     "cause" (libraries, language, preset-file, output-folder), "reason": the run
//             could not go on
//   summary   "finished", "failed", "stopped", "skipped", "elapsed" (seconds), "exit"
// Values not known yet are null. A line is written whole and flushed at once.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdio>

#include "../core/list_progress.h"
#include "../core/scheduler.h"

namespace vx::app {

class TJsonEvents {
 public:
  TJsonEvents(const TConvertScheduler& scheduler, const TListProgress& progress, FILE* out, QString preset);

  void Started(int record);
  void Progress(int record);
  // Finished, failed, stopped or skipped, as the record's outcome says.
  void Ended(int record);
  // A file that was not converted at all: failed, or skipped with its cause.
  void NotConverted(const QString& source, const char* cause, const QString& reason, bool skipped);
  void Error(const char* cause, const QString& reason);
  // The run paused (every conversion waiting, or the queue held once the running ones
  // ended) and went on again.
  void Paused(bool after_current);
  void Resumed();
  void Summary(int finished, int failed, int stopped, int skipped, double elapsed_s, int exit_status);

 private:
  QJsonObject FileEvent(const char* event, int record) const;
  void Write(const QJsonObject& object);

  const TConvertScheduler& FScheduler;
  const TListProgress& FProgress;
  FILE* FOut;
  QString FPreset;
};

// A JSON object as one line (compact), for the events and the dry run.
void WriteJsonLine(FILE* out, const QJsonObject& object);
// The "error" event of a run that cannot go on, also before a run exists.
void WriteJsonError(FILE* out, const char* cause, const QString& reason);

}  // namespace vx::app
