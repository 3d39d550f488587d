// The encoder component: tasks, scheduling and the events of running tasks.
#include "vexlo/ff_encoder.h"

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

// Takes a lock that a worker may hold while it waits for the main thread: on the main
// thread the queue is served meanwhile.
template <class M>
std::unique_lock<M> LockServing(M& m) {
  std::unique_lock<M> g(m, std::try_to_lock);
  while (!g.owns_lock()) {
    if (IsMainThread())
      CheckSynchronize(5);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g.try_lock();
  }
  return g;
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
  OnAudioHook = nullptr;
  OnPreviewBitmap = nullptr;
  OnProgress = nullptr;
  OnTerminate = nullptr;
  OnInputVideoHook = nullptr;
  OnOutputVideoHook = nullptr;
  // A running conversion is stopped and waited for before the decoders that look at its
  // inputs go away.
  Stop(true);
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

int TFFmpegList::IndexOf(const void* task) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].get() == task) return static_cast<int>(i);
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

void TFFmpegList::SetPreview(bool value) {
  for (auto& t : FList) {
    TPostHooks h = t->PostHooks();
    h = value ? static_cast<TPostHooks>(h | PostHook(phPreview)) : static_cast<TPostHooks>(h & ~PostHook(phPreview));
    t->SetPostHooks(h);
  }
}

void TFFmpegList::SetPreviewBitmap(bool value) {
  for (auto& t : FList) {
    TPostHooks h = t->PostHooks();
    h = value ? static_cast<TPostHooks>(h | PostHook(phBitmap)) : static_cast<TPostHooks>(h & ~PostHook(phBitmap));
    t->SetPostHooks(h);
  }
}

// --- TCustomEncoder ---

TCustomEncoder::TCustomEncoder() : FDecoder(std::make_unique<TFFDecoder>()) {}

TCustomEncoder::~TCustomEncoder() {
  // The application hears nothing more; no further task starts; a running task is stopped
  // and waited for as its transcoder goes.
  // Each handler is dropped under the lock its deliveries hold.
  {
    auto g = LockServing(FTerminateLock);
    OnTerminate = nullptr;
    FPendingTasks = 0;
  }
  {
    auto g = LockServing(FAudioHookLock);
    OnAudioHook = nullptr;
  }
  {
    auto g = LockServing(FPreviewLock);
    OnPreviewBitmap = nullptr;
  }
  {
    auto g = LockServing(FProgressLock);
    OnProgress = nullptr;
  }
  {
    auto g = LockServing(FVideoHookLock);
    OnVideoInputHook = nullptr;
    OnVideoOutputHook = nullptr;
  }
  {
    auto g = LockServing(FFrameHookLock);
    OnFrameInputHook = nullptr;
    OnFrameOutputHook = nullptr;
  }
  FFFmpegList.Clear();
  // Notifiers call back into this encoder until they are done; a main thread keeps serving
  // the hand-overs they may be waiting for.
  for (;;) {
    {
      std::unique_lock<std::mutex> g(FNotify->lock);
      if (FNotify->running == 0) break;
      FNotify->done.wait_for(g, std::chrono::milliseconds(20));
      if (FNotify->running == 0) break;
    }
    if (IsMainThread()) CheckSynchronize(0);
  }
}

void TCustomEncoder::CheckWorking(const char* operation) const {
  if (FWorking) throw Exception(Format("Cannot %s while working.", operation));
}

void TCustomEncoder::Deliver(const std::function<void()>& call) {
  if (TriggerEventInMainThread)
    MySynchronize(call);
  else
    call();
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

int TCustomEncoder::AddTask(const std::string& AFileName, TInputOptions* AOptions) {
  CheckWorking("AddTask");
  auto task = std::make_unique<TFFmpeg>(this);
  TFFmpeg* t = task.get();
  t->OnBeforeFindStreamInfo = [this](void* s, AVFormatContext* ctx) { DoBeforeFindStreamInfo(s, ctx); };
  t->OnPreviewBitmap = [this](void* s, TBitmap& b, int n, int64_t pts) { DoPreviewBitmap(s, b, n, pts); };
  try {
    TPostHooks hooks = t->PostHooks();
    hooks = FPreview ? static_cast<TPostHooks>(hooks | PostHook(phPreview))
                     : static_cast<TPostHooks>(hooks & ~PostHook(phPreview));
    hooks = FPreviewBitmap ? static_cast<TPostHooks>(hooks | PostHook(phBitmap))
                           : static_cast<TPostHooks>(hooks & ~PostHook(phBitmap));
    t->SetPostHooks(hooks);
    t->HaltOnInvalidOption = HaltOnInvalidOption;
    const int index = t->Fnb_input_files();
    if (AOptions) {
      if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
      t->SetInputOptions(index, *AOptions);
      t->ParseOptions(AOptions->Options);
      t->ParsePresets(AOptions->Presets);
    } else {
      t->ClearInputOptions(index);
    }
    t->FReadTimeout = ReadTimeout;
    t->FWriteTimeout = WriteTimeout;
    const int ret = t->opt_input_file(nullptr, AFileName);
    if (ret < 0) {
      FLastErrMsg = t->LastErrMsg();
      return ret;
    }
    t->GetDecoder(t->Fnb_input_files() - 1)->SetFileHandle(t->Finput_files.back().ctx);
    t->OnProgress = [this](void* s, int fi, int fn, int fps, float q, float br, int64_t size, int64_t cur,
                           int64_t total) { DoProgress(s, fi, fn, fps, q, br, size, cur, total); };
    t->OnTerminate = [this](void* s) { DoTerminate(s); };
    return FFFmpegList.Add(std::move(task));
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
    return -1;
  }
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
  TFFmpeg* t = FFFmpegList.Get(ATaskIndex);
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
    t->FReadTimeout = ReadTimeout;
    t->FWriteTimeout = WriteTimeout;
    const int ret = t->opt_input_file(nullptr, AFileName);
    if (ret < 0) {
      t->ClearInputOptions(index);
      FLastErrMsg = t->LastErrMsg();
      return ret;
    }
    t->GetDecoder(t->Fnb_input_files() - 1)->SetFileHandle(t->Finput_files.back().ctx);
    return ret;
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
    return -1;
  }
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
  TFFmpeg* t = FFFmpegList.Get(ATaskIndex);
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
    } else {
      t->ClearOutputOptions(index);
    }
    t->FReadTimeout = ReadTimeout;
    t->FWriteTimeout = WriteTimeout;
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
  FFFmpegList.Clear();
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
  FFFmpegList.Exchange(AIndex1, AIndex2);
}

