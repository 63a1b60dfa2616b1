// The game view makes the match-teams panel once per view: at its creation without an
// opening cut-scene, or when that cut-scene ends.
#include "Kv/Ui/Game/GmViewTestFixture.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliTeam.h"
#include "Kv/Ui/Game/GmViewMsg.h"
#include "Kv/Ui/Game/Match/GmMatch.h"
#include "Kv/Ui/Game/Match/GmMatchCape.h"

class GmMatchViewTest : public GmViewTestBase {
protected:
    void SetUp() override {
        GmViewTestBase::SetUp();
        GmDollTestSetCalls(&gm_match::s_gmMatchDollCalls);
        MissionCliTestResetMore();
        // The search starts at 1 and stops at the first mission whose type word is 3, 12 or 16. If
        // the tables hold none, the index ends at CONST_MISSIONS and the assertion stops the
        // set-up before that value is used as a mission.
        uint32_t mission = 1;
        while (mission < CONST_MISSIONS &&
               ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE] != 3 &&
               ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE] != 12 &&
               ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE] != 16)
            ++mission;
        ASSERT_LT(mission, CONST_MISSIONS);
        MissionCliTestSetMission(mission);
        MissionCliTestSetMap(MISSION_MAP_GAME);
        MsnTeamAddParty(101, 1, 0, 0, 0, u"A");
        MsnTeamAddParty(102, 2, 0, 0, 0, u"B");
    }
    void Restore() override {
        GmDollTestSetCalls(nullptr);
        MissionCliTestResetMore();
        // CONST_MISSIONS is one past the last index the search accepts, so no real mission stays
        // set for the next test.
        MissionCliTestSetMission(CONST_MISSIONS);
    }
    bool Panel() const {
        // A panel already being destroyed counts as absent, even while it can still be found under
        // its code.
        const FrameId panel = FrameGetChild(m_view, GM_MATCH_PANEL_CODE);
        return panel && !FrameIsDestroying(panel) && FrameHasClass(panel, GmMatchPanelProc);
    }
};

TEST_F(GmMatchViewTest, OncePerViewAtCreationOrWhenTheOpeningCutSceneEnds) {
    View();
    EXPECT_TRUE(Panel());
    FrameDestroy(m_view);

    View(GM_VIEW_CREATE_CUTSCENE);
    EXPECT_FALSE(Panel()) << "not under the opening cut-scene";
    FrameBroadcast(GM_VIEW_MSG_CUTSCENE_BEGIN, nullptr, nullptr);
    FrameBroadcast(GM_VIEW_MSG_CUTSCENE_END, nullptr, nullptr);
    EXPECT_TRUE(Panel());
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_MATCH_CREATED);
    // The panel is removed by hand while its view lives on. Otherwise the last check could not
    // tell a panel left from the first cut-scene from one made by the second.
    FrameDestroy(FrameGetChild(m_view, GM_MATCH_PANEL_CODE));
    FrameBroadcast(GM_VIEW_MSG_CUTSCENE_BEGIN, nullptr, nullptr);
    FrameBroadcast(GM_VIEW_MSG_CUTSCENE_END, nullptr, nullptr);
    EXPECT_FALSE(Panel()) << "a later cut-scene makes none";
}
