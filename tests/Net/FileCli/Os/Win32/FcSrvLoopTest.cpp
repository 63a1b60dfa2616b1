// The file-server client over real loopback sockets of the socket engine, against
// file-server peers on 127.0.0.1, .2 and .3 (one per data centre). The seam answers
// the twelve names, sends each logical port (6112, 80) to the peer standing for it,
// and holds the clock, which the tests move and follow with the timer's ticks.
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Profile.h"
#include "Net/FileCli/FcSrvInt.h"
#include "Net/support/FcPeerServer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Numbers the fixtures of one process, so that each test gets an archive folder of its own.
uint32_t s_loopFolders;

struct LoopAttempt {
    uint32_t ms;
    uint32_t addr; // network order
    uint32_t port; // logical
};

// What the seam functions and the client's callbacks share with the test thread. They can run
// while a test is polling, so the tables and lists are read and written under lock.
struct LoopWorld {
    std::mutex lock;
    std::string names[FCSRV_NAMES];              // the address each name resolves to ("": none)
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> ports; // {addr, logical} -> real
    // The answer for an {address, logical port} pair missing from ports. SetUp points it at a port
    // without a listener, so a server with no peer refuses its connects at once instead of leaving
    // them to time out.
    uint16_t refusePort = 0;
    bool silentLookups = false; // names without an address never answer
    std::vector<LoopAttempt> attempts;
    std::vector<std::vector<uint32_t>> servers; // announcements
    struct File {
        uint32_t fileId, checksum, expanded;
        std::vector<uint8_t> data;
    };
    std::vector<File> files;
};
// The seam and callback signatures carry no pointer to the fixture, so they reach the running
// test's world through this. It has to be set before the client starts and outlive it.
LoopWorld* s_loopWorld;
// Atomic because the client reads it while the test thread moves it. It is not reset between
// tests, so they work with differences or from a t0 they took themselves.
std::atomic<uint32_t> s_loopClock{5000000};

uint32_t LoopGetMs() {
    return s_loopClock;
}

uint32_t LoopAddr(const char* ip) {
    IoAddr addr;
    std::string text(ip);
    std::u16string wide(text.begin(), text.end());
    EXPECT_TRUE(IoAddrFromString(&addr, wide.c_str(), 1));
    return addr.addr;
}

// The number starts after the four letters of "File" and ends at the first non-digit: "File12."
// gives 1 * 10 + 2 = 12, which reads names[11]. The lock covers only the table read and is
// released before proc runs, because std::mutex is not recursive and a callback that led to
// LoopConnectPort on the same thread would block on it.
void LoopLookup(uint32_t*, IoAddrLookupProc proc, const char16_t* name, uint32_t port,
                void* param) {
    // "File<n>.<domain>"
    uint32_t number = 0;
    for (const char16_t* p = name + 4; *p >= u'0' && *p <= u'9'; ++p)
        number = number * 10 + uint32_t(*p - u'0');
    std::string ip;
    {
        std::lock_guard<std::mutex> guard(s_loopWorld->lock);
        if (number >= 1 && number <= FCSRV_NAMES)
            ip = s_loopWorld->names[number - 1];
    }
    if (ip.empty()) {
        // Returning without calling proc leaves the lookup outstanding, whereas the call below
        // reports a finished lookup with no addresses. The shut-down test depends on that
        // difference.
        if (s_loopWorld->silentLookups)
            return;
        proc(param, name, 0, nullptr);
        return;
    }
    std::u16string wide(ip.begin(), ip.end());
    IoAddr addr;
    IoAddrFromString(&addr, wide.c_str(), port);
    proc(param, name, 1, &addr);
}

// The attempt is recorded before the port is chosen, so refused connects count as well. The record
// holds the logical port, which lets tests compare with 6112 and 80 whatever real ports the peers
// were given.
uint32_t LoopConnectPort(const IoAddr* addr, uint32_t port) {
    std::lock_guard<std::mutex> guard(s_loopWorld->lock);
    s_loopWorld->attempts.push_back({s_loopClock, addr->addr, port});
    auto it = s_loopWorld->ports.find({addr->addr, port});
    return it == s_loopWorld->ports.end() ? s_loopWorld->refusePort : it->second;
}

