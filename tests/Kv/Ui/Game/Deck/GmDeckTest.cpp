// The skill-template builder and its skill panel on the UI kit, over a small world of
// agents given through the builder's calls: children and chapter-5 missions, titles and
// the skill bar's agent, the profession list, drops, the skill list's filling, its
// empty-list notice, remembered positions, sealed-deck parameters and the modes.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Game/Deck/GmDeck.h"
#include "Kv/Ui/Game/GmContext.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/Person/PersonContext.h"
#include "Kv/Ui/Game/GmSkHelpers.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Const/ConstSkill.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr AgentId PLAYER = 50, HERO = 60, HERO2 = 61, STRANGER = 70;

struct DeckWorld {
    std::map<AgentId, uint32_t> heroIndex;
    std::map<AgentId, uint32_t> heroFlags;
    std::map<AgentId, std::u16string> names;
    struct Prof {
        uint32_t primary, secondary, bits;
    };
    std::map<AgentId, Prof> prof;
    std::map<AgentId, std::pair<uint32_t, uint32_t>> attrib;
    uint32_t map = 0;
    bool chapter5 = false, sealedMission = false;
    std::map<AgentId, std::vector<uint32_t>> skills;
    std::vector<GmDeckSealed> fills;
    std::vector<std::pair<AgentId, uint32_t>> secondaries;
    std::vector<std::pair<uint32_t, std::u16string>> shown;
    std::map<AgentId, std::map<uint32_t, uint32_t>> hotKeys;
};
DeckWorld g_deck;

const GmDeckCalls s_deckCalls = {
    [] { return PLAYER; },
    [](AgentId a) { return g_deck.heroIndex.count(a) != 0; },
    [](AgentId a) { return g_deck.heroIndex.count(a) ? g_deck.heroIndex[a] : ~0u; },
    [](AgentId a) { return g_deck.heroFlags[a]; },
    [](AgentId a) -> const char16_t* { return g_deck.names.count(a) ? g_deck.names[a].c_str() : nullptr; },
    [](AgentId a) { return g_deck.prof[a].primary; },
    [](AgentId a) { return g_deck.prof[a].secondary; },
    [](AgentId a) { return g_deck.prof[a].bits; },
    [](AgentId a, uint32_t* avail, uint32_t* total) {
        if (!g_deck.attrib.count(a))
            return false;
        *avail = g_deck.attrib[a].first;
        *total = g_deck.attrib[a].second;
        return true;
    },
    [] { return g_deck.map; },
    [] { return g_deck.chapter5; },
    [] { return g_deck.sealedMission; },
    [](AgentId a, const GmDeckSealed& sealed, TArray<uint32_t>* out) {
        g_deck.fills.push_back(sealed);
        out->Clear();
        for (uint32_t s : g_deck.skills[a])
            out->Add(s);
    },
    [](AgentId a, uint8_t p) { g_deck.secondaries.push_back({a, p}); },
    [](uint32_t channel, const char16_t* coded) { g_deck.shown.push_back({channel, coded}); },
    [](AgentId a, uint32_t slot) { return g_deck.hotKeys[a][slot]; },
};

// A skill list as the real one answers: its skills, whether it is empty, its position.
struct ListModel {
    std::vector<uint32_t> skills;
    uint32_t scroll = 0;
    std::vector<uint32_t> restored;
    std::u16string title;
};
ListModel g_list;

int DeckListModel(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case GM_DECK_LIST_MSG_CLEAR:
        g_list.skills.clear();
        break;
    case GM_DECK_LIST_MSG_ADD: {
        const auto* add = static_cast<const GmDeckListAdd*>(param);
        EXPECT_EQ(add->zero, 0u);
        g_list.skills.push_back(add->skill);
        break;
    }
    case GM_DECK_LIST_MSG_REMOVE:
        for (size_t i = 0; i < g_list.skills.size(); ++i)
            if (g_list.skills[i] == uint32_t(uintptr_t(param))) {
                g_list.skills.erase(g_list.skills.begin() + i);
                break;
            }
        break;
    case GM_DECK_LIST_MSG_IS_EMPTY:
        *static_cast<uint32_t*>(result) = g_list.skills.empty();
        return 1;
    case GM_DECK_LIST_MSG_GET_SCROLL:
        *static_cast<uint32_t*>(result) = g_list.scroll;
        return 1;
    case GM_DECK_LIST_MSG_SET_SCROLL:
        g_list.scroll = uint32_t(uintptr_t(param));
        g_list.restored.push_back(g_list.scroll);
        break;
    case GM_DECK_LIST_MSG_TITLE:
        g_list.title = static_cast<const char16_t*>(param);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

std::vector<std::u16string> g_headerNames;
int DeckHeaderRecorder(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_CTL_GROUP_HEADER_MSG_SET_NAME)
        g_headerNames.push_back(static_cast<const char16_t*>(param));
    return FrameDefProc(hdr, param, result);
}

std::vector<uint32_t> g_agentsTold;
int DeckAgentListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_DECK_AGENT_CHANGED)
        g_agentsTold.push_back(uint32_t(uintptr_t(param)));
    return FrameDefProc(hdr, param, result);
}

