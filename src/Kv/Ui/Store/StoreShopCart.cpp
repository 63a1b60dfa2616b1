/*
 * Keeps the list of items to buy, the one copy of the price tables and the broadcasts that tell
 * the store's panels what changed. Adding, removing and swapping items also keep the chosen pack
 * in step with the entries, because the discount rules read it. Removal asks the purchase rules
 * about the items left behind, so one call can take out several entries. Account data and
 * broadcasts go through a replaceable table of procedures. Prices arrive by product code and are
 * spread over each item that shares the code.
 */
#include "Kv/Ui/Store/StoreShopCart.h"

#include "Base/Rtl/Err.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiAccount.h"

#include <algorithm>
#include <cstring>

const uint32_t g_storePacks[STORE_PACKS] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};

namespace {

const StoreShopProcs s_storeProductProcs = {
    KcApiGetAccessFlags, KcApiGetAccessFlagsEx, KcApiGetUnlockCount,
    KcApiGetAccountTerritory, TextGetLanguage, FrameBroadcast,
};
// Never null, since StoreShopSetProcs puts the product's table back for null. The pointer is
// borrowed, so a table passed in must stay alive while it is set.
const StoreShopProcs* s_storeProcs = &s_storeProductProcs;

// Product code of each store item; the locale variants of one product share a code.
const uint8_t s_storeNetCodes[CONST_STORE_ITEMS] = {
    1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,
    4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19,
    19, 19, 19, 20, 20, 20, 20, 20, 20, 24, 25, 26, 27, 28, 29, 30, 33, 35, 38, 39,
    36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52, 53, 54, 55, 56, 57,
    59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77,
};
constexpr uint32_t s_storeNetCodeOther = 31;

// Table 1: list prices; tables 2 and 3: the buy-now amounts. [item][currency].
float s_storePrices[3][CONST_STORE_ITEMS][NET_SHOP_CURS];

// Items whose purchase may depend on another item still in the cart: each is asked
// again, in this order, when an item leaves.
const uint8_t s_storeDependents[37] = {
    87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76, 77, 78, 79, 73, 71, 72,
    70, 68, 69, 61, 58, 59, 60, 62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57,
};

bool IStoreIsPack(uint32_t item) {
    for (uint32_t pack : g_storePacks)
        if (pack == item)
            return true;
    return false;
}

// Takes the first held pack in g_storePacks order, not in cart order: with 31 and 8 in the cart
// the answer is 8, and adding 14 later moves it to 14. Starting from STORE_ITEM_NONE covers a cart
// without packs.
void IStoreChoosePack(StoreShopCart* cart) {
    cart->chosenPack = STORE_ITEM_NONE;
    for (uint32_t pack : g_storePacks) {
        if (StoreShopCartFind(cart, pack) != STORE_CART_NOT_FOUND) {
            cart->chosenPack = pack;
            return;
        }
    }
}

void IStoreCartCount(uint32_t item, uint32_t count) {
    const StoreCartCountMsg msg = {item, count};
    s_storeProcs->broadcast(STORE_MSG_CART_COUNT, &msg, nullptr);
}

} // namespace

void StoreShopSetProcs(const StoreShopProcs* procs) {
    s_storeProcs = procs ? procs : &s_storeProductProcs;
}

const StoreShopProcs* StoreShopGetProcs() {
    return s_storeProcs;
}

void StoreBroadcastValue(uint32_t msgId, uint32_t value) {
    s_storeProcs->broadcast(msgId, &value, nullptr);
}

uint32_t StoreGetLocale() {
    return ConstStoreGetLocale(s_storeProcs->accountTerritory(), s_storeProcs->language());
}

// Code 31 appears nowhere in the table, so it marks an index out of range. STORE_ITEM_NONE is such
// an index, which is how an unset buy-now item gets a code.
uint32_t StoreItemGetNetCode(uint32_t item) {
    return item < CONST_STORE_ITEMS ? s_storeNetCodes[item] : s_storeNetCodeOther;
}

void StoreShopCartInit(StoreShopCart* cart) {
    cart->entries.Clear();
    cart->entries.SetChunk(STORE_CART_GROW);
    cart->currency = 0;
    cart->discount = 0;
    cart->promoFlags = 0;
    cart->discountUsed = 0;
    cart->chosenPack = STORE_ITEM_NONE;
}

// The index holds only until the next removal, which moves the last entry into the gap.
uint32_t StoreShopCartFind(const StoreShopCart* cart, uint32_t item) {
    for (uint32_t i = 0; i < cart->entries.Count(); ++i)
        if (cart->entries[i].item->index == item)
            return i;
    return STORE_CART_NOT_FOUND;
}

