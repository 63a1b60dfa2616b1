// Glows, marks, effects, auras, streak classes and costume sets.
#include "Kv/Const/ConstCostume.h"
#include "Kv/Const/ConstCredits.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Const/ConstEula.h"
#include "Kv/Const/ConstFeat.h"
#include "Kv/Const/ConstMusicCue.h"

#include <gtest/gtest.h>

namespace {

TEST(ConstEffectTables, RowsAreTheirIndexAndHoldTheKnownModels) {
    for (uint32_t i = 0; i < CONST_EFFECTS; ++i) {
        const ConstEffect* e = ConstEffectGetData(i);
        // This is an ASSERT because a row out of place would make the later checks in the loop
        // speak about the wrong record, so the test stops at the first one.
        ASSERT_EQ(e->index, i);
        EXPECT_NE(e->modelFileId, 0u) << i;
        EXPECT_EQ(e->scale, 0x64000000u) << i;
    }
    EXPECT_EQ(ConstEffectGetData(0)->modelFileId, 78727u);
    // Rows 0 and 2076 are the two ends of the table: 2077 is the first index the death test below
    // expects to be refused.
    EXPECT_EQ(ConstEffectGetData(2076)->modelFileId, 369351u);
    // Alternate models are only the five known files, and some rows carry each.
    uint32_t seen[5] = {};
    const uint32_t alts[5] = {14821, 32051, 42100, 47711, 61623};
    for (uint32_t i = 0; i < CONST_EFFECTS; ++i) {
        const uint32_t alt = ConstEffectGetData(i)->altModelFileId;
        // Zero means the row has no alternate model. It must be skipped here, or it would be
        // reported as an unknown file.
        if (!alt)
            continue;
        bool known = false;
        for (uint32_t k = 0; k < 5; ++k)
            if (alt == alts[k]) {
                // The counts make the list exact in both directions: a file that is not listed
                // fails inside this loop, and a listed file that no row carries fails in the loop
                // after it.
                ++seen[k];
                known = true;
            }
        EXPECT_TRUE(known) << i << ": " << alt;
    }
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_GT(seen[k], 0u) << alts[k];

    EXPECT_EQ(ConstAuraGetData(0)->modelFileId, 281627u);
    EXPECT_EQ(ConstAuraGetData(20)->modelFileId, 8390u);
    // Row 43 is the last aura, and hat costumes below point at it, so its index, model and scale
    // are all pinned.
    EXPECT_EQ(ConstAuraGetData(43)->index, 43u);
    EXPECT_EQ(ConstAuraGetData(43)->modelFileId, 368339u);
    EXPECT_EQ(ConstAuraGetData(43)->scale, 0x64000000u);
}

TEST(ConstEffectTables, GlowsMarksAndStreakClasses) {
    const ConstGlow* glow = ConstGlowGetData(6);
    EXPECT_EQ(glow->index, 6u);
    EXPECT_EQ(glow->color[0], 167);
    EXPECT_EQ(glow->color[1], 135);
    EXPECT_EQ(glow->color[2], 233);
    EXPECT_EQ(ConstGlowGetData(10)->color[1], 96);
    // Bytes 4, 5 and 6 of the record are red, green and blue.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(ConstGlowGetData(0))[4], 148);

    const ConstNpcBang* bang = ConstNpcBangGetData(7);
    EXPECT_EQ(bang->index, 7u);
    EXPECT_EQ(bang->fileId[0], 333483u);
    EXPECT_EQ(bang->fileId[2], 333487u);
    EXPECT_EQ(ConstNpcBangGetData(0)->fileId[1], 330414u);

    // Class 0 is a valid index whose row carries no flags and no colour, so asking for it is not
    // an error.
    const ConstStreakClass* none = ConstStreakGetClass(0);
    EXPECT_EQ(none->flags, 0u);
    EXPECT_EQ(none->color, 0u);
    const ConstStreakClass* s9 = ConstStreakGetClass(9);
    EXPECT_EQ(s9->flags, 128u);
    EXPECT_FLOAT_EQ(s9->width, 1.5f);
    EXPECT_EQ(s9->textureFileId, 9192u);
    EXPECT_EQ(s9->color, 0xC8888888u);
    // 0.1 has no exact binary form, so widths are compared with the few units of rounding that
    // EXPECT_FLOAT_EQ allows.
    EXPECT_FLOAT_EQ(ConstStreakGetClass(1)->width, 0.1f);
    EXPECT_EQ(ConstStreakGetClass(21)->color, 0x80471B03u);
}

TEST(ConstCostumeTables, SetsAurasAndValues) {
    // Costume sets are numbered from 1, and set 0 is fatal. Aura 0 is a real row of the aura
    // table, as sets 22 and 23 show, so a set without an aura needs the separate value
    // CONST_AURA_NONE. Testing the result for zero would drop those two auras.
    EXPECT_EQ(ConstCostumeBodyGetAura(1), CONST_AURA_NONE);
    EXPECT_EQ(ConstCostumeBodyGetAura(21), CONST_AURA_NONE);
    EXPECT_EQ(ConstCostumeBodyGetAura(22), 0u);
    EXPECT_EQ(ConstCostumeBodyGetAura(23), 0u);
    // The results are indices into the aura table, so they have to stay within 0 to 43 for
    // ConstAuraGetData to accept them.
    EXPECT_EQ(ConstCostumeHatGetAura(12), 41u);
    EXPECT_EQ(ConstCostumeHatGetAura(49), 43u);
    EXPECT_EQ(ConstCostumeHatGetAura(50), 42u);
    EXPECT_EQ(ConstCostumeHatGetAura(59), CONST_AURA_NONE);

    // The array is indexed by profession and then slot, while the call takes the set, the slot and
    // the profession. For profession 1, slot 3 of set 1 the expected value is 2545.
    const uint32_t set1[2][4] = {{2532, 2535, 2534, 2533}, {2544, 2547, 2546, 2545}};
    for (uint32_t p = 0; p < 2; ++p)
        for (uint32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(ConstCostumeBodyGetValue(1, slot, p), set1[p][slot]);
    // Body set 23 is the empty set: it has an aura, but its values are zero for the professions
    // and slots walked here.
    for (uint32_t p = 0; p < CONST_COSTUME_PROFESSIONS; ++p)
        for (uint32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(ConstCostumeBodyGetValue(23, slot, p), 0u);
    // The values do not rise evenly with the profession. Hat 1 goes up by 12 from profession 0 to
    // 5, then jumps from 2591 to 2627 and drops back to 2603 at profession 8, so a value has to be
    // looked up and cannot be worked out from its neighbour.
    const uint32_t hat1[10] = {2531, 2543, 2555, 2567, 2579, 2591, 2627, 2639, 2603, 2615};
    const uint32_t hat59[10] = {3673, 3687, 3701, 3715, 3729, 3743, 3785, 3799, 3757, 3771};
    for (uint32_t p = 0; p < 10; ++p) {
        EXPECT_EQ(ConstCostumeHatGetValue(1, p), hat1[p]);
        EXPECT_EQ(ConstCostumeHatGetValue(59, p), hat59[p]);
    }
    // The tenth profession has no values.
    EXPECT_EQ(ConstCostumeHatGetValue(1, 10), 0u);
    // Profession 10 passes the range check and gives 0; 11 is the first one that is fatal.
    EXPECT_EQ(ConstCostumeBodyGetValue(1, 3, 10), 0u);
}

TEST(ConstCostumeTables, FindingASetByItsKey) {
    // The search is the reverse of ConstCostumeHatGetValue. Since sets are numbered from 1, a
    // result of 0 is free to mean that nothing was found.
    EXPECT_EQ(ConstCostumeHatFind(2531, 0), 1u);
    EXPECT_EQ(ConstCostumeHatFind(2531, 1), 0u); // another profession's value
    EXPECT_EQ(ConstCostumeHatFind(3771, 9), 59u);
    EXPECT_EQ(ConstCostumeHatFind(1, 0), 0u);
    // A body is found by its fourth value only.
    EXPECT_EQ(ConstCostumeBodyFind(2533, 0), 1u);
    EXPECT_EQ(ConstCostumeBodyFind(2532, 0), 0u);
    // 2545 is the slot 3 value of set 1 for profession 1, so it is found only together with that
    // profession.
    EXPECT_EQ(ConstCostumeBodyFind(2545, 1), 1u);
    // Every set is found by its own key (so no key repeats for a profession); the empty
    // set is never found, not even by "no item".
    for (uint32_t p = 0; p < CONST_COSTUME_PROFESSIONS; ++p) {
        // The bound is strict for bodies because the last set, 23, is the empty one and has 0 as
        // its key. The hat loop below includes its last set, which has values.
        for (uint32_t set = 1; set < COSTUME_BODY_COUNT; ++set)
            EXPECT_EQ(ConstCostumeBodyFind(ConstCostumeBodyGetValue(set, 3, p), p), set);
        for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set)
            EXPECT_EQ(ConstCostumeHatFind(ConstCostumeHatGetValue(set, p), p), set);
        // The empty set stores 0 in slot 3, so a plain comparison would match it here and return
        // 23. The search has to turn down a zero key.
        EXPECT_EQ(ConstCostumeBodyFind(0, p), 0u);
    }
    // These are real keys of profession 0, asked for with the profession that has no values: the
    // answer is 0 and not a fatal error.
    EXPECT_EQ(ConstCostumeBodyFind(2533, 10), 0u);
    EXPECT_EQ(ConstCostumeHatFind(2531, 10), 0u);
}

TEST(ConstLateTables, LicenceTextsAndFeats) {
    // Languages 2, 3 and 5 have texts of their own; every territory the same row.
    const uint32_t byLanguage[CONST_EULA_LANGUAGES] = {381417, 381417, 381418, 381419, 381417, 381420,
                                                       381417, 381417, 381417, 381417, 381417};
    for (uint32_t t = 0; t < CONST_EULA_TERRITORIES; ++t) {
        const ConstEula* eula = ConstEulaGetData(t);
        EXPECT_EQ(eula->territory, t);
        EXPECT_EQ(eula->value, 24u);
        for (uint32_t l = 0; l < CONST_EULA_LANGUAGES; ++l)
            EXPECT_EQ(eula->fileId[l], byLanguage[l]) << t << "/" << l;
    }
    // Rows 9 and 10 have the same value, text and points. Only the index tells them apart, which
    // is why it is checked as well.
    const struct {
        uint32_t index, value, textId, points;
    } feats[] = {{0, 3, 100298, 10}, {1, 272, 32475, 50}, {5, 274, 32473, 50}, {8, 555, 40970, 50},
                 {9, 467, 58567, 100}, {10, 467, 58567, 100}, {11, 37, 62388, 50}, {12, 868, 97484, 100}};
    for (const auto& f : feats) {
        const ConstFeat* feat = ConstFeatGetData(f.index);
        EXPECT_EQ(feat->index, f.index);
        EXPECT_EQ(feat->value, f.value) << f.index;
        EXPECT_EQ(feat->textId, f.textId) << f.index;
        EXPECT_EQ(feat->points, f.points) << f.index;
    }
}

// Each category's rows in table order, then none; a category without rows gives none.
TEST(ConstLateTables, CreditsWalkOneCategoryAtATime) {
    // The table's start is learned from the first row the walk returns, and later positions are
    // measured from it.
    const ConstCredit* base = nullptr;
    uint32_t walked = 0, lastCategory = 0;
    for (uint32_t category = 0; category < 64; ++category) {
        // The cursor is a position in the whole table, not within the category, and each new
        // category starts again from 0.
        uint32_t cursor = 0, rows = 0;
        const ConstCredit* last = nullptr;
        while (const ConstCredit* row = ConstCreditsFind(category, &cursor)) {
            EXPECT_EQ(row->category, category);
            if (!base)
                base = row; // the lowest category starts the table
            if (last) {
                // A category's rows lie next to each other, so each row found must directly follow
                // the one before it.
                EXPECT_EQ(row, last + 1);
            }
            last = row;
            ++rows;
            // A cursor that failed to advance would return the same row for ever; this bound ends
            // the loop.
            ASSERT_LE(rows, CONST_CREDITS);
        }
        if (rows) {
            // The walk starts at the category's first row: it follows the rows walked before.
            EXPECT_EQ(uint32_t(last - base) + 1, walked + rows) << category;
            // The cursor ends just past the category's last row. Category 2 is the first with rows
            // and has 41, so it ends at 41; the 85 rows of category 3 then take it to 126.
            EXPECT_EQ(cursor, walked + rows);
            lastCategory = category;
        } else {
            // Without a match the cursor is left where the caller put it.
            EXPECT_EQ(cursor, 0u) << category;
        }
        walked += rows;
    }
    // The sum reaches the table's size only if no row belongs to a category of 64 or above, which
    // the loop would not have visited.
    EXPECT_EQ(walked, CONST_CREDITS);
    // A cursor at the table's end gives none and stays.
    uint32_t end = CONST_CREDITS;
    // The last category is used because its rows end the table: a search that looked behind the
    // cursor would find one of them.
    EXPECT_EQ(ConstCreditsFind(lastCategory, &end), nullptr);
    EXPECT_EQ(end, CONST_CREDITS);
}

// The credits' rows: chapters 2, 3 and 4 with 41, 85 and 83 rows.
TEST(ConstLateTables, CreditsCoverThreeChapters) {
    // Chapters 0, 1 and 5 are listed to show that the neighbours of the three filled chapters are
    // empty.
    const struct {
        uint32_t chapter, rows;
    } chapters[] = {{0, 0}, {1, 0}, {2, 41}, {3, 85}, {4, 83}, {5, 0}};
    for (const auto& c : chapters) {
        uint32_t cursor = 0, rows = 0;
        while (ConstCreditsFind(c.chapter, &cursor))
            ++rows;
        EXPECT_EQ(rows, c.rows) << c.chapter;
    }
}

TEST(ConstLateTables, MusicKeysAreBoundsChecked) {
    for (uint32_t i = 0; i < CONST_MUSIC_KEYS; ++i) {
        const ConstMusicKey* key = ConstMusicGetKey(i);
        ASSERT_TRUE(key) << i;
        EXPECT_EQ(key->kind, 4u);
    }
    // An index past the end gives null here, where the other tables stop the program. The largest
    // unsigned value also catches a comparison made on signed numbers.
    EXPECT_EQ(ConstMusicGetKey(CONST_MUSIC_KEYS), nullptr);
    EXPECT_EQ(ConstMusicGetKey(0xFFFFFFFFu), nullptr);
}

TEST(ConstLateDeathTest, IndicesPastTheTables) {
    // Each index is the first one past its table, so these lines also pin the table sizes. The
    // expected text is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(ConstGlowGetData(11), "index < arrsize\\(s_glow\\)");
    EXPECT_DEATH(ConstNpcBangGetData(8), "index < arrsize\\(s_npcBang\\)");
    EXPECT_DEATH(ConstEffectGetData(2077), "index < arrsize\\(s_effect\\)");
    EXPECT_DEATH(ConstAuraGetData(44), "index < arrsize\\(s_aura\\)");
    EXPECT_DEATH(ConstStreakGetClass(22), "index < arrsize\\(s_streakClass\\)");
    // With unsigned numbers, 0 - 1 wraps to the largest value, so the single comparison refuses
    // set 0 as well as sets past the end. For set 24 it is 23 < 23, which fails too.
    EXPECT_DEATH(ConstCostumeBodyGetAura(0), "set - 1 < COSTUME_BODY_COUNT");
    EXPECT_DEATH(ConstCostumeBodyGetAura(24), "set - 1 < COSTUME_BODY_COUNT");
    EXPECT_DEATH(ConstCostumeHatGetAura(60), "set - 1 < COSTUME_HAT_COUNT");
    EXPECT_DEATH(ConstCostumeHatGetValue(0, 0), "set - 1 < COSTUME_HAT_COUNT");
    EXPECT_DEATH(ConstCostumeBodyGetValue(1, 4, 0), "slot < 4");
    EXPECT_DEATH(ConstCostumeBodyGetValue(1, 0, 11), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstCostumeHatGetValue(1, 11), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstEulaGetData(7), "index < arrsize\\(s_eula\\)");
    EXPECT_DEATH(ConstFeatGetData(13), "index < arrsize\\(s_featData\\)");
}

} // namespace
