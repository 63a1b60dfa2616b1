#include "Engine/Model/MdlExpand.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstring>

namespace {

bool IMdlExpandSignedError(int level) {
    LogMsg(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return false;
}

bool IMdlExpandDeltaError(int level) {
    LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
    return false;
}

inline uint16_t IMdlExpandU16(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

// Sine and cosine of the angle of every 16-bit word (word x 2 pi / 65535 - pi), made
// once with the portable routines and never changed: the rotation keys spend most of
// their time here otherwise.
struct MdlExpandAngleTable {
    float sine[65536], cosine[65536];
    MdlExpandAngleTable() {
        for (uint32_t w = 0; w < 65536; ++w) {
            float angle = float(w) * 9.587526437826455e-05f - 3.1415927410125732f;
            sine[w] = float(MathSin(angle));
            cosine[w] = float(MathCos(angle));
        }
    }
};

const MdlExpandAngleTable& IMdlExpandAngles() {
    // Built on first use; the language makes that safe on any thread.
    static const MdlExpandAngleTable s_angleTable;
    return s_angleTable;
}

// out = a x b for row-major 3 x 3 matrices.
void IMdlExpandMul3(float out[3][3], const float a[3][3], const float b[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

} // namespace

bool ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint16_t* out,
                                uint16_t previous) {
    const uint8_t* at = *cursor;
    if (at >= end)
        return IMdlExpandSignedError(0);
    uint32_t byte = *at++;
    bool negative = byte & 0x40;
    uint32_t magnitude = byte & 0x3F;
    if (byte & 0x80) {
        if (at >= end) {
            *cursor = at;
            return IMdlExpandSignedError(1);
        }
        byte = *at++;
        magnitude |= (byte & 0x7F) << 6;
        if (byte & 0x80) {
            if (at >= end) {
                *cursor = at;
                return IMdlExpandSignedError(2);
            }
            byte = *at++;
            magnitude |= byte << 13;
            if (byte & 0xF8) {
                *cursor = at;
                return IMdlExpandSignedError(3);
            }
        }
    }
    *cursor = at;
    *out = uint16_t(negative ? previous - magnitude : previous + magnitude);
    return true;
}

bool ExpandUnsignedDeltaDeltaVLEToDword(uint8_t** output, const uint8_t** cursor,
                                        const uint8_t* end, uint32_t count) {
    uint8_t* to = *output;
    const uint8_t* at = *cursor;
    uint32_t last = 0, beforeLast = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at >= end) {
            *cursor = at;
            return false;
        }
        uint32_t byte = *at++;
        bool positive = byte & 0x40;
        uint32_t magnitude = byte & 0x3F;
        if (byte & 0x80) {
            // Bytes 1..3 carry 7 bits each, byte 4 the top 5.
            uint32_t shift = 6;
            for (int level = 0;; ++level) {
                if (at >= end) {
                    *cursor = at;
                    return IMdlExpandDeltaError(level);
                }
                byte = *at++;
                if (level == 3) {
                    magnitude |= byte << 27;
                    if (byte & 0xE0) {
                        *cursor = at;
                        return IMdlExpandDeltaError(4);
                    }
                    break;
                }
                magnitude |= (byte & 0x7F) << shift;
                shift += 7;
                if (!(byte & 0x80))
                    break;
            }
        }
        // The prediction and correction are summed wide: a sum below the last value,
        // or past 32 bits (which would wrap below it), is a decrease.
        int64_t sum = int64_t(last) + int64_t(last - beforeLast) +
                      (positive ? int64_t(magnitude) : -int64_t(magnitude));
        uint32_t value = uint32_t(sum);
        if (sum < int64_t(last) || sum > int64_t(UINT32_MAX)) {
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u",
                   value, last, beforeLast, magnitude);
            *cursor = at;
            return IMdlExpandDeltaError(5);
        }
        std::memcpy(to + uint64_t(i) * 4, &value, 4);
        beforeLast = last;
        last = value;
    }
    *cursor = at;
    *output = to + uint64_t(count) * 4;
    return true;
}

