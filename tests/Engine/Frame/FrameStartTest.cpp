// The frame system on a real interactive event context: started with a device in the
// context's first turn, it draws the UI in every turn.
#include "Engine/Event/EvtTestUtil.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace evt_test;

std::vector<std::string> s_startHeard;

// Records the three messages of interest, then leaves the handling and the return value to the
// layer colour procedure.
int StartTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_UPDATE || hdr->msgId == FRAME_MSG_RENDER_END || hdr->msgId == FRAME_MSG_PAINT)
        s_startHeard.push_back(std::to_string(hdr->msgId));
    return FrameLayerColorProc(hdr, param, result);
}

class FrameStartTest : public EventTest {};

TEST_F(FrameStartTest, TheUiDrawsEachTurnOfTheInteractiveContext) {
    CGrDdiRecorder recorder;
    s_startHeard.clear();
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        // Without this handler the event posted at the end of the test would not reach the hook
        // that shuts everything down.
        EventHandlerAdd(EVENT_APP, &Handler, 0);
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        FrameInitialize(device);
        // The binding keeps the device.
        HandleClose(device);
        EventWindowSize size{640, 480};
        // Dispatched directly, so the viewport is valid before the first draw.
        EventDispatchOne(EventContextGetActive(), EVENT_WINDOW_SIZE, sizeof(size), &size, false, true);
        FrameId frameId = FrameCreate(0, 0, 0, StartTestProc, nullptr, nullptr);
        FrameSetRect(frameId, {10, 10}, {100, 100});
        FrameSubscribe(frameId, FRAME_MSG_UPDATE);
        FrameSubscribe(frameId, FRAME_MSG_RENDER_END);
    };
    Hooks()[EVENT_APP] = [](const EventInfo*, const void*) {
        // The frame system is shut down from within the context's own turn, before the context
        // closes.
        FrameShutdown();
        EventContextClose();
    };
    EventContext* context = Create();
    // The first run only performs the start hook's work as far as drawing goes: the three turns
    // below account for all three finished frames.
    Run();
    for (int turn = 0; turn < 3; ++turn) {
        F().ms += 16;
        F().us += 1000000;
        Run();
    }
    EXPECT_TRUE(FrameRenderGetState().viewportValid);
    // Painted once, and every turn updated and drawn.
    EXPECT_THAT(s_startHeard, ::testing::ElementsAre("61", "1", "69", "61", "69", "61", "69"));
    auto frames = recorder.PacketsOf(DDI_END_FRAME);
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_FALSE(recorder.PacketsOf(DDI_DRAW_BATCH).empty());
    ASSERT_NE(EventPost(context, 0, 1, nullptr, 0), 0u);
    // Closing may take several turns, so it runs until no context is left, with ten passes as the
    // limit.
    for (int pass = 0; pass < 10 && EventTestGetContextCount(); ++pass) {
        F().ms += 16;
        F().us += 1000000;
        Run();
    }
    EXPECT_EQ(EventTestGetContextCount(), 0u);
}

} // namespace
