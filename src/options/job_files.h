// The files of a job: opened inputs with their streams, output containers with their
// streams, the I/O guards that make every blocking library call abandonable, and the lists of
// open codecs. Input and output opening live here; the transcoder class derives from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio_filter_graph.h"
#include "filter_pipeline.h"
#include "job_options.h"
#include "owners.h"

namespace vx {

constexpr int VSYNC_AUTO = -1;
constexpr int VSYNC_PASSTHROUGH = 0;
constexpr int VSYNC_CFR = 1;
constexpr int VSYNC_VFR = 2;
constexpr int MAX_STREAMS = 1024;
constexpr int CReportInterval = 500;   // milliseconds
constexpr int CPreviewInterval = 100;  // milliseconds
constexpr int64_t CUnarmed = INT64_MAX;  // an I/O clock that has not been armed

struct TInputFile {
  TInputFormatPtr ctx;
  int32_t eof_reached = 0;
  int32_t ist_index = 0;
  int64_t ts_offset = 0;    // microseconds
  // With -ss on the input: where the asked-for part starts, in job time (microseconds).
  // Decoded pictures before it are dropped and sound is cut to the sample; AV_NOPTS_VALUE
  // without -ss.
  int64_t trim_start = AV_NOPTS_VALUE;
  // What the offset was made of, for -copyts given after the input (a job-wide option
  // counts wherever it stands): the -itsoffset, where reading starts (-ss plus the
  // container's start), whether -ss was given, and whether the offset already keeps the
  // input's own times.
  int64_t input_ts_offset = 0;
  int64_t start_point = 0;
  bool seeks = false;
  bool copy_ts = false;
  int32_t nb_streams = 0;
  int32_t rate_emu = 0;
  // The container gave no start time (raw streams, Ogg whose first pages carry no usable
  // position): the first packet with a timestamp sets the job's origin instead.
  bool origin_from_first_packet = false;
  // An Ogg file: its reader times sound packets ahead of empty ones early (FollowOnOggSound).
  bool ogg = false;
  // -stream_loop: the reads still to come (-1 without end), how far the packets of the read
  // now going on are moved (in loop_time_base), and whether it gave a packet yet.
  int32_t loop = 0;
  int64_t loop_duration = 0;
  AVRational loop_time_base{1, AV_TIME_BASE};
  bool read_since_loop = false;
  // How it was opened, for a filter graph that reads it again itself (a way into a graph of
  // several inputs): the format named with -f (empty when probed) and the demuxer settings.
  std::string forced_format;
  std::vector<std::pair<std::string, std::string>> demuxer_opts;
};

struct TInputStream {
  int32_t file_index = 0;
  int32_t requested_channels = 0;  // audio: -ac on the input side, asked of the decoder
  AVStream* st = nullptr;
  int32_t discard = 1;
  int32_t decoding_needed = 0;
  const AVCodec* avdec = nullptr;
  TCodecContextPtr dec_ctx;  // the decoder's own context (built from the stream's parameters)
  TFramePtr decoded_frame;
  TFramePtr filtered_frame;
  int64_t start = 0;  // wall-clock start of reading, for real-time reading
  int64_t next_pts = AV_NOPTS_VALUE;
  int64_t pts = 0;
  double ts_scale = 1.0;
  int32_t is_start = 1;
  int32_t showed_multi_packet_warning = 0;
  TDictPtr opts;  // decoder options
  int32_t frame_number = 0;
  int32_t decoder_flushed = 0;
  // Decoding time of the first packet read (stream time base); AV_NOPTS_VALUE before.
  int64_t first_dts = AV_NOPTS_VALUE;
  // The packets' decoding clock (microseconds, the input's offset applied): the last packet's
  // decoding time and when the next one is due; AV_NOPTS_VALUE before the first timed packet.
  // A decoder may take packets for a while without giving a picture (a start between key
  // pictures), so jumps of the container's clock are told by this clock, not the pictures'.
  int64_t dts = AV_NOPTS_VALUE;
  int64_t next_dts = AV_NOPTS_VALUE;
  // Where the packets read so far end in presentation time (microseconds, the input's offset
  // applied): a copied stream's end, which its decoding clock trails by the reordering.
  int64_t shown_end = AV_NOPTS_VALUE;
  // Audio: where the next decoded samples belong, counted in samples at sample_pts_rate;
  // keeps time stamps that a container rounds (milliseconds) from jittering.
  int64_t sample_pts = AV_NOPTS_VALUE;
  int32_t sample_pts_rate = 0;
  // Ogg sound (see FollowOnOggSound): where the stream's sound begins and where the last
  // packet of it ends (stream time base, the input's offset applied), empty packets came
  // since, and how much the packets now read are moved on.
  int64_t sound_start = AV_NOPTS_VALUE;
  int64_t sound_end = AV_NOPTS_VALUE;
  bool after_empty = false;
  int64_t early_by = 0;
  // The packets' earliest and latest presentation times (stream time base, moved as read) and
  // the samples of the last decoded sound frame: how long one read of a looped input lasts.
  int64_t min_pts = INT64_MAX;
  int64_t max_pts = INT64_MIN;
  int32_t nb_samples = 0;
  int64_t picture_duration = 0;  // video: the last decoded picture's own duration (microseconds), 0 unknown
  // Video: -r before the input: the pictures are taken as coming at this rate, one after
  // another from 0 (their own times are not used); 0/1 without.
  AVRational framerate{0, 1};
  int64_t cfr_next = 0;  // the number of the next picture at that rate
  // Video: pictures that are shown turned (a phone's display rotation) are encoded upright,
  // unless -noautorotate came before the input.
  int32_t autorotate = 1;
  bool decoder_opened = false;
  // The input's start was checked against this stream's (program and transport streams).
  bool start_checked = false;
  // Audio: the decoded samples, interleaved when the decoder gives planes.
  std::vector<uint8_t> packed_audio;
};

struct TOutputFile {
  TSharedOutputFormat ctx;  // shared by every record in join mode
  TDictPtr opts;            // muxer options for the header
  int32_t ost_index = 0;
  int64_t recording_time = CNoLimit;
  int64_t start_time = 0;
  int64_t limit_filesize = CNoLimit;
  // A stream reached its frame limit: the file takes nothing more (its encoders are still
  // drained at the end).
  bool closed = false;
  // The job was stopped before the file received a packet: it is removed as it closes.
  bool discard = false;
};

struct TOutputStream {
  int32_t file_index = 0;
  int32_t index = 0;
  int32_t source_index = -1;
  AVStream* st = nullptr;
  int32_t encoding_needed = 0;
  std::atomic<int32_t> frame_number{0};  // read by the job thread while an encoder stage counts
  TInputStream* sync_ist = nullptr;  // the input stream whose clock drives this one
  int64_t sync_opts = 0;
  std::vector<std::string> bitstream_filter_names;
  std::vector<TBSFPtr> bitstream_filters;  // built once the stream parameters are known
  const AVCodec* enc = nullptr;
  // The encoder's own context; in join mode the streams of every later set share set 0's.
  std::shared_ptr<AVCodecContext> enc_ctx;
  int64_t max_frames = INT64_MAX;
  AVRational frame_rate{0, 0};
  int32_t force_fps = 0;
  int32_t top_field_first = -1;
  float frame_aspect_ratio = 0;
  std::vector<int64_t> forced_kf_pts;
  int32_t forced_kf_index = 0;
  int32_t audio_channels_map[16] = {0};
  int32_t audio_channels_mapped = 0;
  float rematrix_volume = 1.0f;
  std::string avfilter;  // the stream's filter text (video or audio)
  std::string disposition;  // -disposition: flags over the input stream's ("default+forced", "-default", "0")
  bool user_filters = false;  // video: the pictures went through a filter text
  int64_t sws_flags = SWS_BICUBIC;
  TDictPtr opts;  // encoder options
  int32_t is_past_recording_time = 0;
  int32_t stream_copy = 0;
  std::string attachment_filename;
  int32_t copy_initial_nonkeyframes = 0;
  int32_t not_show_fps = 0;
  int32_t encoder_flushed = 0;
  // Join mode: the stream of set 0 whose container stream, encoder, bitstream filters and
  // pass-1 file this one shares (nullptr for set 0 itself and outside join mode).
  TOutputStream* join_master = nullptr;
  AVCodecID codec_id_join = AV_CODEC_ID_NONE;
  TDictPtr opts_join;
  int64_t last_pts = AV_NOPTS_VALUE;  // stream time base
  int64_t last_dts = AV_NOPTS_VALUE;  // stream time base
  // End of what was handed to the muxer (max of pts + duration), stream time base; the
  // stream's current output time. AV_NOPTS_VALUE before the first packet.
  std::atomic<int64_t> out_end{AV_NOPTS_VALUE};
  AVRational packet_time_base{0, 1};  // time base of the packets this stream receives
  // A copied sound stream: the last decoding time it was given, in the muxer's time base,
  // so that times a coarse source clock rounded keep following the samples.
  int64_t copy_sound_last = AV_NOPTS_VALUE;
  // Quality statistics of the last encoded packet (encoding path): lambda, picture type and
  // the squared errors per plane, as the encoder attaches them to its packets.
  std::atomic<int32_t> last_quality{-1};
  std::atomic<int32_t> last_pict_type{0};
  int32_t last_error_count = 0;
  uint64_t last_error[4] = {0, 0, 0, 0};
  // Video encoding: decoder picture seen at initialisation.
  int32_t video_resample = 0;
  bool pix_fmt_given = false;  // -pix_fmt named the encoder's picture format
  bool size_given = false;     // -s named the encoder's picture size
  int32_t resample_width = 0;
  int32_t resample_height = 0;
  AVPixelFormat resample_pix_fmt = AV_PIX_FMT_NONE;
  // Video encoding: the filters from the decoded pictures to the encoder.
  std::unique_ptr<TVideoFilterPipeline> filters;
  // Video encoding: the last picture sent, which fills a gap before the next one.
  TFramePtr last_picture;
  // How many slots before each of the last three pictures went to the picture before them;
  // at the end the last picture is repeated their middle number of times, so that a
  // stream whose pictures came with gaps keeps its last picture as long as the others.
  int64_t earlier_slots[3] = {0, 0, 0};
  bool end_repeated = false;
  // Audio encoding: packed bytes waiting for a whole encoder frame, and the resampler.
  TFifoPtr fifo;
  TSwrPtr swr;
  // Audio encoding with a filter text: the graph, built at the first samples.
  std::unique_ptr<TAudioFilterGraph> afilters;
  TFramePtr filtered_audio;  // what the graph gives, one frame at a time
  int32_t audio_resample = 0;
  AVSampleFormat resample_sample_fmt = AV_SAMPLE_FMT_NONE;
  int32_t resample_channels = 0;
  int32_t resample_sample_rate = 0;
  TFramePtr output_frame;
  // Video encoding: the encoder settings that go with the next picture (the encoder's
  // context itself may be in use on its stage's thread).
  AVRational pending_sar{0, 0};
  int pending_field_order = -1;
  TFilePtr logfile;  // pass-1 statistics
  // The statistics were written with a packet; an encoder that gives none in its first pass
  // (libvpx) has them written once it is drained.
  bool stats_with_packets = false;

