/*
 * Drives the shop cart through its functions and checks both the state left in it and the messages
 * it broadcasts, in their exact order. The fixture's cart, account and message list are shared by
 * the steps of a test: the account decides what an item needs and how many may be bought, and
 * Take() hands over the messages so far and empties the list. A test therefore calls Take() after
 * its preparations, so that the next comparison sees only the step in question. Prices arrive by
 * product code in a catalogue record and are read back by item. The last test covers calls that
 * break a precondition.
 */
#include "Kv/Ui/Store/StoreShopCart.h"

#include "Kv/Ui/Store/StoreTestSeams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using Msgs = std::vector<StoreTestMsg>;

// Takes a position in the cart, not an item, and returns the item index found there. The position
// must be below entries.Count(), which the tests check first where entries have been removed.
uint32_t StoreTestItems(const StoreShopCart& cart, uint32_t at) {
    return cart.entries[at].item->index;
}

TEST(StoreMsg, PrivateRangeIds) {
    const uint32_t ids[][2] = {
        {STORE_MSG_CART_ADDED, 0},     {STORE_MSG_CATEGORY_SHOWN, 1}, {STORE_MSG_COLLAPSE_CART, 3},
        {STORE_MSG_GET_CART, 4},       {STORE_MSG_GET_CATEGORY, 5},   {STORE_MSG_FILE_READY, 6},
        {STORE_MSG_SHOW_ITEM, 7},      {STORE_MSG_BUY_NOW, 8},        {STORE_MSG_CART_REMOVED, 10},
        {STORE_MSG_CART_COUNT, 11},    {STORE_MSG_SHOW_CATEGORY, 12}, {STORE_MSG_CART_REPLACED, 14},
        {STORE_MSG_LOCALE_APPLIED, 15},
    };
    for (const auto& id : ids)
        EXPECT_EQ(id[0], 0x20000000u + id[1]);
    // Items run from 0 to 99, so the mark for "none" is the first number past them.
    EXPECT_EQ(STORE_ITEM_NONE, 100u);
}

TEST(StoreItemNetCode, EveryItemByTheCatalogueTable) {
    // {first item, last item, code of the first, step}: step 1 means "in order".
    const struct {
        // With step 0 a whole run shares one code: items 0 to 5 all have code 1. With step 1 the
        // code counts up with the item: 21 in the run from 19 has 3 + (21 - 19) = 5.
        uint32_t first, last, code, step;
    } runs[] = {
        {0, 5, 1, 0},   {6, 6, 15, 0},  {7, 12, 2, 0},  {13, 13, 16, 0}, {14, 14, 13, 0},
        {15, 15, 17, 0}, {16, 16, 23, 0}, {17, 17, 21, 0}, {18, 18, 32, 0}, {19, 28, 3, 1},
        {29, 29, 14, 0}, {30, 30, 22, 0}, {31, 36, 18, 0}, {37, 42, 19, 0}, {43, 48, 20, 0},
        {49, 55, 24, 1}, {56, 56, 33, 0}, {57, 57, 35, 0}, {58, 58, 38, 0}, {59, 59, 39, 0},
        {60, 60, 36, 0}, {61, 61, 37, 0}, {62, 62, 41, 0}, {63, 63, 40, 0}, {64, 70, 42, 1},
        {71, 71, 50, 0}, {72, 72, 49, 0}, {73, 79, 51, 1}, {80, 80, 59, 0}, {81, 81, 61, 0},
        {82, 82, 62, 0}, {83, 83, 64, 0}, {84, 84, 58, 0}, {85, 85, 60, 0}, {86, 86, 63, 0},
        {87, 95, 65, 1}, {96, 96, 75, 0}, {97, 97, 74, 0}, {98, 98, 76, 0}, {99, 99, 77, 0},
    };
    uint32_t covered = 0;
    for (const auto& run : runs) {
        for (uint32_t item = run.first; item <= run.last; ++item, ++covered)
            EXPECT_EQ(StoreItemGetNetCode(item), run.code + run.step * (item - run.first)) << item;
    }
    // Guards the test's own table: a run left out or cut short would otherwise go unnoticed,
    // because its items would simply not be compared.
    EXPECT_EQ(covered, 100u);
    // Numbers outside the catalogue all get code 31, which none of the runs above uses.
    EXPECT_EQ(StoreItemGetNetCode(100), 31u);
    EXPECT_EQ(StoreItemGetNetCode(0xFFFFFFFF), 31u);
}

