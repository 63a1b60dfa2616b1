// The Game frame on the frame tree: its state answers, the travel target a character
// enters with and where travel requests go, the loading screen on connecting, the
// screens after a disconnect or a failed connect; the network-wait and timeout dialogs.
#include "UiCtlTest.h"
#include "UiGameTestSeams.h"

#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliRecv.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliScript.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Guild/Cli/GuCliMsg.h"
#include "Kv/Main/MainCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Kv/Mission/Cli/MsCliProgress.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Param/Param.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Char/UiChSummary.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Dialog/DlgDevSound.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmSkHelpers.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/Person/PersonContext.h"
#include "Kv/Ui/Loading/LdFrame.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Ui/UiLang.h"
#include "Kv/Ui/Char/UiDownloadIndicator.h"
#include "Kv/Ui/UiGame.h"

#include "Kv/Composite/CpsApi.h"
#include "Kv/Ui/UiRoot.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlStringFileTest.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCamera.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgChannel.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct GameSeen {
    std::vector<std::string> calls;
    std::vector<uint32_t> notifies;
};
// One log for the whole process. SetUp assigns a fresh value, so entries of one test do not reach
// the next.
GameSeen& G() {
    static GameSeen seen;
    return seen;
}

// Joins the words with single spaces, as signed numbers, so a language of 0xFFFFFFFF reads as -1
// in the expected texts: {0, 0xFFFFFFFF} gives "0 -1".
std::string Words(std::initializer_list<uint32_t> words) {
    std::string text;
    for (uint32_t word : words)
        text += (text.empty() ? "" : " ") + std::to_string(int32_t(word));
    return text;
}

// While true, the pregame recorder raises preference flag 37 when the login arrives. The fixture
// does not reset it, so a test that raises it has to lower it again.
bool g_offerOnLogin;

const MainLoginRecord* g_loginRecord; // null: the UI's

// The Game frame's neighbours as tests see them: travel requests and the downloader's mode
// recorded, the login record the test's, the pregame the stand-in.
const UiGameHooks& GameTestHooks() {
    static const UiGameHooks hooks = [] {
        // Starts from the product's hooks and replaces some of them, so a hook not assigned below
        // still runs the real code.
        UiGameHooks h = UiGameProductHooks();
        // The recorded order is game type, mission, territory, district, language. "map 1 0 -3 0
        // -1" is thus type 1, mission 0, territory -3, district 0 and no language.
        h.changeMap = [](uint32_t gameType, uint32_t mission, int32_t territory, uint32_t district,
                         uint32_t language) {
            G().calls.push_back(
                "map " + Words({gameType, mission, uint32_t(territory), district, language}));
        };
        h.joinByKey = [](uint32_t gameType, const uint8_t key[16]) {
            // The first and last key bytes stand for all sixteen: enough to tell the keys apart
            // and to notice a key that was cut short.
            G().calls.push_back("key " + Words({gameType, key[0], key[15]}));
        };
        h.partyKey = [](const uint8_t key[16], uint32_t flag) {
            G().calls.push_back("party key " + Words({key[0], flag}));
        };
        h.partyMap = [](uint32_t mission, uint32_t territory, uint32_t district, uint32_t language,
                        uint32_t flag) {
            G().calls.push_back("party map " +
                                Words({mission, territory, district, language, flag}));
        };
        h.partyDefault = [](uint32_t flag) {
            G().calls.push_back("party default " + Words({flag}));
        };
        h.downloadMode = [](uint32_t mode) { G().calls.push_back("mode " + Words({mode})); };
        // Looks at the global on each call, so a test can switch records although the hook table
        // is built once.
        h.loginRecord = [] { return g_loginRecord ? g_loginRecord : UiGetInitBlock(); };
        h.pregameProc = UiGamePregameStandInProc;
        return h;
    }();
    return hooks;
}

// The pregame's message 80, once its automatic login: nothing sends it any more.
constexpr const char* kPregameLogin = "pregame 9 ";

// Messages are logged by their distance from FRAME_MSG_EX, with the parameter as a plain number:
// "pregame 13 1" is message FRAME_MSG_EX + 13 with parameter 1. The flag is raised while the
// message is handled, so the Game frame can find it set when the call returns.
void GameTestPregameMsg(uint32_t msg, const void* param) {
    if (msg == UI_PREGAME_MSG_LOGIN_DONE && g_offerOnLogin)
        PrefSetFlag(37, 1); // as the account's preferences would bring it
    G().calls.push_back("pregame " + Words({msg - FRAME_MSG_EX, uint32_t(uintptr_t(param))}));
}

const MissionCliNetCalls& GameTestNetCalls() {
    // The entries are matched by position, so their order must follow the struct. Just the
    // default-map and cancel calls are logged; the others swallow their request, and no test here
    // reaches a network.
    static const MissionCliNetCalls calls = {
        [](uint32_t, uint32_t, const IoAddr*, uint32_t, uint32_t, uint32_t) {},
        [](int32_t, uint32_t, uint32_t, int32_t, const char16_t*, const uint8_t*, const uint8_t*,
           uint32_t) {},
        [] { G().calls.push_back("default map"); },
        [](uint32_t) { G().calls.push_back("cancel"); },
        [] {},
        [](const uintptr_t*, uint32_t) {},
        [](float, EventHandler, uint32_t) {},
        [](EventHandler, uint32_t) {},
        [](uint32_t, EventHandler, int32_t) {},
        [](uint32_t, EventHandler) {},
    };
    return calls;
}

// Stands for a screen that answers the disconnect queries.
uint32_t g_disconnectAnswer;
int GameTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    // A nonzero answer tells the Game frame that another screen takes care of the disconnect. With
    // 0, the value SetUp gives, the Game frame goes back to the pregame itself.
    if (hdr->msgId == UI_MSG_GAME_QUERY_DISCONNECT)
        *static_cast<uint32_t*>(result) = g_disconnectAnswer;
    return FrameDefProc(hdr, param, result);
}

} // namespace

TEST(UiTravelTargetTest, BuildersFillTheNineWords) {
    const uint8_t key[16] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    // The empty target shows the defaults the other builders start from: district 0, language -1,
    // mission 877, territory -3. Each builder then changes just the words it is given, plus the
    // kind.
    const UiTravelTarget none = UiTravelTargetNone();
    EXPECT_EQ(Words({none.district, uint32_t(none.language), none.mission,
                     uint32_t(none.territory), none.kind}),
              "0 -1 877 -3 3");
    const UiTravelTarget byKey = UiTravelTargetByKey(key);
    EXPECT_EQ(Words({byKey.key[0], byKey.key[15], byKey.district, uint32_t(byKey.language),
                     byKey.mission, uint32_t(byKey.territory), byKey.kind}),
              "7 9 0 -1 877 -3 0");
    const UiTravelTarget byMission = UiTravelTargetByMission(12);
    EXPECT_EQ(Words({byMission.key[0], byMission.district, uint32_t(byMission.language),
                     byMission.mission, uint32_t(byMission.territory), byMission.kind}),
              "0 0 -1 12 -3 1");
    // The arguments are mission, district, language, territory, which is not the order of the
    // words printed below. The kind is 1, as for a target by mission alone; the two differ in the
    // three other words.
    const UiTravelTarget byDistrict = UiTravelTargetByDistrict(12, 4, 2, 1);
    EXPECT_EQ(Words({byDistrict.district, uint32_t(byDistrict.language), byDistrict.mission,
                     uint32_t(byDistrict.territory), byDistrict.kind}),
              "4 2 12 1 1");
}

// Gives each test a new property context, the client contexts it needs and a live Game frame in
// the pregame. What it changes in process-wide state, such as hooks, seams, clock and parameters,
// TearDown puts back, since later suites run in the same process.
class UiGameTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        // The status icon sees an idle downloader: these tests have no file client to track.
        static const DnStatDownloader idle = {
            [] { return false; }, [](uint32_t* bytes) { *bytes = 0; }, [](uint32_t, uint32_t) {},
            [] {}};
        DnStatTestSetDownloader(&idle);
        ASSERT_TRUE(m_file.Install("tests/Engine/Controls/data/markup.bin"));
        // The create and destroy procs of the client slots are registered before PropContextCreate
        // below makes the context that the tests run in.
        PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CINEMATIC_CLI, CinematicCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_GUILD_CLI, GuildCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_GUILD_CLI, GuildCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        // Kept so that TearDown can make the earlier context current again before it destroys this
        // one.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        // A fixed time keeps results independent of the machine's clock. TearDown goes back to the
        // system clock.
        TimeSetRealTime(0, 0x01DA0000, 5000);
        G() = GameSeen();
        g_disconnectAnswer = 0;
        MissionCliTestSetNetCalls(&GameTestNetCalls());
        UiContextCreate();
        LdFrameTestSetSeams(&UiGameTestLdSeams());
        // Has to come before the Game frame is created: the frame makes its pregame child at once,
        // through the pregameProc of these hooks.
        UiGameTestSetHooks(&GameTestHooks());
        UiGameTestPregameGet() = UiGameTestPregame();
        UiGameTestPregameGet().msg = GameTestPregameMsg;
        // Outside the Game frame's tree, so it survives when a test destroys and recreates that
        // frame, and TearDown has to destroy it separately.
        m_listener = FrameCreate(0, 0, 0, GameTestListener, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_GAME_QUERY_DISCONNECT);
        // The creation screen's panels are its own tests' business.
        static const CharCreateCalls createCalls = {
            [](uint32_t) {}, [](uint32_t, NetCharacterSummary*) { return false; },
            [](const char16_t*, const uint8_t*) {}, [](const char16_t*) {}, [] { return 0u; }};
        CharCreateTestSetCalls(&createCalls, false);
        m_game = FrameCreate(m_parent, 0, UI_ROOT_CHILD_GAME, UiGameFrameProc, nullptr, u"Game");
        ASSERT_TRUE(FrameIsValid(m_game));
    }
    void TearDown() override {
        // The frames go first: their destroy handlers may still use the hooks, the UI context and
        // the client contexts released below.
        FrameDestroy(m_game);
        FrameDestroy(m_listener);
        CharCreateTestSetCalls(nullptr, true);
        UiGameTestSetHooks(nullptr);
        UiGameTestPregameGet() = UiGameTestPregame();
        // The shell turned background-download tracking on: later suites start without it.
        DnStatEnableDownloadTracking(false);
        DnStatTestSetDownloader(nullptr);
        g_loginRecord = nullptr;
        LdFrameTestSetSeams(nullptr);
        MissionCliTestSetNetCalls(nullptr);
        UiContextDestroy();
        PropContextSet(m_previous);
        // Destroyed only after the previous context is current again, so the current context is
        // never one that has been freed.
        PropContextDestroy(m_context);
        ParamSetFlag(PARAM_FLAG_RESETMAP, 0);
        TimeUseSystemClock();
        m_file.EndContext();
        UiCtlTest::TearDown();
        m_file.Uninstall();
    }
    // A destroyed frame can still be found by its code until it is really gone. Counting it as
    // absent lets tests check for a closed screen straight after the call that closed it.
    FrameId Child(int32_t code) {
        FrameId child = FrameGetChild(m_game, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    std::vector<int32_t> Children() {
        std::vector<int32_t> codes;
        // Walks the codes upward, so expected lists must be in ascending code order. A child with
        // a code above UI_GAME_CHILD_ERROR would not show up in the list.
        for (int32_t code = 0; code <= UI_GAME_CHILD_ERROR; ++code)
            if (Child(code))
                codes.push_back(code);
        return codes;
    }
    void Connecting(uint32_t mission = 0) {
        const uint32_t words[3] = {mission, 0, 1};
        FrameBroadcast(UI_MSG_GAME_CONNECTING, words, nullptr);
    }
    void Leave(uint32_t leave, uint32_t keepLogin) {
        // Two separate wishes: whether the player leaves, and whether the login is kept. The
        // second has an effect just when the first is set.
        const UiRootLeaveMsg msg = {leave, keepLogin};
        FrameBroadcast(UI_MSG_LEAVE_GAME, &msg, nullptr);
    }
    static void Frames(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            // One frame is 0.016 s, so 120 of them make 1.92 s. Dialogs that count with frame
            // timers are driven by FrameTimerAdvance instead.
            FrameUpdateMsg msg{0.016f, 0.016f};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
        }
    }
    // Replaces the whole flag word instead of adding bits, so 0 means not connected with nothing
    // else set.
    static void SetPlayerFlags(uint32_t flags) { IMsCliGet()->playerFlags = flags; }
    CtlStringFile m_file;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    FrameId m_game = 0;
    FrameId m_listener = 0;
};

