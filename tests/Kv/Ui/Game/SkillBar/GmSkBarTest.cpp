// The skill bar on the UI kit: its grid and modes, what each slot tells its skill image
// (a recording class over the stand-in image), the mouse, drags and the assignment of a
// skill from a list, over a recording character client.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseDrag.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTip.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// Everything the bar can ask its character client lives here, with a log of what it asked the
// client to do. SetUp assigns a fresh object before each test, so a test states only what differs
// from the defaults: a game map, controlled agent 7, empty bars.
struct GmSkBarWorld {
    std::map<AgentId, std::array<std::pair<uint32_t, uint32_t>, 8>> bars; // {skill, copy}
    // Pairs of {agent, hot key}; a pair that is present means the state is on for that hot key.
    std::set<std::pair<AgentId, uint32_t>> disabled, pending, active;
    std::map<std::pair<AgentId, uint32_t>, uint32_t> recharge;
    uint32_t adrenaline = 0;
    uint32_t map = MISSION_MAP_GAME;
    uint32_t mission = 30;
    AgentId controlled = 7;
    std::set<AgentId> heroes;
    // Held the negative way round: the client reports a skill as available unless its id is in
    // this set.
    std::set<uint32_t> unavailable;
    bool callDown = false;
    AgentId target = 0;
    uint32_t suppressing = 0, suppressAsked = 0; // the game view's answer, how often asked
    // Copies owned by skill id; an id without an entry counts as zero copies.
    std::map<uint32_t, uint32_t> owned;
    std::set<uint32_t> unlocked;
    std::vector<std::string> events;
    std::vector<std::u16string> texts;
    std::vector<std::string> cursors; // the dragging slot's cursor calls
};
GmSkBarWorld g_bar;

void GmSkBarEvent(const std::string& text) {
    g_bar.events.push_back(text);
}

// The entries are matched to the members of GmSkBarCalls by position, so their order must follow
// that struct. The lambdas capture nothing and reach the test's state through g_bar.
const GmSkBarCalls s_gmSkBarTestCalls = {
    [](AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
        EXPECT_LT(hotKey, 8u);
        // operator[] adds a zeroed bar for an agent no test has filled, so such an agent reads as
        // eight empty hot keys.
        const auto& slot = g_bar.bars[agent][hotKey];
        *skill = slot.first;
        *copy = slot.second;
    },
    [](AgentId, uint32_t) { return g_bar.adrenaline; },
    [](AgentId agent, uint32_t hotKey) {
        return g_bar.disabled.count({agent, hotKey}) != 0;
    },
    [](AgentId agent, uint32_t hotKey) {
        return g_bar.pending.count({agent, hotKey}) != 0;
    },
    [](AgentId agent, uint32_t hotKey) {
        return g_bar.active.count({agent, hotKey}) != 0;
    },
    [](AgentId agent, uint32_t hotKey) {
        // Milliseconds, with 0 for a hot key that has no entry.
        auto it = g_bar.recharge.find({agent, hotKey});
        return it == g_bar.recharge.end() ? 0u : it->second;
    },
    [] { return g_bar.map; },
    [] { return g_bar.mission; },
    [] { return g_bar.controlled; },
    [](AgentId agent) { return g_bar.heroes.count(agent) != 0; },
    [](uint32_t skill) { return g_bar.unavailable.count(skill) == 0; },
    [] { return g_bar.callDown; },
    [](uint8_t kind, AgentId agent) {
        GmSkBarEvent("call " + std::to_string(kind) + " " + std::to_string(agent));
    },
    [](AgentId agent, uint32_t hotKey) {
        GmSkBarEvent("use " + std::to_string(agent) + " " + std::to_string(hotKey));
    },
    [](AgentId agent, uint32_t hotKey, AgentId target) {
        GmSkBarEvent("hero use " + std::to_string(agent) + " " + std::to_string(hotKey) + " on " +
                     std::to_string(target));
    },
    [](AgentId agent, uint32_t hotKey) {
        GmSkBarEvent("hero cancel " + std::to_string(agent) + " " + std::to_string(hotKey));
    },
    [](AgentId agent, uint32_t hotKey) {
        GmSkBarEvent("hero toggle " + std::to_string(agent) + " " + std::to_string(hotKey));
    },
    [] { return g_bar.target; },
    [](AgentId agent, uint32_t a, uint32_t b) {
        // Only recorded: the two hot keys are not exchanged in g_bar.bars, so a test can repeat
        // the same swap and expect the same event.
        GmSkBarEvent("swap " + std::to_string(agent) + " " + std::to_string(a) + " " +
                     std::to_string(b));
    },
    [](AgentId agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
        GmSkBarEvent("set " + std::to_string(agent) + " " + std::to_string(hotKey) + " " +
                     std::to_string(skill) + " " + std::to_string(copy));
        // Unlike the swap, this writes through to the world, so a later assignment in the same
        // test is decided against the bar the earlier one left.
        g_bar.bars[agent][hotKey] = {skill, copy};
    },
    [](uint32_t skill) {
        auto it = g_bar.owned.find(skill);
        return it == g_bar.owned.end() ? 0u : it->second;
    },
    [](uint32_t skill) { return g_bar.unlocked.count(skill) != 0; },
    [](uint32_t channel, const char16_t* text) {
        EXPECT_EQ(channel, 10u);
        g_bar.texts.push_back(text);
    },
    [](FrameId, uint32_t fileId) { g_bar.cursors.push_back("art " + std::to_string(fileId)); },
    [](FrameId, uint32_t fileId) { g_bar.cursors.push_back("file " + std::to_string(fileId)); },
};

