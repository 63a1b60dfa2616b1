// The game view on the real frame system: its HUD, hide masks, customization, layout,
// world map and floating dialogs, with the windows it hosts as recording stand-ins.
#include "GmViewTestFixture.h"
#include "Kv/Ui/Game/Trade/GmVote.h"
#include "Kv/Ui/Game/Chat/GmChatFrame.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Param/Param.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmContext.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmEffectFloater.h"
#include "Kv/Ui/Game/Mission/GmSelectMission.h"
#include "Kv/Ui/Game/Mission/GmSelectMissionFiles.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"
#include "Kv/Ui/Game/Hud/GmLabel.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/GmWalk.h"
#include "Kv/Ui/Options/DlgCustomize.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Ui/UiIcon.h"
#include "Kv/Ui/UiRoot.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// A score summary that wants 200 x 50.
int GmViewTestScoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {200, 50};
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

class GmViewTest : public GmViewTestBase {
protected:
    void Restore() override { ParamSetFlag(PARAM_FLAG_PERF, 0); }
    FrameId Child(int32_t code) const {
        FrameId child = FrameGetChild(m_view, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    bool Shown(int32_t code) const {
        FrameId child = Child(code);
        return child && FrameIsShown(child);
    }
    FrameId Dialog(uint32_t dialog) const { return GmViewDialogGetFrame(m_view, dialog); }
};

// The HUD children of a playing character on an outpost, of an observer, and what a
// flag, a map kind or a feature adds or takes away.
TEST_F(GmViewTest, TheHudFollowsTheMapAndWhetherThePlayerObserves) {
    View();
    for (int32_t code : {94,  95,  11, 14, 76, 97, 81, 86, 103, 106, 105, 110, 111,
                         114, 115, 96, 13, 15, 78, 16, 87, 98,  104, 112, 113, 1})
        EXPECT_TRUE(Child(code)) << code;
    for (int32_t item = 116; item <= 132; ++item)
        EXPECT_TRUE(Child(item)) << item;
    for (int32_t code : {88, 90, 7, 77, 80, 12})
        EXPECT_FALSE(Child(code)) << code;
    // The trade button waits for its own condition; everything else shows.
    EXPECT_EQ(GmViewGetHideMask(114), 1);
    EXPECT_FALSE(Shown(114));
    GmViewSetShown(m_view, 114, true, GM_VIEW_SHOW_OWN);
    EXPECT_TRUE(Shown(114));
    EXPECT_TRUE(Shown(103));
    // The widgets that follow the controlled agent were told it.
    EXPECT_TRUE(FrameTestStyles(Child(105), 0x2000)); // the upkeep bar
    EXPECT_TRUE(FrameGetChild(Child(103), 7)); // the skill bar made its eight slots
    EXPECT_TRUE(FrameHasClass(Child(110), GmAgentStatusFrameProc));
    EXPECT_TRUE(FrameHasClass(Child(111), GmAgentStatusFrameProc));
    FrameDestroy(m_view);

    // Observing: the observer's two and the shared ones only.
    MissionCliTestSetObserver(true);
    ParamSetFlag(PARAM_FLAG_PERF, 1);
    View();
    for (int32_t code : {88, 90, 96, 13, 15, 78, 16, 87, 98, 104, 112, 113, 7})
        EXPECT_TRUE(Child(code)) << code;
    for (int32_t code : {103, 76, 14, 115, 114, 11, 94, 110})
        EXPECT_FALSE(Child(code)) << code;
    FrameDestroy(m_view);
    MissionCliTestSetObserver(false);

    // Explorable: the skill bar's other style.
    MissionCliTestSetMap(1);
    View();
    ASSERT_TRUE(Child(103));
    EXPECT_EQ(FrameTestStyles(Child(103), 0xE000), 0xC000u);
}

// A child is shown exactly while no reason hides it; each of the cut-scene and the world
// map covers its own range of codes, and the player's own hiding outlives both.
TEST_F(GmViewTest, HideMasksKeepEveryReasonApart) {
    View();
    GmViewSetShown(m_view, 13, false, GM_VIEW_SHOW_CUSTOMIZE);
    GmViewShowHud(m_view, GM_VIEW_SHOW_CUTSCENE, false);
    GmViewShowHud(m_view, GM_VIEW_SHOW_WORLD_MAP, false);
    EXPECT_EQ(GmViewGetHideMask(10), 0x2);
    EXPECT_EQ(GmViewGetHideMask(11), 0x6);
    EXPECT_EQ(GmViewGetHideMask(133), 0x6);
    EXPECT_EQ(GmViewGetHideMask(134), 0x2);
    EXPECT_EQ(GmViewGetHideMask(135), 0x2);
    EXPECT_EQ(GmViewGetHideMask(9), 0x0);
    EXPECT_EQ(GmViewGetHideMask(13), 0xE);
    GmViewShowHud(m_view, GM_VIEW_SHOW_CUTSCENE, true);
    EXPECT_FALSE(Shown(14)) << "the world map still covers it";
    GmViewShowHud(m_view, GM_VIEW_SHOW_WORLD_MAP, true);
    EXPECT_TRUE(Shown(14));
    EXPECT_FALSE(Shown(13)) << "hidden by the player";
    EXPECT_EQ(GmViewGetHideMask(13), 0x8);
}

// The customization answer lists 26 children playing, 9 observing; a window preference
// without its visible bit hides its child, an always-shown one stays, and a changed
// preference is applied at once.
TEST_F(GmViewTest, TheCustomizationNamesTheChildrenAndFollowsTheirPreferences) {
    PrefSetWindowVisible(4, false);  // Chat
    PrefSetWindowVisible(3, false);  // Bundle: always shown
    PrefSetWindowVisible(34, false); // WeaponBar
    View();
    UiCustomizeAnswer answer = {};
    FrameBroadcast(UI_MSG_CUSTOMIZE_QUERY, &answer, nullptr);
    EXPECT_EQ(answer.parent, m_view);
    ASSERT_EQ(answer.count, 26u);
    EXPECT_EQ(answer.firstHandleCode, 137);
    EXPECT_EQ(answer.codes[0], 11);
    EXPECT_EQ(answer.prefs[0], 3u);
    EXPECT_EQ(answer.flags[0], UI_CUSTOMIZE_FLAG_NO_CHECK);
    EXPECT_EQ(answer.codes[25], 115);
    EXPECT_EQ(answer.prefs[25], 34u);
    EXPECT_EQ(answer.codes[8], 81);
    EXPECT_EQ(answer.prefs[8], 29u);
    EXPECT_FALSE(Shown(13));
    EXPECT_TRUE(Shown(11));
    EXPECT_FALSE(Shown(115));
    PrefSetWindowVisible(4, true);
    EXPECT_TRUE(Shown(13));
    EXPECT_EQ(GmViewGetHideMask(13), 0);
    FrameDestroy(m_view);

    MissionCliTestSetObserver(true);
    View();
    answer = {};
    FrameBroadcast(UI_MSG_CUSTOMIZE_QUERY, &answer, nullptr);
    ASSERT_EQ(answer.count, 9u);
    EXPECT_EQ(answer.codes[3], 88);
    EXPECT_EQ(answer.prefs[3], 18u);
    EXPECT_EQ(answer.codes[7], 112);
    EXPECT_EQ(answer.flags[7], UI_CUSTOMIZE_FLAG_NO_CHECK);
    EXPECT_EQ(answer.prefs[8], 32u);
    PrefSetWindowVisible(5, false); // Chat while observing
    EXPECT_FALSE(Shown(13));
}

// The score summary's top edge sits 95 below the view's top, 195 in the opening layout.
TEST_F(GmViewTest, TheScoreSummarySitsBelowTheTopEdge) {
    FrameSetRect(m_parent, {0, 0}, {1000, 800});
    for (uint32_t connect : {0u, 1u}) {
        View(connect);
        FrameId score = FrameCreate(m_view, 0, GM_VIEW_CHILD_SCORE_SUMMARY, GmViewTestScoreProc,
                                    nullptr, nullptr);
        Turn();
        Turn();
        Coord2f position = {}, extent = {};
        FrameGetClientGeometry(score, &position, &extent, nullptr, nullptr);
        EXPECT_FLOAT_EQ(position.y + extent.y, connect ? 605.0f : 705.0f) << connect;
        EXPECT_FLOAT_EQ(position.x, (1000 - extent.x) * 0.5f);
        EXPECT_EQ(GmViewGetViewSize().x, 1000.0f);
        EXPECT_EQ(GmViewGetViewSize().y, 800.0f);
        FrameDestroy(m_view);
        EXPECT_EQ(GmViewGetViewSize().x, 0.0f);
    }
}

// The world map opens over 0.3 s and only then hides the HUD; closing it before that
// cancels the opening.
TEST_F(GmViewTest, TheWorldMapHidesTheHudOnceItIsOpen) {
    View();
    GmViewWorldMapToggle(m_view);
    FrameId map = Child(GM_VIEW_CHILD_WORLD_MAP);
    ASSERT_TRUE(map);
    EXPECT_EQ(FrameGetUserData(map), GM_VIEW_WORLD_MAP_OPENING);
    Turn(0.2f);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP);
    GmViewWorldMapToggle(m_view);
    EXPECT_EQ(FrameGetUserData(map), GM_VIEW_WORLD_MAP_CLOSING);
    Turn(0.2f);
    Turn(0.2f);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP) << "the timer was cancelled";
    EXPECT_EQ(GmViewGetHideMask(11), 0);

