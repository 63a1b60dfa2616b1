// The item tooltips over items of the item client: their texts, the stack line, the
// refresh on an item's change, and the measured size.
#include "GmTestText.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlStringFileTest.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/ItemName.h"
#include "Kv/Ui/Game/GmTipItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// SetUp adds the first three to the item client; TIP_UNKNOWN is never added, so a lookup of it has
// nothing to find.
constexpr uint32_t TIP_ITEM = 10, TIP_SECOND = 11, TIP_BARE = 12, TIP_UNKNOWN = 99;

std::u16string TipText(FrameId tip, int32_t code) {
    TArray<char16_t> text;
    // A control without text leaves the array empty; the count is checked so that its pointer is
    // not read as a string then.
    CtlTextMlGetCodedText(FrameGetChild(tip, code), &text);
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

// Text 0 of the markup file ("Hello world") n times over.
std::u16string TipRepeated(uint32_t n) {
    TextWordArray array;
    for (uint32_t i = 0; i < n; ++i)
        TextAppendId(&array, 0);
    return array.Ptr();
}

} // namespace

// Fixture whose tooltips are created through Tip, which records them in m_tips so that TearDown
// can destroy them before the item client and the text context go. A test that creates a frame
// directly has to add it to m_tips itself.
class GmTipItemTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        // Present from the start: the measures need the decoded texts.
        ASSERT_TRUE(m_file.Install("tests/Engine/Controls/data/markup.bin", true));
        // The item client's texts are stamped with the context's clock.
        TimeSetRealTime(0, 0x01D00000, 1000);
        ItemCliTestReset();
        m_name = GmTestCoded(0);
        m_description = GmTestCoded(2);
        // Texts 3.. are empty in the markup file.
        m_empty = GmTestCoded(5);
        for (uint32_t item : {TIP_ITEM, TIP_SECOND, TIP_BARE})
            ItemCliTestAdd(item, 2, 45);
        ItemCliTestSetName(TIP_ITEM, m_name.c_str(), m_description.c_str());
        // The same two texts swapped, so a pair tooltip that mixes up its items, or a name with a
        // description, shows the wrong text.
        ItemCliTestSetName(TIP_SECOND, m_description.c_str(), m_name.c_str());
        ItemCliTestSetName(TIP_BARE, m_name.c_str(), nullptr);
    }
    // m_tips may hold tooltips a test has already destroyed, as the stack line loop does, hence
    // the validity check. The markup file is uninstalled last, after the base class has torn down.
    void TearDown() override {
        // The tooltips go while the text context they encode in is there.
        for (FrameId tip : m_tips)
            if (FrameIsValid(tip))
                FrameDestroy(tip);
        ItemCliTestReset();
        m_file.EndContext();
        UiCtlTest::TearDown();
        m_file.Uninstall();
    }
    // The create pointer is handed on as it is: mostly a struct local to the test, but for the
    // element tooltip the element number itself.
    FrameId Tip(FrameProc proc, const void* create) {
        m_tips.push_back(FrameCreate(m_parent, 0, 0, proc, create, nullptr));
        return m_tips.back();
    }
    // The tooltip's own answer, without the skin's insets.
    static Coord2f Measure(FrameId tip, float w, float h) {
        // The insets are added to the offered size and taken off the answer. With 5 left and 5
        // right, a width of 400 is offered as 410, and an answer of 410 comes back as 400.
        const FrameInsets in = FrameGetInsets(tip);
        const float x = in.left + in.right, y = in.bottom + in.top;
        const Coord2f outer = FrameMeasure(tip, {w + x, h + y});
        return {outer.x - x, outer.y - y};
    }
    // Tests must call this after changing an item: open tooltips are expected to keep their old
    // texts until the broadcast names their item.
    static void Changed(uint32_t item) { FrameBroadcast(UI_MSG_ITEM_CHANGE, &item, nullptr); }

    CtlStringFile m_file;
    std::u16string m_name, m_description, m_empty;
    std::vector<FrameId> m_tips;
};

TEST_F(GmTipItemTest, NameOverDescriptionAndEmptyWithoutOne) {
    const GmTipItemCreate item = {TIP_ITEM, 255}, bare = {TIP_BARE, 255};
    FrameId tip = Tip(GmTipItemProc, &item);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_NAME), m_name);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), m_description);
    FrameId none = Tip(GmTipItemProc, &bare);
    EXPECT_EQ(TipText(none, GM_TIP_ITEM_CHILD_DESCRIPTION), GmTestCoded(GM_TIP_ITEM_TEXT_EMPTY));
}

