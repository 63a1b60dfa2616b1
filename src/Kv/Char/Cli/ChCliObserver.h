// The observer's team ranking: a match's teams ordered by how much of each is near the
// point being watched (the focus agent, else the focus marker), re-ranked every five
// seconds on the synchronous world's clock while there is a focus.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

constexpr uint32_t UI_MSG_OBSERVER_RANKING = 0x1000010C; // CharCliObserverRankingMsg
constexpr uint32_t CHAR_OBSERVER_RANK_MS = 5000;

struct CharCliObserverRankingMsg {
    uint32_t count;
    const uint32_t* teams; // team tokens, highest weight first
};

// Messages 0xab and 0xac.
void ObserverSetFocusAgent(AgentId agent);
void ObserverSetFocusMarker(uint32_t markerId);
// Ranks and announces; false (nothing announced, timer not re-armed) without a focus.
bool ObserverRank();
void ObserverClear(CharCliContext* context);
// Frees the observer with its timer (context end).
void ObserverDestroy(CharCliContext* context);
