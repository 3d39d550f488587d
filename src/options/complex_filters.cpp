// "-filter_complex" for the graphs people use most: chains with one input and one output
// each ("[0:v]scale=640:-2[v]; [0:a]volume=2[a]"), separated by ';'. Each chain becomes the
// filter text of the output stream made from its input, reached through "-map [label]" or,
// for a chain without an output label, given to the next output file at once.
#include <algorithm>
#include <cstdlib>

#include "ffutils.h"
#include "job_files.h"
#include "on_demand.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// Cuts the text at the ';' that are not quoted or escaped.
std::vector<std::string> SplitChains(const std::string& text) {
  std::vector<std::string> chains;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      cur += c;
      cur += text[++i];
      continue;
    }
    if (c == '\'') quoted = !quoted;
    if (c == ';' && !quoted) {
      chains.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  chains.push_back(cur);
  return chains;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Why a chain is refused: graphs of several inputs or outputs are not run.
std::string NotOneChain(const std::string& chain) {
  return Format(
      "Only filter chains with one input and one output are supported in -filter_complex; \"%s\" is not one. "
      "Give such a chain to -filter:v or -filter:a, or join inputs before converting.",
      chain);
}

}  // namespace

int TJobFiles::opt_filter_complex(TOptionsContext*, const char*, const char* arg) {
  // The graph's chains, each with the labels before and after it. Chains joined by labels
  // (one's output, another's input: "split[a][b];[a]palettegen[p];[b][p]paletteuse") make one
  // graph; a graph with one way in and one way out is run as that stream's filters.
  struct TPiece {
    std::vector<std::string> ins, outs;
    std::string body, text;
    size_t group = 0;
  };
  std::vector<TPiece> pieces;
  const std::string text = arg ? arg : "";
  for (const std::string& raw : SplitChains(text)) {
    TPiece p;
    p.text = Trim(raw);
    std::string chain = p.text;
    if (chain.empty()) continue;
    while (!chain.empty() && chain[0] == '[') {
      const size_t close = chain.find(']');
      if (close == std::string::npos) break;
      p.ins.push_back(chain.substr(1, close - 1));
      chain = Trim(chain.substr(close + 1));
    }
    while (!chain.empty() && chain.back() == ']') {
      const size_t open = chain.rfind('[');
      if (open == std::string::npos) break;
      p.outs.insert(p.outs.begin(), chain.substr(open + 1, chain.size() - open - 2));
      chain = Trim(chain.substr(0, open));
    }
    p.body = chain;
    p.group = pieces.size();
    pieces.push_back(std::move(p));
  }
  auto produced = [&](const std::string& label) {
    return std::any_of(pieces.begin(), pieces.end(), [&](const TPiece& q) {
      return std::find(q.outs.begin(), q.outs.end(), label) != q.outs.end();
    });
  };
  auto consumed = [&](const std::string& label) {
    return std::any_of(pieces.begin(), pieces.end(), [&](const TPiece& q) {
      return std::find(q.ins.begin(), q.ins.end(), label) != q.ins.end();
    });
  };
  // Groups: pieces joined by a label one gives and another takes.
  for (bool merged = true; merged;) {
    merged = false;
    for (TPiece& a : pieces)
      for (TPiece& b : pieces)
        if (a.group != b.group &&
            std::any_of(a.outs.begin(), a.outs.end(),
                        [&](const std::string& l) { return std::find(b.ins.begin(), b.ins.end(), l) != b.ins.end(); })) {
          const size_t from = std::max(a.group, b.group), to = std::min(a.group, b.group);
          for (TPiece& q : pieces)
            if (q.group == from) q.group = to;
          merged = true;
        }
  }
  auto refuse = [&](const std::string& what) {
    GOptionError() = NotOneChain(what);
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(ENOSYS);
  };
  for (size_t g = 0; g < pieces.size(); ++g) {
    std::vector<const TPiece*> members;
    for (const TPiece& p : pieces)
      if (p.group == g) members.push_back(&p);
    if (members.empty()) continue;
    std::string whole;
    for (const TPiece* p : members) whole += (whole.empty() ? "" : ";") + p->text;
    // Its ways in: labels no chain of it gives, and chains that start without a label; its
    // ways out: labels none takes, and chains that end without one.
    const TPiece* in_piece = nullptr;
    const TPiece* out_piece = nullptr;
    std::string in_label, out_label;
    int ways_in = 0, ways_out = 0;
    // One side of a chain: no label at all, or labels the graph does not close, are open.
    auto open_ends = [](const TPiece* p, const std::vector<std::string>& labels, const auto& closed, int& ways,
                        const TPiece*& at, std::string& label) {
      if (labels.empty()) {
        ++ways;
        at = p;
      }
      for (const std::string& l : labels)
        if (!closed(l)) {
          ++ways;
          at = p;
          label = l;
        }
    };
    for (const TPiece* p : members) {
      if (p->body.empty()) return refuse(whole);
      open_ends(p, p->ins, produced, ways_in, in_piece, in_label);
      open_ends(p, p->outs, consumed, ways_out, out_piece, out_label);
    }
    // The way in and out must be the first pad of their chain's first filter and the last
    // of its last: the labels are dropped and the graph runs as a stream's own filters.
    if (ways_in != 1 || ways_out != 1 || in_piece->ins.size() > 1 || out_piece->outs.size() > 1)
      return refuse(whole);
    auto piece_text = [&](const TPiece* p) {
      std::string t;
      if (p != in_piece)
        for (const std::string& l : p->ins) t += "[" + l + "]";
      t += p->body;
      if (p != out_piece)
        for (const std::string& l : p->outs) t += "[" + l + "]";
      return t;
    };
    TComplexChain c;
    c.input = in_label;
    c.output = out_label;
    c.text = piece_text(in_piece);
    for (const TPiece* p : members)
      if (p != in_piece && p != out_piece) c.text += ";" + piece_text(p);
    if (out_piece != in_piece) c.text += ";" + piece_text(out_piece);
    FComplexChains.push_back(std::move(c));
  }
  return 0;
}