bool MdlExpandRotationKeys(uint8_t** output, const uint8_t** cursor, const uint8_t* end,
                           uint32_t count) {
    uint8_t* out = *output;
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&out, cursor, end, count))
        return false;
    uint16_t word[3] = {0, 0, 0};
    float previous[4] = {0, 0, 0, 0};
    const MdlExpandAngleTable& angles = IMdlExpandAngles();
    for (uint32_t key = 0; key < count; ++key) {
        float sine[3], cosine[3];
        for (int axis = 0; axis < 3; ++axis) {
            if (!ExpandSignedDeltaVLEToWord(cursor, end, &word[axis], word[axis]))
                return false;
            sine[axis] = angles.sine[word[axis]];
            cosine[axis] = angles.cosine[word[axis]];
        }
        const float rx[3][3] = {{1, 0, 0}, {0, cosine[0], sine[0]}, {0, -sine[0], cosine[0]}};
        const float ry[3][3] = {{cosine[1], 0, -sine[1]}, {0, 1, 0}, {sine[1], 0, cosine[1]}};
        const float rz[3][3] = {{cosine[2], sine[2], 0}, {-sine[2], cosine[2], 0}, {0, 0, 1}};
        // identity x X x Y x Z; the identity changes nothing but the sign of a zero.
        float b[3][3], m[3][3];
        IMdlExpandMul3(b, rx, ry);
        IMdlExpandMul3(m, b, rz);
        float q[4]; // x, y, z, w
        float trace = m[0][0] + m[1][1] + m[2][2];
        float s, r;
        if (trace > 0) {
            s = std::sqrt(trace + 1);
            r = 0.5f / s;
            q[3] = s / 2;
            q[0] = (m[1][2] - m[2][1]) * r;
            q[1] = (m[2][0] - m[0][2]) * r;
            q[2] = (m[0][1] - m[1][0]) * r;
        } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
            s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
            r = s != 0 ? 0.5f / s : 0;
            q[0] = s / 2;
            q[3] = (m[1][2] - m[2][1]) * r;
            q[1] = (m[0][1] + m[1][0]) * r;
            q[2] = (m[0][2] + m[2][0]) * r;
        } else if (m[1][1] > m[2][2]) {
            s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
            r = s != 0 ? 0.5f / s : 0;
            q[1] = s / 2;
            q[3] = (m[2][0] - m[0][2]) * r;
            q[2] = (m[1][2] + m[2][1]) * r;
            q[0] = (m[0][1] + m[1][0]) * r;
        } else {
            s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
            r = s != 0 ? 0.5f / s : 0;
            q[2] = s / 2;
            q[3] = (m[0][1] - m[1][0]) * r;
            q[0] = (m[0][2] + m[2][0]) * r;
            q[1] = (m[1][2] + m[2][1]) * r;
        }
        // Angles of any value make a rotation: a unit quaternion up to rounding.
        float magSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        ASSERT_MSG(std::fabs(1.0f - magSq) <= 0.1f, "fabs(1.0f-magSq) <= 0.1f");
        // Neighbouring keys on the same side of the sphere interpolate the short way.
        bool negate = key ? q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] +
                                    q[3] * previous[3] <
                                0
                          : q[3] < 0;
        if (negate)
            for (float& c : q)
                c = -c;
        std::memcpy(previous, q, 16);
        std::memcpy(out + uint64_t(key) * 16, q, 16);
    }
    *output = out + uint64_t(count) * 16;
    return true;
}

bool MdlExpandNormals(const uint8_t** cursor, const uint8_t* end, uint32_t count, float* out) {
    const uint8_t* at = *cursor;
    if (uint64_t(end - at) < uint64_t(count) * 4)
        return false;
    for (uint32_t i = 0; i < count; ++i, at += 4, out += 3) {
        uint16_t a = IMdlExpandU16(at), b = IMdlExpandU16(at + 2);
        float x = float(a) * 3.051804378628731e-05f - 1;
        float y = float(b & 0x7FFF) * 6.103701889514923e-05f - 1;
        float s = x * x + y * y;
        if (s > 1)
            s = 1;
        float z = std::sqrt(1 - s);
        if (b & 0x8000)
            z = -z;
        // Codes whose x and y alone pass unit length come from the file, not from a
        // unit vector: scale them back onto the sphere (the length is at least 1).
        float magSq = x * x + y * y + z * z;
        if (!(std::fabs(magSq - 1.0f) < 0.14f)) {
            float scale = 1 / std::sqrt(magSq);
            x *= scale, y *= scale, z *= scale;
        }
        out[0] = x, out[1] = y, out[2] = z;
    }
    *cursor = at;
    return true;
}

bool MdlExpandTexCoords(const uint8_t** cursor, const uint8_t* end, uint32_t pairCount,
                        float* out) {
    const uint8_t* at = *cursor;
    if (end - at < 4)
        return false;
    uint32_t uRuns = IMdlExpandU16(at), vRuns = IMdlExpandU16(at + 2);
    uint64_t tableBytes = 4 + 4 * uint64_t(uRuns + vRuns);
    if (uint64_t(end - at) < tableBytes + uint64_t(pairCount) * 4)
        return false;
    const uint8_t* uLength = at + 4;
    const uint8_t* vLength = uLength + 2 * uRuns;
    const uint8_t* uInteger = vLength + 2 * vRuns;
    const uint8_t* vInteger = uInteger + 2 * uRuns;
    const uint8_t* fraction = vInteger + 2 * vRuns;
    const float factor = 1.5259021893143654e-05f;
    uint32_t uRun = 0, vRun = 0, uLeft = 0, vLeft = 0;
    float uBase = 0, vBase = 0;
    for (uint32_t i = 0; i < pairCount; ++i, fraction += 4, out += 2) {
        // A run of length 0 covers no pair.
        while (!uLeft) {
            if (uRun >= uRuns)
                return false;
            uLeft = IMdlExpandU16(uLength + 2 * uRun);
            uBase = float(int16_t(IMdlExpandU16(uInteger + 2 * uRun)));
            ++uRun;
        }
        while (!vLeft) {
            if (vRun >= vRuns)
                return false;
            vLeft = IMdlExpandU16(vLength + 2 * vRun);
            vBase = float(int16_t(IMdlExpandU16(vInteger + 2 * vRun)));
            ++vRun;
        }
        out[0] = uBase + float(IMdlExpandU16(fraction)) * factor;
        out[1] = vBase + float(IMdlExpandU16(fraction + 2)) * factor;
        --uLeft, --vLeft;
    }
    *cursor = fraction;
    return true;
}
