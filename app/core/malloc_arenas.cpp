// The converter programs' malloc arenas (malloc_arenas.h).
#include "malloc_arenas.h"

#include <malloc.h>

#include <cstdlib>

namespace vx::app {

namespace {
constexpr int CMallocArenas = 1;
}

void LimitMallocArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") || std::getenv("GLIBC_TUNABLES")) return;
  mallopt(M_ARENA_MAX, CMallocArenas);
}

void GiveBackFreeMemory() { malloc_trim(0); }

}  // namespace vx::app
