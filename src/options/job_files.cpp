// The files of a job: release, I/O guards and the open-codec lists.
#include "job_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "unicode_filename.h"
#include "vexlo/logger.h"
#include "vexlo/platform.h"

namespace vx {
namespace {

// Guards every change of the open-codec lists of every transcoder.
std::mutex& GCodecLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

TOutputStream::~TOutputStream() { ReleaseWorkState(); }

void TOutputStream::ReleaseWorkState() {
  filters.reset();
  last_picture.reset();
  afilters.reset();
  filtered_audio.reset();
  fifo.reset();
  swr.reset();
  logfile.reset();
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
  FComplexChains.clear();
}

void TJobFiles::ArmRead() { FLastRead = ff::av_gettime(); }
void TJobFiles::ArmWrite() { FLastWrite = ff::av_gettime(); }

AVFormatContext* TJobFiles::Get_output_files(int index) const {
  return Foutput_files[static_cast<size_t>(index)].ctx.get();
}

void TJobFiles::ReleaseFiles() {
  // Files of the job's own making that are to go; removed once they are closed.
  std::vector<std::string> discarded;
  for (const TOutputFile& of : Foutput_files)
    if (of.discard && of.ctx && of.ctx->url && of.ctx->pb && !(of.ctx->oformat->flags & AVFMT_NOFILE))
      discarded.push_back(unicode_filename(of.ctx->url));
  // Streams first: they point into the containers.
  Foutput_streams.clear();
  Foutput_files.clear();
  Finput_streams.clear();
  Finput_files.clear();
  for (const std::string& name : discarded) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.c_str());
  }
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
