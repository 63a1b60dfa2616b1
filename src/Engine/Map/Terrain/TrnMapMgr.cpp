/*
 * Holds the per-cell and per-chunk data of a terrain: height, tile and light grids, chunk height
 * ranges, shadow records and cell bits. TrnMapMgr::Init sizes these from the dims, after which the
 * read functions fill in shadows and cell bits. The ranges follow from the heights, so heights
 * must be written before TrnComputeChunkRanges, and TrnChunkBounds relies on its results. Destroy
 * hands the three grid blocks to a process-wide spare set behind a lock, from which the next Init
 * of the same size takes them back.
 */
#include "Engine/Map/Terrain/TrnMapMgr.h"

#include "Engine/Map/Terrain/TrnCodecShadow.h"

#include "Base/Os/CritSect.h"
#include "Base/Services/Space.h"

#include <limits>

void TrnShadowRecords::Init(uint32_t chunksX, uint32_t chunksY) {
    Destroy();
    m_chunks[0] = chunksX;
    m_chunks[1] = chunksY;
    uint32_t count = chunksX * chunksY;
    // Records keep raw pointers into m_masks, so that array gets its full size first and must not
    // be resized while they are in use.
    m_masks.SetCount(count * TRN_SHADOW_MASK_BYTES);
    MemZero(m_masks.Ptr(), m_masks.Bytes());
    m_records.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        m_records[i] = {0, nullptr, m_masks.Ptr() + i * TRN_SHADOW_MASK_BYTES};
}

void TrnShadowRecords::Destroy() {
    m_chunks[0] = m_chunks[1] = 0;
    m_records.Clear();
    m_masks.Clear();
    m_shadowData.Clear();
}

const TrnShadowRecord& TrnShadowRecords::Get(uint32_t cx, uint32_t cy) const {
    ASSERT_MSG(cx < m_chunks[0] && cy < m_chunks[1], "cx < m_chunks[0] && cy < m_chunks[1]");
    return m_records[cy * m_chunks[0] + cx];
}

// Needs records set up by Init. One encoded all-zero bitmap serves all chunks: every record points
// at the same bytes, so the record sizes do not add up to the size of m_shadowData.
void TrnShadowDefaults(TrnShadowRecords* records) {
    uint8_t* zero = static_cast<uint8_t*>(SpaceAlloc(TRN_SHADOW_BYTES, true));
    // Room for any bitmap, then cut to what the all-zero one took.
    records->m_shadowData.SetCount(TRN_SHADOW_SIDE * (TRN_SHADOW_SIDE + 1));
    uint32_t result = TrnShadowEncode(zero, TRN_SHADOW_SIDE, TRN_SHADOW_PITCH, TRN_SHADOW_SIDE,
                                      records->m_shadowData.Ptr(), records->m_shadowData.Count());
    SpaceFree(zero);
    ASSERT(result);
    records->m_shadowData.Shrink(result);
    MemZero(records->m_masks.Ptr(), records->m_masks.Bytes());
    for (TrnShadowRecord& r : records->m_records) {
        r.bytes = result;
        r.data = records->m_shadowData.Ptr();
    }
}

bool TrnShadowDecodeChunk(const TrnShadowRecords& records, uint32_t cx, uint32_t cy, uint8_t* dest) {
    const TrnShadowRecord& r = records.Get(cx, cy);
    return TrnShadowDecode(r.data, r.bytes, dest, TRN_SHADOW_SIDE, TRN_SHADOW_PITCH, TRN_SHADOW_SIDE);
}

// Chunks go out row by row, each as a 4-byte length with the low byte first, the encoded bitmap
// and the mask. The chunk count is not stored; TrnShadowRead takes it from its own records, which
// must be initialised for the same number of chunks.
void TrnShadowWrite(const TrnShadowRecords& records, TArray<uint8_t>* output) {
    for (uint32_t cy = 0; cy < records.ChunksY(); ++cy) {
        for (uint32_t cx = 0; cx < records.ChunksX(); ++cx) {
            const TrnShadowRecord& r = records.Get(cx, cy);
            uint8_t n[4] = {uint8_t(r.bytes), uint8_t(r.bytes >> 8), uint8_t(r.bytes >> 16),
                            uint8_t(r.bytes >> 24)};
            output->Add(n, 4);
            output->Add(r.data, r.bytes);
            output->Add(r.mask, TRN_SHADOW_MASK_BYTES);
        }
    }
}

bool TrnShadowRead(TrnShadowRecords* records, const uint8_t** cursor, const uint8_t* end) {
    uint32_t count = records->m_records.Count();
    // Check every record against the data first, so a bad one changes nothing.
    const uint8_t* at = *cursor;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 4)
            return false;
        uint32_t n = MemRead32(at);
        // Compared in 64 bits, so a length near 2^32 cannot wrap round and pass.
        if (uint64_t(end - at) - 4 < uint64_t(n) + TRN_SHADOW_MASK_BYTES)
            return false;
        at += 4 + size_t(n) + TRN_SHADOW_MASK_BYTES;
        total += n;
    }
    records->m_shadowData.SetCount(uint32_t(total));
    at = *cursor;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = MemRead32(at);
        MemCopy(records->m_shadowData.Ptr() + offset, at + 4, n);
        MemCopy(records->m_records[i].mask, at + 4 + n, TRN_SHADOW_MASK_BYTES);
        records->m_records[i].bytes = n;
        at += 4 + size_t(n) + TRN_SHADOW_MASK_BYTES;
        offset += n;
    }
    offset = 0;
    for (TrnShadowRecord& r : records->m_records) {
        r.data = records->m_shadowData.Ptr() + offset;
        offset += r.bytes;
    }
    *cursor = at;
    return true;
}

