// Huffman tables: reading a table into its decoding structures, and building a
// length-limited code for the compressor and writing it.
#include "Base/Compress/CmpHuff.h"

#include "Base/Rtl/Err.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t CORRUPT_ENTRY = CmpMakeEntry(0, CMP_ENTRY_CORRUPT, 0, 0);

// The fixed code-length code: byte values by code length (3 to 15; every other
// value has 16 bits).
struct CFixedGroup {
    uint8_t bits;
    uint8_t count;
    uint8_t values[16];
};
const CFixedGroup s_fixedGroups[] = {
    {3, 3, {8, 9, 10}},
    {4, 4, {0, 7, 11, 12}},
    {5, 4, {6, 41, 42, 224}},
    {6, 8, {4, 5, 32, 40, 43, 44, 64, 74}},
    {7, 7, {3, 13, 37, 38, 39, 72, 73}},
    {8, 6, {36, 71, 75, 76, 105, 106}},
    {9, 10, {35, 70, 96, 99, 103, 104, 136, 137, 160, 232}},
    {10, 16, {1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233}},
    {11, 13, {14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229}},
    {12, 7, {131, 134, 166, 167, 199, 202, 231}},
    {13, 6, {34, 46, 140, 196, 228, 230}},
    {14, 4, {78, 109, 198, 236}},
    {15, 8, {15, 16, 17, 141, 171, 172, 204, 234}},
};

void IFixedLengths(uint8_t* lengths) {
    std::memset(lengths, 16, 256);
    for (const CFixedGroup& g : s_fixedGroups)
        for (uint32_t i = 0; i < g.count; ++i)
            lengths[g.values[i]] = g.bits;
}

// The entry of one symbol with a code of the given bits.
inline uint32_t IEntry(const CCmpDecodeTable* t, uint32_t sym, uint32_t bits) {
    if (t->kind == CMP_TABLE_LITLEN) {
        if (sym < CMP_LITERALS)
            return CmpMakeLiteralEntry(bits, sym);
        if (sym < CMP_ALPHABET_PLAIN) {
            uint32_t k = sym - CMP_LITERALS, extra = s_extraBitsLength[k];
            return CmpMakeEntry(bits + extra, CMP_ENTRY_MATCH, extra,
                                s_baseLength[k] + t->windowMin);
        }
        if (sym < t->alphabet) {
            uint32_t k = sym - CMP_ALPHABET_PLAIN, extra = s_extraBitsLength[k];
            return CmpMakeEntry(bits + extra, CMP_ENTRY_COPY, extra, s_baseLength[k] + t->copyMin);
        }
        return CORRUPT_ENTRY;
    }
    if (sym >= t->alphabet)
        return CORRUPT_ENTRY;
    if (t->kind == CMP_TABLE_DISTANCE) {
        uint32_t extra = s_extraBitsDistance[sym];
        return CmpMakeEntry(bits + extra, CMP_ENTRY_SYMBOL, extra, s_baseDistance[sym] + 1u);
    }
    uint32_t extra = t->kind == CMP_TABLE_OFFSET ? s_extraBitsDistanceDelta[sym] : 0;
    return CmpMakeEntry(bits + extra, CMP_ENTRY_SYMBOL, extra, sym);
}

// Every lookup gives one symbol without consuming bits.
void IFillZeroBits(CCmpDecodeTable* t, uint32_t sym) {
    uint32_t e = IEntry(t, sym, 0);
    for (uint32_t i = 0; i < (1u << t->fastBits); ++i)
        t->fast[i] = e;
    t->longCount = 0;
    t->matchEntries = 0;
    t->matchRunCount = 0;
}

