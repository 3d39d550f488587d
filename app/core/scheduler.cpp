#include "scheduler.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <QFile>
#include <QFileInfo>

#include "conv_texts.h"
#include "failure_causes.h"
#include "media_paths.h"
#include "output_files.h"
#include "remote_job.h"
#include "row_look.h"
#include "settings.h"
#include "vexlo/custom_ffmpeg.h"
#include "vexlo/platform.h"
#include "vexlo/video_filters.h"

namespace vx::app {

namespace {

QString FromLib(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TConvertScheduler::TConvertScheduler(const TPresetCatalogue& catalogue, const TLanguageTexts& texts, int slot_count)
    : FCatalogue(catalogue), FTexts(texts) {
  LibraryFolder = ProgramDir() + QStringLiteral("LibAV");
  MakeSlots(slot_count);
}

void TConvertScheduler::MakeSlots(int slot_count) {
  slot_count = std::clamp(slot_count, 1, 64);
  const size_t had = FSlots.size();
  FSlots.resize(static_cast<size_t>(slot_count));
  std::weak_ptr<int> alive = FAlive;
  for (int i = static_cast<int>(had); i < slot_count; ++i) {
    TSlot& s = FSlots[static_cast<size_t>(i)];
    s.Encoder = std::make_unique<vx::TFFEncoder>();
    const int slot = i + 1;
    s.Encoder->OnProgress = [this, alive, slot](void*, const vx::TProgressInfo& p) {
      if (!alive.expired()) FFEncoderProgress(slot, p);
    };
    s.Encoder->OnTerminate = [this, alive, slot](void*, const vx::TTerminateInfo& t) {
      if (!alive.expired()) FFEncoderTerminate(slot, t);
    };
  }
}

TConvertScheduler::~TConvertScheduler() {
  // Events still on their way find the scheduler gone; the encoders stop their tasks and
  // wait for them as they go.
  FAlive.reset();
  FRemote.clear();  // each remote job stops and cleans up as it goes
  for (TSlot& s : FSlots) {
    s.Encoder->OnProgress = nullptr;
    s.Encoder->Stop(true);
  }
  FSlots.clear();
}

// --- slots and rows ---

int TConvertScheduler::FindFreeFFEncoder() const {
  for (size_t i = 0; i < FSlots.size(); ++i)
    if (!FSlots[i].Busy) return static_cast<int>(i) + 1;
  return 0;
}

int TConvertScheduler::CheckAllFFEncoder() const {
  int n = RemoteBusy();
  for (const TSlot& s : FSlots) n += s.Busy ? 1 : 0;
  return n;
}

int TConvertScheduler::GetConvItemIndex(int record) const {
  if (!FRowIndexValid || FRowOfRecord.size() < FRecords.size()) {
    FRowOfRecord.assign(FRecords.size(), -1);
    for (size_t i = 0; i < FRows.size(); ++i)
      if (FRows[i].RecordIndex >= 1) FRowOfRecord[static_cast<size_t>(FRows[i].RecordIndex - 1)] = static_cast<int>(i);
    FRowIndexValid = true;
  }
  if (record < 1 || static_cast<size_t>(record) > FRowOfRecord.size()) return 0;
  return FRowOfRecord[static_cast<size_t>(record - 1)] + 1;
}

bool TConvertScheduler::Idle() const {
  if (CheckAllFFEncoder() > 0) return false;
  for (const TConvFileInfo& r : FRecords)
    if (r.t_Status == csQueued) return false;
  return true;
}

void TConvertScheduler::Changed(int record, TRecordChange what) {
  if (OnRecordChanged && GetConvItemIndex(record) > 0) OnRecordChanged(record, what);
}

void TConvertScheduler::SetChecked(int row, bool checked) {
  const int record = FRows[static_cast<size_t>(row)].RecordIndex;
  Rec(record).t_Checked = checked;
  Changed(record, TRecordChange::Check);
}

void TConvertScheduler::PostQueueScan() {
  std::weak_ptr<int> alive = FAlive;
  vx::MyPostToMainThread([this, alive] {
    if (!alive.expired()) QueueScan();
  });
}

QString TConvertScheduler::WithLibraryLine(const QString& reason, const std::string& line) const {
  if (line.empty() || reason.contains(FromLib(line))) return reason;
  return reason.isEmpty() ? FromLib(line) : reason + QStringLiteral(" (") + FromLib(line) + QLatin1Char(')');
}

void TConvertScheduler::MarkFailed(int record, const QString& reason, TFailureCause cause) {
  TConvFileInfo& r = Rec(record);
  r.t_Status = csFailed;
  r.t_Outcome = TConvOutcome::Failed;
  r.t_Reason = reason;
  r.t_Cause = cause;
  Changed(record);
  if (OnTaskEnded) OnTaskEnded(record);
}

// --- adding files ---

TAddFilesResult TConvertScheduler::AddFiles(const QStringList& paths, const QStringList& sub_folders) {
  TAddFilesResult result;
  if (paths.isEmpty()) return result;
  if (!FAddDecoder.AVLibLoaded() && !FAddDecoder.LoadAVLib(LibraryFolder.toStdString())) {
    // Nothing can be read without the libraries: adding ends here.
    result.LibrariesFailed = true;
    result.LibraryError = FromLib(FAddDecoder.LastErrMsg());
    return result;
  }
  // Opening a file and finding what its streams hold is mostly decoding a few pictures: the
  // files are read on as many threads as there are cores (each with a decoder of its own),
  // so a batch's start keeps every core busy; the rows come in the order given.
  std::vector<std::optional<TSourceFacts>> facts(static_cast<size_t>(paths.size()));
  std::atomic<qsizetype> next{0};
  const auto read = [&](vx::TFFDecoder& decoder) {
    for (qsizetype i = next++; i < paths.size(); i = next++) {
      if (!decoder.LoadFile(paths[i].toStdString())) continue;
      facts[static_cast<size_t>(i)] = SourceFactsOf(decoder);
      decoder.CloseFile();
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t helpers = std::min<size_t>(cores, static_cast<size_t>(paths.size())) - 1;
  std::vector<std::thread> threads;
  const std::string library_folder = LibraryFolder.toStdString();
  for (size_t k = 0; k < helpers; ++k)
    threads.emplace_back([&] {
      vx::TFFDecoder decoder;
      if (decoder.LoadAVLib(library_folder)) read(decoder);
    });
  read(FAddDecoder);
  for (std::thread& t : threads) t.join();
  for (qsizetype i = 0; i < paths.size(); ++i) {
    const std::optional<TSourceFacts>& f = facts[static_cast<size_t>(i)];
    AddFile(paths[i], f ? &*f : nullptr, i < sub_folders.size() ? sub_folders[i] : QString());
    if (f)
      ++result.Added;
    else
      result.Failed << paths[i];
  }
  result.Message = NotMediaMessage(result.Failed.size());
  return result;
}

int TConvertScheduler::AddFile(const QString& path, const TSourceFacts* facts, const QString& sub_folder) {
  TConvFileInfo rec;
  // A file added while the run goes on (or waits paused) joins it.
  rec.t_Status = facts && (CheckAllFFEncoder() > 0 || FQueueHeld) ? csQueued : csNormal;
  rec.t_FileName = path;
  rec.t_SubFolder = SafeSubFolder(sub_folder) ? WithFinalSlash(sub_folder) : QString();
  FRecords.push_back(rec);
  const int index = static_cast<int>(FRecords.size());
  if (!facts) return index;  // not a media file: the record stays, without a row

  TConvFileInfo& r = Rec(index);
  r.t_Source = *facts;
  r.t_Source.FileName = path;
  r.t_HasSource = true;
  r.t_Size = facts->Size;
  r.t_DurationUs = facts->Duration > 0 ? facts->Duration : -1;
  r.t_Duration = r.t_DurationUs > 0 ? TimeText(r.t_DurationUs / 1000000) : QStringLiteral("N/A");
  r.t_Checked = true;
  const int at = static_cast<int>(FRows.size());
  if (OnRowsInserting) OnRowsInserting(at, at);
  FRows.push_back({index});
  RowIndexChanged();
  if (OnRowsInserted) OnRowsInserted();
  if (r.t_Status == csQueued && FindFreeFFEncoder() > 0 && !FQueueHeld) PostQueueScan();
  return index;
}

QString TConvertScheduler::NotMediaMessage(qsizetype failed) const {
  if (failed == 1) return QStringLiteral("1 ") + FTexts.MainMsg_Str1;
  if (failed > 1) return QString::number(failed) + QLatin1Char(' ') + FTexts.MainMsg_Str2;
  return QString();
}

void TConvertScheduler::RestoreRows(std::vector<std::pair<TConvFileInfo, bool>>&& rows) {
  if (rows.empty()) return;
  const int first = static_cast<int>(FRows.size());
  // One insertion for the whole list: a view hears of it once.
  if (OnRowsInserting) OnRowsInserting(first, first + static_cast<int>(rows.size()) - 1);
  FRecords.reserve(FRecords.size() + rows.size());
  FRows.reserve(FRows.size() + rows.size());
  for (auto& [record, checked] : rows) {
    FRecords.push_back(std::move(record));
    FRecords.back().t_Checked = checked;
    FRows.push_back({static_cast<int32_t>(FRecords.size())});
  }
  RowIndexChanged();
  if (OnRowsInserted) OnRowsInserted();
}

bool TConvertScheduler::SortRows(const std::function<bool(const TConvFileInfo&, const TConvFileInfo&)>& less) {
  if (CheckAllFFEncoder() > 0) return false;
  if (OnLayoutChanging) OnLayoutChanging();
  std::stable_sort(FRows.begin(), FRows.end(), [&](const TConvRow& a, const TConvRow& b) {
    return less(Rec(a.RecordIndex), Rec(b.RecordIndex));
  });
  RowIndexChanged();
  if (OnLayoutChanged) OnLayoutChanged();
  return true;
}

// --- list commands ---

void TConvertScheduler::RemoveRow(size_t row) {
  const int at = static_cast<int>(row);
  if (OnRowsRemoving) OnRowsRemoving(at, at);
  TConvFileInfo& r = Rec(FRows[row].RecordIndex);
  r.t_Status = csRemoved;
  // A removed record is never converted again: what its source's open told goes.
  std::vector<TStreamFact>().swap(r.t_Source.Streams);
  r.t_Notes.clear();
  FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(row));
  RowIndexChanged();
  if (OnRowsRemoved) OnRowsRemoved();
}

void TConvertScheduler::RemoveRows(QList<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
    if (*it < 0 || static_cast<size_t>(*it) >= FRows.size()) continue;
    if (Rec(FRows[static_cast<size_t>(*it)].RecordIndex).t_Status == csConverting) continue;
    RemoveRow(static_cast<size_t>(*it));
  }
}

bool TConvertScheduler::ClearList() {
  if (CheckAllFFEncoder() > 0) return false;
  for (size_t i = FRows.size(); i-- > 0;)
    if (Rec(FRows[i].RecordIndex).t_Status != csConverting) RemoveRow(i);
  return true;
}

bool TConvertScheduler::ChangeChecks(TCheckChange change) {
  if (CheckAllFFEncoder() > 0) return false;
  for (const TConvRow& row : FRows) {
    TConvFileInfo& r = Rec(row.RecordIndex);
    r.t_Checked = change == TCheckChange::All || (change == TCheckChange::Invert && !r.t_Checked);
    Changed(row.RecordIndex, TRecordChange::Check);
  }
  return true;
}

// --- starting ---

bool TConvertScheduler::StartChecked(QString* message) {
  // The folder gets its final "/" here too: a name is the folder followed by the file name.
  ConvOutPath = WithFinalSlash(ConvOutPath.trimmed());
  if (ConvOutPath.isEmpty() || !QDir().mkpath(ConvOutPath) || !QFileInfo(ConvOutPath).isDir()) {
    if (message) *message = FTexts.MainMsg_Str4 + QLatin1Char(' ') + ConvOutPath;
    return false;
  }
  if (SelectedConvFmtID < 1 || static_cast<size_t>(SelectedConvFmtID) > FCatalogue.ConvertFmtInfo.size())
    SelectedConvFmtID = 1;
  // A start lets a held queue go again.
  const bool was_held = FQueueHeld;
  FQueueHeld = false;
  for (const TConvRow& row : FRows) {
    if (row.RecordIndex < 1) continue;
    TConvFileInfo& r = Rec(row.RecordIndex);
    if (!r.t_Checked) continue;
    // A row converting right now is not started a second time; a missing source not at all.
    if (r.t_Status == csConverting || r.t_Status == csMissing) continue;
    // What the last conversion showed goes.
    r.t_OutputFileName.clear();
    r.t_ReachedTime = 0;
    r.t_OutputSize = 0;
    r.t_TotalTime = -1;
    r.t_Reports = 0;
    r.t_Status = csQueued;
    r.t_Outcome = TConvOutcome::None;
    r.t_Reason.clear();
    r.t_DamagedAt = -1;
    Changed(row.RecordIndex);
  }
  PostQueueScan();
  if (was_held) PauseChanged();
  return true;
}

void TConvertScheduler::QueueScan() {
  // One scan at a time. A scan may serve the main-thread queue (a task that goes waits for
  // its worker's last step), where another conversion's end asks for a scan: the scan under
  // way makes it, looking at the list once more when it is through.
  if (FQueueHeld) return;
  if (FScanning) {
    FScanAgain = true;
    return;
  }
  struct TScanning {
    bool& Flag;
    explicit TScanning(bool& flag) : Flag(flag) { Flag = true; }
    ~TScanning() { Flag = false; }
  } scanning(FScanning);
  do {
    FScanAgain = false;
    for (size_t i = 0; i < FRows.size(); ++i) {
      const int record = FRows[i].RecordIndex;
      if (FQueueHeld) break;
      if (record < 1 || Rec(record).t_Status != csQueued) continue;
      const int slot = FindFreeFFEncoder();
      if (slot == 0) {
        // Every local slot is busy: a free slot of another machine that can convert the row.
        if (FRemote.empty()) break;
        const int remote = FindFreeRemoteSlot(record);
        if (remote == 0 && RemoteBusy() == RemoteSlotCount()) break;
        if (remote != 0) StartRemote(remote, record);
        continue;
      }
      FSlots[static_cast<size_t>(slot - 1)].Busy = true;
      MySelectConvertFile(slot, record);
    }
  } while (FScanAgain);
}

void TConvertScheduler::MarkConverting(TConvFileInfo& r, int slot) {
  r.t_Status = csConverting;
  r.t_UsedFFEncoderID = slot;
  r.t_Outcome = TConvOutcome::None;
  r.t_Reason.clear();
  r.t_Cause = TFailureCause::Unknown;
  r.t_DamagedAt = -1;
  r.t_ReachedTime = 0;
  r.t_OutputSize = 0;
  r.t_TotalTime = -1;
  r.t_Reports = 0;
}

int TConvertScheduler::ConcurrentJobs(int record) const {
  // The busy slots (this one among them) and the rows still waiting for a slot.
  int jobs = CheckAllFFEncoder();
  for (const TConvRow& row : FRows)
    if (row.RecordIndex >= 1 && row.RecordIndex != record && FRecords[static_cast<size_t>(row.RecordIndex - 1)].t_Status == csQueued)
      ++jobs;
  return std::clamp(jobs, 1, SlotCount());
}

bool TConvertScheduler::MySelectConvertFile(int slot, int record) {
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  vx::TFFEncoder& enc = *s.Encoder;
  enc.PreviewInterval = PreviewInterval;
  const uint64_t mark = FErrors.Mark();
  const uint32_t main_thread = vx::CurrentThreadID();
  auto fail = [&](const QString& reason, TFailureCause cause = TFailureCause::Unknown) {
    s.Busy = false;
    s.PassDir.reset();
    s.Passes.clear();
    MarkFailed(record, reason, cause);
    if (OnSlotFreed) OnSlotFreed();
    return false;
  };

  if (!enc.AVLibLoaded() && !enc.LoadAVLib(LibraryFolder.toStdString()))
    return fail(FromLib(enc.LastErrMsg()));
  vx::register_vf_eq();  // harmless when repeated
  vx::register_vf_hue();

  vx::TFFDecoder& decoder = enc.Decoder();
  TConvFileInfo& r = Rec(record);
  // The facts read when the file was added say what the conversion needs: the file is not
  // opened again here (only the engine opens it). A row of an earlier list is opened.
  const bool known = r.t_HasSource;
  if (known && !QFileInfo(r.t_FileName).isFile()) {
    r.t_LogLines.clear();
    const TFailureCause cause = SourceCause(r.t_FileName);
    return fail(FailureText(cause, {}, FTexts), cause);
  }
  if (!known && !decoder.LoadFile(r.t_FileName.toStdString())) {
    // In plain words; the library's line stays for the details.
    const std::string line = FErrors.LastErrorOfThread(main_thread, mark);
    r.t_LogLines.clear();
    if (!decoder.LastErrMsg().empty()) r.t_LogLines << FromLib(decoder.LastErrMsg());
    if (!line.empty() && !r.t_LogLines.contains(FromLib(line))) r.t_LogLines << FromLib(line);
    const TFailureCause cause = SourceCause(r.t_FileName);
    return fail(FailureText(cause, {}, FTexts), cause);
  }
  // The record's own preset and folder (a watched folder's), else the run's; a folder added
  // keeps its tree below the output folder.
  const int preset_id = r.t_PresetID >= 1 && static_cast<size_t>(r.t_PresetID) <= FCatalogue.ConvertFmtInfo.size()
                            ? r.t_PresetID
                            : (SelectedConvFmtID < 1 ? 1 : SelectedConvFmtID);
  // Only the folders below the output folder are made here: an output folder that went
  // (an unplugged disk) is a failure, not a new folder where its mount point was.
  const QString base_folder = WithFinalSlash(r.t_OutFolder.isEmpty() ? ConvOutPath : r.t_OutFolder);
  const QString out_folder = base_folder + r.t_SubFolder;
  if (!r.t_SubFolder.isEmpty() && QFileInfo(base_folder).isDir() && !QFileInfo(out_folder).isDir() &&
      !QDir().mkpath(out_folder)) {
    if (!known) decoder.CloseFile();
    return fail(FTexts.MainMsg_Str4 + QLatin1Char(' ') + out_folder);
  }
  const TConvertFmtInfo& preset = FCatalogue.Preset(preset_id);
  if (preset.t_GroupID == 0 && (known ? r.t_Source.AudioStreamIndex : decoder.FirstAudioStreamIndex()) < 0) {
    decoder.CloseFile();
    r.t_LogLines.clear();
    return fail(FTexts.CauseNoSound, TFailureCause::NoSound);
  }
  if (QString why; !ResolveAutoCrop(r, &why)) {
    decoder.CloseFile();
    r.t_LogLines.clear();
    return fail(why);
  }
  if (preset.t_Modern > 0 || preset.t_IsUser || TargetMB > 0 || !r.t_Settings.IsDefault()) {
    // A preset of today's formats (or the user's own) may find nothing in the source it can
    // use; a target size may be too small for the source's length; the row's settings may
    // not fit the source or the preset.
    TOptionBuilder probe;
    probe.SetSource(known ? r.t_Source : SourceFactsOf(decoder));
    probe.LoadPreset(preset, out_folder);
    probe.Modern = Modern;
    probe.Modern.Texts = &FTexts;
    probe.User.TargetMB = r.t_Settings.TargetSizeMB > 0 ? r.t_Settings.TargetSizeMB : TargetMB;
    probe.User.Texts = &FTexts;
    probe.Settings = r.t_Settings;
    probe.Texts = &FTexts;
    if (const QString why = probe.Problem(); !why.isEmpty()) {
      decoder.CloseFile();
      r.t_LogLines.clear();
      return fail(why);
    }
  }
  r.t_SourceSize = QFileInfo(r.t_FileName).size();

  MarkConverting(r, slot);
  Changed(record);
  s.Record = record;
  s.LogMark = mark;

  bool started = false;
  try {
    if (known)
      FBuilder.SetSource(r.t_Source);
    else
      FBuilder.SetDecoder(decoder);
    s.Source = FBuilder.Source();
    s.Preset = preset;
    s.OutFolder = out_folder;
    s.Pass = 0;
    s.Loudness.reset();
    s.PassDir.reset();
    s.RateScale = 1;
    s.Retried = false;
    PrepareBuilder(slot, record);
    {
      const TUserPlan plan = FBuilder.FinalPlan();
      s.TargetBytes = plan.TargetBytes;
      s.OtherBytes = plan.OtherBytes;
    }
    s.Passes = FBuilder.Passes();
    r.t_Pass = 0;
    r.t_Passes = static_cast<int32_t>(s.Passes.size());
    if (s.Passes.size() > 1) {
      // The pass logs go into a folder of the slot's own, removed with its task.
      s.PassDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vidod-passes-XXXXXX"));
      if (!s.PassDir->isValid()) {
        const QString why = s.PassDir->errorString();
        decoder.CloseFile();
        return fail(QStringLiteral("cannot make a folder for the pass logs in %1: %2").arg(QDir::tempPath(), why));
      }
      FBuilder.User.PassLog = s.PassDir->path() + QStringLiteral("/pass");
    }
    vx::TOutputOptions out = FBuilder.GetOutputOptions(&r.t_OutputExt);
    r.t_Notes = FBuilder.Notes();
    if (!r.t_HardwareNote.isEmpty()) r.t_Notes << r.t_HardwareNote;
    vx::TInputOptions in = FBuilder.GetInputOptions();
    QString subtitle_options;
    r.t_SubtitleInput = FBuilder.SubtitleInput(&subtitle_options);
    r.t_SubtitleInputOptions = subtitle_options;
    if (r.t_Settings.CropMode == TCropMode::Auto && r.t_Settings.Crop.Valid() && r.t_Source.Width > 0 &&
        r.t_Settings.Crop.Width >= r.t_Source.Width && r.t_Settings.Crop.Height >= r.t_Source.Height)
      r.t_Notes << FTexts.FsNoteNoBars;
    s.Hardware = QString::fromStdString(in.Options).contains(QLatin1String("-vaapi_device"));
    r.t_OutputBase = FBuilder.OutputBaseName();
    if (OutputNaming == TOutputNaming::SkipExisting && QFileInfo::exists(r.t_OutputBase + r.t_OutputExt)) {
      // Converted before: the source is left as it is.
      decoder.CloseFile();
      r.t_Status = csNormal;
      r.t_Outcome = TConvOutcome::Skipped;
      r.t_OutputFileName = QFileInfo(r.t_OutputBase + r.t_OutputExt).absoluteFilePath();
      s.Busy = false;
      Changed(record);
      if (OnTaskEnded) OnTaskEnded(record);
      if (OnSlotFreed) OnSlotFreed();
      return false;
    }
    started = MyDoAddFile(in, out, slot, record);
  } catch (const std::exception& e) {
    decoder.CloseFile();
    return fail(FromLib(e.what()));
  }
  decoder.CloseFile();
  return started;
}

bool TConvertScheduler::MyDoAddFile(vx::TInputOptions& in, vx::TOutputOptions& out, int slot, int record) {
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  vx::TFFEncoder& enc = *s.Encoder;
  const uint32_t main_thread = vx::CurrentThreadID();
  TConvFileInfo& r = Rec(record);
  // The name the output is meant to get (the builder numbers past a name that is taken; an
  // overwriting output means the name itself).
  r.t_OutputFileName = OutputNaming == TOutputNaming::Overwrite
                           ? QFileInfo(r.t_OutputBase + r.t_OutputExt).absoluteFilePath()
                           : FromLib(out.FileName);
  r.t_FramesWritten = -1;
  auto fail = [&](const QString& reason, TFailureCause cause = TFailureCause::Unknown) {
    s.Busy = false;
    s.PassDir.reset();
    s.Passes.clear();
    DiscardOutput(r);
    MarkFailed(record, WithLibraryLine(reason, FErrors.LastErrorOfThread(main_thread, s.LogMark)), cause);
    if (OnSlotFreed) OnSlotFreed();
    return false;
  };

  const TPassKind kind = s.Pass < s.Passes.size() ? s.Passes[s.Pass] : TPassKind::Final;
  r.t_PassKind = kind;
  // The engine writes a hidden file of ours; the output gets its name when it is whole. A
  // pass before the last writes nothing (the null format).
  QString why;
  int code = 0;
  TFileHandle part_fd;
  if (kind != TPassKind::Final) {
    out.Options = FBuilder.PassOptionText(kind).toStdString();
    // Nothing is opened for the null format; the name only says so (as "-" does for the tool).
    static const std::string CNoFile(1, '-');
    out.FileName = CNoFile;
    out.AudioHook = out.VideoInputHook = out.VideoOutputHook = false;
  } else {
    r.t_PartFile = ReservePartFile(r.t_OutputBase, r.t_OutputExt, &why, &code, &part_fd);
  }
  if (kind == TPassKind::Final && r.t_PartFile.IsNull()) {
    TFailureCause cause = TFailureCause::Unknown;
    const QString reason = OutputFolderFailure(QFileInfo(r.t_OutputFileName).absolutePath(), why, code, &cause);
    return fail(reason, cause);
  }
  if (kind == TPassKind::Final) {
    out.FileName = r.t_PartFile.Path.toStdString();
    // Written through the descriptor: the name is only looked at again to give it its final
    // name, once it is checked to be still our file.
    out.FileDescriptor = part_fd.Get();
    out.Options += " -y";  // the file is ours: reserved above
  }

  const int task = enc.AddTask(in.FileName, &in);
  if (task < 0) {
    // The source does not open (it changed since it was added, or went): said in the words
    // adding uses; the library's lines stay for the details.
    r.t_LogLines.clear();
    if (!enc.LastErrMsg().empty()) r.t_LogLines << FromLib(enc.LastErrMsg());
    const std::string line = FErrors.LastErrorOfThread(main_thread, s.LogMark);
    if (!line.empty() && !r.t_LogLines.contains(FromLib(line))) r.t_LogLines << FromLib(line);
    const TFailureCause cause = SourceCause(r.t_FileName);
    s.Busy = false;
    s.PassDir.reset();
    s.Passes.clear();
    DiscardOutput(r);
    MarkFailed(record, FailureText(cause, {}, FTexts), cause);
    if (OnSlotFreed) OnSlotFreed();
    return false;
  }
  if (!r.t_SubtitleInput.isEmpty()) {
    // The row's subtitle file: the task's second input, mapped by the output options.
    vx::TInputOptions sub;
    sub.FileName = r.t_SubtitleInput.toStdString();
    sub.Options = (r.t_SubtitleInputOptions + QStringLiteral(" -protocol_whitelist file")).trimmed().toStdString();
    if (enc.AddInput(task, sub.FileName, &sub) < 0) {
      const QString reason = FTexts.FsErrSubFile.arg(r.t_SubtitleInput);
      enc.RemoveTask(task);
      return fail(reason);
    }
  }
  if (enc.SetOutput(task, out.FileName, &out) < 0) {
    const QString reason = FromLib(enc.LastErrMsg());
    enc.RemoveTask(task);
    return fail(reason);
  }
  s.TaskAddresses = enc.FFmpegs(task)->LogSenders();
  FErrors.WatchTask(s.TaskAddresses);
  // The loudness analysis is told in the log when the pass ends.
  if (kind == TPassKind::MeasureLoudness && !s.TaskAddresses.empty()) FErrors.CaptureTask(s.TaskAddresses[0]);

  Changed(record);
  enc.ThreadPriority = Priority;
  s.Task = task;
  s.Running = true;
  s.Stopping = false;
  if (OnTaskStarted && s.Pass == 0) OnTaskStarted(record);
  // The encoder runs the task it is given; its termination notice ends the record's
  // conversion and frees the slot (FFEncoderTerminate).
  if (!enc.StartTask(task)) {
    const QString reason = FromLib(enc.LastErrMsg());
    s.Running = false;
    ReleaseSlot(slot);
    DiscardOutput(r);
    MarkFailed(record, reason);
    if (OnSlotFreed) OnSlotFreed();
    return false;
  }
  return true;
}

// --- events ---

void TConvertScheduler::FFEncoderProgress(int slot, const vx::TProgressInfo& p) {
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  // The slot's task is its record's conversion; anything else is no report of ours.
  if (!s.Running || p.TaskIndex != s.Task) return;
  TConvFileInfo& r = Rec(s.Record);
  // Before the first packet the engine reports no time (the largest value).
  const int64_t current = p.CurrentDuration >= 0 && p.CurrentDuration != INT64_MAX ? p.CurrentDuration : 0;
  r.t_ReachedTime = current;
  r.t_TotalTime = p.TotalDuration;
  r.t_OutputSize = p.CurrentSize;
  if (s.Passes.size() > 1) {
    // Each pass is an equal share of the row's progress: the first of two is its first half.
    const int64_t n = static_cast<int64_t>(s.Passes.size());
    if (p.TotalDuration > 0)
      r.t_ReachedTime = (static_cast<int64_t>(s.Pass) * p.TotalDuration + std::min(current, p.TotalDuration)) / n;
    if (s.Pass + 1 < s.Passes.size()) r.t_OutputSize = 0;
  }
  if (p.FrameNumber > r.t_FramesWritten) r.t_FramesWritten = p.FrameNumber;
  ++r.t_Reports;
  Changed(s.Record, TRecordChange::Progress);
  if (OnProgress) OnProgress(s.Record, p);
}

void TConvertScheduler::FFEncoderTerminate(int slot, const vx::TTerminateInfo& t) {
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  // The end of the slot's task is the end of its record's conversion, and the slot's: the
  // record gets its outcome, the task goes and the next queued row starts here and now.
  if (!s.Running || t.TaskIndex != s.Task) return;
  s.Running = false;  // from here a late event of this slot is no report of ours
  const int record = s.Record;
  TConvFileInfo& r = Rec(record);
  // A source that vanished or shrank while it was read ends early, as if it were whole: the
  // output would be silently short, so it counts as failed.
  const QFileInfo source_now(r.t_FileName);
  const bool source_cut = !source_now.exists() || (r.t_SourceSize >= 0 && source_now.size() < r.t_SourceSize);
  // A pass before the last that finished starts the next on this slot.
  const bool early = s.Pass + 1 < s.Passes.size();
  if (early && t.Finished && !source_cut && !s.Stopping) {
    NextPass(slot);
    return;
  }
  const bool finished = t.Finished && !source_cut && !early;
  if (finished && !s.Stopping && RetryForTarget(slot)) return;
  QString publish_error;
  bool again = false;  // the record goes back to the queue instead of ending
  // A stopped output stays when it holds a picture or a second of sound; before that it is
  // not worth a file. One whose end could not be written (a second stop gives up the writes,
  // or a write failed meanwhile) is not whole: it goes too.
  constexpr int64_t CKeptSound = 1000000;
  const bool stopped = (!t.Finished || early) && !source_cut && s.Stopping;
  const bool keep = finished || (stopped && !early && !t.Exception &&
                                 (r.t_FramesWritten >= 1 || r.t_ReachedTime >= CKeptSound));
  if (keep && !PublishOutput(r, &publish_error)) {
    // A whole output that cannot be named is not kept either.
    r.t_Status = csFailed;
    r.t_Outcome = TConvOutcome::Failed;
    r.t_Reason = QStringLiteral("cannot name the output %1: %2").arg(r.t_OutputFileName, publish_error);
    r.t_Cause = TFailureCause::Unknown;
    DiscardOutput(r);
  } else if (finished) {
    r.t_Status = csFinished;
    r.t_Outcome = TConvOutcome::Finished;
    // What could be read of a damaged source was converted; the row says where it broke.
    r.t_DamagedAt = t.DamagedAt;
    const long long at = t.DamagedAt / 1000000;
    r.t_Reason = t.DamagedAt >= 0 ? FTexts.CauseDamaged.arg(TimeText(at)) : QString();
    r.t_Checked = false;
  } else if (stopped) {
    // Stopped: the output was finished with what it had, and stays when it holds anything.
    if (!keep) {
      DiscardOutput(r);
      r.t_OutputFileName.clear();
    }
    r.t_Status = csNormal;
    r.t_Outcome = TConvOutcome::Stopped;
  } else if (s.Hardware && !source_cut && r.t_FramesWritten < 1) {
    // The graphics card could not take it: the same file again with the processor's encoder,
    // with a note on the row instead of a failure.
    QString why = FromLib(t.ExceptionMsg);
    if (why.isEmpty()) why = QStringLiteral("the conversion did not start");
    DiscardOutput(r);
    r.t_OutputFileName.clear();
    r.t_NoHardware = true;
    r.t_HardwareNote = FTexts.HardwareFellBack.arg(why);
    r.t_Status = csQueued;
    r.t_Outcome = TConvOutcome::None;
    again = true;
  } else {
    // Failed: the reason is the engine's message and the library's own line behind it; the
    // partial output goes.
    QString reason = FromLib(t.ExceptionMsg);
    if (reason.isEmpty()) reason = QStringLiteral("the conversion did not finish");
    const std::string line = FErrors.LastErrorOfTask(s.TaskAddresses.empty() ? nullptr : s.TaskAddresses[0], s.LogMark);
    r.t_Status = csFailed;
    r.t_Outcome = TConvOutcome::Failed;
    r.t_Cause = TFailureCause::SourceGone;
    r.t_Reason = source_cut ? FTexts.CauseSourceGone
                            : PlainReason(r, WithLibraryLine(reason, line), FromLib(line), &r.t_Cause);
    r.t_LogLines.clear();
    if (!s.TaskAddresses.empty())
      for (const std::string& l : FErrors.RecentLinesOfTask(s.TaskAddresses[0], s.LogMark)) r.t_LogLines << FromLib(l);
    // The engine's own words stay in the details when the reason is plain.
    if (r.t_Reason != WithLibraryLine(reason, line)) r.t_LogLines << WithLibraryLine(reason, line);
    DiscardOutput(r);
  }
  r.t_Paused = false;
  Changed(record);
  if (OnTaskEnded && !again) OnTaskEnded(record);
  ReleaseSlot(slot);
  QueueScan();
  if (OnSlotFreed) OnSlotFreed();
  // A run paused after its current files is paused once the last of them is over.
  if (FQueueHeld && CheckAllFFEncoder() == 0) PauseChanged();
}

void TConvertScheduler::ReleaseSlot(int slot) {
  TSlot& s = FSlots[static_cast<size_t>(slot - 1)];
  // The task goes while the slot still counts as busy: its worker may still be taking its
  // last step, which destroying the task waits for, serving the main-thread queue meanwhile
  // (where another slot's end may start a row, never on this slot).
  s.Encoder->ClearTasks();
  FErrors.ForgetTask(s.TaskAddresses);
  s.TaskAddresses.clear();
  s.Task = -1;
  s.Running = false;
  s.Stopping = false;
  s.Hardware = false;
  s.PassDir.reset();
  s.Passes.clear();
  s.Pass = 0;
  s.Loudness.reset();
  s.Busy = false;
}

QString TConvertScheduler::OutputFolderFailure(const QString& folder, const QString& why, int code,
                                               TFailureCause* cause) const {
  TFailureFacts f;
  f.OutputFolder = folder;
  f.EngineMessage = why;
  f.SystemError = code;
  *cause = ClassifyFailure(f);
  return *cause == TFailureCause::Unknown ? QStringLiteral("cannot write in the output folder %1: %2").arg(folder, why)
                                          : FailureText(*cause, f, FTexts);
}

QString TConvertScheduler::PlainReason(const TConvFileInfo& r, const QString& message, const QString& line,
                                       TFailureCause* cause_out) const {
  TFailureFacts f;
  f.Source = r.t_FileName;
  f.SourceSize = r.t_SourceSize;
  f.OutputFolder = QFileInfo(r.t_OutputFileName).absolutePath();
  f.EngineMessage = message;
  f.LibraryLine = line;
  const TFailureCause cause = ClassifyFailure(f);
  if (cause_out) *cause_out = cause;
  return cause == TFailureCause::Unknown ? message : FailureText(cause, f, FTexts);
}

bool TConvertScheduler::PublishOutput(TConvFileInfo& r, QString* reason) {
  if (r.t_PartFile.IsNull()) return true;
  if (!IsOwnPartFile(r.t_PartFile)) {
    // Someone who can write in the folder replaced or removed the file meanwhile: what the
    // name holds now is not ours to publish.
    if (reason) *reason = QStringLiteral("the temporary file %1 was replaced or removed by someone else")
                              .arg(QFileInfo(r.t_PartFile.Path).fileName());
    r.t_PartFile = {};
    return false;
  }
  std::function<bool(const QString&)> may_replace;
  if (OutputNaming == TOutputNaming::Overwrite) may_replace = [this](const QString& path) { return MayReplace(path); };
  const QString name =
      PublishPartFile(r.t_PartFile.Path, r.t_OutputBase, r.t_OutputExt, r.t_FileName, reason, may_replace);
  if (name.isEmpty()) return false;
  r.t_OutputFileName = name;
  r.t_PartFile = {};
  // Only a run that replaces files needs to know its outputs (a desktop list runs for days).
  if (struct stat st {}; OutputNaming == TOutputNaming::Overwrite && ::stat(QFile::encodeName(name).constData(), &st) == 0)
    FKeptFiles.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  return true;
}

bool TConvertScheduler::MayReplace(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return true;  // a dangling link
  if (!S_ISREG(st.st_mode)) return false;
  // The sources of records added since the last look; a source that cannot be looked at
  // now cannot be the file either.
  for (; FKeptCounted < FRecords.size(); ++FKeptCounted) {
    struct stat src {};
    if (::stat(QFile::encodeName(FRecords[FKeptCounted].t_FileName).constData(), &src) == 0)
      FKeptFiles.insert({static_cast<uint64_t>(src.st_dev), static_cast<uint64_t>(src.st_ino)});
  }
  return FKeptFiles.count({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) == 0;
}

void TConvertScheduler::DiscardOutput(TConvFileInfo& r) {
  RemoveOwnPartFile(r.t_PartFile);
  r.t_PartFile = {};
}

// --- stopping ---

void TConvertScheduler::Stop(bool wait) {
  // A run paused after its current files has nothing running: its queue goes back all the same.
  const bool held = FQueueHeld;
  FQueueHeld = false;
  if (CheckAllFFEncoder() == 0) {
    if (!held) return;
    for (const TConvRow& row : FRows)
      if (row.RecordIndex >= 1 && Rec(row.RecordIndex).t_Status == csQueued) {
        Rec(row.RecordIndex).t_Status = csNormal;
        Changed(row.RecordIndex);
      }
    PauseChanged();
    return;
  }
  for (const TConvRow& row : FRows) {
    if (row.RecordIndex < 1) continue;
    TConvFileInfo& r = Rec(row.RecordIndex);
    if (r.t_Status == csFinished) continue;
    r.t_Status = csNormal;
    r.t_Paused = false;
    Changed(row.RecordIndex);
  }
  for (TSlot& s : FSlots) {
    if (!s.Busy) continue;
    s.Stopping = true;
    if (s.Running) s.Encoder->Stop(false);
  }
  // A paused conversion's stop lets its worker go on to notice it (the library resumes it).
  if (held) PauseChanged();
  StopRemote();
  if (wait)
    while (CheckAllFFEncoder() > 0) {
      vx::CheckSynchronize(20);
      // The remote rows' processes report through Qt's event loop.
      if (RemoteBusy() > 0 && QCoreApplication::instance()) QCoreApplication::processEvents();
    }
}

}  // namespace vx::app
