/*
 * Exercises the character views and the table of per-agent records behind them: stat arithmetic,
 * records without a view, the visible copy a view keeps, and the names, colours, filter, hit test
 * and ally flag worked out from them. The fixture installs a fake character client that answers
 * from globals, so a test steers the code by changing a global, the map or the party. Calls then
 * go in through the AvChar functions by agent id, and results are read from the record, the view,
 * the stat bar or the UI messages caught by a subscribed frame. What the client and party answer
 * about a character has to be in place before its view is made, unless the test refreshes the view
 * afterwards. At the end the views go before the records.
 */
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvRefresh.h"
#include "Kv/AgentView/AvSndRecorder.h"
#include "Kv/AgentView/AvTestFixture.h"

#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using IAgentView::CChar;
using IAgentView::CCharData;

namespace {

// What the character client answers in these tests.
struct TestClient {
    uint32_t classFlags = 0;
    uint32_t defaultLevel = AV_CHAR_LEVEL_NONE;
    uint32_t profession = 0;
    uint32_t sex = 0;
    bool minion = false;
    bool ownNameWithoutTag = false;
    uint32_t partySize = 1;
    uint32_t title = 0;
};
// Global because the client below is a table of plain function pointers, whose lambdas cannot
// capture a fixture. SetUp puts the defaults back, so a test assigns only the answers it cares
// about.
TestClient g_client;
std::u16string g_name;                      // a coded name
std::u16string g_title;                     // a coded title
std::pair<uint32_t, uint32_t> g_titleAsked; // the title's player and sex

// The entries are matched by position, so their order has to follow the members of AvCharClient.
// The text entries hand out c_str() of a global string, and such a pointer is good only until that
// string is assigned again.
const AvCharClient s_testClient = {
    [](uint32_t, AvCharClass* out) {
        *out = {g_client.classFlags, g_client.defaultLevel, g_client.profession, 0};
    },
    [](AgentId) -> const char16_t* { return g_name.c_str(); },
    [](AgentId) { return g_client.minion; },
    [](uint32_t) { return g_client.sex; },
    [] { return g_client.ownNameWithoutTag; },
    [](uint32_t) { return g_client.partySize; },
    [](uint32_t) { return g_client.title; },
    [](AgentId) { return 0u; },
    [](AgentId, uint32_t) { return 0u; },
    [](AgentId, uint32_t) { return 0u; },
    [](uint32_t playerId, uint32_t sex) -> const char16_t* {
        // Notes who was asked about, so that DisplayColours can check that the label passes on the
        // view's player id and sex.
        g_titleAsked = {playerId, sex};
        return g_title.c_str();
    },
};

// The character messages with their words after the agent.
struct CharMsg {
    uint32_t id;
    uint32_t words[3];
};
std::vector<CharMsg> g_msgs;

// Copies the words out during the call, so the tests can look at them later in order of arrival.
// What it records it still hands on to FrameDefProc, like the rest.
int CharMsgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const uint32_t id = hdr->msgId;
    if (id == AV_UI_MSG_CHAR_STATUS || id == AV_UI_MSG_CHAR_LEVEL ||
        id == AV_UI_MSG_CHAR_PROFESSIONS) {
        const auto* w = static_cast<const uint32_t*>(param);
        // A level message is taken as two words only: its third is stored as 0 and not read from
        // param, so a test must not draw anything from it.
        CharMsg m = {id, {w[0], w[1], id == AV_UI_MSG_CHAR_LEVEL ? 0 : w[2]}};
        g_msgs.push_back(m);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class AvCharTest : public AvTest {
protected:
    // Runs once before the first SetUp, which already encodes a text for g_name.
    static void SetUpTestSuite() { TextStartup(); }
    void SetUp() override {
        AvTest::SetUp();
        g_client = {};
        g_name = TextEncodeId(2077);
        g_msgs.clear();
        AvCharSetClient(&s_testClient);
        MissionCliTestReset();
        MissionCliTestResetMore();
        PartyCliTestReset();
        GuildCliTestReset();
        SetMap(MISSION_MAP_GAME, false);
        // The frame has to exist before it can subscribe, and only the three subscribed ids end up
        // in g_msgs. Messages sent before this point are not seen.
        m_charFrame = FrameCreate(0, 0, 0, CharMsgProc, nullptr, nullptr);
        for (uint32_t id :
             {AV_UI_MSG_CHAR_STATUS, AV_UI_MSG_CHAR_LEVEL, AV_UI_MSG_CHAR_PROFESSIONS})
            FrameSubscribe(m_charFrame, id);
        AvCharInitialize();
        av_test::SndRecorderInstall(); // damage may sound
    }
    // AvManagerShutdown runs while the records and the test client are still there, because a view
    // that is destroyed may reset its record. The base fixture goes last, mirroring SetUp.
    void TearDown() override {
        AvSndSetCalls(nullptr);
        AvManagerShutdown(); // the views go before their data
        AvGhostShutdown();
        AvCharShutdown();
        AvCharSetClient(nullptr);
        AvMapShutdown();
        MissionCliTestReset();
        MissionCliTestResetMore();
        PartyCliTestReset();
        GuildCliTestReset();
        AvTest::TearDown();
    }
    // The map kind, on a mission with or without team colours.
    static void SetMap(uint32_t kind, bool teamColors) {
        // Without team colours the mission stays MISSION_ID_NONE. With them the loop stops at the
        // first mission whose flags hold 0x40000, so the test does not depend on a fixed mission
        // number. If the table had no such mission, the assertion at the end would report it, but
        // it leaves only this function and not the calling test.
        uint32_t mission = MISSION_ID_NONE;
        if (teamColors)
            for (uint32_t m = 1; m < CONST_MISSIONS && mission == MISSION_ID_NONE; ++m)
                if (ConstMissionGetClientData(m)->word[MISSION_WORD_FLAGS] & 0x40000)
                    mission = m;
        MissionCliTestSetMap(kind);
        MissionCliTestSetMission(mission);
        AvMapInitialize();
        ASSERT_EQ((AvMapGetMissionFlags() & 0x40000) != 0, teamColors);
    }
    static CChar* MakeChar(AgentId agent, uint32_t allegiance = 1, uint32_t playerId = 0,
                           float x = 100, float y = 100) {
        MakeAgent(agent, x, y);
        auto* view = new CChar({agent, AV_TYPE_CHAR, 0x1234, allegiance, playerId});
        HModel model = AvStandInCreate();
        // The 100 is the height that HitTestSpans reckons with.
        AvStandInGet(model)->cylinders[1] = {20, 100, 0};
        view->SetModel(model);
        AvModel().close(model);
        AvManagerAdd(view);
        return view;
    }
    // Takes the parameters by value so that it can add the end mark to its own copy. The encoder
    // gets only a pointer without a count, so the list must be closed by that mark.
    static std::u16string Coded(uint32_t id, std::vector<TextParam> params) {
        params.push_back(TEXT_PARAM_END);
        return TextEncodeIdParams(id, params.data());
    }
    FrameId m_charFrame = 0;
};

TEST(AvCharStat, AddAndFraction) {
    const struct {
        float a, b, result, applied;
    } cases[] = {
        {0.5f, 0.25f, 0.75f, 0.25f}, {0.5f, 0.7f, 1, 0.5f},     {0.2f, -0.5f, 0, -0.2f},
        {-0.3f, -0.2f, -0.3f, 0},    {-0.3f, 0.5f, 0.2f, 0.5f}, {1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        // 99 can be no real answer, so a call that leaves applied unwritten fails.
        float applied = 99;
        EXPECT_FLOAT_EQ(AvCharStatAdd(c.a, c.b, &applied), c.result) << c.a << " " << c.b;
        EXPECT_FLOAT_EQ(applied, c.applied) << c.a << " " << c.b;
    }
    // The fraction shown is the smaller of cap and value, held between 0 and 1: cap 0.4 with value
    // 0.6 shows 0.4.
    EXPECT_FLOAT_EQ(AvCharStatFraction({0, 0, 0.4f, 0.6f, 0}), 0.4f);
    EXPECT_FLOAT_EQ(AvCharStatFraction({0, 0, 1.5f, 1.2f, 0}), 1);
    EXPECT_FLOAT_EQ(AvCharStatFraction({0, 0, 1, -0.2f, 0}), 0);

    // The members run cap rate, value rate, cap, value, maximum. Over a time of 2 the value goes
    // 0.5 - 0.2 * 2 = 0.1 and the cap 0.5 + 0.1 * 2 = 0.7.
    CharStat s = {0.1f, -0.2f, 0.5f, 0.5f, 100};
    AvCharStatAdvance(&s, 2);
    EXPECT_FLOAT_EQ(s.value, 0.1f);
    EXPECT_FLOAT_EQ(s.cap, 0.7f);
}

TEST(AvCharStat, MaximumRescales) {
    CharStat s = {0.1f, 0.03f, 1, 0.5f, 100};
    AvCharStatSetMaximum(&s, 150, false); // 50 of 100 points, 50 more: 100 of 150
    EXPECT_FLOAT_EQ(s.value, 100.0f / 150);
    EXPECT_FLOAT_EQ(s.cap, 1); // the increase is limited to what is left
    // The rate is a fraction of the maximum, so it is rescaled to keep the same points per time:
    // 0.03 of 100 is 3 points, which is 0.02 of 150. The lowering below does the reverse, 0.02 of
    // 150 being 0.03 of 100.
    EXPECT_FLOAT_EQ(s.valueRate, 0.02f);
    EXPECT_EQ(s.maximum, 150u);

    s = {0, 0, 1.2f, 1, 100}; // a cap above full gains no more than the new maximum
    AvCharStatSetMaximum(&s, 150, false);
    EXPECT_FLOAT_EQ(s.cap, 1);

    s = {0, 0.02f, 1, 1, 150};
    AvCharStatSetMaximum(&s, 100, false); // 150 points lowered by 50: full
    EXPECT_FLOAT_EQ(s.value, 1);
    EXPECT_FLOAT_EQ(s.valueRate, 0.03f);

    // With the last argument true the fraction is kept and only the maximum changes. With false
    // these numbers would give 100 of 150, as in the first case.
    s = {0, 0.02f, 1, 0.5f, 100};
    AvCharStatSetMaximum(&s, 150, true);
    EXPECT_FLOAT_EQ(s.value, 0.5f);
    EXPECT_EQ(s.maximum, 150u);

    s = {0, 0, 1, 0.5f, 0}; // no maximum yet: nothing to rescale
    AvCharStatSetMaximum(&s, 150, false);
    EXPECT_FLOAT_EQ(s.value, 0.5f);

    // A maximum of 0 puts the whole stat back to its start: no rates, full cap and full value,
    // whatever was there before. The byte comparison below covers all the members at once.
    s = {0.5f, 0.5f, 0.2f, 0.3f, 100};
    AvCharStatSetMaximum(&s, 0, false);
    const CharStat reset = {0, 0, 1, 1, 0};
    EXPECT_EQ(0, memcmp(&s, &reset, sizeof s));
}

// Data of agents without a view: records made on demand with their defaults, the UI
// told, the bars read from the record.
TEST_F(AvCharTest, DataWithoutAView) {
    // Asking must not create a record: the getters answer with defaults, here a full bar with
    // maximum 0. The first setter, AvCharSetPoseIndex below, is what makes one.
    EXPECT_EQ(AvCharDataFind(40), nullptr);
    EXPECT_FALSE(AvCharHasData(40));
    EXPECT_EQ(AvCharGetLevel(40), AV_CHAR_LEVEL_NONE);
    AvCharStatBar bar;
    AvCharGetStatBar(40, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_FLOAT_EQ(bar.fraction, 1);
    EXPECT_EQ(bar.maximum, 0u);

    AvCharSetPoseIndex(40, 3);
    const CCharData* data = AvCharDataFind(40);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(AvCharHasData(40));
    EXPECT_EQ(data->level, AV_CHAR_LEVEL_NONE);
    EXPECT_FLOAT_EQ(data->stats[0].value, 1);
    EXPECT_FLOAT_EQ(data->stats[1].cap, 1);
    EXPECT_EQ(AvCharGetAllegiance(40), AV_CHAR_ALLEGIANCE_NONE);

    AvCharSetLevel(40, 12);
    AvCharSetProfessions(40, 2, 5);
    // AvCharDataChangeStatus compares with the old status and tells the UI only if a bit it knows
    // has changed: going from 0x2 to 0x1002 changes 0x1000 alone and sends nothing.
    // AvCharDataSetStatus makes no such comparison and reports the full UI mask as changed. The
    // last argument false keeps either one silent, so two status messages follow those for level
    // and professions.
    AvCharDataChangeStatus(40, 0x2, true);
    AvCharDataChangeStatus(40, 0x1002, true); // 0x1000 is not the UI's
    AvCharDataSetStatus(40, 0x1002, true);
    AvCharDataSetStatus(40, 0x2, false);
    ASSERT_EQ(g_msgs.size(), 4u);
    EXPECT_EQ(g_msgs[0].id, AV_UI_MSG_CHAR_LEVEL);
    EXPECT_EQ(g_msgs[0].words[1], 12u);
    EXPECT_EQ(g_msgs[1].id, AV_UI_MSG_CHAR_PROFESSIONS);
    EXPECT_EQ(g_msgs[1].words[2], 5u);
    EXPECT_EQ(g_msgs[2].id, AV_UI_MSG_CHAR_STATUS);
    EXPECT_EQ(g_msgs[2].words[1], 0x2u);
    EXPECT_EQ(g_msgs[2].words[2], 0x2u); // the changed bits
    EXPECT_EQ(g_msgs[3].words[1], 0x2u);
    EXPECT_EQ(g_msgs[3].words[2], AV_CHAR_STATUS_UI_MASK);

    // The record had no maximum, so health stays at 1 and only the first of the three changes
    // below counts: 1 - 0.25 = 0.75. The update by 1 then adds the rate of 0.1, giving 0.85.
    AvCharSetStatMaximum(40, AV_CHAR_STAT_HEALTH, 200);
    AvCharChangeHealth(40, 1, -0.25f, 0, 0);
    AvCharChangeHealth(40, 1, -0.25f, 0, 0x2);                    // not applied
    AvCharChangeStat(40, 1, AV_CHAR_STAT_HEALTH, -0.25f, 0, 0x1); // skipped without a view
    AvCharChangeEnergy(40, AV_CHAR_STAT_ENERGY, -0.5f);
    AvCharSetStatValueRate(40, AV_CHAR_STAT_HEALTH, 0.1f);
    AvCharGetStatBar(40, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_FLOAT_EQ(bar.fraction, 0.75f);
    EXPECT_EQ(bar.maximum, 200u);
    EXPECT_FLOAT_EQ(bar.valueRate, 0.1f);
    AvManagerUpdate(1); // records advance every frame
    AvCharGetStatBar(40, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_FLOAT_EQ(bar.fraction, 0.85f);
    AvCharGetStatBar(40, AV_CHAR_STAT_ENERGY, &bar);
    EXPECT_FLOAT_EQ(bar.fraction, 0.5f);

    AvCharDataChangeStatus(40, 0x2 | CHAR_STATUS_DEAD, false);
    AvCharGetStatBar(40, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_EQ(bar.fraction, 0);
    EXPECT_EQ(bar.valueRate, 0);
    EXPECT_EQ(bar.status, 0x12u);
    EXPECT_EQ(AvCharDataFind(40)->stats[AV_CHAR_STAT_ENERGY].value, 0);
    // Only a newly set dead flag zeroes the stats.
    AvCharSetStatValue(40, AV_CHAR_STAT_HEALTH, 0.5f);
    AvCharDataChangeStatus(40, 0x2 | CHAR_STATUS_DEAD, false);
    EXPECT_FLOAT_EQ(AvCharDataFind(40)->stats[AV_CHAR_STAT_HEALTH].value, 0.5f);
    // The character was dead already, yet the stats are zeroed again: unlike the change call
    // above, setting the status does not look at what it was before.
    AvCharDataSetStatus(40, CHAR_STATUS_DEAD, false);
    EXPECT_EQ(AvCharDataFind(40)->stats[AV_CHAR_STAT_HEALTH].value, 0);

    // Unknown stat numbers (from the server) are logged and change nothing.
    m_log.Take();
    AvCharSetStatValue(40, 2, 0.5f);
    AvCharSetStatMaximum(40, 7, 10);
    EXPECT_NE(m_log.Take().find("Unknown character stat 7"), std::string::npos);

    // A reset puts level, status and the like back to their defaults but keeps the record itself,
    // which is why AvCharDataFind still finds it.
    AvCharResetData(40);
    EXPECT_EQ(AvCharDataFind(40)->level, AV_CHAR_LEVEL_NONE);
    EXPECT_EQ(AvCharDataFind(40)->poseIndex, 3u); // stays
    EXPECT_EQ(AvCharDataFind(40)->status, 0u);
}

// Agent ids come from the server: the last id the agent layer allows gets a record; the
// limit and the largest id are logged and change nothing (the table grows to the id).
TEST_F(AvCharTest, DataOfAgentIdsPastTheAgentLayersLimitIsRefused) {
    const AgentId last = AGENT_ID_LIMIT - 1;
    AvCharSetLevel(last, 9);
    ASSERT_NE(AvCharDataFind(last), nullptr);
    EXPECT_EQ(AvCharDataFind(last)->level, 9u);
    EXPECT_EQ(m_log.Take(), "");
    // Each pass makes sixteen calls that would write to a record, and each must log exactly one
    // line. A call added to this list needs the count of line ends below raised with it.
    for (AgentId agent : {AgentId(AGENT_ID_LIMIT), AgentId(0xFFFFFFFF)}) {
        g_msgs.clear();
        AvCharResetData(agent);
        AvCharSetGuild(agent, 3);
        AvCharSetProfessions(agent, 1, 2);
        AvCharSetLevel(agent, 9);
        AvCharLevelUp(agent, 10);
        AvCharSetTeamColor(agent, 2);
        AvCharSetPoseIndex(agent, 1);
        AvCharDataSetStatus(agent, CHAR_STATUS_DEAD, true);
        AvCharDataChangeStatus(agent, 0x2, true);
        AvCharChangeHealth(agent, 1, -0.25f, 0, 0);
        AvCharChangeStat(agent, 1, AV_CHAR_STAT_HEALTH, -0.25f, 0, 0);
        AvCharSetStatCap(agent, AV_CHAR_STAT_HEALTH, 0.5f, 0);
        AvCharSetStatValue(agent, AV_CHAR_STAT_HEALTH, 0.5f);
        AvCharSetStatMaximum(agent, AV_CHAR_STAT_HEALTH, 100);
        AvCharSetStatValueRate(agent, AV_CHAR_STAT_HEALTH, 0.1f);
        AvCharChangeEnergy(agent, AV_CHAR_STAT_ENERGY, -0.5f);
        EXPECT_EQ(AvCharDataFind(agent), nullptr) << agent;
        EXPECT_TRUE(g_msgs.empty()) << agent;
        const std::string log = m_log.Take();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 16) << log;
        // With a start position of 0, rfind can match only at the very beginning, so this checks
        // that the log starts with the refusal.
        EXPECT_EQ(log.rfind("Error: AvCharDataGet (agent " + std::to_string(agent) +
                                "): agent id past its limit 1048576\n",
                            0),
                  0u)
            << log;
    }
    // The table did not grow past the last allowed id.
    EXPECT_EQ(AvCharDataFind(last)->level, 9u);
}

// A view starts from the data that came before it; destroying a non-ally resets the
// record, an ally's survives.
TEST_F(AvCharTest, ViewStartsFromTheDataAndResetsIt) {
    AvCharSetLevel(5, 20);
    AvCharSetProfessions(5, 3, 4);
    AvCharSetStatMaximum(5, AV_CHAR_STAT_HEALTH, 480);
    CChar* view = MakeChar(5);
    EXPECT_EQ(AvCharGetLevel(5), 20u);
    uint32_t a, b;
    AvCharGetProfessions(5, &a, &b);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 4u);
    EXPECT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maximum, 480u);
    EXPECT_EQ(view->m_animation, 2u); // the idle, started at creation
    AvManagerRemove(view);
    EXPECT_EQ(AvCharDataFind(5)->level, AV_CHAR_LEVEL_NONE);
    EXPECT_EQ(AvCharDataFind(5)->stats[AV_CHAR_STAT_HEALTH].maximum, 0u);

    // A class default level shows until the first level message; a class profession
    // stands in for a missing primary.
    g_client.defaultLevel = 7;
    g_client.classFlags = AV_CLASS_HENCHMAN | AV_CLASS_OWN_PROFESSION;
    g_client.profession = 6;
    // The agent joins the party before its view is made, because the ally flag is worked out at
    // creation. That flag decides at the end whether the record is kept.
    PartyCliTestAddAgent(6);
    view = MakeChar(6);
    EXPECT_EQ(AvCharGetLevel(6), 7u);
    AvCharGetProfessions(6, &a, &b);
    EXPECT_EQ(a, 6u);
    AvCharSetLevel(6, 9);
    EXPECT_EQ(AvCharGetLevel(6), 9u);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_ALLY);
    AvManagerRemove(view);
    EXPECT_EQ(AvCharDataFind(6)->level, 9u); // an ally's record survives
}

// At shut-down the data table goes before the views left in the manager.
TEST_F(AvCharTest, ViewsLeftAfterTheData) {
    MakeChar(5);
    AvCharSetLevel(5, 3);
    // The reverse of the order in TearDown. The view destroyed by the manager afterwards has no
    // record left to reset and must not make a new one, hence the second lookup. TearDown then
    // runs both shutdowns again, so they have to bear being called twice.
    AvCharShutdown();
    EXPECT_EQ(AvCharDataFind(5), nullptr);
    AvManagerShutdown();
    EXPECT_EQ(AvCharDataFind(5), nullptr);
}

// The view form keeps the shared record current at once and the visible copy as its
// effects play; the bars read the visible copy.
TEST_F(AvCharTest, ViewFormsAndBars) {
    CChar* view = MakeChar(8);
    AvCharSetStatMaximum(8, AV_CHAR_STAT_HEALTH, 100); // the visible maximum was 0: at once
    EXPECT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maximum, 100u);
    AvCharSetStatValue(8, AV_CHAR_STAT_HEALTH, 0.5f);
    // 50 of 100 points gain the 50 added to the maximum, giving 100 of 150. Nothing is waiting in
    // the view, so the visible copy takes the new value at once as well.
    AvCharSetStatMaximum(8, AV_CHAR_STAT_HEALTH, 150);
    EXPECT_FLOAT_EQ(view->m_data->stats[AV_CHAR_STAT_HEALTH].value, 100.0f / 150);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].value, 100.0f / 150);

