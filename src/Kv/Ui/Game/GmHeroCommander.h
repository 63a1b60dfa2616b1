// The hero commanders' bookkeeping: each hero that the own player has in the own party
// holds one of seven commander slots (its commander window, hotkeys and window
// preference) and its roster index among the own player's heroes, for the commander's
// number. The records live in the game-UI context (GmContext.h), sorted by hero id, so a
// hero keeps its slot while others come and go. Game thread only.
//
// Records are returned by address into the context's list: good until the next add or
// remove. Party data comes from the game server: a hero that breaks the rules (an eighth
// own hero, a hero missing from the party, hero data without agent) is logged and left
// out, never asserted.
#pragma once

#include "Kv/Ui/Game/GmContext.h"

#include <cstdint>

constexpr uint32_t GM_HERO_COMMANDER_ROSTER_UNKNOWN = ~0u;
// No hero: the hero ids run below this.
constexpr uint32_t GM_HERO_COMMANDER_NO_HERO = 38;
// A commander's number changed: {hero agent}.
constexpr uint32_t UI_MSG_HERO_COMMANDER_NUMBER = 0x10000184;
// Window preferences of the commander windows: slots 0..2 at 51 + slot, 3..6 at 91 + slot.
constexpr uint32_t GM_HERO_COMMANDER_PREF_LOW = 51;
constexpr uint32_t GM_HERO_COMMANDER_PREF_HIGH = 91;

const GmHeroCommander* GmHeroCommanderFind(uint32_t hero);
// None for a slot above 6 or a free slot.
const GmHeroCommander* GmHeroCommanderFromSlot(uint32_t slot);
// The next record in slot order from *enumIndex (start at 0), leaving the index one past
// its slot; none at the end.
const GmHeroCommander* GmHeroCommanderEnum(uint32_t* enumIndex);
// The hero's record, or a new one in the lowest free slot with an unknown roster index;
// none when all seven slots are taken.
GmHeroCommander* GmHeroCommanderGetOrAdd(uint32_t hero);
// The record with its roster index counted from the own party.
GmHeroCommander* GmHeroCommanderAdd(uint32_t hero);
// Makes the records match the own player's heroes in the own party; the commander window
// of each hero whose window preference is visible is opened again.
void GmHeroCommanderSync();
// Frees the hero's slot; the heroes after it in the roster move up and their commanders
// are told (UI_MSG_HERO_COMMANDER_NUMBER).
void GmHeroCommanderRemove(uint32_t hero);
uint32_t GmHeroCommanderGetWindowPref(uint32_t slot);
