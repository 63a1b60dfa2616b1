// Core actions over the game feeder: the default action and the menu's list for each kind
// of target the server announces, what running an action sends, and the game view's
// interaction that leads to them.
#include "GameFeeder.h"

#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/GmChat.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameKey.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Game/GmCoreAction.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/GmWalk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr AgentId GM_CORE_OWN = 1, GM_CORE_FOE = 2, GM_CORE_MATE = 3, GM_CORE_MINION = 4,
                  GM_CORE_SPIRIT = 5, GM_CORE_NEUTRAL = 6, GM_CORE_ANIMAL = 7, GM_CORE_RIVAL = 8,
                  GM_CORE_CORPSE = 9, GM_CORE_NEUTRAL_PLAYER = 11;
constexpr uint32_t GM_CORE_MATE_PLAYER = 12, GM_CORE_RIVAL_PLAYER = 13;
constexpr uint32_t GM_CORE_WEAPON = 500, GM_CORE_INVENTORY = 77;

} // namespace

class GmCoreActionTest : public CGameFeedTest {
protected:
    void SetUp() override {
        CGameFeedTest::SetUp();
        CharMsgTestSetSend(gm_test::SentValues);
        FrameSubscribe(m_frame, UI_MSG_CORE_ACTION_TRADE);
    }
    void TearDown() override {
        GmWalkEnd();
        CharMsgTestSetSend(nullptr);
        ItemCliTestReset();
        CGameFeedTest::TearDown();
    }
    // The character client's messages: each one's values, the id first.
    static std::vector<std::vector<uintptr_t>> Sent() { return gm_test::R().values; }
    static std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const auto& values : gm_test::R().values)
            ids.push_back(uint32_t(values.at(0)));
        return ids;
    }
    void World(gm_feed::GameFeedMap map) {
        using namespace gm_feed;
        EnterMap(map);
        OwnCharacter(GM_CORE_OWN);
        Npc(GM_CORE_FOE, {1100, 1000}, 0x300);
        Player(GM_CORE_MATE_PLAYER, GM_CORE_MATE, {1050, 1000}, GAME_FEED_OWN_TEAM);
        Npc(GM_CORE_MINION, {1200, 1000}, GAME_FEED_OWN_TEAM);
        Npc(GM_CORE_SPIRIT, {1210, 1000}, GAME_FEED_OWN_TEAM, 0x100);
        Npc(GM_CORE_NEUTRAL, {1220, 1000}, GAME_FEED_OWN_TEAM, 0x200);
        Npc(GM_CORE_ANIMAL, {1230, 1000}, CHAR_TEAM_TOKEN_ANIMAL);
        Player(GM_CORE_RIVAL_PLAYER, GM_CORE_RIVAL, {1300, 1000}, 0x300);
        Npc(GM_CORE_CORPSE, {1400, 1000}, 0x300);
        Player(14, GM_CORE_NEUTRAL_PLAYER, {1500, 1000}, 0x6E6F6E63); // a neutral team
        SetStatus(GM_CORE_CORPSE, 0x10);
        Turn(100);
        ASSERT_EQ(CharCliAgentGetControlled(), GM_CORE_OWN);
        const struct {
            AgentId agent;
            uint32_t allegiance;
        } expected[] = {{GM_CORE_FOE, 3},    {GM_CORE_MATE, 1},          {GM_CORE_MINION, 4},
                        {GM_CORE_SPIRIT, 5}, {GM_CORE_NEUTRAL, 6},       {GM_CORE_ANIMAL, 2},
                        {GM_CORE_RIVAL, 3},  {GM_CORE_NEUTRAL_PLAYER, 6}};
        for (const auto& e : expected)
            ASSERT_EQ(AvGetAllegiance(e.agent), e.allegiance) << e.agent;
        Clear();
    }
    // A weapon in equipment slot 0 whose flags carry bit 25 or not.
    static void Weapon(bool flag) {
        ItemCliTestAdd(GM_CORE_WEAPON, 2, 1);
        ItemCliData data = *ItemCliGetData(GM_CORE_WEAPON);
        data.flags = flag ? 0x2000000u : 0x1FFFFFFu;
        ItemCliTestSetData(GM_CORE_WEAPON, data);
        ItemCliTestSetInventory(GM_CORE_INVENTORY);
        ItemCliTestEquip(0, GM_CORE_WEAPON, true);
    }
    static std::vector<uint32_t> List(AgentId target) {
        TArray<uint32_t> list;
        GmCoreActionBuildList(target, &list);
        return std::vector<uint32_t>(list.begin(), list.end());
    }
};

