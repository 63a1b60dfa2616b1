/*
 * Keeps the UI's view of the client's parties, invitations and battles: queries read the shared
 * context, and commands turn UI actions into client messages. A command that passes its local
 * checks sends a fixed record through IPyCliSend, and some then set a pending flag. A failed check
 * ends in a broadcast refusal or a silent return. Changes to a party's player, hero, henchman or
 * team agent arrays must set its dirty field, because the combined member list and its two indexes
 * are rebuilt only when a member query finds it set.
 */
#include "Kv/Party/Cli/PyCliParty.h"

#include "Kv/Party/Cli/PyCliApi.h"

#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Net/Cli/KcGameCmd.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"

#include <algorithm>
#include <cstring>

using PartyClient::BattleEntry;
using PartyClient::HenchmanEntry;
using PartyClient::HeroEntry;
using PartyClient::MemberEntry;
using PartyClient::MemberIndex;
using PartyClient::Party;
using PartyClient::PlayerEntry;

namespace {

constexpr uint32_t TEXTSTRS = 100298; // no text of its own
// Shown for codes past either table and for entries marked TEXTSTRS. It is also the regular text
// of code 43, so refusals 2 and 43 read the same.
constexpr uint32_t PY_TEXT_NONE = 2599;
constexpr uint32_t PY_TEXT_NESTED_71 = 82779;
constexpr uint32_t PY_CHAT_CHANNEL = 10;
// One past the last real code, so it cannot collide with a refusal; the commands use it to mean
// that nothing forbids sending.
constexpr uint32_t PY_CODE_SEND = PARTY_RESULTS;
constexpr uint32_t PY_CODE_OUTSTANDING = 2;
constexpr uint32_t PY_CODE_NOT_NOW = 43;
constexpr uint32_t PY_CODE_NOT_LEADER = 56;

// Indexed directly by result code, so entries must keep their place: code 56 picks 2610. A code
// without a text needs a TEXTSTRS entry to hold its position.
const uint32_t s_pyResultText[PARTY_RESULTS] = {
    59896, 63117, TEXTSTRS, 2582,  2583,  2584,  TEXTSTRS, 62668, 55090, 55091, 2585,  2587,
    2588,  2589,  62670,    2590,  2591,  59836, 59837,    61676, 59897, 64065, 64066, 64067,
    61677, 59898, 59838,    59899, 61678, 59900, 64903,    68607, 80958, 2592,  TEXTSTRS, 2593,
    2594,  2595,  2596,     2597,  2598,  TEXTSTRS, TEXTSTRS, 2599, 2600, 75274, 77637, 2601,
    2602,  2603,  2604,     2605,  2606,  2607,  2608,     2609,  2610,  2611,  2612,  2613,
    2614,  2615,  57807,    57808, 2616,  51802, 2617,     51803, 2618,  57809, 2619,  82876,
    83575, 83576, 85987,    88098, 88099, 89153, 89154,    89155, 89156,
};
const uint32_t s_pySearchResultText[PARTY_SEARCH_RESULTS] = {33746, 2620, 2621, 2622,
                                                             2623,  2624, 2625, 51804};

// While set, this receives every client message and the game connection is not used.
PartyCliSendProc s_pySend = nullptr;
// Null until start-up installs a table; its single entries may be null too, so each helper below
// tests both.
const PartyCliUpperCalls* s_pyUpper = nullptr;

// The character client's and the agent views' tests read what they asked of the stand-in
// this client replaced: the log is kept only once a test has armed it.
struct PyTestLog {
    // Set by PartyCliTestReset and not cleared again in this code. Calls are logged before their
    // arguments are checked, so rejected calls appear in the log as well.
    bool armed = false;
    TArray<PartyCliTestMinionCall> minionCalls{8};
    TArray<PartyCliTestMark> marks{8};
};
// A function-local static is built on first use, so the log does not depend on the initialization
// order of other globals.
PyTestLog& IPyTestLog() {
    static PyTestLog log;
    return log;
}

// Every client record starts with its message id in the first 32-bit slot, and the size passed on
// is the size of the whole struct.
struct PyMsgEmpty {
    uint32_t id;
};
struct PyMsgWord {
    uint32_t id;
    uint32_t value;
};

void IPySendId(uint32_t id) {
    const PyMsgEmpty record = {id};
    IPyCliSend(&record, sizeof(record));
}

void IPySendWord(uint32_t id, uint32_t value) {
    const PyMsgWord record = {id, value};
    IPyCliSend(&record, sizeof(record));
}

// The constant is a mask, so one set bit out of it is enough to count as an outstanding request.
bool IPyRequestOutstanding(const PartyCliContext* context) {
    return context->partyFlags & PARTY_FLAGS_REQUEST;
}

bool IPyLeader(const PartyCliContext* context) {
    return context->partyFlags & PARTY_FLAG_LEADER;
}

// The UI offers these commands only inside a party.
bool IPyOwnParty(const PartyCliContext* context, const char* op) {
    if (context->m_partyClient)
        return true;
    LogMsg(LOG_ERROR, "%s: m_partyClient", op);
    return false;
}

// Refusals are local: nothing goes to the server. The same text is written to the chat channel and
// broadcast to the UI.
void IPyRefuse(uint32_t code) {
    const PartyCliResultMsg payload = {code, PartyCliGetResultText(code)};
    CommCliShowText(PY_CHAT_CHANNEL, payload.text);
    FrameBroadcast(UI_MSG_PARTY_RESULT, &payload, nullptr);
}

void IPyRefuseTravel(PartyCliContext* context, uint32_t code) {
    context->partyFlags &= ~PARTY_FLAG_TRAVEL_PENDING;
    // A local refusal has no search code, so that field carries the count, which lies one past the
    // last valid search code. Unlike IPyRefuse, this path writes nothing to chat.
    const PartyCliTravelResultMsg payload = {code, PARTY_SEARCH_RESULTS,
                                             PartyCliGetResultText(code)};
    FrameBroadcast(UI_MSG_PARTY_TRAVEL_RESULT, &payload, nullptr);
}

// Later tests overwrite earlier ones, so an outstanding request wins over the wrong started state,
// which wins over not being leader. A non-leader who stops a party that is not started, with no
// request outstanding, first gets 56 and ends with 43.
uint32_t IPyStartCode(const PartyCliContext* context, bool stop) {
    uint32_t code = IPyLeader(context) ? PY_CODE_SEND : PY_CODE_NOT_LEADER;
    // The conversion to bool matters: the masked flag keeps its bit value, and a bit other than
    // the lowest would never equal a true stop.
    if (bool(context->partyFlags & PARTY_FLAG_STARTED) != stop)
        code = PY_CODE_NOT_NOW;
    if (IPyRequestOutstanding(context))
        code = PY_CODE_OUTSTANDING;
    return code;
}

void IPyStartOrStop(const char* op, uint32_t msgId, bool stop) {
    PartyCliContext* context = IPyCliGet();
    if (!IPyOwnParty(context, op))
        return;
    const uint32_t code = IPyStartCode(context, stop);
    if (code != PY_CODE_SEND) {
        IPyRefuse(code);
        return;
    }
    IPySendId(msgId);
    // Set only after the message went out, so a refused command leaves the flags as they were.
    context->partyFlags |= PARTY_FLAG_START_PENDING;
}

bool IPyListHas(const TList<Party>& list, uint32_t partyId) {
    for (Party* party = list.Head(); party; party = list.Next(party))
        if (party->partyId == partyId)
            return true;
    return false;
}

// Not being leader ends the command silently. A party missing from the list is only logged: the
// message is still sent, and the answer is left to the server.
void IPyInviteCommand(const char* op, uint32_t msgId, uint32_t party, bool inList) {
    PartyCliContext* context = IPyCliGet();
    if (!IPyOwnParty(context, op) || !IPyLeader(context))
        return;
    if (!inList)
        LogMsg(LOG_ERROR, "%s (party %u): found", op, party);
    IPySendWord(msgId, party);
}

// Sends one word if the player leads, and otherwise does nothing, with no refusal shown. With
// ownParty false, a missing own party is not logged and the leader flag alone decides.
void IPyLeaderWord(const char* op, uint32_t msgId, uint32_t value, bool ownParty) {
    PartyCliContext* context = IPyCliGet();
    if (ownParty && !IPyOwnParty(context, op))
        return;
    if (IPyLeader(context))
        IPySendWord(msgId, value);
}

// Binary search for the first entry whose id is not below the given one; the list must be sorted
// by ascending id. With ids 3, 7, 9, a search for 7 returns 1 and a search for 8 returns 2. If
// every id is smaller the result is Count(), so callers must check it before indexing.
template <class T> uint32_t IPyLowerBound(const TArray<T>& list, uint32_t id) {
    uint32_t low = 0, high = list.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (list[mid].id < id)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Flattens the four arrays into one ordered member list, plus one index for player ids and one for
// agent ids. It returns at once when nothing changed, so member queries can call it each time.
void IPyRebuild(Party* party) {
    if (!party->dirty)
        return;
    // This can exceed the number of members added: a hero whose owner is not among the players is
    // counted here but skipped below.
    const uint32_t total = party->players.Count() + party->heroes.Count() +
                           party->henchmen.Count() + party->teamAgents.Count();
    party->members.SetCount(total, 0);
    party->membersByAgent.SetCount(total, 0);
    party->membersByPlayer.SetCount(party->players.Count(), 0);
    // Player ids and agent ids are separate number ranges that may overlap, hence two indexes.
    // Each index entry remembers the member's position, because sorting the index loses that
    // order.
    auto add = [party](uint32_t kind, uint32_t id) {
        const uint32_t position = party->members.Count();
        party->members.Add({position, kind, id});
        (kind == PARTY_MEMBER_PLAYER ? party->membersByPlayer : party->membersByAgent)
            .Add({id, position});
    };
    // Each player is followed by their own heroes, then come all henchmen, then the team agents.
    // With players 10 and 20, hero 100 owned by 20, hero 101 owned by 10, henchman 200 and team
    // agent 300, the members are 10, 101, 20, 100, 200, 300 at positions 0 to 5.
    for (const PlayerEntry& player : party->players) {
        add(PARTY_MEMBER_PLAYER, player.playerId);
        for (const HeroEntry& hero : party->heroes)
            if (hero.owner == player.playerId)
                add(PARTY_MEMBER_AGENT, hero.agent);
    }
    for (const HenchmanEntry& henchman : party->henchmen)
        add(PARTY_MEMBER_AGENT, henchman.agent);
    for (uint32_t agent : party->teamAgents)
        add(PARTY_MEMBER_AGENT, agent);
    // Only the indexes are sorted, as IPyLowerBound requires; the member list keeps its order. In
    // the example above the agent index becomes (100, 3), (101, 1), (200, 4), (300, 5).
    auto byId = [](const MemberIndex& a, const MemberIndex& b) { return a.id < b.id; };
    std::sort(party->membersByAgent.begin(), party->membersByAgent.end(), byId);
    std::sort(party->membersByPlayer.begin(), party->membersByPlayer.end(), byId);
    party->dirty = 0;
}

// Returns null both for an unknown party and for an id that is not a member. The pointer leads
// into the member list, which the next rebuild refills, so it should not be kept across party
// changes.
const MemberEntry* IPyMemberById(uint32_t partyId, uint32_t id, bool player) {
    Party* party = IPyCliFind(IPyCliGet(), partyId);
    if (!party)
        return nullptr;
    IPyRebuild(party);
    const TArray<MemberIndex>& index = player ? party->membersByPlayer : party->membersByAgent;
    const uint32_t at = IPyLowerBound(index, id);
    // The bound test must come first: an id above all others yields an index one past the end.
    if (at >= index.Count() || index[at].id != id)
        return nullptr;
    return &party->members[index[at].position];
}

// Removes the first match and closes the gap, keeping the order, since the end of the list stands
// for the newest mark. Erasing 5 from 2, 5, 7 moves one element and leaves 2, 7. An absent
// position changes nothing.
void IPyMarkedErase(TArray<uint32_t>& marked, uint32_t position) {
    for (uint32_t i = 0; i < marked.Count(); ++i) {
        if (marked[i] == position) {
            // The source and target ranges overlap, which memcpy does not allow.
            std::memmove(marked.Ptr() + i, marked.Ptr() + i + 1,
                         size_t(marked.Count() - i - 1) * sizeof(uint32_t));
            marked.Shrink(marked.Count() - 1);
            return;
        }
    }
}

} // namespace

// ----- Shared helpers

void IPyCliSend(const void* record, uint32_t bytes) {
    if (s_pySend) {
        s_pySend(record, bytes);
        return;
    }
    // Without a connection nothing is sent, and the caller gets no sign of it.
    if (MsgConn* conn = KcGameCmdGetConn())
        MsgConnSend(conn, bytes, record);
}

void IPyCliRefreshCharacter(uint32_t agent) {
    if (s_pyUpper && s_pyUpper->refreshCharacter)
        s_pyUpper->refreshCharacter(agent);
}

void IPyCliRefreshCharacters() {
    if (s_pyUpper && s_pyUpper->refreshCharacters)
        s_pyUpper->refreshCharacters();
}

// Also 0 while no upper calls are installed, so a caller cannot tell that case from an unknown
// player.
uint32_t IPyCliPlayerGetAgent(uint32_t playerId) {
    return s_pyUpper && s_pyUpper->playerGetAgent ? s_pyUpper->playerGetAgent(playerId) : 0;
}

// A party id is the index of its slot in the parties array, and slots of unknown parties are null.
// Id 0 stands for the own party, which may be null as well, so callers must check the result.
Party* IPyCliFind(PartyCliContext* context, uint32_t party) {
    if (!party)
        return context->m_partyClient;
    return party < context->parties.Count() ? context->parties[party] : nullptr;
}

// The reverse of the lookup above, used for broadcast payloads: the own party is reported as 0.
// With own party 7, id 7 becomes 0 and id 12 stays 12; without an own party every id passes
// unchanged.
uint32_t IPyCliReportId(const PartyCliContext* context, uint32_t party) {
    return context->m_partyClient && context->m_partyClient->partyId == party ? 0 : party;
}

// Locks nest, and only the step from 0 to 1 and the step back to 0 are broadcast. Two raises
// followed by two lowers tell the UI 1 after the first call and 0 after the fourth.
void IPyCliLockRaise(PartyCliContext* context) {
    if (context->m_membershipLockRefCount++ == 0) {
        const uint32_t on = 1;
        FrameBroadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, &on, nullptr);
    }
}

