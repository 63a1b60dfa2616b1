// The skill image's state children and the capture effect, on the game controls' fixture:
// what each paints, how the animated ones step with the turn's clock and what they make
// of seconds from the server.
#include "Kv/Ui/UiCtlTest.h"

#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/Game/Controls/GmClock.h"
#include "Kv/Ui/Game/Controls/GmCtlSkCapture.h"
#include "Kv/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTransform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Infinity and not-a-number are values that seconds or fractions from a server can carry. They go
// through the same messages as ordinary ones, to show that the effects clamp them or ignore them.
constexpr float GM_EFFECT_INF = std::numeric_limits<float>::infinity();
constexpr float GM_EFFECT_NAN = std::numeric_limits<float>::quiet_NaN();

// Notifications the effects' parent heard.
inline std::vector<uint32_t> g_gmEffectNotifies;
// Class messages that reached the duration bar, in order.
inline std::vector<uint32_t> g_gmEffectBarMsgs;

// Records notification ids from FRAME_NOTIFY_EX upwards and leaves out the lower ones, so a test
// can compare the whole list with what the effect under test sent.
int GmEffectTestParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
        g_gmEffectNotifies.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

// Added to the bar as one more class. It notes the messages and passes them on, so the bar still
// acts on them and its value can be read back.
int GmEffectTestBarTapProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // What the bar is told (its own base class asks itself more).
    if (hdr->msgId == UI_CTL_PROGRESS_THIN_MSG_FLASH ||
        hdr->msgId == UI_CTL_PROGRESS_THIN_MSG_COLOR || hdr->msgId == CTL_PROGRESS_MSG_SET_CURR ||
        hdr->msgId == CTL_PROGRESS_MSG_SET_SPEED)
        g_gmEffectBarMsgs.push_back(hdr->msgId);
    return FrameDefProc(hdr, param, result);
}

// A content quad: where it lies and what part of the texture it shows.
struct GmEffectQuad {
    Rect2f rect;
    // The corner of the texture part at the quad's top left, and the part's size from there.
    Coord2f texPos, texSize;
};

// Hosts one effect at a time under an owner that records notifications. Tests drive it with Tick
// for effects that step on the update message and with Render for the capture, which steps on the
// render message, then read its images or geometry.
class GmCtlSkImageEffectTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        g_gmEffectNotifies.clear();
        g_gmEffectBarMsgs.clear();
        m_owner = FrameCreate(m_parent, 0, 1, GmEffectTestParentProc, nullptr, nullptr);
        FrameSetRect(m_owner, {100, 100}, {64, 64});
    }
    // createParam is passed straight to the effect; the pending download gets its file id this
    // way.
    FrameId MakeEffect(FrameProc proc, Coord2f size = {64, 64}, const void* createParam = nullptr) {
        FrameId id = FrameCreate(m_owner, 0, 3, proc, createParam, nullptr);
        FrameSetRect(id, {0, 0}, size);
        return id;
    }
    // One turn of dt seconds: the update subscribers, then layout and repaints.
    static void Tick(float dt) {
        // Subscribers step first, so the Update after it paints the state they have reached.
        FrameUpdateMsg msg{dt, dt};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
        Update(dt);
    }
    // The counterpart of Tick for the render message.
    static void Render(float dt) {
        FrameRenderMsg msg{dt};
        FrameMsgBroadcast(FRAME_MSG_RENDER, &msg, nullptr);
        Update(dt);
    }
    // Vertices 0 and 3 are opposite corners and give the rectangle. Vertex 2 holds the texture's
    // top-left corner; the width is measured from it to vertex 3 and the height to vertex 0.
    static GmEffectQuad Quad(FrameId id, uint32_t layer, uint32_t index) {
        const GrSubmodel& s = Submodel(F(id)->content.m_layers[layer][index]);
        const auto* v = reinterpret_cast<const FrameModelVertex*>(s.geoset->m_data->m_vertices);
        return {
            {v[0].x, v[0].y, v[3].x, v[3].y}, {v[2].s, v[2].t}, {v[3].s - v[2].s, v[0].t - v[2].t}};
    }
    // Keeps paint order, which RequirementBadges relies on when two badges are drawn.
    static std::vector<UiCtlTestRecord> Images(const std::vector<UiCtlTestRecord>& records,
                                               uint32_t layer) {
        std::vector<UiCtlTestRecord> out;
        for (const UiCtlTestRecord& r : records) {
            if (r.kind == UI_CTL_CONTENT_IMAGE && r.layer == layer)
                out.push_back(r);
        }
        return out;
    }

    FrameId m_owner = 0;
};

