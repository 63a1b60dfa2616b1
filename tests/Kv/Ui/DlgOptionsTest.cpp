// The options window: its pages by variant (scrolling, plain, missing), the page it opens
// on and remembers, the customisation broadcast, the version line and its stored place.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Base/Os/Product.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Options/DlgOptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Opens the options window under the fixture's parent frame and checks which pages exist, which
// page it starts on, what it broadcasts, its version line and where its place is stored.
// Pass-through page procedures stand in for the five real pages, so the tests see only the
// window's own structure. A listener and a spy record messages in file-level variables, which
// outlive a test and must be reset before use. Open replaces the previous window, so whatever a
// reopened window still knows was kept outside it.
std::vector<uintptr_t> s_dlgOptionsTestCustomize;

// The message carries its value in the pointer itself, so it is stored as a number and never
// dereferenced. Every message still goes on to the default handler.
int DlgOptionsTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_OPTIONS_CUSTOMIZE)
        s_dlgOptionsTestCustomize.push_back(reinterpret_cast<uintptr_t>(param));
    return FrameDefProc(hdr, param, result);
}

// Size changes the version line reports to the window.
uint32_t s_dlgOptionsTestVersionResized;

// Runs as an extra class on the options window, the parent that receives the child's notification.
// It passes everything on, so counting does not change how the window behaves.
int DlgOptionsTestVersionSpy(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode == DLG_OPTIONS_CHILD_VERSION && notify->notifyId == FRAME_NOTIFY_CHILD_SIZE)
            ++s_dlgOptionsTestVersionResized;
    }
    return FrameDefProc(hdr, param, result);
}

// Adds no behaviour: it exists as a distinct address that FrameHasClass can look for.
int DlgOptionsTestPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

class DlgOptionsTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        // The page procedures must be in place before a window opens. The last page is reset too,
        // because it survives both windows and tests.
        for (uint32_t index = 0; index < DLG_OPTIONS_PAGES; ++index)
            DlgOptionsTestSetPageProc(index, DlgOptionsTestPageProc);
        DlgOptionsTestSetLastPage(0);
        // Child code 7 keeps the listener apart from the window, which Open finds and destroys
        // under code 1.
        m_listener = FrameCreate(m_parent, 0, 7, DlgOptionsTestListener, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_OPTIONS_CUSTOMIZE);
        s_dlgOptionsTestCustomize.clear();
    }
    void TearDown() override {
        for (uint32_t index = 0; index < DLG_OPTIONS_PAGES; ++index)
            DlgOptionsTestSetPageProc(index, nullptr);
        DlgOptionsTestSetLastPage(0);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Destroys the window of the previous call first, so a frame id from an earlier Open must not
    // be used afterwards.
    FrameId Open(uint32_t style) {
        if (FrameId old = FrameGetChild(m_parent, 1))
            FrameDestroy(old);
        return DlgOptionsCreate(m_parent, style, 1);
    }
    static FrameId Pages(FrameId options) {
        return FrameGetChild(options, DLG_OPTIONS_CHILD_PAGES);
    }
    static int32_t Current(FrameId options) {
        uintptr_t word = 0;
        FrameSendMessage(Pages(options), CTL_PAGE_MSG_GET_CURRENT, nullptr, &word);
        // Going through the signed type of pointer width keeps a negative page number negative.
        return int32_t(intptr_t(word));
    }
    // What the page control tells its parent on a tab click.
    static void Choose(FrameId options, uint32_t page) {
        // The control is switched before its parent is told, so both agree on the page when the
        // window handles the notification. The page number travels as the pointer's value.
        FrameSendMessage(Pages(options), CTL_PAGE_MSG_SELECT,
                         reinterpret_cast<const void*>(uintptr_t(page)), nullptr);
        FrameNotifyParent(Pages(options), CTL_PAGE_NOTIFY_SELECTED,
                          reinterpret_cast<const void*>(uintptr_t(page)), nullptr);
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_listener = 0;
};

TEST_F(DlgOptionsTest, PagesByVariant) {
    EXPECT_EQ(DlgOptionsGetPage(0).tabText, 38697u);
    EXPECT_EQ(DlgOptionsGetPage(1).tabText, 38700u);
    EXPECT_EQ(DlgOptionsGetPage(2).tabText, 38701u);
    EXPECT_EQ(DlgOptionsGetPage(3).tabText, 38699u);
    EXPECT_EQ(DlgOptionsGetPage(4).tabText, 38698u);
    struct Case {
        uint32_t style;
        bool present[DLG_OPTIONS_PAGES];
    };
    // 0x1020 is 0x20 plus the pregame bit 0x1000, which drops pages 3 and 4.
    const Case cases[] = {
        {0x20, {true, true, true, true, true}},
        {0x1020, {true, true, true, false, false}},
    };
    for (const Case& c : cases) {
        FrameId options = Open(c.style);
        ASSERT_TRUE(FrameIsValid(options)) << c.style;
        EXPECT_TRUE(FrameHasClass(options, UiCtlDlgProc));
        FrameId pages = Pages(options);
        ASSERT_TRUE(FrameHasClass(pages, UiCtlPageFrameProc));
        for (uint32_t index = 0; index < DLG_OPTIONS_PAGES; ++index) {
            SCOPED_TRACE(testing::Message() << "style " << c.style << " page " << index);
            EXPECT_EQ(CtlPageQuery77(pages, int32_t(index)) != 0, c.present[index]);
            // An absent page still has a valid frame, but that frame carries neither the page's
            // procedure nor a scrolling view.
            FrameId page = CtlPageQuery75(pages, int32_t(index));
            ASSERT_TRUE(FrameIsValid(page));
            if (!c.present[index]) {
                EXPECT_FALSE(FrameHasClass(page, DlgOptionsTestPageProc));
                EXPECT_FALSE(FrameHasClass(page, UiCtlViewProc));
            } else if (DlgOptionsGetPage(index).scrolling) {
                ASSERT_TRUE(FrameHasClass(page, UiCtlViewProc));
                // In a scrolling page the procedure sits deeper: the view holds a frame list, and
                // the list's child 0 runs it. A plain page runs it directly.
                FrameId list = CtlViewGetPageFrame(page);
                ASSERT_TRUE(FrameHasClass(list, CtlFrameListProc));
                EXPECT_TRUE(FrameHasClass(FrameGetChild(list, 0), DlgOptionsTestPageProc));
            } else {
                EXPECT_TRUE(FrameHasClass(page, DlgOptionsTestPageProc));
                EXPECT_FALSE(FrameHasClass(page, UiCtlViewProc));
            }
        }
    }
    // Pages 0..2 scroll, 3 and 4 do not; only 0..2 are in the pregame window.
    for (uint32_t index = 0; index < DLG_OPTIONS_PAGES; ++index) {
        EXPECT_EQ(DlgOptionsGetPage(index).scrolling, index < 3) << index;
        EXPECT_EQ(DlgOptionsGetPage(index).pregame, index < 3) << index;
    }
}

TEST_F(DlgOptionsTest, TheLastPageIsRememberedAndTheCustomisationPageIsNot) {
    FrameId options = Open(0x20);
    EXPECT_EQ(Current(options), 0);
    Choose(options, 2);
    EXPECT_EQ(DlgOptionsGetLastPage(), 2u);
    Choose(options, 4);
    EXPECT_EQ(DlgOptionsGetLastPage(), 4u);
    Choose(options, 3);
    // Page 4 broadcasts 1 and the others 0. Opening on page 0 gives the first 0, then choosing 2,
    // 4 and 3 gives 0, 1, 0.
    EXPECT_EQ(s_dlgOptionsTestCustomize, (std::vector<uintptr_t>{0, 0, 1, 0}));

    options = Open(0x20);
    EXPECT_EQ(Current(options), 3);
    // Drops what the reopening above sent, so the next check sees only the window opened with
    // 0x2020.
    s_dlgOptionsTestCustomize.clear();
    options = Open(0x2020); // the customisation page, without changing the last page
    EXPECT_EQ(Current(options), 4);
    Choose(options, 1);
    // Bit 0x2000 makes the window open on page 4 and also stops later choices from being
    // remembered, so the 3 chosen earlier stays.
    EXPECT_EQ(DlgOptionsGetLastPage(), 3u);
    EXPECT_EQ(s_dlgOptionsTestCustomize, (std::vector<uintptr_t>{1, 0}));

    // The pregame window has no page 3: it opens on the first.
    options = Open(0x1020);
    EXPECT_EQ(Current(options), 0);
    // Page 2 does exist in the pregame window, so there the remembered page is used.
    DlgOptionsTestSetLastPage(2);
    options = Open(0x1020);
    EXPECT_EQ(Current(options), 2);
}

TEST_F(DlgOptionsTest, TheVersionLineNamesTheBuildAndTheProduct) {
    FrameId options = Open(0x20);
    TArray<char16_t> coded;
    FrameSendMessage(FrameGetChild(options, DLG_OPTIONS_CHILD_VERSION),
                     CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    // The list has no separate count; TEXT_PARAM_END closes it. The encoded form is compared, not
    // the displayed text.
    const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, BuildGetId()),
                                TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, ProductGetShortName()),
                                TEXT_PARAM_END};
    const std::u16string want = TextEncodeIdParams(1346, params);
    // The control's array may end in a zero, which the expected string lacks, so one is cut off: 5
    // units ending in zero compare as 4. Count is tested first because Count() - 1 on an empty
    // array would index out of range.
    EXPECT_EQ(std::u16string(coded.Ptr(), coded.Count() && !coded[coded.Count() - 1]
                                              ? coded.Count() - 1
                                              : coded.Count()),
              want);
}

