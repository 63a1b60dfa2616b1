// The damage monitor: one row per skill that hit the player's character, its count raised
// by repeated hits; rows fade 4.75 s after their last hit unless the pointer is over their
// icon or the own character is dead, free rows are reused, the oldest row is taken over
// when no other fits, rows that no longer fit go, and rows in the screen's right quarter
// are laid out mirrored.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/Hud/GmDmgMonitor.h"
#include "Kv/Ui/UiIcon.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct GmDmgWorld {
    bool observing = false;
    uint32_t flags = 0;
};
GmDmgWorld g_gmDmg;

const GmDmgMonitorCalls s_gmDmgCalls = {
    [] { return g_gmDmg.observing; },
    [] { return g_gmDmg.flags; },
};

class GmDmgMonitorTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmDmg = GmDmgWorld{};
        GmDmgMonitorTestSetCalls(&s_gmDmgCalls);
        UiIconCreateSkillOverlays();
        HelpGuideContextCreate();
    }
    void TearDown() override {
        if (FrameIsValid(m_monitor))
            FrameDestroy(m_monitor);
        Turn();
        HelpGuideContextDestroy();
        UiIconReleaseAll();
        GmDmgMonitorTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // A monitor that holds `rows` rows (and a little more).
    void OpenFor(float rows, Coord2f at = {100, 200}) {
        m_monitor = FrameCreate(m_parent, 0, 15, GmDmgMonitorFrameProc, nullptr, nullptr);
        m_row = GmDmgMonitorRowHeight(FrameGetFontHeight(m_monitor));
        FrameSetRect(m_monitor, at, {300, rows * m_row + 1});
        Turn();
    }
    static void Hit(uint32_t skill, uint32_t value = 50) {
        const uint32_t hit[2] = {value, skill};
        FrameBroadcast(UI_MSG_SKILL_HIT, hit, nullptr);
    }
    // Turns of a tenth of a second, the render message with them.
    static void Step(float seconds) {
        for (float t = 0; t < seconds - 0.05f; t += 0.1f) {
            const FrameRenderMsg render = {0.1f};
            FrameMsgBroadcast(FRAME_MSG_RENDER, &render, nullptr);
            Turn(0.1f);
        }
        Turn();
    }
    FrameId List() const { return FrameGetChild(m_monitor, GM_DMG_CHILD_LIST); }
    std::vector<FrameId> Rows() const {
        std::vector<FrameId> rows;
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
        while (item) {
            rows.push_back(item);
            CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_RELATION_AFTER, code, &item, &code);
        }
        return rows;
    }
    static uint32_t SkillOf(FrameId row) {
        uint32_t hit[2] = {};
        FrameSendMessage(row, GM_DMG_ROW_MSG_GET_HIT, nullptr, hit);
        return hit[1];
    }
    std::vector<uint32_t> Skills() const {
        std::vector<uint32_t> skills;
        for (FrameId row : Rows())
            skills.push_back(SkillOf(row));
        return skills;
    }
    static FrameId Count(FrameId row) { return FrameGetChild(row, GM_DMG_ROW_CHILD_COUNT); }
    FrameId m_monitor = 0;
    float m_row = 0;
};

TEST_F(GmDmgMonitorTest, RepeatedHitsKeepOneRowRaiseItsCountAndRestartItsFade) {
    OpenFor(3);
    EXPECT_EQ(F(m_monitor)->mouse.m_mask, 0u);
    Hit(5);
    ASSERT_EQ(Skills(), std::vector<uint32_t>{5});
    const FrameId row = Rows()[0];
    EXPECT_FALSE(FrameIsShown(Count(row)));
    EXPECT_TRUE(FrameGetChild(row, GM_DMG_ROW_CHILD_ICON));
    Step(3.0f);
    Hit(5, 70);
    ASSERT_EQ(Rows(), std::vector<FrameId>{row});
    EXPECT_TRUE(FrameIsShown(Count(row)));
    const TextParam two[] = {TextParamNumber(1, 2), TEXT_PARAM_END};
    EXPECT_EQ(Coded(Count(row)), std::u16string(TextEncodeIdParams(GM_DMG_TEXT_COUNT, two)));
    uint32_t hit[2] = {};
    FrameSendMessage(row, GM_DMG_ROW_MSG_GET_HIT, nullptr, hit);
    EXPECT_EQ(hit[0], 70u);
    Hit(5);
    const TextParam three[] = {TextParamNumber(1, 3), TEXT_PARAM_END};
    EXPECT_EQ(Coded(Count(row)), std::u16string(TextEncodeIdParams(GM_DMG_TEXT_COUNT, three)));
    // 4.75 s from the last hit it starts to fade, a quarter second later it is free.
    Step(4.7f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(row), 1.0f);
    Step(0.2f);
    EXPECT_LT(FrameGetOpacity(row), 1.0f);
    EXPECT_EQ(SkillOf(row), 5u);
    Step(0.4f);
    EXPECT_EQ(SkillOf(row), 0u);
    // A free row takes the next skill, its count back to 1.
    Hit(9);
    EXPECT_EQ(Rows(), std::vector<FrameId>{row});
    EXPECT_EQ(SkillOf(row), 9u);
    EXPECT_FALSE(FrameIsShown(Count(row)));
    EXPECT_FLOAT_EQ(FrameGetOpacity(row), 1.0f);
    // The help guide heard of each skill.
    EXPECT_EQ(HelpGuideGetSkills().Head()->skillId, 9u);
}

