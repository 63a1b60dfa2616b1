/*
 * Checks the skill helpers against a fake game: description texts, type labels, ranks,
 * availability and hot key use. A global world holds what the helpers would ask of the game; a
 * table of small callbacks reads it and writes target changes and skill uses to its event list.
 * The fixture resets that world and installs the table before a test body runs, so a test only
 * sets the fields it cares about, calls a helper and compares the result. Expected texts are
 * assembled from text ids and numbered parameters, while the skills come from hand-made records or
 * from a search of the real table. Bad data is expected to give a fallback value and a logged
 * line, wrong calls by the program an assertion.
 */
#include "GmTestText.h"

#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstHero.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSealedDeck.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmSkHelpers.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// What the skill helpers ask of the character and mission clients and the agent views.
struct GmSkTestWorld {
    // Skill ids by hot key, 0 to 7; a skill id of 0 is an empty hot key.
    uint32_t bar[8] = {};
    // GmSkUseHotkey asserts that its agent is this one, so the hot key tests pass 7.
    AgentId controlled = 7;
    AgentId manual = 0, automatic = 0;
    // Agents that the fake accepts as a target, whichever skill is asked about.
    std::set<AgentId> targetable;
    bool callDown = false;
    // What the fake use call returns: 0 means the use was taken, the tests use 5 for a refused
    // one.
    int32_t useResult = 0;
    std::vector<std::string> events;
    bool hasAttrib = true;
    int32_t level = 0;
    bool hero = false;
    bool hasTitle = false;
    // Only word 3, the maximum that title points are measured against, is set by the tests.
    uint32_t titleData[8] = {};
    bool hasTier = false;
    uint32_t tierFlags = 0, tierPoints = 0;
    // One past the last mission index, so by default no mission record applies.
    uint32_t mission = CONST_MISSIONS;
    bool pvp = false;
    uint32_t pvpMask = 0, pvmMask = 0;
    uint32_t primary = 0;
    bool chapter5 = false;
};
// The callbacks below capture nothing and so can reach their state only through a global.
GmSkTestWorld g_gmSkWorld;

// The entries are matched to the members of GmSkCalls by position alone. Several have the same
// signature, such as the manual and automatic target or the two masks, so swapping two of those
// would still compile and feed the helpers the wrong answer.
const GmSkCalls s_gmSkTestCalls = {
    [](AgentId, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
        *skill = g_gmSkWorld.bar[hotKey];
        *copy = 0;
    },
    [](uint32_t, AgentId agent) { return g_gmSkWorld.targetable.count(agent) != 0; },
    [] { return g_gmSkWorld.manual; },
    [] { return g_gmSkWorld.automatic; },
    [](AgentId agent) { g_gmSkWorld.events.push_back("target " + std::to_string(agent)); },
    [](AgentId agent, uint32_t hotKey, AgentId target, uint32_t call) {
        // Written before the result is returned, so a refused use leaves an event too. "use 7 2 20
        // 0" reads as agent 7, hot key 2, target 20, not called out.
        g_gmSkWorld.events.push_back("use " + std::to_string(agent) + " " + std::to_string(hotKey) +
                                     " " + std::to_string(target) + " " + std::to_string(call));
        return g_gmSkWorld.useResult;
    },
    [] { return g_gmSkWorld.callDown; },
    [](AgentId, uint32_t, int32_t* level) {
        *level = g_gmSkWorld.level;
        // The level is written even when this returns false, which lets a test prove that the
        // helper heeds the return value and not just the number.
        return g_gmSkWorld.hasAttrib;
    },
    [](AgentId) { return g_gmSkWorld.hero; },
    [] { return g_gmSkWorld.controlled; },
    [](uint32_t) -> const uint32_t* {
        // Null stands for a title the player does not have.
        return g_gmSkWorld.hasTitle ? g_gmSkWorld.titleData : nullptr;
    },
    [](uint32_t, uint32_t* flags, uint32_t* points) {
        *flags = g_gmSkWorld.tierFlags;
        *points = g_gmSkWorld.tierPoints;
        // As with the attribute level, flags and points are filled in whether or not there is a
        // tier.
        return g_gmSkWorld.hasTier;
    },
    [] { return g_gmSkWorld.mission; },
    [] { return g_gmSkWorld.pvp; },
    [] { return g_gmSkWorld.pvpMask; },
    [] { return g_gmSkWorld.pvmMask; },
    [] { return g_gmSkWorld.primary; },
    [] { return g_gmSkWorld.chapter5; },
};

// The first skill of the table (from 1) that fits.
uint32_t GmSkTestFind(const std::function<bool(const ConstSkill&)>& fits) {
    // Starting at 1 keeps 0 free to mean that nothing fits; callers assert on that before they use
    // the id.
    for (uint32_t id = 1; id < SKILLS; ++id) {
        if (fits(*ConstSkillGetData(id)))
            return id;
    }
    return 0;
}

// Builds a record that triggers as few rules as possible: no attribute, no title and ranges that
// are all 0 to 0. A test then changes just the field it is about.
ConstSkill GmSkTestRecord(uint32_t type, uint32_t flags = 0) {
    ConstSkill skill{};
    // Shows up again in the expected log lines, as in "skill 42's type".
    skill.id = 42;
    skill.type = type;
    skill.flags = flags;
    // The value for no attribute; real attributes are below it.
    skill.attribute = 51;
    skill.combo = 48; // no title
    // One past the last skill id, so it names no row of the table.
    skill.linkedSkill = SKILLS;
    skill.description = 24001;
    skill.concise = 24002;
    return skill;
}

} // namespace

