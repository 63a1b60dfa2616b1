// The own character's progress from the game server: quests, explored-map markers,
// mission and location bits, titles and other values, the accumulated value lists
// with the notices that consume them, and the server's plain notices. Each operation
// takes its message's fields in order; data the server could get wrong is logged as
// "Op (args): problem" at severity 2 and the message dropped.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_QUEST = 0x10000149,           // CharCliQuestMsg
    UI_MSG_QUEST_DESC = 0x1000014a,      // CharCliQuestMsg
    UI_MSG_QUEST_MOVED = 0x1000014c,     // CharCliQuestMsg
    UI_MSG_QUEST_REMOVED = 0x1000014d,   // {quest}
    UI_MSG_QUEST_SELECTED = 0x1000014e,  // CharCliQuestMsg
    UI_MSG_QUEST_TARGET = 0x1000014f,    // CharCliQuestMsg
    UI_MSG_QUEST_NOTICE = 0x10000150,    // UiMsgQuestComplete
    UI_MSG_NOTICE_151 = 0x10000151,      // UiMsgQuestComplete
    UI_MSG_RECORDS = 0x10000152,         // UiMsgQuestCompleteMedal
    UI_MSG_NOTICE_153 = 0x10000153,      // UiMsgQuestCompleteMissionNonMedal
    UI_MSG_LOCATION = 0x10000154,        // UiMsgQuestComplete
    UI_MSG_QUEST_GROUP = 0x10000155,     // CharCliQuestGroupMsg
    UI_MSG_QUEST_GROUP_DONE = 0x10000156, // {id}
    UI_MSG_QUEST_GROUP_NAME = 0x10000157, // {id}
    UI_MSG_NOTICE_158 = 0x10000158,      // CharCliNotice158Msg
    UI_MSG_SCORE_SET = 0x10000159,       // no payload
    UI_MSG_SCORE_SLICE = 0x1000015a,     // {slice count}
    UI_MSG_MARKER = 0x1000008f,          // the marker id as the data pointer
    UI_MSG_MAP_POINT = 0x1000009f,       // CharCliPoint
    UI_MSG_MINIMAP_PING = 0x1000009d,    // {x, y, b} signed
    UI_MSG_MISSION_BITS = 0x100000c5,    // no payload
    UI_MSG_MISSION_BIT = 0x100000c0,     // {mission, value}
    UI_MSG_TITLE = 0x10000065,           // {title}
    UI_MSG_FACTION0 = 0x10000067,        // .. 0x1000006a, no payload
    UI_MSG_EQUIP_VISIBILITY = 0x1000006b, // {mask, value}
    UI_MSG_OWN_VALUE1 = 0x10000035,      // {value}
    UI_MSG_LAST_PAIR = 0x1000006c,       // {a, b}
    UI_MSG_SEALED_SEED = 0x10000061,     // b as the data pointer
    UI_MSG_SEALED_A = 0x1000005e,        // {a}
    UI_MSG_LIST0 = 0x100000b6,           // CharCliListMsg
    UI_MSG_LIST_PAIRS = 0x100000b7,      // CharCliListPairMsg
    UI_MSG_LISTS_52 = 0x10000052,        // CharCliListsMsg {count1, list1, count0, list0}
    UI_MSG_LISTS_B8 = 0x100000b8,        // CharCliListsByteMsg
    UI_MSG_NOTICE_53 = 0x10000053,       // no payload
    UI_MSG_NOTICE = 0x100000b3,          // CharCliNotice* records
    UI_MSG_NOTICE_B4 = 0x100000b4,       // {a, b}
    UI_MSG_NOTICE_B9 = 0x100000b9,       // {a}
    UI_MSG_NOTICE_BA = 0x100000ba,       // {15, a, b}
    UI_MSG_ANNOUNCE = 0x10000029,        // CharCliAnnounceMsg
    UI_MSG_PAIR_70 = 0x10000070,         // two floats
    UI_MSG_PAIR_72 = 0x10000072,         // {a, b, agent}
    UI_MSG_PAIR_73 = 0x10000073,         // {a, b, x, y, plane, 0}
    UI_MSG_FIFTHS = 0x10000034,          // {b, a / 5 as float}
    UI_MSG_ENTRY_LIST = 0x100000b5,      // CharCliEntryListMsg
    UI_MSG_HINT = 0x100000df,            // UiMsgHint
    UI_MSG_NOTICE_E0 = 0x100000e0,       // {a}
    UI_MSG_NOTICE_A1 = 0x100000a1,       // CharCliNoticeA1Msg
    UI_MSG_SKILL_BIT = 0x100000a3,       // {agent, bit, set}
    UI_MSG_AGENT_KIND0 = 0x10000040,     // .. 0x10000045
    UI_MSG_SPEECH = 0x1000000c,          // CharCliSpeechMsg
    UI_MSG_DIALOG_CLEAR = 0x10000146,    // {0, 0, 1}
    UI_MSG_DIALOG_ADD = 0x10000147,      // CharCliNameValueMsg
    UI_MSG_DIALOG_SHOW = 0x10000148,     // no payload
    UI_MSG_NOTICE_BB = 0x100000bb,       // {a, b}
    UI_MSG_NOTICE_6D = 0x1000006d,       // CharCliNotice6DMsg
    UI_MSG_CONTROLLED_APPEARANCE = 0x10000007, // the agent id as the data pointer
};

