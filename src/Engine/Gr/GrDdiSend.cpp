/*
 * Routes packet buffers to the back end picked by interface id, unless an installed hook takes the
 * send instead. Choosing an interface probes through that same hooked send, so a hook sees the
 * probes and can decide the outcome, which is then kept until reset.
 */
#include "Engine/Gr/GrDdiSend.h"

#include "Base/Rtl/Err.h"

namespace {

DdiExecuteFn s_ddiSendEntry[DDI_INTERFACE_NULL + 1];
GrDdiSendHookRec s_ddiSendHook;
uint32_t s_ddiSendChosen;

} // namespace

uint32_t IGrDdiSendDirect(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes,
                          void* buffer) {
    switch (interfaceId) {
    case DDI_INTERFACE_DX9:
    case DDI_INTERFACE_GLES: {
        DdiExecuteFn entry = s_ddiSendEntry[interfaceId];
        // An interface with no entry set answers DDI_RESULT_NO_API, which also makes the probe
        // pass over it.
        return entry ? entry(deviceIndex, bytes, buffer) : DDI_RESULT_NO_API;
    }
    case DDI_INTERFACE_NULL:
        return NullDdiExecute(deviceIndex, bytes, buffer);
    default:
        ASSERT_NO_VALID_CASE(interfaceId);
    }
}

uint32_t IGrDdiSend(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes, void* buffer) {
    // A hook that wants the normal route must call IGrDdiSendDirect, as IGrDdiSend would enter it
    // again.
    if (s_ddiSendHook.hook)
        return s_ddiSendHook.hook(s_ddiSendHook.param, interfaceId, deviceIndex, bytes, buffer);
    return IGrDdiSendDirect(interfaceId, deviceIndex, bytes, buffer);
}

void IGrDdiSetEntry(uint32_t interfaceId, DdiExecuteFn entry) {
    ASSERT(interfaceId == DDI_INTERFACE_DX9 || interfaceId == DDI_INTERFACE_GLES);
    s_ddiSendEntry[interfaceId] = entry;
}

uint32_t IGrDdiChooseInterface() {
    if (s_ddiSendChosen)
        return s_ddiSendChosen;
    // Also the answer when both probes fail, so a returned DX9 does not prove an adapter exists.
    uint32_t choice = DDI_INTERFACE_DX9;
    const uint32_t candidates[] = {DDI_INTERFACE_NULL, DDI_INTERFACE_DX9};
    for (uint32_t candidate : candidates) {
        uint32_t caps = 0;
        DdiEnumAdapters packet = {};
        packet.hdr.size = sizeof(packet);
        packet.hdr.type = DDI_ENUM_ADAPTERS;
        packet.adapter = 0;
        packet.caps = &caps;
        if (IGrDdiSend(candidate, 0, sizeof(packet), &packet) == DDI_RESULT_OK &&
            !(caps & DDI_NOT_AVAILABLE)) {
            choice = candidate;
            break;
        }
    }
    s_ddiSendChosen = choice;
    return choice;
}

// Hand the returned hook and param back here to restore them; a choice already made stays until
// IGrDdiResetChoice.
GrDdiSendHookRec IGrDdiSetSendHook(GrDdiSendHook hook, void* param) {
    GrDdiSendHookRec old = s_ddiSendHook;
    s_ddiSendHook = {hook, param};
    return old;
}

void IGrDdiResetChoice() {
    s_ddiSendChosen = 0;
}
