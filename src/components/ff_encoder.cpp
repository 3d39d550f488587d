// The encoder component: tasks, scheduling and the events of running tasks.
#include "vexlo/ff_encoder.h"

#include "ff_task.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vexlo/format.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"

namespace vx {

void InitInputOptions(TInputOptions& o) { o = TInputOptions(); }
void InitOutputOptions(TOutputOptions& o) { o = TOutputOptions(); }

namespace {

// Hands a job to a worker thread of its own and lets it run, unless it is held. (A function
// here rather than a member of the encoder's state, whose members the library exports.)
void Launch(TFFmpeg& task, int interval_ms, TThreadPriority priority, bool held) {
  TCustomFFmpeg* job = task.Job();
  job->ReportInterval = static_cast<int64_t>(interval_ms) * 1000;
  std::shared_ptr<TMyThread> t = job->StartConvert(true, priority);
  task.SetWorker(t);
  if (t && !held) t->Resume();
}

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

}  // namespace

// --- TFFmpeg ---

TFFmpeg::TFFmpeg(TCustomEncoder* parent) : FParent(parent), FJob(TCustomFFmpeg::Create()) {
  FJob->OnReleasingFiles = [this](void*) { ReleasingFiles(); };
}

TFFmpeg::~TFFmpeg() {
  // The job goes first: a running conversion is stopped and waited for (a stop already under
  // way is only waited for: asking again would give up its writes) and its files are closed,
  // the decoders letting go of its inputs, before the decoders go. Its events still reach the
  // encoder, which stays quiet while it goes.
  FJob.reset();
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
  // A task being destroyed is no longer in its slot (nor is its job in the task): its events
  // have no position.
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] && FList[i]->Job() && static_cast<const void*>(FList[i]->Job()) == sender)
      return static_cast<int>(i);
  return -1;
}

void TFFmpegList::Pause() {
  for (auto& t : FList) t->Job()->Pause();
}

void TFFmpegList::Resume() {
  for (auto& t : FList) t->Job()->Resume();
}

void TFFmpegList::Stop(bool wait) {
  for (auto& t : FList) t->Job()->StopAndDoTerminate(wait);
}

void TFFmpegList::StopStarted(bool wait) {
  for (auto& t : FList)
    if (t->Started) t->Job()->StopAndDoTerminate(wait);
}

void TFFmpegList::SetPostHook(TPostHook hook, bool value) {
  for (auto& t : FList) t->Job()->SetPostHooks(WithPostHook(t->Job()->PostHooks(), hook, value));
}

// --- TCustomEncoder ---

// The encoder's state and the steps its public calls and event handlers share.
struct TCustomEncoder::TImpl {
  explicit TImpl(TCustomEncoder& owner)
      : Owner(owner), FDecoder(std::make_unique<TFFDecoder>()), FFFmpegList(std::make_unique<TFFmpegList>()) {}

  void CheckWorking(const char* operation) const;
  // Parses the input's options and opens it as the task's next input; the result of
  // AddTask/AddInput's opening.
  int OpenInput(TFFmpeg* task, const std::string& AFileName, TInputOptions* AOptions);
  void StartNext();
  void AllFinished();
  // Hands a termination notice on: posted to the main thread, or delivered on a short-lived
  // thread (wait_first: after every notice still being delivered).
  void Notify(const TTerminateInfo& info, bool wait_first);
  void BindHooks(TFFmpeg* task, const TOutputOptions& o);
  void VideoHook(const TVideoHookEvent& handler, void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS,
                 bool& AUpdate, bool& AStopHook);
  void FrameHook(const TFrameHookEvent& handler, void* Sender, TPicture* APicture, AVPixelFormat APixFmt,
                 int AFrameNumber, int AWidth, int AHeight, int64_t APTS);
  // Whether events still reach the application (not once the encoder is going).
  bool Listening() const { return !FClosing.load(); }

