// The game view's UI-message table over the game feeder's world: each row's effect, and
// agent ids from the server past the ranged families logged and ignored.
#include "GameFeeder.h"

#include "Kv/AgentView/AvSelect.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDev.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/GmViewMsg.h"

#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr AgentId GM_MSG_OWN = 1, GM_MSG_FOE = 2, GM_MSG_MATE = 3;
constexpr uint32_t GM_MSG_ATTACK = 0x32; // the default action on a foe

} // namespace

class GmViewMsgTest : public CGameFeedTest {
protected:
    void SetUp() override {
        CGameFeedTest::SetUp();
        CharMsgTestSetSend(gm_test::SentValues);
        m_saved = GmViewGetFlags();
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
    void TearDown() override {
        FrameDestroy(m_view);
        GmViewSetFlags(~0u, m_saved);
        CharMsgTestSetSend(nullptr);
        CGameFeedTest::TearDown();
    }
    bool Send(uint32_t msg, const void* param, void* result = nullptr) {
        return GmViewOnUiMessage(m_view, msg, param, result);
    }
    static const void* Value(uintptr_t value) { return reinterpret_cast<const void*>(value); }
    bool Has(int32_t code) { return FrameGetChild(m_view, code) != 0; }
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
    const auto texts = [&](int32_t family, uint32_t msg) {
        for (uint32_t id : {5u, 5u, 6u})
            FrameCreate(m_view, 0, family + int32_t(id), FrameDefProc, nullptr, nullptr);
        EXPECT_TRUE(Send(msg, Value(5)));
        EXPECT_FALSE(Has(family + 5)) << std::hex << msg << ": every one of the id";
        EXPECT_TRUE(Has(family + 6)) << std::hex << msg;
        GmViewDestroyRanged(m_view, family, 6);
        EXPECT_TRUE(Send(msg, Value(GM_VIEW_RANGE_IDS)));
        EXPECT_NE(Logged().find("id out of range"), std::string::npos) << std::hex << msg;
        EXPECT_TRUE(Send(msg, Value(GM_VIEW_RANGE_IDS - 1)));
        EXPECT_EQ(Logged(), "") << std::hex << msg << ": the last id is valid";
    };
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
             EXPECT_TRUE(Send(GM_VIEW_MSG_FOCUS, &last));
             EXPECT_TRUE(Send(GM_VIEW_MSG_AGENT_REMOVED, &last));
             EXPECT_TRUE(Send(GM_VIEW_MSG_AGENT_REMOVED, &past));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x10000008 names agent 16777216 past "
                                 "the range\n");
             EXPECT_TRUE(Send(GM_VIEW_MSG_FOCUS, &foe));
             EXPECT_EQ(Logged(), "");
         }},
        {GM_VIEW_MSG_CUTSCENE_BEGIN,
         [&] {
             GmViewSetFlags(GM_VIEW_FLAG_OPENING_LAYOUT, GM_VIEW_FLAG_OPENING_LAYOUT);
             EXPECT_TRUE(Send(GM_VIEW_MSG_CUTSCENE_BEGIN, Value(1)));
             EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_CINEMATIC), 1u);
             EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_OPENING_LAYOUT, 0u);
             EXPECT_TRUE(Send(GM_VIEW_MSG_CUTSCENE_END, nullptr));
             EXPECT_EQ(GmCamGetMode(GM_CAM_MODE_CINEMATIC), 0u);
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
             const UiMsgGameSelect past = {twice, GM_VIEW_RANGE_IDS};
             EXPECT_TRUE(Send(GM_VIEW_MSG_SELECT, &past));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x100000b1 names agent 16777216 past "
                                 "the range\n");
             EXPECT_TRUE(gm_test::R().values.empty());
             const UiMsgGameSelect quiet = {twice | UiMsgGameSelect::FLAG_NO_INTERACT, GM_MSG_FOE};
             EXPECT_TRUE(Send(GM_VIEW_MSG_SELECT, &quiet));
             EXPECT_EQ(AvGetManualTarget(), GM_MSG_FOE);
             EXPECT_FALSE(Sent(GM_MSG_ATTACK)) << "no interaction";
             Clear();
             const UiMsgGameSelect select = {twice, GM_MSG_FOE};
             EXPECT_TRUE(Send(GM_VIEW_MSG_SELECT, &select));
             EXPECT_TRUE(Sent(GM_MSG_ATTACK)) << "the world click reaches the core action";
             EXPECT_TRUE(Send(GM_VIEW_MSG_SELECT, nullptr));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x100000b1 without its data\n");
         }},
        {GM_VIEW_MSG_SUPPRESS_QUERY,
         [&] {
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
             EXPECT_TRUE(Send(GM_VIEW_MSG_UI_HOVER, Value(GM_VIEW_RANGE_IDS)));
             EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_UI_HOVER, 0u);
             EXPECT_NE(Logged(), "");
         }},
        {GM_VIEW_MSG_POST_PRESET,
         [&] {
             const uint32_t past[2] = {GM_VIEW_POST_PRESETS, 0};
             EXPECT_TRUE(Send(GM_VIEW_MSG_POST_PRESET, past));
             EXPECT_EQ(Logged(), "Error: GmView: UI message 0x10000034 names preset 9\n");
             // Before post-processing is set up nothing changes.
             PostProcState post;
             IPostProcGetState(&post);
             const float fade = post.fadeTarget;
             const uint32_t half[2] = {0, 0x3F000000}; // 0.5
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
    const auto sends = [] { return CommCliTestGetRingIndex(); };
    const auto last = [] {
        return std::u16string(CommCliTestGetRingText((CommCliTestGetRingIndex() + COMM_CLI_RING - 1) %
                                                     COMM_CLI_RING));
    };

    // No target: nothing, with or without examine mode.
    AvSetTarget(0);
    uint32_t before = sends();
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE, nullptr));
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE_TOGGLE, nullptr));
    EXPECT_NE(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE, 0u);
    EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, nullptr));
    EXPECT_EQ(sends(), before);
    ASSERT_EQ(CommCliTestShownCount(), 1u);
    EXPECT_EQ(CommCliTestShownChannel(0), 10u);
    EXPECT_NE(std::u16string(CommCliTestShownText(0)).find(u"Examine mode enabled."),
              std::u16string::npos);

    // A target change in examine mode asks about the new target.
    AvSetTarget(distant);
    ASSERT_EQ(AvGetTarget(), distant) << AvValidate(distant);
    before = sends();
    EXPECT_TRUE(Send(GM_VIEW_MSG_TARGET_CHANGED, nullptr));
    EXPECT_EQ(sends(), (before + 1) % COMM_CLI_RING);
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
    EXPECT_TRUE(Send(GM_VIEW_MSG_EXAMINE_TOGGLE, nullptr));
    EXPECT_EQ(sends(), before);
    EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE, 0u);
    CommCliTestReset();
}

// The keys that reach the map, the agent views and the camera.
TEST_F(GmViewMsgTest, TheDeveloperKeysReachTheirModules) {
    MissionCliTestSetGameMaster(true);
    const bool cells = MapDevGetCellDebug(nullptr);
    EXPECT_FALSE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_CELLS, 7)) << "Ctrl+Shift+Alt";
    EXPECT_FALSE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_CELLS, 2)) << "Ctrl";
    EXPECT_EQ(MapDevGetCellDebug(nullptr), cells);
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_CELLS, 6));
    const uint8_t* marks = nullptr;
    EXPECT_EQ(MapDevGetCellDebug(&marks), !cells);
    ASSERT_NE(marks, nullptr);
    for (uint32_t i = 0; i < MAP_DEV_CELLS * MAP_DEV_CELLS; ++i)
        ASSERT_EQ(marks[i], 0u) << i;
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_CELLS, 6));
    EXPECT_EQ(MapDevGetCellDebug(nullptr), cells);

    Clear();
    EXPECT_TRUE(GmViewOnDevKey(m_view, GM_VIEW_KEY_DEV_LOG, 6));
    EXPECT_EQ(Logged(), "Error: AgentView log saved to disk\n");

    MissionCliTestSetGameMaster(false);
}

