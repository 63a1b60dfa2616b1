// The carry-less-multiply folds of the CRC-32, built for PCLMULQDQ and SSE4.1 (and
// for AVX2 with VPCLMULQDQ, 64-bit only) by function attribute so the rest of the
// library keeps the baseline instruction set; each runs only after the CPU checks in
// Crc.cpp.
#include "Base/Rtl/Crc.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__i386__) && defined(_WIN32)
// 32-bit Windows only promises 4-byte stack alignment on entry; spilled vectors need 16.
#define CRC_CLMUL_ATTR __attribute__((target("pclmul,sse4.1"), force_align_arg_pointer))
#else
#define CRC_CLMUL_ATTR __attribute__((target("pclmul,sse4.1")))
#endif

namespace {

// Constants in the bit-reflected domain: x^(n) mod P for the fold distances (8 x 128,
// 4 x 128 and 128 bits, then 64 and 32 bits) and Barrett's mu with P itself.
#define CRC_K8 0x014a7fe880, 0x01e88ef372
#define CRC_K4 0x01c6e41596, 0x0154442bd4
#define CRC_K1 0x00ccaa009e, 0x01751997d0

// x * (lo of k) ^ x' * (hi of k): moves a 128-bit remainder forward by the distance
// encoded in k, then adds the data found there.
CRC_CLMUL_ATTR inline __m128i ICrcFold(__m128i x, __m128i k, __m128i data) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

CRC_CLMUL_ATTR inline __m128i ICrcLoad(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// From four lanes holding the 64 bytes before p (x1 the oldest): the remaining whole
// 64- and 16-byte blocks, then 128 bits to 64, to 32 plus a remainder, and Barrett's
// reduction to the register.
CRC_CLMUL_ATTR __attribute__((always_inline)) inline uint32_t
ICrcFinish(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const uint8_t* p, size_t bytes) {
    const __m128i k1k2 = _mm_set_epi64x(CRC_K4);
    const __m128i k3k4 = _mm_set_epi64x(CRC_K1);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    for (; bytes >= 64; p += 64, bytes -= 64) {
        x1 = ICrcFold(x1, k1k2, ICrcLoad(p));
        x2 = ICrcFold(x2, k1k2, ICrcLoad(p + 16));
        x3 = ICrcFold(x3, k1k2, ICrcLoad(p + 32));
        x4 = ICrcFold(x4, k1k2, ICrcLoad(p + 48));
    }

    // The lanes into one, then the remaining 16-byte blocks.
    x1 = ICrcFold(x1, k3k4, x2);
    x1 = ICrcFold(x1, k3k4, x3);
    x1 = ICrcFold(x1, k3k4, x4);
    for (; bytes >= 16; p += 16, bytes -= 16)
        x1 = ICrcFold(x1, k3k4, ICrcLoad(p));

    __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    __m128i hi = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), hi);

    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

} // namespace

CRC_CLMUL_ATTR uint32_t ICrcFoldClmul(uint32_t reg, const uint8_t* p, size_t bytes) {
    // Four independent lanes of 128 bits hide the multiply's latency.
    __m128i x1 = _mm_xor_si128(ICrcLoad(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    return ICrcFinish(x1, ICrcLoad(p + 16), ICrcLoad(p + 32), ICrcLoad(p + 48), p + 64, bytes - 64);
}

#if defined(__x86_64__)

// Every vector stays in a register: nothing is spilled, so the 64-bit Windows stack's
// 16-byte alignment is enough.
#define CRC_WIDE_ATTR __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

namespace {

CRC_WIDE_ATTR inline __m256i ICrcFoldWide(__m256i x, __m256i k, __m256i data) {
    __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
    __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), data);
}

CRC_WIDE_ATTR inline __m256i ICrcLoadWide(const uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

} // namespace

CRC_WIDE_ATTR uint32_t ICrcFoldWideClmul(uint32_t reg, const uint8_t* p, size_t bytes) {
    // Eight lanes of 128 bits, two per register, each folded over 128 bytes at a time.
    const __m256i k8 = _mm256_set_epi64x(CRC_K8, CRC_K8);
    __m256i y1 = _mm256_xor_si256(ICrcLoadWide(p),
                                  _mm256_setr_epi32(static_cast<int>(reg), 0, 0, 0, 0, 0, 0, 0));
    __m256i y2 = ICrcLoadWide(p + 32);
    __m256i y3 = ICrcLoadWide(p + 64);
    __m256i y4 = ICrcLoadWide(p + 96);
    p += 128;
    bytes -= 128;
    for (; bytes >= 128; p += 128, bytes -= 128) {
        y1 = ICrcFoldWide(y1, k8, ICrcLoadWide(p));
        y2 = ICrcFoldWide(y2, k8, ICrcLoadWide(p + 32));
        y3 = ICrcFoldWide(y3, k8, ICrcLoadWide(p + 64));
        y4 = ICrcFoldWide(y4, k8, ICrcLoadWide(p + 96));
    }
    // The eight lanes in order, the older four folded onto the newer four.
    const __m128i k1k2 = _mm_set_epi64x(CRC_K4);
    __m128i x1 = ICrcFold(_mm256_castsi256_si128(y1), k1k2, _mm256_castsi256_si128(y3));
    __m128i x2 = ICrcFold(_mm256_extracti128_si256(y1, 1), k1k2, _mm256_extracti128_si256(y3, 1));
    __m128i x3 = ICrcFold(_mm256_castsi256_si128(y2), k1k2, _mm256_castsi256_si128(y4));
    __m128i x4 = ICrcFold(_mm256_extracti128_si256(y2, 1), k1k2, _mm256_extracti128_si256(y4, 1));
    return ICrcFinish(x1, x2, x3, x4, p, bytes);
}

#endif

#endif
