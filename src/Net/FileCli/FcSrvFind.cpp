// Finding the file servers and keeping the fastest in use: twelve names in three data
// centres, at most two connections per centre, the fastest answer wins, and a server
// in use gives way only to one at least 50 ms faster.
#include "Net/FileCli/FcSrvInt.h"

#include "Base/Os/Product.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"

#include <cstring>
#include <new>

namespace {

// Indexed by name number less one; the value is the name's data centre. Each centre has four
// names. FcSrvInitialize copies the table into the module state, where a resolved name's entry
// becomes FCSRV_NAME_RESOLVED, so the centre must be read from there before that happens.
constexpr uint8_t s_fcFindDns2dc[FCSRV_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

constexpr uint32_t FCFIND_LOOKUP_EVERY_MS = 30000;
// Counts connects whose outcome is still open, over all centres. The per-centre limit also counts
// established sockets; three centres with two each would allow six, so with nothing but pending
// connects this limit of five is met first.
constexpr uint32_t FCFIND_MAX_CONNECTING = 5;
constexpr uint32_t FCFIND_MAX_OPEN_PER_DC = 2;
constexpr uint32_t FCFIND_DC_RETRY_MS = 5000;
constexpr uint32_t FCFIND_SERVER_RETRY_MS = 10000;
constexpr uint32_t FCFIND_TIMER_MS = 300;
// Timer ticks between a port change and its save: 17 ticks of 300 ms are about 5.1 s.
constexpr uint32_t FCFIND_PORT_SAVE_TICKS = 17;
constexpr uint32_t FCFIND_KEEPALIVE_MS = 300000;
constexpr uint32_t FCFIND_SILENCE_ACTIVE_MS = 30000;
constexpr uint32_t FCFIND_SILENCE_IDLE_MS = 360000;
constexpr uint32_t FCFIND_FAST_ENOUGH_MS = 200;
constexpr uint32_t FCFIND_BETTER_BY_MS = 50;
// An unanswered attempt counts as heard from only at this age range. Below 3001 ms the answer may
// still come; from 10000 ms the server is due for another attempt.
constexpr uint32_t FCFIND_CANDIDATE_MIN_MS = 3001;
constexpr uint32_t FCFIND_CANDIDATE_MAX_MS = 9999;
constexpr uint32_t FCFIND_SOCKET_BUFFER_BYTES = 65535;
constexpr uint32_t FCFIND_CONNECT_PENDING = 10035; // would block: the outcome follows
// One past the last centre index, so it can't be mistaken for a real centre.
constexpr uint32_t FCFIND_ALL_CENTRES = 3;
// Shut-down waits this long for lookups and sockets to answer, then gives up on them.
constexpr uint32_t FCFIND_DESTROY_WAIT_MS = 10000;

// The hello's length of 16 covers its 4-byte header, the product id and the two reserved words.
// The kind byte and the zero word come before it, which makes 1 + 4 + 16 = 21 bytes on the wire.
const FcSrvConnectBytes s_fcFindConnect = {
    1, 0, {FCSRV_SEQ_INITIAL, FCSRV_MSG_HELLO, 16}, 1, {0, 0}};

void FcFindLookupStart(uint32_t* cancelId, IoAddrLookupProc proc, const char16_t* name,
                       uint32_t defaultPort, void* param) {
    FcSrvState& m = FcSrvGetModule();
    if (m.seam.lookup) {
        m.seam.lookup(cancelId, proc, name, defaultPort, param);
        return;
    }
#if defined(_WIN32)
    IoAddrLookup(cancelId, proc, name, defaultPort, param);
#else
    // The host build has no lookup thread: every name stays unresolved.
    proc(param, name, 0, nullptr);
#endif
}

void FcFindLookupCancelAll(IoAddrLookupProc proc) {
#if defined(_WIN32)
    if (!FcSrvGetModule().seam.lookup)
        IoAddrLookupCancel(proc, 0);
#else
    (void)proc;
#endif
}

void FcFindTimerCreate() {
    FcSrvState& m = FcSrvGetModule();
#if defined(_WIN32)
    if (!m.seam.noTimer)
        IoTimerCreate(&m.timer, FcSrvTimerProc, FCFIND_TIMER_MS, nullptr, nullptr);
#else
    (void)m;
#endif
}

void FcFindTimerDelete() {
    FcSrvState& m = FcSrvGetModule();
#if defined(_WIN32)
    if (m.timer)
        IoTimerDelete(m.timer, IO_TIMER_DELETE_WAIT);
#endif
    m.timer = nullptr;
}

// Calls up into the request layer with the lock released (its lock comes first).
void FcFindAnnounce(uint32_t program, uint32_t depList, uint32_t extra) {
    FcSrvState& m = FcSrvGetModule();
    // Copied while the lock is held, because FcSrvDestroy can set m.procs to null once it is
    // released.
    const FcSrvClientProcs* procs = m.procs;
    if (!procs || !procs->onServer)
        return;
    m.lock.Leave();
    procs->onServer(program, depList, extra);
    m.lock.Enter();
}

void FcFindOnLookup(void* param, const char16_t* name, uint32_t addrCount, const IoAddr* addrs);
int FcFindOnSocket(IoSocket* socket, uint32_t op, SocketNotice* notice, void** ownerWord);

void FcFindLookup(bool forced) {
    FcSrvState& m = FcSrvGetModule();
    uint32_t now = FcSrvNow();
    // The unsigned difference stays right when the millisecond clock wraps: now 5 and last
    // 0xFFFFFFF0 give 21. lookedUp keeps a meaningless lastLookupMs from holding back the first
    // round.
    if (!forced && m.lookedUp && now - m.lastLookupMs < FCFIND_LOOKUP_EVERY_MS)
        return;
    m.lookedUp = true;
    m.lastLookupMs = now;
    uint32_t order[FCSRV_NAMES];
    uint32_t count = 0;
    for (uint32_t k = 0; k < FCSRV_NAMES; ++k) {
        if (m.dns2dc[k] != FCSRV_NAME_RESOLVED)
            order[count++] = k;
    }
    if (!count)
        return;
    CRandom random;
    random.Seed(now);
    // Shuffles the unresolved names with two random swaps per name, so the order of the table does
    // not decide which centre is asked first. A draw of two equal positions simply swaps nothing.
    for (uint32_t k = 0; k < 2 * count; ++k) {
        uint32_t a = random.Get() % count;
        uint32_t b = random.Get() % count;
        if (a != b) {
            uint32_t t = order[a];
            order[a] = order[b];
            order[b] = t;
        }
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t index = order[k];
        // One lookup at a time per name, since a single bit records it and the first answer clears
        // it.
        if (m.lookupPending & (1u << index))
            continue;
        // Set before the lookup starts, because the answer can arrive inside the call, as it does
        // in the host build; setting it afterwards would leave the name pending for good.
        m.lookupPending |= 1u << index;
        char16_t name[128];
        DnsNameGet(DNS_BASE_MAKER, u"File", index + 1, int(ProductGetId()), 128, name,
                   m.lookupFlags);
        uint32_t cancelId = 0;
        FcFindLookupStart(&cancelId, FcFindOnLookup, name, m.port,
                          reinterpret_cast<void*>(uintptr_t(index)));
    }
}

void FcFindAddServer(const IoAddr* addr, uint32_t dataCentre) {
    FcSrvState& m = FcSrvGetModule();
    // The key is the address without the port. An address returned by several names keeps one
    // record, in the centre of the name that brought it first.
    if (m.servers.Find(THashKeyVal<uint32_t>(addr->addr)))
        return;
    FcServer* server = FcSrvAlloc(addr, dataCentre);
    m.servers.Add(server);
    m.all.LinkTail(server);
    m.dcList[dataCentre].LinkTail(server);
}

// Starts at most one connect per centre and call, and none while a server is in use. Repeated
// calls from the timer and the notices bring in further servers.
void FcFindConnect(uint32_t centre) {
    FcSrvState& m = FcSrvGetModule();
    if (m.currSrv || m.stop)
        return;
    uint32_t first = centre == FCFIND_ALL_CENTRES ? 0 : centre;
    uint32_t last = centre == FCFIND_ALL_CENTRES ? FCSRV_DATA_CENTRES - 1 : centre;
    uint32_t now = FcSrvNow();
    for (uint32_t dc = first; dc <= last; ++dc) {
        if (m.connecting >= FCFIND_MAX_CONNECTING)
            return;
        if (m.openPerDc[dc] >= FCFIND_MAX_OPEN_PER_DC)
            continue;
        TList<FcServer>& list = m.dcList[dc];
        bool recent = false;
        // One attempt in the last 5 s holds back the whole centre. With two servers, the first
        // tried at 0 ms, the second follows from 5000 ms and the first again from 10000 ms. Losing
        // a server also stamps lastAttemptMs and so has the same effect.
        for (FcServer* s = list.Head(); s; s = list.Next(s))
            recent = recent || now - s->lastAttemptMs < FCFIND_DC_RETRY_MS;
        if (recent)
            continue;
        FcServer* server = list.Head();
        while (server && (server->connectingId || server->sock ||
                          now - server->lastAttemptMs < FCFIND_SERVER_RETRY_MS))
            server = list.Next(server);
        if (!server)
            continue;
        // Moving the chosen server to the tail makes the centre's servers take turns instead of
        // the first one being tried again and again.
        list.Unlink(server);
        list.LinkTail(server);
        server->lastAttemptMs = now;
        // Set after a failed connect or a connection that ended without server info. A saved port
        // 1234 is followed by 80, then 6112, then 80 again.
        if (server->flags & FCSRV_FLAG_SWITCH_PORT) {
            server->flags &= ~FCSRV_FLAG_SWITCH_PORT;
            // Any port but the fallback (a saved one included) tries the fallback next.
            uint32_t port = IoAddrGetPort(&server->addr);
            IoAddrSetPort(port == FCSRV_FALLBACK_PORT ? FCSRV_DEFAULT_PORT : FCSRV_FALLBACK_PORT,
                          &server->addr);
        }
        // Raised before the connect so that its notice lowers counts that already include it. The
        // first count falls when the connect succeeds or fails, the second when it fails or the
        // connection ends.
        ++m.connecting;
        ++m.openPerDc[dc];
        // The seam redirects only this copy. The record keeps the nominal port, which the port
        // switch and the saved profile are based on.
        IoAddr target = server->addr;
        if (m.seam.connectPort)
            IoAddrSetPort(m.seam.connectPort(&server->addr, IoAddrGetPort(&server->addr)),
                          &target);
        uint32_t error = SocketConnect(&server->connectingId, &target, FcFindOnSocket, server,
                                       &s_fcFindConnect, sizeof(s_fcFindConnect),
                                       FCFIND_SOCKET_BUFFER_BYTES, FCFIND_SOCKET_BUFFER_BYTES);
        if (error && error != FCFIND_CONNECT_PENDING) {
            // No notice follows: count it as a failed connect at once.
            LogMsg(LOG_ERROR, "FcSrvConnect: SocketConnect() failed %#x", error);
            --m.connecting;
            --m.openPerDc[dc];
            server->connectingId = 0;
            server->flags |= FCSRV_FLAG_SWITCH_PORT;
        }
    }
}

void FcFindOnLookup(void* param, const char16_t*, uint32_t addrCount, const IoAddr* addrs) {
    uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(param));
    ASSERT_MSG(index < FCSRV_NAMES, "dnsIndex < arrsize(s_dns2dc)");
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    // Cleared even when stopping, because FcSrvDestroy watches these bits while it waits.
    m.lookupPending &= ~(1u << index);
    // A resolved entry is 3, which is no index into the three centre lists, so it must not get
    // past this point.
    if (m.stop || m.dns2dc[index] == FCSRV_NAME_RESOLVED)
        return;
    uint32_t dc = m.dns2dc[index];
    for (uint32_t k = 0; k < addrCount; ++k)
        FcFindAddServer(&addrs[k], dc);
    // An answer without addresses leaves the name unresolved, and a later lookup round asks for it
    // again.
    if (addrCount) {
        m.dns2dc[index] = FCSRV_NAME_RESOLVED;
        FcFindConnect(dc);
    }
}

int FcFindOnSocket(IoSocket* socket, uint32_t op, SocketNotice* notice, void** ownerWord) {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    switch (op) {
    case SOCKET_NOTIFY_CONNECT_FAILED: {
        auto* server = static_cast<FcServer*>(notice->param);
        --m.connecting;
        --m.openPerDc[server->dataCentre];
        server->flags |= FCSRV_FLAG_SWITCH_PORT;
        server->connectingId = 0;
        // This attempt's own time stamp still counts: after a failure within 5 s the centre starts
        // nothing here and the timer takes it up later; after a slower failure another of its
        // servers can be tried at once.
        FcFindConnect(server->dataCentre);
        FcSrvSelectServer();
        return 0;
    }
    case SOCKET_NOTIFY_CONNECTED: {
        auto* server = static_cast<FcServer*>(notice->param);
        --m.connecting;
        *ownerWord = server;
        FcSrvResetConnection(server);
        // An answer counts for one connection only, so the server can't be selected until its info
        // arrives on this one.
        server->flags &= ~FCSRV_FLAG_ANSWERED;
        server->sock = socket;
        return m.stop ? 0 : 1;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
        auto* server = static_cast<FcServer*>(*ownerWord);
        SocketDelete(socket);
        server->sock = nullptr;
        if (!server->infoOnConnection)
            server->flags |= FCSRV_FLAG_SWITCH_PORT;
        --m.openPerDc[server->dataCentre];
        MemFree(server->msgAlloc);
        server->msgAlloc = nullptr;
        server->msgPos = server->msgEnd = 0;
        // Must come before FcSrvOnServerLost, which clears currSrv; the log skips a server that is
        // not in use.
        FcSrvLogDrop(server, "the connection closed");
        FcSrvOnServerLost(server);
        FcFindConnect(server->dataCentre);
        FcSrvSelectServer();
        return 0;
    }
    case SOCKET_NOTIFY_DATA:
        return FcSrvOnData(static_cast<FcServer*>(*ownerWord), notice);
    }
    return 1;
}

// Only asks for the end of the connection. The socket pointer and the centre's slot are given up
// when the disconnect notice is handled.
void FcFindDisconnect(FcServer* server) {
    if (server->sock)
        SocketDisconnect(server->sock, true);
}

// Writes a fresh profile holding just the port. A failed save is logged and the port stays in
// force in memory.
void FcFindSavePort() {
    FcSrvState& m = FcSrvGetModule();
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, u"File", u"ClientPort", m.port, 0);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(FCSRV_PROFILE_FILE_ID, path);
    if (!ProfileSave(profile, path))
        LogMsg(LOG_ERROR, "FcSrvTimerProc: the port profile could not be saved");
    HandleClose(profile);
}

} // namespace

