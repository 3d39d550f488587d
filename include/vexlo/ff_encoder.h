// The encoder component: a list of conversion tasks, run one after another on the calling
// thread or several at a time on worker threads, with their progress, hooks and terminations
// forwarded as events (on the main thread where the application wants them).
//
//   vx::TFFEncoder enc;                       // libraries loaded first (LoadAVLib or FFLoader)
//   enc.OnProgress = [](void*, const vx::TProgressInfo& p) { ... };
//   enc.OnTerminate = [](void*, const vx::TTerminateInfo& t) { if (t.TaskIndex < 0) ...; };
//   int task = enc.AddTask("in.mkv", "", "");
//   enc.SetOutput(task, "out.mp4", "-c:v mpeg4 -c:a aac", "");
//   enc.Start(2);                             // two at a time; returns at once
//   ... the main thread pumps vx::CheckSynchronize() until the final OnTerminate (TaskIndex -1)
//   enc.ClearTasks();                         // before the next batch
//
// An application with a queue of its own starts each task itself instead (StartTask): the
// encoder then only runs what it is given, and a task's termination is the last word about it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vexlo/base_component.h"
#include "vexlo/custom_ffmpeg.h"
#include "vexlo/ff_decoder.h"

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

// What the caller says about one input of a task.
struct TInputOptions {
  std::string FileName;
  std::string Options;  // job option text for this input
  std::string Presets;  // preset text (key=value lines)
  int32_t Tag = 0;
  void* Data = nullptr;
};

// What the caller says about one output of a task.
struct TOutputOptions {
  std::string FileName;
  std::string Options;
  std::string Presets;
  bool AudioHook = false;
  bool VideoInputHook = false;
  bool VideoOutputHook = false;
  int32_t VideoHookBitsPixel = 24;
  bool FrameInputHook = false;
  bool FrameOutputHook = false;
  bool Join = false;  // the output concatenates every input of the task
  int32_t Tag = 0;
  void* Data = nullptr;
  // An open, seekable file to write the output into instead of opening FileName (which still
  // chooses the container); -1: open FileName. SetOutput duplicates it, so the caller may
  // close its own afterwards.
  int32_t FileDescriptor = -1;
};

void InitInputOptions(TInputOptions& o);
void InitOutputOptions(TOutputOptions& o);

// Event payloads, handed to a handler for the length of its call; a handler copies what it
// keeps.
struct TProgressInfo {
  int32_t TaskIndex = 0;
  int32_t FileIndex = 0;  // the input being read; -1 in a task's last report
  int32_t FrameNumber = -1;
  int32_t FPS = -1;
  float Quality = -1;
  float BitRate = 0;            // kbit/s
  int64_t CurrentSize = 0;      // bytes
  int64_t CurrentDuration = 0;  // microseconds
  int64_t TotalDuration = -1;   // microseconds, -1 unknown
  // When the worker made the report: std::chrono::steady_clock, microseconds since its epoch
  // (how long the report took to reach the main thread is the difference to now).
  int64_t ReportTime = 0;
};

struct TTerminateInfo {
  int32_t TaskIndex = 0;  // -1 in the final notification of a run (Start; StartTask has none)
  bool Finished = false;
  bool Exception = false;
  std::string ExceptionMsg;
  // Microseconds into the input where it was first found damaged; -1 when it read cleanly.
  int64_t DamagedAt = -1;
};

struct TPreviewInfo {
  int32_t TaskIndex = 0;
  TBitmap* Bitmap = nullptr;  // valid during the call only
  int32_t FrameNumber = 0;
  int64_t PTS = 0;
};

struct THookInfo {
  int32_t TaskIndex = 0;
  TBitmap* Bitmap = nullptr;  // valid during the call only
  int32_t FrameNumber = 0;
  int64_t PTS = 0;
  bool Update = true;     // leave true to have the drawn bitmap encoded
  bool StopHook = false;  // set to receive no further calls of this hook for this task
};

struct TFrameHookInfo {
  int32_t TaskIndex = 0;
  int32_t FrameNumber = 0;
  TPicture* Picture = nullptr;  // may be changed in place
  AVPixelFormat PixFmt = AV_PIX_FMT_NONE;
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t PTS = 0;
};

// The encoder component. Its state lives behind FImpl, so the class's size and layout stay
// the same when the state changes.
class TCustomEncoder : public TFFBaseComponent {
 public:
  // The component's events (Sender is the encoder; the task's position is in the payload).
  // OnBeforeFindStreamInfo is a TBeforeFindStreamInfoEvent (vexlo/custom_ffmpeg.h).
  using TAudioHookEvent = std::function<void(void* Sender, int ATaskIndex, int64_t APTS, uint8_t* ASample, int ASize,
                                             int ASampleRate, int AChannels, AVSampleFormat ASampleFormat)>;
  using TPreviewBitmapEvent = std::function<void(void* Sender, const TPreviewInfo& APreviewInfo)>;
  using TProgressEvent = std::function<void(void* Sender, const TProgressInfo& AProgressInfo)>;
  using TTerminateEvent = std::function<void(void* Sender, const TTerminateInfo& ATerminateInfo)>;
  using TVideoHookEvent = std::function<void(void* Sender, THookInfo& AHookInfo)>;
  using TFrameHookEvent = std::function<void(void* Sender, const TFrameHookInfo& AHookInfo)>;

  TCustomEncoder();
  ~TCustomEncoder() override;
  TCustomEncoder(const TCustomEncoder&) = delete;
  TCustomEncoder& operator=(const TCustomEncoder&) = delete;

