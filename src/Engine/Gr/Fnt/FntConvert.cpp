/*
 * Turns bands of coverage bytes into page pixels, picking a ramp entry for each pixel by the rule
 * of the chosen effect. A static list of rows is registered on first use: each row allocates a
 * converter, whose constructor links it into a hash table keyed by pixel size and effect bits.
 * FontConvert looks up one converter and runs it on each level of the band. Rules that need
 * surroundings read neighbours from the band, never from the destination, and use them to pick one
 * of the ramp's 16 black-backed blocks.
 */
#include "Engine/Gr/Fnt/FntConvert.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "FntColor.h"

#include <new>

namespace {

using FntConvertTable = THash<CFntConverter, CFntConverterKey>;

// Never destroyed: nothing unlinks the converters at exit.
FntConvertTable* s_fntConvertTable;

enum FntConvertRule : uint32_t {
    FNT_CONVERT_PLAIN,
    FNT_CONVERT_BOLD,
    FNT_CONVERT_INVERT,
    FNT_CONVERT_OUTLINE,
    FNT_CONVERT_SHADOW,
    FNT_CONVERT_SHADOW_UP,
    FNT_CONVERT_GLOW,
};

uint32_t FntConvertBlock(uint32_t block, uint32_t v) {
    // Block 3 with level 100 is entry 256 + 768 + 100 = 1124; block must be 0 to 15 to stay inside
    // the ramp.
    return FONT_RAMP_BLENDED_BLACK + 256 * block + v;
}

// Sum of the (2r + 1)^2 neighbourhood, cut at the band's edges.
uint32_t FntConvertSum(const uint8_t* band, FntSize size, uint32_t x, uint32_t y, uint32_t r) {
    // The bounds are inclusive, and size must be at least 1 by 1 or size - 1 would wrap.
    const uint32_t xa = x >= r ? x - r : 0;
    const uint32_t ya = y >= r ? y - r : 0;
    const uint32_t xb = x + r < size.x ? x + r : size.x - 1;
    const uint32_t yb = y + r < size.y ? y + r : size.y - 1;
    uint32_t sum = 0;
    for (uint32_t j = ya; j <= yb; ++j)
        for (uint32_t i = xa; i <= xb; ++i)
            sum += band[j * size.x + i];
    return sum;
}

template <uint32_t Rule> uint32_t FntConvertIndex(const uint8_t* band, FntSize size, uint32_t x, uint32_t y) {
    const uint32_t v = band[y * size.x + x];
    if constexpr (Rule == FNT_CONVERT_PLAIN) {
        return v;
    } else if constexpr (Rule == FNT_CONVERT_BOLD) {
        // Takes the stronger of the pixel and its left neighbour, which widens strokes by one
        // pixel to the right.
        const uint32_t left = x ? band[y * size.x + x - 1] : v;
        return left > v ? left : v;
    } else if constexpr (Rule == FNT_CONVERT_INVERT) {
        return 255 - v;
    } else if constexpr (Rule == FNT_CONVERT_OUTLINE) {
        const uint32_t s = FntConvertSum(band, size, x, y, 1);
        // Nine bytes sum to at most 2295. From 512 on, s / 32 would pass 15, so the last block is
        // used; a sum of 300 picks block 9.
        if (s >= 512)
            return FntConvertBlock(15, v);
        return s >= 2 ? FntConvertBlock(s / 32, v) : v;
    } else if constexpr (Rule == FNT_CONVERT_SHADOW) {
        // The shadow comes from the pixel one row up and one column left; the first row and column
        // have none. A neighbour of 200 picks block 12.
        const uint32_t n = x && y ? band[(y - 1) * size.x + x - 1] : 0;
        return n ? FntConvertBlock(n / 16, v) : v;
    } else if constexpr (Rule == FNT_CONVERT_SHADOW_UP) {
        // Mirrors the shadow rule with the neighbour on the next row and column, so the last of
        // each has none.
        const uint32_t n = x + 1 < size.x && y + 1 < size.y ? band[(y + 1) * size.x + x + 1] : 0;
        return n ? FntConvertBlock(n / 16, v) : v;
    } else {
        // The 25 bytes give at most 6375 / 12 = 531, so this too is capped at block 15. A sum of
        // 1200 gives 100, hence block 6.
        const uint32_t s = FntConvertSum(band, size, x, y, 2) / 12;
        if (s >= 256)
            return FntConvertBlock(15, v);
        return s ? FntConvertBlock(s / 16, v) : v;
    }
}

template <class P, uint32_t Rule> class CFntConvertRule final : public CFntConverter {
public:
    using CFntConverter::CFntConverter;
    void Convert(uint8_t* dest, uint32_t destPitch, const uint8_t* band, FntSize size,
                 const uint32_t* ramp) const override {
        for (uint32_t y = 0; y < size.y; ++y, dest += size_t(destPitch) * sizeof(P)) {
            for (uint32_t x = 0; x < size.x; ++x) {
                // The ramp word is cut to its low bytes for 1- and 2-byte pixels, and copied as
                // bytes so that dest needs no alignment.
                const P pixel = P(ramp[FntConvertIndex<Rule>(band, size, x, y)]);
                MemCopy(dest + x * sizeof(P), &pixel, sizeof(P));
            }
        }
    }
};

// The second 4-byte shadow converter: the same rule walking a pointer to the row above.
class CFntConvertShadowRows final : public CFntConverter {
public:
    using CFntConverter::CFntConverter;
    void Convert(uint8_t* dest, uint32_t destPitch, const uint8_t* band, FntSize size,
                 const uint32_t* ramp) const override {
        const uint8_t* above = nullptr;
        for (uint32_t y = 0; y < size.y; ++y, dest += size_t(destPitch) * 4) {
            const uint8_t* row = band + size_t(y) * size.x;
            for (uint32_t x = 0; x < size.x; ++x) {
                // above is null on the first row, which therefore gets no shadow.
                const uint32_t n = above && x ? above[x - 1] : 0;
                const uint32_t word = n ? ramp[FntConvertBlock(n / 16, row[x])] : ramp[row[x]];
                MemCopy(dest + x * 4, &word, 4);
            }
            above = row;
        }
    }
};

using FntConvertMakeProc = void (*)(void* at, uint32_t bytesPerPixel, uint32_t effects, uint32_t row);

template <class C> void FntConvertMake(void* at, uint32_t bytesPerPixel, uint32_t effects, uint32_t row) {
    // The pointer can be dropped because the constructor adds the object to the table.
    new (at) C(bytesPerPixel, effects, row);
}

template <class P, uint32_t Rule> constexpr FntConvertMakeProc FntConvertMakeRule() {
    return &FntConvertMake<CFntConvertRule<P, Rule>>;
}

struct FntConvertRow {
    uint8_t bytesPerPixel;
    uint8_t effects;
    FntConvertMakeProc make;
    // Size to allocate for the concrete class, whose type is hidden behind make.
    size_t bytes;
};

template <class P, uint32_t Rule> constexpr FntConvertRow FntConvertRowOf(uint32_t effects) {
    return {uint8_t(sizeof(P)), uint8_t(effects), FntConvertMakeRule<P, Rule>(), sizeof(CFntConvertRule<P, Rule>)};
}

// Registration order. Rows 4 and 9 repeat a key and are never found; row 14 is a
// second converter under the key of row 13 and is never found either.
const FntConvertRow s_fntConvertRows[] = {
    FntConvertRowOf<uint8_t, FNT_CONVERT_PLAIN>(0),
    FntConvertRowOf<uint16_t, FNT_CONVERT_PLAIN>(0),
    FntConvertRowOf<uint32_t, FNT_CONVERT_PLAIN>(0),
    FntConvertRowOf<uint32_t, FNT_CONVERT_PLAIN>(0),
    FntConvertRowOf<uint16_t, FNT_CONVERT_BOLD>(FONT_EFFECT_BOLD),
    FntConvertRowOf<uint8_t, FNT_CONVERT_INVERT>(FONT_EFFECT_INVERT),
    FntConvertRowOf<uint16_t, FNT_CONVERT_INVERT>(FONT_EFFECT_INVERT),
    FntConvertRowOf<uint32_t, FNT_CONVERT_INVERT>(FONT_EFFECT_INVERT),
    FntConvertRowOf<uint32_t, FNT_CONVERT_INVERT>(FONT_EFFECT_INVERT),
    FntConvertRowOf<uint16_t, FNT_CONVERT_OUTLINE>(FONT_EFFECT_OUTLINE),
    FntConvertRowOf<uint8_t, FNT_CONVERT_SHADOW>(FONT_EFFECT_SHADOW),
    FntConvertRowOf<uint16_t, FNT_CONVERT_SHADOW>(FONT_EFFECT_SHADOW),
    FntConvertRowOf<uint32_t, FNT_CONVERT_SHADOW>(FONT_EFFECT_SHADOW),
    {4, FONT_EFFECT_SHADOW, &FntConvertMake<CFntConvertShadowRows>, sizeof(CFntConvertShadowRows)},
    FntConvertRowOf<uint16_t, FNT_CONVERT_SHADOW_UP>(FONT_EFFECT_SHADOW_UP),
    FntConvertRowOf<uint16_t, FNT_CONVERT_GLOW>(FONT_EFFECT_GLOW),
};
static_assert(sizeof(s_fntConvertRows) / sizeof(s_fntConvertRows[0]) == 16);

FntConvertTable* FntConvertGetTable() {
    if (!s_fntConvertTable)
        s_fntConvertTable = new (MemAlloc(sizeof(FntConvertTable)))
            FntConvertTable(LinkOffset<CFntConverter>(&CFntConverter::m_link));
    return s_fntConvertTable;
}

} // namespace

