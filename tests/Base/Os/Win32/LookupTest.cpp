/*
 * Drives the asynchronous host-name lookup through its whole life: start, host table, rejected
 * names, cancel, stop, restart and process exit. A test starts lookups with a distinct param each,
 * and the lookup thread answers by calling a procedure here, which copies what it got into a
 * shared list under a lock. The test thread waits until the list is long enough and then picks
 * results by param. To make cancel and stop meet unfinished work, a test first holds the lookup
 * thread inside a procedure with an event, queues more lookups behind it and then sets the event.
 */
#include "Base/Os/ExeAddr.h"
#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Os/Win32/WindowTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// One call of a lookup procedure. Name and addresses are copied into strings of its own, so a test
// can read them after the procedure has returned.
struct CLookupResult {
    uintptr_t param;
    std::u16string name;
    std::vector<std::string> addrs; // "a.b.c.d:port"
    DWORD thread;
};

// Guards the result list, which the lookup thread appends to while the test thread counts and
// searches it.
std::mutex s_lookupResultLock;
std::vector<CLookupResult> s_lookupResults;
HANDLE s_lookupBlockEvent; // while set up, the procedure for param 1000 waits on it
// Set just before the procedure starts to wait, so a test knows that the lookup thread is held.
std::atomic<bool> s_lookupBlocked;

// Runs on the lookup thread and records the call. The result is appended last, so a call held by
// the event is not counted until it is released.
void ILookupTestProc(void* param, const char16_t* name, uint32_t count, const IoAddr* addrs) {
    CLookupResult result = {uintptr_t(param), name, {}, GetCurrentThreadId()};
    // A failed or cancelled lookup must come with a null address pointer, not one to an empty
    // array.
    if (!count) {
        EXPECT_EQ(addrs, nullptr);
    }
    for (uint32_t index = 0; index < count; ++index) {
        char16_t text[32];
        uint32_t length = IoAddrToString(&addrs[index], text, 32, IOADDR_FORMAT_ADDR_PORT);
        result.addrs.emplace_back(text, text + length);
    }
    // The wait is bounded to 20 seconds, so a test that fails before setting the event does not
    // hold the thread for good.
    if (uintptr_t(param) == 1000 && s_lookupBlockEvent) {
        s_lookupBlocked = true;
        WaitForSingleObject(s_lookupBlockEvent, 20000);
    }
    // Taken only after the wait. Held during it, the lock would block ICount on the test thread.
    std::lock_guard<std::mutex> lock(s_lookupResultLock);
    s_lookupResults.push_back(result);
}

// A second procedure, so that cancelling by procedure can be told apart.
void ILookupOtherProc(void* param, const char16_t* name, uint32_t count, const IoAddr* addrs) {
    // The shift shows in the result which procedure was called: param 4 is recorded as 504.
    ILookupTestProc(reinterpret_cast<void*>(uintptr_t(param) + 500), name, count, addrs);
}

