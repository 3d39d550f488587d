// The scheduler's remote slots: a row converted on another machine through a TRemoteJob. The
// row goes through the same states as on a local slot; its output is reserved here as a
// hidden temporary file beside the final name, and the fetched output takes its place and
// its final name only when it is whole. A machine that goes away puts the row back in the
// queue for another slot (not that machine's); a row lost twice fails with the reason.
#include <QFileInfo>

#include "remote_job.h"
#include "row_look.h"
#include "scheduler.h"

namespace vx::app {

namespace {

// Machine failures after which a row fails instead of going back to the queue.
constexpr int CMaxMachineFailures = 2;

}  // namespace

bool TConvertScheduler::SetMachines(const QList<TMachine>& machines, const QList<TRemoteCaps>& caps,
                                    const TSshCommand& ssh, const QString& program) {
  if (RemoteBusy() > 0) return false;
  FRemote.clear();
  FSsh = ssh;
  FRemoteProgram = program;
  for (qsizetype i = 0; i < machines.size(); ++i)
    for (int n = 0; n < machines[i].Slots; ++n) {
      auto slot = std::make_unique<TRemoteSlot>();
      slot->Machine = machines[i];
      slot->Caps = caps.value(i);
      FRemote.push_back(std::move(slot));
    }
  return true;
}

int TConvertScheduler::RemoteBusy() const {
  int n = 0;
  for (const auto& s : FRemote) n += s->Job ? 1 : 0;
  return n;
}

QString TConvertScheduler::WhyNotOnMachine(int remote, int record) {
  const TRemoteSlot& s = *FRemote[static_cast<size_t>(remote)];
  const TConvFileInfo& r = Rec(record);
  if (r.t_LostOn.contains(s.Machine.Name())) return QStringLiteral("lost it before");
  const int preset_id = SelectedConvFmtID < 1 ? 1 : SelectedConvFmtID;
  const TConvertFmtInfo& preset = FCatalogue.Preset(preset_id);
  // The encoders the row's output options name, as this program would build them.
  QStringList encoders;
  if (r.t_HasSource) {
    TOptionBuilder probe;
    probe.SetSource(r.t_Source);
    probe.LoadPreset(preset, ConvOutPath);
    probe.Modern = Modern;
    probe.Modern.Hardware = false;  // another machine's graphics card is not known here
    probe.Modern.Texts = &FTexts;
    try {
      encoders = EncodersNamedIn(QString::fromStdString(probe.GetOutputOptions().Options));
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
  }
  return s.Caps.WhyNot(Version, preset.t_IniFmtName, encoders);
}

int TConvertScheduler::FindFreeRemoteSlot(int record) {
  for (size_t i = 0; i < FRemote.size(); ++i)
    if (!FRemote[i]->Job && WhyNotOnMachine(static_cast<int>(i), record).isEmpty()) return SlotCount() + static_cast<int>(i) + 1;
  return 0;
}

bool TConvertScheduler::StartRemote(int slot, int record) {
  TRemoteSlot& s = *FRemote[static_cast<size_t>(slot - SlotCount() - 1)];
  TConvFileInfo& r = Rec(record);
  auto fail = [&](const QString& reason, TFailureCause cause = TFailureCause::Unknown) {
    DiscardOutput(r);
    r.t_Machine.clear();
    MarkFailed(record, reason, cause);
    if (OnSlotFreed) OnSlotFreed();
    return false;
  };
  if (!QFileInfo(r.t_FileName).isFile()) {
    const TFailureCause cause = SourceCause(r.t_FileName);
    return fail(FailureText(cause, {}, FTexts), cause);
  }
  const int preset_id = SelectedConvFmtID < 1 ? 1 : SelectedConvFmtID;
  const TConvertFmtInfo& preset = FCatalogue.Preset(preset_id);
  // The output's name here, as a local conversion would choose it.
  try {
    FBuilder.SetSource(r.t_Source);
    FBuilder.LoadPreset(preset, ConvOutPath);
    FBuilder.Modern = Modern;
    FBuilder.Modern.Hardware = false;
    FBuilder.Modern.Texts = &FTexts;
    if (const QString why = FBuilder.Problem(); !why.isEmpty()) return fail(why);
    FBuilder.GetOutputOptions(&r.t_OutputExt);
    r.t_Notes = FBuilder.Notes();
    r.t_OutputBase = FBuilder.OutputBaseName();
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
  if (OutputNaming == TOutputNaming::SkipExisting && QFileInfo::exists(r.t_OutputBase + r.t_OutputExt)) {
    r.t_Status = csNormal;
    r.t_Outcome = TConvOutcome::Skipped;
    r.t_OutputFileName = QFileInfo(r.t_OutputBase + r.t_OutputExt).absoluteFilePath();
    Changed(record);
    if (OnTaskEnded) OnTaskEnded(record);
    if (OnSlotFreed) OnSlotFreed();
    return false;
  }
  // The hidden temporary file the fetched output will replace, reserved now so that the
  // name's number is taken as a local conversion takes it.
  QString why;
  int code = 0;
  r.t_PartFile = ReservePartFile(r.t_OutputBase, r.t_OutputExt, &why, &code);
  if (r.t_PartFile.IsNull()) {
    TFailureCause cause = TFailureCause::Unknown;
    const QString reason = OutputFolderFailure(QFileInfo(r.t_OutputBase).absolutePath(), why, code, &cause);
    return fail(reason, cause);
  }
  r.t_OutputFileName = QFileInfo(r.t_OutputBase + r.t_OutputExt).absoluteFilePath();
  r.t_SourceSize = QFileInfo(r.t_FileName).size();
  MarkConverting(r, slot);
  r.t_Machine = s.Machine.Name();
  r.t_FramesWritten = -1;

  TRemoteJobSpec spec;
  spec.Machine = s.Machine;
  spec.Ssh = FSsh;
  spec.Program = FRemoteProgram;
  spec.Source = r.t_FileName;
  spec.Arguments = {QStringLiteral("--preset"), preset.t_IniFmtName};
  if (preset.t_Modern > 0) {
    spec.Arguments << QStringLiteral("--quality") << QualityWord(Modern.Quality);
    if (Modern.MaxHeight > 0) spec.Arguments << QStringLiteral("--max-height") << QString::number(Modern.MaxHeight);
  }
  spec.OutputFolder = QFileInfo(r.t_OutputBase).absolutePath();
  spec.SilenceLimitMs = RemoteSilenceLimitMs;
  spec.Texts = &FTexts;
  s.Job = std::make_unique<TRemoteJob>(std::move(spec));
  s.Record = record;
  s.Stopping = false;
  std::weak_ptr<int> alive = FAlive;
  s.Job->OnProgress = [this, alive, slot](const vx::TProgressInfo& p) {
    if (!alive.expired()) RemoteProgress(slot, p);
  };
  s.Job->OnEnded = [this, alive, slot](const TRemoteOutcome& o) {
    if (!alive.expired()) RemoteEnded(slot, o);
  };
  Changed(record);
  if (OnTaskStarted) OnTaskStarted(record);
  s.Job->Start();
  return true;
}

void TConvertScheduler::RemoteProgress(int slot, const vx::TProgressInfo& p) {
  TRemoteSlot& s = *FRemote[static_cast<size_t>(slot - SlotCount() - 1)];
  if (!s.Job || s.Record < 1) return;
  TConvFileInfo& r = Rec(s.Record);
  r.t_ReachedTime = p.CurrentDuration;
  r.t_TotalTime = p.TotalDuration;
  r.t_OutputSize = p.CurrentSize;
  ++r.t_Reports;
  Changed(s.Record, TRecordChange::Progress);
  if (OnProgress) OnProgress(s.Record, p);
}

void TConvertScheduler::RemoteEnded(int slot, const TRemoteOutcome& o) {
  TRemoteSlot& s = *FRemote[static_cast<size_t>(slot - SlotCount() - 1)];
  const int record = s.Record;
  TConvFileInfo& r = Rec(record);
  // The job goes once this call is over (its staging folder with it); it has told all.
  std::unique_ptr<TRemoteJob> job = std::move(s.Job);
  const bool stopping = s.Stopping;
  s.Record = 0;
  s.Stopping = false;
  bool again = false;
  r.t_Machine.clear();
  r.t_Paused = false;
  if (o.End == TRemoteEnd::Finished) {
    QString why;
    if (!AdoptIntoPartFile(r.t_PartFile, o.OutputFile, &why) || !PublishOutput(r, &why)) {
      r.t_Status = csFailed;
      r.t_Outcome = TConvOutcome::Failed;
      r.t_Reason = QStringLiteral("cannot name the output %1: %2").arg(r.t_OutputFileName, why);
      r.t_Cause = TFailureCause::Unknown;
      DiscardOutput(r);
    } else {
      r.t_Status = csFinished;
      r.t_Outcome = TConvOutcome::Finished;
      if (o.TimeUs > 0) r.t_ReachedTime = o.TimeUs;
      if (r.t_TotalTime <= 0) r.t_TotalTime = o.TimeUs;
      r.t_OutputSize = QFileInfo(r.t_OutputFileName).size();
      r.t_Checked = false;
    }
  } else {
    // Nothing of a conversion that did not finish there is kept here.
    DiscardOutput(r);
    r.t_OutputFileName.clear();
    if (o.End == TRemoteEnd::Stopped || stopping) {
      r.t_Status = csNormal;
      r.t_Outcome = TConvOutcome::Stopped;
    } else if (o.End == TRemoteEnd::Failed) {
      r.t_Status = csFailed;
      r.t_Outcome = TConvOutcome::Failed;
      r.t_Reason = o.Reason;
      r.t_Cause = TFailureCause::Unknown;
    } else {
      // The machine went away: the row goes back to the queue for another slot, unless
      // machines lost it before.
      r.t_LostOn << s.Machine.Name();
      r.t_LostReason = o.Reason;
      if (r.t_LostOn.size() >= CMaxMachineFailures) {
        r.t_Status = csFailed;
        r.t_Outcome = TConvOutcome::Failed;
        r.t_Reason = FTexts.MachineLostTwice.arg(o.Reason);
        r.t_Cause = TFailureCause::Unknown;
      } else {
        r.t_Status = csQueued;
        r.t_Outcome = TConvOutcome::None;
        r.t_ReachedTime = 0;
        r.t_OutputSize = 0;
        r.t_TotalTime = -1;
        r.t_Reports = 0;
        again = true;
      }
    }
  }
  Changed(record);
  if (OnTaskEnded && !again) OnTaskEnded(record);
  QueueScan();
  if (OnSlotFreed) OnSlotFreed();
}

void TConvertScheduler::StopRemote() {
  for (auto& s : FRemote)
    if (s->Job) {
      s->Stopping = true;
      s->Job->Stop();
    }
}

void TConvertScheduler::PauseRemote(bool paused) {
  for (auto& s : FRemote)
    if (s->Job) s->Job->Pause(paused);
}

}  // namespace vx::app
