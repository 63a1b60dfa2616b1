// The skill-template builder's list rules over the real skill table: sealed decks and the
// all-professions limit, elites of the secondary, PvP variants, hero unlocks, the skill
// inventory's copies, chapter-5 bars, and the profession list's entries.
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Ui/Game/Deck/GmDeckFill.h"

#include "Base/Rtl/Time.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

static_assert(UI_MSG_DECK_AGENT_CHANGED == 0x1000018B);
static_assert(UI_MSG_DECK_AGENT_QUERY == 0x1000018C);

namespace {

constexpr uint32_t kPrimary = 1, kSecondary = 2, kForeign = 3;

// The first skill of the table (from `from`) the predicate takes; the test fails without.
uint32_t FindSkill(const std::function<bool(const ConstSkill&)>& take, uint32_t from = 1) {
    for (uint32_t s = from; s < SKILLS; ++s)
        if (take(*ConstSkillGetData(s)))
            return s;
    ADD_FAILURE() << "no such skill in the table";
    return 1;
}
uint32_t OfProfession(uint32_t profession, bool elite, uint32_t from = 1) {
    return FindSkill(
        [&](const ConstSkill& d) {
            return d.profession == profession && bool(d.flags & GM_DECK_SKILL_FLAG_ELITE) == elite &&
                   d.linkedSkill == SKILLS;
        },
        from);
}

std::vector<uint32_t> Fill(const GmDeckFillIn& in) {
    TArray<uint32_t> out;
    out.Add(999u); // the fill starts from an empty list
    GmDeckSkillPanelFillRules(in, &out);
    return std::vector<uint32_t>(out.Ptr(), out.Ptr() + out.Count());
}

GmDeckFillIn Player() {
    GmDeckFillIn in{};
    in.kind = GmDeckAgentKind::Player;
    in.primary = kPrimary;
    in.secondary = kSecondary;
    return in;
}

} // namespace

// The all-professions flag offers a deck of up to 1000 skills whole; one more and the
// profession filter is back; without the flag the filter always applies.
TEST(GmDeckFill, SealedDeckAllProfessionsLimit) {
    const uint32_t foreign = OfProfession(kForeign, false);
    const uint32_t common = OfProfession(0, false);
    struct Case {
        uint32_t size;
        bool allProfessions;
        bool foreignListed;
    } cases[] = {
        {1000, true, true}, {1001, true, false}, {1000, false, false}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " skills, all " << c.allProfessions);
        std::vector<uint32_t> deck(c.size, common);
        deck[0] = foreign;
        deck[1] = 0; // empty entries are never listed
        GmDeckFillIn in = Player();
        in.sealed = true;
        in.deck = deck.data();
        in.deckSize = uint32_t(deck.size());
        in.allProfessions = c.allProfessions;
        std::vector<uint32_t> got = Fill(in);
        EXPECT_EQ(got.size(), c.size - 2 + (c.foreignListed ? 1 : 0));
        EXPECT_EQ(!got.empty() && got[0] == foreign, c.foreignListed);
    }
}

// From a deck: common, primary (elites too) and the secondary's non-elites; the
// secondary's elites and other professions are not offered.
TEST(GmDeckFill, SealedDeckProfessions) {
    const uint32_t common = OfProfession(0, false);
    const uint32_t primaryElite = OfProfession(kPrimary, true);
    const uint32_t secondary = OfProfession(kSecondary, false);
    const uint32_t secondaryElite = OfProfession(kSecondary, true);
    const uint32_t foreign = OfProfession(kForeign, false);
    const uint32_t deck[] = {foreign, common, secondaryElite, primaryElite, secondary};
    GmDeckFillIn in = Player();
    in.sealed = true;
    in.deck = deck;
    in.deckSize = 5;
    EXPECT_THAT(Fill(in), ElementsAre(common, primaryElite, secondary));
}

// Records of the table with the variant fields the PvP case needs: the table holds no
// skill that both has a variant and keeps its id.
constexpr uint32_t kVaried = 100, kKeeps = 101, kVariant = 102, kPlain = 103;
const ConstSkill* PvpLookup(uint32_t skill) {
    static ConstSkill records[4];
    ConstSkill& r = records[skill - kVaried];
    r = *ConstSkillGetData(skill);
    r.profession = 0;
    r.flags &= ~(GM_DECK_SKILL_FLAG_KEEPS_ID | GM_DECK_SKILL_FLAGS_NOT_HEROES);
    r.combo = GM_DECK_SKILL_HERO_FIELD;
    r.linkedSkill = skill == kPlain ? SKILLS : kVariant;
    if (skill == kKeeps)
        r.flags |= GM_DECK_SKILL_FLAG_KEEPS_ID;
    return &r;
}

