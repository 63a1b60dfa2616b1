// The guild client's module context (per-thread context slot 15). Its state comes
// with the guild client; until then the record only holds the slot.
#pragma once

#include <cstdint>

struct GuildCliContext {
    uint32_t reserved;
};

// The slot's procedures, registered by start-up.
void* GuildCliContextCreate();
void GuildCliContextDestroy(void* value);
