// The hero command bar: children, title and agent changes, the AI-mode buttons' images,
// tooltips and presses, the target button's enable rules, texts, images and presses, the
// layout, and the server's data it refuses.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Ui/Game/GmHeroCommander.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmAgentCommander.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"
#include "Kv/Ui/Game/SkillBar/GmEffect.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// HERO and OTHER are agents the bar can show; the rest are possible targets, except BUNDLE, which
// only appears as the agent a hero is linked to. GONE is left out of the valid set on purpose, so
// it stands for a target that has already left.
constexpr AgentId HERO = 20, OTHER = 21, FOE = 50, FRIEND = 51, OBJECT = 52, GONE = 53, PREY = 54,
                  BUNDLE = 77;
// The hero id is the key of the roster and is not the agent id: agent 20 is hero 5, and the log
// lines name one or the other.
constexpr uint32_t HERO_ID = 5;

// The client state the bar sees through its call table. A test writes the fields and then sends
// the message that makes the bar read them again; what the bar orders comes back as lines in sent.
// An agent with no entry in a map gets the default of the matching call below.
struct GmCmdWorld {
    std::map<AgentId, HeroActivated> heroes;
    // Hero id to place, counted from 0; the title shows the place plus one.
    std::map<uint32_t, uint32_t> roster;
    std::map<AgentId, std::u16string> names, professions;
    std::map<AgentId, AgentId> linked;
    std::u16string itemName;
    std::set<AgentId> valid;
    std::map<AgentId, uint32_t> types, allegiances;
    // The controlled agent starts as 1, which is not HERO, so a press on a bundle carrier takes
    // the hero's branch until a test changes this.
    AgentId target = 0, controlled = 1;
    // 1 stands for an explorable area; with 0 the target button stays disabled whatever else is
    // set.
    uint32_t map = 1;
    std::vector<std::string> sent;
};
// Global because the calls below are lambdas without captures and can reach only static state.
// SetUp assigns a fresh world before each test.
GmCmdWorld g_cmd;

// The pointer returned points into the map's own string, so it holds only until that entry is
// changed or erased. An agent without an entry gives null.
template <class M> const char16_t* GmCmdText(const M& map, AgentId agent) {
    auto it = map.find(agent);
    return it == map.end() ? nullptr : it->second.c_str();
}

// Filled by position, so the order of the lambdas must follow the order of the members. Some
// neighbours have the same signature, such as names and professions, and would still compile if
// swapped.
const GmAgentCommanderCalls s_gmCmdTestCalls = {
    [](AgentId agent) -> const HeroActivated* {
        // Hands out the entry itself and not a copy, so a test that edits aiMode or targetAgent in
        // the map changes what the bar reads next.
        auto it = g_cmd.heroes.find(agent);
        return it == g_cmd.heroes.end() ? nullptr : &it->second;
    },
    [](uint32_t hero) {
        auto it = g_cmd.roster.find(hero);
        // The unknown value makes the bar fall back to the title without a number, text 44155.
        return it == g_cmd.roster.end() ? GM_HERO_COMMANDER_ROSTER_UNKNOWN : it->second;
    },
    [](AgentId agent) { return GmCmdText(g_cmd.names, agent); },
    [](AgentId agent) { return GmCmdText(g_cmd.professions, agent); },
    [](AgentId agent) { return g_cmd.valid.count(agent) != 0; },
    [](AgentId agent) {
        // Agents count as characters unless listed, so OBJECT alone needs an entry.
        auto it = g_cmd.types.find(agent);
        return it == g_cmd.types.end() ? GM_AGENT_STATUS_AGENT_CHARACTER : it->second;
    },
    [](AgentId agent) {
        auto it = g_cmd.allegiances.find(agent);
        // Allegiance 1 is also FRIEND's, so an agent nobody listed is not hostile.
        return it == g_cmd.allegiances.end() ? 1u : it->second;
    },
    [] { return g_cmd.target; },
    [] { return g_cmd.map; },
    [](AgentId agent) {
        auto it = g_cmd.linked.find(agent);
        return it == g_cmd.linked.end() ? AgentId(0) : it->second;
    },
    [](AgentId linked) -> const char16_t* {
        // Asked with the linked agent, not with its carrier: the item's name comes back for BUNDLE
        // alone, and null once itemName is empty.
        return linked == BUNDLE && !g_cmd.itemName.empty() ? g_cmd.itemName.c_str() : nullptr;
    },
    [] { return g_cmd.controlled; },
    [](AgentId agent, uint32_t mode) {
        // Orders are kept as text in one list, so a single comparison checks their kind, their
        // arguments and their order.
        g_cmd.sent.push_back("mode " + std::to_string(agent) + " " + std::to_string(mode));
    },
    [](AgentId agent, AgentId target) {
        g_cmd.sent.push_back("target " + std::to_string(agent) + " " + std::to_string(target));
    },
    [](AgentId agent) { g_cmd.sent.push_back("linked " + std::to_string(agent)); },
    [] { g_cmd.sent.push_back("controlled link"); },
};