// Answers the suppression query as the game view does.
int GmSkBarSuppressProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The subscription is made at creation, so the frame must exist before the click whose query
    // it is to answer.
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSubscribe(hdr->frameId, UI_MSG_SKILL_BAR_SUPPRESS_QUERY);
    if (hdr->msgId == UI_MSG_SKILL_BAR_SUPPRESS_QUERY) {
        // Counting lets a test tell a query answered with 0 from a query that was never sent.
        ++g_bar.suppressAsked;
        *static_cast<uint32_t*>(result) = g_bar.suppressing;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// What the slots told their images, with the values of the records they pointed at.
std::map<FrameId, std::vector<std::string>>& ImageLog() {
    // Built on first use and kept for the whole run, so SetUp has to clear it. Lists are kept per
    // image frame, which is how one slot's messages are told from another's.
    static std::map<FrameId, std::vector<std::string>> log;
    return log;
}

// Infinity is spelled out by hand to give one fixed text, and %g drops trailing zeros: 2.5f gives
// "2.5" and 8.0f gives "8".
std::string GmSkBarFloat(float value) {
    if (std::isinf(value))
        return "inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Added as a further class on each slot's image. It logs the messages in the range from
// FRAME_MSG_EX up to but not including UI_MSG as "id=value", for example "85=3.5/8", and then
// passes every message on, so the image beneath still gets it.
int ImageRecorderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < UI_MSG) {
        std::string value;
        if (hdr->msgId == GM_SK_IMAGE_MSG_ADRENALINE) {
            const auto* a = static_cast<const GmSkImageAdrenaline*>(param);
            // A null record is a message of its own, meaning there is no adrenaline to show, and
            // must stay distinct from "0/0".
            value = a ? std::to_string(a->adrenaline) + "/" + std::to_string(a->cost) : "none";
        } else if (hdr->msgId == GM_SK_IMAGE_MSG_RECHARGE) {
            // Two floats in seconds: the time remaining, then the total.
            const auto* r = static_cast<const float*>(param);
            value = GmSkBarFloat(r[0]) + "/" + GmSkBarFloat(r[1]);
        } else if (hdr->msgId == GM_SK_IMAGE_MSG_ADRENALINE_TIMER) {
            value = GmSkBarFloat(*static_cast<const float*>(param));
        } else {
            // The remaining messages carry their value in the pointer itself, so it is printed as
            // a number and never dereferenced.
            value = std::to_string(uintptr_t(param));
        }
        // The values are turned into text during the call, so the log does not depend on how long
        // the sender's record lives.
        ImageLog()[hdr->frameId].push_back(std::to_string(hdr->msgId) + "=" + value);
    }
    return FrameDefProc(hdr, param, result);
}

// The frame system's tip record as FrameTip.cpp lays it out.
struct GmSkBarTipView {
    // Tip() reinterprets the frame's record as this struct, so the order and sizes of the fields
    // must match the real layout. A mismatch compiles and simply reads wrong values.
    uint32_t style;
    FrameProc frameProc;
    const void* createParam;
    uint32_t createBytes;
    uint32_t ownerFlags;
    uint32_t tipFlags;
    float offset[2];
};
// What the skill tip's createParam points at, again matched by layout alone.
struct GmSkBarTipRecord {
    uint32_t skill, heroState, zero;
    AgentId agent;
};

// The first skill of the table (from 1) that fits.
uint32_t GmSkBarFind(const std::function<bool(const ConstSkill&)>& fits, uint32_t after = 0) {
    // The search starts one past the given id, so passing the previous result yields the next
    // match. Id 0 is never tried, which leaves 0 free to mean that nothing fits.
    for (uint32_t id = after + 1; id < SKILLS; ++id)
        if (fits(*ConstSkillGetData(id)))
            return id;
    return 0;
}

// A plain skill: none of the bar's conflict flags, no link, no combo pair.
bool GmSkBarPlain(const ConstSkill& skill) {
    // The recharge bounds keep out skills with no recharge and the value 0x7FFFFFFF, which the bar
    // shows as infinite. The low 16 bits of adrenaline must be zero, which is why the refresh test
    // can expect a cost of 0 in "5/0".
    return skill.name && !(skill.flags & (0x4 | 0x10 | 0x80000 | 0x400000)) && skill.combo != 5 &&
           skill.combo != 6 && skill.recharge > 0 && skill.recharge < 0x7FFFFFFF &&
           (skill.adrenaline & 0xFFFF) == 0;
}

} // namespace

class GmSkBarTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        // Replaces the whole world, so no bar, flag or recorded event is carried over from the
        // test before.
        g_bar = GmSkBarWorld{};
        ImageLog().clear();
        GmSkBarTestSetCalls(&s_gmSkBarTestCalls);
        // A test before may leave the UI hidden, which takes the pointer's input away.
        for (m_uiHides = 0; !FrameIsUiShown() && m_uiHides < 16; ++m_uiHides)
            FrameShowUi(1);
        m_plain = GmSkBarFind(GmSkBarPlain);
        // Searching on from m_plain guarantees a different skill, which the swap and flash tests
        // depend on.
        m_plain2 = GmSkBarFind(GmSkBarPlain, m_plain);
        ASSERT_TRUE(m_plain && m_plain2);
    }
    // The order matters: a running drag ends before its frames go, and the frames are destroyed
    // while the recording calls are still installed. The validity checks allow for tests that made
    // no list source or have already destroyed their bar.
    void TearDown() override {
        if (FrameDragIsActive())
            FrameDragCancel();
        if (FrameIsValid(m_bar))
            FrameDestroy(m_bar);
        if (FrameIsValid(m_source))
            FrameDestroy(m_source);
        GmStandInTestReset();
        GmSkBarTestSetCalls(nullptr);
        // The preference is not part of g_bar, so it has to be put back by hand or later tests
        // would find their tips missing.
        PrefSetFlag(GM_SK_BAR_PREF_NO_TIPS, 0);
        // Undoes each FrameShowUi(1) from SetUp, leaving the UI as deeply hidden as it was found.
        for (; m_uiHides; --m_uiHides)
            FrameShowUi(0);
        UiKitTest::TearDown();
    }
    static bool FrameDragIsActive() { return FrameMouseDragIsActive(); }

    // Builds the bar in a fixed order: frame, rectangle, recorders, agent, one turn. The recorders
    // go on before the agent is set so that the first refresh is logged. World state that the
    // first refresh should see must therefore be set before this call. Agent 0 leaves the bar
    // without an agent.
    FrameId Bar(uint32_t style, Coord2f size = {400, 50}, AgentId agent = 7) {
        m_bar = FrameCreate(m_parent, style, 103, GmSkBarFrameProc, nullptr, nullptr);
        FrameSetRect(m_bar, {100, 100}, size);
        for (uint32_t i = 0; i < 8; ++i)
            FrameAddClass(Image(i), ImageRecorderProc, 0u);
        if (agent)
            FrameSendMessage(m_bar, GM_SK_BAR_MSG_SET_AGENT,
                             reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
        Turn();
        return m_bar;
    }
    // A slot's child id within the bar is its hot key, 0 to 7.
    FrameId Slot(uint32_t hotKey) const { return FrameGetChild(m_bar, int32_t(hotKey)); }
    FrameId Image(uint32_t hotKey) const {
        return FrameGetChild(Slot(hotKey), GM_SK_SLOT_CHILD_IMAGE);
    }
    // The image's messages since the last call.
    std::vector<std::string> Told(uint32_t hotKey) {
        std::vector<std::string> told;
        // The swap hands over the list and leaves an empty one behind, so the next call returns
        // only newer messages.
        told.swap(ImageLog()[Image(hotKey)]);
        return told;
    }
    // Returns the value of the latest logged message with this id, or "-" if there has been none
    // since the last Told(). It does not clear the log. The "=" belongs to the prefix so that id 7
    // cannot match a line such as "75=25".
    std::string Last(uint32_t hotKey, uint32_t msg) {
        const std::string prefix = std::to_string(msg) + "=";
        std::string last = "-";
        for (const std::string& line : ImageLog()[Image(hotKey)])
            if (line.rfind(prefix, 0) == 0)
                last = line.substr(prefix.size());
        return last;
    }
    // The view points into the frame's current tip record, so tests fetch it again after a change
    // instead of keeping the old pointer.
    static const GmSkBarTipView* Tip(FrameId slot) {
        return reinterpret_cast<const GmSkBarTipView*>(F(slot)->tip.m_record);
    }
    static void Broadcast(uint32_t msg, const void* data) { FrameBroadcast(msg, data, nullptr); }
    // Compares the complete log in order and then empties it, so an empty list asserts that
    // nothing happened since the last check. The log is cleared even on a mismatch, which keeps
    // one failure from spreading to later checks.
    void Events(std::initializer_list<std::string> expected) {
        EXPECT_EQ(g_bar.events, std::vector<std::string>(expected));
        g_bar.events.clear();
    }

    uint32_t m_plain = 0, m_plain2 = 0;
    uint32_t m_uiHides = 0;
    FrameId m_bar = 0, m_source = 0;
};

