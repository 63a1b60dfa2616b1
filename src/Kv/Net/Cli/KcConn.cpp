/*
 * Opens the client's socket connections to the auth and game servers, looks up the auth server's
 * addresses, and turns socket notices into events for one event context. Each connection is a
 * counted record in a table, found by its id. Lookup and socket callbacks may come from other
 * threads, so the shared state sits behind one lock and the results go to the game through posted
 * events. KcConnInitialize must attach the context before any event can be posted. At exit
 * KcConnStop detaches it and cancels what runs, then KcConnWait waits for the remaining records
 * and lookups to end.
 */
#include "Kv/Net/Cli/KcConn.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Io.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/Product.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/DnsName.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Param/Param.h"
#include "Net/GameLib/GmRandom.h"

#include <atomic>
#include <cstring>

// One connection from its first attempt to its last reference. The creator's reference is dropped
// when the connect finally fails or the socket disconnects; a second one travels with the
// connected event and is dropped through KcConnRelease. The record therefore outlives the
// disconnect while a handler still holds it.
struct KcConnRecord : public THashKeyVal<uint32_t> {
    THashLink<KcConnRecord> link;
    std::atomic<int32_t> refs{1}; // the creator's
    uint32_t protocol = 0;
    uint32_t lookupIndex = 0;
    uint32_t pendingConnectId = 0;
    // Null until connected. Cancelling uses it to choose between a disconnect and calling off the
    // connect in pendingConnectId.
    IoSocket* socket = nullptr;
    int32_t retries = 0;
    // The reference of a posted NET_EVENT_CONNECTED that its handler has not taken:
    // a context that closes with the event still queued never hands it over.
    bool noticeHeld = false;
    IoAddr addr = {};
    // An own copy of the first bytes to send, because each retry passes them to SocketConnect
    // again after the caller's buffer is gone.
    TArray<uint8_t> initialData{256};

    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, MEM_FLAG_ZERO, "Kv\\Net\\Cli\\KcConn", 0);
    }
    static void operator delete(void* block) { MemFree(block); }
};

