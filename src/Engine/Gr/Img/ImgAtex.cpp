/*
 * Packs the DXT mip levels of an image into one record per level and unpacks them again. A level's
 * data is a bit stream of run passes, which give many blocks one shared value, followed by the
 * block parts no pass took, stored raw. Encoder and decoder keep the same coverage byte per block,
 * so both have to run the passes in the same order with the same skip masks. ImgAtexReadHeader
 * yields the format, size and level count that ImgAtexDecode needs; ImgAtexEncode serves both
 * writers.
 */
#include "Engine/Gr/Img/ImgAtex.h"

#include "Base/Compress/CmpIo.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>

namespace {

// The first character goes into the lowest byte: D, X, T, 1 gives 0x31545844. The uint8_t casts
// keep a negative char from spreading sign bits over the other characters.
constexpr uint32_t AtexFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

struct AtexFormatInfo {
    uint32_t fourCC;
    uint32_t blockBytes;
    uint32_t alphaPass; // ATEX_FLAG_ALPHA4, ATEX_FLAG_ALPHA8 or 0 (alpha parts always raw)
    bool hasAlpha;      // an 8-byte alpha (or brightness) part at byte 0
    bool hasColor;      // an 8-byte colour part last
};

// GR_FORMAT_DXT1 .. GR_FORMAT_DXTN in order.
const AtexFormatInfo s_atexFormats[] = {
    {AtexFourCC('D', 'X', 'T', '1'), 8, 0, false, true},
    {AtexFourCC('D', 'X', 'T', '2'), 16, ATEX_FLAG_ALPHA4, true, true},
    {AtexFourCC('D', 'X', 'T', '3'), 16, ATEX_FLAG_ALPHA4, true, true},
    {AtexFourCC('D', 'X', 'T', '4'), 16, ATEX_FLAG_ALPHA8, true, true},
    {AtexFourCC('D', 'X', 'T', '5'), 16, ATEX_FLAG_ALPHA8, true, true},
    {AtexFourCC('D', 'X', 'T', 'A'), 8, ATEX_FLAG_ALPHA8, true, false},
    {AtexFourCC('D', 'X', 'T', 'L'), 16, ATEX_FLAG_ALPHA8, true, true},
    {AtexFourCC('D', 'X', 'T', 'N'), 16, 0, true, true},
};
// The table is indexed by format - GR_FORMAT_DXT1, so a new format needs its row at the matching
// place; this catches a wrong count, not a wrong order.
static_assert(GR_FORMAT_DXTN - GR_FORMAT_DXT1 + 1 == sizeof(s_atexFormats) / sizeof(s_atexFormats[0]));

// Null for formats outside the DXT range, which the decoder and the encoder answer with 0.
const AtexFormatInfo* AtexGetFormat(uint32_t format) {
    if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN)
        return nullptr;
    return &s_atexFormats[format - GR_FORMAT_DXT1];
}

// Coverage of a block while a level is read or written.
constexpr uint8_t ATEX_COVER_ALPHA = 1;
// Set once the colour part is settled; the transparent pass, the colour pass and the raw copies
// skip such blocks.
constexpr uint8_t ATEX_COVER_COLOR = 2;
// Marks the mirrored terrain blocks. The alpha passes skip by this bit, not by ATEX_COVER_ALPHA.
constexpr uint8_t ATEX_COVER_BORDER = 4;

// The longest run one code can express; 20 equal blocks become runs of 18 and 2.
constexpr uint32_t ATEX_RUN_MAX = 18;
constexpr uint32_t ATEX_TERRAIN_SIDE = 256;
constexpr uint32_t ATEX_TERRAIN_BLOCKS = ATEX_TERRAIN_SIDE / 4;
// The fully transparent three-colour block of the transparent pass.
constexpr uint32_t ATEX_TRANSPARENT_PAIR = 0xFFFE | 0xFFFFu << 16;
// Sixteen equal 3-bit indices: the index times this.
constexpr uint64_t ATEX_INDEX3_REPEAT = 0x249249249249ull;

struct AtexGeom {
    Coord2u dims;
    uint32_t blocksX, blocksY, count;
};

// Sides round up to whole blocks: a 10 x 3 level has 3 x 1 blocks, so count is 3.
AtexGeom AtexLevelGeom(const Coord2u& dims, uint32_t level) {
    AtexGeom g;
    g.dims = {ImgCalcLevelSide(dims.x, level), ImgCalcLevelSide(dims.y, level)};
    g.blocksX = (g.dims.x + 3) / 4;
    g.blocksY = (g.dims.y + 3) / 4;
    g.count = g.blocksX * g.blocksY;
    return g;
}

