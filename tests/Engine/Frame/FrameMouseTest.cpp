// Mouse input: the hit test through the draw list, hover and capture, the wheel, the
// non-client hand-off, disabling and destruction while buttons are held, and the
// ephemeral frame.
#include "FrameMouseTest.h"

#include <gmock/gmock.h>

#include <limits>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks which frame a mouse event reaches and in what order the frames are told. A test builds
// frames with Box, feeds pixel events through Move, Down, Up or Event, and compares the lines
// Heard returns or the frame Focus reports. Heard empties the record, so a bare call drops lines
// from the setup before the step under test. The root has id 1 and the frames a test makes count
// up from 2, which is why the expected lines hold literal ids.
TEST_F(FrameMouseTest, PressGoesToTheTopmostFrameWhoseMaskTakesTheButton) {
    FrameId a = Box(0, 0, 0, 400, 400);   // 2
    FrameId b = Box(a, 100, 100, 100, 100); // 3, drawn above a
    struct Case {
        const char* name;
        uint32_t bMaskSet, bMaskClear;
        int32_t button;
        float x, y;
        FrameId hit;
    };
    const Case cases[] = {
        {"left on b", 0, 0, 0, 150, 150, b},
        {"left on a outside b", 0, 0, 0, 50, 50, a},
        {"b without the left bit", 0, FRAME_MOUSE_MASK_LEFT, 0, 150, 150, a},
        {"right: new frames lack it", 0, 0, 2, 150, 150, 0},
        {"right with the bit", FRAME_MOUSE_MASK_RIGHT, 0, 2, 150, 150, b},
        {"outside every frame but the root", 0, 0, 0, 900, 700, 1},
    };
    for (const Case& c : cases) {
        // Both calls pass set bits and clear bits, and a bit named in both ends up set, so this
        // line returns b to exactly the default mask whatever the previous case left.
        FrameSetMouseInputMask(b, FRAME_MOUSE_MASK_DEFAULT, ~0u);
        FrameSetMouseInputMask(b, c.bMaskSet, c.bMaskClear);
        Down(c.button, c.x, c.y, 1u << c.button);
        // The focus is read while the button is still down. With b's left bit cleared, a press at
        // 150,150 passes through b to a below it; a right press that no frame's mask takes leaves
        // 0, not the root's 1.
        EXPECT_EQ(Focus(), c.hit) << c.name;
        Up(c.button, c.x, c.y, 0);
        Heard();
    }
}

TEST_F(FrameMouseTest, NothingDrawnBelowAModalFrameIsHit) {
    FrameId a = Box(0, 0, 0, 400, 400);                           // 2
    FrameId modal = Box(0, 500, 500, 100, 100, FRAME_STYLE_MODAL); // 3
    // Its mask does not matter: the walk still ends there.
    FrameSetMouseInputMask(modal, 0, ~0u);
    // The point is inside a, but the modal frame is drawn later and ends the walk before a is
    // reached, so nothing is hit.
    Down(0, 50, 50, 1);
    EXPECT_EQ(Focus(), 0u);
    Up(0, 50, 50, 0);
    FrameSetMouseInputMask(modal, FRAME_MOUSE_MASK_DEFAULT, 0);
    Down(0, 550, 550, 1);
    EXPECT_EQ(Focus(), modal);
    Up(0, 550, 550, 0);
    FrameDestroy(modal);
    Down(0, 50, 50, 1);
    EXPECT_EQ(Focus(), a);
}

