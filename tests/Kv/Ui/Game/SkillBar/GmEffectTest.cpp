// The effects bar on the UI kit: its sort groups, buff records, timers and blinking,
// the counter and percentage icons, the upkeep mode, clicks and layout, over a recording
// character client.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliBuff.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/SkillBar/GmEffect.h"
#include "Kv/Ui/Game/SkillBar/GmUpkeepInfo.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTip.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// State that the fake client calls read and the tests write. It lives in a global because the call
// table's lambdas capture nothing. SetUp replaces it with a fresh value, so no test sees the lists
// or events of another.
struct GmEffectWorld {
    std::map<AgentId, std::vector<BuffTarget>> effects;
    std::map<AgentId, std::vector<BuffSource>> maintained;
    // An agent absent from counter reads as 0, one absent from percent as 100, and with those
    // values neither icon appears. A test sets only the value it is about.
    std::map<AgentId, uint32_t> counter, percent;
    std::set<AgentId> valid;
    AgentId controlled = 7;
    bool callDown = false;
    // Milliseconds: a buff whose start is now - 4000 has been running for 4 s.
    uint32_t now = 100000;
    uint32_t mission = 877, completion = 0, counterFlag = 0, missionCounter = 0;
    std::vector<std::string> events;
};
GmEffectWorld g_effect;

void GmEffectEvent(const std::string& text) {
    g_effect.events.push_back(text);
}

// The index is the caller's cursor. A list of one buff gives its address and moves the index from
// 0 to 1, and the next call gives null and leaves the index at 1. The pointer leads into the
// vector itself, so it holds only until that list changes.
template <class T>
const T* GmEffectEnum(std::map<AgentId, std::vector<T>>& lists, AgentId agent, uint32_t* index) {
    std::vector<T>& list = lists[agent];
    return *index < list.size() ? &list[(*index)++] : nullptr;
}

// The entries are matched to the members of GmEffectCalls by position alone, so a new or moved
// member there needs the same change here. Entries that return a value read g_effect, and those
// that stand for an action only append a line of text to its events.
const GmEffectCalls s_gmEffectTestCalls = {
    [](AgentId agent, uint32_t* index) { return GmEffectEnum(g_effect.effects, agent, index); },
    [](AgentId agent, uint32_t* index) { return GmEffectEnum(g_effect.maintained, agent, index); },
    [](AgentId agent) { return g_effect.counter[agent]; },
    [](AgentId agent) {
        // Uses find because operator[] would insert 0 for an unknown agent, which would read as
        // -100% instead of the neutral 100.
        auto it = g_effect.percent.find(agent);
        return it == g_effect.percent.end() ? 100u : it->second;
    },
    [] { return g_effect.controlled; },
    [](AgentId agent) { return g_effect.valid.count(agent) != 0; },
    [](AgentId agent) { GmEffectEvent("target " + std::to_string(agent)); },
    [] { return g_effect.callDown; },
    [](uint8_t kind, AgentId agent) {
        GmEffectEvent("call " + std::to_string(kind) + " " + std::to_string(agent));
    },
    [](AgentId agent, uint32_t skill) {
        GmEffectEvent("call effect " + std::to_string(agent) + " " + std::to_string(skill));
    },
    [](AgentId agent, uint32_t buff) {
        GmEffectEvent("call buff " + std::to_string(agent) + " " + std::to_string(buff));
    },
    [](uint32_t buff) { GmEffectEvent("drop " + std::to_string(buff)); },
    [](uint32_t skill) { GmEffectEvent("recent " + std::to_string(skill)); },
    [] { return g_effect.now; },
    [] { return g_effect.mission; },
    [](uint32_t mission) { return mission == g_effect.mission ? g_effect.completion : 0u; },
    [] { return g_effect.counterFlag; },
    [] { return g_effect.missionCounter; },
};

// The first skill of the type (from `after` + 1).
uint32_t GmEffectSkillOfType(uint32_t type, uint32_t after = 0) {
    // The search begins past `after`, so passing the last result gives the next skill of the same
    // type. Skill 0 is never returned, which leaves 0 free to mean that none was found.
    for (uint32_t id = after + 1; id < SKILLS; ++id)
        if (ConstSkillGetData(id)->type == type)
            return id;
    return 0;
}

} // namespace

class GmEffectTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        // The reset comes before the calls are installed and before a test fills in its own
        // effects.
        g_effect = GmEffectWorld{};
        GmEffectTestSetCalls(&s_gmEffectTestCalls);
        // A test before may leave the UI hidden, which takes the pointer's input away.
        for (m_uiHides = 0; !FrameIsUiShown() && m_uiHides < 16; ++m_uiHides)
            FrameShowUi(1);
    }
    // Undoes SetUp in reverse. The bar goes first, while the fake calls are still in place, and
    // only then is the call table taken away.
    void TearDown() override {
        if (FrameIsValid(m_bar))
            FrameDestroy(m_bar);
        GmStandInTestReset();
        GmEffectTestSetCalls(nullptr);
        // Restored here and not only in the test that sets it, so that leaving that test early
        // cannot switch tooltips off for the ones after it.
        PrefSetFlag(GM_EFFECT_PREF_NO_TIPS, 0);
        for (; m_uiHides; --m_uiHides)
            FrameShowUi(0);
        UiKitTest::TearDown();
    }

    // Setting the agent makes the bar read that agent's present buffs, so a test fills g_effect
    // before calling this and uses Add for whatever arrives later. The Turn at the end lets the
    // layout run before positions are read.
    FrameId Bar(uint32_t style = 0, AgentId agent = 7, Coord2f size = {300, 52}) {
        m_bar = FrameCreate(m_parent, style, 76, GmEffectFrameProc, nullptr, nullptr);
        FrameSetRect(m_bar, {0, 0}, size);
        if (agent)
            SetAgent(agent);
        Turn();
        return m_bar;
    }
    // The agent id itself travels in the pointer parameter. It is not the address of an id.
    void SetAgent(AgentId agent) {
        FrameSendMessage(m_bar, GM_EFFECT_MSG_SET_AGENT,
                         reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
    }
    // The bar's icons in child order.
    std::vector<int32_t> Codes() const {
        // Icons already marked for destruction are skipped, since a removed one can still be among
        // the children. That is why a test may read the codes right after SetAgent without a Turn.
        std::vector<int32_t> codes;
        for (FrameId child = FrameGetRelative(m_bar, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(m_bar, FRAME_RELATION_NEXT, child))
            if (!FrameIsDestroying(child))
                codes.push_back(FrameGetChildCode(child));
        return codes;
    }
    // Gives 0 both for an icon that does not exist and for one on its way out, so a test can use
    // the result as a plain yes or no.
    FrameId Icon(int32_t code) const {
        const FrameId icon = FrameGetChild(m_bar, code);
        return icon && !FrameIsDestroying(icon) ? icon : 0;
    }
    FrameId SkillIcon(uint32_t skill) const {
        return Icon(CTL_EFFECT_SKILL_FIRST + int32_t(skill));
    }
    FrameId SkillImage(uint32_t skill) const {
        return FrameGetChild(SkillIcon(skill), GM_EFFECT_SKILL_CHILD_IMAGE);
    }
    // Only announces the buff and does not store it in g_effect.effects, so a later SetAgent would
    // not find it. The message points at the caller's buff, which has to live until the broadcast
    // returns.
    static void Add(AgentId agent, const BuffTarget& buff) {
        const CharCliBuffTargetMsg msg = {agent, &buff};
        FrameBroadcast(UI_MSG_BUFF_TARGET_ADDED, &msg, nullptr);
    }
    // The message carries a buff id and no agent, so a bar can only tell by its own records
    // whether the removal concerns it.
    static void Remove(uint32_t buffId) {
        FrameBroadcast(UI_MSG_BUFF_TARGET_REMOVED, reinterpret_cast<const void*>(uintptr_t(buffId)),
                       nullptr);
    }
    // The time goes to every frame by broadcast. The unnamed frame argument has no effect and only
    // shows at the call which icon the step is meant for.
    static void Update(FrameId, float seconds) {
        const FrameUpdateMsg update = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    }
        // A double press is a whole click followed by a second press and release, so the single
        // click's effects come first and those of the double click after them.
        static void Press(FrameId icon, bool twice = false) {
        MouseClick(icon);
        if (twice) {
            // The event layer marks the second press of a double click.
            const Coord2f at = Middle(icon), screen = FrameGetScreenSize();
            // The event wants the position as a fraction of the screen: x = 250 on a screen 1000
            // wide becomes 0.25.
            EventMouseMsg e{0, 1, at.x / screen.x, at.y / screen.y, 1, 0};
            EventInfo info{0, EVENT_MOUSE_DOWN, sizeof(e), nullptr, nullptr};
            FrameOnMouseDown(&info, &e);
            MouseUp(at);
        }
    }
    // Compares the whole list in order and then empties it, so each call covers just what happened
    // since the one before. An empty list asserts that nothing was called.
    void Events(std::initializer_list<std::string> expected) {
        EXPECT_EQ(g_effect.events, std::vector<std::string>(expected));
        g_effect.events.clear();
    }

    FrameId m_bar = 0;
    uint32_t m_uiHides = 0;
    // Static because the frame procedure below has no fixture instance to reach. SetUp does not
    // empty it, so a test that uses it clears it first.
    static std::vector<std::pair<uint32_t, uint32_t>> m_selected;
    // Listens for selections as another frame would. It subscribes on creation and still passes
    // that message on to the default procedure, while a selection is recorded and ends here.
    static int GmEffectSelectProc(const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameSubscribe(hdr->frameId, UI_MSG_GAME_SELECT);
        if (hdr->msgId == UI_MSG_GAME_SELECT) {
            const auto* select = static_cast<const UiMsgGameSelect*>(param);
            m_selected.emplace_back(select->selectFlags, select->id);
            return 0;
        }
        return FrameDefProc(hdr, param, result);
    }
};
std::vector<std::pair<uint32_t, uint32_t>> GmEffectTest::m_selected;

// ----- Rules worked by hand

TEST_F(GmEffectTest, BlinkStartsAFifthBeforeTheEndWithinTwoToFourSeconds) {
    // A fifth of the duration, held between 2 and 4: 15 s gives 3, 30 s would give 6 and is held
    // at 4, and 9.5 s would give 1.9 and is raised to 2.
    const struct {
        float seconds, start;
    } cases[] = {{10, 2}, {30, 4}, {5, 2}, {15, 3}, {20, 4}, {9.5f, 2}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GmEffectBlinkStart(c.seconds), c.start) << c.seconds;
    // The rows fit an eighth of the time left, held between 0.0625 and 0.333. At 8 of 10 s, 2 / 8
    // = 0.25; at 9.9 s, 0.1 / 8 is raised to 0.0625; at 26 of 30 s, 4 / 8 = 0.5 is cut to 0.333.
    const struct {
        float duration, blink, interval;
    } steps[] = {{10, 8, 0.25f}, {10, 9.9f, 0.0625f}, {10, 9.5f, 0.0625f}, {30, 26, 0.333f},
                 {10, 9.0f, 0.125f}};
    for (const auto& s : steps)
        EXPECT_FLOAT_EQ(GmEffectBlinkInterval(s.duration, s.blink), s.interval) << s.blink;
}

TEST_F(GmEffectTest, EdgeBitsGiveTheTooltipFlags) {
    // Each value joins one of the bits 1 and 8 with one of the bits 2 and 4. In rows 0 to 3 the
    // two flags of a row share the 2 or 4 bit (5 and 12 share 4), and in rows 4 to 7 they share
    // the 1 or 8 bit (5 and 3 share 1).
    const uint32_t expected[8][2] = {{5, 12}, {3, 10}, {12, 5}, {10, 3},
                                     {5, 3},  {3, 5},  {12, 10}, {10, 12}};
    for (uint32_t b = 0; b < 8; ++b) {
        uint32_t first = 0, second = 0;
        GmEffectTipFlags(b, &first, &second);
        EXPECT_EQ(first, expected[b][0]) << b;
        EXPECT_EQ(second, expected[b][1]) << b;
    }
}

// The value is unsigned, so the difference has to be taken as signed: 85 - 100 must give -15 and
// not wrap to a huge number. The plus sign is written out too. 100 is not among the cases because
// the icon is gone at that value.
TEST_F(GmEffectTest, PercentageTextIsTheSignedDifferenceFromOneHundred) {
    const struct {
        uint32_t value;
        const char16_t* text;
    } cases[] = {{85, u"-15%"}, {110, u"+10%"}, {0, u"-100%"}, {101, u"+1%"}, {99, u"-1%"}};
    for (const auto& c : cases) {
        char16_t text[16];
        GmEffectFormatPercent(c.value, text, 16);
        EXPECT_EQ(std::u16string(text), std::u16string(c.text)) << c.value;
    }
}

TEST_F(GmEffectTest, GroupsFollowTheCodeAndTheSkillsType) {
    EXPECT_EQ(GmEffectGetGroup(CTL_EFFECT_MISSION), 0u);
    EXPECT_EQ(GmEffectGetGroup(CTL_EFFECT_PERCENT), 1u);
    EXPECT_EQ(GmEffectGetGroup(CTL_EFFECT_COUNTER), 2u);
    EXPECT_EQ(GmEffectGetGroup(CTL_EFFECT_UPKEEP_FIRST), 3u);
    // The upkeep codes are a half-open range, so TERM - 1 is the last code that still belongs to
    // group 3.
    EXPECT_EQ(GmEffectGetGroup(CTL_EFFECT_UPKEEP_TERM - 1), 3u);
    // Pairs of skill type and expected group. The groups do not follow the numeric order of the
    // types: type 8 sorts first among these and type 1 last.
    const uint32_t table[][2] = {{8, 4},  {4, 5},   {22, 6},  {5, 7},  {10, 8},
                                 {3, 9},  {19, 10}, {12, 11}, {6, 12}, {1, 13}};
    for (const auto& row : table) {
        const uint32_t skill = GmEffectSkillOfType(row[0]);
        if (!skill)
            continue; // the table holds no skill of that type
        EXPECT_EQ(GmEffectGetGroup(CTL_EFFECT_SKILL_FIRST + int32_t(skill)), row[1]) << row[0];
    }
    // A skill of type 0 or past 29 has no group.
    uint32_t odd = 0;
    // Unlike the helper above, this starts at skill 0. As 0 also means not found, a hit on skill 0
    // does not stop the loop, and the check after it looks at skill 0 itself to tell the two
    // apart.
    for (uint32_t id = 0; id < SKILLS && !odd; ++id)
        if (ConstSkillGetData(id)->type == 0 || ConstSkillGetData(id)->type > 29)
            odd = id;
    if (!odd && ConstSkillGetData(0)->type != 0 && ConstSkillGetData(0)->type <= 29)
        return; // the table has none
    // Reading the log also empties it, so this call drops earlier lines and the next one sees just
    // what GmEffectGetGroup wrote.
    Logged();
    EXPECT_EQ(GmEffectGetGroup(CTL_EFFECT_SKILL_FIRST + int32_t(odd)), GM_EFFECT_GROUP_UNSORTED);
    EXPECT_THAT(Logged(), ::testing::HasSubstr("GmEffect::ActivateEffect() ERROR: Skill type " +
                                               std::to_string(ConstSkillGetData(odd)->type) +
                                               " could not be assigned to a sort group. (Skill: " +
                                               std::to_string(odd) + ")"));
}

// ----- Sorting and records

TEST_F(GmEffectTest, IconsSortByGroupAfterThePercentageAndCounterKeepingArrivalOrder) {
    const uint32_t type3 = GmEffectSkillOfType(3), type4 = GmEffectSkillOfType(4);
    // type8b has the higher skill id but is added before type8. If the bar broke ties by id
    // instead of by arrival, the expected order below would fail.
    const uint32_t type8 = GmEffectSkillOfType(8), type8b = GmEffectSkillOfType(8, type8);
    ASSERT_TRUE(type3 && type4 && type8 && type8b);
    g_effect.counter[7] = 3;
    g_effect.percent[7] = 85;
    g_effect.effects[7] = {{type3, 0, 11, 20, 0, 0}};
    Bar();
    Add(7, {type4, 0, 12, 20, 0, 0});
    Add(7, {type8b, 0, 13, 20, 0, 0});
    Add(7, {type8, 0, 14, 20, 0, 0});
    // Serves twice: the bar of agent 7 must ignore the broadcast for agent 9, and the later
    // SetAgent(9) must find the same buff in the client's list.
    g_effect.effects[9] = {{type8, 0, 15, 20, 0, 0}};
    Add(9, g_effect.effects[9][0]); // another agent's
    const int32_t skill = CTL_EFFECT_SKILL_FIRST;
    // By group: percentage 1, counter 2, both type 8 skills 4, type 4 is 5, type 3 is 9. The type
    // 3 buff was there before the others and still ends up last.
    EXPECT_THAT(Codes(), ElementsAre(CTL_EFFECT_PERCENT, CTL_EFFECT_COUNTER, skill + int32_t(type8b),
                                     skill + int32_t(type8), skill + int32_t(type4),
                                     skill + int32_t(type3)));
    // Type 8 buffs are not recent skills of the help guide.
    Events({"recent " + std::to_string(type3), "recent " + std::to_string(type4)});
    // A new agent starts over.
    SetAgent(9);
    EXPECT_THAT(Codes(), ElementsAre(skill + int32_t(type8)));
    SetAgent(0);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(GmEffectTest, BuffsOfOneSkillShareAnIconUntilTheLastGoes) {
    const uint32_t s = GmEffectSkillOfType(4);
    Bar();
    Add(7, {s, 3, 21, 30, 0, 0});
    Add(7, {s, 105, 22, 31, 0, 0});
    // If the repeat were recorded a second time, a record of buff 22 would outlive its one
    // removal, and the icon would still stand after buff 21 goes.
    Add(7, {s, 105, 22, 31, 0, 0}); // heard again: kept once
    ASSERT_TRUE(SkillIcon(s));
    EXPECT_EQ(Codes().size(), 1u);
    Remove(22);
    Turn();
    EXPECT_TRUE(SkillIcon(s));
    Remove(99); // not ours
    Remove(21);
    Turn();
    EXPECT_FALSE(SkillIcon(s));
}

// The highest level is picked from the raw values and 100 is taken off afterwards. Of 104 and 6
// the bar picks 104 and shows 4; if it reduced them first, it would show 6. Once buff 21 is gone,
// 6 is the highest and is shown as it is.
TEST_F(GmEffectTest, TheTooltipShowsTheHighestLevelLessOneHundred) {
    const uint32_t s = GmEffectSkillOfType(4);
    Bar();
    Add(7, {s, 104, 21, 30, 0, 0});
    Add(7, {s, 6, 22, 31, 0, 0});
    const auto tip = [&] {
        // The frame system's tip record: style, procedure, then the create record.
        struct View {
            uint32_t style;
            FrameProc proc;
            const uint32_t* record;
        };
        const auto* view = reinterpret_cast<const View*>(F(SkillIcon(s))->tip.m_record);
        EXPECT_EQ(view->proc, GmTipSkillProc);
        return std::vector<uint32_t>(view->record, view->record + 5);
    };
    EXPECT_THAT(tip(), ElementsAre(s, 0u, 2u, 0u, 4u));
    Remove(21);
    EXPECT_THAT(tip(), ElementsAre(s, 0u, 2u, 0u, 6u));
    // The preference acts on an icon that already exists: its tip goes and comes back without the
    // buff being added again.
    PrefSetFlag(GM_EFFECT_PREF_NO_TIPS, 1);
    EXPECT_FALSE(FrameHasTip(SkillIcon(s)));
    PrefSetFlag(GM_EFFECT_PREF_NO_TIPS, 0);
    EXPECT_TRUE(FrameHasTip(SkillIcon(s)));
}

TEST_F(GmEffectTest, BadBuffsFromTheServerAreLoggedAndIgnored) {
    Bar();
    Logged();
    const uint32_t s = GmEffectSkillOfType(4);
    // Both limits are exclusive. The limits themselves are refused here, and the values one below
    // them are accepted further down, which pins the bounds exactly.
    Add(7, {s, 0, GM_EFFECT_BUFF_IDS, 30, 0, 0});
    Add(7, {SKILLS, 0, 5, 30, 0, 0});
    EXPECT_TRUE(Codes().empty());
    EXPECT_THAT(Logged(), ::testing::HasSubstr("out of range"));
    Add(7, {s, 0, GM_EFFECT_BUFF_IDS - 1, 30, 0, 0});
    Add(7, {SKILLS - 1, 0, 6, 30, 0, 0});
    EXPECT_EQ(Codes().size(), 2u);
}

// ----- Timer and blinking

TEST_F(GmEffectTest, ATenSecondBuffBlinksFromTwoSecondsBeforeItsEnd) {
    const uint32_t s = GmEffectSkillOfType(4);
    Bar();
    // Started 4 s ago for 14 s: 10 s left.
    Add(7, {s, 0, 21, 0, 14.0f, g_effect.now - 4000});
    const FrameId icon = SkillIcon(s), image = SkillImage(s);
    ASSERT_TRUE(icon && image);
    EXPECT_EQ(GmStandInGetCount(image, GM_EFFECT_IMAGE_MSG_TIMER), 1u);
    Update(icon, 7.9f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), 1.0f);
    // With 2 s left the interval is 2 / 8 = 0.25 s, so the image turns dim at 8.0 and bright again
    // at 8.25.
    Update(icon, 0.1f); // 8.0: blinks
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), GM_EFFECT_BLINK_OPACITY);
    Update(icon, 0.2f); // 8.2: the next blink is at 8.25
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), GM_EFFECT_BLINK_OPACITY);
    Update(icon, 0.05f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), 1.0f);
    Update(icon, 1.8f); // past the end: dim and still
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), GM_EFFECT_BLINK_OPACITY);
    Update(icon, 0.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), GM_EFFECT_BLINK_OPACITY);
}

