// Visibility heights: precomputed block tops per map chunk, so the terrain visibility
// sweep treats tall things on the map as occluders.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

constexpr uint32_t MAP_VISDATA_SIGNATURE = 0x44534956; // "VISD"
constexpr uint32_t MAP_VISDATA_VERSION = 0;
constexpr uint32_t MAP_VISDATA_HEADER_BYTES = 16;
// Blocks of one chunk (16 x 16).
constexpr uint32_t MAP_VISDATA_BLOCKS = 256;

struct MapVisData {
    uint32_t chunksX;
    uint32_t chunksY;
    TArray<uint8_t> heights; // the offset table, then one coded block list per chunk
};

struct MapVisBlock {
    float top;   // z of the block's highest point (smaller is higher)
    float floor;
};

struct MapVisChunk {
    uint32_t x, y;
};

// Null for a payload that does not parse, including a blob whose table or any coded
// block list is out of bounds: each list is checked here, so applying never reads
// past the blob nor writes past the 256 blocks.
MapVisData* MapVisDataImport(const MapParams& params, uint32_t bytes, const void* data);
void MapVisDataApplyHeights(const MapVisData* record, const MapVisChunk& chunk,
                            MapVisBlock blocks[MAP_VISDATA_BLOCKS]);
void MapVisDataDestroy(MapVisData* record);
