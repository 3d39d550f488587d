// How far the list is and how long it still takes: a rate of progress per running row
// (media time converted per second of wall time, smoothed so that the time left does not
// jump), and the whole run's totals: rows finished, percent weighted by duration, time left
// with every slot at work.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "scheduler.h"

namespace vx::app {

// The rate of one conversion from its reports of media time reached.
class TRateEstimator {
 public:
  // A report: seconds of wall time (any origin), seconds of media time reached.
  void Add(double wall_s, double media_s);
  // A rate exists once reports span a moment of real progress.
  bool HasRate() const { return FRate > 0; }
  double Rate() const { return FRate; }  // media seconds per wall second
  // Seconds of wall time for the media seconds left; -1 without a rate.
  double SecondsFor(double media_left_s) const { return HasRate() ? media_left_s / FRate : -1; }
  // Wall time that does not count (a pause): the next segment starts that much later.
  void Skip(double wall_s) { FLastWall += wall_s; }

  // Reports closer together than this are merged into the next segment.
  static constexpr double CMinSegment = 0.4;
  // Weight of the newest segment's rate.
  static constexpr double CSmoothing = 0.3;

 private:
  bool FStarted = false;
  double FLastWall = 0, FLastMedia = 0;
  double FRate = 0;
};

// "0:00:42", "0:12:05", "1:02:03" (the list's one time format); empty for a negative time.
QString TimeLeftText(double seconds);

struct TListSummary {
  bool Active = false;   // a run is going on (rows queued or converting)
  int Finished = 0;      // rows of the run that finished
  int Failed = 0;
  int Total = 0;         // rows of the run
  int Percent = 0;       // weighted by duration
  double SecondsLeft = -1;
};

// The run: the rows queued since the list was last idle, and the rate of each running row.
class TListProgress {
 public:
  using TClock = std::function<double()>;  // seconds, monotonic
  explicit TListProgress(const TConvertScheduler& scheduler, TClock clock = nullptr);

  // Rows joining the run (queued by a start, or added while it goes on).
  void Join(int record);
  void JoinQueued();  // every queued row
  // A row's conversion started: until its reports give a rate, its rate is the media time
  // reached over the time since then.
  void Started(int record);
  void Progress(int record, const vx::TProgressInfo& info);
  void Ended(int record);
  // A row's conversion paused and resumed: the time in between counts for nothing, so its
  // rate and time left stay as they were while it waits.
  void Paused(int record);
  void Resumed(int record);
  // Seconds since the row's conversion started, -1 when it was not seen starting.
  double ElapsedOf(int record) const;
  // A rate and time left of one row (empty text until there is a rate).
  QString TimeLeftOf(int record) const;
  // The row's speed (media seconds per wall second, 1 is real time) and its seconds left;
  // -1 until there is a rate (or, for the time left, a length).
  double RateOf(int record) const;
  double SecondsLeftOf(int record) const;
  TListSummary Summary() const;
  // When the list has become idle: the run's summary, once, and the run is forgotten.
  // Returns false while it goes on or when there was no run.
  bool TakeFinishedRun(TListSummary& summary);
  // The run is given up (a stop): nothing is reported for it.
  void Clear() {
    FRun.clear();
    FRates.clear();
    FStarts.clear();
    FPausedAt.clear();
  }

 private:
  double DurationOf(const TConvFileInfo& r) const;  // seconds, 0 unknown

  const TConvertScheduler& FScheduler;
  TClock FClock;
  std::set<int> FRun;
  std::map<int, TRateEstimator> FRates;
  std::map<int, double> FStarts;  // clock at Started (moved on by the pauses since)
  std::map<int, double> FPausedAt;  // clock at the pause of a paused row
};

}  // namespace vx::app
