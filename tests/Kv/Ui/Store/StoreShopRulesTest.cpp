/*
 * Checks the shop cart's rules: how many units of an item are on offer, why an item is refused,
 * which campaigns the cart brings, and what is discounted and from which regular price. The larger
 * tests are tables of plain rows, where an account and a cart are set up, one question is asked
 * and the answer is compared with a value worked out beforehand. The questions read the shared
 * m_cart and m_account, so rows that run in one loop must reset or overwrite whatever the row
 * before them left. Failure messages in the loops carry the row's label or item, as the assertion
 * line is the same for each row.
 */
#include "Kv/Ui/Store/StoreShopCart.h"

#include "Kv/Ui/Store/StoreTestSeams.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Meant for accessEx, whose low word holds masks such as 0x80 and 0x20000. Item 53 opens with this
// bit even when access is 0, and stays shut without it when access is 7.
constexpr uint64_t HIGH0 = 1ull << 32; // second access set, high word bit 0
// Works against the buyer: item 56 is offered to an owner of campaign bit 1, but not once this bit
// is set.
constexpr uint64_t HIGH1 = 2ull << 32; // and bit 1

// One starting state and one answer. Both case tables share the type, so expected is a number of
// units in one and a STORE_ADD_ code in the other.
struct StoreRuleCase {
    const char* what;
    uint32_t item;
    uint64_t access;
    uint64_t accessEx;
    // Pairs of unlock id and count. Ids are not item numbers: item 27 counts as owned through
    // unlock 15. If a row repeats an id, the later count replaces the earlier one.
    std::vector<std::pair<uint32_t, uint32_t>> unlocks;
    std::vector<std::pair<uint32_t, uint32_t>> cart; // item, count
    uint32_t expected;
    // Passed on to StoreShopCartGetAvailable. False leaves out the units of the item already in
    // the cart: item 19 with 20 of 20 held gives 0 when counted and 20 when not. It has a default
    // so that most rows can omit it.
    bool countCart = true;
};

// Googletest builds a new fixture object for each TEST_F, so nothing carries over between tests.
// Rows inside one test do share the object, which is why Arrange resets it.
class StoreRulesTest : public StoreTest {
protected:
    void Arrange(const StoreRuleCase& c) {
        // Must come before the Hold calls, as it drops what the previous row put in the cart.
        StoreShopCartInit(&m_cart);
        m_account.access = c.access;
        m_account.accessEx = c.accessEx;
        // The loop below assigns just the ids its row names, so without this an unlock from an
        // earlier row would survive and lower a later answer.
        m_account.unlocks.clear();
        for (const auto& u : c.unlocks)
            m_account.unlocks[u.first] = u.second;
        for (const auto& e : c.cart)
            Hold(e.first, e.second);
    }
};

TEST_F(StoreRulesTest, RowsAndItemsWithout) {
    uint32_t rows = 0;
    // The comparison adds 0 or 1 per item id, so an item counts once however often the rule table
    // might name it. The total must match the constant, so a rule added or dropped needs both kept
    // in step.
    for (uint32_t item = 0; item < CONST_STORE_ITEMS; ++item)
        rows += StoreProductRuleFind(item) != nullptr;
    EXPECT_EQ(rows, STORE_PRODUCT_RULES);
    EXPECT_EQ(StoreProductRuleFind(100), nullptr);
    // Sets the six low access bits, among them the campaign bits 1, 2, 4 and 8, so that a missing
    // campaign can't be what refuses these items. The reason left is that they have no rule.
    m_account.access = 0x3F;
    for (uint32_t item : {20u, 21u, 22u, 23u, 24u, 25u, 26u, 30u, 84u, 85u, 86u}) {
        EXPECT_EQ(StoreProductRuleFind(item), nullptr) << item;
        EXPECT_EQ(StoreShopCartGetAvailable(&m_cart, item, true), 0u) << item;
        EXPECT_EQ(StoreShopCartCanAdd(&m_cart, item), STORE_ADD_UNAVAILABLE) << item;
    }
}