// One thing the recorder heard: for a notification the word is its notify id, for a broadcast it
// is the first 32-bit word of the data, here the agent.
struct CmdSeen {
    uint32_t msg, word;
    bool operator==(const CmdSeen& o) const { return msg == o.msg && word == o.word; }
};
std::vector<CmdSeen> g_cmdSeen;

// The bars' parent, and the listener of their broadcasts.
int GmCmdRecorderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && param) {
        // The bar's own notifications, not the frame system's.
        const uint32_t id = static_cast<const FrameNotifyMsg*>(param)->notifyId;
        // The bar sends 7 when it is created and 6 when it is closed.
        if (id == 6 || id == 7)
            g_cmdSeen.push_back({FRAME_MSG_NOTIFY, id});
    }
    // Any message in this range that reaches the recorder must carry at least one 32-bit word, as
    // it is read without looking at the id. A message without data is skipped.
    if (hdr->msgId >= 0x10000000 && param)
        g_cmdSeen.push_back({hdr->msgId, *static_cast<const uint32_t*>(param)});
    // The default handling runs for recorded messages too, so listening changes nothing for the
    // frame.
    return FrameDefProc(hdr, param, result);
}

// Use it inside the CmdCoded call: a temporary text then lives until the whole expression,
// encoding included, is done.
TextParam CmdN(uint32_t kind, const std::u16string& coded) {
    return TextParamText(kind, coded.c_str());
}

// Builds the expected coded text. The parameters go over as a bare pointer with no count, so the
// end mark is added here and callers must not add their own.
std::u16string CmdCoded(uint32_t id, std::initializer_list<TextParam> params) {
    std::vector<TextParam> list(params);
    list.push_back(TEXT_PARAM_END);
    return TextEncodeIdParams(id, list.data());
}

} // namespace

