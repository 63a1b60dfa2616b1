/*
 * Runs the client end of channel 3, from the field tables of its messages to the connections that
 * carry them. Socket events enter through KcAuthCmdOnSocket, which creates a connection record,
 * feeds received bytes to the message layer and frees the record on close. A connection first
 * sends its greeting, then becomes the open one when message 1 arrives; the sending functions go
 * through that open connection and drop their message when there is none. Received messages reach
 * handlers here or in KcAuthRecv, mostly to complete transactions or post events. Connections,
 * cached address, machine id and configuration CRC share one state object.
 */
#include "Kv/Net/Cli/KcAuthCmd.h"

#include "Base/Compress/CmpApi.h"
#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcAuthRecv.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Net/Msg/MsgConn.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// ---- Message tables of channel 3 ----

// Field words (see the message layer): 32-bit value, byte, u16, blocks, texts,
// counted arrays.
constexpr uint32_t A_U32 = 0x10;
// The size stands above the low eight bits, which hold the kind: 0x204 is size 2 of kind 4, and
// 0x1005 is size 16 of kind 5.
constexpr uint32_t A_BYTE = 0x104;
constexpr uint32_t A_U16 = 0x204;
constexpr uint32_t A_B8 = 0x805;
constexpr uint32_t A_B12 = 0xc05;
constexpr uint32_t A_B16 = 0x1005;
constexpr uint32_t A_B20 = 0x1409;
constexpr uint32_t A_B24 = 0x1805;
constexpr uint32_t A_B256 = 0x10005;
constexpr uint32_t A_VAR = 0x6;
// The capacity in characters goes above the kind byte, so A_T(20) gives 0x1417.
constexpr uint32_t A_T(uint32_t chars) {
    return (chars << 8) | 0x17;
}
// Takes two slots in a table: this word for the count, then A_VAR for the data. A sender therefore
// passes the count and then the pointer, as KcAuthCmdSendCreateCharacter does.
constexpr uint32_t A_BYTES(uint32_t max) {
    return (max << 8) | 0xb;
}
constexpr uint32_t A_WORDS(uint32_t max) {
    return (max << 8) | 0x2b;
}

// Sent.
constexpr uint32_t S00[] = {0, A_U32};
// Each array starts with the message id, which callers repeat in values[0], followed by one word
// per value. The length must equal the count given to MsgConnSendFields: three here, for the id
// and the two names.
constexpr uint32_t S01[] = {1, A_T(32), A_T(32)};
constexpr uint32_t S02[] = {2, A_U32, A_B16};
constexpr uint32_t S05[] = {5, A_U32, A_U32, A_B20, A_B20, A_T(64)};
// Create account: transaction, e-mail, the credential hash (never the password).
constexpr uint32_t S06[] = {6, A_U32, A_T(64), A_B20};
constexpr uint32_t S07[] = {7, A_U32, A_T(20)};
constexpr uint32_t S08[] = {8, A_U32};
// The limit of 64 bytes is the one KcAuthCmdSendCreateCharacter asserts; change both together.
constexpr uint32_t S09[] = {9, A_U32, A_T(20), A_BYTES(64), A_VAR};
constexpr uint32_t S10[] = {10, A_U32, A_T(20)};
constexpr uint32_t S11[] = {11, A_U32, A_U32, A_U32, A_U32};
constexpr uint32_t S12[] = {12, A_U32, A_U32, A_B16};
constexpr uint32_t S13[] = {13, A_U32};
constexpr uint32_t S14[] = {14, A_U32};
constexpr uint32_t S16[] = {16, A_U32};
constexpr uint32_t S17[] = {17, A_T(256)};
constexpr uint32_t S20[] = {20, A_U32};
constexpr uint32_t S21[] = {21, A_U32};
constexpr uint32_t S22[] = {22, A_U32};
constexpr uint32_t S23[] = {23, A_U32};
constexpr uint32_t S24[] = {24, A_U32, A_T(64)};
constexpr uint32_t S25[] = {25, A_U32, A_U32, A_B20, A_B20};
constexpr uint32_t S26[] = {26, A_U32, A_U32, A_T(20), A_T(20)};
constexpr uint32_t S27[] = {27, A_U32, A_B16, A_T(20)};
constexpr uint32_t S29[] = {29, A_U32, A_U32};
// After six words come sixteen texts whose sizes are those listed at KcApiStoreOrder, in the same
// order. A change on one side has to be made on the other.
constexpr uint32_t S31[] = {31,      A_U32,    A_U32,   A_U32,   A_U32,   A_U32,   A_U32,   A_T(64),
                            A_T(16), A_T(256), A_T(32), A_T(28), A_T(28), A_T(32), A_T(32), A_T(28),
                            A_T(4),  A_T(32),  A_T(4),  A_T(28), A_T(12), A_T(20), A_T(64)};
