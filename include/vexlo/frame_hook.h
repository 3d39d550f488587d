// Frame-hook modules: shared objects named by the "vhook" option that change decoded
// pictures in place. A module exports, with C linkage:
//   int  Configure(void** ctxp, int argc, char* argv[]);   optional; 0 is success
//   void Process(void* ctx, TPicture* pict, int pix_fmt, int width, int height, int64_t pts);
//   void Release(void* ctx);                                optional
// argv[0] is the module's file name. Modules are loaded once and stay loaded until the
// process ends; each use of a module in a job has its own context.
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
