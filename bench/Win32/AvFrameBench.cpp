// The agent views' share of a frame under Wine: update, render, and the pick every fourth
// frame, for 300 views within sight of the camera: base views, then character views (their
// data records, visible stats, filters and hit spans), both over stand-in models; the peer
// column is the goal (2 ms per frame, 0.1 ms per pick). The views draw on a graphics device
// whose back end answers 0, in a context with its own clock, and read their files (the
// shadows' blob texture) from a default archive, as on the game's main thread. Short mode:
// 20 frames.
#include "Base/Os/OsTime.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"

#include "../../tests/Kv/AgentView/AvTestFixture.h"

#include "bench/BenchUtil.h"

#include <algorithm>
#include <numbers>

namespace {

constexpr uint32_t AV_BENCH_VIEWS = 300;
const int AV_BENCH_FRAMES = bench::Size(2000, 20);
constexpr double AV_BENCH_FRAME_GOAL_MS = 2.0;
constexpr double AV_BENCH_PICK_GOAL_MS = 0.1;

double Ms(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
}

uint32_t AvFrameBenchEntry(uint32_t, uint32_t, void*) {
    return 0;
}

class AvFrameBench : public AvTest {
protected:
    void SetUp() override {
        // The default archive is set before the context.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
        AvTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        IGrDdiSetEntry(DDI_INTERFACE_DX9, AvFrameBenchEntry);
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetCurrent(m_device);
        AvManagerShutdown();
        AvInitialize();
        IGrTransformReset();
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 10000, 1,
                               GR_PERSPECTIVE_DIAGONAL);
        const Coord3f eye = {2000, 4000, -300}, target = {4000, 4000, -100};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        AvSetCamera(eye, target);
    }
    // A 20 x 15 crowd ahead of the camera, 100 units apart.
    void MakeCrowd(bool characters) {
        for (uint32_t i = 0; i < AV_BENCH_VIEWS; ++i) {
            const AgentId agent = i + 1;
            const float x = 3000 + 100.0f * float(i % 20), y = 3300 + 100.0f * float(i / 20);
            if (!characters) {
                MakeView(agent, x, y);
                continue;
            }
            MakeAgent(agent, x, y);
            AvCreateChar(agent, 0x20000001, 1 + i % 6);
            HModel model = AvStandInCreate();
            AvStandInGet(model)->cylinders[1] = {20, 100, 0};
            // Posed as a real graphics model, which the shadows measure.
            AvStandInGet(model)->posedModels = {Posed()};
            AvCharGetView(agent)->SetModel(model);
            AvModel().close(model);
            AvCharSetStatValueRate(agent, AV_CHAR_STAT_HEALTH, 0.01f);
        }
        AvSetFocusAgent(1, true);
    }
    // One posed graphics model shared by the crowd.
    HHandle Posed() {
        if (!m_posed) {
            m_material = GrMaterialCreateColor(0xFFFFFFFF);
            m_posed = GrBuildQuad({-20, -20, 20, 20}, 0, 0, m_material);
        }
        return m_posed;
    }
    void Run(const char* title);
    void TearDown() override {
        AvShutdown();
        IGrTransformReset();
        HandleCloseIfValid(m_posed);
        HandleCloseIfValid(m_material);
        HandleCloseIfValid(m_device);
        IGrDdiSetEntry(DDI_INTERFACE_DX9, nullptr);
        TimeUseSystemClock();
        AvTest::TearDown();
        HandleCloseIfValid(m_archive);
    }
    CIoTestFolder m_folder{"avbench"};
    HArchive m_archive = nullptr;
    HGrDevice m_device = nullptr;
    HHandle m_material = nullptr;
    HHandle m_posed = nullptr;
};

} // namespace

void AvFrameBench::Run(const char* title) {
    TArray<HGrModel> list;
    double frameTotal = 0, pickTotal = 0, worst = 0;
    int picks = 0;
    AgentId picked = 0;
    const double cpu0 = bench::ThreadSeconds();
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
    // The thread's clock ticks too coarsely under Wine for one frame: the mean over all.
    const double cpuMs = (bench::ThreadSeconds() - cpu0) * 1e3 / AV_BENCH_FRAMES;
    bench::Keep(picked);
    const double frameMs = frameTotal / AV_BENCH_FRAMES, pickMs = pickTotal / picks;
    EXPECT_GT(frameMs, 0) << "nothing measured";
    bench::Table table(title, "per s", "goal");
    table.Row("frame (mean)", 1000.0 / frameMs, 1000.0 / AV_BENCH_FRAME_GOAL_MS);
    table.Row("frame (mean, thread CPU)", cpuMs > 0 ? 1000.0 / cpuMs : 0, 1000.0 / AV_BENCH_FRAME_GOAL_MS);
    table.Row("frame (worst after 4)", 1000.0 / worst, 1000.0 / AV_BENCH_FRAME_GOAL_MS);
    table.Row("pick (mean)", 1000.0 / pickMs, 1000.0 / AV_BENCH_PICK_GOAL_MS);
    std::printf("mean frame %.4f ms (thread CPU %.4f ms), worst %.4f ms, mean pick %.4f ms\n", frameMs, cpuMs,
                worst, pickMs);
}

TEST_F(AvFrameBench, ThreeHundredViews) {
    MakeCrowd(false);
    Run("Agent views: 300 base views, update + render + pick every 4th frame");
}

TEST_F(AvFrameBench, ThreeHundredCharacterViews) {
    MakeCrowd(true);
    Run("Agent views: 300 character views, update + render + pick every 4th frame");
}
