// The appearance pickers' rules: choice positions to stored values and back (faces
// numbered across the chapters), the grid's geometry, the arrow keys, the reveal and the
// cells' springs.
#include "Kv/Ui/Char/CrAppearanceMap.h"
#include "Kv/Ui/Char/CrPicker.h"

#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstColorBody.h"
#include "cpsdata/CpsDataGen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the pickers' arithmetic without creating any picker frames. The first tests turn a
// choice's position into a stored value and back, and count the choices from composite data and
// colour tables. The rest cover where cells lie, where an arrow key leads, in what order cells are
// revealed, and how a cell's size and place move over time. Reveal and motion keep their state in
// small structs that the caller owns and advances step by step.
TEST(CrPickerTest, FacesAreNumberedAcrossTheChapters) {
    // Profession 1, sex 0 has 9, 7 and 8 faces in chapters 1, 2 and 3.
    struct Case {
        // Race here is the chapter minus one. A face's value is its position plus the faces of the
        // earlier chapters: race 1, index 3 gives 9 + 3 = 12, and race 2, index 0 gives 9 + 7 =
        // 16. The highest value is 16 + 7 = 23, so 24 is the first one outside.
        uint32_t race, index, value;
    } cases[] = {{0, 3, 3}, {1, 0, 9}, {1, 3, 12}, {1, 6, 15}, {2, 0, 16}, {2, 3, 19}, {2, 7, 23}};
    for (const Case& c : cases) {
        EXPECT_EQ(CrAppearanceIndexToValue(CHAR_APPEARANCE_FACE, c.index, c.race, 0, 1), c.value);
        EXPECT_EQ(CrAppearanceValueToIndex(CHAR_APPEARANCE_FACE, c.value, c.race, 0, 1), c.index);
    }
    // Past the three chapters' faces a value comes back unchanged.
    EXPECT_EQ(CrAppearanceValueToIndex(CHAR_APPEARANCE_FACE, 24, 2, 0, 1), 24u);
    EXPECT_EQ(CrAppearanceValueToIndex(CHAR_APPEARANCE_FACE, 25, 2, 0, 1), 25u);
}

TEST(CrPickerTest, TableFieldsRoundTripAndOutsideValuesFallBack) {
    for (uint32_t property : {CHAR_APPEARANCE_HAIR, CHAR_APPEARANCE_HAIR_COLOR,
                              CHAR_APPEARANCE_SKIN_COLOR}) {
        for (uint32_t race = 0; race < 3; ++race) {
            // Mind the argument order: this count takes profession before sex, while the two
            // conversions below take sex before profession. Both mean profession 2, sex 1.
            const uint32_t count = ConstCharGetAppearanceCount(property, race, 2, 1);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t value = CrAppearanceIndexToValue(property, i, race, 1, 2);
                // Compares the round trip with the starting position, so it needs no fixed table
                // contents, but it does need the values in a list to be distinct.
                EXPECT_EQ(CrAppearanceValueToIndex(property, value, race, 1, 2), i)
                    << property << " " << race << " " << i;
            }
        }
    }
    // Race 0 stores positions; other fields and races or professions outside the tables
    // pass through without touching the tables.
    EXPECT_EQ(CrAppearanceIndexToValue(CHAR_APPEARANCE_HAIR_COLOR, 4, 0, 0, 3), 4u);
    EXPECT_EQ(CrAppearanceIndexToValue(CHAR_APPEARANCE_HEIGHT, 4, 2, 0, 3), 4u);
    EXPECT_EQ(CrAppearanceIndexToValue(CHAR_APPEARANCE_HAIR, 4, 3, 0, 3), 4u);
    EXPECT_EQ(CrAppearanceValueToIndex(CHAR_APPEARANCE_HAIR, 30, 1, 0, 15), 30u);
    EXPECT_EQ(CrAppearanceValueToIndex(CHAR_APPEARANCE_FACE, 5, 1, 2, 1), 5u);
    // Professions 0 and 11 and race 3 lie outside the tables, so there is nothing to choose from.
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_HAIR_COLOR, 0, 0, 0), 0u);
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_HAIR_COLOR, 0, 0, 11), 0u);
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_HAIR_COLOR, 3, 0, 1), 0u);
}

