// The game view's UI-message table over the game feeder's world: each row's effect, and
// agent ids from the server past the ranged families logged and ignored.
#include "GameFeeder.h"
#include "GmViewTestFixture.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Ui/Game/Quest/GmQuestComplete.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkMain.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/UiFrameQueue.h"
#include "Kv/Comm/CommCli.h"
#include "AgentText/AtTestSupport.h"
#include "Kv/Ui/Game/AgentText/AtName.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Ui/Game/Hud/GmLabel.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDev.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/GmViewMsg.h"
#include "Kv/Ui/Game/Hud/GmAnimMonitor.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Friend/FriendTable.h"
#include "Kv/Ui/Game/Person/PersonContext.h"

#include "Engine/Gr/GrPost.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameKeyPart.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Map/Map.h"
#include "Kv/Pref/Pref.h"
#include "Base/Os/OsInput.h"
#include "Engine/Map/MapData.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Feeds the game view's message handler hand-built records and checks the frames, flags, camera
// modes, sent values and log lines that follow. GmViewMsgTest calls the handler through Send on a
// bare frame, with an own character, a foe and a mate placed on the map; GmViewMsgViewTest works
// on the fixture's own view, which broadcasts reach as well. Larger tests keep their cases in a
// table and run them in order from one loop. Flags, preferences, pending items, send hooks and the
// game-master state are shared by the whole program, so a test sets what it relies on before it
// sends. Logged() hands over the text gathered since the last call, so one call can prove that
// several sends before it were quiet.
constexpr AgentId GM_MSG_OWN = 1, GM_MSG_FOE = 2, GM_MSG_MATE = 3;
constexpr uint32_t GM_MSG_ATTACK = 0x32; // the default action on a foe

} // namespace

// The view is a plain frame run by FrameDefProc, so a test passes its messages to the handler
// itself through Send, and the children it finds are those the handler or the test made.
class GmViewMsgTest : public CGameFeedTest {
protected:
    // The base comes first because the map and its agents are fed through it. Clear is last, after
    // the turn that follows the spawns, so that nothing from building the world counts in a test
    // that expects an exact log or no sends at all.
    void SetUp() override {
        CGameFeedTest::SetUp();
        CharMsgTestSetSend(gm_test::SentValues);
        m_saved = GmViewGetFlags();
        // The first argument is the mask of bits to write and the second their new values: (~0u,
        // 0) empties the whole word, (flag, flag) sets one bit and (flag, 0) clears it, leaving
        // the others alone.
        GmViewSetFlags(~0u, 0);
        m_view = FrameCreate(0, 0, 0x5CE, FrameDefProc, nullptr, nullptr);
        using namespace gm_feed;
        EnterMap(GAME_FEED_EXPLORABLE);
        OwnCharacter(GM_MSG_OWN);
        Npc(GM_MSG_FOE, {1100, 1000}, 0x300);
        Npc(GM_MSG_MATE, {1200, 1000}, GAME_FEED_OWN_TEAM);
        Turn(100);
        Clear();
    }
    // The saved flags are written back after the view is gone, so nothing its destruction does to
    // them reaches the next test. The send hook is taken out before the base ends the world.
    void TearDown() override {
        FrameDestroy(m_view);
        GmViewSetFlags(~0u, m_saved);
        CharMsgTestSetSend(nullptr);
        CGameFeedTest::TearDown();
    }
    // The result says whether the message code belongs to the table, not whether the record was
    // accepted: an id past the range, or missing data, is logged and still gives true. A code
    // outside the table gives false.
    bool Send(uint32_t msg, const void* param, void* result = nullptr) {
        return GmViewOnUiMessage(m_view, msg, param, result);
    }
    // Some messages carry a number in the parameter itself instead of pointing to a record. This
    // packs it, so Value(5) is agent 5 and must not be dereferenced; rows that take a record get
    // the address of one instead.
    static const void* Value(uintptr_t value) { return reinterpret_cast<const void*>(value); }
    bool Has(int32_t code) { return FrameGetChild(m_view, code) != 0; }
    // The first word of each recorded send is its message id, and only that is compared. The
    // search covers what was recorded since the last Clear, so a test that expects a fresh send
    // clears first.
    static bool Sent(uint32_t id) {
        for (const auto& values : gm_test::R().values)
            if (uint32_t(values.at(0)) == id)
                return true;
        return false;
    }
    FrameId m_view = 0;
    uint32_t m_saved = 0;
};