void TCustomEncoder::RemoveTask(int ATaskIndex) {
  CheckWorking("RemoveTask");
  FFFmpegList.Delete(ATaskIndex);
}

void TCustomEncoder::Start(int AThreadCount) {
  CheckWorking("StartTask");
  std::unique_lock<std::recursive_mutex> g(FTerminateLock);
  FCompleteTasks = 0;
  FCurrentTask = 0;
  FPendingTasks = FFFmpegList.GetCount();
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
    task = FFFmpegList.Get(FCurrentTask);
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
    FFFmpegList.Pause();
    FPaused = true;
  }
}

void TCustomEncoder::Resume() {
  if (FWorking && FPaused) {
    FFFmpegList.Resume();
    FPaused = false;
  }
}

void TCustomEncoder::Stop(bool AWaitForStop) {
  {
    std::lock_guard<std::recursive_mutex> g(FTerminateLock);
    FPendingTasks = 0;
  }
  if (FWorking) FFFmpegList.Stop(AWaitForStop);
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
  return FFFmpegList.Get(ATaskIndex)->Finput_files[static_cast<size_t>(AFileIndex)].ctx;
}

AVFormatContext* TCustomEncoder::OutputFiles(int ATaskIndex, int AFileIndex) const {
  return FFFmpegList.Get(ATaskIndex)->Get_output_files(AFileIndex);
}

TInputOptions TCustomEncoder::InputOptions(int ATaskIndex, int AFileIndex) const {
  return FFFmpegList.Get(ATaskIndex)->GetInputOptions(AFileIndex);
}

TOutputOptions TCustomEncoder::OutputOptions(int ATaskIndex, int AFileIndex) const {
  return FFFmpegList.Get(ATaskIndex)->GetOutputOptions(AFileIndex);
}

void TCustomEncoder::SetPreview(bool value) {
  FPreview = value;
  FFFmpegList.SetPreview(value);
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
  FPreviewBitmap = value;
  FFFmpegList.SetPreviewBitmap(value);
}

// --- events ---

void TCustomEncoder::DoBeforeFindStreamInfo(void* Sender, AVFormatContext* AFormatContext) {
  std::lock_guard<std::mutex> g(FFindStreamLock);
  if (!OnBeforeFindStreamInfo) return;
  FSender = Sender;
  FAVFormatContext = AFormatContext;
  Deliver([this] { OnBeforeFindStreamInfo(FSender, FAVFormatContext); });
}

void TCustomEncoder::DoAudioHook(void* Sender, int64_t APTS, uint8_t* ASample, int ASize, int ASampleRate,
                                 int AChannels, AVSampleFormat ASampleFormat) {
  std::lock_guard<std::mutex> g(FAudioHookLock);
  if (!OnAudioHook) return;
  OnAudioHook(this, GetTaskIndex(Sender), APTS, ASample, ASize, ASampleRate, AChannels, ASampleFormat);
}

