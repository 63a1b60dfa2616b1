// bench-libs: Map
// The terrain's per-frame update: after a teleport at budget level 0, the frames until
// the whole 17 x 17 active rectangle is installed and the time of those frames; then the
// time of one update while the camera glides over the ground (goal: 1 ms or less) and
// while it stands still. No outside program does this work, so there is no peer. The chunks'
// models are made on a graphics device whose back end answers 0, in a context with its own
// clock, as the game's main thread has them. Short mode: 24 x 24 chunks, a few frames.
#include "BenchUtil.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

const uint32_t BENCH_CHUNKS = bench::Size(48u, 24u);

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

uint32_t TrnUpdateBenchEntry(uint32_t, uint32_t, void*) {
    return 0;
}

} // namespace

int main() {
    ImgStartup();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    IGrDdiSetEntry(DDI_INTERFACE_DX9, TrnUpdateBenchEntry);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        std::printf("trn update bench: no device\n");
        return 1;
    }
    GrDeviceSetCurrent(device);
    bool measured = true;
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
    // Chunk coordinates of the 48-chunk map, scaled to the map's size.
    const float scale = float(BENCH_CHUNKS) / 48;
    auto at = [&](float cx, float cy) {
        return Coord3f{t->rect.x0 + cx * scale * 3072, t->rect.y1 - cy * scale * 3072, -1500};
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
        measured = measured && AllInstalled(t);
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
        measured = measured && AllInstalled(t);
        std::printf("%-34s %10u %12.2f %14.3f\n", "teleport, 3,000 units a frame", frames, total, total / frames);
        TrnSetBudget(t, 0);
    }
    // Gliding 150 units a frame (some 9 m/s at 60 frames a second) for 2,000 frames.
    Coord3f p = stops[2];
    // Settled at the start first: otherwise the first glide frame is the jump from the
    // last case's place, a teleport measured above.
    TrnUpdateCamera(t, p, p, false);
    for (uint32_t settle = 0; !AllInstalled(t) && settle < 100000; ++settle)
        TrnUpdateCamera(t, p, p, true);
    measured = measured && AllInstalled(t);
    double start = Now();
    uint32_t glide = bench::Size(2000u, 20u);
    double worst = 0;
    uint32_t worstFrame = 0, overBudget = 0;
    for (uint32_t i = 0; i < glide; ++i) {
        p.x -= 150.0f * 0.8f;
        p.y += 150.0f * 0.6f;
        double s = Now();
        TrnUpdateCamera(t, p, p, true);
        double e = Now() - s;
        overBudget += e > 1e-3 ? 1 : 0;
        if (e > worst) {
            worst = e;
            worstFrame = i;
        }
    }
    double ms = (Now() - start) * 1e3;
    std::printf("%-34s %10u %12.2f %14.3f\n", "glide 150 units a frame", glide, ms, ms / glide);
    std::printf("%-34s %10u %12s %14.3f\n", "  worst single frame (its index)", worstFrame, "",
                worst * 1e3);
    std::printf("%-34s %10u\n", "  frames over 1 ms", overBudget);
    const uint32_t stills = bench::Size(1000u, 10u);
    double still = bench::BestSeconds([&] {
        for (uint32_t i = 0; i < stills; ++i)
            TrnUpdateCamera(t, p, p, true);
    });
    std::printf("%-34s %10u %12.2f %14.4f\n", "camera standing still", stills, still * 1e3,
                still * 1e3 / stills);
    TrnDestroy(t);
    HandleClose(device);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TimeUseSystemClock();
    if (!measured) {
        std::printf("trn update bench: the active rectangle was never installed\n");
        return 1;
    }
    return 0;
}
