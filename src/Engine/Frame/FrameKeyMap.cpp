// The key remap table the player's bindings arrive in, and the key-state queries.
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Err.h"

namespace {

// Holds the program-wide remap table: indexed by physical key, it gives the key to dispatch, and
// starts as the identity so that nothing is remapped until FrameKeyMapSet replaces it whole. The
// key-state queries bypass the table and pass their key straight to the event layer.
struct FrameKeyMapTable {
    uint32_t entries[FRAME_KEYS];
    FrameKeyMapTable() {
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            entries[k] = k;
    }
};
FrameKeyMapTable s_frameKeyMap;
static_assert(sizeof(s_frameKeyMap.entries) == 468);

} // namespace

void FrameKeyMapGet(uint32_t count, uint32_t* table) {
    ASSERT_MSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    MemCopy(table, s_frameKeyMap.entries, sizeof(s_frameKeyMap.entries));
}

void FrameKeyMapSet(uint32_t count, const uint32_t* table) {
    ASSERT_MSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    MemCopy(s_frameKeyMap.entries, table, sizeof(s_frameKeyMap.entries));
    // Sent after the copy, so a handler that looks keys up during the broadcast already sees the
    // new table.
    FrameMsgBroadcast(FRAME_MSG_KEY_MAP_CHANGED, nullptr, nullptr);
}

uint32_t FrameKeyMapLookup(uint32_t key) {
    return key < FRAME_KEYS ? s_frameKeyMap.entries[key] : key;
}

bool FrameKeyMapEnum(uint32_t key, uint32_t* enumIndex, uint32_t* osKey) {
    ASSERT_MSG(enumIndex, "enumIndex");
    ASSERT_MSG(osKey, "osKey");
    for (uint32_t k = *enumIndex; k < FRAME_KEYS; ++k) {
        if (s_frameKeyMap.entries[k] == key) {
            *osKey = k;
            *enumIndex = k + 1;
            return true;
        }
    }
    // Neither output is written here, so *osKey keeps the last key found.
    return false;
}

bool FrameIsKeyDown(uint32_t key) {
    ASSERT_MSG(key < FRAME_KEYS, "key < KEYS");
    return EventIsKeyDown(key);
}

bool FrameIsKeyDownAsync(uint32_t key) {
    ASSERT_MSG(key < FRAME_KEYS, "key < KEYS");
    return EventGetAsyncKeyState(key);
}
