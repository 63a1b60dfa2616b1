// The item image control: its drawing rules (cells, tints, key labels, digits), what a
// paint puts in the content layers, its class messages, the waiting child and its tooltip.
#include "Kv/Ui/UiCtlTest.h"

#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Controls/GmCtlItemImage.h"
#include "Kv/Ui/Game/GmTipItem.h"

#include "Engine/Frame/FrameTimer.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t IMG_ITEM = 40;
bool g_imgFileReady = true;
// Counts the questions, so a test can tell a poll from a timer advance that asked nothing.
uint32_t g_imgReadyAsks = 0;

// Takes the place of the control's file check while the fixture runs. The ids are ignored, so
// every file is ready or missing together.
bool GmImgTestFileReady(uint32_t, uint32_t) {
    ++g_imgReadyAsks;
    return g_imgFileReady;
}

} // namespace

// The cases with several bits fix which one wins. For the frame, 0x1 and 0x2 (no frame, -1) beat
// 0x1000 (cell 2), which beats 0x4 (cell 3). For the background, 0x4 (cell 3) beats 0x8 (cell 2),
// which beats 0x800 (cell 1): 0x80C gives 3 and 0x808 gives 2.
TEST(GmCtlItemImageRules, FrameAndBackgroundCells) {
    const struct {
        uint32_t flags;
        int32_t frame;
        uint32_t background;
    } cases[] = {
        {0, 0, 0},          {0x1, -1, 0},        {0x2, -1, 0},    {0x4, 3, 3},
        {0x1000, 2, 0},     {0x1004, 2, 3},      {0x8, 0, 2},     {0x800, 0, 1},
        {0x808, 0, 2},      {0x80C, 3, 3},       {0x1003, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GmCtlItemImageFrameCell(c.flags), c.frame) << std::hex << c.flags;
        EXPECT_EQ(GmCtlItemImageBackgroundCell(c.flags), c.background) << std::hex << c.flags;
    }
}

// Also an order of precedence: 0x10 beats 0x400000, which beats 0x20000. 0x10000000 turns the 0x10
// tint from green to red, but on its own it leaves the frame white.
TEST(GmCtlItemImageRules, RarityTints) {
    EXPECT_EQ(GmCtlItemImageRarityColor(0x10 | 0x10000000), 0xFFED1C24u);
    EXPECT_EQ(GmCtlItemImageRarityColor(0x10 | 0x400000), 0xFF00FF00u);
    EXPECT_EQ(GmCtlItemImageRarityColor(0x400000 | 0x20000), 0xFFAF78FFu);
    EXPECT_EQ(GmCtlItemImageRarityColor(0x20000), 0xFFFFD232u);
    EXPECT_EQ(GmCtlItemImageRarityColor(0x10000000), 0xFFFFFFFFu);
}