    AvCharChangeHealth(8, 3, -0.25f, 0, 0);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].value, 100.0f / 150 - 0.25f);
    // Not shown by the effect, but the shown bars follow the data once nothing waits.
    AvCharChangeStat(8, 3, AV_CHAR_STAT_ENERGY, -0.5f, 0, 0x1);
    EXPECT_FLOAT_EQ(view->m_data->stats[AV_CHAR_STAT_ENERGY].value, 0.5f);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY].value, 0.5f);
    AvCharChangeEnergy(8, AV_CHAR_STAT_ENERGY, -0.25f);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY].value, 0.25f);
    // Sets a cap of 0.5 that grows by 0.125. After the update by 1 the cap is 0.625, and the value
    // has gone from 0.25 to 0 at its rate of -0.25.
    AvCharSetStatCap(8, AV_CHAR_STAT_ENERGY, 0.5f, 0.125f);
    AvCharSetStatValueRate(8, AV_CHAR_STAT_ENERGY, -0.25f);
    AvManagerUpdate(1); // both copies advance every frame
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY].value, 0);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY].cap, 0.625f);
    EXPECT_FLOAT_EQ(view->m_data->stats[AV_CHAR_STAT_ENERGY].value, 0);

    AvCharLevelUp(8, 4);
    EXPECT_EQ(AvCharGetLevel(8), 4u);
    ASSERT_FALSE(g_msgs.empty());
    EXPECT_EQ(g_msgs.back().id, AV_UI_MSG_CHAR_LEVEL);

    AvCharStatBar bar;
    AvCharGetStatBar(8, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_FLOAT_EQ(bar.fraction, 100.0f / 150 - 0.25f);
    AvCharDataSetStatus(8, CHAR_STATUS_DEAD, true);
    EXPECT_TRUE(view->IsShownDead());
    EXPECT_TRUE(view->m_flags & AV_FLAG_GROUND_ALIGNED);
    EXPECT_EQ(AvCharGetStatus(8), CHAR_STATUS_DEAD);
    AvCharGetStatBar(8, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_EQ(bar.fraction, 0);
    EXPECT_EQ(bar.valueRate, 0);
    EXPECT_EQ(bar.cap, 1);
    // Dead: a new maximum is taken as it stands.
    AvCharSetStatMaximum(8, AV_CHAR_STAT_ENERGY, 40);
    // The second maximum is the one that tells: from 0 to 40 there is nothing to rescale, but from
    // 40 to 80 a living character would gain 40 points and stand at 0.5. The dead one stays at 0.
    AvCharSetStatMaximum(8, AV_CHAR_STAT_ENERGY, 80);
    EXPECT_FLOAT_EQ(view->m_data->stats[AV_CHAR_STAT_ENERGY].value, 0);
    EXPECT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY].maximum, 80u);
    AvCharDataChangeStatus(8, 0, true);
    EXPECT_FALSE(view->IsShownDead());
    // Views tell the UI through their effects: the level, then death and its end.
    ASSERT_EQ(g_msgs.size(), 3u);
    EXPECT_EQ(g_msgs[1].id, AV_UI_MSG_CHAR_STATUS);
    EXPECT_EQ(g_msgs[1].words[1], CHAR_STATUS_DEAD);
    EXPECT_EQ(g_msgs[2].words[2], CHAR_STATUS_DEAD);
    // In outposts a new maximum fills the stat.
    SetMap(MISSION_MAP_OUTPOST, false);
    // Rescaling an empty stat from 150 to 300 would give 150 of 300, so 1 instead of 0.5 shows
    // that the outpost rule filled it.
    AvCharSetStatMaximum(8, AV_CHAR_STAT_HEALTH, 300);
    EXPECT_FLOAT_EQ(view->m_data->stats[AV_CHAR_STAT_HEALTH].value, 1);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].value, 1);
}

