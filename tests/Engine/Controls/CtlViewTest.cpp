/*
 * Hosts a small test page in the scrolling view control and reads back the frame geometry, scroll
 * positions and messages that result. The page answers measure requests from a file-level size, so
 * a test sets that size before it calls View, or calls Relayout after changing it. Messages
 * reaching the page and resize notes sent upward land in file-level vectors, which SetUp empties
 * because they outlive a test. Frame coordinates run upward from the lower left, so a larger y is
 * nearer the top.
 */
#include "CtlRangeTest.h"

namespace {

// The page: wants a size the test sets and logs what reaches its classes.
Coord2f s_ctlViewPageSize{100, 100};
std::vector<std::pair<uint32_t, uintptr_t>> s_ctlViewPageMsgs;
FrameProc s_ctlViewScrollClass = nullptr;

// Measure and scroll class requests are answered here and return at once, so neither reaches the
// log or FrameDefProc. Other messages go on to FrameDefProc, logged or not.
int CtlViewTestPage(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = s_ctlViewPageSize;
        return 0;
    case FRAME_MSG_KEY_FOCUS:
        // The param is kept as a bare integer and not dereferenced, so a small value such as 1 and
        // an address compare the same way, even after the sender's data has gone.
        s_ctlViewPageMsgs.emplace_back(hdr->msgId, reinterpret_cast<uintptr_t>(param));
        break;
    case CTL_VIEW_MSG_GET_SCROLL_CLASS:
        *static_cast<FrameProc*>(result) = s_ctlViewScrollClass;
        return 0;
    default:
        if (hdr->msgId >= FRAME_MSG_EX)
            s_ctlViewPageMsgs.emplace_back(hdr->msgId, reinterpret_cast<uintptr_t>(param));
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int CtlViewTestHeader(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = {msg->availWidth, 20};
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

int CtlViewTestBarSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

std::vector<CtlViewResizedNote> s_ctlViewResized;

} // namespace

class CtlViewTest : public CtlRangeTest {
protected:
    // File-level state survives from one test to the next, hence the resets. The hook copies a
    // resize note by value, so a test can still read it after the notification has returned.
    void SetUp() override {
        CtlRangeTest::SetUp();
        s_ctlViewPageSize = {100, 100};
        s_ctlViewPageMsgs.clear();
        s_ctlViewScrollClass = nullptr;
        s_ctlViewResized.clear();
        g_ctlRangeOnNotify = [](const FrameNotifyMsg& note) {
            if (note.notifyId == CTL_VIEW_NOTIFY_PAGE_RESIZED)
                s_ctlViewResized.push_back(*static_cast<const CtlViewResizedNote*>(note.data));
        };
    }
    // The page class travels in the create data, so the page has been created and measured when
    // the caller looks for bars. s_ctlViewPageSize must hold the wanted size before the call.
    FrameId View(uint32_t style, Coord2f size = {200, 150}) {
        CtlViewFrameCreate page{0, CtlViewTestPage, nullptr};
        return Make(CtlViewProc, style, size, &page);
    }
    static FrameId BarY(FrameId id) { return FrameGetChild(id, CTL_VIEW_CODE_SCROLL_Y); }
    static FrameId BarX(FrameId id) { return FrameGetChild(id, CTL_VIEW_CODE_SCROLL_X); }
    static Rect2f Geometry(FrameId id) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(id, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // Starts from nines, so a field the getter leaves untouched fails a comparison with 0 instead
    // of passing by luck.
    static CtlViewScrollInfo InfoY(FrameId id) {
        CtlViewScrollInfo info{9, 9, 9, 9};
        CtlViewGetScrollInfoY(id, &info);
        return info;
    }
    static Coord2f Offset(FrameId port) {
        return {float(F(port)->rect.m_childOffsetX), float(F(port)->rect.m_childOffsetY)};
    }
    // Writing s_ctlViewPageSize alone tells the view nothing; the invalidation makes it measure
    // again, and Update carries that out before geometry is read.
    static void Relayout(FrameId id) {
        FrameInvalidateLayout(id, 1);
        Update();
    }
};

// The view is 200 by 150. A height of 150.1 gives no bar and 150.2 does, so the slack is about a
// tenth of a unit, not ten percent.
TEST_F(CtlViewTest, BarsAppearOnlyWhenThePageIsMoreThanATenthLarger) {
    struct Case {
        uint32_t style;
        Coord2f page;
        bool barY, barX;
    } cases[] = {
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 150}, false, false},
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 150.1f}, false, false},
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 150.2f}, true, false},
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ALWAYS, {10, 10}, true, false},
        {CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {300, 400}, false, true},
        {CTL_VIEW_STYLE_SCROLL_ON_TOP | CTL_VIEW_STYLE_SCROLL_ON_LEFT, {300, 400}, true, true},
        {0, {300, 400}, false, false}, // no scrolling enabled
    };
    for (const Case& c : cases) {
        s_ctlViewPageSize = c.page;
        FrameId id = View(c.style);
        EXPECT_EQ(BarY(id) != 0, c.barY) << c.style << " " << c.page.y;
        EXPECT_EQ(BarX(id) != 0, c.barX) << c.style << " " << c.page.x;
        FrameDestroy(id);
    }
    // A page that shrinks again drops its bar.
    s_ctlViewPageSize = {100, 300};
    FrameId id = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    ASSERT_TRUE(BarY(id));
    s_ctlViewPageSize = {100, 100};
    Relayout(id);
    EXPECT_FALSE(BarY(id));
    // Opposite sides for one bar are refused by an assertion. EXPECT_DEATH runs the statement in a
    // child process, so the test itself goes on.
    EXPECT_DEATH(View(CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT),
                 "CTL_VIEW_STYLE_SCROLL_ON_LEFT\\) && FrameTestStyles");
    EXPECT_DEATH(View(CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP),
                 "CTL_VIEW_STYLE_SCROLL_ON_BOTTOM\\) && FrameTestStyles");
}

