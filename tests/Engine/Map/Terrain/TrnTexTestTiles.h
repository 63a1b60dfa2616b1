// Fake tiles for the texturing tests, put where the blending reads the tile set: each
// tile its TILE_LEVELS low-tile levels (16 pieces of (8 >> level)^2 DXT3 blocks, piece
// order) and its atlas slot, plus the atlas layout.
#pragma once

#include "Engine/Map/Terrain/TrnTerrain.h"

inline void TrnTexTestAddTile(TrnTerrain* terrain, const uint8_t* const levels[TILE_LEVELS],
                              const Coord2f& origin) {
    for (uint32_t b = 0; b < TILE_LEVELS; ++b)
        terrain->tex.tiles.lowLevels.Add(levels[b]);
    terrain->tex.tiles.origins.Add(origin);
}

struct TrnTexTestAtlas {
    Coord2f quadOffset[4];
    Coord2f quadSize, filler, texel;
};

inline void TrnTexTestSetAtlas(TrnTerrain* terrain, const TrnTexTestAtlas& atlas) {
    TrnTexTiles& t = terrain->tex.tiles;
    for (uint32_t q = 0; q < 4; ++q)
        t.quadOffset[q] = atlas.quadOffset[q];
    t.quadSize = atlas.quadSize;
    t.filler = atlas.filler;
    t.texel = atlas.texel;
}
