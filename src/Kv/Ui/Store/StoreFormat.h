// Price texts of the store: amounts in the four shop currencies as coded texts, the
// sale price beside its regular price, the Euro zone's two currencies side by side.
// The results are the text service's temporary buffers (valid until its next release).
#pragma once

#include "Kv/Ui/Store/StoreShopCart.h"

#include <cstdint>

struct StorePriceRecord {
    float price[NET_SHOP_CURS];
    uint32_t currency;
    float regular; // 0: none
};

constexpr uint32_t STORE_TEXT_PRICE_AND = 2;
constexpr uint32_t STORE_TEXT_PRICE_REGULAR = 78936;
constexpr uint32_t STORE_TEXT_CURRENCY_2 = 34889;
constexpr uint32_t STORE_TEXT_CURRENCY_3 = 34891;
constexpr uint32_t STORE_TEXT_CURRENCY = 33142;

const char16_t* StoreCurrencyFormat(uint32_t currency, float amount);
const char16_t* StorePriceFormat(const StorePriceRecord* record);
