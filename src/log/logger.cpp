// The process-wide logger: levels, delivery to OnLog and the log file.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "log_state.h"
#include "vexlo/exceptions.h"
#include "vexlo/platform.h"

namespace vx {

namespace {

// One row per level: the library's number for it, the word OptLogLevel accepts and the label
// written to the log file.
struct TLevelRow {
  int LibLevel;
  const char* Word;
  const char* Label;
};

// LogLevelOptionWord and LogLevelFileLabel index this table by TLogLevel ordinal. Row i holds (i -
// 1) * 8, the value LogLevelToInt gives for ordinal i, so the rows must stay in this order.
constexpr TLevelRow CLevels[] = {
    {-8, "quiet", "Quiet"}, {0, "panic", "Panic"},     {8, "fatal", "Fatal"},
    {16, "error", "Error"}, {24, "warning", "Warning"}, {32, "info", "Info"},
    {40, "verbose", "Verbose"}, {48, "debug", "Debug"},
};

// Held both by the explicit constructor and by auto-creation in FFLogger, so the two never
// register a logger at the same moment.
std::mutex GCreateLock;  // makes the auto-creation of the logger happen once

}  // namespace

TLogState& LogState() {
  // The function-local static is set up only once, even when the first calls race.
  static TLogState* s = new TLogState;  // lives to the very end of the process
  return *s;
}

// Ordinal 5 gives 32 and ordinal 0 gives -8.
int LogLevelToInt(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

TLogLevel IntToLogLevel(int level) {
  // Division truncates, so a value between two library levels maps to the lower row: 20 gives
  // ordinal 3, the row of 16. Results outside the enum are clamped.
  int ord = level / 8 + 1;
  if (ord < llQuiet) ord = llQuiet;
  if (ord > llDebug) ord = llDebug;
  return static_cast<TLogLevel>(ord);
}

const char* LogLevelOptionWord(TLogLevel level) { return CLevels[level].Word; }
const char* LogLevelFileLabel(TLogLevel level) { return CLevels[level].Label; }

int GAVLogLevel() { return LogState().AVLogLevel.load(); }

// --- Log file ------------------------------------------------------------------------------

void WriteLogFileLocked(const TLogInfo& info) {
  TLogState& s = LogState();
  // The file is opened on the first line written and stays open until CloseLogFileLocked. O_APPEND
  // puts every write at the current end.
  if (s.LogFd < 0) {
    const int fd = ::open(s.LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;  // the line is lost; the next one tries again
    // The lock is tried without waiting; a dropped line costs only that line, because the next one
    // tries the open again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // another writer has the file
      ::close(fd);
      return;
    }
    s.LogFd = fd;
  }
  char head[48];
  // The thread id prints as at least eight hex digits, then the label follows, as in "[00001a2b]
  // Info: ".
  const int n = std::snprintf(head, sizeof(head), "[%.8x] %s: ", info.ThreadID,
                              LogLevelFileLabel(info.LogLevel));
  std::string line(head, static_cast<size_t>(n));
  line += info.LogMsg;
  line += "\r\n";
  const char* p = line.data();
  size_t left = line.size();
  // write may take only part of the line, so the loop resumes where it stopped. An error or a zero
  // return abandons the rest of the line.
  while (left > 0) {
    const ssize_t w = ::write(s.LogFd, p, left);
    if (w <= 0) break;
    p += w;
    left -= static_cast<size_t>(w);
  }
}

void CloseLogFileLocked() {
  TLogState& s = LogState();
  // Closing also releases the flock, and the next write reopens whatever name LogFile holds by
  // then.
  if (s.LogFd >= 0) {
    ::close(s.LogFd);
    s.LogFd = -1;
  }
}

// --- Delivery ------------------------------------------------------------------------------

TPendingLog PrepareLocked(TFFLogger* logger, TLogInfo&& info) {
  TLogState& s = LogState();
  // This runs under LogLock, so file lines keep the lock's order. The handler and the main-thread
  // flag are copied for Dispatch to use after the lock is released. The shared_ptr copy keeps the
  // handler alive even if SetOnLog replaces it first.
  if (s.LogToFile && !s.LogFile.empty()) WriteLogFileLocked(info);
  TPendingLog p;
  p.Handler = s.OnLog;
  p.MainThread = logger->TriggerEventInMainThread();
  p.Info = std::move(info);
  return p;
}

void Dispatch(const TPendingLog& p) {
  if (!p.Handler) return;
  // With TriggerEventInMainThread off, the handler runs on the thread that logged.
  if (!p.MainThread) {
    try {
      (*p.Handler)(p.Info.Sender, p.Info.ThreadID, p.Info.LogLevel, p.Info.LogMsg);
    } catch (...) {
      // A failing handler must not break the code that logged.
    }
    return;
  }
  // The line travels as a copy: a worker queues it and goes on; on the main thread the lines
  // queued before it are delivered first, so lines keep their order.
  MyNotifyMainThread([p] {
    try {
      (*p.Handler)(p.Info.Sender, p.Info.ThreadID, p.Info.LogLevel, p.Info.LogMsg);
    } catch (...) {
      // A failing handler must not break the code that logged.
    }
  });
}

bool Listening() {
  const TLogState& s = LogState();
  // Reads only atomics, so this check needs no LogLock and runs before any message is built.
  return s.HasOnLog.load() || s.FileInUse.load();
}

// --- TFFLogger -----------------------------------------------------------------------------

struct TFFLogger::TState {
  // Set only by the AutoTag constructor; it tells the explicit constructor that this logger may be
  // replaced.
  bool AutoCreated = false;
  std::atomic<bool> TriggerEventInMainThread{true};
  // Holds a TLogLevel ordinal; WouldLog drops messages above it.
  std::atomic<int> LogLevel{llInfo};
};

TFFLogger::TFFLogger(void* /*AOwner*/) : FState(std::make_unique<TState>()) {
  std::lock_guard g(GCreateLock);
  TLogState& s = LogState();
  TFFLogger* current = s.Logger.load();
  // An auto-created logger is replaced. The pointer is cleared before reset destroys it, so its
  // destructor's compare-exchange finds null and changes nothing.
  if (current && current->FState->AutoCreated) {
    s.Logger = nullptr;
    s.AutoLogger.reset();
    current = nullptr;
  }
  if (current) AssertFailed("Allow creating only one instance of TFFLogger.", "FFLog", __LINE__);
  // The logger starts at the level the library is currently set to.
  FState->LogLevel = IntToLogLevel(s.AVLogLevel.load());
  s.Logger = this;
}

TFFLogger::TFFLogger(AutoTag) : FState(std::make_unique<TState>()) {
  FState->AutoCreated = true;
  // This constructor does not register the logger; FFLogger stores it while holding GCreateLock.
  FState->LogLevel = IntToLogLevel(LogState().AVLogLevel.load());
}

TFFLogger::~TFFLogger() {
  TLogState& s = LogState();
  TFFLogger* self = this;
  // The global pointer is cleared only while it still points here, so destroying a replaced logger
  // leaves its successor registered.
  s.Logger.compare_exchange_strong(self, nullptr);
}

TFFLogger* FFLogger() {
  TLogState& s = LogState();
  // After the first call, the lock-free check returns at once. The second check, under the lock,
  // keeps racing threads from creating two auto loggers.
  if (TFFLogger* l = s.Logger.load()) return l;
  std::lock_guard g(GCreateLock);
  if (TFFLogger* l = s.Logger.load()) return l;
  s.AutoLogger.reset(new TFFLogger(TFFLogger::AutoTag{}));
  s.Logger = s.AutoLogger.get();
  return s.Logger.load();
}

bool TFFLogger::WouldLog(TLogLevel level) const {
  // Lower ordinals are more severe. A message passes when its ordinal is at or below the logger's
  // and a handler or a file is listening.
  return static_cast<int>(level) <= FState->LogLevel.load() && Listening();
}

bool TFFLogger::TriggerEventInMainThread() const { return FState->TriggerEventInMainThread.load(); }
void TFFLogger::SetTriggerEventInMainThread(bool value) { FState->TriggerEventInMainThread = value; }
bool TFFLogger::AutoCreated() const { return FState->AutoCreated; }

void TFFLogger::Log(const void* Sender, TLogLevel ALogLevel, std::string_view ALogMsg) {
  if (!WouldLog(ALogLevel)) return;
  TLogInfo info{Sender, CurrentThreadID(), ALogLevel, std::string(ALogMsg)};
  TPendingLog p;
  {
    // Only the file write and the copy run under LogLock. Dispatch runs after it, so a handler
    // that logs again does not lock the non-recursive mutex twice.
    std::lock_guard g(LogState().LogLock);
    p = PrepareLocked(this, std::move(info));
  }
  Dispatch(p);
}

void TFFLogger::LogFormatted(const void* Sender, TLogLevel level, std::string_view fmt,
                             std::initializer_list<TVarRec> args) {
  std::string text;
  try {
    text = FormatArgs(fmt, args);
  } catch (const Exception& e) {
    // A bad format never throws out of logging: "%d" with a string argument logs "%d [Format '%d'
    // invalid or incompatible with argument]".
    text = std::string(fmt) + " [" + e.what() + "]";
  }
  Log(Sender, level, text);
}

void TFFLogger::AVLog(uint32_t AThreadID, int ALogLevel, const std::string& ALogMsg) {
  // There is no level check here, only whether anyone listens. The library level is mapped with
  // IntToLogLevel, and this logger is the sender.
  if (!Listening()) return;
  TPendingLog p;
  {
    std::lock_guard g(LogState().LogLock);
    p = PrepareLocked(this, TLogInfo{this, AThreadID, IntToLogLevel(ALogLevel), ALogMsg});
  }
  Dispatch(p);
}

TLogLevel TFFLogger::LogLevel() const { return static_cast<TLogLevel>(FState->LogLevel.load()); }

void TFFLogger::SetLogLevel(TLogLevel value) {
  // exchange returns the old level, so setting the same level again skips the library update.
  if (FState->LogLevel.exchange(value) == value) return;
  UpdateAVLogLevel(value);
}

void TFFLogger::OptLogLevel(const std::string& arg) {
  int lib_level = 0;
  bool found = false;
  for (const TLevelRow& row : CLevels) {
    // Words match regardless of case, so "WARNING" gives 24, ordinal 4. Any other text goes to
    // StrToInt, which throws EConvertError for non-numbers; "40" gives ordinal 6.
    if (::strcasecmp(row.Word, arg.c_str()) == 0) {
      lib_level = row.LibLevel;
      found = true;
      break;
    }
  }
  if (!found) lib_level = StrToInt(arg);
  SetLogLevel(IntToLogLevel(lib_level));
}

std::string TFFLogger::LogFile() const {
  std::lock_guard g(LogState().LogLock);
  return LogState().LogFile;
}

void TFFLogger::SetLogFile(const std::string& value) {
  TLogState& s = LogState();
  std::lock_guard g(s.LogLock);
  // An unchanged name keeps the file open. A new name closes it, so the next line opens the new
  // file.
  if (value == s.LogFile) return;
  s.LogFile = value;
  CloseLogFileLocked();
  s.FileInUse = s.LogToFile && !s.LogFile.empty();
}

bool TFFLogger::LogToFile() const {
  std::lock_guard g(LogState().LogLock);
  return LogState().LogToFile;
}

void TFFLogger::SetLogToFile(bool value) {
  TLogState& s = LogState();
  std::lock_guard g(s.LogLock);
  if (value == s.LogToFile) return;
  s.LogToFile = value;
  // Switching writing off releases the file, and switching it on reopens the file with the next
  // line.
  CloseLogFileLocked();
  s.FileInUse = s.LogToFile && !s.LogFile.empty();
}

void TFFLogger::ClearLogFile() {
  TLogState& s = LogState();
  std::lock_guard g(s.LogLock);
  if (s.LogFd >= 0) {
    // An open file is cut to zero, and O_APPEND sends the next line to its new end. With no file
    // open, the file is deleted by name. A failed truncate is ignored.
    if (::ftruncate(s.LogFd, 0) != 0) { /* keep the file as it is */ }
  } else if (!s.LogFile.empty()) {
    ::unlink(s.LogFile.c_str());
  }
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  TLogState& s = LogState();
  std::lock_guard g(s.LogLock);
  // An empty handler clears OnLog. HasOnLog mirrors OnLog so that Listening needs no lock.
  s.OnLog = handler ? std::make_shared<const TLogEvent>(std::move(handler)) : nullptr;
  s.HasOnLog = s.OnLog != nullptr;
}

bool TFFLogger::HasOnLog() const { return LogState().HasOnLog.load(); }

}  // namespace vx