int TJobFiles::ComplexChainSource(const TComplexChain& chain) {
  const std::string why = LoadFilterLibrary();
  if (!why.empty()) RaiseException(why);
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  int file_idx = 0;
  std::string spec;
  if (!chain.input.empty()) {
    char* end = nullptr;
    file_idx = static_cast<int>(strtol(chain.input.c_str(), &end, 0));
    if (end == chain.input.c_str() || file_idx < 0 || file_idx >= Fnb_input_files())
      RaiseException(Format("Invalid file index %d in filtergraph description %s.", file_idx, chain.text));
    if (*end == ':') ++end;
    spec = end;
  } else {
    // Without a label: the first stream, of the kind the chain's first filter takes.
    const std::string first = chain.text.substr(0, chain.text.find_first_of("=,;[@ \t"));
    const AVFilter* f = ff::avfilter_get_by_name(Trim(first).c_str());
    if (!f) RaiseException(Format("No such filter: '%s'", Trim(first)));
    // A filter of several inputs ("amix", "overlay") or none makes no chain of one input.
    if (ff::avfilter_filter_pad_count(f, 0) != 1 || (f->flags & AVFILTER_FLAG_DYNAMIC_INPUTS))
      RaiseException(NotOneChain(chain.text));
    type = ff::avfilter_pad_get_type(f->inputs, 0);
  }
  const TInputFile& file = Finput_files[static_cast<size_t>(file_idx)];
  for (int i = 0; i < file.nb_streams; ++i) {
    AVStream* st = file.ctx->streams[i];
    if (type != AVMEDIA_TYPE_UNKNOWN ? st->codecpar->codec_type != type
                                     : check_stream_specifier(file.ctx.get(), st, spec.c_str()) <= 0)
      continue;
    const AVMediaType kind = st->codecpar->codec_type;
    if (kind != AVMEDIA_TYPE_VIDEO && kind != AVMEDIA_TYPE_AUDIO)
      RaiseException(Format("Stream specifier '%s' in filtergraph description %s matches a stream that is neither "
                            "video nor audio.", spec, chain.text));
    return file.ist_index + i;
  }
  RaiseException(Format("Stream specifier '%s' in filtergraph description %s matches no streams.",
                        chain.input, chain.text));
}

bool TJobFiles::MapComplexOutput(TOptionsContext& o, const std::string& label) {
  for (TComplexChain& c : FComplexChains) {
    if (c.used || c.output != label) continue;
    const int ist_index = ComplexChainSource(c);
    TStreamMap m;
    m.file_index = Finput_streams[static_cast<size_t>(ist_index)]->file_index;
    m.stream_index = ist_index - Finput_files[static_cast<size_t>(m.file_index)].ist_index;
    m.sync_file_index = m.file_index;
    m.sync_stream_index = m.stream_index;
    m.filters = c.text;
    m.from_graph = true;
    o.stream_maps.push_back(m);
    c.used = true;
    return true;
  }
  RaiseException(Format("Output with label '%s' does not exist in any defined filter graph, or was already used "
                        "elsewhere.", label));
}

std::vector<TJobFiles::TComplexChain*> TJobFiles::UnlabeledComplexChains() {
  std::vector<TComplexChain*> chains;
  for (TComplexChain& c : FComplexChains)
    if (!c.used && c.output.empty()) chains.push_back(&c);
  return chains;
}

}  // namespace vx