uint32_t StoreShopCartGetCount(const StoreShopCart* cart, uint32_t item) {
    const uint32_t index = StoreShopCartFind(cart, item);
    return index == STORE_CART_NOT_FOUND ? 0 : cart->entries[index].count;
}

// Summed in 64 bits so that large 32-bit counts cannot wrap and slip under the unit limit in
// StoreShopCartCanAdd.
uint64_t StoreShopCartGetUnits(const StoreShopCart* cart) {
    uint64_t units = 0;
    for (const StoreCartEntry& entry : cart->entries)
        units += entry.count;
    return units;
}

// Applies neither the purchase rules nor the unit limit; StoreShopCartCanAdd answers those. A
// repeated item only raises its count and sends the count message, while a new one sends the added
// message.
void StoreShopCartAdd(StoreShopCart* cart, uint32_t item) {
    const uint32_t index = StoreShopCartFind(cart, item);
    if (index != STORE_CART_NOT_FOUND) {
        StoreCartEntry& entry = cart->entries[index];
        ++entry.count;
        IStoreCartCount(item, entry.count);
        return;
    }
    const StoreCartEntry entry = {ConstStoreGetItem(item), 1};
    cart->entries.Add(entry);
    // Done before the broadcast, so a panel that re-reads the cart sees the new chosen pack.
    if (IStoreIsPack(item))
        IStoreChoosePack(cart);
    StoreBroadcastValue(STORE_MSG_CART_ADDED, item);
}

// The item must be in the cart. Calls itself for dependents: if the account owns no campaign,
// removing 63 takes 17 with it, and the nested call for 17 then takes 53, which had relied on 17.
void StoreShopCartRemove(StoreShopCart* cart, uint32_t item) {
    const uint32_t index = StoreShopCartFind(cart, item);
    ASSERT_MSG(index != STORE_CART_NOT_FOUND, "index != (unsigned)-1");
    const uint32_t last = cart->entries.Count() - 1;
    if (index != last)
        cart->entries[index] = cart->entries[last];
    // The entry has to be gone before the pack is chosen and the rules are asked, or both would
    // still count it.
    cart->entries.Shrink(last);
    if (cart->chosenPack == item)
        IStoreChoosePack(cart);
    StoreBroadcastValue(STORE_MSG_CART_REMOVED, item);

    // An item that needed the one just removed leaves too. A full cart is no reason
    // to drop an item, so only the dependency answers remove.
    for (uint32_t dependent : s_storeDependents) {
        // Looked up afresh on each pass because a nested removal may already have taken this
        // dependent.
        if (StoreShopCartFind(cart, dependent) == STORE_CART_NOT_FOUND)
            continue;
        // The dependent is still in the cart here, so one at its limit gives STORE_ADD_UNAVAILABLE
        // and stays.
        const uint32_t code = StoreShopCartCanAdd(cart, dependent);
        if (code >= STORE_ADD_NEEDS_CAMPAIGN && code <= STORE_ADD_NEEDS_PRODUCT)
            StoreShopCartRemove(cart, dependent);
    }
}

void StoreShopCartSetCount(StoreShopCart* cart, uint32_t item, uint32_t count) {
    const uint32_t index = StoreShopCartFind(cart, item);
    ASSERT_MSG(index != STORE_CART_NOT_FOUND, "index != (unsigned)-1");
    // The cart's own units are left out because count replaces them. With a limit of 5 and 3 in
    // the cart, counting them would cap a request for 5 at 2.
    count = std::min(count, StoreShopCartGetAvailable(cart, item, false));
    cart->entries[index].count = count;
    IStoreCartCount(item, count);
}

void StoreShopCartClear(StoreShopCart* cart) {
    for (uint32_t i = 0; i < cart->entries.Count(); ++i)
        StoreBroadcastValue(STORE_MSG_CART_REMOVED, cart->entries[i].item->index);
    // The messages above go out while the entries still exist; the one for all items follows once
    // the list is empty.
    cart->entries.Clear();
    StoreBroadcastValue(STORE_MSG_CART_REMOVED, STORE_MSG_CART_ALL);
    if (cart->chosenPack != STORE_ITEM_NONE) {
        cart->chosenPack = STORE_ITEM_NONE;
        // Emptying a cart that held a pack brings the first-pack discount back, unless a purchase
        // has already used it.
        if (!cart->discountUsed)
            cart->discount = STORE_DISCOUNT_FIRST_PACK;
    }
}

void StoreShopCartBuyNow(StoreShopCart* cart, uint32_t item) {
    cart->buyNowItem = item;
    StoreBroadcastValue(STORE_MSG_BUY_NOW, item);
}

uint32_t StoreShopCartGetBuyNowItem(const StoreShopCart* cart) {
    return cart->buyNowItem;
}