// ----- Grid and modes

TEST_F(GmSkBarTest, GridPicksTheColumnsNearestTheShape) {
    // The candidate shapes 8x1, 4x2, 2x4 and 1x8 have ratios 8, 2, 0.5 and 0.125, and the one
    // nearest to width / height wins. The icon then takes the smaller side of a cell: 100 x 100
    // becomes 2x4 with min(100/2, 100/4) = 25. With the single-row style, 400 x 100 stays 8x1 at
    // min(50, 100) = 50, although its ratio 4 is nearer to 2. A height of zero gives one row of
    // size 0.
    const struct {
        float w, h;
        uint32_t style, columns, rows;
        float size;
    } cases[] = {
        {800, 100, 0, 8, 1, 100},
        {400, 200, 0, 4, 2, 100},
        {100, 100, 0, 2, 4, 25}, // ratio 1 is nearer 0.5 than 2
        {800, 0, 0, 8, 1, 0},
        {5, 16, 0, 1, 8, 2}, // 0.3125 lies halfway between 0.125 and 0.5: the first
        {5.01f, 16, 0, 2, 4, 2.505f},
        {100, 400, 0, 1, 8, 50},
        {400, 100, SKILL_BAR_STYLE_SINGLE_ROW, 8, 1, 50},
        {800, 50, SKILL_BAR_STYLE_SINGLE_ROW, 8, 1, 50},
    };
    for (const auto& c : cases) {
        const GmSkBarGrid grid = GmSkBarComputeGrid(c.w, c.h, c.style);
        EXPECT_EQ(grid.columns, c.columns) << c.w << " x " << c.h;
        EXPECT_EQ(grid.rows, c.rows) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(grid.iconSize, c.size) << c.w << " x " << c.h;
    }
}

TEST_F(GmSkBarTest, SlotsFillRowsFromTheTopAndTheBarMeasuresItsGrid) {
    Bar(0, {400, 200});
    // 400 x 200 has ratio 2, so the grid is 4x2 with icons of 100. The y axis points up, so hot
    // keys 0 to 3 in the top row sit at y = 100 and 4 to 7 at y = 0.
    const Coord2f expected[8] = {{0, 100}, {100, 100}, {200, 100}, {300, 100},
                                 {0, 0},   {100, 0},   {200, 0},   {300, 0}};
    for (uint32_t i = 0; i < 8; ++i) {
        Coord2f pos = {}, size = {};
        FrameGetClientGeometry(Slot(i), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, expected[i].x) << i;
        EXPECT_EQ(pos.y, expected[i].y) << i;
        EXPECT_EQ(size.x, 100) << i;
    }
    // Measuring works from the size offered, not the bar's own: 100 x 100 gives 2 columns and 4
    // rows of 25, so 50 wide and 100 high.
    const Coord2f measured = FrameMeasure(m_bar, {100, 100});
    EXPECT_EQ(measured.x, 50);
    EXPECT_EQ(measured.y, 100);
    Coord2f dims = {};
    // The answer is written through the message parameter. It is the icon size of the bar's real
    // rectangle and is untouched by the measuring above.
    FrameSendMessage(m_bar, GM_SK_BAR_MSG_ICON_DIMS, &dims, nullptr);
    EXPECT_EQ(dims.x, 100);
    EXPECT_EQ(dims.y, 100);
}

TEST_F(GmSkBarTest, EdgeIsTheNearestScreenEdgeByTheBarsCentre) {
    // The shape picks the axis: wide bars get 0 or 3 by height, tall ones 1 or 2 by width. A
    // centre exactly on the middle goes to the lower number: 375 + 25 = 400 is half of 800 and
    // gives 0, while 376 gives 3. Likewise 475 + 25 = 500 is half of 1000 and gives 1, while 476
    // gives 2.
    const struct {
        FrameMovedMsg moved;
        uint32_t edge;
    } cases[] = {
        {{0, 0, 400, 50, 1000, 800}, 0},   // wide, low
        {{0, 375, 400, 50, 1000, 800}, 0}, // centre exactly at half the height
        {{0, 376, 400, 50, 1000, 800}, 3}, {{0, 0, 50, 50, 1000, 800}, 0}, // square counts as wide
        {{475, 0, 50, 400, 1000, 800}, 1}, // tall, centre exactly at half the width
        {{476, 0, 50, 400, 1000, 800}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmSkBarComputeEdge(c.moved), c.edge) << c.moved.x << ", " << c.moved.y;
}

// A bar made in an outpost is unlocked; its slots place their tips by the mode's row.
TEST_F(GmSkBarTest, ModeSetsTheSlotsTipPlacementAndFollowsTheEdge) {
    g_bar.map = MISSION_MAP_OUTPOST;
    // The hot key needs a skill, since an empty one has no tip to inspect.
    g_bar.bars[7][0] = {m_plain, 0};
    Bar(SKILL_BAR_STYLE_MODE_ART, {400, 50});
    const GmSkBarTipView* tip = Tip(Slot(0));
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->ownerFlags, 0xAu);
    EXPECT_EQ(tip->tipFlags, 0x3u);
    EXPECT_EQ(tip->offset[1], 18);
    // Moved to the top half of the screen: edge 3.
    FrameSetRect(m_bar, {100, 700}, {400, 50});
    Turn();
    tip = Tip(Slot(0));
    EXPECT_EQ(tip->ownerFlags, 0x3u);
    EXPECT_EQ(tip->tipFlags, 0xAu);
    // The sign flips with the edge: with y pointing up, a low bar shifts its tip upwards by 18 and
    // a high bar downwards.
    EXPECT_EQ(tip->offset[1], -18);
    // Tall on the right: edge 2.
    FrameSetRect(m_bar, {900, 100}, {50, 400});
    Turn();
    tip = Tip(Slot(0));
    EXPECT_EQ(tip->ownerFlags, 0xAu);
    EXPECT_EQ(tip->tipFlags, 0xCu);
    EXPECT_EQ(tip->offset[0], -18);
    EXPECT_EQ(GmSkBarGetModeRow(1, 2).artFileId, 0x010231AFu);
    EXPECT_EQ(GmSkBarGetModeRow(0, 3).artFileId, 0x010231ACu);
}

