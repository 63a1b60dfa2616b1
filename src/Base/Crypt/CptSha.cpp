/*
 * Computes SHA-1 and SHA-256 over messages that arrive in pieces. In both, init sets the starting
 * state, update compresses whole blocks and keeps the remainder in the context, and final pads
 * that remainder and compresses the last one or two blocks. A running bit count supplies the
 * length for the padding. Blocks go through a function pointer chosen by the CPU check, so the
 * portable and the SHA-instruction routines must keep the same state layout. After final, a
 * context needs a new init before it takes another message.
 */
#include "Base/Crypt/CptSha.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define SHA_HAVE_NI 1
#else
#define SHA_HAVE_NI 0
#endif

static_assert(std::endian::native == std::endian::little);

namespace {

// Works byte by byte, so p needs no alignment. The casts come before the shifts because a byte
// would otherwise promote to signed int, which p[0] << 24 can overflow.
inline uint32_t IShaLoadBe(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void IShaStoreBe(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool IShaDetectNi() {
#if SHA_HAVE_NI
    unsigned eax, ebx, ecx, edx;
    // The SHA bit is in leaf 7, and __cpuid_count does not check that the leaf exists, so the
    // highest supported one is asked for first.
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // The SHA routines are built for SSSE3 and SSE4.1 as well, so the SHA bit alone is not enough.
    bool ssse3Sse41 = (ecx & bit_SSSE3) && (ecx & bit_SSE4_1);
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return ssse3Sse41 && (ebx & bit_SHA);
#else
    return false;
#endif
}

using ShaBlocksProc = void (*)(uint32_t*, const uint8_t*, size_t);

ShaBlocksProc IShaPick() {
    return IShaNiAvailable() ? IShaBlocksNi : IShaBlocksPortable;
}
ShaBlocksProc ISha256Pick() {
    return IShaNiAvailable() ? ISha256BlocksNi : ISha256BlocksPortable;
}

constexpr uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Adds bytes to a 64-bit bit count kept as two words.
inline void IShaCount(uint32_t* lo, uint32_t* hi, size_t bytes) {
    // The sum is done in 64 bits to carry between the words: lo = 0xFFFFFFF8 plus one byte gives
    // lo = 0, hi = 1.
    uint64_t bits = (uint64_t(*hi) << 32 | *lo) + (uint64_t(bytes) << 3);
    *lo = uint32_t(bits);
    *hi = uint32_t(bits >> 32);
}

// The end of the message: 0x80, zeros, the 64-bit big-endian bit count, in one or
// two blocks.
void IShaPad(uint8_t block[64], uint32_t used, uint32_t countLo, uint32_t countHi, uint32_t* state,
             ShaBlocksProc blocks) {
    // used is at most 63 on entry, so the marker byte fits.
    block[used++] = 0x80;
    // The count needs the last 8 bytes. With 55 bytes waiting, used is now 56 and one block is
    // enough; with 56 it is 57, so this block is zero-filled and compressed, and the count goes
    // into a second one.
    if (used > 56) {
        MemZero(block + used, 64 - used);
        blocks(state, block, 1);
        used = 0;
    }
    MemZero(block + used, 56 - used);
    IShaStoreBe(block + 56, countHi);
    IShaStoreBe(block + 60, countLo);
    blocks(state, block, 1);
}

} // namespace

bool IShaNiAvailable() {
    // A function-local static, so the CPU is probed on the first call and the answer is kept.
    static const bool s_available = IShaDetectNi();
    return s_available;
}

void IShaBlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
    for (; blocks; --blocks, data += 64) {
        uint32_t w[16];
        for (int t = 0; t < 16; ++t)
            w[t] = IShaLoadBe(data + 4 * t);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t wt;
            if (t < 16) {
                wt = w[t];
            } else {
                // w is a ring of the last 16 schedule words, and slot t & 15 still holds the word
                // from 16 rounds ago. At t = 16 this reads slots 13, 8, 2 and 0, then overwrites
                // slot 0.
                wt = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
                w[t & 15] = wt;
            }
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            uint32_t tmp = std::rotl(a, 5) + f + e + k + wt;
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = tmp;
        }
        // Added to the old state, not stored over it: this chains each block to those before it.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

void ISha256BlocksPortable(uint32_t state[8], const uint8_t* data, size_t blocks) {
    for (; blocks; --blocks, data += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = IShaLoadBe(data + 4 * t);
        for (int t = 16; t < 64; ++t) {
            uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
            uint32_t ch = (e & f) ^ (~e & g);
            uint32_t t1 = h + s1 + ch + SHA256_K[t] + w[t];
            uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
            uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = s0 + maj;
            // The shift runs from h down to a so that each variable takes its neighbour's old
            // value; e must be computed before d is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

void ShaInit(ShaCtx* shsInfo, uint32_t digest[5]) {
    ASSERT(shsInfo);
    ASSERT(digest);
    digest[0] = 0x67452301;
    digest[1] = 0xEFCDAB89;
    digest[2] = 0x98BADCFE;
    digest[3] = 0x10325476;
    digest[4] = 0xC3D2E1F0;
    // A zero count also means that no bytes are waiting, since ShaUpdate works out the fill from
    // countLo. data can stay unset because just the filled part is read.
    shsInfo->countLo = shsInfo->countHi = 0;
}

void ShaUpdate(ShaCtx* shsInfo, uint32_t digest[5], const void* buffer, size_t bytes) {
    ASSERT(shsInfo);
    ASSERT(digest);
    ASSERT(buffer || !bytes);
    static const ShaBlocksProc s_blocks = IShaPick();
    auto p = static_cast<const uint8_t*>(buffer);
    // Taken before IShaCount moves the count on. A countLo of 800 bits is 100 bytes, of which 100
    // & 63 = 36 are waiting.
    uint32_t used = (shsInfo->countLo >> 3) & 63;
    IShaCount(&shsInfo->countLo, &shsInfo->countHi, bytes);
    if (used) {
        // Tops up the waiting block first. With 36 waiting and 100 new bytes, 28 complete it; of
        // the 72 left, 64 are compressed straight from the input and 8 are kept.
        size_t take = bytes < 64 - used ? bytes : 64 - used;
        MemCopy(shsInfo->data + used, p, take);
        p += take;
        bytes -= take;
        if (used + take < 64)
            return;
        s_blocks(digest, shsInfo->data, 1);
    }
    if (bytes >= 64) {
        s_blocks(digest, p, bytes / 64);
        p += bytes & ~size_t(63);
        bytes &= 63;
    }
    // Fewer than 64 bytes remain, and any earlier remainder has been compressed by now, so data is
    // filled from its start.
    MemCopy(shsInfo->data, p, bytes);
}

void ShaFinal(ShaCtx* shsInfo, uint32_t digest[5]) {
    ASSERT(shsInfo);
    ASSERT(digest);
    // The padding bypasses ShaUpdate, so the count it stores covers the message alone. The digest
    // words are left in machine order.
    IShaPad(shsInfo->data, (shsInfo->countLo >> 3) & 63, shsInfo->countLo, shsInfo->countHi, digest,
            IShaPick());
}

void Sha256Init(Sha256Ctx* ctx) {
    ASSERT(ctx);
    static constexpr uint32_t s_init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    MemCopy(ctx->state, s_init, sizeof(s_init));
    ctx->countLo = ctx->countHi = ctx->buffered = 0;
}

void Sha256Update(Sha256Ctx* ctx, const void* buffer, size_t bytes) {
    ASSERT(ctx);
    ASSERT(buffer || !bytes);
    static const ShaBlocksProc s_blocks = ISha256Pick();
    auto p = static_cast<const uint8_t*>(buffer);
    IShaCount(&ctx->countLo, &ctx->countHi, bytes);
    if (ctx->buffered) {
        uint32_t used = ctx->buffered;
        size_t take = bytes < 64 - used ? bytes : 64 - used;
        MemCopy(ctx->data + used, p, take);
        p += take;
        bytes -= take;
        // Between calls buffered equals the message length modulo 64. It is stored before the
        // early return so that a block still short of 64 bytes is continued by the next call.
        ctx->buffered = uint32_t(used + take);
        if (ctx->buffered < 64)
            return;
        s_blocks(ctx->state, ctx->data, 1);
        ctx->buffered = 0;
    }
    // Whole blocks straight from the input.
    if (bytes >= 64) {
        s_blocks(ctx->state, p, bytes / 64);
        p += bytes & ~size_t(63);
        bytes &= 63;
    }
    MemCopy(ctx->data, p, bytes);
    ctx->buffered = uint32_t(bytes);
}

void Sha256Final(Sha256Ctx* ctx, uint8_t digest[32]) {
    ASSERT(ctx);
    ASSERT(digest);
    // Padding compresses into ctx->state itself, so a second call without a new init would hash
    // the padding on top of the finished state.
    IShaPad(ctx->data, ctx->buffered, ctx->countLo, ctx->countHi, ctx->state, ISha256Pick());
    for (int k = 0; k < 8; ++k)
        IShaStoreBe(digest + 4 * k, ctx->state[k]);
}
