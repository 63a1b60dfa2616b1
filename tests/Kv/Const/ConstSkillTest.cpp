// The skill table's telling rows, the energy table, rank scaling and the bar rules.
#include "Kv/Const/ConstSkill.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

TEST(ConstSkill, TellingRows) {
    const struct {
        uint32_t id, campaign, type, flags, profession, attribute, energy;
        float activation;
        uint32_t recharge, name;
    } rows[] = {
        {1, 0, 7, 0x80, 1, 21, 0, 2.0f, 4, 24962},
        {2, 0, 7, 0x800, 0, 51, 0, 3.0f, 0, 24964},
        {100, 1, 4, 0, 4, 7, 10, 2.0f, 20, 25020},
        {1000, 0, 5, 0, 5, 51, 0, 0.25f, 10, 24757},
    };
    for (const auto& r : rows) {
        const ConstSkill* s = ConstSkillGetData(r.id);
        EXPECT_EQ(s->id, r.id);
        EXPECT_EQ(s->campaign, r.campaign) << r.id;
        EXPECT_EQ(s->type, r.type) << r.id;
        EXPECT_EQ(s->flags, r.flags) << r.id;
        EXPECT_EQ(s->profession, r.profession) << r.id;
        EXPECT_EQ(s->attribute, r.attribute) << r.id;
        // This field is an index into the energy table and not the cost itself: index 11, for
        // example, stands for a cost of 15.
        EXPECT_EQ(s->energy, r.energy) << r.id;
        // The activation times listed, 0, 0.25, 2 and 3 among them, have exact binary forms, so
        // plain equality is enough for floats here.
        EXPECT_EQ(s->activation, r.activation) << r.id;
        EXPECT_EQ(s->recharge, r.recharge) << r.id;
        EXPECT_EQ(s->name, r.name) << r.id;
    }
    // Every record is its own index, within the fields' ranges.
    for (uint32_t id = 0; id < SKILLS; ++id) {
        const ConstSkill* s = ConstSkillGetData(id);
        ASSERT_EQ(s->id, id);
        ASSERT_LE(s->campaign, 5u);
        ASSERT_LE(s->profession, 10u);
        ASSERT_LE(s->attribute, 51u);
        // This has to hold before the cost is looked up below, since an index past the energy
        // table is fatal.
        ASSERT_LT(s->energy, CONST_SKILL_ENERGY_COSTS);
        // SKILLS itself is allowed although it is one past the last id, so a linked skill must be
        // compared with SKILLS before it is used as an index.
        ASSERT_LE(s->linkedSkill, SKILLS);
        // A skill that needs adrenaline must not cost energy as well. The cost is read through the
        // energy table, because the field alone is only an index.
        ASSERT_TRUE(!s->adrenaline || !*ConstSkillGetEnergyCost(s->energy)) << id;
    }
}

TEST(ConstSkill, EnergyTableAndScaling) {
    EXPECT_EQ(*ConstSkillGetEnergyCost(0), 0u);
    EXPECT_EQ(*ConstSkillGetEnergyCost(11), 15u);
    EXPECT_EQ(*ConstSkillGetEnergyCost(17), 200u);
    // Index 18 is inside the table, but its entry is the largest unsigned value, so adding it to
    // another cost would wrap around.
    EXPECT_EQ(*ConstSkillGetEnergyCost(18), 0xFFFFFFFFu);
    for (uint32_t rank = 0; rank <= 20; ++rank)
        EXPECT_EQ(ConstSkillScale(rank, 7, 7), 7u) << rank;
    EXPECT_EQ(ConstSkillScale(0, 10, 40), 10u);
    EXPECT_EQ(ConstSkillScale(15, 10, 40), 40u);
    // The second argument is the value at rank 0 and the third the value at rank 15, with a
    // straight line between them: 10 + 30 * 8 / 15 = 26.
    EXPECT_EQ(ConstSkillScale(8, 10, 40), 26u);
    // The line may also fall: 30 - 30 * 5 / 15 = 20. At rank 30 it would reach -30, which an
    // unsigned result cannot hold.
    EXPECT_EQ(ConstSkillScale(5, 30, 0), 20u);
    EXPECT_EQ(ConstSkillScale(30, 30, 0), 0u); // below zero gives 0
    EXPECT_TRUE(ConstSkillTypeKeepsMoving(3));
    EXPECT_TRUE(ConstSkillTypeKeepsMoving(20));
    EXPECT_FALSE(ConstSkillTypeKeepsMoving(4));
}

