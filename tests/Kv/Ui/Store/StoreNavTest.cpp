// The navigation bar and the cart list over real frames and a real cart: the drop-down
// follows "the cart has entries", the bar's buttons reach the store, and the list's
// entries follow the cart's broadcasts (quantities typed, clamped, replaced, removed).
#include "StoreTestSeams.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreNav.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

StoreShopCart* s_storeNavCart;
std::vector<std::pair<uint32_t, uint32_t>> s_storeNavNotes; // {id, first data word}

// The store's stand-in: it answers the cart and keeps its children's notifications.
int StoreNavTestStoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == STORE_MSG_GET_CART && result) {
        *static_cast<StoreShopCart**>(result) = s_storeNavCart;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId >= FRAME_MSG_EX)
            s_storeNavNotes.push_back(
                {notify->notifyId, notify->data ? *static_cast<const uint32_t*>(notify->data) : 0u});
    }
    return FrameDefProc(hdr, param, result);
}

// The cart's broadcasts reach the frames, as in the product.
const StoreShopProcs s_storeNavProcs = {
    g_storeTestProcs.accessFlags, g_storeTestProcs.accessFlagsEx, g_storeTestProcs.unlockCount,
    g_storeTestProcs.accountTerritory, g_storeTestProcs.language,
    [](uint32_t id, const void* data, void* result) { FrameBroadcast(id, data, result); },
};

} // namespace

class StoreNavTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        g_storeTestAccount = &m_account;
        StoreShopSetProcs(&s_storeNavProcs);
        StoreShopCartInit(&m_cart);
        s_storeNavCart = &m_cart;
        s_storeNavNotes.clear();
        m_store = FrameCreate(m_parent, 0, 0, StoreNavTestStoreProc, nullptr, nullptr);
        FrameSetRect(m_store, {0, 0}, {1024, 768});
        FrameSubscribe(m_store, STORE_MSG_GET_CART);
    }
    void TearDown() override {
        FrameDestroy(m_store);
        m_text.reset();
        UiCtlTest::TearDown();
        StoreShopSetProcs(nullptr);
        s_storeNavCart = nullptr;
        g_storeTestAccount = nullptr;
    }
    FrameId Bar() {
        FrameId bar = FrameCreate(m_store, 0, 16, StoreNavBarProc, nullptr, nullptr);
        FrameSetRect(bar, {100, 600}, {600, 40});
        return bar;
    }
    // Render turns of dt seconds, with the fades they drive.
    static void Render(uint32_t turns, float dt = 1.0f / 30) {
        for (uint32_t i = 0; i < turns; ++i) {
            FrameRenderMsg render{dt};
            FrameMsgBroadcast(FRAME_MSG_RENDER, &render, nullptr);
            Update(dt);
        }
    }
    static Rect2f Geometry(FrameId id) {
        Coord2f at = {}, size = {};
        FrameGetClientGeometry(id, &at, &size, nullptr, nullptr);
        return {at.x, at.y, at.x + size.x, at.y + size.y};
    }
    static std::u16string Coded(FrameId id) {
        TArray<char16_t> text;
        FrameSendMessage(id, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static bool Pulsing(FrameId button) { return Count(Paint(button), UI_CTL_CONTENT_IMAGE) == 2; }
    static FrameId Entry(FrameId list, uint32_t item) {
        FrameId page = CtlViewGetPageFrame(FrameGetChild(list, STORE_CART_LIST_CHILD_VIEW));
        for (int32_t code = 0; code < 16; ++code) {
            FrameId entry = FrameGetChild(page, code);
            uint32_t shown = 0xFFFFFFFF;
            if (entry && !FrameIsDestroying(entry))
                FrameSendMessage(entry, STORE_CART_ENTRY_MSG_GET_ITEM, nullptr, &shown);
            if (shown == item)
                return entry;
        }
        return 0;
    }
    // The player types into an entry's quantity field.
    static void Type(FrameId entry, const char16_t* text) {
        FrameId field = FrameGetChild(entry, STORE_CART_ENTRY_CHILD_COUNT);
        FrameSendMessage(field, CTL_EDIT_MSG_SET_TEXT, text, nullptr);
        FrameNotifyParent(field, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    static std::u16string FieldText(FrameId entry) {
        char16_t text[8] = {};
        CtlEditGetText(FrameGetChild(entry, STORE_CART_ENTRY_CHILD_COUNT), 8, text);
        return text;
    }
    static uint32_t NameColour(FrameId entry) {
        uint32_t colour = 0;
        FrameSendMessage(FrameGetChild(entry, STORE_CART_ENTRY_CHILD_NAME), CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
        return colour;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreTestAccount m_account;
    StoreShopCart m_cart;
    FrameId m_store = 0;
};

// An entry opens the drop-down on its spring, pulses the cart button and enables checkout;
// removing the last one closes, stops and disables them again.
TEST_F(StoreNavTest, TheDropDownFollowsTheCart) {
    FrameId bar = Bar();
    FrameId cart = FrameGetChild(bar, STORE_NAV_CHILD_CART);
    FrameId checkout = FrameGetChild(bar, STORE_NAV_CHILD_CHECKOUT);
    FrameId list = FrameGetChild(bar, STORE_NAV_CHILD_LIST);
    ASSERT_TRUE(cart && checkout && list);
    EXPECT_FALSE(FrameIsEnabled(checkout));
    EXPECT_EQ(FrameGetOpacity(list), 0.0f);
    EXPECT_EQ(FrameGetLayer(list), 2);
    EXPECT_FALSE(Pulsing(cart));

    StoreShopCartAdd(&m_cart, 3);
    EXPECT_TRUE(FrameIsEnabled(checkout));
    EXPECT_TRUE(Pulsing(cart));
    // Below 0.15 open the list stays clear; past it it fades in over 0.125 s.
    Render(1, 0.01f);
    EXPECT_EQ(FrameGetOpacity(list), 0.0f);
    Render(60);
    EXPECT_EQ(FrameGetOpacity(list), 1.0f);
    Rect2f open = Geometry(list);
    EXPECT_NEAR(open.x0, 600.0f - 385.0f, 0.01f);
    EXPECT_NEAR(open.y0, -61.0f - 370.0f, 0.5f);
    EXPECT_NEAR(open.y1 - open.y0, 370.0f, 0.5f);
    EXPECT_NEAR(open.x1 - open.x0, 375.0f, 0.01f);

    StoreShopCartRemove(&m_cart, 3);
    EXPECT_FALSE(FrameIsEnabled(checkout));
    EXPECT_FALSE(Pulsing(cart));
    Render(60);
    EXPECT_EQ(FrameGetOpacity(list), 0.0f);
    EXPECT_NEAR(Geometry(list).y1 - Geometry(list).y0, 0.0f, 0.5f);
    EXPECT_NEAR(Geometry(list).y0, -61.0f, 0.5f);
}

// Halfway: the spring after 0.25 s (its smoothing time) stands between the ends, and the
// list's top edge stays at -61 while it grows downwards.
TEST_F(StoreNavTest, TheSpringTakesAQuarterSecond) {
    FrameId bar = Bar();
    FrameId list = FrameGetChild(bar, STORE_NAV_CHILD_LIST);
    StoreShopCartAdd(&m_cart, 3);
    Render(5, 0.05f);
    const Rect2f half = Geometry(list);
    EXPECT_GT(half.y1 - half.y0, 0.3f * 370.0f);
    EXPECT_LT(half.y1 - half.y0, 0.9f * 370.0f);
    EXPECT_NEAR(half.y1, -61.0f, 0.01f);
    // The cart button shuts it; a second click opens it again.
    FrameSendMessage(FrameGetChild(bar, STORE_NAV_CHILD_CART), STORE_BTN_MSG_CLICK, nullptr, nullptr);
    Render(60);
    EXPECT_EQ(FrameGetOpacity(list), 0.0f);
    FrameSendMessage(FrameGetChild(bar, STORE_NAV_CHILD_CART), STORE_BTN_MSG_CLICK, nullptr, nullptr);
    Render(60);
    EXPECT_EQ(FrameGetOpacity(list), 1.0f);
    // The store's collapse shuts it and stops the pulse.
    FrameBroadcast(STORE_MSG_COLLAPSE_CART, nullptr, nullptr);
    EXPECT_FALSE(Pulsing(FrameGetChild(bar, STORE_NAV_CHILD_CART)));
    Render(60);
    EXPECT_EQ(FrameGetOpacity(list), 0.0f);
}

// Checkout, the third button and the list's own buttons reach the store; 72 answers the
// cart button's rectangle, 73 presses the third button, 74 pulses.
TEST_F(StoreNavTest, TheBarsButtonsAndMessages) {
    FrameId bar = Bar();
    StoreShopCartAdd(&m_cart, 3);
    s_storeNavNotes.clear();
    FrameSendMessage(FrameGetChild(bar, STORE_NAV_CHILD_CHECKOUT), STORE_BTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(FrameGetChild(bar, STORE_NAV_CHILD_LEAVE), STORE_BTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(bar, STORE_NAV_MSG_LEAVE, nullptr, nullptr);
    FrameId list = FrameGetChild(bar, STORE_NAV_CHILD_LIST);
    FrameSendMessage(FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_storeNavNotes, (std::vector<std::pair<uint32_t, uint32_t>>{
                                   {STORE_NAV_NOTIFY_CHECKOUT, 0}, {STORE_NAV_NOTIFY_LEAVE, 0},
                                   {STORE_NAV_NOTIFY_LEAVE, 0}, {STORE_NAV_NOTIFY_CHECKOUT, 0}}));
    Update();
    Rect2f answer = {};
    FrameSendMessage(bar, STORE_NAV_MSG_CART_RECT, nullptr, &answer);
    const Rect2f button = Geometry(FrameGetChild(bar, STORE_NAV_CHILD_CART));
    EXPECT_EQ(answer.x0, button.x0);
    EXPECT_EQ(answer.y0, button.y0);
    EXPECT_EQ(answer.x1, button.x1);
    EXPECT_EQ(answer.y1, button.y1);
    EXPECT_GT(answer.x1 - answer.x0, 31.0f);
    // The buttons from the right: the third, the cart, checkout.
    const Rect2f leave = Geometry(FrameGetChild(bar, STORE_NAV_CHILD_LEAVE));
    const Rect2f checkout = Geometry(FrameGetChild(bar, STORE_NAV_CHILD_CHECKOUT));
    EXPECT_EQ(leave.x1, 600.0f);
    EXPECT_LT(button.x1, leave.x0);
    EXPECT_LT(checkout.x1, button.x0);
    // The list's close button shuts the drop-down.
    Render(60);
    FrameSendMessage(FrameGetChild(list, STORE_CART_LIST_CHILD_CLOSE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Render(60);
    EXPECT_EQ(FrameGetOpacity(list), 0.0f);
    uint32_t off = 0, on = 1;
    FrameSendMessage(bar, STORE_NAV_MSG_CHECKOUT, &off, nullptr);
    EXPECT_FALSE(Pulsing(FrameGetChild(bar, STORE_NAV_CHILD_CART)));
    FrameSendMessage(bar, STORE_NAV_MSG_CHECKOUT, &on, nullptr);
    EXPECT_TRUE(Pulsing(FrameGetChild(bar, STORE_NAV_CHILD_CART)));
}

// Quantities: 0 keeps the entry with a red name and no checkout; too many is clamped and
// the field rewritten; a replaced item re-points its entry; remove takes it away.
TEST_F(StoreNavTest, TheCartListFollowsItsEntries) {
    FrameId list = FrameCreate(m_store, 0, 5, StoreCartListProc, nullptr, nullptr);
    FrameSetRect(list, {0, 0}, {375, 370});
    FrameId checkout = FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT);
    ASSERT_TRUE(checkout);
    EXPECT_FALSE(FrameIsEnabled(checkout)) << "an empty cart";
    StoreShopCartAdd(&m_cart, 3);
    StoreShopCartAdd(&m_cart, 4);
    FrameId entry = Entry(list, 3);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(Entry(list, 4));
    EXPECT_TRUE(FrameIsEnabled(checkout));
    EXPECT_EQ(FieldText(entry), u"1");
    EXPECT_EQ(NameColour(entry), STORE_CART_ENTRY_NAME);

    Type(entry, u"0");
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 3), 0u);
    EXPECT_EQ(Entry(list, 3), entry) << "a count of 0 keeps the entry";
    EXPECT_EQ(NameColour(entry), STORE_CART_ENTRY_NAME_ZERO);
    EXPECT_FALSE(FrameIsEnabled(checkout));
    Type(entry, u"1");
    EXPECT_EQ(NameColour(entry), STORE_CART_ENTRY_NAME);
    EXPECT_TRUE(FrameIsEnabled(checkout));

    const uint32_t most = StoreShopCartGetAvailable(&m_cart, 3, false);
    ASSERT_LT(most, 999u);
    Type(entry, u"999");
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 3), most);
    const std::string digits = std::to_string(most);
    EXPECT_EQ(FieldText(entry), std::u16string(digits.begin(), digits.end())) << "the field shows the clamped count";

    const StoreCartReplacedMsg replaced = {3, 5};
    FrameBroadcast(STORE_MSG_CART_REPLACED, &replaced, nullptr);
    EXPECT_EQ(Entry(list, 5), entry);
    EXPECT_FALSE(Entry(list, 3));
    m_cart.entries[0].item = ConstStoreGetItem(5);

    s_storeNavNotes.clear();
    FrameSendMessage(FrameGetChild(entry, STORE_CART_ENTRY_CHILD_REMOVE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(StoreShopCartFind(&m_cart, 5), STORE_CART_NOT_FOUND);
    EXPECT_LT(FrameGetOpacity(entry), 1.0f);
    Render(10);
    EXPECT_FALSE(FrameIsValid(entry)) << "faded out to its end";
    EXPECT_EQ(s_storeNavNotes, (std::vector<std::pair<uint32_t, uint32_t>>{{STORE_CART_LIST_NOTIFY_HAS_ENTRIES, 1}}));
    StoreShopCartRemove(&m_cart, 4);
    EXPECT_EQ(s_storeNavNotes.back(), (std::pair<uint32_t, uint32_t>{STORE_CART_LIST_NOTIFY_HAS_ENTRIES, 0}));
    EXPECT_FALSE(FrameIsEnabled(checkout));
}

TEST(StoreCartParseCount, DigitsFromTheStartOfAtMostFourCharacters) {
    const struct {
        const char16_t* text;
        uint32_t count;
    } cases[] = {{u"", 0}, {u"0", 0}, {u"7", 7}, {u"123", 123}, {u"1234", 1234}, {u"12345", 1234},
                 {u"12a", 12}, {u"a12", 0}, {u" 5", 0}, {u"-1", 0}, {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(StoreCartParseCount(c.text), c.count) << (c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "null");
}

namespace {
std::vector<uint32_t> s_storeNavShown; // categories asked for
int StoreNavTestCategoryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == STORE_MSG_SHOW_CATEGORY && param)
        s_storeNavShown.push_back(*static_cast<const uint32_t*>(param));
    return FrameDefProc(hdr, param, result);
}
} // namespace

// Tab 0 shows the second category (text 32944), tab 1 the first (32943); from the right.
TEST_F(StoreNavTest, TheTabsAskForTheirCategories) {
    s_storeNavShown.clear();
    FrameId listener = FrameCreate(m_parent, 0, 9, StoreNavTestCategoryProc, nullptr, nullptr);
    FrameSubscribe(listener, STORE_MSG_SHOW_CATEGORY);
    FrameId tabs = FrameCreate(m_store, 0, 4, StoreCategoriesProc, nullptr, nullptr);
    FrameSetRect(tabs, {0, 0}, {300, 30});
    FrameId tab0 = FrameGetChild(tabs, 0), tab1 = FrameGetChild(tabs, 1);
    ASSERT_TRUE(tab0 && tab1);
    EXPECT_EQ(FrameGetStyle(tab0) & 0x10000u, 0x10000u);
    EXPECT_EQ(FrameGetStyle(tab1) & 0x1000u, 0x1000u);
    EXPECT_EQ(Coded(FrameGetChild(tab0, 0)), std::u16string(TextEncodeId(32944)));
    EXPECT_EQ(Coded(FrameGetChild(tab1, 0)), std::u16string(TextEncodeId(32943)));
    Update();
    const Rect2f r0 = Geometry(tab0), r1 = Geometry(tab1);
    EXPECT_EQ(r0.x1, 300.0f);
    EXPECT_EQ(r0.x1 - r0.x0, 50.0f);
    EXPECT_EQ(r1.x1, 250.0f);
    EXPECT_EQ(r1.y1 - r1.y0, 30.0f);
    FrameSendMessage(tab0, STORE_BTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(tab1, STORE_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_storeNavShown, (std::vector<uint32_t>{1, 0}));
    FrameDestroy(listener);
}

// The compact list (the checkout page's) shows each entry's picture and no remove button;
// the full one the other way round; and it tells nobody about its entries.
TEST_F(StoreNavTest, TheCompactListShowsPicturesWithoutButtons) {
    StoreShopCartAdd(&m_cart, 3);
    FrameId parentOfCompact = FrameCreate(m_store, 0, 6, StoreNavTestStoreProc, nullptr, nullptr);
    FrameId compact = FrameCreate(parentOfCompact, STORE_CART_LIST_STYLE_COMPACT, 0, StoreCartListProc, nullptr, nullptr);
    FrameSetRect(compact, {0, 0}, {375, 200});
    FrameId full = FrameCreate(m_store, 0, 7, StoreCartListProc, nullptr, nullptr);
    FrameSetRect(full, {0, 300}, {375, 200});
    EXPECT_FALSE(FrameGetChild(compact, STORE_CART_LIST_CHILD_CHECKOUT));
    EXPECT_FALSE(FrameGetChild(compact, STORE_CART_LIST_CHILD_CLOSE));
    s_storeNavNotes.clear();
    StoreShopCartAdd(&m_cart, 4);
    EXPECT_EQ(s_storeNavNotes.size(), 1u) << "only the full list tells";
    Update();
    for (uint32_t item : {3u, 4u}) {
        FrameId small = Entry(compact, item), big = Entry(full, item);
        ASSERT_TRUE(small && big) << item;
        EXPECT_TRUE(FrameIsShown(FrameGetChild(small, STORE_CART_ENTRY_CHILD_IMAGE)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(small, STORE_CART_ENTRY_CHILD_REMOVE)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(big, STORE_CART_ENTRY_CHILD_IMAGE)));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(big, STORE_CART_ENTRY_CHILD_REMOVE)));
    }
    // Emptying the cart (shopping on after a purchase) empties both; the compact list has no
    // checkout button to turn off.
    StoreShopCartClear(&m_cart);
    Render(10); // the entries fade out
    for (uint32_t item : {3u, 4u})
        EXPECT_FALSE(Entry(compact, item) || Entry(full, item)) << item;
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(full, STORE_CART_LIST_CHILD_CHECKOUT)));
}
