// The task list and its conversion scheduling: task records and list rows, adding files,
// queueing the checked rows, and the one scheduler of the conversions: the queue scan gives
// queued rows, in list order, to free slots. A slot is an encoder component that runs the one
// task it is given (TFFEncoder::StartTask) and queues nothing; the task's progress and
// termination events go straight to the record, and the termination frees the slot and
// starts the next queued row at once.
//
// Everything runs on the main thread, which must serve the library's main-thread queue
// (vx::CheckSynchronize, or the GUI's dispatcher): the encoders deliver their events there,
// and a start command's queue scan is posted there. The desktop program uses two slots.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <QTemporaryDir>
#include <set>
#include <utility>
#include <vector>

#include "conv_texts.h"
#include "failure_causes.h"
#include "file_settings.h"
#include "language.h"
#include "library_errors.h"
#include "machines.h"
#include "remote_caps.h"
#include "option_builder.h"
#include "output_files.h"
#include "preset_catalogue.h"
#include "vexlo/ff_decoder.h"
#include "vexlo/ff_encoder.h"

namespace vx::app {

struct TRemoteOutcome;
class TRemoteJob;

// t_Status of a record. A failed conversion (csFailed) is ours: the record keeps its reason.
// A source gone since the list was restored (csMissing) is ours too: it cannot be started.
enum TConvStatus : int32_t {
  csNormal = 0, csConverting = 1, csFinished = 2, csRemoved = 3, csQueued = 4, csFailed = 5, csMissing = 6
};
// How the last conversion of a record ended; Interrupted: the program ended while it ran;
// Skipped: not converted because its output exists (TOutputNaming::SkipExisting).
enum class TConvOutcome { None, Finished, Failed, Stopped, Interrupted, Skipped };
// What a conversion does when its output's name is taken: number it "name(n).ext" (the
// desktop program's way), replace the file, or not convert the source at all. A file that is
// a source of the list, or the output of another of its conversions, is never replaced.
enum class TOutputNaming { Number, Overwrite, SkipExisting };
// What changed in a record: its state (or anything kept in the list file), its check mark,
// or only its progress figures (never written to the list file).
enum class TRecordChange { State, Check, Progress };

struct TConvFileInfo {
  int32_t t_Status = csNormal;
  int32_t t_UsedFFEncoderID = 0;  // slot of the running or last conversion; 0 before any
  QString t_FileName;             // full path of the source
  int64_t t_Size = 0;             // bytes, as the description text said when it was added
  // --- ours ---
  QString t_Duration;             // duration text form A, from the description text
  QString t_OutputFileName;       // output of the last start (its final name once it is whole)
  TPartFile t_PartFile;           // the hidden file a running conversion writes, null otherwise
  QString t_OutputBase, t_OutputExt;  // the output's name without "(n)" and its ending
  int32_t t_FramesWritten = -1;   // pictures the last conversion encoded, -1 without pictures
  int64_t t_SourceSize = -1;      // the source's size when the last conversion started
  TConvOutcome t_Outcome = TConvOutcome::None;
  QString t_Reason;               // why the last conversion failed, or where a finished one's source is damaged
  TFailureCause t_Cause = TFailureCause::Unknown;  // the cause behind the reason
  int64_t t_DamagedAt = -1;       // microseconds into the source where it was found damaged, -1 whole
  int64_t t_ReachedTime = 0;      // microseconds of output the last conversion reached
  int64_t t_TotalTime = -1;       // microseconds the last conversion was to give, -1 unknown
  int64_t t_OutputSize = 0;       // bytes written by the last conversion
  int64_t t_DurationUs = -1;      // the source's duration when it was added, -1 unknown
  QStringList t_LogLines;         // the last warnings and errors of a failed conversion
  bool t_Checked = true;          // the row's check mark: converted by the next start
  // What the source's open told when it was added (kept in the saved list): a conversion
  // starts from these without opening the file again; t_HasSource false for a list of an
  // earlier version, whose rows are opened at their start.
  TSourceFacts t_Source;
  bool t_HasSource = false;
  int32_t t_Reports = 0;          // progress reports of the running or last conversion
  // What the last conversion's output leaves out of the source, or how it was made instead
  // (kept in the saved list).
  QStringList t_Notes;
  // The graphics card could not encode this source: it converts with the processor, and the
  // note says why (not kept in the saved list: the next start tries the card again).
  bool t_NoHardware = false;
  QString t_HardwareNote;
  // The pass running (0-based) and the passes of the conversion: loudness normalisation and
  // target sizes measure or encode once before the output is written (not kept in the list).
  int32_t t_Pass = 0, t_Passes = 1;
  TPassKind t_PassKind = TPassKind::Final;
  // The row's own settings (trim, crop, turn, tracks, subtitles, name; kept in the saved
  // list). An automatic crop holds its rectangle once measured.
  TFileSettings t_Settings;
  // The subtitle file the last start gave its task as a second input (not kept).
  QString t_SubtitleInput, t_SubtitleInputOptions;
  // The folder below the output folder the output goes to ("2024/Rome/", with a final "/";
  // kept in the saved list): a folder added keeps its tree in the output folder.
  QString t_SubFolder;
  // An output folder and a preset of the record's own (a watched folder's; kept in the saved
  // list); empty and 0: the run's.
  QString t_OutFolder;
  int32_t t_PresetID = 0;
  // The running conversion is paused (its worker waits, using no processor time); not kept:
  // a program closed while paused finishes the output as a stop does.
  bool t_Paused = false;
  // Another machine: the one converting it (empty here), the machines that lost it and why
  // the last did (not kept in the saved list).
  QString t_Machine;
  QStringList t_LostOn;
  QString t_LostReason;
};

// A row of the list: which record it shows (the list's order). Everything it shows comes
// from the record (LookOf, row_look.h).
struct TConvRow {
  int32_t RecordIndex = 0;  // 1-based
};

struct TAddFilesResult {
  int Added = 0;
  QStringList Failed;      // files that are not media files
  QString Message;         // "1 file is not media file", "3 files are not media file", or empty
  bool LibrariesFailed = false;
  QString LibraryError;
};

// The preview window's interval, ten pictures a second: a previewed conversion stays within
// a few percent of its speed without preview (bench/preview_cost.sh).
constexpr int64_t CPreviewInterval = 100000;

class TConvertScheduler {
 public:
  TConvertScheduler(const TPresetCatalogue& catalogue, const TLanguageTexts& texts, int slot_count = 2);
  ~TConvertScheduler();
  TConvertScheduler(const TConvertScheduler&) = delete;
  TConvertScheduler& operator=(const TConvertScheduler&) = delete;