// Only this size gives the 64 x 64 blocks that AtexMarkBorders and AtexRebuildBorders index
// without a check of their own; both are reached through this test.
bool AtexHasBorders(uint32_t format, const Coord2u& dims) {
    return (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) && dims.x == ATEX_TERRAIN_SIDE &&
           dims.y == ATEX_TERRAIN_SIDE;
}

// The alpha and colour bits keep border blocks out of the raw copies, so they take no space in the
// record. The blocks picked here have to be those AtexRebuildBorders fills, or a block would stay
// unwritten.
void AtexMarkBorders(uint8_t* cover) {
    for (uint32_t r = 0; r < ATEX_TERRAIN_BLOCKS; ++r)
        for (uint32_t c = 0; c < ATEX_TERRAIN_BLOCKS; ++c)
            if (ImgAtexIsBorderBlock(c, r))
                cover[r * ATEX_TERRAIN_BLOCKS + c] =
                    ATEX_COVER_ALPHA | ATEX_COVER_COLOR | ATEX_COVER_BORDER;
}

// Run length codes by the top 6 bits of the stream: "1" is 1, "01" is 18, "00" and
// 4 bits v is 17 - v.
struct AtexRunCode {
    uint8_t length, bits;
};

struct AtexRunTable {
    AtexRunCode codes[64];
    constexpr AtexRunTable() : codes() {
        // The 6-bit form spans lengths 2 to 17: index 15 (001111) gives 2 and index 0 gives 17. No
        // entry has length 0, so each run read moves the decoder on.
        for (uint32_t v = 0; v < 64; ++v) {
            if (v & 32)
                codes[v] = {1, 1};
            else if (v & 16)
                codes[v] = {18, 2};
            else
                codes[v] = {uint8_t(17 - (v & 15)), 6};
        }
    }
};
constexpr AtexRunTable s_atexRunTable;

// Counts the bits taken, because the raw parts start at the next 32-bit boundary behind the stream
// and their place is worked out from bitsRead.
struct AtexBitReader {
    CCmpReader reader;
    uint64_t bitsRead = 0;

    uint32_t Read(uint32_t count) {
        bitsRead += count;
        return reader.Read(count);
    }
    // One run: its length and kind (0, 1 or 2 with two-bit kind codes, else 0 or 1).
    void ReadRun(bool twoBitKind, uint32_t* length, uint32_t* kind) {
        reader.Refill();
        // Eight bits hold the longest case, a 6-bit length and a 2-bit kind. For 00110110 the
        // index 001101 is 13, so the length is 17 - 13 = 4; the remaining 10 is kind 1 with
        // two-bit codes, and 8 bits are consumed.
        uint32_t top = reader.Peek(8);
        const AtexRunCode& code = s_atexRunTable.codes[top >> 2];
        uint32_t rest = (top << code.bits) & 0xFF;
        uint32_t kindBits = 1;
        if (!(rest & 0x80)) {
            *kind = 0;
        } else if (!twoBitKind) {
            *kind = 1;
        } else {
            *kind = rest & 0x40 ? 2 : 1;
            kindBits = 2;
        }
        *length = code.length;
        reader.Consume(code.bits + kindBits);
        bitsRead += code.bits + kindBits;
    }
};

// Hands the blocks a pass visits (no bit of skipMask in their coverage) to the runs of
// the stream; produce(block, kind) for the blocks of kind 1 and 2. A run longer than
// the blocks left is cut at the last one.
template <class Produce>
void AtexDecodeRuns(AtexBitReader& bits, const uint8_t* cover, uint32_t count, uint8_t skipMask,
                    bool twoBitKind, Produce&& produce) {
    // The number of blocks to visit is fixed before the first run, since the stream has no end
    // mark and produce changes the coverage during the loop.
    uint32_t visited = 0;
    for (uint32_t i = 0; i < count; ++i)
        visited += !(cover[i] & skipMask);
    uint32_t block = 0;
    while (visited) {
        uint32_t length, kind;
        bits.ReadRun(twoBitKind, &length, &kind);
        if (length > visited)
            length = visited;
        visited -= length;
        for (; length; --length, ++block) {
            // Stays below count, because the run was cut to the visited blocks still ahead.
            // Skipped blocks use up no run length.
            while (cover[block] & skipMask)
                ++block;
            if (kind)
                produce(block, kind);
        }
    }
}

// Raw parts read in order; what lies past the data reads as zero bytes.
struct AtexRawReader {
    const uint8_t* data;
    uint64_t pos;
    uint64_t size;

    // pos moves on even past the end, so short data still fills the blocks in order: with 6 bytes
    // left, an 8-byte part gets those 6 and two zeros, and later parts are all zero.
    void Copy(uint8_t* dest, uint32_t count) {
        if (pos + count <= size) {
            MemCopy(dest, data + pos, count);
        } else {
            uint64_t avail = pos < size ? size - pos : 0;
            if (avail)
                MemCopy(dest, data + pos, size_t(avail));
            MemZero(dest + avail, size_t(count - avail));
        }
        pos += count;
    }
};