// Cells take two bits. The input holds one chunk after another, 32 rows of 8 bytes each, while the
// output runs row by row over the whole terrain. With 64 x 64 cells a full row is 16 bytes, so row
// 0 of chunk (1, 0) is read at offset 256 and stored at 8. Short input returns false and leaves
// bits and cursor as they were.
bool TrnCellBitsRead(TrnCellBits* cellBits, const uint8_t** cursor, const uint8_t* end) {
    uint32_t rowBytes = cellBits->dims.x / 4;
    uint64_t need = uint64_t(rowBytes) * cellBits->dims.y;
    if (end < *cursor || uint64_t(end - *cursor) < need)
        return false;
    cellBits->bits.SetCount(uint32_t(need));
    const uint8_t* at = *cursor;
    uint32_t chunkRowBytes = MAP_GRID_TILE_SIDE / 4;
    for (uint32_t cy = 0; cy < cellBits->dims.y / MAP_GRID_TILE_SIDE; ++cy) {
        for (uint32_t cx = 0; cx < cellBits->dims.x / MAP_GRID_TILE_SIDE; ++cx) {
            for (uint32_t r = 0; r < MAP_GRID_TILE_SIDE; ++r) {
                MemCopy(cellBits->bits.Ptr() + (cy * MAP_GRID_TILE_SIDE + r) * rowBytes +
                            cx * chunkRowBytes,
                        at, chunkRowBytes);
                at += chunkRowBytes;
            }
        }
    }
    *cursor = at;
    return true;
}

namespace {

// The grid blocks of the last terrain destroyed, kept for the next one of the same size:
// loading the next map writes into pages already mapped rather than fresh ones (fresh
// pages cost a fault each, which dominated a large map's load). Only one set is kept.
struct TrnSpareGrids {
    CCritSect lock;
    Coord2u dims = {};
    float* heights = nullptr;
    uint8_t* tiles = nullptr;
    uint8_t* light = nullptr;

    // Callers other than the destructor hold the lock.
    void Free() {
        MemFree(heights);
        MemFree(tiles);
        MemFree(light);
        heights = nullptr;
        tiles = light = nullptr;
        dims = {};
    }
    ~TrnSpareGrids() { Free(); }
};

TrnSpareGrids& TrnSpare() {
    static TrnSpareGrids spare;
    return spare;
}

} // namespace

void TrnReleaseSpareGrids() {
    TrnSpareGrids& spare = TrnSpare();
    CCritSectLock lock(spare.lock);
    spare.Free();
}

bool TrnMapMgr::Init(uint32_t dimsX, uint32_t dimsY) {
    // A manager set up again with its old size gets its own blocks back: Destroy parks them and
    // the lookup below takes them out.
    Destroy();
    float* spareHeights = nullptr;
    uint8_t *spareTiles = nullptr, *spareLight = nullptr;
    {
        TrnSpareGrids& spare = TrnSpare();
        CCritSectLock lock(spare.lock);
        if (spare.heights && spare.dims.x == dimsX && spare.dims.y == dimsY) {
            spareHeights = spare.heights;
            spareTiles = spare.tiles;
            spareLight = spare.light;
            // Emptying the spare set under the lock passes ownership here, so no other thread can
            // take the same blocks.
            spare.heights = nullptr;
            spare.tiles = spare.light = nullptr;
            spare.dims = {};
        }
    }
    // The grid frees its spare block when it refuses the dims, which leaves the other two to free
    // here. Tiles and light get the same dims and so pass the same test.
    if (!heights.Init(dimsX, dimsY, spareHeights)) {
        MemFree(spareTiles);
        MemFree(spareLight);
        return false;
    }
    // Reused blocks still hold the last terrain's cells in their full tiles; only the border is
    // zeroed.
    tiles.Init(dimsX, dimsY, spareTiles);
    light.Init(dimsX, dimsY, spareLight);
    dims = {dimsX, dimsY};
    chunkRanges.SetCount(2 * ChunksX() * ChunksY());
    MemZero(chunkRanges.Ptr(), chunkRanges.Bytes());
    shadows.Init(ChunksX(), ChunksY());
    cellBits.dims = dims;
    cellBits.bits.SetCount(dimsX / 4 * dimsY);
    MemZero(cellBits.bits.Ptr(), cellBits.bits.Bytes());
    return true;
}