TEST_F(StoreTest, AddingTwiceMakesOneEntryOfTwo) {
    StoreShopCartAdd(&m_cart, 19);
    StoreShopCartAdd(&m_cart, 19);
    ASSERT_EQ(m_cart.entries.Count(), 1u);
    EXPECT_EQ(m_cart.entries[0].count, 2u);
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 19), 2u);
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 18), 0u);
    // The second add finds the entry and reports the new count, 2, instead of a second CART_ADDED.
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_ADDED, {19}}, {STORE_MSG_CART_COUNT, {19, 2}}}));
}

TEST_F(StoreTest, EntriesGrowBy32AndRemovalFillsTheHoleWithTheLast) {
    EXPECT_EQ(m_cart.entries.Chunk(), 32u);
    for (uint32_t item = 0; item < 32; ++item)
        StoreShopCartAdd(&m_cart, item);
    EXPECT_EQ(m_cart.entries.Alloc(), 32u);
    // The 33rd entry no longer fits the first block, so the array grows by one more chunk to 64.
    StoreShopCartAdd(&m_cart, 32);
    EXPECT_EQ(m_cart.entries.Alloc(), 64u);
    StoreShopCartClear(&m_cart);

    for (uint32_t item : {1u, 2u, 3u, 4u})
        StoreShopCartAdd(&m_cart, item);
    Take();
    // Item 2 is at position 1; the last entry, 4, moves there and the order becomes 1, 4, 3.
    // Positions kept from before a removal are therefore stale and must be looked up again.
    StoreShopCartRemove(&m_cart, 2);
    ASSERT_EQ(m_cart.entries.Count(), 3u);
    EXPECT_EQ(StoreTestItems(m_cart, 0), 1u);
    EXPECT_EQ(StoreTestItems(m_cart, 1), 4u);
    EXPECT_EQ(StoreTestItems(m_cart, 2), 3u);
    EXPECT_EQ(StoreShopCartFind(&m_cart, 2), STORE_CART_NOT_FOUND);
    EXPECT_EQ(StoreShopCartFind(&m_cart, 3), 2u);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REMOVED, {2}}}));
}

TEST_F(StoreTest, ThePackFirstInPrecedenceIsChosen) {
    // Here 14 comes before 7, and 7 before 31, whatever the order of adding; 12 does not displace
    // 7. Taking out the chosen pack makes the cart choose again among those left: with 14 gone it
    // is 7, although 31 was added first.
    StoreShopCartAdd(&m_cart, 31);
    EXPECT_EQ(m_cart.chosenPack, 31u);
    StoreShopCartAdd(&m_cart, 7);
    EXPECT_EQ(m_cart.chosenPack, 7u);
    StoreShopCartAdd(&m_cart, 12);
    EXPECT_EQ(m_cart.chosenPack, 7u);
    StoreShopCartAdd(&m_cart, 14);
    EXPECT_EQ(m_cart.chosenPack, 14u);
    StoreShopCartRemove(&m_cart, 14);
    EXPECT_EQ(m_cart.chosenPack, 7u);
    StoreShopCartRemove(&m_cart, 12); // not the chosen one
    EXPECT_EQ(m_cart.chosenPack, 7u);
    StoreShopCartRemove(&m_cart, 7);
    EXPECT_EQ(m_cart.chosenPack, 31u);
    StoreShopCartRemove(&m_cart, 31);
    // With no pack left the choice goes back to STORE_ITEM_NONE, not to some index of the table.
    EXPECT_EQ(m_cart.chosenPack, STORE_ITEM_NONE);
}

