// The shop cart: the store's one model. The items the player means to buy, the prices
// of every store item in the four shop currencies as the server last sent them, the
// account's currency and discount mode, the server's promotion flags, and the profession
// pack that the discount rules single out. Every store panel reaches the one cart by
// broadcasting STORE_MSG_GET_CART and re-reads it when the cart's broadcasts say it
// changed. The purchase rules (how many more units the account may buy) live here too.
// Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Net/Cli/KcApiStore.h"

#include <cstdint>

// Store messages: broadcasts in the store's private range. Scalar parameters (an item, a
// file id, a category) are passed as a pointer to a u32; records by pointer; both live
// for the call only. The queries pass a pointer to an answer slot as the result.
constexpr uint32_t STORE_MSG_CART_ADDED = 0x20000000;     // item
constexpr uint32_t STORE_MSG_CATEGORY_SHOWN = 0x20000001;
constexpr uint32_t STORE_MSG_COLLAPSE_CART = 0x20000003;
constexpr uint32_t STORE_MSG_GET_CART = 0x20000004;       // result: StoreShopCart**
constexpr uint32_t STORE_MSG_GET_CATEGORY = 0x20000005;   // result: u32*
constexpr uint32_t STORE_MSG_FILE_READY = 0x20000006;     // file id
constexpr uint32_t STORE_MSG_SHOW_ITEM = 0x20000007;      // item
constexpr uint32_t STORE_MSG_BUY_NOW = 0x20000008;        // item
constexpr uint32_t STORE_MSG_CART_REMOVED = 0x2000000A;   // item, 0xFFFFFFFF: all
constexpr uint32_t STORE_MSG_CART_COUNT = 0x2000000B;     // StoreCartCountMsg
constexpr uint32_t STORE_MSG_SHOW_CATEGORY = 0x2000000C;  // category
constexpr uint32_t STORE_MSG_CART_REPLACED = 0x2000000E;  // StoreCartReplacedMsg
constexpr uint32_t STORE_MSG_LOCALE_APPLIED = 0x2000000F;
constexpr uint32_t STORE_MSG_CART_ALL = 0xFFFFFFFF;

struct StoreCartCountMsg {
    uint32_t item;
    uint32_t count;
};
struct StoreCartReplacedMsg {
    uint32_t oldItem;
    uint32_t newItem;
};

constexpr uint32_t STORE_ITEM_NONE = CONST_STORE_ITEMS; // no chosen pack
constexpr uint32_t STORE_CART_GROW = 32;
constexpr uint32_t STORE_CART_MAX_UNITS = 128;
constexpr uint32_t STORE_CART_NOT_FOUND = 0xFFFFFFFF;
constexpr uint32_t NET_SHOP_CURS = 4;
constexpr uint32_t NET_SHOP_DISCOUNTS = 4;
constexpr uint32_t NET_SHOP_ITEMS = 78;
constexpr uint32_t STORE_DISCOUNT_FIRST_PACK = 2;
constexpr uint32_t STORE_PACKS = 13;

// The profession packs in their order of precedence.
extern const uint32_t g_storePacks[STORE_PACKS];

struct StoreCartEntry {
    const ConstStoreItem* item;
    uint32_t count;
};

struct StoreShopCart {
    TArray<StoreCartEntry> entries{STORE_CART_GROW};
    uint32_t buyNowItem = STORE_ITEM_NONE;
    uint32_t currency = 0; // < NET_SHOP_CURS
    uint32_t discount = 0; // < NET_SHOP_DISCOUNTS
    uint32_t promoFlags = 0;
    uint32_t chosenPack = STORE_ITEM_NONE;
    uint32_t discountUsed = 0;
};

// Purchase rule results.
enum : uint32_t {
    STORE_ADD_OK = 0,
    STORE_ADD_UNAVAILABLE = 1,
    STORE_ADD_NEEDS_CAMPAIGN = 2,
    STORE_ADD_NEEDS_FIRST = 3,
    STORE_ADD_NEEDS_PRODUCT = 4,
    STORE_ADD_CART_FULL = 5,
};

