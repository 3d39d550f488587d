// The engine tool: words in the FFmpeg tool's order, Ctrl-C as a stop that finishes the file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <filesystem>
#include <thread>

#include "probe.h"
#include "test_support.h"

using namespace vx_test;

namespace {
const std::string CTool = VX_TOOL;
const std::string CSrc = VX_MEDIA "/copy_src.mp4";

std::vector<std::string> StreamKindsOf(const std::string& file) { return Probe(file, "stream=codec_type"); }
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

// "-" reads the standard input and writes the standard output; no file of that name is made.
TEST(TranscodeTool, DashIsTheStandardInputAndOutput) {
  TempDir dir;
  const std::string out = dir.file("out.mkv");
  const std::string src = VX_MEDIA "/fid_src.ts";  // a stream that a pipe can carry
  const TRunResult r = vx_test::Run(
      {"sh", "-c", "cd \"$0\" && \"$1\" -i - -c copy -f matroska - < \"$2\" > \"$3\"", dir.path(), CTool, src, out},
      true);
  ASSERT_EQ(r.status, 0) << r.out;
  // Every packet came through, as the ffmpeg tool reads them (a Matroska file written to a
  // pipe states no length): the packets of each stream counted in both.
  auto packets = [](const std::string& file) {
    const TRunResult listed =
        vx_test::Run({"ffmpeg", "-v", "error", "-i", file, "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
    std::map<std::string, int> counts;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') ++counts[line.substr(0, line.find(','))];
    return counts;
  };
  const std::map<std::string, int> ours = packets(out);
  EXPECT_EQ(ours, packets(src));
  EXPECT_EQ(ours, (std::map<std::string, int>{{"0", 75}, {"1", 125}}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("-")));
  // A graph cannot open the standard input again to read it itself: refused with the reason.
  const TRunResult graph = vx_test::Run(
      {"sh", "-c", "\"$0\" -i \"$1\" -i - -filter_complex \"[0:v][1:v]overlay\" -an \"$2\" < \"$1\"", CTool, src,
       dir.file("graph.mkv")},
      true);
  EXPECT_EQ(graph.status, 1);
  EXPECT_NE(graph.out.find("Input #1 comes through a pipe"), std::string::npos) << graph.out;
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