TEST_F(CtlViewTest, BarsHeaderAndPortShareTheViewWithGaps) {
    s_ctlViewPageSize = {500, 400};
    s_ctlViewScrollClass = CtlViewTestBarSkin;
    FrameId id = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM);
    CtlViewCreateHeader(id, 0, CtlViewTestHeader, nullptr);
    Update();
    FrameId header = CtlViewGetHeaderFrame(id);
    ASSERT_TRUE(header);
    EXPECT_EQ(FrameGetChildCode(header), CTL_VIEW_CODE_HEADER);
    // The bars are 12 thick: vertical along the right, horizontal along the bottom.
    Rect2f y = Geometry(BarY(id)), x = Geometry(BarX(id));
    EXPECT_EQ(y.x1, 200);
    EXPECT_EQ(y.x0, 188);
    EXPECT_EQ(y.y1 - y.y0, 150);
    EXPECT_EQ(x.y0, 0);
    EXPECT_EQ(x.y1, 12);
    EXPECT_EQ(x.x1, 184); // short of the vertical bar's gap
    EXPECT_TRUE(FrameHasClass(BarY(id), CtlViewTestBarSkin));
    EXPECT_TRUE(FrameHasClass(BarX(id), CtlViewTestBarSkin));
    EXPECT_TRUE(FrameTestStyles(BarX(id), CTL_SCROLL_STYLE_HORZ));
    // The header on top, then the port over the rest.
    Rect2f h = Geometry(header);
    EXPECT_EQ(h.y1, 150);
    EXPECT_EQ(h.y1 - h.y0, 20);
    FrameId port = FrameGetChild(id, CTL_VIEW_CODE_PORT);
    Rect2f p = Geometry(port);
    // Across, 200 less the bar's 12 and a gap of 4 leaves 184. Upward, the horizontal bar's 12 and
    // the same gap put the lower edge at 16, and the header's 20 off 150 puts the upper edge at
    // 130.
    EXPECT_EQ(p.x0, 0);
    EXPECT_EQ(p.x1, 184);
    EXPECT_EQ(p.y0, 16);
    EXPECT_EQ(p.y1, 130);
    // The vertical bar pages through the port's height over the page's.
    CtlViewScrollInfo info = InfoY(id);
    EXPECT_EQ(info.pageSize, 114u);
    EXPECT_EQ(info.min, 0);
    EXPECT_EQ(info.max, 400);
    // The page's top at the port's top.
    FrameId page = CtlViewGetPageFrame(id);
    Rect2f g = Geometry(page);
    // In port coordinates: at position 0 the page's upper edge meets the port's at 114, and the
    // other 286 of its 400 units hang below.
    EXPECT_EQ(g.y1, 114);
    EXPECT_EQ(g.x0, 0);
    // Hiding the header gives its strip back.
    CtlViewSendMsgFFF3(id, 0);
    Update();
    EXPECT_EQ(Geometry(port).y1, 150);
    FrameId bare = Make(CtlViewProc, 0, {100, 100});
    EXPECT_DEATH(CtlViewSendMsgFFF3(bare, 1), "headerId");
}