// lengths: code lengths of the in-range symbols 0..min(S, alphabet)-1, and
// inRangeCount their number per length 0..31; count: codes per length 1..31 over
// all S symbols. False for an over-full code.
bool IBuild(CCmpDecodeTable* t, const uint8_t* lengths, uint32_t inRangeSymbols,
            const uint32_t* inRangeCount, const uint32_t* count) {
    // Canonical first codes per length; more codes than a length holds is malformed.
    uint32_t next[CMP_MAX_CODE_BITS + 1] = {};
    uint64_t code = 0;
    uint32_t maxBits = 0;
    for (uint32_t bits = 1; bits <= CMP_MAX_CODE_BITS; ++bits) {
        code = (code + (bits > 1 ? count[bits - 1] : 0)) << 1;
        if (code + count[bits] > (uint64_t(1) << bits))
            return false;
        next[bits] = uint32_t(code);
        if (count[bits])
            maxBits = bits;
    }

    // In-range symbols grouped by length, increasing within each.
    uint32_t first[CMP_MAX_CODE_BITS + 2];
    first[0] = 0;
    for (uint32_t bits = 0; bits <= CMP_MAX_CODE_BITS; ++bits)
        first[bits + 1] = inRangeCount[bits];
    for (uint32_t bits = 1; bits <= CMP_MAX_CODE_BITS + 1; ++bits)
        first[bits] += first[bits - 1];
    uint32_t inRange[CMP_MAX_CODE_BITS + 1];
    for (uint32_t bits = 0; bits <= CMP_MAX_CODE_BITS; ++bits)
        inRange[bits] = first[bits + 1] - first[bits];
    {
        uint32_t fill[CMP_MAX_CODE_BITS + 1];
        std::memcpy(fill, first, sizeof(fill));
        for (uint32_t s = 0; s < inRangeSymbols; ++s)
            if (lengths[s])
                t->symbols[fill[lengths[s]]++] = uint16_t(s);
    }

    const uint32_t fastBits = t->fastBits, fastSize = 1u << fastBits;
    uint32_t lowestFilled = fastSize; // codes fill the entries from the top down
    t->longCount = 0;
    t->matchEntries = 0;
    t->matchRunCount = 0;
    if (t->kind == CMP_TABLE_LITLEN)
        for (uint32_t s = CMP_LITERALS; s < std::min(inRangeSymbols, CMP_ALPHABET_PLAIN); ++s)
            if (lengths[s] && lengths[s] <= fastBits)
                t->matchEntries += 1u << (fastBits - lengths[s]);
    for (uint32_t bits = 1; bits <= maxBits; ++bits) {
        uint32_t n = count[bits];
        if (!n)
            continue;
        // The j-th code of the length (j = 0 for its lowest symbol) is all ones minus
        // its canonical code.
        uint32_t top = uint32_t((uint64_t(1) << bits) - 1 - next[bits]);
        if (bits <= fastBits) {
            uint32_t shift = fastBits - bits;
            uint32_t* entries = t->fast + ((top - (n - 1)) << shift);
            // Codes from the lowest entries up: j = n - 1 down to 0.
            for (uint32_t j = n; j-- > 0;) {
                uint32_t e = j < inRange[bits] ? t->templates[t->symbols[first[bits] + j]] + bits
                                               : CORRUPT_ENTRY;
                if ((e & CMP_ENTRY_CLASS_MASK) == CMP_ENTRY_CLASS_MATCH)
                    t->matchRuns[t->matchRunCount++] = uint16_t(entries - t->fast);
                if (shift == 0) {
                    *entries++ = e;
                } else if (shift == 1) {
                    uint64_t pair = e | (uint64_t(e) << 32);
                    std::memcpy(entries, &pair, 8);
                    entries += 2;
                } else {
                    // Runs of four entries or more: four per store, eight a step.
                    uint32_t quad[4] = {e, e, e, e};
                    std::memcpy(entries, quad, 16);
                    if (shift > 2) {
                        uint32_t* const runEnd = entries + (1u << shift);
                        for (; entries < runEnd; entries += 8) {
                            std::memcpy(entries, quad, 16);
                            std::memcpy(entries + 4, quad, 16);
                        }
                    } else {
                        entries += 4;
                    }
                }
            }
            lowestFilled = (top - (n - 1)) << shift;
        } else {
            uint32_t smallest = top - (n - 1);
            CCmpDecodeTable::Long& rec = t->longs[t->longCount++];
            rec.smallest = smallest << (32 - bits);
            rec.count = n;
            rec.first = first[bits];
            rec.inRange = inRange[bits];
            rec.bits = bits;
            uint32_t shift = bits - fastBits;
            uint32_t longEntry = CmpMakeEntry(0, CMP_ENTRY_LONG, 0, 0);
            for (uint32_t i = smallest >> shift; i <= top >> shift; ++i)
                t->fast[i] = longEntry;
            lowestFilled = smallest >> shift;
        }
    }

    // Patterns without a code: symbol 0 without bits, except beside codes longer than
    // 8 bits, where the lookup of the bits below every code is corrupt data.
    uint32_t corruptPrefix = fastSize; // none
    if (maxBits > 8) {
        uint32_t smallest =
            uint32_t((uint64_t(1) << maxBits) - 1 - next[maxBits]) - (count[maxBits] - 1);
        corruptPrefix = (smallest << (32 - maxBits)) >> 24;
    }
    uint32_t zero = t->templates[0];
    for (uint32_t i = 0; i < lowestFilled; ++i)
        t->fast[i] = (i >> (fastBits - 8)) == corruptPrefix ? CORRUPT_ENTRY : zero;

    return true;
}

