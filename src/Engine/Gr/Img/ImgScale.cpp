// Bicubic scaling. Sums are single precision, added in a fixed order (rows, then
// columns within a row), so the SSE2 loops and the portable ones give the same bits.
#include "Engine/Gr/Img/ImgScale.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool s_scalePortable; // test seam: the portable loops even where SSE2 exists

inline float IScaleClamp(float v) {
    return v > 0 ? (v < 255 ? v : 255) : 0; // NaN gives 0
}

inline uint32_t IScaleChannel(const uint32_t p, uint32_t c) {
    return (p >> (8 * c)) & 0xFF;
}

// The result pixel from the plain sums (blue, green, red, alpha) and, for a
// translucent result, the sums of alpha x colour.
template <class Premul> uint32_t IScaleFinish(const float sums[4], Premul premul) {
    float alphaSum = IScaleClamp(sums[3]);
    uint32_t alpha = MathFloatToUnsigned(alphaSum);
    uint32_t out = alpha << 24;
    if (alpha == 0 || alpha == 255) {
        for (uint32_t c = 0; c < 3; ++c)
            out |= MathFloatToUnsigned(IScaleClamp(sums[c])) << (8 * c);
        return out;
    }
    float weighted[3];
    premul(weighted);
    for (uint32_t c = 0; c < 3; ++c)
        out |= MathFloatToUnsigned(IScaleClamp(weighted[c] / alphaSum)) << (8 * c);
    return out;
}

// One axis of the general path: the four wrapped sample positions and their weights
// for every destination index.
struct ScaleTap {
    uint32_t at[4];
    float w[4];
};

void IScaleTaps(ScaleTap* taps, uint32_t destSize, uint32_t sourceSize, float sharpness) {
    float inverse = 1.0f / float(destSize);
    float size = float(sourceSize);
    for (uint32_t j = 0; j < destSize; ++j) {
        float x = inverse * ((float(j) + 0.5f) * size) - 0.5f;
        int h = MathFloatToIntFloor(x);
        float u = x - float(h);
        taps[j].w[0] = ImgScaleWeight0(u, sharpness);
        taps[j].w[1] = ImgScaleWeight1(u, sharpness);
        taps[j].w[2] = ImgScaleWeight2(u, sharpness);
        taps[j].w[3] = ImgScaleWeight3(u, sharpness);
        for (int k = 0; k < 4; ++k) {
            int64_t at = (int64_t(h) - 1 + k) % int64_t(sourceSize);
            taps[j].at[k] = uint32_t(at < 0 ? at + sourceSize : at);
        }
    }
}

// The 2:1 weights: outer -s/8, inner (4 + s)/8.
struct ScaleHalfWeights {
    float outer, inner;
};
inline ScaleHalfWeights IScaleHalfWeights(float sharpness) {
    return {-sharpness / 8.0f, (4.0f + sharpness) / 8.0f};
}

void IScaleHalfPortable(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
                        const Coord2u& sourceDims, const float w[4][4]) {
    uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    for (uint32_t j = 0; j < destDims.y; ++j) {
        const uint32_t* rows[4];
        for (uint32_t k = 0; k < 4; ++k)
            rows[k] = source + size_t((2 * j - 1 + k) & maskY) * sourceDims.x;
        for (uint32_t i = 0; i < destDims.x; ++i) {
            uint32_t cols[4];
            for (uint32_t k = 0; k < 4; ++k)
                cols[k] = (2 * i - 1 + k) & maskX;
            float sums[4] = {0, 0, 0, 0};
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t p = rows[r][cols[c]];
                    for (uint32_t ch = 0; ch < 4; ++ch)
                        sums[ch] = sums[ch] + w[r][c] * float(IScaleChannel(p, ch));
                }
            }
            dest[size_t(j) * destDims.x + i] = IScaleFinish(sums, [&](float weighted[3]) {
                weighted[0] = weighted[1] = weighted[2] = 0;
                for (uint32_t r = 0; r < 4; ++r) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        uint32_t p = rows[r][cols[c]];
                        uint32_t a = p >> 24;
                        for (uint32_t ch = 0; ch < 3; ++ch)
                            weighted[ch] =
                                weighted[ch] + w[r][c] * float(a * IScaleChannel(p, ch));
                    }
                }
            });
        }
    }
}

