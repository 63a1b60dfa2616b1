#include "CtlListTest.h"

#include "Base/Os/OsTime.h"

#include <cfloat>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace {

// CPU time of this thread in ms. A loaded machine stretches the wall time of a round as
// it pleases; the CPU the round takes it hardly changes. Coarse under Wine (10 ms steps):
// measure many rounds together.
double CtlListThreadCpuMs() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto units = [](const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    return double(units(kernel) + units(user)) / 10000.0;
#else
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
#endif
}

double CtlListWallMs(uint64_t since) {
    return double(OsTimeGetPerfCounter() - since) * 1000.0 / double(OsTimeGetPerfFrequency());
}

} // namespace

TEST_F(CtlListTest, ColumnWidthsTakeTheGivenFractionsAndTheLastTheRest) {
    FrameId single = List(0);
    Insert(single, 1);
    Redraw(single);
    ASSERT_EQ(g_ctlListDraws.size(), 1u);
    EXPECT_FLOAT_EQ(g_ctlListDraws[0].rect.x1, 200);

    const float widths[] = {0.3f, 0.5f};
    CtlListCreate create{3, widths, nullptr};
    FrameId three = List(0, &create);
    Insert(three, 1, 3);
    Redraw(three);
    ASSERT_EQ(g_ctlListDraws.size(), 3u);
    EXPECT_NEAR(g_ctlListDraws[0].rect.x1, 60, 1e-3);
    EXPECT_NEAR(g_ctlListDraws[1].rect.x1, 100, 1e-3);
    EXPECT_NEAR(g_ctlListDraws[2].rect.x1, 40, 1e-3);
    EXPECT_NEAR(g_ctlListDraws[1].corner.x, 60, 1e-3);
    EXPECT_NEAR(g_ctlListDraws[2].corner.x, 160, 1e-3);

    // A zero width is allowed, just below zero within float rounding too; a width past
    // what remains is not.
    const float zero[] = {0.0f, -FLT_EPSILON / 2};
    CtlListCreate zeros{3, zero, nullptr};
    List(0, &zeros);
    const float negative[] = {-FLT_EPSILON};
    CtlListCreate bad{2, negative, nullptr};
    EXPECT_DEATH(List(0, &bad), "colWidth > -FLT_EPSILON");
    const float over[] = {0.6f, 0.5f};
    CtlListCreate tooWide{3, over, nullptr};
    EXPECT_DEATH(List(0, &tooWide), "colWidth <= remainingWidth");
}

