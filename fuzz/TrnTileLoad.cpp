// fuzz-libs: Map Gr Base
// Tile files: a file with the trailer loads only when its chunk file holds a DXT3 128 x
// 128 low tile of 4 levels and a 2-byte colour behind a 256 x 256 DXT3 image; any other
// file is bloated when it is such an image, and what the bloat writes always loads.
#include "Engine/Map/Terrain/TrnTile.h"

#include "Engine/Gr/GrImage.h"
#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4u << 20)
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    TrnTile tile;
    bool bloated = TrnTileIsBloated(uint32_t(size), in.get());
    bool ok = TrnTileDecode(uint32_t(size), in.get(), &tile);
    FuzzCheck(!ok || bloated);
    FuzzCheck(ok == (tile.lowTile != nullptr) && ok == (tile.highBits != nullptr));
    GrImageFree(tile.lowTile);
    GrImageFree(tile.highBits);
    if (!bloated) {
        TArray<uint8_t> out;
        if (TrnTileBloat(uint32_t(size), in.get(), &out)) {
            TrnTile again;
            FuzzCheck(TrnTileDecode(out.Count(), out.Ptr(), &again));
            GrImageFree(again.lowTile);
            GrImageFree(again.highBits);
        } else {
            FuzzCheck(out.Count() == 0);
        }
    }
    return 0;
}