void FcSrvSetTestSeam(const FcSrvTestSeam* seam) {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    m.seam = seam ? *seam : FcSrvTestSeam{};
}

FcServer* FcSrvAlloc(const IoAddr* addr, uint32_t dataCentre) {
    auto* server = new (MemAlloc(sizeof(FcServer), MEM_FLAG_ZERO)) FcServer;
    server->SetValue(addr->addr);
    server->addr = *addr;
    server->dataCentre = dataCentre;
    // A new server may be tried at once.
    server->lastAttemptMs = FcSrvNow() - FCFIND_SERVER_RETRY_MS - 1;
    server->seq = server->echoedSeq = FCSRV_SEQ_INITIAL;
    server->lastWindowSent = FCSRV_WINDOW_INITIAL_0;
    server->window[0] = FCSRV_WINDOW_INITIAL_0;
    server->window[1] = FCSRV_WINDOW_INITIAL_1;
    return server;
}

// The record must be out of use, without socket or message buffer. The explicit destructor call
// and MemFree match the placement new on a MemAlloc block in FcSrvAlloc.
void FcSrvFree(FcServer* server) {
    ASSERT_MSG(FcSrvGetModule().currSrv != server, "s_currSrv != this");
    ASSERT_MSG(!server->sock, "!sock");
    ASSERT_MSG(!server->msgAlloc, "!msgAlloc");
    server->~FcServer();
    MemFree(server);
}

