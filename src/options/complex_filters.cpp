// "-filter_complex" for the graphs people use most: graphs with one output each
// ("[0:v]scale=640:-2[v]; [0:a]volume=2[a]", "[0:v][1:v]overlay=10:10"), separated by ';'.
// Each graph becomes the filter text of the output stream made from one of its inputs,
// reached through "-map [label]" or, for a graph without an output label, given to the next
// output file at once. Its other inputs are read by source filters ("movie", "amovie") put
// into the graph, timed as the job's own inputs are.
#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// A backslash before each of `specials` (and before blanks, which the parsers would drop at
// the ends of a value).
std::string Escaped(const std::string& s, const char* specials) {
  std::string out;
  for (const char c : s) {
    if (c != '\0' && (std::strchr(specials, c) || std::strchr("\\' \t\n\r", c))) out += '\\';
    out += c;
  }
  return out;
}

// A value of a filter's option, escaped for the option parser ("key=value:key=value").
std::string EscapeFilterValue(const std::string& s) { return Escaped(s, ":="); }

// A filter's arguments, escaped for the graph parser around them.
std::string EscapeGraphText(const std::string& s) { return Escaped(s, "[],;"); }

// How long an input lasts as its container says (0 unknown): a graph follows the longest.
int64_t InputLength(const TInputFile& file) {
  const int64_t d = file.ctx->duration;
  return d == AV_NOPTS_VALUE ? 0 : d;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Why a graph is refused: graphs of several outputs, or with no input stream, are not run.
std::string NotOneChain(const std::string& chain) {
  return Format(
      "Only filter graphs with one output, fed by input streams, are supported in -filter_complex; \"%s\" is not "
      "one. Give each output stream a graph of its own.",
      chain);
}

// Whether a chain's first filter is a source: one libavfilter knows, without inputs.
bool TakesNothing(const std::string& body) {
  if (!LoadFilterLibrary().empty()) return false;
  const std::string name = Trim(body.substr(0, body.find_first_of("=,;[@ \t")));
  const AVFilter* f = ff::avfilter_get_by_name(name.c_str());
  return f && !(f->flags & AVFILTER_FLAG_DYNAMIC_INPUTS) && ff::avfilter_filter_pad_count(f, 0) == 0;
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
      // A chain that starts with a source ("movie=logo.png", "color=red") takes nothing in.
      if (p->ins.empty() && TakesNothing(p->body)) continue;
      open_ends(p, p->ins, produced, ways_in, in_piece, in_label);
      open_ends(p, p->outs, consumed, ways_out, out_piece, out_label);
    }
    if (ways_out != 1 || out_piece->outs.size() > 1) return refuse(whole);
    TComplexChain c;
    c.output = out_label;
    c.written = whole;
    if (ways_in == 1 && in_piece->ins.size() <= 1) {
      // One way in, the first pad of its chain's first filter: the labels are dropped and
      // the graph runs as a stream's own filters.
      auto piece_text = [&](const TPiece* p) {
        std::string t;
        if (p != in_piece)
          for (const std::string& l : p->ins) t += "[" + l + "]";
        t += p->body;
        if (p != out_piece)
          for (const std::string& l : p->outs) t += "[" + l + "]";
        return t;
      };
      c.input = in_label;
      c.text = piece_text(in_piece);
      for (const TPiece* p : members)
        if (p != in_piece && p != out_piece) c.text += ";" + piece_text(p);
      if (out_piece != in_piece) c.text += ";" + piece_text(out_piece);
      FComplexChains.push_back(std::move(c));
      continue;
    }
    // Several ways in (an overlay of a second file, a mix of two inputs' sound), or one that
    // is not a chain's first pad: the stream runs the graph from one of them, the chain that
    // starts without a label or else the first named of the longest input (of the
    // lowest-numbered among equals), named [in]; the others are read by the graph itself. The
    // way out is named [out].
    c.named_ends = true;
    std::vector<TPiece> own;
    size_t main_piece = members.size(), main_pad = 0, last_piece = 0;
    for (const TPiece* p : members) own.push_back(*p);
    long main_file = -1;
    for (size_t i = 0; i < own.size(); ++i) {
      if (members[i] == out_piece) last_piece = i;
      if (own[i].ins.empty() && TakesNothing(own[i].body)) continue;
      if (own[i].ins.empty()) {
        if (main_file == -2) return refuse(whole);  // two chains start without a label
        main_piece = i;
        main_file = -2;
        continue;
      }
      if (main_file == -2) continue;
      for (size_t k = 0; k < own[i].ins.size(); ++k) {
        if (produced(own[i].ins[k])) continue;
        char* end = nullptr;
        const long file = std::strtol(own[i].ins[k].c_str(), &end, 10);
        if (end == own[i].ins[k].c_str()) continue;  // not an input: reported as the stream is made
        // The longest input opened so far (a logo given first is not the one to follow), then
        // the lowest-numbered.
        auto length = [&](long f) {
          return f >= 0 && f < Fnb_input_files() ? InputLength(Finput_files[static_cast<size_t>(f)]) : int64_t{0};
        };
        if (main_file < 0 || length(file) > length(main_file) ||
            (length(file) == length(main_file) && file < main_file)) {
          main_piece = i;
          main_pad = k;
          main_file = file;
        }
      }
    }
    if (main_piece == members.size()) return refuse(whole);
    if (main_file >= 0) {
      c.input = own[main_piece].ins[main_pad];
      own[main_piece].ins[main_pad] = "in";
    }
    for (size_t i = 0; i < own.size(); ++i)
      for (size_t k = 0; k < own[i].ins.size(); ++k) {
        std::string& label = own[i].ins[k];
        if ((i == main_piece && k == main_pad && main_file >= 0) || produced(label)) continue;
        const std::string fresh = Format("vx_source%d", static_cast<int>(c.sources.size()));
        c.sources.emplace_back(fresh, label);
        label = fresh;
      }
    own[last_piece].outs = {"out"};  // its open end is the stream's
    // The chain of the stream's way in first, the one of its way out last.
    std::vector<size_t> order = {main_piece};
    for (size_t i = 0; i < own.size(); ++i)
      if (i != main_piece && i != last_piece) order.push_back(i);
    if (last_piece != main_piece) order.push_back(last_piece);
    for (const size_t i : order) {
      if (!c.text.empty()) c.text += ";";
      for (const std::string& l : own[i].ins) c.text += "[" + l + "]";
      c.text += own[i].body;
      for (const std::string& l : own[i].outs) c.text += "[" + l + "]";
    }
    FComplexChains.push_back(std::move(c));
  }
  return 0;
}