  TCustomEncoder& Owner;
  std::string FLastErrMsg;
  bool FPreview = false;
  bool FPreviewBitmap = false;
  int FProgressInterval = 500;
  // Serialise the deliveries of one event family when they run on the raising threads; never
  // held while waiting for the main thread.
  std::mutex FAudioHookLock, FPreviewLock, FProgressLock, FVideoHookLock, FFrameHookLock, FFindStreamLock;
  // Taken by a task's end, which may start the next task (whose own failed start ends on
  // the same thread): recursive. Nothing waits for the main thread while holding it.
  std::recursive_mutex FTerminateLock;
  // Calls posted to the main thread check this flag there before they touch the encoder; the
  // encoder clears it (on the main thread) as it goes.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> FClosing{false};
  // Notices delivered on threads of their own (events not moved to the main thread): the
  // count still delivering, shared with them so that it outlives the encoder if it must.
  struct TNotifierState {
    std::mutex lock;
    std::condition_variable done;
    int running = 0;  // guarded by lock
  };
  std::shared_ptr<TNotifierState> FNotify = std::make_shared<TNotifierState>();
  std::unique_ptr<TFFDecoder> FDecoder;
  std::unique_ptr<TFFmpegList> FFFmpegList;
  int FCompleteTasks = 0;   // guarded by FTerminateLock
  int FCurrentTask = -1;    // guarded by FTerminateLock
  int FPendingTasks = 0;    // guarded by FTerminateLock
  // Tasks started on their own (StartTask) whose notice has not been issued; written under
  // FTerminateLock. While it is above 0 the list stays as it is.
  std::atomic<int> FStartedTasks{0};
  std::atomic<bool> FTerminated{false};
  bool FThreadMode = false;
  std::atomic<bool> FWorking{false};  // a run of Start, until the list is cleared
  bool Busy() const { return FWorking.load() || FStartedTasks.load() > 0; }
  std::atomic<bool> FPaused{false};
};

TCustomEncoder::TCustomEncoder() : FImpl(std::make_unique<TImpl>(*this)) {}

TCustomEncoder::~TCustomEncoder() {
  // The application hears nothing more: deliveries on the raising threads check FClosing,
  // calls already posted to the main thread check FAlive there. No further task starts; the
  // running ones are stopped and waited for as their transcoders go (a main thread serves
  // the queue meanwhile). No lock is needed: nothing holds one while it waits for this thread.
  TImpl& d = *FImpl;
  d.FClosing = true;
  *d.FAlive = false;
  {
    std::lock_guard<std::recursive_mutex> g(d.FTerminateLock);
    d.FPendingTasks = 0;
  }
  d.FFFmpegList->Clear();
  // Notifier threads deliver with handlers of their own copy; a main thread keeps serving
  // the queue while it waits, for a handler that hands a call over.
  std::unique_lock<std::mutex> g(d.FNotify->lock);
  while (d.FNotify->running > 0) {
    d.FNotify->done.wait_for(g, std::chrono::milliseconds(20));
    if (d.FNotify->running > 0 && IsMainThread()) {
      g.unlock();
      CheckSynchronize(0);
      g.lock();
    }
  }
}

int TCustomEncoder::GetTaskIndex(const void* ATask) const { return FImpl->FFFmpegList->IndexOf(ATask); }

TFFDecoder& TCustomEncoder::Decoder() { return *FImpl->FDecoder; }

TFFDecoder* TCustomEncoder::Decoders(int ATaskIndex, int AFileIndex) {
  return FImpl->FFFmpegList->Get(ATaskIndex)->GetDecoder(AFileIndex);
}

TCustomFFmpeg* TCustomEncoder::FFmpegs(int ATaskIndex) const { return FImpl->FFFmpegList->Get(ATaskIndex)->Job(); }

int TCustomEncoder::TasksCount() const { return FImpl->FFFmpegList->GetCount(); }