// Clearing the answered flag takes the server out of selection at once, even while its socket is
// still closing, and the new time stamp keeps it from being tried again for 10 s. If it was the
// one in use, the lock is released during the announcement.
void FcSrvOnServerLost(FcServer* server) {
    FcSrvState& m = FcSrvGetModule();
    server->flags &= ~FCSRV_FLAG_ANSWERED;
    server->lastAttemptMs = FcSrvNow();
    if (m.currSrv != server)
        return;
    // Cleared before the announcement, so whatever runs while the lock is open finds no server in
    // use.
    m.currSrv = nullptr;
    FcSrvClearTransfer();
    FcFindAnnounce(0, 0, 0);
}

void FcSrvSelectServer() {
    FcSrvState& m = FcSrvGetModule();
    if (m.stop)
        return;
    uint32_t now = FcSrvNow();
    FcServer* best = nullptr;
    uint32_t heard = 0;
    for (uint32_t dc = 0; dc < FCSRV_DATA_CENTRES; ++dc) {
        uint32_t count = 0, answered = 0, candidates = 0;
        FcServer* fastest = nullptr;
        for (FcServer* s = m.dcList[dc].Head(); s; s = m.dcList[dc].Next(s)) {
            ++count;
            if (s->flags & FCSRV_FLAG_ANSWERED) {
                ++answered;
                ++candidates;
                if (!fastest || s->responseMs < fastest->responseMs)
                    fastest = s;
            } else {
                uint32_t since = now - s->lastAttemptMs;
                if (since >= FCFIND_CANDIDATE_MIN_MS && since <= FCFIND_CANDIDATE_MAX_MS)
                    ++candidates;
            }
        }
        // A centre counts as heard after one answer or two candidates, or fewer if it has fewer
        // servers. With four servers, two silent attempts 4 s and 9 s old are enough; with one
        // server, a single such attempt is. An empty centre counts at once, so it can't block the
        // choice.
        if (answered >= (count < 1 ? count : 1) || candidates >= (count < 2 ? count : 2))
            ++heard;
        if (fastest && (!best || fastest->responseMs < best->responseMs))
            best = fastest;
    }
    if (!best || best == m.currSrv)
        return;
    // An answer of 180 ms is taken immediately; one of 250 ms waits until all three centres have
    // been heard, in case one of them is faster.
    if (best->responseMs >= FCFIND_FAST_ENOUGH_MS && heard < FCSRV_DATA_CENTRES)
        return;
    // With 120 ms in use, a server at 80 ms changes nothing (120 < 130) but one at 70 ms takes
    // over. The 64-bit sum can't wrap for very large response times.
    if (m.currSrv && uint64_t(m.currSrv->responseMs) < uint64_t(best->responseMs) +
                                                           FCFIND_BETTER_BY_MS)
        return;
    if (m.currSrv) {
        FcServer* old = m.currSrv;
        FcSrvOnServerLost(old);
        FcFindDisconnect(old);
        // The request layer ran meanwhile: the choice may be stale.
        if (m.currSrv || m.stop || !(best->flags & FCSRV_FLAG_ANSWERED)) {
            FcSrvSelectServer();
            return;
        }
    }
    m.currSrv = best;
    // Connects still pending have no socket yet and carry on; if one of them answers later, it
    // must pass the 50-ms test above to take over.
    for (FcServer* s = m.all.Head(); s; s = m.all.Next(s)) {
        if (s != best)
            FcFindDisconnect(s);
    }
    // Both clocks start at the selection, so old values can't trigger the silence limit or a
    // keep-alive on the next tick.
    best->lastRecvMs = best->lastKeepAliveMs = now;
    FcSrvSendWindowIfChanged(best);
    uint32_t port = IoAddrGetPort(&best->addr);
    if (port != m.port) {
        m.port = port;
        // A countdown already running is not restarted; when it ends, the port in force at that
        // moment is saved.
        if (!m.portSaveCountdown)
            m.portSaveCountdown = FCFIND_PORT_SAVE_TICKS;
    }
    // Comes last because it releases the lock, and by then the new server is fully set up.
    FcFindAnnounce(best->programFileId, best->depListFileId, best->extraWord);
}