// The tolerance is a thousandth of a pixel, as some rectangles come from fractions such as 4/7.
void GmEffectExpectRect(const Rect2f& got, const Rect2f& want) {
    EXPECT_NEAR(got.x0, want.x0, 1e-3f);
    EXPECT_NEAR(got.y0, want.y0, 1e-3f);
    EXPECT_NEAR(got.x1, want.x1, 1e-3f);
    EXPECT_NEAR(got.y1, want.y1, 1e-3f);
}

TEST_F(GmCtlSkImageEffectTest, StaticOverlaysDrawTheirImageOverTheFrame) {
    const struct {
        FrameProc proc;
        uint32_t art;
        uint32_t image;
    } cases[] = {
        {GmCtlSkEffectOverlayAProc, 157942, 3}, {GmCtlSkEffectSelectedProc, 265557, 0},
        {GmCtlSkEffectHoverProc, 144753, 0},    {GmCtlSkEffectActivatingProc, 157942, 1},
        {GmCtlSkEffectReadyProc, 143776, 0},    {GmCtlSkEffectHighlightProc, 265562, 0},
        {GmCtlSkEffectUnavailableProc, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.art);
        // A frame that is not square, so an image kept square or drawn at its own size would fail
        // the rectangle check.
        FrameId id = MakeEffect(c.proc, {56, 48});
        std::vector<UiCtlTestRecord> images = Images(Paint(id), 0);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].art, c.art);
        EXPECT_EQ(images[0].index, c.image);
        GmEffectExpectRect(images[0].rect, {0, 0, 56, 48});
        // The overlays share one look apart from their art: only the unavailable one is half
        // transparent, with alpha 80.
        EXPECT_EQ(Submodel(F(id)->content.m_layers[0][0]).color,
                  c.proc == GmCtlSkEffectUnavailableProc ? 0x80FFFFFFu : 0xFFFFFFFFu);
        FrameDestroy(id);
    }
}

TEST_F(GmCtlSkImageEffectTest, PendingUseLoopsSixteenImages) {
    RandomSetSeed(77, 99);
    // Seeding twice with the same numbers replays the sequence, so this is the number the effect
    // draws at its creation; the low four bits pick one of the sixteen images.
    const uint32_t start = RandomGet() & 15;
    RandomSetSeed(77, 99);
    FrameId id = MakeEffect(GmCtlSkEffectAnimatedProc);
    EXPECT_EQ(Images(Paint(id), 0).at(0).index, start) << "a random start image";
    // A sixteenth of a second is one full step, so one change of image is due whatever the phase
    // at the start.
    Tick(0.0625f);
    const uint32_t next = Images(Paint(id), 0).at(0).index;
    EXPECT_EQ(next, (start + 1) & 15) << "a step at a sixteenth at the latest";
    // Together with the next tick this makes one more sixteenth. It shows that the step before
    // left no remainder behind.
    Tick(0.0625f - 0.001f);
    EXPECT_EQ(Images(Paint(id), 0).at(0).index, next) << "the phase starts again from 0";
    Tick(0.001f);
    EXPECT_EQ(Images(Paint(id), 0).at(0).index, (next + 1) & 15) << "exactly a sixteenth steps";
    // Sixteen steps are a whole loop, so the image is the same again, and the wrap from 15 to 0 is
    // crossed wherever the loop began.
    for (uint32_t i = 0; i < 16; ++i)
        Tick(0.0625f);
    EXPECT_EQ(Images(Paint(id), 0).at(0).index, (next + 1) & 15) << "15 wraps to 0";
    FrameDestroy(id);
}

