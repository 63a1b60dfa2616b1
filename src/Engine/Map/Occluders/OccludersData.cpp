/*
 * Builds an occluder set from a chunk: a counted header, then per record a vertex count byte, a
 * 32-bit id and 12 bytes per vertex, then a closing tag 255. A failure at any point destroys the
 * partly filled set.
 */
#include "Engine/Map/Occluders/Occluders.h"

#include "Engine/Map/MsChunk.h"

#include <cstring>

namespace {

bool IOccludersRead(OccludersData* set, uint32_t bytes, const uint8_t* data) {
    MsReader r = {data, data + bytes};
    uint32_t count = 0;
    if (!r.Counted(OCCLUDERS_SIGNATURE, OCCLUDERS_VERSION, &count))
        return false;
    set->occluders.SetAlloc(count, 0);
    // Room for the largest count a byte can hold, so m needs no range check.
    Coord3f vertices[255];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t m = 0, id = 0;
        if (!r.Read8(&m) || !r.Read32(&id) || !r.Has(m * 12))
            return false;
        std::memcpy(vertices, r.cursor, m * 12);
        r.cursor += m * 12;
        OccludersAdd(set, vertices, m, id);
    }
    return r.Tag(MAP_STAGE_STRIP, 255);
}

} // namespace

OccludersData* OccludersImport(uint32_t bytes, const void* data, const char16_t*) {
    OccludersData* set = OccludersCreate();
    if (data && IOccludersRead(set, bytes, static_cast<const uint8_t*>(data)))
        return set;
    OccludersDestroy(set);
    return nullptr;
}