std::vector<std::u16string> g_texts;
int DeckDropRecorder(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM)
        g_texts.push_back(static_cast<const CtlDropListAddMsg*>(param)->text);
    return FrameDefProc(hdr, param, result);
}

std::u16string Marked(const std::u16string& coded, uint32_t mark) {
    if (!mark)
        return coded;
    TextWordArray text;
    for (char16_t c : coded)
        text.Add(c);
    text.Add(u'\0');
    return TextAppendId(&text, mark);
}

std::u16string Nested(uint32_t id, const std::u16string& a, const std::u16string& b = {}) {
    std::vector<TextParam> params = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, a.c_str())};
    if (!b.empty())
        params.push_back(TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1, b.c_str()));
    params.push_back(TEXT_PARAM_END);
    return TextEncodeIdParams(id, params.data());
}

} // namespace

class GmDeckTest : public UiKitTest {
protected:
    void SetUp() override {
        // The skill bar reads the real character client for the agent it is given.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        UiKitTest::SetUp();
        // The game-UI context takes its neighbours down with it.
        HelpGuideContextCreate();
        PersonContextCreate();
        GmContextCreate();
        g_deck = DeckWorld{};
        g_deck.heroIndex = {{HERO, 0}, {HERO2, 1}};
        g_deck.heroFlags = {{HERO, 1}, {HERO2, 0}};
        g_deck.names = {{PLAYER, Id(901)}, {HERO, Id(902)}, {HERO2, Id(903)}};
        g_deck.prof = {{PLAYER, {1, 2, 0b10110}}, {HERO, {3, 0, 0}}, {HERO2, {4, 5, 0}},
                       {STRANGER, {1, 0, 0}}};
        g_list = ListModel{};
        g_agentsTold.clear();
        GmDeckTestSetCalls(&s_deckCalls);
        PrefSetFlag(GM_DECK_PREF_LIST_MODE, 1);
        m_listener = FrameCreate(m_parent, 0, 99, DeckAgentListener, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_DECK_AGENT_CHANGED);
    }
    void TearDown() override {
        if (m_builder && FrameIsValid(m_builder))
            FrameDestroy(m_builder);
        if (m_panel && FrameIsValid(m_panel))
            FrameDestroy(m_panel);
        FrameDestroy(m_listener);
        Turn();
        GmDeckTestSetCalls(nullptr);
        GmStandInTestReset();
        GmContextDestroy();
        UiKitTest::TearDown();
    }
    FrameId OpenBuilder(AgentId agent = 0) {
        const AgentId record[1] = {agent};
        m_builder = Open(GmDeckBuilderFrameProc, FRAME_STYLE_FILL_PARENT, agent ? record : nullptr);
        Turn();
        return m_builder;
    }
    // A panel alone (agent 0), its list answering as the real one does.
    FrameId OpenPanel() {
        m_panel = Open(GmDeckSkillPanelProc);
        FrameAddClass(List(), DeckListModel, 0u);
        Turn();
        return m_panel;
    }
    FrameId List() const { return FrameGetChild(m_panel, GM_DECK_PANEL_CHILD_LIST); }
    FrameId PanelChild(int32_t code) const { return FrameGetChild(m_panel, code); }
    void Show(AgentId agent) {
        FrameSendMessage(m_panel, GM_DECK_MSG_AGENT, reinterpret_cast<const void*>(uintptr_t(agent)),
                         nullptr);
    }
    std::u16string Title() const {
        Decode();
        return FrameGetTitle(m_builder);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_builder, code); }
    static std::vector<std::pair<uint32_t, std::u16string>> Entries(FrameId list) {
        std::vector<std::pair<uint32_t, std::u16string>> out;
        uint32_t count = 0;
        FrameSendMessage(list, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            CtlDropListValueMsg value = {i, 0};
            FrameSendMessage(list, CTL_DROPLIST_MSG_GET_VALUE, &value, nullptr);
            out.push_back({value.value, {}});
        }
        return out;
    }
    static uint32_t Selection(FrameId list) {
        uint32_t selection = ~0u;
        FrameSendMessage(list, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
        return selection;
    }
    FrameId m_builder = 0, m_panel = 0, m_listener = 0;
};

static_assert(UI_MSG_SEALED_DECK_FILTER == 0x1000018F);

