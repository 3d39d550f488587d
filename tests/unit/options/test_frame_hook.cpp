// Frame-hook modules built by the tests, loaded through "-vhook" and directly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "options_support.h"
#include "frame_hook_chain.h"
#include "job_options.h"

using namespace vx;

namespace {

// Module paths under the hooks folder; the tests load and look up the modules by exactly these
// names.
const std::string CFull = VX_HOOKS "/hook_full.so";
const std::string CNoConfigure = VX_HOOKS "/hook_noconfigure.so";
const std::string CNoProcess = VX_HOOKS "/hook_noprocess.so";

// The counters the full module keeps (the process shares one copy of the module).
struct THookStats {
  int (*configured)();
  int (*processed)();
  int (*released)();
  const char* (*last_words)();
};

// RTLD_NOLOAD only finds a module that is already loaded, so Stats never loads it and returns null
// pointers when it is absent; dlclose drops just the reference taken here.
THookStats Stats() {
  void* h = dlopen(CFull.c_str(), RTLD_NOW | RTLD_NOLOAD);
  THookStats s{};
  if (!h) return s;
  s.configured = reinterpret_cast<int (*)()>(dlsym(h, "HookConfigured"));
  s.processed = reinterpret_cast<int (*)()>(dlsym(h, "HookProcessed"));
  s.released = reinterpret_cast<int (*)()>(dlsym(h, "HookReleased"));
  s.last_words = reinterpret_cast<const char* (*)()>(dlsym(h, "HookLastWords"));
  dlclose(h);
  return s;
}

// The option side of a job is enough to parse -vhook and own the hook chain.
class TTestJob : public TJobOptions {};

}  // namespace

class FrameHook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vx_test::LoadLibraries(); }
};

// -vhook loads the module, passes the argument's words to its configure entry and links an entry
// into the job's chain; with '|' present the words are split only there.
TEST_F(FrameHook, VhookWordsLoadConfigureAndRelease) {
  uint8_t pixel = 0;
  TPicture pict{{&pixel, nullptr, nullptr, nullptr}, {1, 0, 0, 0}};
  {
    TTestJob job;
    job.ParseOptions("-vhook \"" + CFull + "|w|200\"");
    ASSERT_TRUE(job.Fusing_vhook);
    THookStats s = Stats();
    ASSERT_NE(s.configured, nullptr) << "module not loaded";
    EXPECT_EQ(s.configured(), 1);
    EXPECT_EQ(std::string(s.last_words()), CFull + "|w|200");
    // Without "|" the argument splits at blanks; empty pieces are dropped.
    job.ParseOptions("-vhook \"" + CFull + "  x   99 \"");
    EXPECT_EQ(s.configured(), 2);
    EXPECT_EQ(std::string(s.last_words()), CFull + "|x|99");

    // Chain order: the second entry's value is the last one written.
    frame_hook_process(job.FFirstHook, &pict, AV_PIX_FMT_GRAY8, 1, 1, 0);
    EXPECT_EQ(pixel, 99);
    EXPECT_EQ(s.processed(), 2);
    EXPECT_EQ(s.released(), 0);
  }
  // The job's end releases every entry; the module stays loaded.
  THookStats s = Stats();
  ASSERT_NE(s.released, nullptr);
  EXPECT_EQ(s.released(), 2);
}

// frame_hook_add takes an argument count and words with the module path first. A module lacking
// Configure still loads with no arguments, but with one it returns -2 and leaves the chain; a
// missing Process gives -2, a missing file -1, or -2 when the count is 0; a refusing configure
// gives EINVAL.
TEST_F(FrameHook, ModulesWithoutOptionalEntryPoints) {
  vx_test::LogCapture log;
  TFrameHookEntry* chain = nullptr;
  std::string name = CNoConfigure;
  char* only_name[] = {name.data(), nullptr};
  EXPECT_EQ(frame_hook_add(chain, 1, only_name), 0);
  ASSERT_NE(chain, nullptr);
  uint8_t pixel = 0x0F;
  TPicture pict{{&pixel, nullptr, nullptr, nullptr}, {1, 0, 0, 0}};
  frame_hook_process(chain, &pict, AV_PIX_FMT_GRAY8, 1, 1, 0);
  // This module's Process turns 0x0F into 0xF0.
  EXPECT_EQ(pixel, 0xF0);

  std::string arg = "x";
  char* with_arg[] = {name.data(), arg.data(), nullptr};
  EXPECT_EQ(frame_hook_add(chain, 2, with_arg), -2);
  EXPECT_TRUE(log.Contains("Failed to find Configure entrypoint in " + CNoConfigure));
  EXPECT_EQ(chain->next, nullptr);  // the chain is unchanged

  std::string noprocess = CNoProcess;
  char* np[] = {noprocess.data(), nullptr};
  EXPECT_EQ(frame_hook_add(chain, 1, np), -2);
  EXPECT_TRUE(log.Contains("Failed to find Process entrypoint in " + CNoProcess));

  std::string missing = VX_HOOKS "/no_such_hook.so";
  char* mm[] = {missing.data(), nullptr};
  EXPECT_EQ(frame_hook_add(chain, 1, mm), -1);
  EXPECT_TRUE(log.Contains("no_such_hook.so")) << log.All();
  EXPECT_EQ(frame_hook_add(chain, 0, mm), -2);

  std::string full = CFull, refuse = "refuse";
  char* rf[] = {full.data(), refuse.data(), nullptr};
  EXPECT_EQ(frame_hook_add(chain, 2, rf), AVERROR(EINVAL));
  EXPECT_TRUE(log.Contains("Failed to Configure " + CFull));

  // Release frees the whole chain and sets the caller's pointer to null.
  frame_hook_release(chain);
  EXPECT_EQ(chain, nullptr);
}

// A failing -vhook raises even with HaltOnInvalidOption off, and leaves neither the hook flag nor
// a chain behind.
TEST_F(FrameHook, FailingModuleEndsParsingInBothModes) {
  for (bool halt : {true, false}) {
    TTestJob job;
    job.HaltOnInvalidOption = halt;
    try {
      job.ParseOptions("-vhook " + CNoProcess);
      ADD_FAILURE();
    } catch (const FFmpegException& e) {
      EXPECT_EQ(std::string(e.what()), "Failed to add video hook function: " + CNoProcess);
    }
    EXPECT_FALSE(job.Fusing_vhook);
    EXPECT_EQ(job.FFirstHook, nullptr);
  }
}