constexpr uint32_t S32[] = {32, A_U32, A_BYTES(512), A_VAR};
constexpr uint32_t S33[] = {33, A_U32, A_U32};
constexpr uint32_t S34[] = {34, A_U32};
constexpr uint32_t S35[] = {35, A_U32};
constexpr uint32_t S36[] = {36, A_U32, A_T(64), A_T(16)};
constexpr uint32_t S37[] = {37, A_U32, A_U32, A_U32, A_U32, A_U32, A_B16};
constexpr uint32_t S38[] = {38, A_BYTE};
constexpr uint32_t S39[] = {39, A_U32};
constexpr uint32_t S40[] = {40, A_U32};
constexpr uint32_t S41[] = {41, A_U32, A_U32, A_U32, A_U32, A_U32, A_U32};
constexpr uint32_t S42[] = {42, A_U32, A_T(20), A_T(20)};
constexpr uint32_t S43[] = {43, A_U32, A_WORDS(128), A_VAR, A_WORDS(128), A_VAR};
// Two counted arrays, each with its own count slot. Their limit of 128 equals
// KC_STORE_PRODUCTS_MAX.
constexpr uint32_t S44[] = {44, A_U32};
constexpr uint32_t S45[] = {45, A_U32};
constexpr uint32_t S46[] = {46, A_U32};
constexpr uint32_t S48[] = {48, A_U32};
constexpr uint32_t S49[] = {49, A_U32};
constexpr uint32_t S50[] = {50, A_U32, A_T(10)};
constexpr uint32_t S51[] = {51, A_U32, A_U32, A_U32, A_U32, A_T(18)};
constexpr uint32_t S52[] = {52, A_U32, A_U32, A_U32};
constexpr uint32_t S53[] = {53, A_U32};
// Thirteen texts stand against the fourteen of KC_CARD_TEXT_COUNT. The sixth has room for 4
// characters where the card number has 32, and no slot is left for the 6-character security code,
// because both travel in the 256-byte block.
constexpr uint32_t S54[] = {54,           A_U32,   A_U32,        A_U32,   A_U32,   A_U32,   A_U32,
                            A_B256,       A_T(32), A_T(64),      A_T(64), A_T(28), A_T(4),  A_T(4),
                            A_T(12),      A_T(8),  A_T(32),      A_T(28), A_T(64), A_T(64), A_T(10),
                            A_WORDS(128), A_VAR,   A_WORDS(128), A_VAR};
// Same layout as message 42, which lets KcAuthCmdSendRenameCharacter switch between the two by id
// alone.
constexpr uint32_t S55[] = {55, A_U32, A_T(20), A_T(20)};
constexpr uint32_t S56[] = {56, A_U32, A_B16, A_B16, A_T(20)};

// Takes the length from the array itself, so adding a field to a message needs no second edit
// here.
#define KC_AUTH_SEND(def)                                                                          \
    { def, uint32_t(std::size(def)) }
const MsgSendDef s_kcAuthSend[] = {
    KC_AUTH_SEND(S00), KC_AUTH_SEND(S01), KC_AUTH_SEND(S02), KC_AUTH_SEND(S05), KC_AUTH_SEND(S06),
    KC_AUTH_SEND(S07), KC_AUTH_SEND(S08), KC_AUTH_SEND(S09), KC_AUTH_SEND(S10), KC_AUTH_SEND(S11),
    KC_AUTH_SEND(S12), KC_AUTH_SEND(S13), KC_AUTH_SEND(S14), KC_AUTH_SEND(S16), KC_AUTH_SEND(S17),
    KC_AUTH_SEND(S20), KC_AUTH_SEND(S21), KC_AUTH_SEND(S22), KC_AUTH_SEND(S23), KC_AUTH_SEND(S24),
    KC_AUTH_SEND(S25), KC_AUTH_SEND(S26), KC_AUTH_SEND(S27), KC_AUTH_SEND(S29), KC_AUTH_SEND(S31),
    KC_AUTH_SEND(S32), KC_AUTH_SEND(S33), KC_AUTH_SEND(S34), KC_AUTH_SEND(S35), KC_AUTH_SEND(S36),
    KC_AUTH_SEND(S37), KC_AUTH_SEND(S38), KC_AUTH_SEND(S39), KC_AUTH_SEND(S40), KC_AUTH_SEND(S41),
    KC_AUTH_SEND(S42), KC_AUTH_SEND(S43), KC_AUTH_SEND(S44), KC_AUTH_SEND(S45), KC_AUTH_SEND(S46),
    KC_AUTH_SEND(S48), KC_AUTH_SEND(S49), KC_AUTH_SEND(S50), KC_AUTH_SEND(S51), KC_AUTH_SEND(S52),
    KC_AUTH_SEND(S53), KC_AUTH_SEND(S54), KC_AUTH_SEND(S55), KC_AUTH_SEND(S56),
};
#undef KC_AUTH_SEND
// Counts messages, not the highest id. Ids run from 0 to 56 with eight gaps (3, 4, 15, 18, 19, 28,
// 30 and 47), and 57 - 8 = 49.
static_assert(std::size(s_kcAuthSend) == 49);

