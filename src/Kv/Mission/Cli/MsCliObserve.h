// The games the player may watch as an observer, as the game server lists them on
// request, and the request to observe one. The list the UI sees changes only when the
// server says it is complete.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"

#include <cstdint>

constexpr uint32_t MISSION_OBSERVE_TEAMS = 2;
constexpr uint32_t MISSION_OBSERVE_NAME_CHARS = 48;
// A list request less than this long after the last one only re-announces the list.
constexpr uint32_t MISSION_OBSERVE_REQUEST_MS = 15000;

enum : uint32_t {
    UI_MSG_OBSERVE_LIST = 0x1000010D, // no payload
};

// The values' meaning is the game browser's.
struct MissionCliObserveTeam {
    uint32_t value;      // the group's second field
    uint32_t bit0, bit1; // bits 0 and 1 of the group's first field
    uint32_t values[7];  // the group's fields three to nine
    const char16_t* name;
};

struct MissionCliObserveGame {
    uint32_t gameKey;
    uint32_t value16[2];
    uint32_t value8[3];
    uint32_t teamCount; // 0..2; the entries past it are zero
    MissionCliObserveTeam teams[MISSION_OBSERVE_TEAMS];
};

struct MsCliObserveRecord : THashKeyVal<uint32_t> {
    THashLink<MsCliObserveRecord> link;
    MissionCliObserveGame game;
    char16_t* names; // owned: the team names one after another, each terminated
};

struct MsCliObserveTable {
    TArray<MsCliObserveRecord*> pending{8}; // since the last complete list
    THash<MsCliObserveRecord, THashKeyVal<uint32_t>> visible{
        LinkOffset<MsCliObserveRecord>(&MsCliObserveRecord::link)};
    TArray<MsCliObserveRecord*> visibleByIndex{8}; // in arrival order
};

void MissionCliObserveRequestList();
uint32_t MissionCliObserveGetCount();
// Null past the count, or for a key not in the list.
const MissionCliObserveGame* MissionCliObserveGetGame(uint32_t index);
const MissionCliObserveGame* MissionCliObserveFindGame(uint32_t gameKey);
// Asks the server to observe a listed game.
void MissionCliObserveJoin(uint32_t gameKey);

// Frees the pending and the visible records (the mission reset and the context's end).
struct MissionCliContext;
void IMsCliObserveReset(MissionCliContext* context);

// Receive procedures (rows in MsCliMsg.cpp).
uint32_t MissionCliOnObserveGame(const void* msg, void*); // 0x19C
uint32_t MissionCliOnObserveEnd(const void* msg, void*);  // 0x19D