void IPyCliLockLower(PartyCliContext* context, const char* op) {
    // An unmatched lower is logged and ignored; decrementing at zero would unbalance every later
    // raise.
    if (!context->m_membershipLockRefCount) {
        LogMsg(LOG_ERROR, "%s: m_membershipLockRefCount > 0", op);
        return;
    }
    if (--context->m_membershipLockRefCount == 0) {
        const uint32_t off = 0;
        FrameBroadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, &off, nullptr);
    }
}

// ----- Queries

uint32_t PartyCliGetOwnPartyId() {
    // Without an own party this is 0, which as a party argument again means the own party.
    const Party* own = IPyCliGet()->m_partyClient;
    return own ? own->partyId : 0;
}

uint32_t PartyCliGetPlayerCount(uint32_t party) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p ? p->players.Count() : 0;
}

// The result points into the party's player array, so it should be used before players are added
// or removed. An unknown party and a position past the end both give null.
const PlayerEntry* PartyCliGetPlayer(uint32_t party, uint32_t position) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p && position < p->players.Count() ? &p->players[position] : nullptr;
}

uint32_t PartyCliGetHeroCount(uint32_t party) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p ? p->heroes.Count() : 0;
}

const HeroEntry* PartyCliGetHero(uint32_t party, uint32_t position) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p && position < p->heroes.Count() ? &p->heroes[position] : nullptr;
}

