// The inverse palette compares each colour only with the candidates of its grid cell:
// every opaque enough entry is listed in the one or two cells per channel around it,
// and a cell that gets none takes the entry nearest to its centre.
#include "Engine/Gr/Img/ImgPal.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

constexpr uint32_t PAL_ALPHA_CANDIDATE = 128;
constexpr uint16_t PAL_END = 0xFFFF;
// At most 8 cells per entry, and one node for each cell that had none.
constexpr uint32_t PAL_MAX_NODES = 256 * 8 + IMG_PAL_GRID_CELLS;

struct PalNode {
    uint16_t next;
    uint8_t index;
};

struct PalGrid {
    uint16_t head[IMG_PAL_GRID_CELLS];
    PalNode nodes[PAL_MAX_NODES];
    uint32_t used;
};

inline uint32_t IPalChannel(uint32_t argb, uint32_t c) {
    return (argb >> (8 * c)) & 0xFF;
}

inline uint32_t IPalDistance(uint32_t argb, uint32_t r, uint32_t g, uint32_t b) {
    int32_t dr = int32_t(IPalChannel(argb, 2)) - int32_t(r);
    int32_t dg = int32_t(IPalChannel(argb, 1)) - int32_t(g);
    int32_t db = int32_t(IPalChannel(argb, 0)) - int32_t(b);
    return uint32_t(dr * dr + dg * dg + db * db);
}

void IPalPush(PalGrid* grid, uint32_t cell, uint32_t index) {
    ASSERT_MSG(grid->used < PAL_MAX_NODES, "grid->used < PAL_MAX_NODES");
    PalNode& node = grid->nodes[grid->used];
    node.index = uint8_t(index);
    node.next = grid->head[cell];
    grid->head[cell] = uint16_t(grid->used++);
}

// The grid cells a channel value of an entry lies in.
inline void IPalCellRange(uint32_t v, uint32_t* lo, uint32_t* hi) {
    *lo = v / 16 - (v > 15 ? 1 : 0);
    *hi = v / 16 - (v >= 240 ? 1 : 0);
}

// The grid cell of a widened colour channel.
inline uint32_t IPalCellOf(uint32_t v) {
    return ((v + 8) >> 4) - (v > 7 ? 1 : 0) - (v > 247 ? 1 : 0);
}

} // namespace

uint8_t* ImgPalCreateInverse(const uint32_t palette[256]) {
    auto* inverse = static_cast<uint8_t*>(MemAlloc(IMG_PAL_INVERSE_BYTES));
    auto* grid = static_cast<PalGrid*>(MemAlloc(sizeof(PalGrid)));
    grid->used = 0;
    for (uint16_t& head : grid->head)
        head = PAL_END;

    bool any = false;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t e = palette[i];
        if (IPalChannel(e, 3) < PAL_ALPHA_CANDIDATE)
            continue;
        any = true;
        uint32_t rLo, rHi, gLo, gHi, bLo, bHi;
        IPalCellRange(IPalChannel(e, 2), &rLo, &rHi);
        IPalCellRange(IPalChannel(e, 1), &gLo, &gHi);
        IPalCellRange(IPalChannel(e, 0), &bLo, &bHi);
        for (uint32_t r = rLo; r <= rHi; ++r) {
            for (uint32_t g = gLo; g <= gHi; ++g) {
                for (uint32_t b = bLo; b <= bHi; ++b)
                    IPalPush(grid, r * 225 + g * 15 + b, i);
            }
        }
    }

    if (!any) {
        MemZero(inverse, IMG_PAL_INVERSE_BYTES - 1);
    } else {
        for (uint32_t cell = IMG_PAL_GRID_CELLS; cell-- > 0;) {
            if (grid->head[cell] != PAL_END)
                continue;
            uint32_t r = 16 * (cell / 225) + 16, g = 16 * (cell / 15 % 15) + 16,
                     b = 16 * (cell % 15) + 16;
            uint32_t best = 0, bestDist = 0xFFFFFFFF;
            for (uint32_t i = 0; i < 256; ++i) {
                if (IPalChannel(palette[i], 3) < PAL_ALPHA_CANDIDATE)
                    continue;
                uint32_t dist = IPalDistance(palette[i], r, g, b);
                if (dist <= bestDist) { // the later entry on equal distances
                    bestDist = dist;
                    best = i;
                }
            }
            IPalPush(grid, cell, best);
        }
        for (uint32_t k = 0; k < 65536; ++k) {
            uint32_t r = EQ_UP(8, 5, k >> 11), g = EQ_UP(8, 6, (k >> 5) & 63), b = EQ_UP(8, 5, k & 31);
            uint32_t cell = IPalCellOf(r) * 225 + IPalCellOf(g) * 15 + IPalCellOf(b);
            uint32_t best = 0, bestDist = 0xFFFFFFFF;
            // The list runs from the highest palette index down: the last of equals wins.
            for (uint32_t n = grid->head[cell]; n != PAL_END; n = grid->nodes[n].next) {
                uint32_t index = grid->nodes[n].index;
                uint32_t dist = IPalDistance(palette[index], r, g, b);
                if (dist <= bestDist) {
                    bestDist = dist;
                    best = index;
                }
            }
            inverse[k] = uint8_t(best);
        }
    }
    MemFree(grid);

    uint32_t transparent = 0;
    for (uint32_t i = 1; i < 256; ++i) {
        if (IPalChannel(palette[i], 3) < IPalChannel(palette[transparent], 3))
            transparent = i;
    }
    inverse[IMG_PAL_INVERSE_TRANSPARENT] = uint8_t(transparent);
    return inverse;
}

void ImgPalFreeInverse(uint8_t* inverse) {
    ASSERT_MSG(inverse, "inverse");
    MemFree(inverse);
}

bool ImgPalHasAlpha(const uint32_t palette[256]) {
    for (uint32_t i = 0; i < 256; ++i) {
        if (IPalChannel(palette[i], 3) != 255)
            return true;
    }
    return false;
}