// Each case worked by hand from the rules; max is 1 but where noted.
TEST_F(StoreRulesTest, AvailableByRule) {
    // For item 19 the answer is 26 - (h - 2x), where h is the count of unlock 1, and never more
    // than 26. Access 7 gives x = 2, so h = 10 leaves 26 - (10 - 4) = 20, while h = 3 is below 4
    // and leaves the full 26. Item 87 gives 8 - n, stopping at 0 when n is 9. Item 88 takes three
    // of those eight places at a time, so it gives (8 - n) / 3 rounded down: n = 2 leaves 2, n = 5
    // leaves 1 and n = 6 leaves 0.
    const StoreRuleCase cases[] = {
        // Unlock type 1, item 19 (max 26): x = owned of 1, 2, 4 (+1 for 0x20000) - 1.
        {"19 three campaigns, U=10", 19, 7, 0, {{1, 10}}, {}, 20},
        {"19 cart 19 of 20", 19, 7, 0, {{1, 10}}, {{19, 19}}, 20},
        {"19 cart 20 of 20", 19, 7, 0, {{1, 10}}, {{19, 20}}, 0},
        {"19 cart 20, not counted", 19, 7, 0, {{1, 10}}, {{19, 20}}, 20, false},
        {"19 one campaign and 0x20000", 19, 1, 0x20000, {{1, 3}}, {}, 25},
        {"19 one campaign", 19, 1, 0, {{1, 1}}, {}, 25},
        {"19 h below 2x", 19, 7, 0, {{1, 3}}, {}, 26},
        {"19 nothing owned", 19, 0, 0, {}, {}, 0},
        {"19 campaign in the cart", 19, 0, 0, {}, {{7, 1}}, 26},
        // Type 118, item 87 (max 8): n = U(118) + C(87) + 3 (U(119) + C(88)).
        {"87 n = 5", 87, 1, 0, {{118, 2}}, {{88, 1}}, 3},
        {"87 n = 8", 87, 1, 0, {{118, 8}}, {}, 0},
        {"87 n = 7", 87, 1, 0, {{118, 7}}, {}, 1},
        {"87 n = 9", 87, 1, 0, {{118, 9}}, {}, 0},
        {"87 cart 89", 87, 1, 0, {}, {{89, 1}}, 0},
        {"87 no base", 87, 0, 0, {}, {}, 0},
        {"88 n = 2", 88, 1, 0, {{118, 2}}, {}, 2},
        {"88 n = 3", 88, 1, 0, {{118, 3}}, {}, 1},
        {"88 n = 5", 88, 1, 0, {{119, 1}, {118, 2}}, {}, 1},
        {"88 n = 6", 88, 1, 0, {{119, 2}}, {}, 0},
        {"88 U(120)", 88, 1, 0, {{120, 1}}, {}, 0},
        {"89 fresh", 89, 1, 0, {}, {}, 1},
        {"89 U(118)", 89, 1, 0, {{118, 1}}, {}, 0},
        {"89 cart 87", 89, 1, 0, {}, {{87, 1}}, 0},
        // Campaign bits and access masks.
        {"0 owns 1", 0, 1, 0, {}, {}, 0},
        {"0 owns 2", 0, 2, 0, {}, {}, 1},
        {"7 cart holds group 4", 7, 0, 0, {}, {{65, 1}}, 0},
        {"31 owns 1", 31, 1, 0, {}, {}, 0},
        {"31 owns 2", 31, 2, 0x3F80, {}, {}, 1},
        {"37 owns 1, no 0x3F80", 37, 1, 0, {}, {}, 1},
        {"37 owns 1, 0x80", 37, 1, 0x80, {}, {}, 0},
        {"37 owns nothing", 37, 0, 0, {}, {}, 0},
        {"37 cart 37", 37, 1, 0, {}, {{37, 1}}, 0},
        {"43 owns 2", 43, 2, 0, {}, {}, 1},
        {"43 cart 18 (group 2)", 43, 2, 0, {}, {{18, 1}}, 0},
        {"43 0x2000 set", 43, 0, 0x2000, {}, {}, 0},
        {"43 0x10000 is not its mask", 43, 0, 0x10000, {}, {}, 1},
        {"16 0x10000 set", 16, 0, 0x10000, {}, {}, 0},
        {"16", 16, 0, 0, {}, {}, 1},
        {"17 owns 1", 17, 1, 0, {}, {}, 1},
        {"17 owns 8 only", 17, 8, 0, {}, {}, 0},
        {"17 owns nothing, group 4", 17, 0, 0, {}, {{7, 1}}, 1},
        {"17 cart 18", 17, 1, 0, {}, {{18, 1}}, 0},
        {"17 cart 67", 17, 1, 0, {}, {{67, 1}}, 0},
        {"17 0x20000 set", 17, 1, 0x20000, {}, {}, 0},
        {"18", 18, 0, 0, {}, {}, 1},
        {"18 owns 1", 18, 1, 0, {}, {}, 0},
        {"18 cart 17", 18, 0, 0, {}, {{17, 1}}, 0},
        {"56 owns 4", 56, 4, 0, {}, {}, 1},
        {"56 owns nothing", 56, 0, 0, {}, {}, 0},
        {"56 owns 1, high bit 1", 56, 1, HIGH1, {}, {}, 0},
        {"56 owns 1, high bit 0", 56, 1, HIGH0, {}, {}, 1},
        {"57 owns 1", 57, 1, 0, {}, {}, 1},
        {"57 U(87)", 57, 1, 0, {{87, 1}}, {}, 0},
        {"57 owns nothing", 57, 0, 0, {}, {}, 0},
        {"57 cart 17", 57, 1, 0, {}, {{17, 1}}, 0},
        {"63 owns 1", 63, 1, 0, {}, {}, 1},
        {"63 owns 1 and 2", 63, 3, 0, {}, {}, 0},
        {"63 owns 1 and 8", 63, 9, 0, {}, {}, 1},
        {"63 cart 14", 63, 0, 0, {}, {{14, 1}}, 0},
        {"67 cart 7", 67, 0, 0, {}, {{7, 1}}, 0},
        {"64", 64, 0, 0, {}, {}, 1},
        {"64 cart 17", 64, 0, 0, {}, {{17, 1}}, 0},
        {"64 U(0)", 64, 0, 0, {{0, 1}}, {}, 0},
        {"65 cart 14 (group 8)", 65, 0, 0, {}, {{14, 1}}, 1},
        {"65 cart 7 (group 4)", 65, 0, 0, {}, {{7, 1}}, 0},
        // Single unlocks.
        {"27 fresh", 27, 0, 0, {}, {}, 1},
        {"27 owned", 27, 0, 0, {{15, 1}}, {}, 0},
        {"27 in the cart", 27, 0, 0, {}, {{27, 1}}, 0},
        {"27 in the cart, not counted", 27, 0, 0, {}, {{27, 1}}, 1, false},
        {"54 all three sets", 54, 0, 0, {{15, 1}, {17, 1}, {18, 1}, {32, 1}}, {}, 0},
        {"54 18 without 32", 54, 0, 0, {{15, 1}, {17, 1}, {18, 1}}, {}, 1},
        {"54 31 and 32", 54, 0, 0, {{29, 1}, {30, 1}, {31, 1}, {32, 1}}, {}, 0},
        {"54 31 only", 54, 0, 0, {{29, 1}, {30, 1}, {31, 1}}, {}, 1},
        {"54 owned", 54, 0, 0, {{88, 1}}, {}, 0},
        {"49 U(17)", 49, 1, 0, {{17, 1}}, {}, 0},
        {"49 owns nothing", 49, 0, 0, {}, {}, 0},
        {"49 owns nothing, 54 in the cart", 49, 0, 0, {}, {{54, 1}}, 1},
        {"49 owns 0x20", 49, 0x20, 0, {}, {}, 1},
        {"55 owns nothing", 55, 0, 0, {}, {}, 0},
        {"55 group 0x10", 55, 0, 0, {}, {{64, 1}}, 1},
        {"55 owned", 55, 1, 0, {{33, 1}}, {}, 0},
        {"50 U(15)", 50, 8, 0, {{15, 1}}, {}, 0},
        {"50 lacks 8", 50, 1, 0, {}, {}, 0},
        {"50 owns 8", 50, 8, 0, {}, {}, 1},
        {"50 group 2", 50, 0, 0, {}, {{31, 1}}, 1},
        {"51 owns 0x10", 51, 0x10, 0, {}, {}, 1},
        {"51 group 8 is not 4", 51, 0, 0, {}, {{14, 1}}, 0},
        {"52 54 in the cart", 52, 0, 0, {}, {{54, 1}}, 1},
        {"53 lacks high bit 0", 53, 7, 0, {}, {}, 0},
        {"53 high bit 0", 53, 0, HIGH0, {}, {}, 1},
        {"53 group 0x10", 53, 0, 0, {}, {{17, 1}}, 1},
        // Types 89..93 (max 250, 250, 250, 4, 1).
        {"58 h 100, b 100", 58, 1, 0, {{91, 100}}, {{58, 100}}, 150},
        {"58 h 100, b 150", 58, 1, 0, {{91, 100}}, {{58, 150}}, 0},
        {"58 h 100, b 149", 58, 1, 0, {{91, 100}}, {{58, 149}}, 150},
        {"58 no base", 58, 0, 0, {}, {}, 0},
        {"61 h 3", 61, 1, 0, {{90, 3}}, {}, 1},
        {"61 h 4", 61, 1, 0, {{90, 4}}, {}, 0},
        // Sets of single unlocks.
        {"68", 68, 1, 0, {}, {}, 1},
        {"68 no base", 68, 0, 0, {}, {}, 0},
        {"68 owned", 68, 1, 0, {{98, 1}}, {}, 0},
        {"68 U(132)", 68, 1, 0, {{132, 1}}, {}, 0},
        {"68 cart 99", 68, 1, 0, {}, {{99, 1}}, 0},
        {"68 cart 70", 68, 1, 0, {}, {{70, 1}}, 0},
        {"70 both parts owned", 70, 1, 0, {{99, 1}, {98, 1}}, {}, 0},
        {"70 one part owned", 70, 1, 0, {{99, 1}}, {}, 1},
        {"70 one owned, one in the cart", 70, 1, 0, {{99, 1}}, {{68, 1}}, 0},
        {"72 cart 73", 72, 1, 0, {}, {{73, 1}}, 0},
        {"73 U(103)", 73, 1, 0, {{103, 1}}, {}, 0},
        {"73", 73, 1, 0, {}, {}, 1},
        {"75 U(107)", 75, 1, 0, {{107, 1}}, {}, 0},
        {"76 cart 74", 76, 1, 0, {}, {{74, 1}}, 0},
        {"77 U(132)", 77, 1, 0, {{132, 1}}, {}, 0},
        {"78 cart 79", 78, 1, 0, {}, {{79, 1}}, 0},
        {"79 one free part", 79, 1, 0, {{108, 1}}, {}, 1},
        {"79 no free part", 79, 1, 0, {{108, 1}}, {{78, 1}}, 0},
        {"80 cart 83", 80, 1, 0, {}, {{83, 1}}, 0},
        {"83 one pair", 83, 1, 0, {{112, 1}}, {}, 1},
        {"83 two pairs", 83, 1, 0, {{112, 1}}, {{81, 1}}, 0},
        {"91 U(123)", 91, 1, 0, {{123, 1}}, {}, 0},
        {"92 cart 90", 92, 1, 0, {}, {{90, 1}}, 0},
        {"92", 92, 1, 0, {}, {}, 1},
        {"94 cart 95", 94, 1, 0, {}, {{95, 1}}, 0},
        {"95 U(125)", 95, 1, 0, {{125, 1}}, {}, 0},
        {"96 cart 98", 96, 1, 0, {}, {{98, 1}}, 0},
        {"97 cart 99", 97, 1, 0, {}, {{99, 1}}, 0},
        {"98 one free part", 98, 1, 0, {{129, 1}}, {}, 1},
        {"98 none free", 98, 1, 0, {{129, 1}, {130, 1}}, {}, 0},
        {"99 p = 4", 99, 1, 0, {{131, 1}, {110, 1}}, {}, 1},
        {"99 p = 5", 99, 1, 0, {{131, 1}, {110, 1}, {99, 1}}, {}, 1},
        {"99 p = 6", 99, 1, 0, {{131, 1}, {110, 1}, {99, 1}, {98, 1}}, {}, 0},
        {"99 p = 6 by doubles", 99, 1, 0, {{131, 1}, {110, 1}, {101, 1}}, {}, 0},
        {"99 cart 79", 99, 1, 0, {}, {{79, 1}}, 0},
        {"99 no base", 99, 0, 0, {}, {}, 0},
    };
    for (const StoreRuleCase& c : cases) {
        Arrange(c);
        // The answer is the item's whole limit, not what remains after the cart. Item 58 with 100
        // owned has a limit of 250 - 100 = 150: with 149 in the cart it still answers 150, and
        // with 150 it drops to 0.
        EXPECT_EQ(StoreShopCartGetAvailable(&m_cart, c.item, c.countCart), c.expected) << c.what;
    }
}

