/*
 * Implements the helpers declared in ffutils.h. Error codes map to texts through a table built
 * once from the included rows. Codec names come from the library's encoder or decoder and fall
 * back to the stream's four-byte tag. The local standard-time bias is found by probing localtime,
 * and it feeds the time-zone label, the day offset and the Unix-to-day conversion. There are also
 * a whole-file reader, a vertical filter for 8-bit planes, and a planar-to-packed audio
 * interleaver.
 */
#include "ffutils.h"

#include <cctype>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "vexlo/format.h"

namespace vx {
namespace {

// One row of the included list, pairing a numeric code with its display text.
struct TErrorRow {
  int code;
  const char* text;
};

// Library error tags, negated socket errors and negated system errors.
constexpr TErrorRow CErrorTexts[] = {
#include "error_texts.inc"
};

// The map is filled on the first call, and C++ makes that static initialisation happen once even
// across threads; for a duplicated code, emplace keeps the earlier row.
const std::unordered_map<int, const char*>& ErrorTable() {
  static const std::unordered_map<int, const char*> table = [] {
    std::unordered_map<int, const char*> t;
    for (const TErrorRow& row : CErrorTexts) t.emplace(row.code, row.text);
    return t;
  }();
  return table;
}

// Strips every byte at or below ' ' from both ends, so all-blank input gives an empty string; the
// unsigned cast keeps bytes of 128 and above from counting as negative.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string CodecName(AVCodecID id, unsigned tag, bool AEncode) {
  const AVCodec* codec = AEncode ? ff::avcodec_find_encoder(id) : ff::avcodec_find_decoder(id);
  if (codec) {
    std::string long_name = codec->long_name ? Trim(codec->long_name) : std::string();
    if (long_name.empty()) return codec->name;
    return Format("%s(%s)", codec->name, long_name);
  }
  if (id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // Codec contexts carry no codec name text any more: the tag is what is left.
  char c[4];
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    c[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    // Any byte outside 32..126, such as the zero high bytes of a small tag, makes the result hex
    // only, e.g. tag 0x1B gives "0x001b".
    if (c[i] < 32 || c[i] > 126) printable = false;
  }
  if (printable)
    return Format("%s%s%s%s / 0x%.4X", std::string(1, c[0]), std::string(1, c[1]),
                  std::string(1, c[2]), std::string(1, c[3]), static_cast<int64_t>(tag));
  return Format("0x%.4x", static_cast<int64_t>(tag));
}

}  // namespace

std::string ErrorText(int errnum) {
  auto it = ErrorTable().find(errnum);
  if (it != ErrorTable().end()) return it->second;
  return Format("Error number %d occurred", errnum);
}

std::string print_error(const std::string& filename, int errnum) {
  return filename + ": " + ErrorText(errnum);
}

// AV_NOPTS_VALUE passes through unscaled so the one-argument overload still recognises it. For
// example, 90000 at 1/90000 becomes 1000000 microseconds.
std::string DurationToStr(int64_t duration, AVRational time_base) {
  if (duration != AV_NOPTS_VALUE && !(time_base.num == 1 && time_base.den == 1000000))
    duration = ff::av_rescale_q(duration, time_base, AVRational{1, 1000000});
  return DurationToStr(duration);
}

// Multiplying before dividing keeps precision: 25/1 gives 40000, and 30000/1001 gives
// 1001000000/30000 = 33366 (truncated).
int64_t GetFrameInterval(AVRational rate) {
  if (rate.num != 0 && rate.den != 0)
    return static_cast<int64_t>(1000000) * rate.den / rate.num;
  return 40000;
}

std::string GetCodecName(const AVCodecContext* ctx, bool AEncode) {
  return CodecName(ctx->codec_id, ctx->codec_tag, AEncode);
}

std::string GetCodecName(const AVCodecParameters* par, bool AEncode) {
  return CodecName(par->codec_id, par->codec_tag, AEncode);
}

std::string AVMediaTypeCaption(int media_type) {
  switch (media_type) {
    case AVMEDIA_TYPE_VIDEO: return "Video";
    case AVMEDIA_TYPE_AUDIO: return "Audio";
    case AVMEDIA_TYPE_DATA: return "Data";
    case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
    default: return "Unknown";
  }
}

std::string AVPictureTypeCaption(int picture_type) {
  switch (picture_type) {
    case AV_PICTURE_TYPE_I: return "Intra";
    case AV_PICTURE_TYPE_P: return "Predicted";
    case AV_PICTURE_TYPE_B: return "Bi-dir predicted";
    case AV_PICTURE_TYPE_S: return "S(GMC)-VOP MPEG4";
    case AV_PICTURE_TYPE_SI: return "Switching Intra";
    case AV_PICTURE_TYPE_SP: return "Switching Predicted";
    case AV_PICTURE_TYPE_BI: return "BI type";
    default: return "Unknown";
  }
}

std::string GetMetaValue(const AVDictionary* dict, const char* name, const std::string& ADefault) {
  // Flags 0 ask the library for a case-insensitive, whole-key match and return the first such
  // entry.
  const AVDictionaryEntry* e = ff::av_dict_get(dict, name, nullptr, 0);
  return e && e->value ? std::string(e->value) : ADefault;
}

int StandardTimeZoneBias() {
  // Standard time is the offset of whichever of January and July is not daylight-saving.
  time_t now = time(nullptr);
  struct tm cur {};
  localtime_r(&now, &cur);
  // tm_gmtoff is seconds east of UTC. When daylight saving is not in effect now, this is already
  // the standard offset.
  long offset = cur.tm_gmtoff;
  if (cur.tm_isdst > 0) {
    // Probes noon on January 1 and July 1 of this year, with tm_isdst -1 so mktime decides. If
    // neither is standard time, the current offset stays. Example: summer gmtoff 7200 and January
    // 3600 gives a result of -60.
    for (int mon : {0, 6}) {
      struct tm probe {};
      probe.tm_year = cur.tm_year;
      probe.tm_mon = mon;
      probe.tm_mday = 1;
      probe.tm_hour = 12;
      probe.tm_isdst = -1;
      time_t t = mktime(&probe);
      struct tm lt {};
      localtime_r(&t, &lt);
      if (lt.tm_isdst == 0) {
        offset = lt.tm_gmtoff;
        break;
      }
    }
  }
  return static_cast<int>(-offset / 60);
}

std::string GetTimeZoneAbbreviation() {
  int offset = StandardTimeZoneBias() * 60;
  if (offset == 0) return "UTC";
  // The bias counts west as positive; the label counts east as positive.
  int a = offset < 0 ? -offset : offset;
  return Format("%s%s%.2d:%.2d", "UTC", offset < 0 ? "+" : "-", a / 3600, (a / 60) % 60);
}

// A bias of -60 minutes gives 60/1440 ≈ 0.0417 days; standard time is used even while daylight
// saving is in effect.
double DateTimeOffset() { return -static_cast<double>(StandardTimeZoneBias()) / 1440.0; }

double UnixToDateTimeEx(int64_t seconds) {
  // 25569 days separate 1899-12-30 from 1970-01-01, so 86400 seconds gives 25570 plus the offset.
  return static_cast<double>(seconds) / 86400.0 + 25569.0 + DateTimeOffset();
}

int ffutils_read_file(const std::string& filename, uint8_t** buffer, size_t* size) {
  *buffer = nullptr;
  *size = 0;
  FILE* f = fopen(filename.c_str(), "rb");
  if (!f) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Cannot read file \"%s\"\n", filename.c_str());
    return -1;
  }
  int ret = 0;
  long len = -1;
  // If the end cannot be sought, or ftell fails, len stays negative and the read fails with EIO.
  if (fseek(f, 0, SEEK_END) == 0) len = ftell(f);
  if (len < 0 || fseek(f, 0, SEEK_SET) != 0) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Error while reading file \"%s\"\n", filename.c_str());
    fclose(f);
    return AVERROR(EIO);
  }
  // The extra byte holds the terminating zero, so an empty file yields a one-byte buffer with size
  // 1.
  auto* data = static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(len) + 1));
  if (!data) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Could not allocate file buffer\n");
    fclose(f);
    return AVERROR(ENOMEM);
  }
  size_t got = fread(data, 1, static_cast<size_t>(len), f);
  // A short read without a stream error (the file shrank) gives AVERROR_EOF. In both failure cases
  // *buffer and *size stay null and 0.
  if (got < static_cast<size_t>(len)) {
    ff::av_free(data);
    if (ferror(f)) {
      ff::av_log(nullptr, AV_LOG_ERROR, "Error while reading file \"%s\"\n", filename.c_str());
      ret = AVERROR(EIO);
    } else {
      ret = AVERROR_EOF;
    }
  } else {
    data[len] = 0;
    *buffer = data;
    *size = static_cast<size_t>(len) + 1;
  }
  fclose(f);
  return ret;
}