    // Open again (from closing), let it finish, close.
    GmViewWorldMapToggle(m_view);
    map = Child(GM_VIEW_CHILD_WORLD_MAP);
    ASSERT_TRUE(map);
    Turn(0.31f);
    EXPECT_EQ(FrameGetUserData(map), GM_VIEW_WORLD_MAP_OPEN);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP);
    EXPECT_EQ(GmViewGetHideMask(11), 0x4);
    EXPECT_EQ(GmViewGetHideMask(134), 0) << "past the world map's range";
    uintptr_t shown = 0;
    EXPECT_TRUE(GmStandInGetLast(map, 71, &shown));
    EXPECT_EQ(shown, 1u);
    GmViewWorldMapToggle(m_view);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP);
    EXPECT_EQ(GmViewGetHideMask(11), 0);
    EXPECT_TRUE(GmStandInGetLast(map, 71, &shown));
    EXPECT_EQ(shown, 0u);
}

// Creation: the view's flags and state; destruction: the leave message.
TEST_F(GmViewTest, CreationResetsTheStateAndDestructionLeavesTheGame) {
    PrefSetFlag(23, 0);
    PrefSetFlag(21, 1);
    PrefSetFlag(89, 1);
    View(GM_VIEW_CREATE_CUTSCENE);
    const uint32_t flags = GmViewGetFlags();
    EXPECT_TRUE(flags & GM_VIEW_FLAG_NO_CLICK_WALK);
    EXPECT_FALSE(flags & GM_VIEW_FLAG_NO_DOUBLE_CLICK);
    EXPECT_TRUE(flags & GM_VIEW_FLAG_NAMES_A);
    EXPECT_TRUE(flags & GM_VIEW_FLAG_OPENING_LAYOUT);
    EXPECT_TRUE(flags & GM_VIEW_FLAG_CAPTION_CUTSCENE);
    EXPECT_FALSE(flags & GM_VIEW_FLAG_MATCH_CREATED);
    EXPECT_EQ(GmViewGetHideMask(13), 0x2) << "the opening cut-scene hides the HUD";
    EXPECT_EQ(GmViewGetHideMask(9), 0);
    EXPECT_EQ(TimeGetMs() - GmViewGetDropTime(), 60000u);
    EXPECT_EQ(FrameTestStyles(Child(GM_VIEW_CHILD_CINEMATIC), 0x1080), 0x1080u);
    Listen(UI_MSG_LEAVE_GAME);
    FrameDestroy(m_view);
    ASSERT_EQ(Heard().size(), 1u);
    PrefSetFlag(23, 1);
    PrefSetFlag(89, 0);

    View();
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_MATCH_CREATED);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_NO_CLICK_WALK);
    EXPECT_EQ(FrameTestStyles(Child(GM_VIEW_CHILD_CINEMATIC), 0x1080), 0x80u);
    // Walking takes the double-tap option of the preferences.
    EXPECT_EQ(GmWalkGetSnapshot().options & GM_WALK_OPTION_DOUBLE_TAP,
              PrefGetFlag(66) ? 1u : 0u); // the double-press preference
}

