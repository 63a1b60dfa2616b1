// Slot 9 of the per-thread context: each context's connections by player id.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct MsgConn;

struct MsgProp {
    TArray<MsgConn*> msgConns{64};
};

void* MsgPropCreate();
void MsgPropDestroy(void* prop);
// Clears the player's entry, which must hold this connection.
void MsgPropRemove(MsgConn* msgConn, uint32_t playerId);
