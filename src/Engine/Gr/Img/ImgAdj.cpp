// Colour adjusters. Block formats change only their colour endpoints (DXTL, whose
// colours are scaled by a brightness in the alpha block, is decoded and re-encoded).
#include "Engine/Gr/Img/ImgAdj.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgReg.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define IMG_ADJ_SSE41 1
#else
#define IMG_ADJ_SSE41 0
#endif

namespace {

// Luminance weights over blue, green and red; they add up to 65,793, so 255 stays 255.
constexpr uint32_t ADJ_LUM_BLUE = 4701;
// Green weighs most and blue least. The three weights must be changed together to keep their sum.
constexpr uint32_t ADJ_LUM_GREEN = 46649;
constexpr uint32_t ADJ_LUM_RED = 14443;

// The matrix works on values from 0 to 255, so narrower fields are widened first and narrowed
// again by IAdjNarrow. Widths other than 4, 5 and 6 pass through unchanged, which suits 8 only; a
// layout with another width needs its own case in both functions.
template <uint32_t W> inline uint32_t IAdjWiden(uint32_t v) {
    if constexpr (W == 4)
        return EQ_UP(8, 4, v);
    else if constexpr (W == 5)
        return EQ_UP(8, 5, v);
    else if constexpr (W == 6)
        return EQ_UP(8, 6, v);
    else
        return v;
}
template <uint32_t W> inline uint32_t IAdjNarrow(uint32_t v) {
    if constexpr (W == 4)
        return EQ_DN(4, 8, v);
    else if constexpr (W == 5)
        return EQ_DN(5, 8, v);
    else if constexpr (W == 6)
        return EQ_DN(6, 8, v);
    else
        return v;
}

// Sends the grey through the matrix as equal blue, green and red, then weighs the three results
// back into one value, so a tint survives only as a change in brightness.
inline uint32_t IAdjLuminance(const ImgAdjFixed& fixed, uint32_t l) {
    uint32_t bgr[3] = {l, l, l};
    ImgAdjTransform(fixed, bgr);
    // The largest sum is 255 * 65,793 = 16,777,215, one below 256 * 65,536, so the shift cannot
    // give more than 255. A grey that the matrix leaves alone comes back exactly.
    return (ADJ_LUM_BLUE * bgr[0] + ADJ_LUM_GREEN * bgr[1] + ADJ_LUM_RED * bgr[2]) >> 16;
}

// A packed pixel: colour fields blue, green, red (or one luminance field), and the
// bits that stay as they are; every other bit is written as 0.
struct AdjLayout {
    uint32_t bytes;
    bool luminance;
    // Bit positions in the pixel read as a little-endian word, in the order of the matrix rows.
    // Luminance layouts use the first width only and take their field from bit 0.
    uint32_t shift[3];
    uint32_t width[3];
    uint32_t keep;
};

constexpr AdjLayout ADJ_8888 = {4, false, {0, 8, 16}, {8, 8, 8}, 0xFF000000};
constexpr AdjLayout ADJ_4444 = {2, false, {0, 4, 8}, {4, 4, 4}, 0xF000};
constexpr AdjLayout ADJ_1555 = {2, false, {0, 5, 10}, {5, 5, 5}, 0x8000};
constexpr AdjLayout ADJ_888 = {3, false, {0, 8, 16}, {8, 8, 8}, 0};
constexpr AdjLayout ADJ_565 = {2, false, {0, 5, 11}, {5, 6, 5}, 0};
constexpr AdjLayout ADJ_555 = {2, false, {0, 5, 10}, {5, 5, 5}, 0};
constexpr AdjLayout ADJ_AL_88 = {2, true, {0, 0, 0}, {8, 0, 0}, 0xFF00};
constexpr AdjLayout ADJ_AL_44 = {1, true, {0, 0, 0}, {4, 0, 0}, 0xF0};
constexpr AdjLayout ADJ_LUM_8 = {1, true, {0, 0, 0}, {8, 0, 0}, 0};

// Test seam: the portable loop alone.
bool s_adjPortable = false;

#if IMG_ADJ_SSE41
// The SSE4.1 routine is compiled through a target attribute whatever the build flags, so it may
// run only after this test of the CPU.
bool IAdjDetectSse41() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSE4_1);
}