// The callback owns data: it copies the compressed bytes and then frees the buffer. The payload
// stays as it was sent; expanded is kept only as a number to compare.
uint32_t LoopOnFile(uint32_t fileId, uint32_t checksum, uint32_t expanded, uint32_t compressed,
                    uint8_t* data) {
    std::lock_guard<std::mutex> guard(s_loopWorld->lock);
    s_loopWorld->files.push_back({fileId, checksum, expanded, {data, data + compressed}});
    MemFree(data);
    return 1;
}
void LoopOnCancel(uint32_t) {}
void LoopOnServer(uint32_t program, uint32_t depList, uint32_t extra) {
    std::lock_guard<std::mutex> guard(s_loopWorld->lock);
    s_loopWorld->servers.push_back({program, depList, extra});
}
const FcSrvClientProcs s_loopProcs = {LoopOnFile, LoopOnCancel, LoopOnServer};

// Repeatable bytes: the same size and seed give the same data, so a test can rebuild what a peer
// sent instead of keeping a copy. Bits 16 to 23 are taken because the low bits of such a generator
// repeat after very short cycles.
std::vector<uint8_t> LoopPattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t k = 0; k < bytes; ++k) {
        x = x * 1103515245u + 12345u;
        out[k] = uint8_t(x >> 16);
    }
    return out;
}

class FcSrvLoop : public ::testing::Test {
protected:
    void SetUp() override {
        s_loopWorld = &m_world;
        OpenArchive(); // the port profile is archive file 1
        // A bound port nobody listens on: connects to it are refused.
        ASSERT_TRUE(m_refuser.Start("127.0.0.1", 0, false));
        m_world.refusePort = m_refuser.Port();
        FcSrvTestSeam seam = {};
        seam.getMs = LoopGetMs;
        seam.lookup = LoopLookup;
        seam.connectPort = LoopConnectPort;
        // Without the client's own timer, timed work waits for Tick(), so a test can move the
        // clock and count ticks exactly.
        seam.noTimer = true;
        FcSrvSetTestSeam(&seam);
    }
    // The order matters. The client goes first, while the seam, the world and the peers it may
    // still use exist; the peers' errors are read before the peers are destroyed; and s_loopWorld
    // is cleared last, since the callbacks go through it.
    void TearDown() override {
        if (m_initialized)
            FcSrvDestroy();
        FcSrvSetTestSeam(nullptr);
        for (auto& peer : m_peers)
            EXPECT_EQ(peer->Error(), "");
        m_peers.clear();
        if (m_archive)
            HandleClose(m_archive);
        s_loopWorld = nullptr;
    }

