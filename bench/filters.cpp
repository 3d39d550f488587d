// Throughput of our filters against libavfilter's nearest built-in ones, on 1920x1080
// yuv420p pictures, side by side in one run.
//
//   vx_bench_filters [frames-per-run] [runs]      (defaults 48 and 7)
//
// Ours run through TVideoFilterPipeline as the engine runs them (the graphs around the stage
// included); the built-in ones in one libavfilter graph buffer -> filter -> buffersink, once
// with libavfilter's default threads and once with one thread. The pictures are held by the
// caller while filtered (as the engine's decoded pictures are), so nothing may write into
// them. Each run times `frames` pictures; the table gives the median and the spread of the
// runs, per picture and per output luma sample.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ffapi.h"
#include "filter_pipeline.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"
#include "video_filter_stage.h"

namespace {

// These must match the buffer source's arguments in TBuiltIn
// (video_size=1920x1080:pix_fmt=yuv420p); change both together.
constexpr int CWidth = 1920, CHeight = 1080;
constexpr AVPixelFormat CFormat = AV_PIX_FMT_YUV420P;

struct TFrameDeleter {
  void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;

// A few different pictures with detail in every plane.
std::vector<TFramePtr> MakeSources(int count) {
  std::vector<TFramePtr> v;
  for (int k = 0; k < count; ++k) {
    TFramePtr f(ff::av_frame_alloc());
    f->format = CFormat;
    f->width = CWidth;
    f->height = CHeight;
    f->sample_aspect_ratio = AVRational{1, 1};
    // Alignment 0 lets the library pick it, so a row's linesize may exceed the width, which is why
    // the writes below index rows by linesize.
    if (ff::av_frame_get_buffer(f.get(), 0) < 0) std::exit(1);
    for (int p = 0; p < 3; ++p) {
      // In yuv420p the two chroma planes are half size in both directions, 960x540 here.
      const int w = p ? CWidth / 2 : CWidth, h = p ? CHeight / 2 : CHeight;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          f->data[p][y * f->linesize[p] + x] =
              static_cast<uint8_t>(16 + ((x * (3 + p) + y * 5 + k * 17) ^ (x >> 3)) % 220);
    }
    v.push_back(std::move(f));
  }
  return v;
}

// Something that filters pictures: ours through the pipeline, or one libavfilter graph.
class TFilterUnderTest {
 public:
  virtual ~TFilterUnderTest() = default;
  // TimeRun pushes nullptr once to end the stream and drains with Pull until it returns a negative
  // code.
  virtual int Push(AVFrame* f) = 0;
  virtual int Pull(AVFrame* f) = 0;
  virtual int OutWidth() const = 0;
  virtual int OutHeight() const = 0;
};

class TOurs : public TFilterUnderTest {
 public:
  explicit TOurs(const std::string& text) {
    std::string error;
    // Input and output have the same size and format; error receives the reason text when
    // configuring fails.
    const int ret =
        FPipeline.Configure({CWidth, CHeight, CFormat, {1, 1}}, CWidth, CHeight, SWS_BICUBIC, text, CFormat, error);
    // Any failure, including a false Split, ends the process, since a broken case has nothing to
    // measure.
    if (ret < 0 || !FPipeline.Split()) {
      std::fprintf(stderr, "%s: %s %s\n", text.c_str(), ff::err2str(ret).c_str(), error.c_str());
      std::exit(1);
    }
  }
  int Push(AVFrame* f) override { return FPipeline.Push(f); }
  int Pull(AVFrame* f) override { return FPipeline.Pull(f); }
  int OutWidth() const override { return FPipeline.Width(); }
  int OutHeight() const override { return FPipeline.Height(); }