// Whether no product or partial sum of a channel's row leaves 32 bits for 8-bit channels:
// then 32-bit lanes give what ImgAdjTransform's 64-bit sums give.
bool IAdjFits32(const ImgAdjFixed& fixed) {
    for (const int32_t* f : fixed.m) {
        // The absolute values add up to a bound on each partial sum, in whatever order the terms
        // are added. A single weight of 100.0 gives 255 * 6,553,600 = 1,671,168,000 and fits;
        // 130.0 gives 2,172,518,400 and does not. Widening before the negation keeps INT32_MIN
        // from overflowing.
        int64_t bound = f[3] < 0 ? -int64_t(f[3]) : int64_t(f[3]);
        for (uint32_t c = 0; c < 3; ++c)
            bound += 255 * (f[c] < 0 ? -int64_t(f[c]) : int64_t(f[c]));
        if (bound > INT32_MAX)
            return false;
    }
    return true;
}

// Blue, green and red of four 8888 pixels a step, alpha kept; ImgAdjTransform's clamps
// (below 0 gives 0, above 0xFFFFFF gives 255). The pixels done (a multiple of four).
__attribute__((target("sse4.1"))) uint64_t IAdjRows8888Sse41(uint8_t* bits, uint64_t pixels,
                                                             const ImgAdjFixed& fixed) {
    __m128i f[3][4];
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t c = 0; c < 4; ++c)
            f[k][c] = _mm_set1_epi32(fixed.m[k][c]);
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i top = _mm_set1_epi32(0xFFFFFF);
    const __m128i zero = _mm_setzero_si128();
    uint64_t i = 0;
    // Stops at the last full group: of 7 pixels it does 4 and returns 4, and the caller's loop
    // does the other 3.
    for (; i + 4 <= pixels; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(bits + i * 4);
        // Loads and stores are the unaligned kind, as bits need not lie on a 16-byte boundary.
        const __m128i word = _mm_loadu_si128(at);
        const __m128i bgr[3] = {_mm_and_si128(word, low),
                                _mm_and_si128(_mm_srli_epi32(word, 8), low),
                                _mm_and_si128(_mm_srli_epi32(word, 16), low)};
        __m128i out = _mm_and_si128(word, alpha);
        for (uint32_t k = 0; k < 3; ++k) {
            __m128i acc = _mm_add_epi32(
                _mm_add_epi32(_mm_mullo_epi32(f[k][0], bgr[0]), _mm_mullo_epi32(f[k][1], bgr[1])),
                _mm_add_epi32(_mm_mullo_epi32(f[k][2], bgr[2]), f[k][3]));
            // The clamp has to come before the shift, which is a logical one and would turn a
            // negative sum into a large value. 300 * 65,536 is cut to 0xFFFFFF and gives 255.
            acc = _mm_srli_epi32(_mm_min_epi32(_mm_max_epi32(acc, zero), top), 16);
            out = _mm_or_si128(out, _mm_slli_epi32(acc, int(8 * k)));
        }
        _mm_storeu_si128(at, out);
    }
    return i;
}
#endif