  TOutputStream() = default;
  TOutputStream(const TOutputStream&) = delete;
  TOutputStream& operator=(const TOutputStream&) = delete;
  ~TOutputStream();
  // Frees the graph, the fifo, the resampler and the statistics file.
  void ReleaseWorkState();
};

// One open codec of a transcoder (newest first).
struct TCodecItem {
  void* st = nullptr;  // the TOutputStream or TInputStream
  TCodecItem* Prev = nullptr;
  TCodecItem* Next = nullptr;
};

class TJobFiles : public TJobOptions {
 public:
  TJobFiles();
  ~TJobFiles() override;

  // Opens one input with the options collected in optctx (or octx); the new input's index,
  // or a negative code with LastErrMsg holding the message.
  int opt_input_file(TOptionsContext* octx, const std::string& filename);
  // -to of the file being opened becomes its recording time (-t wins, with a warning); false,
  // with LastErrMsg, when it lies before -ss.
  bool ApplyStopTime(TOptionsContext& o);
  // Creates the output from optctx; its index, or -1 with LastErrMsg holding the message.
  int opt_output_file(const std::string& filename, bool join);
  // An open, seekable file the next output is written into instead of opening its name (the
  // name still chooses the container); -1: open the name. opt_output_file duplicates it and
  // sets this back to -1, so the caller keeps and closes its own.
  int Foutput_descriptor = -1;
  // Join mode: makes input file_index a further output file record that writes into output
  // file 0's container; its index, or -1 with LastErrMsg holding the message.
  int join_output_file(int file_index);