TEST_F(StoreTest, ClearTellsEachItemThenAllAndResetsThePack) {
    StoreShopCartAdd(&m_cart, 7);
    StoreShopCartAdd(&m_cart, 16);
    Take();
    StoreShopCartClear(&m_cart);
    EXPECT_EQ(m_cart.entries.Count(), 0u);
    // One message for each entry, then one with 0xFFFFFFFF in place of an item to say that the
    // whole cart is empty.
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REMOVED, {7}},
                            {STORE_MSG_CART_REMOVED, {16}},
                            {STORE_MSG_CART_REMOVED, {0xFFFFFFFF}}}));
    EXPECT_EQ(m_cart.chosenPack, STORE_ITEM_NONE);
    // Clearing a cart that had a chosen pack sets the discount mode to 2. The two parts below show
    // what holds that back: no chosen pack, or a discount already used.
    EXPECT_EQ(m_cart.discount, 2u);

    // An empty cart still says so; without a chosen pack the discount mode stays.
    m_cart.discount = 1;
    StoreShopCartClear(&m_cart);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REMOVED, {0xFFFFFFFF}}}));
    EXPECT_EQ(m_cart.discount, 1u);

    // Once a discount was used the mode is left as the server sent it.
    StoreShopCartAdd(&m_cart, 31);
    m_cart.discountUsed = 1;
    StoreShopCartClear(&m_cart);
    EXPECT_EQ(m_cart.chosenPack, STORE_ITEM_NONE);
    EXPECT_EQ(m_cart.discount, 1u);
}

// Items that need a campaign in the cart leave with it, each with its own broadcast.
TEST_F(StoreTest, RemovingTheOnlyCampaignRemovesWhatNeedsIt) {
    for (uint32_t item : {14u, 17u, 56u, 19u, 16u})
        StoreShopCartAdd(&m_cart, item);
    Take();
    StoreShopCartRemove(&m_cart, 14);
    // 17 is a campaign of its own for 19, so 19 goes only once 17 has gone (a cascade
    // inside the cascade).
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REMOVED, {14}},
                            {STORE_MSG_CART_REMOVED, {56}},
                            {STORE_MSG_CART_REMOVED, {17}},
                            {STORE_MSG_CART_REMOVED, {19}}}));
    ASSERT_EQ(m_cart.entries.Count(), 1u);
    EXPECT_EQ(StoreTestItems(m_cart, 0), 16u);

    // With a campaign owned nothing depends on the cart.
    m_account.access = 1;
    for (uint32_t item : {7u, 19u})
        StoreShopCartAdd(&m_cart, item);
    Take();
    StoreShopCartRemove(&m_cart, 7);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REMOVED, {7}}}));

    // A cascade that removes an item another one needs goes on: 54 lets 49 stay in a
    // cart whose account owns nothing, and 54 itself needs nothing.
    m_account.access = 0;
    StoreShopCartClear(&m_cart);
    for (uint32_t item : {7u, 54u, 49u})
        StoreShopCartAdd(&m_cart, item);
    Take();
    StoreShopCartRemove(&m_cart, 7);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REMOVED, {7}}}));
    StoreShopCartRemove(&m_cart, 54);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REMOVED, {54}}, {STORE_MSG_CART_REMOVED, {49}}}));
}

// A full cart is not a dependency: removing an item keeps the others.
TEST_F(StoreTest, AFullCartLosesNothingToTheCascade) {
    m_account.access = 1;
    StoreShopCartAdd(&m_cart, 58);
    StoreShopCartSetCount(&m_cart, 58, 200);
    StoreShopCartAdd(&m_cart, 16);
    // Makes sure the cart really is full for 58 before the removal; otherwise the test would pass
    // without meeting the case. The cascade must tell this answer from the one for a missing
    // campaign, or 58 would be thrown out with 16.
    ASSERT_EQ(StoreShopCartCanAdd(&m_cart, 58), STORE_ADD_CART_FULL);
    Take();
    StoreShopCartRemove(&m_cart, 16);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REMOVED, {16}}}));
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 58), 200u);
}

TEST_F(StoreTest, SetCountClampsToWhatIsLeftAndKeepsAZeroEntry) {
    m_account.access = 7;
    // That is 10 - 4 = 6 used up, which leaves 26 - 6 = 20. The 25 asked for below is cut to 20,
    // and the message carries the 20, not the 25.
    m_account.unlocks[1] = 10; // 26 less 10 - 2 x 2 owned beyond the first
    StoreShopCartAdd(&m_cart, 19);
    Take();
    StoreShopCartSetCount(&m_cart, 19, 25);
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 19), 20u);
    // Setting the count it already has still sends a message.
    StoreShopCartSetCount(&m_cart, 19, 20);
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 19), 20u);
    // A count of 0 does not remove the entry; only StoreShopCartRemove or a clear does, so code
    // that walks the cart can meet entries with nothing in them.
    StoreShopCartSetCount(&m_cart, 19, 0);
    EXPECT_EQ(m_cart.entries.Count(), 1u);
    EXPECT_EQ(StoreShopCartGetCount(&m_cart, 19), 0u);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_COUNT, {19, 20}},
                            {STORE_MSG_CART_COUNT, {19, 20}},
                            {STORE_MSG_CART_COUNT, {19, 0}}}));
}