// Caps on what the server accumulates between the messages that consume it.
constexpr uint32_t CHAR_CLI_INT_LIST_LIMIT = 1u << 16;
constexpr uint32_t CHAR_CLI_RECORD_LIMIT = 1u << 12;
constexpr uint32_t CHAR_CLI_SCORE_ACCUM_LIMIT = CHAR_CLI_SCORE_COLUMNS * CHAR_CLI_SCORE_TEAMS *
                                                CHAR_CLI_SCORE_SLICE_LIMIT;
constexpr uint32_t CHAR_CLI_NAME_LIST_LIMIT = 1u << 12;
constexpr uint32_t CHAR_CLI_QUEST_LIMIT = 1u << 12;
constexpr uint32_t CHAR_CLI_QUEST_GROUP_LIMIT = 1u << 12;
constexpr uint32_t CHAR_CLI_DOWNLOAD_LIMIT = 1u << 12;
// Bit sets of up to 64 words (quest history) and 32 (mission, location bits).
constexpr uint32_t CHAR_CLI_QUEST_HISTORY_WORDS = 64;
constexpr uint32_t CHAR_CLI_MISSION_BIT_WORDS = 32;
constexpr uint32_t CHAR_CLI_ENTRY_GROUP_MAX = 32;
// 0x77's entries as the character client keeps them, each made from one group item.
constexpr uint32_t CHAR_CLI_ENTRY_RECORD_WORDS = 30;
constexpr uint32_t CHAR_MAP_NONE = 877;
constexpr uint32_t CHAR_DOWNLOAD_FLAGS = 20;

