/*
 * Collects the lines logged through the shared logger under one mutex, keyed by the logging
 * thread: the newest warning-or-worse lines of each thread, its newest error-level library line,
 * and info-level text captured for chosen tasks. A task is registered by address with WatchTask,
 * and the per-task queries answer only once a line it logs off the main thread has revealed its
 * worker thread. Every line raises a sequence number, so a caller takes Mark before a step and
 * asks for what came after. Each line is then passed to the forward handler, outside the lock.
 */
#include "library_errors.h"

#include "vexlo/platform.h"

namespace vx::app {

TLibraryErrors::TLibraryErrors() {
  // Lines are examined where they are logged; nothing here needs the main thread.
  vx::FFLogger()->SetTriggerEventInMainThread(false);
  vx::FFLogger()->SetOnLog(
      [this](const void* s, uint32_t t, vx::TLogLevel l, const std::string& m) { OnLog(s, t, l, m); });
}

// The installed lambda holds this, so it is cleared before the object goes and no later line
// reaches a destroyed object.
TLibraryErrors::~TLibraryErrors() { vx::FFLogger()->SetOnLog(nullptr); }

uint64_t TLibraryErrors::Mark() {
  std::lock_guard<std::mutex> g(FLock);
  return FSeq;
}

void TLibraryErrors::WatchTask(const std::vector<const void*>& addresses) {
  std::lock_guard<std::mutex> g(FLock);
  // Thread 0 marks a worker not yet learnt; watching an address again resets it to 0.
  for (const void* a : addresses) FTaskThread[a] = 0;
}

void TLibraryErrors::ForgetTask(const std::vector<const void*>& addresses) {
  std::lock_guard<std::mutex> g(FLock);
  for (const void* a : addresses) FTaskThread.erase(a);
}

std::string TLibraryErrors::LastErrorOfTask(const void* address, uint64_t since) {
  uint32_t thread = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    const auto t = FTaskThread.find(address);
    if (t == FTaskThread.end() || t->second == 0) return std::string();
    thread = t->second;
  }
  return LastErrorOfThread(thread, since);
}

std::string TLibraryErrors::LastErrorOfThread(uint32_t thread_id, uint64_t since) {
  std::lock_guard<std::mutex> g(FLock);
  const auto l = FLastError.find(thread_id);
  // Only a line newer than the mark counts: Mark returns the current number and the next line gets
  // that number plus one.
  return l == FLastError.end() || l->second.seq <= since ? std::string() : l->second.text;
}

std::vector<std::string> TLibraryErrors::RecentLinesOfTask(const void* address, uint64_t since) {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<std::string> lines;
  const auto t = FTaskThread.find(address);
  if (t == FTaskThread.end() || t->second == 0) return lines;
  const auto r = FRecent.find(t->second);
  if (r == FRecent.end()) return lines;
  for (const TLine& l : r->second)
    if (l.seq > since) lines.push_back(l.text);
  return lines;
}

size_t TLibraryErrors::ThreadsKept() {
  std::lock_guard<std::mutex> g(FLock);
  return FThreadSeen.size();
}

void TLibraryErrors::KeptLocked(uint32_t thread_id) {
  // Caller holds FLock. The stamp is the line just counted, so the thread being noted always has
  // the newest stamp and is never the one dropped.
  FThreadSeen[thread_id] = FSeq;
  if (FThreadSeen.size() <= CKeptThreads) return;
  auto oldest = FThreadSeen.begin();
  for (auto it = FThreadSeen.begin(); it != FThreadSeen.end(); ++it)
    if (it->second < oldest->second) oldest = it;
  // With 64 threads kept, a line from a 65th makes 65 entries, and the thread with the oldest
  // stamp loses its recent lines and its last error.
  FRecent.erase(oldest->first);
  FLastError.erase(oldest->first);
  FThreadSeen.erase(oldest);
}

void TLibraryErrors::SetForward(TForward forward) {
  std::lock_guard<std::mutex> g(FLock);
  FForward = std::move(forward);
}

void TLibraryErrors::OnLog(const void* sender, uint32_t thread_id, vx::TLogLevel level, const std::string& msg) {
  TForward forward;
  {
    std::lock_guard<std::mutex> g(FLock);
    ++FSeq;
    if (level >= vx::llPanic && level <= vx::llWarning) {
      std::string text = msg;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
      std::vector<TLine>& recent = FRecent[thread_id];
      if (!text.empty()) recent.push_back({FSeq, text});
      // Erasing the front drops the oldest, keeping at most CRecentLines.
      if (recent.size() > CRecentLines) recent.erase(recent.begin());
      KeptLocked(thread_id);
    }
    if (sender == vx::FFLogger()) {
      // A library line. Error, fatal and panic lines are kept.
      if (level >= vx::llPanic && level <= vx::llError) {
        std::string text = msg;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        if (!text.empty()) FLastError[thread_id] = {FSeq, text};
      }
    } else if (const auto t = FTaskThread.find(sender); t != FTaskThread.end() && !vx::IsMainThread()) {
      // The task's own lines on its worker (its opening lines come from the main thread).
      t->second = thread_id;
    }
    // The text is appended untrimmed to each captured task on this thread; the size check comes
    // before the append, so a capture may pass CMaxCaptured by one message.
    if (level <= vx::llInfo)
      for (auto& [task, text] : FCaptured)
        if (const auto t = FTaskThread.find(task); t != FTaskThread.end() && t->second == thread_id && text.size() < CMaxCaptured)
          text += msg;
    // A copy is taken so the handler runs after the lock is released and may log or call back into
    // this object.
    forward = FForward;
  }
  if (forward) forward(sender, thread_id, level, msg);
}

void TLibraryErrors::CaptureTask(const void* address) {
  std::lock_guard<std::mutex> g(FLock);
  // Capture needs the task watched and its worker learnt; calling again restarts with empty text.
  FCaptured[address].clear();
}

std::string TLibraryErrors::TakeCaptured(const void* address) {
  std::lock_guard<std::mutex> g(FLock);
  const auto c = FCaptured.find(address);
  if (c == FCaptured.end()) return std::string();
  // Erasing the entry stops collecting for the task.
  std::string text = std::move(c->second);
  FCaptured.erase(c);
  return text;
}

}  // namespace vx::app
