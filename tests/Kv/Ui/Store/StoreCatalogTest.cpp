// The catalogue page and its item list over real frames: no tile is ever made, the list's
// header fades between the category titles as the list slides away and back, a repeated
// category or item changes nothing, a purchase makes the next category new, and an added
// item's picture flies to the cart button.
#include "StoreTestPanels.h"

#include "Base/Rtl/Smooth.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Ui/Store/StoreCatalog.h"
#include "Kv/Ui/Store/StoreDetails.h"

#include <algorithm>

class StoreCatalogTest : public StorePanelTest {
protected:
    FrameId List() {
        FrameId list = FrameCreate(m_store, 0x300, 0, StoreCatalogListProc, nullptr, nullptr);
        FrameSetRect(list, {0, 0}, {290, 600});
        return list;
    }
    FrameId Page() {
        FrameId page =
            FrameCreate(m_store, 0, STORE_CHILD_STORE, StoreCatalogPageProc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {1024, 700});
        return page;
    }
    static FrameId View(FrameId list) { return FrameGetChild(list, STORE_CATALOG_LIST_CHILD_VIEW); }
    static FrameId Title(FrameId list) {
        return FrameGetChild(CtlViewGetHeaderFrame(View(list)), STORE_CATALOG_HEADER_CHILD_TITLE);
    }
    static FrameId Tiles(FrameId list) { return CtlViewGetPageFrame(View(list)); }
    static Coord2f At(FrameId id) {
        Coord2f at = {};
        FrameGetClientGeometry(id, &at, nullptr, nullptr, nullptr);
        return at;
    }
    static float RootHeight() {
        Coord2f root = {};
        FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
        return root.y;
    }
};

// Whatever the category and the cart, the list stays empty: the listing test takes no item.
TEST_F(StoreCatalogTest, NoTileIsEverMade) {
    for (uint32_t item = 0; item < CONST_STORE_ITEMS; ++item)
        EXPECT_FALSE(StoreShopListingAccepts(item)) << item;
    m_account.access = 0x3F;
    FrameId list = List();
    for (uint32_t category : {0u, 1u, 0u}) {
        Broadcast(STORE_MSG_CATEGORY_SHOWN, category);
        Render(30);
        EXPECT_TRUE(CtlFrameListIsEmpty(Tiles(list))) << category;
        StoreShopCartAdd(&m_cart, 16);
        StoreShopCartAdd(&m_cart, 61);
        StoreCatalogFill(list);
        EXPECT_TRUE(CtlFrameListIsEmpty(Tiles(list))) << category;
        StoreShopCartClear(&m_cart);
    }
    EXPECT_FALSE(FrameGetChild(Tiles(list), 0));
}

// The title fades in over 0.125 s with the shown category's text; another category fades
// it out, slides the list away and back, and fades in the other title. The list's spring
// takes one step of 0.125 s from 0 to 0.526316 (worked by hand: omega 16, x 2, e 1/6.3333).
TEST_F(StoreCatalogTest, HeaderFadesAndListSlides) {
    m_world.category = 0;
    FrameId list = List();
    FrameId title = Title(list);
    ASSERT_TRUE(title);
    EXPECT_EQ(FrameGetOpacity(title), 0.0f);
    Render(1, 0); // the spring stands at 0: the list fills and turns back
    EXPECT_EQ(Coded(title), Encoded(STORE_CATALOG_TEXT_CATEGORY_0));
    EXPECT_NEAR(At(View(list)).y, RootHeight(), 0.01f);
    Render(1, 0.125f);
    EXPECT_NEAR(At(View(list)).y, (1 - 0.526316f) * RootHeight(), 0.01f);
    EXPECT_NEAR(At(View(list)).x, 10.0f, 0.001f);
    EXPECT_EQ(FrameGetOpacity(title), 1.0f);
    Render(30);
    EXPECT_NEAR(At(View(list)).y, 0.0f, 0.5f);

    // The same category again: nothing moves.
    Broadcast(STORE_MSG_CATEGORY_SHOWN, 0);
    Render(1, 0.05f);
    EXPECT_NEAR(At(View(list)).y, 0.0f, 0.5f);
    EXPECT_EQ(FrameGetOpacity(title), 1.0f);

    Broadcast(STORE_MSG_CATEGORY_SHOWN, 1);
    Render(1, 0.0625f);
    const float fading = FrameGetOpacity(title);
    EXPECT_GT(fading, 0.2f);
    EXPECT_LT(fading, 0.8f);
    EXPECT_GT(At(View(list)).y, 1.0f);
    Render(2, 0.0625f);
    EXPECT_EQ(FrameGetOpacity(title), 0.0f);
    Render(60);
    EXPECT_EQ(Coded(title), Encoded(STORE_CATALOG_TEXT_CATEGORY_1));
    EXPECT_EQ(FrameGetOpacity(title), 1.0f);
    EXPECT_NEAR(At(View(list)).y, 0.0f, 0.5f);
}

