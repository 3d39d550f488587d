// libavdevice on demand. Jobs load the encoder set of libraries, which leaves libavdevice out:
// its dependencies (sound servers, X, SDL, OpenGL, ...) cost several megabytes of memory and
// milliseconds of start-up in every job that uses no device. A job that names a device with
// -f (x11grab, alsa, v4l2, the lavfi source, an output device) loads it then.
#pragma once

#include <string>

namespace vx {

// Makes a format name given with -f known when it is one of libavdevice's devices: a name
// libavformat does not know by itself loads libavdevice (which adds its devices to
// libavformat's lists), once. Any thread may call it. Returns the loader's error text when
// libavdevice was needed and did not load, else an empty text; the caller then looks the
// name up as before and says the loader's text along with its own when it is still unknown.
std::string LoadDevicesFor(const std::string& format_name, bool output);

}  // namespace vx