// The fraction is held between 0 and 1 and turned into a height: 0.25 of 64 is 16, -1 gives 0 and
// 2 gives 64. Not-a-number counts as full.
TEST_F(GmCtlSkImageEffectTest, AdrenalineFillsToTheClampedFraction) {
    FrameId id = MakeEffect(GmCtlSkEffectAdrenalineProc);
    const struct {
        float sent;
        float fill;
    } cases[] = {{1, 64}, {0, 0}, {0.25f, 16}, {-1, 0}, {2, 64}, {GM_EFFECT_NAN, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        FrameSendMessage(id, GM_CTL_SK_EFFECT_ADRENALINE_MSG_FRACTION, &c.sent, nullptr);
        Update();
        // Both quads are there for every fraction; at 0 and at 1 one of them just has no height.
        ASSERT_EQ(ModelCount(id, 0), 2u);
        const GmEffectQuad stretched = Quad(id, 0, 0), image = Quad(id, 0, 1);
        // Above the fill: the first texel row; below: the image's matching part.
        GmEffectExpectRect(stretched.rect, {0, c.fill, 64, 64});
        // A texture part with no height repeats a single row over the whole quad.
        EXPECT_EQ(stretched.texSize.y, 0.0f);
        GmEffectExpectRect(image.rect, {0, 0, 64, c.fill});
        EXPECT_EQ(image.texPos.x, stretched.texPos.x);
        // Both quads start from the same texture corner, so the art meets the stretched row
        // without a jump.
        EXPECT_EQ(image.texPos.y, stretched.texPos.y);
        // The part is square, so its width stands for the full height. At a fill of 16 the image
        // shows 16 / 64, a quarter of it.
        EXPECT_NEAR(image.texSize.y * 64, stretched.texSize.x * c.fill, 1e-4f)
            << "the image's square texture part";
    }
    FrameDestroy(id);
}

TEST_F(GmCtlSkImageEffectTest, AdrenalineTimerBlinksFasterThenBlanks) {
    FrameId id = MakeEffect(GmCtlSkEffectAdrenalineProc);
    // Blank means that the stretched quad reaches down to 0, as it does for a fraction of 0.
    // Update comes first so that the quad read is the current one.
    auto blank = [&] {
        Update();
        return Quad(id, 0, 0).rect.y0 == 0.0f; // the stretched row over everything
    };
    // No timer yet: never blank.
    for (uint32_t i = 0; i < 100; ++i)
        Tick(1.0f);
    EXPECT_FALSE(blank());

    // 10 s in 1/128 s turns (exact in binary): remaining times at each toggle.
    const float seconds = 10.0f, dt = 1.0f / 128;
    // The timer's seconds are passed by address and count down with each Tick.
    FrameSendMessage(id, GM_CTL_SK_EFFECT_ADRENALINE_MSG_TIMER, &seconds, nullptr);
    std::vector<float> toggles;
    bool was = blank();
    EXPECT_FALSE(was);
    for (uint32_t k = 1; k <= 1280; ++k) {
        Tick(dt);
        const bool now = blank();
        // The last turn is left out because going blank there is the end of the time and not a
        // blink.
        if (now != was && k < 1280)
            toggles.push_back(seconds - float(k) * dt);
        was = now;
    }
    EXPECT_TRUE(was) << "blank once the time is out";
    ASSERT_GT(toggles.size(), 10u);
    EXPECT_EQ(toggles[0], 4.0f) << "the first toggle at four seconds left";
    for (size_t i = 1; i < toggles.size(); ++i) {
        const float left = toggles[i - 1], gap = left - toggles[i];
        // The gap is a third of a second above 8/3 s left, then an eighth of the time left, and at
        // least a sixteenth. With 2 s left that is 0.25 s; the lower bound takes over at 0.5 s. At
        // 8/3 s both rules give a third, so the pace does not jump.
        const float want = left > 2.6666667f ? 0.3333333f : left / 8 < 0.0625f ? 0.0625f : left / 8;
        // A toggle can only fall on a turn, so a gap may be off by up to one.
        EXPECT_NEAR(gap, want, dt) << "after " << left << " s left";
    }
    // A sixteenth is exactly 8 turns of 1/128 s, so here the gap can be compared without a
    // tolerance.
    EXPECT_EQ(toggles[toggles.size() - 2] - toggles.back(), 0.0625f) << "sixteenths at the end";
    for (uint32_t i = 0; i < 10; ++i)
        Tick(0.5f);
    EXPECT_TRUE(blank()) << "for good";

    // A new timer clears the blank; 0, negative and not-a-number timers.
    const struct {
        float sent;
        bool blankAfterOneTurn;
    } cases[] = {{0, true}, {-3, true}, {GM_EFFECT_NAN, false}, {5, false}, {GM_EFFECT_INF, false}};
    // Zero and negative times are out on the first turn. Not-a-number and infinity never run out,
    // so the effect stays visible.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        FrameSendMessage(id, GM_CTL_SK_EFFECT_ADRENALINE_MSG_TIMER, &c.sent, nullptr);
        // Drops the painted content, so that the next blank() reads quads made after the new timer
        // arrived.
        FrameContentClear(id);
        EXPECT_FALSE(blank());
        Tick(dt);
        EXPECT_EQ(blank(), c.blankAfterOneTurn);
    }
    FrameDestroy(id);
}

