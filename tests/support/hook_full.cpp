// A frame-hook module that records what it was given: Configure keeps its words, Process
// writes the picture's first byte and counts calls, Release counts releases.
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexlo/frame_hook.h"

namespace {
struct THookContext {
  std::string words;  // the words joined with "|"
  int value = 0;      // written into the first byte of every picture
};
int g_configured = 0;
int g_processed = 0;
int g_released = 0;
std::string g_last_words;
}  // namespace

extern "C" {

int Configure(void** ctxp, int argc, char* argv[]) {
  auto* ctx = new THookContext;
  for (int i = 0; i < argc; ++i) ctx->words += (i ? "|" : "") + std::string(argv[i]);
  if (argc > 1 && std::strcmp(argv[1], "refuse") == 0) {
    delete ctx;
    return 1;
  }
  ctx->value = argc > 2 ? std::atoi(argv[2]) : 7;
  g_last_words = ctx->words;
  *ctxp = ctx;
  ++g_configured;
  return 0;
}

void Process(void* ctx, TPicture* pict, int, int, int, int64_t) {
  pict->data[0][0] = static_cast<uint8_t>(static_cast<THookContext*>(ctx)->value);
  ++g_processed;
}

void Release(void* ctx) {
  delete static_cast<THookContext*>(ctx);
  ++g_released;
}

// Read by the tests.
int HookConfigured() { return g_configured; }
int HookProcessed() { return g_processed; }
int HookReleased() { return g_released; }
const char* HookLastWords() { return g_last_words.c_str(); }
}
