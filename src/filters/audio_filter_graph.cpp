/*
 * Builds a libavfilter chain (abuffer, the parsed filter text, then aformat or anull, then
 * abuffersink) and moves packed samples through it. Configure drops any earlier graph, checks that
 * the input and output kinds can be described, links the chain and records the input kind. Push
 * copies samples into one reused frame and hands it to the source, and Pull reads from the sink.
 * Probe builds a throwaway graph with an anull tail, so the sink shows what the text alone
 * produces. Until Configure succeeds, Push returns EINVAL and Pull returns end of stream.
 */
#include "audio_filter_graph.h"

#include <cstring>

#include "vexlo/format.h"

namespace vx {
namespace {

// An empty result stands for a layout the library cannot describe, and Configure refuses it.
std::string LayoutName(const AVChannelLayout& layout) {
  char buf[128] = {0};
  if (ff::av_channel_layout_describe(&layout, buf, sizeof(buf)) < 0) return std::string();
  return buf;
}

int Create(AVFilterContext** ctx, const char* filter, const char* name, const std::string& args,
           AVFilterGraph* graph) {
  return ff::avfilter_graph_create_filter(ctx, ff::avfilter_get_by_name(filter), name, args.c_str(), nullptr,
                                          graph);
}

}  // namespace

// FInLayout holds the copy made by Configure and has to be released explicitly.
TAudioFilterGraph::~TAudioFilterGraph() { ff::av_channel_layout_uninit(&FInLayout); }

// The local graph is destroyed on return, but out.layout keeps a copy the caller must
// uninitialise. The sink's format is mapped to its packed form, so for example fltp is reported as
// flt.
int TAudioFilterGraph::Probe(const TFormat& in, const std::string& text, TFormat& out, std::string& error) {
  TAudioFilterGraph g;
  const int ret = g.Configure(in, text, nullptr, error);
  if (ret < 0) return ret;
  out.fmt = ff::av_get_packed_sample_fmt(static_cast<AVSampleFormat>(ff::av_buffersink_get_format(g.FSink)));
  out.rate = ff::av_buffersink_get_sample_rate(g.FSink);
  return ff::av_buffersink_get_ch_layout(g.FSink, &out.layout);
}

int TAudioFilterGraph::Configure(const TFormat& in, const std::string& text, const TFormat& out,
                                 std::string& error) {
  return Configure(in, text, &out, error);
}

int TAudioFilterGraph::Configure(const TFormat& in, const std::string& text, const TFormat* out_ptr,
                                 std::string& error) {
  FGraph.reset();
  FSource = FSink = nullptr;
  error.clear();
  // With no output kind (a probe), this rate of 1 and the "-" layout only let the check below
  // pass; neither reaches the graph.
  const TFormat unconstrained{AV_SAMPLE_FMT_S16, 1, {}};
  const TFormat& out = out_ptr ? *out_ptr : unconstrained;
  const char* in_fmt = ff::av_get_sample_fmt_name(in.fmt);
  const char* out_fmt = out_ptr ? ff::av_get_sample_fmt_name(out.fmt) : "";
  const std::string in_layout = LayoutName(in.layout), out_layout = out_ptr ? LayoutName(out.layout) : "-";
  if (!in_fmt || !out_fmt || in.rate <= 0 || out.rate <= 0 || in_layout.empty() || out_layout.empty()) {
    error = "Audio filters need a known sample format, rate and channel layout";
    return AVERROR(EINVAL);
  }
  FGraph.reset(ff::avfilter_graph_alloc());
  if (!FGraph) return AVERROR(ENOMEM);
  AVFilterGraph* graph = FGraph.get();
  // The filters are made in the order the tool makes them: the words' own filters first,
  // then the source, the sink and the format the encoder takes. Where formats meet, the
  // graph settles them in that order, which decides where a conversion goes (a fade works
  // on the decoder's floating-point samples and is converted after, not before).
  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  // Empty text becomes "anull", so there is still exactly one open input and one open output to
  // link.
  int ret = ff::avfilter_graph_parse2(graph, text.empty() ? "anull" : text.c_str(), &inputs, &outputs);
  if (ret < 0) {
    error = Format("Error parsing the audio filters \"%s\"", text);
  } else if (!inputs || inputs->next || !outputs || outputs->next) {
    error = Format("The audio filters \"%s\" must take one input and give one output", text);
    ret = AVERROR(EINVAL);
  }
  AVFilterContext* format = nullptr;
  // The time base is 1/rate, so at 48000 Hz one pts step is one sample, matching Push's pts.
  if (ret >= 0)
    ret = Create(&FSource, "abuffer", "in",
                 Format("time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", in.rate, in.rate, in_fmt,
                        in_layout),
                 graph);
  if (ret >= 0) ret = ff::avfilter_link(FSource, 0, inputs->filter_ctx, static_cast<unsigned>(inputs->pad_idx));
  if (ret >= 0) ret = Create(&FSink, "abuffersink", "out", "", graph);
  // Unconstrained (a probe), the chain ends in "anull" instead.
  if (ret >= 0)
    ret = out_ptr ? Create(&format, "aformat", "format",
                           Format("sample_fmts=%s:sample_rates=%d:channel_layouts=%s", out_fmt, out.rate, out_layout),
                           graph)
                  : Create(&format, "anull", "format", "", graph);
  if (ret >= 0) ret = ff::avfilter_link(outputs->filter_ctx, static_cast<unsigned>(outputs->pad_idx), format, 0);
  if (ret >= 0) ret = ff::avfilter_link(format, 0, FSink, 0);
  // The parse lists are freed on every path, whether or not linking worked.
  ff::avfilter_inout_free(&inputs);
  ff::avfilter_inout_free(&outputs);
  if (ret >= 0) {
    ret = ff::avfilter_graph_config(graph, nullptr);
    if (ret < 0) error = Format("Error configuring the audio filters \"%s\"", text);
  }
  // Any failure leaves the object unconfigured, with Configured false.
  if (ret < 0) {
    FGraph.reset();
    FSource = FSink = nullptr;
    return ret;
  }
  // The input kind is recorded only after success, so Accepts and Push describe the working graph.
  FInFormat = in.fmt;
  FInRate = in.rate;
  ff::av_channel_layout_uninit(&FInLayout);
  ff::av_channel_layout_copy(&FInLayout, &in.layout);
  if (!FFrame) FFrame = NewFrame();
  return FFrame ? 0 : AVERROR(ENOMEM);
}

int TAudioFilterGraph::Push(const uint8_t* data, int samples, int64_t pts) {
  if (!FSource) return AVERROR(EINVAL);
  // A null pointer sends the end of stream; samples and pts are ignored.
  if (!data) return ff::av_buffersrc_add_frame_flags(FSource, nullptr, 0);
  AVFrame* f = FFrame.get();
  // Drops the buffers of the previous push before the frame is filled again.
  ff::av_frame_unref(f);
  f->format = FInFormat;
  f->sample_rate = FInRate;
  f->nb_samples = samples;
  f->pts = pts;
  int ret = ff::av_channel_layout_copy(&f->ch_layout, &FInLayout);
  if (ret >= 0) ret = ff::av_frame_get_buffer(f, 0);
  if (ret < 0) return ret;
  // Only plane 0 is filled, so the format must be packed. For example, 1024 stereo S16 samples
  // copy 1024 × 2 × 2 = 4096 bytes.
  memcpy(f->data[0], data,
         static_cast<size_t>(samples) * FInLayout.nb_channels * ff::av_get_bytes_per_sample(FInFormat));
  // The source takes the frame's reference; FFrame is left blank for the next push.
  return ff::av_buffersrc_add_frame_flags(FSource, f, 0);
}

int TAudioFilterGraph::Pull(AVFrame* out) {
  if (!FSink) return AVERROR_EOF;
  return ff::av_buffersink_get_frame(FSink, out);
}

AVRational TAudioFilterGraph::OutTimeBase() const {
  // Before a graph exists, microseconds are reported.
  return FSink ? ff::av_buffersink_get_time_base(FSink) : AVRational{1, AV_TIME_BASE};
}

}  // namespace vx
