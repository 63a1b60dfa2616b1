// The visibility window: a conservative per-frame estimate of which ground blocks
// (192 x 192 units) of a 400 x 400-block window around the camera can be seen, swept
// as horizon lines over per-block height bounds, published as two bit pyramids
// (vis type 0 seen directly, 1 seen in the water reflection) of five levels.
// Module-wide state, game thread only. The map's heights, VisData and frustum come in
// through a source so that the window can run without a loaded map.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrLines.h"
#include "Engine/Map/MapVisData.h"

#include <cstdint>

enum : uint32_t {
    MAP_VIS_CX = 400,
    MAP_VIS_CY = 400,
    MAP_VIS_ROW_STRIDE = 416,
    MAP_VIS_CX_DWORDS = 13,
    MAP_VIS_MIP_LEVELS = 5,
    MAP_VIS_TYPES = 2,
    MAP_VIS_CHUNK_CELLS = 32,
    MAP_VIS_CHUNK_BLOCKS = 16,
    MAP_VIS_CAMERA_CHUNK = 12,
    MAP_VIS_CACHE_SIDE = 26,
    MAP_VIS_CHUNK_VERTS = 33,
};

struct MapVisSource {
    Rect2f rect;                  // the map rectangle
    const MapVisData* visData;    // may be null
    void* context;
    // The 33 x 33 vertex z (z down) of chunk (cx, cy), row by row from its north edge.
    void (*chunkHeights)(void* context, uint32_t cx, uint32_t cy, float* z);
    // Column spans [first, last) of grid rows range[0]..range[1]-1 at a 192 x 192 step
    // that the view touches ({0, 0} for none).
    void (*frustumSpans)(void* context, const int range[2], GrCullRowSpan* spans);
};

void MapVisWindowUpdate(const MapVisSource& source, float x, float y, float z, float reflectionZ,
                        bool* changed, bool* reflectVisible);
void MapVisWindowReset();
void MapVisWindowSetMargin(float z);
float MapVisWindowGetMargin();
void MapVisWindowToggleData();
void MapVisWindowFillVisible();
// The words of a level (rows of ((400 >> level) + 31) >> 5 words) and their end.
const uint32_t* MapVisWindowGetLevel(uint32_t visType, uint32_t level, const uint32_t** end);
// The sweep's marks (400 rows of 13 words) and the block table (400 rows of 416).
const uint32_t* MapVisWindowGetMarks(uint32_t visType);
const MapVisBlock* MapVisWindowGetBlocks();
// The last window origin in cells and the camera block.
void MapVisWindowGetPlace(int32_t* ox, int32_t* oy, uint32_t* bx, uint32_t* by);

// The debug display: a 256 x 256 RGB 565 picture of the window's first 256 x 256 blocks
// and the boxes of the blocks round the camera.
enum : uint32_t {
    MAP_VIS_DEBUG_CX = 256,
    MAP_VIS_DEBUG_CY = 256,
};
constexpr uint16_t MAP_VIS_DEBUG_WATER = 0x3391;

struct MapVisDebugSource {
    void* context;
    // The vertex z (z down) and its tile's RGB 565 colour, at map vertex (x, y).
    float (*vertexZ)(void* context, uint32_t x, uint32_t y);
    uint16_t (*tileColor)(void* context, uint32_t x, uint32_t y);
};

// The box edges go to the graphics core's line model as they are.
using MapVisDebugLine = GrLineSegment;

// The picture of the last update: tile colours, water where the ground lies at or below
// the reflection plane, dimmed where levels 0 and 4 of vis type 0 are clear.
void MapVisWindowDebugImage(const MapVisDebugSource& source, uint16_t* image);
// The twelve edges of every on-map block box round the camera block: green seen, red
// hidden, blue the camera's. rect is the map rectangle.
void MapVisWindowDebugLines(const Rect2f& rect, TArray<MapVisDebugLine>* lines);
// A colour darkened and greyed for hidden blocks.
uint16_t MapVisWindowDebugDim(uint16_t color);
