// The mission client's module context (per-thread context slot 17). Its state comes
// with the mission client; until then the record only holds the slot.
#pragma once

#include <cstdint>

struct MissionCliContext {
    uint32_t reserved;
};

// The slot's procedures, registered by start-up.
void* MissionCliContextCreate();
void MissionCliContextDestroy(void* value);
