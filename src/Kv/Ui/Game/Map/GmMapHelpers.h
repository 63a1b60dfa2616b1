// World-map location queries shared by both map windows, the view, the tags, the info
// dialog and the frontier: who holds a location, which map rectangle applies, where its
// icon sits, whether its tag shows, world-to-map conversion and the travel ports. They
// keep no state.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Kv/Const/ConstMission.h"

#include <cstdint>

// Words of the mission client record read here.
enum : uint32_t {
    GM_MAP_WORD_FACTION_THRESHOLD = 10,
    GM_MAP_WORD_FACTION = 11,
    GM_MAP_WORD_SUCCESSOR = 15,
    GM_MAP_WORD_ICON_X = 16,
    GM_MAP_WORD_ICON_Y = 17,
    GM_MAP_WORD_OUTPOST_RECT = 18,    // {x0, y0, x1, y1}
    GM_MAP_WORD_EXPLORABLE_RECT = 22, // {x0, y0, x1, y1}
};

enum : uint32_t {
    GM_MAP_MISSION_FLAG_HIDDEN = 0x20,
    GM_MAP_MISSION_FLAG_KNOWN = 0x10000,
    GM_MAP_MISSION_FLAG_NO_FOOTPRINTS = 0x40000, // also: a mission image shows the whole map
    GM_MAP_MISSION_FLAG_SUCCESSOR = 0x8000000,
};

constexpr uint32_t GM_MAP_FACTION_NONE = 4;
constexpr uint32_t GM_MAP_FACTION_WORLD = 2; // the only world whose locations factions hold
constexpr uint32_t GM_MAP_WORLDS = 9;
constexpr uint32_t GM_MAP_MAP_KIND_OUTPOST = 0;
constexpr float GM_MAP_WORLD_UNITS_PER_PIXEL = 96.0f;
constexpr float GM_MAP_ICON_LIFT = 35.0f;
// Shown beside a port of its own world to characters that unlocked it.
constexpr uint32_t GM_MAP_EXTRA_PORT = 857;

enum : uint32_t {
    GM_MAP_LOCATION_FLAG_A = 0x1,
    GM_MAP_LOCATION_FLAG_B = 0x2,
    GM_MAP_LOCATION_FLAG_C = 0x4, // the quest map's bit: set for the active quest even when hidden
};

struct GmMapLocationFlags {
    uint32_t flags;
    bool locked;
};

struct GmMapRect {
    uint32_t x0, y0, x1, y1;
};
static_assert(sizeof(GmMapRect) == 16);

uint32_t GmMapGetLocationFaction(uint32_t mission);
uint32_t GmMapFactionTeamColor(uint32_t faction);
GmMapLocationFlags GmMapGetLocationFlags(uint32_t mission);
GmMapRect GmMapGetMissionMapRect(uint32_t mission);
uint32_t GmMapGetActiveQuestMap();
Coord2f GmMapWorldToMap(const GmMapRect& mapRect, Coord2f worldPosition);
// (+infinity, +infinity) when the mission has no place on the current map.
Coord2f GmMapGetMissionIconPos(const GmMapRect& currentMapRect, uint32_t mission);
bool GmMapShowsFootprints(uint32_t mapKind, uint32_t missionFlags);
// The whole current map counts as explored: observing, or a mission with its own map image
// and flag 0x40000 away from outposts.
bool GmMapIsFullyExplored();
void GmMapGetPortList(uint32_t sourceWorld, TArray<uint32_t>* portList);

// Test seam: the mission records the queries read (null: the constant table). The product
// never arms it.
using GmMapMissionDataProc = const ConstMissionData* (*)(uint32_t mission);
void GmMapTestSetMissionData(GmMapMissionDataProc proc);
// The mission record the queries read (the seam's when armed).
const ConstMissionData* GmMapGetMissionData(uint32_t mission);