const std::string& TCustomEncoder::LastErrMsg() const { return FImpl->FLastErrMsg; }
bool TCustomEncoder::Terminated() const { return FImpl->FTerminated.load(); }
bool TCustomEncoder::Working() const { return FImpl->Busy(); }
bool TCustomEncoder::Paused() const { return FImpl->FPaused.load(); }

bool TCustomEncoder::Holding() const {
  const TImpl& d = *FImpl;
  if (!d.FPaused.load()) return false;
  bool held = false;
  for (int i = 0; i < d.FFFmpegList->GetCount(); ++i) {
    const std::shared_ptr<TMyThread> t = d.FFFmpegList->Get(i)->Worker();
    if (!t || t->Finished()) continue;
    if (!t->Holding()) return false;
    held = true;
  }
  return held;
}
bool TCustomEncoder::Preview() const { return FImpl->FPreview; }
bool TCustomEncoder::PreviewBitmap() const { return FImpl->FPreviewBitmap; }
int TCustomEncoder::ProgressInterval() const { return FImpl->FProgressInterval; }
void TCustomEncoder::SetProgressInterval(int value) { FImpl->FProgressInterval = value <= 100 ? 100 : value; }

void TCustomEncoder::TImpl::CheckWorking(const char* operation) const {
  if (Busy()) throw Exception(Format("Cannot %s while working.", operation));
}

void TCustomEncoder::TImpl::BindHooks(TFFmpeg* task, const TOutputOptions& o) {
  TCustomFFmpeg* job = task->Job();
  TCustomEncoder* enc = &Owner;
  if (o.AudioHook)
    job->OnAudioHook = [enc](void* s, int64_t pts, uint8_t* sample, int size, int rate, int channels,
                             AVSampleFormat fmt) { enc->DoAudioHook(s, pts, sample, size, rate, channels, fmt); };
  if (o.VideoInputHook)
    job->OnInputVideoHook = [enc](void* s, TBitmap& b, int n, int64_t pts, bool& update, bool& stop) {
      enc->DoInputVideoHook(s, b, n, pts, update, stop);
    };
  if (o.VideoOutputHook)
    job->OnOutputVideoHook = [enc](void* s, TBitmap& b, int n, int64_t pts, bool& update, bool& stop) {
      enc->DoOutputVideoHook(s, b, n, pts, update, stop);
    };
  job->SetVideoHookBitsPixel(o.VideoHookBitsPixel);
  if (o.FrameInputHook)
    job->OnInputFrameHook = [enc](void* s, TPicture* p, AVPixelFormat f, int n, int w, int h, int64_t pts) {
      enc->DoInputFrameHook(s, p, f, n, w, h, pts);
    };
  if (o.FrameOutputHook)
    job->OnOutputFrameHook = [enc](void* s, TPicture* p, AVPixelFormat f, int n, int w, int h, int64_t pts) {
      enc->DoOutputFrameHook(s, p, f, n, w, h, pts);
    };
}

int TCustomEncoder::TImpl::OpenInput(TFFmpeg* t, const std::string& AFileName, TInputOptions* AOptions) {
  TCustomFFmpeg* job = t->Job();
  const int index = job->InputCount();
  try {
    job->SetHaltOnInvalidOption(Owner.HaltOnInvalidOption);
    if (AOptions) {
      if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
      t->SetInputOptions(index, *AOptions);
      job->ParseOptions(AOptions->Options);
      job->ParsePresets(AOptions->Presets);
    } else {
      t->ClearInputOptions(index);
    }
    job->SetTimeouts(Owner.ReadTimeout, Owner.WriteTimeout);
    const int ret = job->OpenInputFile(AFileName);
    if (ret >= 0) {
      t->GetDecoder(index)->SetFileHandle(job->InputFile(ret));
      return ret;
    }
    FLastErrMsg = job->LastErrMsg();
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
  }
  // Nothing of a failed input stays with the task: neither its record nor the options
  // parsed for it, which would otherwise apply to the next input added.
  t->ClearInputOptions(index);
  job->ClearOptions();
  return -1;
}

