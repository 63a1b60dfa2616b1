/*
 * Drives the socket engine over real loopback connections, with CSockTestServer as the remote
 * side. ISockConnect hands a CSockOwner to the engine as the connect parameter; ISockTestNotify
 * gets it back on the engine thread, records each notice there and answers as the owner is
 * configured. The test thread waits for those records, then checks them, so an owner's behaviour
 * has to be set before its connect starts. owner.socket may be used only after the connect notice
 * has been seen. The engine and its counters are shared by the tests of one process.
 */
#include "Base/Os/IoSocket.h"
#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Os/Win32/SockTestUtil.h"
#include "Base/Os/Win32/WindowTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Multiplying by 131 runs through all 256 byte values before it repeats, and index >> 11 shifts
// the sequence by one every 2048 bytes, so a lost or doubled block shows up as a mismatch. The
// seed moves the start: with seed 1 the first byte is 7.
std::string ISockPattern(size_t bytes, uint32_t seed) {
    std::string out(bytes, '\0');
    for (size_t index = 0; index < bytes; ++index)
        out[index] = char((index * 131 + seed * 7 + (index >> 11)) & 0xFF);
    return out;
}

// One socket's owner: records every notice; its behaviour is set per test. Tests
// make owners with `new` and never free them, so that a failed test that returns
// early leaves no dangling owner for notices still to come.
struct CSockOwner {
    // Behaviour.
    int keepOnConnect = 1;
    // Returned from each data notice; 0 refuses the data and makes the engine end the connection.
    int keepOnData = 1;
    std::vector<uint32_t> consumePlan; // per data notice; past its end: all
    // When false the record outlives the disconnect notice, and the test must call SocketDelete
    // itself.
    bool deleteOnDisconnect = true;
    bool deleteOnConnect = false;
    std::string sendOnConnect; // sent from inside the connect notice

    // What happened (under `lock`).
    std::mutex lock;
    std::vector<uint32_t> ops;
    std::vector<std::string> notices; // each data notice's bytes
    std::string consumed;             // the bytes consumed, in order
    IoSocket* socket = nullptr;
    SocketNotice connectNotice = {};
    // Starts as a pointer no notice delivers, so the null handle of a failed connect can be told
    // from no notice at all.
    IoSocket* connectHandle = reinterpret_cast<IoSocket*>(1);
    // The thread of the latest notice.
    DWORD thread = 0;
    // Set when the owner word was not null at a connect notice, before anyone could have filled
    // it.
    bool wrongOwnerWord = false;

    // Takes the lock because the engine thread may be adding to the list at the same moment.
    size_t OpCount(uint32_t op) {
        std::lock_guard<std::mutex> guard(lock);
        return size_t(std::count(ops.begin(), ops.end(), op));
    }
    // Looks at everything recorded so far, so a notice that came before the call counts too.
    // Returns false when the time runs out.
    bool WaitOp(uint32_t op, uint32_t ms = 10000) {
        return IoTestWaitFor([&] { return OpCount(op) > 0; }, ms);
    }
    size_t ConsumedBytes() {
        std::lock_guard<std::mutex> guard(lock);
        return consumed.size();
    }
    // Returns a copy, so a test can compare it without holding the lock.
    std::vector<uint32_t> Ops() {
        std::lock_guard<std::mutex> guard(lock);
        return ops;
    }
};