// Mirrors a row of four 4-bit alphas: 0x1234 becomes 0x4321.
uint16_t AtexReverseNibbles(uint16_t row) {
    return uint16_t((row & 0xF) << 12 | (row & 0xF0) << 4 | (row & 0xF00) >> 4 | (row & 0xF000) >> 12);
}

// Mirrors a row of four 2-bit colour indices: 0x1B becomes 0xE4.
uint8_t AtexReverseIndices(uint8_t row) {
    return uint8_t((row & 0x3) << 6 | (row & 0xC) << 2 | (row & 0x30) >> 2 | (row & 0xC0) >> 6);
}

// Border blocks of a 64 x 64-block DXT2/DXT3 level as mirror images of the blocks
// inside them: 8 pixels of each tile edge mirror the next 8.
void AtexRebuildBorders(uint8_t* level) {
    // Works in place and in any order, because the source of a border block must not be a border
    // block itself, which the two asserts check.
    for (uint32_t r = 0; r < ATEX_TERRAIN_BLOCKS; ++r) {
        bool rowBorder = (TERRAIN_BORDERS >> (r & 31)) & 1;
        for (uint32_t c = 0; c < ATEX_TERRAIN_BLOCKS; ++c) {
            bool columnBorder = (TERRAIN_BORDERS >> (c & 31)) & 1;
            if (!rowBorder && !columnBorder)
                continue;
            // The xor reverses positions within a group of four blocks (0 with 3, 1 with 2), so a
            // border block at position 1 reads position 2. On an axis without border the position
            // stays.
            uint32_t sc = columnBorder ? c ^ 3 : c, sr = rowBorder ? r ^ 3 : r;
            ASSERT_MSG(!(1u << (sc & 31) & TERRAIN_BORDERS), "!(1 << (xSource & 31) & TERRAIN_BORDERS)");
            ASSERT_MSG(!(1u << (sr & 31) & TERRAIN_BORDERS), "!(1 << (ySource & 31) & TERRAIN_BORDERS)");
            const uint8_t* src = level + size_t(sr * ATEX_TERRAIN_BLOCKS + sc) * 16;
            uint8_t* dst = level + size_t(r * ATEX_TERRAIN_BLOCKS + c) * 16;
            // The two endpoint colours have no direction and are copied as they are; only the
            // alpha rows (bytes 0-7) and index rows (bytes 12-15) are mirrored.
            MemCopy(dst + 8, src + 8, 4);
            for (uint32_t y = 0; y < 4; ++y) {
                uint32_t from = rowBorder ? 3 - y : y;
                uint16_t alpha = uint16_t(src[2 * from] | src[2 * from + 1] << 8);
                uint8_t indices = src[12 + from];
                if (columnBorder) {
                    alpha = AtexReverseNibbles(alpha);
                    indices = AtexReverseIndices(indices);
                }
                dst[2 * y] = uint8_t(alpha);
                dst[2 * y + 1] = uint8_t(alpha >> 8);
                dst[12 + y] = indices;
            }
        }
    }
}

void AtexStorePair(uint8_t* part, uint32_t word0, uint32_t word1) {
    CmpIoStoreWord(part, word0);
    CmpIoStoreWord(part + 4, word1);
}

// The RGB a solid colour block stands for: the palette entry its indices select.
uint32_t AtexColorOfPart(const uint8_t* part) {
    uint32_t pixels[DXT_BLOCK_PIXELS];
    ImgDxtDecodeBlock(pixels, part, 1, 0);
    // One pixel is enough: callers pass blocks whose sixteen indices are equal, or a solid block
    // just encoded.
    return pixels[0];
}

