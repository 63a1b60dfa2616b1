// Item, colour, PvP and store tables: their shapes, the printed rows, the dye mixing and
// the store categories.
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstText.h"

#include "Base/Services/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Checks the item colour arithmetic, the item and PvP tables, and the store catalogue. Most colour
// tests end in a ConstColorShift of five floats, which this helper compares field by field with
// one absolute tolerance. Packed colours, five-byte records and dye mixes all lead to such a
// shift, so one path can be checked against another. The table tests walk whole tables, testing
// rules that rows must keep and totals that change as soon as a row does. The store order and its
// categories exist only after ConstStoreInitCategories has run.
void ConstItemTestExpectShift(const ConstColorShift& got, const ConstColorShift& want,
                              float tolerance = 1e-6f) {
    EXPECT_NEAR(got.brightness, want.brightness, tolerance);
    EXPECT_NEAR(got.contrast, want.contrast, tolerance);
    EXPECT_NEAR(got.hue, want.hue, tolerance);
    EXPECT_NEAR(got.saturation, want.saturation, tolerance);
    EXPECT_NEAR(got.lightness, want.lightness, tolerance);
}

TEST(ConstItemColor, UndyedDecodeAndIdentity) {
    ConstColorShift shift;
    // The packed identity comes only near the neutral shift {0, 1, 0, 1, 1}, hence the wider
    // tolerance.
    ConstItemColorDecode(ITEM_COLOR_IDENTITY, 0, 3, &shift);
    ConstItemTestExpectShift(shift, {0, 1, 0, 1, 1}, 1e-3f);
    // All fields at their top: the maxima.
    ConstItemColorDecode(0xFFFF, 0, 3, &shift);
    // Read with the zero case below, this gives each field's range. Brightness runs from -0.25 to
    // 0 and lightness from 1 to 1.3, so neutral is the top of the one and the bottom of the other.
    ConstItemTestExpectShift(shift, {0.0f, 1.25f, 6.28319f, 2.214f, 1.3f}, 1e-5f);
    ConstItemColorDecode(0, 0, 3, &shift);
    ConstItemTestExpectShift(shift, {-0.25f, 0.5f, 0, 0, 1.0f});

    EXPECT_TRUE(ConstItemColorIsIdentity(ITEM_COLOR_IDENTITY, 0));
    EXPECT_FALSE(ConstItemColorIsIdentity(0, 0));
    // The dyed flag changes what a packed value means: 0 is neutral for a dyed item and a real
    // change for an undyed one, and ITEM_COLOR_IDENTITY is the reverse.
    EXPECT_TRUE(ConstItemColorIsIdentity(0, ITEM_FLAG_DYED));
    EXPECT_FALSE(ConstItemColorIsIdentity(ITEM_COLOR_IDENTITY, ITEM_FLAG_DYED));
}

TEST(ConstItemColor, BytesToShiftAndRgb) {
    // These bytes are the neutral points, apart from hue: brightness is centred on 128, contrast
    // and saturation reach 1 at 64, and lightness reaches 1 at 128. Hue byte 128 is half a turn,
    // which is pi.
    const ConstItemColorRecord record = {{128, 64, 128, 64, 128}};
    ConstColorShift shift;
    ConstItemColorShiftFromBytes(&record, &shift);
    ConstItemTestExpectShift(shift, {0.0f, 1.0f, 3.14159265f, 1.0f, 1.0f});
    // Hue 0 at full saturation and just over half lightness is red; written blue, green, red.
    const ConstItemColorRecord red = {{0, 0, 0, 64, 128}};
    uint8_t bgr[3];
    ConstItemColorToRgb(&red, bgr);
    EXPECT_EQ(bgr[0], 0);
    EXPECT_EQ(bgr[1], 0);
    EXPECT_EQ(bgr[2], 255);
    // Saturation is capped at 1 (byte 64 and above).
    const ConstItemColorRecord over = {{0, 0, 0, 255, 128}};
    uint8_t capped[3];
    ConstItemColorToRgb(&over, capped);
    EXPECT_EQ(capped[2], 255);
    EXPECT_EQ(capped[0], 0);
}

