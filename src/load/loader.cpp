// Run-time loading and binding of the FFmpeg libraries.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <mutex>

#include "entries.h"
#include "vexlo/exceptions.h"
#include "ffapi.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"
#include "unicode_filename.h"

namespace vx {

// The loader the whole program uses; its methods keep their state in State(), not in the object.
TFFLoader FFLoader;

namespace {

#define VX_STR2(x) #x
#define VX_STR(x) VX_STR2(x)

// The build-time facts about one library, which Load, Unload and the queries read through Def().
struct TLibraryDef {
  TLibraryItem Item;
  const TEntryTable* Table;
  const char* VersionNode;  // symbol version of the library's exports
  const char* VersionFunc;  // run-time version function, checked before binding
  // Sonames this library needs, in load order; opened from the same folder when present.
  std::vector<const char*> Needs;
};

// Builds the soname from the major version the program was compiled against, so lib "avutil" with
// major M gives "libavutil.so.M".
#define VX_SONAME(lib, major) "lib" lib ".so." VX_STR(major)
const char* const SoAvUtil = VX_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
const char* const SoSwResample = VX_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
const char* const SoSwScale = VX_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR);
const char* const SoPostProc = VX_SONAME("postproc", LIBPOSTPROC_VERSION_MAJOR);
const char* const SoAvCodec = VX_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
const char* const SoAvFormat = VX_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);
const char* const SoAvFilter = VX_SONAME("avfilter", LIBAVFILTER_VERSION_MAJOR);

const TLibraryDef& Def(TLibrary lib) {
  static const TLibraryDef defs[CLibraryCount] = {
      {{avCodec, "avcodec", false, LIBAVCODEC_VERSION_MAJOR}, &AVCodecStubs,
       "LIBAVCODEC_" VX_STR(LIBAVCODEC_VERSION_MAJOR), "avcodec_version", {SoAvUtil, SoSwResample}},
      {{avDevice, "avdevice", false, LIBAVDEVICE_VERSION_MAJOR}, &AVDeviceStubs,
       "LIBAVDEVICE_" VX_STR(LIBAVDEVICE_VERSION_MAJOR), "avdevice_version",
       {SoAvUtil, SoSwResample, SoSwScale, SoPostProc, SoAvCodec, SoAvFormat, SoAvFilter}},
      {{avFilter, "avfilter", false, LIBAVFILTER_VERSION_MAJOR}, &AVFilterStubs,
       "LIBAVFILTER_" VX_STR(LIBAVFILTER_VERSION_MAJOR), "avfilter_version",
       {SoAvUtil, SoSwResample, SoSwScale, SoPostProc, SoAvCodec, SoAvFormat}},
      {{avFormat, "avformat", false, LIBAVFORMAT_VERSION_MAJOR}, &AVFormatStubs,
       "LIBAVFORMAT_" VX_STR(LIBAVFORMAT_VERSION_MAJOR), "avformat_version",
       {SoAvUtil, SoSwResample, SoAvCodec}},
      {{avUtil, "avutil", false, LIBAVUTIL_VERSION_MAJOR}, &AVUtilStubs,
       "LIBAVUTIL_" VX_STR(LIBAVUTIL_VERSION_MAJOR), "avutil_version", {}},
      {{swResample, "swresample", false, LIBSWRESAMPLE_VERSION_MAJOR}, &SwResampleStubs,
       "LIBSWRESAMPLE_" VX_STR(LIBSWRESAMPLE_VERSION_MAJOR), "swresample_version", {SoAvUtil}},
      {{swScale, "swscale", false, LIBSWSCALE_VERSION_MAJOR}, &SwScaleStubs,
       "LIBSWSCALE_" VX_STR(LIBSWSCALE_VERSION_MAJOR), "swscale_version", {SoAvUtil}},
      {{myUtil, "c", true, 6}, &MyUtilStubs, nullptr, nullptr, {}},
  };
  // The row for a library is found by its TLibrary value, so the rows must stay in the enum's
  // order.
  return defs[lib];
}

