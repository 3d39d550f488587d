// Frame-hook modules: shared objects named by the "vhook" option that change decoded
// pictures in place. A module exports, with C linkage:
//   int  Configure(void** ctxp, int argc, char* argv[]);   optional; 0 is success
//   void Process(void* ctx, TPicture* pict, int pix_fmt, int width, int height, int64_t pts);
//   void Release(void* ctx);                                optional
// argv[0] is the module's file name. Modules are loaded once and stay loaded until the
// process ends; each chain entry has its own context.
#pragma once

#include <cstdint>

extern "C" {

// Four plane pointers and four row sizes, as the modules see a picture.
struct TPicture {
  uint8_t* data[4];
  int linesize[4];
};

typedef int (*TFrameHookConfigureFn)(void** ctxp, int argc, char* argv[]);
typedef void (*TFrameHookProcessFn)(void* ctx, TPicture* pict, int pix_fmt, int width, int height,
                                    int64_t pts);
typedef void (*TFrameHookReleaseFn)(void* ctx);
}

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
