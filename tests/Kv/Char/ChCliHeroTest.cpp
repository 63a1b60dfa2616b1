// The hero pool, activated heroes and pets, with their UI messages, the hero look taken
// from the player's equipment and costumes, and the character client's reads of them.
#include "ChCliTestFixture.h"

#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Const/ConstCostume.h"
#include "Kv/Const/ConstHero.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using char_test::Broadcast;
using char_test::Received;
using char_test::U16;

// SetUp subscribes the recording frame to each of these codes. A new code needs both an entry here
// and a case in HeroRecordProc; without the case it would take the default branch and leave no
// record.
constexpr uint32_t s_heroCodes[] = {
    UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_ADDED,  UI_MSG_HERO_AI_MODE,    UI_MSG_HERO_DEACTIVATED,
    UI_MSG_HERO_DISABLED,  UI_MSG_HERO_ENABLED, UI_MSG_HERO_VALUE,     UI_MSG_HERO_TARGET,
    UI_MSG_HERO_MOVE_POINT, UI_MSG_PET_ADDED,  UI_MSG_PET_REMOVED,     UI_MSG_PET_AI_MODE,
    UI_MSG_PET_TARGET,     UI_MSG_PET_NAME,
};

// Records as {hero, agent, changed field}; pet payloads as their words.
int HeroRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The payload fields are copied out while the message is handled, because the records behind
    // param go on changing. Hero 5 is recorded with flags 0 when added, although its entry has
    // flags 1 after the later disable.
    Broadcast broadcast = {hdr->msgId, {}};
    const auto* words = static_cast<const uint32_t*>(param);
    switch (hdr->msgId) {
    case UI_MSG_HERO_ACTIVATED:
    case UI_MSG_HERO_DEACTIVATED: {
        const auto* record = static_cast<const HeroActivated*>(param);
        broadcast.words = {record->hero, record->agent, record->inventoryId};
        break;
    }
    case UI_MSG_HERO_AI_MODE:
    case UI_MSG_HERO_TARGET: {
        const auto* record = static_cast<const HeroActivated*>(param);
        // Both messages carry the same record type, so the message id picks which changed field
        // becomes the third word.
        broadcast.words = {record->hero, record->agent,
                           hdr->msgId == UI_MSG_HERO_AI_MODE ? record->aiMode : record->targetAgent};
        break;
    }
    case UI_MSG_HERO_ADDED:
    case UI_MSG_HERO_DISABLED:
    case UI_MSG_HERO_ENABLED:
    case UI_MSG_HERO_VALUE: {
        const auto* entry = static_cast<const HeroPoolEntry*>(param);
        broadcast.words = {entry->hero, entry->flags, entry->value4};
        break;
    }
    case UI_MSG_HERO_MOVE_POINT:
        // The coordinates are floats in the payload and are kept here as raw words, so
        // expectations must wrap them in Bits.
        broadcast.words = {words[0], words[1], words[2], words[3], words[4]};
        break;
    case UI_MSG_PET_ADDED:
    case UI_MSG_PET_AI_MODE:
    case UI_MSG_PET_TARGET:
        broadcast.words = {words[0], words[1]};
        break;
    case UI_MSG_PET_REMOVED:
    case UI_MSG_PET_NAME:
        // For these two messages param is the agent id itself and not a pointer. It must be
        // converted, and reading words[0] here would dereference a small integer.
        broadcast.words = {uint32_t(reinterpret_cast<uintptr_t>(param))};
        break;
    default:
        // Messages outside the list pass through unrecorded, so the frame's other traffic can't
        // disturb the exact comparisons of Received.
        return FrameDefProc(hdr, param, result);
    }
    Received().push_back(broadcast);
    return FrameDefProc(hdr, param, result);
}

void Item(uint32_t item, const ItemCliData& data) {
    // The item is added under its id before its data is set, and both calls take the type from the
    // same data so that they agree.
    ItemCliTestAdd(item, data.type, 1);
    ItemCliTestSetData(item, data);
}

