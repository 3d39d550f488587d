// The encoder component: tasks, scheduling and the events of running tasks.
#include "vexlo/ff_encoder.h"

#include "ff_task.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "vexlo/format.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"

namespace vx {

void InitInputOptions(TInputOptions& o) { o = TInputOptions(); }
void InitOutputOptions(TOutputOptions& o) { o = TOutputOptions(); }

namespace {

template <class T>
T* Slot(std::vector<std::unique_ptr<T>>& v, int index) {
  if (index < 0) throw Exception(Format("Index out of range (%d)", index));
  if (v.size() < static_cast<size_t>(index) + 1) v.resize(static_cast<size_t>(index) + 1);
  return v[static_cast<size_t>(index)].get();
}

// The element at index, made when the slot is empty.
template <class T>
T& Made(std::vector<std::unique_ptr<T>>& v, int index) {
  if (!Slot(v, index)) v[static_cast<size_t>(index)] = std::make_unique<T>();
  return *v[static_cast<size_t>(index)];
}

std::string StreamName(const void* stream, const std::string& private_data) {
  return Format("stream:%d:%s", static_cast<int32_t>(reinterpret_cast<uintptr_t>(stream)), private_data);
}

}  // namespace

// --- TFFmpeg ---

TFFmpeg::TFFmpeg(TCustomEncoder* parent) : FParent(parent) {}

TFFmpeg::~TFFmpeg() {
  // A running conversion is stopped and waited for before the decoders that look at its
  // inputs go away (its events still reach the encoder, which stays quiet while it goes). A
  // stop already under way is only waited for: asking again would give up its writes.
  StopForDestruction();
  FDecoders.clear();
  FInputOptions.clear();
  FOutputOptions.clear();
}

TFFDecoder* TFFmpeg::GetDecoder(int index) { return &Made(FDecoders, index); }

TInputOptions TFFmpeg::GetInputOptions(int index) { return Made(FInputOptions, index); }
void TFFmpeg::SetInputOptions(int index, const TInputOptions& value) { Made(FInputOptions, index) = value; }
void TFFmpeg::ClearInputOptions(int index) {
  if (TInputOptions* o = Slot(FInputOptions, index)) InitInputOptions(*o);
}

TOutputOptions TFFmpeg::GetOutputOptions(int index) { return Made(FOutputOptions, index); }
void TFFmpeg::SetOutputOptions(int index, const TOutputOptions& value) { Made(FOutputOptions, index) = value; }
void TFFmpeg::ClearOutputOptions(int index) {
  if (TOutputOptions* o = Slot(FOutputOptions, index)) InitOutputOptions(*o);
}

void TFFmpeg::ReleasingFiles() {
  // The decoders look at the inputs that are about to close.
  for (auto& d : FDecoders)
    if (d) d->CloseFile();
}

// --- TFFmpegList ---

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  FList.push_back(std::move(task));
  return static_cast<int>(FList.size()) - 1;
}

void TFFmpegList::Clear() {
  for (auto& t : FList) t.reset();
  FList.clear();
}

void TFFmpegList::Delete(int index) { FList.erase(FList.begin() + index); }

void TFFmpegList::Exchange(int a, int b) { std::swap(FList[static_cast<size_t>(a)], FList[static_cast<size_t>(b)]); }

int TFFmpegList::IndexOf(const void* sender) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (static_cast<const TCustomFFmpeg*>(FList[i].get()) == sender) return static_cast<int>(i);
  return -1;
}

void TFFmpegList::Pause() {
  for (auto& t : FList) t->Pause();
}

void TFFmpegList::Resume() {
  for (auto& t : FList) t->Resume();
}

void TFFmpegList::Stop(bool wait) {
  for (auto& t : FList) t->StopAndDoTerminate(wait);
}

void TFFmpegList::SetPostHook(TPostHook hook, bool value) {
  for (auto& t : FList) t->SetPostHooks(WithPostHook(t->PostHooks(), hook, value));
}

// --- TCustomEncoder ---

TCustomEncoder::TCustomEncoder()
    : FDecoder(std::make_unique<TFFDecoder>()), FFFmpegList(std::make_unique<TFFmpegList>()) {}

