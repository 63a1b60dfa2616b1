// The game view's command keys pressed through the key map: the order a key down is
// offered in, the command table's window toggles, child messages, flags and targeting
// masks, and the name display's hold-and-restore.
#include "GmViewTestFixture.h"
#include "Kv/Ui/Game/Chat/GmChatFrame.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmSkHelpers.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Mission/Cli/MsCliClock.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/GmWalk.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/UiPlacementContainer.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKeyPart.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Mission/Cli/MsCliConfig.h"

#include <vector>

namespace {

constexpr uint32_t GM_INPUT_TEST_OS_KEY = 60; // the physical key every press is bound to

std::vector<uint32_t> g_gmInputHotKeys; // skill-bar slots asked for
constexpr AgentId GM_INPUT_TEST_OWN = 42;

GmSkCalls GmInputTestSkCalls() {
    GmSkCalls calls = {};
    calls.getHotKey = [](AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
        EXPECT_EQ(agent, GM_INPUT_TEST_OWN);
        g_gmInputHotKeys.push_back(hotKey);
        *skill = *copy = 0;
    };
    calls.controlled = [] { return GM_INPUT_TEST_OWN; };
    return calls;
}
const GmSkCalls s_gmInputSkCalls = GmInputTestSkCalls();

class GmViewInputTest : public GmViewTestBase {
protected:
    void SetUp() override {
        GmViewTestBase::SetUp();
        GmSkTestSetCalls(&s_gmInputSkCalls);
        g_gmInputHotKeys.clear();
    }
    void Restore() override {
        GmSkTestSetCalls(nullptr);
        CinematicCliTestSetRunning(false);
        PrefSetFlag(89, 0);
        PrefSetFlag(90, 0);
        MissionCliTestSetPlayerId(0);
        uint32_t table[FRAME_KEYS];
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            table[k] = k;
        FrameKeyMapSet(FRAME_KEYS, table);
    }
    // The command bound to one physical key, pressed (and released) through the frame system.
    static void Key(uint32_t command, bool down, uint32_t modifiers = 0) {
        uint32_t table[FRAME_KEYS];
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            table[k] = k;
        table[GM_INPUT_TEST_OS_KEY] = command;
        FrameKeyMapSet(FRAME_KEYS, table);
        const EventKeyMsg msg = {GM_INPUT_TEST_OS_KEY, 0, modifiers};
        const EventInfo info{0, down ? EVENT_KEY_DOWN : EVENT_KEY_UP, sizeof msg, nullptr,
                             nullptr};
        if (down)
            FrameKeyOnKeyDown(&info, &msg);
        else
            FrameKeyOnKeyUp(&info, &msg);
    }
    static void Press(uint32_t command, uint32_t modifiers = 0) {
        Key(command, true, modifiers);
        Key(command, false, modifiers);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_view, code); }
    bool Last(int32_t code, uint32_t msg, uintptr_t expected) const {
        uintptr_t value = ~uintptr_t(0);
        return GmStandInGetLast(Child(code), msg, &value) && value == expected;
    }
};