template <AdjLayout L> class CImgAdjPacked final : public CImgAdjuster {
public:
    using CImgAdjuster::CImgAdjuster;

    void Adjust(uint8_t* bits, const Coord2u& dims, const ImgAdjFixed& fixed) const override {
        // Pixels are taken as one run without padding between rows, and the count is made in 64
        // bits so that large sides do not overflow.
        uint64_t pixels = uint64_t(dims.x) * dims.y;
        uint64_t first = 0;
#if IMG_ADJ_SSE41
        // 32-bit pixels four at a time where the CPU and the matrix allow; the rest below.
        if constexpr (L.bytes == 4 && !L.luminance && L.shift[2] == 16 && L.width[0] == 8 &&
                      L.keep == 0xFF000000u) {
            // The CPU is asked once, on the first call. The matrix and the test switch are checked
            // again for each image.
            static const bool s_sse41 = IAdjDetectSse41();
            if (s_sse41 && !s_adjPortable && IAdjFits32(fixed))
                first = IAdjRows8888Sse41(bits, pixels, fixed);
        }
#endif
        // A run of one value (flat areas) is transformed once.
        uint32_t lastWord = 0, lastOut = 0;
        // Without this flag a first pixel of 0 would match the initial lastWord and be written as
        // 0, even where the matrix brightens black.
        bool have = false;
        for (uint64_t i = first; i < pixels; ++i) {
            uint8_t* p = bits + i * L.bytes;
            uint32_t word = 0;
            if constexpr (L.bytes == 4) {
                std::memcpy(&word, p, 4); // little-endian, as the byte loop below reads it
            } else {
                for (uint32_t b = 0; b < L.bytes; ++b)
                    word |= uint32_t(p[b]) << (8 * b);
            }
            if (have && word == lastWord) {
                // Where the transform changes nothing, the pixel is not written at all.
                if (word != lastOut) {
                    for (uint32_t b = 0; b < L.bytes; ++b)
                        p[b] = uint8_t(lastOut >> (8 * b));
                }
                continue;
            }
            // Starts from the kept bits alone, so bits outside keep and the colour fields end up
            // as 0.
            uint32_t out = word & L.keep;
            if constexpr (L.luminance) {
                constexpr uint32_t W = L.width[0];
                uint32_t l = IAdjWiden<W>(word & ((1u << W) - 1));
                out |= IAdjNarrow<W>(IAdjLuminance(fixed, l));
            } else {
                // Blue, green, red: the order in which ImgAdjTransform reads and writes its
                // values.
                uint32_t bgr[3] = {
                    IAdjWiden<L.width[0]>((word >> L.shift[0]) & ((1u << L.width[0]) - 1)),
                    IAdjWiden<L.width[1]>((word >> L.shift[1]) & ((1u << L.width[1]) - 1)),
                    IAdjWiden<L.width[2]>((word >> L.shift[2]) & ((1u << L.width[2]) - 1))};
                ImgAdjTransform(fixed, bgr);
                out |= IAdjNarrow<L.width[0]>(bgr[0]) << L.shift[0] |
                       IAdjNarrow<L.width[1]>(bgr[1]) << L.shift[1] |
                       IAdjNarrow<L.width[2]>(bgr[2]) << L.shift[2];
            }
            for (uint32_t b = 0; b < L.bytes; ++b)
                p[b] = uint8_t(out >> (8 * b));
            lastWord = word;
            lastOut = out;
            have = true;
        }
    }
};