uint32_t PartyCliGetHenchmanCount(uint32_t party) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p ? p->henchmen.Count() : 0;
}

const HenchmanEntry* PartyCliGetHenchman(uint32_t party, uint32_t position) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p && position < p->henchmen.Count() ? &p->henchmen[position] : nullptr;
}

uint32_t PartyCliGetTeamAgentCount(uint32_t party) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p ? p->teamAgents.Count() : 0;
}

const uint32_t* PartyCliGetTeamAgent(uint32_t party, uint32_t position) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p && position < p->teamAgents.Count() ? &p->teamAgents[position] : nullptr;
}

// Since 0 is also a valid position, only the return value tells a player at the front from a
// missing one.
bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, uint32_t* position) {
    if (position)
        *position = 0;
    const Party* p = IPyCliFind(IPyCliGet(), party);
    if (!p)
        return false;
    for (uint32_t i = 0; i < p->players.Count(); ++i) {
        if (p->players[i].playerId == playerId) {
            if (position)
                *position = i;
            return true;
        }
    }
    return false;
}

bool PartyCliFindHenchman(uint32_t party, uint32_t agent, uint32_t* position) {
    if (position)
        *position = 0;
    const Party* p = IPyCliFind(IPyCliGet(), party);
    if (!p)
        return false;
    for (uint32_t i = 0; i < p->henchmen.Count(); ++i) {
        if (p->henchmen[i].agent == agent) {
            if (position)
                *position = i;
            return true;
        }
    }
    return false;
}