TEST_F(GmEffectTest, AnExtensionRestartsTheTimerOnlyWhenLonger) {
    const uint32_t s = GmEffectSkillOfType(4);
    Bar();
    Add(7, {s, 0, 21, 0, 10.0f, g_effect.now});
    const FrameId icon = SkillIcon(s), image = SkillImage(s);
    Update(icon, 8.0f); // blinking
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), GM_EFFECT_BLINK_OPACITY);
    // After 8 of 10 s, 2 s are left. The 1.5 s on offer would end sooner, so the image gets no new
    // timer message and its count stays at 1.
    const CharCliBuffExtendedMsg shorter = {21, 0, 1.5f};
    FrameBroadcast(UI_MSG_BUFF_EXTENDED, &shorter, nullptr); // 2 s still run: ignored
    EXPECT_EQ(GmStandInGetCount(image, GM_EFFECT_IMAGE_MSG_TIMER), 1u);
    // 30 s is more than the 2 s left, so the timer starts again from 0 with the image at full
    // opacity. The next blink is then due at 30 - 4 = 26 s.
    const CharCliBuffExtendedMsg longer = {21, 0, 30.0f};
    FrameBroadcast(UI_MSG_BUFF_EXTENDED, &longer, nullptr);
    EXPECT_EQ(GmStandInGetCount(image, GM_EFFECT_IMAGE_MSG_TIMER), 2u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), 1.0f);
    Update(icon, 25.9f); // a 30 s buff blinks 4 s before its end
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), 1.0f);
    Update(icon, 0.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(image), GM_EFFECT_BLINK_OPACITY);
}

