#include "Base/Rtl/BitArray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using ::testing::HasSubstr;

std::vector<uint32_t> Words(const TArray<uint32_t>& a) {
    return std::vector<uint32_t>(a.begin(), a.end());
}

TEST(BitArray, SetBitsAcrossWordsAndTrimming) {
    struct Write {
        uint32_t position, count, value;
    };
    struct Case {
        std::vector<Write> writes;
        std::vector<uint32_t> expected;
    } cases[] = {
        {{{30, 4, 0xF}}, {0xC0000000, 0x3}},          // touches words 0 and 1
        {{{30, 4, 0xF}, {30, 4, 0}}, {}},             // back to 0: trimmed to nothing
        {{{0, 1, 1}, {30, 4, 0xF}, {30, 4, 0}}, {1}}, // trimmed to the words below
        {{{32, 32, 0xFFFFFFFF}}, {0, 0xFFFFFFFF}},
        {{{5, 32, 0x80000001}}, {0x20, 0x10}},
        {{{100, 3, 0}}, {}}, // zeros beyond the end add nothing
        {{{0, 8, 0xFF}, {2, 4, 0}}, {0xC3}},
        {{{64, 1, 1}, {0, 1, 1}, {64, 1, 0}}, {1}},      // the zero middle word goes too
        {{{64, 1, 1}, {0, 1, 1}, {0, 1, 0}}, {0, 0, 1}}, // not the last word: no trim
        {{{31, 2, 3}, {63, 1, 1}, {32, 1, 0}}, {0x80000000, 0x80000000}},
    };
    for (const Case& c : cases) {
        CBitArray bits;
        for (const Write& w : c.writes)
            bits.SetBits(w.position, w.count, w.value);
        EXPECT_EQ(Words(bits), c.expected)
            << c.writes.size() << " writes, first at " << c.writes[0].position;
    }
}

TEST(BitArray, FindSetAndFindClear) {
    CBitArray empty;
    EXPECT_EQ(empty.FindSet(0, ~0u), -1);
    EXPECT_EQ(empty.FindClear(0, ~0u), -1);

    CBitArray bits;
    const uint32_t words[] = {0x80000001, 0, 0x10};
    bits.SetBytes(words, sizeof(words));
    struct Case {
        bool set;
        uint32_t startWord, mask;
        int expected;
    } cases[] = {
        {true, 0, ~0u, 0},         {true, 0, 0xFFFFFFFE, 31},  {true, 1, ~0u, 68},
        {true, 2, 0xFFFFFFE0, -1}, {true, 3, ~0u, -1},         {true, 2, 0x10, 68},
        {false, 0, ~0u, 1},        {false, 0, 0x80000000, 32}, {false, 2, 0x10, -1},
        {false, 2, 0x30, 69},      {false, 3, ~0u, -1}, // clear bits only within the words held
    };
    for (const Case& c : cases) {
        int found = c.set ? bits.FindSet(c.startWord, c.mask) : bits.FindClear(c.startWord, c.mask);
        EXPECT_EQ(found, c.expected) << (c.set ? "set" : "clear") << " from word " << c.startWord
                                     << " mask " << std::hex << c.mask;
    }
    CBitArray full;
    full.SetBits(0, 32, 0xFFFFFFFF);
    EXPECT_EQ(full.FindClear(0, ~0u), -1);
}

TEST(BitArray, SetBytesOrAndTrim) {
    CBitArray a;
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    a.SetBytes(bytes, sizeof(bytes));
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{0x04030201, 0x05}));
    // Copied over the low words only: higher words stay.
    a.SetBits(64, 1, 1);
    const uint8_t zeros[4] = {};
    a.SetBytes(zeros, 4);
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{0, 5, 1}));
    CBitArray none;
    none.SetBytes(zeros, 4);
    EXPECT_EQ(none.Count(), 0u);

    CBitArray b;
    b.SetBits(0, 1, 1);
    CBitArray c;
    c.SetBits(65, 1, 1);
    b.Or(c);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_TRUE(b.GetBit(65));
    EXPECT_FALSE(b.GetBit(64));
    EXPECT_FALSE(b.GetBit(1000));
    // Past the words held, never an assertion: the first bit of word Count() and of
    // the word after it, and the very last bit.
    for (uint32_t bit : {b.Count() * 32, b.Count() * 32 + 31, b.Count() * 32 + 32, 0xFFFFFFFFu})
        EXPECT_FALSE(b.GetBit(bit)) << bit;

    b.Trim(2); // only the first two words count: word 1 is zero
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{1}));
}

TEST(BitArray, ClearBitOfAWordArray) {
    struct Case {
        std::vector<uint32_t> words;
        uint32_t bit;
        std::vector<uint32_t> expected;
    } cases[] = {
        {{1, 0, 0x10}, 68, {1}},         // trailing zero words are dropped
        {{1, 0, 0x10}, 0, {0, 0, 0x10}}, // not the last word: count stays
        {{1, 0, 0x30}, 68, {1, 0, 0x20}},
        {{1}, 500, {1}}, // beyond the last word: nothing
        {{1}, 0, {}},
    };
    for (const Case& c : cases) {
        TArray<unsigned> a;
        a.Add(c.words.data(), uint32_t(c.words.size()));
        a.ClearBit(c.bit);
        EXPECT_EQ(Words(a), c.expected) << c.bit;
    }
}

// Random writes against a plain bit vector; the words must always end on a set bit.
TEST(BitArray, MatchesAPlainBitVector) {
    std::mt19937 rng(7);
    CBitArray bits;
    std::vector<bool> model(512);
    for (int step = 0; step < 4000; ++step) {
        uint32_t count = 1 + rng() % 32;
        uint32_t position = rng() % (512 - count);
        uint32_t value = rng() % 3 ? uint32_t(rng()) : 0;
        if (count < 32)
            value &= (1u << count) - 1;
        bits.SetBits(position, count, value);
        for (uint32_t i = 0; i < count; ++i)
            model[position + i] = value >> i & 1;

        uint32_t words = 0;
        for (uint32_t i = 0; i < 512; ++i) {
            if (model[i])
                words = i / 32 + 1;
        }
        ASSERT_EQ(bits.Count(), words) << step;
        for (uint32_t i = 0; i < 512; ++i)
            ASSERT_EQ(bits.GetBit(i), bool(model[i])) << step << " bit " << i;
        uint32_t from = rng() % 512;
        int expected = -1;
        for (uint32_t i = from; i < 512 && expected < 0; ++i) {
            if (model[i])
                expected = int(i);
        }
        ASSERT_EQ(bits.FindSet(from / 32, ~0u << (from % 32)), expected) << step;
    }
}

TEST(BitArrayDeathTest, SetBitsAssertions) {
    CBitArray bits;
    EXPECT_EXIT(bits.SetBits(0, 33, 0), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: count <= 8 * sizeof(unsigned)"));
    EXPECT_EXIT(bits.SetBits(0, 4, 16), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: (count == 8 * sizeof(value)) || !(value >> count)"));
}

} // namespace