uint32_t Bits(float value) {
    // Copying the bytes keeps the exact representation, where a numeric cast would drop the
    // fraction: 12.5f gives 0x41480000, not 12.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Adds a clean item state and a recording frame to the character client fixture. Tests compare
// Received for messages and m_log for errors, and clear either one when earlier steps would get in
// the way.
class CharCliHeroTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        ItemCliTestReset();
        m_heroFrame = FrameCreate(0, 0, 0, HeroRecordProc, nullptr, nullptr);
        for (uint32_t id : s_heroCodes)
            FrameSubscribe(m_heroFrame, id);
    }
    void TearDown() override {
        // Torn down in the reverse order of SetUp: the item state goes first, while the base
        // fixture still stands.
        ItemCliTestReset();
        CharCliTest::TearDown();
    }
    // Adds a hero at level 10 with no look. The filler numbers differ from each other, so a
    // mixed-up field would show: the 4 comes back as value4 in the pool messages. A disabled value
    // of 1 appears there as flags 1.
    static void Pool(uint32_t hero, uint32_t disabled = 0) {
        HeroDataAdd(hero, 10, 1, 2, 3, 4, 5, disabled, nullptr);
    }
    FrameId m_heroFrame = 0;
};

TEST_F(CharCliHeroTest, PoolActivationAndCommandsWithTheirMessages) {
    Pool(5);
    // Added after hero 5 and already disabled, which sets up both the enumeration order check and
    // the later HeroEnable.
    Pool(2, 1);
    HeroActivate(5, 40, 700, 1);
    HeroSetAiMode(40, 2);
    HeroSetTarget(40, 41);
    HeroSetAiMode(41, 2); // not a hero: nothing
    CommandMoveToPoint(40, 12.5f, -3.0f, 4);
    // The level reaches the pool entry although the call names the agent. None of the subscribed
    // messages reports it, so the list below has no entry for it.
    HeroSetLevel(40, 15);
    HeroDisable(5);
    HeroEnable(2);
    HeroSetValue(5, 77);
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(CharCliHeroGetPoolCount(), 2u);
    EXPECT_EQ(CharCliHeroGetActivatedCount(), 1u);
    const HeroPoolEntry* entry = CharCliHeroFindData(5);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->agent, 40u);
    EXPECT_EQ(entry->level, 15u);
    EXPECT_TRUE(CharCliHeroIsDisabled(5));
    EXPECT_FALSE(CharCliHeroIsDisabled(2));
    // A hero that was never pooled counts as not disabled, so false doesn't prove that the hero is
    // available.
    EXPECT_FALSE(CharCliHeroIsDisabled(9));
    const HeroActivated* active = CharCliHeroFindActivated(40);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->movePoint.x, 12.5f);
    EXPECT_EQ(active->movePoint.plane, 4u);
    // Pool enumeration in hero order.
    uint32_t index = 0;
    // The index starts at 0 and is advanced by each call; the third call finds nothing more and
    // returns null.
    EXPECT_EQ(CharCliHeroEnumPool(&index)->hero, 2u);
    EXPECT_EQ(CharCliHeroEnumPool(&index)->hero, 5u);
    EXPECT_EQ(CharCliHeroEnumPool(&index), nullptr);
    // The hero agent's name is the hero's own.
    EXPECT_EQ(U16(CharCliAgentGetName(40)), U16(TextEncodeId(ConstHeroGetClientData(5)->name)));

    HeroDeactivate(40);
    EXPECT_EQ(CharCliHeroFindActivated(40), nullptr);
    // Deactivation ends the link to the agent but leaves the pool entry in place, with agent 0.
    EXPECT_EQ(CharCliHeroFindData(5)->agent, 0u);
    // The order is checked as well as the content. The value message for hero 5 still has flags 1
    // from the disable before it, and the deactivation still carries agent 40 and inventory 700.
    EXPECT_EQ(Received(),
              (std::vector<Broadcast>{{UI_MSG_HERO_ADDED, {5, 0, 4}},
                                      {UI_MSG_HERO_ADDED, {2, 1, 4}},
                                      {UI_MSG_HERO_ACTIVATED, {5, 40, 700}},
                                      {UI_MSG_HERO_AI_MODE, {5, 40, 2}},
                                      {UI_MSG_HERO_TARGET, {5, 40, 41}},
                                      {UI_MSG_HERO_MOVE_POINT, {40, Bits(12.5f), Bits(-3.0f), 4, 0}},
                                      {UI_MSG_HERO_DISABLED, {5, 1, 4}},
                                      {UI_MSG_HERO_ENABLED, {2, 0, 4}},
                                      {UI_MSG_HERO_VALUE, {5, 1, 77}},
                                      {UI_MSG_HERO_DEACTIVATED, {5, 40, 700}}}));
    // Reactivation and removal of the agent: silent when it was no hero.
    Received().clear();
    // Hero 5 is still disabled at this point, and activation under a new agent works all the same.
    HeroActivate(5, 42, 1, 0);
    CharCliAgentRemoveSubModules(42);
    CharCliAgentRemoveSubModules(43);
    EXPECT_EQ(Received(), (std::vector<Broadcast>{{UI_MSG_HERO_ACTIVATED, {5, 42, 1}},
                                                  {UI_MSG_HERO_DEACTIVATED, {5, 42, 1}}}));
    CharCliReset();
    EXPECT_EQ(CharCliHeroGetPoolCount(), 0u);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CharCliHeroTest, EveryHeroProblemIsLoggedAndChangesNothing) {
    Pool(5);
    HeroActivate(5, 40, 700, 1);
    // Drops the messages of the setup, so that the emptiness check after the loop speaks for the
    // failing calls alone.
    Received().clear();
    m_log.Take();
    struct Case {
        // A plain function pointer, so the lambdas in the table can't capture anything and must
        // use constants.
        void (*run)();
        const char* log;
    };
    // The three HeroActivate cases fix the order of its checks. Hero 6 on agent 40 fails both as a
    // taken agent and as an unpooled hero, and the taken agent is what gets logged. Agent 41 is
    // free, so there the pool lookup fails for hero 6, and hero 5 is refused for being active as
    // agent 40.
    const Case cases[] = {
        {[] { Pool(5); }, "Error: HeroDataAdd (hero 5, level 10): Hero already added\n"},
        {[] { Pool(HEROES); },
         "Error: HeroDataAdd (hero 38, level 10): hero < HEROES && hero != HERO_UNUSED\n"},
        {[] { Pool(HERO_UNUSED); },
         "Error: HeroDataAdd (hero 0, level 10): hero < HEROES && hero != HERO_UNUSED\n"},
        {[] { HeroActivate(6, 40, 1, 2); },
         "Error: HeroActivate (hero 6, agent 40, inventoryId 1, aiMode 2): Hero already activated\n"},
        {[] { HeroActivate(6, 41, 1, 2); },
         "Error: HeroActivate (hero 6, agent 41, inventoryId 1, aiMode 2): charHeroData\n"},
        {[] { HeroActivate(5, 41, 1, 2); },
         "Error: HeroActivate (hero 5, agent 41, inventoryId 1, aiMode 2): hero active as agent 40\n"},
        {[] { HeroDeactivate(41); }, "Error: HeroDeactivate (agent 41): Hero not activated\n"},
        {[] { HeroDisable(6); }, "Error: HeroDisable (hero 6): Hero not in hero pool\n"},
        {[] { HeroEnable(6); }, "Error: HeroEnable (hero 6): Hero not in hero pool\n"},
        {[] { HeroSetValue(6, 3); }, "Error: HeroSetValue (hero 6, value 3): Hero not in hero pool\n"},
        {[] { HeroSetLook(6, 1); }, "Error: HeroSetLook (hero 6, lookFlags 1): Hero not in hero pool\n"},
        {[] { CommandMoveToPoint(41, 1.5f, 2.0f, 0); },
         "Error: CommandMoveToPoint (agent 41, point 1.500000, 2.000000): Hero not activated\n"},
    };
    for (const Case& c : cases) {
        c.run();
        // Take also empties the log, so each case is compared with its own line only.
        EXPECT_EQ(m_log.Take(), c.log);
    }
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(CharCliHeroGetPoolCount(), 1u);
    EXPECT_EQ(CharCliHeroGetActivatedCount(), 1u);
    // The last hero id is pooled.
    Pool(HEROES - 1);
    // HEROES is 38, as the logged case shows, so 37 is the highest id accepted.
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_TRUE(CharCliHeroFindData(HEROES - 1));
}

