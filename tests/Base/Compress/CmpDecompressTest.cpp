// Decoder on hand-built streams: every form, the table rules, the classes, and
// each kind of corrupt data. Each stream is also run through the independent
// model, which must agree.
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpTestData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace cmptest;
using ::testing::HasSubstr;

struct TResult {
    bool ok;
    Bytes out;
};

// Decodes with the codec and with the model; they must agree.
TResult Decode(const Bytes& in, uint32_t outBytes, const Bytes* old = nullptr) {
    // Callers never pass more compressed bytes than output bytes.
    EXPECT_LE(in.size(), outBytes) << "test stream too long for its output";
    if (in.size() > outBytes)
        return {false, {}};
    Bytes out(outBytes, 0xCC), ref(outBytes, 0xCC);
    const uint8_t* o = old ? old->data() : nullptr;
    uint32_t ob = old ? uint32_t(old->size()) : 0;
    bool ok = CmpDecompress(out.data(), outBytes, in.data(), uint32_t(in.size()), o, ob);
    bool refOk = cmpref::Decode(ref.data(), outBytes, in.data(), uint32_t(in.size()), o, ob);
    EXPECT_EQ(ok, refOk) << "codec and model disagree on success";
    if (ok && refOk) {
        EXPECT_EQ(out, ref) << "codec and model disagree on output";
    }
    return {ok, out};
}

Bytes Str(const char* s) {
    return Bytes(s, s + strlen(s));
}

// Table A of the given literals and match/copy symbols, all with equal-ish lengths.
std::vector<uint8_t> FlatTable(uint32_t count, std::initializer_list<uint32_t> used) {
    std::vector<uint8_t> l(count, 0);
    uint32_t n = uint32_t(used.size()), bits = 1;
    while ((1u << bits) < n)
        ++bits;
    for (uint32_t s : used)
        l[s] = uint8_t(bits);
    return l;
}

TEST(CmpDecompress, StoredFormCopiesWhateverItHolds) {
    Bytes data = {0xFF, 0x10, 0x00, 0x7F, 0x31};
    EXPECT_EQ(Decode(data, 5).out, data);
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0));
}

TEST(CmpDecompress, FewerThanFourBytesReadAsZeroBits) {
    // Mode 0 and empty tables: the output fills with zero bytes.
    for (uint32_t n = 1; n <= 3; ++n) {
        TResult r = Decode(Bytes(n, 0xFF), 10);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out, Bytes(10, 0));
    }
}

TEST(CmpDecompress, ModesOtherThanPlainAndDeltaAreCorrupt) {
    for (uint32_t mode = 2; mode < 16; ++mode) {
        Bytes in = {0, 0, 0, uint8_t(mode << 4)};
        EXPECT_FALSE(Decode(in, 100).ok) << mode;
    }
}

TEST(CmpDecompress, LiteralsMatchesAndTheirClasses) {
    TBlock b;
    b.A = FlatTable(285, {'a', 'b', 'c', 256 + 0, 256 + 8, 256 + 27, 256 + 28});
    b.B = FlatTable(30, {0, 2, 4, 6});
    b.syms = {Lit('a'),     Lit('b'),      Lit('c'),     Match(3, 3),
              Match(11, 5), Match(258, 1), Match(257, 9)};
    // 3 + 3 + 11 + 258 + 257 bytes
    Bytes in = BuildStream(0, 2, 0, {b});
    TResult r = Decode(in, 532);
    ASSERT_TRUE(r.ok);
    Bytes expect = Str("abc");
    auto copy = [&](uint32_t len, uint32_t dist) {
        for (uint32_t i = 0; i < len; ++i)
            expect.push_back(expect[expect.size() - dist]);
    };
    copy(3, 3);
    copy(11, 5);
    copy(258, 1);
    copy(257, 9);
    EXPECT_EQ(r.out, expect);
}

