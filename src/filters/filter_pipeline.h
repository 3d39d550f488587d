// The video filters of one output stream: from decoded pictures to the encoder's pictures.
//
// Configure builds what the engine's single graph was: a "buffer" source with the decoder's
// pictures (time base 1/1000000), a "scale" to the encoder's size when that differs, the
// stream's filter text and a "buffersink" that accepts only the encoder's pixel format. A text
// that names none of our filters (video_filters.h) becomes exactly that one libavfilter graph,
// the text parsed whole with avfilter_graph_parse_ptr (open output "in", open input "out").
//
// A text that names ours is cut at them: the parts around each of our filters become
// libavfilter graphs of their own, joined through buffersinks and buffer sources, and our
// filter runs on the frames in between. Linear chains and labelled texts with source chains
// ("movie=wm.png [wm]; [in] scale=320:240, nativehue=0:50, [wm] overlay [out]") both work.
// A chain that makes pictures of its own ("movie=wm.png, rotate=30 [wm]; ...") is asked for
// pictures only as the graph after it needs them, up to one past the latest decoded picture,
// and ends with the decoded pictures. Formats are converted into and out of our filters only
// where the neighbours differ. A text that puts one of ours where the cut cannot serve it
// (several inputs, or an output that leads back into the graph of its input) fails Configure
// with a message.
//
// One thread uses a pipeline at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffapi.h"

namespace vx {

class TVideoFilterPipeline {
 public:
  // The decoded pictures; time stamps are in microseconds (time base 1/1000000).
  struct TSource {
    int width = 0;
    int height = 0;
    AVPixelFormat pix_fmt = AV_PIX_FMT_NONE;
    AVRational sar{0, 1};  // 0/1 when unknown
    AVRational frame_rate{0, 1};  // the pictures' nominal rate, 0/1 when unknown
    // The graph's own clock: pictures are pushed with times in microseconds and reach the
    // filters in this time base (the source stream's, so that filters which time by the
    // picture, such as burned-in subtitles, "fade" or "select", see what the tool gives them).
    AVRational time_base{1, AV_TIME_BASE};
    // Filters that bring the pictures upright, right after the source (name, arguments):
    // "transpose", "hflip", "vflip" for a display rotation.
    std::vector<std::pair<std::string, std::string>> upright;
    // The upright filters turn the picture a quarter: width and height trade places.
    bool TurnsQuarter() const;
  };

  TVideoFilterPipeline();
  ~TVideoFilterPipeline();
  TVideoFilterPipeline(const TVideoFilterPipeline&) = delete;
  TVideoFilterPipeline& operator=(const TVideoFilterPipeline&) = delete;

  // Builds the pipeline; a pipeline configured before is released first. scale_w/scale_h:
  // the encoder's size ("scale" is put in front when it differs from the source, or after the
  // filters, see SetScaleAfterFilters); sws_flags:
  // the scaler flags of that "scale" and of the graphs' own scalers; text: the filter text
  // (may be empty); out_pix_fmt: the only format the final sink accepts.
  // 0, or a negative library code; when the failure has a message of its own (one of our
  // filters refused its arguments, or the text cannot be cut) it is left in `error`,
  // otherwise `error` is emptied.
  int Configure(const TSource& src, int scale_w, int scale_h, int64_t sws_flags, const std::string& text,
                AVPixelFormat out_pix_fmt, std::string& error);
  // The same with the formats the final sink may choose from (the graph takes the one that
  // loses least of what the filters give); an empty list takes whatever they give.
  int Configure(const TSource& src, int scale_w, int scale_h, int64_t sws_flags, const std::string& text,
                const std::vector<AVPixelFormat>& out_pix_fmts, std::string& error);
  // A hardware device the graphs' filters may use ("hwupload"), set before Configure; the
  // caller keeps its reference. nullptr: none.
  void SetHardwareDevice(AVBufferRef* device) { FHardwareDevice = device; }
  // Whether the encoder's size was asked for apart from the filter text (-s): the pictures are
  // then scaled to it after the filters, not before them. Set before Configure.
  void SetScaleAfterFilters(bool value) { FScaleAfterFilters = value; }
  // The final sink's hardware frames (pictures in a graphics card's memory), nullptr for
  // pictures in memory; valid after a successful Configure.
  AVBufferRef* HardwareFrames() const;

  // Hands a decoded picture in (the caller keeps its reference); nullptr ends the stream,
  // at end_pts (microseconds: where the last picture ends) when known, so that a filter
  // that makes its own timing ("fps") knows how long the last picture lasts.
  // 0 or a negative library code.
  int Push(AVFrame* frame, int64_t end_pts = AV_NOPTS_VALUE);
  // Takes a filtered picture into `out`: 0 with a picture, AVERROR(EAGAIN) when none is ready
  // now, AVERROR_EOF once everything after the end has been taken.
  int Pull(AVFrame* out);

  // Of the final sink (valid after a successful Configure).
  int Width() const;
  int Height() const;
  AVPixelFormat PixelFormat() const;
  AVRational SampleAspectRatio() const;
  AVRational TimeBase() const;
  // The nominal rate of the pictures that come out (a filter such as "fps" changes it), 0/1
  // when unknown.
  AVRational FrameRate() const;
  // Whether the text was cut at filters of ours (false: one libavfilter graph).
  bool Split() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  AVBufferRef* FHardwareDevice = nullptr;
  bool FScaleAfterFilters = false;
};

}  // namespace vx
