// The help guide's window on the UI test kit: its search row, its page of groups, each
// group's entries and links, the groups hidden while none of their pages is there, and
// what refreshes them.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Base/Services/Url.h"
#include "Engine/Frame/FrameApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Game/GmHelpGuide.h"

#include <gmock/gmock.h>

#include <set>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// What the groups read of the character and guild clients.
struct HelpWndWorld {
    AgentId controlled = 0;
    uint32_t bar[HELP_GUIDE_BAR_SKILLS] = {};
    uint32_t professions[2] = {};
    std::vector<std::pair<uint32_t, std::u16string>> quests; // {id, coded name}
    uint32_t objectives = 0;
    std::vector<std::u16string> guilds; // "-" stands for a guild without a name
};
HelpWndWorld& HelpWnd() {
    static HelpWndWorld world;
    return world;
}

const HelpGuideCalls s_helpWndTestCalls = {
    [] { return HelpWnd().controlled; },
    [](AgentId agent, uint32_t slot) {
        EXPECT_EQ(agent, HelpWnd().controlled);
        return HelpWnd().bar[slot];
    },
    [](AgentId, bool secondary) { return HelpWnd().professions[secondary ? 1 : 0]; },
    [](uint32_t* iterator) {
        return *iterator < HelpWnd().quests.size() ? HelpWnd().quests[(*iterator)++].first
                                                   : HELP_GUIDE_ENUM_END;
    },
    [](uint32_t quest) -> const char16_t* {
        for (const auto& [id, name] : HelpWnd().quests) {
            if (id == quest)
                return name.c_str();
        }
        return nullptr;
    },
    [](uint32_t* iterator) {
        return *iterator < HelpWnd().objectives ? (*iterator)++ : HELP_GUIDE_ENUM_END;
    },
    [](TArray<const char16_t*>* names) {
        for (const std::u16string& name : HelpWnd().guilds)
            names->Add(name == u"-" ? nullptr : name.c_str());
    },
};

std::u16string HelpWndLiteral(const char16_t* text) {
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text), TEXT_PARAM_END};
    return TextEncodeIdParams(8, params);
}

std::string HelpWndWiki(const std::string& page) {
    char url[UI_CTL_WEB_LINK_URL_CHARS];
    UrlBuild(URL_ID_WIKI_SEARCH, page.c_str(), sizeof(url), url);
    return url;
}

} // namespace

class GmHelpGuideWndTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        HelpWnd() = {};
        HelpGuideTestSetCalls(&s_helpWndTestCalls);
        HelpGuideContextCreate();
        Listen(UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        if (FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        HelpGuideContextDestroy();
        HelpGuideTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }

    // As the game view opens its floating dialog.
    void OpenGuide() {
        m_dialog = FrameCreate(m_parent, 0x20, 35, GmHelpGuideFrameProc, nullptr, u"HelpGuide");
        FrameAddClass(m_dialog, UiCtlDlgProc, 0x59u);
        FrameSetRect(m_dialog, {100, 100}, {400, 500});
        Turn();
    }
    FrameId Page() const { return CtlViewGetPageFrame(At(m_dialog, {GmHelpGuideChild::VIEW})); }
    FrameId PageList(uint32_t type) const {
        return FrameGetChild(Page(), type == HELP_ENTRY_GROUP_GENERAL
                                         ? GmHelpGuidePageChild::GENERAL_LIST
                                         : GmHelpGuidePageChild::TOPIC_LIST);
    }
    FrameId Group(uint32_t type) const {
        return CtlFrameListGetItemFrameId(PageList(type), int32_t(type));
    }
    bool Shown(uint32_t type) const {
        return CtlFrameListIsItemShown(PageList(type), int32_t(type));
    }
    uint32_t PagesAvailable(uint32_t type) const {
        uint32_t available = 7;
        FrameSendMessage(Group(type), HELP_ENTRY_GROUP_MSG_PAGES_AVAILABLE, nullptr, &available);
        return available;
    }
    FrameId EntryList(uint32_t type) const {
        return FrameGetChild(Group(type), HelpEntryGroupChild::ENTRIES);
    }
    // The shown entries of a group in list order.
    std::vector<FrameId> Entries(uint32_t type) const {
        std::vector<FrameId> out;
        const FrameId list = EntryList(type);
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
        while (item) {
            out.push_back(item);
            CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_RELATION_AFTER, code, &item, &code);
        }
        return out;
    }
    // The address each shown entry opens when clicked.
    std::vector<std::string> Links(uint32_t type) {
        std::vector<std::string> out;
        for (FrameId entry : Entries(type)) {
            Heard().clear();
            Click(FrameGetChild(entry, UI_CTL_WEB_LINK_CHILD_LABEL));
            out.push_back(Heard().size() == 1 ? Heard()[0].text : "?");
        }
        return out;
    }
    std::vector<std::u16string> Texts(uint32_t type) const {
        std::vector<std::u16string> out;
        for (FrameId entry : Entries(type)) {
            TArray<char16_t> text;
            FrameSendMessage(entry, UI_CTL_WEB_LINK_MSG_GET_TEXT, nullptr, &text);
            out.push_back(text.Ptr());
        }
        return out;
    }
    // The text system's answer for each entry's label, by the address the entry opens
    // (the fixture decodes nothing by itself).
    void Decode(uint32_t type, const std::vector<std::pair<std::string, std::u16string>>& texts) {
        for (FrameId entry : Entries(type)) {
            const FrameId label = FrameGetChild(entry, UI_CTL_WEB_LINK_CHILD_LABEL);
            Heard().clear();
            Click(label);
            ASSERT_EQ(Heard().size(), 1u);
            for (const auto& [url, text] : texts) {
                if (url != Heard()[0].text)
                    continue;
                FrameTextDecodedMsg decoded{4, text.c_str()};
                FrameMsgSendToClasses(F(label), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
            }
        }
        Turn();
    }
    static std::string Url(uint32_t urlId) {
        char url[UI_CTL_WEB_LINK_URL_CHARS];
        UrlGet(urlId, sizeof(url), url);
        return url;
    }
    static std::string Skill(uint32_t skill) {
        return HelpWndWiki("Game_link:Skill_" + std::to_string(skill));
    }
    static void Broadcast(uint32_t msg, uint32_t word = 0) {
        FrameBroadcast(msg, &word, nullptr);
        Turn();
    }
    static Rect2f Rect(FrameId frame) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(frame, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }

    FrameId m_dialog = 0;
};

