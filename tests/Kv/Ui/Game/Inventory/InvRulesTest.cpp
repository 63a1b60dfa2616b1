// The inventory slot's and bag's rules by themselves: accept values of every drag kind,
// the salvage rule, display flags and background, component sounds, drag cursors, the
// bag grid and the bags bar's key labels. Values worked by hand from the rules.
#include "Kv/Ui/Game/Inventory/InvBag.h"
#include "Kv/Ui/Game/Inventory/InvBags.h"
#include "Kv/Ui/Game/Inventory/InvSlot.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both ids are nonzero and differ, so a default cell is occupied and the dragged item is a
// different one. A slot item of 0 means an empty slot, and the drop-on-itself rows make the two
// ids equal by hand.
constexpr uint32_t SLOT = 100, DRAG = 200;

// A bag cell holding SLOT (flags as a bag gives them) under a plain item drag.
InvSlotFacts Cell(uint32_t kind, uint32_t slotItem = SLOT) {
    // Zeroing first leaves every permission and state flag off (canApply, canDye, dragCanEquip,
    // dragEquipped, slotIsPlacedBag), so each row has to switch on what it relies on.
    InvSlotFacts f = {};
    f.kind = kind;
    f.dragItem = DRAG;
    f.dragKnown = true;
    f.slotItem = slotItem;
    f.slotFlags = INV_BAG_SLOT_FLAGS;
    // Kind 46 is what the salvage table uses for items that are not components, and 1498 is the
    // formula it treats as none. A default cell is therefore not a whole item until a row changes
    // the formula.
    f.slotComponentKind = 46;
    f.slotFormula = 1498;
    f.kitKind = 10;
    return f;
}

struct AcceptRow {
    const char* what;
    // Held by value: the blocks below keep editing one local set of facts, and rows already added
    // must not change with it.
    InvSlotFacts facts;
    uint32_t value;
    bool candidate;
};

} // namespace

