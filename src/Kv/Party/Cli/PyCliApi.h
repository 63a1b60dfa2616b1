// The party client's lookups and minion records that the character client uses. A
// stand-in: tests set the own party and read the minion and mark logs.
#pragma once

#include <cstdint>

// Whether the player, henchman or hero is in the party (0: the own party), with its index.
bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, uint32_t* index);
bool PartyCliFindHenchman(uint32_t party, uint32_t agent, uint32_t* index);
bool PartyCliFindHero(uint32_t party, uint32_t agent, uint32_t* index);
bool PartyCliOwnHasPlayer(uint32_t playerId);
bool PartyCliOwnHasAgent(uint32_t agent);
void PartyCliTeamAddMinion(uint32_t team, uint32_t agent);
void PartyCliTeamRemoveMinion(uint32_t team, uint32_t agent);
// A player's mark in the own party (0 clears it).
void PartyCliSetPlayerMark(uint32_t playerId, uint32_t value);

// Test settings and the log of minion calls {added, team, agent}.
struct PartyCliTestMinionCall {
    bool added;
    uint32_t team;
    uint32_t agent;
};
void PartyCliTestReset();
void PartyCliTestAddPlayer(uint32_t playerId);
void PartyCliTestAddAgent(uint32_t agent); // a henchman or hero of the own party
uint32_t PartyCliTestMinionCallCount();
PartyCliTestMinionCall PartyCliTestMinionCallGet(uint32_t index);
// The marks set, {player id, value} in call order.
struct PartyCliTestMark {
    uint32_t playerId;
    uint32_t value;
};
uint32_t PartyCliTestMarkCount();
PartyCliTestMark PartyCliTestMarkGet(uint32_t index);

// Run by the mission client's reset chain; empty until the party client exists.
void PartyCliReset();