// The default world action and the menu's list by allegiance, weapon and map; the default
// comes first, the rest in the order 0, 3, 5, 1, 2, 4, and the call last.
TEST_F(GmCoreActionTest, DefaultActionAndListByTarget) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    EXPECT_FALSE(GmCoreActionWeaponFlag()) << "nothing equipped";
    const struct {
        AgentId agent;
        bool weapon;
        uint32_t action;
        std::vector<uint32_t> list;
    } cases[] = {
        {GM_CORE_OWN, false, 1, {3}}, // oneself: only the call
        {GM_CORE_FOE, false, 1, {25, 3}},
        {GM_CORE_FOE, true, 0, {24, 25, 3}},
        {GM_CORE_ANIMAL, true, 0, {24, 25, 3}},
        {GM_CORE_ANIMAL, false, 1, {25, 3}},
        {GM_CORE_MATE, false, 1, {25, 28, 3}}, // a player: world action 4
        {GM_CORE_RIVAL, true, 0, {24, 25, 3}}, // a hostile player never gets 4
        {GM_CORE_MINION, true, 1, {25, 3}},
        {GM_CORE_SPIRIT, false, 1, {25, 3}},
        {GM_CORE_NEUTRAL, false, 2, {26, 25, 3}},
        {GM_CORE_CORPSE, true, 1, {25, 3}},
        {GM_CORE_NEUTRAL_PLAYER, false, 2, {26, 25, 28, 3}}, // 1 before 4 after the default
    };
    for (const auto& c : cases) {
        ItemCliTestReset();
        if (c.weapon)
            Weapon(true);
        ASSERT_EQ(GmCoreActionWeaponFlag(), c.weapon) << c.agent;
        if (c.agent != GM_CORE_OWN) {
            EXPECT_EQ(GmCoreActionForAgent(c.agent), c.action) << c.agent;
        }
        EXPECT_EQ(List(c.agent), c.list) << c.agent << " weapon " << c.weapon;
    }
    // Bit 25 alone counts.
    ItemCliTestReset();
    Weapon(false);
    EXPECT_FALSE(GmCoreActionWeaponFlag());
    EXPECT_EQ(GmCoreActionForAgent(GM_CORE_FOE), 1u);
}

// In an outpost allies still default to 1 (the agent views keep no extra flag); a dead
// player offers only the call on anyone; an observer gets nothing; an unknown agent
// gets nothing.
TEST_F(GmCoreActionTest, OutpostDeadAndObserving) {
    World(gm_feed::GAME_FEED_OUTPOST);
    EXPECT_EQ(GmCoreActionForAgent(GM_CORE_MINION), 1u);
    EXPECT_EQ(List(GM_CORE_MATE), (std::vector<uint32_t>{25, 28, 3}));
    EXPECT_EQ(List(999), std::vector<uint32_t>{});
    SetStatus(GM_CORE_OWN, 0x10);
    EXPECT_EQ(List(GM_CORE_FOE), std::vector<uint32_t>{3});
}

TEST_F(GmCoreActionTest, ObservingOffersNothing) {
    World(gm_feed::GAME_FEED_OBSERVER);
    EXPECT_EQ(List(GM_CORE_FOE), std::vector<uint32_t>{});
    EXPECT_EQ(List(GM_CORE_OWN), std::vector<uint32_t>{}) << "not even the call";
}

