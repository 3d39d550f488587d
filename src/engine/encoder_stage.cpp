// The encoder stage's queue and thread.
#include "encoder_stage.h"

#include <utility>

namespace vx {

// FThread is declared last, so every other member exists before Loop runs; a depth of 0 becomes 1
// so Push can proceed.
TEncoderStage::TEncoderStage(size_t depth, TRun run)
    : FDepth(depth ? depth : 1), FRun(std::move(run)), FThread([this] { Loop(); }) {}

TEncoderStage::~TEncoderStage() { Abort(); }

// Called with FLock held; the failure is cleared before it is rethrown, so only the first caller
// gets it and later calls return normally.
void TEncoderStage::RethrowLocked() {
  if (FFailure) {
    std::exception_ptr failure = FFailure;
    FFailure = nullptr;  // reported once
    std::rethrow_exception(failure);
  }
}

void TEncoderStage::Push(TEncodeWork work) {
  std::unique_lock guard(FLock);
  // With depth 2 and two pieces waiting, a third Push blocks until Loop pops one; a failure or
  // Abort also wakes it.
  FSpace.wait(guard, [this] { return FQueue.size() < FDepth || FDropping; });
  RethrowLocked();
  if (FDropping) return;  // failed before and reported: nothing more is encoded
  FQueue.push_back(std::move(work));
  guard.unlock();
  FWork.notify_one();
}

void TEncoderStage::WaitIdle() {
  std::unique_lock guard(FLock);
  FSpace.wait(guard, [this] { return (FQueue.empty() && !FBusy) || FDropping; });
  RethrowLocked();
}

void TEncoderStage::Finish() {
  {
    std::unique_lock guard(FLock);
    FSpace.wait(guard, [this] { return (FQueue.empty() && !FBusy) || FDropping; });
    // Set only once the queue has drained, so Loop finishes every queued piece before it sees
    // FQuit.
    FQuit = true;
  }
  FWork.notify_one();
  if (FThread.joinable()) FThread.join();
  std::lock_guard guard(FLock);
  RethrowLocked();
}

void TEncoderStage::Abort() {
  {
    std::lock_guard guard(FLock);
    FQuit = true;
    FDropping = true;
    FQueue.clear();
  }
  FWork.notify_one();
  FSpace.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TEncoderStage::Loop() {
  std::unique_lock guard(FLock);
  for (;;) {
    FWork.wait(guard, [this] { return !FQueue.empty() || FQuit; });
    if (FQueue.empty()) return;  // quit with nothing left
    TEncodeWork work = std::move(FQueue.front());
    FQueue.pop_front();
    FBusy = true;
    // Unlocked while FRun runs, so Push can queue the next piece meanwhile.
    guard.unlock();
    FSpace.notify_all();  // a place is free
    std::exception_ptr failure;
    try {
      FRun(work);
    } catch (...) {
      failure = std::current_exception();
    }
    work.frame.reset();  // the frame goes back to its pool outside the lock
    guard.lock();
    FBusy = false;
    if (failure) {
      // The cleared queue and FDropping wake Push, WaitIdle and Finish through FSpace, and they
      // then rethrow the failure.
      FFailure = failure;
      FDropping = true;
      FQueue.clear();
    }
    FSpace.notify_all();
  }
}

}  // namespace vx