// The children, their classes and styles; in a chapter-5 mission only the skill panel is
// shown and the title is the chapter's.
TEST_F(GmDeckTest, ChildrenAndChapter5) {
    for (bool chapter5 : {false, true}) {
        SCOPED_TRACE(chapter5);
        g_deck.chapter5 = chapter5;
        OpenBuilder();
        const struct {
            int32_t code;
            FrameProc proc;
            uint32_t style;
        } children[] = {{GM_DECK_CHILD_ATTRIB, GmDeckAttribProc, 0x100},
                        {GM_DECK_CHILD_PROFESSIONS, UiCtlDropListProc, 0x100},
                        {GM_DECK_CHILD_TEMPLATES, TemplatesStorageMenuProc, 0x100},
                        {GM_DECK_CHILD_BAND, UiCtlBandProc, 0x300},
                        {GM_DECK_CHILD_CAPTION, CtlTextProc, 0x100},
                        {GM_DECK_CHILD_ROSTER, GmPosseRosterProc, 0x100},
                        {GM_DECK_CHILD_SKILLS, GmDeckSkillPanelProc, 0x100}};
        for (const auto& c : children) {
            const FrameId child = Child(c.code);
            ASSERT_TRUE(child) << c.code;
            EXPECT_TRUE(FrameHasClass(child, c.proc)) << c.code;
            EXPECT_EQ(FrameGetStyle(child) & 0xFFFFFF00u, c.style & 0xFFFFFF00u) << c.code;
            EXPECT_EQ(FrameIsShown(child), c.code == GM_DECK_CHILD_SKILLS || !chapter5) << c.code;
        }
        EXPECT_EQ(Coded(Child(GM_DECK_CHILD_CAPTION)), Id(44161));
        EXPECT_TRUE(FrameHasClass(Child(GM_DECK_CHILD_ATTRIB), UiCtlPanelProc));
        uintptr_t init = 1;
        EXPECT_TRUE(GmStandInGetLast(Child(GM_DECK_CHILD_TEMPLATES), 72, &init));
        EXPECT_EQ(init, 0u);
        // Without a roster shown the title names no agent.
        EXPECT_EQ(Title(),
                  chapter5 ? Id(78942) : Nested(51772, Id(35886), Id(901)));
        FrameDestroy(m_builder);
        Turn();
    }
}

// The agent asked for goes to the roster and is shown; the roster's choice switches the
// agent, and every child and the skill bar are told; closing tells the bar 0.
TEST_F(GmDeckTest, AgentSelection) {
    OpenBuilder(HERO);
    uintptr_t asked = 0;
    EXPECT_TRUE(GmStandInGetLast(Child(GM_DECK_CHILD_ROSTER), 72, &asked));
    EXPECT_EQ(asked, HERO);
    EXPECT_EQ(GmDeckGetAgent(m_builder), HERO);
    EXPECT_EQ(g_agentsTold, std::vector<uint32_t>{HERO});
    EXPECT_EQ(Title(), Nested(51772, Id(35886), Id(902)));
    uint32_t queried = 0;
    FrameBroadcast(UI_MSG_DECK_AGENT_QUERY, nullptr, &queried);
    EXPECT_EQ(queried, HERO);

    Notify(Child(GM_DECK_CHILD_ROSTER), 6, reinterpret_cast<const void*>(uintptr_t(PLAYER)));
    EXPECT_EQ(GmDeckGetAgent(m_builder), PLAYER);
    uintptr_t word = 0;
    EXPECT_TRUE(GmStandInGetLast(Child(GM_DECK_CHILD_TEMPLATES), GM_DECK_MSG_AGENT, &word));
    EXPECT_EQ(word, PLAYER);
    const FrameId list = At(m_builder, {GM_DECK_CHILD_SKILLS, GM_DECK_PANEL_CHILD_LIST});
    EXPECT_TRUE(GmStandInGetLast(list, GM_DECK_LIST_MSG_AGENT, &word));
    EXPECT_EQ(word, PLAYER);
    EXPECT_EQ(Title(), Nested(51772, Id(35886), Id(901)));
    // The same agent again changes nothing.
    Notify(Child(GM_DECK_CHILD_ROSTER), 6, reinterpret_cast<const void*>(uintptr_t(PLAYER)));
    EXPECT_EQ(g_agentsTold, (std::vector<uint32_t>{HERO, PLAYER}));

    FrameDestroy(m_builder);
    Turn();
    EXPECT_EQ(g_agentsTold, (std::vector<uint32_t>{HERO, PLAYER, 0}));
}

