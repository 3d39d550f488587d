// What the fuzz entry points share: the libraries bound once per process, a quiet log, and
// the way an entry point stops on a broken rule of the code under test (an abort, which the
// fuzzer and the replay program both report with the input that caused it).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "vexlo/loader.h"
#include "vexlo/logger.h"

namespace vx_fuzz {

// Binds the libraries of the set (once; a failure ends the process: nothing can be fuzzed
// without them) and silences the engine's and the libraries' log, which would otherwise
// cost more than the work under test.
inline void Prepare(vx::TLibraries libs) {
  static const bool done = [libs] {
    if (!vx::FFLoader.Load(libs)) {
      std::fprintf(stderr, "fuzz: the FFmpeg libraries cannot be loaded: %s\n", vx::FFLoader.LastErrMsg().c_str());
      std::exit(2);
    }
    vx::FFLogger()->SetTriggerEventInMainThread(false);
    vx::FFLogger()->SetLogLevel(vx::llQuiet);
    vx::SetGAVLogLevel(-8);  // AV_LOG_QUIET
    return true;
  }();
  (void)done;
}

// A rule of the code under test does not hold for this input.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: broken rule: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vx_fuzz
