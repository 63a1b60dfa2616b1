// The OS layer's heap under the memory blocks (used by Base/Rtl/Mem and its tests
// only). Every request carries the caller's path and line for the reports.
#pragma once

#include <cstddef>
#include <cstdint>

// The source the limit assertion reports, on every platform.
constexpr char HEAP_SOURCE_PATH[] = "Base\\Os\\Win32\\Exe\\ExeHeapCliRelease";

// Asserts "bytes < MAX_ALLOC"; flag 2 zero-fills; failure runs MemOutOfMemory.
void* OsHeapAlloc(size_t bytes, uint32_t flags, const char* path, int line);
// A null block allocates. Flag 1: in place only, null when the block cannot grow there
// (no report). Otherwise a failure runs MemOutOfMemory.
void* OsHeapRealloc(void* block, size_t bytes, uint32_t flags, const char* path, int line);
void OsHeapFree(void* block);
size_t OsHeapSize(const void* block);

// Test seam (never armed by the product): the next allocation or moving reallocation
// fails as if the heap were exhausted.
void OsHeapTestFailNext();

// Shared by the platform heaps: the request limit, and whether the test seam fails
// this request (consuming it).
void IHeapCheckSize(size_t bytes);
bool IHeapTestFailing();

// Ends the calling thread with the exit code; the out-of-memory report's late callers.
[[noreturn]] void OsThreadExitSelf(uint32_t exitCode);

// Test seam (never called by the product), defined by the memory layer: marks an
// out-of-memory report as already running, so the next MemOutOfMemory caller behaves
// as a late thread.
void MemTestMarkOutOfMemory();
// Test seam: counts the MemAlloc and MemRealloc calls of every thread while on (the
// count restarts at 0 with each call); the product never turns it on.
void MemTestCountCalls(bool on);
uint64_t MemTestGetCallCount();
