// Shared by the desktop program's benchmarks: a home of their own and the program's own kind
// of waiting.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "run_events.h"

namespace vx_bench {

// Points HOME and the XDG folders at `home`: the program restores the list it saved at its
// last close, and a restored row would be converted (or counted) too.
inline bool UseHome(const QTemporaryDir& home) {
  if (!home.isValid()) return false;
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    qputenv(var, home.path().toLocal8Bit());
  return true;
}

using vx_test::RunEventsUntil;

// The process's resident memory now (KiB), -1 when it cannot be read.
inline long ResidentKiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

}  // namespace vx_bench
