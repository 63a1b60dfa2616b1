// Key tracks: locating a time among a track's keys and interpolating its values, the
// quaternion blend, and the matrix rows of a rotation. Key blocks lie unaligned in the
// file records (times first, then values), so every read copies. Portable.
#pragma once

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrMatrix.h"

#include <cmath>
#include <cstdint>
#include <cstring>

struct MdlQuat {
    float x, y, z, w;
};
constexpr MdlQuat MDL_QUAT_IDENTITY = {0, 0, 0, 1};

// Bytes of one key: its time and its value.
constexpr uint32_t MDL_KEY_VECTOR_BYTES = 16;
constexpr uint32_t MDL_KEY_ROTATION_BYTES = 20;
constexpr uint32_t MDL_KEY_COLOR_BYTES = 8;
constexpr uint32_t MDL_KEY_SCALAR_BYTES = 8;

// Seconds to model time: a float product truncated toward zero.
int32_t MdlSecondsToTicks(float seconds);

// The last key at or before t (0 before the first).
uint32_t MdlKeyIndex(const uint8_t* times, uint32_t count, int32_t t);

float MdlKeysScalar(const uint8_t* block, uint32_t count, int32_t t);
// Bytes in ARGB word order (blue, green, red, alpha); alpha scaled by the factor.
void MdlKeysColor(const uint8_t* block, uint32_t count, int32_t t, float alphaFactor,
                  uint8_t out[4]);

// Inline (the two interpolations always): the posing pass runs these for every node of
// every model each frame.
inline int32_t MdlKeyTime(const uint8_t* times, uint32_t i) {
    int32_t t;
    std::memcpy(&t, times + 4 * size_t(i), 4);
    return t;
}

inline void MdlKeyFloats(const uint8_t* at, float* out, uint32_t n) {
    std::memcpy(out, at, 4 * size_t(n));
}

// Binary search for the last key at or before t, t strictly inside the track.
inline uint32_t MdlKeySearch(const uint8_t* times, uint32_t count, int32_t t) {
    uint32_t lo = 0, hi = count - 1;
    while (hi - lo >= 2) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (MdlKeyTime(times, mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The pair of keys around t and the fraction between them (clamped to 0..1).
inline float MdlKeyLocate(const uint8_t* times, uint32_t count, int32_t t, uint32_t* lo) {
    ASSERT_MSG(count >= 2, "keyCount >= 2");
    if (t <= MdlKeyTime(times, 0)) {
        *lo = 0;
        return 0.0f;
    }
    if (t >= MdlKeyTime(times, count - 1)) {
        *lo = count - 2;
        return 1.0f;
    }
    uint32_t i = MdlKeySearch(times, count, t);
    int32_t t0 = MdlKeyTime(times, i), t1 = MdlKeyTime(times, i + 1);
    ASSERT_MSG(t1 > t0, "keyTimes[lo+1]>keyTimes[lo]");
    *lo = i;
    // Differences as unsigned: key times may span the whole signed range.
    float num = float(uint32_t(t) - uint32_t(t0));
    float den = float(uint32_t(t1) - uint32_t(t0));
    return num / den;
}

// One float of a key value. The interpolations read each value on its own: a block
// copied to the stack and read back across the copy's stores stalls the loads.
inline float MdlKeyFloat(const uint8_t* at, uint32_t i) {
    float v;
    std::memcpy(&v, at + 4 * size_t(i), 4);
    return v;
}

[[gnu::always_inline]] inline Coord3f MdlKeysVector(const uint8_t* block, uint32_t count, int32_t t) {
    uint32_t lo;
    float f = MdlKeyLocate(block, count, t, &lo);
    const uint8_t* v = block + 4 * size_t(count) + 12 * size_t(lo);
    float x0 = MdlKeyFloat(v, 0), y0 = MdlKeyFloat(v, 1), z0 = MdlKeyFloat(v, 2);
    float x1 = MdlKeyFloat(v, 3), y1 = MdlKeyFloat(v, 4), z1 = MdlKeyFloat(v, 5);
    return {x0 + f * (x1 - x0), y0 + f * (y1 - y0), z0 + f * (z1 - z0)};
}

// Normalised blend with the second flipped onto the first's hemisphere.
inline MdlQuat MdlQuatBlend(const MdlQuat& q0, const MdlQuat& q1, float t) {
    float d = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    float s = d < 0.0f ? -1.0f : 1.0f;
    float a = 1.0f - t, b = t * s;
    MdlQuat r = {a * q0.x + b * q1.x, a * q0.y + b * q1.y, a * q0.z + b * q1.z,
                 a * q0.w + b * q1.w};
    float w = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
    float scale;
    if (w >= 0.9f && w <= 1.1f) {
        // One Newton step of the inverse square root from k = 3 - w.
        float k = 3.0f - w;
        scale = k * (12.0f - w * k * k) * 0.0625f;
    } else {
        scale = 1.0f / std::sqrt(w);
    }
    return {r.x * scale, r.y * scale, r.z * scale, r.w * scale};
}

[[gnu::always_inline]] inline MdlQuat MdlKeysRotation(const uint8_t* block, uint32_t count, int32_t t) {
    uint32_t lo;
    float f = MdlKeyLocate(block, count, t, &lo);
    const uint8_t* v = block + 4 * size_t(count) + 16 * size_t(lo);
    MdlQuat q0 = {MdlKeyFloat(v, 0), MdlKeyFloat(v, 1), MdlKeyFloat(v, 2), MdlKeyFloat(v, 3)};
    MdlQuat q1 = {MdlKeyFloat(v, 4), MdlKeyFloat(v, 5), MdlKeyFloat(v, 6), MdlKeyFloat(v, 7)};
    return MdlQuatBlend(q0, q1, f);
}

// Rotation of a unit quaternion, with the translation in the fourth column.
inline void MdlQuatToRows(const MdlQuat& q, const Coord3f& t, GrMatrixRows m) {
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
    m[0][0] = 1 - 2 * (yy + zz), m[0][1] = 2 * (xy + zw), m[0][2] = 2 * (xz - yw), m[0][3] = t.x;
    m[1][0] = 2 * (xy - zw), m[1][1] = 1 - 2 * (xx + zz), m[1][2] = 2 * (yz + xw), m[1][3] = t.y;
    m[2][0] = 2 * (xz + yw), m[2][1] = 2 * (yz - xw), m[2][2] = 1 - 2 * (xx + yy), m[2][3] = t.z;
}
