// The per-user lock that lets one desktop program run at a time: a file in the user's own
// runtime folder held with flock; the lock goes with the process.
#pragma once

#include <QString>

namespace vx::app {

// The folder for the program's lock and socket: the runtime folder ($XDG_RUNTIME_DIR, or
// Qt's own per-user one) when it is a folder of this user that no one else may enter, else a
// folder of ours under the user's cache made so. Empty, with the reason, when there is none:
// a folder others can enter would let another user pose as the running program.
QString PrivateRuntimeFolder(QString* error = nullptr);

class TInstanceLock {
 public:
  enum class TResult {
    Acquired,  // this process holds the lock now
    Busy,      // another program of this user holds it
    Refused    // no safe lock could be taken (see Problem): not a place to trust
  };

  TInstanceLock() = default;
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  TResult TryLock();
  bool Held() const { return FFd >= 0; }
  // Why the lock was refused.
  const QString& Problem() const { return FProblem; }
  // The lock file's path; empty when there is no private folder for it.
  static QString LockPath(QString* error = nullptr);

 private:
  int FFd = -1;
  QString FProblem;
};

}  // namespace vx::app
