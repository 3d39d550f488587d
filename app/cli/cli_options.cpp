/*
 * Holds the program's usage text and turns the argument list into a TCliOptions. ParseCommandLine
 * walks the arguments once, starting from a fresh default TCliOptions. Words that are not options,
 * and every word after "--", become Files. Each option is matched by name, its value taken inline
 * after "=" or from the next argument, then checked and stored. The settings meant for each file
 * are only collected as words here and read later. After the walk two checks on the whole line
 * run: there must be something to do, and the watch-only options need --watch. The first failing
 * check ends the parse, with its message in error.
 */
#include "cli_options.h"

#include <QString>
#include <cstdlib>

#include "../core/user_presets.h"

namespace vx::app {

// The exit statuses at the end of the text are the values of TExitStatus in cli_options.h. The
// text is one string literal, so the caller frees nothing. It ends with a newline, so it can be
// printed right after an error message.
const char* UsageText() {
  return "usage: vidod-convert [options] file|folder...\n"
         "Converts each file (and the media files below each folder) with one output preset,\n"
         "two files at a time.\n"
         "\n"
         "  --preset N|NAME|FILE  the preset: its number, its name (see --list-presets)\n"
         "                   or a preset file of one's own (the override format);\n"
         "                   default: the preset last chosen in the desktop program\n"
         "  --out DIR        the output folder; default: the desktop program's output folder\n"
         "  --jobs N         files converted at the same time (default: the desktop program's\n"
         "                   setting, 2)\n"
         "  --no-folder-tree put every output right into the output folder; default: a folder\n"
         "                   given keeps its folders below it (in/2024/a.mov -> out/2024/a.mp4)\n"
         "  --watch DIR      watch the folder (repeatable): each new media file is converted\n"
         "                   once it has stopped growing, until Ctrl-C; files that came while\n"
         "                   nothing watched are converted too, each file only once\n"
         "  --watch-subfolders\n"
         "                   the watched folders' subfolders count too (their tree is kept)\n"
         "  --done-folder DIR\n"
         "                   move each converted source of a watched folder here (same file\n"
         "                   system; never deleted); default: sources stay\n"
         "  --quiet-time SECONDS\n"
         "                   how long a new file must stay unchanged before it is taken\n"
         "                   (default 5)\n"
         "  --quality smaller|balanced|better\n"
         "                   the quality level of the presets 17 and up (default balanced)\n"
         "  --max-height N   the presets 17 and up make the picture's shorter side at most N\n"
         "                   pixels (2160, 1080, 720, 480 ...), never larger; default: as the\n"
         "                   source\n"
         "  --target-size SIZE\n"
         "                   make each output about SIZE (25M, 25MB, 700MiB, 0.7G; M is\n"
         "                   1,000,000 bytes) with two passes; the video presets 17-22 and\n"
         "                   the presets of one's own that encode video\n"
         "  --hardware       the H.264 and H.265 presets use the graphics card (VA-API) where\n"
         "                   it can encode; the processor otherwise\n"
         "  --trim START-END[,START-END...]\n"
         "                   keep these parts of each file, joined in order (times in seconds\n"
         "                   or [hh:]mm:ss[.ms]; \"10-\" from 10 s, \"-1:30\" up to 1:30);\n"
         "                   exact to the picture when encoding, at key frames when copying\n"
         "  --crop auto|W:H:X:Y\n"
         "                   remove black bars (found over the whole file), or keep W x H at X,Y\n"
         "  --rotate 90|180|270  turn the picture clockwise (as players show it)\n"
         "  --flip h|v|hv    mirror left to right (h), upside down (v)\n"
         "  --audio-tracks LIST  the sound tracks kept, by place (0 the first), in order;\n"
         "                   a \"*\" marks the default one: \"2*,0\"\n"
         "  --subtitles keep|none|burn:N|FILE|burn:FILE\n"
         "                   keep the subtitle tracks, none, burn track N (0 the first) into\n"
         "                   the picture, add a .srt/.ass/.vtt file as a track or burn it in\n"
         "  --name PATTERN   the output's name: {name} {preset} {date} {height}\n"
         "  --overwrite      replace an output that exists (never a source); default: number\n"
         "                   the new one name(1).ext, name(2).ext, ...\n"
         "  --skip-existing  leave out a file whose output exists\n"
         "  --machines FILE  spread the files over the machines of FILE (slots/user@host[:port]\n"
         "                   a line, the desktop program's list) and --jobs local slots, with\n"
         "                   GNU parallel over ssh; the same summary and exit status\n"
         "  --json           one JSON object a line on standard output (events: started,\n"
         "                   progress, finished, failed, stopped, skipped, paused, resumed,\n"
         "                   error, summary)\n"
         "  --list-presets   list the presets and exit\n"
         "  --dry-run        print each file's input and output options and output name\n"
         "  --verbose        print the conversion log on standard error\n"
         "  --help           print this text and exit\n"
         "  --version        print the version and exit (with --json: the version, the\n"
         "                   encoders and the presets as one JSON line)\n"
         "\n"
         "Ctrl-C stops the conversions and finishes their outputs; a second Ctrl-C gives up\n"
         "writing them. On a terminal the key p pauses the conversions and resumes them, the\n"
         "key a lets the running files finish and then pauses (p resumes); Ctrl-Z (SIGTSTP)\n"
         "pauses them and SIGCONT (fg) resumes them.\n"
         "Exit status: 0 every file finished or was skipped, 1 a file failed or could not be\n"
         "converted, 2 a usage error (or a preset that cannot be used), 3 stopped by Ctrl-C or\n"
         "SIGTERM, 4 the FFmpeg libraries or the language file cannot be loaded.\n";
}

bool ParseCommandLine(const std::vector<std::string>& args, TCliOptions& o, std::string& error) {
  // Starts from the defaults so that fields set by an earlier call do not carry over. A failed
  // parse leaves o partly filled; only the return value says whether it can be used.
  o = TCliOptions();
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // A lone "-" or an empty word is too short to be an option and counts as a file, as does any
    // word once "--" was seen; a file named "-x" is therefore given after "--".
    if (options_end || a.size() < 2 || a[0] != '-') {
      o.Files.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    // "--name=value" or "--name value"
    std::string value;
    bool inline_value = false;
    // Only long options are split, at the first "=": "--out=a=b" gives the value "a=b", while
    // "-v=1" stays whole and ends as an unknown option.
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inline_value = true;
    }
    // Takes the inline value if there was one, else consumes the next argument even when it starts
    // with "-", so "--out --json" makes "--json" the output folder. An empty value is refused
    // either way, which keeps "--preset=" from meaning the stored default.
    auto take_value = [&](std::string& into) {
      if (inline_value) {
        into = value;
      } else if (i + 1 < args.size()) {
        into = args[++i];
      } else {
        error = "option " + a + " needs a value";
        return false;
      }
      if (into.empty()) {
        error = "option " + a + " needs a value";
        return false;
      }
      return true;
    };
    // Flags refuse an inline value ("--json=1" fails) and never consume the next argument.
    auto no_value = [&](bool& flag) {
      if (inline_value) {
        error = "option " + a + " takes no value";
        return false;
      }
      flag = true;
      return true;
    };
    bool ok = true;
    if (a == "--preset") {
      ok = take_value(o.Preset);
    } else if (a == "--out") {
      ok = take_value(o.OutDir);
    } else if (a == "--jobs") {
      std::string n;
      ok = take_value(n);
      if (ok) {
        char* end = nullptr;
        // strtol must use every character, so "4x" fails on end. An overflowing number comes back
        // as LONG_MAX and fails the range check. Leading blanks are skipped by strtol and
        // accepted.
        const long v = std::strtol(n.c_str(), &end, 10);
        if (*end != '\0' || v < 1 || v > 64) {
          error = "--jobs needs a number from 1 to 64, not \"" + n + "\"";
          return false;
        }
        o.Jobs = static_cast<int>(v);
      }
    } else if (a == "--no-folder-tree") {
      // The flag only checks that no value was given; FolderTree is cleared directly, and a
      // refused value still returns false below.
      bool set = false;
      ok = no_value(set);
      o.FolderTree = false;
    } else if (a == "--watch") {
      std::string dir;
      ok = take_value(dir);
      if (ok) o.Watch.push_back(dir);
    } else if (a == "--watch-subfolders") {
      ok = no_value(o.WatchSubfolders);
    } else if (a == "--done-folder") {
      ok = take_value(o.DoneFolder);
    } else if (a == "--quiet-time") {
      std::string n;
      ok = take_value(n);
      if (ok) {
        char* end = nullptr;
        const double v = std::strtod(n.c_str(), &end);
        // Written as a negated range so that NaN, which strtod reads from "nan", fails too, as
        // does "inf"; "0.5" gives half a second.
        if (*end != '\0' || !(v >= 0.05 && v <= 3600)) {
          error = "--quiet-time needs seconds from 0.05 to 3600, not \"" + n + "\"";
          return false;
        }
        o.QuietSeconds = v;
      }
    } else if (a == "--quality") {
      std::string q;
      ok = take_value(q);
      if (ok) {
        static const char* const CWords[] = {"smaller", "balanced", "better"};
        // -1 marks no match. A match stores the word's place, so "better" gives 2 (0 smaller, 1
        // balanced).
        o.Quality = -1;
        for (int k = 0; k < 3; ++k)
          if (q == CWords[k]) o.Quality = k;
        if (o.Quality < 0) {
          error = "--quality is smaller, balanced or better, not \"" + q + "\"";
          return false;
        }
      }
    } else if (a == "--max-height") {
      std::string n;
      ok = take_value(n);
      if (ok) {
        char* end = nullptr;
        const long v = std::strtol(n.c_str(), &end, 10);
        // 0 means the source's size. Negatives, 1 to 15 and anything above 16384 are refused, so
        // "720" passes and "8" fails.
        if (*end != '\0' || v < 0 || v > 16384 || (v > 0 && v < 16)) {
          error = "--max-height needs a number of pixels from 16 to 16384 (0: as the source), not \"" + n + "\"";
          return false;
        }
        o.MaxHeight = static_cast<int>(v);
      }
    } else if (a == "--target-size") {
      std::string size;
      ok = take_value(size);
      // Whatever size ParseSizeText reads into TargetMB is then held to 0.1 to 1e6 megabytes, the
      // 0.1 MB to 1 TB the message names.
      if (ok && (!ParseSizeText(QString::fromStdString(size), o.TargetMB) || o.TargetMB < 0.1 || o.TargetMB > 1e6)) {
        error = "--target-size needs a size such as 25M, 25MB, 700MiB or 0.7G (0.1 MB to 1 TB), not \"" + size + "\"";
        return false;
      }
    } else if (a == "--trim" || a == "--crop" || a == "--rotate" || a == "--flip" || a == "--audio-tracks" ||
               a == "--subtitles" || a == "--name") {
      std::string v;
      ok = take_value(v);
      // Kept in order as option and value pairs, repeats included, for the file settings to read
      // later; their values are not checked here.
      if (ok) o.FileSettingWords.emplace_back(a, v);
    } else if (a == "--machines") {
      ok = take_value(o.Machines);
    } else if (a == "--hardware") {
      ok = no_value(o.Hardware);
    } else if (a == "--overwrite" || a == "--skip-existing") {
      bool set = false;
      ok = no_value(set);
      // Giving the same word twice is accepted. Only mixing --overwrite with --skip-existing
      // fails, because Naming leaves Number only through one of the two.
      const TNaming naming = a == "--overwrite" ? TNaming::Overwrite : TNaming::SkipExisting;
      if (ok && o.Naming != TNaming::Number && o.Naming != naming) {
        error = "--overwrite and --skip-existing exclude each other";
        return false;
      }
      o.Naming = naming;
    } else if (a == "--json") {
      ok = no_value(o.Json);
    } else if (a == "--list-presets") {
      ok = no_value(o.ListPresets);
    } else if (a == "--dry-run") {
      ok = no_value(o.DryRun);
    } else if (a == "--verbose" || a == "-v") {
      ok = no_value(o.Verbose);
    } else if (a == "--help" || a == "-h") {
      ok = no_value(o.Help);
    } else if (a == "--version" || a == "-V") {
      ok = no_value(o.Version);
    } else {
      // Any other word starting with "-" is an error, including short forms not listed above.
      error = "unknown option " + a;
      return false;
    }
    if (!ok) return false;
  }
  // Help, version and the preset list need no files; everything else needs a file, a folder or a
  // watched folder.
  if (o.Files.empty() && o.Watch.empty() && !o.Help && !o.Version && !o.ListPresets) {
    error = "no files to convert";
    return false;
  }
  // QuietSeconds keeps its default of -1 unless --quiet-time was given, because that option only
  // accepts 0.05 or more.
  if (o.Watch.empty() && (o.WatchSubfolders || !o.DoneFolder.empty() || o.QuietSeconds >= 0)) {
    error = "--watch-subfolders, --done-folder and --quiet-time go with --watch";
    return false;
  }
  return true;
}

}  // namespace vx::app
