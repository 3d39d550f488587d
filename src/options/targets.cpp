// "-target", preset files and preset text, "-pass", "-passlogfile" and "-vsync".
#include <strings.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "ffutils.h"
#include "job_files.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// Maps a null option argument to an empty string so the parsers below never dereference null.
const char* Safe(const char* s) { return s ? s : ""; }

// ---------------------------------------------------------------------------------------
// Disc targets

enum class TNorm { PAL, NTSC, FILM, Unknown };

// Indexed by static_cast<int>(TNorm), so the order must stay PAL, NTSC, FILM; Unknown has no
// entry.
const char* const frame_rates[] = {"25", "30000/1001", "24000/1001"};

// How one setting of a target is applied.
enum class TApply {
  VideoCodec,  // the "vcodec" handling
  AudioCodec,  // the "acodec" handling
  Word,        // an option word parsed into the per-file context
  Rate,        // "r" with the rate of the norm
  CatchAll,    // the codec and format option sets
  MuxPreload,  // the per-file mux preload, set directly
};

// One row of a target table; key is passed as the option name to the handler selected by how.
struct TTargetSetting {
  TApply how;
  const char* key;
  const char* pal;    // value under PAL
  const char* other;  // value under NTSC and NTSC-Film; nullptr: the PAL value
};

struct TTarget {
  const char* name;
  std::vector<TTargetSetting> settings;  // in the order they are applied
};

// Applied only through the vcd table's MuxPreload row, which writes it directly into
// o->mux_preload.
constexpr float CVcdMuxPreload = 0.44f;  // seconds

// The settings of each disc format. svcd reserves the scan offset through the mpeg2video
// encoder's private "scan_offset", which 5.1 no longer offers as a "flags" constant.
const std::vector<TTarget>& Targets() {
  // Built once on the first call. Rows with other set to nullptr use the PAL value under every
  // norm. Rate rows carry no values because the rate comes from frame_rates, and the MuxPreload
  // row uses CVcdMuxPreload.
  static const std::vector<TTarget> targets = {
      {"vcd",
       {{TApply::VideoCodec, "vcodec", "mpeg1video", nullptr},
        {TApply::AudioCodec, "acodec", "mp2", nullptr},
        {TApply::Word, "f", "vcd", nullptr},
        {TApply::Word, "s", "352x288", "352x240"},
        {TApply::Rate, "r", nullptr, nullptr},
        {TApply::CatchAll, "g", "15", "18"},
        {TApply::CatchAll, "b:v", "1150000", nullptr},
        {TApply::CatchAll, "maxrate", "1150000", nullptr},
        {TApply::CatchAll, "minrate", "1150000", nullptr},
        {TApply::CatchAll, "bufsize", "327680", nullptr},
        {TApply::CatchAll, "b:a", "224000", nullptr},
        {TApply::Word, "ar", "44100", nullptr},
        {TApply::Word, "ac", "2", nullptr},
        {TApply::CatchAll, "packetsize", "2324", nullptr},
        {TApply::CatchAll, "muxrate", "1411200", nullptr},
        {TApply::MuxPreload, "muxpreload", nullptr, nullptr}}},
      {"svcd",
       {{TApply::VideoCodec, "vcodec", "mpeg2video", nullptr},
        {TApply::AudioCodec, "acodec", "mp2", nullptr},
        {TApply::Word, "f", "svcd", nullptr},
        {TApply::Word, "s", "480x576", "480x480"},
        {TApply::Rate, "r", nullptr, nullptr},
        {TApply::Word, "pix_fmt", "yuv420p", nullptr},
        {TApply::CatchAll, "g", "15", "18"},
        {TApply::CatchAll, "b:v", "2040000", nullptr},
        {TApply::CatchAll, "maxrate", "2516000", nullptr},
        {TApply::CatchAll, "minrate", "0", nullptr},
        {TApply::CatchAll, "bufsize", "1835008", nullptr},
        {TApply::CatchAll, "scan_offset", "1", nullptr},
        {TApply::CatchAll, "b:a", "224000", nullptr},
        {TApply::Word, "ar", "44100", nullptr},
        {TApply::CatchAll, "packetsize", "2324", nullptr}}},
      {"dvd",
       {{TApply::VideoCodec, "vcodec", "mpeg2video", nullptr},
        {TApply::AudioCodec, "acodec", "ac3", nullptr},
        {TApply::Word, "f", "dvd", nullptr},
        {TApply::Word, "s", "720x576", "720x480"},
        {TApply::Rate, "r", nullptr, nullptr},
        {TApply::Word, "pix_fmt", "yuv420p", nullptr},
        {TApply::CatchAll, "g", "15", "18"},
        {TApply::CatchAll, "b:v", "6000000", nullptr},
        {TApply::CatchAll, "maxrate", "9000000", nullptr},
        {TApply::CatchAll, "minrate", "0", nullptr},
        {TApply::CatchAll, "bufsize", "1835008", nullptr},
        {TApply::CatchAll, "packetsize", "2048", nullptr},
        {TApply::CatchAll, "muxrate", "10080000", nullptr},
        {TApply::CatchAll, "b:a", "448000", nullptr},
        {TApply::Word, "ar", "48000", nullptr}}},
      {"dv",
       {{TApply::Word, "f", "dv", nullptr},
        {TApply::Word, "s", "720x576", "720x480"},
        {TApply::Word, "pix_fmt", "yuv420p", "yuv411p"},
        {TApply::Rate, "r", nullptr, nullptr},
        {TApply::Word, "ar", "48000", nullptr},
        {TApply::Word, "ac", "2", nullptr}}},
      {"dv50",
       {{TApply::Word, "f", "dv", nullptr},
        {TApply::Word, "s", "720x576", "720x480"},
        {TApply::Word, "pix_fmt", "yuv422p", nullptr},
        {TApply::Rate, "r", nullptr, nullptr},
        {TApply::Word, "ar", "48000", nullptr},
        {TApply::Word, "ac", "2", nullptr}}},
  };
  return targets;
}

