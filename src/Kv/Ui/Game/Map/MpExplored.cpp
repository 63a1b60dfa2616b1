/*
 * Turns the explored bit set into two forms of the same soft edge. A lookup that tolerates
 * positions off the map feeds a nine-bit mask of a block and its neighbours; the mask gives four
 * corner averages, and those become either a 4 x 4 patch of alpha or the values at a mesh cell's
 * corners. Adjacent blocks average the same four bits at a shared corner, so edges meet without a
 * seam. Two further helpers work out which chunks and texels a change touches and cut the texel
 * area into one power-of-two piece per tile.
 */
#include "Kv/Ui/Game/Map/MpExplored.h"

#include "Base/Rtl/Err.h"

#include <array>
#include <cmath>
#include <cstring>

// Coordinates are signed 64-bit because callers ask for neighbours of edge blocks: block -1 must
// arrive as -1 and read as unexplored, not wrap to a huge index.
bool GmMapExploredGet(const GmMapExploredBits& bits, int64_t bx, int64_t by) {
    if (bx < 0 || by < 0 || bx >= int64_t(bits.dims.x) || by >= int64_t(bits.dims.y))
        return false;
    // Rows follow each other bit after bit, as the character client stores them; with
    // rows a multiple of 32 blocks long this is bit bx % 32 of word by x dims.x / 32 + bx / 32.
    const uint64_t bit = uint64_t(by) * bits.dims.x + uint64_t(bx);
    // The array may be shorter than dims promises, so the word index is checked separately. With
    // rows of 64 blocks, block (5, 2) is bit 133, which is bit 5 of word 4 and needs a count of at
    // least 5.
    if (bit / 32 >= bits.count)
        return false;
    return (bits.words[bit / 32] >> (bit % 32)) & 1;
}

// The mask runs row by row from the upper left neighbour, bit 0, to the lower right, bit 8; the
// block itself is bit 4.
uint32_t GmMapExploredNeighbourhood(const GmMapExploredBits& bits, int64_t bx, int64_t by) {
    if (!bits.count)
        return 0;
    uint32_t mask = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            if (GmMapExploredGet(bits, bx - 1 + c, by - 1 + r))
                mask |= 1u << (3 * r + c);
        }
    }
    return mask;
}

// Each corner averages a 2 x 2 group of mask bits, and the centre belongs to all four groups. An
// explored block with no explored neighbour therefore gets 0.25 at every corner, and a corner
// reaches 1 only when all four blocks around it are explored.
GmMapExploredCorners GmMapExploredCornerValues(uint32_t mask) {
    auto b = [mask](uint32_t k) { return float((mask >> k) & 1); };
    return {(b(0) + b(1) + b(3) + b(4)) / 4, (b(1) + b(2) + b(4) + b(5)) / 4,
            (b(3) + b(4) + b(6) + b(7)) / 4, (b(4) + b(5) + b(7) + b(8)) / 4};
}

// With only the left column explored (bits 0, 3 and 6) the left corners are 0.5 and the right ones
// 0, so each texel row holds the nibbles 7, 5, 3, 1.
uint64_t GmMapExploredBlockAlpha(uint32_t mask) {
    if (!mask)
        return 0;
    const GmMapExploredCorners k = GmMapExploredCornerValues(mask);
    uint64_t alpha = 0;
    for (uint32_t r = 0; r < DXT_BLOCK_SIZE; ++r) {
        // Texels sample at 0, 1/4, 1/2 and 3/4, never at 1: the far edge is the first texel of the
        // next block, which computes it from the same corner value.
        const float v = float(r) / 4;
        const float leftEdge = k.tl * (1 - v) + k.bl * v;
        const float rightEdge = k.tr * (1 - v) + k.br * v;
        for (uint32_t c = 0; c < DXT_BLOCK_SIZE; ++c) {
            const float u = float(c) / 4;
            const float value = leftEdge + (rightEdge - leftEdge) * u;
            // The value stays within 0 to 1, so the nibble is at most 15 and cannot spill into its
            // neighbour in the packed word. Truncation turns 0.25 into 3, since 15 x 0.25 is 3.75.
            const uint64_t nibble = uint64_t(15 * value);
            alpha |= nibble << (4 * (4 * r + c));
        }
    }
    return alpha;
}

namespace {

std::array<uint64_t, 512> MpExploredAlphaTable() {
    std::array<uint64_t, 512> table{};
    for (uint32_t mask = 0; mask < 512; ++mask)
        table[mask] = GmMapExploredBlockAlpha(mask);
    return table;
}

const std::array<uint64_t, 512> s_mpExploredAlpha = MpExploredAlphaTable();

} // namespace