TCustomEncoder::~TCustomEncoder() {
  // The application hears nothing more: deliveries on the raising threads check FClosing,
  // calls already posted to the main thread check FAlive there. No further task starts; the
  // running ones are stopped and waited for as their transcoders go (a main thread serves
  // the queue meanwhile). No lock is needed: nothing holds one while it waits for this thread.
  FClosing = true;
  *FAlive = false;
  {
    std::lock_guard<std::recursive_mutex> g(FTerminateLock);
    FPendingTasks = 0;
  }
  FFFmpegList->Clear();
  // Notifier threads deliver with handlers of their own copy; a main thread keeps serving
  // the queue while it waits, for a handler that hands a call over.
  std::unique_lock<std::mutex> g(FNotify->lock);
  while (FNotify->running > 0) {
    FNotify->done.wait_for(g, std::chrono::milliseconds(20));
    if (FNotify->running > 0 && IsMainThread()) {
      g.unlock();
      CheckSynchronize(0);
      g.lock();
    }
  }
}

int TCustomEncoder::GetTaskIndex(const void* ATask) const { return FFFmpegList->IndexOf(ATask); }

TFFDecoder* TCustomEncoder::Decoders(int ATaskIndex, int AFileIndex) {
  return FFFmpegList->Get(ATaskIndex)->GetDecoder(AFileIndex);
}

TCustomFFmpeg* TCustomEncoder::FFmpegs(int ATaskIndex) const { return FFFmpegList->Get(ATaskIndex); }

int TCustomEncoder::TasksCount() const { return FFFmpegList->GetCount(); }

void TCustomEncoder::CheckWorking(const char* operation) const {
  if (FWorking) throw Exception(Format("Cannot %s while working.", operation));
}

void TCustomEncoder::BindHooks(TFFmpeg* task, const TOutputOptions& o) {
  if (o.AudioHook)
    task->OnAudioHook = [this](void* s, int64_t pts, uint8_t* sample, int size, int rate, int channels,
                               AVSampleFormat fmt) { DoAudioHook(s, pts, sample, size, rate, channels, fmt); };
  if (o.VideoInputHook)
    task->OnInputVideoHook = [this](void* s, TBitmap& b, int n, int64_t pts, bool& update, bool& stop) {
      DoInputVideoHook(s, b, n, pts, update, stop);
    };
  if (o.VideoOutputHook)
    task->OnOutputVideoHook = [this](void* s, TBitmap& b, int n, int64_t pts, bool& update, bool& stop) {
      DoOutputVideoHook(s, b, n, pts, update, stop);
    };
  task->SetVideoHookBitsPixel(o.VideoHookBitsPixel);
  if (o.FrameInputHook)
    task->OnInputFrameHook = [this](void* s, TPicture* p, AVPixelFormat f, int n, int w, int h, int64_t pts) {
      DoInputFrameHook(s, p, f, n, w, h, pts);
    };
  if (o.FrameOutputHook)
    task->OnOutputFrameHook = [this](void* s, TPicture* p, AVPixelFormat f, int n, int w, int h, int64_t pts) {
      DoOutputFrameHook(s, p, f, n, w, h, pts);
    };
}

int TCustomEncoder::OpenInput(TFFmpeg* t, const std::string& AFileName, TInputOptions* AOptions) {
  const int index = t->Fnb_input_files();
  try {
    t->HaltOnInvalidOption = HaltOnInvalidOption;
    if (AOptions) {
      if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
      t->SetInputOptions(index, *AOptions);
      t->ParseOptions(AOptions->Options);
      t->ParsePresets(AOptions->Presets);
    } else {
      t->ClearInputOptions(index);
    }
    t->SetTimeouts(ReadTimeout, WriteTimeout);
    const int ret = t->opt_input_file(nullptr, AFileName);
    if (ret >= 0) {
      t->GetDecoder(index)->SetFileHandle(t->Finput_files.back().ctx.get());
      return ret;
    }
    FLastErrMsg = t->LastErrMsg();
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
  }
  // Nothing of a failed input stays with the task: neither its record nor the options
  // parsed for it, which would otherwise apply to the next input added.
  t->ClearInputOptions(index);
  t->reset_options(t->optctx, 1, false);
  return -1;
}