TEST(GmCtlItemImageRules, KeyLabelCells) {
    // The digits 49 to 57 and the run 96 to 104 share cells 0 to 8, and both 48 and 95 give cell
    // 9. The cases at 32, 40 and 43 fit key - 22, so 40 gives 18. The -1 cases sit just outside
    // those runs, where an off-by-one would show.
    const struct {
        uint32_t key;
        int32_t cell;
    } cases[] = {{49, 0},  {57, 8},  {48, 9},  {95, 9},  {32, 10}, {40, 18}, {43, 21},
                 {96, 0},  {104, 8}, {58, -1}, {31, -1}, {44, -1}, {47, -1}, {105, -1},
                 {94, -1}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(GmCtlItemImageKeyCell(c.key), c.cell) << c.key;
}

// Digits come out from left to right, 250 as 2, 5, 0, and the result is how many were written. A
// count of 0 or 1 shows none. The array has room for four, so anything above 9999 is shown as
// 9999.
TEST(GmCtlItemImageRules, StackDigits) {
    const struct {
        uint32_t count;
        uint32_t shown;
        uint32_t digits[4];
    } cases[] = {{0, 0, {}},           {1, 0, {}},           {2, 1, {2}},
                 {9, 1, {9}},          {10, 2, {1, 0}},      {99, 2, {9, 9}},
                 {100, 3, {1, 0, 0}},  {250, 3, {2, 5, 0}},  {999, 3, {9, 9, 9}},
                 {1000, 4, {1, 0, 0, 0}}, {9999, 4, {9, 9, 9, 9}},
                 // Counts from the server past four digits show the most there is room for.
                 {10000, 4, {9, 9, 9, 9}}, {65535, 4, {9, 9, 9, 9}}};
    for (const auto& c : cases) {
        uint32_t digits[4] = {};
        // Stops the test on a wrong count, before digits that were not written are compared.
        ASSERT_EQ(GmCtlItemImageDigits(c.count, digits), c.shown) << c.count;
        for (uint32_t i = 0; i < c.shown; ++i)
            EXPECT_EQ(digits[i], c.digits[i]) << c.count << " digit " << i;
    }
}

TEST(GmCtlItemImageRules, AtlasCells) {
    float u = 0, v = 0;
    // The badge: cell 11 of 20 x 20 cells in 128 x 64, column 5 and row 1, no inset.
    GmCtlItemImageCellOffset({128, 64, 20, 20}, 11, false, &u, &v);
    // 128 / 20 leaves 6 whole columns; 11 % 6 = 5 gives 5 * 20 = 100 and 11 / 6 = 1 gives 20.
    EXPECT_FLOAT_EQ(u, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(v, 20.0f / 64.0f);
    // Frame cell 3 of 52 x 64 in 128 x 128 with the half-texel inset.
    GmCtlItemImageCellOffset({128, 128, 52, 64}, 3, true, &u, &v);
    // Two whole columns of 52 fit in 128, so cell 3 is column 1, row 1. The inset moves the offset
    // half a texel into the cell on both axes.
    EXPECT_FLOAT_EQ(u, (52.0f + 0.5f) / 128.0f);
    EXPECT_FLOAT_EQ(v, (64.0f + 0.5f) / 128.0f);
    // The last cell of an atlas is one; the next is a programmer's error.
    GmCtlItemImageCellOffset({128, 64, 20, 20}, 17, false, &u, &v);
    // 6 columns by 3 whole rows make 18 cells, so 17 is the last: column 5, row 2, at 2 * 20 = 40.
    EXPECT_FLOAT_EQ(v, 40.0f / 64.0f);
    // The expected text is a regular expression, hence the escaped brackets and star.
    EXPECT_DEATH(GmCtlItemImageCellOffset({128, 64, 20, 20}, 18, false, &u, &v),
                 "imageIndex < \\(imageCounts.x \\* imageCounts.y\\)");
}

class GmCtlItemImageTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        // Empties the item store before the item is added, so nothing an earlier test left there
        // is found under IMG_ITEM.
        ItemCliTestReset();
        ItemCliTestAdd(IMG_ITEM, 2, 10);
        ItemCliTestSetData(IMG_ITEM, ItemCliData{0, 2, 0, 0, 0, 0x10});
        g_imgFileReady = true;
        g_imgReadyAsks = 0;
        GmCtlItemImageTestSetFileReady(GmImgTestFileReady);
        // RarityTintOnlyOnTheNormalFrameWithThePref leaves the preference changed, so it is
        // switched back on for each test.
        PrefSetFlag(GM_CTL_ITEM_PREF_RARITY, 1);
    }
    void TearDown() override {
        GmCtlItemImageTestSetFileReady(nullptr);
        ItemCliTestReset();
        UiCtlTest::TearDown();
    }
    // Creates the control without painting it, so a test can still send messages before the first
    // paint.
    FrameId Make(uint32_t flags, uint32_t item, uint32_t type = GM_CTL_ITEM_INVENTORY) {
        const GmCtlItemImageCreate create = {flags, 0, item, type};
        FrameId id = FrameCreate(m_parent, 0, 5, GmCtlItemImageProc, &create, nullptr);
        FrameSetRect(id, {0, 0}, {45, 45});
        return id;
    }
    // The slots drawn at the last paint.
    static std::vector<uint32_t> Drawn(FrameId id) {
        // The draw records describe the last paint, so a fresh one is needed to take in the
        // messages sent since.
        Paint(id);
        std::vector<uint32_t> slots;
        const GmCtlItemImageSlotDraw* draws = GmCtlItemImageTestGetDraw(id);
        // Slots are gathered in ascending number, which is the order the expected lists have to
        // follow.
        for (uint32_t slot = 0; slot < ITEM_MODELS; ++slot)
            if (draws[slot].drawn)
                slots.push_back(slot);
        return slots;
    }
    // The word is either a plain number or an address cast to one, depending on the message. The
    // result starts at 0, so an unanswered question reads as 0.
    static uintptr_t Ask(FrameId id, uint32_t msg, uintptr_t word = 0) {
        uintptr_t result = 0;
        FrameSendMessage(id, msg, reinterpret_cast<const void*>(word), &result);
        return result;
    }
};

