// Owners of FFmpeg objects: std::unique_ptr with a deleter that frees through the entry
// points. Open or allocate into a raw local, check it, then hand it to its owner. Every
// object the library keeps beyond one call is held by one of these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "ffapi.h"

namespace vx {

struct TFrameDeleter {
  void operator()(AVFrame* f) const;
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
// A new empty frame; nullptr without memory.
TFramePtr NewFrame();

struct TPacketDeleter {
  void operator()(AVPacket* p) const;
};
using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;
// A new empty packet; nullptr without memory.
TPacketPtr NewPacket();

// A codec context. The pass-2 statistics text (stats_in) belongs to the caller, not to
// libavcodec, so it is freed here with the context.
struct TCodecContextDeleter {
  void operator()(AVCodecContext* c) const;
};
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
// A new codec context; nullptr without memory. Every codec context of the library is made
// here (or by NewCodecContext) and freed by the deleter, which keeps the count below.
TCodecContextPtr AllocCodecContext(const AVCodec* codec);
// A codec context that several records may share (join mode); nullptr without memory.
std::shared_ptr<AVCodecContext> NewCodecContext(const AVCodec* codec);
// Codec contexts made and not yet freed, in the whole process: a job that has terminated
// holds none (the stress runs and the tests check it after each job).
int64_t LiveCodecContexts();

// An opened input: closed with avformat_close_input.
struct TInputFormatDeleter {
  void operator()(AVFormatContext* s) const;
};
using TInputFormatPtr = std::unique_ptr<AVFormatContext, TInputFormatDeleter>;

// An output container: its file is closed (for muxers that write one) and removed when it
// received no byte at all, then the context is freed.
struct TOutputFormatDeleter {
  void operator()(AVFormatContext* s) const;
};
using TOutputFormatPtr = std::unique_ptr<AVFormatContext, TOutputFormatDeleter>;
// Writing an output into a file the caller opened (kept open while the caller checks that
// the name still holds its file, so a name swapped for a link is never written through):
// an I/O context over a duplicate of fd, truncated first; 0 or an AVERROR. The output
// context that takes it gets AVFMT_FLAG_CUSTOM_IO, and its deleter closes it.
int OpenDescriptorOutput(int fd, AVIOContext** pb);
// Flushes and frees such a context and closes its duplicate; false when pb is not one.
bool CloseDescriptorOutput(AVIOContext** pb);
// Several output records write into one container in join mode.
using TSharedOutputFormat = std::shared_ptr<AVFormatContext>;

struct TDictDeleter {
  void operator()(AVDictionary* d) const;
};
using TDictPtr = std::unique_ptr<AVDictionary, TDictDeleter>;
// Runs a call that takes the dictionary's address (FFmpeg may fill, replace or free it) and
// leaves whatever the call left with the owner, also when the call throws.
template <class F>
auto WithDict(TDictPtr& owner, F&& call) {
  struct TBack {
    TDictPtr& owner;
    AVDictionary* dict;
    ~TBack() { owner.reset(dict); }
  } back{owner, owner.release()};
  return call(&back.dict);
}

struct TBSFDeleter {
  void operator()(AVBSFContext* b) const;
};
using TBSFPtr = std::unique_ptr<AVBSFContext, TBSFDeleter>;

struct TSwrDeleter {
  void operator()(SwrContext* s) const;
};
using TSwrPtr = std::unique_ptr<SwrContext, TSwrDeleter>;

struct TSwsContextDeleter {
  void operator()(SwsContext* c) const;
};
using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextDeleter>;

struct TBufferRefDeleter {
  void operator()(AVBufferRef* b) const;
};
using TBufferRefPtr = std::unique_ptr<AVBufferRef, TBufferRefDeleter>;

struct TFifoDeleter {
  void operator()(AVFifo* f) const;
};
using TFifoPtr = std::unique_ptr<AVFifo, TFifoDeleter>;

struct TFilterGraphDeleter {
  void operator()(AVFilterGraph* g) const;
};
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphDeleter>;

// Memory from av_malloc.
struct TAVFreeDeleter {
  void operator()(void* p) const;
};
template <class T>
using TAVMemPtr = std::unique_ptr<T, TAVFreeDeleter>;

// A C stream (statistics and log files of a job).
struct TFileCloser {
  void operator()(FILE* f) const;
};
using TFilePtr = std::unique_ptr<FILE, TFileCloser>;

}  // namespace vx
