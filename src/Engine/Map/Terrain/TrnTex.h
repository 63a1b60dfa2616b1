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
#include "Engine/Map/Terrain/TrnTile.h"

#include <cstdint>

constexpr uint32_t TRN_LIGHT_SCRATCH_BYTES = 256 * 256;
constexpr uint32_t TRN_TEX_LAYERS = 3;
constexpr uint32_t TRN_TEX_EMPTY_LAYER = 0xFFFF0000;

// Step values of the light phase.
constexpr uint32_t TRN_LIGHT_STEP_ENCODE = 0x10000;

// Costs in work units.
constexpr uint32_t TRN_COST_SHADOW = 300;
constexpr uint32_t TRN_COST_BAKE = 1000;
constexpr uint32_t TRN_COST_BAKE_MIPS = 265;

struct TrnTerrain;
struct TrnCellBits;
struct TrnHighVertex;
namespace ITerrain {
struct TextureTask;
}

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

// The 2-bit variant of cell (x, y) in the cell bits (0 outside them).
uint32_t TrnTexCellVariantBits(const TrnCellBits& cellBits, uint32_t x, uint32_t y);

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