// Every row of the table, one case each: what it does, and where a server's id is past
// the range, that it is logged and nothing else happens.
TEST_F(GmViewMsgTest, EachRowDoesItsPart) {
    // A child's code is the family's base plus the agent id, and two children may share a code. Of
    // the ids 5, 5 and 6, removing 5 has to take both frames and leave 6, which shows that the
    // removal neither stops at the first match nor touches a neighbour.
    const auto texts = [&](int32_t family, uint32_t msg) {
        for (uint32_t id : {5u, 5u, 6u})
            FrameCreate(m_view, 0, family + int32_t(id), FrameDefProc, nullptr, nullptr);
        EXPECT_TRUE(Send(msg, Value(5)));
        EXPECT_FALSE(Has(family + 5)) << std::hex << msg << ": every one of the id";
        EXPECT_TRUE(Has(family + 6)) << std::hex << msg;
        // Three rows use the floating-text family, so the surviving 6 is destroyed here; left
        // behind, it would let the next row's check on 6 pass without that row's own frame.
        GmViewDestroyRanged(m_view, family, 6);
        // GM_VIEW_RANGE_IDS is the first id that is refused and one less is the last that is
        // taken. No frame exists for that last id, so the quiet log also shows that removing
        // nothing is no error.
        EXPECT_TRUE(Send(msg, Value(GM_VIEW_RANGE_IDS)));
        EXPECT_NE(Logged().find("id out of range"), std::string::npos) << std::hex << msg;
        EXPECT_TRUE(Send(msg, Value(GM_VIEW_RANGE_IDS - 1)));
        EXPECT_EQ(Logged(), "") << std::hex << msg << ": the last id is valid";
    };
    // Each case is a lambda without a result, so a failed ASSERT inside one leaves only that
    // lambda and the loop goes on with the next row.
    const struct {
        uint32_t msg;
        std::function<void()> run;
    } rows[] = {
        {GM_VIEW_MSG_TEXT_REMOVE, [&] { texts(GM_VIEW_CHILD_FLOATING_TEXT, GM_VIEW_MSG_TEXT_REMOVE); }},
        {GM_VIEW_MSG_NUMBER_REMOVE,
         [&] { texts(GM_VIEW_CHILD_FLOATING_TEXT, GM_VIEW_MSG_NUMBER_REMOVE); }},
        {GM_VIEW_MSG_MODEL_TEXT_REMOVE,
         [&] { texts(GM_VIEW_CHILD_FLOATING_TEXT, GM_VIEW_MSG_MODEL_TEXT_REMOVE); }},
        {GM_VIEW_MSG_BUBBLE_REMOVE, [&] { texts(GM_VIEW_CHILD_MONOLOGUE, GM_VIEW_MSG_BUBBLE_REMOVE); }},
        {GM_VIEW_MSG_PLATE_REMOVE, [&] { texts(GM_VIEW_CHILD_NAME_PLATE, GM_VIEW_MSG_PLATE_REMOVE); }},
        {GM_VIEW_MSG_FOCUS,
         [&] {
             // A record {agent}, as the agent views send it.
             const uint32_t past = GM_VIEW_RANGE_IDS, last = GM_VIEW_RANGE_IDS - 1, foe = GM_MSG_FOE;
             EXPECT_TRUE(Send(GM_VIEW_MSG_FOCUS, &past));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x10000022 names agent 16777216 past "
                                 "the range\n");
             // The last valid id, 16777215, is sent twice here before 16777216. The log is then
             // compared as a whole, so the single line found also proves that both sends of the
             // valid id were quiet, although no such agent was placed.
             EXPECT_TRUE(Send(GM_VIEW_MSG_FOCUS, &last));
             EXPECT_TRUE(Send(GM_VIEW_MSG_AGENT_REMOVED, &last));
             EXPECT_TRUE(Send(GM_VIEW_MSG_AGENT_REMOVED, &past));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x10000008 names agent 16777216 past "
                                 "the range\n");
             // So is an agent's appearance (a view made, or the own character's changed).
             EXPECT_TRUE(Send(UI_MSG_CONTROLLED_APPEARANCE, &last));
             EXPECT_TRUE(Send(UI_MSG_CONTROLLED_APPEARANCE, &past));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x10000007 names agent 16777216 past "
                                 "the range\n");
             EXPECT_TRUE(Send(GM_VIEW_MSG_FOCUS, &foe));
             EXPECT_EQ(Logged(), "");
         }},
        {GM_VIEW_MSG_CUTSCENE_BEGIN,
         [&] {
             // The loop has just emptied the flags, so the bit is set here; otherwise finding it
             // clear after the message would prove nothing. The caption below is made for the same
             // reason, to have something to fade.
             GmViewSetFlags(GM_VIEW_FLAG_OPENING_LAYOUT, GM_VIEW_FLAG_OPENING_LAYOUT);
             const FrameId* live = nullptr;
             GmLabelCreate(m_view, 0, {nullptr, nullptr, 0, 0, 0});
             EXPECT_EQ(GmLabelGetLive(&live), 1u);
             EXPECT_TRUE(Send(GM_VIEW_MSG_CUTSCENE_BEGIN, Value(1)));
             EXPECT_EQ(GmLabelGetLive(&live), 0u) << "the captions fade for the cut-scene";
             EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_CINEMATIC), 1u);
             EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_OPENING_LAYOUT, 0u);
             EXPECT_TRUE(Send(GM_VIEW_MSG_CUTSCENE_END, nullptr));
             EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_CINEMATIC), 0u);
         }},
        {UI_MSG_SHOW_MESSAGE,
         [&] {
             const MissionCliShowMessage show = {nullptr, nullptr, 0, -1.0f, 0xFF00FF00};
             EXPECT_TRUE(Send(UI_MSG_SHOW_MESSAGE, &show));
             const FrameId* live = nullptr;
             ASSERT_EQ(GmLabelGetLive(&live), 1u);
             EXPECT_EQ(FrameGetParent(live[0]), m_view);
             // The shift binds tighter than the or, so the expected word is 0x00040002: 4 in the
             // upper half and 2 in the lower. The record's hold of -1 must not show up in it.
             EXPECT_EQ(GmLabelGetTimes(live[0]), 4u << 16 | 2) << "-1: the default hold";
             GmLabelFadeAll();
         }},
        {GM_VIEW_MSG_FACE_AGENT_ON,
         [&] {
             EXPECT_TRUE(Send(GM_VIEW_MSG_FACE_AGENT_ON, nullptr));
             EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_FACE_AGENT), 1u);
             EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_CINEMATIC), 0u);
             EXPECT_TRUE(Send(GM_VIEW_MSG_FACE_AGENT_OFF, nullptr));
             EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_FACE_AGENT), 0u);
         }},
        {GM_VIEW_MSG_SELECT,
         [&] {
             constexpr uint32_t twice =
                 UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_DBL_CLICK;
             // The record has both click flags set, so with a valid id it would lead to an action.
             // Only the range check can keep the list of sends empty, and that list was emptied by
             // the loop before this row.
             const UiMsgGameSelect past = {twice, GM_VIEW_RANGE_IDS};
             EXPECT_TRUE(Send(GM_VIEW_MSG_SELECT, &past));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x100000b1 names agent 16777216 past "
                                 "the range\n");
             EXPECT_TRUE(gm_test::R().values.empty());
             // FLAG_NO_INTERACT holds back the action but not the selection: the foe still becomes
             // the manual target. The same record without that flag, sent further down, is what
             // brings the attack.
             const UiMsgGameSelect quiet = {twice | UiMsgGameSelect::FLAG_NO_INTERACT, GM_MSG_FOE};
             EXPECT_TRUE(Send(GM_VIEW_MSG_SELECT, &quiet));
             EXPECT_EQ(AvGetManualTarget(), GM_MSG_FOE);
             EXPECT_FALSE(Sent(GM_MSG_ATTACK)) << "no interaction";
             Clear();
             const UiMsgGameSelect select = {twice, GM_MSG_FOE};
             EXPECT_TRUE(Send(GM_VIEW_MSG_SELECT, &select));
             EXPECT_TRUE(Sent(GM_MSG_ATTACK)) << "the world click reaches the core action";
             // The row needs a record, so a null parameter is caught and logged before anything is
             // read through it, and the message still counts as handled.
             EXPECT_TRUE(Send(GM_VIEW_MSG_SELECT, nullptr));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x100000b1 without its data\n");
         }},
        {GM_VIEW_MSG_SUPPRESS_QUERY,
         [&] {
             // 7 is neither of the two possible answers, so reading 0 afterwards proves that the
             // handler wrote the result and did not just leave it. With the flag set the answer is
             // the flag's bit itself, not 1.
             uint32_t answer = 7;
             EXPECT_TRUE(Send(GM_VIEW_MSG_SUPPRESS_QUERY, nullptr, &answer));
             EXPECT_EQ(answer, 0u);
             GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, GM_VIEW_FLAG_SUPPRESS);
             EXPECT_TRUE(Send(GM_VIEW_MSG_SUPPRESS_QUERY, nullptr, &answer));
             EXPECT_EQ(answer, GM_VIEW_FLAG_SUPPRESS);
         }},
        {GM_VIEW_MSG_UI_HOVER,
         [&] {
             EXPECT_TRUE(Send(GM_VIEW_MSG_UI_HOVER, Value(GM_MSG_MATE)));
             EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_UI_HOVER, GM_VIEW_FLAG_UI_HOVER);
             EXPECT_EQ(AvSelectGetHighlight(), GM_MSG_MATE);
             EXPECT_TRUE(Send(GM_VIEW_MSG_UI_HOVER, Value(0)));
             EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_UI_HOVER, 0u);
             // The hover bit is clear when this is sent, so an id past the range that was taken
             // for a hover would set it. Both the unchanged bit and a line in the log are
             // expected.
             EXPECT_TRUE(Send(GM_VIEW_MSG_UI_HOVER, Value(GM_VIEW_RANGE_IDS)));
             EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_UI_HOVER, 0u);
             EXPECT_NE(Logged(), "");
         }},
        {GM_VIEW_MSG_POST_PRESET,
         [&] {
             // The log names preset 9, which is GM_VIEW_POST_PRESETS itself, so 0 to 8 are valid
             // and the count is the first refused.
             const uint32_t past[2] = {GM_VIEW_POST_PRESETS, 0};
             EXPECT_TRUE(Send(GM_VIEW_MSG_POST_PRESET, past));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x10000034 names preset 9\n");
             // Before post-processing is set up nothing changes.
             PostProcState post;
             IPostProcGetState(&post);
             const float fade = post.fadeTarget;
             // The record's second word holds the bits of a float. In 0x3F000000 the exponent
             // field is 126 and the fraction 0, which gives 2 to the power 126 - 127.
             const uint32_t half[2] = {0, 0x3F000000}; // 0.5
             // The fade target was read before the send to have something to compare with. If
             // post-processing is already running, this part is left out, as the claim only
             // concerns the time before.
             if (!PostProcIsInitialized()) {
                 EXPECT_TRUE(Send(GM_VIEW_MSG_POST_PRESET, half));
                 IPostProcGetState(&post);
                 EXPECT_EQ(post.fadeTarget, fade);
             }
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.msg);
        Clear();
        // Rows leave bits behind, the suppress bit for one, and others compare with an empty
        // state, so the whole word is cleared before each of them and not just at the start of the
        // test.
        GmViewSetFlags(~0u, 0);
        row.run();
    }
    EXPECT_FALSE(Send(0x10000003, nullptr)) << "a code outside the table";
}