TEST_F(GmCtlSkImageEffectTest, RechargeClockRunsDownAndTellsTheParent) {
    FrameId id = MakeEffect(GmCtlSkEffectRechargeProc, {40, 32});
    // Counts the clock's vertices in the dynaset behind the first model of layer 0, after an
    // Update so that a message just sent is taken in.
    auto vertices = [&] {
        Update();
        return IGrDynasetResolve(Submodel(F(id)->content.m_layers[0][0]).dynasetRef)->m_vertexCount;
    };
    EXPECT_EQ(vertices(), 0u) << "no total yet";
    // The pair is the remaining time and the total. 3 of 4 seconds left means 1 elapsed, an angle
    // of pi/2, which is in row 1: four triangles are left.
    const GmCtlSkEffectSeconds quarter = {3, 4};
    FrameSendMessage(id, GM_CTL_SK_EFFECT_RECHARGE_MSG_SET, &quarter, nullptr);
    EXPECT_EQ(vertices(), 12u) << "a quarter gone: from the right edge on";
    // The unit clock scaled to the frame.
    GrModelLoadWorldTransform(F(id)->content.m_layers[0][0], 0);
    // The clock is drawn in a unit square, so the scale on the diagonal is the frame's width and
    // height.
    const GrMatrix* world = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_EQ(world->m[0][0], 40.0f);
    EXPECT_EQ(world->m[1][1], 32.0f);
    Tick(2.9f);
    EXPECT_TRUE(g_gmEffectNotifies.empty());
    // 0.1 of 4 seconds is left, an elapsed share of 0.975, which is in the last row: a single
    // triangle.
    EXPECT_EQ(vertices(), 3u);
    // Goes past zero by 0.1 s, so the end does not have to fall exactly on a turn.
    Tick(0.2f);
    EXPECT_EQ(g_gmEffectNotifies, (std::vector<uint32_t>{GM_CTL_SK_EFFECT_RECHARGE_NOTIFY_DONE}));
    Tick(1.0f);
    EXPECT_EQ(g_gmEffectNotifies.size(), 1u) << "once: it stops listening";

    // Seconds from the server: clamped, never asserted on.
    const struct {
        GmCtlSkEffectSeconds sent;
        uint32_t vertices;
        bool doneNextTurn;
    } cases[] = {
        {{GM_EFFECT_NAN, 4}, 15 /* left as drawn */, true},
        {{5, 4}, 15, false},
        {{-1, GM_EFFECT_NAN}, 15, true},
        {{GM_EFFECT_INF, GM_EFFECT_INF}, 15, false},
        {{1e30f, 2e30f}, 15, false}, // both capped alike: nothing gone {{4, 4}, 15, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent.remaining << ", " << c.sent.total);
        g_gmEffectNotifies.clear();
        // Every case starts from a full clock that is running again, even when the case before it
        // had finished. The 15 vertices it draws are also what remains when the values that follow
        // write no new triangles.
        const GmCtlSkEffectSeconds reset = {4, 4};
        FrameSendMessage(id, GM_CTL_SK_EFFECT_RECHARGE_MSG_SET, &reset, nullptr);
        FrameSendMessage(id, GM_CTL_SK_EFFECT_RECHARGE_MSG_SET, &c.sent, nullptr);
        EXPECT_EQ(vertices(), c.vertices);
        // Short enough that no positive time left runs out, but a turn all the same, so a time
        // that is already over is reported.
        Tick(0.001f);
        EXPECT_EQ(!g_gmEffectNotifies.empty(), c.doneNextTurn);
    }
    FrameDestroy(id);
    // Destroying the frame has to destroy its clock too, or the shared count would stay up.
    EXPECT_EQ(GmClock::s_count, 0u);
}

