// Windows heap: the process heap. Growing in place is the heap's own
// HEAP_REALLOC_IN_PLACE_ONLY.
#include "Base/Os/Heap.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <windows.h>

// Serves memory blocks and memory figures from the one process heap. OsHeapRealloc hands a null
// block to OsHeapAlloc, so a first allocation gets the same size check, test failure and
// out-of-memory path. A block must be resized, measured and freed through these functions, because
// they all name that same heap.
void* OsHeapAlloc(size_t bytes, uint32_t flags, const char* path, int line) {
    IHeapCheckSize(bytes);
    void* block =
        IHeapTestFailing()
            ? nullptr
            : HeapAlloc(GetProcessHeap(), (flags & MEM_FLAG_ZERO) ? HEAP_ZERO_MEMORY : 0, bytes);
    if (!block)
        MemOutOfMemory(path, line);
    return block;
}

void* OsHeapRealloc(void* block, size_t bytes, uint32_t flags, const char* path, int line) {
    if (!block)
        return OsHeapAlloc(bytes, flags, path, line);
    IHeapCheckSize(bytes);
    if (flags & MEM_FLAG_IN_PLACE_ONLY) {
        // Null here is the caller's answer, not an exhausted heap.
        void* same = HeapReAlloc(GetProcessHeap(), HEAP_REALLOC_IN_PLACE_ONLY, block, bytes);
        // Counts as grown only if the block also measures at least the requested bytes. On null
        // the caller still owns the original block.
        return same && HeapSize(GetProcessHeap(), 0, same) >= bytes ? same : nullptr;
    }
    void* moved = IHeapTestFailing() ? nullptr : HeapReAlloc(GetProcessHeap(), 0, block, bytes);
    if (!moved)
        MemOutOfMemory(path, line);
    return moved;
}

void OsHeapFree(void* block) {
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

size_t OsHeapSize(const void* block) {
    return HeapSize(GetProcessHeap(), 0, block);
}

void OsThreadExitSelf(uint32_t exitCode) {
    ExitThread(exitCode);
}

namespace {
uint32_t IMemMiB(DWORDLONG bytes) {
    DWORDLONG mib = bytes >> 20;
    // A shift by 20 gives MiB (8 GiB becomes 8192); the clamp stops a huge 64-bit figure from
    // wrapping to a small one.
    return mib > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(mib);
}
} // namespace

void MemGetStatus(MemStatus* status) {
    MEMORYSTATUSEX info = {};
    // GlobalMemoryStatusEx fails unless the length is set first.
    info.dwLength = sizeof(info);
    GlobalMemoryStatusEx(&info);
    status->totalPhys = IMemMiB(info.ullTotalPhys);
    status->availPhys = IMemMiB(info.ullAvailPhys);
    status->totalPageFile = IMemMiB(info.ullTotalPageFile);
    status->availPageFile = IMemMiB(info.ullAvailPageFile);
    status->totalVirtual = IMemMiB(info.ullTotalVirtual);
    status->availVirtual = IMemMiB(info.ullAvailVirtual);
    status->memoryLoad = info.dwMemoryLoad;
}
