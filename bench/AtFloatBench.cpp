// Floaters per rendered frame at 1920 x 1080 on a device whose back end accepts every
// packet (only our CPU counts): 100 live floating numbers, each animated along its spline
// (scale, alpha, rise), projected, placed and drawn as its model in the frame's content,
// beside the same frame turn with none; then the agent-text crowd: 200 names kept apart
// (with their name texts; the placement bench's town crowd) and 50 floaters in one frame. A
// floater's clock wraps at 1 s so that all of them stay alive; the anchors are fixed points through
// the transform stacks. The peer is the budget: 0.3 ms for 100 floaters, 2 ms for the HUD share of
// the 11.1 ms frame; the ratio is the headroom.
// bench-libs: Ui Controls Frame Pref Param
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Kv/Ui/Game/AgentText/AtAvoid.h"
#include "Kv/Ui/Game/AgentText/AtModelNumber.h"

#include "BenchUtil.h"
#include "UiBenchSetup.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t AT_FLOAT_BENCH_CX = 1920, AT_FLOAT_BENCH_CY = 1080;
constexpr double AT_FLOAT_BENCH_FLOATER_BUDGET_MS = 0.3, AT_FLOAT_BENCH_HUD_BUDGET_MS = 2.0;
constexpr uint32_t AT_FLOAT_BENCH_TURN_MS = 11;

uint32_t s_atBenchSeed = 0x5EED2606u;
float AtBenchUnit() {
    s_atBenchSeed = s_atBenchSeed * 1664525u + 1013904223u;
    return float((s_atBenchSeed >> 8) % 1601) / 800.0f - 1.0f; // -1 .. 1
}

// A floating number over a fixed point of the view instead of an agent.
class AtBenchFloater : public AtModelNumber {
public:
    explicit AtBenchFloater(FrameId frame) : AtModelNumber(frame) {
        m_point = {AtBenchUnit() * 0.9f, AtBenchUnit() * 0.9f, 1.0f};
    }
    void UpdatePosition() override {
        Coord3f p = m_point;
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
        GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &p);
        Coord2f normalized = {0.0f, 0.0f};
        const bool on = AtClipOnScreen(p, &normalized);
        switch (AtVisibilityStep(&m_flags, on)) {
        case AT_VISIBILITY_HIDE:
            FrameShow(m_frame, 0);
            break;
        case AT_VISIBILITY_SHOW:
            FrameShow(m_frame, 1);
            break;
        case AT_VISIBILITY_KEEP:
            break;
        }
        if (!on)
            return;
        m_anchor = FrameNormalizedToPoint(FrameGetParent(m_frame), normalized);
        Place(m_width * m_factor, m_height * m_factor);
    }
    void OnFrame(float elapsed) override {
        if (m_time + elapsed > 1.0f)
            m_time -= 1.0f;
        AtModelNumber::OnFrame(elapsed);
    }
    Coord3f m_point;
};

int AtBenchFloaterProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* floater = new AtBenchFloater(hdr->frameId);
        *hdr->param = static_cast<AtBase*>(floater);
        floater->OnCreate(*static_cast<const void* const*>(param));
        return 1;
    }
    return AtModelNumberFrameProc(hdr, param, result);
}

