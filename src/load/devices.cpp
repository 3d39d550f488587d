// libavdevice on demand (devices.h).
#include "devices.h"

#include <mutex>

#include "ffapi.h"
#include "vexlo/loader.h"

namespace vx {

std::string LoadDevicesFor(const std::string& format_name, bool output) {
  if (format_name.empty()) return {};
  // One lock for the whole step: two jobs opened at once (or a decoder on a worker thread)
  // must not both load the library, and Loaded() reads what Load() writes.
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  if (FFLoader.Loaded(avDevice)) return {};
  const bool known = output ? ff::av_guess_format(format_name.c_str(), nullptr, nullptr) != nullptr
                            : ff::av_find_input_format(format_name.c_str()) != nullptr;
  if (known || FFLoader.Load(avDevice)) return {};
  return FFLoader.LastErrMsg();
}

}  // namespace vx