TEST_F(GmCtlSkImageEffectTest, DurationBarRunsDownFromTheRemainingShare) {
    FrameId id = MakeEffect(GmCtlSkEffectDurationProc, {100, 60});
    // The bar gets its place at layout, so this comes before its geometry is read.
    Update();
    FrameId bar = FrameGetChild(id, 0);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(FrameHasClass(bar, UiCtlProgressThinProc));
    Coord2f pos = {}, size = {};
    FrameGetClientGeometry(bar, &pos, &size, nullptr, nullptr);
    // (100 - 85) / 2 = 7.5 on each side.
    EXPECT_FLOAT_EQ(pos.x, 7.5f) << "0.85 of the width, centred";
    EXPECT_FLOAT_EQ(size.x, 85.0f);
    // 0.04 * 60 = 2.4, rounded down to 2.
    EXPECT_FLOAT_EQ(pos.y, 2.0f) << "floor(0.04 h) pixels up";
    auto value = [&] {
        uintptr_t v = 0;
        FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &v);
        return v;
    };
    uintptr_t maximum = 0;
    FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &maximum);
    EXPECT_EQ(maximum, GM_CTL_SK_EFFECT_DURATION_MAX);
    EXPECT_EQ(value(), 0u);
    // Added after the bar has been set up, so the record holds just what the messages below cause.
    FrameAddClass(bar, GmEffectTestBarTapProc, 0u);

    const uint32_t color = 0xFF123456;
    FrameSendMessage(id, GM_CTL_SK_EFFECT_DURATION_MSG_COLOR, &color, nullptr);
    EXPECT_EQ(g_gmEffectBarMsgs, (std::vector<uint32_t>{UI_CTL_PROGRESS_THIN_MSG_COLOR}));

    // The value is the clamped share of 10000: 5 of 10 gives 5000 and 20 of 10 gives 10000. A
    // total of 0 or a not-a-number on either side gives 0. The rows build on each other, since
    // "rises" compares with the value the row before left: 0 after 0 is not a rise.
    const struct {
        GmCtlSkEffectSeconds sent;
        uintptr_t value;
        bool rises;
    } cases[] = {
        {{5, 10}, 5000, true},
        {{4, 10}, 4000, false},
        {{GM_EFFECT_INF, 10}, 10000, true},
        {{5, 0}, 0, false},
        {{GM_EFFECT_NAN, 10}, 0, false},
        {{5, GM_EFFECT_NAN}, 0, false},
        {{20, 10}, 10000, true},
        {{-2, 10}, 0, false},
        {{1, 3}, 3333, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent.remaining << ", " << c.sent.total);
        g_gmEffectBarMsgs.clear();
        FrameSendMessage(id, GM_CTL_SK_EFFECT_DURATION_MSG_SET, &c.sent, nullptr);
        EXPECT_EQ(value(), c.value);
        std::vector<uint32_t> want;
        // The flash marks an effect that was renewed or prolonged, so it is sent when the bar
        // jumps up and not when it drops or stays.
        if (c.rises)
            want.push_back(UI_CTL_PROGRESS_THIN_MSG_FLASH);
        // The value and the speed follow each time, in this order, even when the value has not
        // changed.
        want.push_back(CTL_PROGRESS_MSG_SET_CURR);
        want.push_back(CTL_PROGRESS_MSG_SET_SPEED);
        EXPECT_EQ(g_gmEffectBarMsgs, want);
    }
    // The rate: the whole bar over the total, downward; none without an end.
    const GmCtlSkEffectSeconds run = {10, 10};
    // 10000 over 10 seconds is 1000 a second, so one second leaves 9000.
    FrameSendMessage(id, GM_CTL_SK_EFFECT_DURATION_MSG_SET, &run, nullptr);
    Tick(1.0f);
    EXPECT_EQ(value(), 9000u);
    const GmCtlSkEffectSeconds endless = {GM_EFFECT_INF, 10};
    // With infinite time left the speed has to be 0; otherwise the bar would go on falling at the
    // rate of the run before.
    FrameSendMessage(id, GM_CTL_SK_EFFECT_DURATION_MSG_SET, &endless, nullptr);
    Tick(1.0f);
    EXPECT_EQ(value(), 10000u) << "full and stopped";
    FrameDestroy(id);
}

TEST_F(GmCtlSkImageEffectTest, KeyLabelImages) {
    // The same numbering as the item image's key labels: 0x35 is 53, and 53 - 49 = 4. FRAME_KEYS
    // stands for no key and has no image.
    const struct {
        uint32_t key;
        int32_t image;
    } cases[] = {
        {0x35, 4},  {0x65, 5},  {0x2C, -1}, {0x31, 0},  {0x39, 8},
        {0x3A, -1}, {0x60, 0},  {0x68, 8},  {0x69, -1}, {0x5F, 9},
        {0x30, 9},  {0x20, 10}, {0x2B, 21}, {0x1F, -1}, {FRAME_KEYS, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmCtlSkEffectKeyImage(c.key), c.image) << std::hex << c.key;

    FrameId id = MakeEffect(GmCtlSkEffectKeyProc);
    EXPECT_TRUE(Images(Paint(id), 0).empty()) << "no key";
    FrameSendMessage(id, GM_CTL_SK_EFFECT_KEY_MSG_SET,
                     reinterpret_cast<const void*>(uintptr_t(0x35)), nullptr);
    // Read before the next Paint, while the mark the message left is still there.
    EXPECT_GT(Invalid(id), 0u) << "a new key repaints";
    std::vector<UiCtlTestRecord> images = Images(Paint(id), 0);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].art, 143032u);
    EXPECT_EQ(images[0].index, 4u);
    // Each axis is measured on its own as the smaller of 24 and the space on offer, so 10 x 30
    // gives 10 x 24 and the label does not stay square.
    const Coord2f big = FrameMeasure(id, {100, 100}), small = FrameMeasure(id, {10, 30});
    EXPECT_EQ(big.x, 24.0f);
    EXPECT_EQ(big.y, 24.0f);
    EXPECT_EQ(small.x, 10.0f);
    EXPECT_EQ(small.y, 24.0f);
    FrameDestroy(id);
}

