/*
 * Turns the main data of one Layer III frame into 16-bit PCM. Mp3DecodeFrame drives it: for each
 * granule it reads scale factors and Huffman values per channel, scales them to floats, undoes
 * joint stereo, then runs alias reduction, the inverse transform and the synthesis filter bank.
 * The lookup tables are shared by all streams and must be built by Mp3BuildTables first; scale
 * factors, overlap and filter history live in the caller's state, so a stream's frames must be
 * decoded in order. Portable, SSE2 and AVX2 paths do the same arithmetic, chosen by global flags.
 */
#include "Engine/Sound/Mp3Decode.h"

#include "Base/Rtl/Err.h"
#include "Engine/Sound/Mp3Tables.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#define MP3_SIMD 1
#endif

namespace {
#if defined(MP3_SIMD)
// Four lanes of the same transform: each lane does the scalar form's operations in the
// scalar form's order, so the results match bit for bit.
typedef float Mp3V4 __attribute__((vector_size(16)));
#endif
} // namespace

namespace {

constexpr float MP3_PI = 3.14159265358979323846f;
// The largest magnitude the Huffman data can give is 15 plus a 13-bit escape, 15 + 8191 = 8206, so
// indexes up to 8207 cover every value.
constexpr uint32_t MP3_POW43_COUNT = 8208;
// Lookup entries: a leaf holds the code's whole length (bits 16..20) and the value
// (bits 0..7); a link (bit 31) holds the sub-table's index bits (24..27) and start.
constexpr uint32_t MP3_HUFF_LINK = 0x80000000u;
// Entries shared by all 17 code tables. Each takes 256 root entries plus its sub-tables, and
// IMp3BuildHuffman asserts that the sub-tables fit.
constexpr uint32_t MP3_HUFF_POOL = 16384;

// Everything here is written by Mp3BuildTables and only read while decoding, so streams can share
// it. The ready flag is set last and is what Mp3DecodeFrame asserts.
struct Mp3Tables {
    bool ready;
    float pow43[MP3_POW43_COUNT];
    float pow2Half[256];   // 2^(-i/2)
    float pow2Double[256]; // 2^(-2i)
    float imdctWin[4][36]; // block types 0, 1, (2 unused), 3
    float shortWin[12];
    float dctIv18[18]; // 2 cos((2k + 1) pi / 72): the 18-point DCT-IV through a DCT-II
    float dctIv6[6];
    float lee[64];    // 1 / (2 cos((2k + 1) pi / 2N)) of each even size N at IMp3LeeAt(N)
    float dct9[9][9]; // the odd sizes, done directly
    float dct3[3][3];
    // The SSE2 window code uses aligned loads on this table, so the 16-byte alignment has to stay.
    alignas(16) float window[512]; // the standard's synthesis window
    float aliasCs[8], aliasCa[8];
    float isRatio[7][2]; // MPEG-1 left and right factors
    float isLsf[2][32];  // k^(n) for the two intensity scales
    // For each output position, grouped by subband and then window, the index of the line in the
    // bitstream's band-by-band order.
    uint16_t shortOrder[MP3_BAND_ROWS][576];
    uint32_t huffStart[17]; // pair tables 0..14, count1 A and B
    uint32_t huffPool[MP3_HUFF_POOL];
    uint32_t huffUsed;
};

// Static storage: Mp3FreeTables releases nothing, it just marks the contents as not ready.
Mp3Tables s_mp3;
bool s_mp3Simd;         // SSE2 forms in use
bool s_mp3Avx2;         // AVX2 forms in use
// Upper bound that Mp3SetVectorLevel clamps to. It stays 0 in builds without SSE2, which keeps the
// portable path in use there.
uint32_t s_mp3MaxLevel; // what this machine runs: 0 portable, 1 SSE2, 2 AVX2

#if defined(MP3_SIMD)
// Tells whether both the processor and the operating system support AVX2. The order of the tests
// matters: xgetbv is an invalid instruction unless OSXSAVE is set, and leaf 7 may be read only if
// the processor reports that many leaves.
bool IMp3DetectAvx2() {
#if defined(__x86_64__)
    constexpr unsigned CPUID1_OSXSAVE = 1u << 27, CPUID1_AVX = 1u << 28, CPUID7_AVX2 = 1u << 5;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & CPUID1_OSXSAVE) || !(ecx & CPUID1_AVX))
        return false;
    // The system must keep the upper halves of the vector registers across switches.
    unsigned xcr0, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 6) != 6 || __get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return ebx & CPUID7_AVX2;
#else
    return false;
#endif
}
#endif

