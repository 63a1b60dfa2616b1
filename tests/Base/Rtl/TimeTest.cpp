/*
 * Checks conversions between file times, in 100 ns ticks, and 32-bit seconds counted from 2001,
 * the splitting of durations, and the clock queries in both modes. In system mode the queries are
 * held against the C++ clocks with some slack. In context mode they read a record in the current
 * property context, so a test creates a context, makes it current, switches the mode and sets a
 * time before asking for one. Tests that change the mode or the current context put them back.
 */
#include "Base/Rtl/Time.h"

#include "Base/Os/ExeTime.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Prop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using ::testing::HasSubstr;

constexpr uint64_t UNIX_EPOCH_FILE_TIME = 116444736000000000ull;

TEST(Time, EpochConversions) {
    EXPECT_EQ(TimeSecondsToFileTime(0), 126227808000000000ull);
    OsTimeDesc desc;
    OsTimeToDesc(TimeSecondsToFileTime(0), &desc);
    EXPECT_EQ(desc.year, 2001u);
    EXPECT_EQ(desc.month, 1u);
    EXPECT_EQ(desc.day, 1u);
    EXPECT_EQ(desc.hour + desc.minute + desc.second, 0u);

    for (uint32_t seconds : {0u, 1u, 59u, 86400u, 736000496u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(TimeFileTimeToSeconds(TimeSecondsToFileTime(seconds)), seconds);
    // Parts of a second are truncated.
    EXPECT_EQ(TimeFileTimeToSeconds(TimeSecondsToFileTime(5) + 9999999), 5u);
}

TEST(Time, SplitDuration) {
    // Rows sit on both sides of each step: 2629743 s is still 4 whole weeks, and one second more
    // is 1 of unit 5. Counts are cut, not rounded, so 31556925 s gives 11 of unit 5.
    const struct {
        uint32_t seconds, unit, count;
    } cases[] = {
        {0, 0, 0},        {59, 0, 59},      {60, 1, 1},       {3599, 1, 59},
        {3600, 2, 1},     {86399, 2, 23},   {86400, 3, 1},    {604799, 3, 6},
        {604800, 4, 1},   {2629743, 4, 4},  {2629744, 5, 1},  {31556925, 5, 11},
        {31556926, 6, 1}, {63113851, 6, 1}, {63113852, 6, 2}, {0xFFFFFFFF, 6, 136},
    };
    for (const auto& c : cases) {
        TimeElapsedDesc desc = {99, 99};
        TimeSplitDuration(c.seconds, &desc);
        EXPECT_EQ(desc.timeUnit, c.unit) << c.seconds;
        EXPECT_EQ(desc.count, c.count) << c.seconds;
    }
}

// Queries on the system clock agree with the C++ library's clocks.
TEST(Time, SystemClockQueries) {
    auto unixNow = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // A microsecond is ten ticks; the 20000000 allowed below is two seconds.
    uint64_t expected = UNIX_EPOCH_FILE_TIME + static_cast<uint64_t>(unixNow) * 10;
    uint64_t fileTime = TimeGetFileTime();
    EXPECT_LT(fileTime > expected ? fileTime - expected : expected - fileTime, 20000000u);

    uint32_t seconds = TimeGetSeconds();
    uint32_t minutes = TimeGetMinutes();
    EXPECT_LE(TimeFileTimeToSeconds(fileTime), seconds);
    EXPECT_LE(seconds - TimeFileTimeToSeconds(fileTime), 2u);
    EXPECT_LE(minutes - seconds / 60, 1u);

    // Milliseconds: the same clock as IoTimeGetMs, moving with real time.
    uint32_t ms = TimeGetMs();
    // Unsigned subtraction gives the right distance even if the counter wraps between the reads.
    EXPECT_LE(IoTimeGetMs() - ms, 100u);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint32_t elapsed = TimeGetSystemMs() - ms;
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    // Adding 16 on this side lets a coarse clock report as little as 34 ms for the 50 ms sleep
    // without an unsigned underflow.
    EXPECT_GE(elapsed + 16, 50u);
    EXPECT_LE(elapsed, static_cast<uint32_t>(real) + 32);
}

TEST(Time, MinutesSinceEpoch) {
    // Checked on the context clock, where the file time is ours to choose.
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    TimeUseContextClock();
    // One tick short of 240 s: seconds truncate to 239 and minutes to 3.
    uint64_t fileTime = TimeSecondsToFileTime(3 * 60 + 59) + 9999999;
    TimeSetRealTime(static_cast<uint32_t>(fileTime), static_cast<uint32_t>(fileTime >> 32), 1);
    EXPECT_EQ(TimeGetMinutes(), 3u);
    EXPECT_EQ(TimeGetSeconds(), 239u);
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// Gives each test a fresh context as the current one, with its clock still unset.
class TimeContextClock : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
    }
    void TearDown() override {
        // The context is dropped as current before it is destroyed, so the thread is not left with
        // a dangling one.
        TimeUseSystemClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    static void Set(uint64_t realTime, uint32_t ms) {
        TimeSetRealTime(static_cast<uint32_t>(realTime), static_cast<uint32_t>(realTime >> 32), ms);
    }
    static bool NearSystemTime(uint64_t fileTime) {
        // IoTimeGetFileTime ignores the clock mode, so it can serve as the reference while context
        // mode is on.
        uint64_t now = IoTimeGetFileTime();
        return (fileTime > now ? fileTime - now : now - fileTime) < 20000000u;
    }
    PropContext* m_context = nullptr;
};

TEST_F(TimeContextClock, QueriesReadTheCurrentContextsClock) {
    auto* clock = static_cast<TimeClock*>(PropGet(PROP_SLOT_CLOCK));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->realTime, 0u); // created zero-filled

    uint64_t realTime = TimeSecondsToFileTime(1000000) + 5000;
    // 256 ms below the wrap, so advancing by 0x200 leaves 0x100 in the counter.
    Set(realTime, 0xFFFFFF00u);
    EXPECT_EQ(TimeGetFileTime(), realTime);
    EXPECT_EQ(TimeGetMs(), 0xFFFFFF00u);
    EXPECT_EQ(TimeGetSeconds(), 1000000u);
    EXPECT_EQ(TimeGetMinutes(), 1000000u / 60);
    // Real elapsed time stays on the system clock.
    EXPECT_LE(IoTimeGetMs() - TimeGetSystemMs(), 100u);

    // The counter wraps; the file time moves by 10,000 per millisecond.
    EXPECT_EQ(TimeAdvance(0x200), 0x100u);
    EXPECT_EQ(TimeGetMs(), 0x100u);
    EXPECT_EQ(TimeGetFileTime(), realTime + 0x200 * 10000ull);
    EXPECT_EQ(TimeAdvance(0), 0x100u);

    // Threads without a context read the system clock while clock mode is 1.
    uint64_t otherThread = 0;
    // The join comes before otherThread is read, so the two threads do not race on it.
    std::thread([&] { otherThread = TimeGetFileTime(); }).join();
    EXPECT_TRUE(NearSystemTime(otherThread));

    // So does this thread under a bare context (no clock record) ...
    PropContext* bare = PropContextCreate(PROP_FLAG_BARE);
    PropContextSet(bare);
    EXPECT_TRUE(NearSystemTime(TimeGetFileTime()));
    PropContextSet(m_context);
    PropContextDestroy(bare);

    // ... and with the system clock mode.
    TimeUseSystemClock();
    EXPECT_TRUE(NearSystemTime(TimeGetFileTime()));
    TimeUseContextClock();
    // Leaving context mode did not touch the record: the advanced time is still there.
    EXPECT_EQ(TimeGetFileTime(), realTime + 0x200 * 10000ull);
}

TEST_F(TimeContextClock, EachContextHasItsOwnClock) {
    Set(TimeSecondsToFileTime(100), 100);
    PropContext* other = PropContextCreate(0);
    PropContextSet(other);
    Set(TimeSecondsToFileTime(200), 200);
    TimeAdvance(5);
    EXPECT_EQ(TimeGetMs(), 205u);
    PropContextSet(m_context);
    EXPECT_EQ(TimeGetMs(), 100u);
    EXPECT_EQ(TimeGetSeconds(), 100u);
    PropContextDestroy(other);
}

// EXPECT_EXIT runs its statement in a child process, so none of these failing calls changes this
// process's clock.
TEST_F(TimeContextClock, AssertionsDeathTest) {
    // Asking the time before the clock is set.
    EXPECT_EXIT(TimeGetMs(), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: context->realTime"));
    EXPECT_EXIT(TimeAdvance(1), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: context->realTime"));
    // A real time of 0 marks a clock not yet set, so it cannot be set as a value.
    EXPECT_EXIT(Set(0, 5), ::testing::ExitedWithCode(1), HasSubstr("Assertion: realTime"));
    Set(TimeSecondsToFileTime(1), 1);
    // A second Set is refused because the real time is no longer 0.
    EXPECT_EXIT(Set(TimeSecondsToFileTime(2), 2), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !context->realTime"));
}

} // namespace
