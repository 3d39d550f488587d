// Reading filter texts and cutting them at filters of ours.
//
// The cut follows libavfilter's linking rules so that the pieces mean what the whole text
// meant: a filter's labelled inputs take its first pads and the link from the filter before
// it in the chain the next one; output labels go to the pads in order and the remaining pad
// links to the next filter. A link that touches one of our filters becomes a pair of fresh
// labels "__eN_i" / "__eN_o" (N: the filter's number), put after the neighbour's own labels.
//
// SplitFilterText goes in steps: check that the text is one to cut, cut the chains, check
// that each of ours takes one picture and gives one, pad the open ends of our stages with
// "null" filters, then emit the graphs and the stages in their running order.
#include "filter_text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "vexlo/format.h"

namespace vx {
namespace {

constexpr const char* CWhitespace = " \n\t\r";

void SkipWhitespace(const char*& p) { p += std::strspn(p, CWhitespace); }

// A token up to the first unescaped, unquoted character of `term`: leading and trailing
// blanks dropped unless escaped or quoted, a backslash takes the next character as it is,
// single quotes take everything up to the next one as it is. `p` is left at the terminator;
// `written_end` (when given) receives where the token's text ends in the input, before the
// blanks that were dropped.
std::string GetToken(const char*& p, const char* term, const char** written_end = nullptr) {
  std::string out;
  size_t keep = 0;  // the token ends at least here (escaped or quoted characters)
  SkipWhitespace(p);
  const char* end_in_text = p;
  while (*p && !std::strchr(term, *p)) {
    const char c = *p++;
    if (c == '\\' && *p) {
      out += *p++;
      keep = out.size();
    } else if (c == '\'') {
      while (*p && *p != '\'') out += *p++;
      if (*p) ++p;
      keep = out.size();
    } else {
      out += c;
      if (std::strchr(CWhitespace, c)) continue;
    }
    end_in_text = p;
  }
  size_t end = out.size();
  while (end > keep && std::strchr(CWhitespace, out[end - 1])) --end;
  out.resize(end);
  if (written_end) *written_end = end_in_text;
  return out;
}

bool ParseLabels(const char*& p, std::vector<TLinkLabel>& labels, std::string& error) {
  while (*p == '[') {
    const char* open = p++;
    const char* start = p;
    std::string name = GetToken(p, "]");
    if (*p != ']') {
      error = Format("Mismatched '[' found in the following: \"%s\".", std::string(open));
      return false;
    }
    if (name.empty()) {
      error = Format("Bad (empty?) label found in the following: \"%s\".", std::string(open));
      return false;
    }
    labels.push_back({std::move(name), std::string(start, p)});
    ++p;
    SkipWhitespace(p);
  }
  return true;
}

std::string LabelText(const std::vector<TLinkLabel>& labels) {
  std::string s;
  for (const TLinkLabel& l : labels) s += "[" + l.raw + "]";
  return s;
}

std::string ChainText(const TFilterChain& chain) {
  std::string s;
  for (const TFilterItem& f : chain.filters) {
    if (!s.empty()) s += ", ";
    if (!f.inputs.empty()) s += LabelText(f.inputs) + " ";
    s += f.raw;
    if (!f.outputs.empty()) s += " " + LabelText(f.outputs);
  }
  return s;
}

// A label the cut writes itself: the name as the graph parser reads it back, with the
// characters it would take otherwise (quotes, escapes, brackets, blanks) escaped.
TLinkLabel Fresh(const std::string& name) {
  std::string raw;
  for (const char c : name) {
    if (c != '\0' && (std::strchr("\\'[]", c) || std::strchr(CWhitespace, c))) raw += '\\';
    raw += c;
  }
  return {name, raw};
}

std::string StageLabel(size_t n, const char* side) { return Format("__e%d_%s", static_cast<int>(n), side); }

// What libavfilter knows of a filter's pads: -1 when the number is not fixed (or the filter
// is unknown).
int StaticPads(const std::string& name, bool output) {
  const AVFilter* f = ff::avfilter_get_by_name(name.c_str());
  if (!f) return -1;
  if (f->flags & (output ? AVFILTER_FLAG_DYNAMIC_OUTPUTS : AVFILTER_FLAG_DYNAMIC_INPUTS)) return -1;
  return static_cast<int>(ff::avfilter_filter_pad_count(f, output ? 1 : 0));
}

// A text that is cut loses libavfilter's "in"/"out" defaults for the first and the last
// filter (they would apply to whatever comes first or last in a piece), so they are written
// out where libavfilter would have applied them.
void NameDefaultLinks(TFilterGraphText& g) {
  TFilterItem& first = g.chains.front().filters.front();
  if (first.inputs.empty() && !FindVideoFilter(first.name) && StaticPads(first.name, false) == 1)
    first.inputs.push_back(Fresh("in"));
  TFilterItem& last = g.chains.back().filters.back();
  if (last.outputs.empty() && !FindVideoFilter(last.name) && StaticPads(last.name, true) != 0)
    last.outputs.push_back(Fresh("out"));
}

// A stage while the chains are cut: its labels as the text gives them or as the cut adds them.
struct TCutStage {
  TSplitStage stage;
  std::string name;
  std::vector<std::string> inputs, outputs;
};

std::vector<std::string> Names(const std::vector<TLinkLabel>& labels) {
  std::vector<std::string> names;
  for (const TLinkLabel& l : labels) names.push_back(l.name);
  return names;
}

// Cuts every chain at our filters: `pieces` receives the runs of libavfilter filters in text
// order, `stages` our filters with their labels.
void CutChains(const TFilterGraphText& g, std::vector<TFilterChain>& pieces, std::vector<TCutStage>& stages) {
  for (size_t ci = 0; ci < g.chains.size(); ++ci) {
    const std::vector<TFilterItem>& filters = g.chains[ci].filters;
    TFilterChain piece;
    std::string pending;  // the fresh label of a stage's output that links to the next filter
    bool after_stage = false;
    for (size_t k = 0; k < filters.size(); ++k) {
      TFilterItem f = filters[k];
      const TVideoFilterDesc* desc = FindVideoFilter(f.name);
      if (!desc) {
        if (!pending.empty()) f.inputs.push_back(Fresh(pending));
        pending.clear();
        after_stage = false;
        piece.filters.push_back(std::move(f));
        continue;
      }
      const size_t n = stages.size();
      TCutStage st;
      st.stage.desc = desc;
      st.stage.args = f.args;
      st.name = f.name;
      st.inputs = Names(f.inputs);
      if (!pending.empty()) {
        st.inputs.push_back(pending);  // from the stage before it
      } else if (f.inputs.empty() && k > 0 && !after_stage) {
        piece.filters.back().outputs.push_back(Fresh(StageLabel(n, "i")));
        st.inputs.push_back(StageLabel(n, "i"));
      } else if (f.inputs.empty() && k == 0 && ci == 0) {
        st.inputs.push_back("in");
      }
      pending.clear();
      after_stage = true;
      if (!piece.filters.empty()) pieces.push_back(std::move(piece));
      piece = TFilterChain();
      st.outputs = Names(f.outputs);
      if (f.outputs.empty() && k + 1 < filters.size()) {
        pending = StageLabel(n, "o");
        st.outputs.push_back(pending);
      } else if (f.outputs.empty() && ci + 1 == g.chains.size()) {
        st.outputs.push_back("out");
      }
      stages.push_back(std::move(st));
    }
    if (!piece.filters.empty()) pieces.push_back(std::move(piece));
  }
}

TFilterChain NullPiece(const std::string& from, const std::string& to) {
  TFilterChain c;
  TFilterItem f;
  f.inputs.push_back(Fresh(from));
  f.raw = f.name = "null";
  f.outputs.push_back(Fresh(to));
  c.filters.push_back(std::move(f));
  return c;
}

struct TUnionFind {
  std::vector<size_t> parent;
  explicit TUnionFind(size_t n) : parent(n) {
    for (size_t i = 0; i < n; ++i) parent[i] = i;
  }
  size_t Find(size_t i) { return parent[i] == i ? i : parent[i] = Find(parent[i]); }
  void Join(size_t a, size_t b) { parent[Find(a)] = Find(b); }
};

// --- check ---

// Whether a text is one to cut: it names a filter of ours, and no filter named "sws_flags".
// No filter has that name, so libavfilter refuses the whole text; cut, a piece starting with
// it would read as the scaler flags and drop a chain without a word.
bool WantsCut(const TFilterGraphText& g) {
  bool ours = false;
  for (const TFilterChain& c : g.chains)
    for (const TFilterItem& f : c.filters) {
      if (f.name == "sws_flags") return false;
      ours = ours || FindVideoFilter(f.name);
    }
  return ours;
}

// Each of our filters takes one picture and gives one.
bool OneInOneOut(const std::vector<TCutStage>& stages, std::string& error) {
  for (const TCutStage& st : stages) {
    if (st.inputs.size() != 1 || st.outputs.size() != 1) {
      error = Format("filter %s cannot be used with %d input(s) and %d output(s): it takes one and gives one", st.name,
                     static_cast<int>(st.inputs.size()), static_cast<int>(st.outputs.size()));
      return false;
    }
  }
  return true;
}

// --- pad ---

// Every stage reads from a buffersink and writes into a buffer source; where no libavfilter
// filter is on the other side ("in", "out", or another stage), a "null" is put there.
void PadWithNull(std::vector<TFilterChain>& pieces, std::vector<TCutStage>& stages) {
  std::set<std::string> produced, consumed;
  for (const TFilterChain& c : pieces)
    for (const TFilterItem& f : c.filters) {
      for (const TLinkLabel& l : f.inputs) consumed.insert(l.name);
      for (const TLinkLabel& l : f.outputs) produced.insert(l.name);
    }
  for (size_t n = 0; n < stages.size(); ++n) {
    std::string& in = stages[n].inputs[0];
    if (produced.count(in) && in != "in") continue;
    pieces.push_back(NullPiece(in, StageLabel(n, "i")));
    consumed.insert(in);
    in = StageLabel(n, "i");
    produced.insert(in);
  }
  for (size_t n = 0; n < stages.size(); ++n) {
    std::string& out = stages[n].outputs[0];
    if (consumed.count(out) && out != "out") continue;
    pieces.push_back(NullPiece(StageLabel(n, "o"), out));
    produced.insert(out);
    out = StageLabel(n, "o");
    consumed.insert(out);
  }
}

// --- emit ---

// The stages by the label they read (`in`) and the label they write (`out`).
struct TStageLinks {
  std::map<std::string, size_t> in, out;
};

TStageLinks StageLinks(const std::vector<TCutStage>& stages) {
  TStageLinks links;
  for (size_t n = 0; n < stages.size(); ++n) {
    links.in.emplace(stages[n].inputs[0], n);
    links.out.emplace(stages[n].outputs[0], n);
  }
  return links;
}

// Pieces joined by a label are one libavfilter graph: the pieces of each graph, in text
// order, and the graph of each piece.
struct TPieceGroups {
  std::vector<std::vector<const TFilterChain*>> members;
  std::vector<size_t> graph_of_piece;
};

TPieceGroups GroupPieces(const std::vector<TFilterChain>& pieces) {
  TUnionFind sets(pieces.size());
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < pieces.size(); ++i)
    for (const TFilterItem& f : pieces[i].filters)
      for (const auto* labels : {&f.inputs, &f.outputs})
        for (const TLinkLabel& l : *labels) {
          auto [it, added] = seen.emplace(l.name, i);
          if (!added) sets.Join(i, it->second);
        }
  TPieceGroups groups;
  groups.graph_of_piece.resize(pieces.size());
  std::map<size_t, size_t> graph_of_set;  // set root -> graph index
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto [it, added] = graph_of_set.emplace(sets.Find(i), groups.members.size());
    if (added) groups.members.emplace_back();
    groups.graph_of_piece[i] = it->second;
    groups.members[it->second].push_back(&pieces[i]);
  }
  return groups;
}

