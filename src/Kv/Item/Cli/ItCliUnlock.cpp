/*
 * Answers a description request straight from the constant PvP unlock table and copies the request
 * into one static record, which the next call overwrites whole.
 */
#include "Kv/Item/Cli/ItCliUnlock.h"

#include "Kv/Const/ConstItem.h"

#include "Base/Rtl/Err.h"

namespace {

ItemCliUnlockRequest s_itCliUnlockLast;

} // namespace

uint32_t ItemCliGetUnlockDescription(uint32_t unlock, uint32_t flags, uint32_t wordCount,
                                     const uint32_t* words, uint32_t* nameText,
                                     uint32_t* secondText) {
    ASSERT_MSG(unlock < ITEM_PVP_UNLOCK_COUNT, "unlock < ITEM_PVP_UNLOCK_COUNT");
    // The stored wordCount is the caller's: 70 words give 70 here, though words takes 64.
    s_itCliUnlockLast = {unlock, flags, wordCount, {}};
    for (uint32_t i = 0; i < wordCount && i < 64; ++i)
        s_itCliUnlockLast.words[i] = words[i];
    *nameText = ConstItemPvpGetUnlock(unlock)->name;
    *secondText = 0;
    return *nameText;
}

const ItemCliUnlockRequest& ItemCliTestGetLastUnlockRequest() {
    return s_itCliUnlockLast;
}
