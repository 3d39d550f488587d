// The audio filters of one output stream ("-af", "-filter:a"): a libavfilter graph from the
// engine's packed samples to the encoder's sample format, rate and channel layout.
//
// Configure builds "abuffer" (the samples as they come, time base 1/rate) → the stream's filter
// text → "aformat" (the encoder's packed format, rate and layout) → "abuffersink". Whatever the
// text does to rate or layout, the frames that come out are ready for the encoder's fifo.
//
// One thread uses a graph at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ffapi.h"
#include "owners.h"

namespace vx {

class TAudioFilterGraph {
 public:
  struct TFormat {
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;  // packed
    int rate = 0;
    AVChannelLayout layout{};  // borrowed: copied by Configure
  };

  TAudioFilterGraph() = default;
  ~TAudioFilterGraph();
  TAudioFilterGraph(const TAudioFilterGraph&) = delete;
  TAudioFilterGraph& operator=(const TAudioFilterGraph&) = delete;

  // Builds the graph (one built before is released). 0, or a negative library code with a
  // message in `error`.
  int Configure(const TFormat& in, const std::string& text, const TFormat& out, std::string& error);
  bool Configured() const { return FSink != nullptr; }
  // Whether samples of this kind go into the graph as configured.
  bool Accepts(AVSampleFormat fmt, int rate, int channels) const {
    return FSink && fmt == FInFormat && rate == FInRate && channels == FInLayout.nb_channels;
  }

  // What the text makes of samples of kind `in` when nothing constrains its output: the
  // format (packed), rate and layout (into `out`, to be uninitialised by the caller). 0, or
  // a negative library code with a message in `error`.
  static int Probe(const TFormat& in, const std::string& text, TFormat& out, std::string& error);

  // Hands `samples` packed samples in (pts in the input's samples, 1/rate), copying them;
  // Push(nullptr, 0, 0) ends the stream. 0 or a negative library code.
  int Push(const uint8_t* data, int samples, int64_t pts);
  // Takes filtered samples into `out`: 0 with a frame, AVERROR(EAGAIN) when none is ready,
  // AVERROR_EOF after the end.
  int Pull(AVFrame* out);
  // The time base of the frames Pull gives.
  AVRational OutTimeBase() const;

 private:
  int Configure(const TFormat& in, const std::string& text, const TFormat* out, std::string& error);

  TFilterGraphPtr FGraph;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  AVSampleFormat FInFormat = AV_SAMPLE_FMT_NONE;
  int FInRate = 0;
  AVChannelLayout FInLayout{};
  TFramePtr FFrame;
};

}  // namespace vx