uint32_t StoreShopCartGetBuyNowCode(const StoreShopCart* cart) {
    return StoreItemGetNetCode(cart->buyNowItem);
}

// Expects a range-checked record. List prices are zeroed first, so an item the record leaves out
// costs 0. One row fills each item with its code: code 18 sets items 31 to 36.
void StoreShopCartSetCatalog(StoreShopCart* cart, const KcStoreCatalogRecord* record) {
    cart->currency = record->a;
    cart->discount = record->b;
    std::memset(s_storePrices[0], 0, sizeof(s_storePrices[0]));
    // The store frame checks the count; the record's own arrays bound it regardless.
    const uint32_t listed = std::min(record->count, KC_STORE_CATALOG_MAX);
    for (uint32_t i = 0; i < listed; ++i) {
        for (uint32_t item = 0; item < CONST_STORE_ITEMS; ++item) {
            if (s_storeNetCodes[item] != record->itemIds[i])
                continue;
            for (uint32_t k = 0; k < NET_SHOP_CURS; ++k) {
                s_storePrices[0][item][k] = record->groupA[k][i];
                s_storePrices[1][item][k] = record->groupB[k][i];
                s_storePrices[2][item][k] = record->groupC[k][i];
            }
        }
    }
}

void StoreShopCartNoteDiscount(StoreShopCart* cart, const KcStorePurchaseRecord* result) {
    if (result->f[2] > 0.0f)
        cart->discountUsed = 1;
}

void StoreShopCartSetPromoFlags(StoreShopCart* cart, uint32_t flags) {
    cart->promoFlags = flags;
}

uint32_t StoreShopCartTestPromo(const StoreShopCart* cart, uint32_t mask) {
    return cart->promoFlags & mask;
}

// Swaps each entry for the variant of the same product that fits the current locale and keeps its
// count. An entry without a fitting variant stays as it is.
void StoreShopCartApplyLocale(StoreShopCart* cart) {
    const uint32_t locale = StoreGetLocale();
    if (cart->entries.Count() && cart->entries[0].item->locale == locale)
        return;
    for (uint32_t i = 0; i < cart->entries.Count(); ++i) {
        StoreCartEntry& entry = cart->entries[i];
        const uint32_t oldItem = entry.item->index;
        const uint32_t code = StoreItemGetNetCode(oldItem);
        const ConstStoreCategory* run = ConstStoreGetCategory(entry.item->category);
        for (uint32_t pos = run->first; pos <= run->last; ++pos) {
            const ConstStoreItem* record = ConstStoreGetItem(ConstStoreGetOrdered(pos));
            if (StoreItemGetNetCode(record->index) != code)
                continue;
            // Locale 0 fits everywhere. The first fit in the category's order wins, and it may be
            // the entry's own record, so both items in the message can be equal.
            if (record->locale != locale && record->locale != 0)
                continue;
            entry.item = record;
            // Packs 7 to 12 share code 2, so a swap can change the chosen pack's index; without
            // this it would name an item no longer in the cart.
            if (cart->chosenPack == oldItem)
                cart->chosenPack = record->index;
            const StoreCartReplacedMsg msg = {oldItem, record->index};
            s_storeProcs->broadcast(STORE_MSG_CART_REPLACED, &msg, nullptr);
            break;
        }
    }
    s_storeProcs->broadcast(STORE_MSG_LOCALE_APPLIED, nullptr, nullptr);
}

// Unlike the buy-now getters, which give zeros for STORE_ITEM_NONE, this needs a real item.
void StorePriceGet(uint32_t item, float out[NET_SHOP_CURS]) {
    ASSERT_MSG(item < CONST_STORE_ITEMS, "item < CONST_STORE_ITEMS");
    for (uint32_t k = 0; k < NET_SHOP_CURS; ++k)
        out[k] = s_storePrices[0][item][k];
}

void StorePriceGetHalf(uint32_t item, float out[NET_SHOP_CURS]) {
    StorePriceGet(item, out);
    for (uint32_t k = 0; k < NET_SHOP_CURS; ++k)
        out[k] *= 0.5f;
}

void StorePriceGetBuyNow2(const StoreShopCart* cart, float out[NET_SHOP_CURS]) {
    const uint32_t item = cart->buyNowItem;
    for (uint32_t k = 0; k < NET_SHOP_CURS; ++k)
        out[k] = item < CONST_STORE_ITEMS ? s_storePrices[1][item][k] : 0.0f;
}

void StorePriceGetBuyNow3(const StoreShopCart* cart, float out[NET_SHOP_CURS]) {
    const uint32_t item = cart->buyNowItem;
    for (uint32_t k = 0; k < NET_SHOP_CURS; ++k)
        out[k] = item < CONST_STORE_ITEMS ? s_storePrices[2][item][k] : 0.0f;
}
