// Compressor: the stored-form rule, the mode choice, the stream it writes (read
// back through the independent model's trace): block cuts, optimal and limited
// table lengths, and the cut-offs of the match searches.
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"
#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpTestData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <queue>

namespace {

using namespace cmptest;
using ::testing::HasSubstr;

Bytes Compress(const Bytes& src, const Bytes* old = nullptr) {
    Bytes out(src.size() + 1);
    uint32_t n = 0xFFFFFFFF;
    CmpCompress(out.data(), &n, src.data(), uint32_t(src.size()), old ? old->data() : nullptr,
                old ? uint32_t(old->size()) : 0, 0);
    EXPECT_LE(n, src.size());
    out.resize(std::min<size_t>(n, src.size()));
    return out;
}

// Decodes a coded stream with the model, which must give the source back.
cmpref::CTrace Trace(const Bytes& coded, const Bytes& src, const Bytes* old = nullptr) {
    cmpref::CTrace trace;
    Bytes out(src.size());
    EXPECT_LT(coded.size(), src.size()) << "expected the coded form";
    bool ok = cmpref::Decode(out.data(), uint32_t(out.size()), coded.data(), uint32_t(coded.size()),
                             old ? old->data() : nullptr, old ? uint32_t(old->size()) : 0, &trace);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, src);
    return trace;
}

