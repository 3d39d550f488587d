// Serves the library's main-thread queue from the Qt event loop: whenever a worker queues a
// call, one queued Qt call runs every waiting library call on the main thread.
#pragma once

namespace vx::gui {

// Installs the wake-up; the application object must exist. Removed by RemoveSyncBridge or
// at the application's end.
void InstallSyncBridge();
void RemoveSyncBridge();

}  // namespace vx::gui
