// The party client as its neighbours include it: the party client's API, the lookups
// the character client and the agent views use, and the test settings their tests use.
#pragma once

#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Party/Cli/PyCliSearch.h"

#include <cstdint>

// Whether the hero is in the party (0: the own party), with its position.
bool PartyCliFindHero(uint32_t party, uint32_t agent, uint32_t* index);
bool PartyCliOwnHasPlayer(uint32_t playerId);
// A henchman or hero of the own party.
bool PartyCliOwnHasAgent(uint32_t agent);

// ----- Test settings (other modules' tests)
// Resets the party client and starts the log of team-agent and mark calls.
void PartyCliTestReset();
// A player, or an agent (as henchman and hero), of an own party made on first use.
void PartyCliTestAddPlayer(uint32_t playerId);
void PartyCliTestAddAgent(uint32_t agent);
// Team-agent calls {added, party, agent} and marks {player id, value}, in call order.
struct PartyCliTestMinionCall {
    bool added;
    uint32_t team;
    uint32_t agent;
};
uint32_t PartyCliTestMinionCallCount();
PartyCliTestMinionCall PartyCliTestMinionCallGet(uint32_t index);
struct PartyCliTestMark {
    uint32_t playerId;
    uint32_t value;
};
uint32_t PartyCliTestMarkCount();
PartyCliTestMark PartyCliTestMarkGet(uint32_t index);
