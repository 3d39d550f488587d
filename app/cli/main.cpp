// vidod-convert: the converter on the command line. Converts the files given with one output
// preset into the output folder, a number of files at a time, with the scheduling of the
// desktop program.
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "../core/failure_causes.h"
#include "../core/language.h"
#include "../core/option_builder.h"
#include "../core/preset_catalogue.h"
#include "../core/scheduler.h"
#include "../core/settings.h"
#include "cli_options.h"
#include "progress_view.h"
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

void ListPresets(const TPresetCatalogue& catalogue) {
  for (const TConvertFmtInfo& p : catalogue.ConvertFmtInfo)
    std::printf("%2d  %-17s %-6s %s\n", p.t_FmtInfoID, p.t_IniFmtName.toStdString().c_str(),
                p.t_GroupID == 0 ? "audio" : "video", p.t_FmtName.toStdString().c_str());
}

// Prints what each file's task would be given.
int DryRun(const std::vector<std::string>& files, const TPresetCatalogue& catalogue, int preset,
           const QString& out_dir, const TLanguageTexts& texts, int jobs) {
  vx::TFFDecoder decoder;
  if (!decoder.LoadAVLib((ProgramDir() + QStringLiteral("LibAV")).toStdString())) {
    std::fprintf(stderr, "%s\n", decoder.LastErrMsg().c_str());
    return 1;
  }
  TOptionBuilder builder;
  // As the conversions would run: so many at once, their codecs sharing the cores.
  builder.ConcurrentJobs = std::clamp(static_cast<int>(files.size()), 1, std::max(1, jobs));
  int failed = 0;
  for (const std::string& f : files) {
    if (!decoder.LoadFile(f)) {
      std::printf("%s: %s\n", f.c_str(), texts.MainMsg_Str1.toStdString().c_str());
      ++failed;
      continue;
    }
    builder.SetDecoder(decoder);
    builder.LoadPreset(catalogue.Preset(preset), out_dir);
    const vx::TOutputOptions out = builder.GetOutputOptions();
    const vx::TInputOptions in = builder.GetInputOptions();
    decoder.CloseFile();
    // The texts start with a blank (each option is appended as a blank and the option).
    auto text = [](const std::string& t) { return t.empty() || t[0] != ' ' ? t : t.substr(1); };
    std::printf("%s\n  input options: %s\n  output options: %s\n  output: %s\n", f.c_str(), text(in.Options).c_str(),
                text(out.Options).c_str(), out.FileName.c_str());
  }
  return failed ? 1 : 0;
}

