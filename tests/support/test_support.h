// Helpers shared by the tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace vx_test {

// A fresh folder under the test's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vxtest-XXXXXX";
    char* p = ::mkdtemp(tmpl.data());
    if (p) FPath = p;
  }
  ~TempDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  const std::string& path() const { return FPath; }
  std::string file(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Waits until the condition holds (checked every few milliseconds); false when it still does
// not after `seconds`, which is a hang guard only.
template <class F>
bool WaitFor(F&& condition, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Ends the test process with a message when it is not disarmed in time: a hang guard for
// tests whose failure mode is a deadlock (a blocked main thread cannot check a deadline).
class TWatchdog {
 public:
  TWatchdog(int seconds, std::string what) : FWhat(std::move(what)) {
    FThread = std::thread([this, seconds] {
      std::unique_lock<std::mutex> g(FLock);
      if (!FDone.wait_for(g, std::chrono::seconds(seconds), [this] { return FDisarmed; })) {
        std::fprintf(stderr, "hang: %s did not finish within %d s\n", FWhat.c_str(), seconds);
        std::fflush(stderr);
        ::_exit(3);
      }
    });
  }
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FDisarmed = true;
    }
    FDone.notify_all();
    FThread.join();
  }

 private:
  std::string FWhat;
  std::mutex FLock;
  std::condition_variable FDone;
  bool FDisarmed = false;  // guarded by FLock
  std::thread FThread;
};

}  // namespace vx_test
