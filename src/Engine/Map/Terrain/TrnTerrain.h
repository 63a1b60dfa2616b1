// The terrain record: a height field over the map rectangle, 96 units a cell, in chunks
// of 32 x 32 cells, with its grids, its chunk records and its look.
#pragma once

#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnMapMgr.h"

enum : uint32_t {
    TERRAIN_TYPE_CLIENT = 0,
};

// Largest side of a terrain, in cells.
constexpr uint32_t TRN_MAX_SIDE = 4096;
// Most tiles a terrain may name.
constexpr uint32_t MAP_TILE_MAX_COUNT = 63;

// Names of the tile textures, position i serving tile index i.
struct TrnTileSet {
    TArray<char16_t> names;    // zero-terminated names one after another
    TArray<uint32_t> offsets;  // where each name starts
    void SetNames(uint32_t count, const char16_t* const* list);
    uint32_t Count() const { return offsets.Count(); }
    const char16_t* Name(uint32_t index) const { return names.Ptr() + offsets[index]; }
};

// The look of the terrain: what the import and the light grid need of it so far.
struct TrnTex {
    uint32_t materialSet = 0;
    uint32_t textureQuality = 0;
    float sunAngle = 0.6981317f;
    Coord3f sunDir = {0.76604444f, 0, 0.64278764f};
    uint32_t shadowColour = 0; // 5:6:5 in both halves
    float ambient = 0.55f;
    float diffuse = 0.7f;
    float normalScale = 1.0f;
    float shineHeight = 0;
    float shineScale = 0;
    float shineStrength = 0;
    TArray<char16_t> shineTexture; // name, empty for none
    TrnTileSet tileSet;
};

// A normal-detail vertex.
struct TrnVertex {
    Coord3f position;
    Coord3f normal;
    float u, v;
};

// A high-detail vertex: texture sets 0 to 2 for the tile layers, set 3 over the chunk.
struct TrnHighVertex {
    Coord3f position;
    Coord3f normal;
    float tex[4][2];
};

// The per-frame update state: its radius in chunks and the vertex buffer so far.
struct TrnUpdate {
    uint32_t radius = 3;
    TArray<TrnVertex> vertices;     // the chunk geometry being built
    TrnHighVertex* highVertices = nullptr; // 4,096, waiting for the geoset that takes them
    TrnChunkCoord geometryCoord = {0xFFFFFFFF, 0xFFFFFFFF}; // whose vertices it holds
    uint32_t flags = 0; // 0x4: reselect every chunk
};

struct TrnTaskQueue {
    uint32_t pending = 0;
};

struct TrnTerrain {
    uint32_t type = TERRAIN_TYPE_CLIENT;
    Coord2u dims = {};
    Coord2u chunkDims = {};
    uint32_t flags = 0;
    Rect2f rect = {};
    TrnMapMgr mapMgr;
    uint32_t showEdges = 0;
    TrnChunkMgr chunkMgr;
    TrnTaskQueue taskQueue;
    TrnTex tex;
    TrnUpdate update;
};

// The grid size and the terrain rectangle, hung from the map's (x0, y1) corner.
void TrnCalcDims(const Rect2f& mapRect, Coord2u* adjDims, Rect2f* terrainRect);
// A blank client terrain over the map rectangle.
TrnTerrain* TrnCreate(const Rect2f& mapRect, uint32_t flags);
void TrnDestroy(TrnTerrain* terrain);

// The texturing setters the creation and the import use.
void TrnSetMaterialSet(TrnTerrain* terrain, uint32_t set);
void TrnSetSunAngle(TrnTerrain* terrain, float angle);
void TrnSetShadowColourRgb(TrnTerrain* terrain, uint8_t blue, uint8_t green, uint8_t red);
void TrnSetShadowColour(TrnTerrain* terrain, uint16_t colour);
void TrnSetAmbient(TrnTerrain* terrain, float factor);
void TrnSetDiffuse(TrnTerrain* terrain, float factor);
void TrnSetShine(TrnTerrain* terrain, const char16_t* name, float strength, float scale,
                 float normalScale, float height);
// Module-wide texture quality (0..4), taken by every terrain when it applies it.
void TrnPrefsApply(TrnTerrain* terrain);

void TrnSetTileValues(TrnTerrain* terrain, uint32_t count, const uint32_t* values);
void TrnSetTileKinds(TrnTerrain* terrain, uint32_t count, const uint8_t* kinds);
// The tile value of the tile index at sample (x, y).
uint32_t TrnGetTileValue(const TrnTerrain* terrain, uint32_t x, uint32_t y);
const uint32_t* TrnGetTileValues(const TrnTerrain* terrain, uint32_t* count);
void TrnGridCursorInit(MapIter<float>* cursor, const TrnTerrain* terrain, const MapGridRect& rect);
void TrnTileCursorInit(MapIter<uint8_t>* cursor, const TrnTerrain* terrain, const MapGridRect& rect);
// dims.x x dims.y heights row by row, without the border row and column.
void TrnCopyHeights(const TrnTerrain* terrain, uint32_t* dimsX, uint32_t* dimsY, TArray<float>* heights);

// The record of a given size with its grids, chunk table, texturing and preferences
// set up; heights, tiles and light unset. For the importer.
TrnTerrain* TrnTerrainAlloc(const Coord2u& dims, const Rect2f& rect, uint32_t flags);
