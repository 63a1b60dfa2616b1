// The character-creation context: its table and slot map, the private messages it
// broadcasts, the timing of the profession and colour exchanges with the game server,
// the Create permission, the chapter rules, the profession music and the default
// appearance, with every outside call recorded and the clock and random draws scripted.
#include "Kv/Ui/Char/CrAppearanceMap.h"
#include "Kv/Ui/Char/CrContext.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstColorBody.h"
#include "cpsdata/CpsDataGen.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

struct CrFake {
    uint32_t now = 1000;
    std::deque<uint32_t> draws;
    std::vector<std::string> events;
    uint32_t equipSlotOfItem[100] = {};
    uint32_t equipped[9] = {};
};
CrFake* s_fake;

std::string Ev(const char* what, uint32_t a, uint32_t b = 0xFFFFFFFF) {
    std::string s = what;
    s += " " + std::to_string(a);
    if (b != 0xFFFFFFFF)
        s += " " + std::to_string(b);
    return s;
}

const CrContextCalls s_fakeCalls = {
    [](uint32_t msgId, uintptr_t data) {
        s_fake->events.push_back(Ev("msg", msgId - 0x20000000, uint32_t(data)));
    },
    [] { return s_fake->now; },
    [] {
        if (s_fake->draws.empty())
            return 0u;
        const uint32_t d = s_fake->draws.front();
        s_fake->draws.pop_front();
        return d;
    },
    [](uint32_t chapter, uint32_t profession) {
        s_fake->events.push_back(Ev("0x5f", chapter, profession));
    },
    [](uint32_t equipSlot, uint32_t color) { s_fake->events.push_back(Ev("131", equipSlot, color)); },
    [](uint32_t mode, uint32_t theme) { s_fake->events.push_back(Ev("music", mode, theme)); },
    [](uint32_t sex) { s_fake->events.push_back(Ev("sex", sex)); },
    [](uint32_t, uint32_t) {},
    [](uint32_t item) { return item < 100 ? s_fake->equipSlotOfItem[item] : 9u; },
    [](uint32_t) {},
    [](uint32_t equipSlot) { return equipSlot < 9 ? s_fake->equipped[equipSlot] : 0u; },
};

class CrContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fake = &m_fake;
        for (uint32_t& slot : m_fake.equipSlotOfItem)
            slot = 9;
        CrContextTestSetCalls(&s_fakeCalls);
        const std::vector<uint8_t> bytes = cpsgen::Write(cpsgen::Default());
        ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
        CrContextInit(&m_context, 77);
        CrContextSetRoleplay(&m_context);
        m_fake.events.clear();
    }
    void TearDown() override {
        CrContextTestSetCalls(nullptr);
        CompositeDataClear();
        s_fake = nullptr;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(m_fake.events);
        return out;
    }
    // The profession message and the seven colour sends that follow it.
    std::vector<std::string> ProfessionSend(uint32_t chapter, uint32_t profession) {
        const uint32_t c = m_context.slot[0].color;
        return {Ev("0x5f", chapter, profession), Ev("131", 4, c), Ev("131", 2, c),
                Ev("131", 3, c), Ev("131", 6, c), Ev("131", 5, c), Ev("131", 0, c),
                Ev("131", 1, c)};
    }

    CrFake m_fake;
    CrContext m_context;
};

TEST_F(CrContextTest, TableSlotMapAndInitialState) {
    EXPECT_EQ(CrContextAppearanceIndex(0, 0, 0), 0u);
    EXPECT_EQ(CrContextAppearanceIndex(0, 1, 0), 11u);
    EXPECT_EQ(CrContextAppearanceIndex(1, 0, 3), 25u);
    EXPECT_EQ(CrContextAppearanceIndex(2, 1, 10), 65u);
    const uint32_t map[9] = {4, 2, 3, 6, 5, 0, 1, 9, 9};
    for (uint32_t slot = 0; slot < 9; ++slot)
        EXPECT_EQ(CrContextSlotToEquipSlot(slot), map[slot]) << slot;

    CrContext fresh;
    m_fake.draws = {3};
    CrContextInit(&fresh, 42);
    EXPECT_EQ(CrContextGetModelFrame(&fresh), 42u);
    EXPECT_EQ(CrContextGetState(&fresh), 6u);
    EXPECT_EQ(CrContextGetSex(&fresh), 1u); // the first draw, & 1
    EXPECT_EQ(fresh.deferredProfession, 11u);
    EXPECT_EQ(CrContextGetProfession(&fresh), 1u);
    EXPECT_EQ(Take().front(), "sex 1");
    // Every word of the table is a default of its own chapter, sex and profession.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t p = 1; p < 11; ++p) {
                const uint32_t word = fresh.appearance[CrContextAppearanceIndex(c, s, p)];
                if (!word)
                    continue;
                EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_RACE, word), c);
                EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_SEX, word), s);
                EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, word), p);
            }
    // One dye colour of the eight creation choices in every slot.
    for (uint32_t slot = 1; slot < 9; ++slot)
        EXPECT_EQ(CrContextGetSlotColor(&fresh, slot), CrContextGetSlotColor(&fresh, 0));
}

