// The converter programs' malloc arenas (malloc_arenas.h).
#include "malloc_arenas.h"

#include <malloc.h>

#include <cstdlib>

namespace vx::app {

void LimitMallocArenas(int arenas) {
  if (std::getenv("MALLOC_ARENA_MAX") || std::getenv("GLIBC_TUNABLES")) return;
  mallopt(M_ARENA_MAX, arenas);
}

void GiveBackFreeMemory() { malloc_trim(0); }

}  // namespace vx::app