// The search row, the view's page with its headings and lists, the general group without a
// header and the topic groups in their order with theirs.
TEST_F(GmHelpGuideWndTest, TheWindowAndItsPage) {
    OpenGuide();
    const FrameId search = At(m_dialog, {GmHelpGuideChild::SEARCH});
    const FrameId edit = At(m_dialog, {GmHelpGuideChild::SEARCH_TEXT});
    const FrameId view = At(m_dialog, {GmHelpGuideChild::VIEW});
    EXPECT_TRUE(FrameHasClass(search, UiCtlBtnProc));
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditFrameProc));
    EXPECT_TRUE(FrameHasClass(At(m_dialog, {GmHelpGuideChild::SEPARATOR}), UiCtlSeparatorProc));
    EXPECT_TRUE(FrameHasClass(view, UiCtlViewProc));
    ASSERT_TRUE(Page());
    EXPECT_TRUE(FrameHasClass(Page(), GmHelpGuidePageProc));
    EXPECT_EQ(Coded(FrameGetChild(Page(), GmHelpGuidePageChild::GENERAL_HEADING)), Id(69096));
    EXPECT_EQ(Coded(FrameGetChild(Page(), GmHelpGuidePageChild::TOPIC_HEADING)), Id(70163));

    // The button on the right, at least 100 wide; the box left of it, 3 apart; the view below.
    const Rect2f button = Rect(search), box = Rect(edit), below = Rect(view);
    EXPECT_GE(button.x1 - button.x0, HELP_GUIDE_SEARCH_MIN_WIDTH);
    EXPECT_FLOAT_EQ(box.x1 + 3, button.x0);
    EXPECT_FLOAT_EQ((box.y0 + box.y1) / 2, (button.y0 + button.y1) / 2);
    EXPECT_LE(below.y1, button.y0);
    // The page top down: general heading, its list, 12 units, the topics' heading.
    const Rect2f list0 = Rect(FrameGetChild(Page(), GmHelpGuidePageChild::GENERAL_LIST));
    const Rect2f heading3 = Rect(FrameGetChild(Page(), GmHelpGuidePageChild::TOPIC_HEADING));
    EXPECT_FLOAT_EQ(list0.y0 - heading3.y1, HELP_GUIDE_PAGE_GAP);

    EXPECT_FALSE(FrameGetChild(Group(HELP_ENTRY_GROUP_GENERAL), HelpEntryGroupChild::HEADER));
    EXPECT_TRUE(FrameIsShown(EntryList(HELP_ENTRY_GROUP_GENERAL)))
        << "open, with no header to open it";
    std::vector<int32_t> topics;
    int32_t code = 0;
    FrameId item = 0;
    const FrameId topicList = FrameGetChild(Page(), GmHelpGuidePageChild::TOPIC_LIST);
    for (CtlFrameListGetRelatedItem(topicList, CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code); item;
         CtlFrameListGetRelatedItem(topicList, CTL_FRAMELIST_RELATION_AFTER, code, &item, &code)) {
        topics.push_back(code);
        const FrameId header = FrameGetChild(item, HelpEntryGroupChild::HEADER);
        EXPECT_TRUE(FrameHasClass(header, UiCtlGroupHeaderProc)) << code;
    }
    EXPECT_THAT(topics, ElementsAre(0, 4, 3, 2, 1));
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_GENERAL),
                ElementsAre(Url(4), Url(5), Url(19), Url(3), Url(39)));
}

// Nothing to list: only the general group shows. A group shows while one of its pages is
// there, by its entries and by its links' word on their pages.
TEST_F(GmHelpGuideWndTest, AGroupWithNoAvailablePageIsHidden) {
    OpenGuide();
    EXPECT_TRUE(Shown(HELP_ENTRY_GROUP_GENERAL));
    EXPECT_EQ(PagesAvailable(HELP_ENTRY_GROUP_GENERAL), 1u);
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u}) {
        EXPECT_FALSE(Shown(type)) << type;
        EXPECT_EQ(PagesAvailable(type), 0u) << type;
    }

    uint32_t mission = CONST_MISSIONS;
    for (uint32_t m = 1; m < CONST_MISSIONS && mission == CONST_MISSIONS; ++m)
        mission = ConstMissionGetClientData(m)->word[MISSION_WORD_TYPE] == 0 ? m : mission;
    ASSERT_LT(mission, CONST_MISSIONS);
    HelpGuideAddMission(mission, 0);
    Turn();
    EXPECT_TRUE(Shown(HELP_ENTRY_GROUP_MISSIONS));
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_MISSIONS),
                ElementsAre(HelpWndWiki("Game_link:Outpost_" + std::to_string(mission))));
    HelpGuideContextReset();
    Broadcast(UI_MSG_HELP_GUIDE_MISSIONS);
    EXPECT_FALSE(Shown(HELP_ENTRY_GROUP_MISSIONS));
    // A map that is neither: logged, never linked.
    Logged();
    HelpGuideAddMission(mission, 2);
    Turn();
    EXPECT_FALSE(Shown(HELP_ENTRY_GROUP_MISSIONS));
    EXPECT_THAT(Logged(), HasSubstr("No valid case for switch variable 'missionMap'"));

    // The link says its page went and came back.
    HelpGuideAddSkill(5);
    Turn();
    ASSERT_TRUE(Shown(HELP_ENTRY_GROUP_SKILLS));
    const std::vector<FrameId> entries = Entries(HELP_ENTRY_GROUP_SKILLS);
    ASSERT_EQ(entries.size(), 1u);
    const int32_t code = FrameGetChildCode(entries[0]);
    Notify(entries[0], FRAME_NOTIFY_EX, reinterpret_cast<const void*>(uintptr_t(0)));
    EXPECT_FALSE(Shown(HELP_ENTRY_GROUP_SKILLS));
    EXPECT_FALSE(CtlFrameListIsItemShown(EntryList(HELP_ENTRY_GROUP_SKILLS), code));
    EXPECT_EQ(PagesAvailable(HELP_ENTRY_GROUP_SKILLS), 0u);
    Notify(entries[0], FRAME_NOTIFY_EX, reinterpret_cast<const void*>(uintptr_t(1)));
    EXPECT_TRUE(Shown(HELP_ENTRY_GROUP_SKILLS));
    EXPECT_TRUE(CtlFrameListIsItemShown(EntryList(HELP_ENTRY_GROUP_SKILLS), code));
    // A second skill while one shows: still shown, two pages.
    HelpGuideAddSkill(6);
    Turn();
    EXPECT_EQ(Entries(HELP_ENTRY_GROUP_SKILLS).size(), 2u);
    Notify(Entries(HELP_ENTRY_GROUP_SKILLS)[0], FRAME_NOTIFY_EX,
           reinterpret_cast<const void*>(uintptr_t(0)));
    EXPECT_TRUE(Shown(HELP_ENTRY_GROUP_SKILLS)) << "one page is left";
}

