// "-filter_complex" for the graphs people use most: chains with one input and one output
// each ("[0:v]scale=640:-2[v]; [0:a]volume=2[a]"), separated by ';'. Each chain becomes the
// filter text of the output stream made from its input, reached through "-map [label]" or,
// for a chain without an output label, given to the next output file at once.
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
  const std::string text = arg ? arg : "";
  for (const std::string& piece : SplitChains(text)) {
    std::string chain = Trim(piece);
    if (chain.empty()) continue;
    TComplexChain c;
    std::vector<std::string> ins, outs;
    while (!chain.empty() && chain[0] == '[') {
      const size_t close = chain.find(']');
      if (close == std::string::npos) break;
      ins.push_back(chain.substr(1, close - 1));
      chain = Trim(chain.substr(close + 1));
    }
    while (!chain.empty() && chain.back() == ']') {
      const size_t open = chain.rfind('[');
      if (open == std::string::npos) break;
      outs.insert(outs.begin(), chain.substr(open + 1, chain.size() - open - 2));
      chain = Trim(chain.substr(0, open));
    }
    if (ins.size() > 1 || outs.size() > 1 || chain.empty()) {
      GOptionError() = NotOneChain(Trim(piece));
      FFLogger()->Log(this, llError, GOptionError());
      return AVERROR(ENOSYS);
    }
    c.input = ins.empty() ? std::string() : ins[0];
    c.output = outs.empty() ? std::string() : outs[0];
    c.text = chain;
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
    const std::string first = chain.text.substr(0, chain.text.find_first_of("=,"));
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
