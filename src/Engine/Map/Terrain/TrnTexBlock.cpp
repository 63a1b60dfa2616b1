/*
 * Does the per-block and per-cell arithmetic of chunk texturing: sorting a cell's corner kinds,
 * lighting and shadowing 8-bit texels, and reading and writing compressed blocks. For light,
 * TrnTexLightRows fills the scratch cell by cell, and once all rows are done TrnTexLightEncode
 * compresses it and halves it in place down to one texel. For colour, TrnTexComposeBlock merges up
 * to three tile layers into one DXT1 block, and TrnTexMipBlock shrinks four such blocks into one;
 * both work on decoded 5:6:5 texels. The functions keep no state beyond constant tables, and the
 * buffers belong to the caller.
 */
#include "Engine/Map/Terrain/TrnTexBlock.h"

#include "Base/Rtl/Err.h"

namespace {

// Set bits of each byte value.
struct TrnBitCounts {
    uint8_t n[256];
    constexpr TrnBitCounts() : n() {
        // Each count builds on that of half the value, which is already filled in: n[6] = n[3] + 0
        // = 2.
        for (uint32_t v = 1; v < 256; ++v)
            n[v] = uint8_t(n[v >> 1] + (v & 1));
    }
};
constexpr TrnBitCounts s_trnBitCount;

// The n (<= 8) bits of a bitmap row from bit col on, the first the most significant.
inline uint32_t TrnShadowBits(const uint8_t* shadow, uint32_t row, uint32_t col, uint32_t n) {
    const uint8_t* p = shadow + row * TRN_SHADOW_PITCH + (col >> 3);
    // The second byte is read just when the window crosses into it, which keeps a window ending on
    // the last byte from reading past it. For col 6 and n 6 the window does cross, and the shift
    // is 16 - 6 - 6 = 4.
    const uint32_t word = uint32_t(p[0]) << 8 | ((col & 7) + n > 8 ? p[1] : 0u);
    return (word >> (16 - (col & 7) - n)) & ((1u << n) - 1);
}

// Weighted count of set bits over a window of rows: each row's `n` bits from col, the
// bits under `middle` counting twice, the row itself `rowWeights[k]` times.
uint32_t TrnShadowWeight(const uint8_t* shadow, uint32_t row0, uint32_t col, uint32_t n,
                         uint32_t middle, const uint8_t* rowWeights, uint32_t rows) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < rows; ++k) {
        const uint32_t bits = TrnShadowBits(shadow, row0 + k, col, n);
        sum += rowWeights[k] * uint32_t(s_trnBitCount.n[bits] + s_trnBitCount.n[bits & middle]);
    }
    return sum;
}

inline uint16_t TrnTexelPack(const TrnTexel& t) {
    // Nothing is masked, so red and blue must be at most 31 and green at most 63, or they spill
    // into the next field.
    return uint16_t(t.r << 11 | t.g << 5 | t.b);
}

inline TrnTexel TrnTexelUnpack(uint16_t c) {
    return {uint8_t(c >> 11), uint8_t((c >> 5) & 63), uint8_t(c & 31)};
}

// The encoders' divisions, indexed by the value range: 0x70000 div d for the light
// blocks; for the colour blocks m = min(0x30000 div d, 0xFFFF) and 0x8000 div m (entry 0:
// 1 and 0x8000, which put every texel at position 0).
struct TrnTexDivTables {
    uint32_t light[256];
    uint32_t colourMul[440];
    uint32_t colourRound[440];
    constexpr TrnTexDivTables() : light(), colourMul(), colourRound() {
        // Entry 0 stays 0, which sends each texel of a flat block to level 0.
        for (uint32_t d = 1; d < 256; ++d)
            light[d] = 0x70000 / d;
        colourMul[0] = 1;
        colourRound[0] = 0x8000;
        // The largest colour key is 31 + 5 x 63 + 3 x 31 = 439, hence 440 entries. The cap to
        // 0xFFFF takes effect for d from 1 to 3.
        for (uint32_t d = 1; d < 440; ++d) {
            colourMul[d] = 0x30000 / d < 0xFFFF ? 0x30000 / d : 0xFFFF;
            colourRound[d] = 0x8000 / colourMul[d];
        }
    }
};
constexpr TrnTexDivTables s_trnTexDiv;

} // namespace