  // Releases the files of a job: outputs (an empty output file is deleted, and so is one
  // marked to discard), streams, inputs.
  void ReleaseFiles();

  // I/O guards: 0 goes on, 1 makes the library give up.
  static int read_interrupt_callback(void* opaque);
  static int write_interrupt_callback(void* opaque);
  // Open-codec lists, under the process-wide codec lock.
  void AddCodecList(TCodecItem*& list, void* rec);
  void RemoveCodecList(TCodecItem*& list, void* rec);
  void EnsureCloseEncoders(TCodecItem*& list);
  void EnsureCloseDecoders(TCodecItem*& list);

  AVFormatContext* Get_output_files(int index) const;

  std::vector<TInputFile> Finput_files;
  std::vector<std::unique_ptr<TInputStream>> Finput_streams;
  std::vector<TOutputFile> Foutput_files;
  std::vector<std::unique_ptr<TOutputStream>> Foutput_streams;
  int Fnb_input_files() const { return static_cast<int>(Finput_files.size()); }
  int Fnb_input_streams() const { return static_cast<int>(Finput_streams.size()); }
  int Fnb_output_files() const { return static_cast<int>(Foutput_files.size()); }
  int Fnb_output_streams() const { return static_cast<int>(Foutput_streams.size()); }

  int64_t FInputDuration = -1;
  int64_t FOutputDuration = -1;
  bool FJoinMode = false;
  int32_t Fnb_output_streams_join = 0;
  int32_t Fusing_stdin = 0;

