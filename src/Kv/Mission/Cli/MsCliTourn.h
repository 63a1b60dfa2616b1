// Tournaments: the client's copy of the automated tournaments the game server announces
// (a table replaced whole through batches), the player's registrations, each round's
// matches, and the banner that tells when the next tournament the player is registered
// for starts.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_TOURN_BANNER = 0x1000013B,  // MissionCliTournBannerMsg
    UI_MSG_TOURN_LIST = 0x1000015B,    // no payload
    UI_MSG_TOURN_MATCHES = 0x1000015C, // MissionCliTournMatchesMsg
};
// Tournament ids size the tables: larger ones are logged and dropped.
constexpr uint32_t MS_TOURN_ID_LIMIT = 65536;
// A round's matches are asked for again only after this long ...
constexpr uint32_t MS_TOURN_REQUEST_MS = 2000;
// ... and in full (value 0) once the last request is this old.
constexpr uint32_t MS_TOURN_STALE_MS = 60001;

struct MissionCliTournMatch {
    uint32_t value1;
    char16_t name[32];
    char16_t tag[5];
    int32_t opponent;   // -1: none
    uint32_t statsA[6]; // the message's fields 5, 6, 7, 8, 10, 9
    uint32_t statsB[6]; // fields 11, 12, 13, 14, 16, 15
    uint32_t value17, value18, value19;
    uint32_t position; // 1-based within the round
    uint32_t value20;
};

struct MissionCliTournRound {
    uint32_t requestMs; // the last request or attach; 0: never
    uint32_t value;     // echoed in requests
    TArray<MissionCliTournMatch*> matches{64};
};

// The record keeps the message's fields (words 0..21); the windows interpret the words
// this client has no use for.
struct MissionCliTourn {
    uint32_t id;
    uint32_t kind; // 1: shown in missions of type 4, 0: in those of type 15
    uint32_t nameId;
    uint32_t value3;
    uint32_t value4, value5;
    uint32_t start; // server seconds
    uint32_t value7, value8;
    uint32_t scheduleA;
    uint32_t scheduleKind; // 0..4
    uint32_t scheduleB;
    uint32_t values12[5];
    uint32_t challengeCode; // 0: none
    uint32_t value18, value19;
    uint32_t value20;
    uint32_t state; // 1, 2 or 3 give a banner
    TArray<MissionCliTournRound*> rounds{64};
    uint32_t clockBase; // local seconds minus server seconds at arrival
};

struct MissionCliTournReg {
    uint32_t key; // tournament id
    uint32_t type;
    uint32_t value;
    char16_t name[32];
};

struct MissionCliTournBannerMsg {
    const char16_t* text; // null: no banner
    uint32_t kind;
    uint32_t id;
    uint32_t remaining; // seconds
};

struct MissionCliTournMatchesMsg {
    uint32_t id;
    uint32_t round;
};

// ----- The current table (the one the UI reads; during a batch, the old one).
const MissionCliTourn* MissionCliTournGet(uint32_t id);
// The next live tournament from *index on; *index moves past it.
const MissionCliTourn* MissionCliTournEnum(uint32_t* index);
uint32_t MissionCliTournGetCount();
// The type of the first registration with the key; 0 when none.
uint32_t MissionCliTournGetRegistrationType(uint32_t key);
const MissionCliTournMatch* MissionCliTournGetMatch(uint32_t id, uint32_t round, uint32_t index);
uint32_t MissionCliTournGetMatchCount(uint32_t id, uint32_t round);
// Sends 0x95 for the round and returns 0, or returns the milliseconds since the last
// request when that was less than 2 s ago.
uint32_t MissionCliTournRequestMatches(uint32_t id, uint32_t round);
// Recomputes the banner (also the party client's refresh when its wait state changes).
void MissionCliTournUpdateBanner();

// The rows' procedures of the tournament messages 0x16E-0x178.
uint32_t IMsCliOnTournBegin(const void* msg, void* param);
uint32_t IMsCliOnTournEnd(const void* msg, void* param);
uint32_t IMsCliOnTournAdd(const void* msg, void* param);
uint32_t IMsCliOnTournRemove(const void* msg, void* param);
uint32_t IMsCliOnTournDropRounds(const void* msg, void* param);
uint32_t IMsCliOnTournReplace(const void* msg, void* param);
uint32_t IMsCliOnTournRegAdd(const void* msg, void* param);
uint32_t IMsCliOnTournRegRemove(const void* msg, void* param);
uint32_t IMsCliOnTournRegUpdate(const void* msg, void* param);
uint32_t IMsCliOnTournMatch(const void* msg, void* param);
uint32_t IMsCliOnTournAttach(const void* msg, void* param);

struct MissionCliContext;
// Frees both tables, the registrations and the pending matches (the mission reset, the
// context's end); the UI is not told.
void IMsCliTournFree(MissionCliContext* context);

// Test setting: a tournament in the current table, as a batch would leave it.
void MissionCliTestAddTourn(uint32_t id, uint32_t challengeCode);