CFntConverter::CFntConverter(uint32_t bytesPerPixel, uint32_t effects, uint32_t row)
    : CFntConverterKey(bytesPerPixel, effects), m_row(row) {
    FntConvertGetTable()->Add(this);
}

const CFntConverter* FntConvertFind(uint32_t bytesPerPixel, uint32_t effects) {
    FntConvertStartup();
    // Drops bits that choose no converter: 0x12 becomes 0x10. Combinations without a row, such as
    // bold with 4-byte pixels, fall back to the plain converter.
    effects &= FNT_CONVERT_EFFECTS;
    const CFntConverter* conv = s_fntConvertTable->Find(CFntConverterKey(bytesPerPixel, effects));
    if (!conv) {
        LogMsg(LOG_ERROR, "FontConvert(): No converter available for effects 0x%x", effects);
        conv = s_fntConvertTable->Find(CFntConverterKey(bytesPerPixel, 0));
    }
    ASSERT(conv);
    return conv;
}

uint32_t FntConvertGetCount() {
    FntConvertStartup();
    uint32_t count = 0;
    for (CFntConverter* c = s_fntConvertTable->Head(); c; c = s_fntConvertTable->Next(c))
        ++count;
    return count;
}

const CFntConverter* FntConvertGetRow(uint32_t row) {
    FntConvertStartup();
    for (CFntConverter* c = s_fntConvertTable->Head(); c; c = s_fntConvertTable->Next(c))
        if (c->m_row == row)
            return c;
    return nullptr;
}

