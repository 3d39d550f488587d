// Waiting the way the program waits: its event loop runs while a condition is looked at.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace vx_test {

// Runs the event loop, as the program does, until the condition holds (checked every 20 ms)
// or the time limit passes (the hang guard); false when the limit passed. QTest::qWaitFor
// sleeps between its looks, and everything handed to the main thread would wait for that sleep.
inline bool RunEventsUntil(const std::function<bool()>& done, int limit_ms = 60000) {
  if (done()) return true;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limit_ms, &loop, [&] { loop.exit(1); });
  look.start(20);
  return loop.exec() == 0;
}

}  // namespace vx_test
