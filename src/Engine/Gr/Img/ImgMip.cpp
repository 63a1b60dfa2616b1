// Mip-map reduce filters. Packed formats are reduced field by field in integers;
// DXT formats block by block through a 16-texel buffer, without a decoded image.
#include "Engine/Gr/Img/ImgMip.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgReg.h"

namespace {

// Each mip level is built by unpacking pixels or DXT texels into fields, merging two or four of
// them in IMipReduce and packing the result again; packed and DXT filters differ in how they fetch
// and store the samples. The rule decides what alpha does in that merge: PLAIN averages each field
// by itself, WEIGHTED lets a colour count by its alpha, and ONE_BIT takes colour from samples with
// non-zero alpha and sets alpha by their number. ImgMipStartup has to fill the filter table before
// ImgMipGenerate can look a format up, and each new level then serves as the source of the next.
enum : uint32_t { MIP_RULE_PLAIN, MIP_RULE_WEIGHTED, MIP_RULE_ONE_BIT };

// How a pixel word is reduced: its fields (the alpha field, when there is one, is
// named by alphaField), its byte size in memory and its rule.
struct MipLayout {
    // IMipLoad and IMipStore move exactly this many bytes, so a 3-byte pixel never touches its
    // neighbour and leaves the top byte of its word 0.
    uint32_t bytes;
    uint32_t rule;
    uint32_t fields;
    // Position of each field's lowest bit, low fields first; entries from index fields onwards are
    // padding and are not read.
    uint32_t shift[4];
    uint32_t width[4];
    // Layouts without alpha use the plain rule, whose code never indexes shift or width with this
    // value.
    uint32_t alphaField; // fields when none
};

// The layouts are template arguments, so the rule, shifts and widths are constants in each filter
// and the branches of the other rules drop out.
constexpr MipLayout MIP_ARGB_8888 = {4, MIP_RULE_WEIGHTED, 4, {0, 8, 16, 24}, {8, 8, 8, 8}, 3};
constexpr MipLayout MIP_ARGB_4444 = {2, MIP_RULE_WEIGHTED, 4, {0, 4, 8, 12}, {4, 4, 4, 4}, 3};
constexpr MipLayout MIP_ARGB_1555 = {2, MIP_RULE_ONE_BIT, 4, {0, 5, 10, 15}, {5, 5, 5, 1}, 3};
constexpr MipLayout MIP_RGB_888 = {3, MIP_RULE_PLAIN, 3, {0, 8, 16, 0}, {8, 8, 8, 0}, 3};
constexpr MipLayout MIP_RGB_565 = {2, MIP_RULE_PLAIN, 3, {0, 5, 11, 0}, {5, 6, 5, 0}, 3};
constexpr MipLayout MIP_RGB_555 = {2, MIP_RULE_PLAIN, 3, {0, 5, 10, 0}, {5, 5, 5, 0}, 3};
constexpr MipLayout MIP_AL_88 = {2, MIP_RULE_WEIGHTED, 2, {0, 8, 0, 0}, {8, 8, 0, 0}, 1};
constexpr MipLayout MIP_AL_44 = {1, MIP_RULE_WEIGHTED, 2, {0, 4, 0, 0}, {4, 4, 0, 0}, 1};
constexpr MipLayout MIP_BYTE = {1, MIP_RULE_PLAIN, 1, {0, 0, 0, 0}, {8, 0, 0, 0}, 1};
// Decoded DXT texels (ARGB 8888 words).
constexpr MipLayout MIP_TEXEL_ONE_BIT = {4, MIP_RULE_ONE_BIT, 4, {0, 8, 16, 24}, {8, 8, 8, 8}, 3};
// Four fields but no alpha field: the top byte is averaged like the other three and has no
// influence on them.
constexpr MipLayout MIP_TEXEL_PLAIN = {4, MIP_RULE_PLAIN, 4, {0, 8, 16, 24}, {8, 8, 8, 8}, 4};

// The mask works because a field is at most 8 bits wide; a shift by 32 would be undefined.
template <MipLayout L> inline uint32_t IMipField(uint32_t word, uint32_t f) {
    return (word >> L.shift[f]) & ((1u << L.width[f]) - 1);
}

// Assembling the word from single bytes, lowest first, fixes little-endian order and puts no
// alignment demand on the row pointers or pitches.
template <MipLayout L> inline uint32_t IMipLoad(const uint8_t* p) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < L.bytes; ++i)
        word |= uint32_t(p[i]) << (8 * i);
    return word;
}