// The profession list: the player's open secondaries and its own, a hero's every one but
// its primary with the hero's mark; usable only in an outpost with a choice; a choice is
// sent; a change of the agent's professions rebuilds it.
TEST_F(GmDeckTest, ProfessionList) {
    OpenBuilder(PLAYER);
    FrameId list = Child(GM_DECK_CHILD_PROFESSIONS);
    // Player: primary 1, secondary 2, bits 1, 2, 4 (bit 1 is its primary).
    auto values = [&] {
        std::vector<uint32_t> v;
        for (const auto& e : Entries(list))
            v.push_back(e.first);
        return v;
    };
    EXPECT_EQ(values(), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(Selection(list), 0u);
    EXPECT_TRUE(FrameIsEnabled(list));
    Notify(list, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<const void*>(uintptr_t(1)));
    EXPECT_EQ(g_deck.secondaries, (std::vector<std::pair<AgentId, uint32_t>>{{PLAYER, 4}}));

    // The server changes the bits: the list follows, for this agent only.
    g_deck.prof[PLAYER].bits = 0;
    const uint32_t other[3] = {HERO, 0, 0};
    FrameBroadcast(UI_MSG_PROFESSION_BITS, other, nullptr);
    EXPECT_EQ(values(), (std::vector<uint32_t>{2, 4}));
    const uint32_t mine[3] = {PLAYER, 0, 0};
    FrameBroadcast(UI_MSG_PROFESSION_BITS, mine, nullptr);
    EXPECT_EQ(values(), (std::vector<uint32_t>{2}));
    EXPECT_FALSE(FrameIsEnabled(list)) << "no choice";
    g_deck.prof[PLAYER].secondary = 0;
    g_deck.prof[PLAYER].bits = 0b1000;
    FrameBroadcast(UI_MSG_PROFESSION, mine, nullptr);
    EXPECT_EQ(values(), (std::vector<uint32_t>{0, 3}));
    EXPECT_TRUE(FrameIsEnabled(list));

    // A hero: every secondary but its primary (3), whatever its bits.
    Notify(Child(GM_DECK_CHILD_ROSTER), 6, reinterpret_cast<const void*>(uintptr_t(HERO)));
    EXPECT_EQ(values(), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Selection(list), 0u);

    // Not in an outpost: never usable.
    FrameDestroy(m_builder);
    g_deck.map = 1;
    OpenBuilder(HERO);
    list = Child(GM_DECK_CHILD_PROFESSIONS);
    EXPECT_EQ(values().size(), 10u);
    EXPECT_FALSE(FrameIsEnabled(list));
}

// The entries' texts: the primary's name alone for "none", the pair otherwise, and a
// hero's mark by its pool record's flag word (set: text 10, clear: 11); none for the player.
TEST_F(GmDeckTest, ProfessionTexts) {
    const struct {
        AgentId agent;
        uint32_t primary, secondary;
        uint32_t mark;   // 0: none
        bool none;       // entry 0 is "none"
        uint32_t second; // the value of the first pair
    } cases[] = {{HERO, 3, 0, 10, true, 1}, {HERO2, 4, 5, 11, false, 1}, {PLAYER, 1, 2, 0, false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        g_deck.prof[c.agent] = {c.primary, c.secondary, 0b10110};
        OpenBuilder(c.agent);
        const FrameId list = Child(GM_DECK_CHILD_PROFESSIONS);
        g_texts.clear();
        FrameAddClass(list, DeckDropRecorder, 0u);
        const uint32_t word[3] = {c.agent, 0, 0};
        FrameBroadcast(UI_MSG_PROFESSION, word, nullptr);
        ASSERT_GE(g_texts.size(), 2u);
        const std::u16string primary = Id(ConstCharGetProfessionName(c.primary));
        if (c.none) {
            EXPECT_EQ(g_texts[0], Marked(primary, c.mark));
        }
        EXPECT_EQ(g_texts[c.none ? 1 : 0],
                  Marked(Nested(44162, primary, Id(ConstCharGetProfessionName(c.second))), c.mark));
        FrameDestroy(m_builder);
        Turn();
    }
}

// The attribute area: its header counts the agent's unspent and total points (text 3
// without them) and follows their messages; its list opens and closes with flag 11.
TEST_F(GmDeckTest, AttributeArea) {
    g_deck.attrib[PLAYER] = {4, 20};
    g_deck.attrib[HERO] = {0, 7};
    PrefSetFlag(GM_DECK_PREF_ATTRIB_OPEN, 1);
    OpenBuilder(PLAYER);
    const FrameId area = Child(GM_DECK_CHILD_ATTRIB);
    const FrameId header = FrameGetChild(area, GM_DECK_ATTRIB_CHILD_HEADER);
    const FrameId list = FrameGetChild(area, GM_DECK_ATTRIB_CHILD_LIST);
    ASSERT_TRUE(header && list);
    EXPECT_TRUE(FrameHasClass(header, UiCtlGroupHeaderProc));
    EXPECT_TRUE(FrameHasClass(list, GmAttribListProc));
    EXPECT_EQ(FrameGetStyle(list) & 0xFFFFFF00u, 0x1300u);
    EXPECT_TRUE(FrameIsShown(list));
    uintptr_t word = 0;
    EXPECT_TRUE(GmStandInGetLast(list, GM_DECK_MSG_AGENT, &word));
    EXPECT_EQ(word, PLAYER);
    FrameAddClass(header, DeckHeaderRecorder, 0u);
    auto points = [&](uint32_t avail, uint32_t total) {
        const TextParam params[] = {TextParamNumber(1, avail), TextParamNumber(2, total), TEXT_PARAM_END};
        return std::u16string(TextEncodeIdParams(57737, params));
    };
    Notify(Child(GM_DECK_CHILD_ROSTER), 6, reinterpret_cast<const void*>(uintptr_t(HERO)));
    EXPECT_EQ(g_headerNames, std::vector<std::u16string>{points(0, 7)});
    g_deck.attrib[HERO] = {2, 9};
    const uint32_t other[2] = {PLAYER, 3}, mine[2] = {HERO, 2};
    FrameBroadcast(UI_MSG_ATTRIB_POINTS, other, nullptr);
    EXPECT_EQ(g_headerNames.size(), 1u) << "another agent's points";
    FrameBroadcast(UI_MSG_ATTRIB_POINTS_TOTAL, mine, nullptr);
    EXPECT_EQ(g_headerNames.back(), points(2, 9));
    Notify(Child(GM_DECK_CHILD_ROSTER), 6, reinterpret_cast<const void*>(uintptr_t(HERO2)));
    EXPECT_EQ(g_headerNames.back(), Id(3)) << "no attributes";

    // The header closes the list through the preference.
    Notify(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, reinterpret_cast<const void*>(uintptr_t(0)));
    EXPECT_EQ(PrefGetFlag(GM_DECK_PREF_ATTRIB_OPEN), 0u);
    EXPECT_FALSE(FrameIsShown(list));
    uint32_t open = 1;
    FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_GET_OPEN, nullptr, &open);
    EXPECT_EQ(open, 0u);
    PrefSetFlag(GM_DECK_PREF_ATTRIB_OPEN, 1);
    EXPECT_TRUE(FrameIsShown(list));
    // Opening the builder with the area shown clears flag 49.
    FrameDestroy(m_builder);
    PrefSetFlag(GM_DECK_PREF_ATTRIB_SEEN, 1);
    OpenBuilder(PLAYER);
    EXPECT_EQ(PrefGetFlag(GM_DECK_PREF_ATTRIB_SEEN), 0u);
}

// A skill dragged off a bar slot is taken in an outpost (effect 5); a list's skill, other
// drags and game maps are refused.
TEST_F(GmDeckTest, DropsOffTheBar) {
    OpenBuilder(PLAYER);
    auto effect = [&](uint32_t kind, uint32_t hotKey) {
        const GmSkDragRecord record = {5, PLAYER, hotKey};
        uint32_t accept = 0;
        FrameDragMsg drag = {};
        drag.kind = kind;
        drag.data = &record;
        drag.acceptOut = &accept;
        FrameMsgSendToClasses(F(m_builder), FRAME_MSG_DRAG_OVER, &drag, nullptr);
        return accept;
    };
    EXPECT_EQ(effect(MOUSE_OP_DRAG_SKILL, 3), 5u);
    EXPECT_EQ(effect(MOUSE_OP_DRAG_SKILL, CHAR_SKILL_HOTKEYS), 0u);
    EXPECT_EQ(effect(2, 3), 0u);
    g_deck.map = 1;
    EXPECT_EQ(effect(MOUSE_OP_DRAG_SKILL, 3), 0u);
}

// The list holds the fill's skills for the agent shown, titled with its name; an empty
// list shows the notice in its place, which a skill added later does not remove before the
// next refill.
TEST_F(GmDeckTest, FillAndEmptyNotice) {
    g_deck.skills[PLAYER] = {};
    g_deck.skills[HERO] = {11, 12, 11};
    OpenPanel();
    EXPECT_TRUE(PanelChild(GM_DECK_PANEL_CHILD_EMPTY)) << "no agent: empty";
    Show(HERO);
    EXPECT_EQ(g_list.skills, (std::vector<uint32_t>{11, 12, 11}));
    EXPECT_EQ(g_list.title, Nested(44160, Id(902)));
    EXPECT_FALSE(PanelChild(GM_DECK_PANEL_CHILD_EMPTY));
    EXPECT_TRUE(FrameIsShown(List()));

    Show(PLAYER);
    const FrameId notice = PanelChild(GM_DECK_PANEL_CHILD_EMPTY);
    ASSERT_TRUE(notice);
    EXPECT_EQ(Coded(notice), Id(43670));
    EXPECT_TRUE(FrameHasClass(notice, UiCtlTipProc));
    EXPECT_FALSE(FrameIsShown(List())) << "the notice stands instead";
    EXPECT_TRUE(FrameIsShown(notice));

    const uint32_t added[3] = {13, 0, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, added, nullptr);
    EXPECT_EQ(g_list.skills, std::vector<uint32_t>{13});
    EXPECT_EQ(PanelChild(GM_DECK_PANEL_CHILD_EMPTY), notice) << "until the next refill";
    FrameBroadcast(UI_MSG_SKILL_AVAILABLE, nullptr, nullptr); // refill: the fill is empty
    EXPECT_TRUE(PanelChild(GM_DECK_PANEL_CHILD_EMPTY));
    g_deck.skills[PLAYER] = {14};
    FrameBroadcast(UI_MSG_SKILL_AVAILABLE, nullptr, nullptr);
    EXPECT_FALSE(PanelChild(GM_DECK_PANEL_CHILD_EMPTY));
    EXPECT_TRUE(FrameIsShown(List()));
    const uint32_t removed[2] = {14, 0};
    FrameBroadcast(UI_MSG_SKILL_COPY_REMOVED, removed, nullptr);
    EXPECT_TRUE(g_list.skills.empty());

    // An unknown agent's name is text 3.
    Show(STRANGER);
    EXPECT_EQ(g_list.title, Nested(44160, Id(3)));
}

// Which messages refill or add, by the agent shown.
TEST_F(GmDeckTest, MessagesByAgent) {
    g_deck.skills[PLAYER] = {1};
    g_deck.skills[HERO] = {2};
    OpenPanel();
    Show(HERO);
    const size_t base = g_deck.fills.size();
    const uint32_t player[3] = {PLAYER, 0, 0}, hero[3] = {HERO, 0, 0};
    const struct {
        uint32_t msg;
        const void* param;
        size_t fills; // for the hero
    } refills[] = {
        {UI_MSG_SKILL_AVAILABLE, nullptr, 0}, // the player's only
        {UI_MSG_PROFESSION, player, 0},       {UI_MSG_PROFESSION, hero, 1},
        {UI_MSG_SKILL_UNLOCKS, nullptr, 1},   {UI_MSG_SKILL_BAR, hero, 0}, // chapter 5 only
    };
    size_t expected = base;
    for (const auto& r : refills) {
        FrameBroadcast(r.msg, r.param, nullptr);
        expected += r.fills;
        EXPECT_EQ(g_deck.fills.size(), expected) << std::hex << r.msg;
    }
    g_deck.chapter5 = true;
    FrameBroadcast(UI_MSG_SKILL_BAR, hero, nullptr);
    EXPECT_EQ(g_deck.fills.size(), expected + 1);
    g_deck.chapter5 = false;

    const UiMsgSkillUnlocked unlocked = {7, 0};
    FrameBroadcast(UI_MSG_SKILL_UNLOCKED, &unlocked, nullptr);
    const uint32_t added[3] = {8, 0, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, added, nullptr);
    EXPECT_EQ(g_list.skills, (std::vector<uint32_t>{2, 7})) << "a hero takes unlocks only";
    Show(PLAYER);
    FrameBroadcast(UI_MSG_SKILL_UNLOCKED, &unlocked, nullptr);
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, added, nullptr);
    EXPECT_EQ(g_list.skills, (std::vector<uint32_t>{1, 8})) << "the player its inventory only";
    // A skill the server names outside the table is logged, not added.
    const uint32_t bad[3] = {SKILLS, 0, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, bad, nullptr);
    EXPECT_EQ(g_list.skills, (std::vector<uint32_t>{1, 8}));
    EXPECT_NE(Logged().find("outside the skill table"), std::string::npos);
    const uint32_t last[3] = {SKILLS - 1, 0, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, last, nullptr);
    EXPECT_EQ(g_list.skills.size(), 3u);
}