TEST(CrPickerTest, ChoiceCountsComeFromCompositesAndColourTables) {
    cpsgen::Data data = cpsgen::Empty(3);
    // The lists belong to race 1, profession 2. As the checks below show, 11 and 10 are the faces
    // of sex 0 and 1, and 13 and 12 their hair. The lengths 5, 2, 1 and 7 all differ, so a
    // mixed-up list cannot pass.
    data.List(1, 2, 11) = {1, 2, 3, 4, 5};
    data.List(1, 2, 10) = {1, 2};
    data.List(1, 2, 13) = {3};
    data.List(1, 2, 12) = {1, 2, 3, 4, 5, 6, 7};
    // Eight records have indices 0 to 7, which covers the highest number used in the lists.
    data.records.resize(8);
    const std::vector<uint8_t> bytes = cpsgen::Write(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_FACE, 1, 0, 2), 5u);
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_FACE, 1, 1, 2), 2u);
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_HAIR, 1, 0, 2), 1u);
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_HAIR, 1, 1, 2), 7u);
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_HEIGHT, 1, 1, 2), 0u);
    uint32_t hair = 0, skin = 0;
    ConstColorHairGetColors(1, 1, 2, &hair);
    ConstColorSkinGetColors(1, 1, 2, &skin);
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_HAIR_COLOR, 1, 1, 2), hair);
    EXPECT_EQ(CrAppearanceGetChoiceCount(CHAR_APPEARANCE_SKIN_COLOR, 1, 1, 2), skin);
    // The parsed data is shared by the whole process, so it is removed before other tests run.
    CompositeDataClear();
}

// Four columns with a pitch of 73 and 8 on either side give 4 * 73 + 16 = 308. The height is 73
// for each started row plus 27, so 8 choices need two rows and 9 need three.
TEST(CrPickerTest, GridGeometry) {
    float x = 0, y = 0, w = 0, h = 0;
    CrPickerMeasure(10, &w, &h);
    EXPECT_FLOAT_EQ(w, 308.0f);
    EXPECT_FLOAT_EQ(h, 3 * 73.0f + 27);
    CrPickerMeasure(8, &w, &h);
    EXPECT_FLOAT_EQ(h, 2 * 73.0f + 27);
    CrPickerMeasure(9, &w, &h);
    EXPECT_FLOAT_EQ(h, 3 * 73.0f + 27);
    CrPickerMeasure(0, &w, &h);
    EXPECT_FLOAT_EQ(h, 27.0f);
    // Rows fill from the top while y counts from the bottom, so the grid's height is needed. At
    // height 246 cell 0 has y = 150. Cell 7 is column 3, row 1: x = 227, y = 77. Cell 8 starts row
    // 2 at y = 4.
    CrPickerCellPosition(0, 246, &x, &y);
    EXPECT_FLOAT_EQ(x, 8);
    EXPECT_FLOAT_EQ(y, 246 - 73 - 23);
    CrPickerCellPosition(7, 246, &x, &y);
    EXPECT_FLOAT_EQ(x, 3 * 73 + 8);
    EXPECT_FLOAT_EQ(y, 246 - 2 * 73 - 23);
    CrPickerCellPosition(8, 246, &x, &y);
    EXPECT_FLOAT_EQ(x, 8);
    EXPECT_FLOAT_EQ(y, 246 - 3 * 73 - 23);
    // The creation order and what each picker edits.
    const CrPickerDef* defs = CrPickerGetDefs();
    EXPECT_STREQ(defs[0].name, "SkinColor");
    EXPECT_EQ(defs[0].code, 3);
    EXPECT_EQ(defs[0].property, 7u);
    EXPECT_EQ(defs[1].property, 2u);
    EXPECT_EQ(defs[2].property, 1u);
    EXPECT_EQ(defs[3].property, 0u);
    EXPECT_EQ(defs[3].view, 4u);
}

// Keys 31 and 28 move a row up and down within the column and wrap. With 10 choices the last row
// has only two cells, so 2 goes up to 6, not to 10, and 6 goes down to 2. Keys 29 and 30 step back
// and forward by one through the whole list, wrapping from 0 to 9 and from 9 to 0.
TEST(CrPickerTest, ArrowKeys) {
    struct Case {
        uint32_t key, current, choices, result;
    } cases[] = {
        {31, 1, 10, 9}, {31, 2, 10, 6}, {31, 5, 10, 1}, {31, 0, 10, 8}, {31, 3, 10, 7},
        {28, 9, 10, 1}, {28, 5, 10, 9}, {28, 6, 10, 2}, {28, 0, 4, 0},  {29, 0, 10, 9},
        {29, 4, 10, 3}, {30, 9, 10, 0}, {30, 8, 10, 9}, {31, 0, 16, 12}, {31, 3, 16, 15},
        {28, 12, 16, 0}, {31, 0, 1, 0}, {28, 0, 1, 0},
    };
    for (const Case& c : cases) {
        uint32_t result = 99;
        EXPECT_TRUE(CrPickerKey(c.key, c.current, c.choices, &result))
            << c.key << " " << c.current << " " << c.choices;
        EXPECT_EQ(result, c.result) << c.key << " " << c.current << " " << c.choices;
    }
    // With no choices, or with another key, the function returns false and must leave the result
    // untouched, hence the 99.
    uint32_t result = 99;
    EXPECT_FALSE(CrPickerKey(31, 0, 0, &result));
    EXPECT_FALSE(CrPickerKey(28, 0, 0, &result));
    EXPECT_FALSE(CrPickerKey(27, 0, 10, &result));
    EXPECT_EQ(result, 99u);
}