TEST_F(CrContextTest, PropertiesBroadcastOnlyRealChanges) {
    CrContextSetChapter(&m_context, 1);
    Take();
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_HAIR, 3);
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_FACE, 5);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 0, 2), Ev("msg", 0, 0)}));
    EXPECT_EQ(CrContextGetProperty(&m_context, CHAR_APPEARANCE_HAIR), 3u);
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_HAIR, 3);
    EXPECT_TRUE(Take().empty());
    // The sex: only a change tells the text service and the panels.
    const uint32_t other = 1 - CrContextGetSex(&m_context);
    CrContextSetSex(&m_context, other);
    CrContextSetSex(&m_context, other);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("sex", other), Ev("msg", 1, 0)}));
    // Flags and state.
    CrContextSetFlags(&m_context, CR_FLAG_SHOW_HEAD);
    CrContextSetFlags(&m_context, CR_FLAG_SHOW_HEAD);
    CrContextClearFlags(&m_context, CR_FLAG_SHOW_HEAD);
    CrContextClearFlags(&m_context, CR_FLAG_SHOW_HEAD);
    CrContextSetState(&m_context, 0);
    CrContextSetState(&m_context, 3);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 5, 0), Ev("msg", 5, 0), Ev("msg", 8, 0)}));
    // A second race keeps its own words: chapter 3's hair is its own default.
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_HAIR, 4);
    EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_HAIR,
                                      m_context.appearance[CrContextAppearanceIndex(0, other, 1)]),
              4u);
}

TEST_F(CrContextTest, ProfessionPicksAreSentAtOnceThenDeferredUntilAnsweredAnd50ms) {
    CrContextSetChapter(&m_context, 1);
    EXPECT_EQ(Take().front(), Ev("0x5f", 1, 1));
    CrContextSetProfession(&m_context, 1);
    Take();
    m_fake.now += 1000;

    CrContextRequestProfession(&m_context, 2);
    EXPECT_EQ(Take(), ProfessionSend(1, 2));
    EXPECT_EQ(m_context.m_netRequestPending, 1u);
    m_fake.now += 20;
    CrContextRequestProfession(&m_context, 3); // 20 ms later: deferred
    EXPECT_TRUE(Take().empty());
    m_fake.now += 100;
    CrContextTick(&m_context); // no answer yet
    EXPECT_TRUE(Take().empty());
    m_fake.now += 5;
    CrContextRequestProfession(&m_context, 4); // replaces the deferred pick
    CrContextSetProfession(&m_context, 2);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 6, 0), Ev("msg", 0, 3)}));
    m_fake.now += 49;
    CrContextTick(&m_context);
    EXPECT_TRUE(Take().empty());
    m_fake.now += 1;
    CrContextTick(&m_context);
    EXPECT_EQ(Take(), ProfessionSend(1, 4));
    EXPECT_EQ(m_context.deferredProfession, 11u);
    // A PvP character sends chapter 0.
    CrContextSetProfession(&m_context, 4);
    CrContextSetPvp(&m_context);
    m_fake.now += 100;
    Take();
    CrContextRequestProfession(&m_context, 5);
    EXPECT_EQ(Take(), ProfessionSend(0, 5));
}

TEST_F(CrContextTest, AnswersNotAskedForAreIgnored) {
    CrContextSetChapter(&m_context, 1);
    Take();
    CrContextSetProfession(&m_context, 3); // 1 was asked
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(m_context.m_netRequestPending, 1u);
    EXPECT_EQ(CrContextGetProfession(&m_context), 1u);
    CrContextSetProfession(&m_context, 1);
    CrContextSetProfession(&m_context, 1); // a second answer
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 6, 0), Ev("msg", 0, 3)}));
    // An item in no creation slot (or none at all) changes no slot.
    m_fake.equipSlotOfItem[50] = 7;
    CrContextItemAdded(&m_context, 50);
    CrContextItemAdded(&m_context, 99999);
    CrContextItemRemoved(&m_context, 51);
    EXPECT_TRUE(Take().empty());
    for (uint32_t slot = 0; slot < 9; ++slot)
        EXPECT_EQ(m_context.slotItem[slot], 0u);
}