// The graphs' texts and open labels.
void EmitGraphs(const std::string& sws_flags, const std::vector<TFilterChain>& pieces, const TStageLinks& links,
                TFilterSplit& split) {
  const TPieceGroups groups = GroupPieces(pieces);
  split.graphs.resize(groups.members.size());
  bool has_in = false, has_out = false;
  for (size_t gi = 0; gi < groups.members.size(); ++gi) {
    TSplitGraph& graph = split.graphs[gi];
    for (const TFilterChain* c : groups.members[gi]) {
      if (!graph.text.empty()) graph.text += "; ";
      graph.text += ChainText(*c);
      for (const TFilterItem& f : c->filters) {
        for (const TLinkLabel& l : f.inputs)
          if (l.name == "in" || links.out.count(l.name)) graph.sources.push_back(l.name);
        for (const TLinkLabel& l : f.outputs)
          if (l.name == "out" || links.in.count(l.name)) graph.sinks.push_back(l.name);
      }
    }
    if (!sws_flags.empty()) graph.text = sws_flags + " " + graph.text;
    has_in = has_in || std::count(graph.sources.begin(), graph.sources.end(), "in");
    has_out = has_out || std::count(graph.sinks.begin(), graph.sinks.end(), "out");
  }
  // Without a place for them, the decoded pictures and the encoder's sink still go into a
  // graph, where libavfilter reports the pad left unconnected as it would for the whole text.
  if (!has_in) split.graphs.front().sources.push_back("in");
  if (!has_out) split.graphs[groups.graph_of_piece[pieces.size() - 1]].sinks.push_back("out");
  for (TSplitGraph& graph : split.graphs) {
    auto out = std::find(graph.sinks.begin(), graph.sinks.end(), "out");
    if (out != graph.sinks.end()) std::rotate(graph.sinks.begin(), out, out + 1);
  }
}

