// The game button, the tooltip frame and the control skins on the recording back end:
// art by state, insets, hit tests and the answers to the engine controls' requests.
#include "UiCtlTest.h"

#include "Engine/Controls/Ctl.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Pushed above a drop-down list: asks for an entry's text while the frame repaints.
int UiSkinTestEntryText(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Bit 0x40 is layer 6, the layer in which the drop-down test looks for the entry text.
    // Checking it sends the text only when that layer has been repainted.
    if (hdr->msgId == FRAME_MSG_PAINT_DONE &&
        (static_cast<const FramePaintDoneMsg*>(param)->layers & 0x40)) {
        Rect2f rect{0, 0, 100, 20};
        // Placement 1 and text flags 2 are the plain values. The drop-down skin adds its own bits
        // to them, so the test can tell them apart.
        FrameSendTextMessage(hdr->frameId, CTL_DROPLIST_MSG_DRAW_TEXT, u"Entry", FRAME_TEXT_ALL,
                             &rect, 1, 2, 0, nullptr, nullptr);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class UiCtlSkinTest : public UiCtlTest {
protected:
    static void Mouse(FrameId id, uint32_t msgId, float x, float y) {
        // The press value is 0 for a mouse-up and 1 for other messages, so a release doesn't look
        // as if the button were still held.
        FrameMouseMsg mouse{0, 0, x, y, 1, msgId == FRAME_MSG_MOUSE_UP ? 0u : 1u, 0};
        FrameMsgSendToClasses(F(id), msgId, &mouse, nullptr);
    }
    // Sets the state bit directly instead of moving a pointer over the frame, so a test must clear
    // it again before it checks a look without hover.
    static void Hover(FrameId id) { F(id)->state.SetQuiet(FRAME_STATE_HOVER); }
    static FrameInsets Insets(FrameId id) {
        // The insets start at -1, so a request that no class answers can be told from one answered
        // with 0.
        FrameInsets insets{-1, -1, -1, -1};
        FrameMsgSendToClasses(F(id), FRAME_MSG_GET_INSETS, nullptr, &insets);
        return insets;
    }
    // Packs four insets into one rectangle for a single comparison. The order is left, bottom,
    // right, top, which is also how the expected values below must be read.
    static Rect2f R(const FrameInsets& i) { return {i.left, i.bottom, i.right, i.top}; }
    // The art (or image index) of every record of the kind, in order.
    static std::vector<uint32_t> Arts(const std::vector<UiCtlTestRecord>& records, uint32_t kind) {
        std::vector<uint32_t> arts;
        for (const UiCtlTestRecord& r : records) {
            if (r.kind == kind)
                arts.push_back(kind == UI_CTL_CONTENT_IMAGE ? r.index : r.art);
        }
        return arts;
    }
    FrameId Button(uint32_t style, uint32_t flags) {
        FrameId id = Make(UiCtlBtnProc, style, {120, 30});
        // The style is fixed at creation, but the skin's own flags belong to its class and are set
        // afterwards, before the label.
        FrameSetClassFlags(id, UiCtlBtnProc, flags, 0);
        CtlBtnSetText(id, u"OK");
        return id;
    }
    FrameId Tip(uint32_t flags) {
        FrameId id = Make(nullptr, 0, {100, 50});
        // The tooltip skin is added as a class over a plain frame, and its flags go along as the
        // class parameter.
        FrameAddClass(id, UiCtlTipProc, flags);
        return id;
    }
};

// Background by look and state: disabled, down (checked or pressed), up.
TEST_F(UiCtlSkinTest, ButtonBackgroundsByLookAndState) {
    const uint32_t push = UI_CTL_BTN_STYLE_PUSH;
    enum State { UP, CHECKED, PRESSED, DISABLED };
    struct Case {
        uint32_t style, flags;
        State state;
        uint32_t art; // 0: none
    };
    // Style bit 0x4000 changes the up and checked art but not the disabled one. Bit 0x400000
    // shares its up art. Class flag 0x01 picks a set of its own, 134709 to 134707, and still does
    // when disabled with 0x4000. Without the push style nothing is drawn, whatever the flag or
    // state.
    const Case cases[] = {
        {push, 0, UP, 134705},
        {push, 0, CHECKED, 134704},
        {push, 0, PRESSED, 134704},
        {push, 0, DISABLED, 134703},
        {push | 0x4000, 0, UP, 134702},
        {push | 0x4000, 0, CHECKED, 195338},
        {push | 0x400000, 0, UP, 134702},
        {push | 0x4000, 0, DISABLED, 134703},
        {push, 0x01, UP, 134709},
        {push, 0x01, CHECKED, 134708},
        {push | 0x4000, 0x01, DISABLED, 134707},
        {0, 0, UP, 0},
        {0, 0x01, CHECKED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "style " << c.style << " flags " << c.flags << " state " << c.state);
        FrameId id = Button(c.style, c.flags);
        // Checked and pressed are reached by different routes, a message and a mouse press, but
        // must show the same down art.
        if (c.state == CHECKED)
            CtlSetMsg72(id, 1);
        else if (c.state == PRESSED)
            Mouse(id, FRAME_MSG_MOUSE_DOWN, 5, 5);
        else if (c.state == DISABLED)
            FrameEnable(id, 0);
        std::vector<UiCtlTestRecord> got = Paint(id);
        UiCtlTestRecord back = Find(got, UI_CTL_CONTENT_BORDER, 0);
        // Find answers with art ~0u when no record matches, which is how a missing background is
        // recognised.
        EXPECT_EQ(back.art, c.art ? c.art : ~0u);
        if (c.art) {
            // The face covers the whole button, not only the client area inside the
            // insets (which would leave a strip as high as the label).
            EXPECT_EQ(back.rect, (Rect2f{0, 0, 120, 30}));
            EXPECT_EQ(back.texOp, 7u);
        }
        EXPECT_EQ(Count(got, UI_CTL_CONTENT_ART), 0u) << "no glow without the pointer";
        FrameDestroy(id);
    }
}

// The glow lies over the background in the same layer, also over a pressed button.
TEST_F(UiCtlSkinTest, HoverAddsTheGlow) {
    FrameId id = Button(UI_CTL_BTN_STYLE_PUSH, 0);
    // The press comes before the hover, so the test also shows that the glow doesn't replace the
    // down background.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 5, 5);
    Hover(id);
    std::vector<UiCtlTestRecord> got = Paint(id);
    // The two records are read by position below, so the test must stop here if either is missing.
    ASSERT_GE(got.size(), 2u);
    // Records come in drawing order. The background must be first, since both lie in the same
    // layer and the later one covers the earlier.
    EXPECT_EQ(got[0].art, 134704u);
    EXPECT_EQ(got[1].kind, uint32_t(UI_CTL_CONTENT_ART));
    EXPECT_EQ(got[1].art, 134700u);
    EXPECT_EQ(got[1].rect, got[0].rect);
    EXPECT_EQ(got[1].layer, got[0].layer);
    // Two integers are put into a Coord2f to compare them at once. Both are small enough for a
    // float to hold exactly.
    EXPECT_EQ((Coord2f{float(got[1].texOp), float(got[1].layerFlags)}), (Coord2f{14, 0x100000}));
    // Without the push look there is nothing to glow on.
    FrameId plain = Button(0, 0);
    Hover(plain);
    EXPECT_EQ(Count(Paint(plain), UI_CTL_CONTENT_ART), 0u);
}

TEST_F(UiCtlSkinTest, ButtonInsetsMoveTheLabelWhileDown) {
    const uint32_t push = UI_CTL_BTN_STYLE_PUSH;
    struct Case {
        uint32_t style, flags;
        bool checked;
        Rect2f insets;
    };
    // When down, the push button goes from {10, 11, 10, 9} to {11, 10, 9, 10}: the label moves one
    // unit right and one down, and the client keeps its size. With class flag 1 it moves down
    // alone, from {6, 5, 8, 6} to {6, 4, 8, 7}.
    const Case cases[] = {
        {push, 0, false, {10, 11, 10, 9}}, {push, 0, true, {11, 10, 9, 10}},
        {push, 1, false, {6, 5, 8, 6}},    {push, 1, true, {6, 4, 8, 7}},
        {0, 1, false, {4, 4, 4, 4}}, // the engine button's own
    };
    for (const Case& c : cases) {
        FrameId id = Button(c.style, c.flags);
        CtlSetMsg72(id, c.checked);
        EXPECT_EQ(R(Insets(id)), c.insets)
            << "style " << c.style << " flags " << c.flags << " " << c.checked;
        FrameDestroy(id);
    }
}

// Check images 0..5 by enabled, checked and pressed; the box is 18 x 18 with 4 units to
// the label, whose colour follows the enabled state.
TEST_F(UiCtlSkinTest, CheckBoxImagesAndLabel) {
    struct Case {
        bool checked, pressed, disabled;
        uint32_t image;
    };
    // Pressing adds 1 to the image, so unchecked is 0 or 1 and checked 2 or 3. The disabled pair
    // runs the other way round: 4 is checked and 5 is not.
    const Case cases[] = {{false, false, false, 0}, {false, true, false, 1},
                          {true, false, false, 2},  {true, true, false, 3},
                          {true, false, true, 4},   {false, false, true, 5}};
    for (const Case& c : cases) {
        FrameId id = Button(CTL_BTN_STYLE_CHECK, 0);
        CtlSetMsg72(id, c.checked);
        if (c.pressed)
            Mouse(id, FRAME_MSG_MOUSE_DOWN, 5, 5);
        if (c.disabled)
            FrameEnable(id, 0);
        std::vector<UiCtlTestRecord> got = Paint(id);
        UiCtlTestRecord box = Find(got, UI_CTL_CONTENT_IMAGE, CTL_BTN_BOX_LAYER);
        EXPECT_EQ(box.index, c.image);
        EXPECT_EQ(box.art, 134699u);
        // Centred in the 22-unit-high client area (inside the engine button's insets of 4).
        EXPECT_EQ(box.rect, (Rect2f{0, 2, 18, 20}));
        UiCtlTestRecord label = Find(got, UI_CTL_CONTENT_TEXT, CTL_BTN_LABEL_LAYER);
        EXPECT_EQ(label.text, u"OK");
        // The label starts after the 18-wide box and the gap of 4.
        EXPECT_EQ(label.rect.x0, 22.0f);
        EXPECT_EQ(label.color, c.disabled ? 0xFFA0A0A0u : 0xFFFFFFFFu);
        EXPECT_EQ(label.texOp & 0x40, 0x40u);
        EXPECT_EQ(Count(got, UI_CTL_CONTENT_BORDER), 0u) << "a check box has no background";
        FrameDestroy(id);
    }
}

TEST_F(UiCtlSkinTest, ButtonMinimumWidths) {
    // With both flags set, 0x02 wins over 0x04 and the minimum is 100, not 120.
    const std::pair<uint32_t, float> cases[] = {{0x02, 100}, {0x04, 120}, {0x06, 100}};
    for (auto [flags, width] : cases) {
        FrameId id = Button(UI_CTL_BTN_STYLE_PUSH, flags);
        Coord2f desired{0, 0};
        FrameMeasureMsg msg{500, 100, &desired};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_EQ(desired.x, width) << "flags " << flags;
        // The last argument lists flags to clear. Measuring the same button again shows that the
        // minimum came from the flag and not from its label.
        FrameSetClassFlags(id, UiCtlBtnProc, 0, flags);
        FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_LT(desired.x, 100.0f) << "the label's own width";
        FrameDestroy(id);
    }
}

TEST_F(UiCtlSkinTest, TipInsetsAndCloseSquare) {
    FrameId plain = Tip(0);
    FrameId closer = Tip(UI_CTL_TIP_FLAG_CLOSE);
    // The close flag raises the top inset from 9 to 20, which makes room for the square. The other
    // three sides stay as they are.
    EXPECT_EQ(R(Insets(plain)), (Rect2f{7, 9, 7, 9}));
    EXPECT_EQ(R(Insets(closer)), (Rect2f{7, 9, 7, 20}));
    // The square x 80..96, y 30..46 of a 100 x 50 tip.
    struct Case {
        FrameId id;
        float x, y;
        uint32_t element;
    };
    // The square includes its left and bottom edges but not its right and top ones: x = 80 hits, x
    // = 96 misses. It lies 4 units in from the tip's right and top edges. Without the close flag
    // the same area is ordinary tip.
    const Case cases[] = {{closer, 80, 30, 2}, {closer, 95.9f, 45.9f, 2}, {closer, 96, 40, 1},
                          {closer, 90, 46, 1}, {closer, 79.9f, 40, 1},    {closer, 90, 29.9f, 1},
                          {plain, 85, 35, 1}};
    for (const Case& c : cases) {
        // Starting at 1 means that a point outside the square passes whether the tip writes 1 or
        // leaves the value alone.
        uint32_t element = 1;
        FrameHitTestMsg msg{c.x, c.y, 100, 50, &element};
        FrameMsgSendToClasses(F(c.id), FRAME_MSG_HIT_TEST, &msg, nullptr);
        EXPECT_EQ(element, c.element) << c.x << ", " << c.y;
    }
    UiCtlTestRecord close = Find(Paint(closer), UI_CTL_CONTENT_IMAGE, 2);
    EXPECT_EQ(close.art, 134733u);
    // The drawn square must match the area that answers the hit test, or clicks would miss what
    // the user sees.
    EXPECT_EQ(close.rect, (Rect2f{80, 30, 96, 46}));
    EXPECT_EQ(CloseImages(closer), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Count(Paint(plain), UI_CTL_CONTENT_IMAGE), 0u);
}

TEST_F(UiCtlSkinTest, TipTint) {
    FrameId id = Tip(0);
    struct Case {
        uint32_t tint;
        uint32_t border;
        bool quad;
    };
    // A tint with alpha 0 counts as none, even when its other bytes are set, and keeps the normal
    // border. A visible tint switches to another border and adds a colour quad 2 units inside the
    // frame.
    const Case cases[] = {
        {0, 143005, false}, {0x00FFFFFF, 143005, false}, {0x80112233, 284000, true}};
    for (const Case& c : cases) {
        FrameSendMessage(id, UI_CTL_DLG_MSG_SET_COLOR, &c.tint, nullptr);
        std::vector<UiCtlTestRecord> got = Paint(id);
        UiCtlTestRecord border = Find(got, UI_CTL_CONTENT_BORDER, 1);
        EXPECT_EQ(border.art, c.border);
        EXPECT_EQ(border.rect, (Rect2f{0, 0, 100, 50}));
        UiCtlTestRecord quad = Find(got, UI_CTL_CONTENT_COLOR, 0);
        if (c.quad) {
            EXPECT_EQ(quad.color, c.tint);
            EXPECT_EQ(quad.rect, (Rect2f{2, 2, 98, 48}));
            EXPECT_EQ((Coord2f{float(quad.texOp), float(quad.layerFlags)}), (Coord2f{7, 18}));
        } else {
            EXPECT_EQ(quad.art, ~0u) << c.tint;
        }
    }
    // Clears whatever repaint is still due, so that the check below sees the effect of the last
    // message alone. That message repeats the tint from the final case, and setting an equal
    // colour must not cause a repaint.
    Update();
    uint32_t same = 0x80112233;
    FrameSendMessage(id, UI_CTL_DLG_MSG_SET_COLOR, &same, nullptr);
    EXPECT_EQ(Invalid(id), 0u);
}

// Scroll bars: the art set by orientation alone; the arrows by the pressed element.
TEST_F(UiCtlSkinTest, ScrollBarArtAndArrows) {
    FrameId view = Make(UiCtlViewProc, 0, {100, 100});
    FrameProc scrollProc = nullptr;
    // A view asks its skin which scroll bar class to create and gets the procedure back through
    // the result pointer.
    FrameSendMessage(view, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &scrollProc);
    EXPECT_EQ(scrollProc, UiCtlScrollProc);
    struct Case {
        uint32_t style;
        Coord2f size;
        uint32_t arrows, thumb, track;
    };
    const Case cases[] = {{0, {16, 120}, 134723, 134725, 134727},
                          {CTL_SCROLL_STYLE_HORZ, {120, 16}, 134724, 134726, 134728}};
    for (const Case& c : cases) {
        FrameId id = Make(UiCtlScrollProc, c.style, c.size);
        CtlRangeMsg range{0, 100};
        // This message carries the address of the range struct, while the two after it carry plain
        // numbers.
        CtlSetMsg80(id, reinterpret_cast<uintptr_t>(&range));
        CtlSetMsg78(id, 10);
        CtlSetMsg79(id, 50);
        CtlScrollMetrics metrics{};
        FrameSendMessage(id, CTL_SCROLL_MSG_GET_METRICS, nullptr, &metrics);
        EXPECT_EQ((Coord2f{metrics.thickness, metrics.arrowLength}), (Coord2f{16, 16}));
        std::vector<UiCtlTestRecord> got = Paint(id);
        // Image 0 is the back arrow and 1 the forward arrow. Pressing adds 2, as the presses below
        // show.
        EXPECT_EQ(Arts(got, UI_CTL_CONTENT_IMAGE), (std::vector<uint32_t>{0, 1}))
            << "back arrow first";
        EXPECT_EQ(Find(got, UI_CTL_CONTENT_IMAGE, CTL_SCROLL_TRACK_LAYER).art, c.arrows);
        EXPECT_EQ(Arts(got, UI_CTL_CONTENT_BORDER), std::vector<uint32_t>{c.track});
        EXPECT_EQ(Arts(got, UI_CTL_CONTENT_ART), std::vector<uint32_t>{c.thumb});
        FrameDestroy(id);
    }
    // A vertical bar's forward arrow is at the bottom, its back arrow at the top.
    const std::pair<float, std::vector<uint32_t>> presses[] = {{6, {0, 3}}, {114, {2, 1}}};
    for (const auto& [y, images] : presses) {
        FrameId id = Make(UiCtlScrollProc, 0, {16, 120});
        CtlRangeMsg range{0, 100};
        CtlSetMsg80(id, reinterpret_cast<uintptr_t>(&range));
        CtlSetMsg78(id, 10);
        CtlSetMsg79(id, 50);
        Update(); // laid out before the press
        Mouse(id, FRAME_MSG_MOUSE_DOWN, 8, y);
        EXPECT_EQ(Arts(Paint(id), UI_CTL_CONTENT_IMAGE), images) << "pressed at " << y;
        FrameDestroy(id);
    }
}

TEST_F(UiCtlSkinTest, SliderArtByEnabledAndMetrics) {
    FrameId id = Make(UiCtlSliderProc, 0, {200, 32});
    CtlSliderMetrics metrics{};
    FrameSendMessage(id, CTL_SLIDER_MSG_GET_METRICS, nullptr, &metrics);
    // Three metrics are compared in one rectangle; the fourth place is just filled with 0.
    EXPECT_EQ((Rect2f{metrics.trackThickness, metrics.thumbHeight, metrics.thumbWidth, 0}),
              (Rect2f{16, 32, 32, 0}));
    std::vector<UiCtlTestRecord> got = Paint(id);
    EXPECT_EQ(Arts(got, UI_CTL_CONTENT_BORDER), std::vector<uint32_t>{134729});
    EXPECT_EQ(Arts(got, UI_CTL_CONTENT_ART), std::vector<uint32_t>{134730});
    // Nothing may be left to repaint before the slider is disabled, or the check after it would
    // pass for the wrong reason.
    Update();
    FrameEnable(id, 0);
    EXPECT_NE(Invalid(id), 0u);
    got = Paint(id);
    EXPECT_EQ(Arts(got, UI_CTL_CONTENT_BORDER), std::vector<uint32_t>{205451});
    EXPECT_EQ(Arts(got, UI_CTL_CONTENT_ART), std::vector<uint32_t>{205452});
}

TEST_F(UiCtlSkinTest, DropListLooksInsetsAndListSkin) {
    FrameId id = Make(UiCtlDropListProc, 0, {200, 30});
    // The right inset of 36 is much wider than the left one of 14, so the text ends well before
    // the right edge of the box.
    EXPECT_EQ(R(Insets(id)), (Rect2f{14, 9, 36, 11}));
    CtlDropListMetrics metrics{};
    FrameSendMessage(id, CTL_DROPLIST_MSG_GET_METRICS, nullptr, &metrics);
    EXPECT_EQ(metrics.listProc, UiCtlDropListListProc);
    // The list is shifted 4 units to the side, its width is adjusted by -4, and it is offset 5 or
    // -5 depending on whether it opens down or up.
    EXPECT_EQ((Rect2f{metrics.xOffset, metrics.widthAdjust, metrics.downOffset, metrics.upOffset}),
              (Rect2f{4, -4, 5, -5}));
    UiCtlTestRecord box = Find(Paint(id), UI_CTL_CONTENT_BORDER, 0);
    EXPECT_EQ(box.art, 134713u);
    Hover(id);
    std::vector<UiCtlTestRecord> got = Paint(id);
    UiCtlTestRecord glow = Find(got, UI_CTL_CONTENT_ART, 0);
    EXPECT_EQ(glow.art, 134700u);
    const Rect2f& r = got[0].rect;
    // The glow stays 3 units inside the box on each side, unlike the button's glow, which covers
    // the whole background.
    EXPECT_EQ(glow.rect, (Rect2f{r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3}));
    // The hover bit is cleared and the frame enabled again further on, so that each look is
    // checked without traces of the one before.
    F(id)->state.Set(F(id), 0, FRAME_STATE_HOVER);
    FrameEnable(id, 0);
    EXPECT_EQ(Find(Paint(id), UI_CTL_CONTENT_BORDER, 0).art, 300838u);
    FrameEnable(id, 1);
    FrameSendMessage(id, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
    // The list child is fetched below, so there is no point in going on if the list didn't open.
    ASSERT_TRUE(CtlDropListIsOpen(id));
    EXPECT_EQ(Find(Paint(id), UI_CTL_CONTENT_BORDER, 0).art, 134715u)
        << "open, the pointer elsewhere";
    FrameId list = FrameGetChild(id, CTL_LIST);
    EXPECT_TRUE(FrameHasClass(list, UiCtlDropListListProc));
    EXPECT_EQ(R(Insets(list)), (Rect2f{4, 4, 4, 2}));
    EXPECT_EQ(Find(Paint(list), UI_CTL_CONTENT_BORDER, 0).art, 134714u);
    // The entry text: placement | 4, text flags | 0x10, in layer 6, by the enabled state.
    FrameAddClass(id, UiSkinTestEntryText, 0u);
    UiCtlTestRecord text = Find(Paint(id), UI_CTL_CONTENT_TEXT, 6);
    EXPECT_EQ(text.text, u"Entry");
    // Layer flags 1 | 4 = 5 and text flags 2 | 0x10 = 0x12 show that the skin adds its bits and
    // keeps those of the caller.
    EXPECT_EQ((Rect2f{float(text.layerFlags), float(text.texOp), float(text.layer), 0}),
              (Rect2f{5, 0x12, 6, 0}));
    EXPECT_EQ(text.color, 0xFFFFFFFFu);
}

// The first set class flag picks the panel (0x01, 0x08, 0x02, 0x04, 0x10); 0x20 halves it.
TEST_F(UiCtlSkinTest, PanelsByClassFlags) {
    struct Case {
        uint32_t flags;
        uint32_t art, texOp, layer, color;
        Rect2f insets; // -1: passed on
    };
    // These are the starting values from Insets. A panel that passes the request on leaves them
    // unchanged.
    const Rect2f on{-1, -1, -1, -1};
    // Pairs of flags test the order: 0x09 behaves as 0x01, 0x0A as 0x08, 0x06 as 0x02 and 0x14 as
    // 0x04. Flag 0x01 stands apart: it draws in layer 9 and gives no insets. Flag 0x20 keeps the
    // default art and lowers alpha to 0x80.
    const Case cases[] = {
        {0x00, 134698, 7, 0, 0xFFFFFFFF, {6, 4, 6, 4}},
        {0x01, 144524, 7, 9, 0xFFFFFFFF, on},
        {0x09, 144524, 7, 9, 0xFFFFFFFF, on},
        {0x08, 156340, 4, 0, 0xFFFFFFFF, {4, 9, 4, 10}},
        {0x0A, 156340, 4, 0, 0xFFFFFFFF, {4, 9, 4, 10}},
        {0x02, 134696, 7, 0, 0xFFFFFFFF, {6, 4, 6, 4}},
        {0x06, 134696, 7, 0, 0xFFFFFFFF, {6, 4, 6, 4}},
        {0x14, 134697, 7, 0, 0xFFFFFFFF, {6, 4, 6, 4}},
        {0x10, 191395, 7, 0, 0xFFFFFFFF, {6, 4, 6, 4}},
        {0x20, 134698, 7, 0, 0x80FFFFFF, {6, 4, 6, 4}},
    };
    for (const Case& c : cases) {
        FrameId id = Make(nullptr, 0, {80, 60});
        FrameAddClass(id, UiCtlPanelProc, c.flags);
        std::vector<UiCtlTestRecord> got = Paint(id);
        // Exactly one record is required, so a combination of flags can't draw two panels on top
        // of each other.
        ASSERT_EQ(got.size(), 1u) << "flags " << c.flags;
        EXPECT_EQ(got[0].art, c.art) << "flags " << c.flags;
        EXPECT_EQ((Rect2f{float(got[0].texOp), float(got[0].layer), 0, 0}),
                  (Rect2f{float(c.texOp), float(c.layer), 0, 0}));
        EXPECT_EQ(got[0].color, c.color);
        EXPECT_EQ(got[0].rect, (Rect2f{0, 0, 80, 60}));
        EXPECT_EQ(R(Insets(id)), c.insets) << "flags " << c.flags;
        FrameDestroy(id);
    }
}

TEST_F(UiCtlSkinTest, TitleStripAndEditFrame) {
    FrameId title = Make(UiCtlTitleTextProc, 0, {300, 40});
    // Message 72 gives a title its text colour, while the same number gives a button its checked
    // state. What the message means depends on the class that receives it.
    EXPECT_EQ(CtlGetMsg72(title), 0xFFFFFFFFu) << "the text colour";
    EXPECT_EQ(F(title)->text.m_style, 8);
    EXPECT_EQ(R(Insets(title)), (Rect2f{12, 8, 12, 8}));
    UiCtlTestRecord strip = Find(Paint(title), UI_CTL_CONTENT_BORDER, 2);
    EXPECT_EQ(strip.art, 164469u);
    // The strip covers the whole frame, while the insets above apply to the text alone.
    EXPECT_EQ(strip.rect, (Rect2f{0, 0, 300, 40}));
    FrameId edit = Make(UiCtlEditFrameProc, 0, {200, 30});
    // The edit skin must sit on top of the engine's edit class, since the edit messages are
    // handled there.
    EXPECT_TRUE(FrameHasClass(edit, CtlEditProc));
}

namespace {

// Shared between the parent procedure, which has no other way to report, and the test. It outlives
// a single test, so the test clears it before use.
std::vector<uint32_t> s_uiSkinNotes;

int UiSkinTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The frame system's own notifications (creation, size) are below 5.
    if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameNotifyMsg*>(param)->notifyId >= 5)
        s_uiSkinNotes.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    // Noted messages still go on to the default handling, so recording them doesn't change how the
    // parent behaves.
    return FrameDefProc(hdr, param, result);
}

} // namespace

// The labelled edit box: the edit child with the edit style | 0x300, the edit box's
// messages through the compound, notifications 6..11 re-sent and no others.
TEST_F(UiCtlSkinTest, LabelEditForwardsToItsEditBox) {
    s_uiSkinNotes.clear();
    FrameId parent = Make(UiSkinTestParent, 0, {400, 100});
    UiCtlLabelEditCreate create{CTL_EDIT_STYLE_NUMERIC, nullptr};
    FrameId id = FrameCreate(parent, 0, 0, UiCtlLabelEditProc, &create, nullptr);
    FrameSetRect(id, {0, 0}, {300, 30});
    // The edit box is child 0 and the label child 1. Both exist even though no label text was
    // given.
    FrameId edit = FrameGetChild(id, 0);
    FrameId label = FrameGetChild(id, 1);
    ASSERT_TRUE(edit && label);
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditFrameProc));
    // The mask checks that the caller's style bit and the two bits added by the compound are both
    // there, and ignores any other bits.
    EXPECT_EQ(FrameGetStyle(edit) & (0x300 | CTL_EDIT_STYLE_NUMERIC),
              0x300 | CTL_EDIT_STYLE_NUMERIC);
    EXPECT_TRUE(FrameHasClass(label, CtlTextMlProc));
    // The text is written through the compound but read from the edit child, which proves that the
    // message was passed down.
    CtlEditSetText(id, u"42");
    char16_t text[8];
    CtlEditGetText(edit, 8, text);
    EXPECT_EQ(std::u16string(text), u"42");
    // Disabling the compound must reach the edit box too, or the user could go on typing in it.
    FrameEnable(id, 0);
    EXPECT_FALSE(FrameIsEnabled(edit));
    // The values 5 and 12 lie just outside the range that is passed on, and 6 and 11 are its ends.
    for (uint32_t notifyId : {5u, 6u, 11u, 12u}) {
        FrameNotifyMsg note{edit, 0, notifyId, nullptr, nullptr};
        FrameMsgSendToClasses(F(id), FRAME_MSG_NOTIFY, &note, nullptr);
    }
    EXPECT_EQ(s_uiSkinNotes, (std::vector<uint32_t>{6, 11}));
    // A label without text measures nothing; the box fills the width.
    EXPECT_EQ(UiCtlLabelEditGetLabelSize(id), (Coord2f{0, 0}));
    Update();
    // With no label there is no gap either, so the edit box ends at the full width of 300.
    EXPECT_EQ(FrameRectOf(edit).x1 - FrameRectOf(id).x0, 300.0f);
}

