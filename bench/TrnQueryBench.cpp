// bench-libs: Map
// Terrain altitude queries under a disc of radius 36 (an agent's footprint), in queries
// per second, at full resolution and on chunks without records through the drawn-mesh
// query. Goal: 1,000,000 a second or more. No outside program answers the same question,
// so there is no peer.
#include "BenchUtil.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    constexpr uint32_t chunks = 8;
    TrnTerrain* t = TrnCreate({0, 0, chunks * 3072.0f, chunks * 3072.0f}, 0);
    uint32_t state = 7;
    for (uint32_t y = 0; y <= chunks * 32; ++y)
        for (uint32_t x = 0; x <= chunks * 32; ++x) {
            state = state * 1664525u + 1013904223u;
            t->mapMgr.heights.At(x, y) =
                -500.0f * std::sin(float(x) * 0.1f) * std::cos(float(y) * 0.08f) - 40.0f * float(state >> 20) / 4096.0f;
        }
    std::vector<TrnCircle> discs;
    for (uint32_t i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        float fx = float(state >> 8) / float(1 << 24);
        state = state * 1664525u + 1013904223u;
        float fy = float(state >> 8) / float(1 << 24);
        discs.push_back({t->rect.x0 + fx * (t->rect.x1 - t->rect.x0), t->rect.y0 + fy * (t->rect.y1 - t->rect.y0), 36});
    }
    std::printf("%-34s %14s\n", "query (r 36)", "queries/s");
    double full = bench::BestSeconds([&] {
        for (const TrnCircle& c : discs) {
            float a;
            Coord3f n;
            TrnQueryAltitudeCircle(t, c, &a, &n);
            bench::Keep(a);
        }
    });
    std::printf("%-34s %14.0f\n", "altitude and normal", double(discs.size()) / full);
    double altitudeOnly = bench::BestSeconds([&] {
        for (const TrnCircle& c : discs) {
            float a;
            TrnQueryAltitudeCircle(t, c, &a, nullptr);
            bench::Keep(a);
        }
    });
    std::printf("%-34s %14.0f\n", "altitude only", double(discs.size()) / altitudeOnly);
    double lod = bench::BestSeconds([&] {
        for (const TrnCircle& c : discs) {
            float a;
            TrnQueryAltitudeCircleLod(t, c, &a);
            bench::Keep(a);
        }
    });
    std::printf("%-34s %14.0f\n", "drawn mesh, chunks without records", double(discs.size()) / lod);
    TrnDestroy(t);
    return 0;
}
