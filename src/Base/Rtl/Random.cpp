#include "Base/Rtl/Random.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

namespace {

// Threads without a context of their own share this state, unlocked. Constant-
// initialised, so it is valid before any static initialiser runs.
constinit RandomState s_defaultState = {RANDOM_DEFAULT_SEED_Z, RANDOM_DEFAULT_SEED_W,
                                        RANDOM_DEFAULT_SEED_Z, RANDOM_DEFAULT_SEED_W};

RandomState* IRandomGetState() {
    auto* state = static_cast<RandomState*>(PropGet(PROP_SLOT_RANDOM));
    ASSERT_MSG(state, "context");
    return state;
}

void* IRandomContextCreate() {
    auto* state = static_cast<RandomState*>(MemAlloc(sizeof(RandomState)));
    RandomStateInit(state);
    return state;
}

void IRandomContextDestroy(void* value) {
    if (value != &s_defaultState)
        MemFree(value);
}

// Static start-up: every new context gets its own state, and threads without one
// use the default state. This object sits in the file that defines RandomGet, so
// the linker keeps it in every program that draws numbers; the slot tables it
// writes are constant-initialised, so the order of initialisers does not matter.
struct CRandomStartup {
    CRandomStartup() {
        PropRegisterCreateProc(PROP_SLOT_RANDOM, IRandomContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_RANDOM, IRandomContextDestroy);
        // No thread has a context yet, so this writes the default context.
        PropSet(PROP_SLOT_RANDOM, &s_defaultState);
    }
} s_randomStartup;

// (2^24 - 1) * 2^-56: just below 2^-32, so float(0xFFFFFFFF) = 2^32 maps below 1.
constexpr float RANDOM_FLOAT_SCALE = 16777215.0f / 72057594037927936.0f;

} // namespace

void RandomStateInit(RandomState* state) {
    *state = {RANDOM_DEFAULT_SEED_Z, RANDOM_DEFAULT_SEED_W, RANDOM_DEFAULT_SEED_Z,
              RANDOM_DEFAULT_SEED_W};
}

uint32_t RandomStateGet(RandomState* state) {
    uint32_t w = 36969u * (state->w & 0xFFFF) + (state->w >> 16);
    state->w = w ? w : RANDOM_DEFAULT_SEED_W;
    uint32_t z = 18000u * (state->z & 0xFFFF) + (state->z >> 16);
    state->z = z ? z : RANDOM_DEFAULT_SEED_Z;
    return (state->w << 16) + state->z;
}

uint32_t RandomGet() {
    return RandomStateGet(IRandomGetState());
}

uint32_t RandomRange(uint32_t min, uint32_t max) {
    // An empty range would divide by zero. max below min is left to the unsigned
    // arithmetic: the span wraps and callers may rely on that.
    ASSERT_MSG(max != min, "max > min");
    uint32_t span = max - min;
    return min + RandomGet() % span;
}

float RandomFloat() {
    return static_cast<float>(RandomGet()) * RANDOM_FLOAT_SCALE;
}

float RandomFloatRange(float min, float max) {
    float r = RandomFloat();
    float span = max - min;
    float scaled = r * span;
    return min + scaled;
}

void RandomSetSeed(uint32_t seedZ, uint32_t seedW) {
    RandomState* state = IRandomGetState();
    state->seedZ = seedZ ? seedZ : RANDOM_DEFAULT_SEED_Z;
    state->seedW = seedW ? seedW : RANDOM_DEFAULT_SEED_W;
    state->z = state->seedZ;
    state->w = state->seedW;
}

void CRandom::Seed(uint32_t seed) {
    if (!seed)
        seed = DEFAULT_SEED;
    m_seed = seed;
    m_state = seed;
}

uint32_t CRandom::Get() {
    // Schrage's step for 48271 mod 2^31 - 1; a negative intermediate gets 2^31
    // added, not 2^31 - 1, which stored sequences depend on.
    uint32_t x = m_state;
    uint32_t h = x / 44488u;
    uint32_t y = 48271u * x - 2147483647u * h;
    if (y >= 0x80000000u)
        y += 0x80000000u;
    if (!y)
        y = DEFAULT_SEED;
    m_state = y;
    return y;
}

float CRandom::GetFloat() {
    return static_cast<float>(Get()) * (1.0f / 2147483648.0f);
}

uint32_t CRandom::GetRange(uint32_t min, uint32_t max) {
    uint32_t value = Get();
    uint32_t span = max - min + 1;
    // The whole 32-bit range: every value is in it.
    return span ? min + value % span : min + value;
}