template <MipLayout L> inline void IMipStore(uint8_t* p, uint32_t word) {
    for (uint32_t i = 0; i < L.bytes; ++i)
        p[i] = uint8_t(word >> (8 * i));
}

// One destination sample from N (2 or 4) source samples; divisions truncate.
template <MipLayout L, uint32_t N> uint32_t IMipReduce(const uint32_t* s) {
    constexpr uint32_t SHIFT = N == 4 ? 2 : 1;
    // Half the divisor, added by the plain average to round to nearest: samples 1, 2, 2, 2 give (7
    // + 2) >> 2 = 2, where truncation would give 1.
    constexpr uint32_t ROUND = N / 2;
    constexpr uint32_t AF = L.alphaField;
    uint32_t out = 0;
    bool plain = L.rule == MIP_RULE_PLAIN;
    // Samples that agree in alpha need no weighting, so they take the plain average and keep that
    // alpha exactly. This also catches the case of all alphas 0, which would otherwise divide by
    // zero in both branches further down.
    if constexpr (L.rule != MIP_RULE_PLAIN) {
        uint32_t a0 = IMipField<L>(s[0], AF);
        plain = true;
        for (uint32_t i = 1; i < N; ++i)
            plain = plain && IMipField<L>(s[i], AF) == a0;
        if (plain)
            out |= a0 << L.shift[AF];
    }
    if (plain) {
        for (uint32_t f = 0; f < L.fields; ++f) {
            // The common alpha is already in out; averaging it in again would OR a second value
            // over it.
            if (L.rule != MIP_RULE_PLAIN && f == AF)
                continue;
            uint32_t sum = ROUND;
            for (uint32_t i = 0; i < N; ++i)
                sum += IMipField<L>(s[i], f);
            out |= (sum >> SHIFT) << L.shift[f];
        }
        return out;
    }
    if constexpr (L.rule == MIP_RULE_WEIGHTED) {
        uint32_t a[N], total = 0;
        for (uint32_t i = 0; i < N; ++i) {
            a[i] = IMipField<L>(s[i], AF);
            total += a[i];
        }
        // Reached only when the alphas differ, so at least one is above 0 and the total can be
        // divided by.
        ASSERT_MSG(total, "a");
        for (uint32_t f = 0; f < L.fields; ++f) {
            if (f == AF)
                continue;
            // Colours are averaged in proportion to alpha, so a fully transparent pixel adds
            // nothing. With alphas 255, 0, 0, 0 and a first colour of 200 the sum is 51,000, and
            // 51,000 / 255 gives 200 again. Four products of 8-bit values stay far below 32 bits.
            uint32_t sum = 0;
            for (uint32_t i = 0; i < N; ++i)
                sum += IMipField<L>(s[i], f) * a[i];
            out |= (sum / total) << L.shift[f];
        }
        // Alpha itself is a plain truncated mean: 255, 0, 0, 0 gives 255 >> 2 = 63.
        return out | (total >> SHIFT) << L.shift[AF];
    } else if constexpr (L.rule == MIP_RULE_ONE_BIT) {
        // The two alphas differ here, so when one is zero the other sample is taken whole, with
        // its alpha, and colours are not mixed.
        if (N == 2)
            return IMipField<L>(s[0], AF) ? s[0] : s[1];
        // Number of samples with non-zero alpha. It is at least 1, because four zero alphas would
        // have left through the equal-alpha path, so the division by n below is defined.
        uint32_t n = 0;
        for (uint32_t i = 0; i < N; ++i)
            n += IMipField<L>(s[i], AF) != 0;
        for (uint32_t f = 0; f < L.fields; ++f) {
            if (f == AF)
                continue;
            uint32_t sum = 0;
            for (uint32_t i = 0; i < N; ++i)
                sum += IMipField<L>(s[i], AF) ? IMipField<L>(s[i], f) : 0;
            out |= (sum / n) << L.shift[f];
        }
        uint32_t full = (1u << L.width[AF]) - 1;
        // Two of four are enough for full alpha. With only one, alpha becomes 0 but the colour of
        // that one sample is still stored.
        return out | (n >= 2 ? full : 0) << L.shift[AF];
    }
    return out;
}

