/*
 * Drives a frame list control and its selectable form through sorting, layout, item lookup, moves
 * and selection, and compares what comes back with hand-worked orders, rectangles and
 * notifications. Items are told apart by their child code, which is the key into the file-level
 * tables of sizes and sort keys that the callbacks read. A test fills those tables before the list
 * needs them, since the callbacks have no other source, and SetUp empties them because they
 * outlive a single test. Selection shows up on two paths: messages logged by the items themselves,
 * and notes to the parent collected through Taken(). Positions are read after Update(), once the
 * list has been laid out.
 */
#include "CtlRangeTest.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

// Items measure by their code; they log the class messages they get (code, id).
std::map<int32_t, Coord2f> s_flSize;
std::vector<std::pair<int32_t, uint32_t>> s_flItemMsgs;
// Sort keys by code; the handler counts its calls.
std::map<int32_t, int> s_flKey;

// Answers the measure message from the size table, with 20 by 10 for a code that has no entry, and
// returns before the default handling so that this size stands.
int CtlFrameListTestItem(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        int32_t code = FrameGetChildCode(hdr->frameId);
        auto it = s_flSize.find(code);
        *static_cast<const FrameMeasureMsg*>(param)->desired = it != s_flSize.end() ? it->second : Coord2f{20, 10};
        return 0;
    }
    // Only ids from FRAME_MSG_EX up are logged, so ordinary frame traffic does not disturb the
    // exact message lists the selection tests compare. Logging does not consume the message; it
    // still goes on to FrameDefProc.
    if (hdr->msgId >= FRAME_MSG_EX)
        s_flItemMsgs.emplace_back(FrameGetChildCode(hdr->frameId), hdr->msgId);
    return FrameDefProc(hdr, param, result);
}

// Nonzero means that a belongs after b. The comparison is strict, so equal keys give 0 both ways,
// which the stable order expected of a full sort relies on. A code without a key reads as 0,
// because operator[] inserts it.
int CtlFrameListTestByKey(FrameId a, FrameId b) {
    return s_flKey[FrameGetChildCode(a)] > s_flKey[FrameGetChildCode(b)];
}
// Claims that no item belongs after another, so an insertion stops at the very front.
int CtlFrameListTestNever(FrameId, FrameId) {
    return 0;
}

// A layout function: every item side by side, 50 wide, at the bottom.
std::vector<FrameId> s_flLaidOut;
// Keeps a copy of the items it was handed, so a test can see which ones the list passes to a
// layout function as well as where they end up.
void CtlFrameListTestLayout(TArray<FrameId>* items, const FrameResizedMsg*) {
    s_flLaidOut.assign(items->begin(), items->end());
    float x = 0;
    for (FrameId item : *items) {
        FrameSetRect(item, {x, 0}, {50, 10});
        x += 50;
    }
}
// The width is the number of items received, which lets the measured result reveal whether hidden
// items were passed.
void CtlFrameListTestMeasure(TArray<FrameId>* items, const FrameMeasureMsg* msg) {
    *msg->desired = {float(items->Count()), 7};
}

} // namespace

