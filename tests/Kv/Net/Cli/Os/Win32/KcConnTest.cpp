// Server connections on real loopback sockets: a plain acceptor that accepts,
// refuses, closes or holds, and msgpeer for a whole handshake through the
// server-connection events. Host names are answered by the lookup seam.
#include "Kv/Net/Cli/KcSrv.h"
#include "Kv/Net/Cli/KcTestUtil.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"
#include "Net/support/MsgTestTables.h"
#include "support/LogCapture.h"

#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using kc_test::AppEvent;

// A listening socket on 127.0.0.x, driven by the test thread.
class CKcConnAcceptor {
public:
    // Binds with port 0, since the zeroed sockaddr_in never gets one, so the system picks a free
    // port and tests do not collide on a fixed number. getsockname then reads the pick back for
    // Port() and Addr(). With listening false the port is learned first and the socket closed
    // after, which leaves an address that refuses connects; m_bound still tells whether the bind
    // worked.
    explicit CKcConnAcceptor(const char* ip, bool listening = true) {
        // Winsock has to be started before socket() can work; the function-local static does this
        // once per process, however many acceptors the tests create.
        static const bool s_started = [] {
            WSADATA data;
            return WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }();
        (void)s_started;
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(ip);
        // bind and listen return 0 on success, hence the negations.
        m_bound = !bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        int length = sizeof(local);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        m_ip = ip;
        if (listening)
            m_bound = m_bound && !listen(m_listener, 8);
        else
            Close(); // nothing listens on the port: connects are refused
    }
    // Slots emptied by CloseConn hold INVALID_SOCKET here, which closesocket rejects without
    // touching another socket.
    ~CKcConnAcceptor() {
        for (SOCKET conn : m_conns)
            closesocket(conn);
        Close();
    }
    // A copy would hold the same socket handles and close them a second time.
    CKcConnAcceptor(const CKcConnAcceptor&) = delete;
    CKcConnAcceptor& operator=(const CKcConnAcceptor&) = delete;

    bool Bound() const { return m_bound; }
    uint16_t Port() const { return m_port; }
    IoAddr Addr() const {
        std::u16string text(m_ip.begin(), m_ip.end());
        return kc_test::Addr(text.c_str(), m_port);
    }
    void Close() {
        if (m_listener != INVALID_SOCKET)
            closesocket(m_listener);
        m_listener = INVALID_SOCKET;
    }
    // The next connection (kept until the end), or INVALID_SOCKET after ms.
    SOCKET Accept(uint32_t ms = 5000) {
        // select reports a listener readable when a connection is pending, so accept does not
        // block after it. The wait blocks the calling thread, so a test that calls this runs no
        // context turns meanwhile. The backlog completes connects by itself, so a test may also
        // call this well after the client saw its connection succeed.
        if (!Readable(m_listener, ms))
            return INVALID_SOCKET;
        SOCKET conn = accept(m_listener, nullptr, nullptr);
        if (conn != INVALID_SOCKET)
            m_conns.push_back(conn);
        return conn;
    }
    // Timeout (0) and select failure (-1) both come out as false. The milliseconds are split for
    // timeval: 5200 gives 5 seconds and 200000 microseconds. Winsock ignores the first argument of
    // select.
    static bool Readable(SOCKET sock, uint32_t ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(sock, &set);
        timeval timeout = {long(ms / 1000), long(ms % 1000 * 1000)};
        return select(0, &set, nullptr, nullptr, &timeout) == 1;
    }
    // Collects up to the given number of bytes and returns fewer when the peer ends or goes quiet,
    // so callers check the size. The timeout restarts with each chunk and is not a limit on the
    // whole read.
    static std::string Read(SOCKET sock, size_t bytes, uint32_t ms = 5000) {
        std::string out;
        char buffer[4096];
        while (out.size() < bytes && Readable(sock, ms)) {
            // Never asks for more than is still missing, so bytes after the wanted ones stay in
            // the socket for a later read.
            int want = int(std::min(bytes - out.size(), sizeof(buffer)));
            int got = recv(sock, buffer, want, 0);
            if (got <= 0)
                break;
            out.append(buffer, size_t(got));
        }
        return out;
    }
    // Throws away data still in flight until recv reports the end. An orderly close (0) and a
    // reset (-1) both count as the end; silence for ms gives false.
    static bool SeesEnd(SOCKET sock, uint32_t ms = 5000) {
        char buffer[4096];
        while (Readable(sock, ms)) {
            if (recv(sock, buffer, sizeof(buffer), 0) <= 0)
                return true;
        }
        return false;
    }
    // One send call; a partial send is reported as failure and not continued.
    static bool Write(SOCKET sock, const std::string& data) {
        return send(sock, data.data(), int(data.size()), 0) == int(data.size());
    }
    // Empties the slot after closing, because Windows may reuse the handle value and the
    // destructor would then close a socket that belongs to someone else.
    void CloseConn(SOCKET conn) {
        for (SOCKET& kept : m_conns) {
            if (kept == conn) {
                closesocket(conn);
                kept = INVALID_SOCKET;
            }
        }
    }

private:
    SOCKET m_listener = INVALID_SOCKET;
    std::vector<SOCKET> m_conns;
    uint16_t m_port = 0;
    std::string m_ip;
    bool m_bound = false;
};