// Received.
constexpr uint32_t R00[] = {0, A_U32};
// A received message reaches its handler as a record with the id first and the fields in this
// order, so this one fits KcAuthMsgWords. Changing a definition means changing the struct its
// handler reads.
constexpr uint32_t R01[] = {1, A_U32, A_U32};
constexpr uint32_t R02[] = {2, A_U32, A_U32};
constexpr uint32_t R03[] = {3, A_U32, A_U32};
constexpr uint32_t R04[] = {4, A_U32, A_T(2048)};
constexpr uint32_t R07[] = {7, A_U32, A_B16, A_U32, A_T(20), A_BYTES(64), A_VAR};
constexpr uint32_t R08[] = {8, A_U32, A_U32, A_B24, A_U32};
constexpr uint32_t R09[] = {9, A_U32, A_U32, A_U32, A_B24, A_U32};
constexpr uint32_t R10[] = {10, A_U32, A_U32, A_B16, A_T(20)};
constexpr uint32_t R11[] = {11, A_U32, A_B16, A_T(20), A_T(20)};
constexpr uint32_t R12[] = {12, A_U32, A_T(20), A_T(256)};
constexpr uint32_t R13[] = {13, A_U32, A_U32, A_T(256), A_T(256)};
constexpr uint32_t R14[] = {14, A_U32, A_U32, A_BYTES(32), A_VAR};
constexpr uint32_t R16[] = {16, A_U32, A_U32, A_B16, A_T(20), A_T(20), A_T(256)};
constexpr uint32_t R17[] = {17,    A_U32, A_U32,        A_U32, A_B8,   A_B8, A_B16,
                            A_B16, A_U32, A_BYTES(200), A_VAR, A_BYTE, A_U32};
constexpr uint32_t R18[] = {18, A_U32, A_U32, A_B16, A_T(20), A_T(20), A_T(256)};
constexpr uint32_t R19[] = {19, A_U32};
constexpr uint32_t R20[] = {20, A_U32, A_U32};
constexpr uint32_t R22[] = {22, A_U32, A_BYTES(2048), A_VAR};
constexpr uint32_t R23[] = {23, A_BYTES(4096), A_VAR};
constexpr uint32_t R24[] = {24, A_U32, A_B8, A_B8, A_BYTES(200), A_VAR};
constexpr uint32_t R26[] = {26, A_U32, 0xb0c, A_BYTE, A_BYTE};
constexpr uint32_t R27[] = {27, A_U32, A_U32, A_U32, A_U32};
constexpr uint32_t R28[] = {28, A_U32, A_U32};
constexpr uint32_t R29[] = {29, A_U32, A_U32, A_U32};
constexpr uint32_t R30[] = {30, A_U32, A_U32, A_U32, A_U32, A_U32, A_U32, A_U32, A_U32, A_U32};
// Both limits equal KC_STORE_REPLY_WORDS, the array size in KcStoreProductsRecord.
constexpr uint32_t R31[] = {31, A_U32, A_WORDS(16), A_VAR, A_WORDS(16), A_VAR};
constexpr uint32_t R32[] = {32, A_U32, A_U16, A_BYTE, A_BYTE, A_T(20)};
constexpr uint32_t R33[] = {33, A_U32, A_U16, A_BYTE, A_BYTE, A_T(20)};
constexpr uint32_t R34[] = {34, A_U32, A_B12};
constexpr uint32_t R35[] = {35, A_U32, A_U32, A_B16, A_B16, A_B16, A_T(16)};
constexpr uint32_t R36[] = {36, A_U32, A_U32, A_U32, A_T(4), A_T(20), A_T(16)};
constexpr uint32_t R38[] = {38, A_U32, A_U32};

// ---- Module state ----

struct KcAuthConn {
    // Pairs with the delete below: blocks come from MemAlloc, so they must go back through
    // MemFree.
    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, MEM_FLAG_ZERO, "Kv\\Net\\Cli\\KcAuthCmd", 0);
    }
    static void operator delete(void* block) { MemFree(block); }

    // Also identifies the keep-alive timer, which is set and killed with this number.
    uint32_t connId = 0;
    TLink<KcAuthConn> link;
    // Stays null when MsgConnOpen fails. The record still exists then, so the data and close cases
    // test this before using it.
    MsgConn* mc = nullptr;
    uint32_t serverWord = 0;
    // HANDSHAKE is set from creation until message 1 opens the connection or it is lost; LOGGED_IN
    // from the login reply until logout or loss.
    uint32_t flags = 0;
    // Collects the pieces of message 23 until an empty one ends the transfer.
    TArray<uint8_t> config;
    bool configOverflow = false; // the rest of an overlong transfer is skipped
};

// State shared by all connections and kept for the whole run. Several connections may be in their
// handshake at once, but at most one is open.
struct KcAuthState {
    TList<KcAuthConn> conns{uint32_t(offsetof(KcAuthConn, link))};
    // Points into conns without owning the record. It must be cleared before the record is
    // deleted, which IKcAuthForgetOpen does.
    KcAuthConn* open = nullptr;
    // Number of connections whose HANDSHAKE flag is set; flag and count have to change together.
    uint32_t pending = 0;
    uint32_t language = 0;
    uint32_t openedWord = 0;
    // Stays -1 until the first transfer has ended, then 0, whether or not its content was
    // accepted.
    int32_t configStatus = -1;
    uint32_t configCrc = 0;
    bool machineIdRead = false;
    uint8_t machineId[16] = {};
    bool addressRead = false; // read once, until a write
    // Set only by a write in this run. Reading the stored address does not set it.
    bool addressRemembered = false;
    IoAddr address = {};
};

// The state is built on the first call, so callers do not depend on the order in which static
// objects are initialised.
KcAuthState& IKcAuth() {
    static KcAuthState state;
    return state;
}

