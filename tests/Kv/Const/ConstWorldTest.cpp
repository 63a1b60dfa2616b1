// Composite blit layouts; missions, worlds, chapters and world-map tiles; sealed decks;
// observer and tournament names.
#include "ConstTextFixture.h"

#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstColorBody.h"
#include "Kv/Const/ConstComposite.h"
#include "Kv/Const/ConstDataWorld.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstObserve.h"
#include "Kv/Const/ConstSealedDeck.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Const/ConstText.h"
#include "Kv/Const/ConstWorld.h"

#include "Base/Rtl/File.h"

#include <set>
#include <vector>

namespace {

// Flattens the rectangles to x0, y0, x1, y1 in the order returned, so a whole layout compares as
// one list and a changed order of rectangles shows as a difference.
std::vector<uint32_t> ConstWorldTestRects(uint32_t profession, uint32_t sex, uint32_t blit,
                                          uint32_t component) {
    // Starts at 99 so that a layout without rectangles has to report its zero itself; a count left
    // unwritten would not look like an empty layout.
    uint32_t count = 99;
    const ConstCompositeRect* r = ConstCompositeGetParts(profession, sex, blit, component, &count);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.insert(out.end(), {r[i].x0, r[i].y0, r[i].x1, r[i].y1});
    return out;
}

TEST(ConstComposite, SheetsAndLayouts) {
    EXPECT_EQ(ConstCompositeGetDims(0)->width, 512u);
    EXPECT_EQ(ConstCompositeGetDims(2)->height, 128u);
    EXPECT_EQ(ConstCompositeGetDims(5)->width, 0u);
    // One format per blit id, in id order. Blit ids 1 and 2 share a format, as do 3, 4 and 5.
    const uint32_t formats[] = {15, 19, 19, 23, 23, 23};
    for (uint32_t b = 0; b < MODEL_NUM_TEX_BLITIDS; ++b)
        EXPECT_EQ(ConstCompositeGetFormat(b), formats[b]);
    // Component 7 is accepted and 8 is refused by the death test below, so COMPOSITE_COMPONENTS is
    // 8. As a result here it lies one past the last component and cannot be passed on to
    // ConstCompositeGetParts.
    EXPECT_EQ(ConstCompositeGetComponent(0), COMPOSITE_COMPONENTS);
    EXPECT_EQ(ConstCompositeGetComponent(7), 7u);
    EXPECT_EQ(ConstCompositeGetComponent(19), 1u);

    using R = std::vector<uint32_t>;
    // Every four numbers are one rectangle. The row {4, 0, 1, 2} has twelve, so three rectangles:
    // 256,256 to 512,384, then 256,384 to 512,448, then 384,448 to 512,512. An empty list means a
    // count of zero, which differs from the last row: there one rectangle comes back, but with no
    // area.
    const struct {
        uint32_t profession, sex, blit, component;
        R rects;
    } cases[] = {
        {0, 0, 0, 3, {256, 128, 512, 256, 384, 0, 512, 128}},
        {5, 1, 0, 3, {256, 0, 512, 256}},
        {6, 0, 0, 4, {}},
        {7, 0, 0, 5, {0, 128, 256, 256}},
        {10, 1, 0, 6, {0, 128, 128, 256}},
        {1, 0, 1, 0, {384, 448, 512, 512}},
        {1, 1, 1, 0, {}},
        {4, 0, 1, 2, {256, 256, 512, 384, 256, 384, 512, 448, 384, 448, 512, 512}},
        {3, 0, 1, 6, {256, 0, 384, 128}},
        {5, 0, 1, 3, {0, 0, 256, 256, 256, 0, 384, 128, 256, 128, 512, 256}},
        {5, 1, 1, 2, {256, 256, 512, 384, 384, 384, 512, 512}},
        {7, 0, 1, 5, {384, 0, 512, 128, 256, 128, 512, 256}},
        {8, 0, 1, 4, {256, 0, 512, 128}},
        {10, 0, 1, 1, {}},
        {10, 1, 1, 2, {256, 256, 512, 512}},
        {10, 0, 1, 5, {0, 128, 256, 256, 0, 256, 256, 512}},
        {9, 1, 1, 6, {0, 384, 256, 512}},
        {2, 0, 1, 7, {}},
        {3, 1, 2, 7, {0, 0, 256, 128}}, // the emblem sheet, whole
        {3, 1, 2, 0, {}},
        {6, 0, 4, 7, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstWorldTestRects(c.profession, c.sex, c.blit, c.component), c.rects)
            << c.profession << "/" << c.sex << " blit " << c.blit << " component " << c.component;
}

TEST(ConstMission, RecordsWorldsAndChapters) {
    // The whole record of mission 10, word by word. A shifted or dropped word anywhere in the row
    // fails from that index on, and the index is printed with the failure.
    const uint32_t mission10[CONST_MISSION_WORDS] = {
        1, 0, 1, 5, 0x20100, 85301, 2, 6, 1, 6, 0, 4, 1, 20, 1452, 142,
        830, 4696, 256, 4448, 896, 4768, 256, 4448, 896, 4768, 0, 11, 0, 10498, 10499};
    for (uint32_t w = 0; w < CONST_MISSION_WORDS; ++w)
        EXPECT_EQ(ConstMissionGetClientData(10)->word[w], mission10[w]) << w;
    // World 9 lies beyond the six worlds counted below, so these two missions have records but
    // belong to none of the per-world lists.
    EXPECT_EQ(ConstMissionGetClientData(779)->word[MISSION_WORD_WORLD], 9u);
    EXPECT_EQ(ConstMissionGetClientData(780)->word[MISSION_WORD_WORLD], 9u);

    // The expected list lengths in world order. They add up to the total checked after the loop:
    // 362 + 15 + 168 + 183 + 123 + 24 = 875.
    const uint32_t counts[CONST_MISSION_WORLDS] = {362, 15, 168, 183, 123, 24};
    uint32_t total = 0;
    for (uint32_t world = 0; world < CONST_MISSION_WORLDS; ++world) {
        uint32_t count = 0;
        const uint32_t* ids = ConstMissionGetWorldMissions(world, &count);
        EXPECT_EQ(count, counts[world]);
        // Each listed mission must name this world in its own record, which ties the lists to the
        // records. Strictly rising ids also rule out duplicates, so the count is a number of
        // different missions.
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(ConstMissionGetClientData(ids[i])->word[MISSION_WORD_WORLD], world);
            if (i) {
                EXPECT_LT(ids[i - 1], ids[i]);
            }
        }
        total += count;
    }
    EXPECT_EQ(total, 875u);
    // Counts over the whole table catch a wrong record that the spot checks miss. The comparisons
    // add 0 or 1 each; word 8 is 1 in all records but one.
    uint32_t type2 = 0, word8 = 0;
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        type2 += ConstMissionGetClientData(m)->word[MISSION_WORD_TYPE] == 2;
        word8 += ConstMissionGetClientData(m)->word[8] == 1;
    }
    EXPECT_EQ(type2, 321u);
    EXPECT_EQ(word8, CONST_MISSIONS - 1);

