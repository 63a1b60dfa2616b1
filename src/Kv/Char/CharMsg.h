// The channel-0 message tables of the character messages, and the senders of the
// client messages: each writes its fields, in message order, on the game connection
// (the agent layer's; nothing is sent without one). Each received message is unpacked
// by its definition and handed to the character client (Kv/Char/Cli/ChCliRecv.h).
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>
#include <initializer_list>

// Adds the module's messages to channel 0: sent 0x0d-0x2b, 0x2d-0x61, 0xbf-0xc0, received
// 0x30-0x4d, 0x4f-0x53, 0x55-0x7d, 0x7f-0xfc. Once per run, before the first game connection.
void CharMsgTablesRegister();
// The sent definitions, in id order (also for a test peer's codec).
constexpr uint32_t CHAR_MSG_SEND_COUNT = 86;
const MsgSendDef* CharMsgGetSendDefs(uint32_t* count);

// Field capacities of the client messages.
constexpr uint32_t CHAR_MSG_LIST_MAX = 16;        // u32 lists of 0x0f, 0x2a, 0x4b, 0x4c
constexpr uint32_t CHAR_MSG_SHORT_LIST_MAX = 4;   // 0x33
constexpr uint32_t CHAR_MSG_SKILL_LIST_MAX = 8;   // 0x5c
constexpr uint32_t CHAR_MSG_PREFS_MAX = 256;      // 0x44
constexpr uint32_t CHAR_MSG_TEXT32 = 32;          // 0x35, 0xbf (characters, terminator included)
constexpr uint32_t CHAR_MSG_TEXT6 = 6;            // 0x35
constexpr uint32_t CHAR_MSG_TEXT122 = 122;        // 0x4d

// One message from its values: values[0] the id, then one per field (lists: the count,
// then the address; texts: the address of a terminated text within its capacity).
void CharMsgSend(std::initializer_list<uintptr_t> values);
// Tests: every message's values instead of the connection (null: the connection).
using CharMsgSendProc = void (*)(const uintptr_t* values, uint32_t count);
void CharMsgTestSetSend(CharMsgSendProc proc);
// A float field's bits.
uintptr_t CharMsgFloat(float value);

// The senders the sub-modules use.
void CharMsgSendAttribChange(uint32_t agent, uint32_t sequence, uint32_t attribute); // lower by one
void CharMsgSendAttribSet(uint32_t agent, uint32_t sequence, uint32_t attribute);    // raise by one
// Assigns all; pairs past CHAR_MSG_LIST_MAX are cut.
void CharMsgSendAttribSetAll(uint32_t agent, uint32_t count, const uint32_t* attributes,
                             const uint32_t* values);
void CharMsgSendSkillBarCmd1B(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t target);
void CharMsgSendSkillBarCmd1C(uint32_t agent, uint32_t skill, uint32_t copy);
// The controlled character's rotation {angle, rate fraction}.
void CharMsgSendBuffCmd(float angle, float fraction);
void CharMsgSendSkillBarSetSlot(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
// Slots past CHAR_MSG_SKILL_LIST_MAX are cut.
void CharMsgSendSkillBarSetAll(uint32_t agent, uint32_t count, const uint32_t* skills);
void CharMsgSendSkillBarPair5D(uint32_t agent, uint32_t skill1, uint32_t copy1, uint32_t skill2,
                               uint32_t copy2);
void CharMsgSendSkillBarPair5E(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t hotKey);
// Give and receive lists of at most CHAR_MSG_LIST_MAX items ("giveItemCount <=
// CHAR_MAX_TRANSACT_ITEM_COUNT", "recvItemCount <= ..."); quantities may be null. With a
// quantity list on either side it is 0x4c, each quantity's low byte, 1 for each item of a
// side without one; with none, 0x49 carries the ids alone.
void CharMsgSendTransaction(uint32_t kind, uint32_t value, uint32_t giveCount,
                            const uint32_t* giveItems, const uint32_t* giveQuantities,
                            uint32_t value2, uint32_t recvCount, const uint32_t* recvItems,
                            const uint32_t* recvQuantities);
// A line drawn on the compass, at most CHAR_MSG_LIST_MAX knots, each one word (y high).
struct CharMsgKnot {
    uint16_t x;
    uint16_t y;
};
void CharMsgSendMinimapDraw(uint32_t value, uint32_t knotCount, const CharMsgKnot* knots);
// The character's stored preference data, 0x44; asserts "bytes <= sizeof(message.data)".
void CharMsgSendPrefData(uint32_t bytes, const void* data);

// The received definitions, in id order: 0x30..0xfc without 0x4e, 0x54 and 0x7e (also for
// a test peer's codec).
constexpr uint32_t CHAR_MSG_RECV_FIRST = 0x30;
constexpr uint32_t CHAR_MSG_RECV_LAST = 0xfc;
constexpr uint32_t CHAR_MSG_RECV_COUNT = 202;
// Values of the largest record the handlers build (0x73: the id and 20 fields).
constexpr uint32_t CHAR_MSG_RECV_VALUES_MAX = 24;
const MsgRecvDef* CharMsgGetRecvDefs(uint32_t* count);