// Pixel formats whose planes hold one byte per sample: the deinterlacer handles these.
static bool Deinterlaceable(const AVPixFmtDescriptor* d) {
  if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                         AV_PIX_FMT_FLAG_HWACCEL)))
    return false;
  // Packed layouts pass only with a single component, and every component must be 8 bits deep with
  // a step of 1.
  if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->nb_components != 1) return false;
  for (int c = 0; c < d->nb_components; ++c)
    if (d->comp[c].depth != 8 || d->comp[c].step != 1) return false;
  return true;
}

static uint8_t Clip8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A vertical low-pass (-1 4 2 4 -1)/8 over every plane: it blends the two fields without
// delaying the picture. False for formats it does not handle.
bool DeinterlaceFrame(AVFrame* dst, const AVFrame* src) {
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
  // The plane loop stops at the first null plane.
  if (!Deinterlaceable(d) || src->height < 3) return false;
  for (int p = 0; p < 4 && src->data[p]; ++p) {
    // Only planes 1 and 2 are subsampled, while plane 3 (alpha) stays full size. AV_CEIL_RSHIFT
    // rounds up, so a width of 1921 gives 961 chroma columns.
    const int shift_w = (p == 1 || p == 2) ? d->log2_chroma_w : 0;
    const int shift_h = (p == 1 || p == 2) ? d->log2_chroma_h : 0;
    const int w = AV_CEIL_RSHIFT(src->width, shift_w);
    const int h = AV_CEIL_RSHIFT(src->height, shift_h);
    for (int y = 0; y < h; ++y) {
      auto row = [&](int k) {
        // Rows past either edge repeat the edge row, so y = 0 uses row 0 for both upper taps.
        k = k < 0 ? 0 : k >= h ? h - 1 : k;
        return src->data[p] + static_cast<ptrdiff_t>(k) * src->linesize[p];
      };
      const uint8_t *m2 = row(y - 2), *m1 = row(y - 1), *c0 = row(y), *p1 = row(y + 1), *p2 = row(y + 2);
      uint8_t* out = dst->data[p] + static_cast<ptrdiff_t>(y) * dst->linesize[p];
      // The taps sum to 8 and +4 rounds, so a flat 100 stays (800+4)>>3 = 100. The negative taps
      // can leave 0..255: m2 = p2 = 255 with the rest 0 gives a negative sum, which Clip8 turns
      // into 0.
      for (int x = 0; x < w; ++x)
        out[x] = Clip8((-m2[x] + 4 * m1[x] + 2 * c0[x] + 4 * p1[x] - p2[x] + 4) >> 3);
    }
  }
  return true;
}


