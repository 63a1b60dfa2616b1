// bench-libs: Map
// bench-sources: tests/Engine/Model/MdlWriter.cpp
// The zone map over a 48 x 48 km map covered by one zone that grows ground cover and
// props on every level: the worst frame of update + render while the camera runs across
// the map (every visibility bit set), against the goal of 1 ms and against refilling
// every window each frame. Two scenes: the props' model files missing (each prop is the
// model library's placeholder) and present (one geoset and material each, parsed into
// the model cache as a loaded file's records). Each scene's walk is repeated: every run
// does the same work frame by frame, and a shared machine's load only adds time, so a
// frame's cost is its best of the runs; the worst frame is the largest of those. The
// median and the worst of the runs' own worst frames show how much the load added. Each
// run's worst frame is named: one that differs from run to run took its time from the
// machine (on a virtual machine the thread's processor clock counts that time too), not
// from the frame's work, which is the same in every run.
#include "BenchUtil.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "../tests/Engine/Model/MdlTestRecords.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr float kMapSize = 49152;
// A running unit: 600 units a second at 60 frames a second.
constexpr float kRunStep = 10;
constexpr uint32_t kLayers = 5;
const int kLegFrames = bench::Size(1500, 15);
// Runs of each walk; "once" on the command line makes it one, without the refill peer,
// for a profiler that counts each frame's instructions.
int g_runs = bench::Size(5, 1);
constexpr double kGoalSeconds = 1e-3;