    EXPECT_EQ(ConstMissionGetChapterData(0)->missions[1], 315u);
    EXPECT_EQ(ConstMissionGetChapterData(2)->worldCount, 1u);
    EXPECT_EQ(ConstMissionGetChapterData(3)->worlds[1], 5u);
    // CONST_MISSIONS is one past the last mission index, and ConstMissionGetClientData asserts on
    // it. Code that walks a chapter's missions has to test for this value before looking up the
    // record.
    EXPECT_EQ(ConstMissionGetChapterData(5)->missions[2], CONST_MISSIONS);
    EXPECT_EQ(ConstMissionGetChapterData(5)->worldCount, 3u);
    EXPECT_EQ(ConstChapterGetText1(5), 72577u);
    EXPECT_EQ(ConstChapterGetText2(2), 40924u);
    EXPECT_EQ(ConstChapterGetName(0), 2154u);
}

TEST(ConstWorld, RecordsAndTileFiles) {
    const ConstWorldData* w1 = ConstWorldGetData(1);
    // The edges are subtracted as signed numbers; the test fixes the extent of the world, not its
    // position.
    EXPECT_EQ(w1->right - w1->left, 1250);
    EXPECT_EQ(w1->bottom - w1->top, 1250);
    EXPECT_EQ(ConstWorldGetData(7)->chunkCY, 32u);
    EXPECT_EQ(ConstWorldGetData(8)->left, 416);
    // Worlds 7 and 8 have no tiles, whatever the cell.
    EXPECT_EQ(ConstWorldMapGetChunkFile(7, {1000, 1000}), nullptr);
    EXPECT_EQ(ConstWorldMapGetSatelliteFile(8, {0, 0}), nullptr);
    // Every cell of every grid has a valid reference or none.
    for (uint32_t world = 0; world < 7; ++world) {
        const ConstWorldData* d = ConstWorldGetData(world);
        uint32_t present = 0;
        for (uint32_t y = 0; y < d->chunkCY; ++y)
            for (uint32_t x = 0; x < d->chunkCX; ++x) {
                // A null result is allowed for a cell inside the grid, so callers must test the
                // pointer before use. The && below does this before the file id is extracted.
                const char16_t* p = ConstWorldMapGetChunkFile(world, {x, y});
                uint8_t stream;
                present += p && ExtractArchiveFileId(p, &stream) != 0;
            }
        // Holes in a grid are fine, but a world with no usable tile at all would mean that its
        // table is not connected.
        EXPECT_GT(present, 0u) << world;
        // The results are not compared: the calls only have to get past the bounds assertions with
        // the last column and row. Both sizes must be at least 1, since 0 - 1 wraps to a huge
        // unsigned index that the assertion refuses.
        ConstWorldMapGetParchmentFile(world, {d->parchmentCX - 1, d->parchmentCY - 1});
        ConstWorldMapGetSatelliteFile(world, {d->satelliteCX - 1, d->satelliteCY - 1});
    }
}