struct CharCliQuestMsg {
    uint32_t quest;
    float x, y;
    uint32_t plane;
    uint32_t extra;
    uint32_t mapId; // not set by 0x1000014a
    uint32_t flags;
};
// The completion notices (the quest-complete screen shows them): a coded text, which may
// be null, and the rewards. A plain reward is the only record of its list, kind
// CHAR_CLI_REWARD_PLAIN; 0x4d, 0x6b and 0xfa send one (none when its values are all 0).
constexpr uint32_t CHAR_CLI_REWARD_PLAIN = 4;
struct UiMsgQuestComplete {
    const char16_t* text;
    uint32_t rewardCount;
    const CharCliRecord8* rewards;
};
struct UiMsgQuestCompleteMedal {
    const char16_t* text;
    uint32_t rewardCount;
    const CharCliRecord8* rewards;
    uint32_t medal;
};
struct UiMsgQuestCompleteMissionNonMedal {
    const char16_t* text;
    uint32_t rewardCount;
    const CharCliRecord8* rewards;
    uint32_t flagsHeld;
    uint32_t flagsGained;
};
struct CharCliQuestGroupMsg {
    uint32_t id;
    const char16_t* name;
    uint32_t value;
};
struct CharCliNotice158Msg {
    uint32_t a, b, c;
    const char16_t* d;
    const char16_t* e;
};
struct CharCliListMsg {
    uint32_t a;
    uint32_t count;
    const uint32_t* list;
};
struct CharCliListPairMsg {
    uint32_t a;
    uint32_t count;
    const uint32_t* list0;
    const uint32_t* list1;
};
struct CharCliListsMsg {
    uint32_t count1;
    const uint32_t* list1;
    uint32_t count0;
    const uint32_t* list0;
};
struct CharCliListsByteMsg {
    uint32_t a;
    uint32_t count0;
    const uint32_t* list0;
    uint32_t count1;
    const uint32_t* list1;
};
// The notice: every kind starts with these four members.
struct CharCliNoticeHead {
    uint32_t kind;
    uint32_t source;
    uint32_t value; // 0xc9: a float's bits
    uint32_t valid;
};
struct CharCliNoticeText { // 0xc4
    CharCliNoticeHead head;
    float one;
    uint32_t count; // list0's count - 1
    const uint32_t* values; // list0 from element 1
    const char16_t* text;
    uint32_t first; // list0 element 0
};
struct CharCliNoticeList { // 0xc6, 0xc9, 0xca (pairs: count pairs)
    CharCliNoticeHead head;
    uint32_t count;
    const uint32_t* values;
};
struct CharCliNoticeWords { // 0xc7, 0xc8, 0xcc
    CharCliNoticeHead head;
    uint32_t word[3];
};
struct CharCliAnnounceMsg {
    const char16_t* a; // null when empty
    const char16_t* b;
    uint32_t c;
    float minusOne;
    uint32_t d;
};
struct CharCliEntryListMsg {
    uint32_t a;
    uint32_t b;
    uint32_t count;
    const uint32_t* entries; // CHAR_CLI_ENTRY_RECORD_WORDS words each
};
// A hint from the server (made by the client when its id has the client bit).
struct UiMsgHint {
    static constexpr uint32_t HINT_ID_BIT_CLIENT = 0x10000000;
    uint32_t hintId;
    const char16_t* text;
    uint32_t durationMs;
    uint32_t a;
    uint32_t b;
};
struct CharCliNoticeA1Msg {
    uint32_t a;
    const char16_t* text;
    uint32_t b, c;
};
struct CharCliSpeechMsg {
    uint32_t agent;
    const char16_t* name;
    const char16_t* text;
    uint32_t zero;
    uint32_t a;
};
struct CharCliNameValueMsg {
    const char16_t* name;
    uint32_t value;
};
struct CharCliNotice6DMsg {
    uint32_t b;
    const char16_t* a;
};

// Quests.
void CharCliChallengeAdd(uint32_t quest, uint32_t flags, const char16_t* name,
                         const char16_t* category, const char16_t* giver, uint32_t value); // 0x4f
void CharCliChallengeSet(uint32_t quest, float x, float y, uint32_t plane, uint32_t mapId,
                         uint32_t flags, const char16_t* name, const char16_t* category,
                         const char16_t* giver, uint32_t value);                        // 0x48
void CharCliChallengeSetDesc(uint32_t quest, const char16_t* description,
                             const char16_t* objectives);                                // 0x4b
