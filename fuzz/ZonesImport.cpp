// fuzz-libs: Map Base
// Bloated Zones payloads: the import fails or gives zones whose definitions exist,
// whose coverage maps lie within the coverage bytes and whose trees answer queries.
#include "Engine/Map/Zone/Zones.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

// Copies the input to the heap, imports it over a fixed 6144 x 6144 map, and checks each zone's
// ranges into the shared vertex, node and coverage arrays before querying its tree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size + 1]);
    if (size)
        std::memcpy(in.get(), data, size);
    static const char16_t names[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0e.mdl\0f.mdl\0g.mdl\0";
    Zones* zones = ZonesImport({0, 0, 6144, 6144}, 0, uint32_t(size), in.get(), names);
    if (!zones)
        return 0;
    const ZnZonePop& pop = zones->pop;
    // Each zone needs at least 57 bytes of input, with more left over: 114 bytes allow one zone,
    // not two.
    FuzzCheck(uint64_t(pop.zones.Count()) * (13 + 24 + 20) < size);
    for (IZones::Zone* zone : pop.zones) {
        FuzzCheck(zone->vertexCount >= 3 && zone->vertexCount <= ZONE_MAX_VERTICES);
        FuzzCheck(zone->firstVertex + zone->vertexCount <= pop.vertices.Count());
        FuzzCheck(zone->bspRoot >= 0 && uint32_t(zone->bspRoot) < pop.nodes.Count());
        const int32_t* r = zone->coverageRect;
        const uint64_t cells = uint64_t(r[2] - r[0]) * uint64_t(r[3] - r[1]);
        // A coverage byte holds four cells, so an 8 x 3 rectangle takes 24 / 4 = 6 bytes.
        FuzzCheck(r[2] >= r[0] && r[3] >= r[1] && (r[2] - r[0]) % 4 == 0 &&
                  zone->coverageOffset + cells / 4 <= pop.coverage.Count());
        FuzzCheck(!zone->def || zone->def->refCount);
        const Coord2f v = pop.vertices[zone->firstVertex];
        // The answers are dropped; the queries only have to finish without a fault.
        ZnZoneTestPoint(&zones->pop, zone, v);
        ZnZoneTestCircle(&zones->pop, zone, v, 50);
    }
    ZonesDestroy(zones);
    return 0;
}