// Every command that opens a window opens the row the table names, and the commands that
// talk to a HUD child send it the message and value the table names.
TEST_F(GmViewInputTest, TheCommandTableReachesItsWindowsAndChildren) {
    View();
    const struct {
        uint32_t command;
        uint32_t dialog;
    } toggles[] = {{138, 8},  {139, 17}, {142, 39}, {143, 10}, {182, 23}, {184, 19},
                   {185, 13}, {186, 14}, {189, 41}, {228, 16}, {253, 28}};
    for (const auto& toggle : toggles) {
        EXPECT_FALSE(GmViewDialogGetFrame(m_view, toggle.dialog)) << toggle.command;
        Press(toggle.command);
        EXPECT_TRUE(GmViewDialogGetFrame(m_view, toggle.dialog)) << toggle.command;
        GmViewCloseAllDialogs(m_view);
        Turn();
    }
    const struct {
        uint32_t command, modifiers;
        int32_t child;
        uint32_t msg;
        uintptr_t value;
    } sends[] = {
        {129, 0, GM_VIEW_CHILD_WEAPON_BAR, FRAME_MSG_EX, 0},
        {132, 0, GM_VIEW_CHILD_WEAPON_BAR, FRAME_MSG_EX, 3},
        {134, 0, GM_VIEW_CHILD_WEAPON_BAR, FRAME_MSG_EX + 1, 1},
        {134, GM_VIEW_MOD_SHIFT, GM_VIEW_CHILD_WEAPON_BAR, FRAME_MSG_EX + 1, 0},
        {214, 0, GM_VIEW_CHILD_COMPASS, FRAME_MSG_EX + 4, 0},
        {217, 0, GM_VIEW_CHILD_COMPASS, FRAME_MSG_EX + 4, 3},
        {258, 0, GM_VIEW_CHILD_COMPASS, FRAME_MSG_EX + 4, 4},
        {261, 0, GM_VIEW_CHILD_COMPASS, FRAME_MSG_EX + 4, 7},
        {175, 0, GM_VIEW_CHILD_COMPASS, FRAME_MSG_EX + 4, 8},
        {219, 0, GM_VIEW_CHILD_COMPASS, FRAME_MSG_EX + 5, 0},
        {303, 0, GM_VIEW_CHILD_START_MENU, FRAME_MSG_EX + 11, 0},
    };
    // The compass and the weapon bar are the real ones: a recording class over each keeps
    // what it is sent.
    ASSERT_TRUE(Child(GM_VIEW_CHILD_COMPASS));
    FrameAddClass(Child(GM_VIEW_CHILD_COMPASS), GmStandInProc, 0u);
    ASSERT_TRUE(Child(GM_VIEW_CHILD_WEAPON_BAR));
    FrameAddClass(Child(GM_VIEW_CHILD_WEAPON_BAR), GmStandInProc, 0u);
    for (const auto& send : sends) {
        GmStandInTestReset();
        Press(send.command, send.modifiers);
        EXPECT_TRUE(Last(send.child, send.msg, send.value)) << send.command;
    }
    // Bags 0..3 open the inventory and pick the bag.
    Press(180);
    FrameId inventory = GmViewDialogGetFrame(m_view, GM_DIALOG_INVENTORY);
    ASSERT_TRUE(inventory);
    uintptr_t bag = 0;
    EXPECT_TRUE(GmStandInGetLast(inventory, FRAME_MSG_EX + 2, &bag));
    EXPECT_EQ(bag, 2u);
}

// Template keys: a second press closes what the first opened; the PvP kinds need a PvP
// character. Command 136 opens the chat entry.
TEST_F(GmViewInputTest, TemplateKeysOpenAndCloseTheirDialogs) {
    View();
    Press(210); // kind 3: load
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, GmViewTemplateDialog(3)));
    Press(210);
    Turn();
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, GmViewTemplateDialog(3)));
    Press(213); // kind 6: save
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, GmViewTemplateDialog(6)));
    Press(209); // kind 2: a PvP character's only
    Press(212);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, GmViewTemplateDialog(2)));
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, GmViewTemplateDialog(5)));

    Press(136);
    GmChatTestView chat = {};
    ASSERT_TRUE(GmChatTestGetView(Child(GM_VIEW_CHILD_CHAT), &chat));
    EXPECT_EQ(chat.state, GM_CHAT_STATE_TYPING);
    EXPECT_EQ(FrameGetKeyFocus(), FrameGetChild(Child(GM_VIEW_CHILD_CHAT), GM_CHAT_CHILD_MESSAGE));
    Press(136, GM_VIEW_MOD_CTRL);
    ASSERT_TRUE(GmChatTestGetView(Child(GM_VIEW_CHILD_CHAT), &chat));
    EXPECT_NE(chat.tab, GM_CHAT_TAB_WHISPER) << "no target";
}

