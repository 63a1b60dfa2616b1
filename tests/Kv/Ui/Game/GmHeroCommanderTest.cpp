// The hero commanders' slots and roster numbers over a party fed as the server feeds it,
// and the view's hero-commander, pet and hero-skill keys that reach heroes by slot.
#include "GameFeeder.h"

#include "Kv/Char/CharMsg.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmContext.h"
#include "Kv/Ui/Game/GmHeroCommander.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/GmViewInputItem.h"
#include "Kv/Ui/UiContext.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using gm_feed::HeroRow;
using ::testing::HasSubstr;

constexpr uint32_t OWN = gm_feed::GAME_FEED_OWN_PLAYER;
constexpr uint32_t OTHER = 9; // another player of the party
constexpr AgentId OWN_AGENT = 1;
// Heroes by id, each on agent 10 + id.
constexpr uint32_t HA = 3, HB = 5, HC = 8, HD = 12, HE = 20;
constexpr AgentId Agent(uint32_t hero) {
    return 10 + hero;
}

struct Seen {
    uint32_t id, word;
    bool operator==(const Seen& o) const { return id == o.id && word == o.word; }
};
std::vector<Seen> g_hcSeen;

int GmHcRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= 0x10000000 && param)
        g_hcSeen.push_back({hdr->msgId, *static_cast<const uint32_t*>(param)});
    return FrameDefProc(hdr, param, result);
}

class GmHeroCommanderTest : public CGameFeedTest {
protected:
    void SetUp() override {
        CGameFeedTest::SetUp();
        PrefTestReset();
        PrefTestSeams seams = {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        PrefTestSetSeams(&seams);
        PrefInitialize();
        UiContextCreate();
        m_recorder = FrameCreate(0, 0, 0, GmHcRecordProc, nullptr, nullptr);
        const uint32_t msgs[] = {UI_MSG_HERO_COMMANDER_NUMBER, UI_MSG_HERO_COMMANDER_OPEN,
                                 UI_MSG_HERO_COMMANDER_TOGGLE, UI_MSG_PET_COMMANDER_TOGGLE};
        for (uint32_t msg : msgs)
            FrameSubscribe(m_recorder, msg);
        CharMsgTestSetSend(gm_test::SentValues);
        for (uint32_t slot = 0; slot < GM_CONTEXT_HERO_SLOTS; ++slot)
            PrefSetWindowVisible(GmHeroCommanderGetWindowPref(slot), false);
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(OWN_AGENT);
        for (uint32_t hero : {HA, HB, HC, HD, HE})
            Hero(Agent(hero), hero);
        Clear();
        g_hcSeen.clear();
    }
    void TearDown() override {
        CharMsgTestSetSend(nullptr);
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, 0);
        UiContextDestroy();
        CGameFeedTest::TearDown();
    }
    // A hero joins the own party (0x1c1) or leaves it (0x1c2).
    void Join(uint32_t hero, uint32_t owner = OWN) {
        EXPECT_TRUE(Receive(Rec(0x1c1).Word(1).Word(owner).Word(Agent(hero)).Word(hero).Word(0)));
    }
    void Leave(uint32_t hero, uint32_t owner = OWN) {
        EXPECT_TRUE(Receive(Rec(0x1c2).Word(1).Word(owner).Word(Agent(hero))));
    }
    static std::vector<uint32_t> Slots() {
        const GmContext* context = GmContextGet();
        return std::vector<uint32_t>(context->heroCommanderSlot,
                                     context->heroCommanderSlot + GM_CONTEXT_HERO_SLOTS);
    }
    // {hero, slot, roster index} in list order.
    static std::vector<std::vector<uint32_t>> Records() {
        std::vector<std::vector<uint32_t>> out;
        for (const GmHeroCommander& c : GmContextGet()->heroCommanders)
            out.push_back({c.heroId, c.slotIndex, c.rosterIndex});
        return out;
    }
    FrameId m_recorder = 0;
};