// The owner is a player id, the same value IPyRebuild matches to place heroes behind their player.
bool PartyCliFindHeroOwner(uint32_t party, uint32_t heroAgent, uint32_t* owner) {
    if (owner)
        *owner = 0;
    const Party* p = IPyCliFind(IPyCliGet(), party);
    if (!p)
        return false;
    for (const HeroEntry& hero : p->heroes) {
        if (hero.agent == heroAgent) {
            if (owner)
                *owner = hero.owner;
            return true;
        }
    }
    return false;
}

const MemberEntry* PartyCliGetMember(uint32_t party, uint32_t position) {
    Party* p = IPyCliFind(IPyCliGet(), party);
    if (!p)
        return nullptr;
    // The rebuild may rewrite the party's lists, which is why the party is not const here.
    IPyRebuild(p);
    return position < p->members.Count() ? &p->members[position] : nullptr;
}

// Can be lower than the sum of the four separate counts, because heroes without a listed owner are
// not members.
uint32_t PartyCliGetMemberCount(uint32_t party) {
    Party* p = IPyCliFind(IPyCliGet(), party);
    if (!p)
        return 0;
    IPyRebuild(p);
    return p->members.Count();
}

// Covers heroes, henchmen and team agents. Players are listed under their player id, so a player's
// own agent is not found this way.
const MemberEntry* PartyCliGetMemberByAgent(uint32_t party, uint32_t agent) {
    return IPyMemberById(party, agent, false);
}

const MemberEntry* PartyCliGetMemberByPlayer(uint32_t party, uint32_t playerId) {
    return IPyMemberById(party, playerId, true);
}

uint32_t PartyCliGetPartyValue(uint32_t party) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    return p ? p->partyValue : 0;
}

bool PartyCliIsPlayerStateBit2(uint32_t party, uint32_t playerId) {
    const Party* p = IPyCliFind(IPyCliGet(), party);
    if (!p)
        return true;
    // Needs no initial value: PartyCliFindPlayer writes it even when it finds nothing.
    uint32_t position;
    if (!PartyCliFindPlayer(party, playerId, &position)) {
        LogMsg(LOG_ERROR, "PartyCliIsPlayerStateBit2 (party %u, player %u): player != term", party,
               playerId);
        return false;
    }
    return p->players[position].state & PARTY_PLAYER_STATE_2;
}

// Marks are stored oldest first as positions in the own party's player array, so n counts back
// from the end. With 4, 0, 2 stored, n = 0 gives the player at position 2 and n = 2 the one at
// position 4.
const PlayerEntry* PartyCliGetMarkedPlayer(uint32_t n) {
    const PartyCliContext* context = IPyCliGet();
    const TArray<uint32_t>& marked = context->markedPlayers;
    if (!context->m_partyClient || n >= marked.Count())
        return nullptr;
    const uint32_t position = marked[marked.Count() - 1 - n];
    const TArray<PlayerEntry>& players = context->m_partyClient->players;
    // The stored position is checked against the current player count, as the two arrays are
    // separate.
    return position < players.Count() ? &players[position] : nullptr;
}

bool PartyCliIsLeader() {
    return IPyCliGet()->partyFlags & PARTY_FLAG_LEADER;
}

bool PartyCliIsFlag40() {
    return IPyCliGet()->partyFlags & PARTY_FLAG_STARTED;
}

bool PartyCliIsFlag100() {
    return IPyCliGet()->partyFlags & PARTY_FLAG_100;
}

// Only zero or non-zero is kept, so this reads 1 for any non-zero mode set earlier.
uint32_t PartyCliGetMissionMode() {
    return IPyCliGet()->partyFlags & PARTY_FLAG_MISSION_MODE ? 1 : 0;
}

bool PartyCliIsMembershipLocked() {
    return IPyCliGet()->m_membershipLockRefCount > 0;
}

bool PartyCliIsWaiting() {
    return IPyCliGet()->waitState != 0;
}