void FntConvertStartup() {
    if (s_fntConvertTable)
        return;
    // The table's existence marks registration as done, so a converter constructed before this
    // point would stop the list from being registered.
    FntConvertGetTable();
    constexpr uint32_t count = sizeof(s_fntConvertRows) / sizeof(s_fntConvertRows[0]);
    for (uint32_t i = 0; i < count; ++i) {
        const FntConvertRow& row = s_fntConvertRows[i];
        row.make(MemAlloc(row.bytes), row.bytesPerPixel, row.effects, i + 1);
    }
}

void FontConvert(uint8_t* const* destLevels, FntSize destPosition, uint32_t destWidth,
                 const uint8_t* const* bandLevels, FntSize bandSize, uint32_t levelCount, uint32_t effects,
                 const uint32_t* ramp, uint32_t bytesPerPixel) {
    const FntSize bandDims = bandSize;
    ASSERT_MSG(destWidth >= bandDims.x, "destWidth >= bandDims.x");
    const CFntConverter* conv = FntConvertFind(bytesPerPixel, effects);
    for (uint32_t l = 0; l < levelCount; ++l) {
        // Sizes never fall below 1, so a 40 by 5 band is 5 by 1 at level 3. With destWidth 256 and
        // position (64, 32), level 2 has pitch 64 and offset 8 * 64 + 16 = 528 pixels.
        const uint32_t pitch = (destWidth >> l) ? (destWidth >> l) : 1;
        const size_t offset = size_t(destPosition.y >> l) * pitch + (destPosition.x >> l);
        const FntSize size = {(bandSize.x >> l) ? (bandSize.x >> l) : 1, (bandSize.y >> l) ? (bandSize.y >> l) : 1};
        conv->Convert(destLevels[l] + bytesPerPixel * offset, pitch, bandLevels[l], size, ramp);
    }
}