// Examine: a game master's request names the target in full, however long its id; mode
// changes are told in the chat; a target change asks again only in examine mode and only
// with a target.
TEST_F(GmViewMsgTest, ExamineNamesTheWholeTargetId) {
    constexpr AgentId distant = 123456; // six digits: past what a 16-character buffer holds
    Npc(distant, {1300, 1000}, 0x300);
    Turn(100);
    MissionCliTestSetGameMaster(true);
    CommCliTestReset();
    // The ring index moves on by one with each line sent and wraps at COMM_CLI_RING, so a single
    // send is checked as (before + 1) % COMM_CLI_RING.
    const auto sends = [] { return CommCliTestGetRingIndex(); };
    // The newest line sits one behind the index. The ring size is added before the 1 is taken off
    // so that the unsigned value cannot drop below zero: index 0 gives COMM_CLI_RING - 1, the last
    // slot.
    const auto last = [] {
        return std::u16string(CommCliTestGetRingText((CommCliTestGetRingIndex() + COMM_CLI_RING - 1) %
                                                     COMM_CLI_RING));
    };

    // No target: nothing, with or without examine mode.
    AvSetTarget(0);
    uint32_t before = sends();
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE, nullptr));
    // The toggle works without a target, as the mode is separate from what it looks at. The target
    // change that follows then runs with the mode on and the target 0, and must still send
    // nothing.
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE_TOGGLE, nullptr));
    EXPECT_NE(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE, 0u);
    EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, nullptr));
    EXPECT_EQ(sends(), before);
    // Exactly one shown line means that the two requests without a target stayed silent in the
    // chat too; only the toggle spoke.
    ASSERT_EQ(CommCliTestShownCount(), 1u);
    EXPECT_EQ(CommCliTestShownChannel(0), 10u);
    EXPECT_NE(std::u16string(CommCliTestShownText(0)).find(u"Examine mode enabled."),
              std::u16string::npos);

    // A target change in examine mode asks about the new target.
    AvSetTarget(distant);
    // The rest of the test counts requests about this one target, so it stops here if the target
    // was not accepted, printing the agent's validity.
    ASSERT_EQ(AvGetTarget(), distant) << AvValidate(distant);
    before = sends();
    EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, nullptr));
    EXPECT_EQ(sends(), (before + 1) % COMM_CLI_RING);
    // The command and its space are 10 characters and the id adds 6, which makes 16; with the
    // terminator 17 are needed. An id of five digits would still fit a buffer of 16, which is why
    // the test uses a longer one.
    EXPECT_EQ(last(), u"/.examine 123456");

    // Mode off: target changes are quiet, the explicit request still asks.
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE_TOGGLE, nullptr));
    EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE, 0u);
    ASSERT_EQ(CommCliTestShownCount(), 2u);
    EXPECT_NE(std::u16string(CommCliTestShownText(1)).find(u"Examine mode disabled."),
              std::u16string::npos);
    before = sends();
    EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, nullptr));
    EXPECT_EQ(sends(), before);
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE, nullptr));
    EXPECT_EQ(sends(), (before + 1) % COMM_CLI_RING);

    // Not a game master: neither examines nor toggles.
    MissionCliTestSetGameMaster(false);
    before = sends();
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE, nullptr));
    // Examine mode was switched off above, so a toggle that ignored the missing rights would turn
    // it on, and the flag check below would catch it. Both messages still return true.
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE_TOGGLE, nullptr));
    EXPECT_EQ(sends(), before);
    EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE, 0u);
    CommCliTestReset();
}

// The keys that reach the map, the agent views and the camera.
TEST_F(GmViewMsgTest, TheDeveloperKeysReachTheirModules) {
    MissionCliTestSetGameMaster(true);
    // The present state is read and not assumed to be off; the checks below compare with it or its
    // opposite, and the second press brings it back.
    const bool cells = MapDevGetCellDebug(nullptr);
    // The modifiers have to match exactly. The accepted value is 6, and 7 contains both of its
    // bits, so a check that merely looked for those bits would let this press through; 2 has just
    // one of them.
    EXPECT_FALSE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_CELLS, 7)) << "Ctrl+Shift+Alt";
    EXPECT_FALSE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_CELLS, 2)) << "Ctrl";
    EXPECT_EQ(MapDevGetCellDebug(nullptr), cells);
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_CELLS, 6));
    const uint8_t* marks = nullptr;
    EXPECT_EQ(MapDevGetCellDebug(&marks), !cells);
    ASSERT_NE(marks, nullptr);
    // Switching the display on has to hand out a grid without old marks. It is MAP_DEV_CELLS
    // squared in size, and ASSERT stops at the first bad cell instead of reporting each one.
    for (uint32_t i = 0; i < MAP_DEV_CELLS * MAP_DEV_CELLS; ++i)
        ASSERT_EQ(marks[i], 0u) << i;
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_CELLS, 6));
    EXPECT_EQ(MapDevGetCellDebug(nullptr), cells);

    Clear();
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_LOG, 6));
    EXPECT_EQ(Logged(), "Error: AgentView log saved to disk\n");

    // Page Down and Page Up step through the map's spawn points, wrapping at both ends;
    // without points they are taken and nothing moves.
    MapData* map = MapGetData();
    ASSERT_NE(map, nullptr);
    // This is a reference into the loaded map's own data, because the key handler reads the points
    // from there. The entries are therefore copied aside first and put back once the steps are
    // done.
    TArray<MapMissionStart>& starts = map->mission.starts[1];
    std::vector<MapMissionStart> saved;
    for (uint32_t i = 0; i < starts.Count(); ++i)
        saved.push_back(starts[i]);
    starts.Clear();
    GmViewDevTestSetMapPoint(0);
    // With an empty list there is no last point to wrap back to, so the index has to stay 0, yet
    // the key still counts as taken.
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_POINT_BACK, 6)) << "no points: taken";
    EXPECT_EQ(GmViewDevGetMapPoint(), 0u);
    for (float x : {1000.0f, 1500.0f, 2000.0f})
        starts.Add({x, 1000.0f, 0.0f, 0});
    // With three points, going back from 0 wraps to 2 and going on from 2 wraps to 0. An index
    // past the end is not reduced by modulo: back from 7 gives 2, the last point, where (7 - 1) %
    // 3 would give 0.
    const struct {
        uint32_t key, from, to;
    } steps[] = {
        {GM_VIEW_KEY_DEV_POINT_BACK, 0, 2}, {GM_VIEW_KEY_DEV_POINT_BACK, 2, 1},
        {GM_VIEW_KEY_DEV_POINT_NEXT, 1, 2}, {GM_VIEW_KEY_DEV_POINT_NEXT, 2, 0},
        {GM_VIEW_KEY_DEV_POINT_BACK, 7, 2}, // an index past a smaller map's points
    };
    for (const auto& step : steps) {
        // The index is set anew for each step, so a row does not depend on where the one before it
        // ended.
        GmViewDevTestSetMapPoint(step.from);
        EXPECT_TRUE(GmViewOnDevKey(m_view, step.key, 6));
        EXPECT_EQ(GmViewDevGetMapPoint(), step.to) << step.key << " from " << step.from;
    }
    // Going on from 7 restarts at 0; a plain 8 % 3 would land on 2. So an index left over from a
    // map with more points always leads to a point that exists here.
    GmViewDevTestSetMapPoint(7);
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_POINT_NEXT, 6));
    EXPECT_EQ(GmViewDevGetMapPoint(), 0u);
    starts.Clear();
    for (const MapMissionStart& start : saved)
        starts.Add(start);
    GmViewDevTestSetMapPoint(0);

    // The prop report with the pointer over nothing but the sky.
    Clear();
    GmViewSetPointer({0.0f, 1.0f});
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_PROP_HIT, 6));
    EXPECT_NE(Logged().find("prop"), std::string::npos);
    // The key is taken even though the pointer meets nothing to go to. Only that is checked here,
    // not where the character ends up.
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_GO_POINTER, 6));

    MissionCliTestSetGameMaster(false);
}