// What the protocol handler of the tests saw.
struct KcConnOp {
    uint32_t op;
    uint32_t bytes;
    std::string data;
    // The connection's word as it was on entry, before the handler changed it: the connected call
    // records the old value, later calls the one stored at connect.
    uintptr_t userWord;
};
// What the fake protocol answers and what it recorded. It sits in a static behind KcConnF(), so
// SetUp assigns a fresh one to keep one test's settings and ops out of the next.
struct KcConnFake {
    std::vector<KcConnOp> ops;
    // Result of the connected call; 0 makes the handler refuse the connection.
    uint32_t keepOnConnect = 1;
    IoAddr cached = {};
    bool haveCached = false;
};
KcConnFake& KcConnF() {
    static KcConnFake fake;
    return fake;
}

// Records the call, then answers by op: at connect it stores 0x5150 in the connection's word, so a
// test can see the same word come back with later calls, and returns keepOnConnect. Data returns
// 1, everything else 0.
uint32_t KcConnFakeOnSocket(uint32_t op, IoSocket* socket, uint32_t bytes, const void* data,
                            uintptr_t* userWord) {
    // The bytes are copied because tests look at them long after the call; null data is recorded
    // as an empty string while bytes keeps the reported length.
    std::string copy(static_cast<const char*>(data), data ? bytes : 0);
    KcConnF().ops.push_back({op, bytes, copy, *userWord});
    if (op == KC_SRV_OP_CONNECTED) {
        *userWord = 0x5150;
        return KcConnF().keepOnConnect;
    }
    return op == KC_SRV_OP_DATA;
}

// The address is written in both cases; the result alone says whether there is a cached one.
bool KcConnFakeCached(IoAddr* addr) {
    *addr = KcConnF().cached;
    return KcConnF().haveCached;
}

// The recorded ops as one digit each, so that a test compares a whole sequence at once. "1423"
// reads connected, data, disconnected, closed; 0 is a failed connect.
std::string KcConnOps() {
    std::string text;
    for (const KcConnOp& op : KcConnF().ops)
        text += char('0' + op.op);
    return text;
}

// A request on the real connection layer: it waits for the auth connection and
// posts {error} with its code.
class CKcConnTestTrans : public CTransaction {
public:
    // The validation-mail type serves as the handle for KcApiCancel, and the event posted by
    // Complete is what RequestErrors collects.
    CKcConnTestTrans() : CTransaction(TRANS_TYPE_VALIDATION_MAIL, KC_PROTOCOL_AUTH) {}
    void Complete() override { KcApiPost(NET_EVENT_EMAIL_VALIDATION, &m_error, sizeof(m_error)); }
};