// ----- What a slot tells its image

TEST_F(GmSkBarTest, RefreshTellsSkillAdrenalineStatesRechargeAndUse) {
    const ConstSkill& plain = *ConstSkillGetData(m_plain);
    g_bar.bars[7][0] = {m_plain, 0};
    g_bar.bars[7][1] = {m_plain2, 0};
    g_bar.adrenaline = 5;
    g_bar.disabled.insert({7, 0});
    g_bar.active.insert({7, 0});
    g_bar.unavailable.insert(m_plain);
    // Starts without an agent, so the loop below controls when the hot keys are read.
    Bar(SKILL_SLOT_STYLE_USE, {400, 50}, 0);
    // The client's milliseconds become "remaining/total" in seconds. The total is the skill's own
    // recharge unless more time than that remains, in which case the total is raised to the
    // remaining time: half a second over gives the same number twice. 0x7FFFFFFF becomes infinity
    // for both.
    const struct {
        uint32_t ms;
        std::string recharge;
    } cases[] = {
        {0, "0/0"},
        {0x7FFFFFFF, "inf/inf"},
        {2500, "2.5/" + std::to_string(plain.recharge)},
        {plain.recharge * 1000 + 500,
         GmSkBarFloat(plain.recharge + 0.5f) + "/" + GmSkBarFloat(plain.recharge + 0.5f)},
    };
    for (const auto& c : cases) {
        g_bar.recharge[{7, 0}] = c.ms;
        // Dropping the agent and setting it again makes the bar read the hot keys afresh for each
        // case.
        FrameSendMessage(m_bar, GM_SK_BAR_MSG_SET_AGENT, nullptr, nullptr);
        // Throws away what clearing the agent logged, so that the check below sees only the
        // refresh for agent 7.
        Told(0);
        FrameSendMessage(m_bar, GM_SK_BAR_MSG_SET_AGENT, reinterpret_cast<const void*>(7), nullptr);
        EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_RECHARGE), c.recharge) << c.ms;
    }
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_AGENT), "7");
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_SKILL), std::to_string(m_plain));
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_ADRENALINE), "5/0");
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_DISABLED), "1");
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_PENDING), "0");
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_ACTIVE), "1");
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_UNAVAILABLE), "1");
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_USABLE), "1");
    // Hot key 1 has a different skill and no flags set, which shows that these states are kept for
    // each hot key and not for the bar.
    EXPECT_EQ(Last(1, GM_SK_IMAGE_MSG_UNAVAILABLE), "0");
    EXPECT_EQ(Last(1, GM_SK_IMAGE_MSG_DISABLED), "0");
    // An empty hot key: nothing to show, nothing usable.
    EXPECT_EQ(Last(2, GM_SK_IMAGE_MSG_SKILL), "0");
    EXPECT_EQ(Last(2, GM_SK_IMAGE_MSG_ADRENALINE), "none");
    EXPECT_EQ(Last(2, GM_SK_IMAGE_MSG_USABLE), "0");
    EXPECT_EQ(Last(2, GM_SK_IMAGE_MSG_RECHARGE), "0/0");
    EXPECT_FALSE(FrameHasTip(Slot(2)));
    EXPECT_TRUE(FrameHasTip(Slot(0)));

    // In an outpost: no adrenaline, not usable.
    g_bar.map = MISSION_MAP_OUTPOST;
    const uint32_t agent[] = {7};
    // Changing the map in the world tells the bar nothing; this message is what makes it read its
    // hot keys again.
    Broadcast(UI_MSG_SKILL_BAR, agent);
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_ADRENALINE), "none");
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_USABLE), "0");
}

// Slots 0 and 1 hold the same skill and differ only in the copy, so a slot that matched on the
// skill alone would pick up its neighbour's messages.
TEST_F(GmSkBarTest, SkillMessagesReachTheSlotOfTheirAgentHotKeyAndCopy) {
    g_bar.bars[7][0] = {m_plain, 0};
    g_bar.bars[7][1] = {m_plain, 1};
    g_bar.bars[8][1] = {m_plain, 1};
    Bar(SKILL_SLOT_STYLE_USE);
    Told(0), Told(1);
    // Agent, skill, copy, on or off: copy 1 is in hot key 1, so only that slot gets "83=1".
    const uint32_t pending[] = {7, m_plain, 1, 1};
    Broadcast(UI_MSG_SKILL_PENDING, pending);
    // Skill and copy fit hot key 0 but the agent is 8, so nothing from this may appear in either
    // list below.
    const uint32_t activeOther[] = {8, m_plain, 0, 1};
    Broadcast(UI_MSG_SKILL_ACTIVE, activeOther);
    const CharSkillRechargeMsg recharge = {7, m_plain, 0, 3.5f, 8};
    Broadcast(UI_MSG_SKILL_RECHARGE, &recharge);
    // This message is addressed by agent and hot key, not by skill and copy.
    const uint32_t flag[] = {7, 1, 1};
    Broadcast(UI_MSG_SKILL_HOTKEY_FLAG, flag);
    // Names only the agent, so both slots receive it.
    const CharSkillGainMsg gain = {7, 25};
    Broadcast(UI_MSG_SKILL_ADRENALINE_GAIN, &gain);
    EXPECT_THAT(Told(0), ElementsAre("85=3.5/8", "75=25"));
    EXPECT_THAT(Told(1), ElementsAre("83=1", "76=1", "75=25"));

    // Hot key n flashes on value n + 6, for the own character only.
    FrameBroadcast(UI_MSG_SKILL_BAR_FLASH, reinterpret_cast<const void*>(7), nullptr);
    // The broadcast value 7 stands for hot key 7 - 6 = 1. That it equals the bar's agent id is a
    // coincidence.
    EXPECT_THAT(Told(1), ElementsAre("71=0"));
    EXPECT_TRUE(Told(0).empty());
    // Agent 7 is no longer the controlled character, so the same broadcast must now leave its bar
    // alone.
    g_bar.controlled = 9;
    FrameBroadcast(UI_MSG_SKILL_BAR_FLASH, reinterpret_cast<const void*>(7), nullptr);
    EXPECT_TRUE(Told(1).empty());
}