// The rows that create agent texts, queue NPC lines and hints, pop the error line up and
// ask the kit questions: each reaches the frame it names, and the customization's hidden
// queues drop or divert what they would have shown.
TEST_F(GmViewMsgTest, HudRowsReachTheirFrames) {
    const auto child = [&](int32_t code) {
        return FrameCreate(m_view, 0, code, GmStandInProc, nullptr, nullptr);
    };
    const FrameId npc1 = child(94), npc2 = child(95), hints = child(97), notify = child(98);
    // The chat's lines counted as the log hears them.
    const FrameId log = FrameCreate(0, 0, 0x5CF, GmStandInProc, nullptr, nullptr);
    FrameSubscribe(log, UI_MSG_CHAT_AGENT);
    const auto lineCount = [&] { return GmStandInGetCount(log, UI_MSG_CHAT_AGENT); };
    const auto added = [](FrameId queue) { return GmStandInGetCount(queue, UI_FRAME_QUEUE_MSG_ADD); };
    // Only the customization's reason for hiding is switched, the one the queue rows are meant to
    // respect; the second argument is turned round because GmViewSetShown takes shown, not hidden.
    const auto hide = [&](int32_t code, bool hidden) {
        GmViewSetShown(m_view, code, !hidden, GM_VIEW_SHOW_CUSTOMIZE);
    };
    constexpr AgentId pastId = GM_VIEW_RANGE_IDS;
    const std::u16string codedText = TextEncodeId(3);
    // Points into codedText, which is constant and lives until the end of the test, so the records
    // in all the rows can share it.
    const char16_t* const coded = codedText.c_str();

    const struct {
        const char* what;
        std::function<void()> run;
    } rows[] = {
        {"NPC line: the second queue, the first, and the chat while hidden",
         [&] {
             CharCliSpeechMsg line = {GM_MSG_FOE, coded, coded, 0, 0};
             // The first record has to reach child 95 and leave 94 alone; the changed one then
             // goes to 94. Counting both queues shows that a line is not put into the two of them
             // at once.
             EXPECT_TRUE(Send(UI_MSG_SPEECH, &line));
             EXPECT_EQ(added(npc2), 1u);
             EXPECT_EQ(added(npc1), 0u);
             line.a = 1;
             EXPECT_TRUE(Send(UI_MSG_SPEECH, &line));
             EXPECT_EQ(added(npc1), 1u);
             hide(94, true);
             const uint32_t lines = lineCount();
             EXPECT_TRUE(Send(UI_MSG_SPEECH, &line));
             EXPECT_EQ(added(npc1), 1u) << "not queued while hidden";
             EXPECT_EQ(lineCount(), lines + 1) << "said in the chat instead";
             hide(94, false);
         }},
        {"floating texts and name plates: created per agent; past the range logged",
         [&] {
             // Each kind reads the record the agent views broadcast; the numbers and the
             // name frame read the preferences.
             AtTestPrefs prefs;
             prefs.Begin();
             const AvFloatTextMsg text = {5, 0, coded, 0xFFFFFFFF, {0, 1}};
             const AvFloatNumberMsg number = {5, 0, nullptr, 0, 0, 0, 0, 0, 0, 12};
             const AvFloatMessageMsg model = {5, 0, coded, 0xFFFFFFFF, 0, {}, 0};
             // The three records have different types, so the table carries plain pointers and the
             // message code alone tells the handler how to read each. All of them end in the same
             // family of children.
             for (const auto& [msg, record] :
                  {std::pair<uint32_t, const void*>{AV_UI_MSG_FLOAT_TEXT, &text},
                   std::pair<uint32_t, const void*>{AV_UI_MSG_FLOAT_NUMBER, &number},
                   std::pair<uint32_t, const void*>{AV_UI_MSG_FLOAT_MESSAGE, &model}}) {
                 EXPECT_TRUE(Send(msg, record));
                 EXPECT_TRUE(Has(GM_VIEW_CHILD_FLOATING_TEXT + 5)) << std::hex << msg;
                 // The frame is destroyed before the next kind is tried, or the check for child 5
                 // would pass on the old one. The log is then emptied, so that the line expected
                 // below can only come from the id past the range.
                 GmViewDestroyRanged(m_view, GM_VIEW_CHILD_FLOATING_TEXT, 5);
                 Logged();
                 // The agent id comes first in all three records, so one array can stand for any
                 // of them. The other words, where a text would be, are zero, so the id has to be
                 // refused before the rest is used.
                 const uint32_t past[10] = {pastId, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                 EXPECT_TRUE(Send(msg, past));
                 EXPECT_NE(Logged(), "");
             }
             const std::u16string name = AtTestCodedName(u"Nyra");
             UiMsgAgentName plate = {5, 1, 1, name.c_str(), -4, 0xFFFFFFFF, 0, 0, nullptr, 0, 0};
             EXPECT_TRUE(Send(AV_UI_MSG_LABEL_NEW, &plate));
             const FrameId p = FrameGetChild(m_view, GM_VIEW_CHILD_NAME_PLATE + 5);
             ASSERT_NE(p, 0u);
             EXPECT_EQ(FrameGetLayer(p), -4) << "the name sets its own layer";
             EXPECT_TRUE(AtTestObject<AtBase>(p)->m_flags & AT_FLAG_CLICKABLE);
             plate.clickable = 0;
             // The changed record must reach the existing object: p was looked up before the send
             // and is read again after it, without a new search.
             EXPECT_TRUE(Send(AV_UI_MSG_LABEL_CHANGED, &plate));
             EXPECT_FALSE(AtTestObject<AtBase>(p)->m_flags & AT_FLAG_CLICKABLE) << "set in place";
             // The two records differ only in the third word, which is read as signed: 0 is not
             // negative and sets nothing, while 0xFFFFFFFF is -1 and sets the flag. The second
             // word is the same in both and so cannot decide it.
             const uint32_t status[3] = {5, 0x80000000, 0}, lost[3] = {5, 0x80000000, 0xFFFFFFFF};
             EXPECT_TRUE(Send(AV_UI_MSG_CHAR_STATUS, status));
             EXPECT_FALSE(AtTestObject<AtBase>(p)->m_flags & AT_FLAG_KIND) << "w2 not negative";
             EXPECT_TRUE(Send(AV_UI_MSG_CHAR_STATUS, lost));
             EXPECT_TRUE(AtTestObject<AtBase>(p)->m_flags & AT_FLAG_KIND);
             const UiMsgAgentName past = {pastId, 0, 0, name.c_str(), 0, 0, 0, 0, nullptr, 0, 0};
             EXPECT_TRUE(Send(AV_UI_MSG_LABEL_NEW, &past));
             EXPECT_NE(Logged().find("past the range"), std::string::npos);
             GmViewDestroyRanged(m_view, GM_VIEW_CHILD_NAME_PLATE, 5);
             prefs.End();
         }},
        {"bubbles: one per agent; local and team channels only; not the tagged lines",
         [&] {
             AtTestPrefs prefs; // a balloon cleans its text at the filter level
             prefs.Begin();
             const CharCliAgentTextMsg say = {GM_MSG_FOE, coded};
             EXPECT_TRUE(Send(0x10000017, &say));
             EXPECT_TRUE(Send(0x10000017, &say));
             // Two texts were sent for the same agent. A lookup returns just one frame even if two
             // share a code, so one is destroyed and the code looked up again; a second bubble
             // would then show itself.
             FrameDestroy(FrameGetChild(m_view, GM_VIEW_CHILD_MONOLOGUE + GM_MSG_FOE));
             EXPECT_FALSE(Has(GM_VIEW_CHILD_MONOLOGUE + GM_MSG_FOE)) << "the first was replaced";
             for (const auto& c : {std::pair{1u, true}, std::pair{11u, true}, std::pair{3u, false},
                                   std::pair{7u, false}}) {
                 CharCliChatAgentMsg chat = {GM_MSG_FOE, coded, nullptr, c.first, 0};
                 EXPECT_TRUE(Send(UI_MSG_CHAT_AGENT, &chat));
                 EXPECT_EQ(Has(GM_VIEW_CHILD_MONOLOGUE + GM_MSG_FOE), c.second) << c.first;
                 // Clears the channel's bubble before the tagged line is sent, for with the old
                 // one still there the check that no bubble appears would fail for channels 1 and
                 // 11.
                 GmViewDestroyRanged(m_view, GM_VIEW_CHILD_MONOLOGUE, GM_MSG_FOE);
                 chat.zero = 1;
                 EXPECT_TRUE(Send(UI_MSG_CHAT_AGENT, &chat));
                 EXPECT_FALSE(Has(GM_VIEW_CHILD_MONOLOGUE + GM_MSG_FOE)) << c.first;
             }
         }},
        {"target change: hover agent, look agent and the trade button follow it",
         [&] {
             constexpr uint32_t player = 9;
             constexpr AgentId other = 20;
             // The trade button needs another player as target, and the fixture only placed an own
             // character and two NPCs. The turn after it lets the new agent enter the world before
             // it is named in a message.
             Player(player, other, {1050, 1000}, gm_feed::GAME_FEED_OWN_TEAM);
             Turn(100);
             // Look agent, highlight and pointer bit are set to values that a real change of the
             // shown target would alter, so that both staying the same and changing can be seen.
             GmCamSetLookAgent(GM_MSG_MATE);
             AvSelectSetHighlight(0);
             GmViewSetFlags(GM_VIEW_FLAG_POINTER_MOVED, GM_VIEW_FLAG_POINTER_MOVED);
             // The second word is 0, so highlight, pointer bit and look agent keep their values.
             // The trade button is worked out all the same: the target is an NPC, so bit 0 of its
             // hide mask is set.
             const AvTargetChangedMsg quiet = {GM_MSG_FOE, 0, 0, 0, 0, 0};
             EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, &quiet));
             EXPECT_EQ(AvSelectGetHighlight(), 0u) << "the shown target did not change";
             EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_MOVED, GM_VIEW_FLAG_POINTER_MOVED);
             EXPECT_EQ(GmCamGetLookAgent(), GM_MSG_MATE);
             EXPECT_NE(GmViewGetHideMask(GM_VIEW_CHILD_BTN_TRADE) & 1, 0) << "no trade with an NPC";
             const AvTargetChangedMsg shown = {other, 1, 0, 0, other, 1};
             EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, &shown));
             EXPECT_EQ(AvSelectGetHighlight(), other);
             EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_MOVED, 0u);
             EXPECT_EQ(GmCamGetLookAgent(), 0u);
             EXPECT_EQ(GmViewGetHideMask(GM_VIEW_CHILD_BTN_TRADE) & 1, 0) << "another player";
             const AvTargetChangedMsg own = {GM_MSG_OWN, 1, 0, 0, 0, 0};
             EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, &own));
             EXPECT_NE(GmViewGetHideMask(GM_VIEW_CHILD_BTN_TRADE) & 1, 0) << "not oneself";
             const AvTargetChangedMsg past = {pastId, 1, 0, 0, 0, 1};
             // The shown target above reset the look agent to 0, so it is set again; otherwise an
             // id past the range that wrongly cleared it would go unnoticed.
             GmCamSetLookAgent(GM_MSG_MATE);
             EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, &past));
             EXPECT_EQ(GmCamGetLookAgent(), GM_MSG_MATE) << "an id past the range changes nothing";
             EXPECT_NE(Logged(), "");
             GmCamSetLookAgent(0);
         }},
        {"player flags: the keys again; examine mode stays only for a game master",
         [&] {
             for (bool master : {true, false}) {
                 MissionCliTestSetGameMaster(master);
                 // The bit is set anew in each pass, because the message only ever has to take it
                 // away or leave it: a game master keeps it, anyone else loses it. The pass
                 // without the rights comes last, so later rows run without them.
                 GmViewSetFlags(GM_VIEW_FLAG_EXAMINE, GM_VIEW_FLAG_EXAMINE);
                 EXPECT_TRUE(Send(UI_MSG_PLAYER_FLAGS, nullptr));
                 EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE,
                           master ? GM_VIEW_FLAG_EXAMINE : 0u) << master;
             }
             // The message registered the view's keys, so they are taken off again before the next
             // row.
             FrameRemoveHotkeys(m_view);
         }},
        {"hints: queued, dropped while the hint queue is hidden; notify texts queued",
         [&] {
             const UiMsgHint hint = {7, coded, 1000, 0, 0};
             EXPECT_TRUE(Send(UI_MSG_HINT, &hint));
             EXPECT_EQ(added(hints), 1u);
             hide(97, true);
             EXPECT_TRUE(Send(UI_MSG_HINT, &hint));
             const uint32_t gone[1] = {7};
             // While the queue is hidden its removals are dropped like its additions, so the
             // counts stay at 1 added and 0 removed. The same removal gets through once the queue
             // is shown again.
             EXPECT_TRUE(Send(UI_MSG_NOTICE_E0, gone));
             EXPECT_EQ(added(hints), 1u);
             EXPECT_EQ(GmStandInGetCount(hints, UI_FRAME_QUEUE_MSG_REMOVE), 0u);
             hide(97, false);
             EXPECT_TRUE(Send(UI_MSG_NOTICE_E0, gone));
             EXPECT_EQ(GmStandInGetCount(hints, UI_FRAME_QUEUE_MSG_REMOVE), 1u);
             const char16_t* text = coded;
             // The record is a pointer to the text pointer, so the address of the variable is
             // passed and not the text itself.
             EXPECT_TRUE(Send(UI_MSG_UNLOCK_TEXT, &text));
             EXPECT_EQ(added(notify), 1u);
         }},
        {"preferences: the view's own bits follow them",
         [&] {
             // Preferences 21 and 23 are turned round: 0 sets the view's "no" bit and 1 clears it.
             // 89 and 90 are copied straight. The order counts for the last row, which expects the
             // names bit that the row for 89 set to survive a message about another preference.
             const struct {
                 uint32_t pref;
                 uintptr_t word;
                 uint32_t bit, want;
             } prefs[] = {
                 {21, 0, GM_VIEW_FLAG_NO_DOUBLE_CLICK, GM_VIEW_FLAG_NO_DOUBLE_CLICK},
                 {21, 1, GM_VIEW_FLAG_NO_DOUBLE_CLICK, 0},
                 {23, 0, GM_VIEW_FLAG_NO_CLICK_WALK, GM_VIEW_FLAG_NO_CLICK_WALK},
                 {23, 1, GM_VIEW_FLAG_NO_CLICK_WALK, 0},
                 {89, 1, GM_VIEW_FLAG_NAMES_A, GM_VIEW_FLAG_NAMES_A},
                 {90, 1, GM_VIEW_FLAG_NAMES_B, GM_VIEW_FLAG_NAMES_B},
                 {90, 0, GM_VIEW_FLAG_NAMES_B, 0},
                 {22, 1, GM_VIEW_FLAG_NAMES_A, GM_VIEW_FLAG_NAMES_A}, // another pref: no change
             };
             for (const auto& p : prefs) {
                 const PrefMsg msg = {p.pref, p.word};
                 EXPECT_TRUE(Send(UI_MSG_PREF_FLAG, &msg));
                 EXPECT_EQ(GmViewGetFlags() & p.bit, p.want) << p.pref << " " << p.word;
             }
             // The one bit the table leaves set; each other bit in it is cleared again by a later
             // row.
             GmViewSetFlags(GM_VIEW_FLAG_NAMES_A, 0);
         }},
        {"the map's caption waits for the guild's word, not behind a cut-scene",
         [&] {
             // Each map-name caption asks the labels for the mission once.
             static uint32_t s_captions;
             static const GmLabelCalls s_calls = {
                 [] { return ++s_captions, 1u; },
                 [] { return 1u; },
                 [](uint32_t) { return 1u; },
                 [](uint32_t) { return 2u; },
                 [] { return 0u; },
                 [](uint32_t) { return static_cast<const char16_t*>(nullptr); },
                 [](uint32_t) { return static_cast<const char16_t*>(nullptr); },
                 [](uint32_t, const char16_t**, const char16_t**) { return false; },
             };
             GmLabelTestSetCalls(&s_calls);
             const uint32_t before = s_captions;
             EXPECT_TRUE(Send(UI_MSG_GUILD_JOINED, nullptr));
             EXPECT_EQ(s_captions, before) << "nothing waited";
             // With the waiting bit set, the guild's answer shows the caption once and clears the
             // bit, leaving the whole word 0, so a later answer finds nothing waiting.
             GmViewSetFlags(~0u, GM_VIEW_FLAG_CAPTION_WAIT);
             EXPECT_TRUE(Send(UI_MSG_GUILD_LEFT, nullptr));
             EXPECT_EQ(s_captions, before + 1);
             EXPECT_EQ(GmViewGetFlags(), 0u);
             // With the cut-scene bit as well, the wait still ends but no caption is made; the
             // cut-scene bit stays, and it is the only one left.
             GmViewSetFlags(~0u, GM_VIEW_FLAG_CAPTION_WAIT | GM_VIEW_FLAG_CAPTION_CUTSCENE);
             EXPECT_TRUE(Send(UI_MSG_GUILD_JOINED, nullptr));
             EXPECT_EQ(s_captions, before + 1);
             EXPECT_EQ(GmViewGetFlags(), GM_VIEW_FLAG_CAPTION_CUTSCENE);
             GmLabelTestSetCalls(nullptr);
         }},
        {"windows made on first need: quest screen once, score told each time",
         [&] {
             const uint32_t words[6] = {1, 2, 3, 0, 0, 0};
             // A medal of 0 picks no model (none is loaded here): the frame only logs it.
             const UiMsgQuestCompleteMedal none = {nullptr, 0, nullptr, 0};
             EXPECT_TRUE(Send(UI_MSG_RECORDS, &none));
             const FrameId done = FrameGetChild(m_view, 8);
             ASSERT_NE(done, 0u);
             EXPECT_TRUE(FrameHasClass(done, GmQuestCompleteFrameProc));
             EXPECT_TRUE(Send(UI_MSG_RECORDS, &none));
             EXPECT_EQ(FrameGetChild(m_view, 8), done) << "made once, then told by itself";
             FrameDestroy(done);
             const CharCliNotice158Msg score = {1, 2, 3, nullptr, nullptr};
             EXPECT_TRUE(Send(UI_MSG_NOTICE_158, &score));
             const FrameId box = FrameGetChild(m_view, GM_VIEW_CHILD_SCORE_SUMMARY);
             ASSERT_NE(box, 0u);
             EXPECT_TRUE(Send(UI_MSG_NOTICE_158, &score));
             EXPECT_EQ(GmStandInGetCount(box, FRAME_MSG_EX), 1u);
             EXPECT_TRUE(Send(GM_VIEW_MSG_OVERLAY, words));
             ASSERT_TRUE(Has(9));
             // the real tint, not a stand-in: it lets every click through
             EXPECT_EQ(FrameFromId(FrameGetChild(m_view, 9))->mouse.m_mask, 0u);
         }},
        {"unlocks: one queue for all kinds; a mission bit without its value is none",
         [&] {
             const uint32_t bit0[2] = {7, 0}, bit1[2] = {7, 1};
             // The bit without its value goes first: child 99 stays once it is made, so in the
             // other order its absence could no longer be shown.
             EXPECT_TRUE(Send(UI_MSG_MISSION_BIT, bit0));
             EXPECT_FALSE(Has(99));
             EXPECT_TRUE(Send(UI_MSG_MISSION_BIT, bit1));
             EXPECT_TRUE(Has(99));
         }},
        {"hero behaviour: told in the team channel; a mode past the three is logged",
         [&] {
             // The count of shown lines is compared exactly, so lines from earlier rows are
             // dropped first. Modes 0 to 2 are valid; 3 is the first refused and must add a log
             // line but no chat line.
             CommCliTestReset();
             HeroActivated hero = {};
             hero.agent = GM_MSG_MATE;
             hero.aiMode = 2;
             EXPECT_TRUE(Send(UI_MSG_HERO_AI_MODE, &hero));
             ASSERT_EQ(CommCliTestShownCount(), 1u);
             EXPECT_EQ(CommCliTestShownChannel(0), 11u);
             hero.aiMode = 3;
             EXPECT_TRUE(Send(UI_MSG_HERO_AI_MODE, &hero));
             EXPECT_EQ(CommCliTestShownCount(), 1u);
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x1000003a names AI mode 3\n");
             CommCliTestReset();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Clear();
        row.run();
    }

    Clear();
    // The listener was created without a parent, so destroying the view in TearDown does not take
    // it along.
    FrameDestroy(log);
}

