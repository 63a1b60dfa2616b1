// What every window that shows or uses skills asks: the texts that describe a skill
// (type label, description with its numbers for a rank range, attribute or title line),
// the rank at which a skill acts for an agent, whether a skill may be used on the
// current map, and the use of a skill-bar hot key with the right target. Texts are
// coded strings (temporary: copy one to keep it past the text service's next release).
//
// Skill ids reach here from the game server through the character and mission clients:
// one past the table gives text 3 (or rank 0, not available) and a logged line.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Kv/Const/ConstSkill.h"

#include <cstdint>

// Skill flags read by the labels.
constexpr uint32_t SKILLFLAG_TOUCH = 0x2;
constexpr uint32_t SKILLFLAG_ELITE = 0x4;
constexpr uint32_t SKILLFLAG_HALF_RANGE = 0x8;

// Flag preference: the player reads concise skill descriptions.
constexpr uint32_t GM_SK_PREF_CONCISE = 50;
// Highest rank of a description range: attribute skills and title skills.
constexpr uint32_t GM_SK_RANK_ATTRIB_MAX = 12;
constexpr uint32_t GM_SK_RANK_MAX = 15;

// Description at one rank, and over ranks 0..the skill's highest; concise or full by
// the preference.
const char16_t* GmSkGetDescription(uint32_t skill, uint32_t rank);
const char16_t* GmSkGetDescriptionMax(uint32_t skill);
// The whole text: type label, description with numbers for ranks low..high, and the
// attribute or title line.
const char16_t* GmSkBuildDescription(uint32_t skill, uint32_t low, uint32_t high, bool concise);
// The type label without its touch, elite and half-range variants.
const char16_t* GmSkGetTypeName(uint32_t skill);
// The attribute's name; the empty text for a skill without attribute.
const char16_t* GmSkGetAttributeName(uint32_t skill);
float GmSkGetTimeSeconds(uint32_t skill);
// A non-negative value in quarters: "1" and a half for 1.5, a quarter for 0.01, nothing
// for 0.
const char16_t* GmSkFormatFraction(float value);
// Rank 0..15 at which the skill acts for the agent (both non-zero).
uint32_t GmSkGetRank(uint32_t skill, AgentId agent);
bool GmSkIsAvailable(uint32_t skill);
// Uses the skill on the controlled agent's hot key 0..7 (calling it out to the party
// while the call key is down).
void GmSkUseHotkey(AgentId agent, uint32_t hotkeyIndex);

// The record-level builders (the functions above feed them the table's rows).
// Text id of the type label; `plain` drops every variant, `concise` keeps the touch and
// half-range variants.
uint32_t GmSkGetTypeTextId(const ConstSkill& skill, bool plain, bool concise);
uint32_t GmSkGetTypeTextIdByType(uint32_t type, uint32_t flags, uint32_t skill);
uint32_t GmSkGetAttackTypeTextId(uint32_t attackCompat, uint32_t comboState, uint32_t flags,
                                 uint32_t skill);
// `labelConcise` picks the label's variants (the preference), `concise` the body text.
const char16_t* GmSkBuildDescriptionFor(const ConstSkill& skill, uint32_t low, uint32_t high,
                                        bool concise, bool labelConcise);
// The record's fields that the skill texts read beyond the named ones.
uint32_t GmSkGetTitle(const ConstSkill& skill);      // 48: none
uint32_t GmSkGetTargetKind(const ConstSkill& skill); // 0: needs no target
uint32_t GmSkGetComboState(const ConstSkill& skill);
uint32_t GmSkGetAttackCompat(const ConstSkill& skill);

// The neighbours that rank, availability and use ask; the product uses the character
// and mission clients and the agent views. A test installs its own (null restores).
struct GmSkCalls {
    void (*getHotKey)(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
    bool (*canTarget)(uint32_t targetKind, AgentId agent);
    AgentId (*manualTarget)();
    AgentId (*autoTarget)();
    void (*setTarget)(AgentId agent);
    int32_t (*useSkill)(AgentId agent, uint32_t hotKey, AgentId target, uint32_t call);
    bool (*isCallKeyDown)();
    // The agent's attribute level (negative counts as 0); false when it has none.
    bool (*attribLevel)(AgentId agent, uint32_t attrib, int32_t* level);
    bool (*isActivatedHero)(AgentId agent);
    AgentId (*controlled)();
    // The own character's title record and a tier record; null when missing.
    const uint32_t* (*titleData)(uint32_t title);
    bool (*titleTier)(uint32_t tier, uint32_t* flags, uint32_t* points);
    uint32_t (*mission)();
    bool (*isPvp)(); // a PvP instance or a PvP character
    uint32_t (*pvpChapters)();
    uint32_t (*pvmChapters)();
    uint32_t (*primaryProfession)();
    bool (*isMissionChapter5)();
};
void GmSkTestSetCalls(const GmSkCalls* calls);