TEST_F(CharCliHeroTest, PetsAndTheMessagesTheyShareWithHeroes) {
    Pool(5);
    HeroActivate(5, 40, 700, 1);
    PetAdd(40, 1, u"Rex", 3, 4, 0); // a hero that is also a pet
    PetAdd(50, 1, u"Tib", 3, 4, 1);
    Received().clear();
    // The AI mode and target of an agent that is both reach both records.
    HeroSetAiMode(40, 2);
    PetSetAiMode(40, 2);
    // Agent 50 is a pet but no hero, so this call sends nothing and only the PetSetTarget after it
    // appears in the list.
    HeroSetTarget(50, 9);
    PetSetTarget(50, 9);
    PetRename(50, u"Tobi");
    PetRemove(40);
    EXPECT_EQ(Received(), (std::vector<Broadcast>{{UI_MSG_HERO_AI_MODE, {5, 40, 2}},
                                                  {UI_MSG_PET_AI_MODE, {40, 2}},
                                                  {UI_MSG_PET_TARGET, {50, 9}},
                                                  {UI_MSG_PET_NAME, {50}},
                                                  {UI_MSG_PET_REMOVED, {40}}}));
    PetRecord pet = {};
    // The caller's record is filled and the result tells whether the pet exists; agent 40 gives
    // false after its removal.
    ASSERT_TRUE(CharCliPetGetData(50, &pet));
    EXPECT_EQ(U16(pet.name), u"Tobi");
    EXPECT_EQ(pet.targetAgent, 9u);
    EXPECT_EQ(pet.owner, 1u);
    EXPECT_FALSE(CharCliPetGetData(40, &pet));
    uint32_t index = 0;
    EXPECT_TRUE(CharCliPetEnum(&index, &pet));
    EXPECT_EQ(pet.agent, 50u);
    EXPECT_FALSE(CharCliPetEnum(&index, &pet));

    // Empties the log so that the comparison below holds just the four failures, joined in call
    // order.
    m_log.Take();
    PetAdd(50, 1, u"x", 0, 0, 3);
    PetRemove(40);
    PetRename(40, u"x");
    PetAdd(CHAR_CLI_AGENT_LIMIT, 1, u"x", 0, 0, 3);
    EXPECT_EQ(m_log.Take(), "Error: PetAdd (agent 50, aiMode 3): Pet already added\n"
                            "Error: PetRemove (agent 40): Pet not added\n"
                            "Error: PetRename (agent 40): Pet data not reported\n"
                            "Error: PetAdd (agent 1048576, aiMode 3): agent past its limit 1048576\n");
    // The limit is exclusive: 1048576 was refused above, and 1048575 is accepted.
    PetAdd(CHAR_CLI_AGENT_LIMIT - 1, 1, u"x", 0, 0, 3);
    EXPECT_EQ(m_log.Take(), "");
    Received().clear();
    // Removing the agent removes its pet too and reports it just as PetRemove does.
    CharCliAgentRemoveSubModules(50);
    EXPECT_EQ(Received(), (std::vector<Broadcast>{{UI_MSG_PET_REMOVED, {50}}}));
    CharCliReset();
    // The index was advanced by the earlier enumeration, so it must return to 0 for the empty
    // result to mean that no pets are left.
    index = 0;
    EXPECT_FALSE(CharCliPetEnum(&index, &pet));
}

