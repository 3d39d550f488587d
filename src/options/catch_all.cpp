// The catch-all option sets, stream specifiers and per-stream codec options.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ffutils.h"
#include "vexlo/format.h"
#include "options.h"

namespace vx {


TFFOptions::~TFFOptions() { FreeOptions(*this); }

// Each member ends up null, so a second call does nothing; both the destructor and InitOptions
// rely on this.
void FreeOptions(TFFOptions& P) {
  if (P.sws_opts) ff::sws_freeContext(P.sws_opts);
  P.sws_opts = nullptr;
  if (P.format_opts) ff::av_dict_free(&P.format_opts);
  if (P.codec_opts) ff::av_dict_free(&P.codec_opts);
}

void InitOptions(TFFOptions& P, int sws_flags) {
  FreeOptions(P);
  // This 16x16 YUV420P-to-YUV420P scaler exists only to hold the scaler options DefaultOption
  // sets. If it cannot be created, sws_opts stays null and scaler options go unrecognized.
  P.sws_opts = ff::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P,
                                  sws_flags, nullptr, nullptr, nullptr);
}

// Options of flag type are appended, so "-flags +a -flags +b" builds one value instead of the
// second replacing the first.
int FLAGS(const AVOption* o) { return o && o->type == AV_OPT_TYPE_FLAGS ? AV_DICT_APPEND : 0; }