// Running: each world action's message with the call flag (cleared by a double click),
// the call's kind by the target's state; action 1 on a corpse walks to it.
TEST_F(GmCoreActionTest, RunningSendsTheActionsMessages) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    GmWalkBegin(GM_CORE_OWN);
    const struct {
        uint32_t action;
        AgentId agent;
        bool twice;
        std::vector<uint32_t> ids;
    } cases[] = {
        {0, GM_CORE_FOE, false, {0x25}}, {1, GM_CORE_FOE, false, {0x32}},
        {2, GM_CORE_FOE, false, {0x38}}, {3, GM_CORE_FOE, false, {0x3e}},
        {5, GM_CORE_FOE, false, {0x50}}, {4, GM_CORE_MATE, false, {}},
        {1, GM_CORE_CORPSE, false, {0x3d}}, // walking's move to its point
    };
    for (const auto& c : cases) {
        Clear();
        GmCoreActionRun(c.action, c.agent, c.twice);
        EXPECT_EQ(SentIds(), c.ids) << c.action;
        if (!c.ids.empty() && c.agent != GM_CORE_CORPSE) {
            EXPECT_EQ(Sent()[0].at(1), c.agent) << c.action;
        }
    }
    EXPECT_EQ(Sent()[0].at(1), gm_feed::Bits(1400)) << "the corpse's point";
    EXPECT_EQ(Sent()[0].at(2), gm_feed::Bits(1000));
    Clear();
    GmCoreActionRun(4, GM_CORE_MATE, false);
    ASSERT_FALSE(gm_test::R().broadcasts.empty());
    EXPECT_EQ(gm_test::R().broadcasts.back().id, UI_MSG_CORE_ACTION_TRADE);

    // The call: kind 10 for the living, 0 for the dead.
    Clear();
    GmCoreActionExecute(CORE_ACTION_CALL, GM_CORE_FOE);
    GmCoreActionExecute(CORE_ACTION_CALL, GM_CORE_CORPSE);
    ASSERT_EQ(Sent(), (std::vector<std::vector<uintptr_t>>{{0x22, 10, GM_CORE_FOE},
                                                           {0x22, 0, GM_CORE_CORPSE}}));
    // Menu entries run the world action.
    Clear();
    GmCoreActionExecute(CORE_ACTION_WORLD_FIRST + 1, GM_CORE_FOE);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{0x32});

    // Action 0 makes the automatic target manual.
    AvSetAutoTarget(GM_CORE_FOE);
    ASSERT_EQ(AvGetManualTarget(), 0u);
    GmCoreActionRun(0, GM_CORE_FOE, false);
    EXPECT_EQ(AvGetManualTarget(), GM_CORE_FOE);
}

