// The FFmpeg interface of the library. Every FFmpeg function is called through the loader's
// entry points in namespace ff (ff::avcodec_open2, ...), never through the global symbol:
// no target links the FFmpeg libraries. Header inlines and macros that call into a library
// are provided here.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libpostproc/version_major.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ff {

#define VX_FF_ENTRY(name) extern decltype(&::name) name;
#include "ff/avcodec.inc"
#include "ff/avdevice.inc"
#include "ff/avfilter.inc"
#include "ff/avformat.inc"
#include "ff/avutil.inc"
#include "ff/swresample.inc"
#include "ff/swscale.inc"
#undef VX_FF_ENTRY

// av_err2str: the text of an FFmpeg error code.
std::string err2str(int errnum);
// avio_tell: the current position of an I/O context.
int64_t avio_tell(AVIOContext* s);

}  // namespace ff