// The bar itself reads the fake world, while its children read real character and party contexts.
// The bar is created under the recorder, so its notifications to the parent and its broadcasts
// land in one list, in the order they were sent.
class GmAgentCommanderTest : public UiKitTest {
protected:
    void SetUp() override {
        // The effect, skill and status children read the real clients.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_PARTY_CLI, PartyCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_PARTY_CLI, PartyCliContextDestroy);
        UiKitTest::SetUp();
        g_cmd = GmCmdWorld{};
        // The 1 is the AI mode and the last value the hero's target, none at first.
        g_cmd.heroes[HERO] = {HERO_ID, HERO, 0, 1, {}, 0};
        // Place 2, so the title's number is 3.
        g_cmd.roster[HERO_ID] = 2;
        // Names are coded texts: text ids stand for them.
        g_cmd.names = {{HERO, Id(901)},   {OTHER, Id(902)}, {FOE, Id(903)},
                       {FRIEND, Id(904)}, {PREY, Id(905)},  {OBJECT, Id(906)}};
        g_cmd.professions = {{HERO, Id(911)}, {OTHER, Id(912)}};
        g_cmd.itemName = Id(921);
        g_cmd.valid = {HERO, OTHER, FOE, FRIEND, OBJECT, PREY};
        // OBJECT gets FOE's allegiance below but another type, so where the button refuses it, the
        // type is what decides.
        g_cmd.types[OBJECT] = 0x200;
        g_cmd.allegiances = {{FOE, 3}, {PREY, 2}, {FRIEND, 1}, {OBJECT, 3}};
        g_cmdSeen.clear();
        GmAgentCommanderTestSetCalls(&s_gmCmdTestCalls);
        m_recorder = FrameCreate(m_parent, 0, 0, GmCmdRecorderProc, nullptr, nullptr);
        FrameSetRect(m_recorder, {0, 0}, {1024, 768});
        for (uint32_t msg : {UI_MSG_COMMANDER_CLOSED, UI_MSG_COMMANDER_AGENT})
            FrameSubscribe(m_recorder, msg);
    }
    // The bar goes first, while its parent and the fake calls are still there. It may already be
    // gone, since some tests destroy or close it themselves.
    void TearDown() override {
        if (FrameIsValid(m_bar))
            FrameDestroy(m_bar);
        FrameDestroy(m_recorder);
        GmStandInTestReset();
        GmAgentCommanderTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // Agent 0 opens the bar without setting an agent, for the tests that look at its state before
    // the first one. The bar must not be left open from an earlier call, as m_bar keeps only the
    // last.
    FrameId Open(AgentId agent = HERO, Coord2f size = {400, 100}) {
        m_bar = FrameCreate(m_recorder, 0, 20, GmAgentCommanderFrameProc, nullptr, nullptr);
        FrameSetRect(m_bar, {100, 300}, size);
        if (agent)
            SetAgent(agent);
        Turn();
        return m_bar;
    }
    void SetAgent(AgentId agent) {
        // The agent id travels in the pointer value itself; nothing is pointed to.
        FrameSendMessage(m_bar, GM_COMMANDER_MSG_SET_AGENT,
                         reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_bar, code); }
    FrameId Target() const { return Child(GM_COMMANDER_CHILD_TARGET); }
    // Goes straight to the button's classes, so no cursor position or hit test is involved. Button
    // 0 is the left one.
    void Press(FrameId button, int32_t which = 0) {
        FrameMouseMsg msg = {};
        msg.button = which;
        FrameMsgSendToClasses(F(button), FRAME_MSG_MOUSE_DOWN, &msg, nullptr);
    }
    // The image a button drew at its repaint (~0: none).
    uint32_t Image(FrameId button) {
        // Old records are dropped and the content cleared to force a repaint; of the images drawn
        // on layer 0 in that turn, the last one counts.
        g_uiCtlRecords.clear();
        FrameContentClear(button);
        Turn();
        uint32_t image = ~0u;
        for (const UiCtlTestRecord& r : g_uiCtlRecords)
            if (r.kind == UI_CTL_CONTENT_IMAGE && r.frameId == button && r.layer == 0)
                image = r.index;
        return image;
    }
    std::u16string Title() {
        Decode();
        return FrameGetTitle(m_bar);
    }
    // Returns the text still coded, to be compared with Id or CmdCoded. The local struct mirrors
    // the start of the record the tip keeps, and the cast depends on its three fields staying in
    // that order.
    static std::u16string TipOf(FrameId frame) {
        if (!FrameHasTip(frame))
            return u"(none)";
        struct View {
            uint32_t style;
            FrameProc proc;
            const char16_t* record;
        };
        return reinterpret_cast<const View*>(F(frame)->tip.m_record)->record;
    }
    // The message carries no target: the bar asks its calls again, so g_cmd must be changed first.
    // Tests also use it as a general refresh of the target button.
    void TargetChanged() { FrameBroadcast(UI_MSG_TARGET_CHANGED, nullptr, nullptr); }
    FrameId m_bar = 0;
    FrameId m_recorder = 0;
};

TEST_F(GmAgentCommanderTest, ChildrenAndStyles) {
    for (uint32_t map : {1u, 0u}) {
        // Set before the bar opens, as the skill bar's style depends on it: 0x14100 in an
        // explorable area, with 0x2000 added elsewhere.
        g_cmd.map = map;
        Open(0);
        const struct {
            int32_t code;
            FrameProc proc;
            uint32_t style;
        } children[] = {{0, GmAgentCommanderAiModeProc, 0x100},
                        {1, GmAgentCommanderAiModeProc, 0x100},
                        {2, GmAgentCommanderAiModeProc, 0x100},
                        {3, GmAgentDollProc, 0x2000},
                        {4, GmEffectFrameProc, 0x4100},
                        {5, GmSkBarFrameProc, map == 1 ? 0x14100u : 0x16100u},
                        {6, GmAgentStatusFrameProc, 0x90100},
                        {7, GmAgentStatusFrameProc, 0xA0100},
                        {8, GmAgentCommanderTargetProc, 0x100},
                        {9, GmEffectFrameProc, 0x6100}};
        for (const auto& c : children) {
            const FrameId child = Child(c.code);
            ASSERT_TRUE(child) << c.code;
            EXPECT_TRUE(FrameHasClass(child, c.proc)) << c.code;
            // The low eight bits are left out of the comparison on both sides.
            EXPECT_EQ(FrameGetStyle(child) & 0xFFFFFF00u, c.style & 0xFFFFFF00u) << c.code;
        }
        EXPECT_EQ(GmStandInGetCount(Child(3), 89), 1u);
        // With no agent set there is only the creation notice and no broadcast about an agent.
        EXPECT_EQ(g_cmdSeen, (std::vector<CmdSeen>{{FRAME_MSG_NOTIFY, 7}})) << "created";
        for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
            EXPECT_EQ(TipOf(Child(int32_t(mode))), Id(44156 + mode));
        FrameDestroy(m_bar);
        Turn();
        g_cmdSeen.clear();
    }
}

TEST_F(GmAgentCommanderTest, SettingTheAgentTitlesAndTellsOnlyOnChange) {
    Open(0);
    g_cmdSeen.clear();
    SetAgent(HERO);
    EXPECT_EQ(Title(),
              CmdCoded(50497, {TextParamNumber(1, 3), CmdN(10, Id(911)), CmdN(11, Id(901))}));
    uintptr_t word = 0;
    ASSERT_TRUE(GmStandInGetLast(Child(3), 85, &word));
    EXPECT_EQ(word, HERO);
    EXPECT_EQ(GmStandInGetCount(Child(3), 91), 1u);
    EXPECT_EQ(g_cmdSeen, (std::vector<CmdSeen>{{UI_MSG_COMMANDER_AGENT, HERO}}));

    // The same agent again: nothing changes, nothing is told.
    FrameSetTitle(m_bar, Id(5).c_str());
    // The title was just overwritten with text 5 as a marker, so a needless retitle would show.
    SetAgent(HERO);
    EXPECT_EQ(Title(), Id(5));
    EXPECT_EQ(GmStandInGetCount(Child(3), 85), 1u);
    EXPECT_EQ(g_cmdSeen.size(), 1u);

    // An agent that is no activated hero: text 44155.
    SetAgent(OTHER);
    // OTHER has no entry among the heroes, so there is no place to number and the title has only
    // profession and name.
    EXPECT_EQ(Title(), CmdCoded(44155, {CmdN(10, Id(912)), CmdN(11, Id(902))}));
    EXPECT_EQ(g_cmdSeen.back(), (CmdSeen{UI_MSG_COMMANDER_AGENT, OTHER}));

    // Level, profession and number changes of its own agent title it again.
    SetAgent(HERO);
    const uint32_t msgs[] = {0x10000014, 0x1000001D, 0x1000001E, 0x10000184};
    for (uint32_t msg : msgs) {
        FrameSetTitle(m_bar, Id(5).c_str());
        // The first word names the agent. The marker title survives OTHER's message and is
        // replaced on HERO's.
        const uint32_t other[3] = {OTHER, 0, 0}, own[3] = {HERO, 0, 0};
        FrameBroadcast(msg, other, nullptr);
        EXPECT_EQ(Title(), Id(5)) << std::hex << msg;
        // The place changes from 2 to 0, so the new title must read 1: it is built from the
        // current roster and not from a kept number.
        g_cmd.roster[HERO_ID] = 0;
        FrameBroadcast(msg, own, nullptr);
        EXPECT_EQ(Title(),
                  CmdCoded(50497, {TextParamNumber(1, 1), CmdN(10, Id(911)), CmdN(11, Id(901))}))
            << std::hex << msg;
    }

    // The query names the agent shown; closing tells everyone and the parent.
    uint32_t open = 0;
    const uint32_t other[1] = {OTHER}, own[1] = {HERO};
    // The result stays as the caller set it when another agent is asked for.
    FrameBroadcast(UI_MSG_COMMANDER_QUERY, other, &open);
    EXPECT_EQ(open, 0u);
    FrameBroadcast(UI_MSG_COMMANDER_QUERY, own, &open);
    EXPECT_EQ(open, 1u);
    g_cmdSeen.clear();
    FrameClose(m_bar);
    EXPECT_EQ(g_cmdSeen,
              (std::vector<CmdSeen>{{UI_MSG_COMMANDER_CLOSED, HERO}, {FRAME_MSG_NOTIFY, 6}}));
}

// The hero's place not told yet, names that are no coded text: logged or shown as 704.
TEST_F(GmAgentCommanderTest, ServerDataOutsideTheRules) {
    // Without a place even an activated hero gets the plain title 44155, and the uncoded name is
    // replaced by text 704.
    g_cmd.roster.clear();
    g_cmd.names[HERO] = u"Koss";
    Open();
    EXPECT_EQ(Title(), CmdCoded(44155, {CmdN(10, Id(911)), CmdN(11, Id(704))}));
    EXPECT_NE(Logged().find("hero 5 has no commander"), std::string::npos);
    // A press on a target button whose hero left the table: logged, nothing sent.
    g_cmd.heroes.clear();
    // The bar still shows agent 20; the press looks the hero up again and finds none.
    Press(Target());
    EXPECT_TRUE(g_cmd.sent.empty());
    EXPECT_NE(Logged().find("agent 20 is no hero"), std::string::npos);
}

TEST_F(GmAgentCommanderTest, AiModeButtons) {
    Open();
    // Image 2 x mode + 1 for the hero's mode (1).
    EXPECT_EQ(Image(Child(0)), 0u);
    // The lit button is 2 x 1 + 1 = 3; the two others draw 2 x mode, so 0 and 4.
    EXPECT_EQ(Image(Child(1)), 3u);
    EXPECT_EQ(Image(Child(2)), 4u);
    // The world changes first and the messages follow. Button 2 is the one to watch, as its image
    // would go from 4 to 5.
    g_cmd.heroes[HERO].aiMode = 2;
    g_uiCtlRecords.clear();
    HeroActivated copy = g_cmd.heroes[HERO];
    copy.agent = OTHER; // another hero's change: no redraw
    FrameBroadcast(UI_MSG_HERO_AI_MODE, &copy, nullptr);
    Turn();
    bool redrawn = false;
    for (const UiCtlTestRecord& r : g_uiCtlRecords)
        redrawn |= r.frameId == Child(2);
    EXPECT_FALSE(redrawn);
    FrameBroadcast(UI_MSG_HERO_AI_MODE, &g_cmd.heroes[HERO], nullptr);
    Turn();
    for (const UiCtlTestRecord& r : g_uiCtlRecords) {
        if (r.frameId == Child(2) && r.layer == 0) {
            EXPECT_EQ(r.index, 5u);
        }
    }

    // Hover: the highlight over the square at the centre.
    g_uiCtlRecords.clear();
    FrameMsgSendToClasses(F(Child(1)), FRAME_MSG_HOVER, &g_cmd, nullptr);
    Turn();
    bool highlight = false;
    for (const UiCtlTestRecord& r : g_uiCtlRecords)
        if (r.frameId == Child(1) && r.art == GM_COMMANDER_HIGHLIGHT_ART) {
            highlight = r.layer == 5;
            EXPECT_EQ(r.rect.x1 - r.rect.x0, 32.0f);
        }
    EXPECT_TRUE(highlight);

    Press(Child(1));
    Press(Child(2), 1); // not the left button
    // One line for two presses. The hero's mode is 2 by now, so the press on button 1 asks for a
    // real change.
    EXPECT_EQ(g_cmd.sent, (std::vector<std::string>{"mode 20 1"}));
    // An agent that is no activated hero: nothing is sent.
    SetAgent(OTHER);
    g_cmd.sent.clear();
    for (int32_t mode = 0; mode < 3; ++mode)
        Press(Child(mode));
    EXPECT_TRUE(g_cmd.sent.empty());
}

// Enabled only in explorable areas for an activated hero that carries a bundle, has a
// target, or whose player targets a hostile character.
TEST_F(GmAgentCommanderTest, TargetButtonEnableRules) {
    Open();
    // FOE (allegiance 3) and PREY (2) count as hostile, FRIEND (1) does not. The row with map 0
    // has a hostile target, a hero target and a bundle all at once and is still disabled.
    const struct {
        uint32_t map;
        AgentId agent, playerTarget, heroTarget, linked;
        bool enabled;
    } cases[] = {
        {1, HERO, FOE, 0, 0, true},          {1, HERO, PREY, 0, 0, true},
        {1, HERO, FRIEND, 0, 0, false},      {1, HERO, OBJECT, 0, 0, false},
        {1, HERO, GONE, 0, 0, false},        {1, HERO, 0, 0, 0, false},
        {1, HERO, 0, PREY, 0, true},         {1, HERO, 0, 0, BUNDLE, true},
        {0, HERO, FOE, PREY, BUNDLE, false}, {1, OTHER, FOE, 0, 0, false},
    };
    for (const auto& c : cases) {
        g_cmd.map = c.map;
        g_cmd.target = c.playerTarget;
        g_cmd.heroes[HERO].targetAgent = c.heroTarget;
        g_cmd.linked.clear();
        if (c.linked)
            g_cmd.linked[c.agent] = c.linked;
        // Setting the agent already shown does nothing, and most rows keep HERO, so the broadcast
        // after it is what makes the button read the new row.
        SetAgent(c.agent);
        TargetChanged();
        EXPECT_EQ(FrameIsEnabled(Target()), c.enabled)
            << c.map << " " << c.agent << " " << c.playerTarget << " " << c.heroTarget;
        EXPECT_EQ(Image(Target()),
                  GmCommanderTargetImage(c.enabled, c.linked != 0, c.heroTarget != 0));
    }
    // Each of the messages that name the agent refreshes the button.
    SetAgent(HERO);
    // Back to a state with no reason to be enabled, so each message below has a visible effect.
    g_cmd.map = 1;
    g_cmd.target = 0;
    g_cmd.linked.clear();
    g_cmd.heroes[HERO].targetAgent = 0;
    TargetChanged();
    ASSERT_FALSE(FrameIsEnabled(Target()));
    // The bundle is in place before either message: OTHER's leaves the button disabled though the
    // data would enable it, HERO's lets it catch up.
    g_cmd.linked[HERO] = BUNDLE;
    const uint32_t other[2] = {OTHER, BUNDLE}, own[2] = {HERO, BUNDLE};
    FrameBroadcast(UI_MSG_EQUIP_BUNDLE, other, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Target()));
    FrameBroadcast(UI_MSG_EQUIP_BUNDLE, own, nullptr);
    EXPECT_TRUE(FrameIsEnabled(Target()));
    g_cmd.linked.clear();
    FrameBroadcast(UI_MSG_EQUIP_BUNDLE_GONE, own, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Target()));
    g_cmd.heroes[HERO].targetAgent = PREY;
    // Same data but another agent's name on it, so only the agent check can hold the button back.
    HeroActivated copy = g_cmd.heroes[HERO];
    copy.agent = OTHER;
    FrameBroadcast(UI_MSG_HERO_TARGET, &copy, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Target()));
    FrameBroadcast(UI_MSG_HERO_TARGET, &g_cmd.heroes[HERO], nullptr);
    EXPECT_TRUE(FrameIsEnabled(Target()));
}

