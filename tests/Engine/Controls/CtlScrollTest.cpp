/*
 * Drives the scroll bar control through messages, mouse, keys and ticks, and compares its
 * position, its painted elements and its notes with worked tables. Bar builds a bar, usually with
 * a skin class that logs element requests into a file-wide list, and Requested and Kinds read that
 * list after an update. The bar tells its owner about lines, pages and wanted positions; a test
 * reads these notes with Taken, or installs a callback that plays the owner and sets the position.
 * Log and metrics are shared by the tests, so SetUp resets both.
 */
#include "CtlRangeTest.h"

#include "Base/Os/OsInput.h"

#include <climits>
#include <string>

namespace {

// A skin over the scroll bar: logs element requests and may answer the metrics.
struct CtlScrollTestRequest {
    // The paint message's `first` value. The layout test below ties 1 to the forward arrow, 2 to
    // the back arrow, 3 to the track and 4 to the thumb.
    uint32_t kind;
    Rect2f rect;
    uint32_t layer;
};
std::vector<CtlScrollTestRequest> s_ctlScrollRequests;
CtlScrollMetrics s_ctlScrollMetrics{0, 0};

// A paint is logged and still goes on to FrameDefProc, so logging doesn't end the handling of the
// message. A metrics request ends here with 0 returned and the file-wide metrics copied out.
int CtlScrollTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        auto paint = static_cast<const FramePaintMsg*>(param);
        // A paint whose `first` is 0 names no element and stays out of the log.
        if (paint->first)
            s_ctlScrollRequests.push_back({paint->first, paint->rect, paint->layer});
    } else if (hdr->msgId == CTL_SCROLL_MSG_GET_METRICS) {
        *static_cast<CtlScrollMetrics*>(result) = s_ctlScrollMetrics;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class CtlScrollTest : public CtlRangeTest {
protected:
    void SetUp() override {
        CtlRangeTest::SetUp();
        s_ctlScrollRequests.clear();
        // Zero metrics mean the bar's own sizes: the measure cases below get a thickness of 12
        // from {0, 0}.
        s_ctlScrollMetrics = {0, 0};
    }
    // A bar with a range, page and position; skinned to log its element requests.
    FrameId Bar(uint32_t style, Coord2f size, CtlRangeMsg range, uint32_t page, int32_t pos,
                bool skin = true) {
        // The range goes in first, then the page, then the position, because a position is clamped
        // against the other two as it is set. With the position set earlier, a later page could
        // still move it.
        FrameId id = Make(CtlScrollProc, style, size);
        if (skin)
            FrameAddClass(id, CtlScrollTestSkin, static_cast<const void*>(nullptr));
        CtlSetMsg80(id, reinterpret_cast<uintptr_t>(&range));
        CtlSetMsg78(id, page);
        // The cast goes through intptr_t so that a negative position keeps its sign in the
        // pointer-sized argument; Pos narrows it back. A set of -5 thus arrives as -5 and not as a
        // large positive number.
        CtlSetMsg79(id, uintptr_t(intptr_t(pos)));
        Repaint(id);
        return id;
    }
    // The log is emptied after the content is cleared and before the update, so what it holds
    // afterwards comes from this one update.
    static void Repaint(FrameId id) {
        FrameContentClear(id);
        s_ctlScrollRequests.clear();
        Update();
    }
    static int32_t Pos(FrameId id) { return int32_t(intptr_t(CtlGetMsg74(id))); }
    // Gives the first logged rectangle of a kind, so an old entry would hide a newer one: clear
    // the log before the update you want to look at. The rectangle of -1s means that the element
    // was not requested.
    static Rect2f Requested(uint32_t kind) {
        for (const CtlScrollTestRequest& r : s_ctlScrollRequests) {
            if (r.kind == kind)
                return r.rect;
        }
        return {-1, -1, -1, -1};
    }
    // Packs kind and layer into one number in request order, kind in the tens and layer in the
    // units: 45 is kind 4 in layer 5. This holds while layers stay below 10.
    static std::vector<uint32_t> Kinds() {
        std::vector<uint32_t> kinds;
        for (const CtlScrollTestRequest& r : s_ctlScrollRequests)
            kinds.push_back(r.kind * 10 + r.layer);
        return kinds;
    }
    // The owner applies every wanted position.
    static void OwnerFollows(FrameId id) {
        // The note's data is the wanted position itself in pointer form, not an address, so it can
        // be passed straight back as the new position. The id check keeps notes of other bars from
        // moving this one.
        g_ctlRangeOnNotify = [id](const FrameNotifyMsg& note) {
            if (note.frameId == id && note.notifyId == CTL_SCROLL_NOTIFY_POS)
                CtlSetMsg79(id, reinterpret_cast<uintptr_t>(note.data));
        };
    }
};

// The highest position is max - page + 1, and never below min. For 0..99 a page of 10 gives 90, a
// page of 99 gives 1, and pages of 100 or 150 leave only 0.
TEST_F(CtlScrollTest, PositionsClampToTheRangeAndThePage) {
    FrameId id = Bar(0, {12, 124}, {0, 99}, 10, 0);
    const struct {
        uint32_t page;
        int32_t set, wanted;
    } cases[] = {
        {10, 42, 42}, {10, 95, 90}, {10, 90, 90}, {10, 91, 90}, {10, -5, 0},
        {100, 50, 0}, {150, 50, 0}, {99, 1, 1},   {0, 120, 99}, // page 0 reads as 1
    };
    for (const auto& c : cases) {
        CtlSetMsg78(id, c.page);
        CtlSetMsg79(id, uintptr_t(intptr_t(c.set)));
        EXPECT_EQ(Pos(id), c.wanted) << c.page << " " << c.set;
    }
    // The last case set a page of 0, and the bar reports it as 1. That page also lets the next
    // line hold 98, which a page of 10 then pulls back to 90.
    EXPECT_EQ(CtlGetMsg73(id), 1u);
    // A smaller page re-clamps the position it holds.
    CtlSetMsg79(id, 98);
    CtlSetMsg78(id, 10);
    EXPECT_EQ(Pos(id), 90);
    EXPECT_TRUE(CtlScrollIsScrollable(id));
    CtlSetMsg78(id, 100);
    EXPECT_FALSE(CtlScrollIsScrollable(id));
    // The widest range counts 2^32 positions.
    CtlRangeMsg wide{INT32_MIN, INT32_MAX};
    CtlSetMsg80(id, reinterpret_cast<uintptr_t>(&wide));
    CtlSetMsg78(id, 10);
    CtlSetMsg79(id, uintptr_t(intptr_t(INT32_MAX)));
    EXPECT_EQ(Pos(id), INT32_MAX - 9);
    EXPECT_TRUE(CtlScrollIsScrollable(id));
    CtlRangeMsg got{0, 0};
    EXPECT_EQ(CtlGetIntoMsg75(&got, id).min, INT32_MIN);
    // An inverted range is refused.
    CtlRangeMsg inverted{5, 4};
    // A death test runs its statement in a child process, so the bar in this process keeps its
    // range and can be used further.
    EXPECT_DEATH(CtlSetMsg80(id, reinterpret_cast<uintptr_t>(&inverted)), "range.max >= range.min");
    // Each of these getters needs somewhere to write its answer. A null result must stop the
    // program with a message that contains the given name.
    for (auto [msgId, text] : {std::pair{CTL_SCROLL_MSG_GET_ELEMENT, "element"},
                               {CTL_SCROLL_MSG_GET_SIZE, "size"},
                               {CTL_SCROLL_MSG_GET_POS, "pos"},
                               {CTL_SCROLL_MSG_GET_RANGE, "range"}})
        EXPECT_DEATH(FrameSendMessage(id, msgId, nullptr, nullptr), text);
}

// The thumb's length is track x page / positions, but at least 32, and the position spreads over
// the track that is left. With 100 positions, a page of 50 and position 25, the thumb is 50 long
// and 25 into the track: 37..87. At position 68 of 0..77, the last one for a page of 10, the least
// thumb ends flush with the track at 80..112.
TEST_F(CtlScrollTest, ArrowsTrackAndThumbShareTheLength) {
    const struct {
        const char* name;
        uint32_t style;
        Coord2f size;
        CtlRangeMsg range;
        uint32_t page;
        int32_t pos;
        Rect2f forward, back, track, thumb;
    } cases[] = {
        // A 100-long track with 1000 positions, page 10: the thumb is 32, not 1.
        {"least thumb",
         CTL_SCROLL_STYLE_HORZ,
         {124, 12},
         {0, 999},
         10,
         0,
         {112, 0, 124, 12},
         {0, 0, 12, 12},
         {12, 0, 112, 12},
         {12, 0, 44, 12}},
        {"least thumb at the end",
         CTL_SCROLL_STYLE_HORZ,
         {124, 12},
         {0, 77},
         10,
         68,
         {112, 0, 124, 12},
         {0, 0, 12, 12},
         {12, 0, 112, 12},
         {80, 0, 112, 12}},
        {"proportional",
         CTL_SCROLL_STYLE_HORZ,
         {124, 12},
         {0, 99},
         50,
         25,
         {112, 0, 124, 12},
         {0, 0, 12, 12},
         {12, 0, 112, 12},
         {37, 0, 87, 12}},
        {"the page holds all",
         CTL_SCROLL_STYLE_HORZ,
         {124, 12},
         {0, 9},
         10,
         0,
         {112, 0, 124, 12},
         {0, 0, 12, 12},
         {12, 0, 112, 12},
         {12, 0, 112, 12}},
        {"a range from 100",
         CTL_SCROLL_STYLE_HORZ,
         {124, 12},
         {100, 199},
         50,
         125,
         {112, 0, 124, 12},
         {0, 0, 12, 12},
         {12, 0, 112, 12},
         {37, 0, 87, 12}},
        {"reversed",
         CTL_SCROLL_STYLE_HORZ | CTL_SCROLL_STYLE_REVERSE,
         {124, 12},
         {0, 99},
         50,
         0,
         {112, 0, 124, 12},
         {0, 0, 12, 12},
         {12, 0, 112, 12},
         {62, 0, 112, 12}},
        // Vertical: the back arrow is the top one and positions run downwards.
        {"vertical",
         0,
         {12, 124},
         {0, 99},
         50,
         10,
         {0, 0, 12, 12},
         {0, 112, 12, 124},
         {0, 12, 12, 112},
         {0, 52, 12, 102}},
        // Too short for two whole arrows: each takes half and no track is left.
        {"short",
         CTL_SCROLL_STYLE_HORZ,
         {20, 12},
         {0, 99},
         10,
         0,
         {10, 0, 20, 12},
         {0, 0, 10, 12},
         {-1, -1, -1, -1},
         {-1, -1, -1, -1}},
    };
    // The names follow the place on the bar and not the direction of growth: the reversed case
    // keeps both arrows where they were and only moves position 0 to the far end, 62..112. In the
    // vertical case y grows upwards, so position 10 puts the thumb's top at 112 - 10 = 102.
    for (const auto& c : cases) {
        FrameId id = Bar(c.style, c.size, c.range, c.page, c.pos);
        EXPECT_EQ(Requested(1), c.forward) << c.name;
        EXPECT_EQ(Requested(2), c.back) << c.name;
        EXPECT_EQ(Requested(3), c.track) << c.name;
        EXPECT_EQ(Requested(4), c.thumb) << c.name;
        FrameDestroy(id);
    }
    // Thumb in layer 5 first, then track, back and forward arrows in layer 4; a new
    // position rebuilds only the thumb; arrows only draw no track and thumb.
    FrameId id = Bar(CTL_SCROLL_STYLE_HORZ, {124, 12}, {0, 99}, 10, 0);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{45, 34, 24, 14}));
    // Only the log is cleared here, not the frame's content, so the update shows just what the new
    // position made the bar rebuild.
    s_ctlScrollRequests.clear();
    CtlSetMsg79(id, 5);
    Update();
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{45}));
    FrameId arrows =
        Bar(CTL_SCROLL_STYLE_HORZ | CTL_SCROLL_STYLE_ARROWS_ONLY, {124, 12}, {0, 99}, 10, 0);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{24, 14}));
    FrameDestroy(arrows);
}