void CharCliChallengeAppendDesc(uint32_t quest, const char16_t* objectives);             // 0x53
void CharCliChallengeSetTarget(uint32_t quest, float x, float y, uint32_t plane, uint32_t map); // 0x4c
void CharCliChallengeMove(uint32_t quest, float x, float y, uint32_t plane, uint32_t map);  // 0x50
void CharCliChallengeSelect(uint32_t quest, float x, float y, uint32_t plane, uint32_t map); // 0x52
void CharCliChallengeRemove(uint32_t quest);                                            // 0x51
void CharCliChallengeComplete(uint32_t quest);                                          // 0x49
void CharCliChallengeSetCompleted(uint32_t count, const uint32_t* words);               // 0x4a
void CharCliChallengeNotify(uint32_t a, uint32_t b, uint32_t c);                        // 0x4d
void CharCliDialogAddButton(uint32_t id, uint32_t value, const char16_t* name);         // 0xba
void CharCliDialogNotify156(uint32_t id);                                               // 0xbb
void CharCliDialogNotify157(uint32_t id, const char16_t* name);                         // 0xbc
const CharCliQuest* CharCliQuestFind(uint32_t quest);

// Explored map, markers, bits.
void CharCliMapInitAppend(uint32_t count, const uint32_t* words);                       // 0x89
void CharCliMarkerSet(uint32_t marker, float x, float y, uint32_t plane, uint32_t a, uint32_t b,
                      uint32_t c, const char16_t* name);                                  // 0x8c
void CharCliMarkerRemove(uint32_t marker);                                              // 0x8d
void CharCliMarkerSetState(uint32_t marker, uint32_t a);                                // 0x8e
void CharCliMarkerSetValue(uint32_t marker, uint32_t c);                                // 0x8f
void CharCliSetPoint(float x, float y, uint32_t plane);                                 // 0x66
void CharCliMinimapPing(uint32_t a, uint32_t b);                                        // 0x91
// 0x93: five lists of count words each.
void CharCliUnlockSetAll(const uint32_t counts[CHAR_MISSION_BIT_SETS],
                         const uint32_t* const words[CHAR_MISSION_BIT_SETS]);
void CharCliUnlockSet(uint32_t mission, uint32_t flags);                                // 0x94
void CharCliUnlockSetBit(uint32_t mission, uint32_t value);                             // 0x98
void CharCliUnlockSetBits(uint32_t count, const uint32_t* words);                       // 0xf9
void CharCliUnlockNotify(uint32_t location, uint32_t a, uint32_t b);                    // 0xfa
void CharCliFileRequest(uint32_t fileId);                                               // 0x69

// Titles and values of the own character.
void CharCliEntrySet(uint32_t title, const uint32_t data[8], const char16_t* name,
                     const char16_t* description);                                       // 0xf5
void CharCliEntrySetValue(uint32_t title, uint32_t value);                              // 0xf4
void CharCliTableSetEntry(uint32_t tier, uint32_t flags, uint32_t points, const char16_t* name); // 0xf2
void CharCliFactionSet(uint32_t index, uint32_t value);                                 // 0xe9..0xec
void CharCliFlagsUpdate(uint32_t bits, uint32_t mask);                                  // 0xee
void CharCliSetValueF1(uint32_t token);                                                 // 0xf1
void CharCliSetMode(uint32_t value);                                                    // 0x6f
void CharCliSetValue7B(uint32_t value);                                                 // 0x7b
void CharCliSetValue7C(uint32_t value);                                                 // 0x7c
void CharCliSetText(const char16_t* name);                                              // 0xae
void CharCliSetValue5A(uint32_t flags);                                                 // 0x5a
void CharCliNotify6C(uint32_t a, uint32_t b);                                           // 0xfb
void CharCliPrefSetData(uint32_t bytes, const uint8_t* data);                           // 0xb4
void CharCliSkillBarSetPrefs(uint32_t a, uint32_t b);                                   // 0xde
void CharCliNotify13();                                                                 // 0xaa