// The callback given to SocketConnect. A nonzero result keeps the connection and 0 refuses it; for
// a disconnect the tests give the result no meaning.
int ISockTestNotify(IoSocket* sock, uint32_t op, SocketNotice* notice, void** ownerWord) {
    CSockOwner* owner;
    // Only the two connect notices carry the owner in their parameter. Later ones find it through
    // the owner word, and a disconnect has no notice structure at all.
    if (op == SOCKET_NOTIFY_CONNECT_FAILED || op == SOCKET_NOTIFY_CONNECTED) {
        owner = static_cast<CSockOwner*>(notice->param);
        if (*ownerWord)
            owner->wrongOwnerWord = true;
        // Not set for a failed connect, which has no socket and so no later notices to look the
        // owner up for.
        if (op == SOCKET_NOTIFY_CONNECTED)
            *ownerWord = owner;
    } else {
        owner = static_cast<CSockOwner*>(*ownerWord);
    }
    if (op == SOCKET_NOTIFY_CONNECTED && !owner->sendOnConnect.empty()) {
        const std::string& text = owner->sendOnConnect;
        // Sent before the notice is recorded, so these bytes are queued before a test that waits
        // for the connect can send its own.
        EXPECT_TRUE(SocketSend(sock, text.data(), uint32_t(text.size())));
    }
    // Held until the function returns. Once a waiting test sees the op in the list, everything
    // else this notice stored is complete as well, owner->socket included.
    std::unique_lock<std::mutex> guard(owner->lock);
    owner->ops.push_back(op);
    owner->thread = GetCurrentThreadId();
    switch (op) {
    case SOCKET_NOTIFY_CONNECT_FAILED:
    case SOCKET_NOTIFY_CONNECTED:
        owner->connectNotice = *notice;
        owner->connectHandle = sock;
        owner->socket = sock;
        if (op == SOCKET_NOTIFY_CONNECTED && owner->deleteOnConnect) {
            // Still connecting until the notice returns, so this is allowed.
            SocketDelete(sock);
            // owner->socket still holds the deleted pointer, so a test that sets deleteOnConnect
            // must not use it.
            return 1;
        }
        return owner->keepOnConnect;
    case SOCKET_NOTIFY_DATA: {
        EXPECT_EQ(notice->consumed, 0u);
        EXPECT_LE(notice->bytes, SOCKET_RECV_BUFFER_BYTES);
        size_t index = owner->notices.size();
        owner->notices.emplace_back(reinterpret_cast<char*>(notice->data), notice->bytes);
        // The plan may name more than the notice holds, such as 100000. The engine gets that
        // number unchanged, while the record below is limited to the bytes really there.
        uint32_t take = index < owner->consumePlan.size() ? owner->consumePlan[index] : notice->bytes;
        notice->consumed = take;
        owner->consumed.append(reinterpret_cast<char*>(notice->data), std::min(take, notice->bytes));
        return owner->keepOnData;
    }
    case SOCKET_NOTIFY_DISCONNECTED:
        // There is nothing to read here: the notice pointer is null and the socket must be the one
        // from the connect notice.
        EXPECT_EQ(notice, nullptr);
        EXPECT_EQ(sock, owner->socket);
        if (owner->deleteOnDisconnect) {
            // Allowed at this point because the connection has ended; the pointer is cleared so
            // that nothing uses the freed record.
            SocketDelete(sock);
            owner->socket = nullptr;
        }
        return 0;
    default:
        ADD_FAILURE() << "op " << op;
        return 0;
    }
}

// Connects an owner to the server and takes the server's side of it.
uint32_t ISockConnect(CSockOwner* owner, CSockTestServer& server, const std::string& initial = {},
                      uint32_t* socketId = nullptr) {
    IoAddr addr = server.Addr();
    uint32_t id = 0;
    // Only starts the connect. The caller accepts the server's end itself and waits for the
    // notice.
    uint32_t result = SocketConnect(&id, &addr, ISockTestNotify, owner, initial.data(),
                                    uint32_t(initial.size()), 65535, 65535);
    // An id is handed out whatever the result. It can't be 0, because SocketCancelConnect takes 0
    // to mean all pending connects.
    EXPECT_NE(id, 0u);
    if (socketId)
        *socketId = id;
    return result;
}

// Owns the server's end of a connection and closes it also when a failed ASSERT leaves the test
// early.
struct CSockPeer {
    SOCKET sock = INVALID_SOCKET;
    ~CSockPeer() {
        if (sock != INVALID_SOCKET)
            closesocket(sock);
    }
    void Close() {
        closesocket(sock);
        // Keeps the destructor from closing the same handle a second time.
        sock = INVALID_SOCKET;
    }
};

// Runs on its own thread because a blocking send of megabytes stops whenever the buffers are full,
// while the test thread is busy sending the other way.
DWORD WINAPI ISockWriterProc(void* param) {
    auto* args = static_cast<std::pair<SOCKET, std::string*>*>(param);
    CSockTestServer::Write(args->first, *args->second);
    return 0;
}

// The engine's window, found by class and title; null when the engine isn't running.
HWND ISockWindow() {
    return TestFindOwnWindow("IoSelectWindow", "IoSelectWindow");
}