TEST_F(FrameMouseTest, HoverFollowsThePointerAndIsBroadcast) {
    FrameId a = Box(0, 0, 0, 100, 100);   // 2
    FrameId b = Box(0, 200, 0, 100, 100); // 3
    FrameSubscribe(b, FRAME_MSG_HOVER_CHANGED);
    Move(10, 20);
    // The frame learns of its hover first, then the subscriber gets the new and old ids, and the
    // move comes last. Only b subscribed, so the change is heard once.
    EXPECT_THAT(Heard(), ElementsAre("2:hover1", "3:changed 2<-0", "2:move b5 u1 s0 @10,20"));
    EXPECT_TRUE(FrameGetState(a) & FRAME_STATE_HOVER);
    Move(250, 50);
    EXPECT_THAT(Heard(), ElementsAre("2:hover0", "3:hover1", "3:changed 3<-2", "3:move b5 u1 s0 @50,50"));
    EXPECT_FALSE(FrameGetState(a) & FRAME_STATE_HOVER);
    EXPECT_EQ(FrameGetHoverFrame(), b);
    Event(EVENT_MOUSE_LEAVE, 0, 0, 0, 0);
    EXPECT_THAT(Heard(), ElementsAre("3:hover0", "3:changed 0<-3"));
    EXPECT_EQ(FrameGetHoverFrame(), 0u);
    // Outside the window nothing is under the pointer.
    Move(250, 50);
    Heard();
    const float outside = std::numeric_limits<float>::infinity();
    Event(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), outside, outside, 0);
    EXPECT_EQ(FrameGetHoverFrame(), 0u);
}

TEST_F(FrameMouseTest, TheFrameThatGotThePressGetsTheMovesAndTheRelease) {
    FrameId a = Box(0, 0, 0, 100, 100);   // 2
    FrameId b = Box(0, 200, 0, 100, 100); // 3
    FrameSetMouseInputMask(a, FRAME_MOUSE_MASK_RIGHT, 0);
    Move(10, 10);
    Down(0, 10, 10, 1);
    Heard();
    // a holds the left button, so it gets the move with u0 although 250,50 lies in b, and no hover
    // line appears.
    Move(250, 50, 1);
    EXPECT_THAT(Heard(), ElementsAre("2:move b5 u0 s1 @250,50"));
    // A second button does not move the focus; the press still goes to the holder.
    Down(2, 250, 50, 5);
    EXPECT_THAT(Heard(), ElementsAre("2:down b2 u1 s5 @250,50"));
    EXPECT_EQ(Focus(), a);
    Up(2, 250, 50, 1);
    Up(0, 250, 50, 0);
    EXPECT_THAT(Heard(), ElementsAre("2:up b2 u0 s1 @250,50", "2:up b0 u0 s0 @250,50"));
    // The last button is up, so the next move can hand the focus to b.
    Move(251, 50);
    EXPECT_EQ(Focus(), b);
    // Relative motion goes to the holders in UI units.
    Down(0, 251, 50, 1);
    Heard();
    Event(EVENT_MOUSE_DELTA, int32_t(EVENT_MOUSE_NO_BUTTON), 3, -2, 1);
    EXPECT_THAT(Heard(), ElementsAre("3:delta b5 u0 s1 @3,-2"));
}

TEST_F(FrameMouseTest, PressNotifiesTheParentAndUsesNormalisedCoordinatesWhenAsked) {
    FrameId parent = Box(0, 0, 0, 400, 400);                                      // 2
    FrameId child = Box(parent, 100, 100, 200, 100, FRAME_STYLE_NORMALIZED_MOUSE); // 3
    Heard();
    Down(0, 150, 175, 1);
    // The point is 50,75 inside a 200 x 100 child. Normalised coordinates run from -1 to 1, so x
    // is 50 / 200 * 2 - 1 = -0.5 and y is 75 / 100 * 2 - 1 = 0.5.
    EXPECT_THAT(Heard(), ElementsAre("3:hover1", "3:down b0 u1 s1 @-0.5,0.5", "2:notify5"));
    EXPECT_EQ(Focus(), child);
}

