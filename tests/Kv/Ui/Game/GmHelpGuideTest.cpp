/*
 * Exercises the help guide's recent mission and skill lists, the text chosen for a mission's kind,
 * the built mission entry and the wiki search. Each test runs against a freshly created help guide
 * context, with a listener frame subscribed to the guide's two list messages and to the open-URL
 * message. The listener tallies what it hears in one file-wide record, which tests compare with
 * the lists read back from the guide. Bad ids are checked through the captured error lines as well
 * as the returned values.
 */
#include "GmTestText.h"

#include "Base/Services/Url.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/UiApi.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Record of the broadcasts heard, shared by the listener and the tests. SetUp clears it, so counts
// start from zero in each test.
struct HelpTestHeard {
    uint32_t missions = 0, skills = 0;
    std::vector<std::string> urls;
};
HelpTestHeard g_helpHeard;

// Counts the two list messages and copies the address of an open-URL message into a string, so the
// record doesn't depend on the sender's buffer. Everything then goes on to the default handler.
int HelpTestListenerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_HELP_GUIDE_MISSIONS)
        ++g_helpHeard.missions;
    else if (hdr->msgId == UI_MSG_HELP_GUIDE_SKILLS)
        ++g_helpHeard.skills;
    else if (hdr->msgId == UI_MSG_OPEN_URL)
        g_helpHeard.urls.push_back(static_cast<const char*>(param));
    return FrameDefProc(hdr, param, result);
}

// Flattens the list from its head into (mission id, map) pairs, so order and content can be
// compared in one expectation.
std::vector<std::pair<uint32_t, uint32_t>> HelpTestMissions() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const TList<HelpGuideMission>& list = HelpGuideGetMissions();
    for (const HelpGuideMission* m = list.Head(); m; m = list.Next(m))
        out.push_back({m->missionId, m->missionMap});
    return out;
}

std::vector<uint32_t> HelpTestSkills() {
    std::vector<uint32_t> out;
    const TList<HelpGuideSkill>& list = HelpGuideGetSkills();
    for (const HelpGuideSkill* s = list.Head(); s; s = list.Next(s))
        out.push_back(s->skillId);
    return out;
}

} // namespace

class GmHelpGuideTest : public UiCtlTest {
protected:
    // The record is cleared and the context created before the listener subscribes; the
    // subscriptions must be in place before a test adds anything, or its broadcasts go uncounted.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text.Begin();
        g_helpHeard = {};
        HelpGuideContextCreate();
        m_listener = FrameCreate(m_parent, 0, 77, HelpTestListenerProc, nullptr, nullptr);
        for (uint32_t msg : {UI_MSG_HELP_GUIDE_MISSIONS, UI_MSG_HELP_GUIDE_SKILLS, UI_MSG_OPEN_URL})
            FrameSubscribe(m_listener, msg);
    }
    // Undoes SetUp in reverse: listener, guide context, text context, then the base fixture.
    void TearDown() override {
        FrameDestroy(m_listener);
        HelpGuideContextDestroy();
        m_text.End();
        UiCtlTest::TearDown();
    }
    GmTestTextContext m_text;
    FrameId m_listener = 0;
};