int TCustomEncoder::AddTask(const std::string& AFileName, TInputOptions* AOptions) {
  FImpl->CheckWorking("AddTask");
  auto task = std::make_unique<TFFmpeg>(this);
  TCustomFFmpeg* job = task->Job();
  job->OnBeforeFindStreamInfo = [this](void* s, AVFormatContext* ctx) { DoBeforeFindStreamInfo(s, ctx); };
  job->OnPreviewBitmap = [this](void* s, TBitmap& b, int n, int64_t pts) { DoPreviewBitmap(s, b, n, pts); };
  job->SetPostHooks(WithPostHook(WithPostHook(0, phPreview, FImpl->FPreview), phBitmap, FImpl->FPreviewBitmap));
  job->PreviewInterval = PreviewInterval;
  const int ret = FImpl->OpenInput(task.get(), AFileName, AOptions);
  if (ret < 0) return ret;
  job->OnProgress = [this](void* s, int fi, int fn, int fps, float q, float br, int64_t size, int64_t cur,
                           int64_t total) { DoProgress(s, fi, fn, fps, q, br, size, cur, total); };
  job->OnTerminate = [this](void* s) { DoTerminate(s); };
  return FImpl->FFFmpegList->Add(std::move(task));
}

int TCustomEncoder::AddTask(const std::string& AFileName, const std::string& AOptions, const std::string& APresets) {
  TInputOptions o;
  o.FileName = AFileName;
  o.Options = AOptions;
  o.Presets = APresets;
  return AddTask(AFileName, &o);
}

int TCustomEncoder::AddInput(int ATaskIndex, const std::string& AFileName, TInputOptions* AOptions) {
  FImpl->CheckWorking("AddInput");
  return FImpl->OpenInput(FImpl->FFFmpegList->Get(ATaskIndex), AFileName, AOptions);
}

int TCustomEncoder::AddInput(int ATaskIndex, const std::string& AFileName, const std::string& AOptions,
                             const std::string& APresets) {
  TInputOptions o;
  o.FileName = AFileName;
  o.Options = AOptions;
  o.Presets = APresets;
  return AddInput(ATaskIndex, AFileName, &o);
}

