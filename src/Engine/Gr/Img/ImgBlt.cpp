// Blit entry points and the blitter registry.
#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgReg.h"

namespace {

using CImgBltTable = TImgRegistry<CImgBlitter, ImgBltKey>;
// Null until ImgBltStartup creates it; ImgBltLookup tests for that, while ImgBltRegister uses it
// directly.
CImgBltTable* s_blitters;

// The two-pass route goes through its ARGB 8888 buffer a strip of rows at a time, so
// the buffer stays small: a large one is fresh memory on every call (page faults, and
// under Wine an unmapping when it is freed). Strips start on block rows of every format.
constexpr uint32_t BLT_STRIP_PIXELS = 4096;
// Doubles as a bit mask in IBltPrepare, so it must stay a power of two as well as a multiple of
// every format's block height.
constexpr uint32_t BLT_STRIP_MIN_ROWS = 4;

// What one call needs besides the levels: the blitters, the temporary ARGB 8888
// buffer of the two-pass route with its rows and the formats' block heights, and the
// destination's inverse palette.
struct BltWork {
    // The direct blitter when passTwo is null, otherwise the conversion from the source format to
    // ARGB 8888.
    const CImgBlitter* passOne = nullptr;
    const CImgBlitter* passTwo = nullptr;
    // Owned by the call and released in IBltFinish; stays null on the direct route and for an
    // empty area.
    uint32_t* buffer = nullptr;
    // stripRows is set only on the two-pass route, where it is at least 1; a zero would keep the
    // strip loop of IBltRun from advancing.
    uint32_t stripRows = 0, destBlockRows = 1, sourceBlockRows = 1;
    uint8_t* inverse = nullptr;
};

// Drops the palette of an unpaletted format and insists on one for a paletted format. It has to
// run before IBltPrepare, which compares the two pointers: two unpaletted formats then both have
// null and count as equal, so a same-format copy can take the direct route.
void IBltPalettes(uint32_t destFormat, const uint32_t** destPalette, uint32_t sourceFormat,
                  const uint32_t** sourcePalette) {
    if (!(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED))
        *destPalette = nullptr;
    else
        ASSERT_MSG(*destPalette, "destPalette");
    if (!(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED))
        *sourcePalette = nullptr;
    else
        ASSERT_MSG(*sourcePalette, "sourcePalette");
}

// Chooses the route and, for two passes, sizes the strip buffer. The width and height must be
// those of the largest level, since the same buffer serves the smaller ones. Palettes are compared
// by pointer, so equal colours at two addresses count as different.
void IBltPrepare(BltWork* work, uint32_t destFormat, const uint32_t* destPalette,
                 uint32_t sourceFormat, const uint32_t* sourcePalette, uint32_t bltFlags,
                 uint32_t bufferWidth, uint32_t bufferHeight) {
    ImgBltFindBlitters(destFormat, sourceFormat, bltFlags, destPalette == sourcePalette,
                       &work->passOne, &work->passTwo);
    if (!work->passTwo)
        return;
    // As many rows as fit the pixel budget, rounded down to a multiple of 4: width 300 gives 4096
    // / 300 = 13, so 12 rows. Width 2048 gives 2, which rounds to 0 and is raised to 4 on the next
    // line. The zero test avoids dividing by an empty width.
    uint32_t rows = bufferWidth ? (BLT_STRIP_PIXELS / bufferWidth) & ~(BLT_STRIP_MIN_ROWS - 1) : 0;
    rows = rows < BLT_STRIP_MIN_ROWS ? BLT_STRIP_MIN_ROWS : rows;
    // An image lower than one strip needs only its own height; a zero height keeps the full strip
    // so that the step stays positive.
    work->stripRows = rows < bufferHeight || !bufferHeight ? rows : bufferHeight;
    Coord2u block;
    work->destBlockRows = ImgFmtGetBlockDims(&block, destFormat)->y;
    work->sourceBlockRows = ImgFmtGetBlockDims(&block, sourceFormat)->y;
    const uint64_t bufferPixels = uint64_t(bufferWidth) * work->stripRows;
    // An empty rectangle gets no buffer.
    if (bufferPixels && bufferHeight) {
        ASSERT_MSG(bufferPixels * 4 < MAX_ALLOC, "bufferPixels * 4 < MAX_ALLOC");
        work->buffer = static_cast<uint32_t*>(MemAlloc(size_t(bufferPixels) * 4));
    }
}

// A null palette here means an unpaletted destination, because IBltPalettes has already cleared
// it, and no inverse is needed.
void IBltMakeInverse(BltWork* work, const uint32_t* destPalette) {
    if (destPalette)
        work->inverse = ImgPalCreateInverse(destPalette);
}

void IBltFinish(BltWork* work, uint32_t* result) {
    if (work->inverse)
        ImgPalFreeInverse(work->inverse);
    // The caller learns the number of passes taken: 1 direct, 2 through ARGB 8888.
    if (result)
        *result = work->passTwo ? 2 : 1;
    MemFree(work->buffer);
}

// Blits one level, or one rectangle of it. The dims are in pixels, while a pitch is the bytes of
// one row of blocks.
void IBltRun(const BltWork& work, uint8_t* dest, const uint32_t* destPalette, uint32_t destPitch,
             const uint8_t* source, const uint32_t* sourcePalette, uint32_t sourcePitch,
             const Coord2u& dims) {
    if (!work.passTwo) {
        work.passOne->Blit(dest, destPalette, work.inverse, destPitch, source, sourcePalette,
                           sourcePitch, dims);
        return;
    }
    auto* buffer = reinterpret_cast<uint8_t*>(work.buffer);
    // Each y is converted to a block row before it is multiplied by a pitch: at y = 4, a format
    // with 4-row blocks advances 1 pitch and one with single rows advances 4. A strip height that
    // is not a multiple of 4 occurs only when the whole height fits in one strip, so y is then
    // just 0.
    for (uint32_t y = 0; y < dims.y; y += work.stripRows) {
        const Coord2u strip = {dims.x, dims.y - y < work.stripRows ? dims.y - y : work.stripRows};
        work.passOne->Blit(buffer, nullptr, nullptr, dims.x * 4,
                           source + size_t(y / work.sourceBlockRows) * sourcePitch, sourcePalette,
                           sourcePitch, strip);
        work.passTwo->Blit(dest + size_t(y / work.destBlockRows) * destPitch, destPalette,
                           work.inverse, destPitch, buffer, nullptr, dims.x * 4, strip);
    }
}

// A block-aligned position of the rectangle's edge on one axis at the current level:
// start + n / d blocks.
struct BltEdge {
    // The fraction stays below one block (n < d), so start is the position rounded down; d is a
    // power of two.
    uint32_t start, n, d;
};

// Halves the exact position for the next level. An odd start leaves half a block, which joins the
// fraction: 5 becomes 2 + 1/2, then 1 + 1/4, then 0 + 5/8. With no fraction d is left alone, which
// keeps the numbers small.
void IBltHalve(BltEdge* edge) {
    if (edge->start & 1) {
        edge->n += edge->d;
        edge->d *= 2;
    } else if (edge->n) {
        edge->d *= 2;
    }
    edge->start /= 2;
}

bool IBltRectNotEmpty(const ImgRect& rect) {
    return rect.x1 > rect.x0 && rect.y1 > rect.y0;
}

} // namespace

