// The handlers of the option words.
#include <cmath>
#include <cstring>
#include <ctime>

#include "ffutils.h"
#include "job_options.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// Maps a null argument to "" so string assignment and formatting never see null.
const char* Safe(const char* s) { return s ? s : ""; }

// Returns false for null; otherwise it returns whatever TryStrToInt64 reports.
bool IsDecimal(const char* s, int64_t& v) { return s && TryStrToInt64(s, v); }

}  // namespace

// Feeds a rewritten option word back through the same table the command line uses. Positive
// results collapse to 0, so forwarding handlers return either 0 or a negative error.
int TJobOptions::parse_word(TOptionsContext* o, const std::string& opt, const char* arg) {
  const int ret = parse_option(o, opt.c_str(), arg, _options);
  return ret < 0 ? ret : 0;
}

// Warns and returns 0, so the word is accepted and parsing goes on. opt_skip does the same with no
// message.
int TJobOptions::opt_ignore(const char* opt, const char*) {
  GOptionError() = Format("options \"%s\" not supported, ignore", opt);
  FFLogger()->Log(this, llWarning, GOptionError());
  return 0;
}

int TJobOptions::opt_skip(const char*, const char*) { return 0; }

// Returning EINVAL turns the word into an error.
int TJobOptions::opt_not_support(const char* opt, const char*) {
  GOptionError() = Format("options \"%s\" not supported", opt);
  FFLogger()->Log(this, llError, GOptionError());
  return AVERROR(EINVAL);
}

int TJobOptions::opt_frame_crop(const char* opt, const char*) {
  GOptionError() = Format("Option \"%s\" has been removed, use the crop filter instead", opt);
  FFLogger()->Log(this, llError, GOptionError());
  return AVERROR(EINVAL);
}

int TJobOptions::opt_pad(const char* opt, const char*) {
  GOptionError() = Format("Option \"%s\" has been removed, use the pad filter instead", opt);
  FFLogger()->Log(this, llError, GOptionError());
  return AVERROR(EINVAL);
}

// Names from log_levels are tried first, then a decimal integer that fits in int: "48" sets 48,
// while "3000000000" is rejected. Anything else builds an error that lists every name. A null arg
// is compared as "".
int TJobOptions::opt_loglevel(const char*, const char* arg) {
  for (const TLogLevelName& l : log_levels) {
    if (strcmp(l.name, Safe(arg)) == 0) {
      SetGAVLogLevel(l.level);
      return 0;
    }
  }
  int64_t level = 0;
  if (IsDecimal(arg, level) && level >= INT32_MIN && level <= INT32_MAX) {
    SetGAVLogLevel(static_cast<int>(level));
    return 0;
  }
  std::string msg =
      Format("Invalid loglevel \"%s\". Possible levels are numbers or:\r\n", Safe(arg));
  for (const TLogLevelName& l : log_levels) msg += Format("\"%s\"\r\n", l.name);
  GOptionError() = msg;
  FFLogger()->Log(this, llError, msg);
  return AVERROR(EINVAL);
}

// Forces debug logging, then passes the word and its flags on unchanged.
int TJobOptions::opt_codec_debug(const char* opt, const char* arg) {
  SetGAVLogLevel(AV_LOG_DEBUG);
  return opt_default(opt, arg);
}

// A negative or non-numeric size is reported as fatal.
int TJobOptions::opt_max_alloc(const char*, const char* arg) {
  int64_t max = 0;
  if (IsDecimal(arg, max) && max >= 0) {
    ff::av_max_alloc(static_cast<size_t>(max));
    return 0;
  }
  GOptionError() = Format("Invalid max_alloc \"%s\".", Safe(arg));
  FFLogger()->Log(this, llFatal, GOptionError());
  return AVERROR(EINVAL);
}

int TJobOptions::opt_default(const char* opt, const char* arg) {
  return DefaultOption(FOptions, opt, arg);
}

// Forwards the value under the new name "channel" after the warning.
int TJobOptions::opt_video_channel(const char*, const char* arg) {
  FFLogger()->Log(this, llWarning, "This option is deprecated, use -channel.");
  return opt_default("channel", arg);
}

int TJobOptions::opt_video_standard(const char*, const char* arg) {
  FFLogger()->Log(this, llWarning, "This option is deprecated, use -standard.");
  return opt_default("standard", arg);
}

int TJobOptions::opt_video_codec(TOptionsContext* o, const char*, const char* arg) {
  // The name is kept as "" for a null arg, while parse_word still receives the original pointer.
  Fvideo_codec_name = Safe(arg);
  return parse_word(o, "codec:v", arg);
}

