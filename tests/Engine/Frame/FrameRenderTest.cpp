/*
 * Calls the frame system's event handlers directly and checks the frame messages and device
 * packets that come out. A hook turns the messages into strings in one shared list, which the
 * tests drain between steps, so an expected list covers just the events since the last drain. Time
 * enters with a tick, which sets the smoothed time, and is spent by the draw that follows, so a
 * turn needs both in that order. The state behind this is global, and tests that compare exact
 * times reset it first.
 */
#include "FrameDrawTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// What the subscribed frame heard, as "message" or "message/detail".
std::vector<std::string> s_renderHeard;

// Runs the draw fixture's own handler first, so frames still paint while being recorded. Messages
// without a case leave no trace in the list.
void RenderTestRecord(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameDrawPaint(hdr, param, result);
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE: {
        auto msg = static_cast<const FrameUpdateMsg*>(param);
        s_renderHeard.push_back(FrameTestFmt("update/%.4f,%.3f", double(msg->elapsed), double(msg->raw)));
        break;
    }
    case FRAME_MSG_RENDER_BEGIN:
        s_renderHeard.push_back("begin");
        break;
    case FRAME_MSG_TIMER:
        s_renderHeard.push_back("timer");
        break;
    case FRAME_MSG_MOVED:
        s_renderHeard.push_back("moved");
        break;
    case FRAME_MSG_RENDER:
        s_renderHeard.push_back(FrameTestFmt("render/%.3f", double(static_cast<const FrameRenderMsg*>(param)->elapsed)));
        break;
    case FRAME_MSG_PAINT_DONE:
        s_renderHeard.push_back("paint");
        break;
    case FRAME_MSG_RENDER_END:
        s_renderHeard.push_back("end");
        break;
    case FRAME_MSG_SCREEN_CHANGED:
        s_renderHeard.push_back("screen");
        break;
    case FRAME_MSG_INPUT_MODE_CHANGED: {
        auto msg = static_cast<const FrameInputModeMsg*>(param);
        s_renderHeard.push_back(FrameTestFmt("mode/%u,%u", msg->oldMode, msg->newMode));
        break;
    }
    case FRAME_MSG_APP_EVENT: {
        auto msg = static_cast<const FrameAppEventMsg*>(param);
        // The data carries no terminating zero, so the byte count limits what is printed.
        s_renderHeard.push_back(FrameTestFmt("app/%u,%u,%.*s", msg->source, msg->code, int(msg->bytes),
                                             static_cast<const char*>(msg->data)));
        break;
    }
    case FRAME_MSG_INPUT_EVENT2:
        s_renderHeard.push_back("input2");
        break;
    default:
        break;
    }
}

class FrameRenderTest : public FrameDrawTest {
protected:
    // The frame subscribes to the messages that the tests expect to hear. The first turn after a
    // size change also clears the depth buffer, so one turn is spent here and its messages
    // dropped, and tests start from a settled state.
    void SetUp() override {
        FrameDrawTest::SetUp();
        s_renderHeard.clear();
        g_frameGeomHook = RenderTestRecord;
        m_frame = MakeAt(0, 0, 0, 100, 100);
        for (uint32_t id : {FRAME_MSG_UPDATE, FRAME_MSG_RENDER_BEGIN, FRAME_MSG_RENDER, FRAME_MSG_RENDER_END,
                            FRAME_MSG_SCREEN_CHANGED, FRAME_MSG_INPUT_MODE_CHANGED, FRAME_MSG_APP_EVENT,
                            FRAME_MSG_INPUT_EVENT2})
            FrameSubscribe(m_frame, uint32_t(id));
        Viewport(1024, 768);
        Turn(16);
        Heard();
    }
    // Swapping empties the shared list as it returns it, so nothing is reported twice.
    static std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        heard.swap(s_renderHeard);
        return heard;
    }
    // The payload has to be exactly four bytes, since the handler asserts its size.
    static void Tick(uint32_t ms) {
        EventInfo info{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&info, &ms);
    }
    // A tick and a draw, as one turn of the event loop.
    void Turn(uint32_t ms) {
        Tick(ms);
        EventInfo info{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&info, &ms);
    }
    static void Viewport(uint32_t width, uint32_t height) {
        EventWindowSize size{width, height};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameOnViewport(&info, &size);
    }
    static const FrameTurnState& T() { return FrameRenderGetState(); }

    FrameId m_frame = 0;
    EventDrawResult m_drawResult{};
};

