/*
 * Checks the terrain's coders from the bottom up: the bit reader and writer, the Huffman tables
 * built on them, then the height, packed-list and shadow formats. Streams are either written by
 * hand, to pin the exact layout, or made by the matching encoder from fixed random seeds and
 * decoded again. The height and packed-list decoders take a cursor that moves past the consumed
 * bytes on success and stays where it was on failure. Short input matters throughout, since the
 * bit reader itself supplies zeros past the end and leaves it to the decoders to refuse.
 */
#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnCodecHeight.h"
#include "Engine/Map/Terrain/TrnCodecShadow.h"
#include "Engine/Map/Terrain/TrnHuffman.h"
#include "Engine/Map/Terrain/TrnPackedList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Fields of (bits, value) written with the writer into a buffer of the given capacity.
Bytes CodecWrite(std::initializer_list<std::pair<uint32_t, uint32_t>> fields, uint32_t capacity = 4096) {
    // The capacity has to cover all fields, because the writer drops whatever does not fit without
    // reporting it.
    Bytes out(capacity);
    TrnBitStore::Writer w(out.data(), capacity);
    for (auto [bits, value] : fields)
        w.Write(bits, value);
    w.Finish();
    out.resize(w.BytesWritten());
    return out;
}

// After 1 + 3 + 12 + 20 = 36 bits, 5 bytes count as consumed, since a byte begun counts whole, and
// 48 - 36 = 12 bits are left in the window. Peek does not move the position. Reading past the end
// never raises BytesConsumed above the size of the range.
TEST(TrnBitStore, ReadsMostSignificantBitFirstAcrossWords) {
    const uint8_t data[] = {0xA5, 0x3C, 0xF0, 0x0F, 0x81, 0x7E};
    TrnBitStore::Reader r(data, sizeof(data));
    EXPECT_EQ(r.WindowBits(), 32u);
    EXPECT_EQ(r.Peek(4), 0xAu);
    EXPECT_EQ(r.Read(1), 1u);
    EXPECT_EQ(r.Read(3), 2u);
    EXPECT_EQ(r.BytesConsumed(), 1u);
    EXPECT_EQ(r.Read(12), 0x53Cu);
    EXPECT_EQ(r.Read(20), 0xF00F8u); // across the first word
    EXPECT_EQ(r.BytesConsumed(), 5u);
    EXPECT_EQ(r.WindowBits(), 12u);
    r.Align(); // skips the 4 bits left of 0x81
    EXPECT_EQ(r.Read(8), 0x7Eu);
    EXPECT_EQ(r.WindowBits(), 0u);
    EXPECT_EQ(r.Read(17), 0u); // past the end: zeros
    EXPECT_EQ(r.BytesConsumed(), 6u);
}

// The window starts with up to four bytes, so 3 bytes give 24 bits and 5 bytes still give 32.
// Bytes loaded into the window do not count as consumed until their bits are read. ReadS16 extends
// the sign: 0xFF80 is -128.
TEST(TrnBitStore, ShortRangesAndSignedFields) {
    struct Case {
        uint32_t bytes, windowBits;
    } cases[] = {{0, 0}, {1, 8}, {3, 24}, {4, 32}, {5, 32}};
    const uint8_t data[] = {0xFF, 0x80, 0x00, 0x01, 0x02};
    for (const Case& c : cases) {
        TrnBitStore::Reader r(data, c.bytes);
        EXPECT_EQ(r.WindowBits(), c.windowBits) << c.bytes;
        EXPECT_EQ(r.BytesConsumed(), 0u);
    }
    TrnBitStore::Reader r(data, 3);
    EXPECT_EQ(r.ReadS16(), -128);
    EXPECT_EQ(r.WindowBits(), 8u);
    EXPECT_EQ(r.Read(9), 0u); // 8 real bits and one past the end
    EXPECT_EQ(r.WindowBits(), 0u);
    EXPECT_EQ(r.BytesConsumed(), 3u);
    TrnBitStore::Reader s(data + 3, 2);
    EXPECT_EQ(s.ReadS16(), 0x0102);
}

