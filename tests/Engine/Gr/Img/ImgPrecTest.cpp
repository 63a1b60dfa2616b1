/*
 * Checks the conversions between 4, 5, 6 and 8-bit channel values, first by examples and then by
 * round trips over every narrow value. The arguments of EQ_UP and EQ_DN are the target width, the
 * source width and the value. The death test damages copies of the stored table to show that the
 * self-check finds the faulty part.
 */
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

TEST(ImgPrec, StartupChecksTheStoredTable) {
    // Nothing is expected explicitly: a failed assertion would exit the process, so returning is
    // the pass.
    ImgStartup();
}

TEST(ImgPrec, Examples) {
    // The widened values repeat their top bits below: 16 in 5 bits gives 16 * 8 + (16 >> 2) = 132.
    struct Case {
        uint32_t got, expected;
    } cases[] = {
        {EQ_DN(4, 8, 7), 0},    {EQ_DN(4, 8, 8), 1},     {EQ_DN(4, 8, 255), 15},
        {EQ_UP(8, 5, 31), 255}, {EQ_UP(8, 5, 16), 132},  {EQ_UP(8, 4, 9), 153},
        {EQ_UP(8, 6, 32), 130}, {EQ_DN(6, 8, 0x80), 32}, {EQ_DN(5, 8, 0x40), 8},
        {EQ_DN(5, 8, 3), 0},    {EQ_DN(5, 8, 4), 1},     {EQ_UP(5, 4, 8), 17},
        {EQ_UP(6, 5, 31), 63},  {EQ_DN(4, 6, 63), 15},   {EQ_DN(5, 6, 62), 31},
        {EQ_DN(4, 5, 1), 1},    {EQ_UP(6, 4, 4), 17},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << i;
}

// Narrowing undoes widening for every value of every width: the rounding rules are
// each other's inverse.
TEST(ImgPrec, NarrowingUndoesWidening) {
    // The reverse order would not hold, as narrowing merges values: 0 to 7 in 8 bits share one
    // 4-bit result.
    for (uint32_t a = 0; a < 16; ++a) {
        EXPECT_EQ(EQ_DN(4, 8, EQ_UP(8, 4, a)), a);
        EXPECT_EQ(EQ_DN(4, 5, EQ_UP(5, 4, a)), a);
        EXPECT_EQ(EQ_DN(4, 6, EQ_UP(6, 4, a)), a);
    }
    for (uint32_t a = 0; a < 32; ++a) {
        EXPECT_EQ(EQ_DN(5, 8, EQ_UP(8, 5, a)), a);
        EXPECT_EQ(EQ_DN(5, 6, EQ_UP(6, 5, a)), a);
    }
    for (uint32_t a = 0; a < 64; ++a)
        EXPECT_EQ(EQ_DN(6, 8, EQ_UP(8, 6, a)), a);
}

// A wrong entry in any sub-table is reported with that sub-table's text.
TEST(ImgPrecDeathTest, SelfCheckNamesTheBrokenSubTable) {
    // Offsets are a sub-table's start plus the source value. A sub-table has one entry per source
    // value, so 4-bit sources take 16 entries and 8-bit ones 256; 1103 is 848 + 255, the last
    // entry.
    struct Case {
        uint32_t offset;
        const char* rule;
    } cases[] = {
        {0, "EQ_UP(5, 4, a)"},        {16 + 15, "EQ_UP(6, 4, a)"},   {32 + 3, "EQ_UP(8, 4, a)"},
        {48 + 31, "EQ_DN(4, 5, a)"},  {80, "EQ_UP(6, 5, a)"},        {112 + 9, "EQ_UP(8, 5, a)"},
        {144 + 63, "EQ_DN(4, 6, a)"}, {208, "EQ_DN(5, 6, a)"},       {272 + 40, "EQ_UP(8, 6, a)"},
        {336 + 7, "EQ_DN(4, 8, a)"},  {592 + 200, "EQ_DN(5, 8, a)"}, {1103, "EQ_DN(6, 8, a)"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> table(g_imgPrecTable, g_imgPrecTable + IMG_PREC_ENTRIES);
        // Flipping the low bit changes any entry, and working on a copy leaves the real table
        // intact.
        table[c.offset] ^= 1;
        EXPECT_EXIT(IImgPrecCheckTable(table.data()), ::testing::ExitedWithCode(1),
                    HasSubstr(std::string("Assertion: g_imgPrecTable[offset] == ") + c.rule))
            << c.offset;
    }
}

} // namespace