    // A peer for ip at a logical port; it answers the names given.
    CFcPeerServer* Peer(const char* ip, uint32_t logicalPort = FCSRV_DEFAULT_PORT,
                        bool listen = true) {
        // Port 0 lets the system pick a free port, which is then filed under the logical one. The
        // fixture owns the peer, and holding it by unique_ptr keeps the returned pointer valid
        // when m_peers grows. With listen false the port is bound but refuses connects.
        m_peers.push_back(std::make_unique<CFcPeerServer>());
        CFcPeerServer* peer = m_peers.back().get();
        EXPECT_TRUE(peer->Start(ip, 0, listen)) << ip;
        std::lock_guard<std::mutex> guard(m_world.lock);
        m_world.ports[{LoopAddr(ip), logicalPort}] = peer->Port();
        return peer;
    }
    void Name(uint32_t index, const char* ip) {
        std::lock_guard<std::mutex> guard(m_world.lock);
        m_world.names[index] = ip;
    }
    // Every name of a centre resolves to 127.0.0.(centre + 1).
    void NamesOfCentre(uint32_t centre) {
        // Indexed by name number less one: names 0, 3, 4 and 5 belong to centre 0, names 1 and 9
        // to 11 to centre 1, names 2 and 6 to 8 to centre 2. Tests that call Name(0) and Name(3)
        // therefore get two servers of one centre.
        static const uint8_t dcOf[FCSRV_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
        static const char* const ips[3] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
        for (uint32_t k = 0; k < FCSRV_NAMES; ++k) {
            if (dcOf[k] == centre)
                Name(k, ips[centre]);
        }
    }
    void Init() {
        FcSrvInitialize(0, &s_loopProcs);
        m_initialized = true;
    }
    void Destroy() {
        FcSrvDestroy();
        m_initialized = false;
    }
    static void Tick() { FcSrvTimerProc(nullptr); }
    // Callers hold the module's lock for the lookup and for as long as they use the result. The
    // result is null for an address the client has not learned.
    static FcServer* Server(const char* ip) {
        return FcSrvGetModule().servers.Find(THashKeyVal<uint32_t>(LoopAddr(ip)));
    }
    static bool Answered(const char* ip) {
        CCritSectLock lock(FcSrvGetModule().lock);
        FcServer* s = Server(ip);
        return s && (s->flags & FCSRV_FLAG_ANSWERED);
    }
    static bool InUse(const char* ip) {
        CCritSectLock lock(FcSrvGetModule().lock);
        // currSrv is tested first because with no current server and an unknown address both sides
        // would be null and compare equal.
        return FcSrvGetModule().currSrv && FcSrvGetModule().currSrv == Server(ip);
    }
    static bool NoneInUse() {
        CCritSectLock lock(FcSrvGetModule().lock);
        return !FcSrvGetModule().currSrv;
    }
    // Known, with neither a socket nor a connect: ready for the next try.
    static bool Idle(const char* ip) {
        CCritSectLock lock(FcSrvGetModule().lock);
        FcServer* s = Server(ip);
        return s && !s->sock && !s->connectingId;
    }
    // Also true before a connect has begun, so tests pair it with the number of attempts they
    // expect.
    static bool Settled() {
        CCritSectLock lock(FcSrvGetModule().lock);
        return !FcSrvGetModule().connecting;
    }
    size_t Attempts() {
        std::lock_guard<std::mutex> guard(m_world.lock);
        return m_world.attempts.size();
    }
    std::vector<std::vector<uint32_t>> Announced() {
        std::lock_guard<std::mutex> guard(m_world.lock);
        return m_world.servers;
    }
    HArchive OpenArchive() {
        std::u16string path = m_folder.Path(u"Kv.dat");
        uint32_t error = 0;
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(m_archive);
        // The client is never handed m_archive; it gets to its profile through the default
        // archive.
        ArchiveSetDefault(m_archive);
        return m_archive;
    }

    LoopWorld m_world;
    CFcPeerServer m_refuser;
    std::vector<std::unique_ptr<CFcPeerServer>> m_peers;
    bool m_initialized = false;
    HArchive m_archive = nullptr;
    // A folder per test: an archive just closed may still be open for a moment.
    std::string m_tag = "fcsrv" + std::to_string(s_loopFolders++);
    // Must stay below m_tag: members are initialised in the order of declaration, and this one
    // reads the tag's text.
    CIoTestFolder m_folder{m_tag.c_str()};
};

// All three peers hold back their answers, so the test decides which comes first and how old the
// connect is by then. An answer after 150 ms is taken without waiting for the other centres; the
// next test shows that one after 260 ms is not.
TEST_F(FcSrvLoop, FastAnswerIsTakenAtOnceAndTheOthersClosed) {
    CFcPeerServer* peers[3] = {Peer("127.0.0.1"), Peer("127.0.0.2"), Peer("127.0.0.3")};
    for (uint32_t dc = 0; dc < 3; ++dc) {
        NamesOfCentre(dc);
        peers[dc]->HoldInfo();
        peers[dc]->SetInfo(0x4097 + dc, 0x600 + dc, 0x70 + dc);
    }
    Init();
    EXPECT_EQ(FcSrvGetState(), uint32_t(FILECLI_STATE_SERVERS_KNOWN));
    // One connect per centre, with the 21 connect bytes.
    ASSERT_TRUE(IoTestWaitFor([&] {
        return peers[0]->ConnectBytesOk() && peers[1]->ConnectBytesOk() &&
               peers[2]->ConnectBytesOk();
    }, 10000));
    // Twelve names resolve to three addresses, so names that share an address must not bring extra
    // connects.
    EXPECT_EQ(Attempts(), 3u);
    s_loopClock += 150;
    peers[2]->Release();
    ASSERT_TRUE(IoTestWaitFor([] { return InUse("127.0.0.3"); }, 10000));
    EXPECT_EQ(FcSrvGetState(), uint32_t(FILECLI_STATE_CONNECTED));
    // Announced once the lock is let go.
    ASSERT_TRUE(IoTestWaitFor([&] { return !Announced().empty(); }, 10000));
    // The callback's order differs from SetInfo's: for centre 2, SetInfo(0x4099, 0x602, 0x72) is
    // announced as 0x602, 0x4099, 0x72. One entry in the list also shows that the losing servers
    // were not announced.
    EXPECT_EQ(Announced(), (std::vector<std::vector<uint32_t>>{{0x602, 0x4099, 0x72}}));
    // Every other connection ends.
    EXPECT_TRUE(IoTestWaitFor([&] { return peers[0]->Closed() && peers[1]->Closed(); }, 10000));
    EXPECT_EQ(peers[2]->Closed(), 0u);
}

TEST_F(FcSrvLoop, SlowAnswersWaitUntilEveryCentreIsHeardFrom) {
    CFcPeerServer* peers[3] = {Peer("127.0.0.1"), Peer("127.0.0.2"), Peer("127.0.0.3")};
    for (uint32_t dc = 0; dc < 3; ++dc) {
        NamesOfCentre(dc);
        peers[dc]->HoldInfo();
    }
    peers[1]->SetInfo(1, 0x261, 0);
    Init();
    ASSERT_TRUE(IoTestWaitFor([&] {
        return peers[0]->Connections() && peers[1]->Connections() && peers[2]->Connections();
    }, 10000));
    s_loopClock += 260;
    peers[1]->Release();
    // The answer has to be handled before the clock moves again, or it could be timed at 300 ms
    // instead of 260.
    ASSERT_TRUE(IoTestWaitFor([] { return Answered("127.0.0.2"); }, 10000));
    s_loopClock += 40;
    peers[0]->Release();
    ASSERT_TRUE(IoTestWaitFor([] { return Answered("127.0.0.1"); }, 10000));
    EXPECT_TRUE(NoneInUse());
    Tick();
    EXPECT_TRUE(NoneInUse());
    // The silent centre counts as heard from once its attempt is 3,001 ms old.
    s_loopClock += 3000 - 300;
    Tick();
    EXPECT_TRUE(NoneInUse());
    s_loopClock += 1;
    Tick();
    EXPECT_TRUE(InUse("127.0.0.2"));
    EXPECT_EQ(Announced(), (std::vector<std::vector<uint32_t>>{{0x261, 1, 0}}));
    EXPECT_TRUE(IoTestWaitFor([&] { return peers[0]->Closed() && peers[2]->Closed(); }, 10000));
}

// Two limits show here: 5,000 ms between connects within a centre and 10,000 ms between connects
// to one server. The first server is tried at 0, the second at 5,000, the first again at 10,000 on
// its other port, and so on; at 4,999 and 9,999 nothing is due yet.
TEST_F(FcSrvLoop, ConnectsArePacedPerCentreAndPerServer) {
    // Two servers in centre 0, both refusing on both ports; the other names fail.
    Name(0, "127.0.0.1");
    Name(3, "127.0.0.4");
    uint32_t t0 = s_loopClock;
    Init();
    struct Step {
        uint32_t atMs;   // after t0
        size_t attempts; // in total once the tick ran
    };
    const Step steps[] = {{0, 1}, {4999, 1}, {5000, 2}, {9999, 2}, {10000, 3}, {15000, 4}, {20000, 5}};
    for (const Step& step : steps) {
        s_loopClock = t0 + step.atMs;
        // The attempt at 0 comes from Init itself, so that step needs no tick.
        if (step.atMs)
            Tick();
        ASSERT_TRUE(IoTestWaitFor([&] { return Settled() && Attempts() == step.attempts; }, 10000))
            << step.atMs << " " << Attempts();
    }
    // Held to the end of the test, so Attempts(), which takes the same mutex, must not be called
    // below.
    std::lock_guard<std::mutex> guard(m_world.lock);
    ASSERT_EQ(m_world.attempts.size(), 5u);
    // The lookups ran in a random order: either server may be first.
    const uint32_t a = m_world.attempts[0].addr;
    const uint32_t b = a == LoopAddr("127.0.0.1") ? LoopAddr("127.0.0.4") : LoopAddr("127.0.0.1");
    const LoopAttempt want[] = {{t0, a, 6112},          {t0 + 5000, b, 6112}, {t0 + 10000, a, 80},
                                {t0 + 15000, b, 80}, {t0 + 20000, a, 6112}};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(m_world.attempts[k].ms, want[k].ms) << k;
        EXPECT_EQ(m_world.attempts[k].addr, want[k].addr) << k;
        EXPECT_EQ(m_world.attempts[k].port, want[k].port) << k;
    }
}

