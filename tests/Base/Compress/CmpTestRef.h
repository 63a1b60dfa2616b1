// Independent model of the compressed format for tests and the fuzz targets: a
// bit-at-a-time reader, tables looked up through an 8-bit first level and
// per-length records for longer codes, and a decoder that records every block
// and symbol. Slow and literal on purpose; shares no code with the codec.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace cmpref {

// ---- Writing streams by hand --------------------------------------------------

class CBitWriter {
public:
    // Writes the low bits of value, highest first, filling each 32-bit word from its top bit down;
    // a new word starts only when the last is full. Put(5, 3) on an empty writer gives the word
    // 0xA0000000.
    void Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            if (m_used == 32 * m_words.size())
                m_words.push_back(0);
            if ((value >> i) & 1)
                m_words.back() |= 1u << (31 - m_used % 32);
            ++m_used;
        }
    }
    uint32_t BitCount() const { return m_used; }
    // Each word goes out low byte first, as CBitReader::Word expects. The size is a multiple of
    // four, and unused low bits of the last word are zero.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(m_words.size() * 4);
        for (size_t i = 0; i < m_words.size(); ++i)
            for (int k = 0; k < 4; ++k)
                b[i * 4 + k] = uint8_t(m_words[i] >> (8 * k));
        return b;
    }

private:
    std::vector<uint32_t> m_words;
    uint32_t m_used = 0;
};

// Fixed code-length code, as listed: byte values by length; the rest have 16 bits.
inline std::vector<uint8_t> FixedLengths() {
    static const std::vector<std::vector<int>> groups = {
        {3, 8, 9, 10},
        {4, 0, 7, 11, 12},
        {5, 6, 41, 42, 224},
        {6, 4, 5, 32, 40, 43, 44, 64, 74},
        {7, 3, 13, 37, 38, 39, 72, 73},
        {8, 36, 71, 75, 76, 105, 106},
        {9, 35, 70, 96, 99, 103, 104, 136, 137, 160, 232},
        {10, 1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233},
        {11, 14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229},
        {12, 131, 134, 166, 167, 199, 202, 231},
        {13, 34, 46, 140, 196, 228, 230},
        {14, 78, 109, 198, 236},
        {15, 15, 16, 17, 141, 171, 172, 204, 234},
    };
    // Every byte value has a code, and together these lengths use up the code space exactly, the
    // last 16-bit code being 0. So looking up a symbol with this table cannot fail.
    std::vector<uint8_t> len(256, 16);
    for (const auto& g : groups)
        for (size_t i = 1; i < g.size(); ++i)
            len[g[i]] = uint8_t(g[0]);
    return len;
}

// Codes by the running-value rule: all ones for the first symbol of the shortest
// length, minus 1 for each next, doubled plus 1 on each step of length.
// Empty when over-full.
struct CCode {
    uint32_t code, bits;
};
// Within a length, symbols go in rising order and codes fall. Lengths {1, 2, 2} give 1, 01 and 00.
// A complete code leaves v at -1, and 2 * -1 + 1 keeps it there, so any further symbol is caught
// as over-full. Lengths of 0 or above 31 get no code.
inline std::vector<CCode> AssignCodes(const std::vector<uint8_t>& len) {
    std::vector<CCode> codes(len.size(), CCode{0, 0});
    std::vector<uint32_t> byLength[32];
    for (size_t s = 0; s < len.size(); ++s)
        if (len[s] >= 1 && len[s] <= 31)
            byLength[len[s]].push_back(uint32_t(s));
    int64_t v = 1;
    for (uint32_t bits = 1; bits <= 31; ++bits) {
        for (uint32_t s : byLength[bits]) {
            if (v < 0)
                return {};
            codes[s] = CCode{uint32_t(v), bits};
            --v;
        }
        v = 2 * v + 1;
    }
    return codes;
}

inline void PutFixed(CBitWriter& w, uint32_t byteValue) {
    static const std::vector<CCode> fixed = AssignCodes(FixedLengths());
    w.Put(fixed[byteValue].code, fixed[byteValue].bits);
}

// A table as run bytes of up to 8 equal lengths, highest symbol first.
inline void PutTable(CBitWriter& w, const std::vector<uint8_t>& len) {
    w.Put(uint32_t(len.size()), 16);
    size_t s = len.size();
    while (s) {
        uint32_t run = 1;
        while (run < 8 && run < s && len[s - 1 - run] == len[s - 1])
            ++run;
        PutFixed(w, len[s - 1] | ((run - 1) << 5));
        s -= run;
    }
}

