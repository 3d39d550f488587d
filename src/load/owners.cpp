// The deleters of the FFmpeg owners.
#include "owners.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
// Raised only when avcodec_alloc_context3 returned a context and lowered once per freed one.
// Relaxed order is enough because only the total is read, by LiveCodecContexts.
std::atomic<int64_t> GLiveCodecContexts{0};
}

void TCodecContextDeleter::operator()(AVCodecContext* c) const {
  if (!c || !ff::avcodec_free_context) return;
  // Has to run before avcodec_free_context, which nulls c and leaves stats_in unreachable;
  // av_freep also accepts a null stats_in.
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
  // The context moves into the shared owner with the same deleter, so the count still drops
  // exactly once, when the last holder lets go.
  return std::shared_ptr<AVCodecContext>(c.release(), TCodecContextDeleter());
}

int64_t LiveCodecContexts() { return GLiveCodecContexts.load(std::memory_order_relaxed); }

void TInputFormatDeleter::operator()(AVFormatContext* s) const {
  if (s && ff::avformat_close_input) ff::avformat_close_input(&s);
}

namespace {

// The opaque of a context made by OpenDescriptorOutput; the mark tells it from others.
struct TDescriptorIO {
  static constexpr uint32_t CMark = 0x76786664;  // "vxfd"
  uint32_t Mark = CMark;
  int Fd = -1;
};
constexpr int CDescriptorBuffer = 32768;

// Writes the whole buffer even when write() takes only part of it: for size 32768 and a first
// write of 20000, the loop writes the remaining 12768. An interrupted write is retried, any other
// error returns a negative AVERROR, and success returns size.
int DescriptorWrite(void* opaque, uint8_t* buf, int size) {
  const int fd = static_cast<TDescriptorIO*>(opaque)->Fd;
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buf + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(n);
  }
  return done;
}

int64_t DescriptorSeek(void* opaque, int64_t offset, int whence) {
  const int fd = static_cast<TDescriptorIO*>(opaque)->Fd;
  // An AVSEEK_SIZE request asks for the file's size, not a move, so it is answered from fstat.
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  // The AVSEEK_FORCE bit is cleared before whence goes to lseek.
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

}  // namespace

// Duplicates fd with close-on-exec, so the context closes only its own copy and the caller's
// descriptor stays open. The copy shares the file offset with fd, so the seek to 0 also moves the
// caller's position. On a failed truncation or seek the copy is closed and the negative AVERROR is
// returned, with *pb left null.
int OpenDescriptorOutput(int fd, AVIOContext** pb) {
  *pb = nullptr;
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return AVERROR(errno);
  // An empty file is left as it is: on ext4 a truncation to nothing marks the file to be
  // flushed to the disk as it closes (the writer is waiting for that flush).
  struct stat st {};
  const bool empty = ::fstat(own, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  if ((!empty && ::ftruncate(own, 0) != 0) || ::lseek(own, 0, SEEK_SET) != 0) {
    const int err = AVERROR(errno);
    ::close(own);
    return err;
  }
  auto* io = new TDescriptorIO;
  io->Fd = own;
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(CDescriptorBuffer));
  // The write flag is 1 and no read callback is given, so this context can only write and seek.
  AVIOContext* ctx =
      buffer ? ff::avio_alloc_context(buffer, CDescriptorBuffer, 1, io, nullptr, DescriptorWrite, DescriptorSeek) : nullptr;
  if (!ctx) {
    if (buffer) ff::av_free(buffer);
    ::close(own);
    delete io;
    return AVERROR(ENOMEM);
  }
  *pb = ctx;
  return 0;
}

bool CloseDescriptorOutput(AVIOContext** pb) {
  if (!pb || !*pb) return false;
  auto* io = static_cast<TDescriptorIO*>((*pb)->opaque);
  // The mark tells this opaque apart from the opaque of a context made by avio_open; any other
  // context is left to the caller.
  if (!io || io->Mark != TDescriptorIO::CMark) return false;
  // Flushes first so bytes still in the buffer reach the descriptor. The buffer is then freed on
  // its own, because avio_context_free does not free it.
  ff::avio_flush(*pb);
  ff::av_free((*pb)->buffer);
  (*pb)->buffer = nullptr;
  ff::avio_context_free(pb);
  ::close(io->Fd);
  delete io;
  return true;
}

void TOutputFormatDeleter::operator()(AVFormatContext* s) const {
  if (!s || !ff::avformat_free_context) return;
  if (s->oformat && !(s->oformat->flags & AVFMT_NOFILE) && s->pb) {
    // A custom-I/O context is closed here only when it carries the mark; any other pb goes to
    // avio_closep.
    if (!((s->flags & AVFMT_FLAG_CUSTOM_IO) && CloseDescriptorOutput(&s->pb))) ff::avio_closep(&s->pb);
    if (s->url) {
      const std::string name = unicode_filename(s->url);
      struct stat st {};
      // Only a regular file at the name unicode_filename gives for the url, whose size is 0, is
      // removed.
      if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(name.c_str());
    }
  }
  ff::avformat_free_context(s);
}

void TDictDeleter::operator()(AVDictionary* d) const {
  if (d && ff::av_dict_free) ff::av_dict_free(&d);
}
void TBufferRefDeleter::operator()(AVBufferRef* b) const {
  if (b && ff::av_buffer_unref) ff::av_buffer_unref(&b);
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