TEST_F(CharCliHeroTest, TheLookComesFromSlotsTwoToSixAndTheVisibleCostumes) {
    // A 0x73 hero with look flags 0 ignores the name; with flags it keeps 20 characters.
    CharCliHeroLook look = {0, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, u"Abcdefghijklmnopqrstuvwxyz"};
    HeroDataAdd(3, 1, 0, 0, 0, 0, 0, 0, &look);
    EXPECT_EQ(U16(CharCliHeroFindData(3)->name), u"");
    look.flags = 2;
    HeroDataAdd(4, 1, 0, 0, 0, 0, 0, 0, &look);
    // The 26 letters are cut after the twentieth, t.
    EXPECT_EQ(U16(CharCliHeroFindData(4)->name), u"Abcdefghijklmnopqrst");
    EXPECT_EQ(CharCliHeroFindData(4)->lookModels[4], 5u);

    MakeOwn();
    SetPlayerNames(OWN_PLAYER, u"Own", u"Own Shown");
    // The costume lookups take this zero-based number, while ProfessionSet takes it plus one.
    const uint32_t profession = 2; // primary 3
    ProfessionSet(1, profession + 1, 0, 0);
    ItemCliTestSetInventory(900);
    // Items 100..104 in slots 2..6: model word 0x1000 + i, dye byte 0x20 + i, colour 0x40 + i.
    for (uint32_t i = 0; i < 5; ++i) {
        Item(100 + i, ItemCliData{0x1000 + i, 5, uint8_t(0x20 + i), uint16_t(0x40 + i), 0, 0});
        // Item 101 exists but isn't equipped, which leaves slot 3 empty and look entry 1 at zero.
        if (i != 1)
            ItemCliTestEquip(2 + i, 100 + i, true);
    }
    HeroSetLook(3, 1);
    // This pointer is kept through all later HeroSetLook calls, so the checks rely on the entry
    // being updated in place.
    const HeroPoolEntry* hero = CharCliHeroFindData(3);
    EXPECT_EQ(hero->lookFlags, 1u);
    // The dye byte sits above the model word: 0x20 << 16 | 0x1000 gives 0x201000. The colour goes
    // separately into lookDyes.
    EXPECT_EQ(hero->lookModels[0], 0x201000u);
    EXPECT_EQ(hero->lookModels[1], 0u); // empty slot 3
    EXPECT_EQ(hero->lookDyes[1], 0u);
    EXPECT_EQ(hero->lookModels[4], 0x241004u);
    EXPECT_EQ(hero->lookDyes[4], 0x44u);
    EXPECT_EQ(U16(hero->name), u"Own");

    // A body costume (slot 7) and a hat (slot 8), shown only with their visibility bits.
    const uint32_t bodySet = 5, hatSet = 7;
    Item(200, ItemCliData{ConstCostumeBodyGetValue(bodySet, 3, profession), 6, 0x55, 0x66, 0, 0});
    Item(201, ItemCliData{ConstCostumeHatGetValue(hatSet, profession), 6, 0x57, 0x68, 0, 0});
    ItemCliTestEquip(7, 200, true);
    ItemCliTestEquip(8, 201, true);
    // Covers neither costume, the body alone, the hat alone and both, to show that the two bits
    // act independently.
    for (uint32_t visibility : {0u, 0x10u, 0x40u, 0x50u}) {
        Ctx()->equipVisibility = visibility;
        // The look is worked out when this is called, so it must run again after each change of
        // visibility or equipment.
        HeroSetLook(3, 1);
        const bool body = visibility & 0x10, hat = visibility & 0x40;
        // Pairs of look entry and costume piece, whose orders differ: entry 0 takes piece 3, for
        // example. Entry 2 is missing because it belongs to the hat and is checked on its own
        // below.
        const uint32_t expectBody[4][2] = {{0, 3}, {1, 1}, {3, 0}, {4, 2}};
        for (const auto& pair : expectBody) {
            const uint32_t entry = pair[0];
            // What the entry shows without the costume: entry 3 gives 0x23 << 16 | 0x1003, or
            // 0x231003. Entry 1 is 0 for its empty slot, yet a visible body costume fills it as
            // well.
            const uint32_t own = entry == 1 ? 0 : (0x20 + entry) << 16 | (0x1000 + entry);
            const uint32_t model =
                body ? 0x550000 | ConstCostumeBodyGetValue(bodySet, pair[1], profession) : own;
            EXPECT_EQ(hero->lookModels[entry], model) << visibility << " entry " << entry;
            if (body) {
                EXPECT_EQ(hero->lookDyes[entry], 0x66u);
            }
        }
        EXPECT_EQ(hero->lookModels[2],
                  hat ? 0x570000 | ConstCostumeHatGetValue(hatSet, profession) : 0x221002u)
            << visibility;
        EXPECT_EQ(hero->lookDyes[2], hat ? 0x68u : 0x42u) << visibility;
    }
    // Flags 0 take the look away but keep the name last copied.
    HeroSetLook(3, 0);
    EXPECT_EQ(hero->lookModels[0], 0u);
    EXPECT_EQ(hero->lookDyes[2], 0u);
    EXPECT_EQ(U16(hero->name), u"Own");
    EXPECT_EQ(m_log.Take(), "");
}