  // --- what a start uses (the values in force when each task starts) ---
  QString ConvOutPath;                            // output folder
  int SelectedConvFmtID = 0;                      // preset, 1-based; below 1: preset 1
  vx::TThreadPriority Priority = vx::tpLower;     // of the conversion threads
  QString LibraryFolder;                          // default: the program folder's "LibAV"
  TOutputNaming OutputNaming = TOutputNaming::Number;
  // The quality level, size cap and encoder of the presets of today's formats.
  TModernChoice Modern;
  // A target size for every conversion (megabytes; 0 none): the video presets of today's
  // formats and the user's own take it; the others cannot start.
  double TargetMB = 0;
  // Microseconds between the pictures of a conversion's preview window: each picture costs
  // the conversion a colour conversion and a wait for the main thread.
  int64_t PreviewInterval = CPreviewInterval;

  // Adds each file as a checked row with its duration and size; files the decoder cannot
  // open are counted and reported. A file added while a slot is busy is queued at once.
  // With `sub_folders` (at the same positions as the paths), each row's output goes into that
  // folder below the output folder.
  TAddFilesResult AddFiles(const QStringList& paths, const QStringList& sub_folders = {});
  // Adds one file as a checked row from what its open told; without facts the file is not a
  // media file: its record stays without a row. Queued at once while a slot is busy (and a
  // queue scan posted when a slot is free). Returns the new record.
  int AddFile(const QString& path, const TSourceFacts* facts, const QString& sub_folder = QString());
  // "1 file is not media file", "3 files are not media file", or empty.
  QString NotMediaMessage(qsizetype failed) const;
  // Removes the rows (0-based) whose records are not converting; the records stay, removed.
  void RemoveRows(QList<int> rows);
  // Removes every row that is not converting. False, with nothing changed, while a slot is
  // busy.
  bool ClearList();
  // Appends records and their rows as a saved list had them (the list's restore), announced
  // as one insertion. The records are moved in.
  void RestoreRows(std::vector<std::pair<TConvFileInfo, bool>>&& rows);
  // Orders the rows (the queue follows the list's order). Only while no slot is busy; false
  // otherwise.
  bool SortRows(const std::function<bool(const TConvFileInfo&, const TConvFileInfo&)>& less);
  enum class TCheckChange { All, None, Invert };
  // Checks, unchecks or inverts every row. False, with nothing changed, while a slot is busy.
  bool ChangeChecks(TCheckChange change);
  // Queues the checked rows (not those converting) and posts a queue scan. False, with the
  // message, when the output folder cannot be created.
  bool StartChecked(QString* message = nullptr);
  // Gives queued rows, in list order, to free slots. Asked for while a scan is under way (from
  // an event that the scan's own work let in), it is made by that scan.
  void QueueScan();
  // Stops every conversion: records not finished go back to normal, each running task ends
  // keeping its output. Asking again while the tasks end gives up writing. With wait,
  // returns once every slot is free (serving the main-thread queue meanwhile).
  void Stop(bool wait);