// ----- Counter and percentage

TEST_F(GmEffectTest, PercentageIconShowsTheDifferenceAndGoesAtOneHundred) {
    g_effect.percent[7] = 85;
    Bar();
    const FrameId icon = Icon(CTL_EFFECT_PERCENT);
    ASSERT_TRUE(icon);
    EXPECT_FALSE(Icon(CTL_EFFECT_COUNTER));
    const auto text = [&] {
        TArray<char16_t> shown;
        CtlTextGetText(FrameGetChild(icon, GM_EFFECT_OTHER_CHILD_TEXT), &shown);
        std::u16string out(shown.Ptr(), shown.Count());
        // Cuts at the first terminator, which the control's array may count as part of the text.
        // Without one, find gives npos and the whole string stays.
        return out.substr(0, out.find(u'\0'));
    };
    EXPECT_EQ(text(), u"-15%");
    // 9 is an index the bar does not use, so a value that was never written cannot pass for a real
    // one. Image 1 stands for a value below 100 and image 0 for one above.
    uintptr_t index = 9;
    EXPECT_TRUE(GmStandInGetLast(FrameGetChild(icon, GM_EFFECT_OTHER_CHILD_IMAGE),
                                 CTL_IMAGELIST_MSG_SET_INDEX, &index));
    EXPECT_EQ(index, 1u);
    // The client already holds the new value, yet the text must stay at -15% until a message names
    // agent 7.
    g_effect.percent[7] = 110;
    const uint32_t other[2] = {9, 110};
    FrameBroadcast(UI_MSG_EFFECT_PERCENT, other, nullptr); // another agent's
    EXPECT_EQ(text(), u"-15%");
    const uint32_t ours[2] = {7, 110};
    FrameBroadcast(UI_MSG_EFFECT_PERCENT, ours, nullptr);
    EXPECT_EQ(text(), u"+10%");
    EXPECT_TRUE(GmStandInGetLast(FrameGetChild(icon, GM_EFFECT_OTHER_CHILD_IMAGE),
                                 CTL_IMAGELIST_MSG_SET_INDEX, &index));
    EXPECT_EQ(index, 0u);
    // The message below still says 110 while the client says 100, and the icon goes. The bar takes
    // the message as a signal and reads the value from the client.
    g_effect.percent[7] = 100;
    FrameBroadcast(UI_MSG_EFFECT_PERCENT, ours, nullptr);
    Turn();
    EXPECT_FALSE(Icon(CTL_EFFECT_PERCENT));
    // It comes back when the value leaves 100 again.
    g_effect.percent[7] = 99;
    FrameBroadcast(UI_MSG_EFFECT_PERCENT, ours, nullptr);
    EXPECT_TRUE(Icon(CTL_EFFECT_PERCENT));
}