class CtlFrameListTest : public CtlRangeTest {
protected:
    void SetUp() override {
        CtlRangeTest::SetUp();
        s_flSize.clear();
        s_flItemMsgs.clear();
        s_flKey.clear();
        s_flLaidOut.clear();
        m_items.clear();
        // An item report carries the item's own notification in its data pointer, so the cast is
        // made for that id alone. The message is copied by value, and the tests can look at it
        // after the callback has returned.
        g_ctlRangeOnNotify = [this](const FrameNotifyMsg& note) {
            if (note.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                auto item = static_cast<const FrameNotifyMsg*>(note.data);
                m_items.push_back(*item);
            }
        };
    }
    // The 200 by 100 size is what the expected rectangles in the layout tests are worked out from.
    FrameId List(uint32_t style, bool selectable = false) {
        return Make(selectable ? CtlFrameListSelectProc : CtlFrameListProc, style, {200, 100});
    }
    static FrameId Add(FrameId list, int32_t code, uint32_t style = 0) {
        return CtlFrameListAddItem(list, style, code, CtlFrameListTestItem, nullptr);
    }
    // Walks the sibling chain from the first child, so the result is the list order with hidden
    // items included.
    static std::vector<int32_t> Codes(FrameId list) {
        std::vector<int32_t> codes;
        for (FrameId c = FrameGetRelative(list, FRAME_RELATION_FIRST, 0); c; c = FrameGetRelative(list, FRAME_RELATION_NEXT, c))
            codes.push_back(FrameGetChildCode(c));
        return codes;
    }
    // Turns position and size into two opposite corners, relative to the list. The y axis points
    // up, so y1 is the top edge.
    static Rect2f Where(FrameId item) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(item, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // Asks for the size directly, without a layout pass. The -1 start values would show if the
    // list left the answer unwritten.
    static Coord2f Measured(FrameId list, Coord2f available) {
        Coord2f desired{-1, -1};
        FrameMeasureMsg msg{available.x, available.y, &desired};
        FrameMsgSendToClasses(F(list), FRAME_MSG_MEASURE, &msg, nullptr);
        return desired;
    }
    // Both outputs start with values no test item uses. A result of 0 and 0 for "none" therefore
    // proves that the call wrote them.
    static std::pair<FrameId, int32_t> Related(FrameId list, uint32_t relation, int32_t sibling, bool shown) {
        FrameId item = 0xDEAD;
        int32_t code = -99;
        (shown ? CtlFrameListGetRelatedShownItem : CtlFrameListGetRelatedItem)(list, relation, sibling, &item, &code);
        return {item, code};
    }
    // Returns the selected flag and the code. The code starts at -99 so that an untouched output
    // is noticeable.
    static std::pair<uint32_t, int32_t> Selection(FrameId list) {
        int32_t code = -99;
        uint32_t selected = CtlFrameListGetSelection(list, &code);
        return {selected, code};
    }
    // Selection notifications only, as (id, code).
    static Notes SelectionNotes() {
        // Taken() empties the note log, so the notes filtered out here are gone as well and a
        // second call sees only what happened since.
        Notes out;
        for (auto& n : Taken()) {
            if (n.first == CTL_FRAMELIST_NOTIFY_DESELECT || n.first == CTL_FRAMELIST_NOTIFY_SELECT)
                out.push_back(n);
        }
        return out;
    }

    // Taken() does not empty this; a test that wants a fresh start clears it itself.
    std::vector<FrameNotifyMsg> m_items;
};

TEST_F(CtlFrameListTest, SortedInsertionKeepsTheOrderAndAHandlerOfZeroPutsEachNewItemFirst) {
    FrameId list = List(0);
    CtlFrameListSetSortHandler(list, CtlFrameListTestByKey);
    // 3 and 9 occur twice and 0 arrives late, so insertion has to cope with ties and with a new
    // smallest key. The keys should end as 0, 1, 3, 3, 5, 7, 9, 9.
    const int keys[] = {5, 1, 9, 3, 7, 3, 0, 9};
    for (int32_t code = 0; code < 8; ++code) {
        s_flKey[code] = keys[code];
        Add(list, code);
    }
    // By key; among equal keys the later one was placed next to the earlier.
    std::vector<int32_t> codes = Codes(list);
    std::vector<int> got;
    for (int32_t c : codes)
        got.push_back(s_flKey[c]);
    // Keys are checked rather than codes, which leaves the order within a tie open. The size check
    // is needed too, since a list that lost an item could still be sorted.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(codes.size(), 8u);
    // Items added in order stay in order.
    FrameId ordered = List(0);
    CtlFrameListSetSortHandler(ordered, CtlFrameListTestByKey);
    for (int32_t code = 100; code < 110; ++code) {
        s_flKey[code] = code;
        Add(ordered, code);
    }
    EXPECT_EQ(Codes(ordered), (std::vector<int32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));

    FrameId front = List(0);
    // Each new item goes in front of the earlier ones, so adding 1 to 4 reads back as 4, 3, 2, 1.
    CtlFrameListSetSortHandler(front, CtlFrameListTestNever);
    for (int32_t code = 1; code <= 4; ++code)
        Add(front, code);
    EXPECT_EQ(Codes(front), (std::vector<int32_t>{4, 3, 2, 1}));
}

TEST_F(CtlFrameListTest, SortingAllIsAStableMergeAndOneItemFindsItsPlace) {
    // Lists of every length up to 17 with few distinct keys, against a stable sort.
    for (uint32_t n = 0; n <= 17; ++n) {
        FrameId list = List(0);
        std::vector<std::pair<int, int32_t>> expected;
        for (uint32_t i = 0; i < n; ++i) {
            // The factor 1000 keeps the codes of different lengths apart, so no list reuses a key
            // left by an earlier one.
            int32_t code = int32_t(1000 * n + i);
            // Gives at most four distinct keys. For n = 5 they are 1, 0, 3, 2, 1, so the expected
            // codes are 5001, 5000, 5004, 5003, 5002, with 5000 staying ahead of 5004.
            s_flKey[code] = int((i * 7 + n) % 4);
            Add(list, code);
            expected.emplace_back(s_flKey[code], code);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The handler is set after the items are in, so this exercises the sort of an existing
        // list instead of sorted insertion.
        CtlFrameListSetSortHandler(list, CtlFrameListTestByKey);
        std::vector<int32_t> want;
        for (auto& e : expected)
            want.push_back(e.second);
        EXPECT_EQ(Codes(list), want) << n << " items";
        FrameDestroy(list);
    }
    FrameId list = List(0);
    for (int32_t code = 1; code <= 5; ++code) {
        s_flKey[code] = code * 10;
        Add(list, code);
    }
    CtlFrameListSetSortHandler(list, CtlFrameListTestByKey);
    // Forward past every item it now comes after; backward before the earliest.
    s_flKey[2] = 45;
    // The list cannot know that the key table changed, so it has to be told which item to place
    // again; the code travels as the pointer value. With key 45, item 2 passes 30 and 40 and stops
    // before 50.
    FrameSendMessage(list, CTL_FRAMELIST_MSG_SORT_ITEM, reinterpret_cast<const void*>(intptr_t(2)), nullptr);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{1, 3, 4, 2, 5}));
    // 5 is below the smallest other key, 10, so the item travels from the end to the very front.
    s_flKey[5] = 5;
    FrameSendMessage(list, CTL_FRAMELIST_MSG_SORT_ITEM, reinterpret_cast<const void*>(intptr_t(5)), nullptr);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{5, 1, 3, 4, 2}));
    // In place: nothing moves.
    FrameSendMessage(list, CTL_FRAMELIST_MSG_SORT_ITEM, reinterpret_cast<const void*>(intptr_t(3)), nullptr);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{5, 1, 3, 4, 2}));
}