// Extra amounts added to the upper long bands' scale factors when preflag is on, so the encoder
// can send smaller numbers for them.
constexpr uint8_t s_mp3Pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Bit widths of MPEG-1 scale factors by scalefacCompress: first row for the lower bands, second
// for the upper. Value 9 gives 2 and 2 bits, so a long block with nothing reused spends 11 * 2 +
// 10 * 2 = 42 bits.
constexpr uint8_t s_mp3Slen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                                      {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Scale-factor partitions of the lower sampling frequencies: [kind][long, short, mixed].
constexpr uint8_t s_mp3LsfParts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
// Table number to (code table, linbits); code table 255 = no codes.
constexpr uint8_t s_mp3PairIndex[32] = {255, 0,  1,  2,   255, 3,  4,  5,  6,  7,  8,
                                        9,   10, 11, 255, 12,  13, 13, 13, 13, 13, 13,
                                        13,  13, 14, 14,  14,  14, 14, 14, 14, 14};
// Escape widths per table number. Several table numbers share one code table and differ just here:
// 16 to 23 all use code table 13 with 1 to 13 extra bits.
constexpr uint8_t s_mp3Linbits[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                                      1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// The next 57 or more bits, most significant first (zeros past the end).
inline uint64_t IMp3Peek64(const Mp3Bits* bits) {
    // The fast path needs eight whole bytes left; near the end the bytes are gathered one by one,
    // with zeros for those past the data. The test byte + i >= byte catches wraparound of the
    // index. The final shift drops up to 7 bits already consumed, which is why 57 bits are the
    // guaranteed yield.
    uint32_t byte = bits->bitPos >> 3;
    uint64_t v = 0;
    if (byte < bits->bytes && bits->bytes - byte >= 8) {
        std::memcpy(&v, bits->data + byte, 8);
        v = __builtin_bswap64(v);
    } else {
        for (uint32_t i = 0; i < 8; ++i)
            v = v << 8 | (byte + i < bits->bytes && byte + i >= byte ? bits->data[byte + i] : 0);
    }
    return v << (bits->bitPos & 7);
}

inline uint32_t IMp3Peek32(const Mp3Bits* bits) {
    return uint32_t(IMp3Peek64(bits) >> 32);
}

// Start of each size's N / 2 factors inside the shared array: 32 takes entries 0 to 15, 16 takes
// 16 to 23, and so on down to 2 at entry 30. Sizes 18 and 6, used by the inverse transforms, sit
// at 32 and 41.
constexpr uint32_t IMp3LeeAt(uint32_t n) {
    return n == 32 ? 0 : n == 16 ? 16 : n == 8 ? 24 : n == 4 ? 28 : n == 2 ? 30 : n == 18 ? 32 : 41;
}

// Unnormalised DCT-II, out[m] = sum in[k] cos(m (2k + 1) pi / 2N), split while N is even
// (even outputs from the folded sums, odd ones from the scaled differences).
template <typename T, uint32_t N>
[[gnu::always_inline]] inline void IMp3DctII(const T* in, T* out) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else if constexpr (N % 2) {
        const float(*c)[N] =
            reinterpret_cast<const float(*)[N]>(N == 9 ? &s_mp3.dct9[0][0] : &s_mp3.dct3[0][0]);
        // Inputs k and N - 1 - k meet with the same cosine, of the sign of (-1)^m; the
        // middle one is zero for odd m.
        constexpr uint32_t H = N / 2;
        T sum[H], diff[H];
        for (uint32_t k = 0; k < H; ++k) {
            sum[k] = in[k] + in[N - 1 - k];
            diff[k] = in[k] - in[N - 1 - k];
        }
        for (uint32_t m = 0; m < N; ++m) {
            const T* x = m & 1 ? diff : sum;
            T s = T{};
            for (uint32_t k = 0; k < H; ++k)
                s += x[k] * c[m][k];
            out[m] = m & 1 ? s : s + in[H] * c[m][H];
        }
    } else {
        // One split step. The recursion goes 32, 16, 8, 4, 2, 1 for the filter bank, 18 to 9 for
        // long blocks and 6 to 3 for short ones. For N = 2 with inputs a and b the outputs are a +
        // b and (a - b) * 0.7071, which is a cos(pi/4) + b cos(3 pi/4).
        constexpr uint32_t H = N / 2;
        const float* lee = s_mp3.lee + IMp3LeeAt(N);
        T sum[H], diff[H], even[H], odd[H];
        for (uint32_t k = 0; k < H; ++k) {
            T a = in[k], b = in[N - 1 - k];
            sum[k] = a + b;
            diff[k] = (a - b) * lee[k];
        }
        IMp3DctII<T, H>(sum, even);
        IMp3DctII<T, H>(diff, odd);
        for (uint32_t m = 0; m + 1 < H; ++m) {
            out[2 * m] = even[m];
            out[2 * m + 1] = odd[m] + odd[m + 1];
        }
        // The last odd output has no neighbour to add: the half-size transform at index H would be
        // a sum of cosines of odd multiples of pi/2, which are all zero.
        out[N - 2] = even[H - 1];
        out[N - 1] = odd[H - 1];
    }
}

// Unnormalised DCT-IV, out[n] = sum in[k] cos((2n + 1)(2k + 1) pi / 4N), through a
// DCT-II of the inputs scaled by 2 cos((2k + 1) pi / 4N): each DCT-II value is the sum
// of two neighbouring DCT-IV values.
template <typename T, uint32_t N>
[[gnu::always_inline]] inline void IMp3DctIV(const T* in, T* out, const float* scale) {
    T u[N], v[N];
    for (uint32_t k = 0; k < N; ++k)
        u[k] = in[k] * scale[k];
    IMp3DctII<T, N>(u, v);
    // Output -1 of a DCT-IV equals output 0, so the first DCT-II value is twice the first result,
    // hence the half. From there each result is peeled off using the one before it, so the loop
    // must run upwards.
    out[0] = v[0] * 0.5f;
    for (uint32_t n = 1; n < N; ++n)
        out[n] = v[n] - out[n - 1];
}

// Builds the lookup of one code table at `start`; returns the entries used.
uint32_t IMp3BuildHuffman(const Mp3CodeTable& table, uint32_t start) {
    // Pair tables hold dim * dim codes; a dim of 0 marks a table of quadruples with its 16
    // combinations. Each entry of codes keeps the length in the top byte and the code in the lower
    // 24 bits.
    uint32_t count = table.dim ? table.dim * table.dim : 16;
    uint32_t* root = s_mp3.huffPool + start;
    std::memset(root, 0, 256 * sizeof(uint32_t));
    uint32_t used = 256;
    // Longest code under each 8-bit prefix decides its sub-table's size.
    uint8_t longest[256] = {};
    for (uint32_t v = 0; v < count; ++v) {
        uint32_t len = table.codes[v] >> 24, code = table.codes[v] & 0xFFFFFF;
        if (len > 8) {
            uint32_t prefix = code >> (len - 8);
            if (len > longest[prefix])
                longest[prefix] = uint8_t(len);
        }
    }
    // Sub-tables are placed after the 256 root entries, each sized for the longest code under its
    // prefix. Entries that no code fills stay 0, a leaf of length 0 that decodes to zero and
    // consumes nothing.
    for (uint32_t prefix = 0; prefix < 256; ++prefix) {
        if (!longest[prefix])
            continue;
        uint32_t subBits = longest[prefix] - 8u;
        ASSERT(start + used + (1u << subBits) <= MP3_HUFF_POOL);
        root[prefix] = MP3_HUFF_LINK | subBits << 24 | (start + used);
        std::memset(root + used, 0, (size_t(1) << subBits) * sizeof(uint32_t));
        used += 1u << subBits;
    }
    for (uint32_t v = 0; v < count; ++v) {
        uint32_t len = table.codes[v] >> 24, code = table.codes[v] & 0xFFFFFF;
        // A pair is packed as x in the high four bits and y in the low four: with dim 16, code
        // number 37 becomes x = 2, y = 5, or 0x25.
        uint32_t value = table.dim ? (v / table.dim) << 4 | (v % table.dim) : v;
        uint32_t leaf = len << 16 | value;
        if (len <= 8) {
            // A short code owns all root entries that begin with it. The 5-bit code 00101 is
            // shifted to 0x28 and fills 0x28 to 0x2F, so the three bits after it do not matter.
            for (uint32_t i = 0; i < (1u << (8 - len)); ++i)
                root[(code << (8 - len)) + i] = leaf;
        } else {
            uint32_t link = root[code >> (len - 8)];
            uint32_t subBits = (link >> 24) & 15;
            uint32_t* sub = s_mp3.huffPool + (link & 0xFFFFFF);
            // The same spreading inside a sub-table. An 11-bit code under a prefix whose longest
            // code has 13 bits leaves 3 low bits in a 5-bit sub-table, so shift is 2 and it fills
            // 4 entries.
            uint32_t low = code & ((1u << (len - 8)) - 1);
            uint32_t shift = subBits - (len - 8);
            for (uint32_t i = 0; i < (1u << shift); ++i)
                sub[(low << shift) + i] = leaf;
        }
    }
    return used;
}

// Decodes one symbol in at most two lookups: the top 8 bits index the root, and a link uses the
// next subBits bits. A link exists only for codes longer than 8 bits, so subBits is at least 1 and
// the shift stays below 32. The position moves by the leaf's full code length.
inline uint32_t IMp3HuffDecode(uint32_t start, Mp3Bits* bits) {
    uint32_t w = IMp3Peek32(bits);
    uint32_t e = s_mp3.huffPool[start + (w >> 24)];
    if (e & MP3_HUFF_LINK) {
        uint32_t subBits = (e >> 24) & 15;
        e = s_mp3.huffPool[(e & 0xFFFFFF) + ((w << 8) >> (32 - subBits))];
    }
    bits->bitPos += (e >> 16) & 31;
    return e & 0xFF;
}

// Scale factors of one channel as IMp3Requantize needs them. The pointers refer to the decode
// state, so they are valid until the next granule is read.
struct Mp3ChannelScale {
    const int32_t* sfLong;
    const int32_t (*sfShort)[3];
    uint32_t preflag;
};

// Scale factors of one granule and channel; returns the preflag in effect.
uint32_t IMp3ReadScalefactors(Mp3DecodeState* state, const Mp3FrameParams& params,
                              const Mp3SideInfo& si, uint32_t gr, uint32_t ch, Mp3Bits* bits) {
    // The factors go into the decode state and not into locals because granule 1 of an MPEG-1
    // frame may reuse those of granule 0, and because joint stereo later reads the right channel's
    // factors as intensity positions.
    const Mp3GranuleInfo& gi = si.gr[gr][ch];
    int32_t* sfLong = state->scalefacLong[ch];
    int32_t(*sfShort)[3] = state->scalefacShort[ch];
    bool isShort = gi.windowSwitching && gi.blockType == 2;
    if (params.mpeg1) {
        uint32_t slen1 = s_mp3Slen[0][gi.scalefacCompress & 15];
        uint32_t slen2 = s_mp3Slen[1][gi.scalefacCompress & 15];
        if (isShort) {
            uint32_t sfb = 0;
            if (gi.mixedBlock) {
                // A mixed block at MPEG-1 rates sends 8 long bands for the lowest lines, then
                // short bands from 3 on.
                for (; sfb < 8; ++sfb)
                    sfLong[sfb] = int32_t(Mp3BitsGet(bits, slen1));
                sfb = 3;
            }
            for (; sfb < 12; ++sfb)
                for (uint32_t w = 0; w < 3; ++w)
                    sfShort[sfb][w] = int32_t(Mp3BitsGet(bits, sfb < 6 ? slen1 : slen2));
            for (uint32_t w = 0; w < 3; ++w)
                sfShort[12][w] = 0;
        } else {
            static constexpr uint8_t groups[5] = {0, 6, 11, 16, 21};
            for (uint32_t g = 0; g < 4; ++g) {
                // The four scfsi bits cover the band groups 0 to 5, 6 to 10, 11 to 15 and 16 to
                // 20, highest bit first. A set bit means no bits were sent for the group and the
                // stored values stand.
                if (gr == 1 && ((si.scfsi[ch] >> (3 - g)) & 1))
                    continue; // kept from granule 0
                for (uint32_t sfb = groups[g]; sfb < groups[g + 1]; ++sfb)
                    sfLong[sfb] = int32_t(Mp3BitsGet(bits, g < 2 ? slen1 : slen2));
            }
            // The top band has no factor of its own in the stream, so it is cleared and does not
            // inherit an old one.
            sfLong[21] = 0;
        }
        return gi.preflag;
    }
    uint32_t sfc = gi.scalefacCompress;
    uint32_t slen[4] = {};
    uint32_t kind = 0, preflag = 0;
    // With intensity stereo on, the right channel's factors are stereo positions and use different
    // width formulas. The lowest bit of sfc is left out here; Mp3JointStereo takes it as the
    // intensity scale. Example: sfc 200 gives isc 100, so the widths are 100 / 36 = 2, 28 / 6 = 4
    // and 100 % 6 = 4.
    if (ch == 1 && (params.modeExt & 1) && params.mode == 1) {
        uint32_t isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = isc % 6, kind = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = (isc & 63) >> 4, slen[1] = (isc & 15) >> 2, slen[2] = isc & 3, kind = 4;
        } else {
            isc -= 244;
            slen[0] = isc / 3, slen[1] = isc % 3, kind = 5;
        }
    } else if (sfc < 400) {
        // The 9-bit value packs four widths in mixed radix. An sfc of 200 gives 12 for the upper
        // part, so 2 and 2, then 8 >> 2 = 2 and 0; a long block then reads 6 * 2 + 5 * 2 + 5 * 2 =
        // 32 bits.
        slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2,
        slen[3] = sfc & 3;
    } else if (sfc < 500) {
        sfc -= 400;
        slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3, kind = 1;
    } else {
        sfc -= 500;
        // The lower rates have no preflag bit in the side information; this range of sfc implies
        // it.
        slen[0] = sfc / 3, slen[1] = sfc % 3, kind = 2, preflag = 1;
    }
    uint32_t column = isShort ? (gi.mixedBlock ? 2 : 1) : 0;
    // Values in stream order: long bands first (6 of them in a mixed block), then
    // short band and window pairs.
    int32_t values[39] = {};
    uint32_t n = 0;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < s_mp3LsfParts[kind][column][p] && n < 39; ++i)
            values[n++] = int32_t(Mp3BitsGet(bits, slen[p]));
    if (!isShort) {
        for (uint32_t sfb = 0; sfb < 22; ++sfb)
            sfLong[sfb] = sfb < 21 ? values[sfb] : 0;
    } else {
        uint32_t i = 0, firstShort = 0;
        if (gi.mixedBlock) {
            for (; i < 6; ++i)
                sfLong[i] = values[i];
            firstShort = 3;
        }
        for (uint32_t sfb = firstShort; sfb < 13; ++sfb)
            for (uint32_t w = 0; w < 3; ++w)
                sfShort[sfb][w] = sfb < 12 && i < 39 ? values[i++] : 0;
    }
    return preflag;
}