// Each map entry passes the targeting and skill-text preferences to the agent views.
TEST_F(GmViewTest, MapEntryPassesTheSelectionPreferencesToTheAgentViews) {
    const struct {
        uint32_t pref57, pref58, pref17, options, textStyle;
    } cases[] = {{1, 0, 0, 1, 1}, {0, 1, 1, 2, 2}, {1, 1, 0, 3, 1}, {0, 0, 0, 0, 1}};
    const uint32_t kept[] = {PrefGetFlag(57), PrefGetFlag(58), PrefGetFlag(17)};
    for (const auto& c : cases) {
        PrefSetFlag(57, c.pref57);
        PrefSetFlag(58, c.pref58);
        PrefSetFlag(17, c.pref17);
        View();
        EXPECT_EQ(AvGetSelectOptions(), c.options) << c.pref57 << c.pref58;
        EXPECT_EQ(AvGetSkillTextStyle(), c.textStyle) << c.pref17;
        FrameDestroy(m_view);
    }
    PrefSetFlag(57, kept[0]);
    PrefSetFlag(58, kept[1]);
    PrefSetFlag(17, kept[2]);
}

// Ranged children: an id past the range is told, never asserted.
TEST_F(GmViewTest, ARangedIdPastItsRangeIsLogged) {
    View();
    FrameCreate(m_view, 0, GM_VIEW_CHILD_PARTY_TAG + 5, GmStandInProc, nullptr, nullptr);
    FrameCreate(m_view, 0, GM_VIEW_CHILD_PARTY_TAG + 5, GmStandInProc, nullptr, nullptr);
    GmViewDestroyRanged(m_view, GM_VIEW_CHILD_PARTY_TAG, 5);
    EXPECT_FALSE(Child(GM_VIEW_CHILD_PARTY_TAG + 5)) << "every child with the code goes";
    Logged();
    GmViewDestroyRanged(m_view, GM_VIEW_CHILD_PARTY_TAG, GM_VIEW_RANGE_IDS - 1);
    EXPECT_EQ(Logged(), "");
    GmViewDestroyRanged(m_view, GM_VIEW_CHILD_PARTY_TAG, GM_VIEW_RANGE_IDS);
    EXPECT_NE(Logged().find("out of range"), std::string::npos);
}

// ----- Hero notices

// The hero notice as the chat shows it: "<name>: <text>", the text with the number first
// and the name of the key of the hero panel's command.
std::u16string GmViewTestNotice(const char16_t* name, uint32_t textId, const uint32_t* number,
                                uint32_t command = 143) {
    uint32_t index = 0, key = command;
    FrameKeyMapEnum(command, &index, &key);
    TextWordArray keyName, body, coded;
    TextAppendCoded(&keyName, ConstKeyGetName(key));
    const TextParam withNumber[] = {TextParamNumber(1, number ? *number : 0),
                                    TextParamText(10, keyName.Ptr()), TEXT_PARAM_END};
    const TextParam keyOnly[] = {TextParamText(10, keyName.Ptr()), TEXT_PARAM_END};
    TextAppendIdParams(&body, textId, number ? withNumber : keyOnly);
    const TextParam literal[] = {TextParamText(7, name), TEXT_PARAM_END};
    TextAppendIdParams(&coded, 8, literal);
    const TextParam line[] = {TextParamText(10, coded.Ptr()), TextParamText(11, body.Ptr()),
                              TEXT_PARAM_END};
    return TextEncodeIdParams(1643, line);
}

std::vector<std::u16string> GmViewTestShown(uint32_t channel) {
    std::vector<std::u16string> lines;
    for (uint32_t i = 0; i < CommCliTestShownCount(); ++i)
        if (CommCliTestShownChannel(i) == channel)
            lines.push_back(CommCliTestShownText(i));
    CommCliTestReset();
    return lines;
}

void GmViewTestPoolHero(uint32_t hero, const char16_t* name) {
    CharCliHeroLook look = {};
    look.flags = *name ? 1 : 0; // a look of its own carries the name
    look.name = name;
    HeroDataAdd(hero, 20, 0, 0, 0, 0, 0, 0, &look);
}

// A hero that joins with at least 10 points unspent, more than half of its total, is told
// in the chat; one without attributes yet is passed over without a word.
TEST_F(GmViewTest, AJoiningHeroWithUnspentPointsIsTold) {
    View();
    CommCliTestReset();
    const struct {
        uint32_t avail, total;
        bool told;
    } cases[] = {
        {10, 19, true}, {10, 20, false}, {9, 10, false},
        {11, 21, true}, {10, 21, false}, {10, 0, true},
    };
    uint32_t hero = 1;
    for (const auto& c : cases) {
        GmViewTestPoolHero(hero, u"Koss");
        AttribStateCreate(40 + hero, c.avail, c.total);
        HeroActivate(hero, 40 + hero, 0, 0);
        const std::vector<std::u16string> lines = GmViewTestShown(11);
        if (c.told) {
            ASSERT_EQ(lines.size(), 1u) << c.avail << "/" << c.total;
            EXPECT_TRUE(lines[0] == GmViewTestNotice(u"Koss", 56362, &c.avail));
        } else
            EXPECT_TRUE(lines.empty()) << c.avail << "/" << c.total;
        ++hero;
    }
    GmViewTestPoolHero(hero, u"Koss");
    HeroActivate(hero, 40 + hero, 0, 0);
    EXPECT_TRUE(GmViewTestShown(11).empty()) << "no attributes yet";
    EXPECT_FALSE(CharCliAgentHasAttribs(40 + hero));
    Logged();
    FrameBroadcast(UI_MSG_HERO_ACTIVATED, nullptr, nullptr);
    EXPECT_NE(Logged().find("without its data"), std::string::npos);
    GmViewReportAttribPoints(99); // no hero: nothing
    EXPECT_TRUE(GmViewTestShown(11).empty());
}