TEST_F(CtlFrameListTest, ItemsStackFromTheTopAndTheListMeasuresThemOrTheWholeWidth) {
    FrameId list = List(0);
    s_flSize[1] = {30, 10};
    s_flSize[2] = {80, 25};
    s_flSize[3] = {40, 5};
    FrameId a = Add(list, 1), b = Add(list, 2), c = Add(list, 3);
    Update();
    // Stacking starts at the top edge, y = 100: 10 high gives 90 to 100, the next 25 give 65 to
    // 90, and the last 5 give 60 to 65. Items are stretched to the list's width of 200 whatever
    // width they measured.
    EXPECT_EQ(Where(a), (Rect2f{0, 90, 200, 100}));
    EXPECT_EQ(Where(b), (Rect2f{0, 65, 200, 90}));
    EXPECT_EQ(Where(c), (Rect2f{0, 60, 200, 65}));
    // The whole available width however narrow the items; the widest with FIT_WIDTH.
    EXPECT_EQ(Measured(list, {300, 500}), (Coord2f{300, 40}));
    FrameId fit = List(CTL_FRAMELIST_STYLE_FIT_WIDTH);
    s_flSize[4] = {35, 10};
    Add(fit, 4);
    Add(fit, 3);
    // The wider of 35 and 40 is taken, and the heights 10 and 5 add up to 15. Item 3 has the same
    // size here as in the other list because sizes go by code alone.
    EXPECT_EQ(Measured(fit, {300, 500}), (Coord2f{40, 15}));

    // A hidden item gives up its place, unless hidden items keep theirs.
    CtlFrameListShowItem(list, 2, 0);
    Update();
    EXPECT_FALSE(CtlFrameListIsItemShown(list, 2));
    // With the 25 of item 2 gone, item 3 moves up directly below item 1, and the measured height
    // falls from 40 to 15.
    EXPECT_EQ(Where(c), (Rect2f{0, 85, 200, 90}));
    EXPECT_EQ(Measured(list, {300, 500}).y, 15);
    FrameId keep = List(CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN);
    FrameId k1 = Add(keep, 2), k2 = Add(keep, 3);
    Update();
    CtlFrameListShowItem(keep, 2, 0);
    Update();
    // The hidden item still occupies 75 to 100, so the next one lies at 70 to 75 and the height
    // remains 25 + 5 = 30.
    EXPECT_EQ(Where(k2), (Rect2f{0, 70, 200, 75}));
    EXPECT_EQ(Measured(keep, {300, 500}).y, 30);
    EXPECT_TRUE(FrameIsValid(k1));

    // The item rectangle is in root coordinates (the list lies at 100, 100).
    Rect2f rect{-1, -1, -1, -1};
    CtlFrameListGetItemRect(list, 1, &rect);
    // Inside the list the item spans 0, 90 to 200, 100; adding the list's origin to both corners
    // gives this.
    EXPECT_EQ(rect, (Rect2f{100, 190, 300, 200}));

    // A layout function places the items itself; the measure function sizes the list.
    FrameSendMessage(list, CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC, reinterpret_cast<const void*>(CtlFrameListTestLayout),
                     nullptr);
    Update();
    // Item 2 is still hidden and is left out. That makes item 3 the second one placed, starting at
    // x = 50.
    EXPECT_EQ(s_flLaidOut, (std::vector<FrameId>{a, c}));
    EXPECT_EQ(Where(c), (Rect2f{50, 0, 100, 10}));
    CtlFrameListSetLayoutParam(list, CtlFrameListTestMeasure);
    // The function replaces the built-in sum of heights: 2 is the number of items it was given,
    // and 7 its fixed height.
    EXPECT_EQ(Measured(list, {300, 500}), (Coord2f{2, 7}));
}