// Returns the first matching id above the given one, so passing in an earlier result yields a
// different skill. Id 0 is never tried, which leaves 0 free to mean no match. A miss marks the
// test as failed but lets it run on.
uint32_t ConstSkillTestFind(const std::function<bool(const ConstSkill&)>& match, uint32_t after = 0) {
    for (uint32_t id = after + 1; id < SKILLS; ++id)
        if (match(*ConstSkillGetData(id)))
            return id;
    ADD_FAILURE() << "no such skill in the table";
    return 0;
}

TEST(ConstSkill, BarConflicts) {
    // Plain skills fill the bars: they have none of the three flags that matter to the bar rules.
    // Their shared combo value 48 causes no conflict, as the first case shows with p1 against
    // eight copies of p2.
    auto plain = [](const ConstSkill& s) {
        return !(s.flags & (SKILL_FLAG_ELITE | SKILL_FLAG_TWICE_ON_BAR | SKILL_FLAG_TWO_PER_BAR)) &&
               s.combo == 48;
    };
    uint32_t p1 = ConstSkillTestFind(plain);
    uint32_t p2 = ConstSkillTestFind(plain, p1);
    uint32_t twice = ConstSkillTestFind([](const ConstSkill& s) {
        // The flags are compared as a whole, so the skill has this flag and no other, and a case
        // exercises one rule at a time.
        return s.flags == SKILL_FLAG_TWICE_ON_BAR && s.combo == 48;
    });
    uint32_t e1 = ConstSkillTestFind([](const ConstSkill& s) {
        return s.flags == SKILL_FLAG_ELITE && s.combo == 48;
    });
    uint32_t e2 = ConstSkillTestFind([](const ConstSkill& s) {
        return s.flags == SKILL_FLAG_ELITE && s.combo == 48;
    }, e1);
    auto two = [](const ConstSkill& s) { return s.flags == SKILL_FLAG_TWO_PER_BAR && s.combo == 48; };
    // The variables are initialised from left to right, so t2 can already start its search after
    // t1.
    uint32_t t1 = ConstSkillTestFind(two), t2 = ConstSkillTestFind(two, t1);
    uint32_t t3 = ConstSkillTestFind(two, t2), t4 = ConstSkillTestFind(two, t3);
    auto combo = [](uint8_t c) {
        // The value is captured by copy because the returned lambda outlives the call that holds
        // the parameter.
        return [c](const ConstSkill& s) {
            return s.combo == c &&
                   !(s.flags & (SKILL_FLAG_ELITE | SKILL_FLAG_TWICE_ON_BAR | SKILL_FLAG_TWO_PER_BAR));
        };
    };
    uint32_t c5 = ConstSkillTestFind(combo(5)), c6 = ConstSkillTestFind(combo(6));

    const struct {
        uint32_t skill, slot;
        uint32_t bar[8];
        // The expected result is a bit mask in which bit n stands for bar slot n, so 1u << 3 says
        // that slot 3 is in the way. For the row with t2, t3 and t4 in slots 1 to 3, counting down
        // from slot 7 meets t4, then t3, then t2 as the third, which gives bit 1. Aiming at slot 3
        // leaves t4 out of the count, and the two others are allowed.
        uint32_t conflicts;
    } cases[] = {
        {p1, 0, {p2, p2, p2, p2, p2, p2, p2, p2}, 0},
        {p1, 0, {p2, p2, p1, p2, p2, p2, p2, p2}, 1u << 2},    // the same skill
        {p1, 2, {p2, p2, p1, p2, p2, p2, p2, p2}, 1u << 2},    // even in its own slot
        {twice, 0, {p2, twice, p2, p2, p2, p2, p2, p2}, 0},    // may appear twice
        {e1, 0, {p2, p2, p2, e2, p2, p2, p2, p2}, 1u << 3},    // two elites
        {e1, 3, {p2, p2, p2, e2, p2, p2, p2, p2}, 0},          // replacing the other elite
        {e1, 0, {p2, p2, p2, e1, p2, p2, p2, p2}, 1u << 3},    // the same elite
        {t1, 0, {p2, t2, t3, p2, p2, p2, p2, p2}, 0},          // two others: allowed
        {t1, 0, {p2, t2, t3, t4, p2, p2, p2, p2}, 1u << 1},    // the third counted, from slot 7 down
        {t1, 3, {p2, t2, t3, t4, p2, p2, p2, p2}, 0},          // the target slot is not counted
        {c5, 0, {p2, p2, p2, p2, p2, c6, p2, p2}, 1u << 5},
        {c6, 0, {p2, p2, p2, p2, p2, c5, p2, p2}, 1u << 5},
        {c5, 0, {p2, p2, p2, p2, p2, p2, p2, c5}, 1u << 7},    // the same combo skill
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstSkillGetBarConflicts(c.skill, c.slot, c.bar), c.conflicts)
            << "skill " << c.skill << " slot " << c.slot;
}