TEST_F(CtlScrollTest, WithoutASkinItIsPlainQuadsTwelveThick) {
    // The last argument leaves the skin off, so the bar paints its own quads. A page of 10 in 100
    // would give a thumb of 10, which the least length raises to 32: 12..44.
    FrameId id = Bar(CTL_SCROLL_STYLE_HORZ, {124, 12}, {0, 99}, 10, 0, false);
    ASSERT_EQ(ModelCount(id, CTL_SCROLL_TRACK_LAYER), 3u);
    ASSERT_EQ(ModelCount(id, CTL_SCROLL_THUMB_LAYER), 1u);
    EXPECT_TRUE(SolidIn(Model(id, CTL_SCROLL_TRACK_LAYER, 0), 0xFFC8C8C8));
    EXPECT_TRUE(SolidIn(Model(id, CTL_SCROLL_TRACK_LAYER, 1), 0xFF606060));
    EXPECT_TRUE(SolidIn(Model(id, CTL_SCROLL_TRACK_LAYER, 2), 0xFF606060));
    EXPECT_TRUE(SolidIn(Model(id, CTL_SCROLL_THUMB_LAYER), 0xFF808080));
    EXPECT_EQ(Placed(Model(id, CTL_SCROLL_THUMB_LAYER)), (Rect2f{12, 0, 44, 12}));
    // A bar takes the whole offered length, 300 or 200, and its own thickness. With arrows only,
    // the length is two arrows: the second metric gives one arrow's length, and 0 there makes it
    // as long as the bar is thick. So {20, 0} measures 2 x 20 = 40 and {20, 7} measures 2 x 7 =
    // 14.
    const struct {
        uint32_t style;
        CtlScrollMetrics metrics;
        Coord2f wanted;
    } cases[] = {
        {CTL_SCROLL_STYLE_HORZ, {0, 0}, {300, 12}},
        {0, {0, 0}, {12, 200}},
        {CTL_SCROLL_STYLE_HORZ | CTL_SCROLL_STYLE_ARROWS_ONLY, {0, 0}, {24, 12}},
        {CTL_SCROLL_STYLE_ARROWS_ONLY, {20, 0}, {20, 40}},
        {CTL_SCROLL_STYLE_ARROWS_ONLY, {20, 7}, {20, 14}},
    };
    for (const auto& c : cases) {
        s_ctlScrollMetrics = c.metrics;
        FrameId bar = Make(CtlScrollProc, c.style, {10, 10});
        FrameAddClass(bar, CtlScrollTestSkin, static_cast<const void*>(nullptr));
        // The answer comes back through the pointer in the message. Starting from -1 makes a bar
        // that writes nothing fail the comparison.
        Coord2f desired{-1, -1};
        FrameMeasureMsg msg{300, 200, &desired};
        FrameMsgSendToClasses(F(bar), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_EQ(desired, c.wanted) << c.style;
        FrameDestroy(bar);
    }
}

TEST_F(CtlScrollTest, APressTakesTheElementUnderItAndActsAtOnce) {
    // Thumb 37..87 of the track 12..112.
    FrameId id = Bar(CTL_SCROLL_STYLE_HORZ, {124, 12}, {0, 99}, 50, 25);
    // An edge shared by two elements belongs to the one after it: 37 is already the thumb and 87
    // the page area behind it. The bar's far edge at 124 still counts as the arrow.
    const struct {
        float x;
        uint32_t element;
        Notes notes;
    } cases[] = {
        {-1, CTL_SCROLL_ELEMENT_NONE, {}},
        {125, CTL_SCROLL_ELEMENT_NONE, {}},
        {0, CTL_SCROLL_ELEMENT_ARROW_BACK, {{CTL_SCROLL_NOTIFY_LINE_BACK, 0}}},
        {11.5f, CTL_SCROLL_ELEMENT_ARROW_BACK, {{CTL_SCROLL_NOTIFY_LINE_BACK, 0}}},
        {112, CTL_SCROLL_ELEMENT_ARROW_FORWARD, {{CTL_SCROLL_NOTIFY_LINE_FORWARD, 0}}},
        {124, CTL_SCROLL_ELEMENT_ARROW_FORWARD, {{CTL_SCROLL_NOTIFY_LINE_FORWARD, 0}}},
        {36.5f, CTL_SCROLL_ELEMENT_PAGE_BACK, {{CTL_SCROLL_NOTIFY_PAGE_BACK, 0}}},
        {37, CTL_SCROLL_ELEMENT_THUMB, {}},
        {86.5f, CTL_SCROLL_ELEMENT_THUMB, {}},
        {87, CTL_SCROLL_ELEMENT_PAGE_FORWARD, {{CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0}}},
    };
    // Nobody follows the notes here, so the thumb stays at 37..87 and each row meets the same
    // layout. The notes are read before any tick, which shows that the press itself sends the
    // first one; a press on the thumb sends none.
    for (const auto& c : cases) {
        Mouse(id, FRAME_MSG_MOUSE_DOWN, c.x, 6, 1);
        EXPECT_EQ(CtlGetMsg72(id), c.element) << c.x;
        EXPECT_EQ(Taken(), c.notes) << c.x;
        Mouse(id, FRAME_MSG_MOUSE_UP, c.x, 6, 0);
        EXPECT_EQ(CtlGetMsg72(id), 0u) << c.x;
    }
    // Only the left button alone presses.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 0, 6, 3);
    EXPECT_EQ(CtlGetMsg72(id), 0u);
    EXPECT_TRUE(Taken().empty());
}

// The press acts at once, the first repeat comes after 0.5 s and the later ones every 0.1 s. The
// ticks are split, as 0.4 + 0.1 and 0.05 + 0.05, to show that time adds up across them and that
// nothing is sent early.
TEST_F(CtlScrollTest, HoldingAnArrowRepeatsWhileThePointerStaysOnIt) {
    FrameId id = Bar(CTL_SCROLL_STYLE_HORZ, {124, 12}, {0, 99}, 50, 25);
    const Notes one{{CTL_SCROLL_NOTIFY_LINE_FORWARD, 0}};
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 118, 6, 1);
    EXPECT_EQ(Taken(), one);
    Tick(0.4f);
    EXPECT_TRUE(Taken().empty());
    Tick(0.1f); // 0.5 s
    EXPECT_EQ(Taken(), one);
    Tick(0.05f);
    EXPECT_TRUE(Taken().empty());
    Tick(0.05f);
    EXPECT_EQ(Taken(), one);
    Tick(0.1f);
    EXPECT_EQ(Taken(), one);
    // Off the arrow the repeat pauses; back on, it goes on.
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 100, 6, 1);
    Tick(0.1f);
    Tick(0.1f);
    EXPECT_TRUE(Taken().empty());
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 118, 6, 1);
    Tick(0.1f);
    EXPECT_EQ(Taken(), one);
    Mouse(id, FRAME_MSG_MOUSE_UP, 118, 6, 0);
    Tick(1);
    EXPECT_TRUE(Taken().empty());
    // A page area stops repeating once the thumb the owner moves reaches the pointer.
    g_ctlRangeOnNotify = [id](const FrameNotifyMsg& note) {
        if (note.notifyId == CTL_SCROLL_NOTIFY_PAGE_FORWARD)
            CtlSetMsg79(id, uintptr_t(intptr_t(int32_t(intptr_t(CtlGetMsg74(id))) + 10)));
    };
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 100, 6, 1); // thumb 37..87, grows by 10 a page
    Tick(0.5f);
    Tick(0.1f);
    Tick(0.1f);
    EXPECT_EQ(Taken().size(), 2u) << "pages at 0 and 0.5 s; then the thumb lies under it";
    Mouse(id, FRAME_MSG_MOUSE_UP, 100, 6, 0);
}