int TJobFiles::LabelledSource(const std::string& label, const std::string& graph) {
  char* end = nullptr;
  const int file_idx = static_cast<int>(strtol(label.c_str(), &end, 0));
  if (end == label.c_str())
    RaiseException(Format("Stream specifier '%s' in filtergraph description %s matches no streams.", label, graph));
  if (file_idx < 0 || file_idx >= Fnb_input_files())
    RaiseException(Format("Invalid file index %d in filtergraph description %s.", file_idx, graph));
  if (*end == ':') ++end;
  const std::string spec = end;
  const TInputFile& file = Finput_files[static_cast<size_t>(file_idx)];
  for (int i = 0; i < file.nb_streams; ++i) {
    AVStream* st = file.ctx->streams[i];
    if (check_stream_specifier(file.ctx.get(), st, spec.c_str()) <= 0) continue;
    const AVMediaType kind = st->codecpar->codec_type;
    if (kind != AVMEDIA_TYPE_VIDEO && kind != AVMEDIA_TYPE_AUDIO)
      RaiseException(Format("Stream specifier '%s' in filtergraph description %s matches a stream that is neither "
                            "video nor audio.", spec, graph));
    return file.ist_index + i;
  }
  RaiseException(Format("Stream specifier '%s' in filtergraph description %s matches no streams.", label, graph));
}