// Slots go to the lowest free one and stay with their hero; the roster index counts only
// the own player's heroes in party order, and a removal renumbers those after it.
TEST_F(GmHeroCommanderTest, SlotsStayWithTheirHeroesAndRemovalRenumbers) {
    Party(
        1, {OWN, OTHER},
        {{Agent(HC), OWN, HC}, {Agent(HE), OTHER, HE}, {Agent(HA), OWN, HA}, {Agent(HB), OWN, HB}});
    ASSERT_TRUE(GmHeroCommanderAdd(HC));
    ASSERT_TRUE(GmHeroCommanderAdd(HA));
    ASSERT_TRUE(GmHeroCommanderAdd(HB));
    // Sorted by hero id; slots in order of adding; the other player's hero not counted.
    EXPECT_EQ(Records(), (std::vector<std::vector<uint32_t>>{{HA, 1, 1}, {HB, 2, 2}, {HC, 0, 0}}));
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{HC, HA, HB, 0, 0, 0, 0}));
    EXPECT_EQ(GmHeroCommanderAdd(HA), GmHeroCommanderFind(HA)) << "a second add keeps the record";
    EXPECT_EQ(Records().size(), 3u);

    // HA leaves: HB (roster 2) becomes 1 and its commander is told with HB's agent; HC before
    // it keeps 0.
    Leave(HA);
    GmHeroCommanderRemove(HA);
    EXPECT_EQ(Records(), (std::vector<std::vector<uint32_t>>{{HB, 2, 1}, {HC, 0, 0}}));
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{HC, 0, HB, 0, 0, 0, 0}));
    EXPECT_EQ(g_hcSeen, (std::vector<Seen>{{UI_MSG_HERO_COMMANDER_NUMBER, Agent(HB)}}));
    EXPECT_EQ(GmHeroCommanderFind(HA), nullptr);
    GmHeroCommanderRemove(HA); // gone already: nothing
    EXPECT_EQ(g_hcSeen.size(), 1u);

    // HD joins and takes the freed slot 1.
    Join(HD);
    ASSERT_TRUE(GmHeroCommanderAdd(HD));
    EXPECT_EQ(GmHeroCommanderFind(HD)->slotIndex, 1u);
    EXPECT_EQ(GmHeroCommanderFind(HD)->rosterIndex, 2u);
    EXPECT_EQ(GmHeroCommanderFromSlot(1), GmHeroCommanderFind(HD));
    EXPECT_EQ(GmHeroCommanderFromSlot(3), nullptr);
    EXPECT_EQ(GmHeroCommanderFromSlot(7), nullptr);
    EXPECT_EQ(GmHeroCommanderFromSlot(~0u), nullptr);
    EXPECT_EQ(Logged(), "");
}

TEST_F(GmHeroCommanderTest, EnumerationVisitsOccupiedSlotsInOrder) {
    uint32_t index = 0;
    EXPECT_EQ(GmHeroCommanderEnum(&index), nullptr);
    EXPECT_EQ(index, GM_CONTEXT_HERO_SLOTS);
    for (uint32_t hero : {HC, HA, HB})
        GmHeroCommanderGetOrAdd(hero);
    GmHeroCommanderRemove(HA); // slots {0: HC, 2: HB}
    index = 0;
    const GmHeroCommander* first = GmHeroCommanderEnum(&index);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->heroId, HC);
    EXPECT_EQ(index, 1u);
    const GmHeroCommander* second = GmHeroCommanderEnum(&index);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->heroId, HB);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(GmHeroCommanderEnum(&index), nullptr);
    EXPECT_EQ(index, GM_CONTEXT_HERO_SLOTS);
    // The last slot is visited too.
    for (uint32_t hero : {HD, HE, 30u, 31u, 32u})
        GmHeroCommanderGetOrAdd(hero);
    EXPECT_EQ(GmContextGet()->heroCommanderSlot[6], 32u);
    index = 6;
    ASSERT_TRUE(GmHeroCommanderEnum(&index));
    EXPECT_EQ(index, 7u);
}

