// vidod-convert: the converter on the command line. Converts the files given (and the media
// files below the folders given) with one output preset into the output folder, a number of
// files at a time, with the scheduling of the desktop program.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../core/crop_detect.h"
#include "../core/failure_causes.h"
#include "../core/file_settings.h"
#include "../core/hw_encoders.h"
#include "../core/language.h"
#include "../core/list_progress.h"
#include "../core/malloc_arenas.h"
#include "../core/media_paths.h"
#include "../core/option_builder.h"
#include "../core/preset_catalogue.h"
#include "../core/remote_caps.h"
#include "../core/scheduler.h"
#include "../core/settings.h"
#include "../core/watch_folders.h"
#include "cli_options.h"
#include "json_events.h"
#include "machines_run.h"
#include "progress_view.h"
#include "run_control.h"
#include "vexlo/loader.h"
#include "vexlo/platform.h"

#ifndef VX_VERSION
#define VX_VERSION "0.0.0"
#endif

namespace {

using namespace vx::app;

volatile sig_atomic_t g_interrupts = 0;

extern "C" void OnInterrupt(int) { g_interrupts = g_interrupts + 1; }

void InstallInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

std::string Std(const QString& s) { return s.toStdString(); }

// The word of a preset's group: "audio", "video", or "remux" for those that copy streams.
const char* GroupWord(const TConvertFmtInfo& p) {
  if (p.t_IsUser) return ContainerHoldsVideo(p.t_User.Container) && p.t_User.Video != TUserVideo::None ? "video" : "audio";
  if (p.t_GroupID == 4) return "remux";
  return p.t_GroupID == 0 || p.t_GroupID == 3 ? "audio" : "video";
}

void ListPresets(const TPresetCatalogue& catalogue, bool json) {
  for (const TConvertFmtInfo& p : catalogue.ConvertFmtInfo)
    if (json)
      WriteJsonLine(stdout, QJsonObject{{QStringLiteral("event"), QStringLiteral("preset")},
                                        {QStringLiteral("number"), p.t_FmtInfoID},
                                        {QStringLiteral("name"), p.t_IniFmtName},
                                        {QStringLiteral("group"), QLatin1String(GroupWord(p))},
                                        {QStringLiteral("description"), p.t_FmtName}});
    else
      std::printf("%2d  %-17s %-6s %s\n", p.t_FmtInfoID, Std(p.t_IniFmtName).c_str(), GroupWord(p),
                  Std(p.t_FmtName).c_str());
}

// --version --json: what another machine asks before it gives this one work (remote_caps.h):
// the version, the encoders the libraries have among those the presets can name, and the
// presets' names. Libraries that do not load leave the encoders empty, with the reason.
void PrintVersionJson(const TPresetCatalogue& catalogue) {
  QJsonObject o{{QStringLiteral("event"), QStringLiteral("version")},
                {QStringLiteral("program"), QStringLiteral("vidod-convert")},
                {QStringLiteral("version"), QStringLiteral(VX_VERSION)}};
  vx::TFFDecoder decoder;
  QJsonArray encoders;
  if (decoder.LoadAVLib((ProgramDir() + QStringLiteral("LibAV")).toStdString())) {
    for (const QString& name : PresetEncoderNames())
      if (vx::HasEncoder(name.toStdString())) encoders.append(name);
  } else {
    o.insert(QStringLiteral("library_error"), QString::fromStdString(decoder.LastErrMsg()));
  }
  o.insert(QStringLiteral("encoders"), encoders);
  QJsonArray presets;
  for (const TConvertFmtInfo& p : catalogue.ConvertFmtInfo) presets.append(p.t_IniFmtName);
  o.insert(QStringLiteral("presets"), presets);
  WriteJsonLine(stdout, o);
}

// The choices of the presets of today's formats, as the command line gives them.
TModernChoice ModernChoiceOf(const TCliOptions& options) {
  TModernChoice c;
  c.Quality = static_cast<TQualityLevel>(std::clamp(options.Quality, 0, 2));
  c.MaxHeight = options.MaxHeight;
  c.Hardware = options.Hardware;
  if (c.Hardware) c.HardwareDevice = HardwareEncoders().Device;
  return c;
}

// A run that cannot start: the reason on standard error and, for scripts, as an event.
int Fail(const TCliOptions& options, int status, const char* cause, const QString& reason) {
  std::fprintf(stderr, "vidod-convert: %s\n", Std(reason).c_str());
  if (options.Json) WriteJsonError(stdout, cause, reason);
  return status;
}

// The files to convert: a file as it is given, a folder as the files below it (the desktop
// program's folder adding).
struct TSources {
  QStringList Paths;
  QStringList SubFolders;  // at the same positions: the folder below a folder given, kept in the output
  std::set<QString> FromFolders;  // found below a folder given: not being media is no failure
  QStringList BadNames;           // found below a folder given, under a name that is not text
};

TSources ExpandSources(const std::vector<std::string>& args, bool folder_tree) {
  TSources s;
  for (const std::string& a : args) {
    // A name given is a file, never an address for the libraries: "concat:a.avi" or
    // "pipe:0.avi" relative to here is made absolute, so it stays the file of that name.
    const QString path = QFileInfo(QFile::decodeName(QByteArray::fromStdString(a))).absoluteFilePath();
    if (!QFileInfo(path).isDir()) {
      s.Paths << path;
      s.SubFolders << QString();
      continue;
    }
    QStringList sub_folders;
    const QStringList below = ExpandMediaPaths({path}, &s.BadNames, &sub_folders);
    if (below.isEmpty()) std::fprintf(stderr, "vidod-convert: the folder %s holds no files\n", a.c_str());
    for (qsizetype i = 0; i < below.size(); ++i) {
      s.Paths << below[i];
      s.SubFolders << (folder_tree ? sub_folders[i] : QString());
      s.FromFolders.insert(below[i]);
    }
  }
  return s;
}

// Prints what each file's task would be given.
int DryRun(const TCliOptions& options, const QStringList& files, const TPresetCatalogue& catalogue, int preset,
           const QString& out_dir, const TLanguageTexts& texts, const TFileSettings& settings) {
  vx::TFFDecoder decoder;
  if (!decoder.LoadAVLib((ProgramDir() + QStringLiteral("LibAV")).toStdString()))
    return Fail(options, exNoLibraries, "libraries", QString::fromStdString(decoder.LastErrMsg()));
  TOptionBuilder builder;
  // As the conversions would run: so many at once, their codecs sharing the cores.
  builder.ConcurrentJobs = std::clamp(static_cast<int>(files.size()), 1, std::max(1, options.Jobs));
  int failed = 0;
  for (const QString& f : files) {
    if (!decoder.LoadFile(Std(f))) {
      const TFailureCause cause = SourceCause(f);
      if (options.Json) {
        QJsonObject o{{QStringLiteral("event"), QStringLiteral("dry-run")}, {QStringLiteral("source"), f},
                      {QStringLiteral("cause"), QLatin1String(CauseWord(cause))},
                      {QStringLiteral("reason"), FailureText(cause, {}, texts)}};
        WriteJsonLine(stdout, o);
      } else {
        std::printf("%s: %s\n", Std(f).c_str(), Std(FailureText(cause, {}, texts)).c_str());
      }
      ++failed;
      continue;
    }
    builder.SetDecoder(decoder);
    builder.LoadPreset(catalogue.Preset(preset), out_dir);
    builder.Modern = ModernChoiceOf(options);
    builder.Modern.Texts = &texts;
    builder.User.TargetMB = options.TargetMB;
    builder.User.Texts = &texts;
    // A conversion's pass logs go into a temporary folder of its own.
    builder.User.PassLog = QDir::tempPath() + QStringLiteral("/vidod-passes-XXXXXX/pass");
    builder.Settings = settings;
    builder.Texts = &texts;
    if (settings.CropMode == TCropMode::Auto) {
      // Measured as the conversion would, before it starts.
      TCropDetection found;
      if (DetectCrop(decoder, builder.Source().Duration, found)) builder.Settings.Crop = found.Rect;
    }
    if (const QString why = builder.Problem(); !why.isEmpty()) {
      decoder.CloseFile();
      if (options.Json)
        WriteJsonLine(stdout, QJsonObject{{QStringLiteral("event"), QStringLiteral("dry-run")},
                                          {QStringLiteral("source"), f},
                                          {QStringLiteral("reason"), why}});
      else
        std::printf("%s: %s\n", Std(f).c_str(), Std(why).c_str());
      ++failed;
      continue;
    }
    const QStringList notes = builder.Notes();
    // The passes before the output (loudness measured, the video's first pass), in order.
    QStringList passes;
    for (const TPassKind k : builder.Passes())
      if (k != TPassKind::Final) passes << builder.PassOptionText(k);
    const vx::TOutputOptions out = builder.GetOutputOptions();
    const vx::TInputOptions in = builder.GetInputOptions();
    QString subtitle_options;
    const QString subtitle_input = builder.SubtitleInput(&subtitle_options);
    decoder.CloseFile();
    // The texts start with a blank (each option is appended as a blank and the option).
    auto text = [](const std::string& t) { return t.empty() || t[0] != ' ' ? t : t.substr(1); };
    if (options.Json) {
      QJsonObject o{{QStringLiteral("event"), QStringLiteral("dry-run")},
                    {QStringLiteral("source"), f},
                    {QStringLiteral("output"), QString::fromStdString(out.FileName)},
                    {QStringLiteral("input_options"), QString::fromStdString(text(in.Options))},
                    {QStringLiteral("output_options"), QString::fromStdString(text(out.Options))}};
      if (!notes.isEmpty()) o[QStringLiteral("notes")] = QJsonArray::fromStringList(notes);
      if (!passes.isEmpty()) o[QStringLiteral("passes_before")] = QJsonArray::fromStringList(passes);
      if (!subtitle_input.isEmpty()) {
        o[QStringLiteral("subtitle_input")] = subtitle_input;
        o[QStringLiteral("subtitle_input_options")] = subtitle_options;
      }
      if (!settings.IsDefault()) o[QStringLiteral("settings")] = FileSettingsToJson(builder.Settings);
      WriteJsonLine(stdout, o);
    } else {
      std::printf("%s\n  input options: %s\n", Std(f).c_str(), text(in.Options).c_str());
      for (qsizetype k = 0; k < passes.size(); ++k)
        std::printf("  pass %d options: %s\n", static_cast<int>(k) + 1, Std(passes[k]).c_str());
      std::printf("  output options: %s\n  output: %s\n", text(out.Options).c_str(), out.FileName.c_str());
      if (!subtitle_input.isEmpty()) std::printf("  subtitle input: %s %s\n", Std(subtitle_options).c_str(), Std(subtitle_input).c_str());
      for (const QString& n : notes) std::printf("  note: %s\n", Std(n).c_str());
    }
  }
  return failed ? exFailed : exFinished;
}

// A file given that cannot be converted, and why.
struct TNotAdded {
  QString Path, Reason;
  bool Skipped;  // a file below a folder given that is no media: left out, not failed
};

// The run's settings: the folder, the preset, what a taken name means, the library's lines
// on standard error with --verbose.
void SetUpScheduler(TConvertScheduler& scheduler, const TCliOptions& options, int preset, const QString& out_dir,
                    std::mutex& err_lock) {
  scheduler.ConvOutPath = out_dir;
  scheduler.SelectedConvFmtID = preset;
  scheduler.Modern = ModernChoiceOf(options);
  scheduler.TargetMB = options.TargetMB;
  scheduler.OutputNaming = options.Naming == TNaming::Overwrite      ? TOutputNaming::Overwrite
                           : options.Naming == TNaming::SkipExisting ? TOutputNaming::SkipExisting
                                                                     : TOutputNaming::Number;
  // Unlike the desktop program this one has no window to keep responsive.
  scheduler.Priority = vx::tpNormal;
  if (options.Verbose)
    scheduler.LibraryErrors().SetForward([&err_lock](const void*, uint32_t, vx::TLogLevel level, const std::string& msg) {
      if (level > vx::llInfo) return;
      std::string text = msg;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      std::lock_guard<std::mutex> g(err_lock);
      std::fprintf(stderr, "%s\n", text.c_str());
    });
  // Five reports a second: short files show their progress too, and Ctrl-C is answered
  // with the time reached.
  for (int slot = 1; slot <= scheduler.SlotCount(); ++slot) scheduler.Encoder(slot).SetProgressInterval(200);
}

// Each task's start, progress and end reach the JSON events or the progress view.
void ReportTasks(TConvertScheduler& scheduler, const TCliOptions& options, TListProgress& progress,
                 TJsonEvents& events, TProgressView& view) {
  scheduler.OnTaskStarted = [&](int record) {
    progress.Started(record);
    if (options.Json)
      events.Started(record);
    else
      view.Started(record);
  };
  scheduler.OnProgress = [&](int record, const vx::TProgressInfo& info) {
    progress.Progress(record, info);
    if (options.Json)
      events.Progress(record);
    else
      view.Progress(record);
  };
  scheduler.OnTaskEnded = [&](int record) {
    if (options.Json)
      events.Ended(record);
    else
      view.Ended(record);
    progress.Ended(record);
  };
}

// Each file that cannot be converted, and why in plain words; the count of those that are not
// media files as the desktop program says it. A file below a folder given that is not a
// media file is left out (a folder of songs holds pictures and notes too).
std::vector<TNotAdded> ReportNotAdded(const TCliOptions& options, const TSources& sources, const TAddFilesResult& added,
                                      const TConvertScheduler& scheduler, TJsonEvents& events,
                                      const TLanguageTexts& texts) {
  std::vector<TNotAdded> not_added;
  for (const QString& f : sources.BadNames) {
    not_added.push_back({f, texts.CauseBadName, false});
    if (options.Json)
      events.NotConverted(f, CauseWord(TFailureCause::BadName), texts.CauseBadName, false);
    else
      std::fprintf(stderr, "%s: %s\n", Std(f).c_str(), Std(texts.CauseBadName).c_str());
  }
  qsizetype not_media = 0;
  for (const QString& f : added.Failed) {
    const TFailureCause cause = SourceCause(f);
    const bool skipped = cause == TFailureCause::NotMedia && sources.FromFolders.count(f) > 0;
    not_media += cause == TFailureCause::NotMedia ? 1 : 0;
    not_added.push_back({f, FailureText(cause, {}, texts), skipped});
    if (options.Json)
      events.NotConverted(f, CauseWord(cause), not_added.back().Reason, skipped);
    else
      std::fprintf(stderr, "%s: %s\n", Std(f).c_str(), Std(not_added.back().Reason).c_str());
  }
  if (not_media > 0 && !options.Json) std::fprintf(stderr, "%s\n", Std(scheduler.NotMediaMessage(not_media)).c_str());
  return not_added;
}

// Serves the library's main-thread queue until the run is over; one stop per interrupt: the
// first finishes the outputs, a second gives up writing them (and a third ends the program
// at once).
// With watched folders the run goes on until an interrupt, and then until what runs ended.
void RunUntilIdle(TConvertScheduler& scheduler, const TCliOptions& options, TProgressView& view,
                  TRunControl& control, TFolderWatcher* watcher) {
  InstallInterruptHandler();
  int handled = 0;
  while (!scheduler.Idle() || (watcher && handled == 0)) {
    vx::CheckSynchronize(50);
    if (watcher) QCoreApplication::processEvents();
    control.Poll();
    while (handled < g_interrupts) {
      ++handled;
      const char* text = handled == 1 ? "Stopping; the outputs are being finished..." : "Giving up writing the outputs.";
      if (options.Json)
        std::fprintf(stderr, "%s\n", text);
      else
        view.Line(text);
      if (handled >= 2) signal(SIGINT, SIG_DFL);
      if (watcher) watcher->Stop();
      scheduler.Stop(false);
    }
  }
  view.Finish();
}

// The summary (a line per file, or the JSON summary event) and the run's exit status.
int Summarize(const TCliOptions& options, const TConvertScheduler& scheduler, const std::vector<TNotAdded>& not_added,
              TJsonEvents& events, std::chrono::steady_clock::time_point started_at) {
  int finished = 0, failed = 0, stopped = 0, skipped = 0;
  std::string lines;
  // The records of the files not added have no row.
  std::vector<bool> has_row(scheduler.Records().size() + 1, false);
  for (const TConvRow& row : scheduler.Rows()) has_row[static_cast<size_t>(row.RecordIndex)] = true;
  for (size_t i = 0; i < scheduler.Records().size(); ++i) {
    const TConvFileInfo& r = scheduler.Records()[i];
    if (!has_row[i + 1]) continue;
    switch (r.t_Outcome) {
      case TConvOutcome::Finished: ++finished; break;
      case TConvOutcome::Failed: ++failed; break;
      case TConvOutcome::Skipped: ++skipped; break;
      default:
        ++stopped;
        // Stopped before it started: said here, once the run is over.
        if (options.Json && r.t_Outcome == TConvOutcome::None) events.Ended(static_cast<int>(i) + 1);
        break;
    }
    lines += "  " + OutcomeLine(r) + "\n";
  }
  for (const TNotAdded& n : not_added) {
    (n.Skipped ? skipped : failed) += 1;
    lines += (n.Skipped ? "  skipped   " : "  failed    ") + Std(n.Path) + ": " + Std(n.Reason) + "\n";
  }
  const int status = stopped > 0 ? exStopped : failed > 0 ? exFailed : exFinished;
  if (options.Json) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
    events.Summary(finished, failed, stopped, skipped, elapsed, status);
  } else {
    std::printf("Summary: %d finished, %d failed, %d stopped, %d skipped\n%s", finished, failed, stopped, skipped,
                lines.c_str());
    std::fflush(stdout);
  }
  return status;
}

