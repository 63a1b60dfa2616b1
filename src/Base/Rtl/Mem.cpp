// Memory blocks over the OS layer's heap, and the out-of-memory report.
#include "Base/Rtl/Mem.h"

#include "Base/Os/Heap.h"
#include "Base/Rtl/Err.h"

#include <atomic>

namespace {
std::atomic<int> s_outOfMemory;
// Set once by the crash reporter; a plain word read only at exit.
int s_skipLeakReport;
// Armed by tests that prove a loop allocates nothing; the product never arms it.
std::atomic<bool> s_countCalls;
std::atomic<uint64_t> s_callCount;

inline void IMemCountCall() {
    if (s_countCalls.load(std::memory_order_relaxed))
        s_callCount.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void* MemAlloc(size_t bytes, uint32_t flags, const char* path, int line) {
    IMemCountCall();
    return OsHeapAlloc(bytes, flags, path, line);
}

void* MemAllocDefault(size_t bytes) {
    return MemAlloc(bytes, 0, "Base\\Rtl\\Mem", 25);
}

void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* path, int line) {
    IMemCountCall();
    return OsHeapRealloc(block, bytes, flags, path, line);
}

void* MemDup(const void* source, size_t bytes, uint32_t flags, const char* path, int line) {
    void* block = MemAlloc(bytes, flags, path, line);
    MemCopy(block, source, bytes);
    return block;
}

void MemFree(void* block) {
    OsHeapFree(block);
}

void MemFreeProc(void* block) {
    OsHeapFree(block);
}

size_t MemSize(const void* block) {
    return OsHeapSize(block);
}

void MemSkipLeakReport() {
    // The heap keeps no list of its live blocks, so there is no leak report to skip;
    // the flag stays for the crash reporter's sake.
    s_skipLeakReport = 1;
}

void MemOutOfMemory(const char* path, int line) {
    // Only the first thread reports; a second report would race the first one's crash
    // report, so later threads just stop.
    if (s_outOfMemory.exchange(1))
        OsThreadExitSelf(1);
    // The heap keeps no list of its live blocks: the block walk that would list them
    // in "MemErr.log" reports none, so no file is written.
    ErrAssert("Out of memory", path, line);
}

void MemTestMarkOutOfMemory() {
    s_outOfMemory = 1;
}

void MemTestCountCalls(bool on) {
    s_callCount = 0;
    s_countCalls = on;
}

uint64_t MemTestGetCallCount() {
    return s_callCount;
}