// A new skill in a hot key flashes in a game map only.
TEST_F(GmSkBarTest, RereadFlashesANewSkillInAGameMap) {
    g_bar.bars[7][3] = {m_plain, 0};
    Bar(SKILL_SLOT_STYLE_USE);
    Told(3);
    const uint32_t agent[] = {7};
    g_bar.bars[7][3] = {m_plain2, 0};
    Broadcast(UI_MSG_SKILL_BAR, agent);
    // The flash is expected ahead of the rest of the refresh. Told() also empties the log, so the
    // "-" below means no flash came from the second, unchanged read.
    EXPECT_EQ(Told(3).front(), "71=0");
    Broadcast(UI_MSG_SKILL_BAR, agent); // unchanged
    EXPECT_EQ(Last(3, GM_SK_IMAGE_MSG_FLASH), "-");
    g_bar.map = MISSION_MAP_OUTPOST;
    g_bar.bars[7][3] = {m_plain, 0};
    Broadcast(UI_MSG_SKILL_BAR, agent);
    EXPECT_EQ(Last(3, GM_SK_IMAGE_MSG_FLASH), "-");
    EXPECT_EQ(Last(3, GM_SK_IMAGE_MSG_SKILL), std::to_string(m_plain));
    // Emptied: no flash either.
    g_bar.map = MISSION_MAP_GAME;
    Told(3);
    g_bar.bars[7][3] = {0, 0};
    Broadcast(UI_MSG_SKILL_BAR, agent);
    EXPECT_EQ(Last(3, GM_SK_IMAGE_MSG_FLASH), "-");
}

// A skill id past the table from the server reads as an empty hot key.
TEST_F(GmSkBarTest, SkillPastTheTableIsLoggedAndShownEmpty) {
    g_bar.bars[7][0] = {SKILLS, 0};
    // The last valid id, to pin the limit from both sides.
    g_bar.bars[7][1] = {SKILLS - 1, 0};
    Bar(SKILL_SLOT_STYLE_USE);
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_SKILL), "0");
    EXPECT_EQ(Last(1, GM_SK_IMAGE_MSG_SKILL), std::to_string(SKILLS - 1));
    // The number in the text is SKILLS written out, so this line has to change along with the size
    // of the skill table.
    EXPECT_NE(Logged().find("skill 3434 past the table"), std::string::npos);
}

TEST_F(GmSkBarTest, KeyLabelIsTheKeyBoundToTheHotKeysCommand) {
    uint32_t keys[FRAME_KEYS];
    // The key map is shared by the whole UI, so it is saved here and restored at the end. The
    // checks in between are all EXPECT, since an ASSERT would return early and skip the restore.
    FrameKeyMapGet(FRAME_KEYS, keys);
    const std::vector<uint32_t> saved(keys, keys + FRAME_KEYS);
    for (uint32_t& key : keys)
        key = 0;
    // The index is the key and the value is the command bound to it, so key 40 becomes the label
    // of hot key 2.
    keys[40] = GM_SK_BAR_FIRST_COMMAND + 2;
    keys[116] = GM_SK_BAR_FIRST_COMMAND + 7;
    FrameKeyMapSet(FRAME_KEYS, keys);
    Bar(SKILL_SLOT_STYLE_USE);
    EXPECT_EQ(Last(2, GM_SK_IMAGE_MSG_KEY), "40");
    EXPECT_EQ(Last(7, GM_SK_IMAGE_MSG_KEY), "116");
    // FRAME_KEYS is one past the last key index and stands for no key.
    EXPECT_EQ(Last(3, GM_SK_IMAGE_MSG_KEY), std::to_string(FRAME_KEYS));
    // Another agent's bar shows no keys.
    FrameSendMessage(m_bar, GM_SK_BAR_MSG_SET_AGENT, reinterpret_cast<const void*>(9), nullptr);
    EXPECT_EQ(Last(2, GM_SK_IMAGE_MSG_KEY), std::to_string(FRAME_KEYS));
    FrameKeyMapSet(FRAME_KEYS, saved.data());
}

// The tooltip carries the hero state: 0 for the own character, 1 and 2 for a hero's
// enabled and disabled hot key; preference 52 removes it unless the slot always tips.
TEST_F(GmSkBarTest, TooltipCarriesTheHeroStateAndFollowsPreference52) {
    g_bar.heroes.insert(12);
    g_bar.bars[12][0] = {m_plain, 0};
    g_bar.bars[12][1] = {m_plain2, 0};
    g_bar.disabled.insert({12, 1});
    Bar(0, {400, 50}, 12);
    // Returns a record of all ones when there is no tip, so a missing tip fails the comparisons
    // without dereferencing null.
    auto record = [](FrameId slot) {
        const GmSkBarTipView* tip = Tip(slot);
        return tip && tip->createParam ? *static_cast<const GmSkBarTipRecord*>(tip->createParam)
                                       : GmSkBarTipRecord{~0u, ~0u, ~0u, ~0u};
    };
    EXPECT_EQ(record(Slot(0)).heroState, 1u);
    EXPECT_EQ(record(Slot(1)).heroState, 2u);
    EXPECT_EQ(record(Slot(1)).skill, m_plain2);
    EXPECT_EQ(record(Slot(1)).agent, 12u);
    EXPECT_EQ(Tip(Slot(0))->frameProc, GmTipSkillProc);
    // Agent, hot key, disabled. The world is changed before the broadcast so that the client's
    // answer and the message agree, whichever of them the slot goes by.
    const uint32_t enable[] = {12, 1, 0};
    g_bar.disabled.clear();
    Broadcast(UI_MSG_SKILL_HOTKEY_FLAG, enable);
    EXPECT_EQ(record(Slot(1)).heroState, 1u);

    // The preference must act on a bar that already exists, with no reread and no turn in between.
    PrefSetFlag(GM_SK_BAR_PREF_NO_TIPS, 1);
    EXPECT_FALSE(FrameHasTip(Slot(0)));
    PrefSetFlag(GM_SK_BAR_PREF_NO_TIPS, 0);
    EXPECT_TRUE(FrameHasTip(Slot(0)));
}

TEST_F(GmSkBarTest, AlwaysTipSlotsKeepTheirTipsUnderPreference52) {
    g_bar.bars[7][0] = {m_plain, 0};
    // Set before the bar is made, so the tip has to survive being built under the preference, not
    // merely its later change.
    PrefSetFlag(GM_SK_BAR_PREF_NO_TIPS, 1);
    Bar(SKILL_SLOT_STYLE_ALWAYS_TIP);
    const GmSkBarTipView* tip = Tip(Slot(0));
    ASSERT_TRUE(tip);
    EXPECT_EQ(static_cast<const GmSkBarTipRecord*>(tip->createParam)->heroState, 0u);
}

// ----- Mouse