int Convert(const TCliOptions& options, const TSources& sources, const TPresetCatalogue& catalogue, int preset,
            const QString& preset_label, const QString& out_dir, const TLanguageTexts& texts,
            const TFileSettings& settings) {
  const auto started_at = std::chrono::steady_clock::now();
  std::mutex err_lock;  // before the scheduler: its last lines may come while it ends
  TConvertScheduler scheduler(catalogue, texts, options.Jobs);
  SetUpScheduler(scheduler, options, preset, out_dir, err_lock);
  // Standard output is the events' alone with --json: the human lines go to standard error.
  FILE* human = options.Json ? stderr : stdout;
  TListProgress progress(scheduler);
  TJsonEvents events(scheduler, progress, stdout, preset_label);
  const bool live = !options.Json && isatty(STDOUT_FILENO) && !options.Verbose;
  TProgressView view(scheduler, progress, texts, human, live);
  ReportTasks(scheduler, options, progress, events, view);
  TRunControl control(scheduler, options, events, view);

  const TAddFilesResult added = scheduler.AddFiles(sources.Paths, sources.SubFolders);
  // Reading the files (each opened and its streams probed with their decoders) freed what it
  // took; that goes back to the system before the conversions start.
  GiveBackFreeMemory();
  if (added.LibrariesFailed) return Fail(options, exNoLibraries, "libraries", added.LibraryError);
  const std::vector<TNotAdded> not_added = ReportNotAdded(options, sources, added, scheduler, events, texts);
  // Every file of the run gets the settings of the command line.
  for (int row = 0; row < static_cast<int>(scheduler.Rows().size()); ++row) scheduler.SetRowSettings(row, settings);
  QString message;
  if ((added.Added > 0 || !options.Watch.empty()) && !scheduler.StartChecked(&message)) {
    Fail(options, exFailed, "output-folder", message);
    if (options.Json) events.Summary(0, static_cast<int>(sources.Paths.size()), 0, 0, -1, exFailed);
    return exFailed;
  }
  progress.JoinQueued();
  std::unique_ptr<TFolderWatcher> watcher;
  std::map<int, QString> watched_records;  // record -> the watched file it converts
  std::vector<TNotAdded> watch_not_added;
  if (!options.Watch.empty()) {
    std::vector<TWatchFolder> folders;
    for (const std::string& dir : options.Watch) {
      TWatchFolder w;
      w.Folder = WithFinalSlash(QFileInfo(QFile::decodeName(QByteArray::fromStdString(dir))).absoluteFilePath());
      w.OutFolder = out_dir;
      w.Subfolders = options.WatchSubfolders;
      if (!options.DoneFolder.empty())
        w.DoneFolder = WithFinalSlash(QFileInfo(QFile::decodeName(QByteArray::fromStdString(options.DoneFolder))).absoluteFilePath());
      folders.push_back(w);
    }
    for (size_t i = 0; i < folders.size(); ++i) {
      std::vector<TWatchFolder> others = folders;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      if (const QString why = WatchFolderProblem(folders[i], others, out_dir, texts); !why.isEmpty()) {
        scheduler.Stop(true);
        return Fail(options, exUsage, "watch-folder", why);
      }
    }
    watcher = std::make_unique<TFolderWatcher>(folders, WatchLedgerPath());
    watcher->QuietMs = static_cast<int>((options.QuietSeconds >= 0 ? options.QuietSeconds : ReadWatchQuietSeconds()) * 1000);
    watcher->RescanMs = std::max(1000, watcher->QuietMs * 4);
    watcher->OnFileReady = [&](int, const QString& path, const QString& sub_folder) {
      const TAddFilesResult one = scheduler.AddFiles({path}, {options.FolderTree ? sub_folder : QString()});
      if (one.Added == 1) {
        const int record = static_cast<int>(scheduler.Records().size());
        watched_records[record] = path;
        progress.Join(record);
        scheduler.QueueRecord(record);
        return;
      }
      // Not media (or not readable): noted once, in the ledger, and never tried again.
      const TFailureCause cause = SourceCause(path);
      watcher->Finished(path, TWatchOutcome::NotMedia);
      watch_not_added.push_back({path, FailureText(cause, {}, texts), true});
      if (options.Json)
        events.NotConverted(path, CauseWord(cause), watch_not_added.back().Reason, true);
      else
        view.Line(Std(texts.WatchNotMedia.arg(path)));
    };
    auto ended = scheduler.OnTaskEnded;
    scheduler.OnTaskEnded = [&, ended](int record) {
      ended(record);
      const auto it = watched_records.find(record);
      if (it == watched_records.end()) return;
      const TConvOutcome outcome = scheduler.Record(record).t_Outcome;
      // A stopped conversion is taken again by the next watch.
      if (outcome == TConvOutcome::Finished || outcome == TConvOutcome::Skipped)
        watcher->Finished(it->second, TWatchOutcome::Converted);
      else if (outcome == TConvOutcome::Failed)
        watcher->Finished(it->second, TWatchOutcome::Failed);
      watched_records.erase(it);
    };
    if (!options.Json)
      for (const TWatchFolder& w : folders) view.Line("Watching " + Std(w.Folder) + " (Ctrl-C ends)");
    watcher->Start();
  }
  RunUntilIdle(scheduler, options, view, control, watcher.get());
  std::vector<TNotAdded> all_not_added = not_added;
  all_not_added.insert(all_not_added.end(), watch_not_added.begin(), watch_not_added.end());
  return Summarize(options, scheduler, all_not_added, events, started_at);
}