TEST_F(CtlViewTest, ScrollingMovesThePageThroughThePort) {
    s_ctlViewPageSize = {100, 1000};
    FrameId id = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    FrameId port = FrameGetChild(id, CTL_VIEW_CODE_PORT);
    EXPECT_EQ(Offset(port).y, 0);
    // The wheel: one step of 32 a notch, eased by the bar.
    Mouse(id, FRAME_MSG_MOUSE_WHEEL, 10, 10, 0, -120);
    // Ten ticks of 0.05 give the easing half a second to come to rest; read sooner, the position
    // could still be short of 32.
    for (int i = 0; i < 10; ++i)
        Tick(0.05f);
    EXPECT_EQ(InfoY(id).pos, 32u);
    EXPECT_EQ(Offset(port).y, 32);
    Mouse(id, FRAME_MSG_MOUSE_WHEEL, 10, 10, 0, 120);
    for (int i = 0; i < 10; ++i)
        Tick(0.05f);
    EXPECT_EQ(InfoY(id).pos, 0u);
    // A position set directly moves the page at once; a step changes the wheel's.
    CtlViewSetScrollY(id, 500);
    EXPECT_EQ(InfoY(id).pos, 500u);
    EXPECT_EQ(Offset(port).y, 500);
    // The step becomes 10, so one notch up from 500 ends at 490 and not at 468.
    CtlViewSetOption(id, 10);
    Mouse(id, FRAME_MSG_MOUSE_WHEEL, 10, 10, 0, 120);
    for (int i = 0; i < 10; ++i)
        Tick(0.05f);
    EXPECT_EQ(InfoY(id).pos, 490u);
    // The bar's own requests: a line is a step, a page the port less a step.
    g_ctlRangeOnNotify = nullptr;
    FrameNotifyParent(BarY(id), CTL_SCROLL_NOTIFY_POS, reinterpret_cast<const void*>(uintptr_t(100)), nullptr);
    EXPECT_EQ(Offset(port).y, 100);
    FrameNotifyParent(BarY(id), CTL_SCROLL_NOTIFY_PAGE_FORWARD, nullptr, nullptr);
    for (int i = 0; i < 10; ++i)
        Tick(0.05f);
    // This gives 240. The port showed 100 to 250 before, so a strip one step high stays in view
    // across the page jump.
    EXPECT_EQ(InfoY(id).pos, 100u + 150 - 10);
    // Horizontal positions move the page left.
    s_ctlViewPageSize = {1000, 100};
    FrameId wide = View(CTL_VIEW_STYLE_SCROLL_ON_BOTTOM);
    CtlViewSetScrollX(wide, 70);
    EXPECT_EQ(Offset(FrameGetChild(wide, CTL_VIEW_CODE_PORT)).x, -70);
}

TEST_F(CtlViewTest, ShowingARectangleScrollsItIntoView) {
    s_ctlViewPageSize = {100, 1000};
    FrameId id = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    // Scrolled to the bottom, a rectangle near the page's top: the position becomes its
    // distance from the top.
    CtlViewSetScrollY(id, 850);
    // Page coordinates also run upward, so the upper edge at 800 lies 1000 - 800 = 200 below the
    // page's top. The port then shows 650 to 800.
    CtlViewShowRect(id, {0, 700, 10, 800});
    EXPECT_EQ(InfoY(id).pos, 200u);
    // Already in view: nothing moves.
    CtlViewShowRect(id, {0, 720, 10, 760});
    EXPECT_EQ(InfoY(id).pos, 200u);
    // Below: the rectangle's bottom at the port's bottom.
    CtlViewShowRect(id, {0, 100.5f, 10, 140});
    // This gives 750, with the port showing 100 to 250. The edge at 100.5 counts as 100, so the
    // rounding does not cut off the rectangle's lower end.
    EXPECT_EQ(InfoY(id).pos, 1000u - 100 - 150);
    EXPECT_DEATH(CtlViewShowRect(id, {0, 10, 10, 5}), "MathRectIsValid");
}

