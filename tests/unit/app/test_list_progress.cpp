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