TEST_F(CtlScrollTest, KeysAskForLinesAndPages) {
    const struct {
        uint32_t key, plain, reversed;
    } cases[] = {
        {KEY_PAGE_DOWN, CTL_SCROLL_NOTIFY_PAGE_FORWARD, CTL_SCROLL_NOTIFY_PAGE_BACK},
        {KEY_PAGE_UP, CTL_SCROLL_NOTIFY_PAGE_BACK, CTL_SCROLL_NOTIFY_PAGE_FORWARD},
        {KEY_DOWN, CTL_SCROLL_NOTIFY_LINE_FORWARD, CTL_SCROLL_NOTIFY_LINE_BACK},
        {KEY_RIGHT, CTL_SCROLL_NOTIFY_LINE_FORWARD, CTL_SCROLL_NOTIFY_LINE_BACK},
        {KEY_LEFT, CTL_SCROLL_NOTIFY_LINE_BACK, CTL_SCROLL_NOTIFY_LINE_FORWARD},
        {KEY_UP, CTL_SCROLL_NOTIFY_LINE_BACK, CTL_SCROLL_NOTIFY_LINE_FORWARD},
    };
    FrameId plain = Bar(0, {12, 124}, {0, 99}, 10, 0);
    FrameId reversed = Bar(CTL_SCROLL_STYLE_REVERSE, {12, 124}, {0, 99}, 10, 0);
    // Both bars report into the same list of notes, so each key is followed by its own Taken;
    // otherwise the notes of the two could not be told apart.
    for (const auto& c : cases) {
        Key(plain, c.key);
        EXPECT_EQ(Taken(), (Notes{{c.plain, 0}})) << c.key;
        Key(reversed, c.key);
        EXPECT_EQ(Taken(), (Notes{{c.reversed, 0}})) << c.key;
    }
    Key(plain, KEY_A);
    EXPECT_TRUE(Taken().empty());
    // Arrows swap too with the reverse style.
    Mouse(reversed, FRAME_MSG_MOUSE_DOWN, 6, 118, 1); // the top (back) arrow
    EXPECT_EQ(Taken(), (Notes{{CTL_SCROLL_NOTIFY_LINE_FORWARD, 0}}));
}

