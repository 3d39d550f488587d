// The transcoder's life: creation, reset, release, start, stop, pause and termination.
#include "transcoder.h"

#include <atomic>
#include <thread>

#include "vexlo/logger.h"

namespace vx {

namespace {
std::atomic<int64_t> GLiveTranscoders{0};
}

std::unique_ptr<TCustomFFmpeg> TCustomFFmpeg::Create() { return std::make_unique<TTranscoder>(); }

TTranscoder::TTranscoder() {
  GLiveTranscoders.fetch_add(1, std::memory_order_relaxed);
  Initialize();
}

TTranscoder::~TTranscoder() {
  StopForDestruction();
  FTermEvent.WaitFor(-1);  // a termination notice still being delivered
  EnsureCloseEncoders(FEncoderList);
  EnsureCloseDecoders(FDecoderList);
  Finalize();
  GLiveTranscoders.fetch_sub(1, std::memory_order_relaxed);
}

int64_t TTranscoder::LiveCount() { return GLiveTranscoders.load(std::memory_order_relaxed); }

void TTranscoder::Initialize() {
  ResetJobOptions();
  ResetFiles();
  Fvideo_size = Faudio_size = Fextra_size = 0;
  Fnb_frames_dup = Fnb_frames_drop = 0;
  Fbit_buffer_size = 262144;
  for (int32_t& c : Fqp_histogram) c = 0;
  FShowDupOrDrop = false;
  FConverting = false;
  FFinished = false;
  FTerminated = false;
  FFatalException = false;
  {
    std::lock_guard<std::mutex> g(FOutcomeLock);
    FFatalMessage.clear();
  }
  FBrokenLogged = false;
  FTermScheduled = false;
}

void TTranscoder::Finalize() {
  if (OnReleasingFiles) OnReleasingFiles(Self());
  ReleaseFiles();
  ReleaseJobOptions();
  no_packet.clear();
  Fvstats_file.reset();
  FInputPicture.reset();
  FOutputPicture.reset();
  FOutputVideoHook.preview_last_time = 0;
  std::shared_ptr<TPreviewer> previewer;
  {
    std::lock_guard<std::mutex> g(GHookLock());
    previewer = std::move(FOutputVideoHook.Previewer);
  }
  // The window goes on the main thread, which may be waiting for the hook lock: released first.
  previewer.reset();
}

AVFormatContext* TTranscoder::InputFile(int AIndex) const {
  if (AIndex < 0 || AIndex >= Fnb_input_files()) return nullptr;
  return Finput_files[static_cast<size_t>(AIndex)].ctx.get();
}

AVFormatContext* TTranscoder::OutputFile(int AIndex) const {
  if (AIndex < 0 || AIndex >= Fnb_output_files()) return nullptr;
  return Get_output_files(AIndex);
}

std::vector<const void*> TTranscoder::LogSenders() const {
  return {static_cast<const TCustomFFmpeg*>(this), static_cast<const TJobFiles*>(this),
          static_cast<const TJobOptions*>(this)};
}

void TTranscoder::DoBeforeFindStreamInfo(AVFormatContext* AFormatContext) {
  if (OnBeforeFindStreamInfo) OnBeforeFindStreamInfo(Self(), AFormatContext);
}

std::string TTranscoder::FatalMessage() const {
  std::lock_guard<std::mutex> g(FOutcomeLock);
  return FFatalMessage;
}

void TTranscoder::SetFatal(const std::string& msg) {
  FFLogger()->Log(this, llQuiet, msg);
  FFatalException = true;
  std::lock_guard<std::mutex> g(FOutcomeLock);
  FFatalMessage = msg;
}

std::shared_ptr<TMyThread> TTranscoder::CurrentThread() const {
  std::lock_guard<std::mutex> g(FThreadLock);
  return FThread;
}

std::shared_ptr<TMyThread> TTranscoder::StartConvert(bool AUseThread, TThreadPriority APriority) {
  if (FConverting || FTerminated) return nullptr;
  try {
    if (Foutput_files.empty()) {
      Finalize();
      throw FFmpegException("At least one output file must be specified");
    }
    if (Finput_files.empty()) {
      Finalize();
      throw FFmpegException("At least one input file must be specified");
    }
  } catch (const std::exception& e) {
    SetFatal(e.what());
    DoTerminate();
    return nullptr;
  }
  FConverting = true;
  FStopRequests = 0;
  FFinished = false;
  FTerminated = false;
  if (!AUseThread) {
    DoConvert();
    return nullptr;
  }
  FStopEvent.ResetEvent();
  std::shared_ptr<TMyThread> t = TMyThread::Create(
      [this](TMyThread&) {
        FWorkerId = std::this_thread::get_id();
        try {
          DoConvert();
        } catch (...) {
        }
        FStopEvent.SetEvent();  // the last touch of the transcoder by the worker
      },
      true, APriority);
  std::lock_guard<std::mutex> g(FThreadLock);
  FThread = t;
  return t;
}

void TTranscoder::DoConvert() {
  auto guarded = [this](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      SetFatal(e.what());
    } catch (...) {
      SetFatal("Unknown error");
    }
  };
  guarded([this] { FFinished = false; });
  guarded([this] { transcode(); });
  guarded([this] { EnsureCloseEncoders(FEncoderList); });
  guarded([this] { EnsureCloseDecoders(FDecoderList); });
  guarded([this] { Finalize(); });
  guarded([this] { DoTerminate(); });
  // Flushes a pending "Last message repeated" notice of the logger.
  guarded([] { ff::av_log(nullptr, AV_LOG_QUIET, "%s", static_cast<const char*>(nullptr)); });
}

