// The neighbours' stand-ins the game client state reads: items, gadgets, guilds, the
// friend list, cut-scenes and the mission client's settings.
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A null pointer becomes the text (null), because building a std::u16string from null is
// undefined; a missing name then fails its comparison with a readable value.
std::u16string StandInText(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        ItemCliTestReset();
        GadgetCliTestReset();
        GuildCliTestReset();
        FriendTestReset();
        CinematicCliTestSetRunning(false);
        MissionCliTestReset();
        MissionCliTestResetMore();
    }
};

TEST_F(StandInTest, ItemsReadBackTheirRecordsAndUnknownIdsHaveNone) {
    ItemCliTestAdd(7, 24, 3);
    ItemCliTestSetData(7, {4321, 24, 5, 0x1234, 0x10, ITEM_FLAG_COMPOSITE | ITEM_FLAG_DYED});
    ItemCliTestSetName(7, u"\x0108\x0101", nullptr);
    ItemCliTestAdd(8, 2, 1);
    ItemCliTestAdd(8, 3, 250); // a second add updates type and quantity

    const ItemCliData* data = ItemCliGetData(7);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->modelFileId, 4321u);
    EXPECT_EQ(data->type, 24);
    EXPECT_EQ(data->dye, 5);
    EXPECT_EQ(data->color, 0x1234);
    EXPECT_EQ(data->flags, ITEM_FLAG_COMPOSITE | ITEM_FLAG_DYED);
    EXPECT_EQ(ItemCliGetQuantity(7), 3u);
    EXPECT_EQ(StandInText(ItemCliGetName(7, 0, 1)), u"\x0108\x0101");
    EXPECT_EQ(ItemCliGetDescription(7, 255, 0), nullptr);
    EXPECT_EQ(ItemCliGetData(8)->type, 3);
    EXPECT_EQ(ItemCliGetQuantity(8), 250u);

    EXPECT_TRUE(ItemCliValidate(7));
    // 6 and 9 lie just outside the added ids 7 and 8. Unknown ids answer null, 0 or false and do
    // not assert.
    for (uint32_t unknown : {0u, 6u, 9u}) {
        EXPECT_FALSE(ItemCliValidate(unknown)) << unknown;
        EXPECT_EQ(ItemCliGetData(unknown), nullptr);
        EXPECT_EQ(ItemCliGetQuantity(unknown), 0u);
        EXPECT_EQ(ItemCliGetName(unknown, 0, 1), nullptr);
    }
}

TEST_F(StandInTest, AttackKindAndAltStanceComeFromTheItemsModifiers) {
    ItemCliTestAdd(1, 2, 1);
    ItemCliTestAdd(2, 2, 1);
    ItemCliTestSetModifier(2, 1, 99);
    ItemCliTestSetModifier(2, ITEM_MODIFIER_ATTACK_KIND, 3);
    ItemCliTestSetModifier(2, ITEM_MODIFIER_ALT_STANCE, 0);
    // 14 is the answer without the modifier. Item 1 has no modifiers and item 5 was never added,
    // so this value cannot tell the two cases apart.
    EXPECT_EQ(ItemCliGetAttackKind(1), 14u);
    EXPECT_FALSE(ItemCliIsAltStance(1));
    EXPECT_EQ(ItemCliGetAttackKind(2), 3u);
    EXPECT_TRUE(ItemCliIsAltStance(2)); // the modifier's presence, whatever its value
    EXPECT_EQ(ItemCliGetAttackKind(5), 14u);
    EXPECT_FALSE(ItemCliIsAltStance(5));
}