// Packed formats: one word per pixel, rows top to bottom.
template <MipLayout L> class CImgMipPacked final : public CImgMipFilter {
public:
    using CImgMipFilter::CImgMipFilter;

    // Destination pixel (x, y) takes source columns 2x and 2x + 1 of rows 2y and 2y + 1, so the
    // source must hold twice the destination's rows as well as columns.
    void ShrinkBoth(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims,
                    const uint8_t* source, uint32_t sourcePitch) const override {
        size_t dp = destPitch ? destPitch : size_t(destDims.x) * L.bytes;
        // The source width isn't passed in; the tight pitch is derived from the destination, which
        // is exact because an odd source side other than 1 is refused by ImgMipGenerate.
        size_t sp = sourcePitch ? sourcePitch : size_t(destDims.x) * 2 * L.bytes;
        for (uint32_t y = 0; y < destDims.y; ++y) {
            const uint8_t* row0 = source + 2 * y * sp;
            const uint8_t* row1 = row0 + sp;
            uint8_t* out = dest + y * dp;
            for (uint32_t x = 0; x < destDims.x; ++x) {
                size_t at = size_t(2) * x * L.bytes;
                uint32_t s[4] = {IMipLoad<L>(row0 + at), IMipLoad<L>(row0 + at + L.bytes),
                                 IMipLoad<L>(row1 + at), IMipLoad<L>(row1 + at + L.bytes)};
                IMipStore<L>(out + size_t(x) * L.bytes, IMipReduce<L, 4>(s));
            }
        }
    }
    // Pairs neighbours within one row. ImgMipGenerate comes here once the height has reached 1,
    // but the loop handles as many rows as destDims has.
    void ShrinkX(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims, const uint8_t* source,
                 uint32_t sourcePitch) const override {
        size_t dp = destPitch ? destPitch : size_t(destDims.x) * L.bytes;
        size_t sp = sourcePitch ? sourcePitch : size_t(destDims.x) * 2 * L.bytes;
        for (uint32_t y = 0; y < destDims.y; ++y) {
            const uint8_t* row = source + y * sp;
            uint8_t* out = dest + y * dp;
            for (uint32_t x = 0; x < destDims.x; ++x) {
                size_t at = size_t(2) * x * L.bytes;
                uint32_t s[2] = {IMipLoad<L>(row + at), IMipLoad<L>(row + at + L.bytes)};
                IMipStore<L>(out + size_t(x) * L.bytes, IMipReduce<L, 2>(s));
            }
        }
    }
    void ShrinkY(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims, const uint8_t* source,
                 uint32_t sourcePitch) const override {
        size_t dp = destPitch ? destPitch : size_t(destDims.x) * L.bytes;
        // Only the height halves, so the tight source row is as long as the destination row,
        // without the factor 2 of the other two methods.
        size_t sp = sourcePitch ? sourcePitch : size_t(destDims.x) * L.bytes;
        for (uint32_t y = 0; y < destDims.y; ++y) {
            const uint8_t* row0 = source + 2 * y * sp;
            const uint8_t* row1 = row0 + sp;
            uint8_t* out = dest + y * dp;
            for (uint32_t x = 0; x < destDims.x; ++x) {
                size_t at = size_t(x) * L.bytes;
                uint32_t s[2] = {IMipLoad<L>(row0 + at), IMipLoad<L>(row1 + at)};
                IMipStore<L>(out + at, IMipReduce<L, 2>(s));
            }
        }
    }
};

// How a DXT format is decoded, reduced and encoded again.
struct MipDxtKind {
    // Step between blocks in a row, for source and destination alike; the encoder's output has to
    // fill exactly this much.
    uint32_t blockBytes;
    uint32_t alphaEnc;  // of the decode and the encode
    uint32_t decodeMode; // 3 for alpha only, else 0 (premultiplied colours are undone here)
    // Set when stored colours are already multiplied by alpha. They're divided back before
    // reducing, since the weighted rule would otherwise apply alpha a second time.
    bool premultiplied;
    uint32_t encodeMode;
    // How the decoded 32-bit texels are reduced, independent of how the block stores them.
    MipLayout layout;
};

