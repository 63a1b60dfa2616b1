// The blend order of a chunk's cells, their tile layers in both forms (atlas texture
// coordinates for high detail, a baked DXT1 colour texture for normal detail) and the
// baked texture's smaller levels (Texture phases 3 and 4).
#include "Engine/Map/Terrain/TrnTex.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTexLayers.h"

using namespace ITerrain;

namespace {

// The blocks of one piece (0..15) of a tile's low tile at a level; null when the set has
// no such tile or the tile no low tile.
const uint8_t* ITrnTexLowPiece(const TrnTex& tex, uint32_t tile, uint32_t level, uint32_t piece) {
    // Null is an ordinary result here, for an index past the tile list, an empty entry or a tile
    // without a low tile. TrnTexComposeBlock then takes an upper layer as transparent and a base
    // layer as black.
    const TrnTile* t = tile < tex.tileSet.Count() ? tex.tileSet.tiles[tile] : nullptr;
    return t && t->lowTile ? t->LowPiece(level, piece) : nullptr;
}

// The atlas origin of a tile's quadrant; a tile without a slot takes the filler's place.
Coord2f ITrnTexQuadrant(const TrnTex& tex, uint32_t tile, uint32_t quadrant) {
    const TrnTileSet& t = tex.tileSet;
    if (tile < t.Count() && t.tiles[tile])
        return TrnAtlasQuadrant(t, tile, quadrant);
    return {t.filler.x + t.quadOffset[quadrant].x, t.filler.y + t.quadOffset[quadrant].y};
}

// A cell's corner tiles and their kinds; (gx, gy) is its top-left sample.
void TrnTexCornerTiles(const TrnMapMgr& mgr, uint32_t gx, uint32_t gy, uint32_t tiles[4],
                       uint32_t kinds[4]) {
    // Bit 0 of k steps right and bit 1 steps down, the corner numbering that the blend order
    // packs. The last cells of a chunk reach into the next one: cell 31 of chunk 0 reads samples
    // 31 and 32, so a tile changed on a chunk border alters both chunks.
    for (uint32_t k = 0; k < 4; ++k) {
        tiles[k] = mgr.tiles.At(gx + (k & 1), gy + (k >> 1));
        kinds[k] = mgr.tileKinds[tiles[k]];
    }
}

// Bakes cell (cx, cy) of the chunk at tile level b: its (8 >> b)^2 blocks, the first at
// dest, blocksPerRow a row of the texture level.
void TrnTexBakeCell(TrnTerrain* terrain, TrnChunkCoord coord, uint32_t cx, uint32_t cy, uint32_t b,
                    uint8_t* dest, uint32_t blocksPerRow) {
    ASSERT_MSG(b < TILE_LEVELS, "level < TILE_LEVELS");
    TrnTex& tex = terrain->tex;
    const TrnMapMgr& mgr = terrain->mapMgr;
    ASSERT_MSG(mgr.tileKinds.Count(), "tileType");
    const uint32_t gx = coord.x * TRN_CHUNK_CELLS + cx, gy = coord.y * TRN_CHUNK_CELLS + cy;
    uint32_t tiles[4], kinds[4];
    TrnTexCornerTiles(mgr, gx, gy, tiles, kinds);
    // BeginChunk must have filled blendOrder for this chunk. The low two bits name a corner of the
    // lowest kind, whose tile becomes the base layer under the whole cell.
    const uint8_t order = tex.blendOrder[cy * TRN_CHUNK_CELLS + cx];
    TrnTexGroup groups[3];
    const uint32_t count = TrnTexGroups(order, kinds, tiles, groups);
    // The variant comes from the shared generator, so cells must be baked in the same order at
    // each level; an extra or missing draw would shift the variants of the cells after it.
    const uint32_t v = TrnTexVariant(&tex.random, TrnTexCellVariantBits(mgr.cellBits, gx, gy));
    static const uint8_t basePieces[4] = {12, 2, 5, 8};
    // Blocks along one side of the cell: 8 at level 0, which is 32 texels, then 4 at level 1 and 2
    // at level 2.
    const uint32_t n = 8 >> b;
    // A fourth kind in one cell has no layer left; it is not drawn.
    const uint8_t* tileVar[TRN_TEX_LAYERS] = {};
    tileVar[0] = ITrnTexLowPiece(tex, tiles[order & 3], b, basePieces[v]);
    // The group's corner mask is itself the piece number in the low tile. TrnTexCellLayers instead
    // looks the mask up in s_tileMasks and may spend several layers on one group.
    for (uint32_t g = 0; g < count && g + 1 < TRN_TEX_LAYERS; ++g)
        tileVar[g + 1] = ITrnTexLowPiece(tex, groups[g].tile, b, groups[g].mask);
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* layers[TRN_TEX_LAYERS];
            for (uint32_t l = 0; l < TRN_TEX_LAYERS; ++l)
                layers[l] = tileVar[l] ? tileVar[l] + (j * n + i) * 16 : nullptr;
            TrnTexComposeBlock(layers, dest + (j * blocksPerRow + i) * 8);
        }
    }
}

} // namespace

