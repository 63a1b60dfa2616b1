// bench-libs: AgentView Char map_standin Map Ui
// bench-sources: tests/Engine/Model/MdlWriter.cpp
// The agent views' frame for 300 character views within sight of the camera (the Wine
// bench's 20 x 15 crowd, 100 apart, on the map stand-in's plane), each with its own model
// from the model library and a health bar that moves: update, render, and the pick every
// fourth frame, each frame timed as this thread's CPU (under Wine the thread's clock ticks
// too coarsely for one frame). The worst frame, the 99th percentile and the median against
// the views' 2-ms budget; the pick against its 0.1 ms. No outside program does this work:
// the budget is the peer. Short mode: a few frames.
#include "BenchUtil.h"
#include "ModelPoseFixture.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "support/Map/MapStandIn.h"

#include <algorithm>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t AV_CHAR_BENCH_VIEWS = 300;
const int AV_CHAR_BENCH_FRAMES = bench::Size(4000, 20);
constexpr int AV_CHAR_BENCH_WARM = 4; // the first allocations
constexpr double AV_CHAR_BENCH_GOAL_MS = 2.0;
constexpr double AV_CHAR_BENCH_PICK_GOAL_MS = 0.1;
constexpr uint32_t AV_CHAR_BENCH_CLASS_BASE = 100;

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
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
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    // A device whose back end accepts every packet: only our CPU counts.
    IGrDdiSetSendHook([](void*, uint32_t, uint32_t, uint32_t, void*) -> uint32_t { return DDI_RESULT_OK; },
                      nullptr);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        std::printf("agent view bench: no device\n");
        return 1;
    }
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetCurrent(device);
    MapStandInCreate({0, 0, 8192, 8192});
    const float world[4] = {0, 0, 8192, 8192};
    AgentSetWorldRect(world);
    MapVisWindowFillVisible();
    FrameInitialize();
    AvSetTextureLoader([](uint32_t, uint32_t) { return GrTextureCreateColor(0xFFFFFFFF); });
    AvInitialize();
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 10000, 1,
                           GR_PERSPECTIVE_DIAGONAL);
    const Coord3f eye = {2000, 4000, -300}, target = {4000, 4000, -100};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
    AvSetCamera(eye, target);

    // The crowd: monsters of the character client, whose views the agent layer's factory
    // makes, each given its own model.
    uint32_t withModels = 0;
    for (uint32_t i = 0; i < AV_CHAR_BENCH_VIEWS; ++i) {
        const AgentId agent = i + 1;
        const uint32_t values[5] = {0, 0, 0, 0, 0x200};
        CharCliNpcSet(AV_CHAR_BENCH_CLASS_BASE + agent, values, 0, 0, u"");
        AgentCreateInfo info = {};
        info.agent = agent;
        info.factoryParam = CHAR_CLASS_MONSTER_BASE + AV_CHAR_BENCH_CLASS_BASE + agent;
        info.def = KV_AGENTDEF_CHAR;
        info.position = {3000 + 100.0f * float(i % 20), 3300 + 100.0f * float(i / 20), 0, 0};
        info.facing[0] = 1;
        info.maxSpeed = 100;
        info.moveSpeed = 1;
        info.boundingRadius = 10;
        info.teamRadius = 5;
        AgentCreate(info);
    }
    AgentUpdate(100);
    AvUpdate(0.1f);
    for (AgentId agent = 1; agent <= AV_CHAR_BENCH_VIEWS; ++agent) {
        IAgentView::CChar* character = AvCharGetView(agent);
        if (!character)
            continue;
        const HModel model = BenchCharacterModel();
        character->SetModel(model);
        AvModel().close(model);
        AvCharSetStatValueRate(agent, AV_CHAR_STAT_HEALTH, 0.01f);
        ++withModels;
    }
    AvSetFocusAgent(1, true);

    TArray<HGrModel> list;
    std::vector<double> frames, picks;
    uint32_t listed = 0;
    AgentId picked = 0;
    for (int frame = 0; frame < AV_CHAR_BENCH_WARM + AV_CHAR_BENCH_FRAMES; ++frame) {
        list.Clear();
        const double t0 = bench::ThreadSeconds();
        AvUpdate(1.0f / 60);
        uint32_t first = 0, count = 0;
        AvRender(1.0f / 60, &list, &first, &count);
        double pick = -1;
        if (frame % 4 == 0) {
            const double p0 = bench::ThreadSeconds();
            picked ^= AvPick(AV_PICK_MASK, float(frame % 40) / 40 - 0.5f, 0);
            pick = bench::ThreadSeconds() - p0;
        }
        const double seconds = bench::ThreadSeconds() - t0;
        listed = count;
        if (frame < AV_CHAR_BENCH_WARM)
            continue;
        frames.push_back(seconds * 1e3);
        if (pick >= 0)
            picks.push_back(pick * 1e3);
    }
    bench::Keep(picked);

    double mean = 0;
    for (double ms : frames)
        mean += ms;
    mean /= double(frames.size());
    const double worst = Percentile(frames, 1.0), p99 = Percentile(frames, 0.99);
    const double median = Percentile(frames, 0.5), pick = Percentile(picks, 0.5);
    bench::Table table("Agent views: 300 character views with models, update + render + pick every "
                       "4th frame, this thread's CPU",
                       "per s", "goal");
    table.Row("frame (median)", 1000.0 / median, 1000.0 / AV_CHAR_BENCH_GOAL_MS);
    table.Row("frame (99th percentile)", 1000.0 / p99, 1000.0 / AV_CHAR_BENCH_GOAL_MS);
    table.Row("frame (worst after 4)", 1000.0 / worst, 1000.0 / AV_CHAR_BENCH_GOAL_MS);
    table.Row("pick (median)", 1000.0 / pick, 1000.0 / AV_CHAR_BENCH_PICK_GOAL_MS);
    const auto over = std::count_if(frames.begin(), frames.end(),
                                     [](double ms) { return ms > AV_CHAR_BENCH_GOAL_MS; });
    std::printf("frame: median %.4f ms, mean %.4f ms, 99th percentile %.4f ms, worst %.4f ms (%ld of "
                "%zu frames over %.0f ms); pick median %.4f ms; %u views' models listed\n",
                median, mean, p99, worst, long(over), frames.size(), AV_CHAR_BENCH_GOAL_MS, pick, listed);

    const bool measured = withModels == AV_CHAR_BENCH_VIEWS && listed > 0 && median > 0;
    if (!measured)
        std::printf("agent view bench: measured nothing (%u of %u views with models, %u listed)\n",
                    withModels, AV_CHAR_BENCH_VIEWS, listed);
    AvShutdown();
    ModelShutdown();
    MdlCacheFlush();
    FrameShutdown();
    MapStandInDestroy();
    HandleClose(device);
    IGrDdiSetSendHook(nullptr, nullptr);
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return measured ? 0 : 1;
}
