// Remembers the error lines the FFmpeg libraries log, per thread, so that a failed task can
// name the library's own reason next to the engine's message ("Tag DIVX incompatible with
// output codec id ..." behind "Could not write header ...").
//
// It installs the logger's OnLog handler (delivered on the logging thread) and forwards every
// message to a handler of the application's when one is set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vexlo/logger.h"

namespace vx::app {

class TLibraryErrors {
 public:
  using TForward = std::function<void(const void* Sender, uint32_t AThreadID, vx::TLogLevel ALogLevel,
                                      const std::string& ALogMsg)>;

  TLibraryErrors();
  ~TLibraryErrors();
  TLibraryErrors(const TLibraryErrors&) = delete;
  TLibraryErrors& operator=(const TLibraryErrors&) = delete;

  // A point in the stream of lines: what is logged later is "since" the mark.
  uint64_t Mark();
  // The engine logs with the task as sender; from those lines the worker thread of a task is
  // learnt. A task may be known by several addresses (its base classes).
  void WatchTask(const std::vector<const void*>& addresses);
  void ForgetTask(const std::vector<const void*>& addresses);
  // The last error-level library line logged since the mark by the thread of the task, or by
  // the given thread; empty when none.
  std::string LastErrorOfTask(const void* address, uint64_t since);
  std::string LastErrorOfThread(uint32_t thread_id, uint64_t since);
  // The last warning-or-worse lines (the library's and the task's own) of the task's thread
  // logged since the mark, oldest first, at most CRecentLines.
  std::vector<std::string> RecentLinesOfTask(const void* address, uint64_t since);
  static constexpr size_t CRecentLines = 12;
  // Every conversion runs on threads of its own: the lines of at most this many threads are
  // kept, those heard from longest ago are forgotten.
  static constexpr size_t CKeptThreads = 64;
  size_t ThreadsKept();

  void SetForward(TForward forward);

  // Keeps the lines up to information level that the task's worker logs from now on (the
  // task is watched: WatchTask), for a pass whose result is told in the log (loudnorm's
  // analysis); at most CMaxCaptured bytes.
  void CaptureTask(const void* address);
  // What was kept for the task; it is no longer kept.
  std::string TakeCaptured(const void* address);
  static constexpr size_t CMaxCaptured = 256 * 1024;

 private:
  void OnLog(const void* sender, uint32_t thread_id, vx::TLogLevel level, const std::string& msg);

  struct TLine {
    uint64_t seq = 0;
    std::string text;
  };
  std::mutex FLock;
  uint64_t FSeq = 0;                           // guarded by FLock
  std::map<uint32_t, TLine> FLastError;        // by thread; guarded by FLock
  std::map<uint32_t, std::vector<TLine>> FRecent;  // by thread, oldest first; guarded by FLock
  std::map<const void*, uint32_t> FTaskThread;  // 0: not seen yet; guarded by FLock
  std::map<uint32_t, uint64_t> FThreadSeen;    // the newest line kept, by thread; guarded by FLock
  // Notes a line kept for the thread; forgets the thread heard from longest ago beyond
  // CKeptThreads.
  void KeptLocked(uint32_t thread_id);
  TForward FForward;                           // guarded by FLock
  std::map<const void*, std::string> FCaptured;  // by task; guarded by FLock
};

}  // namespace vx::app