const CCmpDecodeTable* IFixedTable() {
    static const CCmpDecodeTable* s_table = [] {
        static CCmpDecodeTable table;
        CmpHuffInitTable(&table, CMP_TABLE_RAW, CMP_FAST_BITS_SMALL, 256, 0, 0);
        uint8_t lengths[256];
        IFixedLengths(lengths);
        uint32_t count[CMP_MAX_CODE_BITS + 1] = {};
        for (uint32_t v = 0; v < 256; ++v)
            ++count[lengths[v]];
        bool built = IBuild(&table, lengths, 256, count, count);
        ASSERT(built);
        return &table;
    }();
    return s_table;
}

// A symbol of the fixed code-length code (its table has CMP_FAST_BITS_SMALL fast bits).
uint32_t IDecodeRaw(CCmpReader* reader, const CCmpDecodeTable* t) {
    reader->Refill();
    uint32_t e = t->fast[reader->Peek(CMP_FAST_BITS_SMALL)];
    if (CmpEntryKind(e) == CMP_ENTRY_LONG)
        e = CmpHuffDecodeLong(t, reader->Peek(32));
    reader->Consume(CmpEntryBits(e));
    return CmpEntryValue(e);
}

} // namespace

void CmpHuffInitTable(CCmpDecodeTable* t, ECmpTableKind kind, uint32_t fastBits,
                      uint32_t alphabet, uint32_t windowMin, uint32_t copyMin) {
    t->kind = kind;
    t->fastBits = fastBits;
    t->alphabet = alphabet;
    t->windowMin = windowMin;
    t->copyMin = copyMin;
    for (uint32_t s = 0; s < alphabet; ++s)
        t->templates[s] = IEntry(t, s, 0);
}

typedef uint32_t IVec4 __attribute__((vector_size(16)));