// Sync drops the heroes that left, adds the new ones in party order, renumbers, and
// opens again the commander window of each hero whose slot's window preference is on.
TEST_F(GmHeroCommanderTest, SyncFollowsThePartyAndReopensVisibleCommanders) {
    for (uint32_t hero : {HA, HB, HC, HD})
        GmHeroCommanderGetOrAdd(hero); // slots 0..3
    Party(1, {OWN, OTHER},
          {{Agent(HD), OWN, HD},
           {Agent(HE), OTHER, HE},
           {Agent(HB), OWN, HB},
           {Agent(HE) + 1, OWN, HE}});
    PrefSetWindowVisible(52, true); // slot 1: HB
    PrefSetWindowVisible(94, true); // slot 3: HD
    PrefSetWindowVisible(53, true); // slot 2: HC, which leaves
    GmHeroCommanderSync();
    EXPECT_EQ(Records(), (std::vector<std::vector<uint32_t>>{{HB, 1, 1}, {HD, 3, 0}, {HE, 0, 2}}));
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{HE, HB, 0, HD, 0, 0, 0}));
    EXPECT_EQ(g_hcSeen, (std::vector<Seen>{{UI_MSG_HERO_COMMANDER_OPEN, HD},
                                           {UI_MSG_HERO_COMMANDER_OPEN, HB}}));
    // The same party again: the same records, the same windows opened again.
    g_hcSeen.clear();
    GmHeroCommanderSync();
    EXPECT_EQ(Records(), (std::vector<std::vector<uint32_t>>{{HB, 1, 1}, {HD, 3, 0}, {HE, 0, 2}}));
    EXPECT_EQ(g_hcSeen.size(), 2u);
    // Every preference row: slots 0..2 at 51.., 3..6 at 94..
    const uint32_t prefs[GM_CONTEXT_HERO_SLOTS] = {51, 52, 53, 94, 95, 96, 97};
    for (uint32_t slot = 0; slot < GM_CONTEXT_HERO_SLOTS; ++slot)
        EXPECT_EQ(GmHeroCommanderGetWindowPref(slot), prefs[slot]);
}

// Party data breaking the rules is logged and changes nothing it cannot hold.
TEST_F(GmHeroCommanderTest, ServerDataOutsideTheRulesIsLoggedNotAsserted) {
    // A hero not in the party: kept with an unknown number.
    GmHeroCommander* lost = GmHeroCommanderAdd(HA);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->rosterIndex, GM_HERO_COMMANDER_ROSTER_UNKNOWN);
    EXPECT_THAT(Logged(), HasSubstr("hero 3 is not the own player's"));
    // Seven slots full: an eighth gets none.
    for (uint32_t hero : {HB, HC, HD, HE, 30u, 31u})
        ASSERT_TRUE(GmHeroCommanderGetOrAdd(hero));
    EXPECT_EQ(GmHeroCommanderGetOrAdd(32), nullptr);
    EXPECT_THAT(Logged(), HasSubstr("no free slot for hero 32"));
    EXPECT_EQ(Records().size(), 7u);
    // Eight own heroes in the party: sync logs and keeps the records.
    Party(1, {OWN},
          {{40, OWN, 1},
           {41, OWN, 2},
           {42, OWN, 4},
           {43, OWN, 6},
           {44, OWN, 7},
           {45, OWN, 9},
           {46, OWN, 10},
           {47, OWN, 11}});
    GmHeroCommanderSync();
    EXPECT_THAT(Logged(), HasSubstr("more than 7 own heroes"));
    EXPECT_EQ(Records().size(), 7u);
    // Seven is still fine: the eighth's leaving lets the sync through.
    EXPECT_TRUE(Receive(Rec(0x1c2).Word(1).Word(OWN).Word(47)));
    GmHeroCommanderSync();
    EXPECT_EQ(Records().size(), 7u);
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{1, 2, 4, 6, 7, 9, 10}));
    ASSERT_TRUE(GmHeroCommanderFind(1) && GmHeroCommanderFind(10));
    EXPECT_EQ(GmHeroCommanderFind(1)->rosterIndex, 0u);
    EXPECT_EQ(GmHeroCommanderFind(10)->rosterIndex, 6u);
    Clear();
    // A renumbered hero without hero data or agent: logged, no message.
    g_hcSeen.clear();
    GmContextClear(GmContextGet());
    Party(2, {OWN}, {{Agent(HA), OWN, HA}, {Agent(HB), OWN, HB}, {90, OWN, 33}});
    GmHeroCommanderSync(); // HA 0, HB 1, hero 33 (no hero data) 2
    GmHeroCommanderRemove(HA);
    EXPECT_EQ(g_hcSeen, (std::vector<Seen>{{UI_MSG_HERO_COMMANDER_NUMBER, Agent(HB)}}));
    EXPECT_THAT(Logged(), HasSubstr("hero 33 has no data or agent"));
    // An unknown number stays unknown.
    GmHeroCommanderGetOrAdd(34);
    GmHeroCommanderRemove(HB);
    EXPECT_EQ(GmHeroCommanderFind(34)->rosterIndex, GM_HERO_COMMANDER_ROSTER_UNKNOWN);
}