TEST(TrnBitStore, WriterRoundTripsAndKeepsToItsRange) {
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    // Enough for the worst draw: 500 fields of 31 bits are 15500 bits, or 1938 bytes.
    Bytes out(2000);
    TrnBitStore::Writer w(out.data(), uint32_t(out.size()));
    uint64_t bits = 0;
    for (int i = 0; i < 500; ++i) {
        uint32_t n = 1 + rng() % 31;
        uint32_t v = rng() & MathBitMaskCreate(n);
        fields.push_back({n, v});
        w.Write(n, v);
        bits += n;
    }
    w.Finish();
    EXPECT_EQ(w.BytesWritten(), (bits + 7) / 8);
    TrnBitStore::Reader r(out.data(), w.BytesWritten());
    for (auto [n, v] : fields)
        ASSERT_EQ(r.Read(n), v);
    EXPECT_EQ(r.BytesConsumed(), w.BytesWritten());

    // Finishing pads with zeros; bits above a field's width do not reach the stream; a
    // capacity of 3 takes 3 of 5 bytes.
    EXPECT_EQ(CodecWrite({{3, 5}}), Bytes({0xA0}));
    // Only the low 4 bits of 0x1F5 are kept, so the byte is 5 followed by A. Without the masking
    // the upper bits would spill into the fields written before.
    EXPECT_EQ(CodecWrite({{4, 0x1F5}, {4, 0xA}}), Bytes({0x5A}));
    // The fourth byte is a guard: 40 bits are offered to a capacity of 3, and BytesWritten must
    // report the 3 bytes stored, not the 5 asked for.
    uint8_t small[4] = {0, 0, 0, 0x55};
    TrnBitStore::Writer c(small, 3);
    c.Write(20, 0xFFFFF);
    c.Write(20, 0xFFFFF);
    c.Finish();
    EXPECT_EQ(c.BytesWritten(), 3u);
    EXPECT_EQ(small[3], 0x55);
}

// A table as ReadTable reads it: width field, counts of lengths 1..18, symbols.
Bytes HuffTable(uint32_t width, const std::vector<uint32_t>& counts, const std::vector<uint32_t>& symbols,
                std::initializer_list<std::pair<uint32_t, uint32_t>> after = {}) {
    // The width is stored less one in 8 bits, all 18 counts are present even when zero, and the
    // 10-bit symbols follow from the shortest code to the longest. The fields in "after" stand for
    // the coded data behind the table.
    Bytes out(8192);
    TrnBitStore::Writer w(out.data(), uint32_t(out.size()));
    w.Write(8, width - 1);
    for (uint32_t len = 1; len <= 18; ++len)
        w.Write(width, len <= counts.size() ? counts[len - 1] : 0);
    for (uint32_t s : symbols)
        w.Write(10, s);
    for (auto [n, v] : after)
        w.Write(n, v);
    w.Finish();
    out.resize(w.BytesWritten());
    return out;
}

TEST(TrnHuffman, SingleCodeAndUnmatchedBits) {
    // One code of length 1 (symbol 77): bit 0 is it; bit 1 starts no code.
    Bytes t = HuffTable(1, {1}, {77}, {{1, 0}, {1, 1}, {17, 0}, {1, 0}});
    TrnBitStore::Reader r(t.data(), uint32_t(t.size()));
    TrnHuffman h;
    ASSERT_TRUE(h.ReadTable(&r, 8));
    EXPECT_EQ(h.Decode(&r), 77u);
    EXPECT_EQ(h.Decode(&r), 0u); // 18 bits: the 1 and 17 zeros
    EXPECT_EQ(h.Decode(&r), 77u);
}

// Two separate limits are tried. The codes must fit the code space, where a code of length n takes
// 1 / 2^n: one of length 1 and three of length 2 need 0.5 + 0.75 = 1.25 and are refused. There may
// also be at most 1024 codes: 1025 of length 11 fill only about half the space and are still
// refused. Space left over is no error.
TEST(TrnHuffman, RefusesTablesTheStreamCannotHold) {
    std::vector<uint32_t> sym1024(1024);
    for (uint32_t i = 0; i < 1024; ++i)
        sym1024[i] = i;
    std::vector<uint32_t> sym1025 = sym1024;
    sym1025.push_back(5);
    std::vector<uint32_t> len11(11, 0);
    len11[10] = 1024;
    std::vector<uint32_t> len11Over = len11;
    len11Over[10] = 1025;
    struct Case {
        const char* name;
        uint32_t width;
        std::vector<uint32_t> counts, symbols;
        bool ok;
    } cases[] = {
        {"two of length 1 fill the space", 2, {2}, {1, 2}, true},
        {"three of length 1", 2, {3}, {1, 2, 3}, false},
        {"four of length 2", 3, {0, 4}, {1, 2, 3, 4}, true},
        {"five of length 2", 3, {0, 5}, {1, 2, 3, 4, 5}, false},
        {"one of 1, three of 2", 2, {1, 3}, {1, 2, 3, 4}, false},
        {"1024 codes", 11, len11, sym1024, true},
        {"1025 codes", 11, len11Over, sym1025, false},
        {"count width 31", 31, {1}, {9}, true},
        {"count width 32", 32, {1}, {9}, false},
        {"no codes", 1, {}, {}, true},
    };
    for (const Case& c : cases) {
        // The trailing byte keeps data behind the table. The case without codes depends on it,
        // because a table whose counts end the data is refused.
        Bytes t = HuffTable(std::min(c.width, 31u), c.counts, c.symbols, {{8, 0xFF}});
        if (c.width == 32) // counts of 32 bits, written in halves
            t = CodecWrite({{8, 31}, {16, 0}, {16, 1}, {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0},
                            {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0},
                            {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0},
                            {24, 0}, {24, 0}, {24, 0}, {10, 9}, {8, 0xFF}});
        TrnBitStore::Reader r(t.data(), uint32_t(t.size()));
        TrnHuffman h;
        EXPECT_EQ(h.ReadTable(&r, 8), c.ok) << c.name;
    }
    // Counts (4 bits wide) that end the data: the table is bad; a byte more and it is not.
    Bytes t = CodecWrite({{8, 3}, {24, 0}, {24, 0}, {24, 0}, {8, 0}});
    // The width field and 18 counts of 4 bits make 8 + 72 = 80 bits, exactly 10 bytes. The 10-byte
    // reader below therefore holds every count and is refused only because nothing follows them.
    ASSERT_EQ(t.size(), 11u);
    TrnHuffman h;
    TrnBitStore::Reader r(t.data(), 10);
    EXPECT_FALSE(h.ReadTable(&r, 8));
    r.Init(t.data(), 11);
    EXPECT_TRUE(h.ReadTable(&r, 8));
}