int Convert(const TCliOptions& options, const TPresetCatalogue& catalogue, int preset, const QString& out_dir,
            const TLanguageTexts& texts) {
  TConvertScheduler scheduler(catalogue, texts, options.Jobs);
  scheduler.ConvOutPath = out_dir;
  scheduler.SelectedConvFmtID = preset;
  // Unlike the desktop program this one has no window to keep responsive.
  scheduler.Priority = vx::tpNormal;
  std::mutex err_lock;
  if (options.Verbose)
    scheduler.LibraryErrors().SetForward([&](const void*, uint32_t, vx::TLogLevel level, const std::string& msg) {
      if (level > vx::llInfo) return;
      std::string text = msg;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      std::lock_guard<std::mutex> g(err_lock);
      std::fprintf(stderr, "%s\n", text.c_str());
    });

  const bool live = isatty(STDOUT_FILENO) && !options.Verbose;
  TProgressView view(scheduler, stdout, live);
  // Five reports a second: short files show their progress too, and Ctrl-C is answered
  // with the time reached.
  for (int slot = 1; slot <= scheduler.SlotCount(); ++slot) scheduler.Encoder(slot).SetProgressInterval(200);
  scheduler.OnTaskStarted = [&](int record) { view.Started(record); };
  scheduler.OnProgress = [&](int record, const vx::TProgressInfo&) { view.Progress(record); };
  scheduler.OnTaskEnded = [&](int record) { view.Ended(record); };

  QStringList paths;
  for (const std::string& f : options.Files) paths << QString::fromStdString(f);
  const TAddFilesResult added = scheduler.AddFiles(paths);
  if (added.LibrariesFailed) {
    std::fprintf(stderr, "%s\n", added.LibraryError.toStdString().c_str());
    return 1;
  }
  // Each file that cannot be converted, and why in plain words; the count of those that are
  // not media files as the desktop program says it.
  QStringList reasons;
  qsizetype not_media = 0;
  for (const QString& f : added.Failed) {
    const TFailureCause cause = SourceCause(f);
    not_media += cause == TFailureCause::NotMedia ? 1 : 0;
    reasons << FailureText(cause, {}, texts);
    std::fprintf(stderr, "%s: %s\n", f.toStdString().c_str(), reasons.back().toStdString().c_str());
  }
  if (not_media > 0) std::fprintf(stderr, "%s\n", scheduler.NotMediaMessage(not_media).toStdString().c_str());

  QString message;
  if (added.Added > 0 && !scheduler.StartChecked(&message)) {
    std::fprintf(stderr, "%s\n", message.toStdString().c_str());
    return 1;
  }

  InstallInterruptHandler();
  int handled = 0;
  while (!scheduler.Idle()) {
    vx::CheckSynchronize(50);
    // One stop per interrupt: the first finishes the outputs, a second gives up writing them
    // (and a third ends the program at once).
    while (handled < g_interrupts) {
      ++handled;
      view.Line(handled == 1 ? "Stopping; the outputs are being finished..." : "Giving up writing the outputs.");
      if (handled >= 2) signal(SIGINT, SIG_DFL);
      scheduler.Stop(false);
    }
  }
  view.Finish();

  int finished = 0, failed = 0, stopped = 0;
  std::string lines;
  for (const TConvFileInfo& r : scheduler.Records()) {
    if (added.Failed.contains(r.t_FileName) && r.t_Outcome == TConvOutcome::None) continue;
    switch (r.t_Outcome) {
      case TConvOutcome::Finished: ++finished; break;
      case TConvOutcome::Failed: ++failed; break;
      default: ++stopped; break;
    }
    lines += "  " + OutcomeLine(r) + "\n";
  }
  for (qsizetype i = 0; i < added.Failed.size(); ++i)
    lines += "  skipped   " + added.Failed[i].toStdString() + ": " + reasons[i].toStdString() + "\n";
  std::printf("Summary: %d finished, %d failed, %d stopped, %d skipped\n%s", finished, failed, stopped,
              static_cast<int>(added.Failed.size()), lines.c_str());
  std::fflush(stdout);
  return failed == 0 && stopped == 0 && added.Failed.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  TCliOptions options;
  std::string error;
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "vidod-convert: %s\n%s", error.c_str(), UsageText());
    return 2;
  }
  if (options.Help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("vidod-convert %s (Vexlo Vidod Idaduvuvo)\n", VX_VERSION);
    return 0;
  }

  TSettings settings;
  settings.ReadSettings();
  TLanguage language;
  if (!language.ReadLanguage(LanguageDir() + settings.SelectLng)) {
    std::fprintf(stderr, "Failed to read language file, please reinstall program\n");
    return 1;
  }
  TPresetCatalogue catalogue;
  std::vector<TFormatListRow> list;
  catalogue.Build(DataDir(), list);
  if (options.ListPresets) {
    ListPresets(catalogue);
    return 0;
  }

  int preset = 0;
  if (!options.Preset.empty()) {
    preset = catalogue.FindPreset(QString::fromStdString(options.Preset));
    if (preset == 0) {
      std::fprintf(stderr, "vidod-convert: unknown preset \"%s\" (see --list-presets)\n", options.Preset.c_str());
      return 2;
    }
  } else {
    // The row the desktop program last selected; a group row or a row outside the list
    // means the first preset.
    preset = catalogue.PresetOfRow(settings.SelectConvFmtListItemID);
    if (preset == 0) preset = 1;
  }
  QString out_dir = options.OutDir.empty() ? settings.ConvOutPath : QString::fromStdString(options.OutDir);
  out_dir = WithFinalSlash(QFileInfo(out_dir.trimmed()).absoluteFilePath());

  int result = 0;
  if (options.DryRun)
    result = DryRun(options.Files, catalogue, preset, out_dir, language.Texts, options.Jobs);
  else
    result = Convert(options, catalogue, preset, out_dir, language.Texts);
  // The libraries stay loaded: the process ends here, and unmapping them would only cost time.
  return result;
}