// Built byte by byte, so it works at any alignment and gives the same value on any byte order.
inline uint32_t IAdjLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void IAdjStore32(uint8_t* p, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// An RGB 565 endpoint through the matrix.
uint32_t IAdjEndpoint(const ImgAdjFixed& fixed, uint32_t color) {
    // The red field is shifted without a mask, so color must have nothing above bit 15.
    // AdjPairMemo sees to that for both halves.
    uint32_t bgr[3] = {EQ_UP(8, 5, color & 0x1F), EQ_UP(8, 6, (color >> 5) & 0x3F),
                       EQ_UP(8, 5, color >> 11)};
    ImgAdjTransform(fixed, bgr);
    return EQ_DN(5, 8, bgr[2]) << 11 | EQ_DN(6, 8, bgr[1]) << 5 | EQ_DN(5, 8, bgr[0]);
}

// Both endpoints of a colour half through the matrix; a run of blocks with the same
// pair (flat areas) computes them once.
struct AdjPairMemo {
    // Needed because 0 is a valid pair. The memo does not record which matrix it used, so it must
    // not outlive one Adjust call.
    bool valid = false;
    uint32_t pair = 0, p = 0, q = 0;
    void Get(const ImgAdjFixed& fixed, uint32_t in, uint32_t* outP, uint32_t* outQ) {
        if (!valid || in != pair) {
            p = IAdjEndpoint(fixed, in & 0xFFFF);
            q = IAdjEndpoint(fixed, in >> 16);
            pair = in;
            valid = true;
        }
        *outP = p;
        *outQ = q;
    }
};

uint64_t IAdjBlockCount(const Coord2u& dims) {
    // Sides are rounded up to whole blocks: 5 x 4 pixels take 2 blocks and a 1 x 1 level still
    // takes 1. A side of 0 gives none.
    return ((uint64_t(dims.x) + 3) / 4) * ((uint64_t(dims.y) + 3) / 4);
}

// DXT1 keeps each block's mode: a three-colour block stays one (its index 3 stays
// transparent), a four-colour block never becomes one.
class CImgAdjDxt1 final : public CImgAdjuster {
public:
    CImgAdjDxt1() : CImgAdjuster(GR_FORMAT_DXT1) {}
    void Adjust(uint8_t* bits, const Coord2u& dims, const ImgAdjFixed& fixed) const override {
        uint64_t blocks = IAdjBlockCount(dims);
        AdjPairMemo memo;
        for (uint64_t b = 0; b < blocks; ++b) {
            uint8_t* block = bits + 8 * b;
            uint32_t pair = IAdjLoad32(block), indices = IAdjLoad32(block + 4);
            uint32_t color0 = pair & 0xFFFF, color1 = pair >> 16;
            // DXT1 stores no mode bit; the order of the two endpoints, compared as integers,
            // decides it. The matrix can reverse that order, for example when it inverts the
            // colours, so the old mode is noted before the endpoints are replaced.
            bool three = color0 <= color1;
            uint32_t p, q;
            memo.Get(fixed, pair, &p, &q);
            // True if the new order would select the other mode. In a three-colour block equal
            // endpoints count as swapped too, which does no harm, as indices 0 and 1 then name the
            // same colour.
            bool swapped = (p < q) != three;
            if (swapped) {
                uint32_t t = p;
                p = q;
                q = t;
            }
            // Equal endpoints always read back as a three-colour block, whose index 3 is
            // transparent. Index 0 throughout keeps the block opaque and gives the one colour that
            // is left.
            if (p == q && !three) {
                indices = 0;
            } else if (swapped) {
                // The indices must follow the swap. In a three-colour block, index 2 is the
                // midpoint and does not care about the order, so the low bit flips only where the
                // high bit is clear. In a four-colour block, 2 and 3 are the two points between
                // and change places as well. Indices 0, 1, 2, 3 (0xE4) become 1, 0, 2, 3 (0xE1) in
                // the first case and 1, 0, 3, 2 (0xB1) in the second.
                if (three)
                    indices ^= ~(indices >> 1) & 0x55555555; // 0 <-> 1, 2 and 3 stay
                else
                    indices ^= 0x55555555;
            }
            IAdjStore32(block, p | q << 16);
            IAdjStore32(block + 4, indices);
        }
    }
};

// DXT2 to DXT5: the colour half (bytes 8-15) in four-colour order; alpha untouched.
class CImgAdjDxtAlpha final : public CImgAdjuster {
public:
    using CImgAdjuster::CImgAdjuster;
    void Adjust(uint8_t* bits, const Coord2u& dims, const ImgAdjFixed& fixed) const override {
        uint64_t blocks = IAdjBlockCount(dims);
        AdjPairMemo memo;
        for (uint64_t b = 0; b < blocks; ++b) {
            uint8_t* block = bits + 16 * b + 8;
            uint32_t pair = IAdjLoad32(block), indices = IAdjLoad32(block + 4);
            uint32_t p, q;
            memo.Get(fixed, pair, &p, &q);
            // Unlike DXT1, the old order is not looked at, because these formats have no
            // three-colour mode. With equal endpoints there is one colour, and index 0 names it in
            // either order.
            if (p == q) {
                indices = 0;
            } else if (p < q) {
                uint32_t t = p;
                p = q;
                q = t;
                indices ^= 0x55555555;
            }
            IAdjStore32(block, p | q << 16);
            IAdjStore32(block + 4, indices);
        }
    }
};

class CImgAdjDxtl final : public CImgAdjuster {
public:
    CImgAdjDxtl() : CImgAdjuster(GR_FORMAT_DXTL) {}
    void Adjust(uint8_t* bits, const Coord2u& dims, const ImgAdjFixed& fixed) const override {
        uint64_t blocks = IAdjBlockCount(dims);
        CImgDxtBlockEncoder encoder;
        for (uint64_t b = 0; b < blocks; ++b) {
            uint8_t* block = bits + 16 * b;
            uint32_t pixels[DXT_BLOCK_PIXELS];
            // The block is fully decoded into pixels before anything is written, so the new words
            // can go over the old ones. Decoding and encoding must be given the same last two
            // arguments.
            ImgDxtDecodeBlock(pixels, block, 3, 2);
            for (uint32_t& p : pixels) {
                uint32_t bgr[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
                ImgAdjTransform(fixed, bgr);
                // The top byte passes through, so the matrix touches colour only.
                p = (p & 0xFF000000) | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
            }
            uint32_t words[4], count;
            encoder.Encode(words, &count, pixels, 3, 2);
            for (uint32_t i = 0; i < count; ++i)
                IAdjStore32(block + 4 * i, words[i]);
        }
    }
};

using CImgAdjTable = TImgRegistry<CImgAdjuster, THashKeyVal<uint32_t>>;
// Null until ImgAdjStartup has run; ImgAdjApply asserts if called before that.
CImgAdjTable* s_adjusters;

void IAdjRegister(CImgAdjuster* adjuster) {
    s_adjusters->Add(adjuster, adjuster->GetFormat());
}

// Gives 16.16 fixed point, cut towards zero: 1.0 becomes 65,536 and 0.5 becomes 32,768.
int32_t IAdjFixedOf(float value) {
    // Beyond the 32-bit range the product is pinned to it rather than left undefined.
    float scaled = value * 65536.0f;
    // Written as a negated test because each comparison with NaN is false, so NaN enters this
    // branch as well.
    if (!(scaled > -2147483648.0f))
        return scaled < 0 ? INT32_MIN : 0; // NaN gives 0
    // Compared with 2^31 since a float cannot hold INT32_MAX exactly; the nearest float is 2^31
    // itself, which no longer fits.
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(scaled);
}

} // namespace

void ImgAdjIdentity(ImgAdjMatrix* matrix) {
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            matrix->m[r][c] = r == c ? 1.0f : 0.0f;
    }
}