void CmpHuffJoinMatches(CCmpDecodeTable* a, const CCmpDecodeTable* b) {
    // The distance code's entry is that of the bits after the match with zeros below:
    // a code of n bits (n > 0) fills an aligned run of entries, so a run at least as
    // long as the unknown bits decides it. Codes of no bits are never joined.
    // What follows a match with r bits left is the same for every match: it is worked
    // out once per r (distance bits, step symbol and flag, or 0 where it does not fit),
    // and each run of a match code takes it with its own length and bits added.
    const uint32_t fastBits = a->fastBits, size = 1u << fastBits;
    const uint32_t smallBits = b->fastBits;
    if (a->matchEntries < size / 4)
        return; // too few matches to pay
    // Table B is looked at once, for the most bits any match leaves (rMax): entry j of
    // a smaller r is entry j << (rMax - r) there, and fits where r is at least its need
    // (the distance code's bits, and what keeps the whole within CMP_JOINED_MAX_BITS).
    uint32_t rMax = 0;
    for (uint32_t m = 0; m < a->matchRunCount; ++m) {
        const uint32_t used = CmpEntryBits(a->fast[a->matchRuns[m]]);
        if (used < fastBits)
            rMax = std::max(rMax, fastBits - used);
    }
    if (!rMax)
        return;
    uint32_t look[1u << (CMP_FAST_BITS - 1)];
    uint8_t need[1u << (CMP_FAST_BITS - 1)];
    for (uint32_t j = 0; j < (1u << rMax);) {
        uint32_t d =
            b->fast[rMax <= smallBits ? j << (smallBits - rMax) : j >> (rMax - smallBits)];
        uint32_t dBits = CmpEntryBits(d), dCode = dBits - CmpEntryExtra(d);
        uint32_t over = dBits + fastBits > CMP_JOINED_MAX_BITS
                            ? dBits + fastBits - CMP_JOINED_MAX_BITS
                            : 0;
        bool joins = !(d & CMP_ENTRY_CLASS_MASK) && dCode;
        uint8_t n = joins ? uint8_t(std::max(dCode, over)) : 255;
        uint32_t v = dBits | ((CmpHuffMagnitudeClass(CmpEntryValue(d) - 1) + 1) << 25) |
                     CMP_ENTRY_JOINED;
        // A code of dCode bits is the same for the aligned run of j it begins.
        uint32_t stop = j + (joins && dCode <= rMax ? 1u << (rMax - dCode) : 1);
        for (; j < stop; ++j)
            need[j] = n, look[j] = v;
    }
    uint32_t after[1u << CMP_FAST_BITS]; // r bits left: entries [2^r, 2^(r+1))
    uint32_t made = 0;                   // bit r: entries for r made
    for (uint32_t m = 0; m < a->matchRunCount; ++m) {
        const uint32_t i = a->matchRuns[m];
        const uint32_t e = a->fast[i];
        const uint32_t used = CmpEntryBits(e);
        if (used >= fastBits)
            continue;
        const uint32_t r = fastBits - used;
        uint32_t* const tail = after + (1u << r);
        if (!(made & (1u << r))) {
            made |= 1u << r;
            const uint32_t step = rMax - r;
            for (uint32_t j = 0; j < (1u << r); ++j)
                tail[j] = need[j << step] <= r ? look[j << step] : 0;
        }
        // The code's run holds one stretch of 2^r entries per value of the length's
        // extra bits.
        const uint32_t run = 1u << (fastBits - (used - CmpEntryExtra(e)));
        uint32_t length = CmpEntryValue(e);
        for (uint32_t* p = a->fast + i; p < a->fast + i + run; p += 1u << r, ++length) {
            uint32_t add = used | (length << 16);
            uint32_t j = 0;
            for (; j + 4 <= (1u << r); j += 4) {
                // Four at a time without a branch: a stretch has up to 2^10 entries.
                IVec4 v, m;
                std::memcpy(&v, tail + j, 16);
                m = (IVec4)(v != 0);
                v = ((v + add) & m) | (e & ~m);
                std::memcpy(p + j, &v, 16);
            }
            for (; j < (1u << r); ++j)
                p[j] = tail[j] ? tail[j] + add : e;
        }
    }
}

uint32_t CmpHuffDecodeLong(const CCmpDecodeTable* t, uint32_t next32) {
    for (uint32_t n = 0; n < t->longCount; ++n) {
        const CCmpDecodeTable::Long& rec = t->longs[n];
        if (next32 < rec.smallest)
            continue;
        uint32_t fromSmallest = (next32 - rec.smallest) >> (32 - rec.bits);
        if (fromSmallest >= rec.count)
            return CORRUPT_ENTRY;
        uint32_t j = rec.count - 1 - fromSmallest;
        if (j >= rec.inRange)
            return CORRUPT_ENTRY;
        uint32_t e = IEntry(t, t->symbols[rec.first + j], rec.bits);
        return e;
    }
    return CORRUPT_ENTRY;
}

