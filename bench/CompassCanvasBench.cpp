// clang-format off
// bench-libs: -Wl,--start-group Ui Chat Pref Composite Char Controls AgentView GameModules NetCli -Wl,--end-group
// clang-format on
// The compass canvas's per-frame rebuild: 8 received strokes of 200 points each aged,
// projected onto the disc and written as one Catmull-Rom ribbon (12,752 vertices, 38,208
// indices), beside a plain copy of the same finished vertices and indices into the same
// ranges (the least any rebuild must write). The rebuild runs every frame: its share of the
// 11.1 ms frame is printed; the budget is 0.3 ms. Our own thread's CPU time.
#include "BenchUtil.h"
#include "Kv/Ui/Game/Compass/CompassStroke.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t CANVAS_BENCH_STROKES = 8;
constexpr uint32_t CANVAS_BENCH_POINTS = 200;
constexpr float CANVAS_BENCH_SIZE = 181.8f;

// Stroke s: a wavy line across the disc, knots 96 units apart, received 16 at a time.
void CanvasBenchFill(CompassStrokes* strokes, uint32_t points) {
    for (uint32_t s = 0; s < CANVAS_BENCH_STROKES; ++s) {
        uint32_t pairs[2 * COMPASS_STROKE_BATCH];
        for (uint32_t first = 0; first < points; first += COMPASS_STROKE_BATCH) {
            const uint32_t count = points - first < COMPASS_STROKE_BATCH ? points - first : COMPASS_STROKE_BATCH;
            for (uint32_t k = 0; k < count; ++k) {
                const float t = float(first + k) / float(points);
                const float x = -40 + 80 * t;
                const float y = -35 + 10 * float(s) + 6 * std::sin(t * 25 + float(s));
                pairs[2 * k] = uint32_t(int32_t(x)) & 0xFFFF;
                pairs[2 * k + 1] = uint32_t(int32_t(y)) & 0xFFFF;
            }
            Coord2f ping;
            CompassStrokesReceive(strokes, 100 + s, s, count, pairs, 0, &ping);
        }
    }
}

} // namespace

int main() {
    const uint32_t points = bench::Size(CANVAS_BENCH_POINTS, 20u);
    CompassStrokes strokes;
    CanvasBenchFill(&strokes, points);
    const Coord2f centre = {0, 0}, dir = {0.6f, 0.8f};
    CompassStrokesAge(&strokes, 0, 1000, centre, dir, CANVAS_BENCH_SIZE, CANVAS_BENCH_SIZE);
    const uint32_t vertices = CompassStrokesVertexCount(&strokes), indices = CompassStrokesIndexCount(&strokes);
    if (strokes.m_knotCounts.Count() != CANVAS_BENCH_STROKES || !vertices) {
        std::printf("no strokes to build\n");
        return 1;
    }
    std::vector<CompassDotVertex> vb(vertices), finished(vertices);
    std::vector<uint16_t> ib(indices), finishedIndices(indices);
    CompassStrokesWriteMesh(&strokes, CANVAS_BENCH_SIZE, CANVAS_BENCH_SIZE, finished.data(), vertices,
                            finishedIndices.data(), indices);

    const uint32_t frames = bench::Size(200u, 2u);
    const double ours = bench::BestCpuSeconds([&] {
        for (uint32_t f = 0; f < frames; ++f) {
            // dt 0: the points keep their age, so every frame rebuilds all of them.
            CompassStrokesAge(&strokes, 0, 1000, centre, dir, CANVAS_BENCH_SIZE, CANVAS_BENCH_SIZE);
            CompassStrokesWriteMesh(&strokes, CANVAS_BENCH_SIZE, CANVAS_BENCH_SIZE, vb.data(), vertices, ib.data(),
                                    indices);
            bench::Keep(vb[f % vertices]);
        }
    }) / frames;
    const double plain = bench::BestCpuSeconds([&] {
        for (uint32_t f = 0; f < frames; ++f) {
            std::memcpy(vb.data(), finished.data(), vertices * sizeof(CompassDotVertex));
            std::memcpy(ib.data(), finishedIndices.data(), indices * sizeof(uint16_t));
            bench::Keep(vb[f % vertices]);
        }
    }) / frames;
    if (!(ours > 0) || !(plain > 0)) {
        std::printf("nothing measured\n");
        return 1;
    }
    if (std::memcmp(vb.data(), finished.data(), vertices * sizeof(CompassDotVertex)) != 0) {
        std::printf("the rebuild differs from the first build\n");
        return 1;
    }
    bench::Table table("Compass canvas: 8 strokes rebuilt per frame (CPU)", "rebuilds/s", "plain copy");
    char name[64];
    std::snprintf(name, sizeof(name), "%u x %u points, %u vertices", CANVAS_BENCH_STROKES, points, vertices);
    table.Row(name, 1 / ours, 1 / plain);
    std::printf("ours %.4f ms a rebuild (budget 0.3 ms; %.2f %% of an 11.1 ms frame), plain copy %.4f ms\n",
                ours * 1e3, ours * 1e3 / 11.1 * 100, plain * 1e3);
    return 0;
}
