// The item actions over items, bags and heroes fed as the server feeds them: the masks,
// the inventory-agent mapping, use on an agent, and moves into bags with the game
// messages they send and the sounds they play.
#include "GameFeeder.h"

#include "Kv/Char/CharMsg.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewInputItem.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

constexpr AgentId IT_OWN_AGENT = 1;
constexpr AgentId IT_HERO_AGENT = 21;
constexpr AgentId IT_STRANGER = 22; // a hero of nobody's here: no activated record
constexpr uint32_t IT_HERO = 4;
constexpr uint32_t IT_INV = 7, IT_HERO_INV = 8, IT_LOOSE_INV = 9;
constexpr uint32_t IT_EQUIP_BAG = 50, IT_BAG_A = 51, IT_BAG_B = 52, IT_HERO_EQUIP = 60;
// Items: a weapon on the own character, one on the hero, a stack of 10 in bag A, the bag
// items of bags A (holding the stack) and B (empty), and a weapon in bag B.
constexpr uint32_t IT_OWN_WEAPON = 1, IT_HERO_WEAPON = 2, IT_STACK = 3, IT_BAG_ITEM_A = 30,
                   IT_BAG_ITEM_B = 31;
constexpr uint32_t IT_WEAPON_TYPE = 2;

std::vector<uint32_t> g_itemSounds;

class GmItemHelpersTest : public CGameFeedTest {
protected:
    using V = std::vector<uintptr_t>;
    using W = std::vector<uint32_t>;

    void SetUp() override {
        CGameFeedTest::SetUp();
        CharMsgTestSetSend(gm_test::SentValues);
        ItemCliTestSetSendProc(gm_test::Sent);
        GmItemTestSetSoundProc([](uint32_t fileId) { g_itemSounds.push_back(fileId); });
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(IT_OWN_AGENT);
        Npc(IT_HERO_AGENT, {1100, 1000}, gm_feed::GAME_FEED_OWN_TEAM);
        EXPECT_TRUE(Receive(
            Rec(0x72).Word(IT_HERO).Word(1).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)));
        EXPECT_TRUE(Receive(Rec(0x71).Word(IT_HERO).Word(IT_HERO_AGENT).Word(IT_HERO_INV).Word(0)));
        Npc(IT_STRANGER, {1200, 1000}, 0x300);
        Items({0x143, IT_INV, 0});
        Items({0x143, IT_HERO_INV, 1});
        Items({0x143, IT_LOOSE_INV, 1});
        Items({0x13e, IT_INV, ITEM_BAG_TYPE_EQUIP, 0, IT_EQUIP_BAG, 9, 0});
        Items({0x13e, IT_HERO_INV, ITEM_BAG_TYPE_EQUIP, 0, IT_HERO_EQUIP, 9, 0});
        Add(IT_BAG_ITEM_A, ITEM_TYPE_BAG);
        Add(IT_BAG_ITEM_B, ITEM_TYPE_BAG);
        Items({0x13e, IT_INV, ITEM_BAG_TYPE_BASIC, 0, IT_BAG_A, 4, IT_BAG_ITEM_A});
        Items({0x13e, IT_INV, ITEM_BAG_TYPE_BASIC, 1, IT_BAG_B, 4, IT_BAG_ITEM_B});
        Add(IT_OWN_WEAPON, IT_WEAPON_TYPE);
        Add(IT_HERO_WEAPON, IT_WEAPON_TYPE);
        // A stack of 10 (the quantity comes with full detail).
        Rec stack(0x160);
        for (uint32_t w : {IT_STACK, 100u, 11u, 3u, 0x1234u, 0u, 0u, 0u, 250u, 77u, 10u})
            stack.Word(w);
        stack.Text(u"", 64).Word(0);
        for (uint32_t i = 0; i < ITEM_CLI_CODE_MAX; ++i)
            stack.Word(0);
        ASSERT_TRUE(Receive(stack));
        Items({0x13d, IT_INV, IT_OWN_WEAPON, IT_EQUIP_BAG, 0});
        Items({0x13d, IT_HERO_INV, IT_HERO_WEAPON, IT_HERO_EQUIP, 0});
        Items({0x13d, IT_INV, IT_STACK, IT_BAG_A, 2});
        Clear();
        g_itemSounds.clear();
    }
    void TearDown() override {
        GmItemTestSetSoundProc(nullptr);
        ItemCliTestSetSendProc(nullptr);
        CharMsgTestSetSend(nullptr);
        CGameFeedTest::TearDown();
    }
    void Items(std::initializer_list<uint32_t> words) {
        Rec record(words.begin()[0]);
        for (const uint32_t* w = words.begin() + 1; w != words.end(); ++w)
            record.Word(*w);
        ASSERT_TRUE(Receive(record)) << std::hex << words.begin()[0];
    }
    void Add(uint32_t item, uint32_t type) {
        Items({0x15d, item, 100, type, 3, 0x1234, 0, 0, 0, 250});
    }
    static std::vector<V> CharSent() { return gm_test::R().values; }
    std::vector<W> ItemSent() const {
        std::vector<W> out;
        for (uint32_t i = 0; i < gm_test::R().sent.size(); ++i)
            out.push_back(SentWords(i));
        return out;
    }
};

