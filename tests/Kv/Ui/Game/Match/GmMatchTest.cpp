// The match-teams panel on the UI kit over the mission client's own team table: when it
// appears, its circle, the cards' order, texts, cape and timing, and how it goes.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliTeam.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/Match/GmMatch.h"
#include "Kv/Ui/Game/Match/GmMatchCape.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <string>
#include <vector>

using namespace gm_match;

namespace {

// The account block message (0x1AB) as the mission client unpacks it.
struct GmMatchAccountMsg {
    uint32_t id;
    uint32_t partyId, valueA, valueB;
    char16_t name[MSN_TEAM_NAME_CHARS];
};

struct GmMatchTeam {
    uint32_t token, rank, rating;
};

uint32_t GmMatchFindMission(bool match) {
    for (uint32_t m = 1; m < CONST_MISSIONS; ++m) {
        const uint32_t type = ConstMissionGetClientData(m)->word[MISSION_WORD_TYPE];
        if ((type == 3 || type == 12 || type == 16) == match)
            return m;
    }
    return CONST_MISSIONS;
}

uint32_t GmMatchFindMissionOfType(uint32_t type) {
    for (uint32_t m = 1; m < CONST_MISSIONS; ++m)
        if (ConstMissionGetClientData(m)->word[MISSION_WORD_TYPE] == type)
            return m;
    return CONST_MISSIONS;
}

} // namespace

class GmMatchTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmCape = GmMatchCape{};
        GmDollTestSetCalls(&s_gmMatchDollCalls);
        MissionCliTestResetMore();
        MissionCliTestSetMap(MISSION_MAP_GAME);
        m_mission = GmMatchFindMission(true);
        ASSERT_LT(m_mission, CONST_MISSIONS);
        MissionCliTestSetMission(m_mission);
    }
    void TearDown() override {
        if (FrameIsValid(m_host))
            FrameDestroy(m_host);
        MissionCliTestResetMore();
        GmDollTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // Each team one account party (party id = token + 100) with its rank and rating.
    static void Teams(std::initializer_list<GmMatchTeam> teams) {
        for (const GmMatchTeam& team : teams) {
            MsnTeamAddParty(team.token + 100, team.token, TEAM_PARTY_FLAG_ACCOUNT, 2, 1, u"P");
            GmMatchAccountMsg msg = {0x1AB, team.token + 100, team.rank, team.rating, u"Acct"};
            MissionCliOnTeamAccount(&msg, nullptr);
        }
    }
    FrameId Create() {
        m_host = FrameCreate(m_parent, 0, 5, nullptr, nullptr, nullptr);
        FrameSetRect(m_host, {0, 0}, {1000, 800});
        GmMatchCreate(m_host);
        const FrameId panel = FrameGetChild(m_host, GM_MATCH_PANEL_CODE);
        if (panel)
            FrameSetRect(panel, {0, 0}, {1000, 800});
        Turn();
        return panel;
    }
    static bool Alive(FrameId frame) {
        return frame && FrameIsValid(frame) && !FrameIsDestroying(frame);
    }
    static void Run(float seconds) {
        for (int i = 0; i < int(seconds * 20 + 0.5f); ++i)
            Turn(0.05f);
    }
    static std::vector<FrameId> Cards(FrameId panel) {
        std::vector<FrameId> cards;
        for (FrameId c = FrameGetRelative(panel, FRAME_RELATION_FIRST, 0); c;
             c = FrameGetRelative(panel, FRAME_RELATION_NEXT, c))
            cards.push_back(c);
        return cards;
    }
    // When each card first shows (its fade starts at its delay), in steps of 0.05 s.
    static std::vector<float> StartTimes(const std::vector<FrameId>& cards, float until) {
        std::vector<float> starts(cards.size(), -1);
        float t = 0;
        while (t < until) {
            Turn(0.05f);
            t += 0.05f;
            for (size_t k = 0; k < cards.size(); ++k)
                if (starts[k] < 0 && FrameGetOpacity(cards[k]) > 0)
                    starts[k] = t;
        }
        return starts;
    }
    static std::u16string Standing(uint32_t rankText, uint32_t rank, uint32_t rating,
                                   uint32_t textId = GM_MATCH_TEXT_STANDING) {
        TextWordArray nested;
        if (rank) {
            const TextParam p[] = {TextParamNumber(1, rank), TEXT_PARAM_END};
            TextEncodeIdParamsTo(&nested, rankText, p);
        } else {
            TextEncodeIdTo(&nested, rankText);
        }
        const TextParam params[] = {TextParamText(10, nested.Ptr()), TextParamNumber(1, rating),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(textId, params);
    }
    FrameId m_host = 0;
    uint32_t m_mission = 0;
};

TEST_F(GmMatchTest, RadiusByTeamCount) {
    const std::pair<uint32_t, float> cases[] = {{1, 100}, {2, 100}, {3, 200},
                                                {4, 200}, {5, 240}, {8, 240}};
    for (const auto& [teams, radius] : cases)
        EXPECT_EQ(GmMatchRadius(teams), radius) << teams;
}

// Only a team match on a game map with at least two teams gets the panel.
TEST_F(GmMatchTest, ThePanelOnlyForATeamMatchWithTwoTeamsOrMore) {
    for (uint32_t type : {3u, 12u, 16u}) {
        const uint32_t mission = GmMatchFindMissionOfType(type);
        if (mission == CONST_MISSIONS)
            continue; // the table has no mission of this type
        MissionCliTestResetMore();
        MissionCliTestSetMission(mission);
        Teams({{1, 0, 0}, {2, 0, 0}});
        EXPECT_TRUE(Create()) << "type " << type;
        FrameDestroy(m_host);
    }
    struct {
        const char* what;
        uint32_t map;
        bool matchType;
        uint32_t teams;
    } cases[] = {
        {"outpost", MISSION_MAP_OUTPOST, true, 2},
        {"other type", MISSION_MAP_GAME, false, 2},
        {"one team", MISSION_MAP_GAME, true, 1},
        {"no team", MISSION_MAP_GAME, true, 0},
    };
    for (const auto& c : cases) {
        MissionCliTestResetMore();
        MissionCliTestSetMap(MISSION_MAP_GAME);
        MissionCliTestSetMission(GmMatchFindMission(c.matchType));
        for (uint32_t t = 1; t <= c.teams; ++t)
            Teams({{t, 0, 0}});
        MissionCliTestSetMap(c.map);
        EXPECT_FALSE(Create()) << c.what;
        FrameDestroy(m_host);
    }
    // Two parties of one token are one team.
    MissionCliTestResetMore();
    MissionCliTestSetMap(MISSION_MAP_GAME);
    MsnTeamAddParty(201, 9, 0, 0, 0, u"A");
    MsnTeamAddParty(202, 9, 0, 0, 0, u"B");
    EXPECT_FALSE(Create());
}

// Two teams: both cards at 2.0 s, opposite each other at 100 from the middle.
TEST_F(GmMatchTest, TwoTeamsShowTogetherOnACircleOf100) {
    Teams({{1, 5, 1200}, {2, 3, 1100}});
    const FrameId panel = Create();
    ASSERT_TRUE(panel);
    const std::vector<FrameId> cards = Cards(panel);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(FrameGetChildCode(cards[0]), 2); // rank 3 before rank 5
    EXPECT_EQ(FrameGetChildCode(cards[1]), 1);
    const Coord2f mid = Middle(panel);
    const Coord2f a = Middle(cards[0]), b = Middle(cards[1]);
    EXPECT_NEAR(a.x - mid.x, 100, 0.01);
    EXPECT_NEAR(a.y - mid.y, 0, 0.01);
    EXPECT_NEAR(b.x - mid.x, -100, 0.01);
    EXPECT_NEAR(b.y - mid.y, 0, 0.01);
    const Rect2f client = F(cards[0])->rect.m_client;
    EXPECT_EQ(client.x1 - client.x0, 300);
    EXPECT_EQ(client.y1 - client.y0, 96);
    const std::vector<float> starts = StartTimes(cards, 2.5f);
    for (float s : starts) {
        EXPECT_GT(s, 2.0f - 0.01f);
        EXPECT_LT(s, 2.1f + 0.01f);
    }
}

// Five teams: 2.0, 2.2 .. 2.8 s in rank order, unranked last, on a circle of 240.
TEST_F(GmMatchTest, FiveTeamsInRankOrderOneAfterAnother) {
    Teams({{1, 0, 0}, {2, 7, 1500}, {3, 1, 0}, {4, 0, 900}, {5, 2, 1300}});
    const FrameId panel = Create();
    ASSERT_TRUE(panel);
    const std::vector<FrameId> cards = Cards(panel);
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(FrameGetChildCode(cards[0]), 3);
    EXPECT_EQ(FrameGetChildCode(cards[1]), 5);
    EXPECT_EQ(FrameGetChildCode(cards[2]), 2);
    // The two unranked teams come last in either order.
    EXPECT_EQ(FrameGetChildCode(cards[3]) + FrameGetChildCode(cards[4]), 1 + 4);
    const Coord2f mid = Middle(panel);
    for (size_t k = 0; k < 5; ++k) {
        const Coord2f c = Middle(cards[k]);
        const float angle = float(k) * 6.2831853f / 5;
        EXPECT_NEAR(c.x - mid.x, std::cos(angle) * 240, 0.05) << k;
        EXPECT_NEAR(c.y - mid.y, std::sin(angle) * 240, 0.05) << k;
    }
    const std::vector<float> starts = StartTimes(cards, 3.2f);
    for (size_t k = 0; k < 5; ++k) {
        const float delay = 2.0f + 0.2f * float(k);
        EXPECT_GT(starts[k], delay - 0.01f) << k;
        EXPECT_LT(starts[k], delay + 0.1f + 0.01f) << k;
    }
}

// Rank 0 reads text 537, rating 0 reads 1000; mission type 16 has its own line.
TEST_F(GmMatchTest, CardTextsAndCape) {
    Teams({{1, 0, 0}, {2, 4, 1234}});
    const FrameId panel = Create();
    ASSERT_TRUE(panel);
    const FrameId ranked = FrameGetChild(panel, 2), unranked = FrameGetChild(panel, 1);
    ASSERT_TRUE(ranked && unranked);
    EXPECT_EQ(Coded(FrameGetChild(ranked, GM_MATCH_CARD_CHILD_STANDING)), Standing(4, 4, 1234));
    EXPECT_EQ(Coded(FrameGetChild(unranked, GM_MATCH_CARD_CHILD_STANDING)), Standing(537, 0, 1000));
    EXPECT_EQ(Coded(FrameGetChild(ranked, GM_MATCH_CARD_CHILD_NAME)),
              std::u16string(MissionCliTeamGetName(102)));
    // Byte value 1: the region's name.
    EXPECT_EQ(Coded(FrameGetChild(ranked, GM_MATCH_CARD_CHILD_REGION)), Id(68162));
    EXPECT_TRUE(FrameHasClass(ranked, UiCtlTipProc));
    const FrameId cape = FrameGetChild(ranked, GM_MATCH_CARD_CHILD_CAPE);
    ASSERT_TRUE(cape);
    EXPECT_TRUE(FrameHasClass(cape, GmDollProc));
    EXPECT_TRUE(FrameHasClass(cape, UiCtlPanelProc));
    const GmDoll* doll = GmDollTestGet(cape);
    ASSERT_TRUE(doll);
    EXPECT_EQ(doll->parts, uint32_t(-129));
    EXPECT_EQ(doll->teamColor, 2u);
    EXPECT_EQ(doll->viewKind == 1 ? 1 : doll->deferredView, 1u) << "the view waits for the model";
    const Rect2f capeRect = F(cape)->rect.m_frame, cardRect = F(ranked)->rect.m_client;
    EXPECT_EQ(capeRect.x0 - cardRect.x0, 0);
    EXPECT_EQ(capeRect.x1 - capeRect.x0, 96);
    // Texts stand right of the cape, the name lowest in y order from the top edge 96.
    const Rect2f name = F(FrameGetChild(ranked, 0))->rect.m_frame;
    const Rect2f region = F(FrameGetChild(ranked, 1))->rect.m_frame;
    EXPECT_EQ(name.x0 - cardRect.x0, 100);
    EXPECT_NEAR(region.y1 + 4, name.y0, 0.01);

    FrameDestroy(m_host);
    const uint32_t type16 = GmMatchFindMissionOfType(16);
    if (type16 != CONST_MISSIONS) {
        MissionCliTestSetMission(type16);
        const FrameId again = Create();
        ASSERT_TRUE(again);
        EXPECT_EQ(Coded(FrameGetChild(FrameGetChild(again, 2), GM_MATCH_CARD_CHILD_STANDING)),
                  Standing(4, 4, 1234, GM_MATCH_TEXT_STANDING_TYPE_16));
    }
}

// Each card fades in over 1 s from its delay and fades out over 0.5 s 10 s after its
// delay; the cape follows the card's opacity; the panel goes with the last card.
TEST_F(GmMatchTest, ThePanelGoesWithItsLastCard) {
    Teams({{1, 1, 0}, {2, 2, 0}, {3, 3, 0}});
    const FrameId panel = Create();
    ASSERT_TRUE(panel);
    const std::vector<FrameId> cards = Cards(panel);
    ASSERT_EQ(cards.size(), 3u);
    const GmDoll* doll = GmDollTestGet(FrameGetChild(cards[0], GM_MATCH_CARD_CHILD_CAPE));
    ASSERT_TRUE(doll);
    Run(2.5f); // the first card half faded in
    const FrameUpdateMsg update = {0.05f, 0.05f}; // the render turn's update
    FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    const float half = FrameGetOpacity(cards[0]);
    EXPECT_GT(half, 0.2f);
    EXPECT_LT(half, 0.8f);
    if (doll->background) { // the cape fades with its card
        EXPECT_NEAR(doll->background->alpha, half, 0.15f);
    }
    Run(0.6f); // 3.1 s
    EXPECT_NEAR(FrameGetOpacity(cards[0]), 1, 0.01);
    Run(8.8f); // 11.9 s: every card still held
    for (FrameId card : cards)
        EXPECT_NEAR(FrameGetOpacity(card), 1, 0.01);
    Run(0.3f); // 12.2 s: the first card fades out
    ASSERT_TRUE(FrameIsValid(cards[0]));
    EXPECT_LT(FrameGetOpacity(cards[0]), 1);
    EXPECT_NEAR(FrameGetOpacity(cards[2]), 1, 0.01);
    Run(0.5f); // 12.7 s: the first gone, the last (delay 2.4) still fading
    EXPECT_FALSE(Alive(cards[0]));
    EXPECT_TRUE(Alive(cards[2]));
    EXPECT_TRUE(Alive(panel));
    Run(0.4f); // 13.1 s: the last went at 12.9 s, and the panel with it
    EXPECT_FALSE(Alive(cards[2]));
    EXPECT_FALSE(Alive(panel));
}

// A token the server never described gets no card; without any card the panel goes.
TEST_F(GmMatchTest, UnknownTeamsAreLoggedAndSkipped) {
    Teams({{1, 1, 0}, {2, 2, 0}});
    m_host = FrameCreate(m_parent, 0, 5, nullptr, nullptr, nullptr);
    TArray<uint32_t> tokens;
    for (uint32_t t : {1u, 77u, 2u})
        tokens.Add(t);
    const FrameId panel = FrameCreate(m_host, 0xA0, 0, GmMatchPanelProc, &tokens, nullptr);
    ASSERT_TRUE(FrameIsValid(panel));
    EXPECT_EQ(Cards(panel).size(), 2u);
    EXPECT_FALSE(FrameGetChild(panel, 77));
    EXPECT_NE(Logged().find("team 77 unknown"), std::string::npos);
    TArray<uint32_t> none;
    none.Add(78);
    const FrameId empty = FrameCreate(m_host, 0xA0, 1, GmMatchPanelProc, &none, nullptr);
    Turn(0.05f);
    EXPECT_FALSE(Alive(empty));
    EXPECT_NE(Logged().find("team 78 unknown"), std::string::npos);
}
