// DXT block codec. The colour encoder works in integer YCbCr with a closed-form line
// fit through the opaque pixels and a bounded greedy refinement of the endpoints;
// every rounding is fixed so that all builds give the same bytes.
#include "Engine/Gr/Img/ImgDxt.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t DXT_OPAQUE_THRESHOLD = 128; // alpha that counts as opaque in DXT1
// Refinement ends once the error per opaque pixel is below this (about eight 8-bit steps).
constexpr uint32_t DXT_GOOD_ERROR_PER_PIXEL = 524288;
// Two endpoints times three channels. The search takes step / 2 as the channel and step % 2 as the
// endpoint, so it goes through blue, green and red in turn.
constexpr uint32_t DXT_MOVE_KINDS = 6;
// Once the list is full, further pairs are simply evaluated again, which costs time but does not
// change the result.
constexpr uint32_t DXT_SEEN_PAIRS = 32;

// Channel c (0 blue, 1 green, 2 red, 3 alpha) of an ARGB word.
inline uint32_t IDxtChannel(uint32_t argb, uint32_t c) {
    return (argb >> (8 * c)) & 0xFF;
}
// The channels are not masked, so each must be at most 255 or it spills into the next one.
inline uint32_t IDxtArgb(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
    return b | g << 8 | r << 16 | a << 24;
}

uint32_t IDxtLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Gives encoded words the byte order of a stored block on any host, so that the block decoders can
// read them back.
void IDxtStoreWords(uint8_t bytes[8], const uint32_t words[2]) {
    for (uint32_t i = 0; i < 8; ++i)
        bytes[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
}

// A 565 endpoint widened to 8 bits per channel.
uint32_t IDxtWiden565(uint32_t color) {
    return IDxtArgb(EQ_UP(8, 5, color & 0x1F), EQ_UP(8, 6, (color >> 5) & 0x3F),
                    EQ_UP(8, 5, color >> 11), 0);
}

// The four colours of a colour block; opaqueAlpha is the alpha of every entry but
// the transparent one of a three-colour block.
void IDxtBuildPalette(uint32_t palette[4], uint32_t color0, uint32_t color1, uint32_t opaqueAlpha) {
    uint32_t e0 = IDxtWiden565(color0), e1 = IDxtWiden565(color1);
    uint32_t c2[3], c3[3];
    // The order of the endpoints is the only sign of the form: strictly greater means four
    // colours, equal or less means three. The added 1 rounds to nearest: ends 255 and 0 give 170
    // and 85 in four colours, 128 in three.
    bool four = color0 > color1;
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t a = IDxtChannel(e0, c), b = IDxtChannel(e1, c);
        if (four) {
            c2[c] = (2 * a + b + 1) / 3;
            c3[c] = (a + 2 * b + 1) / 3;
        } else {
            c2[c] = c3[c] = (a + b + 1) >> 1;
        }
    }
    palette[0] = e0 | opaqueAlpha << 24;
    palette[1] = e1 | opaqueAlpha << 24;
    palette[2] = IDxtArgb(c2[0], c2[1], c2[2], opaqueAlpha);
    // A transparent entry keeps the average colour, not black.
    palette[3] = IDxtArgb(c3[0], c3[1], c3[2], four ? opaqueAlpha : 0);
}

bool s_dxtPortable; // test seam: the portable palette match even where SSE2 exists

// Each weight set is balanced to fill 24 bits exactly: y tops out at 65793 * 255 = 2^24 - 1, while
// cb and cr run from 0 to the same value. The unsigned differences may wrap on the way, but the
// final sum is always back in range. A grey v gives y = 65793 * v and cb = cr = 8388480 + v.
inline ImgDxtYcc IDxtRgbToYcc(uint32_t argb) {
    uint32_t r = IDxtChannel(argb, 2), g = IDxtChannel(argb, 1), b = IDxtChannel(argb, 0);
    ImgDxtYcc ycc;
    ycc.y = 13992 * r + 47053 * g + 4748 * b;
    ycc.cb = 32897 * b - 25356 * g - 7540 * r + 8388480;
    ycc.cr = 32897 * r - 29881 * g - 3015 * b + 8388480;
    return ycc;
}

// The 16 pixels as the colour search sees them; the YCbCr channels also one array
// each (all below 2^24) for the four-pixel lanes of the palette match.
struct DxtColorBlock {
    uint32_t pixels[DXT_BLOCK_PIXELS];
    ImgDxtYcc ycc[DXT_BLOCK_PIXELS];
    // The 16-byte alignment is required by the aligned loads in IDxtMatchKeys.
    alignas(16) int32_t y[DXT_BLOCK_PIXELS];
    alignas(16) int32_t cb[DXT_BLOCK_PIXELS];
    alignas(16) int32_t cr[DXT_BLOCK_PIXELS];
    alignas(16) int32_t opaqueMask[DXT_BLOCK_PIXELS]; // -1 opaque, 0 transparent
    bool opaque[DXT_BLOCK_PIXELS];
    uint32_t count;      // opaque pixels
    int32_t opaqueSum[3]; // blue, green and red summed over the opaque pixels
};

