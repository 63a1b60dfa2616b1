// The model book in the book window over the game feeder: the opening spring and its
// layout, the model's close animation, page items dropped on an empty book and the pages
// they can fill, the offer withdrawn, and the held pages shown and taken out.
#include "Kv/Ui/Game/Book/BkFeedTest.h"

#include "Kv/Ui/Game/Book/BkPage.h"
#include "Kv/Ui/Game/Book/BkToc.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"

#include <vector>

namespace {

constexpr uint32_t BK_M_BOOK = 18, BK_M_SHORT = 19;
constexpr uint32_t BK_M_IMAGE = 0x2346;
// Pages 1 and 3 are filled by the carried item's model, page 2 by another; page 4 has no
// picture.
const ConstItemBookPage s_bkModelPages[] = {{BK_T_PAGE_MODEL, 0, 5, BK_M_IMAGE},
                                            {701, 1, 5, BK_M_IMAGE},
                                            {BK_T_PAGE_MODEL, 2, 5, BK_M_IMAGE},
                                            {BK_T_PAGE_MODEL, 3, 5, 0}};

std::vector<Ctl3dModelSequence> s_bkSequences;
int BkModelSpyProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_3DMODEL_MSG_SET_SEQUENCE && param)
        s_bkSequences.push_back(*static_cast<const Ctl3dModelSequence*>(param));
    return FrameDefProc(hdr, param, result);
}

} // namespace

class BkModelTest : public BkMainTest {
protected:
    void SetUp() override {
        m_files.push_back({BK_M_IMAGE, {64, 64}});
        BkMainTest::SetUp();
        s_bkBooks[BK_M_BOOK] = {BK_M_BOOK, 1, 0, 100298, 0, s_bkModelPages, s_bkModelPages + 4};
        s_bkBooks[BK_M_SHORT] = {BK_M_SHORT, 1, 0, 100298, 0, s_bkModelPages, s_bkModelPages + 2};
        FrameComputeScale(1024, 768);
        s_bkSequences.clear();
    }
    void OpenBook(uint32_t book, uint32_t mask) {
        m_item = m_item ? m_item + 1 : 62;
        BookItem(m_item, book, mask);
        Open(m_item);
        ASSERT_TRUE(IsOpen());
        FrameSetRect(m_window, {0, 0}, FrameMeasure(m_window, {0, 0}));
        FrameLayoutRun();
        FrameAddClass(FrameGetChild(Book(), BkModelChild::MODEL), BkModelSpyProc, uint32_t{0});
    }
    const BkModelState& State() const { return *BkModelGetState(Book()); }
    FrameId Page(int32_t code) const { return FrameGetChild(Book(), code); }
    FrameId Cipher() const { return FrameGetChild(Page(BkModelChild::CONTENTS), 0); }
    // The pages the contents page lists.
    std::vector<int32_t> Entries() const {
        const FrameId list = CtlViewGetPageFrame(FrameGetChild(Cipher(), BkCipherChild::VIEW));
        std::vector<int32_t> pages;
        for (int32_t page = 0; page < 12; ++page)
            if (CtlFrameListGetItemFrameId(list, page))
                pages.push_back(page);
        return pages;
    }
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
    void Ticks(int count, float dt = 1.0f / 60) {
        for (int i = 0; i < count; ++i) {
            const FrameUpdateMsg update = {dt, dt};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
        }
    }
    static Rect2f Placed(FrameId frame) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(frame, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }

    uint32_t m_item = 0;
};

