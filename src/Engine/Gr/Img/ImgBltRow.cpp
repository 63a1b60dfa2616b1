/*
 * Converts and blends single rows of pixels between ARGB 8888 and RGB 565, ARGB 4444 or palette
 * indices. Each public function runs a vector loop over groups of 8 pixels (4 for the ARGB blend)
 * where SSE2 is available, then a scalar loop that continues from the same index and finishes the
 * row, or does the whole row without SSE2. The helpers therefore come in pairs, one scalar and one
 * vector, and both must give identical results, or pixels would change with their position in the
 * row. No state is kept between calls, and loads and stores of pixel data work at any alignment.
 */
#include "Engine/Gr/Img/ImgBltRow.h"

#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgPal.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define IMG_BLT_ROW_SSE2 1
#else
#define IMG_BLT_ROW_SSE2 0
#endif

namespace {

// The precision table's narrowing and widening rules as arithmetic.
inline uint32_t IRowDn5(uint32_t a) {
    // Taking away a >> 5 first keeps the top value in range: 255 - 7 + 4 = 252, and 252 >> 3 is
    // 31, where 255 + 4 would give 32 and overflow the field. A value widened by IRowWiden565
    // comes back exactly: 16 widens to 132, and 132 - 4 + 4 shifts down to 16.
    return (a - (a >> 5) + 4) >> 3;
}
inline uint32_t IRowDn6(uint32_t a) {
    // Same scheme for 6 bits: 255 - 3 + 2 = 254, and 254 >> 2 is 63.
    return (a - (a >> 6) + 2) >> 2;
}
inline uint32_t IRowDn4(uint32_t a) {
    // Same scheme for 4 bits: 255 - 15 + 8 = 248, and 248 >> 4 is 15.
    return (a - (a >> 4) + 8) >> 4;
}
inline uint32_t IRowLoad32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t IRowLoad16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void IRowStore16(uint8_t* p, uint32_t v) {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}
inline uint32_t IRowKey565(uint32_t c) {
    // The result is both an RGB 565 pixel and the index into an inverse palette, so the
    // conversions to 565 and to P 8 share it.
    return IRowDn5(c >> 16 & 0xFF) << 11 | IRowDn6(c >> 8 & 0xFF) << 5 | IRowDn5(c & 0xFF);
}
inline uint32_t IRowWiden565(uint32_t v) {
    uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    // The top bits of each channel are repeated in the low bits, so 0 stays 0 and the largest
    // value becomes 255: 31 gives 248 | 7. Alpha is set to opaque because RGB 565 has none.
    return 0xFF000000 | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}
inline uint32_t IRowBlend(uint32_t d, uint32_t s) {
    uint32_t a = ImgAlphaQuantise(s >> 24);
    // Picks the whole word with the larger alpha and masks off its colour; on a tie either word
    // has the same top byte.
    uint32_t out = (s >> 24 > d >> 24 ? s : d) & 0xFF000000;
    // Stops before shift 24, so the alpha chosen above is not blended.
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= ImgAlphaBlend(a, (s >> shift) & 0xFF, (d >> shift) & 0xFF) << shift;
    return out;
}

#if IMG_BLT_ROW_SSE2
// Channels of 8 pixels in 16-bit lanes: shift 0 blue, 8 green, 16 red, 24 alpha.
inline __m128i IRowChannel(__m128i lo, __m128i hi, int shift) {
    // The shift count is a run-time argument, hence the shifts that take it from a register.
    __m128i mask = _mm_set1_epi32(0xFF);
    __m128i a = _mm_and_si128(_mm_srl_epi32(lo, _mm_cvtsi32_si128(shift)), mask);
    __m128i b = _mm_and_si128(_mm_srl_epi32(hi, _mm_cvtsi32_si128(shift)), mask);
    // The signed saturation of the pack has no effect, since the masked values are at most 255.
    // Putting lo first keeps the pixels in order.
    return _mm_packs_epi32(a, b);
}
inline __m128i IRowDn(__m128i c, int bits) {
    // (c - (c >> bits) + 2^(7 - bits)) >> (8 - bits)
    __m128i t = _mm_sub_epi16(c, _mm_srl_epi16(c, _mm_cvtsi32_si128(bits)));
    // With bits 5 this adds 4 and then shifts by 3, as IRowDn5 does; bits 6 and 4 match IRowDn6
    // and IRowDn4. Inputs are at most 255, so the 16-bit lanes cannot overflow.
    t = _mm_add_epi16(t, _mm_set1_epi16(short(1 << (7 - bits))));
    return _mm_srl_epi16(t, _mm_cvtsi32_si128(8 - bits));
}
inline __m128i IRowKeys565(__m128i lo, __m128i hi) {
    __m128i r = IRowDn(IRowChannel(lo, hi, 16), 5);
    __m128i g = IRowDn(IRowChannel(lo, hi, 8), 6);
    __m128i b = IRowDn(IRowChannel(lo, hi, 0), 5);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
}
// 8 RGB 565 values to 8 ARGB words.
inline void IRowWiden8(__m128i v, __m128i* lo, __m128i* hi) {
    __m128i r = _mm_srli_epi16(v, 11);
    __m128i g = _mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(63));
    __m128i b = _mm_and_si128(v, _mm_set1_epi16(31));
    r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
    b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    // Each ARGB word is built as two 16-bit halves, green over blue here and alpha over red below.
    // Interleaving with gb first puts it in the low half, as little-endian words need.
    __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
    __m128i ar = _mm_or_si128(r, _mm_set1_epi16(short(0xFF00)));
    *lo = _mm_unpacklo_epi16(gb, ar);
    *hi = _mm_unpackhi_epi16(gb, ar);
}
// (v x k + 8) / 15 for v x k + 8 below 2^16.
inline __m128i IRowDiv15(__m128i x) {
    // Multiplying by 0x8889 and shifting right by 16 + 3 divides by 15, rounding down: 1793, the
    // largest input IRowBlend2 makes (255 x 7 + 8), gives 119.
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(0x8889))), 3);
}
// Two pixels in 16-bit lanes each: the blend rule.
inline __m128i IRowBlend2(__m128i s, __m128i d) {
    // Copies each pixel's alpha, lane 3 of its four, over its other lanes.
    __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(sa, _mm_set1_epi16(15)), _mm_set1_epi16(128));
    // Divides by 255 to get the 4-bit alpha, (15 x alpha + 128) / 255: 8 gives 0, 9 gives 1, 246
    // gives 14 and 247 gives 15. The quick tests in IRowBlend4 rest on these steps.
    __m128i a = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(0x8081))), 7);
    __m128i high = _mm_cmpgt_epi16(a, _mm_set1_epi16(7));
    __m128i k = _mm_min_epi16(a, _mm_sub_epi16(_mm_set1_epi16(15), a));
    // Rows 8-15 of the table are the complements of rows 7-0: with k the smaller row,
    // out = y + q(x) - q(y), x the side weighted by k.
    __m128i swap = _mm_and_si128(high, _mm_xor_si128(s, d));
    __m128i xs = _mm_xor_si128(s, swap), ys = _mm_xor_si128(d, swap);
    __m128i eight = _mm_set1_epi16(8);
    __m128i qx = IRowDiv15(_mm_add_epi16(_mm_mullo_epi16(xs, k), eight));
    __m128i qy = IRowDiv15(_mm_add_epi16(_mm_mullo_epi16(ys, k), eight));
    __m128i color = _mm_sub_epi16(_mm_add_epi16(ys, qx), qy);
    __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    // Taken from s and d as passed in. The alpha lanes went through the colour arithmetic too, and
    // that result is masked out below.
    __m128i alpha = _mm_max_epi16(s, d);
    return _mm_or_si128(_mm_and_si128(alphaLanes, alpha), _mm_andnot_si128(alphaLanes, color));
}
inline __m128i IRowBlend4(__m128i s, __m128i d) {
    // Groups of sources that are all clear (4-bit alpha 0) or all opaque (15) keep the
    // destination's or take the source's colour; the alpha is the larger either way.
    __m128i sa = _mm_srli_epi32(s, 24), da = _mm_srli_epi32(d, 24);
    // 247 is the first alpha that quantises to 15 and 9 the first that quantises to 1, hence the
    // limits 246 and 8.
    int opaque = _mm_movemask_epi8(_mm_cmpgt_epi32(sa, _mm_set1_epi32(246)));
    int seen = _mm_movemask_epi8(_mm_cmpgt_epi32(sa, _mm_set1_epi32(8)));
    if (opaque == 0xFFFF || seen == 0) {
        // A 16-bit maximum is enough for these 32-bit lanes, since the values are at most 255 and
        // the upper halves are zero.
        __m128i alpha = _mm_slli_epi32(_mm_max_epi16(sa, da), 24);
        // In this branch opaque is either 0xFFFF or, when no source is seen, 0, so testing it for
        // non-zero is enough.
        __m128i color = _mm_and_si128(opaque ? s : d, _mm_set1_epi32(0xFFFFFF));
        return _mm_or_si128(color, alpha);
    }
    __m128i zero = _mm_setzero_si128();
    __m128i lo = IRowBlend2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    __m128i hi = IRowBlend2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_packus_epi16(lo, hi);
}
#endif

} // namespace

