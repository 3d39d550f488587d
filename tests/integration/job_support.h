// Running one job on a transcoder the way the encoder component hands it over: option text,
// then the file, for every input and for the output.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "transcoder.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"

namespace vx_test {

inline const std::string CSource = VX_MEDIA "/copy_src.mp4";      // H.264 + AAC, 6 s, title/artist
inline const std::string CSourceTS = VX_MEDIA "/copy_src.ts";     // the same as a transport stream
constexpr double CSourceDuration = 6.0;

struct TInputSpec {
  std::string options;
  std::string file;
};

// A transcoder with its job set up; Open() says whether the inputs and the output opened.
class TJob {
 public:
  TJob() {
    job.OnTerminate = [this](void*) { ++terminations; };
    job.OnProgress = [this](void*, int, int, int, float, float, int64_t, int64_t cur, int64_t) {
      if (cur != INT64_MAX) last_progress_time = cur;
      ++progress_reports;
    };
  }
  // Opens the inputs and the output; false with error holding the message.
  bool Open(const std::vector<TInputSpec>& inputs, const std::string& out_options,
            const std::string& output) {
    try {
      for (const TInputSpec& in : inputs) {
        job.ParseOptions(in.options);
        if (job.opt_input_file(nullptr, in.file) < 0) {
          error = job.LastErrMsg();
          return false;
        }
      }
      job.ParseOptions(out_options);
      if (job.opt_output_file(output, false) < 0) {
        error = job.LastErrMsg();
        return false;
      }
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
    return true;
  }
  // Runs the job on a worker thread until it has terminated (at most timeout_s).
  void RunThreaded(int timeout_s = 60) {
    std::shared_ptr<vx::TMyThread> t = job.StartConvert(true);
    if (t) t->Resume();
    WaitTerminated(timeout_s);
  }
  void WaitTerminated(int timeout_s = 60) {
    for (int i = 0; i < timeout_s * 100 && terminations.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    job.Stop(true);
  }

  vx::TTranscoder job;
  std::string error;
  std::atomic<int> terminations{0};
  std::atomic<int> progress_reports{0};
  std::atomic<int64_t> last_progress_time{-1};
};

inline void LoadEngineLibraries() {
  static const bool loaded = vx::FFLoader.Load(vx::CAllLibraries);
  ASSERT_TRUE(loaded) << vx::FFLoader.LastErrMsg();
  vx::FFLogger()->SetTriggerEventInMainThread(false);
}

}  // namespace vx_test