TEST(CmpDecompress, MinimumLengthFieldShiftsEveryLength) {
    TBlock b;
    b.A = FlatTable(285, {'x', 256, 284});
    b.B = FlatTable(30, {0});
    // m1 = 15: class 0 is 16 bytes, class 28 is 271.
    b.syms = {Lit('x'), Match(16, 1, 16), Match(271, 1, 16)};
    TResult r = Decode(BuildStream(0, 15, 0, {b}), 288);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, Bytes(288, 'x'));
}

TEST(CmpDecompress, DistanceUpToTheBytesProduced) {
    for (uint32_t distance : {4u, 5u}) {
        TBlock b;
        b.A = FlatTable(285, {'a', 'b', 'c', 'd', 256, 284});
        b.B = FlatTable(30, {0, 1, 2, 3, 4});
        b.syms = {Lit('a'), Lit('b'), Lit('c'), Lit('d'), Match(3, distance), Match(258, 1)};
        TResult r = Decode(BuildStream(0, 2, 0, {b}), 7 + 258);
        EXPECT_EQ(r.ok, distance == 4);
        if (r.ok) {
            EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + 8), Str("abcdabcc"));
        }
    }
}

TEST(CmpDecompress, MatchPastTheOutputIsCorrupt) {
    for (uint32_t outBytes : {265u, 264u}) {
        TBlock b;
        b.A = FlatTable(285, {'a', 256 + 3, 284});
        b.B = FlatTable(30, {0});
        b.syms = {Lit('a'), Match(258, 1), Match(6, 1)};
        TResult r = Decode(BuildStream(0, 2, 0, {b}), outBytes);
        EXPECT_EQ(r.ok, outBytes == 265) << outBytes;
    }
}

TEST(CmpDecompress, SymbolsOutsideTheAlphabetAreCorrupt) {
    struct Case {
        const char* what;
        uint32_t mode;
        TBlock block;
    };
    std::vector<Case> cases;
    {
        TBlock b; // table A symbol 285 in plain mode
        b.A = FlatTable(286, {'a', 285});
        b.syms = {Lit('a'), TSym{285}};
        cases.push_back({"A 285 plain", 0, b});
    }
    {
        TBlock b; // table A symbol 314 in delta mode
        b.A = FlatTable(315, {'a', 314});
        b.syms = {Lit('a'), TSym{314}};
        cases.push_back({"A 314 delta", 1, b});
    }
    {
        TBlock b; // table A symbol 286, in a run of one length across the alphabet's end
        b.A = FlatTable(288, {'a', 256, 280, 281, 282, 283, 284, 285, 286, 287});
        b.syms = {Lit('a'), TSym{286}};
        cases.push_back({"A 286 in a run", 0, b});
    }
    {
        TBlock b; // table B symbol 30
        b.A = FlatTable(285, {'a', 256});
        b.B = FlatTable(31, {0, 30});
        b.syms = {Lit('a'), Lit('a'), TSym{256, 0, 30, 0}};
        cases.push_back({"B 30", 0, b});
    }
    {
        TBlock b; // table C symbol 124
        b.A = FlatTable(286, {'a', 285});
        b.C = FlatTable(125, {1, 124});
        b.syms = {Lit('a'), TSym{285, 0, 124, 0}};
        cases.push_back({"C 124", 1, b});
    }
    {
        TBlock b; // the only table-A symbol, zero bits, beyond the alphabet
        b.A = std::vector<uint8_t>(300, 0);
        cases.push_back({"A single 299", 0, b});
    }
    Bytes old(1000, 7);
    for (const Case& c : cases)
        EXPECT_FALSE(Decode(BuildStream(c.mode, 2, 5, {c.block}), 400, &old).ok) << c.what;
}