// Each step's share is cut to a whole number towards zero and the rest is not carried over. So 12
// becomes 4 + 3 + 2 + 1 + 0 = 10, and -12 from 50 ends at 40. The final step sends a note although
// its share is 0, which is why the last position appears twice.
TEST_F(CtlScrollTest, ASmoothScrollEasesOutAndDropsWhatRoundingLoses) {
    FrameId id = Bar(0, {12, 124}, {0, 99}, 10, 0);
    OwnerFollows(id);
    // Shares of 12 at 0.05 s steps: 4.32, 3.36, 2.4, 1.44, 0.48.
    const struct {
        int32_t from, delta;
        std::vector<intptr_t> positions;
    } cases[] = {
        {0, 12, {4, 7, 9, 10, 10}},
        {50, -12, {46, 43, 41, 40, 40}},
        {85, 12, {89, 90, 90, 90, 90}}, // clamped
    };
    for (const auto& c : cases) {
        CtlSetMsg79(id, uintptr_t(intptr_t(c.from)));
        FrameSendMessage(id, CTL_SCROLL_MSG_SMOOTH_SCROLL,
                         reinterpret_cast<const void*>(intptr_t(c.delta)), nullptr);
        std::vector<intptr_t> positions;
        // Five steps of 0.05 s finish the scroll. The two extra ticks show that no sixth note
        // follows.
        for (int i = 0; i < 7; ++i)
            Tick(0.05f);
        for (auto [notifyId, data] : Taken()) {
            EXPECT_EQ(notifyId, CTL_SCROLL_NOTIFY_POS);
            positions.push_back(data);
        }
        EXPECT_EQ(positions, c.positions) << c.delta;
    }
    // A press stops it.
    CtlSetMsg79(id, 0);
    FrameSendMessage(id, CTL_SCROLL_MSG_SMOOTH_SCROLL, reinterpret_cast<const void*>(intptr_t(12)),
                     nullptr);
    Tick(0.05f);
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 6, 60, 1);
    Mouse(id, FRAME_MSG_MOUSE_UP, 6, 60, 0);
    // Drops the notes of the first step and of the press, which lands in the page area below the
    // thumb. Whatever is read after the next ticks could only come from a scroll still running.
    Taken();
    Tick(0.05f);
    Tick(0.05f);
    EXPECT_TRUE(Taken().empty());
}