TEST(SocketTest, InitialDataAndSendsWhileConnectingArriveFirstAndInOrder) {
    CSockTestServer server;
    CSockOwner& owner = *new CSockOwner;
    // Ids never take the value 0, also after wrapping.
    W9xSocketTestSetCounters(0xFFFFFFFF, 0);
    owner.sendOnConnect = " there";
    uint32_t id;
    std::string initial = "\x5Ahello";
    uint32_t result = ISockConnect(&owner, server, initial, &id);
    EXPECT_TRUE(result == WSAEWOULDBLOCK || result == 0) << result;
    // The id counter was set to 0xFFFFFFFF. Its next step wraps to 0, which is skipped, so this
    // connect gets 1 and the next one 2.
    EXPECT_EQ(id, 1u);
    CSockPeer peer;
    peer.sock = server.Accept();
    ASSERT_NE(peer.sock, INVALID_SOCKET);
    ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED));
    IoSocket* sock = owner.socket;
    ASSERT_TRUE(SocketSend(sock, " world", 6));
    // 18 bytes in three groups of six: the initial data, the text sent inside the notice, then the
    // text sent by the test thread.
    EXPECT_EQ(CSockTestServer::Read(peer.sock, 18), "\x5Ahello there world");

    const SocketNotice& notice = owner.connectNotice;
    EXPECT_EQ(notice.param, &owner);
    // The first byte of the initial data is reported to the owner and also sent to the peer, as
    // the read above shows.
    EXPECT_EQ(notice.connectByte, 0x5Au);
    EXPECT_EQ(owner.connectHandle, sock);
    IoAddr zero = {};
    // The local address is left all zero, while the peer address is the one connected to.
    EXPECT_EQ(std::memcmp(&notice.localAddr, &zero, sizeof(zero)), 0);
    IoAddr expected = server.Addr();
    EXPECT_EQ(std::memcmp(&notice.peerAddr, &expected, sizeof(expected)), 0);
    EXPECT_FALSE(owner.wrongOwnerWord);

    // Notices come on the engine thread, whose window is IoSelectWindow.
    EXPECT_NE(owner.thread, GetCurrentThreadId());
    ASSERT_TRUE(ISockWindow());
    EXPECT_EQ(GetWindowThreadProcessId(ISockWindow(), nullptr), owner.thread);
    char16_t names[1024];
    ThreadGetNames(names, 1024);
    EXPECT_NE(std::u16string(names).find(u"W9xSock\n"), std::u16string::npos);
    EXPECT_EQ(SocketSetNagle(sock, false), 0);
    EXPECT_EQ(SocketSetNagle(sock, true), 0);

    uint32_t nextId;
    CSockOwner& second = *new CSockOwner;
    second.deleteOnDisconnect = true;
    ISockConnect(&second, server, {}, &nextId);
    EXPECT_EQ(nextId, 2u);
    CSockPeer secondPeer;
    secondPeer.sock = server.Accept();
    ASSERT_TRUE(second.WaitOp(SOCKET_NOTIFY_CONNECTED));
    // Ending the second connection must leave the first one open, which is ended separately below.
    SocketDisconnect(second.socket, true);
    ASSERT_TRUE(second.WaitOp(SOCKET_NOTIFY_DISCONNECTED));

    SocketDisconnect(sock, true);
    ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_THAT(owner.Ops(), ElementsAre(SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_DISCONNECTED));
}

TEST(SocketTest, OwnerConsumesAllNoneOrPartOfEachNotice) {
    // The plan is for the first notice; the rest waits for the next data.
    struct {
        const char* name;
        std::vector<uint32_t> plan;
    } const cases[] = {
        {"all", {}},
        {"none first", {0}},
        {"three", {3}},
        {"more than held", {100000}},
    };
    CSockTestServer server;
    for (const auto& c : cases) {
        CSockOwner& owner = *new CSockOwner;
        owner.consumePlan = c.plan;
        ISockConnect(&owner, server);
        CSockPeer peer;
        peer.sock = server.Accept();
        ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED)) << c.name;
        std::string data = ISockPattern(300, 1);
        // The data goes out in two parts with a wait between them, so there is a first notice for
        // the plan to apply to and later data to bring back what it left.
        ASSERT_TRUE(CSockTestServer::Write(peer.sock, data.substr(0, 100)));
        ASSERT_TRUE(IoTestWaitFor([&] { return owner.OpCount(SOCKET_NOTIFY_DATA) >= 1; }));
        ASSERT_TRUE(CSockTestServer::Write(peer.sock, data.substr(100)));
        ASSERT_TRUE(IoTestWaitFor([&] { return owner.ConsumedBytes() >= data.size(); })) << c.name;
        {
            std::lock_guard<std::mutex> guard(owner.lock);
            // A byte that was dropped, repeated or reordered would make the consumed bytes differ
            // from those sent.
            EXPECT_EQ(owner.consumed, data) << c.name;
            // Each notice starts with what the one before left.
            for (size_t index = 1; index < owner.notices.size(); ++index) {
                // Past the end of the plan everything was taken, so nothing may be left over. With
                // the plan {3} and a first notice of 100 bytes, the second must begin with the 97
                // that remain.
                uint32_t took = index - 1 < c.plan.size() ? c.plan[index - 1] : 0xFFFFFFFF;
                const std::string& before = owner.notices[index - 1];
                std::string rest = took < before.size() ? before.substr(took) : "";
                EXPECT_EQ(owner.notices[index].substr(0, rest.size()), rest) << c.name << " " << index;
            }
        }
        peer.Close();
        EXPECT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED)) << c.name;
    }
}

