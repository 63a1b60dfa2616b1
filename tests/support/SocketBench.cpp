// Socket engine against plain blocking WinSock, over loopback in one run (Windows
// threads and window messages: run under Wine). Prints times and ratios (ours per
// peer throughput: above 1 is faster).
#include "Base/Os/Io.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/OsTime.h"
#include "Base/Os/Win32/SockTestUtil.h"

#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The short mode of the test run (KV_BENCH_SHORT=1): tiny sizes, one round.
const bool s_socketBenchShort = [] {
    // Unset, empty or starting with '0' means the full run. Only the first character counts, so
    // "0x" is off and "yes" is on.
    const char* value = std::getenv("KV_BENCH_SHORT");
    return value && *value && *value != '0';
}();
// 1 MB or 100 MB. Both are whole multiples of the 64 KB chunk, so IBenchSendOurs, which sends only
// full chunks, ends exactly on this total (1,600 chunks for 100 MB).
const uint64_t BENCH_BYTES = s_socketBenchShort ? 1ull << 20 : 100ull << 20;
const int BENCH_CYCLES = s_socketBenchShort ? 10 : 1000;
constexpr uint32_t BENCH_BUFFER = 65535;

// Bytes received in the current transfer. A receiving thread may add to it while the main thread
// reads it, hence the atomic; each transfer zeroes it before its threads start.
std::atomic<uint64_t> s_benchReceived;
// Manual reset, and used twice in a transfer: for the connection, then for the last byte received.
// It stays set until ResetEvent, so each use must clear it first.
HANDLE s_benchEvent;
HANDLE s_benchClosed; // auto reset: one disconnect notice
IoSocket* s_benchSocket;
// Makes IBenchNotify refuse the connection, which leads straight to the disconnect notice. Only
// the cycle case sets it.
bool s_benchCloseOnConnect;

double IBenchNow() {
    return double(OsTimeGetPerfCounter()) / double(OsTimeGetPerfFrequency());
}

void IBenchSetBuffers(SOCKET sock) {
    int value = int(BENCH_BUFFER);
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&value), sizeof(value));
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value), sizeof(value));
}

// The engine's side of every case: it hands the connected socket to the waiting main thread,
// counts received bytes, and deletes the socket once it is disconnected.
int IBenchNotify(IoSocket* sock, uint32_t op, SocketNotice* notice, void**) {
    switch (op) {
    case SOCKET_NOTIFY_CONNECTED:
        if (s_benchCloseOnConnect)
            return 0;
        // Stored before the event is set, so the thread that wakes in IBenchEngineConnect reads
        // this socket.
        s_benchSocket = sock;
        SetEvent(s_benchEvent);
        return 1;
    case SOCKET_NOTIFY_DATA:
        notice->consumed = notice->bytes;
        // The sum and the comparison use the one value the atomic add returns.
        if ((s_benchReceived += notice->bytes) >= BENCH_BYTES)
            SetEvent(s_benchEvent);
        return 1;
    case SOCKET_NOTIFY_DISCONNECTED:
        // Deleted before the event is set, so a measured cycle includes the deletion.
        SocketDelete(sock);
        SetEvent(s_benchClosed);
        return 0;
    default:
        SetEvent(s_benchEvent);
        return 0;
    }
}

// Work order for either thread procedure: bytes to send, or the total to receive. It lives on the
// caller's stack, so the caller must wait for the thread before returning.
struct CBenchSender {
    SOCKET sock;
    uint64_t bytes;
};

DWORD WINAPI IBenchSendProc(void* param) {
    auto* sender = static_cast<CBenchSender*>(param);
    std::string chunk(64 << 10, 'x');
    for (uint64_t sent = 0; sent < sender->bytes;) {
        int want = int(sender->bytes - sent < chunk.size() ? sender->bytes - sent : chunk.size());
        // A send may take fewer bytes than asked, so the loop advances by the result and the next
        // pass works out the remainder again.
        int result = send(sender->sock, chunk.data(), want, 0);
        if (result <= 0)
            break;
        sent += uint64_t(result);
    }
    return 0;
}