int32_t FcSrvTimerProc(void*) {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    // The first test keeps a resting zero from wrapping below zero; the save happens on the tick
    // that brings the count from 1 to 0.
    if (m.portSaveCountdown && !--m.portSaveCountdown)
        FcFindSavePort();
    if (m.stop)
        return FCFIND_TIMER_MS;
    FcServer* server = m.currSrv;
    if (!server) {
        FcFindLookup(false);
        FcFindConnect(FCFIND_ALL_CENTRES);
        // Called without any new event, since the passing of time alone can turn silent attempts
        // into candidates and so complete the picture of a centre.
        FcSrvSelectServer();
        return FCFIND_TIMER_MS;
    }
    uint32_t now = FcSrvNow();
    if (now - server->lastKeepAliveMs >= FCFIND_KEEPALIVE_MS) {
        // A bare header: sequence, id, and the length 4 as a little-endian 16-bit value.
        uint8_t msg[4] = {server->seq, FCSRV_MSG_KEEPALIVE, 4, 0};
        FcSrvSend(server, msg, sizeof(msg));
        server->lastKeepAliveMs = now;
    }
    uint32_t limit = m.active ? FCFIND_SILENCE_ACTIVE_MS : FCFIND_SILENCE_IDLE_MS;
    if (now - server->lastRecvMs >= limit) {
        LogMsg(LOG_ERROR, "FcSrvTimerProc: no data for %u ms", now - server->lastRecvMs);
        FcSrvLogDrop(server, "it went silent");
        FcFindDisconnect(server);
        FcSrvOnServerLost(server);
        FcSrvSelectServer();
    }
    return FCFIND_TIMER_MS;
}

