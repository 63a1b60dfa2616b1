// The weapon-set bar on the UI kit: its grid and digit tables worked by hand, the slots
// of the shown sets, selecting and cycling with one switch in flight, the item client's
// answers, the set preferences, the slots' pop, hit square and weapon drops. Without a
// player inventory the active set is 0 and the sets are empty.
#include "Kv/Ui/Game/GmViewTestFixture.h"

#include "Kv/Char/CharMsg.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/GmWeaponBar.h"
#include "support/GameMsgTest.h"

#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

TEST(GmWeaponBarGridTest, ColumnsNearestTheShapeWithAQuarterOverlap) {
    const struct {
        float w, h;
        uint32_t columns, rows;
        float size;
    } cases[] = {
        {100, 0, 4, 1, 0},               // no height: 4 x 1, size 0
        {100, 100, 2, 2, 100 / 1.75f},   // W/H 1: 2 x 2
        {400, 100, 4, 1, 100},           // W/H 4: 4 x 1, limited by the height
        {100, 400, 1, 4, 100},           // W/H 1/4: 1 x 4
        {62.5f, 100, 1, 4, 100 / 3.25f}, // 0.625 lies between 1/4 and 1: the first wins
        {250, 100, 2, 2, 100 / 1.75f},   // 2.5 between 1 and 4: 2 columns
        {1000, 100, 4, 1, 100},
        {130, 40, 4, 1, 40}, // 3.25 nearer 4: width 130 / 3.25 = 40 = height
    };
    for (const auto& c : cases) {
        const GmWeaponBarGrid grid = GmWeaponBarComputeGrid(c.w, c.h);
        EXPECT_EQ(grid.columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(grid.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(grid.size, c.size) << c.w << "x" << c.h;
    }
}

TEST(GmWeaponBarGridTest, DigitCellOfTheHotkey) {
    const struct {
        int32_t key;
        uint32_t cell;
    } cases[] = {
        {49, 0},  {57, 8},  {48, 9},  {95, 9},   {96, 0},  {104, 8}, {32, 10}, {43, 21},
        {47, 24}, {58, 24}, {94, 24}, {105, 24}, {31, 24}, {44, 24}, {-1, 24}, {'A', 24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmWeaponBarDigitCell(c.key), c.cell) << c.key;
}

class GmWeaponBarTest : public GmViewTestBase {
protected:
    void SetUp() override {
        GmViewTestBase::SetUp();
        for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
            m_savedPrefs[set] = PrefGetFlag(GM_WEAPON_BAR_PREF_SET + set);
        gm_test::R() = {};
        CharMsgTestSetSend(gm_test::SentValues);
    }
    void Restore() override {
        CharMsgTestSetSend(nullptr);
        for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
            PrefSetFlag(GM_WEAPON_BAR_PREF_SET + set, m_savedPrefs[set]);
        gm_test::R() = {};
    }
    void TearDown() override {
        if (FrameIsValid(m_bar))
            FrameDestroy(m_bar);
        GmViewTestBase::TearDown();
    }
    // A bar with the sets of `shown` (bit n: set n) over a size x size square.
    FrameId Bar(uint32_t shown, Coord2f size = {100, 100}) {
        for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
            PrefSetFlag(GM_WEAPON_BAR_PREF_SET + set, (shown >> set) & 1);
        m_bar = FrameCreate(m_parent, 0, 115, GmWeaponBarFrameProc, nullptr, u"WeaponBar");
        FrameSetRect(m_bar, {0, 0}, size);
        Turn();
        return m_bar;
    }
    // A frame-system message to the frame's classes.
    static void System(FrameId frame, uint32_t msg, const void* param) {
        FrameMsgSendToClasses(FrameFromId(frame), msg, param, nullptr);
    }
    FrameId Named(const char16_t* name) const {
        Frame* frame = FrameFindChildByName(FrameFromId(m_bar), name);
        return frame ? frame->msg.m_id : 0;
    }
    FrameId Slot(uint32_t set) const {
        return FrameGetChild(m_bar, GM_WEAPON_SLOT_CODE + int32_t(set));
    }
    // The equip-set requests sent (game message 0x31 with the set).
    static std::vector<uintptr_t> Requests() {
        std::vector<uintptr_t> sets;
        for (const auto& values : gm_test::R().values)
            if (values.at(0) == 0x31)
                sets.push_back(values.at(1));
        return sets;
    }
    static void Answer(uint32_t msg, uint32_t set) {
        const uint32_t record[2] = {0, set};
        FrameBroadcast(msg, record, nullptr);
    }
    void Select(uint32_t set) {
        FrameSendMessage(m_bar, GM_WEAPON_BAR_MSG_SELECT,
                         reinterpret_cast<const void*>(uintptr_t(set)), nullptr);
    }
    void Cycle(uint32_t direction) {
        FrameSendMessage(m_bar, GM_WEAPON_BAR_MSG_CYCLE,
                         reinterpret_cast<const void*>(uintptr_t(direction)), nullptr);
    }
    FrameId m_bar = 0;
    uint32_t m_savedPrefs[ITEM_PLAYER_EQUIP_SETS] = {};
};

// Only the shown sets have slots, named Slot1..Slot4 by set; a preference change adds or
// removes one.
TEST_F(GmWeaponBarTest, SlotsFollowTheSetPreferences) {
    Bar(0b0101);
    EXPECT_TRUE(Slot(0) && Slot(2));
    EXPECT_FALSE(Slot(1) || Slot(3));
    EXPECT_EQ(GmWeaponSlotGetState(Slot(2)).set, 2u);
    EXPECT_EQ(Named(u"Slot3"), Slot(2));
    PrefSetFlag(GM_WEAPON_BAR_PREF_SET + 3, 1);
    EXPECT_TRUE(Slot(3));
    EXPECT_EQ(Named(u"Slot4"), Slot(3));
    PrefSetFlag(GM_WEAPON_BAR_PREF_SET + 0, 0);
    EXPECT_FALSE(Slot(0));
    PrefSetFlag(GM_WEAPON_BAR_PREF_SET + 4, 1); // not a set's preference
    EXPECT_FALSE(Slot(0));
}

// With sets 1 and 3 shown (indexes 0 and 2), cycling forward from the first selects the
// third and wraps back; one switch at a time, the server's answers settle it.
TEST_F(GmWeaponBarTest, CyclingSkipsHiddenSetsAndOneSwitchIsInFlight) {
    Bar(0b0101);
    EXPECT_EQ(GmWeaponBarGetState(m_bar).current, 0);
    Cycle(1);
    EXPECT_EQ(Requests(), std::vector<uintptr_t>{2});
    EXPECT_EQ(GmWeaponBarGetState(m_bar).pending, 2);
    EXPECT_TRUE(GmWeaponSlotGetState(Slot(2)).selected) << "shown at once";
    EXPECT_FALSE(GmWeaponSlotGetState(Slot(0)).selected);
    Cycle(1);
    Select(0);
    EXPECT_EQ(Requests().size(), 1u) << "ignored while pending";
    Answer(UI_MSG_ITEM_EQUIP_SET_SELECT, 2);
    EXPECT_EQ(GmWeaponBarGetState(m_bar).current, 2);
    EXPECT_EQ(GmWeaponBarGetState(m_bar).pending, -1);
    Cycle(1);
    EXPECT_EQ(Requests(), (std::vector<uintptr_t>{2, 0})) << "wraps to the first";
    // Refused: the current set is shown again.
    Answer(UI_MSG_ITEM_WEAPON_BAR, 0);
    EXPECT_EQ(GmWeaponBarGetState(m_bar).pending, -1);
    EXPECT_EQ(GmWeaponBarGetState(m_bar).current, 2);
    EXPECT_TRUE(GmWeaponSlotGetState(Slot(2)).selected);
    EXPECT_FALSE(GmWeaponSlotGetState(Slot(0)).selected);
    // Backward from 2: 1 is hidden, 0 is shown.
    Cycle(0);
    EXPECT_EQ(Requests().back(), 0u);
    // An answer for another set clears the pending one but changes nothing.
    Answer(UI_MSG_ITEM_EQUIP_SET_SELECT, 3);
    EXPECT_EQ(GmWeaponBarGetState(m_bar).current, 2);
    EXPECT_EQ(GmWeaponBarGetState(m_bar).pending, -1);
    // A hidden set is never selected; the current one asks nothing.
    Select(1);
    Select(2);
    EXPECT_EQ(Requests().size(), 3u);
    // Nothing shown: cycling keeps the current set.
    PrefSetFlag(GM_WEAPON_BAR_PREF_SET + 0, 0);
    PrefSetFlag(GM_WEAPON_BAR_PREF_SET + 2, 0);
    Cycle(1);
    EXPECT_EQ(Requests().size(), 3u);
}

// The slots fill a quarter-overlapping grid from the bottom left; the hit square is
// 52 x scale x pop, centred.
TEST_F(GmWeaponBarTest, SlotsLayOutAndHitOnlyTheShownSquare) {
    Bar(0b1111);
    const float s = 100 / 1.75f;
    for (uint32_t set = 0; set < 4; ++set) {
        const Rect2f r = GmWeaponSlotGetState(Slot(set)).rect;
        EXPECT_NEAR(r.x1 - r.x0, s, 1e-3f) << set;
        EXPECT_NEAR(r.y1 - r.y0, s, 1e-3f) << set;
    }
    const GmWeaponSlotState state = GmWeaponSlotGetState(Slot(1));
    EXPECT_NEAR(state.scale, s / 52, 1e-5f);
    EXPECT_EQ(state.pop, GM_WEAPON_SLOT_POP_OFF);
    const float half = 52 * state.scale * state.pop / 2;
    const struct {
        float x;
        uint32_t inside;
    } points[] = {{s / 2 - half + 0.01f, 1},
                  {s / 2 - half - 0.01f, 0},
                  {s / 2 + half - 0.01f, 1},
                  {s / 2 + half + 0.01f, 0}};
    for (const auto& p : points) {
        uint32_t inside = 7;
        const FrameHitTestMsg hit = {p.x, s / 2, s, s, &inside};
        System(Slot(1), FRAME_MSG_HIT_TEST, &hit);
        EXPECT_EQ(inside, p.inside) << p.x;
    }
}

// A selected slot pops up at 2 per second to 1 (an eighth of a second) and goes on top.
TEST_F(GmWeaponBarTest, SelectedSlotPopsUpAndTheOtherDown) {
    Bar(0b0011);
    EXPECT_EQ(GmWeaponSlotGetState(Slot(0)).pop, 1.0f) << "the active set, as painted";
    EXPECT_TRUE(GmWeaponSlotGetState(Slot(0)).selected);
    EXPECT_EQ(GmWeaponSlotGetState(Slot(1)).pop, GM_WEAPON_SLOT_POP_OFF);
    EXPECT_EQ(GmWeaponSlotGetState(Slot(1)).alpha, 0u);
    Select(1);
    FrameUpdateMsg update = {0.0625f, 0.0625f};
    System(Slot(1), FRAME_MSG_UPDATE, &update);
    System(Slot(0), FRAME_MSG_UPDATE, &update);
    EXPECT_FLOAT_EQ(GmWeaponSlotGetState(Slot(1)).pop, 0.875f);
    EXPECT_FLOAT_EQ(GmWeaponSlotGetState(Slot(0)).pop, 0.875f);
    EXPECT_EQ(GmWeaponSlotGetState(Slot(1)).alpha, 128u);
    for (int i = 0; i < 2; ++i) {
        System(Slot(1), FRAME_MSG_UPDATE, &update);
        System(Slot(0), FRAME_MSG_UPDATE, &update);
    }
    EXPECT_EQ(GmWeaponSlotGetState(Slot(1)).pop, 1.0f) << "stops at 1";
    EXPECT_EQ(GmWeaponSlotGetState(Slot(1)).alpha, 255u);
    EXPECT_EQ(GmWeaponSlotGetState(Slot(0)).pop, GM_WEAPON_SLOT_POP_OFF) << "stops at 0.75";
}

// Only an item drag (kind 5) of an equipable weapon is taken; other drags are not.
TEST_F(GmWeaponBarTest, OnlyItemDragsOfWeaponsAreTaken) {
    Bar(0b0011);
    const uint32_t item = 0;
    uint32_t accept = 9;
    FrameDragMsg drag = {};
    drag.kind = GM_WEAPON_DRAG_ITEM;
    drag.data = &item;
    drag.acceptOut = &accept;
    System(Slot(1), FRAME_MSG_DRAG_OVER, &drag);
    EXPECT_EQ(accept, 9u) << "no item";
    drag.kind = 3;
    System(Slot(1), FRAME_MSG_DRAG_OVER, &drag);
    EXPECT_EQ(accept, 9u) << "not an item drag";
    drag.data = nullptr;
    drag.kind = GM_WEAPON_DRAG_ITEM;
    System(Slot(1), FRAME_MSG_DRAG_OVER, &drag);
    System(Slot(1), FRAME_MSG_DRAG_DROP, &drag);
    EXPECT_EQ(accept, 9u);
    EXPECT_TRUE(Requests().empty());
}

// A left press on a slot selects its set through the bar.
TEST_F(GmWeaponBarTest, PressSelectsTheSlotsSet) {
    Bar(0b1010);
    FrameMouseMsg press = {};
    press.button = 0;
    press.buttonState = 1;
    System(Slot(3), FRAME_MSG_MOUSE_DOWN, &press);
    EXPECT_EQ(Requests(), std::vector<uintptr_t>{3});
    press.button = 2;
    System(Slot(1), FRAME_MSG_MOUSE_DOWN, &press);
    EXPECT_EQ(Requests().size(), 1u) << "only the left button";
}