std::u16string ModelName(uint32_t i) {
    const char16_t name[] = {u'z', char16_t(u'a' + i), u'.', u'm', u'd', u'l', 0};
    return name;
}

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
        std::vector<uint32_t> rc(kLayers, 0), counts(kLayers, 2), flags(2 * kLayers, 0);
        std::vector<float> spacing = {3, 12, 25, 50, 100}, exclusion(kLayers, 10),
                           density = {0.9f, 0.6f, 0.5f, 0.5f, 0.5f}, scale(kLayers, 0.2f),
                           thresholds;
        std::vector<uint8_t> pattern = {0, 0, 1, 2, 0};
        std::u16string names;
        std::vector<std::u16string> grass;
        for (uint32_t i = 0; i < 2 * kLayers; ++i) {
            thresholds.push_back(i % 2 ? 1.0f : 0.5f);
            const std::u16string name = ModelName(i);
            if (i < 2)
                grass.push_back(name);
            names += name;
            names.push_back(0);
        }
        names.push_back(0);
        const char16_t* grassNames[2] = {grass[0].c_str(), grass[1].c_str()};
        const uint32_t sizes[4] = {32, 32, 64, 32};
        ZnModelsSetTextureSizes(&zones->models, 2, grassNames, sizes);
        const ZnDefInput in = {kLayers, rc.data(), spacing.data(), exclusion.data(),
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

// The thread's own processor time where the system has a fine clock for it: on a shared
// machine the wall clock's worst frame is mostly time spent waiting for a core.
bool HasCpuClock() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

double CpuSeconds() {
#ifdef _WIN32
    return 0;
#else
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
#endif
}

struct Walk {
    std::vector<double> frame, update; // seconds per frame, and of it the update's
    double worst = 0, worstUpdate = 0, worstRender = 0, total = 0, renderTotal = 0;
    uint32_t worstFrame = 0;
    double worstCpu = 0, cpuTotal = 0;
    uint32_t frames = 0, drawn = 0, props = 0;
    double refill = 0;
};

// The camera runs east, then north, across the map; every frame is timed.
Walk RunWalk(bool withRefill) {
    World world;
    Zones* zones = world.zones;
    ZnMap* map = &zones->map;
    MapVisWindowReset();
    MapVisWindowFillVisible();
    Coord3f camera = {kMapSize / 2, kMapSize / 2, -300};
    ZonesUpdate(zones, camera, {camera.x + 300, camera.y, 0});
    // The first frame draws every window just grown (a jump, not a run): not timed.
    TArray<HGrModel> models(8192);
    uint32_t stamp = 0;
    ZonesRender(zones, 0, 1.0f / 60, 0.5f, ++stamp, &models);
    using Clock = std::chrono::steady_clock;
    Walk w;
    for (int leg = 0; leg < 2; ++leg)
        for (int i = 0; i < kLegFrames; ++i, ++w.frames) {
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
            ZonesRender(zones, 0, 1.0f / 60, 0.5f, ++stamp, &models);
            const auto t2 = Clock::now();
            const double c = CpuSeconds() - c0;
            const double u = std::chrono::duration<double>(t1 - t0).count();
            const double r = std::chrono::duration<double>(t2 - t1).count();
            if (u + r > w.worst)
                w.worstFrame = w.frames;
            w.worst = std::max(w.worst, u + r);
            w.worstUpdate = std::max(w.worstUpdate, u);
            w.worstRender = std::max(w.worstRender, r);
            w.total += u + r;
            w.renderTotal += r;
            w.frame.push_back(u + r);
            w.update.push_back(u);
            w.worstCpu = std::max(w.worstCpu, c);
            w.cpuTotal += c;
        }
    w.drawn = models.Count();
    w.props = CountProps(map, 1) + CountProps(map, 2) + CountProps(map, 3) + CountProps(map, 4);
    if (withRefill)
        // The peer: every window grown afresh each frame, as without sliding windows.
        w.refill = bench::BestSeconds(
            [&] {
                models.Shrink(0);
                ZnMapRebuild(zones);
                ZonesUpdate(zones, camera, {camera.x + 300, camera.y, float(stamp)});
                ZonesRender(zones, 0, 1.0f / 60, 0.5f, ++stamp, &models);
            },
            0.5);
    return w;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void RunScene(const char* scene) {
    std::vector<Walk> walks;
    for (int run = 0; run < g_runs; ++run)
        walks.push_back(RunWalk(run == 0 && g_runs > 1));
    std::vector<double> worst, worstCpu, mean;
    for (const Walk& w : walks) {
        worst.push_back(w.worst);
        worstCpu.push_back(w.worstCpu);
        mean.push_back(w.total / w.frames);
    }
    const double worstOfAll = *std::max_element(worst.begin(), worst.end());
    // Each frame's best of the runs; the worst of those and the frame it is.
    double bestWorst = 0, bestWorstUpdate = 0, bestMean = 0;
    uint32_t worstFrame = 0;
    for (uint32_t f = 0; f < walks[0].frame.size(); ++f) {
        uint32_t best = 0;
        for (uint32_t r = 1; r < walks.size(); ++r)
            if (walks[r].frame[f] < walks[best].frame[f])
                best = r;
        bestMean += walks[best].frame[f] / walks[0].frames;
        if (walks[best].frame[f] > bestWorst) {
            bestWorst = walks[best].frame[f];
            bestWorstUpdate = walks[best].update[f];
            worstFrame = f;
        }
    }
    const std::string name = scene;
    bench::Table table(("Zone map, " + name + ": update + render per frame at run speed").c_str(),
                       "frames/s", "goal");
    const double goal = 1 / kGoalSeconds;
    table.Row("worst frame (best of runs)", 1 / bestWorst, goal);
    table.Row("mean frame (best of runs)", 1 / bestMean, goal);
    table.Row("worst frame, median of runs", 1 / Median(worst), goal);
    table.Row("worst frame, worst run", 1 / worstOfAll, goal);
    if (HasCpuClock()) {
        table.Row("worst frame cpu, median of runs", 1 / Median(worstCpu), goal);
        table.Row("worst frame cpu, worst run",
                  1 / *std::max_element(worstCpu.begin(), worstCpu.end()), goal);
    }
    table.Row("mean frame, median of runs", 1 / Median(mean), goal);
    if (walks[0].refill > 0)
        table.Row("worst frame vs refill peer", 1 / Median(worst), 1 / walks[0].refill);
    std::printf("%s: worst frame (best of %d runs) %.3f ms (update %.3f), frame %u\n", scene, g_runs,
                bestWorst * 1e3, bestWorstUpdate * 1e3, worstFrame);
    std::printf("%s: worst frame per run (ms):", scene);
    for (const Walk& w : walks)
        std::printf(" %.3f (frame %u; upd %.3f rend %.3f)", w.worst * 1e3, w.worstFrame,
                    w.worstUpdate * 1e3, w.worstRender * 1e3);
    if (HasCpuClock()) {
        std::printf("\n%s: processor time, worst frame per run (ms):", scene);
        for (const Walk& w : walks)
            std::printf(" %.3f", w.worstCpu * 1e3);
    }
    std::printf("\n%s: mean %.4f ms (render %.4f) over %u frames x %d runs; refill %.3f ms; %u "
                "graphics models drawn, %u props on levels 1-4\n",
                scene, Median(mean) * 1e3, walks[0].renderTotal / walks[0].frames * 1e3,
                walks[0].frames, g_runs, walks[0].refill * 1e3, walks[0].drawn, walks[0].props);
}

} // namespace

#include <cstring>
int main(int argc, char** argv) {
    // An argument picks one scene: "placeholders" or "files"; a second, "once", runs it once.
    const char* only = argc > 1 ? argv[1] : "";
    if (argc > 2 && !std::strcmp(argv[2], "once"))
        g_runs = 1;
    if (!*only || !std::strcmp(only, "placeholders"))
        RunScene("placeholders (no model files)");
    if (*only && std::strcmp(only, "files"))
        return 0;
    // The level 1..4 layers' files as loaded records, kept in the cache between runs.
    ModelSetKeepUnused(1);
    for (uint32_t i = 2; i < 2 * kLayers; ++i)
        MdlTestCacheRecords(ModelName(i).c_str(), MdlTestGeometry{}, MdlTestSkeleton{});
    RunScene("model files");
    ModelSetKeepUnused(0);
    ModelShutdown();
    MdlCacheFlush();
    return 0;
}