TEST(SocketTest, LargeTransfersArriveWholeBothWays) {
    CSockTestServer server;
    CSockOwner& owner = *new CSockOwner;
    ISockConnect(&owner, server);
    CSockPeer peer;
    peer.sock = server.Accept();
    ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED));

    // Kept for good: the writer thread may outlive a test that fails early.
    std::string& down = *new std::string(ISockPattern(3 << 20, 2));
    // The thread reads the pair after this call returns, so it can't live on the stack of a test
    // that may end early.
    auto* writerArgs = new std::pair<SOCKET, std::string*>(peer.sock, &down);
    HANDLE writer = CreateThread(nullptr, 0, ISockWriterProc, writerArgs, 0, nullptr);
    // Sends from this thread while data comes in; the peer reads only later, so
    // most of it waits in the send buffer (the OS would block).
    std::string up = ISockPattern(2 << 20, 3);
    // 2 MiB go out as 209 sends of 10000 bytes and a last one of 7152. Each must be accepted at
    // once, though nobody reads yet.
    for (size_t offset = 0; offset < up.size(); offset += 10000) {
        size_t bytes = std::min<size_t>(10000, up.size() - offset);
        ASSERT_TRUE(SocketSend(owner.socket, up.data() + offset, uint32_t(bytes)));
    }
    // Everything coming in must arrive while the outgoing data is still stuck, so neither
    // direction may hold up the other.
    EXPECT_TRUE(IoTestWaitFor([&] { return owner.ConsumedBytes() >= down.size(); }, 30000));
    EXPECT_EQ(CSockTestServer::Read(peer.sock, up.size()), up);
    WaitForSingleObject(writer, 10000);
    CloseHandle(writer);
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_TRUE(owner.consumed == down);
    }
    peer.Close();
    EXPECT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
}

// Whichever side ends the connection, and for whatever reason, the owner must get exactly one
// disconnect notice and keep a record it can still use.
TEST(SocketTest, EndsOfTheConnection) {
    enum Kind { PEER_CLOSES, OWNER_FULL, REFUSE_CONNECT, REFUSE_DATA, DISCONNECT_POST };
    struct {
        const char* name;
        Kind kind;
    } const cases[] = {
        {"the peer closes", PEER_CLOSES},
        {"the owner never consumes", OWNER_FULL},
        {"the owner refuses the connection", REFUSE_CONNECT},
        {"the owner refuses data", REFUSE_DATA},
        {"disconnect with close notice", DISCONNECT_POST},
    };
    CSockTestServer server;
    for (const auto& c : cases) {
        CSockOwner& owner = *new CSockOwner;
        owner.deleteOnDisconnect = false;
        // A hundred notices that each consume nothing, so the receive buffer can only fill up.
        if (c.kind == OWNER_FULL)
            owner.consumePlan = std::vector<uint32_t>(100, 0);
        if (c.kind == REFUSE_CONNECT)
            owner.keepOnConnect = 0;
        if (c.kind == REFUSE_DATA)
            owner.keepOnData = 0;
        ISockConnect(&owner, server);
        CSockPeer peer;
        peer.sock = server.Accept();
        ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED)) << c.name;
        switch (c.kind) {
        case PEER_CLOSES:
            peer.Close();
            break;
        case OWNER_FULL:
            // 100 bytes more than the buffer holds. With nothing consumed there is no room for the
            // rest, and the engine ends the connection.
            CSockTestServer::Write(peer.sock, ISockPattern(SOCKET_RECV_BUFFER_BYTES + 100, 4));
            break;
        case REFUSE_CONNECT:
            break;
        case REFUSE_DATA:
            // The peer stays open and silent after this.
            CSockTestServer::Write(peer.sock, "x");
            break;
        case DISCONNECT_POST:
            SocketDisconnect(owner.socket, true);
            break;
        }
        ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED)) << c.name;
        // When the test closed the peer itself there is no handle left to look at; in the other
        // cases the end must reach the server's side.
        if (peer.sock != INVALID_SOCKET) {
            EXPECT_TRUE(CSockTestServer::SeesEnd(peer.sock)) << c.name;
        }
        // Leaves time for a second notice to turn up, which the count below would then catch.
        Sleep(50);
        EXPECT_EQ(owner.OpCount(SOCKET_NOTIFY_DISCONNECTED), 1u) << c.name;
        EXPECT_EQ(owner.OpCount(SOCKET_NOTIFY_CONNECTED), 1u) << c.name;
        if (c.kind == REFUSE_CONNECT) {
            EXPECT_THAT(owner.Ops(), ElementsAre(SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_DISCONNECTED));
        }
        if (c.kind == OWNER_FULL) {
            std::lock_guard<std::mutex> guard(owner.lock);
            ASSERT_FALSE(owner.notices.empty());
            // The owner was offered the completely full buffer before the connection was ended.
            EXPECT_EQ(owner.notices.back().size(), SOCKET_RECV_BUFFER_BYTES) << c.name;
        }
        // The record lives until its owner deletes it: sending is refused safely.
        EXPECT_FALSE(SocketSend(owner.socket, "late", 4)) << c.name;
        // Disconnecting once more must be harmless, and deleting is allowed because the connection
        // is over.
        SocketDisconnect(owner.socket, true);
        SocketDelete(owner.socket);
    }
}