void TTranscoder::DoTerminate() {
  // Ended before no longer converting: a StopAndDoTerminate that looks in between would take
  // the job for one that never ran and report its end a second time.
  FTerminated = true;
  FConverting = false;
  {
    std::lock_guard<std::mutex> g(FThreadLock);
    FThread.reset();
  }
  if (OnTerminate) OnTerminate(Self());
}

void TTranscoder::Stop(bool AWait) {
  ++FStopRequests;
  LetStopTakeHold(AWait);
}

void TTranscoder::LetStopTakeHold(bool AWait) {
  std::shared_ptr<TMyThread> t = CurrentThread();
  if (t && t->Suspended()) t->Resume();  // a paused or not yet started job must run to notice
  // The worker forgets its thread before it raises OnTerminate, but it still runs until it
  // signals FStopEvent: waiting on the event (not on the handle) makes it safe to destroy the
  // transcoder or unload the libraries afterwards. The worker itself (a handler of its own
  // OnTerminate) cannot wait for its own end.
  if (!AWait || std::this_thread::get_id() == FWorkerId.load()) return;
  while (FStopEvent.WaitFor(20) == TWaitResult::wrTimeout) {
    if (IsMainThread()) {
      CheckSynchronize(0);
      MyProcessMessages();
    }
  }
}

void TTranscoder::StopForDestruction() {
  int none = 0;
  FStopRequests.compare_exchange_strong(none, 1);
  LetStopTakeHold(true);
}

void TTranscoder::StopAndDoTerminate(bool AWait) {
  if (FConverting) {
    Stop(AWait);
    return;
  }
  if (FTerminated || FTermScheduled.exchange(true)) return;
  FTermEvent.ResetEvent();
  std::shared_ptr<TMyThread> notifier = TMyThread::Create(
      [this](TMyThread&) {
        try {
          DoTerminate();
        } catch (...) {
        }
        FTermEvent.SetEvent();
      },
      false);
  if (AWait) {
    while (FTermEvent.WaitFor(20) == TWaitResult::wrTimeout)
      if (IsMainThread()) CheckSynchronize(0);
  }
}

void TTranscoder::Pause() {
  std::shared_ptr<TMyThread> t = CurrentThread();
  if (t && !t->Suspended()) t->Suspend();
}

void TTranscoder::Resume() {
  std::shared_ptr<TMyThread> t = CurrentThread();
  if (t && t->Suspended()) t->Resume();
}

}  // namespace vx