// Each agent's list position is kept in the game-UI context (the player in word 0, the
// heroes after it by their order) and comes back when the agent is shown again.
TEST_F(GmDeckTest, PositionsPerAgent) {
    g_deck.skills[PLAYER] = {1};
    g_deck.skills[HERO] = {2};
    g_deck.skills[HERO2] = {3};
    OpenPanel();
    Show(PLAYER);
    g_list.scroll = 40;
    Show(HERO2);
    g_list.scroll = 70;
    FrameMsgNotify(F(List()), FRAME_NOTIFY_CHILD_DESTROYED, nullptr, nullptr);
    EXPECT_EQ(GmContextGet()->deckBuilderState[2], 70u) << "kept when the list goes";
    g_list.scroll = 75;
    Show(HERO);
    g_list.scroll = 5;
    g_list.restored.clear();
    Show(PLAYER);
    EXPECT_EQ(g_list.restored, std::vector<uint32_t>{40});
    Show(HERO2);
    Show(HERO);
    EXPECT_EQ(g_list.restored, (std::vector<uint32_t>{40, 75, 5}));
    const uint32_t* words = GmContextGet()->deckBuilderState;
    EXPECT_EQ(words[0], 40u);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(words[2], 75u);
    // An agent beyond the seven heroes has no word: nothing stored, nothing restored.
    g_deck.heroIndex[STRANGER] = 7;
    g_list.restored.clear();
    Show(STRANGER);
    EXPECT_TRUE(g_list.restored.empty());
    // The panel going keeps the shown agent's position for the next builder.
    Show(HERO2);
    g_list.scroll = 33;
    FrameDestroy(m_panel);
    Turn();
    EXPECT_EQ(GmContextGet()->deckBuilderState[2], 33u);
}

