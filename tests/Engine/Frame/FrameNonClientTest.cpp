/*
 * Drives the non-client hooks of a window by hand, in the order the mouse would: enter, press,
 * move, release, leave. Around them stand two recorders with file-wide state: a decoder that
 * queues text requests until a test answers them, and a message hook that notes state changes and
 * the begin and end of moves and sizings. The fixture clears both before each test. Geometry
 * changes take effect in FrameLayoutRun, so the move and release helpers run it before a test
 * looks at the rectangle. The y axis points up.
 */
#include "FrameGeomTest.h"

#include "Engine/Event/EvtOs.h"

#include <string>
#include <vector>

namespace {

// Decodes wait here until the test answers them.
struct NcTestDecode {
    // The callback and its parameter together identify a request, and cancelling matches on both.
    TextDecodeResultProc proc;
    uintptr_t param;
    std::u16string coded;
};
std::vector<NcTestDecode> s_ncTestDecodes;

// Copies the coded text, since the answer comes later and the caller's buffer need not last that
// long. The null return means there is no record to hand back yet.
TextDecodeRec* NcTestDecodeProc(const char16_t* coded, TextDecodeResultProc proc, uintptr_t param) {
    s_ncTestDecodes.push_back({proc, param, coded});
    return nullptr;
}
void NcTestCancel(TextDecodeResultProc proc, uintptr_t param) {
    std::erase_if(s_ncTestDecodes, [&](const NcTestDecode& d) { return d.proc == proc && d.param == param; });
}
const FrameNonClientDecoder s_ncTestDecoder = {NcTestDecodeProc, NcTestCancel};

// Answers every waiting decode with "<language>:<coded>".
void NcTestAnswerAll(const std::u16string& language) {
    std::vector<NcTestDecode> pending;
    // The queue is swapped out first, because a callback may ask for or cancel a decode and would
    // otherwise change the vector being walked.
    pending.swap(s_ncTestDecodes);
    for (const NcTestDecode& d : pending)
        d.proc(d.param, (language + u":" + d.coded).c_str());
}

// Pointer events on the 1024 x 768 screen, in UI units.
EventMouseMsg NcTestAt(float x, float y, uint32_t buttons = 1) {
    return {0, 0, x / 1024.0f, y / 768.0f, buttons, 0};
}

// Pointer fractions of 768 are not exact.
bool NcTestNear(const Rect2f& a, const Rect2f& b) {
    // Compares the difference in both directions instead of taking an absolute value. For example,
    // 230 / 768 has no exact float, so a dragged edge may miss its whole number by a tiny amount.
    auto within = [](float x, float y) { return x - y < 0.01f && y - x < 0.01f; };
    return within(a.x0, b.x0) && within(a.y0, b.y0) && within(a.x1, b.x1) && within(a.y1, b.y1);
}

// One reported state change. The defaulted comparison lets whole sequences be checked with a
// single EXPECT_EQ.
struct NcTestState {
    uint32_t frameId, flags, changed, click, track;
    bool operator==(const NcTestState&) const = default;
};
std::vector<NcTestState> s_ncTestStates;
std::vector<uint32_t> s_ncTestMsgs;
bool s_ncTestRefuseClose = false;

void NcTestHook(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_NONCLIENT_STATE: {
        auto msg = static_cast<const FrameNonClientStateMsg*>(param);
        s_ncTestStates.push_back({hdr->frameId, msg->flags, msg->changed, msg->click, msg->track});
        break;
    }
    case FRAME_MSG_NONCLIENT_MOVE_BEGIN:
    case FRAME_MSG_NONCLIENT_MOVE_END:
    case FRAME_MSG_NONCLIENT_SIZE_BEGIN:
    case FRAME_MSG_NONCLIENT_SIZE_END:
        s_ncTestMsgs.push_back(hdr->msgId);
        break;
    case FRAME_MSG_CLOSE_QUERY:
        // A non-zero result word refuses the close; left alone, it lets the frame be destroyed.
        if (s_ncTestRefuseClose)
            *static_cast<uint32_t*>(result) = 1;
        break;
    default:
        break;
    }
}

} // namespace