// A name is the bare coded name or a text that wraps it together with the guild tag. Which text is
// used depends on the guild and on the map: guild 30 gives 2067 on a game map and 32577 in an
// outpost, while the player's own guild gives 2068 there.
TEST_F(AvCharTest, DisplayNames) {
    GuildCliTestDescribe(30, u"TAG", 1, {}, 1, 2);
    GuildCliTestDescribe(31, u"OWN", 1, {}, 0, 0);
    GuildCliTestDescribe(32, u"LOW", 1, {}, 1, 1);
    GuildCliTestSetOwnGuild(31);
    MissionCliTestSetPlayerId(77);
    CChar* player = MakeChar(10, 1, 50);
    CChar* own = MakeChar(11, 1, 77);
    CChar* npc = MakeChar(12, 3);
    // Points into g_name, which must therefore not be assigned again during this test.
    const char16_t* NAME = g_name.c_str();
    const TextParam name = TextParamText(10, NAME);
    auto tagged = [&](uint32_t id, const char16_t* tag) {
        return Coded(id, {name, TextParamText(7, tag)});
    };
    EXPECT_EQ(std::u16string(player->GetDisplayName()), NAME); // no guild
    AvCharSetGuild(10, 30);
    EXPECT_EQ(std::u16string(player->GetDisplayName()), tagged(2067, u"TAG"));
    AvCharSetGuild(10, 99); // a guild without a known tag
    EXPECT_EQ(std::u16string(player->GetDisplayName()), NAME);

    SetMap(MISSION_MAP_OUTPOST, false);
    const struct {
        uint32_t guild, text;
        const char16_t* tag;
    } outpost[] = {{30, 32577, u"TAG"}, {31, 2068, u"OWN"}, {32, 2067, u"LOW"}};
    for (const auto& c : outpost) {
        AvCharSetGuild(10, c.guild);
        EXPECT_EQ(std::u16string(player->GetDisplayName()), tagged(c.text, c.tag)) << c.guild;
    }
    AvCharSetGuild(11, 31);
    EXPECT_EQ(std::u16string(own->GetDisplayName()), tagged(2068, u"OWN"));
    // The option drops the tag from the player's own name only. The view counts as the player's
    // own through player id 77, set at the top.
    g_client.ownNameWithoutTag = true;
    EXPECT_EQ(std::u16string(own->GetDisplayName()), NAME);

    EXPECT_EQ(std::u16string(npc->GetDisplayName()), NAME);
    AvCharDataSetStatus(12, CHAR_STATUS_DEAD, false);
    EXPECT_EQ(std::u16string(npc->GetDisplayName()), Coded(2027, {name}));
}

