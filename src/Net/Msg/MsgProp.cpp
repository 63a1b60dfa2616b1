/*
 * Keeps a context's table of connections by player id: the two procs registered during static
 * initialisation create and destroy it, and MsgPropRemove empties one entry without shrinking the
 * table.
 */
#include "Net/Msg/MsgProp.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <new>

void* MsgPropCreate() {
    return new (MemAlloc(sizeof(MsgProp), 0, "Net\\Msg\\MsgProp", 0)) MsgProp;
}

void MsgPropDestroy(void* value) {
    if (!value)
        return;
    auto* prop = static_cast<MsgProp*>(value);
    // The object was built by placement new in MemAlloc memory, so the destructor is called by
    // hand.
    prop->~MsgProp();
    MemFree(prop);
}

void MsgPropRemove(MsgConn* msgConn, uint32_t playerId) {
    auto* prop = static_cast<MsgProp*>(PropGet(PROP_SLOT_MSG));
    ASSERT(prop);
    ASSERT_MSG(playerId < prop->msgConns.Count(), "index < m_count");
    ASSERT(prop->msgConns[playerId] == msgConn);
    prop->msgConns[playerId] = nullptr;
}

namespace {

const bool s_msgPropRegistered = (PropRegisterCreateProc(PROP_SLOT_MSG, MsgPropCreate),
                                  PropRegisterDestroyProc(PROP_SLOT_MSG, MsgPropDestroy), true);

} // namespace