TEST_F(StoreTest, CatalogueSetsPricesByProductCode) {
    auto record = std::make_unique<KcStoreCatalogRecord>();
    std::memset(record.get(), 0, sizeof(*record));
    record->a = 2;
    record->b = 3;
    record->count = 3;
    record->itemIds[0] = 18; // items 31..36
    record->itemIds[1] = 1;  // items 0..5
    record->itemIds[2] = 31; // no store item
    // The second index is the column of the product in itemIds, the first is one of its four
    // amounts. Group A holds the list prices, B and C the two sets of buy-now amounts.
    for (uint32_t k = 0; k < 4; ++k) {
        record->groupA[k][0] = 10.0f + float(k);
        record->groupB[k][0] = 20.0f + float(k);
        record->groupC[k][0] = 30.0f + float(k);
        record->groupA[k][1] = 1.5f + float(k);
    }
    StoreShopCartSetCatalog(&m_cart, record.get());
    EXPECT_EQ(m_cart.currency, 2u);
    EXPECT_EQ(m_cart.discount, 3u);
    float prices[4];
    // Both ends of the run with code 18 are checked: one column of the record prices all the items
    // that share its code.
    for (uint32_t item : {31u, 36u}) {
        StorePriceGet(item, prices);
        EXPECT_EQ(prices[0], 10.0f);
        EXPECT_EQ(prices[3], 13.0f);
    }
    // Item 5 has code 1, which is column 1, so its second amount is 1.5 + 1 = 2.5 and half of it
    // 1.25. Item 6 has code 15, which the record does not list, and its prices are 0.
    StorePriceGet(5, prices);
    EXPECT_EQ(prices[1], 2.5f);
    StorePriceGetHalf(5, prices);
    EXPECT_EQ(prices[1], 1.25f);
    StorePriceGet(6, prices);
    EXPECT_EQ(prices[2], 0.0f);
    StoreShopCartBuyNow(&m_cart, 33);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_BUY_NOW, {33}}}));
    EXPECT_EQ(StoreShopCartGetBuyNowItem(&m_cart), 33u);
    EXPECT_EQ(StoreShopCartGetBuyNowCode(&m_cart), 18u);
    // Item 33 has code 18 and so column 0: the third amount of group B is 20 + 2 = 22 and the
    // second of group C is 30 + 1 = 31.
    StorePriceGetBuyNow2(&m_cart, prices);
    EXPECT_EQ(prices[2], 22.0f);
    StorePriceGetBuyNow3(&m_cart, prices);
    EXPECT_EQ(prices[1], 31.0f);

    // A catalogue without the product: list prices 0, the buy-now amounts stay.
    record->count = 1;
    record->itemIds[0] = 1;
    record->a = 1;
    StoreShopCartSetCatalog(&m_cart, record.get());
    StorePriceGet(33, prices);
    EXPECT_EQ(prices[0], 0.0f);
    EXPECT_EQ(prices[3], 0.0f);
    StorePriceGetBuyNow2(&m_cart, prices);
    EXPECT_EQ(prices[2], 22.0f);
    StorePriceGetBuyNow3(&m_cart, prices);
    EXPECT_EQ(prices[3], 33.0f);

    // The record's own arrays bound a count past them: entry 127 is read, nothing after.
    record->count = 0xFFFFFFFF;
    record->itemIds[0] = 0;
    record->itemIds[127] = 13; // item 14
    record->groupA[1][127] = 7.0f;
    StoreShopCartSetCatalog(&m_cart, record.get());
    StorePriceGet(14, prices);
    EXPECT_EQ(prices[1], 7.0f);
}

