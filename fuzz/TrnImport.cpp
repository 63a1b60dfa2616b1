// fuzz-libs: Map Base
// Bloated terrain chunks: any bytes import to a terrain or to null, never a crash, an
// assertion or a leak. An imported terrain has a size the client takes, tile indices
// inside its tile list, and relights any chunk without fault.
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnImport.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24))
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    TrnMapContext context = {{-3072, -3072, 3072, 3072}, 0, 0, 0, 0};
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    // Flag 0x08: the first name is the shine texture.
    TrnTerrain* terrain = TrnImportData(context, size & 1 ? 0x08 : 0, size ? in.get() : nullptr,
                                        uint32_t(size), u"a\0b\0c\0", &progress);
    FuzzCheck(progress.m_tasks.Count() == 1);
    if (!terrain)
        return 0;
    FuzzCheck(terrain->dims.x >= 32 && terrain->dims.x <= TRN_MAX_SIDE && terrain->dims.y >= 32 &&
              terrain->dims.y <= TRN_MAX_SIDE);
    uint32_t tiles = terrain->mapMgr.GetTileCount();
    FuzzCheck(tiles >= 1 && tiles <= MAP_TILE_MAX_COUNT);
    FuzzCheck(terrain->mapMgr.tileValues.Count() >= tiles);
    FuzzCheck(terrain->tex.tileSet.Count() == (size & 1 ? 2u : 3u));
    for (uint32_t y = 0; y < terrain->dims.y; y += 31)
        for (uint32_t x = 0; x < terrain->dims.x; x += 31)
            TrnGetTileValue(terrain, x, y);
    uint32_t cx = terrain->chunkDims.x - 1, cy = terrain->chunkDims.y - 1;
    TrnLightGridUpdate(terrain, {32 * cx, 32 * cy, 32 * cx + 33, 32 * cy + 33});
    TrnDestroy(terrain);
    return 0;
}