TEST_F(FcSrvLoop, PortFallbackIsKeptInTheProfile) {
    Name(0, "127.0.0.1");
    Peer("127.0.0.1", FCSRV_DEFAULT_PORT, false); // refuses
    CFcPeerServer* on80 = Peer("127.0.0.1", FCSRV_FALLBACK_PORT);
    Init();
    EXPECT_EQ(FileCliGetClientPort(), FCSRV_DEFAULT_PORT);
    ASSERT_TRUE(IoTestWaitFor([&] { return Settled() && Attempts() == 1; }, 10000));
    // The only server may be tried again 10,000 ms after its refused connect, now on the fallback
    // port.
    s_loopClock += 10000;
    Tick();
    ASSERT_TRUE(IoTestWaitFor([] { return InUse("127.0.0.1"); }, 10000));
    EXPECT_EQ(on80->Connections(), 1u);
    EXPECT_EQ(FileCliGetClientPort(), FCSRV_FALLBACK_PORT);
    // Written 17 ticks later.
    for (int k = 0; k < 16; ++k)
        Tick();
    // The clock stands still through these ticks, so the delay before writing is counted in ticks,
    // not in milliseconds.
    EXPECT_FALSE(FileExistsId(m_archive, FCSRV_PROFILE_FILE_ID, 0));
    Tick();
    EXPECT_TRUE(FileExistsId(m_archive, FCSRV_PROFILE_FILE_ID, 0));
    HProfile profile = ProfileCreate();
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(FCSRV_PROFILE_FILE_ID, path);
    ASSERT_TRUE(ProfileLoad(profile, path));
    EXPECT_EQ(ProfileGetUnsigned(profile, u"File", u"ClientPort", 0, 0), FCSRV_FALLBACK_PORT);
    HandleClose(profile);
    // The next start begins with the saved port.
    Destroy();
    Init();
    EXPECT_EQ(FileCliGetClientPort(), FCSRV_FALLBACK_PORT);
}

