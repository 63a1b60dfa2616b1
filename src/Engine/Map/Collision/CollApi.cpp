/*
 * Turns a packed payload of outlines into a CollData record and flattens such a record into
 * polylines and portal points. CollImport decodes little-endian bytes into one shared vertex
 * array, with a separate block per outline pointing into it; the caller frees the result with
 * CollDestroy. CollGetPathData only reads the record and appends to the caller's arrays.
 */
#include "Engine/Map/Collision/CollApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

uint32_t ICollRead32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t ICollRead16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

} // namespace

CollData* CollCreate() {
    return new (MemAlloc(sizeof(CollData))) CollData;
}

CollData* CollImport(uint32_t bytes, const void* data, uint32_t parse) {
    if (!parse)
        return CollCreate();
    const auto* p = static_cast<const uint8_t*>(data);
    // The size test runs first, so the signature and version bytes are read only when the whole
    // header is present.
    if (bytes < COLL_HEADER_BYTES || !p || ICollRead32(p) != COLL_SIGNATURE ||
        p[4] != COLL_VERSION)
        return nullptr;
    uint32_t polygonCount = ICollRead16(p + 5);
    uint32_t vertexTotal = ICollRead16(p + 7);
    const uint8_t* end = p + bytes;
    p += COLL_HEADER_BYTES;
    CollData* record = CollCreate();
    // Sized once: the polygons point into it.
    record->vertices.SetCount(vertexTotal);
    uint32_t used = 0;
    for (uint32_t index = 0; index < polygonCount; ++index) {
        if (p == end) {
            CollDestroy(record);
            return nullptr;
        }
        uint32_t count = *p++;
        auto* polygon = static_cast<CollPolygon*>(MemAlloc(sizeof(CollPolygon)));
        *polygon = {index, count, record->vertices.Ptr() + used};
        // Added before the checks below, so that CollDestroy frees this block too when they fail.
        record->polygons.Add(polygon);
        // The subtraction cannot wrap because used never exceeds vertexTotal. With 10 vertices
        // declared and 6 used, a count of 5 is rejected.
        if (count > vertexTotal - used ||
            uint64_t(count) * COLL_VERTEX_BYTES > uint64_t(end - p)) {
            CollDestroy(record);
            return nullptr;
        }
        for (uint32_t v = 0; v < count; ++v, p += COLL_VERTEX_BYTES)
            record->vertices[used + v] = {float(int32_t(ICollRead32(p))),
                                          float(int32_t(ICollRead32(p + 4))), p[8]};
        used += count;
    }
    return record;
}

void CollDestroy(CollData* record) {
    if (!record)
        return;
    for (CollPolygon* polygon : record->polygons)
        MemFree(polygon);
    // The record was built by placement new, so its destructor is called by hand before the raw
    // memory goes back.
    record->~CollData();
    MemFree(record);
}

void CollGetPathData(const CollData* record, TArray<CollPoint>* points,
                     TArray<Coord2f>* portalPoints) {
    ASSERT_MSG(points, "collisionPoints");
    ASSERT_MSG(portalPoints, "portalPoints");
    if (!record)
        return;
    uint32_t portalId = COLL_PORTAL_BASE;
    bool afterPortal = false;
    for (const CollPolygon* polygon : record->polygons) {
        for (uint32_t v = 0; v < polygon->vertexCount; ++v) {
            const CollVertex& vertex = polygon->vertices[v];
            CollPoint point = {vertex.x, vertex.y, 0.0f, 0, 0, 0, 0};
            // The vertex after a portal vertex closes that portal's pair. If A and B are portal
            // vertices and C is plain, the list receives A, B, B, C.
            if (afterPortal)
                portalPoints->Add({vertex.x, vertex.y});
            afterPortal = false;
            if (vertex.flags & (COLL_VERTEX_PORTAL_A | COLL_VERTEX_PORTAL_B)) {
                if (vertex.flags & COLL_VERTEX_PORTAL_A)
                    point.flags |= COLL_POINT_PORTAL_A;
                if (vertex.flags & COLL_VERTEX_PORTAL_B)
                    point.flags |= COLL_POINT_PORTAL_B;
                point.portalId = uint16_t(portalId++);
                portalPoints->Add({vertex.x, vertex.y});
                afterPortal = true;
            }
            if (v + 1 == polygon->vertexCount)
                point.flags |= COLL_POINT_LAST;
            points->Add(point);
        }
    }
}
