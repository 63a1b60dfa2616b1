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

#include "AtBenchCrowd.h"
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

// An agent text over a fixed point of the view instead of an agent: projected through the
// transform stacks, shown or hidden as it enters or leaves the screen, and placed at the
// size the kind gives.
template <class Text> class AtBenchFixed : public Text {
public:
    explicit AtBenchFixed(FrameId frame, const Coord3f& point) : Text(frame), m_point(point) {}
    void UpdatePosition() override {
        Coord3f p = m_point;
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
        GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &p);
        Coord2f normalized = {0.0f, 0.0f};
        const bool on = AtClipOnScreen(p, &normalized);
        if (AtVisibilityStep(&this->m_flags, on) != AT_VISIBILITY_KEEP)
            FrameShow(this->m_frame, on ? 1 : 0);
        if (!on)
            return;
        this->m_anchor = FrameNormalizedToPoint(FrameGetParent(this->m_frame), normalized);
        const Coord2f size = Size();
        this->Place(size.x, size.y);
    }
    virtual Coord2f Size() = 0;
    Coord3f m_point;
};

// A floating number; its clock wraps at 1 s so that it stays alive.
class AtBenchFloater : public AtBenchFixed<AtModelNumber> {
public:
    explicit AtBenchFloater(FrameId frame)
        : AtBenchFixed(frame, {AtBenchUnit() * 0.9f, AtBenchUnit() * 0.9f, 1.0f}) {}
    Coord2f Size() override { return {m_width * m_factor, m_height * m_factor}; }
    void OnFrame(float elapsed) override {
        if (m_time + elapsed > 1.0f)
            m_time -= 1.0f;
        AtModelNumber::OnFrame(elapsed);
    }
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

// The names' town crowd of the placement bench (AtAvoidBench), as points of the view.
struct AtBenchCrowdName {
    Coord3f point;
    std::u16string text;
};
std::vector<AtBenchCrowdName> AtBenchCrowd(uint32_t count) {
    std::vector<AtBenchCrowdName> crowd;
    for (const bench::AtCrowdName& name : bench::AtCrowd(count))
        crowd.push_back({{name.x / (AT_FLOAT_BENCH_CX / 2.0f) - 1.0f,
                          name.y / (AT_FLOAT_BENCH_CY / 2.0f) - 1.0f, 1.0f},
                         std::u16string(name.chars, u'n')});
    return crowd;
}
std::vector<AtBenchCrowdName> s_atBenchCrowd;
uint32_t s_atBenchNext;

// A name with its text as child 0.
class AtBenchName : public AtBenchFixed<AtAvoid> {
public:
    explicit AtBenchName(FrameId frame)
        : AtBenchFixed(frame, s_atBenchCrowd[s_atBenchNext++ % s_atBenchCrowd.size()].point) {}
    Coord2f Size() override {
        const Coord2f size = FrameMeasure(FrameGetChild(m_frame, 0), {0.0f, 0.0f});
        return {size.x + 3.0f, size.y + 3.0f};
    }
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
