// The agent views' share of a frame under Wine: update, render, and the pick every fourth
// frame, for 300 views within sight of the camera. The views are the base class over
// stand-in models, so this is the manager, the agent layer and the base view's own work;
// the peer column is the goal (2 ms per frame, 0.1 ms per pick).
#include "Base/Os/OsTime.h"
#include "Kv/AgentView/AvApi.h"

#include "../../tests/Kv/AgentView/AvTestFixture.h"

#include "bench/BenchUtil.h"

#include <algorithm>
#include <numbers>

namespace {

constexpr uint32_t AV_BENCH_VIEWS = 300;
constexpr int AV_BENCH_FRAMES = 2000;
constexpr double AV_BENCH_FRAME_GOAL_MS = 2.0;
constexpr double AV_BENCH_PICK_GOAL_MS = 0.1;

double Ms(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
}

class AvFrameBench : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        AvManagerShutdown();
        AvInitialize();
        IGrTransformReset();
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 10000, 1,
                               GR_PERSPECTIVE_DIAGONAL);
        const Coord3f eye = {2000, 4000, -300}, target = {4000, 4000, -100};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        AvSetCamera(eye, target);
        // A 20 x 15 crowd ahead of the camera, 100 units apart.
        for (uint32_t i = 0; i < AV_BENCH_VIEWS; ++i)
            MakeView(i + 1, 3000 + 100.0f * float(i % 20), 3300 + 100.0f * float(i / 20));
        AvSetFocusAgent(1, true);
    }
    void TearDown() override {
        AvShutdown();
        IGrTransformReset();
        AvTest::TearDown();
    }
};

} // namespace

TEST_F(AvFrameBench, ThreeHundredViews) {
    TArray<HGrModel> list;
    double frameTotal = 0, pickTotal = 0, worst = 0;
    int picks = 0;
    AgentId picked = 0;
    for (int frame = 0; frame < AV_BENCH_FRAMES; ++frame) {
        list.Clear();
        const uint64_t start = OsTimeGetPerfCounter();
        AvUpdate(1.0f / 60);
        uint32_t first = 0, count = 0;
        AvRender(1.0f / 60, &list, &first, &count);
        if (frame % 4 == 0) {
            const uint64_t pickStart = OsTimeGetPerfCounter();
            picked ^= AvPick(AV_PICK_MASK, float(frame % 40) / 40 - 0.5f, 0);
            pickTotal += Ms(pickStart);
            ++picks;
        }
        const double ms = Ms(start);
        frameTotal += ms;
        if (frame >= 4) // after the first allocations
            worst = std::max(worst, ms);
    }
    bench::Keep(picked);
    const double frameMs = frameTotal / AV_BENCH_FRAMES, pickMs = pickTotal / picks;
    bench::Table table("Agent views: 300 base views, update + render + pick every 4th frame",
                       "per s", "goal");
    table.Row("frame (mean)", 1000.0 / frameMs, 1000.0 / AV_BENCH_FRAME_GOAL_MS);
    table.Row("frame (worst after 4)", 1000.0 / worst, 1000.0 / AV_BENCH_FRAME_GOAL_MS);
    table.Row("pick (mean)", 1000.0 / pickMs, 1000.0 / AV_BENCH_PICK_GOAL_MS);
    std::printf("mean frame %.4f ms, worst %.4f ms, mean pick %.4f ms\n", frameMs, worst, pickMs);
}