TEST_F(FrameRenderTest, SmoothingHandsOutTheRawTimeOverTurns) {
    FrameRenderReset();
    double raw = 0, smoothed = 0;
    // The expected average is modelled separately: it starts at 0.03 after a reset and moves an
    // eighth of the way to the raw time each tick, so the first 16 ms tick gives 0.03 - 0.014 / 8
    // = 0.02825.
    float average = 0.03f;
    for (int i = 0; i < 40; ++i) {
        Tick(16);
        average += (0.016f - average) * 0.125f;
        EXPECT_FLOAT_EQ(T().average, average) << i;
        raw += 0.016;
        smoothed += T().smoothed;
        // The carry goes back an eighth at a time.
        if (i == 1) {
            // The first tick hands out 0.02825 for 0.016, leaving a carry of -0.01225. The second
            // has an average of 0.02671875 and adds an eighth of the carry, -0.00153125, which
            // gives 0.0251875.
            EXPECT_NEAR(T().smoothed, 0.0251875f, 1e-6);
        }
        // What was handed out too much or too little is the carry.
        EXPECT_NEAR(smoothed + T().carry, raw, 1e-5) << i;
    }
    // After 40 ticks the initial gap of 0.014 has shrunk by 0.875 to the 40th, to about 0.00007,
    // just inside the tolerance.
    EXPECT_NEAR(T().average, 0.016f, 1e-4);
    float carry = T().carry;
    // A stall bypasses the smoothing: the raw time and the whole carry are handed out at once, and
    // the average stays as it was so that one long turn doesn't distort later ones.
    Tick(300);
    EXPECT_FLOAT_EQ(T().smoothed, 0.3f + carry);
    EXPECT_EQ(T().carry, 0.0f);
    EXPECT_FLOAT_EQ(T().average, average);
    EXPECT_THAT(Heard().back(), "update/" + FrameTestFmt("%.4f", double(0.3f + carry)) + ",0.300");
}

TEST_F(FrameRenderTest, OneTurnInOrder) {
    FrameSetTimer(m_frame, 1, 0.0f);
    FrameMoveTo(m_frame, {10, 10});
    g_frameDrawLayers[m_frame] = {3};
    // The mask has one bit per layer: 0x8 is bit 3, the layer given to the frame above.
    FrameContentInvalidate(F(m_frame), FRAME_CONTENT_LAYERS_MASK, 0x8);
    m_recorder->Clear();
    Turn(16);
    // The update comes from the tick, the rest from the draw. Timers run before moves are
    // reported, and both come before the render message, so their effects are in place when the
    // frame paints.
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("update/%.4f,0.016", double(T().smoothed)), "begin", "timer",
                                     "moved", FrameTestFmt("render/%.3f", double(T().smoothed)), "paint", "end"));
    std::vector<uint32_t> types = m_recorder->Types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), uint32_t(DDI_END_FRAME));
    EXPECT_NE(std::find(types.begin(), types.end(), uint32_t(DDI_DRAW_BATCH)), types.end());
    // Nothing changed: no clear of the depth buffer.
    EXPECT_EQ(std::find(types.begin(), types.end(), uint32_t(DDI_CLEAR)), types.end());
}

TEST_F(FrameRenderTest, FramesDestroyedWhileTheirModelsAreQueuedGoSafely) {
    FrameId victim = MakeAt(0, 0, 0, 50, 50);
    g_frameDrawLayers[victim] = {3};
    Turn(16);
    g_frameGeomHook = [victim](const FrameMsgHdr* hdr, const void* param, void* result) {
        RenderTestRecord(hdr, param, result);
        // The hook stays installed for the last turn, when the victim is already gone, hence the
        // check.
        if (hdr->msgId == FRAME_MSG_RENDER_END && FrameIsValid(victim))
            FrameDestroy(victim);
    };
    m_recorder->Clear();
    Turn(16);
    EXPECT_FALSE(FrameIsValid(victim));
    // The victim dies at the end message, yet batches are still sent in that turn.
    EXPECT_FALSE(m_recorder->PacketsOf(DDI_DRAW_BATCH).empty());
    Turn(16);
}

TEST_F(FrameRenderTest, MinimisedTurnsKeepTheirTimeForTheFirstRenderAfter) {
    // Without the reset, the carry left by the set-up turn would be added to the first stall and
    // it would not read 0.4000.
    FrameRenderReset();
    Viewport(0, 0);
    FrameSetTimer(m_frame, 1, 0.05f);
    for (int i = 0; i < 3; ++i)
        Turn(400); // stalls: handed out whole
    // No render while minimised, but the timers run.
    EXPECT_THAT(Heard(), ElementsAre("update/0.4000,0.400", "begin", "timer", "update/0.4000,0.400", "begin",
                                     "update/0.4000,0.400", "begin"));
    EXPECT_FLOAT_EQ(T().pendingRender, 1.2f);

    m_recorder->Clear();
    Viewport(800, 600);
    EXPECT_THAT(Heard(), ElementsAre("screen"));
    Turn(400);
    // The pending 1.2 s and this turn's 0.4 s make 1.6 s, but the render message reports no more
    // than one second.
    EXPECT_THAT(Heard(), ElementsAre("update/0.4000,0.400", "begin", "moved", "render/1.000", "paint", "end"));
    EXPECT_EQ(T().pendingRender, 0.0f);
    // The first render after the change clears the depth once.
    auto clears = m_recorder->PacketsOf(DDI_CLEAR);
    ASSERT_EQ(clears.size(), 1u);
    DdiClear clear;
    std::memcpy(&clear, clears[0].bytes.data(), sizeof(clear));
    EXPECT_EQ(clear.flags, 2u);
    m_recorder->Clear();
    Turn(16);
    EXPECT_TRUE(m_recorder->PacketsOf(DDI_CLEAR).empty());

    // Minimising again drops what was pending.
    Viewport(0, 0);
    Turn(100);
    // A second zero size while already minimised keeps the pending time. It takes a real size and
    // then zero again to drop it.
    Viewport(0, 0);
    EXPECT_FLOAT_EQ(T().pendingRender, T().smoothed);
    Viewport(800, 600);
    Viewport(0, 0);
    EXPECT_EQ(T().pendingRender, 0.0f);
}