// A start-menu item's click runs its action, only while the item is usable; the bar's
// notification 10 names the item; the level bar opens the deck builder.
TEST_F(GmViewInputTest, StartMenuItemsRunTheirActions) {
    View();
    const uint32_t dialogs[] = {19, 8, 10, 0, 13, 14, 16, 17, 0, 23, 26, 0, 0, 0, 29, 39, 41};
    uint32_t tried = 0;
    for (uint32_t item = 0; item < 17; ++item) {
        if (!dialogs[item] || !Child(116 + int32_t(item)))
            continue;
        Notify(Child(116 + int32_t(item)), 6);
        EXPECT_EQ(GmViewDialogGetFrame(m_view, dialogs[item]) != 0,
                  GmStartMenuItemIsEnabled(item))
            << item;
        tried += GmStartMenuItemIsEnabled(item);
        GmViewCloseAllDialogs(m_view);
        Turn();
    }
    EXPECT_GE(tried, 5u);
    const uint32_t item = 1;
    ASSERT_TRUE(GmStartMenuItemIsEnabled(item));
    Notify(Child(GM_VIEW_CHILD_START_MENU), 10, &item);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 8));
    Notify(Child(81), 6);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 10));
}

// Skill-bar keys 164..171 use slots 0..7 of the controlled agent; none without one.
TEST_F(GmViewInputTest, SkillKeysUseTheControlledAgentsSlots) {
    View();
    Press(164);
    EXPECT_TRUE(g_gmInputHotKeys.empty()) << "no controlled agent yet";
    MissionCliTestSetPlayerId(5);
    CharCliPlayerGrow("test", 5)->agentId = GM_INPUT_TEST_OWN;
    for (uint32_t command = 164; command <= 171; ++command)
        Press(command);
    EXPECT_EQ(g_gmInputHotKeys, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Key-down order: a cut-scene swallows every key; with the world map fully open only 140
// gets through (and closes it).
TEST_F(GmViewInputTest, CutScenesAndTheOpenWorldMapStopTheCommands) {
    View();
    CinematicCliTestSetRunning(true);
    Press(138);
    Press(140);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, 8));
    EXPECT_FALSE(Child(GM_VIEW_CHILD_WORLD_MAP));
    CinematicCliTestSetRunning(false);

    Press(140);
    Turn(0.31f);
    ASSERT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP);
    Press(138);
    Press(208);
    Key(208, true);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, 8));
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS);
    Key(208, false);
    Press(140);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP);
    Press(138);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 8));
}

// Held keys: 208 suppresses actions while held; 137 / 148 invert their preference while
// held and restore it on release whatever happened in between; 304 sets both and clears
// on release the ones whose preference is off.
TEST_F(GmViewInputTest, HeldKeysSetTheirFlagsOnlyWhileHeld) {
    View();
    Key(208, true);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS);
    Key(208, false);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS);

    PrefSetFlag(89, 1);
    PrefSetFlag(90, 0);
    Key(137, true);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_NAMES_A);
    EXPECT_EQ(AvGetFilterMask1(), 0u);
    Press(304); // sets both, then clears B (preference off) and keeps A (on)
    Key(137, false);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_NAMES_A);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_NAMES_B);
    EXPECT_EQ(AvGetFilterMask1(), 0x6A0u) << "names A on an outpost";

    Key(148, true);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_NAMES_B);
    EXPECT_EQ(AvGetFilterMask1(), 0x2000001u | 0x6A0u);
    Key(148, false);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_NAMES_B);
}

// The masks by map kind and observer state, and the name display's mask from them.
TEST_F(GmViewInputTest, MasksFollowTheMapAndObserving) {
    const struct {
        uint32_t map;
        bool observer;
        uint32_t foe, npc, names;
    } cases[] = {
        {0, false, 0x2000001, 0xA0, 0x2000001 | 0x6A0},
        {0, true, 0x2000001, 0xA0, 0x2000001 | 0x6A0},
        {1, false, 0x2008, 0xA000093, 0x2008 | 0xA000693},
        {1, true, 0x2008, 0x8000093, 0x2008 | 0x8000693},
    };
    View();
    for (const auto& c : cases) {
        MissionCliTestSetMap(c.map);
        MissionCliTestSetObserver(c.observer);
        EXPECT_EQ(GmViewFoeMask(), c.foe) << c.map << c.observer;
        EXPECT_EQ(GmViewNpcMask(), c.npc) << c.map << c.observer;
        GmViewSetFlags(GM_VIEW_FLAG_NAMES_A | GM_VIEW_FLAG_NAMES_B,
                       GM_VIEW_FLAG_NAMES_A | GM_VIEW_FLAG_NAMES_B);
        GmViewApplyNameDisplay();
        EXPECT_EQ(AvGetFilterMask1(), c.names) << c.map << c.observer;
        GmViewSetFlags(GM_VIEW_FLAG_NAMES_A | GM_VIEW_FLAG_NAMES_B, GM_VIEW_FLAG_NAMES_B);
        GmViewApplyNameDisplay();
        EXPECT_EQ(AvGetFilterMask1(), c.foe) << c.map << c.observer;
    }
    EXPECT_EQ(GM_VIEW_MASK_ALLY, 0x1000600u);
}

