// Huffman tables of the compressed format: the symbol classes, the fixed
// code-length code, reading a table into decoding structures, and building and
// writing a length-limited table for the compressor.
#pragma once

#include "Base/Compress/CmpIo.h"

#include <cstdint>

// Alphabets.
constexpr uint32_t CMP_LITERALS = 256;
constexpr uint32_t CMP_LENGTH_CLASSES = 29;
constexpr uint32_t CMP_ALPHABET_PLAIN = 285; // literals, window-match lengths
constexpr uint32_t CMP_ALPHABET_DELTA = 314; // ... and old-source copy lengths
constexpr uint32_t CMP_DISTANCE_SYMBOLS = 32;
constexpr uint32_t CMP_DISTANCE_CLASSES = 30;
constexpr uint32_t CMP_OFFSET_SYMBOLS = 124;
constexpr uint32_t CMP_MAX_CODE_BITS = 31;
constexpr uint32_t CMP_BLOCK_UNIT = 4096;            // symbols per step of a block's count
constexpr uint32_t CMP_MAX_WINDOW_LENGTH_BASE = 255; // length minus minimum, at most

// Length classes: the base of each class (minimum not added) and its extra bits.
inline constexpr uint8_t s_baseLength[CMP_LENGTH_CLASSES] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20, 24,
    28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
inline constexpr uint8_t s_extraBitsLength[CMP_LENGTH_CLASSES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance classes: base of distance minus 1, and extra bits (30 and 31 unused).
inline constexpr uint16_t s_baseDistance[CMP_DISTANCE_SYMBOLS] = {
    0,   1,   2,   3,   4,    6,    8,    12,   16,   24,   32,   48,    64,    96,    128, 192,
    256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576, 0,   0};
inline constexpr uint8_t s_extraBitsDistance[CMP_DISTANCE_SYMBOLS] = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 0, 0};

namespace cmp_detail {
constexpr uint32_t IOffsetBase(uint32_t k) {
    return k < 4 ? k : (2 + (k & 1)) << (k / 2 - 1);
}
struct CLengthClassTable {
    uint8_t v[256];
};
constexpr CLengthClassTable ICodeLengthTable() {
    CLengthClassTable t{};
    for (uint32_t k = 0; k < CMP_LENGTH_CLASSES; ++k)
        for (uint32_t x = 0; x < (1u << s_extraBitsLength[k]); ++x)
            if (s_baseLength[k] + x < 256)
                t.v[s_baseLength[k] + x] = uint8_t(k);
    return t;
}
struct COffsetTables {
    uint32_t base[62];
    uint8_t extra[CMP_OFFSET_SYMBOLS];
};
constexpr COffsetTables IOffsetTables() {
    COffsetTables t{};
    for (uint32_t k = 0; k < 62; ++k) {
        t.base[k] = IOffsetBase(k);
        t.extra[2 * k] = t.extra[2 * k + 1] = uint8_t(k < 4 ? 0 : k / 2 - 1);
    }
    return t;
}
inline constexpr CLengthClassTable s_codeLengthTable = ICodeLengthTable();
inline constexpr COffsetTables s_offsetTables = IOffsetTables();
} // namespace cmp_detail

// (length - minimum) -> length class.
inline constexpr const uint8_t (&s_codeLength)[256] = cmp_detail::s_codeLengthTable.v;
// Old-source offsets: magnitude base by class (0..61), extra bits by symbol (class * 2 + sign).
inline constexpr const uint32_t (&s_baseDistanceDelta)[62] = cmp_detail::s_offsetTables.base;
inline constexpr const uint8_t (&s_extraBitsDistanceDelta)[CMP_OFFSET_SYMBOLS] =
    cmp_detail::s_offsetTables.extra;

// Class of a distance minus 1 or of an old-source offset magnitude (0..61).
inline uint32_t CmpHuffMagnitudeClass(uint32_t m) {
    if (m < 4)
        return m;
    uint32_t b = 31 - uint32_t(__builtin_clz(m));
    return 2 * b + ((m >> (b - 1)) & 1);
}

// ---- Decoding ---------------------------------------------------------------