// The flag test makes repeated calls count once. Opening, disconnect and close each call this for
// the same connection, and a second decrement would wrap the unsigned counter.
void IKcAuthClearPending(KcAuthConn* conn) {
    if (conn->flags & KC_AUTH_FLAG_HANDSHAKE) {
        conn->flags &= ~KC_AUTH_FLAG_HANDSHAKE;
        --IKcAuth().pending;
    }
}

void IKcAuthKeepAlive(const EventInfo* info, const void* payload);

// Each send sets the timer for the next one, so a single call from IKcAuthOnOpened keeps the chain
// going. It stops when no connection is open or the timer is killed.
void IKcAuthSendKeepAlive() {
    KcAuthConn* conn = IKcAuth().open;
    if (!conn)
        return;
    // Setting the lowest bit keeps the time from ever being zero: 0 goes as 1, 1000 as 1001, and
    // 1001 stays as it is.
    const uintptr_t values[] = {0, uintptr_t(IoTimeGetMs() | 1)};
    MsgConnSendFields(conn->mc, values, 2);
    EventTimerSet(std::bit_cast<float>(KC_AUTH_KEEP_ALIVE_BITS), IKcAuthKeepAlive, conn->connId);
}

void IKcAuthKeepAlive(const EventInfo*, const void*) {
    IKcAuthSendKeepAlive();
}

// Forgets the open connection when it is this one.
void IKcAuthForgetOpen(KcAuthConn* conn) {
    KcAuthState& st = IKcAuth();
    if (st.open != conn)
        return;
    // Needs the same procedure and number that set the timer. A timer left running would act on
    // whichever connection is open later, as the keep-alive looks at the open one and not at its
    // own.
    EventTimerKill(IKcAuthKeepAlive, conn->connId);
    st.open = nullptr;
}

// Leaves the record listed and allocated; only KC_SRV_OP_CLOSED frees it. It may run twice for one
// connection, after a failed receive and again on the disconnect, and the flag tests make the
// second run do nothing.
void IKcAuthOnDisconnect(KcAuthConn* conn) {
    IKcAuthClearPending(conn);
    IKcAuthForgetOpen(conn);
    if (conn->flags & KC_AUTH_FLAG_LOGGED_IN) {
        conn->flags &= ~KC_AUTH_FLAG_LOGGED_IN;
        LogMsg(LOG_DEBUG, "Login server connection lost");
        // Comes last, when the flag and the open pointer are already cleared, so a status query
        // made from here on sees the loss.
        KcApiPostAuthStatus();
    }
}

// Sends the greeting once the message connection is up: names, then build and machine id, then the
// language if one is set. A nonzero code means failure and nothing is sent. The connection still
// counts as pending afterwards, until message 1 comes back.
uint32_t IKcAuthOnConnected(void* param, uint32_t code) {
    if (code)
        return 0;
    auto* conn = static_cast<KcAuthConn*>(param);
    char16_t user[32];
    char16_t computer[32];
    IKcAuthGetNames(user, computer);
    const uintptr_t names[] = {1, uintptr_t(user), uintptr_t(computer)};
    MsgConnSendFields(conn->mc, names, 3);
    uint8_t id[16];
    KcAuthCmdGetMachineId(id);
    const uintptr_t build[] = {2, BuildGetId(), uintptr_t(id)};
    MsgConnSendFields(conn->mc, build, 3);
    // Zero means that no language has been set, and message 22 is then left out.
    if (IKcAuth().language) {
        const uintptr_t language[] = {22, IKcAuth().language};
        MsgConnSendFields(conn->mc, language, 2);
    }
    MsgConnFlush(conn->mc);
    // With Nagle's algorithm off, TCP no longer holds small messages back to merge them. The
    // greeting has been flushed before this.
    MsgConnSetNagle(conn->mc, false);
    MsgConnSetQueue(conn->mc, KcApiGetMsgQueue());
    return 1;
}

// ---- Handlers ----

struct KcAuthMsgWords {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};

uint32_t IKcAuthIgnore(const void*, void*) {
    return 1;
}

// Handles message 1, whose first word is kept per connection and whose second is kept for the run
// and posted. The first connection to receive it becomes the open one; for any later one, only the
// words are taken and the event posted.
uint32_t IKcAuthOnOpened(const void* msg, void* param) {
    KcAuthMsgWords m;
    std::memcpy(&m, msg, sizeof(m));
    auto* conn = static_cast<KcAuthConn*>(param);
    KcAuthState& st = IKcAuth();
    conn->serverWord = m.a;
    if (!st.open) {
        st.open = conn;
        IKcAuthSendKeepAlive();
        uint32_t crc;
        // When the store has no CRC to hand over, the value from registration (0) or from the last
        // accepted transfer stays and is sent in message 35.
        if (IKcAuthStoreTakeConfigCrc(&crc))
            st.configCrc = crc;
        const uintptr_t values[] = {35, st.configCrc};
        MsgConnSendFields(conn->mc, values, 2);
        IKcAuthClearPending(conn);
    }
    st.openedWord = m.b;
    KcApiPost(NET_EVENT_AUTH_OPENED, &m.b, sizeof(m.b));
    return 1;
}

// Message 3 finishes a transaction: its first word is the transaction id, its second the error
// word.
uint32_t IKcAuthOnTransError(const void* msg, void*) {
    KcAuthMsgWords m;
    std::memcpy(&m, msg, sizeof(m));
    KcApiTransComplete(m.a, m.b);
    return 1;
}