// The stack count is the quantity divided by the stack size, rounded down: 45 in tens gives 4, and
// the remaining 5 are not mentioned. Below one whole stack the line gives only the size; 10 and 9
// pin that boundary.
TEST_F(GmTipItemTest, StackLineCountsWholeStacks) {
    struct Case {
        uint32_t quantity, stackSize;
        std::u16string expected;
    };
    // The parameter points into m_name, which as a member outlives the encoding of the expected
    // texts below.
    const TextParam name = GmTestNested(10, m_name);
    const Case cases[] = {
        {45, 10, GmTestCoded(GM_TIP_ITEM_TEXT_STACKS, {name, {1, 4}, {2, 10}})},
        {7, 10, GmTestCoded(GM_TIP_ITEM_TEXT_STACK_SIZE, {name, {1, 10}})},
        {10, 10, GmTestCoded(GM_TIP_ITEM_TEXT_STACKS, {name, {1, 1}, {2, 10}})},
        {9, 10, GmTestCoded(GM_TIP_ITEM_TEXT_STACK_SIZE, {name, {1, 10}})},
    };
    for (const Case& c : cases) {
        // Adding an id that is already there is how the tests set a new quantity; it has to
        // precede the creation, which reads it.
        ItemCliTestAdd(TIP_ITEM, 2, c.quantity);
        const GmTipItemStackCreate create = {TIP_ITEM, c.stackSize, 255};
        FrameId tip = Tip(GmTipItemStackProc, &create);
        EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_STACK_LINE), c.expected) << c.quantity;
        EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_NAME), m_name);
        FrameDestroy(tip);
    }
    // The line follows the item's quantity.
    ItemCliTestAdd(TIP_ITEM, 2, 7);
    const GmTipItemStackCreate create = {TIP_ITEM, 10, 255};
    FrameId tip = Tip(GmTipItemStackProc, &create);
    ItemCliTestAdd(TIP_ITEM, 2, 45);
    // Another item's change must not refresh the line, so it still shows the text for 7 although
    // the item now holds 45.
    Changed(TIP_SECOND);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_STACK_LINE), cases[1].expected);
    Changed(TIP_ITEM);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_STACK_LINE), cases[0].expected);
}

// The pair tooltip refreshes each half separately, so TIP_SECOND and TIP_ITEM are announced in
// turn, with the other half and the plain tooltip checked in between.
TEST_F(GmTipItemTest, AChangeRefreshesOnlyItsOwnItem) {
    const GmTipItemPairCreate pair = {TIP_ITEM, TIP_SECOND, 255};
    FrameId tip = Tip(GmTipItemPairProc, &pair);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_SECOND_NAME), m_description);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION), m_name);
    const GmTipItemCreate single = {TIP_ITEM, 255};
    FrameId plain = Tip(GmTipItemProc, &single);
    // Both items renamed; only the announced ones are fetched again.
    ItemCliTestSetName(TIP_ITEM, m_empty.c_str(), m_empty.c_str());
    ItemCliTestSetName(TIP_SECOND, m_empty.c_str(), m_description.c_str());
    // Neither tooltip shows this item, so both keep their old texts.
    Changed(TIP_BARE);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_SECOND_NAME), m_description);
    EXPECT_EQ(TipText(plain, GM_TIP_ITEM_CHILD_NAME), m_name);
    Changed(TIP_SECOND);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_SECOND_NAME), m_empty);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION), m_description);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_NAME), m_name) << "the first pair stays";
    EXPECT_EQ(TipText(plain, GM_TIP_ITEM_CHILD_NAME), m_name);
    Changed(TIP_ITEM);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_NAME), m_empty);
    EXPECT_EQ(TipText(plain, GM_TIP_ITEM_CHILD_NAME), m_empty);
}

TEST_F(GmTipItemTest, QuantityTipNamesTheGivenQuantity) {
    // The quantity reaches the name builder: the cached texts are not used.
    const uint32_t builds = ItemNameTestGetBuildCount();
    // The given quantity 3 differs from the 45 the item holds, so the name has to be built anew.
    const GmTipItemQuantityCreate create = {TIP_ITEM, 3, 255};
    Tip(GmTipItemQuantityProc, &create);
    EXPECT_GT(ItemNameTestGetBuildCount(), builds);
    const GmTipItemCreate plain = {TIP_ITEM, 255};
    // Read again after the quantity tooltip, so that only builds caused by the plain one would
    // show; it is expected to cause none.
    const uint32_t cached = ItemNameTestGetBuildCount();
    Tip(GmTipItemProc, &plain);
    EXPECT_EQ(ItemNameTestGetBuildCount(), cached);
}

TEST_F(GmTipItemTest, MeasureWrapsAt400AndGapsADescription) {
    // Six repeats are meant to be wider than the maximum width, so that the name has to wrap.
    const std::u16string wide = TipRepeated(6);
    ItemCliTestSetName(TIP_ITEM, wide.c_str(), m_description.c_str());
    const GmTipItemCreate item = {TIP_ITEM, 255};
    FrameId tip = Tip(GmTipItemProc, &item);
    FrameSetRect(tip, {0, 0}, {400, 300});
    Update();
    const Coord2f big = Measure(tip, 1000, 1000);
    EXPECT_EQ(big.x, GM_TIP_ITEM_WIDTH_MAX);
    // The children are measured at 400 because the tooltip caps its text there, even with 1000
    // offered; if GM_TIP_ITEM_WIDTH_MAX changes, these widths must follow or the height sum below
    // no longer matches.
    const Coord2f name = FrameMeasure(FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME), {400, 1000});
    const Coord2f description =
        FrameMeasure(FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), {400, 1000});
    // With an empty description the comparison of heights below would pass without any wrapping.
    ASSERT_GT(description.y, 0.0f);
    EXPECT_GT(name.y, description.y) << "the name wraps";
    EXPECT_EQ(big.y, name.y + GM_TIP_ITEM_GAP + description.y);
    // Narrower than 400 the text wraps within the given width; the height stays within.
    EXPECT_LE(Measure(tip, 150, 1000).x, 150.0f);
    EXPECT_EQ(Measure(tip, 1000, 10).y, 10.0f);
}

