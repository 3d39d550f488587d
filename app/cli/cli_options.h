// The command line of vidod-convert.
#pragma once

#include <string>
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
  int Jobs = 2;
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
  // A machine list file (machines.h): the files go over those machines and the local slots
  // through GNU parallel (scripts/batch-parallel.sh).
  std::string Machines;
  std::vector<std::string> Files;  // files and folders
};

// Reads the arguments (without the program name). False, with the reason, on a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, TCliOptions& options, std::string& error);

const char* UsageText();

}  // namespace vx::app
