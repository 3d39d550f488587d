// "-target", preset files and preset text, "-pass", "-passlogfile" and "-vsync".
#include "vexlo/ffutils.h"
#include "vexlo/job_files.h"
#include "vexlo/logger.h"

namespace vx {

int TJobFiles::opt_target(TOptionsContext* o, const char* opt, const char* arg) {
  return TJobOptions::opt_target(o, opt, arg);
}

void TJobOptions::ParsePresets(const std::string&) {}

}  // namespace vx
