// Helper threads for the slices of one picture.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "stage_support.h"

namespace vx {

struct TSliceThreads::TState {
  std::mutex lock;
  std::condition_variable wake;                    // helpers: a new picture, or the end
  std::condition_variable done;                    // caller: a helper finished its slice
  const std::function<void(int)>* work = nullptr;  // guarded by lock
  int slices = 0;                                  // guarded by lock
  unsigned generation = 0;                         // guarded by lock
  int pending = 0;                                 // guarded by lock
  bool quit = false;                               // guarded by lock
  std::vector<std::thread> helpers;                // started by the caller's thread only
};

TSliceThreads::TSliceThreads()
    : FCount(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))),
      FState(std::make_unique<TState>()) {}

TSliceThreads::~TSliceThreads() {
  {
    std::lock_guard<std::mutex> g(FState->lock);
    FState->quit = true;
  }
  FState->wake.notify_all();
  for (std::thread& t : FState->helpers) t.join();
}

void TSliceThreads::Helper(int index) {
  TState& s = *FState;
  unsigned seen = 0;
  for (;;) {
    const std::function<void(int)>* work = nullptr;
    {
      std::unique_lock<std::mutex> g(s.lock);
      s.wake.wait(g, [&] { return s.quit || s.generation != seen; });
      if (s.quit) return;
      seen = s.generation;
      if (index < s.slices) work = s.work;
    }
    if (!work) continue;
    (*work)(index);
    {
      std::lock_guard<std::mutex> g(s.lock);
      --s.pending;
    }
    s.done.notify_one();
  }
}

void TSliceThreads::Run(int slices, const std::function<void(int)>& work) {
  slices = std::clamp(slices, 1, FCount);
  TState& s = *FState;
  if (slices > 1 && s.helpers.empty()) {
    try {
      for (int i = 1; i < FCount; ++i) s.helpers.emplace_back(&TSliceThreads::Helper, this, i);
    } catch (const std::system_error&) {
      // No threads to be had: what started is used, the rest runs here.
    }
  }
  const int helped = std::min(slices, static_cast<int>(s.helpers.size()) + 1);
  if (helped > 1) {
    {
      std::lock_guard<std::mutex> g(s.lock);
      s.work = &work;
      s.slices = helped;
      s.pending = helped - 1;
      ++s.generation;
    }
    s.wake.notify_all();
  }
  work(0);
  for (int k = helped; k < slices; ++k) work(k);
  if (helped > 1) {
    std::unique_lock<std::mutex> g(s.lock);
    s.done.wait(g, [&] { return s.pending == 0; });
  }
}

}  // namespace vx
