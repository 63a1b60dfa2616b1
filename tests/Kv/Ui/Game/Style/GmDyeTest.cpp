// The dye window's rules: colour signatures and mixed words worked by hand, the warning
// rules in their order, the sharing of one dye stack between slots, the doll view per
// equipment slot, the paint-like background of a mix, and which items may be dyed (fed
// as the server feeds them).
#include "../GameFeeder.h"

#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Ui/Game/Style/GmDye.h"

#include "Base/Services/Color.h"

namespace {

uint32_t DyeTestRgb(uint32_t color) {
    uint8_t bgr[3];
    ConstItemColorToRgb(ConstItemGetColorMaterial(color, 0), bgr);
    return 0xFF000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

} // namespace

TEST(GmDye, SignatureCountsEachColourWhateverTheOrder) {
    struct Case {
        uint32_t word, signature;
    };
    const Case cases[] = {
        {0, 0},
        {0x3, 1u << 6},
        {0x33, 2u << 6},
        {0x333, 3u << 6},
        {0x123, (1u << 6) | (1u << 4) | (1u << 2)},
        {0x321, (1u << 6) | (1u << 4) | (1u << 2)},
        {0x1111, 1u << 4},    // a fourth colour 1 carries into bit 4
        {0xFFFF, 0},          // a fourth colour 15 falls off the word
        {0x301, (1u << 6) | 1u | (1u << 2)}, // an inner 0 counts as colour 0
        {0xE, 1u << 28},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmDyeColorSignature(c.word), c.signature) << std::hex << c.word;
    EXPECT_EQ(GmDyeColorSignature(0x1212), GmDyeColorSignature(0x2211));
    EXPECT_NE(GmDyeColorSignature(0x12), GmDyeColorSignature(0x112));
}

TEST(GmDye, MixShiftsSlotsInAndKeepsTheLastFourColours) {
    struct Case {
        uint32_t slots[GM_DYE_SLOTS];
        uint32_t mixed;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},
        {{0x3, 0, 0, 0}, 0x3},
        {{0, 0, 0x3, 0}, 0x3},
        {{0x3, 0x12, 0, 0x5}, 0x3215},     // a multi-colour dye: its lowest nibble first
        {{0x3, 0x21, 0x4, 0x65}, 0x2456},  // six colours: the first two are cut
        {{0x301, 0, 0, 0}, 0x103},         // an inner 0 is shifted in too
        {{0x12345678, 0, 0, 0}, 0x4321},   // eight nibbles
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmDyeMixWord(c.slots), c.mixed) << std::hex << c.mixed;
}