TEST_F(GmCtlSkImageEffectTest, RequirementBadges) {
    FrameId id = MakeEffect(GmCtlSkEffectRequirementsProc, {56, 56});
    // The effect counts as failed until requirements have been set, so the first answer is 1.
    EXPECT_EQ(FrameSendMessage(id, GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_FAILED, nullptr, nullptr), 1);
    // 6, 6 and 9 are the values that show no badge; the cases below move one or more of them away
    // from these.
    const GmCtlSkEffectRequirements none = {6, 6, 9, 0};
    // The result tells the sender whether anything changed. The same values sent a second time
    // give 0.
    EXPECT_EQ(FrameSendMessage(id, GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_SET, &none, nullptr), 1);
    EXPECT_EQ(FrameSendMessage(id, GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_SET, &none, nullptr), 0)
        << "unchanged";
    EXPECT_EQ(FrameSendMessage(id, GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_FAILED, nullptr, nullptr), 0);
    EXPECT_TRUE(Images(Paint(id), 0).empty());
    EXPECT_TRUE(Images(Paint(id), 5).empty());

    const float w = 56, h = 56;
    // Art 164476 is the provided combo state, 158160 the weapon and 164477 the required link. The
    // image is not the value itself: state 0 shows image 3 and state 3 shows image 2. In the last
    // case link 2 is set as well, but its badge gives way to the weapon's.
    const struct {
        GmCtlSkEffectRequirements req;
        std::vector<uint32_t> arts; // layer 5, in paint order
        std::vector<uint32_t> images;
    } cases[] = {
        {{0, 6, 9, 0}, {164476}, {3}},
        {{5, 6, 9, 0}, {164476}, {5}},
        {{6, 6, 0, 0}, {158160}, {3}},
        {{6, 6, 8, 0}, {158160}, {1}},
        {{6, 0, 9, 0}, {164477}, {3}},
        {{6, 4, 9, 0}, {164477}, {4}},
        {{3, 2, 5, 1}, {164476, 158160}, {2, 7}}, // the weapon badge wins over the link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.req.providedComboState << c.req.requiredComboLink
                                        << c.req.requiredWeaponType);
        FrameSendMessage(id, GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_SET, &c.req, nullptr);
        const std::vector<UiCtlTestRecord> records = Paint(id);
        std::vector<uint32_t> arts, images;
        for (const UiCtlTestRecord& r : Images(records, 5)) {
            arts.push_back(r.art);
            images.push_back(r.index);
            // In a 56 x 56 frame 4/7 is 32, so the state badge fills {24, 24, 56, 56} at the upper
            // right and the link badge {0, 24, 32, 56} at the upper left. The weapon badge is 21
            // wide and 64 high and reaches 8 below the frame.
            if (r.art == 164476)
                GmEffectExpectRect(r.rect, {w - w * 4 / 7, h - h * 4 / 7, w, h});
            else if (r.art == 158160)
                GmEffectExpectRect(r.rect, {0, h - h * 8 / 7, 0.375f * w, h});
            else
                GmEffectExpectRect(r.rect, {0, h - h * 4 / 7, w * 4 / 7, h});
        }
        EXPECT_EQ(arts, c.arts);
        EXPECT_EQ(images, c.images);
        // requirementsFailed is 0 or 1 in these cases, so it doubles as the number of overlay
        // images on layer 0.
        EXPECT_EQ(Images(records, 0).size(), c.req.requirementsFailed) << "the failed overlay";
    }
    FrameDestroy(id);
}

