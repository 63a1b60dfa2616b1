/*
 * Keeps one attribute record per agent in the context's attribStates, sorted by agent id so that
 * lookups can bisect. AttribIncrease and AttribDecrease go through IChAttribModify, which changes
 * the record at once, stores the change in mods and sends it with a sequence number. Server values
 * overwrite the record and get the stored changes added again, while AttribModConfirm takes the
 * oldest change back out. AttribStateCreate has to run for an agent before its levels or points
 * can be used. AttribUpdateList keeps the shown list in step with professions and levels, and UI
 * frames hear of changes through FrameBroadcast.
 */
#include "Kv/Char/Cli/ChCliAttrib.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Char/CharData.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Mission/Cli/MsCliApi.h"

namespace {

constexpr uint32_t CH_ATTRIB_MOD_GROWTH = 16;
constexpr uint32_t CH_ATTRIB_LIST_GROWTH = 64;
constexpr uint32_t CH_ATTRIB_CANNOT_RAISE = 0xFFFFFFFF;

// Lower bound: the index of the first record whose agent is not below the given one, or Count()
// when there is none. With agents 3, 7 and 9, agent 7 gives 1, agent 8 gives 2 and agent 10 gives
// 3, so the result is either a match or the place to insert.
uint32_t IChAttribStateBound(const TArray<CharAttribState>& states, AgentId agent) {
    uint32_t low = 0, high = states.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (states[mid].agent < agent)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The returned pointer lies inside the array, so it must not be kept across AttribStateCreate or
// AttribRemoveAgent, which move records. The bound check comes first because the index may equal
// Count().
CharAttribState* IChAttribFind(AgentId agent) {
    TArray<CharAttribState>& states = CharCliContextGet()->attribStates;
    const uint32_t index = IChAttribStateBound(states, agent);
    return index < states.Count() && states[index].agent == agent ? &states[index] : nullptr;
}

// The record a server message names; null (logged) when there is none.
CharAttribState* IChAttribServerState(const char* op, AgentId agent) {
    CharAttribState* state = IChAttribFind(agent);
    if (!state)
        LogMsg(LOG_ERROR, "%s (agent %u): attribState", op, agent);
    return state;
}

// Used by the queries and commands, where a missing record asserts; server messages look the agent
// up without an assertion.
CharAttribState* IChAttribUiState(AgentId agent) {
    CharAttribState* state = IChAttribFind(agent);
    ASSERT_MSG(state, "attribState");
    return state;
}

void IChAttribFree(CharAttribState& state) {
    CharCliRawListFree(state.mods);
    CharCliRawListFree(state.freeSequences);
    CharCliRawListFree(state.attribList);
}

uint32_t IChAttribListBound(const CharCliRawList<uint32_t>& list, uint32_t attrib) {
    uint32_t low = 0, high = list.count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (list.data[mid] < attrib)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool IChAttribListed(const CharAttribState& state, uint32_t attrib) {
    const uint32_t index = IChAttribListBound(state.attribList, attrib);
    return index < state.attribList.count && state.attribList.data[index] == attrib;
}

// Inserting at the lower bound keeps the ids ascending, which IChAttribListed depends on. An id
// already present would be stored twice, so AttribSet asks IChAttribListed first.
void IChAttribListInsert(CharAttribState& state, uint32_t attrib) {
    CharCliRawListInsert(state.attribList, IChAttribListBound(state.attribList, attrib), attrib,
                         CH_ATTRIB_LIST_GROWTH);
}

bool IChAttribValidProfession(uint32_t profession) {
    return profession && profession < CHAR_PROFESSIONS;
}

// Whether the agent may raise an attribute of profession p: it must have p, and a
// primary-only attribute needs p as its primary profession.
bool IChAttribProfessionAllows(AgentId agent, uint32_t attrib) {
    const uint32_t p = ConstAttribGetProfession(attrib);
    if (!p || !ProfessionHas(agent, p))
        return false;
    return p == ProfessionGetPrimary(agent) || !(ConstAttribGetFlags(attrib) & CHAR_ATTRIB_FLAG_PRIMARY);
}

// entry has to be an element of state.attrib, because the attribute id is worked out from its
// address. Run this after a change of baseValue or of the professions, since AttribIncrease and
// AttribDecrease charge and refund the stored costs.
void AttribUpdateCosts(const CharAttribState& state, CharAttribEntry& entry) {
    // Levels come from the server and predictions may lie on top of them; the cost
    // table ends at the top level.
    const uint32_t level =
        entry.baseValue < CHAR_ATTRIB_LEVEL_MAX ? entry.baseValue : CHAR_ATTRIB_LEVEL_MAX;
    entry.pointCost = CharDataAttribGetPointCost(level);
    entry.nextPointCost = entry.baseValue < CHAR_ATTRIB_LEVEL_MAX
                              ? CharDataAttribGetNextPointCost(level)
                              : CH_ATTRIB_CANNOT_RAISE;
    // Comes last so that it overrides the table cost. pointCost stays as it is, so lowering still
    // refunds points.
    if (!IChAttribProfessionAllows(state.agent, uint32_t(&entry - state.attrib)))
        entry.nextPointCost = CH_ATTRIB_CANNOT_RAISE;
}

void IChAttribBroadcastPoints(AgentId agent, uint32_t points) {
    const uint32_t payload[2] = {agent, points};
    FrameBroadcast(UI_MSG_ATTRIB_POINTS, payload, nullptr);
}

void IChAttribBroadcastEntry(AgentId agent, const CharAttribEntry& entry) {
    const CharAttribMsg msg = {agent, &entry};
    FrameBroadcast(UI_MSG_ATTRIB, &msg, nullptr);
}

// A lowering never takes the level below 0; the cut is stored with the modification.
void IChAttribCutBase(const CharAttribEntry& entry, CharAttribMod& mod) {
    // Adds in 64 bits because an unsigned sum would wrap instead of going negative. With level 2
    // and a delta of -5 the delta becomes -2, so a later undo gives back just 2.
    if (mod.baseDelta < 0 && int64_t(entry.baseValue) + mod.baseDelta < 0)
        mod.baseDelta = -int32_t(entry.baseValue);
}

void IChAttribCutPoints(const CharAttribState& state, CharAttribMod& mod) {
    if (mod.pointsDelta < 0 && int64_t(state.attribPointsAvail) + mod.pointsDelta < 0)
        mod.pointsDelta = -int32_t(state.attribPointsAvail);
}

// Leaves the cut deltas in mod, so that AttribModUndo can reverse what was really applied. The
// costs are not touched here; IChAttribModify refreshes them afterwards.
void AttribModApply(CharAttribState& state, CharAttribMod& mod) {
    CharAttribEntry& entry = state.attrib[mod.attrib];
    IChAttribCutBase(entry, mod);
    IChAttribCutPoints(state, mod);
    // A negative delta turned unsigned wraps, and the sum wraps back: 10 + uint32_t(-4) is 6.
    entry.baseValue += uint32_t(mod.baseDelta);
    entry.value += uint32_t(mod.baseDelta);
    state.attribPointsAvail += uint32_t(mod.pointsDelta);
    ASSERT_MSG(int32_t(entry.baseValue) >= 0, "(int)attribState->attrib[attrib].baseValue >= 0");
    ASSERT_MSG(int32_t(state.attribPointsAvail) >= 0, "(int)attribState->attribPointsAvail >= 0");
    IChAttribBroadcastPoints(state.agent, state.attribPointsAvail);
}

// Takes a delta back out without passing below 0: a value of 6 with delta -4 gives 10, and 0 with
// delta 1 gives 0 instead of wrapping.
uint32_t IChAttribFloor(uint32_t value, int32_t delta) {
    const int64_t result = int64_t(int32_t(value)) - delta;
    return result < 0 ? 0 : uint32_t(result);
}

void AttribModUndo(CharAttribState& state, const CharAttribMod& mod) {
    CharAttribEntry& entry = state.attrib[mod.attrib];
    entry.baseValue = IChAttribFloor(entry.baseValue, mod.baseDelta);
    entry.value = IChAttribFloor(entry.value, mod.baseDelta);
    state.attribPointsAvail = IChAttribFloor(state.attribPointsAvail, mod.pointsDelta);
    // The level moved back, so do the costs of its steps.
    AttribUpdateCosts(state, entry);
    IChAttribBroadcastPoints(state.agent, state.attribPointsAvail);
}

// Hands out the most recently released number first and counts nextSequence up only when none is
// free. Numbers are unique among pending changes but don't grow with time, so order comes from the
// position in mods.
uint32_t IChAttribNextSequence(CharAttribState& state) {
    if (state.freeSequences.count)
        return state.freeSequences.data[--state.freeSequences.count];
    return state.nextSequence++;
}

void IChAttribFreeSequence(CharAttribState& state, uint32_t sequence) {
    CharCliRawListInsert(state.freeSequences, state.freeSequences.count, sequence,
                         CH_ATTRIB_LIST_GROWTH);
}

// Records, applies and sends one predicted change.
void IChAttribModify(CharAttribState& state, uint32_t attrib, int32_t baseDelta,
                     int32_t pointsDelta) {
    // mod is a local copy, so it has to be applied before it is stored: the list must receive the
    // deltas as AttribModApply cut them.
    CharAttribMod mod = {IChAttribNextSequence(state), attrib, baseDelta, pointsDelta};
    AttribModApply(state, mod);
    // Appending keeps mods in sending order, which AttribModConfirm relies on when it accepts only
    // the first element.
    CharCliRawListInsert(state.mods, state.mods.count, mod, CH_ATTRIB_MOD_GROWTH);
    CharAttribEntry& entry = state.attrib[attrib];
    AttribUpdateCosts(state, entry);
    IChAttribBroadcastEntry(state.agent, entry);
    if (baseDelta > 0)
        CharMsgSendAttribSet(state.agent, mod.sequence, attrib);
    else
        CharMsgSendAttribChange(state.agent, mod.sequence, attrib);
}

// The server's level with the unconfirmed predictions of the attribute laid on top.
void AttribSetEntry(CharAttribState& state, uint32_t attrib, uint32_t baseValue, uint32_t value) {
    CharAttribEntry& entry = state.attrib[attrib];
    entry.attrib = attrib;
    entry.baseValue = baseValue;
    entry.value = value;
    // Each change stays on top until its confirmation, whatever the server already counts. With
    // one raise pending, a server level of 4 reads 5 here and returns to 4 once AttribModConfirm
    // undoes the raise.
    for (uint32_t i = 0; i < state.mods.count; ++i) {
        CharAttribMod& mod = state.mods.data[i];
        if (mod.attrib != attrib)
            continue;
        // mod refers into the list, so a cut against the new server level is what a later undo
        // reverses.
        IChAttribCutBase(entry, mod);
        entry.baseValue += uint32_t(mod.baseDelta);
        entry.value += uint32_t(mod.baseDelta);
    }
    AttribUpdateCosts(state, entry);
}

void IChAttribAddProfession(CharAttribState& state, uint32_t profession, bool skipPrimaryOnly) {
    uint32_t cursor = 0;
    for (uint32_t attrib; (attrib = ConstAttribEnumByProfession(profession, &cursor)) != CHAR_ATTRIBS;) {
        if (skipPrimaryOnly && (ConstAttribGetFlags(attrib) & CHAR_ATTRIB_FLAG_PRIMARY))
            continue;
        // A listed attribute keeps its levels; setting it to 0 here would wipe values the server
        // sent.
        if (IChAttribListed(state, attrib))
            continue;
        IChAttribListInsert(state, attrib);
        AttribSetEntry(state, attrib, 0, 0);
        IChAttribBroadcastEntry(state.agent, state.attrib[attrib]);
    }
}

// First drops attributes that are neither usable nor hold a level, then adds the missing ones of
// both professions. A level above 0 keeps an attribute shown even when its profession is gone.
void AttribUpdateList(CharAttribState& state) {
    const AgentId agent = state.agent;
    const uint32_t primary = ProfessionGetPrimary(agent);
    const uint32_t secondary = ProfessionGetSecondary(agent);
    uint32_t mask = 0xFFFFFFFF;
    if (agent && agent == CharCliAgentGetControlled())
        mask = (ProfessionGetFlags(agent) & 1) ? MissionCliGetPvpChapterMask()
                                               : MissionCliGetPvmChapterMask();
    const auto chapterIn = [mask](uint32_t profession) {
        // Attributes of no profession (11) belong to no chapter.
        if (profession >= CHAR_PROFESSIONS)
            return false;
        const uint32_t chapter = ConstCharGetProfessionChapter(profession);
        // The test against 32 guards the shift, which is undefined for a 32-bit value from 32 up.
        return chapter < 32 && (mask >> chapter) & 1;
    };
    // Runs from the end because an erase moves only the elements after it, which have been
    // visited.
    for (uint32_t i = state.attribList.count; i-- > 0;) {
        const uint32_t attrib = state.attribList.data[i];
        const uint32_t p = ConstAttribGetProfession(attrib);
        const bool usable = IChAttribProfessionAllows(agent, attrib) && chapterIn(p);
        const CharAttribEntry& entry = state.attrib[attrib];
        if (usable || entry.baseValue || entry.value)
            continue;
        CharCliRawListErase(state.attribList, i);
        const uint32_t payload[2] = {agent, attrib};
        FrameBroadcast(UI_MSG_ATTRIB_REMOVED, payload, nullptr);
    }
    if (IChAttribValidProfession(primary) && chapterIn(primary))
        IChAttribAddProfession(state, primary, false);
    if (IChAttribValidProfession(secondary) && chapterIn(secondary))
        IChAttribAddProfession(state, secondary, true);
}

} // namespace

// ---- Queries -----------------------------------------------------------------------

const CharAttribEntry* AttribGet(AgentId agent, uint32_t attrib) {
    CharAttribState* state = IChAttribUiState(agent);
    ASSERT_MSG(attrib < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    return &state->attrib[attrib];
}

// Start with *index at 0 and repeat until null. The position counts in attribList, not in
// attribute ids, so a list change between two calls can skip or repeat an entry.
const CharAttribEntry* AttribEnum(AgentId agent, uint32_t* index) {
    CharAttribState* state = IChAttribUiState(agent);
    if (*index >= state->attribList.count)
        return nullptr;
    return &state->attrib[state->attribList.data[(*index)++]];
}

bool AttribHasState(AgentId agent) {
    return IChAttribFind(agent) != nullptr;
}

uint32_t AttribGetPointsAvail(AgentId agent) {
    return IChAttribUiState(agent)->attribPointsAvail;
}

uint32_t AttribGetPointsTotal(AgentId agent) {
    return IChAttribUiState(agent)->attribPointsTotal;
}

// ---- Commands ----------------------------------------------------------------------

void AttribIncrease(AgentId agent, uint32_t attrib) {
    CharAttribState* state = IChAttribUiState(agent);
    ASSERT_MSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    const uint32_t cost = state->attrib[attrib].nextPointCost;
    // With 10 points and a next cost of 4 the change is +1 level and -4 points, leaving 6; with 3
    // points nothing is changed or sent.
    if (!cost || cost == CH_ATTRIB_CANNOT_RAISE || cost > state->attribPointsAvail)
        return;
    IChAttribModify(*state, attrib, 1, -int32_t(cost));
}

void AttribDecrease(AgentId agent, uint32_t attrib) {
    CharAttribState* state = IChAttribUiState(agent);
    ASSERT_MSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    const CharAttribEntry& entry = state->attrib[attrib];
    if (!entry.baseValue)
        return;
    // Refunds the stored cost of the current level, read before the change refreshes it for the
    // level below.
    IChAttribModify(*state, attrib, -1, int32_t(entry.pointCost));
}

void AttribRequestSet(AgentId agent, uint32_t count, const uint32_t* attribs,
                      const uint32_t* values) {
    IChAttribUiState(agent);
    CharMsgSendAttribSetAll(agent, count, attribs, values);
}

// ---- Server messages ---------------------------------------------------------------

void AttribModConfirm(AgentId agent, uint32_t sequence) {
    CharAttribState* state = IChAttribFind(agent);
    if (!state)
        return;
    // Only the oldest pending change can be confirmed; a sequence that doesn't match leaves the
    // predictions in place.
    if (!state->mods.count || state->mods.data[0].sequence != sequence) {
        LogMsg(LOG_ERROR, "AttribModConfirm (agent %u, sequence %u): %s", agent, sequence,
               state->mods.count ? "mod->sequence == sequence" : "no modification pending");
        return;
    }
    // Copied out because the erase below removes the element. The undo keeps the change from
    // counting twice: 10 points with a pending cost of 4 read 6, the server's new 6 then reads 2,
    // and this step makes it 6 again.
    const CharAttribMod mod = state->mods.data[0];
    AttribModUndo(*state, mod);
    CharCliRawListErase(state->mods, 0);
    IChAttribFreeSequence(*state, sequence);
}

void AttribStateCreate(AgentId agent, uint32_t pointsAvail, uint32_t pointsTotal) {
    if (agent >= CHAR_CLI_AGENT_LIMIT || IChAttribFind(agent)) {
        LogMsg(LOG_ERROR, "AttribStateCreate (agent %u, avail %u, total %u): %s", agent,
               pointsAvail, pointsTotal,
               agent >= CHAR_CLI_AGENT_LIMIT ? "agent past its limit" : "!attribState");
        return;
    }
    TArray<CharAttribState>& states = CharCliContextGet()->attribStates;
    const uint32_t index = IChAttribStateBound(states, agent);
    const uint32_t count = states.Count();
    states.SetCount(count + 1);
    // Opens a gap at index by moving raw bytes: with agents 3 and 7, agent 5 gets index 1 and one
    // record moves up.
    std::memmove(states.Ptr() + index + 1, states.Ptr() + index,
                 size_t(count - index) * sizeof(CharAttribState));
    CharAttribState& state = states[index];
    // The slot may still hold a byte copy of the record just moved, list pointers included;
    // zeroing it keeps two records from sharing a list.
    std::memset(&state, 0, sizeof(state));
    state.agent = agent;
    state.attribPointsAvail = pointsAvail;
    state.attribPointsTotal = pointsTotal;
}

void AttribSetPointsAvail(AgentId agent, uint32_t points) {
    CharAttribState* state = IChAttribServerState("AttribSetPointsAvail", agent);
    if (!state)
        return;
    // The server's count replaces the predicted one, then the pending costs come off again: 10
    // with a pending -4 leaves 6.
    state->attribPointsAvail = points;
    for (uint32_t i = 0; i < state->mods.count; ++i) {
        CharAttribMod& mod = state->mods.data[i];
        IChAttribCutPoints(*state, mod);
        state->attribPointsAvail += uint32_t(mod.pointsDelta);
    }
    ASSERT_MSG(int32_t(state->attribPointsAvail) >= 0, "(int)attribState->attribPointsAvail >= 0");
    IChAttribBroadcastPoints(agent, points);
}

void AttribSetPointsTotal(AgentId agent, uint32_t points) {
    CharAttribState* state = IChAttribServerState("AttribSetPointsTotal", agent);
    if (!state)
        return;
    state->attribPointsTotal = points;
    const uint32_t payload[2] = {agent, points};
    FrameBroadcast(UI_MSG_ATTRIB_POINTS_TOTAL, payload, nullptr);
}

void AttribSetAll(AgentId agent, uint32_t count, const uint32_t* words) {
    CharAttribState* state = IChAttribServerState("AttribSetAll", agent);
    if (!state)
        return;
    if (count > CHAR_ATTRIB_SET_ALL_WORDS) {
        LogMsg(LOG_ERROR, "AttribSetAll (agent %u, count %u): more than %u words", agent, count,
               CHAR_ATTRIB_SET_ALL_WORDS);
        return;
    }
    // Three runs of equal length; any other count would shift the runs into each other.
    if (count % 3) {
        LogMsg(LOG_ERROR, "AttribSetAll (agent %u, count %u): count %% 3 == 0", agent, count);
        return;
    }
    // With count 6, n is 2: ids at words 0 and 1, base levels at 2 and 3, values at 4 and 5.
    const uint32_t n = count / 3;
    const uint32_t* ids = words;
    const uint32_t* bases = words + n;
    const uint32_t* values = words + 2 * n;
    // Checks the ids before anything changes, so a bad message leaves the record as it was.
    for (uint32_t i = 0; i < n; ++i) {
        if (ids[i] >= CHAR_ATTRIBS) {
            LogMsg(LOG_ERROR, "AttribSetAll (agent %u, count %u): attrib %u past the table", agent,
                   count, ids[i]);
            return;
        }
    }
    // The undo matters for the points, which this message doesn't carry; the levels are wiped
    // right after. Releasing the sequences lets later changes use them again.
    for (uint32_t i = 0; i < state->mods.count; ++i) {
        AttribModUndo(*state, state->mods.data[i]);
        IChAttribFreeSequence(*state, state->mods.data[i].sequence);
    }
    state->mods.count = 0;
    std::memset(state->attrib, 0, sizeof(state->attrib));
    state->attribList.count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        IChAttribListInsert(*state, ids[i]);
        AttribSetEntry(*state, ids[i], bases[i], values[i]);
        IChAttribBroadcastEntry(agent, state->attrib[ids[i]]);
    }
    // Adds the profession attributes the message left out, at level 0, and drops named ones that
    // are at 0 and not usable.
    AttribUpdateList(*state);
}

void AttribSet(AgentId agent, uint32_t attrib, uint32_t baseValue, uint32_t value) {
    CharAttribState* state = IChAttribServerState("AttribSet", agent);
    if (!state)
        return;
    if (attrib >= CHAR_ATTRIBS) {
        LogMsg(LOG_ERROR, "AttribSet (agent %u, attrib %u, base %u, value %u): attrib past the table",
               agent, attrib, baseValue, value);
        return;
    }
    if (!IChAttribListed(*state, attrib))
        IChAttribListInsert(*state, attrib);
    AttribSetEntry(*state, attrib, baseValue, value);
    IChAttribBroadcastEntry(agent, state->attrib[attrib]);
    AttribUpdateList(*state);
}

void AttribOnProfessionChange(AgentId agent) {
    CharAttribState* state = IChAttribServerState("AttribOnProfessionChange", agent);
    if (!state)
        return;
    // Which attributes can be raised follows the professions.
    for (uint32_t i = 0; i < state->attribList.count; ++i)
        AttribUpdateCosts(*state, state->attrib[state->attribList.data[i]]);
    AttribUpdateList(*state);
}

void AttribRemoveAgent(AgentId agent) {
    TArray<CharAttribState>& states = CharCliContextGet()->attribStates;
    const uint32_t index = IChAttribStateBound(states, agent);
    if (index >= states.Count() || states[index].agent != agent)
        return;
    // Freed first, as the move below overwrites the record and its list pointers. For the last
    // record the move covers 0 bytes.
    IChAttribFree(states[index]);
    std::memmove(states.Ptr() + index, states.Ptr() + index + 1,
                 size_t(states.Count() - index - 1) * sizeof(CharAttribState));
    states.Shrink(states.Count() - 1);
}

// Works on the context passed in and frees each record's lists before the array lets go of the
// records.
void AttribClear(CharCliContext* context) {
    for (CharAttribState& state : context->attribStates)
        IChAttribFree(state);
    context->attribStates.Clear();
}
