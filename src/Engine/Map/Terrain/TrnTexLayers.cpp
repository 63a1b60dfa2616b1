/*
 * Turns a cell's four corner kinds, taken in blend order, into up to three layers above the base
 * tile, and draws the cell's variant from a generator that is reseeded for each chunk.
 */
#include "Engine/Map/Terrain/TrnTexLayers.h"

uint32_t TrnTexGroups(uint8_t order, const uint32_t kinds[4], const uint32_t tiles[4],
                      TrnTexGroup groups[3]) {
    const uint32_t baseKind = kinds[order & 3];
    uint32_t count = 0;
    for (uint32_t k = 1; k < 4; ++k) {
        const uint32_t corner = (order >> (2 * k)) & 3;
        const uint32_t kind = kinds[corner];
        if (kind == baseKind)
            continue;
        // Only the last group is compared, which relies on equal kinds being neighbours in the
        // order. Kinds 5, 7, 7, 9 in order 0, 1, 2, 3 give masks 2 | 4 = 6 and 8.
        if (count && groups[count - 1].kind == kind) {
            groups[count - 1].mask |= 1u << corner;
            continue;
        }
        groups[count++] = {kind, tiles[corner], 1u << corner};
    }
    return count;
}

void TrnTexSeedChunk(CRandom* random, TrnChunkCoord coord) {
    random->Seed(coord.x << 16 ^ coord.y);
}

uint32_t TrnTexVariant(CRandom* random, uint32_t variantBits) {
    const uint32_t drawn = random->Get();
    return variantBits ? variantBits : drawn & 3;
}