uint64_t GmMapExploredBlockAlphaFast(uint32_t mask) {
    // The table has one entry for each nine-bit mask; a larger value would read past its end.
    ASSERT(mask < 512);
    return s_mpExploredAlpha[mask];
}

void GmMapExploredWriteDxt3Alpha(const GmMapExploredBits& bits, uint32_t blockLeft,
                                 uint32_t blockTop, uint32_t blockCols, uint32_t blockRows,
                                 uint8_t* image) {
    for (uint32_t r = 0; r < blockRows; ++r) {
        const int64_t by = int64_t(blockTop) + r;
        // Rolling three-row window: each step brings in one column of three bits.
        uint32_t window = 0;
        if (bits.count) {
            for (uint32_t k = 0; k < 3; ++k) {
                // The window is primed one column to the right of its final place: the column left
                // of the first block goes into column 1 and the first block's own into column 2.
                // The first shift below then moves them to columns 0 and 1.
                window |= uint32_t(GmMapExploredGet(bits, int64_t(blockLeft) - 1, by - 1 + k))
                          << (3 * k + 1);
                window |= uint32_t(GmMapExploredGet(bits, int64_t(blockLeft), by - 1 + k))
                          << (3 * k + 2);
            }
        }
        uint8_t* out = image + uint64_t(r) * blockCols * GM_MAP_DXT3_BLOCK_BYTES;
        for (uint32_t c = 0; c < blockCols; ++c, out += GM_MAP_DXT3_BLOCK_BYTES) {
            const int64_t bx = int64_t(blockLeft) + c;
            // Shifting right by one moves each row's columns left by one, but also drops column 0
            // of rows 1 and 2 into column 2 of the row before. The constant clears bits 2, 5 and
            // 8, so the OR below starts from empty places.
            window = (window >> 1) & 0b011011011;
            if (bits.count) {
                for (uint32_t k = 0; k < 3; ++k)
                    window |= uint32_t(GmMapExploredGet(bits, bx + 1, by - 1 + k)) << (3 * k + 2);
            }
            const uint64_t alpha = s_mpExploredAlpha[window];
            // Writing byte by byte from the low end gives the same layout whatever the byte order
            // of the machine.
            for (uint32_t i = 0; i < 8; ++i)
                out[i] = uint8_t(alpha >> (8 * i));
        }
    }
}

void GmMapBuildChunkVertices(const Rect2f& rect, const GmMapExploredBits& bits, Coord2u blockOrigin,
                             GmMapChunkVertex vertices[GM_MAP_CHUNK_VERTICES],
                             uint16_t indices[GM_MAP_CHUNK_INDICES]) {
    const float width = (rect.x1 - rect.x0) / GM_MAP_CHUNK_CELLS;
    const float height = (rect.y1 - rect.y0) / GM_MAP_CHUNK_CELLS;
    GmMapChunkVertex* v = vertices;
    uint16_t* index = indices;
    for (uint32_t i = 0; i < GM_MAP_CHUNK_CELLS; ++i) {
        for (uint32_t j = 0; j < GM_MAP_CHUNK_CELLS; ++j) {
            const uint32_t mask = GmMapExploredNeighbourhood(bits, int64_t(blockOrigin.x) + j,
                                                             int64_t(blockOrigin.y) + i);
            const GmMapExploredCorners k = GmMapExploredCornerValues(mask);
            const float left = rect.x0 + float(j) * width;
            const float top = -(rect.y0 + float(i) * height);
            const float u0 = float(j) / GM_MAP_CHUNK_CELLS, u1 = float(j + 1) / GM_MAP_CHUNK_CELLS;
            const float v0 = float(i) / GM_MAP_CHUNK_CELLS, v1 = float(i + 1) / GM_MAP_CHUNK_CELLS;
            // The largest index is 1,023 (16 x 16 cells of four vertices), so 16 bits are enough.
            const uint16_t b = uint16_t(v - vertices);
            *v++ = {left, top, 0, u0, v0, k.tl, k.tl};
            *v++ = {left + width, top, 0, u1, v0, k.tr, k.tr};
            *v++ = {left, top - height, 0, u0, v1, k.bl, k.bl};
            *v++ = {left + width, top - height, 0, u1, v1, k.br, k.br};
            // Two triangles split the cell along its top-left to bottom-right diagonal, both wound
            // the same way.
            for (uint16_t n : {0, 3, 2, 0, 1, 3})
                *index++ = uint16_t(b + n);
        }
    }
}

