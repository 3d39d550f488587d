// Fuzz entry point: a video filter text ("-vf") cut at our own filters, as the pipeline
// does before it builds anything. Where the cut succeeds, what it made is checked (every
// graph text reads back and names none of ours; every graph and stage is in the running
// order once, each stage after the graph that feeds it) and each stage of ours is made from
// its argument text and run on one small picture.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ffapi.h"
#include "filter_text.h"
#include "fuzz_support.h"
#include "owners.h"
#include "video_filter_stage.h"
#include "vexlo/video_filters.h"

namespace {

void CheckGraphs(const vx::TFilterSplit& split) {
  for (const vx::TSplitGraph& g : split.graphs) {
    vx::TFilterGraphText parsed;
    std::string error;
    if (!vx::ParseFilterGraphText(g.text, parsed, error)) {
      std::fprintf(stderr, "graph: %s\nerror: %s\n", g.text.c_str(), error.c_str());
      vx_fuzz::Broken("a graph of the cut does not read back");
    }
    for (const vx::TFilterChain& c : parsed.chains)
      for (const vx::TFilterItem& f : c.filters)
        if (vx::FindVideoFilter(f.name)) vx_fuzz::Broken("a graph of the cut names a filter of ours");
  }
  std::set<size_t> graphs, stages;
  std::set<std::string> fed;  // sinks of the graphs run so far
  for (const vx::TSplitStep& step : split.order) {
    if (step.stage) {
      if (step.index >= split.stages.size() || !stages.insert(step.index).second)
        vx_fuzz::Broken("a stage is not in the order exactly once");
      if (!fed.count(split.stages[step.index].input)) vx_fuzz::Broken("a stage runs before its input is made");
    } else {
      if (step.index >= split.graphs.size() || !graphs.insert(step.index).second)
        vx_fuzz::Broken("a graph is not in the order exactly once");
      for (const std::string& s : split.graphs[step.index].sinks) fed.insert(s);
    }
  }
  if (graphs.size() != split.graphs.size() || stages.size() != split.stages.size())
    vx_fuzz::Broken("the order leaves a graph or a stage out");
}

// A picture of the stage's first format with every sample set.
vx::TFramePtr SmallPicture(AVPixelFormat fmt, int w, int h) {
  vx::TFramePtr f = vx::NewFrame();
  if (!f) return f;
  f->format = fmt;
  f->width = w;
  f->height = h;
  f->sample_aspect_ratio = AVRational{4, 3};
  if (ff::av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(fmt);
  for (int p = 0; p < AV_NUM_DATA_POINTERS && f->data[p]; ++p)
    for (int y = 0; y < ((p == 1 || p == 2) ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h); ++y)
      for (int x = 0; x < f->linesize[p]; ++x) f->data[p][static_cast<ptrdiff_t>(y) * f->linesize[p] + x] = static_cast<uint8_t>(x + 7 * y);
  return f;
}

void RunStage(const vx::TSplitStage& s) {
  std::unique_ptr<vx::TVideoFilterStage> stage = s.desc->create();
  if (stage->Init(s.args) < 0) return;
  const AVPixelFormat fmt = s.desc->pix_fmts[0];
  constexpr int CWidth = 37, CHeight = 21;
  vx::TVideoProps in{CWidth, CHeight, fmt, AVRational{4, 3}}, out;
  if (stage->Configure(in, out) < 0) return;
  if (out.width <= 0 || out.height <= 0 || out.width > 4 * CWidth + 4 * CHeight || out.height > 4 * CWidth + 4 * CHeight)
    vx_fuzz::Broken("a stage gives a picture size out of proportion");
  vx::TFramePtr frame = SmallPicture(fmt, CWidth, CHeight);
  if (!frame) return;
  if (stage->Process(frame.get()) < 0) return;
  if (frame->width != out.width || frame->height != out.height)
    vx_fuzz::Broken("a stage's picture differs from the size it configured");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    vx_fuzz::Prepare(vx::CAllLibraries);
    vx::register_vf_eq();
    vx::register_vf_hue();
    return true;
  }();
  (void)registered;
  const std::string text(reinterpret_cast<const char*>(data), size);
  vx::TFilterGraphText graph;
  std::string error;
  (void)vx::ParseFilterGraphText(text, graph, error);
  vx::TFilterSplit split;
  if (vx::SplitFilterText(text, split, error) < 0) {
    if (error.empty()) vx_fuzz::Broken("a refused text without a reason");
    return 0;
  }
  if (split.stages.empty()) return 0;
  CheckGraphs(split);
  for (const vx::TSplitStage& s : split.stages) RunStage(s);
  return 0;
}
