// Which tiles cover a cell and in what order: the base tile of its first corner in blend
// order, then one group per further kind, and the variant piece drawn per cell.
#pragma once

#include "Base/Rtl/Random.h"
#include "Engine/Map/Terrain/TrnChunk.h"

#include <cstdint>

// A group of corners of one kind above the base: its tile and its corner mask.
struct TrnTexGroup {
    uint32_t kind;
    uint32_t tile;
    uint32_t mask; // bit k for corner k
};

// Groups of the corners after o0 whose kind differs from o0's, in blend order; returns
// their count (0..3).
uint32_t TrnTexGroups(uint8_t order, const uint32_t kinds[4], const uint32_t tiles[4],
                      TrnTexGroup groups[3]);

// Restarts the sequence of a chunk so a cell shows the same variant at every level and
// in both detail forms.
void TrnTexSeedChunk(CRandom* random, TrnChunkCoord coord);

// The cell's variant: its own bits when set, else the generator's; drawn either way.
uint32_t TrnTexVariant(CRandom* random, uint32_t variantBits);
