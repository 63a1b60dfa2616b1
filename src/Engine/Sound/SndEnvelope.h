// Keyed curves that change a sound's volume, pitch or pan over time. Each play record
// carries three; a copy of the record copies their keys.
#pragma once

#include "Base/Rtl/Array.h"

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

private:
    TArray<SndEnvelopeKey> m_keys;
    uint32_t m_current = 0; // index of the current key
    uint32_t m_elapsed = 0; // ms
};
