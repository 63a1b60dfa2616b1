// Image flips.
#include "Engine/Gr/Img/ImgFlip.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgReg.h"

#include <cstring>

namespace {

using CImgFlipTable = TImgRegistry<CImgFlipper, ImgFlipKey>;
// Null until ImgFlipStartup fills it. Keys pair a kind with the two flip flags. Kinds 0 to 3 are
// block layouts and 8, 16, 24 and 32 are bits per pixel, so the two groups share one table without
// clashing.
CImgFlipTable* s_flippers;

// Where an index field lies in its block: byte offset, bytes, bits per texel (a row
// of the block is four texels).
struct FlipField {
    uint32_t offset, bytes, width;
};
constexpr FlipField FLIP_COLOR = {4, 4, 2};      // of a colour block
constexpr FlipField FLIP_EXPLICIT = {0, 8, 4};   // explicit alpha block
constexpr FlipField FLIP_INTERPOLATED = {2, 6, 3}; // interpolated alpha block

// Texel (c, r) of the cols x rows corner moves to its mirror; the others stay.
uint64_t IFlipTexels(uint64_t bits, uint32_t width, const Coord2u& dims, bool flipX, bool flipY) {
    // Texels are read from bits and written to out, so a texel already moved cannot spoil its
    // partner. With width 2, a 2 x 1 corner and flipX, texel 0 goes to bit 2 and texel 1 to bit 0,
    // while texels 2 to 15 keep their values.
    uint64_t mask = (uint64_t(1) << width) - 1, out = bits;
    for (uint32_t r = 0; r < dims.y; ++r) {
        for (uint32_t c = 0; c < dims.x; ++c) {
            // The stride is four texels even for a narrower corner, because the block's own layout
            // does not shrink with dims.
            uint32_t from = (r * 4 + c) * width;
            uint32_t tc = flipX ? dims.x - 1 - c : c, tr = flipY ? dims.y - 1 - r : r;
            uint32_t to = (tr * 4 + tc) * width;
            out = (out & ~(mask << to)) | ((bits >> from) & mask) << to;
        }
    }
    return out;
}

// The same for a whole 4 x 4 block, by masks.
uint64_t IFlipWhole(uint64_t x, uint32_t width, bool flipX, bool flipY) {
    // A row is one byte here, so flipX reverses the 2-bit pairs inside each byte: 0xE4 (texels 0,
    // 1, 2, 3) becomes 0x1B. The 32-bit masks also drop whatever the left shifts push above the
    // field.
    if (width == 2) {
        if (flipX)
            x = ((x >> 6) & 0x03030303) | ((x >> 2) & 0x0C0C0C0C) | ((x << 2) & 0x30303030) |
                ((x << 6) & 0xC0C0C0C0);
        // With one byte per row, reversing the byte order reverses the rows.
        if (flipY)
            x = __builtin_bswap32(uint32_t(x));
    } else if (width == 4) {
        // A row is 16 bits, one hex digit per texel: 0x3210 becomes 0x0123.
        if (flipX)
            x = ((x >> 12) & 0x000F000F000F000Full) | ((x >> 4) & 0x00F000F000F000F0ull) |
                ((x << 4) & 0x0F000F000F000F00ull) | ((x << 12) & 0xF000F000F000F000ull);
        if (flipY)
            x = (x >> 48) | ((x >> 16) & 0xFFFF0000ull) | ((x << 16) & 0xFFFF00000000ull) | (x << 48);
    } else {
        // Width 3: a row is 12 bits and crosses byte boundaries, so the masks repeat every three
        // hex digits and flipY moves 12-bit groups instead of bytes.
        if (flipX)
            x = ((x >> 9) & 0x007007007007ull) | ((x >> 3) & 0x038038038038ull) |
                ((x << 3) & 0x1C01C01C01C0ull) | ((x << 9) & 0xE00E00E00E00ull);
        if (flipY)
            x = ((x >> 36) & 0xFFFull) | ((x >> 12) & 0xFFF000ull) | ((x << 12) & 0xFFF000000ull) |
                ((x << 36) & 0xFFF000000000ull);
    }
    return x;
}

// dims null: the whole block.
void IFlipField(uint8_t* block, const FlipField& field, const Coord2u* dims, bool flipX, bool flipY) {
    // Zeroed first because a field may fill only 4 or 6 of the 8 bytes. The copy puts texel 0 in
    // the lowest bits, which relies on a little-endian machine.
    uint64_t bits = 0;
    std::memcpy(&bits, block + field.offset, field.bytes);
    bits = dims ? IFlipTexels(bits, field.width, *dims, flipX, flipY)
                : IFlipWhole(bits, field.width, flipX, flipY);
    // Only the index bytes are written back. The end values beside them keep their order, so each
    // index still selects the same palette entry.
    std::memcpy(block + field.offset, &bits, field.bytes);
}

// Every index field of one block of the kind.
void IFlipBlock(uint32_t kind, uint8_t* block, const Coord2u* dims, bool flipX, bool flipY) {
    // In the 16-byte kinds both halves must be mirrored alike, or a texel's alpha would part from
    // its colour.
    switch (kind) {
    case 0:
        IFlipField(block, FLIP_COLOR, dims, flipX, flipY);
        break;
    case 1:
        IFlipField(block, FLIP_EXPLICIT, dims, flipX, flipY);
        IFlipField(block + 8, FLIP_COLOR, dims, flipX, flipY);
        break;
    case 2:
        IFlipField(block, FLIP_INTERPOLATED, dims, flipX, flipY);
        IFlipField(block + 8, FLIP_COLOR, dims, flipX, flipY);
        break;
    case 3:
        IFlipField(block, FLIP_INTERPOLATED, dims, flipX, flipY);
        break;
    default:
        ASSERT_NO_VALID_CASE(kind);
    }
}

// The units must not overlap and may have at most 16 bytes, the size of the largest block.
void IFlipSwap(uint8_t* a, uint8_t* b, uint32_t bytes) {
    uint8_t tmp[16];
    std::memcpy(tmp, a, bytes);
    std::memcpy(a, b, bytes);
    std::memcpy(b, tmp, bytes);
}

// Mirrors the pixels (or blocks) of rows a and b, each unit `Bytes` long, into each
// other: unit j of a ends at n - 1 - j of b when flipX, else at j. a = b reverses
// one row in place (flipX) or only mirrors the units inside.
template <uint32_t Bytes, class Inside>
void IFlipRows(uint8_t* a, uint8_t* b, uint32_t n, bool flipX, Inside inside) {
    // A row paired with itself needs its own path: the general loop would visit each unit twice
    // and undo its own work. For n = 5, units 0 and 4 and units 1 and 3 trade places, and unit 2
    // is only mirrored inside.
    if (a == b) {
        for (uint32_t j = 0; j < n; ++j)
            inside(a + size_t(j) * Bytes);
        if (flipX) {
            for (uint32_t j = 0; j < n / 2; ++j)
                IFlipSwap(a + size_t(j) * Bytes, a + size_t(n - 1 - j) * Bytes, Bytes);
        }
        return;
    }
    for (uint32_t j = 0; j < n; ++j) {
        uint8_t* pa = a + size_t(j) * Bytes;
        uint8_t* pb = b + size_t(flipX ? n - 1 - j : j) * Bytes;
        inside(pa);
        inside(pb);
        IFlipSwap(pa, pb, Bytes);
    }
}

template <uint32_t Bytes, class Inside>
void IFlipGrid(uint8_t* bits, uint32_t n, uint32_t m, uint32_t pitch, bool flipX, bool flipY,
               Inside inside) {
    if (!flipY) {
        for (uint32_t k = 0; k < m; ++k)
            IFlipRows<Bytes>(bits + size_t(k) * pitch, bits + size_t(k) * pitch, n, flipX, inside);
        return;
    }
    // Rounding up includes the middle row of an odd count, which still needs its units reversed or
    // mirrored inside. For m = 5 the pairs are 0 and 4, 1 and 3, 2 and 2.
    for (uint32_t k = 0; k < (m + 1) / 2; ++k)
        IFlipRows<Bytes>(bits + size_t(k) * pitch, bits + size_t(m - 1 - k) * pitch, n, flipX,
                         inside);
}

template <uint32_t Bytes> class CImgFlipPixels final : public CImgFlipper {
public:
    CImgFlipPixels(uint32_t flipX, uint32_t flipY) : CImgFlipper(Bytes * 8, flipX, flipY) {}
    void Flip(uint8_t* bits, const Coord2u& dims, uint32_t pitch) const override {
        IFlipGrid<Bytes>(bits, dims.x, dims.y, pitch, flipX, flipY, [](uint8_t*) {});
    }
};

template <uint32_t Kind> class CImgFlipBlocks final : public CImgFlipper {
public:
    CImgFlipBlocks(uint32_t flipX, uint32_t flipY) : CImgFlipper(Kind, flipX, flipY) {}
    void Flip(uint8_t* bits, const Coord2u& dims, uint32_t pitch) const override {
        // A partly used last block column or row is mirrored exactly as long as it
        // is not the flipped direction.
        if (flipX)
            ASSERT_MSG(!(dims.x % DXT_BLOCK_CX), "!(dims.x % DXT_BLOCK_CX)");
        if (flipY)
            ASSERT_MSG(!(dims.y % DXT_BLOCK_CY), "!(dims.y % DXT_BLOCK_CY)");
        constexpr uint32_t BYTES = Kind == 0 || Kind == 3 ? 8 : 16;
        bool fx = flipX, fy = flipY;
        // The grid counts blocks, rounded up (6 texels make 2 blocks), so pitch must be the bytes
        // of one row of blocks, not of one row of texels.
        IFlipGrid<BYTES>(bits, (dims.x + 3) / 4, (dims.y + 3) / 4, pitch, fx, fy,
                         [fx, fy](uint8_t* block) { IFlipBlock(Kind, block, nullptr, fx, fy); });
    }
};

// Both sides must be 1 to 3 texels. ImgFlip calls IFlipBlock directly instead, since its small
// levels may fill a block in one direction.
void IFlipPartialChecked(uint32_t kind, uint8_t* block, const Coord2u& dims, uint32_t flipX,
                         uint32_t flipY) {
    ASSERT_MSG(dims.x, "dims.x");
    ASSERT_MSG(dims.y, "dims.y");
    ASSERT_MSG(dims.x < DXT_BLOCK_CX, "dims.x < DXT_BLOCK_CX");
    ASSERT_MSG(dims.y < DXT_BLOCK_CY, "dims.y < DXT_BLOCK_CY");
    IFlipBlock(kind, block, &dims, flipX, flipY);
}

template <class T> void IFlipAdd(uint32_t flipX, uint32_t flipY) {
    s_flippers->Add(ImgRegMake<T>(flipX, flipY));
}

// No flipper exists for neither direction; ImgFlip returns before it would look one up.
template <class T> void IFlipAddThree() {
    IFlipAdd<T>(1, 0);
    IFlipAdd<T>(0, 1);
    IFlipAdd<T>(1, 1);
}

// Each side stops at 1, so 5 x 1 is followed by 2 x 1 and then 1 x 1.
Coord2u IFlipHalve(const Coord2u& dims) {
    return {dims.x / 2 ? dims.x / 2 : 1, dims.y / 2 ? dims.y / 2 : 1};
}

} // namespace