// The low bit of waitOption counts on its own, even when waitState is 0 and PartyCliIsWaiting is
// false.
bool PartyCliIsBusy() {
    const PartyCliContext* context = IPyCliGet();
    return context->waitState == 3 || (context->waitOption & 1);
}

// Each outgoing invitation is stored as a party, so the player is searched among the players of
// every invited party.
bool PartyCliIsPlayerInvited(uint32_t playerId) {
    const PartyCliContext* context = IPyCliGet();
    for (Party* party = context->invitesOut.Head(); party; party = context->invitesOut.Next(party))
        for (const PlayerEntry& player : party->players)
            if (player.playerId == playerId)
                return true;
    return false;
}

// Appends to the caller's array without clearing it first.
void PartyCliGetInvitesIn(TArray<uint32_t>* ids) {
    const PartyCliContext* context = IPyCliGet();
    for (Party* party = context->invitesIn.Head(); party; party = context->invitesIn.Next(party))
        ids->Add(party->partyId);
}

void PartyCliGetInvitesOut(TArray<uint32_t>* ids) {
    const PartyCliContext* context = IPyCliGet();
    for (Party* party = context->invitesOut.Head(); party; party = context->invitesOut.Next(party))
        ids->Add(party->partyId);
}

// The array may hold null slots, so a valid index can still give null.
const BattleEntry* PartyCliBattleGet(uint32_t index) {
    const TArray<BattleEntry*>& battles = IPyCliGet()->battles;
    return index < battles.Count() ? battles[index] : nullptr;
}

// Start with a position of 0 and pass it back unchanged until null is returned. With slots null,
// A, null, B the calls give A with position 2, B with position 4, then null.
const BattleEntry* PartyCliBattleEnum(uint32_t* position) {
    const TArray<BattleEntry*>& battles = IPyCliGet()->battles;
    uint32_t at = *position;
    for (; at < battles.Count(); ++at) {
        const BattleEntry* entry = battles[at];
        if (!entry)
            continue;
        // A tournament battle is listed only if its tournament is known. Kind 6 is then skipped
        // when a challenge code is set, and kinds 7 and 8 when none is; other kinds pass. Battles
        // without a tournament skip these tests.
        if (entry->tournament) {
            const MissionCliTourn* tourn = MissionCliTournGet(entry->tournament);
            if (!tourn)
                continue;
            const bool challenge = tourn->challengeCode;
            if (entry->kind == 6 && challenge)
                continue;
            if ((entry->kind == 7 || entry->kind == 8) && !challenge)
                continue;
        }
        *position = at + 1;
        return entry;
    }
    *position = at;
    return nullptr;
}

const char16_t* PartyCliGetResultText(uint32_t code) {
    // The range is checked before the table is read, so any code may be passed in, including
    // PARTY_RESULTS itself.
    const uint32_t textId = code < PARTY_RESULTS ? s_pyResultText[code] : TEXTSTRS;
    if (textId == TEXTSTRS)
        return TextEncodeId(PY_TEXT_NONE);
    const uint32_t mission = MissionCliGetMission();
    // Without a current mission the numbers read 0: the mission table has no row for it.
    const ConstMissionData* data =
        mission < CONST_MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    auto word = [data](uint32_t index) { return data ? data->word[index] : 0u; };
    switch (code) {
    // The two codes have different texts, 2601 and 2602, but take the same two numbers from the
    // current mission's row.
    case 47:
    case 48: {
        const TextParam params[] = {
            TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, word(12)),
            TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST + 1, word(13)), TEXT_PARAM_END};
        return TextEncodeIdParams(textId, params);
    }
    // The number shown is a difference of two mission words; without mission data it is 0 - 0, so
    // 0.
    case 69: {
        const TextParam params[] = {
            TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, word(7) - word(8)), TEXT_PARAM_END};
        return TextEncodeIdParams(textId, params);
    }
    // The parameter here is itself a coded text, 82779, placed inside text 82876.
    case 71: {
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeId(PY_TEXT_NESTED_71)),
            TEXT_PARAM_END};
        return TextEncodeIdParams(textId, params);
    }
    default:
        return TextEncodeId(textId);
    }
}

const char16_t* PartyCliGetSearchResultText(uint32_t searchCode) {
    return TextEncodeId(searchCode < PARTY_SEARCH_RESULTS ? s_pySearchResultText[searchCode]
                                                          : PY_TEXT_NONE);
}

// ----- Commands

void PartyCliStart() {
    // Start needs the started flag clear and stop needs it set; the last argument selects which.
    IPyStartOrStop("PartyCliStart", 0x97, false);
}

void PartyCliStop() {
    IPyStartOrStop("PartyCliStop", 0x98, true);
}

void PartyCliRequestSummary() {
    PartyCliContext* context = IPyCliGet();
    // With this bit set, the summary held in the context is broadcast at once and no message is
    // sent. The payload points at the context's arrays instead of copying them.
    if (context->contextFlags & 1) {
        const PartyCliSummaryMsg payload = {&context->summaryIds, &context->summaryRows};
        FrameBroadcast(UI_MSG_PARTY_SUMMARY, &payload, nullptr);
        return;
    }
    IPySendId(0x99);
}

