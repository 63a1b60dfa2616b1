// The mission progress list: entries opened and closed by the mission client's messages
// with their fades, the bar's values out of 2048 and the smoothing of mission 467, the
// caption and tooltip, the sizes, and the stacking from the nearest screen edges.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/Game/Hud/GmMissionProgress.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// What the mission client is made to know. Captions and tips are kept apart from the bars, so a
// test can change or erase one text without rebuilding its bar.
struct GmProgressWorld {
    std::map<uint32_t, MissionCliProgressBar> bars;
    std::map<uint32_t, std::u16string> captions, tips;
    uint32_t mission = 30;
};
GmProgressWorld g_progress;

const GmMissionProgressCalls s_gmProgressTestCalls = {
    [](uint32_t id, MissionCliProgressBar* out) {
        auto it = g_progress.bars.find(id);
        // An unknown id returns false and leaves the output untouched.
        if (it == g_progress.bars.end())
            return false;
        *out = it->second;
        auto caption = g_progress.captions.find(id);
        // The text pointers are filled in at each query and point into the strings of the maps, so
        // they hold only until that string is replaced or erased. A missing text is null.
        out->text1 = caption == g_progress.captions.end() ? nullptr : caption->second.data();
        auto tip = g_progress.tips.find(id);
        out->text2 = tip == g_progress.tips.end() ? nullptr : tip->second.data();
        return true;
    },
    [] { return g_progress.mission; },
};

// The product is rounded to the nearest whole value and held within 0 to 2048: 0.00024 x 2048 =
// 0.49 gives 0, and 0.00025 x 2048 = 0.51 gives 1. Huge fractions stop at the ends, and a NaN
// gives 0.
TEST(GmMissionProgressRules, ValuesOutOf2048) {
    const struct {
        float fraction;
        uint32_t value;
    } cases[] = {{0.5f, 1024},  {0, 0},        {1, 2048},
                 {0.25f, 512},  {-0.01f, 0},   {-5, 0},
                 {1.5f, 2048},  {0.00024f, 0}, {0.00025f, 1},
                 {1e30f, 2048}, {-1e30f, 0},   {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GmMissionProgressValue(c.fraction), c.value) << c.fraction;
}

// Worked by hand: w = 4, dt = 0.1, x = 0.4, f = 1 / 1.4906667 = 0.6708408.
TEST(GmMissionProgressRules, SmoothingStep) {
    // Here f is 1 / (1 + x + x^2/2 + x^3/6), close to e^-x. The offset from the target is -1 and
    // the step term is (0 - 4 x 1) x 0.1 = -0.4, so the velocity is 4 x 0.4 x f = 1.0733453 and
    // the value 1 - 1.4 x f = 0.0608229.
    GmProgressSmooth s = GmMissionProgressSmooth({0, 0}, 1, 0.1f);
    EXPECT_NEAR(s.shown, 0.0608229, 1e-6);
    EXPECT_NEAR(s.velocity, 1.0733453, 1e-6);
    // The velocity carries over: the offset is now -0.9391771 and the step term -0.2683363, so the
    // value is 1 - 1.2075134 x f = 0.1899507.
    s = GmMissionProgressSmooth(s, 1, 0.1f);
    EXPECT_NEAR(s.shown, 0.1899507, 1e-6);
    EXPECT_NEAR(s.velocity, 1.4400876, 1e-6);
    // At rest on the target every term is zero, so the comparison can be exact.
    const GmProgressSmooth still = GmMissionProgressSmooth({0.5f, 0}, 0.5f, 0.1f);
    EXPECT_EQ(still.shown, 0.5f);
    EXPECT_EQ(still.velocity, 0.0f);
    // With no time passed f is 1, and both value and velocity come back unchanged.
    const GmProgressSmooth none = GmMissionProgressSmooth({0.2f, 0.3f}, 1, 0);
    EXPECT_FLOAT_EQ(none.shown, 0.2f);
    EXPECT_FLOAT_EQ(none.velocity, 0.3f);
}

} // namespace

class GmMissionProgressTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        // Bars 3 and 5 are known from here on, but no entry exists until a test sends the add
        // message.
        g_progress = GmProgressWorld{};
        GmMissionProgressTestSetCalls(&s_gmProgressTestCalls);
        Bar(3, 0.5f);
        Bar(5, 0.25f);
    }
    void TearDown() override {
        if (FrameIsValid(m_list))
            FrameDestroy(m_list);
        GmMissionProgressTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // Changes only what the next query returns; an open entry shows it after an update message. No
    // tooltip is set, so a test that wants one adds it to the tips.
    static void Bar(uint32_t id, float fraction, float rate = 0) {
        MissionCliProgressBar bar = {};
        bar.id = id;
        bar.fraction = fraction;
        bar.rate = rate;
        bar.value = -2;
        bar.word1 = 0xFF00FF00;
        bar.word2 = 0xFF0000FF;
        g_progress.bars[id] = bar;
        g_progress.captions[id] = Id(1000 + id);
    }
    // Replaces m_list without destroying the old list, so a loop has to destroy its list before
    // the next round. The default size is wider than tall, which gives the layout with captions.
    FrameId Open(Coord2f at = {10, 10}, Coord2f size = {400, 200}) {
        m_list = FrameCreate(m_parent, 0, 86, GmMissionProgressFrameProc, nullptr, nullptr);
        FrameSetRect(m_list, at, size);
        Turn();
        return m_list;
    }
    // The id travels as the pointer value itself, not as the address of a number.
    static void Send(uint32_t msg, uint32_t id) {
        FrameBroadcast(msg, reinterpret_cast<const void*>(uintptr_t(id)), nullptr);
    }
    // The child code of an entry is its progress id. An entry that is still fading out is
    // returned, but one being destroyed counts as gone.
    FrameId Entry(uint32_t id) const {
        const FrameId entry = FrameGetChild(m_list, int32_t(id));
        return entry && !FrameIsDestroying(entry) ? entry : 0;
    }
    FrameId Control(uint32_t id) const {
        return At(Entry(id), {GM_PROGRESS_ENTRY_CHILD_BAR, GM_PROGRESS_BAR_CHILD_CONTROL});
    }
    uintptr_t Value(uint32_t id) const { return CtlGetMsg71(Control(id)); }
    uint32_t Entries() const {
        uint32_t n = 0;
        for (FrameId c = FrameGetRelative(m_list, FRAME_RELATION_FIRST, 0); c;
             c = FrameGetRelative(m_list, FRAME_RELATION_NEXT, c))
            n += !FrameIsDestroying(c);
        return n;
    }
    // Sends the update message with an exact time step, which the expected smoothing values depend
    // on.
    static void Step(float dt) {
        const FrameUpdateMsg msg = {dt, dt};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
    }
    FrameId m_list = 0;
};

// Opened at opacity 0 and faded in over 0.2 s; a second opening reuses the entry and fades
// it in again; closing fades out over 0.4 s and destroys it; unknown ids do nothing.
TEST_F(GmMissionProgressTest, EntriesFadeInAndOut) {
    Open();
    Send(UI_MSG_PROGRESS_ADD, 3);
    ASSERT_TRUE(Entry(3));
    EXPECT_TRUE(FrameHasClass(Entry(3), GmMissionProgressEntryProc));
    EXPECT_EQ(FrameGetOpacity(Entry(3)), 0.0f);
    // Half of the 0.2 s fade gives 0.5; the 0.15 s that follow run past its end, and the opacity
    // stops at 1.
    Turn(0.1f);
    EXPECT_NEAR(FrameGetOpacity(Entry(3)), 0.5f, 0.01f);
    Turn(0.15f);
    EXPECT_EQ(FrameGetOpacity(Entry(3)), 1.0f);

    // Kept because Entry returns 0 once the frame is being destroyed, and the checks after the
    // removal still need its id.
    const FrameId first = Entry(3);
    Send(UI_MSG_PROGRESS_ADD, 3);
    EXPECT_EQ(Entry(3), first);
    EXPECT_EQ(Entries(), 1u);
    EXPECT_EQ(FrameGetOpacity(first), 0.0f);
    Turn(0.3f);

    Send(UI_MSG_PROGRESS_REMOVE, 9); // unknown: nothing
    Send(UI_MSG_PROGRESS_REMOVE, 0x7FFFFFFF);
    EXPECT_EQ(Entries(), 1u);
    Send(UI_MSG_PROGRESS_REMOVE, 3);
    Turn(0.2f);
    EXPECT_NEAR(FrameGetOpacity(first), 0.5f, 0.01f);
    EXPECT_TRUE(FrameIsValid(first));
    // Together with the 0.2 s before, this passes the 0.4 s of the fade-out.
    Turn(0.25f);
    Turn();
    EXPECT_FALSE(FrameIsValid(first) && !FrameIsDestroying(first));

    // An id the mission client does not know: logged, nothing opened.
    Send(UI_MSG_PROGRESS_ADD, 7);
    Send(UI_MSG_PROGRESS_ADD, 40);
    EXPECT_EQ(Entries(), 0u);
    const std::string logged = Logged();
    EXPECT_NE(logged.find("no progress 7"), std::string::npos);
    EXPECT_NE(logged.find("no progress 40"), std::string::npos);
}