int TJobOptions::opt_audio_codec(TOptionsContext* o, const char*, const char* arg) {
  Faudio_codec_name = Safe(arg);
  return parse_word(o, "codec:a", arg);
}

int TJobOptions::opt_subtitle_codec(TOptionsContext* o, const char*, const char* arg) {
  Fsubtitle_codec_name = Safe(arg);
  return parse_word(o, "codec:s", arg);
}

int TJobOptions::opt_data_codec(TOptionsContext* o, const char*, const char* arg) {
  return parse_word(o, "codec:d", arg);
}

int TJobOptions::opt_video_frames(TOptionsContext* o, const char*, const char* arg) {
  return parse_word(o, "frames:v", arg);
}

int TJobOptions::opt_audio_frames(TOptionsContext* o, const char*, const char* arg) {
  return parse_word(o, "frames:a", arg);
}

int TJobOptions::opt_data_frames(TOptionsContext* o, const char*, const char* arg) {
  return parse_word(o, "frames:d", arg);
}

int TJobOptions::opt_audio_qscale(TOptionsContext* o, const char*, const char* arg) {
  return parse_word(o, "q:a", arg);
}

int TJobOptions::opt_video_filters(TOptionsContext* o, const char*, const char* arg) {
  return parse_word(o, "filter:v", arg);
}

int TJobOptions::opt_audio_filters(TOptionsContext* o, const char*, const char* arg) {
  return parse_word(o, "filter:a", arg);
}

// The first letter of opt is taken as the stream type, so every word bound here needs one in front
// of the new name, as in "stag" to "tag:s".
int TJobOptions::opt_old2new(TOptionsContext* o, const char* opt, const char* arg) {
  // "vtag" -> "tag:v", "absf" -> "bsf:a"
  const std::string word = std::string(opt + 1) + ":" + opt[0];
  return parse_word(o, word, arg);
}

// A local time of 14:05:09 yields "vstats_140509.log".
int TJobOptions::opt_vstats(const char* opt, const char*) {
  time_t now = time(nullptr);
  struct tm lt {};
  localtime_r(&now, &lt);
  const std::string name =
      Format("vstats_%.2d%.2d%.2d.log", lt.tm_hour, lt.tm_min, lt.tm_sec);
  return opt_vstats_file(opt, name.c_str());
}

int TJobOptions::opt_vaapi_device(const char*, const char* arg) {
  Fvaapi_device = Safe(arg);
  return 0;
}

int TJobOptions::opt_vstats_file(const char*, const char* arg) {
  Fvstats_filename = Safe(arg);
  return 0;
}

int TJobOptions::opt_attach(TOptionsContext* o, const char*, const char* arg) {
  // Grows the list by one and fills the new last slot.
  grow_array(o->attachments, o->attachments.size() + 1);
  o->attachments.back() = Safe(arg);
  return 0;
}

// parse_time_or_die gives microseconds. Rounding sends 1500000 to 2 and -1600000 to -2, but
// -500000 to 0, since only rests below -500000 round down. The bias is in minutes, and gmtime_r on
// the shifted value reads out the local wall-clock fields. The text is stored through the
// "metadata" word, so it joins the same list as -metadata.
int TJobOptions::opt_recording_timestamp(TOptionsContext* o, const char* opt, const char* arg) {
  const int64_t us = parse_time_or_die(opt, arg, 0);
  // To the nearest second, then local standard time (daylight saving not applied).
  int64_t secs = us / 1000000;
  const int64_t rest = us % 1000000;
  if (rest >= 500000) ++secs;
  else if (rest < -500000) --secs;
  const time_t local = static_cast<time_t>(secs - static_cast<int64_t>(StandardTimeZoneBias()) * 60);
  struct tm t {};
  gmtime_r(&local, &t);
  const std::string value =
      Format("creation_time=%.4d-%.2d-%.2d %.2d:%.2d:%.2d %s", t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, GetTimeZoneAbbreviation());
  const int ret = parse_word(o, "metadata", value.c_str());
  FFLogger()->Log(this, llWarning,
                  "%s is deprecated, set the \"creation_time\" metadata tag instead.", opt);
  return ret;
}