// Huffman data of one granule and channel into integers; returns the count decoded.
uint32_t IMp3ReadHuffman(const Mp3FrameParams& params, const Mp3GranuleInfo& gi, uint32_t end,
                         Mp3Bits* bits, int32_t out[576]) {
    const uint16_t* bandsLong = s_mp3BandsLong[params.rateRow];
    // The 9-bit count can ask for as many as 1022 lines, so it is cut to the 576 of a granule.
    uint32_t bigEnd = gi.bigValues * 2 > 576 ? 576 : gi.bigValues * 2;
    uint32_t region1, region2;
    if (gi.windowSwitching) {
        // With window switching the side information carries no region sizes: the first boundary
        // is fixed by block type, and region2 at 576 leaves the third region empty.
        region1 = gi.blockType == 2 && !gi.mixedBlock ? 3u * s_mp3BandsShort[params.rateRow][3]
                                                      : bandsLong[8];
        region2 = 576;
    } else {
        uint32_t r1 = gi.region0Count + 1, r2 = gi.region0Count + gi.region1Count + 2;
        region1 = bandsLong[r1 > 22 ? 22 : r1];
        region2 = bandsLong[r2 > 22 ? 22 : r2];
    }
    // Region limits come from the stream, so they are forced into the order region1 <= region2 <=
    // bigEnd. The loops below rely on that to stay inside out.
    if (region1 > bigEnd)
        region1 = bigEnd;
    if (region2 > bigEnd)
        region2 = bigEnd;
    if (region2 < region1)
        region2 = region1;
    uint32_t limits[3] = {region1, region2, bigEnd};
    uint32_t i = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        uint32_t table = gi.tableSelect[r] & 31;
        uint32_t index = s_mp3PairIndex[table];
        // Tables 0, 4 and 14 have no codes: their lines are zero and consume no bits.
        if (index == 255) {
            for (; i < limits[r]; ++i)
                out[i] = 0;
            continue;
        }
        uint32_t start = s_mp3.huffStart[index], linbits = s_mp3Linbits[table];
        for (; i < limits[r]; i += 2) {
            // A code word (at most 19 bits), escapes and signs (2 x (13 + 1)): one read
            // serves them all.
            uint64_t w = IMp3Peek64(bits);
            uint32_t e = s_mp3.huffPool[start + uint32_t(w >> 56)];
            if (e & MP3_HUFF_LINK) {
                uint32_t subBits = (e >> 24) & 15;
                e = s_mp3.huffPool[(e & 0xFFFFFF) + uint32_t((w << 8) >> (64 - subBits))];
            }
            uint32_t used = (e >> 16) & 31;
            int32_t x = int32_t((e >> 4) & 15), y = int32_t(e & 15);
            // The bit order is code, escape of x, sign of x, escape of y, sign of y, and used
            // tracks the distance into w. A 15 is an escape just when the table has linbits: table
            // 16 adds one bit, giving 15 or 16, while in table 15 a 15 is plain. A zero has no
            // sign bit.
            if (x == 15 && linbits)
                x += int32_t((w << used) >> (64 - linbits)), used += linbits;
            if (x && ((w << used) >> 63))
                x = -x;
            used += x != 0;
            if (y == 15 && linbits)
                y += int32_t((w << used) >> (64 - linbits)), used += linbits;
            if (y && ((w << used) >> 63))
                y = -y;
            used += y != 0;
            bits->bitPos += used;
            out[i] = x;
            out[i + 1] = y;
        }
    }
    uint32_t quadStart = s_mp3.huffStart[15 + (gi.count1Table & 1)];
    // Above the pairs come quadruples of values -1, 0 and 1, with no count in the stream: they go
    // on until the granule's bits or its 576 lines run out. Even a code that consumes nothing
    // moves i forward, so the loop ends.
    while (i < 576 && bits->bitPos < end) {
        uint32_t v = IMp3HuffDecode(quadStart, bits);
        int32_t q[4];
        uint32_t w = IMp3Peek32(bits), used = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            q[k] = int32_t((v >> (3 - k)) & 1);
            // The short-circuit matters: used grows only for nonzero values, since a zero has no
            // sign bit.
            if (q[k] && ((w << used++) >> 31))
                q[k] = -1;
        }
        bits->bitPos += used;
        if (bits->bitPos > end)
            break; // a quadruple that runs past the granule's data is not part of it
        for (uint32_t k = 0; k < 4 && i < 576; ++k)
            out[i++] = q[k];
    }
    // Callers get all 576 values defined; the returned count lets later steps skip the zero tail.
    for (uint32_t k = i; k < 576; ++k)
        out[k] = 0;
    return i;
}

