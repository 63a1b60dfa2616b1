// The gadget client's module context (per-thread context slot 14). Its state comes
// with the gadget client; until then the record only holds the slot.
#pragma once

#include <cstdint>

struct GadgetCliContext {
    uint32_t reserved;
};

// The slot's procedures, registered by start-up.
void* GadgetCliContextCreate();
void GadgetCliContextDestroy(void* value);
