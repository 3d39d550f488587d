// The transcoder's internals: the job's option settings and files (TJobFiles) and the
// engine that runs them, behind the public face TCustomFFmpeg (vexlo/custom_ffmpeg.h).
// Engine routines that mirror the FFmpeg tool keep its names; the class spans the files of
// src/engine/, one per concern.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decisions.h"
#include "encoder_stage.h"
#include "job_files.h"
#include "owners.h"
#include "vexlo/custom_ffmpeg.h"
#include "vexlo/format_converter.h"
#include "vexlo/platform.h"
#include "vexlo/previewer.h"

namespace vx {

// The planes of a frame as a picture (the first four data pointers and row sizes).
inline TPicture MakePicture(const AVFrame* frame) {
  TPicture p{};
  for (int i = 0; i < 4; ++i) {
    p.data[i] = frame->data[i];
    p.linesize[i] = frame->linesize[i];
  }
  return p;
}

// A new packet; raises FFmpegException when the memory is not there.
TPacketPtr AllocPacket();

// The output side's picture converter and preview state.
struct TPostHookContext {
  TFormatConverter Converter;                // the worker's
  std::shared_ptr<TPreviewer> Previewer;     // guarded by GHookLock; painted without it
  int64_t preview_last_time = 0;             // the worker's
};

// Guards every transcoder's post hook set and previewer; never held while calling out.
std::mutex& GHookLock();

class TTranscoder : public TCustomFFmpeg, public TJobFiles {
 public:
  TTranscoder();
  ~TTranscoder() override;

  // Resets the transcoder for a job; needs the encoder set of libraries loaded.
  void Initialize();
  // Releases everything a job acquired; harmless when repeated.
  void Finalize();

  // --- the public face ---
  void ParseOptions(const std::string& AText) override { TJobOptions::ParseOptions(AText); }
  void ParsePresets(const std::string& AText) override { TJobOptions::ParsePresets(AText); }
  void SetHaltOnInvalidOption(bool AValue) override { HaltOnInvalidOption = AValue; }
  int OpenInputFile(const std::string& AFileName) override { return opt_input_file(nullptr, AFileName); }
  int OpenOutputFile(const std::string& AFileName, bool AJoin) override { return opt_output_file(AFileName, AJoin); }
  int UpdateJoinMode() override;
  const std::string& LastErrMsg() const override { return FLastErrMsg; }
  void SetTimeouts(int32_t AReadTimeout, int32_t AWriteTimeout) override {
    FReadTimeout = AReadTimeout;
    FWriteTimeout = AWriteTimeout;
  }
  void ClearOptions() override { reset_options(optctx, 1, false); }
  void SetOutputDescriptor(int32_t AFileDescriptor) override { Foutput_descriptor = AFileDescriptor; }
  int InputCount() const override { return Fnb_input_files(); }
  int OutputCount() const override { return Fnb_output_files(); }
  AVFormatContext* InputFile(int AIndex) const override;
  AVFormatContext* OutputFile(int AIndex) const override;
  std::shared_ptr<TMyThread> StartConvert(bool AUseThread, TThreadPriority APriority = tpNormal) override;
  void Stop(bool AWait = true) override;
  void StopAndDoTerminate(bool AWait = true) override;
  void Pause() override;
  void Resume() override;
  bool Converting() const override { return FConverting.load(); }
  bool Finished() const override { return FFinished.load(); }
  bool Terminated() const override { return FTerminated.load(); }
  bool FatalException() const override { return FFatalException.load(); }
  std::string FatalMessage() const override;
  int64_t DamagedAt() const override { return FDamagedAt.load(); }
  int64_t OutputDuration() const override { return FOutputDuration; }
  std::vector<const void*> LogSenders() const override;
  TPostHooks PostHooks() const override;
  void SetPostHooks(TPostHooks AValue) override;
  void SetVideoHookBitsPixel(int AValue) override;

  // The sender the transcoder's events carry.
  TCustomFFmpeg* Self() { return this; }