class KcConn : public kc_test::KcApiFixture {
protected:
    void SetUp() override {
        KcApiFixture::SetUp();
        KcConnF() = KcConnFake();
    }
    // Called before StartApi, because starting the API already begins the auth connection. Auth
    // and game share the recording handler, but just auth offers a cached address.
    void UseFakeProtocols() {
        KcApiProtocol ops = {};
        ops.onSocket = KcConnFakeOnSocket;
        ops.getCachedAddress = KcConnFakeCached;
        KcApiSetProtocol(KC_PROTOCOL_AUTH, &ops);
        KcApiProtocol game = {};
        game.onSocket = KcConnFakeOnSocket;
        KcApiSetProtocol(KC_PROTOCOL_GAME, &game);
    }
    // Sets what the lookup seam returns. The lock is needed because lookups can be answered on
    // another thread, and the call belongs before StartApi, which sets off the first lookup.
    void Answer(std::vector<IoAddr> addrs) {
        std::lock_guard<std::mutex> guard(kc_test::L().lock);
        kc_test::L().addrs = std::move(addrs);
    }
    // The API started against the acceptor; its auth connection once the connected
    // notice is posted (the first bytes go then), or INVALID_SOCKET.
    SOCKET ConnectAuth(CKcConnAcceptor& server) {
        // No turn runs in here: Accept and Read block the test thread. The arrival of the 16-byte
        // opening record therefore shows the connected notice as posted but not yet handled, the
        // state the queue tests start from.
        UseFakeProtocols();
        Answer({server.Addr()});
        StartApi(6112);
        SOCKET conn = server.Accept();
        if (conn != INVALID_SOCKET && CKcConnAcceptor::Read(conn, 16).size() != 16u)
            return INVALID_SOCKET;
        return conn;
    }
    // First event with the code, or null. The pointer leads into the fixture's event list, so
    // tests use it or copy the record out before they pump further.
    static const AppEvent* Find(uint32_t code) {
        for (const AppEvent& event : s_events())
            if (event.code == code)
                return &event;
        return nullptr;
    }
    // Creates the transaction and runs the queue within one turn of the context. The test keeps no
    // pointer and follows the request through its posted event and the queue count.
    void Request() {
        InTurn([] {
            new CKcConnTestTrans;
            KcApiRunQueue();
        });
    }
    // The error word of each finished request, in the order posted; empty while the requests are
    // still waiting.
    static std::vector<uint32_t> RequestErrors() {
        std::vector<uint32_t> errors;
        for (const AppEvent& event : s_events())
            if (event.code == NET_EVENT_EMAIL_VALIDATION)
                errors.push_back(event.Word());
        return errors;
    }
};

TEST_F(KcConn, AGivenAuthAddressIsUsedWithoutALookupAndSocketNoticesReachTheHandler) {
    CKcConnAcceptor server("127.0.0.1");
    ASSERT_TRUE(server.Bound());
    UseFakeProtocols();
    // Capturing starts before the address is set, since the expected line is logged by that call.
    CLogCapture log;
    std::u16string given = u"127.0.0.1:" + std::u16string(std::to_string(server.Port()).begin(),
                                                          std::to_string(server.Port()).end());
    KcApiSetAuthServer(given.c_str());
    EXPECT_NE(log.Take().find("Perf: AuthSrv (127.0.0.1:"), std::string::npos);
    StartApi(6112);
    // The lookup seam notes the names it is asked for; none means the given address was taken
    // directly.
    EXPECT_TRUE(kc_test::L().names.empty());

    SOCKET conn = server.Accept();
    ASSERT_NE(conn, INVALID_SOCKET);
    std::string record = CKcConnAcceptor::Read(conn, 16);
    ASSERT_EQ(record.size(), 16u);
    // Compared as raw little-endian memory: the first word, 0x000C0400, arrives as the bytes 00 04
    // 0C 00.
    const uint32_t want[4] = {0x000C0400, 37628, 1, 4};
    EXPECT_EQ(std::memcmp(record.data(), want, 16), 0);

    // The read above proves that the bytes went out, not that the notice was handled; that takes
    // turns of the context.
    ASSERT_TRUE(PumpUntil([] { return KcConnF().ops.size() >= 1; }));
    const AppEvent* connected = Find(NET_EVENT_CONNECTED);
    ASSERT_TRUE(connected);
    KcConnNotice notice;
    ASSERT_EQ(connected->data.size(), sizeof(notice));
    std::memcpy(&notice, connected->data.data(), sizeof(notice));
    EXPECT_EQ(notice.protocol, uint32_t(KC_PROTOCOL_AUTH));
    EXPECT_EQ(notice.connId, connected->source);
    EXPECT_EQ(IoAddrGetPort(&notice.addr), server.Port());
    EXPECT_TRUE(notice.socket && notice.record);
    EXPECT_EQ(KcConnOps(), "1");
    EXPECT_EQ(KcSrvTestGetCount(), 1u);

    ASSERT_TRUE(CKcConnAcceptor::Write(conn, "server bytes"));
    ASSERT_TRUE(PumpUntil([] { return KcConnF().ops.size() >= 2; }));
    EXPECT_EQ(KcConnF().ops[1].op, uint32_t(KC_SRV_OP_DATA));
    EXPECT_EQ(KcConnF().ops[1].data, "server bytes");
    // The word stored at connect is handed back with the data of the same connection.
    EXPECT_EQ(KcConnF().ops[1].userWord, 0x5150u);
    EXPECT_EQ(Find(NET_EVENT_CONN_DATA)->source, notice.connId);

    // The server goes: disconnected, then closed, and the record is gone.
    server.CloseConn(conn);
    ASSERT_TRUE(PumpUntil([] { return KcSrvTestGetCount() == 0; }));
    EXPECT_EQ(KcConnOps(), "1423");
    // Waited for separately, as the connection layer may let go of its side after the server
    // record has gone.
    ASSERT_TRUE(PumpUntil([] { return KcConnTestGetOutstanding() == 0; }));
}