// The screens are added from the lowest rank to the highest and none is removed, so every new
// answer proves that the newcomer outranks all the screens already there. Adding them in another
// order would not show that.
TEST_F(UiGameTest, TheStateFollowsTheScreensInItsOrder) {
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
    UiGamePregameStandInSetState(UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_SELECT);

    // Each screen in turn over those after it in the table.
    FrameCreate(m_game, 0, UI_GAME_CHILD_ACCOUNT_EDIT, FrameDefProc, nullptr, nullptr);
    EXPECT_EQ(UiGetState(), UI_STATE_ACCOUNT_EDIT);
    FrameCreate(m_game, 0, UI_GAME_CHILD_LOADING, FrameDefProc, nullptr, nullptr);
    EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
    FrameCreate(m_game, 0, UI_GAME_CHILD_GAME_VIEW, FrameDefProc, nullptr, nullptr);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
    // No screen changes here: the leaving flag alone turns the game view's answer into "leaving".
    // The store and character creation, added next, still rank above it.
    Leave(1, 1);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME_LEAVING);
    FrameCreate(m_game, 0, UI_GAME_CHILD_STORE, FrameDefProc, nullptr, nullptr);
    EXPECT_EQ(UiGetState(), UI_STATE_STORE);
    FrameCreate(m_game, 0, UI_GAME_CHILD_CHAR_CREATE, FrameDefProc, nullptr, nullptr);
    EXPECT_EQ(UiGetState(), UI_STATE_CHAR_CREATE);

    // The children may still be found by code at this point, so the state has to skip frames being
    // destroyed to give NONE.
    FrameDestroyChildren(m_game);
    EXPECT_EQ(UiGetState(), UI_STATE_NONE) << "children being destroyed do not count";
}

// A screen that asks the state while it goes (from its destroy handler) no longer counts.
TEST_F(UiGameTest, AScreenBeingDestroyedNoLongerCounts) {
    static std::vector<uint32_t> s_seen;
    // The list is static because the local class's proc cannot capture variables; it must be
    // emptied for repeated runs in one process.
    s_seen.clear();
    struct Store {
        static int Proc(const FrameMsgHdr* hdr, const void* param, void* result) {
            // The question comes from inside the destroy handler, when the store still exists as a
            // frame. The expected answer is the pregame's state below it.
            if (hdr->msgId == FRAME_MSG_DESTROY)
                s_seen.push_back(UiGetState());
            return FrameDefProc(hdr, param, result);
        }
    };
    FrameId store = FrameCreate(m_game, 0, UI_GAME_CHILD_STORE, Store::Proc, nullptr, nullptr);
    EXPECT_EQ(UiGetState(), UI_STATE_STORE);
    FrameDestroy(store);
    EXPECT_EQ(s_seen, (std::vector<uint32_t>{UI_STATE_PREGAME_LOGIN}));
}

TEST_F(UiGameTest, LeavingKeepsOrDropsTheLogin) {
    Leave(0, 0);
    EXPECT_EQ(UiGameGetFlags(), 0u);
    // Each message sets both bits anew: (1, 0) gives leaving and logout, and the following (1, 1)
    // takes the logout bit away again. A handler that only added bits would fail the last check.
    Leave(1, 0);
    EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_LEAVING | UI_GAME_FLAG_LOGOUT);
    Leave(1, 1);
    EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_LEAVING);
}

TEST_F(UiGameTest, EnteringPicksTheTravelTarget) {
    const uint8_t none[16] = {};
    const uint8_t key[16] = {5};
    // Holds a key and a mission at once, so the rows that use it show that the last place's key
    // goes before its mission.
    UiGameLastPlace placeKey = {{6}, 33};
    UiGameLastPlace placeMission = {{}, 33};
    UiGameLastPlace placeFar = {{}, 900};
    struct Case {
        uint32_t mission;
        const uint8_t* key;
        bool resetMap;
        const UiGameLastPlace* last;
        const char* call;
    } cases[] = {
        {12, key, false, &placeKey, "map"},      // a given mission first
        {MISSIONS, key, false, &placeKey, "key 2 5 0"},
        {MISSIONS, none, true, &placeKey, "map"}, // resetmap: mission 0
        {MISSIONS, none, false, &placeKey, "key 2 6 0"},
        {MISSIONS, none, false, &placeMission, "map"},
        {MISSIONS, nullptr, false, nullptr, "map"},
        {876, none, false, nullptr, "map"},
        {MISSIONS, none, false, &placeFar, "map"}, // past the missions: mission 0
        {900, none, false, nullptr, "map"},
    };
    // Runs parallel to the table above, so a new row needs an entry here as well. The entries of
    // the two "key" rows are not looked at.
    const uint32_t expectMission[] = {12, 0, 0, 0, 33, 0, 876, 0, 0};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        G().calls.clear();
        ParamSetFlag(PARAM_FLAG_RESETMAP, c.resetMap);
        UiGameEnter(m_game, c.mission, c.key, 1, c.last);
        ASSERT_FALSE(G().calls.empty()) << i;
        // Compares just the start of the last call. The mission of a "map" row is checked through
        // the kept target below, because the short text does not show it.
        EXPECT_EQ(G().calls.back().substr(0, std::string(c.call).size()), c.call) << i;
        if (std::string(c.call) == "map") {
            EXPECT_EQ(UiGameGetTarget().mission, expectMission[i]) << i;
        }
        EXPECT_TRUE(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL)) << "not connected: the wait shows";
    }
}

TEST_F(UiGameTest, TravelGoesToTheMissionClientUnlessConnectedThenThroughTheParty) {
    // Not connected: the mission client, behind the network wait with the screens disabled.
    FrameBroadcast(UI_MSG_TRAVEL_549, nullptr, nullptr);
    // Exactly one call: the request goes to the mission client at once, and the wait dialog only
    // covers the screens until the answer comes.
    ASSERT_EQ(G().calls.size(), 1u);
    EXPECT_EQ(G().calls[0].substr(0, 4), "map ");
    // Searches from the mission on, so the test does not fix the game type: mission 549, any
    // territory (-3), district 0, no language (-1).
    EXPECT_NE(G().calls[0].find(" 549 -3 0 -1"), std::string::npos) << G().calls[0];
    ASSERT_TRUE(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    FrameBroadcast(UI_MSG_TRAVEL_DEFAULT, nullptr, nullptr);
    EXPECT_EQ(G().calls.back(), "map 1 0 -3 0 -1");
    const uint8_t key[16] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
    FrameBroadcast(UI_MSG_TRAVEL_KEY, key, nullptr);
    // Game type 2, then the first and last bytes of the key, 3 and 4.
    EXPECT_EQ(G().calls.back(), "key 2 3 4");

    // Cancel: requests cancelled, screens enabled, the wait gone.
    G().calls.clear();
    // For the wait dialog, notification 7 is its cancel button. The same number means other things
    // when other dialogs send it.
    FrameNotifyParent(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL), 7, nullptr, nullptr);
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));

    // Connected: the party travels with the flag.
    SetPlayerFlags(PLAYER_FLAG_CONNECTED);
    G().calls.clear();
    FrameBroadcast(UI_MSG_TRAVEL_KEY, key, nullptr);
    FrameBroadcast(UI_MSG_TRAVEL_DEFAULT, nullptr, nullptr);
    // The message puts language before district, while the party call takes district before
    // language. The language is also cut to eight bits: 0x1FF becomes 255, so {40, 2, 0x1FF, 5}
    // arrives as "40 2 5 255", followed by the flag 1.
    const uint32_t district[4] = {40, 2, 0x1FF, 5}; // mission, territory, language, district
    FrameBroadcast(UI_MSG_TRAVEL_DISTRICT, district, nullptr);
    EXPECT_EQ(G().calls, (std::vector<std::string>{"party key 3 1", "party default 1",
                                                   "party map 40 2 5 255 1"}));
    // The party path opens no wait dialog, unlike the request sent while not connected.
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL));
    // Observing goes through the mission client again.
    MissionCliTestSetObserver(true);
    FrameBroadcast(UI_MSG_TRAVEL_DEFAULT, nullptr, nullptr);
    EXPECT_EQ(G().calls.back(), "map 1 0 -3 0 -1");
    SetPlayerFlags(0);
}

TEST_F(UiGameTest, ConnectingShowsTheLoadingScreenAloneUnlessACreateConnectWaits) {
    FrameCreate(m_game, 0, UI_GAME_CHILD_STORE, FrameDefProc, nullptr, nullptr);
    // Three updates but one "mode 1": the download mode is sent when it changes, not on each
    // frame.
    Frames(3);
    EXPECT_EQ(G().calls, (std::vector<std::string>{"mode 1"})) << "the pregame's mode, once";
    G().calls.clear();
    Connecting();
    // The store and the pregame are both closed; the loading screen must be the one child left.
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_LOADING}));
    EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
    Frames(1);
    EXPECT_TRUE(G().calls.empty()) << "the first update only counts";
    Frames(1);
    EXPECT_EQ(G().calls, (std::vector<std::string>{"mode 3"}));

    // The game view keeps the loading screen until it finishes.
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    EXPECT_TRUE(Child(UI_GAME_CHILD_GAME_VIEW));
    // Uses FrameGetChild rather than the Child helper, so a loading screen that is already being
    // destroyed would count here too. The state is GAME regardless, as the view outranks it.
    EXPECT_TRUE(FrameGetChild(m_game, UI_GAME_CHILD_LOADING));
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED_B, nullptr, nullptr); // no second view
}

// The server's entry message (the character client's 0xAA) where the UI does not expect
// it: with no loading screen, and again once the view is up. Told; one view; no stop.
TEST_F(UiGameTest, AnUnexpectedEntryMessageIsToldAndKeepsOneGameView) {
    const uintptr_t entered[] = {0xAA};
    CLogCapture log;
    ASSERT_FALSE(Child(UI_GAME_CHILD_LOADING));
    CharCliHandleMessage(entered, 1);
    const FrameId view = Child(UI_GAME_CHILD_GAME_VIEW);
    EXPECT_TRUE(view);
    EXPECT_NE(log.Take().find("while there was no load screen"), std::string::npos);
    CharCliHandleMessage(entered, 1);
    // The same frame id shows that the second message neither replaced the view nor made it anew.
    EXPECT_EQ(Child(UI_GAME_CHILD_GAME_VIEW), view);
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_GAME_VIEW}));
    EXPECT_NE(log.Take().find("the game view exists already"), std::string::npos);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
}