 private:
  vx::TVideoFilterPipeline FPipeline;
};

class TBuiltIn : public TFilterUnderTest {
 public:
  TBuiltIn(const std::string& text, int threads) {
    FGraph = ff::avfilter_graph_alloc();
    // Set before any filter is created, so the filters take it: 0 leaves the thread count to
    // libavfilter, 1 forces a single thread.
    FGraph->nb_threads = threads;
    const std::string args = "video_size=1920x1080:pix_fmt=yuv420p:time_base=1/1000000:pixel_aspect=1/1";
    int ret =
        ff::avfilter_graph_create_filter(&FIn, ff::avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, FGraph);
    if (ret >= 0)
      ret = ff::avfilter_graph_create_filter(&FOut, ff::avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                             FGraph);
    const AVPixelFormat formats[] = {CFormat};
    if (ret >= 0)
      ret = ff::av_opt_set_bin(FOut, "pix_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof(formats),
                               AV_OPT_SEARCH_CHILDREN);
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    // The open output named "in" (the buffer source) feeds the parsed chain's first input, and the
    // open input named "out" (the sink) takes its last output.
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = FIn;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = FOut;
    if (ret >= 0) ret = ff::avfilter_graph_parse_ptr(FGraph, text.c_str(), &inputs, &outputs, nullptr);
    // Parsing may take over parts of the lists; whatever remains must be freed whether parsing
    // succeeded or not.
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    if (ret >= 0) ret = ff::avfilter_graph_config(FGraph, nullptr);
    if (ret < 0) {
      std::fprintf(stderr, "%s: %s\n", text.c_str(), ff::err2str(ret).c_str());
      std::exit(1);
    }
  }
  ~TBuiltIn() override { ff::avfilter_graph_free(&FGraph); }
  // KEEP_REF makes the source take a reference of its own instead of taking over the caller's, so
  // the shared source pictures stay with the caller unchanged; the end-of-stream push passes no
  // flags.
  int Push(AVFrame* f) override { return ff::av_buffersrc_add_frame_flags(FIn, f, f ? AV_BUFFERSRC_FLAG_KEEP_REF : 0); }
  int Pull(AVFrame* f) override { return ff::av_buffersink_get_frame(FOut, f); }
  int OutWidth() const override { return ff::av_buffersink_get_w(FOut); }
  int OutHeight() const override { return ff::av_buffersink_get_h(FOut); }

 private:
  AVFilterGraph* FGraph = nullptr;
  AVFilterContext* FIn = nullptr;
  AVFilterContext* FOut = nullptr;
};

// Seconds for `frames` pictures through the filter, start to end of stream.
double TimeRun(TFilterUnderTest& f, const std::vector<TFramePtr>& sources, int frames) {
  TFramePtr out(ff::av_frame_alloc());
  int taken = 0;
  auto drain = [&] {
    // Pulls until the filter has nothing more for now or the stream has ended, counting every
    // picture it gives.
    for (;;) {
      const int ret = f.Pull(out.get());
      if (ret < 0) return ret;
      ++taken;
      ff::av_frame_unref(out.get());
    }
  };
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    AVFrame* src = sources[static_cast<size_t>(i) % sources.size()].get();
    // 40000 ticks of 1/1000000 s is 25 pictures a second; a source reused every fourth picture
    // gets a new pts each time.
    src->pts = static_cast<int64_t>(i) * 40000;
    if (f.Push(src) < 0) std::exit(2);
    // Draining after each push keeps only a few pictures in flight, so memory does not grow with
    // the frame count.
    drain();
  }
  f.Push(nullptr);
  drain();
  const auto end = std::chrono::steady_clock::now();
  // A shortfall is only reported; the time is still returned.
  if (taken != frames) std::fprintf(stderr, "took %d of %d pictures\n", taken, frames);
  return std::chrono::duration<double>(end - start).count();
}

struct TCase {
  std::string group;
  std::string label;
  std::string text;
  bool ours;
  int threads;  // built-in: the graph's threads (0: libavfilter's default)
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // With 7 runs this is v[3]; with 6 it is the mean of v[2] and v[3].
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 48;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  // Every ff:: call below needs the libraries loaded first; on failure the loader's message is
  // printed.
  if (!vx::FFLoader.Load(vx::CAllLibraries)) {
    std::fprintf(stderr, "%s\n", vx::FFLoader.LastErrMsg().c_str());
    return 1;
  }
  // These are registered before any pipeline is configured from the cases' texts.
  vx::register_vf_eq();
  vx::register_vf_hue();
  vx::SetGAVLogLevel(AV_LOG_ERROR);