// The names' town crowd of the placement bench (AtAvoidBench): most round four busy
// spots, the rest spread over the view; 4 to 19 characters each.
struct AtBenchCrowdName {
    Coord3f point;
    std::u16string text;
};
std::vector<AtBenchCrowdName> AtBenchCrowd(uint32_t count) {
    uint32_t seed = 0x5EED2601u;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const float spots[4][2] = {{700, 520}, {1150, 480}, {960, 700}, {400, 300}};
    std::vector<AtBenchCrowdName> crowd;
    for (uint32_t i = 0; i < count; ++i) {
        float x, y;
        if (next(10) < 7) {
            const float* spot = spots[next(4)];
            x = spot[0] + float(int(next(1201)) - 600) * 0.25f;
            y = spot[1] + float(int(next(601)) - 300) * 0.25f;
        } else {
            x = float(next(AT_FLOAT_BENCH_CX * 4)) * 0.25f;
            y = float(next(AT_FLOAT_BENCH_CY * 4)) * 0.25f;
        }
        const uint32_t chars = 4 + next(16);
        next(4); // the placement bench's description draw, kept for the same sequence
        next(20);
        crowd.push_back(
            {{x / (AT_FLOAT_BENCH_CX / 2.0f) - 1.0f, y / (AT_FLOAT_BENCH_CY / 2.0f) - 1.0f, 1.0f},
             std::u16string(chars, u'n')});
    }
    return crowd;
}
std::vector<AtBenchCrowdName> s_atBenchCrowd;
uint32_t s_atBenchNext;

// A name over a fixed point, with its text as child 0.
class AtBenchName : public AtAvoid {
public:
    explicit AtBenchName(FrameId frame) : AtAvoid(frame) {
        m_point = s_atBenchCrowd[s_atBenchNext++ % s_atBenchCrowd.size()].point;
    }
    void UpdatePosition() override {
        Coord3f p = m_point;
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
        GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &p);
        Coord2f normalized = {0.0f, 0.0f};
        const bool on = AtClipOnScreen(p, &normalized);
        if (AtVisibilityStep(&m_flags, on) != AT_VISIBILITY_KEEP)
            FrameShow(m_frame, on ? 1 : 0);
        if (!on)
            return;
        m_anchor = FrameNormalizedToPoint(FrameGetParent(m_frame), normalized);
        const Coord2f size = FrameMeasure(FrameGetChild(m_frame, 0), {0.0f, 0.0f});
        Place(size.x + 3.0f, size.y + 3.0f);
    }
    Coord3f m_point;
};

int AtBenchNameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto* name = new AtBenchName(hdr->frameId);
        *hdr->param = static_cast<AtBase*>(name);
        const FrameId text = FrameCreate(hdr->frameId, 0x80000, 0, CtlTextProc, nullptr, nullptr);
        CtlTextSetText(text, *static_cast<const char16_t* const*>(param));
        return 1;
    }
    case FRAME_MSG_DESTROY:
        delete static_cast<AtBase*>(*hdr->param);
        *hdr->param = nullptr;
        return 1;
    default:
        return AtBaseDefProc(hdr, param, result);
    }
}

// The game view's share of the turn: the names are placed after the camera.
int AtBenchViewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_RENDER_BEGIN)
        AtAvoidUpdate();
    return FrameDefProc(hdr, param, result);
}

struct AtBenchScene {
    FrameId view = 0;
    std::vector<FrameId> frames;
};

void AtBenchFloaters(AtBenchScene& scene, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const UiMsgAgentFloatNumber msg = {
            0, i % 3 == 0 ? 2u : 0u, nullptr, 0, 0, 0, 0, 0, 0, int32_t(i * 7919 % 200000) - 50000};
        scene.frames.push_back(
            FrameCreate(scene.view, 0, 0x1000000 + int32_t(i), AtBenchFloaterProc, &msg, nullptr));
    }
}

void AtBenchNames(AtBenchScene& scene, uint32_t count) {
    s_atBenchCrowd = AtBenchCrowd(count);
    s_atBenchNext = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* name = s_atBenchCrowd[i].text.c_str();
        scene.frames.push_back(
            FrameCreate(scene.view, 0, 0x3000000 + int32_t(i), AtBenchNameProc, &name, nullptr));
    }
}

void AtBenchClear(AtBenchScene& scene) {
    for (FrameId frame : scene.frames)
        if (FrameIsValid(frame))
            FrameDestroy(frame);
    scene.frames.clear();
}

