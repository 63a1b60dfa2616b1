/*
 * Tests a control that shows one of several pages under a row of tabs: selection, notifications,
 * skins, tab layout and measured size. A test builds the control with Pages, fills it with Add,
 * drives it by clicks or messages, and calls Update before it reads placements. Pages and tabs
 * take their sizes from s_ctlPageSizes and the skin from s_ctlPageSkins, so the expected
 * rectangles can be worked out by hand. Both tables are statics that SetUp resets, and a test
 * changes them before it creates the control. Y grows upwards, so the tabs have the highest
 * coordinates.
 */
#include "CtlRangeTest.h"

#include <cfloat>
#include <map>

namespace {

// Pages and tabs that measure what a test gives them (by child code), and skins for the
// control that answer its skin request by the single-tab flag.
std::map<int32_t, Coord2f> s_ctlPageSizes;
// Indexed by the flag in the skin request: 0 for a visible row of tabs, 1 for a single tab that is
// hidden.
CtlPageSkin s_ctlPageSkins[2];
std::vector<uintptr_t> s_ctlPageSkinFlags;
std::vector<CtlPageNotifyMsg> s_ctlPageRelayed;

// Answers the measure from s_ctlPageSizes by child code. Pages have codes from 0 up and tabs the
// complements, so key 2 is a page and key -3 its tab. A code without an entry gets the default
// measure.
int CtlPageTestMeasured(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE: {
        auto it = s_ctlPageSizes.find(FrameGetChildCode(hdr->frameId));
        if (it == s_ctlPageSizes.end())
            break;
        *static_cast<const FrameMeasureMsg*>(param)->desired = it->second;
        return 0;
    }
    // Zero insets, so that no border enters the expected sizes.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
// The same under other names, to tell the skins apart.
int CtlPageTestTabA(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CtlPageTestMeasured(hdr, param, result);
}
int CtlPageTestTabB(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CtlPageTestMeasured(hdr, param, result);
}
// The skin's page classes need no measuring of their own, because Add already creates each page
// with CtlPageTestMeasured. Tabs are created by the control, so their skin classes have to
// measure.
int CtlPageTestPageA(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}
int CtlPageTestPageB(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

int CtlPageTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_PAGE_MSG_GET_SKIN) {
        // The flag travels in the pointer value itself, so param must not be dereferenced.
        uintptr_t flag = reinterpret_cast<uintptr_t>(param);
        s_ctlPageSkinFlags.push_back(flag);
        *static_cast<CtlPageSkin*>(result) = s_ctlPageSkins[flag ? 1 : 0];
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class CtlPageTest : public CtlRangeTest {
protected:
    void SetUp() override {
        CtlRangeTest::SetUp();
        s_ctlPageSizes.clear();
        s_ctlPageSkinFlags.clear();
        s_ctlPageRelayed.clear();
        // The two skins differ only in their procs. Their metrics equal the control's default
        // look, and they are set again for each test because some tests change tabMinWidth or
        // tabGapBelow.
        s_ctlPageSkins[0] = {CtlPageTestPageB, CtlPageTestTabB, 0, 1, 0, 20, 0};
        s_ctlPageSkins[1] = {CtlPageTestPageA, CtlPageTestTabA, 0, 1, 0, 20, 0};
    }
    // The skin class goes on before any page is added, so the first page and tab already get the
    // skin's classes. With skin false the control answers the skin request itself.
    FrameId Pages(uint32_t style, Coord2f size, bool skin = true) {
        FrameId id = Make(CtlPageProc, style, size);
        if (skin)
            FrameAddClass(id, CtlPageTestSkin, static_cast<const void*>(nullptr));
        return id;
    }
    static FrameId Add(FrameId id, int32_t code, uint32_t style = 0) {
        // Static because CtlPageAddPage receives the address of this pointer, which thus stays
        // valid after Add returns.
        static const char16_t* const label = nullptr;
        return CtlPageAddPage(id, &label, style, code, CtlPageTestMeasured, nullptr);
    }
    static Rect2f Placed(FrameId id) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetClientGeometry(id, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // ~code equals -code - 1: page 0 has tab -1 and page 5 has tab -6. Pages and tabs are children
    // of the same control, and the sign keeps their codes from colliding.
    static FrameId Tab(FrameId id, int32_t code) { return FrameGetChild(id, ~code); }
    static int32_t Current(FrameId id) { return int32_t(intptr_t(CtlGetMsg74(id))); }
    // A press is enough to select; no release is sent.
    static void Click(FrameId tab) { Mouse(tab, FRAME_MSG_MOUSE_DOWN, 2, 2, 1); }
};

TEST_F(CtlPageTest, EachPageHasATabCodedAsItsComplement) {
    FrameId id = Pages(0, {300, 200}, false);
    FrameId first = Add(id, 0, 0x4000);
    FrameId second = Add(id, 5);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(FrameGetChildCode(first), 0);
    EXPECT_EQ(FrameGetChildCode(Tab(id, 5)), -6);
    // The control adds 0x200 to the style the page was given. The page's 0x4000 does not reach its
    // tab, as the next check shows.
    EXPECT_EQ(FrameGetStyle(first), 0x4000u | 0x200u);
    EXPECT_EQ(FrameGetStyle(Tab(id, 0)), 0x10100u);
    EXPECT_TRUE(FrameHasClass(Tab(id, 0), CtlBtnProc));
    // The first page is current, without a notification.
    EXPECT_EQ(Current(id), 0);
    EXPECT_TRUE(FrameIsShown(first));
    EXPECT_FALSE(FrameIsShown(second));
    EXPECT_EQ(CtlGetMsg73Raw(Tab(id, 0)), 1u);
    EXPECT_EQ(CtlGetMsg73Raw(Tab(id, 5)), 0u);
    EXPECT_EQ(FrameGetLayer(Tab(id, 0)), 1);
    EXPECT_EQ(FrameGetLayer(Tab(id, 5)), -1);
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(CtlPageQuery75(id, 5), second);
    // The query takes a tab code and returns the page code, here ~(-6) = 5. The key is widened
    // through intptr_t to keep its sign.
    EXPECT_EQ(int32_t(intptr_t(CtlGetByMsg76(id, uintptr_t(intptr_t(-6))))), 5);
    FrameSendMessage(id, CTL_PAGE_MSG_DISABLE_TAB, reinterpret_cast<const void*>(intptr_t(5)),
                     nullptr);
    EXPECT_EQ(CtlPageQuery77(id, 5), 0u);
    FrameSendMessage(id, CTL_PAGE_MSG_ENABLE_TAB, reinterpret_cast<const void*>(intptr_t(5)),
                     nullptr);
    EXPECT_EQ(CtlPageQuery77(id, 5), 1u);
    // The default look: 20-high tabs along the top, one apart; pages below them.
    Update();
    // The control is 200 high and the tabs 20, so the row starts at 200 - 20 = 180 and the pages
    // fill 0 to 180.
    EXPECT_EQ(Placed(Tab(id, 0)).y0, 180);
    EXPECT_EQ(Placed(Tab(id, 5)).x0, Placed(Tab(id, 0)).x1 + 1);
    EXPECT_EQ(Placed(first), (Rect2f{0, 0, 300, 180}));
    EXPECT_EQ(Placed(second), (Rect2f{0, 0, 300, 180}));
    CtlPageSkin skin{};
    FrameSendMessage(id, CTL_PAGE_MSG_GET_SKIN, nullptr, &skin);
    EXPECT_EQ((std::vector<float>{skin.tabLeft, skin.tabGap, skin.tabGapBelow, skin.tabHeight,
                                  skin.tabMinWidth}),
              (std::vector<float>{0, 1, 0, 20, 0}));
    EXPECT_FALSE(skin.pageProc || skin.tabProc);
    auto word = [](intptr_t v) { return reinterpret_cast<const void*>(v); };
    uintptr_t out = 0;
    // A page code of -1 would fall among the tab codes, so adding it must assert. EXPECT_DEATH
    // runs its statement in a child process, which leaves this control as it was for the checks
    // that follow.
    CtlPageAddMsg bad{nullptr, 0, -1, nullptr, nullptr};
    EXPECT_DEATH(FrameSendMessage(id, CTL_PAGE_MSG_ADD_PAGE, &bad, &out),
                 "!IsBtnCode\\(item.code\\)");
    EXPECT_DEATH(FrameSendMessage(id, CTL_PAGE_MSG_GET_PAGE_CODE, word(3), &out),
                 "IsBtnCode\\(btnCode\\)");
    EXPECT_DEATH(FrameSendMessage(id, CTL_PAGE_MSG_GET_PAGE_FRAME, word(-1), &out),
                 "!IsBtnCode\\(pageCode\\)");
    EXPECT_DEATH(FrameSendMessage(id, CTL_PAGE_MSG_SELECT, word(-2), nullptr),
                 "!IsBtnCode\\(code\\)");
    // 9 is a valid page code, but no page has it. Selecting it must assert rather than do nothing.
    EXPECT_DEATH(FrameSendMessage(id, CTL_PAGE_MSG_SELECT, word(9), nullptr), "itemFrame");
    EXPECT_DEATH(FrameSendMessage(id, CTL_PAGE_MSG_IS_TAB_ENABLED, word(9), &out), "btnFrame");
    EXPECT_DEATH(FrameSendMessage(id, CTL_PAGE_MSG_GET_CURRENT, nullptr, nullptr), "code");
    EXPECT_DEATH(FrameSendMessage(id, CTL_PAGE_MSG_GET_PAGE_CODE, word(-1), nullptr), "pageCode");
}

TEST_F(CtlPageTest, ATabClickSelectsAndTellsTheSelectMessageDoesNot) {
    FrameId id = Pages(0, {300, 200});
    FrameId first = Add(id, 0);
    FrameId second = Add(id, 5);
    Click(Tab(id, 5));
    EXPECT_EQ(Taken(), (Notes{{CTL_PAGE_NOTIFY_SELECTED, 5}}));
    EXPECT_EQ(Current(id), 5);
    EXPECT_FALSE(FrameIsShown(first));
    EXPECT_TRUE(FrameIsShown(second));
    EXPECT_EQ(CtlGetMsg73Raw(Tab(id, 0)), 0u);
    EXPECT_EQ(CtlGetMsg73Raw(Tab(id, 5)), 1u);
    EXPECT_EQ(FrameGetLayer(Tab(id, 0)), -1);
    EXPECT_EQ(FrameGetLayer(Tab(id, 5)), 1);
    // The current page's tab says nothing.
    Click(Tab(id, 5));
    EXPECT_TRUE(Taken().empty());
    FrameSendMessage(id, CTL_PAGE_MSG_SELECT, reinterpret_cast<const void*>(intptr_t(0)), nullptr);
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(Current(id), 0);
    EXPECT_TRUE(FrameIsShown(first));
    // A page's notifications come relayed.
    g_ctlRangeOnNotify = [](const FrameNotifyMsg& note) {
        if (note.notifyId == CTL_PAGE_NOTIFY_PAGE)
            s_ctlPageRelayed.push_back(*static_cast<const CtlPageNotifyMsg*>(note.data));
    };
    int data = 0;
    // Page 5 is hidden at this point, since page 0 was selected above, so the relay does not
    // depend on being current. The control wraps the notification under its own id and adds the
    // page code; the inner id 9 and the data pointer pass through unchanged.
    FrameNotifyParent(second, 9, &data, nullptr);
    Notes relayed = Taken();
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].first, CTL_PAGE_NOTIFY_PAGE);
    ASSERT_EQ(s_ctlPageRelayed.size(), 1u);
    EXPECT_EQ(s_ctlPageRelayed[0].pageCode, 5);
    EXPECT_EQ(s_ctlPageRelayed[0].notifyId, 9u);
    EXPECT_EQ(s_ctlPageRelayed[0].data, &data);
}

TEST_F(CtlPageTest, ASingleTabHidesUntilASecondPageComes) {
    FrameId id = Pages(CTL_PAGE_STYLE_HIDE_SINGLE_TAB, {300, 200});
    FrameId first = Add(id, 0);
    Update();
    EXPECT_FALSE(FrameIsShown(Tab(id, 0)));
    EXPECT_EQ(Placed(first), (Rect2f{0, 0, 300, 200})) << "no tab row";
    EXPECT_TRUE(FrameHasClass(Tab(id, 0), CtlPageTestTabA));
    EXPECT_TRUE(FrameHasClass(first, CtlPageTestPageA));
    // The second page changes the skin flag from 1 to 0. The control must then replace the classes
    // on the existing page and tab as well, not only use the new skin for the new ones.
    FrameId second = Add(id, 1);
    Update();
    EXPECT_TRUE(FrameIsShown(Tab(id, 0)));
    EXPECT_TRUE(FrameIsShown(Tab(id, 1)));
    for (FrameId frame : {Tab(id, 0), Tab(id, 1)}) {
        EXPECT_TRUE(FrameHasClass(frame, CtlPageTestTabB));
        EXPECT_FALSE(FrameHasClass(frame, CtlPageTestTabA));
    }
    for (FrameId frame : {first, second}) {
        EXPECT_TRUE(FrameHasClass(frame, CtlPageTestPageB));
        EXPECT_FALSE(FrameHasClass(frame, CtlPageTestPageA));
    }
    EXPECT_EQ(Placed(first), (Rect2f{0, 0, 300, 180}));
    // Without the style one tab shows, with the row's look.
    FrameId plain = Pages(0, {300, 200});
    Add(plain, 0);
    Update();
    EXPECT_TRUE(FrameIsShown(Tab(plain, 0)));
    EXPECT_TRUE(FrameHasClass(Tab(plain, 0), CtlPageTestTabB));
}

TEST_F(CtlPageTest, TabsShrinkToACapThatFitsTheRow) {
    // Tabs fit when their widths plus one gap per tab stay within the available width: 10 + 20 + 2
    // = 32 fits in 32 but not in 31.5. FLT_MAX means no cap. In the overflowing cases here the cap
    // is the available width over the count, as in 150 / 3 = 50 or 31.5 / 2 = 15.75. The empty
    // list must give FLT_MAX without dividing by its count.
    const struct {
        std::vector<float> natural;
        float available, gap, cap;
    } cases[] = {
        {{100, 60, 40}, 150, 1, 50},  {{10, 20}, 100, 1, FLT_MAX}, // they fit
        {{10, 20}, 32, 1, FLT_MAX},                                // exactly
        {{10, 20}, 31.5f, 1, 15.75f}, {{100, 100}, 150, 0, 75},    // equal widths
        {{100, 60}, 0, 1, 0},                                      // no room
        {{50, 50, 50}, 0, 1, 0},                                   // no room, equal widths
        {{0, 0}, 1, 1, 0.5f},                                      // the gaps alone overflow
        {{}, 0, 1, FLT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            CtlPageTabWidthCap(uint32_t(c.natural.size()), c.natural.data(), c.available, c.gap),
            c.cap)
            << c.natural.size() << " in " << c.available;
    }
    // Through the layout: widths 50, 50, 40; a minimum width raises the narrow one.
    s_ctlPageSizes = {{-1, {100, 20}}, {-2, {60, 20}}, {-3, {40, 20}}};
    for (float least : {0.0f, 45.0f}) {
        s_ctlPageSkins[0].tabMinWidth = least;
        FrameId id = Pages(0, {150, 100});
        for (int32_t code : {0, 1, 2})
            Add(id, code);
        Update();
        EXPECT_EQ(Placed(Tab(id, 0)), (Rect2f{0, 80, 50, 100})) << least;
        EXPECT_EQ(Placed(Tab(id, 1)), (Rect2f{51, 80, 101, 100})) << least;
        // The minimum applies after the cap: the last tab ends at 102 + 40 = 142, or at 102 + 45 =
        // 147 with the minimum.
        EXPECT_EQ(Placed(Tab(id, 2)), (Rect2f{102, 80, 102 + std::max(40.0f, least), 100}))
            << least;
        FrameDestroy(id);
    }
}

TEST_F(CtlPageTest, MultipleRowsWrapAndCountInTheMeasure) {
    s_ctlPageSizes = {{-1, {100, 20}}, {-2, {60, 20}}, {-3, {40, 20}},
                      {-4, {200, 20}}, {0, {120, 80}}, {1, {90, 50}}};
    s_ctlPageSkins[0].tabGapBelow = 2;
    FrameId id = Pages(CTL_PAGE_STYLE_MULTIROW, {150, 200});
    for (int32_t code : {0, 1, 2})
        Add(id, code);
    Update();
    // Tabs keep their full width and wrap instead of shrinking. After the first, 100 + 1 + 60 =
    // 161 exceeds 150, so the second starts a row below, and the third follows it at 60 + 1 = 61.
    // The pages end at 160 - 2 = 158 because of tabGapBelow.
    EXPECT_EQ(Placed(Tab(id, 0)), (Rect2f{0, 180, 100, 200}));
    EXPECT_EQ(Placed(Tab(id, 1)), (Rect2f{0, 160, 60, 180}));
    EXPECT_EQ(Placed(Tab(id, 2)), (Rect2f{61, 160, 101, 180}));
    EXPECT_EQ(Placed(FrameGetChild(id, 0)), (Rect2f{0, 0, 150, 158}));
    // Pages' largest size, one tab height for the row and one for the extra row.
    EXPECT_EQ(FrameMeasure(id, {500, 500}), (Coord2f{120, 120}));
    // A tab wider than the row takes a row of its own, with no empty one above it.
    FrameId wide = Pages(CTL_PAGE_STYLE_MULTIROW, {150, 200});
    Add(wide, 3);
    Add(wide, 0);
    Update();
    EXPECT_EQ(Placed(Tab(wide, 3)), (Rect2f{0, 180, 200, 200}));
    EXPECT_EQ(Placed(Tab(wide, 0)), (Rect2f{0, 160, 100, 180}));
}

TEST_F(CtlPageTest, TheMeasureCanFollowTheCurrentPage) {
    // Page 0 is the wider and page 1 the taller, so the largest size, 120 by 80, belongs to
    // neither page alone. With the 20-high row that measures 120 by 100.
    s_ctlPageSizes = {{0, {120, 50}}, {1, {90, 80}}};
    const struct {
        uint32_t style;
        Coord2f wanted;
    } cases[] = {
        {0, {120, 100}},
        {CTL_PAGE_STYLE_FIT_CURRENT_H, {120, 70}},
        {CTL_PAGE_STYLE_FIT_CURRENT_W, {120, 100}},
        {CTL_PAGE_STYLE_FIT_CURRENT_H | CTL_PAGE_STYLE_FIT_CURRENT_W, {120, 70}},
        {CTL_PAGE_STYLE_HIDE_SINGLE_TAB, {120, 100}},
    };
    for (const auto& c : cases) {
        FrameId id = Pages(c.style, {300, 200});
        Add(id, 0);
        Add(id, 1);
        Update();
        EXPECT_EQ(FrameMeasure(id, {500, 500}), c.wanted) << c.style;
        // Page 0 alone cannot prove the width style, because its 120 is also the largest width.
        // Only page 1 does, with 90. The height style shows before the switch, as 50 + 20 = 70;
        // afterwards 80 + 20 = 100 equals the default.
        FrameSendMessage(id, CTL_PAGE_MSG_SELECT, reinterpret_cast<const void*>(intptr_t(1)),
                         nullptr);
        Coord2f current = FrameMeasure(id, {500, 500});
        if (c.style & CTL_PAGE_STYLE_FIT_CURRENT_W) {
            EXPECT_EQ(current.x, 90) << c.style;
        }
        if (c.style & CTL_PAGE_STYLE_FIT_CURRENT_H) {
            EXPECT_EQ(current.y, 100) << c.style;
        }
        FrameDestroy(id);
    }
    // One page with its tab hidden: no tab row counted.
    FrameId single = Pages(CTL_PAGE_STYLE_HIDE_SINGLE_TAB, {300, 200});
    Add(single, 0);
    EXPECT_EQ(FrameMeasure(single, {500, 500}), (Coord2f{120, 50}));
}