// The stages, and the running order: each graph after the stages it reads from, each stage
// after its graph. False with a reason when a stage's output leads back into its own input.
bool EmitStagesInOrder(std::vector<TCutStage>& stages, const TStageLinks& links, TFilterSplit& split,
                       std::string& error) {
  for (TCutStage& st : stages) {
    st.stage.input = st.inputs[0];
    st.stage.output = st.outputs[0];
    split.stages.push_back(st.stage);
  }
  std::vector<bool> graph_done(split.graphs.size()), stage_done(stages.size());
  auto graph_ready = [&](size_t gi) {
    for (const std::string& l : split.graphs[gi].sources)
      if (l != "in" && !stage_done[links.out.at(l)]) return false;
    return true;
  };
  auto stage_ready = [&](size_t n) {
    for (size_t gi = 0; gi < split.graphs.size(); ++gi)
      for (const std::string& l : split.graphs[gi].sinks)
        if (l == split.stages[n].input) return static_cast<bool>(graph_done[gi]);
    return false;
  };
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t gi = 0; gi < split.graphs.size(); ++gi)
      if (!graph_done[gi] && graph_ready(gi)) {
        graph_done[gi] = progress = true;
        split.order.push_back({false, gi});
      }
    for (size_t n = 0; n < stages.size(); ++n)
      if (!stage_done[n] && stage_ready(n)) {
        stage_done[n] = progress = true;
        split.order.push_back({true, n});
      }
  }
  for (size_t n = 0; n < stages.size(); ++n)
    if (!stage_done[n]) {
      error = Format(
          "filter %s cannot be used here: its output leads back into the filters before it "
          "(only chains that can be cut at it into graphs one after another are possible)",
          stages[n].name);
      return false;
    }
  return true;
}

}  // namespace