TEST_F(UiGameTest, ADisconnectReturnsToThePregameAndShowsTheReason) {
    Connecting();
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    // With an answer of 1 the Game frame still closes the game view but does not open the pregame.
    // That is left to whoever answered.
    g_disconnectAnswer = 1;
    const uint32_t reason = 9;
    FrameBroadcast(UI_MSG_GAME_DISCONNECTED, &reason, nullptr);
    EXPECT_FALSE(Child(UI_GAME_CHILD_GAME_VIEW));
    EXPECT_FALSE(Child(UI_GAME_CHILD_PREGAME)) << "a screen that answers keeps the UI";

    g_disconnectAnswer = 0;
    // Reasons 0 and 1 bring the pregame without a message; 7 adds the error box. The quiet ones
    // run first, because an error box left by an earlier pass would spoil their check.
    for (uint32_t why : {0u, 1u, 7u}) {
        FrameBroadcast(UI_MSG_GAME_DISCONNECTED, &why, nullptr);
        EXPECT_TRUE(Child(UI_GAME_CHILD_PREGAME)) << why;
        EXPECT_EQ(bool(Child(UI_GAME_CHILD_ERROR)), why > 1) << why;
    }
}

TEST_F(UiGameTest, AFailedConnectShowsItsErrorOrTheEditor) {
    // Error 0 means the connect worked, so the screens must stay as they are. 106 opens the
    // account editor with its own error box, while 40 opens the connect error with a retry.
    MissionCliConnectResult result = {};
    FrameBroadcast(UI_MSG_GAME_CONNECT_RESULT, &result, nullptr);
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    result.error = 106;
    FrameBroadcast(UI_MSG_GAME_CONNECT_RESULT, &result, nullptr);
    EXPECT_TRUE(Child(UI_GAME_CHILD_ACCOUNT_EDIT));
    EXPECT_TRUE(Child(UI_GAME_CHILD_ERROR_EDITOR));
    result.error = 40;
    FrameBroadcast(UI_MSG_GAME_CONNECT_RESULT, &result, nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_ERROR_CONNECT));
    // Retry: the wait and the retried request.
    FrameNotifyParent(Child(UI_GAME_CHILD_ERROR_CONNECT), 7, nullptr, nullptr);
    EXPECT_TRUE(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL));
}

TEST_F(UiGameTest, TheNetworkWaitShowsOnlyAfterThreeSeconds) {
    FrameId wait = FrameCreate(m_game, 0, UI_GAME_CHILD_NET_WAIT_TRAVEL, DlgNetCancelFrameProc,
                               nullptr, nullptr);
    ASSERT_TRUE(FrameIsValid(wait));
    EXPECT_EQ(FrameGetStyle(wait) & DLG_NET_CANCEL_STYLE, DLG_NET_CANCEL_STYLE);
    EXPECT_FALSE(FrameIsShown(wait));
    // 2.9 s and then 0.1 s more make exactly the 3 s limit. The dialog exists from the start and
    // is merely hidden, so the test looks at whether it is shown, not whether it exists.
    FrameTimerAdvance(2.9f);
    EXPECT_FALSE(FrameIsShown(wait)) << "a request answered within 3 s shows nothing";
    FrameTimerAdvance(0.1f);
    EXPECT_TRUE(FrameIsShown(wait));
}

TEST_F(UiGameTest, TheTimeoutCountsDownAndAnswersNine) {
    struct Parent {
        static int Proc(const FrameMsgHdr* hdr, const void* param, void* result) {
            // Frames also send system notifications to their parents. Just ids from
            // FRAME_NOTIFY_EX upward belong to the dialog, and logging the others would spoil the
            // exact comparison at the end.
            if (hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
                G().notifies.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
            return FrameDefProc(hdr, param, result);
        }
    };
    FrameId parent = FrameCreate(m_parent, 0, 30, Parent::Proc, nullptr, nullptr);
    // Kept as a copy of its own, because further texts are encoded in the loop below while this
    // one is still needed.
    const std::u16string coded = TextEncodeId(3000);
    const char16_t* text = coded.c_str();
    // The create parameter is the address of the string pointer, not the string.
    FrameId box = FrameCreate(parent, 0, 0, DlgTimeoutFrameProc, &text, nullptr);
    ASSERT_TRUE(FrameIsValid(box));
    const FrameId message = FrameGetChild(box, DLG_MSG_CHILD_MESSAGE);
    ASSERT_TRUE(message) << "the message dialog below makes the text view";
    DlgTimeoutStart(box, 3);
    // Advancing by nothing lets timers that are already due run, so the dialog shows its first
    // count before the loop reads it.
    FrameTimerAdvance(0.0f);
    // Each pass reads the text first and then lets one second go by. The counts are 3, 2, 1, no
    // notification may arrive before the third second has passed, and a count of 0 is never read.
    for (uint32_t left : {3u, 2u, 1u}) {
        TArray<char16_t> shown;
        CtlTextMlGetCodedText(message, &shown);
        const TextParam params[] = {TextParamText(10, text), TextParamNumber(1, left), TEXT_PARAM_END};
        EXPECT_EQ(std::u16string(shown.Ptr()), TextEncodeIdParams(DLG_TIMEOUT_TEXT, params)) << left;
        EXPECT_TRUE(G().notifies.empty());
        FrameTimerAdvance(1.0f);
    }
    EXPECT_EQ(G().notifies, (std::vector<uint32_t>{DLG_TIMEOUT_NOTIFY_EXPIRED}));
    // The dialog closes itself on expiry. Either it is already gone or it is still being
    // destroyed, and both count as closed.
    EXPECT_FALSE(FrameGetChild(parent, 0) && !FrameIsDestroying(FrameGetChild(parent, 0)));
    FrameDestroy(parent);
}
TEST_F(UiGameTest, ThePregameOpensTheAccountScreensAndTheStore) {
    EXPECT_EQ(Controls::SkillImage::s_iconTextureCacheReferenceCount, 1u) << "open while the Game frame lives";
    FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
    const struct {
        uint32_t notifyId;
        int32_t child;
        // The two ways into each screen differ in style bits alone: 6 and 8 open account creation,
        // 7 and 9 the editor. The second of a pair must put a new screen in place of the first, or
        // the style check would still see the old bits.
        uint32_t style;
    } opens[] = {{6, UI_GAME_CHILD_ACCOUNT_CREATE, 0},
                 {8, UI_GAME_CHILD_ACCOUNT_CREATE, 0x8000},
                 {7, UI_GAME_CHILD_ACCOUNT_EDIT, 0},
                 {9, UI_GAME_CHILD_ACCOUNT_EDIT, 0x2000}};
    for (const auto& open : opens) {
        FrameNotifyParent(pregame, open.notifyId, nullptr, nullptr);
        ASSERT_TRUE(Child(open.child)) << open.notifyId;
        EXPECT_EQ(FrameGetStyle(Child(open.child)) & 0xF000, open.style) << open.notifyId;
    }
    EXPECT_EQ(UiGetState(), UI_STATE_ACCOUNT_EDIT);
    G().calls.clear();
    FrameNotifyParent(Child(UI_GAME_CHILD_ACCOUNT_CREATE), 6, nullptr, nullptr);
    FrameNotifyParent(Child(UI_GAME_CHILD_ACCOUNT_EDIT), 6, nullptr, nullptr);
    // One entry for each of the two closed screens: message 13 with 1 shows the pregame's panel,
    // and with 0, as on opening the store, hides it.
    EXPECT_EQ(G().calls, (std::vector<std::string>{"pregame 13 1", "pregame 13 1"}))
        << "the panel again";

    // The store: downloads stop, the panel and its drawing go; closing brings them back.
    Frames(2);
    G().calls.clear();
    const uint32_t words[3] = {1, 2, 3};
    FrameNotifyParent(pregame, UI_PREGAME_NOTIFY_STORE, words, nullptr);
    FrameId store = Child(UI_GAME_CHILD_STORE);
    ASSERT_TRUE(store);
    EXPECT_EQ(FrameGetStyle(store) & 0xFF, 64u | STORE_STYLE_CLASS);
    EXPECT_EQ(UiGetState(), UI_STATE_STORE);
    Frames(2);
    EXPECT_EQ(G().calls, (std::vector<std::string>{"pregame 13 0", "mode 2"}));
    EXPECT_TRUE(FrameGetState(pregame) & FRAME_STATE_NO_CUSTOM_DRAW);
    G().calls.clear();
    // Cancelling the shop login's wait closes the store: disabled, it fades out to its end.
    ASSERT_TRUE(FrameGetChild(store, STORE_CHILD_WAIT_NET));
    // The cancel comes from the store's own child, so it reaches the store and not the Game frame.
    // The store merely becomes disabled and starts to fade; the FrameDestroy below takes the place
    // of the end of that fade.
    FrameNotifyParent(FrameGetChild(store, STORE_CHILD_WAIT_NET), 7, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(store));
    FrameDestroy(store);
    EXPECT_FALSE(Child(UI_GAME_CHILD_STORE));
    // The Game frame reacts to the store being destroyed, whatever the cause: the panel is shown
    // again first, then message 12 follows.
    EXPECT_EQ(G().calls, (std::vector<std::string>{"pregame 13 1", "pregame 12 0"}));
    EXPECT_FALSE(FrameGetState(pregame) & FRAME_STATE_NO_CUSTOM_DRAW);
}

// The game server's "created" for a character with the key {1, 2, 3, 4}, then the select
// reply: the creation screen reports the character.
void FinishCharCreate() {
    const MissionCliCharCreated created = {{1, 2, 3, 4}, u"Quorvast Walker", 0, 0, nullptr};
    FrameBroadcast(UI_MSG_CHAR_CREATED, &created, nullptr);
    // The broadcast below handles the reply before it returns, so a local record is enough. The
    // order of the two messages matters: the character has to be created before a select reply can
    // finish the creation.
    NetCharacterSelectRecord reply = {};
    const FrameAppEventMsg event = {0, NET_EVENT_CHARACTER_SELECT, sizeof(reply), &reply};
    FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &event, nullptr);
}

TEST_F(UiGameTest, AChosenKindWaitsForTheServerThenCreatesAndEnters) {
    // Character creation starts only after a kind was chosen.
    FrameBroadcast(UI_MSG_MISSION_93, nullptr, nullptr);
    EXPECT_FALSE(Child(UI_GAME_CHILD_CHAR_CREATE));

    // The kind travels in the pointer value: 1 sets the PvP flag, null stands for the other kind.
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_CHAR_KIND,
                      reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(G().calls, (std::vector<std::string>{"default map"}));
    // Until the server gives its go there is only the wait dialog over a disabled pregame. The
    // create-connect flag is what later tells this connect from an ordinary one.
    EXPECT_TRUE(Child(UI_GAME_CHILD_NET_WAIT_CREATE));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_CREATE_CONNECT | UI_GAME_FLAG_PVP_KIND);
    Connecting();
    EXPECT_FALSE(Child(UI_GAME_CHILD_LOADING)) << "a create connect shows no loading screen";

    // The server's go: the creation screen, whose created and selected character enters.
    UiGamePregameStandInSetState(UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    G().calls.clear();
    FrameBroadcast(UI_MSG_MISSION_93, nullptr, nullptr);
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_WAIT_CREATE));
    ASSERT_TRUE(Child(UI_GAME_CHILD_CHAR_CREATE));
    EXPECT_EQ(FrameGetLayer(Child(UI_GAME_CHILD_CHAR_CREATE)), 1);
    EXPECT_EQ(UiGetState(), UI_STATE_CHAR_CREATE);
    EXPECT_EQ(G().calls, (std::vector<std::string>{"pregame 1 0"}));
    const uint32_t key[4] = {1, 2, 3, 4};
    FinishCharCreate();
    // Entering clears the create-connect flag, so the next connect shows its loading screen again.
    // The kind flag stays.
    EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_PVP_KIND);
    EXPECT_EQ(std::u16string(MissionCliGetCharName()), u"Quorvast Walker");
    EXPECT_EQ(std::memcmp(MissionCliGetCharId(), key, sizeof(key)), 0);
    ASSERT_GE(G().calls.size(), 2u);
    EXPECT_EQ(G().calls.back().substr(0, 4), "map ");
    EXPECT_EQ(UiGameGetTarget().mission, 0u);
    EXPECT_TRUE(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL));
}