TEST_F(CtlViewTest, HiddenBarsStillScrollButTheWheelIsOff) {
    s_ctlViewPageSize = {100, 1000};
    FrameId id = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    EXPECT_TRUE(F(id)->mouse.m_mask & FRAME_MOUSE_MASK_WHEEL);
    // With 0 the bar frame stays but is hidden, and the wheel bit leaves the view's mouse mask;
    // passing 1 later brings both back.
    CtlViewSetLayoutParam(id, 0);
    Update();
    ASSERT_TRUE(BarY(id));
    EXPECT_FALSE(FrameIsShown(BarY(id)));
    EXPECT_FALSE(F(id)->mouse.m_mask & FRAME_MOUSE_MASK_WHEEL);
    CtlViewSetScrollY(id, 300);
    EXPECT_EQ(Offset(FrameGetChild(id, CTL_VIEW_CODE_PORT)).y, 300);
    CtlViewSetLayoutParam(id, 1);
    Update();
    EXPECT_TRUE(FrameIsShown(BarY(id)));
    EXPECT_TRUE(F(id)->mouse.m_mask & FRAME_MOUSE_MASK_WHEEL);
}

TEST_F(CtlViewTest, ClassMessagesFocusAndNotificationsPassThrough) {
    FrameId id = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    FrameId page = CtlViewGetPageFrame(id);
    ASSERT_TRUE(page);
    EXPECT_EQ(FrameGetParent(page), FrameGetChild(id, CTL_VIEW_CODE_PORT));
    s_ctlViewPageMsgs.clear();
    uint32_t value = 5;
    FrameSendMessage(id, FRAME_MSG_EX, &value, nullptr);
    FrameSendMessage(id, 0x7ffffff0, nullptr, nullptr);
    FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_FOCUS, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    CtlViewSetOption(id, 8); // the view's own: not forwarded
    EXPECT_EQ(s_ctlViewPageMsgs,
              (std::vector<std::pair<uint32_t, uintptr_t>>{{FRAME_MSG_EX, reinterpret_cast<uintptr_t>(&value)},
                                                           {0x7ffffff0, 0},
                                                           {FRAME_MSG_KEY_FOCUS, 1}}));
    // A page's notification reaches the view's parent with its id and data.
    Taken();
    // The page's parent is the port, not the view, so the note has to climb through both before
    // the view's parent sees it.
    FrameNotifyParent(page, 42, reinterpret_cast<const void*>(uintptr_t(7)), nullptr);
    EXPECT_EQ(Taken(), (Notes{{42, 7}}));
    // Replacing the page.
    CtlViewCreatePage(id, 0, CtlViewTestPage, nullptr);
    EXPECT_FALSE(FrameIsValid(page));
    EXPECT_TRUE(CtlViewGetPageFrame(id));
}

TEST_F(CtlViewTest, APageThatChangesSizeIsReportedWithOldAndNewBars) {
    s_ctlViewPageSize = {100, 100};
    FrameId id = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_ALIGN_BOTTOM);
    // A page 100 tall leaves 50 spare in the port; ALIGN_BOTTOM puts that space above the page, so
    // its lower edge is at 0.
    EXPECT_EQ(Geometry(CtlViewGetPageFrame(id)).y0, 0) << "a low page at the bottom";
    s_ctlViewResized.clear();
    s_ctlViewPageSize = {100, 600};
    Relayout(id);
    // The new bar lays the view out once more before the page's rectangle is applied.
    ASSERT_GE(s_ctlViewResized.size(), 1u);
    // The first note is the one that holds the state from before the bar existed; a later one may
    // have the bar on both sides.
    const CtlViewResizedNote& note = s_ctlViewResized[0];
    EXPECT_EQ(note.oldSize.y, 100);
    EXPECT_EQ(note.newSize.y, 600);
    EXPECT_EQ(note.oldY.pageSize, 0u); // no bar before
    EXPECT_EQ(note.newY.max, 600);
    EXPECT_EQ(note.newY.pageSize, 150u);
    EXPECT_EQ(note.newX.pageSize, 0u);
    s_ctlViewResized.clear();
    // Same size again: a layout pass by itself must not report a change.
    Relayout(id);
    EXPECT_TRUE(s_ctlViewResized.empty());
    // The view wants the page's size within what it is given.
    EXPECT_EQ(FrameMeasure(id, {300, 200}).y, 200);
    EXPECT_EQ(FrameMeasure(id, {300, 700}).y, 600);
}
