// The mouse-button check on a real interactive event context, with the operating
// system's button state from the event loop's seam.
#include "Engine/Event/EvtTestUtil.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"

#include <gtest/gtest.h>

namespace {

using namespace evt_test;

bool s_inputButtonHeld;

bool InputTestButtonHeld(uint32_t) {
    return s_inputButtonHeld;
}

class FrameInputTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        EventOsTestReset();
        s_inputButtonHeld = true;
        EventOsTestSetAsyncReader(nullptr, &InputTestButtonHeld);
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            FrameInitialize();
            EventHandlerAdd(EVENT_APP, &Handler, 0);
        };
        Hooks()[EVENT_APP] = [](const EventInfo*, const void*) { FrameCheckMouseButtonDown(OS_MOUSE_LEFT); };
        m_context = Create();
        Start();
    }
    void TearDown() override {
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
    // The check runs in a turn of the context, as game code would run it.
    void Check() {
        ASSERT_NE(EventPost(m_context, 0, 1, nullptr, 0), 0u);
        Turn();
        Turn();
    }
    EventContext* m_context = nullptr;
};

TEST_F(FrameInputTest, CheckingAButtonPostsTheReleaseTheWindowMissed) {
    OsMsg down = {OS_MSG_MOUSE_DOWN, 10, 10, OS_MOUSE_LEFT, 0, nullptr};
    EventOsTranslate(&down, m_context);
    Turn();
    ASSERT_TRUE(FrameIsMouseButtonDown(OS_MOUSE_LEFT));
    Check();
    EXPECT_TRUE(FrameIsMouseButtonDown(OS_MOUSE_LEFT)); // still held
    s_inputButtonHeld = false;
    Check();
    EXPECT_FALSE(FrameIsMouseButtonDown(OS_MOUSE_LEFT));
}

} // namespace
