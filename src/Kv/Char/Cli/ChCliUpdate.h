// The character client's updates from the game server: the account record, players,
// monster classes, character agents (display data, equipment, value pools, events,
// names, minions), chat texts, and the messages it hands on to its sub-modules and to
// the agent views. Each operation takes its message's fields in order. Data the server
// could get wrong is checked here: a problem is logged as "Op (args): problem" at
// severity 2 and the message dropped.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

// UI messages of these updates.
enum : uint32_t {
    UI_MSG_ACCT_NAME_CREATED = 0x1000002a, // the record
    UI_MSG_ACCT_NAME_NAME = 0x1000002b,    // the record
    UI_MSG_ACCT_NAME_VALUES = 0x1000002c,  // the record
    UI_MSG_ANNOUNCE_TEXT = 0x10000028,     // the text
    UI_MSG_AGENT_SAY = 0x10000017,         // CharCliAgentTextMsg
    UI_MSG_MINION_NAME = 0x1000001e,       // CharCliAgentTextMsg
    UI_MSG_AGENT_EVENT_48 = 0x10000025,    // {agent, value}
    UI_MSG_EQUIP_BUNDLE = 0x10000031,      // {agent, item}
    UI_MSG_EQUIP_BUNDLE_GONE = 0x10000032, // {agent}
    UI_MSG_AGENT_ANNOUNCED = 0x10000036,   // {agent}
    UI_MSG_AGENT_VALUE = 0x10000046,       // {agent, value}
    UI_MSG_PLAYER_VALUE = 0x10000064,      // {player, value}
    UI_MSG_CHAT_PLAYER = 0x1000007e,       // CharCliChatPlayerMsg
    UI_MSG_CHAT_AGENT = 0x1000007f,        // CharCliChatAgentMsg
    UI_MSG_CHAT_NAME = 0x10000080,         // CharCliChatNameMsg
    UI_MSG_CHAT_PLAIN = 0x10000081,        // CharCliChatPlainMsg
    UI_MSG_MINIMAP_DRAW = 0x1000009c,      // CharCliMinimapDrawMsg
    UI_MSG_DIALOG_TEXT = 0x100000a4,       // CharCliDialogMsg
};

// Text ids appended to a player's chat line by the sender's sex (appearance field 6).
constexpr uint32_t CHAR_CHAT_SUFFIX_SEX1 = 10;
constexpr uint32_t CHAR_CHAT_SUFFIX_SEX0 = 11;
constexpr uint32_t CHAR_PLAYER_NAME_TEXT = 2729;
// The accumulators join pieces of at most 121 characters; a line of this many
// characters is far past any the server sends and is dropped.
constexpr uint32_t CHAR_CLI_TEXT_ACCUM_LIMIT = 8192;
// 0x92 appends an entry every time; the list stops here.
constexpr uint32_t CHAR_CLI_AGENT_VALUE_LIMIT = 1u << 16;
constexpr uint32_t CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT = 16;
constexpr uint32_t CHAR_AURA_NONE = 44;
constexpr uint32_t CHAR_EVENT_SOURCE_SLOTS = 5; // CHAR_DISPLAY_EQUIP

// Payloads holding texts or lists are records with pointer members.
struct CharCliAgentTextMsg {
    uint32_t agent;
    const char16_t* text;
};
struct CharCliChatPlayerMsg {
    uint32_t channel;
    const char16_t* text;
};
struct CharCliChatAgentMsg {
    uint32_t agent;
    const char16_t* text;
    const char16_t* tag;
    uint32_t channel;
    uint32_t zero;
};
struct CharCliChatNameMsg {
    const char16_t* name;
    const char16_t* text;
    const char16_t* tag;
    uint32_t channel;
};
struct CharCliChatPlainMsg {
    uint32_t player;
    const char16_t* text;
    uint32_t channel;
};
struct CharCliMinimapDrawMsg {
    uint32_t a;
    uint32_t b;
    uint32_t knotCount;
    const uint32_t* knots; // x, y pairs
};
struct CharCliDialogMsg {
    uint32_t one;
    uint32_t agent;
    const char16_t* text; // null: none
};

// The agent-view calls of these updates. The agent views install the procedure when
// they come; without one the calls go nowhere. Arguments per operation below.
enum CharCliViewOp : uint32_t {
    CHAR_VIEW_EQUIP = 1,       // {view slot, item (0 clears)}
    CHAR_VIEW_AURA_OFF,        // {aura}
    CHAR_VIEW_AURA_ON,         // {aura, model file id}
    CHAR_VIEW_PROFESSION,      // {profession, value} (0x58)
    CHAR_VIEW_CLASS,           // {class word; 0: drop the disguise} (0xad)
    CHAR_VIEW_POOL,            // {0, a, b} (0x9c)
    CHAR_VIEW_FLAGS1,          // {flags} (0xef)
    CHAR_VIEW_FLAGS2,          // {flags} (0xf0)
    CHAR_VIEW_APPEARANCE,      // {} rebuild
    CHAR_VIEW_COMPOSITE_D,     // {value, d}
    CHAR_VIEW_COMPOSITE_E,     // {value, e}
    CHAR_VIEW_COMPOSITE_C,     // {value, c}
    CHAR_VIEW_COMPOSITE_BA,    // {value, b, a}
    CHAR_VIEW_BAR,             // {kind, rate or value selector, bits of the float}: see below
    CHAR_VIEW_EVENT,           // {type, source, value, last}
    CHAR_VIEW_VALUE,           // {type, argument, float bits, source}
    CHAR_VIEW_WORD11,          // {value}
    CHAR_VIEW_FORWARD,         // {message id, fields...}: the plain forwards
};
// Bar operations: arg[0] the kind, arg[1] 0 sets the value, 1 the rate, 2 animates;
// arg[2] the float's bits.
struct CharCliViewCall {
    uint32_t op;
    AgentId agent;
    uint32_t count;
    uint32_t arg[20];
};
using CharCliViewProc = void (*)(const CharCliViewCall& call);
void CharCliSetViewProc(CharCliViewProc proc);
CharCliViewProc CharCliGetViewProc();
// The composite model view slot of equipment slot 0..8.
uint32_t CharCliEquipViewSlot(uint32_t slot);

