// The time left of a conversion from its reports of progress, and how it is written.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "list_progress.h"

using namespace vx::app;

namespace {

struct TRateCase {
  const char* name;
  std::vector<std::pair<double, double>> reports;  // wall seconds, media seconds reached
  double media_left;
  QString expected;  // the time left's text after the last report
};

void PrintTo(const TRateCase& c, std::ostream* os) { *os << c.name; }

class TimeLeft : public ::testing::TestWithParam<TRateCase> {};

TEST_P(TimeLeft, FollowsTheRateOfProgress) {
  TRateEstimator rate;
  for (const auto& [wall, media] : GetParam().reports) rate.Add(wall, media);
  EXPECT_EQ(TimeLeftText(rate.SecondsFor(GetParam().media_left)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLeft,
    ::testing::Values(
        TRateCase{"NothingBeforeTheFirstReport", {}, 60, ""},
        TRateCase{"NothingFromOneReport", {{0, 0}}, 60, ""},
        TRateCase{"NothingFromReportsTooClose", {{0, 0}, {0.1, 1}, {0.2, 2}}, 60, ""},
        TRateCase{"NothingWhileStuck", {{0, 5}, {1, 5}, {2, 5}}, 60, ""},
        TRateCase{"SteadyTwiceRealTime", {{0, 0}, {1, 2}, {2, 4}, {3, 6}}, 60, "0:00:30"},
        // One fast second after a slow start moves the estimate part of the way only.
        TRateCase{"ASuddenSpurtIsSmoothed", {{0, 0}, {1, 1}, {2, 1 + 10}}, 100, "0:00:28"},
        TRateCase{"CloseReportsMergeIntoOneSegment", {{0, 0}, {0.2, 1}, {0.5, 2}, {1.5, 6}}, 40, "0:00:10"},
        TRateCase{"Hours", {{0, 0}, {1, 1}}, 3723, "1:02:03"}));

TEST(TimeLeftText, WritesMinutesAndHours) {
  EXPECT_EQ(TimeLeftText(-1), QString());
  EXPECT_EQ(TimeLeftText(0), QStringLiteral("0:00:00"));
  EXPECT_EQ(TimeLeftText(0.2), QStringLiteral("0:00:01"));
  EXPECT_EQ(TimeLeftText(599), QStringLiteral("0:09:59"));
  EXPECT_EQ(TimeLeftText(36000), QStringLiteral("10:00:00"));
}

}  // namespace

namespace {

// A paused row's time left stands still, and its pause does not count against its rate once
// it goes on: reached 20 s of 100 s in 2 s of work, it has 8 s left however long it waits.
TEST(ListProgress, APausedRowsTimeLeftStandsStill) {
  TPresetCatalogue catalogue;
  TLanguageTexts texts;
  TConvertScheduler scheduler(catalogue, texts, 1);
  TConvFileInfo r;
  r.t_FileName = QStringLiteral("/x/a.mp4");
  r.t_Status = csConverting;
  r.t_TotalTime = 100000000;
  r.t_DurationUs = 100000000;
  r.t_ReachedTime = 20000000;
  std::vector<std::pair<TConvFileInfo, bool>> rows;
  rows.emplace_back(r, true);
  scheduler.RestoreRows(std::move(rows));
  double now = 0;
  TListProgress progress(scheduler, [&] { return now; });
  progress.Join(1);
  progress.Started(1);
  now = 2;
  EXPECT_DOUBLE_EQ(progress.SecondsLeftOf(1), 8);
  progress.Paused(1);
  now = 50;
  EXPECT_DOUBLE_EQ(progress.SecondsLeftOf(1), 8);
  EXPECT_DOUBLE_EQ(progress.ElapsedOf(1), 2);
  EXPECT_EQ(progress.Summary().SecondsLeft, 8);
  progress.Resumed(1);
  now = 51;
  EXPECT_DOUBLE_EQ(progress.ElapsedOf(1), 3);
  EXPECT_NEAR(progress.SecondsLeftOf(1), 12, 1e-9);
  // A second pause and resume at once changes nothing.
  progress.Resumed(1);
  EXPECT_DOUBLE_EQ(progress.ElapsedOf(1), 3);
}

// The smoothed rate skips the paused time too: the first segment after a resume measures
// work, not the wait.
TEST(ListProgress, TheRateSkipsThePause) {
  TRateEstimator rate;
  rate.Add(0, 0);
  rate.Add(1, 2);  // twice real time
  rate.Skip(30);   // paused 30 s from wall time 1
  rate.Add(32, 4);
  EXPECT_DOUBLE_EQ(rate.Rate(), 2);
}

}  // namespace