// ---- Reading ------------------------------------------------------------------

class CBitReader {
public:
    CBitReader(const uint8_t* data, uint32_t bytes) : m_data(data), m_words(bytes / 4) {}
    uint32_t Word(uint64_t w) const {
        // Past the end the input reads as zero bits, so a truncated stream does not stop the
        // reader.
        if (w >= m_words)
            return 0;
        return uint32_t(m_data[w * 4]) | uint32_t(m_data[w * 4 + 1]) << 8 |
               uint32_t(m_data[w * 4 + 2]) << 16 | uint32_t(m_data[w * 4 + 3]) << 24;
    }
    // The next n bits (0..32), first bit most significant.
    uint32_t Peek(uint32_t n) const {
        if (!n)
            return 0;
        uint64_t w = m_pos / 32;
        uint64_t v = (uint64_t(Word(w)) << 32 | Word(w + 1)) << (m_pos % 32);
        // At an aligned position the shift would be by 32, which is undefined for a 32-bit word.
        uint64_t next = m_pos % 32 ? Word(w + 2) >> (32 - m_pos % 32) : 0;
        return uint32_t((v | next) >> (64 - n));
    }
    uint32_t Read(uint32_t n) {
        uint32_t v = Peek(n);
        m_pos += n;
        return v;
    }
    void Skip(uint32_t n) { m_pos += n; }
    uint64_t Position() const { return m_pos; }

private:
    const uint8_t* m_data;
    uint64_t m_words;
    uint64_t m_pos = 0;
};

// Lookup takes one or two steps: m_first is indexed by the next 8 bits and settles codes of up to
// 8 bits; longer ones go through m_records and m_array. Decode reuses its table objects for each
// block, so a new Read must leave no old entries in m_first or m_records.
class CTable {
public:
    // Reads the table; Lengths() keeps what was entered (-1: no code).
    void Read(CBitReader& r, const CTable* fixed) {
        m_count = r.Read(16);
        m_len.assign(m_count, -1);
        // Runs arrive from the highest symbol down; left is the number of symbols not yet covered,
        // and the next run fills the ones just below it.
        uint32_t left = m_count;
        bool malformed = false;
        while (left) {
            uint32_t v = fixed->Decode(r);
            uint32_t bits = v & 31, repeat = (v >> 5) + 1;
            if (repeat > left) {
                malformed = true;
                break;
            }
            // A zero length means no code and leaves -1, except in a one-symbol table, where it is
            // a code of zero bits.
            if (bits || m_count == 1)
                for (uint32_t s = left - repeat; s < left; ++s)
                    m_len[s] = int(bits);
            left -= repeat;
        }
        bool any = false;
        for (int l : m_len)
            any = any || l >= 0;
        // With nothing but zero lengths the last symbol becomes the zero-bit code: a table of 30
        // zero lengths decodes to symbol 29 each time.
        if (m_count && !any)
            m_len[m_count - 1] = 0;
        if (malformed || !m_count || !Build())
            MakeEmpty();
    }
    void BuildFixed() {
        std::vector<uint8_t> l = FixedLengths();
        m_count = 256;
        m_len.assign(l.begin(), l.end());
        Build();
    }
    // Symbol, or -1 for corrupt data.
    int64_t Decode(CBitReader& r) const {
        const CFirst& f = m_first[r.Peek(8)];
        if (!f.isLong) {
            r.Skip(f.bits);
            return f.symbol;
        }
        // Codes are compared left-aligned. Longer ones are smaller and m_records runs from short
        // to long, so the first record whose smallest code is not above x gives the length.
        uint32_t x = r.Peek(32);
        for (const CRecord& rec : m_records) {
            if (x >= rec.smallest) {
                r.Skip(rec.bits);
                // m_array holds the symbols of a length in falling code order, and index points at
                // the last. With 9-bit codes 7, 6 and 5, smallest is 5; code 6 is one above it and
                // takes the entry before the last.
                return m_array.at(rec.index - ((x - rec.smallest) >> (32 - rec.bits)));
            }
        }
        return -1;
    }
    uint32_t Count() const { return m_count; }
    const std::vector<int>& Lengths() const { return m_len; }
    bool Empty() const { return m_empty; }

private:
    struct CFirst {
        uint32_t bits = 0, symbol = 0;
        bool isLong = false;
    };
    struct CRecord {
        uint32_t smallest, index, bits;
    };
    // The default entry is symbol 0 with 0 bits, so an empty table decodes to 0 without using
    // input; for table A that is a zero literal. Read comes here without Build for a malformed
    // table, so the previous block's entries must be wiped here too.
    void MakeEmpty() {
        m_empty = true;
        for (CFirst& f : m_first)
            f = CFirst{};
        m_records.clear();
    }
    bool Build() {
        m_empty = false;
        for (CFirst& f : m_first)
            f = CFirst{};
        m_records.clear();
        m_array.clear();
        std::vector<uint8_t> l(m_len.size());
        int zeroBit = -1;
        for (size_t s = 0; s < m_len.size(); ++s) {
            l[s] = uint8_t(m_len[s] > 0 ? m_len[s] : 0);
            if (m_len[s] == 0)
                zeroBit = int(s);
        }
        if (zeroBit >= 0) {
            for (CFirst& f : m_first)
                f.symbol = uint32_t(zeroBit);
            return true;
        }
        std::vector<CCode> codes = AssignCodes(l);
        if (codes.empty())
            return false;
        for (uint32_t bits = 1; bits <= 31; ++bits) {
            uint32_t smallest = 0, index = 0;
            bool any = false;
            for (size_t s = 0; s < l.size(); ++s) {
                if (l[s] != bits)
                    continue;
                uint32_t c = codes[s].code;
                if (bits <= 8) {
                    // A short code owns every 8-bit index it begins: the 3-bit code 5 fills
                    // entries 160 to 191.
                    for (uint32_t i = 0; i < (1u << (8 - bits)); ++i)
                        m_first[(c << (8 - bits)) | i] = CFirst{bits, uint32_t(s), false};
                } else {
                    m_first[c >> (bits - 8)].isLong = true;
                    m_array.push_back(uint32_t(s));
                    smallest = c;
                    index = uint32_t(m_array.size() - 1);
                    any = true;
                }
            }
            if (any)
                m_records.push_back(
                    CRecord{uint32_t(uint64_t(smallest) << (32 - bits)), index, bits});
        }
        return true;
    }