TEST_F(StandInTest, EquippedItemsOfTheOwnInventoryOnly) {
    bool shown = true;
    EXPECT_EQ(ItemCliGetPlayerInventoryId(), 0u);
    // No inventory is set yet, so asking for the own id 0 finds nothing. shown starts as true, so
    // the false proves that the call writes it even for an empty slot.
    EXPECT_EQ(ItemCliInventoryGetEquipped(0, 0, &shown), 0u);
    EXPECT_FALSE(shown);
    ItemCliTestSetInventory(40);
    ItemCliTestEquip(0, 11, true);
    ItemCliTestEquip(8, 12, false);
    EXPECT_EQ(ItemCliGetPlayerInventoryId(), 40u);
    EXPECT_EQ(ItemCliInventoryGetEquipped(40, 0, &shown), 11u);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ItemCliInventoryGetEquipped(40, 8, &shown), 12u);
    EXPECT_FALSE(shown);
    EXPECT_EQ(ItemCliInventoryGetEquipped(40, 1, nullptr), 0u);
    // The id must match the own inventory: slot 0 holds item 11 in 40, yet the same slot of 41
    // gives 0.
    EXPECT_EQ(ItemCliInventoryGetEquipped(41, 0, &shown), 0u);
    EXPECT_DEATH(ItemCliInventoryGetEquipped(40, 9, &shown), "slot < 9");
}

TEST_F(StandInTest, GadgetNamesPreferTheAgentsOwn) {
    GadgetCliTestDescribe(2, 5000, 1, 7, u"Chest");
    GadgetCliTestDescribe(2, 5001, 0, 8, u""); // an empty name keeps the old one
    GadgetCliTestSetAgent(30, 2, nullptr);
    GadgetCliTestSetAgent(31, 2, u"Lever");
    GadgetCliTestSetAgent(32, 0, nullptr);

    // Describing only index 2 grew the table to records 0, 1 and 2, which makes 3 the first index
    // refused below.
    ASSERT_EQ(GadgetCliGetCount(), 3u);
    const GadgetCliGadget* gadget = GadgetCliGetData(2);
    EXPECT_EQ(gadget->value, 5001u);
    EXPECT_EQ(gadget->flags, 0u);
    EXPECT_EQ(gadget->kind, 8);
    EXPECT_EQ(StandInText(gadget->name), u"Chest");
    EXPECT_EQ(GadgetCliGetData(0)->value, 0u); // grown records are zero

    // The agent's own name wins over its gadget's. Agent 30 has none and falls back to Chest, 32
    // points at the zeroed record 0 and so has neither, and 33 was never set.
    EXPECT_EQ(StandInText(GadgetCliAgentGetName(30)), u"Chest");
    EXPECT_EQ(StandInText(GadgetCliAgentGetName(31)), u"Lever");
    EXPECT_EQ(GadgetCliAgentGetName(32), nullptr);
    EXPECT_EQ(GadgetCliAgentGetName(33), nullptr);
    EXPECT_DEATH(GadgetCliGetData(3), "index < m_count");
}

TEST_F(StandInTest, GuildTagsTabardsFlagsAndValues) {
    const GuildCliTabard cape = {{1, 2, 3, 4, 5, 6, 7}};
    // The third argument is the guild's level, and 20 is the lowest that shows a tabard: guild 5
    // has one, guild 6 at 19 has none. Tags keep four characters, so ABCDE reads back as ABCD.
    GuildCliTestDescribe(5, u"ABCDE", 20, cape, 1, 77);
    GuildCliTestDescribe(6, u"XY", 19, cape, 2, 88);
    GuildCliTestSetOwnGuild(5);

    EXPECT_EQ(GuildCliGetOwnGuildId(), 5u);
    EXPECT_EQ(StandInText(GuildCliGuildGetTag(5)), u"ABCD");
    EXPECT_EQ(StandInText(GuildCliGuildGetTag(0)), u"ABCD"); // 0 names the own guild
    EXPECT_EQ(GuildCliGuildGetTag(9), nullptr);
    ASSERT_NE(GuildCliGuildGetTabard(5), nullptr);
    EXPECT_EQ(GuildCliGuildGetTabard(5)->word[6], 7u);
    EXPECT_EQ(GuildCliGuildGetTabard(6), nullptr); // level 19
    EXPECT_EQ(GuildCliGuildGetTabard(9), nullptr);
    EXPECT_TRUE(GuildCliGuildIsAllied(5));
    EXPECT_FALSE(GuildCliGuildIsAllied(6));
    EXPECT_TRUE(GuildCliGuildIsAllied(0)); // 0 names the own guild
    EXPECT_EQ(GuildCliGuildGetValue(5), 77u);
    EXPECT_EQ(GuildCliGuildGetValue(6), 88u);
    // Here 0 does not stand for the own guild as it does for the tag: guild 5 has the value 77,
    // but id 0 gives 0.
    EXPECT_EQ(GuildCliGuildGetValue(0), 0u);
    EXPECT_EQ(GuildCliGuildGetValue(9), 0u);
}

