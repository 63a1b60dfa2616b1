// Purchase rules: how many more units of a store item the account may buy, given what
// it owns (campaign bits, access sets, unlock counts from the login reply) and what the
// cart holds. Pure queries: nothing here changes state.
#include "Kv/Ui/Store/StoreShopCart.h"

#include <algorithm>
#include <bit>

namespace {

// {campaign bits, 0, access mask, extra mask, unlock type, store item}, by item.
const StoreProductRule s_storeProductRules[STORE_PRODUCT_RULES] = {
    {1, 0, 0, 0, 0, 0},        {1, 0, 0, 0, 0, 1},        {1, 0, 0, 0, 0, 2},
    {1, 0, 0, 0, 0, 3},        {1, 0, 0, 0, 0, 4},        {1, 0, 0, 0, 0, 5},
    {1, 0, 0, 0, 0, 6},        {2, 0, 0, 0, 0, 7},        {2, 0, 0, 0, 0, 8},
    {2, 0, 0, 0, 0, 9},        {2, 0, 0, 0, 0, 10},       {2, 0, 0, 0, 0, 11},
    {2, 0, 0, 0, 0, 12},       {2, 0, 0, 0, 0, 13},       {4, 0, 0, 0, 0, 14},
    {4, 0, 0, 0, 0, 15},       {0, 0, 0x10000, 0, 0, 16}, {0, 0, 0x20000, 0, 0, 17},
    {1, 0, 0x20000, 0, 0, 18}, {0, 0, 0, 0, 1, 19},       {0, 0, 0, 0, 15, 27},
    {0, 0, 0, 0, 17, 28},      {0, 0, 0, 0, 18, 29},      {1, 0, 0x3F80, 0, 0, 31},
    {1, 0, 0x3F80, 0, 0, 32},  {1, 0, 0x3F80, 0, 0, 33},  {1, 0, 0x3F80, 0, 0, 34},
    {1, 0, 0x3F80, 0, 0, 35},  {1, 0, 0x3F80, 0, 0, 36},  {0, 0, 0x3F80, 0, 0, 37},
    {0, 0, 0x3F80, 0, 0, 38},  {0, 0, 0x3F80, 0, 0, 39},  {0, 0, 0x3F80, 0, 0, 40},
    {0, 0, 0x3F80, 0, 0, 41},  {0, 0, 0x3F80, 0, 0, 42},  {1, 0, 0x3F80, 0, 0, 43},
    {1, 0, 0x3F80, 0, 0, 44},  {1, 0, 0x3F80, 0, 0, 45},  {1, 0, 0x3F80, 0, 0, 46},
    {1, 0, 0x3F80, 0, 0, 47},  {1, 0, 0x3F80, 0, 0, 48},  {0, 0, 0, 0, 28, 49},
    {0, 0, 0, 0, 29, 50},      {0, 0, 0, 0, 30, 51},      {0, 0, 0, 0, 31, 52},
    {0, 0, 0, 0, 32, 53},      {0, 0, 0, 0, 88, 54},      {0, 0, 0, 0, 33, 55},
    {0, 0, 0, 2, 0, 56},       {0, 0, 0, 0, 87, 57},      {0, 0, 0, 0, 91, 58},
    {0, 0, 0, 0, 92, 59},      {0, 0, 0, 0, 89, 60},      {0, 0, 0, 0, 90, 61},
    {0, 0, 0, 0, 93, 62},      {7, 0, 0, 0, 0, 63},       {1, 0, 0x20000, 0, 0, 64},
    {2, 0, 0x20000, 0, 0, 65}, {4, 0, 0x20000, 0, 0, 66}, {7, 0, 0x20000, 0, 0, 67},
    {0, 0, 0, 0, 98, 68},      {0, 0, 0, 0, 99, 69},      {0, 0, 0, 0, 101, 70},
    {0, 0, 0, 0, 102, 71},     {0, 0, 0, 0, 103, 72},     {0, 0, 0, 0, 104, 73},
    {0, 0, 0, 0, 105, 74},     {0, 0, 0, 0, 106, 75},     {0, 0, 0, 0, 107, 76},
    {0, 0, 0, 0, 108, 77},     {0, 0, 0, 0, 109, 78},     {0, 0, 0, 0, 110, 79},
    {0, 0, 0, 0, 112, 80},     {0, 0, 0, 0, 114, 81},     {0, 0, 0, 0, 115, 82},
    {0, 0, 0, 0, 117, 83},     {0, 0, 0, 0, 118, 87},     {0, 0, 0, 0, 119, 88},
    {0, 0, 0, 0, 120, 89},     {0, 0, 0, 0, 121, 90},     {0, 0, 0, 0, 122, 91},
    {0, 0, 0, 0, 123, 92},     {0, 0, 0, 0, 124, 93},     {0, 0, 0, 0, 125, 94},
    {0, 0, 0, 0, 126, 95},     {0, 0, 0, 0, 129, 96},     {0, 0, 0, 0, 130, 97},
    {0, 0, 0, 0, 131, 98},     {0, 0, 0, 0, 132, 99},
};

// The items of each campaign group that StoreShopCartHoldsCampaign asks about.
struct StoreGroup {
    uint32_t group;
    // Slots past count are zero, and 0 is a real item, so a search must stop at count.
    uint8_t items[10];
    uint32_t count;
};
// Group bits are not campaign bits: groups 2, 4 and 8 go with campaign bits 1, 2 and 4. An item
// may sit in several groups, as 67 does in all four.
const StoreGroup s_storeGroups[] = {
    {2, {31, 32, 33, 34, 35, 36, 63, 18, 64, 67}, 10},
    {4, {7, 8, 9, 10, 11, 12, 63, 65, 67}, 9},
    {8, {14, 63, 66, 67}, 4},
    {0x10, {17, 18, 64, 65, 66, 67}, 6},
};

constexpr uint32_t s_storeOwnedMask = 0x3F;    // campaign bits of the first access set
constexpr uint32_t s_storeBaseCampaigns = 7;   // bits 1, 2, 4
// The union of the access masks in the rule rows: 0x10000, 0x20000 and 0x3F80. A row with a new
// access bit needs it here too, or owning it would not block the purchase.
constexpr uint32_t s_storeAccessTested = 0x33F80;

// What the rules read of the account and the cart, read once per query.
struct StoreRuleContext {
    const StoreShopCart* cart;
    uint32_t owned; // campaign bits
    uint32_t low;   // second access set, low word
    uint32_t high;  // and its high word
    // Asked of the account at each call, unlike the flags above, which are copied when the context
    // is built.
    uint64_t U(uint32_t type) const { return StoreShopGetProcs()->unlockCount(type); }
    uint64_t C(uint32_t item) const { return StoreShopCartGetCount(cart, item); }
    // True for an entry of count 0 as well, where C gives 0.
    bool Has(uint32_t item) const { return StoreShopCartFind(cart, item) != STORE_CART_NOT_FOUND; }
    bool H(uint32_t groups) const { return StoreShopCartHoldsCampaign(cart, groups); }
    bool OwnsAny() const { return owned != 0; }
    bool OwnsBase() const { return (owned & s_storeBaseCampaigns) != 0; }
    // Wider than OwnsBase: any of the six campaign bits will do, and so will a campaign item still
    // in the cart.
    bool Base() const { return OwnsAny() || H(STORE_GROUPS_ALL); }
};

StoreRuleContext IStoreRuleContext(const StoreShopCart* cart) {
    const StoreShopProcs* procs = StoreShopGetProcs();
    const uint64_t ex = procs->accessFlagsEx(0);
    return {cart, uint32_t(procs->accessFlags(0)) & s_storeOwnedMask, uint32_t(ex),
            uint32_t(ex >> 32)};
}

// max - used, never below 0 (every count here can come from the server).
uint32_t IStoreLeft(uint64_t max, uint64_t used) {
    // The test comes first because unsigned subtraction would wrap: a limit of 1 with 2 used must
    // give 0, not a huge number.
    return used >= max ? 0 : uint32_t(max - used);
}

// The answer by unlock type (step 8); h is the account's count of that type.
uint32_t IStoreByUnlock(const StoreRuleContext& x, uint32_t type, uint64_t max, uint64_t b) {
    const uint64_t h = x.U(type);
    // b is 0 when the caller leaves the cart out, so fresh then speaks for the account alone.
    const bool fresh = h == 0 && b == 0;
    const bool base = x.Base();
    // Item 54 in the cart stands in for the campaign that types 28 to 33 otherwise ask for.
    const bool absent54 = !x.Has(54);
    const uint32_t freshOne = fresh ? 1 : 0;
    switch (type) {
    case 1: {
        if (!base)
            return 0;
        // Each base campaign beyond the first, and access bit 0x20000, takes 2 off the account's
        // count before it is held against the limit. With campaigns 1 and 2 and that bit, extra is
        // 2, so a count of 5 is treated as 1. Signed arithmetic lets both steps go below zero and
        // be clamped.
        int64_t owned = std::popcount(x.owned & s_storeBaseCampaigns);
        int64_t extra = std::max<int64_t>(owned + ((x.low & 0x20000) ? 1 : 0) - 1, 0);
        const uint64_t hx = uint64_t(std::max<int64_t>(int64_t(h) - 2 * extra, 0));
        return hx + b < max ? uint32_t(max - hx) : 0;
    }
    case 15:
    case 17:
    case 18:
        return freshOne;
    // Refused once all three parts are covered: 15 or 29, 17 or 30, and 18 or 31 together with 32.
    // Counts for 15, 30 and 18 without 32 still leave one to buy.
    case 88: {
        const bool first = x.U(15) || x.U(29);
        const bool second = x.U(17) || x.U(30);
        const bool third = x.U(18) ? x.U(32) != 0 : (x.U(31) && x.U(32));
        return first && second && third ? 0 : freshOne;
    }
    case 28:
        if (x.U(15) || x.U(17) || x.U(18))
            return 0;
        // Type 28 shares the campaign test of type 33 once the three unlocks that exclude it are
        // ruled out.
        [[fallthrough]];
    case 33:
        return !x.OwnsAny() && !x.H(STORE_GROUPS_ALL) && absent54 ? 0 : freshOne;
    case 29:
    case 30:
    case 31: {
        // Indexes three parallel tables: type 30 gives 1, so it needs owned bit 0x10 or group 4
        // and is refused if unlock 17 is there. StoreShopCartCanAdd repeats these bits and groups
        // for items 50 to 52, so change both together.
        const uint32_t n = type - 29;
        static const uint32_t owns[3] = {8, 0x10, 0x20};
        static const uint32_t groups[3] = {2, 4, 8};
        static const uint32_t unlocks[3] = {15, 17, 18};
        if (x.U(unlocks[n]))
            return 0;
        if (!(x.owned & owns[n]) && !x.H(groups[n]) && absent54)
            return 0;
        return freshOne;
    }
    case 32:
        return !(x.high & 1) && !x.H(0x10) && absent54 ? 0 : freshOne;
    case 89:
    case 90:
    case 91:
    case 92:
    case 93:
        if (!base)
            return 0;
        // b only decides whether anything is left; the amount is the limit less the account's
        // count. With a limit of 5, 2 owned and 2 in the cart, the answer is 3.
        return b + h < max ? uint32_t(max - h) : 0;
    case 118:
    case 119: {
        if (!base || x.U(120) || x.C(89))
            return 0;
        // Both types draw on one total in which 118 (item 87) weighs 1 and 119 (item 88) weighs 3,
        // owned and in the cart alike. Two of 87 and one of 88 make 5.
        const uint64_t n = x.U(118) + x.C(87) + 3 * (x.U(119) + x.C(88));
        if (type == 118)
            return n <= 8 ? IStoreLeft(max, n) : 0;
        // Keeps the total at 8 or less after the purchase: from 2 two more fit (2 + 6), from 5 one
        // more (5 + 3), from 6 none.
        return n <= 2 ? 2 : n <= 5 ? 1 : 0;
    }
    case 120:
        return base && !x.U(118) && !x.C(87) && !x.U(119) && !x.C(88) && !x.U(120) && !x.C(89);
    default:
        break;
    }

    // The remaining types are single unlocks of a set: each needs a fresh count and a
    // base campaign, and stays out while a conflicting unlock is owned or in the cart.
    const bool single = (type >= 98 && type <= 110 && type != 100) ||
                        type == 112 || type == 114 || type == 115 || type == 117 ||
                        (type >= 121 && type <= 126) || (type >= 129 && type <= 132);
    if (!single)
        return IStoreLeft(max, b);
    // From here on the answer is 0 or 1, so the conditions below are returned as they stand.
    if (!fresh || !base)
        return 0;
    // Type 132 (item 99) covers the sets around 101, 110 and 131, so having it closes each of
    // them.
    const bool fullSet = x.U(132) || x.C(99);
    switch (type) {
    case 98:
    case 99:
        return !fullSet && !x.U(101) && !x.C(70);
    case 101:
        // The pair stays on offer while at least one half is missing: owning 98 alone still allows
        // 101, owning 98 and 99 does not. Types 110 and 131 work the same way.
        return !fullSet && ((!x.U(99) && !x.C(69)) || (!x.U(98) && !x.C(68)));
    case 102:
    case 103:
        return !x.U(104) && !x.C(73);
    case 104:
        // Stricter than 101: either half, owned or in the cart, is enough to refuse the pair.
        // Types 107, 123 and 126 follow this pattern.
        return !x.U(102) && !x.C(71) && !x.U(103) && !x.C(72);
    case 105:
    case 106:
        return !x.U(107) && !x.C(76);
    case 107:
        return !x.U(105) && !x.C(74) && !x.U(106) && !x.C(75);
    case 108:
    case 109:
        return !fullSet && !x.U(110) && !x.C(79);
    case 110:
        return !fullSet && ((!x.U(108) && !x.C(77)) || (!x.U(109) && !x.C(78)));
    case 112:
    case 114:
    case 115:
        return !x.U(117) && !x.C(83);
    case 117: {
        // Each part counts once even if it is both owned and in the cart. One of the three still
        // allows 117; 112 owned and item 81 in the cart make 2 and refuse it.
        const uint32_t pairs = (x.U(112) || x.C(80)) + (x.U(114) || x.C(81)) +
                               (x.U(115) || x.C(82));
        return pairs <= 1;
    }
    case 121:
    case 122:
        return !x.U(123) && !x.C(92);
    case 123:
        return !x.U(122) && !x.C(91) && !x.U(121) && !x.C(90);
    case 124:
    case 125:
        return !x.U(126) && !x.C(95);
    case 126:
        return !x.U(124) && !x.C(93) && !x.U(125) && !x.C(94);
    case 129:
    case 130:
        return !fullSet && !x.U(131) && !x.C(98);
    case 131:
        return !fullSet && ((!x.U(129) && !x.C(96)) || (!x.U(130) && !x.C(97)));
    case 132: {
        // A part waiting in the cart refuses the full set outright; only owned parts are weighed
        // below.
        for (uint32_t item : {68u, 69u, 77u, 78u, 96u, 97u, 98u, 79u, 70u})
            if (x.C(item))
                return 0;
        // Singles weigh 1 and pairs 2, and 6 or more means nothing is left to gain. Owning 98, 99
        // and 131 gives 4 and is allowed; 110 on top gives 6 and is refused.
        uint32_t p = 0;
        for (uint32_t t : {99u, 98u, 108u, 109u, 130u, 129u})
            p += x.U(t) != 0;
        for (uint32_t t : {131u, 110u, 101u})
            p += x.U(t) != 0 ? 2 : 0;
        return p <= 5;
    }
    // A type added to the test for single unlocks but given no case here can never be bought.
    default:
        return 0;
    }
}

} // namespace