// Gives each test a fresh world, the fake calls and a help guide context, on top of the text
// set-up that the description checks rely on.
class GmSkTest : public UiCtlTest {
protected:
    // The base class and the text context come first and the help guide last; TearDown undoes the
    // steps in the opposite order.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text.Begin();
        // The world is global and outlives a test, so without this reset a mask or mission set by
        // one test would leak into the next.
        g_gmSkWorld = GmSkTestWorld{};
        // Only the address is handed over, which is fine because the table is a static object and
        // outlives the test.
        GmSkTestSetCalls(&s_gmSkTestCalls);
        HelpGuideContextCreate();
    }
    void TearDown() override {
        HelpGuideContextDestroy();
        GmSkTestSetCalls(nullptr);
        m_text.End();
        UiCtlTest::TearDown();
    }
    GmTestTextContext m_text;
};

// Values worked by hand: a + round((b - a) * r / 15), never below 0.
TEST_F(GmSkTest, ValueAtRankScalesLinearlyAndRounds) {
    // Worked examples: rank 7 of 10 to 40 is 10 + 30 * 7 / 15 = 24. Rank 2 of 0 to 22 is 2.93 and
    // rounds up to 3, while rank 1 is 1.47 and rounds down to 1. A falling range works the same
    // way: rank 8 of 40 to 10 is 40 - 16 = 24.
    const struct {
        uint32_t rank, a, b, value;
    } cases[] = {
        {0, 10, 40, 10}, {15, 10, 40, 40}, {7, 10, 40, 24},  {12, 0, 15, 12}, {1, 0, 22, 1},
        {2, 0, 22, 3},   {13, 0, 22, 19},  {15, 40, 10, 10}, {8, 40, 10, 24}, {9, 5, 5, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstSkillScale(c.rank, c.a, c.b), c.value)
            << c.rank << " of " << c.a << ".." << c.b;
}

// The text of an attribute skill over ranks 0..12: the scaled ranges green, the range with
// equal ends a single plain number, and the attribute line.
TEST_F(GmSkTest, DescriptionColoursOnlyRangesThatChangeWithTheRank) {
    ConstSkill skill = GmSkTestRecord(3);
    skill.attribute = 5;
    // The three pairs of range ends become parameters 10, 11 and 12 of the description text, in
    // this order.
    skill.scaled[0] = 0, skill.scaled[1] = 15;  // 0..12 over ranks 0..12
    skill.scaled[2] = 7, skill.scaled[3] = 7;   // 7 at every rank
    skill.value2[0] = 10, skill.value2[1] = 40; // 10..34
    // The colour tags are passed as literal text through text 8, so a coloured number is three
    // joined pieces: opening tag, number, closing tag.
    const std::u16string open = GmTestCoded(8, {TextParamText(7, u"<c=#8fff8f>")});
    const std::u16string close = GmTestCoded(8, {TextParamText(7, u"</c>")});
    // Text 859 shows a range with two numbers; where both are the same, text 4 with a single
    // number takes its place.
    const std::u16string first = GmTestJoin(
        {open, GmTestCoded(859, {TextParamNumber(1, 0), TextParamNumber(2, 12)}), close});
    const std::u16string second = GmTestCoded(4, {TextParamNumber(1, 7)});
    const std::u16string third = GmTestJoin(
        {open, GmTestCoded(859, {TextParamNumber(1, 10), TextParamNumber(2, 34)}), close});
    const std::u16string attribName = GmTestCoded(ConstAttribGetName(5));
    const std::u16string attribLine = GmTestCoded(878, {GmTestNested(10, attribName)});
    // Concise mode swaps only the body text, 24002 for 24001; numbers, colours, label and
    // attribute line stay the same.
    for (bool concise : {false, true}) {
        const std::u16string body =
            GmTestCoded(concise ? 24002 : 24001, {GmTestNested(10, first), GmTestNested(11, second),
                                                  GmTestNested(12, third)});
        const std::u16string label = GmTestCoded(956);
        // Text 876 puts the parts together: type label, body, attribute line.
        const std::u16string expected = GmTestCoded(
            876, {GmTestNested(10, label), GmTestNested(11, body), GmTestNested(12, attribLine)});
        EXPECT_EQ(std::u16string(GmSkBuildDescriptionFor(skill, 0, 12, concise, false)), expected)
            << "concise " << concise;
    }

    // One rank: p == q gives the single number, still green where the range scales.
    const std::u16string at7 = GmTestJoin({open, GmTestCoded(4, {TextParamNumber(1, 7)}), close});
    // At rank 7 the third range gives 10 + 14 = 24. The first gives 7, the same number as the
    // constant second range, yet only the first is green: the colour depends on the ends stored in
    // the record, not on the ranks asked for.
    const std::u16string at24 = GmTestJoin({open, GmTestCoded(4, {TextParamNumber(1, 24)}), close});
    const std::u16string body = GmTestCoded(
        24001, {GmTestNested(10, at7), GmTestNested(11, second), GmTestNested(12, at24)});
    const std::u16string label = GmTestCoded(956);
    EXPECT_EQ(std::u16string(GmSkBuildDescriptionFor(skill, 7, 7, false, false)),
              GmTestCoded(876, {GmTestNested(10, label), GmTestNested(11, body),
                                GmTestNested(12, attribLine)}));
}

TEST_F(GmSkTest, DescriptionWithoutLabelOrAttributeAndWithTitleLine) {
    // The record leaves its ranges at 0 to 0, so the three numbers are a plain 0 without colour.
    const std::u16string n0 = GmTestCoded(4, {TextParamNumber(1, 0)});
    const std::u16string body =
        GmTestCoded(24001, {GmTestNested(10, n0), GmTestNested(11, n0), GmTestNested(12, n0)});
    const std::u16string empty = GmTestCoded(1);

    // Type 17 has no label: text 877; no attribute: the empty line.
    ConstSkill unlabelled = GmSkTestRecord(17);
    EXPECT_EQ(std::u16string(GmSkBuildDescriptionFor(unlabelled, 0, 12, false, false)),
              GmTestCoded(877, {GmTestNested(10, body), GmTestNested(11, empty)}));

    // Type 8 never shows its attribute.
    ConstSkill type8 = GmSkTestRecord(8);
    // A real attribute is set so that the empty line below can only come from the type.
    type8.attribute = 5;
    const std::u16string label8 = GmTestCoded(940);
    EXPECT_EQ(std::u16string(GmSkBuildDescriptionFor(type8, 0, 12, false, false)),
              GmTestCoded(876, {GmTestNested(10, label8), GmTestNested(11, body),
                                GmTestNested(12, empty)}));

    // A title skill names its title (even with an attribute).
    ConstSkill titled = GmSkTestRecord(3);
    titled.attribute = 5;
    // This field doubles as the title index. With 3 in place of 48 the title line, text 97702,
    // replaces the attribute line that attribute 5 would give.
    titled.combo = 3;
    const std::u16string titleName = GmTestCoded(ConstTitleGetClientData(3)->name);
    const std::u16string titleLine = GmTestCoded(97702, {GmTestNested(10, titleName)});
    const std::u16string label3 = GmTestCoded(956);
    EXPECT_EQ(std::u16string(GmSkBuildDescriptionFor(titled, 0, 15, false, false)),
              GmTestCoded(876, {GmTestNested(10, label3), GmTestNested(11, body),
                                GmTestNested(12, titleLine)}));
}

// The highest rank of the range: 12 for attribute skills, 15 for title skills.
TEST_F(GmSkTest, DescriptionMaxRanksByTitle) {
    // The two ends of the first range must differ, or ranks 12 and 15 could give the same text and
    // the test could not tell which one was used.
    const uint32_t attribSkill = GmSkTestFind(
        [](const ConstSkill& s) { return s.combo == 48 && s.scaled[0] != s.scaled[1]; });
    const uint32_t titleSkill = GmSkTestFind(
        [](const ConstSkill& s) { return s.combo < CONST_TITLES && s.scaled[0] != s.scaled[1]; });
    ASSERT_NE(attribSkill, 0u);
    ASSERT_NE(titleSkill, 0u);
    for (bool concise : {false, true}) {
        // GmSkGetDescriptionMax and GmSkGetDescription take no concise argument; they follow this
        // preference, so it must be set before they are called.
        PrefSetFlag(GM_SK_PREF_CONCISE, concise);
        const std::u16string attrib12(GmSkBuildDescription(attribSkill, 0, 12, concise));
        const std::u16string attrib15(GmSkBuildDescription(attribSkill, 0, 15, concise));
        EXPECT_EQ(std::u16string(GmSkGetDescriptionMax(attribSkill)), attrib12);
        EXPECT_NE(attrib12, attrib15);
        const std::u16string title15(GmSkBuildDescription(titleSkill, 0, 15, concise));
        const std::u16string title12(GmSkBuildDescription(titleSkill, 0, 12, concise));
        EXPECT_EQ(std::u16string(GmSkGetDescriptionMax(titleSkill)), title15);
        EXPECT_NE(title15, title12);
        // A single rank is built as a range whose two ends are both that rank.
        EXPECT_EQ(std::u16string(GmSkGetDescription(attribSkill, 9)),
                  std::u16string(GmSkBuildDescription(attribSkill, 9, 9, concise)));
    }
}

// Every row of the type table: normal and elite; the half-range and touch variants only in
// concise mode; the plain label drops every variant.
TEST_F(GmSkTest, TypeLabelsFollowTheTable) {
    // A 0 in the elite column means the type has no elite label, a 0 under hr that it has no
    // variants. Types 14, 17, 18 and 22 are missing because they are checked separately.
    const struct {
        uint32_t type, normal, elite, hr, hrElite, touch, touchElite;
    } rows[] = {
        {1, 34036, 0, 0, 0, 0, 0},
        {2, 931, 0, 0, 0, 0, 0},
        {3, 956, 957, 0, 0, 0, 0},
        {4, 948, 949, 64890, 71977, 64891, 64889},
        {5, 946, 947, 64887, 71976, 64888, 64886},
        {6, 950, 951, 0, 0, 0, 0},
        {7, 936, 937, 82819, 82818, 64885, 64884},
        {8, 940, 941, 0, 0, 0, 0},
        {9, 32224, 32225, 0, 0, 0, 0},
        {10, 960, 961, 71979, 71978, 64895, 64894},
        {11, 32222, 32223, 0, 0, 0, 0},
        {12, 952, 953, 0, 0, 0, 0},
        {13, 52243, 0, 0, 0, 0, 0},
        {15, 944, 945, 0, 0, 0, 0},
        {16, 942, 943, 0, 0, 0, 0},
        {19, 923, 924, 0, 0, 0, 0},
        {20, 938, 939, 0, 0, 0, 0},
        {21, 958, 959, 0, 0, 0, 0},
        {23, 32219, 0, 0, 0, 0, 0},
        {24, 32220, 32221, 0, 0, 0, 0},
        {25, 954, 955, 0, 0, 0, 0},
        {26, 38863, 39729, 0, 0, 0, 0},
        {27, 36382, 36383, 0, 0, 0, 0},
        {28, 18450, 18451, 0, 0, 0, 0},
        {29, 51773, 0, 0, 0, 0, 0},
    };
    GmTestErrors errors;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        for (bool concise : {false, true}) {
            EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type), false, concise), r.normal);
            if (r.elite) {
                EXPECT_EQ(
                    GmSkGetTypeTextId(GmSkTestRecord(r.type, SKILLFLAG_ELITE), false, concise),
                    r.elite);
                // Here the second argument asks for the plain label, which drops the elite wording
                // in both modes.
                EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type, SKILLFLAG_ELITE), true, concise),
                          r.normal);
            }
        }
        // Only types 4, 5, 7 and 10 go past this point.
        if (!r.hr)
            continue;
        const uint32_t hr = SKILLFLAG_HALF_RANGE, touch = SKILLFLAG_TOUCH, elite = SKILLFLAG_ELITE;
        EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type, hr), false, true), r.hr);
        EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type, hr | elite), false, true), r.hrElite);
        EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type, touch), false, true), r.touch);
        EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type, touch | elite), false, true),
                  r.touchElite);
        // Full descriptions show the plain label of a touch or half-range skill.
        EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type, hr), false, false), r.normal);
        EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type, touch | elite), false, false), r.elite);
        EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(r.type, touch | elite), true, true), r.normal);
    }
    // Take also empties the list, so each later check sees just the lines logged since the
    // previous one.
    EXPECT_TRUE(errors.Take().empty());

    // Type 6's second label; types 17 and 18 have none, 29 none in chapter-5 missions.
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(6, 0x800000), false, true), 92313u);
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(6, 0x800000 | SKILLFLAG_ELITE), false, true),
              92312u);
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(17), false, true), 1u);
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(18), false, true), 1u);
    g_gmSkWorld.chapter5 = true;
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(29), false, true), 1u);
    // Type 28 is the control: the chapter-5 rule hides the label of type 29 but leaves this one
    // alone.
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(28), false, true), 18450u);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(GmSkTest, GlobalSkillLabelsByTitleThenProfession) {
    ConstSkill skill = GmSkTestRecord(22);
    const struct {
        // Title 40 wins over the profession: with profession 2 it gives 73526, where title 48
        // gives 932. Title 3 has no label of its own, so profession 8 decides and gives 934.
        uint32_t title, profession, normal, elite;
    } cases[] = {{40, 2, 73526, 73527}, {48, 2, 932, 933}, {48, 8, 934, 935}, {3, 8, 934, 935}};
    for (const auto& c : cases) {
        skill.combo = uint8_t(c.title);
        skill.profession = uint8_t(c.profession);
        skill.flags = 0;
        EXPECT_EQ(GmSkGetTypeTextId(skill, false, true), c.normal);
        skill.flags = SKILLFLAG_ELITE;
        EXPECT_EQ(GmSkGetTypeTextId(skill, false, true), c.elite);
    }
    GmTestErrors errors;
    // Neither title nor profession has a label now. The result is text 3 and a log line that names
    // both along with the skill id.
    skill.combo = 48;
    skill.profession = 3;
    EXPECT_EQ(GmSkGetTypeTextId(skill, false, true), 3u);
    EXPECT_THAT(errors.Take(),
                ElementsAre(HasSubstr("There is no string to describe a global skill that is "
                                      "associated with profession 3 and title 48. (skill 42)")));
}

