// The option side of a transcoder: its option table, the settings the table writes, the
// per-file option context, the catch-all option sets and the handlers of the option words.
// The transcoder class derives from it.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "vexlo/exceptions.h"
#include "vexlo/format.h"
#include "frame_hook_chain.h"
#include "options.h"
#include "vexlo/option_text.h"

namespace vx {

// The library log level names of "loglevel" and "v".
struct TLogLevelName {
  const char* name;
  int level;
};
extern const TLogLevelName log_levels[8];

class TJobOptions {
 public:
  TJobOptions();
  virtual ~TJobOptions();
  TJobOptions(const TJobOptions&) = delete;
  TJobOptions& operator=(const TJobOptions&) = delete;

  // Parses one option text into optctx and the settings; raises FFmpegException on a
  // failure when HaltOnInvalidOption is true, else logs and skips failing words.
  void ParseOptions(const std::string& text);
  // Applies preset text (key=value lines, "<CRLF>" also ends a line) to optctx and the
  // catch-all sets; raises FFmpegException on a failure when HaltOnInvalidOption is true.
  void ParsePresets(const std::string& text);
  // Empties a per-file context; an input's reset keeps recording_time. free_options frees
  // the catch-all sets, otherwise they are created afresh.
  void reset_options(TOptionsContext& o, int is_input, bool free_options);
  // Builds the option table once.
  void InitOptionDef();
  const TOptionTable& OptionTable() const { return _options; }

  // Stores the message in FLastErrMsg, logs it at fatal level and raises FFmpegException.
  [[noreturn]] void RaiseException(const std::string& msg);
  template <class A0, class... A>
  [[noreturn]] void RaiseException(std::string_view fmt, const A0& a0, const A&... args) {
    RaiseException(Format(fmt, a0, args...));
  }

  // Reacts to an option a demuxer, muxer or codec left in its dictionary.
  void assert_avoptions(const AVDictionary* m);

  // Bits per pixel of the bitmaps handed to the video hooks: 8, 15, 16, 24 or 32;
  // raises "Invalid BitsPixel %d" otherwise.
  virtual void SetVideoHookBitsPixel(int value);
  int VideoHookBitsPixel() const { return FVideoHookBitsPixel; }

  const std::string& LastErrMsg() const { return FLastErrMsg; }

  // Per-stream lookups: the last element whose specifier matches the stream wins; `out`
  // keeps the caller's default when none matches. Returns whether one matched.
  bool MATCH_PER_STREAM_OPT_codec_names_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_audio_channels_i(TOptionsContext& o, AVFormatContext* s, AVStream* st, int32_t& out);
  bool MATCH_PER_STREAM_OPT_audio_sample_rate_i(TOptionsContext& o, AVFormatContext* s, AVStream* st, int32_t& out);
  bool MATCH_PER_STREAM_OPT_rematrix_volume_f(TOptionsContext& o, AVFormatContext* s, AVStream* st, float& out);
  bool MATCH_PER_STREAM_OPT_frame_rates_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_frame_sizes_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_frame_pix_fmts_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_ts_scale_dbl(TOptionsContext& o, AVFormatContext* s, AVStream* st, double& out);
  bool MATCH_PER_STREAM_OPT_max_frames_i64(TOptionsContext& o, AVFormatContext* s, AVStream* st, int64_t& out);
  bool MATCH_PER_STREAM_OPT_bitstream_filters_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_codec_tags_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_sample_fmts_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_qscale_dbl(TOptionsContext& o, AVFormatContext* s, AVStream* st, double& out);
  bool MATCH_PER_STREAM_OPT_forced_key_frames_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_force_fps_i(TOptionsContext& o, AVFormatContext* s, AVStream* st, int32_t& out);
  bool MATCH_PER_STREAM_OPT_autorotate_i(TOptionsContext& o, AVFormatContext* s, AVStream* st, int32_t& out);
  bool MATCH_PER_STREAM_OPT_frame_aspect_ratios_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_rc_overrides_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_intra_matrices_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_inter_matrices_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_top_field_first_i(TOptionsContext& o, AVFormatContext* s, AVStream* st, int32_t& out);
  bool MATCH_PER_STREAM_OPT_copy_initial_nonkeyframes_i(TOptionsContext& o, AVFormatContext* s, AVStream* st, int32_t& out);
  bool MATCH_PER_STREAM_OPT_filters_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);
  bool MATCH_PER_STREAM_OPT_dispositions_str(TOptionsContext& o, AVFormatContext* s, AVStream* st, std::string& out);

  // true (the default): invalid options are fatal; false: they are logged and skipped.
  bool HaltOnInvalidOption = true;

