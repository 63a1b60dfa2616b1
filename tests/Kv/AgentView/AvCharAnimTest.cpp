#include "Kv/AgentView/AvCharAnim.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/AgentView/support/AvModelStandIn.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

uint32_t Id(uint32_t key, char letter) {
    return SeqVariantId(key, CharAnimLetterIndex(letter));
}

} // namespace

// Character animation data over stand-in models, on a context clock of our own.
class AvCharAnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        AvStandInInstall();
    }
    void TearDown() override {
        for (CCharAnim* anim : m_held)
            CharAnimRelease(anim);
        CharAnimShutdown();
        EXPECT_EQ(CharAnimCachedCount(), 0u);
        for (HModel model : m_models)
            AvModel().close(model);
        AvStandInRemove();
        TimeUseSystemClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // A model of the file with the sequence ids (sorted here, as models keep them).
    // A model of the file (a new file name without one) with the sequence ids (sorted
    // here, as models keep them).
    HModel Model(std::vector<uint32_t> ids, const char16_t* file = nullptr) {
        std::sort(ids.begin(), ids.end());
        HModel model = AvStandInCreate();
        AvStandInGet(model)->fileName =
            file ? std::u16string(file)
                 : u"model" + std::u16string(1, char16_t(u'A' + m_models.size()));
        for (uint32_t id : ids)
            AvStandInGet(model)->sequences.push_back({id, 1, {}});
        m_models.push_back(model);
        return model;
    }
    // Animation data held until the end of the test.
    uint32_t IndexOf(HModel model, uint32_t id) {
        const std::vector<AvStandInSequence>& seqs = AvStandInGet(model)->sequences;
        for (uint32_t i = 0; i < seqs.size(); ++i)
            if (seqs[i].id == id)
                return i;
        return 0xFFFFFFFF;
    }
    CCharAnim* Get(HModel model, bool randomIdles = false) {
        m_held.push_back(CharAnimGet(model, randomIdles));
        return m_held.back();
    }

    PropContext* m_context = nullptr;
    std::vector<HModel> m_models;
    std::vector<CCharAnim*> m_held;
};

TEST(AvCharAnim, LettersAndTables) {
    const struct {
        char letter;
        uint32_t index;
    } letters[] = {{'a', 0},  {'b', 1},  {'c', 2},  {'d', 3},  {'e', 4},  {'h', 7}, {'p', 14},
                   {'r', 16}, {'s', 17}, {'t', 18}, {'u', 19}, {'w', 20}, {'y', 22}};
    for (const auto& l : letters)
        EXPECT_EQ(CharAnimLetterIndex(l.letter), l.index) << l.letter;

    // Every row starts with itself and falls back over eight distinct variants.
    const char rowLetters[] = "uswhbtprcdya";
    for (uint32_t v = 0; v < CHAR_ANIM_VARIANTS; ++v) {
        EXPECT_EQ(s_charAnimVariants[v].letter, uint32_t(rowLetters[v]));
        EXPECT_EQ(s_charAnimVariants[v].variants[0], v);
        std::set<uint32_t> seen(s_charAnimVariants[v].variants, s_charAnimVariants[v].variants + 8);
        EXPECT_EQ(seen.size(), 8u);
        EXPECT_LT(*seen.rbegin(), CHAR_ANIM_VARIANTS);
    }
    const uint8_t row10[8] = {10, 3, 8, 2, 1, 0, 7, 9};
    EXPECT_TRUE(std::equal(row10, row10 + 8, s_charAnimVariants[10].variants));

    const struct {
        uint32_t anim;
        CharAnimInfo info;
    } rows[] = {
        {0, {0x33E48DF5, CHAR_ANIM_KEY_NONE, 0, 0, 0, 0, 0, 0}},
        {5, {0x370D234D, 0x33E3FEA7, 16, 0, 0, 0, 0, 4}},
        {12, {0xFFFFFFFD, CHAR_ANIM_KEY_NONE, 32, 0, 0x2, 0, 0, 4}},
        {29, {0x35A3BF31, 0, 64, 0, 0x8, 0, 0, 0}},
        {44, {0x34D2901F, CHAR_ANIM_KEY_NONE, 288, 1, 0, 0x20, 0, 4}},
        {45, {0xFFFFFFFC, CHAR_ANIM_KEY_NONE, 288, 0, 0, 0, 0, 4}},
        {56, {0x3001EFF5, CHAR_ANIM_KEY_NONE, 513, 0, 0x410, 0, 0, 4}},
        {60, {0xFFFFFFFE, CHAR_ANIM_KEY_NONE, 768, 0, 0, 0, 0, 0}},
        {61, {0x30213BC4, CHAR_ANIM_KEY_NONE, 1280, 0, 0, 0, 0, 7}},
        {62, {0x30213BC4, CHAR_ANIM_KEY_NONE, 1280, 0, 0x400, 0, 0, 4}},
    };
    for (const auto& r : rows) {
        const CharAnimInfo& got = s_charAnimInfo[r.anim];
        EXPECT_EQ(0, memcmp(&got, &r.info, sizeof(CharAnimInfo))) << r.anim;
    }
    EXPECT_TRUE(std::is_sorted(CHAR_ANIM_RANDOM_IDLES, CHAR_ANIM_RANDOM_IDLES + 6));
}

