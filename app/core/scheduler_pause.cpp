// The scheduler's pause and its run control: a conversion paused on its own or with the
// whole run, the queue held after the current files, a record queued by a watched folder and
// the number of slots.
#include <algorithm>

#include "remote_job.h"
#include "scheduler.h"
#include "settings.h"

namespace vx::app {

// --- pausing ---

bool TConvertScheduler::PauseRecord(int record) {
  // Records are numbered from 1, so index 0 and anything past the list are refused before Rec is
  // used.
  if (record < 1 || static_cast<size_t>(record) > FRecords.size()) return false;
  TConvFileInfo& r = Rec(record);
  // Slots 1 to SlotCount() are local; the numbers after them are the remote slots, so slot
  // SlotCount()+1 is FRemote[0].
  const int slot = r.t_UsedFFEncoderID;
  if (r.t_Status != csConverting || r.t_Paused || slot < 1) return false;
  if (IsRemoteSlot(slot)) {
    // On another machine: its process is stopped there (and continued at the resume).
    if (slot > SlotCount() + RemoteSlotCount()) return false;
    TRemoteSlot& rs = *FRemote[static_cast<size_t>(slot - SlotCount() - 1)];
    // Only a conversion running there pauses (not a file on its way there or back).
    if (!rs.Job || rs.Record != record || rs.Stopping || !rs.Job->Pause(true)) return false;
    r.t_Paused = true;
    Changed(record);
    PauseChanged();
    return true;
  }
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  // The slot must still be running this very record and not be stopping, or the pause would reach
  // another conversion.
  if (!s.Running || s.Record != record || s.Stopping) return false;
  s.Encoder->Pause();
  r.t_Paused = true;
  Changed(record);
  PauseChanged();
  return true;
}

bool TConvertScheduler::ResumeRecord(int record) {
  if (record < 1 || static_cast<size_t>(record) > FRecords.size()) return false;
  TConvFileInfo& r = Rec(record);
  const int slot = r.t_UsedFFEncoderID;
  // The flag is cleared even if the slot no longer runs this record; the encoder or remote job is
  // resumed only when it still does.
  if (!r.t_Paused || slot < 1 || slot > SlotCount() + RemoteSlotCount()) return false;
  r.t_Paused = false;
  if (IsRemoteSlot(slot)) {
    TRemoteSlot& rs = *FRemote[static_cast<size_t>(slot - SlotCount() - 1)];
    if (rs.Job && rs.Record == record) rs.Job->Pause(false);
    Changed(record);
    PauseChanged();
    return true;
  }
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  if (s.Running && s.Record == record) s.Encoder->Resume();
  Changed(record);
  PauseChanged();
  return true;
}

void TConvertScheduler::PauseAll() {
  // Holding the queue first keeps the queue from starting new rows while the running ones are
  // paused.
  FQueueHeld = true;
  for (TSlot& s : FSlots) {
    if (!s.Running || s.Stopping) continue;
    TConvFileInfo& r = Rec(s.Record);
    if (r.t_Paused) continue;
    s.Encoder->Pause();
    r.t_Paused = true;
    Changed(s.Record);
  }
  for (auto& rs : FRemote) {
    if (!rs->Job || rs->Stopping) continue;
    TConvFileInfo& r = Rec(rs->Record);
    // A remote row is marked paused only when its job accepts the pause.
    if (r.t_Paused || !rs->Job->Pause(true)) continue;
    r.t_Paused = true;
    Changed(rs->Record);
  }
  PauseChanged();
}

void TConvertScheduler::ResumeAll() {
  // Unlike PauseAll, slots that are stopping are not skipped here, so any paused row gets its flag
  // cleared.
  FQueueHeld = false;
  for (TSlot& s : FSlots) {
    if (!s.Running) continue;
    TConvFileInfo& r = Rec(s.Record);
    if (!r.t_Paused) continue;
    r.t_Paused = false;
    s.Encoder->Resume();
    Changed(s.Record);
  }
  for (auto& rs : FRemote) {
    if (!rs->Job) continue;
    TConvFileInfo& r = Rec(rs->Record);
    if (!r.t_Paused) continue;
    r.t_Paused = false;
    rs->Job->Pause(false);
    Changed(rs->Record);
  }
  // The queue was held, so a scan is posted to start rows queued meanwhile.
  PostQueueScan();
  PauseChanged();
}

void TConvertScheduler::PauseAfterCurrent() {
  // Already held: nothing changes, so no pause notice is sent.
  if (FQueueHeld) return;
  FQueueHeld = true;
  PauseChanged();
}

bool TConvertScheduler::PauseAsked() const {
  if (FQueueHeld) return true;
  for (const TSlot& s : FSlots)
    if (s.Running && FRecords[static_cast<size_t>(s.Record - 1)].t_Paused) return true;
  for (const auto& rs : FRemote)
    if (rs->Job && FRecords[static_cast<size_t>(rs->Record - 1)].t_Paused) return true;
  return false;
}

// True only when every busy local slot runs a paused record and every remote job's record is
// paused, with at least one of them or, while the queue is held, a queued row left waiting; e.g.
// two busy slots with one unpaused give false, and no busy slots with the queue not held give
// false.
bool TConvertScheduler::RunPaused() const {
  bool waiting = false;
  for (const TSlot& s : FSlots) {
    if (!s.Busy) continue;
    // A busy slot that is not running, such as one between passes, counts as active work, so the
    // run is not paused.
    if (!s.Running || !FRecords[static_cast<size_t>(s.Record - 1)].t_Paused) return false;
    waiting = true;
  }
  for (const auto& rs : FRemote) {
    if (!rs->Job) continue;
    if (!FRecords[static_cast<size_t>(rs->Record - 1)].t_Paused) return false;
    waiting = true;
  }
  if (FQueueHeld)
    for (const TConvRow& row : FRows)
      if (row.RecordIndex >= 1 && FRecords[static_cast<size_t>(row.RecordIndex - 1)].t_Status == csQueued) waiting = true;
  return waiting;
}

bool TConvertScheduler::SetSlotCount(int count) {
  // Slot count cannot change while any encoder is still working.
  if (CheckAllFFEncoder() > 0) return false;
  // For example 0 becomes 1 and 100 becomes 64.
  count = std::clamp(count, 1, 64);
  if (count == SlotCount()) return true;
  if (count < SlotCount()) {
    // Shrinking drops the slots at the end; only growing makes new ones.
    FSlots.resize(static_cast<size_t>(count));
    return true;
  }
  MakeSlots(count);
  return true;
}

bool TConvertScheduler::QueueRecord(int record, const QString& out_folder, int preset) {
  if (record < 1 || static_cast<size_t>(record) > FRecords.size() || GetConvItemIndex(record) == 0) return false;
  TConvFileInfo& r = Rec(record);
  if (r.t_Status == csConverting || r.t_Status == csQueued || r.t_Status == csRemoved) return false;
  // An empty folder stays empty; any other gets a final slash.
  r.t_OutFolder = out_folder.isEmpty() ? QString() : WithFinalSlash(out_folder);
  // A negative preset is stored as 0.
  r.t_PresetID = std::max(0, preset);
  r.t_Status = csQueued;
  r.t_Outcome = TConvOutcome::None;
  r.t_Reason.clear();
  Changed(record);
  // While the queue is held the record only waits; ResumeAll posts the scan later.
  if (!FQueueHeld) PostQueueScan();
  return true;
}

}  // namespace vx::app