// The same rows on the game view itself, where the message boxes and the popup text have
// their art.
class GmViewMsgViewTest : public GmViewTestBase {};

// The first animation record opens the animation monitor with its row; the monitor hears
// the later ones itself.
TEST_F(GmViewMsgViewTest, AnimationRecordOpensTheMonitorOnce) {
    View();
    ASSERT_NE(m_view, 0u);
    // The monitor is not made together with the view, so finding child 0 later shows that the
    // record created it.
    ASSERT_FALSE(FrameGetChild(m_view, 0));
    const std::u16string coded = TextEncodeId(3);
    const AvAnimRecordMsg record = {41, coded.c_str(), coded.c_str(), coded.c_str()};
    FrameBroadcast(UI_MSG_ANIM_RECORD, &record, nullptr);
    const FrameId monitor = FrameGetChild(m_view, 0);
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(FrameIsShown(monitor));
    const FrameId list = GmAnimMonitorGetList(monitor);
    const FrameId row = CtlFrameListGetItemFrameId(list, 41);
    EXPECT_TRUE(row);
    const AvAnimRecordMsg second = {42, coded.c_str(), coded.c_str(), coded.c_str()};
    FrameBroadcast(UI_MSG_ANIM_RECORD, &second, nullptr);
    // The second record must neither replace the monitor nor make another, and its row has to
    // appear in the list that was looked up before. Sending 41 once more then has to find the row
    // it already has and not build a new one.
    EXPECT_EQ(FrameGetChild(m_view, 0), monitor);
    EXPECT_TRUE(CtlFrameListGetItemFrameId(list, 42));
    FrameBroadcast(UI_MSG_ANIM_RECORD, &record, nullptr);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 41), row);
}