// Fills every field of the block. With threshold 0 every pixel counts as opaque, which is how
// blocks with separate alpha get the four-colour form.
void IDxtPrepare(DxtColorBlock* block, const uint32_t pixels[DXT_BLOCK_PIXELS],
                 uint32_t threshold) {
    block->count = 0;
    block->opaqueSum[0] = block->opaqueSum[1] = block->opaqueSum[2] = 0;
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
        block->pixels[i] = pixels[i];
        block->opaque[i] = IDxtChannel(pixels[i], 3) >= threshold;
        block->count += block->opaque[i];
        block->ycc[i] = IDxtRgbToYcc(pixels[i]);
        block->y[i] = int32_t(block->ycc[i].y);
        block->cb[i] = int32_t(block->ycc[i].cb);
        block->cr[i] = int32_t(block->ycc[i].cr);
        block->opaqueMask[i] = block->opaque[i] ? -1 : 0;
        for (uint32_t c = 0; c < 3; ++c)
            block->opaqueSum[c] += block->opaque[i] ? int32_t(IDxtChannel(pixels[i], c)) : 0;
    }
}

// One endpoint pair under test. indices and drift belong to pair only after IDxtFinishCandidate; a
// candidate that loses the search still carries older ones. A positive drift means that the pixels
// are brighter in that channel than the entries chosen for them.
struct DxtCandidate {
    uint32_t pair; // colour0 | colour1 << 16
    uint32_t indices;
    uint32_t error;
    int32_t drift[3]; // signed sum of pixel minus chosen colour: blue, green, red
};

inline uint32_t IDxtAbsDiff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// The nearest palette entry of each opaque pixel by 2|dY| + |dCb| + |dCr|, ties to the
// lower index, as distance << 2 | index (distances stay below 2^26); transparent
// pixels get 3. In the three-colour form entry 3 has entry 2's colour, so searching
// it never changes a choice. Gives the summed distance of the opaque pixels.
uint32_t IDxtMatchKeys(const DxtColorBlock& block, const uint32_t palette[4],
                       uint32_t keys[DXT_BLOCK_PIXELS]) {
    ImgDxtYcc pal[4];
    for (uint32_t e = 0; e < 4; ++e)
        pal[e] = IDxtRgbToYcc(palette[e]);
#if defined(__SSE2__)
    // Both paths must give the same keys and the same sum, or the bytes of a block would depend on
    // the machine.
    if (!s_dxtPortable) {
        // The palette's channels broadcast once for the four groups of four pixels.
        __m128i py[4], pcb[4], pcr[4];
        for (uint32_t e = 0; e < 4; ++e) {
            py[e] = _mm_set1_epi32(int32_t(pal[e].y));
            pcb[e] = _mm_set1_epi32(int32_t(pal[e].cb));
            pcr[e] = _mm_set1_epi32(int32_t(pal[e].cr));
        }
        const __m128i three = _mm_set1_epi32(3);
        __m128i sum = _mm_setzero_si128();
        for (uint32_t group = 0; group < DXT_BLOCK_PIXELS; group += 4) {
            __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(block.y + group));
            __m128i cb = _mm_load_si128(reinterpret_cast<const __m128i*>(block.cb + group));
            __m128i cr = _mm_load_si128(reinterpret_cast<const __m128i*>(block.cr + group));
            // Above every possible key: distances below 2^26 shifted by 2 stay below 2^28, so the
            // signed compare is valid as well.
            __m128i best = _mm_set1_epi32(0x7FFFFFFF);
            for (uint32_t e = 0; e < 4; ++e) {
                __m128i dy = _mm_sub_epi32(y, py[e]);
                __m128i dcb = _mm_sub_epi32(cb, pcb[e]);
                __m128i dcr = _mm_sub_epi32(cr, pcr[e]);
                // Absolute value from the sign mask: for -5 the mask is -1, the xor gives 4 and
                // subtracting -1 gives 5. SSE2 has no instruction for 32-bit lanes.
                __m128i sy = _mm_srai_epi32(dy, 31), scb = _mm_srai_epi32(dcb, 31),
                        scr = _mm_srai_epi32(dcr, 31);
                dy = _mm_sub_epi32(_mm_xor_si128(dy, sy), sy);
                dcb = _mm_sub_epi32(_mm_xor_si128(dcb, scb), scb);
                dcr = _mm_sub_epi32(_mm_xor_si128(dcr, scr), scr);
                __m128i dist = _mm_add_epi32(_mm_add_epi32(dy, dy), _mm_add_epi32(dcb, dcr));
                // With the index in the low two bits, one strict compare settles both the distance
                // and the tie: at equal distance the lower index is the smaller key.
                __m128i key = _mm_or_si128(_mm_slli_epi32(dist, 2), _mm_set1_epi32(int32_t(e)));
                __m128i less = _mm_cmplt_epi32(key, best);
                // A select built from and / andnot: lanes where the new key is smaller take it,
                // the others keep the old one.
                best = _mm_or_si128(_mm_and_si128(less, key), _mm_andnot_si128(less, best));
            }
            // Transparent pixels: key 3 and no share of the error.
            __m128i opaque =
                _mm_load_si128(reinterpret_cast<const __m128i*>(block.opaqueMask + group));
            sum = _mm_add_epi32(sum, _mm_and_si128(opaque, _mm_srli_epi32(best, 2)));
            best = _mm_or_si128(_mm_and_si128(opaque, best), _mm_andnot_si128(opaque, three));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + group), best);
        }
        // Adds the four lanes into one, first the upper pair onto the lower, then the neighbours.
        // Sixteen distances below 2^26 stay below 2^30, so nothing overflows.
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        return uint32_t(_mm_cvtsi128_si32(sum));
    }
