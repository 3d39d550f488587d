// Cutting filter texts at our filters: the graphs and stages in running order, texts kept as
// written, and the places the cut cannot serve.
#include <gtest/gtest.h>

#include <algorithm>

#include "filter_text.h"
#include "filters_support.h"

using namespace vx;
using namespace vx_test;

namespace {

class FilterSplit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadFilters(); }
};

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

// The pipeline in running order, one step a line:
//   graph: <text> | <sources> -> <sinks>
//   stage: <name>(<args>) <input> -> <output>
std::string Steps(const TFilterSplit& split) {
  std::string s;
  for (const TSplitStep& step : split.order) {
    if (step.stage) {
      const TSplitStage& st = split.stages[step.index];
      s += std::string("stage: ") + st.desc->name + "(" + st.args + ") " + st.input + " -> " + st.output + "\n";
    } else {
      const TSplitGraph& g = split.graphs[step.index];
      s += "graph: " + g.text + " | " + Join(g.sources) + " -> " + Join(g.sinks) + "\n";
    }
  }
  return s;
}

struct TSplitCase {
  const char* name;
  std::string text;
  std::string steps;
};
void PrintTo(const TSplitCase& c, std::ostream* os) { *os << c.text; }

class SplitText : public FilterSplit, public ::testing::WithParamInterface<TSplitCase> {};

