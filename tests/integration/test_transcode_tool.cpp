// The engine tool: words in the FFmpeg tool's order, Ctrl-C as a stop that finishes the file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "probe.h"
#include "test_support.h"

using namespace vx_test;

namespace {
const std::string CTool = VX_TOOL;
const std::string CSrc = VX_MEDIA "/copy_src.mp4";
}  // namespace

TEST(TranscodeTool, WordsReachTheEngineUnchanged) {
  TempDir dir;
  const std::string out = dir.file("out \"quoted\" Клип.mkv");
  const TRunResult r = vx_test::Run({CTool, "-ss", "1", "-i", CSrc, "-metadata", "title=A \"B\" C\\D", "-c",
                            "copy", "-t", "2", out},
                           true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ProbeTag(out, "title"), "A \"B\" C\\D");
  EXPECT_NEAR(ProbeDuration(out), 2.0, 0.1);
  EXPECT_NE(r.out.find("Stream mapping:"), std::string::npos);
}

TEST(TranscodeTool, FailuresExitNonZeroWithTheMessage) {
  TempDir dir;
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{CTool, "-i", dir.file("none.mp4"), dir.file("o.mkv")}, dir.file("none.mp4") + ": No such file or directory"},
      {{CTool, "-i", CSrc, "-bogus", "1", dir.file("o.mkv")}, "Unrecognized option \"bogus\""},
      {{CTool, "-i", CSrc, "-c", "copy", dir.file("none/o.mkv")}, "No such file or directory"},
  };
  for (auto& c : cases) {
    const TRunResult r = vx_test::Run(c.args, true);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  EXPECT_EQ(vx_test::Run({CTool}, true).status, 2);
}

TEST(TranscodeTool, InterruptFinishesTheOutput) {
  TempDir dir;
  const std::string out = dir.file("interrupted.mp4");
  // Read at the source's pace; Ctrl-C once the progress line says a second was written.
  const TRunResult r = vx_test::RunAndInterrupt({CTool, "-re", "-i", CSrc, "-c", "copy", out},
                                                [](const std::string& text) { return text.find("time=00:00:01") != std::string::npos; });
  EXPECT_EQ(r.status, 255) << r.out;
  const double d = ProbeDuration(out);  // mp4 is only readable with its index written
  EXPECT_GT(d, 0.9);
  EXPECT_LT(d, 5.0);
}
