// Keyed curves that change a sound's volume, pitch or pan over time. Each play record
// carries three; a copy of the record copies their keys.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"

#include <cstdint>

struct SndEnvelopeKey {
    union {
        int32_t i; // millibels (volume)
        float f;   // ratio (pitch) or position (pan)
    };
    uint32_t time; // ms from the start
};
static_assert(sizeof(SndEnvelopeKey) == 8);

class SndEnvelope {
public:
    static constexpr uint32_t KEY_GROWTH = 32;

    SndEnvelope() : m_keys(KEY_GROWTH) {}
    SndEnvelope(const SndEnvelope& other) : m_keys(KEY_GROWTH) { *this = other; }
    SndEnvelope& operator=(const SndEnvelope& other) {
        if (this != &other) {
            m_keys.Clear();
            m_keys.Add(other.m_keys.Ptr(), other.m_keys.Count());
            m_current = other.m_current;
            m_elapsed = other.m_elapsed;
        }
        return *this;
    }

    uint32_t KeyCount() const { return m_keys.Count(); }
    const SndEnvelopeKey& Key(uint32_t index) const { return m_keys[index]; }

    // Keys come in rising time order: an earlier one is refused (false). A first key
    // after time 0 is preceded by the same value at 0.
    bool AddKey(int32_t value, uint32_t time) {
        SndEnvelopeKey key;
        key.i = value;
        key.time = time;
        return IAdd(key);
    }
    bool AddKey(float value, uint32_t time) {
        SndEnvelopeKey key;
        key.f = value;
        key.time = time;
        return IAdd(key);
    }

    // Moves on by dt ms and gives the value there: between two keys the straight line
    // joining them (an integer curve truncates toward zero), after the last key its
    // value.
    int32_t AdvanceInt(uint32_t dt) {
        float t;
        const SndEnvelopeKey* from = IAdvance(dt, &t);
        if (IsAtEnd())
            return from->i;
        const SndEnvelopeKey& to = from[1];
        return int32_t(float(from->i) + (float(to.i) - float(from->i)) * t);
    }
    float AdvanceFloat(uint32_t dt) {
        float t;
        const SndEnvelopeKey* from = IAdvance(dt, &t);
        if (IsAtEnd())
            return from->f;
        const SndEnvelopeKey& to = from[1];
        return from->f + (to.f - from->f) * t;
    }
    // Whether the curve has reached its last key.
    bool IsAtEnd() const { return m_current + 1 >= m_keys.Count(); }
    void Clear() {
        m_keys.Clear();
        m_current = 0;
        m_elapsed = 0;
    }

private:
    bool IAdd(const SndEnvelopeKey& key) {
        uint32_t count = m_keys.Count();
        if (count && key.time < m_keys[count - 1].time)
            return false;
        if (!count && key.time != 0) {
            SndEnvelopeKey start = key;
            start.time = 0;
            m_keys.Add(start);
        }
        m_keys.Add(key);
        return true;
    }
    // The current key after moving on, and where between it and the next one the
    // elapsed time lies (0..1).
    const SndEnvelopeKey* IAdvance(uint32_t dt, float* t) {
        ASSERT_MSG(m_keys.Count(), "m_keys.Count()");
        m_elapsed += dt;
        *t = 0;
        while (m_current + 1 < m_keys.Count()) {
            const SndEnvelopeKey& from = m_keys[m_current];
            const SndEnvelopeKey& to = m_keys[m_current + 1];
            if (m_elapsed < to.time) {
                *t = float(m_elapsed - from.time) / float(to.time - from.time);
                return &from;
            }
            ++m_current;
        }
        return &m_keys[m_current];
    }

    TArray<SndEnvelopeKey> m_keys;
    uint32_t m_current = 0; // index of the current key
    uint32_t m_elapsed = 0; // ms
};