// Interleaves the planes of a planar frame into `out` (packed samples of the same kind).
void InterleaveAudio(const AVFrame* frame, int channels, int bps, std::vector<uint8_t>& out) {
  const size_t total = static_cast<size_t>(frame->nb_samples) * channels * bps;
  // The vector only grows, so a reused buffer keeps its capacity and may end up longer than this
  // frame's data.
  if (out.size() < total) out.resize(total);
  InterleaveAudio(frame, channels, bps, out.data());
}

void InterleaveAudio(const AVFrame* frame, int channels, int bps, uint8_t* dst) {
  const int n = frame->nb_samples;
  // Sample i of channel c lands at (i*channels + c)*bps, so stereo gives L0 R0 L1 R1. Sizes 4 and
  // 2 get fixed-size copies, and any other size, such as 8, takes the general loop.
  switch (bps) {
    case 4:
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c, dst += 4) memcpy(dst, frame->extended_data[c] + i * 4, 4);
      break;
    case 2:
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c, dst += 2) memcpy(dst, frame->extended_data[c] + i * 2, 2);
      break;
    default:
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c, dst += bps)
          memcpy(dst, frame->extended_data[c] + static_cast<size_t>(i) * bps, static_cast<size_t>(bps));
  }
}


}  // namespace vx
