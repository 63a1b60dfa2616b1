// The SHA-1 and SHA-256 compressions with the SHA instructions, built for them by
// function attribute so the rest of the library keeps the baseline instruction set;
// they run only after the CPU check in CptSha.cpp.
#include "Base/Crypt/CptSha.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__i386__) && defined(_WIN32)
// 32-bit Windows only promises 4-byte stack alignment on entry; spilled vectors need 16.
#define SHA_NI_ATTR __attribute__((target("sha,ssse3,sse4.1"), force_align_arg_pointer))
#else
#define SHA_NI_ATTR __attribute__((target("sha,ssse3,sse4.1")))
#endif

namespace {

// Four rounds of SHA-1; the instruction takes the round group's function as an immediate.
SHA_NI_ATTR inline __m128i IShaNiRounds4(__m128i abcd, __m128i e, int group) {
    switch (group) {
    case 0:
        return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1:
        return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2:
        return _mm_sha1rnds4_epu32(abcd, e, 2);
    default:
        return _mm_sha1rnds4_epu32(abcd, e, 3);
    }
}

} // namespace

SHA_NI_ATTR void IShaBlocksNi(uint32_t state[5], const uint8_t* data, size_t blocks) {
    // Message words are big-endian; the state's A sits in the top lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i w[4]; // the message schedule of the last four groups, by group mod 4
        __m128i before = abcd;
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) {
            __m128i wg;
            if (g < 4) {
                wg = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byteSwap);
            } else {
                wg = _mm_sha1msg2_epu32(
                    _mm_xor_si128(_mm_sha1msg1_epu32(w[g & 3], w[(g + 1) & 3]), w[(g + 2) & 3]),
                    w[(g + 3) & 3]);
            }
            w[g & 3] = wg;
            // E of a group is A of four rounds before, rotated: the instruction adds it.
            __m128i e = g == 0 ? _mm_add_epi32(e0, wg) : _mm_sha1nexte_epu32(before, wg);
            before = abcd;
            abcd = IShaNiRounds4(abcd, e, g / 5);
        }
        e0 = _mm_sha1nexte_epu32(before, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

SHA_NI_ATTR void ISha256BlocksNi(uint32_t state[8], const uint8_t* data, size_t blocks) {
    static const uint32_t s_k[64] __attribute__((aligned(16))) = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2,
    };
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The instructions keep the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i state1 =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    for (; blocks; --blocks, data += 64) {
        const __m128i save0 = state0, save1 = state1;
        __m128i w[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            __m128i wg;
            if (g < 4) {
                wg = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byteSwap);
            } else {
                // W[t-16] + s0(W[t-15]), + W[t-7], + s1(W[t-2]).
                __m128i x = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
                x = _mm_add_epi32(x, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
                wg = _mm_sha256msg2_epu32(x, w[(g + 3) & 3]);
            }
            w[g & 3] = wg;
            __m128i msg =
                _mm_add_epi32(wg, _mm_load_si128(reinterpret_cast<const __m128i*>(s_k + 4 * g)));
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0E));
        }
        state0 = _mm_add_epi32(state0, save0);
        state1 = _mm_add_epi32(state1, save1);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

#else

// No SHA instructions on this processor family: IShaNiAvailable() is false.
void IShaBlocksNi(uint32_t state[5], const uint8_t* data, size_t blocks) {
    IShaBlocksPortable(state, data, blocks);
}
void ISha256BlocksNi(uint32_t state[8], const uint8_t* data, size_t blocks) {
    ISha256BlocksPortable(state, data, blocks);
}

#endif
