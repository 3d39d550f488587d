// Shared set-up of the option tests: the libraries loaded once per process, a capture of what
// reaches the logger, a job with its protected parts open, and texts of option values.
#pragma once

#include <string>

#include "job_files.h"
#include "log_capture.h"

namespace vx_test {

// A part of the transcoder with its protected parts open.
template <class TBase>
class TOpened : public TBase {
 public:
  using TBase::FLastErrMsg;
};
// The option table alone (what needs an input is not available yet).
using TTestOptions = TOpened<vx::TJobOptions>;
// The option and file side of a transcoder.
using TTestJob = TOpened<vx::TJobFiles>;

// The value of a key (letter case counts), or "<absent>".
inline std::string Dict(const AVDictionary* d, const char* key) {
  const AVDictionaryEntry* e = ff::av_dict_get(d, key, nullptr, AV_DICT_MATCH_CASE);
  return e ? e->value : "<absent>";
}

// "spec=value" of every element of a text list.
inline std::string Texts(const vx::TSpecifierList& list) {
  std::string out;
  for (const vx::TSpecifierOpt& so : list) out += (out.empty() ? "" : " ") + so.specifier + "=" + so.u.str;
  return out;
}

// "spec=value" of every element of a list, the value taken by `value` from the union.
template <class F>
std::string Values(const vx::TSpecifierList& list, F value) {
  std::string out;
  for (const vx::TSpecifierOpt& so : list)
    out += (out.empty() ? "" : " ") + so.specifier + "=" + std::to_string(value(so.u));
  return out;
}

}  // namespace vx_test
