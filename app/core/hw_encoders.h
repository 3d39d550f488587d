// The graphics card's video encoders (VA-API): whether this machine has a render node whose
// H.264 and H.265 encoders can open and encode a few pictures. Looked for once; the presets
// of today's formats offer "Use the graphics card" only where it can.
#pragma once

#include <QString>
#include <functional>

namespace vx::app {

struct THardwareEncoders {
  QString Device;      // the render node that encodes, empty when none
  bool H264 = false;   // h264_vaapi encodes there
  bool H265 = false;   // hevc_vaapi encodes there
  QString Why;         // why there is none (no render node, the encoders fail), for the log
};

// Tries an encoder on a device: true when it opened and encoded a few pictures, else false
// with the reason.
using TEncoderTrial = std::function<bool(const QString& device, const char* encoder, QString& why)>;

// Looks at the render nodes of the folder ("/dev/dri", "renderD*" in name order), trying each
// with the trial until one encodes.
THardwareEncoders ProbeHardwareEncoders(const QString& dri_folder, const TEncoderTrial& trial);

// The trial through the engine: a short generated clip encoded into nothing.
bool EngineEncoderTrial(const QString& device, const char* encoder, QString& why);

// This machine's, looked for at the first call ("/dev/dri" with the engine's trial); the
// libraries must be loaded.
const THardwareEncoders& HardwareEncoders();

}  // namespace vx::app