TEST_F(StoreRulesTest, CanAddCodes) {
    // A NEEDS code means that something else must be owned or put in the cart first; UNAVAILABLE
    // means that this would not help. Item 49 shows the order: with no access it gives
    // NEEDS_PRODUCT, but with access 1 and its unlock 28 owned it gives UNAVAILABLE. A pack in the
    // cart can meet the need too: item 14 does so for item 56, and the high bit then refuses it.
    // Item 88 has no NEEDS answer here, unlike 87.
    const StoreRuleCase cases[] = {
        {"16", 16, 0, 0, {}, {}, STORE_ADD_OK},
        {"0 owns 1", 0, 1, 0, {}, {}, STORE_ADD_UNAVAILABLE},
        {"17 owns nothing", 17, 0, 0, {}, {}, STORE_ADD_NEEDS_CAMPAIGN},
        {"17 owns 1, 0x20000", 17, 1, 0x20000, {}, {}, STORE_ADD_UNAVAILABLE},
        {"17 owns 8 only", 17, 8, 0, {}, {}, STORE_ADD_NEEDS_CAMPAIGN},
        {"56 owns nothing", 56, 0, 0, {}, {}, STORE_ADD_NEEDS_CAMPAIGN},
        {"56 group 8, high bit 1", 56, 0, HIGH1, {}, {{14, 1}}, STORE_ADD_UNAVAILABLE},
        {"57 owns nothing", 57, 0, 0, {}, {}, STORE_ADD_NEEDS_CAMPAIGN},
        {"57 group 0x10", 57, 0, 0, {}, {{17, 1}}, STORE_ADD_UNAVAILABLE},
        {"19 owns nothing", 19, 0, 0, {}, {}, STORE_ADD_NEEDS_CAMPAIGN},
        {"19 owns 0x20 only, spent", 19, 0x20, 0, {{1, 26}}, {}, STORE_ADD_UNAVAILABLE},
        {"83 owns nothing", 83, 0, 0, {}, {}, STORE_ADD_NEEDS_CAMPAIGN},
        {"87 owns nothing", 87, 0, 0, {}, {}, STORE_ADD_NEEDS_CAMPAIGN},
        {"88 owns nothing", 88, 0, 0, {}, {}, STORE_ADD_UNAVAILABLE},
        {"90 owns nothing", 90, 0, 0, {}, {}, STORE_ADD_NEEDS_CAMPAIGN},
        {"37 owns nothing", 37, 0, 0, {}, {}, STORE_ADD_NEEDS_FIRST},
        {"37 owns 1, 0x80", 37, 1, 0x80, {}, {}, STORE_ADD_UNAVAILABLE},
        {"43 owns nothing, 0x80", 43, 0, 0x80, {}, {}, STORE_ADD_UNAVAILABLE},
        {"49 owns nothing", 49, 0, 0, {}, {}, STORE_ADD_NEEDS_PRODUCT},
        {"49 owns 1, owned", 49, 1, 0, {{28, 1}}, {}, STORE_ADD_UNAVAILABLE},
        {"55 54 in the cart, owned", 55, 0, 0, {{33, 1}}, {{54, 1}}, STORE_ADD_UNAVAILABLE},
        {"50 lacks 8", 50, 7, 0, {}, {}, STORE_ADD_NEEDS_PRODUCT},
        {"50 group 2, owned", 50, 0, 0, {{29, 1}}, {{31, 1}}, STORE_ADD_UNAVAILABLE},
        {"51 group 2 is not 4", 51, 0, 0, {}, {{31, 1}}, STORE_ADD_NEEDS_PRODUCT},
        {"52 owns 0x20, owned", 52, 0x20, 0, {{31, 1}}, {}, STORE_ADD_UNAVAILABLE},
        {"53 lacks high bit 0", 53, 7, 0, {}, {}, STORE_ADD_NEEDS_PRODUCT},
        {"53 high bit 0, owned", 53, 0, HIGH0, {{32, 1}}, {}, STORE_ADD_UNAVAILABLE},
        {"53 group 0x10, owned", 53, 0, 0, {{32, 1}}, {{18, 1}}, STORE_ADD_UNAVAILABLE},
    };
    for (const StoreRuleCase& c : cases) {
        Arrange(c);
        // The cart is always counted here, so a row's countCart has no effect in this loop.
        EXPECT_EQ(StoreShopCartCanAdd(&m_cart, c.item), c.expected) << c.what;
    }
}

