// The colour picker: its grid, selection and notification, the blank first swatch and
// the swatches' spring.
#include "Kv/Ui/UiCtlTest.h"

#include "Kv/Ui/Game/Controls/GmCtlColorPick.h"

#include "Engine/Controls/Ctl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A frame procedure is a plain function with nowhere to keep a test's state, so the choices are
// gathered here and SetUp empties the list before each test.
std::vector<uint32_t> g_pickChosen;

// Stands in for the picker's owner. It copies the chosen index out of the notification's data and
// still passes every message on, so that the owner behaves as an ordinary frame.
int GmPickTestOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId == GM_CTL_COLOR_PICK_NOTIFY_CHOSEN)
            g_pickChosen.push_back(*static_cast<const uint32_t*>(notify->data));
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

// A row holds the count divided by the rows, rounded up, and the side is the smaller of w / perRow
// and h / rows. For 17 in 2 rows that is 9 a row and 256 / 9, about 28.4, as 64 / 2 is larger;
// with a height of 40 the rows decide, 40 / 2 = 20.
TEST(GmCtlColorPickGrid, SwatchesPerRowAndSide) {
    const struct {
        uint32_t count, rows;
        float w, h;
        uint32_t perRow;
        float side;
    } cases[] = {{16, 2, 256, 64, 8, 32}, {15, 2, 256, 64, 8, 32}, {17, 2, 256, 64, 9, 256.0f / 9},
                 {16, 2, 256, 40, 8, 20}, {1, 1, 10, 50, 1, 10},   {16, 1, 256, 64, 16, 16}};
    for (const auto& c : cases) {
        uint32_t perRow = 0;
        float side = 0;
        GmCtlColorPickGrid(c.count, c.rows, c.w, c.h, &perRow, &side);
        EXPECT_EQ(perRow, c.perRow) << c.count << " in " << c.rows;
        EXPECT_FLOAT_EQ(side, c.side) << c.count << " in " << c.rows;
    }
}

// Puts an owner that records notifications between m_parent and the picker, so what the picker
// tells its parent ends up in g_pickChosen.
class GmCtlColorPickTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        g_pickChosen.clear();
        m_owner = FrameCreate(m_parent, 0, 1, GmPickTestOwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {400, 200});
        // Sixteen distinct colours, as many as the largest picker made here; a smaller one reads
        // just the front of the list.
        for (uint32_t i = 0; i < 16; ++i)
            m_colors.push_back(i * 16);
    }
    // Builds a picker in two rows of a 256 x 64 frame, where both 15 and 16 swatches come out 32
    // on a side. Update runs before returning so that the swatches have their geometry.
    FrameId Make(uint32_t count, uint32_t blankFirst, int32_t selection) {
        const GmCtlColorPickCreate create = {m_colors.data(), 1, blankFirst, count, 2, selection};
        FrameId id = FrameCreate(m_owner, 0, 3, GmCtlColorPickProc, &create, nullptr);
        FrameSetRect(id, {0, 0}, {256, 64});
        Update();
        return id;
    }
    static bool Checked(FrameId swatch) {
        // Starts at 0, so a swatch that leaves the message unanswered reads as unchecked.
        uintptr_t checked = 0;
        FrameSendMessage(swatch, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
        return checked != 0;
    }
    static intptr_t Selection(FrameId pick) {
        uintptr_t result = 0;
        FrameSendMessage(pick, GM_CTL_COLOR_PICK_MSG_GET_SELECTION, nullptr, &result);
        // The answer travels as an unsigned word; the signed cast turns "nothing selected" back
        // into -1.
        return intptr_t(result);
    }
    // The update subscribers step first and Update then lays out and repaints, so a change made in
    // a step is painted in the same tick.
    static void Tick(float dt) {
        FrameUpdateMsg msg{dt, dt};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
        Update(dt);
    }
    FrameId m_owner = 0;
    std::vector<uint32_t> m_colors;
};

TEST_F(GmCtlColorPickTest, FifteenSwatchesInTwoRows) {
    FrameId pick = Make(15, 0, -1);
    for (uint32_t i = 0; i < 15; ++i) {
        Coord2f pos = {}, size = {};
        FrameGetClientGeometry(FrameGetChild(pick, int32_t(i)), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, 32.0f);
        EXPECT_EQ(size.y, 32.0f);
        EXPECT_EQ(pos.x, float(i % 8) * 32) << i;
        // y grows upwards, so the first row has the larger y. Swatch 9, for example, is at x = (9
        // % 8) * 32 = 32 and y = 0.
        EXPECT_EQ(pos.y, i < 8 ? 32.0f : 0.0f) << "row 0 on top, " << i;
        EXPECT_FALSE(Checked(FrameGetChild(pick, int32_t(i)))) << "selection -1 checks none";
    }
    EXPECT_FALSE(FrameGetChild(pick, 15));
    EXPECT_EQ(Selection(pick), -1);
}

