/*
 * Counts down to a deadline fixed at construction. A timer calls Tick, which refreshes the seconds
 * shown and ends the notice once the deadline passes; Cancel ends it early from the button, from
 * Escape or when the notice is closed. FDone lets only the first ending run, so at most one of
 * OnTimeUp and OnCancelled fires.
 */
#include "power_notice.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "icons.h"

namespace vx::gui {

namespace {

qint64 NowMs() {
  // The monotonic clock keeps changes to the wall clock out of the count.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TPowerNotice::TPowerNotice(const QString& title, const QString& text, const QString& cancel_text, int total_ms,
                           QWidget* parent)
    : QDialog(parent), FText(text) {
  setObjectName(QStringLiteral("PowerNotice"));
  setWindowTitle(title);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  FLabel = new QLabel(this);
  FLabel->setWordWrap(true);
  FLabel->setMinimumWidth(360);
  layout->addWidget(FLabel);
  auto* buttons = new QDialogButtonBox(this);
  FCancel = buttons->addButton(cancel_text, QDialogButtonBox::RejectRole);
  FCancel->setDefault(true);
  layout->addWidget(buttons);
  connect(FCancel, &QPushButton::clicked, this, &TPowerNotice::Cancel);
  FDeadline = NowMs() + std::max(0, total_ms);
  FTimer = new QTimer(this);
  // Often enough for the seconds shown, and for a short notice (tests) to end on time.
  FTimer->setInterval(std::clamp(total_ms / 10, 10, 250));
  connect(FTimer, &QTimer::timeout, this, &TPowerNotice::Tick);
  FTimer->start();
  Tick();
}

int TPowerNotice::SecondsLeft() const {
  // Rounds up: 1500 ms left shows 2, 1 ms shows 1, and only the deadline itself shows 0.
  return static_cast<int>((std::max<qint64>(0, FDeadline - NowMs()) + 999) / 1000);
}

void TPowerNotice::Tick() {
  if (FDone) return;
  FLabel->setText(FText.arg(SecondsLeft()));
  if (NowMs() < FDeadline) return;
  FDone = true;
  FTimer->stop();
  hide();
  if (OnTimeUp) OnTimeUp();
}

void TPowerNotice::Cancel() {
  if (FDone) return;
  FDone = true;
  FTimer->stop();
  hide();
  if (OnCancelled) OnCancelled();
}

void TPowerNotice::reject() { Cancel(); }

}  // namespace vx::gui