TEST_F(CtlFrameListTest, RelationsQueriesAndMoves) {
    FrameId list = List(0);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
    FrameId items[5];
    for (int32_t code = 1; code <= 5; ++code)
        items[code - 1] = Add(list, code * 10);
    EXPECT_FALSE(CtlFrameListIsEmpty(list));
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 30), items[2]);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 31), 0u);
    CtlFrameListShowItem(list, 20, 0);
    CtlFrameListShowItem(list, 40, 0);
    CtlFrameListShowItem(list, 50, 0);
    // With 20, 40 and 50 hidden, only 10 and 30 count as shown. After 10 comes 20 in the full
    // order but 30 among the shown, and after 30 there is nothing shown. Code 0 can stand for
    // "none" because no item here uses it.
    struct Case {
        uint32_t relation;
        int32_t sibling;
        bool shown;
        int32_t code; // 0: none
    } cases[] = {
        {CTL_FRAMELIST_RELATION_AFTER, 10, false, 20},  {CTL_FRAMELIST_RELATION_AFTER, 10, true, 30},
        {CTL_FRAMELIST_RELATION_BEFORE, 30, false, 20}, {CTL_FRAMELIST_RELATION_BEFORE, 30, true, 10},
        {CTL_FRAMELIST_RELATION_FIRST, 0, true, 10},    {CTL_FRAMELIST_RELATION_LAST, 0, false, 50},
        {CTL_FRAMELIST_RELATION_LAST, 0, true, 30},     {CTL_FRAMELIST_RELATION_AFTER, 30, true, 0},
        {CTL_FRAMELIST_RELATION_BEFORE, 10, false, 0},  {CTL_FRAMELIST_RELATION_AFTER, 50, false, 0},
    };
    for (const Case& c : cases) {
        auto [item, code] = Related(list, c.relation, c.sibling, c.shown);
        EXPECT_EQ(code, c.code) << c.relation << " of " << c.sibling << (c.shown ? " shown" : "");
        EXPECT_EQ(item, c.code ? CtlFrameListGetItemFrameId(list, c.code) : 0u);
    }
    // Out pointers may be null.
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, nullptr, nullptr);

    // Moves work on the full order, hidden items included, and each one starts from the result of
    // the one before. FIRST and LAST need no reference item, so 0 is passed as the sibling.
    CtlFrameListMoveItem(list, 10, CTL_FRAMELIST_RELATION_AFTER, 30);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{20, 30, 10, 40, 50}));
    CtlFrameListMoveItem(list, 50, CTL_FRAMELIST_RELATION_BEFORE, 20);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{50, 20, 30, 10, 40}));
    CtlFrameListMoveItem(list, 40, CTL_FRAMELIST_RELATION_FIRST, 0);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{40, 50, 20, 30, 10}));
    CtlFrameListMoveItem(list, 40, CTL_FRAMELIST_RELATION_LAST, 0);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{50, 20, 30, 10, 40}));
    // The move restacks the shown items.
    Update();
    // The order is now 50, 20, 30, 10, 40, of which only 30 and 10 are shown. Item 30 therefore
    // touches the top at 100, and item 10 starts 10 lower, the default item height.
    EXPECT_EQ(Where(items[2]).y1, 100);
    EXPECT_EQ(Where(items[0]).y1, 90);

    FrameSendMessage(list, CTL_FRAMELIST_MSG_DELETE_ITEM, reinterpret_cast<const void*>(intptr_t(30)), nullptr);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{50, 20, 10, 40}));
    CtlSendMsg71(list);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));

    // Gives the checks below one existing item, so code 2 is a missing one. A death test runs its
    // statement in a child process, so the list here survives from one to the next.
    Add(list, 1);
    EXPECT_DEATH(CtlFrameListGetRelatedItem(list, 4, 0, nullptr, nullptr),
                 "No valid case for switch variable 'msg.relation'");
    EXPECT_DEATH(CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_AFTER, 2, nullptr, nullptr),
                 "siblingFrameId");
    EXPECT_DEATH(CtlFrameListMoveItem(list, 2, CTL_FRAMELIST_RELATION_FIRST, 0), "itemFrameId");
    EXPECT_DEATH(CtlFrameListGetItemRect(list, 1, nullptr), "itemRect");
}