TEST_F(GmHelpGuideTest, RecentMissionsKeepFiveNewestFirst) {
    HelpGuideAddMission(10, 0);
    HelpGuideAddMission(10, 0);
    EXPECT_EQ(g_helpHeard.missions, 1u) << "the same mission twice broadcasts once";
    HelpGuideAddMission(10, 1); // the same mission on the other map is another entry
    for (uint32_t m : {11u, 12u, 13u})
        HelpGuideAddMission(m, 1);
    EXPECT_EQ(HelpTestMissions(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {13, 1}, {12, 1}, {11, 1}, {10, 1}, {10, 0}}));
    HelpGuideAddMission(14, 0); // the sixth drops the oldest
    EXPECT_EQ(HelpTestMissions(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {14, 0}, {13, 1}, {12, 1}, {11, 1}, {10, 1}}));
    HelpGuideAddMission(11, 1); // a revisit moves to the top, nothing dropped
    EXPECT_EQ(HelpTestMissions(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {11, 1}, {14, 0}, {13, 1}, {12, 1}, {10, 1}}));
    // Eight adds so far, less the immediate repeat of (10, 0), make seven. Moving 11 from further
    // down to the top does broadcast.
    EXPECT_EQ(g_helpHeard.missions, 7u);

    // The server's mission id past the table: logged, nothing listed or broadcast.
    GmTestErrors errors;
    HelpGuideAddMission(CONST_MISSIONS, 0);
    // The highest valid id must pass, so the single error below belongs to CONST_MISSIONS alone.
    HelpGuideAddMission(CONST_MISSIONS - 1, 0);
    EXPECT_EQ(errors.Take().size(), 1u);
    EXPECT_EQ(HelpTestMissions().front(), std::make_pair(CONST_MISSIONS - 1, 0u));
    EXPECT_EQ(g_helpHeard.missions, 8u);

    HelpGuideContextReset();
    EXPECT_TRUE(HelpTestMissions().empty());
}

TEST_F(GmHelpGuideTest, RecentSkillsKeepEighteenAndListTenOffTheBar) {
    for (uint32_t skill = 1; skill <= 19; ++skill)
        HelpGuideAddSkill(skill);
    // Skill 19 is already at the head, so this repeat leaves the count at 19.
    HelpGuideAddSkill(19);
    EXPECT_EQ(g_helpHeard.skills, 19u);
    std::vector<uint32_t> expected;
    for (uint32_t skill = 19; skill >= 2; --skill)
        expected.push_back(skill);
    EXPECT_EQ(HelpTestSkills(), expected) << "18 kept, skill 1 dropped";
    HelpGuideAddSkill(5);
    EXPECT_EQ(HelpTestSkills().front(), 5u);
    EXPECT_EQ(HelpTestSkills().size(), 18u);

    uint32_t listed[HELP_GUIDE_SKILLS_SHOWN] = {};
    const uint32_t emptyBar[HELP_GUIDE_BAR_SKILLS] = {};
    EXPECT_EQ(HelpGuideListRecentSkills(emptyBar, listed), 10u);
    EXPECT_THAT(listed, ElementsAre(5, 19, 18, 17, 16, 15, 14, 13, 12, 11));
    // Zeros are empty slots. Skipping 19, 17, 5 and 13 makes the listing reach further back, down
    // to 7, so it still fills ten places.
    const uint32_t bar[HELP_GUIDE_BAR_SKILLS] = {19, 0, 17, 5, 0, 0, 0, 13};
    EXPECT_EQ(HelpGuideListRecentSkills(bar, listed), 10u);
    EXPECT_THAT(listed, ElementsAre(18, 16, 15, 14, 12, 11, 10, 9, 8, 7));

    HelpGuideContextReset();
    HelpGuideAddSkill(3);
    HelpGuideAddSkill(4);
    // With only 3 and 4 remembered and neither on the bar, the return value is 2; it tells how
    // many places of the array count.
    EXPECT_EQ(HelpGuideListRecentSkills(bar, listed), 2u);
    GmTestErrors errors;
    HelpGuideAddSkill(SKILLS);
    HelpGuideAddSkill(SKILLS - 1);
    EXPECT_EQ(errors.Take().size(), 1u);
    EXPECT_EQ(HelpTestSkills(), (std::vector<uint32_t>{SKILLS - 1, 4, 3}));
}

