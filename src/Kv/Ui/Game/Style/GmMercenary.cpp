/*
 * Caps the account's mercenary slots and steps through the chatters that the roster's spinner
 * offers.
 */
#include "Kv/Ui/Game/Style/GmMercenary.h"

#include "Base/Rtl/Log.h"

namespace {

// The order here is the spinner's order. The ids do not rise steadily (93879 is followed by
// 93927), so an index must go through the table.
constexpr uint32_t s_mercenaryChatters[GM_MERCENARY_CHATTERS] = {
    93735, 93751, 93767, 93783, 93799, 93815, 93831,
    93847, 93863, 93879, 93927, 93943, 93895, 93911,
};

} // namespace

uint32_t GmMercenarySlotCount(uint32_t feature121, uint32_t feature120, uint32_t feature119) {
    const uint64_t sum = uint64_t(feature121) + feature120 + feature119;
    return sum > GM_MERCENARY_SLOTS ? GM_MERCENARY_SLOTS : uint32_t(sum);
}

uint32_t GmMercenaryChatterText(uint32_t chatter) {
    if (chatter >= GM_MERCENARY_CHATTERS) {
        LogMsg(LOG_ERROR, "GmMercenary: chatter %u is past the table", chatter);
        chatter = GM_MERCENARY_CHATTERS - 1;
    }
    return s_mercenaryChatters[chatter];
}

uint32_t GmMercenaryChatterStep(uint32_t chatter, int32_t step) {
    // In 64 bits 0 - 1 stays negative and gives 13; 13 + 1 gives 0.
    const int64_t next = int64_t(chatter) + step;
    if (next < 0)
        return GM_MERCENARY_CHATTERS - 1;
    if (next >= int64_t(GM_MERCENARY_CHATTERS))
        return 0;
    return uint32_t(next);
}