#endif
    // The same search one pixel at a time, for builds without SSE2 or when s_dxtPortable is set.
    uint32_t error = 0;
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
        const ImgDxtYcc& p = block.ycc[i];
        uint32_t best = 0xFFFFFFFF;
        for (uint32_t e = 0; e < 4; ++e) {
            uint32_t dist = 2 * IDxtAbsDiff(p.y, pal[e].y) + IDxtAbsDiff(p.cb, pal[e].cb) +
                            IDxtAbsDiff(p.cr, pal[e].cr);
            uint32_t key = dist << 2 | e;
            best = key < best ? key : best;
        }
        keys[i] = block.opaque[i] ? best : 3;
        error += block.opaque[i] ? best >> 2 : 0;
    }
    return error;
}

void IDxtCandidatePalette(const DxtColorBlock& block, uint32_t pair, uint32_t palette[4]) {
    uint32_t color0 = pair & 0xFFFF, color1 = pair >> 16;
    bool transparent = block.count < DXT_BLOCK_PIXELS;
    // Transparent pixels need the three-colour form, a fully opaque block the four-colour one.
    // Equal endpoints may pass even in an opaque block: all four entries then have one colour,
    // ties go to index 0, and the transparent entry 3 is never chosen.
    ASSERT_MSG(color0 == color1 || (color0 > color1) == !transparent,
               "(endpoint[0] > endpoint[1]) == (!transparent)");
    IDxtBuildPalette(palette, color0, color1, 255);
}

// The index word and the error vector of a matched candidate.
void IDxtFinishCandidate(const DxtColorBlock& block, const uint32_t palette[4],
                         const uint32_t keys[DXT_BLOCK_PIXELS], DxtCandidate* cand) {
    // The drift is the opaque pixels' sum less each entry's colour times its use.
    uint32_t indices = 0;
    int32_t uses[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
        // The low two bits of a key are the palette index; pixel i takes bits 2i and 2i + 1.
        // Transparent pixels write index 3 but are not counted as a use, so they do not bend the
        // drift.
        uint32_t index = keys[i] & 3;
        indices |= index << (2 * i);
        uses[index] += block.opaque[i];
    }
    cand->indices = indices;
    for (uint32_t c = 0; c < 3; ++c) {
        int32_t drift = block.opaqueSum[c];
        for (uint32_t e = 0; e < 4; ++e)
            drift -= uses[e] * int32_t(IDxtChannel(palette[e], c));
        cand->drift[c] = drift;
    }
}

// Scores a single pair completely. The search in IDxtEncodeColor runs the same three steps itself,
// so that it can leave out the last one for losers.
void IDxtMatchPalette(const DxtColorBlock& block, DxtCandidate* cand) {
    uint32_t palette[4], keys[DXT_BLOCK_PIXELS];
    IDxtCandidatePalette(block, cand->pair, palette);
    cand->error = IDxtMatchKeys(block, palette, keys);
    IDxtFinishCandidate(block, palette, keys, cand);
}

// other = a + b * axis over the opaque pixels; gives the line's values at the axis
// minimum and maximum.
void IDxtFitLine(const DxtColorBlock& block, uint32_t ImgDxtYcc::*axis, uint32_t ImgDxtYcc::*other,
                 uint32_t axisMin, uint32_t axisMax, uint32_t* atMin, uint32_t* atMax) {
    uint64_t sumAxis = 0, sumOther = 0;
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
        if (block.opaque[i]) {
            sumAxis += block.ycc[i].*axis;
            sumOther += block.ycc[i].*other;
        }
    }
    // At least one opaque pixel is required here, or the mean would divide by zero;
    // IDxtEncodeColor returns early for a block without any.
    double n = double(block.count);
    double sx = double(sumAxis), sy = double(sumOther);
    double mean = sx / n;
    double sumDOther = 0, sumDD = 0;
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
        if (block.opaque[i]) {
            double d = double(block.ycc[i].*axis) - mean;
            // The other channel needs no mean subtracted: the d values add up to zero, so its mean
            // would cancel out of the sum.
            sumDOther += d * double(block.ycc[i].*other);
            sumDD += d * d;
        }
    }
    double b = 0, a = sy / n;
    // A slope is used only if the axis values really vary and it is not extreme. Otherwise the
    // line is flat at the other channel's mean, which also avoids dividing by zero.
    if (sumDD >= 1) {
        double slope = sumDOther / sumDD;
        if (std::fabs(slope) <= 100) {
            b = slope;
            a = (sy - b * sx) / n;
        }
    }
    // The line may leave the range at its ends, and converting a negative double to an unsigned
    // integer is undefined. In range, the fraction is dropped.
    auto clamp = [](double v) {
        if (v < 0)
            return uint32_t(0);
        if (v > 4294967295.0)
            return uint32_t(0xFFFFFFFF);
        return uint32_t(v);
    };
    *atMin = clamp(a + b * double(axisMin));
    *atMax = clamp(a + b * double(axisMax));
}