namespace {

constexpr uint32_t KC_CONN_BUFFER_BYTES = 0xFFFF;
constexpr uint32_t KC_CONN_AUTH_WORD = 0x000C0400;
constexpr uint32_t KC_CONN_NAME_CHARS = 128;
// Cancelled lookups and connects report within milliseconds; past this, one that
// never reports must not keep the program from exiting.
constexpr uint32_t KC_CONN_WAIT_MS = 10000;

using KcConnTable = THash<KcConnRecord, THashKeyVal<uint32_t>>;

struct KcConnState {
    EventContext* context = nullptr;
    uint32_t port = KC_CONN_DEFAULT_PORT;
    CRandom random;
    uint32_t lookupIndex = KC_CONN_LOOKUP_NONE;
    uint32_t lookupsPending = 0; // one bit per lookup index
    // Set when KcConnSetAuthAddress supplied the address: the list then survives a change of
    // lookup index, and the cached address is ignored.
    bool addressGiven = false;
    TArray<IoAddr> addrs;
    IoAddr preferred = {};
    // The auth record being connected or already connected. It is not cleared on success, only on
    // failure, disconnect, cancel or destruction, so it also stops a second auth connection while
    // one is up.
    KcConnRecord* pendingAuth = nullptr;
    uint32_t lastConnId = 0;
    KcConnTable records{LinkOffset<KcConnRecord>(&KcConnRecord::link), 8, 1024};
};

// Records alive plus lookups running, which is what KcConnWait waits on. Atomic because it is
// read, and lowered after a lookup, without the lock.
std::atomic<uint32_t> s_kcConnOutstanding{0};
std::atomic<KcConnLookupSeam> s_kcConnLookupSeam{nullptr};

// The lock must allow re-entry by its own thread: a failed connect handled under it can release
// the last reference, and IKcConnDestroy takes it again.
CCritSect& IKcConnLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

// Lasting like its lock: the socket and lookup threads may still call in during
// the exit clean-up.
KcConnState& IKcConn() {
    static KcConnState& state = *new KcConnState;
    return state;
}

int IKcConnOnSocket(IoSocket* socket, uint32_t op, SocketNotice* notice, void** ownerWord);

// Under the lock.
uint32_t IKcConnNewId() {
    // Loops because the counter may wrap: after 0xFFFFFFFF comes 0, which is skipped since events
    // without a connection use it as their source, then 1, unless a living record still has it.
    KcConnState& st = IKcConn();
    for (;;) {
        uint32_t id = ++st.lastConnId;
        if (id && !st.records.Find(THashKeyVal<uint32_t>(id)))
            return id;
    }
}

// Under the lock.
KcConnRecord* IKcConnCreate(uint32_t protocol, uint32_t lookupIndex, int32_t retries,
                            const IoAddr* addr, const void* data, uint32_t bytes) {
    KcConnState& st = IKcConn();
    auto* record = new KcConnRecord;
    record->SetValue(IKcConnNewId());
    record->protocol = protocol;
    record->lookupIndex = lookupIndex;
    record->retries = retries;
    record->addr = *addr;
    if (bytes)
        record->initialData.Add(static_cast<const uint8_t*>(data), bytes);
    st.records.Add(record);
    s_kcConnOutstanding.fetch_add(1);
    return record;
}

// The last reference: the record and its socket go.
void IKcConnDestroy(KcConnRecord* record) {
    // Taken here because KcConnRelease calls in without it. The record must leave pendingAuth and
    // the table before it is deleted, or later lookups would find freed memory.
    CCritSectLock lock(IKcConnLock());
    KcConnState& st = IKcConn();
    if (st.pendingAuth == record)
        st.pendingAuth = nullptr;
    st.records.Remove(record);
    if (record->socket)
        SocketDelete(record->socket);
    delete record;
    s_kcConnOutstanding.fetch_sub(1);
}

void IKcConnRelease(KcConnRecord* record) {
    int32_t prevCount = record->refs.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        IKcConnDestroy(record);
}

bool IKcConnPost(uint32_t source, uint32_t code, const void* data, uint32_t bytes) {
    KcConnState& st = IKcConn();
    // False once KcConnStop has cleared the context, so callers must cope with an event that is
    // not delivered.
    return st.context && EventPost(st.context, source, code, data, bytes);
}

// Connect failed (op 0), from the engine or at once: retry while allowed, else
// report it. Under the lock.
void IKcConnOnConnectFailed(KcConnRecord* record);

// Under the lock. A connect that fails at once is reported as the engine would
// report a failed one, so that it is retried and its owner learns of it.
uint32_t IKcConnStart(KcConnRecord* record) {
    // Winsock's WSAEWOULDBLOCK: the connect is under way and its outcome comes through
    // IKcConnOnSocket, so it counts as started.
    constexpr uint32_t WOULD_BLOCK = 10035;
    uint32_t id = 0;
    uint32_t result =
        SocketConnect(&id, &record->addr, IKcConnOnSocket, record, record->initialData.Ptr(),
                      record->initialData.Count(), KC_CONN_BUFFER_BYTES, KC_CONN_BUFFER_BYTES);
    // The failure handler may start the next attempt from here, or release the record for good.
    // Callers must not touch the record after this function returns; the result is that of the
    // first attempt.
    if (result && result != WOULD_BLOCK) {
        record->pendingConnectId = 0;
        IKcConnOnConnectFailed(record);
        return result;
    }
    // The caller holds the lock, so a notice on another thread waits until the id is stored and
    // then clears it.
    record->pendingConnectId = id;
    return result;
}

void IKcConnOnConnectFailed(KcConnRecord* record) {
    KcConnState& st = IKcConn();
    if (st.pendingAuth == record)
        st.pendingAuth = nullptr;
    record->pendingConnectId = 0;
    // With 2 retries a record makes up to three attempts: the count goes 2, 1, 0, and the next
    // failure is reported. After KcConnStop the context is null and nothing is retried.
    if (st.context && record->retries > 0) {
        LogMsg(LOG_ERROR, "Retrying %s server connection",
               record->protocol == KC_PROTOCOL_AUTH ? "auth" : "game");
        --record->retries;
        if (record->protocol == KC_PROTOCOL_AUTH && !st.pendingAuth)
            st.pendingAuth = record;
        IKcConnStart(record);
        return;
    }
    --record->retries;
    uint32_t protocol = record->protocol;
    IKcConnPost(0, NET_EVENT_CONNECT_FAILED, &protocol, sizeof(protocol));
    // Forgotten so that the next auth connect is not drawn to the same cached address again,
    // unless KcConnLookupAuth passes it once more.
    st.preferred = IoAddr{};
    IKcConnRelease(record);
}

// Under the lock.
void IKcConnConnectAuth() {
    KcConnState& st = IKcConn();
    if (st.pendingAuth || !st.addrs.Count())
        return;
    const KcConnAuthRecord authRecord = {KC_CONN_AUTH_WORD, BuildGetId(), ProductGetId(), 4};
    const IoAddr* addr = nullptr;
    for (const IoAddr& entry : st.addrs) {
        // Compares the whole address including its port. A cached address is used only if it is
        // also in the current list.
        if (!std::memcmp(&entry, &st.preferred, sizeof(IoAddr))) {
            addr = &entry;
            break;
        }
    }
    // Otherwise any listed address is taken at random, which spreads clients over the servers: a
    // draw of 7 with 3 addresses picks index 1.
    if (!addr)
        addr = &st.addrs[st.random.Get() % st.addrs.Count()];
    KcConnRecord* record = IKcConnCreate(KC_PROTOCOL_AUTH, st.lookupIndex, KC_CONN_AUTH_RETRIES,
                                         addr, &authRecord, sizeof(authRecord));
    // Set before the start, because a connect that fails at once clears it and may already have
    // freed the record.
    st.pendingAuth = record;
    IKcConnStart(record);
}

// Under the lock: connected sockets are disconnected, pending connects report now
// and are not retried (whoever cancels wants them gone).
void IKcConnCancelRecords(bool allProtocols, uint32_t protocol) {
    KcConnState& st = IKcConn();
    for (KcConnRecord* record = st.records.Head(); record; record = st.records.Next(record)) {
        if (!allProtocols && record->protocol != protocol)
            continue;
        // Cleared before the cancel, so that the failure notice it causes ends the record and does
        // not connect again.
        record->retries = 0;
        if (record->socket)
            SocketDisconnect(record->socket, true);
        else if (record->pendingConnectId)
            SocketCancelConnect(IKcConnOnSocket, record->pendingConnectId);
    }
}

void IKcConnOnLookup(void* param, const char16_t* name, uint32_t addrCount, const IoAddr* addrs) {
    uint32_t index = uint32_t(uintptr_t(param));
    {
        CCritSectLock lock(IKcConnLock());
        KcConnState& st = IKcConn();
        st.lookupsPending &= ~(1u << index);
        // A result for an index that is no longer wanted, or one arriving after KcConnStop, is
        // dropped; only its pending bit and its count are settled.
        if (index == st.lookupIndex && st.context) {
            st.addrs.SetCount(0);
            if (addrCount)
                st.addrs.Add(addrs, addrCount);
            // Connects before posting, so a handler of the lookup event normally finds the status
            // pending. The event is posted for an empty result too.
            IKcConnConnectAuth();
            IKcConnPost(0, NET_EVENT_AUTH_LOOKUP, nullptr, 0);
        }
    }
    // Comes last, after the lock is released: KcConnWait may return as soon as this reaches 0.
    s_kcConnOutstanding.fetch_sub(1);
}

int IKcConnOnSocket(IoSocket* socket, uint32_t op, SocketNotice* notice, void** ownerWord) {
    CCritSectLock lock(IKcConnLock());
    KcConnState& st = IKcConn();
    switch (op) {
    case SOCKET_NOTIFY_CONNECT_FAILED:
        IKcConnOnConnectFailed(static_cast<KcConnRecord*>(notice->param));
        return 0;
    case SOCKET_NOTIFY_CONNECTED: {
        // Until now the record came as the parameter given to SocketConnect; from here on the
        // socket's owner word leads to it.
        auto* record = static_cast<KcConnRecord*>(notice->param);
        record->socket = socket;
        record->pendingConnectId = 0;
        *ownerWord = record;
        KcConnNotice connected = {};
        connected.socket = socket;
        connected.record = record;
        connected.addr = record->addr;
        connected.protocol = record->protocol;
        connected.connId = record->GetValue();
        GmRandomGetBytes(connected.random, sizeof(connected.random));
        // The reference goes with the event; taken first so a quick handler can drop it.
        record->refs.fetch_add(1);
        record->noticeHeld = true;
        if (IKcConnPost(record->GetValue(), NET_EVENT_CONNECTED, &connected, sizeof(connected)))
            return 1;
        // The post failed, so the event's reference is taken back. The creator's reference is
        // still held, so a plain decrement cannot reach 0.
        record->noticeHeld = false;
        record->refs.fetch_sub(1);
        return 0;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
        auto* record = static_cast<KcConnRecord*>(*ownerWord);
        if (!record)
            return 0;
        if (st.pendingAuth == record)
            st.pendingAuth = nullptr;
        // Posted before the release, which may free the record whose id is the event's source.
        IKcConnPost(record->GetValue(), NET_EVENT_DISCONNECTED, nullptr, 0);
        IKcConnRelease(record);
        return 0;
    }
    case SOCKET_NOTIFY_DATA: {
        auto* record = static_cast<KcConnRecord*>(*ownerWord);
        // Every byte is taken at once and none is kept here, so a message split over two notices
        // has to be joined by the event's receiver.
        notice->consumed = notice->bytes;
        return record &&
               IKcConnPost(record->GetValue(), NET_EVENT_CONN_DATA, notice->data, notice->bytes);
    }
    default:
        return 0;
    }
}

} // namespace