bool GmMapExploredDirtyRanges(const Rect2f& rect, float pixelsPerTexel, GmMapRangeU* chunks,
                              GmMapRangeU* texels) {
    // The rectangle comes from the window; keep every integer conversion defined.
    constexpr double limit = 1 << 30;
    // Infinite, NaN and huge values are refused before either output is written, so a false return
    // leaves both ranges untouched.
    for (float value : {rect.x0, rect.y0, rect.x1, rect.y1, pixelsPerTexel}) {
        if (!std::isfinite(value) || std::fabs(value) > limit)
            return false;
    }
    if (!(pixelsPerTexel > 0))
        return false;
    // Starts round down and ends round up after the margin is added. For x from 600 to 700 the
    // chunks run from 0 up to but not including 2; at 8 map pixels per texel the texels run from
    // 59 to 104. The ends are not clipped to the map here.
    auto chunkStart = [](float v) {
        return uint32_t(
            std::max(0.0, std::floor((double(v) - GM_MAP_CHUNK_MARGIN) / GM_MAP_CHUNK_PIXELS)));
    };
    auto chunkEnd = [](float v) {
        return uint32_t(
            std::max(0.0, std::ceil((double(v) + GM_MAP_CHUNK_MARGIN) / GM_MAP_CHUNK_PIXELS)));
    };
    *chunks = {chunkStart(rect.x0), chunkStart(rect.y0), chunkEnd(rect.x1), chunkEnd(rect.y1)};
    const double s = pixelsPerTexel;
    auto texelStart = [s](float v) {
        return uint32_t(std::floor(std::max(0.0, double(v) / s - GM_MAP_SATELLITE_MARGIN)));
    };
    auto texelEnd = [s](float v) {
        return uint32_t(std::max(0.0, std::ceil(double(v) / s + GM_MAP_SATELLITE_MARGIN)));
    };
    *texels = {texelStart(rect.x0), texelStart(rect.y0), texelEnd(rect.x1), texelEnd(rect.y1)};
    return true;
}

bool GmMapSatellitePartForTile(const GmMapRangeU& update, uint32_t tx, uint32_t ty, uint32_t tile,
                               Coord2u total, GmMapSatellitePart* part) {
    // DXT3 alpha can only be replaced in whole blocks, so the start moves down to a multiple of 4.
    const uint32_t x0 = update.x0 / DXT_BLOCK_SIZE * DXT_BLOCK_SIZE;
    const uint32_t y0 = update.y0 / DXT_BLOCK_SIZE * DXT_BLOCK_SIZE;
    const uint64_t tileX1 = uint64_t(tx) + tile, tileY1 = uint64_t(ty) + tile;
    const uint64_t left = std::max(x0, tx), top = std::max(y0, ty);
    const uint64_t right = std::min<uint64_t>(update.x1, tileX1);
    const uint64_t bottom = std::min<uint64_t>(update.y1, tileY1);
    if (left >= right || top >= bottom)
        return false;
    // The update's start is already aligned, so this in effect requires the tile's own origin to
    // lie on a block boundary.
    ASSERT_MSG(left % DXT_BLOCK_SIZE == 0, "updateRect.x0 % DXT_BLOCK_SIZE == 0");
    ASSERT_MSG(top % DXT_BLOCK_SIZE == 0, "updateRect.y0 % DXT_BLOCK_SIZE == 0");
    // Rounds a side up to a power of two, no smaller than one block and no larger than the tile:
    // with a tile of 256, 100 texels become 128 and 2 become 4.
    auto side = [tile](uint64_t extent) {
        const uint64_t power = std::bit_ceil(extent);
        return uint32_t(std::max<uint64_t>(DXT_BLOCK_SIZE, std::min<uint64_t>(power, tile)));
    };
    part->width = side(right - left);
    part->height = side(bottom - top);
    part->left = uint32_t(left);
    part->top = uint32_t(top);
    // Rounding up can push the piece past the satellite's far edge. It is shifted back and not
    // shrunk, which keeps its power-of-two side: in 512 texels, a piece at 448 of width 128 moves
    // to 384.
    if (uint64_t(part->left) + part->width > total.x)
        part->left = total.x - part->width;
    if (uint64_t(part->top) + part->height > total.y)
        part->top = total.y - part->height;
    return true;
}