TEST_F(GmSkTest, AttackLabelsByComboStateAndCompatibility) {
    const struct {
        // The compatibility value is looked up as a whole, not bit by bit: 1 and 2 have labels,
        // but 3, their sum, has none and fails further down. The combo state picks the label for
        // compatibility 8, while 185 gives the same label in states 0 to 3.
        uint32_t state, compat, normal, elite;
    } rows[] = {
        {0, 1, 913, 914},      {0, 2, 915, 916},      {0, 16, 917, 918},  {0, 32, 36630, 36631},
        {0, 64, 36632, 36633}, {0, 70, 40705, 40706}, {0, 128, 921, 922}, {0, 185, 919, 920},
        {0, 255, 911, 912},    {1, 8, 927, 928},      {2, 8, 929, 930},   {3, 8, 925, 926},
        {1, 185, 919, 920},    {2, 185, 919, 920},    {3, 185, 919, 920},
    };
    GmTestErrors errors;
    for (const auto& r : rows) {
        // The last argument is the skill id; it serves to name the skill in a log line.
        EXPECT_EQ(GmSkGetAttackTypeTextId(r.compat, r.state, 0, 1), r.normal)
            << r.state << "/" << r.compat;
        EXPECT_EQ(GmSkGetAttackTypeTextId(r.compat, r.state, SKILLFLAG_ELITE, 1), r.elite)
            << r.state << "/" << r.compat;
    }
    // Compatibility 2 has a half-range variant but no touch variant; for 64 it is the other way
    // round.
    EXPECT_EQ(GmSkGetAttackTypeTextId(2, 0, SKILLFLAG_HALF_RANGE, 1), 64883u);
    EXPECT_EQ(GmSkGetAttackTypeTextId(2, 0, SKILLFLAG_HALF_RANGE | SKILLFLAG_ELITE, 1), 71973u);
    EXPECT_EQ(GmSkGetAttackTypeTextId(64, 0, SKILLFLAG_TOUCH, 1), 71975u);
    EXPECT_EQ(GmSkGetAttackTypeTextId(64, 0, SKILLFLAG_TOUCH | SKILLFLAG_ELITE, 1), 71974u);
    EXPECT_TRUE(errors.Take().empty());

    // The record's fields reach the table: compatibility, combo state, variants by mode.
    ConstSkill attack = GmSkTestRecord(14, SKILLFLAG_HALF_RANGE);
    // The field bits supplies the compatibility, and small[1] further down supplies the combo
    // state.
    attack.bits = 2;
    EXPECT_EQ(GmSkGetTypeTextId(attack, false, true), 64883u);
    EXPECT_EQ(GmSkGetTypeTextId(attack, false, false), 915u);
    attack.bits = 8;
    attack.small[1] = 3;
    attack.flags = 0;
    EXPECT_EQ(GmSkGetTypeTextId(attack, false, true), 925u);

    EXPECT_EQ(GmSkGetAttackTypeTextId(8, 4, 0, 77), 3u);
    EXPECT_EQ(GmSkGetAttackTypeTextId(3, 0, 0, 78), 3u);
    // Compatibility 1 has a label in state 0 but not in state 2, so a known value still fails in
    // the wrong state. When the state is not 0, the log line mentions it too.
    EXPECT_EQ(GmSkGetAttackTypeTextId(1, 2, 0, 79), 3u);
    EXPECT_THAT(
        errors.Take(),
        ElementsAre(HasSubstr("There is no string to describe an attack skill that provides "
                              "combo state 4 and has attackCompat flags of 0x0008. (skill 77)"),
                    HasSubstr("There is no string to describe an attack skill with "
                              "attackCompat flags of 0x0003. (skill 78)"),
                    HasSubstr("combo state 2 and has attackCompat flags of 0x0001. (skill 79)")));
}