namespace {

// What the target menu told its drop menu: {message, value, text}.
struct GmCoreMenuCall {
    uint32_t msg;
    uint32_t value;
    std::u16string text;
    bool operator==(const GmCoreMenuCall& o) const {
        return msg == o.msg && value == o.value && text == o.text;
    }
};
std::vector<GmCoreMenuCall> g_gmCoreMenuCalls;

int GmCoreMenuRecorder(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case UI_CTL_DROP_MENU_MSG_ADD_ENTRY:
    case UI_CTL_DROP_MENU_MSG_ADD_ENTRY_DISABLED: {
        const auto* entry = static_cast<const UiCtlDropMenuEntryRecord*>(param);
        g_gmCoreMenuCalls.push_back({hdr->msgId, entry->value, entry->create.text});
        return 0;
    }
    case UI_CTL_DROP_MENU_MSG_REFILL:
        g_gmCoreMenuCalls.push_back({hdr->msgId, 0, {}});
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

GmCoreMenuCall Entry(uint32_t action, uint32_t text, bool disabled = false) {
    return {disabled ? uint32_t(UI_CTL_DROP_MENU_MSG_ADD_ENTRY_DISABLED)
                     : uint32_t(UI_CTL_DROP_MENU_MSG_ADD_ENTRY),
            action, TextEncodeId(text)};
}

} // namespace

// The target menu: filled with the target's actions when its list opens (the single
// disabled entry 31 without any), refilled when the target changes, and a chosen entry
// runs on the target.
TEST_F(GmCoreActionTest, TheTargetMenuOffersAndRunsTheList) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    const FrameId menu = FrameCreate(0, 0, 5, GmCoreActionFrameProc, nullptr, nullptr);
    const FrameId dropMenu = FrameGetChild(menu, 0);
    ASSERT_TRUE(dropMenu);
    EXPECT_EQ(FrameGetStyle(dropMenu) & 0xFFFF, GM_CORE_ACTION_MENU_STYLE);
    FrameAddClass(dropMenu, GmCoreMenuRecorder, 0u);
    g_gmCoreMenuCalls.clear();
    auto fill = [dropMenu] {
        g_gmCoreMenuCalls.clear();
        FrameNotifyParent(dropMenu, UI_CTL_DROP_MENU_NOTIFY_FILL, nullptr, nullptr);
        return g_gmCoreMenuCalls;
    };
    using Calls = std::vector<GmCoreMenuCall>;
    EXPECT_EQ(fill(), (Calls{Entry(CORE_ACTION_NONE, 38889, true)})) << "no target";
    g_gmCoreMenuCalls.clear();
    FrameSendMessage(menu, GM_CORE_ACTION_MSG_SET_AGENT,
                     reinterpret_cast<const void*>(uintptr_t(GM_CORE_FOE)), nullptr);
    EXPECT_EQ(g_gmCoreMenuCalls, (Calls{{UI_CTL_DROP_MENU_MSG_REFILL, 0, {}}}));
    g_gmCoreMenuCalls.clear();
    FrameSendMessage(menu, GM_CORE_ACTION_MSG_SET_AGENT,
                     reinterpret_cast<const void*>(uintptr_t(GM_CORE_FOE)), nullptr);
    EXPECT_TRUE(g_gmCoreMenuCalls.empty()) << "the same target";
    EXPECT_EQ(fill(), (Calls{Entry(25, 38890), Entry(3, 38888)}));
    Clear();
    FrameNotifyParent(dropMenu, UI_CTL_DROP_MENU_NOTIFY_CHOSEN,
                      reinterpret_cast<const void*>(uintptr_t(25)), nullptr);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{0x32});
    // A name in place of the agent: nothing to run on.
    FrameSendMessage(menu, GM_CORE_ACTION_MSG_SET_NAME, u"Somebody", nullptr);
    EXPECT_EQ(fill(), (Calls{Entry(CORE_ACTION_NONE, 38889, true)}));
    Clear();
    FrameNotifyParent(dropMenu, UI_CTL_DROP_MENU_NOTIFY_CHOSEN,
                      reinterpret_cast<const void*>(uintptr_t(25)), nullptr);
    EXPECT_TRUE(SentIds().empty());
    FrameDestroy(menu);
}

// The call key adds the call to the action's message, unless the action came from a
// double click; world action 1 sends its call as a message of its own.
TEST_F(GmCoreActionTest, TheCallKeyAddsTheCall) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    uint32_t saved[FRAME_KEYS], table[FRAME_KEYS];
    FrameKeyMapGet(FRAME_KEYS, saved);
    for (uint32_t k = 0; k < FRAME_KEYS; ++k)
        table[k] = k;
    table['C'] = GM_CHAT_KEY_CALL;
    FrameKeyMapSet(FRAME_KEYS, table);
    const EventKeyMsg down = {'C', 0, 0};
    EventOsTrackState(EVENT_KEY_DOWN, &down);
    ASSERT_TRUE(GmChatIsCallKeyDown());
    GmCoreActionRun(2, GM_CORE_FOE, false);
    GmCoreActionRun(2, GM_CORE_FOE, true);
    GmCoreActionRun(1, GM_CORE_FOE, false);
    GmCoreActionExecute(CORE_ACTION_WORLD_FIRST + 5, GM_CORE_FOE);
    EventOsTrackState(EVENT_KEY_UP, &down);
    GmCoreActionRun(3, GM_CORE_FOE, false);
    FrameKeyMapSet(FRAME_KEYS, saved);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uintptr_t>>{{0x38, GM_CORE_FOE, 1},
                                                           {0x38, GM_CORE_FOE, 0},
                                                           {0x32, GM_CORE_FOE},
                                                           {0x22, 3, GM_CORE_FOE},
                                                           {0x50, GM_CORE_FOE, 1},
                                                           {0x3e, GM_CORE_FOE, 0}}));
}

