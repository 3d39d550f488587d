// The command line of vidod-convert.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vx::app {

// The exit status, one per outcome of a run (the manual page lists them).
enum TExitStatus : int {
  exFinished = 0,   // every file finished (or was skipped because its output exists)
  exFailed = 1,     // a file failed or could not be converted
  exUsage = 2,      // a usage error, an unknown preset, a preset file that cannot be used
  exStopped = 3,    // stopped by an interrupt (Ctrl-C, SIGTERM)
  exNoLibraries = 4,  // the FFmpeg libraries or the program's language file cannot be loaded
};

// What a name already taken by an output means.
enum class TNaming { Number, Overwrite, SkipExisting };

struct TCliOptions {
  std::string Preset;  // number 1..16, ini name or a preset file; empty: the stored format row
  std::string OutDir;  // empty: the stored output folder
  int Jobs = 0;  // 0: the desktop program's setting (2 unless changed)
  bool ListPresets = false;
  bool DryRun = false;
  bool Verbose = false;
  bool Help = false;
  bool Version = false;
  bool Json = false;  // one JSON object a line on standard output, nothing else there
  TNaming Naming = TNaming::Number;
  // The presets of today's formats (17 and up): quality 0 smaller file, 1 balanced, 2 better
  // quality; the shorter side of the picture at most MaxHeight (0: the source's size); the
  // graphics card's encoder where the machine has one.
  int Quality = 1;
  int MaxHeight = 0;
  bool Hardware = false;
  // A size in megabytes (of 1,000,000 bytes) the outputs are made to fit, 0 none.
  double TargetMB = 0;
  // The settings every file of the run gets (--trim, --crop, --rotate, --flip,
  // --audio-tracks, --subtitles, --name), as their words; read by ParseFileSettingWords.
  std::vector<std::pair<std::string, std::string>> FileSettingWords;
  // A machine list file (machines.h): the files go over those machines and the local slots
  // through GNU parallel (scripts/batch-parallel.sh).
  std::string Machines;
  std::vector<std::string> Files;  // files and folders
  // A folder given keeps its tree below the output folder unless turned off.
  bool FolderTree = true;
  // Watched folders (--watch, repeatable): new media files in them are converted as they
  // come, until Ctrl-C; with their subfolders, their converted sources moved to DoneFolder,
  // taken once unchanged for QuietSeconds.
  std::vector<std::string> Watch;
  bool WatchSubfolders = false;
  std::string DoneFolder;
  double QuietSeconds = -1;  // below 0: the setting (5 s)
};

// Reads the arguments (without the program name). False, with the reason, on a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, TCliOptions& options, std::string& error);

const char* UsageText();

}  // namespace vx::app