// The local flag changes at once, without waiting for an answer. The message carries the mode as
// given, while the flag keeps only zero or non-zero. There is no leader check here.
void PartyCliSetMissionMode(uint32_t mode) {
    PartyCliContext* context = IPyCliGet();
    if (!IPyOwnParty(context, "PartyCliSetMissionMode"))
        return;
    if (mode)
        context->partyFlags |= PARTY_FLAG_MISSION_MODE;
    else
        context->partyFlags &= ~PARTY_FLAG_MISSION_MODE;
    IPySendWord(0x9a, mode);
}

// Accepting and declining look in the incoming invitations, cancelling in the outgoing ones.
void PartyCliAcceptInvite(uint32_t party) {
    IPyInviteCommand("PartyCliAcceptInvite", 0x9b, party,
                     IPyListHas(IPyCliGet()->invitesIn, party));
}

void PartyCliCancelInvite(uint32_t party) {
    IPyInviteCommand("PartyCliCancelInvite", 0x9c, party,
                     IPyListHas(IPyCliGet()->invitesOut, party));
}

void PartyCliDeclineInvite(uint32_t party) {
    IPyInviteCommand("PartyCliDeclineInvite", 0x9d, party,
                     IPyListHas(IPyCliGet()->invitesIn, party));
}

void PartyCliInviteAgent(uint32_t agent) {
    IPyLeaderWord("PartyCliInviteAgent", 0x9e, agent, true);
}

void PartyCliInvitePlayer(uint32_t playerId) {
    IPyLeaderWord("PartyCliInvitePlayer", 0x9f, playerId, true);
}

void PartyCliInviteByName(const char16_t* name) {
    PartyCliContext* context = IPyCliGet();
    if (!IPyOwnParty(context, "PartyCliInviteByName") || !IPyLeader(context))
        return;
    // The name travels inline at full size, so the record is 4 + 40 = 44 bytes however short the
    // name is. Zeroing it first keeps leftover stack bytes out of the message, and a null name is
    // sent as an empty one.
    struct {
        uint32_t id;
        char16_t name[20];
    } record = {0xa0, {}};
    StrCopy(record.name, name ? name : u"", 20);
    IPyCliSend(&record, sizeof(record));
}

void PartyCliLeave() {
    PartyCliContext* context = IPyCliGet();
    if (!IPyOwnParty(context, "PartyCliLeave"))
        return;
    const Party* own = context->m_partyClient;
    // A player alone in a party has nothing to leave, so no message is sent. Team agents are not
    // counted: one player with three team agents still counts as 1.
    if (own->players.Count() + own->heroes.Count() + own->henchmen.Count() >= 2)
        IPySendId(0xa1);
}

void PartyCliCancelWait() {
    PartyCliContext* context = IPyCliGet();
    // A cancel already under way or a pending travel refuses a new one. This comes before the own
    // party check, so the refusal is shown even without a party.
    if (context->partyFlags & (PARTY_FLAG_WAIT_CANCEL_PENDING | PARTY_FLAG_TRAVEL_PENDING)) {
        IPyRefuse(PY_CODE_NOT_NOW);
        return;
    }
    if (!IPyOwnParty(context, "PartyCliCancelWait"))
        return;
    IPySendId(0xa2);
    context->partyFlags |= PARTY_FLAG_WAIT_CANCEL_PENDING;
}

void PartyCliEnterBattle(uint32_t index, const char16_t* text) {
    PartyCliContext* context = IPyCliGet();
    if (!IPyOwnParty(context, "PartyCliEnterBattle"))
        return;
    // The first matching test decides here: outstanding request, then not started or already
    // waiting, then not leader, then no such battle. Index 0 is refused even if the array has an
    // entry there.
    uint32_t code = PY_CODE_SEND;
    if (IPyRequestOutstanding(context))
        code = PY_CODE_OUTSTANDING;
    else if (!(context->partyFlags & PARTY_FLAG_STARTED) || context->waitState)
        code = PY_CODE_NOT_NOW;
    else if (!IPyLeader(context))
        code = PY_CODE_NOT_LEADER;
    else if (!index || !PartyCliBattleGet(index))
        code = PY_CODE_NOT_NOW;
    if (code != PY_CODE_SEND) {
        IPyRefuseTravel(context, code);
        return;
    }
    struct {
        uint32_t id;
        uint32_t index;
        char16_t text[64];
    } record = {0xa3, index, {}};
    // A text at the field's full capacity would be fatal to the sender.
    StrCopy(record.text, text ? text : u"", 64);
    IPyCliSend(&record, sizeof(record));
    context->partyFlags |= PARTY_FLAG_TRAVEL_PENDING;
}

// Takes the first battle listed for the tournament, so entries PartyCliBattleEnum hides cannot be
// entered this way. If none matches, the index stays 0 and PartyCliEnterBattle refuses it.
void PartyCliEnterTournament(uint32_t tournament) {
    uint32_t position = 0;
    uint32_t index = 0;
    while (const BattleEntry* entry = PartyCliBattleEnum(&position)) {
        if (entry->tournament == tournament) {
            index = entry->index;
            break;
        }
    }
    PartyCliEnterBattle(index, u"");
}

