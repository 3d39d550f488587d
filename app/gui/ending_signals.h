// Ending like a desktop program: SIGTERM, SIGHUP and SIGINT, and the desktop session ending,
// do what closing the window does (conversions stopped with their outputs finished, the list
// and the settings saved). The signals are turned into a call on the event loop through a
// pipe: a signal handler itself may only write a byte.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vx::gui {

class TEndingSignals : public QObject {
  Q_OBJECT
 public:
  // Catches the signals from now on (one watcher per process); end runs on the event loop
  // when one arrives.
  explicit TEndingSignals(std::function<void(int signal)> end, QObject* parent = nullptr);
  ~TEndingSignals() override;  // the signals' earlier handling comes back

 private:
  void Arrived();
  std::function<void(int)> FEnd;
  QSocketNotifier* FNotifier = nullptr;
};

}  // namespace vx::gui
