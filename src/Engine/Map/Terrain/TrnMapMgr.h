// The terrain's grids and tables: heights, per-chunk height ranges, tile indices and
// the tile tables, light values, per-chunk shadow records and the per-cell 2-bit field.
#pragma once

#include "Engine/Map/Terrain/TrnMapGrid.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t TRN_SHADOW_MASK_BYTES = 128;

struct TrnShadowRecord {
    uint32_t bytes;      // of the run-length coded bitmap
    const uint8_t* data; // into the shared coded bytes
    uint8_t* mask;       // 32 rows of 4 bytes, a set bit a cell in full shadow
};

class TrnShadowRecords {
public:
    void Init(uint32_t chunksX, uint32_t chunksY);
    void Destroy();
    uint32_t ChunksX() const { return m_chunks[0]; }
    uint32_t ChunksY() const { return m_chunks[1]; }
    const TrnShadowRecord& Get(uint32_t cx, uint32_t cy) const;

private:
    friend void TrnShadowDefaults(TrnShadowRecords* records);
    friend bool TrnShadowRead(TrnShadowRecords* records, const uint8_t** cursor, const uint8_t* end);

    uint32_t m_chunks[2] = {};
    TArray<TrnShadowRecord> m_records;
    TArray<uint8_t> m_masks;
    TArray<uint8_t> m_shadowData{256};
};

// Every chunk shares one coded all-zero bitmap and gets a zero mask.
void TrnShadowDefaults(TrnShadowRecords* records);
// Decodes the chunk's 272 x 272 bitmap (272 rows of 34 bytes); false on bad run data.
bool TrnShadowDecodeChunk(const TrnShadowRecords& records, uint32_t cx, uint32_t cy, uint8_t* dest);
// Appends per chunk, in record order: u32 byte count, the coded bytes, the mask.
void TrnShadowWrite(const TrnShadowRecords& records, TArray<uint8_t>* output);
// Reads that layout for every chunk and advances *cursor; false (records unchanged)
// when a record runs past end.
bool TrnShadowRead(TrnShadowRecords* records, const uint8_t** cursor, const uint8_t* end);

// Two bits per cell, row-major: cell (x, y) in byte y * (dims.x / 4) + x / 4.
struct TrnCellBits {
    Coord2u dims = {};
    TArray<uint8_t> bits;
};
// Reads dims.x * dims.y / 4 bytes stored chunk by chunk (32 rows of 8 bytes each);
// false when fewer remain.
bool TrnCellBitsRead(TrnCellBits* cellBits, const uint8_t** cursor, const uint8_t* end);

class TrnMapMgr {
public:
    TrnMapMgr() = default;
    // Keeps the grid blocks for the next terrain of this size.
    ~TrnMapMgr() { Destroy(); }
    TrnMapMgr(const TrnMapMgr&) = delete;
    TrnMapMgr& operator=(const TrnMapMgr&) = delete;
    // False for dims that are not multiples of 32 or exceed MAP_GRID_MAX_CELLS.
    bool Init(uint32_t dimsX, uint32_t dimsY);
    void Destroy();
    uint32_t GetTileCount() const { return tileKinds.Count(); }
    uint32_t ChunksX() const { return dims.x / MAP_GRID_TILE_SIDE; }
    uint32_t ChunksY() const { return dims.y / MAP_GRID_TILE_SIDE; }

    Coord2u dims = {};
    TMapGrid<float> heights;
    TArray<float> chunkRanges; // smallest and largest height per chunk, row-major
    TMapGrid<uint8_t> tiles;
    TArray<uint32_t> tileValues;
    TArray<uint8_t> tileKinds;
    TMapGrid<uint8_t> light;
    TrnShadowRecords shadows;
    TrnCellBits cellBits;
};

// Frees the grid blocks kept from the last terrain destroyed for the next of its size.
void TrnReleaseSpareGrids();

// Smallest and largest of each chunk's 33 x 33 samples, for the chunks of the rectangle.
void TrnComputeChunkRanges(TrnMapMgr* mapMgr, const MapGridRect& chunks);
void TrnComputeAllChunkRanges(TrnMapMgr* mapMgr);

struct TrnChunkBox {
    float x0, y0, x1, y1;
    float minHeight, maxHeight;
};
// The chunk's world rectangle (chunk rows count down from the terrain's y1) and range.
TrnChunkBox TrnChunkBounds(const TrnMapMgr& mapMgr, const Rect2f& terrainRect, uint32_t cx,
                           uint32_t cy);