// Refusals come before the own party check, so they reach the UI even without a party.
void PartyCliTravel(uint32_t mission, uint32_t value, uint32_t value2) {
    PartyCliContext* context = IPyCliGet();
    uint32_t code = PY_CODE_SEND;
    if (IPyRequestOutstanding(context))
        code = PY_CODE_OUTSTANDING;
    else if (context->waitState)
        code = PY_CODE_NOT_NOW;
    else if (!IPyLeader(context))
        code = PY_CODE_NOT_LEADER;
    if (code != PY_CODE_SEND) {
        IPyRefuseTravel(context, code);
        return;
    }
    if (!IPyOwnParty(context, "PartyCliTravel"))
        return;
    context->partyFlags |= PARTY_FLAG_TRAVEL_PENDING;
    // MISSIONS is one past the valid missions and selects the shorter message, which carries only
    // value2. PartyCliTravelDefault(5) therefore sends 0xa4 with 5.
    if (mission == MISSIONS) {
        IPySendWord(0xa4, value2);
        return;
    }
    const struct {
        uint32_t id;
        uint32_t mission, value, value2;
    } record = {0xa5, mission, value, value2};
    IPyCliSend(&record, sizeof(record));
}

void PartyCliTravelDefault(uint32_t value) {
    PartyCliTravel(MISSIONS, 0, value);
}

void PartyCliRedirect() {
    PartyCliContext* context = IPyCliGet();
    // Unlike the other travel commands, this returns silently when a condition fails, with no
    // refusal broadcast.
    if (!IPyLeader(context) || !(context->partyFlags & PARTY_FLAG_REDIRECT) ||
        IPyRequestOutstanding(context) || context->waitState)
        return;
    IPySendId(0xa6);
    context->partyFlags |= PARTY_FLAG_TRAVEL_PENDING;
}

void PartyCliRemoveHenchman(uint32_t agent) {
    IPyLeaderWord("PartyCliRemoveHenchman", 0xa7, agent, false);
}

void PartyCliKickPlayer(uint32_t playerId) {
    IPyLeaderWord("PartyCliKickPlayer", 0xa8, playerId, false);
}

// Does not require the leader and leaves the local player entry untouched; only the message goes
// out.
void PartyCliSetPlayerStateBit2(uint32_t value) {
    if (IPyOwnParty(IPyCliGet(), "PartyCliSetPlayerStateBit2"))
        IPySendWord(0xae, value);
}

// Neither the own party, the leader flag nor the request flags are tested, and no pending flag is
// set. The record is 4 + 16 + 4 = 24 bytes without padding.
void PartyCliTravelToKey(const uint8_t key[16], uint32_t value) {
    struct {
        uint32_t id;
        uint8_t key[16];
        uint32_t value;
    } record = {0xaf, {}, value};
    std::memcpy(record.key, key, sizeof(record.key));
    IPyCliSend(&record, sizeof(record));
}

void PartyCliTravelToMap(uint32_t map, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const struct {
        uint32_t id;
        uint32_t map, a, b, c, d;
    } record = {0xb0, map, a, b, c, d};
    IPyCliSend(&record, sizeof(record));
}

void PartyCliTravelKind2(uint32_t value) {
    IPySendWord(0xb1, value);
}

// ----- Calls from other modules

void PartyCliSetPlayerMark(uint32_t playerId, uint32_t value) {
    if (IPyTestLog().armed)
        IPyTestLog().marks.Add({playerId, value});
    PartyCliContext* context = IPyCliGet();
    Party* own = context->m_partyClient;
    uint32_t position;
    if (!own || !PartyCliFindPlayer(0, playerId, &position))
        return;
    PlayerEntry& player = own->players[position];
    const uint32_t old = player.mark;
    player.mark = value;
    TArray<uint32_t>& marked = context->markedPlayers;
    // Must be read before the erase below, which changes the last element.
    const bool wasNewest = marked.Count() && marked[marked.Count() - 1] == position;
    // A mark that is already set is removed first, so setting it again moves it to the end instead
    // of listing it twice.
    if (old)
        IPyMarkedErase(marked, position);
    uint32_t payload[3] = {playerId, value, 0};
    if (value) {
        marked.Add(position);
    } else {
        // A cleared player goes into the third slot. The first two name the newest remaining mark,
        // but only if the cleared one was the newest; otherwise they stay 0. With 10 marked before
        // 20, clearing 20 reports 10 and its mark, while clearing 10 reports 0, 0 and 10.
        payload[0] = payload[1] = 0;
        payload[2] = playerId;
        if (old && wasNewest && marked.Count()) {
            const uint32_t newest = marked[marked.Count() - 1];
            if (newest < own->players.Count()) {
                payload[0] = own->players[newest].playerId;
                payload[1] = own->players[newest].mark;
            }
        }
    }
    FrameBroadcast(UI_MSG_PARTY_PLAYER_MARK, payload, nullptr);
}

void PartyCliAddTeamAgent(uint32_t party, uint32_t agent) {
    if (IPyTestLog().armed)
        IPyTestLog().minionCalls.Add({true, party, agent});
    PartyCliContext* context = IPyCliGet();
    // Party ids are 16-bit; 0 names no stored party.
    if (!party || party > 0xFFFF) {
        LogMsg(LOG_ERROR, "PartyCliAddTeamAgent (party %u, agent %u): no such party id", party,
               agent);
        return;
    }
    // Slots added by growing must be null, since lookups take any other value for a party. With 3
    // slots and party 7 the array grows to 8, and slots 3 to 7 are cleared.
    if (party >= context->parties.Count()) {
        const uint32_t old = context->parties.Count();
        context->parties.SetCount(party + 1);
        std::memset(context->parties.Ptr() + old, 0, (party + 1 - old) * sizeof(Party*));
    }
    // The reference is taken after the array has grown, because growing may move the slots.
    Party*& slot = context->parties[party];
    // A party not stored yet is created here, so its agents can be added before it is otherwise
    // known.
    if (!slot)
        slot = IPyCliPartyNew(context, party);
    // Adding an agent twice has no effect: no rebuild, no broadcast and no refresh.
    for (uint32_t present : slot->teamAgents)
        if (present == agent)
            return;
    slot->teamAgents.Add(agent);
    slot->dirty = 1;
    const PartyCliTeamAgentMsg payload = {IPyCliReportId(context, party), slot->teamAgents.Top()};
    FrameBroadcast(UI_MSG_PARTY_TEAM_AGENT_ADDED, &payload, nullptr);
    IPyCliRefreshCharacter(agent);
}