TEST(InvRulesTest, AcceptValuesByKind) {
    std::vector<AcceptRow> rows;
    // Leaving out the last argument still asserts something: the row then expects the candidate
    // output to be false.
    auto add = [&](const char* what, InvSlotFacts f, uint32_t value, bool candidate = false) {
        rows.push_back({what, f, value, candidate});
    };
    add("data on an empty slot", Cell(INV_DRAG_DATA, 0), 3);
    {
        InvSlotFacts f = Cell(INV_DRAG_DATA, 0);
        f.dragKnown = false;
        add("data needs no item", f, 3);
        f = Cell(INV_DRAG_ITEM, 0);
        f.dragKnown = false;
        add("an item the client does not know", f, 0);
        // dragKnown is still false here. A known item over a bag icon gives 3 further down, so
        // this row shows that the unknown item is refused first.
        f.slotIsPlacedBag = true;
        add("an item the client does not know, over a bag icon", f, 0);
    }
    add("data on an occupied slot", Cell(INV_DRAG_DATA), 0);
    {
        InvSlotFacts f = Cell(INV_DRAG_ITEM);
        add("item into a bag cell", f, 3, true);
        f.dragItem = SLOT;
        add("item on its own slot", f, 0);
        f = Cell(INV_DRAG_ITEM);
        f.dragEquipped = true;
        add("equipped item on an occupied cell (0x200)", f, 0);
        // The item is still equipped and the flags are unchanged. Emptying the slot alone turns
        // the refusal into a 3.
        f.slotItem = 0;
        add("equipped item on an empty cell", f, 3, true);
        f = Cell(INV_DRAG_ITEM);
        f.slotFlags = 0;
        add("no move flag", f, 0);
    }
    {
        InvSlotFacts f = Cell(INV_DRAG_ITEM, 0);
        // With no slot flags the move path is closed, as the previous row showed, so the 6 can
        // come only from equipping. Both masks hold bit 2 (4 & 4 is nonzero). The value is
        // accepted, yet the candidate stays false.
        f.slotFlags = 0;
        f.slotEquipMask = 1u << 2;
        f.dragCanEquip = true;
        f.dragEquipMask = 1u << 2;
        add("armor on its equipment slot", f, 6);
        f.slotFlags = INV_SLOT_LOCKED;
        add("locked equipment slot", f, 0);
        // The lock comes off before the mask changes, so the next refusal rests on the masks
        // alone: 4 & 8 is 0. The mask is likewise restored before dragCanEquip is cleared.
        f.slotFlags = 0;
        f.dragEquipMask = 1u << 3;
        add("armor on another equipment slot", f, 0);
        f.dragEquipMask = 1u << 2;
        f.dragCanEquip = false;
        add("not equippable", f, 0);
    }
    {
        // Bag icons: every kind opens on hover; moves into the bag replace that.
        InvSlotFacts f = Cell(INV_DRAG_ITEM);
        f.slotFlags = INV_BAGS_SLOT_FLAGS;
        f.slotIsPlacedBag = true;
        add("item over a bag icon", f, 3, true);
        // Only the kind changes, so the slot is still a placed bag. The same kind over an ordinary
        // cell gives 0 in a later row, which makes 8 the bag icon's own answer.
        f.kind = INV_DRAG_USE;
        add("type-21 use over a bag icon", f, 8);
        f.kind = INV_DRAG_KIT;
        add("kit over a bag icon", f, 13);
        f = Cell(INV_DRAG_ITEM);
        f.slotFlags = INV_BAGS_SLOT_FLAGS;
        f.slotIsPlacedBag = true;
        f.slotIsBag4 = true;
        // The candidate stays: the hover timer reads it to keep the bag shut.
        add("non-equippable over bag 4", f, 0, true);
        f.dragCanEquip = true;
        add("equippable over bag 4", f, 3, true);
        // dragCanEquip carries over as true from the row above. The label says real bags never
        // have it, but the pair of rows shows that bag 4 tests equippability for bag drags too.
        f.kind = INV_DRAG_BAG;
        f.dragBagPlaced = true;
        add("placed bag over bag 4 (bag items are never equippable)", f, 3, true);
        f.dragCanEquip = false;
        add("placed bag over bag 4, not equippable", f, 0, true);
    }
    {
        // The two flags are independent: 0x1 admits loose bags, 0x2 placed ones, and dragBagPlaced
        // picks which is tested. The slot is empty, so no occupant can affect the four results.
        InvSlotFacts f = Cell(INV_DRAG_BAG, 0);
        f.slotFlags = INV_SLOT_LOOSE_BAGS;
        add("loose bag, flag 0x1", f, 3, true);
        f.dragBagPlaced = true;
        add("placed bag, only flag 0x1", f, 0);
        f.slotFlags = INV_SLOT_PLACED_BAGS;
        add("placed bag, flag 0x2", f, 3, true);
        f.dragBagPlaced = false;
        add("loose bag, only flag 0x2", f, 0);
        // Flag and bag agree again, which was worth 3 above. The matching item ids alone make this
        // 0.
        f.slotFlags = INV_SLOT_LOOSE_BAGS;
        f.slotItem = DRAG;
        add("a bag on itself", f, 0);
    }
    {
        InvSlotFacts f = Cell(INV_DRAG_COMPONENT);
        f.canApply = true;
        add("component that fits", f, 2);
        // The item flag 0x8000000 has to answer the component's 0x4000000. canApply stays true
        // through the refusal, so fitting is not enough by itself.
        f.dragFlags = 0x4000000;
        add("restricted component", f, 0);
        f.slotItemFlags = 0x8000000;
        add("restricted component on an item that takes it", f, 2);
        // Both restriction flags still match here, so this 0 comes from canApply alone. The next
        // row reverses it: canApply is true, but the slot is empty.
        f.canApply = false;
        add("component that does not fit", f, 0);
        f = Cell(INV_DRAG_COMPONENT, 0);
        f.canApply = true;
        add("component on an empty slot", f, 0);
    }
    {
        InvSlotFacts f = Cell(INV_DRAG_DYE);
        f.canDye = true;
        add("dye on a dyeable item", f, 7);
        f.canDye = false;
        add("dye on an item that takes none", f, 0);
        f = Cell(INV_DRAG_KIT);
        add("kit on another item", f, 13);
        f.dragItem = SLOT;
        add("kit on itself", f, 0);
        add("kit on an empty slot", Cell(INV_DRAG_KIT, 0), 0);
        add("type-21 use", Cell(INV_DRAG_USE), 0);
    }
    {
        // The facts build up from row to row: no flags with kit 2 gives 12, flag 0x10000 lowers it
        // to 11, and kit 3 raises it back to 12. Component kind 5 then refuses an item that had
        // just earned 12.
        InvSlotFacts f = Cell(INV_DRAG_SALVAGE);
        f.slotFormula = 7;
        f.kitKind = 2;
        add("salvage a whole item with a plain kit", f, 12);
        f.slotItemFlags = 0x10000;
        add("salvage a whole item with parts", f, 11);
        f.kitKind = 3;
        add("expert kit on a whole item with parts", f, 12);
        f.slotComponentKind = 5;
        add("salvage a component", f, 0);
    }
    for (const AcceptRow& row : rows) {
        // Starting from true means a row expecting false passes only if the function writes the
        // output, even when it refuses the drop.
        bool candidate = true;
        EXPECT_EQ(InvSlotDecide(row.facts, &candidate), row.value) << row.what;
        EXPECT_EQ(candidate, row.candidate) << row.what;
    }
}

