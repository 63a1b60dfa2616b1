/*
 * Answers party lookups from two plain id lists that tests fill, and records the minion and mark
 * calls in order so tests can read them back. One function-static object holds all of it, made on
 * first use. PartyCliTestReset empties the lists and belongs at the start of a test, as nothing
 * else here clears them.
 */
#include "Kv/Party/Cli/PyCliApi.h"

#include "Base/Rtl/Array.h"

namespace {

struct PyCliStandIn {
    TArray<uint32_t> players{8};
    TArray<uint32_t> agents{8};
    TArray<PartyCliTestMinionCall> minionCalls{8};
    TArray<PartyCliTestMark> marks{8};
};

PyCliStandIn& IPyCliState() {
    static PyCliStandIn state;
    return state;
}

// Writes *index only on a match, and accepts a null index from callers that want just yes or no.
// With a duplicate the first position wins.
bool IPyCliFind(const TArray<uint32_t>& list, uint32_t id, uint32_t* index) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i] == id) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

} // namespace

bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, uint32_t* index) {
    // Only party 0, the own party, has entries here; any other id finds nothing.
    return !party && IPyCliFind(IPyCliState().players, playerId, index);
}

bool PartyCliFindHenchman(uint32_t party, uint32_t agent, uint32_t* index) {
    return !party && IPyCliFind(IPyCliState().agents, agent, index);
}

bool PartyCliFindHero(uint32_t party, uint32_t agent, uint32_t* index) {
    // Shares the agents list with the henchman lookup, so an added agent is found as both, at the
    // same position.
    return !party && IPyCliFind(IPyCliState().agents, agent, index);
}

bool PartyCliOwnHasPlayer(uint32_t playerId) {
    return IPyCliFind(IPyCliState().players, playerId, nullptr);
}

bool PartyCliOwnHasAgent(uint32_t agent) {
    return IPyCliFind(IPyCliState().agents, agent, nullptr);
}

void PartyCliTeamAddMinion(uint32_t team, uint32_t agent) {
    IPyCliState().minionCalls.Add({true, team, agent});
}

void PartyCliTeamRemoveMinion(uint32_t team, uint32_t agent) {
    IPyCliState().minionCalls.Add({false, team, agent});
}

void PartyCliSetPlayerMark(uint32_t playerId, uint32_t value) {
    IPyCliState().marks.Add({playerId, value});
}

void PartyCliTestReset() {
    PyCliStandIn& state = IPyCliState();
    state.players.Clear();
    state.agents.Clear();
    state.minionCalls.Clear();
    state.marks.Clear();
}

void PartyCliTestAddPlayer(uint32_t playerId) {
    IPyCliState().players.Add(playerId);
}

void PartyCliTestAddAgent(uint32_t agent) {
    IPyCliState().agents.Add(agent);
}

uint32_t PartyCliTestMinionCallCount() {
    return IPyCliState().minionCalls.Count();
}

PartyCliTestMinionCall PartyCliTestMinionCallGet(uint32_t index) {
    return IPyCliState().minionCalls[index];
}

uint32_t PartyCliTestMarkCount() {
    return IPyCliState().marks.Count();
}

PartyCliTestMark PartyCliTestMarkGet(uint32_t index) {
    return IPyCliState().marks[index];
}

void PartyCliReset() {}