TEST_F(GmCtlSkImageEffectTest, PendingDownloadFadesOnceTheFileArrives) {
    const uint32_t fileId = 298001;
    // The create parameter is the file id itself, cast to a pointer.
    FrameId id = MakeEffect(GmCtlSkEffectPendingProc, {56, 56},
                            reinterpret_cast<const void*>(uintptr_t(fileId)));
    std::vector<UiCtlTestRecord> images = Images(Paint(id), 0);
    ASSERT_EQ(images.size(), 1u);
    // Shown in place of the file for as long as it is missing.
    EXPECT_EQ(images[0].art, 257172u);
    // A whole poll interval, so the effect has asked once and has to stay fully opaque.
    FrameTimerAdvance(1.0f);
    Update(1.0f);
    EXPECT_EQ(FrameGetOpacity(id), 1.0f) << "polled, not there";
#if defined(_WIN32)
    uint32_t error = 0;
    // Writes the awaited file into the fixture's archive under the id the effect polls for.
    HFile out = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(out);
    const std::vector<uint8_t> bytes = UiCtlTestBmp(4, 4, 0xFF000000);
    FileWrite(out, bytes.data(), uint32_t(bytes.size()));
    HandleClose(out);
    // The write completes on the I/O threads.
    for (uint32_t i = 0; i < 500 && !FileExistsId(nullptr, fileId, 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop waits up to 500 * 10 ms, five seconds; going on without the file would make the
    // fade checks fail for the wrong reason.
    ASSERT_TRUE(FileExistsId(nullptr, fileId, 0));
    // Timer time and not the real waiting above drives the polls, so half an interval is still too
    // early even though the file is there.
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(FrameGetOpacity(id), 1.0f) << "the next poll a second after the last";
    FrameTimerAdvance(0.5f);
    // Half of the 1.5 s fade.
    Update(0.75f);
    EXPECT_NEAR(FrameGetOpacity(id), 0.5f, 0.01f) << "fading over 1.5 s";
    Update(0.8f);
    Update(0.0f);
    // 0.75 + 0.8 is past 1.5 s; the Update of 0 seconds gives the destruction a turn without
    // moving any time on. An id still valid but being destroyed is accepted too.
    EXPECT_FALSE(FrameIsValid(id) && !FrameIsDestroying(id)) << "gone after the fade";
#else
    // No archive off Windows: it keeps polling.
    for (uint32_t i = 0; i < 3; ++i) {
        FrameTimerAdvance(1.0f);
        Update(1.0f);
    }
    // Three more polls without an answer must not start the fade.
    EXPECT_EQ(FrameGetOpacity(id), 1.0f);
    FrameDestroy(id);
#endif
}

TEST_F(GmCtlSkImageEffectTest, CaptureSpinsFadesAndEnds) {
    HGrGeoset geoset = GmCtlSkCaptureBuildGeoset();
    const CIGrGeosetData* data = IGrGeosetFromHandle(geoset)->m_data;
    EXPECT_EQ(data->m_vertexCount, 12u);
    EXPECT_EQ(data->m_vertexFvf, 0x103u);
    EXPECT_EQ(data->m_groupCount, 3u);
    ASSERT_EQ(data->m_indexCount, 18u);
    // Three quads of four vertices. Each adds its base to the pattern 0, 2, 1, 0, 3, 2, so the
    // second starts at 4 and the third at 8.
    const std::vector<uint16_t> indices(data->m_indices, data->m_indices + 18);
    EXPECT_EQ(indices,
              (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6, 8, 10, 9, 8, 11, 10}));
    // Mirrors the vertex layout of the geoset: position, group index and one texture coordinate
    // pair. It has to agree with the format checked above, or the values read below are shifted.
    struct CaptureVertex {
        float x, y, z;
        uint32_t group;
        float u, v;
    };
    const auto* v = reinterpret_cast<const CaptureVertex*>(data->m_vertices);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(std::fabs(v[i].x), 1.0f);
        EXPECT_EQ(std::fabs(v[i].y), 1.0f);
        EXPECT_EQ(v[i].z, 0.0f);
        // Four vertices to a group, so each quad can have a transform of its own and turn
        // independently.
        EXPECT_EQ(v[i].group, i / 4);
    }
    // Starting values outside the range the coordinates take, so the first vertex replaces them.
    float u0 = 2, u1 = -2, v1 = -2;
    // Vertices 8 to 11 are the third quad.
    for (uint32_t i = 8; i < 12; ++i) {
        u0 = std::fmin(u0, v[i].u);
        u1 = std::fmax(u1, v[i].u);
        v1 = std::fmax(v1, v[i].v);
    }
    EXPECT_EQ(u0, 0.390625f);
    // The part is 1.015625 - 0.390625 = 0.625 wide and ends just past the texture's edge.
    EXPECT_EQ(u1, 1.015625f);
    EXPECT_EQ(v1, 1.0f);
    // The geoset was built for this test alone, which therefore closes it.
    HandleClose(geoset);

    FrameId id = MakeEffect(GmCtlSkCaptureFrameProc);
    Update();
    ASSERT_EQ(ModelCount(id, GM_CTL_SK_CAPTURE_LAYER), 1u);
    HGrModel model = F(id)->content.m_layers[GM_CTL_SK_CAPTURE_LAYER][0];
    EXPECT_EQ(IGrModelFromHandle(model)->m_renderGroup, 6u);
    auto color = [&] { return Submodel(model).color; };
    // The fade in takes 0.3 s, so half of it gives 127.5, cut to 7F. All four channels are scaled,
    // not just alpha.
    Render(0.15f);
    EXPECT_EQ(color(), 0x7F7F7F7Fu) << "half way in at 0.15 s";
    // Brings the time to 1.5 s, the middle of the three seconds, where neither fade is at work.
    Render(1.35f);
    EXPECT_EQ(color(), 0xFFFFFFFFu);
    // At t = 0.5 the inner ring is 0.875 of 0.8 of the size and a quarter turned.
    GrModelLoadWorldTransform(model, 0);
    // The centre and a point on the rim of the unit quad: the first shows where the ring lies, the
    // second its size and turn.
    Coord3f points[2] = {{0, 0, 0}, {1, 0, 0}};
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 2, points);
    EXPECT_NEAR(points[0].x, 32.0f, 1e-3f);
    EXPECT_NEAR(points[0].y, 32.0f, 1e-3f);
    // After a quarter turn the point that was along x is straight above or below the centre. fabs
    // leaves open which way it turns; its distance is 64 * 0.8 * 0.875 = 44.8.
    EXPECT_NEAR(points[1].x - 32.0f, 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(points[1].y - 32.0f), 64 * 0.8f * 0.875f, 1e-3f);
    // 2.85 s is 0.15 s before the end, so the fade out mirrors the fade in.
    Render(1.35f);
    EXPECT_EQ(color(), 0x7F7F7F7Fu) << "half way out at 2.85 s";
    // The end is tested with "greater than": at exactly 3 s the effect still lives, and the next
    // render, however short, ends it.
    Render(0.15f);
    EXPECT_TRUE(FrameIsValid(id) && !FrameIsDestroying(id)) << "three seconds is not past three";
    Render(0.001f);
    EXPECT_FALSE(FrameIsValid(id) && !FrameIsDestroying(id))
        << "destroyed on the first render after 3 s";
}

} // namespace