TEST_F(FrameMouseTest, TheWheelGoesToTheFrameUnderThePointerThatTakesIt) {
    FrameId a = Box(0, 0, 0, 400, 400);   // 2
    FrameId b = Box(a, 0, 0, 100, 100);   // 3
    FrameId c = Box(0, 500, 0, 100, 100); // 4
    FrameSetMouseInputMask(a, FRAME_MOUSE_MASK_WHEEL, 0);
    FrameSetMouseInputMask(c, FRAME_MOUSE_MASK_WHEEL, 0);
    Move(550, 50);
    Heard();
    // b is on top at 50,50 but lacks the wheel bit, so a below it gets the event. The pointer was
    // last moved to c, and the wheel leaves the focus there; the amount travels in the button
    // field.
    Event(EVENT_MOUSE_WHEEL, -120, 50, 50, 0);
    EXPECT_THAT(Heard(), ElementsAre("2:wheel b-120 u1 s0 @50,50"));
    EXPECT_EQ(Focus(), c);
    (void)b;
}

TEST_F(FrameMouseTest, ANonClientHitSetsOnlyTheNonClientFocus) {
    FrameId a = Box(0, 0, 0, 100, 100); // 2
    g_mouseHook = nullptr;
    // Answers the hit test itself with 2 and still records, so an empty Heard below shows that the
    // press sent no recorded message to a frame.
    g_frameGeomHook = [](const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST)
            *static_cast<const FrameHitTestMsg*>(param)->result = 2;
        FrameMouseRecord(hdr, param, result);
    };
    Down(0, 50, 50, 1);
    EXPECT_EQ(Focus(), 0u);
    ASSERT_TRUE(FrameMouseGetNonClientFocus());
    EXPECT_EQ(FrameMouseGetNonClientFocus()->msg.m_id, a);
    EXPECT_THAT(Heard(), IsEmpty());
    Up(0, 50, 50, 0);
    FrameDestroy(a);
    EXPECT_FALSE(FrameMouseGetNonClientFocus());
}

TEST_F(FrameMouseTest, DisabledFramesTakeNoPressAndDisablingReleasesHeldButtons) {
    FrameId a = Box(0, 0, 0, 100, 100);   // 2
    FrameId b = Box(a, 10, 10, 50, 50);   // 3
    F(a)->state.Set(F(a), FRAME_STATE_DISABLED, 0);
    Heard();
    // The point is inside b, whose parent a is disabled, so the press is refused for the child as
    // well.
    Down(0, 20, 20, 1);
    EXPECT_EQ(Focus(), 0u);
    EXPECT_THAT(Heard(), IsEmpty());
    Up(0, 20, 20, 0);
    F(a)->state.Set(F(a), 0, FRAME_STATE_DISABLED);
    Move(20, 30);
    Down(0, 20, 30, 1);
    Heard();
    // b starts at 10,10, so the last move at 20,30 is 10,20 in its own coordinates.
    F(b)->state.Set(F(b), FRAME_STATE_DISABLED, 0);
    // The release carries the last move's position; the focus is gone.
    EXPECT_THAT(Heard(), ElementsAre("3:up b0 u0 s0 @10,20", "3:hover0"));
    EXPECT_EQ(Focus(), 0u);
    Up(0, 20, 30, 0);
    EXPECT_THAT(Heard(), IsEmpty());
}

TEST_F(FrameMouseTest, HandlersThatDestroyFramesLeaveNoRoleBehind) {
    FrameId a = Box(0, 0, 0, 100, 100);   // 2
    FrameId b = Box(0, 200, 0, 100, 100); // 3
    // b dies when it gets the hover; a when it loses it.
    g_mouseHook = [&](const FrameMsgHdr* hdr, const void* param) {
        // A null param is the loss of the hover, so a is destroyed inside the very message that
        // tells it so.
        if (hdr->msgId == FRAME_MSG_HOVER && hdr->frameId == a && !param)
            FrameDestroy(a);
    };
    Move(10, 10);
    Down(0, 10, 10, 1);
    Move(250, 10, 1);
    Up(0, 250, 10, 0);
    // While the button was held a kept the hover; this move after the release takes it away and
    // triggers the hook.
    Move(250, 10);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_EQ(Focus(), b);
    // A frame that destroys itself on the press.
    g_mouseHook = [&](const FrameMsgHdr* hdr, const void*) {
        if (hdr->msgId == FRAME_MSG_MOUSE_DOWN)
            FrameDestroy(hdr->frameId);
    };
    Down(0, 250, 10, 1);
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(Focus(), 0u);
    Up(0, 250, 10, 0);
}