void KcConnInitialize(uint32_t port) {
    uint32_t seed;
    GmRandomGetBytes(&seed, sizeof(seed));
    CCritSectLock lock(IKcConnLock());
    KcConnState& st = IKcConn();
    st.context = EventContextGetActive();
    st.port = port;
    st.random.Seed(seed);
    // With no index chosen, the next KcConnLookupAuth with a real one counts as a switch. An
    // address given earlier is kept.
    st.lookupIndex = KC_CONN_LOOKUP_NONE;
}

bool KcConnSetAuthAddress(const char16_t* text) {
    IoAddr addr;
    bool parsed = text && IoAddrFromString(&addr, text, KC_CONN_DEFAULT_PORT);
    CCritSectLock lock(IKcConnLock());
    KcConnState& st = IKcConn();
    if (!parsed) {
        // The addresses in the list stay for now; the next change of lookup index clears them.
        st.addressGiven = false;
        return false;
    }
    LogMsg(LOG_PERF, u"AuthSrv (%s)", text);
    st.addrs.SetCount(0);
    st.addrs.Add(addr);
    st.addressGiven = true;
    return true;
}

// Returns true when the index changed, which also disconnects any open auth connection, so the
// caller must forget it. Otherwise a call connects to a known address or starts a lookup; repeated
// calls add nothing while one is pending.
bool KcConnLookupAuth(uint32_t requestIndex, const IoAddr* cachedAddr) {
    bool switched = false;
    bool startLookup = false;
    char16_t name[KC_CONN_NAME_CHARS];
    uint32_t port;
    {
        CCritSectLock lock(IKcConnLock());
        KcConnState& st = IKcConn();
        if (requestIndex != st.lookupIndex && requestIndex != KC_CONN_LOOKUP_NONE) {
            st.lookupIndex = requestIndex;
            // Cleared before the cancel so that a new auth connect can start while the old one is
            // still closing. Late notices of the old record compare against themselves and leave
            // the new one alone.
            st.pendingAuth = nullptr;
            IKcConnCancelRecords(false, KC_PROTOCOL_AUTH);
            if (!st.addressGiven)
                st.addrs.SetCount(0);
            switched = true;
        }
        if (!st.addressGiven)
            st.preferred = cachedAddr ? *cachedAddr : IoAddr{};
        if (st.addrs.Count()) {
            IKcConnConnectAuth();
        } else if (!(st.lookupsPending & (1u << st.lookupIndex))) {
            uint32_t dns = st.lookupIndex;
            if (dns != KC_CONN_LOOKUP_AUTH)
                ASSERT_NO_VALID_CASE(dns);
            st.lookupsPending |= 1u << dns;
            DnsNameGet(DNS_BASE_MAKER, u"Auth", 1, int(ProductGetId()), KC_CONN_NAME_CHARS, name,
                       ParamGetFlag(PARAM_FLAG_FQDN) ? DNS_NAME_FLAG_ABSOLUTE : 0);
            // Counted before the lookup starts, since its completion subtracts again and may run
            // first.
            s_kcConnOutstanding.fetch_add(1);
            port = st.port;
            startLookup = true;
        }
    }
    // Outside the lock: a lookup may complete before the start returns.
    if (startLookup) {
        void* param = reinterpret_cast<void*>(uintptr_t(KC_CONN_LOOKUP_AUTH));
        if (KcConnLookupSeam seam = s_kcConnLookupSeam.load())
            seam(IKcConnOnLookup, name, port, param);
        else
            IKcConnLookupStart(IKcConnOnLookup, name, port, param);
    }
    return switched;
}