  // --- pausing (the conversions' workers wait at their check points: no processor time) ---
  // Pauses or resumes the conversion of one converting record; false when it is not
  // converting (or not paused, or already paused).
  bool PauseRecord(int record);
  bool ResumeRecord(int record);
  // The whole run: every running conversion paused and no queued row started; resuming lets
  // them all go on and starts queued rows again.
  void PauseAll();
  void ResumeAll();
  // No queued row starts any more; the conversions running go on to their end, and then the
  // run is paused (ResumeAll goes on).
  void PauseAfterCurrent();
  bool QueueHeld() const { return FQueueHeld; }
  // Conversions paused, or the queue held: the run waits for a resume.
  bool PauseAsked() const;
  // A pause asked for has taken hold: nothing converts, and something waits for a resume
  // (a paused conversion or a held queue with rows in it).
  bool RunPaused() const;
  // Queues one row (not converting, not queued) and starts it when a slot is free and the
  // queue is not held: a file a watched folder hands over. False when it cannot be queued.
  // A folder and a preset of its own (a watched folder's) go with it; empty and 0: the run's.
  bool QueueRecord(int record, const QString& out_folder = QString(), int preset = 0);
  // Changes the number of slots (1..64); only while every slot is free (false otherwise).
  bool SetSlotCount(int count);

  // Starts the record's task on the slot (marked busy by the caller); false when it could
  // not start (the record is then failed, with its reason, and the slot free).
  bool MySelectConvertFile(int slot, int record);

  int FindFreeFFEncoder() const;  // first free slot (1-based), 0 when none
  // Conversions that will run beside the record's when it starts: the busy slots and the
  // rows waiting, at most the slot count.
  int ConcurrentJobs(int record) const;
  int CheckAllFFEncoder() const;  // busy slots
  int SlotCount() const { return static_cast<int>(FSlots.size()); }
  // 1-based row of a record, 0 when no row shows it.
  int GetConvItemIndex(int record) const;
  // Nothing queued and every slot free.
  bool Idle() const;

  const std::vector<TConvFileInfo>& Records() const { return FRecords; }
  const TConvFileInfo& Record(int index) const { return FRecords[static_cast<size_t>(index - 1)]; }
  const std::vector<TConvRow>& Rows() const { return FRows; }
  // The record of a row (0-based).
  const TConvFileInfo& RecordOfRow(int row) const { return Record(FRows[static_cast<size_t>(row)].RecordIndex); }
  void SetChecked(int row, bool checked);
  // Gives a row (0-based) its own settings; not while it converts (false).
  bool SetRowSettings(int row, const TFileSettings& settings);
  // The slot's encoder: its settings (progress interval, preview, hooks) and the pause of its
  // conversion are the caller's; its tasks are the scheduler's.
  vx::TFFEncoder& Encoder(int slot) { return *FSlots[static_cast<size_t>(slot - 1)].Encoder; }
  TOptionBuilder& Builder() { return FBuilder; }
  TLibraryErrors& LibraryErrors() { return FErrors; }

