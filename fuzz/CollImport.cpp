// fuzz-libs: Map Base
// Collision payloads: a parsed record's polygons use at most the vertex total, every
// vertex comes from the payload, and the path data has one point per vertex with the
// last point of each polygon marked.
#include "Engine/Map/Collision/CollApi.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    CollData* record = CollImport(uint32_t(size), in.get(), 1);
    if (!record)
        return 0;
    uint32_t total = uint32_t(in[7]) | uint32_t(in[8]) << 8;
    FuzzCheck(record->vertices.Count() == total);
    uint64_t used = 0;
    for (const CollPolygon* polygon : record->polygons) {
        FuzzCheck(polygon->vertices == record->vertices.Ptr() + used);
        used += polygon->vertexCount;
    }
    FuzzCheck(used <= total);
    FuzzCheck(9 + record->polygons.Count() + used * 9 <= size);
    TArray<CollPoint> points;
    TArray<Coord2f> portals;
    CollGetPathData(record, &points, &portals);
    FuzzCheck(points.Count() == used);
    uint32_t at = 0;
    for (const CollPolygon* polygon : record->polygons) {
        at += polygon->vertexCount;
        if (polygon->vertexCount)
            FuzzCheck(points[at - 1].flags & COLL_POINT_LAST);
    }
    FuzzCheck(portals.Count() <= 2 * used);
    CollDestroy(record);
    return 0;
}
