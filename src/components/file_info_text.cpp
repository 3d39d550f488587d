// The decoder component's description text. The file-information view of the application
// takes its lines apart by their prefixes, so the wording of every line is fixed.
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "vexlo/ff_decoder.h"
#include "decoder_state.h"
#include "ffutils.h"
#include "owners.h"

namespace vx {
namespace {

// The description's items are filled the way C fills them.
__attribute__((format(printf, 1, 2))) std::string CFormat(const char* fmt, ...) {
  // The first vsnprintf pass, given a null buffer, only measures the result and consumes its
  // argument list, so it works on a va_copy and leaves ap for the second pass that writes the
  // text.
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // The string holds exactly n characters, and the writing pass gets n + 1 so its terminator lands
  // on the string's own terminating slot; a negative n (an encoding error) yields an empty string.
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  va_end(ap);
  return s;
}

// Longer metadata values are cut to this many characters before they are printed.
constexpr size_t CMaxMetaValue = 255;

// Walks the dictionary with an empty key and AV_DICT_IGNORE_SUFFIX, which matches every entry in
// order. A dictionary whose only entry is "language" prints nothing, not even the header, and
// "language" is skipped in every other case because the stream line already shows it in brackets.
void AddMetadata(std::vector<std::string>& lines, const AVDictionary* dict, const char* indent) {
  if (!dict) return;
  const AVDictionaryEntry* first = ff::av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (!first) return;
  if (ff::av_dict_count(dict) == 1 && std::strcmp(first->key, "language") == 0) return;
  lines.push_back(std::string(indent) + "Metadata:");
  const AVDictionaryEntry* e = nullptr;
  while ((e = ff::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (std::strcmp(e->key, "language") == 0) continue;
    std::string value(e->value ? e->value : "");
    if (value.size() > CMaxMetaValue) value.resize(CMaxMetaValue);
    // A carriage return inside a value would break the CRLF-joined text into an extra line, so it
    // becomes a space.
    for (char& c : value)
      if (c == '\r') c = ' ';
    // Keys are left-aligned and padded to 16 columns after the indent, so the colons line up for
    // keys of up to 16 characters.
    lines.push_back(CFormat("%s  %-16s: %s", indent, e->key, value.c_str()));
  }
}

std::string CodecText(const AVCodecParameters* par) {
  // Codec descriptions are written from a context; a temporary one carries the parameters.
  char buf[256] = {0};
  // If the context cannot be made or the parameters cannot be copied into it, buf stays zeroed and
  // the codec text is empty.
  TCodecContextPtr ctx = AllocCodecContext(nullptr);
  if (ctx && ff::avcodec_parameters_to_context(ctx.get(), par) >= 0)
    ff::avcodec_string(buf, sizeof(buf), ctx.get(), 0);
  return buf;
}

// Each disposition bit set on a stream appends its word to the stream line, in this table's order,
// so a default forced stream ends with " (default) (forced)".
const struct {
  int bit;
  const char* word;
} CDispositionWords[] = {
    {AV_DISPOSITION_DEFAULT, " (default)"},
    {AV_DISPOSITION_DUB, " (dub)"},
    {AV_DISPOSITION_ORIGINAL, " (original)"},
    {AV_DISPOSITION_COMMENT, " (comment)"},
    {AV_DISPOSITION_LYRICS, " (lyrics)"},
    {AV_DISPOSITION_KARAOKE, " (karaoke)"},
    {AV_DISPOSITION_FORCED, " (forced)"},
    {AV_DISPOSITION_HEARING_IMPAIRED, " (hearing impaired)"},
    {AV_DISPOSITION_VISUAL_IMPAIRED, " (visual impaired)"},
    {AV_DISPOSITION_CLEAN_EFFECTS, " (clean effects)"},
};

}  // namespace

// The thresholds are strict, so exactly 1024 bytes prints "1024 Byte", while 1536 bytes prints
// "1.50 KB".
std::string FileSizeText(int64_t bytes) {
  if (bytes > 1073741824) return CFormat("%.2f GB", static_cast<double>(bytes) / 1073741824);
  if (bytes > 1048576) return CFormat("%.2f MB", static_cast<double>(bytes) / 1048576);
  if (bytes > 1024) return CFormat("%.2f KB", static_cast<double>(bytes) / 1024);
  return CFormat("%" PRId64 " Byte", bytes);
}

// The value is judged in hundredths. 29.97 has a nonzero hundredths part and prints ", 29.97 fps".
// 25 is whole but not a multiple of 1000 and prints ", 25 fps". 90000 prints ", 90k tbn".
std::string RateText(double value, const char* suffix) {
  const int64_t n = std::llrint(value * 100);
  if (n % 100 != 0) return CFormat(", %3.2f %s", value, suffix);
  if (n % (100 * 1000) != 0) return CFormat(", %1.0f %s", value, suffix);
  return CFormat(", %1.0fk %s", value / 1000, suffix);
}

std::string StartTimeText(int64_t time, AVRational time_base) {
  if (time == AV_NOPTS_VALUE) return "";
  // Times are shown in microseconds, so any other time base is rescaled first. 1500000 µs prints
  // "1.500000".
  if (!(time_base.num == 1 && time_base.den == AV_TIME_BASE))
    time = ff::av_rescale_q(time, time_base, AV_TIME_BASE_Q);
  return CFormat("%d.%.6d", static_cast<int32_t>(time / AV_TIME_BASE),
                 static_cast<int>(std::llabs(time % AV_TIME_BASE)));
}

namespace {

// One stream's line of the description, and its metadata.
void AddStreamLine(std::vector<std::string>& lines, const AVFormatContext* ic, int index) {
  const AVStream* st = ic->streams[index];
  const AVCodecParameters* par = st->codecpar;
  std::string line = CFormat("  Stream #%d", index);
  // Only formats flagged AVFMT_SHOW_IDS show the container's stream id, in hex.
  if (ic->iformat && (ic->iformat->flags & AVFMT_SHOW_IDS)) line += CFormat("[0x%x]", st->id);
  if (const AVDictionaryEntry* lang = ff::av_dict_get(st->metadata, "language", nullptr, 0))
    line += CFormat("(%s)", lang->value);
  // The time base is printed in lowest terms, so 2/50 shows as 1/25. If both parts are zero the
  // gcd is zero, and it is replaced by 1 so the division is safe.
  int64_t g = std::gcd(static_cast<int64_t>(st->time_base.num), static_cast<int64_t>(st->time_base.den));
  if (g == 0) g = 1;
  line += CFormat(", %d/%d", static_cast<int>(st->time_base.num / g), static_cast<int>(st->time_base.den / g));
  line += ": " + CodecText(par);
  // SAR and DAR are printed only when the stream gives a pixel shape that differs from the
  // codec's. For example, 720x576 with SAR 16:15 gives 11520:8640, which reduces to DAR 4:3.
  if (st->sample_aspect_ratio.num != 0 && av_cmp_q(st->sample_aspect_ratio, par->sample_aspect_ratio) != 0) {
    AVRational dar{0, 0};
    ff::av_reduce(&dar.num, &dar.den, static_cast<int64_t>(par->width) * st->sample_aspect_ratio.num,
                  static_cast<int64_t>(par->height) * st->sample_aspect_ratio.den, 1024 * 1024);
    line += CFormat(", SAR %d:%d DAR %d:%d", st->sample_aspect_ratio.num, st->sample_aspect_ratio.den, dar.num,
                    dar.den);
  }
  // Rates apply to video only. Each item is skipped when its rational has a zero part, so av_q2d
  // never divides by zero.
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (st->avg_frame_rate.num != 0 && st->avg_frame_rate.den != 0)
      line += RateText(av_q2d(st->avg_frame_rate), "fps");
    if (st->r_frame_rate.num != 0 && st->r_frame_rate.den != 0) line += RateText(av_q2d(st->r_frame_rate), "tbr");
    // tbn is the reciprocal of the time base, so 1/90000 prints ", 90k tbn".
    if (st->time_base.num != 0 && st->time_base.den != 0) line += RateText(1 / av_q2d(st->time_base), "tbn");
    // Decoders have no time base of their own any more, so there is no "tbc" item.
  }
  for (const auto& d : CDispositionWords)
    if (st->disposition & d.bit) line += d.word;
  if (st->start_time != AV_NOPTS_VALUE) line += ", start: " + StartTimeText(st->start_time, st->time_base);
  if (st->duration != AV_NOPTS_VALUE) line += ", duration: " + DurationToStr(st->duration, st->time_base);
  lines.push_back(line);
  AddMetadata(lines, st->metadata, "  ");
}

}  // namespace

std::string TCustomDecoder::GetFileInfoText() {
  const AVFormatContext* ic = FFile->Handle;
  // With no opened context, the warning is logged and the text is empty.
  if (!ic) {
    Log(AV_LOG_WARNING, "file not loaded.");
    return "";
  }
  std::vector<std::string> lines;
  lines.push_back("File Name: " + GetFileName());
  lines.push_back("Format Name: " + GetFormatName());
  if (ic->iformat && ic->iformat->long_name && *ic->iformat->long_name)
    lines.push_back("Format Long Name: " + GetFormatLongName());
  lines.push_back("File Size: " + FileSizeText(InputFileSize()));
  AddMetadata(lines, ic->metadata, "");

  std::string duration = "Duration: " + DurationToStr(ic->duration);
  if (ic->start_time != AV_NOPTS_VALUE) duration += ", start: " + StartTimeText(ic->start_time, AV_TIME_BASE_Q);
  duration += ", bitrate: ";
  // The bit rate is shown in whole kb/s by integer division, so 128000 prints "128 kb/s". A zero
  // or negative rate prints "N/A".
  duration += ic->bit_rate <= 0 ? std::string("N/A") : CFormat("%" PRId64 " kb/s", ic->bit_rate / 1000);
  lines.push_back(duration);

  for (unsigned i = 0; i < ic->nb_chapters; ++i) {
    const AVChapter* ch = ic->chapters[i];
    lines.push_back(CFormat("Chapter #%d: start %.6f, end %.6f", static_cast<int>(i),
                            ch->start * av_q2d(ch->time_base), ch->end * av_q2d(ch->time_base)));
    AddMetadata(lines, ch->metadata, "  ");
  }

  // This marks the streams already printed under a program, so the loop after the programs prints
  // each remaining stream once. A stream listed by two programs is printed under both.
  std::vector<bool> printed(ic->nb_streams, false);
  if (ic->nb_programs > 0) {
    unsigned listed = 0;
    for (unsigned j = 0; j < ic->nb_programs; ++j) {
      const AVProgram* p = ic->programs[j];
      const AVDictionaryEntry* name = ff::av_dict_get(p->metadata, "name", nullptr, 0);
      lines.push_back(CFormat("Program %d %s", p->id, name ? name->value : ""));
      AddMetadata(lines, p->metadata, "  ");
      for (unsigned k = 0; k < p->nb_stream_indexes; ++k) {
        const unsigned s = p->stream_index[k];
        // A program's index that points past the stream array is skipped.
        if (s >= ic->nb_streams) continue;
        AddStreamLine(lines, ic, static_cast<int>(s));
        printed[s] = true;
      }
      // This counts every index each program lists, so "No Program" heads the leftover streams
      // only when the programs list fewer entries than there are streams.
      listed += p->nb_stream_indexes;
    }
    if (listed < ic->nb_streams) lines.push_back("No Program");
  }
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (!printed[i]) AddStreamLine(lines, ic, static_cast<int>(i));

  std::string text;
  // Every line, including the last, ends in CRLF.
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

}  // namespace vx
