/*
 * Tracks buffs per agent in two lists, those the agent maintains on others and those acting on it,
 * and broadcasts each change to the UI. The states lie in the context's array sorted by agent and
 * each list is sorted by buff id, so lookups and inserts share lower-bound searches. Adding
 * creates an agent's state on demand; removing a buff leaves the state in place, even with empty
 * lists, until the agent is removed or everything is cleared. Entry pointers from enumeration or
 * messages hold only until that list next changes.
 */
#include "Kv/Char/Cli/ChCliBuff.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

#include <cstring>

namespace {

constexpr uint32_t CHAR_BUFF_GROWTH = 8;

// Gives the first index whose agent is not below the one sought, which is also its insertion
// place. With agents 3, 7, 9, a search for 8 goes to mid 1 (7 is below, low becomes 2), then mid 2
// (9 is not, high becomes 2) and returns 2. Past the largest agent it returns Count(), so callers
// test the index before reading.
uint32_t IChBuffStateBound(const TArray<BuffState>& states, uint32_t agent) {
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

BuffState* IChBuffStateFind(AgentId agent) {
    TArray<BuffState>& states = CharCliContextGet()->buffStates;
    const uint32_t index = IChBuffStateBound(states, agent);
    return index < states.Count() && states[index].agent == agent ? &states[index] : nullptr;
}

// Null (logged) for an agent id past the agent layer's limit.
BuffState* IChBuffStateGet(const char* op, AgentId agent) {
    if (agent >= CHAR_CLI_AGENT_LIMIT) {
        LogMsg(LOG_ERROR, "%s (agent %u): agent past its limit %u", op, agent, CHAR_CLI_AGENT_LIMIT);
        return nullptr;
    }
    TArray<BuffState>& states = CharCliContextGet()->buffStates;
    const uint32_t index = IChBuffStateBound(states, agent);
    if (index < states.Count() && states[index].agent == agent)
        return &states[index];
    const uint32_t count = states.Count();
    // Growing can move the storage, so Ptr() is read only afterwards, and a BuffState pointer
    // obtained before this call must not be used again.
    states.SetCount(count + 1);
    std::memmove(states.Ptr() + index + 1, states.Ptr() + index,
                 size_t(count - index) * sizeof(BuffState));
    // After the shift this slot still has the bytes of the state now one place higher, list
    // pointers included. Without zeroing, two states would own the same blocks; zeroed, it starts
    // with two empty lists.
    std::memset(&states[index], 0, sizeof(BuffState));
    states[index].agent = agent;
    return &states[index];
}

void IChBuffStateFree(BuffState& state) {
    MemFree(state.sources.data);
    MemFree(state.targets.data);
}

// The entries' buff id is their third word.
template <class T> uint32_t IChBuffBound(const CharCliBuffList& list, uint32_t buffId) {
    // The list is untyped, so T has to match what it holds: BuffSource for sources, BuffTarget for
    // targets.
    const T* entries = static_cast<const T*>(list.data);
    uint32_t low = 0, high = list.count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (entries[mid].buffId < buffId)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

template <class T> T* IChBuffFind(CharCliBuffList& list, uint32_t buffId) {
    const uint32_t index = IChBuffBound<T>(list, buffId);
    T* entries = static_cast<T*>(list.data);
    return index < list.count && entries[index].buffId == buffId ? &entries[index] : nullptr;
}

// Inserts at the buff id's lower bound; null when the list is full.
template <class T> T* IChBuffInsert(CharCliBuffList& list, const T& entry) {
    // Duplicates are not checked here; callers look the buff id up first.
    if (list.count >= CHAR_CLI_BUFF_LIMIT)
        return nullptr;
    // Capacity grows by 8 entries at a time: the first insert allocates 8, the ninth raises that
    // to 16. The block may move, so entries is taken from list.data only after this.
    if (list.count == list.alloc) {
        const uint32_t alloc = list.alloc + CHAR_BUFF_GROWTH;
        list.data = MemRealloc(list.data, size_t(alloc) * sizeof(T));
        list.alloc = alloc;
    }
    const uint32_t index = IChBuffBound<T>(list, entry.buffId);
    T* entries = static_cast<T*>(list.data);
    std::memmove(entries + index + 1, entries + index, size_t(list.count - index) * sizeof(T));
    entries[index] = entry;
    ++list.count;
    return &entries[index];
}

template <class T> void IChBuffErase(CharCliBuffList& list, T* entry) {
    T* entries = static_cast<T*>(list.data);
    const uint32_t index = uint32_t(entry - entries);
    // Closes the gap and keeps the order: erasing index 1 of 5 moves three entries down. The
    // capacity stays for later inserts, and the entry pointer then no longer refers to the erased
    // buff.
    std::memmove(entries + index, entries + index + 1, size_t(list.count - index - 1) * sizeof(T));
    --list.count;
}

// The member pointer picks which of the two lists to walk. An agent without a state reads as an
// empty list, and the index advances only when an entry is returned.
template <class T> const T* IChBuffEnum(CharCliBuffList BuffState::*member, AgentId agent,
                                        uint32_t* index) {
    const BuffState* state = IChBuffStateFind(agent);
    if (!state || *index >= (state->*member).count)
        return nullptr;
    return static_cast<const T*>((state->*member).data) + (*index)++;
}

void IChBuffTargetInsert(const char* op, AgentId targetAgent, const BuffTarget& entry) {
    BuffState* state = IChBuffStateGet(op, targetAgent);
    if (!state)
        return;
    if (IChBuffFind<BuffTarget>(state->targets, entry.buffId)) {
        LogMsg(LOG_ERROR, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
               int(targetAgent), int(entry.skill), int(entry.buffId));
        return;
    }
    const BuffTarget* added = IChBuffInsert(state->targets, entry);
    if (!added) {
        LogMsg(LOG_ERROR, "%s (agent %u, buffId %u): buff list full (%u)", op, targetAgent,
               entry.buffId, CHAR_CLI_BUFF_LIMIT);
        return;
    }
    // The message is a local and its entry pointer leads into the list's own storage, so a
    // receiver that needs the data later has to copy it.
    const CharCliBuffTargetMsg msg = {targetAgent, added};
    FrameBroadcast(UI_MSG_BUFF_TARGET_ADDED, &msg, nullptr);
}

} // namespace

void BuffSourceAdd(AgentId targetAgent, AgentId sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId) {
    // The entry is filed under the source agent and names the target: buff 42 cast by agent 5 on
    // agent 9 goes into the sources of 5. The matching entry in the targets of 9 is made
    // separately, by BuffTargetAdd.
    BuffState* state = IChBuffStateGet("BuffSourceAdd", sourceAgent);
    if (!state)
        return;
    if (IChBuffFind<BuffSource>(state->sources, buffId)) {
        LogMsg(LOG_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already",
               int(sourceAgent), int(skill));
        return;
    }
    const BuffSource* added =
        IChBuffInsert(state->sources, BuffSource{skill, value, buffId, targetAgent});
    if (!added) {
        LogMsg(LOG_ERROR, "BuffSourceAdd (agent %u, buffId %u): buff list full (%u)", sourceAgent,
               buffId, CHAR_CLI_BUFF_LIMIT);
        return;
    }
    const CharCliBuffSourceMsg msg = {sourceAgent, added};
    FrameBroadcast(UI_MSG_BUFF_SOURCE_ADDED, &msg, nullptr);
}

void BuffSourceRemove(AgentId sourceAgent, uint32_t buffId) {
    BuffState* state = IChBuffStateFind(sourceAgent);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent",
               int(sourceAgent), int(buffId));
        return;
    }
    BuffSource* entry = IChBuffFind<BuffSource>(state->sources, buffId);
    if (!entry) {
        LogMsg(LOG_ERROR, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent",
               int(sourceAgent), int(buffId));
        return;
    }
    // Erased before the broadcast, so a receiver that enumerates no longer finds it; the payload
    // therefore carries ids instead of the entry.
    IChBuffErase(state->sources, entry);
    const uint32_t payload[2] = {sourceAgent, buffId};
    FrameBroadcast(UI_MSG_BUFF_SOURCE_REMOVED, payload, nullptr);
}