int TCustomEncoder::AddTask(const std::string& AFileName, TInputOptions* AOptions) {
  CheckWorking("AddTask");
  auto task = std::make_unique<TFFmpeg>(this);
  TFFmpeg* t = task.get();
  t->OnBeforeFindStreamInfo = [this](void* s, AVFormatContext* ctx) { DoBeforeFindStreamInfo(s, ctx); };
  t->OnPreviewBitmap = [this](void* s, TBitmap& b, int n, int64_t pts) { DoPreviewBitmap(s, b, n, pts); };
  t->SetPostHooks(WithPostHook(WithPostHook(0, phPreview, FPreview), phBitmap, FPreviewBitmap));
  t->PreviewInterval = PreviewInterval;
  const int ret = OpenInput(t, AFileName, AOptions);
  if (ret < 0) return ret;
  t->OnProgress = [this](void* s, int fi, int fn, int fps, float q, float br, int64_t size, int64_t cur,
                         int64_t total) { DoProgress(s, fi, fn, fps, q, br, size, cur, total); };
  t->OnTerminate = [this](void* s) { DoTerminate(s); };
  return FFFmpegList->Add(std::move(task));
}

int TCustomEncoder::AddTask(const std::string& AFileName, const std::string& AOptions, const std::string& APresets) {
  TInputOptions o;
  o.FileName = AFileName;
  o.Options = AOptions;
  o.Presets = APresets;
  return AddTask(AFileName, &o);
}

int TCustomEncoder::AddTask(const void* AStream, const std::string& APrivateData, TInputOptions* AOptions) {
  return AddTask(StreamName(AStream, APrivateData), AOptions);
}

int TCustomEncoder::AddTask(const void* AStream, const std::string& APrivateData, const std::string& AOptions,
                            const std::string& APresets) {
  return AddTask(StreamName(AStream, APrivateData), AOptions, APresets);
}

int TCustomEncoder::AddInput(int ATaskIndex, const std::string& AFileName, TInputOptions* AOptions) {
  CheckWorking("AddInput");
  return OpenInput(FFFmpegList->Get(ATaskIndex), AFileName, AOptions);
}

int TCustomEncoder::AddInput(int ATaskIndex, const std::string& AFileName, const std::string& AOptions,
                             const std::string& APresets) {
  TInputOptions o;
  o.FileName = AFileName;
  o.Options = AOptions;
  o.Presets = APresets;
  return AddInput(ATaskIndex, AFileName, &o);
}

int TCustomEncoder::AddInput(int ATaskIndex, const void* AStream, const std::string& APrivateData,
                             TInputOptions* AOptions) {
  return AddInput(ATaskIndex, StreamName(AStream, APrivateData), AOptions);
}

int TCustomEncoder::AddInput(int ATaskIndex, const void* AStream, const std::string& APrivateData,
                             const std::string& AOptions, const std::string& APresets) {
  return AddInput(ATaskIndex, StreamName(AStream, APrivateData), AOptions, APresets);
}

int TCustomEncoder::SetOutput(int ATaskIndex, const std::string& AFileName, TOutputOptions* AOptions) {
  CheckWorking("SetOutput");
  TFFmpeg* t = FFFmpegList->Get(ATaskIndex);
  const int index = t->Fnb_output_files();
  try {
    t->HaltOnInvalidOption = HaltOnInvalidOption;
    bool join = false;
    if (AOptions) {
      if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
      t->SetOutputOptions(index, *AOptions);
      BindHooks(t, *AOptions);
      t->ParseOptions(AOptions->Options);
      t->ParsePresets(AOptions->Presets);
      join = AOptions->Join;
      t->Foutput_descriptor = AOptions->FileDescriptor;
    } else {
      t->ClearOutputOptions(index);
    }
    t->SetTimeouts(ReadTimeout, WriteTimeout);
    int ret = t->opt_output_file(AFileName, join);
    if (ret >= 0 && join && t->Fnb_input_files() > 1) {
      const int joined = t->UpdateJoinMode();
      if (joined < 0) ret = joined;
    }
    if (ret < 0) {
      FLastErrMsg = t->LastErrMsg();
      t->ClearOutputOptions(index);
    }
    return ret;
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
    return -1;
  }
}

