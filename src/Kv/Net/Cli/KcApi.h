// The client API: the one door through which the shell, the screens and the game
// modules reach the auth server and game servers. Every request that needs a server
// answer is a CTransaction in one first-in first-out queue; only the head runs, and
// each request ends in exactly one application event whose first data word is its
// error. Everything here runs on the game thread, inside the bound event context.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Kv/Net/Cli/KcSrv.h"

#include <cstdint>

struct EventContext;
struct MsgQueue;

// Error words of the client side; every other nonzero error comes from a server.
enum : uint32_t {
    NET_ERROR_CANCELLED = 1,
    NET_ERROR_CONNECTION_LOST = 7, // lost, or the auth connection changed under the request
    NET_ERROR_CATALOG_TOO_LONG = 10,
    NET_ERROR_STATUS_CHANGED = 14, // the queue posts NET_EVENT_AUTH_STATUS after it
};

enum : uint32_t {
    TRANS_STATE_NEW = 0,
    TRANS_STATE_DONE = 1,
    TRANS_STATE_CONNECTING = 2,
    TRANS_STATE_SENT = 3,
};

// Category bits of the type word (the request type is its low 16 bits).
constexpr uint32_t TRANS_FLAG_ANY = 0x80000000;
constexpr uint32_t TRANS_FLAG_GAME = 0x40000000;
constexpr uint32_t TRANS_CANCEL_GAME_DISCONNECT = 0x20000000; // in cancel masks only
constexpr uint32_t TRANS_FLAG_STATUS = 0x10000000;
constexpr uint32_t TRANS_TYPE_MASK = 0xFFFF;

// Request types.
enum : uint32_t {
    TRANS_TYPE_CREATE_ACCOUNT = 0,
    TRANS_TYPE_LOGIN = 1,
    TRANS_TYPE_CHANGE_EMAIL = 2,
    TRANS_TYPE_VALIDATION_MAIL = 3,
    TRANS_TYPE_PASSWORD_RESET = 4,
    TRANS_TYPE_CHANGE_PASSWORD = 5,
    TRANS_TYPE_SAVE_AUTH_DATA = 7,
    TRANS_TYPE_ACCOUNT_CONTENT = 11,
    TRANS_TYPE_DELETE_CHARACTER = 12,
    TRANS_TYPE_DISTRICT_COUNTS = 14,
    TRANS_TYPE_CHANGE_MAP = 15,
    TRANS_TYPE_CONNECT_GAME = 16,
    TRANS_TYPE_SELECT_CHARACTER = 17,
    TRANS_TYPE_CREATE_CHARACTER = 18,
    TRANS_TYPE_RENAME_CHARACTER = 19,
    TRANS_TYPE_FRIEND_UPDATE = 22,
    TRANS_TYPE_FRIEND_INFO = 24,
    TRANS_TYPE_STORE_OPEN = 28,
    TRANS_TYPE_STORE_CATALOG = 29,
    TRANS_TYPE_STORE_ORDER = 30,
    TRANS_TYPE_STORE_PAYMENT_TEXTS = 31,
    TRANS_TYPE_STORE_CARD_PURCHASE = 32,
    TRANS_TYPE_STORE_PHONE_PURCHASE = 33,
    TRANS_TYPE_STORE_QUOTE = 34,
    TRANS_TYPE_STORE_PRODUCTS = 35,
    TRANS_TYPE_STORE_CLOSE = 36,
    TRANS_TYPE_STATUS_OVERRIDE = 37,
    TRANS_TYPE_AUTH_CODE = 38,
};

// Cancel masks of the callers.
constexpr uint32_t TRANS_CANCEL_LOGOUT = 0xFFFFFFFF;
constexpr uint32_t TRANS_CANCEL_LOGIN = 0xDFFFFFFF;
constexpr uint32_t TRANS_CANCEL_MAP_CHANGE = 0x40000000;
constexpr uint32_t TRANS_CANCEL_GAME_CONNECT = 0x60000000;

