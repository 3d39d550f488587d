// A converter killed outright (SIGKILL, as a power cut would end it) leaves its outputs only
// under their hidden temporary names: nothing under a final name looks finished, and the
// sources are as they were.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>

#include "probe.h"
#include "test_support.h"

namespace {

TEST(ConvertToolKilled, LeavesNoFileUnderAFinalName) {
  const std::string source = VX_MEDIA "/conv_long.mp4";  // 10 s: the signal lands while it converts
  const auto source_size = std::filesystem::file_size(source);
  const std::regex progress("conv_long\\.mp4 ([0-9]+)%");
  // The kill must land while the file converts; should the conversion outrun the first
  // progress line (the test's process waiting for a core), the run is made again.
  bool killed = false;
  for (int attempt = 0; attempt < 3 && !killed; ++attempt) {
    vx_test::TempDir dir;
    bool sent = false;
    const vx_test::TRunResult r = vx_test::RunWatching(
        {VX_CONVERT, "--preset", "10", "--jobs", "1", "--out", dir.path(), source}, true,
        [&](const std::string& out, pid_t pid) {
          for (std::sregex_iterator m(out.begin(), out.end(), progress), end; m != end && !sent; ++m)
            if (std::stoi((*m)[1]) <= 60) {
              kill(pid, SIGKILL);
              sent = true;
            }
        });
    if (r.status != 128 + SIGKILL) continue;
    killed = true;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    for (const std::string& name : names) EXPECT_EQ(name.front(), '.') << name << " looks finished";
    EXPECT_FALSE(std::filesystem::exists(dir.file("conv_long.mp4")));
    EXPECT_EQ(std::filesystem::file_size(source), source_size);
  }
  EXPECT_TRUE(killed) << "the conversion ended before the kill three times";
}

}  // namespace
