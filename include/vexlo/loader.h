// Run-time loader of the FFmpeg libraries and their entry-point tables.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

enum TLibrary { avCodec, avDevice, avFilter, avFormat, avUtil, swResample, swScale, myUtil };
constexpr int CLibraryCount = 8;

// A set of libraries (bit per TLibrary).
class TLibraries {
 public:
  constexpr TLibraries() = default;
  constexpr TLibraries(std::initializer_list<TLibrary> libs) {
    for (TLibrary l : libs) FBits |= 1u << l;
  }
  constexpr bool Contains(TLibrary l) const { return (FBits >> l) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TLibraries operator+(TLibraries o) const { TLibraries r; r.FBits = FBits | o.FBits; return r; }
  constexpr bool operator==(const TLibraries&) const = default;

 private:
  unsigned FBits = 0;
};

inline constexpr TLibraries CAllLibraries{avCodec, avDevice, avFilter, avFormat,
                                          avUtil,  swResample, swScale, myUtil};
// What a job needs before it starts. libavdevice and libavfilter are left out: the engine
// loads libavdevice for a job that names a device with -f (x11grab, alsa, v4l2, the lavfi
// source, an output device), and libavfilter for a job that encodes pictures or sound or names
// a filter graph; a stream copy is spared both and their dependencies (megabytes of memory,
// and time at start).
inline constexpr TLibraries CEncoderLibraries{avCodec, avFormat, avUtil, swResample, swScale, myUtil};
inline constexpr TLibraries CDecoderLibraries{avCodec, avFormat, avUtil, swResample, swScale, myUtil};

// One row of the library table.
struct TLibraryItem {
  TLibrary Lib;
  const char* Name;     // "avcodec" ...
  bool SysLib;          // a library of the system: never looked for in the library folder
  int Version;          // major version the program was built against (-1: none)
};
const TLibraryItem& LibraryItem(TLibrary lib);

// The loader. Its state is process-wide: every instance sees the same libraries. Loading and
// unloading happen on the main thread while no job or decoder uses the libraries; the one
// exception is libavdevice, which the engine loads when a job or decoder names a device,
// from whichever thread opens it, while other jobs run (it only adds devices to
// libavformat's lists).
class TFFLoader {
 public:
  bool Load(TLibrary lib);
  // Loads the members in TLibrary order; on the first failure unloads the whole set.
  bool Load(TLibraries libs);
  bool Loaded(TLibrary lib) const;
  bool Loaded(TLibraries libs) const;
  // Raises Exception "Library %s not loaded." naming the first member that is not loaded.
  void CheckLibAV(TLibraries libs) const;
  void Unload(TLibrary lib);
  void Unload(TLibraries libs);

  std::string LastErrMsg() const;
  std::string LibraryPath() const;
  void SetLibraryPath(const std::string& folder);
  // The effective file name: the override when set, else lib<name>.so.<major>.
  std::string LibraryName(TLibrary lib) const;
  // Sets the override name (unloading that library first); empty restores the default.
  void SetLibraryName(TLibrary lib, const std::string& name);
  bool InstallLogger() const;
  void SetInstallLogger(bool value);

  // Entry points of a library that are not bound (all of them when it is not loaded).
  std::vector<std::string> UnboundEntries(TLibrary lib) const;
  // Names of a library's entry points, in table order.
  std::vector<std::string> EntryNames(TLibrary lib) const;
  // The run-time version of a loaded library (AV_VERSION_INT form), 0 when not loaded.
  unsigned RuntimeVersion(TLibrary lib) const;
  // The file a loaded library was opened from (empty when not loaded).
  std::string LoadedFrom(TLibrary lib) const;

  // A routine run after every successful Load of the library (also when it was already
  // loaded), after the loader's own steps; used by higher layers (filter registration).
  void AddAfterLoad(TLibrary lib, std::function<void()> routine);
};

extern TFFLoader FFLoader;

// What the loaded libraries offer; every answer is false or empty while the library asked
// (libavcodec, and libavformat for muxers) is not loaded.
bool HasEncoder(const std::string& name);
bool HasMuxer(const std::string& name);
// The codec a muxer writes audio (or video) in unless told otherwise, and the encoder the
// libraries have for it: empty names when the muxer takes no such stream, an empty
// EncoderName when no encoder is there.
struct TMuxerCodec {
  std::string CodecName;
  std::string EncoderName;
};
TMuxerCodec MuxerDefaultCodec(const std::string& muxer, bool audio);

}  // namespace vx

#pragma GCC visibility pop