int TCustomEncoder::SetOutput(int ATaskIndex, const std::string& AFileName, const std::string& AOptions,
                              const std::string& APresets) {
  TOutputOptions o;
  o.Options = AOptions;
  o.Presets = APresets;
  // The hook and join words are read from the text itself, as whole words.
  std::string framed = " " + AOptions + " ";
  for (char& c : framed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto has = [&](const char* word) { return framed.find(word) != std::string::npos; };
  o.AudioHook = has(" -audiohook ");
  o.VideoInputHook = has(" -videoinputhook ");
  o.VideoOutputHook = has(" -videooutputhook ");
  o.FrameInputHook = has(" -frameinputhook ");
  o.FrameOutputHook = has(" -frameoutputhook ");
  o.Join = has(" -join ");
  return SetOutput(ATaskIndex, AFileName, &o);
}

int TCustomEncoder::SetOutput(int ATaskIndex, const void* AStream, const std::string& APrivateData,
                              TOutputOptions* AOptions) {
  return SetOutput(ATaskIndex, StreamName(AStream, APrivateData), AOptions);
}

int TCustomEncoder::SetOutput(int ATaskIndex, const void* AStream, const std::string& APrivateData,
                              const std::string& AOptions, const std::string& APresets) {
  return SetOutput(ATaskIndex, StreamName(AStream, APrivateData), AOptions, APresets);
}

void TCustomEncoder::ClearTasks() {
  if (FWorking && !FTerminated) throw Exception("Cannot ClearTasks while working.");
  FFFmpegList->Clear();
  FLastErrMsg.clear();
  std::lock_guard<std::recursive_mutex> g(FTerminateLock);
  FCompleteTasks = 0;
  FCurrentTask = -1;
  FPendingTasks = 0;
  FTerminated = false;
  FThreadMode = false;
  FWorking = false;
  FPaused = false;
}

void TCustomEncoder::Exchange(int AIndex1, int AIndex2) {
  CheckWorking("Exchange");
  FFFmpegList->Exchange(AIndex1, AIndex2);
}

void TCustomEncoder::RemoveTask(int ATaskIndex) {
  CheckWorking("RemoveTask");
  FFFmpegList->Delete(ATaskIndex);
}

void TCustomEncoder::Start(int AThreadCount) {
  CheckWorking("StartTask");
  std::unique_lock<std::recursive_mutex> g(FTerminateLock);
  FCompleteTasks = 0;
  FCurrentTask = 0;
  FPendingTasks = FFFmpegList->GetCount();
  FTerminated = false;
  FThreadMode = AThreadCount > 0;
  FWorking = true;
  FPaused = false;
  if (FPendingTasks == 0) {
    AllFinished();  // nothing can end: the run ends now
    return;
  }
  if (!FThreadMode) {
    // Each task runs to its end here; its termination starts nothing.
    g.unlock();
    while (FPendingTasks > 0) StartNext();
    return;
  }
  while (FPendingTasks > 0) {
    StartNext();
    if (--AThreadCount == 0) break;
  }
}

void TCustomEncoder::StartNext() {
  TFFmpeg* task = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(FTerminateLock);
    if (FPendingTasks <= 0) return;
    --FPendingTasks;
    task = FFFmpegList->Get(FCurrentTask);
    ++FCurrentTask;
  }
  task->ReportInterval = static_cast<int64_t>(FProgressInterval) * 1000;
  if (FThreadMode) {
    std::shared_ptr<TMyThread> t = task->StartConvert(true, ThreadPriority);
    if (t) t->Resume();
  } else {
    task->StartConvert(false);
  }
}

void TCustomEncoder::Pause() {
  if (FWorking && !FPaused) {
    FFFmpegList->Pause();
    FPaused = true;
  }
}

void TCustomEncoder::Resume() {
  if (FWorking && FPaused) {
    FFFmpegList->Resume();
    FPaused = false;
  }
}

void TCustomEncoder::Stop(bool AWaitForStop) {
  {
    std::lock_guard<std::recursive_mutex> g(FTerminateLock);
    FPendingTasks = 0;
  }
  if (FWorking) FFFmpegList->Stop(AWaitForStop);
}

bool TCustomEncoder::LoadAVLib(const std::string& APath) {
  FFLoader.SetLibraryPath(APath);
  if (FFLoader.Load(CEncoderLibraries)) return true;
  FLastErrMsg = FFLoader.LastErrMsg();
  return false;
}

bool TCustomEncoder::AVLibLoaded() const { return FFLoader.Loaded(CEncoderLibraries); }

void TCustomEncoder::UnloadAVLib() { FFLoader.Unload(CEncoderLibraries); }

AVFormatContext* TCustomEncoder::InputFiles(int ATaskIndex, int AFileIndex) const {
  return FFFmpegList->Get(ATaskIndex)->Finput_files[static_cast<size_t>(AFileIndex)].ctx.get();
}