TEST_F(CtlListTest, InsertionAppendsOrInsertsAndMovesTheSelectionSilently) {
    FrameId id = List(0);
    Fill(id, 3, 10); // 10 11 12
    Send(id, CTL_LIST_MSG_SELECT, 1);
    Taken();
    Insert(id, 20, 1, 0, 0);   // at 0
    Insert(id, 21, 1, 0, 99);  // past the end: appended
    Insert(id, 22, 1, 0, 5);   // at the count: appended
    std::vector<uint32_t> params;
    for (uint32_t r = 0; r < Rows(id); ++r)
        params.push_back(Param(id, r));
    EXPECT_EQ(params, (std::vector<uint32_t>{20, 10, 11, 12, 21, 22}));
    EXPECT_EQ(Selection(id), 2u); // still the row of 11
    EXPECT_TRUE(Selections().empty());
    // The bar's range counts the rows before the insertion.
    CtlRangeMsg range{};
    FrameSendMessage(Bar(id), CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    EXPECT_EQ(range.max, 5);
}

TEST_F(CtlListTest, OnlyTheRowsInViewAreDrawnAndAskedToMeasureOnce) {
    FrameId id = List(0);
    Fill(id, 50);
    Update();
    // 100 high, 20 a row: five rows.
    EXPECT_EQ(Redraw(id), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(g_ctlListDraws[0].corner.y, 80);
    EXPECT_EQ(g_ctlListDraws[4].corner.y, 0);
    Send(id, CTL_LIST_MSG_SET_SCROLL, 7);
    EXPECT_EQ(Scroll(id), 7u);
    EXPECT_EQ(Redraw(id), (std::vector<uint32_t>{7, 8, 9, 10, 11}));
    // Cached sizes: scrolling back measures nothing again.
    g_ctlListMeasures.clear();
    Send(id, CTL_LIST_MSG_SET_SCROLL, 0);
    Redraw(id);
    Send(id, CTL_LIST_MSG_SET_SCROLL, 7);
    Redraw(id);
    EXPECT_TRUE(g_ctlListMeasures.empty());
    // The parent is asked with the column's width and the content height.
    CtlListField all{CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    FrameSendMessage(id, CTL_LIST_MSG_REFRESH, &all, nullptr);
    Redraw(id);
    ASSERT_FALSE(g_ctlListMeasures.empty());
    float barWidth = 200 - g_ctlListMeasures[0].available.x;
    EXPECT_GT(barWidth, 12); // the bar's thickness and a quarter line
    EXPECT_EQ(g_ctlListMeasures[0].available.y, 100);
    // Clamped to the last page.
    Send(id, CTL_LIST_MSG_SET_SCROLL, 49);
    EXPECT_EQ(Scroll(id), 45u);
    EXPECT_DEATH(Send(id, CTL_LIST_MSG_SET_SCROLL, 50), "index < m_rowArray.Count\\(\\)");
}

TEST_F(CtlListTest, TheBarShowsWhenRowsDoNotFitOrAlways) {
    struct Case {
        uint32_t style;
        uint32_t rows;
        bool shown;
    } cases[] = {
        {0, 5, false},
        {0, 6, true},
        {CTL_LIST_STYLE_SCROLL_ALWAYS, 0, true},
        {CTL_LIST_STYLE_SCROLL_ALWAYS, 2, true},
    };
    for (const Case& c : cases) {
        FrameId id = List(c.style);
        Fill(id, c.rows);
        FrameInvalidateLayout(id, 1);
        Update();
        EXPECT_EQ(FrameIsShown(Bar(id)), c.shown) << c.style << " " << c.rows;
        if (c.shown) {
            Coord2f pos{}, size{};
            FrameGetClientGeometry(Bar(id), &pos, &size, nullptr, nullptr);
            EXPECT_EQ(pos.x + size.x, 200) << "along the right edge";
            EXPECT_EQ(size.y, 100) << "over the list's height";
        }
        FrameDestroy(id);
    }
    FrameId left = List(CTL_LIST_STYLE_SCROLL_ON_LEFT | CTL_LIST_STYLE_SCROLL_ALWAYS);
    Insert(left, 1);
    Redraw(left);
    Coord2f pos{}, size{};
    FrameGetClientGeometry(Bar(left), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, 0);
    ASSERT_EQ(g_ctlListDraws.size(), 1u);
    EXPECT_GT(g_ctlListDraws[0].corner.x, size.x) << "fields start right of the bar";
}

TEST_F(CtlListTest, TheHeaderRowStaysOnTopAndIsNeverSelectedDeletedOrMoved) {
    CtlListItem header[2] = {Item(100), Item(101, CtlListItem::STATE_SINGLE_LINE)};
    header[1].fieldMask = CtlListItem::FIELD_PARAM; // no state given
    CtlListCreate create{2, nullptr, header};
    const float half[] = {0.5f};
    create.widths = half;
    FrameId id = List(CTL_LIST_STYLE_HEADER, &create);
    EXPECT_EQ(Rows(id), 1u);
    for (uint32_t i = 0; i < 20; ++i)
        Insert(id, i, 2);
    CtlListItem state{};
    state.fieldMask = CtlListItem::FIELD_STATE;
    for (uint32_t column : {0u, 1u}) {
        state.column = column;
        state.index = 0;
        FrameSendMessage(id, CTL_LIST_MSG_GET_ITEM, &state, nullptr);
        EXPECT_TRUE(state.state & CtlListItem::STATE_NOT_SELECTABLE);
    }
    EXPECT_EQ(Redraw(id), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    Send(id, CTL_LIST_MSG_SET_SCROLL, 5);
    EXPECT_EQ(Redraw(id), (std::vector<uint32_t>{0, 6, 7, 8, 9}));
    EXPECT_EQ(g_ctlListDraws[0].corner.y, 80); // the header still on top
    // Scrolled to the end: the last page of data rows below the header.
    Send(id, CTL_LIST_MSG_SET_SCROLL, 20);
    EXPECT_EQ(Scroll(id), 16u);
    EXPECT_EQ(Redraw(id), (std::vector<uint32_t>{0, 17, 18, 19, 20}));
    // Keys never reach the header; moving up past the first shown row scrolls by one.
    Send(id, CTL_LIST_MSG_SELECT, 17);
    Key(id, KEY_UP);
    EXPECT_EQ(Selection(id), 16u);
    EXPECT_EQ(Scroll(id), 15u);
    Redraw(id); // selections scroll only once a layout pass knows the visible rows
    Send(id, CTL_LIST_MSG_SELECT, 1);
    Key(id, KEY_UP);
    EXPECT_EQ(Selection(id), 1u);
    EXPECT_EQ(Scroll(id), 0u);
    Send(id, CTL_LIST_MSG_SELECT, 0);
    EXPECT_EQ(Selection(id), CTL_LIST_INDEX_NULL);
    // Finding skips the header.
    CtlListItem find{};
    find.fieldMask = CtlListItem::FIELD_PARAM;
    find.param = 100;
    FrameSendMessage(id, CTL_LIST_MSG_FIND, &find, nullptr);
    EXPECT_EQ(find.index, CTL_LIST_INDEX_NULL);
    // Clearing keeps it.
    FrameSendMessage(id, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(Rows(id), 1u);
    EXPECT_EQ(Param(id, 0), 100u);
    Insert(id, 1, 2);
    EXPECT_DEATH(Insert(id, 2, 2, 0, 0), "!\\(header && insert == CTL_LIST_INDEX_HEADER\\)");
    EXPECT_DEATH(Send(id, CTL_LIST_MSG_DELETE_ROW, 0), "index != CTL_LIST_INDEX_HEADER");
    CtlListMove move{0, 1};
    EXPECT_DEATH(FrameSendMessage(id, CTL_LIST_MSG_MOVE_ROW, &move, nullptr), "msg.srcIndex != CTL_LIST_INDEX_HEADER");
    move = {1, 0};
    EXPECT_DEATH(FrameSendMessage(id, CTL_LIST_MSG_MOVE_ROW, &move, nullptr), "msg.dstIndex != CTL_LIST_INDEX_HEADER");
    CtlListCreate none{2, half, nullptr};
    EXPECT_DEATH(List(CTL_LIST_STYLE_HEADER, &none), "create->headerItems");
    EXPECT_DEATH(List(CTL_LIST_STYLE_HEADER | CTL_LIST_STYLE_ORIGIN_BOTTOM, &create),
                 "CTL_LIST_STYLE_ORIGIN_BOTTOM");
}

TEST_F(CtlListTest, EveryKeyReportsTheSelectionUnlessSelectionIsOff) {
    FrameId id = List(0);
    Insert(id, 0);
    Insert(id, 1, 1, CtlListItem::STATE_NOT_SELECTABLE);
    Insert(id, 2);
    Taken();
    Key(id, KEY_DOWN);  // none -> the first selectable from row 0
    Key(id, KEY_RIGHT); // skips the row that cannot be selected
    Key(id, KEY_DOWN);  // none further: stays
    Key(id, 'A');       // any key reports
    Key(id, KEY_LEFT);
    EXPECT_EQ(Selections(), (std::vector<intptr_t>{0, 2, 2, 2, 0}));
    Send(id, CTL_LIST_MSG_SELECT, CTL_LIST_INDEX_NULL);
    Key(id, KEY_UP); // none -> the last selectable row
    EXPECT_EQ(Selection(id), 2u);

    FrameId off = List(CTL_LIST_STYLE_NO_SELECTION);
    Fill(off, 3);
    Taken();
    Key(off, KEY_DOWN);
    Send(off, CTL_LIST_MSG_SELECT, 1);
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(Selection(off), CTL_LIST_INDEX_NULL);
}

TEST_F(CtlListTest, BarRequestsStepByRowsAndPagesWithinTheRows) {
    FrameId id = List(0);
    Fill(id, 30);
    Redraw(id); // five visible rows
    struct Step {
        uint32_t notifyId;
        intptr_t data;
        uint32_t scroll;
    } steps[] = {
        {CTL_SCROLL_NOTIFY_LINE_FORWARD, 0, 1},
        {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 5},  // + (visible - 1)
        {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 0},     // - (visible + 1), clamped at 0
        {CTL_SCROLL_NOTIFY_LINE_BACK, 0, 0},     // nothing below 0
        {CTL_SCROLL_NOTIFY_POS, 12, 12},
        {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 6},
        {CTL_SCROLL_NOTIFY_POS, 1000, 25},       // count - page rows
        {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 25},
    };
    for (const Step& s : steps) {
        FromBar(id, s.notifyId, s.data);
        EXPECT_EQ(Scroll(id), s.scroll) << s.notifyId << " " << s.data;
        EXPECT_EQ(BarPos(id), int32_t(s.scroll));
        Redraw(id);
    }
    // The wheel: one row a notch, up for a positive delta.
    Mouse(id, FRAME_MSG_MOUSE_WHEEL, 10, 10, 0, 120);
    EXPECT_EQ(Scroll(id), 24u);
    Mouse(id, FRAME_MSG_MOUSE_WHEEL, 10, 10, 0, -120);
    EXPECT_EQ(Scroll(id), 25u);
}

TEST_F(CtlListTest, FromTheBottomRowsStackUpwardAndDirectionsReverse) {
    FrameId id = List(CTL_LIST_STYLE_ORIGIN_BOTTOM);
    Fill(id, 8);
    Redraw(id);
    EXPECT_EQ(DrawnRows(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(g_ctlListDraws[0].corner.y, 0);
    EXPECT_EQ(g_ctlListDraws[4].corner.y, 80);
    // The bar reads the other way: position = rows - page rows - scroll.
    EXPECT_EQ(BarPos(id), 3);
    FromBar(id, CTL_SCROLL_NOTIFY_LINE_BACK);
    EXPECT_EQ(Scroll(id), 1u);
    EXPECT_EQ(BarPos(id), 2);
    Redraw(id);
    FromBar(id, CTL_SCROLL_NOTIFY_POS, 0); // the bar's top: the end of the rows
    EXPECT_EQ(Scroll(id), 3u);
    Mouse(id, FRAME_MSG_MOUSE_WHEEL, 10, 10, 0, 120);
    EXPECT_EQ(Scroll(id), 3u) << "clamped";
    Mouse(id, FRAME_MSG_MOUSE_WHEEL, 10, 10, 0, -120);
    EXPECT_EQ(Scroll(id), 2u);
}

TEST_F(CtlListTest, DeletingTheSelectedRowSelectsTheNextBestAndReportsIt) {
    // Rows by selectability; which row gets deleted; the selection after.
    struct Case {
        std::vector<bool> selectable;
        uint32_t deleted;
        uint32_t selection;
    } cases[] = {
        {{true, true, true}, 1, 1},    // the row that took its place
        {{true, true, false}, 1, 0},   // else the nearest above
        {{false, true, false, true}, 1, 2}, // else the first below
        {{true, true, true}, 2, 1},    // the last row: the new last
        {{false, true, false}, 1, CTL_LIST_INDEX_NULL},
    };
    for (const Case& c : cases) {
        FrameId id = List(0);
        for (uint32_t r = 0; r < c.selectable.size(); ++r)
            Insert(id, r, 1, c.selectable[r] ? 0 : CtlListItem::STATE_NOT_SELECTABLE);
        Send(id, CTL_LIST_MSG_SELECT, c.deleted);
        Taken();
        Send(id, CTL_LIST_MSG_DELETE_ROW, CTL_LIST_INDEX_NULL);
        Notes notes = Taken();
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0], std::make_pair(uint32_t(CTL_LIST_NOTIFY_ROW_DELETE), intptr_t(c.deleted)));
        EXPECT_EQ(notes[1].first, uint32_t(CTL_LIST_NOTIFY_SELECTION));
        EXPECT_EQ(Selection(id), c.selection);
        EXPECT_EQ(uint32_t(notes[1].second), c.selection);
        FrameDestroy(id);
    }
    // A row above the selection moves it silently; out of range is ignored.
    FrameId id = List(0);
    Fill(id, 4);
    Send(id, CTL_LIST_MSG_SELECT, 3);
    Taken();
    Send(id, CTL_LIST_MSG_DELETE_ROW, 0);
    Send(id, CTL_LIST_MSG_DELETE_ROW, 7);
    EXPECT_EQ(Selection(id), 2u);
    EXPECT_EQ(Rows(id), 3u);
    EXPECT_EQ(Selections().size(), 0u);
}

TEST_F(CtlListTest, ClearingAScrolledListAndRefillingStartsFromAValidPosition) {
    FrameId id = List(0);
    Fill(id, 40);
    Redraw(id);
    Send(id, CTL_LIST_MSG_SET_SCROLL, 30);
    Redraw(id);
    Taken();
    FrameSendMessage(id, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    Notes notes = Taken();
    ASSERT_EQ(notes.size(), 40u);
    EXPECT_EQ(notes.front().second, 39); // from the last row down
    EXPECT_EQ(Scroll(id), 0u);
    Fill(id, 3);
    EXPECT_EQ(Redraw(id), (std::vector<uint32_t>{0, 1, 2}));
    // Hit tests after the refill see the rows that exist.
    CtlListHitTest hit{5, 95, 0, 0};
    FrameSendMessage(id, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 0u);
}

TEST_F(CtlListTest, MovingARowShiftsTheSelectionWithIt) {
    struct Case {
        uint32_t src, dst, selected, after;
    } cases[] = {
        {1, 3, 1, 3}, // the moved row keeps it
        {1, 3, 2, 1}, // moving down: rows in (src, dst] move up
        {1, 3, 3, 2},
        {1, 3, 4, 4},
        {3, 1, 1, 2}, // moving up: rows in [dst, src) move down
        {3, 1, 2, 3},
        {3, 1, 0, 0},
    };
    for (const Case& c : cases) {
        FrameId id = List(0);
        Fill(id, 5);
        Send(id, CTL_LIST_MSG_SELECT, c.selected);
        CtlListMove move{c.src, c.dst};
        FrameSendMessage(id, CTL_LIST_MSG_MOVE_ROW, &move, nullptr);
        EXPECT_EQ(Selection(id), c.after) << c.src << "->" << c.dst << " sel " << c.selected;
        EXPECT_EQ(Param(id, c.dst), c.src);
        FrameDestroy(id);
    }
    FrameId id = List(0);
    Fill(id, 2);
    CtlListMove bad{0, 2};
    EXPECT_DEATH(FrameSendMessage(id, CTL_LIST_MSG_MOVE_ROW, &bad, nullptr), "IsItem\\(msg.dstIndex\\)");
}

TEST_F(CtlListTest, FieldsKeepImagesDataAndWordsAndFindMatchesEveryGivenPart) {
    const float half[] = {0.5f};
    CtlListCreate create{2, half, nullptr};
    FrameId id = List(0, &create);
    uint32_t images[3] = {4, 5, 6};
    uint8_t data[4] = {1, 2, 3, 4};
    for (uint32_t r = 0; r < 3; ++r) {
        CtlListItem items[2] = {Item(r), Item(r + 10)};
        items[1].fieldMask |= CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA | CtlListItem::FIELD_COLOR;
        items[1].imageCount = r + 1; // row r stores r + 1 images and bytes
        items[1].images = images;
        items[1].dataBytes = r + 1;
        items[1].data = data;
        items[1].color = 0xFF00FF00;
        items[1].textFlags = r;
        FrameSendMessage(id, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
    }
    // Reading gives at most what is stored.
    uint32_t outImages[8] = {};
    uint8_t outData[8] = {};
    CtlListItem get{};
    get.fieldMask = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA | CtlListItem::FIELD_PARAM |
                    CtlListItem::FIELD_COLOR;
    get.index = 1;
    get.column = 1;
    get.imageCount = 8;
    get.images = outImages;
    get.dataBytes = 8;
    get.data = outData;
    FrameSendMessage(id, CTL_LIST_MSG_GET_ITEM, &get, nullptr);
    EXPECT_EQ(get.imageCount, 2u);
    EXPECT_EQ(outImages[1], 5u);
    EXPECT_EQ(outImages[2], 0u);
    EXPECT_EQ(outData[1], 2);
    EXPECT_EQ(outData[2], 0);
    EXPECT_EQ(get.dataBytes, 8u);
    EXPECT_EQ(get.param, 11u);
    EXPECT_EQ(get.textFlags, 1u);
    get.index = 7;
    FrameSendMessage(id, CTL_LIST_MSG_GET_ITEM, &get, nullptr);
    EXPECT_EQ(get.index, CTL_LIST_INDEX_NULL);
    // -1 reads the selection and writes it back.
    Send(id, CTL_LIST_MSG_SELECT, 2);
    get.index = CTL_LIST_INDEX_NULL;
    get.fieldMask = CtlListItem::FIELD_PARAM;
    FrameSendMessage(id, CTL_LIST_MSG_GET_ITEM, &get, nullptr);
    EXPECT_EQ(get.index, 2u);
    EXPECT_EQ(get.param, 12u);

    // Finding: a field storing fewer images or bytes than asked never matches.
    struct Case {
        uint32_t mask;
        uint32_t count;
        uint32_t param;
        uint32_t expected;
    } cases[] = {
        {CtlListItem::FIELD_IMAGES, 1, 0, 0},
        {CtlListItem::FIELD_IMAGES, 3, 0, 2},
        {CtlListItem::FIELD_DATA, 2, 0, 1},
        {CtlListItem::FIELD_DATA, 4, 0, CTL_LIST_INDEX_NULL},
        {CtlListItem::FIELD_PARAM, 0, 12, 2},
        {CtlListItem::FIELD_PARAM | CtlListItem::FIELD_IMAGES, 2, 10, CTL_LIST_INDEX_NULL},
        {CtlListItem::FIELD_COLOR, 0, 0, 1},
    };
    uint32_t findImages[4] = {4, 5, 6, 7};
    uint8_t findData[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        CtlListItem find{};
        find.fieldMask = c.mask;
        find.column = 1;
        find.imageCount = c.count;
        find.images = findImages;
        find.dataBytes = c.count;
        find.data = findData;
        find.param = c.param;
        find.color = 0xFF00FF00;
        find.textFlags = 1;
        FrameSendMessage(id, CTL_LIST_MSG_FIND, &find, nullptr);
        EXPECT_EQ(find.index, c.expected) << c.mask << " " << c.count;
    }
    // Changing: never more images or bytes than stored; the stored count stays.
    CtlListItem set{};
    set.fieldMask = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_PARAM;
    set.index = 2;
    set.column = 1;
    uint32_t newImages[1] = {9};
    set.images = newImages;
    set.imageCount = 1;
    set.param = 77;
    FrameSendMessage(id, CTL_LIST_MSG_SET_ITEM, &set, nullptr);
    get = {};
    get.fieldMask = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_PARAM;
    get.index = 2;
    get.column = 1;
    get.imageCount = 8;
    get.images = outImages;
    FrameSendMessage(id, CTL_LIST_MSG_GET_ITEM, &get, nullptr);
    EXPECT_EQ(get.imageCount, 3u);
    EXPECT_EQ(outImages[0], 9u);
    EXPECT_EQ(outImages[1], 5u);
    EXPECT_EQ(get.param, 77u);
    set.imageCount = 4;
    EXPECT_DEATH(FrameSendMessage(id, CTL_LIST_MSG_SET_ITEM, &set, nullptr), "msg.imageCount <= ptr->imageCount");
    set.fieldMask = CtlListItem::FIELD_DATA;
    set.data = findData;
    set.dataBytes = 4;
    EXPECT_DEATH(FrameSendMessage(id, CTL_LIST_MSG_SET_ITEM, &set, nullptr), "msg.dataBytes <= ptr->dataBytes");
    CtlListItem noImages = Item(1);
    noImages.fieldMask |= CtlListItem::FIELD_IMAGES;
    noImages.imageCount = 2;
    CtlListItem row[2] = {noImages, Item(2)};
    EXPECT_DEATH(FrameSendMessage(id, CTL_LIST_MSG_INSERT_ROW, row, nullptr), "!imageCount \\|\\| images");
}

TEST_F(CtlListTest, PointerPressesSelectAndReportClicksPressesAndHover) {
    const float half[] = {0.5f};
    CtlListCreate create{2, half, nullptr};
    FrameId id = List(0, &create);
    Insert(id, 0, 2);
    Insert(id, 1, 2, CtlListItem::STATE_NOT_SELECTABLE);
    Insert(id, 2, 2);
    Redraw(id);
    Taken();
    // Row 2 lies at y 40..60, column 1 from x 100.
    FrameMouseMsg mouse{0, 0, 110, 45, 1, 1, OS_MODIFIER_SHIFT};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    Notes notes = Taken();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], std::make_pair(uint32_t(CTL_LIST_NOTIFY_SELECTION), intptr_t(2)));
    EXPECT_EQ(notes[1].first, uint32_t(CTL_LIST_NOTIFY_PRESS));
    // A double click instead of the press; a field that cannot be selected does nothing.
    CtlListRowPoint lastPoint{};
    CtlListPressNote lastPress{};
    g_ctlRangeOnNotify = [&](const FrameNotifyMsg& note) {
        if (note.notifyId == CTL_LIST_NOTIFY_DOUBLE_CLICK || note.notifyId == CTL_LIST_NOTIFY_CLICK)
            lastPoint = *static_cast<const CtlListRowPoint*>(note.data);
        if (note.notifyId == CTL_LIST_NOTIFY_PRESS)
            lastPress = *static_cast<const CtlListPressNote*>(note.data);
    };
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_EQ(lastPress.row, 2u);
    EXPECT_EQ(lastPress.column, 1u);
    EXPECT_EQ(lastPress.param, 2u);
    EXPECT_NEAR(lastPress.point.x, 210, 1e-3); // in the parent
    EXPECT_NEAR(lastPress.local.x, 10, 1e-3);
    EXPECT_NEAR(lastPress.local.y, 5, 1e-3);
    EXPECT_EQ(lastPress.modifiers, uint32_t(OS_MODIFIER_SHIFT));
    mouse.doubleClick = 1;
    Taken();
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    notes = Taken();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].first, uint32_t(CTL_LIST_NOTIFY_DOUBLE_CLICK));
    EXPECT_EQ(lastPoint.row, 2u);
    mouse.y = 65; // row 1
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_TRUE(Taken().empty());
    // A release clicks the selection.
    Mouse(id, FRAME_MSG_MOUSE_UP, 5, 5, 0, 0);
    notes = Taken();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, uint32_t(CTL_LIST_NOTIFY_CLICK));
    Mouse(id, FRAME_MSG_MOUSE_UP, 5, 5, 0, 2);
    EXPECT_EQ(Taken()[0].first, uint32_t(CTL_LIST_NOTIFY_RIGHT_CLICK));
    // Hover: leave the old field, enter the new; nothing while a button is held.
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 10, 90, 0);
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 12, 91, 0);
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 110, 90, 0);
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 10, 70, 1);
    FrameMsgSendToClasses(F(id), FRAME_MSG_HOVER, nullptr, nullptr);
    notes = Taken();
    std::vector<uint32_t> ids;
    for (auto& n : notes)
        ids.push_back(n.first);
    EXPECT_EQ(ids, (std::vector<uint32_t>{CTL_LIST_NOTIFY_HOVER_ENTER, CTL_LIST_NOTIFY_HOVER_LEAVE,
                                          CTL_LIST_NOTIFY_HOVER_ENTER, CTL_LIST_NOTIFY_HOVER_LEAVE}));
}

