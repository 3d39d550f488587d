// The registry of our own video filters, and what their stages share.
#include <deque>
#include <mutex>

#include "stage_support.h"
#include "vexlo/loader.h"
#include "video_filter_stage.h"

namespace vx {
namespace {

struct TRegistry {
  std::mutex lock;
  std::deque<TVideoFilterDesc> filters;  // guarded by lock; only grows, so entries stay put
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;  // lives until the process ends
  return *registry;
}

// "rotate" comes with the filter library: it is registered after every load of it.
const bool GRotateAfterLoad = [] {
  FFLoader.AddAfterLoad(avFilter, [] { register_vf_rotate(); });
  return true;
}();

}  // namespace

void RegisterVideoFilter(const TVideoFilterDesc& filter) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const TVideoFilterDesc& f : r.filters)
    if (std::string_view(f.name) == filter.name) return;
  r.filters.push_back(filter);
}

const TVideoFilterDesc* FindVideoFilter(std::string_view name) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const TVideoFilterDesc& f : r.filters)
    if (name == f.name) return &f;
  return nullptr;
}

std::vector<std::string> RegisteredVideoFilters() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::vector<std::string> names;
  for (const TVideoFilterDesc& f : r.filters) names.emplace_back(f.name);
  return names;
}

void TVideoFilterStage::LogLine(int level, const std::string& line) {
  // Only lines at error level or worse (lower levels) are kept in FError, the latest one replacing
  // any before it, without its trailing newlines; every line is still passed to av_log when that
  // function is loaded.
  if (level <= AV_LOG_ERROR) {
    FError = line;
    while (!FError.empty() && FError.back() == '\n') FError.pop_back();
  }
  if (ff::av_log) ff::av_log(LogContext(), level, "%s", line.c_str());
}

// Expects a context whose first member is a const AVClass pointer, and reads that class's name.
const char* StageItemName(void* ctx) { return (*static_cast<const AVClass**>(ctx))->class_name; }

// Accepts only an optional sign followed by decimal digits, spanning the whole trimmed text,
// within [low, high].
bool ReadInteger(const std::string& text, int64_t& value, std::string& error, int64_t low, int64_t high) {
  const std::string t = Trim(text);
  size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const size_t digits = i;
  uint64_t v = 0;
  bool too_big = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    // The flag is set before the multiply whenever v * 10 + 9 could exceed UINT64_MAX, and it
    // stays set.
    too_big = too_big || v > (UINT64_MAX - 9) / 10;
    v = v * 10 + static_cast<uint64_t>(t[i] - '0');
  }
  // The negative limit is -(low + 1) + 1 so that low itself is never negated: low = INT32_MIN
  // allows a magnitude up to 2147483648.
  const bool fits =
      !too_big && (negative ? v <= static_cast<uint64_t>(-(low + 1)) + 1 : v <= static_cast<uint64_t>(high));
  // i == digits catches "", "+" or "-"; i != t.size() catches trailing text such as "12px".
  if (i == digits || i != t.size() || !fits) {
    error = "'" + text + "' is not a valid integer value";
    return false;
  }
  // Unsigned 0 - v wraps, and the cast gives the negative value: v = 5 gives -5.
  value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

bool ReadInteger(const std::string& text, int& value, std::string& error) {
  int64_t v = 0;
  if (!ReadInteger(text, v, error, INT32_MIN, INT32_MAX)) return false;
  value = static_cast<int>(v);
  return true;
}

std::string Trim(const std::string& text) {
  const char* ws = " \t\r\n";
  const size_t first = text.find_first_not_of(ws);
  // A text of blanks only trims to an empty string.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(ws) - first + 1);
}

}  // namespace vx
