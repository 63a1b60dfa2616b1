/*
 * Checks how items are named and classified: money amounts, the item type and component kind
 * tables, the rules for which component fits which type, and the names and attributes of PvP
 * records. Most tests walk a local table of cases and print the failing row's inputs. Names are
 * compared in coded form, encoded a second time in the test from a text id and its parameters. The
 * PvP attribute rule is checked twice, over the built-in records and over hand-built words, and
 * the last test covers indexes past the tables.
 */
#include "Kv/Item/ItemName.h"

#include "Kv/Const/ConstItem.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ItemNameTest : public ::testing::Test {
protected:
    // Text start-up comes before the context is created, because the text state lives in a slot of
    // each context.
    void SetUp() override {
        TextStartup();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // The context is destroyed while it is still current; the pointer is then cleared so that
        // nothing later reaches the destroyed one.
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    // Builds the expected coded text. The first number goes in under key 1, the second under key
    // 2, and the unused entries stay zeroed. The array has four entries, so a longer list would
    // write past it.
    static std::u16string Coded(uint32_t id, std::initializer_list<uint32_t> numbers) {
        TextParam params[4] = {};
        uint32_t kind = 0;
        for (uint32_t number : numbers) {
            params[kind] = TextParamNumber(kind + 1, number);
            ++kind;
        }
        return TextEncodeIdParams(id, params);
    }
    PropContext* m_context = nullptr;
};

// Below 1000 the amount is one number, and an exact multiple of 1000 gives the thousands alone
// whatever the flag. Otherwise both parts are given and the flag picks the text: 1500 splits into
// 1 and 500, as 2500 with the flag and 2501 without. The largest amount splits into 4294967 and
// 295.
TEST_F(ItemNameTest, MoneyTextByThousandsAndUnits) {
    struct {
        uint32_t amount, flag, id;
        std::initializer_list<uint32_t> numbers;
    } const cases[] = {
        {0, 0, 2498, {0}},         {999, 0, 2498, {999}},
        {1000, 0, 2499, {1}},      {1001, 1, 2500, {1, 1}},
        {1500, 1, 2500, {1, 500}}, {1500, 0, 2501, {1, 500}},
        {2000, 1, 2499, {2}},      {4294967295u, 0, 2501, {4294967, 295}},
    };
    for (const auto& c : cases) {
        const std::u16string text = ItemNameFormatMoney(c.amount, c.flag);
        EXPECT_EQ(text, Coded(c.id, c.numbers)) << c.amount << " " << c.flag;
    }
}

TEST_F(ItemNameTest, TypeTableSlotsMasksAndTexts) {
    struct {
        uint32_t type, slot, mask, text;
    } const cases[] = {
        {0, 2, 4, 37284},    {1, 0, 1, 100298},   {3, 9, 0, 100298},  {4, 5, 32, 37287},
        {12, 1, 2, 37294},   {13, 6, 64, 37295},  {16, 4, 16, 37308}, {19, 3, 8, 37311},
        {23, 9, 0, 100298},  {24, 1, 2, 37316},   {33, 9, 0, 100298}, {43, 9, 0, 69414},
        {44, 7, 128, 89031}, {45, 8, 256, 89032},
    };
    // In each row the mask is 1 shifted left by the slot, so slot 5 gives 32. Slot 9 means no slot
    // and has mask 0; type 43 shows that a type without a slot can still have a text of its own.
    for (const auto& c : cases) {
        EXPECT_EQ(ItemNameItemTypeGetEquipSlot(c.type), c.slot) << c.type;
        EXPECT_EQ(ItemNameItemTypeGetEquipMask(c.type), c.mask) << c.type;
        EXPECT_EQ(ItemNameItemTypeGetText(c.type), c.text) << c.type;
    }
    // Past the table: no slot.
    EXPECT_EQ(ItemNameItemTypeGetEquipSlot(46), 9u);
    EXPECT_EQ(ItemNameItemTypeGetEquipMask(46), 0u);
    EXPECT_EQ(ItemNameItemTypeGetEquipSlot(0xffffffff), 9u);
    // Counting over the whole table catches a text lost or gained in a row that the cases above do
    // not list.
    uint32_t named = 0;
    for (uint32_t type = 0; type < ITEM_TYPES; ++type)
        named += ItemNameItemTypeGetText(type) != ITEM_TEXT_NONE;
    EXPECT_EQ(named, 39u);
}