// 128 units in the cart close it to every item; 127 do not.
TEST_F(StoreRulesTest, TheCartHoldsAtMost128Units) {
    m_account.access = 1;
    // 100 + 27 = 127 units, so exactly one more still fits.
    Hold(58, 100);
    Hold(59, 27);
    EXPECT_EQ(StoreShopCartCanAdd(&m_cart, 16), STORE_ADD_OK);
    // Raises the second entry, item 59, to reach 100 + 28 = 128. Writing the count directly relies
    // on entries keeping the order in which they were held.
    m_cart.entries[1].count = 28;
    // Runs over every id, including those without a rule such as 20, so the full cart must be
    // tested before the item's own rule. Otherwise those would answer UNAVAILABLE.
    for (uint32_t item = 0; item < CONST_STORE_ITEMS; ++item)
        EXPECT_EQ(StoreShopCartCanAdd(&m_cart, item), STORE_ADD_CART_FULL) << item;
    // Counts near the top of u32 add up without wrapping.
    m_cart.entries[0].count = 0xFFFFFFFF;
    m_cart.entries[1].count = 0xFFFFFFFF;
    // Twice 0xFFFFFFFF needs 33 bits. A 32-bit sum would give 0xFFFFFFFE here, and with counts
    // such as 0xFFFFFFFF and 1 it would wrap to 0 and make a full cart look empty.
    EXPECT_EQ(StoreShopCartGetUnits(&m_cart), 0x1FFFFFFFEull);
    EXPECT_EQ(StoreShopCartCanAdd(&m_cart, 16), STORE_ADD_CART_FULL);
}