void IMp3Requantize(const Mp3FrameParams& params, const Mp3GranuleInfo& gi,
                    const Mp3ChannelScale& scale, const int32_t in[576], uint32_t count,
                    float out[576]) {
    const uint16_t* bandsLong = s_mp3BandsLong[params.rateRow];
    const uint16_t* bandsShort = s_mp3BandsShort[params.rateRow];
    // Gain is 2^((globalGain - 210) / 4), split into a quarter-power factor and a whole exponent.
    // For globalGain 209, g is -1, so the factor is quarter[3] = 1.6818 and the exponent -1,
    // giving 0.8409.
    int32_t g = int32_t(gi.globalGain) - 210;
    static constexpr float quarter[4] = {1.0f, 1.18920712f, 1.41421356f, 1.68179283f};
    float gain = std::ldexp(quarter[g & 3], g >> 2);
    // Each scale factor step lowers the level by a factor of 2^0.5, or by 2 when scalefacScale is
    // set, because the index into pow2Half is doubled.
    uint32_t shift = 1 + (gi.scalefacScale & 1);
    // Raises each magnitude to the power 4/3, applies the band's multiplier and restores the sign.
    // It stops at count, beyond which the output is zeroed separately.
    auto put = [&](uint32_t from, uint32_t to, float mult) {
        for (uint32_t i = from; i < to && i < count; ++i) {
            int32_t v = in[i];
            uint32_t a = uint32_t(v < 0 ? -v : v);
            if (a >= MP3_POW43_COUNT)
                a = MP3_POW43_COUNT - 1;
            float x = s_mp3.pow43[a] * mult;
            out[i] = v < 0 ? -x : x;
        }
    };
    for (uint32_t i = count; i < 576; ++i)
        out[i] = 0;
    bool isShort = gi.windowSwitching && gi.blockType == 2;
    // Lines covered by long bands: all of them in a long block, the lowest 36 (two subbands) in a
    // mixed one, none in a pure short one.
    uint32_t longEnd = isShort ? (gi.mixedBlock ? 36u : 0u) : 576u;
    for (uint32_t sfb = 0; sfb < 22 && bandsLong[sfb] < longEnd; ++sfb) {
        uint32_t idx =
            shift * uint32_t(scale.sfLong[sfb] + int32_t(scale.preflag * s_mp3Pretab[sfb]));
        put(bandsLong[sfb], bandsLong[sfb + 1], gain * s_mp3.pow2Half[idx & 255]);
    }
    if (!isShort)
        return;
    for (uint32_t sfb = gi.mixedBlock ? 3 : 0; sfb < 13; ++sfb) {
        uint32_t width = bandsShort[sfb + 1] - bandsShort[sfb];
        for (uint32_t w = 0; w < 3; ++w) {
            // Within a short band the three windows follow each other, width lines apiece. This
            // order is kept until the inverse transform, which picks the lines through shortOrder.
            uint32_t from = 3 * bandsShort[sfb] + w * width;
            uint32_t idx = shift * uint32_t(scale.sfShort[sfb][w]);
            // A short window has a gain of its own, 2^(-2 * subblockGain), on top of the scale
            // factor.
            put(from, from + width,
                gain * s_mp3.pow2Double[gi.subblockGain[w] & 7] * s_mp3.pow2Half[idx & 255]);
        }
    }
}

void IMp3Intensity(float* l, float* r, uint32_t n, uint32_t pos, const Mp3FrameParams& params,
                   uint32_t intensityScale) {
    if (pos == 7)
        return; // plain stereo
    float kl, kr;
    if (params.mpeg1) {
        if (pos > 6)
            return; // no ratio beyond a quarter turn
        // Where intensity applies, the left array holds the one shared signal and both outputs are
        // scaled copies of it, so whatever r held is overwritten. Position 0 puts everything
        // right, 3 splits it evenly at 0.5 each, and 6 puts everything left.
        kl = s_mp3.isRatio[pos][0], kr = s_mp3.isRatio[pos][1];
    } else {
        const float* k = s_mp3.isLsf[intensityScale & 1];
        pos &= 31;
        // At the lower rates an odd position weakens the left side and an even one the right,
        // while the other side keeps full level. With scale 0, position 3 gives left k[2] = 0.7071
        // and right 1; position 0 leaves both at 1.
        kl = pos & 1 ? k[(pos + 1) / 2] : 1.0f;
        kr = pos & 1 ? 1.0f : k[pos / 2];
    }
    for (uint32_t i = 0; i < n; ++i) {
        float v = l[i];
        l[i] = v * kl;
        r[i] = v * kr;
    }
}

// Rebuilds left and right in place from mid and side. The factor 1/sqrt(2) keeps the total energy
// of the two channels.
void IMp3MidSide(float* l, float* r, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        float m = l[i], s = r[i];
        l[i] = (m + s) * 0.70710677f;
        r[i] = (m - s) * 0.70710677f;
    }
}

} // namespace

void Mp3BitsInit(Mp3Bits* bits, const uint8_t* data, uint32_t bytes) {
    bits->data = data;
    bits->bytes = bytes;
    bits->bitPos = 0;
}

uint32_t Mp3BitsGet(Mp3Bits* bits, uint32_t count) {
    // Some fields have a width of 0, and a shift by 32 would be undefined. Widths from 1 to 32
    // work. The position also advances past the end of the data, where the bits read as zero.
    if (!count)
        return 0;
    uint32_t v = IMp3Peek32(bits) >> (32 - count);
    bits->bitPos += count;
    return v;
}

bool Mp3TablesReady() {
    return s_mp3.ready;
}

void Mp3BuildTables() {
    if (s_mp3.ready)
        return;
    for (uint32_t i = 0; i < MP3_POW43_COUNT; ++i)
        s_mp3.pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    for (uint32_t i = 0; i < 256; ++i) {
        s_mp3.pow2Half[i] = float(std::exp2(-0.5 * i));
        s_mp3.pow2Double[i] = float(std::exp2(-2.0 * i));
    }
    for (uint32_t i = 0; i < 36; ++i) {
        float longWin = std::sin(MP3_PI / 36 * (i + 0.5f));
        s_mp3.imdctWin[0][i] = longWin;
        // Window type 1 leads from long to short blocks: long rise, six ones, a short fall, then
        // six zeros. Type 3 is its mirror image. Type 2 is filled with the long window so that any
        // two-bit block type indexes valid data.
        s_mp3.imdctWin[1][i] = i < 18   ? longWin
                               : i < 24 ? 1.0f
                               : i < 30 ? std::sin(MP3_PI / 12 * (i - 18 + 0.5f))
                                        : 0.0f;
        s_mp3.imdctWin[3][i] = i < 6    ? 0.0f
                               : i < 12 ? std::sin(MP3_PI / 12 * (i - 6 + 0.5f))
                               : i < 18 ? 1.0f
                                        : longWin;
        s_mp3.imdctWin[2][i] = longWin;
    }
    for (uint32_t i = 0; i < 12; ++i)
        s_mp3.shortWin[i] = std::sin(MP3_PI / 12 * (i + 0.5f));
    constexpr double pi = 3.14159265358979323846;
    for (uint32_t k = 0; k < 18; ++k)
        s_mp3.dctIv18[k] = float(2 * std::cos((2 * k + 1) * pi / 72));
    for (uint32_t k = 0; k < 6; ++k)
        s_mp3.dctIv6[k] = float(2 * std::cos((2 * k + 1) * pi / 24));
    static constexpr uint32_t leeSizes[7] = {2, 4, 6, 8, 16, 18, 32};
    for (uint32_t n : leeSizes)
        for (uint32_t k = 0; k < n / 2; ++k)
            s_mp3.lee[IMp3LeeAt(n) + k] = float(0.5 / std::cos((2 * k + 1) * pi / (2 * n)));
    for (uint32_t m = 0; m < 9; ++m)
        for (uint32_t k = 0; k < 9; ++k)
            s_mp3.dct9[m][k] = float(std::cos(m * (2 * k + 1) * pi / 18));
    for (uint32_t m = 0; m < 3; ++m)
        for (uint32_t k = 0; k < 3; ++k)
            s_mp3.dct3[m][k] = float(std::cos(m * (2 * k + 1) * pi / 6));
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t k = 0; k < 16; ++k) {
            // The taps are read for rows 0 to 16 and the others follow by symmetry with the sign
            // turned: row 20, column 3 is minus row 12, column 12. Integers are scaled down by
            // 65536.
            int32_t tap = r <= 16 ? s_mp3WindowTaps[r][k] : -s_mp3WindowTaps[32 - r][15 - k];
            s_mp3.window[r + 32 * k] = float(tap) / 65536.0f;
        }
    static constexpr double ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (uint32_t i = 0; i < 8; ++i) {
        double d = std::sqrt(1.0 + ci[i] * ci[i]);
        s_mp3.aliasCs[i] = float(1.0 / d);
        // The pair satisfies cs^2 + ca^2 = 1, so each butterfly in Mp3AliasReduce is a pure
        // rotation.
        s_mp3.aliasCa[i] = float(ci[i] / d);
    }
    for (uint32_t p = 0; p < 7; ++p) {
        // Position 6 stands for 90 degrees, where the tangent has no finite value, so its factors
        // are written directly.
        if (p == 6) {
            s_mp3.isRatio[p][0] = 1.0f, s_mp3.isRatio[p][1] = 0.0f;
            continue;
        }
        double t = std::tan(p * 3.14159265358979323846 / 12);
        s_mp3.isRatio[p][0] = float(t / (1 + t));
        s_mp3.isRatio[p][1] = float(1 / (1 + t));
    }
    for (uint32_t n = 0; n < 32; ++n) {
        s_mp3.isLsf[0][n] = float(std::exp2(-0.25 * n));
        s_mp3.isLsf[1][n] = float(std::exp2(-0.5 * n));
    }
    for (uint32_t row = 0; row < MP3_BAND_ROWS; ++row) {
        const uint16_t* bs = s_mp3BandsShort[row];
        for (uint32_t i = 0; i < 576; ++i)
            s_mp3.shortOrder[row][i] = uint16_t(i);
        for (uint32_t b = 0; b < 13; ++b) {
            uint32_t width = bs[b + 1] - bs[b];
            for (uint32_t w = 0; w < 3; ++w)
                for (uint32_t f = 0; f < width; ++f) {
                    uint32_t line = bs[b] + f;
                    s_mp3.shortOrder[row][(line / 6) * 18 + w * 6 + line % 6] =
                        uint16_t(3 * bs[b] + w * width + f);
                }
        }
    }
    uint32_t used = 0;
    // The order fixes the meaning of huffStart: pair tables at 0 to 14, then the two quadruple
    // tables at 15 and 16, which IMp3ReadHuffman picks by count1Table.
    for (uint32_t t = 0; t < 15; ++t) {
        s_mp3.huffStart[t] = used;
        used += IMp3BuildHuffman(s_mp3PairTables[t], used);
    }
    for (uint32_t t = 0; t < 2; ++t) {
        s_mp3.huffStart[15 + t] = used;
        used += IMp3BuildHuffman(s_mp3QuadTables[t], used);
    }
    s_mp3.huffUsed = used;
