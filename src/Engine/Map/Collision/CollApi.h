// Hand-drawn blocking outlines on the ground: read only when a map is bloated, as
// input to the path build.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t COLL_SIGNATURE = 0xfa9a8550;
constexpr uint32_t COLL_VERSION = 0;
constexpr uint32_t COLL_HEADER_BYTES = 9;
constexpr uint32_t COLL_VERTEX_BYTES = 9;
// Portal ids of the map's own outlines start here.
constexpr uint16_t COLL_PORTAL_BASE = 0x8000;

// A vertex flag bit 0 or 1 marks a portal vertex; a vertex with both gets both point
// flags, 0x1C.
constexpr uint32_t COLL_VERTEX_PORTAL_A = 0x1;
constexpr uint32_t COLL_VERTEX_PORTAL_B = 0x2;
// Point flags of the path build.
constexpr uint32_t COLL_POINT_LAST = 0x2;
constexpr uint32_t COLL_POINT_PORTAL_A = 0x0C;
constexpr uint32_t COLL_POINT_PORTAL_B = 0x14;

struct CollVertex {
    float x, y;
    uint32_t flags;
};

struct CollPolygon {
    uint32_t index;
    uint32_t vertexCount;
    CollVertex* vertices; // into the record's vertex array
};

struct CollData {
    TArray<CollPolygon*> polygons{64};
    TArray<CollVertex> vertices{21};
};

// A point of a polyline of the path build (plane 0 is the ground).
struct CollPoint {
    float x, y, z;
    uint32_t plane;
    uint32_t flags;
    uint16_t portalId;
    uint16_t otherPlane;
};
static_assert(sizeof(CollPoint) == 24);

CollData* CollCreate();
// Parse 0: an empty record whatever the payload. Parse 1: null on a short, foreign or
// inconsistent payload.
CollData* CollImport(uint32_t bytes, const void* data, uint32_t parse);
void CollDestroy(CollData* record);
// Appends the outlines as open polylines on the ground and the portal end points in
// pairs. A null record adds nothing.
void CollGetPathData(const CollData* record, TArray<CollPoint>* points,
                     TArray<Coord2f>* portalPoints);