int DefaultOption(TFFOptions& PO, const char* opt, const char* arg) {
  char name[128];
  // The lookup name is the option up to its first ':', so "b:v" is looked up as "b". The name is
  // cut to 127 bytes.
  size_t len = strcspn(opt, ":");
  if (len > sizeof(name) - 1) len = sizeof(name) - 1;
  memcpy(name, opt, len);
  name[len] = 0;

  const AVClass* cc = ff::avcodec_get_class();
  const AVClass* fc = ff::avformat_get_class();
  const AVClass* sc = ff::sws_get_class();
  bool found = false;

  // AV_OPT_SEARCH_FAKE_OBJ lets a class be searched without an instance. Only the codec lookup
  // drops the specifier; the format and scaler lookups below use opt whole.
  const AVOption* o =
      ff::av_opt_find(&cc, name, nullptr, 0, AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
  // "vstrict", "ab", "sflags": a codec option behind a media type letter.
  if (!o && (opt[0] == 'v' || opt[0] == 'a' || opt[0] == 's') && name[1])
    o = ff::av_opt_find(&cc, name + 1, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
  if (o) {
    // The key keeps any ":spec" suffix, which filter_codec_opts applies per stream. An option
    // known to several classes is stored in each of them.
    ff::av_dict_set(&PO.codec_opts, opt, arg, FLAGS(o));
    found = true;
  }
  o = ff::av_opt_find(&fc, opt, nullptr, 0, AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
  if (o) {
    ff::av_dict_set(&PO.format_opts, opt, arg, FLAGS(o));
    found = true;
  }
  o = ff::av_opt_find(&sc, opt, nullptr, 0, AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
  if (o && PO.sws_opts) {
    // Scaler options are set on the context at once instead of being stored, so a bad value fails
    // here with the library's error code.
    int ret = ff::av_opt_set(PO.sws_opts, opt, arg, 0);
    if (ret < 0) {
      GOptionError() = Format("Error setting option \"%s\"", opt);
      ff::av_log(nullptr, AV_LOG_ERROR, "Error setting option \"%s\"\n", opt);
      return ret;
    }
    found = true;
  }
  // Returns 0 if any class took the option. Otherwise GOptionError is set and
  // AVERROR_OPTION_NOT_FOUND is returned.
  if (found) return 0;
  GOptionError() = Format("Unrecognized option \"%s\"", opt);
  ff::av_log(nullptr, AV_LOG_ERROR, "Unrecognized option \"%s\"\n", opt);
  return AVERROR_OPTION_NOT_FOUND;
}

namespace {

bool TypeOfLetter(char c, AVMediaType& type) {
  switch (c) {
    case 'v': type = AVMEDIA_TYPE_VIDEO; return true;
    case 'a': type = AVMEDIA_TYPE_AUDIO; return true;
    case 's': type = AVMEDIA_TYPE_SUBTITLE; return true;
    case 'd': type = AVMEDIA_TYPE_DATA; return true;
    case 't': type = AVMEDIA_TYPE_ATTACHMENT; return true;
    default: return false;
  }
}

// A number with C base prefixes; anything that is not a number reads as 0.
long ReadNumber(const char* p, const char** end = nullptr) {
  char* e = nullptr;
  // Base 0 means "0x10" reads as 16 and "010" reads as 8.
  long v = strtol(p, &e, 0);
  if (end) *end = e;
  return v;
}

bool ProgramHasStream(const AVProgram* prog, int index) {
  for (unsigned j = 0; j < prog->nb_stream_indexes; ++j)
    if (static_cast<int>(prog->stream_index[j]) == index) return true;
  return false;
}

}  // namespace

int check_stream_specifier(AVFormatContext* s, AVStream* st, const char* spec) {
  // Returns 1 for a match, 0 for no match and a negative error for bad text. An empty spec matches
  // every stream, and leading digits are compared with the stream index.
  if (!*spec) return 1;
  if (*spec >= '0' && *spec <= '9') return ReadNumber(spec) == st->index ? 1 : 0;

  AVMediaType type;
  if (TypeOfLetter(*spec, type)) {
    // A letter on its own matches every stream of that type.
    if (spec[1] != ':') return st->codecpar->codec_type == type ? 1 : 0;
    long nth = ReadNumber(spec + 2);
    for (unsigned i = 0; i < s->nb_streams; ++i) {
      if (s->streams[i]->codecpar->codec_type != type) continue;
      // "v:1" counts video streams in container order. With streams audio, video, video, nth is 1
      // at index 1 and 0 at index 2, so only stream 2 matches.
      if (nth-- == 0) return static_cast<int>(i) == st->index ? 1 : 0;
    }
    return 0;
  }

  if (spec[0] == 'p' && spec[1] == ':') {
    const char* rest = nullptr;
    long prog_id = ReadNumber(spec + 2, &rest);
    for (unsigned i = 0; i < s->nb_programs; ++i) {
      const AVProgram* prog = s->programs[i];
      // "p:id" matches any stream of any program with that id.
      if (prog->id != prog_id) continue;
      if (*rest == ':') {
        // The first program with the id decides.
        long entry = ReadNumber(rest + 1);
        // The entry must lie inside the program's stream list before it is compared.
        return entry >= 0 && entry < static_cast<long>(prog->nb_stream_indexes) &&
                       static_cast<int>(prog->stream_index[entry]) == st->index
                   ? 1
                   : 0;
      }
      if (ProgramHasStream(prog, st->index)) return 1;
    }
    return 0;
  }

  // Any other form is logged and returned as EINVAL, which makes filter_codec_opts discard its
  // whole result.
  ff::av_log(s, AV_LOG_ERROR, "Invalid stream specifier: \"%s\"\n", spec);
  return AVERROR(EINVAL);
}

TDictPtr filter_codec_opts(const AVDictionary* opts, const AVCodec* codec, AVFormatContext* s,
                           AVStream* st) {
  // Without a codec, no options are returned.
  if (!codec) return nullptr;
  AVDictionary* ret = nullptr;
  // The search is narrowed to decoding or encoding options, by whether s is an output context, and
  // to the codec's media type.
  int flags = s->oformat ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  char prefix = 0;
  switch (codec->type) {
    case AVMEDIA_TYPE_VIDEO: prefix = 'v'; flags |= AV_OPT_FLAG_VIDEO_PARAM; break;
    case AVMEDIA_TYPE_AUDIO: prefix = 'a'; flags |= AV_OPT_FLAG_AUDIO_PARAM; break;
    case AVMEDIA_TYPE_SUBTITLE: prefix = 's'; flags |= AV_OPT_FLAG_SUBTITLE_PARAM; break;
    default: break;
  }
  const AVClass* cc = ff::avcodec_get_class();
  const AVDictionaryEntry* t = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX walks every entry.
  while ((t = ff::av_dict_get(opts, "", t, AV_DICT_IGNORE_SUFFIX))) {
    std::string key = t->key;
    size_t colon = key.find(':');
    if (colon != std::string::npos) {
      int r = check_stream_specifier(s, st, key.c_str() + colon + 1);
      // A single invalid specifier frees everything collected so far and returns null.
      if (r < 0) {
        ff::av_dict_free(&ret);
        return nullptr;
      }
      if (r == 0) continue;
      // The specifier is removed both for the lookup and from the stored key.
      key.resize(colon);
    }
    const AVClass* pc = codec->priv_class;
    // An entry is kept if the generic codec class or the codec's private class knows the key with
    // matching flags.
    if (ff::av_opt_find(&cc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) ||
        (pc &&
         ff::av_opt_find(&pc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ))) {
      ff::av_dict_set(&ret, key.c_str(), t->value, 0);
    } else if (prefix && key.size() > 1 && key[0] == prefix &&
               ff::av_opt_find(&cc, key.c_str() + 1, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ)) {
      // A key such as "vb" on a video codec is stored as "b" when only the bare name is known.
      ff::av_dict_set(&ret, key.c_str() + 1, t->value, 0);
    }
  }
  return TDictPtr(ret);
}

TStreamInfoOptions& TStreamInfoOptions::operator=(TStreamInfoOptions&& other) noexcept {
  if (this != &other) {
    // The old dictionaries are freed before the other's are taken; moving an object onto itself
    // does nothing.
    Free();
    FDicts = std::move(other.FDicts);
  }
  return *this;
}

TStreamInfoOptions::~TStreamInfoOptions() { Free(); }

void TStreamInfoOptions::Free() {
  // av_dict_free sets each entry to null before the vector is cleared.
  for (AVDictionary*& d : FDicts) ff::av_dict_free(&d);
  FDicts.clear();
}

TStreamInfoOptions setup_find_stream_info_opts(AVFormatContext* s, const AVDictionary* codec_opts) {
  // No streams, or a failed allocation below, gives an empty set.
  if (!s->nb_streams) return {};
  TStreamInfoOptions opts;
  try {
    opts = TStreamInfoOptions(s->nb_streams);
  } catch (const std::bad_alloc&) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Could not alloc memory for stream options.\n");
    return {};
  }
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    AVStream* st = s->streams[i];
    // Each stream gets one dictionary filtered for its decoder, and a stream with no known decoder
    // gets null. release hands the dictionary over to opts.
    opts[i] = filter_codec_opts(codec_opts, ff::avcodec_find_decoder(st->codecpar->codec_id), s, st)
                  .release();
  }
  return opts;
}

}  // namespace vx