TEST_F(GmCtlItemImageTest, EmptyControlDrawsBackgroundAndFrame) {
    using V = std::vector<uint32_t>;
    FrameId empty = Make(0, 0);
    EXPECT_EQ(Drawn(empty), (V{GM_CTL_ITEM_SLOT_FRAME, GM_CTL_ITEM_SLOT_BACKGROUND}));
    // The frame goes to content layer 1 and the background to layer 4; below, flag 0x2 takes away
    // the first and leaves the second.
    EXPECT_EQ(ModelCount(empty, 1), 1u);
    EXPECT_EQ(ModelCount(empty, 4), 1u);
    EXPECT_EQ(GmCtlItemImageTestGetDraw(empty)[GM_CTL_ITEM_SLOT_FRAME].color, 0xFFFFFFFFu)
        << "no item, no tint";
    FrameId bare = Make(0x2, 0);
    EXPECT_EQ(Drawn(bare), (V{GM_CTL_ITEM_SLOT_BACKGROUND}));
    EXPECT_EQ(ModelCount(bare, 1), 0u);
}

TEST_F(GmCtlItemImageTest, ItemDrawsIconBadgeKeyAndDigits) {
    using V = std::vector<uint32_t>;
    FrameId id = Make(GM_CTL_ITEM_STACK_COUNT | GM_CTL_ITEM_BADGE, IMG_ITEM);
    Ask(id, GM_CTL_ITEM_MSG_SET_KEY, 40);
    // Ten of the item: "1" and "0" in slots 6 and 7.
    EXPECT_EQ(Drawn(id), (V{0, 1, 2, 3, 4, 6, 7}));
    const GmCtlItemImageSlotDraw* d = GmCtlItemImageTestGetDraw(id);
    // Digit cells are 20 wide, so the "1" starts at 20 and the "0" at 0.
    EXPECT_FLOAT_EQ(d[6].u, 20.0f / 128.0f);
    EXPECT_FLOAT_EQ(d[7].u, 0.0f);
    // F9's label: cell 18 of the 5-wide key atlas (column 3, row 3) with the inset.
    EXPECT_FLOAT_EQ(d[GM_CTL_ITEM_SLOT_KEY].u, (72.0f + 0.5f) / 128.0f);
    EXPECT_FLOAT_EQ(d[GM_CTL_ITEM_SLOT_KEY].v, (72.0f + 0.5f) / 128.0f);
    EXPECT_FLOAT_EQ(d[GM_CTL_ITEM_SLOT_BADGE].u, 100.0f / 128.0f);
    EXPECT_EQ(d[GM_CTL_ITEM_SLOT_FRAME].color, 0xFF00FF00u) << "rarity 0x10";
    EXPECT_EQ(d[GM_CTL_ITEM_SLOT_ICON].color, 0xFFFFFFFFu);
    EXPECT_EQ(ModelCount(id, 5), 2u) << "badge and key label";
    EXPECT_EQ(ModelCount(id, 6), 2u);
    EXPECT_EQ(ModelCount(id, 2), 1u);

    // Override 1: no digits; the overlay wins over the badge; key 58 has no label; dimmed.
    Ask(id, GM_CTL_ITEM_MSG_SET_STACK_COUNT, 1);
    Ask(id, GM_CTL_ITEM_MSG_SET_KEY, 58);
    Ask(id, GM_CTL_ITEM_MSG_SET_FLAGS,
        GM_CTL_ITEM_STACK_COUNT | GM_CTL_ITEM_BADGE | GM_CTL_ITEM_OVERLAY | GM_CTL_ITEM_DIMMED);
    EXPECT_EQ(Drawn(id), (V{0, 2, 3, 5}));
    // Dimming changes the alpha alone, from FF to C0, about three quarters; the colour stays
    // white.
    EXPECT_EQ(GmCtlItemImageTestGetDraw(id)[GM_CTL_ITEM_SLOT_ICON].color, 0xC0FFFFFFu);
    Ask(id, GM_CTL_ITEM_MSG_SET_STACK_COUNT, 250);
    EXPECT_EQ(Drawn(id), (V{0, 2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(Ask(id, GM_CTL_ITEM_MSG_GET_STACK_COUNT), 250u);
    // 0xFFFFFFFF is not a count but takes the override away.
    Ask(id, GM_CTL_ITEM_MSG_SET_STACK_COUNT, uintptr_t(0xFFFFFFFF));
    EXPECT_EQ(Ask(id, GM_CTL_ITEM_MSG_GET_STACK_COUNT), 10u) << "the item's own quantity";
    // An override may be 250 at the most, so 251 is the first value to assert. The item's own
    // quantity has no such bound, as HugeServerCountsShowFourNines shows.
    EXPECT_DEATH(Ask(id, GM_CTL_ITEM_MSG_SET_STACK_COUNT, 251), "m_stackCountOverride <=");
}

TEST_F(GmCtlItemImageTest, RarityTintOnlyOnTheNormalFrameWithThePref) {
    // The tint needs the preference and frame cell 0. Flags 0x1000 and 0x4 pick cells 2 and 3,
    // which keep their own colours although the item is the same.
    const struct {
        uint32_t flags;
        bool pref;
        uint32_t color;
    } cases[] = {{0, true, 0xFF00FF00}, {0, false, 0xFFFFFFFF},
                 {0x1000, true, 0xFFFFFFFF}, {0x4, true, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        PrefSetFlag(GM_CTL_ITEM_PREF_RARITY, c.pref);
        FrameId id = Make(c.flags, IMG_ITEM);
        Paint(id);
        EXPECT_EQ(GmCtlItemImageTestGetDraw(id)[GM_CTL_ITEM_SLOT_FRAME].color, c.color)
            << std::hex << c.flags << " " << c.pref;
        FrameDestroy(id);
    }
}

TEST_F(GmCtlItemImageTest, HugeServerCountsShowFourNines) {
    // Adds the item under the same id again to give it a quantity too large for four digits.
    ItemCliTestAdd(IMG_ITEM, 2, 12000);
    FrameId id = Make(GM_CTL_ITEM_STACK_COUNT, IMG_ITEM);
    const std::vector<uint32_t> slots = Drawn(id);
    const GmCtlItemImageSlotDraw* d = GmCtlItemImageTestGetDraw(id);
    // Slots 6 to 9 are the four digits. Cell 9 of a 6-column atlas is column 3, row 1, hence 60
    // and 20 texels.
    for (uint32_t slot = 6; slot < 10; ++slot) {
        EXPECT_TRUE(d[slot].drawn);
        EXPECT_FLOAT_EQ(d[slot].u, 60.0f / 128.0f) << "cell 9, column 3";
        EXPECT_FLOAT_EQ(d[slot].v, 20.0f / 64.0f);
    }
}

TEST_F(GmCtlItemImageTest, ItemMessagesAndEmptyPvpEntries) {
    FrameId id = Make(0, 0);
    const GmCtlItemImageItem item = {0, IMG_ITEM, GM_CTL_ITEM_INVENTORY};
    Ask(id, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&item));
    EXPECT_EQ(Ask(id, GM_CTL_ITEM_MSG_GET_ITEM), IMG_ITEM);
    EXPECT_TRUE(FrameHasTip(id));
    // PvP entry 0 names no file: an empty slot, and no tooltip.
    const GmCtlItemImageItem empty = {0, 0, GM_CTL_ITEM_PVP};
    Ask(id, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&empty));
    EXPECT_EQ(Ask(id, GM_CTL_ITEM_MSG_GET_ITEM), 0u);
    EXPECT_FALSE(FrameHasTip(id));
    // For this type the number is an index into the PvP entries, and the count is the first one
    // past the end. It has to be taken as an empty slot, not looked up.
    const GmCtlItemImageItem beyond = {0, ITEM_PVP_ITEM_COUNT, GM_CTL_ITEM_PVP};
    Ask(id, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&beyond));
    EXPECT_EQ(Ask(id, GM_CTL_ITEM_MSG_GET_ITEM), 0u);
    // Flags 0x400 keep the tooltip as it was.
    Ask(id, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&item));
    Ask(id, GM_CTL_ITEM_MSG_SET_FLAGS, GM_CTL_ITEM_NO_TIP);
    Ask(id, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&empty));
    // The empty entry would have removed the tooltip, as it did above; with the flag set, the one
    // from the item before it stays.
    EXPECT_TRUE(FrameHasTip(id));

    const float size[2] = {30, 20};
    Ask(id, GM_CTL_ITEM_MSG_SET_SIZE, reinterpret_cast<uintptr_t>(size));
    // The size set by message is reported, not the 100 x 100 on offer.
    const Coord2f measured = FrameMeasure(id, {100, 100});
    EXPECT_EQ(measured.x, 30.0f);
    EXPECT_EQ(measured.y, 20.0f);
}