TEST_F(GmCoreActionTest, LabelsByActionAndTarget) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    EXPECT_EQ(GmCoreActionGetLabel(CORE_ACTION_CALL, GM_CORE_FOE), 38888u);
    const uint32_t labels[WORLD_ACTIONS] = {38887, 38890, 38892, 38893, 38894, 38895};
    for (uint32_t a = 0; a < WORLD_ACTIONS; ++a)
        EXPECT_EQ(GmCoreActionGetLabel(CORE_ACTION_WORLD_FIRST + a, GM_CORE_FOE), labels[a]) << a;
    EXPECT_EQ(GmCoreActionGetLabel(CORE_ACTION_WORLD_FIRST + 1, GM_CORE_CORPSE), 38891u);
}

using GmCoreActionDeathTest = GmCoreActionTest;

// Ids past the table are programmer errors, with the switch text kept as written.
TEST_F(GmCoreActionDeathTest, AnIdOutsideTheTableAsserts) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    EXPECT_DEATH(GmCoreActionExecute(4, GM_CORE_FOE), "No valid case for switch variable '\"\"'");
    EXPECT_DEATH(GmCoreActionRun(WORLD_ACTIONS, GM_CORE_FOE, false), "action < WORLD_ACTIONS");
}

// The game view's interaction with an agent, over the same world: which clicks and keys
// reach a core action, and which go to the walking module.
class GmViewInteractTest : public GmCoreActionTest {
protected:
    void SetUp() override {
        GmCoreActionTest::SetUp();
        GmViewSetFlags(~0u, 0);
        GmViewSetReminderCountdown(0);
    }
    void TearDown() override {
        GmViewSetFlags(~0u, 0);
        GmViewSetReminderCountdown(0);
        GmCoreActionTest::TearDown();
    }
    // What one interaction did: the messages sent, and whether the walking module got it.
    struct Outcome {
        std::vector<uint32_t> ids;
        bool walked;
        bool twice;
    };
    Outcome Interact(AgentId agent, bool force, uint32_t selectFlags) {
        Clear();
        const uint32_t walks = GmWalkGetSnapshot().agentHandOffs;
        GmViewInteract(agent, force, selectFlags);
        const bool walked = GmWalkGetSnapshot().agentHandOffs != walks;
        EXPECT_TRUE(!walked || GmWalkGetSnapshot().lastAgent == agent);
        return {SentIds(), walked, walked && GmWalkGetSnapshot().lastAgentDouble};
    }
    static uint32_t FindMission(uint32_t type, bool reminderOff) {
        for (uint32_t mission = 1; mission < CONST_MISSIONS; ++mission) {
            const uint32_t* word = ConstMissionGetClientData(mission)->word;
            if (word[MISSION_WORD_TYPE] == type &&
                ((word[MISSION_WORD_FLAGS] & 0x40000) != 0) == reminderOff)
                return mission;
        }
        return 0;
    }
};