TEST_F(CtlFrameListTest, ItemNotificationsReachTheParentAsItemReports) {
    FrameId list = List(0);
    FrameId item = Add(list, 7);
    Taken();
    int word = 0;
    // The ids 7 and 8 are also the numbers of the list's own deselect and select notes. From a
    // plain list the item's 7 must still arrive wrapped as an item report, not as a deselection.
    for (uint32_t id : {6u, 7u, 9u})
        FrameNotifyParent(item, id, reinterpret_cast<const void*>(uintptr_t(id * 100)), &word);
    Notes notes = Taken();
    ASSERT_EQ(notes.size(), 3u);
    ASSERT_EQ(m_items.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        // The wrapped message keeps the item's frame, its code and the original result pointer, so
        // a parent can answer the item directly.
        EXPECT_EQ(notes[i].first, CTL_FRAMELIST_NOTIFY_ITEM);
        EXPECT_EQ(m_items[i].frameId, item);
        EXPECT_EQ(m_items[i].childCode, 7);
        EXPECT_EQ(m_items[i].result, &word);
    }
    EXPECT_EQ(m_items[2].notifyId, 9u);
    EXPECT_EQ(m_items[2].data, reinterpret_cast<const void*>(uintptr_t(900)));

    // A selectable list keeps its items' requests; higher ones pass as reports.
    FrameId sel = List(0, true);
    FrameId s1 = Add(sel, 1);
    Add(sel, 2);
    Taken();
    m_items.clear();
    // The list acts on these two requests itself: the parent hears of a selection and a
    // deselection of item 1, not of the requests. Without the keep style, a release simply clears.
    FrameNotifyParent(s1, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
    FrameNotifyParent(s1, CTL_FRAMELIST_ITEM_NOTIFY_RELEASE, nullptr, nullptr);
    FrameNotifyParent(s1, 8, nullptr, nullptr);
    notes = Taken();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], (std::pair<uint32_t, intptr_t>{CTL_FRAMELIST_NOTIFY_SELECT, 1}));
    EXPECT_EQ(notes[1], (std::pair<uint32_t, intptr_t>{CTL_FRAMELIST_NOTIFY_DESELECT, 1}));
    EXPECT_EQ(notes[2].first, CTL_FRAMELIST_NOTIFY_ITEM);
    // Only the third notification was forwarded as a report. Its id 8 is the item's own, and the
    // outer note id tells it apart from a selection.
    ASSERT_EQ(m_items.size(), 1u);
    EXPECT_EQ(m_items[0].notifyId, 8u);
}