// Without an answer the list waits for a category: nothing is filled, the title stays out.
TEST_F(StoreCatalogTest, NoCategoryNoTitle) {
    m_world.answersCategory = false;
    FrameId list = List();
    Render(10);
    EXPECT_EQ(FrameGetOpacity(Title(list)), 0.0f);
    EXPECT_EQ(Coded(Title(list)), u"");
    Broadcast(STORE_MSG_CATEGORY_SHOWN, 1);
    Render(30);
    EXPECT_EQ(Coded(Title(list)), Encoded(STORE_CATALOG_TEXT_CATEGORY_1));
}

// An item flips the front panel and shows it there; the same item again flips nothing.
TEST_F(StoreCatalogTest, ItemsFlipThePanelsOnce) {
    FrameId page = Page();
    FrameId one = FrameGetChild(page, STORE_CATALOG_CHILD_DETAILS_1);
    FrameId two = FrameGetChild(page, STORE_CATALOG_CHILD_DETAILS_2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(FrameGetOpacity(one), 0.0f);
    EXPECT_EQ(FrameGetOpacity(two), 0.0f);
    Broadcast(STORE_MSG_SHOW_ITEM, 16);
    EXPECT_EQ(StoreDetailsGetItem(CtlViewGetPageFrame(one)), 16u);
    EXPECT_EQ(StoreDetailsGetItem(CtlViewGetPageFrame(two)), STORE_DETAILS_NO_ITEM);
    Render(90);
    EXPECT_EQ(FrameGetOpacity(one), 1.0f);
    EXPECT_EQ(FrameGetOpacity(two), 0.0f);
    const float x = At(one).x;
    EXPECT_NEAR(x, 290.0f + 25.0f, 1.0f); // slid in beside the list
    EXPECT_GT(At(two).x, 1000.0f);
    Broadcast(STORE_MSG_SHOW_ITEM, 16);
    Render(30);
    EXPECT_EQ(FrameGetOpacity(one), 1.0f);
    EXPECT_EQ(FrameGetOpacity(two), 0.0f);
    Broadcast(STORE_MSG_SHOW_ITEM, 7);
    EXPECT_EQ(StoreDetailsGetItem(CtlViewGetPageFrame(two)), 7u);
    Render(90);
    EXPECT_EQ(FrameGetOpacity(one), 0.0f);
    EXPECT_EQ(FrameGetOpacity(two), 1.0f);
    EXPECT_NEAR(At(two).x, 290.0f + 25.0f, 1.0f);
    // The page passes the broadcast on to nobody: the store frame hears the original.
    const std::vector<StoreTestMsg> sent = TakeSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), StoreTestMsg{STORE_MSG_SHOW_ITEM, {7}}), 1);
}