TEST_F(GmEffectTest, CounterIconComesWithAValueAndGoesAtZero) {
    Bar();
    EXPECT_TRUE(Codes().empty());
    g_effect.counter[7] = 4;
    const uint32_t ours[2] = {7, 4};
    FrameBroadcast(UI_MSG_EFFECT_COUNTER, ours, nullptr);
    ASSERT_TRUE(Icon(CTL_EFFECT_COUNTER));
    // Clicking the counter icon calls it out while the call-out key state is on. The two numbers
    // in the event are the kind, 6 for the counter, and the bar's agent.
    g_effect.callDown = true;
    Press(Icon(CTL_EFFECT_COUNTER));
    Events({"call 6 7"});
    // As with the percentage, the message still carries the old 4, and the 0 read from the client
    // is what removes the icon.
    g_effect.counter[7] = 0;
    FrameBroadcast(UI_MSG_EFFECT_COUNTER, ours, nullptr);
    Turn();
    EXPECT_FALSE(Icon(CTL_EFFECT_COUNTER));
}

// ----- Mission icon

TEST_F(GmEffectTest, MedalStateFollowsTheMissionTypeAndBothCompletionBits) {
    // Missions 10 and 8 are of types 5 and 6 and complete with both bits; 1 is of type 2.
    const struct {
        uint32_t mission, completion;
        GmEffectMedalState state;
        bool good;
    } cases[] = {
        {877, 3, GM_EFFECT_MEDAL_NONE, true},     {1, 3, GM_EFFECT_MEDAL_NONE, true},
        {10, 0, GM_EFFECT_MEDAL_OPEN, false},     {10, 2, GM_EFFECT_MEDAL_OPEN, false},
        {10, 1, GM_EFFECT_MEDAL_OPEN, false},     {10, 3, GM_EFFECT_MEDAL_COMPLETE, true},
        {8, 3, GM_EFFECT_MEDAL_COMPLETE, true},   {8, 2, GM_EFFECT_MEDAL_OPEN, false},
    };
    for (const auto& c : cases) {
        // The fake reports completion only for the current mission and 0 for others, so both
        // fields are set before the state is asked for.
        g_effect.mission = c.mission;
        g_effect.completion = c.completion;
        const GmEffectMedalState state = GmEffectGetMissionMedalState(c.mission);
        EXPECT_EQ(state, c.state) << c.mission << " " << c.completion;
        // Without the counter flag of the mission record the counter does not matter.
        EXPECT_EQ(GmEffectMissionIsGood(c.mission, state, 1), c.good) << c.mission;
    }
}