void TJobFiles::BindBarePads(TComplexChain& chain) {
  if (!chain.input.empty() || chain.named_ends) return;
  const std::string why = LoadFilterLibrary();
  if (!why.empty()) RaiseException(why);
  // The pads left open: those of the chain's first filter ("overlay" alone has two).
  TFilterGraphPtr graph(ff::avfilter_graph_alloc());
  AVFilterInOut* ins = nullptr;
  AVFilterInOut* outs = nullptr;
  std::vector<AVMediaType> pads;
  if (graph && ff::avfilter_graph_parse2(graph.get(), chain.text.c_str(), &ins, &outs) >= 0)
    for (const AVFilterInOut* p = ins; p; p = p->next)
      pads.push_back(ff::avfilter_pad_get_type(p->filter_ctx->input_pads, p->pad_idx));
  ff::avfilter_inout_free(&ins);
  ff::avfilter_inout_free(&outs);
  if (pads.size() < 2) return;
  // Each pad takes the first stream of its kind that no pad before it took.
  std::vector<bool> taken(static_cast<size_t>(Fnb_input_streams()));
  std::vector<const TInputStream*> bound;
  for (size_t k = 0; k < pads.size(); ++k) {
    int found = -1;
    for (int i = 0; i < Fnb_input_streams() && found < 0; ++i)
      if (!taken[static_cast<size_t>(i)] && Finput_streams[static_cast<size_t>(i)]->st->codecpar->codec_type == pads[k])
        found = i;
    if (found < 0)
      RaiseException(Format("Cannot find a matching stream for unlabeled input pad %d on filter %s", static_cast<int>(k),
                            chain.written));
    taken[static_cast<size_t>(found)] = true;
    bound.push_back(Finput_streams[static_cast<size_t>(found)].get());
  }
  // The stream's own input: the longest (a logo given first is not the one to follow).
  auto length = [&](const TInputStream* ist) { return InputLength(Finput_files[static_cast<size_t>(ist->file_index)]); };
  size_t main_pad = 0;
  for (size_t k = 1; k < bound.size(); ++k)
    if (length(bound[k]) > length(bound[main_pad])) main_pad = k;
  std::string labels;
  for (size_t k = 0; k < bound.size(); ++k) {
    const std::string way_in = Format("%d:%d", bound[k]->file_index, bound[k]->st->index);
    if (k == main_pad) {
      chain.input = way_in;
      labels += "[in]";
    } else {
      const std::string fresh = Format("vx_source%d", static_cast<int>(chain.sources.size()));
      chain.sources.emplace_back(fresh, way_in);
      labels += "[" + fresh + "]";
    }
  }
  chain.text = labels + chain.text;
  chain.named_ends = true;
}

int TJobFiles::ComplexChainSource(const TComplexChain& chain) {
  const std::string why = LoadFilterLibrary();
  if (!why.empty()) RaiseException(why);
  if (!chain.input.empty()) return LabelledSource(chain.input, chain.written);
  // Without a label: the first stream, of the kind the chain's first filter takes.
  const std::string first = chain.text.substr(0, chain.text.find_first_of("=,;[@ \t"));
  const AVFilter* f = ff::avfilter_get_by_name(Trim(first).c_str());
  if (!f) RaiseException(Format("No such filter: '%s'", Trim(first)));
  // A filter of several inputs ("amix", "overlay") or none makes no chain of one input.
  if (ff::avfilter_filter_pad_count(f, 0) != 1 || (f->flags & AVFILTER_FLAG_DYNAMIC_INPUTS))
    RaiseException(NotOneChain(chain.written));
  const AVMediaType type = ff::avfilter_pad_get_type(f->inputs, 0);
  for (int i = 0; i < Fnb_input_streams(); ++i)
    if (Finput_streams[static_cast<size_t>(i)]->file_index == 0 &&
        Finput_streams[static_cast<size_t>(i)]->st->codecpar->codec_type == type)
      return i;
  RaiseException(Format("Stream specifier '' in filtergraph description %s matches no streams.", chain.written));
}