// The fitted endpoint pair in the order of its form.
uint32_t IDxtFitEndpoints(const DxtColorBlock& block) {
    uint32_t ImgDxtYcc::*channels[3] = {&ImgDxtYcc::y, &ImgDxtYcc::cb, &ImgDxtYcc::cr};
    // Start values that the first opaque pixel replaces; without one, the ranges below would be
    // meaningless.
    uint32_t lo[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, hi[3] = {0, 0, 0};
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
        if (!block.opaque[i])
            continue;
        for (uint32_t c = 0; c < 3; ++c) {
            uint32_t v = block.ycc[i].*channels[c];
            lo[c] = v < lo[c] ? v : lo[c];
            hi[c] = v > hi[c] ? v : hi[c];
        }
    }
    uint32_t range[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    uint32_t axis = 0;
    // The axis is the channel with the widest range, luma counting twice as it does in the match
    // distance. Ranges 10, 25 and 22 choose cb: 25 beats 2 * 10, and 22 does not beat 25. Ties
    // stay with the earlier channel.
    if (range[1] > 2 * range[0])
        axis = 1;
    uint32_t larger = 2 * range[0] > range[1] ? 2 * range[0] : range[1];
    if (range[2] > larger)
        axis = 2;

    // The ends take the true extremes on the axis and the fitted line's values in the two other
    // channels.
    ImgDxtYcc ends[2];
    ends[0].*channels[axis] = lo[axis];
    ends[1].*channels[axis] = hi[axis];
    for (uint32_t c = 0; c < 3; ++c) {
        if (c != axis)
            IDxtFitLine(block, channels[axis], channels[c], lo[axis], hi[axis],
                        &(ends[0].*channels[c]), &(ends[1].*channels[c]));
    }
    uint32_t rgb0 = IImgDxtYccToRgb(ends[0]), rgb1 = IImgDxtYccToRgb(ends[1]);
    uint32_t r0 = IDxtChannel(rgb0, 2), g0 = IDxtChannel(rgb0, 1), b0 = IDxtChannel(rgb0, 0);
    uint32_t r1 = IDxtChannel(rgb1, 2), g1 = IDxtChannel(rgb1, 1), b1 = IDxtChannel(rgb1, 0);
    // Endpoint 0 rounds down, endpoint 1 up.
    uint32_t color0 = (r0 * 31 / 255) << 11 | (g0 * 63 / 255) << 5 | (b0 * 31 / 255);
    // Opposite rounding brackets a flat block, so the interpolated entries lie around its colour:
    // red 100 at both ends gives 3100 / 255 = 12 below and 3354 / 255 = 13 above.
    uint32_t color1 =
        ((r1 * 31 + 254) / 255) << 11 | ((g1 * 63 + 254) / 255) << 5 | ((b1 * 31 + 254) / 255);
    // Equal endpoints would mean the three-colour form, so they are parted by one blue step.
    // Lowering endpoint 0 when blue is 31 avoids a carry into green: white becomes 0xFFFE and
    // 0xFFFF.
    if (color0 == color1) {
        if ((color1 & 0x1F) == 31)
            --color0;
        else
            ++color1;
    }
    bool transparent = block.count < DXT_BLOCK_PIXELS;
    // Puts the pair in the order that selects the wanted form. Equality has been ruled out above,
    // so a swap always settles it.
    if ((color0 < color1) != transparent) {
        uint32_t swap = color0;
        color0 = color1;
        color1 = swap;
    }
    return color0 | color1 << 16;
}

// Endpoint (0 or 1) of a pair moved by one step in one channel field (0 blue, 1 green,
// 2 red), wrapping within the field, and put back in the order of its form.
uint32_t IDxtMovePair(uint32_t pair, uint32_t endpoint, uint32_t channel, bool up,
                      bool transparent) {
    static const uint32_t shifts[3] = {0, 5, 11};
    static const uint32_t masks[3] = {0x1F, 0x3F, 0x1F};
    uint32_t ends[2] = {pair & 0xFFFF, pair >> 16};
    uint32_t shift = shifts[channel], mask = masks[channel];
    // Adding the mask is a step of minus one within the field: a 5-bit 7 gives (7 + 31) & 31 = 6,
    // and 0 wraps to 31. Neighbouring fields are not disturbed.
    uint32_t field = (((ends[endpoint] >> shift) & mask) + (up ? 1 : mask)) & mask;
    ends[endpoint] = (ends[endpoint] & ~(mask << shift)) | field << shift;
    // A move can turn the order round and with it the form, so the ends are swapped back.
    // Afterwards endpoint 0 may be the one that was 1 before.
    if ((ends[0] < ends[1]) != transparent)
        return ends[1] | ends[0] << 16;
    return ends[0] | ends[1] << 16;
}

// Starts from the fitted pair and tries one-step moves of one endpoint channel, keeping only those
// that lower the error. A move kind is repeated while it helps and not taken up again after it
// fails. The search ends at a good enough error or when the last kind fails; it has to end, as
// each round either lowers the error or advances the step.
void IDxtEncodeColor(uint32_t words[2], const uint32_t pixels[DXT_BLOCK_PIXELS], uint32_t threshold,
                     ImgDxtColorTrace* trace) {
    if (trace)
        trace->candidates = 0;
    DxtColorBlock block;
    IDxtPrepare(&block, pixels, threshold);
    if (!block.count) {
        // Transparent pixels that keep roughly pixel 0's colour.
        uint32_t p = pixels[0];
        uint32_t c = EQ_DN(5, 8, IDxtChannel(p, 2)) << 11 | EQ_DN(6, 8, IDxtChannel(p, 1)) << 5 |
                     EQ_DN(5, 8, IDxtChannel(p, 0));
        // Colour 0 is made one less than colour 1, which gives the three-colour form, and every
        // index is 3, its transparent entry. Code 0x1234 gives the pair 0x1233, 0x1234; code 0 has
        // nothing below it and uses 0 and 1.
        words[0] = c ? (c - 1) | c << 16 : 1u << 16;
        words[1] = 0xFFFFFFFF;
        if (trace)
            trace->bestError = 0;
        return;
    }
    bool transparent = block.count < DXT_BLOCK_PIXELS;
    uint32_t goodError = block.count * DXT_GOOD_ERROR_PER_PIXEL;

    DxtCandidate best = {}, cand = {};
    // Larger than any real error, so the fitted pair always becomes the first best.
    best.error = 0xFFFFFFFF;
    cand.pair = IDxtFitEndpoints(block);
    uint32_t step = 0;
    // Pairs already evaluated: one met again can't beat the best (the best's error only
    // falls), so without a trace it is not evaluated twice.
    uint32_t seen[DXT_SEEN_PAIRS];
    uint32_t seenCount = 0;
    for (;;) {
        bool again = false;
        if (!trace) {
            for (uint32_t i = 0; i < seenCount && !again; ++i)
                again = seen[i] == cand.pair;
            if (!again && seenCount < DXT_SEEN_PAIRS)
                seen[seenCount++] = cand.pair;
        }
        // Only a candidate that becomes the best needs its indices and error vector.
        uint32_t palette[4], keys[DXT_BLOCK_PIXELS];
        // An error equal to the best's makes both comparisons below fail. That matters because
        // palette and keys are not filled in this case.
        if (again) {
            cand.error = best.error;
        } else {
            IDxtCandidatePalette(block, cand.pair, palette);
            cand.error = IDxtMatchKeys(block, palette, keys);
        }
        // This has to happen before cand is copied to best, since the next move reads best.drift
        // and the result reads best.indices.
        if (cand.error < best.error)
            IDxtFinishCandidate(block, palette, keys, &cand);
        if (trace) {
            // The count goes on past the capacity, while only the first MAX_CANDIDATES entries are
            // stored.
            if (trace->candidates < ImgDxtColorTrace::MAX_CANDIDATES) {
                trace->pair[trace->candidates] = cand.pair;
                trace->error[trace->candidates] = cand.error;
            }
            ++trace->candidates;
        }
        if (cand.error < best.error) {
            best = cand;
            if (best.error < goodError)
                break;
            // The move that just helped is tried again.
            if (step > 0)
                --step;
        }
        if (step == DXT_MOVE_KINDS)
            break;
        uint32_t channel = step / 2;
        // Each move starts from the best pair, not from the last one tried. A positive drift moves
        // the endpoint up, zero or a negative one moves it down.
        cand.pair =
            IDxtMovePair(best.pair, step % 2, channel, best.drift[channel] > 0, transparent);
        ++step;
    }
    if (trace)
        trace->bestError = best.error;
    words[0] = best.pair;
    words[1] = best.indices;
}

// Division of the alpha quantisers by a per-block range r (1..255) as a multiply: with
// m = ceil(2^32 / r), (x * m) >> 32 is x / r for every x below 2^32 / r, far above the
// largest dividend here (about 2,000).
inline uint64_t IDxtInverse(uint32_t r) {
    // r must not be zero; both callers make sure that their range is at least 1.
    return ((uint64_t(1) << 32) + r - 1) / r;
}
inline uint32_t IDxtDivide(uint32_t x, uint64_t inverse) {
    return uint32_t((x * inverse) >> 32);
}

} // namespace