TEST(ConstSealedDeck, DecksOfOneProfession) {
    TArray<uint32_t> deck;
    // The arguments after the deck are the seed, the number of skills, the profession and whether
    // to leave out elites.
    ConstSealedDeckBuild(&deck, 0, 12, 1, false);
    EXPECT_EQ(deck.Count(), 0u); // seed 0: nothing

    ConstSealedDeckBuild(&deck, 12345, 12, 1, false);
    ASSERT_EQ(deck.Count(), 12u); // skill 1, 8 from the main pool, 3 elites
    EXPECT_EQ(deck[0], 1u);
    // Indices 9 to 11 are the three draws after 1 + 8 skills. Each must either pass the elite
    // membership test for the same seed or not be flagged as an elite skill.
    for (uint32_t i = 9; i < 12; ++i)
        EXPECT_TRUE(ConstSealedDeckHasSkill(deck[i], 12345, 1, true) ||
                    !(ConstSkillGetData(deck[i])->flags & SKILL_FLAG_ELITE));

    TArray<uint32_t> twenty;
    ConstSealedDeckBuild(&twenty, 777, 20, 2, false);
    // The deck holds 23 skills although 20 were asked for: 2 fixed and 17 drawn make 19 normal
    // ones, and 4 elites follow. The loops below rely on this order, with normal skills at 0 to 18
    // and elites at 19 to 22.
    ASSERT_EQ(twenty.Count(), 2u + 17u + 4u); // the standard deck of profession 2
    EXPECT_EQ(twenty[0], 446u);
    EXPECT_EQ(twenty[1], 3068u);
    // The set drops repeats, so equal sizes prove that no skill occurs twice, across the normal
    // and elite parts too.
    std::set<uint32_t> distinct(&twenty[0], &twenty[0] + twenty.Count());
    EXPECT_EQ(distinct.size(), size_t(twenty.Count()));
    // The standard deck is what the membership test accepts, pool by pool.
    for (uint32_t i = 0; i < 19; ++i)
        EXPECT_TRUE(ConstSealedDeckHasSkill(twenty[i], 777, 2, false)) << i;
    for (uint32_t i = 19; i < 23; ++i)
        EXPECT_TRUE(ConstSealedDeckHasSkill(twenty[i], 777, 2, true)) << i;
    // And nothing else of the pools.
    const ConstSealedDeckPools& pools = g_constSealedDeckPools[2];
    // The deck just built serves as the expected answer. Every pool entry is then put to the
    // membership test, so a skill wrongly accepted fails as well as one wrongly refused.
    const std::set<uint32_t> normal(&twenty[0], &twenty[0] + 19), elite(&twenty[0] + 19, &twenty[0] + 23);
    for (uint32_t i = 0; i < pools.mainCount; ++i)
        EXPECT_EQ(ConstSealedDeckHasSkill(pools.main[i], 777, 2, false), normal.count(pools.main[i]) == 1)
            << pools.main[i];
    for (uint32_t i = 0; i < pools.eliteCount; ++i)
        EXPECT_EQ(ConstSealedDeckHasSkill(pools.elite[i], 777, 2, true), elite.count(pools.elite[i]) == 1)
            << pools.elite[i];
    // The same seed gives the same deck; another seed another.
    TArray<uint32_t> again, other;
    ConstSealedDeckBuild(&again, 777, 20, 2, false);
    ConstSealedDeckBuild(&other, 778, 20, 2, false);
    // Copied into vectors to compare the order of the skills as well as the selection.
    EXPECT_EQ(std::vector<uint32_t>(&again[0], &again[0] + again.Count()),
              std::vector<uint32_t>(&twenty[0], &twenty[0] + twenty.Count()));
    EXPECT_NE(std::vector<uint32_t>(&other[0], &other[0] + other.Count()),
              std::vector<uint32_t>(&twenty[0], &twenty[0] + twenty.Count()));
    // No elites on request.
    TArray<uint32_t> plain;
    ConstSealedDeckBuild(&plain, 777, 20, 2, true);
    // Only the 4 elites go, 23 - 4 = 19; the normal part keeps its size.
    EXPECT_EQ(plain.Count(), 19u);
}

