// The page-turning book in the book window over the game feeder: pointer sequences in the
// book's pixels turn its pages, the context clock and update ticks drive the turn, the
// sounds go to the book's sound seam; the sheets make the page and contents halves.
#include "Kv/Ui/Game/Book/BkFeedTest.h"

#include "Kv/Ui/Game/Book/BkButton.h"
#include "Kv/Ui/Game/Book/BkPage.h"
#include "Kv/Ui/Game/Book/BkToc.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <cmath>

namespace {

constexpr uint32_t BK_B_BOOK = 12, BK_B_LONG = 13;
// Four pages: page 1 the carried item's (removable), then pages that are no items.
const ConstItemBookPage s_bkBookPages[] = {{BK_T_PAGE_MODEL, 0, 4, 0},
                                           {BK_PAGE_MODEL_NONE, 1, 0, 0},
                                           {BK_PAGE_MODEL_NONE, 2, 0, 0},
                                           {BK_PAGE_MODEL_NONE, 3, 0, 0}};
ConstItemBookPage s_bkBookLong[14];

} // namespace

class BkBookTest : public BkMainTest {
protected:
    void SetUp() override {
        BkMainTest::SetUp();
        for (uint32_t i = 0; i < std::size(s_bkBookLong); ++i)
            s_bkBookLong[i] = {BK_PAGE_MODEL_NONE, i, 0, 0};
        s_bkBooks[BK_B_BOOK] = {BK_B_BOOK, 0, 3, 77031, 0, s_bkBookPages, s_bkBookPages + 4};
        s_bkBooks[BK_B_LONG] = {BK_B_LONG, 0, 0, 100298, 0, s_bkBookLong, s_bkBookLong + 14};
        TimeUseContextClock();
        FrameComputeScale(1024, 768);
    }
    void TearDown() override {
        BkMainTest::TearDown();
        TimeUseSystemClock();
    }

    void OpenBook(uint32_t book, uint32_t mask) {
        BookItem(60, book, mask);
        Open(60);
        ASSERT_TRUE(IsOpen());
        FrameSetRect(m_window, {0, 0}, {512, 450});
        FrameLayoutRun();
    }
    BkTurner& Turner() { return *BkBookGetTurner(Book()); }
    void Mouse(uint32_t msg, float x, float y, uint32_t held) {
        const FrameMouseMsg mouse = {0, 0, x, y, 1, held, 0};
        FrameMsgSendToClasses(FrameFromId(Book()), msg, &mouse, nullptr);
    }
    void Press(float x, float y) { Mouse(FRAME_MSG_MOUSE_DOWN, x, y, 1); }
    void Move(float x, float y) { Mouse(FRAME_MSG_MOUSE_MOVE, x, y, 1); }
    void Release(float x, float y) { Mouse(FRAME_MSG_MOUSE_UP, x, y, 0); }
    // Update turns of 1/60 s, the clock stepped with them.
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            TimeAdvance(16);
            const FrameUpdateMsg update = {1.0f / 60, 1.0f / 60};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
        }
    }
    FrameId Sheet(int32_t code) const { return FrameGetChild(Book(), code); }
    // The sheet showing the page, and whether it holds the halves of that kind of page.
    FrameId SheetOf(int32_t page) {
        for (int32_t code : {0, 1})
            if (Turner().m_sheets[code].page == page)
                return Sheet(code);
        return 0;
    }
    static bool Has(FrameId sheet, int32_t child) { return FrameGetChild(sheet, child) != 0; }
    static bool Shown(FrameId sheet, int32_t child) {
        const FrameId frame = FrameGetChild(sheet, child);
        return frame && FrameIsShown(frame);
    }
    static Rect2f Placed(FrameId frame) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(frame, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
};

