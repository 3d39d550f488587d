// The encoder component's tasks: a transcoder job with the options its files were opened
// with and one decoder component per input, and the owning list of them.
#pragma once

#include <memory>
#include <vector>

#include "vexlo/custom_ffmpeg.h"
#include "vexlo/ff_decoder.h"
#include <memory>
#include <mutex>

#include "vexlo/ff_encoder.h"
#include "vexlo/platform.h"

namespace vx {

// A task: one transcoder job (used through its public face) with the options its files were
// opened with and one decoder component per input (bound to the opened input, for its
// stream information).
class TFFmpeg {
 public:
  explicit TFFmpeg(TCustomEncoder* parent);
  // Stops a running job and waits for it before the decoders that look at its inputs go.
  ~TFFmpeg();
  TFFmpeg(const TFFmpeg&) = delete;
  TFFmpeg& operator=(const TFFmpeg&) = delete;

  // The task's job; nullptr only while the task is being destroyed.
  TCustomFFmpeg* Job() const { return FJob.get(); }
  TFFDecoder* GetDecoder(int index);
  TInputOptions GetInputOptions(int index);
  void SetInputOptions(int index, const TInputOptions& value);
  void ClearInputOptions(int index);
  TOutputOptions GetOutputOptions(int index);
  void SetOutputOptions(int index, const TOutputOptions& value);
  void ClearOutputOptions(int index);
  TCustomEncoder* Parent() const { return FParent; }
  // Started on its own (TCustomEncoder::StartTask); set and read on the application's side.
  bool Started = false;
  // The worker thread of the job's run, once it was launched (any thread sets it; the
  // application's thread reads it to see whether a pause has taken hold).
  void SetWorker(const std::shared_ptr<TMyThread>& worker) {
    std::lock_guard<std::mutex> g(FWorkerLock);
    FWorker = worker;
  }
  std::shared_ptr<TMyThread> Worker() const {
    std::lock_guard<std::mutex> g(FWorkerLock);
    return FWorker.lock();
  }

 private:
  // The job is about to close its files: the decoders let go of its inputs.
  void ReleasingFiles();

  std::vector<std::unique_ptr<TFFDecoder>> FDecoders;
  std::vector<std::unique_ptr<TInputOptions>> FInputOptions;
  std::vector<std::unique_ptr<TOutputOptions>> FOutputOptions;
  TCustomEncoder* FParent;
  std::unique_ptr<TCustomFFmpeg> FJob;
  mutable std::mutex FWorkerLock;
  std::weak_ptr<TMyThread> FWorker;
};

// The owning, ordered list of tasks.
class TFFmpegList {
 public:
  int Add(std::unique_ptr<TFFmpeg> task);
  void Clear();
  void Delete(int index);
  void Exchange(int a, int b);
  TFFmpeg* Get(int index) const { return FList[static_cast<size_t>(index)].get(); }
  // The position of the task whose job is `sender` (an event's sender), or -1.
  int IndexOf(const void* sender) const;
  int GetCount() const { return static_cast<int>(FList.size()); }
  void Pause();
  void Resume();
  void Stop(bool wait);
  // Stops the tasks started on their own (a task that never ran is left as it is).
  void StopStarted(bool wait);
  // Switches one post hook of every task on or off.
  void SetPostHook(TPostHook hook, bool value);

 private:
  std::vector<std::unique_ptr<TFFmpeg>> FList;
};

}  // namespace vx
