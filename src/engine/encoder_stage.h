// An encoder on a thread of its own: the job thread hands it pictures or sound through a
// small bounded queue and goes on decoding and filtering while the encoder works.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "owners.h"

namespace vx {

// One piece of work for an encoder: a frame (a reference of the stage's own), or nothing,
// which drains the encoder. Video carries the encoder settings that go with its picture,
// since the job thread must not change the encoder's context while the stage uses it.
struct TEncodeWork {
  TFramePtr frame;               // nullptr: drain
  AVRational sar{0, 0};          // video: the aspect ratio to encode this picture with
  int field_order = -1;          // video: an AVFieldOrder to set first, -1 to keep
};

class TEncoderStage {
 public:
  using TRun = std::function<void(TEncodeWork&)>;

  // `depth`: how many pieces of work may wait; `run` encodes one (it may throw).
  TEncoderStage(size_t depth, TRun run);
  ~TEncoderStage();
  TEncoderStage(const TEncoderStage&) = delete;
  TEncoderStage& operator=(const TEncoderStage&) = delete;

  // Queues work, waiting while the queue is full. Rethrows what made the stage fail.
  void Push(TEncodeWork work);
  // Waits until the queue is empty and the stage is idle. Rethrows a failure.
  void WaitIdle();
  // Waits for the work queued, then ends the thread. Rethrows a failure.
  void Finish();
  // Drops the work still queued and ends the thread; never throws.
  void Abort();

 private:
  void Loop();
  void RethrowLocked();

  const size_t FDepth;
  TRun FRun;
  std::mutex FLock;
  std::condition_variable FWork;   // work arrived, or the end
  std::condition_variable FSpace;  // room in the queue, idle, or a failure
  std::deque<TEncodeWork> FQueue;  // guarded by FLock
  bool FBusy = false;              // guarded by FLock: running a piece of work
  bool FQuit = false;              // guarded by FLock
  bool FDropping = false;          // guarded by FLock: a failure or abort; work is dropped
  std::exception_ptr FFailure;     // guarded by FLock
  std::thread FThread;
};

}  // namespace vx