// Random valid length sets up to 18 bits: every symbol comes back with its bits.
TEST(TrnHuffman, EncoderRoundTripsLongAndShortCodes) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        uint32_t counts[TRN_HUFF_SYMBOLS] = {};
        // Odd rounds draw up to 1024 symbols and even rounds up to 40, so both crowded and sparse
        // tables occur. Every third round uses powers of two as weights, which makes code lengths
        // very uneven.
        uint32_t used = 1 + rng() % (round % 2 ? 1024 : 40);
        for (uint32_t i = 0; i < used; ++i)
            counts[rng() % 1024] += round % 3 ? 1 + rng() % 1000 : 1u << (rng() % 20);
        if (round == 0) {
            // Fibonacci counts make a tree far deeper than 18.
            std::memset(counts, 0, sizeof(counts));
            // The weights run 1, 1, 2, 3, 5 and so on. Each merged node is then about as light as
            // the next symbol, so unlimited Huffman coding of these 40 symbols would reach a depth
            // of 39, and the encoder has to shorten the codes to 18.
            uint32_t a = 1, b = 1;
            for (uint32_t s = 0; s < 40; ++s, std::swap(a, b), b += a)
                counts[s * 7] = a;
        }
        TrnHuffmanEncoder enc;
        enc.Build(counts);
        // A sum of 1 / 2^length up to 1 is what lets a prefix code with these lengths exist. The
        // terms are powers of two no smaller than 2^-18, so the double holds the sum exactly and
        // the comparison needs no tolerance.
        double kraft = 0;
        uint32_t longest = 0;
        for (uint32_t s = 0; s < TRN_HUFF_SYMBOLS; ++s) {
            EXPECT_EQ(enc.Length(s) != 0, counts[s] != 0);
            longest = std::max(longest, enc.Length(s));
            if (enc.Length(s))
                kraft += 1.0 / double(1u << enc.Length(s));
        }
        EXPECT_LE(longest, 18u);
        EXPECT_LE(kraft, 1.0);
        if (round == 0) {
            EXPECT_EQ(longest, 18u);
        }
        // Each used symbol occurs once in random order, so a long code gets followed by short ones
        // and the other way round.
        std::vector<uint32_t> seq;
        for (uint32_t s = 0; s < TRN_HUFF_SYMBOLS; ++s)
            if (counts[s])
                seq.push_back(s);
        std::shuffle(seq.begin(), seq.end(), rng);
        Bytes out(200000);
        TrnBitStore::Writer w(out.data(), uint32_t(out.size()));
        enc.WriteTable(&w, 8);
        for (uint32_t s : seq)
            enc.Write(&w, s);
        // A marker behind the last code: it reads back as 0xA5 only if the decoder took exactly
        // the bits of each code and none beyond.
        w.Write(8, 0xA5);
        w.Finish();
        TrnBitStore::Reader r(out.data(), w.BytesWritten());
        TrnHuffman h;
        ASSERT_TRUE(h.ReadTable(&r, 8));
        for (uint32_t s : seq)
            ASSERT_EQ(h.Decode(&r), s) << round;
        EXPECT_EQ(r.Read(8), 0xA5u) << round;
    }
}

