// Texture phases 1 and 2 (the chunk's shadow bitmap and light texture) and the light
// texture's readers.
#include "Engine/Map/Terrain/TrnTex.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

using namespace ITerrain;

bool TrnTexShadowStep(TrnTerrain* terrain, TextureTask* task, int32_t* allowance) {
    ASSERT_MSG(task, "task");
    // An unpaid step returns before it touches the task, so the same step can simply be run again
    // with a new allowance.
    if (!ITrnTexPay(allowance, TRN_COST_SHADOW))
        return false;
    ASSERT_MSG(terrain->chunkMgr.Get({task->x, task->y}), "chunk");
    uint8_t* shadow = terrain->tex.shadowBits;
    if (!TrnShadowDecodeChunk(terrain->mapMgr.shadows, task->x, task->y, shadow)) {
        // A failed decode may leave part of a bitmap or the previous chunk's bits behind. Clearing
        // it gives the light step defined input, and the task still moves on to phase 2.
        MemZero(shadow, TRN_SHADOW_BYTES);
        LogMsg(LOG_ERROR, "Shadow decompression failure");
    }
    task->phase = 2;
    task->cursor = 0;
    return true;
}

// The cursor runs 0, 1, encode at level 0 and 0, encode at the other levels, with one payment per
// call. Scratch and shadow bits belong to the terrain, not to the task, so one chunk's steps must
// be finished before another chunk starts to light.
bool TrnTexLightStep(TrnTerrain* terrain, TextureTask* task, int32_t* allowance) {
    ASSERT_MSG(task, "task");
    const TrnChunk* chunk = terrain->chunkMgr.Get({task->x, task->y});
    ASSERT_MSG(chunk, "chunk");
    const uint32_t level = uint32_t(chunk->buildTexLevel);
    ASSERT_MSG(level < TILE_LEVELS, "level < TILE_LEVELS");
    TrnTex& tex = terrain->tex;
    switch (task->cursor) {
    case 0:
    case 1: {
        static const uint32_t costs[TILE_LEVELS] = {1500, 1300, 210, 125};
        // A single charge is capped at 1000, so level 1 pays 1000 instead of 1300. Level 0 pays
        // 1000 for each of its two halves.
        if (!ITrnTexPay(allowance, costs[level] < 1000 ? costs[level] : 1000))
            return false;
        if (!tex.lightScratch)
            tex.lightScratch = static_cast<uint8_t*>(MemAlloc(TRN_LIGHT_SCRATCH_BYTES));
        // Level 0 is lit in two halves, the others whole.
        const uint32_t row0 = level == 0 && task->cursor == 1 ? 16 : 0;
        const uint32_t row1 = level == 0 && task->cursor == 0 ? 16 : TRN_CHUNK_CELLS;
        const TMapGrid<uint8_t>& light = terrain->mapMgr.light;
        const uint32_t gx = task->x * TRN_CHUNK_CELLS, gy = task->y * TRN_CHUNK_CELLS;
        // Neighbouring chunks share their border samples: chunk 0 reads samples 0..32 and chunk 1
        // reads 32..64, so the light meets without a seam.
        uint8_t corners[TRN_VERTEX_COUNT];
        for (uint32_t j = 0; j < TRN_CHUNK_SAMPLES; ++j)
            for (uint32_t i = 0; i < TRN_CHUNK_SAMPLES; ++i)
                corners[j * TRN_CHUNK_SAMPLES + i] = light.At(gx + i, gy + j);
        const uint8_t* cellMask = terrain->mapMgr.shadows.Get(task->x, task->y).mask;
        TrnTexLightRows(level, row0, row1, corners, cellMask, tex.shadowBits, tex.lightScratch);
        // Reaching the last row means the scratch is complete. After rows 0..16 of level 0 the
        // cursor becomes 1 and the next call lights the rest.
        task->cursor = row1 == TRN_CHUNK_CELLS ? TRN_LIGHT_STEP_ENCODE : 1;
        return true;
    }
    case TRN_LIGHT_STEP_ENCODE: {
        static const uint32_t costs[TILE_LEVELS] = {1000, 601, 151, 38};
        if (!ITrnTexPay(allowance, costs[level]))
            return false;
        // The previous chunk's image must have been handed to a texture or freed by now, or this
        // allocation would overwrite the only pointer to it.
        ASSERT_MSG(!tex.lightMap, "!m_lightMap");
        ASSERT_MSG(tex.lightScratch, "m_lightScratch");
        const uint32_t side = 256 >> level;
        tex.lightMap = GrImageAllocate(GR_FORMAT_DXT5, {side, side}, 0, nullptr);
        TrnTexLightEncode(level, tex.lightScratch, uint16_t(tex.shadowColour), tex.lightMap);
        // High detail draws its colours straight from the tile atlas and needs only the light
        // image, so it skips to the final phase. The other form goes through phase 3 first, as its
        // finish also needs the colour buffer.
        task->phase = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) ? 5 : 3;
        task->cursor = 0;
        return true;
    }
    default:
        ASSERT_NO_VALID_CASE(task->step);
        return false;
    }
}