// The commander and pet keys reach the hero in the slot; the hero-skill keys toggle with
// actions suppressed, else cancel an active skill or use it on the target (game maps).
TEST_F(GmHeroCommanderTest, TheHeroKeysReachTheHeroInTheirSlot) {
    for (uint32_t hero : {HA, HB, HC, HD, HE, 30u, 31u})
        GmHeroCommanderGetOrAdd(hero); // slot s: the s-th hero
    GmHeroCommanderRemove(30);         // slot 5 free
    Pet(60, Agent(HE));                // the pet of slot 4's hero
    Pet(61, OWN_AGENT);
    g_hcSeen.clear();
    // Commander keys: slots 0..2 then 3..6; a free slot does nothing.
    for (uint32_t key : {220u, 221u, 222u, 294u, 295u, 296u, 297u})
        EXPECT_TRUE(GmViewOnCommand(0, key, 0)) << key;
    EXPECT_EQ(g_hcSeen, (std::vector<Seen>{{UI_MSG_HERO_COMMANDER_TOGGLE, HA},
                                           {UI_MSG_HERO_COMMANDER_TOGGLE, HB},
                                           {UI_MSG_HERO_COMMANDER_TOGGLE, HC},
                                           {UI_MSG_HERO_COMMANDER_TOGGLE, HD},
                                           {UI_MSG_HERO_COMMANDER_TOGGLE, HE},
                                           {UI_MSG_HERO_COMMANDER_TOGGLE, 31}}));
    g_hcSeen.clear();
    // Pets: the own one, then slot 4's hero's (key 255); a hero without pet does nothing.
    for (uint32_t key : {223u, 224u, 255u, 226u, 257u})
        EXPECT_TRUE(GmViewOnCommand(0, key, 0)) << key;
    EXPECT_EQ(g_hcSeen, (std::vector<Seen>{{UI_MSG_PET_COMMANDER_TOGGLE, 61},
                                           {UI_MSG_PET_COMMANDER_TOGGLE, 60}}));

    // The key table: slot and hot key of every hero-skill key, none next to the ranges.
    const struct {
        uint32_t first, slot;
    } ranges[] = {{229, 0}, {237, 1}, {245, 2}, {262, 3}, {270, 4}, {278, 5}, {286, 6}};
    for (const auto& range : ranges) {
        for (uint32_t k = 0; k < 8; ++k) {
            uint32_t slot = 99, hotKey = 99;
            ASSERT_TRUE(GmViewHeroSkillKey(range.first + k, &slot, &hotKey));
            EXPECT_EQ(slot, range.slot);
            EXPECT_EQ(hotKey, k);
        }
    }
    for (uint32_t key : {228u, 253u, 254u, 261u, 294u}) {
        uint32_t slot = 0, hotKey = 0;
        EXPECT_FALSE(GmViewHeroSkillKey(key, &slot, &hotKey)) << key;
    }

    // Hero HC (slot 2) holds skill 100 in hot key 3; hot key 4 is empty.
    Rec bar(0xd9);
    bar.Word(Agent(HC)).Word(8);
    for (uint32_t k = 0; k < 8; ++k)
        bar.Word(k == 3 ? 100 : 0);
    bar.Word(8);
    for (uint32_t k = 0; k < 8; ++k)
        bar.Word(k == 3 ? 1 : 0);
    // Set outside a game map, where a bar does not preload its skills' effects.
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    EXPECT_TRUE(Receive(bar.Word(1))); // a new bar
    MissionCliTestSetMap(MISSION_MAP_GAME);
    Npc(70, {1200, 1000}, 0x200);
    AvSetTarget(70);
    Clear();
    EXPECT_EQ(Logged(), "");
    GmViewOnCommand(0, 245 + 4, 0); // empty
    GmViewOnCommand(0, 237 + 3, 0); // slot 1 (HB) has nothing there
    EXPECT_TRUE(gm_test::R().values.empty());
    GmViewOnCommand(0, 245 + 3, 0); // use on the target
    GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, GM_VIEW_FLAG_SUPPRESS);
    GmViewOnCommand(0, 245 + 3, 0); // toggle
    GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, 0);
    EXPECT_TRUE(Receive(Rec(0x67).Word(Agent(HC)).Word(100).Word(1)));
    GmViewOnCommand(0, 245 + 3, 0); // active: cancel
    using V = std::vector<uintptr_t>;
    EXPECT_EQ(gm_test::R().values,
              (std::vector<V>{
                  {0x1b, Agent(HC), 100, 1, 70}, {0x18, Agent(HC), 3}, {0x1c, Agent(HC), 100, 1}}));
    // Elsewhere than on a game map: neither use nor cancel.
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    Clear();
    GmViewOnCommand(0, 245 + 3, 0);
    EXPECT_TRUE(gm_test::R().values.empty());
    MissionCliTestSetMap(MISSION_MAP_GAME);
}

} // namespace

