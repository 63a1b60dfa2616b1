// The feat board on the UI test kit, fed by the mission client's feat lists as the server
// fills them: the rows a page shows, when the board asks the server (and when the mission
// client's cache answers instead), and the detail tooltip of a row.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Ui/Game/Feat/FeatBoard.h"
#include "Kv/Ui/Game/GmViewMsg.h"

#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameTipApi.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The entry message 0x191 as the mission client receives it.
struct FeatEntryWire {
    uint32_t id;
    // The fields serve the board under other names: Entry puts the board in featId, the page in
    // category, the row's position in index, the tooltip flag in value and the number the row
    // shows in value32.
    uint32_t featId, value, category, index, value32;
    char16_t text[64];
    uint32_t nameCount;
    // Each slot holds 19 characters and a terminator, because Entry copies the terminator along
    // with the name. A longer name would run past its slot.
    char16_t names[MS_FEAT_NAMES][20];
};
// Message 0x192, which ends a page: featId is the board and category the page, as in the entry
// message.
struct FeatCompleteWire {
    uint32_t id;
    uint32_t featId, category;
};

// A board the feat table has; the tests also use 13, which it lacks, and kBoard + 1 as another
// board's answer.
constexpr uint32_t kBoard = 4;

} // namespace

// Feeds wire messages straight into the mission client's handlers and reads the result back from
// the board's frames, so the tests cover the path from message to row. The helpers keep the server
// side (Entry, Page, Requests) apart from the user side (OpenBoard, ChoosePage).
class FeatBoardTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        // Recording has to be on before a board opens, since opening may send the first request,
        // which Requests later looks for.
        RecordGameMessages();
    }
    void TearDown() override {
        // Either frame may be 0 or already gone, as a test may open only one of them. They are
        // destroyed before the base class tears the kit down.
        for (FrameId frame : {m_board, m_tip})
            if (FrameIsValid(frame))
                FrameDestroy(frame);
        UiKitTest::TearDown();
    }

    // Delivers one row without completing its page. Here detail is the flag that gives the row a
    // tooltip, and value is the number the row shows.
    static void Entry(uint32_t board, uint32_t page, uint32_t position, uint32_t detail,
                      uint32_t value, std::vector<std::u16string> names = {}) {
        // Zeroing the whole message leaves unused name slots as empty strings.
        FeatEntryWire wire = {};
        wire.id = 0x191;
        wire.featId = board;
        wire.value = detail;
        wire.category = page;
        wire.index = position;
        wire.value32 = value;
        // Each position gets its own text id, so position 3 is named by text 5003 and a test can
        // tell from the name which record a row shows.
        const std::u16string name = TextEncodeId(5000 + position);
        std::memcpy(wire.text, name.c_str(), (name.size() + 1) * sizeof(char16_t));
        wire.nameCount = uint32_t(names.size());
        for (uint32_t n = 0; n < names.size() && n < MS_FEAT_NAMES; ++n)
            std::memcpy(wire.names[n], names[n].c_str(), (names[n].size() + 1) * sizeof(char16_t));
        IMsCliOnFeatEntry(&wire, nullptr);
    }
    // A page of `count` rows, positions 0.., completed (which tells the board).
    static void Page(uint32_t board, uint32_t page, uint32_t count, uint32_t detail = 0) {
        // Values rise with the position: three rows carry 100, 200 and 300.
        for (uint32_t position = 0; position < count; ++position)
            Entry(board, page, position, detail, 100 * (position + 1));
        const FeatCompleteWire complete = {0x192, board, page};
        IMsCliOnFeatComplete(&complete, nullptr);
    }
    // The server requests {board, page} since the last call.
    std::vector<std::pair<uint32_t, uint32_t>> Requests() {
        // Filters the recorded messages down to feat requests. A call also uses up what it
        // returns, so a test can call it just to drop earlier requests before the step it wants to
        // check.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const std::vector<uint8_t>& msg : GameMessages()) {
            uint32_t words[3] = {};
            // A message shorter than three words can't be a feat request, and copying from it
            // would read past its end.
            if (msg.size() < sizeof(words))
                continue;
            std::memcpy(words, msg.data(), sizeof(words));
            if (words[0] == 0x8c)
                out.emplace_back(words[1], words[2]);
        }
        return out;
    }
    // The first call creates the board frame; later calls reuse it and only broadcast the open
    // message, which is how the tests open a board a second time.
    void OpenBoard(uint32_t board) {
        if (!m_board) {
            m_board = Open(FeatBoardFrameProc);
            FrameSetRect(m_board, {100, 100}, {400, 500});
        }
        const FeatBoardOpenMsg msg = {0, board};
        FrameBroadcast(GM_VIEW_MSG_FEAT_BOARD, &msg, nullptr);
        // One turn lets the board act on the message before the caller looks at rows or requests.
        Turn();
    }
    FrameId Pages() const { return At(m_board, {FEAT_BOARD_CHILD_PAGES}); }
    // Goes down three levels: the page control gives the view for the page number, the view gives
    // its list, and the list holds the rows frame. The page number travels as the pointer value
    // itself, not as an address.
    FrameId Rows(uint32_t page) const {
        uintptr_t view = 0;
        FrameSendMessage(Pages(), CTL_PAGE_MSG_GET_PAGE_FRAME,
                         reinterpret_cast<const void*>(uintptr_t(page)), &view);
        const FrameId list = view ? CtlViewGetPageFrame(FrameId(view)) : 0;
        return At(list, {FEAT_LIST_CHILD_ROWS});
    }
    // The rows' codes (positions) in child order.
    std::vector<int32_t> RowCodes(uint32_t page) const {
        std::vector<int32_t> out;
        const FrameId rows = Rows(page);
        for (FrameId child = FrameGetRelative(rows, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(rows, FRAME_RELATION_NEXT, child))
            out.push_back(FrameGetChildCode(child));
        return out;
    }
    // Looks a row up by its position as item code. The result stays 0 if the list doesn't fill it
    // in, so callers assert on it first.
    FrameId Row(uint32_t page, int32_t position) const {
        uintptr_t row = 0;
        FrameSendMessage(Rows(page), CTL_FRAMELIST_MSG_GET_ITEM,
                         reinterpret_cast<const void*>(uintptr_t(uint32_t(position))), &row);
        return FrameId(row);
    }
    // The user picks a page by its tab.
    void ChoosePage(uint32_t page) {
        // Two steps stand for one click: the message selects the page in the control, and the
        // notification tells the board about the choice.
        FrameSendMessage(Pages(), CTL_PAGE_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(page)),
                         nullptr);
        Notify(At(m_board, {FEAT_BOARD_CHILD_PAGES}), CTL_PAGE_NOTIFY_SELECTED,
               reinterpret_cast<const void*>(uintptr_t(page)));
        Turn();
    }
    // The image frame shows image `index` of the class-wide list.
    static void ExpectImage(FrameId frame, HandleRec* want, uint32_t index) {
        HandleRec* list = nullptr;
        // Starts at 99, an index no test expects, so a frame that reports nothing can't pass as
        // showing image 0.
        uint32_t shown = 99;
        CtlImageListGetImageList(frame, &list, &shown);
        ASSERT_TRUE(list && want);
        // Compares the objects behind the handles, as two handles to one image list need not be
        // the same record.
        EXPECT_EQ(list->object, want->object);
        EXPECT_EQ(shown, index);
        // The list handle obtained above belongs to this helper and is given back here.
        HandleClose(list);
    }
    // Places count from 1 while positions count from 0: position 3 reads as place 4.
    static std::u16string Place(uint32_t position) {
        const TextParam params[] = {TextParamNumber(1, position + 1), TEXT_PARAM_END};
        return TextEncodeIdParams(27505, params);
    }

    FrameId m_board = 0;
    // Set only by FeatDetailTest, but kept here so that the shared TearDown destroys it too.
    FrameId m_tip = 0;
};

