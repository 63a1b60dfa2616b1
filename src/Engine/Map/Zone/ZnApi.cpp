// The zones record and its zone store.
#include "Base/Rtl/Err.h"
#include "Engine/Map/Zone/Zones.h"

#include <new>

namespace {

// Read when a Zones record is constructed, so a change reaches only records created afterwards.
uint32_t s_zonesDetail = 1;

} // namespace

void ZonesSetDetail(uint32_t factor) {
    // Zero is stored as 1, so ZnMapInit never receives a factor of 0.
    s_zonesDetail = factor ? factor : 1;
}

ZnZonePop::ZnZonePop(bool isRuntime) : runtime(isRuntime) {}

ZnZonePop::~ZnZonePop() {
    // Mirrors Create in the Zones constructor, which likewise runs only for a runtime record. As
    // pop is a member, this runs after the body of ~Zones, so the partition still exists while the
    // zones are taken out of it.
    if (runtime)
        partition.Destroy();
}

Zones::Zones(const Rect2f& mapRect, uint32_t mapFlags, bool runtime) : pop(runtime) {
    ZnMapInit(&map, mapRect, mapFlags, s_zonesDetail, runtime);
    if (runtime) {
        // The partition's link lies inside each Zone, so its offset is set before any zone can be
        // inserted.
        pop.partition.SetLinkOffset(LinkOffset<IZones::Zone>(&IZones::Zone::partition));
        pop.partition.Create(mapRect, ZONE_CHUNK_TILES);
    }
}

Zones::~Zones() {
    if (pop.runtime)
        pop.partition.Clear();
    ZnZonePopClearZones(this);
    ZnMapDestroy(&map);
}

Zones* ZonesCreate(const Rect2f& mapRect, uint32_t mapFlags) {
    return new Zones(mapRect, mapFlags, true);
}

void ZonesDestroy(Zones* zones) {
    ASSERT_MSG(zones, "zones");
    delete zones;
}

TrnTerrain* ZonesSetTerrain(Zones* zones, TrnTerrain* terrain) {
    ASSERT_MSG(zones, "zones");
    zones->pop.terrain = terrain;
    // Cells filled ahead stood on the old ground.
    ZnMapAheadReset(&zones->map);
    return terrain;
}

void ZonesUpdate(Zones* zones, const Coord3f& position, const Coord3f& target) {
    ASSERT_MSG(zones, "zones");
    ZnMapUpdate(zones, position, target);
}

void ZonesRender(Zones* zones, uint32_t reflection, float time, float sway, uint32_t frame,
                 TArray<HGrModel>* models) {
    ASSERT_MSG(zones, "zones");
    ASSERT_MSG(models, "models");
    ZnMapRender(zones, reflection, time, sway, frame, models);
}

void ZonesEnableFading(Zones* zones, uint32_t on) {
    ASSERT_MSG(zones, "zones");
    zones->map.fadeDisabled = on ? 0 : 1;
}

void ZonesSetEnvironment(Zones* zones, Environment* environment) {
    ASSERT_MSG(zones, "zones");
    zones->pop.environment = environment;
}

// Grows the box from the first vertex, so at least one is needed; a single vertex gives a box of
// zero size.
Rect2f ZnZoneGetBounds(uint32_t vertexCount, const Coord2f* vertices) {
    ASSERT_MSG(vertexCount, "vertexCount");
    Rect2f r = {vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
    for (uint32_t i = 1; i < vertexCount; ++i) {
        const Coord2f& v = vertices[i];
        if (v.x < r.x0)
            r.x0 = v.x;
        if (v.y < r.y0)
            r.y0 = v.y;
        if (v.x > r.x1)
            r.x1 = v.x;
        if (v.y > r.y1)
            r.y1 = v.y;
    }
    return r;
}

// Appends the polygon to the shared vertex array, then builds its tree and, if none is supplied,
// its coverage. The pop keeps ownership of the returned zone, and ZnZonePopInsertZone has to be
// called separately to put it in the partition.
IZones::Zone* ZnZonePopAddZone(Zones* zones, uint32_t defId, uint32_t vertexCount,
                               const Coord2f* vertices, uint32_t seed, float altitude,
                               uint32_t coverageOffset, const int32_t coverageRect[4]) {
    ZnZonePop* pop = &zones->pop;
    auto* zone = new (pop->zonePool.Alloc(sizeof(IZones::Zone))) IZones::Zone;
    zone->seed = seed;
    zone->altitude = altitude;
    zone->vertexCount = vertexCount;
    // An index, not a pointer, because the shared array can move as it grows.
    zone->firstVertex = pop->vertices.Count();
    pop->vertices.Add(vertices, vertexCount);
    // Needs the vertices in place, and must come before the coverage, which is worked out by
    // walking this tree.
    ZnZoneBuildBsp(pop, zone);
    if (coverageOffset == uint32_t(-1)) {
        ZnZoneBuildCoverage(pop, zones->map.mapRect,
                            ZnZoneGetBounds(vertexCount, pop->vertices.Ptr() + zone->firstVertex),
                            zone);
    } else {
        // The caller's offset counts bytes into pop->coverage, such as those loaded by
        // ZnZonePopSetCoverage.
        zone->coverageOffset = coverageOffset;
        for (uint32_t i = 0; i < 4; ++i)
            zone->coverageRect[i] = coverageRect[i];
    }
    if (defId) {
        zone->def = ZnDefsGet(&zones->defs, defId);
        ASSERT_MSG(zone->def, "zone->def");
        // Balanced by ZnDefRelease in ZnZonePopClearZones.
        ZnDefAddRef(zone->def);
    }
    pop->zones.Add(zone);
    return zone;
}

void ZnZonePopInsertZone(Zones* zones, IZones::Zone* zone) {
    ZnZonePop* pop = &zones->pop;
    pop->partition.InsertRect(
        zone, ZnZoneGetBounds(zone->vertexCount, pop->vertices.Ptr() + zone->firstVertex));
}

const Coord2f* ZnZonePopGetVertices(const Zones* zones, uint32_t* count) {
    *count = zones->pop.vertices.Count();
    // Points into the live array, so it can go stale once a zone is added or ZnZonePopTrim runs.
    return zones->pop.vertices.Ptr();
}

const uint8_t* ZnZonePopGetCoverage(const Zones* zones, uint32_t* count) {
    *count = zones->pop.coverage.Count();
    return zones->pop.coverage.Ptr();
}

void ZnZonePopSetCoverage(Zones* zones, const uint8_t* bytes, uint32_t count) {
    TArray<uint8_t>& coverage = zones->pop.coverage;
    coverage.SetAlloc(count, 0);
    coverage.Add(bytes, count);
}

void ZnZonePopTrim(Zones* zones) {
    ZnZonePop* pop = &zones->pop;
    pop->nodes.SetAlloc(pop->nodes.Count(), pop->nodes.Count());
    pop->coverage.SetAlloc(pop->coverage.Count(), pop->coverage.Count());
    pop->vertices.SetAlloc(pop->vertices.Count(), pop->vertices.Count());
}

void ZnZonePopClearZones(Zones* zones) {
    ZnZonePop* pop = &zones->pop;
    ZnDefsPurge(&zones->defs);
    for (IZones::Zone* zone : pop->zones) {
        if (zone->def)
            ZnDefRelease(zone->def);
        if (pop->runtime)
            pop->partition.Remove(zone);
        // The zone was built by placement new in pool memory, so its destructor is called by hand
        // before the block goes back. Removal from the partition comes first because the link is
        // part of the zone.
        zone->~Zone();
        pop->zonePool.Free(zone);
    }
    pop->zones.Shrink(0);
}