// The codes are written as literal bits and not through the encoder, which pins the canonical
// order: shorter codes first, equal lengths by ascending symbol. A code of length n up to 9 is
// therefore n - 1 ones and a zero, and symbols 300 and 301 share the last nine-one prefix.
TEST(TrnHuffman, CodesPastEightAndNineBitsDecode) {
    // Lengths 1 to 9 once and two of 10: a complete code whose longest codes pass both
    // an 8-bit and a 9-bit first look-up.
    uint8_t lengths[TRN_HUFF_SYMBOLS] = {};
    for (uint32_t i = 0; i < 9; ++i)
        lengths[100 + i] = uint8_t(i + 1);
    lengths[300] = lengths[301] = 10;
    TrnHuffmanEncoder enc;
    enc.SetLengths(lengths);
    Bytes out(4096);
    TrnBitStore::Writer w(out.data(), uint32_t(out.size()));
    enc.WriteTable(&w, 8);
    w.Write(9, 0x1FE);  // 111111110: the 9-bit code
    w.Write(10, 0x3FE); // 1111111110: the first 10-bit code
    w.Write(10, 0x3FF);
    w.Write(8, 0xFE);   // 11111110: the 8-bit code
    w.Write(1, 0);      // the 1-bit code
    w.Finish();
    TrnBitStore::Reader r(out.data(), w.BytesWritten());
    TrnHuffman h;
    ASSERT_TRUE(h.ReadTable(&r, 8));
    EXPECT_EQ(h.Decode(&r), 108u);
    EXPECT_EQ(h.Decode(&r), 300u);
    EXPECT_EQ(h.Decode(&r), 301u);
    EXPECT_EQ(h.Decode(&r), 107u);
    EXPECT_EQ(h.Decode(&r), 100u);
    // No padding is left over: the table takes 8 + 18 x 2 + 11 x 10 = 154 bits and the five codes
    // 38, together 192 bits or 24 whole bytes.
    EXPECT_EQ(r.WindowBits(), 0u);
}

// Within a row the second coefficient separates the left pair from the right, and the next two
// split each pair: 4 and 1 give 3, 3, 5, 5, then 1 and 1 give 2, 4, 4, 6. With no coefficients in
// the lower rows, all four rows come out equal.
TEST(TrnHeightCodec, BlockTransform) {
    int32_t coefs[16] = {4, 1, 1, 1};
    int32_t cells[16];
    TrnHeightBlockInverse(coefs, cells);
    for (int row = 0; row < 4; ++row)
        EXPECT_THAT(std::vector<int32_t>(cells + 4 * row, cells + 4 * row + 4),
                    testing::ElementsAre(2, 4, 4, 6));
    int32_t flat[16] = {-77};
    TrnHeightBlockInverse(flat, cells);
    EXPECT_THAT(std::vector<int32_t>(cells, cells + 16), testing::Each(-77));
    // 32-bit wrap-around, no overflow: c[0] = INT32_MAX, C[1][0] = -1.
    int32_t wrap[16] = {INT32_MAX, 0, 0, 0, -1};
    // C[1][0] is subtracted from the upper two rows and added to the lower two. INT32_MAX + 1
    // wraps to INT32_MIN in cells 0 to 7, and cells 8 onwards get INT32_MAX - 1. Plain signed
    // arithmetic would be undefined here, so the transform has to wrap explicitly.
    TrnHeightBlockInverse(wrap, cells);
    EXPECT_EQ(cells[0], INT32_MIN);
    EXPECT_EQ(cells[7], INT32_MIN);
    EXPECT_EQ(cells[8], INT32_MAX - 1);
    // The forward transform is exact on what the inverse makes.
    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i) {
        int32_t c[16], back[16];
        for (int32_t& v : c)
            v = int32_t(rng() % 2001) - 1000;
        TrnHeightBlockInverse(c, cells);
        TrnHeightBlockForward(cells, back);
        ASSERT_EQ(std::vector<int32_t>(back, back + 16), std::vector<int32_t>(c, c + 16));
    }
}

// A one-chunk stream written by hand: base 100 in 8 bits, escapes from -3000 in 12.
Bytes HeightHandChunk(uint32_t blockCoef1Symbol, uint32_t escapeField) {
    // Two codes of length 1: symbol 512 (coefficient 0) is 0, the escape is 1.
    Bytes out(4096);
    // Bases and escapes each have a signed 16-bit minimum and a 4-bit width stored less one, hence
    // 7 for 8 bits and 11 for 12 bits. Later fields hold only the distance from that minimum.
    TrnBitStore::Writer w(out.data(), uint32_t(out.size()));
    w.Write(16, 100);
    w.Write(4, 7);
    w.Write(16, uint32_t(-3000) & 0xFFFF);
    w.Write(4, 11);
    w.Finish();
    w.Write(8, 1); // counts 2 bits wide
    w.Write(2, 2);
    for (int len = 2; len <= 18; ++len)
        w.Write(2, 0);
    // A symbol stands for the coefficient symbol - 512, and 1023 is kept for the escape, so values
    // from -512 to 510 are coded directly and everything else goes through an escape field.
    w.Write(10, 512);
    w.Write(10, 1023);
    for (int b = 0; b < 64; ++b) {
        // A 32 x 32 chunk has 8 x 8 blocks of 4 x 4 cells. Each block stores its base as plain
        // bits, followed by 15 Huffman-coded coefficients.
        w.Write(8, b == 0 ? 5 : 0); // block 0: 105, the rest 100
        for (int i = 1; i < 16; ++i) {
            uint32_t sym = b == 0 && i == 1 ? blockCoef1Symbol : 0;
            w.Write(1, sym);
            if (sym)
                w.Write(12, escapeField);
        }
    }
    w.Finish();
    out.resize(w.BytesWritten());
    return out;
}