TEST(CmpDecompress, SingleSymbolTablesReadNoBits) {
    // S = 65 with all lengths 0: every symbol is 64 and takes no bits.
    TBlock b;
    b.A = std::vector<uint8_t>(65, 0);
    TResult r = Decode(BuildStream(0, 2, 0, {b}), 100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, Bytes(100, 64));

    // S = 1 with one code-length byte 0: symbol 0 without bits, whatever follows.
    cmpref::CBitWriter w;
    w.Put(0x02, 8);
    w.Put(1, 16);
    cmpref::PutFixed(w, 0);
    w.Put(0, 16); // table B empty
    w.Put(0, 4);
    w.Put(0xFFFFFFF, 28);
    r = Decode(w.Bytes(), 50);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, Bytes(50, 0));

    // S = 1 with a length of 3: code 111 is symbol 0; other patterns give
    // symbol 0 without consuming bits.
    TBlock c;
    c.A = {3};
    c.syms = {Lit(0), Lit(0)};
    r = Decode(BuildStream(0, 2, 0, {c}), 20);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, Bytes(20, 0));
}

TEST(CmpDecompress, MalformedTablesBecomeEmpty) {
    // Over-full: three 1-bit codes. The empty table gives symbol 0 for no bits.
    TBlock b;
    b.A = Lengths(285, {{'a', 1}, {'b', 1}, {'c', 1}});
    b.syms = {Lit('a'), Lit('b')};
    TResult r = Decode(BuildStream(0, 2, 0, {b}), 300);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, Bytes(300, 0));

    // A repeat running below symbol 0 ends the table there, malformed.
    cmpref::CBitWriter w;
    w.Put(0x02, 8);
    w.Put(2, 16);
    cmpref::PutFixed(w, 1 | (2 << 5)); // length 1, 3 symbols: one too many
    w.Put(0, 16);                      // table B empty
    w.Put(0, 4);
    w.Put(0x5555555, 28);
    r = Decode(w.Bytes(), 300);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, Bytes(300, 0));
}

TEST(CmpDecompress, IncompleteCodes) {
    // 'a' has code 1 and 'b' the 9-bit code 011111111; patterns under 01111111
    // other than b's are corrupt, those under other 8-bit prefixes give symbol 0.
    auto table = Lengths(285, {{'a', 1}, {'b', 9}});
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> bits; // value, count
        bool ok;
        const char* out;
    } cases[] = {
        {{{1, 1}, {0x0FF, 9}, {1, 1}}, true, "aba\0\0\0"},
        {{{1, 1}, {0x0FF, 9}, {0x0FE, 9}}, false, ""},
        {{{1, 1}, {0x000, 9}}, true, "a\0\0\0\0\0"},
    };
    for (const Case& c : cases) {
        cmpref::CBitWriter w;
        w.Put(0x02, 8);
        cmpref::PutTable(w, table);
        w.Put(0, 16);
        w.Put(0, 4);
        for (auto& [v, n] : c.bits)
            w.Put(v, n);
        TResult r = Decode(w.Bytes(), 64);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            Bytes expect(64, 0);
            std::memcpy(expect.data(), c.out, 6);
            EXPECT_EQ(r.out, expect);
        }
    }
}

