// The carry-less-multiply fold of the CRC-32, built for PCLMULQDQ and SSE4.1 by
// function attribute so the rest of the library keeps the baseline instruction set;
// it runs only after the CPU check in Crc.cpp.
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

// x * (lo of k) ^ x' * (hi of k): moves a 128-bit remainder forward by the distance
// encoded in k, then adds the data found there.
CRC_CLMUL_ATTR inline __m128i ICrcFold(__m128i x, __m128i k, __m128i data) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

} // namespace

// Constants in the bit-reflected domain: x^(n) mod P for the fold distances
// (4 x 128 bits, 128 bits, 64 and 32 bits) and Barrett's mu with P itself.
CRC_CLMUL_ATTR uint32_t ICrcFoldClmul(uint32_t reg, const uint8_t* p, size_t bytes) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    auto load = [](const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };

    // Four independent lanes of 128 bits hide the multiply's latency.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    bytes -= 64;
    for (; bytes >= 64; p += 64, bytes -= 64) {
        x1 = ICrcFold(x1, k1k2, load(p));
        x2 = ICrcFold(x2, k1k2, load(p + 16));
        x3 = ICrcFold(x3, k1k2, load(p + 32));
        x4 = ICrcFold(x4, k1k2, load(p + 48));
    }

    // The lanes into one, then the remaining 16-byte blocks.
    x1 = ICrcFold(x1, k3k4, x2);
    x1 = ICrcFold(x1, k3k4, x3);
    x1 = ICrcFold(x1, k3k4, x4);
    for (; bytes >= 16; p += 16, bytes -= 16)
        x1 = ICrcFold(x1, k3k4, load(p));

    // 128 bits to 64, to 32 plus a remainder, then Barrett's reduction to the register.
    __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    __m128i hi = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), hi);

    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#endif