#if defined(MP3_SIMD)
    s_mp3MaxLevel = IMp3DetectAvx2() ? 2 : 1; // SSE2 is the x64 baseline
#endif
    // Asks for the highest level and lets the clamp choose, so s_mp3MaxLevel has to be set before
    // this call.
    Mp3SetVectorLevel(2);
    s_mp3.ready = true;
}

void Mp3FreeTables() {
    s_mp3.ready = false;
}

// Decodes one pair as raw magnitudes: it reads neither escape bits nor signs, so a 15 comes back
// as 15. For a table without codes it returns false and leaves x, y and the position alone.
bool Mp3HuffmanPair(uint32_t table, Mp3Bits* bits, uint32_t* x, uint32_t* y) {
    uint32_t index = s_mp3PairIndex[table & 31];
    if (index == 255)
        return false;
    uint32_t v = IMp3HuffDecode(s_mp3.huffStart[index], bits);
    *x = v >> 4;
    *y = v & 15;
    return true;
}

const uint16_t* Mp3BandsLong(uint32_t rateRow) {
    return s_mp3BandsLong[rateRow];
}

const uint16_t* Mp3BandsShort(uint32_t rateRow) {
    return s_mp3BandsShort[rateRow];
}

void Mp3ParseSideInfo(Mp3SideInfo* si, const uint8_t* data, uint32_t sideBytes, bool mpeg1,
                      uint32_t channels) {
    Mp3Bits bits;
    Mp3BitsInit(&bits, data, sideBytes);
    // Fields absent from the stream rely on this clear, for example the third table and the region
    // counts under window switching, or scfsi at the lower rates.
    std::memset(si, 0, sizeof(*si));
    si->mainDataBegin = Mp3BitsGet(&bits, mpeg1 ? 9 : 8);
    si->privateBits = Mp3BitsGet(&bits, mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (mpeg1)
        for (uint32_t ch = 0; ch < channels; ++ch)
            si->scfsi[ch] = Mp3BitsGet(&bits, 4);
    for (uint32_t gr = 0; gr < (mpeg1 ? 2u : 1u); ++gr)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Mp3GranuleInfo& gi = si->gr[gr][ch];
            gi.part23Length = Mp3BitsGet(&bits, 12);
            gi.bigValues = Mp3BitsGet(&bits, 9);
            gi.globalGain = Mp3BitsGet(&bits, 8);
            gi.scalefacCompress = Mp3BitsGet(&bits, mpeg1 ? 4 : 9);
            gi.windowSwitching = Mp3BitsGet(&bits, 1);
            // Both branches read 22 bits, so a granule has a fixed size: 59 bits for MPEG-1 and 63
            // for the lower rates. MPEG-1 stereo adds up to 9 + 3 + 8 + 4 * 59 = 256 bits, the 32
            // side bytes expected by the frame search.
            if (gi.windowSwitching) {
                gi.blockType = Mp3BitsGet(&bits, 2);
                gi.mixedBlock = Mp3BitsGet(&bits, 1);
                gi.tableSelect[0] = Mp3BitsGet(&bits, 5);
                gi.tableSelect[1] = Mp3BitsGet(&bits, 5);
                for (uint32_t w = 0; w < 3; ++w)
                    gi.subblockGain[w] = Mp3BitsGet(&bits, 3);
            } else {
                for (uint32_t r = 0; r < 3; ++r)
                    gi.tableSelect[r] = Mp3BitsGet(&bits, 5);
                gi.region0Count = Mp3BitsGet(&bits, 4);
                gi.region1Count = Mp3BitsGet(&bits, 3);
            }
            gi.preflag = mpeg1 ? Mp3BitsGet(&bits, 1) : 0;
            gi.scalefacScale = Mp3BitsGet(&bits, 1);
            gi.count1Table = Mp3BitsGet(&bits, 1);
        }
}

