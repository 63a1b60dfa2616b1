// The walkable ground of a map, found when the map is converted: the terrain cut into
// 96-unit tiles of two triangles each, classed by slope, flooded from the start points,
// and the border of the reached ground traced, simplified and returned as segments of
// plane 0 in a fixed pseudo-random order. Every bit of the output enters the Path
// checksum, so the arithmetic is fixed: floats, the table-based fast maths and our own
// acos.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBsp.h"

#include <cstdint>

enum : uint32_t {
    PATH_FLOOD_BLOCKED = 1,
    PATH_FLOOD_STEEP = 2,
    PATH_FLOOD_REACHED = 4,
    PATH_FLOOD_MARKED = 0x10,
    PATH_FLOOD_NEAR_MARK = 0x20,
    PATH_FLOOD_TERMINATOR = 0x40,
};
constexpr float PATH_FLOOD_TILE = 96.0f;

struct PathFloodTriangle {
    float slope; // radians
    uint32_t cls;
};

// One polygon point; flags the class of the reached triangle there.
struct PathFloodPoint {
    float x, y;
    uint32_t flags;
};

// The tile grid: (Vw + 2) x (Vh + 2) tiles, a ring of border tiles around the terrain's;
// triangle (row r, column 2c + k) at r * 2 cols + 2c + k.
struct PathFloodGrid {
    uint32_t cols = 0, rows = 0;
    float x0 = 0, y1 = 0; // world position of grid vertex (0, 0)
    TArray<PathFloodTriangle> triangles;
    float steepLimit = 0, blockedLimit = 0, smoothing = 0;
};

// Appends the ground's boundary segments to segments and shuffles the whole array.
// heights: vw x vh terrain z values, row by row from the top (maxY); outline: pairs of
// points, one pair per outline segment of props and collision.
void PathFlood(uint32_t materialLevel, uint32_t vw, uint32_t vh, const float* heights, float minX,
               float maxY, bool lowGround, uint32_t startCount, const PathStartPoint* startPoints,
               uint32_t outlinePointCount, const Coord2f* outlinePoints,
               TArray<IPath::BuildSegment>* segments);

// The steps of PathFlood, public so that each can be checked on its own.
// Classes the tiles, marks outlines and starts, and closes the border ring.
void PathFloodClassify(uint32_t materialLevel, uint32_t vw, uint32_t vh, const float* heights,
                       float minX, float maxY, bool lowGround, uint32_t startCount,
                       const PathStartPoint* startPoints, uint32_t outlinePointCount,
                       const Coord2f* outlinePoints, PathFloodGrid* grid);
// The start point's triangle index, or UINT32_MAX outside the grid.
uint32_t PathFloodStartTriangle(const PathFloodGrid& grid, float x, float y);
// Breadth-first flood from one triangle.
void PathFloodFill(PathFloodGrid* grid, uint32_t triangle);
// Simplifies a closed polygon in place; the remaining count, 0 when fewer than 4.
uint32_t PathFloodSimplify(const PathFloodGrid& grid, PathFloodPoint* points, uint32_t count);
// The whole array in the order of a generator seeded with 0.
void PathFloodShuffle(TArray<IPath::BuildSegment>* segments);

// The ground plane as a byte map of 96-unit tiles over the map rectangle, row 0 at maxY:
// 0 walkable, 1 not. Trapezoid stretches outside the rectangle are clipped.
void PathGetTileMap(PathState* path, const Rect2f& mapRect, uint32_t tileDims[2],
                    TArray<uint8_t>* tileMap);
