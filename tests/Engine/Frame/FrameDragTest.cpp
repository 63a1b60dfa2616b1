// Drag and drop: targets under the pointer, the drop on release or on the next press,
// Escape and cancelling, copied data, and a source or target that dies mid-drag.
#include "FrameMouseTest.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using ::testing::ElementsAre;

// Starts each test with button 0 held on the source and an empty log. In the log, the number
// before the colon is the frame's id and the digit after "a" tells whether the target accepts.
class FrameDragTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        m_source = Box(0, 0, 0, 100, 100);   // 2
        m_target = Box(0, 200, 0, 100, 100); // 3
        // Opts the target in to drops; the source is not given this mask.
        FrameSetMouseInputMask(m_target, FRAME_MOUSE_MASK_DROP, 0);
        // The press on the source begins the drag.
        Move(50, 50);
        Down(0, 50, 50, 1);
        Heard();
    }
    FrameId m_source = 0, m_target = 0;
};

TEST_F(FrameDragTest, ReleaseOverAnAcceptingTargetDrops) {
    FrameDragBegin(m_source, 0, 0, 7, nullptr, 0);
    // The source hears a move as soon as the drag begins, before the pointer has moved. It reads
    // a0 because no target is under the pointer.
    EXPECT_THAT(Heard(), ElementsAre("2:dmove a0"));
    g_mouseAccept[m_target] = 1;
    Move(250, 50, 1);
    // The target is asked before the source is told, so the source's move already carries the
    // target's answer.
    EXPECT_THAT(Heard(), ElementsAre("3:target1", "3:over", "2:dmove a1"));
    EXPECT_TRUE(FrameGetState(m_target) & FRAME_STATE_DRAG_TARGET);
    EXPECT_EQ(FrameMouseGetDragTarget(), F(m_target));
    Up(0, 250, 50, 0);
    // The release itself still reaches the holder.
    EXPECT_THAT(Heard(), ElementsAre("3:over", "3:drop", "2:end a1", "3:target0", "2:up b0 u0 s0 @250,50"));
    EXPECT_FALSE(FrameGetState(m_target) & FRAME_STATE_DRAG_TARGET);
    EXPECT_FALSE(FrameMouseGetDragTarget());
}

// The accept flag is never set here. The target is still asked on release, but there is no drop
// and the source's end reads a0.
TEST_F(FrameDragTest, ARefusingTargetGetsNoDrop) {
    FrameDragBegin(m_source, 0, 0, 7, nullptr, 0);
    Move(250, 50, 1);
    Heard();
    Up(0, 250, 50, 0);
    EXPECT_THAT(Heard(), ElementsAre("3:over", "2:end a0", "3:target0", "2:up b0 u0 s0 @250,50"));
}

TEST_F(FrameDragTest, WithFlagBitZeroTheNextPressDropsAndIsNotDelivered) {
    FrameDragBegin(m_source, 0, FRAME_DRAG_DROP_ON_PRESS, 7, nullptr, 0);
    // In this mode the release that follows the begin leaves the drag running.
    Up(0, 50, 50, 0);
    Move(250, 50);
    g_mouseAccept[m_target] = 1;
    Heard();
    Move(251, 50);
    // Moving within the same target asks it again but does not repeat target1.
    EXPECT_THAT(Heard(), ElementsAre("3:over", "2:dmove a1"));
    // Another button's press is no drop.
    Down(1, 251, 50, 2);
    Up(1, 251, 50, 0);
    EXPECT_EQ(FrameMouseGetDragTarget(), F(m_target));
    Heard();
    Down(0, 250, 50, 1);
    // The log shows no button press for frame 3, and its button state stays 0: the drag consumed
    // the press.
    EXPECT_THAT(Heard(), ElementsAre("3:over", "3:drop", "2:end a1", "3:target0"));
    EXPECT_EQ(F(m_target)->mouse.m_buttonState, 0u);
}

