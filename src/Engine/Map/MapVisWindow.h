// The visibility window: a conservative per-frame estimate of which ground blocks
// (192 x 192 units) of a 400 x 400-block window around the camera can be seen, swept
// as horizon lines over per-block height bounds, published as two bit pyramids
// (vis type 0 seen directly, 1 seen in the water reflection) of five levels.
// Module-wide state, game thread only. The map's heights, VisData and frustum come in
// through a source so that the window can run without a loaded map.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCull.h"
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