TEST_F(KcConn, TheCachedAddressWinsAmongTheLookedUpOnes) {
    CKcConnAcceptor a("127.0.0.2"), b("127.0.0.3");
    ASSERT_TRUE(a.Bound() && b.Bound());
    UseFakeProtocols();
    // The cached address is the second of the two answers, so simply taking the first one would
    // fail the test.
    KcConnF().cached = b.Addr();
    KcConnF().haveCached = true;
    Answer({a.Addr(), b.Addr()});
    StartApi(6112);
    SOCKET conn = b.Accept();
    ASSERT_NE(conn, INVALID_SOCKET);
    // A short wait for something that must not happen; it costs the full 200 ms whenever the test
    // passes.
    EXPECT_EQ(a.Accept(200), INVALID_SOCKET);
    ASSERT_TRUE(PumpUntil([] { return Find(NET_EVENT_CONNECTED) != nullptr; }));
    // A cached address does not replace the lookup; it chooses among its results.
    EXPECT_TRUE(Find(NET_EVENT_AUTH_LOOKUP));
}

TEST_F(KcConn, WithoutACachedMatchOneLookedUpAddressIsPicked) {
    CKcConnAcceptor a("127.0.0.2"), b("127.0.0.3");
    ASSERT_TRUE(a.Bound() && b.Bound());
    UseFakeProtocols();
    // This address is not among the answers and must not be used. Which of the two real ones is
    // picked is left open, so the test counts the accepted connections and expects exactly one.
    KcConnF().cached = kc_test::Addr(u"127.0.0.9", 1);
    KcConnF().haveCached = true;
    Answer({a.Addr(), b.Addr()});
    StartApi(6112);
    ASSERT_TRUE(PumpUntil([] { return Find(NET_EVENT_CONNECTED) != nullptr; }));
    // Accepting after the connected event works because the listen backlog has held the connection
    // since. Each comparison adds 0 or 1.
    int accepted = (a.Accept(200) != INVALID_SOCKET) + (b.Accept(200) != INVALID_SOCKET);
    EXPECT_EQ(accepted, 1);
}

TEST_F(KcConn, ARefusedAuthConnectIsRetriedOnceThenTheRequestFailsWith58) {
    // The port was bound and released again, so the connect is refused at once and does not wait
    // for a timeout.
    CKcConnAcceptor refused("127.0.0.1", false);
    CLogCapture log;
    Answer({refused.Addr()});
    StartApi(6112);
    ASSERT_TRUE(PumpUntil([] { return Find(NET_EVENT_CONNECT_FAILED) != nullptr; }));
    EXPECT_EQ(Find(NET_EVENT_CONNECT_FAILED)->Word(), uint32_t(KC_PROTOCOL_AUTH));
    std::string text = log.Take();
    size_t first = text.find("Error: Retrying auth server connection");
    ASSERT_NE(first, std::string::npos) << text;
    // Searches from the end of the first retry line, so that line cannot match itself. If it is
    // the last line, the inner find gives npos and the outer one then finds nothing, which is the
    // expected result.
    EXPECT_EQ(text.find("Retrying", text.find('\n', first)), std::string::npos) << text;

    // The request's own connect fails the same way; its error is 58.
    Request();
    ASSERT_TRUE(PumpUntil([] { return !RequestErrors().empty(); }));
    EXPECT_EQ(RequestErrors(), std::vector<uint32_t>{NET_ERROR_NO_CONNECTION});
    // One failure from the start-up connect and one from the connect made for the request.
    EXPECT_EQ(CountCode(NET_EVENT_CONNECT_FAILED), 2u);
}