void TrnMapMgr::Destroy() {
    // Parks the blocks only when all three grids are present with one width; an empty manager
    // leaves the spare set alone.
    if (heights.DimsX() && tiles.DimsX() == heights.DimsX() && light.DimsX() == heights.DimsX()) {
        TrnSpareGrids& spare = TrnSpare();
        CCritSectLock lock(spare.lock);
        spare.Free();
        // The dims must be read before the first Release, which resets them to 0.
        spare.dims = {heights.DimsX(), heights.DimsY()};
        spare.heights = heights.Release();
        spare.tiles = tiles.Release();
        spare.light = light.Release();
    }
    dims = {};
    heights.Destroy();
    chunkRanges.Clear();
    tiles.Destroy();
    tileValues.Clear();
    tileKinds.Clear();
    light.Destroy();
    shadows.Destroy();
    cellBits.dims = {};
    cellBits.bits.Clear();
}

namespace {

// Folds values into [lo, hi]; a NaN never enters, whatever the order.
inline void TrnFoldRange(const float* v, uint32_t count, uint32_t stride, float* lo, float* hi) {
    float l = *lo, h = *hi;
    for (uint32_t i = 0; i < count; ++i, v += stride) {
        // A comparison with NaN is false, so the old bound is kept. Turning the comparison round,
        // with the value in the last place, would let a NaN in.
        l = *v < l ? *v : l;
        h = *v > h ? *v : h;
    }
    *lo = l;
    *hi = h;
}

} // namespace

// Chunks share their edge samples: sample x = 32 belongs to chunks 0 and 1, so a height edit there
// calls for both to be recomputed. A chunk of nothing but NaN heights ends with +infinity as its
// minimum and -infinity as its maximum.
void TrnComputeChunkRanges(TrnMapMgr* mapMgr, const MapGridRect& chunks) {
    ASSERT_MSG(chunks.x1 <= mapMgr->ChunksX() && chunks.y1 <= mapMgr->ChunksY(),
               "chunks.x1 <= mapMgr->ChunksX() && chunks.y1 <= mapMgr->ChunksY()");
    const TMapGrid<float>& grid = mapMgr->heights;
    constexpr uint32_t side = MAP_GRID_TILE_SIDE;
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy) {
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx) {
            // A chunk's 33 x 33 samples: its own tile, the first column of the tile to
            // the right, the first row of the tile below and the corner of the one after.
            float lo = std::numeric_limits<float>::infinity();
            float hi = -lo;
            // Eight independent lanes over the tile's 1,024 values, folded at the end.
            constexpr uint32_t lanes = 8;
            float l[lanes], h[lanes];
            for (uint32_t k = 0; k < lanes; ++k) {
                l[k] = lo;
                h[k] = hi;
            }
            const float* v = grid.Tile(cx, cy);
            for (uint32_t i = 0; i < MAP_GRID_TILE_CELLS; i += lanes) {
                for (uint32_t k = 0; k < lanes; ++k) {
                    l[k] = v[i + k] < l[k] ? v[i + k] : l[k];
                    h[k] = v[i + k] > h[k] ? v[i + k] : h[k];
                }
            }
            for (uint32_t k = 0; k < lanes; ++k) {
                lo = l[k] < lo ? l[k] : lo;
                hi = h[k] > hi ? h[k] : hi;
            }
            // The three folds add 32 + 32 + 1 samples to the tile's 1,024, giving 33 x 33 = 1,089.
            // The stride of 32 also fits the terrain's last column, whose packed border tiles keep
            // that spacing between rows.
            TrnFoldRange(&grid.At(side * cx + side, side * cy), side, side, &lo, &hi);
            TrnFoldRange(&grid.At(side * cx, side * cy + side), side, 1, &lo, &hi);
            TrnFoldRange(&grid.At(side * cx + side, side * cy + side), 1, 1, &lo, &hi);
            float* range = mapMgr->chunkRanges.Ptr() + 2 * (cy * mapMgr->ChunksX() + cx);
            range[0] = lo;
            range[1] = hi;
        }
    }
}

void TrnComputeAllChunkRanges(TrnMapMgr* mapMgr) {
    TrnComputeChunkRanges(mapMgr, {0, 0, mapMgr->ChunksX(), mapMgr->ChunksY()});
}

TrnChunkBox TrnChunkBounds(const TrnMapMgr& mapMgr, const Rect2f& terrainRect, uint32_t cx,
                           uint32_t cy) {
    ASSERT_MSG(cx < mapMgr.ChunksX() && cy < mapMgr.ChunksY(),
               "cx < mapMgr.ChunksX() && cy < mapMgr.ChunksY()");
    constexpr float side = 3072.0f;
    TrnChunkBox box;
    box.x0 = terrainRect.x0 + side * float(cx);
    box.x1 = box.x0 + side;
    // Rows run down from the top edge: with terrainRect.y1 = 6,144, row 1 spans y from 3,072 down
    // to 0. The heights are those of the last range computation, or 0 straight after Init.
    box.y1 = terrainRect.y1 - side * float(cy);
    box.y0 = box.y1 - side;
    const float* range = mapMgr.chunkRanges.Ptr() + 2 * (cy * mapMgr.ChunksX() + cx);
    box.minHeight = range[0];
    box.maxHeight = range[1];
    return box;
}
