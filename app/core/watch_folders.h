// Watched folders: a media file that lands in one is converted once, with the folder's preset
// into its output folder, once it has stopped growing and can be opened. The command line
// (--watch) and the desktop program (Tools > Watch Folders) share this watching; what a
// file handed over becomes (a row of the list, its conversion) is theirs.
//
// Each folder is watched with QFileSystemWatcher (inotify) and rescanned now and then, for
// folders where inotify says nothing (network folders). A file seen for the first time is a
// candidate; it is handed over once its size and time have stayed the same for the quiet
// time and it opens for reading, so a file still being copied in is never taken half-way.
// What was handed over and how it ended is kept by path, size and time in a small file of
// the data folder (the ledger), so a file is converted once, across restarts, and one that is
// not media is noted once instead of being tried again and again. A file changed since
// (another size or time) is a new file.
//
// Everything runs on the thread that owns the watcher (the main thread); it needs an event
// loop (the window's, or the command line's pump through QCoreApplication::processEvents).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "language.h"

class QFileSystemWatcher;
class QTimer;

namespace vx::app {

// One watched folder, as it is kept with the settings.
struct TWatchFolder {
  QString Folder;           // with a final "/"
  QString Preset;           // a preset's number or name; empty: the run's
  QString OutFolder;        // with a final "/"; empty: the run's
  bool Subfolders = false;  // files in folders below count too (their tree is kept)
  QString DoneFolder;       // converted sources are moved here (same file system); empty: they stay
};

// The watched folders kept in the settings file (group "WatchFolders").
std::vector<TWatchFolder> ReadWatchFolders();
bool SaveWatchFolders(const std::vector<TWatchFolder>& folders);
// Seconds a file must stay unchanged before it is taken ("WatchQuietSeconds", default 5).
int ReadWatchQuietSeconds();

// Why a folder cannot be watched as set up, in the language's words; empty when it can. The
// outputs (and a done folder of a folder whose subfolders count) must not lie inside any
// watched folder, the folder must exist, the done folder must be on its file system.
// `others` are the other watched folders (their outputs must not land in this one either).
QString WatchFolderProblem(const TWatchFolder& folder, const std::vector<TWatchFolder>& others,
                           const QString& run_out_folder, const TLanguageTexts& texts);

// What became of a file handed over, as the ledger keeps it.
enum class TWatchOutcome { Converted, Failed, NotMedia };

// The ledger: what was done, by path, size and time of change.
class TWatchLedger {
 public:
  explicit TWatchLedger(QString path);
  // Whether the file, as it is now, was handled before.
  bool Handled(const QString& path, int64_t size, int64_t mtime_ms) const;
  // Writes down (and appends to the file at once) what became of the file.
  void Note(const QString& path, int64_t size, int64_t mtime_ms, TWatchOutcome outcome);
  const QString& Path() const { return FPath; }

 private:
  QString FPath;
  std::set<QString> FKeys;  // "size mtime path"
};

// The ledger's file in the program's data folder (beside the task list).
QString WatchLedgerPath();

class TFolderWatcher {
 public:
  TFolderWatcher(std::vector<TWatchFolder> folders, const QString& ledger_path);
  ~TFolderWatcher();
  TFolderWatcher(const TFolderWatcher&) = delete;
  TFolderWatcher& operator=(const TFolderWatcher&) = delete;

  // Milliseconds a file must stay unchanged; milliseconds between two rescans.
  int QuietMs = 5000;
  int RescanMs = 30000;

  // A file to convert: the watched folder's position, the file, its folder below the watched
  // folder ("2024/Rome/", empty at the top). The handler answers with Finished.
  std::function<void(int watch, const QString& path, const QString& sub_folder)> OnFileReady;

  // Looks at every folder now (files that arrived while nothing watched are taken too) and
  // from then on follows them.
  void Start();
  void Stop();
  // What became of a file handed over: written to the ledger (not taken again). A converted
  // file is moved into its folder's done folder when it has one (a rename on the same file
  // system, never a copy and delete); false when that move failed (the file stays).
  bool Finished(const QString& path, TWatchOutcome outcome);
  const std::vector<TWatchFolder>& Folders() const { return FFolders; }
  // Files seen but not handed over yet (still changing, or within their quiet time).
  size_t Waiting() const { return FCandidates.size(); }
  // Looks at every folder now (the rescan's work).
  void Rescan();

 private:
  struct TCandidate {
    int Watch = 0;
    int64_t Size = -1, MTime = -1;
    int64_t StableSince = 0;  // ms, steady clock
  };
  struct THanded {
    int Watch = 0;
    int64_t Size = -1, MTime = -1;
  };
  void ScanFolder(int watch, const QString& folder);
  void CheckCandidates();
  void Consider(int watch, const QString& path);
  static int64_t NowMs();

  std::vector<TWatchFolder> FFolders;
  TWatchLedger FLedger;
  std::unique_ptr<QFileSystemWatcher> FWatcher;
  std::unique_ptr<QTimer> FRescanTimer, FQuietTimer;
  std::map<QString, TCandidate> FCandidates;
  std::map<QString, THanded> FHanded;  // handed over, no word yet
  bool FRunning = false;
};

}  // namespace vx::app
