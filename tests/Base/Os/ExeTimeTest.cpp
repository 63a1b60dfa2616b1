#include "Base/Os/ExeTime.h"

#include "Base/Os/OsTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

// Distance of a start value below the next 2^31 or 2^32 boundary.
uint32_t BelowWrap(uint32_t value) {
    uint32_t below31 = 0x80000000u - value;
    uint32_t below32 = 0u - value;
    return below31 < below32 ? below31 : below32;
}

TEST(ExeTime, OffsetStartsTheClockJustBelowAWrap) {
    // Worked by hand: X = t's low 16 bits, ones in 16..30, bit 31 = not bit 7.
    const struct {
        uint32_t t, offset;
    } cases[] = {
        {0x00000000, 0xFFFF0001}, // start 0xFFFF0001
        {0x00000080, 0x7FFF0001}, // start 0x7FFF0081
        {0x0000FFFF, 0x7FFF0001}, // start exactly 2^31
        {0x12345670, 0xEDCB0001}, // start 0xFFFF5671
        {0xFFFFFF7F, 0x00000001}, // start 0xFFFFFF80
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExeTimeMsOffset(c.t), c.offset) << std::hex << c.t;

    std::mt19937 rng(7);
    int high = 0;
    for (int i = 0; i < 10000; ++i) {
        uint32_t t = rng();
        uint32_t offset = ExeTimeMsOffset(t);
        ASSERT_EQ(offset & 1, 1u);
        ASSERT_LE(BelowWrap(t + offset), 65536u) << std::hex << t;
        high += (t + offset) >> 31;
    }
    // Either boundary, about equally often.
    EXPECT_GT(high, 4000);
    EXPECT_LT(high, 6000);
}

TEST(ExeTime, MillisecondClockMovesWithRealTime) {
    uint32_t first = IoTimeGetMs();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint32_t elapsed = IoTimeGetMs() - first; // a wrap-around difference
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    EXPECT_GE(elapsed + 16, 30u);
    EXPECT_LE(elapsed, static_cast<uint32_t>(real) + 32);
}

// A perf clock fed by hand: an odd frequency (the ACPI timer's), starting a
// little before the millisecond clock wraps.
class PerfClockFed : public ::testing::Test {
protected:
    static constexpr uint64_t FREQ = 3579545;
    static constexpr uint64_t COUNTER0 = 123456789;
    static constexpr uint32_t MS0 = 0xFFFFFF00u;
    // The first counter value at which ms milliseconds have passed since base.
    static uint64_t Ticks(uint64_t ms, uint64_t base = COUNTER0) {
        return base + (ms * FREQ + 999) / 1000;
    }
    CPerfClock m_clock{FREQ, COUNTER0, MS0};
};

TEST_F(PerfClockFed, CounterResolutionReBasingAndWrap) {
    // Sub-millisecond steps follow the counter, not the coarse clock.
    EXPECT_EQ(m_clock.GetMsFrom(COUNTER0 + 3579, MS0), MS0);     // 0.9998 ms
    EXPECT_EQ(m_clock.GetMsFrom(COUNTER0 + 3580, MS0), MS0 + 1); // 1.0001 ms
    // Within 100 ms of the coarse clock the counter's value stands.
    EXPECT_EQ(m_clock.GetMsFrom(Ticks(500), MS0 + 420), MS0 + 500);
    EXPECT_EQ(m_clock.GetMsFrom(Ticks(600), MS0 + 700), MS0 + 600);
    // Past a second the base moves on; values stay on the same line across the
    // re-bases and across the 32-bit wrap (MS0 + 1200 is past 2^32).
    for (uint32_t ms = 1001; ms < 5000; ms += 199)
        EXPECT_EQ(m_clock.GetMsFrom(Ticks(ms), MS0 + ms - 50), MS0 + ms) << ms;
    EXPECT_EQ(m_clock.GetMsFrom(Ticks(100000), MS0 + 100000), MS0 + 100000);
}

TEST_F(PerfClockFed, DriftReBasesWithoutGoingBackwards) {
    // The counter stalls (e.g. a suspended machine): the coarse clock wins.
    EXPECT_EQ(m_clock.GetMsFrom(Ticks(50), MS0 + 400), MS0 + 400);
    // ... and the counter is measured from the new base.
    uint64_t base = Ticks(50);
    EXPECT_EQ(m_clock.GetMsFrom(Ticks(100, base), MS0 + 480), MS0 + 500);

    // The counter runs ahead: the last value is held rather than dropping back.
    uint32_t last = m_clock.GetMsFrom(Ticks(150, base), MS0 + 500);
    EXPECT_EQ(last, MS0 + 550);
    uint64_t jumped = Ticks(3000, base);
    EXPECT_EQ(m_clock.GetMsFrom(jumped, MS0 + 520), last);
    // From there the clock moves on from the held value.
    EXPECT_EQ(m_clock.GetMsFrom(Ticks(10, jumped), MS0 + 530), last + 10);
}

TEST_F(PerfClockFed, NeverRunsBackwardsOnRandomDrift) {
    std::mt19937 rng(11);
    uint64_t counter = COUNTER0;
    uint32_t now = MS0;
    uint32_t previous = MS0;
    for (int i = 0; i < 100000; ++i) {
        // Both clocks move forward, mostly together, sometimes far apart.
        uint32_t step = rng() % 40;
        counter += step * FREQ / 1000 + rng() % 3000;
        now += step + (rng() % 50 == 0 ? rng() % 700 : 0);
        if (rng() % 50 == 0)
            counter += (rng() % 700) * FREQ / 1000;
        uint32_t value = m_clock.GetMsFrom(counter, now);
        ASSERT_LT(value - previous, 0x80000000u) << i;
        previous = value;
    }
}

TEST(PerfClock, RealReadingsStayNearTheMillisecondClock) {
    CPerfClock clock;
    uint32_t previous = clock.GetMs();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(700));
        uint32_t value = clock.GetMs();
        ASSERT_LT(value - previous, 0x80000000u);
        uint32_t ms = IoTimeGetMs();
        uint32_t gap = value - ms + 110;
        ASSERT_LE(gap, 220u) << value << " " << ms;
        previous = value;
    }
}

} // namespace
