// fuzz-libs: Map Base
// Map Parameters and Mission payloads: an accepted rectangle lies on chunk boundaries
// within the extent (so later float conversions and grids never assert); a Mission
// import fails only on a short header and never reads past the payload.
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapParams.h"

#include "FuzzCheck.h"

#include <cmath>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    MapParams params = {};
    if (MapParamsImport(&params, u"fuzz", uint32_t(size), in.get())) {
        for (float v : {params.minX, params.minY, params.maxX, params.maxY}) {
            FuzzCheck(std::isfinite(v) && std::fabs(v) <= float(MAP_PARAMS_MAX_EXTENT));
            FuzzCheck(std::fmod(v, float(MAP_CHUNK_DIMS)) == 0);
        }
        FuzzCheck(params.minX < params.maxX && params.minY < params.maxY);
        FuzzCheck(params.maxX - params.minX < float(MAP_PARAMS_MAX_EXTENT));
        FuzzCheck(params.flags >= 0x01000000);
    }
    MapMission mission;
    bool ok = MapMissionImport(&mission, uint32_t(size), in.get());
    FuzzCheck(ok == (size >= MAP_MISSION_HEADER_BYTES && std::memcmp(in.get(), "\x20\x00\x01\x40\x0a", 5) == 0));
    uint64_t records = 0;
    for (uint32_t kind = 0; kind < MAP_MISSION_START_TYPES; ++kind)
        records += MapMissionGetStartCount(&mission, kind);
    FuzzCheck(records * 8 <= size);
    return 0;
}
