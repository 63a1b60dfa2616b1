// The calls between the client and the account portal's login-client library
// (KvLoginClient.dll): the entry points it exports, their arguments, and the notice
// it hands the notify callback. The library's inner working is its own; this is all
// the program relies on. Texts are 16-bit and terminated.
#pragma once

#include <cstddef>
#include <cstdint>

struct IoAddr;

// Notification numbers of the notify callback.
enum : uint32_t {
    PORTAL_NOTIFY_LOGIN = 0,         // portal login result
    PORTAL_NOTIFY_VALUE = 1,         // a value for the screens
    PORTAL_NOTIFY_GAME_TOKEN = 2,    // the game token (16 bytes)
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4, // the game-account names
    // 5..16: notices the program does not support
};

// What the callback receives. The status comes first (0 success); the word at byte
// 8 depends on the notification. The account count follows the name-array pointer,
// so it sits at byte 12 on 32-bit builds and at byte 16 on 64-bit ones.
struct KcPortalNotice {
    uint16_t status;
    uint8_t detail[6]; // copied into a failed login's record
    union {
        uint32_t value;    // notification 1
        uint8_t token[16]; // notification 2
        struct {
            const char16_t* const* names; // notification 4
            uint32_t count;
        } accounts;
    };
};
static_assert(offsetof(KcPortalNotice, value) == 8);
static_assert(offsetof(KcPortalNotice, accounts.count) == 8 + sizeof(void*));
static_assert(sizeof(KcPortalNotice) == 24 || sizeof(KcPortalNotice) == 32);

// Called by the library on the game thread with (notification, the registered
// parameter, notice).
using KcPortalNotifyProc = void (*)(uint32_t notification, void* param,
                                    const KcPortalNotice* notice);

// The entry points, in the order they are looked up.
struct KcPortalApi {
    void (*initialize)(uint32_t port);
    void (*initializeWithParams)(uint32_t productId, uint32_t zero, const IoAddr* portal,
                                 uint32_t port, const char16_t* productCode);
    void (*startCleanup)();
    void (*destroy)();
    void (*registerNotify)(KcPortalNotifyProc proc, void* param);
    // language: "en", "ko", ... or null.
    void (*login)(const char16_t* email, const char16_t* password, const char16_t* language);
    uint32_t (*loginSecondaryAuth)(const char16_t* text, uint32_t value);
    void (*getUserId)(uint8_t userId[16]);
    void (*listGameAccounts)(const char16_t* productCode);
    void (*requestGameToken)(const char16_t* productCode, const char16_t* accountName);
    void (*cancelLogin)();
    void (*getGameAccountList)(uint8_t record[16]);
};
constexpr uint32_t KC_PORTAL_ENTRY_POINTS = sizeof(KcPortalApi) / sizeof(void (*)());
inline constexpr const char* KC_PORTAL_ENTRY_NAMES[KC_PORTAL_ENTRY_POINTS] = {
    "PortalInitialize",         "PortalInitializeWithParams",
    "PortalStartCleanup",       "PortalDestroy",
    "PortalRegisterNotify",     "PortalLogin",
    "PortalLoginSecondaryAuth", "PortalGetUserId",
    "PortalListGameAccounts",   "PortalRequestGameToken",
    "PortalCancelLogin",        "PortalGetGameAccountList",
};

constexpr uint32_t KC_PORTAL_PRODUCT_ID = 1;
constexpr const char16_t* KC_PORTAL_PRODUCT_CODE = u"kv1";
constexpr uint32_t KC_PORTAL_DEFAULT_PORT = 6112;
constexpr uint32_t KC_PORTAL_DEFAULT_PORT_WITH_ADDRESS = 6600;