// Sorts the four corners by rising kind and packs their numbers two bits each, the lowest kind in
// the low bits. Kinds (3, 1, 2, 1) give corners 1, 3, 2, 0, packed as 0x2D. Equal kinds end up
// side by side but not always in corner order: (1, 2, 2, 0) gives 3, 0, 2, 1, so a stable sort
// would return other bytes.
uint8_t TrnTexBlendOrder(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) {
    uint32_t m = k0, im = 0, p = k1, ip = 1;
    if (k0 > k1) {
        m = k1, im = 1;
        p = k0, ip = 0;
    }
    uint32_t q = k2, iq = 2;
    if (m > k2) {
        q = m, iq = im;
        m = k2, im = 2;
    }
    uint32_t r = k3, ir = 3;
    if (m > k3) {
        r = m, ir = im;
        m = k3, im = 3;
    }
    if (p > q) {
        uint32_t t = p, it = ip;
        p = q, ip = iq;
        q = t, iq = it;
    }
    uint32_t o1, o2, o3;
    // With p <= q settled, the smaller of p and r is second. The other one moves to r for the last
    // comparison with q.
    if (p > r) {
        o1 = ir;
        r = p, ir = ip;
    } else {
        o1 = ip;
    }
    if (q > r) {
        o2 = ir, o3 = iq;
    } else {
        o2 = iq, o3 = ir;
    }
    return uint8_t(im | o1 << 2 | o2 << 4 | o3 << 6);
}

// Interpolates the corner values over two triangles that meet on the diagonal from c10 to c01.
// Both formulas give i * b + j * c there, so no seam shows. The weights are not negative and add
// up to t, so results stay between the corner values and fit a byte. Texel (0, 0) is exactly c00;
// the other corners belong to neighbouring cells. At level 0 with a = 0 and b = 80, texel (4, 0)
// is (320 + 4) >> 3 = 40.
void TrnTexLightCell(uint32_t level, uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11,
                     uint8_t* texels, uint32_t stride) {
    ASSERT(level < 4);
    const int32_t t = 8 >> level, s = 3 - int32_t(level), half = t / 2;
    const int32_t a = int32_t(c00), b = int32_t(c10), c = int32_t(c01), d = int32_t(c11);
    for (int32_t j = 0; j < t; ++j) {
        for (int32_t i = 0; i < t; ++i) {
            int32_t v;
            if (i + j <= t)
                v = (t * a + i * (b - a) + j * (c - a) + half) >> s;
            else
                v = (t * d - (t - i) * (d - c) - (t - j) * (d - b) + half) >> s;
            texels[uint32_t(j) * stride + uint32_t(i)] = uint8_t(v);
        }
    }
}

// Darkens the texels in place by the share of shadow bits around each, so it must follow
// TrnTexLightCell and run once per cell. A cell covers 8 x 8 bits at each level; finer levels use
// overlapping windows to soften the edges.
void TrnTexShadeCell(uint32_t level, const uint8_t* shadow, uint32_t cx, uint32_t cy,
                     uint8_t* texels, uint32_t stride) {
    ASSERT(level < 4 && cx < 32 && cy < 32);
    static const uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    static const uint8_t wide[6] = {1, 1, 2, 2, 1, 1};
    static const uint8_t tent[3] = {1, 2, 1};
    // The bitmap carries a margin of 8 bits on the near sides, so the windows that start one or
    // two bits early stay inside it for cell 0.
    const uint32_t row = 8 + 8 * cy, col = 8 + 8 * cx;
    const uint32_t t = 8 >> level;
    for (uint32_t j = 0; j < t; ++j) {
        for (uint32_t i = 0; i < t; ++i) {
            uint32_t w, shift;
            switch (level) {
            case 3:
                // In each case the weights over the window add up to 1 << shift (64 or 16), so a
                // fully shadowed window gives 0 and the factor below cannot go negative.
                w = TrnShadowWeight(shadow, row, col, 8, 0, ones, 8), shift = 6;
                break;
            case 2:
                w = TrnShadowWeight(shadow, row + 4 * j, col + 4 * i, 4, 0, ones, 4), shift = 4;
                break;
            case 1:
                // Across (1, 1, 2, 2, 1, 1): the middle two of six bits count twice.
                w = TrnShadowWeight(shadow, row + 2 * j - 2, col + 2 * i - 2, 6, 0x0C, wide, 6);
                shift = 6;
                break;
            default:
                w = TrnShadowWeight(shadow, row + j - 1, col + i - 1, 3, 0x2, tent, 3), shift = 4;
                break;
            }
            uint8_t& texel = texels[j * stride + i];
            // At level 0 with just the centre bit set, w is 2 x 2 = 4, and a texel of 200 becomes
            // 200 x 12 / 16 = 150.
            texel = uint8_t((uint32_t(texel) * ((1u << shift) - w)) >> shift);
        }
    }
}