TEST_F(ItemNameTest, KindTexts) {
    const uint32_t listed[][2] = {{1, 34036}, {2, 931},    {12, 952},  {14, 911},
                                  {19, 923},  {23, 32219}, {29, 51773}};
    for (const auto& row : listed)
        EXPECT_EQ(ItemNameGetKindText(row[0]), row[1]) << row[0];
    // Kinds without a text, both between listed ones and far out of range, answer ITEM_TEXT_NONE
    // instead of asserting.
    for (uint32_t kind : {0u, 13u, 17u, 18u, 22u, 30u, 0xffffffffu})
        EXPECT_EQ(ItemNameGetKindText(kind), ITEM_TEXT_NONE) << kind;
}

// Each type has a fit word, and the component kind picks the bit to test in it. Type 2 has 0x1e9,
// with bits 0, 3, 5, 6, 7 and 8 set, so kind 37 (bit 5) fits and kind 41 (bit 2) does not.
TEST_F(ItemNameTest, KindFitByTheTypesFitWord) {
    struct {
        uint32_t kind, type;
        bool fits;
    } const cases[] = {
        {8, 8, true},                    // its own type fits whatever the word says
        {0, 2, false},                   // 0x1e9 lacks bit 1
        {0, 4, true},                    // 0x182 has bit 1
        {37, 2, true},                   // bit 5
        {37, 4, false},  {38, 2, true},  // bit 3
        {38, 12, false},                 // 0x351
        {39, 22, false},                 // 0x365 lacks bit 4
        {39, 12, true},  {40, 2, true},  // bit 0
        {40, 4, false},  {41, 22, true}, // bit 2
        {41, 2, false},  {42, 1, false}, // no rule
        {1, 2, false},   {0, 46, false}, // past the table
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemNameComponentKindFits(c.kind, c.type), c.fits) << c.kind << " " << c.type;
}

