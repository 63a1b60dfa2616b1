// The compass mini-map: a black disc textured with a small DXT1 window over the terrain
// around the centre. The window scrolls in 32-texel steps and wraps inside the texture,
// so a move fills only the newly exposed strips, block by block from the world map's
// chunk images, the mission's own map image or the background pattern. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Map texels: 96 x 96 world units each, y running down from the map's max y.
constexpr float COMPASS_MAP_TEXEL = 96.0f;
constexpr uint32_t COMPASS_MAP_BLOCK_BYTES = 8;
constexpr int32_t COMPASS_MAP_STEP = 32;
constexpr uint32_t COMPASS_MAP_CHUNK = 512; // a world-map chunk image's edge, texels
constexpr uint32_t COMPASS_MAP_CHUNK_SLOTS = 4;
constexpr uint32_t COMPASS_MAP_LAYER = 4;
constexpr uint32_t COMPASS_MAP_PATTERN_FILE = 9153;

struct CompassTexRect {
    int32_t x0, y0, x1, y1;
};

struct CompassMapSlot {
    int32_t cx, cy;
    uint8_t** image; // DXT1 of COMPASS_MAP_CHUNK squared, or null
    uint32_t stamp;
};

struct CompassMap {
    uint8_t* texels; // N x N texels in DXT1 blocks, rows of N / 4 blocks
    uint32_t edge;   // N; 0 until the first update
    CompassMapSlot cache[COMPASS_MAP_CHUNK_SLOTS];
    // The mission's own map image, loaded once when the mission names one.
    uint8_t** missionImage;
    Coord2u missionDims;
    bool missionTried;
    Coord2u imageDims; // of the last chunk image loaded
    CompassTexRect bounds; // the map in map texels
    Rect2f mapRect;        // world
    CompassTexRect window; // in map texels, empty at first
    uint32_t updates;
    uint32_t world;
    uint8_t** pattern; // null: the one block below
    uint8_t patternBlock[COMPASS_MAP_BLOCK_BYTES];
    Coord2u patternDims;
    HGrModel disc;
    Rect2f rect;
    uint32_t textures; // textures handed to the disc so far
};

CompassMap* CompassMapCreate(const Rect2f& rect);
void CompassMapDestroy(CompassMap* map);
void CompassMapSetRect(CompassMap* map, const Rect2f& rect);
void CompassMapAddContent(CompassMap* map, FrameId frame);
void CompassMapUpdate(CompassMap* map, const Coord2f& centre, const Coord2f& dir);

// The texture edge: ceil(2 x 4500 / 96) + 32 raised to a power of two.
uint32_t CompassMapEdge();
// The window of map texels the centre needs, on 32-texel multiples.
CompassTexRect CompassMapNeededWindow(const Coord2f& centre, const Rect2f& mapRect);
// The parts of needed outside current (rows above and below across the needed width,
// then the columns left and right within the shared rows); returns their count (<= 4).
uint32_t CompassMapStrips(const CompassTexRect& needed, const CompassTexRect& current, CompassTexRect strips[4]);
// The byte offset of map texel (x, y)'s block in an N x N buffer (the texture wraps).
uint32_t CompassMapBlockOffset(int32_t x, int32_t y, uint32_t edge);
// The texel buffer's block of map texel (x, y) (tests, benches).
const uint8_t* CompassMapBlock(const CompassMap* map, int32_t x, int32_t y);
// Brings the window to the centre; true when a new texture was made.
bool CompassMapUpdateWindow(CompassMap* map, const Coord2f& centre);
