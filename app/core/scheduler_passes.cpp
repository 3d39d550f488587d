// The passes of a row's conversion on its slot: the builder set up for each pass, the next
// pass started from the end of the one before, and a last pass tried once more when its output
// missed a target size (scheduler.h, docs/architecture.md).
#include <QFileInfo>

#include "scheduler.h"

namespace vx::app {

void TConvertScheduler::PrepareBuilder(int slot, int record) {
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  FBuilder.SetSource(s.Source);
  FBuilder.LoadPreset(s.Preset, s.OutFolder);
  FBuilder.ConcurrentJobs = ConcurrentJobs(record);
  FBuilder.Modern = Modern;
  FBuilder.Modern.Texts = &FTexts;
  if (Rec(record).t_NoHardware) FBuilder.Modern.Hardware = false;
  FBuilder.User = TUserChoice();
  // The row's own target size before the run's.
  const TConvFileInfo& r = Rec(record);
  FBuilder.User.TargetMB = r.t_Settings.TargetSizeMB > 0 ? r.t_Settings.TargetSizeMB : TargetMB;
  FBuilder.Settings = r.t_Settings;
  FBuilder.Texts = &FTexts;
  FBuilder.User.Texts = &FTexts;
  FBuilder.User.Loudness = s.Loudness;
  FBuilder.User.RateScale = s.RateScale;
  if (s.PassDir) FBuilder.User.PassLog = s.PassDir->path() + QStringLiteral("/pass");
}

bool TConvertScheduler::RetryForTarget(int slot) {
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  TConvFileInfo& r = Rec(s.Record);
  if (s.TargetBytes <= 0 || s.Retried || r.t_PartFile.IsNull()) return false;
  const double size = static_cast<double>(QFileInfo(r.t_PartFile.Path).size());
  if (size >= s.TargetBytes * 0.975 && size <= s.TargetBytes * 1.005) return false;
  // The video's share of what came out against the share it was to have.
  const double wanted = s.TargetBytes * 0.99 - s.OtherBytes, got = size - s.OtherBytes;
  if (wanted <= 0 || got <= 0) return false;
  s.Retried = true;
  s.RateScale *= wanted / got;
  DiscardOutput(r);
  // The last pass once more: counted as one more pass of the row's progress.
  s.Passes.push_back(TPassKind::Final);
  r.t_Passes = static_cast<int32_t>(s.Passes.size());
  NextPass(slot);
  return true;
}

bool TConvertScheduler::NextPass(int slot) {
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  const int record = s.Record;
  TConvFileInfo& r = Rec(record);
  const TPassKind done = s.Passes[s.Pass];
  const std::string captured = s.TaskAddresses.empty() ? std::string() : FErrors.TakeCaptured(s.TaskAddresses[0]);
  const bool paused = s.Encoder->Paused();
  // The pass's task goes; the slot stays busy for the next (destroying the task serves the
  // main-thread queue, where another slot's end may start a row, never on this slot).
  s.Encoder->ClearTasks();
  FErrors.ForgetTask(s.TaskAddresses);
  s.TaskAddresses.clear();
  s.Task = -1;
  if (done == TPassKind::MeasureLoudness) {
    s.Loudness = ParseLoudnessJson(QString::fromStdString(captured));
    if (!s.Loudness) {
      ReleaseSlot(slot);
      r.t_LogLines.clear();
      MarkFailed(record, FTexts.ErrLoudnessMeasure.arg(captured.empty() ? QStringLiteral("the analysis told nothing")
                                                                         : QStringLiteral("silence, or no analysis in the log")));
      QueueScan();
      if (OnSlotFreed) OnSlotFreed();
      return false;
    }
  }
  ++s.Pass;
  r.t_Pass = static_cast<int32_t>(s.Pass);
  PrepareBuilder(slot, record);
  vx::TOutputOptions out = FBuilder.GetOutputOptions(&r.t_OutputExt);
  vx::TInputOptions in = FBuilder.GetInputOptions();
  const bool started = MyDoAddFile(in, out, slot, record);
  if (!started) {
    QueueScan();
    return false;
  }
  if (paused) s.Encoder->Pause();
  return true;
}

}  // namespace vx::app