struct KcAuthMsgText {
    uint32_t id;
    uint32_t transId;
    char16_t text[2048];
};
// The record is read in place rather than copied to the stack, since its text alone takes 4096
// bytes.
uint32_t IKcAuthOnTransText(const void* msg, void*) {
    const auto* m = static_cast<const KcAuthMsgText*>(msg);
    KcApiTransSetText(m->transId, m->text);
    return 1;
}

struct KcAuthMsgAddress {
    uint32_t id;
    uint32_t transId;
    uint32_t value;
    // Holds an IoAddr as raw bytes. The handler copies sizeof(IoAddr) out of it, so the two sizes
    // must agree.
    uint8_t addr[24];
    uint32_t error;
};
// Three words, 24 address bytes and one word: 12 + 24 + 4 = 40, matching the fields of R08.
static_assert(sizeof(KcAuthMsgAddress) == 40);
uint32_t IKcAuthOnTransAddress(const void* msg, void*) {
    KcAuthMsgAddress m;
    std::memcpy(&m, msg, sizeof(m));
    IoAddr addr;
    std::memcpy(&addr, m.addr, sizeof(addr));
    KcApiTransSetAddress(m.transId, m.value, &addr, m.error);
    return 1;
}

struct KcAuthMsgConfig {
    uint32_t id;
    uint32_t bytes;
    uint8_t data[4096];
};
// Message 23 brings the configuration in pieces. Those with data are appended, and an empty one
// ends the transfer and starts the unpacking. The collected bytes are the unpacked size, the CRC
// of the unpacked text, then the packed data.
uint32_t IKcAuthOnConfig(const void* msg, void* param) {
    const auto* m = static_cast<const KcAuthMsgConfig*>(msg);
    auto* conn = static_cast<KcAuthConn*>(param);
    if (m->bytes) {
        if (conn->config.Count() + m->bytes > KC_AUTH_CONFIG_MAX_COLLECT) {
            LogMsg(LOG_ERROR, "Server configuration dropped: transfer too long");
            conn->config.Clear();
            // Without this flag the pieces that follow would be collected as a new transfer, and
            // eight bytes from its middle would be taken for the header. The flag holds until the
            // empty piece arrives.
            conn->configOverflow = true;
            return 1;
        }
        if (!conn->configOverflow)
            conn->config.Add(m->data, m->bytes);
        return 1;
    }
    KcAuthState& st = IKcAuth();
    // The header needs eight bytes. A shorter transfer, such as a lone empty piece or one dropped
    // for its length, skips the unpacking and leaves the stored file and CRC as they were.
    if (conn->config.Count() > 7) {
        uint32_t header[2];
        std::memcpy(header, conn->config.Ptr(), sizeof(header));
        // Checked before the buffer is sized, so the size named in the header cannot ask for more
        // than the limit.
        if (header[0] <= KC_AUTH_CONFIG_MAX_BYTES) {
            TArray<uint8_t> text;
            text.SetCount(header[0]);
            // With 48 bytes collected and a header size of 100, packed is 40 and the data is
            // unpacked; with 120 collected it is 112, more than 100, and the data is dropped. A
            // size of 0 needs packed 0 and skips the codec.
            uint32_t packed = conn->config.Count() - 8;
            // The codec never grows data, so more packed bytes than the size is corrupt.
            bool ok = packed <= header[0] &&
                      (!header[0] || CmpDecompress(text.Ptr(), header[0], conn->config.Ptr() + 8,
                                                   packed, nullptr, 0));
            // The CRC covers the unpacked text and must match before anything is written, so a
            // damaged transfer leaves the earlier configuration in place.
            if (ok && CrcCompute(0, text.Ptr(), header[0]) == header[1]) {
                IKcAuthStoreWriteConfig(text.Ptr(), header[0]);
                st.configCrc = header[1];
            } else {
                LogMsg(LOG_ERROR, "Server configuration dropped: bad data");
            }
        } else {
            LogMsg(LOG_ERROR, "Server configuration dropped: %u bytes", header[0]);
        }
    }
    // Posted for every finished transfer, including empty and dropped ones, so a waiter learns
    // that it is over but not that new data was stored.
    KcApiPost(NET_EVENT_SERVER_CONFIG, nullptr, 0);
    st.configStatus = 0;
    conn->config.Clear();
    conn->configOverflow = false;
    return 1;
}

// The account code sees the reply before the flag is set, so KcAuthCmdIsLoggedIn does not yet
// count this login during that call.
uint32_t IKcAuthOnLoginReply(const void* msg, void* param) {
    KcApiAccountOnLoginReply(msg);
    static_cast<KcAuthConn*>(param)->flags |= KC_AUTH_FLAG_LOGGED_IN;
    return 1;
}

#define KC_AUTH_RECV(def, proc)                                                                    \
    { def, uint32_t(std::size(def)), proc }
