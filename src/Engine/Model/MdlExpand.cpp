#include "Engine/Model/MdlExpand.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// their time here otherwise. A word's pair shares a cache line.
struct MdlExpandAngleTable {
    float sineCosine[65536][2];
    MdlExpandAngleTable() {
        for (uint32_t w = 0; w < 65536; ++w) {
            float angle = float(w) * 9.587526437826455e-05f - 3.1415927410125732f;
            sineCosine[w][0] = float(MathSin(angle));
            sineCosine[w][1] = float(MathCos(angle));
            // The rotation below drops products with the matrices' zeros, which is exact
            // only while no sine or cosine is zero (none is: no word's angle is a multiple
            // of a right angle).
            ASSERT_MSG(sineCosine[w][0] != 0 && sineCosine[w][1] != 0, "angle table zero");
        }
    }
};

const MdlExpandAngleTable& IMdlExpandAngles() {
    // Built on first use; the language makes that safe on any thread.
    static const MdlExpandAngleTable s_angleTable;
    return s_angleTable;
}

// One signed delta code with three bytes known to be available. Returns false
// (nothing consumed) for a bad third byte; the checked reader reports it. The length
// branches stay: they follow the data's pattern and keep the cursor off a data chain.
inline bool IMdlExpandWordUnchecked(const uint8_t*& at, uint32_t& word) {
    uint32_t byte = at[0];
    uint32_t magnitude = byte & 0x3F, negative = (byte >> 6) & 1;
    const uint8_t* next = at + 1;
    if (byte & 0x80) {
        uint32_t byte1 = at[1];
        magnitude |= (byte1 & 0x7F) << 6;
        next = at + 2;
        if (byte1 & 0x80) {
            uint32_t byte2 = at[2];
            if (byte2 & 0xF8)
                return false;
            magnitude |= byte2 << 13;
            next = at + 3;
        }
    }
    at = next;
    word = (word + ((magnitude ^ (0u - negative)) + negative)) & 0xFFFF;
    return true;
}

// One key's three codes by the checked reader, which reports a bad or cut code.
[[gnu::noinline]] bool IMdlExpandKeyChecked(const uint8_t** cursor, const uint8_t* end, uint32_t& x,
                                            uint32_t& y, uint32_t& z) {
    uint32_t* const words[3] = {&x, &y, &z};
    for (uint32_t* word : words) {
        uint16_t w16 = uint16_t(*word);
        if (!ExpandSignedDeltaVLEToWord(cursor, end, &w16, w16))
            return false;
        *word = w16;
    }
    return true;
}