// Some items have no row, such as 20 to 26, 30 and 84 to 86; for them StoreShopCartGetAvailable
// gives 0.
const StoreProductRule* StoreProductRuleFind(uint32_t item) {
    for (const StoreProductRule& rule : s_storeProductRules)
        if (rule.item == item)
            return &rule;
    return nullptr;
}

bool StoreShopCartHoldsCampaign(const StoreShopCart* cart, uint32_t groups) {
    for (const StoreGroup& group : s_storeGroups) {
        if (!(groups & group.group))
            continue;
        for (uint32_t i = 0; i < group.count; ++i)
            if (StoreShopCartFind(cart, group.items[i]) != STORE_CART_NOT_FOUND)
                return true;
    }
    return false;
}

// The order of the tests matters: items with rules of their own return early, before general tests
// that would refuse them. With countCart the item's units in the cart count as used, which is how
// StoreShopCartCanAdd asks.
uint32_t StoreShopCartGetAvailable(const StoreShopCart* cart, uint32_t item, bool countCart) {
    const StoreProductRule* rule = StoreProductRuleFind(item);
    if (!rule)
        return 0;
    const StoreRuleContext x = IStoreRuleContext(cart);
    const uint64_t max = ConstStoreGetItem(item)->maxCount;
    const uint64_t b = countCart ? x.C(item) : 0;

    // Their rows carry all three base campaigns, so the general test below would refuse them for
    // owning a single one. Here one is accepted (owned 1) and two are not (owned 3).
    if (item == 63 || item == 67) {
        if (std::popcount(x.owned & s_storeBaseCampaigns) > 1 || x.H(2) || x.H(4) || x.H(8))
            return 0;
        return IStoreLeft(max, b);
    }
    // Pairs campaign bits with cart groups. Pack 31 in the cart puts group 2 there, which refuses
    // 32 and also a second 31.
    if (((rule->campaigns & 1) && x.H(2)) || ((rule->campaigns & 2) && x.H(4)) ||
        ((rule->campaigns & 4) && x.H(8)))
        return 0;
    if (x.owned & rule->campaigns)
        return 0;

    // Answered before the access test, so owned bits of 0x3F80 do not block these packs although
    // their rows name that mask. Items 43 to 48 have the same columns but do go through the test.
    if (item >= 31 && item <= 36)
        return IStoreLeft(max, b);
    if (item == 57) {
        if (!x.OwnsAny() || x.H(0x10 | 8 | 4 | 2))
            return 0;
        return x.U(87) ? 0 : IStoreLeft(max, b);
    }
    if (item >= 64 && item <= 66) {
        static const uint32_t groups[3] = {2, 4, 8};
        if (x.C(17) || x.H(groups[item - 64]))
            return 0;
        return x.U(rule->unlockType) ? 0 : IStoreLeft(max, b);
    }

    // One shared bit is enough: any of the seven bits in 0x3F80 refuses a row with that mask.
    if ((x.low & rule->accessMask & s_storeAccessTested) || (x.high & 3 & rule->extraMask))
        return 0;
    // Only 17 and 18 are left with this mask, since 64 to 67 have returned. Item 17 brings no
    // campaign and needs one owned or in the cart; 18 brings its own.
    if (rule->accessMask == 0x20000) {
        if (item == 17) {
            if (x.C(18) || x.C(64) || x.C(65) || x.C(66) || x.C(67))
                return 0;
            if (!x.OwnsBase() && !x.H(2 | 4 | 8))
                return 0;
        } else if (item == 18) {
            if (x.C(17) || x.H(2))
                return 0;
        }
    }
    if (rule->extraMask == 2 && !x.OwnsBase() && !x.H(2 | 4 | 8))
        return 0;
    // Rows with a campaign bit are 43 to 48 here. Those without one, 37 to 42, bring no campaign
    // and need bit 1 already owned.
    if (rule->accessMask == 0x3F80) {
        if (rule->campaigns)
            return x.C(18) ? 0 : IStoreLeft(max, b);
        return (x.owned & 1) ? IStoreLeft(max, b) : 0;
    }
    if (rule->unlockType == 0)
        return IStoreLeft(max, b);
    return IStoreByUnlock(x, rule->unlockType, max, b);
}