TEST_F(GmCtlColorPickTest, SelectionChecksOneSwatchAndNotifies) {
    FrameId pick = Make(16, 1, 3);
    EXPECT_TRUE(Checked(FrameGetChild(pick, 3)));
    // The index itself travels in the pointer parameter; it is not the address of one.
    FrameSendMessage(pick, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(5)),
                     nullptr);
    EXPECT_FALSE(Checked(FrameGetChild(pick, 3)));
    EXPECT_TRUE(Checked(FrameGetChild(pick, 5)));
    EXPECT_EQ(Selection(pick), 5);
    // The blank first swatch is still a choice: index 0.
    FrameNotifyParent(FrameGetChild(pick, 0), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    // Holds just the click's index. The earlier select message changed the selection to 5 without
    // a notification, so code that selects does not hear its own change.
    EXPECT_EQ(g_pickChosen, std::vector<uint32_t>{0});
    EXPECT_EQ(Selection(pick), 0);
    // The blank swatch draws its frame art only; the others their colour under it.
    Paint(FrameGetChild(pick, 0));
    // Layer 0 holds the colour and layer 1 the frame art.
    EXPECT_EQ(ModelCount(FrameGetChild(pick, 0), 0), 0u);
    EXPECT_EQ(ModelCount(FrameGetChild(pick, 0), 1), 1u);
    Paint(FrameGetChild(pick, 1));
    EXPECT_EQ(ModelCount(FrameGetChild(pick, 1), 0), 1u);
    // New colours with a new selection.
    const GmCtlColorPickSetColors set = {m_colors.data(), 15};
    // Replacing the colours also moves the selection, here from 0 to 15, so the old swatch has to
    // lose its check.
    FrameSendMessage(pick, GM_CTL_COLOR_PICK_MSG_SET_COLORS, &set, nullptr);
    EXPECT_FALSE(Checked(FrameGetChild(pick, 0)));
    EXPECT_TRUE(Checked(FrameGetChild(pick, 15)));
    // 16 is the first index past the sixteen colours. The message is sent in gtest's child
    // process, so the assertion does not end this one.
    EXPECT_DEATH(FrameSendMessage(pick, GM_CTL_COLOR_PICK_MSG_SELECT,
                                  reinterpret_cast<const void*>(uintptr_t(16)), nullptr),
                 "colorIndex < m_colorCount");
}

TEST_F(GmCtlColorPickTest, SwatchGrowsWhenSelectedAndShrinksBackWithoutOvershoot) {
    FrameId pick = Make(16, 0, 2);
    FrameId swatch = FrameGetChild(pick, 2);
    EXPECT_FLOAT_EQ(GmCtlColorSwatchTestGetScale(swatch), GM_CTL_COLOR_SWATCH_REST);
    // The swatch is painted once before any time passes, so it has seen its checked state when the
    // ticks begin.
    Paint(swatch);
    for (uint32_t i = 0; i < 30; ++i)
        Tick(0.01f);
    EXPECT_NEAR(GmCtlColorSwatchTestGetScale(swatch), 1.0f, 0.002f);
    FrameSendMessage(pick, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(4)),
                     nullptr);
    Tick(0.01f); // the repaint that sees the swatch unchecked
    // Taken after that tick, so the comparisons below start from a swatch already on its way back.
    float last = GmCtlColorSwatchTestGetScale(swatch);
    float at100ms = 0;
    for (uint32_t i = 0; i < 30; ++i) {
        Tick(0.01f);
        const float now = GmCtlColorSwatchTestGetScale(swatch);
        // The slack covers rounding alone; a spring that swung back would exceed it.
        EXPECT_LE(now, last + 1e-6f) << "shrinks steadily";
        EXPECT_GE(now, GM_CTL_COLOR_SWATCH_REST - 1e-6f) << "no overshoot";
        last = now;
        // i starts at 0, so this is the eleventh step, 0.11 s after the scale held in last was
        // first read.
        if (i == 10)
            at100ms = now;
    }
    EXPECT_LT(at100ms, 0.9f) << "most of the way in a tenth of a second";
    EXPECT_NEAR(last, GM_CTL_COLOR_SWATCH_REST, 0.002f);
}