// The server's "character creation starts" (0x189) through the mission client's own row.
void ServerStartsCharCreate() {
    uint32_t count = 0;
    // Looks the handler up in the mission client's receive table and calls it, so the tests cover
    // the way from the server's command to the Game frame and not just the broadcast.
    const MsgRecvDef* defs = MissionMsgGetRecvDefs(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (defs[i].cmds[0] == 0x189) {
            const uintptr_t msg[] = {0x189};
            EXPECT_EQ(defs[i].dispatch(msg, nullptr), 1u);
            return;
        }
    // A missing row has to fail loudly: otherwise the tests that expect nothing to happen would
    // pass without having sent anything.
    ADD_FAILURE() << "no row for 0x189";
}

// The server picks the moment: a start the player is not waiting for in the type panel, a
// second one, or one after creation is told (or, without a chosen kind, dropped) and leaves
// the pregame as it was.
TEST_F(UiGameTest, AnUnexpectedCreationStartIsToldAndChangesNothing) {
    const struct {
        const char* name;
        bool chooseKind;
        bool createFirst;
        uint32_t pregameState;
        const char* logged; // nullptr: nothing told
    } cases[] = {
        {"no kind chosen", false, false, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, nullptr},
        {"after creation", false, true, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, nullptr},
        {"at the login", true, false, UI_STATE_PREGAME_LOGIN,
         "UI_STATE_PREGAME_CHAR_CREATE_PREPARE"},
        {"at character select", true, false, UI_STATE_PREGAME_CHAR_SELECT,
         "UI_STATE_PREGAME_CHAR_CREATE_PREPARE failed (state 2)"},
        {"pregame without panel", true, false, UI_STATE_PREGAME,
         "UI_STATE_PREGAME_CHAR_CREATE_PREPARE failed (state 5)"},
        {"twice", true, true, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, "!createFrame failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags and children last as long as the Game frame, so each case needs a new one. The log
        // is emptied too, since the recreated pregame would otherwise add to the previous case's
        // entries.
        FrameDestroy(m_game);
        G() = GameSeen();
        UiGamePregameStandInSetState(UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
        m_game = FrameCreate(m_parent, 0, UI_ROOT_CHILD_GAME, UiGameFrameProc, nullptr, u"Game");
        FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
        if (c.createFirst) {
            FrameNotifyParent(pregame, UI_PREGAME_NOTIFY_CHAR_KIND, nullptr, nullptr);
            ServerStartsCharCreate();
            ASSERT_TRUE(Child(UI_GAME_CHILD_CHAR_CREATE));
            // Finishing the creation clears the create-connect flag, which turns the next start
            // into one without a chosen kind. The "twice" row leaves the first creation open
            // instead.
            if (!c.chooseKind)
                FinishCharCreate();
        }
        const FrameId create = Child(UI_GAME_CHILD_CHAR_CREATE);
        if (c.chooseKind)
            FrameNotifyParent(pregame, UI_PREGAME_NOTIFY_CHAR_KIND, nullptr, nullptr);
        // Set after the preparation, because the first creation itself needs the "prepare" state
        // to succeed.
        UiGamePregameStandInSetState(c.pregameState);
        // Taken just before the message, so the comparison below covers that one message and not
        // the steps that set up the case.
        const uint32_t flags = UiGameGetFlags();
        G().calls.clear();
        CLogCapture log;
        ServerStartsCharCreate();
        EXPECT_EQ(Child(UI_GAME_CHILD_CHAR_CREATE), create) << "no creation screen of its own";
        EXPECT_TRUE(G().calls.empty()) << "the pregame and the downloads are left alone";
        EXPECT_FALSE(Child(UI_GAME_CHILD_NET_WAIT_CREATE));
        EXPECT_EQ(UiGameGetFlags(), flags);
        const std::string told = log.Take();
        if (c.logged)
            EXPECT_NE(told.find(c.logged), std::string::npos) << told;
        else
            EXPECT_EQ(told.find("UiGameCharCreateBegin"), std::string::npos) << told;
        // The server's next go, once the player waits in the type panel, still creates.
        if (c.chooseKind && !c.createFirst) {
            UiGamePregameStandInSetState(UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
            ServerStartsCharCreate();
            EXPECT_TRUE(Child(UI_GAME_CHILD_CHAR_CREATE));
        }
    }
}

// The pregame may have no slot for the new character. Its refusal reaches the Game frame:
// no creation screen (whose first message would find no character), the creation's
// connection goes as the creation's own "back" lets it go, and when it has gone the player
// is at character select, still logged in.
std::vector<UiRootLeaveMsg> g_gameTestLeaves;
int GameTestLeaveListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_LEAVE_GAME)
        g_gameTestLeaves.push_back(*static_cast<const UiRootLeaveMsg*>(param));
    return FrameDefProc(hdr, param, result);
}

TEST_F(UiGameTest, ARefusedCreationStartLeavesTheConnectionAndStaysAtCharacterSelect) {
    g_gameTestLeaves.clear();
    const FrameId listener = FrameCreate(0, 0, 0, GameTestLeaveListener, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_LEAVE_GAME);
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_CHAR_KIND,
                      reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    UiGamePregameStandInSetState(UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    UiGameTestPregameGet().begun = 0;
    // Lets the create connect's download mode go out before the log is cleared, so what follows
    // belongs to the refusal.
    Frames(2);
    G().calls.clear();
    CLogCapture log;
    ServerStartsCharCreate();
    EXPECT_FALSE(Child(UI_GAME_CHILD_CHAR_CREATE));
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_WAIT_CREATE));
    // The kind choice had disabled the pregame. A refusal must enable it again, or the player
    // would be stuck on a dead screen.
    EXPECT_TRUE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    EXPECT_EQ(UiGameGetFlags() & UI_GAME_FLAG_CREATE_CONNECT, 0u);
    ASSERT_EQ(g_gameTestLeaves.size(), 1u);
    EXPECT_EQ(g_gameTestLeaves[0].flagA, 0u) << "the game only, not the login";
    EXPECT_EQ(g_gameTestLeaves[0].flagB, 0u);
    EXPECT_NE(log.Take().find("UiGameCharCreateBegin: the pregame refused the creation"),
              std::string::npos);
    Frames(2);
    // One question to the pregame and no second try, then the download mode goes back to 1 on a
    // later update.
    EXPECT_EQ(G().calls, (std::vector<std::string>{"pregame 1 0", "mode 1"}))
        << "character select's downloads again";

    UiGamePregameStandInSetState(UI_STATE_PREGAME_CHAR_SELECT);
    G().calls.clear();
    const uint32_t reason = 0;
    // The connection really ends only now. With reason 0 no error box appears, and the pregame
    // already there is kept in the state it was in.
    FrameBroadcast(UI_MSG_GAME_DISCONNECTED, &reason, nullptr);
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_SELECT);
    for (const std::string& call : G().calls)
        EXPECT_NE(call.rfind(kPregameLogin, 0), 0u) << "not logged out";
    FrameDestroy(listener);
}

// A create-connect that ends with a return to the pregame leaves nothing behind: the next
// connect shows its loading screen.
TEST_F(UiGameTest, AfterACreateConnectAndBackToThePregameTheNextConnectLoads) {
    // A null parameter is the kind without PvP, so the create-connect flag is the only one set.
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_CHAR_KIND, nullptr, nullptr);
    ASSERT_TRUE(UiGameGetFlags() & UI_GAME_FLAG_CREATE_CONNECT);
    FrameCreate(m_game, 0, UI_GAME_CHILD_QUIT, FrameDefProc, nullptr, nullptr);
    FrameNotifyParent(Child(UI_GAME_CHILD_QUIT), 7, nullptr, nullptr);
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    // Were the create-connect flag still set, the Connecting call below would be taken for a
    // creation's connect and show no loading screen.
    EXPECT_EQ(UiGameGetFlags(), 0u);
    Connecting(3);
    EXPECT_TRUE(Child(UI_GAME_CHILD_LOADING));
    EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
}

// Travel from the pregame first gives back the ids of the frames that went since the last
// update (the travel's wait dialog takes the last one again); from any other screen they
// wait for the next update.
TEST_F(UiGameTest, TravelFromThePregameFreesTheIdsOfFramesThatWent) {
    // The two passes share one Game frame: the second calls Connecting, which replaces the pregame
    // and the wait dialog of the first pass with the loading screen.
    for (const bool fromPregame : {true, false}) {
        SCOPED_TRACE(fromPregame ? "from the pregame" : "from the loading screen");
        if (!fromPregame)
            Connecting();
        ASSERT_EQ(Child(UI_GAME_CHILD_PREGAME) != 0, fromPregame);
        // No update runs after the destroy, so the id is not free yet when the travel request
        // starts.
        const FrameId gone = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
        FrameDestroy(gone);
        ASSERT_FALSE(FrameIsValid(gone));
        FrameBroadcast(UI_MSG_TRAVEL_DEFAULT, nullptr, nullptr);
        ASSERT_TRUE(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL));
        // Validity of the old id is how reuse is seen: it turns valid again only because the wait
        // dialog was given the same id.
        EXPECT_EQ(FrameIsValid(gone), fromPregame);
        EXPECT_EQ(UiGameGetTarget().kind, UI_TRAVEL_DEFAULT);
    }
}

TEST_F(UiGameTest, TheLoginNamesTheAccountAndOpensTheEditorAndTheOffer) {
    // This setting is kept outside the fixture, so the test puts 0 back at its end.
    KcApiAccountTestSetTerritory(-1);
    g_offerOnLogin = true;
    UiPregameAccount account = {{4}, u"player@example.net", {}, {}};
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_LOGIN_DONE, &account,
                      nullptr);
    EXPECT_EQ(UiContextGet()->accountKey[0], 4);
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), u"player@example.net");
    EXPECT_STREQ(KcApiGetAccountEmail(), "player@example.net");
    EXPECT_EQ(G().calls, (std::vector<std::string>{"pregame 10 0"}));
    ASSERT_TRUE(Child(UI_GAME_CHILD_ACCOUNT_EDIT)) << "no territory and no extension";
    // The bits 0x4000 mark an editor opened by the login. Opened from the pregame by notifications
    // 7 and 9, the same bits are 0 and 0x2000.
    EXPECT_EQ(FrameGetStyle(Child(UI_GAME_CHILD_ACCOUNT_EDIT)) & 0xF000, 0x4000u);
    EXPECT_TRUE(Child(UI_GAME_CHILD_SKILL_OFFER));
    FrameDestroyChildren(m_game);

    // With an extension word, or with a territory: no editor; the name may change later.
    g_offerOnLogin = false;
    account.name = u"\u0141ukasz@example.net";
    for (int32_t territory : {-1, 2}) {
        KcApiAccountTestSetTerritory(territory);
        // Each pass meets just one of the two conditions: territory -1 with an extension word set,
        // then territory 2 with the word cleared. Either alone must keep the editor closed.
        account.extension[3] = territory == -1;
        FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiGamePregameStandInProc, nullptr, nullptr);
        FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_LOGIN_DONE, &account,
                          nullptr);
        EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME})) << territory;
        FrameDestroyChildren(m_game);
    }
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TERRITORY), 2u);
    FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiGamePregameStandInProc, nullptr, nullptr);
    // U+0141 does not fit in eight bits and becomes a question mark; the rest of the name is kept
    // unchanged.
    EXPECT_STREQ(KcApiGetAccountEmail(), "?ukasz@example.net") << "8-bit characters only";
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_ACCOUNT_NAME, u"b@c.d",
                      nullptr);
    EXPECT_STREQ(KcApiGetAccountEmail(), "b@c.d");
    KcApiAccountTestSetTerritory(0);
}

