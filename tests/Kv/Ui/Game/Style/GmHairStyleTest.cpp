// The stylist's rules: the wrap of a chosen index and the scale's height mapping.
#include "Kv/Ui/Game/Style/GmHairStyle.h"

#include <gtest/gtest.h>

TEST(GmHairStyle, ChosenIndexesWrapOrClamp) {
    struct Case {
        uint32_t value, highest, result;
    };
    const Case cases[] = {
        {0, 5, 0},  {5, 5, 5},
        {6, 5, 0}, // m + 1 wraps to 0
        {7, 5, 5},  {0xFFFFFFFF, 5, 5},
        {40, 5, 5}, // larger, and a step below 0, clamp
        {0, 0, 0},  {1, 0, 0},
        {2, 0, 0},  {0xFFFFFFFF, 0xFFFFFFFE, 0}, // m + 1 at the top of the range
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmHairStyleWrap(c.value, c.highest), c.result) << c.value << " " << c.highest;
}

TEST(GmHairStyle, ScaleEightIsTheNeutralHeight) {
    const uint32_t heights[16] = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
    for (uint32_t s = 0; s < 16; ++s) {
        EXPECT_EQ(GmHairStyleScaleToHeight(s), heights[s]) << s;
        EXPECT_EQ(GmHairStyleHeightToScale(heights[s]), s) << s;
    }
}

namespace {

// An appearance word by hand: face bits 15..19, hair colour 10..14, hair style 24..29,
// profession 20..23, height 1..4, sex bit 0, skin colour 5..9.
constexpr uint32_t HairWord(uint32_t profession, uint32_t sex, uint32_t hair, uint32_t face = 0,
                            uint32_t hairColor = 0, uint32_t skin = 0, uint32_t height = 0) {
    return face << 15 | hairColor << 10 | hair << 24 | profession << 20 | height << 1 | sex |
           skin << 5;
}

} // namespace

TEST(GmHairStyle, HighestIndexesPerProfessionAndSex) {
    struct Case {
        uint32_t profession, sex;
        GmHairStyleHighest highest;
    };
    // face: the chapters' face counts added, less 1; the others: the totals less 1.
    const Case cases[] = {
        {1, 0, {9 + 7 + 8 - 1, 23, 25, 21, 15}},
        {1, 1, {16 + 7 + 8 - 1, 23, 28, 21, 15}},
        {4, 1, {15 + 7 + 8 - 1, 27, 31, 19, 15}},
        {10, 0, {0 + 0 + 8 - 1, 15, 11, 7, 15}},
    };
    for (const Case& c : cases) {
        GmHairStyleHighest h = {};
        ASSERT_TRUE(GmHairStyleGetHighest(c.profession, c.sex, &h)) << c.profession;
        EXPECT_EQ(h.face, c.highest.face) << c.profession << " " << c.sex;
        EXPECT_EQ(h.hairColor, c.highest.hairColor) << c.profession << " " << c.sex;
        EXPECT_EQ(h.hairStyle, c.highest.hairStyle) << c.profession << " " << c.sex;
        EXPECT_EQ(h.skinColor, c.highest.skinColor) << c.profession << " " << c.sex;
        EXPECT_EQ(h.scale, 15u);
    }
    EXPECT_EQ(GmHairStyleChoiceSum(2, 1, 1), 10u + 10 + 9);
    EXPECT_EQ(GmHairStyleChoiceSum(7, 9, 0), 0u + 0 + 8);
    // A profession from the server that the tables lack: no choices, never an assertion.
    for (uint32_t profession : {0u, 11u, 15u}) {
        GmHairStyleHighest h = {9, 9, 9, 9, 9};
        EXPECT_FALSE(GmHairStyleGetHighest(profession, 0, &h));
        EXPECT_EQ(h.face + h.hairColor + h.hairStyle + h.skinColor, 0u);
        EXPECT_EQ(h.scale, 15u);
        EXPECT_EQ(GmHairStyleChoiceSum(0, profession, 1), 0u);
    }
}

TEST(GmHairStyle, ComposeSetsWhatFitsAndFlipsTheSex) {
    const uint32_t current = HairWord(3, 1, 7, 4, 2, 6, 5) | 0x80000000u; // race bits kept
    struct Case {
        uint32_t hair, color, skin, face, scale;
        bool sexChange;
        uint32_t word;
    };
    const Case cases[] = {
        {63, 31, 31, 31, 15, false, HairWord(3, 1, 63, 31, 31, 31, 7) | 0x80000000u},
        {0, 0, 0, 0, 8, true, HairWord(3, 0, 0, 0, 0, 0, 0) | 0x80000000u},
        // Values the fields cannot hold leave the current ones.
        {64, 32, 32, 32, 16, false, current},
        {~0u, ~0u, ~0u, ~0u, ~0u, true, current ^ 1},
        {10, 3, 1, 2, 0, false, HairWord(3, 1, 10, 2, 3, 1, 8) | 0x80000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            GmHairStyleCompose(current, c.hair, c.color, c.skin, c.face, c.scale, c.sexChange),
            c.word)
            << c.hair << " " << c.scale;
}

TEST(GmHairStyle, HairSubstituteTable) {
    struct Case {
        uint32_t profession, sex, hair, becomes;
    };
    const Case cases[] = {
        // Every row of the table.
        {4, 0, 19, 15},
        {3, 0, 0, 3},
        {3, 0, 4, 3},
        {3, 0, 5, 3},
        {3, 0, 6, 3},
        {3, 0, 7, 3},
        {3, 0, 8, 3},
        {3, 0, 17, 3},
        {3, 0, 18, 3},
        {3, 0, 19, 3},
        {8, 0, 2, 3},
        {3, 1, 4, 3},
        {1, 0, 0, 3},
        {1, 0, 1, 3},
        {1, 0, 21, 3},
        {1, 1, 20, 10},
        {2, 0, 17, 4},
        {2, 0, 20, 4},
        {2, 1, 22, 2},
        {10, 0, 1, 0},
        {10, 1, 6, 3},
        {9, 0, 3, 2},
        // Neighbours that match no row keep their style.
        {4, 1, 19, 19},
        {3, 1, 0, 0},
        {3, 0, 9, 9},
        {1, 1, 21, 21},
        {9, 1, 3, 3},
        {5, 0, 19, 19},
        {2, 0, 22, 22},
        {10, 0, 6, 6},
    };
    for (const Case& c : cases) {
        const uint32_t word = HairWord(c.profession, c.sex, c.hair, 5, 6, 7, 9);
        EXPECT_EQ(GmHairStyleRemapHair(word), HairWord(c.profession, c.sex, c.becomes, 5, 6, 7, 9))
            << c.profession << " " << c.sex << " " << c.hair;
    }
}