// Sealed decks: the parameters come from the preferences in a sealed-deck mission (with
// the chat line), a seed message sets 20 skills and every group, the filter message all
// eight.
TEST_F(GmDeckTest, SealedDeckParameters) {
    g_deck.sealedMission = true;
    PrefSetValue(GM_DECK_PREF_SEALED_SEED, 1234);
    PrefSetValue(GM_DECK_PREF_SEALED_COUNT, 30);
    for (uint32_t g = 0; g < 5; ++g)
        PrefSetFlag(GM_DECK_PREF_SEALED_GROUP_FIRST + g, g % 2);
    OpenPanel();
    ASSERT_EQ(g_deck.shown.size(), 1u);
    EXPECT_EQ(g_deck.shown[0].first, 10u);
    EXPECT_EQ(g_deck.shown[0].second, Id(82871));
    Show(PLAYER);
    GmDeckSealed s = g_deck.fills.back();
    EXPECT_EQ(s.seed, 1234u);
    EXPECT_EQ(s.count, 30u);
    EXPECT_EQ((std::vector<uint32_t>{s.groups[0], s.groups[1], s.groups[2], s.groups[3], s.groups[4]}),
              (std::vector<uint32_t>{0, 1, 0, 1, 0}));
    EXPECT_FALSE(s.allProfessions);

    const GmDeckSealedFilterMsg filter = {77, 1000, {1, 0, 0, 0, 1}, 1};
    FrameBroadcast(UI_MSG_SEALED_DECK_FILTER, &filter, nullptr);
    s = g_deck.fills.back();
    EXPECT_EQ(s.seed, 77u);
    EXPECT_EQ(s.count, 1000u);
    EXPECT_EQ(s.groups[0] + s.groups[4], 2);
    EXPECT_EQ(s.groups[1] + s.groups[2] + s.groups[3], 0);
    EXPECT_TRUE(s.allProfessions);

    FrameBroadcast(UI_MSG_SEALED_SEED, reinterpret_cast<const void*>(uintptr_t(99)), nullptr);
    s = g_deck.fills.back();
    EXPECT_EQ(s.seed, 99u);
    EXPECT_EQ(s.count, 20u);
    for (uint8_t g : s.groups)
        EXPECT_EQ(g, 1);
    EXPECT_TRUE(s.allProfessions) << "kept";

    // Outside a sealed-deck mission the preferences are not read.
    FrameDestroy(m_panel);
    g_deck.sealedMission = false;
    g_deck.shown.clear();
    OpenPanel();
    Show(PLAYER);
    EXPECT_EQ(g_deck.fills.back().seed, 0u);
    EXPECT_EQ(g_deck.fills.back().count, 0u);
    EXPECT_TRUE(g_deck.shown.empty());
}