void FcSrvInitialize(uint32_t lookupFlags, const FcSrvClientProcs* procs) {
    FcSrvState& m = FcSrvGetModule();
    {
        CCritSectLock lock(m.lock);
        ASSERT_MSG(m.all.IsEmpty() && !m.timer, "!s_servers.Head()");
        m.stop = false;
        m.procs = procs;
        m.lookupFlags = lookupFlags;
        // A fresh copy makes names resolved in an earlier session be looked up again, as their
        // server records are gone.
        std::memcpy(m.dns2dc, s_fcFindDns2dc, sizeof(m.dns2dc));
        m.lookupPending = 0;
        m.lookedUp = false;
        m.connecting = 0;
        std::memset(m.openPerDc, 0, sizeof(m.openPerDc));
        m.windowIndex = 0;
        m.active = false;
        m.portSaveCountdown = 0;
        // The port must be settled before the lookups start, because FcFindLookup passes it on as
        // the default port of the addresses.
        m.port = FCSRV_DEFAULT_PORT;
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(FCSRV_PROFILE_FILE_ID, path);
        HProfile profile = ProfileCreate();
        if (ProfileLoad(profile, path)) {
            uint32_t port = ProfileGetUnsigned(profile, u"File", u"ClientPort",
                                               FCSRV_DEFAULT_PORT, 0);
            // The profile is a file on the player's disk: a port that cannot be one
            // keeps the default.
            if (port && port <= 0xFFFF)
                m.port = port;
            else
                LogMsg(LOG_ERROR, "FcSrvInitialize: ClientPort %u", port);
        }
        HandleClose(profile);
        FcFindLookup(true);
    }
    FcFindTimerCreate();
}

