// The command line of vidod-convert.
#pragma once

#include <string>
#include <vector>

namespace vx::app {

struct TCliOptions {
  std::string Preset;  // number 1..16 or ini name; empty: the stored format row
  std::string OutDir;  // empty: the stored output folder
  int Jobs = 2;
  bool ListPresets = false;
  bool DryRun = false;
  bool Verbose = false;
  bool Help = false;
  bool Version = false;
  std::vector<std::string> Files;
};

// Reads the arguments (without the program name). False, with the reason, on a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, TCliOptions& options, std::string& error);

const char* UsageText();

}  // namespace vx::app
