// Blit converters that read DXT blocks: decoding to ARGB 8888 and straight into a few
// pixel formats, converting between block formats, and replacing a block's alpha
// while keeping the destination's colour.
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Engine/Gr/Img/ImgBltPix.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgReg.h"

namespace {

// An RGB 565 endpoint widened, R in bits 20-29, G in 10-19, B in 0-9.
inline uint32_t IRdLanes(uint32_t color) {
    // The colour must fit 16 bits, since its top field is shifted without a mask. Each 8-bit
    // channel gets two spare bits, room for the largest weighted sum, 2 * 255 + 255 + 1 = 766,
    // without a carry into the next lane.
    return EQ_UP(8, 5, color >> 11) << 20 | EQ_UP(8, 6, (color >> 5) & 63) << 10 |
           EQ_UP(8, 5, color & 31);
}
// Each lane divided by 3: (x * 0xAAAAAAAB) >> 33 is x / 3 for any 32-bit x.
inline uint32_t IRdThird(uint32_t lanes) {
    // The lanes are divided one by one, because dividing the whole word would push the remainder
    // of a high lane into the one below it. For example 766 gives 255.
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 30; shift += 10)
        out |= uint32_t((uint64_t((lanes >> shift) & 0x3FF) * 0xAAAAAAABu) >> 33) << shift;
    return out;
}
inline uint32_t IRdLanesToRgb(uint32_t lanes) {
    // Closes the two-bit gaps: red moves down 4 bits, green 2, blue stays. Lanes must already be
    // at most 255, as higher bits are masked away.
    return (lanes >> 4 & 0xFF0000) | (lanes >> 2 & 0xFF00) | (lanes & 0xFF);
}

inline uint32_t IRdLoad32(const uint8_t* p) {
    uint32_t v;
    // Copied rather than cast, so the block needs no alignment. Callers rely on little-endian
    // order: the first 16-bit endpoint lands in the low half and pixel 0's index in the lowest
    // bits.
    std::memcpy(&v, p, 4);
    return v;
}

// The eight values of an interpolated alpha block and its 48 index bits.
inline uint64_t IRdAlpha8(uint32_t levels[8], const uint8_t* block) {
    ImgDxtAlpha8Levels(levels, block[0], block[1]);
    // Just six bytes are copied in, so the top two must be zero beforehand. Pixel i's index is the
    // three bits from 3 * i, ending at bit 47 for pixel 15.
    uint64_t bits = 0;
    std::memcpy(&bits, block + 2, 6);
    return bits;
}

// Premultiplied colour divided back by its alpha.
inline uint32_t IRdDivide(uint32_t argb) {
    uint32_t a = argb >> 24;
    // Alpha 0 has nothing to divide by, so the colour is passed through.
    if (!a)
        return argb;
    uint32_t out = argb & 0xFF000000;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        // Rounded to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour
        // above its alpha would exceed 255, as 200 at alpha 128 gives 398, and is clamped so it
        // can't spill into the next channel.
        uint32_t v = (((argb >> shift) & 0xFF) * 255 + a / 2) / a;
        out |= (v < 255 ? v : 255) << shift;
    }
    return out;
}

// The colour pixels of a 16-byte block's colour half (alpha 0).
inline void IRdColorHalf(uint32_t pixels[16], const uint8_t* half) {
    uint32_t palette[4];
    uint32_t pair = IRdLoad32(half), indices = IRdLoad32(half + 4);
    // Asking for the palette without DXT1 rules leaves alpha 0 in all four entries, so callers can
    // simply OR their own alpha in.
    ImgBltDxtColorPalette(palette, pair & 0xFFFF, pair >> 16, false);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = palette[(indices >> (2 * i)) & 3];
}