void Mp3JointStereo(float xr[2][576], const Mp3FrameParams& params, const Mp3GranuleInfo& right,
                    const int32_t scalefacLong[22], const int32_t scalefacShort[13][3],
                    uint32_t nonzeroRight, uint32_t nonzeroLeft) {
    if (params.channels != 2 || params.mode != 1)
        return;
    bool ms = params.modeExt & 2;
    // Mid or side alone may be nonzero at a line, so the longer of the two channels sets the
    // extent.
    uint32_t count = nonzeroRight > nonzeroLeft ? nonzeroRight : nonzeroLeft;
    if (!(params.modeExt & 1)) {
        if (ms)
            IMp3MidSide(xr[0], xr[1], count);
        return;
    }
    const uint16_t* bandsLong = s_mp3BandsLong[params.rateRow];
    const uint16_t* bandsShort = s_mp3BandsShort[params.rateRow];
    uint32_t intensityScale = right.scalefacCompress & 1;
    float* l = xr[0];
    float* r = xr[1];
    bool isShort = right.windowSwitching && right.blockType == 2;
    // Right channel's highest nonzero line; intensity starts in the band after it.
    int32_t last = -1;
    // The right channel's zero tail is what marks the intensity range; decoded values can be zero,
    // so the count alone isn't enough and the lines are searched.
    for (int32_t i = int32_t(nonzeroRight) - 1; i >= 0; --i)
        if (r[i] != 0.0f) {
            last = i;
            break;
        }
    if (!isShort || (right.mixedBlock && last >= 0 && last < 36)) {
        uint32_t sfb = 0;
        // Skips every band that starts at or below the last nonzero line, so a band with any
        // right-channel data is treated as mid/side or plain stereo.
        while (sfb < 22 && int32_t(bandsLong[sfb]) <= last)
            ++sfb;
        uint32_t longEnd = isShort ? 36 : 576;
        if (ms)
            IMp3MidSide(l, r, bandsLong[sfb] < longEnd ? bandsLong[sfb] : longEnd);
        for (; sfb < 22 && bandsLong[sfb] < longEnd; ++sfb) {
            // The top band has no factor in the stream, so it takes the position of band 20.
            uint32_t pos = uint32_t(scalefacLong[sfb < 21 ? sfb : 20]);
            uint32_t from = bandsLong[sfb], to = bandsLong[sfb + 1];
            // Position 7 means the band is not intensity coded, so it falls back to mid/side when
            // that is on and stays as it is otherwise.
            if (pos == 7 && ms)
                IMp3MidSide(l + from, r + from, to - from);
            else
                IMp3Intensity(l + from, r + from, to - from, pos, params, intensityScale);
        }
        if (!isShort)
            return;
    } else if (right.mixedBlock && ms) {
        IMp3MidSide(l, r, 36);
    }
    // Short windows, each on its own.
    for (uint32_t w = 0; w < 3; ++w) {
        // Each window has its own last nonzero band, so intensity can start at a different height
        // in each of the three.
        int32_t lastBand = -1;
        for (uint32_t sfb = right.mixedBlock ? 3 : 0; sfb < 13; ++sfb) {
            uint32_t width = bandsShort[sfb + 1] - bandsShort[sfb];
            uint32_t from = 3 * bandsShort[sfb] + w * width;
            for (uint32_t i = 0; i < width; ++i)
                if (r[from + i] != 0.0f)
                    lastBand = int32_t(sfb);
        }
        for (uint32_t sfb = right.mixedBlock ? 3 : 0; sfb < 13; ++sfb) {
            uint32_t width = bandsShort[sfb + 1] - bandsShort[sfb];
            uint32_t from = 3 * bandsShort[sfb] + w * width;
            // As with long blocks, the top short band borrows the position of the one below it.
            uint32_t pos = uint32_t(scalefacShort[sfb < 12 ? sfb : 11][w]);
            if (int32_t(sfb) <= lastBand || (pos == 7 && ms)) {
                if (ms)
                    IMp3MidSide(l + from, r + from, width);
            } else {
                IMp3Intensity(l + from, r + from, width, pos, params, intensityScale);
            }
        }
    }
}

void Mp3AliasReduce(float xr[576], const Mp3GranuleInfo& gi, uint32_t subbands) {
    if (gi.windowSwitching && gi.blockType == 2)
        return; // mixed blocks too
    // Mixes the 8 lines on either side of each subband boundary, nearest pair first. The caller
    // passes a subband count one above the last filled one, so that the lines leaking upwards are
    // still transformed.
    for (uint32_t sb = 1; sb < subbands && sb < 32; ++sb) {
        float* a = xr + 18 * sb;
        for (uint32_t i = 0; i < 8; ++i) {
            float lo = a[-1 - int32_t(i)], hi = a[i];
            a[-1 - int32_t(i)] = lo * s_mp3.aliasCs[i] - hi * s_mp3.aliasCa[i];
            a[i] = hi * s_mp3.aliasCs[i] + lo * s_mp3.aliasCa[i];
        }
    }
}

namespace {

// The 36 outputs of the long transform are the 18 DCT-IV values, shifted by nine and
// mirrored: y[i] = c[i + 9], c[35 - n] = -c[n], c[n - 36] = -c[n].
template <typename T>
[[gnu::always_inline]] inline void IMp3ImdctLongT(const T in[18], T overlap[18], T out[18],
                                                  const float* win) {
    T c[18];
    IMp3DctIV<T, 18>(in, c, s_mp3.dctIv18);
    for (uint32_t i = 0; i < 9; ++i) {
        // Both halves of out read overlap before it is overwritten in the same round, so the
        // previous granule's tail is added and then replaced by this one's. As an example of the
        // mirroring, y[9] is c[18], which is -c[17].
        out[i] = c[i + 9] * win[i] + overlap[i];
        out[i + 9] = -c[17 - i] * win[i + 9] + overlap[i + 9];
        overlap[i] = -c[8 - i] * win[i + 18];
        overlap[i + 9] = -c[i] * win[i + 27];
    }
}

template <typename T>
[[gnu::always_inline]] inline void IMp3ImdctShortT(const T in[18], T overlap[18], T out[18]) {
    // The three 12-sample windows start at samples 6, 12 and 18 of the 36, each overlapping the
    // next by half; the first and last six samples stay zero. The first 18 are output now, the
    // rest wait in overlap.
    T z[36] = {};
    for (uint32_t w = 0; w < 3; ++w) {
        T c[6], y[12];
        IMp3DctIV<T, 6>(in + 6 * w, c, s_mp3.dctIv6);
        for (uint32_t i = 0; i < 3; ++i) {
            y[i] = c[i + 3];
            y[i + 3] = -c[5 - i];
            y[i + 6] = -c[2 - i];
            y[i + 9] = -c[i];
        }
        for (uint32_t i = 0; i < 12; ++i)
            z[6 + 6 * w + i] += y[i] * s_mp3.shortWin[i];
    }
    for (uint32_t i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        overlap[i] = z[i + 18];
    }
}

#if defined(MP3_SIMD)
// Subbands sb..sb + 3 at once, straight into the synthesis slots (odd slots of odd
// subbands turned); `order` picks the short blocks' lines from the whole granule at x,
// null for long blocks, whose lines start at x.
void IMp3ImdctFour(const float* x, const uint16_t* order, float (*overlap)[18], float (*slots)[32],
                   uint32_t sb, const float* win) {
    Mp3V4 in[18], ov[18], out[18];
    for (uint32_t k = 0; k < 18; ++k) {
        if (order)
            in[k] = Mp3V4{x[order[k]], x[order[18 + k]], x[order[36 + k]], x[order[54 + k]]};
        else
            in[k] = Mp3V4{x[k], x[18 + k], x[36 + k], x[54 + k]};
        ov[k] = Mp3V4{overlap[0][k], overlap[1][k], overlap[2][k], overlap[3][k]};
    }
    if (order)
        IMp3ImdctShortT<Mp3V4>(in, ov, out);
    else
        IMp3ImdctLongT<Mp3V4>(in, ov, out, win);
    // sb is a multiple of 4 here, so lanes 1 and 3 are the odd subbands. Negating them in odd
    // slots matches the sign rule of the scalar loop in Mp3DecodeFrame.
    const Mp3V4 turn = {1.0f, -1.0f, 1.0f, -1.0f};
    for (uint32_t k = 0; k < 18; ++k) {
        for (uint32_t l = 0; l < 4; ++l)
            overlap[l][k] = ov[k][l];
        Mp3V4 o = k & 1 ? out[k] * turn : out[k];
        std::memcpy(slots[k] + sb, &o, sizeof(o));
    }
}
#endif

} // namespace

void Mp3ImdctLong(const float in[18], float overlap[18], float out[18], uint32_t blockType) {
    IMp3ImdctLongT<float>(in, overlap, out, s_mp3.imdctWin[blockType & 3]);
}

void Mp3ImdctShort(const float in[18], float overlap[18], float out[18]) {
    IMp3ImdctShortT<float>(in, overlap, out);
}