constexpr MipDxtKind MIP_DXT1 = {8, 1, 0, false, 0, MIP_TEXEL_ONE_BIT};
constexpr MipDxtKind MIP_DXT2 = {16, 2, 0, true, 1, MIP_ARGB_8888};
constexpr MipDxtKind MIP_DXT3 = {16, 2, 0, false, 0, MIP_ARGB_8888};
constexpr MipDxtKind MIP_DXT4 = {16, 3, 0, true, 1, MIP_ARGB_8888};
constexpr MipDxtKind MIP_DXT5 = {16, 3, 0, false, 0, MIP_ARGB_8888};
constexpr MipDxtKind MIP_DXTA = {8, 3, 3, false, 3, MIP_TEXEL_PLAIN};
// Reduced and encoded like DXT5: its colours and brightness scale stay as they are
// stored, so the level decodes with the format's own mode.
constexpr MipDxtKind MIP_DXTL = {16, 3, 0, false, 0, MIP_TEXEL_PLAIN};

enum : uint32_t { MIP_SHRINK_BOTH, MIP_SHRINK_X, MIP_SHRINK_Y };

// Decodes one block into 16 texels, row by row, and for premultiplied kinds divides each colour by
// its alpha so that IMipReduce sees straight colours.
template <MipDxtKind D> void IMipDxtDecode(uint32_t texels[DXT_BLOCK_PIXELS], const uint8_t* block) {
    ImgDxtDecodeBlock(texels, block, D.alphaEnc, D.decodeMode);
    if constexpr (D.premultiplied) {
        for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
            uint32_t a = texels[i] >> 24;
            // With alpha 0 there is nothing to divide by; the texel stays as decoded, and the
            // weighted rule gives its colour no weight beside visible texels.
            if (!a)
                continue;
            uint32_t word = a << 24;
            for (uint32_t c = 0; c < 24; c += 8) {
                // A stored 64 at alpha 128 becomes 64 * 255 / 128 = 127.
                uint32_t v = ((texels[i] >> c) & 0xFF) * 255 / a;
                // Colour and alpha are compressed separately, so a colour can exceed its alpha:
                // 200 at alpha 100 gives 510. Without the limit it would spill into the next
                // channel.
                word |= (v < 255 ? v : 255) << c;
            }
            texels[i] = word;
        }
    }
}