// The item client's book open makes the book window, child 10, which opens the item's
// book; a second open of the same book closes it.
TEST_F(GmViewMsgViewTest, BookOpenMakesTheBookWindow) {
    View();
    ASSERT_NE(m_view, 0u);
    ItemCliTestAdd(1, 43, 1);
    ItemCliTestSetModifier(1, 647, 0);
    // Both opens use this same record. Nothing in it says open or close; it is the book already
    // being shown that turns the second one into a close.
    const uint32_t book[2] = {1, 0};
    EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_ITEM_BOOK_OPEN, book, nullptr));
    const FrameId window = FrameGetChild(m_view, 10);
    ASSERT_TRUE(FrameHasClass(window, BkMainFrameProc));
    // The book's presentation took the open.
    EXPECT_TRUE(
        FrameHasClass(FrameGetChild(window, 0), BkMainGetBookProc(BkContextGet()->bookType)));
    EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_ITEM_BOOK_OPEN, book, nullptr));
    EXPECT_EQ(FrameGetChild(m_view, 10), 0u);
    ItemCliTestReset();
}

TEST_F(GmViewMsgViewTest, KitQuestionsPopupsAndWindowsOnTheView) {
    // The hook is a lambda without captures, so it can reach only static storage. It keeps the
    // first word of each record, the message id, which is all the table below compares.
    static std::vector<uint32_t> s_itemSent;
    ItemCliTestSetSendProc([](const void* record, uint32_t) {
        s_itemSent.push_back(*static_cast<const uint32_t*>(record));
    });
    View();
    ASSERT_NE(m_view, 0u);
    // The kit question by the item's flags and the kit (items without a formula are never
    // plain): unmarked cancels; the quick kit confirms or asks A; another kit opens the
    // salvage dialog or asks B.
    constexpr uint32_t item = 41, quick = 42, other = 43;
    for (uint32_t id : {item, quick, other})
        ItemCliTestAdd(id, 1, 1);
    // The quick kit and the other one are added with the same values, so this modifier is the only
    // thing that tells them apart.
    ItemCliTestSetModifier(quick, 606, 3);
    // Sent 0x77 is the cancel and 0x79 the confirmation; child 0 stands for no window. With the
    // quick kit, 0x10000 alone confirms, while adding 0x20000 sends nothing and asks in child 100.
    // The last row has the same flags as the confirming one, but its unknown kit turns the answer
    // into a cancel.
    const struct {
        uint32_t flags, kit;
        std::vector<uint32_t> sent;
        int32_t child;
    } kits[] = {
        {0, quick, {0x77}, 0},
        {0x10000, quick, {0x79}, 0},
        {0x10000 | 0x20000, quick, {}, 100},
        {0x4000000, other, {}, 19 + 40},
        {0x4000000 | 0x800000, other, {}, 101},
        {0x10000, 99, {0x77}, 0}, // a kit the client does not know
    };
    for (const auto& k : kits) {
        SCOPED_TRACE(testing::Message() << std::hex << k.flags << " kit " << std::dec << k.kit);
        // A window opened by the row before would count as this row's, so the three possible ones
        // are removed first.
        for (int32_t code : {100, 101, 19 + 40})
            if (FrameId old = FrameGetChild(m_view, code))
                FrameDestroy(old);
        ItemCliData data = *ItemCliGetData(item);
        data.flags = k.flags;
        ItemCliTestSetData(item, data);
        // The question's record names only the item, in its second word. The kit comes from this
        // pending pair, which therefore has to be set before the message is sent.
        GmViewSetPendingKit(item, k.kit);
        s_itemSent.clear();
        const uint32_t question[5] = {0, item, 0, 0, 0};
        EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_ITEM_VIEW_FB, question, nullptr));
        EXPECT_EQ(s_itemSent, k.sent);
        // Looks at all three windows and not just the expected one, so a row also fails if it
        // opens a second; where the row says 0, none of them may exist.
        for (int32_t code : {100, 101, 19 + 40})
            EXPECT_EQ((FrameGetChild(m_view, code) != 0), code == k.child) << code;
    }
    GmViewSetPendingKit(0, 0);
    ItemCliTestSetSendProc(nullptr);

    // The error channel's line pops up, one at a time; other channels do not (the refusal
    // of the kit above was one, shown through the chat's broadcast).
    EXPECT_NE(FrameGetChild(m_view, GM_VIEW_CHILD_ERROR), 0u);
    // Removes the popup left by the refused kit, so that the channel 5 line below starts without
    // one and has to leave it that way.
    GmViewDestroyRanged(m_view, GM_VIEW_CHILD_ERROR, 0);
    const std::u16string codedText = TextEncodeId(3);
    const CommCliChatMsg plain = {5, codedText.c_str()}, error = {7, codedText.c_str()};
    EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_CHAT_MESSAGE, &plain, nullptr));
    EXPECT_EQ(FrameGetChild(m_view, GM_VIEW_CHILD_ERROR), 0u);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_CHAT_MESSAGE, &error, nullptr));
    GmViewDestroyRanged(m_view, GM_VIEW_CHILD_ERROR, 0);
    EXPECT_EQ(FrameGetChild(m_view, GM_VIEW_CHILD_ERROR), 0u) << "one popup at a time";
    CommCliTestReset();

    // The party's membership lock closes the party search and forgets it open.
    GmViewDialogShow(m_view, 29, true, nullptr);
    ASSERT_NE(FrameGetChild(m_view, 19 + 29), 0u);
    // Set to open by hand, so that finding it cleared after the lock is the handler's doing. A
    // record of 0 leaves the window as it is; 1 closes it.
    PrefSetWindowVisible(73, true);
    const uint32_t off[1] = {0}, on[1] = {1};
    EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_PARTY_MEMBERSHIP_LOCK, off, nullptr));
    EXPECT_NE(FrameGetChild(m_view, 19 + 29), 0u);
    EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_PARTY_MEMBERSHIP_LOCK, on, nullptr));
    EXPECT_EQ(FrameGetChild(m_view, 19 + 29), 0u);
    EXPECT_FALSE(PrefGetWindowVisible(73));

    // A picked-up item shows the inventory once when the player asked, on an explorable
    // map, but not for gold or bundles.
    MissionCliTestSetMap(1);
    constexpr uint32_t gold = 51, sword = 52;
    ItemCliTestAdd(gold, 20, 100);
    ItemCliTestAdd(sword, 2, 1);
    const int32_t inventory = GM_VIEW_CHILD_DIALOG_FIRST + int32_t(GM_DIALOG_INVENTORY);
    GmViewDialogShow(m_view, GM_DIALOG_INVENTORY, false, nullptr);
    PrefSetFlag(48, 1);
    const uint32_t pickedGold[1] = {gold}, pickedSword[1] = {sword};
    // Gold is picked up first: the preference must still be 1 afterwards, which means that gold
    // does not use up the single showing. The sword then opens the inventory and sets it to 0.
    EXPECT_TRUE(GmViewOnUiMessage(m_view, AV_UI_MSG_ITEM_PICKED_UP, pickedGold, nullptr));
    // A dialog that was never made and one that exists but is hidden both count as not shown, so
    // the frame is tested before it is asked.
    EXPECT_FALSE(FrameGetChild(m_view, inventory) && FrameIsShown(FrameGetChild(m_view, inventory)));
    EXPECT_EQ(PrefGetFlag(48), 1u);
    EXPECT_TRUE(GmViewOnUiMessage(m_view, AV_UI_MSG_ITEM_PICKED_UP, pickedSword, nullptr));
    EXPECT_NE(FrameGetChild(m_view, inventory), 0u);
    EXPECT_EQ(PrefGetFlag(48), 0u);
    MissionCliTestSetMap(0);

    // Rows that open a floating dialog (child 19 + dialog), or close it.
    const auto dialogShown = [&](uint32_t dialog) {
        const FrameId frame = FrameGetChild(m_view, GM_VIEW_CHILD_DIALOG_FIRST + int32_t(dialog));
        return frame && FrameIsShown(frame);
    };
    // (The vote, 0x1000006D, is the dialog table's: its record names the player.)
    const struct {
        uint32_t msg;
        const void* param;
        uint32_t dialog;
        bool shown;
    } opens[] = {
        {GM_VIEW_MSG_HAIR, nullptr, 15, true},
        {GM_VIEW_MSG_ROSTER, nullptr, 24, true},
        {GM_VIEW_MSG_HELP, nullptr, 16, true},
        {UI_MSG_ITEM_VIEW_107, nullptr, 22, true},
        {UI_MSG_ITEM_VIEW_108, nullptr, 22, false},
        {GM_VIEW_MSG_AUTO_TOURN_TOGGLE, nullptr, 9, true},
        {GM_VIEW_MSG_AUTO_TOURN_TOGGLE, nullptr, 9, false},
    };
    for (const auto& o : opens) {
        EXPECT_TRUE(GmViewOnUiMessage(m_view, o.msg, o.param, nullptr));
        EXPECT_EQ(dialogShown(o.dialog), o.shown) << std::hex << o.msg;
    }

    // A trade: the partner asked (the prompt) or it opened at once (the inventory too);
    // either way the trade window opens and the trade button goes.
    GmViewDialogShow(m_view, GM_DIALOG_INVENTORY, false, nullptr);
    const uint32_t asked[2] = {1, 0};
    EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_TRADE_OPENED, asked, nullptr));
    EXPECT_TRUE(dialogShown(GM_DIALOG_TRADE));
    EXPECT_FALSE(dialogShown(GM_DIALOG_INVENTORY));
    // The trade window is hidden and then destroyed, so that the second case has to open it afresh
    // and cannot pass on the first one's window.
    GmViewDialogShow(m_view, GM_DIALOG_TRADE, false, nullptr);
    if (FrameId trade = GmViewDialogGetFrame(m_view, GM_DIALOG_TRADE))
        FrameDestroy(trade);
    // The first word separates the two cases: 1 is the partner's request, which opens the trade
    // window alone, and 0 a trade that opened at once, which brings the inventory along.
    const uint32_t opened[2] = {0, 0};
    EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_TRADE_OPENED, opened, nullptr));
    EXPECT_TRUE(dialogShown(GM_DIALOG_TRADE));
    EXPECT_TRUE(dialogShown(GM_DIALOG_INVENTORY));
    EXPECT_NE(GmViewGetHideMask(GM_VIEW_CHILD_BTN_TRADE) & 1, 0);
    FrameDestroy(m_view);
}