// A failed connect flips the server's port: the default and the fallback alternate,
// and a saved port of any other number falls back to the fallback first.
TEST_F(FcSrvLoop, FailedConnectsAlternateFromTheSavedPort) {
    struct Case {
        uint32_t saved;
        uint32_t tried[3];
    };
    const Case cases[] = {
        {FCSRV_DEFAULT_PORT, {6112, 80, 6112}},
        {FCSRV_FALLBACK_PORT, {80, 6112, 80}},
        {7000, {7000, 80, 6112}},
        {81, {81, 80, 6112}},
    };
    Name(0, "127.0.0.1"); // nobody listens: every connect is refused
    // Each case is a full run of the client. The profile must be saved before Init, which reads
    // the port from it, and Destroy drops the pacing, so the next case's first connect needs no
    // clock step.
    for (const Case& c : cases) {
        HProfile profile = ProfileCreate();
        ProfileSetUnsigned(profile, u"File", u"ClientPort", c.saved, 0);
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(FCSRV_PROFILE_FILE_ID, path);
        ASSERT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
        {
            std::lock_guard<std::mutex> guard(m_world.lock);
            m_world.attempts.clear();
        }
        Init();
        EXPECT_EQ(FileCliGetClientPort(), c.saved);
        for (size_t k = 0; k < 3; ++k) {
            if (k) {
                s_loopClock += 10000;
                Tick();
            }
            ASSERT_TRUE(IoTestWaitFor([&] { return Settled() && Attempts() == k + 1; }, 10000))
                << c.saved << " " << k;
        }
        // The client is shut down before the lock is taken, because a seam call still running
        // would need that lock to finish.
        Destroy();
        std::lock_guard<std::mutex> guard(m_world.lock);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(m_world.attempts[k].port, c.tried[k]) << c.saved << " " << k;
    }
}

