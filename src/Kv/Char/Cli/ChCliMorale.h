// Small sub-modules of the character client: the morale of agents, their professions
// and the group lists of players. The server fills them; the UI reads them here and is
// told of every change by a UI message.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_MORALE = 0x10000047,           // {agent, morale}
    UI_MSG_PLAYER_GROUP = 0x10000048,     // the data pointer carries a player id
    UI_MSG_PROFESSION_BITS = 0x1000004D,  // {agent, secondaryBits}
    UI_MSG_PROFESSION = 0x1000004E,       // {agent, primary, secondary}
};
// The profession of an agent without a record.
constexpr uint32_t CHAR_PROFESSION_NONE = 11;

// Message 0x9b.
void MoraleSet(AgentId agent, uint32_t morale);
// 0 when the agent has none.
uint32_t MoraleGet(AgentId agent);
void MoraleClear(CharCliContext* context);

// Message 0xb6 (flag: non-zero selects the PvP chapter mask).
void ProfessionSet(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t flag);
// Message 0xb5.
void OnProfessionSecondaryBits(AgentId agent, uint32_t bits);
uint32_t ProfessionGetPrimary(AgentId agent);
uint32_t ProfessionGetSecondary(AgentId agent);
uint32_t ProfessionGetSecondaryBits(AgentId agent);
uint32_t ProfessionGetFlags(AgentId agent);
bool ProfessionHas(AgentId agent, uint32_t profession);
// Message 0xf7.
void ProfessionRemoveAgent(AgentId agent);
void ProfessionClear(CharCliContext* context);

// Member lists of group owners (message 0xb0) and the group's own record (0xaf).
void PlayerGroupAdd(CharCliU32List* members, uint32_t playerId);
void PlayerGroupRemove(CharCliU32List* members, uint32_t playerId);
void PlayerGroupSetInfo(CharCliPlayer* player, uint32_t groupId, uint32_t value);
