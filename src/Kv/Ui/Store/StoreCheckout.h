// The checkout panel: the cart once more with editable counts, the order totals the
// server quotes for it, the payment and billing address forms, and the store told
// whether everything a purchase needs is present (6) or that the player gave up (7).
// The card and address rules are pure functions below. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiStore.h"

#include <cstdint>

enum : int32_t {
    STORE_CHECKOUT_CHILD_CART = 0,
    STORE_CHECKOUT_CHILD_CARD = 1,
    STORE_CHECKOUT_CHILD_ADDRESS = 2,
    STORE_CHECKOUT_CHILD_TOTALS = 3,
    STORE_CHECKOUT_CHILD_TEXT = 4,
    STORE_CHECKOUT_CHILD_ERROR = 6,
};
// The panel's flags; ready when all four are set.
constexpr uint32_t STORE_CHECKOUT_ADDRESS_OK = 1;
constexpr uint32_t STORE_CHECKOUT_PAYMENT_OK = 2;
constexpr uint32_t STORE_CHECKOUT_TOTALS_OK = 4;
constexpr uint32_t STORE_CHECKOUT_COUNTS_OK = 8;
constexpr uint32_t STORE_CHECKOUT_READY = 15;
// Class messages: 71 fills a StorePurchaseRecord*, 72 says the cart changed.
constexpr uint32_t STORE_CHECKOUT_MSG_FILL = FRAME_MSG_EX;
constexpr uint32_t STORE_CHECKOUT_MSG_CART_CHANGED = FRAME_MSG_EX + 1;
constexpr uint32_t STORE_CHECKOUT_NOTIFY_READY = 6; // data: u32 1 ready, 0 not
constexpr uint32_t STORE_CHECKOUT_NOTIFY_GIVE_UP = 7;
constexpr uint32_t STORE_CHECKOUT_TIMER_TOTALS = 0;
constexpr uint32_t STORE_CHECKOUT_TIMER_IDLE = 1;
constexpr float STORE_CHECKOUT_IDLE_SECONDS = 600.0f;
constexpr float STORE_CHECKOUT_RETRY_SECONDS = 1.0f;
// The totals error the server answers while it is busy: asked again, silently.
constexpr uint32_t STORE_CHECKOUT_ERROR_BUSY = 34;
constexpr uint32_t STORE_CHECKOUT_TEXT = 37711;

// ---- Payment panel ----

constexpr uint32_t NET_SHOP_CARDS = 14;
constexpr uint32_t NET_SHOP_CARD_INVALID = 0;
constexpr uint32_t STORE_CARD_NO_FIELDS = 13; // a payment that asks nothing
constexpr uint32_t STORE_CARD_BANK = 12;
constexpr uint32_t STORE_CARD_PLAIN = 0xFFFFFFFF; // an option value: no note
static_assert(sizeof(KcStoreProductsRecord::second) / sizeof(uint32_t) >= NET_SHOP_CARDS);

struct StoreCardOption {
    uint32_t cardType;
    uint32_t value;
};

enum : int32_t {
    STORE_CARD_CHILD_HOLDER = 0,
    STORE_CARD_CHILD_NUMBER = 1,
    STORE_CARD_CHILD_SECURITY = 2,
    STORE_CARD_CHILD_BANK1 = 3,
    STORE_CARD_CHILD_BANK2 = 4,
    STORE_CARD_CHILD_BANK3 = 5,
    STORE_CARD_CHILD_ISSUE = 6,
    STORE_CARD_CHILD_LABEL_CARD = 7,
    STORE_CARD_CHILD_LABEL_EXPIRY = 8,
    STORE_CARD_CHILD_NOTE = 9,
    STORE_CARD_CHILD_LABEL_START = 10,
    STORE_CARD_CHILD_EXPIRY_MONTH = 11,
    STORE_CARD_CHILD_EXPIRY_YEAR = 12,
    STORE_CARD_CHILD_START_MONTH = 13,
    STORE_CARD_CHILD_START_YEAR = 14,
    STORE_CARD_CHILD_NO_START = 15,
    STORE_CARD_CHILD_PICTURE = 16,
    STORE_CARD_CHILD_PICTURE2 = 17,
    STORE_CARD_CHILD_OPTIONS = 18,
    STORE_CARD_CHILDREN = 19,
};
// 71 empties the fields, 72 fills a StorePurchaseRecord*, 73 takes the options of a
// KcStoreProductsRecord*.
constexpr uint32_t STORE_CARD_MSG_RESET = FRAME_MSG_EX;
constexpr uint32_t STORE_CARD_MSG_FILL = FRAME_MSG_EX + 1;
constexpr uint32_t STORE_CARD_MSG_OPTIONS = FRAME_MSG_EX + 2;
// Answers the option slots (const StoreCardOption* [NET_SHOP_CARDS]).
constexpr uint32_t STORE_CARD_MSG_GET_OPTIONS = FRAME_MSG_EX + 3;
constexpr uint32_t STORE_CARD_NOTIFY_COMPLETE = 6;
constexpr uint32_t STORE_CARD_TEXT_NOTE = 36099;
constexpr uint32_t STORE_CARD_TEXT_PREFERRED = 34866;
constexpr uint32_t STORE_CARD_YEARS_AHEAD = 20;
constexpr uint32_t STORE_CARD_START_FIRST_YEAR = 2000;
constexpr float STORE_CARD_LIST_WIDTH = 160.0f;