// Per-library run-time state; Handle and Fixuped together make Loaded() true.
struct TLibraryStatus {
  std::string Name;           // override file name, empty by default
  void* Handle = nullptr;     // the loaded module
  bool Fixuped = false;       // all entry points bound
  std::vector<void*> Needs;   // dependencies opened from the library folder
  std::string From;           // the file it was opened from
  unsigned Version = 0;       // run-time version
};

struct TLoaderState {
  std::mutex Lock;  // guards the texts; loading itself is a main-thread affair
  std::string LastErrMsg;
  std::string LibraryPath;
  bool InstallLogger = true;
  TLibraryStatus Libraries[CLibraryCount];
  std::vector<std::function<void()>> AfterLoad[CLibraryCount];
};

TLoaderState& State() {
  // Never deleted, so no destructor of the state runs at exit.
  static TLoaderState* s = new TLoaderState;  // lives to the very end of the process
  return *s;
}

// Lazy binding, as programs linked with the libraries get it: resolving every relocation of
// the libraries and of all they depend on at once costs a short job about a tenth of its
// time. Our own entry points are still looked up, and checked, when the set is loaded.
int OpenFlags() {
  // RTLD_LOCAL keeps the libraries' symbols out of the global namespace, so entry points are found
  // only through their handles.
  int flags = RTLD_LAZY | RTLD_LOCAL;
#ifdef VX_SANITIZE_BUILD
  flags |= RTLD_NODELETE;  // keeps frames of the libraries readable in leak reports
#endif
  return flags;
}

// libavdevice hands libavformat its lists of devices when it is bound, and nothing takes them
// back: once loaded it stays mapped (unloading only unbinds it), or libavformat would look
// up formats in freed memory.
int OpenFlags(TLibrary lib) { return lib == avDevice ? OpenFlags() | RTLD_NODELETE : OpenFlags(); }

// dlerror returns null when nothing failed since the last call, which gives the fixed text here.
std::string DlError() {
  const char* e = ::dlerror();
  return e ? e : "unknown error";
}