TEST(SocketTest, DisconnectWithoutCloseNoticeOnlyShutsTheSocketDown) {
    CSockTestServer server;
    CSockOwner& owner = *new CSockOwner;
    // The record must outlive a close the system may report, for the second call.
    owner.deleteOnDisconnect = false;
    ISockConnect(&owner, server);
    CSockPeer peer;
    peer.sock = server.Accept();
    ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED));
    // With false the socket is shut down, which the peer sees, but no close notice is posted.
    SocketDisconnect(owner.socket, false);
    EXPECT_TRUE(CSockTestServer::SeesEnd(peer.sock, 20000));
    // The engine posts nothing itself; a loaded system may still report the close it
    // saw, which is one notice at most.
    Sleep(200);
    EXPECT_LE(owner.OpCount(SOCKET_NOTIFY_DISCONNECTED), 1u);
    SocketDisconnect(owner.socket, true);
    EXPECT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
    Sleep(100);
    // The second call may bring the notice forward but not add another: one in total, whoever
    // reported the close.
    EXPECT_EQ(owner.OpCount(SOCKET_NOTIFY_DISCONNECTED), 1u);
    SocketDelete(owner.socket);
}

TEST(SocketTest, AConnectToAClosedPortFailsWithItsParameter) {
    uint16_t port;
    {
        // Binding and closing a listener gives a port that was just free, so nothing should be
        // listening on it.
        CSockTestServer closed;
        port = closed.Port();
    }
    CSockOwner& owner = *new CSockOwner;
    IoAddr addr = {};
    addr.family = IOADDR_FAMILY_INET;
    addr.addr = htonl(INADDR_LOOPBACK);
    IoAddrSetPort(port, &addr);
    uint32_t id;
    uint32_t result = SocketConnect(&id, &addr, ISockTestNotify, &owner, "Q", 1, 0, 0);
    // The refusal may come back directly as the result or later as a notice, so the notice is
    // checked only in the second case.
    if (result != WSAECONNREFUSED) {
        EXPECT_EQ(result, uint32_t(WSAEWOULDBLOCK));
        ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECT_FAILED));
        // A failed connect has no socket to hand over, but still brings the parameter and the
        // first byte of the initial data.
        EXPECT_EQ(owner.connectHandle, nullptr);
        EXPECT_EQ(owner.connectNotice.param, &owner);
        EXPECT_EQ(owner.connectNotice.connectByte, uint32_t('Q'));
        IoAddr zero = {};
        EXPECT_EQ(std::memcmp(&owner.connectNotice.peerAddr, &zero, sizeof(zero)), 0);
    }
    // The engine freed it: cancelling finds nothing and no notice follows.
    SocketCancelConnect(ISockTestNotify, id);
    SocketCancelConnect(ISockTestNotify, 0);
    Sleep(100);
    // At most one entry: the failure notice, or none when the call itself reported the refusal.
    EXPECT_LE(owner.Ops().size(), 1u);
}