// The login's offer is the real dialog: choosing keeps the choice, clears flag 37 and
// closes it; a login with flag 37 clear shows none.
TEST_F(UiGameTest, TheOfferAfterTheLoginKeepsTheChoice) {
    KcApiAccountTestSetTerritory(2);
    UiPregameAccount account = {{4}, u"player@example.net", {}, {}};
    g_offerOnLogin = true;
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_LOGIN_DONE, &account,
                      nullptr);
    // Lowered before the second login at the end, which would otherwise raise flag 37 again and
    // bring the offer back.
    g_offerOnLogin = false;
    const FrameId offer = Child(UI_GAME_CHILD_SKILL_OFFER);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(FrameTestStyles(offer, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP));
    Update();
    EXPECT_GE(F(offer)->rect.m_frame.x1 - F(offer)->rect.m_frame.x0, 400) << "sized by its measure";
    // The concise mode is on before the choice, so the click on the full-text button below makes a
    // visible change.
    EXPECT_EQ(PrefGetFlag(GM_SK_PREF_CONCISE), 1u);
    FrameSendMessage(FrameGetChild(offer, ACT_OFFER_CHILD_FULL), CTL_BTN_MSG_CLICK, nullptr,
                     nullptr);
    EXPECT_EQ(PrefGetFlag(GM_SK_PREF_CONCISE), 0u);
    EXPECT_EQ(PrefGetFlag(ACT_OFFER_PREF_PENDING), 0u);
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));

    // The first login's choice cleared the pending flag, so the same account gets no offer this
    // time.
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_LOGIN_DONE, &account,
                      nullptr);
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    KcApiAccountTestSetTerritory(0);
}

TEST_F(UiGameTest, ServerTextsShowInGameMessageBoxes) {
    // The dialog message carries the address of a string pointer, so "no text" is a valid address
    // holding null. Sending a null parameter instead would be a different case.
    const char16_t* none = nullptr;
    FrameBroadcast(UI_MSG_SERVER_DIALOG, &none, nullptr);
    const PartyCliResultMsg empty = {3, nullptr};
    FrameBroadcast(UI_MSG_PARTY_SEARCH_RESULT, &empty, nullptr);
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME})) << "no text, no box";

    const char16_t* text = TextEncodeId(1234);
    FrameBroadcast(UI_MSG_SERVER_DIALOG, &text, nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_SERVER_BOX));
    EXPECT_TRUE(FrameGetChild(Child(UI_GAME_CHILD_SERVER_BOX), DLG_MSG_CHILD_BTN5));

    // The party's question: yes travels to the kept target again, no leaves the selector.
    UiGameTravel(m_game, UiTravelTargetByMission(40), 0);
    FrameNotifyParent(Child(UI_GAME_CHILD_NET_WAIT_TRAVEL), 7, nullptr, nullptr);
    const PartyCliResultMsg search = {3, TextEncodeId(1235)};
    FrameBroadcast(UI_MSG_PARTY_SEARCH_RESULT, &search, nullptr);
    FrameId box = Child(UI_GAME_CHILD_PARTY_BOX);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_BTN6));
    EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_BTN4));
    G().calls.clear();
    FrameNotifyParent(box, DLG_MSG_NOTIFY_BTN6, nullptr, nullptr);
    ASSERT_EQ(G().calls.size(), 1u);
    // The question names no destination, so mission 40 can only come from the target kept by the
    // earlier travel.
    EXPECT_NE(G().calls[0].find(" 40 -3 0 -1"), std::string::npos) << G().calls[0];
}

TEST_F(UiGameTest, AMapLoadsAndWarmsUpFromTheSpawnPoint) {
    uint32_t result = 0;
    const float x = 100.0f, y = -50.0f;
    // The spawn point travels as raw float bits in integer words. A numeric conversion would give
    // other bits, and -50 has no unsigned value at all.
    uint32_t wx, wy;
    std::memcpy(&wx, &x, 4);
    std::memcpy(&wy, &y, 4);
    const MissionCliMapLoadMsg load = {u"(null)", 7, 0, wx, wy, 0.0f, 1, &result};
    G().calls.clear();
    // The warm-up raises this count while it draws; comparing it with the value before catches a
    // missing release.
    const int32_t immediate = ModelGetImmediateMaterials();
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    EXPECT_EQ(ModelGetImmediateMaterials(), immediate) << "raised for the warm-up only";
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(MapIsCreated());
    EXPECT_EQ(MapGetId(), 7u);
    EXPECT_EQ(G().calls, (std::vector<std::string>{"mode 4"})) << "at once";

    // Facing 0 puts the camera behind the target on x; 0.224 rad up.
    Coord3f target, camera;
    // The camera stands 400 units from the target, 0.224 rad above it. At facing 0 it is 400 *
    // cos(0.224) = 390.0 behind on x, so x is 100 - 390 = -290; it is about 88.9 up, which is
    // subtracted because a smaller z is higher.
    UiGameWarmUpCamera(wx, wy, 0.0f, &target, &camera);
    const float ground = MapGetTerrainAltitude({x, y}, 0.0f);
    EXPECT_FLOAT_EQ(target.z, ground - 80.0f);
    EXPECT_NEAR(camera.x, 100.0f - 400.0f * std::cos(0.224f), 1e-3f);
    EXPECT_NEAR(camera.y, -50.0f, 1e-3f);
    EXPECT_NEAR(camera.z, target.z - 400.0f * std::sin(0.224f), 1e-3f);
    // A quarter turn moves the same distance to the y axis: y is -50 - 390 = -440 and x stays at
    // the target's 100.
    UiGameWarmUpCamera(wx, wy, 3.14159265f / 2, &target, &camera);
    EXPECT_NEAR(camera.x, 100.0f, 1e-3f);
    EXPECT_NEAR(camera.y, -50.0f - 400.0f * std::cos(0.224f), 1e-3f);

    // Connect flag bit 0: the game view needs no loading screen (the cinematic finishes it).
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    EXPECT_TRUE(Child(UI_GAME_CHILD_GAME_VIEW));
    // The game view goes before the map it shows. The map outlives the frames unless it is
    // unloaded here.
    FrameDestroyChildren(m_game);
    MapUnload();
}

TEST_F(UiGameTest, TheGameViewLooksAsTheMapDoesAndRunsACutSceneEachFrame) {
    uint32_t result = 0;
    const MissionCliMapLoadMsg load = {u"(null)", 7, 0, 0, 0, 0.0f, 1, &result};
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    // Set after the map is loaded and before the view exists, so the view has to take its first
    // camera from the map.
    MapCameraSet({1, 2, 3}, {4, 5, 6});
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    Frames(1);
    Coord3f position = {}, lookAt = {};
    float fov = 0;
    // The query holds the addresses of the three locals, and the broadcast fills them. The same
    // query can be sent again later without being rebuilt.
    CinematicCameraView query = {&position, &lookAt, &fov};
    FrameBroadcast(UI_MSG_CAMERA_GET_VIEW, &query, nullptr);
    EXPECT_EQ(position.z, 3.0f);
    EXPECT_EQ(lookAt.x, 4.0f);
    // A cut-scene's script starts from the view: 3 units on each axis apart.
    const uint8_t header = 0;
    CinematicScript script(&header, 1);
    script.Begin();
    // From {1, 2, 3} to {4, 5, 6} is 3 on each axis, so the distance is the root of 9 + 9 + 9 =
    // 27, about 5.196.
    EXPECT_NEAR(script.Angle().distance, std::sqrt(27.0f), 1e-4f);
    EXPECT_FLOAT_EQ(script.LookAt().x, 4.0f);

    // A cut-scene without a camera ends at its first update; the view keeps its camera.
    CinematicCliTestSetRunning(true);
    Frames(1);
    EXPECT_FALSE(CinematicCliIsRunning());
    FrameBroadcast(UI_MSG_CAMERA_GET_VIEW, &query, nullptr);
    EXPECT_EQ(position.z, 3.0f);
    FrameDestroyChildren(m_game);
    MapUnload();
    // The game camera's state outlives the frames, so it is cleared for the tests that follow.
    GmCamReset();
}

TEST_F(UiGameTest, TheGameViewKeepsTheDistrictInThePreferences) {
    const struct {
        uint32_t map;
        int32_t territory;
        uint32_t language;
        std::vector<uint32_t> prefs; // 3..6
    } cases[] = {
        {0, 2, 3, {3, 2, 3, 2}},
        {0, -2, 4, {4, uint32_t(-2), 3, 2}}, // international: 5/6 stay
        {1, 5, 5, {4, uint32_t(-2), 3, 2}},  // map kind 1: nothing
        {0, 7, 5, {4, uint32_t(-2), 3, 2}},  // past the territories: nothing
        {0, 6, 18, {4, uint32_t(-2), 3, 2}}, // past the languages: nothing
        {0, 6, 17, {17, 6, 17, 6}},
    };
    for (const auto& c : cases) {
        MissionCliTestSetMap(c.map);
        KcApiSetTerritory(c.territory);
        MissionCliTestSetDistrictLanguage(c.language);
        // Closes the previous row's view. Without it the next "view created" would find a view
        // already there and store nothing.
        Connecting();
        FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
        EXPECT_EQ((std::vector<uint32_t>{PrefGetValue(3), PrefGetValue(4), PrefGetValue(5),
                                         PrefGetValue(6)}),
                  c.prefs)
            << c.territory << " " << c.language;
    }
    MissionCliTestSetMap(0);
    KcApiSetTerritory(0);
}

