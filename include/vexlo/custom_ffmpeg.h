// The transcoder: one conversion job from option text to the muxer, run on the caller's
// thread or on a worker thread of its own, with progress, hook and termination events.
//
//   std::unique_ptr<vx::TCustomFFmpeg> job = vx::TCustomFFmpeg::Create();  // libraries loaded
//   job->ParseOptions("-ss 10");                 // the options of the next file...
//   job->OpenInputFile("in.mp4");                // ...and the file they apply to
//   job->ParseOptions("-c:v mpeg4 -c:a aac");
//   job->OpenOutputFile("out.mkv", false);
//   job->OnTerminate = [](void*) { ... };         // exactly once, whatever way the job ends
//   std::shared_ptr<vx::TMyThread> worker = job->StartConvert(true);
//   worker->Resume();
//
// Option text uses the words of the FFmpeg command-line tool; parse_cmdline says how it is
// split into words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "vexlo/bitmap.h"
#include "vexlo/exceptions.h"
#include "vexlo/frame_hook.h"
#include "vexlo/option_text.h"
#include "vexlo/platform.h"

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

// Events of a transcoder; Sender is the transcoder. (The encoder component's events, which
// carry a task's position, are TCustomEncoder's TProgressEvent and so on.)
using TJobProgressEvent = std::function<void(void* Sender, int AFileIndex, int AFrameNumber, int AFPS,
                                             float AQuality, float ABitRate, int64_t ACurrentSize,
                                             int64_t ACurrentDuration, int64_t ATotalDuration)>;
using TJobNotifyEvent = std::function<void(void* Sender)>;
using TJobAudioHookEvent = std::function<void(void* Sender, int64_t APTS, uint8_t* ASample, int ASize,
                                              int ASampleRate, int AChannels, AVSampleFormat ASampleFormat)>;
// The handler may draw on the bitmap; AUpdate (arrives true) writes it back into the picture,
// AStopHook (arrives false) detaches the hook for the rest of the job.
using TJobVideoHookEvent = std::function<void(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS,
                                              bool& AUpdate, bool& AStopHook)>;
using TJobFrameHookEvent = std::function<void(void* Sender, TPicture* APicture, AVPixelFormat APixFmt,
                                              int AFrameNumber, int AWidth, int AHeight, int64_t APTS)>;
using TJobPreviewBitmapEvent = std::function<void(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS)>;
// An input has been opened and is about to be probed (a transcoder's, or a decoder's own).
using TBeforeFindStreamInfoEvent = std::function<void(void* Sender, AVFormatContext* AFormatContext)>;

// Post hooks: a preview window, or a bitmap event; the set is one byte, bit n for member n.
enum TPostHook { phPreview = 0, phBitmap = 1 };
using TPostHooks = uint8_t;
constexpr TPostHooks PostHook(TPostHook h) { return static_cast<TPostHooks>(1u << h); }
// The set with the member switched on or off.
constexpr TPostHooks WithPostHook(TPostHooks set, TPostHook h, bool on) {
  return on ? static_cast<TPostHooks>(set | PostHook(h)) : static_cast<TPostHooks>(set & ~PostHook(h));
}

class TCustomFFmpeg {
 public:
  // A transcoder of the engine; the encoder set of libraries must be loaded.
  static std::unique_ptr<TCustomFFmpeg> Create();
  virtual ~TCustomFFmpeg() = default;
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  // --- the job ---
  // Parses option text for the next file; raises FFmpegException on a failing word unless
  // invalid options are set to be skipped (they are logged then).
  virtual void ParseOptions(const std::string& AText) = 0;
  // Preset text: key=value lines.
  virtual void ParsePresets(const std::string& AText) = 0;
  virtual void SetHaltOnInvalidOption(bool AValue) = 0;
  // Opens an input with the options parsed since the last file: its index, or a negative
  // code with LastErrMsg set.
  virtual int OpenInputFile(const std::string& AFileName) = 0;
  // Creates the output from the options parsed since the last file: its index, or -1 with
  // LastErrMsg set. AJoin plays every input one after another into it (UpdateJoinMode).
  virtual int OpenOutputFile(const std::string& AFileName, bool AJoin) = 0;
  // Join mode: after the output was opened with join, makes every further input feed it; 0,
  // or -1 with LastErrMsg set (the output is then removed and join mode is off).
  virtual int UpdateJoinMode() = 0;
  virtual const std::string& LastErrMsg() const = 0;
  // Milliseconds a blocking read or write may stall before it is given up; <= 0 waits.
  virtual void SetTimeouts(int32_t AReadTimeout, int32_t AWriteTimeout) = 0;
  // Forgets the options parsed since the last file (an input that failed to open leaves
  // them behind, and they would apply to the next file).
  virtual void ClearOptions() = 0;
  // An open, seekable file the next output is written into instead of opening its name (the
  // name still chooses the container); -1: open the name. OpenOutputFile duplicates it and
  // sets this back to -1, so the caller keeps and closes its own.
  virtual void SetOutputDescriptor(int32_t AFileDescriptor) = 0;