TEST_F(StoreRulesTest, HoldsCampaignByGroup) {
    // The groups value is a mask of the campaigns an item brings while it is in the cart. Item 63
    // brings three, 2 + 4 + 8 = 14, and items with 0 bring none.
    const struct {
        uint32_t item, groups;
    } members[] = {
        {31, 2}, {36, 2}, {63, 2 | 4 | 8}, {18, 2 | 0x10}, {64, 2 | 0x10}, {67, 2 | 4 | 8 | 0x10},
        {7, 4},  {12, 4}, {65, 4 | 0x10},  {14, 8},        {66, 8 | 0x10}, {17, 0x10},
        {13, 0}, {15, 0}, {37, 0},         {0, 0},
    };
    for (const auto& m : members) {
        // Each item is tested alone, since groups of an item left in the cart would add to the
        // next one's.
        StoreShopCartInit(&m_cart);
        Hold(m.item);
        for (uint32_t group : {2u, 4u, 8u, 0x10u})
            EXPECT_EQ(StoreShopCartHoldsCampaign(&m_cart, group), (m.groups & group) != 0)
                << m.item << " group " << group;
        // A mask of several groups asks for any of them, not for all: item 7 is only in group 4
        // and still answers true.
        EXPECT_EQ(StoreShopCartHoldsCampaign(&m_cart, STORE_GROUPS_ALL), m.groups != 0) << m.item;
    }
}