// Four cells share a byte, the leftmost in the lowest bits. Cell (5, 0) is in byte 1, shifted down
// by 2.
uint32_t TrnTexCellVariantBits(const TrnCellBits& cellBits, uint32_t x, uint32_t y) {
    if (x >= cellBits.dims.x || y >= cellBits.dims.y)
        return 0;
    return (cellBits.bits[y * (cellBits.dims.x / 4) + x / 4] >> (2 * (x % 4))) & 3;
}

// Works out the blend order of all the chunk's cells once and keeps it until another chunk is
// begun. Since the test looks at the coordinate alone, a change of tiles or kinds in the same
// chunk is not picked up while blendCoord still names it.
void TrnTex::BeginChunk(TrnTerrain* terrain, TrnChunkCoord coord) {
    const TrnMapMgr& mgr = terrain->mapMgr;
    TrnTex& tex = terrain->tex;
    ASSERT_MSG(mgr.tileKinds.Count(), "tileTypes");
    if (tex.blendCoord.x == coord.x && tex.blendCoord.y == coord.y)
        return;
    uint32_t tiles[4], kinds[4];
    for (uint32_t y = 0; y < TRN_CHUNK_CELLS; ++y) {
        for (uint32_t x = 0; x < TRN_CHUNK_CELLS; ++x) {
            TrnTexCornerTiles(mgr, coord.x * TRN_CHUNK_CELLS + x, coord.y * TRN_CHUNK_CELLS + y,
                              tiles, kinds);
            tex.blendOrder[y * TRN_CHUNK_CELLS + x] =
                TrnTexBlendOrder(kinds[0], kinds[1], kinds[2], kinds[3]);
        }
    }
    tex.blendCoord = coord;
}

void TrnTexSeedChunk(TrnTerrain* terrain, TrnChunkCoord coord) {
    TrnTexSeedChunk(&terrain->tex.random, coord);
}

