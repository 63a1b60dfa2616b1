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
// Alpha x blue, green, red, and alpha itself in the top lane: summed, it gives the
// same alpha sum as the plain lanes.
inline __m128 IScaleUnpackPremul(uint32_t p) {
    __m128i zero = _mm_setzero_si128();
    __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), zero);
    __m128i alpha = _mm_shufflelo_epi16(words, 0xFF);
    // At most 65,025: fits 16 bits. The top lane multiplies by 1.
    __m128i products = _mm_mullo_epi16(words, _mm_insert_epi16(alpha, 1, 3));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(products, zero));
}

// Source rows are turned into floats once (blue, green, red, alpha and alpha x each
// colour, four lanes per pixel), padded with one wrapped pixel on the left and two on
// the right, and kept in four slots by row number: each is read by two destination
// rows. Four destination pixels are summed side by side, each in its own register,
// so their chains of additions overlap.
struct ScaleHalfRows {
    uint32_t width; // padded, in pixels
    float* plain[4];
    float* premul[4];
    uint32_t tag[4]; // source row held, or ~0
};

// IScaleClamp on every lane (maxps gives its second operand for NaN: 0).
inline __m128 IScaleClampSse2(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255));
}

// Whether the rounded alpha of the sums is neither 0 nor 255.
inline bool IScaleIsTranslucent(__m128 sums) {
    int alpha = _mm_cvtsi128_si32(_mm_cvtps_epi32(_mm_shuffle_ps(IScaleClampSse2(sums),
                                                                 IScaleClampSse2(sums), 0xFF)));
    return alpha != 0 && alpha != 255;
}

// IScaleFinish on lanes: rounding by cvtps2dq (to nearest, ties to even, as
// MathFloatToUnsigned rounds). Either sum gives the alpha; the plain sums must be
// given for an opaque or clear result, the weighted ones for a translucent one.
inline uint32_t IScaleFinishSse2(const __m128* plain, const __m128* weighted) {
    __m128 clamped = IScaleClampSse2(plain ? *plain : *weighted);
    __m128i rounded = _mm_cvtps_epi32(clamped);
    int alpha = _mm_cvtsi128_si32(_mm_shuffle_epi32(rounded, 0xFF));
    if (alpha != 0 && alpha != 255) {
        __m128 alphaSum = _mm_shuffle_ps(clamped, clamped, 0xFF);
        __m128i colour = _mm_cvtps_epi32(IScaleClampSse2(_mm_div_ps(*weighted, alphaSum)));
        __m128i alphaLane = _mm_set_epi32(-1, 0, 0, 0);
        rounded = _mm_or_si128(_mm_andnot_si128(alphaLane, colour), _mm_and_si128(alphaLane, rounded));
    }
    __m128i words = _mm_packs_epi32(rounded, rounded);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

void IScaleHalfConvert(ScaleHalfRows* rows, uint32_t slot, const uint32_t* row, uint32_t mask) {
    float* plain = rows->plain[slot];
    float* premul = rows->premul[slot];
    for (uint32_t x = 0; x < rows->width; ++x) {
        uint32_t p = row[(x - 1) & mask];
        _mm_storeu_ps(plain + 4 * x, IScaleUnpack(p));
        _mm_storeu_ps(premul + 4 * x, IScaleUnpackPremul(p));
    }
}

template <uint32_t N>
inline void IScaleHalfSums(__m128 sums[N], const float* const rows[4], uint32_t at,
                           const __m128 wv[4][4]) {
    for (uint32_t n = 0; n < N; ++n)
        sums[n] = _mm_setzero_ps();
    for (uint32_t r = 0; r < 4; ++r) {
        const float* row = rows[r] + 4 * size_t(at);
        for (uint32_t c = 0; c < 4; ++c) {
            for (uint32_t n = 0; n < N; ++n)
                sums[n] = _mm_add_ps(sums[n], _mm_mul_ps(wv[r][c], _mm_loadu_ps(row + 4 * (2 * n + c))));
        }
    }
}

void IScaleHalfSse2(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
                    const Coord2u& sourceDims, const float w[4][4]) {
    uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    __m128 wv[4][4];
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            wv[r][c] = _mm_set1_ps(w[r][c]);
    }
    ScaleHalfRows rows;
    rows.width = sourceDims.x + 3;
    size_t rowFloats = size_t(rows.width) * 4;
    auto* storage = static_cast<float*>(MemAlloc(rowFloats * 8 * sizeof(float)));
    for (uint32_t slot = 0; slot < 4; ++slot) {
        rows.plain[slot] = storage + rowFloats * slot;
        rows.premul[slot] = storage + rowFloats * (4 + slot);
        rows.tag[slot] = ~0u;
    }
    for (uint32_t j = 0; j < destDims.y; ++j) {
        const float* plain[4];
        const float* premul[4];
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t y = (2 * j - 1 + k) & maskY;
            uint32_t slot = y & 3;
            if (rows.tag[slot] != y) {
                IScaleHalfConvert(&rows, slot, source + size_t(y) * sourceDims.x, maskX);
                rows.tag[slot] = y;
            }
            plain[k] = rows.plain[slot];
            premul[k] = rows.premul[slot];
        }
        uint32_t* out = dest + size_t(j) * destDims.x;
        // Which sums a group needs first is guessed from the group before it, so that
        // runs of translucent or of opaque pixels take one pass each.
        bool guessTranslucent = false;
        uint32_t i = 0;
        for (; i + 4 <= destDims.x; i += 4) {
            __m128 sums[4], weighted[4];
            const float* const* first = guessTranslucent ? premul : plain;
            __m128* firstSums = guessTranslucent ? weighted : sums;
            IScaleHalfSums<4>(firstSums, first, 2 * i, wv);
            uint32_t translucent = 0;
            for (uint32_t n = 0; n < 4; ++n)
                translucent += IScaleIsTranslucent(firstSums[n]);
            bool havePlain = !guessTranslucent, haveWeighted = guessTranslucent;
            if (!havePlain && translucent < 4) {
                IScaleHalfSums<4>(sums, plain, 2 * i, wv);
                havePlain = true;
            } else if (!haveWeighted && translucent) {
                IScaleHalfSums<4>(weighted, premul, 2 * i, wv);
                haveWeighted = true;
            }
            for (uint32_t n = 0; n < 4; ++n)
                out[i + n] = IScaleFinishSse2(havePlain ? sums + n : nullptr,
                                              haveWeighted ? weighted + n : nullptr);
            guessTranslucent = translucent >= 2;
        }
        for (; i < destDims.x; ++i) {
            __m128 sum, weighted;
            IScaleHalfSums<1>(&sum, plain, 2 * i, wv);
            bool translucent = IScaleIsTranslucent(sum);
            if (translucent)
                IScaleHalfSums<1>(&weighted, premul, 2 * i, wv);
            out[i] = IScaleFinishSse2(&sum, translucent ? &weighted : nullptr);
        }
    }
    MemFree(storage);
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