// The notice that skills cannot be changed: outside outposts only, with the chapter's
// text in a chapter-5 mission; flag 12 picks list mode (bar, list, notices) or none.
TEST_F(GmDeckTest, LockedNoticeAndMode) {
    OpenPanel();
    EXPECT_FALSE(PanelChild(GM_DECK_PANEL_CHILD_LOCKED)) << "outpost";
    FrameDestroy(m_panel);
    for (bool chapter5 : {false, true}) {
        g_deck.map = 1;
        g_deck.chapter5 = chapter5;
        OpenPanel();
        const FrameId locked = PanelChild(GM_DECK_PANEL_CHILD_LOCKED);
        ASSERT_TRUE(locked);
        EXPECT_TRUE(FrameHasClass(locked, UiCtlTextShyProc));
        EXPECT_EQ(Coded(locked), Id(chapter5 ? 78941 : 43669));
        FrameDestroy(m_panel);
    }
    g_deck.map = 0;
    g_deck.chapter5 = false;
    g_deck.skills[PLAYER] = {1};
    OpenPanel();
    Show(PLAYER);
    EXPECT_TRUE(FrameIsShown(PanelChild(GM_DECK_PANEL_CHILD_BAR)));
    EXPECT_TRUE(FrameIsShown(List()));
    EXPECT_FALSE(FrameIsShown(PanelChild(GM_DECK_PANEL_CHILD_VIEW)));
    PrefSetFlag(GM_DECK_PREF_LIST_MODE, 0);
    EXPECT_FALSE(FrameIsShown(PanelChild(GM_DECK_PANEL_CHILD_BAR)));
    EXPECT_FALSE(FrameIsShown(List()));
    EXPECT_TRUE(FrameIsShown(PanelChild(GM_DECK_PANEL_CHILD_VIEW)));
    PrefSetFlag(GM_DECK_PREF_LIST_MODE, 1);
    EXPECT_TRUE(FrameIsShown(List()));
    // The list lets skills be dragged only in an outpost.
    uint32_t can = 0;
    FrameNotifyParent(List(), GM_DECK_LIST_NOTIFY_CAN_DRAG, nullptr, &can);
    EXPECT_EQ(can, 1u);
    g_deck.map = 1;
    can = 0;
    FrameNotifyParent(List(), GM_DECK_LIST_NOTIFY_CAN_DRAG, nullptr, &can);
    EXPECT_EQ(can, 0u);
}

// A refill of 1,000 skills into the list within one 11.1-ms frame.
TEST_F(GmDeckTest, ThousandSkillsRefillInAFrame) {
    for (uint32_t i = 0; i < 1000; ++i)
        g_deck.skills[PLAYER].push_back(1 + i);
    OpenPanel();
    const auto start = std::chrono::steady_clock::now();
    Show(PLAYER);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(g_list.skills.size(), 1000u);
    std::printf("GmDeck: panel refill of 1000 skills %.3f ms\n", ms);
    EXPECT_LT(ms, 11.1);
}

// Over the real character client: the profession list's open secondaries are the bits the
// server sent for them (message 0xb5), not the profession record's flag word.
class GmDeckClientTest : public UiKitTest {
protected:
    void SetUp() override {
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        UiKitTest::SetUp();
    }
};

TEST_F(GmDeckClientTest, OpenSecondariesAreTheServersBits) {
    ProfessionSet(PLAYER, 1, 2, 1);
    OnProfessionSecondaryBits(PLAYER, 0b10100);
    EXPECT_EQ(GmDeckProfessionMask(PLAYER), 0b10100u);
    OnProfessionSecondaryBits(PLAYER, 0);
    EXPECT_EQ(GmDeckProfessionMask(PLAYER), 0u);
}

