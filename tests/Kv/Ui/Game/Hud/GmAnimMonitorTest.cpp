// The animation monitor: one row per agent, updated in place by later records; shown with
// its first row, hidden with its last and by a close request; rows never shrink. The
// character views report only while the report is on, and the game view opens the
// monitor with the first record.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Ui/Game/Hud/GmAnimMonitor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the animation monitor with the broadcasts that the character views would send and checks
// the rows that result. A record for an agent adds its row or changes the one it has, and an end
// message removes it; the monitor's visibility follows from whether rows remain, apart from a
// close request, which hides it and keeps them. Texts are decoded and laid out over several turns,
// so a test that compares sizes must let them settle first.
class GmAnimMonitorTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        m_monitor = FrameCreate(m_parent, 0, 0, GmAnimMonitorFrameProc, nullptr, nullptr);
        FrameSetRect(m_monitor, {100, 100}, {600, 400});
        Turn();
    }
    void TearDown() override {
        if (FrameIsValid(m_monitor))
            FrameDestroy(m_monitor);
        UiKitTest::TearDown();
    }
    // Wraps plain text as a literal parameter of an encoded text, the form in which the rows take
    // their strings. The parameter list needs its end mark.
    static std::u16string Literal(const char16_t* text) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(8, params);
    }
    void Record(uint32_t agent, const char16_t* name, const char16_t* sequence,
                const char16_t* animation) {
        // The record has just pointers, so the encoded strings are kept in members, where they
        // outlive the broadcast until the next Record replaces them.
        m_name = Literal(name);
        m_sequence = Literal(sequence);
        m_animation = Literal(animation);
        const AvAnimRecordMsg record = {agent, m_name.c_str(), m_sequence.c_str(),
                                        m_animation.c_str()};
        FrameBroadcast(UI_MSG_ANIM_RECORD, &record, nullptr);
    }
    // Turns until the texts are decoded and laid out.
    static void Settle() {
        for (int i = 0; i < 20; ++i) {
            TextUpdate(1);
            Turn();
        }
    }
    static void End(uint32_t agent) { FrameBroadcast(UI_MSG_ANIM_RECORD_END, &agent, nullptr); }
    FrameId List() const { return GmAnimMonitorGetList(m_monitor); }
    // The list uses the agent's id as the item's key, so the same id finds the same row; without a
    // row the result is 0.
    FrameId Row(uint32_t agent) const { return CtlFrameListGetItemFrameId(List(), int32_t(agent)); }
    static std::u16string Plain(FrameId text) {
        TArray<char16_t> out;
        CtlTextGetText(text, &out);
        std::u16string s(out.Ptr(), out.Count());
        // Drops trailing zero characters, which would make the comparison with a literal fail.
        while (!s.empty() && !s.back())
            s.pop_back();
        return s;
    }
    FrameId m_monitor = 0;
    std::u16string m_name, m_sequence, m_animation;
};

TEST_F(GmAnimMonitorTest, RowsPerAgentUpdatedInPlaceShownWhileAny) {
    EXPECT_FALSE(FrameIsShown(m_monitor)); // starts hidden
    EXPECT_EQ(Plain(FrameGetChild(m_monitor, 2)), u"Sequence");
    ASSERT_TRUE(List());
    Record(7, u"Ranger", u"12", u"3");
    EXPECT_TRUE(FrameIsShown(m_monitor));
    const FrameId row = Row(7);
    ASSERT_TRUE(row);
    EXPECT_EQ(Plain(FrameGetChild(row, GM_ANIM_ROW_AGENT)), u"7");
    EXPECT_EQ(Coded(FrameGetChild(row, GM_ANIM_ROW_SEQUENCE)), Literal(u"12"));
    EXPECT_EQ(Coded(FrameGetChild(row, GM_ANIM_ROW_ANIMATION)), Literal(u"3"));
    Record(7, u"Ranger", u"14", u"9");
    // The same frame id shows that the row was changed and not removed and built again.
    EXPECT_EQ(Row(7), row); // in place
    EXPECT_EQ(Coded(FrameGetChild(row, GM_ANIM_ROW_SEQUENCE)), Literal(u"14"));
    EXPECT_EQ(Coded(FrameGetChild(row, GM_ANIM_ROW_ANIMATION)), Literal(u"9"));
    Record(9, u"Monk", u"1", u"1");
    EXPECT_TRUE(Row(9));
    End(7);
    EXPECT_FALSE(Row(7));
    EXPECT_TRUE(FrameIsShown(m_monitor));
    // An end for an agent without a row must not hide the monitor while agent 9 is still listed.
    End(5); // never listed
    EXPECT_TRUE(FrameIsShown(m_monitor));
    End(9);
    EXPECT_FALSE(FrameIsShown(m_monitor));
    EXPECT_TRUE(CtlFrameListIsEmpty(List()));
}

TEST_F(GmAnimMonitorTest, CloseRequestOnlyHides) {
    Record(7, u"Ranger", u"12", u"3");
    // A value other than 0 refuses the close, so the frame survives and the row is still there
    // afterwards.
    uint32_t refused = 0;
    FrameMsgSendToClasses(F(m_monitor), FRAME_MSG_CLOSE_QUERY, nullptr, &refused);
    EXPECT_EQ(refused, 1u);
    EXPECT_TRUE(FrameIsValid(m_monitor));
    EXPECT_FALSE(FrameIsShown(m_monitor));
    EXPECT_TRUE(Row(7));
}

TEST_F(GmAnimMonitorTest, RowsNeverShrink) {
    // Wraps over several lines in its narrow column and so sets the row's height; the one-letter
    // name that follows must not lower it.
    Record(7, u"A name long enough to wrap over several lines of its narrow column, and more",
           u"1", u"2");
    Settle();
    const FrameId row = Row(7);
    const Rect2f tall = F(row)->rect.m_frame;
    Record(7, u"A", u"1", u"2");
    Settle();
    const Rect2f after = F(row)->rect.m_frame;
    EXPECT_FLOAT_EQ(after.y1 - after.y0, tall.y1 - tall.y0);
    // Without this, two rows of height 0 would count as equal and pass.
    EXPECT_GT(tall.y1 - tall.y0, 0.0f);
}

TEST(GmAnimMonitorRules, Columns) {
    const struct {
        uint32_t column;
        // For a width of 1000 the columns start at 0, 10, 45 and 62.5 percent. The first three
        // stop 15 short of the next one: 100 - 15 = 85, 450 - 100 - 15 = 335 and 625 - 450 - 15 =
        // 160.
        float x, width;
    } cases[] = {{0, 0, 85}, {1, 100, 335}, {2, 450, 160}, {3, 625, 390}};
    for (const auto& c : cases) {
        const GmAnimColumn column = GmAnimMonitorColumn(c.column, 1000);
        EXPECT_FLOAT_EQ(column.x, c.x) << c.column;
        EXPECT_FLOAT_EQ(column.width, c.width) << c.column;
    }
}

} // namespace