TEST_F(GmSkBarTest, MouseDownCallsOpensTheBuilderOrUsesInThatOrder) {
    g_bar.bars[7][0] = {m_plain, 0};
    g_bar.bars[12][0] = {m_plain, 0};
    g_bar.heroes.insert(12);
    Bar(SKILL_SLOT_STYLE_USE);
    MouseClick(Slot(0));
    MouseClick(Slot(1));    // empty: nothing
    MouseClick(Slot(0), 1); // right button: nothing
    Events({"use 7 0"});
    g_bar.callDown = true;
    MouseClick(Slot(0)); // the call key calls only in an outpost
    Events({"use 7 0"});
    g_bar.map = MISSION_MAP_OUTPOST;
    // In an outpost the call goes through even from an empty slot, and names the bar's agent, not
    // a skill.
    MouseClick(Slot(1));
    Events({"call 9 7"});
    g_bar.callDown = false;
    FrameSendMessage(m_bar, GM_SK_BAR_MSG_SET_AGENT, reinterpret_cast<const void*>(12), nullptr);
    g_bar.map = MISSION_MAP_GAME;
    g_bar.target = 40;
    MouseClick(Slot(0));
    Events({"hero use 12 0 on 40"});
    // A hero's skill that is already active is cancelled by the click instead of being used again.
    g_bar.active.insert({12, 0});
    MouseClick(Slot(0));
    Events({"hero cancel 12 0"});
    // Bar() overwrites m_bar, so the first bar must go now or TearDown would lose track of it.
    FrameDestroy(m_bar);

    Listen(UI_MSG_SKILL_BAR_BUILDER_OPEN);
    // Both styles are set, so the click has two possible meanings; the empty event list shows that
    // opening the builder wins over using the skill.
    Bar(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_SLOT_STYLE_USE);
    MouseClick(Slot(0));
    Events({});
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].msg, UI_MSG_SKILL_BAR_BUILDER_OPEN);
}

TEST_F(GmSkBarTest, WhileTheGameViewSuppressesActionsAHerosHotKeyToggles) {
    g_bar.bars[12][0] = {m_plain, 0};
    g_bar.bars[7][0] = {m_plain, 0};
    g_bar.heroes.insert(12);
    g_bar.callDown = true; // the toggle comes before the call
    g_bar.map = MISSION_MAP_OUTPOST;
    uint32_t& answer = g_bar.suppressing;
    uint32_t& asked = g_bar.suppressAsked;
    answer = 1;
    // This frame answers the query; while it exists, g_bar.suppressing decides whether a click on
    // a hero's hot key toggles it.
    const FrameId view = FrameCreate(m_parent, 0, 90, GmSkBarSuppressProc, nullptr, nullptr);
    Bar(SKILL_SLOT_STYLE_USE, {400, 50}, 12);
    MouseClick(Slot(0));
    MouseClick(Slot(1)); // no skill: not asked
    // The empty slot 1 skips the toggle and falls through to the call, because the call key is
    // held in an outpost.
    Events({"hero toggle 12 0", "call 9 12"});
    EXPECT_EQ(asked, 1u);
    // With the answer 0 the same click on slot 0 moves on to the next step in the order, the call.
    answer = 0;
    MouseClick(Slot(0));
    Events({"call 9 12"});
    answer = 1;
    g_bar.callDown = false;
    g_bar.map = MISSION_MAP_GAME;
    FrameSendMessage(m_bar, GM_SK_BAR_MSG_SET_AGENT, reinterpret_cast<const void*>(7), nullptr);
    asked = 0;
    MouseClick(Slot(0)); // the own character is no hero: not asked
    Events({"use 7 0"});
    EXPECT_EQ(asked, 0u);
    // The fixture keeps no handle on this frame, so the test removes it itself.
    FrameDestroy(view);
}

// ----- Drags

TEST_F(GmSkBarTest, DraggingOntoAnotherSlotOfTheAgentSwapsTheHotKeys) {
    g_bar.map = MISSION_MAP_OUTPOST;
    g_bar.bars[7][0] = {m_plain, 0};
    g_bar.bars[7][3] = {m_plain2, 0};
    Bar(0);
    Drag(Slot(0), Slot(3));
    Events({"swap 7 0 3"});
    EXPECT_EQ(Last(3, GM_SK_IMAGE_MSG_DROP_TARGET), "0");
    // Onto the slot holding the same skill: refused.
    g_bar.bars[7][5] = {m_plain, 1};
    const uint32_t agent[] = {7};
    Broadcast(UI_MSG_SKILL_BAR, agent);
    Drag(Slot(0), Slot(5));
    Events({});
    // Slot-to-slot stays allowed in a game map (the character client has the last word).
    g_bar.map = MISSION_MAP_GAME;
    Drag(Slot(0), Slot(3));
    // The same swap as before is expected again because the recording client never exchanged the
    // two hot keys.
    Events({"swap 7 0 3"});
}