void BuffTargetAdd(AgentId targetAgent, AgentId sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId) {
    IChBuffTargetInsert("BuffTargetAdd", targetAgent,
                        BuffTarget{skill, value, buffId, sourceAgent, 0.0f, 0});
}

void BuffTargetAddTimed(AgentId targetAgent, uint32_t skill, uint32_t value, uint32_t buffId,
                        float durationSec) {
    // Source agent 0 marks the buff as timed, which BuffTargetExtendTimed relies on; the duration
    // counts from the local clock read here.
    IChBuffTargetInsert("BuffTargetAddTimed", targetAgent,
                        BuffTarget{skill, value, buffId, 0, durationSec, TimeGetMs()});
}

void BuffTargetExtendTimed(AgentId targetAgent, uint32_t value, uint32_t buffId, float durationSec) {
    BuffState* state = IChBuffStateFind(targetAgent);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent",
               int(targetAgent), int(buffId));
        return;
    }
    BuffTarget* entry = IChBuffFind<BuffTarget>(state->targets, buffId);
    if (!entry) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent",
               int(targetAgent), int(buffId));
        return;
    }
    // Which buff the server extends is its data: a maintained one is logged, not fatal.
    if (entry->sourceAgent) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): !buffTarget->sourceAgent",
               int(targetAgent), int(buffId));
        return;
    }
    // The new duration replaces the old one and restarts from now: a 10 second buff extended by 6
    // after 8 seconds has 6 left, not 8. The buff id is unchanged, so the entry keeps its sorted
    // place.
    entry->durationSec = durationSec;
    entry->startMs = TimeGetMs();
    const CharCliBuffExtendedMsg msg = {buffId, value, durationSec};
    FrameBroadcast(UI_MSG_BUFF_EXTENDED, &msg, nullptr);
}

