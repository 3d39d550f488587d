// Shared set-up of the component tests: the libraries loaded once per process, a capture of
// what reaches the logger, and the generated media.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"

namespace vx_test {

inline const std::string CInfoFile = VX_MEDIA "/info.mkv";         // video + 2 audio, tags
inline const std::string CAudioOnlyFile = VX_MEDIA "/info_audio.wav";

}  // namespace vx_test