void ImgDxtAlpha8Levels(uint32_t levels[8], uint32_t a0, uint32_t a1) {
    levels[0] = a0;
    levels[1] = a1;
    // The order of the ends selects the form: a0 above a1 gives eight levels, otherwise there are
    // six plus fixed 0 and 255. Half the divisor is added to round to nearest: 255 and 0 give 219
    // as level 2, while 10 and 20 give 12, 14, 16 and 18 as levels 2 to 5.
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i)
            levels[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (uint32_t i = 1; i < 5; ++i)
            levels[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        levels[6] = 0;
        levels[7] = 255;
    }
}

ImgDxtYcc IImgDxtRgbToYcc(uint32_t argb) {
    return IDxtRgbToYcc(argb);
}

uint32_t IImgDxtYccToRgb(const ImgDxtYcc& ycc) {
    int64_t y = ycc.y, cb = ycc.cb, cr = ycc.cr;
    // ">> 32" of a signed sum is a floor division by 2^32.
    int64_t r = ((65536 * y + 103197 * cr + 0x71A00000) >> 32) - 202;
    int64_t g = ((65536 * y - 12272 * cb - 30688 * cr + 0xE8400000) >> 32) + 83;
    int64_t b = ((65536 * y + 121613 * cb + 0x79B00000) >> 32) - 238;
    // The results can lie outside a byte even for plain colours: the red of pure white comes out
    // as 458 - 202 = 256. Fitted endpoints can be further off.
    auto clamp = [](int64_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return IDxtArgb(clamp(b), clamp(g), clamp(r), 0);
}

void IImgDxtEncodeColor(uint32_t words[2], const uint32_t pixels[DXT_BLOCK_PIXELS],
                        uint32_t threshold, ImgDxtColorTrace* trace) {
    IDxtEncodeColor(words, pixels, threshold, trace);
}

// Scores a given pair with the encoder's own matching and no search. The pair must already be in
// the order IDxtCandidatePalette asserts. If no pixel is opaque, the error is 0 and every index is
// 3.
uint32_t IImgDxtColorError(const uint32_t pixels[DXT_BLOCK_PIXELS], uint32_t threshold,
                           uint32_t color0, uint32_t color1, uint32_t* indices) {
    DxtColorBlock block;
    IDxtPrepare(&block, pixels, threshold);
    DxtCandidate cand = {};
    cand.pair = color0 | color1 << 16;
    IDxtMatchPalette(block, &cand);
    if (indices)
        *indices = cand.indices;
    return cand.error;
}

void ImgDxtEncodeAlpha8(uint32_t words[2], const uint32_t pixels[DXT_BLOCK_PIXELS]) {
    // Both tables turn a position counted from the lowest level into the stored code. With eight
    // levels alpha0 is the high end, so position 0 is code 1 and position 7 code 0; with six,
    // alpha0 is the low end and position 0 is code 0.
    static const uint32_t remapTable[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    static const uint32_t sixLevelTable[6] = {0, 2, 3, 4, 5, 1};
    // Two ranges are kept: lo to hi over all pixels, and loNZ to hiNF without 0 and 255, which the
    // six-level form stores as codes of their own.
    uint32_t lo = 255, loNZ = 255, hi = 0, hiNF = 0;
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
        uint32_t a = IDxtChannel(pixels[i], 3);
        lo = a < lo ? a : lo;
        hi = a > hi ? a : hi;
        if (a && a < loNZ)
            loNZ = a;
        if (a < 255 && a > hiNF)
            hiNF = a;
    }
    uint32_t alpha0, alpha1;
    uint64_t indexBits = 0;
    // Takes eight levels when their step, (hi - lo) / 7, is no wider than the six-level step,
    // (hiNF - loNZ) / 5. Alphas 0, 100, 110 and 255 give 70 against 1275 and use six levels. The
    // first test also ensures hi > lo, which the form and the division need.
    if (loNZ < hiNF && 7 * (hiNF - loNZ) >= 5 * (hi - lo)) {
        alpha0 = hi;
        alpha1 = lo;
        uint32_t range = hi - lo;
        uint64_t inverse = IDxtInverse(range);
        for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
            uint32_t a = IDxtChannel(pixels[i], 3);
            // About half a step is added to round to the nearest position. For the range 0 to 255,
            // alpha 100 gives (18 + 100) * 7 / 255 = 3, which is code 5 and decodes to 109.
            uint32_t index = IDxtDivide((range / 14 + a - lo) * 7, inverse);
            ASSERT_MSG(index < 8, "index < arrsize(remapTable)");
            indexBits |= uint64_t(remapTable[index]) << (3 * i);
        }
    } else {
        // Keeps f above e in every case, for the six-level order and a non-zero divisor. A block
        // of only 0 or only 255 gives 254 and 255 and uses just the fixed codes; a constant 128
        // gives 128 and 129.
        uint32_t e = loNZ < 254 ? loNZ : 254;
        uint32_t f = e + 1 > hiNF ? e + 1 : hiNF;
        alpha0 = e;
        alpha1 = f;
        uint64_t inverse = IDxtInverse(f - e);
        for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
            uint32_t a = IDxtChannel(pixels[i], 3);
            uint32_t code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                uint32_t index = IDxtDivide(((f - e) / 10 + a - e) * 5, inverse);
                ASSERT_MSG(index <= 5, "index <= 5");
                code = sixLevelTable[index];
            }
            indexBits |= uint64_t(code) << (3 * i);
        }
    }
    // The block is two end bytes followed by 48 index bits, of which the low 16 share the first
    // word with the ends.
    words[0] = alpha0 | alpha1 << 8 | uint32_t(indexBits & 0xFFFF) << 16;
    words[1] = uint32_t(indexBits >> 16);
}

