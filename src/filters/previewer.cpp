#include "vexlo/previewer.h"

#include <atomic>
#include <mutex>

#include "vexlo/format.h"
#include "vexlo/platform.h"

namespace vx {
namespace {

std::mutex GFactoryLock;
std::shared_ptr<TPreviewWindowFactory> GFactory;  // guarded by GFactoryLock

}  // namespace

void SetPreviewWindowFactory(std::shared_ptr<TPreviewWindowFactory> factory) {
  std::lock_guard<std::mutex> g(GFactoryLock);
  GFactory = std::move(factory);
}

std::shared_ptr<TPreviewWindowFactory> PreviewWindowFactory() {
  std::lock_guard<std::mutex> g(GFactoryLock);
  return GFactory;
}

// The window and the picture being painted.
struct TPreviewer::TWindowState {
  void Paint();
  void CreateForm();
  void FreeForm();
  void DoFormCloseQuery() { Closed = true; }

  std::unique_ptr<TPreviewWindow> Form;      // touched on the main thread only
  std::atomic<bool> Closed{false};           // written on the main thread only
  const TBitmap* Bitmap = nullptr;           // the caller's, during PaintFrame
  int32_t FrameNumber = 0;                   // stored, not shown
  int64_t PTS = 0;
  std::shared_ptr<TPreviewWindowFactory> Factory;  // the one that made Form
};

TPreviewer::TPreviewer() : FWindow(std::make_unique<TWindowState>()) {}

TPreviewer::~TPreviewer() {
  // Form is only set by Paint on the main thread; the hand-over that ran it orders that
  // write before this read, so a previewer that never painted needs no main thread at all.
  TWindowState* w = FWindow.get();
  if (!w->Form) return;
  try {
    MySynchronize([w] { w->FreeForm(); });
  } catch (...) {
    // A window that fails to go away must not take the caller with it.
  }
}

bool TPreviewer::Closed() const { return FWindow->Closed.load(); }

bool TPreviewer::PaintFrame(const TBitmap& ABitmap, int32_t AFrameNumber, int64_t APTS) {
  TWindowState* w = FWindow.get();
  if (w->Closed.load()) return false;
  w->Bitmap = &ABitmap;
  w->FrameNumber = AFrameNumber;
  w->PTS = APTS;
  MySynchronize([w] { w->Paint(); });
  w->Bitmap = nullptr;
  return !w->Closed.load();
}

void TPreviewer::TWindowState::Paint() {
  if (Closed.load()) return;
  if (!Form) {
    CreateForm();
    if (!Form) {
      // Nobody can show a preview: the same as a window the user closed at once.
      Closed = true;
      return;
    }
    Form->Show();
  }
  Form->SetCaption(DurationToStr(PTS));
  Form->Draw(*Bitmap);
}

void TPreviewer::TWindowState::CreateForm() {
  Factory = PreviewWindowFactory();
  if (!Factory) return;
  Form = Factory->CreateWindow(Bitmap->Width(), Bitmap->Height(), [this] { DoFormCloseQuery(); });
  if (!Form) Factory.reset();
}

void TPreviewer::TWindowState::FreeForm() {
  Form.reset();
  Factory.reset();
}

}  // namespace vx