TEST(GmItemHelpersMaskTest, MasksTestTheirGroupOfSlots) {
    const struct {
        uint32_t mask;
        bool slots2To8, slots0To1;
    } cases[] = {
        {0, false, false},    {1, false, true},    {2, false, true},
        {3, false, true},     {4, true, false},    {0x100, true, false},
        {0x1FC, true, false}, {0x1FF, true, true}, {0x101, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GmItemEquipMaskTestSlots2To8(c.mask), c.slots2To8) << std::hex << c.mask;
        EXPECT_EQ(GmItemEquipMaskTestSlots0To1(c.mask), c.slots0To1) << std::hex << c.mask;
    }
}

TEST(GmItemMaskDeathTest, AMaskPastTheNineSlotsIsAProgrammerError) {
    EXPECT_DEATH(GmItemEquipMaskTestSlots0To1(0x200),
                 "equipMask == \\(equipMask & EQUIP_MASK_ALL\\)");
    EXPECT_DEATH(GmItemEquipMaskTestSlots2To8(0x201),
                 "equipMask == \\(equipMask & EQUIP_MASK_ALL\\)");
}

TEST_F(GmItemHelpersTest, InventoriesMapToTheirAgentsBothWays) {
    EXPECT_EQ(GmItemInventoryToAgent(IT_INV), IT_OWN_AGENT);
    EXPECT_EQ(GmItemInventoryToAgent(IT_HERO_INV), IT_HERO_AGENT);
    EXPECT_EQ(GmItemInventoryToAgent(IT_LOOSE_INV), 0u);
    EXPECT_EQ(GmItemInventoryToAgent(999), 0u);
    EXPECT_EQ(GmItemAgentToInventory(IT_OWN_AGENT), IT_INV);
    EXPECT_EQ(GmItemAgentToInventory(IT_HERO_AGENT), IT_HERO_INV);
    EXPECT_EQ(GmItemAgentToInventory(IT_STRANGER), 0u);
}

TEST_F(GmItemHelpersTest, UseOnAnAgentPlaysTheUseSoundAndSendsTheOwnOrHeroRequest) {
    GmItemUseOnAgent(IT_STACK, IT_OWN_AGENT);
    GmItemUseOnAgent(IT_STACK, IT_HERO_AGENT);
    EXPECT_EQ(CharSent(), (std::vector<V>{{0x2f, IT_STACK}, {0x30, IT_HERO_AGENT, IT_STACK}}));
    EXPECT_EQ(g_itemSounds, (W{GM_ITEM_SOUND_USE, GM_ITEM_SOUND_USE}));
    EXPECT_TRUE(ItemSent().empty());
}

// Each path of a move into a bag ends in one request, or none for a bag in use.
TEST_F(GmItemHelpersTest, MovesIntoABagTakeTheRightRequest) {
    // Bag A holds the stack: it stays, without request or sound.
    GmItemMoveToBag(IT_BAG_ITEM_A, 1, 1, 0);
    EXPECT_TRUE(ItemSent().empty());
    EXPECT_TRUE(CharSent().empty());
    EXPECT_TRUE(g_itemSounds.empty());
    // Bag B is empty: the bag-move request, the target slot passed through (255 too).
    GmItemMoveToBag(IT_BAG_ITEM_B, 1, 0, GM_ITEM_SLOT_ANY);
    // Part of the stack, then the whole stack.
    GmItemMoveToBag(IT_STACK, 3, 1, 1);
    GmItemMoveToBag(IT_STACK, 10, 1, 2);
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x7c, IT_BAG_ITEM_B, IT_BAG_A, GM_ITEM_SLOT_ANY + 1},
                                          {0x74, IT_STACK, 3, IT_BAG_B, 1},
                                          {0x71, IT_STACK, IT_BAG_B, 2}}));
    EXPECT_TRUE(g_itemSounds.empty());
    EXPECT_TRUE(CharSent().empty());
}

