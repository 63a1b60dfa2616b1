// The trade client's module context (per-thread context slot 22). Its state comes
// with the trade client; until then the record only holds the slot.
#pragma once

#include <cstdint>

struct TradeCliContext {
    uint32_t reserved;
};

// The slot's procedures, registered by start-up.
void* TradeCliContextCreate();
void TradeCliContextDestroy(void* value);