// Far enough from the output's end for the fast loop: literals and matches whose
// codes fit its table (one step each, two between refills), at the bounds of the
// step's copy (distances 15/16/17, lengths 16/17) and of the bits a step may take
// (a 4-bit length code, 2 to 4 extra bits, a 3-bit distance code and 13 extra bits:
// up to 24 bits, two such steps between refills), in runs and mixed; and a distance
// just past what was produced, found there.
TEST(CmpDecompress, StepsOfTheFastLoopAtTheirBounds) {
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        TBlock b;
        // 16 literals of 5 bits and 7 length classes of 4 (enough matches to be joined);
        // 7 distance classes of 3 bits.
        b.A.assign(285, 0);
        for (uint32_t c = 'a'; c <= 'p'; ++c)
            b.A[c] = 5;
        for (uint32_t k : {0u, 10u, 11u, 12u, 16u, 20u, 28u})
            b.A[256 + k] = 4;
        b.B = FlatTable(30, {0, 5, 7, 8, 16, 28, 29});
        b.n = 15;
        uint32_t produced = 0;
        auto lit = [&](uint8_t c) { b.syms.push_back(Lit(c)), ++produced; };
        auto match = [&](uint32_t length, uint32_t distance) {
            b.syms.push_back(Match(length, distance)), produced += length;
        };
        // History without a short period, so that a chunk copied from the wrong place
        // shows.
        uint32_t x = 1;
        while (produced < 20000) {
            x = x * 1103515245 + 12345;
            lit(uint8_t('a' + (x >> 16) % 16));
        }
        if (variant == 1)
            match(3, produced); // the whole output so far: still sound
        if (variant == 2)
            match(3, produced + 1); // one byte before the output
        for (int round = 0; round < 40; ++round) {
            for (uint32_t length : {16u, 19u, 3u, 17u, 35u, 70u, 258u})
                match(length, 20000 + round);
            for (uint32_t distance : {15u, 16u, 17u, 8u, 1u, 300u})
                for (uint32_t length : {16u, 17u, 3u})
                    match(length, distance);
            for (int n = 0; n < round % 5; ++n)
                lit(uint8_t('a' + (round + n) % 16));
            match(19, 20000), match(19, 20001), match(35, 20002), match(19, 20003);
            match(70, 20004), match(70, 20005), match(35, 20006), match(70, 20007);
        }
        for (int n = 0; n < 800; ++n)
            lit(uint8_t('a' + n % 16));
        TResult r = Decode(BuildStream(0, 2, 0, {b}), produced);
        EXPECT_EQ(r.ok, variant != 2);
    }
}

TEST(CmpDecompress, TheFarthestDistanceAsTheOutputReachesIt) {
    // A match of distance 32768 when the output holds one byte less (corrupt) or just
    // as many (sound); joined (length 3) or not (length 35, 23 bits), after 1 to 4
    // literals, so that the fast loop's rounds end at every place before it.
    for (uint32_t length : {3u, 35u})
        for (uint32_t before = 1; before <= 4; ++before)
            for (uint32_t more = 0; more <= 1; ++more) {
                SCOPED_TRACE(testing::Message() << length << " " << before << " " << more);
                TBlock b;
                b.A.assign(285, 0);
                for (uint32_t c = 'a'; c <= 'p'; ++c)
                    b.A[c] = 5;
                for (uint32_t k : {0u, 10u, 11u, 12u, 16u, 28u})
                    b.A[256 + k] = 4;
                b.B = FlatTable(30, {0, 5, 7, 8, 16, 28, 29});
                b.n = 15;
                uint32_t produced = 0, x = 1;
                while (produced < 32767 + more) {
                    x = x * 1103515245 + 12345;
                    b.syms.push_back(Lit(uint8_t('a' + (x >> 16) % 16))), ++produced;
                    if (produced + before == 32767 + more - 40)
                        b.syms.push_back(Match(40, 300)), produced += 40;
                }
                b.syms.push_back(Match(length, 32768)), produced += length;
                for (int n = 0; n < 800; ++n)
                    b.syms.push_back(Lit(uint8_t('a' + n % 16))), ++produced;
                EXPECT_EQ(Decode(BuildStream(0, 2, 0, {b}), produced).ok, more == 1);
            }
}