TEST_F(GmEffectTest, TheMissionBuffShowsTheMissionIconWithItsCounter) {
    const uint32_t s = GmEffectSkillOfType(4);
    g_effect.mission = 10;
    g_effect.percent[7] = 90;
    // The mission buff, skill 1912, is listed after an ordinary one, so its first place on the bar
    // comes from its group and not from its arrival.
    g_effect.effects[7] = {{s, 1, 20, 7, 0, 0}, {1912, 1, 21, 7, 0, 0}};
    Bar();
    Logged();
    // Its own icon first, not a skill icon of 1912; a second such buff adds nothing.
    EXPECT_THAT(Codes(), ElementsAre(CTL_EFFECT_MISSION, CTL_EFFECT_PERCENT,
                                     CTL_EFFECT_SKILL_FIRST + int32_t(s)));
    Add(7, {1912, 1, 22, 7, 0, 0});
    EXPECT_EQ(Codes().size(), 3u);
    EXPECT_EQ(Logged(), "");
    // Skill 1912 is reported twice, once from the list read by Bar and once from Add: a buff that
    // brings no new icon still counts as a recent skill.
    Events({"recent " + std::to_string(s), "recent 1912", "recent 1912"});
    const FrameId icon = Icon(CTL_EFFECT_MISSION);
    const FrameId bar = FrameGetChild(icon, GM_EFFECT_MISSION_CHILD_BAR);
    const FrameId text = FrameGetChild(icon, GM_EFFECT_MISSION_CHILD_TEXT);
    const auto index = [&] {
        uintptr_t shown = 9;
        GmStandInGetLast(FrameGetChild(icon, GM_EFFECT_OTHER_CHILD_IMAGE),
                         CTL_IMAGELIST_MSG_SET_INDEX, &shown);
        return shown;
    };
    const auto range = [&] {
        uintptr_t curr = 0, max = 0;
        FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &curr);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        return std::make_pair(uint32_t(curr), uint32_t(max));
    };
    // Nothing counted: neither bar nor text, and an open mission is not the good image.
    EXPECT_FALSE(FrameIsShown(bar));
    EXPECT_FALSE(FrameIsShown(text));
    EXPECT_EQ(index(), 0u);
    // Changes the client's values and then broadcasts the same two words, so the icon hears of the
    // change and finds it in the client as well.
    const auto pair = [](uint32_t flag, uint32_t counter) {
        g_effect.counterFlag = flag;
        g_effect.missionCounter = counter;
        const uint32_t words[2] = {flag, counter};
        FrameBroadcast(UI_MSG_LAST_PAIR, words, nullptr);
    };
    pair(0, 2); // a counter alone: the bar, not the text
    EXPECT_TRUE(FrameIsShown(bar));
    EXPECT_FALSE(FrameIsShown(text));
    EXPECT_EQ(range(), std::make_pair(2u, 2u));
    // The counter is the bar's current value and counter plus flag its maximum: 5 of 5 + 3 = 8.
    // With a flag of 0, as just before, the bar is full and the text stays hidden.
    pair(3, 5);
    EXPECT_TRUE(FrameIsShown(text));
    EXPECT_EQ(range(), std::make_pair(5u, 8u));
    // The server's words at their limits: the sum past 32 bits is logged and held.
    pair(1, 0xFFFFFFFF);
    EXPECT_EQ(range(), std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_THAT(Logged(), ::testing::HasSubstr("mission counter 4294967295 with flag 1 out of range"));
    // The largest counter with a flag of 0 still fits in 32 bits, so the range is the same as
    // before but nothing is logged.
    pair(0, 0xFFFFFFFF);
    EXPECT_EQ(range(), std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(Logged(), "");
    pair(0, 0);
    EXPECT_FALSE(FrameIsShown(bar));
    // Completed: the good image once the mission's state is heard again.
    g_effect.completion = 3;
    FrameBroadcast(UI_MSG_LOCATION, nullptr, nullptr);
    EXPECT_EQ(index(), 1u);
    g_effect.callDown = true;
    Press(icon);
    Events({"call 4 7"});
    // Its buff's removal leaves it: only another agent clears it.
    Remove(21);
    Turn();
    EXPECT_TRUE(Icon(CTL_EFFECT_MISSION));
}

TEST_F(GmEffectTest, TheMissionIconLaysOutItsBarAndCounter) {
    g_effect.mission = 10;
    g_effect.counterFlag = 1;
    g_effect.missionCounter = 4;
    g_effect.effects[7] = {{1912, 1, 21, 7, 0, 0}};
    Bar(0, 7, {300, 100});
    Turn();
    const FrameId icon = Icon(CTL_EFFECT_MISSION);
    const Rect2f at = F(icon)->rect.m_frame;
    const float w = at.x1 - at.x0, h = at.y1 - at.y0;
    // The bar is 100 high but the icon stays at 52, the largest size by default. The margins below
    // are fractions of it: 0.075 on each side leaves 0.85 for the progress bar.
    ASSERT_FLOAT_EQ(w, 52.0f);
    const Rect2f bar = F(FrameGetChild(icon, GM_EFFECT_MISSION_CHILD_BAR))->rect.m_frame;
    EXPECT_FLOAT_EQ(bar.x1 - bar.x0, 0.85f * w);
    EXPECT_FLOAT_EQ(bar.x0 - at.x0, 0.075f * w);
    EXPECT_FLOAT_EQ(bar.y0 - at.y0, 0.04f * h);
    const Rect2f text = F(FrameGetChild(icon, GM_EFFECT_MISSION_CHILD_TEXT))->rect.m_frame;
    EXPECT_FLOAT_EQ(text.x1 - at.x0, 0.89f * w);
    EXPECT_FLOAT_EQ(text.y0 - at.y0, 0.125f * h);
}

// ----- Upkeep

TEST_F(GmEffectTest, UpkeepBarShowsMaintainedBuffsOnlyAndEachBarIgnoresTheOthers) {
    const uint32_t s = GmEffectSkillOfType(4);
    // The values are skill, level, buff id and the agent who bears the buff. Upkeep icons are
    // coded by buff id, so two buffs of the same skill get an icon each, unlike on the ordinary
    // bar.
    g_effect.maintained[7] = {{s, 0, 40, 30}};
    // The upkeep bar must not show this counter. The ordinary bar made at the end for the same
    // agent does, which proves the value was there all along.
    g_effect.counter[7] = 2;
    Bar(GM_EFFECT_STYLE_UPKEEP);
    EXPECT_THAT(Codes(), ElementsAre(CTL_EFFECT_UPKEEP_FIRST + 40));
    Add(7, {s, 0, 21, 30, 0, 0}); // a buff on the agent: not the upkeep bar's
    const BuffSource more = {s, 0, 41, 31};
    const CharCliBuffSourceMsg added = {7, &more};
    FrameBroadcast(UI_MSG_BUFF_SOURCE_ADDED, &added, nullptr);
    EXPECT_THAT(Codes(), ElementsAre(CTL_EFFECT_UPKEEP_FIRST + 40, CTL_EFFECT_UPKEEP_FIRST + 41));
    // The tooltip names the skill and its maintainer.
    struct TipView {
        uint32_t style;
        FrameProc proc;
        const GmUpkeepInfoCreate* record;
    };
    const auto* tip =
        reinterpret_cast<const TipView*>(F(Icon(CTL_EFFECT_UPKEEP_FIRST + 41))->tip.m_record);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->proc, GmUpkeepInfoProc);
    EXPECT_EQ(tip->record->skill, s);
    EXPECT_EQ(tip->record->maintainer, 7u);
    const uint32_t removed[2] = {7, 40};
    FrameBroadcast(UI_MSG_BUFF_SOURCE_REMOVED, removed, nullptr);
    Turn();
    EXPECT_THAT(Codes(), ElementsAre(CTL_EFFECT_UPKEEP_FIRST + 41));
    // Clicks: a single one targets the buff's agent and calls it out, a double drops it.
    g_effect.valid.insert(31);
    g_effect.callDown = true;
    Press(Icon(CTL_EFFECT_UPKEEP_FIRST + 41));
    // The exact list also shows that neither the maintained buffs nor the ignored one were
    // reported as recent skills.
    Events({"target 31", "call buff 7 41"});
    Press(Icon(CTL_EFFECT_UPKEEP_FIRST + 41), true);
    // The first press targets and calls out as before, and the second one only drops the buff.
    Events({"target 31", "call buff 7 41", "drop 41"});
    FrameDestroy(m_bar);

    Bar();
    FrameBroadcast(UI_MSG_BUFF_SOURCE_ADDED, &added, nullptr);
    EXPECT_THAT(Codes(), ElementsAre(CTL_EFFECT_COUNTER));
}