// Goes through the rules from weak to strong: allegiance on a plain game map, own player and party
// size in an outpost, then team colours. The order matters, since team count, party size and death
// carry over from one block to the next.
TEST_F(AvCharTest, DisplayColours) {
    MissionCliTestSetPlayerId(77);
    CChar* enemy = MakeChar(20, 3);
    CChar* neutral = MakeChar(21, 6);
    CChar* ally = MakeChar(22, 1);
    CChar* own = MakeChar(23, 1, 77);
    CChar* player = MakeChar(24, 1, 51);
    EXPECT_EQ(enemy->GetDisplayColor(false), 0xFFFF0000u);
    EXPECT_EQ(neutral->GetDisplayColor(false), 0xFFA0FF00u);
    EXPECT_EQ(ally->GetDisplayColor(false), 0xFF00FF00u);
    EXPECT_EQ(player->GetDisplayColor(false), 0xFF00FF00u); // game map without team colours

    SetMap(MISSION_MAP_OUTPOST, false);
    EXPECT_EQ(own->GetDisplayColor(false), 0xFF40FF40u);
    EXPECT_EQ(player->GetDisplayColor(false), 0xFF9BBEFFu);
    g_client.partySize = 2;
    EXPECT_EQ(player->GetDisplayColor(false), 0xFF6060FFu);
    EXPECT_EQ(enemy->GetDisplayColor(false), 0xFFFF0000u);

    SetMap(MISSION_MAP_GAME, true);
    MissionCliTestSetTeamCount(2);
    AvCharSetTeamColor(20, 2);
    uint32_t team = 0, light = 0;
    ConstColorGetTeamArgb(&team, 2);
    ConstColorGetTeamArgbLight(&light, 2);
    EXPECT_EQ(enemy->GetDisplayColor(false), team);
    EXPECT_EQ(enemy->GetDisplayColor(true), light);
    AvCharDataSetStatus(20, CHAR_STATUS_DEAD, false);
    // Each of red, green and blue is taken to three quarters in whole numbers and alpha is kept.
    // The title colour further down follows the same rule: 0xFF becomes 0xBF and 0x60 becomes
    // 0x48, so 0xFF6060FF turns into 0xFF4848BF.
    const uint32_t dimmed = (team & 0xFF000000) | ((team >> 16 & 0xFF) * 3 / 4) << 16 |
                            ((team >> 8 & 0xFF) * 3 / 4) << 8 | (team & 0xFF) * 3 / 4;
    EXPECT_EQ(enemy->GetDisplayColor(false), dimmed);
    CChar* plain = MakeChar(25, 3);
    EXPECT_EQ(plain->GetDisplayColor(false), 0xFFA0A0A0u); // no team colour, two teams
    EXPECT_EQ(neutral->GetDisplayColor(false), 0xFFA0FF00u);
    MissionCliTestSetTeamCount(1);
    EXPECT_EQ(plain->GetDisplayColor(false), 0xFFFF0000u);

    AvSelectStyle style;
    // The ring takes the display colour with another alpha, 0xC0 when the first argument is true
    // and 0x60 when it is false.
    plain->GetSelectStyle(true, &style);
    EXPECT_EQ(style.color, 0xC0FF0000u);
    EXPECT_EQ(style.ringKind, 0u);
    ally->GetSelectStyle(false, &style);
    EXPECT_EQ(style.color, 0x6000FF00u);
    EXPECT_EQ(style.ringKind, 1u);
    AvLabel label;
    ally->GetLabel(&label, nullptr);
    EXPECT_EQ(label.color, 0xFF00FF00u);
    EXPECT_EQ(label.faintColor, 0xC000FF00u);

    // A titled player in an outpost shows the title of its sex in the dimmed colour.
    SetMap(MISSION_MAP_OUTPOST, false);
    // Filled with leftovers on purpose: without a title the call has to clear the text and colour
    // itself, as callers may pass the same struct again and again.
    AvLabelExtra extra = {u"old", 9, 9, 9};
    player->GetLabel(&label, &extra);
    EXPECT_EQ(extra.text, nullptr);
    EXPECT_EQ(extra.color, 0u);
    g_client.title = 3;
    g_title = TextEncodeId(2090);
    player->GetLabel(&label, &extra);
    EXPECT_EQ(label.color, 0xFF6060FFu);
    EXPECT_EQ(extra.text, g_title.c_str());
    EXPECT_EQ(extra.word1, 0u);
    EXPECT_EQ(extra.color, 0xFF4848BFu);
    EXPECT_EQ(extra.word3, 0u);
    EXPECT_EQ(g_titleAsked, std::make_pair(player->m_playerId, 0u));
    player->m_charFlags |= AV_CHAR_SEX;
    player->GetLabel(&label, &extra);
    EXPECT_EQ(g_titleAsked.second, 1u);
    ally->GetLabel(&label, &extra); // not a player
    EXPECT_EQ(extra.text, nullptr);
    EXPECT_EQ(extra.color, 0u);
    // The message carries the title line to the UI while highlighted.
    av_test::Received().clear();
    player->SetHighlight(true);
    ASSERT_FALSE(av_test::Received().empty());
    // Compares the pointers, not the characters, so g_title must stay untouched between setting it
    // and this check.
    EXPECT_EQ(av_test::Received().back().label.extra.text, g_title.c_str());
    EXPECT_EQ(av_test::Received().back().label.extra.color, 0xFF4848BFu);
    player->SetHighlight(false);
}

