// The option machinery of a job: option table entries and their flag bits, typed storing into
// transcoder fields or into the per-file option context, per-stream values with stream
// specifiers, and the catch-all route into the codec, format and scaler option sets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "ffapi.h"
#include "owners.h"

namespace vx {

// Flag bits of an option table entry.
enum : uint32_t {
  HAS_ARG = 1,
  OPT_BOOL = 2,
  OPT_EXPERT = 4,
  OPT_STRING = 8,
  OPT_VIDEO = 16,
  OPT_AUDIO = 32,
  OPT_GRAB = 64,
  OPT_INT = 128,
  OPT_FLOAT = 256,
  OPT_SUBTITLE = 512,
  OPT_INT64 = 1024,
  OPT_EXIT = 2048,
  OPT_DATA = 4096,
  OPT_FUNC2 = 8192,
  OPT_OFFSET = 16384,
  OPT_SPEC = 32768,
  OPT_TIME = 65536,
  OPT_DOUBLE = 131072,
};

// The value of one per-stream option; the entry's kind bits say which member is used.
struct TSpecOptUnion {
  std::string str;
  int32_t i = 0;
  int64_t i64 = 0;
  float f = 0;
  double dbl = 0;
};

// One per-stream value: the stream specifier (text after the first ":" of the option word,
// or empty) and the value.
struct TSpecifierOpt {
  std::string specifier;
  TSpecOptUnion u;
};

// A per-stream field: values in the order the words arrived; never replaced in place.
using TSpecifierList = std::vector<TSpecifierOpt>;

// One element of a "-map".
struct TStreamMap {
  int32_t disabled = 0;
  int32_t file_index = 0;
  int32_t stream_index = 0;
  int32_t sync_file_index = 0;
  int32_t sync_stream_index = 0;
  bool from_graph = false;  // "-map [label]" of a -filter_complex chain
  std::string filters;      // that chain's text
};

// One element of a "-map_channel"; -1 marks a muted channel or "any" output.
struct TAudioChannelMap {
  int32_t file_idx = 0;
  int32_t stream_idx = 0;
  int32_t channel_idx = 0;
  int32_t ofile_idx = 0;
  int32_t ostream_idx = 0;
};

constexpr int64_t CNoLimit = INT64_MAX;       // recording_time, limit_filesize
constexpr int32_t CAutoChapters = INT32_MAX;  // chapters_input_file

// The options that apply to the next file to be opened. Texts are empty when absent.
struct TOptionsContext {
  int64_t start_time = 0;
  int64_t start_time_eof = AV_NOPTS_VALUE;  // -sseof: a start counted back from the input's end
  std::string format;
  TSpecifierList codec_names;
  TSpecifierList audio_channels;
  TSpecifierList audio_sample_rate;
  TSpecifierList rematrix_volume;
  TSpecifierList frame_rates;
  TSpecifierList frame_sizes;
  TSpecifierList frame_pix_fmts;
  int64_t input_ts_offset = 0;
  int32_t rate_emu = 0;
  int32_t stream_loop = 0;  // -stream_loop: times the input is read again (-1: without end)
  TSpecifierList ts_scale;
  TSpecifierList dump_attachment;
  TSpecifierList dispositions;
  std::vector<TStreamMap> stream_maps;
  std::vector<TAudioChannelMap> audio_channel_maps;
  int32_t metadata_global_manual = 0;
  int32_t metadata_streams_manual = 0;
  int32_t metadata_chapters_manual = 0;
  std::vector<std::string> attachments;
  int32_t chapters_input_file = CAutoChapters;
  int64_t recording_time = CNoLimit;
  int64_t stop_time = CNoLimit;  // -to: a position, turned into recording_time by the file's opening
  int64_t limit_filesize = CNoLimit;
  float mux_preload = 0;
  float mux_max_delay = 0.7f;
  int32_t video_disable = 0;
  int32_t audio_disable = 0;
  int32_t subtitle_disable = 0;
  int32_t data_disable = 0;
  std::vector<int32_t> streamid_map;
  TSpecifierList metadata;
  TSpecifierList max_frames;
  TSpecifierList bitstream_filters;
  TSpecifierList codec_tags;
  TSpecifierList sample_fmts;
  TSpecifierList qscale;
  TSpecifierList forced_key_frames;
  TSpecifierList force_fps;
  TSpecifierList autorotate;
  TSpecifierList frame_aspect_ratios;
  TSpecifierList rc_overrides;
  TSpecifierList intra_matrices;
  TSpecifierList inter_matrices;
  TSpecifierList top_field_first;
  TSpecifierList metadata_map;
  TSpecifierList copy_initial_nonkeyframes;
  TSpecifierList filters;
};

using TOptFunc = std::function<int(const char* opt, const char* arg)>;
using TOptFunc2 = std::function<int(TOptionsContext* optctx, const char* opt, const char* arg)>;

// Where a stored value goes: a field of the per-file context (the OPT_OFFSET / OPT_SPEC
// entries) or a field of the transcoder.
using TOptOffset =
    std::variant<std::monostate, int32_t TOptionsContext::*, int64_t TOptionsContext::*,
                 float TOptionsContext::*, double TOptionsContext::*,
                 std::string TOptionsContext::*, TSpecifierList TOptionsContext::*>;
using TOptDstPtr = std::variant<std::monostate, int32_t*, int64_t*, float*, double*, std::string*>;

struct TOptDefUnion {
  TOptFunc func_arg;
  TOptFunc2 func2_arg;
  TOptOffset off;
  TOptDstPtr dst_ptr;
};

struct TOptionDef {
  const char* name = nullptr;  // without the leading "-"; nullptr ends a table
  uint32_t flags = 0;
  TOptDefUnion u;
  const char* help = "";
  const char* argname = "";
};

// A table: entries ending with an entry without a name.
using TOptionTable = std::vector<TOptionDef>;

// Text of the last option failure (and of the last ignored-option warning) of this thread.
std::string& GOptionError();

// The entry whose name equals the part of `name` before its first ":", or the terminator.
const TOptionDef& find_option(const TOptionTable& options, const char* name);
// 1 when `arg` was consumed, 0 when not, a negative code on failure. `arg` may be nullptr.
int parse_option(TOptionsContext* optctx, const char* opt, const char* arg,
                 const TOptionTable& options);
// Parses all words; halting mode returns the first failure, otherwise failures are logged
// and skipped. Conversion errors raise in both modes.
int parse_options(TOptionsContext* optctx, const std::vector<std::string>& argv,
                  bool AReturnOnInvalidOption, const TOptionTable& options);
// The index of the word that is option `optname`, or -1.
int locate_option(const std::vector<std::string>& argv, const TOptionTable& options,
                  const char* optname);
// The argument of the first "loglevel" word, else of the first "v" word; nullptr if none.
const char* parse_loglevel(const std::vector<std::string>& argv, const TOptionTable& options);

// Raises "Array too big." when new_size would exceed the element limit; grows the list
// with value-initialised elements.
template <class T>
void grow_array(std::vector<T>& arr, size_t new_size);
[[noreturn]] void RaiseArrayTooBig();
[[noreturn]] void RaiseAllocFailed();

int32_t parse_integer_or_die(const char* opt, const char* arg);
int64_t parse_int64_or_die(const char* opt, const char* arg);
float parse_float_or_die(const char* opt, const char* arg);
double parse_double_or_die(const char* opt, const char* arg);
// Microseconds of a duration (or a date when is_duration is 0).
int64_t parse_time_or_die(const char* context, const char* timestr, int is_duration);

// The catch-all option sets of one transcoder or decoder.
struct TFFOptions {
  SwsContext* sws_opts = nullptr;  // holder of scaler option values only
  AVDictionary* format_opts = nullptr;
  AVDictionary* codec_opts = nullptr;  // keys keep their stream specifier ("b:v")