#if defined(__SSE2__)
inline __m128 IScaleUnpack(uint32_t p) {
    __m128i zero = _mm_setzero_si128();
    __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes, zero));
}
// Alpha x blue, green, red (and alpha squared in the top lane, unused).
inline __m128 IScaleUnpackPremul(uint32_t p) {
    __m128i zero = _mm_setzero_si128();
    __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), zero);
    __m128i alpha = _mm_shufflelo_epi16(words, 0xFF);
    __m128i products = _mm_mullo_epi16(words, alpha); // at most 65,025: fits 16 bits
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(products, zero));
}

void IScaleHalfSse2(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
                    const Coord2u& sourceDims, const float w[4][4]) {
    uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    __m128 wv[4][4];
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            wv[r][c] = _mm_set1_ps(w[r][c]);
    }
    for (uint32_t j = 0; j < destDims.y; ++j) {
        const uint32_t* rows[4];
        for (uint32_t k = 0; k < 4; ++k)
            rows[k] = source + size_t((2 * j - 1 + k) & maskY) * sourceDims.x;
        uint32_t* out = dest + size_t(j) * destDims.x;
        for (uint32_t i = 0; i < destDims.x; ++i) {
            uint32_t cols[4];
            for (uint32_t k = 0; k < 4; ++k)
                cols[k] = (2 * i - 1 + k) & maskX;
            __m128 sum = _mm_setzero_ps();
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t c = 0; c < 4; ++c)
                    sum = _mm_add_ps(sum, _mm_mul_ps(wv[r][c], IScaleUnpack(rows[r][cols[c]])));
            }
            alignas(16) float sums[4];
            _mm_store_ps(sums, sum);
            out[i] = IScaleFinish(sums, [&](float weighted[3]) {
                __m128 premul = _mm_setzero_ps();
                for (uint32_t r = 0; r < 4; ++r) {
                    for (uint32_t c = 0; c < 4; ++c)
                        premul = _mm_add_ps(
                            premul, _mm_mul_ps(wv[r][c], IScaleUnpackPremul(rows[r][cols[c]])));
                }
                alignas(16) float lanes[4];
                _mm_store_ps(lanes, premul);
                weighted[0] = lanes[0];
                weighted[1] = lanes[1];
                weighted[2] = lanes[2];
            });
        }
    }
}
#endif

void IScaleCheckDims(const Coord2u& destDims, const Coord2u& sourceDims) {
    ASSERT_MSG(destDims.x && destDims.y, "destDims.x && destDims.y");
    ASSERT_MSG(sourceDims.x && sourceDims.y, "sourceDims.x && sourceDims.y");
}

} // namespace

float ImgScaleWeight0(float u, float s) {
    return -s * u * u * u + 2 * s * u * u - s * u;
}
float ImgScaleWeight1(float u, float s) {
    return (2 - s) * u * u * u + (s - 3) * u * u + 1;
}
float ImgScaleWeight2(float u, float s) {
    return (s - 2) * u * u * u + (3 - 2 * s) * u * u + s * u;
}
float ImgScaleWeight3(float u, float s) {
    return s * u * u * u - s * u * u;
}

bool ImgScaleTakesHalf(const Coord2u& destDims, const Coord2u& sourceDims, float sharpness) {
    if (!destDims.x || !destDims.y || !MathIsPow2(destDims.x) || !MathIsPow2(destDims.y))
        return false;
    if (uint64_t(destDims.x) * 2 != sourceDims.x || uint64_t(destDims.y) * 2 != sourceDims.y)
        return false;
    // For a few sharpness values the closed forms of the weights round apart from the
    // filter's own at u = 0.5; those take the general path rather than failing.
    ScaleHalfWeights hw = IScaleHalfWeights(sharpness);
    return hw.inner == ImgScaleWeight2(0.5f, sharpness) &&
           hw.outer == ImgScaleWeight3(0.5f, sharpness);
}