namespace {

// A drag source of a skill list, and a target that ends drags with a result of its own.
struct GmSkBarDragWorld {
    // Skill, agent and hot key of the dragged skill. Tests that drag from the list use hot key 8,
    // one past the last slot, to mark a skill that comes from no slot.
    GmSkDragRecord record;
    uint32_t answer;
};
// Global because the frame procedure is given no pointer to the test; it must be filled in before
// the mouse goes down.
GmSkBarDragWorld g_drag;

// Serves as both ends of a drag: pressing on it starts one with g_drag.record, and dragging over
// or dropping on it replies with g_drag.answer.
int GmSkBarListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN) {
        FrameDragBegin(hdr->frameId, 0, 0, MOUSE_OP_DRAG_SKILL, &g_drag.record,
                       sizeof(g_drag.record));
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_DRAG_OVER || hdr->msgId == FRAME_MSG_DRAG_DROP) {
        const auto& drag = *static_cast<const FrameDragMsg*>(param);
        *drag.acceptOut = g_drag.answer;
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

TEST_F(GmSkBarTest, ADragEndingWithResultFiveEmptiesTheSourceHotKey) {
    g_bar.map = MISSION_MAP_OUTPOST;
    g_bar.bars[7][2] = {m_plain, 0};
    Bar(0);
    m_source = FrameCreate(m_parent, 0, 1, GmSkBarListProc, nullptr, nullptr);
    FrameSetRect(m_source, {600, 400}, {50, 50});
    // Lets the frame take drops, so that it can be the target here and not just a source.
    FrameSetMouseInputMask(m_source, FRAME_MOUSE_MASK_DROP, 0);
    // Result 4 is the control case: the drag ends on a target with a nonzero answer, yet the hot
    // key keeps its skill. Only 5 empties it, recorded as a set to skill 0, copy 0.
    g_drag.answer = 4;
    Drag(Slot(2), m_source);
    Events({});
    g_drag.answer = 5;
    Drag(Slot(2), m_source);
    Events({"set 7 2 0 0"});
}

// While dragging, the source slot's cursor tells whether the target under it accepts.
TEST_F(GmSkBarTest, TheDragCursorFollowsTheTargetsVerdict) {
    g_bar.map = MISSION_MAP_OUTPOST;
    g_bar.bars[7][0] = {m_plain, 0};
    g_bar.bars[7][3] = {m_plain2, 0};
    Bar(0);
    const std::string accepted = "art " + std::to_string(0x01002472);
    // A refusal takes two cursor calls, first the art and then the file, while an accepted target
    // takes the art call alone.
    const std::string refused[] = {"art " + std::to_string(0x010023FC),
                                   "file " + std::to_string(0x010160DB)};
    Turn();
    const Coord2f from = Middle(Slot(0));
    MouseMove(from);
    MouseDown(from, 0);
    // Over the bar's own slot 0 (same skill): refused.
    g_bar.cursors.clear();
    MouseMove({from.x + 1, from.y}, 1);
    // There must be at least one full pair, and an even count shows that no pair was cut short.
    // The loop then checks that the two calls alternate.
    ASSERT_GE(g_bar.cursors.size(), 2u);
    EXPECT_EQ(g_bar.cursors.size() % 2, 0u);
    for (size_t i = 0; i < g_bar.cursors.size(); ++i)
        EXPECT_EQ(g_bar.cursors[i], refused[i % 2]);
    // Over slot 3 (another skill of the agent): accepted.
    g_bar.cursors.clear();
    MouseMove(Middle(Slot(3)), 1);
    // Without this, an empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(g_bar.cursors.empty());
    for (const std::string& cursor : g_bar.cursors)
        EXPECT_EQ(cursor, accepted);
    // Ends the drag within the test and confirms that the drop agrees with the cursor shown.
    MouseUp(Middle(Slot(3)), 0);
    Events({"swap 7 0 3"});
}

// A skill from a list: refused in a game map, placed in an outpost.
TEST_F(GmSkBarTest, ASkillFromAListIsRefusedInAGameMapAndPlacedInAnOutpost) {
    g_bar.bars[7][1] = {m_plain2, 0};
    // One copy is owned from the start, so the game map alone decides the first refusal.
    g_bar.owned[m_plain] = 1;
    Bar(0);
    m_source = FrameCreate(m_parent, 0, 1, GmSkBarListProc, nullptr, nullptr);
    FrameSetRect(m_source, {600, 400}, {50, 50});
    g_drag = {{m_plain, 7, 8}, 0};
    Drag(m_source, Slot(1));
    Events({});
    EXPECT_EQ(Last(1, GM_SK_IMAGE_MSG_DROP_TARGET), "0");
    // No message follows the change, so the bar has to ask for the map during the drag itself.
    g_bar.map = MISSION_MAP_OUTPOST;
    Drag(m_source, Slot(1));
    Events({"set 7 1 " + std::to_string(m_plain) + " 0"});
    // Another agent's record: refused.
    g_drag = {{m_plain2, 8, 8}, 0};
    Drag(m_source, Slot(4));
    Events({});
}

// ----- Assigning

class GmSkBarAssignTest : public GmSkBarTest {
protected:
    // Assigns the way a player would, by dragging the skill from a list onto the slot. It forces
    // an outpost, since a game map refuses list skills, and reuses one source frame for all calls
    // in a test.
    void Assign(uint32_t hotKey, uint32_t skill) {
        g_bar.map = MISSION_MAP_OUTPOST;
        if (!m_source) {
            m_source = FrameCreate(m_parent, 0, 1, GmSkBarListProc, nullptr, nullptr);
            FrameSetRect(m_source, {600, 400}, {50, 50});
        }
        // The agent in the record must be the bar's own, or the drop is refused.
        g_drag = {{skill, m_agent, 8}, 0};
        Drag(m_source, Slot(hotKey));
    }
    AgentId m_agent = 7;
};

// One owned copy already placed moves: its hot key empties and the new one gets copy 0.
TEST_F(GmSkBarAssignTest, OwningOneCopyMovesIt) {
    g_bar.bars[7][2] = {m_plain, 0};
    g_bar.owned[m_plain] = 1;
    Bar(0);
    Assign(5, m_plain);
    // The old hot key is emptied before the new one is set. Both writes reach g_bar.bars, so the
    // next assignment starts with the skill in hot key 5.
    Events({"set 7 2 0 0", "set 7 5 " + std::to_string(m_plain) + " 0"});
    // Two copies owned: the second copy goes in; a skill without flag 0x10 conflicts with
    // itself, so the first copy's hot key empties.
    g_bar.owned[m_plain] = 2;
    Assign(6, m_plain);
    Events({"set 7 5 0 0", "set 7 6 " + std::to_string(m_plain) + " 1"});
    EXPECT_TRUE(g_bar.texts.empty()); // the text names only skills of flag 0x80000
    // No copy owned: nothing; but in a free mission one copy is owned.
    Assign(0, m_plain2);
    Events({});
    // Missions 721 and 725 give the free copy, and their outer neighbours 720 and 726 do not.
    for (uint32_t mission : {720u, 721u, 725u, 726u}) {
        g_bar.mission = mission;
        Assign(0, m_plain2);
        if (mission == 721 || mission == 725)
            Events({"set 7 0 " + std::to_string(m_plain2) + " 0"});
        else
            Events({});
        // Clears what a successful round placed, so each mission starts with hot key 0 empty.
        g_bar.bars[7][0] = {0, 0};
    }
}

// Three skills with flag 0x80000 on the bar and a fourth placed: the one met third counting
// down from hot key 7 goes, with text 72196 once.
TEST_F(GmSkBarAssignTest, AFourthTwoPerBarSkillEmptiesTheThirdMetFromTheTop) {
    // The other conflict flags and combos 5 and 6 are excluded, so that only the limit on flag
    // 0x80000 can empty a hot key.
    auto twoPerBar = [](const ConstSkill& s) {
        return s.name && (s.flags & 0x80000) && !(s.flags & (0x4 | 0x10 | 0x400000)) &&
               s.combo != 5 && s.combo != 6;
    };
    uint32_t skills[4] = {};
    for (uint32_t i = 0, after = 0; i < 4; ++i)
        after = skills[i] = GmSkBarFind(twoPerBar, after);
    ASSERT_TRUE(skills[3]);
    // Counting down from 7, skills[0] is met first, skills[1] at hot key 4 second and skills[2] at
    // hot key 1 third, so hot key 1 is the one to go. The target, hot key 0, is empty to begin
    // with.
    g_bar.bars[7][7] = {skills[0], 0};
    g_bar.bars[7][4] = {skills[1], 0};
    g_bar.bars[7][1] = {skills[2], 0};
    g_bar.owned[skills[3]] = 1;
    Bar(0);
    Assign(0, skills[3]);
    Events({"set 7 1 0 0", "set 7 0 " + std::to_string(skills[3]) + " 0"});
    ASSERT_EQ(g_bar.texts.size(), 1u);
    // Kept in a variable because the parameter list below holds a pointer into it.
    const std::u16string name = TextEncodeId(ConstSkillGetData(skills[2])->name);
    const TextParam params[] = {TextParamNumber(1, 3), TextParamText(10, name.c_str()),
                                TEXT_PARAM_END};
    EXPECT_EQ(g_bar.texts[0], std::u16string(TextEncodeIdParams(72196, params)));
}

// A hero takes a skill the account unlocked, one copy; a linked skill places its link.
TEST_F(GmSkBarAssignTest, HeroesTakeUnlockedSkillsAndLinkedSkillsPlaceTheirLink) {
    g_bar.heroes.insert(12);
    g_bar.unlocked.insert(m_plain);
    // Set before the first Assign() so that the drag record names the hero's bar. Nothing is put
    // in g_bar.owned: for a hero, unlocking alone has to be enough.
    m_agent = 12;
    Bar(0, {400, 50}, 12);
    Assign(3, m_plain);
    Events({"set 12 3 " + std::to_string(m_plain) + " 0"});

    // Skill 3068 is left out because it has its own case below, and the range check keeps the
    // table lookup of the link valid.
    auto linked = [](const ConstSkill& s) {
        return (s.flags & 0x400000) && s.linkedSkill < SKILLS && s.linkedSkill != 3068;
    };
    const uint32_t link = GmSkBarFind(linked);
    if (link) {
        const uint32_t target = ConstSkillGetData(link)->linkedSkill;
        // Only the link's target is unlocked, so the check must be made on the skill that gets
        // placed and not on the one dragged.
        g_bar.unlocked.insert(target);
        Assign(4, link);
        Events({"set 12 4 " + std::to_string(target) + " 0"});
    }
    g_bar.unlocked.insert(411);
    // Dragging 3068 places skill 411, so it is 411 that has to be unlocked.
    Assign(5, 3068);
    Events({"set 12 5 411 0"});
}

// Only template-builder slots darken: image message 77 and a darkener child over the slot.
TEST_F(GmSkBarTest, BuilderSlotsDarkenUnderATranslucentChild) {
    Bar(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON);
    FrameBroadcast(UI_MSG_SKILL_BAR_DARKEN, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_EQ(Last(4, GM_SK_IMAGE_MSG_DARKENED), "1");
    const FrameId darkener = FrameGetChild(Slot(4), GM_SK_SLOT_CHILD_DARKENER);
    ASSERT_TRUE(darkener);
    EXPECT_EQ(FrameGetLayer(darkener), 2);
    // Empties the log so that repeating the same state can be seen to send nothing.
    Told(4);
    FrameBroadcast(UI_MSG_SKILL_BAR_DARKEN, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_TRUE(Told(4).empty()); // no change, no message
    FrameBroadcast(UI_MSG_SKILL_BAR_DARKEN, nullptr, nullptr);
    // Lifting the state also removes the child frame, not just the image's flag.
    EXPECT_EQ(Last(4, GM_SK_IMAGE_MSG_DARKENED), "0");
    EXPECT_FALSE(FrameGetChild(Slot(4), GM_SK_SLOT_CHILD_DARKENER));
    FrameDestroy(m_bar);

    Bar(SKILL_SLOT_STYLE_USE);
    FrameBroadcast(UI_MSG_SKILL_BAR_DARKEN, reinterpret_cast<const void*>(1), nullptr);
    // "-" means the message was never sent, which is stricter than sending it with 0.
    EXPECT_EQ(Last(4, GM_SK_IMAGE_MSG_DARKENED), "-");
    EXPECT_FALSE(FrameGetChild(Slot(4), GM_SK_SLOT_CHILD_DARKENER));
}

// One frame of a busy fight: every slot's recharge and adrenaline change and a slot flips
// pending, then the frame system's turn. Printed for the per-frame budget of the HUD.
TEST_F(GmSkBarTest, AFrameOfSkillTrafficFitsTheFrameBudget) {
    // Two skills alternate and the copy rises every second slot, so each {skill, copy} pair occurs
    // once: slot 4 has m_plain, copy 2. Every recharge message below therefore matches exactly one
    // slot.
    for (uint32_t i = 0; i < 8; ++i)
        g_bar.bars[7][i] = {i % 2 ? m_plain2 : m_plain, i / 2};
    Bar(SKILL_SLOT_STYLE_USE | SKILL_BAR_STYLE_MODE_ART, {600, 75});
    constexpr int frames = 200;
    std::vector<double> ms;
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        // The remaining time differs from one frame to the next, so no update repeats the previous
        // value. The pending flag of slot 0 likewise flips each frame.
        for (uint32_t i = 0; i < 8; ++i) {
            const CharSkillRechargeMsg recharge = {7, g_bar.bars[7][i].first, i / 2,
                                                   float(frame % 10), 10};
            Broadcast(UI_MSG_SKILL_RECHARGE, &recharge);
        }
        const uint32_t agent[] = {7};
        Broadcast(UI_MSG_SKILL_ADRENALINE, agent);
        const uint32_t pending[] = {7, m_plain, 0, uint32_t(frame % 2)};
        Broadcast(UI_MSG_SKILL_PENDING, pending);
        Turn(1.0f / 90);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Cleared outside the timed stretch, and on every frame, so the log does not grow over the
        // run. The recorder's own text building still counts towards the time.
        ImageLog().clear();
    }
    // Once sorted, index 100 of 200 is the median and index 180 the 90th percentile.
    std::sort(ms.begin(), ms.end());
    std::printf("skill bar, one frame of skill traffic: median %.4f ms, 90th %.4f ms\n",
                ms[frames / 2], ms[frames * 9 / 10]);
    // 11.1 ms is one frame at 90 Hz, the step passed to Turn() above. Only the median is checked,
    // so a few slow frames on a busy machine do not fail the test.
    EXPECT_LT(ms[frames / 2], 11.1);
}

// A slot highlights while hovered when it holds a skill; builder slots follow the bar.
TEST_F(GmSkBarTest, HoverHighlightsFilledSlotsAndBuilderSlotsFollowTheBar) {
    g_bar.bars[7][0] = {m_plain, 0};
    Bar(0);
    MouseMove(Middle(Slot(0)));
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_HOVER), "1");
    MouseMove(Middle(Slot(1)));
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_HOVER), "0");
    EXPECT_EQ(Last(1, GM_SK_IMAGE_MSG_HOVER), "0"); // empty
    // Takes the pointer off the bar before the next one is created in the same place, so that its
    // hover starts from a real move onto a slot.
    MouseMove({1000, 700});
    FrameDestroy(m_bar);

    Bar(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON);
    // The bar has no skills at all here, and the pointer is over slot 3 only, yet slots 0 and 5
    // must light up as well.
    MouseMove(Middle(Slot(3)));
    EXPECT_EQ(Last(0, GM_SK_IMAGE_MSG_HOVER), "1"); // every slot, filled or not
    EXPECT_EQ(Last(5, GM_SK_IMAGE_MSG_HOVER), "1");
    MouseMove({1000, 700});
    EXPECT_EQ(Last(5, GM_SK_IMAGE_MSG_HOVER), "0");
}
