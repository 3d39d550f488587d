/*
 * Checks vx::parse_cmdline, which splits one string of option text into words, against a table of
 * texts and the words each must give. It then checks that text built by vx::join_cmdline parses
 * back to the very words it was built from. Each TSplitCase runs as one parameter of the
 * ParseCmdline suite: its name becomes the test name and its text is what a failure prints.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_options.h"

using vx::parse_cmdline;
using Words = std::vector<std::string>;

// One table row, written with C escapes: the literal "a\\\\\"b c\"" holds a, two backslashes, a
// quote, b, a blank, c and a quote. name must be a valid gtest name of letters, digits and
// underscores.
struct TSplitCase {
  const char* name;
  std::string text;
  Words words;
  friend void PrintTo(const TSplitCase& c, std::ostream* os) { *os << c.text; }
};

class ParseCmdline : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(ParseCmdline, Splits) { EXPECT_EQ(parse_cmdline(GetParam().text), GetParam().words); }

// Backslashes count only before a quote. In EvenBackslashesBeforeQuote two of them become one and
// the quote opens a run, giving a\b c. Three of them give one backslash and a literal quote.
// Elsewhere, as in the Windows path and TrailingBackslashes, they are copied unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rules, ParseCmdline,
    ::testing::Values(
        TSplitCase{"Empty", "", {}},
        TSplitCase{"BlanksOnly", " \t  ", {}},
        TSplitCase{"BlankRuns", "  -b:a  128k\t-sn  ", {"-b:a", "128k", "-sn"}},
        TSplitCase{"QuotedRunKeepsBlanks", "-metadata title=\"My Best Clip\"",
                   {"-metadata", "title=My Best Clip"}},
        TSplitCase{"QuotedFilterChain", "-vf \"scale=640:360,negate\" -sn",
                   {"-vf", "scale=640:360,negate", "-sn"}},
        TSplitCase{"LabelledGraph",
                   "-vf \"movie=/p/w.png [watermark]; [in] scale=320:240, [watermark] "
                   "overlay=main_w-overlay_w-10:10 [out]\"",
                   {"-vf", "movie=/p/w.png [watermark]; [in] scale=320:240, [watermark] "
                           "overlay=main_w-overlay_w-10:10 [out]"}},
        TSplitCase{"EscapedQuoteInsideRun", "\"say \\\"hi\\\" now\"", {"say \"hi\" now"}},
        TSplitCase{"WindowsPathNeedsNoEscaping", "-i C:\\Videos\\My\\a.avi",
                   {"-i", "C:\\Videos\\My\\a.avi"}},
        TSplitCase{"EvenBackslashesBeforeQuote", "a\\\\\"b c\"", {"a\\b c"}},
        TSplitCase{"OddBackslashesBeforeQuote", "a\\\\\\\"b", {"a\\\"b"}},
        TSplitCase{"TrailingBackslashes", "dir\\\\ x", {"dir\\\\", "x"}},
        TSplitCase{"EmptyQuotedWord", "-f \"\" -sn", {"-f", "", "-sn"}},
        TSplitCase{"EmptyQuotedWordLast", "-f \"\"", {"-f", ""}},
        TSplitCase{"DoubledQuoteInsideRunCopiesNothing", "\"a\"\"b\"", {"ab"}},
        TSplitCase{"DoubledQuoteEndingTextIsLiteral", "\"a\"\"", {"a\""}},
        TSplitCase{"QuotesJoinPieces", "ab\"c d\"ef", {"abc def"}},
        TSplitCase{"UnclosedQuoteRunsToEnd", "-vf \"scale=1:2 x", {"-vf", "scale=1:2 x"}},
        TSplitCase{"Utf8KeptWhole", "-metadata title=\"Клип 日本\" -t 5",
                   {"-metadata", "title=Клип 日本", "-t", "5"}},
        TSplitCase{"FinalOptionWithoutArgument", "-sn -ss", {"-sn", "-ss"}}),
    [](const ::testing::TestParamInfo<TSplitCase>& p) { return p.param.name; });

// Words quoted for option text come back unchanged.
TEST(JoinCmdline, RoundTrips) {
  // Each case holds something join_cmdline must quote or escape: blanks, embedded quotes,
  // backslash runs before a quote or at a word's end, empty words, tabs and non-ASCII text.
  const std::vector<Words> cases = {
      {},
      {"-vf", "scale=640:360,negate"},
      {"-metadata", "title=My \"Best\" Clip"},
      {"C:\\Videos\\a.avi", "\\\\server\\share\\", "ends with backslash\\"},
      {"", "-f", ""},
      {"\"", "\\\"", "\"\"", "a\\\\\"b"},
      {"movie=/p/w.png [wm]; [in] scale=320:240, [wm] overlay=main_w-overlay_w-10:10 [out]"},
      {"Клип 日本", "tab\there"},
  };
  for (const Words& words : cases) EXPECT_EQ(parse_cmdline(vx::join_cmdline(words)), words);
}
