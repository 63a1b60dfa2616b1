// The party client's module context (per-thread context slot 19). Its state comes
// with the party client; until then the record only holds the slot.
#pragma once

#include <cstdint>

struct PartyCliContext {
    uint32_t reserved;
};

// The slot's procedures, registered by start-up.
void* PartyCliContextCreate();
void PartyCliContextDestroy(void* value);
