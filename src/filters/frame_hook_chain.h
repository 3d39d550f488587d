// The chain of frame-hook modules of one job ("-vhook"); the module interface is in
// vexlo/frame_hook.h.
#pragma once

#include <cstdint>

#include "vexlo/frame_hook.h"

namespace vx {

struct TFrameHookEntry {
  TFrameHookEntry* next = nullptr;
  TFrameHookConfigureFn Configure = nullptr;
  TFrameHookProcessFn Process = nullptr;
  TFrameHookReleaseFn Release = nullptr;
  void* ctx = nullptr;
};

// Loads (once) the module argv[0], configures a new entry with the words and appends it to
// the chain. 0, or -1 (not loadable), -2 (no words, entry point missing), -12 (no memory),
// -22 (configuration refused); the reason goes to the library log.
int frame_hook_add(TFrameHookEntry*& first_hook, int argc, char* argv[]);
// Runs the picture through every entry in chain order.
void frame_hook_process(TFrameHookEntry* first_hook, TPicture* pict, int pix_fmt, int width,
                        int height, int64_t pts);
// Releases every entry's context and frees the entries; the chain becomes empty.
void frame_hook_release(TFrameHookEntry*& first_hook);

}  // namespace vx
