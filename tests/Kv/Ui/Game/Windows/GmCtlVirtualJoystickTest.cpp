// The virtual joystick: the stick's response worked by hand, and the region's stick and
// notifications as its parent hears them under injected pointer records.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Ui/Game/Controls/GmCtlVirtualJoystick.h"

#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float JOY_EPS = 1e-5f;

struct JoyStep {
    float dx, dy;
};

} // namespace

// Each case: the response, the records in order, and the knob and output after them.
TEST(GmJoystickResponseTest, KnobAndOutputWorkedByHand) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        GmJoystickResponse response;
        std::vector<JoyStep> steps;
        Coord2f knob, output;
    } cases[] = {
        // knob (1, 1) normalised by √2; length 1, so output = knob.
        {"diagonal full", {1, 3}, {{30, 30}}, {0.7071068f, 0.7071068f}, {0.7071068f, 0.7071068f}},
        // length √(0.25 + 1/900) = 0.5011099; cubed 0.1258340.
        {"partial, cubed", {1, 3}, {{15, 1}}, {0.5f, 0.0333333f}, {0.0629170f, 0.0041945f}},
        {"other mode: output is the knob", {0, 3}, {{15, 1}}, {0.5f, 0.0333333f}, {0.5f, 0.0333333f}},
        {"exponent from the parameter", {1, 1}, {{15, 0}}, {0.5f, 0}, {0.25f, 0}},
        {"past the rim: length 1", {1, 3}, {{60, 0}}, {1, 0}, {1, 0}},
        // A zero component steers like any other record.
        {"horizontal only", {1, 3}, {{30, 0}}, {1, 0}, {1, 0}},
        {"vertical only", {1, 3}, {{0, -30}}, {0, -1}, {0, -1}},
        {"accumulates", {1, 3}, {{20, 0}, {10, 0}}, {1, 0}, {1, 0}},
        {"back to the centre", {1, 3}, {{20, 5}, {-20, -5}}, {0, 0}, {0, 0}},
        // 0.09 / 30 = 0.003: squared 0.000009, inside the dead zone; 0.1 is outside it.
        {"dead zone", {0, 3}, {{0.09f, 0}}, {0.003f, 0}, {0, 0}},
        {"just outside the dead zone", {0, 3}, {{0.1f, 0}}, {0.0033333f, 0}, {0.0033333f, 0}},
        // Runaway records: not-a-number axes are no motion, huge ones stop at the limit.
        {"not a number", {1, 3}, {{nan, 30}}, {0, 1}, {0, 1}},
        {"infinite", {1, 3}, {{inf, -inf}, {0, 15}}, {0, 0.5f}, {0, 0.0625f}},
        {"huge, clamped", {1, 3}, {{3e38f, 0}, {3e38f, 0}, {-JOYSTICK_MOTION_LIMIT, 0}}, {0, 0}, {0, 0}},
        {"huge, then back within reach", {1, 3}, {{1e30f, 0}, {-JOYSTICK_MOTION_LIMIT + 15, 0}},
         {0.5f, 0}, {0.0625f, 0}},
    };
    for (const auto& c : cases) {
        GmJoystickState state;
        GmJoystickInit(&state, c.response);
        for (const JoyStep& step : c.steps)
            GmJoystickMove(&state, step.dx, step.dy);
        EXPECT_NEAR(state.knob.x, c.knob.x, JOY_EPS) << c.what;
        EXPECT_NEAR(state.knob.y, c.knob.y, JOY_EPS) << c.what;
        EXPECT_NEAR(state.output.x, c.output.x, JOY_EPS) << c.what;
        EXPECT_NEAR(state.output.y, c.output.y, JOY_EPS) << c.what;
        EXPECT_TRUE(std::isfinite(state.motion.x) && std::isfinite(state.motion.y)) << c.what;
    }
}