TEST(BkModelMathTest, LayoutFollowsTheOpenness) {
    const Coord2f book = {512, 490};
    // Fully open: edge 128 wide, the page at 255.5, 384 wide; close at 384 + 255.5 - 139.
    BkModelLayout open = BkModelGetLayout(1, book);
    EXPECT_TRUE(open.edgeShown);
    EXPECT_EQ(open.edgeSize, (Coord2f{128, 450}));
    EXPECT_EQ(open.edgeOffset, 0);
    EXPECT_EQ(open.pagePos, (Coord2f{255.5f, 20}));
    EXPECT_EQ(open.pageSize, (Coord2f{384, 450}));
    EXPECT_EQ(open.pageOffset, 0);
    EXPECT_EQ(open.closePos, (Coord2f{500.5f, 400}));
    // The edge shows down to a factor of 0.1: openness 0.775 (in floats 0.775 itself falls
    // a hair short).
    EXPECT_TRUE(BkModelGetLayout(0.7751f, book).edgeShown);
    EXPECT_FALSE(BkModelGetLayout(0.7749f, book).edgeShown);
    // Openness 0.9: edge 0.6 x 128 = 76.8, content shifted by 0.25 x 512 x 0.1.
    const BkModelLayout mid = BkModelGetLayout(0.9f, book);
    EXPECT_NEAR(mid.edgeSize.x, 76.8f, 1e-3f);
    EXPECT_NEAR(mid.edgeOffset, -12.8f, 1e-3f);
    EXPECT_NEAR(mid.pagePos.x, 128 + 76.8f - 0.5f, 1e-3f);
    // Openness 0.6: no edge, the page 0.8 of its width, shifted left by the rest.
    const BkModelLayout closing = BkModelGetLayout(0.6f, book);
    EXPECT_NEAR(closing.pageSize.x, 384 * 0.8f, 1e-2f);
    EXPECT_NEAR(closing.pageOffset, -0.2f * 384, 1e-2f);
    EXPECT_EQ(closing.pagePos.x, 127.5f);
    EXPECT_NEAR(closing.closePos.x, 384 * 0.8f + 127.5f - 139, 1e-2f);
}

// An empty book shows its contents page; a dropped page item lists exactly the pages it
// fills; a book holding a page takes no drops.
TEST_F(BkModelTest, DroppedPageItemListsThePagesItFills) {
    OpenBook(BK_M_BOOK, 0);
    EXPECT_EQ(FrameMeasure(Book(), {0, 0}), (Coord2f{512, 490}));
    EXPECT_TRUE(FrameIsShown(Page(BkModelChild::CONTENTS)));
    EXPECT_FALSE(FrameIsShown(Page(BkModelChild::HELD)));
    EXPECT_EQ(State().shownPage, 0u);
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Cipher(), BkCipherChild::NOTE)));
    EXPECT_TRUE(BkArtHasMaterial(BK_ART_MODEL_PAGE));
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_OTHER_ITEM), 0u);
    EXPECT_EQ(Drop(BK_DRAG_KIND_PAGE, BK_T_PAGE_ITEM), 0u);
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), BK_DRAG_ACCEPT);
    EXPECT_EQ(State().offered, BK_T_PAGE_ITEM);
    EXPECT_EQ(Entries(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Cipher(), BkCipherChild::NOTE)));
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), 0u) << "already offered";
    // The contents range is cut to the pages: a 3-page book lists page 1 only.
    OpenBook(BK_M_SHORT, 0);
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), BK_DRAG_ACCEPT);
    EXPECT_EQ(Entries(), (std::vector<int32_t>{1}));
    // Holding a page: nothing is accepted.
    OpenBook(BK_M_BOOK, 0b0010);
    EXPECT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), 0u);
}

// The offer goes when its icon's drag is dropped elsewhere or the item leaves its bag.
TEST_F(BkModelTest, OfferIsWithdrawn) {
    OpenBook(BK_M_BOOK, 0);
    ASSERT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), BK_DRAG_ACCEPT);
    FrameNotifyParent(FrameGetChild(Cipher(), BkCipherChild::ICON), BK_CIPHER_ICON_NOTIFY_DROPPED,
                      nullptr, nullptr);
    EXPECT_EQ(State().offered, BK_MODEL_NO_ITEM);
    ASSERT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), BK_DRAG_ACCEPT);
    Broadcast(UI_MSG_ITEM_REMOVE, {BK_T_INV, BK_T_OTHER_ITEM, BK_T_BAG_ID, 1});
    EXPECT_EQ(State().offered, BK_T_PAGE_ITEM) << "another item";
    Broadcast(UI_MSG_ITEM_REMOVE, {BK_T_INV, BK_T_PAGE_ITEM, BK_T_BAG_ID, 0});
    EXPECT_EQ(State().offered, BK_MODEL_NO_ITEM);
    EXPECT_TRUE(Entries().empty());
}

