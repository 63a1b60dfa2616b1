// The page-grid book and the single-page book in the book window over the game feeder:
// the slots' arrangement, what a held, missing or picture-less page shows, dropping page
// items in, dragging held pages out, and the letter's paper and text.
#include "Kv/Ui/Game/Book/BkFeedTest.h"

#include "Kv/Ui/Game/Book/BkButton.h"
#include "Kv/Ui/Game/Book/BkPage.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameMouseDrag.h"
#include "Engine/Frame/FrameObject.h"

#include <cstring>

namespace {

constexpr uint32_t BK_G_GRID = 14, BK_G_EIGHT = 15, BK_G_LETTER = 16, BK_G_LETTER_EMPTY = 17;
constexpr uint32_t BK_G_IMAGE = 0x2345;
// 1: the carried item's page (removable), 2: not carried (removable), 3: no picture, not
// removable.
const ConstItemBookPage s_bkGridPages[] = {
    {BK_T_PAGE_MODEL, 0, 5, BK_G_IMAGE}, {701, 1, 5, BK_G_IMAGE}, {702, 2, 0, 0}};
ConstItemBookPage s_bkEightPages[8];

// The page drag as the slot's drag end reports it.
struct BkDragSeen {
    uint32_t kind = 0;
    BkDragPage data = {};
};
BkDragSeen s_bkDragSeen;
int BkDragSpyProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_DRAG_END && param) {
        auto drag = static_cast<const FrameDragMsg*>(param);
        s_bkDragSeen.kind = drag->kind;
        if (drag->data)
            std::memcpy(&s_bkDragSeen.data, drag->data, sizeof(BkDragPage));
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class BkGridTest : public BkMainTest {
protected:
    void SetUp() override {
        m_files.push_back({BK_G_IMAGE, {64, 64}});
        m_files.push_back({BK_GRID_ART_BACKGROUND, {256, 512}});
        m_files.push_back({BK_GRID_ART_SLOT, {64, 64}});
        BkMainTest::SetUp();
        for (uint32_t i = 0; i < std::size(s_bkEightPages); ++i)
            s_bkEightPages[i] = {BK_PAGE_MODEL_NONE, i, 0, BK_G_IMAGE};
        s_bkBooks[BK_G_GRID] = {BK_G_GRID, 2, 0, 100298, 0, s_bkGridPages, s_bkGridPages + 3};
        s_bkBooks[BK_G_EIGHT] = {BK_G_EIGHT, 2, 0, 100298, 0, s_bkEightPages, s_bkEightPages + 8};
        s_bkBooks[BK_G_LETTER] = {BK_G_LETTER, 3, 0, 100298, 0, s_bkPages, s_bkPages + 1};
        s_bkBooks[BK_G_LETTER_EMPTY] = {BK_G_LETTER_EMPTY, 3, 0, 100298, 0, s_bkPages + 2,
                                        s_bkPages + 3};
        FrameComputeScale(1024, 768);
        s_bkDragSeen = {};
    }
    // A new book item each time: opening the open one again would close the window.
    void OpenBook(uint32_t book, uint32_t mask) {
        m_item = m_item ? m_item + 1 : 61;
        BookItem(m_item, book, mask);
        Open(m_item);
        ASSERT_TRUE(IsOpen());
        FrameSetRect(m_window, {0, 0}, FrameMeasure(m_window, {0, 0}));
        FrameLayoutRun();
    }
    FrameId List() const { return FrameGetChild(FrameGetChild(Book(), BkGridChild::LIST), 0); }
    FrameId Slot(int32_t page) const { return CtlFrameListGetItemFrameId(List(), page); }
    FrameId Icon(int32_t page) const { return FrameGetChild(Slot(page), BkGridSlotChild::ICON); }
    static Rect2f Placed(FrameId frame) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(frame, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    static void Mouse(FrameId frame, uint32_t msg, float x, float y) {
        const FrameMouseMsg mouse = {0, 0, x, y, 1, msg == FRAME_MSG_MOUSE_UP ? 0u : 1u, 0};
        FrameMsgSendToClasses(FrameFromId(frame), msg, &mouse, nullptr);
    }
    uint32_t m_item = 0;
    // A drag over the book and, when accepted, its drop.
    uint32_t Drop(uint32_t kind, uint32_t item) {
        uint32_t accept = 0, dropped = 0;
        FrameDragMsg drag = {};
        drag.kind = kind;
        drag.data = &item;
        drag.acceptOut = &accept;
        FrameMsgSendToClasses(FrameFromId(Book()), FRAME_MSG_DRAG_OVER, &drag, nullptr);
        if (accept) {
            drag.acceptOut = &dropped;
            FrameMsgSendToClasses(FrameFromId(Book()), FRAME_MSG_DRAG_DROP, &drag, nullptr);
        }
        return accept;
    }
};

TEST(BkGridMathTest, RowsOfThreeFromTheTop) {
    EXPECT_EQ(BkGridMeasure(9, {64, 64}), (Coord2f{192, 192}));
    EXPECT_EQ(BkGridMeasure(4, {64, 64}), (Coord2f{192, 64}));
    EXPECT_EQ(BkGridMeasure(5, {64, 64}), (Coord2f{192, 128}));
    EXPECT_EQ(BkGridMeasure(1, {64, 64}), (Coord2f{192, 0}));
    const Coord2f expected[] = {{0, 128}, {64, 128}, {128, 128}, {0, 64},
                                {64, 64}, {128, 64}, {0, 0},     {64, 0}};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(BkGridSlotPos(i, {64, 64}, 192), expected[i]) << i;
}

// Eight pages in rows of 3, 3 and 2 on a 3 x 3 grid, centred on the 256 x 256 panel.
TEST_F(BkGridTest, EightPagesMakeThreeRows) {
    OpenBook(BK_G_EIGHT, 0xFF);
    // The panel inside the dialog frame's insets.
    const FrameInsets insets = FrameGetInsets(Book());
    EXPECT_EQ(FrameMeasure(Book(), {0, 0}),
              (Coord2f{256 + insets.left + insets.right, 256 + insets.top + insets.bottom}));
    EXPECT_TRUE(FrameHasClass(Book(), UiCtlDlgProc));
    EXPECT_TRUE(FrameTestStyles(Book(), FRAME_STYLE_POPUP));
    EXPECT_TRUE(BkArtHasMaterial(BK_ART_MODEL_PAGE) == false);
    EXPECT_EQ(Placed(FrameGetChild(Book(), BkGridChild::LIST)), (Rect2f{32, 32, 224, 224}));
    const float ys[] = {128, 128, 128, 64, 64, 64, 0, 0};
    for (int32_t page = 1; page <= 8; ++page) {
        ASSERT_TRUE(Slot(page)) << page;
        EXPECT_EQ(Placed(Slot(page)), (Rect2f{float((page - 1) % 3) * 64, ys[page - 1],
                                              float((page - 1) % 3) * 64 + 64, ys[page - 1] + 64}))
            << page;
    }
    EXPECT_FALSE(Slot(9));
}

// Held: full opacity with the title tip; missing and carried: greyed, half opacity, the
// item's tip; missing and not carried: no tip; without a picture only the background.
TEST_F(BkGridTest, SlotsShowHeldMissingAndPictureLessPages) {
    OpenBook(BK_G_GRID, 0b010);
    EXPECT_EQ(FrameGetOpacity(Icon(2)), 1.0f);
    EXPECT_TRUE(FrameIsShown(Icon(2)));
    EXPECT_EQ(FrameGetOpacity(Icon(1)), 0.5f);
    EXPECT_TRUE(FrameHasTip(Slot(1))) << "the carried page item's tip";
    EXPECT_EQ(FrameGetOpacity(Icon(3)), 0.5f);
    EXPECT_FALSE(FrameHasTip(Slot(3))) << "neither held nor carried";
    // No picture: the icon stays hidden and empty, the background remains.
    EXPECT_FALSE(FrameIsShown(Icon(3)));
    EXPECT_EQ(FrameMeasure(Icon(3), {0, 0}), (Coord2f{0, 0}));
    EXPECT_EQ(FrameMeasure(Icon(1), {0, 0}), (Coord2f{64, 64}));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Slot(3), BkGridSlotChild::BACKGROUND)));
}