// An observer's view takes only the commands open to everyone.
TEST_F(GmViewInputTest, AnObserverDoesNotGetThePlayingKeys) {
    MissionCliTestSetObserver(true);
    View();
    Press(138); // playing only
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, 8));
    Press(185); // always
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 13));
}

// The mouse in the world: a left click alone on empty ground walks there unless clicks
// may not walk; a left press while the right button is held starts the two-button move
// and picks nothing; the right button turns mouse look on until it is released.
TEST_F(GmViewInputTest, ClicksWalkAndTheSecondButtonStartsTheTwoButtonMove) {
    View();
    Turn();
    // The HUD stand-ins take no mouse input: the pointer is over the world.
    for (int32_t code = 0; code < GM_VIEW_CHILD_TERM; ++code)
        if (FrameId child = Child(code))
            FrameSetMouseInputMask(child, 0, ~0u);
    const Coord2f at = {400, 300};
    MouseMove(at);
    ASSERT_EQ(FrameGetHoverFrame(), m_view);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_MOVED);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_OVER);
    // Walking knows a click on the ground by its press time (a player walks; no map here,
    // so no order).
    GmWalkBegin(1);
    const auto clickWalks = [&] {
        MouseDown(at);
        const bool walks = GmWalkGetSnapshot().pressMs != 0;
        MouseUp(at);
        EXPECT_EQ(GmWalkGetSnapshot().buttons, 0u);
        return walks;
    };
    ASSERT_TRUE(clickWalks());

    MouseEvent(EVENT_MOUSE_DOWN, 1, at, 2);
    EXPECT_TRUE(GmCamGetMode(5)) << "mouse look";
    MouseEvent(EVENT_MOUSE_DOWN, 0, at, 3);
    EXPECT_EQ(GmWalkGetSnapshot().buttons, 3u) << "the two-button move";
    EXPECT_EQ(GmWalkGetSnapshot().pressMs, 0u) << "no pick, no walk";
    MouseEvent(EVENT_MOUSE_UP, 0, at, 2);
    EXPECT_EQ(GmWalkGetSnapshot().buttons, 2u);
    MouseEvent(EVENT_MOUSE_UP, 1, at, 0);
    EXPECT_FALSE(GmCamGetMode(5));

    // Clicks that may not walk.
    const struct {
        const char* what;
        void (*set)(bool on);
    } blocks[] = {
        {"actions suppressed",
         [](bool on) { GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, on ? uint32_t(GM_VIEW_FLAG_SUPPRESS) : 0u); }},
        {"click-walk preference off",
         [](bool on) {
             GmViewSetFlags(GM_VIEW_FLAG_NO_CLICK_WALK, on ? uint32_t(GM_VIEW_FLAG_NO_CLICK_WALK) : 0u);
         }},
        {"observing", [](bool on) { MissionCliTestSetObserver(on); }},
        {"mission 467", [](bool on) { MissionCliTestSetMission(on ? 467 : 30); }},
        {"world map open", [](bool on) {
             GmViewSetFlags(GM_VIEW_FLAG_WORLD_MAP, on ? uint32_t(GM_VIEW_FLAG_WORLD_MAP) : 0u);
         }},
        {"cut-scene", [](bool on) { CinematicCliTestSetRunning(on); }},
    };
    for (const auto& block : blocks) {
        block.set(true);
        EXPECT_FALSE(clickWalks()) << block.what;
        block.set(false);
        EXPECT_TRUE(clickWalks()) << block.what;
    }
}