// A float from the server must be a number; logs "op (name %f): not a finite number".
bool CharCliCheckFloat(const char* op, const char* name, float value);
// A flag's point: finite, or (+infinity, +infinity), the server's mark of a removed flag.
bool CharCliCheckFlagPoint(const char* op, float x, float y);

// Account record.
void CharCliAcctNameCreate(const char16_t* name, const uint32_t values[6]); // 0x30
void CharCliAcctNameSetName(const char16_t* name);                          // 0x31
void CharCliAcctNameSetValues(const uint32_t values[6]);                    // 0x32
void CharCliAnnounceText(const char16_t* text);                             // 0x33

// Players and monster classes.
void CharCliNpcSet(uint32_t monster, const uint32_t values[5], uint32_t b1, uint32_t b2,
                   const char16_t* name);                                        // 0x55
void CharCliNpcSetComposite(uint32_t monster, uint32_t count, const uint32_t* ids); // 0x56
void CharCliPlayerSetName(uint32_t playerId, const char16_t* name);               // 0x57
void CharCliPlayerAdd(uint32_t playerId, AgentId agent, uint32_t appearance, uint32_t value,
                      uint32_t flags, uint32_t unused, const char16_t* name);     // 0x58
void CharCliPlayerSetState(uint32_t playerId, uint32_t value);                    // 0xaf
void CharCliPlayerSetValue(uint32_t playerId, uint32_t owner);                    // 0xb0
void CharCliPlayerSetValueF3(uint32_t playerId, uint32_t value);                  // 0xf3

// Character agents.
void CharCliAgentListAdd(AgentId agent);                                   // 0x70
void CharCliAgentSetValue(AgentId agent, uint32_t value);                  // 0x99
void CharCliAgentSetName(AgentId agent, const char16_t* name);             // 0x9a
void CharCliAgentSetTransform(AgentId agent, uint32_t monsterClass);       // 0xad
void CharCliMinionAdd(AgentId agent, uint32_t owner, uint32_t classWord);  // 0xa9
void CharCliAgentNotify46(AgentId agent, uint32_t value);                  // 0x92
void CharCliAgentForget(AgentId agent);                                    // 0xf7
void CharCliAgentSetEquipPair(AgentId agent, uint32_t item0, uint32_t item1); // 0x6c
void CharCliAgentSetEquipAll(AgentId agent, const uint32_t items[CHAR_EQUIP_SLOTS]); // 0x6d
void CharCliAgentSetEquipSlot(AgentId agent, uint32_t slot, uint32_t item); // 0x6e
void CharCliAgentSetViewPair(AgentId agent, uint32_t a, uint32_t b);       // 0x9c
// 0x9e (source 0) and 0x9f.
void CharCliAgentEvent(uint32_t type, AgentId agent, AgentId source, uint32_t value);
// 0xa1 (argument 0) and 0xa2.
void CharCliAgentValueEvent(uint32_t type, AgentId agent, uint32_t argument, float value);
void CharCliAgentSetFlags(AgentId agent, uint32_t flags);                  // 0xef
void CharCliAgentSetFlagsAlt(AgentId agent, uint32_t flags);               // 0xf0
void CharCliAgentSay(AgentId agent, const char16_t* text);                 // 0xa4
// 0x90: the knots as 32-bit words, each two 16-bit coordinates (x low).
void CharCliMinimapDraw(uint32_t a, uint32_t b, uint32_t count, const uint32_t* knots);
// The plain forwards to the agent views (0x35, 0x47, 0x5b, 0x86, 0x87, 0x88, 0xa0, 0xa3,
// 0xa5, 0xa6, 0xa8, 0xbd): the fields as words.
void CharCliViewForward(uint32_t msgId, AgentId agent, uint32_t count, const uint32_t* fields);
// 0xa7: plays the archive sound file at the point, on the ground there, and keeps it
// until the reset.
void CharCliSoundAtPoint(float x, float y, uint32_t plane, uint32_t fileId);
// 0x34: a party player's mark (an agent; 0 clears it), for the party client.
void CharCliPartyEntrySetAgent(uint32_t playerId, AgentId agent);
// 0xab, 0xac: the observer's focus and the manual target.
void CharCliTargetAgent(AgentId agent, uint32_t flag);
void CharCliTargetValue(uint32_t value, uint32_t flag);
// 0xb6: professions, then the attributes follow them.
void CharCliAgentSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary,
                                uint32_t flag);
// 0xd5: the skill exchange, then UI_MSG_SKILL_EXCHANGED.
void CharCliSkillCopy(uint32_t targetSkill, uint32_t sourceSkill, uint32_t copy);

// Chat and dialog texts.
void CharCliChatAppend(const char16_t* piece);                                 // 0x5c
void CharCliChatFromPlayer(uint32_t playerId, uint32_t channel);               // 0x5d
void CharCliChatFromAgent(AgentId agent, uint32_t channel, const char16_t* tag); // 0x5e
void CharCliChatFromName(uint32_t channel, const char16_t* name, const char16_t* tag); // 0x5f
void CharCliChatFromPlayerPlain(uint32_t playerId, uint32_t channel);          // 0x60
void CharCliChatAppendAlt(const char16_t* piece);                              // 0x7f
void CharCliAgentNotifyA4(AgentId agent);                                      // 0x80