  // --- other machines (scheduler_remote.cpp) ---
  // Remote slots beside the local ones: each machine's slots, given rows its answer to the
  // check (caps) says it converts as this program would. Set while no remote slot is busy;
  // false otherwise. Remote rows need Qt's event loop on the main thread (QProcess).
  bool SetMachines(const QList<TMachine>& machines, const QList<TRemoteCaps>& caps, const TSshCommand& ssh,
                   const QString& program = QStringLiteral("vidod-convert"));
  int RemoteSlotCount() const { return static_cast<int>(FRemote.size()); }
  // Stops (SIGSTOP) or continues the conversions on other machines; the local slots' pause is
  // their encoders'.
  void PauseRemote(bool paused);
  // A machine that says nothing this long while converting is lost (milliseconds).
  int RemoteSilenceLimitMs = 120000;
  // This program's version, which a machine's must match (major.minor).
  QString Version;

  // --- what the view hears (on the main thread) ---
  std::function<void(int record, TRecordChange what)> OnRecordChanged;
  // Around every insertion and removal of rows (0-based, first..last inclusive).
  std::function<void(int first, int last)> OnRowsInserting, OnRowsRemoving;
  std::function<void()> OnRowsInserted, OnRowsRemoved;
  // Around a change of the rows' order.
  std::function<void()> OnLayoutChanging, OnLayoutChanged;
  std::function<void(int record)> OnTaskStarted;
  std::function<void(int record, const vx::TProgressInfo& info)> OnProgress;
  std::function<void(int record)> OnTaskEnded;  // finished, failed or stopped: see the record
  // A slot became free (its conversion is over, or did not start); the queued rows that could
  // start have started (on this slot too) when a conversion's end calls it.
  std::function<void()> OnSlotFreed;
  // The run's pause changed: a pause or resume was asked for, or a held queue's last
  // running conversion ended (RunPaused tells the state).
  std::function<void()> OnPauseChanged;

 private:
  struct TSlot {
    std::unique_ptr<vx::TFFEncoder> Encoder;  // holds the slot's one task while it is busy
    bool Busy = false;      // the slot's status: busy from the queue scan until its task is gone
    bool Running = false;   // its task was started; the task's termination notice ends it
    bool Stopping = false;  // a stop was asked for
    int Record = 0;         // record of the task
    int Task = -1;          // the task's index in the slot's encoder, -1 none
    uint64_t LogMark = 0;
    std::vector<const void*> TaskAddresses;
    bool Hardware = false;  // the task encodes on the graphics card
    // The passes of the record's conversion, the one running, the preset and source they are
    // made from, the folder of the pass logs (removed with the slot's task in every outcome)
    // and the loudness the first pass measured.
    std::vector<TPassKind> Passes;
    size_t Pass = 0;
    TConvertFmtInfo Preset;  // a copy: the catalogue may be built again meanwhile (the editor)
    QString OutFolder;       // the record's output folder
    TSourceFacts Source;
    std::unique_ptr<QTemporaryDir> PassDir;
    std::optional<TLoudnessMeasure> Loudness;
    // A target size: its bytes, what is not video of them, and the video rate's scale of a
    // second try of the last pass (one at most) when the output missed it.
    double TargetBytes = 0, OtherBytes = 0, RateScale = 1;
    bool Retried = false;
  };