// The drag-over answer by drop type.
TEST_F(GmViewInputTest, DragOverAnswersByDropType) {
    const uint32_t plain[3] = {0, 0, 0}, eight[3] = {0, 0, 8};
    const struct {
        uint32_t kind, map;
        bool cinematic;
        const uint32_t* source;
        uint32_t result;
    } cases[] = {
        {0, 0, false, plain, 1},  {3, 1, false, plain, 5}, {3, 0, false, plain, 0},
        {3, 1, true, plain, 0},   {7, 0, false, plain, 5}, {8, 0, false, plain, 5},
        {8, 0, false, eight, 0},  {8, 1, false, plain, 0}, {9, 1, true, plain, 9},
        {10, 0, false, plain, 10}, {11, 1, false, plain, 77},
    };
    for (const auto& c : cases) {
        MissionCliTestSetMap(c.map);
        CinematicCliTestSetRunning(c.cinematic);
        uint32_t result = 77;
        FrameDragMsg msg = {};
        msg.kind = c.kind;
        msg.data = c.source;
        msg.acceptOut = &result;
        GmViewOnDragOver(msg);
        EXPECT_EQ(result, c.result) << c.kind << " on map " << c.map << c.cinematic;
    }
}

// Key-down step 4: a key bound to start-menu items is dropped while none of them is
// usable; one usable item of several is enough.
TEST_F(GmViewInputTest, KeysOfUnusableStartMenuItemsAreIgnored) {
    View();
    GmStartMenuTestSetEnabled(1, false); // the attributes item, bound to 138
    Press(138);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, 8));
    GmStartMenuTestSetEnabled(1, true);
    Press(138);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 8));

    MissionCliTestSetMap(0); // 191 toggles the party search on an outpost; items 13 and 14
    GmStartMenuTestSetEnabled(14, false);
    Press(191);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 29)) << "item 13 is still usable";
    GmStartMenuTestSetEnabled(13, false);
    Press(191);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 29)) << "ignored: not toggled closed";
    GmStartMenuTestSetEnabled(13, true);
    Press(191);
    Turn();
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, 29));
    GmStartMenuTestSetEnabled(14, true);
}

// 194 asks an observer whether to stop observing, and opens the observe window otherwise;
// 190 opens the chat entry at the last whisper's name.
TEST_F(GmViewInputTest, ObserveKeyAndReplyKey) {
    View();
    Press(194);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 26));
    EXPECT_FALSE(Child(89));
    Press(190);
    GmChatTestView chat = {};
    ASSERT_TRUE(GmChatTestGetView(Child(GM_VIEW_CHILD_CHAT), &chat));
    EXPECT_EQ(chat.state, GM_CHAT_STATE_TYPING);
    EXPECT_EQ(chat.tab, GM_CHAT_TAB_WHISPER);
    EXPECT_EQ(FrameGetKeyFocus(), FrameGetChild(Child(GM_VIEW_CHILD_CHAT), GM_CHAT_CHILD_NAME))
        << "no whisper yet: the name is asked for";
    FrameDestroy(m_view);
    Turn();
    MissionCliTestSetObserver(true);
    View();
    const bool observeOpen = GmViewDialogGetFrame(m_view, 26) != 0;
    Press(194);
    ASSERT_TRUE(Child(89));
    EXPECT_EQ(GmViewDialogGetFrame(m_view, 26) != 0, observeOpen) << "not toggled";
}

// The camera swipe zone: the first touch is followed; its tap clicks the world under the
// point (walking there), another touch's tap does nothing; a drag turns mouse look on.
TEST_F(GmViewInputTest, SwipeZoneTapsClickTheWorld) {
    View();
    Turn();
    // The zone as a plain child over the view's lower-left quarter.
    const FrameId zone = FrameCreate(m_view, 0, 300, GmStandInProc, nullptr, nullptr);
    auto notify = [this, zone](uint32_t id, uint32_t touch, Coord2f point) {
        const GmViewSwipeTouch data = {touch, point};
        const FrameNotifyMsg msg = {zone, GM_VIEW_CHILD_SWIPE, id, &data, nullptr};
        return GmViewOnChildNotify(m_view, msg);
    };
    GmWalkBegin(1);
    const uint32_t clicks = GmWalkGetSnapshot().groundClicks;
    EXPECT_TRUE(notify(6, 1, {}));
    notify(6, 2, {}); // a second finger is not followed
    notify(7, 2, {400, 300});
    EXPECT_EQ(GmWalkGetSnapshot().groundClicks, clicks);
    notify(7, 1, {400, 300});
    EXPECT_EQ(GmWalkGetSnapshot().groundClicks, clicks + 1);
    const Coord2f expected = FramePointToNormalized(m_view, FrameMapPoint(zone, {400, 300}, m_view));
    EXPECT_EQ(GmWalkGetSnapshot().groundClick.x, expected.x);
    EXPECT_EQ(GmWalkGetSnapshot().groundClick.y, expected.y);
    notify(7, 1, {400, 300});
    EXPECT_EQ(GmWalkGetSnapshot().groundClicks, clicks + 1) << "the touch was forgotten";
    notify(6, 2, {});
    notify(10, 2, {});
    notify(7, 2, {400, 300});
    EXPECT_EQ(GmWalkGetSnapshot().groundClicks, clicks + 1) << "ended by 10";
    notify(8, 0, {});
    EXPECT_TRUE(GmCamGetMode(5));
    GmCamSetMode(5, 0);
}

