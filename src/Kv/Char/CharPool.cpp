/*
 * Keeps a value together with the time it was true and works out the present value on demand, so
 * nothing has to tick. Changes of range or rate first settle the value at the old rate, while the
 * setters and Add overwrite it unsettled.
 */
#include "Kv/Char/CharPool.h"

#include "Base/Rtl/Log.h"

void CharPool::Reset() {
    *this = CharPool();
}

float CharPool::Peek(uint32_t timeMs) const {
    // Signed difference: the millisecond counter may have wrapped since the last update.
    const int32_t elapsed = int32_t(timeMs - m_time);
    // The rate is per second: 10 at rate 2 becomes 13 after 1500 ms.
    const float value = m_value + m_rate * float(elapsed) * 0.001f;
    if (value > m_range)
        return m_range;
    // A draining pool stops at 0; one already at or below 0 sinks no further.
    const float floor = m_value > 0.0f ? 0.0f : m_value;
    return value < floor ? floor : value;
}

float CharPool::Update(uint32_t timeMs) {
    m_value = Peek(timeMs);
    m_time = timeMs;
    return m_value;
}

bool CharPool::SetFraction(uint32_t timeMs, float fraction) {
    // The negated comparison refuses NaN along with fractions above 1.
    if (!(fraction <= 1.0f)) {
        LogMsg(LOG_ERROR, "CharPoolSetFraction (%f): fraction > 1.0", double(fraction));
        return false;
    }
    m_value = fraction * m_range;
    m_time = timeMs;
    return true;
}

void CharPool::SetValue(uint32_t timeMs, float value) {
    m_value = value > m_range ? m_range : value;
    m_time = timeMs;
}

void CharPool::Add(uint32_t timeMs, float base, float change, bool floor) {
    float value = base + change;
    if (value > m_range)
        value = m_range;
    if (floor) {
        const float lowest = base > 0.0f ? 0.0f : base;
        if (value < lowest)
            value = lowest;
    }
    m_value = value;
    m_time = timeMs;
}

bool CharPool::SetRange(uint32_t timeMs, float range, bool keepRelative) {
    if (!(range > 0.0f)) {
        LogMsg(LOG_ERROR, "CharPoolSetRange (%f): range <= 0", double(range));
        return false;
    }
    if (range == m_range)
        return false;
    Update(timeMs);
    const float change = range - m_range;
    m_range = range;
    // Raising the range from 100 to 120 turns 50 into 70 with keepRelative, and leaves 50 without.
    if (keepRelative)
        m_value += change;
    if (m_value > m_range)
        m_value = m_range;
    return true;
}

bool CharPool::SetRate(uint32_t timeMs, float rate) {
    if (rate == m_rate)
        return false;
    Update(timeMs);
    m_rate = rate;
    return true;
}