uint64_t OptimalCost(std::vector<uint64_t> freq) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> q(freq.begin(),
                                                                                   freq.end());
    uint64_t cost = 0;
    while (q.size() > 1) {
        uint64_t a = q.top();
        q.pop();
        uint64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

// Every table of every block: S is one more than the highest symbol used, and the
// lengths are an optimal code of the block's symbol counts, at most 31 bits; a
// table of one symbol has no bits.
void CheckTables(const cmpref::CTrace& trace) {
    for (size_t bi = 0; bi < trace.blocks.size(); ++bi) {
        const cmpref::CBlock& blk = trace.blocks[bi];
        std::vector<std::map<uint32_t, uint64_t>> freq(blk.tableLengths.size());
        for (const cmpref::CSymbol& s : blk.symbols) {
            ++freq[0][s.aSymbol];
            if (s.kind == cmpref::CSymbol::MATCH)
                ++freq[1][s.bcSymbol];
            else if (s.kind == cmpref::CSymbol::COPY)
                ++freq[2][s.bcSymbol];
        }
        for (size_t t = 0; t < freq.size(); ++t) {
            const std::vector<int>& len = blk.tableLengths[t];
            uint32_t highest = freq[t].empty() ? 0 : freq[t].rbegin()->first + 1;
            ASSERT_EQ(len.size(), highest) << "block " << bi << " table " << t;
            if (freq[t].size() == 1) {
                EXPECT_EQ(len[highest - 1], 0);
                continue;
            }
            uint64_t cost = 0;
            std::vector<uint64_t> f;
            for (auto& [sym, n] : freq[t]) {
                ASSERT_GE(len[sym], 1);
                ASSERT_LE(len[sym], 31);
                cost += n * uint64_t(len[sym]);
                f.push_back(n);
            }
            EXPECT_EQ(cost, OptimalCost(f)) << "block " << bi << " table " << t;
        }
    }
}

// Block cuts replayed from the symbols: a test every 4096 symbols, a cut at 65,536
// or when twice the block's matches minus the count remembered at the last test
// without a cut reaches 5,120.
void CheckBlockCuts(const cmpref::CTrace& trace) {
    std::vector<size_t> expect;
    uint32_t count = 0, matches = 0, remembered = 0;
    for (const cmpref::CBlock& blk : trace.blocks) {
        for (const cmpref::CSymbol& s : blk.symbols) {
            ++count;
            matches += s.kind != cmpref::CSymbol::LITERAL;
            if (count % 4096)
                continue;
            if (count == 65536 || uint32_t(2 * matches - remembered) >= 5120) {
                expect.push_back(count);
                count = matches = 0;
            } else {
                remembered = matches;
            }
        }
    }
    if (count)
        expect.push_back(count);
    std::vector<size_t> got;
    for (const cmpref::CBlock& blk : trace.blocks) {
        got.push_back(blk.symbols.size());
        EXPECT_EQ(blk.count, (blk.symbols.size() + 4095) / 4096 * 4096);
    }
    EXPECT_EQ(got, expect);
}

// The length of the match or copy that starts at an output position (0: none).
uint32_t LengthAt(const cmpref::CTrace& trace, size_t pos) {
    size_t at = 0;
    for (const cmpref::CBlock& blk : trace.blocks) {
        for (const cmpref::CSymbol& s : blk.symbols) {
            if (at == pos)
                return s.kind == cmpref::CSymbol::LITERAL ? 0 : s.value;
            at += s.kind == cmpref::CSymbol::LITERAL ? 1 : s.value;
        }
    }
    return 0;
}

TEST(CmpCompress, StoredUnlessCodingSavesAWord) {
    EXPECT_EQ(Compress({}).size(), 0u);
    for (uint32_t n = 1; n <= 4; ++n) {
        Bytes zeros(n, 0);
        EXPECT_EQ(Compress(zeros), zeros) << n;
    }
    Bytes random = MakeData(RANDOM, 5000, 1);
    EXPECT_EQ(Compress(random), random);
    // Compressible: coded, whole words, at least 4 bytes shorter.
    for (size_t n : {12u, 50u, 1000u}) {
        Bytes zeros(n, 0);
        Bytes coded = Compress(zeros);
        if (coded.size() == n)
            continue; // too short to pay; the rule below is what matters
        EXPECT_EQ(coded.size() % 4, 0u);
        EXPECT_LE(coded.size() + 4, n);
    }
    EXPECT_LT(Compress(Bytes(1000, 0)).size(), 100u);
}

TEST(CmpCompress, ByteOrderOfTheFirstWord) {
    Bytes text = MakeData(TEXT, 5000, 2);
    Bytes coded = Compress(text);
    cmpref::CTrace trace = Trace(coded, text);
    EXPECT_EQ(coded[3], 0x02); // mode 0, minimum field 2
    EXPECT_EQ((uint32_t(coded[2]) << 8 | coded[1]), trace.blocks[0].tableLengths[0].size());

    Bytes newer = EditData(text, 5, 3);
    coded = Compress(newer, &text);
    EXPECT_EQ(coded[3], 0x12);
    EXPECT_EQ(coded[2] >> 4, 0x5);
}

TEST(CmpCompress, DeltaOnlyWithinAFactorOfTwo) {
    struct Case {
        uint32_t oldBytes, newBytes, mode;
    } cases[] = {
        {50000, 100000, 1}, {50000, 100001, 0}, {100000, 50000, 1},
        {100001, 50000, 0}, {1000, 1000, 1},
    };
    for (const Case& c : cases) {
        Bytes old = MakeData(TEXT, c.oldBytes, 4);
        Bytes src = MakeData(TEXT, c.newBytes, 5);
        Bytes coded = Compress(src, &old);
        cmpref::CTrace trace = Trace(coded, src, &old);
        EXPECT_EQ(trace.mode, c.mode) << c.oldBytes << " " << c.newBytes;
        EXPECT_EQ(trace.m1, 2u);
        if (c.mode) {
            EXPECT_EQ(trace.m2, 5u);
        }
    }
}

TEST(CmpCompress, RunOfOneByte) {
    Bytes src(65536, 'r');
    cmpref::CTrace trace = Trace(Compress(src), src);
    ASSERT_EQ(trace.blocks.size(), 1u);
    const auto& syms = trace.blocks[0].symbols;
    ASSERT_EQ(syms.size(), 1u + 254 + 1);
    EXPECT_EQ(syms[0].kind, cmpref::CSymbol::LITERAL);
    for (size_t i = 1; i < syms.size(); ++i) {
        EXPECT_EQ(syms[i].kind, cmpref::CSymbol::MATCH);
        EXPECT_EQ(syms[i].distance, 1u);
        EXPECT_EQ(syms[i].value, i + 1 < syms.size() ? 258u : 3u);
    }
}

TEST(CmpCompress, IdenticalVersionIsCopiedFromItsOwnPosition) {
    Bytes old = MakeData(RANDOM, 261 * 11 + 3, 6);
    cmpref::CTrace trace = Trace(Compress(old, &old), old, &old);
    std::vector<cmpref::CSymbol> syms;
    for (auto& b : trace.blocks)
        syms.insert(syms.end(), b.symbols.begin(), b.symbols.end());
    ASSERT_EQ(syms.size(), 11u + 3);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(syms[i].kind, cmpref::CSymbol::COPY);
        EXPECT_EQ(syms[i].value, 261u);
        EXPECT_EQ(syms[i].bcSymbol, 1u); // offset 0
    }
    for (size_t i = 11; i < syms.size(); ++i)
        EXPECT_EQ(syms[i].kind, cmpref::CSymbol::LITERAL);
}

