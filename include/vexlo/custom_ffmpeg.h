// The transcoder: one conversion job from option text to the muxer, run on the caller's
// thread or on a worker thread of its own, with progress and termination events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/format_converter.h"
#include "vexlo/job_files.h"
#include "vexlo/platform.h"
#include "vexlo/previewer.h"

namespace vx {

class TCustomFFmpeg;

using TProgressEvent = std::function<void(void* Sender, int AFileIndex, int AFrameNumber, int AFPS,
                                          float AQuality, float ABitRate, int64_t ACurrentSize,
                                          int64_t ACurrentDuration, int64_t ATotalDuration)>;
using TTerminateEvent = std::function<void(void* Sender)>;
using TAudioHookEvent = std::function<void(void* Sender, int64_t APTS, uint8_t* ASample, int ASize,
                                           int ASampleRate, int AChannels, AVSampleFormat ASampleFormat)>;
// The handler may draw on the bitmap; AUpdate (arrives true) writes it back into the picture,
// AStopHook (arrives false) detaches the hook for the rest of the job.
using TVideoHookEvent = std::function<void(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS,
                                           bool& AUpdate, bool& AStopHook)>;
using TFrameHookEvent = std::function<void(void* Sender, TPicture* APicture, AVPixelFormat APixFmt,
                                           int AFrameNumber, int AWidth, int AHeight, int64_t APTS)>;
using TPreviewBitmapEvent = std::function<void(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS)>;

// Post hooks: a preview window, or a bitmap event; the set is one byte, bit n for member n.
enum TPostHook { phPreview = 0, phBitmap = 1, phHBITMAP = 2 };
using TPostHooks = uint8_t;
constexpr TPostHooks PostHook(TPostHook h) { return static_cast<TPostHooks>(1u << h); }

// The output side's picture converter and preview state.
struct TPostHookContext {
  TFormatConverter Converter;
  std::unique_ptr<TPreviewer> Previewer;
  int64_t preview_last_time = 0;
  int64_t preview_cur_time = 0;
};

// Guards every transcoder's post hook set and previewer.
std::mutex& GHookLock();

class TCustomFFmpeg : public TJobFiles {
 public:
  TCustomFFmpeg();
  ~TCustomFFmpeg() override;

  // Resets the transcoder for a job; needs the encoder set of libraries loaded.
  void Initialize();
  // Releases everything a job acquired; harmless when repeated.
  void Finalize();

  // Starts the job: without a thread it runs here and returns nullptr when it has ended;
  // with a thread it returns the worker, created suspended (Resume starts it). A
  // transcoder runs at most one job.
  std::shared_ptr<TMyThread> StartConvert(bool AUseThread, TThreadPriority APriority = tpNormal);
  // Asks the job to stop; a second call also gives up writes. With AWait, returns once the
  // worker has finished (a main thread keeps serving queued calls meanwhile).
  void Stop(bool AWait = true);
  // Stops a running job, or reports the termination of one that never ran.
  void StopAndDoTerminate(bool AWait = true);
  void Pause();
  void Resume();
  // Join mode: after the output was opened with join, makes every further input feed it; 0,
  // or -1 with LastErrMsg set (the output is then removed and join mode is off).
  int UpdateJoinMode();

  bool Converting() const { return FConverting.load(); }
  bool Finished() const { return FFinished.load(); }
  bool Terminated() const { return FTerminated.load(); }
  bool FatalException() const { return FFatalException.load(); }
  std::string FatalMessage() const;
  int64_t OutputDuration() const { return FOutputDuration; }

  // Minimum wall-clock gap between progress reports, in microseconds.
  int64_t ReportInterval = 500000;
  int64_t PreviewInterval = 100000;

  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;
  TAudioHookEvent OnAudioHook;
  TVideoHookEvent OnInputVideoHook;
  TVideoHookEvent OnOutputVideoHook;
  TFrameHookEvent OnInputFrameHook;
  TFrameHookEvent OnOutputFrameHook;
  TPreviewBitmapEvent OnPreviewBitmap;

  // Post hooks in force; may be changed from any thread at any time.
  TPostHooks PostHooks() const;
  void SetPostHooks(TPostHooks value);
  // Bits per pixel of the video hooks' bitmaps (8, 15, 16, 24, 32).
  void SetVideoHookBitsPixel(int value) override;
  bool HasVideoHooks() const override;
  bool HasFrameHooks() const override;
  bool HasPostHooks() const override;
  bool HasAudioHook() const override;

  // --- counters of a job ---
  int64_t Fvideo_size = 0;
  int64_t Faudio_size = 0;
  int64_t Fextra_size = 0;
  int32_t Fnb_frames_dup = 0;
  int32_t Fnb_frames_drop = 0;
  int32_t Fbit_buffer_size = 262144;
  int32_t Fqp_histogram[52] = {0};
  bool FShowDupOrDrop = false;
  FILE* Fvstats_file = nullptr;  // owned

