/*
 * Tests the drop list box and the list it pops up: entries, selection, values, look, placement,
 * pointer, keys, type-ahead, sorting and closing. A fixture makes boxes from coded strings whose
 * texts stay empty until Deliver lets the string file in, so a test chooses whether decoding has
 * happened. A skin class added to each box supplies the metrics and records drawn texts and
 * characters in file-wide variables that SetUp resets. Tests drive a box by messages, keys and
 * mouse events, then compare its state and the notifications it sent, which are emptied as they
 * are read.
 */
#include "CtlListTest.h"
#include "CtlStringFileTest.h"

#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrameKeyPart.h"

#include <map>
#include <random>

namespace {

// A skin above the box: its metrics, and the texts it is asked to draw.
CtlDropListMetrics s_dlMetrics{};
std::vector<std::u16string> s_dlDrawn;
// Counts the character messages that reach the skin; the last test uses it to see when the box
// listens to typing.
uint32_t s_dlChars = 0;
int CtlDropListTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CHAR)
        ++s_dlChars;
    // Metrics are answered in full here and go no further, while text requests and characters are
    // only noted and then passed on.
    if (hdr->msgId == CTL_DROPLIST_MSG_GET_METRICS) {
        *static_cast<CtlDropListMetrics*>(result) = s_dlMetrics;
        return 0;
    }
    if (hdr->msgId == CTL_DROPLIST_MSG_DRAW_TEXT)
        s_dlDrawn.push_back(static_cast<const FrameTextRequest*>(param)->text);
    return FrameDefProc(hdr, param, result);
}

// A comparator returns non-zero when the first entry belongs after the second, so equal texts give
// 0 and count as in order. Case is ignored: apple comes before Banana.
int CtlDropListTestByText(const char16_t* a, uint32_t, const char16_t* b, uint32_t) {
    return StrCmpI(a, b) > 0;
}
int CtlDropListTestByValue(const char16_t*, uint32_t a, const char16_t*, uint32_t b) {
    return a > b;
}
std::mt19937 s_dlRandom;
int CtlDropListTestCoin(const char16_t*, uint32_t, const char16_t*, uint32_t) {
    return int(s_dlRandom() & 1);
}

} // namespace

