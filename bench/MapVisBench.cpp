// bench-libs: Map
// Map visibility: one update of the 400 x 400-block window over hills, with the horizon
// sweep (the camera moves to the next block every update) and without it (the camera
// stays: frustum masking and the level pyramid only). The peer column is the frame
// budget each case must meet: 1 ms with the sweep, 50 us without.
#include "BenchUtil.h"
#include "Engine/Map/MapVisWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

void MapVisBenchHeights(void*, uint32_t cx, uint32_t cy, float* z) {
    for (uint32_t j = 0; j < MAP_VIS_CHUNK_VERTS; ++j)
        for (uint32_t i = 0; i < MAP_VIS_CHUNK_VERTS; ++i) {
            float x = float(cx * 32 + i), y = float(cy * 32 + j);
            z[j * MAP_VIS_CHUNK_VERTS + i] =
                -900.0f * (1 + std::sin(x * 0.07f) * std::cos(y * 0.061f));
        }
}

// A view looking north from the camera: a widening wedge of columns. The window's
// west edge is grid column 208 for every camera position used here.
void MapVisBenchSpans(void*, const int range[2], GrCullRowSpan* spans) {
    const int west = 208, camera = 200;
    for (int row = range[0]; row < range[1]; ++row) {
        int k = range[1] - row;
        spans[row - range[0]] = k > 200 ? GrCullRowSpan{0, 0}
                                        : GrCullRowSpan{west + camera - (200 - k), west + camera + (200 - k)};
    }
}

} // namespace

int main() {
    MapVisSource source = {{0, 0, 96.0f * 1600, 96.0f * 1600}, nullptr, nullptr,
                           MapVisBenchHeights, MapVisBenchSpans};
    bool changed, reflect;
    MapVisWindowReset();
    MapVisWindowUpdate(source, 96 * 800.5f, 96 * 800.5f, -2300, -100, &changed, &reflect);
    bench::Table table("Map visibility update", "updates/s", "budget");
    uint32_t n = 0;
    const int count = 200;
    double sweep = bench::BestSeconds([&] {
        for (int i = 0; i < count; ++i) {
            float x = 96 * (800.5f + 2 * float((n++ % 8)));
            MapVisWindowUpdate(source, x, 96 * 800.5f, -2300, -100, &changed, &reflect);
            bench::Keep(changed);
        }
    });
    table.Row("update with sweep", count / sweep, 1000.0);
    double still = bench::BestSeconds([&] {
        for (int i = 0; i < count; ++i) {
            MapVisWindowUpdate(source, 96 * 800.5f, 96 * 800.5f, -2300, -100, &changed, &reflect);
            bench::Keep(changed);
        }
    });
    table.Row("update without sweep", count / still, 20000.0);
    std::printf("\nper update: %.1f us with the sweep, %.2f us without\n", sweep / count * 1e6,
                still / count * 1e6);
    // Each update with the sweep on its own, as the thread's CPU: the median against the
    // 1-ms budget.
    std::vector<double> cpu;
    for (int i = 0; i < (bench::Short() ? 2 : count); ++i) {
        float x = 96 * (800.5f + 2 * float((n++ % 8)));
        double t0 = bench::ThreadSeconds();
        MapVisWindowUpdate(source, x, 96 * 800.5f, -2300, -100, &changed, &reflect);
        cpu.push_back(bench::ThreadSeconds() - t0);
        bench::Keep(changed);
    }
    std::sort(cpu.begin(), cpu.end());
    std::printf("update with sweep, thread CPU: median %.1f us, best %.1f us (budget 1000 us)\n",
                cpu[cpu.size() / 2] * 1e6, cpu[0] * 1e6);
    return 0;
}