TEST(CrPickerTest, RevealOneCellPerTickAndWhoRedraws) {
    EXPECT_FLOAT_EQ(CR_PICK_REVEAL_SECONDS, 0.03125f);
    CrPickReveal reveal = {};
    // CR_PICK_CELLS means that no cell is due. A zeroed reveal is idle and returns it until it is
    // started, and so does a started one after its last cell.
    EXPECT_EQ(CrPickRevealTick(&reveal, 3), CR_PICK_CELLS);
    CrPickRevealStart(&reveal);
    EXPECT_EQ(CrPickRevealTick(&reveal, 3), 0u);
    EXPECT_EQ(CrPickRevealTick(&reveal, 3), 1u);
    EXPECT_EQ(CrPickRevealTick(&reveal, 3), 2u);
    EXPECT_EQ(CrPickRevealTick(&reveal, 3), CR_PICK_CELLS);
    EXPECT_EQ(reveal.pending, 0u);
    // A hair-colour change: the hair-colour picker only moves its selection, the other
    // three redraw; height and profession redraw nothing.
    for (uint32_t own : {7u, 2u, 1u, 0u}) {
        EXPECT_EQ(CrPickerOnPropertyChanged(own, 1),
                  own == 1 ? CR_PICK_CHANGE_MOVE_SELECTION : CR_PICK_CHANGE_REVEAL);
        EXPECT_EQ(CrPickerOnPropertyChanged(own, 5), CR_PICK_CHANGE_NONE);
        EXPECT_EQ(CrPickerOnPropertyChanged(own, 3), CR_PICK_CHANGE_NONE);
    }
}

TEST(CrPickerTest, CellSpringsGrowAndLift) {
    CrCellMotion motion;
    CrCellMotionInit(&motion);
    EXPECT_FLOAT_EQ(motion.size.smoothTime, 0.075f);
    EXPECT_FLOAT_EQ(motion.lift.smoothTime, 0.075f);
    float left = 0, bottom = 0, side = 0;
    // A cell at rest stays exactly at the given corner with a side of 68.
    CrCellMotionUpdate(&motion, 0.016f, 100, 50, &left, &bottom, &side);
    EXPECT_FLOAT_EQ(side, 68.0f);
    EXPECT_FLOAT_EQ(left, 100.0f);
    CrCellMotionRaise(&motion, true);
    CrCellMotionUpdate(&motion, 0.016f, 100, 50, &left, &bottom, &side);
    EXPECT_GT(side, 68.0f);
    EXPECT_LT(side, 78.2f);
    EXPECT_LT(left, 100.0f);
    // Left and bottom move by the same amount, so the cell grows along its diagonal. At the end
    // the side has gained 10.2 and the corner has moved by 5.1, half of it, which keeps the centre
    // in place.
    EXPECT_NEAR(100.0f - left, 50.0f - bottom, 1e-4);
    // 200 steps of 0.016 make 3.2 seconds, over forty times the smoothing time, so the springs
    // have come to rest.
    for (int i = 0; i < 200; ++i)
        CrCellMotionUpdate(&motion, 0.016f, 100, 50, &left, &bottom, &side);
    EXPECT_NEAR(side, 78.2f, 1e-3);
    EXPECT_NEAR(left, 100.0f - 5.1f, 1e-3);
    CrCellMotionRaise(&motion, false);
    for (int i = 0; i < 200; ++i)
        CrCellMotionUpdate(&motion, 0.016f, 100, 50, &left, &bottom, &side);
    EXPECT_NEAR(side, 68.0f, 1e-3);
    EXPECT_NEAR(bottom, 50.0f, 1e-3);
}

} // namespace