TEST_F(AvCharTest, Filter) {
    MissionCliTestSetPlayerId(77);
    const struct {
        uint32_t allegiance, classFlags, playerId;
        bool dead;
        // 0xDB takes allegiances 2, 3, 5 and 6 in these rows and refuses 0. The higher bits narrow
        // or weigh the match: 0x100000 refuses a living 3 but takes a living 2 and a dead 3 of
        // class flag 0x8, while 0x4000000 and 0x8000000 still match and answer a bias of 1 for a
        // dead one and for allegiance 6.
        uint32_t mask;
        bool match;
        float bias;
    } cases[] = {
        {3, 0, 0, false, 0xDB, true, 0},
        {3, 0, 0, false, 0x01, false, 0}, // allegiance 3 needs bit 0x8
        {3, 0, 0, false, 0x08, true, 0},
        {2, 0, 0, false, 0xDB, true, 0},
        {0, 0, 0, false, 0xDB, false, 0}, // no allegiance
        {3, 0x10000, 0, false, 0xDB, false, 0},
        {1, 0, 50, false, 0x100, true, 0},  // players without the type test
        {1, 0x10, 0, false, 0x20, true, 0}, // henchmen likewise
        {1, 0, 0, false, 0x20, false, 0},
        {3, 0, 0, false, 0xDB | 0x100000, false, 0},
        {2, 0, 0, false, 0xDB | 0x100000, true, 0},
        {3, 0, 0, true, 0xDB, false, 0}, // dead: only with class flag 0x8
        {3, 0x8, 0, true, 0xDB, true, 0},
        {3, 0x8, 0, true, 0xDB | 0x2000, false, 0},
        {3, 0x8, 0, true, 0xDB | 0x100000, true, 0},
        {3, 0x8, 0, true, 0xDB | 0x4000000, true, 1},
        {6, 0, 0, false, 0xDB | 0x8000000, true, 1},
        {5, 0, 0, false, 0xDB | 0x8000000, true, 0},
        {6, 0, 0, false, 0xDB | 0x800000, false, 0},
    };
    AgentId agent = 60;
    // Each row gets an agent of its own, counted up from 60, so the id printed on a failure gives
    // the row: 65 is the sixth. The class flags are set before the view is made.
    for (const auto& c : cases) {
        g_client.classFlags = c.classFlags;
        CChar* view = MakeChar(agent, c.allegiance, c.playerId);
        if (c.dead)
            AvCharDataSetStatus(agent, CHAR_STATUS_DEAD, false);
        // 9 is no expected answer, so a match that does not write the bias fails. After a refusal
        // the bias is not looked at.
        float bias = 9;
        EXPECT_EQ(view->MatchFilter(c.mask, &bias), c.match) << agent;
        if (c.match) {
            EXPECT_EQ(bias, c.bias) << agent;
        }
        ++agent;
    }
    // The marked agent is left out on request.
    CChar* marked = MakeChar(90, 3);
    marked->m_charFlags |= AV_CHAR_MARKED;
    float bias;
    EXPECT_FALSE(marked->MatchFilter(0xDB | 0x2000000, &bias));
    EXPECT_TRUE(marked->MatchFilter(0xDB, &bias));
}