TEST_F(CrContextTest, ColourSendsQueueLowestSlotFirstAfterEachAnswerAnd500ms) {
    CrContextSetChapter(&m_context, 1);
    CrContextSetProfession(&m_context, 1);
    CrContextSetNameValid(&m_context, true);
    m_fake.now += 1000;
    Take();
    ASSERT_TRUE(CrContextCanCreate(&m_context));
    const uint32_t c0 = CrContextGetSlotColor(&m_context, 0);
    const uint32_t a = c0 == 2 ? 3 : 2, b = c0 == 5 ? 6 : 5, c = c0 == 7 ? 8 : 7;

    CrContextSetSlotColor(&m_context, 4, a); // sent at once: Feet is equipment slot 5
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("131", 5, a), Ev("msg", 3, 0)}));
    EXPECT_TRUE(CrContextIsSlotPending(&m_context, 4));
    m_fake.now += 100;
    CrContextSetSlotColor(&m_context, 3, b);
    m_fake.now += 100;
    CrContextSetSlotColor(&m_context, 0, c);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(CrContextIsSlotPending(&m_context, 0));
    m_fake.now += 600;
    CrContextTick(&m_context); // no answer yet
    EXPECT_TRUE(Take().empty());
    m_fake.equipSlotOfItem[10] = 5;
    CrContextItemAdded(&m_context, 10);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 4, 4)}));
    EXPECT_FALSE(CrContextIsSlotPending(&m_context, 4));
    CrContextTick(&m_context); // lowest first: slot 0 (Head, equipment slot 4)
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("131", 4, c)}));
    CrContextItemAdded(&m_context, 11);
    m_fake.now += 499;
    CrContextTick(&m_context);
    EXPECT_TRUE(Take().empty());
    m_fake.now += 1;
    CrContextTick(&m_context);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("131", 6, b)}));
    EXPECT_FALSE(CrContextCanCreate(&m_context));
    CrContextItemAdded(&m_context, 12);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 3, 0)}));
    EXPECT_TRUE(CrContextCanCreate(&m_context));
}

TEST_F(CrContextTest, PvpColourOnAnEmptySlotSendsNothingAndLeavesTheQueue) {
    CrContextSetPvp(&m_context);
    CrContextSetChapter(&m_context, 1);
    CrContextSetProfession(&m_context, 1);
    m_fake.now += 1000;
    m_fake.equipSlotOfItem[20] = 2; // Torso
    CrContextItemAdded(&m_context, 20);
    Take();
    const uint32_t c0 = CrContextGetSlotColor(&m_context, 0);
    const uint32_t a = c0 == 2 ? 3 : 2;
    CrContextSetSlotColor(&m_context, 1, a); // has an item: sent
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("131", 2, a)}));
    CrContextSetSlotColor(&m_context, 2, a); // empty: would queue, but PvP drops it
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(CrContextIsSlotPending(&m_context, 2));
    // A slot queued before becoming empty for PvP leaves the queue on its next change.
    m_context.queuedMask |= 1u << 3;
    CrContextSetSlotColor(&m_context, 3, a);
    EXPECT_FALSE(CrContextIsSlotPending(&m_context, 3));
}

TEST_F(CrContextTest, CreateWaitsForTheNameAndEveryExchange) {
    CrContextSetChapter(&m_context, 1);
    Take();
    EXPECT_FALSE(CrContextCanCreate(&m_context));
    CrContextSetNameValid(&m_context, true);
    EXPECT_TRUE(Take().empty()); // still waiting for the profession
    CrContextSetProfession(&m_context, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 6, 0), Ev("msg", 0, 3), Ev("msg", 3, 0)}));
    EXPECT_TRUE(CrContextCanCreate(&m_context));
    CrContextSetNameValid(&m_context, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 3, 0)}));
    EXPECT_FALSE(CrContextCanCreate(&m_context));
    CrContextSetNameValid(&m_context, true);
    Take();
    // A pick deferred by the 50-ms rule also holds Create back.
    CrContextRequestProfession(&m_context, 2);
    EXPECT_FALSE(CrContextCanCreate(&m_context));
    // Once creation is pending nothing more is sent.
    CrContextSetProfession(&m_context, 2);
    CrContextSetCreatePending(&m_context);
    m_fake.now += 10000;
    CrContextRequestProfession(&m_context, 3);
    CrContextTick(&m_context);
    for (const std::string& e : Take())
        EXPECT_EQ(e.rfind("msg", 0), 0u) << e;
}