// The format is a template argument, so the choice of branch costs nothing per block, and a format
// without a branch fails to compile. The 16-byte formats hold their alpha in the first eight bytes
// and colour in the last eight.
template <uint32_t S> inline void IRdDecode(uint32_t pixels[16], const uint8_t* block) {
    if constexpr (S == GR_FORMAT_DXT1) {
        uint32_t palette[4];
        uint32_t pair = IRdLoad32(block), indices = IRdLoad32(block + 4);
        ImgBltDxtColorPalette(palette, pair & 0xFFFF, pair >> 16, true);
        for (uint32_t i = 0; i < 16; ++i)
            pixels[i] = palette[(indices >> (2 * i)) & 3];
    } else if constexpr (S == GR_FORMAT_DXT2 || S == GR_FORMAT_DXT3) {
        IRdColorHalf(pixels, block + 8);
        uint64_t bits = uint64_t(IRdLoad32(block)) | uint64_t(IRdLoad32(block + 4)) << 32;
        for (uint32_t i = 0; i < 16; ++i) {
            // The table entry is ORed in unshifted, so it must already hold the alpha in the top
            // byte. The division for DXT2 has to follow, since it reads the alpha from the pixel.
            pixels[i] |= g_alphaExpandTable[(bits >> (4 * i)) & 15];
            if constexpr (S == GR_FORMAT_DXT2)
                pixels[i] = IRdDivide(pixels[i]);
        }
    } else if constexpr (S == GR_FORMAT_DXT4 || S == GR_FORMAT_DXT5) {
        IRdColorHalf(pixels, block + 8);
        uint32_t levels[8];
        uint64_t bits = IRdAlpha8(levels, block);
        for (uint32_t i = 0; i < 16; ++i) {
            pixels[i] |= levels[(bits >> (3 * i)) & 7] << 24;
            if constexpr (S == GR_FORMAT_DXT4)
                pixels[i] = IRdDivide(pixels[i]);
        }
    } else if constexpr (S == GR_FORMAT_DXTA) {
        uint32_t levels[8];
        uint64_t bits = IRdAlpha8(levels, block);
        for (uint32_t i = 0; i < 16; ++i)
            pixels[i] = levels[(bits >> (3 * i)) & 7] << 24 | 0xFFFFFF;
    } else if constexpr (S == GR_FORMAT_DXTL) {
        IRdColorHalf(pixels, block + 8);
        uint32_t levels[8];
        uint64_t bits = IRdAlpha8(levels, block);
        for (uint32_t i = 0; i < 16; ++i) {
            // The result is gathered in its own word, because the pixel's remaining channels are
            // still needed. Colour 100 at intensity 128 gives (12800 + 128) / 255 = 50, and full
            // intensity returns the colour unchanged.
            uint32_t intensity = levels[(bits >> (3 * i)) & 7], out = 0xFF000000;
            for (uint32_t shift = 0; shift < 24; shift += 8)
                out |= ((((pixels[i] >> shift) & 0xFF) * intensity + 128) / 255) << shift;
            pixels[i] = out;
        }
    } else {
        static_assert(S == GR_FORMAT_DXTN, "no such block format");
        IRdColorHalf(pixels, block + 8);
        uint32_t levels[8];
        uint64_t bits = IRdAlpha8(levels, block);
        // The level takes the place of the red decoded from the colour half; green and blue are
        // kept.
        for (uint32_t i = 0; i < 16; ++i)
            pixels[i] = 0xFF000000 | levels[(bits >> (3 * i)) & 7] << 16 | (pixels[i] & 0xFFFF);
    }
}

