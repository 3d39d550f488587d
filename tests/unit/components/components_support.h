// Shared set-up of the component tests: the libraries loaded once per process, a capture of
// what reaches the logger, and the generated media.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "vexlo/loader.h"
#include "vexlo/logger.h"

namespace vx_test {

inline const std::string CInfoFile = VX_MEDIA "/info.mkv";         // video + 2 audio, tags
inline const std::string CAudioOnlyFile = VX_MEDIA "/info_audio.wav";

inline void LoadLibraries() {
  if (!vx::FFLoader.Loaded(vx::CAllLibraries)) {
    const bool loaded = vx::FFLoader.Load(vx::CAllLibraries);
    ASSERT_TRUE(loaded) << vx::FFLoader.LastErrMsg();
  }
}

// Collects every logged line while alive.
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
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> g(FLock);
    for (const std::string& l : FLines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

}  // namespace vx_test
