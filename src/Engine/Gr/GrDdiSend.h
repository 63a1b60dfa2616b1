// The core's door to the rendering back ends: one call hands a packet buffer to the
// entry of an interface, and the choice of interface for devices created with 0.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>

// The back end's result for the buffer (0: accepted). Interfaces 1 and 2 answer
// DDI_RESULT_NO_API until their back end has set its entry; 3 is the null back end;
// any other id is fatal.
uint32_t IGrDdiSend(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes, void* buffer);
// The interface's own entry, never the test hook.
uint32_t IGrDdiSendDirect(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes, void* buffer);
// Set by the program's start-up for the back ends it links (they sit above the core).
void IGrDdiSetEntry(uint32_t interfaceId, DdiExecuteFn entry);
// The null back end, then Direct3D 9; Direct3D 9 when neither answers. Chosen once.
uint32_t IGrDdiChooseInterface();

// Test seam (never armed by the product): while a hook is set, IGrDdiSend hands every
// buffer to it instead of the entry. Returns the hook it replaces.
using GrDdiSendHook = uint32_t (*)(void* param, uint32_t interfaceId, uint32_t deviceIndex,
                                   uint32_t bytes, void* buffer);
struct GrDdiSendHookRec {
    GrDdiSendHook hook;
    void* param;
};
GrDdiSendHookRec IGrDdiSetSendHook(GrDdiSendHook hook, void* param);
// Test seam: forgets the cached interface choice.
void IGrDdiResetChoice();
