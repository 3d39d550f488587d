// The preview window of a running conversion: a tool window on top of the others, made by the
// library's previewer through the factory installed here, showing each picture at (0, 0) as
// the library hands it over, titled with the picture's time.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "vexlo/previewer.h"

namespace vx::gui {

class TPreviewerForm : public QWidget, public vx::TPreviewWindow {
  Q_OBJECT
 public:
  TPreviewerForm(int client_width, int client_height, std::function<void()> on_close_query);

  // The library's calls, on the main thread.
  void Show() override;
  void SetCaption(const std::string& caption) override;
  void Draw(const vx::TBitmap& bitmap) override;

  // The picture shown last.
  const QImage& Picture() const { return FPicture; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QImage FPicture;
  std::function<void()> FOnCloseQuery;
};

// The bitmap's rows as a QImage, without copying (valid while the bitmap is).
QImage WrapBitmap(vx::TBitmap& bitmap);
QImage WrapBitmap(const vx::TBitmap& bitmap);

// Installs the factory that makes TPreviewerForm windows (the program does it at start).
void InstallPreviewWindows();

// The preview windows open now (tests look at them).
QList<TPreviewerForm*> OpenPreviewForms();

}  // namespace vx::gui