TEST_F(KcConn, AnUnresolvedNameFailsTheRequestWith26AndTheNextRequestLooksUpAgain) {
    // No addresses are set, so the lookup seam has nothing to give for the name.
    StartApi(6112);
    ASSERT_TRUE(PumpUntil([] { return Find(NET_EVENT_AUTH_LOOKUP) != nullptr; }));
    Request();
    ASSERT_TRUE(PumpUntil([] { return !RequestErrors().empty(); }));
    EXPECT_EQ(RequestErrors(), std::vector<uint32_t>{NET_ERROR_NO_ADDRESS});
    std::lock_guard<std::mutex> guard(kc_test::L().lock);
    // One name from the start-up lookup and one from the request, so the failed result was not
    // kept for the request.
    EXPECT_EQ(kc_test::L().names.size(), 2u);
}

TEST_F(KcConn, ARequestWaitsForAPendingLookupAndConnect) {
    CKcConnAcceptor server("127.0.0.1");
    {
        std::lock_guard<std::mutex> guard(kc_test::L().lock);
        // The seam now holds the lookup back and keeps its callback and parameter, leaving the
        // moment of the answer to the test.
        kc_test::L().answer = false;
    }
    StartApi(6112);
    Request();
    PumpFor(100);
    // Still queued after 100 ms: a pending lookup neither fails nor completes the request.
    EXPECT_EQ(KcApiTestGetQueueCount(), 1u);
    // The lookup answers on another thread; the connect follows.
    IoAddrLookupProc proc;
    void* param;
    {
        std::lock_guard<std::mutex> guard(kc_test::L().lock);
        // Copied out under the lock and called without it, so the callback does not run while the
        // test holds the seam's lock.
        proc = kc_test::L().heldProc;
        param = kc_test::L().heldParam;
    }
    ASSERT_TRUE(proc);
    IoAddr addr = server.Addr();
    // Joined at once, so addr on this stack outlives the callback's use of it.
    std::thread([&] { proc(param, u"Auth1", 1, &addr); }).join();
    SOCKET conn = server.Accept();
    ASSERT_NE(conn, INVALID_SOCKET);
    // With no auth module the connection is not kept; the request then fails.
    ASSERT_TRUE(PumpUntil([] { return !RequestErrors().empty(); }));
    EXPECT_EQ(RequestErrors(), std::vector<uint32_t>{NET_ERROR_NO_CONNECTION});
    EXPECT_TRUE(CKcConnAcceptor::SeesEnd(conn));
}

TEST_F(KcConn, ASilentServerStallsTheQueueUntilCancelled) {
    CKcConnAcceptor server("127.0.0.1");
    UseFakeProtocols();
    // The auth module's status: pending until the server says anything (it never does).
    KcApiProtocol ops = KcApiGetProtocol(KC_PROTOCOL_AUTH);
    // Replaces just the status call and keeps the fake's other handlers. The lambda captures
    // nothing, which lets it convert to a plain function pointer.
    ops.getStatus = [](uint32_t* connId) {
        *connId = 0;
        return NET_PENDING;
    };
    KcApiSetProtocol(KC_PROTOCOL_AUTH, &ops);
    Answer({server.Addr()});
    StartApi(6112);
    Request();
    SOCKET conn = server.Accept();
    ASSERT_NE(conn, INVALID_SOCKET);
    // Half a second of turns shows that the request neither completes nor fails while the status
    // stays pending.
    PumpFor(500);
    EXPECT_EQ(KcApiTestGetQueueCount(), 1u);
    EXPECT_TRUE(RequestErrors().empty());
    // Cancels by transaction type and from within a turn; the request then ends through its normal
    // event, with the cancel error.
    InTurn([] { KcApiCancel(TRANS_TYPE_VALIDATION_MAIL); });
    ASSERT_TRUE(PumpUntil([] { return !RequestErrors().empty(); }));
    EXPECT_EQ(RequestErrors(), std::vector<uint32_t>{NET_ERROR_CANCELLED});
}

TEST_F(KcConn, AHandlerThatRefusesTheConnectionDisconnectsItsSocket) {
    CKcConnAcceptor server("127.0.0.1");
    UseFakeProtocols();
    KcConnF().keepOnConnect = 0;
    Answer({server.Addr()});
    StartApi(6112);
    SOCKET conn = server.Accept();
    ASSERT_NE(conn, INVALID_SOCKET);
    // Both conditions are needed: a count of zero could also be seen before the connected notice
    // is handled, and the three ops show that the connection came and went.
    ASSERT_TRUE(PumpUntil([] { return KcSrvTestGetCount() == 0 && KcConnOps().size() == 3; }));
    // No 4 in the sequence: a refused connection goes straight from connected to disconnected and
    // closed.
    EXPECT_EQ(KcConnOps(), "123");
    EXPECT_TRUE(CKcConnAcceptor::SeesEnd(conn));
}

