// Fake tiles for the texturing tests, put in the terrain's tile set: each tile its
// TILE_LEVELS low-tile levels (16 pieces of (8 >> level)^2 DXT3 blocks, piece order)
// copied into a record of its own, its atlas slot, plus the atlas layout.
#pragma once

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <new>

// Tile indices are given in order from 0; the first replaces the blank terrain's solid tile.
inline void TrnTexTestAddTile(TrnTerrain* terrain, const uint8_t* const levels[TILE_LEVELS],
                              const Coord2f& origin) {
    TrnTileSet& set = terrain->tex.tileSet;
    if (set.Count() == 1 && StrCmp(set.tiles[0]->name, u"SolidWhite") == 0) {
        set.Destroy();
        set.Init(&terrain->tex.tileColours);
    }
    auto* tile = new (MemAlloc(sizeof(TrnTile), MEM_FLAG_ZERO)) TrnTile();
    tile->name = StrDup(u"TestTile");
    tile->lowTile = GrImageAllocate(GR_FORMAT_DXT3, {LTILE_TEXEL_CX, LTILE_TEXEL_CX}, TILE_LEVELS, nullptr);
    for (uint32_t b = 0; b < TILE_LEVELS; ++b) {
        const uint32_t n = 8 >> b;
        MemCopy(tile->lowTile[b], levels[b], 16 * n * n * TRN_TILE_BLOCK_BYTES);
    }
    tile->origin = origin;
    set.tiles.Add(tile);
}

struct TrnTexTestAtlas {
    Coord2f quadOffset[4];
    Coord2f quadSize, filler, texel;
};

inline void TrnTexTestSetAtlas(TrnTerrain* terrain, const TrnTexTestAtlas& atlas) {
    TrnTileSet& t = terrain->tex.tileSet;
    for (uint32_t q = 0; q < 4; ++q)
        t.quadOffset[q] = atlas.quadOffset[q];
    t.quadSize = atlas.quadSize;
    t.filler = atlas.filler;
    t.texel = atlas.texel;
}