// The preset a --preset value names: a number or a name of the catalogue, else a preset file.
// 0, with the reasons told, when it names none.
int ChoosePreset(const TCliOptions& options, TPresetCatalogue& catalogue, QString& label) {
  const QString value = QFile::decodeName(QByteArray::fromStdString(options.Preset));
  if (const int preset = catalogue.FindPreset(value); preset > 0) {
    label = catalogue.Preset(preset).t_IniFmtName;
    return preset;
  }
  if (!QFileInfo::exists(value) && !value.contains(QLatin1Char('/'))) {
    Fail(options, exUsage, "preset", QStringLiteral("unknown preset \"%1\" (see --list-presets; a preset file is given by its path)").arg(value));
    return 0;
  }
  std::vector<TOverrideProblem> problems;
  const int preset = catalogue.AddPresetFile(value, problems);
  if (preset == 0) {
    std::fprintf(stderr, "vidod-convert: the preset file %s cannot be used:\n", Std(value).c_str());
    QString all;
    for (const TOverrideProblem& p : problems) {
      std::fprintf(stderr, "  %s\n", Std(p.Text()).c_str());
      all += (all.isEmpty() ? QString() : QStringLiteral("; ")) + p.Text();
    }
    if (options.Json) WriteJsonError(stdout, "preset-file", all);
    return 0;
  }
  label = value;
  return preset;
}

}  // namespace