// Opening: the sheets, the buttons, the contents halves of page 0 with their ranges.
TEST_F(BkBookTest, OpensAtTheContentsWithBothColumns) {
    OpenBook(BK_B_BOOK, 0b0001);
    EXPECT_EQ(FrameMeasure(Book(), {0, 0}), (Coord2f{512, 450}));
    for (int32_t code : {0, 1, 2, 3})
        EXPECT_TRUE(FrameGetChild(Book(), code)) << code;
    EXPECT_EQ(Placed(FrameGetChild(Book(), BkBookChild::CLOSE)), (Rect2f{506, 380, 570, 416}));
    EXPECT_EQ(Placed(FrameGetChild(Book(), BkBookChild::CONTENTS)), (Rect2f{-58, 380, 6, 416}));
    EXPECT_TRUE(BkArtHasMaterial(BK_ART_CURL_LEFT));
    const FrameId sheet = Sheet(0);
    EXPECT_EQ(Turner().m_sheets[0].page, 0);
    EXPECT_TRUE(Has(sheet, BkSheetChild::TOC_LEFT) && Has(sheet, BkSheetChild::TOC_RIGHT));
    EXPECT_FALSE(Has(sheet, BkSheetChild::LEFT) || Has(sheet, BkSheetChild::RIGHT));
    EXPECT_FALSE(Shown(sheet, BkSheetChild::CURL_LEFT) || Shown(sheet, BkSheetChild::CURL_RIGHT));
    EXPECT_FALSE(Has(Sheet(1), BkSheetChild::TOC_LEFT) || Has(Sheet(1), BkSheetChild::LEFT));
    // A book of 5 pages: pages 1..4 on the left, the empty range 5..5 on the right.
    const auto entries = [&](int32_t column) {
        const FrameId half = FrameGetChild(FrameGetChild(sheet, column), 0);
        const FrameId view = FrameGetChild(half, BkTocHalfChild::VIEW);
        uint32_t count = 0;
        for (int32_t page = 0; page < 20; ++page)
            count += FrameIsShown(view) &&
                     CtlFrameListGetItemFrameId(CtlViewGetPageFrame(view), page) != 0;
        return count;
    };
    EXPECT_EQ(entries(BkSheetChild::TOC_LEFT), 4u);
    EXPECT_EQ(entries(BkSheetChild::TOC_RIGHT), 0u);
    EXPECT_TRUE(s_bkSounds.empty());
}

// A click on a corner turns; the turning sheet shows the page, the open one lets go.
TEST_F(BkBookTest, CornerClickTurnsWithATurnSound) {
    OpenBook(BK_B_BOOK, 0b0001);
    Press(480, 30);
    Release(480, 30);
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{BK_SOUND_TURN});
    Ticks(1);
    // Mid-turn: page 1 on the turning sheet with its page halves and curl shading.
    const FrameId turning = SheetOf(1);
    ASSERT_TRUE(turning);
    EXPECT_TRUE(Has(turning, BkSheetChild::LEFT) && Has(turning, BkSheetChild::RIGHT));
    EXPECT_EQ(FrameGetLayer(turning), 0);
    EXPECT_EQ(FrameGetLayer(SheetOf(0)), -1);
    Ticks(120);
    EXPECT_EQ(Turner().m_pageFront, 1);
    EXPECT_EQ(Turner().m_backPage, -1);
    EXPECT_FALSE(SheetOf(0)) << "no sheet keeps page 0";
    const FrameId open = SheetOf(1);
    EXPECT_TRUE(Shown(open, BkSheetChild::LEFT) && Shown(open, BkSheetChild::RIGHT));
    EXPECT_FALSE(Has(open, BkSheetChild::TOC_LEFT));
    FrameLayoutRun();
    EXPECT_EQ(Placed(FrameGetChild(open, BkSheetChild::LEFT)), (Rect2f{0.5f, 0, 256.5f, 450}));
    EXPECT_EQ(Placed(FrameGetChild(open, BkSheetChild::RIGHT)), (Rect2f{256, 0, 512, 450}));
    const FrameId other = Sheet(open == Sheet(0) ? 1 : 0);
    EXPECT_FALSE(Has(other, BkSheetChild::LEFT) || Has(other, BkSheetChild::TOC_LEFT));
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{BK_SOUND_TURN}) << "one sound per turn";
}

// A drag in the right half that is let go early settles back, slowly it sounds the settle.
TEST_F(BkBookTest, DragTurnsOnlyPastTheThreshold) {
    OpenBook(BK_B_BOOK, 0b0001);
    Press(400, 200);
    Move(340, 200);
    Ticks(60);
    const FrameId turning = SheetOf(1);
    ASSERT_TRUE(turning);
    // The sheet follows the pointer: half width (512 - position) / 2.
    FrameLayoutRun();
    const float position = Turner().m_position;
    EXPECT_EQ(position, 340) << "snapped within a unit";
    const Rect2f left = Placed(FrameGetChild(turning, BkSheetChild::LEFT));
    EXPECT_FLOAT_EQ(left.x0, std::floor(position + 0.5f) + 0.5f);
    EXPECT_TRUE(Shown(turning, BkSheetChild::CURL_LEFT));
    Release(340, 200);
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{BK_SOUND_SETTLE});
    Ticks(120);
    EXPECT_EQ(Turner().m_pageFront, 0);
    // Past the threshold, after more than a second: it turns with the settle sound.
    s_bkSounds.clear();
    Press(400, 200);
    TimeAdvance(1001);
    Move(300, 200);
    Release(300, 200);
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{BK_SOUND_SETTLE});
    Ticks(120);
    EXPECT_EQ(Turner().m_pageFront, 1);
    // Backward from page 1 by the left half, quickly: a turn sound.
    s_bkSounds.clear();
    Press(100, 200);
    Move(200, 200);
    Release(200, 200);
    Ticks(120);
    EXPECT_EQ(Turner().m_pageFront, 0);
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{BK_SOUND_TURN});
}

