// bench-libs: Map
// The environment's per-frame update with 200 circular regions spread over a 24 x 24
// chunk map (about a dozen under the camera at a time), the camera walking across
// them, against the frame budget of 50 us per update (the peer column). No device: the
// haze commands are skipped, everything else runs.
#include "BenchUtil.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Env/Env.h"

#include <cstdio>

int main() {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    const Rect2f rect = {-12 * 3072.0f / 2, -12 * 3072.0f / 2, 12 * 3072.0f / 2, 12 * 3072.0f / 2};
    auto* env = new Environment;
    EnvSetDefaults(&env->global);
    CRandom rng;
    rng.Seed(7);
    for (uint32_t i = 0; i < 200; ++i) {
        auto* r = new EnvRecord;
        EnvSetDefaults(r);
        r->x = rect.x0 + float(rng.Get() % uint32_t(rect.x1 - rect.x0));
        r->y = rect.y0 + float(rng.Get() % uint32_t(rect.y1 - rect.y0));
        float inner = float(1000 + rng.Get() % 2000), outer = inner + float(rng.Get() % 4000);
        r->inner = inner * inner;
        r->outer = outer * outer;
        r->flags = uint32_t(ENV_SKY | ENV_HAZE | ENV_LIGHTS) | (i % 3 ? uint32_t(ENV_POST) : uint32_t(ENV_WATER)) |
                   (i % 5 ? 0u : uint32_t(ENV_WIND));
        r->s.haze.start = float(rng.Get() % 8000);
        r->s.lights.intensity2 = float(rng.Get() % 256) / 256;
        r->s.wind = {1.0f, 0.2f, 0.3f, 200};
        env->regions.Add(r);
    }
    EnvSetup(env, rect, nullptr, nullptr);

    uint32_t step = 0;
    uint64_t seen = 0, updates = 0;
    const int count = 1000;
    double seconds = bench::BestSeconds([&] {
        for (int i = 0; i < count; ++i) {
            float t = float(step++ % 4000) / 4000;
            Coord3f at = {rect.x0 + t * (rect.x1 - rect.x0), rect.y0 + t * (rect.y1 - rect.y0), -500};
            EnvUpdate(env, nullptr, 0.016f, at, {0.6f, 0.8f, 0});
            for (const EnvSelection& e : env->skySelection)
                seen += e.key >= 0;
            ++updates;
        }
    });
    bench::Keep(seen);
    bench::Table table("Environment update, 200 regions", "updates/s", "budget");
    table.Row("EnvUpdate", count / seconds, 1e6 / 50);
    std::printf("\nper update: %.2f us (goal 50 us), %.1f regions in range on average\n",
                seconds / count * 1e6, double(seen) / double(updates));
    EnvDestroy(env);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