// An equipped item comes off its owner: the own character's or the hero's unequip, the
// unequip sound once, the bag slot turned into the bag's id.
TEST_F(GmItemHelpersTest, AnEquippedItemIsUnequippedByItsOwner) {
    GmItemMoveToBag(IT_OWN_WEAPON, 1, 1, GM_ITEM_SLOT_ANY);
    EXPECT_EQ(CharSent(), (std::vector<V>{{0x4e, 0, IT_BAG_B, GM_ITEM_SLOT_ANY}}));
    EXPECT_EQ(g_itemSounds, (W{GM_ITEM_SOUND_UNEQUIP}));
    Clear();
    g_itemSounds.clear();
    GmItemMoveToBag(IT_HERO_WEAPON, 1, 0, 3);
    EXPECT_EQ(CharSent(), (std::vector<V>{{0x4f, IT_HERO_AGENT, 0, IT_BAG_A, 3}}));
    EXPECT_EQ(g_itemSounds, (W{GM_ITEM_SOUND_UNEQUIP}));
    EXPECT_TRUE(ItemSent().empty());
    // Directly by agent: an empty bag slot and -1 both give bag id 0.
    Clear();
    GmItemAgentEquip(IT_OWN_AGENT, 0, 5, 0);
    GmItemAgentEquip(IT_HERO_AGENT, 0, -1, 0);
    EXPECT_EQ(CharSent(), (std::vector<V>{{0x4e, 0, 0, 0}, {0x4f, IT_HERO_AGENT, 0, 0, 0}}));
}

// The windows' item requests to the view: ids the server no longer knows are logged and
// dropped before they reach the item actions' assertions.
TEST_F(GmItemHelpersTest, TheViewCarriesOutTheWindowsItemRequests) {
    using ::testing::HasSubstr;
    const auto send = [](uint32_t msg, std::initializer_list<uint32_t> words) {
        EXPECT_TRUE(GmViewOnHeroItemMessage(0, msg, std::vector<uint32_t>(words).data()));
    };
    send(UI_MSG_ITEM_USE_ON_AGENT, {IT_STACK, IT_HERO_AGENT});
    send(UI_MSG_ITEM_USE_ON_AGENT, {77, IT_HERO_AGENT});
    send(UI_MSG_ITEM_USE_ON_AGENT, {IT_STACK, IT_STRANGER});
    EXPECT_EQ(CharSent(), (std::vector<V>{{0x30, IT_HERO_AGENT, IT_STACK}}));
    EXPECT_THAT(Logged(), HasSubstr("item 77 on agent 21"));
    // Moves: the whole stack; a bag slot past the bags, nothing.
    send(UI_MSG_ITEM_MOVE, {IT_STACK, 1, GM_ITEM_SLOT_ANY, 0});
    send(UI_MSG_ITEM_MOVE, {IT_STACK, ITEM_BAG_SLOTS, 0, 0});
    send(UI_MSG_ITEM_MOVE, {77, 1, 0, 0});
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x71, IT_STACK, IT_BAG_B, GM_ITEM_SLOT_ANY}}));
    const std::string log = Logged();
    EXPECT_THAT(log, HasSubstr("item 3 into bag slot 21"));
    EXPECT_THAT(log, HasSubstr("item 77 into bag slot 1"));
    // The salvage selection and the upgrade's words are kept; the upgrade's target goes to
    // the item client with its inventory.
    Clear();
    send(UI_MSG_ITEM_KIT_SELECT, {IT_STACK, 30});
    EXPECT_EQ(W(GmViewGetPendingKit(), GmViewGetPendingKit() + 2), (W{IT_STACK, 30}));
    send(UI_MSG_ITEM_UPGRADE, {9, 2, IT_OWN_WEAPON, IT_STACK});
    EXPECT_EQ(W(GmViewGetPendingUpgrade(), GmViewGetPendingUpgrade() + 4),
              (W{IT_OWN_WEAPON, 2, 0, IT_STACK}));
    send(UI_MSG_ITEM_UPGRADE, {9, 2, 77, IT_STACK});
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x7f, IT_INV, IT_OWN_WEAPON}}));
    EXPECT_THAT(Logged(), HasSubstr("upgrade of item 77"));
    EXPECT_FALSE(GmViewOnHeroItemMessage(0, UI_MSG_ITEM_EQUIP_AGENT, nullptr));
}

class GmItemHelpersDeathTest : public GmItemHelpersTest {};

TEST_F(GmItemHelpersDeathTest, ArgumentsOutsideTheRulesAreProgrammerErrors) {
    EXPECT_DEATH(GmItemUseOnAgent(IT_STACK, IT_STRANGER),
                 "neither the controlled agent nor a hero");
    EXPECT_DEATH(GmItemMoveToBag(IT_STACK, 1, ITEM_BAG_SLOTS, 0), "targetBag < ITEM_BAG_SLOTS");
    EXPECT_DEATH(GmItemMoveToBag(IT_STACK, 0, 0, 0), "quantity");
    EXPECT_DEATH(GmItemMoveToBag(77, 1, 0, 0), "ItemCliValidate\\(sourceItemId\\)");
    EXPECT_DEATH(GmItemMoveToBag(IT_OWN_WEAPON, 2, 0, 0), "quantity == sourceQuantityTotal");
}

} // namespace