namespace {

// The windowed sums of one slot to 16-bit PCM; the vector form adds in the same order.
void IMp3WindowPortable(const float* v0, int16_t* pcm, uint32_t stride) {
    float sum[32] = {};
    // Sums 16 window rows of 32 taps, two per round. The history offsets alternate between 0 and
    // 96 within each 128 floats, and the furthest read is v0 + 896 + 96 + 31 = v0 + 1023.
    for (uint32_t i = 0; i < 8; ++i) {
        const float* d0 = s_mp3.window + 64 * i;
        const float* d1 = d0 + 32;
        const float* u0 = v0 + 128 * i;
        const float* u1 = u0 + 96;
        for (uint32_t j = 0; j < 32; ++j)
            sum[j] += d0[j] * u0[j] + d1[j] * u1[j];
    }
    for (uint32_t j = 0; j < 32; ++j) {
        float s = sum[j] * 32768.0f;
        // Clamps before rounding, so an overloud sum saturates and cannot wrap in the 16-bit cast.
        // The vector forms clamp in the same range and round by the current mode, as lrintf does.
        int32_t o = s >= 32767.0f ? 32767 : s <= -32768.0f ? -32768 : int32_t(std::lrintf(s));
        pcm[j * stride] = int16_t(o);
    }
}

#if defined(MP3_SIMD)
#if defined(__x86_64__)
// Eight lanes at a time, each block finished in registers: no 256-bit value is kept on
// the stack (the Windows compiler cannot align one there).
[[gnu::target("avx2")]] void IMp3WindowAvx2(const float* v0, int16_t* pcm, uint32_t stride) {
    alignas(16) int16_t out[32];
    for (uint32_t j = 0; j < 4; ++j) {
        __m256 acc = _mm256_setzero_ps();
        for (uint32_t i = 0; i < 8; ++i) {
            const float* d0 = s_mp3.window + 64 * i + 8 * j;
            const float* u0 = v0 + 128 * i + 8 * j;
            __m256 a = _mm256_mul_ps(_mm256_loadu_ps(d0), _mm256_loadu_ps(u0));
            __m256 b = _mm256_mul_ps(_mm256_loadu_ps(d0 + 32), _mm256_loadu_ps(u0 + 96));
            // The two products are added to each other before joining the total, as in the
            // portable loop; another grouping would change the rounding and so the result.
            acc = _mm256_add_ps(acc, _mm256_add_ps(a, b));
        }
        acc = _mm256_mul_ps(acc, _mm256_set1_ps(32768.0f));
        acc =
            _mm256_max_ps(_mm256_min_ps(acc, _mm256_set1_ps(32767.0f)), _mm256_set1_ps(-32768.0f));
        __m256i n = _mm256_cvtps_epi32(acc);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * j),
                        _mm_packs_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1)));
    }
    // Clears the upper register halves so that SSE code running afterwards pays no transition
    // cost.
    _mm256_zeroupper();
    if (stride == 1) {
        std::memcpy(pcm, out, sizeof(out));
        return;
    }
    for (uint32_t j = 0; j < 32; ++j)
        pcm[j * stride] = out[j];
}
#endif

void IMp3WindowSse2(const float* v0, int16_t* pcm, uint32_t stride) {
    __m128 sum[8];
    // Eight groups of four lanes cover the 32 samples. The window loads are aligned, the history
    // loads are not, since only the table's alignment is declared here.
    for (uint32_t j = 0; j < 8; ++j) {
        __m128 acc = _mm_setzero_ps();
        for (uint32_t i = 0; i < 8; ++i) {
            const float* d0 = s_mp3.window + 64 * i + 4 * j;
            const float* u0 = v0 + 128 * i + 4 * j;
            __m128 a = _mm_mul_ps(_mm_load_ps(d0), _mm_loadu_ps(u0));
            __m128 b = _mm_mul_ps(_mm_load_ps(d0 + 32), _mm_loadu_ps(u0 + 96));
            acc = _mm_add_ps(acc, _mm_add_ps(a, b));
        }
        sum[j] = acc;
    }
    const __m128 scale = _mm_set1_ps(32768.0f), hi = _mm_set1_ps(32767.0f),
                 lo = _mm_set1_ps(-32768.0f);
    alignas(16) int16_t out[32];
    for (uint32_t j = 0; j < 8; j += 2) {
        __m128 a = _mm_max_ps(_mm_min_ps(_mm_mul_ps(sum[j], scale), hi), lo);
        __m128 b = _mm_max_ps(_mm_min_ps(_mm_mul_ps(sum[j + 1], scale), hi), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * j),
                        _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
    if (stride == 1) {
        std::memcpy(pcm, out, sizeof(out));
        return;
    }
    for (uint32_t j = 0; j < 32; ++j)
        pcm[j * stride] = out[j];
}
#endif

} // namespace

namespace {

// The rest of one slot after its cosine sums: into the history, windowed, out as PCM.
void IMp3SynthesizeTail(Mp3ChannelState* ch, const float a[32], int16_t* pcm, uint32_t stride) {
    // The history is a ring written downwards in steps of 64: from 0 the position goes to 960,
    // then 896 and so on. The window reads 1024 floats from pos, which runs past the end of
    // history[0] into history[1], so each value is stored in both copies.
    uint32_t pos = (ch->historyPos - 64) & 1023;
    ch->historyPos = pos;
    float* v0 = ch->history[0] + pos;
    float* v1 = ch->history[1] + pos; // mirrors history[0]
    // v[i] is the cosine sum of row 16 + i: rows 33..63 mirror rows 31..1 with the sign
    // turned, rows 64..79 repeat rows 0..15 turned, and row 32 is zero.
#if defined(MP3_SIMD)
    if (s_mp3Simd) {
        const __m128 sign = _mm_set1_ps(-0.0f);
        for (uint32_t k = 0; k < 16; k += 4) {
            __m128 up = _mm_loadu_ps(a + 16 + k);
            __m128 down = _mm_xor_ps(_mm_loadu_ps(a + k), sign);
            // The shuffle reverses four lanes and the xor with -0.0 flips their signs, giving the
            // mirrored rows. The last store at 17 + k touches entry 32, which also gets -a[16]
            // from back2, so the overlap is harmless.
            __m128 back1 = _mm_xor_ps(
                _mm_shuffle_ps(_mm_loadu_ps(a + 28 - k), _mm_loadu_ps(a + 28 - k), 0x1B), sign);
            __m128 back2 = _mm_xor_ps(
                _mm_shuffle_ps(_mm_loadu_ps(a + 13 - k), _mm_loadu_ps(a + 13 - k), 0x1B), sign);
            for (uint32_t copy = 0; copy < 2; ++copy) {
                float* h = copy ? v1 : v0;
                _mm_storeu_ps(h + k, up);
                _mm_storeu_ps(h + 17 + k, back1);
                _mm_storeu_ps(h + 32 + k, back2);
                _mm_storeu_ps(h + 48 + k, down);
            }
        }
        v0[16] = v1[16] = 0.0f;
    } else
#endif
    {
        for (uint32_t i = 0; i < 16; ++i) {
            v0[i] = v1[i] = a[16 + i];
            v0[17 + i] = v1[17 + i] = -a[31 - i];
            v0[32 + i] = v1[32 + i] = -a[16 - i];
            v0[48 + i] = v1[48 + i] = -a[i];
        }
        v0[16] = v1[16] = 0.0f;
    }
#if defined(MP3_SIMD) && defined(__x86_64__)
    if (s_mp3Avx2)
        return IMp3WindowAvx2(v0, pcm, stride);
#endif
#if defined(MP3_SIMD)
    if (s_mp3Simd)
        return IMp3WindowSse2(v0, pcm, stride);
#endif
    IMp3WindowPortable(v0, pcm, stride);
}

// Consecutive slots of one channel; slot t goes to pcm[32 t stride].
void IMp3SynthesizeSlots(Mp3ChannelState* ch, const float (*in)[32], uint32_t slots, int16_t* pcm,
                         uint32_t stride) {
    uint32_t t = 0;
#if defined(MP3_SIMD)
    // Four slots share one vector transform: the transpose puts slot t + l into lane l, and a
    // second one takes the results apart. The tails then run one slot at a time in order, because
    // each one moves the history. Of 18 slots, 16 go this way and 2 through the scalar loop.
    if (s_mp3Simd)
        for (; t + 4 <= slots; t += 4) {
            Mp3V4 x[32], a[32];
            for (uint32_t k = 0; k < 32; k += 4) {
                __m128 r0 = _mm_loadu_ps(in[t] + k), r1 = _mm_loadu_ps(in[t + 1] + k);
                __m128 r2 = _mm_loadu_ps(in[t + 2] + k), r3 = _mm_loadu_ps(in[t + 3] + k);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                x[k] = r0, x[k + 1] = r1, x[k + 2] = r2, x[k + 3] = r3;
            }
            IMp3DctII<Mp3V4, 32>(x, a);
            alignas(16) float lanes[4][32];
            for (uint32_t k = 0; k < 32; k += 4) {
                __m128 r0 = a[k], r1 = a[k + 1], r2 = a[k + 2], r3 = a[k + 3];
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_store_ps(lanes[0] + k, r0);
                _mm_store_ps(lanes[1] + k, r1);
                _mm_store_ps(lanes[2] + k, r2);
                _mm_store_ps(lanes[3] + k, r3);
            }
            for (uint32_t l = 0; l < 4; ++l)
                IMp3SynthesizeTail(ch, lanes[l], pcm + (t + l) * 32 * stride, stride);
        }
#endif
    for (; t < slots; ++t) {
        float a[32];
        IMp3DctII<float, 32>(in[t], a);
        IMp3SynthesizeTail(ch, a, pcm + t * 32 * stride, stride);
    }
}

void IMp3Interleave(const int16_t* left, const int16_t* right, int16_t* pcm) {
    uint32_t i = 0;
#if defined(MP3_SIMD)
    // Both sources must be 16-byte aligned for these loads; 576 is a multiple of 8, so nothing is
    // left for the scalar loop.
    for (; s_mp3Simd && i < 576; i += 8) {
        __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(left + i));
        __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(right + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
#endif
    for (; i < 576; ++i) {
        pcm[2 * i] = left[i];
        pcm[2 * i + 1] = right[i];
    }
}

} // namespace

void Mp3Synthesize(Mp3ChannelState* ch, const float in[32], int16_t* pcm, uint32_t stride) {
    IMp3SynthesizeSlots(ch, reinterpret_cast<const float(*)[32]>(in), 1, pcm, stride);
}

// Sets the level for all streams at once, clamped to what the machine runs, and returns the one in
// force before, so a caller can restore it.
uint32_t Mp3SetVectorLevel(uint32_t level) {
    uint32_t was = s_mp3Avx2 ? 2 : s_mp3Simd ? 1 : 0;
    level = level < s_mp3MaxLevel ? level : s_mp3MaxLevel;
    s_mp3Simd = level >= 1;
    s_mp3Avx2 = level >= 2;
    return was;
}

void Mp3SynthesizeReference(float history[1024], const float in[32], float out[32]) {
    // Computes one slot straight from the defining sums: history is really shifted by 64, and all
    // 64 rows are summed in double precision. The result stays an unscaled float. It needs the
    // window table, so Mp3BuildTables has to run first.
    std::memmove(history + 64, history, 960 * sizeof(float));
    for (uint32_t i = 0; i < 64; ++i) {
        double s = 0;
        for (uint32_t k = 0; k < 32; ++k)
            s += std::cos((16.0 + i) * (2.0 * k + 1) * 3.14159265358979323846 / 64) * in[k];
        history[i] = float(s);
    }
    float u[512];
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t j = 0; j < 32; ++j) {
            u[i * 64 + j] = history[i * 128 + j];
            u[i * 64 + 32 + j] = history[i * 128 + 96 + j];
        }
    for (uint32_t j = 0; j < 32; ++j) {
        double s = 0;
        for (uint32_t i = 0; i < 16; ++i)
            s += double(u[j + 32 * i]) * s_mp3.window[j + 32 * i];
        out[j] = float(s);
    }
}