// The page's own list stays out of view (its slide target is always 0). After a purchase
// (71) the cart collapses and no category is shown, so the next one counts as new.
TEST_F(StoreCatalogTest, APurchaseMakesTheNextCategoryNew) {
    m_world.category = 0;
    FrameId page = Page();
    FrameId list = FrameGetChild(page, STORE_CATALOG_CHILD_LIST);
    Render(60);
    EXPECT_NEAR(At(list).x, -340.0f, 0.01f);
    EXPECT_NEAR(At(list).y, 0.0f, 0.01f);
    EXPECT_EQ(StoreCatalogPageGetCategory(page), 0u);
    TakeSent();
    FrameSendMessage(page, STORE_CATALOG_MSG_RESET, nullptr, nullptr);
    EXPECT_EQ(TakeSent(), (std::vector<StoreTestMsg>{{STORE_MSG_COLLAPSE_CART, {}}}));
    EXPECT_EQ(StoreCatalogPageGetCategory(page), STORE_CATEGORY_NONE);
    Broadcast(STORE_MSG_CATEGORY_SHOWN, 0);
    EXPECT_EQ(StoreCatalogPageGetCategory(page), 0u);
    Render(60);
    EXPECT_NEAR(At(list).x, -340.0f, 0.01f);
    // A reset with no category shown still collapses the cart.
    TakeSent();
    FrameSendMessage(page, STORE_CATALOG_MSG_RESET, nullptr, nullptr);
    FrameSendMessage(page, STORE_CATALOG_MSG_RESET, nullptr, nullptr);
    EXPECT_EQ(TakeSent().size(), 2u);
    EXPECT_EQ(StoreCatalogPageGetCategory(page), STORE_CATEGORY_NONE);
}

// Adding from a panel asks the store for the cart button and flies the item's picture
// there on layer 3.
TEST_F(StoreCatalogTest, TheAddedPictureFliesToTheCartButton) {
    FrameId page = Page();
    Broadcast(STORE_MSG_SHOW_ITEM, 16);
    Render(30);
    FrameId details = CtlViewGetPageFrame(FrameGetChild(page, STORE_CATALOG_CHILD_DETAILS_1));
    m_world.notes.clear();
    FrameSendMessage(FrameGetChild(details, STORE_DETAILS_CHILD_ADD), CTL_BTN_MSG_CLICK, nullptr,
                     nullptr);
    ASSERT_EQ(m_world.notes.size(), 1u);
    EXPECT_EQ(m_world.notes[0].childCode, STORE_CHILD_STORE);
    EXPECT_EQ(m_world.notes[0].notifyId, 6u);
    FrameId fly = FrameGetChild(page, STORE_CATALOG_CHILD_FLY);
    ASSERT_TRUE(fly);
    EXPECT_EQ(FrameGetLayer(fly), STORE_CATALOG_FLY_LAYER);
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 16), 1u);
}

// A tile (never made by the list, since the listing test takes no item) built by hand:
// its picture once the file arrives, the selection mark of the item on show, and a press
// that shows the item in its category.
TEST_F(StoreCatalogTest, AnItemTileByItself) {
    const uint32_t item = 16;
    FrameId tile = FrameCreate(m_store, 0, 16, StoreItemTileProc, &item, nullptr);
    FrameSetRect(tile, {0, 0}, {128, 300});
    ASSERT_TRUE(FrameGetChild(tile, 0));
    ASSERT_TRUE(FrameGetChild(tile, 1));
    EXPECT_TRUE(FrameGetChild(tile, 3)) << "the marker";
    EXPECT_EQ(Coded(FrameGetChild(tile, 1)), Encoded(ConstStoreGetItem(item)->nameTextId));
    Broadcast(STORE_MSG_SHOW_ITEM, item);
    ASSERT_TRUE(FrameGetChild(tile, 2));
    EXPECT_EQ(FrameGetLayer(FrameGetChild(tile, 2)), 1);
    Broadcast(STORE_MSG_SHOW_ITEM, 7);
    EXPECT_FALSE(FrameGetChild(tile, 2));
    TakeSent();
    FrameMouseMsg mouse = {0, 0, 10, 10, 1, 1, 0};
    FrameMsgSendToClasses(F(tile), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_EQ(TakeSent(), (std::vector<StoreTestMsg>{{STORE_MSG_SHOW_CATEGORY, {0}},
                                                     {STORE_MSG_SHOW_ITEM, {16}}}));
    // The picture's file was asked for; a tile without marks takes no selection.
    EXPECT_NE(
        std::find(m_files.asked.begin(), m_files.asked.end(), ConstStoreGetItem(item)->fileIds[0]),
        m_files.asked.end());
    FrameId plain = FrameCreate(m_store, 0x2000, 17, StoreItemTileProc, &item, nullptr);
    EXPECT_FALSE(FrameGetChild(plain, 3));
    Broadcast(STORE_MSG_SHOW_ITEM, item);
    EXPECT_FALSE(FrameGetChild(plain, 2));
    EXPECT_TRUE(FrameGetChild(tile, 2));
}
