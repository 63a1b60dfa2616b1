// The scratch-buffer pool: temporary blocks of a size known only at run time, often
// every frame. Requests up to SPACE_RETAIN_BYTES reuse buffers given back earlier,
// largest first, so the pool settles on a few buffers as large as the largest
// requests and stops allocating; larger requests get a block of their own, freed on
// return. Any thread.
#pragma once

#include <cstdint>

constexpr uint32_t SPACE_RETAIN_BYTES = 65536;

// At least `bytes` bytes (bytes > 0); with `zero`, the first `bytes` are cleared.
void* SpaceAlloc(uint32_t bytes, bool zero);
// Gives a buffer of SpaceAlloc back, exactly once.
void SpaceFree(void* ptr);

// For tests: buffers the pool owns, and how many of them are free.
void SpaceGetCounts(uint32_t* owned, uint32_t* free);