// Fills all g.count blocks of dest: the passes write the parts named by runs, then the raw reader
// supplies what is still uncovered. The passes share one bit stream, so their order (transparent,
// alpha, colour) is part of the format.
void AtexDecodeLevel(const uint8_t* data, uint32_t dataBytes, uint32_t flags, uint32_t format,
                     const AtexFormatInfo& info, const AtexGeom& g, uint8_t* dest, uint8_t* cover) {
    MemZero(cover, g.count);
    bool borders = (flags & ATEX_FLAG_BORDERS) && AtexHasBorders(format, g.dims);
    if (borders)
        AtexMarkBorders(cover);
    const uint32_t blockBytes = info.blockBytes;
    const uint32_t colorOffset = info.hasAlpha ? 8 : 0;
    AtexBitReader bits;
    bits.reader.Init(data, dataBytes);

    if ((flags & ATEX_FLAG_TRANSPARENT) && format == GR_FORMAT_DXT1) {
        AtexDecodeRuns(bits, cover, g.count, ATEX_COVER_COLOR, false, [&](uint32_t block, uint32_t) {
            AtexStorePair(dest + size_t(block) * blockBytes + colorOffset, ATEX_TRANSPARENT_PAIR,
                          0xFFFFFFFF);
            // Both bits are set, so the colour pass and the raw copies leave these blocks alone.
            cover[block] |= ATEX_COVER_ALPHA | ATEX_COVER_COLOR;
        });
    }
    // Masking with info.alphaPass ignores an alpha flag that does not belong to the format.
    if ((flags & info.alphaPass & ATEX_FLAG_ALPHA4)) {
        uint32_t value = bits.Read(4);
        // Repeats the digit over the eight 4-bit alphas of a word: 0xA gives 0xAAAAAAAA.
        uint32_t fill = value * 0x11111111u;
        AtexDecodeRuns(bits, cover, g.count, ATEX_COVER_BORDER, true, [&](uint32_t block, uint32_t kind) {
            uint32_t w = kind == 1 ? 0 : fill;
            AtexStorePair(dest + size_t(block) * blockBytes, w, w);
            cover[block] |= ATEX_COVER_ALPHA;
        });
    }
    if ((flags & info.alphaPass & ATEX_FLAG_ALPHA8)) {
        uint32_t solid[2];
        ImgDxtSolidAlphaBlock(solid, bits.Read(8));
        AtexDecodeRuns(bits, cover, g.count, ATEX_COVER_BORDER, true, [&](uint32_t block, uint32_t kind) {
            uint8_t* part = dest + size_t(block) * blockBytes;
            // Endpoints of 0 with all indices 0 give every pixel alpha 0.
            if (kind == 1)
                AtexStorePair(part, 0, 0);
            else
                AtexStorePair(part, solid[0], solid[1]);
            cover[block] |= ATEX_COVER_ALPHA;
        });
    }
    if ((flags & ATEX_FLAG_COLOR) && info.hasColor) {
        uint32_t words[2];
        // Only the 24-bit colour is stored; the block is rebuilt by the same call with which the
        // encoder tried the colour out.
        ImgDxtEncodeColorBlock(words, 0xFF000000u | bits.Read(24), format == GR_FORMAT_DXT1);
        AtexDecodeRuns(bits, cover, g.count, ATEX_COVER_COLOR, false, [&](uint32_t block, uint32_t) {
            AtexStorePair(dest + size_t(block) * blockBytes + colorOffset, words[0], words[1]);
            cover[block] |= ATEX_COVER_COLOR;
        });
    }

    // Rounds the bits read up to whole 32-bit words: 33 bits put the raw parts at byte 8, and
    // without any pass they start at byte 0.
    AtexRawReader raw{data, (bits.bitsRead + 31) / 32 * 4, dataBytes};
    if (info.hasAlpha)
        for (uint32_t i = 0; i < g.count; ++i)
            if (!(cover[i] & ATEX_COVER_ALPHA))
                raw.Copy(dest + size_t(i) * blockBytes, 8);
    // The endpoint words of all uncovered blocks come first and their index words after them,
    // hence two loops instead of one 8-byte copy per block.
    if (info.hasColor) {
        for (uint32_t i = 0; i < g.count; ++i)
            if (!(cover[i] & ATEX_COVER_COLOR))
                raw.Copy(dest + size_t(i) * blockBytes + colorOffset, 4);
        for (uint32_t i = 0; i < g.count; ++i)
            if (!(cover[i] & ATEX_COVER_COLOR))
                raw.Copy(dest + size_t(i) * blockBytes + colorOffset + 4, 4);
    }
    // Has to come last, since the mirrors copy from blocks that the passes and raw parts must
    // already have filled.
    if (borders)
        AtexRebuildBorders(dest);
}

// ---- Encoding ----

uint32_t AtexRunCodeBits(uint32_t length) {
    // Has to agree with the codes AtexEncodePass writes, as its saving test relies on these sizes.
    return length == 1 ? 1 : length == ATEX_RUN_MAX ? 2 : 6;
}

// Calls sink(length, kind) for the runs over the visited blocks.
template <class Sink>
void AtexWalkRuns(const uint8_t* kinds, const uint8_t* cover, uint32_t count, uint8_t skipMask,
                  Sink&& sink) {
    uint32_t length = 0, kind = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (cover[i] & skipMask)
            continue;
        // A change of kind or a full run of 18 ends a run; skipped blocks in between do not.
        if (length && (kinds[i] != kind || length == ATEX_RUN_MAX)) {
            sink(length, kind);
            length = 0;
        }
        kind = kinds[i];
        ++length;
    }
    if (length)
        sink(length, kind);
}