// On a PvP map a skill with a variant is listed as the variant, one that keeps its id or
// has none is not; off PvP maps every skill is itself. The same rule for every source.
TEST(GmDeckFill, PvpVariants) {
    const uint32_t deck[] = {kVaried, kKeeps, kPlain};
    const GmDeckInventoryEntry inventory[] = {{kVaried, 1}, {kKeeps, 1}, {kPlain, 1}};
    CBitArray unlocked;
    for (uint32_t s : {kVaried, kKeeps, kPlain})
        unlocked.SetBits(s, 1, 1);
    for (bool pvp : {false, true}) {
        SCOPED_TRACE(pvp);
        const std::vector<uint32_t> want = {pvp ? kVariant : kVaried, kKeeps, kPlain};
        GmDeckFillIn in = Player();
        in.lookup = PvpLookup;
        in.pvp = pvp;
        in.inventory = inventory;
        in.inventorySize = 3;
        EXPECT_THAT(Fill(in), ElementsAreArray(want));
        in.sealed = true;
        in.deck = deck;
        in.deckSize = 3;
        EXPECT_THAT(Fill(in), ElementsAreArray(want));
        in.kind = GmDeckAgentKind::Hero;
        in.unlocked = &unlocked;
        EXPECT_THAT(Fill(in), ElementsAreArray(want));
        EXPECT_EQ(GmDeckSkillVariant(kVaried, pvp, PvpLookup), want[0]);
    }
    EXPECT_EQ(GmDeckSkillVariant(SKILLS, true), SKILLS);
}

// A hero is offered the account's unlocked skills of its professions and common ones, in
// increasing id, only with the hero field 0x30 and none of the flags 0x2080000.
TEST(GmDeckFill, HeroUnlocks) {
    auto heroSkill = [](uint32_t profession) {
        return FindSkill([=](const ConstSkill& d) {
            return d.profession == profession && d.combo == GM_DECK_SKILL_HERO_FIELD &&
                   !(d.flags & GM_DECK_SKILL_FLAGS_NOT_HEROES) && d.linkedSkill == SKILLS;
        });
    };
    const uint32_t common = heroSkill(0), primary = heroSkill(kPrimary), secondary = heroSkill(kSecondary);
    const uint32_t foreign = heroSkill(kForeign);
    const uint32_t notHeroField = FindSkill([](const ConstSkill& d) {
        return d.profession == kPrimary && d.combo != GM_DECK_SKILL_HERO_FIELD;
    });
    const uint32_t notHeroFlag = FindSkill([](const ConstSkill& d) {
        return d.profession == kPrimary && d.combo == GM_DECK_SKILL_HERO_FIELD &&
               (d.flags & GM_DECK_SKILL_FLAGS_NOT_HEROES);
    });
    CBitArray unlocked;
    for (uint32_t s : {secondary, foreign, notHeroField, notHeroFlag, primary, common})
        unlocked.SetBits(s, 1, 1);
    unlocked.SetBits(SKILLS + 5, 1, 1); // bits past the table are no skills
    GmDeckFillIn in{};
    in.kind = GmDeckAgentKind::Hero;
    in.primary = kPrimary;
    in.secondary = kSecondary;
    in.unlocked = &unlocked;
    std::vector<uint32_t> want = {common, primary, secondary};
    std::sort(want.begin(), want.end());
    EXPECT_THAT(Fill(in), ElementsAreArray(want));
}

// The player's inventory: each skill once per copy; ids outside the table and copy
// counts past the client's limit are logged and skipped.
TEST(GmDeckFill, InventoryCopies) {
    CLogCapture log;
    const uint32_t a = OfProfession(kPrimary, false), b = OfProfession(kForeign, false);
    const uint32_t c = OfProfession(0, false);
    const GmDeckInventoryEntry inventory[] = {
        {a, 2}, {SKILLS, 1}, {b, 1}, {c, CHAR_SKILL_COPIES_LIMIT + 1}};
    GmDeckFillIn in = Player();
    in.inventory = inventory;
    in.inventorySize = 4;
    EXPECT_THAT(Fill(in), ElementsAre(a, a, b)); // the inventory is not filtered
    std::string logged = log.Take();
    EXPECT_THAT(logged, HasSubstr("skill 3434 is outside"));
    EXPECT_THAT(logged, HasSubstr("1025 copies"));
    const GmDeckInventoryEntry most[] = {{c, CHAR_SKILL_COPIES_LIMIT}};
    in.inventory = most;
    in.inventorySize = 1;
    EXPECT_EQ(Fill(in).size(), CHAR_SKILL_COPIES_LIMIT);
}

