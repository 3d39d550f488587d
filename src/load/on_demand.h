// Libraries loaded on demand. Jobs load the encoder set of libraries, which leaves libavdevice
// and libavfilter out: their dependencies (sound servers, X, SDL, OpenGL for the devices;
// speech voices, Vulkan, the scalers and audio processors for the filters) cost megabytes of
// memory and milliseconds of start-up in every job that does not use them. A job that names a
// device with -f (x11grab, alsa, v4l2, the lavfi source, an output device) loads libavdevice
// then; a job that encodes pictures or sound, or names a filter graph, loads libavfilter.
// A stream copy (a remux, sound copied as it is) loads neither.
#pragma once

#include <string>

namespace vx {

// Makes a format name given with -f known when it is one of libavdevice's devices: a name
// libavformat does not know by itself loads libavdevice (which adds its devices to
// libavformat's lists), once. Any thread may call it. Returns the loader's error text when
// libavdevice was needed and did not load, else an empty text; the caller then looks the
// name up as before and says the loader's text along with its own when it is still unknown.
std::string LoadDevicesFor(const std::string& format_name, bool output);

// Loads libavfilter when it is not loaded yet, once. Any thread may call it. Returns the
// loader's error text when it did not load, else an empty text.
std::string LoadFilterLibrary();

}  // namespace vx