TEST_F(FrameMouseTest, TheHoverIsRecomputedAtTheRenderTurnAfterAChange) {
    FrameId a = Box(0, 0, 0, 100, 100); // 2
    Move(50, 50);
    FrameId b = Box(0, 0, 0, 100, 100); // 3, above a
    FrameMouseMarkHoverDirty();
    Heard();
    FrameMouseUpdateHover();
    EXPECT_EQ(Focus(), b);
    // No call marks the hover dirty after b is hidden, so the state change has to be enough for
    // the next update to pick a.
    F(b)->state.Set(F(b), FRAME_STATE_HIDDEN, 0);
    FrameMouseUpdateHover();
    EXPECT_EQ(Focus(), a);
    Heard();
    // Frozen (gamepad mode): moves set no hover.
    FrameMouseSetHoverFrozen(true);
    Move(500, 500);
    EXPECT_EQ(Focus(), a);
    FrameMouseSetHoverFrozen(false);
    Move(500, 500);
    EXPECT_EQ(Focus(), 1u);
}

TEST_F(FrameMouseTest, EphemeralFramesCloseOnAPressElsewhereOrEscape) {
    FrameId menu = Box(0, 0, 0, 100, 100, FRAME_STYLE_EPHEMERAL); // 2
    FrameId item = Box(menu, 0, 0, 50, 50);                       // 3
    ASSERT_EQ(FrameMouseGetEphemeral(), F(menu));
    // A sub-menu inside it keeps it; closing the sub-menu makes it current again.
    FrameId sub = Box(item, 0, 0, 10, 10, FRAME_STYLE_EPHEMERAL); // 4
    EXPECT_EQ(FrameMouseGetEphemeral(), F(sub));
    FrameDestroy(sub);
    EXPECT_EQ(FrameMouseGetEphemeral(), F(menu));
    Down(0, 20, 20, 1);
    Up(0, 20, 20, 0);
    EXPECT_TRUE(FrameIsValid(menu));
    // Its parent (here the root) keeps it too: the opener decides.
    Down(0, 900, 700, 1);
    Up(0, 900, 700, 0);
    EXPECT_TRUE(FrameIsValid(menu));
    // A sibling of the menu: a press on it is neither inside the menu nor on its parent, so the
    // menu closes.
    Box(0, 500, 500, 100, 100);
    Down(0, 550, 550, 1);
    Up(0, 550, 550, 0);
    EXPECT_FALSE(FrameIsValid(menu));
    EXPECT_FALSE(FrameMouseGetEphemeral());
    // A second ephemeral frame outside the first replaces it; Escape closes the last.
    FrameId first = Box(0, 0, 0, 10, 10, FRAME_STYLE_EPHEMERAL);
    FrameId second = Box(0, 20, 0, 10, 10, FRAME_STYLE_EPHEMERAL);
    EXPECT_FALSE(FrameIsValid(first));
    // The return value is 1 when an ephemeral frame was closed and 0 when there was none.
    EXPECT_EQ(FrameMouseOnEscape(KEY_ESCAPE), 1);
    EXPECT_FALSE(FrameIsValid(second));
    EXPECT_EQ(FrameMouseOnEscape(KEY_ESCAPE), 0);
}

TEST_F(FrameMouseTest, ExtraButtonsArriveAsKeysAtTheKeyFocus) {
    FrameId a = Box(0, 0, 0, 100, 100); // 2
    Box(0, 200, 0, 100, 100);           // 3, under the pointer
    ASSERT_TRUE(FrameSetKeyFocus(a));
    Heard();
    for (int32_t button : {3, 4}) {
        Down(button, 250, 50, 1u << button);
        Up(button, 250, 50, 0);
    }
    // Buttons 3 and 4 become keys 110 and 111 and follow the key focus, so a hears them although
    // the pointer is over the other frame.
    EXPECT_THAT(Heard(), ElementsAre("2:keydown 110", "2:keyup 110", "2:keydown 111", "2:keyup 111"));
    EXPECT_EQ(Focus(), 0u);
}