    uint32_t m_count = 0;
    std::vector<int> m_len;
    bool m_empty = false;
    CFirst m_first[256];
    std::vector<CRecord> m_records;
    std::vector<uint32_t> m_array;
};

// ---- Decoding with a record of what was decoded ---------------------------------

struct CSymbol {
    enum Kind { LITERAL, MATCH, COPY } kind;
    uint32_t value;    // the byte, or the length
    uint32_t distance; // window match
    int64_t offset;    // old-source copy
    uint32_t source;   // old-source copy: position copied from
    uint32_t aSymbol;  // table-A symbol
    uint32_t bcSymbol; // table-B or -C symbol
};
struct CBlock {
    std::vector<std::vector<int>> tableLengths; // A, B (, C): entered lengths (-1: none)
    uint32_t count = 0;                         // symbols the block announces
    std::vector<CSymbol> symbols;
};
// Decode appends blocks without clearing old ones, so pass a fresh trace. A block is added once it
// is finished, so after a failure the bad block is absent. A raw copy leaves the trace untouched.
struct CTrace {
    uint32_t mode = 0, m1 = 0, m2 = 0;
    std::vector<CBlock> blocks;
};

inline const CTable* FixedTable() {
    static CTable* t = [] {
        CTable* f = new CTable;
        f->BuildFixed();
        return f;
    }();
    return t;
}