TEST_F(CtlFrameListTest, SelectingTellsTheItemsAndTheParent) {
    FrameId list = List(0, true);
    for (int32_t code = 1; code <= 3; ++code)
        Add(list, code);
    Taken();
    // A list that never had a selection writes code 0 along with the cleared flag.
    EXPECT_EQ(Selection(list), (std::pair<uint32_t, int32_t>{0, 0}));
    CtlFrameListSelect(list, 2);
    CtlFrameListSelect(list, 2); // already selected: nothing
    CtlFrameListSelect(list, 3);
    // The old item is deselected before the new one is selected, and the repeated call for item 2
    // leaves no trace. The items themselves are told in the same order.
    EXPECT_EQ(SelectionNotes(), (Notes{{CTL_FRAMELIST_NOTIFY_SELECT, 2}, {CTL_FRAMELIST_NOTIFY_DESELECT, 2},
                                       {CTL_FRAMELIST_NOTIFY_SELECT, 3}}));
    EXPECT_EQ(s_flItemMsgs, (std::vector<std::pair<int32_t, uint32_t>>{{2, CTL_FRAMELIST_ITEM_MSG_SELECTED},
                                                                       {2, CTL_FRAMELIST_ITEM_MSG_DESELECTED},
                                                                       {3, CTL_FRAMELIST_ITEM_MSG_SELECTED}}));
    EXPECT_EQ(Selection(list), (std::pair<uint32_t, int32_t>{1, 3}));
    CtlFrameListClearSelection(list);
    EXPECT_EQ(SelectionNotes(), (Notes{{CTL_FRAMELIST_NOTIFY_DESELECT, 3}}));
    // Only the flag is checked, since the code has no meaning once nothing is selected.
    EXPECT_EQ(Selection(list).first, 0u);
    CtlFrameListClearSelection(list);
    EXPECT_TRUE(SelectionNotes().empty());

    // Clearing the list deselects before the items go.
    CtlFrameListSelect(list, 1);
    s_flItemMsgs.clear();
    Taken();
    CtlSendMsg71(list);
    EXPECT_EQ(SelectionNotes(), (Notes{{CTL_FRAMELIST_NOTIFY_DESELECT, 1}}));
    // The entry in the item log shows that the item still existed when it was told.
    EXPECT_EQ(s_flItemMsgs, (std::vector<std::pair<int32_t, uint32_t>>{{1, CTL_FRAMELIST_ITEM_MSG_DESELECTED}}));
    EXPECT_TRUE(CtlFrameListIsEmpty(list));

    // Item 5 exists but is hidden and 6 does not exist, so the two selections below stop at
    // different checks.
    Add(list, 5, FRAME_STYLE_HIDDEN);
    EXPECT_DEATH(CtlFrameListSelect(list, 5), "FrameIsShown\\(itemFrameId\\)");
    EXPECT_DEATH(CtlFrameListSelect(list, 6), "itemFrameId");
    EXPECT_DEATH(FrameSendMessage(list, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, nullptr), "selection");
    EXPECT_DEATH(CtlFrameListGetSelection(list, nullptr), "selectedCode");
}