// A decoding table answers a lookup of the next fastBits bits with an entry:
//   bits 0-5   bits to consume: the code's, plus the extra bits that follow it
//   bits 6-7   class: a literal or symbol (0), a window match (1), an old-source
//              copy (2), or neither (3: a long code with value 0, else corrupt)
//   bits 8-15  extra bits that follow (matches, copies, distances, offsets)
//   bits 16-31 base length with the stream's minimum added, the base distance
//              plus 1 (table B), or the symbol
// Table A's literals and the window matches joined with their distance share one
// form, so that the fast loop takes either without telling them apart: each is a
// copy of bits 16-24 bytes from the distance of the step symbol in bits 25-29.
//   literal    bits 0-5 its code's bits; class 0; bits 8-15 the byte; bits 16-24
//              1; step symbol 0 (no distance: the byte itself)
//   joined     a window match whose length code, length extra bits and distance
//              code all lie in the fast bits (CmpHuffJoinMatches): bits 0-5 count
//              everything it consumes, the distance's extra bits last; class 0;
//              bits 16-24 the length; bits 25-29 the distance symbol plus 1; bit 31
// With the extra bits counted in, a length or distance whose code came from the
// fast table is one look at the next bits: value + (next 'bits' bits AND the
// extra bits' mask). The fields sit where the decoder's shifts and masks take
// them whole: the entry itself is the shift count of what it consumes, and bits
// 8-15 the count of the extra bits.
constexpr uint32_t CMP_FAST_BITS = 11;      // table A
constexpr uint32_t CMP_FAST_BITS_SMALL = 9; // tables B, C and the code-length code
enum : uint32_t {
    CMP_ENTRY_LITERAL = 0, // table A: a literal
    CMP_ENTRY_MATCH = 2,   // table A: window match
    CMP_ENTRY_COPY = 3,    // table A: old-source copy
    CMP_ENTRY_SYMBOL = 0,  // other tables: a symbol of the alphabet
    CMP_ENTRY_LONG = 4,    // a code longer than the fast bits: CmpHuffDecodeLong
    CMP_ENTRY_CORRUPT = 5, // a symbol outside the alphabet, or no code at all
};
constexpr uint32_t CMP_ENTRY_CLASS_MASK = 3u << 6;
constexpr uint32_t CMP_ENTRY_CLASS_MATCH = 1u << 6;
inline constexpr uint32_t CmpMakeEntry(uint32_t bits, uint32_t kind, uint32_t extra,
                                       uint32_t value) {
    uint32_t cls = kind == CMP_ENTRY_MATCH ? 1 : kind == CMP_ENTRY_COPY ? 2 : kind >= 4 ? 3 : 0;
    if (kind == CMP_ENTRY_CORRUPT)
        value = 1;
    return bits | (cls << 6) | (extra << 8) | (value << 16);
}
constexpr uint32_t CMP_ENTRY_JOINED = 1u << 31;
// Bits a joined match consumes at most: two such steps and a lookup (59) fit the 63
// bits the fast loop accounts for after a refill. A match whose codes lie in the fast
// bits takes no more (11 and a distance's 13 extra bits).
constexpr uint32_t CMP_JOINED_MAX_BITS = 24;
inline constexpr uint32_t CmpMakeLiteralEntry(uint32_t bits, uint32_t byte) {
    return bits | (byte << 8) | (1u << 16);
}
inline uint32_t CmpEntryLiteral(uint32_t e) {
    return (e >> 8) & 255;
}
// Joined match: its length, and its step symbol (distance symbol plus 1).
inline uint32_t CmpEntryStepLength(uint32_t e) {
    return (e >> 16) & 511;
}
inline uint32_t CmpEntryStepSymbol(uint32_t e) {
    return (e >> 25) & 31;
}
inline uint32_t CmpEntryBits(uint32_t e) {
    return e & 63;
}
inline uint32_t CmpEntryKind(uint32_t e) {
    switch ((e >> 6) & 3) {
    case 0:
        return CMP_ENTRY_LITERAL;
    case 1:
        return CMP_ENTRY_MATCH;
    case 2:
        return CMP_ENTRY_COPY;
    default:
        return e >> 16 ? CMP_ENTRY_CORRUPT : CMP_ENTRY_LONG;
    }
}
inline uint32_t CmpEntryExtra(uint32_t e) {
    return (e >> 8) & 255;
}
inline uint32_t CmpEntryValue(uint32_t e) {
    return e >> 16;
}
// The code bits alone.
inline uint32_t CmpEntryCodeBits(uint32_t e) {
    return CmpEntryBits(e) - CmpEntryExtra(e);
}

