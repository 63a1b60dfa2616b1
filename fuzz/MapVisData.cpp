// fuzz-libs: Map Base
// VisData payloads over a map of 3 x 2 chunks: a record comes back only when every
// coded list is in bounds; applying never reads or writes outside the blob and the 256
// blocks, and only ever raises tops (lowers z) to a stored height.
#include "Engine/Map/MapVisData.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    MapParams params = {-3072, 0, 6144, 6144, 0, {}};
    MapVisData* record = MapVisDataImport(params, uint32_t(size), in.get());
    if (!record)
        return 0;
    FuzzCheck(record->chunksX == 3 && record->chunksY == 2);
    FuzzCheck(record->heights.Count() + 16 <= size);
    for (uint32_t y = 0; y <= 2; ++y)
        for (uint32_t x = 0; x <= 3; ++x) {
            // Heap blocks, exactly 256, so a write past them is caught.
            std::unique_ptr<MapVisBlock[]> blocks(new MapVisBlock[MAP_VISDATA_BLOCKS]);
            for (uint32_t i = 0; i < MAP_VISDATA_BLOCKS; ++i)
                blocks[i] = {0.0f, 1.0f};
            MapVisDataApplyHeights(record, {x, y}, blocks.get());
            for (uint32_t i = 0; i < MAP_VISDATA_BLOCKS; ++i) {
                FuzzCheck(!(blocks[i].top > 0.0f));
                FuzzCheck(blocks[i].floor == 1.0f);
                if (x == 3 || y == 2)
                    FuzzCheck(blocks[i].top == 0.0f);
            }
        }
    MapVisDataDestroy(record);
    return 0;
}