TEST(ConstSealedDeck, EveryProfessionAndTheOneOfLists) {
    TArray<uint32_t> all;
    // CONST_SEALED_DECK_ALL in place of a profession appends the decks one after another into a
    // single array.
    ConstSealedDeckBuild(&all, 4242, 20, CONST_SEALED_DECK_ALL, false);
    // Ten standard decks (normal plus elite skills of each), then profession 0's two.
    EXPECT_EQ(all.Count(), 20u + 23 + 20 + 25 + 25 + 25 + 20 + 20 + 20 + 20 + 2);
    // The sum above is 220, so these are entries 218 and 219, the skills 0 and 2.
    EXPECT_EQ(all[all.Count() - 2], 0u);
    EXPECT_EQ(all[all.Count() - 1], 2u);
    // Profession 7 comes first: its fixed skill, then one of each of its lists.
    EXPECT_EQ(all[0], 814u);
    // The draw depends on the seed, so the test asks only that the pick comes from the right list
    // and does not fix which one it is.
    const std::set<uint32_t> list1 = {779, 1024, 948, 1025, 1637, 1026, 782, 1023, 783};
    const std::set<uint32_t> list2 = {780, 1988, 1021, 1987, 1022};
    EXPECT_TRUE(list1.count(all[1]));
    EXPECT_TRUE(list2.count(all[2]));
    TArray<uint32_t> zero;
    ConstSealedDeckBuild(&zero, 4242, 20, 0, false);
    EXPECT_EQ(zero.Count(), 2u);
    // Agrees with the tail of the combined deck, where profession 0 contributes skills 0 and 2 but
    // not 1.
    EXPECT_TRUE(ConstSealedDeckHasSkill(2, 4242, 0, false));
    EXPECT_FALSE(ConstSealedDeckHasSkill(1, 4242, 0, false));
    // Seed 0 means opposite things to the two functions: the builder gives an empty deck, while
    // the membership test accepts the skill. An empty deck therefore does not mean that skills are
    // refused.
    EXPECT_TRUE(ConstSealedDeckHasSkill(3000, 0, 5, false)); // seed 0: no restriction

    // The pool draw and its membership test agree pick by pick.
    const uint32_t pool[] = {10, 11, 12, 13, 14, 15};
    const uint32_t one[] = {20, 21};
    TArray<uint32_t> picks;
    // Four picks with seed 99: the first comes from the two entries of one, the other three from
    // pool. The membership test has to be given the same lists, seed and count, because it must
    // arrive at the same draw.
    ConstSealedDeckPickPool(&picks, pool, 6, one, 2, nullptr, 0, 99, 4);
    ASSERT_EQ(picks.Count(), 4u);
    EXPECT_TRUE(picks[0] == 20 || picks[0] == 21);
    for (uint32_t i = 0; i < picks.Count(); ++i)
        EXPECT_TRUE(ConstSealedDeckPoolHas(picks[i], pool, 6, one, 2, nullptr, 0, 99, 4));
    uint32_t outside = 0;
    for (uint32_t s : {10u, 11u, 12u, 13u, 14u, 15u, 20u, 21u})
        outside += !ConstSealedDeckPoolHas(s, pool, 6, one, 2, nullptr, 0, 99, 4);
    // Eight candidates less four picks leaves four that must be refused.
    EXPECT_EQ(outside, 4u);
    // More draws than candidates take them all.
    TArray<uint32_t> every;
    ConstSealedDeckPickPool(&every, pool, 6, nullptr, 0, nullptr, 0, 5, 50);
    // The draw ends when the six candidates run out, although 50 were asked for.
    EXPECT_EQ(every.Count(), 6u);

    // 796 and 836 belong and 822 between them does not, so the missions are not one unbroken
    // range.
    EXPECT_TRUE(ConstSealedDeckIsMission(796));
    EXPECT_TRUE(ConstSealedDeckIsMission(836));
    EXPECT_FALSE(ConstSealedDeckIsMission(837));
    EXPECT_FALSE(ConstSealedDeckIsMission(822));
    EXPECT_TRUE(ConstSealedDeckIsAllSkillsMission(721));
    EXPECT_FALSE(ConstSealedDeckIsAllSkillsMission(726));
}