// With a label: the label at the left, centred against the taller edit box, then half a
// font height, then the edit box over the rest; the measure takes the taller of the two.
TEST_F(UiCtlSkinTest, LabelEditLaysOutLabelGapAndBox) {
    UiCtlLabelEditCreate create{0, nullptr};
    FrameId id = FrameCreate(m_parent, 0, 0, UiCtlLabelEditProc, &create, nullptr);
    FrameSetRect(id, {0, 0}, {300, 60});
    FrameId edit = FrameGetChild(id, 0);
    FrameId label = FrameGetChild(id, 1);
    FrameTextDecodedMsg decoded{0, u"Name"};
    // Hands the label its text directly, as if decoding had just finished, so that the test needs
    // no text source.
    FrameMsgSendToClasses(F(label), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    Coord2f size = UiCtlLabelEditGetLabelSize(id);
    ASSERT_GT(size.x, 0.0f);
    ASSERT_GT(size.y, 0.0f);
    Update();
    Rect2f box = FrameRectOf(id), l = FrameRectOf(label), e = FrameRectOf(edit);
    float gap = FrameGetFontHeight(id) / 2;
    EXPECT_EQ(l.x0, box.x0);
    EXPECT_EQ(l.x1 - l.x0, size.x);
    // The edit box begins right after the label and the gap and runs to the right edge, so a
    // longer label makes the box narrower.
    EXPECT_EQ(e.x0, l.x1 + gap);
    EXPECT_EQ(e.x1, box.x1);
    Coord2f editSize = FrameMeasure(edit, {300, 60});
    // The top is the upper y, so centring subtracts half the difference: an edit box 10 units
    // taller than the label lowers the label by 5. A label at least as tall as the box stays at
    // the top.
    float top = box.y1 - (editSize.y > size.y ? (editSize.y - size.y) / 2 : 0);
    EXPECT_EQ(l.y1, top);
    Coord2f desired{0, 0};
    FrameMeasureMsg msg{300, 60, &desired};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
    // The width is all that was offered, not label plus box, because the edit box takes whatever
    // is left over.
    EXPECT_EQ(desired, (Coord2f{300, std::max(editSize.y, size.y)}));
    // A label taller than the box sets the height and is not lowered.
    FrameTextDecodedMsg tall{0, u"Name<br>of<br>the<br>guild"};
    // The line breaks make the label several lines high, which turns the comparison of heights
    // around.
    FrameMsgSendToClasses(F(label), FRAME_MSG_TEXT_DECODED, &tall, nullptr);
    size = UiCtlLabelEditGetLabelSize(id);
    ASSERT_GT(size.y, editSize.y);
    // The same message struct is used again, and its result pointer still points at `desired`, so
    // the new height replaces the old one.
    FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
    EXPECT_EQ(desired.y, size.y);
}