TEST(ConstItemColor, DyeMixing) {
    const uint32_t material = 7;
    ConstColorShift shift, want;
    // A single dye is its own record, converted directly.
    ConstItemColorMix(5, material, &shift);
    ConstItemColorShiftFromBytes(ConstItemGetColorMaterial(5, material), &want);
    ConstItemTestExpectShift(shift, want);

    // Dyes 3 and 9 (nibbles 0 and 14 skipped): brightness and contrast are the means of the
    // records' bytes (contrast plus 10), the colour the rounded-up average of their RGB.
    const ConstItemColorRecord* a = ConstItemGetColorMaterial(3, material);
    const ConstItemColorRecord* b = ConstItemGetColorMaterial(9, material);
    // Nibbles are read from the lowest up: 3, 0, 14, 9. The 0 and the 14 must not count in the
    // divisor either, so the means are over two dyes.
    ConstItemColorMix(0x9E03, material, &shift);
    EXPECT_NEAR(shift.brightness, (float((a->b[0] + b->b[0]) / 2) - 128.0f) / 255.0f, 1e-6f);
    // The sum is scaled by 4 and kept to ten bits. A mean byte of 64 gives (10 + 64) * 4 = 296,
    // and 296 / 256 = 1.15625. A sum of 256 or more would wrap round to a small contrast.
    EXPECT_NEAR(shift.contrast, float((10 + (a->b[1] + b->b[1]) / 2) * 4 % 1024) / 256.0f, 1e-6f);
    uint8_t ca[3], cb[3];
    ConstItemColorToRgb(a, ca);
    ConstItemColorToRgb(b, cb);
    float rgb[3];
    for (int i = 0; i < 3; ++i) {
        // Averaging the complements with integer division rounds the final mean up. For 10 and 13
        // the complements 245 and 242 average to 243, which gives 12. The index 2 - i turns the
        // blue, green, red bytes into red, green, blue.
        int mean = ((255 - ca[2 - i]) + (255 - cb[2 - i])) / 2;
        rgb[i] = float(255 - mean) / 255.0f;
    }
    float h, s, l;
    ColorRgbToHsl(rgb[0], rgb[1], rgb[2], &h, &s, &l);
    // Packs the colour back into record bytes with 0.1 added to the saturation: 0.5 becomes 0.6 *
    // 63.75 = 38.25, so byte 38. The first two bytes stay 0 because brightness and contrast were
    // compared above and aren't read from want.
    const ConstItemColorRecord mixed = {{0, 0, uint8_t(std::lrint(h * 255.0f)),
                                         uint8_t(std::lrint((s + 0.1f) * 255.0f / 4.0f)),
                                         uint8_t(std::lrint(l * 255.0f))}};
    ConstItemColorShiftFromBytes(&mixed, &want);
    // The tolerances allow a difference of one byte step: 2 pi / 256 is about 0.0245 for hue, 1 /
    // 64 about 0.0156 for saturation, and 1 / 128 about 0.0078 for lightness.
    EXPECT_NEAR(shift.hue, want.hue, 0.03f);
    EXPECT_NEAR(shift.saturation, want.saturation, 0.02f);
    EXPECT_NEAR(shift.lightness, want.lightness, 0.01f);
    ConstColorShift same;
    // The same two dyes in the other order and without gaps; position must not matter.
    ConstItemColorMix(0x39, material, &same);
    ConstItemTestExpectShift(same, shift);

    // A material past the table mixes as material 1.
    ConstColorShift past, one;
    ConstItemColorMix(0x4321, 60, &past);
    ConstItemColorMix(0x4321, 1, &one);
    ConstItemTestExpectShift(past, one);
    // The mix falls back to material 1 from ITEM_MATERIALS upwards, although
    // ConstItemGetColorMaterial asserts on that same index.
    ConstItemColorMix(0x4321, ITEM_MATERIALS, &past);
    ConstItemTestExpectShift(past, one);
    ConstItemColorMix(0x4321, ITEM_MATERIALS - 1, &past);
    // The last material in the table must still use its own records, which catches a bound that is
    // one too low.
    EXPECT_NE(past.hue, one.hue);
    // Four dyes at most: a fifth nibble is ignored.
    ConstColorShift five, four;
    ConstItemColorMix(0x54321, 1, &five);
    ConstItemColorMix(0x4321, 1, &four);
    ConstItemTestExpectShift(five, four);
    // Dyed items go through the mix.
    ConstItemColorDecode(0x4321, ITEM_FLAG_DYED, 60, &five);
    ConstItemTestExpectShift(five, one);
}

