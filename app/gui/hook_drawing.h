// The demonstration drawing in the encoders' hook events, for tasks whose preset turns the
// hooks on: text on the decoded pictures, a sequence of phases on the encoded ones (frame
// number, time stamp, the program's icon, upside down, mirrored), and the sound's left and
// right channels muted in turn every 5 seconds. The handlers run on the conversion's
// thread and touch only the picture or the samples they are given.
#pragma once

#include <QFont>
#include <QColor>
#include <QImage>
#include <cstdint>

#include "vexlo/ff_encoder.h"

namespace vx::gui {

// The font of one hook of one conversion; it persists from frame to frame.
struct THookFont {
  QColor Color = Qt::black;
  int PointSize = 12;
  bool Bold = false;
  bool Underline = false;
};

class THookDrawing {
 public:
  // The icon drawn from frame 250 (made on the main thread beforehand).
  explicit THookDrawing(QImage icon) : FIcon(std::move(icon)) {}

  // Frames start at 1; the font state belongs to the conversion (reset it when one starts).
  void VideoInputHook(vx::THookInfo& info, THookFont& font) const;
  void VideoOutputHook(vx::THookInfo& info, THookFont& font) const;
  // Two-channel sound: the left channel silent while (pts / 5 s) is even, else the right.
  static void AudioHook(int64_t pts_us, uint8_t* samples, int size, int channels, AVSampleFormat format);

  // Frames of the phases.
  static constexpr int CInputLast = 549;
  static constexpr int COutputNumberLast = 99, COutputPauseLast = 149, COutputTimeLast = 249,
                       COutputIconLast = 349, COutputFlipLast = 449, COutputMirrorLast = 549;

 private:
  static void Text(vx::TBitmap& bitmap, const THookFont& font, const QPoint& at, const QString& text);
  QImage FIcon;
};

}  // namespace vx::gui
