#include "vexlo/previewer.h"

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

TPreviewer::TPreviewer() = default;

TPreviewer::~TPreviewer() {
  // FForm is only set by Paint on the main thread; the hand-over that ran it orders that
  // write before this read, so a previewer that never painted needs no main thread at all.
  if (!FForm) return;
  try {
    MySynchronize([this] { FreeForm(); });
  } catch (...) {
    // A window that fails to go away must not take the caller with it.
  }
}

bool TPreviewer::PaintFrame(const TBitmap& ABitmap, int32_t AFrameNumber, int64_t APTS) {
  if (FClosed.load()) return false;
  FBitmap = &ABitmap;
  FFrameNumber = AFrameNumber;
  FPTS = APTS;
  MySynchronize([this] { Paint(); });
  FBitmap = nullptr;
  return !FClosed.load();
}

void TPreviewer::Paint() {
  if (FClosed.load()) return;
  if (!FForm) {
    CreateForm();
    if (!FForm) {
      // Nobody can show a preview: the same as a window the user closed at once.
      FClosed = true;
      return;
    }
    FForm->Show();
  }
  FForm->SetCaption(DurationToStr(FPTS));
  FForm->Draw(*FBitmap);
}

void TPreviewer::CreateForm() {
  FFactory = PreviewWindowFactory();
  if (!FFactory) return;
  FForm = FFactory->CreateWindow(FBitmap->Width(), FBitmap->Height(), [this] { DoFormCloseQuery(); });
  if (!FForm) FFactory.reset();
}

void TPreviewer::FreeForm() {
  FForm.reset();
  FFactory.reset();
}

void TPreviewer::DoFormCloseQuery() { FClosed = true; }

}  // namespace vx
