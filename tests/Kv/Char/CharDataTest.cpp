/*
 * Checks two kinds of character helpers against literal numbers: stateless conversions (appearance
 * bits, point costs, experience ranges, trainer prices) and a pool whose value drifts with time.
 * The stateless tests feed a number in and compare what comes back, mostly at the edges of a
 * table. The pool tests set range, value and rate at chosen millisecond stamps, then read either
 * the value projected to a later time with Peek or the one held by GetStoredValue. Time is passed
 * in with each call, so no clock is involved, and the order of the set calls decides the result.
 */
#include "Kv/Char/CharData.h"
#include "Kv/Char/CharPool.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CharData, AppearanceFieldsRoundTripInTheirOwnBits) {
    struct Field {
        uint32_t shift, bits;
    };
    // Indexed by slot number, not by bit position: slot 6 is bit 0 and slot 4 the top two bits.
    // Moving a field changes how stored appearance words are read.
    const Field fields[CHAR_APPEARANCE_SLOTS] = {{15, 5}, {10, 5}, {24, 6}, {20, 4},
                                                 {30, 2}, {1, 4},  {0, 1},  {5, 5}};
    uint32_t all = 0;
    for (uint32_t slot = 0; slot < CHAR_APPEARANCE_SLOTS; ++slot) {
        // Slot 2 has 6 bits at shift 24, so its mask is 0x3F << 24 = 0x3F000000.
        const uint32_t mask = ((1u << fields[slot].bits) - 1) << fields[slot].shift;
        EXPECT_EQ(CharDataAppearanceEncode(slot, 0xFFFFFFFF), mask) << slot;
        EXPECT_EQ(all & mask, 0u) << "fields overlap at " << slot;
        all |= mask;
        // The value is cut to the field's width, never spilling into a neighbour.
        const uint32_t top = (1u << fields[slot].bits) - 1;
        // One past the largest value has just the bit above the field set, so it must encode to 0;
        // for the one-bit slot 6 that is the value 2.
        EXPECT_EQ(CharDataAppearanceEncode(slot, top + 1), 0u) << slot;
        EXPECT_EQ(CharDataAppearanceDecode(slot, CharDataAppearanceEncode(slot, top)), top);
        // With all the other fields full and this one empty, a decode that shifts without masking
        // would return its upper neighbours' bits.
        EXPECT_EQ(CharDataAppearanceDecode(slot, ~mask), 0u) << slot;
    }
    EXPECT_EQ(all, 0xFFFFFFFFu); // the eight fields fill the word
    EXPECT_EQ(CharDataAppearanceDecode(CHAR_APPEARANCE_SEX, 1), 1u);
    EXPECT_EQ(CharDataAppearanceDecode(CHAR_APPEARANCE_RACE, 0xC0000000), 3u);
}

TEST(CharData, AttributePointCosts) {
    const uint32_t costs[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};
    for (uint32_t level = 0; level <= CHAR_ATTRIB_LEVEL_MAX; ++level)
        EXPECT_EQ(CharDataAttribGetPointCost(level), costs[level]) << level;
    for (uint32_t level = 0; level < CHAR_ATTRIB_LEVEL_MAX; ++level)
        EXPECT_EQ(CharDataAttribGetNextPointCost(level), costs[level + 1]) << level;
    // Level 12 is the last entry of the table, so there is no next cost and the answer is all
    // ones, which no budget of points can meet by accident.
    EXPECT_EQ(CharDataAttribGetNextPointCost(12), 0xFFFFFFFFu);
}