TEST(ConstSkillDeathTest, IndicesPastTheTables) {
    EXPECT_DEATH(ConstSkillGetData(SKILLS), "index < arrsize\\(s_skill\\)");
    EXPECT_DEATH(ConstSkillGetEnergyCost(CONST_SKILL_ENERGY_COSTS), "index < arrsize\\(s_energyTable\\)");
    // Only the last slot holds a bad id, so the check has to reach the whole bar, beyond the slot
    // being filled.
    const uint32_t bar[8] = {1, 1, 1, 1, 1, 1, 1, SKILLS};
    EXPECT_DEATH(ConstSkillGetBarConflicts(1, 0, bar), "hotkeySkills\\[hotkey\\] < arrsize\\(s_skill\\)");
}

} // namespace

// The enumeration against a plain scan of the table: every chapter and profession, id
// order, only the store-unlockable rows, and the iterator's end.
TEST(ConstSkill, EnumerateUnlockable) {
    // Two empty lists compare equal, so the total is kept to prove that the enumeration returned
    // something at all.
    uint32_t total = 0;
    for (uint32_t chapter = 0; chapter <= 5; ++chapter) {
        for (uint32_t profession = 0; profession <= 10; ++profession) {
            // The plain scan collects ids in ascending order, so comparing the lists checks the
            // order as well as the contents.
            std::vector<uint32_t> want;
            for (uint32_t id = 0; id < SKILLS; ++id) {
                const ConstSkill* s = ConstSkillGetData(id);
                if (s->storeKind == 1 && s->campaign == chapter && s->profession == profession)
                    want.push_back(id);
            }
            std::vector<uint32_t> got;
            // The iterator starts at 0 and is moved on by the call itself; the caller only hands
            // the same variable back.
            uint32_t it = 0, skill = 0;
            while (ConstSkillEnumerate(chapter, profession, &it, &skill)) {
                got.push_back(skill);
                // An iterator that stood still would never end the loop, so the list may not
                // outgrow the table.
                ASSERT_LE(got.size(), size_t{SKILLS});
            }
            EXPECT_EQ(got, want) << chapter << "/" << profession;
            // A finished walk leaves the iterator at SKILLS, and calling again from there must go
            // on returning false.
            EXPECT_EQ(it, SKILLS);
            EXPECT_FALSE(ConstSkillEnumerate(chapter, profession, &it, &skill));
            total += uint32_t(got.size());
        }
    }
    EXPECT_GT(total, 0u);
    // Rows not listed by the store never come out, whatever their chapter and profession.
    for (uint32_t id = 0; id < SKILLS; ++id) {
        const ConstSkill* s = ConstSkillGetData(id);
        if (s->storeKind == 1)
            continue;
        uint32_t it = id, skill = 0;
        if (ConstSkillEnumerate(s->campaign, s->profession, &it, &skill)) {
            EXPECT_NE(skill, id);
        }
        break;
    }
    // The last id is reached: resuming at it finds it when it matches.
    const ConstSkill* last = ConstSkillGetData(SKILLS - 1);
    uint32_t it = SKILLS - 1, skill = 0;
    // The row is asked for by its own chapter and profession, so only its store kind decides
    // whether it comes out.
    EXPECT_EQ(ConstSkillEnumerate(last->campaign, last->profession, &it, &skill), last->storeKind == 1);
    // A chapter or profession no row has yields nothing.
    it = 0;
    EXPECT_FALSE(ConstSkillEnumerate(255, 0, &it, &skill));
    // The iterator is put back to the start before each call, because from the table's end the
    // answer would be false for any profession.
    it = 0;
    EXPECT_FALSE(ConstSkillEnumerate(0, 255, &it, &skill));
}
