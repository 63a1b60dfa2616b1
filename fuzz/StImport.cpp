// fuzz-libs: Map Base
// Sight payloads: an import either fails or gives a sight whose queries (through every
// node and placement the walk reaches) stay inside the imported arrays.
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Sight/Sight.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24))
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    StSight* sight = StImport(MAP_STAGE_BLOAT, in.get(), uint32_t(size));
    if (!sight)
        return 0;
    FuzzCheck(uint64_t(sight->data->placementCount) * sizeof(StPlacement) <= size);
    FuzzCheck(sight->state.Count() == sight->data->placementCount);
    const Coord3f ends[][2] = {{{-1e4f, -1e4f, 0}, {1e4f, 1e4f, 0}},
                               {{5, -1e4f, -3}, {5, 1e4f, 3}},
                               {{0, 0, 0}, {0, 0, 0}}};
    for (const auto& e : ends) {
        float fraction = 2;
        bool blocked = StQueryLine(sight, e[0], e[1], 0xC, &fraction, 0);
        FuzzCheck(blocked == (fraction < 1.0f));
    }
    for (uint32_t i = 0; i < sight->data->placementCount && i < 4; ++i)
        StSetState(sight, sight->data->placements[i].key, 2);
    StDestroy(sight);
    return 0;
}