// Which output slot (x, y, z, w) takes which of the candidates {three differences,
// three sums, s / 2}, per branch of the matrix-to-quaternion rule.
const uint8_t kMdlExpandQuatSlots[4][4] = {{0, 1, 2, 6}, {6, 3, 4, 0}, {3, 6, 5, 1}, {4, 5, 6, 2}};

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
    const float(*sineCosine)[2] = IMdlExpandAngles().sineCosine;
    const uint8_t* at = *cursor;
    uint32_t wordX = 0, wordY = 0, wordZ = 0;
    float previous[4] = {0, 0, 0, 0}; // the key before, not flipped
    uint32_t flipped = 0;
    // Keys go in batches: first the codes of a batch, asking for the table lines they
    // need (the table is larger than the caches; a prefetch, unlike a load, does not
    // hold up the codes behind it), then the arithmetic on lines that have arrived.
    constexpr uint32_t kBatch = 64;
    uint32_t batchWord[kBatch + 3][3];
    for (uint32_t first = 0; first < count; first += kBatch) {
        const uint32_t batch = count - first < kBatch ? count - first : kBatch;
        for (uint32_t i = 0; i < batch; ++i) {
            // Three codes take at most 9 bytes; near the end, or on a bad code, the
            // checked reader decodes (and reports) them.
            const uint8_t* next = at;
            uint32_t x = wordX, y = wordY, z = wordZ;
            if (!(end - at >= 9 && IMdlExpandWordUnchecked(next, x) &&
                  IMdlExpandWordUnchecked(next, y) && IMdlExpandWordUnchecked(next, z))) {
                next = at;
                x = wordX, y = wordY, z = wordZ;
                if (!IMdlExpandKeyChecked(&next, end, x, y, z)) {
                    *cursor = next;
                    return false;
                }
            }
            at = next;
            wordX = x, wordY = y, wordZ = z;
            batchWord[i][0] = x, batchWord[i][1] = y, batchWord[i][2] = z;
            __builtin_prefetch(sineCosine[x]);
            __builtin_prefetch(sineCosine[y]);
            __builtin_prefetch(sineCosine[z]);
        }
#if defined(__SSE2__)
        // Four keys side by side: the same operations in the same order per key, and
        // the packed square root and division round as the single ones do.
        for (uint32_t i = batch; i % 4; ++i)
            batchWord[i][0] = batchWord[i][1] = batchWord[i][2] = 0;
        for (uint32_t i = 0; i < batch; i += 4) {
            __m128 sine[3], cosine[3];
            auto gather = [&](int axis) {
                auto pair = [&](__m128 v, uint32_t lane, bool high) {
                    const __m64* from =
                        reinterpret_cast<const __m64*>(sineCosine[batchWord[i + lane][axis]]);
                    return high ? _mm_loadh_pi(v, from) : _mm_loadl_pi(v, from);
                };
                __m128 lo = pair(pair(_mm_setzero_ps(), 0, false), 1, true);
                __m128 hi = pair(pair(_mm_setzero_ps(), 2, false), 3, true);
                sine[axis] = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
                cosine[axis] = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
            };
            gather(0), gather(1), gather(2);
            const __m128 signBit = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f);
            const __m128 sx = sine[0], cx = cosine[0], sy = sine[1], cy = cosine[1];
            const __m128 sz = sine[2], cz = cosine[2];
            const __m128 nsx = _mm_xor_ps(sx, signBit), nsz = _mm_xor_ps(sz, signBit);
            const __m128 sxsy = _mm_mul_ps(sx, sy), cxsy = _mm_mul_ps(cx, sy);
            const __m128 m00 = _mm_mul_ps(cy, cz), m01 = _mm_mul_ps(cy, sz);
            const __m128 m02 = _mm_xor_ps(sy, signBit);
            const __m128 m10 = _mm_add_ps(_mm_mul_ps(sxsy, cz), _mm_mul_ps(cx, nsz));
            const __m128 m11 = _mm_add_ps(_mm_mul_ps(sxsy, sz), _mm_mul_ps(cx, cz));
            const __m128 m12 = _mm_mul_ps(sx, cy);
            const __m128 m20 = _mm_add_ps(_mm_mul_ps(cxsy, cz), _mm_mul_ps(nsx, nsz));
            const __m128 m21 = _mm_add_ps(_mm_mul_ps(cxsy, sz), _mm_mul_ps(nsx, cz));
            const __m128 m22 = _mm_mul_ps(cx, cy);
            const __m128 trace = _mm_add_ps(_mm_add_ps(m00, m11), m22);
            const __m128 useTrace = _mm_cmpgt_ps(trace, _mm_setzero_ps());
            const __m128 useX =
                _mm_andnot_ps(useTrace, _mm_and_ps(_mm_cmpgt_ps(m00, m11), _mm_cmpgt_ps(m00, m22)));
            const __m128 useY = _mm_andnot_ps(_mm_or_ps(useTrace, useX), _mm_cmpgt_ps(m11, m22));
            const __m128 useZ = _mm_andnot_ps(_mm_or_ps(_mm_or_ps(useTrace, useX), useY),
                                              _mm_castsi128_ps(_mm_set1_epi32(-1)));
            auto pick = [&](__m128 ifTrace, __m128 ifX, __m128 ifY, __m128 ifZ) {
                return _mm_or_ps(_mm_or_ps(_mm_and_ps(useTrace, ifTrace), _mm_and_ps(useX, ifX)),
                                 _mm_or_ps(_mm_and_ps(useY, ifY), _mm_and_ps(useZ, ifZ)));
            };
            const __m128 radicand =
                pick(_mm_add_ps(trace, one), _mm_sub_ps(_mm_sub_ps(_mm_add_ps(one, m00), m11), m22),
                     _mm_sub_ps(_mm_sub_ps(_mm_add_ps(one, m11), m00), m22),
                     _mm_sub_ps(_mm_sub_ps(_mm_add_ps(one, m22), m00), m11));
            const __m128 s = _mm_sqrt_ps(radicand);
            const __m128 r =
                _mm_and_ps(_mm_cmpneq_ps(s, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(0.5f), s));
            const __m128 half = _mm_div_ps(s, _mm_set1_ps(2.0f));
            const __m128 d1 = _mm_mul_ps(_mm_sub_ps(m12, m21), r);
            const __m128 d2 = _mm_mul_ps(_mm_sub_ps(m20, m02), r);
            const __m128 d3 = _mm_mul_ps(_mm_sub_ps(m01, m10), r);
            const __m128 p1 = _mm_mul_ps(_mm_add_ps(m01, m10), r);
            const __m128 p2 = _mm_mul_ps(_mm_add_ps(m02, m20), r);
            const __m128 p3 = _mm_mul_ps(_mm_add_ps(m12, m21), r);
            __m128 qx = pick(d1, half, p1, p2), qy = pick(d2, p1, half, p3);
            __m128 qz = pick(d3, p2, p3, half), qw = pick(half, d1, d2, d3);
            const uint32_t lanes = batch - i < 4 ? batch - i : 4;
            const int laneMask = (1 << lanes) - 1;
            // Angles of any value make a rotation: a unit quaternion up to rounding.
            const __m128 magSq = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)), _mm_mul_ps(qz, qz)),
                _mm_mul_ps(qw, qw));
            const __m128 unit =
                _mm_cmple_ps(_mm_andnot_ps(signBit, _mm_sub_ps(one, magSq)), _mm_set1_ps(0.1f));
            ASSERT_MSG((_mm_movemask_ps(unit) & laneMask) == laneMask, "fabs(1.0f-magSq) <= 0.1f");
            // Each key against the raw key before it (see the sign rule above).
            auto before = [](__m128 v, float last) {
                return _mm_move_ss(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 3)), _mm_set_ss(last));
            };
            const __m128 dot =
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, before(qx, previous[0])),
                                                 _mm_mul_ps(qy, before(qy, previous[1]))),
                                      _mm_mul_ps(qz, before(qz, previous[2]))),
                           _mm_mul_ps(qw, before(qw, previous[3])));
            // Whether each key is stored negated: by the flag of the key before (the
            // very first key by its own w).
            int above = _mm_movemask_ps(_mm_cmpgt_ps(dot, _mm_setzero_ps()));
            int below = _mm_movemask_ps(_mm_cmplt_ps(dot, _mm_setzero_ps()));
            if (first + i == 0) {
                above &= ~1;
                below = (below & ~1) | (_mm_movemask_ps(_mm_cmplt_ps(qw, _mm_setzero_ps())) & 1);
            }
            uint32_t flips = 0;
            auto flipLane = [&](int lane) {
                flipped = ((above >> lane) & flipped) | ((below >> lane) & ~flipped & 1);
                flips |= flipped << lane;
            };
            flipLane(0), flipLane(1), flipLane(2), flipLane(3);
            alignas(16) float last[4][4];
            _mm_store_ps(last[0], qx), _mm_store_ps(last[1], qy);
            _mm_store_ps(last[2], qz), _mm_store_ps(last[3], qw);
            for (int c = 0; c < 4; ++c)
                previous[c] = last[c][lanes - 1];
            const __m128i laneBit = _mm_set_epi32(8, 4, 2, 1);
            const __m128 flipMask = _mm_and_ps(
                signBit, _mm_castsi128_ps(_mm_cmpeq_epi32(
                             _mm_and_si128(_mm_set1_epi32(int(flips)), laneBit), laneBit)));
            qx = _mm_xor_ps(qx, flipMask), qy = _mm_xor_ps(qy, flipMask);
            qz = _mm_xor_ps(qz, flipMask), qw = _mm_xor_ps(qw, flipMask);
            _MM_TRANSPOSE4_PS(qx, qy, qz, qw);
            uint8_t* to = out + uint64_t(first + i) * 16;
            _mm_storeu_ps(reinterpret_cast<float*>(to), qx);
            if (lanes > 1)
                _mm_storeu_ps(reinterpret_cast<float*>(to + 16), qy);
            if (lanes > 2)
                _mm_storeu_ps(reinterpret_cast<float*>(to + 32), qz);
            if (lanes > 3)
                _mm_storeu_ps(reinterpret_cast<float*>(to + 48), qw);
        }