void BuffTargetRemove(AgentId targetAgent, uint32_t buffId) {
    BuffState* state = IChBuffStateFind(targetAgent);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent",
               int(targetAgent), int(buffId));
        return;
    }
    BuffTarget* entry = IChBuffFind<BuffTarget>(state->targets, buffId);
    if (!entry) {
        LogMsg(LOG_ERROR, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent",
               int(targetAgent), int(buffId));
        return;
    }
    IChBuffErase(state->targets, entry);
    // The data pointer is the buff id itself, not an address, so receivers must convert it back
    // and never dereference it.
    FrameBroadcast(UI_MSG_BUFF_TARGET_REMOVED, reinterpret_cast<const void*>(uintptr_t(buffId)),
                   nullptr);
}

void BuffRemoveAgent(AgentId agent) {
    TArray<BuffState>& states = CharCliContextGet()->buffStates;
    const uint32_t index = IChBuffStateBound(states, agent);
    if (index >= states.Count() || states[index].agent != agent)
        return;
    // The lists are freed first because the shift below overwrites the state that holds their only
    // pointers.
    IChBuffStateFree(states[index]);
    const uint32_t count = states.Count();
    std::memmove(states.Ptr() + index, states.Ptr() + index + 1,
                 size_t(count - index - 1) * sizeof(BuffState));
    // After the shift the last slot is a byte copy of its neighbour, so it is dropped without
    // freeing its lists, which the neighbour now owns.
    states.Shrink(count - 1);
}

// Works on the context passed in, not the current one, and sends no removal messages.
void BuffClear(CharCliContext* context) {
    TArray<BuffState>& states = context->buffStates;
    for (BuffState& state : states)
        IChBuffStateFree(state);
    states.Clear();
}

const BuffSource* BuffSourceEnum(AgentId agent, uint32_t* index) {
    return IChBuffEnum<BuffSource>(&BuffState::sources, agent, index);
}

const BuffTarget* BuffTargetEnum(AgentId agent, uint32_t* index) {
    return IChBuffEnum<BuffTarget>(&BuffState::targets, agent, index);
}
