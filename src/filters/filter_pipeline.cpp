// The video filters of one output stream: one libavfilter graph, or graphs and stages of
// ours one after another (filter_text.cpp cuts the text).
#include "filter_pipeline.h"

#include <algorithm>
#include <vector>

#include "filter_text.h"
#include "owners.h"
#include "vexlo/format.h"
#include "video_filter_stage.h"

namespace vx {
namespace {

// A list of open links for avfilter_graph_parse_ptr.
class TInOutList {
 public:
  ~TInOutList() { ff::avfilter_inout_free(&FHead); }
  int Add(const std::string& name, AVFilterContext* ctx) {
    AVFilterInOut* io = ff::avfilter_inout_alloc();
    if (!io) return AVERROR(ENOMEM);
    io->name = ff::av_strdup(name.c_str());
    io->filter_ctx = ctx;
    io->pad_idx = 0;
    *FTail = io;
    FTail = &io->next;
    return io->name ? 0 : AVERROR(ENOMEM);
  }
  AVFilterInOut** Head() { return &FHead; }

 private:
  AVFilterInOut* FHead = nullptr;
  AVFilterInOut** FTail = &FHead;
};

int CreateFilter(AVFilterContext** ctx, const char* filter, const std::string& name, const std::string& args,
                 AVFilterGraph* graph) {
  return ff::avfilter_graph_create_filter(ctx, ff::avfilter_get_by_name(filter), name.c_str(),
                                          args.empty() ? nullptr : args.c_str(), nullptr, graph);
}

// A "buffer" source for pictures of these properties.
int CreateSource(AVFilterContext** ctx, const std::string& name, const TVideoProps& p, AVRational time_base,
                 AVRational frame_rate, AVFilterGraph* graph) {
  const char* pix_name = ff::av_get_pix_fmt_name(p.pix_fmt);
  if (!pix_name) return AVERROR(EINVAL);
  AVRational sar = p.sar;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
  std::string args = Format("video_size=%dx%d:pix_fmt=%s:time_base=%d/%d:pixel_aspect=%d/%d", p.width, p.height,
                            pix_name, time_base.num, time_base.den, sar.num, sar.den);
  if (frame_rate.num > 0 && frame_rate.den > 0) args += Format(":frame_rate=%d/%d", frame_rate.num, frame_rate.den);
  return CreateFilter(ctx, "buffer", name, args, graph);
}

// A "buffersink" that accepts only the formats of the list (ending with AV_PIX_FMT_NONE).
int CreateSink(AVFilterContext** ctx, const std::string& name, const AVPixelFormat* formats, AVFilterGraph* graph) {
  int ret = CreateFilter(ctx, "buffersink", name, "", graph);
  if (ret < 0) return ret;
  int count = 0;
  while (formats[count] != AV_PIX_FMT_NONE) ++count;
  if (count == 0) return 0;  // any format
  return ff::av_opt_set_bin(*ctx, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                            count * static_cast<int>(sizeof(formats[0])), AV_OPT_SEARCH_CHILDREN);
}

struct TStageRun {
  TSplitStage plan;
  std::unique_ptr<TVideoFilterStage> stage;
  AVFilterContext* sink = nullptr;    // the pictures it reads
  AVFilterContext* source = nullptr;  // where it writes
  TVideoProps out;                    // what it writes
  AVRational time_base{1, AV_TIME_BASE};
  AVRational frame_rate{0, 1};
  bool ended = false;  // the end was passed on
  // The graph before it has no sources of ours (a "movie" or "color" chain, say): it makes
  // pictures whenever asked, without end for some sources. They are taken only when the graph
  // after the stage asks for one, and only up to one past the time of the latest decoded
  // picture; at the end of the decoded pictures the chain ends too.
  bool self_driven = false;
  int64_t last_us = AV_NOPTS_VALUE;  // time of the last picture taken, in microseconds
};

}  // namespace

struct TVideoFilterPipeline::TImpl {
  std::vector<TFilterGraphPtr> graphs;
  std::vector<TStageRun> stages;  // in the order they run
  AVFilterContext* in = nullptr;
  AVFilterContext* out = nullptr;
  TFramePtr scratch;
  bool ended = false;
  int64_t last_in_us = AV_NOPTS_VALUE;  // time of the latest decoded picture

