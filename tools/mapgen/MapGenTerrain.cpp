/*
 * Turns a seed and a few options into a binary terrain payload. The hills are shaped by one
 * generator in MapGenTerrainHeights, while the tiles and shadow blocks draw from a second one in
 * MapGenTerrain. Tagged sections are appended to the caller's array in a fixed order, with 255 as
 * the closing byte. Chunk counts and the tile count must be at least 1, because draws are reduced
 * modulo sizes built from them.
 */
#include "mapgen/MapGenTerrain.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Terrain/TrnCodecHeight.h"
#include "Engine/Map/Terrain/TrnCodecShadow.h"
#include "Engine/Map/Terrain/TrnImport.h"
#include "Engine/Map/Terrain/TrnMapMgr.h"
#include "Engine/Map/Terrain/TrnPackedList.h"
#include "mapgen/MapGen.h"

namespace {

// Height of row-major cell (x, y): whole units, hills from a few seeded bumps.
float MapGenTerrainAt(const MapGenTerrainOptions& o, const float bumps[][4], uint32_t x, uint32_t y) {
    switch (o.shape) {
    case MAPGEN_TERRAIN_FLAT:
        return 0;
    case MAPGEN_TERRAIN_TILTED:
        // The signed casts let the slope go below zero: cell (1, 4) gives 3 - 8 = -5, where
        // unsigned arithmetic would wrap.
        return float(3 * int32_t(x) - 2 * int32_t(y));
    default: {
        float h = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            float dx = float(x) - bumps[i][0], dy = float(y) - bumps[i][1];
            float r = bumps[i][2];
            // q is 1 at the bump's centre and 0 at its radius; squaring it smooths the rim. With
            // radius 10, a cell 5 away has q = 0.75, so a bump of 400 adds 225.
            float q = 1 - (dx * dx + dy * dy) / (r * r);
            if (q > 0)
                h += bumps[i][3] * q * q;
        }
        return MathRound(h);
    }
    }
}

} // namespace

void MapGenTerrainHeights(const MapGenTerrainOptions& o, TArray<float>* heights) {
    CRandom rng;
    rng.Seed(o.seed);
    uint32_t w = o.chunksX * CHUNK_SIZE, h = o.chunksY * CHUNK_SIZE;
    float bumps[8][4];
    for (auto& b : bumps) {
        b[0] = float(rng.Get() % w);
        b[1] = float(rng.Get() % h);
        b[2] = float(8 + rng.Get() % 40);
        b[3] = float(int32_t(rng.Get() % 1200) - 400);
    }
    // Whole chunks follow one another: with two 32-cell chunks across, index 1024 is cell (32, 0),
    // where plain row order would give (0, 16).
    for (uint32_t cy = 0; cy < o.chunksY; ++cy)
        for (uint32_t cx = 0; cx < o.chunksX; ++cx)
            for (uint32_t r = 0; r < CHUNK_SIZE; ++r)
                for (uint32_t c = 0; c < CHUNK_SIZE; ++c)
                    heights->Add(MapGenTerrainAt(o, bumps, cx * CHUNK_SIZE + c, cy * CHUNK_SIZE + r));
}

void MapGenTerrain(const MapGenTerrainOptions& o, TArray<uint8_t>* out) {
    CRandom rng;
    rng.Seed(o.seed ^ 0x5A5A);
    uint32_t w = o.chunksX * CHUNK_SIZE, h = o.chunksY * CHUNK_SIZE;
    MapGenPut32(out, TRN_CHUNK_MAGIC);
    MapGenPut32(out, TRN_CHUNK_VERSION);
    out->Add(uint8_t(0));
    // Chunk counts are stored less one, so each must be 1 to 256 to fit its byte. The default 2 x
    // 2 chunks with view range 6 give 0x01016086.
    MapGenPut32(out, (o.chunksX - 1) << 24 | (o.chunksY - 1) << 16 | 96u << 8 | 0x80u |
                         (o.viewChunks & 0x3F));
    out->Add(o.angle);
    out->Add(uint8_t(o.shadowColour));
    out->Add(uint8_t(o.shadowColour >> 8));
    out->Add(o.ambient);
    out->Add(o.diffuse);
    out->Add(uint8_t(1));
    TArray<float> heights;
    MapGenTerrainHeights(o, &heights);
    // Encoded outside the ASSERT, so the heights are still written if ASSERT expands to nothing.
    bool ok = TrnHeightEncode(w, h, heights.Ptr(), out);
    ASSERT(ok);
    out->Add(uint8_t(2));
    for (uint32_t i = 0; i < w * h; ++i)
        out->Add(uint8_t(rng.Get() % o.tiles));
    TArray<uint8_t> list;
    for (uint32_t i = 0; i < o.tiles; ++i)
        list.Add(uint8_t(i % 3));
    out->Add(uint8_t(4));
    TrnPackedListEncode(list.Ptr(), list.Count(), out);
    list.Clear();
    for (uint32_t i = 0; i < o.tiles; ++i)
        list.Add(uint8_t((i % 16) << 2)); // surface kind in bits 2-5
    out->Add(uint8_t(5));
    TrnPackedListEncode(list.Ptr(), list.Count(), out);
    out->Add(uint8_t(3));
    for (uint32_t i = 0; i < w * h / 4; ++i)
        out->Add(uint8_t(rng.Get()));
    // These draws come after the others, so switching shadows off leaves the earlier sections
    // unchanged.
    if (o.shadows) {
        out->Add(uint8_t(7));
        const uint32_t side = 272, pitch = 34;
        TArray<uint8_t> bitmap;
        TArray<uint8_t> coded;
        for (uint32_t c = 0; c < o.chunksX * o.chunksY; ++c) {
            // The bitmap is reused, so it must be zeroed or the previous chunk's block would show
            // through.
            bitmap.SetCount(side * pitch);
            MemZero(bitmap.Ptr(), bitmap.Bytes());
            // A seeded shadowed block per chunk.
            uint32_t x0 = rng.Get() % 200, y0 = rng.Get() % 200, n = rng.Get() % 64;
            // The block ends at 199 + 62 = 261 at most, inside the 272-pixel side; n = 0 leaves
            // the map empty. The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
            for (uint32_t y = y0; y < y0 + n; ++y)
                for (uint32_t x = x0; x < x0 + n; ++x)
                    bitmap[y * pitch + x / 8] |= uint8_t(0x80 >> (x % 8));
            coded.SetCount(side * (side + 1));
            // Coded into a scratch buffer first because the byte count has to precede the data.
            uint32_t bytes = TrnShadowEncode(bitmap.Ptr(), side, pitch, side, coded.Ptr(), coded.Count());
            MapGenPut32(out, bytes);
            out->Add(coded.Ptr(), bytes);
            for (uint32_t m = 0; m < TRN_SHADOW_MASK_BYTES; ++m)
                out->Add(uint8_t(m == 0 ? 0x80 : 0));
        }
    }
    if (o.shine) {
        out->Add(uint8_t(3));
        out->Add(uint8_t(0));
        MapGenPutFloat(out, 1.5f);   // normal scale
        MapGenPutFloat(out, 200.0f); // shine height
        MapGenPutFloat(out, 0.25f);  // shine scale
        MapGenPutFloat(out, 0.5f);   // shine strength
    }
    out->Add(uint8_t(255));
}