// The contents: an entry's title goes to its page, far ones by a jump and a riffle; the
// contents button goes back.
TEST_F(BkBookTest, ContentsEntriesAndButtonTurnToPages) {
    OpenBook(BK_B_LONG, 0);
    // Page 12 from page 0: a jump to 9 and three turns, one riffle.
    const uint32_t page = 12;
    FrameNotifyParent(FrameGetChild(Sheet(0), BkSheetChild::TOC_RIGHT), BK_TOC_NOTIFY_GO, &page,
                      nullptr);
    EXPECT_EQ(Turner().m_pageFront, 9);
    std::vector<int32_t> turned;
    for (int i = 0; i < 300 && Turner().m_pageFront != 12; ++i) {
        Ticks(1);
        if (Turner().m_backPage >= 0 && (turned.empty() || turned.back() != Turner().m_backPage))
            turned.push_back(Turner().m_backPage);
    }
    EXPECT_EQ(turned, (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{BK_SOUND_RIFFLE});
    // The contents button: back to page 0 by a jump to 3.
    s_bkSounds.clear();
    FrameSendMessage(FrameGetChild(Book(), BkBookChild::CONTENTS), CTL_BTN_MSG_CLICK, nullptr,
                     nullptr);
    EXPECT_EQ(Turner().m_pageTarget, 0);
    Ticks(300);
    EXPECT_EQ(Turner().m_pageFront, 0);
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{BK_SOUND_RIFFLE});
    EXPECT_TRUE(Has(SheetOf(0), BkSheetChild::TOC_LEFT));
}

// The halves' requests reach the item client through the sheets and the book window.
TEST_F(BkBookTest, PageRequestsGoThroughTheSheets) {
    OpenBook(BK_B_BOOK, 0b0001);
    Clear();
    // The contents entry's insert {page 1}.
    const uint32_t page = 1;
    FrameNotifyParent(FrameGetChild(Sheet(0), BkSheetChild::TOC_LEFT), BK_TOC_NOTIFY_INSERT, &page,
                      nullptr);
    Press(480, 30);
    Release(480, 30);
    Ticks(120);
    const FrameId open = SheetOf(1);
    ASSERT_TRUE(open);
    const uint32_t zero = 0;
    // Take out from the left half, the book action, insert from the right half.
    FrameNotifyParent(FrameGetChild(open, BkSheetChild::LEFT), BK_PAGE_NOTIFY_TAKE_OUT, &zero,
                      nullptr);
    FrameNotifyParent(FrameGetChild(open, BkSheetChild::LEFT), BK_PAGE_NOTIFY_ACT, &zero, nullptr);
    FrameNotifyParent(FrameGetChild(open, BkSheetChild::RIGHT), BK_PAGE_NOTIFY_INSERT, &page,
                      nullptr);
    EXPECT_EQ(SentWords(), (std::vector<std::vector<uint32_t>>{{0x65, 60, BK_T_PAGE_ITEM, 0},
                                                               {0x66, 60, 0, 0, 0xFFFFFFFFu},
                                                               {0x64, 60},
                                                               {0x65, 60, BK_T_PAGE_ITEM, 0}}));
    // The close button closes the window.
    FrameSendMessage(FrameGetChild(Book(), BkBookChild::CLOSE), CTL_BTN_MSG_CLICK, nullptr,
                     nullptr);
    EXPECT_FALSE(IsOpen());
}

// Presses that cannot turn: backward on page 0, forward on the last page, during a turn.
TEST_F(BkBookTest, PressesThatCannotTurnDoNothing) {
    OpenBook(BK_B_BOOK, 0);
    Press(30, 30);
    Release(30, 30);
    EXPECT_FALSE(Turner().IsDragging());
    EXPECT_EQ(Turner().m_pageTarget, 0);
    EXPECT_TRUE(s_bkSounds.empty());
    const uint32_t last = 4;
    FrameNotifyParent(FrameGetChild(Sheet(0), BkSheetChild::TOC_LEFT), BK_TOC_NOTIFY_GO, &last,
                      nullptr);
    Press(480, 30); // a turn is pending
    EXPECT_FALSE(Turner().IsDragging());
    Ticks(300);
    EXPECT_EQ(Turner().m_pageFront, 4);
    s_bkSounds.clear();
    Press(480, 30);
    Release(480, 30);
    EXPECT_EQ(Turner().m_pageFront, 4);
    EXPECT_TRUE(s_bkSounds.empty());
    // A reopen (the item changed) keeps the page; a refresh fills the sheets again.
    Broadcast(UI_MSG_ITEM_CHANGE, {60});
    EXPECT_EQ(Turner().m_pageFront, 4);
    EXPECT_TRUE(Has(SheetOf(4), BkSheetChild::LEFT));
}