#if defined(_WIN32)
// The reconnect record lives in the data archive (Windows only).
TEST_F(UiGameTest, TheReconnectQuestionComesWithARecordAndAnswersSixOrSeven) {
    const uint8_t id[16] = {9, 8, 7};
    // The record is written from the mission client's current character and target, so both have
    // to be set before writeRecord is called.
    MissionCliSetCharId(id);
    IMsCliGet()->target.mission = 55;
    IMsCliGet()->target.pvp = 1; // only a PvP target keeps a record
    const auto writeRecord = [] { MissionCliStartReconnectTimer(); };

    // A dropped connection (reason 7): the question; no logs the player out.
    writeRecord();
    ASSERT_TRUE(MissionCliReconnectMatches(id));
    const uint32_t reason = 7;
    FrameBroadcast(UI_MSG_GAME_DISCONNECTED, &reason, nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_RECONNECT));
    EXPECT_FALSE(Child(UI_GAME_CHILD_ERROR)) << "the question instead of the reason";
    FrameNotifyParent(Child(UI_GAME_CHILD_RECONNECT), 7, nullptr, nullptr);
    EXPECT_FALSE(Child(UI_GAME_CHILD_RECONNECT));
    // A "no" also removes the record, so the player is not asked again at the next login.
    EXPECT_FALSE(MissionCliReconnectMatches(id)) << "the record is forgotten";
    EXPECT_TRUE(Child(UI_GAME_CHILD_PREGAME));

    // A failed connect (5): yes reconnects; without a record the reconnect fails.
    writeRecord();
    MissionCliConnectResult failed = {};
    failed.error = 5;
    FrameBroadcast(UI_MSG_GAME_CONNECT_RESULT, &failed, nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_RECONNECT));
    // A "yes" keeps the record: the second failed connect below asks again although nothing was
    // written in between.
    FrameNotifyParent(Child(UI_GAME_CHILD_RECONNECT), 6, nullptr, nullptr);
    EXPECT_FALSE(Child(UI_GAME_CHILD_RECONNECT));
    EXPECT_FALSE(Child(UI_GAME_CHILD_ERROR));
    FrameBroadcast(UI_MSG_GAME_CONNECT_RESULT, &failed, nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_RECONNECT));
    MissionCliForgetReconnect(); // gone before the answer
    // The answer is "yes" as before, but now there is no record to reconnect with, so the player
    // gets an error and the pregame instead of another try.
    FrameNotifyParent(Child(UI_GAME_CHILD_RECONNECT), 6, nullptr, nullptr);
    EXPECT_TRUE(Child(UI_GAME_CHILD_ERROR)) << "47358 after a failed reconnect";
    EXPECT_TRUE(Child(UI_GAME_CHILD_PREGAME));

    // At login, for the record's character: question 10.
    writeRecord();
    // The third field is the character's id. It has to equal the record's {9, 8, 7}, or the login
    // would ask nothing.
    UiPregameAccount account = {{4}, u"a@b.c", {9, 8, 7}, {1}};
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_LOGIN_DONE, &account,
                      nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_RECONNECT_LOGIN));
    FrameNotifyParent(Child(UI_GAME_CHILD_RECONNECT_LOGIN), 7, nullptr, nullptr);
    EXPECT_FALSE(Child(UI_GAME_CHILD_RECONNECT_LOGIN));
    EXPECT_FALSE(MissionCliReconnectMatches(id));
}
#endif

namespace {

CharCliLookSummary g_look;
bool UiGameTestLook(CharCliLookSummary* look) {
    *look = g_look;
    // True means that a look exists; with no proc set at all, the summary is not sent.
    return true;
}

// A guild-client message as the server's unpacker hands it over.
void UiGameTestGuildReceive(const void* msg) {
    uint32_t count = 0;
    const MsgRecvDef* defs = GuildMsgGetRecvDefs(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (defs[i].cmds[0] == *static_cast<const uint32_t*>(msg))
            defs[i].dispatch(msg, nullptr);
}

// Takes the first mission of a type from the constant table, so no mission number is fixed in the
// test. MISSIONS means none was found, and callers check for that before they use the result.
uint32_t UiGameTestMissionOfType(uint32_t type) {
    for (uint32_t m = 1; m < MISSIONS; ++m)
        if (ConstMissionGetClientData(m)->word[MISSION_WORD_TYPE] == type)
            return m;
    return MISSIONS;
}

} // namespace

// The summary sent to the auth server: the composite's look, the controlled character's
// level and professions, where it is; nothing without a look, and nothing (logged) for
// professions or items the record cannot hold.
TEST_F(UiGameTest, TheSummaryTakesTheLookTheCharacterAndItsPlace) {
    CharCliSetLookSummaryProc(nullptr);
    EXPECT_EQ(UiGameSendCharSummary(12, 3), 0u) << "no composite";
    CharCliSetLookSummaryProc(UiGameTestLook);
    // Entries at the top of their ranges: 0xFFFF for id and color, 0xFF for dye. With profession
    // 10 set below, this shows that the limits themselves are still accepted.
    g_look = {0x00712345, 2, {0xFFFF, 0x101}, {0x201, 0xFFFF}, {0xFF, 43}};
    // The player id makes player 5 the controlled one. The next line ties it to agent 9, which
    // carries the professions and the level.
    MissionCliTestSetPlayerId(5);
    CharCliPlayerAdd(5, 9, 0, 0, 0, 0, u"Hero");
    CharCliAgentSetProfessions(9, 10, 0, 0);
    AvCharSetLevel(9, 20);

    // With the counter at 700 the next transaction gets number 701, so the test can find it
    // directly.
    KcApiTestSetTransCounter(700);
    const uint32_t queued = KcApiTestGetQueueCount();
    EXPECT_EQ(UiGameSendCharSummary(12, 3), 1u);
    ASSERT_EQ(KcApiTestGetQueueCount(), queued + 1);
    const CTransaction* trans = KcApiTransFind(701);
    ASSERT_TRUE(trans);
    EXPECT_EQ(trans->m_type & TRANS_TYPE_MASK, uint32_t(TRANS_TYPE_CREATE_CHARACTER));
    // The summary is compared with the one sent last, and an equal one is not queued again.
    EXPECT_EQ(UiGameSendCharSummary(12, 3), 0u) << "nothing changed";
    EXPECT_EQ(KcApiTestGetQueueCount(), queued + 1);
    TArray<uint8_t> record;
    // Encodes and decodes the stored summary, so the expected words are checked after the record's
    // own packing and not just in memory.
    UiGameGetSummary().Encode(&record);
    uint32_t words[MISSION_SUMMARY_WORDS];
    bool upgraded;
    ASSERT_TRUE(MissionCliSummaryDecode(record.Count(), record.Ptr(), words, &upgraded));
    const uint32_t expected[][2] = {{MISSION_SUMMARY_APPEARANCE0, 0x00712345},
                                    {MISSION_SUMMARY_HEADER_VALUE, 12},
                                    {MISSION_SUMMARY_HEADER_WORD, 3},
                                    {MISSION_SUMMARY_FIELD0, 1}, // the chapter: race 0
                                    {MISSION_SUMMARY_FIELD1, 20},
                                    {MISSION_SUMMARY_FIELD2, 0},
                                    {MISSION_SUMMARY_FIELD3, 0},
                                    {MISSION_SUMMARY_FIELD4, 0}, // hidden equipment
                                    {MISSION_SUMMARY_COUNT, 2},
                                    {MISSION_SUMMARY_ENTRY_ID, 0xFFFF},
                                    {MISSION_SUMMARY_ENTRY_COLOR + 1, 0xFFFF},
                                    {MISSION_SUMMARY_ENTRY_THIRD, 0xFF},
                                    {MISSION_SUMMARY_ENTRY_THIRD + 1, 43}};
    for (const auto& e : expected)
        EXPECT_EQ(words[e[0]], e[1]) << e[0];

    // Each bound at its limit above passed; one past it drops the summary, logged.
    const struct {
        const char* what;
        uint32_t primary, secondary, count, id, color, dye;
    } bad[] = {
        {"primary", 11, 0, 2, 1, 1, 1},     {"secondary", 10, 11, 2, 1, 1, 1},
        {"count", 10, 0, 6, 1, 1, 1},       {"id", 10, 0, 2, 0x10000, 1, 1},
        {"color", 10, 0, 2, 1, 0x10000, 1}, {"dye", 10, 0, 2, 1, 1, 0x100},
    };
    for (const auto& b : bad) {
        CharCliAgentSetProfessions(9, b.primary, b.secondary, 0);
        g_look = {0x00712345, b.count, {b.id, 2}, {b.color, 2}, {b.dye, 2}};
        CLogCapture log;
        // Asks for mission 13 while 12 is stored, so the 0 cannot come from the check for an
        // unchanged summary. The stored mission is still 12 afterwards.
        EXPECT_EQ(UiGameSendCharSummary(13, 3), 0u) << b.what;
        EXPECT_NE(log.Take().find("Character summary"), std::string::npos) << b.what;
    }
    EXPECT_EQ(KcApiTestGetQueueCount(), queued + 1);
    EXPECT_EQ(UiGameGetSummary().GetMission(), 12u) << "nothing stored";
    CharCliAgentSetProfessions(9, 10, 0, 0);
    g_look = {1, 5, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}};
    EXPECT_EQ(UiGameSendCharSummary(13, 3), 1u) << "five entries";

    // The mission client's place: in the own guild's hall (level 40 with a hall) the key is
    // the guild's.
    CharCliAgentSetProfessions(9, 1, 2, 0);
    // No items from here on: the remaining checks are about the place, the chapter and the
    // visibility.
    g_look.count = 0;
    const uint32_t hall = UiGameTestMissionOfType(4);
    ASSERT_LT(hall, MISSIONS);
    MissionCliTestSetMission(hall);
    MissionCliTestSetMap(0);
    GuildCliTabard tabard = {};
    GuildCliTestDescribe(3, u"TAG", 40, tabard, 0, 0);
    struct {
        uint32_t id, guild;
        uint8_t key[16];
        // Laid out as the handler reads it, command word first. The key is marked in its first and
        // last bytes, so a shifted or shortened copy would be noticed.
        uint32_t rank;
    } join = {0x117, 3, {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA2}, 1};
    UiGameTestGuildReceive(&join);
    // MISSIONS as the argument means "no mission given": the place is then taken from the mission
    // client.
    EXPECT_EQ(UiGameSendCharSummary(MISSIONS, 0), 1u);
    EXPECT_FALSE(UiGameGetSummary().HasGuildHallKey()) << "no hall yet";
    EXPECT_EQ(UiGameGetSummary().GetMission(), hall);
    const uint32_t hallMsg[2] = {0x12d, hall};
    UiGameTestGuildReceive(hallMsg);
    ASSERT_EQ(GuildCliGetHallMission(), hall);
    EXPECT_EQ(UiGameSendCharSummary(MISSIONS, 0), 1u);
    EXPECT_EQ(UiGameGetSummary().GetGuildHallKey()[0], 0xA1u);
    // The sixteen key bytes are read as four little-endian words, so the last byte, 0xA2, is the
    // top byte of word 3: 0xA2000000.
    EXPECT_EQ(UiGameGetSummary().GetGuildHallKey()[3], 0xA2000000u);
    // Elsewhere (a mission of another type) the guild's key is not the place.
    const uint32_t outpost = UiGameTestMissionOfType(1);
    ASSERT_LT(outpost, MISSIONS);
    MissionCliTestSetMission(outpost);
    EXPECT_EQ(UiGameSendCharSummary(MISSIONS, 0), 1u);
    EXPECT_EQ(UiGameGetSummary().GetMission(), outpost);
    EXPECT_FALSE(UiGameGetSummary().HasGuildHallKey());
    // The chapter is the race field plus one; packed field 4 is the stats-visibility bit 3.
    g_look.appearance = 0x80712345; // race 2
    CharCliContextGet()->equipVisibility = 1u << 3;
    EXPECT_EQ(UiGameSendCharSummary(MISSIONS, 0), 1u);
    EXPECT_EQ(UiGameGetSummary().GetChapter(), 3u);
    EXPECT_EQ(UiGameGetSummary().GetVisibility(), 1u);
    // The neighbouring bit must not count: bit 3 gives visibility 1, bit 2 gives 0.
    CharCliContextGet()->equipVisibility = 1u << 2;
    EXPECT_EQ(UiGameSendCharSummary(MISSIONS, 0), 1u);
    EXPECT_EQ(UiGameGetSummary().GetVisibility(), 0u);
    CharCliContextGet()->equipVisibility = 0;

    // Taken out again because the proc is process-wide and would give later tests this test's
    // look.
    CharCliSetLookSummaryProc(nullptr);
    MissionCliTestSetPlayerId(0);
}

