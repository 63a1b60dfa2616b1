// The item details panel over real frames, the real cart and purchase rules: the reason
// texts by rule, the add button against the purchasable amount, no buy-now, the picture
// record sent before the item goes into the cart, description parameters by kind, the
// skills toggle and the description's links.
#include "StoreTestPanels.h"

#include "Base/Services/Url.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Store/StoreDetails.h"
#include "Kv/Ui/Store/StoreSkillList.h"
#include "Kv/Ui/UiApi.h"

namespace {

std::vector<std::string> s_storeDetailsUrls;

int StoreDetailsTestUrlProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_OPEN_URL)
        s_storeDetailsUrls.emplace_back(static_cast<const char*>(param));
    return FrameDefProc(hdr, param, result);
}

std::string StoreDetailsTestUrl(uint32_t page) {
    char url[256];
    UrlGet(page, sizeof(url), url);
    return url;
}

} // namespace

class StoreDetailsTest : public StorePanelTest {
protected:
    void SetUp() override {
        StorePanelTest::SetUp();
        m_details = FrameCreate(m_store, 0, 1, StoreDetailsProc, nullptr, nullptr);
        FrameSetRect(m_details, {300, 25}, {600, 500});
    }
    FrameId Child(int32_t code) { return FrameGetChild(m_details, code); }
    void Show(uint32_t item) {
        FrameSendMessage(m_details, STORE_DETAILS_MSG_SHOW, &item, nullptr);
    }
    void Click(int32_t code) { FrameSendMessage(Child(code), CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    void Arrange(uint64_t access, uint64_t accessEx,
                 std::vector<std::pair<uint32_t, uint32_t>> cart = {}) {
        StoreShopCartInit(&m_cart);
        m_account.access = access;
        m_account.accessEx = accessEx;
        for (const auto& e : cart)
            m_cart.entries.Add(StoreCartEntry{ConstStoreGetItem(e.first), e.second});
    }
    static std::u16string Product(uint32_t nameId) {
        TextWordArray name;
        const TextParam params[] = {TextParamText(10, TextEncodeIdTo(&name, nameId)),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(78935, params);
    }

    FrameId m_details = 0;
};

// Each rule's reason, with the add button disabled and the price hidden; an item that
// can be added shows its price and no reason.
TEST_F(StoreDetailsTest, TheReasonFollowsThePurchaseRules) {
    const struct {
        const char* what;
        uint32_t item;
        uint64_t access, accessEx;
        std::vector<std::pair<uint32_t, uint32_t>> cart;
        std::u16string reason; // empty: the item can be added
    } cases[] = {
        {"16 can be added", 16, 0, 0, {}, u""},
        {"17 needs a campaign", 17, 0, 0, {}, Encoded(78980)},
        {"37 needs the first", 37, 0, 0, {}, Encoded(57695)},
        {"51 needs its product", 51, 0, 0, {{31, 1}}, Product(32950)},
        {"53 needs its product", 53, 7, 0, {}, Product(71951)},
        {"50 needs its product", 50, 7, 0, {}, Product(82763)},
        {"0 is owned", 0, 1, 0, {}, Encoded(54242)},
        {"the cart is full", 16, 0, 0, {{58, 128}}, Encoded(54242)},
    };
    for (const auto& c : cases) {
        Arrange(c.access, c.accessEx, c.cart);
        Show(c.item);
        const bool ok = c.reason.empty();
        EXPECT_EQ(FrameIsEnabled(Child(STORE_DETAILS_CHILD_ADD)), ok) << c.what;
        EXPECT_EQ(FrameIsShown(Child(STORE_DETAILS_CHILD_PRICE)), ok) << c.what;
        EXPECT_EQ(FrameIsShown(Child(STORE_DETAILS_CHILD_REASON)), !ok) << c.what;
        if (!ok) {
            EXPECT_EQ(Coded(Child(STORE_DETAILS_CHILD_REASON)), c.reason) << c.what;
        }
        EXPECT_FALSE(FrameIsShown(Child(STORE_DETAILS_CHILD_BUY_NOW))) << c.what;
    }
    // The product names of the other packs, straight from the rule.
    EXPECT_EQ(StoreDetailsReasonText(STORE_ADD_NEEDS_PRODUCT, 52), Product(51655));
    EXPECT_EQ(StoreDetailsReasonText(STORE_ADD_NEEDS_PRODUCT, 99), Product(82763));
    EXPECT_EQ(StoreDetailsReasonText(STORE_ADD_CART_FULL, 16), Encoded(54242));
    EXPECT_EQ(StoreDetailsReasonText(STORE_ADD_UNAVAILABLE, 16), Encoded(54242));
}

// The button stays enabled while more units can be bought, and disables with the reason
// on the add that reaches the amount. Each add first tells the parent where the picture
// flies from, then puts the item in the cart.
TEST_F(StoreDetailsTest, AddingUntilTheAmountIsReached) {
    m_account.access = 0x3F;
    uint32_t item = 0;
    uint32_t amount = 0;
    for (; item < CONST_STORE_ITEMS; ++item) {
        amount = StoreShopCartGetAvailable(&m_cart, item, true);
        if (amount >= 2 && amount < 16 && StoreShopCartCanAdd(&m_cart, item) == STORE_ADD_OK)
            break;
    }
    ASSERT_LT(item, CONST_STORE_ITEMS);
    Show(item);
    const ConstStoreItem* record = ConstStoreGetItem(item);
    Coord2f at = {}, size = {};
    FrameGetClientGeometry(Child(STORE_DETAILS_CHILD_DESCRIPTION), &at, &size, nullptr, nullptr);
    for (uint32_t n = 1; n <= amount; ++n) {
        ASSERT_TRUE(FrameIsEnabled(Child(STORE_DETAILS_CHILD_ADD))) << n;
        m_world.notes.clear();
        Click(STORE_DETAILS_CHILD_ADD);
        ASSERT_EQ(m_world.notes.size(), 1u) << n;
        const StorePanelNote& note = m_world.notes[0];
        EXPECT_EQ(note.notifyId, 6u);
        EXPECT_EQ(note.cartUnits, n - 1) << "notified before the add";
        EXPECT_EQ(note.fly.fileId, record->fileIds[0]);
        EXPECT_EQ(note.fly.startPos.x, at.x);
        EXPECT_EQ(note.fly.startPos.y, at.y);
        EXPECT_EQ(note.fly.startSize.x, size.x);
        EXPECT_EQ(StoreShopCartGetCount(&m_cart, item), n);
        EXPECT_EQ(FrameIsEnabled(Child(STORE_DETAILS_CHILD_ADD)), n < amount) << n;
    }
    EXPECT_TRUE(FrameIsShown(Child(STORE_DETAILS_CHILD_REASON)));
    EXPECT_FALSE(FrameIsShown(Child(STORE_DETAILS_CHILD_PRICE)));
    EXPECT_EQ(Coded(Child(STORE_DETAILS_CHILD_REASON)), Encoded(54242));
    // Removing it from the cart (a cart broadcast) shows the button again.
    StoreShopCartRemove(&m_cart, item);
    EXPECT_TRUE(FrameIsEnabled(Child(STORE_DETAILS_CHILD_ADD)));
    EXPECT_TRUE(FrameIsShown(Child(STORE_DETAILS_CHILD_PRICE)));
}

// No item is ever offered for immediate payment.
TEST_F(StoreDetailsTest, NoBuyNowButtonEver) {
    m_account.access = 0xFFFFFFFF;
    for (uint32_t item = 0; item < CONST_STORE_ITEMS; ++item) {
        Show(item);
        EXPECT_FALSE(FrameIsShown(Child(STORE_DETAILS_CHILD_BUY_NOW))) << item;
    }
}

// Kinds 0 and 1 take three pictures and the second text; a pack also the skill counts
// and shows its picture and toggle; a kind-2 item leaves the description alone.
TEST_F(StoreDetailsTest, TheDescriptionByKind) {
    auto plain = [](uint32_t item) {
        const ConstStoreItem* r = ConstStoreGetItem(item);
        TextWordArray second;
        const TextParam params[] = {
            TextParamNumber(1, r->fileIds[0]), TextParamNumber(2, r->fileIds[1]),
            TextParamNumber(3, r->fileIds[2]),
            TextParamText(10, TextEncodeIdTo(&second, r->textId2)), TEXT_PARAM_END};
        return std::u16string(TextEncodeIdParams(r->descTextId, params));
    };
    ASSERT_EQ(ConstStoreGetItem(16)->kind, 0u);
    ASSERT_EQ(ConstStoreGetItem(7)->kind, 1u);
    ASSERT_EQ(ConstStoreGetItem(73)->kind, 2u);
    ASSERT_EQ(ConstStoreGetItem(27)->kind, 3u);
    FrameId description = Child(STORE_DETAILS_CHILD_DESCRIPTION);
    Show(16);
    EXPECT_EQ(CodedMl(description), plain(16));
    Show(7);
    EXPECT_EQ(CodedMl(description), plain(7));
    EXPECT_FALSE(FrameIsShown(Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE)));
    EXPECT_FALSE(FrameIsShown(Child(STORE_DETAILS_CHILD_PICTURE)));

    // A pack: its counts from a list of its own.
    FrameId list = FrameCreate(m_store, 0, 2, StoreSkillListProc, nullptr, nullptr);
    uint32_t counts[2] = {};
    const StoreSkillListBuildMsg build = {27, counts};
    FrameSendMessage(list, STORE_SKILL_LIST_MSG_BUILD, &build, nullptr);
    FrameDestroy(list);
    ASSERT_GT(counts[0], 0u);
    ASSERT_GT(counts[1], 0u);
    const ConstStoreItem* r = ConstStoreGetItem(27);
    TextWordArray second;
    const TextParam params[] = {TextParamNumber(1, r->fileIds[0]),
                                TextParamNumber(2, r->fileIds[1]),
                                TextParamNumber(3, counts[0] + counts[1]),
                                TextParamNumber(4, counts[0]),
                                TextParamNumber(5, counts[1]),
                                TextParamNumber(6, r->fileIds[2]),
                                TextParamText(10, TextEncodeIdTo(&second, r->textId2)),
                                TEXT_PARAM_END};
    const std::u16string pack = TextEncodeIdParams(r->descTextId, params);
    Show(27);
    EXPECT_EQ(CodedMl(description), pack);
    EXPECT_TRUE(FrameIsShown(Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE)));
    EXPECT_TRUE(FrameIsShown(Child(STORE_DETAILS_CHILD_PICTURE)));
    EXPECT_FALSE(FrameIsShown(Child(STORE_DETAILS_CHILD_SKILLS)));
    EXPECT_EQ(StoreDetailsGetItem(m_details), 27u);

    // Kind 2: price and buttons follow the item, the description stays.
    m_account.access = 0;
    Show(73);
    EXPECT_EQ(StoreDetailsGetItem(m_details), 73u);
    EXPECT_EQ(CodedMl(description), pack);
    EXPECT_EQ(FrameIsShown(Child(STORE_DETAILS_CHILD_REASON)),
              StoreShopCartCanAdd(&m_cart, 73) != STORE_ADD_OK);
    // An index outside the table changes nothing.
    Show(100);
    EXPECT_EQ(StoreDetailsGetItem(m_details), 73u);
}

// The toggle shows and hides the skill list; closing the list's dialog hides it, releases
// the toggle and refuses the close (answer 1), so the list stays for the next time.
TEST_F(StoreDetailsTest, TheSkillsToggleAndTheListsClose) {
    Show(28);
    FrameId toggle = Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE);
    FrameId list = Child(STORE_DETAILS_CHILD_SKILLS);
    EXPECT_EQ(FrameGetLayer(list), 1);
    Click(STORE_DETAILS_CHILD_SKILLS_TOGGLE);
    EXPECT_TRUE(FrameIsShown(list));
    Click(STORE_DETAILS_CHILD_SKILLS_TOGGLE);
    EXPECT_FALSE(FrameIsShown(list));
    Click(STORE_DETAILS_CHILD_SKILLS_TOGGLE);
    ASSERT_TRUE(FrameIsShown(list));
    uintptr_t checked = 0;
    FrameSendMessage(toggle, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_TRUE(checked);
    // Refused (answer 1): the list stays, hidden.
    FrameClose(list);
    ASSERT_EQ(Child(STORE_DETAILS_CHILD_SKILLS), list);
    EXPECT_FALSE(FrameIsShown(list));
    FrameSendMessage(toggle, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_FALSE(checked);
    // Another item hides the list again.
    Click(STORE_DETAILS_CHILD_SKILLS_TOGGLE);
    Show(29);
    EXPECT_FALSE(FrameIsShown(list));
}

// Link 1 opens page 48, or 49 in territory 2; links 2 and 3 by item.
TEST_F(StoreDetailsTest, DescriptionLinks) {
    s_storeDetailsUrls.clear();
    FrameId listener = FrameCreate(0, 0, 0, StoreDetailsTestUrlProc, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_OPEN_URL);
    auto link = [&](uint32_t value) {
        FrameNotifyParent(Child(STORE_DETAILS_CHILD_DESCRIPTION), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED,
                          reinterpret_cast<const void*>(uintptr_t(value)), nullptr);
    };
    // The territory of the district, not the account's.
    const int32_t territory = KcApiGetTerritory();
    Show(16);
    KcApiSetTerritory(0);
    m_account.territory = 2;
    link(1);
    KcApiSetTerritory(2);
    m_account.territory = 0;
    link(1);
    KcApiSetTerritory(1);
    link(1);
    KcApiSetTerritory(territory);
    link(2); // item 16 has no second page
    Show(58);
    link(2);
    link(3);
    link(4);
    EXPECT_EQ(s_storeDetailsUrls,
              (std::vector<std::string>{StoreDetailsTestUrl(48), StoreDetailsTestUrl(49),
                                        StoreDetailsTestUrl(48), StoreDetailsTestUrl(41),
                                        StoreDetailsTestUrl(46)}));
    FrameDestroy(listener);

    const struct {
        uint32_t item, page2, page3;
    } rows[] = {
        {58, 41, 46}, {59, 42, 46}, {60, 43, 45}, {62, 44, 47}, {61, 40, 0},
        {67, 0, 0},   {68, 50, 0},  {86, 50, 0},  {87, 51, 0},  {89, 51, 0},
        {90, 50, 0},  {99, 50, 0},  {63, 0, 0},   {16, 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(StoreDetailsLinkPage(2, row.item, 0), row.page2) << row.item;
        EXPECT_EQ(StoreDetailsLinkPage(3, row.item, 0), row.page3) << row.item;
        EXPECT_EQ(StoreDetailsLinkPage(1, row.item, 2), 49u) << row.item;
        EXPECT_EQ(StoreDetailsLinkPage(0, row.item, 0), 0u) << row.item;
    }
}