// A double click acts on a foe; on an ally of allegiance 1, 2, 4 or 5 it does nothing;
// with the view's flag 0x80 a double click is no command at all and goes to walking.
TEST_F(GmViewInteractTest, DoubleClicksActOnFoesOnly) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    constexpr uint32_t click = UiMsgGameSelect::FLAG_DUE_TO_CLICK;
    constexpr uint32_t twice = click | UiMsgGameSelect::FLAG_DBL_CLICK;
    const struct {
        AgentId agent;
        uint32_t flags;
        std::vector<uint32_t> ids;
        bool walked;
    } cases[] = {
        {GM_CORE_FOE, twice, {0x32}, false},     {GM_CORE_RIVAL, twice, {0x32}, false},
        {GM_CORE_NEUTRAL, twice, {0x38}, false}, {GM_CORE_MATE, twice, {}, false},
        {GM_CORE_ANIMAL, twice, {}, false},      {GM_CORE_MINION, twice, {}, false},
        {GM_CORE_SPIRIT, twice, {}, false},      {GM_CORE_MATE, click, {0x32}, false},
        {GM_CORE_ANIMAL, 0, {0x32}, false},      {GM_CORE_OWN, click, {}, true},
    };
    for (const auto& c : cases) {
        const Outcome o = Interact(c.agent, false, c.flags);
        EXPECT_EQ(o.ids, c.ids) << c.agent << " flags " << c.flags;
        EXPECT_EQ(o.walked, c.walked) << c.agent << " flags " << c.flags;
    }
    GmViewSetFlags(GM_VIEW_FLAG_NO_DOUBLE_CLICK, GM_VIEW_FLAG_NO_DOUBLE_CLICK);
    Outcome o = Interact(GM_CORE_FOE, false, twice);
    EXPECT_EQ(o.ids, std::vector<uint32_t>{});
    EXPECT_TRUE(o.walked && o.twice);
    o = Interact(GM_CORE_FOE, false, click);
    EXPECT_EQ(o.ids, std::vector<uint32_t>{0x32}) << "a single click still acts";
}

// Forced interaction turns every action but 1 and 4 into 1; suppressed actions, a dead
// player, an observer and an unknown agent never reach a core action.
TEST_F(GmViewInteractTest, ForceSuppressDeadAndObserving) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    Weapon(true);
    EXPECT_EQ(Interact(GM_CORE_FOE, false, 0).ids, std::vector<uint32_t>{0x25});
    EXPECT_EQ(Interact(GM_CORE_FOE, true, 0).ids, std::vector<uint32_t>{0x32});
    EXPECT_EQ(Interact(GM_CORE_NEUTRAL, true, 0).ids, std::vector<uint32_t>{0x32});
    EXPECT_EQ(Interact(999, false, 0).walked, false) << "no such agent";
    GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, GM_VIEW_FLAG_SUPPRESS);
    Outcome o = Interact(GM_CORE_FOE, false, 0);
    EXPECT_TRUE(o.ids.empty() && o.walked);
    GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, 0);
    SetStatus(GM_CORE_OWN, 0x10);
    o = Interact(GM_CORE_FOE, false, 0);
    EXPECT_TRUE(o.ids.empty() && o.walked) << "dead";
}

TEST_F(GmViewInteractTest, AnObserverDoesNothing) {
    World(gm_feed::GAME_FEED_OBSERVER);
    const Outcome o = Interact(GM_CORE_FOE, false, 0);
    EXPECT_TRUE(o.ids.empty());
    EXPECT_FALSE(o.walked);
}

// Attacking over and over on a mission that teaches it: the fifth attack in a row (the
// countdown runs down by the second in between) brings the hint and starts over.
TEST_F(GmViewInteractTest, RepeatedAttacksBringTheReminder) {
    const uint32_t teaching = FindMission(7, false);
    ASSERT_NE(teaching, 0u);
    EnterMap(gm_feed::GAME_FEED_EXPLORABLE, teaching);
    OwnCharacter(GM_CORE_OWN);
    Npc(GM_CORE_FOE, {1100, 1000}, 0x300);
    Turn(100);
    Weapon(true);
    ASSERT_EQ(MissionCliGetMissionType(), 7u);
    auto hints = [] {
        uint32_t count = 0;
        for (const gm_test::Broadcast& b : gm_test::R().broadcasts)
            count += b.id == UI_MSG_HINT;
        return count;
    };
    for (uint32_t i = 1; i <= 4; ++i) {
        Interact(GM_CORE_FOE, false, 0);
        EXPECT_EQ(hints(), 0u) << i;
        EXPECT_EQ(GmViewGetReminderCountdown(), float(i));
    }
    Interact(GM_CORE_FOE, false, 0);
    EXPECT_EQ(hints(), 1u);
    EXPECT_EQ(GmViewGetReminderCountdown(), 0.0f);
    // Other actions leave the count alone.
    Interact(GM_CORE_FOE, true, 0);
    EXPECT_EQ(GmViewGetReminderCountdown(), 0.0f);
}