std::vector<float> HeightFloats(const TArray<uint8_t>& out, uint32_t from = 0) {
    std::vector<float> f((out.Count() - from) / 4);
    // Copied and not cast, because with "from" at 1 the floats do not start on a float boundary.
    std::memcpy(f.data(), out.Ptr() + from, f.size() * 4);
    return f;
}

TEST(TrnHeightCodec, DecodesHandWrittenChunkWithEscape) {
    // C[0][1] = -3000 + 4000 = 1000 and base 105: every row of the first block is
    // (105 - 1000, 105 - 1000, 105 + 1000, 105 + 1000).
    Bytes s = HeightHandChunk(1, 4000);
    s.push_back(0xEE); // not the stream's
    TArray<uint8_t> out;
    out.Add(uint8_t(9)); // kept: decoding appends
    const uint8_t* cursor = s.data();
    ASSERT_TRUE(TrnHeightDecode(32, 32, &cursor, s.data() + s.size(), &out));
    EXPECT_EQ(cursor, s.data() + s.size() - 1);
    ASSERT_EQ(out.Count(), 1u + 4096);
    EXPECT_EQ(out[0], 9);
    std::vector<float> h = HeightFloats(out, 1);
    for (int r = 0; r < 4; ++r)
        EXPECT_THAT(std::vector<float>(h.begin() + 32 * r, h.begin() + 32 * r + 5),
                    testing::ElementsAre(-895, -895, 1105, 1105, 100))
            << r;
    EXPECT_EQ(h[4 * 32], 100);
    EXPECT_EQ(h[1023], 100);
}

TEST(TrnHeightCodec, RefusesBadDimsAndShortOrBadData) {
    // All coefficients are zero, so the chunk is flat apart from block 0 and the outcome depends
    // only on the dimensions and the byte count.
    Bytes s = HeightHandChunk(0, 0);
    struct Case {
        const char* name;
        uint32_t w, h;
        size_t bytes;
        bool ok;
    } cases[] = {
        {"whole", 32, 32, s.size(), true},
        {"width not a multiple", 48, 32, s.size(), false},
        {"height not a multiple", 32, 33, s.size(), false},
        {"empty grid", 0, 32, 0, true},
        {"half the data", 32, 32, s.size() / 2, false},
        {"header only", 32, 32, 6, false},
        {"second chunk missing", 64, 32, s.size(), false},
        {"grid at the limit", 4096, 4096, s.size(), false},   // tried, then short
        {"grid one row past", 4096, 4128, s.size(), false},   // refused before allocating
    };
    // A refusal has to leave no trace: even when the first of two chunks decodes well and the
    // second is absent, the output is empty and the cursor is back at the start. An empty grid
    // succeeds without reading a byte.
    for (const Case& c : cases) {
        TArray<uint8_t> out;
        const uint8_t* cursor = s.data();
        EXPECT_EQ(TrnHeightDecode(c.w, c.h, &cursor, s.data() + c.bytes, &out), c.ok) << c.name;
        EXPECT_EQ(out.Count(), c.ok ? c.w * c.h * 4 : 0u) << c.name;
        EXPECT_EQ(cursor, c.ok ? s.data() + c.bytes : s.data()) << c.name;
        // 4128 is still a multiple of 32, so only the size limit can refuse it. An unchanged
        // allocation shows that the check comes before any memory is reserved, while the largest
        // allowed grid does reserve its 64 MiB before the data runs out.
        if (std::string(c.name) == "grid one row past") {
            EXPECT_EQ(out.Alloc(), 0u);
        }
        if (std::string(c.name) == "grid at the limit") {
            EXPECT_GE(out.Alloc(), 4096u * 4096 * 4);
        }
    }
    // An over-subscribed table in an otherwise good chunk.
    Bytes bad = s;
    bad[6] = 0x01; // count width 2
    bad[7] = 0xC0; // counts[1] = 3
    TArray<uint8_t> out;
    const uint8_t* cursor = bad.data();
    EXPECT_FALSE(TrnHeightDecode(32, 32, &cursor, bad.data() + bad.size(), &out));
}

