// The task list kept between runs: "$XDG_DATA_HOME/Vexlo/VidodIdaduvuvo/tasks.json" (default
// "~/.local/share"). It is written whole to a temporary file that replaces the old one, so
// an ended program never leaves half a list.
#pragma once

#include <QString>
#include <cstdint>

#include "scheduler.h"

namespace vx::app {

QString TasksFilePath();

// Writes the rows of the list (sources, check marks, states, output names, reasons). False,
// with the reason, when it cannot be written.
bool SaveTasks(const TConvertScheduler& scheduler, const QString& path, QString* error = nullptr);
// How many times a list was written in this process (the tests count them).
int64_t TaskListWrites();

enum class TLoadTasks {
  Loaded,
  NoFile,
  SetAside,   // not a list of ours: nothing restored, the file renamed (set_aside)
  Repaired,   // rows that could not be read (bytes that are not UTF-8, a row that is no JSON or
              // too large): the others restored, the bad bytes replaced, a copy kept (set_aside)
  Truncated   // more rows than CMaxRestoredRows: the first ones restored, the whole file
              // renamed (set_aside)
};

// The most rows a list restores. The window shows 100,000 restored rows in under a second
// (bench/results/gui_quick.md); a list longer than that was not made by hand, and a million
// rows would take a gigabyte and many seconds at every start.
constexpr qsizetype CMaxRestoredRows = 100000;

// Appends the saved rows to an empty list, all in one insertion. A row that was converting
// when the program ended comes back normal and checked, interrupted; the hidden file it was
// writing is removed only when it is still the file this program reserved in the row's
// output folder (its marker, device and inode), and a file under a final name never is. A
// row whose source is gone is missing. A file that is not a list of ours (not a plain file,
// larger than 512 MB, or not our JSON) is renamed ("tasks.json.damaged-<time>", given in
// set_aside) and nothing is restored. A list of more than CMaxRestoredRows rows restores its
// first ones and is renamed ("tasks.json.long-<time>"); saved_rows then tells how many it
// held. The caller writes the list again afterwards, so nothing is looked at twice.
//
// Memory stays near the file's size: the rows are found in the text first and each is read
// on its own, so no tree of the whole file is built, and a row of more than 1 MB is not one
// of ours (left out, as Repaired).
TLoadTasks LoadTasks(TConvertScheduler& scheduler, const QString& path, QString* set_aside = nullptr,
                     qsizetype* saved_rows = nullptr);

}  // namespace vx::app