TEST_F(StoreRulesTest, DiscountedPacks) {
    // Without a promotion nothing is discounted.
    Hold(7);
    EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, 7, false));
    EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, 7, true));
    m_cart.promoFlags = 0x10;
    EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, 7, true));
    EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, 36, false));

    m_cart.promoFlags = 4;
    // Empties the cart, so that the pack held above plays no part in the steps below.
    StoreShopCartInit(&m_cart);
    m_cart.promoFlags = 4;
    EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, 14, false));
    // First-pack mode: the chosen pack, or any while none is chosen.
    m_cart.discount = 2;
    EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, 9, true));
    // The test never sets a chosen pack itself; the choice has to come out of these add and remove
    // calls.
    StoreShopCartAdd(&m_cart, 31);
    StoreShopCartAdd(&m_cart, 7);
    // Pack 7 is the chosen one although 31 went in first, and it stays chosen when 32 is added
    // later, so neither the first nor the last pack added is simply taken.
    EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, 7, true));
    EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, 31, true));
    // Other modes: not the chosen pack, the next pack in the cart, else whatever is
    // asked while a pack is chosen.
    m_cart.discount = 0;
    StoreShopCartAdd(&m_cart, 32);
    EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, 7, true));
    // With 31, 7 and 32 in the cart and 7 chosen, just one held pack gets the discount. It goes to
    // 31, and 32 is left out.
    EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, 31, true));
    EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, 32, true));
    // With false the chosen pack makes no difference: 7 is discounted by the promotion flag,
    // though the same question with true is refused.
    EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, 7, false));
    StoreShopCartRemove(&m_cart, 31);
    StoreShopCartRemove(&m_cart, 32);
    EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, 7, true));
    // Only 7 is left, so there is no next pack in the cart. Pack 8, not yet added, is discounted
    // as it would become the second one.
    EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, 8, true));
    StoreShopCartRemove(&m_cart, 7);
    EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, 8, true));
}