TEST(TrnHeightCodec, CoefficientsAndHeightsRoundTrip) {
    std::mt19937 rng(5);
    const uint32_t w = 64, h = 64, cells = w * h;
    // Per chunk: bases over a 16-bit span, small coefficients, escapes on both sides.
    std::vector<int32_t> coefs(cells);
    // Coefficients lie chunk by chunk, 16 to a block with the base first. The large ones start at
    // 511 and -513, just outside the directly coded range, and their span of at most 41022 fits a
    // 16-bit escape field.
    for (uint32_t i = 0; i < cells; ++i) {
        uint32_t chunk = i / 1024;
        if (i % 16 == 0)
            coefs[i] = chunk == 0 ? -32768 + int32_t(rng() % 65536) : int32_t(rng() % 3000) - 1500;
        else if (rng() % 50 == 0)
            coefs[i] = rng() % 2 ? 511 + int32_t(rng() % 20000) : -513 - int32_t(rng() % 20000);
        else
            coefs[i] = int32_t(rng() % 9) - 4;
    }
    coefs[16] = -32768; // at the bottom of the base field; the chunk's span stays 16 bits
    TArray<uint8_t> coded;
    ASSERT_TRUE(TrnHeightEncodeCoefs(w, h, coefs.data(), &coded));
    TArray<uint8_t> out;
    const uint8_t* cursor = coded.Ptr();
    ASSERT_TRUE(TrnHeightDecode(w, h, &cursor, coded.Ptr() + coded.Count(), &out));
    EXPECT_EQ(cursor, coded.Ptr() + coded.Count());
    std::vector<float> got = HeightFloats(out);
    std::vector<float> heights(cells);
    for (uint32_t b = 0; b < cells / 16; ++b) {
        int32_t block[16];
        TrnHeightBlockInverse(&coefs[16 * b], block);
        // Heights are stored one chunk after another, each as 32 rows of 32, and not as rows
        // across the whole grid. Block 73 is chunk 1, bx 1, by 1, so its cell k = 5 lies at 1024 +
        // 5 x 32 + 5 = 1189.
        uint32_t chunk = b / 64, bx = b % 8, by = (b / 8) % 8;
        for (uint32_t k = 0; k < 16; ++k)
            heights[chunk * 1024 + (4 * by + k / 4) * 32 + 4 * bx + k % 4] = float(block[k]);
    }
    ASSERT_EQ(got, heights);

    // Heights made by the transform come back exactly; any others within 5 units.
    TArray<uint8_t> coded2;
    ASSERT_TRUE(TrnHeightEncode(w, h, heights.data(), &coded2));
    TArray<uint8_t> out2;
    cursor = coded2.Ptr();
    ASSERT_TRUE(TrnHeightDecode(w, h, &cursor, coded2.Ptr() + coded2.Count(), &out2));
    EXPECT_EQ(HeightFloats(out2), heights);
    // The quarter cannot survive, since the codec works on whole numbers, and arbitrary cells need
    // not be something the inverse transform can produce. That is why a tolerance is needed here
    // and not above.
    std::vector<float> rough(cells);
    for (float& v : rough)
        v = float(int(rng() % 4000) - 2000) + 0.25f;
    TArray<uint8_t> coded3, out3;
    ASSERT_TRUE(TrnHeightEncode(w, h, rough.data(), &coded3));
    cursor = coded3.Ptr();
    ASSERT_TRUE(TrnHeightDecode(w, h, &cursor, coded3.Ptr() + coded3.Count(), &out3));
    std::vector<float> back = HeightFloats(out3);
    for (uint32_t i = 0; i < cells; ++i)
        ASSERT_NEAR(back[i], rough[i], 5.0f) << i;
}

TEST(TrnHeightCodec, EncoderRefusesWhatTheFieldsCannotHold) {
    struct Case {
        const char* name;
        int32_t base0, base1, ac;
        bool ok;
    } cases[] = {
        {"bases span 16 bits", -32768, 32767, 0, true},
        {"bases span 17 bits", -32768, 32768, 0, false},
        {"base below the field", -32769, 0, 0, false},
        {"escape span 16 bits", 0, 0, 65535 - 32768, true},
        {"escape span 17 bits", 0, 0, 65536 - 32768, false},
    };
    for (const Case& c : cases) {
        // Indices 0 and 16 are the bases of the first two blocks. A field holds the distance from
        // the chunk's minimum in at most 16 bits, so a span of 65535 fits and 65536 does not, and
        // the minimum itself must fit a signed 16-bit value. A refused grid leaves the output
        // empty.
        std::vector<int32_t> coefs(1024, 0);
        coefs[0] = c.base0;
        coefs[16] = c.base1;
        coefs[1] = -32768; // one escape at the bottom of the field
        coefs[2] = c.ac;
        TArray<uint8_t> coded;
        EXPECT_EQ(TrnHeightEncodeCoefs(32, 32, coefs.data(), &coded), c.ok) << c.name;
        EXPECT_EQ(coded.Count() != 0, c.ok) << c.name;
    }
}