// A living character is hit between 0.2 and 0.8 of its height, a dead one up to 0.2.
TEST_F(AvCharTest, HitTestSpans) {
    // With the feet at -1 the living span runs from -21 to -81, so the offsets 19 and 21 lie just
    // on either side of its lower edge. The ray starts at x 0 and runs along x through the agent
    // at 100, 100.
    CChar* view = MakeChar(30, 3, 0, 100, 100); // stands at z -1, height 100 (up is -z)
    const struct {
        float z;
        bool alive, dead;
    } cases[] = {{-1 - 10, false, true},  {-1 - 25, true, false}, {-1 - 75, true, false},
                 {-1 - 85, false, false}, {-1 - 19, false, true}, {-1 - 21, true, false}};
    // Alive comes first, because the status set for the second pass is not taken back.
    for (bool dead : {false, true}) {
        if (dead)
            AvCharDataSetStatus(30, CHAR_STATUS_DEAD, false);
        for (const auto& c : cases) {
            float distance = 1000;
            EXPECT_EQ(view->HitTest({0, 100, c.z}, {1, 0, 0}, &distance), dead ? c.dead : c.alive)
                << c.z << " dead " << dead;
        }
    }
    // The same point has just hit the dead character, so only the opacity of 0 can explain the
    // miss.
    view->m_opacity = 0;
    float distance = 1000;
    EXPECT_FALSE(view->HitTest({0, 100, -11}, {1, 0, 0}, &distance));
}

