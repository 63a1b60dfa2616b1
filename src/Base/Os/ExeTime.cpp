// The portable half of the system clocks: the offset rule and CPerfClock. The
// OS readings come from the platform's ExeTime/HostTime.
#include "Base/Os/ExeTime.h"

#include "Base/Os/OsTime.h"

uint32_t ExeTimeMsOffset(uint32_t t) {
    // t's low 16 bits under ones in bits 16..30, and bit 31 from t's bit 7
    // inverted: the start value lands just below 2^31 or 2^32, either at random.
    uint32_t x = (t & 0xFFFFu) | 0x7FFF0000u | ((~t >> 7 & 1u) << 31);
    return (x - t) | 1u;
}

CPerfClock::CPerfClock()
    : CPerfClock(OsTimeGetPerfFrequency(), OsTimeGetPerfCounter(), IoTimeGetMs()) {}

CPerfClock::CPerfClock(uint64_t frequency, uint64_t counter, uint32_t ms)
    : m_frequency(frequency), m_counterBase(counter), m_msBase(ms), m_lastMs(ms) {}

uint32_t CPerfClock::GetMs() {
    uint64_t counter = OsTimeGetPerfCounter();
    return GetMsFrom(counter, IoTimeGetMs());
}

uint32_t CPerfClock::GetMsFrom(uint64_t counter, uint32_t now) {
    uint32_t perfMs =
        static_cast<uint32_t>(OsTimePerfScale(counter - m_counterBase, 1000, m_frequency));
    uint32_t clockMs = now - m_msBase;
    uint32_t diff = perfMs - clockMs;
    if (diff + 100u <= 200u) {
        // The clocks agree within 100 ms: counter resolution on the base.
        uint32_t result = m_msBase + perfMs;
        m_lastMs = result;
        // Move the base along a second at a time so the counter difference stays small.
        if (perfMs > 1000 && clockMs > 1000) {
            m_msBase += 1000;
            m_counterBase += m_frequency;
        }
        return result;
    }

    // Drifted apart: re-base on the millisecond clock, but never run backwards.
    uint32_t result = (m_lastMs - now < 0x7FFFFFFFu) ? m_lastMs : now;
    m_counterBase = counter;
    m_msBase = result;
    m_lastMs = result;
    return result;
}