void ImgBltRowTo565(uint8_t* dest, const uint8_t* source, uint32_t count) {
    uint32_t i = 0;
#if IMG_BLT_ROW_SSE2
    // A group needs 8 whole pixels, so the loads and stores stay inside the row; up to 7 pixels
    // are left for the loop below.
    for (; i + 8 <= count; i += 8) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * i), IRowKeys565(lo, hi));
    }
#endif
    for (; i < count; ++i)
        IRowStore16(dest + 2 * i, IRowKey565(IRowLoad32(source + 4 * i)));
}

void ImgBltRowTo4444(uint8_t* dest, const uint8_t* source, uint32_t count) {
    uint32_t i = 0;
#if IMG_BLT_ROW_SSE2
    for (; i + 8 <= count; i += 8) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 16));
        __m128i a = IRowDn(IRowChannel(lo, hi, 24), 4);
        __m128i r = IRowDn(IRowChannel(lo, hi, 16), 4);
        __m128i g = IRowDn(IRowChannel(lo, hi, 8), 4);
        __m128i b = IRowDn(IRowChannel(lo, hi, 0), 4);
        __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(a, 12), _mm_slli_epi16(r, 8)),
                                   _mm_or_si128(_mm_slli_epi16(g, 4), b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * i), out);
    }