// A window at (100, 100) of 200 x 150 on the geometry fixture's screen; the tests drive
// the hooks the mouse calls.
class FrameNonClientTest : public FrameGeomTest {
protected:
    void SetUp() override {
        FrameGeomTest::SetUp();
        s_ncTestDecodes.clear();
        s_ncTestStates.clear();
        s_ncTestMsgs.clear();
        s_ncTestRefuseClose = false;
        FrameNonClientSetDecoder(&s_ncTestDecoder);
        g_frameGeomHook = NcTestHook;
        m_window = MakeAt(0, 100, 100, 200, 150);
        // The window needs a laid-out rectangle before the pointer enters it.
        FrameLayoutRun();
        FrameNonClientOnEnter(F(m_window));
    }
    void TearDown() override {
        // The close test destroys the window itself, so there may be nothing left to leave.
        if (FrameIsValid(m_window))
            FrameNonClientOnLeave(F(m_window));
        FrameGeomTest::TearDown();
        // The decoder is removed after the base teardown, so that a cancel sent during it still
        // reaches the queue. Whatever is waiting after that was not cancelled by its owner.
        FrameNonClientSetDecoder(nullptr);
        EXPECT_TRUE(s_ncTestDecodes.empty()) << "decodes left waiting";
    }
    void Press(float x, float y, uint32_t element, uint32_t buttons = 1) {
        // The element is passed in and not worked out from the point, so a test can grab any edge
        // from anywhere.
        EventMouseMsg msg = NcTestAt(x, y, buttons);
        FrameNonClientOnPress(F(m_window), &msg, element);
    }
    void Move(float x, float y, uint32_t element) {
        EventMouseMsg msg = NcTestAt(x, y);
        FrameNonClientOnMove(F(m_window), &msg, element);
        FrameLayoutRun();
    }
    void Release(float x, float y, uint32_t element) {
        EventMouseMsg msg = NcTestAt(x, y, 0);
        FrameNonClientOnRelease(F(m_window), &msg, element);
        FrameLayoutRun();
    }
    static const FrameCursorArt* Shown() { return FrameCursorGetActiveArt(); }

    FrameId m_window = 0;
};

TEST_F(FrameNonClientTest, SizingElementsPickTheirCursorsOverNoFrame) {
    // Indexed by element. Kinds come in pairs two places apart: 4 and 6 share cursor 5, 5 and 7
    // share 4, 8 and 10 share 3, 9 and 11 share 2. The rest, title and close button among them,
    // keep cursor 0.
    const uint32_t kinds[] = {0, 0, 0, 0, 5, 4, 5, 4, 3, 2, 3, 2, 0, 0};
    for (uint32_t element = 0; element < 14; ++element)
        EXPECT_EQ(FrameNonClientCursorKind(element), kinds[element]) << element;

    Move(100, 180, FRAME_NC_LEFT);
    EXPECT_EQ(Shown(), FrameCursorGetSystemArt(2));
    Move(100, 250, FRAME_NC_TOP_LEFT);
    EXPECT_EQ(Shown(), FrameCursorGetSystemArt(5));
    Move(150, 240, FRAME_NC_TITLE);
    EXPECT_EQ(Shown(), FrameCursorGetSystemArt(0));
}

TEST_F(FrameNonClientTest, TheTitleMovesTheFrameOnlyPastFourUnits) {
    // Three units sideways is a squared distance of 9, which does not pass the threshold of 16, so
    // the release leaves the window where it was and sends no message.
    Press(150, 240, FRAME_NC_TITLE);
    Move(153, 240, FRAME_NC_TITLE);
    Release(153, 240, FRAME_NC_TITLE);
    EXPECT_PRED2(NcTestNear, FrameRectOf(m_window), (Rect2f{100, 100, 300, 250}));
    EXPECT_TRUE(s_ncTestMsgs.empty()) << "neither 56 nor 57";

    Press(150, 240, FRAME_NC_TITLE);
    Move(180, 220, FRAME_NC_TITLE);
    EXPECT_TRUE(FrameGetState(m_window) & FRAME_STATE_NONCLIENT_MOVING);
    Move(2000, 230, 0); // off the screen: clamped to its edge; over no frame
    // The offset counts from the press, not from the previous move: x is clamped to 1024, giving
    // 1024 - 150 = 874 and a left edge of 974; y gives 230 - 240 = -10 and a bottom edge of 90.
    // The window itself may hang off the screen.
    EXPECT_PRED2(NcTestNear, FrameRectOf(m_window), (Rect2f{974, 90, 1174, 240}));
    Release(2000, 230, 0);
    EXPECT_FALSE(FrameGetState(m_window) & FRAME_STATE_NONCLIENT_MOVING);
    // Two moves within one drag still give one begin and one end.
    EXPECT_EQ(s_ncTestMsgs, (std::vector<uint32_t>{FRAME_MSG_NONCLIENT_MOVE_BEGIN, FRAME_MSG_NONCLIENT_MOVE_END}));
}

