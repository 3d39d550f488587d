// The command line of vidod-convert.
#include <gtest/gtest.h>

#include "cli_options.h"

using namespace vx::app;

namespace {

// A value is taken either from the next argument or after "=". Words that are not options are
// files wherever they appear, and everything after "--" is a file even if it starts with dashes.
// The second parse into the same object resets Jobs to 0.
TEST(CliOptions, ReadsEveryOptionInBothSpellings) {
  TCliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"--preset", "iPhone", "--out=/tmp/o", "--jobs", "3", "a.mp4", "--dry-run", "--",
                                "--weird-name.wav"},
                               o, error))
      << error;
  EXPECT_EQ(o.Preset, "iPhone");
  EXPECT_EQ(o.OutDir, "/tmp/o");
  EXPECT_EQ(o.Jobs, 3);
  EXPECT_TRUE(o.DryRun);
  EXPECT_EQ(o.Files, (std::vector<std::string>{"a.mp4", "--weird-name.wav"}));
  ASSERT_TRUE(ParseCommandLine({"--preset=10", "x"}, o, error));
  EXPECT_EQ(o.Preset, "10");
  EXPECT_EQ(o.Jobs, 0) << "without --jobs the desktop program's setting counts";
}

TEST(CliOptions, NamingAndJson) {
  TCliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"a"}, o, error));
  EXPECT_EQ(o.Naming, TNaming::Number);
  EXPECT_FALSE(o.Json);
  ASSERT_TRUE(ParseCommandLine({"--overwrite", "--json", "a"}, o, error));
  EXPECT_EQ(o.Naming, TNaming::Overwrite);
  EXPECT_TRUE(o.Json);
  // Repeating the same naming flag is accepted, but the two naming flags together are refused with
  // a message containing "exclude".
  ASSERT_TRUE(ParseCommandLine({"--skip-existing", "--skip-existing", "a"}, o, error));
  EXPECT_EQ(o.Naming, TNaming::SkipExisting);
  EXPECT_FALSE(ParseCommandLine({"--overwrite", "--skip-existing", "a"}, o, error));
  EXPECT_NE(error.find("exclude"), std::string::npos);
}

// These four options succeed with no file, while any other run needs at least one, as the empty
// and {"--preset", "1"} cases in UsageErrors show.
TEST(CliOptions, ListHelpAndVersionNeedNoFiles) {
  TCliOptions o;
  std::string error;
  for (const char* a : {"--list-presets", "--help", "-h", "--version"}) EXPECT_TRUE(ParseCommandLine({a}, o, error)) << a;
}

// Each case gets a fresh options object and must fail with a message: no arguments, a missing or
// empty value, a job count outside the accepted range (0 and 65 both fail), unknown options, and
// value-less flags given a value.
TEST(CliOptions, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},                        {"--preset"},         {"--preset", "1"},        {"--jobs", "0", "a"},
      {"--jobs", "two", "a"},    {"--jobs=", "a"},      {"--out", "", "a"},       {"--bogus", "a"},
      {"--dry-run=yes", "a"},    {"--jobs", "65", "a"}, {"-x", "a"},
      {"--json=1", "a"},         {"--overwrite=yes", "a"}};
  for (const auto& args : cases) {
    TCliOptions o;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, o, error)) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
