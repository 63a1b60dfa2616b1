// The store frame (the Game frame's child 4): a wizard of eleven states over the store's
// 21 named panels. It owns the cart, turns its panels' notifications into state changes,
// sends the shop requests and turns their results into state changes and error frames,
// and closes itself through its parent (notification 6). Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiStore.h"
#include "Kv/Ui/Store/StoreShopCart.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRM = 1,
    STORE_STATE_NEW_LOGIN = 2,
    STORE_STATE_NEW_ACCOUNT = 3,
    STORE_STATE_LINK = 4,
    STORE_STATE_LINK_LOGIN = 5,
    STORE_STATE_PHONE = 6,
    STORE_STATE_PROMO = 7,
    STORE_STATE_START = 8,
    STORE_STATE_STORE_START = 9,
    STORE_STATE_STORE_LAST = 10,
    STORE_STATES = 11,
};

// Children of the store frame: the wizard's panels (0..20, STORE_CHILD_ROWS) and the
// dialogs and error frames made on demand.
enum : int32_t {
    STORE_CHILD_BTN_CANCEL = 0,
    STORE_CHILD_BTN_NEXT = 1,
    STORE_CHILD_BTN_PREV = 2,
    STORE_CHILD_BTN_SHOP_PREV = 3,
    STORE_CHILD_CATEGORIES = 4,
    STORE_CHILD_CHECKOUT = 5,
    STORE_CHILD_CHECKOUT_NEXT = 6,
    STORE_CHILD_CONFIRM = 7,
    STORE_CHILD_CREATE_LOGIN = 8,
    STORE_CHILD_CREATE_NEW = 9,
    STORE_CHILD_NEW_NEXT = 10,
    STORE_CHILD_LINK_EXISTING = 11,
    STORE_CHILD_LOGIN_NEXT = 12,
    STORE_CHILD_LOGO = 13,
    STORE_CHILD_PHONE_PAYMENT = 14,
    STORE_CHILD_PROMO = 15,
    STORE_CHILD_NAV_BAR = 16,
    STORE_CHILD_START_PAGE = 17,
    STORE_CHILD_STORE = 18,
    STORE_CHILD_TOP_BAR = 19,
    STORE_CHILD_WARNING = 20,
    STORE_CHILD_ROWS = 21,
    STORE_CHILD_LEAVE_CART = 22,
    STORE_CHILD_WAIT_PURCHASE = 23,
    STORE_CHILD_WAIT_ACCOUNT = 24,
    STORE_CHILD_WAIT_NET = 25,
    STORE_CHILD_GIVE_UP = 26,
    STORE_CHILD_ERROR_ACCOUNT = 27,
    STORE_CHILD_ERROR_CATALOG = 28,
    STORE_CHILD_ERROR_PURCHASE = 29,
    STORE_CHILD_ERROR_LOGIN = 30,
    STORE_CHILD_ERROR_PHONE = 31,
};

// Store broadcasts beyond the cart's.
constexpr uint32_t STORE_MSG_WAIT = 0x20000009;
constexpr uint32_t STORE_MSG_SHOW_PROMO = 0x2000000D;
constexpr uint32_t STORE_MSG_LINK_SHOWN = 0x20000010;
constexpr uint32_t STORE_MSG_PURCHASE_DONE = 0x20000002; // u32: 1 bought, 0 failed

constexpr uint32_t STORE_NOTIFY_CLOSED = 6;
constexpr float STORE_FADE_SECONDS = 0.25f;
constexpr uint32_t STORE_STYLE_CLASS = 0x80;
constexpr uint32_t STORE_MUSIC_MODE = 4;
constexpr uint32_t STORE_MUSIC_THEME = 0xF1145736;
constexpr uint32_t STORE_STATE_MASK_ALL = 0xFFFFFFFF;
constexpr uint32_t STORE_STYLE_WAIT = 0x30;
constexpr uint32_t STORE_STYLE_WAIT_CREATE = 0x8030;
constexpr uint32_t STORE_TEXT_WAIT = 41250;
constexpr uint32_t STORE_STYLE_LEAVE_CART = 0x254030;
constexpr uint32_t STORE_TEXT_LEAVE_CART = 38537;
constexpr uint32_t STORE_STYLE_GIVE_UP = 0x88030;
constexpr uint32_t STORE_TEXT_GIVE_UP = 41252;
constexpr uint32_t STORE_TEXT_OK = 23;
constexpr uint32_t STORE_TEXT_YES = 25;
constexpr uint32_t STORE_TEXT_NO = 26;
// A text language the store does not offer: {nested language name}.
constexpr uint32_t STORE_TEXT_LANGUAGE = 40930;

// The create parameter.
struct StoreCreateParam {
    uint32_t loginArg;
    uint32_t promoFlags;
    uint32_t showPromo;
};