// Writes a DXT5 block whose alpha is the darkness, 255 minus the light value, over one constant
// colour. The range is cut into seven equal steps and each texel takes the nearest.
void TrnTexEncodeLightBlock(const uint8_t values[16], uint16_t shadowColour, uint8_t out[16]) {
    // DXT5 keeps the two ends at indices 0 and 1 and the six steps between at 2 to 7, so level 7
    // maps to index 1.
    static const uint8_t index[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    uint32_t lo = 255, hi = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        lo = values[k] < lo ? values[k] : lo;
        hi = values[k] > hi ? values[k] : hi;
    }
    const uint32_t m = s_trnTexDiv.light[hi - lo];
    // The darker end goes first: alpha 0 above alpha 1 selects the eight-value form. In a flat
    // block they are equal, and each index is 0.
    out[0] = uint8_t(255 - lo);
    out[1] = uint8_t(255 - hi);
    uint64_t bits = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        // For values from 0 to 70, m is 6553; a value of 10 gives (65530 + 32768) >> 16 = 1. The
        // highest value reaches 7 and no more, which keeps the table index in range.
        uint32_t level = (values[k] * m + 0x8000 - lo * m) >> 16;
        bits |= uint64_t(index[level]) << (3 * k);
    }
    for (uint32_t k = 0; k < 6; ++k)
        out[2 + k] = uint8_t(bits >> (8 * k));
    // Both end colours are the shadow colour and the indices are 0, so the block has that colour
    // throughout.
    out[8] = out[10] = uint8_t(shadowColour);
    out[9] = out[11] = uint8_t(shadowColour >> 8);
    out[12] = out[13] = out[14] = out[15] = 0;
}

// Picks the texels with the lowest and highest weighted key as end colours and places the others
// by key on the line between them, at one of four positions.
void TrnTexEncodeColourBlock(const TrnTexel texels[16], uint8_t out[8]) {
    uint32_t key[16], order[16];
    uint32_t lo = 0, hi = 0;
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t x = n & 3, y = n >> 2;
        key[n] = texels[n].b + 5u * texels[n].g + 3u * texels[n].r;
        // The position in the low four bits makes each order value unique, so ties between equal
        // keys resolve the same way each time: lo takes the smallest 4 * x + y, hi the largest.
        order[n] = key[n] * 16 + 4 * x + y;
        lo = order[n] < order[lo] ? n : lo;
        hi = order[n] > order[hi] ? n : hi;
    }
    const uint32_t d = key[hi] - key[lo];
    // Below 7 the multiplier's 16-bit form puts every texel at lo's colour.
    const uint32_t m = d >= 7 ? s_trnTexDiv.colourMul[d] : 0;
    const uint32_t r = s_trnTexDiv.colourRound[d];
    const uint16_t cLo = TrnTexelPack(texels[lo]), cHi = TrnTexelPack(texels[hi]);
    static const uint8_t loFirst[4] = {0, 2, 3, 1};
    static const uint8_t hiFirst[4] = {1, 3, 2, 0};
    // DXT1 has four colours only when the first end colour is the greater number. The ends are
    // swapped to ensure that, and the index map turns with them. Equal ends mean equal texels,
    // which all take index 0.
    const uint8_t* map = cLo >= cHi ? loFirst : hiFirst;
    const uint16_t c0 = cLo >= cHi ? cLo : cHi, c1 = cLo >= cHi ? cHi : cLo;
    out[0] = uint8_t(c0), out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1), out[3] = uint8_t(c1 >> 8);
    out[4] = out[5] = out[6] = out[7] = 0;
    for (uint32_t n = 0; n < 16; ++n) {
        // For d = 21, m is 9362 and r is 3: a key 7 above lo gives (10 x 9362) >> 16 = 1 and one
        // 21 above gives 3. The sum stays below 4 << 16, so p is at most 3.
        const uint32_t p = ((key[n] - key[lo] + r) * m) >> 16;
        out[4 + (n >> 2)] |= uint8_t(map[p] << (2 * (n & 3)));
    }
}