// The account editor's notification 7 opens the account's web page (address 48).
TEST_F(UiGameTest, TheAccountEditorOpensTheAccountPage) {
    static std::vector<std::string> opened;
    opened.clear();
    // The lambda serves as a plain frame proc, so it cannot capture anything. That is why the list
    // it fills is static.
    auto proc = [](const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == UI_MSG_OPEN_URL)
            opened.emplace_back(static_cast<const char*>(param));
        return FrameDefProc(hdr, param, result);
    };
    FrameId listener = FrameCreate(0, 0, 0, proc, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_OPEN_URL);
    FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), 7, nullptr, nullptr);
    FrameId editor = Child(UI_GAME_CHILD_ACCOUNT_EDIT);
    ASSERT_TRUE(editor);
    // The same number 7 has two meanings here: from the pregame it opens the editor, and from the
    // editor it opens the web page.
    FrameNotifyParent(editor, 7, nullptr, nullptr);
    char url[256];
    // The expected address comes from the same table the code uses, so the test checks which entry
    // is chosen and not its text.
    UrlGet(48, sizeof(url), url);
    EXPECT_EQ(opened, (std::vector<std::string>{url}));
    FrameDestroy(listener);
}

// Simplified Chinese (language 7) in installation territories 5 and 6 creates accounts on
// the web (address 26) instead of opening account creation.
TEST_F(UiGameTest, AccountCreationGoesToTheWebForSimplifiedChinese) {
    static std::vector<std::string> opened;
    opened.clear();
    auto proc = [](const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == UI_MSG_OPEN_URL)
            opened.emplace_back(static_cast<const char*>(param));
        return FrameDefProc(hdr, param, result);
    };
    FrameId listener = FrameCreate(0, 0, 0, proc, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_OPEN_URL);
    // The language is a process-wide setting. It is kept here and put back after the loop.
    const Language language = TextGetLanguage();
    const struct {
        int32_t language;
        int territory;
        // Both conditions have to hold: language 7 in territory 4 and language 6 in territory 5
        // still open the creation screen.
        bool web;
    } cases[] = {{7, 5, true}, {7, 6, true}, {7, 4, false}, {6, 5, false}};
    char url[256];
    UrlGet(26, sizeof(url), url);
    for (const auto& c : cases) {
        opened.clear();
        TextSetLanguage(Language(c.language));
        UiLanguageTestSetInstallTerritory(c.territory);
        FrameNotifyParent(Child(UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_ACCOUNT_CREATE, nullptr,
                          nullptr);
        EXPECT_EQ(bool(Child(UI_GAME_CHILD_ACCOUNT_CREATE)), !c.web) << c.language << c.territory;
        EXPECT_EQ(opened, c.web ? std::vector<std::string>{url} : std::vector<std::string>{});
        // Closes the screen of a row that opened one; otherwise the next row's check could see the
        // old one.
        if (const FrameId create = Child(UI_GAME_CHILD_ACCOUNT_CREATE))
            FrameDestroy(create);
    }
    TextSetLanguage(language);
    UiLanguageTestReset();
    FrameDestroy(listener);
}

// Entering sets the own friend status from the source kind (4 counts as 1); going back to
// the pregame, with or without a logout, sets it to 0.
TEST_F(UiGameTest, TheFriendStatusFollowsEnteringAndLeaving) {
    static std::vector<uint32_t> statuses;
    statuses.clear();
    static const FriendCliAuthCalls calls = {
        [](const char16_t*, const char16_t*, uint32_t) {},
        [](const uint8_t*, const char16_t*, uint32_t) {},
        [](const uint8_t*, const char16_t*) {},
        [](uint32_t status) { statuses.push_back(status); },
        [](uint32_t, EventHandler, int32_t) {},
        [](uint32_t, EventHandler) {},
    };
    FriendCliTestSetAuthCalls(&calls);
    // Source kind 4 is reported as status 1, while 2 in the next call is passed on unchanged.
    UiGameEnter(m_game, MISSIONS, nullptr, 4, nullptr);
    UiGameEnter(m_game, MISSIONS, nullptr, 2, nullptr);
    const uint32_t reason = 0;
    FrameBroadcast(UI_MSG_GAME_DISCONNECTED, &reason, nullptr);
    EXPECT_EQ(statuses, (std::vector<uint32_t>{1, 2, 0}));
    Leave(1, 0);
    FrameBroadcast(UI_MSG_GAME_DISCONNECTED, &reason, nullptr);
    // A 0 is sent for every return to the pregame, even when the status was 0 already; repeated
    // values are not filtered out.
    EXPECT_EQ(statuses, (std::vector<uint32_t>{1, 2, 0, 0}));
    EXPECT_EQ(FriendGetMyStatus(), 0u);
    FriendCliTestSetAuthCalls(nullptr);
}

// The mission's progress bars move each frame while the game view is up.
TEST_F(UiGameTest, TheGameViewMovesTheProgressBarsEachFrame) {
    struct { // the bar message 0x19F as the mission client receives it
        uint32_t id, bar;
        // The text arrays have a fixed length, so the fields after them sit where the handler
        // expects them. Rate and fraction are float bits in integer words, which is why they are
        // copied in with memcpy below.
        char16_t text1[122], text2[122];
        uint32_t value, rate, fraction, word1, word2;
    } add = {0x19F, 3, {}, {}, 0, 0, 0, 0, 0};
    const float rate = 2.0f, fraction = 0.25f;
    std::memcpy(&add.rate, &rate, sizeof(rate));
    std::memcpy(&add.fraction, &fraction, sizeof(fraction));
    IMsCliOnProgressAdd(&add, nullptr);
    auto bar = [] {
        MissionCliProgressBar out = {};
        EXPECT_TRUE(MissionCliProgressGet(3, &out));
        return out.fraction;
    };
    Frames(1);
    // An update without a game view must leave the bar alone, which shows that the view drives the
    // bars.
    EXPECT_FLOAT_EQ(bar(), 0.25f) << "no game view yet";
    Connecting();
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    Frames(2);
    // Two frames of 0.016 s at a rate of 2 per second add 0.064, so the fraction goes from 0.25 to
    // 0.314.
    EXPECT_FLOAT_EQ(bar(), 0.25f + 2 * 0.016f * 2.0f);
    FrameDestroyChildren(m_game);
}

// Each game view (one per map entry) puts its mission first in the help guide's recent
// missions, and its frames run the notices' clock.
TEST_F(UiGameTest, TheGameViewListsItsMissionAndRunsTheNoticeClock) {
    Connecting();
    // Mission and map kind are set before the view is created, because the view adds them to the
    // list while it is being created.
    MissionCliTestSetMission(100);
    MissionCliTestSetMap(MISSION_MAP_GAME);
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_GAME_VIEW));
    const HelpGuideMission* head = HelpGuideGetMissions().Head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->missionId, 100u);
    EXPECT_EQ(head->missionMap, uint32_t(MISSION_MAP_GAME));
    // The name change raises the notice that the next lines wait for.
    PersonSetFriendName(0, u"Acct", u"Mira");
    Frames(120); // 1.92 s
    EXPECT_FALSE(PersonContextGetNotices().IsEmpty());
    // Six more frames bring the total to 126 * 0.016 = 2.016 s. The notice was still there at 1.92
    // s and must be gone now.
    Frames(6);
    EXPECT_TRUE(PersonContextGetNotices().IsEmpty());
    FrameDestroyChildren(m_game);
}

// A game master's Ctrl+Shift+F5 / F6 open and close the developer dialogs on the game view:
// the sound dialog as a game dialog (flags 0x41), the text window as "DevText".
TEST_F(UiGameTest, TheDeveloperKeysOpenAndCloseTheDeveloperDialogs) {
    MissionCliTestSetGameMaster(true);
    Connecting();
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    FrameId view = Child(UI_GAME_CHILD_GAME_VIEW);
    ASSERT_TRUE(view);
    // The same rule as the fixture's Child, applied to the game view's children: a dialog being
    // destroyed counts as closed.
    auto live = [&](int32_t code) {
        FrameId child = FrameGetChild(view, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    };
    // The last argument holds the modifier bits: 4 is Shift, 2 Ctrl and 1 Alt. Just 6, Ctrl and
    // Shift without Alt, is accepted.
    EXPECT_FALSE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_TEXT, 4)) << "Shift alone";
    EXPECT_FALSE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_TEXT, 7)) << "with Alt";
    EXPECT_FALSE(live(GM_VIEW_CHILD_DEV_TEXT));
    // Opens the window through a real key message and closes it below by a direct call, so both
    // the route from the keyboard and the toggle are covered.
    FrameKeyMsg key = {GM_VIEW_KEY_DEV_TEXT, 0, 6};
    FrameMsgSendToClasses(FrameFromId(view), FRAME_MSG_KEY_DOWN, &key, nullptr);
    ASSERT_TRUE(live(GM_VIEW_CHILD_DEV_TEXT));
    EXPECT_TRUE(FrameHasClass(live(GM_VIEW_CHILD_DEV_TEXT), DlgDevTextFrameProc));
    EXPECT_EQ(FrameFindChildByName(FrameFromId(view), u"DevText"),
              FrameFromId(live(GM_VIEW_CHILD_DEV_TEXT)));
    EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_TEXT, 6));
    EXPECT_FALSE(live(GM_VIEW_CHILD_DEV_TEXT));

    EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_SOUND, 6));
    FrameId sound = live(GM_VIEW_CHILD_DEV_SOUND);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(FrameHasClass(sound, UiCtlDlgProc));
    EXPECT_EQ(FrameGetStyle(sound) & 0xFF, 0x20u);
    EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_SOUND, 6));
    EXPECT_FALSE(live(GM_VIEW_CHILD_DEV_SOUND));
    FrameDestroyChildren(m_game);
    MissionCliTestSetGameMaster(false);
}

// The pregame never logs in by itself, whatever the login record holds: the login screen
// waits for the player's keys (the offline road types them), at start and after a logout;
// the password is never logged.
TEST_F(UiGameTest, ThePregameWaitsForThePlayersLoginWhateverTheLoginRecordHolds) {
    // Static, since the global keeps its address across the Game frames created in the loop.
    static MainLoginRecord record;
    const struct {
        const char16_t *email, *password, *character;
    } cases[] = {
        {u"player@example.net", u"Secret-Word-1", u"Hero Name"},
        {u"player@example.net", u"", u"Hero Name"},
    };
    for (const auto& c : cases) {
        // Anything the pregame did at its start would happen during creation, so each record needs
        // a new Game frame and a log cleared just before.
        FrameDestroy(m_game);
        // A name left by the previous case could change how the new frame starts.
        MissionCliSetAccountName(u"");
        record = {};
        StrCopy(record.email, c.email, MAIN_LOGIN_EMAIL_CHARS);
        StrCopy(record.password, c.password, MAIN_LOGIN_PASSWORD_CHARS);
        StrCopy(record.securityCharacterName, c.character, MAIN_LOGIN_CHARACTER_CHARS);
        g_loginRecord = &record;
        CLogCapture log;
        G().calls.clear();
        m_game = FrameCreate(m_parent, 0, UI_ROOT_CHILD_GAME, UiGameFrameProc, nullptr, u"Game");
        auto autoLogins = [&] {
            uint32_t n = 0;
            for (const std::string& call : G().calls)
                n += call.rfind(kPregameLogin, 0) == 0 ? 1 : 0;
            return n;
        };
        EXPECT_EQ(autoLogins(), 0u) << LogTestNarrow(c.password);
        // Nor after a logout (the character-creation screen's "log out").
        G().calls.clear();
        FrameCreate(m_game, 0, UI_GAME_CHILD_CHAR_CREATE, FrameDefProc, nullptr, nullptr);
        FrameNotifyParent(Child(UI_GAME_CHILD_CHAR_CREATE), CHAR_CREATE_NOTIFY_LOGOUT, nullptr,
                          nullptr);
        EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
        EXPECT_EQ(autoLogins(), 0u);
        // The log capture spans the start and the logout, so it covers both places where the
        // record might have been written out.
        EXPECT_EQ(log.Take().find("Secret-Word-1"), std::string::npos);
    }
    g_loginRecord = nullptr;
    MissionCliSetAccountName(u"");
}

