// bench-libs: Ui mapgen_lib map_standin Map
// bench-sources: tests/Engine/Gr/GrDdiRecorder.cpp tests/Engine/Model/MdlWriter.cpp
// One whole frame of a busy scene: the generated map (hills, props, zones, environment,
// water) of the game tests and benches, 1,000 characters walking with their views, 200
// posed models of 40 bones (the posing bench's), and the options window open over the
// world. The server's messages to the agent layer (its tick and the move commands), then
// the frame system's update and render turns in the game view's order: the agent layer
// and the views' update; the model clock, the map's update, the views' render, the models,
// the pick every fourth frame, the reflection, the map's render and the flush; then the
// UI's layout, content and drawing. The device's back end is the graphics tests' recorder
// (emptied between frames, outside the timing). Each service's share is this thread's CPU
// time, printed beside its budget; the total beside the 11.1-ms frame at 90 Hz. No
// outside program does this work: the budgets are the peer.
// Short mode: 100 characters, 20 models, a few frames.
#include "BenchUtil.h"
#include "ModelPoseFixture.h"
#include "UiBenchSetup.h"

#include "../tests/Engine/Gr/GrDdiRecorder.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentMsg.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Model/Model.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvMusic.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Ui/Game/GmViewScene.h"
#include "Kv/Ui/Options/DlgOptions.h"
#include "mapgen/MapGen.h"
#include "support/Map/MapStandIn.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t WORLD_BENCH_CX = 1280;
constexpr uint32_t WORLD_BENCH_CY = 1024;
constexpr uint32_t WORLD_BENCH_TURN_MS = 11;
constexpr double WORLD_BENCH_FRAME_MS = 1000.0 / 90.0;
const uint32_t WORLD_BENCH_AGENTS = bench::Size(1000u, 100u);
const uint32_t WORLD_BENCH_MODELS = bench::Size(BENCH_POSE_MODELS, 20u);
const int WORLD_BENCH_FRAMES = bench::Size(1800, 12);
const int WORLD_BENCH_WARM = bench::Size(90, 2); // the terrain's first chunks, the art's first reads
constexpr uint32_t WORLD_BENCH_ROW = 40;         // characters a row of the crowd
constexpr float WORLD_BENCH_SPACING = 60;
constexpr uint32_t WORLD_BENCH_CLASS_BASE = 100;
constexpr Coord3f WORLD_BENCH_UP = {0, 0, -1};

// The services of the frame, in the order they first run.
enum WorldBenchShare : uint32_t {
    WORLD_SHARE_MESSAGES,
    WORLD_SHARE_AGENTS,
    WORLD_SHARE_VIEWS,
    WORLD_SHARE_MODELS,
    WORLD_SHARE_MAP_UPDATE,
    WORLD_SHARE_MAP_RENDER,
    WORLD_SHARE_UI,
    WORLD_SHARES
};
struct WorldBenchRow {
    const char* name;
    double budgetMs;
};
// The budgets add up to the 11.1-ms frame; the map's update holds the visibility update,
// the terrain's and the zones' 1 ms each, the map's render the rest of the frame. The
// server's messages to the agent layer (its clock tick, which runs the agents' timers,
// and the move commands) are handled in the same frame and have no budget of their own.
constexpr WorldBenchRow WORLD_BENCH_ROWS[WORLD_SHARES] = {
    {"agent messages (server tick, moves)", 0},
    {"agent layer (AgentUpdate)", 1.0},
    {"agent views (update, render, pick)", 2.0},
    {"models (clock, pose, submit)", 2.0},
    {"map update (env, vis, terrain, zones)", 3.0},
    {"map render (reflection, world, flush)", 1.1},
    {"UI (options window: update, draw)", 2.0},
};

struct WorldBenchScene {
    Coord3f eye, target;
    std::vector<HModel> models;
    TArray<HGrModel> list{256};
    TArray<HGrModel> overlay{256};
    uint32_t frame = 0;
    uint32_t pickCounter = 0;
    AgentId picked = 0;
    uint32_t submitted = 0; // posed models in the last frame's list
    uint32_t views = 0;     // the views' models in it
    double shares[WORLD_SHARES] = {};
    double mark = 0;
    bool rendered = false;
};
WorldBenchScene* s_worldBench = nullptr;

// Adds the CPU time since the last mark to a share.
void WorldBenchMark(WorldBenchShare share) {
    const double now = bench::ThreadSeconds();
    s_worldBench->shares[share] += now - s_worldBench->mark;
    s_worldBench->mark = now;
}