TEST(ConstColorBody, GroupsAndFlags) {
    uint32_t count = 0;
    ConstColorHairGetColors(2, 1, 10, &count);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(ConstColorHairGetFirst(2, 10), 225u);
    // A race and profession pair may have no colours at all; the count is then 0.
    ConstColorHairGetColors(3, 0, 2, &count);
    EXPECT_EQ(count, 0u);
    ConstColorSkinGetColors(1, 0, 8, &count);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(ConstColorSkinGetFirst(3, 1), 159u);
    // The first colour of every group may be picked at random.
    for (uint32_t race = 0; race < CONST_COLOR_RACES; ++race)
        for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p) {
            ConstColorHairGetColors(race, 0, p, &count);
            // Empty groups are skipped because they have no first colour whose flags could be
            // read.
            if (count) {
                // Masking and comparing with the full constant requires all its bits, not just one
                // of them.
                EXPECT_EQ(*ConstColorHairGetFlags(ConstColorHairGetFirst(race, p)) &
                              CONST_COLOR_FLAG_RANDOM, CONST_COLOR_FLAG_RANDOM);
            }
            ConstColorSkinGetColors(race, 0, p, &count);
            if (count) {
                EXPECT_EQ(*ConstColorSkinGetFlags(ConstColorSkinGetFirst(race, p)) &
                              CONST_COLOR_FLAG_RANDOM, CONST_COLOR_FLAG_RANDOM);
            }
        }
}

