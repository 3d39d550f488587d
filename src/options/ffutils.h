// Small stateless media helpers shared by the engine and the components: error texts,
// duration display, frame intervals, codec names, type captions, metadata lookup, the local
// time-zone label and reading a whole file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffapi.h"

namespace vx {

// "<filename>: <text of errnum>"; unknown codes give "Error number %d occurred".
std::string print_error(const std::string& filename, int errnum);
// The text of an error code alone (the part after ": " of print_error).
std::string ErrorText(int errnum);

// "hh:mm:ss.zzz" of a duration in microseconds; AV_NOPTS_VALUE gives "N/A". Hours do not wrap.
std::string DurationToStr(int64_t duration);
// The same for a duration counted in time_base units.
std::string DurationToStr(int64_t duration, AVRational time_base);

// Microseconds of one frame at the rate (truncated); 40000 when the rate is not usable.
int64_t GetFrameInterval(AVRational rate);

// Display name of the codec of a context or of stream parameters: "short(long)" of the
// encoder (AEncode) or decoder, "mpeg2ts", or the codec tag.
std::string GetCodecName(const AVCodecContext* ctx, bool AEncode);
std::string GetCodecName(const AVCodecParameters* par, bool AEncode);

std::string AVMediaTypeCaption(int media_type);
std::string AVPictureTypeCaption(int picture_type);

// The value of key `name` (case-insensitive, whole key), or ADefault.
std::string GetMetaValue(const AVDictionary* dict, const char* name, const std::string& ADefault);

// "UTC" or "UTC+hh:mm" / "UTC-hh:mm" of the local standard time (daylight saving not
// included); east of Greenwich is "+".
std::string GetTimeZoneAbbreviation();
// Minutes of the standard time-zone bias: UTC minus local standard time (east is negative).
int StandardTimeZoneBias();
// The local standard-time offset in days.
double DateTimeOffset();
// Local date-time (days since 1899-12-30) of seconds since 1970.
double UnixToDateTimeEx(int64_t seconds);

// Reads the whole file into an av_malloc'ed buffer with a zero byte after the data; size is
// the data size + 1. Returns 0 or a negative error code (the library log says why). The
// caller frees the buffer with av_free.
int ffutils_read_file(const std::string& filename, uint8_t** buffer, size_t* size);

// A vertical low-pass (-1 4 2 4 -1)/8 over every plane of `src` into `dst` (of the same size
// and format): it blends the two fields without delaying the picture. False for pixel formats
// other than 8-bit planar (or grey) ones.
bool DeinterlaceFrame(AVFrame* dst, const AVFrame* src);
// Interleaves the planes of a planar frame into `out` (packed samples of the same kind).
void InterleaveAudio(const AVFrame* frame, int channels, int bps, std::vector<uint8_t>& out);
// The same into room the caller has made (nb_samples × channels × bps bytes).
void InterleaveAudio(const AVFrame* frame, int channels, int bps, uint8_t* dst);

}  // namespace vx