uint32_t KcConnOpen(uint32_t protocol, const IoAddr* addr, const void* initialData,
                    uint32_t bytes) {
    // During event playback nothing is opened, and the nonzero result is all the caller gets.
    if (EventContextIsPlayback())
        return 1;
    CCritSectLock lock(IKcConnLock());
    KcConnState& st = IKcConn();
    IoAddr target = *addr;
    // The port of the caller's address is replaced by the one given to KcConnInitialize.
    IoAddrSetPort(st.port, &target);
    KcConnRecord* record = IKcConnCreate(protocol, KC_CONN_LOOKUP_NONE, KC_CONN_GAME_RETRIES,
                                         &target, initialData, bytes);
    return IKcConnStart(record);
}

int32_t KcConnGetStatus() {
    CCritSectLock lock(IKcConnLock());
    KcConnState& st = IKcConn();
    // Pending is tested first: addresses alone do not tell whether a connection is under way. A
    // running lookup counts even if its index has since been replaced.
    if (st.lookupsPending || st.pendingAuth)
        return NET_PENDING;
    return int32_t(st.addrs.Count() ? NET_ERROR_NO_CONNECTION : NET_ERROR_NO_ADDRESS);
}

void KcConnCancel(uint32_t protocol) {
    CCritSectLock lock(IKcConnLock());
    IKcConnCancelRecords(false, protocol);
}