uint32_t Mp3DecodeFrame(Mp3DecodeState* state, const Mp3FrameParams& params, const Mp3SideInfo& si,
                        Mp3Bits* bits, int16_t* pcm) {
    ASSERT(s_mp3.ready);
    uint32_t granules = params.mpeg1 ? 2 : 1;
    uint32_t channels = params.channels;
    uint32_t start = bits->bitPos;
    for (uint32_t gr = 0; gr < granules; ++gr) {
        alignas(16) float xr[2][576];
        alignas(16) int16_t split[2][576];
        int32_t values[576];
        uint32_t counts[2] = {};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3GranuleInfo& gi = si.gr[gr][ch];
            bits->bitPos = start;
            // part23Length covers scale factors and Huffman data together, so it gives the start
            // of the next channel's data however many bits the decoder really consumed.
            uint32_t end = start + gi.part23Length;
            Mp3ChannelScale scale;
            scale.preflag = IMp3ReadScalefactors(state, params, si, gr, ch, bits);
            scale.sfLong = state->scalefacLong[ch];
            scale.sfShort = state->scalefacShort[ch];
            counts[ch] = IMp3ReadHuffman(params, gi, end, bits, values);
            IMp3Requantize(params, gi, scale, values, counts[ch], xr[ch]);
            start = end; // whatever the Huffman data used
        }
        // Joint stereo needs both channels requantized, which is why the channel loop is split in
        // two around it.
        if (channels == 2)
            Mp3JointStereo(xr, params, si.gr[gr][1], state->scalefacLong[1],
                           state->scalefacShort[1], counts[1], counts[0]);
        uint32_t subbands = 1;
        bool anyShort = false;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3GranuleInfo& gi = si.gr[gr][ch];
            anyShort |= gi.windowSwitching && gi.blockType == 2;
            // Rounds up to whole subbands: 100 decoded lines fill 6, and the extra one for the
            // butterflies makes 7. Both channels use the larger count, since mid/side can spread
            // one channel's lines into the other. Short blocks take all 32 because reordering
            // scatters their lines.
            uint32_t n = (counts[ch] + 17) / 18;
            if (n > subbands)
                subbands = n;
        }
        if (channels == 2 && params.mode == 1 && (params.modeExt & 1))
            subbands = 32; // intensity fills the right channel up to the left's end
        // The butterflies reach one subband past the last decoded value.
        subbands = anyShort ? 32 : (subbands < 32 ? subbands + 1 : 32);
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3GranuleInfo& gi = si.gr[gr][ch];
            Mp3ChannelState& cs = state->channel[ch];
            float* x = xr[ch];
            Mp3AliasReduce(x, gi, subbands);
            bool isShort = gi.windowSwitching && gi.blockType == 2;
            alignas(16) float slots[18][32];
            for (uint32_t sb = 0; sb < 32; ++sb) {
#if defined(MP3_SIMD)
                // The vector form needs four subbands of one kind. In a mixed block the first
                // group has two long and two short ones, so it goes through the scalar code; so
                // does a group cut by the subband limit.
                if (s_mp3Simd && sb % 4 == 0 && sb + 4 <= subbands &&
                    !(isShort && gi.mixedBlock && sb < 4)) {
                    const uint16_t* order =
                        isShort ? s_mp3.shortOrder[params.rateRow] + 18 * sb : nullptr;
                    uint32_t type = gi.windowSwitching ? gi.blockType : 0;
                    IMp3ImdctFour(order ? x : x + 18 * sb, order, cs.overlap + sb, slots, sb,
                                  s_mp3.imdctWin[type & 3]);
                    sb += 3;
                    continue;
                }
#endif
                float out[18];
                if (sb >= subbands) {
                    // A subband without input still has to release the previous granule's tail,
                    // and its own tail is zero.
                    std::memcpy(out, cs.overlap[sb], sizeof(out));
                    std::memset(cs.overlap[sb], 0, sizeof(cs.overlap[sb]));
                } else if (isShort && !(gi.mixedBlock && sb < 2)) {
                    float in[18];
                    const uint16_t* order = s_mp3.shortOrder[params.rateRow] + 18 * sb;
                    for (uint32_t i = 0; i < 18; ++i)
                        in[i] = x[order[i]];
                    Mp3ImdctShort(in, cs.overlap[sb], out);
                } else {
                    // The two long subbands of a mixed block use the plain long window, as the
                    // stored block type 2 describes the short part.
                    uint32_t type =
                        gi.windowSwitching && !(isShort && gi.mixedBlock) ? gi.blockType : 0;
                    Mp3ImdctLong(x + 18 * sb, cs.overlap[sb], out, type);
                }
                for (uint32_t t = 0; t < 18; ++t)
                    slots[t][sb] = (sb & t & 1) ? -out[t] : out[t];
            }
            // Mono goes straight to its place in pcm, 576 samples per granule. Stereo is held in
            // split until both channels are done, then interleaved at 1152 samples per granule.
            IMp3SynthesizeSlots(&cs, slots, 18, channels == 1 ? pcm + gr * 576 : split[ch], 1);
        }
        if (channels == 2)
            IMp3Interleave(split[0], split[1], pcm + gr * 1152);
    }
    // Leaves the reader at the end of the frame's declared data. The return value is the PCM size
    // in bytes, 2 * 576 * 2 * 2 = 4608 for MPEG-1 stereo.
    bits->bitPos = start;
    return granules * 576 * channels * 2;
}
