/*
 * Pins two random generators to fixed output. The first keeps its state in a slot of the current
 * property context, so RandomSetSeed and RandomGet act on whichever context is current, while
 * RandomStateGet steps a state the caller owns. The tests run both side by side to show that they
 * agree and that contexts do not disturb each other. The second, CRandom, is an object with its
 * own seed and state. Nearly every test seeds first, since the default context's sequence carries
 * over from one test to the next.
 */
#include "Base/Rtl/Random.h"

#include "Base/Rtl/Prop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Reference values computed independently from the generators' definitions.
TEST(Random, ContextSequenceFromDefaultAndExplicitSeeds) {
    // A zero in expected ends the list early. Seeds 0, 0 give the same output as the default
    // seeds; seeds 1, 1 give the multipliers 36969 and 18000 as high and low halves of the first
    // result.
    struct Case {
        uint32_t seedZ, seedW;
        uint32_t expected[4];
    } cases[] = {
        {0, 0, {0x30ed45a2, 0x8af31f06, 0xf0696900, 0xbcf1d885}},
        {RANDOM_DEFAULT_SEED_Z, RANDOM_DEFAULT_SEED_W, {0x30ed45a2, 0x8af31f06, 0xf0696900, 0xbcf1d885}},
        {0x12345678, 0x9abcdef0, {0x22ebe7b4, 0x1272b7ff, 0x1fbd7953, 0x2290ce79}},
        {1, 1, {36969u * 65536u + 18000u, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RandomSetSeed(c.seedZ, c.seedW);
        for (uint32_t expected : c.expected) {
            if (!expected)
                break;
            EXPECT_EQ(RandomGet(), expected) << std::hex << c.seedZ << "/" << c.seedW;
        }
    }
}

TEST(Random, FreshStateMatchesDefaultSeeds) {
    RandomState fresh;
    RandomStateInit(&fresh);
    RandomSetSeed(0, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(RandomStateGet(&fresh), RandomGet());
}

TEST(Random, FloatAndRange) {
    RandomSetSeed(0, 0);
    // Compared as bits, so a change in the last place shows. The first, about 0.1911, is close to
    // the first raw output 0x30ed45a2 divided by 2^32.
    const uint32_t bits[] = {0x3e43b516, 0x3f0af31e, 0x3f706968, 0x3f3cf1d8};
    for (uint32_t b : bits)
        EXPECT_EQ(std::bit_cast<uint32_t>(RandomFloat()), b);

    RandomSetSeed(0, 0);
    // The upper end is exclusive: the first raw output is 820856226, and 10 + 820856226 % 10 is
    // 16.
    const uint32_t ranged[] = {16, 18, 10, 13, 16, 18};
    for (uint32_t v : ranged)
        EXPECT_EQ(RandomRange(10, 20), v);

    RandomSetSeed(0, 0);
    for (int i = 0; i < 10000; ++i) {
        float f = RandomFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        float g = RandomFloatRange(-2.0f, 3.0f);
        // The scaled range admits its maximum, because rounding may land on it although f itself
        // stays below 1.
        ASSERT_GE(g, -2.0f);
        ASSERT_LE(g, 3.0f);
    }
}

TEST(Random, EachContextHasItsOwnSequence) {
    PropContext* first = PropContextCreate(0);
    PropContext* second = PropContextCreate(0);
    ASSERT_NE(first->slots[PROP_SLOT_RANDOM], second->slots[PROP_SLOT_RANDOM]);

    // A new context starts where RandomSetSeed(0, 0) starts, whatever the
    // default context's sequence has done.
    RandomState reference;
    RandomStateInit(&reference);
    RandomSetSeed(5, 6);
    RandomGet();
    PropContextSet(first);
    uint32_t a0 = RandomGet();
    // This takes one step from reference, leaving it level with second once second has drawn its
    // own first value below.
    EXPECT_EQ(a0, RandomStateGet(&reference));
    RandomSetSeed(77, 88);
    std::vector<uint32_t> seeded;
    for (int i = 0; i < 8; ++i)
        seeded.push_back(RandomGet());

    // Interleaving with the other context and the default one leaves each
    // sequence intact.
    PropContextSet(second);
    EXPECT_EQ(RandomGet(), a0);
    PropContextSet(first);
    // Replays the seeded run; the draws from the other two contexts in between must not shift it.
    RandomSetSeed(77, 88);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(RandomGet(), seeded[i]);
        PropContextSet(second);
        EXPECT_EQ(RandomGet(), RandomStateGet(&reference));
        PropContextSet(nullptr);
        // Advances the default context's sequence only to show that the other two do not follow.
        RandomGet();
        PropContextSet(first);
    }
    PropContextSet(nullptr);
    PropContextDestroy(first);
    PropContextDestroy(second);
}

TEST(Random, RangeBelowMinimumWrapsUnsigned) {
    RandomSetSeed(0, 0);
    RandomState reference;
    RandomStateInit(&reference);
    // max < min: the span wraps to 2^32 - 5 and the result wraps with it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(RandomRange(10, 5), 10u + RandomStateGet(&reference) % 0xFFFFFFFBu);
}

// The trailing line break in the pattern pins the end of the expression, so a longer one starting
// with "context" would not match.
TEST(RandomDeathTest, MissingStateAndEmptyRange) {
    // A bare context has no random state.
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(PROP_FLAG_BARE));
            RandomGet();
        },
        ::testing::ExitedWithCode(1), HasSubstr("Assertion: context\r\n"));
    // Equal ends give a span of 0, which cannot serve as a modulus.
    EXPECT_EXIT(RandomRange(5, 5), ::testing::ExitedWithCode(1), HasSubstr("Assertion: max > min"));
}