// The character's quests sorted by their names with digit runs as numbers, then the current
// mission while the mission has objectives; refreshed on the quest messages only.
TEST_F(GmHelpGuideWndTest, QuestsInNaturalOrderAndTheCurrentMission) {
    HelpWnd().quests = {{12, HelpWndLiteral(u"Quest 10")},
                        {7, HelpWndLiteral(u"Quest 9")},
                        {1452, HelpWndLiteral(u"Past")},
                        {1451, HelpWndLiteral(u"Quest 100")}};
    OpenGuide();
    const std::string quest7 = HelpWndWiki("Game_link:Quest_7");
    const std::string quest12 = HelpWndWiki("Game_link:Quest_12");
    const std::string quest1451 = HelpWndWiki("Game_link:Quest_1451");
    Decode(HELP_ENTRY_GROUP_QUESTS,
           {{quest12, u"Quest 10"}, {quest1451, u"Quest 100"}, {quest7, u"Quest 9"}});
    EXPECT_THAT(Texts(HELP_ENTRY_GROUP_QUESTS), ElementsAre(u"Quest 9", u"Quest 10", u"Quest 100"));
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_QUESTS), ElementsAre(quest7, quest12, quest1451));
    EXPECT_THAT(Logged(), HasSubstr("quest 1452 past the table"));

    uint32_t mission = CONST_MISSIONS;
    for (uint32_t m = 1; m < CONST_MISSIONS && mission == CONST_MISSIONS; ++m)
        mission = ConstMissionGetClientData(m)->word[MISSION_WORD_TYPE] == 0 ? m : mission;
    MissionCliTestSetMission(mission);
    MissionCliTestSetMap(MISSION_MAP_GAME);
    HelpWnd().quests.resize(1);
    HelpWnd().objectives = 1;
    Broadcast(UI_MSG_HELP_GUIDE_SKILLS); // not the group's
    EXPECT_EQ(Entries(HELP_ENTRY_GROUP_QUESTS).size(), 3u);
    // Each message refills from what the client holds then.
    uint32_t quest = 20;
    for (uint32_t msg : {UI_MSG_QUEST, UI_MSG_QUEST_REMOVED, UI_MSG_QUEST_GROUP}) {
        HelpWnd().quests = {{++quest, HelpWndLiteral(u"Quest")}};
        Broadcast(msg);
        const std::vector<std::string> links = Links(HELP_ENTRY_GROUP_QUESTS);
        EXPECT_EQ(
            std::set<std::string>(links.begin(), links.end()),
            (std::set<std::string>{HelpWndWiki("Game_link:Quest_" + std::to_string(quest)),
                                   HelpWndWiki("Game_link:Mission_" + std::to_string(mission))}))
            << std::hex << msg;
    }
    // No objectives: no mission entry; no current mission: none either.
    HelpWnd().objectives = 0;
    Broadcast(UI_MSG_QUEST);
    EXPECT_EQ(Entries(HELP_ENTRY_GROUP_QUESTS).size(), 1u);
    HelpWnd().objectives = 2;
    MissionCliTestSetMission(MISSION_ID_NONE);
    Broadcast(UI_MSG_QUEST);
    EXPECT_EQ(Entries(HELP_ENTRY_GROUP_QUESTS).size(), 1u);
}