// The page at 20 ends at 30, and a span's max may touch that end. The bar asks for the smallest
// move that helps: 35..38 needs 38 - 10 = 28. A span longer than the page stops at its nearer end,
// so 25..60 asks for 25 and 10..25 for 25 - 10 = 15.
TEST_F(CtlScrollTest, MakeVisibleAsksOnlyWhenOneSideIsOut) {
    FrameId id = Bar(0, {12, 124}, {0, 99}, 10, 20);
    const struct {
        CtlRangeMsg span;
        Notes notes;
    } cases[] = {
        {{25, 28}, {}},                             // inside
        {{20, 30}, {}},                             // exactly the page
        {{5, 50}, {}},                              // out on both sides
        {{35, 38}, {{CTL_SCROLL_NOTIFY_POS, 28}}},  // below: its end at the page's end
        {{5, 8}, {{CTL_SCROLL_NOTIFY_POS, 5}}},     // above
        {{25, 60}, {{CTL_SCROLL_NOTIFY_POS, 25}}},  // below and longer than the page
        {{10, 25}, {{CTL_SCROLL_NOTIFY_POS, 15}}},  // above and longer
        {{95, 105}, {{CTL_SCROLL_NOTIFY_POS, 90}}}, // clamped
        {{19, 29}, {{CTL_SCROLL_NOTIFY_POS, 19}}},
        {{21, 31}, {{CTL_SCROLL_NOTIFY_POS, 21}}},
    };
    // No owner applies the notes, so every span is judged from position 20.
    for (const auto& c : cases) {
        FrameSendMessage(id, CTL_SCROLL_MSG_MAKE_VISIBLE, &c.span, nullptr);
        EXPECT_EQ(Taken(), c.notes) << c.span.min << ".." << c.span.max;
    }
    CtlRangeMsg inverted{30, 29};
    EXPECT_DEATH(FrameSendMessage(id, CTL_SCROLL_MSG_MAKE_VISIBLE, &inverted, nullptr),
                 "range.max >= range.min");
}

