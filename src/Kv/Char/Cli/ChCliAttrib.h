// The attribute sub-module of the character client: per agent the attribute levels,
// the points left to spend and the attributes its professions show. Raising or
// lowering is predicted at once and sent with a sequence number; the server's later
// values get the unconfirmed predictions laid back on top, and each confirmation takes
// one prediction out again.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_ATTRIB_REMOVED = 0x1000002D,      // {agent, attrib}
    UI_MSG_ATTRIB_POINTS = 0x1000002E,       // {agent, points available}
    UI_MSG_ATTRIB_POINTS_TOTAL = 0x1000002F, // {agent, points total}
    UI_MSG_ATTRIB = 0x10000030,              // CharAttribMsg
};

struct CharAttribMsg {
    uint32_t agent;
    const CharAttribEntry* entry;
};

// Message 0x3a carries at most this many words: ids, base levels and values.
constexpr uint32_t CHAR_ATTRIB_SET_ALL_WORDS = 48;

// Whether the agent has attributes: the check before the queries below, for agents the
// server names.
bool AttribHasState(AgentId agent);
// Queries; each asserts "attribState" for an agent without attributes.
const CharAttribEntry* AttribGet(AgentId agent, uint32_t attrib);
// The entry at the position of the shown list, and the position advanced; null at the end.
const CharAttribEntry* AttribEnum(AgentId agent, uint32_t* index);
uint32_t AttribGetPointsAvail(AgentId agent);
uint32_t AttribGetPointsTotal(AgentId agent);

// Commands (each sends one client message).
void AttribIncrease(AgentId agent, uint32_t attrib);
void AttribDecrease(AgentId agent, uint32_t attrib);
// At most 16 pairs; no local change.
void AttribRequestSet(AgentId agent, uint32_t count, const uint32_t* attribs,
                      const uint32_t* values);

// Server messages, fields in message order. Problems in the data are logged as
// "Op (args): problem" and the message dropped.
void AttribModConfirm(AgentId agent, uint32_t sequence);                       // 0x36
void AttribStateCreate(AgentId agent, uint32_t pointsAvail, uint32_t pointsTotal); // 0x37
void AttribSetPointsAvail(AgentId agent, uint32_t points);                     // 0x38
void AttribSetPointsTotal(AgentId agent, uint32_t points);                     // 0x39
// 0x3a: count / 3 ids, then as many base levels, then as many values.
void AttribSetAll(AgentId agent, uint32_t count, const uint32_t* words);
void AttribSet(AgentId agent, uint32_t attrib, uint32_t baseValue, uint32_t value); // 0x3b
// 0xb6, after the professions are stored.
void AttribOnProfessionChange(AgentId agent);
void AttribRemoveAgent(AgentId agent);                                         // 0xf7

// The character client's reset: every record.
void AttribClear(CharCliContext* context);
