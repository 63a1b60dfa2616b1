// Key location and interpolation.
#include "Engine/Model/MdlKeys.h"

#include "Base/Rtl/Err.h"

#include <cmath>
#include <cstring>

// Turns seconds into ticks and samples scalar and colour tracks. Both samplers get their key pair
// and fraction from MdlKeyLocate, which clamps, so a time outside the track gives the value of the
// nearest end key.
int32_t MdlSecondsToTicks(float seconds) {
    // The product is rounded to float first: 0.015 s is 1500 ticks, not 1499.
    float product = seconds * 100000.0f;
    return int32_t(product);
}

uint32_t MdlKeyIndex(const uint8_t* times, uint32_t count, int32_t t) {
    ASSERT_MSG(count >= 2, "keyCount >= 2");
    if (t >= MdlKeyTime(times, count - 1))
        return count - 1;
    if (t < MdlKeyTime(times, 0))
        return 0;
    return MdlKeySearch(times, count, t);
}

float MdlKeysScalar(const uint8_t* block, uint32_t count, int32_t t) {
    uint32_t lo;
    float f = MdlKeyLocate(block, count, t, &lo);
    float v[2];
    // The values follow the whole block of times. With 3 keys and lo = 1 the pair starts at byte
    // 12 + 4 = 16.
    MdlKeyFloats(block + 4 * size_t(count) + 4 * size_t(lo), v, 2);
    return v[0] + f * (v[1] - v[0]);
}

void MdlKeysColor(const uint8_t* block, uint32_t count, int32_t t, float alphaFactor,
                  uint8_t out[4]) {
    uint32_t lo;
    float f = MdlKeyLocate(block, count, t, &lo);
    const uint8_t* a = block + 4 * size_t(count) + 4 * size_t(lo);
    const uint8_t* b = a + 4;
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = uint8_t(float(a[i]) + f * (float(b[i]) - float(a[i])));
    out[3] = uint8_t(alphaFactor * (float(a[3]) + f * (float(b[3]) - float(a[3]))));
}