// One row of the wizard's child table; the child code is the row number.
struct StoreChildRow {
    const char16_t* name;
    FrameProc proc;
    uint32_t stateMask;
    int32_t layer;
    bool focus;
    bool enableIfNext;
    bool border;
};
extern const StoreChildRow g_storeChildRows[STORE_CHILD_ROWS];
// The form applied after "Store-Base" in each state, null for none.
extern const char16_t* const g_storeStateForms[STORE_STATES];

// Records the panels fill for the requests.
struct StoreLinkRecord {
    char16_t name[36];
    char16_t password[16];
};
static_assert(sizeof(StoreLinkRecord) == 104);

struct StoreNewAccountRecord {
    uint32_t birthYear;
    uint32_t birthMonth;
    uint32_t birthDay;
    uint32_t newCheck;
    char16_t login[36];
    char16_t password[16];
    char16_t field5[256];
    char16_t field6[32];
    char16_t firstName[28];
    char16_t lastName[28];
    char16_t street1[32];
    char16_t street2[32];
    char16_t city[28];
    char16_t stateCode[32];
    char16_t region[32];
    char16_t countryCode[28];
    char16_t empty[28];
    char16_t postalCode[12];
    char16_t phone[20];
    char16_t email[64];
    uint32_t loginCheck;
};
static_assert(sizeof(StoreNewAccountRecord) == 1428);
static_assert(offsetof(StoreNewAccountRecord, firstName) == 696);
static_assert(offsetof(StoreNewAccountRecord, countryCode) == 1120);
static_assert(offsetof(StoreNewAccountRecord, postalCode) == 1232);
static_assert(offsetof(StoreNewAccountRecord, loginCheck) == 1424);

constexpr uint32_t STORE_PURCHASE_ENTRIES = 100;
struct StorePurchaseRecord {
    uint32_t count;
    uint32_t codes[STORE_PURCHASE_ENTRIES];
    uint32_t counts[STORE_PURCHASE_ENTRIES];
    uint32_t cardType;
    char16_t securityCode[6];
    uint32_t issueNumber;
    uint32_t startMonth;
    uint32_t startYear;
    char16_t holder[64];
    char16_t street[64];
    char16_t city[28];
    char16_t stateCode[3];
    char16_t stateName[28];
    char16_t countryCode[3];
    char16_t countryName[28];
    char16_t cardNumber[64];
    char16_t postalCode[12];
    char16_t expiry[64];
    char16_t bank1[64];
    char16_t bank2[64];
    char16_t bank3[10];
};
static_assert(sizeof(StorePurchaseRecord) == 1824);
static_assert(offsetof(StorePurchaseRecord, cardType) == 804);
static_assert(offsetof(StorePurchaseRecord, issueNumber) == 820);
static_assert(offsetof(StorePurchaseRecord, holder) == 832);
static_assert(offsetof(StorePurchaseRecord, stateName) == 1150);
static_assert(offsetof(StorePurchaseRecord, countryName) == 1212);
static_assert(offsetof(StorePurchaseRecord, cardNumber) == 1268);
static_assert(offsetof(StorePurchaseRecord, expiry) == 1420);
static_assert(offsetof(StorePurchaseRecord, bank3) == 1804);

// What the store frame reaches outside the frame system: the shop requests, the error
// frames, the wait dialogs, forms, music and the store files. Tests put in their own.
struct StoreFrameProcs {
    void (*login)(uint32_t loginArg);
    void (*getCatalog)();
    void (*getCatalogNoAccount)();
    void (*createAccount)(const StoreNewAccountRecord* record);
    void (*linkAccount)(const StoreLinkRecord* record);
    void (*purchase)(const StorePurchaseRecord* record);
    void (*leave)();
    void (*showError)(FrameId store, int32_t childCode, uint32_t eventCode, uint32_t error);
    // Children 22 to 26.
    void (*createDialog)(FrameId store, int32_t childCode, uint32_t style);
    void (*applyForm)(FrameId frameId, const char16_t* formName);
    void (*setMusic)(uint32_t mode, uint32_t theme);
    void (*invalidateChapters)();
    void (*destroyFiles)();
    void (*click)();
    // Asks for the files of a category's items (0 or 1).
    void (*requestCategory)(uint32_t category);
    void (*checkLanguage)();
    // The text language the store refused comes back as it closes.
    void (*restoreLanguage)();
};
// Null restores the product's procedures.
void StoreFrameSetProcs(const StoreFrameProcs* procs);

// Children 22 to 26 as the product makes them: the two message boxes (22 leave with a
// full cart, 26 give up the checkout), the wait texts 23 and 24, the network wait 25.
void StoreCreateDialog(FrameId store, int32_t childCode, uint32_t style);
// The text language as the store allows it: a refused one gives way to the default, and
// one the store does not offer is told in an error frame under the root (returned).
FrameId StoreCheckLanguage();

// The request behind a purchase record, in the client API's order.
void StoreSendPurchaseRecord(const StorePurchaseRecord* record);
void StoreSendNewAccountRecord(const StoreNewAccountRecord* record);

int StoreFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
