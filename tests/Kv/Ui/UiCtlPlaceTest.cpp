// The placement handle over a sibling window on the recording back end, and the stat row's
// number texts.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Base/Os/OsInput.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Ui/Controls/UiCtlPlace.h"
#include "Kv/Ui/Controls/UiCtlStat.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The handle gets this id at creation, and the nudge test reads the same id back with
// PrefGetWindow to see what was stored.
constexpr uint32_t UI_CTL_PLACE_TEST_PREF = 12;
// The handle finds its target by this child id under the shared parent, so both frames must be
// created under m_parent. The handle itself uses child id 41.
constexpr int32_t UI_CTL_PLACE_TEST_TARGET = 40;

class UiCtlPlaceTest : public UiCtlTest {
protected:
    // The text context goes up after the base fixture and comes down before it, so it exists only
    // while the base fixture is set up.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
    }
    void TearDown() override {
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // A window that measures 100 x 60 when asked to.
    static int FixedProc(const FrameMsgHdr* hdr, const void* param, void* result) {
        // Returning 1 here without calling FrameDefProc keeps the default from replacing the size.
        // The sizing test uses this procedure for its fixed-size windows.
        if (hdr->msgId == FRAME_MSG_MEASURE) {
            *static_cast<const FrameMeasureMsg*>(param)->desired = {100, 60};
            return 1;
        }
        return FrameDefProc(hdr, param, result);
    }
    // Coordinates run upwards, so `at` is the lower left corner: {200, 300} with {120, 80} covers
    // y 300 to 380. A null proc gives a plain frame with no measure answer of its own.
    FrameId Target(Coord2f at, Coord2f size, FrameProc proc = nullptr) {
        FrameId target = FrameCreate(m_parent, 0, UI_CTL_PLACE_TEST_TARGET, proc, nullptr, nullptr);
        FrameSetRect(target, at, size);
        return target;
    }
    FrameId Handle() {
        // This struct lives on the stack and is gone once Handle returns, so it is valid for the
        // handle procedure only during creation.
        const UiCtlPlaceCreate create = {UI_CTL_PLACE_TEST_TARGET, UI_CTL_PLACE_TEST_PREF};
        return FrameCreate(m_parent, 0, 41, UiCtlPlaceProc, &create, nullptr);
    }
    // Turns origin and size into corners, so that tests can compare edges directly. A width of 0
    // means that the frame has not been placed.
    static Rect2f Geometry(FrameId id) {
        Coord2f at = {}, size = {};
        FrameGetClientGeometry(id, &at, &size, nullptr, nullptr);
        return {at.x, at.y, at.x + size.x, at.y + size.y};
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
};

TEST(UiCtlPlaceRect, EightHandlesAroundTheRectangleAndTheBody) {
    const Rect2f r = {10, 20, 110, 70};
    const struct {
        uint32_t element;
        // Corners are 4 top left, 5 top right, 6 bottom right and 7 bottom left; edge middles are
        // 8 top, 9 right, 10 bottom and 11 left. Each square reaches 4 units either way from its
        // centre, so element 4 covers x 6 to 14 and y 66 to 74.
        Coord2f centre;
    } cases[] = {{4, {10, 70}}, {5, {110, 70}}, {6, {110, 20}}, {7, {10, 20}},
                 {8, {60, 70}}, {9, {110, 45}}, {10, {60, 20}}, {11, {10, 45}}};
    for (const auto& c : cases) {
        const Rect2f h = UiCtlPlaceGetHandleRect(r, c.element);
        EXPECT_FLOAT_EQ(h.x0, c.centre.x - 4) << c.element;
        EXPECT_FLOAT_EQ(h.x1, c.centre.x + 4) << c.element;
        EXPECT_FLOAT_EQ(h.y0, c.centre.y - 4) << c.element;
        EXPECT_FLOAT_EQ(h.y1, c.centre.y + 4) << c.element;
    }
    const Rect2f body = UiCtlPlaceGetHandleRect(r, 12);
    EXPECT_FLOAT_EQ(body.x1, 110);
    // Values on either side of the range 4 to 12 must give a rectangle without width, not a stray
    // square.
    for (uint32_t other : {0u, 3u, 13u}) {
        const Rect2f none = UiCtlPlaceGetHandleRect(r, other);
        EXPECT_EQ(none.x1 - none.x0, 0) << other;
    }
}

TEST_F(UiCtlPlaceTest, TheHandleWaitsForItsTargetThenSnapsOntoIt) {
    FrameId target = Target({0, 0}, {0, 0});
    FrameId handle = Handle();
    Update();
    // The target exists but has no size yet, so the handle must stay empty instead of taking a
    // position from it.
    EXPECT_EQ(Geometry(handle).x1 - Geometry(handle).x0, 0);
    FrameSetRect(target, {200, 300}, {120, 80});
    Update();
    // The handle looks at its target again on the update message. The layout pass after it is what
    // makes the new rectangle readable.
    FrameMsgSendToClasses(F(handle), FRAME_MSG_UPDATE, nullptr, nullptr);
    Update();
    const Rect2f r = Geometry(handle);
    EXPECT_FLOAT_EQ(r.x0, 200);
    EXPECT_FLOAT_EQ(r.y0, 300);
    EXPECT_FLOAT_EQ(r.x1, 320);
    EXPECT_FLOAT_EQ(r.y1, 380);
}

TEST_F(UiCtlPlaceTest, ArrowsNudgeByAPixelAndStoreThePreference) {
    FrameId target = Target({200, 300}, {120, 80});
    Update();
    FrameId handle = Handle();
    Update();
    const float pixel = FrameGetPixelSize();
    const struct {
        uint32_t key;
        float dx, dy;
    } keys[] = {{KEY_DOWN, 0, -1}, {KEY_UP, 0, 1}, {KEY_LEFT, -1, 0}, {KEY_RIGHT, 1, 0}};
    for (const auto& k : keys) {
        // The step is measured from the position before each key, so the four cases don't depend
        // on each other even though the target keeps moving.
        const Rect2f before = Geometry(target);
        FrameKeyMsg msg = {k.key, 0, 0};
        FrameMsgSendToClasses(F(handle), FRAME_MSG_KEY_DOWN, &msg, nullptr);
        Update();
        const Rect2f after = Geometry(target);
        EXPECT_FLOAT_EQ(after.x0 - before.x0, k.dx * pixel) << k.key;
        EXPECT_FLOAT_EQ(after.y0 - before.y0, k.dy * pixel) << k.key;
        // The handle has to move along with its target, otherwise the next drag would start from
        // an old place.
        EXPECT_FLOAT_EQ(Geometry(handle).y0, after.y0) << k.key;
        PrefWindow window;
        PrefGetWindow(UI_CTL_PLACE_TEST_PREF, &window);
        FramePosition position;
        FrameGetPosition(target, &position);
        // The stored window must equal the target's own frame position, which is read back here
        // instead of being worked out from the client rectangle.
        EXPECT_FLOAT_EQ(window.left, position.left) << k.key;
        EXPECT_FLOAT_EQ(window.bottom, position.bottom) << k.key;
    }
}

TEST_F(UiCtlPlaceTest, SizingHandlesKeepTheOppositeEdges) {
    // A window that sizes with its handle takes the handle's rectangle; a fixed-size one
    // keeps the edges opposite the dragged handle.
    const struct {
        uint32_t element;
        bool fixed;
        // The drag gives x 150 to 320 and y 250 to 380, and a fixed window is 100 x 60. Element 4,
        // top left, keeps right 320 and bottom 250, hence {220, 250, 320, 310}. Element 11, the
        // left edge, keeps right and top; 8, the top edge, keeps left and bottom; the body, 12,
        // keeps left and top.
        Rect2f want;
    } cases[] = {{4, true, {220, 250, 320, 310}},  {7, true, {220, 320, 320, 380}},
                 {11, true, {220, 320, 320, 380}}, {5, true, {150, 250, 250, 310}},
                 {8, true, {150, 250, 250, 310}},  {6, true, {150, 320, 250, 380}},
                 {12, true, {150, 320, 250, 380}}, {4, false, {150, 250, 320, 380}},
                 {6, false, {150, 250, 320, 380}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.element << (c.fixed ? " fixed" : ""));
        FrameId old = FrameGetChild(m_parent, UI_CTL_PLACE_TEST_TARGET);
        // Each case reuses both child ids, so the previous pair has to go first or the lookups
        // could find an old frame.
        if (old)
            FrameDestroy(old);
        if (FrameId oldHandle = FrameGetChild(m_parent, 41))
            FrameDestroy(oldHandle);
        FrameId target = Target({200, 300}, {120, 80}, c.fixed ? FixedProc : nullptr);
        Update();
        FrameId handle = Handle();
        Update();
        // Tells the handle which element is held, both as a bit and as a number. It must come
        // before the move, since the choice of edges to keep depends on it.
        FrameNonClientStateMsg state = {0, 1u << c.element, c.element, 0};
        FrameMsgSendToClasses(F(handle), FRAME_MSG_NONCLIENT_STATE, &state, nullptr);
        // The user dragged the handle to (150, 250) at 170 x 130.
        FrameMovedMsg moved = {150, 250, 170, 130, 1024, 768};
        FrameMsgSendToClasses(F(handle), FRAME_MSG_MOVED, &moved, nullptr);
        Update();
        const Rect2f r = Geometry(target);
        EXPECT_FLOAT_EQ(r.x0, c.want.x0);
        EXPECT_FLOAT_EQ(r.y0, c.want.y0);
        EXPECT_FLOAT_EQ(r.x1, c.want.x1);
        EXPECT_FLOAT_EQ(r.y1, c.want.y1);
    }
}

TEST_F(UiCtlPlaceTest, OutlinesByFocusAndADashedOutlineWhenTheSizesDiffer) {
    FrameId target = Target({200, 300}, {120, 80});
    FrameSetTitle(target, u"Bag");
    Decode();
    Update();
    FrameId handle = Handle();
    Update();
    std::vector<UiCtlTestRecord> records = Paint(handle);
    EXPECT_EQ(Count(records, UI_CTL_CONTENT_OUTLINE), 1u) << "solid, no dash when equal";
    UiCtlTestRecord outline = Find(records, UI_CTL_CONTENT_OUTLINE, 0);
    EXPECT_EQ(outline.color, UI_CTL_PLACE_COLOR_IDLE);
    EXPECT_EQ(outline.index, UI_CTL_PLACE_SOLID);
    UiCtlTestRecord title = Find(records, UI_CTL_CONTENT_TEXT, 3);
    EXPECT_EQ(title.color, UI_CTL_PLACE_TITLE_COLOR);
    EXPECT_EQ(title.text, u"Bag");

    // Focused: yellow, with the eight handle squares.
    FrameSetKeyFocus(handle);
    records = Paint(handle);
    EXPECT_EQ(Count(records, UI_CTL_CONTENT_OUTLINE), 9u);
    EXPECT_EQ(Find(records, UI_CTL_CONTENT_OUTLINE, 0).color, UI_CTL_PLACE_COLOR_FOCUS);

    // A target 10 pixels narrower than its handle: the handle's own outline is dashed; 8 is not.
    for (const auto& [narrower, dashed] : {std::pair{10.0f, 1u}, std::pair{8.0f, 0u}}) {
        // The handle stays 120 wide while its target becomes 110, then 112. The limit for the
        // dashed outline therefore lies between a difference of 8 and one of 10.
        FrameSetRect(target, {200, 300}, {120 - narrower, 80});
        Update();
        uint32_t count = 0;
        for (const UiCtlTestRecord& r : Paint(handle))
            count += r.kind == UI_CTL_CONTENT_OUTLINE && r.index == UI_CTL_PLACE_DASHED;
        EXPECT_EQ(count, dashed) << narrower;
    }
}

TEST_F(UiCtlPlaceTest, TheEndOfCustomisationRemovesTheHandle) {
    Target({200, 300}, {120, 80});
    Update();
    FrameId handle = Handle();
    ASSERT_TRUE(FrameIsValid(handle));
    FrameBroadcast(UI_MSG_CUSTOMIZE_END, nullptr, nullptr);
    // Destruction may still be under way after the broadcast, so a frame that is found but marked
    // as being destroyed counts as removed.
    EXPECT_FALSE(FrameGetChild(m_parent, 41) && !FrameIsDestroying(FrameGetChild(m_parent, 41)));
}

TEST_F(UiCtlPlaceTest, StatNumbersUseTextFourOrFiveForNegatives) {
    FrameId stat = FrameCreate(m_parent, 0, 50, UiCtlStatProc, nullptr, nullptr);
    FrameId value = FrameGetChild(stat, UI_CTL_STAT_CHILD_VALUE);
    ASSERT_TRUE(value);
    const struct {
        int32_t number;
        // Zero counts as not negative and takes text 4. INT32_MIN has no positive int32_t
        // counterpart, so its magnitude is shown as the unsigned value 0x80000000.
        uint32_t text, shown;
    } cases[] = {{7, 4, 7}, {0, 4, 0}, {-3, 5, 3}, {INT32_MIN, 5, 0x80000000u}};
    for (const auto& c : cases) {
        // Going through uint32_t first keeps a negative number from being sign-extended to pointer
        // width: -3 travels as 0xFFFFFFFD.
        FrameSendMessage(stat, UI_CTL_STAT_MSG_SET_NUMBER,
                         reinterpret_cast<const void*>(uintptr_t(uint32_t(c.number))), nullptr);
        TArray<char16_t> coded;
        FrameSendMessage(value, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, c.shown),
                                    TEXT_PARAM_END};
        EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeIdParams(c.text, params)))
            << c.number;
    }
    EXPECT_GE(FrameMeasure(value, {0, 0}).x, UI_CTL_STAT_VALUE_MIN_WIDTH);
}

} // namespace
