// Tooltips: the tip frame shown for the frame under the pointer, its placement by the
// anchor flags, the copied create data, and when it goes.
#include "FrameMouseTest.h"

#include "Engine/Frame/FrameTip.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

// The tip class: 50 x 20, remembers the create parameter's bytes, and may give itself
// a child that covers it (to point into the tip).
std::string s_tipCreateData;
bool s_tipWithChild;

int TipTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (auto data = *static_cast<const char* const*>(param))
            s_tipCreateData = data;
        else
            s_tipCreateData.clear();
        return 0;
    case FRAME_MSG_CREATED:
        FrameSetSize(hdr->frameId, {50, 20});
        if (s_tipWithChild)
            FrameCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, 0, nullptr, nullptr, nullptr);
        return 0;
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {50, 20};
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

class FrameTipTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        s_tipCreateData.clear();
        s_tipWithChild = false;
        m_owner = Box(0, 100, 100, 100, 20); // 2: {100, 100, 200, 120}
    }
    static FrameId Tip() { return FrameGetChild(0, FRAME_CODE_TOOLTIP); }
    // The tip frame's rectangle once laid out.
    static Rect2f TipRect() {
        FrameLayoutRun();
        return FrameRectOf(Tip());
    }
    FrameId m_owner = 0;
};

TEST_F(FrameTipTest, PlacementFollowsTheAnchorFlags) {
    struct Case {
        const char* name;
        bool setPlacement;
        uint32_t ownerFlags, tipFlags;
        float offset[2];
        Rect2f expected;
    };
    const Case cases[] = {
        {"defaults: bottom-left on top-right", false, 0, 0, {0, 0}, {200, 120, 250, 140}},
        {"top-right on bottom-left", true, FRAME_TIP_LEFT | FRAME_TIP_BOTTOM, FRAME_TIP_RIGHT | FRAME_TIP_TOP, {0, 0},
         {50, 80, 100, 100}},
        {"centre on centre, offset", true, 0, 0, {5, -3}, {130, 97, 180, 117}},
        {"left wins over right", true, FRAME_TIP_LEFT | FRAME_TIP_RIGHT, FRAME_TIP_LEFT | FRAME_TIP_RIGHT | FRAME_TIP_BOTTOM,
         {0, 0}, {100, 110, 150, 130}},
    };
    for (const Case& c : cases) {
        FrameId owner = Box(0, 100, 100, 100, 20);
        if (c.setPlacement)
            FrameSetTipPlacement(owner, c.ownerFlags, c.tipFlags, c.offset);
        FrameSetTip(owner, 0, TipTestProc, nullptr, 0);
        Move(150, 110);
        ASSERT_NE(Tip(), 0u) << c.name;
        EXPECT_EQ(TipRect(), c.expected) << c.name;
        // The tip frame never takes mouse input.
        EXPECT_EQ(F(Tip())->mouse.m_mask, 0u);
        FrameDestroy(owner);
        EXPECT_EQ(Tip(), 0u) << c.name;
    }
}

TEST_F(FrameTipTest, CreateBytesAreCopiedIntoTheRecord) {
    char data[8] = "first";
    // The record grows when more bytes come.
    FrameSetTip(m_owner, 0, TipTestProc, "ab", 3);
    FrameSetTip(m_owner, 0, TipTestProc, data, sizeof(data));
    std::strcpy(data, "second");
    Move(150, 110);
    EXPECT_EQ(s_tipCreateData, "first");
    // A tip set on the frame under the pointer replaces the showing one at once; without
    // a size the caller's pointer is used.
    FrameSetTip(m_owner, 0, TipTestProc, data, 0);
    EXPECT_EQ(s_tipCreateData, "second");
    EXPECT_TRUE(FrameHasTip(m_owner));
}

TEST_F(FrameTipTest, ClearingTheTipRemovesItsFrame) {
    FrameSetTip(m_owner, 0, TipTestProc, nullptr, 0);
    Move(150, 110);
    ASSERT_NE(Tip(), 0u);
    FrameClearTip(m_owner);
    EXPECT_EQ(Tip(), 0u);
    EXPECT_FALSE(FrameHasTip(m_owner));
    Move(500, 500);
    Move(150, 110);
    EXPECT_EQ(Tip(), 0u);
}

TEST_F(FrameTipTest, PointingIntoTheTipKeepsItAndElsewhereRemovesIt) {
    s_tipWithChild = true;
    FrameSetTip(m_owner, 0, TipTestProc, nullptr, 0);
    Move(150, 110);
    FrameId tip = Tip();
    ASSERT_NE(tip, 0u);
    TipRect();
    Move(220, 130);
    EXPECT_EQ(Tip(), tip);
    Move(500, 500);
    EXPECT_EQ(Tip(), 0u);
    // Gamepad mode removes a showing tip frame.
    Move(150, 110);
    ASSERT_NE(Tip(), 0u);
    FrameSetGamepadMode(true);
    EXPECT_EQ(Tip(), 0u);
    FrameSetGamepadMode(false);
}

} // namespace