// Takes the lock because other threads read the text through LastErrMsg.
void SetLastErr(const std::string& msg) {
  std::lock_guard g(State().Lock);
  State().LastErrMsg = msg;
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// For example "/a" and "x" give "/a/x", "/a/" and "x" also give "/a/x", and an empty folder gives
// "x".
std::string JoinPath(const std::string& folder, const std::string& file) {
  if (folder.empty()) return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

// Closes the preloaded dependencies in the reverse of their opening order and forgets them.
void CloseNeeds(TLibraryStatus& st) {
  for (auto it = st.Needs.rbegin(); it != st.Needs.rend(); ++it) ::dlclose(*it);
  st.Needs.clear();
}

// Opens a module: from the folder when the file is there (its dependencies first, from the
// same folder when they are there), else by the system's ordinary search.
void* MyLoadLibrary(const TLibraryDef& def, TLibraryStatus& st, const std::string& path,
                    const std::string& file, std::string& error, std::string& shown) {
  const std::string full = JoinPath(path, file);
  // Only a folder that holds the library itself triggers the preloading; a dependency missing from
  // that folder is skipped and left to the normal search.
  if (!path.empty() && FileExists(full)) {
    shown = full;
    for (const char* need : def.Needs) {
      const std::string need_path = JoinPath(path, need);
      if (!FileExists(need_path)) continue;
      void* h = ::dlopen(need_path.c_str(), OpenFlags());
      if (!h) {
        error = DlError();
        // The message then names the dependency that failed instead of the library.
        shown = need_path;
        CloseNeeds(st);
        return nullptr;
      }
      st.Needs.push_back(h);
    }
    void* h = ::dlopen(full.c_str(), OpenFlags(def.Item.Lib));
    if (!h) {
      error = DlError();
      CloseNeeds(st);
    }
    return h;
  }
  // Here the bare file name goes to dlopen, so the system search decides which copy is opened;
  // shown keeps the joined path for messages.
  shown = full;
  void* h = ::dlopen(file.c_str(), OpenFlags(def.Item.Lib));
  if (!h) error = DlError();
  return h;
}

void* LookUp(void* handle, const char* name, const char* node) {
  ::dlerror();
  // The versioned symbol is tried first, falling back to the plain name when the versioned one is
  // not found or no node is given.
  void* p = node ? ::dlvsym(handle, name, node) : nullptr;
  if (!p) {
    ::dlerror();
    p = ::dlsym(handle, name);
  }
  return p;
}

// Sets every pointer of the table back to null, so Bound() is false for all of them.
void UnfixStubs(const TEntryTable& table) {
  for (size_t i = 0; i < table.Count; ++i) table.Entries[i].Set(nullptr);
}

// Binds every entry point; the first one missing raises "Load function %s@%s error: %s".
void FixupStubs(const TLibraryDef& def, const std::string& file, void* handle) {
  const TEntryTable& table = *def.Table;
  for (size_t i = 0; i < table.Count; ++i) {
    const TEntry& e = table.Entries[i];
    void* p = LookUp(handle, e.Name, def.VersionNode);
    if (!p) {
      const std::string why = DlError();
      // Unbinding the whole table means a missing entry never leaves the library half bound.
      UnfixStubs(table);
      throw Exception(Format("Load function %s@%s error: %s", e.Name, file, why));
    }
    e.Set(p);
  }
  // These set-up calls run only after the whole table is bound, through the pointers just set.
  switch (def.Item.Lib) {
    case avFormat: ff::avformat_network_init(); break;
    case avDevice: ff::avdevice_register_all(); break;
    default: break;
  }
}

}  // namespace

const TLibraryItem& LibraryItem(TLibrary lib) { return Def(lib).Item; }

std::string TFFLoader::LibraryName(TLibrary lib) const {
  std::lock_guard g(State().Lock);
  const TLibraryStatus& st = State().Libraries[lib];
  if (!st.Name.empty()) return st.Name;
  const TLibraryItem& item = Def(lib).Item;
  std::string name = "lib";
  name += item.Name;
  name += ".so";
  // A negative Version leaves the name without a suffix; the C library's row, for example, gives
  // "libc.so.6".
  if (item.Version >= 0) {
    name += '.';
    name += std::to_string(item.Version);
  }
  return name;
}

void TFFLoader::SetLibraryName(TLibrary lib, const std::string& name) {
  // Unloading first makes the next Load open the new name instead of keeping the old handle.
  Unload(lib);
  std::lock_guard g(State().Lock);
  State().Libraries[lib].Name = name;
}

std::string TFFLoader::LibraryPath() const {
  std::lock_guard g(State().Lock);
  return State().LibraryPath;
}

void TFFLoader::SetLibraryPath(const std::string& folder) {
  std::lock_guard g(State().Lock);
  State().LibraryPath = folder;
}

std::string TFFLoader::LastErrMsg() const {
  std::lock_guard g(State().Lock);
  return State().LastErrMsg;
}

bool TFFLoader::InstallLogger() const { return State().InstallLogger; }
void TFFLoader::SetInstallLogger(bool value) { State().InstallLogger = value; }

bool TFFLoader::Load(TLibrary lib) {
  const TLibraryDef& def = Def(lib);
  TLibraryStatus& st = State().Libraries[lib];
  if (def.Item.SysLib) return true;  // the C library is linked directly

  // A handle from an earlier call is reused, and only the binding below is redone when it is
  // missing.
  if (!st.Handle) {
    const std::string name = LibraryName(lib);
    std::string folder;
    std::string file = name;
    const size_t slash = name.rfind('/');
    // A name with a folder ignores LibraryPath: "/opt/ff/libx.so" gives folder "/opt/ff/" and file
    // "libx.so".
    if (slash != std::string::npos) {
      folder = name.substr(0, slash + 1);
      file = name.substr(slash + 1);
    } else {
      folder = LibraryPath();
      if (!folder.empty() && folder.back() != '/') folder += '/';
    }
    std::string error, shown;
    void* h = MyLoadLibrary(def, st, folder, file, error, shown);
    if (!h) {
      SetLastErr(Format("Load library %s error: %s", shown, error));
      return false;
    }
    // The run-time major version must be the one the program was built against.
    using TVersionFunc = unsigned (*)();
    // The version function is looked up like the entries, under the library's version node.
    auto version = reinterpret_cast<TVersionFunc>(LookUp(h, def.VersionFunc, def.VersionNode));
    std::string refusal;
    if (!version) {
      refusal = Format("no %s function", def.VersionFunc);
    } else {
      st.Version = version();
      // Only the major part of the packed version has to match; minor and micro may differ.
      if (static_cast<int>(AV_VERSION_MAJOR(st.Version)) != def.Item.Version)
        refusal = Format("run-time version %d.%d.%d does not match the major version %d the program was built for",
                         AV_VERSION_MAJOR(st.Version), AV_VERSION_MINOR(st.Version),
                         AV_VERSION_MICRO(st.Version), def.Item.Version);
    }
    if (!refusal.empty()) {
      ::dlclose(h);
      CloseNeeds(st);
      st.Version = 0;
      SetLastErr(Format("Load library %s error: %s", shown, refusal));
      return false;
    }
    st.Handle = h;
    st.From = shown;
    struct link_map* map = nullptr;
    // The dynamic linker's own record gives the path it actually mapped, which replaces the tried
    // name when it is not empty.
    if (::dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) st.From = map->l_name;
  }
  if (!st.Fixuped) {
    try {
      FixupStubs(def, LibraryName(lib), st.Handle);
      st.Fixuped = true;
    } catch (const Exception& e) {
      SetLastErr(e.what());
    }
  }
  if (!st.Fixuped) {
    // Unload closes the handle and its dependencies, so a failed binding leaves nothing open.
    Unload(lib);
    return false;
  }
  // Steps after every successful load.
  switch (lib) {
    case avUtil:
      if (State().InstallLogger) InstallAVLogCallback(ff::av_log_set_callback, ff::av_log_set_level);
      break;
    case avFormat: register_unicode_protocol(); break;
    default: break;
  }
  // These steps and the AfterLoad routines run on every successful call, also for a library that
  // was already loaded, so each must bear being repeated.
  for (const auto& routine : State().AfterLoad[lib]) routine();
  return true;
}

bool TFFLoader::Load(TLibraries libs) {
  // Libraries are loaded in enum order; an empty set counts as a programming error.
  if (libs.Empty()) AssertFailed("empty library set", "FFLoad", __LINE__);
  for (int i = 0; i < CLibraryCount; ++i) {
    const TLibrary lib = static_cast<TLibrary>(i);
    if (!libs.Contains(lib)) continue;
    if (!Load(lib)) {
      const std::string err = LastErrMsg();
      // Unloading the whole set also unloads members that were loaded before this call; the saved
      // text is then set again so LastErrMsg reports the failure.
      Unload(libs);
      SetLastErr(err);
      return false;
    }
  }
  return true;
}

bool TFFLoader::Loaded(TLibrary lib) const {
  // The C library always counts as loaded.
  if (Def(lib).Item.SysLib) return true;
  const TLibraryStatus& st = State().Libraries[lib];
  return st.Handle && st.Fixuped;
}

bool TFFLoader::Loaded(TLibraries libs) const {
  if (libs.Empty()) AssertFailed("empty library set", "FFLoad", __LINE__);
  for (int i = 0; i < CLibraryCount; ++i)
    if (libs.Contains(static_cast<TLibrary>(i)) && !Loaded(static_cast<TLibrary>(i))) return false;
  return true;
}

// Throws for the first library of the set, in enum order, that is not loaded.
void TFFLoader::CheckLibAV(TLibraries libs) const {
  for (int i = 0; i < CLibraryCount; ++i) {
    const TLibrary lib = static_cast<TLibrary>(i);
    if (libs.Contains(lib) && !Loaded(lib))
      throw Exception(Format("Library %s not loaded.", Def(lib).Item.Name));
  }
}

void TFFLoader::Unload(TLibrary lib) {
  const TLibraryDef& def = Def(lib);
  if (def.Item.SysLib) return;
  TLibraryStatus& st = State().Libraries[lib];
  if (st.Fixuped) {
    // The network deinit is called through its entry point, so it has to run before the table is
    // unbound.
    if (lib == avFormat && ff::avformat_network_deinit) ff::avformat_network_deinit();
    // The log callback is removed while libavutil is still mapped and bound.
    if (lib == avUtil) UninstallAVLogCallback();
    UnfixStubs(*def.Table);
    st.Fixuped = false;
  }
  if (st.Handle) {
    ::dlclose(st.Handle);
    st.Handle = nullptr;
    st.From.clear();
    st.Version = 0;
  }
  // Dependencies are closed after the library that needs them, in the reverse of their opening
  // order.
  CloseNeeds(st);
}

void TFFLoader::Unload(TLibraries libs) {
  if (libs.Empty()) AssertFailed("empty library set", "FFLoad", __LINE__);
  for (int i = 0; i < CLibraryCount; ++i)
    if (libs.Contains(static_cast<TLibrary>(i))) Unload(static_cast<TLibrary>(i));
}

std::vector<std::string> TFFLoader::EntryNames(TLibrary lib) const {
  const TEntryTable& t = *Def(lib).Table;
  std::vector<std::string> names;
  for (size_t i = 0; i < t.Count; ++i) names.emplace_back(t.Entries[i].Name);
  return names;
}

// Lists the entries that are still null; after a failed binding every entry is listed, since
// UnfixStubs clears them all.
std::vector<std::string> TFFLoader::UnboundEntries(TLibrary lib) const {
  const TEntryTable& t = *Def(lib).Table;
  std::vector<std::string> names;
  for (size_t i = 0; i < t.Count; ++i)
    if (!t.Entries[i].Bound()) names.emplace_back(t.Entries[i].Name);
  return names;
}

// Gives 0 for a library that is not loaded instead of a stale value.
unsigned TFFLoader::RuntimeVersion(TLibrary lib) const {
  return Loaded(lib) ? State().Libraries[lib].Version : 0;
}

std::string TFFLoader::LoadedFrom(TLibrary lib) const {
  return Loaded(lib) ? State().Libraries[lib].From : std::string();
}

// Routines run in the order added, after every successful Load of that library; adding one does
// not run it for a library that is already loaded.
void TFFLoader::AddAfterLoad(TLibrary lib, std::function<void()> routine) {
  State().AfterLoad[lib].push_back(std::move(routine));
}

// The Loaded check keeps a null entry point from being called before libavcodec is bound.
bool HasEncoder(const std::string& name) {
  return FFLoader.Loaded(avCodec) && ff::avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

bool HasMuxer(const std::string& name) {
  return FFLoader.Loaded(avFormat) && ff::av_guess_format(name.c_str(), nullptr, nullptr) != nullptr;
}

// Each miss returns the empty result; CodecName can be set while EncoderName stays empty when no
// encoder exists for the muxer's default codec.
TMuxerCodec MuxerDefaultCodec(const std::string& muxer, bool audio) {
  TMuxerCodec result;
  if (!FFLoader.Loaded(TLibraries{avCodec, avFormat})) return result;
  const AVOutputFormat* of = ff::av_guess_format(muxer.c_str(), nullptr, nullptr);
  if (!of) return result;
  const AVCodecID id = audio ? of->audio_codec : of->video_codec;
  if (id == AV_CODEC_ID_NONE) return result;
  result.CodecName = ff::avcodec_get_name(id);
  if (const AVCodec* enc = ff::avcodec_find_encoder(id)) result.EncoderName = enc->name;
  return result;
}

}  // namespace vx