// Words are split on '|' if the text holds one, else on spaces. Empty pieces from repeated
// separators are dropped, and at most 63 words are kept, so "mod.so|-a|b" gives argc 3. argv
// points into hw.words and ends with a null entry. A refused hook raises an exception rather than
// returning an error.
int TJobOptions::add_frame_hooker(const char*, const char* arg) {
  constexpr size_t CMaxHookWords = 63;
  const std::string text = Safe(arg);
  const char sep = text.find('|') != std::string::npos ? '|' : ' ';
  THookWords& hw = FHookWords.emplace_back();
  size_t start = 0;
  // The <= bound lets the last piece run to the end of text. Empty text loops once and adds
  // nothing.
  while (start <= text.size() && hw.words.size() < CMaxHookWords) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) hw.words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::string& w : hw.words) hw.argv.push_back(w.data());
  hw.argv.push_back(nullptr);
  const int argc = static_cast<int>(hw.words.size());
  if (frame_hook_add(FFirstHook, argc, hw.argv.data()) != 0)
    RaiseException("Failed to add video hook function: " + text);
  Fusing_vhook = true;
  return 0;
}

// StrToInt throws on bad text, and that is turned into EINVAL.
int TJobOptions::opt_VideoHookBitsPixel(const char*, const char* arg) {
  int bits = 0;
  try {
    bits = StrToInt(Safe(arg));
  } catch (const Exception& e) {
    GOptionError() = e.Message();
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  SetVideoHookBitsPixel(bits);
  return 0;
}

namespace {

// Seconds as a floating-point number to whole microseconds, in decimal.
std::string SecondsToMicroseconds(const char* opt, const char* arg) {
  // Rounds to whole microseconds, so "1.5" gives "1500000". Non-finite results and magnitudes
  // above 9.2e18 throw before the cast, which keeps the cast inside int64 range (about 9.22e18).
  const double secs = parse_double_or_die(opt, arg);
  const double us = std::round(secs * 1000000.0);
  if (!std::isfinite(us) || us > 9.2e18 || us < -9.2e18)
    throw EConvertError(Format("Expected double for %s but found %s", opt, Safe(arg)));
  return Format("%d", static_cast<int64_t>(us));
}

}  // namespace

int TJobOptions::opt_TimeStart(TOptionsContext* o, const char* opt, const char* arg) {
  try {
    // A conversion error is logged and becomes EINVAL. A valid value goes through
    // "ss_microsecond", which the table flags OPT_INT64 into start_time.
    const std::string us = SecondsToMicroseconds(opt, arg);
    return parse_word(o, "ss_microsecond", us.c_str());
  } catch (const std::exception& e) {
    GOptionError() = e.what();
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
}

int TJobOptions::opt_TimeLength(TOptionsContext* o, const char* opt, const char* arg) {
  try {
    // Handled the same way, into recording_time through "t_microsecond".
    const std::string us = SecondsToMicroseconds(opt, arg);
    return parse_word(o, "t_microsecond", us.c_str());
  } catch (const std::exception& e) {
    GOptionError() = e.what();
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
}

int TJobOptions::opt_bitrate(TOptionsContext* o, const char* opt, const char* arg) {
  // Only the bare "b" maps to video bitrate. "b:a" and every other form go to opt_default as
  // written.
  if (strcmp(opt, "b") == 0) {
    FFLogger()->Log(this, llWarning, "Please use -b:a or -b:v, -b is ambiguous");
    return parse_word(o, "b:v", arg);
  }
  return opt_default(opt, arg);
}

int TJobOptions::opt_qscale(TOptionsContext* o, const char* opt, const char* arg) {
  // The bare "qscale" becomes "q:v". Otherwise everything from the colon on is kept, so "qscale:a"
  // becomes "q:a".
  if (strcmp(opt, "qscale") == 0) {
    FFLogger()->Log(this, llWarning, "Please use -q:a or -q:v, -qscale is ambiguous");
    return parse_word(o, "q:v", arg);
  }
  const char* colon = strchr(opt, ':');
  return parse_word(o, std::string("q") + (colon ? colon : ""), arg);
}

// ENOSYS sets these words apart from the EINVAL of the rejected ones.
int TJobOptions::NotAvailable(const char* opt) {
  GOptionError() = Format("Option \"%s\" is not available yet", opt);
  FFLogger()->Log(this, llError, GOptionError());
  return AVERROR(ENOSYS);
}

int TJobOptions::opt_map(TOptionsContext*, const char* opt, const char*) { return NotAvailable(opt); }
int TJobOptions::opt_filter_complex(TOptionsContext*, const char* opt, const char*) { return NotAvailable(opt); }
int TJobOptions::opt_map_channel(TOptionsContext*, const char* opt, const char*) { return NotAvailable(opt); }
int TJobOptions::opt_streamid(TOptionsContext*, const char* opt, const char*) { return NotAvailable(opt); }
int TJobOptions::opt_target(TOptionsContext*, const char* opt, const char*) { return NotAvailable(opt); }

}  // namespace vx