// ----- Clicks and layout

TEST_F(GmEffectTest, ABuffIconSelectsItsNewestValidSourceAndCallsTheEffect) {
    const uint32_t s = GmEffectSkillOfType(4);
    Bar();
    Add(7, {s, 1, 21, 30, 0, 0});
    Add(7, {s, 2, 22, 31, 0, 0});
    // The two Add calls above have reported recent skills, which would spoil the exact lists
    // below.
    g_effect.events.clear();
    // Buff 22 from agent 31 is the newer one, but 31 is not valid yet, so the click has to fall
    // back to agent 30. With the call-out state off, nothing is called.
    g_effect.valid = {30};
    m_selected.clear();
    const FrameId listener = FrameCreate(m_parent, 0, 91, GmEffectSelectProc, nullptr, nullptr);
    Press(SkillIcon(s));
    Events({});
    g_effect.valid = {30, 31};
    g_effect.callDown = true;
    // Both presses call the effect out, and both select agent 31 now that it is valid: the flags
    // are 6 for the first press and 7 for the second.
    Press(SkillIcon(s), true);
    Events({"call effect 7 " + std::to_string(s), "call effect 7 " + std::to_string(s)});
    // {flags, agent}: the source whose record is last, 7 on the double click.
    EXPECT_THAT(m_selected, ElementsAre(std::make_pair(6u, 30u), std::make_pair(6u, 31u),
                                        std::make_pair(7u, 31u)));
    FrameDestroy(listener);
}