TEST(SocketTest, AConnectThatFailsAtOnceLeavesNothingBehind) {
    CSockOwner& owner = *new CSockOwner;
    // A broadcast address: refused before anything is sent.
    IoAddr addr;
    ASSERT_TRUE(IoAddrFromString(&addr, u"255.255.255.255:80", 0));
    uint32_t id = 0;
    // Null initial data is fine with a length of 0.
    uint32_t result = SocketConnect(&id, &addr, ISockTestNotify, &owner, nullptr, 0, 0, 0);
    EXPECT_NE(result, 0u);
    // Would-block would mean that the connect is pending. Any other error is final, and the owner
    // must then never be called.
    EXPECT_NE(result, uint32_t(WSAEWOULDBLOCK));
    EXPECT_NE(id, 0u);
    // A socket left registered would now report a failed connect.
    SocketCancelConnect(ISockTestNotify, id);
    SocketCancelConnect(ISockTestNotify, 0);
    Sleep(200);
    EXPECT_TRUE(owner.Ops().empty());
}

TEST(SocketTest, CancelConnectFailsPendingConnectsAndLeavesConnectedOnes) {
    // A full backlog leaves further connects pending: the listener accepts none.
    CSockTestServer server(1);
    std::vector<SOCKET> fillers;
    CSockOwner& connected = *new CSockOwner;
    ISockConnect(&connected, server);
    CSockPeer connectedPeer;
    connectedPeer.sock = server.Accept();
    ASSERT_TRUE(connected.WaitOp(SOCKET_NOTIFY_CONNECTED));
    // These connects use up the backlog of one. They are non-blocking, so connect returns at once
    // even when it can't complete.
    for (int index = 0; index < 4; ++index) {
        SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ioctlsocket(filler, FIONBIO, &nonBlocking);
        IoAddr addr = server.Addr();
        // IoAddr is passed as a sockaddr here; 16 is the size of an IPv4 socket address.
        connect(filler, reinterpret_cast<const sockaddr*>(&addr), 16);
        fillers.push_back(filler);
    }
    Sleep(100);
    CSockOwner& first = *new CSockOwner;
    CSockOwner& second = *new CSockOwner;
    CSockOwner& third = *new CSockOwner;
    uint32_t firstId;
    ISockConnect(&first, server, "A", &firstId);
    ISockConnect(&second, server, "B");
    ISockConnect(&third, server, "C");
    Sleep(300);
    // How many connects a full backlog lets through is up to the system. If one completed, nothing
    // is pending to cancel and the test has no meaning.
    if (first.OpCount(SOCKET_NOTIFY_CONNECTED) || second.OpCount(SOCKET_NOTIFY_CONNECTED) ||
        third.OpCount(SOCKET_NOTIFY_CONNECTED))
        GTEST_SKIP() << "the system completed connects beyond the backlog";
    SocketCancelConnect(ISockTestNotify, firstId);
    ASSERT_TRUE(first.WaitOp(SOCKET_NOTIFY_CONNECT_FAILED));
    EXPECT_EQ(first.connectHandle, nullptr);
    EXPECT_EQ(first.connectNotice.param, &first);
    EXPECT_EQ(first.connectNotice.connectByte, uint32_t('A'));
    Sleep(50);
    // Cancelling by id must not touch the other pending connects; the 0 below then cancels all
    // that remain.
    EXPECT_TRUE(second.Ops().empty());
    SocketCancelConnect(ISockTestNotify, 0);
    ASSERT_TRUE(second.WaitOp(SOCKET_NOTIFY_CONNECT_FAILED));
    ASSERT_TRUE(third.WaitOp(SOCKET_NOTIFY_CONNECT_FAILED));
    EXPECT_EQ(third.connectNotice.connectByte, uint32_t('C'));
    Sleep(50);
    for (CSockOwner* owner : {&first, &second, &third})
        EXPECT_EQ(owner->Ops().size(), 1u);
    // A cancel of everything still leaves the established connection without any notice.
    EXPECT_THAT(connected.Ops(), ElementsAre(SOCKET_NOTIFY_CONNECTED));
    for (SOCKET filler : fillers)
        closesocket(filler);
    SocketDisconnect(connected.socket, true);
    EXPECT_TRUE(connected.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
}

TEST(SocketTest, DeletingInsideTheConnectNoticeEndsTheSocketWithNoFurtherNotice) {
    CSockTestServer server;
    CSockOwner& owner = *new CSockOwner;
    owner.deleteOnConnect = true;
    ISockConnect(&owner, server, "early data");
    CSockPeer peer;
    peer.sock = server.Accept();
    ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED));
    // Data that arrives for the deleted socket must not lead to a data notice.
    CSockTestServer::Write(peer.sock, "ignored");
    EXPECT_TRUE(CSockTestServer::SeesEnd(peer.sock));
    Sleep(100);
    EXPECT_THAT(owner.Ops(), ElementsAre(SOCKET_NOTIFY_CONNECTED));
}