// Writes the pass's section when it saves space and adds its blocks to the coverage.
bool AtexEncodePass(CCmpWriter& writer, const uint8_t* kinds, uint8_t* cover, uint32_t count,
                    uint8_t skipMask, bool twoBitKind, uint32_t value, uint32_t valueBits,
                    uint8_t coverBits) {
    // Each produced block saves an 8-byte part, 64 bits. With a 24-bit value and one match at the
    // start of 64 blocks, the runs 1, 18, 18, 18 and 9 cost 2 + 3 x 3 + 7 = 18 bits with one-bit
    // kinds; 24 + 18 = 42 is below 64, so the pass is written.
    uint64_t cost = valueBits, produced = 0;
    AtexWalkRuns(kinds, cover, count, skipMask, [&](uint32_t length, uint32_t kind) {
        cost += AtexRunCodeBits(length) + (twoBitKind && kind ? 2 : 1);
        if (kind)
            produced += length;
    });
    // Leaves stream and coverage as they were, so the blocks stay for the raw parts. A pass that
    // produces nothing ends here too.
    if (cost >= 64 * produced)
        return false;
    if (valueBits)
        writer.Put(value, valueBits);
    // Runs of kind 0 are written as well, the last one included, because the decoder reads on
    // until its visited blocks are used up. In the 6-bit form 17 - length is 0 to 15, which leaves
    // the two leading bits zero as the run table expects.
    AtexWalkRuns(kinds, cover, count, skipMask, [&](uint32_t length, uint32_t kind) {
        if (length == 1)
            writer.Put(1, 1);
        else if (length == ATEX_RUN_MAX)
            writer.Put(1, 2);
        else
            writer.Put(17 - length, 6);
        // Kind 1 goes out as 10 and kind 2 as 11, matching ReadRun.
        if (twoBitKind)
            writer.Put(kind ? kind + 1 : 0, kind ? 2 : 1);
        else
            writer.Put(kind, 1);
    });
    // The coverage changes only after the second walk; set earlier, the skip test could drop
    // blocks and the runs written would differ from those counted.
    for (uint32_t i = 0; i < count; ++i)
        if (!(cover[i] & skipMask) && kinds[i])
            cover[i] |= coverBits;
    return true;
}

// Has to be resolved to 2 or 0 before AtexEncodePass, which takes any nonzero kind as produced.
constexpr uint8_t ATEX_KIND_PENDING = 0x80;

// Whether an alpha part gives every pixel one alpha, and which: sixteen equal 4-bit
// alphas, or sixteen equal 3-bit indices of an interpolated block.
bool AtexUniformAlpha(const uint8_t* part, bool fourBit, uint32_t* alpha) {
    if (fourBit) {
        // Both halves of the first byte have to match and the byte has to repeat: eight bytes of
        // 0x77 give alpha 7.
        uint8_t b = part[0];
        if ((b >> 4) != (b & 15) || CmpIoLoadWord(part) != b * 0x01010101u ||
            CmpIoLoadWord(part + 4) != b * 0x01010101u)
            return false;
        *alpha = b & 15;
        return true;
    }
    // Collects the 48 index bits behind the two endpoint bytes; sixteen indices of 5 equal 5 x
    // ATEX_INDEX3_REPEAT. Differing indices fail even where their levels are equal, so such a
    // block stays raw.
    uint64_t indices = 0;
    for (uint32_t k = 0; k < 6; ++k)
        indices |= uint64_t(part[2 + k]) << (8 * k);
    uint32_t index = uint32_t(indices & 7);
    if (indices != index * ATEX_INDEX3_REPEAT)
        return false;
    uint32_t levels[8];
    ImgDxtAlpha8Levels(levels, part[0], part[1]);
    *alpha = levels[index];
    return true;
}

// The value among uniform blocks that first reaches the highest count (0 when none).
struct AtexValueCounter {
    uint32_t counts[256] = {};
    uint32_t best = 0, bestCount = 0;
    // Zero is not counted, since kind 1 covers it without a stored value. The sequence 200, 50,
    // 50, 200 yields 50, which reaches a count of two first.
    void Add(uint32_t value) {
        if (value && ++counts[value] > bestCount) {
            bestCount = counts[value];
            best = value;
        }
    }
};