  std::vector<TCase> cases;
  for (const int a : {30, 45, 90}) {
    // The angle as a radian expression, 30 gives "30*PI/180"; rotw and roth size the output to
    // hold the whole turned picture, and bilinear=0 turns off bilinear interpolation.
    const std::string r = std::to_string(a) + "*PI/180";
    const std::string builtin = "rotate=" + r + ":ow=rotw(" + r + "):oh=roth(" + r + "):bilinear=0";
    const std::string group = "rotate " + std::to_string(a);
    cases.push_back({group, "ours rotate=" + std::to_string(a), "rotate=" + std::to_string(a), true, 0});
    cases.push_back({group, "built-in, default threads", builtin, false, 0});
    cases.push_back({group, "built-in, 1 thread", builtin, false, 1});
  }
  cases.push_back({"eq", "ours nativeeq=10:20", "nativeeq=10:20", true, 0});
  cases.push_back(
      {"eq", "built-in eq=brightness=0.1:contrast=1.2, default threads", "eq=brightness=0.1:contrast=1.2", false, 0});
  cases.push_back(
      {"eq", "built-in eq=brightness=0.1:contrast=1.2, 1 thread", "eq=brightness=0.1:contrast=1.2", false, 1});
  cases.push_back({"hue", "ours nativehue=30:50", "nativehue=30:50", true, 0});
  cases.push_back({"hue", "built-in hue=h=54:s=1.5, default threads", "hue=h=54:s=1.5", false, 0});
  cases.push_back({"hue", "built-in hue=h=54:s=1.5, 1 thread", "hue=h=54:s=1.5", false, 1});

  {
    const std::vector<TFramePtr> sources = MakeSources(4);
    std::printf("%d pictures of 1920x1080 yuv420p per run, %d runs; %u hardware threads\n\n", frames, runs,
                std::thread::hardware_concurrency());
    std::printf("| filter | implementation | output | ms/picture median | min - max | ns/output sample |\n");
    std::printf("|---|---|---|---|---|---|\n");
    // The runs of a group interleave, so slow phases of a shared machine fall on all of them.
    for (size_t first = 0; first < cases.size();) {
      // The cases of a group are consecutive, so [first, last) spans exactly one group.
      size_t last = first;
      while (last < cases.size() && cases[last].group == cases[first].group) ++last;
      std::vector<std::vector<double>> times(last - first);
      std::vector<std::pair<int, int>> sizes(last - first);
      for (int run = 0; run < runs; ++run)
        for (size_t c = first; c < last; ++c) {
          // Each run builds a fresh filter, so setting up a graph or pipeline falls outside the
          // timed part.
          std::unique_ptr<TFilterUnderTest> f;
          if (cases[c].ours)
            f = std::make_unique<TOurs>(cases[c].text);
          else
            f = std::make_unique<TBuiltIn>(cases[c].text, cases[c].threads);
          sizes[c - first] = {f->OutWidth(), f->OutHeight()};
          // Milliseconds per picture: 0.48 s for 48 pictures gives 10 ms.
          times[c - first].push_back(TimeRun(*f, sources, frames) / frames * 1000);
        }
      for (size_t c = first; c < last; ++c) {
        const std::vector<double>& t = times[c - first];
        const double med = Median(t);
        // The median milliseconds become nanoseconds per output luma sample: 10 ms over 1920x1080
        // (2,073,600 samples) is about 4.82 ns.
        const double pixels = static_cast<double>(sizes[c - first].first) * sizes[c - first].second;
        std::printf("| %s | %s | %dx%d | %.2f | %.2f - %.2f | %.2f |\n", cases[first].group.c_str(),
                    cases[c].label.c_str(), sizes[c - first].first, sizes[c - first].second, med,
                    *std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end()), med * 1e6 / pixels);
      }
      // Flushing shows each group's rows as soon as they are measured, even when the output goes
      // to a pipe.
      std::fflush(stdout);
      first = last;
    }
  }  // the pictures go before the libraries
  // Unloading comes after the closing brace has freed the source pictures, since freeing them
  // calls into the libraries.
  vx::FFLoader.Unload(vx::CAllLibraries);
  return 0;
}
