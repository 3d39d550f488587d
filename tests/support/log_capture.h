// What tests of every layer share: the libraries loaded once per process, and a capture of
// every line that reaches the logger (engine and library, down to debug) while it lives.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "vexlo/loader.h"
#include "vexlo/logger.h"

namespace vx_test {

inline void LoadLibraries() {
  if (!vx::FFLoader.Loaded(vx::CAllLibraries)) {
    const bool loaded = vx::FFLoader.Load(vx::CAllLibraries);
    ASSERT_TRUE(loaded) << vx::FFLoader.LastErrMsg();
  }
}

class LogCapture {
 public:
  LogCapture() {
    vx::FFLogger()->SetTriggerEventInMainThread(false);
    vx::FFLogger()->SetLogLevel(vx::llDebug);
    vx::FFLogger()->SetOnLog([this](const void*, uint32_t, vx::TLogLevel, const std::string& msg) {
      std::lock_guard<std::mutex> g(FLock);
      FLines.push_back(msg);
    });
  }
  ~LogCapture() {
    vx::FFLogger()->SetOnLog(nullptr);
    vx::FFLogger()->SetLogLevel(vx::llInfo);
  }
  // The first line holding the text, or "" when none does.
  std::string Line(const std::string& text) const {
    std::lock_guard<std::mutex> g(FLock);
    for (const std::string& l : FLines)
      if (l.find(text) != std::string::npos) return l;
    return "";
  }
  bool Contains(const std::string& text) const { return !Line(text).empty(); }
  std::string All() const {
    std::lock_guard<std::mutex> g(FLock);
    std::string all;
    for (const std::string& l : FLines) all += l + "\n";
    return all;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

}  // namespace vx_test