namespace {

using GmCtlSkImageEffectDeathTest = GmCtlSkImageEffectTest;

// Values only the skill image passes, never the server: their bounds are assertions.
TEST_F(GmCtlSkImageEffectDeathTest, OutOfRangeKeysAndBadgesAssert) {
    FrameId key = MakeEffect(GmCtlSkEffectKeyProc);
    // FRAME_KEYS itself is accepted, as it stands for "no key"; one more is the first value to
    // assert.
    FrameSendMessage(key, GM_CTL_SK_EFFECT_KEY_MSG_SET,
                     reinterpret_cast<const void*>(uintptr_t(FRAME_KEYS)), nullptr);
    EXPECT_DEATH(FrameSendMessage(key, GM_CTL_SK_EFFECT_KEY_MSG_SET,
                                  reinterpret_cast<const void*>(uintptr_t(FRAME_KEYS + 1)),
                                  nullptr),
                 "key <= KEYS");
    FrameId badges = MakeEffect(GmCtlSkEffectRequirementsProc);
    // One past the highest weapon type. The message checks this bound itself, before anything is
    // painted.
    const GmCtlSkEffectRequirements weapon = {6, 6, SKILL_STIPULATIONS_WEAPON_TYPES + 1, 0};
    // The assertion ends gtest's child process alone, so the same frame can be used again below.
    EXPECT_DEATH(FrameSendMessage(badges, GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_SET, &weapon, nullptr),
                 "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
    const GmCtlSkEffectRequirements link = {6, 5, 9, 0};
    // Link 5 is not refused here; it has no badge image, which shows only when the paint has to
    // choose one. Weapon type 9 matters too: a weapon badge would take the link's place and the
    // link would not be looked at.
    FrameSendMessage(badges, GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_SET, &link, nullptr);
    EXPECT_DEATH(Paint(badges), "No valid case for switch variable 'requiredComboLink'");
}

} // namespace
