// Manual-reset event.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vexlo/platform.h"

namespace vx {

struct TEvent::TState {
  explicit TState(bool signaled) : Signaled(signaled) {}

  std::mutex Lock;
  std::condition_variable Cond;
  bool Signaled;  // guarded by Lock
};

TEvent::TEvent(bool initial_state) : FState(std::make_unique<TState>(initial_state)) {}

TEvent::~TEvent() = default;

void TEvent::SetEvent() {
  // Notified under the lock: a waiter that returns may destroy the event at once, so the
  // setter must not touch it after the lock is released.
  TState& s = *FState;
  std::lock_guard g(s.Lock);
  s.Signaled = true;
  s.Cond.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard g(FState->Lock);
  FState->Signaled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard g(FState->Lock);
  return FState->Signaled;
}

TWaitResult TEvent::WaitFor(int timeout_ms) {
  TState& s = *FState;
  std::unique_lock g(s.Lock);
  if (timeout_ms < 0) {
    s.Cond.wait(g, [&] { return s.Signaled; });
    return TWaitResult::wrSignaled;
  }
  return s.Cond.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return s.Signaled; })
             ? TWaitResult::wrSignaled
             : TWaitResult::wrTimeout;
}

}  // namespace vx