TEST_F(StandInTest, OnlyIgnoredNamesAreIgnored) {
    FriendTestSet(u"Ann", FRIEND_CATEGORY_IGNORED);
    FriendTestSet(u"Bob", FRIEND_CATEGORY_FRIEND);
    EXPECT_TRUE(FriendIsIgnored(u"Ann"));
    EXPECT_FALSE(FriendIsIgnored(u"ann"));
    EXPECT_FALSE(FriendIsIgnored(u"Bob"));
    EXPECT_FALSE(FriendIsIgnored(u"Cid"));
    EXPECT_FALSE(FriendIsIgnored(nullptr));
    // Setting a name again replaces its category, so Ann stops being ignored.
    FriendTestSet(u"Ann", FRIEND_CATEGORY_FRIEND);
    EXPECT_FALSE(FriendIsIgnored(u"Ann"));
}

TEST_F(StandInTest, CutScenesAndMissionSettings) {
    EXPECT_FALSE(CinematicCliIsRunning());
    CinematicCliTestSetRunning(true);
    EXPECT_TRUE(CinematicCliIsRunning());

    EXPECT_EQ(MissionCliGetMission(), MISSION_ID_NONE);
    EXPECT_EQ(MissionCliGetMissionType(), 0u);
    EXPECT_FALSE(MissionCliIsObserver());
    EXPECT_FALSE(MissionCliIsAltContentRegion());
    MissionCliTestSetObserver(true);
    MissionCliTestSetAltContent(true);
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_TRUE(MissionCliIsAltContentRegion());

    // The second argument is the answer when the key has no stored value. A stored value wins even
    // when it is 0, so CostumeRefreshFix goes from the default 1 to 0, and MsgQueueFlushMs gives
    // 30 rather than 16.
    EXPECT_EQ(MissionCliConfigGetValue("CostumeRefreshFix", 1), 1u);
    MissionCliTestSetConfigValue("CostumeRefreshFix", 0);
    MissionCliTestSetConfigValue("MsgQueueFlushMs", 30);
    EXPECT_EQ(MissionCliConfigGetValue("CostumeRefreshFix", 1), 0u);
    EXPECT_EQ(MissionCliConfigGetValue("MsgQueueFlushMs", 16), 30u);
    EXPECT_EQ(MissionCliConfigGetValue("Gamepad", 0), 0u);
}

TEST_F(StandInTest, TeamsOfAGameMap) {
    const GuildCliTabard cape = {{9, 8, 7, 6, 5, 4, 3}};
    GuildCliTestDescribe(5, u"T", 25, cape, 0, 0);
    GuildCliTestDescribe(6, u"L", 10, cape, 0, 0);
    // The arguments are team, colour and guild. The tabard is found through the guild, so team 1
    // shows guild 5's cape, while team 3 has guild 0 and no tabard.
    MissionCliTestSetTeamInfo(1, 3, 5);
    MissionCliTestSetTeamInfo(2, 4, 6);
    MissionCliTestSetTeamInfo(3, 0, 0);
    // This has to run before the map is set, as the team count asserts a game map. The death test
    // makes the call in a child process, so the test itself goes on.
    EXPECT_DEATH(MissionCliTeamGetCount(), "context->map == MISSION_MAP_GAME");
    MissionCliTestSetMap(MISSION_MAP_GAME);
    MissionCliTestSetTeamCount(3);
    EXPECT_EQ(MissionCliTeamGetCount(), 3u);
    EXPECT_EQ(MissionCliTeamGetColor(1), 3u);
    EXPECT_EQ(MissionCliTeamGetColor(9), 0u);
    ASSERT_NE(MissionCliTeamGetTabard(1), nullptr);
    EXPECT_EQ(MissionCliTeamGetTabard(1)->word[0], 9u);
    EXPECT_EQ(MissionCliTeamGetTabard(2), nullptr); // its guild is below level 20
    EXPECT_EQ(MissionCliTeamGetTabard(3), nullptr);
    EXPECT_EQ(MissionCliTeamGetTabard(9), nullptr);
}

} // namespace