void ImgAdjConcat(const ImgAdjMatrix& adjustment, ImgAdjMatrix* matrix) {
    const float(*a)[4] = adjustment.m;
    // The copy is needed because the result goes into the matrix that is being read.
    const ImgAdjMatrix old = *matrix;
    const float(*b)[4] = old.m;
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c)
            matrix->m[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        // The adjustment acts after what the matrix already does, so earlier offsets pass through
        // it. Doubling after an offset of 10 gives 2v + 20, not 2v + 10.
        matrix->m[r][3] = a[r][0] * b[0][3] + a[r][1] * b[1][3] + a[r][2] * b[2][3] + a[r][3];
    }
}

void ImgAdjBrightnessRgb(float blue, float green, float red, float contrast,
                         ImgAdjMatrix* matrix) {
    ImgAdjMatrix adjustment = {};
    float brightness[3] = {blue, green, red};
    for (uint32_t r = 0; r < 3; ++r) {
        adjustment.m[r][r] = contrast;
        // Contrast turns about 128: with contrast 2 and brightness 0 the offset is -128, so 128
        // stays and 160 becomes 192. At contrast 1, a brightness of 0.5 adds 128.
        adjustment.m[r][3] = 128.0f * (2.0f * brightness[r] + 1.0f - contrast);
    }
    ImgAdjConcat(adjustment, matrix);
}

void ImgAdjBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* matrix) {
    ImgAdjBrightnessRgb(brightness, brightness, brightness, contrast, matrix);
}

void ImgAdjScaleRgb(float blue, float green, float red, ImgAdjMatrix* matrix) {
    ImgAdjMatrix adjustment = {};
    adjustment.m[0][0] = blue;
    adjustment.m[1][1] = green;
    adjustment.m[2][2] = red;
    ImgAdjConcat(adjustment, matrix);
}

void ImgAdjHueSaturation(float angle, float saturation, float value, ImgAdjMatrix* matrix) {
    // An orthonormal basis whose third axis is grey.
    float r2 = 1.0f / std::sqrt(2.0f), r6 = 1.0f / std::sqrt(6.0f), r3 = 1.0f / std::sqrt(3.0f);
    ImgAdjMatrix basis = {{{r2, 0, -r2, 0}, {-r6, 2 * r6, -r6, 0}, {r3, r3, r3, 0}}};
    // The basis is orthonormal, so its transpose is its inverse and leads back to blue, green and
    // red.
    ImgAdjMatrix back = {};
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c)
            back.m[r][c] = basis.m[c][r];
    }
    // Sine and cosine in double, so that the two C libraries round alike.
    float cosA = float(std::cos(double(angle))), sinA = float(std::sin(double(angle)));
    // Turns and scales the two colour axes, and scales grey by value alone. Greys therefore keep
    // their hue, and with saturation 0 and value 1 the colour (30, 60, 90) becomes its mean, 60,
    // in each channel.
    ImgAdjMatrix rotate = {{{saturation * cosA, saturation * sinA, 0, 0},
                            {-saturation * sinA, saturation * cosA, 0, 0},
                            {0, 0, value, 0}}};
    // Each call multiplies on the left, so the steps act in the order written: into the basis, the
    // change itself, and back.
    ImgAdjConcat(basis, matrix);
    ImgAdjConcat(rotate, matrix);
    ImgAdjConcat(back, matrix);
}