// Of 0x10000, 0x100000 and 0x4000000 exactly one must be set; none or two fail before any fit
// could count. The base flags then decide too: 0x4000 rules out the first, 0x8000 the second, and
// the third needs 0x8000000. In the strict rows 0x42 fails but 0x442 passes, so 0x400 makes the
// difference.
TEST_F(ItemNameTest, FlagFitTakesExactlyOneKindOfComponent) {
    struct {
        uint32_t flags, type, baseFlags;
        bool strict, fits;
    } const cases[] = {
        {0, 2, 0, false, false},
        {0x10000 | 0x100000, 2, 0, false, false},
        {0x10000 | 0x4000000, 2, 0x8000000, false, false},
        {0x10000, 2, 0, false, true},   // 0x1e9 bit 7
        {0x10000, 45, 0, false, false}, // 0x2
        {0x10000, 2, 0x4000, false, false},
        {0x10000, 2, 0x42, true, false},
        {0x10000, 2, 0x42, false, true},
        {0x10000, 2, 0x442, true, true},
        {0x100000, 2, 0, false, true},  // bit 8
        {0x100000, 12, 0, true, false}, // 0x351: bit 9 without 0x400
        {0x100000, 12, 0x400, true, true},
        {0x100000, 12, 0, false, true},
        {0x100000, 2, 0x8000, false, false},
        {0x4000000, 22, 0x8000000, false, true}, // 0x365 bit 6
        {0x4000000, 22, 0, false, false},
        {0x4000000, 2, 0x8000000, false, true}, // 0x1e9 bit 6
        {0x4000000, 4, 0x8000000, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemNameComponentFlagsFit(c.flags, c.type, c.baseFlags, c.strict), c.fits)
            << std::hex << c.flags << " " << std::dec << c.type << " " << std::hex << c.baseFlags
            << " " << c.strict;
}

TEST_F(ItemNameTest, PvpRecordsReachTheBuilder) {
    // The counter is compared by its growth, since earlier tests in the same process may have
    // raised it.
    const uint32_t before = ItemNameTestGetBuildCount();
    const char16_t* text = nullptr;
    const char16_t* description = nullptr;
    ItemCliGetPvpItemName(ITEM_PVP_ITEM_COUNT - 1, 255, &text, &description);
    // Display flags 255 ask for colour markup: the name in wrapper 2365.
    const auto wrapped = [](uint32_t name) {
        // Kept in a named local so that the pointer in params stays valid until the encoding
        // returns.
        const std::u16string coded = TextEncodeId(name);
        const TextParam params[] = {TextParamText(10, coded.c_str()), TEXT_PARAM_END};
        return std::u16string(TextEncodeIdParams(2365, params));
    };
    EXPECT_EQ(std::u16string(text), wrapped(ConstItemPvpGetItem(ITEM_PVP_ITEM_COUNT - 1)->name));
    // In the layout used by the attribute tests below, this word has id, attribute and value 0;
    // only the two bits above the id are set.
    const uint32_t code[] = {0xC0000000};
    ItemCliGetPvpUnlockName(ITEM_PVP_UNLOCK_COUNT - 1, 255, 1, code, &text, &description);
    EXPECT_EQ(std::u16string(text), wrapped(ConstItemPvpGetUnlock(ITEM_PVP_UNLOCK_COUNT - 1)->name));
    EXPECT_EQ(ItemNameTestGetBuildCount(), before + 2);
}

TEST_F(ItemNameTest, PvpAttributeTakesTheFirst633OrTheLastId1) {
    // Every record's answer by the rule, from its own modifiers.
    uint32_t with633 = 0;
    for (uint32_t index = 0; index < ITEM_PVP_ITEM_COUNT; ++index) {
        const ConstItemPvpItem* record = ConstItemPvpGetItem(index);
        uint32_t attrib = 51, value = 0;
        for (uint32_t i = 0; i < record->modifierCount; ++i) {
            const uint32_t word = record->modifiers[i];
            // The id is in bits 20 to 29, the attribute in bits 8 to 17 and the value in the low 8
            // bits. For example 0x27900703 is id 633, attribute 7, value 3.
            const uint32_t id = word >> 20 & 0x3ff;
            if (id == 633 || id == 1) {
                attrib = word >> 8 & 0x3ff;
                value = word & 0xff;
                with633 += id == 633;
                // Stopping here makes the first 633 final, even over an earlier id 1. Without a
                // 633 the loop runs on, and each id 1 overwrites the one before.
                if (id == 633)
                    break;
            }
        }
        uint32_t gotAttrib = 0, gotValue = 0;
        ItemCliPvpItemGetAttribute(index, &gotAttrib, &gotValue);
        EXPECT_EQ(gotAttrib, attrib) << index;
        EXPECT_EQ(gotValue, value) << index;
    }
    EXPECT_GT(with633, 0u); // the tables exercise the rule
}

TEST_F(ItemNameTest, PvpAttributeRuleOverCodes) {
    // The reverse of the decoding above. Nothing is masked, so an attribute over 0x3ff or a value
    // over 0xff would spill out of its field.
    auto word = [](uint32_t id, uint32_t attrib, uint32_t value) {
        return id << 20 | attrib << 8 | value;
    };
    struct {
        std::vector<uint32_t> code;
        uint32_t attrib, value;
    } const cases[] = {
        {{}, 51, 0},
        {{word(2, 9, 9)}, 51, 0},
        {{word(633, 7, 3), word(633, 8, 4)}, 7, 3}, // the first 633 ends the search
        {{word(633, 7, 3), word(1, 8, 4)}, 7, 3},
        {{word(1, 5, 1), word(1, 6, 2)}, 6, 2}, // id 1: the last one counts
        {{word(1, 5, 1), word(633, 7, 3), word(1, 6, 2)}, 7, 3},
        {{word(633, 0x3ff, 0xff)}, 0x3ff, 0xff},
    };
    for (const auto& c : cases) {
        uint32_t attrib = 0, value = 0;
        // For the empty case the count is 0 and data() may be null; the defaults 51 and 0 must
        // still be written.
        IItemNamePvpAttribute(uint32_t(c.code.size()), c.code.data(), &attrib, &value);
        EXPECT_EQ(attrib, c.attrib) << c.code.size();
        EXPECT_EQ(value, c.value) << c.code.size();
    }
}

using ItemNameDeathTest = ItemNameTest;

// Each statement runs in a child process that must die with the given assertion text. Unlike the
// slot and mask lookups, which answer 9 and 0 past the table, these calls require a valid index.
TEST_F(ItemNameDeathTest, IndexesPastTheTables) {
    const char16_t* text;
    uint32_t a, b;
    EXPECT_DEATH(ItemNameItemTypeGetText(ITEM_TYPES), "type < ITEM_TYPES");
    EXPECT_DEATH(ItemCliGetPvpItemName(ITEM_PVP_ITEM_COUNT, 0, &text, nullptr),
                 "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    EXPECT_DEATH(ItemCliGetPvpUnlockName(ITEM_PVP_UNLOCK_COUNT, 0, 0, nullptr, &text, nullptr),
                 "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    EXPECT_DEATH(ItemCliPvpItemGetAttribute(ITEM_PVP_ITEM_COUNT, &a, &b),
                 "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
}

} // namespace