TEST(SocketTest, MessageIdsRepeatAndEventsMatchTheirOwnSocket) {
    CSockTestServer server;
    CSockOwner& a = *new CSockOwner;
    CSockOwner& b = *new CSockOwner;
    // The second number picks the window message: 0x8000 plus its low 14 bits. 0x3FFF and 0x7FFF
    // both give 0xBFFF, so two live sockets share one message, and 0x4000 starts again at 0x8000.
    W9xSocketTestSetCounters(100, 0x3FFF);
    ISockConnect(&a, server); // message id 0xBFFF
    CSockPeer peerA;
    peerA.sock = server.Accept();
    W9xSocketTestSetCounters(200, 0x7FFF); // 0xBFFF again
    ISockConnect(&b, server);
    CSockPeer peerB;
    peerB.sock = server.Accept();
    ASSERT_TRUE(a.WaitOp(SOCKET_NOTIFY_CONNECTED));
    ASSERT_TRUE(b.WaitOp(SOCKET_NOTIFY_CONNECTED));
    W9xSocketTestSetCounters(300, 0x4000);
    CSockOwner& c = *new CSockOwner; // 0x8000 after the wrap
    ISockConnect(&c, server);
    CSockPeer peerC;
    peerC.sock = server.Accept();
    ASSERT_TRUE(c.WaitOp(SOCKET_NOTIFY_CONNECTED));

    // A late event with a known message id but another OS socket is ignored.
    PostMessageA(ISockWindow(), 0xBFFF, WPARAM(peerA.sock), WSAMAKESELECTREPLY(FD_CLOSE, 0));
    // The first parameter names the socket and the second holds the event. The message id fits c,
    // but the handle isn't its own, so c must stay connected.
    PostMessageA(ISockWindow(), 0x8000, WPARAM(12345), WSAMAKESELECTREPLY(FD_CLOSE, 0));
    CSockTestServer::Write(peerB.sock, "to b");
    // b still receives its data although a shares its message id and a close was posted under that
    // id.
    ASSERT_TRUE(IoTestWaitFor([&] { return b.ConsumedBytes() == 4; }));
    // Now a real close for a; the lists below show that b and c did not take it for theirs.
    peerA.Close();
    ASSERT_TRUE(a.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
    Sleep(50);
    EXPECT_THAT(a.Ops(), ElementsAre(SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_THAT(b.Ops(), ElementsAre(SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_DATA));
    EXPECT_THAT(c.Ops(), ElementsAre(SOCKET_NOTIFY_CONNECTED));
    SocketDisconnect(b.socket, true);
    SocketDisconnect(c.socket, true);
    EXPECT_TRUE(b.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_TRUE(c.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
}

TEST(SocketTest, APeerThatNeverReadsIsDisconnectedAtTheSendCap) {
    CSockTestServer server;
    CSockOwner& owner = *new CSockOwner;
    owner.deleteOnDisconnect = false;
    ISockConnect(&owner, server);
    CSockPeer peer;
    peer.sock = server.Accept();
    ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED));
    // 64 KiB per send. The limit of 64 MiB ends the loop after 1024 sends if none is ever refused.
    std::string chunk = ISockPattern(64 << 10, 5);
    uint64_t accepted = 0;
    bool refused = false;
    // The OS buffers on both sides take some; the engine keeps at most its cap.
    while (accepted < 64ull << 20) {
        if (!SocketSend(owner.socket, chunk.data(), uint32_t(chunk.size()))) {
            refused = true;
            break;
        }
        accepted += chunk.size();
    }
    ASSERT_TRUE(refused);
    // The refused chunk may be the one that would have passed the cap, hence one chunk less. The
    // upper bound adds 8 MiB for what the system's own buffers took.
    EXPECT_GE(accepted, uint64_t(SOCKET_SEND_BUFFER_MAX_BYTES) - chunk.size());
    EXPECT_LE(accepted, uint64_t(SOCKET_SEND_BUFFER_MAX_BYTES) + (8u << 20));
    // Reaching the cap not only refuses the send but also ends the connection.
    ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_FALSE(SocketSend(owner.socket, "x", 1));
    SocketDelete(owner.socket);
}

TEST(SocketTest, ThousandsOfConnectsAndCloses) {
    CSockTestServer server(200);
    constexpr int COUNT = 2000;
    // Built at full size and never resized: the engine keeps pointers to the elements, and a mutex
    // can't be moved.
    std::vector<CSockOwner>& owners = *new std::vector<CSockOwner>(COUNT);
    int accepted = 0;
    for (int index = 0; index < COUNT; ++index) {
        CSockOwner& owner = owners[size_t(index)];
        // Half are refused by their owner at once, half end by the peer.
        owner.keepOnConnect = index & 1;
        ISockConnect(&owner, server);
        SOCKET peer = server.Accept();
        ASSERT_NE(peer, INVALID_SOCKET) << index;
        ++accepted;
        closesocket(peer);
    }
    for (int index = 0; index < COUNT; ++index) {
        CSockOwner& owner = owners[size_t(index)];
        ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED)) << index;
    }
    Sleep(50);
    for (int index = 0; index < COUNT; ++index) {
        // Exactly one connect and one disconnect for each owner, in this order, also where the
        // refusal and the peer's close meet.
        EXPECT_THAT(owners[size_t(index)].Ops(),
                    ElementsAre(SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_DISCONNECTED))
            << index;
    }
}

TEST(SocketTest, EngineStopEndsTheThreadAndALaterConnectStartsIt) {
    CSockTestServer server;
    {
        CSockOwner& owner = *new CSockOwner;
        ISockConnect(&owner, server);
        CSockPeer peer;
        peer.sock = server.Accept();
        ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED));
        SocketDisconnect(owner.socket, true);
        ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
    }
    W9xSocketStop();
    // The window must be gone when the stop returns. The thread's name may stay listed a little
    // longer, so that is waited for.
    EXPECT_FALSE(ISockWindow());
    EXPECT_TRUE(IoTestWaitFor([] {
        char16_t names[1024];
        ThreadGetNames(names, 1024);
        return std::u16string(names).find(u"W9xSock") == std::u16string::npos;
    }));
    CSockOwner& owner = *new CSockOwner;
    ISockConnect(&owner, server);
    CSockPeer peer;
    peer.sock = server.Accept();
    ASSERT_TRUE(owner.WaitOp(SOCKET_NOTIFY_CONNECTED));
    CSockTestServer::Write(peer.sock, "again");
    // Five bytes received, "again", prove that the restarted engine delivers data as well as
    // connects.
    EXPECT_TRUE(IoTestWaitFor([&] { return owner.ConsumedBytes() == 5; }));
    peer.Close();
    EXPECT_TRUE(owner.WaitOp(SOCKET_NOTIFY_DISCONNECTED));
}