// Takes cell coordinates, not chunk coordinates. The handle returned is a duplicate the caller has
// to close; null with level 0 means the chunk or its texture does not exist yet.
HHandle TrnGetChunkLightTexture(const TrnTerrain* terrain, Coord2u coord, uint32_t* level) {
    ASSERT_MSG(terrain && terrain->type == TERRAIN_TYPE_CLIENT,
               "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERT_MSG(coord.x < terrain->dims.x && coord.y < terrain->dims.y,
               "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
    const TrnChunk* chunk =
        terrain->chunkMgr.Get({coord.x >> CHUNK_SIZE_LOG2, coord.y >> CHUNK_SIZE_LOG2});
    *level = 0;
    if (!chunk || !chunk->texture)
        return nullptr;
    *level = uint32_t(chunk->buildTexLevel);
    return HandleDuplicate(chunk->texture);
}

// Alpha holds darkness, so 255 means full shadow at the point. Points off the map and chunks
// without a texture answer false.
bool TrnQueryLightAlphaIsFull(const TrnTerrain* terrain, const Coord2f& point) {
    const Rect2f& r = terrain->rect;
    if (!(point.x >= r.x0 && point.x < r.x1 && point.y >= r.y0 && point.y < r.y1))
        return false;
    const float u = (point.x - r.x0) / CHUNK_DIMS, v = (r.y1 - point.y) / CHUNK_DIMS;
    // The bottom edge y0 itself (and rounding next to the right edge) gives the chunk
    // count: such points belong to the last chunk.
    const uint32_t lastX = terrain->chunkDims.x - 1, lastY = terrain->chunkDims.y - 1;
    uint32_t cx = MathFloatToUnsignedFloor(u), cy = MathFloatToUnsignedFloor(v);
    // With 4 chunks down the map, a point at y0 gives v = 4. It is clamped to row 3 and sampled at
    // v - cy = 1, the lower edge of that chunk.
    cx = cx < lastX ? cx : lastX;
    cy = cy < lastY ? cy : lastY;
    uint32_t level;
    HHandle texture =
        TrnGetChunkLightTexture(terrain, {cx * TRN_CHUNK_CELLS, cy * TRN_CHUNK_CELLS}, &level);
    if (!texture)
        return false;
    // Levels 0 to 2 are sampled at the same 64 x 64 size (256 >> 2, 128 >> 1, 64), so the answer
    // hardly depends on the level built. Level 3 has only 32 x 32.
    static const uint32_t mips[TILE_LEVELS] = {2, 1, 0, 0};
    const uint32_t alpha = GrTextureSampleAlpha(texture, {u - float(cx), v - float(cy)},
                                                level < TILE_LEVELS ? mips[level] : 0);
    HandleClose(texture);
    return alpha == 255;
}