// Replaces only the alpha byte, so the colours must already be in pixels. The six index bytes are
// joined low byte first, with three bits per pixel from pixel 0 up.
void ImgDxtDecodeAlpha8(uint32_t pixels[DXT_BLOCK_PIXELS], const void* block) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    uint32_t levels[8];
    ImgDxtAlpha8Levels(levels, p[0], p[1]);
    uint64_t indexBits = 0;
    for (uint32_t i = 0; i < 6; ++i)
        indexBits |= uint64_t(p[2 + i]) << (8 * i);
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i)
        pixels[i] = (pixels[i] & 0xFFFFFF) | levels[(indexBits >> (3 * i)) & 7] << 24;
}

// Four bits per pixel, pixel 0 lowest, rounded to nearest: alpha 8 gives 248 / 255 = 0, alpha 9
// gives 263 / 255 = 1.
void ImgDxtEncodeAlpha4(uint32_t words[2], const uint32_t pixels[DXT_BLOCK_PIXELS]) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i)
        bits |= uint64_t((IDxtChannel(pixels[i], 3) * 15 + 128) / 255) << (4 * i);
    words[0] = uint32_t(bits);
    words[1] = uint32_t(bits >> 32);
}

// Like ImgDxtDecodeAlpha8, this keeps the colours and sets only alpha.
void ImgDxtDecodeAlpha4(uint32_t pixels[DXT_BLOCK_PIXELS], const void* block) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    uint64_t bits = uint64_t(IDxtLoad32(p)) | uint64_t(IDxtLoad32(p + 4)) << 32;
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i)
        pixels[i] = (pixels[i] & 0xFFFFFF) | EQ_UP(8, 4, (bits >> (4 * i)) & 0xF) << 24;
}