// Destination D (a pixel format) <- block format S, flags 0: each block decoded once,
// only the pixels inside dims written. DXT1's four colours are reduced once a block.
template <uint32_t D, uint32_t S> class CImgBltDxtRead final : public CImgBlitter {
public:
    CImgBltDxtRead() : CImgBlitter(D, S, 0) {}
    void Blit(uint8_t* destBits, const uint32_t*, const uint8_t* destInverse, uint32_t destPitch,
              const uint8_t* sourceBits, const uint32_t*, uint32_t sourcePitch,
              const Coord2u& dims) const override {
        constexpr uint32_t DB = IConvBytes(D);
        constexpr uint32_t BLOCK = S == GR_FORMAT_DXT1 || S == GR_FORMAT_DXTA ? 8 : 16;
        for (uint32_t by = 0; by * 4 < dims.y; ++by) {
            // The source pitch counts a row of blocks, the destination pitch a row of pixels,
            // hence the factor of 4 in the next offset alone.
            const uint8_t* block = sourceBits + size_t(by) * sourcePitch;
            uint8_t* row = destBits + size_t(by) * 4 * destPitch;
            // Blocks over the edge are decoded whole but written in part: with a height of 10 the
            // third block row gives 10 - 8 = 2 rows. The same clipping lets a 1 x 1 level read one
            // block and write one pixel.
            uint32_t rows = dims.y - by * 4 < 4 ? dims.y - by * 4 : 4;
            for (uint32_t bx = 0; bx * 4 < dims.x; ++bx, block += BLOCK) {
                uint32_t cols = dims.x - bx * 4 < 4 ? dims.x - bx * 4 : 4;
                uint8_t* out = row + size_t(bx) * 4 * DB;
                // A DXT1 block has no more than four colours, so four reductions replace up to
                // sixteen. ARGB 8888 is left out because its pixels need no reduction and can be
                // copied by rows below.
                if constexpr (S == GR_FORMAT_DXT1 && D != GR_FORMAT_ARGB_8888) {
                    uint32_t palette[4];
                    uint32_t pair = IRdLoad32(block), indices = IRdLoad32(block + 4);
                    ImgBltDxtColorPalette(palette, pair & 0xFFFF, pair >> 16, true);
                    uint8_t reduced[4][4];
                    for (uint32_t i = 0; i < 4; ++i)
                        IConvReduce<D>(reduced[i], palette[i], destInverse);
                    for (uint32_t r = 0; r < rows; ++r) {
                        // A row of indices takes 8 bits and a pixel 2, so row 1, column 2 reads
                        // bits 12 and 13.
                        for (uint32_t c = 0; c < cols; ++c)
                            std::memcpy(out + size_t(r) * destPitch + c * DB,
                                        reduced[(indices >> (8 * r + 2 * c)) & 3], DB);
                    }
                } else {
                    uint32_t pixels[16];
                    IRdDecode<S>(pixels, block);
                    if constexpr (D == GR_FORMAT_ARGB_8888) {
                        // A full-width block is copied as 16-byte rows. The continue still
                        // advances the source block, since that is done in the loop header. A
                        // narrower last column falls through to the loop that writes single
                        // pixels.
                        if (cols == 4) {
                            for (uint32_t r = 0; r < rows; ++r)
                                std::memcpy(out + size_t(r) * destPitch, pixels + 4 * r, 16);
                            continue;
                        }
                    }
                    for (uint32_t r = 0; r < rows; ++r) {
                        for (uint32_t c = 0; c < cols; ++c)
                            IConvReduce<D>(out + size_t(r) * destPitch + c * DB, pixels[4 * r + c],
                                           destInverse);
                    }
                }
            }
        }
    }
};

// A DXT3/DXT5 colour half used as a DXT1 block shows the same colours unless it is a
// three colour block that uses index 3, which DXT1 reads as transparent.
bool IRdColorHalfFitsDxt1(const uint8_t* half) {
    uint32_t pair = IRdLoad32(half), indices = IRdLoad32(half + 4);
    // ANDing the indices with themselves shifted by one leaves an even bit set just where both
    // bits of an index are set: 3 (11) is caught, 2 (10) and 1 (01) are not. Equal endpoints count
    // as a three colour block.
    return (pair & 0xFFFF) > (pair >> 16) || !(indices & (indices >> 1) & 0x55555555);
}

void IRdEncode(uint8_t* dest, uint32_t pixels[16], uint32_t alphaEnc, uint32_t mode) {
    uint32_t words[4], resultCount = 0;
    ImgDxtEncodeBlock(words, &resultCount, pixels, alphaEnc, mode);
    // A DXT1 block is two words, so the encoder must report exactly two; the copy below takes
    // those 8 bytes.
    ASSERT_MSG(resultCount == 2, "resultCount == 2");
    std::memcpy(dest, words, 8);
}

// Nibbles (A x 15 + 128) / 255 of an interpolated alpha block, pixel 0 lowest.
void IRdAlpha8To4(uint8_t* dest, const uint8_t* block) {
    uint32_t levels[8];
    uint64_t bits = IRdAlpha8(levels, block), out = 0;
    // Level 128 becomes (1920 + 128) / 255 = 8. The nibbles are gathered in 64 bits and stored
    // together, in the layout of DXT3's alpha half.
    for (uint32_t i = 0; i < 16; ++i)
        out |= uint64_t(ImgAlphaQuantise(levels[(bits >> (3 * i)) & 7])) << (4 * i);
    std::memcpy(dest, &out, 8);
}