// Builds up to three layer words, the base tile first and then the pieces of each group in rising
// order, and turns each into an atlas rectangle. Unused layers stay in place as filler, so each
// vertex gets all three coordinate sets. A tile index must fit 16 bits, as the piece sits above
// it.
void TrnTexCellLayers(TrnTerrain* terrain, const uint32_t tiles[4], uint8_t order,
                      uint32_t variantBits, TrnHighVertex* vertices) {
    TrnTex& tex = terrain->tex;
    const TArray<uint8_t>& kindTable = terrain->mapMgr.tileKinds;
    ASSERT_MSG(kindTable.Count(), "tileTypes");
    uint32_t kinds[4];
    for (uint32_t k = 0; k < 4; ++k)
        kinds[k] = kindTable[tiles[k]];
    TrnTexGroup groups[3];
    const uint32_t count = TrnTexGroups(order, kinds, tiles, groups);
    const uint32_t v = TrnTexVariant(&tex.random, variantBits);
    // Layer words: tile index low, piece high. Layers past the third are not drawn.
    uint32_t tileVar[TRN_TEX_LAYERS] = {TRN_TEX_EMPTY_LAYER, TRN_TEX_EMPTY_LAYER,
                                        TRN_TEX_EMPTY_LAYER};
    uint32_t varIndex = 0;
    tileVar[varIndex++] = tiles[order & 3] | v << 16;
    for (uint32_t g = 0; g < count; ++g) {
        for (uint32_t piece : s_tileMasks[groups[g].mask]) {
            if (piece != TRN_TILE_NO_PIECE && varIndex < TRN_TEX_LAYERS)
                tileVar[varIndex++] = groups[g].tile | piece << 16;
        }
    }
    const TrnTileSet& atlas = tex.tileSet;
    for (uint32_t i = 0; i < TRN_TEX_LAYERS; ++i) {
        float u0, v0, u1, v1;
        bool rotated = false;
        if (tileVar[i] == TRN_TEX_EMPTY_LAYER) {
            // An unused layer spans a single texel of the filler, so the whole cell samples that
            // one spot.
            u0 = atlas.filler.x, v0 = atlas.filler.y;
            u1 = u0 + atlas.texel.x, v1 = v0 + atlas.texel.y;
        } else {
            const uint32_t tile = tileVar[i] & 0xFFFF, piece = tileVar[i] >> 16;
            const Coord2f origin = ITrnTexQuadrant(tex, tile, piece & 3);
            u0 = origin.x, v0 = origin.y;
            u1 = u0 + atlas.quadSize.x, v1 = v0 + atlas.quadSize.y;
            rotated = (piece & TRN_TILE_ROTATED) != 0;
        }
        // Vertices 0..3: top-left, top-right, bottom-left, bottom-right.
        for (uint32_t k = 0; k < 4; ++k) {
            // Flipping both axes gives a half turn: a rotated piece puts (u1, v1) at vertex 0 and
            // (u0, v0) at vertex 3.
            const bool right = ((k & 1) != 0) != rotated, bottom = ((k >> 1) != 0) != rotated;
            vertices[k].tex[i][0] = right ? u1 : u0;
            vertices[k].tex[i][1] = bottom ? v1 : v0;
        }
    }
}

// Bakes a few rows of cells for one fixed charge and leaves its place in the task's cursor, so a
// chunk is spread over many calls. Between those calls nothing else may draw from tex.random, or
// the levels would disagree on the variants.
bool TrnTexBakeStep(TrnTerrain* terrain, TextureTask* task, int32_t* allowance) {
    ASSERT_MSG(task, "task");
    const TrnChunk* chunk = terrain->chunkMgr.Get({task->x, task->y});
    ASSERT_MSG(chunk, "chunk");
    const uint32_t level = uint32_t(chunk->buildTexLevel);
    // The high half of the cursor counts the levels finished since the chunk's own level, the low
    // half is the next cell row. With level 1, cursor 0x10010 means tile level 2 from row 16.
    const uint32_t b = level + (task->cursor >> 16), row = task->cursor & 0xFFFF;
    ASSERT_MSG(level < TILE_LEVELS && b < TILE_LEVELS, "level < TILE_LEVELS");
    if (!ITrnTexPay(allowance, TRN_COST_BAKE))
        return false;
    TrnTex& tex = terrain->tex;
    const TrnChunkCoord coord = {task->x, task->y};
    TrnTex::BeginChunk(terrain, coord);
    // The cursor is 0 on the chunk's first step alone, since each later step leaves a row or a
    // level in it. Here the generator is seeded and the texture allocated; a buffer left from
    // another chunk trips the assertion.
    if (task->cursor == 0) {
        TrnTexSeedChunk(terrain, coord);
        ASSERT_MSG(!tex.loResBuffer, "!m_loResBuffer");
        const uint32_t side = 1024 >> level;
        tex.loResBuffer = GrImageAllocate(GR_FORMAT_DXT1, {side, side}, 0, nullptr);
    }
    // Coarser levels have fewer blocks per cell, so more rows fit one charge. A step at level 0, 1
    // or 2 composes 2,048 blocks: 1 row x 32 cells x 64, 4 x 32 x 16 or 16 x 32 x 4.
    static const uint32_t rowsPerStep[TILE_LEVELS] = {1, 4, 16, 32};
    const uint32_t end =
        row + rowsPerStep[b] < TRN_CHUNK_CELLS ? row + rowsPerStep[b] : TRN_CHUNK_CELLS;
    const uint32_t n = 8 >> b, blocksPerRow = 256 >> b;
    // The texture's level 0 is the chunk's own tile level, hence the difference as index.
    uint8_t* dest = tex.loResBuffer[b - level];
    for (uint32_t cy = row; cy < end; ++cy)
        for (uint32_t cx = 0; cx < TRN_CHUNK_CELLS; ++cx)
            TrnTexBakeCell(terrain, coord, cx, cy, b, dest + (cy * n * blocksPerRow + cx * n) * 8,
                           blocksPerRow);
    if (end < TRN_CHUNK_CELLS) {
        task->cursor = (b - level) << 16 | end;
        return true;
    }
    // Each level draws the same variants.
    TrnTexSeedChunk(terrain, coord);
    // The tile levels are used up; the remaining texture levels are left to TrnTexBakeMips, which
    // reads the last one baked here.
    if (b == TILE_LEVELS - 1) {
        task->phase = 4;
        task->cursor = 0;
    } else {
        task->cursor = (b - level + 1) << 16;
    }
    return true;
}