// The format pair and flags form the key and must be unique. The table has to exist already, which
// is why ImgBltStartup makes it before calling the register functions.
void ImgBltRegister(CImgBlitter* blitter) {
    ASSERT_MSG(!ImgBltLookup(blitter->destFormat, blitter->sourceFormat, blitter->bltFlags),
               "!ImgBltLookup(key)");
    s_blitters->Add(blitter);
}

// Repeated calls do nothing once the table exists.
void ImgBltStartup() {
    if (s_blitters)
        return;
    s_blitters = ImgRegMake<CImgBltTable>(LinkOffset<CImgBlitter>(&CImgBlitter::m_link), 8u, 1024u);
    ImgBltConvRegister();
    ImgBltDxtReadRegister();
    ImgBltDxtWriteRegister();
}

uint32_t ImgBltGetCount() {
    return ImgRegCount(s_blitters);
}

// A miss gives null instead of an assertion: ImgBltFindBlitters relies on that to fall back to two
// passes, and ImgBltRegister to detect duplicates.
const CImgBlitter* ImgBltLookup(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags) {
    return s_blitters ? s_blitters->Find(ImgBltKey{destFormat, sourceFormat, bltFlags}) : nullptr;
}

// Prefers one direct blitter and otherwise goes through ARGB 8888. The flags go to the second pass
// alone, as only that pass touches the destination; the first is looked up with flags 0.
void ImgBltFindBlitters(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags,
                        bool palettesEqual, const CImgBlitter** passOne,
                        const CImgBlitter** passTwo) {
    *passTwo = nullptr;
    // Between different palettes a same-format copy would carry over indices that mean other
    // colours, so without blending it skips the direct blitter and is converted through ARGB 8888.
    if (destFormat != sourceFormat || (bltFlags & GR_BLT_BLEND) || palettesEqual) {
        *passOne = ImgBltLookup(destFormat, sourceFormat, bltFlags);
        if (*passOne)
            return;
    }
    *passOne = ImgBltLookup(GR_FORMAT_ARGB_8888, sourceFormat, 0);
    *passTwo = ImgBltLookup(destFormat, GR_FORMAT_ARGB_8888, bltFlags);
    // There is no third route: a pair lacking either half is a programming error, not a failure
    // reported to the caller.
    ASSERT_MSG(*passOne, "*passOne");
    ASSERT_MSG(*passTwo, "*passTwo");
}