// Recent skills without the controlled agent's bar, ten at most; the professions and the bar
// itself; both refreshed by the controlled agent's messages only.
TEST_F(GmHelpGuideWndTest, SkillsProfessionsAndTheControlledAgentsBar) {
    for (uint32_t skill = 101; skill <= 112; ++skill)
        HelpGuideAddSkill(skill);
    HelpWnd().controlled = 7;
    HelpWnd().bar[0] = 112;
    HelpWnd().bar[5] = 106;
    HelpWnd().professions[0] = 3;
    OpenGuide();
    std::vector<std::string> expected;
    for (uint32_t skill : {111u, 110u, 109u, 108u, 107u, 105u, 104u, 103u, 102u, 101u})
        expected.push_back(Skill(skill));
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_SKILLS), ElementsAreArray(expected));
    EXPECT_THAT(
        Links(HELP_ENTRY_GROUP_PROFESSIONS),
        ElementsAre(HelpWndWiki("Game_link:Skills_for_profession_3"), Skill(112), Skill(106)));

    // Another agent's bar and professions: nothing changes.
    HelpWnd().bar[0] = 0;
    HelpWnd().bar[5] = 0;
    HelpWnd().professions[1] = 5;
    Broadcast(UI_MSG_SKILL_BAR, 8);
    Broadcast(UI_MSG_PROFESSION, 8);
    EXPECT_EQ(Entries(HELP_ENTRY_GROUP_SKILLS).size(), 10u);
    EXPECT_EQ(Entries(HELP_ENTRY_GROUP_PROFESSIONS).size(), 3u);
    // The controlled agent's bar: both groups; its professions: the professions' group.
    Broadcast(UI_MSG_PROFESSION, 7);
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_PROFESSIONS),
                ElementsAre(HelpWndWiki("Game_link:Skills_for_profession_3"),
                            HelpWndWiki("Game_link:Skills_for_profession_5")));
    EXPECT_EQ(Links(HELP_ENTRY_GROUP_SKILLS), expected);
    Broadcast(UI_MSG_SKILL_BAR, 7);
    EXPECT_EQ(Links(HELP_ENTRY_GROUP_SKILLS).front(), Skill(112));
    EXPECT_EQ(Entries(HELP_ENTRY_GROUP_SKILLS).size(), 10u);

    // The server's ids past the tables: logged and left out; "no record" (11) quietly.
    HelpWnd().bar[2] = SKILLS;
    HelpWnd().bar[3] = SKILLS - 1;
    HelpWnd().professions[0] = CHAR_PROFESSIONS;
    Logged();
    Broadcast(UI_MSG_SKILL_BAR, 7);
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_PROFESSIONS),
                ElementsAre(HelpWndWiki("Game_link:Skills_for_profession_5"), Skill(SKILLS - 1)));
    EXPECT_THAT(Logged(), HasSubstr("skill " + std::to_string(SKILLS) + " past the table"));

    // No controlled agent: no bar and no professions.
    HelpWnd().controlled = 0;
    Broadcast(UI_MSG_SKILL_BAR, 0);
    EXPECT_FALSE(Shown(HELP_ENTRY_GROUP_PROFESSIONS));
    EXPECT_EQ(Links(HELP_ENTRY_GROUP_SKILLS).front(), Skill(112));
}