// The length classes: RFC 1951 bases lowered by 3 and their extra bits.
inline const uint32_t* LengthBase() {
    static const uint32_t b[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static uint32_t lowered[29];
    for (int i = 0; i < 29; ++i)
        lowered[i] = b[i] - 3;
    return lowered;
}
// Class 9 has base 10 and one extra bit, so it covers 10 and 11. Class 28 stands for 255 alone,
// without extra bits.
inline uint32_t LengthExtra(uint32_t k) {
    return k < 8 || k == 28 ? 0 : (k - 4) / 4;
}
// From class 2 on there are two classes per power of two, each starting where the one before ends:
// class 7 is 3 << 2 = 12 with two extra bits, 12 to 15, and class 8 starts at 16.
inline uint32_t MagnitudeBase(uint32_t k) {
    return k < 4 ? k : (2u + (k & 1)) << (k / 2 - 1);
}
inline uint32_t MagnitudeExtra(uint32_t k) {
    return k < 4 ? 0 : k / 2 - 1;
}

// Decodes as CmpDecompress does; the trace may be null.
inline bool Decode(uint8_t* out, uint32_t outBytes, const uint8_t* in, uint32_t inBytes,
                   const uint8_t* old, uint32_t oldBytes, CTrace* trace = nullptr) {
    // Equal sizes are the sole mark of raw data, so this test comes before any header is read.
    // memcpy is left out for an empty buffer, whose pointers may be null.
    if (inBytes == outBytes) {
        if (outBytes)
            std::memcpy(out, in, outBytes);
        return true;
    }
    CTrace localTrace;
    CTrace& tr = trace ? *trace : localTrace;
    CBitReader r(in, inBytes);
    tr.mode = r.Read(4);
    if (tr.mode > 1)
        return false;
    bool delta = tr.mode == 1;
    tr.m1 = r.Read(4);
    if (delta)
        tr.m2 = r.Read(4);
    uint64_t produced = 0;
    // P is the place in old that a copy offset counts from; R is where the last copy started.
    uint32_t P = 0, R = 0;
    CTable a, b, c;
    const CTable* fixed = FixedTable();
    const uint32_t* lengthBase = LengthBase();
    while (produced < outBytes) {
        a.Read(r, fixed);
        b.Read(r, fixed);
        if (delta)
            c.Read(r, fixed);
        CBlock blk;
        if (trace) {
            blk.tableLengths.push_back(a.Lengths());
            blk.tableLengths.push_back(b.Lengths());
            if (delta)
                blk.tableLengths.push_back(c.Lengths());
        }
        blk.count = (r.Read(4) + 1) * 4096;
        for (uint32_t i = 0; i < blk.count && produced < outBytes; ++i) {
            int64_t s = a.Decode(r);
            if (s < 0)
                return false;
            CSymbol sym{CSymbol::LITERAL, 0, 0, 0, 0, uint32_t(s), 0};
            if (s < 256) {
                out[produced++] = uint8_t(s);
                // Literals and matches move P along with the output, which keeps old and new in
                // step where bytes were merely replaced.
                ++P;
                sym.value = uint32_t(s);
            } else if (s < 285) {
                uint32_t k = uint32_t(s) - 256;
                uint32_t length = lengthBase[k] + r.Read(LengthExtra(k)) + tr.m1 + 1;
                int64_t d = b.Decode(r);
                if (d < 0 || d >= 30)
                    return false;
                uint32_t distance =
                    MagnitudeBase(uint32_t(d)) + r.Read(MagnitudeExtra(uint32_t(d))) + 1;
                if (produced + length > outBytes || distance > produced)
                    return false;
                // Goes byte by byte because source and target may overlap: distance 1 with length
                // 5 repeats the last byte five times, which memcpy could not do.
                for (uint32_t j = 0; j < length; ++j, ++produced)
                    out[produced] = out[produced - distance];
                P += length;
                sym = CSymbol{CSymbol::MATCH, length, distance, 0, 0, uint32_t(s), uint32_t(d)};
            } else if (delta && s < 314) {
                uint32_t k = uint32_t(s) - 285;
                uint32_t length = lengthBase[k] + r.Read(LengthExtra(k)) + tr.m2 + 1;
                int64_t g = c.Decode(r);
                if (g < 0 || g >= 124)
                    return false;
                uint32_t ck = uint32_t(g) >> 1;
                int64_t magnitude = int64_t(MagnitudeBase(ck)) + r.Read(MagnitudeExtra(ck));
                int64_t offset = (g & 1) ? -magnitude : magnitude;
                int64_t rpos = int64_t(P) + offset;
                if (produced + length > outBytes || rpos < 0 || rpos + length > oldBytes)
                    return false;
                std::memcpy(out + produced, old + rpos, length);
                produced += length;
                int64_t gap = rpos - int64_t(R);
                if (gap < 0)
                    gap = -gap;
                // A copy that starts near the last one's start moves P to its own end; a distant
                // one only adds its length. With m2 = 5 the limit is 261: from P = 1000 and R =
                // 900, a 10-byte copy at 1100 sets P to 1110, while one at 5000 sets P to 1010. R
                // becomes 5000 all the same, so a second copy near there does move P.
                P = gap <= int64_t(tr.m2) + 256 ? uint32_t(rpos) + length : P + length;
                R = uint32_t(rpos);
                sym = CSymbol{CSymbol::COPY,  length,      0,          offset,
                              uint32_t(rpos), uint32_t(s), uint32_t(g)};
            } else {
                return false;
            }
            if (trace)
                blk.symbols.push_back(sym);
        }
        if (trace)
            tr.blocks.push_back(std::move(blk));
    }
    return true;
}

} // namespace cmpref
