// fuzz-libs: Map Gr Base
// Map files: any bytes parse to a map or to null (logged), never a crash, an
// assertion or a leak; a parsed map destroys cleanly.
#include "Engine/Map/MapData.h"

#include "Base/Services/Riff.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 24))
        return 0;
    ImgStartup(); // cube images short of their chain get it generated
    std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
    std::memcpy(in.get(), data, size);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    MapData* map = MapDataParse(MAP_TYPE_CLIENT, u"fuzz.map", uint32_t(size), in.get(), &progress);
    FuzzCheck(progress.m_tasks.Count() == 1);
    if (map) {
        FuzzCheck(map->params.minX < map->params.maxX || map->params.minX == map->params.maxX);
        MapDataDestroy(map);
    }
    return 0;
}
