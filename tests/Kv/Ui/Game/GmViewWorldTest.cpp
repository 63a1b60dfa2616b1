// The game view's world draw over the generated map with agents, on the recording back
// end: once the first turns have sized the lists, a steady scene's turns allocate
// nothing; and the draw's own CPU time per turn, printed beside its 2-ms goal.
#include "GameFeeder.h"

#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewScene.h"

#include "Base/Os/Heap.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Map.h"
#include "mapgen/MapGenTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t GM_WORLD_AGENTS = 12;
// Long enough for the zones to finish filling the strips ahead of the camera.
constexpr uint32_t GM_WORLD_WARM_TURNS = 64;
constexpr uint32_t GM_WORLD_TURNS = 64;
// The thread clock ticks in 10 ms under Wine: the time is the mean of many turns.
constexpr uint32_t GM_WORLD_TIMED_TURNS = 1000;
constexpr float GM_WORLD_TURN = 0.016f;
constexpr double GM_WORLD_GOAL_MS = 2.0;

double GmWorldThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

class GmViewWorldTest : public CGameFeedTest {
protected:
    GmViewWorldTest() { m_terrainShape = MAPGEN_TERRAIN_HILLS; }
    void SetUp() override {
        CGameFeedTest::SetUp();
        // The device on the recording back end; the feeder's clock is already set.
        m_recorder = std::make_unique<CGrDdiRecorder>();
        ImgStartup();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GmViewSceneTestReset();
        m_view = FrameCreate(0, 0, 0x5CE, FrameDefProc, nullptr, nullptr);
        FrameSetRect(m_view, {0, 0}, {800, 600});
        using namespace gm_feed;
        EnterMap(GAME_FEED_EXPLORABLE);
        OwnCharacter(1);
        for (AgentId agent = 2; agent <= GM_WORLD_AGENTS; ++agent)
            Npc(agent, {900 + 40 * float(agent), 1100}, 0x300);
        Turn(100);
        Clear();
    }
    void TearDown() override {
        MemTestCountCalls(false);
        GmViewSceneTestReset();
        FrameDestroy(m_view);
        HandleClose(m_device);
        m_recorder.reset();
        CGameFeedTest::TearDown();
    }
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    FrameId m_view = 0;
};

// The camera stands still over the agents; the recorder is emptied between turns, outside
// the count and the timing.
TEST_F(GmViewWorldTest, ASteadySceneDrawsWithoutAllocating) {
    ASSERT_TRUE(MapIsCreated());
    const Coord3f eye = {1200, 600, -600}, target = {1200, 1100, 0};
    GmViewSceneTestSetCamera(&eye, &target);
    for (uint32_t turn = 0; turn < GM_WORLD_WARM_TURNS; ++turn) {
        m_recorder->Clear();
        GmViewSetProjection(m_view, eye, target, 1.0f);
        GmViewRenderWorld(m_view, GM_WORLD_TURN);
    }
    uint64_t calls = 0;
    size_t packets = 0;
    for (uint32_t turn = 0; turn < GM_WORLD_TURNS; ++turn) {
        m_recorder->Clear();
        MemTestCountCalls(true);
        GmViewSetProjection(m_view, eye, target, 1.0f);
        GmViewRenderWorld(m_view, GM_WORLD_TURN);
        calls += MemTestGetCallCount();
        MemTestCountCalls(false);
        packets = std::max(packets, m_recorder->Packets().size());
    }
    EXPECT_EQ(calls, 0u) << "allocations in " << GM_WORLD_TURNS << " steady turns";
    EXPECT_GT(packets, 0u) << "the world drew nothing";
    double seconds = 0;
    for (uint32_t turn = 0; turn < GM_WORLD_TIMED_TURNS; ++turn) {
        m_recorder->Clear();
        const double start = GmWorldThreadSeconds();
        GmViewSetProjection(m_view, eye, target, 1.0f);
        GmViewRenderWorld(m_view, GM_WORLD_TURN);
        seconds += GmWorldThreadSeconds() - start;
    }
    const double meanMs = seconds * 1e3 / GM_WORLD_TIMED_TURNS;
    std::printf("world draw, %u agents on the generated map: %llu allocations in %u steady "
                "turns, %zu packets a turn; this thread's CPU %.3f ms a turn over %u turns "
                "(goal %.1f ms)\n",
                GM_WORLD_AGENTS, static_cast<unsigned long long>(calls), GM_WORLD_TURNS, packets,
                meanMs, GM_WORLD_TIMED_TURNS, GM_WORLD_GOAL_MS);
}
