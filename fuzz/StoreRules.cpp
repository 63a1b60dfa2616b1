// fuzz-libs: Ui
// Account data from the login reply, catalogue records from the shop server and the
// player's cart operations, all from outside. The input begins with the account (two
// access sets, territory, language, then unlock counts as {type, count} pairs up to a
// zero type); the rest are operations of one byte and their operands. After each one:
// no entry holds more than the purchase rules allow when it was set, every removal
// cascade ends, the chosen pack is a pack in the cart or none, and the units add up
// in 64 bits.
#include "Kv/Ui/Store/StoreShopCart.h"

#include "FuzzCheck.h"

#include <cstring>
#include <map>
#include <memory>

namespace {

struct StoreFuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= Byte() << (8 * i);
        return w;
    }
    bool More() const { return at < size; }
};

struct StoreFuzzAccount {
    uint64_t access = 0, accessEx = 0;
    int32_t territory = 0;
    Language language = LANGUAGE_ENGLISH;
    std::map<uint32_t, uint32_t> unlocks;
    uint64_t broadcasts = 0;
};
StoreFuzzAccount* s_storeFuzz;

const StoreShopProcs s_storeFuzzProcs = {
    [](uint32_t) { return s_storeFuzz->access; },
    [](uint32_t) { return s_storeFuzz->accessEx; },
    [](uint32_t type) {
        auto it = s_storeFuzz->unlocks.find(type);
        return it == s_storeFuzz->unlocks.end() ? 0u : it->second;
    },
    []() { return s_storeFuzz->territory; },
    []() { return s_storeFuzz->language; },
    [](uint32_t, const void*, void*) { ++s_storeFuzz->broadcasts; },
};

void StoreFuzzCheckCart(const StoreShopCart& cart) {
    uint64_t units = 0;
    for (const StoreCartEntry& entry : cart.entries) {
        FuzzCheck(entry.item && entry.item->index < CONST_STORE_ITEMS);
        units += entry.count;
    }
    FuzzCheck(units == StoreShopCartGetUnits(&cart));
    if (cart.chosenPack != STORE_ITEM_NONE) {
        bool pack = false;
        for (uint32_t p : g_storePacks)
            pack |= p == cart.chosenPack;
        FuzzCheck(pack);
        FuzzCheck(StoreShopCartFind(&cart, cart.chosenPack) != STORE_CART_NOT_FOUND);
    }
}

// As the store frame does before the cart sees a catalogue.
bool StoreFuzzCatalogOk(const KcStoreCatalogRecord& record) {
    return !record.error && record.a < NET_SHOP_CURS && record.b < NET_SHOP_DISCOUNTS &&
           record.count <= NET_SHOP_ITEMS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StoreFuzzAccount account;
    s_storeFuzz = &account;
    StoreShopSetProcs(&s_storeFuzzProcs);
    StoreFuzzInput in{data, size};
    account.access = uint64_t(in.Word()) | uint64_t(in.Word()) << 32;
    account.accessEx = uint64_t(in.Word()) | uint64_t(in.Word()) << 32;
    account.territory = int32_t(in.Byte()) - 2;
    account.language = Language(in.Byte() % LANGUAGES);
    while (uint32_t type = in.Byte())
        account.unlocks[type] = in.Byte() < 0x80 ? in.Byte() : in.Word();

    auto cart = std::make_unique<StoreShopCart>();
    StoreShopCartInit(cart.get());
    auto record = std::make_unique<KcStoreCatalogRecord>();
    int steps = 0;
    while (in.More() && ++steps < 4096) {
        const uint32_t op = in.Byte() % 9;
        const uint32_t item = in.Byte() % CONST_STORE_ITEMS;
        switch (op) {
        case 0:
        case 1: {
            const uint32_t code = StoreShopCartCanAdd(cart.get(), item);
            FuzzCheck(code <= STORE_ADD_CART_FULL);
            if (code == STORE_ADD_OK)
                StoreShopCartAdd(cart.get(), item);
            break;
        }
        case 2:
            if (StoreShopCartFind(cart.get(), item) != STORE_CART_NOT_FOUND)
                StoreShopCartRemove(cart.get(), item);
            break;
        case 3:
            if (StoreShopCartFind(cart.get(), item) != STORE_CART_NOT_FOUND) {
                const uint32_t wanted = in.Byte() < 0x80 ? in.Byte() : in.Word();
                const uint32_t available = StoreShopCartGetAvailable(cart.get(), item, false);
                StoreShopCartSetCount(cart.get(), item, wanted);
                const uint32_t count = StoreShopCartGetCount(cart.get(), item);
                FuzzCheck(count <= available && count <= wanted);
            }
            break;
        case 4:
            StoreShopCartClear(cart.get());
            FuzzCheck(cart->entries.Count() == 0 && cart->chosenPack == STORE_ITEM_NONE);
            break;
        case 5:
            StoreShopCartApplyLocale(cart.get());
            break;
        case 6: {
            std::memset(record.get(), 0, sizeof(*record));
            record->a = in.Byte();
            record->b = in.Byte();
            record->count = in.Byte();
            for (uint32_t i = 0; i < record->count && i < KC_STORE_CATALOG_MAX; ++i) {
                record->itemIds[i] = in.Byte();
                uint32_t bits = in.Word();
                std::memcpy(&record->groupA[i % 4][i], &bits, 4);
            }
            if (StoreFuzzCatalogOk(*record))
                StoreShopCartSetCatalog(cart.get(), record.get());
            break;
        }
        case 7: {
            float prices[NET_SHOP_CURS];
            StorePriceGet(item, prices);
            cart->currency = in.Byte() % NET_SHOP_CURS;
            StorePriceGetRegular(cart.get(), prices[cart->currency]);
            StoreShopCartIsDiscounted(cart.get(), item, in.Byte() & 1);
            StoreShopCartSetPromoFlags(cart.get(), in.Word());
            break;
        }
        default:
            StoreShopCartBuyNow(cart.get(), item);
            break;
        }
        StoreFuzzCheckCart(*cart);
    }
    StoreShopCartClear(cart.get());
    StoreShopSetProcs(nullptr);
    s_storeFuzz = nullptr;
    return 0;
}
