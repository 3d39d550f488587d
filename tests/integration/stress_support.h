// What the storms and soaks share: their counts and seed, a hang guard that can be re-armed,
// what the process holds (descriptors, threads, memory) and what ffprobe makes of an output.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's run time counts the heap itself (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define VX_STRESS_ASAN 1
#endif

#include "probe.h"

namespace vx_test {

// The counts and the seed of a run, from the environment: VX_STRESS_N iterations per storm
// (50 in the test suite; scripts/stress.sh gives 1,000), VX_STRESS_ROWS rows of the task list,
// VX_STRESS_SEED the seed (a fresh one when unset), VX_STRESS_ONLY one iteration alone (to
// replay a failure with the seed it printed).
struct TStressSettings {
  int N = 50;
  int Rows = 100;
  uint64_t Seed = 0;
  int Only = -1;
};

inline const TStressSettings& StressSettings() {
  static const TStressSettings s = [] {
    TStressSettings r;
    auto number = [](const char* name, long long fallback) {
      const char* v = std::getenv(name);
      return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
    };
    r.N = static_cast<int>(number("VX_STRESS_N", r.N));
    r.Rows = static_cast<int>(number("VX_STRESS_ROWS", r.Rows));
    r.Only = static_cast<int>(number("VX_STRESS_ONLY", -1));
    const char* seed = std::getenv("VX_STRESS_SEED");
    r.Seed = seed && *seed ? std::strtoull(seed, nullptr, 10) : (static_cast<uint64_t>(std::random_device()()) << 32) ^ std::random_device()();
    return r;
  }();
  return s;
}

// The random numbers of one iteration of one storm: the same seed, storm and iteration give
// the same choices (the moments they fall on depend on the machine's pace).
class TDice {
 public:
  TDice(uint64_t seed, uint32_t storm, int iteration) {
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), storm,
                      static_cast<uint32_t>(iteration)};
    FEngine.seed(seq);
  }
  // A whole number from lo to hi, both included.
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FEngine); }
  // True with the given chance (0..1).
  bool Chance(double p) { return std::bernoulli_distribution(p)(FEngine); }
  template <class T, size_t n>
  const T& Pick(const T (&options)[n]) {
    return options[static_cast<size_t>(Between(0, static_cast<int>(n) - 1))];
  }

 private:
  std::mt19937_64 FEngine;
};

// A hang guard for a long run of short steps: armed for each step with what it is doing, it
// ends the process with that text when the step has not ended in time.
class THangGuard {
 public:
  THangGuard() {
    FThread = std::thread([this] {
      std::unique_lock<std::mutex> g(FLock);
      while (!FQuit) {
        if (FArmed && std::chrono::steady_clock::now() > FDeadline) {
          std::fprintf(stderr, "hang: %s did not end within %d s\n", FWhat.c_str(), FSeconds);
          std::fflush(stderr);
          ::_exit(3);
        }
        FWake.wait_for(g, std::chrono::milliseconds(200));
      }
    });
  }
  ~THangGuard() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  void Arm(const std::string& what, int seconds) {
    std::lock_guard<std::mutex> g(FLock);
    FWhat = what;
    FSeconds = seconds;
    FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    FArmed = true;
  }
  void Disarm() {
    std::lock_guard<std::mutex> g(FLock);
    FArmed = false;
  }

 private:
  std::mutex FLock;
  std::condition_variable FWake;
  bool FQuit = false;   // guarded by FLock
  bool FArmed = false;  // guarded by FLock
  std::string FWhat;    // guarded by FLock
  int FSeconds = 0;     // guarded by FLock
  std::chrono::steady_clock::time_point FDeadline;  // guarded by FLock
  std::thread FThread;
};

// --- what the process holds ---

inline int CountEntries(const char* folder) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}
inline int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
inline int ThreadCount() { return CountEntries("/proc/self/task"); }

// Bytes the heap has handed out and not taken back (every allocator user: FFmpeg, Qt, ours).
inline int64_t HeapBytesInUse() {
#ifdef VX_STRESS_ASAN
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
#endif
}

inline int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

// --- what ffprobe makes of an output ---

struct TOutputState {
  bool exists = false;
  bool readable = false;
  double duration = -1;  // seconds, -1 when the container does not say
  std::string complaint;  // what ffprobe said when it could not read the file whole
};

// Reads every packet of the file (ffprobe -count_packets): readable when ffprobe ends well and
// says nothing but the figures asked for.
inline TOutputState ProbeOutputState(const std::string& file) {
  TOutputState s;
  std::error_code ec;
  s.exists = std::filesystem::exists(file, ec);
  if (!s.exists) return s;
  const TRunResult r = Run({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                            "stream=nb_read_packets:format=duration", "-of", "csv=p=0", file},
                           true);
  s.readable = r.status == 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line == "N/A") continue;
    char* end = nullptr;
    const double v = std::strtod(line.c_str(), &end);
    if (end && *end == '\0') {
      if (line.find('.') != std::string::npos) s.duration = v;
      continue;
    }
    s.readable = false;
    s.complaint += line + "\n";
  }
  if (r.status != 0) s.complaint += "ffprobe exit " + std::to_string(r.status);
  if (!s.readable) {
    // Kept in the working folder for a look afterwards.
    const std::string kept = "unreadable-" + std::filesystem::path(file).filename().string();
    std::filesystem::copy_file(file, kept, std::filesystem::copy_options::overwrite_existing, ec);
    s.complaint += "\n(a copy: " + std::filesystem::absolute(kept, ec).string() + ")";
  }
  return s;
}

}  // namespace vx_test