// The frame system's turn as the event loop runs it: the median CPU ms of a frame.
double AtBenchTurns(uint32_t frames) {
    std::vector<double> samples;
    EventDrawResult drawn = {};
    for (uint32_t f = 0; f < frames + 10; ++f) {
        uint32_t ms = AT_FLOAT_BENCH_TURN_MS;
        const double t0 = bench::ThreadSeconds();
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &drawn};
        FrameOnRender(&draw, &ms);
        if (f >= 10)
            samples.push_back((bench::ThreadSeconds() - t0) * 1e3);
    }
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

} // namespace

int main() {
    UiBenchSession session;
    const HGrDevice device = UiBenchAcceptAllDevice(session);
    if (!device) {
        std::printf("floater bench: no device\n");
        return 1;
    }
    UiBenchStart(session, device, AT_FLOAT_BENCH_CX, AT_FLOAT_BENCH_CY);
    FrameRenderReset();
    EventWindowSize size{AT_FLOAT_BENCH_CX, AT_FLOAT_BENCH_CY};
    EventInfo viewport{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
    FrameOnViewport(&viewport, &size);
    AtInitialize();

    AtBenchScene scene;
    const FrameId root = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameSetRect(root, {0, 0}, FrameGetScreenSize());
    scene.view = FrameCreate(root, 0, 2, AtBenchViewProc, nullptr, nullptr);
    FrameSetRect(scene.view, {0, 0}, FrameGetScreenSize());
    FrameSubscribe(scene.view, FRAME_MSG_RENDER_BEGIN);

    const uint32_t frames = bench::Size(400u, 3u);
    bench::Table table("Agent texts, one rendered frame (this thread's CPU)", "frames/s", "budget");
    const double empty = AtBenchTurns(frames);
    AtBenchFloaters(scene, 100);
    const double floaters = AtBenchTurns(frames);
    const uint32_t live = AtFloatCount();
    const double floaterMs = floaters - empty;
    table.Row("100 floaters (" + std::to_string(live) + " live)", 1e3 / std::max(floaterMs, 1e-6),
              1e3 / AT_FLOAT_BENCH_FLOATER_BUDGET_MS);
    AtBenchClear(scene);

    AtBenchNames(scene, 200);
    const double namesOnly = AtBenchTurns(frames) - empty;
    table.Row("200 names", 1e3 / std::max(namesOnly, 1e-6), 1e3 / AT_FLOAT_BENCH_HUD_BUDGET_MS);
    AtBenchFloaters(scene, 50);
    const double crowd = AtBenchTurns(frames);
    const uint32_t names = AtAvoidCount(), crowdFloaters = AtFloatCount();
    const double crowdMs = crowd - empty;
    table.Row("200 names + 50 floaters", 1e3 / std::max(crowdMs, 1e-6),
              1e3 / AT_FLOAT_BENCH_HUD_BUDGET_MS);
    AtBenchClear(scene);

    std::printf(
        "  empty frame turn %.4f ms; with 100 floaters %.4f ms: the floaters %.4f ms of the "
        "%.1f ms budget: %s\n",
        empty, floaters, floaterMs, AT_FLOAT_BENCH_FLOATER_BUDGET_MS,
        floaterMs <= AT_FLOAT_BENCH_FLOATER_BUDGET_MS ? "within" : "over");
    std::printf("  %u names and %u floaters: %.4f ms of the %.1f ms HUD share: %s\n", names,
                crowdFloaters, crowdMs, AT_FLOAT_BENCH_HUD_BUDGET_MS,
                crowdMs <= AT_FLOAT_BENCH_HUD_BUDGET_MS ? "within" : "over");
    const bool measured = live == 100 && names == 200 && crowdFloaters == 50 && floaters > 0;

    FrameDestroy(root);
    AtDestroy();
    UiBenchStop(session);
    if (!measured) {
        std::printf("nothing measured (%u floaters, %u names live)\n", live, names);
        return 1;
    }
    return 0;
}