// Runs the stop on a thread of its own, because it waits without limit and the test thread must
// stay free to set the event that lets it finish.
DWORD WINAPI ILookupStopProc(void*) {
    IoAddrLookupStop(INFINITE);
    return 0;
}

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(s_lookupResultLock);
        s_lookupResults.clear();
    }
    void TearDown() override {
        if (s_lookupBlockEvent) {
            SetEvent(s_lookupBlockEvent);
            // Let the blocked procedure finish before the event goes.
            IoTestWaitFor([] { return IoGetPerfCounter(IOPERF_LOOKUPS_PENDING) == 0; });
            CloseHandle(s_lookupBlockEvent);
            s_lookupBlockEvent = nullptr;
        }
        // Left true, it would let the next IBlockLookupThread return before its procedure is
        // really held.
        s_lookupBlocked = false;
    }
    static size_t ICount() {
        std::lock_guard<std::mutex> lock(s_lookupResultLock);
        return s_lookupResults.size();
    }
    // Waits for at least `count` calls, so a surplus call passes here. Tests that care compare
    // ICount exactly afterwards.
    static bool IWaitCount(size_t count, uint32_t ms = 10000) {
        return IoTestWaitFor([&] { return ICount() >= count; }, ms);
    }
    // Expects exactly one call for the param, so both a missing and a doubled completion fail the
    // test. The caller still gets a value then: an empty result or the last match.
    static CLookupResult IFind(uintptr_t param) {
        std::lock_guard<std::mutex> lock(s_lookupResultLock);
        size_t found = 0;
        CLookupResult result = {};
        for (const CLookupResult& r : s_lookupResults) {
            if (r.param == param) {
                result = r;
                ++found;
            }
        }
        EXPECT_EQ(found, 1u) << "calls for param " << param;
        return result;
    }
    // Occupies the lookup thread inside a procedure, so that later lookups stay
    // pending (their WinSock completions wait in the window's queue).
    static void IBlockLookupThread() {
        // Created before the lookup starts, since the procedure reads the handle on the other
        // thread. Manual reset keeps it signalled once set, so the second SetEvent in TearDown
        // does no harm.
        s_lookupBlockEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        uint32_t id;
        IoAddrLookup(&id, ILookupTestProc, u"localhost", 1, reinterpret_cast<void*>(1000));
        ASSERT_TRUE(IoTestWaitFor([] { return s_lookupBlocked.load(); }));
    }
};

// The suffix is read with C-style prefixes: 0x50 is 80 and 010 is octal 8. A suffix of 0, an empty
// one and one that is no number fall back to the default, 6112.
TEST_F(LookupTest, LocalhostResolvesWithThePortOfTheSuffixOrTheDefault) {
    struct {
        const char16_t* name;
        uint32_t defaultPort;
        const char* addr;
    } const cases[] = {
        {u"localhost", 6112, "127.0.0.1:6112"},
        {u"localhost:8080", 6112, "127.0.0.1:8080"},
        {u"localhost:0x50", 6112, "127.0.0.1:80"},
        {u"localhost:010", 6112, "127.0.0.1:8"},
        {u"localhost:0", 6112, "127.0.0.1:6112"},
        {u"localhost:", 6112, "127.0.0.1:6112"},
        {u"localhost:junk", 6112, "127.0.0.1:6112"},
        {u"LocalHost:21", 6112, "127.0.0.1:21"},
    };
    // The counter runs on across tests, so only its growth is compared.
    int32_t started = IoGetPerfCounter(IOPERF_LOOKUPS_STARTED);
    uint32_t lastId = 0;
    uintptr_t param = 0;
    for (const auto& c : cases) {
        uint32_t id = 0;
        IoAddrLookup(&id, ILookupTestProc, c.name, c.defaultPort, reinterpret_cast<void*>(++param));
        // Ids are odd and grow by two, so none is 0, which IoAddrLookupCancel takes as every
        // lookup of a procedure.
        EXPECT_EQ(id & 1, 1u);
        if (lastId) {
            EXPECT_EQ(id, lastId + 2);
        }
        lastId = id;
    }
    EXPECT_EQ(IoGetPerfCounter(IOPERF_LOOKUPS_STARTED), started + int32_t(param));
    ASSERT_TRUE(IWaitCount(param));
    param = 0;
    for (const auto& c : cases) {
        CLookupResult result = IFind(++param);
        EXPECT_EQ(result.name, c.name);
        EXPECT_THAT(result.addrs, ::testing::Contains(c.addr)) << c.addr;
        for (const std::string& addr : result.addrs)
            EXPECT_THAT(addr, ::testing::EndsWith(std::string(c.addr).substr(9)));
        EXPECT_NE(result.thread, GetCurrentThreadId());
    }
    EXPECT_TRUE(IoTestWaitFor([] { return IoGetPerfCounter(IOPERF_LOOKUPS_PENDING) == 0; }));
    char16_t names[1024];
    ThreadGetNames(names, 1024);
    EXPECT_NE(std::u16string(names).find(u"ExeLookup\n"), std::u16string::npos);
    // The window must belong to the thread that called the procedures.
    HWND window = TestFindOwnWindow("IoLookupWnd", "IoLookupWnd");
    ASSERT_TRUE(window);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), IFind(1).thread);
}