// Binds each definition to its handler. A new message needs its R array, a line here and the count
// below raised.
const MsgRecvDef s_kcAuthRecv[] = {
    // clang-format off
    KC_AUTH_RECV(R00, IKcAuthIgnore),
    KC_AUTH_RECV(R01, IKcAuthOnOpened),
    KC_AUTH_RECV(R02, IKcAuthIgnore),
    KC_AUTH_RECV(R03, IKcAuthOnTransError),
    KC_AUTH_RECV(R04, IKcAuthOnTransText),
    KC_AUTH_RECV(R07, KcAuthRecvCharacterSummary),
    KC_AUTH_RECV(R08, IKcAuthOnTransAddress),
    KC_AUTH_RECV(R09, KcAuthRecvMapChange),
    KC_AUTH_RECV(R10, KcAuthRecvFriendUpdate),
    KC_AUTH_RECV(R11, KcAuthRecvFriendStatus),
    KC_AUTH_RECV(R12, KcAuthRecvWhisper),
    KC_AUTH_RECV(R13, KcAuthRecvServerText),
    KC_AUTH_RECV(R14, KcAuthRecvAccountContent),
    KC_AUTH_RECV(R16, KcAuthRecvMessageRecord),
    KC_AUTH_RECV(R17, IKcAuthOnLoginReply),
    KC_AUTH_RECV(R18, KcAuthRecvMessageAdded),
    KC_AUTH_RECV(R19, KcAuthRecvMessagesDone),
    KC_AUTH_RECV(R20, KcAuthRecvLoginStatus),
    KC_AUTH_RECV(R22, KcAuthRecvAccountData),
    KC_AUTH_RECV(R23, IKcAuthOnConfig),
    KC_AUTH_RECV(R24, KcAuthRecvAccessFlags),
    KC_AUTH_RECV(R26, KcAuthRecvDistrictCounts),
    KC_AUTH_RECV(R27, KcAuthRecvLoginWords),
    KC_AUTH_RECV(R28, KcAuthRecvStoreWord),
    KC_AUTH_RECV(R29, KcAuthRecvCatalog),
    KC_AUTH_RECV(R30, KcAuthRecvPurchaseResult),
    KC_AUTH_RECV(R31, KcAuthRecvProducts),
    KC_AUTH_RECV(R32, KcAuthRecvFriendNoticeA),
    KC_AUTH_RECV(R33, KcAuthRecvFriendNoticeB),
    KC_AUTH_RECV(R34, KcAuthRecvLoginExtra),
    KC_AUTH_RECV(R35, KcAuthRecvCatalogEntry),
    KC_AUTH_RECV(R36, KcAuthRecvQuote),
    KC_AUTH_RECV(R38, KcAuthRecvStatusOverride),
    // clang-format on
};
#undef KC_AUTH_RECV
// Ids run from 0 to 38 with six gaps (5, 6, 15, 21, 25 and 37), which leaves 33.
static_assert(std::size(s_kcAuthRecv) == 33);

bool IKcAuthGetCached(IoAddr* addr) {
    return KcAuthCmdGetCachedAddress(addr);
}

void IKcAuthRegister() {
    KcAuthCmdRegisterMessages();
}

// Filled by position, so the order has to follow the members of KcApiProtocol. The fifth slot is
// left null.
const KcApiProtocol s_kcAuthProtocol = {
    KcAuthCmdOnSocket, KcAuthCmdGetStatus, KcAuthCmdIsLoggedIn, IKcAuthGetCached,
    nullptr,           IKcAuthRegister,    KcAuthCmdUnregister,
};

} // namespace

const KcApiProtocol* KcAuthCmdGetProtocol() {
    return &s_kcAuthProtocol;
}

void KcAuthCmdRegisterMessages() {
    MsgChannelRegister(MSG_CHANNEL_AUTH, nullptr, s_kcAuthSend, uint32_t(std::size(s_kcAuthSend)),
                       s_kcAuthRecv, uint32_t(std::size(s_kcAuthRecv)));
    // The kept file is read again: a CRC of an earlier run's archive no longer holds.
    IKcAuth().configCrc = 0;
    IKcAuthStoreOpenConfig();
}

// Does not touch the connection list; records go away through KC_SRV_OP_CLOSED.
void KcAuthCmdUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_AUTH, nullptr);
    IKcAuthStoreCloseConfig();
}

// Returns 0 only with an open connection, NET_PENDING during a handshake, and otherwise the error
// of the layer below. The connId pointer may be null; it receives 0 unless a connection is open.
int32_t KcAuthCmdGetStatus(uint32_t* connId) {
    KcAuthState& st = IKcAuth();
    if (st.open) {
        if (connId)
            *connId = st.open->connId;
        return 0;
    }
    if (connId)
        *connId = 0;
    if (st.pending)
        return NET_PENDING;
    int32_t status = KcConnGetStatus();
    ASSERT_MSG(status, "error");
    // If the lower layer reports no error although nothing is open here, its 0 would read as
    // connected, so it is replaced by NET_ERROR_NO_CONNECTION.
    return status ? status : int32_t(NET_ERROR_NO_CONNECTION);
}

bool KcAuthCmdIsLoggedIn() {
    KcAuthConn* conn = IKcAuth().open;
    return conn && (conn->flags & KC_AUTH_FLAG_LOGGED_IN);
}

