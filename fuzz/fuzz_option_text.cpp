// Fuzz entry point: option text as an application hands it to a job, split into words and
// parsed against the option table, and preset text (key=value lines), in both halting modes.
//
// Input: the first byte chooses the mode (bit 0 set: HaltOnInvalidOption); the rest is the
// option text, and what follows a zero byte in it is the preset text. Both modes may raise
// the library's Exception for a word they refuse; anything else leaving the parser is a
// fault. The split is checked on its own too: the words joined again, or each word quoted,
// must split back into the same words.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffapi.h"
#include "fuzz_support.h"
#include "vexlo/custom_ffmpeg.h"
#include "vexlo/exceptions.h"
#include "vexlo/option_text.h"

namespace {

void CheckSplit(const std::string& text) {
  const std::vector<std::string> words = vx::parse_cmdline(text);
  if (vx::parse_cmdline(vx::join_cmdline(words)) != words) vx_fuzz::Broken("joined words split differently");
  for (const std::string& w : words) {
    const std::vector<std::string> one = vx::parse_cmdline(vx::quote_cmdline_word(w));
    if (one.size() != 1 || one[0] != w) vx_fuzz::Broken("a quoted word does not split back into itself");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx_fuzz::Prepare(vx::CEncoderLibraries);
  if (size == 0) return 0;
  const bool halt = data[0] & 1;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t zero = rest.find('\0');
  const std::string options = rest.substr(0, zero);
  const std::string presets = zero == std::string::npos ? std::string() : rest.substr(zero + 1);

  CheckSplit(options);
  {
    std::unique_ptr<vx::TCustomFFmpeg> job = vx::TCustomFFmpeg::Create();
    job->SetHaltOnInvalidOption(halt);
    try {
      job->ParseOptions(options);
    } catch (const vx::Exception&) {
      // A refused word: the job reports it to the application.
    }
    try {
      job->ParsePresets(presets);
    } catch (const vx::Exception&) {
    }
  }
  // Settings of the whole process that option words may change.
  ff::av_max_alloc(INT_MAX);
  vx::SetGAVLogLevel(-8);
  return 0;
}