// The toggle: a check button with its own image list, 64 x 12, checked while the
// descriptions show; clicking it flips flag preference 12 and the preference sets it back.
TEST_F(GmDeckTest, ModeToggle) {
    OpenPanel();
    const FrameId toggle = PanelChild(GM_DECK_PANEL_CHILD_TOGGLE);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(FrameHasClass(toggle, GmDeckToggleProc));
    EXPECT_EQ(FrameGetStyle(toggle) & 0x18000u, 0x18000u);
    EXPECT_TRUE(GmDeckToggleTestGetImageList());
    const Coord2f size = FrameMeasure(toggle, {500, 500});
    EXPECT_EQ(size.x, 64.0f);
    EXPECT_EQ(size.y, 12.0f);
    const auto checked = [&] {
        uintptr_t on = 9;
        FrameSendMessage(toggle, CTL_BTN_MSG_GET_CHECK, nullptr, &on);
        return on;
    };
    EXPECT_EQ(checked(), 0u) << "list mode";
    FrameNotifyParent(toggle, FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_EQ(PrefGetFlag(GM_DECK_PREF_LIST_MODE), 0u);
    EXPECT_EQ(checked(), 1u);
    EXPECT_TRUE(FrameIsShown(PanelChild(GM_DECK_PANEL_CHILD_VIEW)));
    PrefSetFlag(GM_DECK_PREF_LIST_MODE, 1);
    EXPECT_EQ(checked(), 0u);
    FrameDestroy(m_panel);
    PrefSetFlag(GM_DECK_PREF_LIST_MODE, 0);
    OpenPanel();
    uintptr_t on = 0;
    FrameSendMessage(PanelChild(GM_DECK_PANEL_CHILD_TOGGLE), CTL_BTN_MSG_GET_CHECK, nullptr, &on);
    EXPECT_EQ(on, 1u) << "made checked in description mode";
}

// The description page shows hot keys 7..0 of the panel's agent: a skill's name and
// description, or the empty-slot text (the chapter-5 one in such missions); a click on
// a text's anchor 1 turns the list on.
TEST_F(GmDeckTest, DescriptionPage) {
    OpenPanel();
    const FrameId page = CtlViewGetPageFrame(PanelChild(GM_DECK_PANEL_CHILD_VIEW));
    ASSERT_TRUE(page);
    EXPECT_TRUE(FrameHasClass(page, GmDeckDescPageProc));
    for (int32_t code = 0; code < 16; ++code) {
        const FrameId child = FrameGetChild(page, code);
        ASSERT_TRUE(child) << code;
        EXPECT_TRUE(FrameHasClass(child, code < 8 ? GmCtlSkImageProc : CtlTextMlProc)) << code;
        EXPECT_EQ(FrameGetStyle(child) & 0x300u, 0x300u) << code;
    }
    const auto literal = [](TextWordArray* out, const char16_t* text) {
        const TextParam params[] = {TextParamText(7, text), TEXT_PARAM_END};
        TextAppendIdParams(out, 8, params);
    };
    const auto empty = [&](uint32_t id) {
        TextWordArray out;
        literal(&out, u"<c=#B0B0B0>");
        TextAppendId(&out, id);
        literal(&out, u"</c>");
        return std::u16string(out.Ptr());
    };
    const auto text = [&](uint32_t slot) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(page, int32_t(8 + slot)), &coded);
        return std::u16string(coded.Count() ? coded.Ptr() : u"");
    };
    EXPECT_EQ(text(0), empty(58888)) << "no agent";
    // A skill without a title, so that its rank is its attribute's.
    uint32_t skill = 1;
    while (GmSkGetTitle(*ConstSkillGetData(skill)) != 48)
        ++skill;
    g_deck.hotKeys[PLAYER] = {{3, skill}};
    Show(PLAYER);
    TextWordArray name;
    literal(&name, u"<c=@Label>");
    TextAppendId(&name, ConstSkillGetData(skill)->name);
    literal(&name, u"</c>");
    const std::u16string description = GmSkGetDescription(skill, GmSkGetRank(skill, PLAYER));
    const TextParam nested[] = {TextParamText(10, name.Ptr()), TextParamText(11, description.c_str()),
                                TEXT_PARAM_END};
    TextWordArray full;
    literal(&full, u"<c=#B0B0B0>");
    TextAppendIdParams(&full, 58889, nested);
    literal(&full, u"</c>");
    EXPECT_EQ(text(3), std::u16string(full.Ptr()));
    for (uint32_t slot : {0u, 2u, 4u, 7u})
        EXPECT_EQ(text(slot), empty(58888)) << slot;
    // A bar change of another agent leaves the page; of its own, the page shows it again.
    g_deck.hotKeys[PLAYER] = {};
    g_deck.chapter5 = true;
    const uint32_t other[1] = {HERO};
    FrameBroadcast(UI_MSG_SKILL_BAR, other, nullptr);
    EXPECT_NE(text(3), empty(78940));
    const uint32_t own[1] = {PLAYER};
    FrameBroadcast(UI_MSG_SKILL_BAR, own, nullptr);
    EXPECT_EQ(text(3), empty(78940));
    PrefSetFlag(GM_DECK_PREF_LIST_MODE, 0);
    FrameNotifyParent(FrameGetChild(page, 9), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED,
                      reinterpret_cast<void*>(uintptr_t(2)), nullptr);
    EXPECT_EQ(PrefGetFlag(GM_DECK_PREF_LIST_MODE), 0u) << "another anchor";
    FrameNotifyParent(FrameGetChild(page, 9), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED,
                      reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(PrefGetFlag(GM_DECK_PREF_LIST_MODE), 1u);
}