// On true the caller owns the event's reference and must drop it once with KcConnRelease. On false
// there is nothing to release.
bool KcConnTakeNotice(const KcConnNotice* notice) {
    CCritSectLock lock(IKcConnLock());
    // Searched by id because the notice's pointer may be to a freed record; it is only compared,
    // not followed. noticeHeld is false if the reference was already taken or given back.
    KcConnRecord* record = IKcConn().records.Find(THashKeyVal<uint32_t>(notice->connId));
    if (!record || record != notice->record || !record->noticeHeld)
        return false;
    record->noticeHeld = false;
    return true;
}

void KcConnRelease(KcConnRecord* record) {
    if (record)
        IKcConnRelease(record);
}

void KcConnStop() {
    {
        // Detached first, so that connects cancelled below are not retried.
        CCritSectLock lock(IKcConnLock());
        KcConnState& st = IKcConn();
        st.context = nullptr;
        st.pendingAuth = nullptr;
        IKcConnCancelRecords(true, 0);
        // Connect notices still queued are never handled now: their references go here,
        // else the wait would never end.
        TArray<KcConnRecord*> held;
        // Collected first and released afterwards, because a release may remove the record from
        // the list being walked.
        for (KcConnRecord* record = st.records.Head(); record; record = st.records.Next(record)) {
            if (record->noticeHeld) {
                record->noticeHeld = false;
                held.Add(record);
            }
        }
        for (KcConnRecord* record : held)
            IKcConnRelease(record);
    }
    // Called without the lock, which the callbacks take: a cancel that waited for a running
    // callback would otherwise never return.
    SocketCancelConnect(IKcConnOnSocket, 0);
    if (!s_kcConnLookupSeam.load())
        IKcConnLookupCancel(IKcConnOnLookup);
}

// Call KcConnStop first. True means that every record and lookup has ended; false means that the
// wait ran out after 10 seconds, about a thousand sleeps of 10 ms.
bool KcConnWait() {
    {
        CCritSectLock lock(IKcConnLock());
        ASSERT_MSG(!IKcConn().context, "!s_context");
    }
    uint32_t start = TimeGetSystemMs();
    while (uint32_t outstanding = s_kcConnOutstanding.load()) {
        // What is left stays valid (the state and its lock are lasting): a late notice
        // finds its record and frees it.
        if (TimeGetSystemMs() - start >= KC_CONN_WAIT_MS) {
            LogMsg(LOG_ERROR, "KcConnWait: %u lookups or connections never ended", outstanding);
            return false;
        }
        IoSleep(10);
    }
    return true;
}

// Lookups started through the seam are not cancelled by KcConnStop, so the seam must still report
// each one, or KcConnWait runs to its limit.
void KcConnTestSetLookup(KcConnLookupSeam seam) {
    s_kcConnLookupSeam = seam;
}

uint32_t KcConnTestGetOutstanding() {
    return s_kcConnOutstanding.load();
}

uint32_t KcConnTestGetLookupIndex() {
    CCritSectLock lock(IKcConnLock());
    return IKcConn().lookupIndex;
}

void KcConnTestReset() {
    CCritSectLock lock(IKcConnLock());
    KcConnState& st = IKcConn();
    // Records must have ended before a reset, as their later notices would act on the cleared
    // state. lastConnId is not reset, so ids go on from the previous test.
    ASSERT_MSG(st.records.IsEmpty(), "no records");
    st.context = nullptr;
    st.port = KC_CONN_DEFAULT_PORT;
    st.lookupIndex = KC_CONN_LOOKUP_NONE;
    st.lookupsPending = 0;
    st.addressGiven = false;
    st.addrs.SetCount(0);
    st.preferred = IoAddr{};
    st.pendingAuth = nullptr;
}
