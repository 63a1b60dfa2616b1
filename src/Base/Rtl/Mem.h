// Memory blocks: every allocation is tagged with its caller's source path and line,
// and never returns null (running out of memory is fatal, with a report). Also the
// byte operations used on every hot path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t MEM_FLAG_ZERO = 2;          // MemAlloc/MemRealloc: zero-fill a new block
constexpr uint32_t MEM_FLAG_IN_PLACE_ONLY = 1; // MemRealloc: never move the block
constexpr size_t MAX_ALLOC = 0x7FFFFFFF;       // no request may reach this many bytes

// The path and line default to the caller's.
void* MemAlloc(size_t bytes, uint32_t flags = 0, const char* path = __builtin_FILE(),
               int line = __builtin_LINE());
// A null block allocates (flag 2 zero-fills it). With flag 1 the block is only resized
// in place; null (block untouched) when that cannot be done.
void* MemRealloc(void* block, size_t bytes, uint32_t flags = 0, const char* path = __builtin_FILE(),
                 int line = __builtin_LINE());
void* MemDup(const void* source, size_t bytes, uint32_t flags = 0,
             const char* path = __builtin_FILE(), int line = __builtin_LINE());
// For callers that hold an allocation procedure taking only a size.
void* MemAllocDefault(size_t bytes);
void MemFree(void* block);
// The same as MemFree, for modules that free through a procedure pointer.
void MemFreeProc(void* block);
size_t MemSize(const void* block);

// Never returns: the first thread to get here reports "Out of memory" with the failing
// caller's path and line; any thread arriving later ends itself.
[[noreturn]] void MemOutOfMemory(const char* path, int line);
// Called by the crash reporter: no leak report at exit.
void MemSkipLeakReport();

// System memory figures in MiB (the OS byte counts shifted right by 20), then the
// memory load in percent.
struct MemStatus {
    uint32_t totalPhys;
    uint32_t availPhys;
    uint32_t totalPageFile;
    uint32_t availPageFile;
    uint32_t totalVirtual;
    uint32_t availVirtual;
    uint32_t memoryLoad;
};
static_assert(sizeof(MemStatus) == 28);
void MemGetStatus(MemStatus* status);

// Debug trace lines go nowhere in this system.
inline void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void DebugTrace(const char*, ...) {}

// Byte operations. A count of 0 never touches either pointer (callers pass null
// with 0 for empty arrays). Ranges of MemCopy never overlap.
inline void MemCopy(void* dest, const void* source, size_t bytes) {
    if (bytes)
        std::memcpy(dest, source, bytes);
}
inline void MemSet(void* dest, uint8_t value, size_t bytes) {
    if (bytes)
        std::memset(dest, value, bytes);
}
inline void MemZero(void* dest, size_t bytes) {
    if (bytes)
        std::memset(dest, 0, bytes);
}
// Clears a secret: the stores stay even when nothing reads the memory again.
inline void MemWipe(void* dest, size_t bytes) {
    MemZero(dest, bytes);
    __asm__ __volatile__("" : : "r"(dest) : "memory");
}
// A 32-bit word read at any alignment, in the machine's (little-endian) order.
inline uint32_t MemRead32(const void* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}
// Copies count 32-bit words in ascending order.
inline void MemCopyWords(uint32_t* dest, const uint32_t* source, size_t count) {
    for (size_t k = 0; k < count; ++k)
        dest[k] = source[k];
}
// Unsigned bytes from the lowest address: -1, 0 or 1.
inline int MemCmp(const void* a, const void* b, size_t bytes) {
    if (!bytes)
        return 0;
    int diff = std::memcmp(a, b, bytes);
    return (diff > 0) - (diff < 0);
}