TEST(InvRulesTest, SalvageRule) {
    struct Row {
        uint32_t type, flags, componentKind, formula, kit, value;
    };
    // The refused rows carry 0x10000, which earns type 4 an 11, so their 0 must come from the
    // exclusion. Later rows combine rules: 0x100 with 0x4000000 and kit 3 is not whole, is taken
    // for its flag, and becomes 12 through the kit. Without a formula, 0x800000 cancels the 11
    // that 0x10000 would give.
    const Row rows[] = {
        // Never: flag 0x10000000, types 3, 9, 18, 29, 31, components.
        {2, 0x10000000 | 0x10000, 46, 7, 2, 0},
        {3, 0x10000, 46, 7, 2, 0},
        {9, 0x10000, 46, 7, 2, 0},
        {18, 0x10000, 46, 7, 2, 0},
        {29, 0x10000, 46, 7, 2, 0},
        {31, 0x10000, 46, 7, 2, 0},
        {8, 0x10000, 2, 7, 2, 0},
        {4, 0x10000, 46, 7, 2, 11},
        // Whole (a formula, kit not 6, no 0x1100): 12 unless parts or rare flags.
        {2, 0, 46, 7, 2, 12},
        {2, 0x20000, 46, 7, 2, 11},
        {2, 0x400000, 46, 7, 2, 11},
        {2, 0x4000000, 46, 7, 2, 11},
        {2, 0x100000, 46, 7, 2, 11},
        // The expert kit (3) always gives 12 where the item is taken.
        {2, 0x20000, 46, 7, 3, 12},
        // Not whole: no formula, kit 6, flags 0x100 or 0x1000.
        {2, 0, 46, 1498, 2, 0},
        {2, 0x10000, 46, 1498, 2, 11},
        {2, 0x10000 | 0x800000, 46, 1498, 2, 0},
        {2, 0x10000, 46, 7, 6, 11},
        {2, 0, 46, 7, 6, 0},
        {2, 0x100, 46, 7, 2, 0},
        {2, 0x1000 | 0x100000, 46, 7, 2, 11},
        {2, 0x100 | 0x4000000, 46, 7, 3, 12},
    };
    for (const Row& r : rows)
        EXPECT_EQ(InvSlotSalvageValue(r.type, r.flags, r.componentKind, r.formula, r.kit), r.value)
            << "type " << r.type << " flags " << std::hex << r.flags << std::dec << " formula "
            << r.formula << " kit " << r.kit;
}

TEST(InvRulesTest, DisplayFlagsAndBackground) {
    struct Row {
        uint32_t flags;
        bool hover;
        uint32_t mark, item, background, display;
        bool drawn;
    };
    // Background 10 is drawn only without an item, while 13 is drawn over one. Flag 0x400 and
    // hover lead to the same 0x800. Flag 0x1000 replaces other results: with 0x8 it gives exactly
    // 0x1000, not 0x6 as well. The 0xA05 row shares just 0x800 with the 0xE0 row and yields 0x20
    // alone.
    const Row rows[] = {
        {0, false, 0, 0, 15, 0, false},
        {0, false, 0, 0, 10, 0x1, true},
        {0, false, 0, 5, 10, 0, false},
        {0, false, 0, 5, 13, 0x3, true},
        {0, false, 0, 0, 16, 0x3, true},
        {0x8, false, 0, 5, 13, 0x6, false},
        {0x800 | 0x20 | 0x40, false, 0, 5, 15, 0xE0, false},
        {0x400, false, 0, 0, 15, 0x800, false},
        {0, true, 0, 0, 15, 0x800, false},
        {0x80, false, 0, 0, 15, 0x100, false},
        {0x1000 | 0x8, false, 0, 5, 13, 0x1000, false},
        {0, false, 1, 0, 12, 0x1000, false},
        {0xA05, false, 0, 0, 15, 0x20, false},
    };
    for (const Row& r : rows) {
        // The whole mask is compared, so a stray extra bit fails as surely as a missing one.
        EXPECT_EQ(InvSlotDisplayFlags(r.flags, r.hover, r.mark, r.item, r.background), r.display)
            << std::hex << r.flags << " bg " << std::dec << r.background;
        EXPECT_EQ(InvSlotDrawsBackground(r.flags, r.mark, r.item, r.background), r.drawn)
            << std::hex << r.flags << " bg " << std::dec << r.background;
    }
}

