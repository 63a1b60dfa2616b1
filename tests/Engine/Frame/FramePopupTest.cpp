#include "FrameTestLog.h"

#include "Engine/Frame/FrameObject.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

class FramePopupTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        g_frameLogOnly = {FRAME_MSG_ACTIVATE};
    }
    // Popup ids from the back to the front.
    static std::vector<FrameId> Order() {
        TArray<Frame*> frames;
        FramePopupEnum(&frames);
        std::vector<FrameId> ids;
        for (Frame* frame : frames)
            ids.push_back(FrameGetId(frame));
        return ids;
    }
    static FrameId Popup(FrameId parent = 0, int32_t code = 0) {
        return Make(parent, FrameTestProc<'A'>, code, FRAME_STYLE_POPUP);
    }
};

TEST_F(FramePopupTest, NewPopupsGoInFrontWithoutTellingAnyClass) {
    FrameId a = Popup();
    FrameId b = Popup();
    EXPECT_THAT(Order(), ElementsAre(a, b));
    EXPECT_TRUE(Log().empty());
    FrameActivatePopup(a);
    EXPECT_THAT(Log(), ElementsAre("A3:2/0", "A2:2/1"));
    EXPECT_THAT(Order(), ElementsAre(b, a));
    // A frame inside a popup activates that popup; one outside any only
    // deactivates the front one.
    FrameId inside = Make(b, FrameTestProc<'Q'>);
    FrameActivatePopup(inside);
    EXPECT_THAT(Log(), ElementsAre("A2:2/0", "A3:2/1"));
    EXPECT_THAT(Order(), ElementsAre(a, b));
    FrameActivatePopup(Make(0, nullptr));
    EXPECT_THAT(Log(), ElementsAre("A3:2/0"));
    EXPECT_THAT(Order(), ElementsAre(a, b));
}

TEST_F(FramePopupTest, DestroyingTheFrontPopupActivatesTheOneBehind) {
    FrameId a = Popup();
    FrameId b = Popup();
    FrameId c = Popup();
    FrameDestroy(b); // not the front: nobody is told
    EXPECT_TRUE(Log().empty());
    FrameDestroy(c);
    EXPECT_THAT(Log(), ElementsAre("A4:2/0", "A2:2/1"));
    EXPECT_THAT(Order(), ElementsAre(a));
    FrameDestroy(a);
    EXPECT_THAT(Log(), ElementsAre("A2:2/0"));
    EXPECT_TRUE(Order().empty());
}

TEST_F(FramePopupTest, TheTooltipStaysInFrontAndTheDragImageBehindTheFrontPopup) {
    FrameId a = Popup();
    FrameId tip = Popup(0, FRAME_CODE_TOOLTIP);
    FrameId b = Popup(); // placed behind the tooltip
    EXPECT_THAT(Order(), ElementsAre(a, b, tip));
    Log();
    FrameActivatePopup(a);
    EXPECT_THAT(Order(), ElementsAre(b, a, tip));
    EXPECT_THAT(Log(), ElementsAre("A3:2/0", "A2:2/1"));
    FrameActivatePopup(tip);
    EXPECT_THAT(Order(), ElementsAre(b, a, tip));
    FrameDestroy(tip);
    Log();
    // A drag image swaps with the popup that was in front when it came.
    FrameId drag = Popup(0, FRAME_CODE_DRAG_IMAGE);
    EXPECT_THAT(Order(), ElementsAre(b, drag, a));
    FrameActivatePopup(b); // a normal popup never passes a drag image either
    EXPECT_THAT(Order(), ElementsAre(drag, a, b));
    // The popup behind a dying front popup moves to the front; a drag image behind
    // one is told it is active and keeps its place.
    Log();
    FrameDestroy(b);
    EXPECT_THAT(Log(), ElementsAre("A4:2/0", "A2:2/1"));
    EXPECT_THAT(Order(), ElementsAre(drag, a));
    FrameDestroy(a);
    EXPECT_THAT(Log(), ElementsAre("A2:2/0", "A5:2/1"));
    EXPECT_THAT(Order(), ElementsAre(drag));
}

TEST_F(FramePopupTest, OverlaysAreKeptApart) {
    FrameId o1 = Make(0, FrameTestProc<'A'>, 0, FRAME_STYLE_OVERLAY);
    FrameId p = Popup();
    FrameId o2 = Make(0, FrameTestProc<'A'>, 0, FRAME_STYLE_OVERLAY);
    TArray<Frame*> overlays;
    FrameOverlayEnum(&overlays);
    ASSERT_EQ(overlays.Count(), 2u);
    EXPECT_EQ(FrameGetId(overlays[0]), o1);
    EXPECT_EQ(FrameGetId(overlays[1]), o2);
    EXPECT_THAT(Order(), ElementsAre(p));
    FrameDestroy(o1);
    overlays.Clear();
    FrameOverlayEnum(&overlays);
    ASSERT_EQ(overlays.Count(), 1u);
    EXPECT_EQ(FrameGetId(overlays[0]), o2);
}

} // namespace