TEST_F(GmDmgMonitorTest, NoFadeUnderThePointerOrWhileDead) {
    OpenFor(3);
    Hit(5);
    const FrameId row = Rows()[0];
    const FrameId icon = FrameGetChild(row, GM_DMG_ROW_CHILD_ICON);
    Turn();
    MouseMove(Middle(icon));
    ASSERT_EQ(FrameGetHoverFrame(), icon);
    Step(6.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(row), 1.0f);
    MouseMove({1000, 10});
    g_gmDmg.flags = GM_DMG_CHAR_DEAD;
    Step(1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(row), 1.0f);
    g_gmDmg.observing = true; // an observer's rows fade whatever the character does
    Step(0.5f);
    EXPECT_EQ(SkillOf(row), 0u);
}

TEST_F(GmDmgMonitorTest, OldestRowTakenOverWhenNoneFits) {
    OpenFor(2);
    Hit(1);
    Step(1.0f);
    Hit(2);
    Hit(2); // row of 2: count 2
    Step(1.0f);
    Hit(3);
    EXPECT_EQ(Skills(), (std::vector<uint32_t>{3, 2}));
    EXPECT_FALSE(FrameIsShown(Count(Rows()[0]))); // the count reset
    Step(0.5f);
    Hit(4); // now the row of 2 is the oldest
    EXPECT_EQ(Skills(), (std::vector<uint32_t>{3, 4}));
    EXPECT_FALSE(FrameIsShown(Count(Rows()[1])));
}

TEST_F(GmDmgMonitorTest, ShrinkingRemovesRowsThatNoLongerFit) {
    OpenFor(3);
    Hit(1);
    Hit(2);
    Hit(3);
    ASSERT_EQ(Skills(), (std::vector<uint32_t>{1, 2, 3}));
    FrameSetRect(m_monitor, {100, 200}, {300, 2 * m_row});
    Turn();
    EXPECT_EQ(Skills(), (std::vector<uint32_t>{1, 2}));
    FrameSetRect(m_monitor, {100, 200}, {300, 2 * m_row - 1});
    Turn();
    EXPECT_EQ(Skills(), std::vector<uint32_t>{1});
    // A zero height is no size at all: the rows stay.
    FrameSetRect(m_monitor, {100, 200}, {300, 0});
    Turn();
    EXPECT_EQ(Skills(), std::vector<uint32_t>{1});
}

TEST_F(GmDmgMonitorTest, BadSkillsAreIgnored) {
    OpenFor(3);
    Logged();
    Hit(0);
    Hit(3434);
    EXPECT_TRUE(Skills().empty());
    EXPECT_NE(Logged().find("3434"), std::string::npos);
    Hit(3433);
    EXPECT_EQ(Skills(), std::vector<uint32_t>{3433});
}

// In the right quarter of the screen the icon stands on the right, the count left of it.
TEST_F(GmDmgMonitorTest, RowsMirroredInTheRightQuarter) {
    const struct {
        float x;
        bool mirrored;
    } cases[] = {{100, false}, {468, false}, {470, true}, {700, true}};
    for (const auto& c : cases) {
        OpenFor(2, {c.x, 200});
        Hit(5);
        Hit(5);
        Turn();
        const FrameId row = Rows()[0];
        const Rect2f own = F(row)->rect.m_frame;
        const Rect2f icon = F(FrameGetChild(row, GM_DMG_ROW_CHILD_ICON))->rect.m_frame;
        const Rect2f count = F(Count(row))->rect.m_frame;
        EXPECT_FLOAT_EQ(icon.x1 - icon.x0, GM_DMG_ICON_SIDE) << c.x;
        EXPECT_FLOAT_EQ(count.x1 - count.x0, GM_DMG_COUNT_WIDTH) << c.x;
        if (c.mirrored) {
            EXPECT_GT(icon.x0, own.x0 + 200) << c.x;
            EXPECT_LT(count.x1, icon.x0) << c.x;
        } else {
            EXPECT_LT(icon.x1, own.x0 + 100) << c.x;
            EXPECT_GT(count.x0, icon.x1) << c.x;
        }
        EXPECT_TRUE(FrameIsShown(FrameGetChild(row, GM_DMG_ROW_CHILD_NAME))) << c.x;
        FrameDestroy(m_monitor);
        Turn();
    }
}

} // namespace