TEST_F(KcConn, GameConnectsUseTheModulePortAndSendTheirRecordFirst) {
    CKcConnAcceptor server("127.0.0.1");
    UseFakeProtocols();
    // The acceptor's port is given to the API as the module port. The address passed to KcConnOpen
    // names port 1, so the connection arriving here proves that the module port replaced it.
    StartApi(server.Port());
    uint8_t record[64];
    // Values run from 0 to 189 without repeating, so a shifted or cut record would not compare
    // equal.
    for (int i = 0; i < 64; ++i)
        record[i] = uint8_t(i * 3);
    InTurn([&] {
        IoAddr addr = kc_test::Addr(u"127.0.0.1:1", 1);
        KcConnOpen(KC_PROTOCOL_GAME, &addr, record, sizeof(record));
    });
    SOCKET conn = server.Accept();
    ASSERT_NE(conn, INVALID_SOCKET);
    // The caller's 64 bytes are the first on the wire, with no 16-byte opening record in front as
    // on the auth connection.
    EXPECT_EQ(CKcConnAcceptor::Read(conn, 64), std::string(reinterpret_cast<char*>(record), 64));
    ASSERT_TRUE(PumpUntil([] { return KcConnOps() == "1"; }));
    KcConnNotice notice;
    std::memcpy(&notice, Find(NET_EVENT_CONNECTED)->data.data(), sizeof(notice));
    EXPECT_EQ(notice.protocol, uint32_t(KC_PROTOCOL_GAME));
}

TEST_F(KcConn, ARefusedGameConnectIsRetriedTwiceThenReported) {
    CKcConnAcceptor refused("127.0.0.1", false);
    UseFakeProtocols();
    CLogCapture log;
    StartApi(refused.Port());
    InTurn([] {
        IoAddr addr = kc_test::Addr(u"127.0.0.1:1", 1);
        KcConnOpen(KC_PROTOCOL_GAME, &addr, "x", 1);
    });
    ASSERT_TRUE(PumpUntil([] { return Find(NET_EVENT_CONNECT_FAILED) != nullptr; }));
    EXPECT_EQ(Find(NET_EVENT_CONNECT_FAILED)->Word(), uint32_t(KC_PROTOCOL_GAME));
    // The handler hears of the failure once, after the last attempt, and not for the retries in
    // between.
    EXPECT_EQ(KcConnOps(), "0");
    std::string text = log.Take();
    size_t first = text.find("Error: Retrying game server connection");
    ASSERT_NE(first, std::string::npos) << text;
    // Each search starts at the end of the line found before: two retry lines must exist and a
    // third must not, which makes three attempts in all.
    size_t second = text.find("Error: Retrying game server connection", text.find('\n', first));
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_EQ(text.find("Retrying", text.find('\n', second)), std::string::npos) << text;
}

TEST_F(KcConn, APostToAClosingContextDropsTheConnection) {
    CKcConnAcceptor server("127.0.0.1");
    UseFakeProtocols();
    StartApi(server.Port());
    // The hook blocks the closing context until the connect has completed and been dropped, which
    // forces the order under test. It holds a reference to server, so the context has to end
    // before this function returns; the PumpUntil below waits for that.
    s_onClose() = [&server] {
        // The queue is closed behind EVENT_CLOSE: the notices of this connect
        // cannot be posted, so the connection layer drops it.
        SOCKET conn = server.Accept();
        EXPECT_NE(conn, INVALID_SOCKET);
        EXPECT_TRUE(CKcConnAcceptor::SeesEnd(conn));
    };
    InTurn([] {
        IoAddr addr = kc_test::Addr(u"127.0.0.1", 1);
        KcConnOpen(KC_PROTOCOL_GAME, &addr, "x", 1);
        EventContextClose();
    });
    ASSERT_TRUE(PumpUntil([] { return EventTestGetContextCount() == 0; }));
    // Neither an event nor a handler call came out of the connection, and the layer counts nothing
    // as open.
    EXPECT_EQ(Find(NET_EVENT_CONNECTED), nullptr);
    EXPECT_TRUE(KcConnF().ops.empty());
    EXPECT_EQ(KcConnTestGetOutstanding(), 0u);
}