// Returns the bytes written to out. They stay within maxBytes, the raw size of the level, because
// a pass is kept only if it takes fewer bits than the parts it removes; those are multiples of 64
// bits, which leaves room for rounding the stream up to whole words.
uint32_t AtexEncodeLevel(const uint8_t* src, uint32_t format, const AtexFormatInfo& info,
                         const AtexGeom& g, bool borders, uint8_t* out, uint32_t maxBytes,
                         uint8_t* cover, uint8_t* kinds, uint32_t* flagsOut) {
    const uint32_t blockBytes = info.blockBytes;
    const uint32_t colorOffset = info.hasAlpha ? 8 : 0;
    uint32_t flags = 0;
    MemZero(cover, g.count);
    if (borders) {
        flags |= ATEX_FLAG_BORDERS;
        AtexMarkBorders(cover);
    }
    CCmpWriter writer(out, maxBytes / 4);

    if (format == GR_FORMAT_DXT1) {
        for (uint32_t i = 0; i < g.count; ++i) {
            const uint8_t* part = src + size_t(i) * blockBytes;
            // The low half is the first endpoint, the high half the second. When the second is not
            // below the first, a DXT1 block is in three-colour mode and index 3 is transparent, so
            // indices of 0xFFFFFFFF make the whole block clear whatever its colours are.
            uint32_t pair = CmpIoLoadWord(part);
            kinds[i] = CmpIoLoadWord(part + 4) == 0xFFFFFFFF && (pair >> 16) >= (pair & 0xFFFF);
        }
        if (AtexEncodePass(writer, kinds, cover, g.count, ATEX_COVER_COLOR, false, 0, 0,
                           ATEX_COVER_ALPHA | ATEX_COVER_COLOR))
            flags |= ATEX_FLAG_TRANSPARENT;
    }

    if (info.alphaPass) {
        bool four = info.alphaPass == ATEX_FLAG_ALPHA4;
        // Kinds first: 1 for uniform blocks of alpha 0, ATEX_KIND_PENDING for the other
        // uniform ones until the value is known.
        AtexValueCounter counter;
        for (uint32_t i = 0; i < g.count; ++i) {
            kinds[i] = 0;
            if (cover[i] & ATEX_COVER_BORDER)
                continue;
            uint32_t alpha;
            if (AtexUniformAlpha(src + size_t(i) * blockBytes, four, &alpha)) {
                counter.Add(alpha);
                kinds[i] = alpha ? ATEX_KIND_PENDING : 1;
            }
        }
        // Stays 0 when no block has a uniform nonzero alpha; the pass can still pay through its
        // kind 1 blocks.
        uint32_t value = counter.best;
        if (four)
            ASSERT_MSG(value <= 0x0f, "bestAlpha <= 0x0f");
        for (uint32_t i = 0; i < g.count; ++i) {
            uint32_t alpha;
            if (kinds[i] == ATEX_KIND_PENDING)
                kinds[i] = AtexUniformAlpha(src + size_t(i) * blockBytes, four, &alpha) &&
                                   alpha == value ? 2 : 0;
        }
        if (AtexEncodePass(writer, kinds, cover, g.count, ATEX_COVER_BORDER, true, value,
                           four ? 4 : 8, ATEX_COVER_ALPHA))
            flags |= info.alphaPass;
    }

    if (info.hasColor) {
        TArray<uint32_t> colors;
        for (uint32_t i = 0; i < g.count; ++i) {
            kinds[i] = 0;
            if (cover[i] & ATEX_COVER_COLOR)
                continue;
            const uint8_t* part = src + size_t(i) * blockBytes + colorOffset;
            uint32_t indices = CmpIoLoadWord(part + 4);
            // The four values are index 0, 1, 2 or 3 repeated sixteen times; any other block is
            // not taken as solid.
            if (indices != 0 && indices != 0x55555555 && indices != 0xAAAAAAAA && indices != 0xFFFFFFFF)
                continue;
            uint32_t color = AtexColorOfPart(part);
            // Leaves out transparent DXT1 blocks, which the opaque block of the colour pass could
            // not stand for.
            if (color >> 24 == 0xFF) {
                colors.Add(color);
                kinds[i] = 1; // a candidate until the colour is chosen
            }
        }
        // Sorting brings equal colours together, so the longest run is the most frequent colour.
        // On a tie the numerically lowest wins, as only a longer run replaces it. Without
        // candidates no kind is set and AtexEncodePass declines.
        std::sort(colors.begin(), colors.end());
        uint32_t chosen = 0, bestRun = 0;
        for (uint32_t i = 0, run = 0; i < colors.Count(); ++i) {
            run = i && colors[i] == colors[i - 1] ? run + 1 : 1;
            if (run > bestRun) {
                bestRun = run;
                chosen = colors[i];
            }
        }
        for (uint32_t i = 0; i < g.count; ++i)
            if (kinds[i])
                kinds[i] = AtexColorOfPart(src + size_t(i) * blockBytes + colorOffset) == chosen;
        // The colour written is one that its own solid block reproduces.
        uint32_t refined = chosen;
        // Encoding rounds the colour, so the decoded result is fed back until it returns
        // unchanged. The limit of 32 ends the loop when the colours do not settle.
        for (uint32_t step = 0; step < 32; ++step) {
            uint32_t words[2];
            uint8_t part[8];
            ImgDxtEncodeColorBlock(words, refined, format == GR_FORMAT_DXT1);
            AtexStorePair(part, words[0], words[1]);
            uint32_t next = AtexColorOfPart(part);
            if ((next & 0xFFFFFF) == (refined & 0xFFFFFF))
                break;
            refined = next;
        }
        if (AtexEncodePass(writer, kinds, cover, g.count, ATEX_COVER_COLOR, false,
                           refined & 0xFFFFFF, 24, ATEX_COVER_COLOR))
            flags |= ATEX_FLAG_COLOR;
    }

    // Comes before BytesStored, because the raw parts are appended directly behind the finished
    // stream.
    writer.Flush();
    ASSERT_MSG(!writer.Overflowed(), "!writer.Overflowed()");
    uint8_t* pos = out + writer.BytesStored();
    if (info.hasAlpha)
        for (uint32_t i = 0; i < g.count; ++i)
            if (!(cover[i] & ATEX_COVER_ALPHA)) {
                MemCopy(pos, src + size_t(i) * blockBytes, 8);
                pos += 8;
            }
    // Same order as the raw reader in AtexDecodeLevel: alpha parts, then endpoints, then indices.
    if (info.hasColor) {
        for (uint32_t i = 0; i < g.count; ++i)
            if (!(cover[i] & ATEX_COVER_COLOR)) {
                MemCopy(pos, src + size_t(i) * blockBytes + colorOffset, 4);
                pos += 4;
            }
        for (uint32_t i = 0; i < g.count; ++i)
            if (!(cover[i] & ATEX_COVER_COLOR)) {
                MemCopy(pos, src + size_t(i) * blockBytes + colorOffset + 4, 4);
                pos += 4;
            }
    }
    *flagsOut = flags;
    return uint32_t(pos - out);
}