// Ctrl+Shift+F through the frame system turns the fly camera on and off and registers the
// view's keys again, also while Ctrl+Shift+D is held: D's release still ends the quick
// toggle, and D answers once again afterwards.
TEST_F(GmViewMsgViewTest, FlyCameraKeyRegistersTheKeysAgain) {
    // The rights and a clean developer state come before the view is made, so that no key held in
    // an earlier test counts as held here.
    MissionCliTestSetGameMaster(true);
    GmViewTestResetDevState();
    View();
    ASSERT_NE(m_view, 0u);
    constexpr uint32_t ctrlShift = OS_MODIFIER_CTRL | OS_MODIFIER_SHIFT;
    // D and F on physical keys of their own, so that one held does not make the other a
    // repeat.
    uint32_t table[FRAME_KEYS];
    // The map is handed over whole, so each key first stands for itself and only 60 and 61 are
    // given new meanings.
    for (uint32_t k = 0; k < FRAME_KEYS; ++k)
        table[k] = k;
    table[60] = 'D';
    table[61] = 'F';
    FrameKeyMapSet(FRAME_KEYS, table);
    const auto key = [](uint32_t command, bool down, uint32_t modifiers) {
        // Events carry the physical key, not the letter: 60 for D, and 61 for anything else, so
        // this helper is good for D and F only.
        const EventKeyMsg msg = {command == 'D' ? 60u : 61u, 0, modifiers};
        const EventInfo info{0, down ? EVENT_KEY_DOWN : EVENT_KEY_UP, sizeof msg, nullptr,
                             nullptr};
        if (down)
            FrameKeyOnKeyDown(&info, &msg);
        else
            FrameKeyOnKeyUp(&info, &msg);
    };
    const bool concise = PrefGetFlag(50) != 0;
    key('D', true, ctrlShift);
    EXPECT_TRUE(GmViewGetDevState().conciseHeld);
    // F is pressed and let go while D is still held, so the keys are registered again in the
    // middle of D's press. The held state must survive that, or the release below would not be
    // matched to it.
    key('F', true, ctrlShift);
    key('F', false, ctrlShift);
    EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_FLY), 1u);
    // The release arrives without modifiers. It still has to end the quick toggle and give the
    // preference back the value read at the start.
    key('D', false, 0); // Ctrl and Shift went first
    EXPECT_FALSE(GmViewGetDevState().conciseHeld);
    EXPECT_EQ(PrefGetFlag(50) != 0, concise);
    key('D', true, ctrlShift);
    EXPECT_TRUE(GmViewGetDevState().conciseHeld) << "D still registered";
    key('D', false, ctrlShift);
    key('F', true, ctrlShift);
    key('F', false, ctrlShift);
    EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_FLY), 0u);
    key('F', true, OS_MODIFIER_CTRL);
    key('F', false, OS_MODIFIER_CTRL);
    EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_FLY), 0u) << "Ctrl alone is no developer key";
    MissionCliTestSetGameMaster(false);
}