TEST_F(FrameNonClientTest, SizingKeepsTheOppositeEdgesAndHonoursTheLimits) {
    // Each case starts from (100, 100, 300, 250). Pulling the left edge by 250 with a minimum
    // width of 60 stops it at 300 - 60 = 240; pulling the top by 200 with a maximum height of 180
    // stops it at 100 + 180 = 280. Without a minimum, 10 units remain, so the bottom edge stops at
    // 250 - 10 = 240.
    struct {
        uint32_t element;
        float dx, dy;
        FrameSizeInt minSize, maxSize;
        Rect2f expected;
    } cases[] = {
        {FRAME_NC_TOP_LEFT, -20, 30, {}, {}, {80, 100, 300, 280}},       // bottom-right stays
        {FRAME_NC_BOTTOM_RIGHT, 20, 30, {}, {}, {100, 130, 320, 250}},   // top-left stays
        {FRAME_NC_RIGHT, -300, 0, {}, {}, {100, 100, 110, 250}},         // at least 10
        {FRAME_NC_BOTTOM, 0, 300, {}, {}, {100, 240, 300, 250}},
        {FRAME_NC_LEFT, 250, 0, {60, 0}, {}, {240, 100, 300, 250}},      // the minimum wins
        {FRAME_NC_TOP, 0, 200, {}, {0, 180}, {100, 100, 300, 280}},      // a maximum caps
        {FRAME_NC_TOP_RIGHT, 5, 5, {}, {}, {100, 100, 305, 255}},        // |d|^2 = 50
        {FRAME_NC_BOTTOM_LEFT, 2, -3, {}, {}, {100, 100, 300, 250}},     // |d|^2 = 13: nothing
        {FRAME_NC_RIGHT, 4, 0, {}, {}, {100, 100, 300, 250}},            // |d|^2 = 16: still nothing
    };
    for (const auto& c : cases) {
        // Rectangle and limits are set afresh, since the previous case has changed them.
        FrameSetRect(m_window, {100, 100}, {200, 150});
        FrameSetMinSize(m_window, c.minSize);
        FrameSetMaxSize(m_window, c.maxSize);
        FrameLayoutRun();
        s_ncTestMsgs.clear();
        Press(200, 200, c.element);
        Move(200 + c.dx, 200 + c.dy, 0);
        // Has to be read before the release, which clears the sizing state.
        bool started = FrameGetState(m_window) & FRAME_STATE_NONCLIENT_SIZING;
        Release(200 + c.dx, 200 + c.dy, 0);
        EXPECT_PRED2(NcTestNear, FrameRectOf(m_window), c.expected) << c.element << " " << c.dx << "," << c.dy;
        EXPECT_EQ(started, c.dx * c.dx + c.dy * c.dy > 16) << c.element;
        const std::vector<uint32_t> sized = {FRAME_MSG_NONCLIENT_SIZE_BEGIN, FRAME_MSG_NONCLIENT_SIZE_END};
        EXPECT_EQ(s_ncTestMsgs, started ? sized : std::vector<uint32_t>()) << c.element;
        EXPECT_FALSE(FrameGetState(m_window) & FRAME_STATE_NONCLIENT_SIZING);
    }
}

TEST_F(FrameNonClientTest, AContentWidthFrameKeepsItsWidthWhenSizedByItsTopEdge) {
    g_frameGeom[m_window].measure = {80, 40};
    // Left and right are both 100, which leaves the width to measuring: 80 wide gives a right edge
    // of 180. The height is fixed by bottom and top.
    FramePosition content{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 100, 100, 100, 300};
    FrameSetPosition(m_window, &content);
    FrameLayoutRun();
    ASSERT_PRED2(NcTestNear, FrameRectOf(m_window), (Rect2f{100, 100, 180, 300}));
    Press(150, 290, FRAME_NC_TOP);
    Move(150, 320, FRAME_NC_TOP);
    Release(150, 320, FRAME_NC_TOP);
    EXPECT_PRED2(NcTestNear, FrameRectOf(m_window), (Rect2f{100, 100, 180, 330}));
    FramePosition after;
    FrameGetPosition(m_window, &after);
    // Dragging the top must change the top alone. Storing the laid-out right edge of 180 would
    // freeze the width and stop it following the content.
    EXPECT_EQ(after.right, after.left) << "still sized by its content";
}

TEST_F(FrameNonClientTest, TheCloseButtonClosesOnlyWhenReleasedOnIt) {
    // Pressed on the button but let go over the client area, so the click is abandoned.
    Press(290, 240, FRAME_NC_CLOSE);
    Move(250, 200, FRAME_NC_CLIENT);
    Release(250, 200, FRAME_NC_CLIENT);
    EXPECT_TRUE(FrameIsValid(m_window));

    s_ncTestRefuseClose = true;
    Press(290, 240, FRAME_NC_CLOSE);
    Release(290, 240, FRAME_NC_CLOSE);
    EXPECT_TRUE(FrameIsValid(m_window)) << "refused";
    // Starts at 9, which is neither expected answer, so both values must really be written. After
    // the refusal the click is over, but the pointer still rests on the button and stays tracked.
    uint32_t click = 9, track = 9;
    FrameNonClientGetElements(m_window, &click, &track);
    EXPECT_EQ(click, 0u);
    EXPECT_EQ(track, uint32_t(FRAME_NC_CLOSE));

    s_ncTestRefuseClose = false;
    Press(290, 240, FRAME_NC_CLOSE);
    Release(290, 240, FRAME_NC_CLOSE);
    EXPECT_FALSE(FrameIsValid(m_window));
    // The focus must not go on pointing at a window that no longer exists.
    EXPECT_EQ(FrameNonClientGetFocus(), nullptr);
}