TEST_F(CtlFrameListTest, ALostSelectionMovesOnWhenKeptAndIsClearedOtherwise) {
    enum Loss { LOSS_HIDE, LOSS_DELETE, LOSS_RELEASE };
    // In the notes 7 is a deselection and 8 a selection, each followed by the item code. The code
    // in the last member is compared only if its flag is set.
    struct Case {
        uint32_t style;
        uint32_t count;
        int32_t selected;
        Loss loss;
        Notes notes;
        std::pair<uint32_t, int32_t> after;
    } cases[] = {
        // Kept: the next shown item, at the end the previous one, alone nothing.
        {CTL_FRAMELIST_STYLE_KEEP_SELECTION, 3, 2, LOSS_HIDE, {{7, 2}, {8, 3}}, {1, 3}},
        {CTL_FRAMELIST_STYLE_KEEP_SELECTION, 3, 3, LOSS_HIDE, {{7, 3}, {8, 2}}, {1, 2}},
        {CTL_FRAMELIST_STYLE_KEEP_SELECTION, 1, 1, LOSS_HIDE, {{7, 1}}, {0, 1}},
        {CTL_FRAMELIST_STYLE_KEEP_SELECTION, 3, 1, LOSS_DELETE, {{7, 1}, {8, 2}}, {1, 2}},
        {CTL_FRAMELIST_STYLE_KEEP_SELECTION, 3, 3, LOSS_RELEASE, {{7, 3}, {8, 2}}, {1, 2}},
        // Not kept: cleared.
        {0, 3, 2, LOSS_HIDE, {{7, 2}}, {0, 2}},
        {0, 3, 2, LOSS_DELETE, {{7, 2}}, {0, 2}},
        {0, 3, 2, LOSS_RELEASE, {{7, 2}}, {0, 2}},
    };
    for (const Case& c : cases) {
        FrameId list = List(c.style, true);
        for (int32_t code = 1; code <= int32_t(c.count); ++code)
            Add(list, code);
        CtlFrameListSelect(list, c.selected);
        // Drops the notes from adding and selecting, so that only those caused by the loss are
        // compared.
        Taken();
        if (c.loss == LOSS_HIDE)
            CtlFrameListShowItem(list, c.selected, 0);
        else if (c.loss == LOSS_DELETE)
            FrameSendMessage(list, CTL_FRAMELIST_MSG_DELETE_ITEM, reinterpret_cast<const void*>(intptr_t(c.selected)),
                             nullptr);
        else
            FrameNotifyParent(CtlFrameListGetItemFrameId(list, c.selected), CTL_FRAMELIST_ITEM_NOTIFY_RELEASE,
                              nullptr, nullptr);
        EXPECT_EQ(SelectionNotes(), c.notes) << c.style << " " << c.count << " " << c.selected << " " << c.loss;
        EXPECT_EQ(Selection(list).first, c.after.first);
        if (c.after.first) {
            EXPECT_EQ(Selection(list).second, c.after.second);
        }
        FrameDestroy(list);
    }
    // A hidden neighbour is passed over; releasing an item that is not selected does nothing.
    FrameId list = List(CTL_FRAMELIST_STYLE_KEEP_SELECTION, true);
    for (int32_t code = 1; code <= 3; ++code)
        Add(list, code);
    CtlFrameListShowItem(list, 2, 0);
    CtlFrameListSelect(list, 1);
    // Item 1 holds the selection, so this request must not disturb it; the deselection of 1 in the
    // final check shows that it was still selected.
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, 3), CTL_FRAMELIST_ITEM_NOTIFY_RELEASE, nullptr, nullptr);
    Taken();
    CtlFrameListShowItem(list, 1, 0);
    // The search for a successor starts after item 1 and skips the hidden 2, which leaves 3.
    EXPECT_EQ(SelectionNotes(), (Notes{{7, 1}, {8, 3}}));
}

TEST_F(CtlFrameListTest, TheFirstItemOfAnEmptyListIsSelectedWithSelectFirst) {
    FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_FIRST, true);
    Add(list, 4);
    Add(list, 5);
    // Item 4 was alone when it arrived and was selected; 5 found the list occupied and changed
    // nothing.
    EXPECT_EQ(SelectionNotes(), (Notes{{CTL_FRAMELIST_NOTIFY_SELECT, 4}}));
    CtlFrameListClearSelection(list);
    Taken();
    // Nothing is selected at this point, but 4 and 5 are still in the list. The condition is an
    // empty list, not a missing selection.
    Add(list, 7);
    EXPECT_TRUE(SelectionNotes().empty()) << "only an item alone in the list";
    // Empties the list so that the next item is a first one again, and the hidden state is then
    // the only thing that keeps it from being selected.
    CtlSendMsg71(list);
    Taken();
    // A hidden first item cannot be selected: it stays unselected.
    Add(list, 6, FRAME_STYLE_HIDDEN);
    EXPECT_TRUE(SelectionNotes().empty());
    FrameId plain = List(0, true);
    Add(plain, 1);
    EXPECT_TRUE(SelectionNotes().empty());
}