// The unit limit is tested first, so a full cart hides any other reason. For a refused item the
// code then looks for a missing prerequisite; if it is met, something else blocks the item and the
// answer is STORE_ADD_UNAVAILABLE. StoreShopCartRemove drops dependents by these answers.
uint32_t StoreShopCartCanAdd(const StoreShopCart* cart, uint32_t item) {
    if (StoreShopCartGetUnits(cart) >= STORE_CART_MAX_UNITS)
        return STORE_ADD_CART_FULL;
    if (StoreShopCartGetAvailable(cart, item, true) > 0)
        return STORE_ADD_OK;
    const StoreRuleContext x = IStoreRuleContext(cart);
    const auto needs = [](bool ok) { return ok ? STORE_ADD_UNAVAILABLE : STORE_ADD_NEEDS_CAMPAIGN; };
    if (item == 17 || item == 56)
        return needs(x.OwnsBase() || x.H(2 | 4 | 8));
    if (item == 57)
        return needs(x.OwnsBase() || x.H(2 | 4 | 8 | 0x10));
    if (item == 19 || (item >= 58 && item <= 62) || (item >= 68 && item <= 83) || item == 87 ||
        (item >= 90 && item <= 99))
        return needs(x.OwnsAny() || x.H(STORE_GROUPS_ALL));
    if (item >= 37 && item <= 42)
        return (x.owned & 1) ? STORE_ADD_UNAVAILABLE : STORE_ADD_NEEDS_FIRST;
    bool owns;
    uint32_t groups;
    switch (item) {
    case 49:
    case 55: owns = x.OwnsAny(), groups = STORE_GROUPS_ALL; break;
    case 50: owns = x.owned & 8, groups = 2; break;
    case 51: owns = x.owned & 0x10, groups = 4; break;
    case 52: owns = x.owned & 0x20, groups = 8; break;
    case 53: owns = x.high & 1, groups = 0x10; break;
    default: return STORE_ADD_UNAVAILABLE;
    }
    if (owns || x.H(groups) || x.Has(54))
        return STORE_ADD_UNAVAILABLE;
    return STORE_ADD_NEEDS_PRODUCT;
}

