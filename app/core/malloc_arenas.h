// The converter programs' malloc arenas.
#pragma once

namespace vx::app {

// glibc gives every thread that allocates an arena of its own, up to eight per core; a
// conversion's job thread, its encoder stages and the codecs' threads each keep a few
// megabytes of their own free memory that no other thread reuses. The programs keep to the
// main thread's arena alone (each thread still has its cache of small blocks): peak memory
// drops by about 4 MB a conversion, and two conversions at once take the same time and CPU
// (bench/results/converter_memory.md). MALLOC_ARENA_MAX or GLIBC_TUNABLES set in the
// environment are left to decide. Called first thing in main, before any thread.
void LimitMallocArenas();

// Returns the free memory of the arenas to the system (malloc_trim): after a phase that freed
// much, before a long one, so the pages freed do not stay counted to the process.
void GiveBackFreeMemory();

}  // namespace vx::app
