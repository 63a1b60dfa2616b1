// The skill sub-module of the character client: the skill bar of every agent the server
// gives one (hot keys with adrenaline, recharge, flags, the active hot key and the uses
// awaiting the server's word) and the own character's skill lists. Server messages fill
// them, the UI reads them through the character client's queries and changes a bar
// through the commands below; every change is announced by a UI message.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliCmd.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_SKILL_COPY_ADDED = 0x10000051,      // {skill, copy, 0xFFFFFFFF}
    UI_MSG_SKILL_EXCHANGED = 0x10000054,       // the data pointer carries the new skill
    UI_MSG_SKILL_ADRENALINE_GAIN = 0x10000058, // CharSkillGainMsg
    UI_MSG_SKILL_ADRENALINE = 0x10000059,      // {agent}
    UI_MSG_SKILL_HOTKEY_FLAG = 0x1000005A,     // {agent, hot key, flag}
    UI_MSG_SKILL_PENDING = 0x1000005B,         // {agent, skill, copy, added}
    UI_MSG_SKILL_ACTIVE = 0x1000005C,          // {agent, skill, copy, on}
    UI_MSG_SKILL_RECHARGE = 0x1000005D,        // CharSkillRechargeMsg
    UI_MSG_SKILL_BAR = 0x1000005E,             // {agent}
    UI_MSG_SKILL_AVAILABLE = 0x1000005F,       // no payload
    UI_MSG_SKILL_COPY_REMOVED = 0x10000060,    // {skill, copy}
};

struct CharSkillGainMsg {
    uint32_t agent;
    float amount; // always 25
};
struct CharSkillRechargeMsg {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    float secondsLeft;
    float fullSeconds;
};

// What one hot key shows.
struct CharSkillHotKeyInfo {
    uint32_t skill;
    uint32_t copy;
    uint32_t adrenaline; // as shown
    uint32_t rechargeMs; // as SkillHotKeyGetRecharge
    bool flag;
    bool active;
    bool pending;
};

// Bit sets of the skill lists hold at most this many words (skill ids below 4,096).
constexpr uint32_t CHAR_SKILL_BIT_WORDS = 128;
// Per-skill copies and uses awaiting confirmation held per bar: far above any real
// count, low enough that a removal's announcements stay few.
constexpr uint32_t CHAR_SKILL_COPIES_LIMIT = 1024;
constexpr uint32_t CHAR_SKILL_PENDING_LIMIT = 1024;
// Reasons a hot key cannot be used now (besides CHAR_SKILL_HOTKEY_EMPTY).
constexpr int32_t CHAR_SKILL_USE_RECHARGING = 2;
constexpr int32_t CHAR_SKILL_USE_ADRENALINE = 3;

// The skill bar as the command that uses a hot key reads it.
extern const CharCliSkillHooks g_charSkillHooks;

