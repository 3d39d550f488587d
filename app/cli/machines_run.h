// vidod-convert --machines FILE: the run spread over the machines of a list file and the local
// slots with GNU parallel, through batch-parallel.sh (--sshloginfile, --transferfile,
// --return, --cleanup). Its merged summary is told as a run on this machine tells it: the
// file events and the summary event with --json, the summary lines otherwise; the exit
// status is the run's.
#pragma once

#include <QString>

#include "cli_options.h"

namespace vx::app {

int RunOnMachines(const TCliOptions& options, const QString& preset_label, const QString& out_dir);

}  // namespace vx::app