TEST_F(GmAgentCommanderTest, TargetButtonTexts) {
    Open();
    // Changing g_cmd does not rebuild the tooltip, so each reading refreshes the button first.
    const auto tip = [&] {
        TargetChanged();
        return TipOf(Target());
    };
    EXPECT_EQ(tip(), CmdCoded(56287, {CmdN(10, Id(901))}));
    // A friendly target reads the same as none.
    g_cmd.target = FRIEND;
    EXPECT_EQ(tip(), CmdCoded(56287, {CmdN(10, Id(901))}));
    g_cmd.target = FOE;
    EXPECT_EQ(tip(), CmdCoded(56285, {CmdN(10, Id(901)), CmdN(11, Id(903))}));
    // The hero's own target wins over the player's: FOE is still targeted, yet the text names
    // PREY.
    g_cmd.heroes[HERO].targetAgent = PREY;
    EXPECT_EQ(tip(), CmdCoded(56286, {CmdN(10, Id(901)), CmdN(11, Id(905))}));
    g_cmd.heroes[HERO].targetAgent = OBJECT; // no character: text 704
    EXPECT_EQ(tip(), CmdCoded(56286, {CmdN(10, Id(901)), CmdN(11, Id(704))}));
    // Outside explorable areas the text no longer names a target, though the hero still has one.
    g_cmd.map = 0;
    EXPECT_EQ(tip(), CmdCoded(56288, {CmdN(10, Id(901))}));
    // A bundle comes before everything else, even with map 0, and the text names the item.
    g_cmd.linked[HERO] = BUNDLE;
    EXPECT_EQ(tip(), CmdCoded(57912, {CmdN(10, Id(901)), CmdN(11, Id(921))}));
    g_cmd.heroes.clear();
    EXPECT_EQ(tip(), u"(none)");

    // The target's view coming: the tooltip alone is refreshed.
    g_cmd.heroes[HERO] = {HERO_ID, HERO, 0, 1, {}, PREY};
    g_cmd.linked.clear();
    g_cmd.map = 1;
    g_cmd.names[PREY] = Id(931);
    const uint32_t created[1] = {PREY};
    // No target change is sent here: this message, naming PREY, must bring in the new name 931 by
    // itself.
    FrameBroadcast(0x10000007, created, nullptr);
    EXPECT_EQ(TipOf(Target()), CmdCoded(56286, {CmdN(10, Id(901)), CmdN(11, Id(931))}));
}