TEST(CharData, SkillRangeByExperience) {
    struct Case {
        uint32_t experience, low, high;
    };
    const Case cases[] = {
        {0, 0, 2000},           {1999, 0, 2000},          {2000, 2000, 4600},
        {4599, 2000, 4600},     {4600, 4600, 7800},       {182599, 168000, 182600},
        {182600, 182600, 197600}, {197600, 197600, 212600},
        // Near the top the next requirement no longer fits 32 bits: it saturates.
        {0xFFFFFFFF, 4294952600u, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Starting from 1 rather than 0 shows that a low end of 0 was really written by the call.
        uint32_t low = 1, high = 1;
        // The low end belongs to the range and the high end to the next: 1999 gives 0 to 2000,
        // while 2000 already gives 2000 to 4600. In the linear part the step is 15000, and
        // 4294952600 + 15000 exceeds 32 bits.
        CharDataExperienceGetSkillRange(c.experience, &low, &high);
        EXPECT_EQ(low, c.low) << c.experience;
        EXPECT_EQ(high, c.high) << c.experience;
    }
    // Every requirement below the linear part is its own range's low end.
    for (uint32_t skills = 0; skills < 23; ++skills) {
        const uint32_t need = CharDataExperienceGetSkillRequirement(skills);
        uint32_t low = 0, high = 0;
        CharDataExperienceGetSkillRange(need, &low, &high);
        EXPECT_EQ(low, need) << skills;
        EXPECT_EQ(high, CharDataExperienceGetSkillRequirement(skills + 1)) << skills;
        // A requirement of 0 has no experience below it; need - 1 would wrap to 0xFFFFFFFF and ask
        // about the top range instead.
        if (need) {
            CharDataExperienceGetSkillRange(need - 1, &low, &high);
            EXPECT_EQ(high, need) << skills;
        }
    }
}

TEST(CharData, TrainerPrices) {
    const uint32_t prices[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                               300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
    for (uint32_t index = 0; index < 21; ++index)
        EXPECT_EQ(CharDataSkillTrainerPrice(index), prices[index]) << index;
    // Indexes past the 21 listed prices stay at the last one, up to the largest 32-bit index.
    EXPECT_EQ(CharDataSkillTrainerPrice(21), 1000u);
    EXPECT_EQ(CharDataSkillTrainerPrice(25), 1000u);
    EXPECT_EQ(CharDataSkillTrainerPrice(0xFFFFFFFF), 1000u);
}

TEST(CharPool, NewPoolAndFloorRule) {
    CharPool pool;
    EXPECT_EQ(pool.Peek(5000), 1.0f);
    EXPECT_EQ(pool.GetRange(), 1.0f);
    EXPECT_EQ(pool.GetRate(), 0.0f);
    EXPECT_EQ(pool.GetTime(), 0u);

    // A draining pool stops at 0 and stays there.
    pool.SetValue(1000, 0.5f);
    // Rates are per second and stamps in milliseconds: from 0.5 at 1000, two seconds at -0.1 leave
    // 0.3 at 3000. Ten seconds would reach -0.5, which the floor turns into 0.
    pool.SetRate(1000, -0.1f);
    EXPECT_NEAR(pool.Peek(3000), 0.3f, 1e-6f);
    EXPECT_EQ(pool.Peek(11000), 0.0f);
    EXPECT_EQ(pool.Update(11000), 0.0f);
    EXPECT_EQ(pool.Peek(20000), 0.0f);

    // One already below 0 sinks no further, and rises again.
    pool.SetValue(0, -0.2f);
    EXPECT_NEAR(pool.Peek(10000), -0.2f, 1e-6f);
    // Four seconds at 0.1 lift -0.2 to 0.2, so the floor does not first pull a negative value up
    // to 0.
    pool.SetRate(0, 0.1f);
    EXPECT_NEAR(pool.Peek(4000), 0.2f, 1e-6f);
    // Capped at the range.
    EXPECT_EQ(pool.Peek(100000), 1.0f);

    pool.Reset();
    EXPECT_EQ(pool.Peek(0), 1.0f);
    EXPECT_EQ(pool.GetRate(), 0.0f);
}

TEST(CharPool, TimeWrapsAroundTheCounter) {
    CharPool pool;
    // The elapsed time is the unsigned 32-bit difference: 0x00001000 - 0xFFFFF000 = 0x2000, or
    // 8.192 seconds. The range is raised first because a new pool's range of 1 would cap the
    // result.
    pool.SetRange(0xFFFFF000, 100.0f, false);
    pool.SetValue(0xFFFFF000, 10.0f);
    pool.SetRate(0xFFFFF000, 1.0f);
    // 0x2000 ms later, past the wrap.
    EXPECT_NEAR(pool.Peek(0x00001000), 10.0f + 8.192f, 1e-4f);
}

TEST(CharPool, RangeChangesMoveTheValue) {
    struct Case {
        float from, to, value, expect;
        bool keep;
    };
    const Case cases[] = {
        {100, 150, 120, 150, true}, {150, 100, 150, 100, true}, {150, 100, 40, -10, true},
        {100, 150, 80, 80, false}, {100, 150, 80, 130, true}, {150, 100, 120, 100, false},
    };
    for (const Case& c : cases) {
        CharPool pool;
        pool.SetRange(0, c.from, false);
        pool.SetValue(0, c.value);
        // With keep set the value moves by the change of range, without a floor: 40 goes to -10
        // when 150 shrinks to 100. Without it the value stays, apart from the cap: 120 becomes
        // 100.
        EXPECT_TRUE(pool.SetRange(10, c.to, c.keep));
        EXPECT_EQ(pool.GetStoredValue(), c.expect) << c.from << "->" << c.to << " " << c.value;
        EXPECT_EQ(pool.GetTime(), 10u);
        // Setting the range it already has reports no change.
        EXPECT_FALSE(pool.SetRange(20, c.to, c.keep));
    }
}

TEST(CharPool, RateChangeAdvancesAtTheOldRate) {
    CharPool pool;
    pool.SetRange(0, 100.0f, false);
    pool.SetValue(0, 10.0f);
    EXPECT_TRUE(pool.SetRate(0, 2.0f));
    EXPECT_FALSE(pool.SetRate(500, 2.0f));
    // The second up to here is counted at the old rate, 10 + 2 = 12; the new rate applies from
    // 1000 on, so two more seconds give 10.
    EXPECT_TRUE(pool.SetRate(1000, -1.0f));
    EXPECT_NEAR(pool.GetStoredValue(), 12.0f, 1e-5f);
    EXPECT_NEAR(pool.Peek(3000), 10.0f, 1e-5f);
}

TEST(CharPool, AddCapsAndFloors) {
    CharPool pool;
    pool.SetRange(0, 50.0f, false);
    // The result comes from the two amounts passed, not from the value held before: 40 + 20 = 60,
    // capped at the range of 50.
    pool.Add(5, 40.0f, 20.0f, false);
    EXPECT_EQ(pool.GetStoredValue(), 50.0f);
    pool.Add(5, 10.0f, -30.0f, false);
    EXPECT_EQ(pool.GetStoredValue(), -20.0f);
    // The last argument asks for a floor at 0, so 10 - 30 gives 0 instead of -20. A base already
    // below 0 is left where it is, as -5 shows next.
    pool.Add(5, 10.0f, -30.0f, true);
    EXPECT_EQ(pool.GetStoredValue(), 0.0f);
    pool.Add(5, -5.0f, -30.0f, true);
    EXPECT_EQ(pool.GetStoredValue(), -5.0f);
    EXPECT_TRUE(pool.SetFraction(7, 0.5f));
    EXPECT_EQ(pool.GetStoredValue(), 25.0f);
    EXPECT_EQ(pool.GetTime(), 7u);
}

TEST(CharPool, BadServerValuesAreLoggedAndRefused) {
    CLogCapture log;
    CharPool pool;
    EXPECT_FALSE(pool.SetRange(0, 0.0f, true));
    EXPECT_FALSE(pool.SetRange(0, -3.0f, true));
    // NaN compares false with everything, so a plain "range <= 0" test would let it through; it
    // has to be refused as well.
    EXPECT_FALSE(pool.SetRange(0, std::nanf(""), true));
    EXPECT_FALSE(pool.SetFraction(0, 1.0001f));
    EXPECT_FALSE(pool.SetFraction(0, std::nanf("")));
    EXPECT_TRUE(pool.SetFraction(0, 1.0f));
    // The refused ranges left the pool's initial range in place.
    EXPECT_EQ(pool.GetRange(), 1.0f);
    const std::string text = log.Take();
    EXPECT_NE(text.find("Error: CharPoolSetRange (0.000000): range <= 0"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Error: CharPoolSetFraction"), std::string::npos) << text;
}

} // namespace