TEST(CmpCompress, BlockCutsAndTablesOnVariedData) {
    // Literal stretches followed by match-rich ones make early cuts.
    Bytes mixed = MakeData(RANDOM, 20000, 7);
    Bytes runs = MakeData(TEXT, 150000, 8);
    mixed.insert(mixed.end(), runs.begin(), runs.end());
    Bytes more = MakeData(RANDOM, 30000, 9);
    mixed.insert(mixed.end(), more.begin(), more.end());
    struct Case {
        const char* what;
        Bytes src;
    } cases[] = {
        {"mixed", mixed},
        {"literals", MakeData(RECORDS, 300000, 10)},
        {"text", MakeData(TEXT, 400000, 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cmpref::CTrace trace = Trace(Compress(c.src), c.src);
        EXPECT_GT(trace.blocks.size(), 1u);
        CheckBlockCuts(trace);
        CheckTables(trace);
    }
    Bytes old = MakeData(MIXED, 200000, 12);
    Bytes newer = EditData(old, 300, 13);
    cmpref::CTrace trace = Trace(Compress(newer, &old), newer, &old);
    CheckBlockCuts(trace);
    CheckTables(trace);
}

// `literals` bytes in which no three bytes occur twice (a greedy walk over the
// triples of bytes below 0x80), then a run of 0xFF bytes that codes as one literal
// and `matches` matches of 258 bytes, then ten bytes of their own: the first block test,
// at 4096 symbols, sees exactly `matches` matches.
Bytes IBlockCutData(uint32_t literals, uint32_t matches) {
    std::vector<bool> seen(1u << 24);
    Bytes d = {0, 0};
    auto next = [&] {
        uint32_t pair = uint32_t(d[d.size() - 2]) << 16 | uint32_t(d.back()) << 8;
        for (uint32_t b = 0x80; b-- > 0;) {
            if (!seen[pair | b]) {
                seen[pair | b] = true;
                d.push_back(uint8_t(b));
                return;
            }
        }
        ADD_FAILURE() << "no unused triple";
    };
    while (d.size() < literals)
        next();
    d.insert(d.end(), 1 + size_t(258) * matches, 0xFF);
    for (uint8_t b = 0x80; b < 0x8A; ++b)
        d.push_back(b);
    return d;
}

TEST(CmpCompress, BlockIsCutWhenTwiceTheMatchesReachExactly5120) {
    // 2 x 2560 = 5120 cuts the block at the first test; 2 x 2559 does not.
    struct Case {
        uint32_t matches;
        std::vector<size_t> blocks;
    } cases[] = {
        {2560, {4096, 10}},
        {2559, {4106}},
    };
    for (const Case& c : cases) {
        Bytes src = IBlockCutData(4096 - c.matches - 1, c.matches);
        cmpref::CTrace trace = Trace(Compress(src), src);
        std::vector<size_t> blocks;
        for (const cmpref::CBlock& blk : trace.blocks)
            blocks.push_back(blk.symbols.size());
        EXPECT_EQ(blocks, c.blocks) << c.matches << " matches";
        CheckBlockCuts(trace);
    }
}

// X, then decoys sharing X's first bytes, then X again: the second X is matched
// in full only if the search reaches the first.
struct TDecoys {
    Bytes data;
    size_t secondX;
};
TDecoys MakeDecoys(uint32_t decoys, uint32_t share, uint64_t seed) {
    CRng rng(seed);
    Bytes x(24);
    for (uint8_t& b : x)
        b = uint8_t(0x80 + rng.Below(0x7F)); // high bytes; decoy tails are low
    TDecoys t;
    t.data = x;
    for (uint32_t d = 0; d < decoys; ++d) {
        t.data.insert(t.data.end(), x.begin(), x.begin() + share);
        for (int i = 0; i < 8; ++i)
            t.data.push_back(uint8_t(rng.Below(0x80)));
    }
    t.data.push_back(0xFF);
    t.secondX = t.data.size();
    t.data.insert(t.data.end(), x.begin(), x.end());
    t.data.resize(t.data.size() + 2000, 0xFF);
    return t;
}

TEST(CmpCompress, WindowSearchCutOffs) {
    struct Case {
        uint32_t decoys, share, length;
    } cases[] = {
        {50, 12, 24}, // all candidates examined
        {70, 12, 12}, // 10 bytes or more in hand: stops before the 64th
        {70, 9, 24},  // 9 bytes is not enough to stop
        {200, 9, 24}, // nor at the 128th or 192nd
        {300, 9, 9},  // never a 256th candidate
    };
    for (const Case& c : cases) {
        TDecoys t = MakeDecoys(c.decoys, c.share, 20 + c.decoys);
        cmpref::CTrace trace = Trace(Compress(t.data), t.data);
        EXPECT_EQ(LengthAt(trace, t.secondX), c.length) << c.decoys << " decoys of " << c.share;
    }
}

TEST(CmpCompress, OldSourceSearchCutOffs) {
    struct Case {
        uint32_t decoys, share, length;
    } cases[] = {
        {50, 14, 24},  // all candidates examined
        {70, 14, 14},  // 13 bytes or more in hand: stops before the 64th
        {70, 12, 24},  // 12 is not enough
        {300, 12, 12}, // never a 256th candidate
    };
    for (const Case& c : cases) {
        TDecoys t = MakeDecoys(c.decoys, c.share, 40 + c.decoys);
        // Old: X and the decoys (later positions are found first); new: X alone.
        Bytes old(t.data.begin(), t.data.begin() + long(t.secondX) - 1);
        Bytes filler = MakeData(RANDOM, 8000, 41); // keeps the sizes within a factor of two
        old.insert(old.end(), filler.begin(), filler.end());
        Bytes src = {0xFF};
        src.insert(src.end(), t.data.begin(), t.data.begin() + 24);
        src.insert(src.end(), filler.begin(), filler.end());
        cmpref::CTrace trace = Trace(Compress(src, &old), src, &old);
        EXPECT_EQ(LengthAt(trace, 1), c.length) << c.decoys << " decoys of " << c.share;
    }
}

// Over four byte values the six-byte sum hash has 84 values, so every chain holds
// thousands of positions and the copy from a byte's own position is rarely among
// the 255 walked. A new version with a few bytes changed in place must still code
// as copies from where its bytes were, with the old source looked at about once per
// copy, not 255 times per byte.
TEST(CmpCompress, DeltaOfFewByteValuesCopiesInPlaceWithBoundedWork) {
    CRng rng(77);
    Bytes old(256 * 1024);
    for (uint8_t& b : old)
        b = uint8_t('a' + rng.Below(4));
    Bytes src = old;
    for (size_t at = 1000; at < src.size(); at += src.size() / 8)
        src[at] = 'z';
    Bytes out(src.size());
    uint64_t compared = 0;
    uint32_t n = ICmpDictEncodeCounted(out.data(), src.data(), uint32_t(src.size()), old.data(),
                                       uint32_t(old.size()), &compared);
    EXPECT_LE(compared, src.size() / 16);
    ASSERT_LT(n, src.size());
    out.resize(n);
    EXPECT_LT(n, 4096u); // about 1,000 copies of 261 bytes and the changed bytes
    cmpref::CTrace trace = Trace(out, src, &old);
    uint64_t copied = 0;
    for (auto& b : trace.blocks)
        for (auto& s : b.symbols)
            copied += s.kind == cmpref::CSymbol::COPY ? s.value : 0;
    EXPECT_GE(copied, src.size() - 8 * 16);
}

TEST(CmpHuff, LengthsOfKnownFrequencies) {
    struct Case {
        std::vector<uint32_t> freq;
        std::vector<uint8_t> lengths;
        uint32_t symbolCount;
    } cases[] = {
        {{1, 1, 2, 4}, {3, 3, 2, 1}, 4}, {{5, 5, 5, 5, 0, 0}, {2, 2, 2, 2, 0, 0}, 4},
        {{0, 0, 7, 0}, {0, 0, 0, 0}, 3}, // one symbol: no bits
        {{0, 0, 0}, {0, 0, 0}, 0},       {{0, 3, 0, 1}, {0, 1, 0, 1}, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> len(c.freq.size());
        EXPECT_EQ(CmpHuffBuildLengths(c.freq.data(), uint32_t(c.freq.size()), len.data()),
                  c.symbolCount);
        EXPECT_EQ(len, c.lengths);
    }
}

TEST(CmpHuff, LengthsLimitedTo31Bits) {
    // Fibonacci counts make a tree 44 deep; the limited code stays complete and
    // keeps shorter codes for more frequent symbols.
    std::vector<uint32_t> freq(45);
    freq[0] = freq[1] = 1;
    for (size_t i = 2; i < freq.size(); ++i)
        freq[i] = freq[i - 1] + freq[i - 2];
    std::vector<uint8_t> len(freq.size());
    CmpHuffBuildLengths(freq.data(), uint32_t(freq.size()), len.data());
    uint64_t kraft = 0;
    for (size_t i = 0; i < len.size(); ++i) {
        ASSERT_GE(len[i], 1);
        ASSERT_LE(len[i], 31);
        kraft += uint64_t(1) << (31 - len[i]);
        if (i) {
            EXPECT_LE(len[i], len[i - 1]);
        }
    }
    EXPECT_EQ(*std::max_element(len.begin(), len.end()), 31);
    EXPECT_EQ(kraft, uint64_t(1) << 31);
    // Codes as the model assigns them.
    std::vector<CCmpCode> codes(freq.size());
    CmpHuffAssignCodes(len.data(), uint32_t(len.size()), codes.data());
    auto ref = cmpref::AssignCodes(len);
    for (size_t i = 0; i < len.size(); ++i)
        EXPECT_EQ(codes[i].code, ref[i].code);
}

TEST(CmpCompressDeath, FlagsMustBeZero) {
    uint8_t src[8] = {}, out[8];
    uint32_t n;
    EXPECT_EXIT(CmpCompress(out, &n, src, 8, nullptr, 0, 1), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !flags"));
}

} // namespace