int main(int argc, char** argv) {
  LimitMallocArenas(1);  // the main thread waits while the conversions run
  TCliOptions options;
  std::string error;
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "vidod-convert: %s\n%s", error.c_str(), UsageText());
    return exUsage;
  }
  if (options.Help) {
    std::fputs(UsageText(), stdout);
    return exFinished;
  }
  if (options.Version && !options.Json) {
    std::printf("vidod-convert %s (Vexlo Vidod Idaduvuvo)\n", VX_VERSION);
    return exFinished;
  }

  TSettings settings;
  settings.ReadSettings();
  if (options.Jobs <= 0) options.Jobs = settings.JobsAtOnce;
  // Watching needs Qt's event loop (the folder watcher and its timers).
  std::unique_ptr<QCoreApplication> app;
  if (!options.Watch.empty()) app = std::make_unique<QCoreApplication>(argc, argv);
  TLanguage language;
  if (!language.ReadLanguage(LanguageDir() + settings.SelectLng))
    return Fail(options, exNoLibraries, "language", QStringLiteral("Failed to read language file, please reinstall program"));
  TPresetCatalogue catalogue;
  std::vector<TFormatListRow> list;
  catalogue.Build(DataDir(), list, &language.Texts);
  // Values of the override file that were left out: said for every preset, fatal for the one
  // chosen below.
  for (const TOverrideProblem& p : catalogue.OverrideProblems)
    std::fprintf(stderr, "vidod-convert: %s (left out: the preset keeps its own value)\n", Std(p.Text()).c_str());
  for (const TUserPresetProblem& p : catalogue.UserPresetProblems)
    std::fprintf(stderr, "vidod-convert: %s (the preset is left out)\n", Std(p.Text()).c_str());
  if (options.ListPresets) {
    ListPresets(catalogue, options.Json);
    return exFinished;
  }
  if (options.Version) {
    PrintVersionJson(catalogue);
    return exFinished;
  }

  int preset = 0;
  QString preset_label;
  if (!options.Preset.empty()) {
    preset = ChoosePreset(options, catalogue, preset_label);
    if (preset == 0) return exUsage;
  } else {
    // The row the desktop program last selected; a group row or a row outside the list
    // means the first preset.
    preset = catalogue.PresetOfRow(settings.SelectConvFmtListItemID);
    if (preset == 0) preset = 1;
    preset_label = catalogue.Preset(preset).t_IniFmtName;
  }
  for (const TOverrideProblem& p : catalogue.OverrideProblems)
    if (p.Preset == preset)
      return Fail(options, exUsage, "preset-file",
                  QStringLiteral("the override file %1 holds values for preset %2 that cannot be used (see above)")
                      .arg(p.File, preset_label));
  if (options.TargetMB > 0) {
    // A target size is the video encoder's: a preset without one cannot take it.
    const TConvertFmtInfo& p = catalogue.Preset(preset);
    const bool video_preset =
        p.t_IsUser ? p.t_User.Video != TUserVideo::None && p.t_User.Video != TUserVideo::Copy &&
                         ContainerHoldsVideo(p.t_User.Container)
                   : p.t_Modern > 0 && ModernPresets()[static_cast<size_t>(p.t_Modern - 1)].Kind == TModernKind::Video;
    if (!video_preset) return Fail(options, exUsage, "preset", language.Texts.ErrTargetPreset);
  }
  QString out_dir = options.OutDir.empty() ? settings.ConvOutPath : QString::fromStdString(options.OutDir);
  out_dir = WithFinalSlash(QFileInfo(out_dir.trimmed()).absoluteFilePath());

  TFileSettings file_settings;
  for (const auto& [flag, value] : options.FileSettingWords) {
    QString why;
    if (!ApplySettingWord(QString::fromStdString(flag), QFile::decodeName(QByteArray::fromStdString(value)), file_settings, &why)) {
      std::fprintf(stderr, "vidod-convert: %s\n", Std(why).c_str());
      if (options.Json) WriteJsonError(stdout, "usage", why);
      return exUsage;
    }
  }
  const TSources sources = ExpandSources(options.Files, options.FolderTree);
  int result = 0;
  if (!options.Machines.empty() && !options.DryRun)
    return RunOnMachines(options, preset_label, out_dir);
  if (options.DryRun)
    result = DryRun(options, sources.Paths, catalogue, preset, out_dir, language.Texts, file_settings);
  else
    result = Convert(options, sources, catalogue, preset, preset_label, out_dir, language.Texts, file_settings);
  // The libraries stay loaded: the process ends here, and unmapping them would only cost time.
  return result;
}