using ConstObserveTexts = ConstTextTest;

// Runs on the fixture because the expected format texts are built with the text encoder, which
// uses the text context set up there.
TEST_F(ConstObserveTexts, ObserverAndTournamentNames) {
    EXPECT_EQ(ConstObserveGetCategoryName(9), 69104u);
    EXPECT_EQ(ConstObserveGetTypeName(1), 2684u);
    EXPECT_EQ(ConstObserveGetTypeName(14), 34457u);
    EXPECT_EQ(ConstObserveGetTypeName(24), 59962u);
    // Types 0, 25 and 103 have no name, while 24 and 102 do. The type numbers have gaps, and an
    // unnamed one gives the empty text instead of an assertion.
    EXPECT_EQ(ConstObserveGetTypeName(25), CONST_TEXT_EMPTY);
    EXPECT_EQ(ConstObserveGetTypeName(0), CONST_TEXT_EMPTY);
    EXPECT_EQ(ConstObserveGetTypeName(102), 31743u);
    EXPECT_EQ(ConstObserveGetTypeName(103), CONST_TEXT_EMPTY);
    EXPECT_EQ(ConstTournamentGetTicketName(0), 59135u);
    EXPECT_EQ(ConstTournamentGetTicketName(2), 81892u);
    // From type 2 to 31 the text id grows by the same 29 as the type, 81892 + 29 = 81921. Type 0
    // lies outside that run.
    EXPECT_EQ(ConstTournamentGetTicketName(31), 81921u);
    // The first member selects the text, 4 giving 73497 and 5 giving 73496; the other two become
    // its numbered parameters 1 and 2. Wrapping the result in a string compares the characters,
    // not the pointers.
    EXPECT_EQ(std::u16string(ConstTournamentGetFormatText({4, 8, 2})),
              Coded(73497, {Num(1, 8), Num(2, 2)}));
    EXPECT_EQ(std::u16string(ConstTournamentGetFormatText({5, 1, 1})),
              Coded(73496, {Num(1, 1), Num(2, 1)}));
}

// Each call breaks one bound, and the pattern names the assertion, so a crash for another reason
// does not pass. Patterns are regular expressions, hence the escaped brackets.
TEST(ConstWorldDeathTest, IndicesPastTheTables) {
    uint32_t count;
    EXPECT_DEATH(ConstCompositeGetParts(11, 0, 0, 0, &count), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstCompositeGetParts(1, 2, 0, 0, &count), "sex < CHAR_APPEARANCE_SEXES");
    EXPECT_DEATH(ConstCompositeGetParts(1, 0, 6, 0, &count), "blitId < MODEL_NUM_TEX_BLITIDS");
    EXPECT_DEATH(ConstCompositeGetParts(1, 0, 0, 8, &count), "component < COMPOSITE_COMPONENTS");
    EXPECT_DEATH(ConstMissionGetClientData(CONST_MISSIONS), "index < arrsize\\(s_missionClientData\\)");
    // World 9 is fatal, unlike worlds 7 and 8, which are valid and simply have no tiles.
    EXPECT_DEATH(ConstWorldMapGetChunkFile(9, {0, 0}), "world < WORLDS");
    EXPECT_DEATH(ConstWorldMapGetChunkFile(1, {4, 0}), "chunk.x < worldData.chunkCX");
    EXPECT_DEATH(ConstWorldMapGetParchmentFile(1, {0, 2}), "chunk.y < worldData.parchmentCY");
    EXPECT_DEATH(ConstTournamentGetTicketName(32), "ticketType < arrsize\\(s_ticketName\\)");
    EXPECT_DEATH(ConstSealedDeckHasSkill(1, 5, 11, false), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstColorHairGetColors(4, 0, 1, &count), "race < arrsize\\(s_colorInfo\\)");
}

} // namespace