TEST_F(LookupTest, NamesOfTheHostTableAreAnsweredWithTheirAddressAndPort) {
    CLogCapture log;
    EXPECT_EQ(IoAddrSetHostTable(u"File1.servers.example=127.0.0.1:7001; auth.example=127.0.0.2;"
                                 u"bad-entry;=127.0.0.1;x.example=no.address;y.example=0.0.0.0;"
                                 u"localhost=127.0.0.3"),
              3u);
    std::string text = log.Take();
    EXPECT_THAT(text, HasSubstr("Name-lookup setting skipped: bad-entry"));
    EXPECT_THAT(text, HasSubstr("Name-lookup setting skipped: x.example=no.address"));
    EXPECT_THAT(text, HasSubstr("Name-lookup setting skipped: y.example=0.0.0.0"));
    struct {
        const char16_t* name;
        const char* addr;
    } const cases[] = {
        {u"file1.SERVERS.example", "127.0.0.1:7001"}, // the entry's port wins
        {u"File1.servers.example:9", "127.0.0.1:7001"},
        {u"auth.example", "127.0.0.2:6112"},
        {u"auth.example:99", "127.0.0.2:99"},
        {u"localhost", "127.0.0.3:6112"},
    };
    uintptr_t param = 0;
    for (const auto& c : cases) {
        uint32_t id = 0;
        IoAddrLookup(&id, ILookupTestProc, c.name, 6112, reinterpret_cast<void*>(++param));
    }
    ASSERT_TRUE(IWaitCount(param));
    param = 0;
    for (const auto& c : cases) {
        CLookupResult result = IFind(++param);
        EXPECT_EQ(result.name, c.name);
        // The whole list is compared, as a table entry yields exactly one address, even for
        // localhost.
        EXPECT_EQ(result.addrs, std::vector<std::string>{c.addr}) << c.addr;
    }
    // Cleared: the names go to the resolver again.
    EXPECT_EQ(IoAddrSetHostTable(nullptr), 0u);
    uint32_t id = 0;
    IoAddrLookup(&id, ILookupTestProc, u"localhost", 6112, reinterpret_cast<void*>(50));
    // param is still 5, so this waits for the sixth call.
    ASSERT_TRUE(IWaitCount(param + 1));
    EXPECT_THAT(IFind(50).addrs, ::testing::Contains("127.0.0.1:6112"));
}

// A rejected name still completes through the procedure, with no address, so a caller can count on
// one call per lookup.
TEST_F(LookupTest, BadNamesCompleteOnceWithNoAddress) {
    std::u16string longName(200, u'a');
    std::u16string justTooLong = u"localhost:" + std::u16string(118, u'0'); // 128 characters
    // Its zeros read as port 0, so the default port applies and the lookup succeeds.
    std::u16string justFits = u"localhost:" + std::u16string(117, u'0'); // 127 characters
    struct {
        std::u16string name;
        uint32_t defaultPort;
        size_t addrs;
    } const cases[] = {
        {u"", 80, 0},
        {u":", 80, 0},
        {u":80", 80, 0},
        {longName, 80, 0},
        {justTooLong, 80, 0},
        {justFits, 80, 1},
        {u"localhost:70000", 80, 0},
        {u"localhost", 65536, 0},
        {u"no-such-host.invalid", 80, 0},
    };
    CLogCapture log;
    uintptr_t param = 0;
    for (const auto& c : cases) {
        uint32_t id;
        IoAddrLookup(&id, ILookupTestProc, c.name.c_str(), c.defaultPort,
                     reinterpret_cast<void*>(++param));
    }
    // Taken before any wait: rejections have to be logged by the time IoAddrLookup returns.
    std::string logged = log.Take();
    EXPECT_THAT(logged, HasSubstr("Error: Host name not looked up: :80\n"));
    size_t rejected = 0;
    for (size_t at = 0; (at = logged.find("Host name not looked up", at)) != std::string::npos; ++at)
        ++rejected;
    // Nine cases less the two that reach the resolver, justFits and no-such-host.invalid.
    EXPECT_EQ(rejected, 7u);
    // The .invalid name has to fail in the resolver, which can take long, hence the larger limit.
    ASSERT_TRUE(IWaitCount(param, 30000));
    param = 0;
    for (const auto& c : cases) {
        CLookupResult result = IFind(++param);
        EXPECT_EQ(result.addrs.size(), c.addrs) << param;
        // The caller's text comes back, cut to 127 characters.
        EXPECT_EQ(result.name, c.name.substr(0, 127)) << param;
    }
    Sleep(100); // no second call comes late
    EXPECT_EQ(ICount(), param);
}

