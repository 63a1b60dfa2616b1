// The terrain record: a height field over the map rectangle, 96 units a cell, in chunks
// of 32 x 32 cells, with its grids, its chunk records and its look.
#pragma once

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnMapMgr.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTile.h"

#include <climits>

struct TrnTerrain;

enum : uint32_t {
    TERRAIN_TYPE_CLIENT = 0,
};

// Largest side of a terrain, in cells.
constexpr uint32_t TRN_MAX_SIDE = 4096;

// The look of the terrain and the scratch in which one chunk at a time is textured.
struct TrnTex {
    uint32_t displayMode = 0; // m_displayMode; 1: one overlay texture over the whole map
    uint32_t materialSet = 0;
    HGrTexture overlayTexture = nullptr; // m_overlayTexture
    HGrTexture solidTexture = nullptr;
    uint32_t textureQuality = 0;
    float ambient = 0.55f;
    float diffuse = 0.7f;
    uint32_t shadowColour = 0; // 5:6:5 in both halves
    float sunAngle = 0.6981317f;
    Coord3f sunDir = {0.76604444f, 0, 0.64278764f};
    TArray<uint16_t> tileColours; // 5:6:5, one per tile
    TrnTileSet tileSet;
    CRandom random;
    TrnChunkCoord blendCoord = {0xFFFFFFFF, 0xFFFFFFFF}; // whose blend orders blendOrder holds
    uint8_t blendOrder[1024] = {};
    uint8_t shadowBits[9248] = {};
    uint8_t* lightScratch = nullptr; // 256 x 256
    uint8_t** lightMap = nullptr;    // m_lightMap: DXT5 levels of the chunk being textured
    uint8_t** loResBuffer = nullptr; // m_loResBuffer: DXT1 levels
    // Bit 0: not tried yet; bit 1: proved valid on the device.
    uint32_t tryHighProgram = 1, tryHighPasses = 1, tryNormalProgram = 1;
    float normalScale = 1.0f;
    float shineHeight = 0;
    HGrTexture shineTexture = nullptr;
    float shineScale = 0;
    float shineStrength = 0;

    void Init();
    void Destroy();
    void FreeChunkBuffers();
    static void BeginChunk(TrnTerrain* terrain, TrnChunkCoord coord);
    static bool FinishHighDetail(TrnTerrain* terrain, ITerrain::TextureTask* task, int32_t* allowance);
    static bool FinishNormal(TrnTerrain* terrain, ITerrain::TextureTask* task, int32_t* allowance);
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

// The per-frame update: the square of chunks kept around the camera (the active
// rectangle), the work waiting for them and the allowance that meters it each frame.
struct TrnUpdate {
    uint32_t lastKey = 0xFFFFFFFF;  // key whose installs were last flushed
    TrnChunkRect active = {};       // half-open, in chunks
    uint32_t generation = 0;        // key of newly queued tasks
    uint32_t urgency = 3;           // 3, 10 or 5,000
    uint32_t budget = 3;            // 3,000, 5,000 or 5,000,000 once set
    TrnChunkCoord geometryCoord = {0xFFFFFFFF, 0xFFFFFFFF}; // whose vertices `vertices` holds
    Coord3f camera = {-50000, 50000, 0};
    int32_t cameraChunk[2] = {INT32_MIN, INT32_MIN};
    int32_t cameraHalf[2] = {INT32_MIN, INT32_MIN};
    uint32_t flags = 0; // TRN_UPDATE_*
    uint32_t triangulationCursor = 0, stitchCursor = 0, modelingCursor = 0;
    TArray<TrnChunkCoord> installList{32};
    TArray<TrnChunkCoord> modelingList{32};
    TArray<TrnStitchJob> stitchList{21};
    TArray<TrnChunk*> triangulationList{32};
    TArray<TrnVertex> vertices;            // the chunk geometry being built
    TrnHighVertex* highVertices = nullptr; // 4,096, waiting for the geoset that takes them
    TrnChunkCoord highCoord = {0xFFFFFFFF, 0xFFFFFFFF}; // whose vertices those are
    uint32_t viewDistance = 8;             // in chunks, at least 3

