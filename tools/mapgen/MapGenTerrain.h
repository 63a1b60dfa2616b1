// Seeded Terrain chunks (Stripped payloads) written through the terrain's own encoders.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

enum : uint32_t {
    MAPGEN_TERRAIN_FLAT = 0,
    MAPGEN_TERRAIN_TILTED = 1,
    MAPGEN_TERRAIN_HILLS = 2,
};

struct MapGenTerrainOptions {
    uint32_t seed = 1;
    uint32_t chunksX = 2, chunksY = 2; // 32 x 32 cells each
    uint32_t shape = MAPGEN_TERRAIN_HILLS;
    uint8_t angle = 113;   // sun angle byte, 113 x pi / 508 is about 40 degrees
    uint8_t ambient = 70;  // x 2 / 255
    uint8_t diffuse = 89;
    uint16_t shadowColour = 0x0841;
    uint32_t viewChunks = 6; // view range in chunk widths (0..63)
    uint32_t tiles = 4;      // tile kinds and values, 1..63
    bool shadows = true;     // the shadow maps sub-chunk
    bool shine = true;       // the shine settings sub-chunk
};

// W x H whole-unit heights in chunk order.
void MapGenTerrainHeights(const MapGenTerrainOptions& options, TArray<float>* heights);
// The Stripped Terrain payload, appended.
void MapGenTerrain(const MapGenTerrainOptions& options, TArray<uint8_t>* out);
