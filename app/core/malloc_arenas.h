// The converter programs' malloc arenas.
#pragma once

namespace vx::app {

// glibc gives every thread that allocates an arena of its own, up to eight per core; a
// conversion's job thread, its encoder stages and the codecs' threads each keep a few
// megabytes of their own free memory that no other thread reuses. The programs keep to a few
// arenas (each thread still has its cache of small blocks): vidod-convert to the main
// thread's alone, which waits while the conversions run (about 4 MB less a conversion, two
// conversions at once as fast); the desktop program to two, so the window's thread does not
// wait on the file reader and the conversions, which share the second (adding 1,000 files
// as fast as with glibc's own count, 2-4 KiB less a row). Figures: bench/results/
// converter_memory.md, add_files.md. MALLOC_ARENA_MAX or GLIBC_TUNABLES set in the
// environment are left to decide. Called first thing in main, before any thread.
void LimitMallocArenas(int arenas);

// Returns the free memory of the arenas to the system (malloc_trim): after a phase that freed
// much, before a long one, so the pages freed do not stay counted to the process.
void GiveBackFreeMemory();

}  // namespace vx::app