void FcSrvDestroy() {
    FcSrvState& m = FcSrvGetModule();
    // Done before the lock is taken, since the timer procedure takes the same lock and the
    // deletion waits for it.
    FcFindTimerDelete();
    {
        CCritSectLock lock(m.lock);
        m.stop = true;
        for (FcServer* s = m.all.Head(); s; s = m.all.Next(s)) {
            if (s->sock)
                SocketDisconnect(s->sock, true);
        }
    }
    SocketCancelConnect(FcFindOnSocket, 0);
    FcFindLookupCancelAll(FcFindOnLookup);
    const uint32_t startMs = FcSrvNow();
    for (;;) {
        {
            CCritSectLock lock(m.lock);
            // A lookup that never answers holds no record (its answer finds stop set), so
            // the idle records go at the end of the wait too; a record a socket may still
            // name stays.
            bool givingUp = FcSrvNow() - startMs >= FCFIND_DESTROY_WAIT_MS;
            if (!m.lookupPending || givingUp) {
                for (FcServer* s = m.all.Head(); s;) {
                    // Read first, because FcSrvFree may release the record it is stored in.
                    FcServer* next = m.all.Next(s);
                    if (!s->connectingId && !s->sock) {
                        // Only a record that never had a socket can still be in use.
                        if (s == m.currSrv)
                            FcSrvOnServerLost(s);
                        FcSrvFree(s);
                    }
                    s = next;
                }
            }
            if (m.all.IsEmpty() || givingUp) {
                if (!m.all.IsEmpty() || m.lookupPending)
                    LogMsg(LOG_ERROR, "FcSrvDestroy: gave up after %u ms (lookups %#x, servers %s)",
                           FcSrvNow() - startMs, m.lookupPending,
                           m.all.IsEmpty() ? "none" : "still connected");
                FcSrvClearTransfer();
                m.procs = nullptr;
                return;
            }
        }
        // Sleeps with the lock released, so that socket and lookup notices can get in and clear
        // what the next pass checks.
        IoSleep(10);
    }
}

// The first match wins: known servers hide lookups still pending. When all names have failed the
// state is a connect failure, but it returns to lookup when the timer starts the next round.
uint32_t FcSrvGetState() {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    if (m.currSrv)
        return FILECLI_STATE_CONNECTED;
    if (!m.all.IsEmpty())
        return FILECLI_STATE_SERVERS_KNOWN;
    if (m.lookupPending)
        return FILECLI_STATE_LOOKUP;
    return FILECLI_STATE_CONNECT_FAILURE;
}

void FcSrvDropCurrent() {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    FcServer* server = m.currSrv;
    if (!server)
        return;
    FcSrvLogDrop(server, "a file from it stayed bad");
    FcFindDisconnect(server);
    FcSrvOnServerLost(server);
    // If no other server has answered, nothing is selected here and the timer goes on connecting;
    // the dropped server has to sit out its 10 s first.
    FcSrvSelectServer();
}

// Until a server is selected this is the profile's port or the default; after that it follows the
// port of the server chosen.
uint32_t FileCliGetClientPort() {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    return m.port;
}
