// The book window over the game feeder: book items, their page masks and the page items
// in the bags come from the item client's own server messages; the book definitions and
// the played sounds go through the book's test seam; the item client's requests are
// caught at its send seam. The presentations (child 0) are recording stand-ins.
#include "Kv/Ui/Game/Book/BkFeedTest.h"

// The context from the item and the definition: page count is definitions + 1, the mask,
// the copied fields; page records read the mask, the bags and the page's model.
TEST_F(BkMainTest, OpenFillsTheContextAndThePageRecords) {
    BookItem(10, 0, 0b001);
    Open(10);
    ASSERT_TRUE(IsOpen());
    const BkContext* context = BkContextGet();
    EXPECT_EQ(context->bookItem, 10u);
    EXPECT_EQ(context->book, 0u);
    EXPECT_EQ(context->bookType, 0u);
    EXPECT_EQ(context->pageCount, 4u);
    EXPECT_EQ(context->pageMask, 0b001u);
    EXPECT_EQ(context->flags, 3u);
    EXPECT_EQ(context->titleText, 77031u);
    EXPECT_EQ(context->coverFile, 0x52EC3u);
    EXPECT_EQ(BkUtilGetPageDefCount(), 3u);
    EXPECT_TRUE(FrameHasClass(Book(), BkBookFrameProc));
    EXPECT_EQ(Told(BK_FRAME_MSG_OPEN), 1u);
    BkPage page;
    BkUtilGetPage(0, &page);
    EXPECT_TRUE(page.held);
    EXPECT_EQ(page.def, nullptr);
    EXPECT_EQ(page.pageItem, 0u);
    BkUtilGetPage(1, &page);
    EXPECT_TRUE(page.held);
    EXPECT_EQ(page.def, &s_bkPages[0]);
    EXPECT_EQ(page.pageItem, BK_T_PAGE_ITEM) << "the carried item with the page's model";
    BkUtilGetPage(2, &page);
    EXPECT_FALSE(page.held);
    EXPECT_EQ(page.pageItem, 0u) << "not carried";
    BkUtilGetPage(3, &page);
    EXPECT_EQ(page.pageItem, 0u) << "a page that is no item";
    // An item's page: by its model; none for another model, a book or an unknown id.
    EXPECT_EQ(BkUtilFindPageOfItem(BK_T_PAGE_ITEM), 1);
    EXPECT_EQ(ItemCliGetModelId(BK_T_PAGE_ITEM), BK_T_PAGE_MODEL);
    for (uint32_t other : {uint32_t(BK_T_OTHER_ITEM), 10u, 12345u})
        EXPECT_EQ(BkUtilFindPageOfItem(other), -1) << other;
    Item(22, 2, 701, {});
    EXPECT_EQ(BkUtilFindPageOfItem(22), 2) << "not carried in a bag: still the page";
    EXPECT_TRUE(s_bkSounds.empty());
    // A book without page definitions has only the contents page.
    BookItem(11, 1, 0);
    Open(11, 5);
    EXPECT_EQ(BkContextGet()->pageCount, 1u);
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{5});
}

// Each type's presentation; another book of the same type keeps the frame, another type
// replaces it.
TEST_F(BkMainTest, BookTypesChooseTheirPresentation) {
    const FrameProc procs[] = {BkBookFrameProc, BkModelBookFrameProc, BkGridBookFrameProc,
                               BkLetterFrameProc};
    const uint32_t books[] = {0, 1, 2, 3};
    for (uint32_t type = 0; type < 4; ++type) {
        BookItem(10 + type, books[type], 0);
        Open(10 + type);
        ASSERT_TRUE(IsOpen());
        EXPECT_TRUE(FrameHasClass(Book(), procs[type])) << type;
        EXPECT_EQ(BkMainGetBookProc(type), procs[type]);
        EXPECT_EQ(Told(BK_FRAME_MSG_OPEN), 1u) << "a new frame for type " << type;
    }
    BookItem(14, 4, 0);
    BookItem(15, 0, 0);
    Open(14);
    const FrameId first = Book();
    Open(15);
    EXPECT_EQ(Book(), first) << "same type: the frame stays";
    EXPECT_EQ(Told(BK_FRAME_MSG_OPEN), 2u);
}