AVFormatContext* TCustomEncoder::OutputFiles(int ATaskIndex, int AFileIndex) const {
  return FFFmpegList->Get(ATaskIndex)->Get_output_files(AFileIndex);
}

TInputOptions TCustomEncoder::InputOptions(int ATaskIndex, int AFileIndex) const {
  return FFFmpegList->Get(ATaskIndex)->GetInputOptions(AFileIndex);
}

TOutputOptions TCustomEncoder::OutputOptions(int ATaskIndex, int AFileIndex) const {
  return FFFmpegList->Get(ATaskIndex)->GetOutputOptions(AFileIndex);
}

void TCustomEncoder::SetPreview(bool value) {
  FPreview = value;
  FFFmpegList->SetPostHook(phPreview, value);
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
  FPreviewBitmap = value;
  FFFmpegList->SetPostHook(phBitmap, value);
}

// --- events ---
//
// A payload is filled on the raising thread and travels as a value. Moved to the main thread,
// progress and termination notices are posted (the worker goes on), a preview bitmap is
// handed over and waited for (it is valid only during the call); no lock is held while a
// call waits for the main thread. Delivered on the raising thread, the family's lock keeps
// the handler's calls one at a time.

void TCustomEncoder::DoBeforeFindStreamInfo(void* Sender, AVFormatContext* AFormatContext) {
  if (!OnBeforeFindStreamInfo || !Listening()) return;
  if (TriggerEventInMainThread) {
    MySynchronize([&] {
      if (OnBeforeFindStreamInfo) OnBeforeFindStreamInfo(Sender, AFormatContext);
    });
    return;
  }
  std::lock_guard<std::mutex> g(FFindStreamLock);
  OnBeforeFindStreamInfo(Sender, AFormatContext);
}

void TCustomEncoder::DoAudioHook(void* Sender, int64_t APTS, uint8_t* ASample, int ASize, int ASampleRate,
                                 int AChannels, AVSampleFormat ASampleFormat) {
  if (!OnAudioHook || !Listening()) return;
  std::lock_guard<std::mutex> g(FAudioHookLock);
  OnAudioHook(this, GetTaskIndex(Sender), APTS, ASample, ASize, ASampleRate, AChannels, ASampleFormat);
}

void TCustomEncoder::VideoHook(const TVideoHookEvent& handler, void* Sender, TBitmap& ABitmap, int AFrameNumber,
                               int64_t APTS, bool& AUpdate, bool& AStopHook) {
  if (!handler || !Listening()) return;
  THookInfo info;
  info.TaskIndex = GetTaskIndex(Sender);
  info.Bitmap = &ABitmap;
  info.FrameNumber = AFrameNumber;
  info.PTS = APTS;
  info.Update = AUpdate;
  info.StopHook = AStopHook;
  {
    std::lock_guard<std::mutex> g(FVideoHookLock);
    handler(this, info);
  }
  AUpdate = info.Update;
  AStopHook = info.StopHook;
}