 protected:
  void DoConvert();
  void DoTerminate();
  // Called by Finalize before the files of the job are released.
  virtual void ReleasingFiles() {}
  void transcode();
  int transcode_init();
  int init_input_stream(int ist_index, std::string& error);
  int output_packet(TInputStream* ist, int ist_index, const AVPacket* pkt);
  // --- initialisation of encoded streams (encode_init.cpp) ---
  int StreamCopyParameters(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc);
  int EncodingParameters(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc, int position);
  int JoinedEncodingParameters(TOutputStream* ost, TInputStream* ist);
  int OpenEncoder(TOutputStream* ost, std::string& error);
  void choose_sample_rate(AVCodecContext* c, const AVCodec* codec);
  void choose_sample_fmt(AVCodecContext* c, const AVCodec* codec);
  void choose_pixel_fmt(AVCodecContext* c, const AVCodec* codec);
  void assert_codec_experimental(AVCodecContext* c, const AVCodec* codec, bool encoder);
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
  void do_video_stats(AVFormatContext* os, TOutputStream* ost, int frame_size);
  // A writable copy of a picture for the output hooks; nullptr (logged) when memory fails.
  AVFrame* OutputPictureFor(const AVFrame* picture);
  // --- audio path (audio_out.cpp) ---
  void AdjustVolume(uint8_t* data, size_t size, AVSampleFormat fmt);
  void do_audio_out(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, const AVFrame* frame,
                    const uint8_t* buf, int size);
  int encode_audio_frame(AVFormatContext* s, TOutputStream* ost, const uint8_t* buf, int buf_size);
  void do_subtitle_out(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, AVSubtitle* sub,
                       int64_t pts);
  // --- hooks (hooks.cpp) ---
  void _SetPostHooks(TPostHooks value);
  static void ResetPostHostContext(TPostHookContext& context);
  // One video hook on one picture; whether its bitmap is ready for a preview.
  bool DoVideoHook(TVideoHookEvent& event, TFormatConverter& converter, TPicture* picture, AVPixelFormat pix_fmt,
                   int width, int height, int frame_number, int64_t pts);
  // The output frame and video hooks on a picture about to be encoded.
  bool _DoVideoHook(AVFrame* picture, int frame_number, int64_t pts);
  void DoPostHooks(AVFrame* picture, bool bitmap_ready, int frame_number, int64_t pts);
  // The input frame hook, then the input video hook or else the frame-hook modules.
  void InputHooks(TInputStream* ist, AVFrame* work);
  // --- encoders ---
  // Sends a frame (nullptr drains) and writes every packet that comes out; the bytes written.
  int EncodeFrame(AVFormatContext* s, TOutputStream* ost, const AVFrame* frame);
  // Drains the encoders of the first `count` output streams that were not drained yet.
  void flush_encoders(size_t count);
  // --- join mode (join.cpp) ---
  void ReopenEncoders();
  // The joint after input j: drains its set, renews the encoders, carries the clocks on.
  void JoinNextInput(int j);
  int check_output_constraints(TInputStream* ist, int ist_index, TOutputStream* ost);
  void do_streamcopy(TInputStream* ist, TOutputStream* ost, const AVPacket* pkt);
  void write_frame(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost);
  void WriteToMuxer(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost);
  void FilterAndWrite(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost, size_t first);
  void FlushBitstreamFilters();
  void rate_emu_sleep(TInputStream* ist);
  void Cleanup();
  void print_report(int64_t cur_time, int64_t timer_start, bool is_last_report, int file_index);
  void DumpInformation();
  void print_sdp();
  // Current output time of a stream in microseconds, AV_NOPTS_VALUE before its first packet.
  int64_t OutputTime(const TOutputStream* ost) const;

  std::atomic<bool> FConverting{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFatalException{false};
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
  std::vector<uint8_t> Finput_tmp;       // decoded audio with inserted silence
  std::vector<uint8_t> Fchannel_tmp;     // decoded audio with mapped channels
  std::vector<uint8_t> Fsubtitle_out;    // one encoded subtitle
  TFramePtr FInputPicture;               // copy of a decoded picture for deinterlacing and hooks
  TFramePtr FOutputPicture;              // copy of a picture to be encoded, for the output hooks
  TFormatConverter FInputVideoHook;
  TPostHookContext FOutputVideoHook;
  TPostHooks FPostHooks = 0;             // guarded by GHookLock
  bool FPostHooksChanged = false;        // guarded by GHookLock
  bool FSameQuantWarned = false;

 private:
  void SetFatal(const std::string& msg);
  std::shared_ptr<TMyThread> CurrentThread() const;
  std::vector<bool> no_packet;
};

}  // namespace vx
