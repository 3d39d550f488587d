/*
 * Estimates the speed of each running row and the time left for the whole run, reading status,
 * length and position from the scheduler's records by record index. The caller reports events in
 * order: Join or JoinQueued as rows enter the run, Started when a conversion begins, Progress on
 * each report, Paused and Resumed around a pause, and Ended when it stops. Every time comes from
 * the injected clock, by default the steady clock. TakeFinishedRun hands out the summary once the
 * scheduler is idle and forgets the run.
 */
#include "list_progress.h"

#include "row_look.h"

#include <algorithm>
#include <cmath>

namespace vx::app {

void TRateEstimator::Add(double wall_s, double media_s) {
  // The first report only sets the origin of the first segment.
  if (!FStarted) {
    FStarted = true;
    FLastWall = wall_s;
    FLastMedia = media_s;
    return;
  }
  const double dt = wall_s - FLastWall;
  // A report too soon after the last kept one is dropped without moving the origin, so its
  // progress is counted in the next segment.
  if (dt < CMinSegment) return;
  const double rate = std::max(0.0, (media_s - FLastMedia) / dt);
  // Exponential smoothing: a rate of 2.0 followed by a segment at 3.0 gives 2.0 + 0.3 × 1.0 = 2.3;
  // while no rate exists the segment's rate is taken as it is.
  FRate = FRate > 0 ? FRate + CSmoothing * (rate - FRate) : rate;
  FLastWall = wall_s;
  FLastMedia = media_s;
}

QString TimeLeftText(double seconds) {
  if (seconds < 0 || !std::isfinite(seconds)) return QString();
  // The list's one time format, a started second counted whole.
  return TimeText(static_cast<int64_t>(std::ceil(std::min(seconds, 1e12))));
}

TListProgress::TListProgress(const TConvertScheduler& scheduler, TClock clock)
    : FScheduler(scheduler), FClock(std::move(clock)) {
  if (!FClock)
    FClock = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
}

void TListProgress::Join(int record) { FRun.insert(record); }

void TListProgress::JoinQueued() {
  for (const TConvRow& row : FScheduler.Rows())
    if (FScheduler.Record(row.RecordIndex).t_Status == csQueued) FRun.insert(row.RecordIndex);
}

void TListProgress::Progress(int record, const vx::TProgressInfo&) {
  const TConvFileInfo& r = FScheduler.Record(record);
  // Reached time is in microseconds.
  FRates[record].Add(FClock(), static_cast<double>(r.t_ReachedTime) / 1e6);
}

void TListProgress::Started(int record) { FStarts[record] = FClock(); }

void TListProgress::Ended(int record) {
  FRates.erase(record);
  FPausedAt.erase(record);
}

void TListProgress::Paused(int record) {
  // A repeated pause keeps the first pause time.
  if (!FPausedAt.count(record)) FPausedAt[record] = FClock();
}

void TListProgress::Resumed(int record) {
  const auto it = FPausedAt.find(record);
  if (it == FPausedAt.end()) return;
  // Started at 100, paused at 130, resumed at 150: the start moves to 120, so elapsed time resumes
  // at 30, and the estimator's next segment begins 20 s later.
  const double paused = FClock() - it->second;
  FPausedAt.erase(it);
  if (auto start = FStarts.find(record); start != FStarts.end()) start->second += paused;
  if (auto rate = FRates.find(record); rate != FRates.end()) rate->second.Skip(paused);
}

double TListProgress::ElapsedOf(int record) const {
  const auto it = FStarts.find(record);
  if (it == FStarts.end()) return -1;
  // A paused row's time stands still.
  const auto paused = FPausedAt.find(record);
  return (paused == FPausedAt.end() ? FClock() : paused->second) - it->second;
}

double TListProgress::DurationOf(const TConvFileInfo& r) const {
  // Both lengths are in microseconds; the total of the conversion is preferred over the probed
  // duration.
  if (r.t_TotalTime > 0) return static_cast<double>(r.t_TotalTime) / 1e6;
  return r.t_DurationUs > 0 ? static_cast<double>(r.t_DurationUs) / 1e6 : 0;
}

QString TListProgress::TimeLeftOf(int record) const { return TimeLeftText(SecondsLeftOf(record)); }

double TListProgress::RateOf(int record) const {
  const auto it = FRates.find(record);
  if (it != FRates.end() && it->second.HasRate()) return it->second.Rate();
  // Too early for the smoothed rate: the average since the start.
  constexpr double CMinElapsed = 0.05;
  const double elapsed = ElapsedOf(record);
  const int64_t reached = FScheduler.Record(record).t_ReachedTime;
  // For instance 30 media seconds reached after 10 s gives 3.0; under 0.05 s or with nothing
  // reached it is -1.
  return elapsed >= CMinElapsed && reached > 0 ? static_cast<double>(reached) / 1e6 / elapsed : -1;
}

double TListProgress::SecondsLeftOf(int record) const {
  const double rate = RateOf(record);
  const TConvFileInfo& r = FScheduler.Record(record);
  if (rate <= 0 || r.t_Status != csConverting || r.t_TotalTime <= 0) return -1;
  // Total 600 s, reached 240 s, rate 2: 360 / 2 = 180 s left.
  return std::max(0.0, static_cast<double>(r.t_TotalTime - r.t_ReachedTime) / 1e6) / rate;
}

TListSummary TListProgress::Summary() const {
  TListSummary s;
  double done = 0, total = 0, left = 0, rate = 0;
  for (const int record : FRun) {
    const TConvFileInfo& r = FScheduler.Record(record);
    // A row left out because its output exists is no part of the run's work.
    if (r.t_Status == csRemoved || r.t_Outcome == TConvOutcome::Skipped) continue;
    ++s.Total;
    const double duration = DurationOf(r);
    total += duration;
    switch (r.t_Status) {
      case csFinished:
        ++s.Finished;
        done += duration;
        break;
      case csFailed:
        ++s.Failed;
        done += duration;  // nothing more will come of it
        break;
      case csConverting: {
        const double reached = std::min(duration, static_cast<double>(r.t_ReachedTime) / 1e6);
        done += reached;
        left += duration - reached;
        s.Active = true;
        if (const double r_rate = RateOf(record); r_rate > 0) rate += r_rate;
        break;
      }
      case csQueued:
        left += duration;
        s.Active = true;
        break;
      default: break;  // stopped or taken out of the run
    }
  }
  // A finished 100 s row, a 200 s row at 50 s and a queued 100 s row give 150 done of 400, so 37
  // percent.
  s.Percent = total > 0 ? static_cast<int>(std::clamp(done * 100 / total, 0.0, 100.0)) : 0;
  // All media left, queued rows included, is divided by the summed rates of the rows converting
  // now.
  if (s.Active && rate > 0) s.SecondsLeft = left / rate;
  return s;
}

bool TListProgress::TakeFinishedRun(TListSummary& summary) {
  // The run is cleared on success, so a second call returns false until rows join again.
  if (FRun.empty() || !FScheduler.Idle()) return false;
  summary = Summary();
  FRun.clear();
  FRates.clear();
  FStarts.clear();
  FPausedAt.clear();
  return true;
}

}  // namespace vx::app