void CmpHuffReadTable(CCmpReader* stream, CCmpDecodeTable* t) {
    const CCmpDecodeTable* fixed = IFixedTable();
    // A copy of the reader, kept in registers: the lengths' byte stores could alias it.
    CCmpReader copy = *stream;
    CCmpReader* const reader = &copy;
    uint32_t symbolCount = reader->Read(16);
    uint32_t inRangeSymbols = std::min(symbolCount, t->alphabet);
    // Runs are written eight bytes at a time, ending at the run's end: the bytes before
    // the run belong to runs read later, which write them again. Eight bytes in front
    // take what falls before symbol 0.
    uint8_t padded[8 + CMP_ALPHABET_DELTA];
    uint8_t* const lengths = padded + 8;
    uint32_t count[CMP_MAX_CODE_BITS + 1] = {};
    uint32_t inRangeCount[CMP_MAX_CODE_BITS + 1] = {};
    uint32_t entered = 0;
    uint32_t left = symbolCount;
    while (left) {
        uint32_t v = IDecodeRaw(reader, fixed);
        uint32_t bits = v & 31;
        uint32_t repeat = (v >> 5) + 1;
        if (repeat > left) {
            *stream = copy;
            IFillZeroBits(t, 0); // malformed: the empty table
            return;
        }
        uint32_t runEnd = std::min(left, inRangeSymbols);
        if (runEnd > left - repeat) {
            uint64_t run = uint64_t(bits) * 0x0101010101010101ull;
            std::memcpy(lengths + int32_t(runEnd) - 8, &run, 8);
            inRangeCount[bits] += runEnd - (left - repeat);
        }
        // Zero lengths enter nothing, except in a table of one symbol.
        if (bits || symbolCount == 1) {
            count[bits] += repeat;
            entered += repeat;
        }
        left -= repeat;
    }
    *stream = copy;
    if (!symbolCount) {
        IFillZeroBits(t, 0);
    } else if (!entered) {
        IFillZeroBits(t, symbolCount - 1); // the only symbol, with a zero-bit code
    } else if (count[0]) {
        IFillZeroBits(t, 0); // one symbol entered with length 0
    } else if (!IBuild(t, lengths, inRangeSymbols, inRangeCount, count)) {
        IFillZeroBits(t, 0);
    }
}

// ---- Encoding ---------------------------------------------------------------