// What the store reads of the account and how it tells its panels. The product uses the
// client API, the text service and the frame system; tests put in their own.
struct StoreShopProcs {
    uint64_t (*accessFlags)(uint32_t widened);
    uint64_t (*accessFlagsEx)(uint32_t widened);
    uint32_t (*unlockCount)(uint32_t type);
    int32_t (*accountTerritory)();
    Language (*language)();
    void (*broadcast)(uint32_t msgId, const void* data, void* result);
};
// Null restores the product's procedures.
void StoreShopSetProcs(const StoreShopProcs* procs);
const StoreShopProcs* StoreShopGetProcs();
// Broadcasts a store message with a u32 parameter.
void StoreBroadcastValue(uint32_t msgId, uint32_t value);
// The current store locale (account territory, text language).
uint32_t StoreGetLocale();

// Cart.
void StoreShopCartInit(StoreShopCart* cart);
void StoreShopCartAdd(StoreShopCart* cart, uint32_t item);
void StoreShopCartRemove(StoreShopCart* cart, uint32_t item);
void StoreShopCartSetCount(StoreShopCart* cart, uint32_t item, uint32_t count);
void StoreShopCartClear(StoreShopCart* cart);
uint32_t StoreShopCartFind(const StoreShopCart* cart, uint32_t item);
uint32_t StoreShopCartGetCount(const StoreShopCart* cart, uint32_t item);
// The sum of every entry's count.
uint64_t StoreShopCartGetUnits(const StoreShopCart* cart);
void StoreShopCartBuyNow(StoreShopCart* cart, uint32_t item);
uint32_t StoreShopCartGetBuyNowItem(const StoreShopCart* cart);
uint32_t StoreShopCartGetBuyNowCode(const StoreShopCart* cart);
// The record must have been range-checked (currency, discount, item count).
void StoreShopCartSetCatalog(StoreShopCart* cart, const KcStoreCatalogRecord* record);
void StoreShopCartNoteDiscount(StoreShopCart* cart, const KcStorePurchaseRecord* result);
void StoreShopCartSetPromoFlags(StoreShopCart* cart, uint32_t flags);
uint32_t StoreShopCartTestPromo(const StoreShopCart* cart, uint32_t mask);
void StoreShopCartApplyLocale(StoreShopCart* cart);
uint32_t StoreItemGetNetCode(uint32_t item);

// Price tables (one copy for the whole store).
void StorePriceGet(uint32_t item, float out[NET_SHOP_CURS]);
void StorePriceGetHalf(uint32_t item, float out[NET_SHOP_CURS]);
void StorePriceGetBuyNow2(const StoreShopCart* cart, float out[NET_SHOP_CURS]);
void StorePriceGetBuyNow3(const StoreShopCart* cart, float out[NET_SHOP_CURS]);

// Purchase rules: pure queries.
uint32_t StoreShopCartGetAvailable(const StoreShopCart* cart, uint32_t item, bool countCart);
uint32_t StoreShopCartCanAdd(const StoreShopCart* cart, uint32_t item);
bool StoreShopCartHoldsCampaign(const StoreShopCart* cart, uint32_t groups);
bool StoreShopCartIsDiscounted(const StoreShopCart* cart, uint32_t item, bool forCart);
float StorePriceGetRegular(const StoreShopCart* cart, float price);
// Campaign groups of StoreShopCartHoldsCampaign.
constexpr uint32_t STORE_GROUPS_ALL = 2 | 4 | 8 | 0x10;

// The purchase rule rows.
struct StoreProductRule {
    uint32_t campaigns;
    uint32_t zero;
    uint32_t accessMask;
    uint32_t extraMask;
    uint32_t unlockType;
    uint32_t item;
};
constexpr uint32_t STORE_PRODUCT_RULES = 89;
// The row of an item, null when it cannot be bought.
const StoreProductRule* StoreProductRuleFind(uint32_t item);