// Chapter 5: the bar's skills from slot 7 down; no agent: nothing; an agent that is
// neither the player nor an activated hero: nothing, logged.
TEST(GmDeckFill, Chapter5NoAgentAndOthers) {
    GmDeckFillIn in = Player();
    in.chapter5 = true;
    const uint32_t bar[8] = {11, 0, 12, 0, 0, 0, 0, 13};
    std::copy(bar, bar + 8, in.hotKeys);
    const GmDeckInventoryEntry inventory[] = {{20, 1}};
    in.inventory = inventory;
    in.inventorySize = 1;
    EXPECT_THAT(Fill(in), ElementsAre(13, 12, 11));
    in.kind = GmDeckAgentKind::None;
    EXPECT_TRUE(Fill(in).empty());
    CLogCapture log;
    in.kind = GmDeckAgentKind::Other;
    EXPECT_TRUE(Fill(in).empty());
    EXPECT_THAT(log.Take(), HasSubstr("neither the player"));
}

// The profession list: the secondary always, every open one but the primary; the
// secondary's entry is selected. A hero's mask offers everything but its primary.
TEST(GmDeckProfessionList, Entries) {
    struct Case {
        uint32_t primary, secondary, mask;
        std::vector<uint32_t> values;
        uint32_t selected;
    } cases[] = {
        {1, 0, GM_DECK_HERO_SECONDARIES, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0},
        {4, 7, GM_DECK_HERO_SECONDARIES, {1, 2, 3, 5, 6, 7, 8, 9, 10}, 5},
        {1, 0, 0, {0}, 0},
        {1, 3, 0b10011, {3, 4}, 0}, // bit 0 and the primary's bit give nothing
        {10, 2, 1u << 10 | 1u << 2 | 1u << 9, {2, 9}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primary << "/" << c.secondary);
        GmDeckProfessionEntries e;
        GmDeckProfessionListRules(c.primary, c.secondary, c.mask, &e);
        EXPECT_THAT(std::vector<uint32_t>(e.values, e.values + e.count), ElementsAreArray(c.values));
        EXPECT_EQ(e.selected, c.selected);
    }
}

// A profession pair the server got wrong is logged, never fatal.
TEST(GmDeckProfessionList, BadProfessionsLogged) {
    CLogCapture log;
    GmDeckProfessionEntries e;
    GmDeckProfessionListRules(3, 3, GM_DECK_HERO_SECONDARIES, &e);
    EXPECT_EQ(e.values[e.selected], 3u);
    EXPECT_THAT(log.Take(), HasSubstr("both 3"));
    GmDeckProfessionListRules(11, 11, 0, &e);
    EXPECT_EQ(e.count, 0u);
    EXPECT_EQ(e.selected, UINT32_MAX);
    EXPECT_THAT(log.Take(), HasSubstr("11 is not offered"));
}

// Usable on an outpost (map 0) only, and only with a choice.
TEST(GmDeckProfessionList, Enabled) {
    EXPECT_TRUE(GmDeckProfessionListEnabled(0, 2));
    EXPECT_FALSE(GmDeckProfessionListEnabled(0, 1));
    EXPECT_FALSE(GmDeckProfessionListEnabled(1, 10)); // explorable area
    EXPECT_FALSE(GmDeckProfessionListEnabled(2, 10)); // mission
}

// A list of 1,000 sealed skills is made well within one 11.1-ms frame.
TEST(GmDeckFill, ThousandSealedSkillsInAFrame) {
    std::vector<uint32_t> deck;
    for (uint32_t s = 1; deck.size() < 1000; ++s)
        deck.push_back(s);
    GmDeckFillIn in = Player();
    in.sealed = true;
    in.allProfessions = true;
    in.pvp = true;
    in.deck = deck.data();
    in.deckSize = 1000;
    TArray<uint32_t> out;
    auto start = std::chrono::steady_clock::now();
    GmDeckSkillPanelFillRules(in, &out);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(out.Count(), 1000u);
    EXPECT_LT(ms, 11.1);
    std::printf("fill of 1000 sealed skills: %.3f ms\n", ms);
}