// The record's pointer is kept in userWord between calls: the connected case stores it, the closed
// case frees the record and zeroes it. For connected and data, a result of 1 means success; the
// other cases return 0.
uint32_t KcAuthCmdOnSocket(uint32_t op, IoSocket* socket, uint32_t bytes, const void* data,
                           uintptr_t* userWord) {
    KcAuthState& st = IKcAuth();
    auto* conn = reinterpret_cast<KcAuthConn*>(*userWord);
    switch (op) {
    case KC_SRV_OP_CONNECT_FAILED: {
        IoAddr zero = {};
        // An all-zero address replaces the cached one, so KcAuthCmdGetCachedAddress returns false
        // afterwards.
        KcAuthCmdSetCachedAddress(&zero);
        return 0;
    }
    case KC_SRV_OP_CONNECTED: {
        // Refuses a further connection only once one is open. Before that, several may shake hands
        // side by side and the first to receive message 1 wins.
        if (st.open)
            return 0;
        KcConnNotice notice;
        std::memcpy(&notice, data, sizeof(notice));
        conn = new KcAuthConn;
        conn->connId = notice.connId;
        conn->flags = KC_AUTH_FLAG_HANDSHAKE;
        ++st.pending;
        // The record is counted, linked and stored in userWord before MsgConnOpen, so even a
        // failed open leaves one that the closed case can find and free.
        st.conns.LinkTail(conn);
        *userWord = reinterpret_cast<uintptr_t>(conn);
        uint32_t blockBytes;
        const void* block = MsgGetKeyBlock(&blockBytes);
        conn->mc = MsgConnOpen(socket, MSG_CHANNEL_AUTH, IKcAuthOnConnected, blockBytes, block,
                               sizeof(notice.random), notice.random);
        KcAuthCmdSetCachedAddress(&notice.addr);
        return conn->mc != nullptr;
    }
    case KC_SRV_OP_DISCONNECTED:
        if (conn)
            IKcAuthOnDisconnect(conn);
        return 0;
    // Also works without a disconnect before it, but then posts no login status. The pending
    // count, the open pointer and the list must let go of the record before it is deleted.
    case KC_SRV_OP_CLOSED:
        if (conn) {
            IKcAuthClearPending(conn);
            IKcAuthForgetOpen(conn);
            conn->flags &= ~KC_AUTH_FLAG_LOGGED_IN;
            if (conn->mc)
                MsgConnClose(conn->mc, false, 0);
            st.conns.Unlink(conn);
            delete conn;
            *userWord = 0;
        }
        return 0;
    case KC_SRV_OP_DATA:
        if (!conn || !conn->mc)
            return 0;
        // Passes conn along as the param that the handlers cast back. When the receive fails, the
        // loss is handled at once instead of waiting for the socket's own disconnect.
        if (MsgConnReceive(conn->mc, data, bytes, conn))
            return 1;
        IKcAuthOnDisconnect(conn);
        return 0;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'code'");
        return 0;
    }
}

// The flag is cleared without waiting for an answer and the connection stays open. Losing it later
// therefore posts no status change.
void KcAuthCmdLogout(uint32_t word) {
    KcAuthConn* conn = IKcAuth().open;
    if (!conn)
        return;
    const uintptr_t values[] = {13, word};
    MsgConnSendFields(conn->mc, values, 2);
    conn->flags &= ~KC_AUTH_FLAG_LOGGED_IN;
}

// Returns false and drops the message when nothing is open; nothing is queued for later. The
// senders below ignore the result.
bool KcAuthCmdSendFields(const uintptr_t* values, uint32_t count) {
    KcAuthConn* conn = IKcAuth().open;
    if (!conn)
        return false;
    MsgConnSendFields(conn->mc, values, count);
    return true;
}

uint32_t KcAuthCmdGetServerWord() {
    KcAuthConn* conn = IKcAuth().open;
    return conn ? conn->serverWord : 0;
}

// The record stays listed and its socket is not closed, but sends stop and KC_SRV_OP_CONNECTED can
// take a new connection.
void KcAuthCmdForgetOpen() {
    if (KcAuthConn* conn = IKcAuth().open)
        IKcAuthForgetOpen(conn);
}

// Both ids are 16 bytes, as S56 lays down. The name may be null, which goes as an empty text, and
// is limited to the 20-character buffer.
void KcAuthCmdSendLogin(uint32_t transId, const uint8_t userId[16], const uint8_t token[16],
                        const char16_t* characterName) {
    char16_t name[20];
    StrCopy(name, characterName ? characterName : u"", 20);
    const uintptr_t values[] = {56, transId, uintptr_t(userId), uintptr_t(token), uintptr_t(name)};
    KcAuthCmdSendFields(values, 5);
}

// Messages of one transaction id and one name.
static void IKcAuthSendName(uint32_t id, uint32_t transId, const char16_t* text) {
    // Matches the A_T(20) of messages 7 and 10, the two sent through here.
    char16_t name[20];
    StrCopy(name, text ? text : u"", 20);
    const uintptr_t values[] = {id, transId, uintptr_t(name)};
    KcAuthCmdSendFields(values, 3);
}

void KcAuthCmdSendSelectCharacter(uint32_t transId, const char16_t* name) {
    IKcAuthSendName(10, transId, name);
}

void KcAuthCmdSendDeleteCharacter(uint32_t transId, const char16_t* name) {
    IKcAuthSendName(7, transId, name);
}

void KcAuthCmdSendCreateCharacter(uint32_t transId, const char16_t* name, uint32_t summaryBytes,
                                  const uint8_t* summary) {
    // A longer summary would not fit the A_BYTES(64) field of message 9.
    ASSERT(summaryBytes <= 64);
    char16_t text[20];
    StrCopy(text, name ? name : u"", 20);
    const uintptr_t values[] = {9, transId, uintptr_t(text), summaryBytes, uintptr_t(summary)};
    KcAuthCmdSendFields(values, 5);
}

