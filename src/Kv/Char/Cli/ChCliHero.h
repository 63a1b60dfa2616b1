// The player's hero pool, the heroes activated on the map (each tied to an agent) and
// the pets present on the map with their owners.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_HERO_ACTIVATED = 0x10000038,   // the new HeroActivated
    UI_MSG_HERO_ADDED = 0x10000039,       // the new HeroPoolEntry
    UI_MSG_HERO_AI_MODE = 0x1000003A,     // the HeroActivated
    UI_MSG_HERO_DEACTIVATED = 0x1000003B, // a copy of the removed HeroActivated
    UI_MSG_HERO_DISABLED = 0x1000003C,    // the HeroPoolEntry
    UI_MSG_HERO_ENABLED = 0x1000003D,     // the HeroPoolEntry
    UI_MSG_HERO_VALUE = 0x1000003E,       // the HeroPoolEntry
    UI_MSG_HERO_TARGET = 0x1000003F,      // the HeroActivated
    UI_MSG_HERO_MOVE_POINT = 0x1000009E,  // {agent, x, y, plane, extra}
    UI_MSG_PET_ADDED = 0x10000049,        // {agent, aiMode}
    UI_MSG_PET_REMOVED = 0x1000004A,      // the data pointer carries the agent id
    UI_MSG_PET_AI_MODE = 0x1000004B,      // {agent, aiMode}
    UI_MSG_PET_TARGET = 0x1000004C,       // {agent, target agent}
    UI_MSG_PET_NAME = 0x100000AB,         // the data pointer carries the agent id
};

struct CharCliHeroLook {
    uint32_t flags;
    uint32_t models[CHAR_HERO_LOOK_SLOTS];
    uint32_t dyes[CHAR_HERO_LOOK_SLOTS];
    const char16_t* name;
};
struct CharCliHeroMovePointMsg {
    uint32_t agent;
    float x, y;
    uint32_t plane;
    uint32_t extra;
};

// Messages 0x72 (look null) and 0x73.
void HeroDataAdd(uint32_t hero, uint32_t level, uint32_t value1, uint32_t value2, uint32_t value3,
                 uint32_t value4, uint32_t value5, uint32_t disabled, const CharCliHeroLook* look);
// 0x71, 0x74, 0x75, 0x76, 0x78, 0x61, 0x62, 0x65, agent event 37.
void HeroActivate(uint32_t hero, AgentId agent, uint32_t inventoryId, uint32_t aiMode);
void HeroDeactivate(AgentId agent);
void HeroDisable(uint32_t hero);
void HeroEnable(uint32_t hero);
void HeroSetValue(uint32_t hero, uint32_t value);
void HeroSetAiMode(AgentId agent, uint32_t aiMode);
void HeroSetTarget(AgentId agent, AgentId target);
void CommandMoveToPoint(AgentId agent, float x, float y, uint32_t plane);
void HeroSetLevel(AgentId agent, uint32_t level);
// Gives the pooled hero the player's look (flags non-zero) or its own (0).
void HeroSetLook(uint32_t hero, uint32_t lookFlags);
// The look stored with the build last given to the hero (null clears it to zero).
void HeroSetBuild(uint32_t hero, const CharCliLookSummary* look);
const CharCliLookSummary& HeroGetBuild(uint32_t hero);
void HeroRemoveAgent(AgentId agent);

const HeroActivated* HeroEnumActivated(uint32_t* index);
const HeroPoolEntry* HeroEnumPool(uint32_t* index);
const HeroPoolEntry* HeroFindData(uint32_t hero);
const HeroActivated* HeroFindActivated(AgentId agent);
bool HeroIsDisabled(uint32_t hero);

// Messages 0xb1, 0xb2, 0xb3; 0x61 and 0x62 also reach pets.
void PetAdd(AgentId agent, AgentId owner, const char16_t* name, uint32_t value1, uint32_t value2,
            uint32_t aiMode);
void PetRemove(AgentId agent);
void PetRemoveAgent(AgentId agent);
void PetRename(AgentId agent, const char16_t* name);
void PetSetAiMode(AgentId agent, uint32_t aiMode);
void PetSetTarget(AgentId agent, AgentId target);
bool PetEnum(uint32_t* index, PetRecord* out);
bool PetGetData(AgentId agent, PetRecord* out);

void HeroClear(CharCliContext* context);
