// The map's start points (three kinds) and the camera of the warm-up frame (the
// Mission chunk).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t MAP_MISSION_START_TYPES = 3;
constexpr uint32_t MAP_MISSION_SIGNATURE = 0x40010020;
constexpr uint32_t MAP_MISSION_VERSION = 10;
// Signature, version and the two camera vectors.
constexpr uint32_t MAP_MISSION_HEADER_BYTES = 29;

struct MapMissionStart {
    float x, y;
    float angle; // radians
    uint32_t value;
};
static_assert(sizeof(MapMissionStart) == 16);

struct MapMission {
    TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES]{
        TArray<MapMissionStart>(16), TArray<MapMissionStart>(16), TArray<MapMissionStart>(16)};
    Coord3f loadCameraPos;
    Coord3f loadCameraTarget;
};

// One zero start of each kind; the camera at (0, 0, -7000) looking at (0, 1, 0).
void MapMissionCreate(MapMission* mission);
// False only on a short header; a start list cut short is skipped silently.
bool MapMissionImport(MapMission* mission, uint32_t bytes, const void* data);
void MapMissionGetVectors(const MapMission* mission, Coord3f* pos, Coord3f* target);
// Null past the list's end.
const MapMissionStart* MapMissionGetStart(const MapMission* mission, uint32_t kind,
                                          uint32_t index);
uint32_t MapMissionGetStartCount(const MapMission* mission, uint32_t kind);
