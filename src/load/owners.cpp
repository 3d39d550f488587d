// The deleters of the FFmpeg owners.
#include "owners.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "unicode_filename.h"

namespace vx {

// Every deleter checks its entry point: an owner that outlives the unloaded libraries can only
// forget its object.
void TFrameDeleter::operator()(AVFrame* f) const {
  if (f && ff::av_frame_free) ff::av_frame_free(&f);
}

TFramePtr NewFrame() { return TFramePtr(ff::av_frame_alloc()); }

void TPacketDeleter::operator()(AVPacket* p) const {
  if (p && ff::av_packet_free) ff::av_packet_free(&p);
}

TPacketPtr NewPacket() { return TPacketPtr(ff::av_packet_alloc()); }

namespace {
std::atomic<int64_t> GLiveCodecContexts{0};
}

void TCodecContextDeleter::operator()(AVCodecContext* c) const {
  if (!c || !ff::avcodec_free_context) return;
  ff::av_freep(&c->stats_in);
  ff::avcodec_free_context(&c);
  GLiveCodecContexts.fetch_sub(1, std::memory_order_relaxed);
}

TCodecContextPtr AllocCodecContext(const AVCodec* codec) {
  AVCodecContext* c = ff::avcodec_alloc_context3(codec);
  if (c) GLiveCodecContexts.fetch_add(1, std::memory_order_relaxed);
  return TCodecContextPtr(c);
}

std::shared_ptr<AVCodecContext> NewCodecContext(const AVCodec* codec) {
  TCodecContextPtr c = AllocCodecContext(codec);
  if (!c) return nullptr;
  return std::shared_ptr<AVCodecContext>(c.release(), TCodecContextDeleter());
}

int64_t LiveCodecContexts() { return GLiveCodecContexts.load(std::memory_order_relaxed); }

void TInputFormatDeleter::operator()(AVFormatContext* s) const {
  if (s && ff::avformat_close_input) ff::avformat_close_input(&s);
}

void TOutputFormatDeleter::operator()(AVFormatContext* s) const {
  if (!s || !ff::avformat_free_context) return;
  if (s->oformat && !(s->oformat->flags & AVFMT_NOFILE) && s->pb) {
    ff::avio_closep(&s->pb);
    if (s->url) {
      const std::string name = unicode_filename(s->url);
      struct stat st {};
      if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(name.c_str());
    }
  }
  ff::avformat_free_context(s);
}

void TDictDeleter::operator()(AVDictionary* d) const {
  if (d && ff::av_dict_free) ff::av_dict_free(&d);
}
void TBSFDeleter::operator()(AVBSFContext* b) const {
  if (b && ff::av_bsf_free) ff::av_bsf_free(&b);
}
void TSwrDeleter::operator()(SwrContext* s) const {
  if (s && ff::swr_free) ff::swr_free(&s);
}
void TSwsContextDeleter::operator()(SwsContext* c) const {
  if (c && ff::sws_freeContext) ff::sws_freeContext(c);
}
void TFifoDeleter::operator()(AVFifo* f) const {
  if (f && ff::av_fifo_freep2) ff::av_fifo_freep2(&f);
}
void TFilterGraphDeleter::operator()(AVFilterGraph* g) const {
  if (g && ff::avfilter_graph_free) ff::avfilter_graph_free(&g);
}
void TAVFreeDeleter::operator()(void* p) const {
  if (p && ff::av_free) ff::av_free(p);
}
void TFileCloser::operator()(FILE* f) const {
  if (f) std::fclose(f);
}

}  // namespace vx