void ImgAdjToFixed(ImgAdjFixed* fixed, const ImgAdjMatrix& matrix) {
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            fixed->m[r][c] = IAdjFixedOf(matrix.m[r][c]);
    }
}

void ImgAdjTransform(const ImgAdjFixed& fixed, uint32_t bgr[3]) {
    // In 64 bits: a large matrix clamps instead of wrapping around.
    int64_t b = bgr[0], g = bgr[1], r = bgr[2];
    for (uint32_t k = 0; k < 3; ++k) {
        const int32_t* f = fixed.m[k];
        int64_t acc = f[0] * b + f[1] * g + f[2] * r + f[3];
        // The fraction is dropped, not rounded. A weight of 1.5 (98,304) on 100 gives 9,830,400,
        // which shifts down to 150, while a weight of exactly 1.0 returns the input.
        bgr[k] = acc < 0 ? 0 : acc > 0xFFFFFF ? 255 : uint32_t(acc >> 16);
    }
}

void ImgAdjStartup() {
    // A second call does nothing, so no format is registered twice.
    if (s_adjusters)
        return;
    s_adjusters = ImgRegMake<CImgAdjTable>(LinkOffset<CImgAdjuster>(&CImgAdjuster::m_link), 8u);
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_8888>>(GR_FORMAT_ARGB_8888));
    // XRGB shares the ARGB layout, so its top byte is kept rather than cleared.
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_8888>>(GR_FORMAT_XRGB_8888));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_4444>>(GR_FORMAT_ARGB_4444));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_1555>>(GR_FORMAT_ARGB_1555));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_888>>(GR_FORMAT_RGB_888));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_565>>(GR_FORMAT_RGB_565));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_555>>(GR_FORMAT_RGB_555));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_AL_88>>(GR_FORMAT_AL_88));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_AL_44>>(GR_FORMAT_AL_44));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_LUM_8>>(GR_FORMAT_AL_8));
    IAdjRegister(ImgRegMake<CImgAdjPacked<ADJ_LUM_8>>(GR_FORMAT_L_8));
    IAdjRegister(ImgRegMake<CImgAdjDxt1>());
    IAdjRegister(ImgRegMake<CImgAdjDxtAlpha>(GR_FORMAT_DXT2));
    IAdjRegister(ImgRegMake<CImgAdjDxtAlpha>(GR_FORMAT_DXT3));
    IAdjRegister(ImgRegMake<CImgAdjDxtAlpha>(GR_FORMAT_DXT4));
    IAdjRegister(ImgRegMake<CImgAdjDxtAlpha>(GR_FORMAT_DXT5));
    IAdjRegister(ImgRegMake<CImgAdjDxtl>());
}

uint32_t ImgAdjGetCount() {
    return ImgRegCount(s_adjusters);
}

void ImgAdjApply(uint8_t* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
                 const ImgAdjMatrix* matrix) {
    uint32_t flags = ImgFmtClassify(format);
    ASSERT_MSG(flags & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE),
               "ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)");
    // The pixels of a paletted image are indices, so a colour matrix would have no meaning for
    // them.
    ASSERT_MSG(!(flags & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_MSG(levelCount, "levels");
    ASSERT_MSG(matrix, "matrix");
    const CImgAdjuster* adjuster =
        s_adjusters ? s_adjusters->Find(THashKeyVal<uint32_t>(format), format) : nullptr;
    ASSERT_MSG(adjuster, "adj");
    ImgAdjFixed fixed;
    // Converted once, so all levels use the same fixed-point values.
    ImgAdjToFixed(&fixed, *matrix);
    for (uint32_t level = 0; level < levelCount; ++level) {
        // dims is the size of level 0, and each smaller level's size is worked out from it. levels
        // must hold levelCount pointers, and each buffer is changed in place.
        Coord2u levelDims = {ImgCalcLevelSide(dims.x, level), ImgCalcLevelSide(dims.y, level)};
        adjuster->Adjust(levels[level], levelDims, fixed);
    }
}

void ImgAdjTestSetPortable(bool portable) {
    // Affects the 32-bit layout alone, as the other layouts have no vector path.
    s_adjPortable = portable;
}