// The kit questions' answers, the gamepad's first stick and the start-menu items' moves.
TEST_F(GmViewInputTest, KitAnswersGamepadAndStartMenuMoves) {
    static std::vector<uint32_t> s_sent;
    s_sent.clear();
    ItemCliTestSetSendProc([](const void* record, uint32_t) {
        s_sent.push_back(*static_cast<const uint32_t*>(record));
    });
    View();
    const struct {
        int32_t code;
        uint32_t id;
        uint32_t sent;
    } kits[] = {{100, 11, 0x79}, {101, 11, 0x78}, {100, 9, 0x77}, {101, 9, 0x77}, {100, 6, 0}};
    for (const auto& k : kits) {
        s_sent.clear();
        const FrameNotifyMsg msg = {m_view, k.code, k.id, nullptr, nullptr};
        EXPECT_TRUE(GmViewOnChildNotify(m_view, msg));
        EXPECT_EQ(s_sent, k.sent ? std::vector<uint32_t>{k.sent} : std::vector<uint32_t>{})
            << k.code << " " << k.id;
    }
    ItemCliTestSetSendProc(nullptr);

    FrameGamepadStateMsg pad = {0, {0.25f, -0.5f, 0.75f, 1.0f, 0, 0}};
    uint32_t handled = 0;
    void* instance = nullptr;
    const FrameMsgHdr hdr = {m_view, FRAME_MSG_GAMEPAD_STATE, &instance, 0, 0, 0};
    GmViewFrameProc(&hdr, &pad, &handled);
    EXPECT_EQ(GmWalkGetSnapshot().stick.x, 0.25f);
    EXPECT_EQ(GmWalkGetSnapshot().stick.y, -0.5f);

    // An item dropped elsewhere on the bar is made again there; notification 9 remakes it.
    const int32_t code = 116 + 4;
    const FrameId old = Child(code);
    ASSERT_TRUE(old);
    const Coord2f at = {10, 20};
    Notify(old, 11, &at);
    Turn();
    ASSERT_TRUE(Child(code));
    EXPECT_NE(Child(code), old);
    const FrameId moved = Child(code);
    Notify(moved, 9);
    Turn();
    EXPECT_TRUE(Child(code));
    EXPECT_NE(Child(code), moved);
    const GmViewStartMenuPlace place = {5, {30, 40}};
    const FrameId five = Child(116 + 5);
    Notify(Child(GM_VIEW_CHILD_START_MENU), 9, &place);
    Turn();
    EXPECT_TRUE(Child(116 + 5));
    EXPECT_NE(Child(116 + 5), five);
}