TEST_F(KcConn, AConnectNoticeLeftInTheQueueAtCloseDoesNotHoldUpTheEnd) {
    // As a start-up that quits at once: the auth server accepts (and never answers), and
    // the context closes before a turn hands the connected notice to its handler.
    CKcConnAcceptor server("127.0.0.1");
    ASSERT_TRUE(server.Bound());
    CLogCapture log;
    SOCKET conn = ConnectAuth(server);
    ASSERT_NE(conn, INVALID_SOCKET);
    // Quits with the connected notice still in the queue, since ConnectAuth ran no turn.
    EventQuit();
    auto start = std::chrono::steady_clock::now();
    // The wait allows 30 seconds although 3 is the limit checked, so a slow shutdown shows up as a
    // failed time check and not as a context that never went away.
    ASSERT_TRUE(PumpUntil([] { return EventTestGetContextCount() == 0; }, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(KcConnTestGetOutstanding(), 0u);
    EXPECT_TRUE(KcConnF().ops.empty());
    EXPECT_TRUE(CKcConnAcceptor::SeesEnd(conn));
    EXPECT_EQ(log.Take().find("never ended"), std::string::npos);
}

TEST_F(KcConn, AConnectNoticeOfAStoppedLayerIsIgnoredWhenHandledLater) {
    CKcConnAcceptor server("127.0.0.1");
    ASSERT_TRUE(server.Bound());
    CLogCapture log;
    SOCKET first = ConnectAuth(server);
    ASSERT_NE(first, INVALID_SOCKET);
    // The API restarts before the queue reaches the notice: its record is gone by then.
    InTurn([] {
        KcApiDestroy();
        ASSERT_EQ(KcConnTestGetOutstanding(), 0u);
        ASSERT_TRUE(KcApiInitialize(6112));
    });
    EXPECT_TRUE(CKcConnAcceptor::SeesEnd(first));
    EXPECT_NE(log.Take().find("connection no longer held"), std::string::npos);
    // The new connection is handled as usual.
    ASSERT_NE(server.Accept(), INVALID_SOCKET);
    ASSERT_TRUE(PumpUntil([] { return KcSrvTestGetCount() == 1; }));
    // A single connected call, from the new connection; the old notice never reached the handler.
    EXPECT_EQ(KcConnOps(), "1");
}

// An auth module of the test's own: a message connection on the socket of the
// connected notice, keyed by the notice's random bytes, fed by the data notices.
constexpr uint32_t KC_CONN_TEST_CHANNEL = 0x57;

// The chat message as its unpacked structure: two words and 138 UTF-16 units, 4 + 4 + 276 = 284
// bytes without padding. KcConnPeerDispatch relies on value being at offset 4.
struct KcConnChat {
    uint32_t id;
    uint32_t value;
    char16_t text[138];
};

// Filled by the three callbacks below and kept in a static, so the test assigns a fresh one before
// it starts.
struct KcConnPeerSide {
    std::vector<uint32_t> values;
    std::vector<uint32_t> handshakes;
    std::string ops;
};
KcConnPeerSide& KcConnP() {
    static KcConnPeerSide side;
    return side;
}

// Keeps the value words in order of arrival, which lets the test check both the delivery and the
// order of the server's messages.
uint32_t KcConnPeerDispatch(const void* msg, void*) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(msg) + 4, 4);
    KcConnP().values.push_back(value);
    return 1;
}

// Code 0 is the successful handshake and the first moment the client sends here; the flush pushes
// the message out without waiting for a later one. Other codes are recorded and nothing is sent.
uint32_t KcConnPeerHandshake(void* param, uint32_t code) {
    KcConnP().handshakes.push_back(code);
    if (!code) {
        KcConnChat chat = {0x63, 77, u"from the game thread"};
        auto* conn = static_cast<MsgConn*>(param);
        MsgConnSend(conn, sizeof(chat), &chat);
        MsgConnFlush(conn);
    }
    return 1;
}