template <MipDxtKind D> class CImgMipDxt final : public CImgMipFilter {
public:
    using CImgMipFilter::CImgMipFilter;

    void ShrinkBoth(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims,
                    const uint8_t* source, uint32_t sourcePitch) const override {
        IShrink(MIP_SHRINK_BOTH, dest, destPitch, destDims, source, sourcePitch);
    }
    void ShrinkX(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims, const uint8_t* source,
                 uint32_t sourcePitch) const override {
        IShrink(MIP_SHRINK_X, dest, destPitch, destDims, source, sourcePitch);
    }
    void ShrinkY(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims, const uint8_t* source,
                 uint32_t sourcePitch) const override {
        IShrink(MIP_SHRINK_Y, dest, destPitch, destDims, source, sourcePitch);
    }

private:
    // Builds each destination block from up to four source blocks: decode them, reduce to 16
    // texels, encode. All three public methods share this loop, and how selects the number of
    // source blocks and the samples per texel. Pitches count bytes per row of blocks, not per row
    // of texels.
    static void IShrink(uint32_t how, uint8_t* dest, uint32_t destPitch, const Coord2u& destDims,
                        const uint8_t* source, uint32_t sourcePitch) {
        // Source blocks per destination block across and down.
        uint32_t across = how == MIP_SHRINK_Y ? 1 : 2;
        uint32_t down = how == MIP_SHRINK_X ? 1 : 2;
        // Rounded up, so that a level of 1 or 2 texels still occupies a whole block.
        uint32_t destCols = (destDims.x + 3) / 4, destRows = (destDims.y + 3) / 4;
        uint32_t sourceWidth = destDims.x * across;
        size_t dp = destPitch ? destPitch : size_t(destCols) * D.blockBytes;
        size_t sp = sourcePitch ? sourcePitch : size_t((sourceWidth + 3) / 4) * D.blockBytes;
        // One encoder serves all blocks of the level.
        CImgDxtBlockEncoder encoder;
        for (uint32_t by = 0; by < destRows; ++by) {
            for (uint32_t bx = 0; bx < destCols; ++bx) {
                // Upper left, upper right, lower left, lower right; a source block whose
                // top-left texel falls outside the destination level is not there, and
                // the last one decoded stands in for it.
                uint32_t texels[4][DXT_BLOCK_PIXELS];
                uint32_t last = 0;
                // Quadrants are numbered row by row. With ShrinkY across is 1, so q = 1 is the
                // block below; with ShrinkX it's the block to the right.
                for (uint32_t q = 0; q < across * down; ++q) {
                    uint32_t qx = q % across, qy = q / across;
                    uint32_t sx = bx * across + qx, sy = by * down + qy;
                    // The source block's top-left texel in destination texels.
                    uint64_t tx = uint64_t(sx) * 4 / across, ty = uint64_t(sy) * 4 / down;
                    // A 2 x 2 destination comes from a single 4 x 4 source block: for q = 1, tx =
                    // 1 * 4 / 2 = 2 is not below 2, so nothing is read past the source. The first
                    // quadrant starts at 4 * bx, 4 * by, which is inside the level, so last always
                    // names a decoded buffer.
                    if (q && (tx >= destDims.x || ty >= destDims.y)) {
                        MemCopy(texels[q], texels[last], sizeof(texels[q]));
                        continue;
                    }
                    IMipDxtDecode<D>(texels[q], source + sy * sp + size_t(sx) * D.blockBytes);
                    last = q;
                }
                uint32_t out[DXT_BLOCK_PIXELS];
                for (uint32_t t = 0; t < DXT_BLOCK_PIXELS; ++t) {
                    uint32_t tx = t % 4, ty = t / 4;
                    // The source texels: block quadrant and position inside it.
                    uint32_t q = (across == 2 ? tx / 2 : 0) + (down == 2 ? ty / 2 : 0) * across;
                    uint32_t lx = across == 2 ? (tx % 2) * 2 : tx;
                    uint32_t ly = down == 2 ? (ty % 2) * 2 : ty;
                    const uint32_t* b = texels[q];
                    if (how == MIP_SHRINK_BOTH) {
                        uint32_t s[4] = {b[ly * 4 + lx], b[ly * 4 + lx + 1], b[ly * 4 + 4 + lx],
                                         b[ly * 4 + 4 + lx + 1]};
                        out[t] = IMipReduce<D.layout, 4>(s);
                    } else if (how == MIP_SHRINK_X) {
                        uint32_t s[2] = {b[ly * 4 + lx], b[ly * 4 + lx + 1]};
                        out[t] = IMipReduce<D.layout, 2>(s);
                    } else {
                        uint32_t s[2] = {b[ly * 4 + lx], b[ly * 4 + 4 + lx]};
                        out[t] = IMipReduce<D.layout, 2>(s);
                    }
                }
                uint32_t words[4], count;
                encoder.Encode(words, &count, out, D.alphaEnc, D.encodeMode);
                uint8_t* block = dest + by * dp + size_t(bx) * D.blockBytes;
                // count is in 32-bit words; they're stored lowest byte first whatever the byte
                // order of the machine.
                for (uint32_t i = 0; i < count * 4; ++i)
                    block[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
            }
        }
    }
};

using CImgMipTable = TImgRegistry<CImgMipFilter, THashKeyVal<uint32_t>>;
// Null until ImgMipStartup runs, which is also how that function and ImgMipFindFilter tell whether
// the table exists.
CImgMipTable* s_mipFilters;

// The table is keyed by the filter's own format, the same value ImgMipFindFilter searches for. The
// table must have been created before the first call.
void IMipRegister(CImgMipFilter* filter) {
    s_mipFilters->Add(filter, filter->GetFormat());
}

} // namespace