// Types outside the table and rows that break the table's combinations: text 3 or the
// label without the offending flag, one logged line each, never an assertion.
TEST_F(GmSkTest, LabelsOfBadRowsAreLoggedNotAsserted) {
    GmTestErrors errors;
    // The labelled types lie between 1 and 29, so these are the values just outside either end and
    // the largest possible one.
    for (uint32_t type : {0u, 30u, 0xFFFFFFFFu})
        EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(type), false, true), 3u) << type;
    EXPECT_THAT(errors.Take(),
                ElementsAre(HasSubstr("There is no string to describe skill 42's type."),
                            HasSubstr("skill 42's type"), HasSubstr("skill 42's type")));
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(13, SKILLFLAG_ELITE), false, true), 52243u);
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(3, SKILLFLAG_TOUCH), false, true), 956u);
    EXPECT_EQ(GmSkGetTypeTextId(GmSkTestRecord(6, SKILLFLAG_HALF_RANGE), false, true), 950u);
    // Type 4 has a label for touch and one for half range but none for both together, so it falls
    // back to its normal label.
    EXPECT_EQ(
        GmSkGetTypeTextId(GmSkTestRecord(4, SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE), false, true),
        948u);
    EXPECT_EQ(GmSkGetAttackTypeTextId(2, 0, SKILLFLAG_TOUCH, 1), 915u);
    EXPECT_EQ(GmSkGetAttackTypeTextId(64, 0, SKILLFLAG_HALF_RANGE, 1), 36632u);
    // One line for each of the six calls since the last Take.
    EXPECT_EQ(errors.Take().size(), 6u);

    // Ids past the table, as the server may send them.
    const std::u16string unknown = GmTestCoded(3);
    // SKILLS is the first id past the table. The seven calls from here on each return something
    // harmless, such as text 3, 0 or false, and log one line each.
    EXPECT_EQ(std::u16string(GmSkGetDescription(SKILLS, 0)), unknown);
    EXPECT_EQ(std::u16string(GmSkGetDescriptionMax(SKILLS)), unknown);
    EXPECT_EQ(std::u16string(GmSkGetTypeName(SKILLS)), unknown);
    EXPECT_EQ(std::u16string(GmSkGetAttributeName(0xFFFFFFFF)), unknown);
    EXPECT_EQ(GmSkGetTimeSeconds(SKILLS), 0.0f);
    EXPECT_EQ(GmSkGetRank(SKILLS, 7), 0u);
    EXPECT_FALSE(GmSkIsAvailable(SKILLS));
    EXPECT_EQ(errors.Take().size(), 7u);
    // The last row is still in the table.
    EXPECT_EQ(GmSkGetTimeSeconds(SKILLS - 1), ConstSkillGetData(SKILLS - 1)->activation);
    EXPECT_TRUE(errors.Take().empty());
}