  // The task's index, or a negative code with LastErrMsg.
  int AddTask(const std::string& AFileName, TInputOptions* AOptions = nullptr);
  int AddTask(const std::string& AFileName, const std::string& AOptions, const std::string& APresets);
  int AddInput(int ATaskIndex, const std::string& AFileName, TInputOptions* AOptions = nullptr);
  int AddInput(int ATaskIndex, const std::string& AFileName, const std::string& AOptions, const std::string& APresets);
  int SetOutput(int ATaskIndex, const std::string& AFileName, TOutputOptions* AOptions = nullptr);
  int SetOutput(int ATaskIndex, const std::string& AFileName, const std::string& AOptions, const std::string& APresets);

  void ClearTasks();
  void Exchange(int AIndex1, int AIndex2);
  void RemoveTask(int ATaskIndex);
  // The position of a task from an event's sender or FFmpegs(); -1 when it is none of ours.
  int GetTaskIndex(const void* ATask) const;

  // A positive count runs that many tasks at once on worker threads and returns at once;
  // 0 or less runs every task here, one after another. An empty list ends the run at once.
  void Start(int AThreadCount);
  // Starts this one task now on a worker thread of its own (ThreadPriority) and returns at
  // once; other tasks started so may be running. The caller decides what runs and when: the
  // encoder starts nothing by itself, and the task's termination notice is the last word
  // about it (no final notification, TaskIndex -1, follows). Once the notices of all the
  // tasks started so have been issued the encoder no longer works: from within the last one
  // the list may be changed (ClearTasks, AddTask, ...) and the next task started. A start that
  // fails at once still ends with a notice, posted to the main thread (or delivered on a
  // thread of its own), not inside this call. A task started while the others are paused
  // starts paused. Pause, Resume and Stop act on the tasks started so; Start does not take a
  // list with such tasks. Throws while a run of Start is working; false, with LastErrMsg, for
  // a task out of range or started before.
  bool StartTask(int ATaskIndex);
  void Pause();
  void Resume();
  void Stop(bool AWaitForStop = true);

  bool LoadAVLib(const std::string& APath);
  bool AVLibLoaded() const;
  void UnloadAVLib();

  // --- properties ---
  TFFDecoder& Decoder();
  TFFDecoder* Decoders(int ATaskIndex, int AFileIndex);
  // The task's transcoder.
  TCustomFFmpeg* FFmpegs(int ATaskIndex) const;
  AVFormatContext* InputFiles(int ATaskIndex, int AFileIndex) const;
  AVFormatContext* OutputFiles(int ATaskIndex, int AFileIndex) const;
  TInputOptions InputOptions(int ATaskIndex, int AFileIndex) const;
  TOutputOptions OutputOptions(int ATaskIndex, int AFileIndex) const;
  int TasksCount() const;
  const std::string& LastErrMsg() const;
  bool HaltOnInvalidOption = true;
  void* UserData = nullptr;
  bool Terminated() const;
  bool Working() const;
  bool Paused() const;
  // Paused, and every running task's worker has reached its hold: its encoders have
  // encoded what they were given and it waits without using the processor. False while
  // not paused, and while no task runs.
  bool Holding() const;
  bool Preview() const;
  void SetPreview(bool value);
  bool PreviewBitmap() const;
  void SetPreviewBitmap(bool value);
  // Milliseconds between progress reports; never below 100.
  int ProgressInterval() const;
  void SetProgressInterval(int value);
  TThreadPriority ThreadPriority = tpNormal;
  // Microseconds between two pictures of the preview window or the preview bitmap event;
  // given to the tasks added afterwards (a longer interval costs the conversion less).
  int64_t PreviewInterval = 100000;
  bool TriggerEventInMainThread = true;

  // --- events ---
  TAudioHookEvent OnAudioHook;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;
  TVideoHookEvent OnVideoInputHook;
  TVideoHookEvent OnVideoOutputHook;
  TFrameHookEvent OnFrameInputHook;
  TFrameHookEvent OnFrameOutputHook;

 protected:
  // Handlers bound to the tasks' transcoder events.
  void DoBeforeFindStreamInfo(void* Sender, AVFormatContext* AFormatContext);
  void DoAudioHook(void* Sender, int64_t APTS, uint8_t* ASample, int ASize, int ASampleRate, int AChannels,
                   AVSampleFormat ASampleFormat);
  virtual void DoInputVideoHook(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                                bool& AStopHook);
  virtual void DoOutputVideoHook(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                                 bool& AStopHook);
  virtual void DoInputFrameHook(void* Sender, TPicture* APicture, AVPixelFormat APixFmt, int AFrameNumber, int AWidth,
                                int AHeight, int64_t APTS);
  virtual void DoOutputFrameHook(void* Sender, TPicture* APicture, AVPixelFormat APixFmt, int AFrameNumber,
                                 int AWidth, int AHeight, int64_t APTS);
  virtual void DoPreviewBitmap(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS);
  virtual void DoProgress(void* Sender, int AFileIndex, int AFrameNumber, int AFPS, float AQuality, float ABitRate,
                          int64_t ACurrentSize, int64_t ACurrentDuration, int64_t ATotalDuration);
  virtual void DoTerminate(void* Sender);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The component applications place: the base with everything published.
class TFFEncoder : public TCustomEncoder {};

}  // namespace vx

#pragma GCC visibility pop
