// Memory blocks: every allocation is tagged with its caller's source path and line,
// and never returns null (running out of memory is fatal, with a report).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MEM_FLAG_ZERO = 2;           // MemAlloc/MemRealloc: zero-fill a new block
constexpr uint32_t MEM_FLAG_IN_PLACE_ONLY = 1;  // MemRealloc: never move the block
constexpr size_t MAX_ALLOC = 0x7FFFFFFF;        // no request may reach this many bytes

// The path and line default to the caller's.
void* MemAlloc(size_t bytes, uint32_t flags = 0, const char* path = __builtin_FILE(),
               int line = __builtin_LINE());
void* MemRealloc(void* block, size_t bytes, uint32_t flags = 0, const char* path = __builtin_FILE(),
                 int line = __builtin_LINE());
void* MemDup(const void* source, size_t bytes, uint32_t flags = 0,
             const char* path = __builtin_FILE(), int line = __builtin_LINE());
void MemFree(void* block);
size_t MemSize(const void* block);