TEST(GmDye, WarningsFollowTheRulesInOrder) {
    constexpr uint32_t item = 5, dyed = GM_DYE_ITEM_FLAG_DYED;
    struct Case {
        GmDyeMixState state;
        uint32_t text;
    };
    const Case cases[] = {
        {{0, 0, 0, {0, 0, 0, 0}}, GM_DYE_TEXT_NO_ITEM},
        {{0, 0, 0, {0x3, 0x3, 0, 0}}, GM_DYE_TEXT_NO_ITEM},
        {{item, 0, 0, {0, 0, 0, 0}}, GM_DYE_TEXT_NO_DYE},
        {{item, 0, 0, {0x3, 0x21, 0, 0}}, GM_DYE_TEXT_SINGLE_WITH_MULTI},
        {{item, 0, 0, {0, 0x21, 0, 0x4}}, GM_DYE_TEXT_SINGLE_WITH_MULTI},
        {{item, 0, 0, {0x3, 0x3, 0, 0}}, GM_DYE_TEXT_ONE_COLOR},
        {{item, 0, 0, {0x3, 0, 0x3, 0x3}}, GM_DYE_TEXT_ONE_COLOR},
        {{item, 0, 0, {0x33, 0, 0, 0}}, GM_DYE_TEXT_ONE_COLOR},
        {{item, 0, 0, {0x3, 0, 0, 0}}, 0},  // one dye alone is accepted
        {{item, 0, 0, {0x3, 0x3, 0x4, 0}}, 0},
        {{item, 0, 0, {0x4, 0x3, 0x3, 0}}, 0},
        {{item, 0, 0, {0x21, 0x43, 0, 0}}, 0},
        // The same colours again, in either order; not dyed yet, or other colours: fine.
        {{item, dyed, 0x23, {0x2, 0x3, 0, 0}}, GM_DYE_TEXT_SAME_AGAIN},
        {{item, dyed, 0x23, {0x3, 0x2, 0, 0}}, GM_DYE_TEXT_SAME_AGAIN},
        {{item, dyed, 0x3, {0x3, 0, 0, 0}}, GM_DYE_TEXT_SAME_AGAIN},
        {{item, 0, 0x23, {0x2, 0x3, 0, 0}}, 0},
        {{item, dyed, 0x23, {0x2, 0x4, 0, 0}}, 0},
        {{item, dyed, 0x223, {0x2, 0x3, 0, 0}}, 0},
        // Rule 4 goes before rule 5.
        {{item, dyed, 0x33, {0x3, 0x3, 0, 0}}, GM_DYE_TEXT_ONE_COLOR},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(GmDyeMixWarning(cases[i].state), cases[i].text) << "case " << i;
}

TEST(GmDye, AStackFillsNoMoreSlotsThanItsQuantity) {
    struct Case {
        uint32_t slots[GM_DYE_SLOTS];
        uint32_t slot, dye, quantity, emptied;
    };
    const Case cases[] = {
        {{7, 0, 0, 0}, 1, 7, 1, 0b1},      // a stack of 1 moves to the second slot
        {{7, 0, 0, 0}, 1, 7, 2, 0},        // a stack of 2 fills both
        {{7, 7, 0, 0}, 2, 7, 1, 0b11},
        {{7, 7, 0, 0}, 2, 7, 2, 0b10},
        {{7, 7, 0, 0}, 2, 7, 3, 0},
        {{7, 8, 7, 7}, 1, 7, 2, 0b1100},
        {{8, 0, 0, 0}, 1, 7, 1, 0},        // another dye stays
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(GmDyeShareStack(c.slots, c.slot, c.dye, c.quantity), c.emptied) << "case " << i;
    }
}

TEST(GmDye, EachEquipmentSlotHasItsView) {
    const uint32_t presets[ITEM_EQUIP_SLOTS] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        uint32_t preset = 0;
        EXPECT_TRUE(GmDyeViewPreset(slot, &preset));
        EXPECT_EQ(preset, presets[slot]) << slot;
    }
    uint32_t preset = 99;
    EXPECT_FALSE(GmDyeViewPreset(ITEM_EQUIP_SLOTS, &preset));
    EXPECT_EQ(preset, 99u);
}

TEST(GmDye, BackgroundMixesTheColoursAsPaints) {
    EXPECT_EQ(GmDyeMixBackground(0), 0xFF808080u);
    EXPECT_EQ(GmDyeMixBackground(0x3), DyeTestRgb(3));
    EXPECT_EQ(GmDyeMixBackground(0x33), DyeTestRgb(3));
    // Two colours: per channel 255 - (sum of (255 - c)) / 2, worked from the two colours.
    const uint32_t a = DyeTestRgb(2), b = DyeTestRgb(5);
    uint32_t expected = 0xFF000000u;
    for (uint32_t shift : {16u, 8u, 0u}) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        expected |= (255u - ((255u - ca) + (255u - cb)) / 2) << shift;
    }
    EXPECT_EQ(GmDyeMixBackground(0x25), expected);
    EXPECT_EQ(GmDyeMixBackground(0x52), expected);
    // Colours past the table (from the server) stand for the last one.
    EXPECT_EQ(GmDyeMixBackground(0xE), DyeTestRgb(ITEM_COLORS - 1));
    EXPECT_EQ(GmDyeMixBackground(0xF), DyeTestRgb(ITEM_COLORS - 1));
}