  // Time-outs in milliseconds; <= 0 disables.
  int32_t FReadTimeout = 30000;
  int32_t FWriteTimeout = 30000;
  AVIOInterruptCB FReadCallback{};
  AVIOInterruptCB FWriteCallback{};
  std::atomic<int64_t> FLastRead{CUnarmed};
  std::atomic<int64_t> FLastWrite{CUnarmed};
  // Stop requests: one stop aborts reads and ends the loops; a second aborts writes too.
  std::atomic<int> FStopRequests{0};
  bool Broken() const { return FStopRequests.load() > 0; }
  std::atomic<bool> FBrokenLogged{false};  // "reading/writing broken" was logged

  TCodecItem* FEncoderList = nullptr;
  TCodecItem* FDecoderList = nullptr;

  // An input has been opened and is about to be probed (the transcoder raises its event).
  virtual void DoBeforeFindStreamInfo(AVFormatContext* /*AFormatContext*/) {}

  // Hooks that need decoded pictures or samples (the hook layer answers; none here).
  virtual bool HasVideoHooks() const { return false; }
  virtual bool HasFrameHooks() const { return false; }
  virtual bool HasPostHooks() const { return false; }
  virtual bool HasAudioHook() const { return false; }

 protected:
  void ResetFiles();
  // Arms a clock with the current time.
  void ArmRead();
  void ArmWrite();

  const AVCodec* find_codec_or_die(const std::string& name, AVMediaType type, bool encoder);
  const AVCodec* choose_decoder(TOptionsContext& o, AVFormatContext* s, AVStream* st);
  void add_input_streams(TOptionsContext& o, AVFormatContext* ic, int file_index);
  void dump_attachment(AVStream* st, const std::string& filename);
  bool assert_file_overwrite(const std::string& filename);