// Makes the levels too small for the tiles' own levels, each from the one above, all in one paid
// step. It needs the finished buffer of TrnTexBakeStep and then moves the task on to phase 5.
bool TrnTexBakeMips(TrnTerrain* terrain, TextureTask* task, int32_t* allowance) {
    ASSERT_MSG(task, "task");
    if (!ITrnTexPay(allowance, TRN_COST_BAKE_MIPS))
        return false;
    const TrnChunk* chunk = terrain->chunkMgr.Get({task->x, task->y});
    ASSERT_MSG(chunk, "chunk");
    const uint32_t level = uint32_t(chunk->buildTexLevel);
    ASSERT_MSG(level < TILE_LEVELS, "level < TILE_LEVELS");
    uint8_t** bits = terrain->tex.loResBuffer;
    ASSERT_MSG(bits, "m_loResBuffer");
    const uint32_t side = 1024 >> level;
    const uint32_t levels = GrImageCalcLevelCount({side, side});
    // The levels before this one hold baked tiles. Going upwards matters, because level m reads
    // the blocks just written to m - 1.
    for (uint32_t m = TILE_LEVELS - level; m < levels; ++m) {
        const uint32_t aboveBlocks = (side >> (m - 1)) >= 4 ? (side >> (m - 1)) / 4 : 1;
        const uint32_t blocks = (side >> m) >= 4 ? (side >> m) / 4 : 1;
        // Below 4 x 4 a level has one source block; only its own texels matter.
        auto source = [&](uint32_t x, uint32_t y) {
            x = x < aboveBlocks ? x : aboveBlocks - 1;
            y = y < aboveBlocks ? y : aboveBlocks - 1;
            return bits[m - 1] + (y * aboveBlocks + x) * 8;
        };
        for (uint32_t j = 0; j < blocks; ++j) {
            for (uint32_t i = 0; i < blocks; ++i) {
                // Four neighbouring blocks shrink into one. When the level above has a single
                // block, the clamp hands that block over four times, and the top-left quarter of
                // the result is the part that counts.
                const uint8_t* quads[4] = {source(2 * i, 2 * j), source(2 * i + 1, 2 * j),
                                           source(2 * i, 2 * j + 1), source(2 * i + 1, 2 * j + 1)};
                TrnTexMipBlock(quads, bits[m] + (j * blocks + i) * 8);
            }
        }
    }
    task->phase = 5;
    task->cursor = 0;
    return true;
}