#endif
    for (; i < count; ++i) {
        uint32_t c = IRowLoad32(source + 4 * i);
        IRowStore16(dest + 2 * i, IRowDn4(c >> 24) << 12 | IRowDn4(c >> 16 & 0xFF) << 8 |
                                      IRowDn4(c >> 8 & 0xFF) << 4 | IRowDn4(c & 0xFF));
    }
}

void ImgBltRowFrom565(uint8_t* dest, const uint8_t* source, uint32_t count) {
    uint32_t i = 0;
#if IMG_BLT_ROW_SSE2
    for (; i + 8 <= count; i += 8) {
        __m128i lo, hi;
        IRowWiden8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i)), &lo, &hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4 * i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4 * i + 16), hi);
    }
#endif
    for (; i < count; ++i) {
        uint32_t c = IRowWiden565(IRowLoad16(source + 2 * i));
        std::memcpy(dest + 4 * i, &c, 4);
    }
}

void ImgBltRowToP8(uint8_t* dest, const uint8_t* source, uint32_t count, const uint8_t* inverse) {
    uint32_t i = 0;
#if IMG_BLT_ROW_SSE2
    for (; i + 8 <= count; i += 8) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 16));
        // The aligned store needs the 16-byte alignment. The keys go through memory because SSE2
        // has no table lookup.
        alignas(16) uint16_t keys[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(keys), IRowKeys565(lo, hi));
        // Alpha below 128: the top bit of each alpha byte clear.
        uint32_t opaque = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(
            _mm_packs_epi32(_mm_srai_epi32(lo, 31), _mm_srai_epi32(hi, 31)), _mm_setzero_si128())));
        // The arithmetic shifts above spread each alpha's top bit over its lane, and the packs
        // bring this down to one mask bit per pixel, bit j for pixel j.
        for (uint32_t j = 0; j < 8; ++j)
            dest[i + j] = inverse[opaque >> j & 1 ? keys[j] : IMG_PAL_INVERSE_TRANSPARENT];
    }
#endif
    for (; i < count; ++i) {
        uint32_t c = IRowLoad32(source + 4 * i);
        dest[i] = inverse[c >> 24 >= 128 ? IRowKey565(c) : IMG_PAL_INVERSE_TRANSPARENT];
    }
}

void ImgBltRowBlend(uint8_t* dest, const uint8_t* source, uint32_t count) {
    uint32_t i = 0;
#if IMG_BLT_ROW_SSE2
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        // The destination is an input as well as the output, so the row must hold valid pixels
        // beforehand.
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4 * i), IRowBlend4(s, d));
    }
#endif
    for (; i < count; ++i) {
        uint32_t c = IRowBlend(IRowLoad32(dest + 4 * i), IRowLoad32(source + 4 * i));
        std::memcpy(dest + 4 * i, &c, 4);
    }
}

void ImgBltRowBlend565(uint8_t* dest, const uint8_t* source, uint32_t count) {
    uint32_t i = 0;
#if IMG_BLT_ROW_SSE2
    for (; i + 8 <= count; i += 8) {
        __m128i dlo, dhi;
        // The widened destination has alpha 255, so the blended alpha is 255 as well, and the 565
        // key drops it. Where the source is clear the pixel is unchanged, because widening and
        // then narrowing a 565 value returns the same value.
        IRowWiden8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + 2 * i)), &dlo, &dhi);
        __m128i lo = IRowBlend4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), dlo);
        __m128i hi =
            IRowBlend4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 16)), dhi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * i), IRowKeys565(lo, hi));
    }
#endif
    for (; i < count; ++i) {
        uint32_t c = IRowBlend(IRowWiden565(IRowLoad16(dest + 2 * i)), IRowLoad32(source + 4 * i));
        IRowStore16(dest + 2 * i, IRowKey565(c));
    }
}

#undef IMG_BLT_ROW_SSE2