// Block format to block format, whole blocks.
class CImgBltDxtBlocks final : public CImgBlitter {
public:
    // Any key can be constructed, but Convert must have a branch for it, so an addition to the
    // table in ImgBltDxtReadRegister needs one there as well.
    CImgBltDxtBlocks(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags)
        : CImgBlitter(destFormat, sourceFormat, bltFlags) {}
    void Blit(uint8_t* destBits, const uint32_t*, const uint8_t*, uint32_t destPitch,
              const uint8_t* sourceBits, const uint32_t*, uint32_t sourcePitch,
              const Coord2u& dims) const override {
        uint32_t destBlock = destFormat == GR_FORMAT_DXT1 || destFormat == GR_FORMAT_DXTA ? 8 : 16;
        uint32_t sourceBlock =
            sourceFormat == GR_FORMAT_DXT1 || sourceFormat == GR_FORMAT_DXTA ? 8 : 16;
        // Unlike the pixel readers this doesn't clip within a block: a width of 5 converts two
        // whole blocks, and the pixels beyond dims are converted along with the rest.
        for (uint32_t by = 0; by * 4 < dims.y; ++by) {
            uint8_t* d = destBits + size_t(by) * destPitch;
            const uint8_t* s = sourceBits + size_t(by) * sourcePitch;
            for (uint32_t bx = 0; bx * 4 < dims.x; ++bx, d += destBlock, s += sourceBlock)
                Convert(d, s);
        }
    }

private:
    void Convert(uint8_t* d, const uint8_t* s) const;
};

void CImgBltDxtBlocks::Convert(uint8_t* d, const uint8_t* s) const {
    // Packs the key into one word to compare in a single test. Formats and flags must each stay
    // below 256 or the fields would run into each other.
    uint32_t key = destFormat << 16 | sourceFormat << 8 | bltFlags;
    auto k = [](uint32_t dest, uint32_t source, uint32_t flags) {
        return dest << 16 | source << 8 | flags;
    };
    uint32_t pixels[16];
    if (key == k(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0)) {
        uint32_t pair = IRdLoad32(s), indices = IRdLoad32(s + 4);
        // Starts with all sixteen nibbles opaque and clears those of transparent pixels, which
        // exist just in a three colour block (first endpoint not above the second). The colour
        // block can be copied as it is, because index 3 decodes to the same midpoint colour under
        // DXT3 rules.
        uint64_t alpha = ~uint64_t(0);
        if ((pair & 0xFFFF) <= (pair >> 16)) {
            for (uint32_t i = 0; i < 16; ++i) {
                if (((indices >> (2 * i)) & 3) == 3)
                    alpha &= ~(uint64_t(15) << (4 * i));
            }
        }
        std::memcpy(d, &alpha, 8);
        std::memcpy(d + 8, s, 8);
    } else if (key == k(GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0)) {
        uint32_t pair = IRdLoad32(s);
        // A four colour block is opaque throughout, so a constant will do: equal endpoints select
        // the alpha mode in which index 7 means 255, and all index bits are set. Other blocks are
        // decoded and their alphas encoded afresh.
        if ((pair & 0xFFFF) > (pair >> 16)) {
            static const uint8_t opaque[8] = {255, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(d, opaque, 8);
        } else {
            IRdDecode<GR_FORMAT_DXT1>(pixels, s);
            uint32_t words[2];
            ImgDxtEncodeAlpha8(words, pixels);
            std::memcpy(d, words, 8);
        }
        std::memcpy(d + 8, s, 8);
    } else if (key == k(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0)) {
        // Tried from cheapest to dearest. An opaque block keeps its exact colour bits if DXT1
        // would read them alike, which avoids the loss of compressing again.
        if (ImgBltDxtAlpha4Opaque(s) && IRdColorHalfFitsDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8);
        } else if (ImgBltDxtAlpha4Clear(s)) {
            // Multiplying by 0x10001 repeats the first endpoint in both halves, 0x1234 giving
            // 0x12341234. Equal endpoints make a three colour block, where index 3 in all pixels
            // means transparent.
            uint32_t words[2] = {(IRdLoad32(s + 8) & 0xFFFF) * 0x10001u, 0xFFFFFFFF};
            std::memcpy(d, words, 8);
        } else {
            IRdDecode<GR_FORMAT_DXT3>(pixels, s);
            IRdEncode(d, pixels, 1, 0);
        }
    } else if (key == k(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0)) {
        // Just the alpha differs between the two formats, so the colour half is carried over bit
        // for bit.
        IRdAlpha8To4(d, s);
        std::memcpy(d + 8, s + 8, 8);
    } else if (key == k(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0)) {
        // Full intensity leaves colours unscaled, so the colour half can serve as the DXT1 block
        // under the same index 3 condition as above.
        if (ImgBltDxtAlpha8Opaque(s) && IRdColorHalfFitsDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8);
        } else if (ImgBltDxtAlpha8Clear(s)) {
            // Endpoint 1 above endpoint 0 makes a four colour block, and index 1 throughout picks
            // the second endpoint, opaque black.
            static const uint32_t black[2] = {0x0001, 0x55555555};
            std::memcpy(d, black, 8);
        } else {
            IRdDecode<GR_FORMAT_DXTL>(pixels, s);
            IRdEncode(d, pixels, 1, 0);
        }
    } else if (key == k(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0)) {
        // Both endpoints are near the top with the first one larger, and index 0 throughout picks
        // it: 0xFFFF, white. The DXTA block already has the layout of DXT5's alpha half.
        static const uint32_t white[2] = {0xFFFEFFFF, 0};
        std::memcpy(d, s, 8);
        std::memcpy(d + 8, white, 8);
    } else if (key == k(GR_FORMAT_DXT3, GR_FORMAT_DXT3, GR_BLT_PRESERVE_DEST_RGB) ||
               key == k(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB) ||
               key == k(GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB)) {
        // Writes the alpha half alone; the destination's colour half, at d + 8, is never touched.
        std::memcpy(d, s, 8);
    } else if (key == k(GR_FORMAT_DXT3, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB)) {
        IRdAlpha8To4(d, s);
    } else if (key == k(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB)) {
        uint32_t sPair = IRdLoad32(s), sIdx = IRdLoad32(s + 4);
        uint32_t dPair = IRdLoad32(d), dIdx = IRdLoad32(d + 4);
        uint32_t s0 = sPair & 0xFFFF, s1 = sPair >> 16, d0 = dPair & 0xFFFF, d1 = dPair >> 16;
        // Two four colour blocks have no transparent pixels on either side, and two fully
        // transparent ones already agree, so the destination stays as it is.
        if ((s0 < s1 && sIdx == 0xFFFFFFFF && d0 < d1 && dIdx == 0xFFFFFFFF) || (s0 > s1 && d0 > d1))
            return;
        // Puts the smaller endpoint first, since a three colour block is the one kind that can
        // hold transparent pixels: endpoints 5 and 3 become 3 and 5. Equal or ascending pairs are
        // kept.
        uint32_t words[2] = {d0 <= d1 ? dPair : d1 | d0 << 16, 0};
        if (s0 <= s1) {
            for (uint32_t i = 0; i < 16; ++i) {
                if (((sIdx >> (2 * i)) & 3) == 3)
                    words[1] |= 3u << (2 * i);
            }
        }
        std::memcpy(d, words, 8);
    } else {
        ASSERT_NO_VALID_CASE(key);
    }
}