void PartyCliRemoveTeamAgent(uint32_t party, uint32_t agent) {
    if (IPyTestLog().armed)
        IPyTestLog().minionCalls.Add({false, party, agent});
    PartyCliContext* context = IPyCliGet();
    // Here 0 does not mean the own party, matching PartyCliAddTeamAgent, and an unknown party is
    // not created.
    Party* p = party ? IPyCliFind(context, party) : nullptr;
    if (!p)
        return;
    TArray<uint32_t>& agents = p->teamAgents;
    for (uint32_t i = 0; i < agents.Count(); ++i) {
        if (agents[i] != agent)
            continue;
        std::memmove(agents.Ptr() + i, agents.Ptr() + i + 1,
                     size_t(agents.Count() - i - 1) * sizeof(uint32_t));
        agents.Shrink(agents.Count() - 1);
        p->dirty = 1;
        // Carries the agent's value, not a pointer as the added message does, because the array
        // entry is already gone.
        const uint32_t payload[2] = {IPyCliReportId(context, party), agent};
        FrameBroadcast(UI_MSG_PARTY_TEAM_AGENT_REMOVED, payload, nullptr);
        IPyCliRefreshCharacter(agent);
        return;
    }
}

void PartyCliReset() {
    IPyCliResetState(IPyCliGet());
}

void PartyCliInstallUpperCalls(const PartyCliUpperCalls* calls) {
    // Only the pointer is kept, so the table must stay alive for as long as it is installed.
    s_pyUpper = calls;
}

const PartyCliUpperCalls* PartyCliGetUpperCalls() {
    return s_pyUpper;
}

void PartyCliTestSetSend(PartyCliSendProc proc) {
    // Passing null sends messages to the game connection again.
    s_pySend = proc;
}

// ----- The lookups of the stand-in this client replaced, and its test settings

bool PartyCliFindHero(uint32_t party, uint32_t agent, uint32_t* index) {
    if (index)
        *index = 0;
    const Party* p = IPyCliFind(IPyCliGet(), party);
    if (!p)
        return false;
    for (uint32_t i = 0; i < p->heroes.Count(); ++i) {
        if (p->heroes[i].agent == agent) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

bool PartyCliOwnHasPlayer(uint32_t playerId) {
    return PartyCliFindPlayer(0, playerId, nullptr);
}

// Team agents are not searched, so an agent that is only a team agent of the own party gives
// false.
bool PartyCliOwnHasAgent(uint32_t agent) {
    return PartyCliFindHenchman(0, agent, nullptr) || PartyCliFindHero(0, agent, nullptr);
}

// Starts logging, empties both logs and resets the client. PartyCliReset alone leaves the logs as
// they are.
void PartyCliTestReset() {
    PyTestLog& log = IPyTestLog();
    log.armed = true;
    log.minionCalls.Clear();
    log.marks.Clear();
    PartyCliReset();
}

namespace {

// Gives tests an own party under id 1, reusing one already stored there. Slot 0 is filled with
// null because id 0 never names a stored party.
Party* IPyTestOwn() {
    PartyCliContext* context = IPyCliGet();
    if (!context->m_partyClient) {
        while (context->parties.Count() < 2)
            context->parties.Add(nullptr);
        if (!context->parties[1])
            context->parties[1] = IPyCliPartyNew(context, 1);
        context->m_partyClient = context->parties[1];
    }
    return context->m_partyClient;
}

} // namespace

void PartyCliTestAddPlayer(uint32_t playerId) {
    Party* own = IPyTestOwn();
    // Written straight into the array, with no broadcast. The dirty field must be set by hand so
    // that member queries see the new player.
    own->players.Add({playerId, 0, 0});
    own->dirty = 1;
}

void PartyCliTestAddAgent(uint32_t agent) {
    Party* own = IPyTestOwn();
    HenchmanEntry henchman = {};
    henchman.agent = agent;
    own->henchmen.Add(henchman);
    // The stand-in answered both lookups for these agents.
    own->heroes.Add({agent, 0, 0, {0, 0}, 0});
    // The hero entry has owner 0, so the rebuild lists the agent as a henchman and adds it as a
    // hero only if a player with id 0 exists.
    own->dirty = 1;
}

uint32_t PartyCliTestMinionCallCount() {
    return IPyTestLog().minionCalls.Count();
}

// The index must be below PartyCliTestMinionCallCount(); calls are kept in the order they were
// made.
PartyCliTestMinionCall PartyCliTestMinionCallGet(uint32_t index) {
    return IPyTestLog().minionCalls[index];
}

uint32_t PartyCliTestMarkCount() {
    return IPyTestLog().marks.Count();
}

PartyCliTestMark PartyCliTestMarkGet(uint32_t index) {
    return IPyTestLog().marks[index];
}