// The party-status child's notification 6 after the party started: its leader gets the
// battle window, and the mission status's content is told.
TEST_F(GmViewInputTest, PartyStartedOpensTheBattleWindowForTheLeader) {
    View();
    const FrameNotifyMsg msg = {m_view, 6, 6, nullptr, nullptr};
    FrameId status = Child(87);
    ASSERT_TRUE(status);
    const FrameId content = UiPlacementContainerGetItem(status, 0);
    ASSERT_TRUE(content);
    // The mission status panel's new entries fade in once the party started.
    const auto clockOpacity = [&] {
        const MissionCliClockMsg clock = {0, 1, nullptr};
        FrameBroadcast(UI_MSG_CLOCK_SET, &clock, nullptr);
        const float opacity = FrameGetOpacity(FrameGetChild(content, 3));
        FrameBroadcast(UI_MSG_CLOCK_CLEAR, nullptr, nullptr);
        return opacity;
    };
    EXPECT_TRUE(GmViewOnChildNotify(m_view, msg));
    EXPECT_EQ(clockOpacity(), 1.0f) << "not started";
    IPyCliGet()->partyFlags = PARTY_FLAG_STARTED;
    GmViewOnChildNotify(m_view, msg);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, 27)) << "not the leader";
    EXPECT_EQ(clockOpacity(), 0.0f);
    IPyCliGet()->partyFlags = PARTY_FLAG_STARTED | PARTY_FLAG_LEADER;
    GmViewOnChildNotify(m_view, msg);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 27));
    IPyCliGet()->partyFlags = 0;
}

// A value dragged for use on an agent: the pointer follows and the pick is reduced; no
// gadget under the pointer takes it. Drop type 0 goes to the compass.
TEST_F(GmViewInputTest, UseDragsAndCompassDrops) {
    View();
    MissionCliTestSetMap(1);
    GmViewSetFlags(~0u, 0);
    uint32_t result = 77;
    FrameDragMsg msg = {};
    msg.x = 0.25f;
    msg.y = 0.75f;
    msg.kind = 15;
    msg.acceptOut = &result;
    GmViewOnDragOver(msg);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(GmViewGetFlags() & 0x301u, 0x301u);
    EXPECT_EQ(GmViewGetPointer().x, 0.25f);
    GmViewSetFlags(GM_VIEW_FLAG_POINTER_MOVED, 0);
    GmViewOnDragOver(msg);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_MOVED) << "the same point";

    ASSERT_TRUE(Child(GM_VIEW_CHILD_COMPASS));
    FrameAddClass(Child(GM_VIEW_CHILD_COMPASS), GmStandInProc, 0u);
    msg.kind = 0;
    GmViewOnDragDrop(m_view, msg);
    EXPECT_EQ(GmStandInGetCount(Child(GM_VIEW_CHILD_COMPASS), FRAME_MSG_EX), 1u);
    msg.kind = 7;
    GmViewOnDragDrop(m_view, msg);
    EXPECT_EQ(GmStandInGetCount(Child(GM_VIEW_CHILD_COMPASS), FRAME_MSG_EX), 1u);
}

// With the mobile HUD on, the view's joystick region steers walking: a press makes a stick,
// a drag of 30 units to the right is a full deflection, and the release lets go.
TEST_F(GmViewInputTest, MobileHudJoystickSteersWalking) {
    View();
    EXPECT_FALSE(Child(GM_VIEW_CHILD_JOYSTICK)) << "only behind the toggle";
    FrameDestroy(m_view);
    Turn();
    MissionCliConfigOnValue(u"MobileHUD", 1);
    View();
    const FrameId region = Child(GM_VIEW_CHILD_JOYSTICK);
    ASSERT_TRUE(region);
    GmWalkBegin(1);
    auto mouse = [region](uint32_t msg, int32_t button, Coord2f at) {
        FrameMouseMsg record = {};
        record.button = button;
        record.x = at.x;
        record.y = at.y;
        record.buttonState = msg == FRAME_MSG_MOUSE_UP ? 0 : 1;
        FrameMsgSendToClasses(FrameFromId(region), msg, &record, nullptr);
    };
    mouse(FRAME_MSG_MOUSE_DOWN, 0, {60, 60});
    EXPECT_TRUE(FrameGetChild(region, 1));
    mouse(FRAME_MSG_MOUSE_DELTA, -1, {30, 0});
    EXPECT_EQ(GmWalkGetSnapshot().stick.x, 1.0f);
    EXPECT_EQ(GmWalkGetSnapshot().stick.y, 0.0f);
    mouse(FRAME_MSG_MOUSE_UP, 0, {90, 60});
    EXPECT_FALSE(FrameGetChild(region, 1));
    EXPECT_EQ(GmWalkGetSnapshot().stick.x, 0.0f);
    GmWalkEnd();
}

} // namespace
