// bench-libs: Ui mapgen_lib map_standin Map
// The camera's controllers: one Update per frame of each controller kind over a generated
// flat map with the own character and 40 other characters round it (the observer's
// automatic view enumerates them every frame), in microseconds of this thread's CPU per
// frame; the rig step each Update ends with is measured alone over the same aim point and
// subtracted, which leaves the controller's own share (goal: 5 us of the camera's 30-us
// budget in an 11.1 ms frame). No peer does this work: the rig step alone is the yardstick.
#include "BenchUtil.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Ui/Game/GmCamCtl.h"
#include "mapgen/MapGen.h"
#include "mapgen/MapGenTerrain.h"
#include "support/Map/MapStandIn.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr uint32_t GM_CTL_BENCH_OWN_PLAYER = 7;
constexpr uint32_t GM_CTL_BENCH_OWN_TEAM = 0x100;
constexpr AgentId GM_CTL_BENCH_OWN = 1;
constexpr uint32_t GM_CTL_BENCH_OTHERS = 40;

void GmCtlBenchChar(AgentId agent, uint32_t classWord, float x, float y, uint32_t team) {
    AgentCreateInfo info = {};
    info.agent = agent;
    info.factoryParam = classWord;
    info.def = KV_AGENTDEF_CHAR;
    info.position = {x, y, 0, 0};
    info.facing[0] = 1;
    info.maxSpeed = 100;
    info.moveSpeed = 1;
    info.boundingRadius = 10;
    info.teamToken = team;
    info.teamRadius = 5;
    AgentCreate(info);
}

// Best of three runs of `frames` calls, microseconds per call.
template <class Fn> double GmCtlBenchMicros(uint32_t frames, Fn&& fn) {
    double best = 1e30;
    for (int run = 0; run < (bench::Short() ? 1 : 3); ++run) {
        const double t0 = bench::ThreadSeconds();
        for (uint32_t f = 0; f < frames; ++f)
            fn(f);
        best = std::min(best, (bench::ThreadSeconds() - t0) / frames);
    }
    return best * 1e6;
}

} // namespace

int main() {
    TextStartup();
    AgentContextRegister();
    PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
    PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(0x12345678, 0x01d00000, 1000);
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    options.terrainShape = MAPGEN_TERRAIN_FLAT;
    MapData* map = MapGenParseClient(options, u"bench.map");
    if (!map || !map->terrain) {
        std::printf("no map\n");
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
    FrameInitialize();

    // The own character, then hostile and neutral characters within 168 and in the ring.
    MissionCliTestSetPlayerId(GM_CTL_BENCH_OWN_PLAYER);
    CharCliSetValueF1(GM_CTL_BENCH_OWN_TEAM);
    CharCliPlayerAdd(GM_CTL_BENCH_OWN_PLAYER, GM_CTL_BENCH_OWN, 0, 0, 0, 0, u"Bench");
    GmCtlBenchChar(GM_CTL_BENCH_OWN, CHAR_CLASS_PLAYER_BASE + GM_CTL_BENCH_OWN_PLAYER, 0, 0,
                   GM_CTL_BENCH_OWN_TEAM);
    for (uint32_t i = 0; i < GM_CTL_BENCH_OTHERS; ++i) {
        const uint32_t values[5] = {0, 0, 0, 0, 0x200};
        CharCliNpcSet(100 + i, values, 0, 0, u"");
        const float a = float(i) * 0.7f, r = i % 2 ? 120.0f : 1400.0f;
        GmCtlBenchChar(100 + i, CHAR_CLASS_MONSTER_BASE + 100 + i, r * std::cos(a), r * std::sin(a),
                       i % 3 ? GM_CTL_BENCH_OWN_TEAM : 0x300);
    }
    AgentUpdate(100);
    AvUpdate(0.1f);

    GmCamRig* rig = new GmCamRig();
    GmCamRigInit(rig, GmCamGetDefaultFov());
    const uint32_t frames = bench::Size(20000u, 20u);
    const float dt = 1.0f / 90;

    // The rig step alone, over the agent's head.
    Coord3f aim;
    AvGetPosition(GM_CTL_BENCH_OWN, &aim);
    aim.z -= 100;
    const double rigOnly = GmCtlBenchMicros(frames, [&](uint32_t f) {
        GmCamRotateYaw(rig, (f % 200 < 100 ? 0.002f : -0.002f), false);
        GmCamRigUpdate(rig, dt, 6, aim, {1, 0}, GmCamGetDefaultFov());
    });
    std::printf("Camera controllers: Update per frame (us of this thread's CPU), 40 characters\n");
    std::printf("%-24s %10s %12s %12s %10s\n", "kind", "update", "rig step", "controller", "of 11.1 ms");
    const struct {
        uint32_t kind;
        const char* name;
    } kinds[] = {{GM_CAM_KIND_FOLLOW, "0 follow"},         {GM_CAM_KIND_FACE_AGENT, "2 face agent"},
                 {GM_CAM_KIND_FOLLOW_MANUAL, "4 follow manual"}, {GM_CAM_KIND_FOLLOW_WALK, "5 follow walk"},
                 {GM_CAM_KIND_FOLLOW_SWIPE, "6 follow swipe"}, {GM_CAM_KIND_OBSERVE, "7 observe"},
                 {GM_CAM_KIND_OBSERVE_AUTO, "8 observe auto"}, {GM_CAM_KIND_PAIR, "9 pair"}};
    double worst = 0;
    uint32_t measured = 0;
    for (const auto& k : kinds) {
        GmCamRigInit(rig, GmCamGetDefaultFov());
        GmCamController* ctl = GmCamCtlCreate({k.kind, GM_CTL_BENCH_OWN, 0, 0}, rig);
        bool produced = true;
        const double micros = GmCtlBenchMicros(frames, [&](uint32_t f) {
            if (f % 300 == 0)
                ctl->OnDrag(rig, 4, 3, 0);
            produced = ctl->Update(rig, dt, GM_CTL_BENCH_OWN) && produced;
        });
        ctl->Deactivate(rig);
        delete ctl;
        if (!produced) {
            std::printf("%-24s no view\n", k.name);
            continue;
        }
        ++measured;
        const double own = micros - rigOnly;
        worst = std::max(worst, own);
        std::printf("%-24s %10.2f %12.2f %12.2f %9.4f%%\n", k.name, micros, rigOnly, own,
                    micros / 11100.0 * 100);
    }
    std::printf("largest controller share %.2f us (goal 5 us)\n", worst);
    delete rig;
    AvShutdown();
    FrameShutdown();
    MapStandInDestroy();
    PropSet(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return measured == std::size(kinds) ? 0 : 1;
}