// At map entry every activated hero is told: unspent points anywhere; on an explorable
// map an empty skill bar and an empty weapon slot, each with its command's key.
TEST_F(GmViewTest, MapEntryTellsWhatEachHeroLacks) {
    GmViewTestPoolHero(3, u"Koss");
    GmViewTestPoolHero(4, u"Dunk");
    AttribStateCreate(50, 12, 20);
    ItemCliTestSetInventory(700);
    ItemCliTestEquip(0, 900, true);
    HeroActivate(3, 50, 700, 0);
    HeroActivate(4, 51, 0, 0);
    CommCliTestReset();
    View();
    const uint32_t twelve = 12;
    std::vector<std::u16string> lines = GmViewTestShown(11);
    ASSERT_EQ(lines.size(), 1u) << "an outpost tells the points only";
    EXPECT_TRUE(lines[0] == GmViewTestNotice(u"Koss", 56362, &twelve));
    FrameDestroy(m_view);

    MissionCliTestSetMap(1);
    View();
    lines = GmViewTestShown(11);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0] == GmViewTestNotice(u"Koss", 56362, &twelve));
    EXPECT_TRUE(lines[1] == GmViewTestNotice(u"Koss", 56560, nullptr));
    EXPECT_TRUE(lines[2] == GmViewTestNotice(u"Dunk", 56560, nullptr));
    EXPECT_TRUE(lines[3] == GmViewTestNotice(u"Dunk", 56561, nullptr, 139));
    FrameDestroy(m_view);
    ItemCliTestReset();

    // The tutorial's hero is introduced on a mission that has it.
    uint32_t mission = 0;
    while (mission < MISSIONS &&
           !(ConstMissionGetClientData(mission)->word[MISSION_WORD_FLAGS] & 0x40000))
        ++mission;
    ASSERT_LT(mission, MISSIONS);
    MissionCliTestSetMission(mission);
    MissionCliTestSetMap(0);
    GmViewTestPoolHero(16, u"");
    HeroActivate(16, 52, 0, 0);
    CommCliTestReset();
    View();
    EXPECT_EQ(GmViewTestShown(10).size(), 1u);
    MissionCliTestSetMission(MISSIONS);
}

// The map-name caption shows at once unless the opening cut-scene or the mission's own
// record (type 4, or an eleventh word) makes it wait.
namespace {
uint32_t s_gmViewTestMapNames = 0;
const GmLabelCalls s_gmViewTestLabelCalls = {
    [] { return ++s_gmViewTestMapNames, 1u; }, // counts the map-name captions asked for
    [] { return 1u; },
    [](uint32_t) { return 1u; },
    [](uint32_t) { return 2u; },
    [] { return 0u; },
    [](uint32_t) { return static_cast<const char16_t*>(nullptr); },
    [](uint32_t) { return static_cast<const char16_t*>(nullptr); },
    [](uint32_t, const char16_t**, const char16_t**) { return false; },
};
uint32_t IGmViewTestMapNameCount(FrameId* parent) {
    const FrameId* live = nullptr;
    const uint32_t count = GmLabelGetLive(&live);
    if (parent)
        *parent = count ? FrameGetParent(live[count - 1]) : 0;
    return s_gmViewTestMapNames;
}
} // namespace

TEST_F(GmViewTest, TheMapNameCaptionWaitsForTheCutSceneOrTheServer) {
    s_gmViewTestMapNames = 0;
    GmLabelTestSetCalls(&s_gmViewTestLabelCalls);
    View();
    FrameId parent = 0;
    EXPECT_EQ(IGmViewTestMapNameCount(&parent), 1u);
    EXPECT_EQ(parent, m_view);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_CAPTION_WAIT);
    FrameDestroy(m_view);
    View(GM_VIEW_CREATE_CUTSCENE);
    EXPECT_EQ(IGmViewTestMapNameCount(nullptr), 1u) << "the cut-scene first";
    FrameDestroy(m_view);
    // A mission of type 4 and one with an eleventh word; then one with neither.
    uint32_t byType = MISSIONS, byWord = MISSIONS, plain = MISSIONS;
    for (uint32_t mission = 0; mission < MISSIONS; ++mission) {
        const uint32_t* word = ConstMissionGetClientData(mission)->word;
        if (word[MISSION_WORD_TYPE] == 4 && byType == MISSIONS)
            byType = mission;
        else if (word[MISSION_WORD_TYPE] != 4 && word[10] && byWord == MISSIONS)
            byWord = mission;
        else if (word[MISSION_WORD_TYPE] != 4 && !word[10] && plain == MISSIONS &&
                 word[MISSION_WORD_TYPE] != 14)
            plain = mission;
    }
    ASSERT_LT(plain, MISSIONS);
    for (uint32_t mission : {byType, byWord}) {
        if (mission == MISSIONS)
            continue; // the table has none of this kind
        MissionCliTestSetMission(mission);
        View();
        EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_CAPTION_WAIT) << mission;
        EXPECT_EQ(IGmViewTestMapNameCount(nullptr), 1u) << mission;
        FrameDestroy(m_view);
    }
    EXPECT_TRUE(byType < MISSIONS || byWord < MISSIONS);
    MissionCliTestSetMission(plain);
    View();
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_CAPTION_WAIT);
    EXPECT_EQ(IGmViewTestMapNameCount(nullptr), 2u);
    MissionCliTestSetMission(MISSIONS);
    GmLabelTestSetCalls(nullptr);
}

