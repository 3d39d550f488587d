/*
 * Loads hook modules as shared libraries, once per given file name, into a process-wide table
 * guarded by a mutex, and keeps a singly linked chain of entries that each hold a module's
 * Configure, Process and Release entry points and a context. frame_hook_add loads the module,
 * resolves its entry points, configures a new entry and appends it at the tail. frame_hook_process
 * then calls each Process in chain order, and frame_hook_release calls each Release and frees the
 * entries. Handles are never closed, so entry points stay callable for as long as the process
 * runs.
 */
#include "frame_hook_chain.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <new>
#include <string>

#include "ffapi.h"

namespace vx {
namespace {

// Modules loaded so far, by the file name they were given with; never unloaded.
struct THookModules {
  std::mutex lock;
  std::map<std::string, void*> handles;  // guarded by lock
};

THookModules& GHookDLLs() {
  // A pointer that is never deleted has no destructor at exit, so calls made while other statics
  // are being destroyed still find the table.
  static THookModules* modules = new THookModules;  // lives until the process ends
  return *modules;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* LoadModule(const std::string& name) {
  THookModules& m = GHookDLLs();
  std::lock_guard<std::mutex> guard(m.lock);
  // The key is the name exactly as given, so one file reached by two spellings gets two entries.
  auto it = m.handles.find(name);
  if (it != m.handles.end()) return it->second;
  // A bare name is looked for in the working folder first, then by the system's search.
  std::string path = name;
  if (name.find('/') == std::string::npos && IsFile("./" + name)) path = "./" + name;
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here instead of on
  // the first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* err = dlerror();
    ff::av_log(nullptr, AV_LOG_ERROR, "%s\n", err ? err : "cannot load module");
    return nullptr;
  }
  // Only successful loads are stored; a failed name is tried again on the next call.
  m.handles.emplace(name, handle);
  return handle;
}

}  // namespace

int frame_hook_add(TFrameHookEntry*& first_hook, int argc, char* argv[]) {
  if (argc < 1 || !argv || !argv[0]) return -2;
  void* module = LoadModule(argv[0]);
  if (!module) return -1;

  auto* fhe = new (std::nothrow) TFrameHookEntry;
  if (!fhe) return AVERROR(ENOMEM);
  // Only Process is required; Configure and Release may be absent.
  fhe->Configure = reinterpret_cast<TFrameHookConfigureFn>(dlsym(module, "Configure"));
  fhe->Process = reinterpret_cast<TFrameHookProcessFn>(dlsym(module, "Process"));
  fhe->Release = reinterpret_cast<TFrameHookReleaseFn>(dlsym(module, "Release"));

  if (!fhe->Process) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", argv[0]);
    delete fhe;
    return -2;
  }
  // Without Configure, the module can accept only its own name and no further words.
  if (!fhe->Configure && argc > 1) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", argv[0]);
    delete fhe;
    return -2;
  }
  if (fhe->Configure && fhe->Configure(&fhe->ctx, argc, argv) != 0) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", argv[0]);
    delete fhe;
    return AVERROR(EINVAL);
  }

  // The pointer-to-pointer walk treats an empty chain like any other, and appending keeps the
  // order of the calls as the processing order.
  TFrameHookEntry** tail = &first_hook;
  while (*tail) tail = &(*tail)->next;
  *tail = fhe;
  return 0;
}

void frame_hook_process(TFrameHookEntry* first_hook, TPicture* pict, int pix_fmt, int width,
                        int height, int64_t pts) {
  for (TFrameHookEntry* fhe = first_hook; fhe; fhe = fhe->next)
    fhe->Process(fhe->ctx, pict, pix_fmt, width, height, pts);
}

void frame_hook_release(TFrameHookEntry*& first_hook) {
  while (first_hook) {
    TFrameHookEntry* fhe = first_hook;
    first_hook = fhe->next;
    // first_hook has already moved past this entry, so the chain stays valid even if Release
    // throws.
    if (fhe->Release) fhe->Release(fhe->ctx);
    delete fhe;
  }
}

}  // namespace vx
