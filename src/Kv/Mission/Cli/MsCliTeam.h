// The teams of a game map (the parties that take part, with the account or guild behind
// each) and the score box entries of the match. Both live in the mission context, are
// filled by the server's messages and emptied by the mission reset.
#pragma once

#include "Kv/Guild/Cli/GuCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"

#include <cstdint>

enum : uint32_t {
    TEAM_PARTY_FLAG_ACCOUNT = 1,
    TEAM_PARTY_FLAG_GUILD = 2,
    TEAM_PARTY_FLAG_TABARD = 4, // the guild's tabard is known
};

constexpr uint32_t MSN_TEAM_NAME_CHARS = 20;
constexpr uint32_t MSN_GUILD_NAME_CHARS = 32;
constexpr uint32_t MSN_GUILD_TAG_CHARS = 5;
constexpr uint32_t MSN_SCORE_TEXT_CHARS = 122;

struct MsnTeamAccount {
    uint32_t valueA, valueB;
    char16_t name[MSN_TEAM_NAME_CHARS];
};

struct MsnTeamGuild {
    uint32_t valueA, valueB;
    GuildCliTabard tabard;
    char16_t name[MSN_GUILD_NAME_CHARS];
    char16_t tag[MSN_GUILD_TAG_CHARS];
};

// A party of the match; its key is the team token, which several parties may share.
struct MsnTeamParty : THashKeyVal<uint32_t> {
    THashLink<MsnTeamParty> link;
    uint32_t partyId;
    uint32_t flags; // TEAM_PARTY_FLAG_*
    uint32_t color; // team colour id, 0: none
    uint32_t byteValue;
    char16_t name[MSN_TEAM_NAME_CHARS];
    MsnTeamAccount* account; // owned, null until the server sends it
    MsnTeamGuild* guild;     // owned, null until the server sends it
};

struct MsnTeam {
    TArray<MsnTeamParty*> m_tableByPartyId{64}; // null where no party
    THash<MsnTeamParty, THashKeyVal<uint32_t>> byToken{
        LinkOffset<MsnTeamParty>(&MsnTeamParty::link)};
    uint32_t count;
};

enum : uint32_t {
    MSN_SCORE_FLAG_TIMER = 2,
    MSN_SCORE_FLAG_RUNNING = 8,
};

struct MsnScoreEntry {
    uint32_t flags;  // MSN_SCORE_FLAG_*
    uint32_t limit;  // ms; 0 counts up
    char16_t* text1; // owned, null when empty
    uint32_t value;
    char16_t* text2; // owned, null when empty
    uint32_t value2, value3, value4;
    uint32_t timer; // while running the start (TimeGetMs), else the elapsed ms
};

struct MsnScore {
    TArray<MsnScoreEntry*> entries{64}; // null where no entry
};

// The score entry message 0x1A5 as unpacked; UI_MSG_MISSION_SCORE_SET points at it.
struct MsnScoreMsg {
    uint32_t id;
    uint32_t index, flags, limit;
    char16_t text1[MSN_SCORE_TEXT_CHARS];
    uint32_t value;
    char16_t text2[MSN_SCORE_TEXT_CHARS];
    uint32_t value2, value3, value4;
};

enum : uint32_t {
    UI_MSG_MISSION_SCORE_SET = 0x100000AF, // MissionCliScoreSetMsg
    UI_MSG_SCORE_REMOVE = 0x100000B0,      // {index}
};
struct MissionCliScoreSetMsg {
    uint32_t index;
    const MsnScoreMsg* values;
};

// The table's own lookup: null beyond the array or for an empty slot.
MsnTeamParty* MsnTeamGetParty(uint32_t partyId);
// The first party with the token, in the order the server added them; no map check.
MsnTeamParty* MsnTeamFind(uint32_t token);
// Adds the party (0x1AC); a party id already in the table is logged and dropped.
void MsnTeamAddParty(uint32_t partyId, uint32_t token, uint32_t flags, uint32_t color,
                     uint32_t byteValue, const char16_t* name);
// The guild block of a party (0x1AD), made when missing.
MsnTeamGuild* MsnTeamGetGuild(MsnTeamParty* party);
// Frees both tables' records (the mission reset and the context's end).
struct MissionCliContext;
void IMsnTeamReset(MissionCliContext* context);

// ----- The team functions; all but MissionCliValidateTeam assert a game map.
// A coded text: text 3 without a party, else 8 (account name), 2654 (guild name and
// tag) or 2656 (party name).
const char16_t* MissionCliTeamGetName(uint32_t partyId);
uint32_t MissionCliTeamGetColor(uint32_t partyId);
uint32_t MissionCliTeamGetValueA(uint32_t partyId);
uint32_t MissionCliTeamGetValueB(uint32_t partyId);
// The guild's tabard, only when the party has TEAM_PARTY_FLAG_TABARD.
const GuildCliTabard* MissionCliTeamGetTabard(uint32_t partyId);
// 7 without a party.
uint32_t MissionCliTeamGetByteValue(uint32_t partyId);
uint32_t MissionCliTeamGetCount();
// The party id of the n-th party (from 0) with the token; 0 when none.
uint32_t MissionCliFindTeam(uint32_t token, uint32_t n);
// Fills up to maxKeys party ids of the token's parties; returns how many.
uint32_t MissionCliFindTeam(uint32_t owner, uint32_t* keys, uint32_t maxKeys);
bool MissionCliValidateTeam(uint32_t token);
// Appends every party's token, in the order the server added them.
void MissionCliEnumTeams(TArray<uint32_t>* tokens);
// Appends each team's token once (parties may share one), in the order the server added them.
void MissionCliGetTeamTokens(TArray<uint32_t>* tokens);
// The match standing of a party: its rank (0 none) and rating (0 none) are values A and B,
// its region the byte value (7 when not known).
uint32_t MissionCliTeamGetRank(uint32_t partyId);
uint32_t MissionCliTeamGetRating(uint32_t partyId);
uint32_t MissionCliTeamGetRegion(uint32_t partyId);

// ms: 0 without an entry or timer; counting up the elapsed time, else what is left of
// the limit.
uint32_t MissionCliScoreGetTime(uint32_t index);

// ----- Receive procedures of the team and score messages (rows in MsCliMsg.cpp).
uint32_t MissionCliOnTeamParty(const void* msg, void*);   // 0x1AC
uint32_t MissionCliOnTeamAccount(const void* msg, void*); // 0x1AB
uint32_t MissionCliOnTeamGuild(const void* msg, void*);   // 0x1AD
uint32_t MissionCliOnScoreSet(const void* msg, void*);    // 0x1A5
uint32_t MissionCliOnScoreRemove(const void* msg, void*); // 0x1A6
uint32_t MissionCliOnScoreResume(const void* msg, void*); // 0x1A7
uint32_t MissionCliOnScoreStop(const void* msg, void*);   // 0x1A8
