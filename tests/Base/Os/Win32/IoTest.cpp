/*
 * Tests the I/O core's start-up, shut-down and error mapping, and the frame that runs the
 * program's main. The shut-down signal is state of the whole process and stays set once given, so
 * tests here can leave it behind for later ones; what needs an untouched process runs as a death
 * test. The main frame is driven with a fake timer device that records its calls, and at the end
 * the real Kv.exe is started and must exit by itself.
 */
#include "Base/Os/Io.h"
#include "Base/Os/Win32/Exe/ExeEntry.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Os/Win32/IoTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "support/WinTestFiles.h"

#include <winsock2.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// IoErrorFromWin32 takes no argument and reads the thread's last error, so each row sets it right
// before the call. A known error must also leave the log empty.
TEST(IoTest, ErrorFromWin32MapsTheKnownErrors) {
    struct {
        DWORD error;
        uint32_t result;
    } const cases[] = {
        {ERROR_SUCCESS, FILE_SUCCESS},
        {ERROR_FILE_NOT_FOUND, FILE_ERROR_NOT_FOUND},
        {ERROR_PATH_NOT_FOUND, FILE_ERROR_BAD_PATH},
        {ERROR_BAD_NETPATH, FILE_ERROR_BAD_PATH},
        {ERROR_BAD_NET_NAME, FILE_ERROR_BAD_PATH},
        {ERROR_INVALID_NAME, FILE_ERROR_BAD_PATH},
        {ERROR_NETWORK_UNREACHABLE, FILE_ERROR_BAD_PATH},
        {ERROR_HOST_UNREACHABLE, FILE_ERROR_BAD_PATH},
        {ERROR_CANT_ACCESS_DOMAIN_INFO, FILE_ERROR_BAD_PATH},
        {ERROR_ACCESS_DENIED, FILE_ERROR_ACCESS},
        {ERROR_FILE_EXISTS, FILE_ERROR_ACCESS},
        {ERROR_ALREADY_EXISTS, FILE_ERROR_ACCESS},
        {ERROR_SHARING_VIOLATION, FILE_ERROR_IN_USE},
    };
    CLogCapture log;
    for (const auto& c : cases) {
        SetLastError(c.error);
        EXPECT_EQ(IoErrorFromWin32(), c.result) << c.error;
        EXPECT_EQ(log.Take(), "") << c.error;
    }
}

TEST(IoTest, ErrorFromWin32LogsAnUnknownErrorEachTimeAndGivesBadPath) {
    CLogCapture capture;
    SetLastError(ERROR_DISK_FULL);
    EXPECT_EQ(IoErrorFromWin32(), FILE_ERROR_BAD_PATH);
    SetLastError(ERROR_DISK_FULL);
    EXPECT_EQ(IoErrorFromWin32(), FILE_ERROR_BAD_PATH);
    std::string log = capture.Take();
    // ERROR_DISK_FULL is 112, or 0x70. Two equal lines show that a repeated error is not
    // suppressed.
    EXPECT_EQ(log, "Perf: Unexpected Win32 error [0x70]\nPerf: Unexpected Win32 error [0x70]\n");
}

TEST(IoTest, StaticStartUpStartedWinSockOneOne) {
    // No WSAStartup of our own: the I/O core's start-up did it.
    SOCKET sock = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(sock, INVALID_SOCKET) << WSAGetLastError();
    closesocket(sock);
    // The start-up must also have reserved a thread-local slot.
    EXPECT_NE(IoGetTlsFailWaitCall(), TLS_OUT_OF_INDEXES);
}

// Runs in a child process, because other tests here initialise the core and that would hide the
// case. A signal given before initialisation must do no harm, and the wait must return instead of
// blocking.
TEST(IoDeathTest, MainWaitReturnsAtOnceWhenNeverInitialised) {
    EXPECT_EXIT(
        {
            IoTestWatchdog(10000);
            IoSignalShutdown(); // nothing to signal yet
            IoMainWait();
            std::fputs("main wait returned", stderr);
            std::exit(0);
        },
        ExitedWithCode(0), HasSubstr("main wait returned"));
}