TEST_F(FrameMouseTest, MouseInputLeavesGamepadMode) {
    Box(0, 0, 0, 100, 100); // 2
    FrameSetGamepadMode(true);
    Move(50, 50);
    EXPECT_FALSE(FrameGamepadIsModeOn());
    EXPECT_EQ(FrameGetHoverFrame(), 2u);
    // Every event does, even with a button outside 0..4; a record of another size does not.
    const EventHandler handlers[] = {FrameOnMouseDown,  FrameOnMouseUp,    FrameOnMouseMove,
                                     FrameOnMouseDelta, FrameOnMouseWheel, FrameOnMouseLeave};
    EventMouseMsg e{int32_t(FRAME_MOUSE_BUTTONS), 0, 2.0f, 2.0f, 0, 0};
    for (EventHandler handler : handlers) {
        for (uint32_t bytes : {uint32_t(sizeof(e)) - 1, uint32_t(sizeof(e))}) {
            FrameSetGamepadMode(true);
            EventInfo info{0, 0, bytes, nullptr, nullptr};
            handler(&info, &e);
            // The mode survives only a record one byte short, and not even that for the leave
            // handler, which ends it whatever size it is told.
            EXPECT_EQ(FrameGamepadIsModeOn(), bytes != sizeof(e) && handler != FrameOnMouseLeave);
        }
    }
}

TEST_F(FrameMouseTest, DamagedEventsChangeNothing) {
    FrameId a = Box(0, 0, 0, 100, 100); // 2
    // 0.01 of the window is about 10 by 8 pixels, inside a, so the wrong size alone must stop this
    // press.
    EventMouseMsg e{0, 0, 0.01f, 0.01f, 1, 0};
    EventInfo shortInfo{0, EVENT_MOUSE_DOWN, sizeof(e) - 1, nullptr, nullptr};
    FrameOnMouseDown(&shortInfo, &e);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Event(EVENT_MOUSE_DOWN, 0, nan, nan, 1);
    Event(EVENT_MOUSE_DOWN, 31, 10, 10, 0);
    Event(EVENT_MOUSE_DOWN, -1, 10, 10, 0);
    Event(EVENT_MOUSE_UP, 0, 10, 10, 0);     // a release nobody holds
    Event(EVENT_MOUSE_DELTA, 5, 1, 1, 0);    // motion without a held button
    EXPECT_EQ(Focus(), 0u);
    EXPECT_THAT(Heard(), IsEmpty());
    EXPECT_EQ(F(a)->mouse.m_buttonState, 0u);
}

// A press record of any other size than the mouse record is ignored whole.
TEST_F(FrameMouseTest, OnlyRecordsOfTheMouseRecordsSizeAreTaken) {
    FrameId a = Box(0, 0, 0, 100, 100); // 2
    // The spare bytes after the record keep the longer sizes within memory the test owns.
    struct {
        EventMouseMsg e;
        uint8_t more[4];
    } record = {{0, 0, 0.01f, 0.01f, 1, 0}, {}};
    const struct {
        uint32_t bytes;
        bool taken;
    } cases[] = {{sizeof(EventMouseMsg) - 1, false},
                 {sizeof(EventMouseMsg), true},
                 {sizeof(EventMouseMsg) + 1, false},
                 {sizeof(record), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EventInfo down{0, EVENT_MOUSE_DOWN, c.bytes, nullptr, nullptr};
        FrameOnMouseDown(&down, &record);
        EXPECT_EQ(Heard().empty(), !c.taken);
        EXPECT_EQ(F(a)->mouse.m_buttonState, c.taken ? 1u : 0u);
        // The accepted press leaves button 0 held, so it is released before the next size is
        // tried.
        Up(0, 10, 10, 0);
        Heard();
    }
}

} // namespace