TEST_F(LookupTest, ProcedureMayStartAnotherLookup) {
    // Static, because a member function of a local struct cannot use the automatic variables of
    // the test.
    static uint32_t chainedId;
    struct CChain {
        static void Proc(void* param, const char16_t* name, uint32_t count, const IoAddr* addrs) {
            IoAddrLookup(&chainedId, ILookupTestProc, u"localhost:99", 1, reinterpret_cast<void*>(2));
            ILookupTestProc(param, name, count, addrs);
        }
    };
    uint32_t id;
    IoAddrLookup(&id, CChain::Proc, u"localhost", 1, reinterpret_cast<void*>(1));
    ASSERT_TRUE(IWaitCount(2));
    // Safe to read now: the lookup thread wrote it before recording param 1, and both results have
    // been seen under the lock.
    EXPECT_EQ(chainedId, id + 2);
    EXPECT_THAT(IFind(2).addrs, ::testing::Contains("127.0.0.1:99"));
}

TEST_F(LookupTest, CancelEndsPendingLookupsOnceAndKeepsTheirBuffersUntilWinSockIsDone) {
    IBlockLookupThread();
    // Buffers of earlier tests may still be parked, so the counts below are relative to this one.
    uint32_t parked = IoAddrLookupTestParkedCount();
    uint32_t ids[4];
    IoAddrLookup(&ids[0], ILookupTestProc, u"localhost", 1, reinterpret_cast<void*>(1));
    IoAddrLookup(&ids[1], ILookupTestProc, u"localhost", 1, reinterpret_cast<void*>(2));
    IoAddrLookup(&ids[2], ILookupTestProc, u"localhost", 1, reinterpret_cast<void*>(3));
    IoAddrLookup(&ids[3], ILookupOtherProc, u"localhost", 1, reinterpret_cast<void*>(4));
    IoAddrLookupCancel(ILookupTestProc, ids[1]);  // one by id
    IoAddrLookupCancel(ILookupOtherProc, ids[0]); // another procedure's id: nothing
    EXPECT_EQ(IoAddrLookupTestParkedCount(), parked + 1);
    IoAddrLookupCancel(ILookupTestProc, 0); // all the rest of this procedure
    IoAddrLookupCancel(ILookupTestProc, 0); // nothing left to cancel
    // One by id plus params 1 and 3 makes three. The held lookup for param 1000 has the same
    // procedure, but it is already being delivered and is not cancelled.
    EXPECT_EQ(IoAddrLookupTestParkedCount(), parked + 3);

    SetEvent(s_lookupBlockEvent);
    // The held call, three cancelled ones and the one of the other procedure.
    ASSERT_TRUE(IWaitCount(5));
    for (uintptr_t param : {1, 2, 3})
        EXPECT_TRUE(IFind(param).addrs.empty()) << param;
    // Param 4 through ILookupOtherProc: neither cancel of the first procedure touched it.
    EXPECT_FALSE(IFind(504).addrs.empty());
    EXPECT_FALSE(IFind(1000).addrs.empty());
    // WinSock's own completions arrive after all and free the kept buffers.
    EXPECT_TRUE(IoTestWaitFor([&] { return IoAddrLookupTestParkedCount() == parked; }));
    Sleep(100);
    EXPECT_EQ(ICount(), 5u);
    // A delivered lookup is not affected by a later cancel.
    IoAddrLookupCancel(ILookupOtherProc, 0);
    Sleep(50);
    EXPECT_EQ(ICount(), 5u);
}