namespace {

// The view's own subscriptions and handling of the party messages, on a frame of its own.
int GmHcRelayProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= 0x10000000 && GmViewOnHeroItemMessage(hdr->frameId, hdr->msgId, param))
        return 1;
    return FrameDefProc(hdr, param, result);
}

// The own player's heroes joining and leaving the party add and remove their commanders
// (the window closed first); the own party's arrival syncs them; others' heroes don't count.
TEST_F(GmHeroCommanderTest, ThePartysOwnHeroesDriveTheCommanders) {
    const FrameId relay = FrameCreate(0, 0, 0, GmHcRelayProc, nullptr, nullptr);
    GmViewHeroItemSubscribe(relay);
    FrameSubscribe(m_recorder, UI_MSG_HERO_COMMANDER_CLOSE);
    Party(1, {OWN, OTHER}, {{Agent(HA), OWN, HA}});
    EXPECT_EQ(Records(), (std::vector<std::vector<uint32_t>>{{HA, 0, 0}})) << "synced";
    Join(HB);
    Join(HE, OTHER);
    Join(HC);
    EXPECT_EQ(Records(), (std::vector<std::vector<uint32_t>>{{HA, 0, 0}, {HB, 1, 1}, {HC, 2, 2}}));
    g_hcSeen.clear();
    Leave(HE, OTHER);
    Leave(HB);
    EXPECT_EQ(Records(), (std::vector<std::vector<uint32_t>>{{HA, 0, 0}, {HC, 2, 1}}));
    EXPECT_EQ(g_hcSeen, (std::vector<Seen>{{UI_MSG_HERO_COMMANDER_CLOSE, HB},
                                           {UI_MSG_HERO_COMMANDER_NUMBER, Agent(HC)}}));
    EXPECT_EQ(Logged(), "");
    FrameDestroy(relay);
}

} // namespace