TEST_F(StoreTest, ADiscountOnceUsedStaysUsed) {
    KcStorePurchaseRecord result{};
    // The second and fourth amounts are above zero here and still do not count as a discount. The
    // third one alone decides, and it has to be positive: -1 changes nothing.
    result.f[1] = 5.0f;
    result.f[3] = 5.0f;
    StoreShopCartNoteDiscount(&m_cart, &result);
    EXPECT_EQ(m_cart.discountUsed, 0u);
    result.f[2] = -1.0f;
    StoreShopCartNoteDiscount(&m_cart, &result);
    EXPECT_EQ(m_cart.discountUsed, 0u);
    // The third amount is the float at byte 24.
    const float amount = 0.01f;
    // Written by byte offset rather than through f[2], so the test also fixes the layout: f begins
    // at byte 16 and its third float lies at 16 + 2 * 4 = 24.
    std::memcpy(reinterpret_cast<uint8_t*>(&result) + 24, &amount, 4);
    StoreShopCartNoteDiscount(&m_cart, &result);
    EXPECT_EQ(m_cart.discountUsed, 1u);
    // A later result without a discount does not take the mark back, which matters because
    // clearing the cart leaves the discount mode alone while it is set.
    result.f[2] = 0.0f;
    StoreShopCartNoteDiscount(&m_cart, &result);
    EXPECT_EQ(m_cart.discountUsed, 1u);
}

TEST_F(StoreTest, LocaleVariantsFollowTheStoreLocale) {
    m_account.territory = 2;
    m_account.language = LANGUAGE_GERMAN; // locale 5
    // An empty cart has nothing to replace, but LOCALE_APPLIED is sent all the same.
    StoreShopCartApplyLocale(&m_cart);
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_LOCALE_APPLIED, {}}}));

    for (uint32_t item : {0u, 7u, 6u, 20u})
        StoreShopCartAdd(&m_cart, item);
    EXPECT_EQ(m_cart.chosenPack, 7u);
    Take();
    StoreShopCartApplyLocale(&m_cart);
    // Items 0..5 and 7..12 are locales 1..6 of one product each.
    EXPECT_EQ(Take(), (Msgs{{STORE_MSG_CART_REPLACED, {0, 4}},
                            {STORE_MSG_CART_REPLACED, {7, 11}},
                            {STORE_MSG_CART_REPLACED, {6, 6}},
                            {STORE_MSG_CART_REPLACED, {20, 20}},
                            {STORE_MSG_LOCALE_APPLIED, {}}}));
    EXPECT_EQ(StoreTestItems(m_cart, 0), 4u);
    EXPECT_EQ(StoreTestItems(m_cart, 1), 11u);
    // The chosen pack is an item index as well and has to move with its entry; left at 7 it would
    // name an item no longer in the cart.
    EXPECT_EQ(m_cart.chosenPack, 11u);

    // The first entry already has the locale: nothing at all.
    StoreShopCartApplyLocale(&m_cart);
    EXPECT_TRUE(Take().empty());

    // Outside territory 2 the locale is 1.
    m_account.territory = 0;
    StoreShopCartApplyLocale(&m_cart);
    // From locale 5 back to 1, item 4 becomes 0, which shows that a variant is found from any
    // other one and not just from the first.
    EXPECT_EQ(Take()[0], (StoreTestMsg{STORE_MSG_CART_REPLACED, {4, 0}}));
}

// The flags 0x814 are the bits 0x800, 0x10 and 0x4. The test function returns the bits in common,
// not 0 or 1, so a result may be compared with zero but not with 1; 0x2008 shares no bit and gives
// 0.
TEST_F(StoreTest, PromotionFlagsAreMasked) {
    StoreShopCartSetPromoFlags(&m_cart, 0x814);
    EXPECT_EQ(StoreShopCartTestPromo(&m_cart, 0x10), 0x10u);
    EXPECT_EQ(StoreShopCartTestPromo(&m_cart, 0x2008), 0u);
    EXPECT_EQ(StoreShopCartTestPromo(&m_cart, 0xFFFFFFFF), 0x814u);
}

using StoreDeathTest = StoreTest;

// Removing or setting the count of an item requires an entry for it, and the cart asserts this
// instead of ignoring the call. Each statement runs in a child process, so the fixture's cart is
// untouched. The expected text is a regular expression, hence the escaped brackets, and must
// follow the wording of the assertion.
TEST_F(StoreDeathTest, AnItemWithoutAnEntry) {
    EXPECT_DEATH(StoreShopCartRemove(&m_cart, 3), "index != \\(unsigned\\)-1");
    EXPECT_DEATH(StoreShopCartSetCount(&m_cart, 3, 1), "index != \\(unsigned\\)-1");
}

} // namespace