TEST_F(FrameNonClientTest, ElementChangesAreReportedWithTheirMask) {
    Press(150, 240, FRAME_NC_TITLE, 1 | 4);
    EXPECT_TRUE(s_ncTestStates.empty()) << "only the left button alone presses";
    EventMouseMsg twice = NcTestAt(150, 240);
    twice.doubleClick = 1;
    FrameNonClientOnPress(F(m_window), &twice, FRAME_NC_TITLE);
    Move(151, 240, FRAME_NC_TITLE); // nothing changed
    Move(151, 260, 0);
    Release(151, 260, 0);
    Move(120, 240, FRAME_NC_CLOSE);
    FrameNonClientOnLeave(F(m_window));
    const uint32_t w = m_window, title = 1u << FRAME_NC_TITLE;
    // Each row holds frame, flags, changed mask, click and track. The mask has a bit for the old
    // and the new element: from none to title, element 12, it is 4096 | 1. Dragging off the title
    // clears track but keeps click at 12 until the release. The one-unit move adds no row. The
    // first row's flag of 1 comes from the double click.
    EXPECT_EQ(s_ncTestStates, (std::vector<NcTestState>{
                                  {w, 1, title | 1, 12, 12}, // bit 0: the old element, none
                                  {w, 0, title | 1, 12, 0},
                                  {w, 0, title | 1, 0, 0},
                                  {w, 0, 1 | 4, 0, 2},
                                  {w, 0, 4 | 1, 0, 0},
                              }));

    uint32_t click = 9, track = 9;
    FrameNonClientGetElements(m_window, &click, &track);
    EXPECT_EQ(click + track, 0u);
    EXPECT_DEATH(FrameNonClientGetElements(m_window, nullptr, &track), "clickElement");
    EXPECT_DEATH(FrameNonClientGetElements(m_window, &click, nullptr), "trackElement");
}

TEST_F(FrameNonClientTest, TitlesDecodeAgainOnALanguageChangeAndHotkeyTextsDoNot) {
    FrameId second = MakeAt(0, 400, 100, 50, 50);
    FrameId third = MakeAt(0, 500, 100, 50, 50);
    // The titles are set in a different order from the frames' creation, and one window also has a
    // hotkey text, so the decodes of one frame must not be mixed up with each other or with
    // another frame's.
    FrameNonClientSetTitle(F(third), u"T3");
    FrameNonClientSetTitle(F(m_window), u"T1");
    FrameNonClientSetHotkeyText(F(m_window), u"K1");
    FrameNonClientSetTitle(F(second), u"old");
    FrameNonClientSetTitle(F(second), u"T2"); // the first decode is dropped
    EXPECT_EQ(std::u16string(FrameNonClientGetTitle(F(m_window))), u"") << "nothing until decoded";
    NcTestAnswerAll(u"en");
    EXPECT_EQ(std::u16string(FrameNonClientGetTitle(F(m_window))), u"en:T1");
    EXPECT_EQ(std::u16string(FrameNonClientGetTitle(F(second))), u"en:T2");
    EXPECT_EQ(std::u16string(FrameNonClientGetHotkeyText(F(m_window))), u"en:K1");
    EXPECT_DEATH(FrameNonClientSetTitle(F(m_window), nullptr), "text");

    // Removes one titled frame so that the redecode has to pass over it and ask for the two that
    // remain.
    FrameDestroy(second);
    FrameNonClientRedecodeTitles();
    EXPECT_EQ(s_ncTestDecodes.size(), 2u) << "two titles; no hotkey text";
    NcTestAnswerAll(u"de");
    // The result is de:T1 and not de:en:T1: the coded text is kept and decoded again, not the
    // earlier translation.
    EXPECT_EQ(std::u16string(FrameNonClientGetTitle(F(m_window))), u"de:T1");
    EXPECT_EQ(std::u16string(FrameNonClientGetTitle(F(third))), u"de:T3");
    EXPECT_EQ(std::u16string(FrameNonClientGetHotkeyText(F(m_window))), u"en:K1");

    // A frame that dies with its decode waiting takes the request along.
    FrameNonClientSetTitle(F(third), u"gone");
    FrameDestroy(third);
    EXPECT_TRUE(s_ncTestDecodes.empty());
}
