// The key remap table the player's bindings arrive in.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Err.h"

namespace {

struct FrameKeyMapTable {
    uint32_t entries[FRAME_KEYS];
    FrameKeyMapTable() {
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            entries[k] = k;
    }
};
FrameKeyMapTable s_frameKeyMap;

} // namespace

void FrameKeyMapGet(uint32_t count, uint32_t* table) {
    ASSERT_MSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    MemCopy(table, s_frameKeyMap.entries, sizeof(s_frameKeyMap.entries));
}

void FrameKeyMapSet(uint32_t count, const uint32_t* table) {
    ASSERT_MSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    MemCopy(s_frameKeyMap.entries, table, sizeof(s_frameKeyMap.entries));
    FrameMsgBroadcast(FRAME_MSG_KEY_MAP_CHANGED, nullptr, nullptr);
}