// On an outpost each non-zero gadget counter is told, counter 2 first.
TEST_F(GmViewTest, AnOutpostTellsItsGadgetCounters) {
    GadgetCliTestSetCounter(2, 3);
    GadgetCliTestSetCounter(1, 7);
    CommCliTestReset();
    View();
    const std::vector<std::u16string> lines = GmViewTestShown(11);
    const TextParam three[] = {TextParamNumber(1, 3), TEXT_PARAM_END};
    const TextParam seven[] = {TextParamNumber(1, 7), TEXT_PARAM_END};
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0] == std::u16string(TextEncodeIdParams(32923, three)));
    EXPECT_TRUE(lines[1] == std::u16string(TextEncodeIdParams(32922, seven)));
    FrameDestroy(m_view);
    MissionCliTestSetMap(1);
    View();
    EXPECT_TRUE(GmViewTestShown(11).empty()) << "not on an explorable map";
    GadgetCliTestReset();
}

// ----- Stand-ins of the game windows

// A parent that keeps its children's own notifications (not the frame system's).
std::vector<std::pair<uint32_t, uintptr_t>> s_gmViewTestNotices;
int GmViewTestNoticeProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            s_gmViewTestNotices.push_back({notify->notifyId, uintptr_t(notify->data)});
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

// The floater plays as long as its longest track (the first key's time does not count)
// and then tells its parent once.
TEST_F(GmViewTest, TheEffectFloaterPlaysItsTracksThenTellsItsParent) {
    const EffectFloaterKey opacity[] = {{9.0f, 1, 0}, {0.25f, 1, 1}, {0.25f, 0, 0}};
    const EffectFloaterKey2d position[] = {{0, 0, 0, 0}, {0.75f, 1, 1, 1}};
    const EffectFloaterKey scale[] = {{0, 0, 1}};
    const EffectFloaterCreate create = {0, {0, 0, 16, 16}, 16, 16,    opacity,
                                        3, position,       2,  scale, 1};
    s_gmViewTestNotices.clear();
    const FrameId parent = FrameCreate(m_parent, 0, 3, GmViewTestNoticeProc, nullptr, nullptr);
    const FrameId floater = FrameCreate(parent, 0, 0, GmEffectFloaterProc, &create, nullptr);
    float duration = 0;
    GmEffectFloaterGetElapsed(floater, &duration);
    EXPECT_FLOAT_EQ(duration, 0.75f);
    FrameUpdateMsg update = {0.5f, 0.5f};
    FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    EXPECT_TRUE(s_gmViewTestNotices.empty()) << "half way";
    FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    ASSERT_EQ(s_gmViewTestNotices.size(), 1u);
    EXPECT_EQ(s_gmViewTestNotices[0].first, 6u);
    EXPECT_EQ(s_gmViewTestNotices[0].second, 0u);
    EXPECT_FLOAT_EQ(GmEffectFloaterGetElapsed(floater, nullptr), 0.75f) << "on its last frame";
    FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    EXPECT_EQ(s_gmViewTestNotices.size(), 1u) << "once";
    FrameDestroy(parent);
}