// Reads the block in the four-colour form whatever the order of its end colours. That is the rule
// for the colour half of a 16-byte layer block, and it also holds for TrnTexEncodeColourBlock's
// output, where equal ends come with index 0.
void TrnTexDecodeColourBlock(const uint8_t block[8], TrnTexel texels[16]) {
    TrnTexel pal[4];
    pal[0] = TrnTexelUnpack(uint16_t(block[0] | block[1] << 8));
    pal[1] = TrnTexelUnpack(uint16_t(block[2] | block[3] << 8));
    pal[2] = {uint8_t((2 * pal[0].r + pal[1].r + 1) / 3),
              uint8_t((2 * pal[0].g + pal[1].g + 1) / 3),
              uint8_t((2 * pal[0].b + pal[1].b + 1) / 3)};
    pal[3] = {uint8_t((pal[0].r + 2 * pal[1].r + 1) / 3),
              uint8_t((pal[0].g + 2 * pal[1].g + 1) / 3),
              uint8_t((pal[0].b + 2 * pal[1].b + 1) / 3)};
    for (uint32_t n = 0; n < 16; ++n)
        texels[n] = pal[(block[4 + (n >> 2)] >> (2 * (n & 3))) & 3];
}

namespace {

// A missing layer counts as fully transparent. With two 4-bit alphas a byte, 0 and 0xFF are the
// bytes to ask for when testing for fully clear or fully opaque.
bool TrnTexAlphaAll(const uint8_t* layer, uint8_t byte) {
    if (!layer)
        return byte == 0;
    for (uint32_t k = 0; k < 8; ++k)
        if (layer[k] != byte)
            return false;
    return true;
}

void TrnTexCopyColour(const uint8_t* layer, uint8_t out[8]) {
    // The colour half starts at byte 8. Without a layer the eight zero bytes decode as black.
    for (uint32_t k = 0; k < 8; ++k)
        out[k] = layer ? layer[8 + k] : 0;
}

// Mixes the layers from `first` up, each over the ones below by its 4-bit alpha.
void TrnTexBlend(const uint8_t* const layers[3], uint32_t first, uint8_t out[8]) {
    // Stands in for a missing bottom layer, giving black to blend over. The bottom layer's own
    // alpha is not looked at.
    static const uint8_t none[16] = {};
    TrnTexel mixed[16], layer[16];
    TrnTexDecodeColourBlock((layers[first] ? layers[first] : none) + 8, mixed);
    for (uint32_t n = first + 1; n < 3; ++n) {
        const uint8_t* block = layers[n];
        // This also skips a null layer, before its colours are read.
        if (TrnTexAlphaAll(block, 0))
            continue;
        TrnTexDecodeColourBlock(block + 8, layer);
        for (uint32_t k = 0; k < 16; ++k) {
            // Times 17 spreads the 4-bit alpha over 0 to 255. The factor 258 with the shift stands
            // for a division by about 254, so at alpha 255 the new colour comes through unchanged:
            // 31 x 255 x 258 >> 16 = 31.
            const uint32_t a = ((block[k >> 1] >> (4 * (k & 1))) & 15) * 17;
            auto mix = [a](uint32_t fresh, uint32_t old) {
                return uint8_t(((fresh * a + old * (255 - a)) * 258) >> 16);
            };
            mixed[k] = {mix(layer[k].r, mixed[k].r), mix(layer[k].g, mixed[k].g),
                        mix(layer[k].b, mixed[k].b)};
        }
    }
    TrnTexEncodeColourBlock(mixed, out);
}

} // namespace

// Copies the colour half unchanged wherever one layer alone decides the block, which avoids the
// loss and the work of encoding again. Blending is left for blocks with partly clear texels, and
// starts at layer 1 when that hides the base.
void TrnTexComposeBlock(const uint8_t* const layers[3], uint8_t out[8]) {
    const bool opaque1 = layers[1] && TrnTexAlphaAll(layers[1], 0xFF);
    if (layers[2] && TrnTexAlphaAll(layers[2], 0xFF)) {
        TrnTexCopyColour(layers[2], out);
    } else if (TrnTexAlphaAll(layers[2], 0)) {
        if (opaque1)
            TrnTexCopyColour(layers[1], out);
        else if (TrnTexAlphaAll(layers[1], 0))
            TrnTexCopyColour(layers[0], out);
        else
            TrnTexBlend(layers, 0, out);
    } else {
        TrnTexBlend(layers, opaque1 ? 1 : 0, out);
    }
}