TEST(AvCharAnim, SwitchFlags) {
    const struct {
        uint32_t from, to, set, clear;
    } cases[] = {
        {CHAR_ANIM_NONE, 0, 0, 0x20}, // nothing before: only the keepable bit
        {CHAR_ANIM_NONE, 3, 0, 0},    // 3 keeps 0x20
        {17, 41, 0x20, 0x28},         // 41 sets its extra bit; 17's set bit goes
        {55, 7, 0, 0x410},            // 7 keeps 0x20, 55's bits go
        {36, 34, 0x400, 0x21},
    };
    for (const auto& c : cases) {
        uint32_t set = 0xDEAD, clear = 0xDEAD;
        CharAnimSwitchFlags(c.from, c.to, &set, &clear);
        EXPECT_EQ(set, c.set) << c.from << "->" << c.to;
        EXPECT_EQ(clear, c.clear) << c.from << "->" << c.to;
    }
}

// Key first (all three attempts), then the alternate; each attempt tries the view's row,
// then the rest lowest first.
TEST_F(AvCharAnimTest, ResolveOrder) {
    const uint32_t idle = 0x33E48DF5;                     // animation 0
    const uint32_t run = 0x370D234D, runAlt = 0x33E3FEA7; // animation 5
    const uint32_t runFallback = SeqGetFallbackKey(run, 1);
    const uint32_t idleSecond = SeqGetFallbackKey(idle, 2);
    ASSERT_NE(runFallback, 0xFFFFFFFFu);
    ASSERT_NE(idleSecond, 0xFFFFFFFFu);
    const struct {
        std::vector<uint32_t> ids;
        uint32_t variant, anim, expected;
    } cases[] = {
        {{Id(idle, 'w'), Id(idle, 'b')}, 3, 0, Id(idle, 'b')}, // h row: 3, 4 (b), 2 (w)
        {{Id(idle, 'y'), Id(idle, 'p')}, 3, 0, Id(idle, 'p')}, // neither in the row: 6 < 10
        {{Id(idle, 'a'), Id(idle, 'c')}, 0, 0, Id(idle, 'c')}, // row of u ends with 8, 7
        {{Id(idle, 'h'), Id(idle, 'u')}, 0, 0, Id(idle, 'u')}, // own variant first
        {{Id(run, 'a'), Id(runFallback, 'u'), Id(runAlt, 'u')}, 0, 5, Id(run, 'a')},
        {{Id(runFallback, 'y'), Id(runAlt, 'u')}, 0, 5, Id(runFallback, 'y')},
        {{Id(runAlt, 'a')}, 0, 5, Id(runAlt, 'a')},
        {{Id(idleSecond, 'y')}, 0, 0, Id(idleSecond, 'y')}, // the last attempt
    };
    for (const auto& c : cases) {
        CCharAnim* anim = Get(Model(c.ids));
        uint32_t id = 0, index = 99;
        ASSERT_TRUE(CharAnimResolve(anim, c.variant, c.anim, &id, &index));
        EXPECT_EQ(id, c.expected);
        const std::vector<AvStandInSequence>& seqs = AvStandInGet(m_models.back())->sequences;
        ASSERT_LT(index, seqs.size());
        EXPECT_EQ(seqs[index].id, c.expected);
    }
}