// Must run before ImgFlip, which asserts that its lookup succeeds. Later calls do nothing.
void ImgFlipStartup() {
    if (s_flippers)
        return;
    s_flippers = ImgRegMake<CImgFlipTable>(LinkOffset<CImgFlipper>(&CImgFlipper::m_link), 8u);
    IFlipAddThree<CImgFlipPixels<1>>();
    IFlipAddThree<CImgFlipPixels<2>>();
    IFlipAddThree<CImgFlipPixels<3>>();
    IFlipAddThree<CImgFlipPixels<4>>();
    IFlipAddThree<CImgFlipBlocks<0>>();
    IFlipAddThree<CImgFlipBlocks<1>>();
    IFlipAddThree<CImgFlipBlocks<2>>();
    IFlipAddThree<CImgFlipBlocks<3>>();
}

uint32_t ImgFlipGetCount() {
    return ImgRegCount(s_flippers);
}

const CImgFlipper* ImgFlipLookup(uint32_t kind, uint32_t flipX, uint32_t flipY) {
    return s_flippers ? s_flippers->Find(ImgFlipKey{kind, flipX, flipY}) : nullptr;
}

void ImgFlip(uint8_t* const* levels, uint32_t format, uint32_t width, uint32_t height,
             uint32_t levelCount, uint32_t flipX, uint32_t flipY) {
    // The flags are part of the lookup key, so any nonzero value has to become exactly 1.
    flipX = flipX ? 1 : 0;
    flipY = flipY ? 1 : 0;
    if (!flipX && !flipY)
        return;
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    uint32_t bitCount = ImgFmtGetBitCount(format);
    // Pixel formats use their bit count as the kind; block formats replace it below.
    uint32_t kind = bitCount;
    if (block.x > 1) {
        switch (format) {
        case GR_FORMAT_DXT1:
            kind = 0;
            break;
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3:
            kind = 1;
            break;
        case GR_FORMAT_DXT4:
        case GR_FORMAT_DXT5:
        case GR_FORMAT_DXTL:
            kind = 2;
            break;
        case GR_FORMAT_DXTA:
            kind = 3;
            break;
        default:
            ASSERT_NO_VALID_CASE(format);
        }
    }
    const CImgFlipper* fullFlip = ImgFlipLookup(kind, flipX, flipY);
    ASSERT_MSG(fullFlip, "fullFlip");

    Coord2u dims = {width, height};
    uint32_t level = 0;
    // Whole blocks only, so 16 x 16 DXT levels pass here down to 4 x 4, and 2 x 2 and 1 x 1 go to
    // the next loop. Pixel formats, with 1 x 1 blocks, finish here. level and dims carry on into
    // the later loops.
    for (; level < levelCount; ++level, dims = IFlipHalve(dims)) {
        if ((flipX && dims.x % block.x) || (flipY && dims.y % block.y))
            break;
        // Bytes in one row of blocks: DXT1 at width 16 gives 16 * 4 * 4 / 8 = 32, four blocks of 8
        // bytes. The product is taken in 64 bits so that it cannot wrap before the division.
        uint32_t pitch = uint32_t(uint64_t(MathNextMultiplePow2(dims.x, block.x)) * bitCount * block.y / 8);
        fullFlip->Flip(levels[level], dims, pitch);
    }
    // Levels of one block (up to a whole block: a 4 x 2 level mirrors exactly here).
    for (; level < levelCount; ++level, dims = IFlipHalve(dims)) {
        // A level such as 6 x 6 spans several blocks with a partly used edge. Its texels would
        // have to cross block borders, which moving indices cannot do.
        if (dims.x > block.x || dims.y > block.y)
            break;
        IFlipBlock(kind, levels[level], &dims, flipX, flipY);
    }
    if (level == levelCount)
        return;
    // The rest through ARGB 8888.
    const CImgFlipper* bufferedFlip = ImgFlipLookup(32, flipX, flipY);
    ASSERT_MSG(bufferedFlip, "bufferedFlip");
    // Sized for the largest level left; later ones are no bigger and reuse it.
    auto* buffer = static_cast<uint8_t*>(MemAlloc(size_t(dims.x) * dims.y * 4));
    for (; level < levelCount; ++level, dims = IFlipHalve(dims)) {
        uint8_t* argb[1] = {buffer};
        const uint8_t* from[1] = {levels[level]};
        ImgBltLevels(argb, nullptr, GR_FORMAT_ARGB_8888, nullptr, from, nullptr, format, nullptr,
                     dims, 1, 0, nullptr);
        bufferedFlip->Flip(buffer, dims, dims.x * 4);
        uint8_t* to[1] = {levels[level]};
        const uint8_t* back[1] = {buffer};
        // The blocks are encoded anew from the flipped pixels, so these levels may lose some
        // precision, unlike those flipped by moving indices.
        ImgBltLevels(to, nullptr, format, nullptr, back, nullptr, GR_FORMAT_ARGB_8888, nullptr,
                     dims, 1, 0, nullptr);
    }
    MemFree(buffer);
}

void ImgFlipPartialDxt1(uint8_t* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY) {
    IFlipPartialChecked(0, block, dims, flipX, flipY);
}

void ImgFlipPartialExplicit(uint8_t* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY) {
    IFlipPartialChecked(1, block, dims, flipX, flipY);
}

void ImgFlipPartialInterpolated(uint8_t* block, const Coord2u& dims, uint32_t flipX,
                                uint32_t flipY) {
    IFlipPartialChecked(2, block, dims, flipX, flipY);
}

// Touches only the 8 bytes of the alpha block, whereas the explicit and interpolated variants also
// change the colour block at byte 8.
void ImgFlipPartialDxta(uint8_t* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY) {
    IFlipPartialChecked(3, block, dims, flipX, flipY);
}