// Each source block supplies one quarter of the result, in the order top-left, top-right,
// bottom-left, bottom-right. Its 2 x 2 texel groups are averaged in 5:6:5, rounding down.
void TrnTexMipBlock(const uint8_t* const source[4], uint8_t out[8]) {
    TrnTexel texels[16], src[16];
    for (uint32_t q = 0; q < 4; ++q) {
        TrnTexDecodeColourBlock(source[q], src);
        const uint32_t ox = 2 * (q & 1), oy = 2 * (q >> 1);
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                const TrnTexel& a = src[8 * y + 2 * x];
                const TrnTexel& b = src[8 * y + 2 * x + 1];
                const TrnTexel& c = src[8 * y + 2 * x + 4];
                const TrnTexel& d = src[8 * y + 2 * x + 5];
                texels[4 * (oy + y) + ox + x] = {uint8_t((a.r + b.r + c.r + d.r) >> 2),
                                                 uint8_t((a.g + b.g + c.g + d.g) >> 2),
                                                 uint8_t((a.b + b.b + c.b + d.b) >> 2)};
            }
        }
    }
    TrnTexEncodeColourBlock(texels, out);
}

// Fills the scratch for cell rows row0 up to but not including row1, so the caller can split the
// 32 rows over several calls. corners holds 33 values a row, one more than the cells, because each
// cell also reads the vertices to its right and below.
void TrnTexLightRows(uint32_t level, uint32_t row0, uint32_t row1, const uint8_t* corners,
                     const uint8_t* cellMask, const uint8_t* shadow, uint8_t* scratch) {
    ASSERT(level < 4 && row0 <= row1 && row1 <= 32);
    const uint32_t t = 8 >> level, stride = 256 >> level;
    for (uint32_t cy = row0; cy < row1; ++cy) {
        for (uint32_t cx = 0; cx < 32; ++cx) {
            uint8_t* texels = scratch + cy * t * stride + cx * t;
            // One bit per cell, the leftmost in the top bit: cell 10 is bit 5 of byte 1. A set bit
            // makes the cell fully dark, with neither light nor shadow worked out.
            if ((cellMask[cy * 4 + (cx >> 3)] >> (7 - (cx & 7))) & 1) {
                for (uint32_t j = 0; j < t; ++j)
                    for (uint32_t i = 0; i < t; ++i)
                        texels[j * stride + i] = 0;
                continue;
            }
            const uint8_t* c = corners + cy * 33 + cx;
            TrnTexLightCell(level, c[0], c[1], c[33], c[34], texels, stride);
            TrnTexShadeCell(level, shadow, cx, cy, texels, stride);
        }
    }
}

// Encodes the scratch level by level down to 1 x 1 and overwrites it with the next smaller level
// as it goes, so the light values are gone afterwards. levels needs a buffer for each side: nine
// from 256 at level 0.
void TrnTexLightEncode(uint32_t level, uint8_t* scratch, uint16_t shadowColour,
                       uint8_t* const* levels) {
    ASSERT(level < 4);
    const uint32_t stride = 256 >> level;
    for (uint32_t side = stride, n = 0; side; side >>= 1, ++n) {
        uint8_t* out = levels[n];
        const uint32_t blocks = side < 4 ? 1 : side / 4;
        for (uint32_t by = 0; by < blocks; ++by) {
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                // Texels past a small level's own side repeat its edge, so they change
                // neither end of the range.
                uint8_t values[16];
                for (uint32_t k = 0; k < 16; ++k) {
                    uint32_t x = 4 * bx + (k & 3), y = 4 * by + (k >> 2);
                    x = x < side ? x : side - 1;
                    y = y < side ? y : side - 1;
                    values[k] = scratch[y * stride + x];
                }
                TrnTexEncodeLightBlock(values, shadowColour, out);
                out += 16;
                if (side == 1)
                    continue;
                // The block's values were copied out first, and the halved texels land in this
                // block or in ones already read, so the scratch can be reused in place. The stride
                // stays that of the first level throughout. The side tests keep a 2 x 2 level from
                // writing more than the one texel that follows it.
                for (uint32_t j = 0; j < 2 && 4 * by + 2 * j < side; ++j) {
                    for (uint32_t i = 0; i < 2 && 4 * bx + 2 * i < side; ++i) {
                        const uint8_t* v = values + 8 * j + 2 * i;
                        scratch[(2 * by + j) * stride + 2 * bx + i] =
                            uint8_t((v[0] + v[1] + v[4] + v[5]) >> 2);
                    }
                }
            }
        }
    }
}