  TOutputStream* new_output_stream(TOptionsContext& o, AVFormatContext* oc, AVMediaType type);
  TOutputStream* new_video_stream(TOptionsContext& o, AVFormatContext* oc);
  TOutputStream* new_audio_stream(TOptionsContext& o, AVFormatContext* oc);
  TOutputStream* new_subtitle_stream(TOptionsContext& o, AVFormatContext* oc);
  TOutputStream* new_data_stream(TOptionsContext& o, AVFormatContext* oc);
  TOutputStream* new_attachment_stream(TOptionsContext& o, AVFormatContext* oc);
  void choose_encoder(TOptionsContext& o, AVFormatContext* s, TOutputStream* ost);
  // 64 comma-separated coefficients into dest.
  void parse_matrix_coeffs(uint16_t* dest, const std::string& str);
  // Creates the output stream for an input stream by its media type; nullptr for a type
  // that cannot be mapped.
  TOutputStream* NewStreamFor(TOptionsContext& o, AVFormatContext* oc, int ist_index);
  // Among the streams made by the current join_output_file call (from `first`), the first of
  // that media type without a source yet.
  TOutputStream* FindOutputStream(size_t first, AVMediaType type);
  // The automatic stream choice of output opening over the input streams in [first, last).
  void ChooseStreams(TOptionsContext& o, AVFormatContext* oc, int first, int last,
                     const std::function<void(int)>& take);

  // Metadata and chapters of a new output; false with FLastErrMsg set on failure.
  bool ApplyMetadata(TOptionsContext& o, AVFormatContext* oc, int file_index);
  int parse_meta_type(const std::string& arg, char& type, std::string& stream_spec, int& index);
  int copy_metadata(const std::string& outspec, const std::string& inspec, AVFormatContext* oc,
                    AVFormatContext* ic, TOptionsContext& o);
  int copy_chapters(int ifile, int ofile, bool copy_meta);

  int opt_map(TOptionsContext* o, const char* opt, const char* arg) override;
  int opt_filter_complex(TOptionsContext* o, const char* opt, const char* arg) override;
  // One chain of a -filter_complex: its input label ("0:v", or empty), output label (or
  // empty) and filter text.
  // A chain of a graph with several ways in keeps one of them as its stream's input; each
  // other way in is read by a source filter the graph gets in front of it (`sources`: the
  // label in `text`, and the way in as written, "1:v").
  struct TComplexChain {
    std::string input, output, text;
    std::string written;  // the graph as given, for messages
    std::vector<std::pair<std::string, std::string>> sources;
    bool named_ends = false;  // `text` names its way in [in] (the others are `sources`)
    bool used = false;
  };
  std::vector<TComplexChain> FComplexChains;
  // The input stream (index among all input streams) a chain takes its frames from.
  int ComplexChainSource(const TComplexChain& chain);
  // A chain that starts with a filter of several pads and no labels ("overlay"): each pad
  // bound to the first input stream of its kind that no pad before it took.
  void BindBarePads(TComplexChain& chain);
  // The input stream a labelled way in ("1:v", "0:a:1") names; graph: the chain, for messages.
  int LabelledSource(const std::string& label, const std::string& graph);
  // The chain's text as the stream runs it: its source filters first.
  std::string ComplexChainText(const TComplexChain& chain);
  // "-map [label]": a map of the chain's input stream carrying the chain.
  bool MapComplexOutput(TOptionsContext& o, const std::string& label);
  std::vector<TComplexChain*> UnlabeledComplexChains();
  int opt_map_channel(TOptionsContext* o, const char* opt, const char* arg) override;
  int opt_streamid(TOptionsContext* o, const char* opt, const char* arg) override;
  // "-target": needs the inputs opened so far to detect the television norm.
  int opt_target(TOptionsContext* o, const char* opt, const char* arg) override;
};

}  // namespace vx
