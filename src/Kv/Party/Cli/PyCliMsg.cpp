/*
 * Describes the party client's messages to the channel layer and handles the ones the server
 * sends. Field lists give each message's layout, the record structs mirror that layout after
 * decoding, and two tables tie the lists to ids and handlers; PartyMsgTablesRegister hands them
 * over. As a rule a handler casts the record, changes the context and then broadcasts to the UI,
 * with a payload that lives only for that call. A new party is filled quietly between
 * IPyOnBuildBegin and IPyOnBuildCommit, while later changes are announced one by one. Every
 * handler returns 1, also for a message it drops.
 */
#include "Kv/Party/Cli/PyCliMsg.h"

#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Party/Cli/PyCliSearch.h"

#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliTourn.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

#include <cstring>
#include <iterator>
#include <utility>

using PartyClient::BattleEntry;
using PartyClient::HenchmanEntry;
using PartyClient::HeroEntry;
using PartyClient::Party;
using PartyClient::PlayerEntry;

namespace {

// Field commands.
constexpr uint32_t PY_U8 = 0x104;
constexpr uint32_t PY_U16 = 0x204;
constexpr uint32_t PY_U32 = 0x404;
constexpr uint32_t PY_KEY16 = 0x1005;
// Equals 0x101b; the leading 16 agrees with PARTY_SUMMARY_MAX, the room PyMsgSummary has for ids.
constexpr uint32_t PY_LIST16_16 = 16 << 8 | 1 << 4 | 0x0b; // 16-bit count, 16-bit values
constexpr uint32_t PY_VAR = 0x06;
constexpr uint32_t PY_GROUP16 = 16 << 8 | 0x0c;
// The length goes above the low byte: PyText(20) is 0x1417 and PyText(122) is 0x7a17. The record
// struct's array must have the same length, or the fields after it would be read from the wrong
// place.
constexpr uint32_t PyText(uint32_t chars) {
    return chars << 8 | 0x17;
}

constexpr uint32_t PY_MSG_CHAT_CHANNEL = 10;

// ----- Client messages, in registration order.
const uint32_t s_pySend97[] = {0x97};
const uint32_t s_pySend98[] = {0x98};
const uint32_t s_pySend99[] = {0x99};
const uint32_t s_pySend9a[] = {0x9a, PY_U8};
const uint32_t s_pySend9b[] = {0x9b, PY_U16};
const uint32_t s_pySend9c[] = {0x9c, PY_U16};
const uint32_t s_pySend9d[] = {0x9d, PY_U16};
const uint32_t s_pySend9e[] = {0x9e, PY_U16};
const uint32_t s_pySend9f[] = {0x9f, PY_U16};
const uint32_t s_pySendA0[] = {0xa0, PyText(20)};
const uint32_t s_pySendA1[] = {0xa1};
const uint32_t s_pySendA2[] = {0xa2};
const uint32_t s_pySendA3[] = {0xa3, PY_U8, PyText(64)};
const uint32_t s_pySendA4[] = {0xa4, PY_U8};
const uint32_t s_pySendA5[] = {0xa5, PY_U16, PY_U32, PY_U8};
const uint32_t s_pySendA6[] = {0xa6};
const uint32_t s_pySendA7[] = {0xa7, PY_U16};
const uint32_t s_pySendA8[] = {0xa8, PY_U16};
const uint32_t s_pySendA9[] = {0xa9, PY_U8, PyText(32), PY_U16};
const uint32_t s_pySendAa[] = {0xaa};
const uint32_t s_pySendAb[] = {0xab, PY_U16};
const uint32_t s_pySendAc[] = {0xac, PY_U16};
const uint32_t s_pySendAd[] = {0xad, PY_U8};
const uint32_t s_pySendAe[] = {0xae, PY_U8};
const uint32_t s_pySendAf[] = {0xaf, PY_KEY16, PY_U8};
const uint32_t s_pySendB0[] = {0xb0, PY_U16, PY_U8, PY_U16, PY_U8, PY_U8};
const uint32_t s_pySendB1[] = {0xb1, PY_U8};

// Pairs a field list with its own length, so the count follows when a field is added. It is
// defined again below with a handler column.
#define PY_ROW(cmds)                                                                               \
    { cmds, uint32_t(std::size(cmds)) }
const MsgSendDef s_pyCliMsgSend[] = {
    PY_ROW(s_pySend97), PY_ROW(s_pySend98), PY_ROW(s_pySend99), PY_ROW(s_pySend9a),
    PY_ROW(s_pySend9b), PY_ROW(s_pySend9c), PY_ROW(s_pySend9d), PY_ROW(s_pySend9e),
    PY_ROW(s_pySend9f), PY_ROW(s_pySendA0), PY_ROW(s_pySendA1), PY_ROW(s_pySendA2),
    PY_ROW(s_pySendA3), PY_ROW(s_pySendA4), PY_ROW(s_pySendA5), PY_ROW(s_pySendA6),
    PY_ROW(s_pySendA7), PY_ROW(s_pySendA8), PY_ROW(s_pySendA9), PY_ROW(s_pySendAa),
    PY_ROW(s_pySendAb), PY_ROW(s_pySendAc), PY_ROW(s_pySendAd), PY_ROW(s_pySendAe),
    PY_ROW(s_pySendAf), PY_ROW(s_pySendB0), PY_ROW(s_pySendB1),
};
#undef PY_ROW

// ----- Server messages.
const uint32_t s_pyRecv1b1[] = {0x1b1, PY_U16, PY_U8};
// Has the same fields as 0x1b4, since both are read through PyMsgBattle; a change must be made to
// both.
const uint32_t s_pyRecv1b2[] = {0x1b2, PY_U8, PY_U8, PyText(32), PY_U32, PY_U8, PY_U32};
const uint32_t s_pyRecv1b3[] = {0x1b3};
const uint32_t s_pyRecv1b4[] = {0x1b4, PY_U8, PY_U8, PyText(32), PY_U32, PY_U8, PY_U32};
const uint32_t s_pyRecv1b5[] = {0x1b5};
const uint32_t s_pyRecv1b6[] = {0x1b6, PY_U8};
const uint32_t s_pyRecv1b7[] = {0x1b7, PY_U8};
const uint32_t s_pyRecv1b8[] = {0x1b8};
const uint32_t s_pyRecv1b9[] = {0x1b9};
const uint32_t s_pyRecv1ba[] = {0x1ba, PY_U16, PY_U8, PyText(122)};
const uint32_t s_pyRecv1bb[] = {0x1bb, PY_U8};
const uint32_t s_pyRecv1bc[] = {0x1bc, PY_U32};
const uint32_t s_pyRecv1bd[] = {0x1bd, PY_U8};
const uint32_t s_pyRecv1be[] = {0x1be, PY_U16, PY_U16, PyText(20), PY_U8, PY_U8};
const uint32_t s_pyRecv1bf[] = {0x1bf, PY_U16, PY_U16};
const uint32_t s_pyRecv1c0[] = {0x1c0, PY_U16};
const uint32_t s_pyRecv1c1[] = {0x1c1, PY_U16, PY_U16, PY_U16, PY_U8, PY_U8};
const uint32_t s_pyRecv1c2[] = {0x1c2, PY_U16, PY_U16, PY_U16};
const uint32_t s_pyRecv1c3[] = {0x1c3, PY_U16};
const uint32_t s_pyRecv1c4[] = {0x1c4, PY_U16};
const uint32_t s_pyRecv1c5[] = {0x1c5, PY_U16};
const uint32_t s_pyRecv1c6[] = {0x1c6, PY_U16};
const uint32_t s_pyRecv1c7[] = {0x1c7, PY_U16};
const uint32_t s_pyRecv1c8[] = {0x1c8, PY_U16};
const uint32_t s_pyRecv1c9[] = {0x1c9, PY_U8};
const uint32_t s_pyRecv1ca[] = {0x1ca, PY_U16, PY_U16, PY_U8};
const uint32_t s_pyRecv1cb[] = {0x1cb, PY_U16, PY_U16};
const uint32_t s_pyRecv1cc[] = {0x1cc, PY_U16, PY_U16};
const uint32_t s_pyRecv1cd[] = {0x1cd, PY_U16, PY_U16};
const uint32_t s_pyRecv1ce[] = {0x1ce, PY_U16, PY_U16};
const uint32_t s_pyRecv1cf[] = {0x1cf, PY_U16, PY_U16};
const uint32_t s_pyRecv1d0[] = {0x1d0, PY_U16, PY_U16, PY_U8};
const uint32_t s_pyRecv1d1[] = {0x1d1, PY_U16};
const uint32_t s_pyRecv1d2[] = {0x1d2, PY_U16};
const uint32_t s_pyRecv1d3[] = {0x1d3, PyText(122)};
const uint32_t s_pyRecv1d4[] = {0x1d4};
const uint32_t s_pyRecv1d5[] = {0x1d5, PY_U8};
// An id list, then a group of three 32-bit words per row; PyMsgSummary holds the two as a count
// and an array each.
const uint32_t s_pyRecv1d6[] = {0x1d6, PY_LIST16_16, PY_VAR, PY_GROUP16, PY_U32, PY_U32, PY_U32};
const uint32_t s_pyRecv1d7[] = {0x1d7};
const uint32_t s_pyRecv1d8[] = {0x1d8, PY_U8, PY_U8, PyText(122)};
const uint32_t s_pyRecv1d9[] = {0x1d9, PY_U16, PY_U8};
const uint32_t s_pyRecv1da[] = {0x1da, PY_U16, PY_U16};
const uint32_t s_pyRecv1db[] = {0x1db, PY_U16, PY_U16};
// Seven numbers, then two texts, then four more numbers: this is the order of PyMsgSearchParty and
// not that of SearchParty.
const uint32_t s_pyRecv1dc[] = {0x1dc,      PY_U16,     PY_U16, PY_U8, PY_U8, PY_U8, PY_U8, PY_U8,
                                PyText(32), PyText(20), PY_U8,  PY_U8, PY_U8, PY_U32};
const uint32_t s_pyRecv1dd[] = {0x1dd, PY_U16};
const uint32_t s_pyRecv1de[] = {0x1de, PY_U16};
const uint32_t s_pyRecv1df[] = {0x1df, PY_U16, PY_U8, PY_U8};
const uint32_t s_pyRecv1e0[] = {0x1e0, PY_U16, PY_U8, PY_U8};
const uint32_t s_pyRecv1e1[] = {0x1e1, PY_U8};
const uint32_t s_pyRecv1e2[] = {0x1e2, PyText(122)};
const uint32_t s_pyRecv1e3[] = {0x1e3, PY_U8};
const uint32_t s_pyRecv1e4[] = {0x1e4, PY_U8};

// ----- Records
struct PyWords {
    uint32_t id;
    // Serves messages made only of numbers. Each field takes a 32-bit word whatever its size in
    // the field list, so w[0] is the first field after the id. Five words fit the longest such
    // message, 0x1c1; a handler may read only as many as its field list has.
    uint32_t w[5];
};
struct PyMsgBattle {
    uint32_t id;
    uint32_t index, kind;
    char16_t name[PARTY_BATTLE_NAME_CHARS];
    uint32_t value, value8, tournament;
};
// In this message the 16-bit value2 comes before the 8-bit value; the UI payload has them the
// other way round.
struct PyMsgNotice {
    uint32_t id;
    uint32_t value2, value;
    char16_t text[122];
};
struct PyMsgHenchman {
    uint32_t id;
    uint32_t party, agent;
    char16_t name[PARTY_HENCHMAN_NAME_CHARS];
    uint32_t a, b;
};
struct PyMsgText {
    uint32_t id;
    char16_t text[122];
};
// Both arrays are full-size in the record whatever the counts say, so rowCount always sits behind
// room for 16 ids.
struct PyMsgSummary {
    uint32_t id;
    uint32_t idCount;
    uint16_t ids[PARTY_SUMMARY_MAX];
    uint32_t rowCount;
    PartyClient::SummaryRow rows[PARTY_SUMMARY_MAX];
};
struct PyMsgWait {
    uint32_t id;
    uint32_t state, value;
    char16_t text[122];
};
struct PyMsgSearchParty {
    uint32_t id;
    uint32_t searchId, a, b, c, d, mode, e;
    char16_t description[PARTY_SEARCH_DESCRIPTION_CHARS];
    char16_t name[PARTY_SEARCH_NAME_CHARS];
    uint32_t f, g, h, i;
};

// No check is made here: the type must match the field list of the message being handled.
template <class T> const T& IPyMsg(const void* msg) {
    return *static_cast<const T*>(msg);
}
const uint32_t* IPyW(const void* msg) {
    return IPyMsg<PyWords>(msg).w;
}

// The words live in the caller's expression, so listeners may use the pointer only during the
// broadcast. An empty list sends a null payload.
void IPyBroadcastWords(uint32_t msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcast(msgId, words.size() ? words.begin() : nullptr, nullptr);
}

// A party the message must name; a consistent server always does.
Party* IPyMustFind(PartyCliContext* context, const char* op, uint32_t party) {
    Party* p = IPyCliFind(context, party);
    // Logged rather than asserted, so the message is dropped and the client goes on; the caller
    // tests for null.
    if (!p)
        LogMsg(LOG_ERROR, "%s (party %u): party", op, party);
    return p;
}

// The party being built comes first for the add messages.
Party* IPyFindBuilding(PartyCliContext* context, uint32_t party, bool* building) {
    *building = context->m_partyBuilding && context->m_partyBuilding->partyId == party;
    // With party 7 both in the table and being built, an add for 7 goes to the new record. Id 0 is
    // refused by IPyOnBuildBegin, so it falls through to the own party. The flag tells the caller
    // to stay quiet until the commit.
    return *building ? context->m_partyBuilding : IPyCliFind(context, party);
}

void IPyBattlesClear(PartyCliContext* context) {
    // The list may hold null slots, left by growth or removal, and they go through MemFree too.
    for (BattleEntry* battle : context->battles)
        MemFree(battle);
    context->battles.Clear();
}

void IPyBattleStore(const void* msg) {
    const PyMsgBattle& m = IPyMsg<PyMsgBattle>(msg);
    TArray<BattleEntry*>& battles = IPyCliGet()->battles;
    if (battles.Count() >= PARTY_BATTLE_SLOTS)
        return;
    if (m.index >= battles.Count()) {
        const uint32_t old = battles.Count();
        battles.SetCount(m.index + 1);
        // New slots must be null before use, as the slot's old record is freed below. Going from 2
        // slots to index 5 makes 6 and clears slots 2 to 5.
        std::memset(battles.Ptr() + old, 0, (m.index + 1 - old) * sizeof(BattleEntry*));
    }
    auto* entry = static_cast<BattleEntry*>(MemAlloc(sizeof(BattleEntry)));
    entry->index = m.index;
    entry->kind = m.kind;
    std::memcpy(entry->name, m.name, sizeof(entry->name));
    // The copy takes the array as it came, so the last character is forced to the terminator.
    entry->name[PARTY_BATTLE_NAME_CHARS - 1] = 0;
    entry->value = m.value;
    entry->value8 = m.value8;
    entry->tournament = m.tournament;
    // Frees the record this one replaces; in a slot never filled the pointer is null.
    MemFree(battles[m.index]);
    battles[m.index] = entry;
}

uint32_t IPyOnOwnParty(const void* msg, void*) {
    const uint32_t* w = IPyW(msg);
    PartyCliContext* context = IPyCliGet();
    // A named party must already be in the table, so its build has to be committed first. Id 0
    // leaves m_partyClient alone while the rest of the handler still runs.
    if (w[0] && !IPyMustFind(context, "PartyCliOnOwnParty", w[0]))
        return 1;
    // Clears the pending start, wait cancel and travel requests in one step; an unknown party has
    // already returned above and leaves them set.
    context->partyFlags &= ~PARTY_FLAGS_REQUEST;
    if (w[0])
        context->m_partyClient = IPyCliFind(context, w[0]);
    if (w[1])
        context->partyFlags |= PARTY_FLAG_LEADER;
    else
        context->partyFlags &= ~PARTY_FLAG_LEADER;
    // Comes after m_partyClient is set, so views asking about the own party see the new one.
    IPyCliRefreshCharacters();
    IPyBroadcastWords(UI_MSG_PARTY_OWN_PARTY, {w[0], w[1]});
    if (w[1])
        FrameBroadcast(UI_MSG_PARTY_LEADER, nullptr, nullptr);
    return 1;
}

uint32_t IPyOnBattle(const void* msg, void*) {
    // Read before the store, which can itself fill the table: with 19 slots and index 19 the count
    // becomes 20, yet this record was stored and is still announced.
    const uint32_t count = IPyCliGet()->battles.Count();
    IPyBattleStore(msg);
    // Kind 6 is kept but not announced.
    if (count < PARTY_BATTLE_SLOTS && IPyMsg<PyMsgBattle>(msg).kind != 6)
        FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    return 1;
}

uint32_t IPyOnBattleQuiet(const void* msg, void*) {
    // Stores without a broadcast, so the server can send several records and then one 0x1b5 to
    // have the UI told once.
    IPyBattleStore(msg);
    return 1;
}

uint32_t IPyOnBattlesClear(const void*, void*) {
    IPyBattlesClear(IPyCliGet());
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    return 1;
}

uint32_t IPyOnBattlesChanged(const void*, void*) {
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    return 1;
}

uint32_t IPyOnBattleRemove(const void* msg, void*) {
    const uint32_t index = IPyW(msg)[0];
    TArray<BattleEntry*>& battles = IPyCliGet()->battles;
    if (index >= battles.Count()) {
        LogMsg(LOG_ERROR, "PartyCliBattleRemove (index %u): index < m_count", index);
        return 1;
    }
    MemFree(battles[index]);
    // The slot stays as null and the count does not shrink, because battles are found by index;
    // readers must expect empty slots.
    battles[index] = nullptr;
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    return 1;
}

// Shows the code's text in the chat and tells the UI.
void IPyShowResult(uint32_t uiMsg, uint32_t code) {
    // Code and text travel in one payload on the stack; listeners must not keep its address.
    const PartyCliResultMsg payload = {code, PartyCliGetResultText(code)};
    CommCliShowText(PY_MSG_CHAT_CHANNEL, payload.text);
    FrameBroadcast(uiMsg, &payload, nullptr);
}

uint32_t IPyOnStartResult(const void* msg, void*) {
    IPyCliGet()->partyFlags &= ~PARTY_FLAG_START_PENDING;
    IPyShowResult(UI_MSG_PARTY_START_RESULT, IPyW(msg)[0]);
    return 1;
}

uint32_t IPyOnStarted(const void*, void*) {
    PartyCliContext* context = IPyCliGet();
    // Counts one hold that IPyOnStopped gives back. Waiting takes its own hold in IPyOnWait, so
    // both may be held together.
    IPyCliLockRaise(context);
    context->partyFlags = (context->partyFlags & ~PARTY_FLAG_START_PENDING) | PARTY_FLAG_STARTED;
    IPyBroadcastWords(UI_MSG_PARTY_STARTED, {1});
    return 1;
}

uint32_t IPyOnStopped(const void*, void*) {
    PartyCliContext* context = IPyCliGet();
    // State is settled before anything is announced: the battles are gone and the flags cleared by
    // the time listeners run.
    IPyBattlesClear(context);
    context->partyFlags &= ~(PARTY_FLAG_START_PENDING | PARTY_FLAG_STARTED);
    IPyCliLockLower(context, "PartyCliOnStopped");
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    IPyBroadcastWords(UI_MSG_PARTY_STARTED, {0});
    return 1;
}

uint32_t IPyOnNotice(const void* msg, void*) {
    const PyMsgNotice& m = IPyMsg<PyMsgNotice>(msg);
    PartyCliContext* context = IPyCliGet();
    if (m.value)
        context->partyFlags |= PARTY_FLAG_NOTICE;
    else
        context->partyFlags &= ~PARTY_FLAG_NOTICE;
    // The text points into the message record, so it is good only during the broadcast.
    const PartyCliNoticeMsg payload = {m.text, m.value, m.value2};
    FrameBroadcast(UI_MSG_PARTY_NOTICE, &payload, nullptr);
    return 1;
}

uint32_t IPyOnResult(const void* msg, void*) {
    IPyShowResult(UI_MSG_PARTY_RESULT, IPyW(msg)[0]);
    return 1;
}

uint32_t IPyOnWaitOption(const void* msg, void*) {
    IPyCliGet()->waitOption = IPyW(msg)[0];
    MissionCliTournUpdateBanner();
    return 1;
}

uint32_t IPyOnMissionMode(const void* msg, void*) {
    const uint32_t mode = IPyW(msg)[0];
    PartyCliContext* context = IPyCliGet();
    if (mode)
        context->partyFlags |= PARTY_FLAG_MISSION_MODE;
    else
        context->partyFlags &= ~PARTY_FLAG_MISSION_MODE;
    IPyBroadcastWords(UI_MSG_PARTY_MISSION_MODE, {mode});
    return 1;
}

uint32_t IPyOnHenchmanAdd(const void* msg, void*) {
    const PyMsgHenchman& m = IPyMsg<PyMsgHenchman>(msg);
    PartyCliContext* context = IPyCliGet();
    bool building;
    Party* party = IPyFindBuilding(context, m.party, &building);
    if (!party)
        return 1;
    // A repeated add for the same agent is ignored, so the list keeps one entry per agent.
    for (const HenchmanEntry& henchman : party->henchmen)
        if (henchman.agent == m.agent)
            return 1;
    HenchmanEntry entry = {};
    entry.agent = m.agent;
    std::memcpy(entry.name, m.name, sizeof(entry.name));
    entry.name[PARTY_HENCHMAN_NAME_CHARS - 1] = 0;
    entry.a = m.a;
    entry.b = m.b;
    party->henchmen.Add(entry);
    party->dirty = 1;
    // No announcement for a party under construction; the commit refreshes all characters at once.
    if (building)
        return 1;
    // The payload refers to the entry just added, and gives party id 0 when this is the own party.
    const PartyCliHenchmanMsg payload = {IPyCliReportId(context, m.party), party->henchmen.Top()};
    FrameBroadcast(UI_MSG_PARTY_HENCHMAN_ADDED, &payload, nullptr);
    IPyCliRefreshCharacter(m.agent);
    return 1;
}

uint32_t IPyOnHenchmanRemove(const void* msg, void*) {
    const uint32_t* w = IPyW(msg);
    PartyCliContext* context = IPyCliGet();
    Party* party = IPyCliFind(context, w[0]);
    if (!party)
        return 1;
    TArray<HenchmanEntry>& henchmen = party->henchmen;
    for (uint32_t i = 0; i < henchmen.Count(); ++i) {
        if (henchmen[i].agent != w[1])
            continue;
        // Closes the gap while keeping the order. With 5 entries and a match at 1, the 3 behind it
        // (5 - 1 - 1) move down.
        std::memmove(henchmen.Ptr() + i, henchmen.Ptr() + i + 1,
                     size_t(henchmen.Count() - i - 1) * sizeof(HenchmanEntry));
        henchmen.Shrink(henchmen.Count() - 1);
        party->dirty = 1;
        IPyBroadcastWords(UI_MSG_PARTY_HENCHMAN_REMOVED, {IPyCliReportId(context, w[0]), w[1]});
        IPyCliRefreshCharacter(w[1]);
        return 1;
    }
    return 1;
}

uint32_t IPyOnHenchmenClear(const void* msg, void*) {
    const uint32_t partyId = IPyW(msg)[0];
    PartyCliContext* context = IPyCliGet();
    Party* party = IPyCliFind(context, partyId);
    if (!party)
        return 1;
    party->henchmen.Clear();
    party->dirty = 1;
    IPyBroadcastWords(UI_MSG_PARTY_HENCHMEN_CLEARED, {IPyCliReportId(context, partyId)});
    // The agents are no longer known one by one after the clear, so every character is refreshed.
    IPyCliRefreshCharacters();
    return 1;
}

uint32_t IPyOnHeroAdd(const void* msg, void*) {
    const uint32_t* w = IPyW(msg);
    PartyCliContext* context = IPyCliGet();
    bool building;
    Party* party = IPyFindBuilding(context, w[0], &building);
    if (!party)
        return 1;
    // The message has the owner in w[1] and the agent in w[2], while the entry starts with the
    // agent, hence the crossed order.
    party->heroes.Add({w[2], w[1], w[3], {0, 0}, w[4]});
    party->dirty = 1;
    if (building)
        return 1;
    const PartyCliHeroMsg payload = {IPyCliReportId(context, w[0]), party->heroes.Top()};
    FrameBroadcast(UI_MSG_PARTY_HERO_ADDED, &payload, nullptr);
    IPyCliRefreshCharacter(w[2]);
    return 1;
}

uint32_t IPyOnHeroRemove(const void* msg, void*) {
    const uint32_t* w = IPyW(msg);
    PartyCliContext* context = IPyCliGet();
    Party* party = IPyCliFind(context, w[0]);
    if (!party)
        return 1;
    TArray<HeroEntry>& heroes = party->heroes;
    for (uint32_t i = 0; i < heroes.Count(); ++i) {
        // Matched by agent alone; the owner in w[1] is only passed on to the UI.
        if (heroes[i].agent != w[2])
            continue;
        // Copied first, as the move below overwrites the slot and value is still needed for the
        // broadcast.
        const HeroEntry removed = heroes[i];
        std::memmove(heroes.Ptr() + i, heroes.Ptr() + i + 1,
                     size_t(heroes.Count() - i - 1) * sizeof(HeroEntry));
        heroes.Shrink(heroes.Count() - 1);
        party->dirty = 1;
        // A hero whose value is 0 goes without a broadcast.
        if (removed.value)
            IPyBroadcastWords(UI_MSG_PARTY_HERO_REMOVED,
                              {IPyCliReportId(context, w[0]), w[2], w[1], removed.value});
        break;
    }
    // Runs even when no hero matched.
    IPyCliRefreshCharacter(w[2]);
    return 1;
}

bool IPyListHasParty(const TList<Party>& list, const Party* party) {
    // Walks the list instead of asking the link, because a link only tells that the party is in
    // some list.
    for (Party* p = list.Head(); p; p = list.Next(p))
        if (p == party)
            return true;
    return false;
}

uint32_t IPyInviteLink(const void* msg, bool out) {
    const uint32_t partyId = IPyW(msg)[0];
    PartyCliContext* context = IPyCliGet();
    Party* party = IPyMustFind(context, "PartyCliInviteLink", partyId);
    if (!party)
        return 1;
    // A party has a single link, so it can be in the incoming or the outgoing list but not both,
    // nor twice.
    if (party->link.IsLinked()) {
        LogMsg(LOG_ERROR, "PartyCliInviteLink (party %u): !party->link.IsLinked()", partyId);
        return 1;
    }
    (out ? context->invitesOut : context->invitesIn).LinkTail(party);
    // Kept by hand beside the list, so it must change with every link and unlink.
    ++(out ? context->invitesOutCount : context->invitesInCount);
    IPyBroadcastWords(out ? UI_MSG_PARTY_INVITE_OUT_ADDED : UI_MSG_PARTY_INVITE_IN_ADDED,
                      {IPyCliReportId(context, partyId)});
    return 1;
}

uint32_t IPyInviteUnlink(const void* msg, bool out, uint32_t reason) {
    const uint32_t partyId = IPyW(msg)[0];
    PartyCliContext* context = IPyCliGet();
    Party* party = IPyMustFind(context, "PartyCliInviteUnlink", partyId);
    if (!party)
        return 1;
    TList<Party>& list = out ? context->invitesOut : context->invitesIn;
    // Linked into the other list would leave both counts wrong.
    if (!IPyListHasParty(list, party)) {
        LogMsg(LOG_ERROR, "PartyCliInviteUnlink (party %u): party->link.IsLinked()", partyId);
        return 1;
    }
    list.Unlink(party);
    --(out ? context->invitesOutCount : context->invitesInCount);
    // The four callers pass reasons 0 to 3; even ones are for incoming invites and odd ones for
    // outgoing.
    IPyBroadcastWords(UI_MSG_PARTY_INVITE_REMOVED, {IPyCliReportId(context, partyId), reason});
    return 1;
}

uint32_t IPyOnInviteOut(const void* msg, void*) {
    return IPyInviteLink(msg, true);
}
uint32_t IPyOnInviteIn(const void* msg, void*) {
    return IPyInviteLink(msg, false);
}
uint32_t IPyOnInviteOutRemoved1(const void* msg, void*) {
    return IPyInviteUnlink(msg, true, 1);
}
uint32_t IPyOnInviteInRemoved0(const void* msg, void*) {
    return IPyInviteUnlink(msg, false, 0);
}
uint32_t IPyOnInviteInRemoved2(const void* msg, void*) {
    return IPyInviteUnlink(msg, false, 2);
}
uint32_t IPyOnInviteOutRemoved3(const void* msg, void*) {
    return IPyInviteUnlink(msg, true, 3);
}

uint32_t IPyOnLeader(const void* msg, void*) {
    PartyCliContext* context = IPyCliGet();
    if (IPyW(msg)[0])
        context->partyFlags |= PARTY_FLAG_LEADER;
    else
        context->partyFlags &= ~PARTY_FLAG_LEADER;
    FrameBroadcast(UI_MSG_PARTY_LEADER, nullptr, nullptr);
    return 1;
}

uint32_t IPyOnPlayerAdd(const void* msg, void*) {
    const uint32_t* w = IPyW(msg);
    PartyCliContext* context = IPyCliGet();
    bool building;
    Party* party = IPyFindBuilding(context, w[0], &building);
    if (!party) {
        LogMsg(LOG_ERROR, "PartyCliOnPlayerAdd (party %u): party", w[0]);
        return 1;
    }
    // A new player has no mark. Only state bits 1 and 2 are taken from the message, so 7 is stored
    // as 3; bit 4 is changed by its own messages.
    party->players.Add({w[1], 0, w[2] & (PARTY_PLAYER_STATE_1 | PARTY_PLAYER_STATE_2)});
    party->dirty = 1;
    if (building)
        return 1;
    const PartyCliPlayerMsg payload = {IPyCliReportId(context, w[0]), party->players.Top()};
    FrameBroadcast(UI_MSG_PARTY_PLAYER_ADDED, &payload, nullptr);
    return 1;
}

// The player a state message names; both must exist.
PlayerEntry* IPyMustFindPlayer(const char* op, uint32_t partyId, uint32_t playerId,
                               Party** party) {
    PartyCliContext* context = IPyCliGet();
    *party = IPyMustFind(context, op, partyId);
    if (!*party)
        return nullptr;
    // Returns a pointer into the players array, so it must not be kept across an add or a remove.
    for (PlayerEntry& player : (*party)->players)
        if (player.playerId == playerId)
            return &player;
    LogMsg(LOG_ERROR, "%s (party %u, player %u): player != term", op, partyId, playerId);
    return nullptr;
}

void IPyPlayerState(const void* msg, const char* op, uint32_t uiMsg, uint32_t set,
                    uint32_t clear) {
    const uint32_t* w = IPyW(msg);
    Party* party;
    // Looks only in the party table, so the record of a party still being built is not reached.
    PlayerEntry* player = IPyMustFindPlayer(op, w[0], w[1], &party);
    if (!player)
        return;
    // Callers pass either set or clear. From state 3, clearing bit 1 gives 2 and setting bit 4
    // gives 7.
    player->state = (player->state | set) & ~clear;
    const PartyCliPlayerMsg payload = {IPyCliReportId(IPyCliGet(), w[0]), player};
    FrameBroadcast(uiMsg, &payload, nullptr);
}

uint32_t IPyOnPlayerState4Clear(const void* msg, void*) {
    IPyPlayerState(msg, "PartyCliPlayerState4Clear", UI_MSG_PARTY_PLAYER_STATE4_CLEARED, 0,
                   PARTY_PLAYER_STATE_4);
    return 1;
}
uint32_t IPyOnPlayerState4Set(const void* msg, void*) {
    IPyPlayerState(msg, "PartyCliPlayerState4Set", UI_MSG_PARTY_PLAYER_STATE4_SET,
                   PARTY_PLAYER_STATE_4, 0);
    return 1;
}
uint32_t IPyOnPlayerState1Set(const void* msg, void*) {
    IPyPlayerState(msg, "PartyCliPlayerState1Set", UI_MSG_PARTY_PLAYER_STATE1_SET,
                   PARTY_PLAYER_STATE_1, 0);
    return 1;
}
uint32_t IPyOnPlayerState1Clear(const void* msg, void*) {
    IPyPlayerState(msg, "PartyCliPlayerState1Clear", UI_MSG_PARTY_PLAYER_STATE1_CLEARED, 0,
                   PARTY_PLAYER_STATE_1);
    return 1;
}
uint32_t IPyOnPlayerState2(const void* msg, void*) {
    const bool on = IPyW(msg)[2];
    // One message serves both directions for this bit: the third field picks which of the two
    // masks is non-zero.
    IPyPlayerState(msg, "PartyCliPlayerState2", UI_MSG_PARTY_PLAYER_STATE2,
                   on ? uint32_t(PARTY_PLAYER_STATE_2) : 0u,
                   on ? 0u : uint32_t(PARTY_PLAYER_STATE_2));
    return 1;
}

uint32_t IPyOnPlayerRemove(const void* msg, void*) {
    const uint32_t* w = IPyW(msg);
    PartyCliContext* context = IPyCliGet();
    Party* party = IPyCliFind(context, w[0]);
    if (!party)
        return 1;
    TArray<PlayerEntry>& players = party->players;
    uint32_t at = 0;
    // Stops at the first match; at equal to the count means the player is not there.
    while (at < players.Count() && players[at].playerId != w[1])
        ++at;
    if (at == players.Count()) {
        LogMsg(LOG_ERROR, "PartyCliOnPlayerRemove (party %u, player %u): found", w[0], w[1]);
        return 1;
    }
    std::memmove(players.Ptr() + at, players.Ptr() + at + 1,
                 size_t(players.Count() - at - 1) * sizeof(PlayerEntry));
    players.Shrink(players.Count() - 1);
    party->dirty = 1;
    // The marked list holds positions: the later players moved down by one.
    if (party == context->m_partyClient) {
        TArray<uint32_t>& marked = context->markedPlayers;
        // Compacted in place: kept never passes the place being read. Removing position 2 from
        // marks {0, 2, 4} leaves {0, 3}.
        uint32_t kept = 0;
        for (uint32_t position : marked)
            if (position != at)
                marked[kept++] = position > at ? position - 1 : position;
        marked.Shrink(kept);
    }
    IPyBroadcastWords(UI_MSG_PARTY_PLAYER_REMOVED, {IPyCliReportId(context, w[0]), w[1]});
    // Looked up after the removal, so the character is refreshed with the player already gone. An
    // agent id of 0 means there is none to refresh.
    if (const uint32_t agent = IPyCliPlayerGetAgent(w[1]))
        IPyCliRefreshCharacter(agent);
    return 1;
}

uint32_t IPyOnBuildBegin(const void* msg, void*) {
    const uint32_t partyId = IPyW(msg)[0];
    PartyCliContext* context = IPyCliGet();
    // Only one party can be under construction; a second begin is refused and the first stays as
    // it is.
    if (context->m_partyBuilding) {
        LogMsg(LOG_ERROR, "PartyCliBuildBegin (party %u): !m_partyBuilding", partyId);
        return 1;
    }
    // Id 0 stands for the own party in lookups, so it cannot name a new record.
    if (!partyId) {
        LogMsg(LOG_ERROR, "PartyCliBuildBegin (party 0): partyId");
        return 1;
    }
    // Lives outside the table until the commit, and until then only the add messages reach it.
    context->m_partyBuilding = IPyCliPartyNew(context, partyId);
    return 1;
}

uint32_t IPyOnBuildCommit(const void* msg, void*) {
    const uint32_t partyId = IPyW(msg)[0];
    PartyCliContext* context = IPyCliGet();
    Party* built = context->m_partyBuilding;
    if (!built) {
        LogMsg(LOG_ERROR, "PartyCliBuildCommit (party %u): m_partyBuilding", partyId);
        return 1;
    }
    // A commit for another id leaves the build open for its own commit.
    if (built->partyId != partyId) {
        LogMsg(LOG_ERROR, "PartyCliBuildCommit (party %u): m_partyBuilding->partyId == partyId",
               partyId);
        return 1;
    }
    // From here the record goes into the table or is freed, so the building pointer must not name
    // it any longer.
    context->m_partyBuilding = nullptr;
    TArray<Party*>& parties = context->parties;
    if (partyId >= parties.Count()) {
        const uint32_t old = parties.Count();
        parties.SetCount(partyId + 1);
        // With 3 slots and partyId 6 the table grows to 7 and slots 3 to 6 become null.
        std::memset(parties.Ptr() + old, 0, (partyId + 1 - old) * sizeof(Party*));
    }
    // A party already in the table keeps its address, because m_partyClient and the invite lists
    // may point to it. Only players, henchmen and heroes are taken over; its value, team agents
    // and link stay.
    if (Party* existing = parties[partyId]) {
        existing->players = std::move(built->players);
        existing->henchmen = std::move(built->henchmen);
        existing->heroes = std::move(built->heroes);
        existing->dirty = 1;
        // The list names marked players by position; the new players carry no marks.
        if (existing == context->m_partyClient)
            context->markedPlayers.Clear();
        // Its lists were moved out, so only the shell goes back to the pool.
        IPyCliPartyFree(context, built);
    } else {
        built->dirty = 1;
        parties[partyId] = built;
    }
    IPyCliRefreshCharacters();
    return 1;
}

uint32_t IPyOnServerDialog(const void* msg, void*) {
    const char16_t* text = IPyMsg<PyMsgText>(msg).text;
    // The payload is the address of the text pointer, not the text itself.
    FrameBroadcast(UI_MSG_SERVER_DIALOG, &text, nullptr);
    return 1;
}

uint32_t IPyOnFlag100(const void*, void*) {
    IPyCliGet()->partyFlags |= PARTY_FLAG_100;
    FrameBroadcast(UI_MSG_PARTY_FLAG100, nullptr, nullptr);
    return 1;
}

uint32_t IPyOnWaitCancelResult(const void* msg, void*) {
    IPyCliGet()->partyFlags &= ~PARTY_FLAG_WAIT_CANCEL_PENDING;
    IPyShowResult(UI_MSG_PARTY_WAIT_CANCEL_RESULT, IPyW(msg)[0]);
    return 1;
}

uint32_t IPyOnSummary(const void* msg, void*) {
    const PyMsgSummary& m = IPyMsg<PyMsgSummary>(msg);
    PartyCliContext* context = IPyCliGet();
    // Set even when both lists come empty: it marks the lists as valid, so an empty summary can be
    // told from none received.
    context->contextFlags |= 1;
    context->summaryIds.Shrink(0);
    // Bounded by both the sent count and the room in the record: a count of 20 still reads 16 ids.
    for (uint32_t i = 0; i < m.idCount && i < PARTY_SUMMARY_MAX; ++i)
        context->summaryIds.Add(m.ids[i]);
    context->summaryRows.Shrink(0);
    for (uint32_t i = 0; i < m.rowCount && i < PARTY_SUMMARY_MAX; ++i)
        context->summaryRows.Add(m.rows[i]);
    // Points to the context's own lists, which the next summary rewrites.
    const PartyCliSummaryMsg payload = {&context->summaryIds, &context->summaryRows};
    FrameBroadcast(UI_MSG_PARTY_SUMMARY, &payload, nullptr);
    return 1;
}

uint32_t IPyOnRedirect(const void*, void*) {
    IPyCliGet()->partyFlags |= PARTY_FLAG_REDIRECT;
    FrameBroadcast(UI_MSG_PARTY_REDIRECT, nullptr, nullptr);
    return 1;
}

uint32_t IPyOnWait(const void* msg, void*) {
    const PyMsgWait& m = IPyMsg<PyMsgWait>(msg);
    PartyCliContext* context = IPyCliGet();
    // Any wait message ends these, even one that repeats the present state and returns just below.
    context->partyFlags &= ~(PARTY_FLAG_WAIT_CANCEL_PENDING | PARTY_FLAG_TRAVEL_PENDING |
                             PARTY_FLAG_NOTICE);
    // The notice flag needs both a state and a value.
    if (m.state && m.value)
        context->partyFlags |= PARTY_FLAG_NOTICE;
    if (m.state == context->waitState)
        return 1;
    const uint32_t old = context->waitState;
    context->waitState = m.state;
    // Going from 0 to 2 raises the lock, 2 to 3 changes only the state, and 3 to 0 lowers it, so
    // the lock is held once for the whole wait.
    if (!old) {
        IPyCliLockRaise(context);
        IPyBroadcastWords(UI_MSG_PARTY_WAITING, {1});
        if (m.text[0]) {
            const PartyCliNoticeMsg notice = {m.text, m.value, 0};
            FrameBroadcast(UI_MSG_PARTY_NOTICE, &notice, nullptr);
        }
    } else if (!m.state) {
        // Announced before the hold is given back, the reverse of the order on entry.
        IPyBroadcastWords(UI_MSG_PARTY_WAITING, {0});
        IPyCliLockLower(context, "PartyCliOnWait");
    }
    MissionCliTournUpdateBanner();
    return 1;
}

uint32_t IPyOnPartyValue(const void* msg, void*) {
    const uint32_t* w = IPyW(msg);
    PartyCliContext* context = IPyCliGet();
    Party* party = IPyCliFind(context, w[0]);
    if (!party)
        return 1;
    party->partyValue = w[1];
    IPyBroadcastWords(UI_MSG_PARTY_VALUE, {IPyCliReportId(context, w[0]), w[1]});
    return 1;
}

uint32_t IPyOnSearchRequest(const void* msg, void*) {
    PartyCliSearchOnRequest(IPyW(msg)[0], IPyW(msg)[1]);
    return 1;
}
uint32_t IPyOnSearchRequestEnded(const void* msg, void*) {
    PartyCliSearchOnRequestEnded(IPyW(msg)[0], IPyW(msg)[1]);
    return 1;
}
uint32_t IPyOnSearchParty(const void* msg, void*) {
    const PyMsgSearchParty& m = IPyMsg<PyMsgSearchParty>(msg);
    // Copied field by field because SearchParty has another order: the message's a and b become
    // district and districtLanguage, and mode and e come forward.
    PartyClient::SearchParty fields = {};
    fields.searchId = m.searchId;
    fields.mode = m.mode;
    fields.e = m.e;
    fields.district = m.a;
    fields.districtLanguage = m.b;
    fields.c = m.c;
    fields.d = m.d;
    std::memcpy(fields.description, m.description, sizeof(fields.description));
    fields.description[PARTY_SEARCH_DESCRIPTION_CHARS - 1] = 0;
    std::memcpy(fields.name, m.name, sizeof(fields.name));
    fields.name[PARTY_SEARCH_NAME_CHARS - 1] = 0;
    fields.f = m.f;
    fields.g = m.g;
    fields.h = m.h;
    fields.i = m.i;
    PartyCliSearchOnParty(fields);
    return 1;
}
uint32_t IPyOnSearchOwnId(const void* msg, void*) {
    PartyCliSearchOnOwnId(IPyW(msg)[0]);
    return 1;
}
uint32_t IPyOnSearchRemove(const void* msg, void*) {
    PartyCliSearchOnRemove(IPyW(msg)[0]);
    return 1;
}
uint32_t IPyOnSearchValues(const void* msg, void*) {
    PartyCliSearchOnValues(IPyW(msg)[0], IPyW(msg)[1], IPyW(msg)[2]);
    return 1;
}
uint32_t IPyOnSearchMode(const void* msg, void*) {
    PartyCliSearchOnMode(IPyW(msg)[0], IPyW(msg)[1], IPyW(msg)[2]);
    return 1;
}

void IPyTravelResult(uint32_t code, uint32_t searchCode, const char16_t* text) {
    // All three travel answers end here, so the pending flag is cleared whichever comes.
    IPyCliGet()->partyFlags &= ~PARTY_FLAG_TRAVEL_PENDING;
    const PartyCliTravelResultMsg payload = {code, searchCode, text};
    FrameBroadcast(UI_MSG_PARTY_TRAVEL_RESULT, &payload, nullptr);
}

uint32_t IPyOnTravelResult(const void* msg, void*) {
    const uint32_t code = IPyW(msg)[0];
    // PARTY_SEARCH_RESULTS (8) fills the code that does not apply, meaning no search result.
    IPyTravelResult(code, PARTY_SEARCH_RESULTS, PartyCliGetResultText(code));
    return 1;
}
uint32_t IPyOnTravelText(const void* msg, void*) {
    // Neither code applies, so both carry their none value, 81 and 8, and the payload takes the
    // server's own text.
    IPyTravelResult(PARTY_RESULTS, PARTY_SEARCH_RESULTS, IPyMsg<PyMsgText>(msg).text);
    return 1;
}
uint32_t IPyOnTravelSearchResult(const void* msg, void*) {
    const uint32_t searchCode = IPyW(msg)[0];
    IPyTravelResult(PARTY_RESULTS, searchCode, PartyCliGetSearchResultText(searchCode));
    return 1;
}
uint32_t IPyOnSearchResult(const void* msg, void*) {
    // Unlike the travel variant, this leaves the travel flag as it is.
    const uint32_t searchCode = IPyW(msg)[0];
    const PartyCliResultMsg payload = {searchCode, PartyCliGetSearchResultText(searchCode)};
    FrameBroadcast(UI_MSG_PARTY_SEARCH_RESULT, &payload, nullptr);
    return 1;
}

// As in the send table, with the handler as third column; the handler must read the record struct
// that fits the field list beside it.
#define PY_ROW(cmds, proc)                                                                         \
    { cmds, uint32_t(std::size(cmds)), proc }
const MsgRecvDef s_pyCliMsgRecv[] = {
    PY_ROW(s_pyRecv1b1, IPyOnOwnParty),
    PY_ROW(s_pyRecv1b2, IPyOnBattle),
    PY_ROW(s_pyRecv1b3, IPyOnBattlesClear),
    PY_ROW(s_pyRecv1b4, IPyOnBattleQuiet),
    PY_ROW(s_pyRecv1b5, IPyOnBattlesChanged),
    PY_ROW(s_pyRecv1b6, IPyOnBattleRemove),
    PY_ROW(s_pyRecv1b7, IPyOnStartResult),
    PY_ROW(s_pyRecv1b8, IPyOnStarted),
    PY_ROW(s_pyRecv1b9, IPyOnStopped),
    PY_ROW(s_pyRecv1ba, IPyOnNotice),
    PY_ROW(s_pyRecv1bb, IPyOnResult),
    PY_ROW(s_pyRecv1bc, IPyOnWaitOption),
    PY_ROW(s_pyRecv1bd, IPyOnMissionMode),
    PY_ROW(s_pyRecv1be, IPyOnHenchmanAdd),
    PY_ROW(s_pyRecv1bf, IPyOnHenchmanRemove),
    PY_ROW(s_pyRecv1c0, IPyOnHenchmenClear),
    PY_ROW(s_pyRecv1c1, IPyOnHeroAdd),
    PY_ROW(s_pyRecv1c2, IPyOnHeroRemove),
    PY_ROW(s_pyRecv1c3, IPyOnInviteOut),
    PY_ROW(s_pyRecv1c4, IPyOnInviteIn),
    PY_ROW(s_pyRecv1c5, IPyOnInviteOutRemoved1),
    PY_ROW(s_pyRecv1c6, IPyOnInviteInRemoved0),
    PY_ROW(s_pyRecv1c7, IPyOnInviteInRemoved2),
    PY_ROW(s_pyRecv1c8, IPyOnInviteOutRemoved3),
    PY_ROW(s_pyRecv1c9, IPyOnLeader),
    PY_ROW(s_pyRecv1ca, IPyOnPlayerAdd),
    PY_ROW(s_pyRecv1cb, IPyOnPlayerState4Clear),
    PY_ROW(s_pyRecv1cc, IPyOnPlayerState4Set),
    PY_ROW(s_pyRecv1cd, IPyOnPlayerState1Set),
    PY_ROW(s_pyRecv1ce, IPyOnPlayerState1Clear),
    PY_ROW(s_pyRecv1cf, IPyOnPlayerRemove),
    PY_ROW(s_pyRecv1d0, IPyOnPlayerState2),
    PY_ROW(s_pyRecv1d1, IPyOnBuildBegin),
    PY_ROW(s_pyRecv1d2, IPyOnBuildCommit),
    PY_ROW(s_pyRecv1d3, IPyOnServerDialog),
    PY_ROW(s_pyRecv1d4, IPyOnFlag100),
    PY_ROW(s_pyRecv1d5, IPyOnWaitCancelResult),
    PY_ROW(s_pyRecv1d6, IPyOnSummary),
    PY_ROW(s_pyRecv1d7, IPyOnRedirect),
    PY_ROW(s_pyRecv1d8, IPyOnWait),
    PY_ROW(s_pyRecv1d9, IPyOnPartyValue),
    PY_ROW(s_pyRecv1da, IPyOnSearchRequest),
    PY_ROW(s_pyRecv1db, IPyOnSearchRequestEnded),
    PY_ROW(s_pyRecv1dc, IPyOnSearchParty),
    PY_ROW(s_pyRecv1dd, IPyOnSearchOwnId),
    PY_ROW(s_pyRecv1de, IPyOnSearchRemove),
    PY_ROW(s_pyRecv1df, IPyOnSearchValues),
    PY_ROW(s_pyRecv1e0, IPyOnSearchMode),
    PY_ROW(s_pyRecv1e1, IPyOnTravelResult),
    PY_ROW(s_pyRecv1e2, IPyOnTravelText),
    PY_ROW(s_pyRecv1e3, IPyOnTravelSearchResult),
    PY_ROW(s_pyRecv1e4, IPyOnSearchResult),
};
#undef PY_ROW
// The ids run without gaps from 0x97 to 0xb1 and from 0x1b1 to 0x1e4, which makes 27 and 52 rows.
static_assert(std::size(s_pyCliMsgSend) == 27);
static_assert(std::size(s_pyCliMsgRecv) == 52);

} // namespace

void PartyMsgTablesRegister() {
    // Passes the static tables themselves, which last for the whole run.
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_pyCliMsgSend,
                       uint32_t(std::size(s_pyCliMsgSend)), s_pyCliMsgRecv,
                       uint32_t(std::size(s_pyCliMsgRecv)));
}

const MsgRecvDef* PartyMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_pyCliMsgRecv));
    return s_pyCliMsgRecv;
}

const MsgSendDef* PartyMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_pyCliMsgSend));
    return s_pyCliMsgSend;
}