// Guild names once each, by their names, sorted; refreshed by the guild client's messages.
TEST_F(GmHelpGuideWndTest, GuildsByNameOnceEach) {
    OpenGuide();
    EXPECT_FALSE(Shown(HELP_ENTRY_GROUP_GUILDS));
    // Each message refills from what the client holds then: another first name each time.
    char16_t letter = u'A';
    for (uint32_t msg :
         {UI_MSG_GUILD_ALLIANCE_ADDED, UI_MSG_GUILD_ALLIANCE_REMOVED, UI_MSG_GUILD_ALLIANCE_CLEARED,
          UI_MSG_GUILD_JOINED, UI_MSG_GUILD_LEFT, UI_MSG_GUILD_LINKED, UI_MSG_GUILD_INVITE_ADDED,
          UI_MSG_GUILD_INVITE_REMOVED}) {
        const std::u16string first = std::u16string(u"Alpha ") + letter;
        const std::string page = std::string("Guild:Alpha_") + char(letter++);
        HelpWnd().guilds = {u"Zeta Guild", u"-", u"", first, u"Zeta Guild"};
        FrameSendMessage(Group(HELP_ENTRY_GROUP_GUILDS), UI_MSG_HELP_GUIDE_MISSIONS, nullptr,
                         nullptr); // not the group's
        Broadcast(msg);
        Decode(HELP_ENTRY_GROUP_GUILDS,
               {{HelpWndWiki("Guild:Zeta_Guild"), u"Zeta Guild"}, {HelpWndWiki(page), first}});
        EXPECT_THAT(Texts(HELP_ENTRY_GROUP_GUILDS), ElementsAre(first, u"Zeta Guild"))
            << std::hex << msg;
        EXPECT_THAT(Links(HELP_ENTRY_GROUP_GUILDS),
                    ElementsAre(HelpWndWiki(page), HelpWndWiki("Guild:Zeta_Guild")));
        EXPECT_TRUE(Shown(HELP_ENTRY_GROUP_GUILDS));
    }
    HelpWnd().guilds.clear();
    Broadcast(UI_MSG_GUILD_LEFT);
    EXPECT_FALSE(Shown(HELP_ENTRY_GROUP_GUILDS));
}

// A closed group stays closed when the guide opens again, for the rest of the run.
TEST_F(GmHelpGuideWndTest, GroupsKeepTheirOpenStateForTheRun) {
    HelpGuideAddSkill(5);
    OpenGuide();
    const auto header = [&](uint32_t type) {
        return FrameGetChild(Group(type), HelpEntryGroupChild::HEADER);
    };
    const auto open = [&](uint32_t type) {
        uint32_t isOpen = 7;
        FrameSendMessage(header(type), UI_CTL_GROUP_HEADER_MSG_GET_OPEN, nullptr, &isOpen);
        return isOpen;
    };
    EXPECT_EQ(open(HELP_ENTRY_GROUP_SKILLS), 1u);
    EXPECT_TRUE(FrameIsShown(EntryList(HELP_ENTRY_GROUP_SKILLS)));
    Notify(header(HELP_ENTRY_GROUP_SKILLS), UI_CTL_GROUP_HEADER_NOTIFY_OPEN,
           reinterpret_cast<const void*>(uintptr_t(0)));
    Turn();
    EXPECT_FALSE(FrameIsShown(EntryList(HELP_ENTRY_GROUP_SKILLS)));
    const Rect2f closed = Rect(Group(HELP_ENTRY_GROUP_SKILLS));
    EXPECT_FLOAT_EQ(closed.y1 - closed.y0, Rect(header(HELP_ENTRY_GROUP_SKILLS)).y1 -
                                               Rect(header(HELP_ENTRY_GROUP_SKILLS)).y0);
    EXPECT_TRUE(Shown(HELP_ENTRY_GROUP_SKILLS)) << "closed, not hidden";

    FrameDestroy(m_dialog);
    OpenGuide();
    EXPECT_EQ(open(HELP_ENTRY_GROUP_SKILLS), 0u);
    EXPECT_FALSE(FrameIsShown(EntryList(HELP_ENTRY_GROUP_SKILLS)));
    for (uint32_t type : {0u, 1u, 2u, 4u})
        EXPECT_EQ(open(type), 1u) << type;
    Notify(header(HELP_ENTRY_GROUP_SKILLS), UI_CTL_GROUP_HEADER_NOTIFY_OPEN,
           reinterpret_cast<const void*>(uintptr_t(1)));
    Turn();
    EXPECT_TRUE(FrameIsShown(EntryList(HELP_ENTRY_GROUP_SKILLS)));
    const Rect2f entries = Rect(EntryList(HELP_ENTRY_GROUP_SKILLS));
    EXPECT_FLOAT_EQ(entries.x0, HELP_GUIDE_GROUP_INDENT);
    FrameDestroy(m_dialog);
    OpenGuide();
    EXPECT_EQ(open(HELP_ENTRY_GROUP_SKILLS), 1u);
}

