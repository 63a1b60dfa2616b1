// bench-libs: Map map_standin
// Ground overlays of radius 100 on a settled terrain of 4 x 4 chunks of hills: the render
// pass over 256 overlays when every mesh is marked (the camera moved) but the ground under
// them is the same, so each rebuild ends at the checksum (goal: 5 us or less per overlay,
// i.e. 200,000 a second), against the terrain's mesh query alone over the same circles
// (the floor of that path); the pass without rebuilds (layer animation only); and a
// rebuild that finds new ground (a new mesh and model) against the same query. The
// graphics device is a back end that answers 0.
#include "BenchUtil.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "support/Map/MapStandIn.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

uint32_t OverlayBenchEntry(uint32_t, uint32_t, void*) {
    return 0;
}

} // namespace

int main() {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    IGrDdiSetEntry(DDI_INTERFACE_DX9, OverlayBenchEntry);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }
    GrDeviceSetCurrent(device);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);

    constexpr uint32_t chunks = 4;
    const float side = chunks * 3072.0f;
    MapVisWindowFillVisible();
    TrnTerrain* terrain = TrnCreate({0, 0, side, side}, 0);
    uint32_t state = 7;
    for (uint32_t y = 0; y <= chunks * 32; ++y)
        for (uint32_t x = 0; x <= chunks * 32; ++x) {
            state = state * 1664525u + 1013904223u;
            terrain->mapMgr.heights.At(x, y) = -900.0f * std::sin(float(x) * 0.07f) *
                                                   std::cos(float(y) * 0.05f) -
                                               40.0f * float(state >> 20) / 4096.0f;
        }
    const Coord3f camera = {side / 2, side / 2, -500};
    for (uint32_t frame = 0; frame < 5000; ++frame) {
        TrnUpdateCamera(terrain, camera, camera, true);
        if (!terrain->taskQueue.Count())
            break;
    }
    MapStandInCreate({0, 0, side, side});
    MapData* map = MapGetData();
    map->terrain = terrain;
    MapOverlayList* list = &map->overlays;

    // Positions inside the drawn area, off its edges.
    std::vector<MapPoint> points;
    for (uint32_t i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        float fx = float(state >> 8) / float(1 << 24);
        state = state * 1664525u + 1013904223u;
        float fy = float(state >> 8) / float(1 << 24);
        points.push_back({side * (0.1f + 0.8f * fx), side * (0.1f + 0.8f * fy), 0});
    }
    HHandle texture = IGrTextureCreate();
    const uint32_t flags = MAP_OVERLAY_LAYER_ALPHA_PULSE;
    constexpr uint32_t count = 256;
    std::vector<HHandle> handles;
    for (uint32_t i = 0; i < count; ++i) {
        MapOverlay* o = MapOverlayListCreateCircle(list, 100, 1, &texture, &flags);
        handles.push_back(HandleCreate(o, "HMapOverlay", HandleKey("ovrl")));
        MapOverlaySetPosition(o, points[i], {0, 1});
    }
    TArray<HGrModel> models;
    MapOverlayRenderAll(list, 0.016f, &models);
    uint32_t drawn = models.Count();

    auto pass = [&](bool invalidate) {
        return bench::BestSeconds([&] {
            for (int rep = 0; rep < 16; ++rep) {
                if (invalidate)
                    MapOverlayInvalidateAll(list);
                models.Shrink(0);
                MapOverlayRenderAll(list, 0.016f, &models);
                bench::Keep(models.Count());
            }
        }) / (16.0 * count);
    };
    // One mesh and checksum per circle, as each overlay keeps its own.
    std::vector<HGrGeoset> geosets(count, nullptr);
    std::vector<uint32_t> checksums(count, 0);
    bool changed = false;
    const double query = bench::BestSeconds([&] {
        for (int rep = 0; rep < 16; ++rep)
            for (uint32_t i = 0; i < count; ++i) {
                TrnQueryGeoCircle(terrain, {points[i].x, points[i].y, 100}, &geosets[i],
                                  &checksums[i], &changed);
                bench::Keep(changed);
            }
    }) / (16.0 * count);
    const double skip = pass(true);
    const double animate = pass(false);

    // Every overlay moves to new ground each pass: new meshes and models.
    uint32_t shift = 0;
    const double fresh = bench::BestSeconds([&] {
        for (int rep = 0; rep < 4; ++rep) {
            shift = (shift + count) % uint32_t(points.size());
            uint32_t i = 0;
            for (MapOverlay* o = list->overlays.Head(); o; o = list->overlays.Next(o), ++i)
                MapOverlaySetPosition(o, points[(shift + i) % points.size()], {0, 1});
            models.Shrink(0);
            MapOverlayRenderAll(list, 0.016f, &models);
            bench::Keep(models.Count());
        }
    }) / (4.0 * count);

    std::printf("overlays drawn: %u of %u (radius 100)\n", drawn, count);
    {
        bench::Table table("Rebuild where the ground is unchanged (checksum skip)",
                           "k/s", "goal");
        table.Row("skip path vs goal 5 us", 1e-3 / skip, 1e-3 / 5e-6);
    }
    {
        bench::Table table("Overlay pass against the terrain mesh query alone", "k/s",
                           "query");
        table.Row("skip path (rebuild all)", 1e-3 / skip, 1e-3 / query);
        table.Row("animation only", 1e-3 / animate, 1e-3 / query);
        table.Row("new ground (mesh + model)", 1e-3 / fresh, 1e-3 / query);
    }
    std::printf("\nper overlay: skip %.2f us, animation %.2f us, new ground %.2f us, "
                "query %.2f us\n",
                skip * 1e6, animate * 1e6, fresh * 1e6, query * 1e6);

    for (HGrGeoset g : geosets)
        HandleCloseIfValid(g);
    for (HHandle h : handles)
        HandleClose(h);
    HandleClose(texture);
    map->terrain = nullptr;
    MapStandInDestroy();
    TrnDestroy(terrain);
    HandleClose(device);
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
