// The party client: the client's copy of the parties the game server tells it about,
// the battle list, the leader's request state and the formation summaries. The UI
// reads it through the queries and acts through the commands, each of which sends one
// client message. A party argument is a party id, 0 the own party. Game thread only.
#pragma once

#include "Kv/Party/Cli/PyCliContext.h"

#include <cstdint>

// UI messages (broadcast with FrameBroadcast; payloads below).
enum : uint32_t {
    UI_MSG_PARTY_OWN_PARTY = 0x10000112,             // {party id, leader}
    UI_MSG_PARTY_PLAYER_MARK = 0x10000113,           // {player id, mark, cleared player id}
    UI_MSG_PARTY_BATTLES_CHANGED = 0x10000114,       // none
    UI_MSG_PARTY_START_RESULT = 0x10000115,          // PartyCliResultMsg
    UI_MSG_PARTY_STARTED = 0x10000116,               // {0 or 1}
    UI_MSG_PARTY_RESULT = 0x10000117,                // PartyCliResultMsg
    UI_MSG_PARTY_MISSION_MODE = 0x10000118,          // {mode}
    UI_MSG_PARTY_HENCHMAN_ADDED = 0x10000119,        // PartyCliHenchmanMsg
    UI_MSG_PARTY_HENCHMAN_REMOVED = 0x1000011a,      // {party, agent}
    UI_MSG_PARTY_HENCHMEN_CLEARED = 0x1000011b,      // {party}
    UI_MSG_PARTY_HERO_ADDED = 0x1000011c,            // PartyCliHeroMsg
    UI_MSG_PARTY_HERO_REMOVED = 0x1000011d,          // {party, hero agent, owner, hero value}
    UI_MSG_PARTY_INVITE_IN_ADDED = 0x1000011e,       // {party}
    UI_MSG_PARTY_INVITE_OUT_ADDED = 0x1000011f,      // {party}
    UI_MSG_PARTY_LEADER = 0x10000120,                // none
    UI_MSG_PARTY_PLAYER_ADDED = 0x10000121,          // PartyCliPlayerMsg
    UI_MSG_PARTY_PLAYER_STATE1_SET = 0x10000122,     // PartyCliPlayerMsg
    UI_MSG_PARTY_PLAYER_STATE4_CLEARED = 0x10000123, // PartyCliPlayerMsg
    UI_MSG_PARTY_PLAYER_STATE1_CLEARED = 0x10000124, // PartyCliPlayerMsg
    UI_MSG_PARTY_PLAYER_STATE4_SET = 0x10000125,     // PartyCliPlayerMsg
    UI_MSG_PARTY_PLAYER_REMOVED = 0x10000126,        // {party, player id}
    UI_MSG_PARTY_PLAYER_STATE2 = 0x10000127,         // PartyCliPlayerMsg
    UI_MSG_PARTY_MEMBERSHIP_LOCK = 0x10000128,       // {0 or 1}
    UI_MSG_PARTY_FLAG100 = 0x10000129,               // none
    UI_MSG_PARTY_WAIT_CANCEL_RESULT = 0x1000012a,    // PartyCliResultMsg
    UI_MSG_PARTY_NOTICE = 0x1000012b,                // PartyCliNoticeMsg
    UI_MSG_PARTY_SUMMARY = 0x1000012c,               // PartyCliSummaryMsg
    UI_MSG_PARTY_REDIRECT = 0x1000012d,              // none
    UI_MSG_PARTY_WAITING = 0x1000012e,               // {0 or 1}
    UI_MSG_PARTY_INVITE_REMOVED = 0x1000012f,        // {party, reason 0 to 3}
    UI_MSG_PARTY_VALUE = 0x10000130,                 // {party, value}
    UI_MSG_PARTY_TRAVEL_RESULT = 0x10000138,         // PartyCliTravelResultMsg
    UI_MSG_PARTY_TEAM_AGENT_ADDED = 0x10000139,      // PartyCliTeamAgentMsg
    UI_MSG_PARTY_TEAM_AGENT_REMOVED = 0x1000013a,    // {party, agent}
    UI_MSG_PARTY_SEARCH_RESULT = 0x1000013c,         // PartyCliResultMsg {search code, text}
};

// Payloads that carry entries or texts hold pointers, valid until the next party message.
struct PartyCliResultMsg {
    uint32_t code;
    const char16_t* text;
};
struct PartyCliTravelResultMsg {
    uint32_t code;       // 81: none
    uint32_t searchCode; // 8: none
    const char16_t* text;
};
struct PartyCliPlayerMsg {
    uint32_t party;
    const PartyClient::PlayerEntry* entry;
};
struct PartyCliHenchmanMsg {
    uint32_t party;
    const PartyClient::HenchmanEntry* entry;
};
struct PartyCliHeroMsg {
    uint32_t party;
    const PartyClient::HeroEntry* entry;
};
struct PartyCliTeamAgentMsg {
    uint32_t party;
    const uint32_t* agent;
};
struct PartyCliNoticeMsg {
    const char16_t* text;
    uint32_t value;
    uint32_t value2;
};
struct PartyCliSummaryMsg {
    const TArray<uint32_t>* ids;
    const TArray<PartyClient::SummaryRow>* rows;
};

