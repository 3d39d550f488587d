// vexlo-transcode: runs one job on the engine, with the words of the FFmpeg tool:
//   vexlo-transcode [input options] -i input [[input options] -i input ...] [output options] output
// Ctrl-C stops the job and finishes the output properly; a second Ctrl-C gives up writing too.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/custom_ffmpeg.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"
#include "vexlo/video_filters.h"

namespace {

volatile std::sig_atomic_t g_interrupts = 0;

extern "C" void OnInterrupt(int) { g_interrupts = g_interrupts + 1; }

void Usage() {
  std::fprintf(stderr,
               "usage: vexlo-transcode [input options] -i input [...] [output options] output\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    Usage();
    return args.empty() ? 2 : 0;
  }

  // Inputs: the words before each "-i" are that input's options. Output: the rest, and the
  // last word is the file.
  struct TInput {
    std::vector<std::string> options;
    std::string file;
  };
  std::vector<TInput> inputs;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-i" && i + 1 < args.size()) {
      inputs.push_back({words, args[++i]});
      words.clear();
    } else {
      words.push_back(args[i]);
    }
  }
  if (inputs.empty() || words.empty()) {
    Usage();
    return 2;
  }
  const std::string output = words.back();
  words.pop_back();

  std::mutex out_lock;
  vx::FFLogger()->SetTriggerEventInMainThread(false);
  vx::FFLogger()->SetOnLog([&](const void*, uint32_t, vx::TLogLevel, const std::string& msg) {
    std::lock_guard<std::mutex> g(out_lock);
    std::string text = msg;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::fprintf(stderr, "%s\n", text.c_str());
  });

  if (!vx::FFLoader.Load(vx::CAllLibraries)) {
    std::fprintf(stderr, "%s\n", vx::FFLoader.LastErrMsg().c_str());
    return 1;
  }
  // Our filters besides "rotate" (which comes with the filter library).
  vx::register_vf_eq();
  vx::register_vf_hue();

  int result = 0;
  {
    std::unique_ptr<vx::TCustomFFmpeg> owned = vx::TCustomFFmpeg::Create();
    vx::TCustomFFmpeg& job = *owned;
    try {
      for (const TInput& in : inputs) {
        job.ParseOptions(vx::join_cmdline(in.options));
        if (job.OpenInputFile(in.file) < 0) {
          std::fprintf(stderr, "%s\n", job.LastErrMsg().c_str());
          return 1;
        }
      }
      // "-join" plays the inputs one after another into the output.
      bool join = false;
      for (const std::string& w : words) {
        std::string lower = w;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        join = join || lower == "-join";
      }
      job.ParseOptions(vx::join_cmdline(words));
      if (job.OpenOutputFile(output, join) < 0 || (join && inputs.size() > 1 && job.UpdateJoinMode() < 0)) {
        std::fprintf(stderr, "%s\n", job.LastErrMsg().c_str());
        return 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }

    vx::TEvent ended;
    job.OnTerminate = [&](void*) { ended.SetEvent(); };
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::shared_ptr<vx::TMyThread> worker = job.StartConvert(true);
    if (worker) worker->Resume();
    int handled = 0;
    while (job.Converting() && ended.WaitFor(50) == vx::TWaitResult::wrTimeout) {
      // One stop per interrupt: the first finishes the output, a second gives up writing,
      // even when both arrived within one slice.
      while (handled < g_interrupts) {
        ++handled;
        std::fprintf(stderr, handled == 1 ? "Stopping; the output is being finished...\n"
                                          : "Giving up writing the output.\n");
        job.Stop(false);
      }
    }
    job.Stop(true);
    if (job.FatalException()) {
      std::fprintf(stderr, "Error: %s\n", job.FatalMessage().c_str());
      result = 1;
    } else if (!job.Finished()) {
      result = 255;  // stopped
    }
  }
  // The libraries stay loaded: the process ends here, and unmapping them would only cost time.
  return result;
}