class CtlDropListTest : public CtlListTest {
protected:
    void SetUp() override {
        CtlListTest::SetUp();
        ASSERT_TRUE(m_file.Install("tests/Engine/Controls/data/droplist.bin"));
        s_dlMetrics = {};
        s_dlDrawn.clear();
        s_dlChars = 0;
        // Ids 0 to 5 are the texts listed at the foot of this class; 6 and 7 are two long ones for
        // the type-ahead test.
        for (uint32_t id = 0; id < 8; ++id)
            m_coded[id] = TextEncodeId(id);
    }
    void TearDown() override {
        // The boxes go first, which must withdraw the decodes still waiting, and the check proves
        // that none is left. Only after it are the string context and the file taken away.
        FrameDestroy(m_parent);
        m_parent = 0;
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        m_file.EndContext();
        CtlListTest::TearDown();
        m_file.Uninstall();
    }
    void Deliver() {
        m_file.Deliver();
        Update();
    }
    // A skinned box at (100, y), 150 x 20.
    FrameId Box(uint32_t style, const std::vector<uint32_t>& ids = {}, float y = 300) {
        // The creation text is a run of coded strings, each with its own null, closed by one more
        // null. For ids 0 and 1 it is the code of 0, null, the code of 1, null, null. Without ids
        // a null pointer is passed in its place.
        std::u16string texts;
        for (uint32_t id : ids)
            texts += m_coded[id] + u'\0';
        texts += u'\0';
        const char16_t* create = texts.c_str();
        FrameId id = FrameCreate(m_parent, style, 0, CtlDropListProc, ids.empty() ? nullptr : create, nullptr);
        FrameAddClass(id, CtlDropListTestSkin, static_cast<const void*>(nullptr));
        FrameSetRect(id, {100, y}, {150, 20});
        Update();
        return id;
    }
    void Add(FrameId box, uint32_t id, uint32_t value, bool label = false) {
        (label ? CtlDropListAddItem2 : CtlDropListAddItem)(box, m_coded[id].c_str(), value);
    }
    static std::u16string Text(FrameId box, uint32_t index) {
        // The preset shows up in a comparison if the call writes nothing, which an empty buffer
        // would hide.
        char16_t buffer[64] = u"unset";
        CtlDropListGetItemText(box, index, 64, buffer);
        return buffer;
    }
    static std::vector<std::u16string> Texts(FrameId box) {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(box); ++i)
            out.push_back(Text(box, i));
        return out;
    }
    static std::vector<uint32_t> Values(FrameId box) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(box); ++i)
            out.push_back(CtlDropListGetItemValue(box, i));
        return out;
    }
    static FrameId PopUp(FrameId box) { return FrameGetChild(box, CTL_LIST); }
    // Reading takes the notes out of the record, so each call gives what came since the last one.
    // Notes with a number above the opened one are dropped.
    static Notes Notifications() {
        Notes out;
        for (auto& n : Taken()) {
            if (n.first <= CTL_DROPLIST_NOTIFY_OPENED)
                out.push_back(n);
        }
        return out;
    }
    // The middle of a row of the open list, in the box's coordinates.
    static Coord2f RowPoint(FrameId box, uint32_t row) {
        // Updated first so that the size read is current. Heights count from the bottom, so row 0
        // is at the top of the list: with three rows of 20 the list is 60 high and the middle of
        // row 1 is 60 - 20 - 10 = 30.
        Update();
        FrameId list = PopUp(box);
        Coord2f size{};
        FrameGetClientGeometry(list, nullptr, &size, nullptr, nullptr);
        Coord2f inList{10, size.y - 20 * float(row) - 10};
        return FrameMapPoint(list, inList, box);
    }
    static Rect2f ScreenRect(FrameId id) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(id, &pos, &size, nullptr, nullptr);
        Coord2f root = FrameMapPoint(FrameGetParent(id), pos, 0);
        return {root.x, root.y, root.x + size.x, root.y + size.y};
    }

    std::map<uint32_t, std::u16string> m_coded;

private:
    // tests/Engine/Controls/data/droplist.txt: 0 "Cherry", 1 "apple", 2 "Banana", 3 "Abacus",
    // 4 "Date", 5 "ab cd"; absent until a test lets it in.
    CtlStringFile m_file;
};

