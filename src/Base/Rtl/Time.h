// Time queries. Code running inside a turn of an event context reads that
// context's clock (slot 1 of the per-thread context), which moves in whole turns
// and can be replayed; every other thread reads the system clock.
#pragma once

#include <cstdint>

// File time: 100-ns intervals since 1601-01-01 00:00 UTC. The system's own epoch
// is 2001-01-01 00:00 UTC; seconds and minutes count from there.
constexpr uint64_t TIME_EPOCH_FILE_TIME = 126227808000000000ull;
constexpr uint64_t TIME_FILE_TIME_PER_MS = 10000;
constexpr uint64_t TIME_FILE_TIME_PER_SECOND = 10000000;

// Context clock, created zero-filled with each context. realTime 0: not set yet.
struct TimeClock {
    uint64_t realTime; // file time
    uint32_t ms;       // millisecond counter, wraps
    uint32_t reserved;
};
static_assert(sizeof(TimeClock) == 16);

// The context clock while clock mode 1 is on and the current context has one;
// otherwise the system clock.
uint32_t TimeGetMs();
uint32_t TimeGetSeconds();
uint32_t TimeGetMinutes();
uint64_t TimeGetFileTime();
// Always the system millisecond clock: for real elapsed time.
uint32_t TimeGetSystemMs();

// Context clock control, for the event loop. Sets the current context's clock once.
void TimeSetRealTime(uint32_t realTimeLow, uint32_t realTimeHigh, uint32_t ms);
// Moves the current context's clock forward; returns the new millisecond counter.
uint32_t TimeAdvance(uint32_t ms);
// Clock mode 1, when the first event context is created.
void TimeUseContextClock();
// Clock mode 2, when the last event context is destroyed.
void TimeUseSystemClock();

uint64_t TimeSecondsToFileTime(uint32_t seconds);
// Truncated to 32 bits (unsigned arithmetic).
uint32_t TimeFileTimeToSeconds(uint64_t fileTime);

enum : uint32_t {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5, // 2,629,744 s
    TIME_UNIT_YEARS = 6,  // 31,556,926 s
    TIME_NUM_UNITS = 7,
};

struct TimeElapsedDesc {
    uint32_t timeUnit;
    uint32_t count;
};

// The largest unit that is at most the duration, and the whole count of it.
void TimeSplitDuration(uint32_t seconds, TimeElapsedDesc* out);