// Going back to character select without a logout: no logout, the pregame alone again;
// the cleanup before it lets the map and the agent views go.
TEST_F(UiGameTest, BackToThePregameKeepsTheLoginAndTheCleanupReleasesTheMap) {
    uint32_t result = 0;
    const MissionCliMapLoadMsg load = {u"(null)", 7, 0, 0, 0, 0.0f, 1, &result};
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    ASSERT_TRUE(MapIsCreated());
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_GAME_VIEW));
    const uint32_t reason = 0;
    G().calls.clear();
    FrameBroadcast(UI_MSG_GAME_DISCONNECTED, &reason, nullptr);
    // The disconnect itself runs the cleanup, so the map must be gone without a further call.
    EXPECT_FALSE(MapIsCreated());
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    for (const std::string& call : G().calls)
        EXPECT_NE(call.rfind(kPregameLogin, 0), 0u) << "not logged out";

    // Called on its own the cleanup leaves the screens and frees nothing more; it lets the
    // player's composite go.
    UiGameBackToPregame(m_game);
    EXPECT_EQ(Children(), (std::vector<int32_t>{UI_GAME_CHILD_PREGAME}));
    const Coord3f origin = {};
    HModel model = nullptr;
    float scale = 0;
    HComposite composite = CompositeCreateMonster(0x7F01, 0x7F02, &origin, &model, &scale);
    ASSERT_TRUE(composite);
    CompositeSetControlledPlayer(composite);
    // Gives back the two handles this test owns. The composite then lives only because it is the
    // controlled player, so the cleanup is what releases it.
    HandleCloseIfValid(model);
    HandleClose(composite);
    ASSERT_TRUE(CompositeGetControlledPlayer());
    UiGameCleanup();
    EXPECT_FALSE(MapIsCreated());
    EXPECT_FALSE(CompositeGetControlledPlayer());
    // A second map after the first: the agent views start again over it (the old views'
    // filter is gone).
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    // The mask serves as a mark on the current agent views. It reads 0 after the second load only
    // if the views were started anew and not carried over.
    AvSetFilterMask1(0x404);
    ASSERT_EQ(AvGetFilterMask1(), 0x404u);
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    EXPECT_TRUE(MapIsCreated());
    EXPECT_EQ(AvGetFilterMask1(), 0u);
    UiGameCleanup();
    EXPECT_FALSE(MapIsCreated());
}

// While a game view lives the chat keeps its whisper partners; before and after it, not.
TEST_F(UiGameTest, TheChatKeepsWhisperNamesOnlyWhileTheGameViewLives) {
    ChatEditReset();
    ChatEditAddWhisperName(u"Before");
    // Without a game view the name is dropped, so there is still no last partner and the answer is
    // null.
    EXPECT_EQ(ChatEditGetLastWhisperName(), nullptr);
    Connecting();
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    ASSERT_TRUE(Child(UI_GAME_CHILD_GAME_VIEW));
    ChatEditAddWhisperName(u"During");
    ASSERT_NE(ChatEditGetLastWhisperName(), nullptr);
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"During");
    FrameDestroy(Child(UI_GAME_CHILD_GAME_VIEW));
    ChatEditAddWhisperName(u"After");
    // The late name is ignored but the earlier one is kept: the end of the view stops the
    // collecting and does not clear the list.
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"During");
    ChatEditReset();
    FrameDestroyChildren(m_game);
}

// The developer keys whose modules exist: F3 full detail, F7 the post-processing presets,
// F9 cloth, F10 and Z chat commands, D held for the other description mode, L the skill
// monitor, V the map's debug preference, E taken for nothing, R left to the command path.
TEST_F(UiGameTest, TheDeveloperKeysDriveTheirModules) {
    // The developer switches are kept outside the frames and survive each test, so they are reset
    // here and again at the end.
    GmViewTestResetDevState();
    MissionCliTestSetGameMaster(true);
    Connecting();
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    FrameId view = Child(UI_GAME_CHILD_GAME_VIEW);
    ASSERT_TRUE(view);

    // F3: full detail and no impostors on, then off again.
    const int32_t detail = ModelGetFullDetailCount(), impostors = ModelGetImpostorsDisabledCount();
    EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_DETAIL, 6));
    EXPECT_EQ(ModelGetFullDetailCount(), detail + 1);
    EXPECT_EQ(ModelGetImpostorsDisabledCount(), impostors + 1);
    // These refused presses come while the detail is on. Had one been taken, it would have
    // switched the detail off and the accepted press below would switch it on again.
    EXPECT_FALSE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_DETAIL, 7)) << "with Alt";
    EXPECT_FALSE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_DETAIL, 2)) << "Ctrl alone";
    EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_DETAIL, 6));
    EXPECT_EQ(ModelGetFullDetailCount(), detail);
    EXPECT_EQ(ModelGetImpostorsDisabledCount(), impostors);

    // F7: presets 0..8, the tenth press fades out, the eleventh is preset 0 again.
    PostProcState post;
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_POST, 6));
        EXPECT_EQ(GmViewGetDevState().postPreset, i);
        IPostProcGetState(&post);
        // A full fade target shows that the preset is really put to use and not just counted. The
        // tenth press sets the preset to -1 and the target to 0.
        EXPECT_EQ(post.fadeTarget, 1.0f);
    }
    GmViewOnDevKey(view, GM_VIEW_KEY_DEV_POST, 6);
    EXPECT_EQ(GmViewGetDevState().postPreset, -1);
    IPostProcGetState(&post);
    EXPECT_EQ(post.fadeTarget, 0.0f);
    GmViewOnDevKey(view, GM_VIEW_KEY_DEV_POST, 6);
    EXPECT_EQ(GmViewGetDevState().postPreset, 0);
    // Ends the last preset's effect at once, so the post-processing state does not leak into later
    // tests.
    PostProcFadeOut(0);

    // F9: the first press turns cloth off.
    GmViewOnDevKey(view, GM_VIEW_KEY_DEV_CLOTH, 6);
    EXPECT_EQ(GmViewGetDevState().cloth, 0u);
    GmViewOnDevKey(view, GM_VIEW_KEY_DEV_CLOTH, 6);
    EXPECT_EQ(GmViewGetDevState().cloth, 1u);

    // V: map preference 0 between 1 and 0.
    MapSetPref(MAP_PREF_DEBUG_VIS, 0);
    GmViewOnDevKey(view, GM_VIEW_KEY_DEV_MAP_PREF, 6);
    EXPECT_EQ(MapGetPref(MAP_PREF_DEBUG_VIS), 1u);
    GmViewOnDevKey(view, GM_VIEW_KEY_DEV_MAP_PREF, 6);
    EXPECT_EQ(MapGetPref(MAP_PREF_DEBUG_VIS), 0u);

    // F10 and Z: chat commands to the server.
    const uint32_t slot = CommCliTestGetRingIndex();
    EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_WRITE, 6));
    EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_HOTKEY, 6));
    ASSERT_EQ(CommCliTestGetRingIndex(), (slot + 2) % COMM_CLI_RING);
    EXPECT_EQ(std::u16string(CommCliTestGetRingText(slot)), u"/.write");
    EXPECT_EQ(std::u16string(CommCliTestGetRingText((slot + 1) % COMM_CLI_RING)), u"/.hotkey 1 4");

    EXPECT_TRUE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_NONE, 6));
    // False leaves the key for the next handler, while E above is taken although it does nothing.
    // The letter B is no developer key and is refused as well.
    EXPECT_FALSE(GmViewOnDevKey(view, GM_VIEW_KEY_DEV_COMMAND, 6)) << "R goes on";
    EXPECT_FALSE(GmViewOnDevKey(view, 'B', 6));

    // D: held, the other description mode; the key-up gives it back, key repeats change
    // nothing.
    PrefSetFlag(50, 0);
    FrameKeyMsg down = {GM_VIEW_KEY_DEV_CONCISE, 0, 6};
    FrameMsgSendToClasses(FrameFromId(view), FRAME_MSG_KEY_DOWN, &down, nullptr);
    EXPECT_EQ(PrefGetFlag(50), 1u);
    // A held key keeps sending key-down messages. If each one toggled the mode, the description
    // would flicker between the two.
    down.repeat = 1;
    FrameMsgSendToClasses(FrameFromId(view), FRAME_MSG_KEY_DOWN, &down, nullptr);
    EXPECT_EQ(PrefGetFlag(50), 1u);
    // Sent without modifiers: the player may let go of Ctrl and Shift first, and the release still
    // has to end the mode.
    FrameKeyMsg up = {GM_VIEW_KEY_DEV_CONCISE, 0, 0};
    FrameMsgSendToClasses(FrameFromId(view), FRAME_MSG_KEY_UP, &up, nullptr);
    EXPECT_EQ(PrefGetFlag(50), 0u);
    FrameMsgSendToClasses(FrameFromId(view), FRAME_MSG_KEY_UP, &up, nullptr);
    EXPECT_EQ(PrefGetFlag(50), 0u) << "a second release changes nothing";

    // L: the skill monitor writes each skill event into the chat (channel 5) while on.
    static std::vector<uint32_t> channels;
    channels.clear();
    auto chat = [](const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == UI_MSG_CHAT_MESSAGE)
            channels.push_back(static_cast<const CommCliChatMsg*>(param)->channel);
        return FrameDefProc(hdr, param, result);
    };
    FrameId listener = FrameCreate(0, 0, 0, chat, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_CHAT_MESSAGE);
    const uint32_t event[2] = {0, 1};
    // Sent once before the monitor is on, so the later entries can be traced to the key and not to
    // the event alone.
    FrameBroadcast(0x10000024, event, nullptr);
    EXPECT_TRUE(channels.empty()) << "monitor off";
    GmViewOnDevKey(view, GM_VIEW_KEY_DEV_MONITOR, 6);
    for (uint32_t msg = 0x10000023; msg <= 0x10000027; ++msg)
        FrameBroadcast(msg, event, nullptr);
    // Five messages, 0x10000023 to 0x10000027, give five chat lines, each on channel 5.
    EXPECT_EQ(channels, (std::vector<uint32_t>(5, 5u)));
    CLogCapture log;
    // SKILLS is the first index past the table, so it is the smallest value that must be turned
    // away.
    const uint32_t badSkill[2] = {0, SKILLS};
    FrameBroadcast(0x10000023, badSkill, nullptr);
    EXPECT_EQ(channels.size(), 5u) << "a skill past the table is logged, not shown";
    EXPECT_NE(log.Take().find("skill past the table"), std::string::npos);
    GmViewOnDevKey(view, GM_VIEW_KEY_DEV_MONITOR, 6);
    FrameBroadcast(0x10000024, event, nullptr);
    EXPECT_EQ(channels.size(), 5u);
    // The listener is no child of the Game frame, so the cleanup below would leave it subscribed.
    FrameDestroy(listener);

    FrameDestroyChildren(m_game);
    MissionCliTestSetGameMaster(false);
    GmViewTestResetDevState();
}