uint32_t CmpHuffBuildLengths(const uint32_t* freq, uint32_t count, uint8_t* lengths) {
    uint32_t symbolCount = count;
    while (symbolCount && !freq[symbolCount - 1])
        --symbolCount;
    std::memset(lengths, 0, count);

    // Used symbols by decreasing frequency, ties by increasing number.
    uint16_t sorted[CMP_ALPHABET_DELTA > 256 ? CMP_ALPHABET_DELTA : 256];
    ASSERT(count <= sizeof(sorted) / sizeof(sorted[0]));
    uint32_t n = 0;
    for (uint32_t s = 0; s < symbolCount; ++s)
        if (freq[s])
            sorted[n++] = uint16_t(s);
    std::sort(sorted, sorted + n, [freq](uint16_t a, uint16_t b) {
        return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
    });
    if (n < 2)
        return symbolCount; // the one symbol, if any, has a zero-bit code

    // Huffman tree in one array: leaves in increasing frequency merged in order,
    // every new node no lighter than the ones before it.
    uint64_t weight[2 * CMP_ALPHABET_DELTA];
    int32_t child[2 * CMP_ALPHABET_DELTA]; // first child; -1 for a leaf
    uint32_t nodes = 0, nextLeaf = 0, merge = 0;
    auto leafWeight = [&](uint32_t i) { return uint64_t(freq[sorted[n - 1 - i]]); };
    while (nodes < 2 * n - 1) {
        bool takeLeaf = nextLeaf < n && (nodes - merge < 2 ||
                                         leafWeight(nextLeaf) <= weight[merge] + weight[merge + 1]);
        if (takeLeaf) {
            weight[nodes] = leafWeight(nextLeaf++);
            child[nodes++] = -1;
        } else {
            weight[nodes] = weight[merge] + weight[merge + 1];
            child[nodes++] = int32_t(merge);
            merge += 2;
        }
    }
    uint32_t groupCount[MAX_POSSIBLE_BITS + 1] = {};
    uint8_t depth[2 * CMP_ALPHABET_DELTA];
    depth[nodes - 1] = 0;
    for (uint32_t i = nodes; i-- > 0;) {
        if (child[i] >= 0) {
            depth[child[i]] = depth[child[i] + 1] = uint8_t(depth[i] + 1);
        } else {
            uint32_t bitCount = depth[i];
            ASSERT_MSG(bitCount < MAX_POSSIBLE_BITS, "bitCount < MAX_POSSIBLE_BITS");
            ++groupCount[bitCount];
        }
    }

    // Limit to 31 bits: move pairs of the deepest leaves up, splitting a shallower leaf.
    for (uint32_t i = MAX_POSSIBLE_BITS; i > CMP_MAX_CODE_BITS; --i) {
        while (groupCount[i]) {
            uint32_t j = i - 2;
            while (!groupCount[j])
                --j;
            groupCount[i] -= 2;
            groupCount[i - 1] += 1;
            groupCount[j + 1] += 2;
            groupCount[j] -= 1;
        }
    }
    ASSERT(!groupCount[0]);

    // More frequent symbols get the shorter codes.
    uint32_t k = 0;
    for (uint32_t bits = 1; bits <= CMP_MAX_CODE_BITS; ++bits)
        for (uint32_t c = 0; c < groupCount[bits]; ++c)
            lengths[sorted[k++]] = uint8_t(bits);
    return symbolCount;
}

void CmpHuffAssignCodes(const uint8_t* lengths, uint32_t count, CCmpCode* codes) {
    uint32_t perLength[CMP_MAX_CODE_BITS + 1] = {};
    for (uint32_t s = 0; s < count; ++s)
        ++perLength[lengths[s]];
    perLength[0] = 0;
    uint32_t next[CMP_MAX_CODE_BITS + 1] = {};
    uint32_t code = 0;
    for (uint32_t bits = 1; bits <= CMP_MAX_CODE_BITS; ++bits) {
        code = (code + perLength[bits - 1]) << 1;
        next[bits] = code;
    }
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t bits = lengths[s];
        codes[s].bits = bits;
        codes[s].code = bits ? uint32_t((uint64_t(1) << bits) - 1 - next[bits]++) : 0;
    }
}

const CCmpCode* CmpHuffFixedCodes() {
    static const CCmpCode* s_codes = [] {
        static CCmpCode codes[256];
        uint8_t lengths[256];
        IFixedLengths(lengths);
        CmpHuffAssignCodes(lengths, 256, codes);
        return codes;
    }();
    return s_codes;
}

void CmpHuffWriteTable(CCmpWriter* writer, const uint32_t* freq, uint32_t count, CCmpCode* codes) {
    uint8_t lengths[CMP_ALPHABET_DELTA];
    uint32_t symbolCount = CmpHuffBuildLengths(freq, count, lengths);
    CmpHuffAssignCodes(lengths, count, codes);
    const CCmpCode* fixed = CmpHuffFixedCodes();
    writer->Put(symbolCount, 16);
    // Runs of up to 8 equal lengths, from the highest symbol down.
    uint32_t s = symbolCount;
    while (s) {
        uint32_t bits = lengths[s - 1];
        uint32_t run = 1;
        while (run < 8 && run < s && lengths[s - 1 - run] == bits)
            ++run;
        const CCmpCode& c = fixed[bits | ((run - 1) << 5)];
        writer->Put(c.code, c.bits);
        s -= run;
    }
}