TEST_F(CrContextTest, ChapterRules) {
    struct Case {
        uint32_t chapter, profession, request;
    } cases[] = {{2, 9, 1}, {3, 4, 1}, {3, 9, 9}, {2, 7, 7}, {1, 8, 1}, {3, 10, 10}};
    for (const Case& c : cases) {
        CrContext context;
        CrContextInit(&context, 1);
        context.profession = c.profession;
        Take();
        CrContextSetChapter(&context, c.chapter);
        const std::vector<std::string> events = Take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), Ev("0x5f", c.chapter, c.request)) << c.chapter << " " << c.profession;
        EXPECT_EQ(events.back(), Ev("msg", 2, c.chapter));
        EXPECT_EQ(CrContextGetChapterIndex(&context), c.chapter - 1);
        EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_RACE, CrContextGetAppearance(&context)),
                  c.chapter - 1);
    }
    // With a request out the new chapter's profession waits for the tick.
    CrContextSetChapter(&m_context, 2);
    Take();
    CrContextSetChapter(&m_context, 3);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 2, 3)}));
    EXPECT_EQ(m_context.deferredProfession, 1u);
    // Chapter 0: nothing chosen, nothing sent.
    CrContextSetChapter(&m_context, 0);
    EXPECT_EQ(m_context.deferredProfession, 11u);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 2, 0)}));
    // Availability follows the chosen chapter.
    CrContext three;
    CrContextInit(&three, 1);
    three.chapter = 3;
    std::vector<uint32_t> available;
    for (uint32_t p = 0; p <= 11; ++p)
        if (CrContextIsProfessionAvailable(&three, p))
            available.push_back(p);
    EXPECT_EQ(available, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 9, 10}));
}

TEST_F(CrContextTest, ProfessionMusicThemes) {
    const uint32_t themes[10] = {0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
                                 0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D};
    for (uint32_t p = 1; p <= 10; ++p)
        EXPECT_EQ(CrContextGetProfessionTheme(p), themes[p - 1]) << p;
    EXPECT_EQ(CrContextGetProfessionTheme(0), 0u);
    EXPECT_EQ(CrContextGetProfessionTheme(11), 0u);
    CrContextSetChapter(&m_context, 3);
    Take();
    CrContextSetState(&m_context, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ev("msg", 8, 0), Ev("music", 4, themes[0])}));
    CrContextSetProfession(&m_context, 1);
    m_fake.now += 1000;
    CrContextRequestProfession(&m_context, 9);
    Take();
    CrContextSetProfession(&m_context, 9);
    EXPECT_EQ(Take().back(), Ev("music", 4, themes[8]));
    // In other states a confirmation plays nothing.
    CrContextSetState(&m_context, 2);
    m_fake.now += 1000;
    CrContextRequestProfession(&m_context, 10);
    CrContextSetProfession(&m_context, 10);
    for (const std::string& e : Take())
        EXPECT_EQ(e.find("music"), std::string::npos) << e;
}

TEST_F(CrContextTest, DefaultAppearanceFromScriptedDraws) {
    // Race 0 stores positions unchanged; the composite fixture has one face and one hair
    // style of each sex, the colours come from the constant tables' random candidates.
    uint32_t hairCount = 0, skinCount = 0;
    ConstColorHairGetColors(0, 1, 2, &hairCount);
    ConstColorSkinGetColors(0, 1, 2, &skinCount);
    std::vector<uint32_t> hair, skin;
    for (uint32_t i = 0; i < hairCount; ++i)
        if (*ConstColorHairGetFlags(ConstColorHairGetFirst(0, 2) + i) & 1)
            hair.push_back(i);
    for (uint32_t i = 0; i < skinCount; ++i)
        if (*ConstColorSkinGetFlags(ConstColorSkinGetFirst(0, 2) + i) & 1)
            skin.push_back(i);
    ASSERT_FALSE(hair.empty());
    ASSERT_FALSE(skin.empty());
    // face 5 % 1, hair 9 % 1, hair colour candidate 0, skin candidate 0, height 0x13.
    m_fake.draws = {5, 9, uint32_t(hair.size()), uint32_t(skin.size()), 0x13};
    const uint32_t word = CrContextMakeDefaultAppearance(0, 2, 1);
    EXPECT_EQ(word, (11u << 1) | (skin[0] << 5) | (hair[0] << 10) | (0u << 24) | (0u << 15) |
                        (0u << 30) | (2u << 20) | 1u);
    m_fake.draws = {0, 0, 0, 0, 15};
    EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_HEIGHT, CrContextMakeDefaultAppearance(0, 2, 1)),
              7u);
    m_fake.draws = {0, 0, 0, 0, 0};
    EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_HEIGHT, CrContextMakeDefaultAppearance(0, 2, 1)),
              8u); // -8 in four bits
    // No faces: no word.
    CompositeDataClear();
    EXPECT_EQ(CrContextMakeDefaultAppearance(0, 2, 1), 0u);
}

} // namespace
