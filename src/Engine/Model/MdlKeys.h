// Key tracks: locating a time among a track's keys and interpolating its values, the
// quaternion blend, and the matrix rows of a rotation. Key blocks lie unaligned in the
// file records (times first, then values), so every read copies. Portable.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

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

// The pair of keys around t and the fraction between them (clamped to 0..1).
float MdlKeyLocate(const uint8_t* times, uint32_t count, int32_t t, uint32_t* lo);
// The last key at or before t (0 before the first).
uint32_t MdlKeyIndex(const uint8_t* times, uint32_t count, int32_t t);

Coord3f MdlKeysVector(const uint8_t* block, uint32_t count, int32_t t);
float MdlKeysScalar(const uint8_t* block, uint32_t count, int32_t t);
MdlQuat MdlKeysRotation(const uint8_t* block, uint32_t count, int32_t t);
// Bytes in ARGB word order (blue, green, red, alpha); alpha scaled by the factor.
void MdlKeysColor(const uint8_t* block, uint32_t count, int32_t t, float alphaFactor,
                  uint8_t out[4]);

// Normalised blend with the second flipped onto the first's hemisphere.
MdlQuat MdlQuatBlend(const MdlQuat& q0, const MdlQuat& q1, float t);
// Rotation of a unit quaternion, with the translation in the fourth column.
void MdlQuatToRows(const MdlQuat& q, const Coord3f& t, GrMatrixRows rows);
