// A regenerating value of an agent (health, energy): a value that moves at a rate per
// second from the time of its last update, capped by its range. Read through the
// accessors only; every operation takes the current time in milliseconds.
#pragma once

#include <cstdint>

class CharPool {
public:
    // {1, 1, 0, 0}
    void Reset();

    float GetRange() const { return m_range; }
    float GetRate() const { return m_rate; }
    uint32_t GetTime() const { return m_time; }
    // The value as last stored, without advancing.
    float GetStoredValue() const { return m_value; }

    // The value at the time; Update also stores it and moves the pool's time there.
    float Peek(uint32_t timeMs) const;
    float Update(uint32_t timeMs);

    // The value as a fraction of the range; false (and logged) for a fraction above 1.
    bool SetFraction(uint32_t timeMs, float fraction);
    // The value, capped at the range.
    void SetValue(uint32_t timeMs, float value);
    // base + change, capped at the range; with floor, not below the floor the base
    // gives (0 for a positive base, else the base itself).
    void Add(uint32_t timeMs, float base, float change, bool floor);
    // Whether the range changed; a range that is not above 0 is logged and refused.
    // With keepRelative the value moves by as much as the range.
    bool SetRange(uint32_t timeMs, float range, bool keepRelative);
    // Whether the rate changed; the pool is first advanced at the old rate.
    bool SetRate(uint32_t timeMs, float rate);

private:
    float m_value = 1.0f;
    float m_range = 1.0f;
    float m_rate = 0.0f;
    uint32_t m_time = 0;
};
static_assert(sizeof(CharPool) == 16);
