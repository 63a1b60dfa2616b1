// The client API's store requests: open and close, the catalogue, orders, quotes,
// product prices and the card and phone purchases. Each queues a request and posts
// one application event whose record starts with the error word. Game thread only.
#pragma once

#include <cstdint>

constexpr uint32_t KC_STORE_CATALOG_MAX = 128;
constexpr uint32_t KC_STORE_PRODUCTS_MAX = 128;
constexpr uint32_t KC_STORE_REPLY_WORDS = 16; // per array of the products reply
constexpr uint32_t KC_STORE_ORDER_TEXTS = 16;

// NET_EVENT_STORE_RESULT: the open request posts the error alone (4 bytes).
struct KcStoreResultRecord {
    uint32_t error;
    uint32_t value;
};
static_assert(sizeof(KcStoreResultRecord) == 8);

// NET_EVENT_STORE_CATALOG, zero where not written. Group k of entry i is [k][i];
// entry i's text is texts[i].
struct KcStoreCatalogRecord {
    uint32_t error;
    uint32_t a;
    uint32_t b;
    uint32_t count;
    uint32_t itemIds[KC_STORE_CATALOG_MAX];
    float groupA[4][KC_STORE_CATALOG_MAX];
    float groupB[4][KC_STORE_CATALOG_MAX];
    float groupC[4][KC_STORE_CATALOG_MAX];
    char16_t texts[KC_STORE_CATALOG_MAX][16];
};
static_assert(sizeof(KcStoreCatalogRecord) == 10768);

// NET_EVENT_STORE_PURCHASE and NET_EVENT_STORE_PHONE; the third float is the reply's
// negated.
struct KcStorePurchaseRecord {
    uint32_t error;
    uint32_t w1;
    uint32_t w3;
    uint32_t w2;
    float f[5];
};
static_assert(sizeof(KcStorePurchaseRecord) == 36);

// NET_EVENT_STORE_PRODUCTS.
struct KcStoreProductsRecord {
    uint32_t error;
    uint32_t w1;
    uint32_t w3;
    uint32_t zero;
    float f[5];
    uint32_t count;
    uint32_t second[KC_STORE_REPLY_WORDS];
    uint32_t first[KC_STORE_REPLY_WORDS];
};
static_assert(sizeof(KcStoreProductsRecord) == 168);

// NET_EVENT_STORE_QUOTE.
struct KcStoreQuoteRecord {
    uint32_t error;
    uint32_t word;
    float value;
    char16_t text4[4];
    char16_t text20[20];
    char16_t text16[16];
};
static_assert(sizeof(KcStoreQuoteRecord) == 92);

// The texts of the card purchase, in the order the function takes them.
enum : uint32_t {
    KC_CARD_TEXT_NUMBER = 5, // 32 characters
    KC_CARD_TEXT_EXPIRY = 7, // 8; "5/27" goes as "05/27"
    KC_CARD_TEXT_CODE = 13,  // 6, the security code
    KC_CARD_TEXT_COUNT = 14,
};
// Capacities of those texts.
extern const uint32_t g_kcCardTextChars[KC_CARD_TEXT_COUNT];

void KcApiStoreOpen(uint32_t word);
void KcApiStoreGetCatalog();
void KcApiStoreGetCatalogEx();
// The texts have 64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20 and 64
// characters; longer ones are cut.
void KcApiStoreOrder(const uint32_t words[5], const char16_t* const texts[KC_STORE_ORDER_TEXTS]);
void KcApiStoreSendPaymentTexts(const char16_t* text64, const char16_t* text16);
// The card number and security code leave only inside the encrypted block (and the
// number's last four digits in clear); the request forgets them once sent.
void KcApiStoreCardPurchase(uint32_t count, const uint32_t* first, const uint32_t* second,
                            const uint32_t words[5], const char16_t* const texts[KC_CARD_TEXT_COUNT]);
void KcApiStorePhonePurchase(const uint32_t words[3], const char16_t* text18);
void KcApiStoreQuote(uint32_t a, uint32_t b);
void KcApiStoreGetProducts(uint32_t count, const uint32_t* ids, const uint32_t* words);
void KcApiStoreClose();

// The clear text of a card number: its last four digits. Returns the digits written.
uint32_t KcStoreCardLastDigits(const char16_t* number, char16_t out[5]);
// "0" before an expiry whose second character is '/'.
void KcStoreNormaliseExpiry(const char16_t* expiry, char16_t out[8]);
