// Libraries loaded on demand (on_demand.h).
#include "on_demand.h"

#include <mutex>

#include "ffapi.h"
#include "vexlo/loader.h"

namespace vx {
namespace {

// One lock for each whole step: two jobs opened at once (or a decoder on a worker thread)
// must not both load a library, and Loaded() reads what Load() writes.
std::mutex& OnDemandLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string LoadDevicesFor(const std::string& format_name, bool output) {
  if (format_name.empty()) return {};
  std::lock_guard<std::mutex> g(OnDemandLock());
  if (FFLoader.Loaded(avDevice)) return {};
  const bool known = output ? ff::av_guess_format(format_name.c_str(), nullptr, nullptr) != nullptr
                            : ff::av_find_input_format(format_name.c_str()) != nullptr;
  if (known || FFLoader.Load(avDevice)) return {};
  return FFLoader.LastErrMsg();
}

std::string LoadFilterLibrary() {
  std::lock_guard<std::mutex> g(OnDemandLock());
  if (FFLoader.Loaded(avFilter) || FFLoader.Load(avFilter)) return {};
  return FFLoader.LastErrMsg();
}

}  // namespace vx