std::string TJobFiles::ComplexChainText(const TComplexChain& chain) {
  if (!chain.named_ends) return chain.text;
  std::string text;
  for (const auto& [label, way_in] : chain.sources) {
    const TInputStream& ist = *Finput_streams[static_cast<size_t>(LabelledSource(way_in, chain.written))];
    const TInputFile& file = Finput_files[static_cast<size_t>(ist.file_index)];
    // The graph reads the file as it is; what the words change about reading it cannot follow.
    const char* changed = file.seeks                  ? "-ss"
                          : file.input_ts_offset != 0 ? "-itsoffset"
                          : ist.framerate.num > 0     ? "-r"
                                                      : nullptr;
    if (changed)
      RaiseException(Format("Input #%d is read by the filter graph \"%s\" itself, where %s before it cannot be "
                            "applied. Convert that input on its own first.",
                            ist.file_index, chain.written, changed));
    const std::string url = file.ctx->url ? file.ctx->url : "";
    if (url.rfind("pipe:", 0) == 0 || url.rfind("fd:", 0) == 0)
      RaiseException(Format("Input #%d comes through a pipe, which the filter graph \"%s\" cannot open again to read "
                            "it itself. Give it as a file.",
                            ist.file_index, chain.written));
    // MPEG-1 Layer II read from a transport or raw stream: the source filter announces the
    // probe's sample format and its decoder gives another, which libavfilter refuses.
    const AVCodecParameters* par = ist.st->codecpar;
    if (par->codec_id == AV_CODEC_ID_MP2 && par->format != AV_SAMPLE_FMT_S16P)
      RaiseException(Format("The MP2 sound of input #%d cannot be read by the filter graph \"%s\" itself. Convert "
                            "that input on its own first.",
                            ist.file_index, chain.written));
    const bool video = ist.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    std::string args = "filename=" + EscapeFilterValue(url) + Format(":si=%d", ist.st->index);
    if (!file.forced_format.empty()) args += ":f=" + EscapeFilterValue(file.forced_format);
    std::string dict;
    for (const auto& [key, value] : file.demuxer_opts)
      dict += (dict.empty() ? "" : ":") + EscapeFilterValue(key) + "=" + EscapeFilterValue(value);
    if (!dict.empty()) args += ":format_opts=" + EscapeFilterValue(dict);
    text += (video ? "movie=" : "amovie=") + EscapeGraphText(args);
    // Its times as the job's own inputs are timed: moved by the file's offset, counted in
    // whatever time base the source filter gives. A container whose clock may jump starts at
    // its first used stream, as the job's own inputs do (this one among them).
    const AVFormatContext* ic = file.ctx.get();
    int64_t offset = file.ts_offset;
    if ((ic->iformat->flags & AVFMT_TS_DISCONT) && ic->start_time != AV_NOPTS_VALUE && offset == -ic->start_time) {
      int64_t used_start = INT64_MAX;
      for (int i = 0; i < file.nb_streams; ++i) {
        const TInputStream& other = *Finput_streams[static_cast<size_t>(file.ist_index + i)];
        if ((other.discard && &other != &ist) || other.st->start_time == AV_NOPTS_VALUE) continue;
        used_start = std::min(used_start, ff::av_rescale_q(other.st->start_time, other.st->time_base, AV_TIME_BASE_Q));
      }
      if (used_start != INT64_MAX && used_start > ic->start_time) offset = -used_start;
    }
    if (offset != 0)
      text += std::string(video ? ",setpts=" : ",asetpts=") +
              EscapeGraphText(Format("PTS+round(%s/(1000000*TB))", std::to_string(offset)));
    text += "[" + label + "];";
  }
  // A way in without a label is the first pad of the first chain.
  return text + (chain.input.empty() ? "[in]" : "") + chain.text;
}

bool TJobFiles::MapComplexOutput(TOptionsContext& o, const std::string& label) {
  for (TComplexChain& c : FComplexChains) {
    if (c.used || c.output != label) continue;
    BindBarePads(c);
    const int ist_index = ComplexChainSource(c);
    TStreamMap m;
    m.file_index = Finput_streams[static_cast<size_t>(ist_index)]->file_index;
    m.stream_index = ist_index - Finput_files[static_cast<size_t>(m.file_index)].ist_index;
    m.sync_file_index = m.file_index;
    m.sync_stream_index = m.stream_index;
    m.filters = ComplexChainText(c);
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
