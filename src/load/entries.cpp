// The entry points in namespace ff and the tables that bind them.
#include "entries.h"

#include <cstdio>

#include "ffapi.h"

namespace ff {

// Each name listed in the .inc files becomes a pointer in namespace ff with the exact type of the
// global FFmpeg function, null until the loader binds it.
#define VX_FF_ENTRY(name) decltype(&::name) name = nullptr;
#include "ff/avcodec.inc"
#include "ff/avdevice.inc"
#include "ff/avfilter.inc"
#include "ff/avformat.inc"
#include "ff/avutil.inc"
#include "ff/swresample.inc"
#include "ff/swscale.inc"
#undef VX_FF_ENTRY

std::string err2str(int errnum) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  // The fixed text is used when av_strerror is not bound yet or does not know the code, so this
  // works even before libavutil is loaded.
  if (!av_strerror || av_strerror(errnum, buf, sizeof(buf)) < 0)
    std::snprintf(buf, sizeof(buf), "Error number %d occurred", errnum);
  return buf;
}

// A seek of 0 from SEEK_CUR moves nothing and returns the current position.
int64_t avio_tell(AVIOContext* s) { return avio_seek(s, 0, SEEK_CUR); }

}  // namespace ff

namespace vx {

// Here the same names become table rows: the name as text, a setter that casts a raw symbol
// address to the pointer's type, and a test of whether the pointer is bound.
#define VX_FF_ENTRY(name)                                                           \
  {#name, [](void* p) { ff::name = reinterpret_cast<decltype(ff::name)>(p); },      \
   [] { return ff::name != nullptr; }},

namespace {
const TEntry CAVCodec[] = {
#include "ff/avcodec.inc"
};
const TEntry CAVDevice[] = {
#include "ff/avdevice.inc"
};
const TEntry CAVFilter[] = {
#include "ff/avfilter.inc"
};
const TEntry CAVFormat[] = {
#include "ff/avformat.inc"
};
const TEntry CAVUtil[] = {
#include "ff/avutil.inc"
};
const TEntry CSwResample[] = {
#include "ff/swresample.inc"
};
const TEntry CSwScale[] = {
#include "ff/swscale.inc"
};
}  // namespace
#undef VX_FF_ENTRY

// The count is the number of rows the .inc file produced.
#define VX_TABLE(arr) {arr, sizeof(arr) / sizeof(arr[0])}
const TEntryTable AVCodecStubs = VX_TABLE(CAVCodec);
const TEntryTable AVDeviceStubs = VX_TABLE(CAVDevice);
const TEntryTable AVFilterStubs = VX_TABLE(CAVFilter);
const TEntryTable AVFormatStubs = VX_TABLE(CAVFormat);
const TEntryTable AVUtilStubs = VX_TABLE(CAVUtil);
const TEntryTable SwResampleStubs = VX_TABLE(CSwResample);
const TEntryTable SwScaleStubs = VX_TABLE(CSwScale);
// The C library is linked directly, so its table has no entry points to bind.
const TEntryTable MyUtilStubs = {nullptr, 0};
#undef VX_TABLE

}  // namespace vx