// A friend coming online joins the type-1 notice of the character's name, one going
// offline the type-0 one; other changes and other lists add nothing.
TEST_F(GmViewMsgViewTest, FriendsComingAndGoingJoinTheirNotices) {
    View();
    ASSERT_NE(m_view, 0u);
    struct Case {
        uint32_t category, previous, status;
        int32_t type; // -1: no notice
    };
    // A notice needs a real crossing between offline and online. 0 to 1 is coming, and 1 or 2 to 0
    // is going; 1 to 2 stays online and 0 to 0 stays offline. From unknown to 0 nobody was seen
    // leaving, so that adds nothing either.
    const Case cases[] = {
        {FRIEND_CATEGORY_FRIEND, 0, 1, 1},
        {FRIEND_CATEGORY_FRIEND, 0, 0, -1},
        {FRIEND_CATEGORY_FRIEND, 2, 0, 0},
        {FRIEND_CATEGORY_FRIEND, 1, 0, 0},
        {FRIEND_CATEGORY_FRIEND, FRIEND_STATUS_UNKNOWN, 0, -1},
        {FRIEND_CATEGORY_FRIEND, 1, 2, -1},
        {FRIEND_CATEGORY_IGNORED, 0, 1, -1},
        {FRIEND_CATEGORY_CLIENT_FIRST, 2, 0, -1},
    };
    for (const Case& c : cases) {
        // The notices are emptied for each case, so the head of the list can only come from this
        // one, and a null head means that the case added none.
        PersonContextReset();
        FriendEntry entry{};
        entry.category = c.category;
        entry.status = c.status;
        // copy writes the 3 and 10 characters without a terminator; the entry was zeroed when it
        // was made, and that ends both names.
        std::u16string(u"Ann").copy(entry.friendName, 3);
        std::u16string(u"Ann Walker").copy(entry.characterName, 10);
        const FriendCliChangedMsg changed = {&entry, c.category, c.previous};
        FrameBroadcast(UI_MSG_FRIEND_CHANGED, &changed, nullptr);
        const TList<PersonNotice>& notices = PersonContextGetNotices();
        const PersonNotice* notice = notices.Head();
        if (c.type < 0) {
            EXPECT_EQ(notice, nullptr) << c.category << " " << c.previous << " " << c.status;
            continue;
        }
        ASSERT_NE(notice, nullptr) << c.previous << " " << c.status;
        EXPECT_EQ(notice->type, uint32_t(c.type));
        EXPECT_EQ(std::u16string(notice->friendName.Ptr()), u"Ann");
        EXPECT_EQ(std::u16string(notice->characterName.Ptr()), u"Ann Walker");
        // No second notice behind the first, so one change adds exactly one.
        EXPECT_EQ(notices.Next(notice), nullptr);
    }
    PersonContextReset();
}

// The agents stay shown through a cut-scene: one more show at its start, taken back at its end.
TEST_F(GmViewMsgViewTest, ACutSceneShowsTheAgentsUntilItEnds) {
    View();
    ASSERT_NE(m_view, 0u);
    // The count need not be 0 to begin with, so it is read first. The start adds 1 and the end
    // takes 1 away; if the two did not balance, each cut-scene would shift the count for good.
    const int32_t before = AvManagerGetHideCount();
    FrameBroadcast(GM_VIEW_MSG_CUTSCENE_BEGIN, nullptr, nullptr);
    EXPECT_EQ(AvManagerGetHideCount(), before + 1);
    FrameBroadcast(GM_VIEW_MSG_CUTSCENE_END, nullptr, nullptr);
    EXPECT_EQ(AvManagerGetHideCount(), before);
}

// The item view's 0x106 keeps its value in the pending upgrade and names the upgrade item
// to the item client; an upgrade item the client no longer holds is logged, nothing sent.
TEST_F(GmViewMsgTest, TheUpgradeItemGoesToTheItemClient) {
    static std::vector<uint32_t> s_sent;
    // The list is static so that the hook can reach it, and so it still holds its old content if
    // the test is run again.
    s_sent.clear();
    ItemCliTestSetSendProc([](const void* record, uint32_t bytes) {
        const auto* w = static_cast<const uint32_t*>(record);
        // The size comes in bytes, so 12 bytes make three words. assign replaces the list, which
        // therefore holds the latest record only.
        s_sent.assign(w, w + bytes / 4);
    });
    ItemCliTestAdd(71, 2, 1);
    GmViewSetPendingUpgrade(70, 5, 71);
    const uint32_t record[5] = {9, 33, 0, 0, 0};
    EXPECT_TRUE(Send(UI_MSG_ITEM_VIEW_106, record));
    EXPECT_EQ(GmViewGetPendingUpgrade()[2], 33u);
    // 5 and 71 come from the pending upgrade that was set before the message. The message's own 33
    // is stored and does not appear in what is sent.
    EXPECT_EQ(s_sent, (std::vector<uint32_t>{0x7e, 5, 71}));
    s_sent.clear();
    // Item 72 was never added to the item client, so looking it up fails. The list was emptied
    // just before, which makes its staying empty proof that nothing went out.
    GmViewSetPendingUpgrade(70, 5, 72);
    EXPECT_TRUE(Send(UI_MSG_ITEM_VIEW_106, record));
    EXPECT_TRUE(s_sent.empty());
    EXPECT_EQ(Logged(), "Error: GmView: the pending upgrade's item 72 is not known\n");
    ItemCliTestSetSendProc(nullptr);
    // The pending upgrade is kept outside the view and would otherwise still name item 72 in a
    // later test.
    GmViewSetPendingUpgrade(0, 0, 0);
}