  bool HasVideoHooks() const override;
  bool HasFrameHooks() const override;
  bool HasPostHooks() const override;
  bool HasAudioHook() const override;
  // Encoders the last job ran on threads of their own.
  int EncoderStagesStarted() const { return FStagesStarted; }
  // Transcoders made and not yet destroyed, in the whole process (a leak check for the stress
  // runs: an encoder component that is gone leaves none).
  static int64_t LiveCount();

  // --- counters of a job ---
  std::atomic<int64_t> Fvideo_size{0};  // counted by encoder stages too
  std::atomic<int64_t> Faudio_size{0};
  int64_t Fextra_size = 0;
  int32_t Fnb_frames_dup = 0;
  int32_t Fnb_frames_drop = 0;
  int32_t Fbit_buffer_size = 262144;
  int32_t Fqp_histogram[52] = {0};
  bool FShowDupOrDrop = false;
  TFilePtr Fvstats_file;

 protected:
  void DoConvert();
  void DoTerminate();
  // For a destructor: stops the job unless a stop was asked already (asking again would give
  // up its writes and leave the output without its end), then waits for the worker's end.
  void StopForDestruction();
  // After a stop was asked: lets a paused or unstarted worker run to notice it and, with
  // AWait, waits for the worker's end.
  void LetStopTakeHold(bool AWait);
  void DoBeforeFindStreamInfo(AVFormatContext* AFormatContext) override;
  void transcode();
  int transcode_init();
  int output_packet(TInputStream* ist, int ist_index, const AVPacket* pkt);
  // -shortest: the input ended first. Its decoders give up what they hold, and every output
  // ends where its streams end: what the other decoders still hold past that is not written.
  void EndAtShortest(int file_index);
  // -stream_loop: the input ended and is to be read again. Its decoders give up what they
  // hold (their filters go on), it is read again from its start, and its packets are moved on
  // by what was read so far. False when the start cannot be reached: the input then ends.
  bool RestartInput(TInputFile& ifile);
  // --- stream parameters (stream_params.cpp) ---
  // The picture rate of a source stream for encoding without -r: the container's rate as
  // it is, unless it has none or one no camera gives (a clock's tick taken for a picture's,
  // as variable-rate files and transport streams show); then the rate guessed from the
  // stream's average and its codec, else 25. (The filters still get the container's rate:
  // a picture's length there stays as short as the tool makes it, so pictures that come a
  // little late are not doubled.)
  AVRational SourceFrameRate(const TInputStream* ist) const;
  int StreamCopyParameters(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc);
  // A copied stream keeps the source stream's side data (its display rotation among them);
  // a "rotate" tag given to an output video stream becomes its display rotation.
  int StreamSideData(TOutputStream* ost, TInputStream* ist);
  // An encoded stream: the settings every type shares, then its type's, then the two-pass
  // statistics files. Each step sets FLastErrMsg where it fails.
  int EncodingParameters(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc, int position);
  int EnsureEncoderContext(TOutputStream* ost);
  // Codec, tag, sample bits and chroma siting from the source; the encoder; "-strict".
  void CommonEncoderSettings(TOutputStream* ost, const AVCodecParameters* dpar);
  int AudioEncodingParameters(TOutputStream* ost, TInputStream* ist);
  int AllocAudioFifo(TOutputStream* ost);
  // Rate, sample format and layout the stream's audio filters deliver, where not given.
  int AudioFormatFromFilters(TOutputStream* ost, const AVCodecParameters* dpar);
  // The sample rate (and the time base it gives) and the sample format the encoder takes.
  void SettleAudioRateAndFormat(TOutputStream* ost, const AVCodecParameters* dpar);
  // The channel layout: "-map_channel"'s count, else the source's; always one with an order.
  int SettleAudioChannels(TOutputStream* ost, const AVCodecParameters* dpar);
  // A layout the encoder takes, where it names them and the one chosen is not among them.
  void EncoderLayout(TOutputStream* ost, bool from_source);
  // Asks the decoder to mix down where the input's "-ac" wants it and the decoder can; the
  // number of channels the decoder then gives.
  int DecoderDownmix(TOutputStream* ost, TInputStream* ist);
  int VideoEncodingParameters(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc);
  // The pixel format the encoder takes and the picture size.
  int SettlePictureFormat(TOutputStream* ost, const AVCodecParameters* dpar);
  // What the source gives, and whether the encoder's pictures differ from it.
  void NoteVideoSource(TOutputStream* ost, const AVCodecParameters* dpar);
  // The stream's filter graphs; FLastErrMsg says why they cannot be made.
  int OpenVideoFilters(TInputStream* ist, TOutputStream* ost);
  // The output's picture rate and the encoder's time base.
  void SettleVideoFrameRate(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc);
  void SubtitleEncodingParameters(TOutputStream* ost, const AVCodecParameters* dpar);
  // The statistics file of a pass-1 or pass-2 encoding (libx264 is given its name).
  int TwoPassStatistics(TOutputStream* ost, int position);
  int JoinedEncodingParameters(TOutputStream* ost, TInputStream* ist);
  void choose_sample_rate(AVCodecContext* c, const AVCodec* codec);
  void choose_sample_fmt(AVCodecContext* c, const AVCodec* codec);
  void choose_pixel_fmt(AVCodecContext* c, const AVCodec* codec);
  // The formats an encoder takes, as the graph may choose from them (empty: any).
  static std::vector<AVPixelFormat> EncoderPixelFormats(const AVCodecContext* c, const AVCodec* codec);
  // --- opening the codecs (codec_open.cpp) ---
  void assert_codec_experimental(AVCodecContext* c, const AVCodec* codec, bool encoder);
  int OpenEncoder(TOutputStream* ost, std::string& error);
  int init_input_stream(int ist_index, std::string& error);
  // --- decoding (decode.cpp) ---
  // Sends one packet (nullptr drains) and hands every frame that comes out to on_frame;
  // returns a negative code on a decoding error.
  int DecodePacket(TInputStream* ist, const AVPacket* pkt, const std::function<int(AVFrame*)>& on_frame);
  int transcode_audio(TInputStream* ist, int ist_index, const AVPacket* pkt);
  int transcode_video(TInputStream* ist, int ist_index, const AVPacket* pkt);
  int transcode_subtitles(TInputStream* ist, int ist_index, const AVPacket* pkt);
  // --- video path (video_out.cpp) ---
  int configure_video_filters(TInputStream* ist, TOutputStream* ost);
  void pre_process_video_frame(TInputStream* ist, AVFrame* frame);
  // Takes every picture the stream's graph has ready (ending the graph first when flush).
  void DrainVideoFilter(TInputStream* ist, int ist_index, TOutputStream* ost, bool flush);
  void do_video_out(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, AVFrame* in_picture,
                    int* frame_size, float quality);
  static std::vector<std::pair<std::string, std::string>> UprightFilters(const TInputStream* ist);
  void RepeatLastPicture(AVFormatContext* s, TOutputStream* ost, int* frame_size, float quality);
  void EncodeSlots(AVFormatContext* s, TOutputStream* ost, AVFrame* in_picture, int64_t nb_frames, int64_t nb_earlier,
                   int* frame_size, float quality);
  void do_video_stats(AVFormatContext* os, TOutputStream* ost, int frame_size);
  // A writable copy of a picture for the output hooks; nullptr (logged) when memory fails.
  AVFrame* OutputPictureFor(const AVFrame* picture);
  // --- audio path (audio_out.cpp) ---
  void AdjustVolume(uint8_t* data, size_t size, AVSampleFormat fmt);
  struct TAudioIn;
  void MapChannels(TOutputStream* ost, TAudioIn& in);
  void PrepareResampler(TOutputStream* ost, TInputStream* ist, const AVFrame* frame, const TAudioIn& in);
  // Pads, trims or stretches the audio to its clock (`time`: where the samples belong, in
  // microseconds); false when nothing is left to write.
  bool KeepAudioInStep(TOutputStream* ost, TInputStream* ist, TAudioIn& in, int64_t time);
  void do_audio_out(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, const AVFrame* frame,
                    const uint8_t* buf, int size);
  // The samples through the stream's filter text, then on to the encoder.
  void FilterAudio(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, const AVFrame* frame,
                   const TAudioIn& in);
  // Takes every frame the stream's audio graph has ready (ending the graph first when flush).
  void DrainAudioFilter(TOutputStream* ost, TInputStream* ist, bool flush);
  // Volume and clock kept, resampled, cut into encoder frames.
  void AudioToEncoder(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, const AVFrame* frame,
                      TAudioIn in, int64_t time);
  // Encoder-ready packed samples into the fifo (or straight to an encoder of any frame size).
  void AudioToFifo(AVFormatContext* s, TOutputStream* ost, const uint8_t* data, int size);
  // What the resampler still holds, at the end of the stream.
  void FlushResampler(AVFormatContext* s, TOutputStream* ost);
  int encode_audio_frame(AVFormatContext* s, TOutputStream* ost, const uint8_t* buf, int buf_size);
  void do_subtitle_out(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, AVSubtitle* sub,
                       int64_t pts);
  // --- hooks (hooks.cpp) ---
  // Changes the post hook set; returns the previewer that goes with the preview (it is
  // freed by the caller, after the lock).
  std::shared_ptr<TPreviewer> ChangePostHooksLocked(TPostHooks value);
  // One video hook on one picture; whether its bitmap is ready for a preview.
  bool DoVideoHook(TJobVideoHookEvent& event, TFormatConverter& converter, TPicture* picture, AVPixelFormat pix_fmt,
                   int width, int height, int frame_number, int64_t pts);
  // The output frame and video hooks on a picture about to be encoded.
  bool OutputVideoHooks(AVFrame* picture, int frame_number, int64_t pts);
  void DoPostHooks(AVFrame* picture, bool bitmap_ready, int frame_number, int64_t pts);
  // The input frame hook, then the input video hook or else the frame-hook modules.
  void InputHooks(TInputStream* ist, AVFrame* work);
  // --- encoders ---
  // Sends a frame (nullptr drains) and writes every packet that comes out; the bytes written.
  int EncodeFrame(AVFormatContext* s, TOutputStream* ost, const AVFrame* frame);
  // Drains the encoders of the first `count` output streams that were not drained yet.
  void flush_encoders(size_t count);
  // Hands a frame (nullptr drains) to the stream's encoder: to its stage when it has one,
  // else encoded at once. The bytes written (0 when a stage took it).
  int SubmitFrame(AVFormatContext* s, TOutputStream* ost, const AVFrame* frame);
  // What a stage does with one piece of work: the picture's settings, then EncodeFrame.
  void RunEncodeWork(AVFormatContext* s, TOutputStream* ost, TEncodeWork& work);
  // Whether the job's encoders get threads of their own (decided from its outputs).
  bool WantsEncoderStages() const;
  // Gives the encoders of a job that has more than one costly stage threads of their own.
  void StartEncoderStages();
  // Waits until every stage has encoded what it was given; rethrows a stage's failure.
  void WaitEncoderStagesIdle();
  // Waits for the stages' work and ends their threads; rethrows a stage's failure.
  void FinishEncoderStages();
  // Ends the stages' threads, dropping their work (a job that failed).
  void AbortEncoderStages();
  // --- join mode (join.cpp) ---
  void ReopenEncoders();
  // The joint after input j: drains its set, renews the encoders, carries the clocks on.
  void JoinNextInput(int j);
  // --- the muxer (mux.cpp) ---
  // One packet of a stream, copied or encoded: counted against the frame limit (encoded
  // pictures are counted where they are encoded), then on through the bitstream filters.
  void write_frame(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost);
  // Through the stream's bitstream filters from the `first` on (nullptr drains that one).
  void FilterAndWrite(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost, size_t first);
  // Into the muxer's time base, timestamps it accepts, the interleaved write (under FMuxLock).
  void WriteToMuxer(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost);
  // At the end: what the bitstream filters still hold, then the files' trailers.
  void FlushBitstreamFilters();
  void WriteTrailers();
  // --- the loop (transcode_loop.cpp) ---
  int check_output_constraints(TInputStream* ist, int ist_index, TOutputStream* ost);
  void do_streamcopy(TInputStream* ist, TOutputStream* ost, const AVPacket* pkt);
  void rate_emu_sleep(TInputStream* ist);
  void Cleanup();
  // --- the progress report and the stream mapping (report.cpp) ---
  void print_report(int64_t cur_time, int64_t timer_start, bool is_last_report, int file_index);
  // The output's expected length for a progress report that reached `reached`
  // (microseconds): the inputs' or the -t length; estimated from the bytes read against the
  // file's size where the container gives none or a wrong one; what was reached at the end.
  int64_t ExpectedDuration(int64_t reached, bool is_last_report) const;
  // reached × size / bytes read of a single plain-file input; -1 when not known.
  int64_t EstimateFromBytesRead(int64_t reached) const;
  void DumpInformation();
  void print_sdp();
  // --- more of the loop (transcode_loop.cpp) ---
  // Current output time of a stream in microseconds, AV_NOPTS_VALUE before its first packet.
  int64_t OutputTime(const TOutputStream* ost) const;
  // The loop's steps: the clocks that choose the next read, join mode's frame limit, the
  // timestamps of a packet read, a packet's way to the outputs, and the job's end.
  std::vector<TStreamClock> StreamClocks();
  bool JoinedInputAtLimit(int join_index) const;
  void AdjustTimestamps(TInputFile& ifile, TInputStream* ist, AVPacket* pkt);
  // Moves the stream's decoding clock past a packet (its decoding time and duration).
  void AdvanceDecodingClock(TInputStream* ist, const AVPacket* pkt);
  // An empty sound packet is dropped (true): it holds nothing to decode or copy, and no time.
  bool DropEmptySound(TInputStream* ist, const AVPacket* pkt);
  // Ogg sound timed early by the empty packets after it follows on from the sound before.
  void FollowOnOggSound(const TInputFile& ifile, TInputStream* ist, AVPacket* pkt);
  void ProcessPacket(TInputFile& ifile, AVPacket* pkt);
  // Notes the first place the input was found damaged (see DamagedAt).
  void MarkDamaged(int64_t at);
  void CheckInputEnd(const TInputFile& ifile);
  int64_t Flast_read_time = 0;  // input time of the last packet read, microseconds
  int64_t Flast_read_end = 0;   // the latest end of a packet read, microseconds
  void FinishJob(int64_t timer_start);