// Writes the alpha words, if the encoding has them, and then the colour words: 2 words for
// alphaEnc 1, 4 for the others, and no colour in mode 3. pixels is also working storage: modes 1
// and 2 overwrite it.
void ImgDxtEncodeBlock(uint32_t* words, uint32_t* wordCount, uint32_t pixels[DXT_BLOCK_PIXELS],
                       uint32_t alphaEnc, uint32_t mode) {
    if (alphaEnc < 1 || alphaEnc > 3)
        ASSERT_NO_VALID_CASE(alphaEnc);
    *wordCount = 0;
    if (mode == 2) {
        for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
            uint32_t r = IDxtChannel(pixels[i], 2), g = IDxtChannel(pixels[i], 1),
                     b = IDxtChannel(pixels[i], 0);
            // Mode 2 puts the largest channel into alpha, and the colour is later divided by it.
            // Colour 200, 100, 50 with alpha 200 is stored as 255, 128, 64, and multiplying back
            // in ImgDxtDecodeBlock gives the first values again.
            uint32_t m = r > g ? r : g;
            m = m > b ? m : b;
            pixels[i] = (pixels[i] & 0xFFFFFF) | m << 24;
        }
    }
    if (alphaEnc == 2)
        ImgDxtEncodeAlpha4(words, pixels);
    else if (alphaEnc == 3)
        ImgDxtEncodeAlpha8(words, pixels);
    if (alphaEnc != 1)
        *wordCount = 2;
    if (mode == 3)
        return;

    if (mode == 1 || mode == 2) {
        // The colour is fitted to the alpha the block will really give back.
        uint8_t alphaBlock[8];
        IDxtStoreWords(alphaBlock, words);
        if (alphaEnc == 2)
            ImgDxtDecodeAlpha4(pixels, alphaBlock);
        else if (alphaEnc == 3)
            ImgDxtDecodeAlpha8(pixels, alphaBlock);
        for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
            uint32_t a = IDxtChannel(pixels[i], 3);
            uint32_t c[3];
            for (uint32_t ch = 0; ch < 3; ++ch) {
                uint32_t v = IDxtChannel(pixels[i], ch);
                if (mode == 1) {
                    // Mode 1 stores colour multiplied by alpha: 200 at alpha 128 becomes 25728 /
                    // 255 = 100.
                    c[ch] = (v * a + 128) / 255;
                } else if (a) {
                    uint32_t scaled = (v * 255 + (a >> 1)) / a;
                    // The decoded alpha may be a little below the largest channel, which would
                    // push the quotient past 255.
                    c[ch] = scaled < 255 ? scaled : 255;
                } else {
                    c[ch] = 0;
                }
            }
            pixels[i] = IDxtArgb(c[0], c[1], c[2], a);
        }
    }
    // Only alphaEnc 1 marks transparent pixels in the colour block. The others pass threshold 0,
    // so every pixel is fitted whatever its alpha.
    IDxtEncodeColor(words + *wordCount, pixels, alphaEnc == 1 ? DXT_OPAQUE_THRESHOLD : 0, nullptr);
    *wordCount += 2;
}

void CImgDxtBlockEncoder::Encode(uint32_t* words, uint32_t* wordCount,
                                 uint32_t pixels[DXT_BLOCK_PIXELS], uint32_t alphaEnc,
                                 uint32_t mode) {
    // Remembers just the last block, which pays off for runs of equal blocks. The kept words are
    // valid only for the same pixels, alpha encoding and mode. A hit leaves pixels as they are,
    // whereas encoding may change them, so callers cannot count on their content afterwards.
    if (m_valid && alphaEnc == m_alphaEnc && mode == m_mode &&
        ImgDxtSameBytes(pixels, m_pixels, sizeof(m_pixels))) {
        ImgDxtCopyBlock(words, m_words, size_t(m_count) * 4);
        *wordCount = m_count;
        return;
    }
    // The copy must be taken before encoding, which may overwrite pixels; otherwise the next call
    // would compare against changed data.
    std::memcpy(m_pixels, pixels, sizeof(m_pixels));
    ImgDxtEncodeBlock(words, wordCount, pixels, alphaEnc, mode);
    std::memcpy(m_words, words, size_t(*wordCount) * 4);
    m_count = *wordCount;
    m_alphaEnc = alphaEnc;
    m_mode = mode;
    m_valid = true;
}