// The child exits with 1 through the assertion. Code 0 would mean that the delete was let through,
// and 3 that the connection was never made.
TEST(SocketDeathTest, DeletingAConnectedSocketIsAnAssertion) {
    EXPECT_EXIT(
        {
            IoTestWatchdog(20000);
            CSockTestServer server;
            CSockOwner& owner = *new CSockOwner;
            ISockConnect(&owner, server);
            SOCKET peer = server.Accept();
            if (!owner.WaitOp(SOCKET_NOTIFY_CONNECTED) || peer == INVALID_SOCKET)
                std::exit(3);
            SocketDelete(owner.socket);
            std::exit(0);
        },
        ExitedWithCode(1), HasSubstr("Assertion: IsDisconnected() || !IsConnected()"));
}

// Exits with a connection open and the engine running. A clean-up that crashed or hung would keep
// the child from ending with 0.
TEST(SocketDeathTest, ExitCleanUpEndsTheEngineWithSocketsOpen) {
    EXPECT_EXIT(
        {
            IoTestWatchdog(20000);
            CSockTestServer server;
            CSockOwner& owner = *new CSockOwner;
            ISockConnect(&owner, server);
            SOCKET peer = server.Accept();
            if (!owner.WaitOp(SOCKET_NOTIFY_CONNECTED) || peer == INVALID_SOCKET)
                std::exit(3);
            std::exit(0);
        },
        ExitedWithCode(0), "");
}

} // namespace
