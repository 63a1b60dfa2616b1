// Host heap: the C library's malloc family. A block can only be "resized in place"
// when its usable size already covers the request.
#include "Base/Os/Heap.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void* OsHeapAlloc(size_t bytes, uint32_t flags, const char* path, int line) {
    IHeapCheckSize(bytes);
    // malloc(0) may give null; every block here is a real, freeable one.
    size_t size = bytes ? bytes : 1;
    void* block = IHeapTestFailing()        ? nullptr
                  : (flags & MEM_FLAG_ZERO) ? std::calloc(1, size)
                                            : std::malloc(size);
    if (!block)
        MemOutOfMemory(path, line);
    return block;
}

void* OsHeapRealloc(void* block, size_t bytes, uint32_t flags, const char* path, int line) {
    if (!block)
        return OsHeapAlloc(bytes, flags, path, line);
    IHeapCheckSize(bytes);
    if (flags & MEM_FLAG_IN_PLACE_ONLY)
        return malloc_usable_size(block) >= bytes ? block : nullptr;
    // realloc(block, 0) would free the block.
    void* moved = IHeapTestFailing() ? nullptr : std::realloc(block, bytes ? bytes : 1);
    if (!moved)
        MemOutOfMemory(path, line);
    return moved;
}

void OsHeapFree(void* block) {
    std::free(block);
}

size_t OsHeapSize(const void* block) {
    return malloc_usable_size(const_cast<void*>(block));
}

void OsThreadExitSelf(uint32_t exitCode) {
    pthread_exit(reinterpret_cast<void*>(uintptr_t(exitCode)));
}

namespace {
uint32_t IMemMiB(uint64_t bytes) {
    uint64_t mib = bytes >> 20;
    return mib > UINT32_MAX ? UINT32_MAX : uint32_t(mib);
}

// A "Name:   123 kB" line of a /proc file, in bytes; 0 when missing.
uint64_t IMemProcValue(const char* file, const char* name) {
    FILE* f = std::fopen(file, "r");
    if (!f)
        return 0;
    char text[256];
    uint64_t value = 0;
    size_t nameLen = std::strlen(name);
    while (std::fgets(text, sizeof(text), f)) {
        if (!std::strncmp(text, name, nameLen) && text[nameLen] == ':') {
            value = std::strtoull(text + nameLen + 1, nullptr, 10) * 1024;
            break;
        }
    }
    std::fclose(f);
    return value;
}
} // namespace

void MemGetStatus(MemStatus* status) {
    struct sysinfo info = {};
    sysinfo(&info);
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    uint64_t totalPhys = uint64_t(info.totalram) * unit;
    uint64_t availPhys = IMemProcValue("/proc/meminfo", "MemAvailable");
    if (!availPhys || availPhys > totalPhys)
        availPhys = uint64_t(info.freeram) * unit;
    // The page file counts as physical memory plus swap, as the Windows figures do.
    uint64_t totalSwap = uint64_t(info.totalswap) * unit;
    uint64_t freeSwap = uint64_t(info.freeswap) * unit;

    // User address space: the address-space limit, else the 47-bit space of x86-64.
    uint64_t totalVirtual = uint64_t(1) << (sizeof(void*) == 8 ? 47 : 32);
    struct rlimit limit;
    if (!getrlimit(RLIMIT_AS, &limit) && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < totalVirtual)
        totalVirtual = limit.rlim_cur;
    uint64_t used = IMemProcValue("/proc/self/status", "VmSize");
    uint64_t availVirtual = used < totalVirtual ? totalVirtual - used : 0;

    status->totalPhys = IMemMiB(totalPhys);
    status->availPhys = IMemMiB(availPhys);
    status->totalPageFile = IMemMiB(totalPhys + totalSwap);
    status->availPageFile = IMemMiB(availPhys + freeSwap);
    status->totalVirtual = IMemMiB(totalVirtual);
    status->availVirtual = IMemMiB(availVirtual);
    status->memoryLoad = totalPhys ? uint32_t((totalPhys - availPhys) * 100 / totalPhys) : 0;
}