TEST_F(CtlListTest, RowSpacingSeparatesRowsButTheFirstShownAndTheMarkFollowsTheSelection) {
    g_ctlListMetrics = {nullptr, 4, 2, 4, 2, 2, 0};
    FrameId id = List(0, nullptr, {200, 90}, false, true);
    Fill(id, 10);
    FrameInvalidateLayout(id, 1);
    Update();
    // Content height 86: rows of 20 with 2 between but above the first: 20 + 22 + 22 + 22
    // = 86 just fits.
    EXPECT_EQ(Redraw(id), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_NEAR(g_ctlListDraws[0].corner.y, 2 + 86 - 20, 1e-3);
    EXPECT_NEAR(g_ctlListDraws[1].corner.y, 2 + 86 - 42, 1e-3);
    EXPECT_NEAR(g_ctlListDraws[0].corner.x, 4, 1e-3);
    g_ctlListPaints.clear();
    Send(id, CTL_LIST_MSG_SELECT, 1);
    Redraw(id);
    ASSERT_EQ(g_ctlListPaints.size(), 1u);
    EXPECT_EQ(g_ctlListPaints[0].layer, CTL_LIST_SELECTION_LAYER);
    EXPECT_NEAR(g_ctlListPaints[0].rect.y0, 2 + 86 - 42, 1e-3);
    EXPECT_NEAR(g_ctlListPaints[0].rect.y1 - g_ctlListPaints[0].rect.y0, 20, 1e-3);
    // Scrolled away: no mark.
    g_ctlListPaints.clear();
    Send(id, CTL_LIST_MSG_SET_SCROLL, 5);
    Redraw(id);
    EXPECT_TRUE(g_ctlListPaints.empty());
    // Selecting a row below the view brings it in as the last shown row.
    Send(id, CTL_LIST_MSG_SELECT, 9);
    EXPECT_EQ(Scroll(id), 6u);
    // Page rows count the spacing above every row but the first shown: 3 of 22 fit, a
    // fourth does not.
    Send(id, CTL_LIST_MSG_SET_SCROLL, 9);
    EXPECT_EQ(Scroll(id), 7u);
}

TEST_F(CtlListTest, TenThousandRowsInsertAndScrollWithinTheirBudgets) {
    // The budgets hold the CPU of the work: fresh lists filled, then scroll steps, in
    // rounds (a fill's CPU also holds the small cost of dropping the list before it).
    // The best wall round is shown beside it. A first fill, not counted, pays for the
    // fresh pages the heap takes; the later lists reuse them.
    FrameId id = List(0);
    Fill(id, 10000);
    const uint32_t fills = 5;
    double insertWallMs = 1e9;
    double cpuStart = CtlListThreadCpuMs();
    for (uint32_t round = 0; round < fills; ++round) {
        FrameDestroy(id);
        id = List(0);
        uint64_t start = OsTimeGetPerfCounter();
        Fill(id, 10000);
        double ms = CtlListWallMs(start);
        insertWallMs = ms < insertWallMs ? ms : insertWallMs;
    }
    double insertMs = (CtlListThreadCpuMs() - cpuStart) / fills;
    Redraw(id);
    const uint32_t steps = 200;
    const uint32_t rounds = 5;
    double stepWallMs = 1e9;
    cpuStart = CtlListThreadCpuMs();
    for (uint32_t r = 0; r < rounds; ++r) {
        uint64_t start = OsTimeGetPerfCounter();
        for (uint32_t i = 0; i < steps / rounds; ++i) {
            FromBar(id, CTL_SCROLL_NOTIFY_LINE_FORWARD);
            FrameContentClear(id);
            Update();
        }
        double ms = CtlListWallMs(start) / (steps / rounds);
        stepWallMs = ms < stepWallMs ? ms : stepWallMs;
    }
    double stepMs = (CtlListThreadCpuMs() - cpuStart) / steps;
    EXPECT_EQ(Scroll(id), steps);
    RecordProperty("insert_ms", std::to_string(insertMs));
    RecordProperty("scroll_step_ms", std::to_string(stepMs));
    printf("10000 rows inserted: %.2f ms CPU (best wall %.2f ms); one scroll step with layout: "
           "%.4f ms CPU (best wall %.4f ms)\n",
           insertMs, insertWallMs, stepMs, stepWallMs);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(insertMs, 50.0);
    EXPECT_LE(stepMs, 0.5);
#endif
}

TEST_F(CtlListTest, DragsReportTheRowUnderThePointAndItsFirstField) {
    const float half[] = {0.5f};
    CtlListCreate create{2, half, nullptr};
    FrameId id = List(0, &create);
    Insert(id, 7, 2);
    Insert(id, 8, 2);
    Redraw(id);
    std::vector<CtlListDragNote> drags;
    g_ctlRangeOnNotify = [&](const FrameNotifyMsg& note) {
        if (note.notifyId >= CTL_LIST_NOTIFY_DRAG_END && note.notifyId <= CTL_LIST_NOTIFY_DRAG_OVER)
            drags.push_back(*static_cast<const CtlListDragNote*>(note.data));
    };
    uint32_t accept = 0;
    FrameDragMsg drag{};
    drag.acceptOut = &accept;
    struct Case {
        uint32_t msgId;
        float x, y;
        uint32_t notifyId, row, param;
    } cases[] = {
        {FRAME_MSG_DRAG_OVER, 150, 65, CTL_LIST_NOTIFY_DRAG_OVER, 1, 8}, // column 1 of row 1
        {FRAME_MSG_DRAG_DROP, 10, 85, CTL_LIST_NOTIFY_DROP, 0, 7},
        {FRAME_MSG_DRAG_MOVE, 10, 10, CTL_LIST_NOTIFY_DRAG_MOVE, CTL_LIST_INDEX_NULL, 0},
        {FRAME_MSG_DRAG_END, 10, 10, CTL_LIST_NOTIFY_DRAG_END, CTL_LIST_INDEX_NULL, 0},
    };
    for (const Case& c : cases) {
        drags.clear();
        Taken();
        drag.x = c.x;
        drag.y = c.y;
        FrameMsgSendToClasses(F(id), c.msgId, &drag, nullptr);
        ASSERT_EQ(drags.size(), 1u) << c.msgId;
        EXPECT_EQ(Taken()[0].first, c.notifyId);
        EXPECT_EQ(drags[0].row, c.row);
        EXPECT_EQ(drags[0].param, c.param);
        EXPECT_EQ(drags[0].drag, &drag);
        EXPECT_NEAR(drags[0].point.x, c.x + 100, 1e-3);
        if (c.row != CTL_LIST_INDEX_NULL) {
            EXPECT_NEAR(drags[0].local.x, c.x, 1e-3) << "from the row's first field";
        }
    }
}
