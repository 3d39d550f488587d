// Filter texts in libavfilter's graph syntax, and how a text is cut at filters of ours
// (internal to the filter layer; the pipeline builds and runs the result).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "video_filter_stage.h"

namespace vx {

// A link label as named ("[name]") and as written between the brackets.
struct TLinkLabel {
  std::string name;
  std::string raw;
};

// One filter: its input labels, "name[@id][=args]" as written, and its output labels.
struct TFilterItem {
  std::vector<TLinkLabel> inputs;
  std::string raw;   // kept as written, escapes and quotes untouched
  std::string name;  // the filter's name (without "@id"), unescaped
  std::string args;  // the arguments, unescaped once as libavfilter does
  std::vector<TLinkLabel> outputs;
};

struct TFilterChain {
  std::vector<TFilterItem> filters;
};

struct TFilterGraphText {
  std::string sws_flags;  // a leading "sws_flags=...;" as written, or empty
  std::vector<TFilterChain> chains;
};

// Reads a text the way libavfilter's graph parser does: chains separated by ";", filters by
// ",", labels in brackets before (inputs) and after (outputs) a filter, backslash escapes and
// single quotes. False with a reason on a syntax error.
bool ParseFilterGraphText(const std::string& text, TFilterGraphText& graph, std::string& error);

// One of our filters as a step of the pipeline: it reads the buffersink of label `input` and
// writes into the buffer source of label `output`.
struct TSplitStage {
  const TVideoFilterDesc* desc = nullptr;
  std::string args;
  std::string input;
  std::string output;
};

// One libavfilter graph of the pipeline: its text, and its open labels. Sources: "in" (the
// decoded pictures) or a stage's output; sinks: "out" (the encoder's pictures, listed first)
// or a stage's input.
struct TSplitGraph {
  std::string text;
  std::vector<std::string> sources;
  std::vector<std::string> sinks;
};

struct TSplitStep {
  bool stage;
  size_t index;  // into TFilterSplit::stages or ::graphs
};

struct TFilterSplit {
  std::vector<TSplitGraph> graphs;
  std::vector<TSplitStage> stages;
  std::vector<TSplitStep> order;  // every graph and stage, each after all it reads from
};

// Cuts a text at the registered filters of ours. 0 with no stages when the text names none
// of them (or cannot be read: libavfilter then reports the text whole); 0 with the pipeline;
// AVERROR(EINVAL) with a message in `error` when one of ours stands where it cannot be served.
int SplitFilterText(const std::string& text, TFilterSplit& split, std::string& error);

}  // namespace vx