TEST(CmpDecompress, InputEndingBeforeTheOutputRoomReadsNothingPastIt) {
    // Matches of 258 bytes whose length and distance codes have 20 bits (past the fast
    // bits, so that a round refills four times) and 13 extra bits: the compressed bytes
    // run out long before the output's last bytes, so the loop that reads the input
    // ahead stops on the input. Every tail length puts the stream's end at another bit
    // of its last words; each stream is decoded from a buffer of exactly its size.
    for (uint32_t tail = 100; tail < 132; ++tail) {
        SCOPED_TRACE(tail);
        TBlock b;
        b.A.assign(285, 0);
        b.B.assign(30, 0);
        for (uint32_t i = 0; i < 19; ++i)
            b.A['a' + i] = b.B[i] = uint8_t(i + 1);
        b.A['a' + 19] = b.A[256 + 28] = b.B[28] = b.B[29] = 20;
        b.n = 0;
        uint32_t produced = 0;
        for (uint32_t i = 0; i < 40; ++i)
            b.syms.push_back(Lit(uint8_t('a' + i % 3))), ++produced;
        while (produced < 33000)
            b.syms.push_back(Match(258, 1)), produced += 258;
        uint32_t x = tail;
        for (uint32_t i = 0; i < tail; ++i) {
            x = x * 1103515245 + 12345;
            b.syms.push_back(Match(258, 16385 + (x >> 8) % 16384)), produced += 258;
        }
        Bytes built = BuildStream(0, 2, 0, {b});
        const Bytes exact(built.begin(), built.end());
        TResult r = Decode(exact, produced);
        EXPECT_TRUE(r.ok);
    }
}

TEST(CmpDecompress, LongCodesInEveryTable) {
    // Lengths 1, 2, ..., 28, 29, 29 make a complete code with codes up to 29 bits.
    std::vector<uint32_t> order = {'e', 't', 'a', 'o', 'i', 'n', 's', 'h', 'r', 'd',
                                   'l', 'u', 'c', 'm', 'f', 'w', 'g', 'y', 'p', 'b',
                                   'v', 'k', 'j', 'x', 'q', 'z', 284, 1,   0,   255};
    TBlock b;
    b.A.assign(285, 0);
    for (uint32_t i = 0; i < order.size(); ++i)
        b.A[order[i]] = uint8_t(std::min<uint32_t>(i + 1, 29));
    b.B.assign(30, 0);
    for (uint32_t i = 0; i < 30; ++i)
        b.B[29 - i] = uint8_t(std::min<uint32_t>(i + 1, 29));
    Bytes expect;
    for (int round = 0; round < 8; ++round)
        for (uint32_t s : order) {
            if (s == 284) {
                for (uint32_t d : {1u, 3u, 32768u, 20000u, 7u}) {
                    b.syms.push_back(Match(258, std::min<uint32_t>(d, uint32_t(expect.size()))));
                    uint32_t dist = std::min<uint32_t>(d, uint32_t(expect.size()));
                    for (int i = 0; i < 258; ++i)
                        expect.push_back(expect[expect.size() - dist]);
                }
            } else {
                b.syms.push_back(Lit(uint8_t(s)));
                expect.push_back(uint8_t(s));
            }
        }
    TResult r = Decode(BuildStream(0, 2, 0, {b}), uint32_t(expect.size()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, expect);
}

TEST(CmpDecompress, BlocksAndTheirCounts) {
    // A block of exactly 4096 symbols (N = 0), then one whose count outlasts the
    // output; bits after the last byte are ignored.
    TBlock first;
    first.A = FlatTable(285, {'p', 'q'});
    first.n = 0;
    for (uint32_t i = 0; i < 4096; ++i)
        first.syms.push_back(Lit(i % 3 ? 'p' : 'q'));
    TBlock second;
    second.A = FlatTable(285, {'r', 256});
    second.B = FlatTable(30, {0});
    second.n = 15;
    second.syms = {Lit('r'), Match(10, 1)};
    Bytes in = BuildStream(0, 2, 0, {first, second}, 3);
    TResult r = Decode(in, 4096 + 11);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out[0], 'q');
    EXPECT_EQ(r.out[4094], 'p');
    EXPECT_EQ(Bytes(r.out.begin() + 4096, r.out.end()), Bytes(11, 'r'));
    // Stopping inside a symbol's bytes is not possible: the last match must fit.
    EXPECT_FALSE(Decode(in, 4096 + 10).ok);
}