void ImgScale(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
              const Coord2u& sourceDims, float sharpness) {
    IScaleCheckDims(destDims, sourceDims);
    if (ImgScaleTakesHalf(destDims, sourceDims, sharpness))
        ImgScaleHalf(dest, destDims, source, sourceDims, sharpness);
    else
        ImgScaleBicubic(dest, destDims, source, sourceDims, sharpness);
}

void ImgScaleHalf(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
                  const Coord2u& sourceDims, float sharpness) {
    IScaleCheckDims(destDims, sourceDims);
    ASSERT_MSG(MathIsPow2(sourceDims.x) && MathIsPow2(sourceDims.y),
               "MathIsPow2(sourceDims.x) && MathIsPow2(sourceDims.y)");
    ASSERT_MSG(uint64_t(destDims.x) * 2 == sourceDims.x && uint64_t(destDims.y) * 2 == sourceDims.y,
               "destDims * 2 == sourceDims");
    ScaleHalfWeights hw = IScaleHalfWeights(sharpness);
    ASSERT_MSG(hw.inner == ImgScaleWeight2(0.5f, sharpness), "b12 == B2(0.5f, sharpness)");
    ASSERT_MSG(hw.outer == ImgScaleWeight3(0.5f, sharpness), "b03 == B3(0.5f, sharpness)");
    float corner = hw.outer * hw.outer, edge = hw.outer * hw.inner, centre = hw.inner * hw.inner;
    const float w[4][4] = {{corner, edge, edge, corner},
                           {edge, centre, centre, edge},
                           {edge, centre, centre, edge},
                           {corner, edge, edge, corner}};
#if defined(__SSE2__)
    if (!s_scalePortable) {
        IScaleHalfSse2(dest, destDims, source, sourceDims, w);
        return;
    }
#endif
    IScaleHalfPortable(dest, destDims, source, sourceDims, w);
}

void ImgScaleBicubic(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
                     const Coord2u& sourceDims, float sharpness) {
    IScaleCheckDims(destDims, sourceDims);
    auto* taps = static_cast<ScaleTap*>(
        MemAlloc((size_t(destDims.x) + destDims.y) * sizeof(ScaleTap)));
    ScaleTap* across = taps;
    ScaleTap* down = taps + destDims.x;
    IScaleTaps(across, destDims.x, sourceDims.x, sharpness);
    IScaleTaps(down, destDims.y, sourceDims.y, sharpness);
    for (uint32_t j = 0; j < destDims.y; ++j) {
        const ScaleTap& ty = down[j];
        const uint32_t* rows[4];
        for (uint32_t k = 0; k < 4; ++k)
            rows[k] = source + size_t(ty.at[k]) * sourceDims.x;
        for (uint32_t i = 0; i < destDims.x; ++i) {
            const ScaleTap& tx = across[i];
            double w[4][4];
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t c = 0; c < 4; ++c)
                    w[r][c] = double(ty.w[r]) * double(tx.w[c]);
            }
            float sums[4] = {0, 0, 0, 0};
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t p = rows[r][tx.at[c]];
                    for (uint32_t ch = 0; ch < 4; ++ch)
                        sums[ch] = float(double(sums[ch]) + w[r][c] * double(IScaleChannel(p, ch)));
                }
            }
            dest[size_t(j) * destDims.x + i] = IScaleFinish(sums, [&](float weighted[3]) {
                weighted[0] = weighted[1] = weighted[2] = 0;
                for (uint32_t r = 0; r < 4; ++r) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        uint32_t p = rows[r][tx.at[c]];
                        uint32_t a = p >> 24;
                        for (uint32_t ch = 0; ch < 3; ++ch)
                            weighted[ch] = float(double(weighted[ch]) +
                                                 w[r][c] * double(a * IScaleChannel(p, ch)));
                    }
                }
            });
        }
    }
    MemFree(taps);
}

void ImgScaleTestSetPortable(bool portable) {
    s_scalePortable = portable;
}