  TVideoFilterPipeline::TSource src;
  int scale_w = 0, scale_h = 0;
  bool scale_last = false;  // the scale goes after the filters, in front of the sink
  int64_t sws_flags = 0;
  std::vector<AVPixelFormat> out_pix_fmts;  // ends with AV_PIX_FMT_NONE
  AVBufferRef* hw_device = nullptr;
  // Gives every filter of the graph the hardware device, before it is configured.
  int AttachDevice(AVFilterGraph* graph) const {
    if (!hw_device) return 0;
    for (unsigned i = 0; i < graph->nb_filters; ++i) {
      AVFilterContext* f = graph->filters[i];
      if (f->hw_device_ctx) continue;
      f->hw_device_ctx = ff::av_buffer_ref(hw_device);
      if (!f->hw_device_ctx) return AVERROR(ENOMEM);
    }
    return 0;
  }

  AVFilterGraph* NewGraph();
  int CreateIn(AVFilterGraph* graph, AVFilterContext** last);
  int CreateOut(AVFilterGraph* graph, AVFilterContext** first);
  int BuildGraph(const TSplitGraph& plan);
  int ConfigureWhole(const std::string& text);
  int Pump(bool& moved);
};

AVFilterGraph* TVideoFilterPipeline::TImpl::NewGraph() {
  AVFilterGraph* graph = ff::avfilter_graph_alloc();
  if (!graph) return nullptr;
  graphs.emplace_back(graph);
  graph->scale_sws_opts = ff::av_strdup(Format("flags=0x%X", static_cast<unsigned>(sws_flags)).c_str());
  return graph;
}

// The decoded pictures' source, and the scale to the encoder's size when that differs.
int TVideoFilterPipeline::TImpl::CreateIn(AVFilterGraph* graph, AVFilterContext** last) {
  const TVideoProps props{src.width, src.height, src.pix_fmt, src.sar};
  int ret = CreateSource(&in, "src", props, src.time_base, src.frame_rate, graph);
  if (ret < 0) return ret;
  *last = in;
  for (size_t i = 0; i < src.upright.size(); ++i) {
    AVFilterContext* turn = nullptr;
    ret = CreateFilter(&turn, src.upright[i].first.c_str(), Format("upright_%d", static_cast<int>(i)),
                       src.upright[i].second, graph);
    if (ret >= 0) ret = ff::avfilter_link(*last, 0, turn, 0);
    if (ret < 0) return ret;
    *last = turn;
  }
  // The size the filters after it see: turned a quarter, width and height trade places.
  const bool quarter = src.TurnsQuarter();
  const int shown_w = quarter ? src.height : src.width, shown_h = quarter ? src.width : src.height;
  if (!scale_last && (scale_w != shown_w || scale_h != shown_h)) {
    AVFilterContext* scale = nullptr;
    ret = CreateFilter(&scale, "scale", "scale",
                       Format("%d:%d:flags=0x%X", scale_w, scale_h, static_cast<unsigned>(sws_flags)), graph);
    if (ret < 0) return ret;
    ret = ff::avfilter_link(*last, 0, scale, 0);
    if (ret < 0) return ret;
    *last = scale;
  }
  return 0;
}

// The final sink, and the scale to the encoder's size in front of it when that size was asked
// for with the filters' own (-s with -vf: the filters work on the source's pictures, and what
// they give is scaled to the size asked). `first`: where the pictures go in.
int TVideoFilterPipeline::TImpl::CreateOut(AVFilterGraph* graph, AVFilterContext** first) {
  int ret = CreateSink(&out, "out", out_pix_fmts.data(), graph);
  if (ret < 0) return ret;
  *first = out;
  if (!scale_last) return 0;
  AVFilterContext* scale = nullptr;
  ret = CreateFilter(&scale, "scale", "scaler_out",
                     Format("%d:%d:flags=0x%X", scale_w, scale_h, static_cast<unsigned>(sws_flags)), graph);
  if (ret >= 0) ret = ff::avfilter_link(scale, 0, out, 0);
  if (ret >= 0) *first = scale;
  return ret;
}

int TVideoFilterPipeline::TImpl::ConfigureWhole(const std::string& text) {
  AVFilterGraph* graph = NewGraph();
  if (!graph || !graph->scale_sws_opts) return AVERROR(ENOMEM);
  // Made in the order the tool makes them: the words' own filters first, then the source,
  // the sink and what goes before it. Where formats meet, the graph settles them in that
  // order, which decides where a conversion goes.
  AVFilterInOut* ins = nullptr;
  AVFilterInOut* outs = nullptr;
  int ret = 0;
  if (!text.empty()) {
    ret = ff::avfilter_graph_parse2(graph, text.c_str(), &ins, &outs);
    if (ret >= 0 && (!ins || ins->next || !outs || outs->next)) ret = AVERROR(EINVAL);  // not one chain
  }
  AVFilterContext* last = nullptr;
  if (ret >= 0) ret = CreateIn(graph, &last);
  if (ret >= 0 && ins) ret = ff::avfilter_link(last, 0, ins->filter_ctx, static_cast<unsigned>(ins->pad_idx));
  AVFilterContext* end = nullptr;
  if (ret >= 0) ret = CreateOut(graph, &end);
  if (ret >= 0)
    ret = outs ? ff::avfilter_link(outs->filter_ctx, static_cast<unsigned>(outs->pad_idx), end, 0)
               : ff::avfilter_link(last, 0, end, 0);
  ff::avfilter_inout_free(&ins);
  ff::avfilter_inout_free(&outs);
  if (ret < 0) return ret;
  if ((ret = AttachDevice(graph)) < 0) return ret;
  return ff::avfilter_graph_config(graph, nullptr);
}

int TVideoFilterPipeline::TImpl::BuildGraph(const TSplitGraph& plan) {
  AVFilterGraph* graph = NewGraph();
  if (!graph || !graph->scale_sws_opts) return AVERROR(ENOMEM);
  TInOutList outputs, inputs;
  int ret = 0;
  for (const std::string& label : plan.sources) {
    AVFilterContext* ctx = nullptr;
    if (label == "in") {
      ret = CreateIn(graph, &ctx);
    } else {
      for (TStageRun& s : stages) {
        if (s.plan.output != label) continue;
        ret = CreateSource(&s.source, "src_" + label, s.out, s.time_base, s.frame_rate, graph);
        ctx = s.source;
      }
    }
    if (ret < 0) return ret;
    if ((ret = outputs.Add(label, ctx)) < 0) return ret;
  }
  for (const std::string& label : plan.sinks) {
    AVFilterContext* ctx = nullptr;
    if (label == "out") {
      ret = CreateOut(graph, &ctx);
    } else {
      for (TStageRun& s : stages) {
        if (s.plan.input != label) continue;
        ret = CreateSink(&s.sink, "sink_" + label, s.plan.desc->pix_fmts, graph);
        ctx = s.sink;
      }
    }
    if (ret < 0) return ret;
    if ((ret = inputs.Add(label, ctx)) < 0) return ret;
  }
  ret = ff::avfilter_graph_parse_ptr(graph, plan.text.c_str(), inputs.Head(), outputs.Head(), nullptr);
  if (ret < 0) return ret;
  if ((ret = AttachDevice(graph)) >= 0) ret = ff::avfilter_graph_config(graph, nullptr);
  if (ret < 0) return ret;
  // The stages this graph feeds learn their pictures and what they make of them.
  for (const std::string& label : plan.sinks) {
    for (TStageRun& s : stages) {
      if (s.plan.input != label) continue;
      const TVideoProps in{ff::av_buffersink_get_w(s.sink), ff::av_buffersink_get_h(s.sink),
                           static_cast<AVPixelFormat>(ff::av_buffersink_get_format(s.sink)),
                           ff::av_buffersink_get_sample_aspect_ratio(s.sink)};
      s.time_base = ff::av_buffersink_get_time_base(s.sink);
      s.frame_rate = ff::av_buffersink_get_frame_rate(s.sink);
      s.self_driven = plan.sources.empty();
      ret = s.stage->Configure(in, s.out);
      if (ret < 0) return ret;
    }
  }
  return 0;
}

// Moves what each stage's sink holds through the stage into the graph after it, in running
// order, so one pass takes a picture as far as it can go. `moved`: whether anything moved.
int TVideoFilterPipeline::TImpl::Pump(bool& moved) {
  moved = false;
  AVFrame* frame = scratch.get();
  for (TStageRun& s : stages) {
    while (!s.ended) {
      if (s.self_driven) {
        const bool ahead = s.last_us != AV_NOPTS_VALUE && last_in_us != AV_NOPTS_VALUE && s.last_us > last_in_us;
        if (ended && (ahead || last_in_us == AV_NOPTS_VALUE)) {
          s.ended = true;
          moved = true;
          const int ret = ff::av_buffersrc_add_frame_flags(s.source, nullptr, 0);
          if (ret < 0) return ret;
          break;
        }
        if (ahead || ff::av_buffersrc_get_nb_failed_requests(s.source) == 0) break;
      }
      int ret = ff::av_buffersink_get_frame(s.sink, frame);
      if (ret == AVERROR(EAGAIN)) break;
      moved = true;
      if (ret == AVERROR_EOF) {
        s.ended = true;
        ret = ff::av_buffersrc_add_frame_flags(s.source, nullptr, 0);
        if (ret < 0) return ret;
        break;
      }
      if (ret < 0) return ret;
      if (frame->pts != AV_NOPTS_VALUE)
        s.last_us = ff::av_rescale_q(frame->pts, s.time_base, AVRational{1, AV_TIME_BASE});
      ret = s.stage->Process(frame);
      if (ret >= 0) ret = ff::av_buffersrc_add_frame_flags(s.source, frame, 0);
      ff::av_frame_unref(frame);
      if (ret < 0) return ret;
    }
  }
  return 0;
}

bool TVideoFilterPipeline::TSource::TurnsQuarter() const {
  return std::any_of(upright.begin(), upright.end(), [](const auto& f) { return f.first == "transpose"; });
}

TVideoFilterPipeline::TVideoFilterPipeline() = default;

AVBufferRef* TVideoFilterPipeline::HardwareFrames() const {
  return FImpl && FImpl->out ? ff::av_buffersink_get_hw_frames_ctx(FImpl->out) : nullptr;
}
TVideoFilterPipeline::~TVideoFilterPipeline() = default;

int TVideoFilterPipeline::Configure(const TSource& src, int scale_w, int scale_h, int64_t sws_flags,
                                    const std::string& text, AVPixelFormat out_pix_fmt, std::string& error) {
  return Configure(src, scale_w, scale_h, sws_flags, text, std::vector<AVPixelFormat>{out_pix_fmt}, error);
}

int TVideoFilterPipeline::Configure(const TSource& src, int scale_w, int scale_h, int64_t sws_flags,
                                    const std::string& text, const std::vector<AVPixelFormat>& out_pix_fmts,
                                    std::string& error) {
  FImpl = std::make_unique<TImpl>();
  TImpl& p = *FImpl;
  p.src = src;
  p.scale_w = scale_w;
  p.scale_h = scale_h;
  p.sws_flags = sws_flags;
  p.scale_last = FScaleAfterFilters && !text.empty();
  for (const AVPixelFormat f : out_pix_fmts)
    if (f != AV_PIX_FMT_NONE) p.out_pix_fmts.push_back(f);
  p.out_pix_fmts.push_back(AV_PIX_FMT_NONE);
  p.hw_device = FHardwareDevice;
  error.clear();

  TFilterSplit split;
  int ret = SplitFilterText(text, split, error);
  if (ret < 0) return ret;
  if (split.stages.empty()) return p.ConfigureWhole(text);

  p.scratch = NewFrame();
  if (!p.scratch) return AVERROR(ENOMEM);
  // Our filters read their arguments first: a refused argument stops before any graph.
  std::vector<TStageRun> runs(split.stages.size());
  for (size_t n = 0; n < runs.size(); ++n) {
    runs[n].plan = split.stages[n];
    runs[n].stage = split.stages[n].desc->create();
    ret = runs[n].stage->Init(split.stages[n].args);
    if (ret < 0) {
      error = runs[n].stage->Error();
      if (error.empty()) error = Format("filter %s refused its arguments", split.stages[n].desc->name);
      return ret;
    }
  }
  for (const TSplitStep& step : split.order)
    if (step.stage) p.stages.push_back(std::move(runs[step.index]));
  for (const TSplitStep& step : split.order) {
    if (step.stage) continue;
    ret = p.BuildGraph(split.graphs[step.index]);
    if (ret < 0) return ret;
  }
  return 0;
}

int TVideoFilterPipeline::Push(AVFrame* frame, int64_t end_pts) {
  if (!FImpl || !FImpl->in) return AVERROR(EINVAL);
  TImpl& p = *FImpl;
  int ret = 0;
  const AVRational us{1, AV_TIME_BASE};
  if (frame) {
    // The caller's picture keeps its time in microseconds; the graph gets its own clock's.
    const int64_t pts_us = frame->pts;
    if (pts_us != AV_NOPTS_VALUE) {
      p.last_in_us = std::max(p.last_in_us, pts_us);
      frame->pts = ff::av_rescale_q(pts_us, us, p.src.time_base);
    }
    ret = ff::av_buffersrc_add_frame_flags(p.in, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    frame->pts = pts_us;
  } else if (!p.ended) {
    p.ended = true;
    ret = end_pts != AV_NOPTS_VALUE && end_pts >= p.last_in_us
              ? ff::av_buffersrc_close(p.in, ff::av_rescale_q(end_pts, us, p.src.time_base), 0)
              : ff::av_buffersrc_add_frame_flags(p.in, nullptr, 0);
  }
  if (ret < 0) return ret;
  bool moved = false;
  return p.stages.empty() ? 0 : p.Pump(moved);
}

int TVideoFilterPipeline::Pull(AVFrame* out) {
  if (!FImpl || !FImpl->out) return AVERROR(EINVAL);
  TImpl& p = *FImpl;
  int ret = ff::av_buffersink_get_frame(p.out, out);
  // Asking the last graph may have made the graphs before it ask for pictures: take them
  // through while that brings something.
  while (ret == AVERROR(EAGAIN) && !p.stages.empty()) {
    bool moved = false;
    ret = p.Pump(moved);
    if (ret < 0 || !moved) return ret < 0 ? ret : AVERROR(EAGAIN);
    ret = ff::av_buffersink_get_frame(p.out, out);
  }
  return ret;
}

int TVideoFilterPipeline::Width() const { return FImpl && FImpl->out ? ff::av_buffersink_get_w(FImpl->out) : 0; }
int TVideoFilterPipeline::Height() const { return FImpl && FImpl->out ? ff::av_buffersink_get_h(FImpl->out) : 0; }

AVPixelFormat TVideoFilterPipeline::PixelFormat() const {
  return FImpl && FImpl->out ? static_cast<AVPixelFormat>(ff::av_buffersink_get_format(FImpl->out)) : AV_PIX_FMT_NONE;
}

AVRational TVideoFilterPipeline::SampleAspectRatio() const {
  return FImpl && FImpl->out ? ff::av_buffersink_get_sample_aspect_ratio(FImpl->out) : AVRational{0, 1};
}

AVRational TVideoFilterPipeline::TimeBase() const {
  return FImpl && FImpl->out ? ff::av_buffersink_get_time_base(FImpl->out) : AVRational{1, AV_TIME_BASE};
}

AVRational TVideoFilterPipeline::FrameRate() const {
  return FImpl && FImpl->out ? ff::av_buffersink_get_frame_rate(FImpl->out) : AVRational{0, 1};
}

bool TVideoFilterPipeline::Split() const { return FImpl && !FImpl->stages.empty(); }

}  // namespace vx