    void Init();
    void Destroy();
    static void SetCamera(TrnTerrain* terrain, const Coord3f& position, bool run);
    // One frame's work; a non-zero override replaces the budget.
    static void Run(TrnTerrain* terrain, uint32_t budgetOverride);
    static void Flush(TrnTerrain* terrain);
    // Works until the chunk has been triangulated once.
    static void BuildChunkNow(TrnTerrain* terrain, TrnChunk* chunk, uint32_t budget);
    static void Invalidate(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t mode);
    static void Retexture(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t mode);
    static void SetViewDistance(TrnTerrain* terrain, float distance);
    // Mode 0x1 marks the geometry dirty, 0x2 adds lighting.
    static void QueueRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t mode);
    static void RequeueRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t mode);
    static void ReleaseRect(TrnTerrain* terrain, const TrnChunkRect& rect);
    static void MoveActiveRect(TrnTerrain* terrain);
    static void DecimateFlush(TrnTerrain* terrain);
    static void ReselectLod(TrnTerrain* terrain);
};

enum : uint32_t {
    TRN_UPDATE_NEAR_UPGRADE = 0x1, // a chunk next to the camera waits for high detail
    TRN_UPDATE_DISABLED = 0x2,
    TRN_UPDATE_RESELECT = 0x4,
    TRN_UPDATE_SKIPPED_RUN = 0x8,  // the last camera update was not followed by a run
};

constexpr uint32_t MAP_TERRAIN_BUDGETS = 3;

// Test seam: every charge against a frame's allowance, and each run's allowance
// (step TRN_STEP_RUN, `left` the whole allowance); null stops the log.
enum : uint32_t {
    TRN_STEP_RUN,
    TRN_STEP_BUILD,
    TRN_STEP_GEOSET,
    TRN_STEP_PREDECIMATE,
    TRN_STEP_TRIANGULATE,
    TRN_STEP_STITCH,
    TRN_STEP_MODEL,
    TRN_STEP_LIGHT,
    TRN_STEP_TEXTURE,
};
struct TrnCharge {
    uint32_t step, cost, x, y;
    int32_t left; // after the charge
};
void TrnUpdateTestLogCharges(TArray<TrnCharge>* log);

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
// Module-wide preferences: 1 reflections (0..3), 2 texture quality (0..4).
enum : uint32_t {
    TRN_PREF_REFLECTIONS = 1,
    TRN_PREF_TEX_QUALITY = 2,
    MAP_PREF_REFLECTIONS_TERM = 4,
    MAP_PREF_TEX_QUALITY_TERM = 5,
};
int32_t TrnGetPref(uint32_t pref);
void TrnSetPref(uint32_t pref, int32_t value);
// Takes the module's texture quality; a change rebuilds the active chunks.
void TrnPrefsApply(TrnTerrain* terrain);
void TrnSetTextureQuality(TrnTerrain* terrain, uint32_t quality);

// The facade's per-frame calls.
void TrnUpdateCamera(TrnTerrain* terrain, const Coord3f& position, const Coord3f& target, bool run);
// Appends the models of the visible built chunks; view 0 the main view, 1 the reflection.
void TrnCollectModels(TrnTerrain* terrain, uint32_t view, TArray<HGrModel>* models);
void TrnEnable(TrnTerrain* terrain, uint32_t on);
// Levels 0..2: 3,000, 5,000 or 5,000,000.
void TrnSetBudget(TrnTerrain* terrain, uint32_t level);
// Module-wide multiple of the view distance; 0 counts as 1.
void TrnSetViewScale(uint32_t scale);
uint32_t TrnGetViewScale();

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