// Enter in the box presses the button; an empty box opens the wiki's start address.
TEST_F(GmHelpGuideWndTest, SearchFromTheBox) {
    OpenGuide();
    const FrameId edit = At(m_dialog, {GmHelpGuideChild::SEARCH_TEXT});
    char start[256], search[256];
    UrlGet(URL_ID_WIKI_SEARCH, sizeof(start), start);
    UrlGetSearch(u"abc", sizeof(search), search);
    Heard().clear();
    Click(At(m_dialog, {GmHelpGuideChild::SEARCH}));
    CtlEditSetText(edit, u"abc");
    Notify(edit, CTL_EDIT_NOTIFY_ENTER);
    ASSERT_EQ(Heard().size(), 2u);
    EXPECT_EQ(Heard()[0].text, start);
    EXPECT_EQ(Heard()[1].text, search);
}

// The product's reads: the character client's quests and objectives, the guild client's
// alliance and invitations; no controlled agent, so no bar and no professions.
class GmHelpGuideWndProductTest : public GmHelpGuideWndTest {
protected:
    void SetUp() override {
        // The character client registers its agent definition in the agents' context.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_GUILD_CLI, GuildCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_GUILD_CLI, GuildCliContextDestroy);
        GmHelpGuideWndTest::SetUp();
        HelpGuideTestSetCalls(nullptr);
    }
};

TEST_F(GmHelpGuideWndProductTest, TheClientsQuestsObjectivesAndGuilds) {
    HelpGuideAddSkill(5);
    OpenGuide();
    EXPECT_FALSE(Shown(HELP_ENTRY_GROUP_QUESTS));
    EXPECT_FALSE(Shown(HELP_ENTRY_GROUP_PROFESSIONS));
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_SKILLS), ElementsAre(Skill(5)));

    CharCliChallengeAdd(21, 0, HelpWndLiteral(u"Quest").c_str(), u"", u"", 0);
    Turn();
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_QUESTS), ElementsAre(HelpWndWiki("Game_link:Quest_21")));
    MissionCliTestSetMission(30);
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    CharCliDialogAddButton(4, 0, HelpWndLiteral(u"Objective").c_str());
    Turn();
    const std::vector<std::string> links = Links(HELP_ENTRY_GROUP_QUESTS);
    EXPECT_EQ(std::set<std::string>(links.begin(), links.end()),
              (std::set<std::string>{HelpWndWiki("Game_link:Quest_21"),
                                     HelpWndWiki("Game_link:Outpost_30")}));

    GuildCliTestDescribe(5, u"AL", 1, GuildCliTabard{}, 0, 1);
    StrCopy(const_cast<GuildClient::Guild*>(GuildCliGuildGet(5))->name, u"Allied Guild",
            GUILD_NAME_CHARS);
    Broadcast(UI_MSG_GUILD_ALLIANCE_ADDED);
    EXPECT_THAT(Links(HELP_ENTRY_GROUP_GUILDS), ElementsAre(HelpWndWiki("Guild:Allied_Guild")));
}
