// Mouse input through the real event loop: input records translated into the
// interactive context's queue, the frame system started with a device in its first turn,
// and a button the window never saw released, found by asking the system.
#include "Engine/Event/EvtTestUtil.h"

#include "FrameTestLog.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace evt_test;

// Drives a left press and its release from raw OsMsg records to a frame and checks the text lines
// the frame wrote. Post translates a record into the context's queue and Turn advances the clock
// and runs the loop, so nothing reaches LoopTestProc until a Turn follows a Post. LoopTestButton
// stands in for the system's button state and reads s_loopHeldButtons, which the test changes
// between turns. The hooks are lambdas without captures, so what they share with the test lives in
// file-level variables.
std::vector<std::string> s_loopHeard;
FrameId s_loopFrame;
uint32_t s_loopHeldButtons;

bool LoopTestButton(uint32_t button) {
    // Bit n stands for button n: with the value 1, button 0 reads as held and button 1 as up.
    return (s_loopHeldButtons >> button) & 1;
}

int LoopTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_UP: {
        auto m = static_cast<const FrameMouseMsg*>(param);
        s_loopHeard.push_back(FrameTestFmt("%u:%u b%d u%u @%g,%g", hdr->frameId, hdr->msgId, m->button, m->underPointer,
                                           double(m->x), double(m->y)));
        return 0;
    }
    default:
        return FrameDefProc(hdr, param, result);
    }
}

class FrameMouseLoopTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        EventOsTestReset();
        EventOsTestSetAsyncReader(nullptr, &LoopTestButton);
        s_loopHeard.clear();
        s_loopHeldButtons = 0;
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            EventHandlerAdd(EVENT_APP, &Handler, 0);
            HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
            FrameInitialize(device);
            HandleClose(device);
            EventWindowSize size{1024, 768};
            // The size goes out before the frame is made, because the frame's rectangle is half of
            // what FrameGetScreenSize returns in both directions.
            EventDispatchOne(EventContextGetActive(), EVENT_WINDOW_SIZE, sizeof(size), &size, false, true);
            s_loopFrame = FrameCreate(0, 0, 0, LoopTestProc, nullptr, nullptr);
            Coord2f screen = FrameGetScreenSize();
            FrameSetRect(s_loopFrame, {0, 0}, {screen.x / 2, screen.y / 2});
            FrameLayoutRun();
        };
        Hooks()[EVENT_APP] = [](const EventInfo*, const void*) { FrameCheckMouseButtonDown(OS_MOUSE_LEFT); };
        m_context = Create();
        Start();
    }
    void TearDown() override {
        // The frame system goes down before EventTest takes down the event side it was started
        // from.
        FrameShutdown();
        FrameIdReleasePending();
        EventTest::TearDown();
        EventOsTestSetAsyncReader(nullptr, nullptr);
        EventOsTestReset();
    }
    void Turn() {
        F().ms += 16;
        F().us += 1000000;
        Run();
    }
    void Post(uint32_t type, int32_t x, int32_t y, uint32_t value) {
        OsMsg msg = {type, x, y, value, 0, nullptr};
        EventOsTranslate(&msg, m_context);
    }
    CGrDdiRecorder m_recorder;
    EventContext* m_context = nullptr;
};

TEST_F(FrameMouseLoopTest, AReleaseTheWindowMissedReachesTheFrameThatGotThePress) {
    // A new size lays the UI out again at that turn's render.
    Post(OS_MSG_WINDOW_SIZE, 1024, 768, 0);
    Turn();
    Post(OS_MSG_MOUSE_MOVE, 10, 700, 0);
    Post(OS_MSG_MOUSE_DOWN, 10, 700, OS_MOUSE_LEFT);
    Turn();
    Coord2f screen = FrameGetScreenSize();
    // OS rows count from the top and frame coordinates from the bottom: row 700 of 768 becomes 768
    // - 1 - 700 = 67. The move is absent because LoopTestProc passes it to FrameDefProc.
    std::string down = FrameTestFmt("%u:34 b0 u1 @%g,%g", s_loopFrame, double(10 * screen.x / 1024),
                                    double(67 * screen.y / 768));
    ASSERT_THAT(s_loopHeard, ::testing::ElementsAre(down));
    // Still held by the system: nothing; released unseen: the release is posted.
    s_loopHeldButtons = 1;
    ASSERT_NE(EventPost(m_context, 0, 1, nullptr, 0), 0u);
    Turn();
    Turn();
    EXPECT_EQ(s_loopHeard.size(), 1u);
    s_loopHeldButtons = 0;
    ASSERT_NE(EventPost(m_context, 0, 1, nullptr, 0), 0u);
    Turn();
    Turn();
    ASSERT_EQ(s_loopHeard.size(), 2u);
    // No mouse record was posted since the press, so the release carries the press position.
    EXPECT_EQ(s_loopHeard[1], FrameTestFmt("%u:44 b0 u1 @%g,%g", s_loopFrame, double(10 * screen.x / 1024),
                                           double(67 * screen.y / 768)));
}

} // namespace
