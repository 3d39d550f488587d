// The previewer: a small always-on-top window in which a running conversion shows the
// picture it is encoding. The library has no windows of its own: the application installs a
// factory (SetPreviewWindowFactory) that makes them; without one a previewer reports itself
// closed at its first picture, so the transcoder stops previewing.
//
// Every window operation runs on the main thread (MySynchronize); PaintFrame and the
// destructor may be called from any thread and block until the main thread has served them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vexlo/bitmap.h"

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

// A preview window made by the application. Every call arrives on the main thread.
class TPreviewWindow {
 public:
  virtual ~TPreviewWindow() = default;
  virtual void Show() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Draws the bitmap at the top-left corner (0, 0) at its own size; the window keeps its
  // size. The bitmap is valid only during the call: a window that paints later copies it.
  virtual void Draw(const TBitmap& bitmap) = 0;
};

// Makes preview windows. The window it returns is not shown yet; it stays on top of other
// windows, has a tool-window frame with only a close button, sits at the centre of the
// screen and has a client area of client_width × client_height. A press of the left button
// anywhere in it moves it like its title bar does. When the user asks to close it, the window
// calls on_close_query (on the main thread) and closes; the previewer frees it later.
class TPreviewWindowFactory {
 public:
  virtual ~TPreviewWindowFactory() = default;
  virtual std::unique_ptr<TPreviewWindow> CreateWindow(int client_width, int client_height,
                                                       std::function<void()> on_close_query) = 0;
};

// Installs the factory (nullptr removes it); the previewers made afterwards use it.
void SetPreviewWindowFactory(std::shared_ptr<TPreviewWindowFactory> factory);
std::shared_ptr<TPreviewWindowFactory> PreviewWindowFactory();

class TPreviewer {
 public:
  // A previewer without a window, not closed.
  TPreviewer();
  // Frees the window on the main thread; a previewer that never painted waits for nothing.
  ~TPreviewer();
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;

  // Paints the picture (APTS in microseconds, AV_NOPTS_VALUE when unknown) into the window,
  // opening it on the first picture at the picture's size. False, without touching the
  // bitmap, once the window has been closed (or could not be made).
  bool PaintFrame(const TBitmap& ABitmap, int32_t AFrameNumber, int64_t APTS);
  bool Closed() const;

 private:
  // The window and the picture being painted, behind a pointer so that the class's size and
  // layout stay the same when they change.
  struct TWindowState;
  std::unique_ptr<TWindowState> FWindow;
};

}  // namespace vx

#pragma GCC visibility pop