TEST_F(GmViewInteractTest, NoReminderWhereTheMissionTurnsItOff) {
    uint32_t mission = FindMission(7, true);
    if (!mission)
        mission = FindMission(11, true);
    if (!mission)
        mission = FindMission(3, false); // another type
    ASSERT_NE(mission, 0u);
    EnterMap(gm_feed::GAME_FEED_EXPLORABLE, mission);
    OwnCharacter(GM_CORE_OWN);
    Npc(GM_CORE_FOE, {1100, 1000}, 0x300);
    Turn(100);
    Weapon(true);
    for (uint32_t i = 0; i < 6; ++i)
        Interact(GM_CORE_FOE, false, 0);
    EXPECT_EQ(GmViewGetReminderCountdown(), 0.0f);
}

using GmViewInteractDeathTest = GmViewInteractTest;

TEST_F(GmViewInteractDeathTest, SelectFlagsThatMayNotInteractAssert) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    EXPECT_DEATH(GmViewInteract(GM_CORE_FOE, false, UiMsgGameSelect::FLAG_NO_INTERACT),
                 "FLAG_NO_INTERACT");
    EXPECT_DEATH(GmViewInteract(GM_CORE_FOE, false, UiMsgGameSelect::FLAG_DBL_CLICK),
                 "FLAG_DUE_TO_CLICK");
}

namespace {

// The selections the view broadcast: {message, select flags, agent or player}.
std::vector<std::vector<uint32_t>> g_gmPartySelects;

int GmPartySelectProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_GAME_SELECT || hdr->msgId == UI_MSG_GAME_SELECT_PLAYER) {
        const auto* select = static_cast<const UiMsgGameSelect*>(param);
        g_gmPartySelects.push_back({hdr->msgId, select->selectFlags, select->id});
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

constexpr AgentId GM_PARTY_HERO = 10, GM_PARTY_GHOST = 55; // a henchman with no agent

} // namespace

// The own party's slots: the own player and the own hero, the mate, then a henchman
// whose agent the server never announced and one whose agent lives.
class GmViewPartyTest : public GmCoreActionTest {
protected:
    void SetUp() override {
        GmCoreActionTest::SetUp();
        g_gmPartySelects.clear();
        const FrameId frame = FrameCreate(0, 0, 0, GmPartySelectProc, nullptr, nullptr);
        FrameSubscribe(frame, UI_MSG_GAME_SELECT);
        FrameSubscribe(frame, UI_MSG_GAME_SELECT_PLAYER);
        World(gm_feed::GAME_FEED_EXPLORABLE);
        Hero(GM_PARTY_HERO, 5);
        Party(9, {gm_feed::GAME_FEED_OWN_PLAYER, GM_CORE_MATE_PLAYER},
              {{GM_PARTY_HERO, gm_feed::GAME_FEED_OWN_PLAYER}},
              {{GM_PARTY_GHOST, u"Ghost"}, {GM_CORE_MINION, u"Minion"}});
        Turn(100);
        ASSERT_EQ(PartyCliGetMemberCount(PartyCliGetOwnPartyId()), 5u);
        g_gmPartySelects.clear();
    }
    static std::vector<uint32_t> Last() {
        return g_gmPartySelects.empty() ? std::vector<uint32_t>{} : g_gmPartySelects.back();
    }
    static constexpr uint32_t B1 = UI_MSG_GAME_SELECT, B2 = UI_MSG_GAME_SELECT_PLAYER;
};