  TFFOptions() = default;
  TFFOptions(const TFFOptions&) = delete;
  TFFOptions& operator=(const TFFOptions&) = delete;
  ~TFFOptions();
};

void InitOptions(TFFOptions& P, int sws_flags);
void FreeOptions(TFFOptions& P);
// The catch-all: stores the option into the codec, format and/or scaler set.
int DefaultOption(TFFOptions& PO, const char* opt, const char* arg);
// AV_DICT_APPEND for a flags-type option, else 0.
int FLAGS(const AVOption* o);

// 1 when stream st of s matches spec, 0 when not, a negative code for a bad specifier.
int check_stream_specifier(AVFormatContext* s, AVStream* st, const char* spec);
// The codec options of `opts` that apply to one stream of s; nullptr when codec is null or
// a specifier is bad.
TDictPtr filter_codec_opts(const AVDictionary* opts, const AVCodec* codec, AVFormatContext* s,
                           AVStream* st);

// One dictionary per stream for avformat_find_stream_info; owns them.
class TStreamInfoOptions {
 public:
  TStreamInfoOptions() = default;
  explicit TStreamInfoOptions(size_t n) : FDicts(n, nullptr) {}
  TStreamInfoOptions(TStreamInfoOptions&& other) noexcept : FDicts(std::move(other.FDicts)) {}
  TStreamInfoOptions& operator=(TStreamInfoOptions&& other) noexcept;
  ~TStreamInfoOptions();
  bool empty() const { return FDicts.empty(); }
  size_t size() const { return FDicts.size(); }
  AVDictionary** data() { return FDicts.data(); }
  AVDictionary*& operator[](size_t i) { return FDicts[i]; }

 private:
  void Free();
  std::vector<AVDictionary*> FDicts;
};
// Empty when s has no streams.
TStreamInfoOptions setup_find_stream_info_opts(AVFormatContext* s, const AVDictionary* codec_opts);

template <class T>
void grow_array(std::vector<T>& arr, size_t new_size) {
  if (new_size >= static_cast<size_t>(INT32_MAX) / sizeof(T)) RaiseArrayTooBig();
  if (arr.size() >= new_size) return;
  try {
    arr.resize(new_size);
  } catch (const std::bad_alloc&) {
    RaiseAllocFailed();
  }
}

}  // namespace vx