uint32_t AtexReadWord(const uint8_t* p) {
    return CmpIoLoadWord(p);
}

} // namespace

// Checks the header and the chain of record sizes without decoding any level. The outputs are set
// only on success; rejected data returns 0.
uint32_t ImgAtexReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                           uint32_t* levels) {
    if (!data || bytes < sizeof(AtexHeader) + sizeof(AtexLevel) + 0)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t magic = AtexReadWord(p);
    if (magic != ATEX_MAGIC && magic != ATTX_MAGIC)
        return 0;
    uint32_t fourCC = AtexReadWord(p + 4);
    uint32_t found = GR_FORMATS;
    for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f)
        if (s_atexFormats[f - GR_FORMAT_DXT1].fourCC == fourCC)
            found = f;
    if (found == GR_FORMATS)
        return 0;
    uint32_t width = uint32_t(p[8] | p[9] << 8), height = uint32_t(p[10] | p[11] << 8);
    if (!ImgFileDimsAllowed(found, {width, height}))
        return 0;

    uint32_t offset = sizeof(AtexHeader), count = 0;
    // Walks the records until they end exactly with the data or the mip chain is complete: 8 x 4
    // allows four levels, for sides 8, 4, 2 and 1. A shorter chain is accepted if its last record
    // ends the data.
    for (uint32_t n = 0; n < 32 && ((width >> n) | (height >> n)); ++n) {
        if (bytes - offset < sizeof(AtexLevel))
            return 0; // a few stray bytes after a record that does not end the file
        uint32_t recordBytes = AtexReadWord(p + offset), flags = AtexReadWord(p + offset + 4);
        // The size counts the record head too, so it has to exceed it; the upper limit keeps bytes
        // - offset from wrapping below zero.
        if (recordBytes <= sizeof(AtexLevel) || recordBytes > bytes - offset || flags >= ATEX_FLAGS_LIMIT)
            return 0;
        ++count;
        offset += recordBytes;
        if (offset == bytes)
            break;
    }
    *format = found;
    *dims = {width, height};
    *levels = count;
    return 1;
}