TEST_F(GmMissionProgressTest, BarValuesCaptionAndTooltip) {
    g_progress.tips[3] = Id(2003);
    // The rate does not enter the value shown at opening: 0.5 x 2048 stays 1024.
    g_progress.bars[3].rate = 0.125f;
    Open();
    Send(UI_MSG_PROGRESS_ADD, 3);
    ASSERT_TRUE(Control(3));
    EXPECT_TRUE(FrameHasClass(Control(3), UiCtlProgressColorProc));
    uintptr_t max = 0;
    FrameSendMessage(Control(3), CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
    EXPECT_EQ(max, 2048u);
    EXPECT_EQ(Value(3), 1024u);
    const FrameId caption = At(Entry(3), {GM_PROGRESS_ENTRY_CHILD_CAPTION});
    EXPECT_EQ(Coded(caption), Id(1003));
    EXPECT_TRUE(FrameHasTip(Entry(3)));
    const FrameInsets insets = FrameGetInsets(caption);
    EXPECT_EQ(insets.left, 5);
    EXPECT_EQ(insets.bottom, 2);
    EXPECT_EQ(insets.right, 5);
    EXPECT_EQ(insets.top, 5);

    // Updates of other ids change nothing; its own refresh every part.
    g_progress.bars[3].fraction = -0.5f;
    g_progress.captions[3] = Id(1103);
    g_progress.tips.erase(3);
    Send(UI_MSG_PROGRESS_UPDATE, 5);
    EXPECT_EQ(Value(3), 1024u);
    Send(UI_MSG_PROGRESS_UPDATE, 3);
    EXPECT_EQ(Value(3), 0u);
    EXPECT_EQ(Coded(caption), Id(1103));
    EXPECT_FALSE(FrameHasTip(Entry(3)));
    g_progress.bars[3].fraction = 7;
    Send(UI_MSG_PROGRESS_UPDATE, 3);
    EXPECT_EQ(Value(3), 2048u);

    // A caption that is no coded text: logged, none shown.
    g_progress.captions[3] = u"raw";
    Send(UI_MSG_PROGRESS_UPDATE, 3);
    EXPECT_NE(Logged().find("progress 3 has no caption"), std::string::npos);
}

// In mission 467 the bar eases towards the value, 0.5 s of smoothing, from 0.
TEST_F(GmMissionProgressTest, MissionFourSixtySevenSmooths) {
    // Set before the entry is opened, so that its bar starts at 0 and not at the full 2048.
    g_progress.mission = 467;
    g_progress.bars[3].fraction = 1;
    Open();
    Send(UI_MSG_PROGRESS_ADD, 3);
    EXPECT_EQ(Value(3), 0u);
    Step(0.1f);
    EXPECT_EQ(Value(3), 125u); // 0.0608229 x 2048 = 124.57
    Step(0.1f);
    EXPECT_EQ(Value(3), 389u); // 0.1899507 x 2048 = 389.02
    // Another 10 s, twenty times the smoothing time, bring the value close enough to 1 to round to
    // 2048.
    for (int i = 0; i < 100; ++i)
        Step(0.1f);
    EXPECT_EQ(Value(3), 2048u);

    // Elsewhere the value is shown at once.
    g_progress.mission = 30;
    Send(UI_MSG_PROGRESS_ADD, 5);
    EXPECT_EQ(Value(5), 512u);
    Step(0.1f);
    EXPECT_EQ(Value(5), 512u);
}

TEST_F(GmMissionProgressTest, BarSizes) {
    Open();
    Send(UI_MSG_PROGRESS_ADD, 3);
    const FrameId bar = At(Entry(3), {GM_PROGRESS_ENTRY_CHILD_BAR});
    // The long side takes the available length but at least 150, and the other side is 16 whatever
    // is available, even when that is only 10. Orientation 0 lies along x and 1 along y.
    const struct {
        uint32_t orientation;
        Coord2f avail, size;
    } cases[] = {{0, {100, 50}, {150, 16}},
                 {0, {300, 50}, {300, 16}},
                 {1, {100, 50}, {16, 150}},
                 {1, {10, 400}, {16, 400}}};
    for (const auto& c : cases) {
        FrameSendMessage(bar, GM_PROGRESS_MSG_ORIENTATION,
                         reinterpret_cast<const void*>(uintptr_t(c.orientation)), nullptr);
        const Coord2f size = FrameMeasure(bar, c.avail);
        EXPECT_EQ(size.x, c.size.x) << c.orientation << " " << c.avail.x;
        EXPECT_EQ(size.y, c.size.y) << c.orientation << " " << c.avail.x;
    }
}

// Entries stack from the edges nearest the list: along y, 3 apart, when wide; along x, 2
// apart, when tall (the caption hidden).
TEST_F(GmMissionProgressTest, StackingFromTheNearestEdges) {
    // Low means the list is nearer the edge where y is 0, and left the one where x is 0. They name
    // the edges that stacking starts from.
    const struct {
        Coord2f at, size;
        bool low, left;
    } cases[] = {{{10, 10}, {400, 200}, true, true},
                 {{600, 500}, {400, 200}, false, false},
                 {{10, 10}, {100, 400}, true, true},
                 {{900, 300}, {100, 400}, false, false}};
    for (const auto& c : cases) {
        Open(c.at, c.size);
        Send(UI_MSG_PROGRESS_ADD, 3);
        Send(UI_MSG_PROGRESS_ADD, 5);
        Turn();
        Turn();
        const Rect2f list = FrameRectOf(m_list), a = FrameRectOf(Entry(3)),
                     b = FrameRectOf(Entry(5));
        const bool wide = c.size.x > c.size.y;
        const FrameId caption = At(Entry(3), {GM_PROGRESS_ENTRY_CHILD_CAPTION});
        EXPECT_EQ(FrameIsShown(caption), wide);
        if (wide) {
            // Entry 3, added first, touches the edge and entry 5 follows inwards. For a high list
            // the differences are mirrored, so the same 0 and 3 are expected.
            EXPECT_EQ(c.low ? a.y0 - list.y0 : list.y1 - a.y1, 0.0f) << c.at.x;
            EXPECT_EQ(c.low ? b.y0 - a.y1 : a.y0 - b.y1, 3.0f) << c.at.x;
            EXPECT_EQ(c.left ? a.x0 - list.x0 : list.x1 - a.x1, 0.0f) << c.at.x;
            EXPECT_EQ(a.x1 - a.x0, c.size.x); // at least 150: the list's width
        } else {
            // In a tall list the two axes swap roles: entries advance along x, 2 apart, and both
            // edge distances are still 0.
            EXPECT_EQ(c.left ? a.x0 - list.x0 : list.x1 - a.x1, 0.0f) << c.at.x;
            EXPECT_EQ(c.left ? b.x0 - a.x1 : a.x0 - b.x1, 2.0f) << c.at.x;
            EXPECT_EQ(c.low ? a.y0 - list.y0 : list.y1 - a.y1, 0.0f) << c.at.x;
            EXPECT_EQ(a.x1 - a.x0, 16.0f);
        }
        // The next Open overwrites m_list, so this list has to go first.
        FrameDestroy(m_list);
        Turn();
    }
}
