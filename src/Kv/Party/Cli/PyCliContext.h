// The party client's module context (per-thread context slot 19) and the records the
// UI reads through the query functions. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/List.h"

#include <cstdint>

constexpr uint32_t PARTY_RESULTS = 81;       // result codes; 81 itself: no refusal
constexpr uint32_t PARTY_SEARCH_RESULTS = 8; // search result codes; 8: none
constexpr uint32_t PARTY_BATTLE_SLOTS = 20;
constexpr uint32_t PARTY_SUMMARY_MAX = 16;
constexpr uint32_t PARTY_HENCHMAN_NAME_CHARS = 20;
constexpr uint32_t PARTY_BATTLE_NAME_CHARS = 32;
constexpr uint32_t PARTY_SEARCH_DESCRIPTION_CHARS = 32;
constexpr uint32_t PARTY_SEARCH_NAME_CHARS = 20;

enum : uint32_t {
    PARTY_FLAG_START_PENDING = 0x001,
    PARTY_FLAG_WAIT_CANCEL_PENDING = 0x002,
    PARTY_FLAG_TRAVEL_PENDING = 0x004,
    PARTY_FLAG_NOTICE = 0x008,
    PARTY_FLAG_MISSION_MODE = 0x010,
    PARTY_FLAG_REDIRECT = 0x020,
    PARTY_FLAG_STARTED = 0x040,
    PARTY_FLAG_LEADER = 0x080,
    PARTY_FLAG_100 = 0x100,
    PARTY_FLAGS_REQUEST =
        PARTY_FLAG_START_PENDING | PARTY_FLAG_WAIT_CANCEL_PENDING | PARTY_FLAG_TRAVEL_PENDING,
};

// Player entry state bits.
enum : uint32_t {
    PARTY_PLAYER_STATE_1 = 0x1,
    PARTY_PLAYER_STATE_2 = 0x2,
    PARTY_PLAYER_STATE_4 = 0x4,
};

// Member kinds.
enum : uint32_t {
    PARTY_MEMBER_PLAYER = 0,
    PARTY_MEMBER_AGENT = 1, // hero, henchman or team agent
};

namespace PartyClient {

struct PlayerEntry {
    uint32_t playerId;
    uint32_t mark;
    uint32_t state;
};

struct HenchmanEntry {
    uint32_t agent;
    char16_t name[PARTY_HENCHMAN_NAME_CHARS];
    uint32_t a;
    uint32_t b;
};

struct HeroEntry {
    uint32_t agent;
    uint32_t owner;
    uint32_t value;
    uint32_t zero[2];
    uint32_t last;
};

struct MemberEntry {
    uint32_t position;
    uint32_t kind;
    uint32_t id;
};

struct MemberIndex {
    uint32_t id;
    uint32_t position;
};

struct Party {
    uint32_t partyId = 0;
    TArray<PlayerEntry> players{21};
    TArray<HenchmanEntry> henchmen{4};
    TArray<HeroEntry> heroes{10};
    TArray<uint32_t> teamAgents{64};
    TArray<MemberEntry> members{21};
    TArray<MemberIndex> membersByAgent{32};
    TArray<MemberIndex> membersByPlayer{32};
    uint32_t partyValue = 0;
    uint32_t dirty = 0;
    TLink<Party> link;
};

struct BattleEntry {
    uint32_t index;
    uint32_t kind;
    char16_t name[PARTY_BATTLE_NAME_CHARS];
    uint32_t value;
    uint32_t value8;
    uint32_t tournament;
};

struct SearchParty {
    uint32_t searchId;
    uint32_t mode;
    uint32_t e;
    uint32_t district;
    uint32_t districtLanguage;
    uint32_t c;
    uint32_t d;
    char16_t description[PARTY_SEARCH_DESCRIPTION_CHARS];
    char16_t name[PARTY_SEARCH_NAME_CHARS];
    uint32_t f, g, h;
    uint32_t i;
};

struct SummaryRow {
    uint32_t value[3];
};

} // namespace PartyClient

struct PartyCliSearchState {
    uint32_t ownSearchId = 0;
    CBitArray sentRequests{64};
    CBitArray receivedRequests{64};
    TArray<PartyClient::SearchParty*> parties{64};
};

struct PartyCliContext {
    uint32_t contextFlags = 0; // bit 0: the summary lists are valid
    TArray<PartyClient::BattleEntry*> battles{64};
    uint32_t partyFlags = 0;
    uint32_t waitOption = 0;
    TList<PartyClient::Party> invitesIn{LinkOffset<PartyClient::Party>(&PartyClient::Party::link)};
    uint32_t invitesInCount = 0;
    TList<PartyClient::Party> invitesOut{LinkOffset<PartyClient::Party>(&PartyClient::Party::link)};
    uint32_t invitesOutCount = 0;
    uint32_t m_membershipLockRefCount = 0;
    TArray<PartyClient::Party*> parties{64};
    PartyClient::Party* m_partyBuilding = nullptr;
    PartyClient::Party* m_partyClient = nullptr;
    uint32_t waitState = 0;
    uint32_t reserved = 0;
    CBlockPool partyPool;
    TArray<uint32_t> markedPlayers{64};
    TArray<uint32_t> summaryIds{64};
    TArray<PartyClient::SummaryRow> summaryRows{21};
    PartyCliSearchState search;
};

// The slot's procedures, registered by start-up.
void* PartyCliContextCreate();
void PartyCliContextDestroy(void* value);

// The thread's context; one process-wide context where slot 19 is not registered
// (other modules' tests).
PartyCliContext* IPyCliGet();
// Pool records.
PartyClient::Party* IPyCliPartyNew(PartyCliContext* context, uint32_t partyId);
void IPyCliPartyFree(PartyCliContext* context, PartyClient::Party* party);
// Releases the parties, battles, marks, summaries and search records; zeroes the state
// a reset zeroes.
void IPyCliResetState(PartyCliContext* context);
// The search records (the search part's).
void IPyCliSearchClear(PartyCliSearchState* search);

// ----- Shared by the party client's files
// Sends a client message record (the test seam's procedure when armed).
void IPyCliSend(const void* record, uint32_t bytes);
// The agent views through the installed calls.
void IPyCliRefreshCharacter(uint32_t agent);
void IPyCliRefreshCharacters();
uint32_t IPyCliPlayerGetAgent(uint32_t playerId);
// Party 0 is the own party; null for an id past the table or an empty slot.
PartyClient::Party* IPyCliFind(PartyCliContext* context, uint32_t party);
// The party id a payload reports: 0 for the own party.
uint32_t IPyCliReportId(const PartyCliContext* context, uint32_t party);
// The membership lock; the change from 0 to 1 and back is announced.
void IPyCliLockRaise(PartyCliContext* context);
void IPyCliLockLower(PartyCliContext* context, const char* op);
