// The map's fixed point lights: omni lights of the graphics core's default light zone,
// made when the map loads and kept until it goes.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"

#include <cstdint>

constexpr uint32_t MAP_LIGHT_SIGNATURE = 0x4554494c; // "LITE"
constexpr uint32_t MAP_LIGHT_VERSION = 2;
constexpr uint32_t MAP_LIGHT_HEADER_BYTES = 7;
constexpr uint32_t MAP_LIGHT_ENTRY_BYTES = 24;

struct MapLightRecord {
    Coord3f position;
    uint8_t color[3]; // blue, green, red as stored
    float scale;
    float nearDist;
    float farDist;
};

struct MapLight {
    TArray<MapLightRecord> lights{9};
    TArray<HGrLight> handles{64}; // the light of the record at the same index
};

// The scale of an intensity code: code * 0.234375 - 30.
float MapLightScale(uint8_t code);

MapLight* MapLightCreate();
// False on a short or foreign payload; bytes after the last entry are ignored.
bool MapLightImport(MapLight* list, uint32_t bytes, const void* data);
void MapLightDestroy(MapLight* list);
uint32_t MapLightAdd(MapLight* list, const MapLightRecord& record);
void MapLightApply(MapLight* list, uint32_t index);
