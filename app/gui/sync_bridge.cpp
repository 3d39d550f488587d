#include "sync_bridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "vexlo/platform.h"

namespace vx::gui {

namespace {

std::atomic<bool> GWakeupPending{false};

void Serve() {
  // Cleared first: a call queued while these run asks for another round.
  GWakeupPending = false;
  vx::CheckSynchronize(0);
}

}  // namespace

void InstallSyncBridge() {
  vx::SetSynchronizeWakeup([] {
    if (GWakeupPending.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, &Serve, Qt::QueuedConnection);
  });
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { RemoveSyncBridge(); });
  // Calls queued before the bridge existed.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &Serve, Qt::QueuedConnection);
}

void RemoveSyncBridge() { vx::SetSynchronizeWakeup(nullptr); }

}  // namespace vx::gui