// The character-action button opens a row per offered action, each naming the character;
// a chosen row goes up as notification 9 with its action; a second press closes the menu.
TEST_F(GmViewTest, TheCharacterActionMenuOffersItsActions) {
    GmCharActionCreate create = {0x80 | 0x20 | 0x4 | 0x1, u"Mira"};
    s_gmViewTestNotices.clear();
    const FrameId parent = FrameCreate(m_parent, 0, 3, GmViewTestNoticeProc, nullptr, nullptr);
    const FrameId button = FrameCreate(parent, 0, 0, GmCharActionProc, &create, nullptr);
    FrameMouseMsg press = {};
    FrameMsgSendToClasses(F(button), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    const FrameId menu = FrameGetChild(button, GM_CHAR_ACTION_MENU);
    ASSERT_TRUE(menu);
    const uint32_t texts[CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};
    const TextParam name[] = {TextParamText(7, u"Mira"), TEXT_PARAM_END};
    for (uint32_t action = 0; action < CHAR_ACTIONS; ++action) {
        const FrameId row = FrameGetChild(menu, int32_t(action));
        const bool offered = action == 0 || action == 2 || action == 5;
        ASSERT_EQ(row != 0, offered) << action;
        if (row) {
            EXPECT_TRUE(std::u16string(GmCharActionGetRowText(button, action)) ==
                        std::u16string(TextEncodeIdParams(texts[action], name)))
                << action;
        }
    }
    Notify(FrameGetChild(menu, 5), 6);
    ASSERT_EQ(s_gmViewTestNotices.size(), 1u);
    EXPECT_EQ(s_gmViewTestNotices[0].first, 9u);
    EXPECT_EQ(s_gmViewTestNotices[0].second, 5u);
    EXPECT_TRUE(!FrameGetChild(button, 0) || FrameIsDestroying(FrameGetChild(button, 0)));
    // Open, then a second press closes; nothing offered opens nothing.
    FrameMsgSendToClasses(F(button), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    ASSERT_TRUE(FrameGetChild(button, 0));
    FrameMsgSendToClasses(F(button), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_TRUE(!FrameGetChild(button, 0) || FrameIsDestroying(FrameGetChild(button, 0)));
    create.actions = 0x40;
    const FrameId none = FrameCreate(parent, 0, 1, GmCharActionProc, &create, nullptr);
    FrameMsgSendToClasses(F(none), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_FALSE(FrameGetChild(none, 0));
    FrameDestroy(parent);
}

// ----- Floating dialogs

TEST_F(GmViewTest, TheDialogTableIsAsWritten) {
    const FloatingDialog& aux = GmViewDialogGetRow(20);
    EXPECT_EQ(std::u16string(aux.name), u"InvAuxiliary");
    EXPECT_EQ(aux.frameStyle, 0u);
    EXPECT_EQ(aux.flags, 0x20u);
    EXPECT_EQ(aux.windowPref, 65u);
    const FloatingDialog& minions = GmViewDialogGetRow(28);
    EXPECT_EQ(minions.flags, 3u);
    EXPECT_EQ(minions.startMenuItem, GM_START_MENU_ITEMS);
    EXPECT_EQ(std::u16string(GmViewDialogGetRow(56).name), u"Vote");
    EXPECT_EQ(GmViewDialogGetRow(56).frameStyle, 0x30u);
    EXPECT_EQ(GmViewDialogGetRow(0).hotkeyCommand, 220u);
    EXPECT_EQ(GmViewDialogGetRow(54).windowPref, PREF_WINDOWS) << "the vendor has none";
    for (uint32_t kind = 0; kind < GM_DIALOG_TEMPLATE_KINDS; ++kind)
        EXPECT_EQ(GmViewTemplateDialog(kind), 46 + kind);
    Logged();
    EXPECT_EQ(GmViewTemplateDialog(7), GM_DIALOGS);
    EXPECT_NE(Logged().find("no such template"), std::string::npos);
}

// Opening an open dialog brings it to the front, with new data rebuilds it; closing a
// remembered dialog clears its visible bit, open or not; an unknown row is told.
TEST_F(GmViewTest, ShowingADialogOpensFrontsOrRebuildsIt) {
    View();
    FrameId guild = GmViewDialogShow(m_view, 14, true, nullptr);
    ASSERT_TRUE(guild);
    EXPECT_EQ(FrameGetChildCode(guild), 33);
    EXPECT_TRUE(PrefGetWindowVisible(59));
    EXPECT_TRUE(FrameHasClass(guild, UiCtlDlgProc));
    EXPECT_EQ(GmViewDialogShow(m_view, 14, true, nullptr), guild);
    const uint32_t data = 7;
    FrameId rebuilt = GmViewDialogShow(m_view, 14, true, &data);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(GmStandInGetCreateParam(rebuilt), uintptr_t(&data));
    EXPECT_EQ(GmViewDialogShow(m_view, 14, false, nullptr), 0u);
    EXPECT_FALSE(Dialog(14));
    EXPECT_FALSE(PrefGetWindowVisible(59));
    PrefSetWindowVisible(59, true);
    GmViewDialogShow(m_view, 14, false, nullptr);
    EXPECT_FALSE(PrefGetWindowVisible(59)) << "cleared although it was not open";
    // A row that does not remember leaves its preference alone.
    PrefSetWindowVisible(63, true);
    GmViewDialogShow(m_view, 18, true, nullptr);
    GmViewDialogShow(m_view, 18, false, nullptr);
    EXPECT_TRUE(PrefGetWindowVisible(63));
    Logged();
    const GmVoteCreate vote = {1, u"Rook"};
    EXPECT_EQ(GmViewDialogShow(m_view, GM_DIALOGS - 1, true, &vote) != 0, true);
    EXPECT_EQ(Logged(), "");
    EXPECT_EQ(GmViewDialogShow(m_view, GM_DIALOGS, true, nullptr), 0u);
    EXPECT_NE(Logged().find("no such dialog"), std::string::npos);
    // A dialog's close request closes it.
    FrameId quest = GmViewDialogShow(m_view, 39, true, nullptr);
    FrameClose(quest);
    Turn();
    EXPECT_FALSE(Dialog(39));
}

// Rows that remember their state and have a start-menu item come back at the next map,
// and "PartyMinions"; commander rows (no item) do not.
TEST_F(GmViewTest, RememberedDialogsOpenAgainAtTheNextMap) {
    for (uint32_t pref : {51u, 58u, 93u, 62u, 55u})
        PrefSetWindowVisible(pref, true);
    View();
    EXPECT_TRUE(Dialog(13));
    EXPECT_TRUE(Dialog(28));
    EXPECT_TRUE(Dialog(17));
    EXPECT_FALSE(Dialog(0)) << "a commander";
    EXPECT_FALSE(Dialog(9)) << "a row that does not remember";
}

// Placement: a moved dialog is stored in its row's preference, the vendor in 92 and the
// party window in 72.
TEST_F(GmViewTest, AMovedDialogRemembersItsPlacement) {
    View();
    const struct {
        uint32_t dialog;
        uint32_t pref;
    } cases[] = {{13, 58}, {GM_DIALOG_VENDOR, GM_VIEW_PREF_VENDOR}};
    for (const auto& c : cases) {
        FrameId dialog = GmViewDialogShow(m_view, c.dialog, true, nullptr);
        ASSERT_TRUE(dialog);
        FrameSetRect(dialog, {123, 45}, {300, 200});
        Turn();
        FramePosition placed = {}, stored = {};
        FrameGetPosition(dialog, &placed);
        FrameBroadcast(UI_MSG_DIALOG_PLACED, &dialog, nullptr);
        PrefWindow window;
        PrefGetWindow(c.pref, &window);
        PrefWindowToPosition(&window, &stored);
        EXPECT_EQ(stored.left, placed.left) << c.dialog;
        EXPECT_EQ(stored.bottom, placed.bottom) << c.dialog;
        EXPECT_FALSE(PrefIsWindowDefault(c.pref)) << c.dialog;
    }
    MissionCliTestSetMap(1);
    GmViewPartyWindowToggle(m_view);
    FrameId party = Child(GM_VIEW_CHILD_PARTY_MAIN);
    ASSERT_TRUE(party);
    FrameSetRect(party, {10, 10}, {200, 300});
    FrameBroadcast(UI_MSG_DIALOG_PLACED, &party, nullptr);
    EXPECT_FALSE(PrefIsWindowDefault(GM_VIEW_PREF_PARTY));
    GmViewPartyWindowToggle(m_view);
    EXPECT_FALSE(Child(GM_VIEW_CHILD_PARTY_MAIN));
}

// Closing every dialog leaves trade open and tells the chat.
TEST_F(GmViewTest, ClosingAllDialogsLeavesTrade) {
    View();
    const uint32_t trade[2] = {1, 0}; // an invitation
    GmViewDialogShow(m_view, GM_DIALOG_TRADE, true, trade);
    GmViewDialogShow(m_view, 14, true, nullptr);
    GmViewDialogShow(m_view, 39, true, nullptr);
    FrameSendMessage(Child(GM_VIEW_CHILD_CHAT), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    GmViewCloseAllDialogs(m_view);
    Turn();
    EXPECT_TRUE(Dialog(GM_DIALOG_TRADE));
    EXPECT_FALSE(Dialog(14));
    EXPECT_FALSE(Dialog(39));
    GmChatTestView chat = {};
    ASSERT_TRUE(GmChatTestGetView(Child(GM_VIEW_CHILD_CHAT), &chat));
    EXPECT_EQ(chat.state, GM_CHAT_STATE_CLOSED);
}

// Vendors: kind 6 is the NPC row; another kind opens the vendor, which a big kind makes
// big once.
TEST_F(GmViewTest, VendorsOpenTheirRowAndGrowBig) {
    View();
    struct {
        uint32_t kind, agent, word, closeFirst;
    } msg = {1, 0, 0, 0};
    FrameBroadcast(UI_MSG_VENDOR_OPEN, &msg, nullptr);
    FrameId vendor = Dialog(GM_DIALOG_VENDOR);
    ASSERT_TRUE(vendor);
    EXPECT_EQ(FrameGetUserData(vendor), 0u);
    EXPECT_EQ(GmStandInGetCount(vendor, 71), 1u);
    msg.kind = 8;
    FrameBroadcast(UI_MSG_VENDOR_OPEN, &msg, nullptr);
    EXPECT_EQ(Dialog(GM_DIALOG_VENDOR), vendor) << "kept, made big";
    EXPECT_EQ(FrameGetUserData(vendor), 1u);
    EXPECT_EQ(GmStandInGetCount(vendor, 71), 2u);
    msg.kind = 6;
    msg.agent = 33;
    msg.closeFirst = 1;
    FrameBroadcast(UI_MSG_VENDOR_OPEN, &msg, nullptr);
    EXPECT_TRUE(Dialog(GM_DIALOG_VENDOR_NPC));
    EXPECT_EQ(GmViewGetDialogOwner(), 33u);
}

// Template messages map kinds to rows 46..52.
TEST_F(GmViewTest, TemplateMessagesOpenTheirRows) {
    View();
    const uint32_t load[2] = {1, 0};
    FrameBroadcast(UI_MSG_TEMPLATE_LOAD, load, nullptr);
    EXPECT_TRUE(Dialog(48));
    uint32_t open = 0;
    const uint32_t kind = 2;
    FrameBroadcast(UI_MSG_TEMPLATE_IS_OPEN, &kind, &open);
    EXPECT_EQ(open, 1u);
    FrameBroadcast(UI_MSG_TEMPLATE_CLOSE, &kind, nullptr);
    EXPECT_FALSE(Dialog(48));
    const uint32_t save[2] = {0, 0};
    FrameBroadcast(UI_MSG_TEMPLATE_SAVE, save, nullptr);
    EXPECT_TRUE(Dialog(52));
    const uint32_t code[2] = {5, 1};
    FrameBroadcast(UI_MSG_TEMPLATE_CODE, code, nullptr);
    EXPECT_TRUE(Dialog(46));
    // Loading is not offered on an explorable map.
    MissionCliTestSetMap(1);
    FrameBroadcast(UI_MSG_TEMPLATE_LOAD, save, nullptr);
    EXPECT_FALSE(Dialog(49));
    Logged();
    const uint32_t bad = 7;
    FrameBroadcast(UI_MSG_TEMPLATE_CLOSE, &bad, nullptr);
    EXPECT_NE(Logged().find("template"), std::string::npos);
}

// The dialogs' notifications: the inventory's equipment sets and aggregate, the trade
// window's inventory and trade button.
TEST_F(GmViewTest, DialogNotificationsOpenTheirNeighbours) {
    View();
    FrameId inventory = GmViewDialogShow(m_view, GM_DIALOG_INVENTORY, true, nullptr);
    ASSERT_TRUE(inventory);
    Notify(inventory, 9);
    EXPECT_TRUE(Dialog(GM_DIALOG_INV_EQUIP_SET));
    Notify(inventory, 9);
    EXPECT_FALSE(Dialog(GM_DIALOG_INV_EQUIP_SET));
    uint32_t open = 7;
    FrameNotifyParent(inventory, 8, nullptr, &open);
    EXPECT_EQ(open, 0u);
    // The aggregate's creation and end reach the inventory as 71 and 72.
    GmViewDialogShow(m_view, GM_DIALOG_INV_AGGREGATE, true, nullptr);
    FrameNotifyParent(inventory, 8, nullptr, &open);
    EXPECT_EQ(open, 1u);
    EXPECT_EQ(GmStandInGetCount(inventory, 71), 1u);
    Notify(inventory, 7);
    EXPECT_FALSE(Dialog(GM_DIALOG_INV_AGGREGATE));
    EXPECT_EQ(GmStandInGetCount(inventory, 72), 1u);
    GmViewDialogShow(m_view, GM_DIALOG_INVENTORY, false, nullptr);

    GmViewSetShown(m_view, GM_VIEW_CHILD_BTN_TRADE, true, GM_VIEW_SHOW_OWN);
    const uint32_t invited[2] = {1, 0};
    FrameId trade = GmViewDialogShow(m_view, GM_DIALOG_TRADE, true, invited);
    Notify(trade, 7);
    EXPECT_TRUE(Dialog(GM_DIALOG_INVENTORY));
    EXPECT_EQ(GmViewGetHideMask(GM_VIEW_CHILD_BTN_TRADE), 1);
    // Without a player as target the trade button stays hidden when trade ends.
    GmViewDialogShow(m_view, GM_DIALOG_TRADE, false, nullptr);
    EXPECT_EQ(GmViewGetHideMask(GM_VIEW_CHILD_BTN_TRADE), 1);
}

// Observing: the party window spawns copies while the match has parties left for them,
// and hiding the last shown one clears flag preference 36.
TEST_F(GmViewTest, PartyWindowsSpawnUpToTheMatchsPartyCount) {
    MissionCliTestSetObserver(true);
    MissionCliTestSetMap(1);
    MissionCliTestSetTeamCount(3);
    View();
    GmViewPartyWindowShow(m_view, true);
    FrameId party = Child(GM_VIEW_CHILD_PARTY_MAIN);
    ASSERT_TRUE(party);
    const float rect[4] = {100, 100, 300, 400};
    Notify(party, 7, rect);
    EXPECT_EQ(GmViewGetSpawnedPartyCount(), 1u);
    Notify(party, 7, rect);
    EXPECT_EQ(GmViewGetSpawnedPartyCount(), 2u);
    Notify(party, 7, rect);
    EXPECT_EQ(GmViewGetSpawnedPartyCount(), 2u) << "two spawned and the shown one make 3";
    FrameId spawned = Child(GM_VIEW_CHILD_PARTY_SPAWNED);
    ASSERT_TRUE(spawned);
    uintptr_t data = 0;
    EXPECT_TRUE(GmStandInGetLast(spawned, 73, &data));
    // The party window's bit 0 hides it and every spawned one.
    PrefSetFlag(GM_VIEW_PREF_FLAG_PARTY_SHOWN, 1);
    GmViewPartyWindowToggle(m_view);
    EXPECT_FALSE(Shown(GM_VIEW_CHILD_PARTY_MAIN));
    EXPECT_FALSE(FrameIsShown(spawned));
    EXPECT_EQ(PrefGetFlag(GM_VIEW_PREF_FLAG_PARTY_SHOWN), 0u);
    GmViewPartyWindowToggle(m_view);
    EXPECT_TRUE(Shown(GM_VIEW_CHILD_PARTY_MAIN));
    EXPECT_TRUE(FrameIsShown(spawned));
    EXPECT_EQ(PrefGetFlag(GM_VIEW_PREF_FLAG_PARTY_SHOWN), 1u);
    Notify(spawned, 6);
    EXPECT_EQ(GmViewGetSpawnedPartyCount(), 1u);
    // A spawned window may not ask for the mission select.
    Logged();
    Notify(spawned, 8);
    EXPECT_FALSE(Dialog(GM_DIALOG_SELECT_MISSION));
    EXPECT_NE(Logged().find("mission select"), std::string::npos);
    const uint32_t missions[] = {10};
    const GmSelectMissionFoeOption foes[] = {{1, 2, 3}};
    const GmSelectMissionCreate request = {missions, 1, foes, 1};
    DnFileCliSet(&gm_select_mission::s_gmSmFileCli); // the mission pictures
    Notify(party, 8, &request);
    EXPECT_TRUE(Dialog(GM_DIALOG_SELECT_MISSION));
    FrameDestroy(Dialog(GM_DIALOG_SELECT_MISSION));
    DnFileCliSet(nullptr);
    MissionCliTestSetTeamCount(0);
}

// NPC windows: a text opens the NPC row and makes its agent the dialog owner, an empty
// one closes it; the skill-place row closes the NPC pair. A hero without a commander is
// told, not asserted.
TEST_F(GmViewTest, NpcMessagesOpenAndCloseTheNpcRows) {
    View();
    struct {
        uint32_t word, agent;
        const char16_t* text;
    } npc = {0, 41, u"Hail"};
    FrameBroadcast(UI_MSG_NPC_INTERACT, &npc, nullptr);
    EXPECT_TRUE(Dialog(GM_DIALOG_NPC));
    EXPECT_EQ(GmViewGetDialogOwner(), 41u);
    npc.text = u"";
    FrameBroadcast(UI_MSG_NPC_INTERACT, &npc, nullptr);
    EXPECT_FALSE(Dialog(GM_DIALOG_NPC));
    npc.text = u"Again";
    FrameBroadcast(UI_MSG_NPC_INTERACT, &npc, nullptr);
    const uint32_t place[3] = {0, 42, 0}; // {skill, agent, learned}
    FrameBroadcast(UI_MSG_NPC_SKILL_PLACE, place, nullptr);
    EXPECT_FALSE(Dialog(GM_DIALOG_NPC)) << "the NPC pair closes";
    EXPECT_TRUE(Dialog(GM_DIALOG_SKILL_PLACE));
    EXPECT_EQ(GmViewGetDialogOwner(), 42u);
    Logged();
    const uint32_t hero = 9;
    FrameBroadcast(UI_MSG_HERO_COMMANDER_OPEN, &hero, nullptr);
    EXPECT_NE(Logged().find("no commander"), std::string::npos);
    for (uint32_t dialog = 0; dialog < GM_DIALOG_AGENT_COMMANDERS; ++dialog)
        EXPECT_FALSE(Dialog(dialog));
    FrameBroadcast(UI_MSG_VENDOR_OPEN, nullptr, nullptr);
    EXPECT_NE(Logged().find("without its data"), std::string::npos);
    EXPECT_FALSE(Dialog(GM_DIALOG_VENDOR));
}

// The map-entry figure: a view with the full HUD and 8 remembered dialogs.
TEST_F(GmViewTest, MapEntryWithTheFullHudAndEightDialogs) {
    for (uint32_t pref : {54u, 56u, 58u, 59u, 61u, 62u, 64u, 66u})
        PrefSetWindowVisible(pref, true);
    ParamSetFlag(PARAM_FLAG_PERF, 1);
    constexpr int runs = 20;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        View();
        Turn(); // the first layout and forms
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        uint32_t open = 0;
        for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog)
            open += Dialog(dialog) ? 1 : 0;
        EXPECT_EQ(open, 8u);
        FrameDestroy(m_view);
        Turn();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("map entry (full HUD, 8 dialogs): median %.3f ms, best %.3f ms\n", ms[runs / 2],
                ms[0]);
}

} // namespace
