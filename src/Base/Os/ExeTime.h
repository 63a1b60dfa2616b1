// System clocks: the process's millisecond clock and the performance-counter clock.
#pragma once

#include <cstdint>

// Millisecond clock, 32-bit and wrapping: the OS millisecond timer plus an offset
// fixed at start-up so that it crosses 2^31 or 2^32 within about a minute, and
// every interval computation meets the wrap early.
uint32_t IoTimeGetMs();
// Current system time as a file time (100-ns intervals since 1601, UTC).
uint64_t IoTimeGetFileTime();

// The offset rule, for a first reading t of the OS timer: t + offset starts
// within 65,536 ms below 2^31 or 2^32.
uint32_t ExeTimeMsOffset(uint32_t t);

// Milliseconds on the IoTimeGetMs scale with the resolution of the performance
// counter. Re-bases on the millisecond clock when the two drift apart, and never
// runs backwards. One user, no locking.
class CPerfClock {
public:
    CPerfClock();
    uint32_t GetMs();

    // Test seam: start from given readings, and take one step with a counter and
    // millisecond reading supplied by the caller.
    CPerfClock(uint64_t frequency, uint64_t counter, uint32_t ms);
    uint32_t GetMsFrom(uint64_t counter, uint32_t now);

private:
    uint64_t m_frequency;   // counter ticks per second
    uint64_t m_counterBase; // counter value at the base
    uint32_t m_msBase;      // millisecond value at the base
    uint32_t m_lastMs;      // last value returned
};