bool SameLook(const CharCliLookSummary& a, const CharCliLookSummary& b) {
    // Compares the whole summary byte by byte, so a field added to it is covered without a change
    // here.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST_F(CharCliHeroTest, ABuildStoresTheCompositesLookAndDisablingClearsIt) {
    Pool(5);
    const CharCliLookSummary zero = {};
    // Static storage lets the lambda below read it without a capture.
    static const CharCliLookSummary s_look = {0x12345678, 2, {11, 12}, {0x1234, 0x5678}, {43, 0}};
    // Stores a non-zero look first, so the zero check shows that CharCliHeroSetBuild overwrote it.
    HeroSetBuild(5, &s_look);
    // Without the composites' procedure (before their start) the look is zero.
    CharCliHeroSetBuild(5, 1);
    EXPECT_TRUE(SameLook(HeroGetBuild(5), zero));
    CharCliSetLookSummaryProc([](CharCliLookSummary* look) {
        *look = s_look;
        return true;
    });
    CharCliHeroSetBuild(5, 1);
    // Removed before the checks, which shows that the build keeps its own look and leaves no
    // procedure behind for later tests.
    CharCliSetLookSummaryProc(nullptr);
    EXPECT_TRUE(SameLook(HeroGetBuild(5), s_look));
    EXPECT_TRUE(SameLook(HeroGetBuild(6), zero));
    CharCliHeroDisableAndKick(5);
    EXPECT_TRUE(CharCliHeroIsDisabled(5));
    EXPECT_TRUE(SameLook(HeroGetBuild(5), zero));
}

} // namespace
