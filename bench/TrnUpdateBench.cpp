// bench-libs: Map
// The terrain's per-frame update: after a teleport at budget level 0, the frames until
// the whole 17 x 17 active rectangle is installed and the time of those frames; then the
// time of one update while the camera glides over the ground (goal: 1 ms or less) and
// while it stands still. No outside program does this work, so there is no peer.
#include "BenchUtil.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t BENCH_CHUNKS = 48;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool AllInstalled(TrnTerrain* t) {
    const TrnChunkRect a = t->update.active;
    for (uint32_t y = a.y0; y < a.y1; ++y)
        for (uint32_t x = a.x0; x < a.x1; ++x) {
            const TrnChunk* c = t->chunkMgr.Get({x, y});
            if (!c || !c->model || c->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
                return false;
        }
    return !t->taskQueue.Count();
}

} // namespace

int main() {
    ImgStartup();
    TrnTerrain* t = TrnCreate({0, 0, BENCH_CHUNKS * 3072.0f, BENCH_CHUNKS * 3072.0f}, 0);
    uint32_t side = BENCH_CHUNKS * 32;
    uint32_t state = 12345;
    for (uint32_t y = 0; y <= side; ++y)
        for (uint32_t x = 0; x <= side; ++x) {
            state = state * 1664525u + 1013904223u;
            t->mapMgr.heights.At(x, y) = -900.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.04f) -
                                         300.0f * float(state >> 20) / 4096.0f;
        }
    MapVisWindowFillVisible();
    TrnSetBudget(t, 0);
    auto at = [&](float cx, float cy) {
        return Coord3f{t->rect.x0 + cx * 3072, t->rect.y1 - cy * 3072, -1500};
    };
    std::printf("%-34s %10s %12s %14s\n", "case", "frames", "total ms", "ms per run");
    const Coord3f stops[] = {at(10.5f, 10.5f), at(36.5f, 12.5f), at(30.5f, 38.5f)};
    for (const Coord3f& p : stops) {
        uint32_t frames = 0;
        double start = Now();
        do {
            TrnUpdateCamera(t, p, p, true);
            ++frames;
        } while (!AllInstalled(t) && frames < 100000);
        double ms = (Now() - start) * 1e3;
        const TrnChunkRect a = t->update.active;
        std::printf("teleport, %ux%u installed %17u %12.2f %14.3f\n", a.x1 - a.x0, a.y1 - a.y0, frames, ms,
                    ms / frames);
    }
    // The start level (3,000 units a frame) without the jump's urgency: the metering seen.
    {
        t->update.budget = 3;
        Coord3f q = at(12.5f, 30.5f);
        TrnUpdateCamera(t, q, q, false);
        t->update.urgency = 3;
        t->update.flags &= ~TRN_UPDATE_SKIPPED_RUN;
        uint32_t frames = 0;
        double begin = Now();
        do {
            TrnUpdateCamera(t, q, q, true);
            ++frames;
        } while (!AllInstalled(t) && frames < 100000);
        double total = (Now() - begin) * 1e3;
        std::printf("%-34s %10u %12.2f %14.3f\n", "teleport, 3,000 units a frame", frames, total, total / frames);
        TrnSetBudget(t, 0);
    }
    // Gliding 150 units a frame (some 9 m/s at 60 frames a second) for 2,000 frames.
    Coord3f p = stops[2];
    double start = Now();
    uint32_t glide = 2000;
    double worst = 0;
    for (uint32_t i = 0; i < glide; ++i) {
        p.x -= 150.0f * 0.8f;
        p.y += 150.0f * 0.6f;
        double s = Now();
        TrnUpdateCamera(t, p, p, true);
        double e = Now() - s;
        worst = e > worst ? e : worst;
    }
    double ms = (Now() - start) * 1e3;
    std::printf("%-34s %10u %12.2f %14.3f\n", "glide 150 units a frame", glide, ms, ms / glide);
    std::printf("%-34s %10s %12s %14.3f\n", "  worst single frame", "", "", worst * 1e3);
    double still = bench::BestSeconds([&] {
        for (int i = 0; i < 1000; ++i)
            TrnUpdateCamera(t, p, p, true);
    });
    std::printf("%-34s %10u %12.2f %14.4f\n", "camera standing still", 1000, still * 1e3, still);
    TrnDestroy(t);
    return 0;
}