// Slot keys 150..157 and 198..201 select slots 0..11: a player by its player id, an agent
// by its agent id, never interacting; an empty slot selects nothing.
TEST_F(GmViewPartyTest, SlotKeysSelectTheSlotsMember) {
    const struct {
        uint32_t key;
        std::vector<uint32_t> select;
    } cases[] = {
        {150, {B2, 4, gm_feed::GAME_FEED_OWN_PLAYER}},
        {151, {B1, 4, GM_PARTY_HERO}},
        {152, {B2, 4, GM_CORE_MATE_PLAYER}},
        {153, {B1, 4, GM_PARTY_GHOST}},
        {154, {B1, 4, GM_CORE_MINION}},
        {155, {}},
        {157, {}},
        {198, {}},
        {201, {}},
    };
    for (const auto& c : cases) {
        g_gmPartySelects.clear();
        EXPECT_TRUE(GmViewOnCommand(0, c.key, 0));
        EXPECT_EQ(Last(), c.select) << c.key;
    }
}

// Cycling from the target's slot: 202 forward and 203 backward (Shift swaps them),
// wrapping round; while alive the henchman without an agent is skipped, while dead it is
// not and the agent-view focus is the reference.
TEST_F(GmViewPartyTest, CyclingStepsFromTheTargetsSlot) {
    AvSetTarget(GM_CORE_MATE); // slot 2
    const struct {
        uint32_t key, modifiers;
        std::vector<uint32_t> select;
    } cases[] = {
        {202, 0, {B1, 4, GM_CORE_MINION}}, // 3 is the ghost: skipped
        {203, 0, {B1, 4, GM_PARTY_HERO}},
        {202, GM_VIEW_MOD_SHIFT, {B1, 4, GM_PARTY_HERO}},
        {203, GM_VIEW_MOD_SHIFT, {B1, 4, GM_CORE_MINION}},
    };
    for (const auto& c : cases) {
        g_gmPartySelects.clear();
        EXPECT_TRUE(GmViewOnCommand(0, c.key, c.modifiers));
        EXPECT_EQ(Last(), c.select) << c.key << " " << c.modifiers;
    }
    // A hero target is found by its agent; no target starts past the end.
    AvSetTarget(GM_PARTY_HERO);
    GmViewCyclePartyTarget(true);
    EXPECT_EQ(Last(), (std::vector<uint32_t>{B2, 4, GM_CORE_MATE_PLAYER}));
    AvTargetClear();
    ASSERT_EQ(AvGetTarget(), 0u);
    GmViewCyclePartyTarget(true);
    EXPECT_EQ(Last(), (std::vector<uint32_t>{B2, 4, gm_feed::GAME_FEED_OWN_PLAYER}));
    GmViewCyclePartyTarget(false);
    EXPECT_EQ(Last(), (std::vector<uint32_t>{B1, 4, GM_CORE_MINION})) << "from past the end";
    // From the last slot forward wraps to the first.
    AvSetTarget(GM_CORE_MINION);
    GmViewCyclePartyTarget(true);
    EXPECT_EQ(Last(), (std::vector<uint32_t>{B2, 4, gm_feed::GAME_FEED_OWN_PLAYER}));

    SetStatus(GM_CORE_OWN, 0x10);
    AvSetFocusAgent(GM_CORE_MATE, false);
    ASSERT_EQ(AvGetFocusAgent(), GM_CORE_MATE);
    GmViewCyclePartyTarget(true);
    EXPECT_EQ(Last(), (std::vector<uint32_t>{B1, 4, GM_PARTY_GHOST}));
}

// Command 159 selects the agent of the player marked last.
TEST_F(GmViewPartyTest, OrderedListKeySelectsTheNewestMarkedPlayer) {
    EXPECT_TRUE(GmViewOnCommand(0, 159, 0));
    EXPECT_EQ(Last(), std::vector<uint32_t>{}) << "nobody marked";
    PartyCliSetPlayerMark(gm_feed::GAME_FEED_OWN_PLAYER, 1);
    PartyCliSetPlayerMark(GM_CORE_MATE_PLAYER, 2);
    GmViewOnCommand(0, 159, 0);
    EXPECT_EQ(Last(), (std::vector<uint32_t>{B1, 4, GM_CORE_MATE}));
}