// Items coming and going refresh; the book item leaving, the close message and a second
// open of the same book close; a change of the open book reopens without closing.
TEST_F(BkMainTest, ItemMessagesRefreshReopenAndClose) {
    BookItem(10, 0, 0);
    BookItem(12, 0, 0);
    Open(10);
    Broadcast(UI_MSG_ITEM_PLACE, {BK_T_INV, BK_T_OTHER_ITEM, BK_T_BAG_ID, 1});
    EXPECT_EQ(Told(BK_FRAME_MSG_REFRESH), 1u);
    Broadcast(UI_MSG_ITEM_REMOVE, {BK_T_INV, BK_T_OTHER_ITEM, BK_T_BAG_ID, 1});
    EXPECT_EQ(Told(BK_FRAME_MSG_REFRESH), 2u);
    Broadcast(UI_MSG_ITEM_CHANGE, {BK_T_OTHER_ITEM});
    EXPECT_EQ(Told(BK_FRAME_MSG_REOPEN), 0u) << "another item";
    Broadcast(UI_MSG_ITEM_CHANGE, {10});
    ASSERT_TRUE(IsOpen());
    EXPECT_EQ(Told(BK_FRAME_MSG_REOPEN), 1u);
    EXPECT_EQ(Told(BK_FRAME_MSG_OPEN), 1u);
    Open(12);
    ASSERT_TRUE(IsOpen()) << "another book replaces the open one";
    Open(12);
    EXPECT_FALSE(IsOpen()) << "opening the open book again closes";
    Open(10);
    Broadcast(UI_MSG_ITEM_REMOVE, {BK_T_INV, 10, BK_T_BAG_ID, 2});
    EXPECT_FALSE(IsOpen()) << "the book item left its bag";
    Open(10);
    Broadcast(UI_MSG_ITEM_BOOK, {0});
    EXPECT_FALSE(IsOpen());
    EXPECT_TRUE(s_bkSounds.empty()) << "sound 0 plays nothing";
    Open(10);
    Broadcast(UI_MSG_ITEM_BOOK, {321});
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(s_bkSounds, std::vector<uint32_t>{321});
}