void ImgDxtDecodeBlock(uint32_t pixels[DXT_BLOCK_PIXELS], const void* block, uint32_t alphaEnc,
                       uint32_t mode) {
    if (alphaEnc < 1 || alphaEnc > 3)
        ASSERT_NO_VALID_CASE(alphaEnc);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    // In mode 3 the palette stays zero, so the colours come out as 0 and only alpha is read from
    // the block.
    uint32_t palette[4] = {0, 0, 0, 0};
    uint32_t indices = 0;
    if (mode != 3) {
        // With separate alpha, the colour half follows the 8 alpha bytes.
        const uint8_t* color = alphaEnc == 1 ? bytes : bytes + 8;
        uint32_t pair = IDxtLoad32(color);
        IDxtBuildPalette(palette, pair & 0xFFFF, pair >> 16, alphaEnc == 1 ? 255 : 0);
        indices = IDxtLoad32(color + 4);
    }
    // Must run before the alpha decoders: it replaces whole pixels, while they set only the top
    // byte.
    for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i)
        pixels[i] = palette[(indices >> (2 * i)) & 3];
    if (alphaEnc == 2)
        ImgDxtDecodeAlpha4(pixels, bytes);
    else if (alphaEnc == 3)
        ImgDxtDecodeAlpha8(pixels, bytes);

    // Undoes the multiplication by alpha. Alpha 0 leaves the pixel alone, as there is nothing to
    // divide by, and the quotient is capped because quantised colour can exceed its alpha.
    if (mode == 1) {
        for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
            uint32_t a = IDxtChannel(pixels[i], 3);
            if (!a)
                continue;
            uint32_t c[3];
            for (uint32_t ch = 0; ch < 3; ++ch) {
                uint32_t v = (IDxtChannel(pixels[i], ch) * 255 + (a >> 1)) / a;
                c[ch] = v < 255 ? v : 255;
            }
            pixels[i] = IDxtArgb(c[0], c[1], c[2], a);
        }
    } else if (mode == 2) {
        for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
            uint32_t a = IDxtChannel(pixels[i], 3);
            uint32_t c[3];
            for (uint32_t ch = 0; ch < 3; ++ch)
                c[ch] = (IDxtChannel(pixels[i], ch) * a + 128) / 255;
            pixels[i] = IDxtArgb(c[0], c[1], c[2], 255);
        }
    }
}

// Encodes a block of one colour without a search. Each channel is placed between its two nearest
// codes, the endpoints take those codes, and a single index for all pixels picks the entry closest
// to the average position.
uint32_t ImgDxtEncodeColorBlock(uint32_t words[2], uint32_t color, bool isDxt1) {
    // Channels in the order blue, green, red; L is the lower code of each.
    static const uint32_t bits[3] = {5, 6, 5};
    static const uint32_t shifts[3] = {0, 5, 11};
    uint32_t first = 0, second = 0, sum = 0, moved = 0;
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t v = IDxtChannel(color, c);
        uint32_t low = (v - (v >> bits[c])) >> (8 - bits[c]);
        uint32_t lo = bits[c] == 5 ? EQ_UP(8, 5, low) : EQ_UP(8, 6, low);
        // Only 255 has the top code as its lower code: it sits on it.
        uint32_t t = 0;
        if (low + 1 < (1u << bits[c])) {
            uint32_t hi = bits[c] == 5 ? EQ_UP(8, 5, low + 1) : EQ_UP(8, 6, low + 1);
            // The position between the codes in twelfths, which puts every palette point on a
            // whole number: the thirds at 4 and 8, the middle at 6, the far end at 12.
            t = (v - lo) * 12 / (hi - lo);
        }
        // first takes the nearer code. second takes the other one, unless the value is so close to
        // a code that both ends should share it.
        uint32_t a = t < 6 ? low : low + 1;                             // first's code
        uint32_t b = t < 2 || t >= 10 ? a : (a == low ? low + 1 : low); // second's code
        first |= a << shifts[c];
        second |= b << shifts[c];
        if (a != b) {
            // Distances are measured from first, whichever code it took. Positions 4 and 8 both
            // count as 4, so channels running in opposite directions can share one index.
            sum += a == low ? t : 12 - t;
            ++moved;
        }
    }
    uint32_t o = moved ? (sum + moved / 2) / moved : 0;
    // The three-colour form is used where its midpoint fits best, or where both ends are equal and
    // its average is exactly that colour.
    bool threeColor = isDxt1 && (o == 5 || o == 6 || moved == 0);
    if (!moved && !threeColor) {
        // Four colours need different ends, so one is changed by a single step and o points at the
        // unchanged one. At 0xFFFF there is no room above, so first is lowered instead.
        if (second == 0xFFFF) {
            o = 12;
            --first;
        } else {
            o = 0;
            ++second;
        }
    }
    uint32_t color0 = first, color1 = second;
    // Ends in the wrong order for the form are swapped, and the position is mirrored with them: 4
    // from one end is 8 from the other.
    if ((first <= second) != threeColor) {
        color0 = second;
        color1 = first;
        o = 12 - o;
    }
    uint32_t index = threeColor ? 2 : o < 2 ? 0 : o <= 5 ? 2 : o < 10 ? 3 : 1;
    words[0] = color0 | color1 << 16;
    // The factor has a 1 in each two-bit field, so it repeats the index for all 16 pixels: index 2
    // becomes 0xAAAAAAAA.
    words[1] = index * 0x55555555u;
    return words[1];
}

// The switch is global and applies to every later match; without SSE2 it has no effect.
void ImgDxtTestSetPortable(bool portable) {
    s_dxtPortable = portable;
}

void ImgDxtSolidAlphaBlock(uint32_t words[2], uint32_t alpha) {
    ASSERT_MSG(alpha <= 0xff, "alpha <= 0xff");
    // Equal ends with all indices 0 give every pixel level 0, which is alpha itself: 0x80 becomes
    // the word 0x8080.
    words[0] = alpha | alpha << 8;
    words[1] = 0;
}