// Each bits[level] needs room for all blocks of that level. After a return of 0 for a bad record,
// the levels before it have already been written.
uint32_t ImgAtexDecode(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                       uint32_t levels, uint8_t* const* bits, uint32_t* palette) {
    ASSERT_MSG(!palette, "!palette");
    const AtexFormatInfo* info = AtexGetFormat(format);
    if (!info || !data || bytes < sizeof(AtexHeader) || !dims.x || !dims.y)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    TArray<uint8_t> cover;
    // Sized for level 0 and reused by the others; AtexDecodeLevel clears the entries it needs.
    cover.SetCount(AtexLevelGeom(dims, 0).count);
    uint32_t offset = sizeof(AtexHeader);
    for (uint32_t level = 0; level < levels; ++level) {
        // The first test protects the unsigned subtraction in the second.
        if (offset >= bytes || bytes - offset <= sizeof(AtexLevel))
            return 0;
        uint32_t recordBytes = AtexReadWord(p + offset), flags = AtexReadWord(p + offset + 4);
        if (recordBytes <= sizeof(AtexLevel) || recordBytes > bytes - offset)
            return 0;
        AtexGeom g = AtexLevelGeom(dims, level);
        AtexDecodeLevel(p + offset + sizeof(AtexLevel), recordBytes - uint32_t(sizeof(AtexLevel)),
                        flags, format, *info, g, bits[level], cover.Ptr());
        offset += recordBytes;
    }
    return 1;
}

uint32_t ImgAtexEncode(uint8_t* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                       uint32_t magic, TArray<uint8_t>* output) {
    ASSERT_MSG(magic == ATEX_MAGIC || magic == ATTX_MAGIC, "magic == ATEX_MAGIC || magic == ATTX_MAGIC");
    const AtexFormatInfo* info = AtexGetFormat(format);
    // The header stores each side in 16 bits, hence the limit of 65,535.
    if (!info || !levels || !dims.x || !dims.y || dims.x >= 65536 || dims.y >= 65536)
        return 0;
    // Adds up the worst case, every block raw, in 64 bits. The output is allocated at that size
    // once, so out stays valid while the levels are written, and Shrink cuts off what packing
    // saved. Up to here a return of 0 leaves output untouched.
    uint64_t total = sizeof(AtexHeader);
    for (uint32_t level = 0; level < levels; ++level)
        total += sizeof(AtexLevel) + uint64_t(AtexLevelGeom(dims, level).count) * info->blockBytes;
    if (total > 0x7FFFFFFF)
        return 0;

    TArray<uint8_t> cover, kinds;
    cover.SetCount(AtexLevelGeom(dims, 0).count);
    kinds.SetCount(cover.Count());
    output->SetCount(uint32_t(total));
    uint8_t* out = output->Ptr();
    CmpIoStoreWord(out, magic);
    CmpIoStoreWord(out + 4, info->fourCC);
    out[8] = uint8_t(dims.x);
    out[9] = uint8_t(dims.x >> 8);
    out[10] = uint8_t(dims.y);
    out[11] = uint8_t(dims.y >> 8);
    uint32_t pos = sizeof(AtexHeader);
    for (uint32_t level = 0; level < levels; ++level) {
        AtexGeom g = AtexLevelGeom(dims, level);
        uint32_t levelSize = g.count * info->blockBytes;
        // Border blocks of such a level are not stored at all: decoding yields mirrors of their
        // neighbours, whatever the source blocks held.
        bool borders = magic == ATTX_MAGIC && level == 0 && AtexHasBorders(format, g.dims);
        uint32_t flags = 0;
        uint32_t dataBytes = AtexEncodeLevel(bits[level], format, *info, g, borders,
                                             out + pos + sizeof(AtexLevel), levelSize,
                                             cover.Ptr(), kinds.Ptr(), &flags);
        uint32_t recordBytes = dataBytes + uint32_t(sizeof(AtexLevel));
        ASSERT_MSG(recordBytes <= 2 * sizeof(uint32_t) + ImgCalcLevelSize(ImgFmtGetBitCount(format),
                                                                         Coord2u{DXT_BLOCK_CX, DXT_BLOCK_CY},
                                                                         dims, level),
                   "levelInfo->bytes <= 2 * sizeof(dword) + ImgCalcLevelSize(bitCount, "
                   "Coord2u(DXT_BLOCK_CX, DXT_BLOCK_CY), dims, level)");
        // The record head is written after its data, because size and flags are known only then.
        CmpIoStoreWord(out + pos, recordBytes);
        CmpIoStoreWord(out + pos + 4, flags);
        pos += recordBytes;
    }
    output->Shrink(pos);
    return 1;
}

// The palette argument is ignored. With this magic, border blocks are stored like the rest.
uint32_t ImgAtexWrite(uint8_t* const* bits, const uint32_t*, uint32_t format, const Coord2u& dims,
                      uint32_t levels, TArray<uint8_t>* output) {
    return ImgAtexEncode(bits, format, dims, levels, ATEX_MAGIC, output);
}

// Differs from ImgAtexWrite only in the magic, which lets a 256 x 256 DXT2 or DXT3 base level
// leave out its border blocks.
uint32_t ImgAttxWrite(uint8_t* const* bits, const uint32_t*, uint32_t format, const Coord2u& dims,
                      uint32_t levels, TArray<uint8_t>* output) {
    return ImgAtexEncode(bits, format, dims, levels, ATTX_MAGIC, output);
}
