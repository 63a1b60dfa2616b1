// Lasting skill effects between agents: per agent, the buffs it maintains on others
// (sources) and the buffs that lie on it (targets), each list sorted by buff id.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_BUFF_TARGET_ADDED = 0x10000055,   // CharCliBuffTargetMsg
    UI_MSG_BUFF_EXTENDED = 0x10000056,       // {buffId, value, duration as a float}
    UI_MSG_BUFF_TARGET_REMOVED = 0x10000057, // the data pointer carries the buff id
    UI_MSG_BUFF_SOURCE_ADDED = 0x10000062,   // CharCliBuffSourceMsg
    UI_MSG_BUFF_SOURCE_REMOVED = 0x10000063, // {source agent, buffId}
};
struct CharCliBuffTargetMsg {
    uint32_t targetAgent;
    const BuffTarget* buff;
};
struct CharCliBuffSourceMsg {
    uint32_t sourceAgent;
    const BuffSource* buff;
};
struct CharCliBuffExtendedMsg {
    uint32_t buffId;
    uint32_t value;
    float durationSec;
};

// Messages 0x3e..0x43 (the duration as the bits of a float) and 0xf7.
void BuffSourceAdd(AgentId targetAgent, AgentId sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId);
void BuffSourceRemove(AgentId sourceAgent, uint32_t buffId);
void BuffTargetAdd(AgentId targetAgent, AgentId sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId);
void BuffTargetAddTimed(AgentId targetAgent, uint32_t skill, uint32_t value, uint32_t buffId,
                        float durationSec);
void BuffTargetExtendTimed(AgentId targetAgent, uint32_t value, uint32_t buffId, float durationSec);
void BuffTargetRemove(AgentId targetAgent, uint32_t buffId);
void BuffRemoveAgent(AgentId agent);
void BuffClear(CharCliContext* context);

// Iterators: start at 0; each call returns the entry at the index and advances it, null
// at the end or when the agent has no buffs.
const BuffSource* BuffSourceEnum(AgentId agent, uint32_t* index);
const BuffTarget* BuffTargetEnum(AgentId agent, uint32_t* index);