bool ParseFilterGraphText(const std::string& text, TFilterGraphText& graph, std::string& error) {
  graph = TFilterGraphText();
  const char* p = text.c_str();
  SkipWhitespace(p);
  if (std::strncmp(p, "sws_flags=", 10) == 0) {
    const char* semicolon = std::strchr(p, ';');
    if (!semicolon) {
      error = "sws_flags not terminated with ';'.";
      return false;
    }
    graph.sws_flags.assign(p, semicolon + 1);
    p = semicolon + 1;
  }
  TFilterChain chain;
  for (;;) {
    SkipWhitespace(p);
    TFilterItem f;
    if (!ParseLabels(p, f.inputs, error)) return false;
    const char* start = p;
    const char* end = nullptr;
    const std::string name = GetToken(p, "=,;[", &end);
    if (*p == '=') {
      ++p;
      end = p;
      f.args = GetToken(p, "[],;", &end);
    }
    f.raw.assign(start, end);
    f.name = name.substr(0, name.find('@'));
    if (f.name.empty()) {
      error = Format("No filter name found in the following: \"%s\".", std::string(start));
      return false;
    }
    if (!ParseLabels(p, f.outputs, error)) return false;
    chain.filters.push_back(std::move(f));
    SkipWhitespace(p);
    const char c = *p;
    if (c == ',' || c == ';' || c == '\0') {
      if (c != ',') {
        graph.chains.push_back(std::move(chain));
        chain = TFilterChain();
      }
      if (c == '\0') return true;
      ++p;
      continue;
    }
    error = Format("Unable to parse graph description substring: \"%s\"", std::string(p));
    return false;
  }
}

int SplitFilterText(const std::string& text, TFilterSplit& split, std::string& error) {
  split = TFilterSplit();
  error.clear();
  TFilterGraphText g;
  std::string syntax;
  if (!ParseFilterGraphText(text, g, syntax)) return 0;  // libavfilter reports it
  if (!WantsCut(g)) return 0;

  NameDefaultLinks(g);
  std::vector<TFilterChain> pieces;
  std::vector<TCutStage> stages;
  CutChains(g, pieces, stages);
  if (!OneInOneOut(stages, error)) return AVERROR(EINVAL);
  PadWithNull(pieces, stages);
  const TStageLinks links = StageLinks(stages);
  EmitGraphs(g.sws_flags, pieces, links, split);
  if (!EmitStagesInOrder(stages, links, split, error)) return AVERROR(EINVAL);
  return 0;
}

}  // namespace vx