// Exact, case-sensitive comparison against the table names; nullptr for an unknown name.
const TTarget* FindTarget(std::string_view name) {
  for (const TTarget& t : Targets())
    if (name == t.name) return &t;
  return nullptr;
}

// The norm a stream's frame rate stands for; Unknown when it decides nothing.
TNorm NormOfStream(const AVStream* st) {
  // avg_frame_rate is preferred; r_frame_rate is used when either part of the average is not
  // positive.
  AVRational fr = st->avg_frame_rate;
  if (fr.num <= 0 || fr.den <= 0) fr = st->r_frame_rate;
  if (fr.num <= 0 || fr.den <= 0) return TNorm::Unknown;
  // The rate is rounded in thousandths. 25/1 gives 25000 (PAL), 30000/1001 gives 29970 and
  // 24000/1001 gives 23976, both NTSC, so this never returns FILM; 50 fps gives 50000 and so
  // Unknown.
  const long rate = std::lround(1000.0 * fr.num / fr.den);
  if (rate == 25000) return TNorm::PAL;
  if (rate == 29970 || rate == 23976) return TNorm::NTSC;
  return TNorm::Unknown;
}

// ---------------------------------------------------------------------------------------
// Preset text

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Strips every byte at or below space, including control characters, from both ends; bytes from
// 0x80 up are kept, so UTF-8 text is untouched.
std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

// The trimmed lines that carry a setting: CR, LF and CR LF end lines; empty lines and lines
// beginning with "#" are left out.
std::vector<std::string> SettingLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Using <= lets the text after the last break be handled as a segment. For "a=1\r\nb=2", the CR
  // at 3 ends "a=1", the LF is skipped, "b=2" ends at size 8, and start becomes 9, which ends the
  // loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimControls(text.substr(start, end - start));
    if (!line.empty() && line.front() != '#') lines.emplace_back(line);
    // CR LF counts as one break; a lone CR or LF also ends a line, and "\n\r" gives an empty line
    // that is dropped.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  return lines;
}

// key=value split at the first "="; false when either side is empty or there is no "=".
bool SplitSetting(const std::string& line, std::string& key, std::string& value) {
  // The split is at the first "=", so "a==b" gives key "a" and value "=b". Inner spaces are kept:
  // "a = b" gives key "a " and value " b".
  const size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == line.size()) return false;
  key = line.substr(0, eq);
  value = line.substr(eq + 1);
  return true;
}

