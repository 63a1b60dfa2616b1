// The road's in-world frame under Wine: the offline content pack's world (its map from
// the pack generator: terrain, props, water and sky, with the models and textures it
// names), the player's agent at the map's spawn point with a few agents beside it, and
// the game view with its HUD, on the real Direct3D 9 device at 1024 x 768. Built in this
// process (no servers): the pack's files are written to the archive the UI reads, the map
// loaded and warmed as a map-load message does, the agents made as the server's messages
// make them. Each frame is one whole UI turn (update, render, present) while the camera
// circles the player.
// Figures per frame: this thread's CPU (the kernel's per-thread clock, exact under Wine),
// split by the stages the frame's services enter (Base/Rtl/ProfStage.h): agents, agent
// views, terrain, props, map visibility, sky and water, the world's drawing, the UI; the
// back end's share (every packet buffer handed to the Direct3D 9 back end: its work and
// Wine's Direct3D on this thread) measured apart; the process's other threads (Wine's
// command stream) and the wall time beside. The peer is the 11.1-ms frame of 90 Hz.
// Short mode: a few frames.
#include "Kv/Ui/UiKit/Os/Win32/UiKitDevice.h"

#include "BenchDevice.h"
#include "BenchUtil.h"
#include "BenchWineClock.h"
#include "ModelPoseFixture.h"
#include "pack/PackWorld.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/ProfStage.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Controls/GmDollNoComposite.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewScene.h"
#include "Kv/Ui/UiContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double ROAD_BENCH_FRAME_MS = 1000.0 / 90.0;
constexpr uint32_t ROAD_BENCH_TURN_MS = 11;
constexpr uint32_t ROAD_BENCH_AGENTS = 5; // the player's and four more
constexpr uint32_t ROAD_BENCH_CLASS_BASE = 100;
const int ROAD_BENCH_WARM = bench::Size(120, 3); // the terrain's first chunks, the art's reads
const int ROAD_BENCH_FRAMES = bench::Size(600, 6);

// The columns: the stages, then the back end apart.
constexpr uint32_t ROAD_SHARE_DRIVER = PROF_STAGES;
constexpr uint32_t ROAD_SHARES = PROF_STAGES + 1;
const char* const ROAD_SHARE_NAMES[ROAD_SHARES] = {
    "UI (HUD, frames, text)",
    "agents (AgentUpdate)",
    "agent views (update, render, pick)",
    "terrain",
    "props and zones",
    "map visibility",
    "sky, water, environment",
    "world drawing (graphics core)",
    "back end + Wine's Direct3D (this thread)",
};

struct RoadBenchClock {
    double shares[ROAD_SHARES] = {};
    double mark = 0;
    uint32_t buffers = 0;
    GrDdiSendHookRec previous = {};
};
RoadBenchClock s_roadClock;

void RoadBenchStage(uint32_t left, uint32_t) {
    const double now = bench::ThreadCpuSeconds();
    s_roadClock.shares[left] += now - s_roadClock.mark;
    s_roadClock.mark = now;
}

// Every packet buffer the core hands the back end: its time is the driver's, not the
// stage's that sent it.
uint32_t RoadBenchDdi(void*, uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes,
                      void* buffer) {
    const double t0 = bench::ThreadCpuSeconds();
    s_roadClock.shares[g_profStage.current] += t0 - s_roadClock.mark;
    const uint32_t result = IGrDdiSendDirect(interfaceId, deviceIndex, bytes, buffer);
    const double t1 = bench::ThreadCpuSeconds();
    s_roadClock.shares[ROAD_SHARE_DRIVER] += t1 - t0;
    s_roadClock.mark = t1;
    ++s_roadClock.buffers;
    return result;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double each : v)
        sum += each;
    return v.empty() ? 0 : sum / double(v.size());
}