// Shut-down waits for lookups that never answer 10 s of the clock, not for ever; the
// client then starts again from nothing.
TEST_F(FcSrvLoop, ShutDownGivesUpOnLookupsThatNeverAnswer) {
    m_world.silentLookups = true;
    Name(0, "127.0.0.1");
    Peer("127.0.0.1");
    Init();
    ASSERT_TRUE(IoTestWaitFor([] { return InUse("127.0.0.1"); }, 10000));
    CLogCapture log;
    const uint32_t t0 = s_loopClock;
    // Cleared before the thread starts, so TearDown does not destroy the client a second time,
    // even when the test leaves early through FAIL.
    m_initialized = false;
    std::atomic<bool> done{false};
    // FcSrvDestroy blocks until the clock has moved 10,000 ms, and this thread is the one that
    // moves it, so the call needs a thread of its own.
    std::thread destroyer([&] {
        FcSrvDestroy();
        done = true;
    });
    for (uint32_t atMs : {0u, 9999u}) {
        s_loopClock = t0 + atMs;
        IoSleep(200);
        EXPECT_FALSE(done) << atMs;
    }
    s_loopClock = t0 + 10000;
    bool ended = IoTestWaitFor([&] { return done.load(); }, 10000);
    if (!ended) {
        // Joining would hang, and destroying a std::thread that is still joinable ends the
        // process.
        destroyer.detach();
        FAIL() << "shut-down still waits";
    }
    destroyer.join();
    EXPECT_NE(log.Take().find("FcSrvDestroy: gave up after 10000 ms"), std::string::npos);
    {
        std::lock_guard<std::mutex> guard(m_world.lock);
        // Names without an address now report failure, so the second run leaves no lookup open
        // that TearDown would have to wait for on a clock nobody moves.
        m_world.silentLookups = false;
    }
    Init();
    EXPECT_TRUE(IoTestWaitFor([] { return InUse("127.0.0.1"); }, 10000));
}