namespace {

struct JoyHeard {
    uint32_t id;
    std::vector<float> data;
};
std::vector<JoyHeard> s_joyHeard;

int JoyParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId == JOYSTICK_NOTIFY_ACTIVE && notify->data)
            s_joyHeard.push_back({7, {float(*static_cast<const uint32_t*>(notify->data))}});
        else if (notify->notifyId == JOYSTICK_NOTIFY_MOVE && notify->data) {
            const auto* move = static_cast<const GmJoystickNotify*>(notify->data);
            s_joyHeard.push_back({6, {move->knob.x, move->knob.y, move->output.x, move->output.y}});
        }
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class GmCtlVirtualJoystickTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        s_joyHeard.clear();
        m_holder = FrameCreate(m_parent, 0, 0, JoyParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (FrameIsValid(m_holder))
            FrameDestroy(m_holder);
        UiKitTest::TearDown();
    }
    FrameId MakeRegion(const GmJoystickResponse* response) {
        m_region = FrameCreate(m_holder, 0, 80, GmCtlVirtualJoystickFrameProc, response,
                               u"JoystickRegion");
        return m_region;
    }
    void Mouse(uint32_t msg, int32_t button, Coord2f at, uint32_t held) {
        FrameMouseMsg mouse = {};
        mouse.button = button;
        mouse.x = at.x;
        mouse.y = at.y;
        mouse.buttonState = held;
        FrameMsgSendToClasses(FrameFromId(m_region), msg, &mouse, nullptr);
    }
    void ExpectMove(size_t at, Coord2f knob, Coord2f output) {
        ASSERT_LT(at, s_joyHeard.size());
        const JoyHeard& heard = s_joyHeard[at];
        ASSERT_EQ(heard.id, 6u);
        ASSERT_EQ(heard.data.size(), 4u);
        EXPECT_NEAR(heard.data[0], knob.x, JOY_EPS);
        EXPECT_NEAR(heard.data[1], knob.y, JOY_EPS);
        EXPECT_NEAR(heard.data[2], output.x, JOY_EPS);
        EXPECT_NEAR(heard.data[3], output.y, JOY_EPS);
    }
    FrameId m_holder = 0, m_region = 0;
};

// A press makes one stick (child 1) and says 7 {1}; the stick's moves reach the parent as
// 6 {knob, output}; a second button neither makes another stick nor removes it; the
// first button's release removes it with 7 {0}.
TEST_F(GmCtlVirtualJoystickTest, PressDragRelease) {
    const GmJoystickResponse response = {1, 3.0f};
    MakeRegion(&response);
    EXPECT_FALSE(FrameGetChild(m_region, 1));
    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {5, 5}, 1); // no stick: nothing to move
    EXPECT_TRUE(s_joyHeard.empty());

    Mouse(FRAME_MSG_MOUSE_DOWN, 0, {100, 80}, 1);
    const FrameId stick = FrameGetChild(m_region, 1);
    ASSERT_TRUE(stick);
    ASSERT_EQ(s_joyHeard.size(), 1u);
    EXPECT_EQ(s_joyHeard[0].id, 7u);
    EXPECT_EQ(s_joyHeard[0].data, std::vector<float>{1});

    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {15, 1}, 1);
    ExpectMove(1, {0.5f, 0.0333333f}, {0.0629170f, 0.0041945f});
    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {15, 29}, 1);
    ExpectMove(2, {0.7071068f, 0.7071068f}, {0.7071068f, 0.7071068f});

    Mouse(FRAME_MSG_MOUSE_DOWN, 2, {10, 10}, 5);
    EXPECT_EQ(FrameGetChild(m_region, 1), stick) << "one stick only";
    Mouse(FRAME_MSG_MOUSE_UP, 2, {10, 10}, 1);
    EXPECT_TRUE(FrameIsValid(stick)) << "the second button's release keeps the stick";
    EXPECT_EQ(s_joyHeard.size(), 3u);

    Mouse(FRAME_MSG_MOUSE_UP, 0, {130, 110}, 0);
    EXPECT_FALSE(FrameIsValid(stick));
    EXPECT_FALSE(FrameGetChild(m_region, 1));
    ASSERT_EQ(s_joyHeard.size(), 4u);
    EXPECT_EQ(s_joyHeard[3].id, 7u);
    EXPECT_EQ(s_joyHeard[3].data, std::vector<float>{0});

    // A new press starts from the centre again.
    Mouse(FRAME_MSG_MOUSE_DOWN, 2, {50, 50}, 4);
    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {0, -15}, 4);
    ExpectMove(5, {0, -0.5f}, {0, -0.0625f});
    Mouse(FRAME_MSG_MOUSE_UP, 0, {50, 50}, 4);
    EXPECT_TRUE(FrameGetChild(m_region, 1)) << "only the button that made it removes it";
}

// Without a parameter the region uses mode 1 with exponent 3; a parameter replaces both.
TEST_F(GmCtlVirtualJoystickTest, ResponseFromTheCreateParameter) {
    MakeRegion(nullptr);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, {40, 40}, 1);
    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {15, 0}, 1);
    ExpectMove(1, {0.5f, 0}, {0.0625f, 0});
    FrameDestroy(m_region);

    s_joyHeard.clear();
    const GmJoystickResponse linear = {0, 3.0f};
    MakeRegion(&linear);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, {40, 40}, 1);
    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {15, 0}, 1);
    ExpectMove(1, {0.5f, 0}, {0.5f, 0});
}