// One request. Made on the heap by its request function, which appends it to the
// queue (the constructor does) and runs the queue; destroyed by the queue alone.
class CTransaction {
public:
    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, MEM_FLAG_ZERO, "Kv\\Net\\Cli\\KcApi", 0);
    }
    static void operator delete(void* block) { MemFree(block); }

    CTransaction(uint32_t type, uint32_t protocol);
    virtual ~CTransaction();
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;

    // Nonzero once the connection step has started; the base reaches the auth server.
    virtual uint32_t Connect();
    // Sends the request's messages (the connection is open).
    virtual void Send() {}
    // Copies m_error into the first word of the result, updates state, posts the event.
    virtual void Complete() {}
    virtual void OnText(const char16_t* text) {}
    virtual void OnAddress(const IoAddr* addr, uint32_t value) {}

    // One step of the state machine; the request destroys itself when it finishes.
    void Run();

    TLink<CTransaction> m_link;
    uint32_t m_type;
    uint32_t m_protocol;
    uint32_t m_state = TRANS_STATE_NEW;
    uint32_t m_error = 0;
    uint32_t m_connId = 0;
    uint32_t m_transId;
};

// What a server protocol's module gives the client API. Fields may be null: a
// protocol without its module keeps no connection, the auth status is then the
// connection layer's, and the game status is 0.
struct KcApiProtocol {
    KcSrvSocketProc onSocket;
    // 0 and the open connection's id, NET_PENDING while under way, else an error.
    int32_t (*getStatus)(uint32_t* connId);
    bool (*isLoggedIn)();                   // auth: a character is current and logged in
    bool (*getCachedAddress)(IoAddr* addr); // auth: the address that worked last time
    void (*disconnect)();                   // game: ends the game-server connection
    void (*registerMessages)();
    void (*unregisterMessages)();
};
// Before KcApiInitialize. Null restores the empty protocol.
void KcApiSetProtocol(uint32_t protocol, const KcApiProtocol* ops);
const KcApiProtocol& KcApiGetProtocol(uint32_t protocol);

// On the game thread inside the interactive context; false when a step failed.
bool KcApiInitialize(uint32_t port);
// From the close handler: pending requests go without events, connections end.
void KcApiDestroy();
void KcApiSetAuthServer(const char16_t* text);
void KcApiSetFlushPeriod(uint32_t ms);
void KcApiCancel(uint32_t type);
void KcApiCancelMatching(uint32_t mask);
void KcApiRunQueue();

// Replies, by transaction id (the first queued request with the id).
// True when a request waited for its reply and the error is 0.
bool KcApiTransComplete(uint32_t transId, uint32_t error);
void KcApiTransSetText(uint32_t transId, const char16_t* text);
void KcApiTransSetAddress(uint32_t transId, uint32_t value, const IoAddr* addr, uint32_t error);
// The first queued request with the id, whatever its state; null when none.
CTransaction* KcApiTransFind(uint32_t transId);
// The request of the id waiting for its reply (TRANS_STATE_SENT) when its request type
// (low 16 bits) is `type`; else null.
CTransaction* KcApiTransFindWaiting(uint32_t transId, uint32_t type);

void KcApiPostAuthStatus();
bool KcApiIsLoggedIn();
// Whether the auth server's connection is open (its record exists and is connected).
bool KcApiIsAuthConnected();
// Posts a result on the bound context (source 0); 0 when refused.
uint32_t KcApiPost(uint32_t code, const void* data, uint32_t bytes);
EventContext* KcApiGetContext();
MsgQueue* KcApiGetMsgQueue();

// Test seams.
void KcApiTestSetTransCounter(uint32_t counter);
uint32_t KcApiTestGetQueueCount();
// Start-up leaves the outside libraries alone (tests without a data archive).
void KcApiTestSetLibrariesOff(bool off);

// Platform part: the outside libraries of the client API (none on the host build).
// False with *failed set stops the start-up.
bool IKcApiLoadLibraries(bool* failed);
void IKcApiUnloadLibraries();

// For a game module whose server asks that the auth server be reachable: starts the auth
// connection when none is open or under way. False while the API is not bound to a context.
bool KcApiAuthConnect();
