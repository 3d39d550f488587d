// A trial opening of an encoder in a child process (see encoder_probe.cpp).
#pragma once

#include <string>

#include "ffapi.h"

namespace vx {

// True when opening `codec` on `enc` with `opts` would abort the process; `reason` receives
// the library's error lines of the trial. Only the openings known to be at risk are tried.
bool EncoderOpeningWouldAbort(AVCodecContext* enc, const AVCodec* codec, const AVDictionary* opts,
                              std::string& reason);

}  // namespace vx