// Inserting from the contents closes the page with the model's animation; the spring opens
// it again, never snapped, once the book holds the page.
TEST_F(BkModelTest, InsertClosesAndReopensThePage) {
    OpenBook(BK_M_BOOK, 0);
    ASSERT_EQ(Drop(BK_DRAG_KIND_ITEM, BK_T_PAGE_ITEM), BK_DRAG_ACCEPT);
    Clear();
    const uint32_t page = 3;
    FrameNotifyParent(Page(BkModelChild::CONTENTS), BK_CIPHER_NOTIFY_INSERT, &page, nullptr);
    EXPECT_EQ(SentWords(), (std::vector<std::vector<uint32_t>>{{0x65, m_item, BK_T_PAGE_ITEM, 2}}));
    ASSERT_EQ(s_bkSequences.size(), 1u);
    EXPECT_EQ(s_bkSequences[0].id, BK_MODEL_CLOSE_ANIM);
    EXPECT_EQ(s_bkSequences[0].playFlags, BK_MODEL_CLOSE_ANIM_FLAGS);
    EXPECT_FALSE(State().opened);
    EXPECT_EQ(State().target, 0);
    EXPECT_EQ(State().shownPage, 3u);
    EXPECT_FALSE(FrameIsEnabled(Page(BkModelChild::CONTENTS)));
    // Closing: the edge goes below 0.775; the book does not hold the page yet, so it stays shut.
    bool edgeSeenHidden = false;
    for (int i = 0; i < 600; ++i) {
        Ticks(1);
        const bool edge = FrameIsShown(Page(BkModelChild::EDGE));
        if (State().openness > 0.7751f || State().openness < 0.7749f) {
            EXPECT_EQ(edge, State().openness > 0.775f) << State().openness;
        }
        edgeSeenHidden |= !edge;
    }
    EXPECT_TRUE(edgeSeenHidden);
    EXPECT_FALSE(State().opened);
    EXPECT_GT(State().openness, 0) << "the spring never snaps";
    EXPECT_LT(State().openness, 0.1f);
    // The server's change: the page is held; the next update opens the held page from 0.1.
    const uint32_t item = m_item;
    BookItem(item, BK_M_BOOK, 0b0100);
    Broadcast(UI_MSG_ITEM_CHANGE, {item});
    Ticks(1, 0);
    EXPECT_TRUE(State().opened);
    EXPECT_FLOAT_EQ(State().openness, 0.1f);
    EXPECT_EQ(State().target, 1);
    EXPECT_TRUE(FrameIsShown(Page(BkModelChild::HELD)));
    EXPECT_FALSE(FrameIsShown(Page(BkModelChild::CONTENTS)));
    EXPECT_TRUE(FrameIsEnabled(Page(BkModelChild::CONTENTS)));
    Ticks(600);
    EXPECT_LT(State().openness, 1) << "never snapped";
    EXPECT_GT(State().openness, 0.99f);
    FrameLayoutRun();
    const Rect2f held = Placed(Page(BkModelChild::HELD));
    EXPECT_NEAR(held.x0, 255.5f, 0.5f);
    EXPECT_NEAR(Placed(Page(BkModelChild::CLOSE)).x0, 500.5f, 0.5f);
    EXPECT_EQ(Placed(Page(BkModelChild::CLOSE)).y0, 400);
}

// Opening a book with pages shows the highest held page; taking it out asks the item
// client and goes back to the contents.
TEST_F(BkModelTest, HighestHeldPageAndTakeOut) {
    OpenBook(BK_M_BOOK, 0b0101);
    EXPECT_EQ(State().shownPage, 3u);
    EXPECT_TRUE(FrameIsShown(Page(BkModelChild::HELD)));
    EXPECT_FALSE(FrameIsShown(Page(BkModelChild::CONTENTS)));
    Clear();
    FrameNotifyParent(FrameGetChild(Page(BkModelChild::HELD), 0), BK_MODEL_PAGE_NOTIFY_TAKE_OUT,
                      nullptr, nullptr);
    EXPECT_EQ(SentWords(), (std::vector<std::vector<uint32_t>>{{0x66, m_item, 2, 0, 0xFFFFFFFFu}}));
    EXPECT_EQ(State().shownPage, 0u);
    EXPECT_FALSE(State().opened);
    EXPECT_EQ(s_bkSequences.size(), 1u);
    // The close button.
    FrameSendMessage(Page(BkModelChild::CLOSE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(IsOpen());
}