TEST(TrnPackedList, DecodesAndRefusesShortData) {
    const uint8_t values[] = {5, 0, 7, 3, 1};
    TArray<uint8_t> coded;
    ASSERT_TRUE(TrnPackedListEncode(values, 5, &coded));
    // The layout is an 8-bit count, a 3-bit width and the values: 11 + 15 = 26 bits, rounded up to
    // 4 bytes.
    EXPECT_EQ(coded.Count(), (11u + 3 * 5 + 7) / 8); // width 3
    Bytes zeroList = {0, 0xEE};
    // This stream has bytes enough for its two values, so only the width of 0 can be the reason to
    // refuse it.
    Bytes widthZero = CodecWrite({{8, 2}, {3, 0}, {8, 0}});
    struct Case {
        const char* name;
        const uint8_t* data;
        uint32_t bytes;
        bool ok;
        uint32_t consumed;
    } cases[] = {
        {"count 0 is one byte", zeroList.data(), 2, true, 1},
        {"nothing", zeroList.data(), 0, false, 0},
        {"exact", coded.Ptr(), coded.Count(), true, coded.Count()},
        {"one byte short", coded.Ptr(), coded.Count() - 1, false, 0},
        {"width 0", widthZero.data(), uint32_t(widthZero.size()), false, 0},
    };
    for (const Case& c : cases) {
        TArray<uint8_t> out;
        out.Add(uint8_t(99));
        const uint8_t* cursor = c.data;
        EXPECT_EQ(TrnPackedListDecode(&cursor, c.data + c.bytes, &out), c.ok) << c.name;
        EXPECT_EQ(uint32_t(cursor - c.data), c.consumed) << c.name;
    }
    TArray<uint8_t> out;
    const uint8_t* cursor = coded.Ptr();
    ASSERT_TRUE(TrnPackedListDecode(&cursor, coded.Ptr() + coded.Count(), &out));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), std::vector<uint8_t>(values, values + 5));
    // 255 values of 7 bits: the largest list.
    std::vector<uint8_t> big(255);
    for (uint32_t i = 0; i < 255; ++i)
        big[i] = uint8_t(127 - i % 128);
    TArray<uint8_t> bigCoded;
    ASSERT_TRUE(TrnPackedListEncode(big.data(), 255, &bigCoded));
    EXPECT_EQ(bigCoded.Count(), (11u + 7 * 255 + 7) / 8);
    cursor = bigCoded.Ptr();
    // The list from the previous decode is still in "out", and the comparison below expects the
    // new values alone: this decoder replaces the contents, whereas the height decoder appends.
    ASSERT_TRUE(TrnPackedListDecode(&cursor, bigCoded.Ptr() + bigCoded.Count(), &out));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), big);
    // Both limits come from the header fields: an 8-bit count ends at 255, and a 3-bit width
    // allows values of 7 bits, up to 127.
    EXPECT_FALSE(TrnPackedListEncode(big.data(), 256, &bigCoded));
    uint8_t tooLarge = 128;
    EXPECT_FALSE(TrnPackedListEncode(&tooLarge, 1, &bigCoded));
}

// A row of the given run lengths (0 bits first) in 64 bytes.
Bytes ShadowRow(std::initializer_list<uint32_t> runs, uint32_t pitch = 64) {
    // Bit 0 of a row is the top bit of its first byte. A leading run of 0 makes the row begin with
    // ones, and the runs together may not exceed pitch x 8 bits.
    Bytes row(pitch);
    uint32_t x = 0, bit = 0;
    for (uint32_t run : runs) {
        for (uint32_t i = 0; i < run; ++i, ++x)
            if (bit)
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        bit ^= 1;
    }
    return row;
}

// A byte below 255 ends a run after that many bits, and 255 means 254 bits with the run going on.
// So 254 is one byte, 255 is {255, 1} and 508 is {255, 254}. Writing 255 for a run of 255 would
// swallow the next run.
TEST(TrnShadowCodec, RowRunsEncodeAndDecode) {
    struct Case {
        const char* name;
        uint32_t bits;
        Bytes row;
        Bytes code;
    } cases[] = {
        {"272 zeros", 272, ShadowRow({272}), {255, 18}},
        {"leading one", 300, ShadowRow({0, 1, 299}), {0, 1, 255, 45}},
        {"run of 254", 300, ShadowRow({254, 46}), {254, 46}},
        {"run of 255", 300, ShadowRow({255, 45}), {255, 1, 45}},
        {"run of 508", 508, ShadowRow({0, 508}), {0, 255, 254}},
        {"odd width", 13, ShadowRow({3, 10}), {3, 10}},
    };
    for (const Case& c : cases) {
        uint8_t code[64];
        uint32_t n = TrnShadowEncode(c.row.data(), c.bits, 64, 1, code, sizeof(code));
        EXPECT_EQ(Bytes(code, code + n), c.code) << c.name;
        // The fill shows that decoding writes zeros as well as ones. In the 13-bit case it also
        // shows that the three unused bits of the last byte are cleared, as 0xCC has to become
        // 0xF8.
        Bytes back(72, 0xCC);
        ASSERT_TRUE(TrnShadowDecode(c.code.data(), uint32_t(c.code.size()), back.data(), c.bits, 64, 1))
            << c.name;
        uint32_t rowBytes = (c.bits + 7) / 8;
        EXPECT_EQ(Bytes(back.begin(), back.begin() + rowBytes), Bytes(c.row.begin(), c.row.begin() + rowBytes))
            << c.name;
        EXPECT_EQ(back[rowBytes], 0xCC) << c.name; // past the row: untouched
    }
}