  struct TRemoteSlot {
    TMachine Machine;
    TRemoteCaps Caps;
    std::unique_ptr<TRemoteJob> Job;  // the running job, null when the slot is free
    int Record = 0;
    bool Stopping = false;
  };
  bool MyDoAddFile(vx::TInputOptions& in, vx::TOutputOptions& out, int slot, int record);
  // Sets the builder up for the slot's record and pass (the preset, source and passes
  // recorded in the slot).
  void PrepareBuilder(int slot, int record);
  // Ends a pass before the last that finished and starts the next on the same slot; false
  // when the record failed instead (the slot is then free).
  bool NextPass(int slot);
  // A finished last pass whose output missed the target size (more than half a percent over
  // or 2.5 % under): the pass again at a rate scaled by the miss, once. True when it started.
  bool RetryForTarget(int slot);
  // Remote slots are numbered after the local ones: SlotCount() + 1 ...
  bool IsRemoteSlot(int slot) const { return slot > SlotCount(); }
  int FindFreeRemoteSlot(int record);
  QString WhyNotOnMachine(int remote, int record);
  bool StartRemote(int slot, int record);
  void RemoteProgress(int slot, const vx::TProgressInfo& info);
  void RemoteEnded(int slot, const TRemoteOutcome& outcome);
  int RemoteBusy() const;
  void StopRemote();
  void FFEncoderProgress(int slot, const vx::TProgressInfo& info);
  void FFEncoderTerminate(int slot, const vx::TTerminateInfo& info);
  // Removes the slot's task and frees the slot.
  void ReleaseSlot(int slot);
  void MarkFailed(int record, const QString& reason, TFailureCause cause = TFailureCause::Unknown);
  // Whether an existing file may be replaced by an output (TOutputNaming::Overwrite): not a
  // folder, not a source of the list and not an output of the list (compared as files, so
  // that another name of the same file counts too).
  bool MayReplace(const QString& path);
  // Gives a conversion's hidden file its final name (false, with the reason, when it cannot),
  // or removes it.
  bool PublishOutput(TConvFileInfo& r, QString* reason);
  // Why no output could be reserved in the folder (the system's error code and message), in
  // plain words where the cause is known.
  QString OutputFolderFailure(const QString& folder, const QString& why, int code, TFailureCause* cause) const;
  // The reason of a failed conversion in plain words, or the engine's message with the
  // library's line where no cause is recognised.
  QString PlainReason(const TConvFileInfo& r, const QString& message, const QString& line,
                      TFailureCause* cause = nullptr) const;
  void DiscardOutput(TConvFileInfo& r);
  void PostQueueScan();
  void MakeSlots(int count);
  void PauseChanged() {
    if (OnPauseChanged) OnPauseChanged();
  }
  TConvFileInfo& Rec(int index) { return FRecords[static_cast<size_t>(index - 1)]; }
  // Tells the view that a record changed.
  // A record whose conversion starts on `slot`: converting, the last run's outcome and
  // figures cleared.
  static void MarkConverting(TConvFileInfo& r, int slot);
  void Changed(int record, TRecordChange what = TRecordChange::State);
  void RowIndexChanged() { FRowIndexValid = false; }
  void RemoveRow(size_t row);
  // The library's line behind a failure on the main thread, appended to the reason.
  QString WithLibraryLine(const QString& reason, const std::string& line) const;

  const TPresetCatalogue& FCatalogue;
  const TLanguageTexts& FTexts;
  TLibraryErrors FErrors;
  std::vector<TSlot> FSlots;
  std::vector<std::unique_ptr<TRemoteSlot>> FRemote;
  TSshCommand FSsh;
  QString FRemoteProgram;
  std::vector<TConvFileInfo> FRecords;
  std::vector<TConvRow> FRows;
  // The row of each record (0-based, -1 none), made again after the rows changed.
  mutable std::vector<int> FRowOfRecord;
  mutable bool FRowIndexValid = false;
  vx::TFFDecoder FAddDecoder;  // reads the files being added
  TOptionBuilder FBuilder;
  // Measures the black bars of a row whose crop is automatic, before its first conversion;
  // false with the reason when the source's pictures cannot be read.
  bool ResolveAutoCrop(TConvFileInfo& r, QString* reason);
  vx::TFFDecoder FCropDecoder;
  // The files (device, inode) that an overwriting output never replaces: the sources of the
  // records up to FKeptCounted and the outputs published.
  std::set<std::pair<uint64_t, uint64_t>> FKeptFiles;
  size_t FKeptCounted = 0;
  bool FScanning = false;   // a queue scan is under way
  bool FScanAgain = false;  // a scan was asked for meanwhile
  bool FQueueHeld = false;  // no queued row starts (a pause of the run)
  // Posted calls and late events check that the scheduler still exists.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace vx::app