void TCustomEncoder::DoInputVideoHook(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                                      bool& AStopHook) {
  VideoHook(OnVideoInputHook, Sender, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomEncoder::DoOutputVideoHook(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                                       bool& AStopHook) {
  VideoHook(OnVideoOutputHook, Sender, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomEncoder::FrameHook(const TFrameHookEvent& handler, void* Sender, TPicture* APicture,
                               AVPixelFormat APixFmt, int AFrameNumber, int AWidth, int AHeight, int64_t APTS) {
  if (!handler || !Listening()) return;
  TFrameHookInfo info;
  info.TaskIndex = GetTaskIndex(Sender);
  info.FrameNumber = AFrameNumber;
  info.Picture = APicture;
  info.PixFmt = APixFmt;
  info.Width = AWidth;
  info.Height = AHeight;
  info.PTS = APTS;
  std::lock_guard<std::mutex> g(FFrameHookLock);
  handler(this, info);
}

void TCustomEncoder::DoInputFrameHook(void* Sender, TPicture* APicture, AVPixelFormat APixFmt, int AFrameNumber,
                                      int AWidth, int AHeight, int64_t APTS) {
  FrameHook(OnFrameInputHook, Sender, APicture, APixFmt, AFrameNumber, AWidth, AHeight, APTS);
}

void TCustomEncoder::DoOutputFrameHook(void* Sender, TPicture* APicture, AVPixelFormat APixFmt, int AFrameNumber,
                                       int AWidth, int AHeight, int64_t APTS) {
  FrameHook(OnFrameOutputHook, Sender, APicture, APixFmt, AFrameNumber, AWidth, AHeight, APTS);
}

void TCustomEncoder::DoPreviewBitmap(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS) {
  if (!OnPreviewBitmap || !Listening()) return;
  TPreviewInfo info;
  info.TaskIndex = GetTaskIndex(Sender);
  info.Bitmap = &ABitmap;
  info.FrameNumber = AFrameNumber;
  info.PTS = APTS;
  if (TriggerEventInMainThread) {
    // Runs on the main thread, where the encoder also goes: it checks it is still wanted.
    MySynchronize([&] {
      if (Listening() && OnPreviewBitmap) OnPreviewBitmap(this, info);
    });
    return;
  }
  std::lock_guard<std::mutex> g(FPreviewLock);
  OnPreviewBitmap(this, info);
}

void TCustomEncoder::DoProgress(void* Sender, int AFileIndex, int AFrameNumber, int AFPS, float AQuality,
                                float ABitRate, int64_t ACurrentSize, int64_t ACurrentDuration,
                                int64_t ATotalDuration) {
  if (!OnProgress || !Listening()) return;
  TProgressInfo info;
  info.TaskIndex = GetTaskIndex(Sender);
  info.FileIndex = AFileIndex;
  info.FrameNumber = AFrameNumber;
  info.FPS = AFPS;
  info.Quality = AQuality;
  info.BitRate = ABitRate;
  info.CurrentSize = ACurrentSize;
  info.CurrentDuration = ACurrentDuration;
  info.TotalDuration = ATotalDuration;
  info.ReportTime = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
  if (TriggerEventInMainThread) {
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    MyNotifyMainThread([this, alive, info] {
      if (*alive && OnProgress) OnProgress(this, info);
    });
    return;
  }
  std::lock_guard<std::mutex> g(FProgressLock);
  OnProgress(this, info);
}

void TCustomEncoder::DoTerminate(void* Sender) {
  std::lock_guard<std::recursive_mutex> g(FTerminateLock);
  if (OnTerminate && Listening()) {
    const auto* task = static_cast<const TCustomFFmpeg*>(Sender);
    TTerminateInfo info;
    info.TaskIndex = GetTaskIndex(Sender);
    info.Finished = task->Finished();
    info.Exception = task->FatalException();
    info.ExceptionMsg = task->FatalMessage();
    info.DamagedAt = task->DamagedAt();
    if (!FThreadMode && FWorking)
      OnTerminate(this, info);
    else
      Notify(info, false);
  }
  ++FCompleteTasks;
  if (FPendingTasks > 0 && FThreadMode) StartNext();
  if (FPendingTasks <= 0 && FCompleteTasks >= FFFmpegList->GetCount()) AllFinished();
}

void TCustomEncoder::AllFinished() {
  FTerminated = true;
  if (!OnTerminate || !Listening()) return;
  TTerminateInfo info;
  info.TaskIndex = -1;
  info.Finished = true;
  if (!FThreadMode && FWorking)
    OnTerminate(this, info);
  else
    Notify(info, true);
}

void TCustomEncoder::Notify(const TTerminateInfo& info, bool wait_first) {
  if (TriggerEventInMainThread) {
    // Posted in the order the notices are issued, after the progress the task posted: the
    // final notice arrives after every task's.
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    MyNotifyMainThread([this, alive, info] {
      if (*alive && OnTerminate) OnTerminate(this, info);
    });
    return;
  }
  std::shared_ptr<TNotifierState> state = FNotify;
  {
    std::lock_guard<std::mutex> g(state->lock);
    ++state->running;
  }
  TTerminateEvent handler = OnTerminate;
  TMyThread::Create(
      [this, state, info, wait_first, handler](TMyThread&) {
        if (wait_first) {
          // The final notice comes after every task's: several tasks may end at once (a stop
          // ends the waiting ones together), so it waits until it is the only one left.
          std::unique_lock<std::mutex> g(state->lock);
          state->done.wait(g, [&] { return state->running <= 1; });
        }
        try {
          handler(this, info);
        } catch (...) {
          // A failing handler ends this delivery only.
        }
        // From here only the shared state is touched: the encoder may already be gone.
        std::lock_guard<std::mutex> g(state->lock);
        --state->running;
        state->done.notify_all();
      },
      false);
}

}  // namespace vx