TEST(ConstItemColor, NothingToMixKeepsTheColours) {
    // No dye (the dyed identity 0), and dye values without a colour nibble 1..13.
    for (uint32_t packed : {0u, 14u, 15u, 0xE0u, 0xFF00u, 0xEEEEu}) {
        // With no usable dye the count of the mean is 0, so this case needs its own answer, the
        // neutral shift, before any division.
        ConstColorShift shift;
        ConstItemColorMix(packed, 2, &shift);
        ConstItemTestExpectShift(shift, {0, 1, 0, 1, 1});
    }
}

TEST(ConstItemColor, RotationAndCreationChoices) {
    ConstItemRotation r;
    // Bytes are signed. The angle adds 100 to a negative byte and takes 0.06283186 per step, about
    // a hundredth of a turn. The other two are 1 plus a hundredth of the byte: 0x80 is -128 and
    // gives -0.28, 10 gives 1.1.
    ConstItemColorRotation(0xFF, 0x80, 10, &r); // -1 plus 100
    EXPECT_FLOAT_EQ(r.angle, 99.0f * 0.06283186f);
    EXPECT_FLOAT_EQ(r.y, -0.28f);
    EXPECT_FLOAT_EQ(r.z, 1.1f);
    ConstItemColorRotation(0x7F, 0, 0xFF, &r);
    // A positive byte isn't reduced to one turn: 127 steps are about 7.98, more than 2 pi.
    EXPECT_FLOAT_EQ(r.angle, 127.0f * 0.06283186f);
    EXPECT_FLOAT_EQ(r.y, 1.0f);
    EXPECT_FLOAT_EQ(r.z, 0.99f);
    // Choice 0 gives colour 9, choices 1 to 7 give the next number up, and 8 and 9 give 0, no
    // colour.
    const uint32_t choices[] = {9, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(ConstItemColorGetCreationChoice(i), choices[i]) << i;
    EXPECT_EQ(ConstItemGetColor(0), 2156u);
    EXPECT_EQ(ConstItemGetColor(10), 2166u);
    // Colour 13 leaves the run of ids that starts at 2156, so the names need a table and not an
    // offset.
    EXPECT_EQ(ConstItemGetColor(13), 92318u);
}

TEST(ConstItemTables, FormulasElementsAndTexts) {
    const ConstItemFormula* f = ConstItemGetFormula(0);
    ASSERT_EQ(f->ingredientCount, 1u);
    EXPECT_EQ(f->ingredients[0].element, 38u);
    EXPECT_EQ(f->ingredients[0].quantity, 15u);
    EXPECT_EQ(f->ingredients[0].unitValue, 10.0f);
    EXPECT_EQ(f->ingredients[0].weight, 1.0f);
    EXPECT_EQ(f->value, 150.0f);
    EXPECT_EQ(f->cost, 10u);
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < ITEM_FORMULAS; ++i) {
        const ConstItemFormula* g = ConstItemGetFormula(i);
        // These bounds stop the test before the loop below could index outside the ingredients.
        ASSERT_GE(g->ingredientCount, 1u);
        ASSERT_LE(g->ingredientCount, 4u);
        float weights = 0, value = 0;
        for (uint32_t k = 0; k < g->ingredientCount; ++k) {
            const ConstItemIngredient& in = g->ingredients[k];
            ASSERT_LT(in.element, ITEM_ELEMENTS);
            weights += in.weight;
            // The stored value is the weighted sum of quantity times unit value. For formula 0
            // that is 15 * 10 * 1 = 150. The cost of 10 is a separate number and not derived from
            // it.
            value += float(in.quantity) * in.unitValue * in.weight;
        }
        EXPECT_FLOAT_EQ(weights, 1.0f) << i;
        EXPECT_FLOAT_EQ(g->value, value) << i;
        zeros += g->extra == 0;
    }
    EXPECT_EQ(zeros, 1478u);

    uint32_t kinds[4] = {};
    for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e)
        ++kinds[ConstItemGetElement(e)->kind];
    EXPECT_EQ(kinds[0], 25u);
    EXPECT_EQ(kinds[1], 11u);
    EXPECT_EQ(kinds[2], 4u);
    EXPECT_EQ(kinds[3], 1u);
    EXPECT_EQ(ConstItemGetElement(7)->kind, 3u);
    EXPECT_EQ(ConstItemGetElement(28)->kind, 2u);
    EXPECT_EQ(ConstItemGetElement(11)->kind, 1u);

    uint32_t empty = 0;
    for (uint32_t a = 0; a < ITEM_ATTRIBUTES; ++a)
        empty += ConstItemGetAttributeText(a) == CONST_TEXT_EMPTY;
    EXPECT_EQ(empty, 300u);
    for (uint32_t b = 0; b < ITEM_BOOKS; ++b) {
        const ConstItemBook* book = ConstItemGetBook(b);
        ASSERT_GE(book->end - book->first, 1);
        ASSERT_LE(book->end - book->first, 18);
        // Pages form a half-open range from first to end, and each page stores its own position,
        // counted from 0.
        for (const ConstItemBookPage* p = book->first; p != book->end; ++p)
            EXPECT_EQ(p->page, uint32_t(p - book->first));
    }
}