// Every row of the shipped table builds its texts without an assertion.
TEST_F(GmSkTest, EveryTableRowBuilds) {
    GmTestErrors errors;
    for (uint32_t skill = 0; skill < SKILLS; ++skill) {
        // A first character other than 0 means the text is not empty; the content is left to the
        // other tests.
        EXPECT_TRUE(GmSkGetDescriptionMax(skill)[0]);
        EXPECT_TRUE(GmSkGetTypeName(skill)[0]);
        EXPECT_TRUE(GmSkGetAttributeName(skill)[0]);
        // The texts are looked at only within their own pass, so their buffers can be released
        // before the next row.
        TextReleaseBuffers();
    }
}

TEST_F(GmSkTest, TypeNameAndAttributeName) {
    // An elite skill of type 3 is needed because its two labels differ: 957 is the elite one, and
    // 956 must come back.
    const uint32_t elite = GmSkTestFind(
        [](const ConstSkill& s) { return s.type == 3 && (s.flags & SKILLFLAG_ELITE); });
    ASSERT_NE(elite, 0u);
    EXPECT_EQ(std::u16string(GmSkGetTypeName(elite)), GmTestCoded(956)); // never the elite label
    const uint32_t none = GmSkTestFind([](const ConstSkill& s) { return s.attribute == 51; });
    const uint32_t some = GmSkTestFind([](const ConstSkill& s) { return s.attribute < 51; });
    ASSERT_NE(none, 0u);
    ASSERT_NE(some, 0u);
    EXPECT_EQ(std::u16string(GmSkGetAttributeName(none)), GmTestCoded(1));
    EXPECT_EQ(std::u16string(GmSkGetAttributeName(some)),
              GmTestCoded(ConstAttribGetName(ConstSkillGetData(some)->attribute)));
}