// Key 9 closes unless flag preference 69 is set; the hotkey follows the preference live.
TEST_F(BkMainTest, CloseKeyFollowsThePreference) {
    BookItem(10, 0, 0);
    Open(10);
    EXPECT_TRUE(HasCloseKey());
    PrefSetFlag(UI_CTL_DLG_PREF_NO_ESCAPE, 1);
    EXPECT_FALSE(HasCloseKey());
    PrefSetFlag(UI_CTL_DLG_PREF_NO_ESCAPE, 0);
    EXPECT_TRUE(HasCloseKey());
    FrameKeyMsg other{KEY_ESCAPE + 1, 0, 0};
    FrameMsgSendToClasses(FrameFromId(m_window), FRAME_MSG_KEY_DOWN, &other, nullptr);
    EXPECT_TRUE(IsOpen());
    FrameKeyMsg key{KEY_ESCAPE, 0, 0};
    FrameMsgSendToClasses(FrameFromId(m_window), FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_FALSE(IsOpen());
    PrefSetFlag(UI_CTL_DLG_PREF_NO_ESCAPE, 1);
    Open(10);
    EXPECT_FALSE(HasCloseKey()) << "made while the preference is set";
}

// The presentation's requests: close, the book action (0x64), take out (0x66) and insert
// (0x65) only with a carried page item.
TEST_F(BkMainTest, BookFrameRequestsGoToTheItemClient) {
    BookItem(10, 0, 0b001);
    Open(10);
    NotifyBook(BK_NOTIFY_ACT, 0);
    NotifyBook(BK_NOTIFY_REMOVE_PAGE, 1);
    NotifyBook(BK_NOTIFY_REMOVE_PAGE, 3); // the last content page: pageCount 4
    NotifyBook(BK_NOTIFY_INSERT_PAGE, 1);
    NotifyBook(BK_NOTIFY_INSERT_PAGE, 2); // not carried
    NotifyBook(BK_NOTIFY_INSERT_PAGE, 3); // no item
    EXPECT_EQ(SentWords(), (std::vector<std::vector<uint32_t>>{{0x64, 10},
                                                               {0x66, 10, 0, 0, 0xFFFFFFFFu},
                                                               {0x66, 10, 2, 0, 0xFFFFFFFFu},
                                                               {0x65, 10, BK_T_PAGE_ITEM, 0}}));
    NotifyBook(BK_NOTIFY_CLOSE, 0);
    EXPECT_FALSE(IsOpen());
}

// Server words that cannot be a book: logged, the window closes, nothing is asked of the
// presentation.
TEST_F(BkMainTest, BadBookWordsCloseTheWindow) {
    BookItem(30, ITEM_BOOKS, 0);
    BookItem(31, 40, 0);
    BookItem(32, 5, 0);       // a definition without a book: type 4
    BookItem(33, 6, 0b111);   // three pages held, page count 3: the limit
    BookItem(34, 6, 0b1111);  // four
    Item(35, BK_T_TYPE_BOOK, 935, {}); // no book modifier
    struct Case {
        uint32_t item;
        const char* log;
    } cases[] = {{30, "BkMainOpen (30): not a book: book id 33"},
                 {31, "BkMainOpen (31): not a book: book id 40"},
                 {32, "BkMainOpen (32): book type 4"},
                 {34, "BkMainOpen (34): page mask with too many pages: 15"},
                 {35, "BkMainOpen (35): not a book: book id 33"},
                 {77, "BkMainOpen (77): no such item 77"}};
    for (const Case& c : cases) {
        m_log.Take();
        Open(c.item);
        EXPECT_FALSE(IsOpen()) << c.item;
        EXPECT_NE(m_log.Take().find(c.log), std::string::npos) << c.log;
    }
    Open(33);
    ASSERT_TRUE(IsOpen());
    EXPECT_EQ(BkContextGet()->pageMask, 0b111u);
    EXPECT_TRUE(gm_test::R().sent.empty());
}

// The art follows the book type: a page-turning book after a model book drops the model
// book's paper and has its own pages, curls and corner (over the UI kit's archive).
class BkArtTest : public UiKitTest {
protected:
    void TearDown() override {
        BkArtRelease();
        UiKitTest::TearDown();
    }
    static std::vector<uint32_t> Loaded() {
        std::vector<uint32_t> files;
        for (uint32_t file = 0; file < BK_ART_FILES; ++file)
            if (BkArtHasMaterial(file))
                files.push_back(file);
        return files;
    }
};

TEST_F(BkArtTest, MaterialsFollowTheBookType) {
    EXPECT_TRUE(Loaded().empty());
    BkArtLoad(1);
    EXPECT_EQ(Loaded(), (std::vector<uint32_t>{0, 1, 2, 6}));
    BkArtLoad(0);
    EXPECT_EQ(Loaded(), (std::vector<uint32_t>{3, 4, 5, 6, 8, 9, 10}));
    BkArtLoad(2);
    EXPECT_TRUE(Loaded().empty()) << "the page grid draws no book art";
    BkArtLoad(3);
    EXPECT_EQ(Loaded(), (std::vector<uint32_t>{7}));
    HGrMaterial letter = BkArtGetMaterial(BK_ART_LETTER);
    EXPECT_NE(letter, nullptr);
    HandleClose(letter);
    EXPECT_TRUE(BkArtHasMaterial(BK_ART_LETTER)) << "the caller closed its own reference";
    EXPECT_EQ(BkArtGetSize(BK_ART_LETTER).x, 512u);
    EXPECT_EQ(BkArtGetSize(BK_ART_MISSING).y, 128u);
    EXPECT_EQ(BkArtGetFileId(BK_ART_CORNER), 332770u);
    EXPECT_EQ(BkArtGetFileId(BK_ART_PAGE_ICON), 335309u);
    BkArtRelease();
    EXPECT_TRUE(Loaded().empty());
}

TEST(BkMainDeathTest, OwnInvariantsAssert) {
    EXPECT_DEATH(BkArtHasMaterial(BK_ART_FILES), "file < ART_FILES");
    EXPECT_DEATH(BkArtGetMaterial(BK_ART_CORNER), "s_artManager");
    EXPECT_DEATH(BkMainGetBookProc(BK_BOOK_TYPES), "bookType < arrsize");
    EXPECT_DEATH(BkContextGet(), "s_context");
}