// Encodes a code point in UTF-8 using 1 to 4 bytes chosen by its range; for example U+00E9 becomes
// C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 bytes (without their byte-order mark) as UTF-8; an unpaired surrogate becomes
// U+FFFD and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  // Reads the 16-bit unit at byte offset i in the chosen byte order; callers keep i + 1 below n.
  auto unit = [&](size_t i) -> uint32_t {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  std::string out;
  out.reserve(bytes.size());
  // Clearing the low bit rounds the length down to even, which drops an odd last byte.
  const size_t n = bytes.size() & ~static_cast<size_t>(1);
  for (size_t i = 0; i < n; i += 2) {
    uint32_t cp = unit(i);
    // A high surrogate followed by a low surrogate is combined. D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. If the next unit is not a low surrogate, only the high one becomes
    // U+FFFD and the next unit is read on its own in the next pass.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < n) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// The text of a preset file in UTF-8: a byte-order mark selects UTF-8 or UTF-16, any other
// file is taken as UTF-8. False when the file cannot be read.
bool ReadPresetFile(const std::string& filename, std::string& text) {
  struct stat sb {};
  // The name must be non-empty and name an existing regular file; directories and missing paths
  // give false.
  if (filename.empty() || stat(filename.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
  std::ifstream in(filename, std::ios::binary);
  if (!in) return false;
  // The whole file is read as raw bytes before its encoding is chosen.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return false;
  const std::string_view b = bytes;
  // A UTF-8 mark is stripped; FF FE selects little-endian and FE FF big-endian UTF-16. Text
  // without a mark is passed through unchecked.
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF")
    text = b.substr(3);
  else if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE")
    text = Utf16ToUtf8(b.substr(2), false);
  else if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF")
    text = Utf16ToUtf8(b.substr(2), true);
  else
    text = bytes;
  return true;
}

// ASCII case-insensitive comparison through strcasecmp.
bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Applies one preset setting: the codec keys go to their option words' handlers, any other
// key to the catch-all.
int ApplySetting(const TJobOptions& job, TFFOptions& opts, TOptionsContext* o,
                 const std::string& key, const std::string& value) {
  // Codec keys match in any letter case and reach the option table's handler under the lowercase
  // word; an entry without a func2_arg handler fails with EINVAL.
  for (const char* word : {"acodec", "vcodec", "scodec", "dcodec"}) {
    if (!SameText(key, word)) continue;
    const TOptionDef& def = find_option(job.OptionTable(), word);
    return def.u.func2_arg ? def.u.func2_arg(o, word, value.c_str()) : AVERROR(EINVAL);
  }
  return DefaultOption(opts, key.c_str(), value.c_str());
}

// ApplySetting with GOptionError holding only this setting's failure; a setting that
// succeeds leaves the text of an earlier failure in place.
int ApplyPresetSetting(const TJobOptions& job, TFFOptions& opts, TOptionsContext* o,
                       const std::string& key, const std::string& value) {
  // GOptionError is emptied before the call, so any text it holds afterwards came from this
  // setting. If the setting fails, the earlier text is discarded.
  std::string earlier;
  std::swap(earlier, GOptionError());
  const int ret = ApplySetting(job, opts, o, key, value);
  if (ret >= 0) GOptionError() = std::move(earlier);
  return ret;
}

// Successive messages are joined with CR LF.
void AppendOptionError(const std::string& text) {
  std::string& err = GOptionError();
  err = err.empty() ? text : err + "\r\n" + text;
}

}  // namespace

// Handles "-target". It picks a norm from a "pal-", "ntsc-" or "film-" prefix, or from the first
// input video stream whose rate names one. It then applies every row of the named target table
// through the matching option handler. The norm is settled before the name is looked up, so an
// unknown name with no norm raises instead of returning EINVAL.
int TJobFiles::opt_target(TOptionsContext* o, const char*, const char* arg) {
  std::string_view name = Safe(arg);
  TNorm norm = TNorm::Unknown;
  constexpr std::pair<const char*, TNorm> prefixes[] = {
      {"pal-", TNorm::PAL}, {"ntsc-", TNorm::NTSC}, {"film-", TNorm::FILM}};
  for (const auto& [prefix, n] : prefixes) {
    // Prefixes are case-sensitive: "pal-dvd" gives PAL and name "dvd", while "PAL-dvd" keeps its
    // full name.
    if (name.substr(0, strlen(prefix)) == prefix) {
      norm = n;
      name.remove_prefix(strlen(prefix));
      break;
    }
  }
  if (norm == TNorm::Unknown) {
    // The first video stream of the inputs opened so far whose rate is a norm's decides.
    for (const TInputFile& f : Finput_files) {
      // A video stream with an unrecognised rate does not stop the search; inputs without a
      // context are skipped.
      for (unsigned i = 0; f.ctx && i < f.ctx->nb_streams && norm == TNorm::Unknown; ++i) {
        const AVStream* st = f.ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) norm = NormOfStream(st);
      }
      if (norm != TNorm::Unknown) break;
    }
    if (norm == TNorm::Unknown)
      RaiseException(
          "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\n"
          "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\r\n"
          "or set a framerate with \"-r xxx\".");
    // The inference yields only PAL or NTSC, so these are the only two names logged.
    FFLogger()->Log(this, llInfo, "Assuming %s for target.", norm == TNorm::PAL ? "PAL" : "NTSC");
  }

  const TTarget* target = FindTarget(name);
  if (!target) {
    GOptionError() = Format("Unknown target: %s", Safe(arg));
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }

  // Every setting is applied; the first failure is reported.
  int result = 0;
  std::string first_error;
  for (const TTargetSetting& s : target->settings) {
    // NTSC and FILM both use the other column when it is set. For example dvd "s" gives 720x576
    // under PAL and 720x480 under ntsc- or film-.
    const char* value = norm == TNorm::PAL || !s.other ? s.pal : s.other;
    int ret = 0;
    switch (s.how) {
      case TApply::VideoCodec: ret = opt_video_codec(o, s.key, value); break;
      case TApply::AudioCodec: ret = opt_audio_codec(o, s.key, value); break;
      case TApply::Word: ret = parse_word(o, s.key, value); break;
      // norm cannot be Unknown here, because that case raised above; FILM selects 24000/1001.
      case TApply::Rate: ret = parse_word(o, s.key, frame_rates[static_cast<int>(norm)]); break;
      case TApply::CatchAll: ret = opt_default(s.key, value); break;
      case TApply::MuxPreload: o->mux_preload = CVcdMuxPreload; break;
    }
    // Later settings may overwrite GOptionError, so the first failure's text is saved and restored
    // after the loop.
    if (ret < 0 && result == 0) {
      result = ret;
      first_error = GOptionError();
    }
  }
  if (result < 0) GOptionError() = first_error;
  return result;
}

// Reads a preset file line by line and applies each key=value setting. A syntax error stops at
// once. A failing setting is logged and appended to GOptionError, and it stops the loop only when
// HaltOnInvalidOption is set; otherwise the result is 0 even after failures.
int TJobOptions::opt_preset(TOptionsContext* o, const char*, const char* arg) {
  const std::string filename = Safe(arg);
  std::string text;
  if (!ReadPresetFile(filename, text)) {
    GOptionError() = Format("Preset file \"%s\" not found", filename);
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  for (const std::string& line : SettingLines(text)) {
    std::string key, value;
    if (!SplitSetting(line, key, value)) {
      GOptionError() = Format("%s: Invalid syntax: \"%s\"", filename, line);
      FFLogger()->Log(this, llError, GOptionError());
      return AVERROR(EINVAL);
    }
    const int ret = ApplyPresetSetting(*this, FOptions, o, key, value);
    if (ret < 0) {
      const std::string msg =
          Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"", filename,
                 line, key, value);
      FFLogger()->Log(this, llError, msg);
      // GOptionError now holds this setting's own failure text, so the summary line is appended
      // after it.
      AppendOptionError(msg);
      if (HaltOnInvalidOption) return ret;
    }
  }
  return 0;
}

// Applies preset text to the job's own optctx. Unlike opt_preset, errors raise exceptions only
// when HaltOnInvalidOption is set; otherwise bad lines are logged and skipped. For example
// "b:v=1M<CRLF>g=12" becomes two lines and two settings.
void TJobOptions::ParsePresets(const std::string& text) {
  if (text.empty()) return;
  FFLogger()->Log(this, llInfo, "ParsePresets: " + text);
  // "<CRLF>" stands for a line break.
  const std::string trimmed(TrimControls(text));
  constexpr std::string_view CCRLF = "<CRLF>";
  std::string flat;
  flat.reserve(trimmed.size());
  for (size_t from = 0;;) {
    const size_t p = trimmed.find(CCRLF, from);
    // Copies the text up to the next marker, or the rest of the text when none is left.
    flat.append(trimmed, from, p == std::string::npos ? std::string::npos : p - from);
    if (p == std::string::npos) break;
    flat += '\n';
    from = p + CCRLF.size();
  }

  for (const std::string& line : SettingLines(flat)) {
    std::string key, value;
    if (!SplitSetting(line, key, value)) {
      GOptionError() = Format("Invalid syntax: \"%s\"", line);
      // With HaltOnInvalidOption set, the exception is raised before anything is logged.
      if (HaltOnInvalidOption) RaiseException(GOptionError());
      FFLogger()->Log(this, llError, GOptionError());
      continue;
    }
    const int ret = ApplyPresetSetting(*this, FOptions, &optctx, key, value);
    if (ret < 0) {
      const std::string msg = Format("Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                     line, key, value);
      FFLogger()->Log(this, llError, msg);
      AppendOptionError(msg);
      if (HaltOnInvalidOption) RaiseException(GOptionError());
    }
  }
}

// StrToInt throws EConvertError for text that is not a number; it is turned into an EINVAL return.
// Only 1 to 3 is stored in Fdo_pass.
int TJobOptions::opt_pass(const char* opt, const char* arg) {
  int pass = 0;
  try {
    pass = StrToInt(Safe(arg));
  } catch (const EConvertError& e) {
    GOptionError() = e.Message();
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  if (pass < 1 || pass > 3) {
    GOptionError() =
        Format("The value for \"%s\" was \"%s\" which is not within %d - %d", opt, Safe(arg), 1, 3);
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  Fdo_pass = pass;
  return 0;
}

int TJobOptions::opt_passlogfile(const char*, const char* arg) {
  Fpass_logfilename_prefix = Safe(arg);
  // Encoders that keep their own statistics file take the name too; most encoders do not
  // know the option, which is no failure of this word.
  const std::string before = GOptionError();
  // The catch-all's result is ignored and GOptionError is restored, so encoders that do not know
  // "passlogfile" leave no error behind.
  opt_default("passlogfile", Safe(arg));
  GOptionError() = before;
  return 0;
}

// Method names match in any letter case. "auto" returns at once, and "drop" is rejected. Any other
// text is read as a number only when the current method is VSYNC_AUTO; otherwise the call returns
// 0 and leaves the method unchanged.
int TJobOptions::opt_vsync(const char*, const char* arg) {
  const std::string value = Safe(arg);
  if (SameText(value, "cfr"))
    Fvideo_sync_method = VSYNC_CFR;
  else if (SameText(value, "vfr"))
    Fvideo_sync_method = VSYNC_VFR;
  else if (SameText(value, "passthrough"))
    Fvideo_sync_method = VSYNC_PASSTHROUGH;
  else if (SameText(value, "auto")) {
    Fvideo_sync_method = VSYNC_AUTO;
    return 0;
  } else if (SameText(value, "drop")) {
    GOptionError() = "The video sync method \"drop\" is not supported; use \"passthrough\" or \"vfr\"";
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  if (Fvideo_sync_method != VSYNC_AUTO) return 0;  // a number after a method is ignored

  int64_t method = 0;
  // The number must lie between VSYNC_AUTO and VSYNC_VFR inclusive, and anything that is not a
  // whole number fails.
  if (!TryStrToInt64(value, method) || method < VSYNC_AUTO || method > VSYNC_VFR) {
    GOptionError() = Format("The value for \"%s\" was \"%s\" which is not within %d - %d", "vsync",
                            value, VSYNC_AUTO, VSYNC_VFR);
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  Fvideo_sync_method = static_cast<int32_t>(method);
  return 0;
}

}  // namespace vx
