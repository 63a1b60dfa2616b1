// The chunk texturing steps: the shadow bitmap, the light texture, the baked colour
// texture and its levels, and the tile layers of a high-detail chunk's cells. One chunk
// is textured at a time, in the scratch that TrnTex keeps for it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnTexBlock.h"

#include <cstdint>

// Levels of a low tile and of the baked colour texture's own cell blocks.
constexpr uint32_t TILE_LEVELS = 4;
constexpr uint32_t TRN_LIGHT_SCRATCH_BYTES = 256 * 256;
constexpr uint32_t TRN_TEX_LAYERS = 3;
constexpr uint32_t TRN_TEX_EMPTY_LAYER = 0xFFFF0000;

// Step values of the light phase.
constexpr uint32_t TRN_LIGHT_STEP_ENCODE = 0x10000;

// Costs in work units.
constexpr uint32_t TRN_COST_SHADOW = 300;
constexpr uint32_t TRN_COST_BAKE = 1000;
constexpr uint32_t TRN_COST_BAKE_MIPS = 265;

// Pieces of the high-resolution tile that serve each corner mask: quadrant in bits 0-1,
// bit 15 a half turn; no second piece is 0xFFFFFFFF.
constexpr uint32_t TRN_TILE_ROTATED = 0x8000;
constexpr uint32_t TRN_TILE_NO_PIECE = 0xFFFFFFFF;
extern const uint32_t s_tileMasks[16][2];

struct TrnTerrain;
struct TrnHighVertex;
namespace ITerrain {
struct TextureTask;
}

// What the blending reads of the terrain's tile set and its atlas (field names as the
// tile set's own). Read only through ITrnTexLowPiece and ITrnTexQuadrant.
struct TrnTexTiles {
    // TILE_LEVELS per tile index: the low tile's level, 16 pieces of (8 >> level)^2 DXT3
    // blocks one after another, each piece row by row; null reads as transparent.
    TArray<const uint8_t*> lowLevels;
    TArray<Coord2f> origins; // per tile index: its slot in the atlas
    Coord2f quadOffset[4] = {};
    Coord2f quadSize = {};
    Coord2f filler = {}; // the transparent filler slot's centre
    Coord2f texel = {};  // one atlas texel
};

// The scratch in which the texture task builds one chunk's textures.
struct TrnTexChunk {
    TrnTexChunk() = default;
    ~TrnTexChunk();
    TrnTexChunk(const TrnTexChunk&) = delete;
    TrnTexChunk& operator=(const TrnTexChunk&) = delete;

    // Builds the blend-order table of the chunk unless it holds that chunk already.
    static void BeginChunk(TrnTerrain* terrain, TrnChunkCoord coord);
    // Frees the light and colour levels of an abandoned chunk.
    void FreeChunkBuffers();

    CRandom random;
    TrnChunkCoord blendCoord = {0xFFFFFFFF, 0xFFFFFFFF};
    uint8_t blendOrder[1024] = {};
    uint8_t shadowBits[TRN_SHADOW_BYTES] = {};
    uint8_t* lightScratch = nullptr;
    uint8_t** lightMap = nullptr;    // DXT5, (256 >> L) square, every level
    uint8_t** loResBuffer = nullptr; // DXT1, (1024 >> L) square, every level
    TrnTexTiles tiles;
};

// Seeds the blending's generator with (x << 16) ^ y.
void TrnTexSeedChunk(TrnTerrain* terrain, TrnChunkCoord coord);

// Takes a step's cost from the frame's units; false (nothing taken) when they fall short.
inline bool ITrnTexPay(int32_t* allowance, uint32_t cost) {
    if (*allowance < int32_t(cost))
        return false;
    *allowance -= int32_t(cost);
    return true;
}

// Texture phases 1 to 4; false, with nothing changed, when *allowance (units left this
// frame) does not cover the step, else the cost is taken from it.
bool TrnTexShadowStep(TrnTerrain* terrain, ITerrain::TextureTask* task, int32_t* allowance);
bool TrnTexLightStep(TrnTerrain* terrain, ITerrain::TextureTask* task, int32_t* allowance);
bool TrnTexBakeStep(TrnTerrain* terrain, ITerrain::TextureTask* task, int32_t* allowance);
bool TrnTexBakeMips(TrnTerrain* terrain, ITerrain::TextureTask* task, int32_t* allowance);

// Texture coordinate sets 0 to 2 of a high-detail cell's four vertices from its tile
// layers; draws the cell's variant from the generator.
void TrnTexCellLayers(TrnTerrain* terrain, const uint32_t tiles[4], uint8_t order,
                      uint32_t variantBits, TrnHighVertex* vertices);

// The light texture of the chunk under vertex (x, y) (a duplicate the caller closes, or
// null) and the texture level it was made at.
HHandle TrnGetChunkLightTexture(const TrnTerrain* terrain, Coord2u coord, uint32_t* level);

// Whether the light texture is fully dark at the point (false off the terrain or
// without a texture).
bool TrnQueryLightAlphaIsFull(const TrnTerrain* terrain, const Coord2f& point);
