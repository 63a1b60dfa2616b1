// The map's rectangle, flags and identity (the Map Parameters chunk), read first so
// that every later chunk function sees them.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Side of a terrain chunk in world units; map rectangles lie on chunk boundaries.
constexpr uint32_t MAP_CHUNK_DIMS = 3072;
// Files give rectangles whose sides and corners stay below this (128 chunks), so the
// grids built over them keep fewer than 256 cells a side.
constexpr uint32_t MAP_PARAMS_MAX_EXTENT = 128 * MAP_CHUNK_DIMS;

constexpr uint32_t MAP_PARAMS_SIGNATURE = 0x5943eeef;
constexpr uint32_t MAP_PARAMS_VERSION = 2;
constexpr uint32_t MAP_PARAMS_BYTES = 41;
// Set whenever the material level (the flags' top byte) is 3 or more.
constexpr uint32_t MAP_PARAMS_FLAG_ALT_MATERIAL = 0x20;

struct MapParams {
    float minX, minY, maxX, maxY;
    uint32_t flags; // top byte: the material level
    uint32_t guid[4];
};

inline uint32_t MapParamsGetMaterialLevel(const MapParams& params) {
    return params.flags >> 24;
}

// Default and created maps: dims are whole chunks; the rectangle is centred on the
// origin on chunk boundaries, material level 3.
void MapParamsSetDims(MapParams* params, const Coord2f& dims);
// False (the record untouched) on a bad header, size or rectangle. The identity is
// masked by a key of the file name, so a map stored under another id gets another.
bool MapParamsImport(MapParams* params, const char16_t* fileName, uint32_t bytes,
                     const void* data);