TEST_F(CtlDropListTest, EntriesSelectionValuesAndTheDesiredSize) {
    FrameId box = Box(0, {0, 1});
    EXPECT_EQ(CtlDropListGetCount(box), 2u);
    EXPECT_EQ(CtlDropListGetSelection(box), 0u);
    EXPECT_EQ(Text(box, 1), u"") << "empty until decoded";
    Coord2f desired{};
    FrameMeasureMsg measure{500, 500, &desired};
    FrameMsgSendToClasses(F(box), FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_EQ(desired, (Coord2f{20, 20})) << "a line high, at least as wide";
    Deliver();
    EXPECT_EQ(Texts(box), (std::vector<std::u16string>{u"Cherry", u"apple"}));
    EXPECT_EQ(Values(box), (std::vector<uint32_t>{0, 0}));
    FrameMsgSendToClasses(F(box), FRAME_MSG_MEASURE, &measure, nullptr);
    float widest = std::max(FrameMeasureText(box, u"Cherry", FRAME_TEXT_ALL, {0, 0, 500, 500}, 0, -1, 0, 0, nullptr).x,
                            FrameMeasureText(box, u"apple", FRAME_TEXT_ALL, {0, 0, 500, 500}, 0, -1, 0, 0, nullptr).x);
    EXPECT_GT(widest, 20);
    EXPECT_EQ(desired, (Coord2f{widest, 20})) << "the widest text";
    EXPECT_EQ(FrameGetInsets(box).right, 16);
    EXPECT_EQ(FrameGetInsets(box).left, 0);

    Add(box, 2, 77);
    Add(box, 3, 88, true);
    EXPECT_EQ(Values(box), (std::vector<uint32_t>{0, 0, 77, 88}));
    CtlSetPairMsg84(box, 0, 5);
    // Index -1 names the last entry, here index 3, so 99 replaces the 88 it was added with.
    CtlSetPairMsg84(box, CTL_DROPLIST_INDEX_NULL, 99);
    EXPECT_EQ(CtlDropListGetItemValue(box, 0), 5u);
    EXPECT_EQ(CtlDropListGetItemValue(box, 3), 99u) << "-1 is the last entry";
    CtlDropListSelect(box, CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetSelection(box), 3u);
    EXPECT_TRUE(Notifications().empty()) << "selecting by message is silent";
    // The selected text is drawn through the draw message.
    Update();
    ASSERT_FALSE(s_dlDrawn.empty());
    EXPECT_EQ(s_dlDrawn.back(), u"Abacus");

    FrameId empty = Box(0);
    EXPECT_EQ(CtlDropListGetSelection(empty), CTL_DROPLIST_INDEX_NULL);
    CtlDropListSelect(empty, CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetSelection(empty), CTL_DROPLIST_INDEX_NULL);
    CtlSetPairMsg84(empty, CTL_DROPLIST_INDEX_NULL, 99); // no last entry: nothing
    // Index 4 is one past the last of the four entries. Misuse by index or by a null text has to
    // end in an assertion.
    EXPECT_DEATH(CtlDropListGetItemValue(box, 4), "msg->index < prop->items.Count\\(\\)");
    EXPECT_DEATH(CtlDropListSelect(box, 4), "selection == \\(unsigned\\)-1");
    EXPECT_DEATH(CtlDropListAddItem(box, nullptr, 0), "text");

    CtlSendMsg80(box);
    CtlSetMsg80(box, 0);
    FrameSendMessage(box, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    EXPECT_EQ(CtlDropListGetCount(box), 0u);
    EXPECT_EQ(CtlDropListGetSelection(box), CTL_DROPLIST_INDEX_NULL);
}

TEST_F(CtlDropListTest, TheLookIsASquareAndTheRest) {
    FrameId box = Box(0, {0});
    Deliver();
    ASSERT_EQ(ModelCount(box, 0), 2u);
    // The box is 150 wide with a right inset of 16, so its client is 134 wide. The square of side
    // 20 takes 114 to 134 and the rest ends at 114.
    Rect2f square = Placed(Model(box, 0, 0)), rest = Placed(Model(box, 0, 1));
    EXPECT_EQ(square, (Rect2f{114, 0, 134, 20})) << "a square of the height at the client's right";
    EXPECT_EQ(rest, (Rect2f{0, 0, 114, 20}));
    EXPECT_TRUE(SolidIn(Model(box, 0, 0), 0xFF404040));
    EXPECT_TRUE(SolidIn(Model(box, 0, 1), 0xFF202020));
    CtlSendMsg80(box);
    Update();
    EXPECT_TRUE(SolidIn(Model(box, 0, 0), 0xFF8080FF));
    // The default list is opaque black.
    FrameId list = PopUp(box);
    ASSERT_TRUE(list);
    ASSERT_GE(ModelCount(list, 0), 1u);
    EXPECT_TRUE(SolidIn(Model(list, 0, 0), 0xFF000000));
}

TEST_F(CtlDropListTest, TheListHangsBelowOrOpensAboveNearTheBottom) {
    // With these offsets a box from x 100 to 250 gets a list from 100 + 3 to 250 + 10. Below, the
    // list's top lies 2 under the box's bottom edge; above, its bottom lies 4 over the box's top
    // edge.
    s_dlMetrics = {nullptr, 3, 10, -2, 4};
    FrameId box = Box(CTL_DROPLIST_STYLE_SINGLE_LINE, {0, 1, 2});
    Add(box, 3, 0, true);
    Deliver();
    CtlSendMsg80(box);
    FrameId list = PopUp(box);
    ASSERT_TRUE(list);
    EXPECT_EQ(FrameTestStyles(list, ~0u) & 0x128u, 0x128u);
    EXPECT_TRUE(FrameHasClass(list, CtlDropListTrackProc));
    EXPECT_TRUE(FrameHasClass(list, CtlListProc));
    EXPECT_EQ(CtlListTest::Rows(list), 4u);
    EXPECT_EQ(CtlListTest::Selection(list), 0u);
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_STATE;
    item.index = 3;
    FrameSendMessage(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
    EXPECT_EQ(item.state, CtlListItem::STATE_SINGLE_LINE | CtlListItem::STATE_NOT_SELECTABLE);
    Update();
    // Four rows of 20 below the box, moved by the offsets; the box's whole width plus 10 - 3.
    EXPECT_EQ(ScreenRect(list), (Rect2f{103, 218, 260, 298}));
    EXPECT_TRUE(Notifications().empty()) << "opened by message: no notification";
    // A lower maximum height.
    CtlDropListSetFloat(box, 45);
    Update();
    // Of a height of 45 only two whole rows of 20 are used.
    EXPECT_EQ(ScreenRect(list).y1 - ScreenRect(list).y0, 40);
    CtlSendMsg74(box);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    EXPECT_EQ(Notifications(), (Notes{{CTL_DROPLIST_NOTIFY_CLOSED, 0}}));

    // Near the bottom the list opens above the box.
    FrameId low = Box(0, {0, 1, 2}, 30);
    Deliver();
    CtlSendMsg80(low);
    Update();
    // Below, the list would run from 28 down to -32, past the root's bottom. Above, it starts at
    // 30 + 20 + 4 = 54 and three rows take it to 114.
    EXPECT_EQ(ScreenRect(PopUp(low)), (Rect2f{103, 54, 260, 114}));
    CtlSendMsg74(low);
    // The edge: a list reaching the root's bottom exactly still hangs below.
    for (auto [y, wanted] : {std::pair{62.0f, Rect2f{103, 0, 260, 60}}, {61.5f, Rect2f{103, 85.5f, 260, 145.5f}}}) {
        FrameId edge = Box(0, {0, 1, 2}, y);
        Deliver();
        CtlSendMsg80(edge);
        Update();
        // A box at 62 gives the list a top of 60 and a bottom of exactly 0, which still fits. At
        // 61.5 the bottom would be -0.5, so the list flips and starts at 61.5 + 20 + 4 = 85.5.
        EXPECT_EQ(ScreenRect(PopUp(edge)), wanted) << y;
        CtlSendMsg74(edge);
    }
}

TEST_F(CtlDropListTest, ThePointerChoosesRowsAndLabelsOnlyByTheOpeningDrag) {
    FrameId box = Box(0, {0, 1});
    Add(box, 2, 0, true); // a label
    Deliver();
    Taken();
    Mouse(box, FRAME_MSG_MOUSE_DOWN, 5, 5, 1);
    ASSERT_TRUE(CtlDropListIsOpen(box));
    EXPECT_EQ(Notifications(), (Notes{{CTL_DROPLIST_NOTIFY_OPENED, 0}}));
    // Released over the box itself: still open.
    Mouse(box, FRAME_MSG_MOUSE_UP, 5, 5, 0);
    EXPECT_TRUE(CtlDropListIsOpen(box));
    // A drag from the box highlights rows and the release over one chooses it, a label too.
    Mouse(box, FRAME_MSG_MOUSE_DOWN, 5, 5, 1); // closes
    EXPECT_FALSE(CtlDropListIsOpen(box));
    Mouse(box, FRAME_MSG_MOUSE_DOWN, 5, 5, 1); // opens again
    Taken();
    // During the drag the mouse messages go to the box, so the row points are in the box's
    // coordinates although they lie outside it.
    Coord2f row1 = RowPoint(box, 1), row2 = RowPoint(box, 2);
    Mouse(box, FRAME_MSG_MOUSE_MOVE, row1.x, row1.y, 1);
    EXPECT_EQ(CtlListTest::Selection(PopUp(box)), 1u);
    // The release chooses the row under it, although the highlight was still on row 1. The
    // selection is reported before the closing.
    Mouse(box, FRAME_MSG_MOUSE_UP, row2.x, row2.y, 0);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    EXPECT_EQ(CtlDropListGetSelection(box), 2u);
    EXPECT_EQ(Notifications(), (Notes{{CTL_DROPLIST_NOTIFY_SELECT, 2}, {CTL_DROPLIST_NOTIFY_CLOSED, 0}}));

    // Inside the open list the highlight follows the pointer but leaves labels, and a
    // click chooses only what it highlights.
    Mouse(box, FRAME_MSG_MOUSE_DOWN, 5, 5, 1);
    Mouse(box, FRAME_MSG_MOUSE_UP, 5, 5, 0);
    FrameId list = PopUp(box);
    Taken();
    Coord2f label = FrameMapPoint(box, RowPoint(box, 2), list), first = FrameMapPoint(box, RowPoint(box, 0), list);
    Mouse(list, FRAME_MSG_MOUSE_MOVE, label.x, label.y, 0);
    // Over the label the highlight disappears, although the label is the box's selection.
    EXPECT_EQ(CtlListTest::Selection(list), CTL_LIST_INDEX_NULL);
    // With nothing highlighted the click has nothing to choose: the list stays open and no
    // notification is sent.
    Mouse(list, FRAME_MSG_MOUSE_DOWN, label.x, label.y, 1);
    Mouse(list, FRAME_MSG_MOUSE_UP, label.x, label.y, 0);
    EXPECT_TRUE(CtlDropListIsOpen(box));
    EXPECT_TRUE(Notifications().empty());
    Mouse(list, FRAME_MSG_MOUSE_MOVE, first.x, first.y, 0);
    Mouse(list, FRAME_MSG_MOUSE_DOWN, first.x, first.y, 1);
    Mouse(list, FRAME_MSG_MOUSE_UP, first.x, first.y, 0);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    EXPECT_EQ(CtlDropListGetSelection(box), 0u);
    EXPECT_EQ(Notifications(), (Notes{{CTL_DROPLIST_NOTIFY_SELECT, 0}, {CTL_DROPLIST_NOTIFY_CLOSED, 0}}));
    // Choosing the selection again closes without a report.
    Mouse(box, FRAME_MSG_MOUSE_DOWN, 5, 5, 1);
    Coord2f again = RowPoint(box, 0);
    Mouse(box, FRAME_MSG_MOUSE_UP, again.x, again.y, 0);
    EXPECT_EQ(Notifications(), (Notes{{CTL_DROPLIST_NOTIFY_OPENED, 0}, {CTL_DROPLIST_NOTIFY_CLOSED, 0}}));
}

TEST_F(CtlDropListTest, KeysOpenMoveOverEveryEntryAndClose) {
    FrameId box = Box(0, {0});
    Add(box, 1, 0, true);
    Add(box, 2, 0);
    Deliver();
    CtlDropListSelect(box, CTL_DROPLIST_INDEX_NULL); // the last
    CtlDropListSelect(box, 0);
    Taken();
    Key(box, KEY_UP); // closed: nothing
    EXPECT_FALSE(CtlDropListIsOpen(box));
    Key(box, KEY_DOWN);
    EXPECT_TRUE(CtlDropListIsOpen(box));
    Key(box, KEY_UP); // at the first entry: no change
    // Right acts as Down and Left as Up. From 0 the keys give 1, 2, 2 again, then 1, which makes
    // three reports because an unchanged selection sends none.
    Key(box, KEY_RIGHT);
    Key(box, KEY_DOWN);
    Key(box, KEY_DOWN); // at the last entry: no change
    EXPECT_EQ(CtlListTest::Selection(PopUp(box)), 2u);
    Key(box, KEY_LEFT);
    EXPECT_EQ(CtlDropListGetSelection(box), 1u) << "labels are reached by keys";
    Key(box, KEY_NUMPAD_ENTER);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    EXPECT_EQ(Notifications(), (Notes{{CTL_DROPLIST_NOTIFY_OPENED, 0},
                                      {CTL_DROPLIST_NOTIFY_SELECT, 1},
                                      {CTL_DROPLIST_NOTIFY_SELECT, 2},
                                      {CTL_DROPLIST_NOTIFY_SELECT, 1},
                                      {CTL_DROPLIST_NOTIFY_CLOSED, 0}}));
    // From no selection Down takes the first entry and Up the last.
    for (auto [key, want] : {std::pair<uint32_t, uint32_t>{KEY_DOWN, 0}, {KEY_UP, 2}}) {
        FrameId fresh = Box(0);
        Add(fresh, 0, 0);
        Add(fresh, 1, 0);
        Add(fresh, 2, 0);
        CtlSendMsg80(fresh);
        Key(fresh, key);
        EXPECT_EQ(CtlDropListGetSelection(fresh), want);
        Key(fresh, KEY_ESCAPE);
        EXPECT_FALSE(CtlDropListIsOpen(fresh));
    }
    // Hiding and losing the focus close the list.
    CtlSendMsg80(box);
    FrameShow(box, 0);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    FrameShow(box, 1);
    CtlSendMsg80(box);
    // The zero parameter says that the focus is lost.
    FrameMsgSendToClasses(F(box), FRAME_MSG_KEY_FOCUS, reinterpret_cast<const void*>(uintptr_t(0)), nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(box));
}

TEST_F(CtlDropListTest, TypeAheadFindsAPrefixWithinASecond) {
    FrameId box = Box(CTL_STYLE_TABSTOP, {0, 1, 2, 3, 4, 5});
    Deliver();
    CtlSendMsg80(box);
    EXPECT_EQ(FrameGetKeyFocus(), box);
    Taken();
    // Each key extends a prefix: a, then ab, then ab with a space. The entries are Cherry, apple,
    // Banana, Abacus, Date and ab cd, so the prefixes lead to 1, 3 and 5.
    Key(box, 'A');
    EXPECT_EQ(CtlDropListGetSelection(box), 1u) << "apple: case does not matter";
    Key(box, KEY_SHIFT); // not a character
    Key(box, 'B');
    EXPECT_EQ(CtlDropListGetSelection(box), 3u) << "Abacus";
    Key(box, KEY_SPACE);
    EXPECT_EQ(CtlDropListGetSelection(box), 5u) << "ab cd";
    Tick(0.5f);
    Key(box, 'C');
    EXPECT_EQ(CtlDropListGetSelection(box), 5u) << "\"ab c\": within the second the text goes on";
    Tick(1.01f);
    Key(box, 'D');
    EXPECT_EQ(CtlDropListGetSelection(box), 4u) << "a second later typing starts afresh";
    EXPECT_EQ(CtlListTest::Selection(PopUp(box)), 4u);
    EXPECT_EQ(Notifications(), (Notes{{CTL_DROPLIST_NOTIFY_SELECT, 1}, {CTL_DROPLIST_NOTIFY_SELECT, 3},
                                      {CTL_DROPLIST_NOTIFY_SELECT, 5}, {CTL_DROPLIST_NOTIFY_SELECT, 4}}));
    Tick(1.01f);
    // 32 characters fill the buffer; the 33rd is dropped and the prefix still counts.
    for (uint32_t i = 0; i < 33; ++i)
        Key(box, 'D');
    EXPECT_EQ(CtlDropListGetSelection(box), 4u);
    // The 32nd character still counts: it tells two entries apart.
    FrameId longer = Box(CTL_STYLE_TABSTOP, {6, 7});
    Deliver();
    CtlSendMsg80(longer);
    Tick(1.01f);
    // Both entries match the first 31 characters, so the first stays selected. The A is the 32nd,
    // the last one that fits, and moves the selection to the second.
    for (uint32_t i = 0; i < 31; ++i)
        Key(longer, 'X');
    EXPECT_EQ(CtlDropListGetSelection(longer), 0u);
    Key(longer, 'A');
    EXPECT_EQ(CtlDropListGetSelection(longer), 1u);
    CtlSendMsg74(longer);
    // Without the tab-stop style letters do nothing.
    FrameId plain = Box(0, {0, 1});
    Deliver();
    CtlSendMsg80(plain);
    Key(plain, 'A');
    EXPECT_EQ(CtlDropListGetSelection(plain), 0u);
}

TEST_F(CtlDropListTest, SortingKeepsTheSelectionIndex) {
    FrameId box = Box(0, {0, 1, 2});
    // The comparator waits for the texts: with none decoded the order holds, and the sort comes
    // when the strings arrive.
    CtlDropListSetParam(box, CtlDropListTestByText); // nothing decoded yet: nothing moves
    CtlDropListSelect(box, 2);
    Deliver();
    EXPECT_EQ(Texts(box), (std::vector<std::u16string>{u"apple", u"Banana", u"Cherry"}));
    // Index 2 was Banana before the sort and is Cherry after it, so the selected text changes
    // while the index does not.
    EXPECT_EQ(CtlDropListGetSelection(box), 2u) << "the index stays where it was";
    Add(box, 3, 0);
    EXPECT_EQ(Texts(box), (std::vector<std::u16string>{u"Abacus", u"apple", u"Banana", u"Cherry"}));
    // A language change decodes every entry again.
    FrameLanguageMsg language{LANGUAGE_ENGLISH, 0};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    Update();
    EXPECT_EQ(Texts(box), (std::vector<std::u16string>{u"Abacus", u"apple", u"Banana", u"Cherry"}));
}

TEST_F(CtlDropListTest, TheQuicksortSortsAnyOrderAndEndsWithAnyComparator) {
    std::mt19937 random(7);
    for (uint32_t n : {0u, 1u, 2u, 3u, 5u, 8u, 17u, 64u, 300u}) {
        FrameId box = Box(0);
        // Values run from 0 to n / 2, which forces duplicates in longer boxes: 5 entries share the
        // values 0 to 2.
        for (uint32_t i = 0; i < n; ++i)
            Add(box, i % 6, uint32_t(random() % (n / 2 + 1)));
        Deliver();
        std::vector<uint32_t> values = Values(box);
        CtlDropListSetParam(box, CtlDropListTestByValue);
        std::sort(values.begin(), values.end());
        EXPECT_EQ(Values(box), values) << n << " entries";
        // A comparator that contradicts itself still ends, and every entry stays.
        CtlDropListSetParam(box, CtlDropListTestCoin);
        // The order left by this comparator is arbitrary, so the values are sorted before the
        // comparison, which then shows that none was lost or doubled.
        std::vector<uint32_t> kept = Values(box);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, values);
        FrameDestroy(box);
    }
    // Sorted input, reversed input and all-equal input of many entries.
    for (int shape = 0; shape < 3; ++shape) {
        // Shape 0 rises, shape 1 falls from 2000 to 1, and shape 2 is all fives. Such input can
        // drive a simple quicksort into its slow, deeply nested case, and 2000 entries are enough
        // to show it.
        FrameId box = Box(0);
        for (uint32_t i = 0; i < 2000; ++i)
            Add(box, 0, shape == 0 ? i : shape == 1 ? 2000 - i : 5);
        Deliver();
        CtlDropListSetParam(box, CtlDropListTestByValue);
        std::vector<uint32_t> values = Values(box);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << shape;
        FrameDestroy(box);
    }
}

TEST_F(CtlDropListTest, DestroyingAnOpenBoxClosesCleanlyAndAClosedListHooksNoKeys) {
    FrameId box = Box(CTL_STYLE_TABSTOP, {0, 1});
    Deliver();
    CtlSendMsg80(box);
    FrameDestroy(box);
    EXPECT_FALSE(FrameIsValid(box));
    // Opened by message, the box hears characters ahead of the focus; closed, it does
    // not, also when the list went without it (as a press elsewhere ends a popup).
    auto typeChar = [] {
        // The character enters through the frame system's own event handler and is not sent
        // straight to the box, so it arrives there only if the routing in force leads to it.
        FrameCharMsg ch{u'x', 0, 0};
        uint32_t stop = 0;
        EventInfo info{0, EVENT_CHAR, sizeof(ch), &stop, nullptr};
        FrameKeyOnChar(&info, &ch);
    };
    FrameId other = Box(CTL_STYLE_TABSTOP, {0, 1});
    FrameSetKeyFocus(0);
    CtlSendMsg80(other);
    typeChar();
    EXPECT_EQ(s_dlChars, 1u);
    CtlSendMsg74(other);
    typeChar();
    EXPECT_EQ(s_dlChars, 1u);
    CtlSendMsg80(other);
    Taken();
    // Here the list goes without the box being asked. The box still has to notice, report that it
    // closed and stop listening, which the unchanged count of 1 shows.
    FrameDestroy(PopUp(other));
    EXPECT_EQ(Notifications(), (Notes{{CTL_DROPLIST_NOTIFY_CLOSED, 0}}));
    typeChar();
    EXPECT_EQ(s_dlChars, 1u);
    EXPECT_FALSE(CtlDropListIsOpen(other));
}
