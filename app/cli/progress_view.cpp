/*
 * Reports a conversion batch's progress on an output stream in one of two modes. In live mode, one
 * status line is redrawn in place; it holds the batch summary and then the progress of each
 * running record. Permanent lines are printed above it by clearing the status line, printing, and
 * redrawing it. In the other mode, each start and progress event prints its own line. Per-record
 * Started, Progress and Ended calls drive the output, and Finish removes any status line at the
 * end.
 */
#include "progress_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QFileInfo>

#include "../core/conv_texts.h"
#include "../core/row_look.h"

namespace vx::app {

namespace {

size_t TerminalWidth(FILE* out) {
  winsize ws{};
  // When the size query fails or reports 10 or fewer columns, 80 is used, so the width is always
  // at least 11.
  if (ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

}  // namespace

std::string SpeedText(double rate) {
  char text[32];
  // Rates below 10 keep one decimal and larger ones none, e.g. 2.345 gives "2.3x" and 12.6 gives
  // "13x".
  std::snprintf(text, sizeof text, rate >= 10 ? "%.0fx" : "%.1fx", rate);
  return text;
}

std::string OutcomeLine(const TConvFileInfo& r) {
  const std::string source = r.t_FileName.toStdString();
  const std::string output = r.t_OutputFileName.toStdString();
  switch (r.t_Outcome) {
    case TConvOutcome::Finished:
      return "finished  " + source + " -> " + output + " (" + SizeTextB(r.t_OutputSize).toStdString() + ")" +
             (r.t_DamagedAt >= 0 ? ": " + r.t_Reason.toStdString() : std::string());
    case TConvOutcome::Failed:
      return "failed    " + source + ": " + r.t_Reason.toStdString();
    case TConvOutcome::Stopped:
      // The reached time is divided by a million before formatting, e.g. 90000000 is passed on as
      // 90.
      return "stopped   " + source + " at " + TimeText(r.t_ReachedTime / 1000000).toStdString() + " -> " +
             output;
    case TConvOutcome::Skipped:
      return "skipped   " + source + ": the output exists: " + output;
    case TConvOutcome::None:
    case TConvOutcome::Interrupted:  // only the desktop program's restored list has these
      break;
  }
  // None and Interrupted break out of the switch and end up here.
  return "stopped   " + source + " before it started";
}

TProgressView::TProgressView(const TConvertScheduler& scheduler, const TListProgress& progress,
                             const TLanguageTexts& texts, FILE* out, bool live)
    : FScheduler(scheduler), FProgress(progress), FTexts(texts), FOut(out), FLive(live) {}

std::string TProgressView::FileName(int record) const {
  return QFileInfo(FScheduler.Record(record).t_FileName).fileName().toStdString();
}

std::string TProgressView::ProgressText(int record) const {
  const int row = FScheduler.GetConvItemIndex(record);
  // When the scheduler gives row 0 for the record, only the bare name is shown.
  if (row == 0) return FileName(record);
  const TRowLook look = LookOf(FScheduler.Record(record), FTexts);
  std::string text = FileName(record);
  // An empty progress text means no progress has been reported yet.
  if (look.Progress.isEmpty()) return text + " starting";
  text += " " + look.Progress.toStdString() + " " + look.CurrentTime.toStdString() + " " + look.FileSize.toStdString();
  // A negative rate counts as unknown and is left out.
  if (const double rate = FProgress.RateOf(record); rate >= 0) text += " " + SpeedText(rate);
  if (const QString left = TimeLeftText(FProgress.SecondsLeftOf(record)); !left.isEmpty())
    text += " " + left.toStdString() + " left";
  return text;
}

std::string TProgressView::BatchText() const {
  const TListSummary s = FProgress.Summary();
  // With no records the summary is empty, so the live line starts with just a space.
  if (s.Total == 0) return {};
  // Failed records count as done, e.g. 3 finished and 1 failed of 10 gives "[4/10 …".
  std::string text = "[" + std::to_string(s.Finished + s.Failed) + "/" + std::to_string(s.Total) + " " +
                     std::to_string(s.Percent) + "%";
  if (const QString left = TimeLeftText(s.SecondsLeft); !left.isEmpty()) text += " " + left.toStdString() + " left";
  return text + "]";
}

void TProgressView::ClearLive() {
  if (FLive && FLiveShown) {
    // The carriage return and erase-to-end sequence wipe the status line in place.
    std::fputs("\r\033[K", FOut);
    FLiveShown = false;
  }
}

void TProgressView::DrawLive() {
  if (!FLive) return;
  std::string line;
  for (const auto& [record, running] : FRunning) {
    // The batch summary goes before the first running record only, and separators go between the
    // later ones.
    line += line.empty() ? BatchText() + " " : "  |  ";
    line += ProgressText(record);
  }
  // One column is kept free so the line never wraps. The cut counts bytes, not characters.
  const size_t width = TerminalWidth(FOut) - 1;
  if (line.size() > width) line = line.substr(0, width);
  std::fputs("\r\033[K", FOut);
  std::fputs(line.c_str(), FOut);
  std::fflush(FOut);
  // With nothing running the line is empty, so a later ClearLive has nothing to erase.
  FLiveShown = !line.empty();
}

void TProgressView::Started(int record) {
  FRunning[record] = true;
  if (FLive) {
    DrawLive();
  } else {
    std::fprintf(FOut, "converting %s -> %s\n", FScheduler.Record(record).t_FileName.toStdString().c_str(),
                 FScheduler.Record(record).t_OutputFileName.toStdString().c_str());
    std::fflush(FOut);
  }
}

void TProgressView::Progress(int record) {
  if (FLive) {
    DrawLive();
  } else {
    std::fprintf(FOut, "%s  %s\n", ProgressText(record).c_str(), BatchText().c_str());
    std::fflush(FOut);
  }
}

void TProgressView::Ended(int record) {
  // The record is removed first so the redraw inside Line no longer lists it.
  FRunning.erase(record);
  std::string line = OutcomeLine(FScheduler.Record(record));
  if (FScheduler.Record(record).t_Outcome == TConvOutcome::Finished) {
    const double rate = FProgress.RateOf(record), elapsed = FProgress.ElapsedOf(record);
    // Timing is added only when both rate and elapsed time are known.
    if (rate > 0 && elapsed >= 0) line += " in " + TimeLeftText(elapsed).toStdString() + ", " + SpeedText(rate);
  }
  Line(line);
}

void TProgressView::Line(const std::string& text) {
  // The order clear, print, redraw keeps the status line below the permanent output.
  ClearLive();
  std::fprintf(FOut, "%s\n", text.c_str());
  DrawLive();
  std::fflush(FOut);
}

void TProgressView::Finish() {
  // Leaves the cursor at the start of an empty line once the batch is done.
  ClearLive();
  std::fflush(FOut);
}

}  // namespace vx::app
