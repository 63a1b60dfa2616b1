// The game-UI context: per-account choices of the game windows (hero commander slots,
// deck builder, world-map zoom, party battle guide and party search) that outlive the game
// view, which is destroyed and built again on every map change. The UI context makes it at
// start-up, resets it (with the contexts of the other game windows) when another account
// logs in and destroys it at shut-down. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t GM_CONTEXT_DECK_MEMBERS = 8; // the own character and up to 7 heroes
constexpr uint32_t GM_CONTEXT_HERO_SLOTS = 7;
constexpr uint32_t GM_CONTEXT_HERO_GROW = 21;
constexpr uint32_t GM_CONTEXT_NAME_GROW = 128;
constexpr float GM_CONTEXT_MAP_ZOOM = 1.0f;
constexpr uint32_t GM_CONTEXT_PARTY_BATTLE_TYPE = 11;
constexpr uint32_t GM_CONTEXT_BATTLE_NAMES = 2; // outposts of mission type 15, of type 4
constexpr uint32_t LISTS = 3;                   // lists of the party-search window

// A hero's commander window; the records are kept sorted by hero id by the commanders.
struct GmHeroCommander {
    uint32_t rosterIndex; // among the own player's heroes in the party; ~0u unknown yet
    uint32_t slotIndex;
    uint32_t heroId;
};
static_assert(sizeof(GmHeroCommander) == 12);

struct GmContext {
    uint32_t deckBuilderState[GM_CONTEXT_DECK_MEMBERS];
    TArray<GmHeroCommander> heroCommanders;
    uint32_t heroCommanderSlot[GM_CONTEXT_HERO_SLOTS]; // hero id; 0 = free
    float mapWindowZoom;
    uint32_t partyBattleType;
    TArray<char16_t> partyBattleName[GM_CONTEXT_BATTLE_NAMES]; // always terminated
    uint32_t partySearchTab; // < LISTS

    GmContext();
};
// The record's documented 120 bytes hold its arrays as {pointer, allocated, count, step}.
static_assert(sizeof(void*) != 4 || sizeof(GmContext) == 120);

void GmContextCreate();
// Sets every member to its reset value.
void GmContextClear(GmContext* context);
// Another account logged in: the game windows' contexts, then this one.
void GmContextReset();
// The game windows' contexts, then this one; nothing for this one when it is gone.
void GmContextDestroy();
// Asserts it exists.
GmContext* GmContextGet();