TEST_F(GmSkTest, FractionsInQuarters) {
    const std::u16string empty = GmTestCoded(1);
    // The characters 0xBC, 0xBD and 0xBE are one quarter, one half and three quarters. The second
    // element ends the string.
    auto quarter = [](char16_t c) {
        const char16_t text[2] = {c, 0};
        return GmTestCoded(8, {TextParamText(7, text)});
    };
    auto whole = [](uint32_t n) { return GmTestCoded(4, {TextParamNumber(1, n)}); };
    const struct {
        float value;
        std::u16string text;
    } cases[] = {
        {0.0f, empty},
        {0.01f, GmTestJoin({empty, quarter(0xBC)})},
        {0.1f, GmTestJoin({empty, quarter(0xBC)})},
        {0.25f, GmTestJoin({empty, quarter(0xBC)})},
        {0.5f, GmTestJoin({empty, quarter(0xBD)})},
        {0.75f, GmTestJoin({empty, quarter(0xBE)})},
        {1.0f, whole(1)},
        {1.5f, GmTestJoin({whole(1), quarter(0xBD)})},
        {2.0f, whole(2)},
        {3.0f, whole(3)},
        {2.75f, GmTestJoin({whole(2), quarter(0xBE)})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(GmSkFormatFraction(c.value)), c.text) << c.value;
}

TEST_F(GmSkTest, RankOfAttributeSkills) {
    // The value 48, no title, keeps the title rule out, so the rank can come only from the
    // attribute level.
    const uint32_t skill =
        GmSkTestFind([](const ConstSkill& s) { return s.combo == 48 && s.attribute < 51; });
    const uint32_t none =
        GmSkTestFind([](const ConstSkill& s) { return s.combo == 48 && s.attribute == 51; });
    ASSERT_NE(skill, 0u);
    ASSERT_NE(none, 0u);
    g_gmSkWorld.level = 9;
    EXPECT_EQ(GmSkGetRank(skill, 7), 9u);
    EXPECT_EQ(GmSkGetRank(none, 7), 0u);
    // A negative level must end as 0; turned into an unsigned rank unchecked, it would be huge.
    g_gmSkWorld.level = -2;
    EXPECT_EQ(GmSkGetRank(skill, 7), 0u);
    g_gmSkWorld.level = 0;
    EXPECT_EQ(GmSkGetRank(skill, 7), 0u);
    g_gmSkWorld.hasAttrib = false;
    // A level of 5 is on offer, but the call reports no attribute, so the rank stays 0.
    g_gmSkWorld.level = 5;
    EXPECT_EQ(GmSkGetRank(skill, 7), 0u);
}

// rank = min(15, points * 30 / maximum): half the maximum already gives 15.
TEST_F(GmSkTest, RankOfTitleSkills) {
    const uint32_t skill = GmSkTestFind([](const ConstSkill& s) { return s.combo < CONST_TITLES; });
    ASSERT_NE(skill, 0u);
    g_gmSkWorld.hasTitle = g_gmSkWorld.hasTier = true;
    g_gmSkWorld.titleData[3] = 100;
    const struct {
        uint32_t points, max, rank;
    } cases[] = {
        {50, 100, 15},      {49, 100, 14}, {51, 100, 15}, {100, 100, 15},
        {0, 100, 0},        {4, 100, 1},   {3, 100, 0},   {0xFFFFFFFF, 0xFFFFFFFF, 15},
        {1, 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        g_gmSkWorld.tierPoints = c.points;
        g_gmSkWorld.titleData[3] = c.max;
        EXPECT_EQ(GmSkGetRank(skill, 7), c.rank) << c.points << "/" << c.max;
    }
    // 50 of 100 is worth rank 15, so each 0 that follows is due to the one switch changed for it.
    g_gmSkWorld.tierPoints = 50;
    g_gmSkWorld.titleData[3] = 100;
    g_gmSkWorld.hero = true;
    EXPECT_EQ(GmSkGetRank(skill, 9), 0u) << "an activated hero";
    g_gmSkWorld.hero = false;
    g_gmSkWorld.hasTier = false;
    EXPECT_EQ(GmSkGetRank(skill, 7), 0u) << "no tier";
    g_gmSkWorld.hasTier = true;
    g_gmSkWorld.hasTitle = false;
    EXPECT_EQ(GmSkGetRank(skill, 7), 0u) << "no title";

    // What the server sent cannot give a rank: logged, 0.
    GmTestErrors errors;
    g_gmSkWorld.hasTitle = true;
    g_gmSkWorld.tierFlags = 1;
    EXPECT_EQ(GmSkGetRank(skill, 7), 0u);
    g_gmSkWorld.tierFlags = 0;
    // A maximum of 0 would otherwise be a division by zero.
    g_gmSkWorld.titleData[3] = 0;
    EXPECT_EQ(GmSkGetRank(skill, 7), 0u);
    EXPECT_EQ(errors.Take().size(), 2u);
}

TEST_F(GmSkTest, AvailabilityByMissionDeckAndChapter) {
    // Skill 0, the empty slot, is available even though both masks are 0.
    EXPECT_TRUE(GmSkIsAvailable(0));
    const uint32_t chapter3 = GmSkTestFind([](const ConstSkill& s) {
        // Rows with one of these flags are passed over, so that the campaign decides in the checks
        // below.
        return s.campaign == 3 && !(s.flags & (SKILLFLAG_ELITE | 0x80000 | 0x2000000));
    });
    const uint32_t chapter0 = GmSkTestFind([](const ConstSkill& s) {
        return s.campaign == 0 && !(s.flags & (SKILLFLAG_ELITE | 0x80000 | 0x2000000));
    });
    ASSERT_NE(chapter3, 0u);
    ASSERT_NE(chapter0, 0u);
    // Bit n of a mask stands for campaign n, so campaign 3 needs the value 8.
    g_gmSkWorld.pvmMask = 1u << 3;
    EXPECT_TRUE(GmSkIsAvailable(chapter3));
    g_gmSkWorld.pvmMask = ~(1u << 3);
    EXPECT_FALSE(GmSkIsAvailable(chapter3));
    EXPECT_TRUE(GmSkIsAvailable(chapter0));
    // The other mask still lacks bit 3 here, so a pass can come only from the PvP mask. Further
    // down the two are swapped to show the reverse.
    g_gmSkWorld.pvp = true;
    g_gmSkWorld.pvpMask = 1u << 3;
    EXPECT_TRUE(GmSkIsAvailable(chapter3)) << "PvP play reads the PvP mask";
    g_gmSkWorld.pvpMask = 0;
    g_gmSkWorld.pvmMask = 1u << 3;
    EXPECT_FALSE(GmSkIsAvailable(chapter3));
    // Missions 721..725 allow every skill.
    for (uint32_t mission : {720u, 721u, 725u, 726u}) {
        g_gmSkWorld.mission = mission;
        EXPECT_EQ(GmSkIsAvailable(chapter3), mission >= 721 && mission <= 725) << mission;
    }
}

TEST_F(GmSkTest, AvailabilityRulesOfTheMissionRecord) {
    // CONST_MISSIONS means not found; the loop keeps the first mission that fits each of the three
    // cases.
    uint32_t teams = CONST_MISSIONS, elitesNo = CONST_MISSIONS, elitesYes = CONST_MISSIONS;
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        const ConstMissionData* d = ConstMissionGetClientData(m);
        // Sealed deck and all-skills missions follow rules of their own, which would hide the ones
        // tested here.
        if (ConstSealedDeckIsMission(m) || ConstSealedDeckIsAllSkillsMission(m))
            continue;
        // The conditions are kept apart so that one rule acts at a time: the flag without type 1
        // for team skills, type 1 without the flag for elites. In the second case word 13 decides:
        // 20 permits elites, another value refuses them.
        if ((d->word[MISSION_WORD_FLAGS] & 0x40000) && d->word[MISSION_WORD_TYPE] != 1 &&
            teams == CONST_MISSIONS)
            teams = m;
        if (!(d->word[MISSION_WORD_FLAGS] & 0x40000) && d->word[MISSION_WORD_TYPE] == 1) {
            if (d->word[13] == 20 && elitesYes == CONST_MISSIONS)
                elitesYes = m;
            if (d->word[13] != 20 && elitesNo == CONST_MISSIONS)
                elitesNo = m;
        }
    }
    const uint32_t teamSkill = GmSkTestFind([](const ConstSkill& s) {
        return s.campaign == 0 && (s.flags & 0x80000) && !(s.flags & SKILLFLAG_ELITE);
    });
    const uint32_t elite = GmSkTestFind(
        [](const ConstSkill& s) { return s.campaign == 0 && (s.flags & SKILLFLAG_ELITE); });
    ASSERT_NE(teamSkill, 0u);
    ASSERT_NE(elite, 0u);
    if (teams < CONST_MISSIONS) {
        // Both masks stay 0 in this test, so the campaign-0 skills that are expected to pass do so
        // without their mask bit.
        g_gmSkWorld.mission = teams;
        EXPECT_FALSE(GmSkIsAvailable(teamSkill));
        EXPECT_TRUE(GmSkIsAvailable(elite));
    }
    if (elitesNo < CONST_MISSIONS) {
        g_gmSkWorld.mission = elitesNo;
        EXPECT_FALSE(GmSkIsAvailable(elite));
        EXPECT_TRUE(GmSkIsAvailable(teamSkill));
    }
    if (elitesYes < CONST_MISSIONS) {
        g_gmSkWorld.mission = elitesYes;
        EXPECT_TRUE(GmSkIsAvailable(elite));
    }
    // The sum reaches twice the limit only if both searches failed, in which case the blocks above
    // would have been skipped and no refusal tested.
    EXPECT_LT(teams + elitesNo, 2 * CONST_MISSIONS) << "the table has none of these missions";
}

TEST_F(GmSkTest, AvailabilityOnSealedDeckMissions) {
    g_gmSkWorld.mission = 796;
    ASSERT_TRUE(ConstSealedDeckIsMission(796));
    const uint32_t seed = 5;
    // Preference 34 holds the seed of the deck. It must be the same seed as in the search below,
    // or the skills found would belong to another deck.
    PrefSetValue(34, seed);
    uint32_t inPool = 0, eliteInPool = 0, outside = 0;
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* s = ConstSkillGetData(id);
        if (s->flags & 0x400000)
            continue;
        const bool isElite = s->flags & SKILLFLAG_ELITE;
        // A skill counts as held if the deck has it under its own profession or under profession
        // 0.
        const bool held = ConstSealedDeckHasSkill(id, seed, s->profession, isElite) ||
                          ConstSealedDeckHasSkill(id, seed, 0, isElite);
        if (held && !isElite && !inPool)
            inPool = id;
        // The elite must have a profession, since the later checks compare it with the primary
        // one.
        if (held && isElite && s->profession && !eliteInPool)
            eliteInPool = id;
        // Campaign 0 is chosen so that the same skill can pass by the chapter rule once the seed
        // is gone.
        if (!held && !outside && s->campaign == 0)
            outside = id;
    }
    ASSERT_NE(inPool, 0u);
    ASSERT_NE(eliteInPool, 0u);
    ASSERT_NE(outside, 0u);
    EXPECT_TRUE(GmSkIsAvailable(inPool));
    EXPECT_FALSE(GmSkIsAvailable(outside)) << "not in the deck, whatever the chapters";
    g_gmSkWorld.primary = ConstSkillGetData(eliteInPool)->profession;
    EXPECT_TRUE(GmSkIsAvailable(eliteInPool));
    // Gives a different profession from 1 to 10: 1 becomes 2, and 10 wraps to 1.
    g_gmSkWorld.primary = ConstSkillGetData(eliteInPool)->profession % 10 + 1;
    EXPECT_FALSE(GmSkIsAvailable(eliteInPool)) << "an elite of another profession";
    // Without a seed the chapter rule decides.
    PrefSetValue(34, 0);
    g_gmSkWorld.pvmMask = 1;
    EXPECT_TRUE(GmSkIsAvailable(outside));
}