TEST_F(GmAgentCommanderTest, TargetButtonPresses) {
    Open();
    g_cmd.target = FOE;
    TargetChanged();
    Press(Target()); // no target: the player's
    // No refresh is sent from here on; the press itself reads the hero's current state.
    g_cmd.heroes[HERO].targetAgent = FOE;
    Press(Target()); // a target: cleared
    Press(Target(), 1);
    g_cmd.linked[HERO] = BUNDLE;
    Press(Target()); // a linked agent that is not the controlled one
    // The hero still has both a target and a bundle. The bundle decides, and being the controlled
    // agent turns the order into the one without an agent.
    g_cmd.controlled = HERO;
    Press(Target());
    EXPECT_EQ(g_cmd.sent, (std::vector<std::string>{"target 20 50", "target 20 0", "linked 20",
                                                    "controlled link"}));
}

// 400 x 100: the target button and the skill bar on the top row; the portrait, the buttons
// from the right and the two status bars below; the effect rows above the bar.
TEST_F(GmAgentCommanderTest, Layout) {
    Open(HERO, {400, 100});
    Turn();
    const Rect2f own = FrameRectOf(m_bar);
    // Position and size relative to the bar, so its place at 100, 300 drops out.
    const auto rel = [&](int32_t code) {
        const Rect2f r = FrameRectOf(Child(code));
        return std::vector<float>{r.x0 - own.x0, r.y0 - own.y0, r.x1 - r.x0, r.y1 - r.y0};
    };
    // y runs upwards: 68 = 100 - 32 puts the button against the bar's upper edge.
    EXPECT_EQ(rel(8), (std::vector<float>{0, 68, 32, 32}));
    const std::vector<float> skills = rel(5);
    EXPECT_EQ(skills[0], 32);
    EXPECT_EQ(skills[1] + skills[3], 100);
    // The top row is as high as the skill bar but never lower than the 32 of the target button.
    const float row = std::max(32.0f, skills[3]);
    const float top = 100 - row - 3; // the portrait's side
    EXPECT_EQ(rel(3), (std::vector<float>{3, 0, top, top}));
    // The buttons keep 4 free below and above. With a row of 32, top is 100 - 32 - 3 = 65 and b is
    // 57, so the buttons start at 343, 286 and 229.
    const float b = top - 4 - 4;
    EXPECT_EQ(rel(2), (std::vector<float>{400 - b, 4, b, b}));
    EXPECT_EQ(rel(1), (std::vector<float>{400 - 2 * b, 4, b, b}));
    EXPECT_EQ(rel(0), (std::vector<float>{400 - 3 * b, 4, b, b}));
    // The status bars fill what is left between portrait and buttons. With a row of 32: x0 = 3 +
    // 65 + 4 = 72, width = 400 - 171 - 2 - 72 = 155 and half = 30.5, child 7 lying directly on
    // child 6.
    const float x0 = 3 + top + 4, width = 400 - 3 * b - 2 - x0, half = (top - 4) / 2;
    EXPECT_EQ(rel(7), (std::vector<float>{x0, 2 + half, width, half}));
    EXPECT_EQ(rel(6), (std::vector<float>{x0, 2, width, half}));
    const std::vector<float> upkeep = rel(9), effects = rel(4);
    EXPECT_EQ(upkeep[0], 0);
    // 9 above the bar's upper edge at 100. The second effect row then starts 3 above the first,
    // whose height is measured and only bounded: at the full 26 it would start at 138.
    EXPECT_EQ(upkeep[1], 109);
    EXPECT_LE(upkeep[3], 26);
    EXPECT_EQ(effects[1], 109 + upkeep[3] + 3);
}