TEST(InvRulesTest, ComponentSoundsAndClasses) {
    struct Row {
        uint32_t kind, flags, sound, resultClass;
    };
    // The class follows the flags: 0x10000 gives 0, 0x100000 gives 1, 0x4000000 gives 2, none
    // gives 3. With 0x110000 both of the first two are set and 0x10000 wins. Kind 2 has its own
    // sounds only for those two flags and otherwise falls back to 144762, the sound kind 3 gets
    // either way.
    const Row rows[] = {
        {2, 0x10000, 144763, 0},   {2, 0x100000, 144764, 1},  {5, 0x10000, 144765, 0},
        {5, 0x100000, 144766, 1},  {15, 0x10000, 144767, 0},  {15, 0x100000, 144768, 1},
        {26, 0x10000, 144769, 0},  {26, 0x100000, 144770, 1}, {35, 0x10000, 144770, 0},
        {36, 0x100000, 144770, 1}, {27, 0x10000, 144771, 0},  {32, 0x100000, 144772, 1},
        {3, 0x10000, 144762, 0},   {3, 0x100000, 144762, 1},  {2, 0x110000, 144763, 0},
        {2, 0, 144762, 3},         {2, 0x4000000, 144762, 2},
    };
    for (const Row& r : rows) {
        // 99 is no class in the table, so an output left unwritten fails the check.
        uint32_t resultClass = 99;
        EXPECT_EQ(InvSlotComponentSound(r.kind, r.flags, &resultClass), r.sound)
            << r.kind << " " << std::hex << r.flags;
        EXPECT_EQ(resultClass, r.resultClass) << r.kind << " " << std::hex << r.flags;
    }
}

TEST(InvRulesTest, DragCursors) {
    struct Row {
        uint32_t kind, value, art;
        bool refusedFile, texture;
    };
    // A value of 0 sets refusedFile for every kind listed, but only kinds 5 and 6 also switch art.
    // Kind 14 has separate art for 11 and uses 111825 for 12, 8 and 0, so there only refusedFile
    // tells a refusal from an acceptance.
    const Row rows[] = {
        {5, 3, 9075, false, false},     {5, 0, 8957, true, false},
        {6, 8, 9075, false, false},     {6, 0, 8957, true, false},
        {11, 2, 9085, false, true},     {12, 0, 9085, true, true},
        {13, 13, 9085, false, true},    {15, 0, 9085, true, true},
        {14, 11, 265534, false, false}, {14, 12, 111825, false, false},
        {14, 0, 111825, true, false},   {14, 8, 111825, false, false},
    };
    for (const Row& r : rows) {
        const InvSlotCursor cursor = InvSlotDragCursor(r.kind, r.value);
        EXPECT_EQ(cursor.art, r.art) << r.kind << "/" << r.value;
        EXPECT_EQ(cursor.refusedFile, r.refusedFile) << r.kind << "/" << r.value;
        EXPECT_EQ(cursor.texture, r.texture) << r.kind << "/" << r.value;
    }
}