TEST_F(GmCtlItemImageTest, WaitingChildPollsAndFades) {
    g_imgFileReady = false;
    FrameId id = Make(0, IMG_ITEM);
    // The waiting child is made by a paint that finds the file missing, so there is none before
    // this.
    Paint(id);
    FrameId wait = FrameGetChild(id, GM_CTL_ITEM_WAIT_CHILD);
    ASSERT_TRUE(wait);
    // The paint may have asked already, so the polls are counted from here.
    const uint32_t asks = g_imgReadyAsks;
    FrameTimerAdvance(0.05f);
    // Half an interval has passed, so there is no question yet.
    EXPECT_EQ(g_imgReadyAsks, asks);
    FrameTimerAdvance(0.05f);
    EXPECT_EQ(g_imgReadyAsks, asks + 1) << "polled every 0.1 s";
    FrameTimerAdvance(0.1f);
    EXPECT_EQ(g_imgReadyAsks, asks + 2);
    g_imgFileReady = true;
    FrameTimerAdvance(0.1f);
    // The poll just before saw the file and started the fade; 0.375 of 0.75 s is half.
    Update(0.375f);
    EXPECT_NEAR(FrameGetOpacity(wait), 0.5f, 0.01f) << "fading over 0.75 s";
    Update(0.4f);
    Update(0.0f);
    // Adds up to 0.775 s, past the end of the fade. A frame on its way out counts as gone, whether
    // or not its id is still valid.
    EXPECT_FALSE(FrameIsValid(wait) && !FrameIsDestroying(wait));
    // A new item drops a waiting child at once.
    g_imgFileReady = false;
    // The file is missing again, so the same control makes a second waiting child; this time it
    // goes without a fade.
    Paint(id);
    ASSERT_TRUE(FrameGetChild(id, GM_CTL_ITEM_WAIT_CHILD));
    const GmCtlItemImageItem item = {0, IMG_ITEM, GM_CTL_ITEM_INVENTORY};
    Ask(id, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&item));
    EXPECT_FALSE(FrameGetChild(id, GM_CTL_ITEM_WAIT_CHILD));
}
