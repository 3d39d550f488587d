// What a row shows comes from its record alone: every state, a damaged source, a missing
// one, an unknown length, lengths past nine hours.
#include <gtest/gtest.h>

#include "app_support.h"
#include "row_look.h"

using namespace vx::app;

namespace {

// One row of the table: a record and the text each column must show for it; a percent of -1 marks
// a row with no bar, and an empty string is a column left blank.
struct TLookCase {
  const char* what;
  TConvFileInfo record;
  TRowIcon icon;
  const char* time_length;
  const char* progress;
  const char* current_time;
  const char* file_size;
  int percent;
  const char* reason;  // "" none
};

// Every case starts from this record, so the name and size columns are the same in all: 7034880
// bytes over 1048576 is 6.709, shown as "6.71 M", and 30000000 us of length is "0:00:30".
TConvFileInfo Rec(TConvStatus status, TConvOutcome outcome = TConvOutcome::None) {
  TConvFileInfo r;
  r.t_FileName = QStringLiteral("/films/Summer trip.mkv");
  r.t_Size = 7034880;  // 6.71 M
  r.t_DurationUs = 30000000;
  r.t_Status = status;
  r.t_Outcome = outcome;
  return r;
}

std::vector<TLookCase> Cases() {
  std::vector<TLookCase> c;
  c.push_back({"added", Rec(csNormal), TRowIcon::Normal, "0:00:30", "", "", "", -1, ""});
  c.push_back({"queued", Rec(csQueued), TRowIcon::Queued, "0:00:30", "", "", "", -1, ""});
  {
    TConvFileInfo r = Rec(csConverting);
    // Converting with no report yet gives a bar at 0 but no percent text and no current time.
    c.push_back({"converting before its first report", r, TRowIcon::Converting, "0:00:30", "", "", "", 0, ""});
    r.t_Reports = 3;
    r.t_ReachedTime = 12500000;
    r.t_TotalTime = 30000000;
    r.t_OutputSize = 500;
    r.t_OutputFileName = QStringLiteral("/out/Summer trip.mp4");
    // 12500000 of 30000000 us is 41.67%, shown and set as 41, so the percent is cut, not rounded;
    // the 12.5 s reached shows as "0:00:12".
    c.push_back({"converting", r, TRowIcon::Converting, "0:00:30", "41%", "0:00:12", "500 bytes", 41, ""});
    // Paused: its own state, the bar where it stopped.
    r.t_Paused = true;
    c.push_back({"paused", r, TRowIcon::Paused, "0:00:30", "Paused (41%)", "0:00:12", "500 bytes", 41, ""});
    r.t_Paused = false;
    // A total time of -1 is a conversion whose length is unknown: the progress reads "N/A" and the
    // bar stays at 0, while the time reached is still shown.
    r.t_TotalTime = -1;
    c.push_back({"converting without a length", r, TRowIcon::Converting, "0:00:30", "N/A", "0:00:12", "500 bytes", 0, ""});
    r.t_Paused = true;
    c.push_back({"paused without a length", r, TRowIcon::Paused, "0:00:30", "Paused", "0:00:12", "500 bytes", 0, ""});
  }
  {
    TConvFileInfo r = Rec(csFinished, TConvOutcome::Finished);
    // The damaged case reuses this record, so it differs from plain finished only by the damage
    // point and the reason; the expected reason starts with a capital where the record's does not.
    r.t_ReachedTime = r.t_TotalTime = 30000000;
    r.t_OutputSize = 3 * 1048576;
    r.t_Reports = 10;
    c.push_back({"finished", r, TRowIcon::Finished, "0:00:30", "100%", "0:00:30", "3.00 M", 100, ""});
    r.t_DamagedAt = 1000000;
    r.t_Reason = QStringLiteral("the file is damaged at 0:00:01; what could be read of it was converted");
    c.push_back({"finished, damaged", r, TRowIcon::Damaged, "0:00:30", "100%", "0:00:30", "3.00 M", 100,
                 "The file is damaged at 0:00:01; what could be read of it was converted"});
    // A restored row: no reports in this run, its figures from the list file.
    TConvFileInfo restored = Rec(csFinished, TConvOutcome::Finished);
    // No reports and no reached time: the current time column must come from the total time alone.
    restored.t_TotalTime = 30000000;
    restored.t_OutputSize = 2048;
    c.push_back({"finished, restored", restored, TRowIcon::Finished, "0:00:30", "100%", "0:00:30", "2.00 K", 100, ""});
  }
  {
    TConvFileInfo r = Rec(csFailed, TConvOutcome::Failed);
    r.t_Reason = QStringLiteral("the file does not exist");
    // A failed row puts "Failed: " before its reason and shows no bar.
    c.push_back({"failed", r, TRowIcon::Failed, "0:00:30", "Failed", "", "", -1, "Failed: the file does not exist"});
  }
  // Stopped and interrupted rows keep csNormal; their icon and text come from the outcome alone.
  c.push_back({"stopped", Rec(csNormal, TConvOutcome::Stopped), TRowIcon::Stopped, "0:00:30", "Stopped", "", "", -1, ""});
  c.push_back({"interrupted", Rec(csNormal, TConvOutcome::Interrupted), TRowIcon::Interrupted, "0:00:30",
               "Interrupted", "", "", -1, ""});
  c.push_back({"missing", Rec(csMissing), TRowIcon::Missing, "0:00:30", "Missing", "", "", -1, ""});
  {
    TConvFileInfo r = Rec(csNormal);
    // -1 marks an unknown source length, shown as "N/A"; once finished, the length column takes
    // the 2 s the conversion reached.
    r.t_DurationUs = -1;
    c.push_back({"unknown length", r, TRowIcon::Normal, "N/A", "", "", "", -1, ""});
    r.t_Status = csFinished;
    r.t_TotalTime = 2000000;  // what the conversion reached
    c.push_back({"unknown length, converted", r, TRowIcon::Finished, "0:00:02", "100%", "0:00:02", "", 100, ""});
  }
  {
    TConvFileInfo r = Rec(csNormal);
    // 12 h 5 min 9 s is 43509 s; the hours field is not held to one digit.
    r.t_DurationUs = (12LL * 3600 + 5 * 60 + 9) * 1000000;
    c.push_back({"twelve hours", r, TRowIcon::Normal, "12:05:09", "", "", "", -1, ""});
  }
  return c;
}

// Every case goes through the same record-to-look call with default language texts; SCOPED_TRACE
// names the case that fails.
TEST(RowLook, EachColumnComesFromTheRecord) {
  TLanguageTexts texts;
  for (const TLookCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const TRowLook look = LookOf(c.record, texts);
    EXPECT_EQ(look.FileName, QStringLiteral("Summer trip.mkv"));
    EXPECT_EQ(look.Size, QStringLiteral("6.71 M"));
    EXPECT_EQ(look.Icon, c.icon);
    EXPECT_EQ(look.TimeLength, QLatin1String(c.time_length));
    EXPECT_EQ(look.Progress, QString::fromUtf8(c.progress));
    EXPECT_EQ(look.CurrentTime, QLatin1String(c.current_time));
    EXPECT_EQ(look.FileSize, QLatin1String(c.file_size));
    EXPECT_EQ(look.Percent, c.percent);
    EXPECT_EQ(look.Reason, QString::fromUtf8(c.reason));
  }
}

TEST(RowLook, OneTimeFormat) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "0:00:00"}, {20, "0:00:20"}, {65, "0:01:05"}, {3600, "1:00:00"}, {36000 + 59, "10:00:59"},
               {100 * 3600, "100:00:00"}, {-5, "0:00:00"}};
  // A negative count of seconds shows as zero, and 100 hours keeps all three digits.
  for (const auto& c : cases) EXPECT_EQ(TimeText(c.seconds), QLatin1String(c.text)) << c.seconds;
}

}  // namespace