enum ECmpTableKind : uint32_t {
    CMP_TABLE_LITLEN,   // table A
    CMP_TABLE_DISTANCE, // table B
    CMP_TABLE_OFFSET,   // table C
    CMP_TABLE_RAW,      // plain symbols (the fixed code-length code)
};

struct CCmpDecodeTable {
    uint32_t fast[1u << CMP_FAST_BITS];
    // Codes longer than the fast bits, one record per length in increasing order.
    struct Long {
        uint32_t smallest; // smallest code of the length, left-aligned to 32 bits
        uint32_t count;    // codes of the length
        uint32_t first;    // start of the length's in-range symbols in symbols[]
        uint32_t inRange;  // how many of them (the rest are outside the alphabet)
        uint32_t bits;
    } longs[CMP_MAX_CODE_BITS];
    uint32_t longCount;
    uint16_t symbols[CMP_ALPHABET_DELTA];
    // How entries are formed.
    ECmpTableKind kind;
    uint32_t fastBits; // CMP_FAST_BITS or CMP_FAST_BITS_SMALL
    uint32_t alphabet;
    // Table A: fast entries of window-match codes (CmpHuffJoinMatches passes over a
    // table with few of them).
    uint32_t matchEntries;
    // Table A: first fast entry of each window-match code, in no order (the joining
    // visits these runs alone).
    uint32_t matchRunCount;
    uint16_t matchRuns[CMP_ALPHABET_PLAIN - CMP_LITERALS];
    uint32_t windowMin; // table A: minimum window-match length
    uint32_t copyMin;   // table A: minimum old-source copy length
    // Entry of each in-range symbol with a code of no bits: the entry of a code of
    // n bits is this plus n (built once by CmpHuffInitTable, not per block).
    uint32_t templates[CMP_ALPHABET_DELTA];
};

// Sets how a table's entries are formed; before its first CmpHuffReadTable.
void CmpHuffInitTable(CCmpDecodeTable* table, ECmpTableKind kind, uint32_t fastBits,
                      uint32_t alphabet, uint32_t windowMin, uint32_t copyMin);

// Reads one table from the stream and builds its decoding structures; a
// malformed table becomes the empty table (symbol 0, no bits, for every lookup).
void CmpHuffReadTable(CCmpReader* reader, CCmpDecodeTable* table);
// Joins the window matches of table A with the distances of table B that follow
// them inside A's fast bits; after both are read for a block.
void CmpHuffJoinMatches(CCmpDecodeTable* a, const CCmpDecodeTable* b);
// Resolves a CMP_ENTRY_LONG lookup from the next 32 bits; gives the entry of a
// single symbol, or a corrupt entry when the bits are below every code.
uint32_t CmpHuffDecodeLong(const CCmpDecodeTable* table, uint32_t next32);

// ---- Encoding ---------------------------------------------------------------

constexpr uint32_t MAX_POSSIBLE_BITS = 48;

struct CCmpCode {
    uint32_t code;
    uint32_t bits;
};

// Code lengths for the given frequencies (all 0 for a table with fewer than two
// used symbols), limited to 31 bits; gives S, one more than the highest used symbol.
uint32_t CmpHuffBuildLengths(const uint32_t* freq, uint32_t count, uint8_t* lengths);
// Inverted canonical codes for the lengths of symbols 0..count-1.
void CmpHuffAssignCodes(const uint8_t* lengths, uint32_t count, CCmpCode* codes);
// Builds the code of a table from its frequencies and writes the table.
void CmpHuffWriteTable(CCmpWriter* writer, const uint32_t* freq, uint32_t count, CCmpCode* codes);
// The fixed code-length code.
const CCmpCode* CmpHuffFixedCodes();
