#include "ffutils.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "vexlo/format.h"

namespace vx {
namespace {

struct TErrorRow {
  int code;
  const char* text;
};

// Library error tags, negated socket errors and negated system errors.
constexpr TErrorRow CErrorTexts[] = {
#include "error_texts.inc"
};

const std::unordered_map<int, const char*>& ErrorTable() {
  static const std::unordered_map<int, const char*> table = [] {
    std::unordered_map<int, const char*> t;
    for (const TErrorRow& row : CErrorTexts) t.emplace(row.code, row.text);
    return t;
  }();
  return table;
}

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

std::string DurationToStr(int64_t duration, AVRational time_base) {
  if (duration != AV_NOPTS_VALUE && !(time_base.num == 1 && time_base.den == 1000000))
    duration = ff::av_rescale_q(duration, time_base, AVRational{1, 1000000});
  return DurationToStr(duration);
}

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
  const AVDictionaryEntry* e = ff::av_dict_get(dict, name, nullptr, 0);
  return e && e->value ? std::string(e->value) : ADefault;
}

int StandardTimeZoneBias() {
  // Standard time is the offset of whichever of January and July is not daylight-saving.
  time_t now = time(nullptr);
  struct tm cur {};
  localtime_r(&now, &cur);
  long offset = cur.tm_gmtoff;
  if (cur.tm_isdst > 0) {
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

double DateTimeOffset() { return -static_cast<double>(StandardTimeZoneBias()) / 1440.0; }

double UnixToDateTimeEx(int64_t seconds) {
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
  if (fseek(f, 0, SEEK_END) == 0) len = ftell(f);
  if (len < 0 || fseek(f, 0, SEEK_SET) != 0) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Error while reading file \"%s\"\n", filename.c_str());
    fclose(f);
    return AVERROR(EIO);
  }
  auto* data = static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(len) + 1));
  if (!data) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Could not allocate file buffer\n");
    fclose(f);
    return AVERROR(ENOMEM);
  }
  size_t got = fread(data, 1, static_cast<size_t>(len), f);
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

}  // namespace vx