void KcAuthCmdSendRenameCharacter(uint32_t transId, const char16_t* oldName,
                                  const char16_t* newName, bool paid) {
    char16_t from[20];
    char16_t to[20];
    StrCopy(from, oldName ? oldName : u"", 20);
    StrCopy(to, newName ? newName : u"", 20);
    const uintptr_t values[] = {paid ? 55u : 42u, transId, uintptr_t(from), uintptr_t(to)};
    KcAuthCmdSendFields(values, 4);
}

void KcAuthCmdSendDistrictCounts(uint32_t transId, uint32_t word1, uint32_t word2, uint32_t word3) {
    const uintptr_t values[] = {11, transId, word1, word2, word3};
    KcAuthCmdSendFields(values, 5);
}

void KcAuthCmdSendMapChange(uint32_t transId, int32_t gameType, uint32_t mapId, uint32_t word3,
                            int32_t territory, const uint8_t key[16], uint32_t word5) {
    // The low five bits select the message: 0x22 gives 2 and goes as 37 with the key, while 3 goes
    // as 41 with word5. The sign is tested first because -30 also has 2 in those bits, yet belongs
    // to 41.
    if (gameType >= 0 && (gameType & 0x1F) == 2) {
        const uintptr_t values[] = {
            37, transId, uint32_t(gameType), mapId, word3, uint32_t(territory), uintptr_t(key)};
        KcAuthCmdSendFields(values, 7);
    } else {
        // Negative values go through uint32_t, so a territory of -1 becomes 0xffffffff and is not
        // sign-extended where uintptr_t has 64 bits.
        const uintptr_t values[] = {
            41, transId, uint32_t(gameType), mapId, word3, uint32_t(territory), word5};
        KcAuthCmdSendFields(values, 7);
    }
}

// Reaches only the connection open now and stores nothing. KcAuthCmdSetLanguage keeps the value
// that each new connection sends in its greeting.
void KcAuthCmdSendLanguage(uint32_t language) {
    const uintptr_t values[] = {22, language};
    KcAuthCmdSendFields(values, 2);
}

void KcAuthCmdSendFriendStatus(uint32_t status) {
    const uintptr_t values[] = {14, status};
    KcAuthCmdSendFields(values, 2);
}

// Keeps its last value after the connection is lost.
uint32_t KcAuthCmdGetOpenedWord() {
    return IKcAuth().openedWord;
}

int32_t KcAuthCmdGetConfigStatus() {
    return IKcAuth().configStatus;
}

void KcAuthCmdSetLanguage(uint32_t language) {
    IKcAuth().language = language;
}

// Asks the store once; later calls return the kept copy, so the id stays the same for the whole
// run.
void KcAuthCmdGetMachineId(uint8_t id[16]) {
    KcAuthState& st = IKcAuth();
    if (!st.machineIdRead) {
        IKcAuthStoreGetMachineId(st.machineId);
        st.machineIdRead = true;
    }
    std::memcpy(id, st.machineId, 16);
}

// The store is read on the first call only, and an entry older than KC_AUTH_CACHE_MAX_AGE counts
// as none. The output is written in either case, with zeros when the result is false.
bool KcAuthCmdGetCachedAddress(IoAddr* addr) {
    KcAuthState& st = IKcAuth();
    if (!st.addressRead) {
        st.addressRead = true;
        uint32_t seconds = 0;
        IoAddr stored;
        if (IKcAuthStoreReadAddress(&stored, &seconds) &&
            TimeGetSeconds() - seconds <= KC_AUTH_CACHE_MAX_AGE)
            st.address = stored;
        else
            st.address = {};
    }
    *addr = st.address;
    return st.address.addr != 0;
}

void KcAuthCmdSetCachedAddress(const IoAddr* addr) {
    KcAuthState& st = IKcAuth();
    // Skips the write only if this run has already written the same address. The first call writes
    // even an address equal to the stored one, which renews its time and so its age.
    if (st.addressRemembered && !std::memcmp(&st.address, addr, sizeof(IoAddr)))
        return;
    IKcAuthStoreWriteAddress(addr, TimeGetSeconds());
    st.address = *addr;
    // Keeps a later KcAuthCmdGetCachedAddress from replacing the new address with a read from the
    // store.
    st.addressRead = true;
    st.addressRemembered = true;
}

uint32_t KcAuthCmdTestGetCount() {
    uint32_t n = 0;
    for (KcAuthConn* conn = IKcAuth().conns.Head(); conn; conn = IKcAuth().conns.Next(conn))
        ++n;
    return n;
}

uint32_t KcAuthCmdTestGetPending() {
    return IKcAuth().pending;
}

// Hands out pointers to the tables in use, not copies.
void KcAuthCmdTestGetTables(const MsgSendDef** send, uint32_t* sendCount, const MsgRecvDef** recv,
                            uint32_t* recvCount) {
    *send = s_kcAuthSend;
    *sendCount = uint32_t(std::size(s_kcAuthSend));
    *recv = s_kcAuthRecv;
    *recvCount = uint32_t(std::size(s_kcAuthRecv));
}
