#include "row_look.h"

#include <QFileInfo>
#include <algorithm>

#include "conv_texts.h"

namespace vx::app {

QString TimeText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                           static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

QString Capitalized(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

TRowLook LookOf(const TConvFileInfo& r, const TLanguageTexts& texts) {
  TRowLook look;
  look.FileName = QFileInfo(r.t_FileName).fileName();
  // A source that gave no length (a raw stream) shows the one the conversion estimates, and
  // at its end the one it reached.
  const int64_t length = r.t_DurationUs > 0 ? r.t_DurationUs : r.t_TotalTime;
  look.TimeLength = length > 0 ? TimeText(length / 1000000) : QStringLiteral("N/A");
  look.Size = SizeTextA(r.t_Size);
  if (!r.t_OutputFileName.isEmpty()) look.Output = QFileInfo(r.t_OutputFileName).fileName();

  const bool reported = r.t_Reports > 0;
  switch (r.t_Status) {
    case csConverting:
      look.Icon = TRowIcon::Converting;
      look.Percent = r.t_TotalTime > 0
                         ? static_cast<int>(std::clamp<int64_t>(r.t_ReachedTime * 100 / r.t_TotalTime, 0, 100))
                         : 0;
      if (reported) look.Progress = r.t_TotalTime > 0 ? QString::number(look.Percent) + QLatin1Char('%') : QStringLiteral("N/A");
      // A paused conversion keeps its bar where it stopped and says that it waits.
      if (r.t_Paused) {
        look.Icon = TRowIcon::Paused;
        look.Progress = reported && r.t_TotalTime > 0
                            ? texts.StatusPaused + QStringLiteral(" (") + QString::number(look.Percent) + QStringLiteral("%)")
                            : texts.StatusPaused;
      }
      // Converting on another machine: its name beside the figures.
      if (!r.t_Machine.isEmpty())
        look.Progress = (look.Progress.isEmpty() ? QString() : look.Progress + QLatin1Char(' ')) +
                        texts.StatusOnMachine.arg(r.t_Machine);
      break;
    case csFinished:
      look.Icon = r.t_DamagedAt >= 0 ? TRowIcon::Damaged : TRowIcon::Finished;
      look.Percent = 100;
      look.Progress = QStringLiteral("100%");
      break;
    case csQueued: look.Icon = TRowIcon::Queued; break;
    case csFailed:
      look.Icon = TRowIcon::Failed;
      look.Progress = texts.StatusFailed;
      break;
    case csMissing:
      look.Icon = TRowIcon::Missing;
      look.Progress = texts.StatusMissing;
      break;
    default:
      if (r.t_Outcome == TConvOutcome::Stopped) {
        look.Icon = TRowIcon::Stopped;
        look.Progress = texts.StatusStopped;
      } else if (r.t_Outcome == TConvOutcome::Interrupted) {
        look.Icon = TRowIcon::Interrupted;
        look.Progress = texts.StatusInterrupted;
      }
      break;
  }
  // What the conversion reached and wrote, while it runs and once it is done.
  if ((r.t_Status == csConverting && reported) || r.t_Status == csFinished) {
    const int64_t reached = r.t_Status == csFinished && r.t_ReachedTime <= 0 ? r.t_TotalTime : r.t_ReachedTime;
    if (reached >= 0 && (reported || reached > 0)) look.CurrentTime = TimeText(reached / 1000000);
    if (reported || r.t_OutputSize > 0) look.FileSize = SizeTextB(r.t_OutputSize);
  }
  if (r.t_Status == csFailed && !r.t_Reason.isEmpty()) look.Reason = texts.StatusFailedReason.arg(r.t_Reason);
  else if (r.t_DamagedAt >= 0 && !r.t_Reason.isEmpty()) look.Reason = Capitalized(r.t_Reason);
  // What the output leaves out of the source, or how it was made instead.
  if (!r.t_Notes.isEmpty() && r.t_Status != csFailed)
    look.Reason = (look.Reason.isEmpty() ? QString() : look.Reason + QLatin1Char(' ')) + r.t_Notes.join(QLatin1Char(' '));
  // A pass before the output is being written says what it does.
  if (r.t_Status == csConverting && r.t_PassKind != TPassKind::Final)
    look.Reason = (r.t_PassKind == TPassKind::MeasureLoudness ? texts.NoteMeasuring : texts.NoteFirstPass) +
                  QStringLiteral(" (%1/%2)").arg(r.t_Pass + 1).arg(r.t_Passes);
  return look;
}

}  // namespace vx::app