TEST(CRandom, SeedAndSequence) {
    CRandom r;
    // Zero is replaced by 123459876, since a multiplicative generator started at 0 would stay
    // there.
    r.Seed(0);
    EXPECT_EQ(r.GetSeed(), 123459876u);
    EXPECT_EQ(r.GetState(), 123459876u);
    const uint32_t fromZero[] = {264553971, 1346969079, 182032190, 1520243613};
    for (uint32_t v : fromZero)
        EXPECT_EQ(r.Get(), v);

    // The fifth step has a negative intermediate: one more than the classic
    // 48271 generator's 2078669041.
    r.Seed(1);
    const uint32_t fromOne[] = {48271,      182605794, 1291394886, 1914720637,
                                2078669042, 407403954, 1288507955, 2146111392};
    for (uint32_t v : fromOne)
        EXPECT_EQ(r.Get(), v);
    // The seed is kept apart from the state: eight draws later it still reads 1.
    EXPECT_EQ(r.GetSeed(), 1u);
}

// Floats just below 2^31 are 128 apart. State 2^31 - 64 is halfway and rounds to even, up to 2^31,
// which gives 1.0; one less rounds down to 2^31 - 128.
TEST(CRandom, GetFloatRoundsTopStatesToOne) {
    struct Case {
        uint32_t seed;
        uint32_t nextState;
        bool one;
    } cases[] = {
        {247665088, 2147483647, true},
        {818180103, 2147483584, true}, // 2^31 - 64
        {1065845191, 2147483583, false},
        {1144188683, 2147483548, false},
    };
    for (const Case& c : cases) {
        CRandom r;
        r.Seed(c.seed);
        float f = r.GetFloat();
        EXPECT_EQ(r.GetState(), c.nextState);
        if (c.one)
            EXPECT_EQ(f, 1.0f) << c.seed;
        else
            EXPECT_LT(f, 1.0f) << c.seed;
    }
}

TEST(CRandom, GetRangeIncludesBothEnds) {
    CRandom r;
    r.Seed(42);
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        uint32_t v = r.GetRange(1, 6);
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, 6u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 6u);

    // The full 32-bit range has no modulus; it must not divide by zero.
    r.Seed(1);
    // The count max - min + 1 wraps to 0 in 32 bits, so the raw draw comes back, 48271 for seed 1.
    EXPECT_EQ(r.GetRange(0, 0xFFFFFFFFu), 48271u);
}

} // namespace