TEST_F(GmEffectTest, IconsLineUpFromTheCornerOfTheEdgeBits) {
    const uint32_t a = GmEffectSkillOfType(4), b = GmEffectSkillOfType(4, a);
    Bar(0, 7, {300, 52});
    Add(7, {a, 0, 21, 30, 0, 0});
    Add(7, {b, 0, 22, 30, 0, 0});
    Turn();
    // Measured from the bar's centre, so the bar's own place on the screen drops out. A bar 300
    // wide has its edges at -150 and 150, and an icon of 52 at the edge has its middle 26 further
    // in.
    const auto x = [&](uint32_t skill) { return Middle(SkillIcon(skill)).x - Middle(m_bar).x; };
    // The bar's centre lies left of the screen's middle: from the left.
    EXPECT_FLOAT_EQ(x(a), -150 + 26);
    EXPECT_FLOAT_EQ(x(b), -150 + 26 + 52);
    // Moved to the right half: from the right.
    FrameSetRect(m_bar, {700, 0}, {300, 52});
    Turn();
    EXPECT_FLOAT_EQ(x(a), 150 - 26);
    EXPECT_FLOAT_EQ(x(b), 150 - 26 - 52);
    // A smaller largest size shrinks the icons.
    const float size = 20;
    FrameSendMessage(m_bar, GM_EFFECT_MSG_ICON_SIZE, &size, nullptr);
    Turn();
    EXPECT_FLOAT_EQ(x(b), 150 - 10 - 20);
}

// Twenty timed buffs blinking and a re-sort each frame: the bar's share of the frame.
TEST_F(GmEffectTest, AFrameOfTwentyIconsFitsTheFrameBudget) {
    Bar(0, 7, {600, 52});
    std::vector<uint32_t> skills;
    for (uint32_t type : {4u, 3u, 5u, 8u, 10u})
        for (uint32_t skill = GmEffectSkillOfType(type); skill && skills.size() < 20;
             skill = GmEffectSkillOfType(type, skill)) {
            skills.push_back(skill);
            // Leaves a type after four skills, so five types give 20. This counts the total and
            // not the skills per type, so it works only if each type has at least four, and the
            // assertion below stops the test otherwise.
            if (skills.size() % 4 == 0)
                break;
        }
    ASSERT_EQ(skills.size(), 20u);
    // Buff ids run from 100 to 119 and durations from 3 to 22 s, so the timers do not all run in
    // step.
    for (uint32_t i = 0; i < 20; ++i)
        Add(7, {skills[i], i, 100 + i, 30, 3.0f + float(i), g_effect.now});
    ASSERT_EQ(Codes().size(), 20u);
    constexpr int frames = 200;
    std::vector<double> ms;
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        // Goes round the twenty buffs, one each frame. 40 s is longer than what any of them has
        // left, so the extension is taken and a timer restarts in every measured frame.
        const CharCliBuffExtendedMsg extended = {100 + uint32_t(frame % 20), 1, 40.0f};
        FrameBroadcast(UI_MSG_BUFF_EXTENDED, &extended, nullptr);
        Turn(1.0f / 90);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // Sorting makes the percentiles plain indices: of 200 frames the median is entry 100 and the
    // 90th percentile entry 180.
    std::sort(ms.begin(), ms.end());
    std::printf("effects bar, 20 icons, one frame: median %.4f ms, 90th %.4f ms\n",
                ms[frames / 2], ms[frames * 9 / 10]);
    // One frame at 90 per second lasts about 11.1 ms. Only the median is held to it, so a few
    // frames slowed by the machine do not fail the test.
    EXPECT_LT(ms[frames / 2], 11.1);
}
