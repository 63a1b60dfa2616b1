// Random numbers: the per-context generator and the CRandom value type.
#pragma once

#include <cstdint>

// Context generator (multiply-with-carry). Its state lives in slot 0 of the
// current context, so each context has its own reproducible sequence; threads
// without a context share the default state. A bare context has none: asserts.
uint32_t RandomGet();
// min + RandomGet() mod (max - min); max is excluded and must be greater than min.
uint32_t RandomRange(uint32_t min, uint32_t max);
// [0, 1): the largest result is 1 - 2^-24.
float RandomFloat();
float RandomFloatRange(float min, float max);
// A seed of 0 takes that word's default; restarts the sequence.
void RandomSetSeed(uint32_t seedZ, uint32_t seedW);

// Generator state as stored in a context's random slot.
struct RandomState {
    uint32_t seedZ;
    uint32_t seedW;
    uint32_t z; // half with multiplier 18000
    uint32_t w; // half with multiplier 36969
};
static_assert(sizeof(RandomState) == 16);

constexpr uint32_t RANDOM_DEFAULT_SEED_Z = 0x1F123BB5;
constexpr uint32_t RANDOM_DEFAULT_SEED_W = 0x159A55E5;

// The state a new context starts with: the default seeds in all four words.
void RandomStateInit(RandomState* state);
uint32_t RandomStateGet(RandomState* state);

// 31-bit multiplicative congruential generator (multiplier 48271) for callers
// that keep their own sequence. Must be seeded before use.
class CRandom {
public:
    static constexpr uint32_t DEFAULT_SEED = 123459876;

    void Seed(uint32_t seed);
    uint32_t Get();
    // float(state) * 2^-31: states of 2^31 - 64 and above round to exactly 1.0.
    float GetFloat();
    // min..max, both included.
    uint32_t GetRange(uint32_t min, uint32_t max);

    uint32_t GetSeed() const { return m_seed; }
    uint32_t GetState() const { return m_state; }

private:
    uint32_t m_seed = DEFAULT_SEED;
    uint32_t m_state = DEFAULT_SEED;
};
static_assert(sizeof(CRandom) == 8);