TEST_F(StoreRulesTest, DiscountedItemsByPromotionFlag) {
    // Item 61 has two rows because either of two flags discounts it.
    const struct {
        uint32_t item, flag;
    } rows[] = {{17, 0x10},   {63, 0x10},  {19, 0x2000}, {49, 0x800},  {53, 0x800},
                {87, 0x800},  {61, 8},     {61, 0x2000}, {70, 0x1000}, {79, 0x1000},
                {98, 0x1000}};
    for (const auto& row : rows) {
        m_cart.promoFlags = row.flag;
        EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, row.item, false)) << row.item;
        EXPECT_TRUE(StoreShopCartIsDiscounted(&m_cart, row.item, true)) << row.item;
        // Sets every flag but the row's own, to show that no other flag discounts the item. This
        // can't work for 61: clearing 8 leaves 0x2000 set, and the other way round, so both are
        // cleared together after the loop.
        m_cart.promoFlags = ~row.flag;
        if (row.item != 61) {
            EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, row.item, false)) << row.item;
        }
    }
    m_cart.promoFlags = ~(8u | 0x2000u);
    EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, 61, false));
    // Even with every flag set these items keep their price, so they belong to no promotion.
    m_cart.promoFlags = 0xFFFFFFFF;
    for (uint32_t item : {0u, 13u, 15u, 16u, 18u, 54u, 88u, 99u})
        EXPECT_FALSE(StoreShopCartIsDiscounted(&m_cart, item, true)) << item;
}

TEST_F(StoreRulesTest, RegularPriceOfASalePrice) {
    // The regular price depends on the currency as well as the sale price: 4.49 leads back to 8.99
    // in currency 2 but to 5.99 in currency 3. A price or currency that isn't listed gives 0.
    const struct {
        uint32_t currency;
        float price, regular;
    } rows[] = {
        {2, 4.49f, 8.99f}, {2, 6.74f, 8.99f}, {2, 2.99f, 0.0f},  {3, 2.99f, 5.99f},
        {3, 4.49f, 5.99f}, {3, 6.74f, 0.0f},  {0, 4.95f, 9.95f}, {1, 4.95f, 9.95f},
        {0, 4.99f, 9.99f}, {1, 7.49f, 9.99f}, {1, 5.00f, 0.0f},  {1, 4.9501f, 0.0f},
        {4, 4.99f, 0.0f},  {0xFFFFFFFF, 4.49f, 0.0f},
    };
    for (const auto& row : rows) {
        m_cart.currency = row.currency;
        // Compares floats exactly, so the regular price can't be computed from the sale price:
        // 4.49 doubled is 8.98, not 8.99. The match on the sale price has no tolerance either, as
        // 4.9501 finds nothing.
        EXPECT_EQ(StorePriceGetRegular(&m_cart, row.price), row.regular)
            << row.currency << " " << row.price;
    }
    // Single-precision equality: the double nearest 4.49 is no sale price.
    m_cart.currency = 2;
    // The cast narrows the value before the call, so the lookup gets the same float as 4.49f.
    // Compared as doubles, the two would differ.
    EXPECT_EQ(StorePriceGetRegular(&m_cart, float(4.49)), 8.99f);
}

} // namespace