TEST(InvRulesTest, BagGrid) {
    struct Row {
        uint32_t style;
        float avail;
        uint32_t slots, before, columns, start;
        float width, height, top;
    };
    // Width is 41 per column plus 6: 5 columns give 211. Separate bags are 50 per row plus 6, so
    // 21 slots make 5 rows and 256. Continuous bags drop the 6 and start at before modulo columns:
    // 13 % 5 = 3 leaves two cells in the previous row, and the other 8 of 10 slots need two rows,
    // or 100.
    const Row rows[] = {
        {0, 0, 20, 0, 5, 0, 211, 206, 4}, // a multiple of 5: no partial row
        {0, 0, 21, 0, 5, 0, 211, 256, 4},        {0, 0, 1, 0, 5, 0, 211, 56, 4},
        {0, 0, 0, 0, 5, 0, 211, 1, 4},           // no slots: one unit high
        {0x2000, 287, 20, 0, 7, 0, 293, 156, 4}, // floor(287 / 41) = 7
        {0x2000, 286, 20, 0, 6, 0, 252, 206, 4}, // floor(286 / 41) = 6
        {0x2000, 204, 20, 0, 5, 0, 211, 206, 4}, // 4 columns would fit: still 5
        {0x4000, 0, 10, 0, 5, 0, 211, 100, 2},   // continuous, first bag
        {0x4000, 0, 10, 13, 5, 3, 211, 100, 0},  // starts at column 3: two cells first
        {0x4000, 0, 2, 13, 5, 3, 211, 1, 0},     // fits in the previous row
        {0x4000, 0, 3, 13, 5, 3, 211, 50, 0},    {0x6000, 287, 10, 15, 7, 1, 293, 50, 0},
    };
    for (const Row& r : rows) {
        const InvBagGrid g = InvBagComputeGrid(r.style, r.avail, r.slots, r.before);
        EXPECT_EQ(g.columns, r.columns) << r.style << "/" << r.slots << "/" << r.before;
        EXPECT_EQ(g.start, r.start) << r.style << "/" << r.slots << "/" << r.before;
        // Exact float comparison works here because the expected sizes are small whole numbers,
        // which a float holds without rounding.
        EXPECT_EQ(g.width, r.width) << r.style << "/" << r.slots << "/" << r.before;
        EXPECT_EQ(g.height, r.height) << r.style << "/" << r.slots << "/" << r.before;
        EXPECT_EQ(g.top, r.top) << r.style << "/" << r.slots << "/" << r.before;
    }
    // Slots: 41 apart from x = 4, rows 50 apart, the first row's top at the top margin.
    const InvBagGrid plain = InvBagComputeGrid(0, 0, 7, 0);
    EXPECT_EQ(InvBagSlotOrigin(plain, 0).x, 4);
    // Seven slots make two rows, so the height is 2 * 50 + 6 = 106. Less the top margin of 4 and
    // the slot's 48 that leaves 54; y grows upward, so later rows have smaller values.
    EXPECT_EQ(InvBagSlotOrigin(plain, 0).y, 106 - 4 - 48);
    EXPECT_EQ(InvBagSlotOrigin(plain, 4).x, 4 + 4 * 41);
    EXPECT_EQ(InvBagSlotOrigin(plain, 5).x, 4);
    EXPECT_EQ(InvBagSlotOrigin(plain, 5).y, 54 - 50);
    // Continuing at column 3: the first two cells lie above the bag, in the previous row.
    const InvBagGrid cont = InvBagComputeGrid(0x4000, 0, 10, 13);
    EXPECT_EQ(InvBagSlotOrigin(cont, 0).x, 4 + 3 * 41);
    // The height is 100, so y = 100 puts this row just above the bag's own area. Slot 2 is cell 3
    // + 2 = 5, which wraps to column 0 one row down at 50, and slot 7 is cell 10, two rows down at
    // 0.
    EXPECT_EQ(InvBagSlotOrigin(cont, 0).y, 100);
    EXPECT_EQ(InvBagSlotOrigin(cont, 1).x, 4 + 4 * 41);
    EXPECT_EQ(InvBagSlotOrigin(cont, 2).x, 4);
    EXPECT_EQ(InvBagSlotOrigin(cont, 2).y, 50);
    EXPECT_EQ(InvBagSlotOrigin(cont, 7).y, 0);
}

TEST(InvRulesTest, BagsBarKeysAndBackgrounds) {
    uint32_t keyMap[117] = {};
    // The filler values stop at 116, below the commands used here, so only the entries set next
    // can match a bag.
    for (uint32_t k = 0; k < 117; ++k)
        keyMap[k] = k;
    keyMap[40] = 178; // bag 0
    keyMap[41] = 181; // bag 3
    keyMap[42] = 181; // a second key: the first wins
    keyMap[43] = 182; // not a bag command
    // 177 and 182 sit just outside the bag commands, which run from 178 for position 0 to 181 for
    // position 3, and so test both ends of the range.
    keyMap[44] = 177;
    // The 9s are not an expected result, so the zeros below show that positions without a key are
    // cleared rather than left alone.
    uint32_t keys[INV_BAGS_POSITIONS] = {9, 9, 9, 9, 9};
    InvBagsKeyLabels(keyMap, keys);
    EXPECT_EQ(keys[0], 40u);
    EXPECT_EQ(keys[1], 0u);
    EXPECT_EQ(keys[2], 0u);
    EXPECT_EQ(keys[3], 41u);
    EXPECT_EQ(keys[4], 0u); // position 4 has no bag command
    const uint32_t plain[] = {10, 12, 11, 11, 12};
    for (uint32_t i = 0; i < INV_BAGS_POSITIONS; ++i) {
        // 21 matches no position, so each one shows its ordinary background. When the second
        // argument equals the position, the result is 13 whatever the ordinary one was.
        EXPECT_EQ(InvBagsBackground(i, 21), plain[i]) << i;
        EXPECT_EQ(InvBagsBackground(i, i), 13u) << i;
        EXPECT_EQ(InvBagsSlotOfPosition(i), i);
    }
    // A valid position that is not this one must leave the ordinary background in place, just as
    // 21 does.
    EXPECT_EQ(InvBagsBackground(0, 2), 10u);
}
