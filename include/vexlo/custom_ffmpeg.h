// The transcoder: one conversion job from option text to the muxer, run on the caller's
// thread or on a worker thread of its own, with progress and termination events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vexlo/job_files.h"
#include "vexlo/platform.h"

namespace vx {

class TCustomFFmpeg;

using TProgressEvent = std::function<void(void* Sender, int AFileIndex, int AFrameNumber, int AFPS,
                                          float AQuality, float ABitRate, int64_t ACurrentSize,
                                          int64_t ACurrentDuration, int64_t ATotalDuration)>;
using TTerminateEvent = std::function<void(void* Sender)>;

class TCustomFFmpeg : public TJobFiles {
 public:
  TCustomFFmpeg();
  ~TCustomFFmpeg() override;

  // Resets the transcoder for a job; needs the encoder set of libraries loaded.
  void Initialize();
  // Releases everything a job acquired; harmless when repeated.
  void Finalize();

  // Starts the job: without a thread it runs here and returns nullptr when it has ended;
  // with a thread it returns the worker, created suspended (Resume starts it). A
  // transcoder runs at most one job.
  std::shared_ptr<TMyThread> StartConvert(bool AUseThread, TThreadPriority APriority = tpNormal);
  // Asks the job to stop; a second call also gives up writes. With AWait, returns once the
  // worker has finished (a main thread keeps serving queued calls meanwhile).
  void Stop(bool AWait = true);
  // Stops a running job, or reports the termination of one that never ran.
  void StopAndDoTerminate(bool AWait = true);
  void Pause();
  void Resume();

  bool Converting() const { return FConverting.load(); }
  bool Finished() const { return FFinished.load(); }
  bool Terminated() const { return FTerminated.load(); }
  bool FatalException() const { return FFatalException.load(); }
  std::string FatalMessage() const;
  int64_t OutputDuration() const { return FOutputDuration; }

  // Minimum wall-clock gap between progress reports, in microseconds.
  int64_t ReportInterval = 500000;
  int64_t PreviewInterval = 100000;

  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;

  // --- counters of a job ---
  int64_t Fvideo_size = 0;
  int64_t Faudio_size = 0;
  int64_t Fextra_size = 0;
  int32_t Fnb_frames_dup = 0;
  int32_t Fnb_frames_drop = 0;
  int32_t Fbit_buffer_size = 262144;
  int32_t Fqp_histogram[52] = {0};
  bool FShowDupOrDrop = false;

 protected:
  void DoConvert();
  void DoTerminate();
  void transcode();
  int transcode_init();
  int init_input_stream(int ist_index, std::string& error);
  int output_packet(TInputStream* ist, int ist_index, const AVPacket* pkt);
  int check_output_constraints(TInputStream* ist, int ist_index, TOutputStream* ost);
  void do_streamcopy(TInputStream* ist, TOutputStream* ost, const AVPacket* pkt);
  void write_frame(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost);
  void WriteToMuxer(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost);
  void FilterAndWrite(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost, size_t first);
  void FlushBitstreamFilters();
  void rate_emu_sleep(TInputStream* ist);
  void Cleanup();
  void print_report(int64_t cur_time, int64_t timer_start, bool is_last_report, int file_index);
  void DumpInformation();
  void print_sdp();
  // Current output time of a stream in microseconds, AV_NOPTS_VALUE before its first packet.
  int64_t OutputTime(const TOutputStream* ost) const;

  std::atomic<bool> FConverting{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFatalException{false};
  mutable std::mutex FOutcomeLock;
  std::string FFatalMessage;  // guarded by FOutcomeLock
  std::shared_ptr<TMyThread> FThread;  // guarded by FThreadLock
  mutable std::mutex FThreadLock;
  TEvent FStopEvent{true};
  TEvent FTermEvent{true};
  std::atomic<std::thread::id> FWorkerId{};  // the worker of the running job
  std::atomic<bool> FTermScheduled{false};   // a notifier delivers the termination

 private:
  void SetFatal(const std::string& msg);
  std::shared_ptr<TMyThread> CurrentThread() const;
  std::vector<bool> no_packet;
};

}  // namespace vx