// Accumulated lists and their notices.
void CharCliIntListAppend(uint32_t count, const uint32_t* words);      // 0x83, 0xd6: list 0
void CharCliIntListAppendC(uint32_t count, const uint32_t* words);     // 0xd7, 0xf8: list 1
void CharCliAccumListAppend(uint32_t which, uint32_t count, const uint32_t* words); // 0xdf
void CharCliNotifyB6(uint32_t a);                                      // 0x84
void CharCliAccumListDone(uint32_t a);                                 // 0x85
void CharCliNotify52();                                                // 0xd3
void CharCliNotifyB8(uint32_t a);                                      // 0xe0
void CharCliNotify53();                                                // 0xd4
void CharCliEntryAppend(uint32_t a, uint32_t b, uint32_t c, uint32_t d); // 0x97
void CharCliNotify152(uint32_t a, const char16_t* text);              // 0x96
void CharCliIntListAppendB(uint32_t count, const uint32_t* words);     // 0xbe
void CharCliScoreSet(uint32_t a, uint32_t b);                          // 0xc0
void CharCliScoreAdvance(uint32_t a, uint32_t b);                      // 0xc1

// The notice (0x100000b3) and its source.
void CharCliAgentSetFocus(AgentId agent);                              // 0xc3
void CharCliAccumNotify(uint32_t kind, uint32_t value);                // 0xc2
void CharCliAccumNotifyText(uint32_t kind, const char16_t* text);      // 0xc4
void CharCliAccumNotifyList(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* words); // 0xc6
void CharCliAccumNotifyPair(uint32_t kind, uint32_t a, uint32_t b);    // 0xc7
void CharCliAccumNotifyByte(uint32_t kind, uint32_t value);            // 0xc8
void CharCliAccumNotifyFloat(uint32_t kind, float value);              // 0xc9
void CharCliAccumNotifyKind(uint32_t kind);                            // 0xca
void CharCliAccumNotifyMixed(uint32_t kind, uint32_t a, uint32_t b, uint32_t c); // 0xcc
void CharCliAccumNotifyB4(uint32_t a, uint32_t b);                     // 0xc5
void CharCliNotifyB9(uint32_t a);                                      // 0xcb
void CharCliNotifyBA(uint32_t a, uint32_t b);                          // 0xcd

// Other notices.
void CharCliAnnounce(const char16_t* a, const char16_t* b, uint32_t c, uint32_t d); // 0x3c
void CharCliNotifyPair(float a, float b);                              // 0x44
void CharCliNotifyPairAgent(uint32_t a, uint32_t b, AgentId agent);    // 0x45
void CharCliNotifyPairPoint(uint32_t a, uint32_t b, float x, float y, uint32_t plane); // 0x46
void CharCliNotifyFifths(uint32_t a, uint32_t b);                      // 0x6a
void CharCliNotify151(uint32_t a, uint32_t b, uint32_t c);             // 0x6b
// 0x77: count entries of 5 words {u16, byte, u32, u32, byte}.
void CharCliEntryListSet(uint32_t a, uint32_t count, const uint32_t* entries, uint32_t b);
void CharCliHint(uint32_t hintId, const char16_t* text, uint32_t seconds, uint32_t a, uint32_t b); // 0x79
void CharCliNotifyE0(uint32_t a);                                      // 0x7a
void CharCliNotifyA1(uint32_t a, const char16_t* text, uint32_t b, uint32_t c); // 0x7d
void CharCliAgentNotifyA3(AgentId agent, uint32_t bit);                // 0x81
void CharCliAgentNotifyKind(AgentId agent, uint32_t kind, uint32_t value); // 0x82
void CharCliNotify153(const uint32_t values[5]);                       // 0x95
void CharCliAgentSpeech(AgentId agent, const char16_t* name, uint32_t a, const char16_t* text); // 0x9d
void CharCliDialogClear();                                             // 0xb7
void CharCliDialogAddText(const char16_t* name, uint32_t value);      // 0xb8
void CharCliDialogShow();                                              // 0xb9
void CharCliNotify158(uint32_t a, uint32_t b, uint32_t c, const char16_t* d, const char16_t* e); // 0xbf
void CharCliNotifyBB(uint32_t a, uint32_t b);                          // 0xf6
void CharCliNotify6D(const char16_t* a, uint32_t b);                   // 0xfc
void CharCliControlledAgentLink(AgentId agent, AgentId other, uint32_t value); // 0x5b
void CharCliControlledNotify(AgentId agent);                           // 0xbd