namespace {

constexpr AgentId DYE_OWN_AGENT = 1, DYE_HERO_AGENT = 21;
constexpr uint32_t DYE_HERO = 4, DYE_INV = 7, DYE_HERO_INV = 8;
constexpr uint32_t DYE_EQUIP_BAG = 50, DYE_HERO_EQUIP = 60, DYE_BAG = 51, DYE_BAG_ITEM = 30;
constexpr uint32_t DYE_OWN_WEAPON = 1, DYE_HERO_WEAPON = 2, DYE_DYE = 3, DYE_LOOSE = 4,
                   DYE_FIXED = 5;

} // namespace

class GmDyeFeedTest : public CGameFeedTest {
protected:
    void Items(std::initializer_list<uint32_t> words) {
        Rec record(words.begin()[0]);
        for (const uint32_t* w = words.begin() + 1; w != words.end(); ++w)
            record.Word(*w);
        ASSERT_TRUE(Receive(record)) << std::hex << words.begin()[0];
    }
    void Add(uint32_t item, uint32_t type) {
        Items({0x15d, item, 100, type, 3, 0x1234, 0, 0, 0, 250});
    }
    void SetUp() override {
        CGameFeedTest::SetUp();
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(DYE_OWN_AGENT);
        Npc(DYE_HERO_AGENT, {1100, 1000}, gm_feed::GAME_FEED_OWN_TEAM);
        EXPECT_TRUE(Receive(
            Rec(0x72).Word(DYE_HERO).Word(1).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)));
        EXPECT_TRUE(
            Receive(Rec(0x71).Word(DYE_HERO).Word(DYE_HERO_AGENT).Word(DYE_HERO_INV).Word(0)));
        Items({0x143, DYE_INV, 0});
        Items({0x143, DYE_HERO_INV, 1});
        Items({0x13e, DYE_INV, ITEM_BAG_TYPE_EQUIP, 0, DYE_EQUIP_BAG, 9, 0});
        Items({0x13e, DYE_HERO_INV, ITEM_BAG_TYPE_EQUIP, 0, DYE_HERO_EQUIP, 9, 0});
        Add(DYE_BAG_ITEM, ITEM_TYPE_BAG);
        Items({0x13e, DYE_INV, ITEM_BAG_TYPE_BASIC, 0, DYE_BAG, 4, DYE_BAG_ITEM});
        Add(DYE_OWN_WEAPON, 2);
        Add(DYE_HERO_WEAPON, 2);
        Add(DYE_DYE, GM_DYE_ITEM_TYPE);
        Add(DYE_LOOSE, 2);
        Add(DYE_FIXED, 2);
        Items({0x13d, DYE_INV, DYE_OWN_WEAPON, DYE_EQUIP_BAG, 0});
        Items({0x13d, DYE_HERO_INV, DYE_HERO_WEAPON, DYE_HERO_EQUIP, 0});
        Items({0x13d, DYE_INV, DYE_DYE, DYE_BAG, 0});
        Items({0x13d, DYE_INV, DYE_FIXED, DYE_BAG, 1});
        ItemCliData fixed = *ItemCliGetData(DYE_FIXED);
        fixed.flags |= GM_DYE_ITEM_FLAG_NO_DYE;
        ItemCliTestSetData(DYE_FIXED, fixed);
        Clear();
    }
};

TEST_F(GmDyeFeedTest, OnlyTheOwnCharactersDyeableItemsCanBeDyed) {
    EXPECT_TRUE(GmDyeCanDye(DYE_OWN_WEAPON));
    EXPECT_FALSE(GmDyeCanDye(DYE_HERO_WEAPON)); // another character's inventory
    EXPECT_FALSE(GmDyeCanDye(DYE_DYE));         // a dye onto the preview
    EXPECT_FALSE(GmDyeCanDye(DYE_FIXED));       // flag 0x200
    EXPECT_FALSE(GmDyeCanDye(DYE_LOOSE));       // in no inventory
    EXPECT_FALSE(GmDyeCanDye(0));
    EXPECT_FALSE(GmDyeCanDye(999)); // unknown: logged
    EXPECT_NE(Logged().find("999"), std::string::npos);
}