// Target order: manual, the agent itself, automatic (then made manual), the manual as is.
TEST_F(GmSkTest, UseHotkeyPicksTheTarget) {
    // A non-zero small[0] marks a skill that needs a target; for the others the search for one is
    // skipped.
    const uint32_t targeted = GmSkTestFind([](const ConstSkill& s) { return s.small[0] != 0; });
    const uint32_t untargeted = GmSkTestFind([](const ConstSkill& s) { return s.small[0] == 0; });
    ASSERT_NE(targeted, 0u);
    ASSERT_NE(untargeted, 0u);
    const struct {
        const char* name;
        AgentId manual, automatic;
        std::set<AgentId> targetable;
        std::vector<std::string> events;
    } cases[] = {
        {"manual fits", 20, 30, {20, 7, 30}, {"use 7 2 20 0"}},
        {"manual does not fit, self does", 20, 30, {7, 30}, {"use 7 2 7 0"}},
        {"automatic", 20, 30, {30}, {"use 7 2 30 0", "target 30"}},
        {"automatic without manual", 0, 30, {30}, {"use 7 2 30 0", "target 30"}},
        {"none fits: the manual as is", 20, 30, {}, {"use 7 2 20 0"}},
        {"nothing at all", 0, 0, {}, {"use 7 2 0 0"}},
        {"no manual, self", 0, 30, {7, 30}, {"use 7 2 7 0"}},
    };
    for (const auto& c : cases) {
        g_gmSkWorld.events.clear();
        g_gmSkWorld.bar[2] = targeted;
        g_gmSkWorld.manual = c.manual;
        g_gmSkWorld.automatic = c.automatic;
        g_gmSkWorld.targetable = c.targetable;
        GmSkUseHotkey(7, 2);
        EXPECT_EQ(g_gmSkWorld.events, c.events) << c.name;
    }
    g_gmSkWorld.events.clear();
    g_gmSkWorld.bar[0] = untargeted;
    // The call key turns the last number of the event into 1. Agents 7 and 30 are still valid
    // targets from the last case, so a target of 0 shows that none was looked for.
    g_gmSkWorld.callDown = true;
    GmSkUseHotkey(7, 0);
    EXPECT_THAT(g_gmSkWorld.events, ElementsAre("use 7 0 0 1")) << "no target; called out";

    g_gmSkWorld.events.clear();
    g_gmSkWorld.bar[5] = 0;
    GmSkUseHotkey(7, 5);
    EXPECT_TRUE(g_gmSkWorld.events.empty()) << "an empty hot key";

    // A use the character client took goes to the help guide's recent skills.
    const TList<HelpGuideSkill>& recent = HelpGuideGetSkills();
    ASSERT_FALSE(recent.IsEmpty());
    // The newest use is at the head: the targeted skill was used before this one, and the empty
    // hot key added nothing.
    EXPECT_EQ(recent.Head()->skillId, untargeted);
    // If a refused use were recorded, the targeted skill would now be at the head.
    g_gmSkWorld.useResult = 5;
    g_gmSkWorld.bar[2] = targeted;
    GmSkUseHotkey(7, 2);
    EXPECT_EQ(recent.Head()->skillId, untargeted) << "a refused use is not recent";
}

using GmSkDeathTest = GmSkTest;

// These are mistakes of the calling code, unlike the bad ids above, which are logged and survived.
// The dying statement runs in a child process, so the test itself goes on.
TEST_F(GmSkDeathTest, ProgrammerErrorsAssert) {
    // The first index past the eight hot keys; agent 7 is the controlled one, so only the index
    // can be at fault.
    EXPECT_DEATH(GmSkUseHotkey(7, 8), "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    // The expected message is a regular expression, so the parentheses of the call are escaped.
    EXPECT_DEATH(GmSkUseHotkey(8, 0), "CharCliAgentGetControlled\\(\\) == agentId");
    EXPECT_DEATH(GmSkGetRank(1, 0), "agentId");
    EXPECT_DEATH(GmSkFormatFraction(-0.5f), "value >= 0");
}