#else
        for (uint32_t i = 0; i < batch; ++i) {
            const uint32_t key = first + i;
            const float sx = sineCosine[batchWord[i][0]][0], cx = sineCosine[batchWord[i][0]][1];
            const float sy = sineCosine[batchWord[i][1]][0], cy = sineCosine[batchWord[i][1]][1];
            const float sz = sineCosine[batchWord[i][2]][0], cz = sineCosine[batchWord[i][2]][1];
            // X x Y x Z with the products by 0 and 1 left out, in the order of the full
            // row-by-column sums. With no sine or cosine zero, every dropped product is a
            // zero added to a nonzero term, or to a sum that is not -0: the same bits.
            const float sxsy = sx * sy, cxsy = cx * sy;
            const float m00 = cy * cz, m01 = cy * sz, m02 = -sy;
            const float m10 = sxsy * cz + cx * -sz, m11 = sxsy * sz + cx * cz, m12 = sx * cy;
            const float m20 = cxsy * cz + -sx * -sz, m21 = cxsy * sz + -sx * cz, m22 = cx * cy;
            // Matrix to quaternion without branches: every radicand is cheap, one is used.
            const float trace = m00 + m11 + m22;
            const float radicand[4] = {trace + 1, 1 + m00 - m11 - m22, 1 + m11 - m00 - m22,
                                       1 + m22 - m00 - m11};
            const uint32_t useTrace = trace > 0, useX = (m00 > m11) & (m00 > m22), useY = m11 > m22;
            const uint32_t branch = (1 - useTrace) * (useX ? 1 : 3 - useY);
            const float s = std::sqrt(radicand[branch]);
            const float r = s != 0 ? 0.5f / s : 0;
            const float candidate[7] = {(m12 - m21) * r,
                                        (m20 - m02) * r,
                                        (m01 - m10) * r,
                                        (m01 + m10) * r,
                                        (m02 + m20) * r,
                                        (m12 + m21) * r,
                                        s / 2};
            const uint8_t* slot = kMdlExpandQuatSlots[branch];
            float q[4] = {candidate[slot[0]], candidate[slot[1]], candidate[slot[2]],
                          candidate[slot[3]]}; // x, y, z, w
            // Angles of any value make a rotation: a unit quaternion up to rounding.
            float magSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
            ASSERT_MSG(std::fabs(1.0f - magSq) <= 0.1f, "fabs(1.0f-magSq) <= 0.1f");
            // Neighbouring keys on the same side of the sphere interpolate the short way:
            // negate when the dot product with the key stored before is negative. That key
            // is the raw one, negated when flipped, and negating one side of a dot product
            // negates it exactly (or leaves a zero): so the test runs on the raw keys, off
            // the chain from key to key, and the flip is applied by bits, as a negation is.
            uint32_t negate;
            if (key) {
                float dot = q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] +
                            q[3] * previous[3];
                negate = flipped ? dot > 0 : dot < 0;
            } else {
                negate = q[3] < 0;
            }
            flipped = negate;
            std::memcpy(previous, q, 16);
            uint32_t bits[4];
            std::memcpy(bits, q, 16);
            for (uint32_t& b : bits)
                b ^= negate << 31;
            std::memcpy(out + uint64_t(key) * 16, bits, 16);
        }
#endif
    }
    *cursor = at;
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
