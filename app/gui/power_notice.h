// The notice before the machine is suspended or powered off at the end of a run: it counts
// the seconds down and can be cancelled; when the time is up it says so (OnTimeUp). Not
// modal: the window stays usable, and closing the notice cancels it.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace vx::gui {

class TPowerNotice : public QDialog {
  Q_OBJECT
 public:
  // `text` holds %1 for the seconds left.
  TPowerNotice(const QString& title, const QString& text, const QString& cancel_text, int total_ms, QWidget* parent);
  // Stops the count-down: nothing happens (the notice closes).
  void Cancel();
  int SecondsLeft() const;
  QPushButton* CancelButton() const { return FCancel; }
  std::function<void()> OnTimeUp, OnCancelled;

 protected:
  void reject() override;

 private:
  void Tick();

  QString FText;
  QLabel* FLabel;
  QPushButton* FCancel;
  QTimer* FTimer;
  qint64 FDeadline = 0;  // ms since the epoch of the monotonic clock
  bool FDone = false;
};

}  // namespace vx::gui
