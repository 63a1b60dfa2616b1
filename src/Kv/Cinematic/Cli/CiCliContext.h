// The cut-scene client's module context (per-thread context slot 12). Its state comes
// with the cut-scene client; until then the record only holds the slot.
#pragma once

#include <cstdint>

struct CinematicCliContext {
    uint32_t reserved;
};

// The slot's procedures, registered by start-up.
void* CinematicCliContextCreate();
void CinematicCliContextDestroy(void* value);
