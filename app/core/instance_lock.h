// The per-user lock that lets one desktop program run at a time: a file in
// $XDG_RUNTIME_DIR (or the temporary folder) held with flock; the lock goes with the process.
#pragma once

#include <QString>

namespace vx::app {

class TInstanceLock {
 public:
  TInstanceLock() = default;
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // True when this process now holds the lock; false when another process holds it (or the
  // lock file cannot be made, which also lets the program run: see the definition).
  bool TryLock();
  bool Held() const { return FFd >= 0; }
  // The lock file's path.
  static QString LockPath();

 private:
  int FFd = -1;
};

}  // namespace vx::app