TEST_F(DlgOptionsTest, TheVersionLineIsInTextFormat16) {
    // The text control lays its text out again only when the format changes: asking for
    // format 16 again must change nothing, any other format must.
    FrameId options = Open(0x20);
    // The spy joins after the window is built, and the counter is cleared below, so size changes
    // during creation do not count.
    FrameAddClass(options, DlgOptionsTestVersionSpy, nullptr);
    FrameId version = FrameGetChild(options, DLG_OPTIONS_CHILD_VERSION);
    s_dlgOptionsTestVersionResized = 0;
    FrameSendMessage(version, CTL_TEXT_MSG_SET_FLAGS, reinterpret_cast<const void*>(uintptr_t(16)), nullptr);
    EXPECT_EQ(s_dlgOptionsTestVersionResized, 0u);
    FrameSendMessage(version, CTL_TEXT_MSG_SET_FLAGS, reinterpret_cast<const void*>(uintptr_t(0)), nullptr);
    EXPECT_EQ(s_dlgOptionsTestVersionResized, 1u);
}

TEST_F(DlgOptionsTest, TheWindowStoresItsPlaceAndOpensThere) {
    struct Case {
        uint32_t style, pref, other;
    };
    // Each variant has its own preference: 69 for the normal window, 70 for pregame. The other one
    // is read before and after to show that saving does not touch its flags.
    for (const Case& c : {Case{0x20, 69, 70}, Case{0x1020, 70, 69}}) {
        SCOPED_TRACE(c.style);
        PrefWindow before;
        PrefGetWindow(c.other, &before);
        FrameId options = Open(c.style);
        FrameSetRect(options, {40, 60}, {300, 200});
        Update();
        PrefWindow stored;
        for (bool visible : {false, true}) {
            PrefSetWindowVisible(c.pref, visible);
            // Sends the end-of-move message straight to the window's classes, which makes it save
            // its place without a real drag.
            FrameMsgSendToClasses(FrameFromId(options), FRAME_MSG_NONCLIENT_MOVE_END, nullptr,
                                  nullptr);
            PrefGetWindow(c.pref, &stored);
            // The lowest bit is visibility: 12 when hidden, 13 when visible. Saving the place must
            // keep the value set just before.
            EXPECT_EQ(stored.flags, visible ? 13u : 12u);
        }
        // The preference stores edges, not a size, with y growing upward: right is 40 + 300 = 340
        // and top is 60 + 200 = 260.
        EXPECT_FLOAT_EQ(stored.left, 40);
        EXPECT_FLOAT_EQ(stored.bottom, 60);
        EXPECT_FLOAT_EQ(stored.right, 340);
        EXPECT_FLOAT_EQ(stored.top, 260);
        PrefWindow after;
        PrefGetWindow(c.other, &after);
        EXPECT_EQ(after.flags, before.flags);

        // This window gets no FrameSetRect, so its geometry can only come from the stored
        // preference.
        options = Open(c.style);
        Update();
        Coord2f pos = {}, size = {};
        FrameGetClientGeometry(options, &pos, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, 40);
        EXPECT_FLOAT_EQ(pos.y, 60);
        EXPECT_FLOAT_EQ(size.x, 300);
        EXPECT_FLOAT_EQ(size.y, 200);
    }
}

} // namespace