void ImgMipStartup() {
    // A second call would otherwise replace the table and register everything again.
    if (s_mipFilters)
        return;
    // The table chains filters through their own m_link member, so a filter object can sit in this
    // one table only.
    s_mipFilters = ImgRegMake<CImgMipTable>(LinkOffset<CImgMipFilter>(&CImgMipFilter::m_link), 8u);
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_ARGB_8888>>(GR_FORMAT_ARGB_8888));
    // Shares the ARGB layout, so the top byte takes part as alpha does; where it's equal in all
    // samples the colours get the plain rounded average.
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_ARGB_8888>>(GR_FORMAT_XRGB_8888));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_ARGB_4444>>(GR_FORMAT_ARGB_4444));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_ARGB_1555>>(GR_FORMAT_ARGB_1555));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_RGB_888>>(GR_FORMAT_RGB_888));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_RGB_565>>(GR_FORMAT_RGB_565));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_RGB_555>>(GR_FORMAT_RGB_555));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_AL_88>>(GR_FORMAT_AL_88));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_AL_44>>(GR_FORMAT_AL_44));
    // These three formats reduce identically, but a filter carries a single format and a single
    // link, so each needs its own object.
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_BYTE>>(GR_FORMAT_AL_8));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_BYTE>>(GR_FORMAT_L_8));
    IMipRegister(ImgRegMake<CImgMipPacked<MIP_BYTE>>(GR_FORMAT_A_8));
    IMipRegister(ImgRegMake<CImgMipDxt<MIP_DXT1>>(GR_FORMAT_DXT1));
    IMipRegister(ImgRegMake<CImgMipDxt<MIP_DXT2>>(GR_FORMAT_DXT2));
    IMipRegister(ImgRegMake<CImgMipDxt<MIP_DXT3>>(GR_FORMAT_DXT3));
    IMipRegister(ImgRegMake<CImgMipDxt<MIP_DXT4>>(GR_FORMAT_DXT4));
    IMipRegister(ImgRegMake<CImgMipDxt<MIP_DXT5>>(GR_FORMAT_DXT5));
    IMipRegister(ImgRegMake<CImgMipDxt<MIP_DXTA>>(GR_FORMAT_DXTA));
    IMipRegister(ImgRegMake<CImgMipDxt<MIP_DXTL>>(GR_FORMAT_DXTL));
}

uint32_t ImgMipGetFilterCount() {
    return ImgRegCount(s_mipFilters);
}

const CImgMipFilter* ImgMipFindFilter(uint32_t format) {
    // Gives null before start-up too, so ImgMipGenerate's check of the filter covers a forgotten
    // ImgMipStartup as well as an unsupported format.
    return s_mipFilters ? s_mipFilters->Find(THashKeyVal<uint32_t>(format), format) : nullptr;
}

// Walks down the chain, picking the reduce method by which sides still shrink. An 8 x 2 base with
// one level given and four wanted goes to 4 x 1 with ShrinkBoth, then to 2 x 1 and 1 x 1 with
// ShrinkX. With equal level counts the arguments are checked but nothing is written.
void ImgMipGenerate(uint8_t* const* levels, uint32_t format, const Coord2u& dims,
                    const uint32_t* pitches, uint32_t levelsProvided, uint32_t levelsRequested) {
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
               "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_MSG(levelsProvided, "levelsProvided");
    ASSERT_MSG(levelsProvided <= levelsRequested, "levelsProvided <= levelsRequested");
    const CImgMipFilter* filter = ImgMipFindFilter(format);
    ASSERT_MSG(filter, "shrink");

    // The last level supplied is the first source; levels before it are neither read nor changed.
    uint32_t prevLevel = levelsProvided - 1;
    Coord2u prevDims = {ImgCalcLevelSide(dims.x, prevLevel), ImgCalcLevelSide(dims.y, prevLevel)};
    for (uint32_t level = levelsProvided; level < levelsRequested; ++level) {
        // Halving an odd side would leave its last column or row out of every sample, so sides
        // must stay even until they reach 1.
        ASSERT_MSG(prevDims.x == 1 || !(prevDims.x & 1), "(prevDims.x == 1) || !(prevDims.x & 1)");
        ASSERT_MSG(prevDims.y == 1 || !(prevDims.y & 1), "(prevDims.y == 1) || !(prevDims.y & 1)");
        Coord2u nextDims = {prevDims.x > 1 ? prevDims.x >> 1 : 1,
                            prevDims.y > 1 ? prevDims.y >> 1 : 1};
        uint32_t destPitch = pitches ? pitches[level] : 0;
        uint32_t sourcePitch = pitches ? pitches[level - 1] : 0;
        if (prevDims.x > nextDims.x && prevDims.y > nextDims.y) {
            filter->ShrinkBoth(levels[level], destPitch, nextDims, levels[level - 1], sourcePitch);
        } else if (prevDims.x > nextDims.x) {
            filter->ShrinkX(levels[level], destPitch, nextDims, levels[level - 1], sourcePitch);
        } else {
            // Neither side shrinks only at 1 x 1, which means more levels were requested than the
            // full chain has.
            ASSERT_MSG(prevDims.y > nextDims.y, "prevDims.y > nextDims.y");
            filter->ShrinkY(levels[level], destPitch, nextDims, levels[level - 1], sourcePitch);
        }
        // The level just written is the next source, so rounding carries on from level to level
        // instead of starting from the base each time.
        prevDims = nextDims;
    }
}
