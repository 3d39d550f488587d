// Worker threads with priorities and cooperative pause.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "vexlo/platform.h"

namespace vx {

namespace {
// Set by Run for as long as the body runs, so Current and CheckPoint see a TMyThread only from
// inside its body and null on any other thread.
thread_local TMyThread* GCurrentThread = nullptr;
}

// A lower priority gives a higher nice value; for example, tpLower gives 5 and tpHighest gives
// -10. A value outside the enum gives 0.
int PriorityToNice(TThreadPriority priority) {
  switch (priority) {
    case tpIdle: return 19;
    case tpLowest: return 10;
    case tpLower: return 5;
    case tpNormal: return 0;
    case tpHigher: return -5;
    case tpHighest: return -10;
    case tpTimeCritical: return -15;
  }
  return 0;
}

// What the controller and the running thread share.
struct TMyThread::TState {
  TState(TBody body, TThreadPriority priority) : Body(std::move(body)), Priority(priority) {}
  void StartLocked(TMyThread& owner);
  void Run(TMyThread& owner);

  TBody Body;
  TThreadPriority Priority;
  mutable std::mutex Lock;
  std::condition_variable Cond;
  bool Started = false;  // guarded by Lock
  bool Paused = false;   // guarded by Lock
  // True only while the body sits in CheckPoint, so a controller can tell a requested pause from a
  // thread that is actually parked.
  bool Holding = false;  // guarded by Lock
  std::string Escaped;   // guarded by Lock
  std::atomic<bool> Terminated{false};
  std::atomic<int> EffectiveNice{0};
  std::atomic<uint32_t> ThreadID{0};
  std::atomic<int64_t> PausedUs{0};
  TEvent Done;
};

TMyThread::TMyThread(TBody body, TThreadPriority priority)
    : FState(std::make_unique<TState>(std::move(body), priority)) {}

TMyThread::~TMyThread() = default;

std::shared_ptr<TMyThread> TMyThread::Create(TBody body, bool create_suspended,
                                             TThreadPriority priority) {
  std::shared_ptr<TMyThread> t(new TMyThread(std::move(body), priority));
  if (!create_suspended) {
    std::lock_guard g(t->FState->Lock);
    t->FState->StartLocked(*t);
  }
  return t;
}

void TMyThread::TState::StartLocked(TMyThread& owner) {
  Started = true;
  // The running thread holds the object until its body has returned.
  std::thread([self = owner.shared_from_this()] { self->FState->Run(*self); }).detach();
}

void TMyThread::TState::Run(TMyThread& owner) {
  GCurrentThread = &owner;
  ThreadID = CurrentThreadID();
  const int nice = PriorityToNice(Priority);
  // On Linux, setpriority with a thread id changes only that thread. If it fails, for example
  // because a negative nice needs privilege, EffectiveNice stays 0.
  if (nice != 0 && ::setpriority(PRIO_PROCESS, ThreadID.load(), nice) == 0)
    EffectiveNice = nice;
  try {
    if (Body) Body(owner);
  } catch (const std::exception& e) {
    std::lock_guard g(Lock);
    Escaped = e.what();
  } catch (...) {
    std::lock_guard g(Lock);
    Escaped = "unknown exception";
  }
  GCurrentThread = nullptr;
  // Set last, after Escaped has been written, so anyone who sees Finished or a returned WaitFor
  // also reads the exception text.
  Done.SetEvent();
}

void TMyThread::Resume() {
  TState& s = *FState;
  {
    std::lock_guard g(s.Lock);
    if (!s.Started) {
      s.StartLocked(*this);
      return;
    }
    s.Paused = false;
  }
  s.Cond.notify_all();
}

void TMyThread::Suspend() {
  TState& s = *FState;
  std::lock_guard g(s.Lock);
  // Only sets the flag. The body parks at its next CheckPoint, and a thread that has not started
  // or has finished is left as it is.
  if (s.Started && !s.Done.IsSet()) s.Paused = true;
}

bool TMyThread::Suspended() const {
  std::lock_guard g(FState->Lock);
  return !FState->Started || FState->Paused;
}

bool TMyThread::Holding() const {
  std::lock_guard g(FState->Lock);
  return FState->Holding;
}

void TMyThread::Terminate() {
  FState->Terminated = true;
  // Also wakes a paused CheckPoint, which then returns true; the body has to test Terminated
  // itself to stop.
  FState->Cond.notify_all();
}

bool TMyThread::Terminated() const { return FState->Terminated.load(); }
bool TMyThread::Finished() const { return FState->Done.IsSet(); }

bool TMyThread::WaitFor(int timeout_ms) {
  {
    std::lock_guard g(FState->Lock);
    // A thread that has not started returns false at once, even for a negative timeout, which
    // would otherwise wait without end.
    if (!FState->Started) return false;
  }
  return FState->Done.WaitFor(timeout_ms) == TWaitResult::wrSignaled;
}

TThreadPriority TMyThread::Priority() const { return FState->Priority; }
int TMyThread::EffectiveNice() const { return FState->EffectiveNice.load(); }
uint32_t TMyThread::ThreadID() const { return FState->ThreadID.load(); }

std::string TMyThread::EscapedException() const {
  std::lock_guard g(FState->Lock);
  return FState->Escaped;
}

int64_t TMyThread::PausedMicroseconds() const { return FState->PausedUs.load(); }

TMyThread* TMyThread::Current() { return GCurrentThread; }

bool TMyThread::CheckPoint() {
  TMyThread* t = GCurrentThread;
  if (!t) return false;
  TState& s = *t->FState;
  std::unique_lock g(s.Lock);
  // Returns false on a thread that is not a TMyThread, or when no pause is requested, or after
  // Terminate. Otherwise it blocks until Resume or Terminate and adds the wait to PausedUs: a 2.5
  // ms pause adds 2500.
  if (!s.Paused || s.Terminated) return false;
  const auto start = std::chrono::steady_clock::now();
  s.Holding = true;
  s.Cond.wait(g, [&] { return !s.Paused || s.Terminated.load(); });
  s.Holding = false;
  s.PausedUs += std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
  return true;
}

}  // namespace vx