// Queries. An agent without a bar reads as empty; the slot reads assert the hot key.
void SkillHotKeyGetSkill(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
uint32_t SkillHotKeyGetAdrenaline(AgentId agent, uint32_t hotKey);
// Milliseconds left: 0 ready, 0x7FFFFFFF without end, 1 once a set end has passed.
uint32_t SkillHotKeyGetRecharge(AgentId agent, uint32_t hotKey);
bool SkillHotKeyGetFlag(AgentId agent, uint32_t hotKey);
bool SkillHotKeyIsActive(AgentId agent, uint32_t hotKey);
bool SkillHotKeyIsPending(AgentId agent, uint32_t hotKey);
void SkillHotKeyGetInfo(AgentId agent, uint32_t hotKey, CharSkillHotKeyInfo* info);
const CharSkillHotKeyState* SkillHotKeyGetState(AgentId agent);
const CharSkillHotKey* SkillHotKeyGetRecord(AgentId agent, uint32_t hotKey);
// The first hot key holding the skill copy: its index (CHAR_SKILL_HOTKEYS when none),
// or its record (null).
uint32_t SkillHotKeyFind(AgentId agent, uint32_t skill, uint32_t copy);
const CharSkillHotKey* SkillHotKeyFindRecord(AgentId agent, uint32_t skill, uint32_t copy);
// 0 when the hot key's skill can be used now, else why not.
int32_t SkillHotKeyCanUse(AgentId agent, uint32_t hotKey);
// Copies of a skill the own character has (0: none).
uint32_t SkillListGetCopies(uint32_t skill);
// The next skill at or after the position with its copies; false at the end.
bool SkillListEnum(uint32_t* position, uint32_t* skill, uint32_t* copies);
// A bit of the set of message 0xd2.
bool SkillBitsIsSet(uint32_t bit);

// Commands: each sends one client message. The map-kind guards return the map kind
// when they refuse; otherwise 0 (also when the agent has no bar, and nothing is sent).
uint32_t SkillUse(AgentId agent, uint32_t hotKey, AgentId target);
uint32_t SkillCancel(AgentId agent, uint32_t hotKey);
uint32_t SkillBarAssign(AgentId agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
// At most eight skills; the copy of each is the count of its earlier duplicates.
uint32_t SkillBarAssignAll(AgentId agent, uint32_t count, const uint32_t* skills);
void SkillBarSwap(AgentId agent, uint32_t hotKey1, uint32_t hotKey2);

// Server messages, fields in message order. Problems in the data are logged as
// "Op (args): problem" and the message dropped.
void SkillAdrenalineGain(AgentId agent, uint32_t amount);                  // 0xce
void SkillAdrenalineClear(AgentId agent);                                  // 0xcf
void SkillAdrenalineSet(AgentId agent, uint32_t skill, uint32_t copy, uint32_t value); // 0xd0
void SkillAdrenalineSpend(AgentId agent, uint32_t skill, uint32_t copy);   // 0xd1
// Runs from the agent views' deferred call, once per gain.
void SkillAdrenalineShowNext();
void SkillListSetBits(uint32_t count, const uint32_t* words);             // 0xd2
void SkillListExchange(uint32_t targetSkill, uint32_t sourceSkill, uint32_t sourceSkillCopy); // 0xd5
void SkillHotKeySetFlag(AgentId agent, uint32_t hotKey, uint32_t flag);   // 0x63
void SkillHotKeySetFlags(AgentId agent, uint32_t bits);                   // 0x64
void SkillActiveSet(AgentId agent, uint32_t skill, uint32_t copy);        // 0x67
void SkillActiveClear(AgentId agent);                                     // 0x68
void SkillHotKeySet(AgentId agent, uint32_t hotKey, uint32_t skill, uint32_t copy); // 0xd8
// 0xd9: the first count governs both lists; copies past their own count read as 0.
void SkillBarSet(AgentId agent, uint32_t skillCount, const uint32_t* skills, uint32_t copyCount,
                 const uint32_t* copies, uint32_t reset);
void SkillListSetAvailable(uint32_t count, const uint32_t* words);        // 0xda
void SkillListAdd(uint32_t skill, uint32_t copies);                       // 0xdb
void SkillListSetCopies(uint32_t skill, uint32_t copies);                 // 0xdc
void SkillListRemove(uint32_t skill);                                     // 0xdd
void SkillPendingRemove(AgentId agent, uint32_t skill, uint32_t copy);    // 0xe1, 0xe2
// 0xe3: ignored for the controlled character, whose uses are added when sent.
void SkillPendingAdd(AgentId agent, uint32_t skill, uint32_t copy);
void SkillRechargeStart(AgentId agent, uint32_t skill, uint32_t copy, uint32_t seconds); // 0xe4
void SkillRechargeEnd(AgentId agent, uint32_t skill, uint32_t copy);      // 0xe5
void SkillRechargeDisable(AgentId agent, uint32_t skill, uint32_t copy);  // 0xe6
void SkillRechargeSet(AgentId agent, uint32_t skill, uint32_t copy, uint32_t fullSeconds,
                      float secondsLeft);                                 // 0xe7
void SkillBarRemoveAgent(AgentId agent);                                  // 0xf7

// The character client's reset: every bar, both bit sets and the copies.
void SkillClear(CharCliContext* context);