TEST(CmpDecompress, DeltaCopiesFollowAndResynchroniseTheOldPosition) {
    Bytes old(1000);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = uint8_t(i * 7 + i / 256);
    TBlock b;
    b.A = FlatTable(314, {'Z', 285, 313});
    b.C = FlatTable(124, {0, 1, 13 * 2, 17 * 2});
    // Each copy is 6 bytes; P and R as the comments say afterwards.
    b.syms = {
        Copy(6, 0),   // r 0: near R 0, P = 6
        Copy(6, 100), // r 106: near, P = 112, R = 106
        Copy(6, 0),   // r 112: near, P = 118
        Copy(6, 400), // r 518: far from 112, P = 124, R = 518
        Copy(6, 0),   // r 124: far from 518, P = 130, R = 124
        Lit('Z'),     // P = 131
        Copy(6, 0),   // r 131: near 124, P = 137
        Copy(261, 0), // r 137
    };
    TResult r = Decode(BuildStream(1, 2, 5, {b}), 37 + 261, &old);
    ASSERT_TRUE(r.ok);
    Bytes expect;
    for (uint32_t from : {0u, 106u, 112u, 518u, 124u}) {
        expect.insert(expect.end(), old.begin() + from, old.begin() + from + 6);
    }
    expect.push_back('Z');
    expect.insert(expect.end(), old.begin() + 131, old.begin() + 137 + 261);
    EXPECT_EQ(r.out, expect);
}

TEST(CmpDecompress, DeltaCopiesOutsideTheOldSourceAreCorrupt) {
    Bytes old(1000, 3);
    struct Case {
        int64_t firstOffset;
        uint32_t length;
        bool ok;
    } cases[] = {
        {-1, 250, false},  // before the start
        {750, 250, true},  // ends exactly at the end
        {751, 250, false}, // one past the end
        {0, 250, true},
    };
    // Alone, and followed by enough literals that the copy is decoded where input and
    // output have room for whole rounds.
    for (uint32_t tail : {0u, 600u}) {
        for (const Case& c : cases) {
            TBlock b;
            b.A.assign(314, 0);
            uint32_t k = Copy(c.length, 0).a;
            b.A[k] = 1;
            b.A['a'] = 1;
            b.C = FlatTable(124, {Copy(6, c.firstOffset).bc, c.firstOffset ? 1u : 3u});
            b.syms = {Copy(c.length, c.firstOffset)};
            b.syms.insert(b.syms.end(), tail, Lit('a'));
            TResult r = Decode(BuildStream(1, 2, 5, {b}), c.length + tail, &old);
            EXPECT_EQ(r.ok, c.ok) << c.firstOffset << " " << c.length << " " << tail;
        }
    }
    // No old source at all.
    TBlock b;
    b.A = FlatTable(314, {313});
    b.C = FlatTable(124, {1});
    b.syms = {Copy(261, 0)};
    EXPECT_FALSE(Decode(BuildStream(1, 2, 5, {b}), 261).ok);
}

TEST(CmpDecompress, FixedCodeLengthCodeAsListed) {
    // The model's codes are checked against the listed examples; the codec's must
    // equal the model's for every byte value.
    auto ref = cmpref::AssignCodes(cmpref::FixedLengths());
    EXPECT_EQ(ref[8].code, 7u);
    EXPECT_EQ(ref[9].code, 6u);
    EXPECT_EQ(ref[10].code, 5u);
    EXPECT_EQ(ref[0].code, 9u);
    EXPECT_EQ(ref[0].bits, 4u);
    const CCmpCode* ours = CmpHuffFixedCodes();
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(ours[v].bits, ref[v].bits) << v;
        EXPECT_EQ(ours[v].code, ref[v].code) << v;
    }
}

TEST(CmpDecompressDeath, CompressedLargerThanOutputAsserts) {
    uint8_t in[8] = {}, out[4];
    EXPECT_EXIT(CmpDecompress(out, 4, in, 8, nullptr, 0), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: compressedBytes <= outputBytes"));
}

} // namespace