// The payment fields a card type asks for.
constexpr uint32_t STORE_CARD_FIELD_HOLDER = 0x01; // holder, number, security code
constexpr uint32_t STORE_CARD_FIELD_EXPIRY = 0x02;
constexpr uint32_t STORE_CARD_FIELD_START = 0x04; // start date and issue number
constexpr uint32_t STORE_CARD_FIELD_NO_START = 0x08;
constexpr uint32_t STORE_CARD_FIELD_BANK = 0x10;
uint32_t StoreCardGetFields(uint32_t cardType);
// The name text of a card type; that of NET_SHOP_CARD_INVALID past the table.
uint32_t StoreCardGetName(uint32_t cardType);

// What the payment form holds, for the completeness rule.
struct StoreCardForm {
    bool chosen;
    uint32_t cardType;
    uint32_t holderChars, numberChars, securityChars;
    uint32_t bankChars[3];
    bool noStart; // check box 15
    uint32_t startMonth, startYear, expiryMonth, expiryYear;
};
bool StoreCardComplete(const StoreCardForm& form);
// Strictly earlier: an earlier year, or the same year and an earlier month.
bool StoreCardStartBeforeExpiry(uint32_t startMonth, uint32_t startYear, uint32_t expiryMonth,
                                uint32_t expiryYear);
// The decimal digits from the start; a number past 32 bits stays at 0xFFFFFFFF.
uint32_t StoreCardParseIssue(const char16_t* text);
// "%02d/%s" of the month and the year; out holds at least 16 characters.
void StoreCardFormatExpiry(uint32_t month, uint32_t year, char16_t* out, uint32_t chars);
// The start year as the record carries it: two digits.
inline uint32_t StoreCardStartYear(uint32_t year) {
    return year % 100;
}

int StoreCardPanelProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Billing address panel and the country lists ----

enum : int32_t {
    STORE_ADDRESS_CHILD_STREET = 0,
    STORE_ADDRESS_CHILD_STREET2 = 1,
    STORE_ADDRESS_CHILD_CITY = 2,
    STORE_ADDRESS_CHILD_STATE_NAME = 3,
    STORE_ADDRESS_CHILD_COUNTRY_NAME = 4,
    STORE_ADDRESS_CHILD_POSTAL = 5,
    STORE_ADDRESS_CHILD_LABEL = 6,
    STORE_ADDRESS_CHILD_LABEL_COUNTRY = 7,
    STORE_ADDRESS_CHILD_LABEL_STATE = 8,
    STORE_ADDRESS_CHILD_COUNTRIES = 9,
    STORE_ADDRESS_CHILD_STATES = 10,
};
constexpr uint32_t STORE_ADDRESS_MSG_FILL = FRAME_MSG_EX; // parameter: StorePurchaseRecord*
constexpr uint32_t STORE_ADDRESS_NOTIFY_COMPLETE = 6;

// A region list's entry values: 0 the "none" entry ("__"), country i is 1 + i, state i
// STORE_REGION_STATE | (1 + i).
constexpr uint32_t STORE_REGION_NONE = 0;
constexpr uint32_t STORE_REGION_STATE = 0x10000;
constexpr uint32_t STORE_REGION_TEXT_NONE = 79;
// The code of an entry value, null for none known.
const char* StoreRegionGetCode(uint32_t value);
// The preferred countries first in their order ("__", then CA FR DE IT ES GB US), the
// rest by name without regard to case. Negative, 0 or positive as strcmp.
int StoreRegionCompare(const char* codeA, const char16_t* nameA, const char* codeB,
                       const char16_t* nameB);
// The lists' sort procedure: non-zero when A comes after B.
int StoreCountryCompare(const char16_t* textA, uint32_t valueA, const char16_t* textB,
                        uint32_t valueB);
// Fills a drop-down list with the countries (after the "none" entry) or the states.
void StoreRegionListFill(FrameId list, bool states);
// The entry of a code; false when no entry has it.
bool StoreRegionListSelect(FrameId list, const char* code);
// The chosen entry's code, "__" when none.
const char* StoreRegionListGetCode(FrameId list);
inline bool StoreRegionIs(const char* code, const char* two) {
    return code && two && code[0] == two[0] && code[0] && code[1] == two[1];
}

// Street and city given, the state name given when asked, and either the country's
// name and postal code (a country not in the list) or a chosen country and the code.
bool StoreAddressComplete(const char16_t* street, const char16_t* city, bool stateNameShown,
                          const char16_t* stateName, bool countryNameShown,
                          const char16_t* countryName, const char* countryCode,
                          const char16_t* postalCode);

int StoreAddressPanelProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Checkout panel ----

// The year, month 1..12 and day of a file time (UTC).
void StoreDateFromFileTime(uint64_t fileTime, uint32_t* year, uint32_t* month, uint32_t* day);
// A totals record within the limits: currency below NET_SHOP_CURS, options below
// NET_SHOP_CARDS.
bool StoreCheckoutTotalsInRange(const KcStoreProductsRecord& record);

// What the panel reaches outside the frame system; tests put in their own.
struct StoreCheckoutProcs {
    void (*getTotals)(uint32_t count, const uint32_t* codes, const uint32_t* counts);
    void (*showError)(FrameId parent, int32_t childCode, uint32_t eventCode, uint32_t error);
};
// Null restores the product's.
void StoreCheckoutSetProcs(const StoreCheckoutProcs* procs);

int StoreCheckoutProc(const FrameMsgHdr* hdr, const void* param, void* result);
