/*
 * Draws on the pictures and sound passed to the encoders' hooks. The video hooks choose a phase
 * from the frame number. They keep the caller's THookFont from frame to frame and draw text
 * through Text, flipping or mirroring the bitmap in some phases. They set StopHook past the last
 * phase. AudioHook silences one channel of interleaved stereo in place.
 */
#include "hook_drawing.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "preview_form.h"

namespace vx::gui {

namespace {

QFont FontOf(const THookFont& f) {
  // "Tahoma" where it exists, else the sans-serif face.
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(f.PointSize);
  font.setBold(f.Bold);
  font.setUnderline(f.Underline);
  return font;
}

// Swaps rows from both ends inward through a one-row buffer: with 5 rows it swaps 0 with 4 and 1
// with 3, and row 2 stays.
void FlipRows(vx::TBitmap& b) {
  std::vector<uint8_t> row(static_cast<size_t>(b.BytesPerLine()));
  for (int top = 0, bottom = b.Height() - 1; top < bottom; ++top, --bottom) {
    std::memcpy(row.data(), b.ScanLine(top), row.size());
    std::memcpy(b.ScanLine(top), b.ScanLine(bottom), row.size());
    std::memcpy(b.ScanLine(bottom), row.data(), row.size());
  }
}

// Swaps whole pixels of `bytes` bytes each (3 at 24 bits per pixel) from both ends of each row;
// below 8 bits per pixel there is no whole byte to swap, so nothing changes.
void MirrorRows(vx::TBitmap& b) {
  const int bytes = b.BitsPerPixel() / 8;
  if (bytes <= 0) return;
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* line = b.ScanLine(y);
    for (int l = 0, r = b.Width() - 1; l < r; ++l, --r)
      std::swap_ranges(line + l * bytes, line + (l + 1) * bytes, line + r * bytes);
  }
}

}  // namespace

void THookDrawing::Text(vx::TBitmap& bitmap, const THookFont& font, const QPoint& at, const QString& text) {
  QImage image = WrapBitmap(bitmap);
  // QPainter cannot paint on an indexed 8-bit image, so such bitmaps get no text.
  if (image.isNull() || image.format() == QImage::Format_Indexed8) return;
  QPainter p(&image);
  p.setFont(FontOf(font));
  p.setPen(font.Color);
  const QFontMetrics fm(p.font());
  // drawText places the baseline at the point, so adding the ascent makes `at` the text's top-left
  // corner.
  p.drawText(at + QPoint(0, fm.ascent()), text);
}

void THookDrawing::VideoInputHook(vx::THookInfo& info, THookFont& font) const {
  if (!info.Bitmap) return;
  // Frame 1 sets the font, and later frames reuse it through the caller's THookFont.
  if (info.FrameNumber == 1) font = THookFont{Qt::red, 36, true, false};
  if (info.FrameNumber > CInputLast) {
    info.StopHook = true;
    return;
  }
  Text(*info.Bitmap, font, QPoint(0, 0), QStringLiteral("Video Input Hook"));
}

void THookDrawing::VideoOutputHook(vx::THookInfo& info, THookFont& font) const {
  if (!info.Bitmap) return;
  vx::TBitmap& b = *info.Bitmap;
  const int n = info.FrameNumber;
  if (n == 1) font = THookFont{Qt::white, 12, true, true};
  // Phases by frame: 1–99 frame number, 100–149 untouched, 150–249 time stamp, 250–349 red
  // 16-point text plus the icon 10 pixels in from the bottom-right corner, 350–449 flipped,
  // 450–549 mirrored, then the hook stops.
  if (n <= COutputNumberLast) {
    Text(b, font, QPoint(10, 10), QStringLiteral("FFEncoder - Frame Number: %1").arg(n));
  } else if (n <= COutputPauseLast) {
    info.Update = false;  // nothing drawn: the picture goes on as it was
  } else if (n <= COutputTimeLast) {
    Text(b, font, QPoint(10, 10), QStringLiteral("FFEncoder - Time Stamp: %1").arg(info.PTS));
  } else if (n <= COutputIconLast) {
    if (n == COutputTimeLast + 1) {
      font.Color = Qt::red;
      font.PointSize = 16;
    }
    Text(b, font, QPoint(10, 10), QStringLiteral("FFEncoder"));
    QImage image = WrapBitmap(b);
    if (!image.isNull() && !FIcon.isNull() && image.format() != QImage::Format_Indexed8) {
      QPainter p(&image);
      p.drawImage(QPoint(image.width() - FIcon.width() - 10, image.height() - FIcon.height() - 10), FIcon);
    }
  } else if (n <= COutputFlipLast) {
    if (n == COutputIconLast + 1) {
      font.Color = Qt::white;
      font.Bold = true;
      font.Underline = false;
    }
    Text(b, font, QPoint(10, 10), QStringLiteral("Reverse Picture Vertically"));
    // The text is drawn before the flip, so it ends up upside down near the bottom-left corner.
    FlipRows(b);
  } else if (n <= COutputMirrorLast) {
    if (n == COutputFlipLast + 1) font.Bold = font.Underline = false;
    Text(b, font, QPoint(10, 10), QStringLiteral("Reverse Picture Horizontally"));
    MirrorRows(b);
  } else {
    info.StopHook = true;
  }
}

void THookDrawing::AudioHook(int64_t pts_us, uint8_t* samples, int size, int channels, AVSampleFormat format) {
  if (channels != 2 || !samples || size <= 0) return;
  // Interleaved sound in its own sample size (the hook may see more than 16-bit sound).
  int bytes = 0;
  uint8_t silence = 0;
  switch (format) {
    // Unsigned 8-bit sound is silent at its midpoint 0x80; the other formats here are silent at
    // zero bytes.
    case AV_SAMPLE_FMT_U8: bytes = 1, silence = 0x80; break;
    case AV_SAMPLE_FMT_S16: bytes = 2; break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT: bytes = 4; break;
    case AV_SAMPLE_FMT_DBL: bytes = 8; break;
    default: return;  // planar or unknown: left as it is
  }
  // Example: at 7 s, 7000000 / 5000000 is 1, which is odd, so the right channel is muted; with
  // 16-bit samples the loop clears bytes 2–3, 6–7 and so on of each 4-byte frame.
  const int muted = (pts_us / 5000000) % 2 == 0 ? 0 : 1;  // 0 left, 1 right
  // The `at + bytes <= size` test leaves a trailing partial sample untouched.
  for (int at = muted * bytes; at + bytes <= size; at += 2 * bytes) std::memset(samples + at, silence, static_cast<size_t>(bytes));
}

}  // namespace vx::gui