TEST_P(SplitText, GraphsAndStagesInRunningOrder) {
  TFilterSplit split;
  std::string error;
  ASSERT_EQ(SplitFilterText(GetParam().text, split, error), 0) << error;
  EXPECT_EQ(Steps(split), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitText,
    ::testing::Values(
        // Adjacent filters of ours get a "null" between them; "in" and "out" are named where
        // libavfilter would have assumed them.
        TSplitCase{"Chain", "scale=640:360,rotate=90,nativeeq=10:20,negate",
                   "graph: [in] scale=640:360 [__e0_i] | in -> __e0_i\n"
                   "stage: rotate(90) __e0_i -> __e0_o\n"
                   "graph: [__e0_o] null [__e1_i] | __e0_o -> __e1_i\n"
                   "stage: nativeeq(10:20) __e1_i -> __e1_o\n"
                   "graph: [__e1_o] negate [out] | __e1_o -> out\n"},
        // The source chain joins the graph that reads its label; the chained link of overlay
        // comes after its own label, as libavfilter orders the pads.
        TSplitCase{"Watermark",
                   "movie=/p/watermark.png [watermark]; [in] scale=320:240, nativehue=0:50, "
                   "[watermark] overlay=main_w-overlay_w-10:10 [out]",
                   "graph: [in] scale=320:240 [__e0_i] | in -> __e0_i\n"
                   "stage: nativehue(0:50) __e0_i -> __e0_o\n"
                   "graph: movie=/p/watermark.png [watermark]; [watermark][__e0_o] overlay=main_w-overlay_w-10:10 "
                   "[out] | __e0_o -> out\n"},
        TSplitCase{"Alone", "rotate",
                   "graph: [in] null [__e0_i] | in -> __e0_i\n"
                   "stage: rotate() __e0_i -> __e0_o\n"
                   "graph: [__e0_o] null [out] | __e0_o -> out\n"},
        // Labels on our filter; its arguments unescaped, everything else as written.
        TSplitCase{"LabelsAndQuotes",
                   "sws_flags=bicubic; [in] drawtext=text='a, b [c]':x=1\\,2 [t]; [t] rotate@r1='4'5 [r]; "
                   "[r] split [o1][o2]; [o1][o2] hstack",
                   "graph: sws_flags=bicubic; [in] drawtext=text='a, b [c]':x=1\\,2 [t] | in -> t\n"
                   "stage: rotate(45) t -> r\n"
                   "graph: sws_flags=bicubic; [r] split [o1][o2]; [o1][o2] hstack [out] | r -> out\n"},
        // A stage reading a source chain, and one reading the decoded pictures by label.
        TSplitCase{"TwoBranches", "movie=w.png, rotate=30 [wm]; [in] nativeeq=5:5 [v]; [v][wm] overlay",
                   "graph: movie=w.png [__e0_i] |  -> __e0_i\n"
                   "graph: [in] null [__e1_i] | in -> __e1_i\n"
                   "stage: rotate(30) __e0_i -> wm\n"
                   "stage: nativeeq(5:5) __e1_i -> v\n"
                   "graph: [v][wm] overlay [out] | v,wm -> out\n"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(FilterSplit, TextsWithoutOursStayWhole) {
  for (const char* text :
       {"", "negate", "eq=brightness=0.1, hue=h=30, scale=iw/2:-1", "drawtext=text='rotate, nativeeq=1\\:2'",
        "nativeeqx=1", "[in] split [a", "scale=2:2,,rotate=30",
        // Scaler flags past the start are a filter of that name, which none is.
        "rotate=30, sws_flags=bicubic; [x] null [out]", "nativeeq=1:1; sws_flags=x"}) {
    TFilterSplit split;
    std::string error;
    EXPECT_EQ(SplitFilterText(text, split, error), 0) << text;
    EXPECT_TRUE(split.stages.empty()) << text;
    EXPECT_TRUE(split.graphs.empty()) << text;
  }
}

// Labels the cut writes itself (around a stage) are escaped, so that a name holding a quote,
// a backslash, a bracket or a blank reads back as the same name and not as a quoted text
// running to the end.
TEST_F(FilterSplit, LabelsWrittenByTheCutReadBackAsTheSameNames) {
  for (const std::string name : {"a'b", "a\\b", "a[b", " a b "}) {
    std::string raw;
    for (char c : name) raw += std::string(c == '\'' || c == '\\' || c == '[' || c == ' ' ? "\\" : "") + c;
    const std::string text = "[in] nativeeq=1:2 [" + raw + "]; [in2] nativehue=3:4 [" + raw + "x]";
    TFilterSplit split;
    std::string error;
    ASSERT_EQ(SplitFilterText(text, split, error), 0) << text << "\n" << error;
    std::vector<std::string> sinks;
    for (const TSplitGraph& g : split.graphs) {
      TFilterGraphText parsed;
      ASSERT_TRUE(ParseFilterGraphText(g.text, parsed, error)) << g.text << "\n" << error;
      for (const TFilterChain& c : parsed.chains)
        for (const TFilterItem& f : c.filters)
          for (const TLinkLabel& l : f.outputs)
            if (l.name.rfind("__e", 0) != 0) sinks.push_back(l.name);
    }
    std::sort(sinks.begin(), sinks.end());
    EXPECT_EQ(sinks, (std::vector<std::string>{name, name + "x"})) << text;
  }
}

TEST_F(FilterSplit, PlacesTheCutCannotServeAreRefused) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[in][x] rotate=90 [y]; movie=a.png [x]; [y] null",
       "filter rotate cannot be used with 2 input(s) and 1 output(s)"},
      {"split [a][b]; [a] nativeeq=1:1 [c][d]; [b][c] hstack; [d] nullsink",
       "filter nativeeq cannot be used with 1 input(s) and 2 output(s)"},
      {"movie=a.png [x]; rotate", "filter rotate cannot be used with 0 input(s)"},
      {"rotate; negate", "filter rotate cannot be used with 1 input(s) and 0 output(s)"},
      {"nativeeq=1:1, [y] nativehue=1:1", "filter nativehue cannot be used with 2 input(s)"},
      {"[in] split [a][b]; [a] rotate=90 [r]; [b][r] hstack [out]",
       "filter rotate cannot be used here: its output leads back into the filters before it"},
  };
  for (const auto& c : cases) {
    TFilterSplit split;
    std::string error;
    EXPECT_EQ(SplitFilterText(c.text, split, error), AVERROR(EINVAL)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n" << error;
  }
}

}  // namespace