// The connection's word carries the MsgConn between calls: opened at connect, fed by data, closed
// and cleared at the end. Disconnected falls to the default and leaves the MsgConn open, as the
// closed call that follows releases it.
uint32_t KcConnPeerOnSocket(uint32_t op, IoSocket* socket, uint32_t bytes, const void* data,
                            uintptr_t* userWord) {
    KcConnP().ops += char('0' + op);
    auto* conn = reinterpret_cast<MsgConn*>(*userWord);
    switch (op) {
    case KC_SRV_OP_CONNECTED: {
        KcConnNotice notice;
        std::memcpy(&notice, data, sizeof(notice));
        uint32_t blockBytes;
        // Has to run before MsgConnOpen, because it fills in blockBytes, which is passed along
        // with the block.
        const void* block = MsgGetKeyBlock(&blockBytes);
        conn = MsgConnOpen(socket, KC_CONN_TEST_CHANNEL, KcConnPeerHandshake, blockBytes, block,
                           sizeof(notice.random), notice.random);
        *userWord = reinterpret_cast<uintptr_t>(conn);
        // A failed open returns 0 and so refuses the connection, like keepOnConnect = 0 in the
        // fake.
        return conn != nullptr;
    }
    case KC_SRV_OP_DATA:
        return MsgConnReceive(conn, data, bytes, conn);
    case KC_SRV_OP_CLOSED:
        // The word is null when the open at connect failed, and there is nothing to close then.
        if (conn)
            MsgConnClose(conn, false, 0);
        *userWord = 0;
        return 0;
    default:
        return 0;
    }
}

TEST_F(KcConn, AMessageConnectionRunsOverTheServerEventsAgainstMsgpeer) {
    KcConnP() = KcConnPeerSide();
    const MsgSendDef send[] = {{msgtest::SEND_CHAT, msgtest::Count(msgtest::SEND_CHAT)}};
    const MsgRecvDef recv[] = {
        {msgtest::RECV_CHAT, msgtest::Count(msgtest::RECV_CHAT), KcConnPeerDispatch}};
    // Registered before the API starts, so that the channel is known when the connected notice
    // opens the MsgConn. The registration is not tied to the fixture and is taken back at the end
    // of the test.
    MsgChannelRegister(KC_CONN_TEST_CHANNEL, nullptr, send, 1, recv, 1);
    uint32_t blockBytes;
    const void* block = MsgGetKeyBlock(&blockBytes);
    CMsgPeerServer server(block, MSG_PEER_SERVER_PRIVATE);
    // The tables are swapped for the peer: what the client receives is what the server sends, and
    // the other way round.
    server.AddSendDefs(recv, 1);
    server.AddRecvDefs(send, 1);
    KcConnChat a = {0x63, 1, u"one"}, b = {0x63, 2, u"two"};
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    // The peer sends "one", waits for the client's single message, sends "two", stays quiet and
    // closes. Its close is what drives the client to the final disconnected and closed calls
    // awaited below.
    server.SetScript({MsgPeerStep::Send({pa, pa + sizeof(a)}), MsgPeerStep::Expect(1),
                      MsgPeerStep::Send({pb, pb + sizeof(b)}, {5}), MsgPeerStep::Silence(100),
                      MsgPeerStep::Close()});
    ASSERT_TRUE(server.Start());

    KcApiProtocol ops = {};
    ops.onSocket = KcConnPeerOnSocket;
    KcApiSetProtocol(KC_PROTOCOL_AUTH, &ops);
    Answer({kc_test::Addr(u"127.0.0.1", server.Port())});
    StartApi(6112);
    ASSERT_TRUE(PumpUntil(
        [] {
            // The check for an empty string comes before back(), which must not be called on one.
            return KcSrvTestGetCount() == 0 && !KcConnP().ops.empty() &&
                   KcConnP().ops.back() == '3';
        },
        20000));
    // The peer runs its script apart from the client, so its results are read after it has
    // finished.
    ASSERT_TRUE(server.Wait(5000)) << server.Error();
    EXPECT_EQ(server.ConnectWord(), 0x000C0400u);
    ASSERT_EQ(server.Received().size(), 1u);
    KcConnChat got;
    std::memcpy(&got, server.Received()[0].data(), sizeof(got));
    EXPECT_EQ(got.value, 77u);
    EXPECT_EQ(KcConnP().handshakes, std::vector<uint32_t>{0});
    EXPECT_EQ(KcConnP().values, (std::vector<uint32_t>{1, 2}));
    // The number of data calls between the first and the last two is left open, because TCP may
    // deliver the stream in any number of pieces.
    EXPECT_EQ(KcConnP().ops.front(), '1');
    EXPECT_EQ(KcConnP().ops.substr(KcConnP().ops.size() - 2), "23");
    MsgChannelUnregister(KC_CONN_TEST_CHANNEL, nullptr);
}

} // namespace