int TCustomEncoder::SetOutput(int ATaskIndex, const std::string& AFileName, TOutputOptions* AOptions) {
  FImpl->CheckWorking("SetOutput");
  TFFmpeg* t = FImpl->FFFmpegList->Get(ATaskIndex);
  TCustomFFmpeg* job = t->Job();
  const int index = job->OutputCount();
  try {
    job->SetHaltOnInvalidOption(HaltOnInvalidOption);
    bool join = false;
    if (AOptions) {
      if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
      t->SetOutputOptions(index, *AOptions);
      FImpl->BindHooks(t, *AOptions);
      job->ParseOptions(AOptions->Options);
      job->ParsePresets(AOptions->Presets);
      join = AOptions->Join;
      job->SetOutputDescriptor(AOptions->FileDescriptor);
    } else {
      t->ClearOutputOptions(index);
    }
    job->SetTimeouts(ReadTimeout, WriteTimeout);
    int ret = job->OpenOutputFile(AFileName, join);
    if (ret >= 0 && join && job->InputCount() > 1) {
      const int joined = job->UpdateJoinMode();
      if (joined < 0) ret = joined;
    }
    if (ret < 0) {
      FImpl->FLastErrMsg = job->LastErrMsg();
      t->ClearOutputOptions(index);
    }
    return ret;
  } catch (const std::exception& e) {
    FImpl->FLastErrMsg = e.what();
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

void TCustomEncoder::ClearTasks() {
  TImpl& d = *FImpl;
  if ((d.FWorking && !d.FTerminated) || d.FStartedTasks > 0) throw Exception("Cannot ClearTasks while working.");
  d.FFFmpegList->Clear();
  d.FLastErrMsg.clear();
  std::lock_guard<std::recursive_mutex> g(d.FTerminateLock);
  d.FCompleteTasks = 0;
  d.FCurrentTask = -1;
  d.FPendingTasks = 0;
  d.FTerminated = false;
  d.FThreadMode = false;
  d.FWorking = false;
  d.FPaused = false;
}

void TCustomEncoder::Exchange(int AIndex1, int AIndex2) {
  FImpl->CheckWorking("Exchange");
  FImpl->FFFmpegList->Exchange(AIndex1, AIndex2);
}

void TCustomEncoder::RemoveTask(int ATaskIndex) {
  FImpl->CheckWorking("RemoveTask");
  FImpl->FFFmpegList->Delete(ATaskIndex);
}

void TCustomEncoder::Start(int AThreadCount) {
  TImpl& d = *FImpl;
  d.CheckWorking("StartTask");
  // A run goes through the whole list: a task that ran on its own cannot run again.
  for (int i = 0; i < d.FFFmpegList->GetCount(); ++i)
    if (d.FFFmpegList->Get(i)->Started) throw Exception(Format("Cannot Start: task %d was started on its own.", i));
  std::unique_lock<std::recursive_mutex> g(d.FTerminateLock);
  d.FCompleteTasks = 0;
  d.FCurrentTask = 0;
  d.FPendingTasks = d.FFFmpegList->GetCount();
  d.FTerminated = false;
  d.FThreadMode = AThreadCount > 0;
  d.FWorking = true;
  d.FPaused = false;
  if (d.FPendingTasks == 0) {
    d.AllFinished();  // nothing can end: the run ends now
    return;
  }
  if (!d.FThreadMode) {
    // Each task runs to its end here; its termination starts nothing.
    g.unlock();
    while (d.FPendingTasks > 0) d.StartNext();
    return;
  }
  while (d.FPendingTasks > 0) {
    d.StartNext();
    if (--AThreadCount == 0) break;
  }
}

void TCustomEncoder::TImpl::StartNext() {
  TFFmpeg* task = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(FTerminateLock);
    if (FPendingTasks <= 0) return;
    --FPendingTasks;
    task = FFFmpegList->Get(FCurrentTask);
    ++FCurrentTask;
  }
  TCustomFFmpeg* job = task->Job();
  if (FThreadMode) {
    Launch(*task, FProgressInterval, Owner.ThreadPriority, false);
  } else {
    job->ReportInterval = static_cast<int64_t>(FProgressInterval) * 1000;
    job->StartConvert(false);
  }
}

bool TCustomEncoder::StartTask(int ATaskIndex) {
  TImpl& d = *FImpl;
  if (d.FWorking) throw Exception("Cannot StartTask while working.");
  if (ATaskIndex < 0 || ATaskIndex >= d.FFFmpegList->GetCount()) {
    d.FLastErrMsg = Format("Task index out of range (%d)", ATaskIndex);
    return false;
  }
  TFFmpeg* task = d.FFFmpegList->Get(ATaskIndex);
  if (task->Started) {
    d.FLastErrMsg = Format("Task %d was started before", ATaskIndex);
    return false;
  }
  bool held = false;
  {
    std::lock_guard<std::recursive_mutex> g(d.FTerminateLock);
    if (d.FStartedTasks == 0) {
      // The first of a new batch: what the last one left behind goes.
      d.FTerminated = false;
      d.FPaused = false;
    }
    held = d.FPaused;  // joins the tasks that are held
    task->Started = true;
    ++d.FStartedTasks;
  }
  // A start that fails at once ends here, on this thread: its notice is posted (DoTerminate),
  // so nothing of the list is touched by the application meanwhile.
  Launch(*task, d.FProgressInterval, ThreadPriority, held);
  return true;
}

void TCustomEncoder::Pause() {
  if (FImpl->Busy() && !FImpl->FPaused) {
    FImpl->FFFmpegList->Pause();
    FImpl->FPaused = true;
  }
}

void TCustomEncoder::Resume() {
  if (FImpl->Busy() && FImpl->FPaused) {
    FImpl->FFFmpegList->Resume();
    FImpl->FPaused = false;
  }
}

void TCustomEncoder::Stop(bool AWaitForStop) {
  {
    std::lock_guard<std::recursive_mutex> g(FImpl->FTerminateLock);
    FImpl->FPendingTasks = 0;
  }
  if (FImpl->FWorking)
    FImpl->FFFmpegList->Stop(AWaitForStop);
  else if (FImpl->FStartedTasks > 0)
    FImpl->FFFmpegList->StopStarted(AWaitForStop);
}

bool TCustomEncoder::LoadAVLib(const std::string& APath) {
  FFLoader.SetLibraryPath(APath);
  if (FFLoader.Load(CEncoderLibraries)) return true;
  FImpl->FLastErrMsg = FFLoader.LastErrMsg();
  return false;
}

bool TCustomEncoder::AVLibLoaded() const { return FFLoader.Loaded(CEncoderLibraries); }

// libavdevice and libavfilter too, when jobs loaded them.
void TCustomEncoder::UnloadAVLib() { FFLoader.Unload(CEncoderLibraries + TLibraries{avDevice, avFilter}); }

AVFormatContext* TCustomEncoder::InputFiles(int ATaskIndex, int AFileIndex) const {
  return FImpl->FFFmpegList->Get(ATaskIndex)->Job()->InputFile(AFileIndex);
}

AVFormatContext* TCustomEncoder::OutputFiles(int ATaskIndex, int AFileIndex) const {
  return FImpl->FFFmpegList->Get(ATaskIndex)->Job()->OutputFile(AFileIndex);
}

TInputOptions TCustomEncoder::InputOptions(int ATaskIndex, int AFileIndex) const {
  return FImpl->FFFmpegList->Get(ATaskIndex)->GetInputOptions(AFileIndex);
}

TOutputOptions TCustomEncoder::OutputOptions(int ATaskIndex, int AFileIndex) const {
  return FImpl->FFFmpegList->Get(ATaskIndex)->GetOutputOptions(AFileIndex);
}

void TCustomEncoder::SetPreview(bool value) {
  FImpl->FPreview = value;
  FImpl->FFFmpegList->SetPostHook(phPreview, value);
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
  FImpl->FPreviewBitmap = value;
  FImpl->FFFmpegList->SetPostHook(phBitmap, value);
}

// --- events ---
//
// A payload is filled on the raising thread and travels as a value. Moved to the main thread,
// progress and termination notices are posted (the worker goes on), a preview bitmap is
// handed over and waited for (it is valid only during the call); no lock is held while a
// call waits for the main thread. Delivered on the raising thread, the family's lock keeps
// the handler's calls one at a time.

void TCustomEncoder::DoBeforeFindStreamInfo(void* Sender, AVFormatContext* AFormatContext) {
  if (!OnBeforeFindStreamInfo || !FImpl->Listening()) return;
  if (TriggerEventInMainThread) {
    MySynchronize([&] {
      if (OnBeforeFindStreamInfo) OnBeforeFindStreamInfo(Sender, AFormatContext);
    });
    return;
  }
  std::lock_guard<std::mutex> g(FImpl->FFindStreamLock);
  OnBeforeFindStreamInfo(Sender, AFormatContext);
}

void TCustomEncoder::DoAudioHook(void* Sender, int64_t APTS, uint8_t* ASample, int ASize, int ASampleRate,
                                 int AChannels, AVSampleFormat ASampleFormat) {
  if (!OnAudioHook || !FImpl->Listening()) return;
  std::lock_guard<std::mutex> g(FImpl->FAudioHookLock);
  OnAudioHook(this, GetTaskIndex(Sender), APTS, ASample, ASize, ASampleRate, AChannels, ASampleFormat);
}

void TCustomEncoder::TImpl::VideoHook(const TVideoHookEvent& handler, void* Sender, TBitmap& ABitmap,
                                      int AFrameNumber, int64_t APTS, bool& AUpdate, bool& AStopHook) {
  if (!handler || !Listening()) return;
  THookInfo info;
  info.TaskIndex = Owner.GetTaskIndex(Sender);
  info.Bitmap = &ABitmap;
  info.FrameNumber = AFrameNumber;
  info.PTS = APTS;
  info.Update = AUpdate;
  info.StopHook = AStopHook;
  {
    std::lock_guard<std::mutex> g(FVideoHookLock);
    handler(&Owner, info);
  }
  AUpdate = info.Update;
  AStopHook = info.StopHook;
}

void TCustomEncoder::DoInputVideoHook(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                                      bool& AStopHook) {
  FImpl->VideoHook(OnVideoInputHook, Sender, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomEncoder::DoOutputVideoHook(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                                       bool& AStopHook) {
  FImpl->VideoHook(OnVideoOutputHook, Sender, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomEncoder::TImpl::FrameHook(const TFrameHookEvent& handler, void* Sender, TPicture* APicture,
                                      AVPixelFormat APixFmt, int AFrameNumber, int AWidth, int AHeight,
                                      int64_t APTS) {
  if (!handler || !Listening()) return;
  TFrameHookInfo info;
  info.TaskIndex = Owner.GetTaskIndex(Sender);
  info.FrameNumber = AFrameNumber;
  info.Picture = APicture;
  info.PixFmt = APixFmt;
  info.Width = AWidth;
  info.Height = AHeight;
  info.PTS = APTS;
  std::lock_guard<std::mutex> g(FFrameHookLock);
  handler(&Owner, info);
}

void TCustomEncoder::DoInputFrameHook(void* Sender, TPicture* APicture, AVPixelFormat APixFmt, int AFrameNumber,
                                      int AWidth, int AHeight, int64_t APTS) {
  FImpl->FrameHook(OnFrameInputHook, Sender, APicture, APixFmt, AFrameNumber, AWidth, AHeight, APTS);
}

void TCustomEncoder::DoOutputFrameHook(void* Sender, TPicture* APicture, AVPixelFormat APixFmt, int AFrameNumber,
                                       int AWidth, int AHeight, int64_t APTS) {
  FImpl->FrameHook(OnFrameOutputHook, Sender, APicture, APixFmt, AFrameNumber, AWidth, AHeight, APTS);
}

void TCustomEncoder::DoPreviewBitmap(void* Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS) {
  if (!OnPreviewBitmap || !FImpl->Listening()) return;
  TPreviewInfo info;
  info.TaskIndex = GetTaskIndex(Sender);
  info.Bitmap = &ABitmap;
  info.FrameNumber = AFrameNumber;
  info.PTS = APTS;
  if (TriggerEventInMainThread) {
    // Runs on the main thread, where the encoder also goes: it checks it is still wanted.
    MySynchronize([&] {
      if (FImpl->Listening() && OnPreviewBitmap) OnPreviewBitmap(this, info);
    });
    return;
  }
  std::lock_guard<std::mutex> g(FImpl->FPreviewLock);
  OnPreviewBitmap(this, info);
}

void TCustomEncoder::DoProgress(void* Sender, int AFileIndex, int AFrameNumber, int AFPS, float AQuality,
                                float ABitRate, int64_t ACurrentSize, int64_t ACurrentDuration,
                                int64_t ATotalDuration) {
  if (!OnProgress || !FImpl->Listening()) return;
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
    std::shared_ptr<std::atomic<bool>> alive = FImpl->FAlive;
    MyNotifyMainThread([this, alive, info] {
      if (*alive && OnProgress) OnProgress(this, info);
    });
    return;
  }
  std::lock_guard<std::mutex> g(FImpl->FProgressLock);
  OnProgress(this, info);
}

void TCustomEncoder::DoTerminate(void* Sender) {
  TImpl& d = *FImpl;
  std::lock_guard<std::recursive_mutex> g(d.FTerminateLock);
  if (const int index = GetTaskIndex(Sender); index >= 0 && d.FFFmpegList->Get(index)->Started) {
    // A task started on its own: its notice is the last word about it. Everything the notice
    // says is read first: once the count is down the application may change the list (and
    // may already be doing so when the notice of another task arrives).
    const auto* job = static_cast<const TCustomFFmpeg*>(Sender);
    TTerminateInfo info;
    info.TaskIndex = index;
    info.Finished = job->Finished();
    info.Exception = job->FatalException();
    info.ExceptionMsg = job->FatalMessage();
    info.DamagedAt = job->DamagedAt();
    const bool deliver = OnTerminate && d.Listening();
    if (--d.FStartedTasks == 0) d.FTerminated = true;
    if (!deliver) return;
    if (TriggerEventInMainThread && IsMainThread() && GEnabledSynchronize.load()) {
      // Ended inside StartTask (a start that failed at once): delivered after it returns.
      std::shared_ptr<std::atomic<bool>> alive = d.FAlive;
      MyPostToMainThread([this, alive, info] {
        if (*alive && OnTerminate) OnTerminate(this, info);
      });
      return;
    }
    d.Notify(info, false);
    return;
  }
  if (OnTerminate && d.Listening()) {
    const auto* task = static_cast<const TCustomFFmpeg*>(Sender);
    TTerminateInfo info;
    info.TaskIndex = GetTaskIndex(Sender);
    info.Finished = task->Finished();
    info.Exception = task->FatalException();
    info.ExceptionMsg = task->FatalMessage();
    info.DamagedAt = task->DamagedAt();
    if (!d.FThreadMode && d.FWorking)
      OnTerminate(this, info);
    else
      d.Notify(info, false);
  }
  ++d.FCompleteTasks;
  if (d.FPendingTasks > 0 && d.FThreadMode) d.StartNext();
  if (d.FPendingTasks <= 0 && d.FCompleteTasks >= d.FFFmpegList->GetCount()) d.AllFinished();
}

void TCustomEncoder::TImpl::AllFinished() {
  FTerminated = true;
  if (!Owner.OnTerminate || !Listening()) return;
  TTerminateInfo info;
  info.TaskIndex = -1;
  info.Finished = true;
  if (!FThreadMode && FWorking)
    Owner.OnTerminate(&Owner, info);
  else
    Notify(info, true);
}

void TCustomEncoder::TImpl::Notify(const TTerminateInfo& info, bool wait_first) {
  TCustomEncoder* enc = &Owner;
  if (Owner.TriggerEventInMainThread) {
    // Posted in the order the notices are issued, after the progress the task posted: the
    // final notice arrives after every task's.
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    MyNotifyMainThread([enc, alive, info] {
      if (*alive && enc->OnTerminate) enc->OnTerminate(enc, info);
    });
    return;
  }
  std::shared_ptr<TNotifierState> state = FNotify;
  {
    std::lock_guard<std::mutex> g(state->lock);
    ++state->running;
  }
  TTerminateEvent handler = Owner.OnTerminate;
  TMyThread::Create(
      [enc, state, info, wait_first, handler](TMyThread&) {
        if (wait_first) {
          // The final notice comes after every task's: several tasks may end at once (a stop
          // ends the waiting ones together), so it waits until it is the only one left.
          std::unique_lock<std::mutex> g(state->lock);
          state->done.wait(g, [&] { return state->running <= 1; });
        }
        try {
          handler(enc, info);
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