TEST(ConstItemTables, StarterAndPvp) {
    // Starts at 1 to show that the second result is cleared too when there is no starter item.
    uint32_t second = 1;
    EXPECT_EQ(ConstItemGetStarter(1, 0, 0, &second), 0u); // profession 0
    EXPECT_EQ(second, 0u);
    // An unknown type gives 0, unlike a chapter outside 1 to 5, which asserts. The second result
    // may be left out with null.
    EXPECT_EQ(ConstItemGetStarter(5, 10, 5, nullptr), 0u); // type 5
    EXPECT_NE(ConstItemGetStarter(1, 1, 0, nullptr), 0u);
    EXPECT_NE(ConstItemGetStarter(5, 10, 4, nullptr), 0u);

    const ConstItemPvpItem* none = ConstItemPvpGetItem(0);
    EXPECT_EQ(none->first, 0u);
    EXPECT_EQ(none->name, CONST_TEXT_EMPTY);
    EXPECT_EQ(none->type, 46u);
    EXPECT_EQ(ConstItemPvpGetUnlock(0)->name, CONST_TEXT_EMPTY);
    // A set drops duplicates, so its size equals the number of unlocks only if no key occurs
    // twice.
    std::set<uint32_t> keys;
    uint32_t elevens = 0, zeros = 0;
    for (uint32_t u = 0; u < ITEM_PVP_UNLOCK_COUNT; ++u) {
        const ConstItemPvpUnlock* unlock = ConstItemPvpGetUnlock(u);
        keys.insert(unlock->key);
        elevens += unlock->value4 == 11;
        zeros += unlock->value1 == 0;
        EXPECT_TRUE(unlock->modifierCount == 0 || unlock->modifierCount == 3 ||
                    unlock->modifierCount == 5);
    }
    EXPECT_EQ(keys.size(), size_t(ITEM_PVP_UNLOCK_COUNT));
    EXPECT_EQ(elevens, 222u);
    EXPECT_EQ(zeros, 185u);
    for (uint32_t i = 0; i < ITEM_PVP_ITEM_COUNT; ++i)
        EXPECT_LE(ConstItemPvpGetItem(i)->modifierCount, 6u);
}