TEST_F(FcSrvLoop, FilesArriveThenSilenceDropsTheServer) {
    Name(0, "127.0.0.1");
    CFcPeerServer* peer = Peer("127.0.0.1");
    peer->SetInfo(0x4097, 0x600, 0);
    peer->SetDataMessageBytes(5000);
    // The sizes add up to 132,779 bytes, the figure used for the acknowledgements below. With
    // 5,000 bytes a message, the files cover one message, many messages and a single byte.
    const uint32_t sizes[] = {10, 100000, 1, 32768};
    for (uint32_t k = 0; k < 4; ++k)
        peer->AddFile(0x100 + k, {LoopPattern(sizes[k], k), sizes[k] * 2, 0xC0DE0000 + k});
    Init();
    ASSERT_TRUE(IoTestWaitFor([] { return InUse("127.0.0.1"); }, 10000));
    FcSrvSetActive(true);
    const FcSrvRequest requests[] = {{0x100, 0}, {0x101, 0}, {0x102, 0x55}, {0x103, 0}};
    FcSrvSendRequest(4, requests);
    ASSERT_TRUE(IoTestWaitFor([&] {
        std::lock_guard<std::mutex> guard(m_world.lock);
        return m_world.files.size() == 4;
    }, 20000));
    {
        std::lock_guard<std::mutex> guard(m_world.lock);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(m_world.files[k].fileId, 0x100 + k);
            EXPECT_EQ(m_world.files[k].checksum, 0xC0DE0000 + k);
            EXPECT_EQ(m_world.files[k].expanded, sizes[k] * 2);
            EXPECT_TRUE(m_world.files[k].data == LoopPattern(sizes[k], k)) << k;
        }
    }
    // The request went out whole, with the old version of the third file.
    std::vector<FcPeerMsg> got = peer->Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].id, FCSRV_MSG_REQUEST);
    EXPECT_EQ(got[0].seq, 0xF2);
    // Four requests of 8 bytes each, a file id followed by the old version. The third one's old
    // version is at 2 * 8 + 4 = 20.
    ASSERT_EQ(got[0].body.size(), 32u);
    uint32_t old;
    std::memcpy(&old, got[0].body.data() + 20, 4);
    EXPECT_EQ(old, 0x55u);
    // Acknowledged a window at a time: all but the last part of a window.
    uint64_t acked = 0;
    for (const FcPeerMsg& m : got) {
        if (m.id == FCSRV_MSG_ACK) {
            uint32_t bytes;
            std::memcpy(&bytes, m.body.data(), 4);
            acked += bytes;
        }
    }
    EXPECT_LE(acked, 132779u);
    // (The window may have doubled on the way: every round trip was fast.)
    EXPECT_GT(acked, 132779u - 32768u);

    // Active: 30 s without data drops the server.
    s_loopClock += 29999;
    Tick();
    EXPECT_TRUE(InUse("127.0.0.1"));
    s_loopClock += 1;
    Tick();
    EXPECT_TRUE(NoneInUse());
    EXPECT_TRUE(IoTestWaitFor([&] { return peer->Closed() == 1; }, 10000));
    EXPECT_EQ(Announced().back(), (std::vector<uint32_t>{0, 0, 0}));
    // Leaving use and closing the socket are separate steps. The clock may move on only when the
    // old socket is gone, or the tick could find the server not ready for a new try.
    ASSERT_TRUE(IoTestWaitFor([] { return Idle("127.0.0.1"); }, 10000));

    // Back after 10 s; idle, a keep-alive goes out after 300 s and 360 s drops it.
    s_loopClock += 10000;
    Tick();
    ASSERT_TRUE(IoTestWaitFor([] { return InUse("127.0.0.1"); }, 10000));
    FcSrvSetActive(false);
    s_loopClock += 300000;
    Tick();
    ASSERT_TRUE(IoTestWaitFor([&] {
        std::vector<FcPeerMsg> all = peer->Received();
        return !all.empty() && all.back().id == FCSRV_MSG_KEEPALIVE;
    }, 10000));
    // Sending the keep-alive does not restart the count: at 300,000 + 59,999 ms the server is
    // still in use, and at 360,000 ms it is dropped.
    s_loopClock += 59999;
    Tick();
    EXPECT_TRUE(InUse("127.0.0.1"));
    s_loopClock += 1;
    Tick();
    EXPECT_TRUE(NoneInUse());
}

TEST_F(FcSrvLoop, ProtocolErrorDropsTheConnectionUntilTheNextTry) {
    Name(0, "127.0.0.1");
    CFcPeerServer* peer = Peer("127.0.0.1");
    peer->AddFile(0x100, {LoopPattern(3000, 9), 3000, 1});
    // A header for a file nobody asked for.
    peer->SetRawAfterInfo({0xF1, FCSRV_MSG_FILE_HEADER, 20, 0, 0x99, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                           0, 0, 0, 0, 0, 0});
    Init();
    ASSERT_TRUE(IoTestWaitFor([&] { return peer->Closed() == 1; }, 10000));
    ASSERT_TRUE(IoTestWaitFor([] { return Idle("127.0.0.1"); }, 10000));
    EXPECT_TRUE(NoneInUse());
    // The clock has stood still since the first connect, so the broken connection gets no quicker
    // retry than a refused one: nothing at 9,999 ms, a second connect at 10,000 ms.
    s_loopClock += 9999;
    Tick();
    EXPECT_EQ(peer->Connections(), 1u);
    s_loopClock += 1;
    Tick();
    ASSERT_TRUE(IoTestWaitFor([] { return InUse("127.0.0.1"); }, 10000));
    EXPECT_EQ(peer->Connections(), 2u);
    // A normal download over the new connection shows that the error left nothing behind that
    // blocks later requests.
    const FcSrvRequest request = {0x100, 0};
    FcSrvSendRequest(1, &request);
    ASSERT_TRUE(IoTestWaitFor([&] {
        std::lock_guard<std::mutex> guard(m_world.lock);
        return m_world.files.size() == 1;
    }, 10000));
}

} // namespace