  // The job's state as the public face reports it.
  std::atomic<bool> FConverting{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFatalException{false};
  std::atomic<int64_t> FDamagedAt{-1};
  // Set while RestartInput drains the decoders: their filters are not ended.
  bool FRestartingInput = false;

  mutable std::mutex FOutcomeLock;
  std::string FFatalMessage;  // guarded by FOutcomeLock
  std::shared_ptr<TMyThread> FThread;  // guarded by FThreadLock
  mutable std::mutex FThreadLock;
  TEvent FStopEvent{true};
  TEvent FTermEvent{true};
  std::atomic<std::thread::id> FWorkerId{};  // the worker of the running job
  std::atomic<bool> FTermScheduled{false};   // a notifier delivers the termination

  // Working buffers; they grow and are reused.
  std::vector<uint8_t> Faudio_buf;       // resampler output
  std::vector<uint8_t> Faudio_frame;     // one encoder frame out of the fifo
  std::vector<uint8_t> Finput_tmp;       // decoded audio with inserted silence
  std::vector<uint8_t> Fchannel_tmp;     // decoded audio with mapped channels
  std::vector<uint8_t> Fsubtitle_out;    // one encoded subtitle
  // Encoder stages by output stream (nullptr: encoded on the job thread), and the lock the
  // muxers are written under while stages run.
  std::vector<std::unique_ptr<TEncoderStage>> FStages;
  std::atomic<int> FStagesStarted{0};
  std::mutex FMuxLock;
  TFramePtr FInputPicture;               // copy of a decoded picture for deinterlacing and hooks
  TFramePtr FOutputPicture;              // copy of a picture to be encoded, for the output hooks
  TFormatConverter FInputVideoHook;
  TPostHookContext FOutputVideoHook;
  // The graphics card named by -vaapi_device, opened by the first video filters that need it.
  TBufferRefPtr FHwDevice;
  TPostHooks FPostHooks = 0;             // guarded by GHookLock
  bool FPostHooksChanged = false;        // guarded by GHookLock
  bool FSameQuantWarned = false;

 private:
  void SetFatal(const std::string& msg);
  std::shared_ptr<TMyThread> CurrentThread() const;
  std::vector<bool> no_packet;
};

}  // namespace vx