// The ally highlight counts in the alert counter while in combat stance.
TEST_F(AvCharTest, AllyHighlightAndCongestion) {
    PartyCliTestAddPlayer(50);
    CChar* member = MakeChar(40, 1, 50);
    CChar* stranger = MakeChar(41, 1, 51);
    g_client.classFlags = AV_CLASS_HERO;
    PartyCliTestAddAgent(43);
    EXPECT_TRUE(MakeChar(43, 1)->m_charFlags & AV_CHAR_ALLY);
    EXPECT_FALSE(MakeChar(44, 1)->m_charFlags & AV_CHAR_ALLY);
    // Cleared so that the next view is an ally through the minion answer alone and not through its
    // class.
    g_client.classFlags = 0;
    g_client.minion = true;
    CChar* minion = MakeChar(42, 4);
    EXPECT_TRUE(member->m_charFlags & AV_CHAR_ALLY);
    EXPECT_FALSE(stranger->m_charFlags & AV_CHAR_ALLY);
    EXPECT_TRUE(minion->m_charFlags & AV_CHAR_ALLY);
    // The count is compared with this starting value. Both characters take the combat stance, but
    // only the party member adds to it.
    const uint32_t alert = AvManagerAlertCount();
    member->SetCombatStance(true);
    stranger->SetCombatStance(true);
    EXPECT_EQ(AvManagerAlertCount(), alert + 1);
    // Leaving the party while in stance takes the member out of the count once its flag is worked
    // out again, and rejoining puts it back. Flag and count have to move together, or the removal
    // below would leave the counter wrong.
    PartyCliTestReset();
    member->UpdateAllyHighlight();
    EXPECT_EQ(AvManagerAlertCount(), alert);
    PartyCliTestAddPlayer(50);
    member->UpdateAllyHighlight();
    EXPECT_EQ(AvManagerAlertCount(), alert + 1);
    AvManagerRemove(member); // leaves the combat stance
    EXPECT_EQ(AvManagerAlertCount(), alert);

    // Outside game maps every player is an ally.
    SetMap(MISSION_MAP_OUTPOST, false);
    stranger->UpdateAllyHighlight();
    EXPECT_TRUE(stranger->m_charFlags & AV_CHAR_ALLY);

    m_log.Take();
    AvCharFlushCongested();
    EXPECT_NE(m_log.Take().find("Sequence queue congestion"), std::string::npos);
    EXPECT_FALSE(AvCharActionsCongested());
}

// The party client's changes reach the views through the refresh calls.
TEST_F(AvCharTest, RefreshReevaluatesThePartyLook) {
    CChar* member = MakeChar(40, 1, 50);
    EXPECT_FALSE(member->m_charFlags & AV_CHAR_ALLY);
    PartyCliTestAddPlayer(50);
    // The party change alone does not reach the view, whose flag is a stored answer. It is worked
    // out again only by a refresh, for one agent here and for all of them below.
    EXPECT_FALSE(member->m_charFlags & AV_CHAR_ALLY);
    AvRefreshCharacter(40);
    EXPECT_TRUE(member->m_charFlags & AV_CHAR_ALLY);
    PartyCliTestReset();
    AvRefreshCharacters();
    EXPECT_FALSE(member->m_charFlags & AV_CHAR_ALLY);
    AvRefreshCharacter(999); // no view: nothing
}
