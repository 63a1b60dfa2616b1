#include "Engine/Map/Occluders/Occluders.h"

#include "Engine/Map/MsChunk.h"

#include <cstring>

namespace {

uint32_t IOccludersRead32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool IOccludersRead(OccludersData* set, uint32_t bytes, const uint8_t* p) {
    const uint8_t* end = p + bytes;
    if (bytes < 8 || IOccludersRead32(p) != OCCLUDERS_SIGNATURE ||
        IOccludersRead32(p + 4) != OCCLUDERS_VERSION)
        return false;
    p += 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 0, nullptr) || end - p < 2)
        return false;
    const uint32_t count = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    p += 2;
    set->occluders.SetAlloc(count, 0);
    Coord3f vertices[255];
    for (uint32_t i = 0; i < count; ++i) {
        if (end - p < 5)
            return false;
        const uint32_t m = p[0];
        const uint32_t id = IOccludersRead32(p + 1);
        p += 5;
        if (uint32_t(end - p) < m * 12)
            return false;
        std::memcpy(vertices, p, m * 12);
        p += m * 12;
        OccludersAdd(set, vertices, m, id);
    }
    return MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 255, nullptr);
}

} // namespace

OccludersData* OccludersImport(uint32_t bytes, const void* data, const char16_t*) {
    OccludersData* set = OccludersCreate();
    if (data && IOccludersRead(set, bytes, static_cast<const uint8_t*>(data)))
        return set;
    OccludersDestroy(set);
    return nullptr;
}
