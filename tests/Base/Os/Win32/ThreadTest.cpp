/*
 * Checks thread creation, naming and counting on live threads, and what process exit reports about
 * threads that have not ended. Counters are compared with values read beforehand, since other
 * threads may run in the same process, and names are looked up in one newline-separated list. The
 * exit tests run in a child process whose stderr and exit code the parent matches; the parent then
 * reads the thread report from the crash log.
 */
#include "Base/Os/Thread.h"
#include "Base/Os/Io.h"
#include "Base/Os/Win32/CrashLogTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

std::u16string INames() {
    char16_t names[1024];
    ThreadGetNames(names, 1024);
    return names;
}

// The parameter is the event handle itself. The 10-second limit keeps a test that never signals
// from hanging; 7 is returned either way.
uint32_t IWaitForEvent(void* param) {
    WaitForSingleObject(static_cast<HANDLE>(param), 10000);
    return 7;
}

TEST(ThreadTest, NamedThreadIsListedAndCountedWhileItRuns) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int32_t started = IoGetPerfCounter(IOPERF_THREADS_STARTED);
    int32_t running = IoGetPerfCounter(IOPERF_THREADS_RUNNING);
    ThreadHandle thread = ThreadCreate(IWaitForEvent, release, u"AVeryLongThreadNameIndeed");
    ASSERT_TRUE(IoTestWaitFor([&] { return IoGetPerfCounter(IOPERF_THREADS_RUNNING) > running; }));
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_STARTED), started + 1);
    std::u16string names = INames();
    EXPECT_NE(names.find(u"AVeryLongThread\n"), std::u16string::npos); // 15 characters kept
    EXPECT_EQ(names.find(u"AVeryLongThreadN"), std::u16string::npos);
    SetEvent(release);
    // The exit code is final only once the thread has ended, and reading it needs the open handle,
    // so the wait comes first and ThreadWaitAndClose last.
    DWORD code = 0;
    WaitForSingleObject(thread, 10000);
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    ThreadWaitAndClose(thread);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_RUNNING), running);
    EXPECT_EQ(INames().find(u"AVeryLongThread"), std::u16string::npos);
    CloseHandle(release);
}

TEST(ThreadTest, WorkersAndTimerThreadCarryTheirNames) {
    IoInitialize();
    IoTimer* timer;
    IoTimerCreate(
        &timer, [](void*) { return IO_TIMER_NEVER; }, IO_TIMER_NEVER, nullptr, nullptr);
    std::u16string names = INames();
    size_t first = names.find(u"W9xWorker\n");
    ASSERT_NE(first, std::u16string::npos);
    // Searching again from first + 1 demands a second worker of the same name.
    EXPECT_NE(names.find(u"W9xWorker\n", first + 1), std::u16string::npos);
    EXPECT_NE(names.find(u"ExeTimer\n"), std::u16string::npos);
    IoTimerDelete(timer, 0);
}

// The first argument sets bits, the second clears them, and the result is the state afterwards: 5
// after setting, 1 once 4 is cleared.
TEST(ThreadTest, WatchFlagsSetAndClear) {
    EXPECT_EQ(ThreadWatchSetFlags(0, 0) & ~THREAD_WATCH_FLAG_KEYS, 0u);
    EXPECT_EQ(ThreadWatchSetFlags(THREAD_WATCH_FLAG_KEYS | 4, 0) & 5, 5u);
    EXPECT_EQ(ThreadWatchSetFlags(0, 4) & 5, 1u);
}

uint32_t IStuck(void*) {
    Sleep(INFINITE);
    return 0;
}

TEST(ThreadDeathTest, ThreadStillRunningAtExitIsReportedAndTheProcessStillEnds) {
    size_t before = CrashTestLogSize();
    EXPECT_EXIT(
        {
            IoTestWatchdog(20000);
            LogAddSink(LogTestSinkStderr);
            ThreadWatchSetIntervals(20, 300);
            ThreadWatchSetFlags(THREAD_WATCH_FLAG_KEYS, 0);
            IoInitialize();
            ThreadCreate(IStuck, nullptr, u"Stuck");
            std::exit(0);
        },
        ExitedWithCode(0), HasSubstr("Error: Deadlock on shutdown"));
    // The thread report of what was still running went to the crash log.
    std::string report = CrashTestLogFrom(before);
    // IoInitialize started workers too, but only the stuck thread may be named.
    EXPECT_THAT(report, AllOf(HasSubstr("Check Deadlock"), HasSubstr("Stuck"),
                              Not(HasSubstr("W9xWorker"))));
}

TEST(ThreadDeathTest, CleanExitReportsNothing) {
    // The "exiting" line proves that the child got as far as std::exit, so the missing "Deadlock"
    // means something.
    EXPECT_EXIT(
        {
            IoTestWatchdog(20000);
            ThreadWatchSetFlags(THREAD_WATCH_FLAG_KEYS, 0);
            IoInitialize();
            std::fputs("exiting\n", stderr);
            std::exit(0);
        },
        ExitedWithCode(0), AllOf(HasSubstr("exiting"), Not(HasSubstr("Deadlock"))));
}

} // namespace
