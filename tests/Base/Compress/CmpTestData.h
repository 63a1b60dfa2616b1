// Test data for the codec: reproducible buffers of several kinds, edited
// "new versions" of them, and hand-built streams.
#pragma once

#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpTestRef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cmptest {

using Bytes = std::vector<uint8_t>;

class CRng {
public:
    // The multiplier spreads nearby seeds apart, and adding 1 turns seed 0 into state 1. At state
    // 0 the shifts and xors in Next would give 0 forever.
    explicit CRng(uint64_t seed) : m_x(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        m_x ^= m_x << 13;
        m_x ^= m_x >> 7;
        m_x ^= m_x << 17;
        return uint32_t(m_x >> 16);
    }
    // Gives 0 to n - 1. For n = 0 it returns 0 without drawing, so the sequence does not move on.
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

private:
    uint64_t m_x;
};

enum EKind { RANDOM, ZEROS, TEXT, RECORDS, MIXED, RUNS };
// The array is indexed by the enum value, so its order must follow EKind.
inline const char* KindName(EKind k) {
    static const char* names[] = {"random", "zeros", "text", "records", "mixed", "runs"};
    return names[k];
}

// Each pass of the loop appends one chunk of the chosen kind. No chunk runs past size, so the
// result holds exactly size bytes even when the last one is cut short.
inline Bytes MakeData(EKind kind, size_t size, uint64_t seed) {
    CRng rng(seed);
    Bytes d;
    d.reserve(size);
    static const char* words[] = {"the ",   "archive ", "of ",      "stream ", "window ", "and ",
                                  "block ", "to ",      "a ",       "table ",  "server ", "file ",
                                  "\n",     ", ",       "version ", "delta "};
    while (d.size() < size) {
        switch (kind) {
        case RANDOM:
            d.push_back(uint8_t(rng.Next()));
            break;
        case ZEROS:
            d.push_back(0);
            break;
        case TEXT: {
            const char* w = words[rng.Below(16)];
            while (*w && d.size() < size)
                d.push_back(uint8_t(*w++));
            break;
        }
        case RECORDS: { // small structured records: ids, counts, flags
            // The records before this one are 16 whole bytes each, so this is the record number.
            // Its low 16 bits are stored low byte first: record 258 starts with 2, 1.
            uint32_t id = uint32_t(d.size() / 16);
            uint8_t rec[16] = {uint8_t(id),
                               uint8_t(id >> 8),
                               0,
                               0,
                               uint8_t(rng.Below(4)),
                               0,
                               0,
                               0,
                               uint8_t(rng.Below(200)),
                               1,
                               0,
                               0,
                               0xFF,
                               0xFF,
                               0,
                               0};
            for (int i = 0; i < 16 && d.size() < size; ++i)
                d.push_back(rec[i]);
            break;
        }
        case MIXED: {
            // Draws only from the first four kinds and swaps ZEROS for RUNS, so the recursive call
            // is never MIXED and goes one level deep.
            EKind sub = EKind(rng.Below(4));
            Bytes part = MakeData(sub == ZEROS ? RUNS : sub, 1 + rng.Below(3000), rng.Next());
            for (size_t i = 0; i < part.size() && d.size() < size; ++i)
                d.push_back(part[i]);
            break;
        }
        case RUNS: {
            uint8_t b = uint8_t(rng.Next());
            uint32_t n = 1 + rng.Below(rng.Below(2) ? 4 : 400);
            for (uint32_t i = 0; i < n && d.size() < size; ++i)
                d.push_back(b);
            break;
        }
        }
    }
    return d;
}

// A new version: the old one with scattered replacements, insertions and deletions.
inline Bytes EditData(const Bytes& old, uint32_t edits, uint64_t seed) {
    CRng rng(seed);
    Bytes d = old;
    for (uint32_t e = 0; e < edits; ++e) {
        // Positions refer to the buffer as earlier edits left it. In an empty buffer at is 0:
        // replacing and erasing then do nothing and only an insertion has an effect.
        size_t at = d.empty() ? 0 : rng.Below(uint32_t(d.size()));
        uint32_t n = 1 + rng.Below(40);
        switch (rng.Below(3)) {
        case 0:
            for (uint32_t i = 0; i < n && at + i < d.size(); ++i)
                d[at + i] = uint8_t(rng.Next());
            break;
        case 1: {
            Bytes ins(n);
            for (uint8_t& b : ins)
                b = uint8_t(rng.Next());
            d.insert(d.begin() + long(at), ins.begin(), ins.end());
            break;
        }
        default:
            d.erase(d.begin() + long(at), d.begin() + long(std::min(d.size(), at + n)));
            break;
        }
    }
    return d;
}

// ---- Hand-built streams -------------------------------------------------------