// Flag 0x10 discounts every pack; flag 4 discounts every pack outside the cart, but within it the
// discount mode and the chosen pack decide.
bool StoreShopCartIsDiscounted(const StoreShopCart* cart, uint32_t item, bool forCart) {
    const uint32_t flags = cart->promoFlags;
    bool pack = false;
    for (uint32_t p : g_storePacks)
        pack |= p == item;
    if (pack) {
        if (flags & 0x10)
            return true;
        if (!(flags & 4))
            return false;
        if (!forCart)
            return true;
        const uint32_t chosen = cart->chosenPack;
        // In this mode the chosen pack gets the discount; while none is chosen, any pack would.
        if (cart->discount == STORE_DISCOUNT_FIRST_PACK)
            return item == chosen || chosen == STORE_ITEM_NONE;
        if (item == chosen)
            return false;
        // Otherwise the chosen pack pays in full and the next held pack in precedence order gets
        // the discount: with 8 chosen and 31 and 9 in the cart, only 9 does. With no second pack
        // held, any pack but the chosen one would.
        for (uint32_t p : g_storePacks)
            if (p != chosen && StoreShopCartFind(cart, p) != STORE_CART_NOT_FOUND)
                return item == p;
        return chosen != STORE_ITEM_NONE;
    }
    switch (item) {
    case 17:
    case 63: return flags & 0x10;
    case 19: return flags & 0x2000;
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 87: return flags & 0x800;
    case 61: return flags & (8 | 0x2000);
    case 70:
    case 79:
    case 98: return flags & 0x1000;
    default: return false;
    }
}

// Finds the full price behind a reduced one; 0 means none is known. The currency comes first
// because 4.49 stands for 8.99 in currency 2 and for 5.99 in currency 3. The comparison is exact,
// so a price computed with a slightly different rounding finds no match.
float StorePriceGetRegular(const StoreShopCart* cart, float price) {
    switch (cart->currency) {
    case 2:
        return price == 4.49f || price == 6.74f ? 8.99f : 0.0f;
    case 3:
        return price == 2.99f || price == 4.49f ? 5.99f : 0.0f;
    case 0:
    case 1:
        if (price == 4.95f)
            return 9.95f;
        return price == 4.99f || price == 7.49f ? 9.99f : 0.0f;
    default:
        return 0.0f;
    }
}