// Every cell of the kind table; a missing cell gives text 3 and the logged line.
TEST_F(GmHelpGuideTest, MissionKindTextByTypeAndMap) {
    // Rows are indexed by mission type and columns by map, with 0 marking a missing cell. Type 20
    // on map 1 really holds 3, so it gives the same text as a missing cell but must log nothing.
    const uint32_t kinds[][2] = {
        {70144, 70143}, {70151, 70150}, {0, 70145},     {0, 70146},     {70147, 0},
        {70149, 70148}, {70149, 70148}, {70149, 70148}, {70149, 70148}, {70149, 70148},
        {70152, 0},     {70154, 70153}, {70151, 70150}, {70155, 0},     {0, 0},
        {70142, 0},     {70141, 70140}, {0, 0},         {0, 71286},     {77604, 0},
        {0, 3},         {0, 0},
    };
    GmTestErrors errors;
    for (uint32_t type = 0; type < std::size(kinds); ++type) {
        for (uint32_t map : {0u, 1u}) {
            const uint32_t expected = kinds[type][map] ? kinds[type][map] : 3;
            // The id 600 + type only has to turn up in the logged line; the text is chosen by type
            // and map.
            EXPECT_EQ(HelpGuideGetMissionKindTextByType(type, map, 600 + type), expected)
                << type << "/" << map;
            // Taking the lines on each pass also empties the capture, so one cell's error can't be
            // counted against the next.
            const std::vector<std::string> lines = errors.Take();
            if (kinds[type][map])
                EXPECT_TRUE(lines.empty());
            else
                EXPECT_THAT(lines, ElementsAre(HasSubstr(
                                       "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: "
                                       "There's no type string for missionId " +
                                       std::to_string(600 + type) + " and missionMap (" +
                                       std::to_string(map) + ")")));
        }
    }
    // A map other than 0 or 1 also falls back to text 3, but with a different error from that of a
    // missing cell.
    EXPECT_EQ(HelpGuideGetMissionKindTextByType(0, 2, 5), 3u);
    EXPECT_THAT(errors.Take(),
                ElementsAre(HasSubstr("No valid case for switch variable 'missionMap'")));
    EXPECT_EQ(HelpGuideGetMissionKindText(CONST_MISSIONS, 0), 3u);
    EXPECT_EQ(errors.Take().size(), 1u);
}

TEST_F(GmHelpGuideTest, MissionEntryNamesTheMissionAndItsKind) {
    uint32_t mission = CONST_MISSIONS;
    // Finds the first mission of type 0; mission stays at CONST_MISSIONS until one matches, which
    // the assertion below catches if none does.
    for (uint32_t m = 0; m < CONST_MISSIONS && mission == CONST_MISSIONS; ++m)
        mission = ConstMissionGetClientData(m)->word[MISSION_WORD_TYPE] == 0 ? m : mission;
    ASSERT_LT(mission, CONST_MISSIONS);
    const std::u16string name =
        GmTestCoded(ConstMissionGetClientData(mission)->word[MISSION_WORD_NAME]);
    // Type 0 on map 1 is the second cell of the kind table's first row, 70143.
    const std::u16string kind = GmTestCoded(70143);
    EXPECT_EQ(std::u16string(HelpGuideBuildMissionEntry(mission, 1)),
              GmTestCoded(70139, {GmTestNested(10, name), GmTestNested(11, kind)}));
    GmTestErrors errors;
    const std::u16string unknown = GmTestCoded(3);
    // An id past the table puts text 3 in both the name and the kind, yet logs one error, not two.
    EXPECT_EQ(std::u16string(HelpGuideBuildMissionEntry(CONST_MISSIONS, 0)),
              GmTestCoded(70139, {GmTestNested(10, unknown), GmTestNested(11, unknown)}));
    EXPECT_EQ(errors.Take().size(), 1u);
}

TEST_F(GmHelpGuideTest, SearchOpensTheSearchOrTheStartAddress) {
    char start[256], search[256], spaced[256];
    UrlGet(URL_ID_WIKI_SEARCH, sizeof(start), start);
    UrlBuild(URL_ID_WIKI_SEARCH, "?search=abc", sizeof(search), search);
    // The space becomes a plus sign and é becomes its two UTF-8 bytes, C3 A9, percent-encoded.
    UrlBuild(URL_ID_WIKI_SEARCH, "?search=a+b%C3%A9", sizeof(spaced), spaced);
    // An empty search opens the plain address, with no query added.
    HelpGuideSearch(u"");
    HelpGuideSearch(u"abc");
    HelpGuideSearch(u"a b\u00E9");
    EXPECT_THAT(g_helpHeard.urls, ElementsAre(start, search, spaced));
    // The expected addresses come from UrlBuild too, so this makes sure the query really ended up
    // in them.
    EXPECT_THAT(std::string(search), HasSubstr("?search=abc"));
}
