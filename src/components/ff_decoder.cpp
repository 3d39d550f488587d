#include "vexlo/ff_decoder.h"

#include "options.h"

namespace vx {

TFFDecoder::TFFDecoder() = default;

TFFDecoder::~TFFDecoder() { TFFDecoder::CloseFile(); }

// The reading state of the picture and sound side is reset here, before the input closes.
void TFFDecoder::CloseFile() { TCustomDecoder::CloseFile(); }

void TFFDecoder::ApplyScalerOptions() {
  int64_t flags = -1;
  if (FOptions->sws_opts && ff::av_opt_get_int(FOptions->sws_opts, "sws_flags", 0, &flags) >= 0 && flags >= 0)
    FFormatConv.Setsws_flags(static_cast<int>(flags));
}

}  // namespace vx
