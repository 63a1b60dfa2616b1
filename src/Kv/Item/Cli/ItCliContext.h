// The item client's module context (per-thread context slot 16). Its state comes
// with the item client; until then the record only holds the slot.
#pragma once

#include <cstdint>

struct ItemCliContext {
    uint32_t reserved;
};

// The slot's procedures, registered by start-up.
void* ItemCliContextCreate();
void ItemCliContextDestroy(void* value);