// Computes tightly packed pitches, in bytes per row of blocks, with the width halved per level and
// held at 1 or more.
void ImgBltCalcPitches(uint32_t format, uint32_t width, uint32_t levels, uint32_t* pitches) {
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    uint32_t bits = ImgFmtGetBitCount(format);
    for (uint32_t level = 0; level < levels; ++level) {
        // A partial block takes a whole one: width 10 with 4 x 4 blocks at 4 bits per pixel rounds
        // to 12, and 12 * 4 * 4 / 8 = 24 bytes, three blocks of 8.
        uint64_t w = MathNextMultiplePow2(width, block.x);
        pitches[level] = uint32_t(w * block.y * bits / 8);
        width = width / 2 ? width / 2 : 1;
    }
}

// Converts whole levels from the top one down, with one set of blitters, buffer and inverse
// palette for all. Null pitches mean tightly packed levels.
void ImgBltLevels(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                  const uint32_t* destPitches, const uint8_t* const* sourceBits,
                  const uint32_t* sourcePalette, uint32_t sourceFormat,
                  const uint32_t* sourcePitches, const Coord2u& dims, uint32_t levels,
                  uint32_t bltFlags, uint32_t* result) {
    IBltPalettes(destFormat, &destPalette, sourceFormat, &sourcePalette);
    // The pitch arrays below have a fixed size.
    ASSERT_MSG(levels < MAX_LEVEL_COUNT, "levels < MAX_LEVEL_COUNT");
    uint32_t destOwn[MAX_LEVEL_COUNT], sourceOwn[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, dims.x, levels, destOwn);
        destPitches = destOwn;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, dims.x, levels, sourceOwn);
        sourcePitches = sourceOwn;
    }
    BltWork work;
    IBltPrepare(&work, destFormat, destPalette, sourceFormat, sourcePalette, bltFlags, dims.x,
                dims.y);
    IBltMakeInverse(&work, destPalette);
    Coord2u size = dims;
    for (uint32_t level = 0; level < levels; ++level) {
        ASSERT_MSG(destBits[level], "destBits[level]");
        ASSERT_MSG(sourceBits[level], "sourceBits[level]");
        IBltRun(work, destBits[level], destPalette, destPitches[level], sourceBits[level],
                sourcePalette, sourcePitches[level], size);
        // Sides halve separately and stop at 1: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
        size = {size.x / 2 ? size.x / 2 : 1, size.y / 2 ? size.y / 2 : 1};
    }
    IBltFinish(&work, result);
}