TEST_F(LookupTest, StopCompletesPendingLookupsEndsTheThreadAndALaterLookupStartsIt) {
    IBlockLookupThread();
    uint32_t id;
    IoAddrLookup(&id, ILookupTestProc, u"localhost", 1, reinterpret_cast<void*>(1));
    IoAddrLookup(&id, ILookupTestProc, u"localhost", 1, reinterpret_cast<void*>(2));
    IoAddrLookupCancel(ILookupTestProc, id);
    HANDLE stopper = CreateThread(nullptr, 0, ILookupStopProc, nullptr, 0, nullptr);
    Sleep(50); // the quit message is queued behind the blocked procedure
    SetEvent(s_lookupBlockEvent);
    ASSERT_EQ(WaitForSingleObject(stopper, 10000), WAIT_OBJECT_0);
    CloseHandle(stopper);
    // Counted without waiting: when the stop returns, the held call and both queued lookups must
    // have been delivered.
    EXPECT_EQ(ICount(), 3u);
    // Called for its check of exactly one call. Whether param 1 has addresses depends on how far
    // the lookup got before the stop, so that is left open.
    IFind(1);
    EXPECT_TRUE(IFind(2).addrs.empty());
    EXPECT_EQ(IoGetPerfCounter(IOPERF_LOOKUPS_PENDING), 0);
    EXPECT_FALSE(TestFindOwnWindow("IoLookupWnd", "IoLookupWnd"));
    // The thread's name may go a little after the stop returns, so it is polled for.
    EXPECT_TRUE(IoTestWaitFor([] {
        char16_t names[1024];
        ThreadGetNames(names, 1024);
        return std::u16string(names).find(u"ExeLookup") == std::u16string::npos;
    }));

    IoAddrLookupStop(INFINITE); // no thread: nothing to do
    IoAddrLookup(&id, ILookupTestProc, u"localhost", 1, reinterpret_cast<void*>(3));
    ASSERT_TRUE(IWaitCount(4));
    EXPECT_FALSE(IFind(3).addrs.empty());
}

// Each statement runs in a child process, where the failed assertion must end it with code 1 and
// name the missing argument.
TEST(LookupDeathTest, ProcedureAndNameAreRequired) {
    uint32_t id;
    EXPECT_EXIT(IoAddrLookup(&id, nullptr, u"localhost", 1, nullptr), ExitedWithCode(1),
                HasSubstr("Assertion: lookupProc"));
    EXPECT_EXIT(IoAddrLookup(&id, ILookupTestProc, nullptr, 1, nullptr), ExitedWithCode(1),
                HasSubstr("Assertion: name"));
}

TEST(LookupDeathTest, ExitCleanUpEndsALookupInProgress) {
    // The second name cannot resolve, so its lookup may well be unfinished at exit. If the
    // clean-up hangs, the watchdog ends the child with 99 and the expected code 0 is missed.
    EXPECT_EXIT(
        {
            IoTestWatchdog(20000);
            uint32_t id;
            IoAddrLookup(&id, ILookupTestProc, u"localhost", 1, nullptr);
            IoAddrLookup(&id, ILookupTestProc, u"no-such-host.invalid", 1, nullptr);
            std::exit(0);
        },
        ExitedWithCode(0), "");
}

} // namespace
