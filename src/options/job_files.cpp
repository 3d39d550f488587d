// The files of a job: release, I/O guards and the open-codec lists.
#include "vexlo/job_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "vexlo/logger.h"
#include "vexlo/platform.h"
#include "vexlo/unicode_filename.h"

namespace vx {
namespace {

// Guards every change of the open-codec lists of every transcoder.
std::mutex& GCodecLock() {
  static std::mutex lock;
  return lock;
}

void DeleteEmptyOutput(const char* url) {
  if (!url) return;
  const std::string name = unicode_filename(url);
  struct stat st {};
  if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(name.c_str());
}

}  // namespace

// The pass-2 statistics belong to the caller, not to the library.
void TCodecContextDeleter::operator()(AVCodecContext* c) const {
  if (c) ff::av_freep(&c->stats_in);
  ff::avcodec_free_context(&c);
}
std::shared_ptr<AVCodecContext> NewCodecContext(const AVCodec* codec) {
  AVCodecContext* c = ff::avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  return std::shared_ptr<AVCodecContext>(c, TCodecContextDeleter());
}

void TFrameDeleter::operator()(AVFrame* f) const { ff::av_frame_free(&f); }
void TBSFDeleter::operator()(AVBSFContext* b) const { ff::av_bsf_free(&b); }

TOutputStream::~TOutputStream() { ReleaseWorkState(); }

void TOutputStream::ReleaseWorkState() {
  filters.reset();
  if (fifo) ff::av_fifo_freep2(&fifo);
  if (swr) ff::swr_free(&swr);
  if (logfile) {
    fclose(logfile);
    logfile = nullptr;
  }
}

TJobFiles::TJobFiles() {
  FReadCallback.callback = &TJobFiles::read_interrupt_callback;
  FReadCallback.opaque = this;
  FWriteCallback.callback = &TJobFiles::write_interrupt_callback;
  FWriteCallback.opaque = this;
  ResetFiles();
}

TJobFiles::~TJobFiles() {
  EnsureCloseEncoders(FEncoderList);
  EnsureCloseDecoders(FDecoderList);
  ReleaseFiles();
}

void TJobFiles::ResetFiles() {
  FInputDuration = -1;
  FOutputDuration = -1;
  FJoinMode = false;
  Fnb_output_streams_join = 0;
  Fusing_stdin = 0;
  FLastRead = CUnarmed;
  FLastWrite = CUnarmed;
  FStopRequests = 0;
}

void TJobFiles::ArmRead() { FLastRead = ff::av_gettime(); }
void TJobFiles::ArmWrite() { FLastWrite = ff::av_gettime(); }

AVFormatContext* TJobFiles::Get_output_files(int index) const {
  return Foutput_files[static_cast<size_t>(index)].ctx;
}

void TJobFiles::ReleaseFiles() {
  for (size_t i = 0; i < Foutput_files.size(); ++i) {
    TOutputFile& of = Foutput_files[i];
    AVFormatContext* oc = of.ctx;
    if (oc) {
      if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        if (oc->pb) ff::avio_closep(&oc->pb);
        DeleteEmptyOutput(oc->url);
      }
      ff::avformat_free_context(oc);
    }
    ff::av_dict_free(&of.opts);
    if (FJoinMode) break;  // the other records share the first one's container
  }
  Foutput_files.clear();
  Foutput_streams.clear();
  for (TInputFile& f : Finput_files) ff::avformat_close_input(&f.ctx);
  Finput_files.clear();
  Finput_streams.clear();
}

namespace {

int Interrupt(TJobFiles* self, bool write) {
  if (TMyThread::CheckPoint()) {
    // Time spent paused does not count toward the time-outs.
    const int64_t now = ff::av_gettime();
    if (self->FLastRead.load() != CUnarmed) self->FLastRead = now;
    if (self->FLastWrite.load() != CUnarmed) self->FLastWrite = now;
  }
  // A stop gives up reads at once; writes only on a second stop, so that the drain, the
  // trailer and the close of a stopped job still reach the file.
  if (self->FStopRequests.load() > (write ? 1 : 0)) {
    // The library asks many times while it gives up; say it once per job.
    if (!self->FBrokenLogged.exchange(true)) FFLogger()->Log(self, llInfo, "reading/writing broken");
    return 1;
  }
  const int64_t last = write ? self->FLastWrite.load() : self->FLastRead.load();
  const int32_t timeout = write ? self->FWriteTimeout : self->FReadTimeout;
  if (last == CUnarmed || timeout <= 0) return 0;
  if (ff::av_gettime() - last <= static_cast<int64_t>(timeout) * 1000) return 0;
  FFLogger()->Log(self, llInfo,
                  last == 0 ? (write ? "connecting/writing canceled" : "connecting/reading canceled")
                            : (write ? "connecting/writing timeout" : "connecting/reading timeout"));
  return 1;
}

}  // namespace

int TJobFiles::read_interrupt_callback(void* opaque) {
  return Interrupt(static_cast<TJobFiles*>(opaque), false);
}

int TJobFiles::write_interrupt_callback(void* opaque) {
  return Interrupt(static_cast<TJobFiles*>(opaque), true);
}

void TJobFiles::AddCodecList(TCodecItem*& list, void* rec) {
  std::lock_guard<std::mutex> guard(GCodecLock());
  auto* item = new TCodecItem;
  item->st = rec;
  item->Next = list;
  if (list) list->Prev = item;
  list = item;
}

void TJobFiles::RemoveCodecList(TCodecItem*& list, void* rec) {
  std::lock_guard<std::mutex> guard(GCodecLock());
  for (TCodecItem* item = list; item; item = item->Next) {
    if (item->st != rec) continue;
    if (item->Prev) item->Prev->Next = item->Next;
    else list = item->Next;
    if (item->Next) item->Next->Prev = item->Prev;
    delete item;
    return;
  }
}

void TJobFiles::EnsureCloseEncoders(TCodecItem*& list) {
  std::lock_guard<std::mutex> guard(GCodecLock());
  while (list) {
    TCodecItem* item = list;
    list = item->Next;
    auto* ost = static_cast<TOutputStream*>(item->st);
    if (ost->encoding_needed && ost->enc_ctx) {
      ff::av_freep(&ost->enc_ctx->stats_in);
      ost->enc_ctx.reset();
    }
    delete item;
  }
}

void TJobFiles::EnsureCloseDecoders(TCodecItem*& list) {
  std::lock_guard<std::mutex> guard(GCodecLock());
  while (list) {
    TCodecItem* item = list;
    list = item->Next;
    auto* ist = static_cast<TInputStream*>(item->st);
    if (ist->decoding_needed) ist->dec_ctx.reset();
    delete item;
  }
}

}  // namespace vx