TEST(ConstStore, CategoriesInTheCatalogueOrder) {
    // Item numbers by display position, a permutation in which 0 to 99 occur once each.
    const uint32_t order[CONST_STORE_ITEMS] = {
        33, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 43,
        65, 64, 66, 36, 0,  48, 47, 46, 45, 44, 67, 31, 32, 63, 34, 35, 29, 30, 38, 39,
        40, 41, 21, 28, 27, 26, 25, 24, 37, 49, 23, 51, 52, 53, 54, 55, 56, 57, 58, 59,
        60, 61, 62, 22, 42, 20, 19, 50, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
        80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99,
    };
    // Builds both the order and the categories, so it must run before any of the getters below.
    ConstStoreInitCategories();
    for (uint32_t pos = 0; pos < CONST_STORE_ITEMS; ++pos)
        EXPECT_EQ(ConstStoreGetOrdered(pos), order[pos]) << pos;
    ASSERT_EQ(ConstStoreGetCategoryCount(), 2u);
    EXPECT_EQ(ConstStoreGetCategory(0)->first, 0u);
    // The last position is included: 0 to 35 and 36 to 99 cover the 100 entries without gap or
    // overlap.
    EXPECT_EQ(ConstStoreGetCategory(0)->last, 35u);
    EXPECT_EQ(ConstStoreGetCategory(1)->first, 36u);
    EXPECT_EQ(ConstStoreGetCategory(1)->last, 99u);
    // Language counts in territory 2 alone; the other territories tried, a negative one among
    // them, give 1. Within territory 2, languages without a number of their own, such as 0 and 1,
    // share 2 with language 6.
    const struct {
        int32_t territory;
        uint32_t language, locale;
    } locales[] = {{0, 2, 1},  {1, 3, 1}, {3, 2, 1}, {-2, 2, 1}, {2, 2, 3}, {2, 3, 5},
                   {2, 4, 4},  {2, 5, 6}, {2, 6, 2}, {2, 0, 2},  {2, 1, 2}};
    for (const auto& k : locales) {
        EXPECT_EQ(ConstStoreGetLocale(k.territory, k.language), k.locale)
            << k.territory << "/" << k.language;
        // ConstStoreGetKind takes the territory unsigned, so the negative case would turn into a
        // huge number and is left out.
        if (k.territory >= 0) {
            EXPECT_EQ(ConstStoreGetKind(uint32_t(k.territory), k.language), k.locale);
        }
    }
}

// The rows the store's purchase rules and pictures rely on.
TEST(ConstStore, RowsCarryCountsLocalesAndKinds) {
    for (uint32_t i = 0; i < CONST_STORE_ITEMS; ++i) {
        const ConstStoreItem* item = ConstStoreGetItem(i);
        EXPECT_EQ(item->index, i);
        uint32_t max = 1;
        if (i == 19)
            max = 26;
        else if (i >= 58 && i <= 60)
            max = 250;
        else if (i == 61)
            max = 4;
        else if (i >= 87 && i <= 89)
            max = 8;
        EXPECT_EQ(item->maxCount, max) << i;
        const bool pack = (i >= 27 && i <= 29) || (i >= 49 && i <= 53);
        EXPECT_EQ(item->kind == 3, pack) << i;
        EXPECT_LE(item->kind, 3u) << i;
        // Six locale variants of one product each: 1..6 in turn, every other item 0.
        uint32_t locale = 0;
        // The five blocks start at these items: item 33 lies in the one from 31 and gets 33 - 31 +
        // 1 = 3. Item 6 lies between two blocks and stays 0.
        for (uint32_t first : {0u, 7u, 31u, 37u, 43u})
            if (i >= first && i < first + 6)
                locale = i - first + 1;
        EXPECT_EQ(item->locale, locale) << i;
        EXPECT_NE(item->fileIds[0], 0u) << i;
    }
}

TEST(ConstItemDeathTest, IndicesPastTheTables) {
    EXPECT_DEATH(ConstItemGetColor(ITEM_COLORS), "color < ITEM_COLORS");
    EXPECT_DEATH(ConstItemGetColorMaterial(0, ITEM_MATERIALS), "material < ITEM_MATERIALS");
    EXPECT_DEATH(ConstItemGetFormula(ITEM_FORMULAS), "formula < ITEM_FORMULAS");
    EXPECT_DEATH(ConstItemGetStarter(0, 1, 1, nullptr), "chapter");
    EXPECT_DEATH(ConstItemGetStarter(6, 1, 1, nullptr), "chapter <= MISSION_CHAPTER_COUNT");
    EXPECT_DEATH(ConstStoreGetCategory(2), "category < s_categories");
}

} // namespace
