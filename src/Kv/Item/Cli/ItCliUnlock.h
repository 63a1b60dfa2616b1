// The item client's description of a PvP unlock, built from the modifier words the
// caller gives. Until the item client's description builder exists it gives the
// unlock's name text and no second text; the last request is kept for tests.
#pragma once

#include <cstdint>

// Asserts "unlock < ITEM_PVP_UNLOCK_COUNT". Returns the description text.
uint32_t ItemCliGetUnlockDescription(uint32_t unlock, uint32_t flags, uint32_t wordCount,
                                     const uint32_t* words, uint32_t* nameText,
                                     uint32_t* secondText);

struct ItemCliUnlockRequest {
    uint32_t unlock;
    uint32_t flags;
    uint32_t wordCount;
    uint32_t words[64]; // the first 64
};

const ItemCliUnlockRequest& ItemCliTestGetLastUnlockRequest();