// Page items dropped on the panel go in; held pages, other items and other drags do not.
TEST_F(BkGridTest, DropsInsertMissingPages) {
    OpenBook(BK_G_GRID, 0b010);
    Clear();
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_OTHER_ITEM), 0u);
    EXPECT_EQ(Drop(BK_DRAG_KIND_PAGE, BK_T_PAGE_ITEM), 0u);
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, 12345), 0u) << "an unknown item";
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), BK_DRAG_ACCEPT);
    EXPECT_EQ(SentWords(), (std::vector<std::vector<uint32_t>>{{0x65, 61, BK_T_PAGE_ITEM, 0}}));
    // Once held, the same page is refused.
    OpenBook(BK_G_GRID, 0b011);
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), 0u);
}

// A held removable page is dragged out after 3 pixels: drag kind 1 with {book, page - 1}.
TEST_F(BkGridTest, HeldPagesDragOut) {
    OpenBook(BK_G_GRID, 0b011);
    FrameAddClass(Slot(2), BkDragSpyProc, uint32_t{0});
    Mouse(Slot(2), FRAME_MSG_MOUSE_DOWN, 10, 10);
    Mouse(Slot(2), FRAME_MSG_MOUSE_MOVE, 12, 12); // 8 squared: not yet
    EXPECT_FALSE(FrameMouseDragIsActive());
    Mouse(Slot(2), FRAME_MSG_MOUSE_MOVE, 13, 10);
    EXPECT_TRUE(FrameMouseDragIsActive());
    FrameDragCancel();
    EXPECT_EQ(s_bkDragSeen.kind, BK_DRAG_KIND_PAGE);
    EXPECT_EQ(s_bkDragSeen.data.bookItem, m_item);
    EXPECT_EQ(s_bkDragSeen.data.pageIndex, 1u);
    // A page not held, or held but not removable, does not drag.
    OpenBook(BK_G_GRID, 0b101);
    for (int32_t page : {2, 3}) {
        Mouse(Slot(page), FRAME_MSG_MOUSE_DOWN, 10, 10);
        Mouse(Slot(page), FRAME_MSG_MOUSE_MOVE, 40, 40);
        EXPECT_FALSE(FrameMouseDragIsActive()) << page;
        Mouse(Slot(page), FRAME_MSG_MOUSE_UP, 40, 40);
    }
    // A page that left the book between press and move does not drag either.
    Mouse(Slot(1), FRAME_MSG_MOUSE_DOWN, 10, 10);
    BkContextGet()->pageMask = 0;
    Mouse(Slot(1), FRAME_MSG_MOUSE_MOVE, 40, 40);
    EXPECT_FALSE(FrameMouseDragIsActive());
}

// The dialog's close closes the whole book window.
TEST_F(BkGridTest, DialogCloseClosesTheWindow) {
    OpenBook(BK_G_GRID, 0);
    FrameClose(Book());
    EXPECT_FALSE(IsOpen());
}

// The single page: 400 x 500, page 1's body; without one only the paper and the close.
TEST_F(BkGridTest, LetterShowsPageOneOrOnlyThePaper) {
    OpenBook(BK_G_LETTER_EMPTY, 0);
    EXPECT_EQ(FrameMeasure(Book(), {0, 0}), (Coord2f{400, 500}));
    const FrameId page = FrameGetChild(Book(), BkLetterChild::PAGE);
    const FrameId close = FrameGetChild(Book(), BkLetterChild::CLOSE);
    ASSERT_TRUE(page && close);
    EXPECT_EQ(Placed(close), (Rect2f{391, 450, 455, 486}));
    EXPECT_EQ(Placed(page), (Rect2f{0, 0, 400, 500}));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(page, BK_LETTER_PAGE_VIEW)));
    EXPECT_TRUE(BkArtHasMaterial(BK_ART_LETTER));
    FrameSendMessage(close, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(IsOpen());
}
