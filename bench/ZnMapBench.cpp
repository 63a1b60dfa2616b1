// bench-libs: Map
// The zone map over a 48 x 48 km map covered by one zone that grows ground cover and
// props on every level: the worst frame of update + render while the camera runs across
// the map (every visibility bit set) against refilling every window each frame.
#include "BenchUtil.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Map/Zone/Zones.h"

#include <chrono>
#include <ctime>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr float kMapSize = 49152;
// A running unit: 600 units a second at 60 frames a second.
constexpr float kRunStep = 10;

struct World {
    Zones* zones;
    TrnTerrain* terrain;
    World() {
        const Rect2f map = {0, 0, kMapSize, kMapSize};
        zones = ZonesCreate(map, 0);
        terrain = TrnCreate(map, 0);
        for (uint32_t j = 0; j <= terrain->dims.y; ++j)
            for (uint32_t i = 0; i <= terrain->dims.x; ++i)
                terrain->mapMgr.heights.At(i, j) = 100.0f + float((i * 7 + j * 3) % 5);
        ZonesSetTerrain(zones, terrain);
        // Ground cover (level 0) and one layer on each coarser level.
        const uint32_t layers = 5;
        std::vector<uint32_t> rc(layers, 0), counts(layers, 2), flags(2 * layers, 0);
        std::vector<float> spacing = {3, 12, 25, 50, 100}, exclusion(layers, 10),
                           density = {0.9f, 0.6f, 0.5f, 0.5f, 0.5f}, scale(layers, 0.2f),
                           thresholds;
        std::vector<uint8_t> pattern = {0, 0, 1, 2, 0};
        std::u16string names;
        std::vector<std::u16string> grass;
        for (uint32_t i = 0; i < 2 * layers; ++i) {
            thresholds.push_back(i % 2 ? 1.0f : 0.5f);
            const std::u16string name = u"z" + std::u16string(1, char16_t(u'a' + i)) + u".mdl";
            if (i < 2)
                grass.push_back(name);
            names += name;
            names.push_back(0);
        }
        names.push_back(0);
        const char16_t* grassNames[2] = {grass[0].c_str(), grass[1].c_str()};
        const uint32_t sizes[4] = {32, 32, 64, 32};
        ZnModelsSetTextureSizes(&zones->models, 2, grassNames, sizes);
        const ZnDefInput in = {layers, rc.data(), spacing.data(), exclusion.data(),
                               density.data(), scale.data(), pattern.data(), counts.data(),
                               thresholds.data(), flags.data()};
        ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, in, names.c_str(), 1);
        const Coord2f poly[] = {{-10, -10}, {-10, kMapSize + 10}, {kMapSize + 10, kMapSize + 10},
                                {kMapSize + 10, -10}};
        const int32_t rect[4] = {};
        ZnZonePopInsertZone(zones, ZnZonePopAddZone(zones, def->id, 4, poly, 5, 200, uint32_t(-1),
                                                    rect));
    }
    ~World() {
        ZonesDestroy(zones);
        TrnDestroy(terrain);
    }
};

uint32_t CountProps(ZnMap* map, uint32_t level) {
    uint32_t n = 0;
    const ZnRect r = map->levels[level].active;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x)
            n += ZnMapGetSlot(map, level, x, y, nullptr, nullptr);
    return n;
}

// The thread's own processor time: on a shared machine the wall clock's worst frame is
// mostly time spent waiting for a core.
double CpuSeconds() {
#ifdef _WIN32
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#else
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
#endif
}

} // namespace

int main() {
    World world;
    Zones* zones = world.zones;
    ZnMap* map = &zones->map;
    MapVisWindowReset();
    MapVisWindowFillVisible();
    Coord3f camera = {kMapSize / 2, kMapSize / 2, -300};
    ZonesUpdate(zones, camera, {camera.x + 300, camera.y, 0});

    // Worst frame at run speed: the camera runs east, then north, across the map.
    using Clock = std::chrono::steady_clock;
    TArray<HGrModel> models(4096);
    double worst = 0, total = 0, worstUpdate = 0, worstRender = 0, renderTotal = 0;
    double worstCpu = 0, cpuTotal = 0, worstCpuUpdate = 0, worstCpuRender = 0;
    uint32_t frames = 0, stamp = 0;
    for (int leg = 0; leg < 2; ++leg)
        for (int i = 0; i < 1500; ++i, ++frames) {
            if (leg == 0)
                camera.x += kRunStep;
            else
                camera.y += kRunStep;
            const Coord3f target = {camera.x + 300, camera.y, 0};
            models.Shrink(0);
            const double c0 = CpuSeconds();
            const auto t0 = Clock::now();
            ZonesUpdate(zones, camera, target);
            const auto t1 = Clock::now();
            const double c1 = CpuSeconds();
            ZonesRender(zones, 0, 1.0f / 60, 0.5f, ++stamp, &models);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            const double c2 = CpuSeconds();
            worstCpu = c2 - c0 > worstCpu ? c2 - c0 : worstCpu;
            worstCpuUpdate = c1 - c0 > worstCpuUpdate ? c1 - c0 : worstCpuUpdate;
            worstCpuRender = c2 - c1 > worstCpuRender ? c2 - c1 : worstCpuRender;
            cpuTotal += c2 - c0;
            const double u = std::chrono::duration<double>(t1 - t0).count();
            worstUpdate = u > worstUpdate ? u : worstUpdate;
            const double r = s - u;
            worstRender = r > worstRender ? r : worstRender;
            renderTotal += r;
            worst = s > worst ? s : worst;
            total += s;
        }
    const uint32_t drawn = models.Count();
    // The peer: every window grown afresh each frame, as without sliding windows.
    const double refill = bench::BestSeconds(
        [&] {
            models.Shrink(0);
            ZnMapRebuild(zones);
            ZonesUpdate(zones, camera, {camera.x + 300, camera.y, float(stamp)});
            ZonesRender(zones, 0, 1.0f / 60, 0.5f, ++stamp, &models);
        },
        1.0);
    bench::Table frameTable("Zone map, update + render per frame at run speed (goal <= 1 ms)",
                            "frames/s", "refill");
    frameTable.Row("worst frame", 1 / worst, 1 / refill);
    frameTable.Row("mean frame", frames / total, 1 / refill);
    std::printf("worst %.3f ms (update %.3f, render %.3f), mean %.4f ms (render %.4f) over %u "
                "frames; refill %.3f ms; %u graphics models drawn, %u props on levels 1-4\n",
                worst * 1e3, worstUpdate * 1e3, worstRender * 1e3, total / frames * 1e3,
                renderTotal / frames * 1e3, frames, refill * 1e3, drawn,
                CountProps(map, 1) + CountProps(map, 2) + CountProps(map, 3) + CountProps(map, 4));
    std::printf("processor time of the thread: worst %.3f ms (update %.3f, render %.3f), mean "
                "%.4f ms\n",
                worstCpu * 1e3, worstCpuUpdate * 1e3, worstCpuRender * 1e3, cpuTotal / frames * 1e3);
    return 0;
}
