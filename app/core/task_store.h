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
  SetAside,  // not a list of ours: nothing restored, the file renamed (set_aside)
  Repaired   // text that was not all UTF-8: restored with the bad bytes replaced, a copy kept (set_aside)
};

// Appends the saved rows to an empty list, all in one insertion. A row that was converting
// when the program ended comes back normal and checked, interrupted; the hidden file it was
// writing is removed only when it is still the file this program reserved in the row's
// output folder (its marker, device and inode), and a file under a final name never is. A
// row whose source is gone is missing. A file that is not a list of ours (not a plain file,
// larger than 512 MB, or not our JSON) is renamed ("tasks.json.damaged-<time>", given in
// set_aside) and nothing is restored. The caller writes the list again afterwards, so
// nothing is looked at twice.
TLoadTasks LoadTasks(TConvertScheduler& scheduler, const QString& path, QString* set_aside = nullptr);

}  // namespace vx::app