template <class T, class... A> void IRdAdd(A... args) {
    ImgBltRegister(ImgRegMake<T>(args...));
}

} // namespace

void ImgBltDxtColorPalette(uint32_t palette[4], uint32_t color0, uint32_t color1, bool dxt1) {
    uint32_t e0 = IRdLanes(color0), e1 = IRdLanes(color1);
    uint32_t alpha = dxt1 ? 0xFF000000 : 0;
    palette[0] = IRdLanesToRgb(e0) | alpha;
    palette[1] = IRdLanesToRgb(e1) | alpha;
    // The mode depends on the raw 16-bit endpoints and not on the widened colours; equal endpoints
    // fall in the three colour case.
    if (color0 > color1) {
        // 0x100401 adds 1 to each lane, which rounds the thirds to nearest: 255 and 0 give 511 / 3
        // = 170 here and 256 / 3 = 85 for the next entry.
        palette[2] = IRdLanesToRgb(IRdThird(2 * e0 + e1 + 0x100401)) | alpha;
        palette[3] = IRdLanesToRgb(IRdThird(e0 + 2 * e1 + 0x100401)) | alpha;
    } else {
        // Lanes of at most 511 halved: the bit each lane drops into the one below is
        // masked off.
        uint32_t mid = IRdLanesToRgb(((e0 + e1 + 0x100401) >> 1) & 0x0FF3FCFF);
        palette[2] = mid | alpha;
        // No alpha is added, so index 3 is transparent under DXT1 rules. Otherwise alpha is 0 and
        // the entry equals the one before it.
        palette[3] = mid;
    }
}