DWORD WINAPI IBenchReceiveProc(void* param) {
    auto* sender = static_cast<CBenchSender*>(param);
    std::vector<char> buffer(64 << 10);
    // The loop runs on the shared counter, not a local one, so IBenchSendOurs can watch progress
    // while this thread reads.
    while (s_benchReceived < sender->bytes) {
        int result = recv(sender->sock, buffer.data(), int(buffer.size()), 0);
        if (result <= 0)
            break;
        s_benchReceived += uint64_t(result);
    }
    return 0;
}

HANDLE IBenchThread(LPTHREAD_START_ROUTINE proc, CBenchSender* sender) {
    return CreateThread(nullptr, 0, proc, sender, 0, nullptr);
}

SOCKET IBenchBlockingConnect(const IoAddr& addr) {
    SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    IBenchSetBuffers(sock);
    // TCP completes the handshake before the other side accepts, so one thread can connect here
    // and call Accept afterwards.
    connect(sock, reinterpret_cast<const sockaddr*>(&addr), 16);
    return sock;
}

IoSocket* IBenchEngineConnect(const IoAddr& addr, CSockTestServer& server, SOCKET* peer) {
    // Cleared before the connect starts: cleared later, it could wipe out a connected notice that
    // had already come, and the wait below would never end.
    ResetEvent(s_benchEvent);
    uint32_t id;
    SocketConnect(&id, &addr, IBenchNotify, nullptr, nullptr, 0, BENCH_BUFFER, BENCH_BUFFER);
    *peer = server.Accept();
    IBenchSetBuffers(*peer);
    WaitForSingleObject(s_benchEvent, INFINITE);
    return s_benchSocket;
}

void IBenchEngineDisconnect(IoSocket* sock) {
    // The wait also uses up the auto-reset event, so no old disconnect notice is left to satisfy
    // the next case's wait.
    SocketDisconnect(sock, true);
    WaitForSingleObject(s_benchClosed, INFINITE);
}

// Seconds for 100 MB from a blocking sender to the receiver.
double IBenchReceiveOurs(CSockTestServer& server) {
    IoAddr addr = server.Addr();
    SOCKET peer;
    IoSocket* sock = IBenchEngineConnect(addr, server, &peer);
    // Still set from the connection. Without this the wait below would return at once and the time
    // would be close to zero.
    ResetEvent(s_benchEvent);
    s_benchReceived = 0;
    CBenchSender sender = {peer, BENCH_BYTES};
    double start = IBenchNow();
    HANDLE thread = IBenchThread(IBenchSendProc, &sender);
    WaitForSingleObject(s_benchEvent, INFINITE);
    // Taken when the last byte is counted, before the sender thread's exit and the disconnect,
    // which are not part of the transfer.
    double seconds = IBenchNow() - start;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    IBenchEngineDisconnect(sock);
    closesocket(peer);
    return seconds;
}

double IBenchReceivePeer(CSockTestServer& server) {
    IoAddr addr = server.Addr();
    SOCKET client = IBenchBlockingConnect(addr);
    SOCKET peer = server.Accept();
    IBenchSetBuffers(peer);
    s_benchReceived = 0;
    CBenchSender sender = {peer, BENCH_BYTES};
    CBenchSender receiver = {client, BENCH_BYTES};
    double start = IBenchNow();
    HANDLE thread = IBenchThread(IBenchSendProc, &sender);
    // Receives on this thread while the other one sends; with both on one thread, a blocking send
    // could fill the buffers with nobody reading.
    IBenchReceiveProc(&receiver);
    double seconds = IBenchNow() - start;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    closesocket(client);
    closesocket(peer);
    return seconds;
}