class RoadFrameBench : public UiKitDeviceTest {
protected:
    void SetUp() override {
        // The client modules' contexts the game view reads, as the game view's tests have them.
        AgentContextRegister();
        const struct {
            uint32_t slot;
            void* (*create)();
            void (*destroy)(void*);
        } slots[] = {
            {PROP_SLOT_CHAR_CLI, CharCliContextCreate, CharCliContextDestroy},
            {PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate, CinematicCliContextDestroy},
            {PROP_SLOT_GUILD_CLI, GuildCliContextCreate, GuildCliContextDestroy},
            {PROP_SLOT_ITEM_CLI, ItemCliContextCreate, ItemCliContextDestroy},
            {PROP_SLOT_PARTY_CLI, PartyCliContextCreate, PartyCliContextDestroy},
        };
        for (const auto& slot : slots) {
            PropRegisterCreateProc(slot.slot, slot.create);
            PropRegisterDestroyProc(slot.slot, slot.destroy);
        }
        UiKitDeviceTest::SetUp();
        if (!s_device())
            return;
        ChatEditStart();
        UiContextCreate();
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
            PrefResetWindow(pref);
        MissionCliTestSetMap(0);
        MissionCliTestSetObserver(false);
        GmDollTestSetCalls(GmDollTestNoComposite());
        // The pack's world beside the UI's art in the archive the client reads.
        std::vector<packgen::File> files;
        packgen::PackWorldFiles(&files);
        uint32_t error = 0;
        for (const packgen::File& file : files) {
            HFile out = FileOpenArchiveId(m_archive, file.fileId, 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(out) << file.fileId;
            FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
            HandleClose(out);
        }
    }
    void TearDown() override {
        if (s_device()) {
            ProfStageSetProc(nullptr);
            if (FrameIsValid(m_view))
                FrameDestroy(m_view);
            for (HModel model : m_models)
                HandleClose(model);
            if (MapIsCreated()) {
                AvShutdown();
                MapUnload();
            }
            UiContextDestroy();
            GmDollTestSetCalls(nullptr);
            ChatEditReset();
            GmStandInTestReset();
            GmViewSceneTestSetCamera(nullptr, nullptr);
            for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
                PrefResetWindow(pref);
            MissionCliTestSetMap(0);
        }
        UiKitDeviceTest::TearDown();
    }

    // A character as the server's agent messages make one, standing.
    void Character(AgentId agent, float x, float y) {
        const uint32_t values[5] = {0, 0, 0, 0, 0x200};
        const std::u16string name = TextEncodeId(100 + agent); // a coded name, as the server sends
        CharCliNpcSet(ROAD_BENCH_CLASS_BASE + agent, values, 0, 0, name.c_str());
        AgentCreateInfo info = {};
        info.agent = agent;
        info.factoryParam = CHAR_CLASS_MONSTER_BASE + ROAD_BENCH_CLASS_BASE + agent;
        info.def = KV_AGENTDEF_CHAR;
        info.flags = AGENT_FLAG_COLLIDE;
        info.position = {x, y, 0, 0};
        info.facing[0] = 1;
        info.maxSpeed = 150;
        info.moveSpeed = 1;
        info.boundingRadius = 10;
        info.teamToken = 0x300;
        info.teamRadius = 10;
        AgentCreate(info);
    }

    // One UI turn: update, render, present; the window's messages after.
    void Turn() {
        uint32_t ms = ROAD_BENCH_TURN_MS;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        UiKitDeviceDrain();
    }

    FrameId m_view = 0;
    std::vector<HModel> m_models;
};

TEST_F(RoadFrameBench, InWorldFrameOfThePacksMap) {
    if (!s_device())
        GTEST_FAIL() << "no Direct3D 9 device on this display: nothing measured";
    // The frames draw straight to the device: no read back at the render's end.
    FrameUnsubscribe(m_reader, FRAME_MSG_RENDER_END);

    // The map as a map-load message loads it: the file, the world's bounds, the agents'
    // views, one warm-up draw from the spawn point.
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(packgen::PACK_MAP_FILE, path);
    ASSERT_TRUE(MapLoad(path, nullptr, nullptr)) << "the pack's map did not load";
    Rect2f rect;
    MapGetRect(&rect);
    const float bounds[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    AgentSetWorldRect(bounds);
    AvInitialize();
    float spawnX = 0, spawnY = 0;
    packgen::PackMapSpawn(&spawnX, &spawnY);

    // The player's agent at the spawn point, four more round it.
    MissionCliTestSetPlayerId(1);
    for (AgentId agent = 1; agent <= ROAD_BENCH_AGENTS; ++agent) {
        const float angle = float(agent) * 1.3f;
        const float reach = agent == 1 ? 0.0f : 120.0f;
        Character(agent, spawnX + reach * std::cos(angle), spawnY + reach * std::sin(angle));
    }
    AgentUpdate(100);
    AvUpdate(0.1f);
    uint32_t withModels = 0;
    for (AgentId agent = 1; agent <= ROAD_BENCH_AGENTS; ++agent) {
        if (IAgentView::CChar* character = AvCharGetView(agent)) {
            const HModel model = BenchCharacterModel();
            character->SetModel(model);
            AvModel().close(model);
            ++withModels;
        }
    }
    AvSetFocusAgent(1, true);
    const float ground = MapGetAltitude({spawnX, spawnY, 0}, 0);
    auto camera = [&](int frame) {
        // Round the player once every 20 s, 600 units off and 350 up (z points down).
        const float angle = float(frame) * float(ROAD_BENCH_TURN_MS) * 1e-3f * 6.2831853f / 20.0f;
        const Coord3f target = {spawnX, spawnY, ground - 60};
        const Coord3f position = {spawnX - 600 * std::cos(angle), spawnY - 600 * std::sin(angle),
                                  ground - 350};
        GmViewSceneTestSetCamera(&position, &target);
    };
    camera(0);
    ModelSetImmediateMaterials(1);
    const Coord3f warmTarget = {spawnX, spawnY, ground - 60};
    const Coord3f warmEye = {spawnX - 600, spawnY, ground - 350};
    MapWarmUp(warmEye, warmTarget, {0, 0, -1}, nullptr);
    ModelSetImmediateMaterials(0);
    GrDeviceFlush(nullptr);

    // The game view and its HUD over the whole screen.
    const uint32_t connect = 0;
    m_view = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 6, GmViewFrameProc, &connect, nullptr);
    ASSERT_TRUE(m_view);
    for (int frame = 0; frame < ROAD_BENCH_WARM; ++frame) {
        camera(frame);
        Turn();
    }

    s_roadClock = {};
    s_roadClock.previous = IGrDdiSetSendHook(RoadBenchDdi, nullptr);
    ProfStageSetProc(RoadBenchStage);
    std::vector<double> samples[ROAD_SHARES];
    std::vector<double> threadMs, ownMs, otherThreadsMs, wallMs;
    for (int frame = 0; frame < ROAD_BENCH_FRAMES; ++frame) {
        camera(ROAD_BENCH_WARM + frame);
        std::fill(std::begin(s_roadClock.shares), std::end(s_roadClock.shares), 0.0);
        const double wall0 = bench::WallSeconds();
        const double process0 = bench::ProcessCpuSeconds();
        const double thread0 = bench::ThreadCpuSeconds();
        s_roadClock.mark = thread0;
        Turn();
        const double thread1 = bench::ThreadCpuSeconds();
        s_roadClock.shares[g_profStage.current] += thread1 - s_roadClock.mark;
        const double process1 = bench::ProcessCpuSeconds();
        const double wall1 = bench::WallSeconds();
        for (uint32_t share = 0; share < ROAD_SHARES; ++share)
            samples[share].push_back(s_roadClock.shares[share] * 1e3);
        threadMs.push_back((thread1 - thread0) * 1e3);
        ownMs.push_back((thread1 - thread0 - s_roadClock.shares[ROAD_SHARE_DRIVER]) * 1e3);
        otherThreadsMs.push_back(((process1 - process0) - (thread1 - thread0)) * 1e3);
        wallMs.push_back((wall1 - wall0) * 1e3);
    }
    ProfStageSetProc(nullptr);
    IGrDdiSetSendHook(s_roadClock.previous.hook, s_roadClock.previous.param);
    // What a frame drew, over about the last second.
    const uint32_t models = GrPerfGetCounter(GR_COUNTER_MODELS, GR_PERIOD_AVERAGE);
    const uint32_t draws = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE);
    const uint32_t triangles = GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_AVERAGE);

    std::printf(
        "\nThe road's in-world frame: the pack's map (terrain, props, water, sky), %u agents "
        "with views, the game view's HUD, 1024 x 768 on Wine's Direct3D 9; %d frames: ms\n",
        ROAD_BENCH_AGENTS, ROAD_BENCH_FRAMES);
    std::printf("%-44s %8s %8s %8s %8s\n", "this thread's CPU", "median", "mean", "p95", "worst");
    auto row = [](const char* name, const std::vector<double>& v) {
        std::printf("%-44s %8.3f %8.3f %8.3f %8.3f\n", name, Percentile(v, 0.5), Mean(v),
                    Percentile(v, 0.95), Percentile(v, 1.0));
    };
    for (uint32_t share = 0; share < ROAD_SHARES; ++share)
        row(ROAD_SHARE_NAMES[share], samples[share]);
    row("whole thread", threadMs);
    row("ours (whole thread without the back end)", ownMs);
    row("the process's other threads (Wine)", otherThreadsMs);
    row("wall time of the turn", wallMs);
    const double own = Percentile(ownMs, 0.5), whole = Percentile(threadMs, 0.5);
    std::printf(
        "goal: our thread's CPU per frame at most %.1f ms: ours %.3f ms (%s), with the back end "
        "%.3f ms (%s); %.1f packet buffers a frame; %u of %u agents with a model\n",
        ROAD_BENCH_FRAME_MS, own, own <= ROAD_BENCH_FRAME_MS ? "met" : "missed", whole,
        whole <= ROAD_BENCH_FRAME_MS ? "met" : "missed",
        double(s_roadClock.buffers) / double(std::max(ROAD_BENCH_FRAMES, 1)), withModels,
        ROAD_BENCH_AGENTS);
    std::printf("a frame draws %u models in %u draw calls, %u triangles\n", models, draws,
                triangles);
    EXPECT_TRUE(BenchDeviceAlive(s_device(), "road_frame_bench"));
    EXPECT_EQ(withModels, ROAD_BENCH_AGENTS);
    EXPECT_GT(Percentile(samples[PROF_STAGE_TERRAIN], 0.5), 0.0) << "no terrain in the frame";
    EXPECT_GT(triangles, 1000u) << "the world was not drawn";
    EXPECT_GT(whole, 0.0) << "nothing measured";
}

} // namespace