  // --- settings written by the option table; they hold for the whole job ---
  int32_t Ffile_overwrite = 0;
  int32_t Fno_file_overwrite = 0;
  int32_t Fdo_pkt_dump = 0;
  int32_t Fdo_hex_dump = 0;
  int32_t Floop_input = 0;   // option value only
  int32_t Floop_output = -1; // option value only
  int32_t Faudio_sync_method = 0;
  float Faudio_drift_threshold = 0.1f;
  int32_t Fcopy_ts = 0;
  int32_t Fcopy_tb = -1;
  int32_t Fopt_shortest = 0;
  // Encoders run on threads of their own where a job has more than one costly stage.
  int32_t Fstage_threads = 1;
  float Fdts_delta_threshold = 10.0f;
  int32_t Fexit_on_error = 0;
  int32_t Fprint_stats = 1;
  int32_t Fframe_bits_per_raw_sample = 0;
  int32_t Fintra_only = 0;
  int32_t Fvideo_discard = 0;
  int32_t Fsame_quant = 0;
  int32_t Fdo_deinterlace = 0;
  int32_t Fdo_psnr = 0;
  int32_t Fintra_dc_precision = 8;
  int32_t Fqp_hist = 0;
  int32_t Faudio_volume = 256;
  int32_t Finput_sync = 0;
  std::string Fvideo_codec_name;  // empty when absent
  std::string Faudio_codec_name;
  std::string Fsubtitle_codec_name;
  std::string Fvstats_filename;
  // The VA-API render node the filters upload pictures to and the hardware encoders use;
  // empty: none.
  std::string Fvaapi_device;
  bool Fusing_vhook = false;
  TFrameHookEntry* FFirstHook = nullptr;
  int32_t Fdo_pass = 0;
  std::string Fpass_logfilename_prefix;
  int32_t Fvideo_sync_method = -1;  // VSYNC_AUTO

  TFFOptions FOptions;
  TOptionsContext optctx;

 protected:
  // Restores every setting above to its value for a new job and resets optctx.
  void ResetJobOptions();
  // Releases what option parsing acquired: optctx contents, the catch-all sets, the hook chain.
  void ReleaseJobOptions();

  // --- handlers of the option words; 0 or a negative code, the message in GOptionError ---
  int opt_ignore(const char* opt, const char* arg);
  int opt_skip(const char* opt, const char* arg);
  int opt_not_support(const char* opt, const char* arg);
  int opt_frame_crop(const char* opt, const char* arg);
  int opt_pad(const char* opt, const char* arg);
  int opt_loglevel(const char* opt, const char* arg);
  int opt_codec_debug(const char* opt, const char* arg);
  int opt_max_alloc(const char* opt, const char* arg);
  int opt_default(const char* opt, const char* arg);
  int opt_video_channel(const char* opt, const char* arg);
  int opt_video_standard(const char* opt, const char* arg);
  int opt_video_codec(TOptionsContext* o, const char* opt, const char* arg);
  int opt_audio_codec(TOptionsContext* o, const char* opt, const char* arg);
  int opt_subtitle_codec(TOptionsContext* o, const char* opt, const char* arg);
  int opt_data_codec(TOptionsContext* o, const char* opt, const char* arg);
  int opt_video_frames(TOptionsContext* o, const char* opt, const char* arg);
  int opt_audio_frames(TOptionsContext* o, const char* opt, const char* arg);
  int opt_data_frames(TOptionsContext* o, const char* opt, const char* arg);
  int opt_audio_qscale(TOptionsContext* o, const char* opt, const char* arg);
  int opt_video_filters(TOptionsContext* o, const char* opt, const char* arg);
  int opt_audio_filters(TOptionsContext* o, const char* opt, const char* arg);
  int opt_old2new(TOptionsContext* o, const char* opt, const char* arg);
  int opt_vstats(const char* opt, const char* arg);
  int opt_vstats_file(const char* opt, const char* arg);
  int opt_vaapi_device(const char* opt, const char* arg);
  int opt_attach(TOptionsContext* o, const char* opt, const char* arg);
  int opt_recording_timestamp(TOptionsContext* o, const char* opt, const char* arg);
  int add_frame_hooker(const char* opt, const char* arg);
  int opt_VideoHookBitsPixel(const char* opt, const char* arg);
  int opt_TimeStart(TOptionsContext* o, const char* opt, const char* arg);
  int opt_TimeLength(TOptionsContext* o, const char* opt, const char* arg);
  int opt_bitrate(TOptionsContext* o, const char* opt, const char* arg);
  int opt_qscale(TOptionsContext* o, const char* opt, const char* arg);
  // Stream maps, targets, presets, passes and sync; the output side implements them.
  virtual int opt_map(TOptionsContext* o, const char* opt, const char* arg);
  virtual int opt_filter_complex(TOptionsContext* o, const char* opt, const char* arg);
  virtual int opt_map_channel(TOptionsContext* o, const char* opt, const char* arg);
  virtual int opt_streamid(TOptionsContext* o, const char* opt, const char* arg);
  virtual int opt_target(TOptionsContext* o, const char* opt, const char* arg);
  virtual int opt_preset(TOptionsContext* o, const char* opt, const char* arg);
  virtual int opt_pass(const char* opt, const char* arg);
  virtual int opt_passlogfile(const char* opt, const char* arg);
  virtual int opt_vsync(const char* opt, const char* arg);

  // Parses one word with its argument against the table (the handlers that rewrite words);
  // 0 or the negative code.
  int parse_word(TOptionsContext* o, const std::string& opt, const char* arg);
  // A handler's refusal of an option this build cannot apply.
  int NotAvailable(const char* opt);

  std::string FLastErrMsg;
  int FVideoHookBitsPixel = 24;
  TOptionTable _options;
  const TOptionTable* options = nullptr;  // the table in use once built

 private:
  // Words handed to frame-hook modules; kept for the rest of the job.
  struct THookWords {
    std::vector<std::string> words;
    std::vector<char*> argv;
  };
  std::list<THookWords> FHookWords;
};

}  // namespace vx