TEST_F(GmTipItemTest, UnknownItemsShowEmptyTextsAndALogLine) {
    // Must be created before the tooltips, since it collects lines only while it exists.
    GmTestErrors errors;
    const GmTipItemCreate create = {TIP_UNKNOWN, 255};
    FrameId tip = Tip(GmTipItemProc, &create);
    EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_NAME), GmTestCoded(GM_TIP_ITEM_TEXT_EMPTY));
    // The count is the first index past the table's end. This tooltip, the unlock one and the
    // unknown item log one error each, which makes the three lines.
    const GmTipItemCreate pvp = {ITEM_PVP_ITEM_COUNT, 255};
    Tip(GmTipItemPvpProc, &pvp);
    const GmTipItemCreate unlock = {ITEM_PVP_UNLOCK_COUNT, 255};
    Tip(GmTipItemUnlockProc, &unlock);
    // Take also empties the list, so the loop at the end sees only what the two valid tooltips
    // logged. That loop lets other error lines pass and rejects those that mention GmTipItem.
    EXPECT_EQ(errors.Take().size(), 3u);
    // The last index of each table is still an item.
    const GmTipItemCreate lastPvp = {ITEM_PVP_ITEM_COUNT - 1, 255};
    const GmTipItemCreate lastUnlock = {ITEM_PVP_UNLOCK_COUNT - 1, 255};
    Tip(GmTipItemPvpProc, &lastPvp);
    Tip(GmTipItemUnlockProc, &lastUnlock);
    for (const std::string& line : errors.Take())
        EXPECT_EQ(line.find("GmTipItem"), std::string::npos) << line;
}

TEST_F(GmTipItemTest, ElementTipNamesTheElement) {
    // Element 0 has bit 0 of its second field set, element 12 has not.
    const struct {
        // Passed in place of a create struct, so element 0 arrives as a null pointer and must be
        // accepted, unlike in the item tooltip.
        uintptr_t element;
        // The name ids do not simply run along with the element: 2527 + 12 would be 2539, but
        // element 12 is named by 2540.
        uint32_t name, description;
    } cases[] = {{0, 2527, GM_TIP_ITEM_TEXT_ELEMENT_ALT}, {12, 2540, GM_TIP_ITEM_TEXT_ELEMENT}};
    for (const auto& c : cases) {
        FrameId tip = Tip(GmTipItemElementProc, reinterpret_cast<const void*>(c.element));
        EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_NAME), GmTestCoded(c.name));
        EXPECT_EQ(TipText(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), GmTestCoded(c.description));
    }
}

// Each statement runs in a child process that is expected to die with the given text in its error
// output, so nothing is added to this process's m_tips. A stack size of 0 is refused because the
// quantity is divided by it.
TEST_F(GmTipItemTest, CreateParamsAreRequired) {
    const GmTipItemCreate zero = {0, 255};
    const GmTipItemStackCreate noStack = {TIP_ITEM, 0, 255};
    EXPECT_DEATH(Tip(GmTipItemProc, nullptr), "msg.createParam");
    EXPECT_DEATH(Tip(GmTipItemProc, &zero), "itemId");
    EXPECT_DEATH(Tip(GmTipItemStackProc, &noStack), "m_stackSize");
}

TEST_F(GmTipItemTest, OwnerViewOfAnItemInNoInventoryIsThePlainView) {
    // The item lies in no inventory: no owner to ask, the plain texts, nothing asserted.
    ASSERT_EQ(ItemCliGetInventoryId(TIP_ITEM), 0u);
    // Created directly rather than through Tip, which passes no style, and added to m_tips for
    // TearDown.
    const GmTipItemCreate item = {TIP_ITEM, 255};
    m_tips.push_back(
        FrameCreate(m_parent, GM_TIP_ITEM_STYLE_OWNER_VIEW, 0, GmTipItemProc, &item, nullptr));
    EXPECT_EQ(TipText(m_tips.back(), GM_TIP_ITEM_CHILD_NAME), m_name);
    EXPECT_EQ(TipText(m_tips.back(), GM_TIP_ITEM_CHILD_DESCRIPTION), m_description);
    // The refresh has to manage without an owner as well, not just the creation.
    Changed(TIP_ITEM);
    EXPECT_EQ(TipText(m_tips.back(), GM_TIP_ITEM_CHILD_DESCRIPTION), m_description);
}
