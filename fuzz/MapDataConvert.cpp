// fuzz-libs: Map Base
// Conversion to the Bloated stage: any bytes give a chunk file of the client type or
// nothing at all, never a crash or an assertion.
#include "Engine/Map/MapData.h"

#include "Base/Services/Riff.h"
#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 24))
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
    std::memcpy(in.get(), data, size);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> out;
    bool ok = MapDataConvert(u"fuzz.map", uint32_t(size), in.get(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, &progress, &out);
    FuzzCheck(progress.m_tasks.Count() == 1);
    if (!ok) {
        FuzzCheck(out.Count() == 0);
        return 0;
    }
    FuzzCheck(RiffGetType(out.Count(), out.Ptr()) == 3);
    // The result converts no further from Stripped: its chunks carry the Bloated ids.
    MapData* map = MapDataParse(MAP_TYPE_CLIENT, u"fuzz.map", out.Count(), out.Ptr(), &progress);
    if (map)
        MapDataDestroy(map);
    return 0;
}