// Remakes the blocks of rect in one level from the level above in the same image, which must
// therefore be finished first. The rectangle is in blocks of the given level, not pixels.
void ImgBltRebuildMipRect(uint8_t* const* destBits, uint32_t destFormat, const Coord2u& destDims,
                          const uint32_t* destPitches, const Coord2u& blockDims,
                          uint32_t blockBytes, const ImgRect& rect, uint32_t level) {
    ASSERT_MSG(MathIsPow2(destDims.x), "MathIsPow2(destDims.x)");
    ASSERT_MSG(MathIsPow2(destDims.y), "MathIsPow2(destDims.y)");
    ASSERT_MSG(rect.x1 > rect.x0, "rect.x1 > rect.x0");
    ASSERT_MSG(rect.y1 > rect.y0, "rect.y1 > rect.y0");
    ASSERT_MSG(level, "level");
    uint8_t* target =
        destBits[level] + size_t(rect.x0) * blockBytes + size_t(rect.y0) * destPitches[level];
    // Block column c of this level is made from columns 2c and 2c + 1 above, hence the doubled
    // offset.
    uint8_t* upper = destBits[level - 1] +
                     2 * (size_t(rect.x0) * blockBytes + size_t(rect.y0) * destPitches[level - 1]);
    uint64_t w = uint64_t(rect.x1 - rect.x0) * blockDims.x * 2;
    uint64_t h = uint64_t(rect.y1 - rect.y0) * blockDims.y * 2;
    // A small level may not fill its block, so the area is cut to the upper level's real side. For
    // a side of 8, 4-pixel blocks and level 2, one block asks for 8 pixels, but level 1 has only
    // 4.
    if ((w << (level - 1)) > destDims.x)
        w = destDims.x >> (level - 1) ? destDims.x >> (level - 1) : 1;
    if ((h << (level - 1)) > destDims.y)
        h = destDims.y >> (level - 1) ? destDims.y >> (level - 1) : 1;
    // The two levels are handed over as a chain of their own, with the upper one as its base.
    uint8_t* levels[2] = {upper, target};
    uint32_t pitches[2] = {destPitches[level - 1], destPitches[level]};
    ImgMipGenerate(levels, destFormat, {uint32_t(w), uint32_t(h)}, pitches, 1, 2);
}