TEST_F(CtlScrollTest, DraggingTheThumbAsksForThePositionUnderThePointer) {
    // 100 positions, page 50: one pixel a position; thumb 37..87 at 25.
    FrameId id = Bar(CTL_SCROLL_STYLE_HORZ, {124, 12}, {0, 99}, 50, 25);
    // The grab offset of 10 stays fixed during the drag, so the position is x - 10 - 12. A pointer
    // at 52 gives 30 and one at 53 gives 31. The move to 47.4 rounds to the 25 already held and
    // sends nothing, and pointers far outside are held to 0 and 50.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 47, 6, 1); // grabbed 10 into the thumb
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 47.4f, 6, 1);
    EXPECT_TRUE(Taken().empty());
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 52, 6, 1);
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 53, 6, 1); // the owner did not follow: asked again
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 400, 6, 1);
    Mouse(id, FRAME_MSG_MOUSE_MOVE, -50, 6, 1);
    EXPECT_EQ(Taken(), (Notes{{CTL_SCROLL_NOTIFY_POS, 30},
                              {CTL_SCROLL_NOTIFY_POS, 31},
                              {CTL_SCROLL_NOTIFY_POS, 50},
                              {CTL_SCROLL_NOTIFY_POS, 0}}));
    // The thumb follows the pointer inside the track.
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 60, 6, 1);
    s_ctlScrollRequests.clear();
    Update();
    EXPECT_EQ(Requested(4), (Rect2f{50, 0, 100, 12}));
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 400, 6, 1);
    s_ctlScrollRequests.clear();
    Update();
    EXPECT_EQ(Requested(4), (Rect2f{62, 0, 112, 12}));
    Mouse(id, FRAME_MSG_MOUSE_UP, 400, 6, 0);
    Taken();
    // Reversed: positions grow towards the back end.
    FrameId rev = Bar(CTL_SCROLL_STYLE_HORZ | CTL_SCROLL_STYLE_REVERSE, {124, 12}, {0, 99}, 50, 0);
    Mouse(rev, FRAME_MSG_MOUSE_DOWN, 80, 6, 1); // thumb 62..112, grabbed 18 in
    // The thumb's start moves to 70 - 18 = 52 and its end to 102, which is 10 short of the track's
    // end at 112. Reversed positions count from there, hence 10.
    Mouse(rev, FRAME_MSG_MOUSE_MOVE, 70, 6, 1);
    EXPECT_EQ(Taken(), (Notes{{CTL_SCROLL_NOTIFY_POS, 10}}));
    // A range from 100.
    FrameId from = Bar(CTL_SCROLL_STYLE_HORZ, {124, 12}, {100, 199}, 50, 100);
    Mouse(from, FRAME_MSG_MOUSE_DOWN, 20, 6, 1); // thumb 12..62
    // Grabbed 8 into the thumb, the start moves to 17, which is 5 into the track. The range's min
    // is added to that: 105.
    Mouse(from, FRAME_MSG_MOUSE_MOVE, 25, 6, 1);
    EXPECT_EQ(Taken(), (Notes{{CTL_SCROLL_NOTIFY_POS, 105}}));
}