// The exact-variant animation tries only the view's own variant with its own key; its
// fallback keys may use any variant.
TEST_F(AvCharAnimTest, ExactVariantOnTheFirstAttemptOnly) {
    const uint32_t key = s_charAnimInfo[44].key;
    const uint32_t fallback = SeqGetFallbackKey(key, 1);
    ASSERT_NE(fallback, 0xFFFFFFFFu);
    uint32_t id, index;
    CCharAnim* own = Get(Model({Id(key, 'u'), Id(key, 's')}, u"own"));
    ASSERT_TRUE(CharAnimResolve(own, 0, 44, &id, &index));
    EXPECT_EQ(id, Id(key, 'u'));
    CCharAnim* other = Get(Model({Id(key, 's')}, u"other"));
    EXPECT_FALSE(CharAnimResolve(other, 0, 44, &id, &index));
    CCharAnim* viaFallback = Get(Model({Id(key, 's'), Id(fallback, 'a')}, u"fallback"));
    ASSERT_TRUE(CharAnimResolve(viaFallback, 0, 44, &id, &index));
    EXPECT_EQ(id, Id(fallback, 'a'));
    // Without the flag the same key is found in another variant.
    const uint32_t plain = s_charAnimInfo[41].key;
    CCharAnim* loose = Get(Model({Id(plain, 'a')}, u"loose"));
    EXPECT_TRUE(CharAnimResolve(loose, 0, 41, &id, &index));
}

// Nothing found is cached: the search is not repeated even when the model changes.
TEST_F(AvCharAnimTest, NothingFoundIsCached) {
    CCharAnim* anim = Get(Model({Id(0x33E48DF5, 'u')}));
    for (uint32_t a : {12u, 45u, 59u, 60u, 2u}) {
        uint32_t id = 0, index = 99;
        EXPECT_FALSE(CharAnimResolve(anim, 0, a, &id, &index)) << a;
        EXPECT_EQ(id, 0xFFFFFFFFu);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(anim->m_cache[0 + 12 * a], CHAR_ANIM_NOT_FOUND);
    }
    EXPECT_EQ(anim->m_cache[1 + 12 * 2], CHAR_ANIM_UNRESOLVED);
    anim->m_dataArray[1].id = Id(0x33E46F23, 'u'); // as if the model had it now
    uint32_t id, index;
    EXPECT_FALSE(CharAnimResolve(anim, 0, 2, &id, &index));
    EXPECT_TRUE(CharAnimResolve(anim, 1, 2, &id, &index)); // another variant still searches
}