  // --- the job's files ---
  virtual int InputCount() const = 0;
  virtual int OutputCount() const = 0;
  // The format context of an opened input or output, nullptr for an index out of range. It
  // belongs to the job: it is closed when the job ends (OnReleasingFiles comes first) or the
  // transcoder goes.
  virtual AVFormatContext* InputFile(int AIndex) const = 0;
  virtual AVFormatContext* OutputFile(int AIndex) const = 0;

  // --- running it ---
  // Starts the job: without a thread it runs here and returns nullptr when it has ended;
  // with a thread it returns the worker, created suspended (Resume starts it). A
  // transcoder runs at most one job.
  virtual std::shared_ptr<TMyThread> StartConvert(bool AUseThread, TThreadPriority APriority = tpNormal) = 0;
  // Asks the job to stop; a second call also gives up writes. With AWait, returns once the
  // worker has finished (a main thread keeps serving queued calls meanwhile).
  virtual void Stop(bool AWait = true) = 0;
  // Stops a running job, or reports the termination of one that never ran.
  virtual void StopAndDoTerminate(bool AWait = true) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;

  virtual bool Converting() const = 0;
  virtual bool Finished() const = 0;
  virtual bool Terminated() const = 0;
  virtual bool FatalException() const = 0;
  virtual std::string FatalMessage() const = 0;
  // Where the input was first found damaged (a read that failed before its end, data its
  // decoder could not take, a picture patched over), in microseconds of the input's time;
  // -1 while it reads cleanly. What could be read is converted all the same.
  virtual int64_t DamagedAt() const = 0;
  // The expected output duration in microseconds, -1 when unknown.
  virtual int64_t OutputDuration() const = 0;
  // The senders the transcoder's log lines carry (it logs as several of its parts).
  virtual std::vector<const void*> LogSenders() const = 0;

  // Minimum wall-clock gap between progress reports, in microseconds.
  int64_t ReportInterval = 500000;
  // Minimum gap between preview pictures, in microseconds.
  int64_t PreviewInterval = 100000;

  TJobProgressEvent OnProgress;
  TJobNotifyEvent OnTerminate;
  TJobAudioHookEvent OnAudioHook;
  TJobVideoHookEvent OnInputVideoHook;
  TJobVideoHookEvent OnOutputVideoHook;
  TJobFrameHookEvent OnInputFrameHook;
  TJobFrameHookEvent OnOutputFrameHook;
  TJobPreviewBitmapEvent OnPreviewBitmap;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
  // The job's files are about to be closed (at the job's end, after a start that failed,
  // as the transcoder goes): whatever looks at their format contexts lets go of them. Runs
  // on the thread that closes them.
  TJobNotifyEvent OnReleasingFiles;

  // Post hooks in force; may be changed from any thread at any time.
  virtual TPostHooks PostHooks() const = 0;
  virtual void SetPostHooks(TPostHooks AValue) = 0;
  // Bits per pixel of the video hooks' bitmaps (8, 15, 16, 24, 32).
  virtual void SetVideoHookBitsPixel(int AValue) = 0;

 protected:
  // The face holds no state of its own besides the settings and events above: what a job
  // keeps is the implementation's, so it may change without changing this class.
  TCustomFFmpeg() = default;
};

}  // namespace vx

#pragma GCC visibility pop
