/*
 * Connects the library's previewer to Qt. The factory installed here makes TPreviewerForm windows,
 * and the library then drives each one through Show, SetCaption and Draw. Each Draw views the
 * library bitmap as a QImage with the matching Qt format and keeps a converted copy for
 * paintEvent. Closing a window calls the callback given when it was made. OpenPreviewForms finds
 * the visible windows among the top-level widgets.
 */
#include "preview_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace vx::gui {

namespace {

// Each pixel format maps to the Qt format with the same bytes per pixel; a value outside the
// listed cases gives Format_Invalid.
QImage::Format FormatOf(vx::TBitmapPixelFormat f) {
  switch (f) {
    case vx::TBitmapPixelFormat::pf8bit: return QImage::Format_Indexed8;
    case vx::TBitmapPixelFormat::pf15bit: return QImage::Format_RGB555;
    case vx::TBitmapPixelFormat::pf16bit: return QImage::Format_RGB16;
    case vx::TBitmapPixelFormat::pf24bit: return QImage::Format_BGR888;
    case vx::TBitmapPixelFormat::pf32bit: return QImage::Format_RGB32;
  }
  return QImage::Format_Invalid;
}

// Indexed8 pixels are only indices, so the shared TBitmap colour table is attached for 8-bit
// pictures; the other formats carry their colours in the pixels and pass through unchanged.
QImage WithColours(QImage image, vx::TBitmapPixelFormat f) {
  if (f == vx::TBitmapPixelFormat::pf8bit) {
    const auto& table = vx::TBitmap::ColorTable();
    image.setColorTable(QList<QRgb>(table.begin(), table.end()));
  }
  return image;
}

// The factory the library calls for each preview; every call makes a new form of the requested
// client size, handed to the caller as a unique_ptr.
class TFormFactory : public vx::TPreviewWindowFactory {
 public:
  std::unique_ptr<vx::TPreviewWindow> CreateWindow(int client_width, int client_height,
                                                   std::function<void()> on_close_query) override {
    return std::make_unique<TPreviewerForm>(client_width, client_height, std::move(on_close_query));
  }
};

}  // namespace

// The QImage is laid over bitmap.Bits() with the bitmap's own row stride, so rows with padding
// still line up; an empty bitmap gives a null QImage.
QImage WrapBitmap(vx::TBitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  return WithColours(QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.BytesPerLine(),
                            FormatOf(bitmap.PixelFormat())),
                     bitmap.PixelFormat());
}

QImage WrapBitmap(const vx::TBitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  return WithColours(QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.BytesPerLine(),
                            FormatOf(bitmap.PixelFormat())),
                     bitmap.PixelFormat());
}

// A tool window that stays above the others and offers only a close button.
TPreviewerForm::TPreviewerForm(int client_width, int client_height, std::function<void()> on_close_query)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint),
      FOnCloseQuery(std::move(on_close_query)) {
  setObjectName(QStringLiteral("PreviewerForm"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Sizes of zero or below become 1, so the window always has at least one pixel.
  setFixedSize(std::max(1, client_width), std::max(1, client_height));
  // Centres the window in the primary screen's free area, e.g. a 640x360 window in a 1920x1040
  // area moves to (959-319, 519-179) = (640, 340); without a screen it stays where Qt puts it.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TPreviewerForm::Show() { show(); }

void TPreviewerForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TPreviewerForm::Draw(const vx::TBitmap& bitmap) {
  // The bitmap lives only during this call; the window keeps a copy for its painting, made
  // in the screen's own format so that painting converts nothing.
  FPicture = WrapBitmap(bitmap).convertToFormat(QImage::Format_RGB32);
  update();
}

// With WA_OpaquePaintEvent, Qt clears nothing, so every pixel is painted here: the part of the
// window outside the picture is filled black, then the picture is drawn at the origin. For
// example, a 640x360 window with a 320x240 picture gets black strips on the right and at the
// bottom; a null picture has size 0x0, so the whole window is black.
void TPreviewerForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRegion outside = QRegion(rect()).subtracted(QRect(QPoint(0, 0), FPicture.size()));
  for (const QRect& r : outside) p.fillRect(r, Qt::black);
  if (!FPicture.isNull()) p.drawImage(QPoint(0, 0), FPicture);
}

void TPreviewerForm::mousePressEvent(QMouseEvent* event) {
  // Anywhere in the window moves it, as its title bar would.
  if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}

// The library is told first, then the close goes ahead, which hides the form rather than deleting
// it.
void TPreviewerForm::closeEvent(QCloseEvent* event) {
  if (FOnCloseQuery) FOnCloseQuery();
  event->accept();  // hidden; the previewer frees the window
}

// Each call gives the library a new factory, shared through a shared_ptr; windows made before the
// call are not affected.
void InstallPreviewWindows() { vx::SetPreviewWindowFactory(std::make_shared<TFormFactory>()); }

// Closed forms are hidden, not deleted, so the visibility check keeps them out of the list.
QList<TPreviewerForm*> OpenPreviewForms() {
  QList<TPreviewerForm*> forms;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TPreviewerForm*>(w); f && f->isVisible()) forms << f;
  return forms;
}

}  // namespace vx::gui