// Seconds for 100 MB from the sender to a blocking receiver. The engine's sender
// keeps at most 2 MB in flight (below the send buffer's cap): it has no way to
// learn its send buffer's level other than what the peer has read.
double IBenchSendOurs(CSockTestServer& server) {
    IoAddr addr = server.Addr();
    SOCKET peer;
    IoSocket* sock = IBenchEngineConnect(addr, server, &peer);
    s_benchReceived = 0;
    CBenchSender receiver = {peer, BENCH_BYTES};
    std::string chunk(64 << 10, 'y');
    double start = IBenchNow();
    HANDLE thread = IBenchThread(IBenchReceiveProc, &receiver);
    for (uint64_t sent = 0; sent < BENCH_BYTES; sent += chunk.size()) {
        // The check comes before the send: with exactly 2 MB unread another 64 KB chunk still goes
        // out. The counter cannot pass sent here, so the unsigned difference does not wrap.
        while (sent - s_benchReceived > (2u << 20))
            Sleep(1);
        SocketSend(sock, chunk.data(), uint32_t(chunk.size()));
    }
    // The clock stops when the reader has everything, not when the last chunk is handed to the
    // engine.
    WaitForSingleObject(thread, INFINITE);
    double seconds = IBenchNow() - start;
    CloseHandle(thread);
    IBenchEngineDisconnect(sock);
    closesocket(peer);
    return seconds;
}

double IBenchSendPeer(CSockTestServer& server) {
    IoAddr addr = server.Addr();
    SOCKET client = IBenchBlockingConnect(addr);
    SOCKET peer = server.Accept();
    IBenchSetBuffers(peer);
    s_benchReceived = 0;
    CBenchSender sender = {client, BENCH_BYTES};
    CBenchSender receiver = {peer, BENCH_BYTES};
    double start = IBenchNow();
    HANDLE thread = IBenchThread(IBenchReceiveProc, &receiver);
    IBenchSendProc(&sender);
    WaitForSingleObject(thread, INFINITE);
    double seconds = IBenchNow() - start;
    CloseHandle(thread);
    closesocket(client);
    closesocket(peer);
    return seconds;
}

// Seconds for the cycles of connect, connected, close.
double IBenchCyclesOurs(CSockTestServer& server) {
    IoAddr addr = server.Addr();
    s_benchCloseOnConnect = true;
    double start = IBenchNow();
    for (int cycle = 0; cycle < BENCH_CYCLES; ++cycle) {
        uint32_t id;
        SocketConnect(&id, &addr, IBenchNotify, nullptr, nullptr, 0, BENCH_BUFFER, BENCH_BUFFER);
        SOCKET peer = server.Accept();
        // Connected, refused by the owner, disconnected and deleted: two notices.
        WaitForSingleObject(s_benchClosed, INFINITE);
        closesocket(peer);
    }
    // IBenchEngineConnect needs this off: a refused connection does not set the event it waits
    // for.
    s_benchCloseOnConnect = false;
    return IBenchNow() - start;
}

double IBenchCyclesPeer(CSockTestServer& server) {
    IoAddr addr = server.Addr();
    double start = IBenchNow();
    for (int cycle = 0; cycle < BENCH_CYCLES; ++cycle) {
        SOCKET client = IBenchBlockingConnect(addr);
        SOCKET peer = server.Accept();
        // The client closes first, as in the engine's cycle.
        closesocket(client);
        closesocket(peer);
    }
    return IBenchNow() - start;
}

void IBenchRow(const char* name, double ours, double peer) {
    // Times are inverted into a throughput ratio: 0.5 s against 1.0 s prints 2.00.
    std::printf("%-34s | %9.3f | %9.3f | %6.2f\n", name, ours, peer, peer / ours);
}

} // namespace

int main() {
    s_benchEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_benchClosed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CSockTestServer server(256);
    std::printf("%-34s | %9s | %9s | %6s\n", "case (seconds, best of 5)", "engine", "blocking",
                "ratio");
    struct {
        const char* name;
        double (*ours)(CSockTestServer&);
        double (*peer)(CSockTestServer&);
    } const cases[] = {
        {"loopback 100 MB received", IBenchReceiveOurs, IBenchReceivePeer},
        {"loopback 100 MB sent", IBenchSendOurs, IBenchSendPeer},
        {"1,000 connect/close cycles", IBenchCyclesOurs, IBenchCyclesPeer},
    };
    for (const auto& c : cases) {
        double ours = 1e9, peer = 1e9;
        for (int round = 0; round < 5; ++round) {
            // The two sides alternate within a round, so a slow spell of the machine is likelier
            // to touch both. The smallest time of each is kept.
            double o = c.ours(server), p = c.peer(server);
            ours = o < ours ? o : ours;
            peer = p < peer ? p : peer;
        }
        IBenchRow(c.name, ours, peer);
    }
    return 0;
}
