// The skill-template builder's rules without its frames: which skills the skill panel's
// list offers for an agent, and which secondary professions the profession list offers.
// The rules take what they read as plain inputs; GmDeckSkillPanelFill reads them from
// the clients. Game thread only.
#pragma once

#include "Kv/Ui/Game/SkillBar/GmSkBar.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"

#include <cstdint>

// The builder tells the skill bar which agent it shows (0 when it closes), and answers
// the bar's query for it: the bar's own two messages.
constexpr uint32_t UI_MSG_DECK_AGENT_CHANGED = UI_MSG_SKILL_BAR_DARKEN; // {agent} as data word
constexpr uint32_t UI_MSG_DECK_AGENT_QUERY = UI_MSG_SKILL_BAR_DARKEN_QUERY;

constexpr uint32_t GM_DECK_SKILL_FLAG_ELITE = 0x4;
constexpr uint32_t GM_DECK_SKILL_FLAG_KEEPS_ID = 0x400000;      // no variant on PvP maps
constexpr uint32_t GM_DECK_SKILL_FLAGS_NOT_HEROES = 0x2080000;
constexpr uint8_t GM_DECK_SKILL_HERO_FIELD = 0x30;
// Up to this many sealed skills the all-professions flag offers every one of them.
constexpr uint32_t GM_DECK_ALL_PROFESSIONS_MAX = 1000;
constexpr uint32_t GM_DECK_PVP_MISSION_FLAG = 0x40000;
constexpr uint32_t GM_DECK_PVP_MISSION_TYPE = 4;
constexpr uint32_t GM_DECK_HERO_SECONDARIES = 2047;

struct ConstSkill;
// The skill records the rules read (ids below SKILLS only).
using GmDeckSkillLookup = const ConstSkill* (*)(uint32_t skill);

struct GmDeckSealed {
    uint32_t seed; // 0: no sealed deck
    uint32_t count;
    uint8_t groups[5];
    bool allProfessions;
};

enum class GmDeckAgentKind : uint8_t { None, Player, Hero, Other };

struct GmDeckInventoryEntry {
    uint32_t skill;
    uint32_t copies;
};

struct GmDeckFillIn {
    GmDeckAgentKind kind;
    bool chapter5;
    bool pvp;
    uint32_t hotKeys[8];  // chapter 5: the agent's bar
    uint32_t primary, secondary;
    bool sealed;          // the player with a seed: `deck` holds the generated deck
    bool allProfessions;
    const uint32_t* deck;
    uint32_t deckSize;
    const GmDeckInventoryEntry* inventory; // the player without a seed
    uint32_t inventorySize;
    const CBitArray* unlocked; // a hero: the account's unlocked skills
    GmDeckSkillLookup lookup;  // null: the skill table
};

// The skill as the list shows it: on a PvP map its variant unless it has none or keeps
// its id. Unknown ids come back unchanged.
uint32_t GmDeckSkillVariant(uint32_t skill, bool pvp, GmDeckSkillLookup lookup = nullptr);
// The list's skills in order (a skill repeated once per copy). Skill ids the server named
// outside the table are logged and skipped. Any other agent kind is a programmer error.
void GmDeckSkillPanelFillRules(const GmDeckFillIn& in, TArray<uint32_t>* out);
// Reads the inputs from the character, mission and account clients for `agent` and fills.
void GmDeckSkillPanelFill(uint32_t agent, const GmDeckSealed& sealed, TArray<uint32_t>* out);

// The profession list's entries (values 0..10 in order) for an agent with primary p,
// secondary s and open secondaries `mask`; `selected` is the index of the entry s.
struct GmDeckProfessionEntries {
    uint32_t values[11];
    uint32_t count;
    uint32_t selected;
};
void GmDeckProfessionListRules(uint32_t primary, uint32_t secondary, uint32_t mask,
                               GmDeckProfessionEntries* out);
// The list can be used only on an outpost and with a choice.
inline bool GmDeckProfessionListEnabled(uint32_t map, uint32_t entries) {
    return map == 0 && entries > 1;
}
// The open secondaries: every one for an activated hero, else the agent's own bits.
uint32_t GmDeckProfessionMask(uint32_t agent);