// The signal is never taken back: two signals act as one, both waits return, and initialising
// again does not clear it.
TEST(IoTest, ShutdownSignalIsOneWayAndIdempotent) {
    IoInitialize();
    IoSignalShutdown();
    IoSignalShutdown();
    // Would block forever without the signal; a later start keeps it.
    IoInitialize();
    IoMainWait();
    IoMainWait();
}

TEST(IoDeathTest, PerfCounterIdIsChecked) {
    // NUM_IOPERF_COUNTERS is the first id out of range.
    EXPECT_EXIT(IoGetPerfCounter(NUM_IOPERF_COUNTERS), ExitedWithCode(1),
                HasSubstr("Assertion: id < NUM_IOPERF_COUNTERS"));
}

// main's frame with a fake multimedia timer device.
struct CFakeDevice {
    // Everything is static because the device and the start-up hooks are passed as plain
    // functions, with no object to hold the state.
    static inline bool capsOk;
    static inline uint32_t minPeriod, maxPeriod;
    static inline bool beginOk;
    // One list for all the hooks, so their order relative to each other can be compared.
    static inline std::vector<std::string> calls;

    static bool GetCaps(uint32_t* min, uint32_t* max) {
        // The range is filled in even when the call reports failure, so a caller that ignored the
        // result would go on to raise the period and be caught.
        calls.push_back("caps");
        *min = minPeriod;
        *max = maxPeriod;
        return capsOk;
    }
    static bool Begin(uint32_t period) {
        calls.push_back("begin " + std::to_string(period));
        return beginOk;
    }
    static void End(uint32_t period) { calls.push_back("end " + std::to_string(period)); }
    static void Startup() {
        calls.push_back("startup");
        // ExeMainRun waits for shut-down after calling this, so the signal has to come from here.
        IoSignalShutdown();
    }
    static void Shutdown() { calls.push_back("shutdown"); }
};

TEST(IoTest, MainRaisesTheTimerPeriodAroundStartUpAndShutDown) {
    IoInitialize(); // so the wait is real and ends only through the signal
    const ExeTimerDevice device = {CFakeDevice::GetCaps, CFakeDevice::Begin, CFakeDevice::End};
    // The period is the device's minimum, raised to at least 1 and then held to the maximum: 0
    // gives 1, 5 stays 5, and 20 with a maximum of 10 gives 10. `end` is expected only after a
    // `begin` that succeeded, and with the same period. Start-up and shut-down run even when the
    // device fails.
    struct {
        bool capsOk;
        uint32_t min, max;
        bool beginOk;
        std::vector<std::string> calls;
    } const cases[] = {
        {true, 0, 1000000, true, {"caps", "begin 1", "startup", "shutdown", "end 1"}},
        {true, 5, 1000, true, {"caps", "begin 5", "startup", "shutdown", "end 5"}},
        {true, 20, 10, true, {"caps", "begin 10", "startup", "shutdown", "end 10"}},
        {true, 1, 1000, false, {"caps", "begin 1", "startup", "shutdown"}},
        {false, 1, 1000, true, {"caps", "startup", "shutdown"}},
    };
    for (const auto& c : cases) {
        CFakeDevice::capsOk = c.capsOk;
        CFakeDevice::minPeriod = c.min;
        CFakeDevice::maxPeriod = c.max;
        CFakeDevice::beginOk = c.beginOk;
        // The list is static and would otherwise still hold the previous row's calls.
        CFakeDevice::calls.clear();
        EXPECT_EQ(ExeMainRun(CFakeDevice::Startup, CFakeDevice::Shutdown, &device), 0);
        EXPECT_EQ(CFakeDevice::calls, c.calls) << c.min << " " << c.max;
    }
    EXPECT_EQ(ExeTimerPeriod(0, 1000000), 1u);
    EXPECT_EQ(ExeTimerPeriod(3, 2), 2u);
}

TEST(IoTest, KvStartsWaitsForShutDownAndExitsCleanly) {
    std::wstring exe = TestProgramDir() + L"Kv.exe";
    // `exit`: start-up's own steps end at once (no installation, no archive, no window).
    std::wstring commandLine = L"\"" + exe + L"\" -exit";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer.
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);
    DWORD waited = WaitForSingleObject(process.hProcess, 20000);
    DWORD code = 0xDEAD;
    // A program that hangs is ended here so that it does not outlive the test; the check on
    // `waited` then reports the failure.
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 98);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
}

} // namespace