// Copies a rectangle and keeps the destination's mip levels consistent with it. While both
// positions line up, whole blocks are copied from the source's level and partly covered edge
// blocks are remade from the destination's level above; after that, the remaining levels come
// entirely from the destination.
void ImgBltRect(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const Coord2u& destPos, const Coord2u& destDims, const uint32_t* destPitches,
                const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                uint32_t sourceFormat, const ImgRect& sourceRect, const Coord2u& sourceDims,
                const uint32_t* sourcePitches, uint32_t levels, uint32_t bltFlags,
                uint32_t* result) {
    IBltPalettes(destFormat, &destPalette, sourceFormat, &sourcePalette);
    ASSERT_MSG(MathIsPow2(destDims.x), "MathIsPow2(destDims.x)");
    ASSERT_MSG(MathIsPow2(destDims.y), "MathIsPow2(destDims.y)");
    ASSERT_MSG(MathIsPow2(sourceDims.x), "MathIsPow2(sourceDims.x)");
    ASSERT_MSG(MathIsPow2(sourceDims.y), "MathIsPow2(sourceDims.y)");
    ASSERT_MSG(destPos.x <= destDims.x, "destPos.x <= destDims.x");
    ASSERT_MSG(destPos.y <= destDims.y, "destPos.y <= destDims.y");
    ASSERT_MSG(sourceRect.x0 <= sourceDims.x, "sourceRect.x0 <= sourceDims.x");
    ASSERT_MSG(sourceRect.y0 <= sourceDims.y, "sourceRect.y0 <= sourceDims.y");
    ASSERT_MSG(sourceRect.x1 >= sourceRect.x0, "sourceRect.x1 >= sourceRect.x0");
    ASSERT_MSG(sourceRect.y1 >= sourceRect.y0, "sourceRect.y1 >= sourceRect.y0");
    ASSERT_MSG(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA),
               "!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA)");
    ASSERT_MSG(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR),
               "!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & "
               "IMG_FMT_COLOR)");
    ASSERT_MSG(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) ||
                   (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA),
               "!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & "
               "IMG_FMT_ALPHA)");

    Coord2u db, sb;
    ImgFmtGetBlockDims(&db, destFormat);
    ImgFmtGetBlockDims(&sb, sourceFormat);
    // Block sides as shifts, for converting fractions of a block to pixels or to blocks of the
    // other format.
    const uint32_t sd[2] = {MathHighBitPos(db.x), MathHighBitPos(db.y)};
    const uint32_t ss[2] = {MathHighBitPos(sb.x), MathHighBitPos(sb.y)};
    uint32_t destBlockBytes = ImgFmtGetBitCount(destFormat) * db.x * db.y / 8;
    uint32_t sourceBlockBytes = ImgFmtGetBitCount(sourceFormat) * sb.x * sb.y / 8;
    ASSERT_MSG(!(destDims.x & (db.x - 1)), "!(destDims.x & destBlockMaskX)");
    ASSERT_MSG(!(destDims.y & (db.y - 1)), "!(destDims.y & destBlockMaskY)");
    ASSERT_MSG(!(sourceDims.x & (sb.x - 1)), "!(sourceDims.x & sourceBlockMaskX)");
    ASSERT_MSG(!(sourceDims.y & (sb.y - 1)), "!(sourceDims.y & sourceBlockMaskY)");

    uint32_t width = sourceRect.x1 - sourceRect.x0, height = sourceRect.y1 - sourceRect.y0;
    // Clips to the destination; the assertions on destPos keep the subtraction from wrapping.
    if (width > destDims.x - destPos.x)
        width = destDims.x - destPos.x;
    if (height > destDims.y - destPos.y)
        height = destDims.y - destPos.y;
    ImgRect destRect = {destPos.x, destPos.y, destPos.x + width, destPos.y + height};

    ASSERT_MSG(levels, "levels");
    // Checked after clipping, so the clipped ends must fall on block edges too.
    ASSERT_MSG(!(destRect.x0 & (db.x - 1)), "!(destRect.x0 & destBlockMaskX)");
    ASSERT_MSG(!(destRect.y0 & (db.y - 1)), "!(destRect.y0 & destBlockMaskY)");
    ASSERT_MSG(!(destRect.x1 & (db.x - 1)), "!(destRect.x1 & destBlockMaskX)");
    ASSERT_MSG(!(destRect.y1 & (db.y - 1)), "!(destRect.y1 & destBlockMaskY)");
    ASSERT_MSG(!(sourceRect.x0 & (sb.x - 1)), "!(sourceRect.x0 & sourceBlockMaskX)");
    ASSERT_MSG(!(sourceRect.y0 & (sb.y - 1)), "!(sourceRect.y0 & sourceBlockMaskY)");
    ASSERT_MSG(!(sourceRect.x1 & (sb.x - 1)), "!(sourceRect.x1 & sourceBlockMaskX)");
    ASSERT_MSG(!(sourceRect.y1 & (sb.y - 1)), "!(sourceRect.y1 & sourceBlockMaskY)");

    BltWork work;
    IBltPrepare(&work, destFormat, destPalette, sourceFormat, sourcePalette, bltFlags, width,
                height);
    ASSERT_MSG(levels < MAX_LEVEL_COUNT, "levels < MAX_LEVEL_COUNT");
    uint32_t destOwn[MAX_LEVEL_COUNT], sourceOwn[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, destDims.x, levels, destOwn);
        destPitches = destOwn;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, sourceDims.x, levels, sourceOwn);
        sourcePitches = sourceOwn;
    }
    IBltMakeInverse(&work, destPalette);

    // Per axis (0 x, 1 y): destination and source starts with fractions, the
    // destination's inner and outer ends, in blocks of the current level.
    BltEdge dest[2] = {{destRect.x0 / db.x, 0, 1}, {destRect.y0 / db.y, 0, 1}};
    BltEdge source[2] = {{sourceRect.x0 / sb.x, 0, 1}, {sourceRect.y0 / sb.y, 0, 1}};
    // Ends rounded down: blocks before this are fully covered by the rectangle.
    uint32_t inner[2] = {destRect.x1 / db.x, destRect.y1 / db.y};
    // Ends rounded up: this also takes in a last block that is only partly covered.
    uint32_t outer[2] = {inner[0], inner[1]};
    const uint32_t blockSide[2][2] = {{db.x, db.y}, {sb.x, sb.y}};

    uint32_t level = 0;
    for (;;) {
        uint32_t d[2], s[2];
        for (uint32_t axis = 0; axis < 2; ++axis) {
            const BltEdge& de = dest[axis];
            const BltEdge& se = source[axis];
            // An edge inside a block moves on to the next one, the first that is wholly covered.
            d[axis] = de.start + (de.n ? 1 : 0);
            s[axis] = se.start + (se.n ? 1 : 0);
            // Numerators of the gaps skipped by that rounding, over de.d and se.d; zero for an
            // edge on a block boundary.
            uint64_t gd = de.n ? de.d - de.n : 0, gs = se.n ? se.d - se.n : 0;
            uint64_t both = uint64_t(se.d) * de.d;
            // With unequal block sizes the two roundings skip different distances, so the finer
            // side moves on by the difference. Pixel 20 at level 1, 4-pixel destination blocks,
            // 1-pixel source: the destination goes from 2 1/2 to block 3, a gap of 2 pixels, and
            // the source from 10 to 12, which is the same place.
            if (ss[axis] < sd[axis])
                s[axis] += uint32_t((((se.d * gd) << (sd[axis] - ss[axis])) - de.d * gs) / both);
            else if (sd[axis] < ss[axis])
                d[axis] += uint32_t((((de.d * gs) << (ss[axis] - sd[axis])) - se.d * gd) / both);
        }
        if (d[0] >= inner[0] || d[1] >= inner[1]) {
            // Level 0 must have something to copy, so an empty rectangle fails here. At a lower
            // level it only means that no whole block is left, and the loop at the end takes over
            // from this level.
            ASSERT_MSG(level, "level");
            break;
        }
        ASSERT_MSG(destBits[level], "destBits[level]");
        ASSERT_MSG(sourceBits[level], "sourceBits[level]");
        uint8_t* to = destBits[level] + size_t(d[0]) * destBlockBytes +
                      size_t(d[1]) * destPitches[level];
        const uint8_t* from = sourceBits[level] + size_t(s[0]) * sourceBlockBytes +
                              size_t(s[1]) * sourcePitches[level];
        Coord2u dims = {(inner[0] - d[0]) * db.x, (inner[1] - d[1]) * db.y};
        IBltRun(work, to, destPalette, destPitches[level], from, sourcePalette,
                sourcePitches[level], dims);
        // At level 0 the edges lie on block boundaries, so there is no frame to remake.
        if (level) {
            // The frame between the touched and the copied blocks: top and bottom at full width,
            // then left and right between them, so no corner is done twice. It reads the level
            // above, completed in the previous round.
            const ImgRect strips[4] = {
                {dest[0].start, dest[1].start, outer[0], d[1]},
                {dest[0].start, inner[1], outer[0], outer[1]},
                {dest[0].start, d[1], d[0], inner[1]},
                {inner[0], d[1], outer[0], inner[1]},
            };
            for (const ImgRect& strip : strips) {
                if (IBltRectNotEmpty(strip))
                    ImgBltRebuildMipRect(destBits, destFormat, destDims, destPitches, db,
                                         destBlockBytes, strip, level);
            }
        }
        if (++level == levels)
            break;
        for (uint32_t axis = 0; axis < 2; ++axis) {
            IBltHalve(&dest[axis]);
            IBltHalve(&source[axis]);
            // An end at block 7 becomes 3 here and 4 in outer, so block 3 is remade, not copied.
            inner[axis] /= 2;
            outer[axis] = (outer[axis] + 1) / 2;
        }
        bool aligned = dest[0].start < inner[0] && dest[1].start < inner[1];
        for (uint32_t axis = 0; axis < 2 && aligned; ++axis) {
            uint64_t nd = dest[axis].n, dd = dest[axis].d, ns = source[axis].n, ds = source[axis].d;
            uint64_t mod = ds * dd;
            // Both fractions must name the same place within a pixel, compared over the common
            // denominator. With 1-pixel blocks, destination 2 and source 1 give 1 and 1/2 at level
            // 1, so copying stops.
            aligned = ((nd << sd[axis]) * ds) % mod == ((ns << ss[axis]) * dd) % mod;
            // The places must also agree within the finer of the two blocks. With 4-pixel blocks
            // on both sides, destination 4 and source 8 give 1/2 and 1 block at level 1: whole
            // pixels, but different places in a block.
            if (aligned && (blockSide[0][axis] > 1 || blockSide[1][axis] > 1)) {
                uint32_t up = ss[axis] < sd[axis] ? sd[axis] - ss[axis] : 0;
                uint32_t down = sd[axis] < ss[axis] ? ss[axis] - sd[axis] : 0;
                aligned = ((ds * nd) << up) % mod == ((ns * dd) << down) % mod;
            }
        }
        if (!aligned)
            break;
    }
    // Levels whose areas no longer line up are made from the destination's own level above.
    for (; level < levels; ++level) {
        // Start rounds down and outer rounds up, so the rectangle keeps at least one block per
        // axis, as ImgBltRebuildMipRect requires.
        ImgRect rect = {dest[0].start, dest[1].start, outer[0], outer[1]};
        ImgBltRebuildMipRect(destBits, destFormat, destDims, destPitches, db, destBlockBytes, rect,
                             level);
        for (uint32_t axis = 0; axis < 2; ++axis) {
            dest[axis].start /= 2;
            outer[axis] = (outer[axis] + 1) / 2;
        }
    }
    IBltFinish(&work, result);
}