// One symbol: a table-A symbol with its extra-bits value, and for matches and
// copies the table-B or -C symbol with its extra-bits value.
struct TSym {
    uint32_t a, aExtra = 0, bc = 0, bcExtra = 0;
};
struct TBlock {
    std::vector<uint8_t> A, B, C; // code lengths; the size is the table's S
    // Stored as is; Decode reads it as (n + 1) * 4096 symbols. syms may hold fewer, since decoding
    // stops once the output is full.
    uint32_t n = 0;               // symbol count field
    std::vector<TSym> syms;
};

inline TSym Lit(uint8_t b) {
    return TSym{b};
}
// Window match of a length (with minimum 3) and distance, through the classes.
inline TSym Match(uint32_t length, uint32_t distance, uint32_t minimum = 3) {
    const uint32_t* base = cmpref::LengthBase();
    uint32_t v = length - minimum, k = 28;
    while (base[k] > v)
        --k;
    uint32_t m = distance - 1, d = 29;
    while (cmpref::MagnitudeBase(d) > m)
        --d;
    return TSym{256 + k, v - base[k], d, m - cmpref::MagnitudeBase(d)};
}
// Old-source copy of a length (minimum 6) at an offset; offset 0 as symbol 1.
inline TSym Copy(uint32_t length, int64_t offset, uint32_t minimum = 6) {
    // Borrows the length class from Match; adding 29 moves symbols 256..284 to the copy range
    // 285..313. The distance part is overwritten below.
    TSym s = Match(length - minimum + 3, 1);
    s.a += 29;
    uint64_t m = offset > 0 ? uint64_t(offset) : uint64_t(-offset);
    uint32_t k = 61;
    while (cmpref::MagnitudeBase(k) > m)
        --k;
    // The low bit is the sign. Offset -10 gives class 6 with base 8, so symbol 13 and extra 2.
    s.bc = 2 * k + (offset > 0 ? 0 : 1);
    s.bcExtra = uint32_t(m - cmpref::MagnitudeBase(k));
    return s;
}

// A symbol past the end of codes writes nothing, which covers the empty list AssignCodes returns
// for an over-full table. A symbol without a code has 0 bits and writes nothing either.
inline void PutSymbol(cmpref::CBitWriter& w, const std::vector<cmpref::CCode>& codes, uint32_t s) {
    if (s < codes.size())
        w.Put(codes[s].code, codes[s].bits);
}

// m1 and m2 go out raw and Decode adds 1 to each, so the default minimums of Match and Copy, 3 and
// 6, belong to m1 = 2 and m2 = 5.
inline Bytes BuildStream(uint32_t mode, uint32_t m1, uint32_t m2, const std::vector<TBlock>& blocks,
                         uint32_t padWords = 0) {
    cmpref::CBitWriter w;
    w.Put(mode, 4);
    w.Put(m1, 4);
    if (mode == 1)
        w.Put(m2, 4);
    for (const TBlock& b : blocks) {
        cmpref::PutTable(w, b.A);
        cmpref::PutTable(w, b.B);
        if (mode == 1)
            cmpref::PutTable(w, b.C);
        w.Put(b.n, 4);
        auto ca = cmpref::AssignCodes(b.A), cb = cmpref::AssignCodes(b.B),
             cc = cmpref::AssignCodes(b.C);
        for (const TSym& s : b.syms) {
            PutSymbol(w, ca, s.a);
            if (s.a < 256)
                continue;
            bool copy = s.a >= 285;
            uint32_t k = s.a - (copy ? 285 : 256);
            w.Put(s.aExtra, cmpref::LengthExtra(k));
            PutSymbol(w, copy ? cc : cb, s.bc);
            w.Put(s.bcExtra, cmpref::MagnitudeExtra(copy ? s.bc >> 1 : s.bc));
        }
    }
    // Each pass adds 32 zero bits, so the stream grows by four bytes. Its size matters: Decode
    // takes input exactly as long as the output for a raw copy.
    for (uint32_t i = 0; i < padWords; ++i)
        w.Put(0, 31), w.Put(0, 1);
    Bytes out = w.Bytes();
    return out;
}

// Lengths of S symbols, all 0 but the ones given.
inline std::vector<uint8_t> Lengths(uint32_t count,
                                    std::initializer_list<std::pair<uint32_t, uint8_t>> set) {
    std::vector<uint8_t> l(count, 0);
    for (auto& p : set)
        l[p.first] = p.second;
    return l;
}

// The codec's compressed form of src (plain, or delta against *old).
inline Bytes Compress(const Bytes& src, const Bytes* old) {
    Bytes out(src.size());
    uint32_t n = 0;
    CmpCompress(out.data(), &n, src.data(), uint32_t(src.size()), old ? old->data() : nullptr,
                old ? uint32_t(old->size()) : 0, 0);
    out.resize(n);
    return out;
}

} // namespace cmptest