// The game view's update: AvUpdate's steps, marked after the agent layer.
void WorldBenchUpdate(float elapsed) {
    WorldBenchScene& s = *s_worldBench;
    s.mark = bench::ThreadSeconds();
    AgentUpdate(MathFloatToUnsigned(elapsed * 1000.0f));
    WorldBenchMark(WORLD_SHARE_AGENTS);
    AvCharUpdatePendingGhosts();
    AvMusicUpdate(elapsed);
    AvTriggerUpdate(elapsed);
    AvManagerUpdate(elapsed);
    AvSelectUpdate(elapsed);
    AvShadowCompleteTransitions();
    WorldBenchMark(WORLD_SHARE_VIEWS);
}

// The game view's render of the world (GmViewRenderWorld's steps), with the posed models
// submitted beside the views' own and the hover pick every fourth frame.
void WorldBenchRender(FrameId view, float elapsed) {
    WorldBenchScene& s = *s_worldBench;
    s.mark = bench::ThreadSeconds();
    GmViewSetProjection(view, s.eye, s.target, 1.0f);
    AvSetCamera(s.eye, s.target);
    ModelTick(elapsed);
    WorldBenchMark(WORLD_SHARE_MODELS);
    Coord3f direction = {0, 0, 0};
    MapUpdate(elapsed, s.eye, s.target, WORLD_BENCH_UP, &direction);
    WorldBenchMark(WORLD_SHARE_MAP_UPDATE);
    ModelViewSet(s.eye.x, s.eye.y, s.eye.z, direction.x, direction.y, direction.z);
    s.list.SetCount(0);
    s.overlay.SetCount(0);
    MapSelectLightZone(1);
    uint32_t first = 0, count = 0;
    AvRender(elapsed, &s.list, &first, &count);
    s.views = count;
    if (count)
        GrModelResetLightZone(count, s.list.Ptr() + first);
    MapSelectLightZone(0);
    if (s.pickCounter++ % GM_VIEW_PICK_PERIOD == 0)
        s.picked ^= AvPick(GM_VIEW_PICK_MASK_FULL, float(s.frame % 40) / 40 - 0.5f, 0.1f);
    WorldBenchMark(WORLD_SHARE_VIEWS);
    const uint32_t before = s.list.Count();
    for (uint32_t i = 0; i < s.models.size(); ++i) {
        ModelGet(s.models[i])->m_seqState[0].time = int32_t((s.frame * 111 + i * 37) % BENCH_POSE_SPAN);
        ModelUpdate(s.models[i], elapsed, &s.list, 0);
    }
    s.submitted = s.list.Count() - before;
    WorldBenchMark(WORLD_SHARE_MODELS);
    ModelViewPush();
    MapRenderReflection(elapsed, 0, nullptr);
    ModelViewPop();
    bool post = false;
    uint32_t postState = 0;
    MapRender(elapsed, &s.list, &s.overlay, &post, &postState);
    GrDeviceFlush(nullptr);
    WorldBenchMark(WORLD_SHARE_MAP_RENDER);
    s.rendered = true;
}

int WorldBenchSceneProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_UPDATE) {
        WorldBenchUpdate(static_cast<const FrameUpdateMsg*>(param)->elapsed);
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_RENDER) {
        WorldBenchRender(hdr->frameId, static_cast<const FrameRenderMsg*>(param)->elapsed);
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

void WorldBenchCharacter(AgentId agent, const AgentPoint& at) {
    const uint32_t values[5] = {0, 0, 0, 0, 0x200};
    CharCliNpcSet(WORLD_BENCH_CLASS_BASE + agent, values, 0, 0, u"");
    AgentCreateInfo info = {};
    info.agent = agent;
    info.factoryParam = CHAR_CLASS_MONSTER_BASE + WORLD_BENCH_CLASS_BASE + agent;
    info.def = KV_AGENTDEF_CHAR;
    info.flags = AGENT_FLAG_COLLIDE;
    info.position = at;
    info.facing[0] = 1;
    info.maxSpeed = 150;
    info.moveSpeed = 1;
    info.boundingRadius = 10;
    info.teamToken = 0x300;
    info.teamRadius = 10;
    AgentCreate(info);
}

// The server's messages of a frame: its clock tick, and every standing character sent on
// to another point of the crowd's area.
struct WorldBenchServer {
    Coord2f origin;
    float side;
    uint32_t state = 12345;
    AgentPoint Random() {
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) / float(1u << 24);
        };
        const float x = origin.x + side * next(), y = origin.y + side * next();
        return {x, y, 0, 0};
    }
    void Turn(uint32_t agents) {
        for (AgentId id = 1; id <= agents; ++id) {
            CAgent* agent = AgentFind(AgentContextGet(), WORLD_SYNC, id);
            if (agent && !agent->IsMoving())
                AgentCmdMoveTo(WORLD_SYNC, id, Random(), 0, UINT32_MAX);
        }
        uint32_t recvCount = 0;
        const MsgRecvDef* recv = AgentMsgGetRecvDefs(&recvCount);
        const uint32_t tick[] = {0x1e, WORLD_BENCH_TURN_MS};
        recv[0].dispatch(tick, nullptr);
    }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main() {
    AgentContextRegister();
    PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
    PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
    // The recording back end answers every packet; it lives until the device is closed.
    CGrDdiRecorder* recorder = new CGrDdiRecorder();
    UiBenchSession session;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        std::printf("world frame bench: no device\n");
        return 1;
    }
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    session.closeDevice = [](HGrDevice& made) {
        HandleClose(made);
        made = nullptr;
    };
    UiBenchStart(session, device, WORLD_BENCH_CX, WORLD_BENCH_CY);
    FrameRenderReset();
    EventWindowSize size{WORLD_BENCH_CX, WORLD_BENCH_CY};
    EventInfo viewport{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
    FrameOnViewport(&viewport, &size);

    // The map, as the game tests load it: 8 x 8 chunks of hills with props and zones.
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    options.chunksX = options.chunksY = bench::Size(8u, 2u);
    options.props = bench::Size(60u, 6u);
    MapData* map = MapGenParseClient(options, u"world.map");
    if (!map || !map->terrain) {
        std::printf("world frame bench: the map did not parse\n");
        return 1;
    }
    PropSet(PROP_SLOT_MAP, map);
    MapPlaneQueryInstall();
    Rect2f rect;
    MapGetRect(&rect);
    MapStandInCreate(rect);
    const float world[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    AgentSetWorldRect(world);
    AvSetTextureLoader([](uint32_t, uint32_t) { return GrTextureCreateColor(0xFFFFFFFF); });
    AvInitialize();

    // The crowd in the middle of the map, ahead of the camera.
    WorldBenchScene scene;
    s_worldBench = &scene;
    const Coord2f middle = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
    WorldBenchServer server{{middle.x - WORLD_BENCH_ROW * WORLD_BENCH_SPACING / 2, middle.y},
                            WORLD_BENCH_ROW * WORLD_BENCH_SPACING};
    MissionCliTestSetPlayerId(7);
    for (uint32_t i = 0; i < WORLD_BENCH_AGENTS; ++i)
        WorldBenchCharacter(i + 1, {server.origin.x + WORLD_BENCH_SPACING * float(i % WORLD_BENCH_ROW),
                                    server.origin.y + WORLD_BENCH_SPACING * float(i / WORLD_BENCH_ROW), 0, 0});
    AgentUpdate(100);
    AvUpdate(0.1f);
    uint32_t withModels = 0;
    for (AgentId agent = 1; agent <= WORLD_BENCH_AGENTS; ++agent) {
        IAgentView::CChar* character = AvCharGetView(agent);
        if (!character)
            continue;
        const HModel model = BenchCharacterModel();
        character->SetModel(model);
        AvModel().close(model);
        ++withModels;
    }
    AvSetFocusAgent(1, false);
    for (uint32_t i = 0; i < WORLD_BENCH_MODELS; ++i)
        scene.models.push_back(BenchPoseModel(u"world-bench"));

    // The game view's place in the frame tree, and the options window over it.
    const FrameId root = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameSetRect(root, {0, 0}, FrameGetScreenSize());
    const FrameId view = FrameCreate(root, 0, 2, WorldBenchSceneProc, nullptr, nullptr);
    FrameSetRect(view, {0, 0}, FrameGetScreenSize());
    FrameSubscribe(view, FRAME_MSG_UPDATE);
    FrameSubscribe(view, FRAME_MSG_RENDER);
    const FrameId window = DlgOptionsCreate(root, 0x20, 3);
    FrameSetRect(window, {240, 112}, {800, 800});

    std::vector<double> samples[WORLD_SHARES + 1];
    EventDrawResult drawn = {};
    uint32_t unrendered = 0;
    for (int frame = 0; frame < WORLD_BENCH_WARM + WORLD_BENCH_FRAMES; ++frame) {
        // The camera glides along the crowd and back, 600 units a second.
        const float along = float((frame * 7) % 1600);
        const float x = server.origin.x + (along < 800 ? along : 1600 - along) * server.side / 800;
        scene.target = {x, middle.y + 200, 0};
        scene.eye = {x, middle.y - 900, -700};
        scene.frame = uint32_t(frame);
        recorder->Clear();
        std::fill(std::begin(scene.shares), std::end(scene.shares), 0.0);
        scene.rendered = false;

        const double m0 = bench::ThreadSeconds();
        server.Turn(WORLD_BENCH_AGENTS);
        scene.shares[WORLD_SHARE_MESSAGES] = bench::ThreadSeconds() - m0;
        uint32_t ms = WORLD_BENCH_TURN_MS;
        const double t0 = bench::ThreadSeconds();
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &drawn};
        FrameOnRender(&draw, &ms);
        const double total = bench::ThreadSeconds() - t0 + scene.shares[WORLD_SHARE_MESSAGES];
        if (!scene.rendered)
            ++unrendered;

        double scenePart = 0;
        for (uint32_t share = 0; share < WORLD_SHARE_UI; ++share)
            scenePart += scene.shares[share];
        scene.shares[WORLD_SHARE_UI] = total - scenePart;
        if (frame < WORLD_BENCH_WARM)
            continue;
        for (uint32_t share = 0; share < WORLD_SHARES; ++share)
            samples[share].push_back(scene.shares[share] * 1e3);
        samples[WORLD_SHARES].push_back(total * 1e3);
    }
    bench::Keep(scene.picked);

    std::printf("\nOne frame of a busy scene (%u characters with views, %u posed models, the map's "
                "%u x %u chunks, the options window), %d frames: this thread's CPU, ms\n",
                WORLD_BENCH_AGENTS, WORLD_BENCH_MODELS, options.chunksX, options.chunksY,
                WORLD_BENCH_FRAMES);
    std::printf("%-40s %8s %8s %8s %8s %8s\n", "service", "median", "mean", "p95", "worst", "budget");
    auto row = [&](const char* name, const std::vector<double>& v, double budget) {
        double mean = 0;
        for (double each : v)
            mean += each;
        mean /= double(std::max<size_t>(v.size(), 1));
        std::printf("%-40s %8.3f %8.3f %8.3f %8.3f ", name, Percentile(v, 0.5), mean, Percentile(v, 0.95),
                    Percentile(v, 1.0));
        if (budget > 0)
            std::printf("%8.2f %s\n", budget, Percentile(v, 0.5) <= budget ? "within" : "OVER");
        else
            std::printf("%8s\n", "-");
    };
    for (uint32_t share = 0; share < WORLD_SHARES; ++share)
        row(WORLD_BENCH_ROWS[share].name, samples[share], WORLD_BENCH_ROWS[share].budgetMs);
    row("whole frame", samples[WORLD_SHARES], WORLD_BENCH_FRAME_MS);
    const auto over = std::count_if(samples[WORLD_SHARES].begin(), samples[WORLD_SHARES].end(),
                                    [](double ms) { return ms > WORLD_BENCH_FRAME_MS; });
    std::printf("frames over 11.1 ms: %ld of %zu; in the last frame: %u views' and %u posed models "
                "listed, %zu packets sent\n",
                long(over), samples[WORLD_SHARES].size(), scene.views, scene.submitted,
                recorder->Packets().size());

    const bool measured = unrendered == 0 && withModels == WORLD_BENCH_AGENTS && scene.views > 0 && !samples[WORLD_SHARES].empty() &&
                          samples[WORLD_SHARES].back() > 0 && scene.submitted == WORLD_BENCH_MODELS;
    if (!measured)
        std::printf("world frame bench: measured nothing (%u frames without the world, %u of %u "
                    "characters with a view, %u views' and %u posed models listed)\n",
                    unrendered, withModels, WORLD_BENCH_AGENTS, scene.views, scene.submitted);

    FrameDestroy(root);
    for (HModel model : scene.models)
        HandleClose(model);
    AvShutdown();
    ModelShutdown();
    MdlCacheFlush();
    MapStandInDestroy();
    PropSet(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
    s_worldBench = nullptr;
    UiBenchStop(session);
    delete recorder;
    return measured ? 0 : 1;
}