TEST(TrnShadowCodec, DecodeRefusesRunsThatDoNotFit) {
    // The runs of a row must add up to its width exactly. In {0, 0, 15} the two empty runs only
    // switch the colour twice, so the 15 bits are zeros.
    struct Case {
        const char* name;
        Bytes code;
        uint32_t bits;
        bool ok;
    } cases[] = {
        {"exact", {10, 5}, 15, true},
        {"one past the width", {10, 6}, 15, false},
        {"254 run past a 253 width", {255}, 253, false},
        {"ends early", {10, 4}, 15, false},
        {"no data", {}, 15, false},
        {"zero-width row needs nothing", {}, 0, true},
        {"empty runs are allowed", {0, 0, 15}, 15, true},
    };
    for (const Case& c : cases) {
        uint8_t out[40] = {};
        EXPECT_EQ(TrnShadowDecode(c.code.data(), uint32_t(c.code.size()), out, c.bits, 40, 1), c.ok)
            << c.name;
    }
    // Two rows: the second starts again with zeros, one pitch later.
    const uint8_t two[] = {4, 4, 0, 8};
    // The pitch is 2 bytes for rows of 8 bits, so the bytes at 1 and 3 are gaps and must keep
    // their fill.
    uint8_t out[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    ASSERT_TRUE(TrnShadowDecode(two, 4, out, 8, 2, 2));
    EXPECT_THAT(out, testing::ElementsAre(0x0F, 0xCC, 0xFF, 0xCC));
    EXPECT_FALSE(TrnShadowDecode(two, 3, out, 8, 2, 2));
}

TEST(TrnShadowCodec, BitmapsRoundTripAndCapacityIsKept) {
    Bytes zero(TRN_SHADOW_BYTES, 0);
    Bytes code(TRN_SHADOW_SIDE * (TRN_SHADOW_SIDE + 1));
    uint32_t n = TrnShadowEncode(zero.data(), TRN_SHADOW_SIDE, TRN_SHADOW_PITCH, TRN_SHADOW_SIDE,
                                 code.data(), uint32_t(code.size()));
    EXPECT_EQ(n, 544u);
    std::mt19937 rng(9);
    for (int round = 0; round < 20; ++round) {
        uint32_t bits = round ? 1 + rng() % 600 : 1;
        // Up to two spare bytes a row keep the pitch apart from the width, so mixing up the two
        // would show.
        uint32_t pitch = (bits + 7) / 8 + rng() % 3, rows = 1 + rng() % 20;
        Bytes bitmap(pitch * rows);
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < bits; ++x)
                if ((round % 2 ? rng() % 2 : rng() % 97 < 3))
                    bitmap[y * pitch + x / 8] |= uint8_t(0x80 >> (x % 8));
        // Every bit its own run: the worst case still fits rows x (bits + 1).
        if (round == 5)
            for (uint32_t y = 0; y < rows; ++y)
                for (uint32_t x = 0; x < bits; ++x)
                    if (x % 2 == 0)
                        bitmap[y * pitch + x / 8] |= uint8_t(0x80 >> (x % 8));
        // The most a row can need is bits + 1 bytes: one per bit when the colours alternate, plus
        // the empty zero run when the row begins with a one. Long runs stay below that, as they
        // take one byte per 254 bits.
        Bytes coded(rows * (bits + 1));
        uint32_t len = TrnShadowEncode(bitmap.data(), bits, pitch, rows, coded.data(), uint32_t(coded.size()));
        Bytes back(pitch * rows, 0);
        ASSERT_TRUE(TrnShadowDecode(coded.data(), len, back.data(), bits, pitch, rows)) << round;
        ASSERT_EQ(back, bitmap) << round;
        // A smaller capacity keeps the bytes that fit.
        Bytes cut(len / 2 + 1);
        // The return value is the number of bytes stored, not the number needed, so a caller with
        // too small a buffer gets its capacity back. The spare byte in "cut" keeps the vector from
        // being empty when len / 2 is 0.
        EXPECT_EQ(TrnShadowEncode(bitmap.data(), bits, pitch, rows, cut.data(), uint32_t(cut.size() - 1)),
                  len / 2);
        EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 1, coded.begin()));
    }
}

} // namespace