void TCustomEncoder::VideoHook(const TVideoHookEvent& handler, void* Sender, TBitmap& ABitmap, int AFrameNumber,
                               int64_t APTS, bool& AUpdate, bool& AStopHook) {
  std::lock_guard<std::mutex> g(FVideoHookLock);
  if (!handler) return;
  FVideoHookInfo.TaskIndex = GetTaskIndex(Sender);
  FVideoHookInfo.Bitmap = &ABitmap;
  FVideoHookInfo.FrameNumber = AFrameNumber;
  FVideoHookInfo.PTS = APTS;
  FVideoHookInfo.Update = AUpdate;
  FVideoHookInfo.StopHook = AStopHook;
  handler(this, FVideoHookInfo);
  AUpdate = FVideoHookInfo.Update;
  AStopHook = FVideoHookInfo.StopHook;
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
  std::lock_guard<std::mutex> g(FFrameHookLock);
  if (!handler) return;
  FFrameHookInfo.TaskIndex = GetTaskIndex(Sender);
  FFrameHookInfo.FrameNumber = AFrameNumber;
  FFrameHookInfo.Picture = APicture;
  FFrameHookInfo.PixFmt = APixFmt;
  FFrameHookInfo.Width = AWidth;
  FFrameHookInfo.Height = AHeight;
  FFrameHookInfo.PTS = APTS;
  handler(this, FFrameHookInfo);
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
  std::lock_guard<std::mutex> g(FPreviewLock);
  if (!OnPreviewBitmap) return;
  FPreviewInfo.TaskIndex = GetTaskIndex(Sender);
  FPreviewInfo.Bitmap = &ABitmap;
  FPreviewInfo.FrameNumber = AFrameNumber;
  FPreviewInfo.PTS = APTS;
  Deliver([this] { OnPreviewBitmap(this, FPreviewInfo); });
}

void TCustomEncoder::DoProgress(void* Sender, int AFileIndex, int AFrameNumber, int AFPS, float AQuality,
                                float ABitRate, int64_t ACurrentSize, int64_t ACurrentDuration,
                                int64_t ATotalDuration) {
  std::lock_guard<std::mutex> g(FProgressLock);
  if (!OnProgress) return;
  FProgressInfo.TaskIndex = GetTaskIndex(Sender);
  FProgressInfo.FileIndex = AFileIndex;
  FProgressInfo.FrameNumber = AFrameNumber;
  FProgressInfo.FPS = AFPS;
  FProgressInfo.Quality = AQuality;
  FProgressInfo.BitRate = ABitRate;
  FProgressInfo.CurrentSize = ACurrentSize;
  FProgressInfo.CurrentDuration = ACurrentDuration;
  FProgressInfo.TotalDuration = ATotalDuration;
  Deliver([this] { OnProgress(this, FProgressInfo); });
}

void TCustomEncoder::DoTerminate(void* Sender) {
  std::lock_guard<std::recursive_mutex> g(FTerminateLock);
  FNotify->thread_terminated = true;
  if (OnTerminate) {
    const TFFmpeg* task = static_cast<const TFFmpeg*>(Sender);
    FTerminateInfo.TaskIndex = GetTaskIndex(Sender);
    FTerminateInfo.Finished = task->Finished();
    FTerminateInfo.Exception = task->FatalException();
    FTerminateInfo.ExceptionMsg = task->FatalMessage();
    if (!FThreadMode && FWorking) {
      OnTerminate(this, FTerminateInfo);
    } else {
      FNotify->thread_terminated = false;
      StartNotifier(FTerminateInfo, false);
    }
  }
  ++FCompleteTasks;
  if (FPendingTasks > 0 && FThreadMode) StartNext();
  if (FPendingTasks <= 0 && FCompleteTasks >= FFFmpegList.GetCount()) AllFinished();
}

void TCustomEncoder::AllFinished() {
  FTerminated = true;
  if (!OnTerminate) return;
  FTerminateInfo.TaskIndex = -1;
  FTerminateInfo.Finished = true;
  FTerminateInfo.Exception = false;
  FTerminateInfo.ExceptionMsg.clear();
  if (!FThreadMode && FWorking)
    OnTerminate(this, FTerminateInfo);
  else
    StartNotifier(FTerminateInfo, true);
}

void TCustomEncoder::StartNotifier(const TTerminateInfo& info, bool wait_first) {
  std::shared_ptr<TNotifierState> state = FNotify;
  {
    std::lock_guard<std::mutex> g(state->lock);
    ++state->running;
  }
  TTerminateEvent handler = OnTerminate;
  const bool main_thread = TriggerEventInMainThread;
  TMyThread::Create(
      [this, state, info, wait_first, handler, main_thread](TMyThread&) {
        if (wait_first) {
          // The final notice comes after every task's: several tasks may end at once (a stop
          // ends the waiting ones together), so one hand-over flag is not enough to keep
          // the order; the final notifier waits until it is the only one left.
          while (!state->thread_terminated) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          std::unique_lock<std::mutex> g(state->lock);
          state->done.wait(g, [&] { return state->running <= 1; });
        }
        try {
          if (handler) {
            if (main_thread)
              MySynchronize([&] { handler(this, info); });
            else
              handler(this, info);
          }
        } catch (...) {
          // A failing handler ends this delivery only.
        }
        // From here only the shared state is touched: the encoder may already be gone.
        state->thread_terminated = true;
        std::lock_guard<std::mutex> g(state->lock);
        --state->running;
        state->done.notify_all();
      },
      false);
}

}  // namespace vx