using Requested = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(FeatBoardTest, RowsShowMedalsOrPlacesWithTheirStylesAndEvenRowsABand) {
    // Only positions 0 and 4 carry the detail flag, so the tooltip is checked on a row with a
    // medal and on one without.
    Entry(kBoard, 0, 0, 1, 900);
    Entry(kBoard, 0, 1, 0, 800);
    Entry(kBoard, 0, 2, 0, 700);
    Entry(kBoard, 0, 3, 0, 600);
    Entry(kBoard, 0, 4, 1, 500);
    // The page is complete before the board opens, so its rows must come from what the mission
    // client already holds.
    const FeatCompleteWire complete = {0x192, kBoard, 0};
    IMsCliOnFeatComplete(&complete, nullptr);
    OpenBoard(kBoard);
    ASSERT_EQ(RowCodes(0), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    Turn();
    // The first row has text style 8, the second and third 7 and the rest 0. The tip column
    // follows the detail flag, not the place.
    const struct {
        int32_t position;
        int32_t textStyle;
        bool tip;
    } cases[] = {{0, 8, true}, {1, 7, false}, {2, 7, false}, {3, 0, false}, {4, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const FrameId row = Row(0, c.position);
        ASSERT_TRUE(row);
        const FrameId medal = At(row, {FEAT_ENTRY_CHILD_MEDAL});
        const FrameId place = At(row, {FEAT_ENTRY_CHILD_PLACE});
        // Medal and place exclude each other: positions 0 to 2 have the medal child with the image
        // of that index, later ones the place text instead.
        if (c.position < 3) {
            ASSERT_TRUE(medal);
            EXPECT_FALSE(place);
            ExpectImage(medal, FeatEntryTestGetImageList(), uint32_t(c.position));
        } else {
            EXPECT_FALSE(medal);
            ASSERT_TRUE(place);
            EXPECT_EQ(Coded(place), Place(uint32_t(c.position)));
        }
        // Matches the entries fed above: position 4 gives 900 - 400 = 500.
        const TextParam value[] = {TextParamNumber(1, 900 - 100 * uint32_t(c.position)),
                                   TEXT_PARAM_END};
        EXPECT_EQ(Coded(At(row, {FEAT_ENTRY_CHILD_VALUE})),
                  std::u16string(TextEncodeIdParams(4, value)));
        EXPECT_EQ(Coded(At(row, {FEAT_ENTRY_CHILD_NAME})),
                  std::u16string(TextEncodeId(5000 + uint32_t(c.position))));
        for (int32_t code : {FEAT_ENTRY_CHILD_PLACE, FEAT_ENTRY_CHILD_VALUE, FEAT_ENTRY_CHILD_NAME}) {
            // Rows with a medal have no place text, so that child is skipped there.
            if (const FrameId text = At(row, {code})) {
                EXPECT_EQ(FrameFromId(text)->text.m_style, c.textStyle) << code;
                uint32_t color = 0;
                FrameSendMessage(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
                EXPECT_EQ(color, 0xFFF0F0F0u) << code;
            }
        }
        EXPECT_EQ(FrameHasTip(row), c.tip);
        // The band is a single piece of content on the row's layer 0; odd positions have none.
        EXPECT_EQ(FrameFromId(row)->content.m_layers[0].Count(), c.position % 2 ? 0u : 1u);
    }
}

TEST_F(FeatBoardTest, OpeningRequestsThePageAndASecondOpenRefillsWithoutDuplicates) {
    OpenBoard(kBoard);
    // Opening asks for page 0 of the board, and reading the request here clears it for the later
    // checks.
    EXPECT_EQ(Requests(), (Requested{{kBoard, 0}}));
    EXPECT_TRUE(RowCodes(0).empty());
    Page(kBoard, 0, 3);
    EXPECT_EQ(RowCodes(0), (std::vector<int32_t>{0, 1, 2}));
    // Another board's answer leaves the page alone.
    Page(kBoard + 1, 0, 5);
    EXPECT_EQ(RowCodes(0), (std::vector<int32_t>{0, 1, 2}));

    // The same board again: the cached page is shown once more, in place of the old rows.
    OpenBoard(kBoard);
    // No request goes out because page 0 was answered just before. Comparing the full code list
    // also catches rows appended a second time.
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(RowCodes(0), (std::vector<int32_t>{0, 1, 2}));

    // A board the table lacks changes nothing.
    OpenBoard(13);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(RowCodes(0), (std::vector<int32_t>{0, 1, 2}));
}

// Two clocks are driven by hand: TimeAdvance ages the cached pages, while the seconds given to
// Turn run the board's refresh timer. Each step has to move both for a refresh to meet a page of
// the intended age.
TEST_F(FeatBoardTest, PagesAndTheRefreshAskTheServerAtMostOnceAMinuteAPage) {
    OpenBoard(kBoard);
    Page(kBoard, 0, 2);
    EXPECT_EQ(Requests(), (Requested{{kBoard, 0}}));
    ChoosePage(1);
    EXPECT_EQ(Requests(), (Requested{{kBoard, 1}}));
    Page(kBoard, 1, 4);
    EXPECT_EQ(RowCodes(1).size(), 4u);
    // Back and forth within the minute: the cache answers both.
    TimeAdvance(10000);
    ChoosePage(0);
    ChoosePage(1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(RowCodes(0).size(), 2u);
    EXPECT_EQ(RowCodes(1).size(), 4u);

    // The refresh runs 30 s after the last choice; page 1 is 40 s old then.
    TimeAdvance(29000);
    // 29.9 and 0.05 make 29.95 s, just short of the refresh; the 0.1 below brings it to 30.05 s.
    // By then the TimeAdvance calls since page 1 was requested add up to 39 s, still under the
    // minute.
    Turn(29.9f);
    Turn(0.05f);
    EXPECT_TRUE(Requests().empty());
    Turn(0.1f);
    EXPECT_TRUE(Requests().empty()); // served from the cache
    // The next refresh, 30 s later: page 1 is 70 s old and is asked for again.
    TimeAdvance(30000);
    Turn(30.0f);
    EXPECT_EQ(Requests(), (Requested{{kBoard, 1}}));
}

TEST_F(FeatBoardTest, TheRefreshTimerIsRestartedNotDoubled) {
    OpenBoard(kBoard);
    Page(kBoard, 0, 1);
    // Drops the request made by opening, so the check after the choice sees page 1 alone.
    Requests();
    // A choice 20 s after the open restarts the 30 s wait.
    TimeAdvance(20000);
    Turn(20.0f);
    ChoosePage(1);
    EXPECT_EQ(Requests(), (Requested{{kBoard, 1}}));
    // Makes page 1 older than a minute, so that a refresh shows up as a request instead of being
    // answered by the cache.
    TimeAdvance(61000);
    // 35 s since the open but only 15 s since the choice, so a timer left over from the open would
    // send a request here.
    Turn(15.0f); // the open's timer would have run out here
    EXPECT_TRUE(Requests().empty());
    // 15 + 15.5 = 30.5 s after the choice, past the restarted wait.
    Turn(15.5f);
    EXPECT_EQ(Requests(), (Requested{{kBoard, 1}}));
}

// Opens the tooltip frame directly from a board, page and position, with no board frame behind it;
// the record comes from the entries fed beforehand.
class FeatDetailTest : public FeatBoardTest {
protected:
    FrameId OpenTip(uint32_t page, uint32_t position) {
        // Only one tooltip is kept, so a test can call this in a loop without leaving the earlier
        // frames behind.
        if (FrameIsValid(m_tip))
            FrameDestroy(m_tip);
        const FeatDetailCreate create = {kBoard, page, position};
        m_tip = Open(FeatDetailFrameProc, 0, &create);
        // The tooltip's size depends on its content, so it is measured after creation and given
        // that size before the turn that lays it out.
        const Coord2f size = FrameMeasure(m_tip, {0, 0});
        FrameSetRect(m_tip, {100, 100}, size);
        Turn();
        return m_tip;
    }
    static std::u16string NameCoded(const std::u16string& name) {
        const TextParam params[] = {TextParamText(7, name.c_str()), TEXT_PARAM_END};
        return TextEncodeIdParams(8, params);
    }
    Coord2f Pos(int32_t code) const {
        Coord2f pos = {};
        FrameGetClientGeometry(At(m_tip, {code}), &pos, nullptr, nullptr, nullptr);
        return pos;
    }
};

TEST_F(FeatDetailTest, MedalAndSubtitleFollowThePlaceAndPage) {
    // The medal image is the position, capped at 3: position 2 shows image 2, positions 3 and 7
    // both show image 3.
    const struct {
        uint32_t page, position, medal;
    } cases[] = {{0, 0, 0}, {1, 2, 2}, {2, 3, 3}, {1, 7, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        Entry(kBoard, c.page, c.position, 1, 4321, {u"Ann"});
        OpenTip(c.page, c.position);
        ExpectImage(At(m_tip, {FEAT_DETAIL_CHILD_MEDAL}), FeatDetailTestGetImageList(), c.medal);
        // Both strings are held in locals because the parameters below keep only pointers to their
        // characters.
        const std::u16string pageName = TextEncodeId(FeatPageGetTextId(c.page));
        const std::u16string place = Place(c.position);
        const TextParam params[] = {TextParamText(10, pageName.c_str()),
                                    TextParamText(11, place.c_str()), TextParamNumber(1, 4321),
                                    TEXT_PARAM_END};
        EXPECT_EQ(Coded(At(m_tip, {FEAT_DETAIL_CHILD_SUBTITLE})),
                  std::u16string(TextEncodeIdParams(34034, params)));
        EXPECT_EQ(FrameFromId(At(m_tip, {FEAT_DETAIL_CHILD_TITLE}))->text.m_style, 8);
        EXPECT_EQ(FrameFromId(At(m_tip, {FEAT_DETAIL_CHILD_SUBTITLE}))->text.m_style, 7);
    }
    // No record: the tooltip stays empty.
    OpenTip(0, 30);
    EXPECT_EQ(FrameGetRelative(m_tip, FRAME_RELATION_FIRST, 0), 0u);
}

TEST_F(FeatDetailTest, NamesStopAtSevenWithBulletsBetweenThoseSharingALine) {
    const std::vector<std::u16string> names = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H"};
    Entry(kBoard, 0, 1, 1, 10, names);
    OpenTip(0, 1);
    for (int32_t n = 0; n < 7; ++n) {
        ASSERT_TRUE(At(m_tip, {FEAT_DETAIL_CHILD_NAME_FIRST + n})) << n;
        EXPECT_EQ(Coded(At(m_tip, {FEAT_DETAIL_CHILD_NAME_FIRST + n})), NameCoded(names[n]));
    }
    EXPECT_FALSE(At(m_tip, {10}));
    // Seven names leave six gaps, hence bullets 0 to 5 and none after the last name.
    for (int32_t b = 0; b < 6; ++b) {
        ASSERT_TRUE(At(m_tip, {FEAT_DETAIL_CHILD_BULLET_FIRST + b})) << b;
        EXPECT_TRUE(FrameIsShown(At(m_tip, {FEAT_DETAIL_CHILD_BULLET_FIRST + b}))) << b;
        // One line: each name right of the one before, the bullet between them.
        EXPECT_GT(Pos(FEAT_DETAIL_CHILD_NAME_FIRST + b + 1).x,
                  Pos(FEAT_DETAIL_CHILD_BULLET_FIRST + b).x);
        EXPECT_GT(Pos(FEAT_DETAIL_CHILD_BULLET_FIRST + b).x,
                  Pos(FEAT_DETAIL_CHILD_NAME_FIRST + b).x);
    }
    EXPECT_FALSE(At(m_tip, {FEAT_DETAIL_CHILD_BULLET_FIRST + 6}));

    // The measured size: the widest of title, subtitle and 224, plus the medal's 68; at
    // least the medal's height.
    const Coord2f size = FrameMeasure(m_tip, {0, 0});
    // 224 is the least text width: with a title of 150 and a subtitle of 200 the expected width is
    // 224 + 68 = 292, while a subtitle of 300 gives 368.
    float text = 224;
    for (int32_t code : {FEAT_DETAIL_CHILD_TITLE, FEAT_DETAIL_CHILD_SUBTITLE}) {
        const float w = FrameMeasure(At(m_tip, {code}), {0, 0}).x;
        text = w > text ? w : text;
    }
    const FrameInsets insets = FrameGetInsets(m_tip); // the tooltip frame's border
    // The measured size includes the border, so the insets are taken off before comparing.
    EXPECT_FLOAT_EQ(size.x - insets.left - insets.right, text + 68);
    EXPECT_GE(size.y - insets.bottom - insets.top, 96.0f);

    // Names too wide to share a line: the second starts a new one, without a bullet. The
    // widths come from the decoded names (the fixture's strings, Windows only).
    if (!UI_KIT_DECODES)
        return;
    // 19 characters are the most a name slot holds beside its terminator.
    const std::u16string wide(19, u'W');
    Entry(kBoard, 0, 2, 1, 10, {wide, wide});
    OpenTip(0, 2);
    // The names decode over several turns and measure 0 wide until then. The loop gives up after
    // 500 rounds of at least 2 ms each, and the width assertion below then fails instead of the
    // test hanging.
    for (int i = 0; i < 500 && FrameMeasure(At(m_tip, {FEAT_DETAIL_CHILD_NAME_FIRST}), {0, 0}).x <= 0;
         ++i) {
        TextUpdate(1);
        Turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // OpenTip may have measured the tooltip before the names had a width, so it is measured and
    // laid out again.
    FrameSetRect(m_tip, {100, 100}, FrameMeasure(m_tip, {0, 0}));
    Turn();
    // 112 is half of 224, so two names wider than this can't fit side by side in the least text
    // width.
    ASSERT_GT(FrameMeasure(At(m_tip, {FEAT_DETAIL_CHILD_NAME_FIRST}), {0, 0}).x, 112.0f);
    ASSERT_TRUE(At(m_tip, {FEAT_DETAIL_CHILD_BULLET_FIRST}));
    // The bullet's frame still exists when the line breaks; it is only hidden.
    EXPECT_FALSE(FrameIsShown(At(m_tip, {FEAT_DETAIL_CHILD_BULLET_FIRST})));
    EXPECT_FLOAT_EQ(Pos(FEAT_DETAIL_CHILD_NAME_FIRST + 1).x, Pos(FEAT_DETAIL_CHILD_NAME_FIRST).x);
    // A lower line has the smaller y here, since y grows upwards.
    EXPECT_LT(Pos(FEAT_DETAIL_CHILD_NAME_FIRST + 1).y, Pos(FEAT_DETAIL_CHILD_NAME_FIRST).y);
}