TEST_F(FrameDragTest, EscapeAndCancelEndTheDragUnaccepted) {
    for (bool escape : {true, false}) {
        FrameDragBegin(m_source, 0, 0, 7, nullptr, 0);
        // The target accepts, so the a0 in the end message comes from the cancelling and not from
        // a refusal.
        g_mouseAccept[m_target] = 1;
        Move(250, 50, 1);
        Heard();
        if (escape)
            EXPECT_EQ(FrameMouseOnEscape(KEY_ESCAPE), 1);
        else
            FrameDragCancel();
        EXPECT_THAT(Heard(), ElementsAre("2:end a0", "3:target0")) << escape;
        // Takes the pointer off the target, so the second pass enters it afresh.
        Move(50, 50, 1);
        Heard();
    }
    // The return value tells whether Escape was used: 1 when it ended a drag, 0 when there was
    // none.
    EXPECT_EQ(FrameMouseOnEscape(KEY_ESCAPE), 0);
}

TEST_F(FrameDragTest, DataIsCopiedWhenASizeIsGiven) {
    char data[8] = "payload";
    std::string seen;
    g_mouseHook = [&](const FrameMsgHdr* hdr, const void* param) {
        if (hdr->msgId == FRAME_MSG_DRAG_END || hdr->msgId == FRAME_MSG_DRAG_OVER)
            seen += static_cast<const char*>(static_cast<const FrameDragMsg*>(param)->data);
    };
    // The size of 8 includes the terminating zero, which the hook needs to read the copy as a
    // string.
    FrameDragBegin(m_source, 0, 0, 7, data, sizeof(data));
    std::strcpy(data, "changed");
    Move(250, 50, 1);
    Up(0, 250, 50, 0);
    // One copy each from the over on the move, the over on the release and the end.
    EXPECT_EQ(seen, "payloadpayloadpayload");
    // Without a size the caller's pointer is handed on.
    seen.clear();
    Down(0, 250, 50, 1);
    // The pointer is already on the target, so beginning sends the first over; the release adds an
    // over and the end, three again. With size 0 the buffer must outlive the drag.
    FrameDragBegin(m_source, 0, 0, 7, data, 0);
    Up(0, 250, 50, 0);
    EXPECT_EQ(seen, "changedchangedchanged");
}

TEST_F(FrameDragTest, ATargetOrSourceThatDiesEndsItsRole) {
    FrameDragBegin(m_source, 0, 0, 7, nullptr, 0);
    Move(250, 50, 1);
    Heard();
    FrameDestroy(m_target);
    EXPECT_FALSE(FrameMouseGetDragTarget());
    // The drag outlives its target: the source still hears moves, now with a0.
    Move(260, 50, 1);
    EXPECT_THAT(Heard(), ElementsAre("2:dmove a0"));
    // A source destroyed by its own move handler: the drag is over and nothing dangles.
    g_mouseHook = [&](const FrameMsgHdr* hdr, const void*) {
        if (hdr->msgId == FRAME_MSG_DRAG_MOVE)
            FrameDestroy(hdr->frameId);
    };
    // The move message destroys its own receiver, so the drag code must not touch the source after
    // sending it.
    Move(270, 50, 1);
    EXPECT_FALSE(FrameIsValid(m_source));
    Up(0, 270, 50, 0);
    EXPECT_EQ(FrameMouseOnEscape(KEY_ESCAPE), 0);
}

TEST_F(FrameDragTest, ASecondBeginEndsTheFirst) {
    FrameDragBegin(m_source, 0, 0, 1, nullptr, 0);
    Heard();
    FrameDragBegin(m_source, 0, 0, 2, nullptr, 0);
    // The first drag is closed before the second one reports its opening move.
    EXPECT_THAT(Heard(), ElementsAre("2:end a0", "2:dmove a0"));
    FrameDragCancel();
}

} // namespace