// ----- Queries
uint32_t PartyCliGetOwnPartyId();
uint32_t PartyCliGetPlayerCount(uint32_t party);
const PartyClient::PlayerEntry* PartyCliGetPlayer(uint32_t party, uint32_t position);
uint32_t PartyCliGetHeroCount(uint32_t party);
const PartyClient::HeroEntry* PartyCliGetHero(uint32_t party, uint32_t position);
uint32_t PartyCliGetHenchmanCount(uint32_t party);
const PartyClient::HenchmanEntry* PartyCliGetHenchman(uint32_t party, uint32_t position);
uint32_t PartyCliGetTeamAgentCount(uint32_t party);
const uint32_t* PartyCliGetTeamAgent(uint32_t party, uint32_t position);
// The position is 0 when absent (position may be null).
bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, uint32_t* position);
bool PartyCliFindHenchman(uint32_t party, uint32_t agent, uint32_t* position);
bool PartyCliFindHeroOwner(uint32_t party, uint32_t heroAgent, uint32_t* owner);
// Members are rebuilt first when the party changed.
const PartyClient::MemberEntry* PartyCliGetMember(uint32_t party, uint32_t position);
const PartyClient::MemberEntry* PartyCliGetMemberByAgent(uint32_t party, uint32_t agent);
const PartyClient::MemberEntry* PartyCliGetMemberByPlayer(uint32_t party, uint32_t playerId);
uint32_t PartyCliGetMemberCount(uint32_t party);
uint32_t PartyCliGetPartyValue(uint32_t party);
// True without the party; a missing player is logged and reads false.
bool PartyCliIsPlayerStateBit2(uint32_t party, uint32_t playerId);
// n = 0: the newest.
const PartyClient::PlayerEntry* PartyCliGetMarkedPlayer(uint32_t n);
bool PartyCliIsLeader();
bool PartyCliIsFlag40();
bool PartyCliIsFlag100();
uint32_t PartyCliGetMissionMode();
bool PartyCliIsMembershipLocked();
bool PartyCliIsWaiting();
bool PartyCliIsBusy();
bool PartyCliIsPlayerInvited(uint32_t playerId);
void PartyCliGetInvitesIn(TArray<uint32_t>* ids);
void PartyCliGetInvitesOut(TArray<uint32_t>* ids);
const PartyClient::BattleEntry* PartyCliBattleGet(uint32_t index);
const PartyClient::BattleEntry* PartyCliBattleEnum(uint32_t* position);
// The result code's coded text (a code without text, or past the table: text 2599).
const char16_t* PartyCliGetResultText(uint32_t code);
const char16_t* PartyCliGetSearchResultText(uint32_t searchCode);

// ----- Commands
void PartyCliStart();
void PartyCliStop();
void PartyCliRequestSummary();
void PartyCliSetMissionMode(uint32_t mode);
void PartyCliAcceptInvite(uint32_t party);
void PartyCliCancelInvite(uint32_t party);
void PartyCliDeclineInvite(uint32_t party);
void PartyCliInviteAgent(uint32_t agent);
void PartyCliInvitePlayer(uint32_t playerId);
void PartyCliInviteByName(const char16_t* name);
void PartyCliLeave();
void PartyCliCancelWait();
void PartyCliEnterBattle(uint32_t index, const char16_t* text);
void PartyCliEnterTournament(uint32_t tournament);
void PartyCliTravel(uint32_t mission, uint32_t value, uint32_t value2);
void PartyCliTravelDefault(uint32_t value);
void PartyCliRedirect();
void PartyCliRemoveHenchman(uint32_t agent);
void PartyCliKickPlayer(uint32_t playerId);
void PartyCliSetPlayerStateBit2(uint32_t value);
void PartyCliTravelToKey(const uint8_t key[16], uint32_t value);
void PartyCliTravelToMap(uint32_t map, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void PartyCliTravelKind2(uint32_t value);

// ----- Calls from other modules
// The character client: a player's mark in the own party (0 clears it).
void PartyCliSetPlayerMark(uint32_t playerId, uint32_t value);
// The character client, for each party its team maps an agent to, on a game map.
void PartyCliAddTeamAgent(uint32_t party, uint32_t agent);
void PartyCliRemoveTeamAgent(uint32_t party, uint32_t agent);
// Run by the mission client's reset chain.
void PartyCliReset();

// ----- Neighbours above this library, installed by start-up (null: nothing).
struct PartyCliUpperCalls {
    void (*refreshCharacter)(uint32_t agent); // AvRefreshCharacter
    void (*refreshCharacters)();              // AvRefreshCharacters
    uint32_t (*playerGetAgent)(uint32_t playerId); // the character client's, 0 unknown
};
void PartyCliInstallUpperCalls(const PartyCliUpperCalls* calls);
const PartyCliUpperCalls* PartyCliGetUpperCalls(); // null when none installed

// ----- Seams armed only by tests and the fuzz target
// Every client message goes here instead of the game connection: the record of 32-bit
// slots with inline texts and its size.
using PartyCliSendProc = void (*)(const void* record, uint32_t bytes);
void PartyCliTestSetSend(PartyCliSendProc proc);