// Turns a run-time format into the matching template instance, so single-block callers share the
// decoding of the blit readers. Formats that aren't compressed blocks end in the assertion.
void ImgBltDxtDecode(uint32_t pixels[16], const uint8_t* block, uint32_t format) {
    switch (format) {
    case GR_FORMAT_DXT1:
        return IRdDecode<GR_FORMAT_DXT1>(pixels, block);
    case GR_FORMAT_DXT2:
        return IRdDecode<GR_FORMAT_DXT2>(pixels, block);
    case GR_FORMAT_DXT3:
        return IRdDecode<GR_FORMAT_DXT3>(pixels, block);
    case GR_FORMAT_DXT4:
        return IRdDecode<GR_FORMAT_DXT4>(pixels, block);
    case GR_FORMAT_DXT5:
        return IRdDecode<GR_FORMAT_DXT5>(pixels, block);
    case GR_FORMAT_DXTA:
        return IRdDecode<GR_FORMAT_DXTA>(pixels, block);
    case GR_FORMAT_DXTL:
        return IRdDecode<GR_FORMAT_DXTL>(pixels, block);
    case GR_FORMAT_DXTN:
        return IRdDecode<GR_FORMAT_DXTN>(pixels, block);
    default:
        ASSERT_NO_VALID_CASE(format);
    }
}

bool ImgBltDxtAlpha8Opaque(const uint8_t* block) {
    uint64_t bits = 0;
    std::memcpy(&bits, block + 2, 6);
    // Matches two encodings: a first endpoint of 255 with index 0 throughout, or the mode with
    // fixed 0 and 255 (second endpoint not below the first) with index 7 throughout. In Convert a
    // block that matches neither takes the slower decode and encode route.
    return (block[0] == 255 && !bits) || (block[1] >= block[0] && bits == 0xFFFFFFFFFFFFull);
}

bool ImgBltDxtAlpha8Clear(const uint8_t* block) {
    uint64_t bits = 0;
    std::memcpy(&bits, block + 2, 6);
    // 0x249249249249 is index 1 in all sixteen 3-bit fields, which picks a second endpoint of 0;
    // the other form is a first endpoint of 0 with index 0 throughout.
    return (block[1] == 0 && bits == 0x249249249249ull) || (block[0] == 0 && !bits);
}

bool ImgBltDxtAlpha4Opaque(const uint8_t* block) {
    return IRdLoad32(block) == 0xFFFFFFFF && IRdLoad32(block + 4) == 0xFFFFFFFF;
}

bool ImgBltDxtAlpha4Clear(const uint8_t* block) {
    return !IRdLoad32(block) && !IRdLoad32(block + 4);
}

// Each of the eight block formats gets a reader to ARGB 8888, which is pass one of the two-pass
// route. The other readers and the block table are shortcuts for single pairs.
void ImgBltDxtReadRegister() {
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_8888, GR_FORMAT_DXT1>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_8888, GR_FORMAT_DXT2>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_8888, GR_FORMAT_DXT3>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_8888, GR_FORMAT_DXT4>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_8888, GR_FORMAT_DXT5>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_8888, GR_FORMAT_DXTA>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_8888, GR_FORMAT_DXTL>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_8888, GR_FORMAT_DXTN>>();
    // This and the next three take the path that reduces a DXT1 block's four colours once.
    IRdAdd<CImgBltDxtRead<GR_FORMAT_RGB_565, GR_FORMAT_DXT1>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_L_8, GR_FORMAT_DXT1>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_A_8, GR_FORMAT_DXT1>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_1555, GR_FORMAT_DXT1>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_4444, GR_FORMAT_DXT2>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_4444, GR_FORMAT_DXT3>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_4444, GR_FORMAT_DXT4>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_4444, GR_FORMAT_DXT5>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_ARGB_4444, GR_FORMAT_DXTA>>();
    IRdAdd<CImgBltDxtRead<GR_FORMAT_RGB_565, GR_FORMAT_DXTL>>();
    const uint32_t blocks[][3] = {
        {GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0},
        {GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0},
        {GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0},
        {GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT3, GR_BLT_PRESERVE_DEST_RGB},
        {GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB},
        {GR_FORMAT_DXT3, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB},
        {GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB},
    };
    // The flags are part of the key: DXT5 from DXTA appears twice, once writing white colour and
    // once keeping the destination's.
    for (const auto& key : blocks)
        IRdAdd<CImgBltDxtBlocks>(key[0], key[1], key[2]);
}
