// The mercenary roster's rules: how many slots the account's features give and the
// chatters (voices) a new mercenary can be given.
#pragma once

#include <cstdint>

constexpr uint32_t GM_MERCENARY_SLOTS = 8;
constexpr uint32_t GM_MERCENARY_CHATTERS = 14;

// The slots of the three account feature counts, at most GM_MERCENARY_SLOTS; the counts
// come from the server and are summed in 64 bits.
uint32_t GmMercenarySlotCount(uint32_t feature121, uint32_t feature120, uint32_t feature119);
// The name text of a chatter; an index past the table reads as the last one.
uint32_t GmMercenaryChatterText(uint32_t chatter);
// One spinner step (+1 or -1) from a chatter, wrapping from the last to the first.
uint32_t GmMercenaryChatterStep(uint32_t chatter, int32_t step);