TEST_F(FrameRenderTest, InputModeAndApplicationEventsAreRelayed) {
    // Both metrics start at values the handler has to change, so the checks below can't pass by
    // accident.
    GrDeviceSetMetric(nullptr, 0, GR_METRIC_LOCKABLE_BACK_BUFFER, 0);
    GrDeviceSetMetric(nullptr, 0, GR_METRIC_ANTIALIAS, 4);
    uint32_t words[3] = {0, 1, 3};
    EventInfo info{0, EVENT_IME_STATE, sizeof(words), nullptr, nullptr};
    FrameOnInputMode(&info, words);
    // Repeating the same mode sends no second message: the list at the end has a single
    // "mode/0,3".
    FrameOnInputMode(&info, words);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 0, GR_METRIC_LOCKABLE_BACK_BUFFER), 1u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 0, GR_METRIC_ANTIALIAS), 0u);
    // Another source leaves the device alone.
    GrDeviceSetMetric(nullptr, 0, GR_METRIC_LOCKABLE_BACK_BUFFER, 0);
    uint32_t other[3] = {1, 1, 4};
    FrameOnInputMode(&info, other);
    // This is the mode that changed the device above, so the differing first word alone keeps the
    // metric at 0. The mode change is still relayed to frames.
    uint32_t again[3] = {1, 1, 3};
    FrameOnInputMode(&info, again);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 0, GR_METRIC_LOCKABLE_BACK_BUFFER), 0u);

    struct {
        EventAppHdr hdr;
        char data[4];
    } app{{5, 9, 3}, {'a', 'b', 'c', 'd'}};
    // Three of the four letters belong to the payload. A "d" in the recorded text would mean the
    // handler had passed on more than the event holds.
    EventInfo appInfo{0, EVENT_APP, sizeof(EventAppHdr) + 3, nullptr, nullptr};
    FrameOnAppEvent(&appInfo, &app);
    // A count past the payload is cut to it.
    app.hdr.bytes = 100;
    FrameOnAppEvent(&appInfo, &app);
    EventInfo osk{0, EVENT_OSK_CLOSED, 0, nullptr, nullptr};
    FrameOnInputEvent2(&osk, nullptr);
    EXPECT_THAT(Heard(), ElementsAre("mode/0,3", "mode/3,4", "mode/4,3", "app/9,5,abc", "app/9,5,abc", "input2"));
}

TEST_F(FrameRenderTest, NothingHappensInATurnWithoutSmoothedTime) {
    FrameRenderReset();
    // Idle turns: the carry of what was handed out too much outgrows the average.
    for (int i = 0; i < 50 && T().smoothed > 0; ++i) {
        // Drained before each tick, so that what remains after the loop can only come from the
        // last one.
        Heard();
        Tick(0);
    }
    ASSERT_LE(T().smoothed, 0.0f);
    EXPECT_TRUE(Heard().empty());
    m_recorder->Clear();
    // A timer without delay would be due at once, so silence shows that the draw skipped the
    // timers too.
    FrameSetTimer(m_frame, 1, 0.0f);
    EventInfo draw{0, EVENT_DRAW, 4, nullptr, &m_drawResult};
    uint32_t ms = 0;
    FrameOnRender(&draw, &ms);
    EXPECT_TRUE(Heard().empty());
    EXPECT_TRUE(m_recorder->Types().empty());
    FrameKillTimer(m_frame, 1);
}

using FrameRenderDeathTest = FrameRenderTest;

// Each death check runs its statement in a child process, so the state here is untouched. The tick
// fails for being two bytes instead of four, the draw for lacking its result record.
TEST_F(FrameRenderDeathTest, PayloadsAndTheDrawRecordAreChecked) {
    uint16_t shortTick = 16;
    EventInfo tick{0, EVENT_TICK, sizeof(shortTick), nullptr, nullptr};
    EXPECT_DEATH(FrameOnUpdate(&tick, &shortTick), "hdr.bytes == sizeof\\(\\*data\\)");
    EventInfo draw{0, EVENT_DRAW, 4, nullptr, nullptr};
    uint32_t ms = 16;
    EXPECT_DEATH(FrameOnRender(&draw, &ms), "param");
    EXPECT_DEATH(FrameInitialize(nullptr), "device");
}

} // namespace
