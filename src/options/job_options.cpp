// Job option parsing: word splitting, the per-file reset, per-stream lookups.
#include "job_options.h"

#include "ffutils.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"

namespace vx {

const TLogLevelName log_levels[8] = {
    {"quiet", AV_LOG_QUIET},   {"panic", AV_LOG_PANIC}, {"fatal", AV_LOG_FATAL},
    {"error", AV_LOG_ERROR},   {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
    {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG},
};

// Splits text into words at spaces and tabs outside double quotes, and drops the quotes
// themselves. A quoted empty pair gives an empty word: for `""` the second quote only toggles
// `quoted` back, and the empty word is still pushed.
std::vector<std::string> parse_cmdline(const std::string& text) {
  std::vector<std::string> words;
  const size_t n = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  for (;;) {
    while (i < n && blank(text[i])) ++i;
    if (i >= n) break;
    std::string word;
    bool quoted = false;
    while (i < n) {
      const char c = text[i];
      if (!quoted && blank(c)) break;
      // Counts the whole backslash run first, because its meaning depends on whether a quote
      // follows it.
      if (c == '\\') {
        size_t j = i;
        while (j < n && text[j] == '\\') ++j;
        const size_t run = j - i;
        if (j < n && text[j] == '"') {
          // A run before a quote is halved. For example, `\\\"` (three backslashes, then a quote)
          // gives one backslash and a literal quote, while `\\"` (two backslashes) gives one
          // backslash and the quote toggles quoting.
          word.append(run / 2, '\\');
          if (run % 2) {
            word += '"';  // an escaped quote
            i = j + 1;
          } else {
            i = j;  // the quote switches the quoted run
          }
        } else {
          word.append(run, '\\');  // "C:\Videos\a.avi" needs no escaping
          i = j;
        }
        continue;
      }
      if (c == '"') {
        // A doubled quote closing the text inside a run is a literal quote.
        if (quoted && i + 2 == n && text[i + 1] == '"') {
          word += '"';
          i += 2;
          quoted = false;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      // Bytes of a UTF-8 sequence are never blanks, quotes or backslashes: copied whole.
      word += c;
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Always wraps the word in quotes, so spaces, tabs and an empty word survive. parse_cmdline reads
// the result back as the same word, because every backslash run is written so that its halving
// restores it.
std::string quote_cmdline_word(const std::string& word) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // For example, the word `a\"` has one pending backslash, so this writes three backslashes
      // and then the quote. parse_cmdline then halves the odd run of three to one backslash plus a
      // literal quote.
      out.append(2 * backslashes + 1, '\\');  // escaped run, then a literal quote
      out += '"';
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  // For example, the word `C:\dir\` ends with one backslash, which is doubled. The even run before
  // the closing quote is then halved back to one, and the quote still closes the word.
  out.append(2 * backslashes, '\\');  // the closing quote must stay a quote
  out += '"';
  return out;
}

// Separates the quoted words by single spaces, with no space before the first word.
std::string join_cmdline(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text += ' ';
    text += quote_cmdline_word(w);
  }
  return text;
}

// The option table is built before ResetJobOptions sets the defaults and resets optctx.
TJobOptions::TJobOptions() {
  InitOptionDef();
  ResetJobOptions();
}

TJobOptions::~TJobOptions() { ReleaseJobOptions(); }

// Checks the encoder libraries and drops the hook chain and its words. The values set below match
// the member initializers, so a reset job starts like a new object.
void TJobOptions::ResetJobOptions() {
  FFLoader.CheckLibAV(CEncoderLibraries);
  if (FFirstHook) frame_hook_release(FFirstHook);
  FHookWords.clear();
  Ffile_overwrite = 0;
  Fno_file_overwrite = 0;
  Fdo_pkt_dump = 0;
  Fdo_hex_dump = 0;
  Floop_input = 0;
  Floop_output = -1;
  Faudio_sync_method = 0;
  Faudio_drift_threshold = 0.1f;
  Fcopy_ts = 0;
  Fcopy_tb = -1;
  Fopt_shortest = 0;
  Fstage_threads = 1;
  Fdts_delta_threshold = 10.0f;
  Fexit_on_error = 0;
  Fprint_stats = 1;
  Fframe_bits_per_raw_sample = 0;
  Fintra_only = 0;
  Fvideo_discard = 0;
  Fsame_quant = 0;
  Fdo_deinterlace = 0;
  Fdo_psnr = 0;
  Fintra_dc_precision = 8;
  Fqp_hist = 0;
  Faudio_volume = 256;
  Finput_sync = 0;
  Fvideo_codec_name.clear();
  Faudio_codec_name.clear();
  Fsubtitle_codec_name.clear();
  Fvstats_filename.clear();
  Fusing_vhook = false;
  Fdo_pass = 0;
  Fpass_logfilename_prefix.clear();
  Fvideo_sync_method = -1;
  FLastErrMsg.clear();
  // is_input 0 gives optctx a recording_time of CNoLimit. free_options false creates the catch-all
  // sets afresh.
  reset_options(optctx, 0, false);
}

void TJobOptions::ReleaseJobOptions() {
  // `options` is non-null only once the table is in use.
  if (options) reset_options(optctx, 0, true);
  FreeOptions(FOptions);
  frame_hook_release(FFirstHook);
  FHookWords.clear();
}

// Only an input reset (is_input == 1) keeps recording_time across the wipe. For example, an input
// with a 5-second limit keeps it, while an output reset gets CNoLimit.
void TJobOptions::reset_options(TOptionsContext& o, int is_input, bool free_options) {
  InitOptionDef();
  const int64_t recording_time = o.recording_time;
  o = TOptionsContext{};  // frees every text and list; the defaults of a fresh context
  o.recording_time = is_input == 1 ? recording_time : CNoLimit;
  if (free_options)
    FreeOptions(FOptions);
  else
    InitOptions(FOptions, SWS_BICUBIC);
}

void TJobOptions::ParseOptions(const std::string& text) {
  // Empty text returns before logging or parsing.
  if (text.empty()) return;
  FFLogger()->Log(this, llInfo, "ParseOptions: " + text);
  const std::vector<std::string> words = parse_cmdline(text);
  // The log level is applied before the other words are parsed, so it already holds while they are
  // parsed.
  if (const char* level = parse_loglevel(words, _options)) opt_loglevel("loglevel", level);
  const int ret = parse_options(&optctx, words, HaltOnInvalidOption, _options);
  // When HaltOnInvalidOption is false, a negative result is dropped here without raising.
  if (ret < 0 && HaltOnInvalidOption) {
    const std::string msg = GOptionError();
    // Prefers the handler's message from GOptionError and falls back to the error text for the
    // code.
    RaiseException(msg.empty() ? print_error("Failed to parse options", ret) : msg);
  }
}

void TJobOptions::RaiseException(const std::string& msg) {
  FLastErrMsg = msg;
  FFLogger()->Log(this, llFatal, msg);
  throw FFmpegException(msg);
}

void TJobOptions::assert_avoptions(const AVDictionary* m) {
  // An empty key with AV_DICT_IGNORE_SUFFIX returns the first entry. Any entry left means an
  // option was not consumed, and only that first one is reported.
  const AVDictionaryEntry* t = ff::av_dict_get(m, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (!t) return;
  const std::string msg = Format("Option %s not found.", t->key);
  if (HaltOnInvalidOption) RaiseException(msg);
  // When not halting, the message is kept only in FLastErrMsg.
  FLastErrMsg = msg;
}

void TJobOptions::SetVideoHookBitsPixel(int value) {
  switch (value) {
    case 8: case 15: case 16: case 24: case 32:
      FVideoHookBitsPixel = value;
      return;
    default:
      // Throws Exception directly rather than through RaiseException, so FLastErrMsg is left as it
      // was.
      throw Exception(Format("Invalid BitsPixel %d", value));
  }
}

namespace {

// Scans the whole list, and each later match overwrites `out`, so the last matching specifier
// wins. A zero result skips the element, and a negative one raises through RaiseException.
template <class T>
bool MatchList(TJobOptions& self, const TSpecifierList& list, AVFormatContext* s, AVStream* st,
               T TSpecOptUnion::*member, T& out) {
  bool matched = false;
  for (const TSpecifierOpt& so : list) {
    const int ret = check_stream_specifier(s, st, so.specifier.c_str());
    if (ret > 0) {
      out = so.u.*member;
      matched = true;
    } else if (ret < 0) {
      self.RaiseException(print_error("check_stream_specifier", ret));
    }
  }
  return matched;
}

}  // namespace

// Each expansion defines MATCH_PER_STREAM_OPT_<field>_<kind>, reading list o.field and union
// member `member` of type `type`.
#define VX_MATCH_PER_STREAM(field, kind, type, member)                                       \
  bool TJobOptions::MATCH_PER_STREAM_OPT_##field##_##kind(TOptionsContext& o,                 \
                                                          AVFormatContext* s, AVStream* st,   \
                                                          type& out) {                        \
    return MatchList<type>(*this, o.field, s, st, &TSpecOptUnion::member, out);                 \
  }
VX_MATCH_PER_STREAM(codec_names, str, std::string, str)
VX_MATCH_PER_STREAM(audio_channels, i, int32_t, i)
VX_MATCH_PER_STREAM(audio_sample_rate, i, int32_t, i)
VX_MATCH_PER_STREAM(rematrix_volume, f, float, f)
VX_MATCH_PER_STREAM(frame_rates, str, std::string, str)
VX_MATCH_PER_STREAM(frame_sizes, str, std::string, str)
VX_MATCH_PER_STREAM(frame_pix_fmts, str, std::string, str)
VX_MATCH_PER_STREAM(ts_scale, dbl, double, dbl)
VX_MATCH_PER_STREAM(max_frames, i64, int64_t, i64)
VX_MATCH_PER_STREAM(bitstream_filters, str, std::string, str)
VX_MATCH_PER_STREAM(codec_tags, str, std::string, str)
VX_MATCH_PER_STREAM(sample_fmts, str, std::string, str)
VX_MATCH_PER_STREAM(qscale, dbl, double, dbl)
VX_MATCH_PER_STREAM(forced_key_frames, str, std::string, str)
VX_MATCH_PER_STREAM(force_fps, i, int32_t, i)
VX_MATCH_PER_STREAM(autorotate, i, int32_t, i)
VX_MATCH_PER_STREAM(frame_aspect_ratios, str, std::string, str)
VX_MATCH_PER_STREAM(rc_overrides, str, std::string, str)
VX_MATCH_PER_STREAM(intra_matrices, str, std::string, str)
VX_MATCH_PER_STREAM(inter_matrices, str, std::string, str)
VX_MATCH_PER_STREAM(top_field_first, i, int32_t, i)
VX_MATCH_PER_STREAM(copy_initial_nonkeyframes, i, int32_t, i)
VX_MATCH_PER_STREAM(filters, str, std::string, str)
VX_MATCH_PER_STREAM(dispositions, str, std::string, str)
#undef VX_MATCH_PER_STREAM

}  // namespace vx