// Alternatives are picked at random on every resolve; the key lookup takes the first.
TEST_F(AvCharAnimTest, AlternativesAndKeyLookup) {
    const uint32_t idle = 0x33E48DF5, skill = 0x31000000;
    HModel model = Model({Id(idle, 'u') - 1, Id(idle, 'u'), Id(idle, 'u'), Id(idle, 'u'),
                          Id(skill, 't'), Id(skill, 'u'), Id(skill, 'h')});
    CCharAnim* anim = Get(model);
    RandomSetSeed(1, 2);
    std::set<uint32_t> picked;
    for (int i = 0; i < 64; ++i) {
        uint32_t id, index;
        ASSERT_TRUE(CharAnimResolve(anim, 0, 0, &id, &index));
        EXPECT_EQ(id, Id(idle, 'u'));
        picked.insert(index);
    }
    const uint32_t first = IndexOf(model, Id(idle, 'u'));
    EXPECT_EQ(picked, (std::set<uint32_t>{first, first + 1, first + 2}));

    const struct {
        uint32_t variant;
        char letter;
    } cases[] = {
        {3, 'h'},            // own letter
        {9, 'u'},            // d row: 9, 1 (s), 2 (w); then unarmed
        {5, 't'}, {11, 't'}, // a row: 11, 5 (t)
        {7, 'u'},            // r row: 7, 1 (s), 2 (w); h comes later in the row but is not tried
    };
    for (const auto& c : cases) {
        uint32_t index = 99;
        EXPECT_TRUE(CharAnimFindKey(anim, c.variant, skill, &index)) << c.variant;
        EXPECT_EQ(index, IndexOf(model, Id(skill, c.letter))) << c.variant;
    }
    uint32_t index = 99;
    EXPECT_FALSE(CharAnimFindKey(anim, 0, 0x32000000, &index));
    EXPECT_EQ(index, 0u);
}

TEST_F(AvCharAnimTest, RandomIdlesAndLinkKeys) {
    const uint32_t notListed = 0x30000000 + 23 * 5 + CHAR_ANIM_RANDOM_IDLE_LETTER;
    HModel model = Model({0x3036F616, 0x5E4178FF, 0x5E4178FF, notListed, 0x3036F617});
    AvStandInGet(model)->linkPoints[30] = {};
    AvStandInGet(model)->linkPoints[7] = {};
    CCharAnim* anim = Get(model, true);
    std::set<uint32_t> idles;
    for (int i = 0; i < 64; ++i)
        idles.insert(CharAnimRandomIdle(anim));
    EXPECT_EQ(idles, (std::set<uint32_t>{0x3036F616, 0x5E4178FF}));
    EXPECT_TRUE(CharAnimHasLinkKey(anim, 7));
    EXPECT_TRUE(CharAnimHasLinkKey(anim, 30));
    EXPECT_FALSE(CharAnimHasLinkKey(anim, 8));

    CCharAnim* plain = Get(Model({0x3036F616}, u"other.mdl"), false);
    EXPECT_EQ(CharAnimRandomIdle(plain), 0xFFFFFFFFu);
    EXPECT_FALSE(CharAnimHasLinkKey(plain, 7));
}

// One object per file (names compared without case); retired when its users let go and
// destroyed by a purge more than 60 s later; purges at most every 15 s.
TEST_F(AvCharAnimTest, SharedPerFileAndRetired) {
    CCharAnim* a = CharAnimGet(Model({1}, u"Data\\Hero.mdl"), false);
    CCharAnim* b = CharAnimGet(Model({1}, u"DATA\\hero.MDL"), false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 3);
    EXPECT_EQ(CharAnimCachedCount(), 1u);
    CharAnimRelease(a);
    EXPECT_EQ(CharAnimRetiredCount(), 0u);
    CharAnimRelease(b);
    EXPECT_EQ(CharAnimRetiredCount(), 1u);

    // Taken back from the retired list within the time.
    TimeAdvance(30000);
    CCharAnim* again = CharAnimGet(m_models[0], false);
    EXPECT_EQ(again, a);
    EXPECT_EQ(CharAnimRetiredCount(), 0u);
    CharAnimRelease(again); // retired now, at t = 30 s

    HModel other = Model({2}, u"other.mdl");
    TimeAdvance(60000); // 60 s after retiring: kept
    Get(other);
    EXPECT_EQ(CharAnimCachedCount(), 2u);
    TimeAdvance(1); // past 60 s, but the last purge ran 1 ms ago
    Get(other);
    EXPECT_EQ(CharAnimCachedCount(), 2u);
    TimeAdvance(14998);
    Get(other);
    EXPECT_EQ(CharAnimCachedCount(), 2u);
    TimeAdvance(1);
    Get(other);
    EXPECT_EQ(CharAnimCachedCount(), 1u);
    EXPECT_EQ(CharAnimRetiredCount(), 0u);
}
