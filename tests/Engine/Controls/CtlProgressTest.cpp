/*
 * Tests a progress bar: its automatic text, the shape of its fill, its animation, what it
 * invalidates, and texts decoded from a string file. Bar creates the control, sets its values and
 * updates it, so a test starts from a drawn state. CtlProgressTestSkin sits on top, logs draw and
 * invalidate messages into statics, and passes them on so that the control still draws. SetUp
 * empties these logs, but Bar adds to them too, so a test that counts clears them at the right
 * moment. The text fixture also controls when decoded strings arrive and in which order everything
 * ends.
 */
#include "CtlRangeTest.h"
#include "CtlStringFileTest.h"

#include "Engine/Text/Text.h"

#include <string>

namespace {

// A skin over the bar: logs the texts it is asked to draw and the invalidation masks.
std::vector<std::u16string> s_ctlProgressTexts;
std::vector<uintptr_t> s_ctlProgressMasks;
uint32_t s_ctlProgressTextDraws = 0;

int CtlProgressTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_PROGRESS_MSG_DRAW_BAR) {
        auto draw = static_cast<const CtlProgressDrawMsg*>(param);
        // A null text is logged as a marker, so a bar drawn without text can be told from one not
        // drawn at all, which LastText reports as "<not drawn>".
        s_ctlProgressTexts.push_back(draw->text ? draw->text : u"<none>");
    } else if (hdr->msgId == CTL_PROGRESS_MSG_INVALIDATE) {
        s_ctlProgressMasks.push_back(reinterpret_cast<uintptr_t>(param));
    } else if (hdr->msgId == CTL_PROGRESS_MSG_DRAW_TEXT) {
        ++s_ctlProgressTextDraws;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class CtlProgressTest : public CtlRangeTest {
protected:
    void SetUp() override {
        CtlRangeTest::SetUp();
        s_ctlProgressTexts.clear();
        s_ctlProgressMasks.clear();
        s_ctlProgressTextDraws = 0;
    }
    // The skin goes on before the values are set, so the log also holds the invalidations caused
    // by the setup.
    FrameId Bar(uint32_t style, Coord2f size, uint32_t curr, uint32_t max, bool skin = true) {
        FrameId id = Make(CtlProgressProc, style, size);
        if (skin)
            FrameAddClass(id, CtlProgressTestSkin, static_cast<const void*>(nullptr));
        Send(id, CTL_PROGRESS_MSG_SET_MAX, max);
        Send(id, CTL_PROGRESS_MSG_SET_CURR, curr);
        FrameContentClear(id);
        Update();
        return id;
    }
    // The value travels in the pointer itself, not behind it.
    static void Send(FrameId id, uint32_t msgId, uintptr_t word) {
        FrameSendMessage(id, msgId, reinterpret_cast<const void*>(word), nullptr);
    }
    static std::u16string LastText() {
        return s_ctlProgressTexts.empty() ? u"<not drawn>" : s_ctlProgressTexts.back();
    }
};

TEST_F(CtlProgressTest, AutomaticTextsAndWhichStyleWins) {
    const uint32_t both = CTL_PROGRESS_STYLE_PERCENT | CTL_PROGRESS_STYLE_FRACTION;
    // Percentages round down: 25 of 200 is 12.5 and shows 12%. A maximum of 0 gives 0% instead of
    // a division by zero, and 300 of 200 is not clamped. For 4000000000 of 4200000000 the product
    // with 100 does not fit in 32 bits, so the sum needs a wider type to reach 95%. With both
    // styles set, the percentage wins.
    const struct {
        uint32_t style, curr, max;
        const char16_t* text;
    } cases[] = {
        {CTL_PROGRESS_STYLE_PERCENT, 25, 200, u"12%"},
        {CTL_PROGRESS_STYLE_FRACTION, 25, 200, u"25 / 200"},
        {both, 25, 200, u"12%"},
        {CTL_PROGRESS_STYLE_PERCENT, 0, 0, u"0%"},
        {CTL_PROGRESS_STYLE_PERCENT, 5, 0, u"0%"},
        {CTL_PROGRESS_STYLE_PERCENT, 4000000000u, 4200000000u, u"95%"},
        {CTL_PROGRESS_STYLE_PERCENT, 300, 200, u"150%"},
        {CTL_PROGRESS_STYLE_FRACTION, 0, 0, u"0 / 0"},
        {0, 25, 200, u"<none>"},
    };
    for (const auto& c : cases) {
        FrameId id = Bar(c.style, {200, 30}, c.curr, c.max);
        EXPECT_EQ(LastText(), c.text) << c.style << " " << c.curr << "/" << c.max;
        EXPECT_EQ(ModelCount(id, CTL_PROGRESS_TEXT_LAYER), c.style ? 1u : 0u) << c.style;
        FrameDestroy(id);
    }
}

TEST_F(CtlProgressTest, ATallBarFillsFromTheBottomAndShowsNoText) {
    // A bar taller than wide fills upwards: 25 of 100 in a height of 40 is 10. The fill is clamped
    // to the bar, so 300 of 100 still ends at 200. Text is skipped on a vertical bar and on a low
    // one: at a height of 16 it is left out, at 17 it is drawn.
    const struct {
        const char* name;
        Coord2f size;
        uint32_t curr;
        Rect2f fill;
        uint32_t textDraws;
    } cases[] = {
        {"vertical", {10, 40}, 25, {0, 0, 10, 10}, 0},
        {"vertical, full", {10, 40}, 100, {0, 0, 10, 40}, 0},
        {"horizontal", {200, 30}, 25, {0, 0, 50, 30}, 1},
        {"past the maximum", {200, 30}, 300, {0, 0, 200, 30}, 1},
        {"too low for a line", {200, 16}, 25, {0, 0, 50, 16}, 0},
        {"0.85 of a line", {200, 17}, 25, {0, 0, 50, 17}, 1},
    };
    for (const auto& c : cases) {
        // Reset before Bar, because the draw being counted happens inside it.
        s_ctlProgressTextDraws = 0;
        FrameId id = Bar(CTL_PROGRESS_STYLE_PERCENT, c.size, c.curr, 100);
        ASSERT_EQ(ModelCount(id, CTL_PROGRESS_BAR_LAYER), 1u) << c.name;
        EXPECT_EQ(Placed(Model(id, CTL_PROGRESS_BAR_LAYER)), c.fill) << c.name;
        EXPECT_EQ(s_ctlProgressTextDraws, c.textDraws) << c.name;
        FrameDestroy(id);
    }
    // Unskinned: the plain colour of its layer.
    FrameId plain = Bar(0, {200, 30}, 50, 100, false);
    EXPECT_TRUE(SolidIn(Model(plain, CTL_PROGRESS_BAR_LAYER), 0xFF808080));
    // Starts at -1, so a measure that nobody answers cannot pass.
    Coord2f desired{-1, -1};
    FrameMeasureMsg msg{300, 300, &desired};
    FrameMsgSendToClasses(F(plain), FRAME_MSG_MEASURE, &msg, nullptr);
    // The bar takes the whole offered width but not the offered height.
    EXPECT_EQ(desired, (Coord2f{300, 30}));
    // The helpers skins use.
    Rect2f rect{1, 2, 11, 42};
    EXPECT_TRUE(CtlProgressRectIsVertical(rect));
    // The rotation maps (x, y) to (y, -x): a 10 by 40 rectangle becomes 40 by 10, and x from 1 to
    // 11 becomes y from -11 to -1.
    CtlProgressRectRotate(&rect);
    EXPECT_EQ(rect, (Rect2f{2, -11, 42, -1}));
    // The rectangle is horizontal after the first rotation, so a second one breaks the
    // precondition.
    EXPECT_DEATH(CtlProgressRectRotate(&rect), "CtlProgressRectIsVertical\\(\\*rect\\)");
    EXPECT_DEATH(CtlProgressRectRotate(nullptr), "rect");
}

TEST_F(CtlProgressTest, AnAnimationEndsOnceAtZeroOrTheMaximum) {
    FrameId id = Bar(0, {200, 30}, 3, 100);
    float speed = -5;
    CtlSetMsg74(id, speed);
    // At -5 a second, 0.6 seconds take off 3, exactly the starting value. The animation ends
    // there, so the later tick notifies nothing.
    Tick(0.6f);
    EXPECT_EQ(CtlGetMsg71(id), 0u);
    EXPECT_EQ(Taken(), (Notes{{CTL_PROGRESS_NOTIFY_DONE, 0}}));
    Tick(1);
    EXPECT_TRUE(Taken().empty());
    // Upwards in whole increments; what is left over carries to the next update.
    Send(id, CTL_PROGRESS_MSG_SET_MAX, 5);
    CtlSetMsg74(id, 10.0f);
    // 10 * 0.25 is 2.5: the value rises by 2 and 0.5 is kept. The next 0.05 seconds add another
    // 0.5, which completes the third increment.
    Tick(0.25f);
    EXPECT_EQ(CtlGetMsg71(id), 2u);
    Tick(0.05f);
    EXPECT_EQ(CtlGetMsg71(id), 3u);
    EXPECT_TRUE(Taken().empty());
    // This tick is worth 5 increments, which would lead from 3 to 8, so the value stops at the
    // maximum of 5.
    Tick(0.5f);
    EXPECT_EQ(CtlGetMsg71(id), 5u);
    EXPECT_EQ(Taken(), (Notes{{CTL_PROGRESS_NOTIFY_DONE, 0}}));
    // A value past the maximum ends a new animation at once.
    Send(id, CTL_PROGRESS_MSG_SET_CURR, 9);
    CtlSetMsg74(id, 1.0f);
    Tick(0.01f);
    // The value stays at 9; ending the animation does not pull it down to the maximum.
    EXPECT_EQ(CtlGetMsg71(id), 9u);
    EXPECT_EQ(Taken(), (Notes{{CTL_PROGRESS_NOTIFY_DONE, 0}}));
    // An enormous speed neither wraps nor overshoots.
    Send(id, CTL_PROGRESS_MSG_SET_MAX, 4200000000u);
    Send(id, CTL_PROGRESS_MSG_SET_CURR, 4000000000u);
    CtlSetMsg74(id, -1e30f);
    // The step is about -6e32, far outside any integer type, so it must be limited before it is
    // converted.
    Tick(600);
    EXPECT_EQ(CtlGetMsg71(id), 0u);
    EXPECT_DEATH(FrameSendMessage(id, CTL_PROGRESS_MSG_SET_SPEED, nullptr, nullptr),
                 "incrementsPerSecond");
}

TEST_F(CtlProgressTest, ValueChangesInvalidateTheTextOnlyWhenItIsAutomatic) {
    const struct {
        uint32_t style;
        uintptr_t mask;
    } cases[] = {{CTL_PROGRESS_STYLE_PERCENT, 7}, {CTL_PROGRESS_STYLE_FRACTION, 7}, {0, 3}};
    // Mask 7 is the bar's bits 1 and 2 plus the text's 4, and 3 is the bar alone. Four messages
    // give three entries because the repeated value invalidates nothing. The last sets 50% of the
    // maximum 50, hence the 25 read back.
    for (const auto& c : cases) {
        FrameId id = Bar(c.style, {200, 30}, 10, 100);
        s_ctlProgressMasks.clear();
        Send(id, CTL_PROGRESS_MSG_SET_CURR, 20);
        Send(id, CTL_PROGRESS_MSG_SET_CURR, 20); // unchanged
        Send(id, CTL_PROGRESS_MSG_SET_MAX, 50);
        Send(id, CTL_PROGRESS_MSG_SET_PERCENT, 50);
        EXPECT_EQ(s_ctlProgressMasks, (std::vector<uintptr_t>{c.mask, c.mask, c.mask})) << c.style;
        EXPECT_EQ(CtlGetMsg71(id), 25u);
        EXPECT_EQ(CtlGetMsg72(id), 50u);
        FrameDestroy(id);
    }
    // The percentage of a large maximum is taken in 64 bits.
    FrameId id = Bar(0, {200, 30}, 0, 4000000000u);
    Send(id, CTL_PROGRESS_MSG_SET_PERCENT, 75);
    EXPECT_EQ(CtlGetMsg71(id), 3000000000u);
    // Masks: 1 or 2 the bar's layer, 4 the text's.
    for (uintptr_t mask : {1u, 2u, 4u}) {
        // Updating first clears the bits left by the previous mask, so m_invalid shows this one
        // alone. It holds one bit per layer index, unlike the mask that was sent.
        Update();
        Send(id, CTL_PROGRESS_MSG_INVALIDATE, mask);
        EXPECT_EQ(F(id)->content.m_invalid,
                  mask == 4 ? 1u << CTL_PROGRESS_TEXT_LAYER : 1u << CTL_PROGRESS_BAR_LAYER)
            << mask;
    }
    EXPECT_DEATH(FrameSendMessage(id, CTL_PROGRESS_MSG_GET_CURR, nullptr, nullptr), "curr");
    EXPECT_DEATH(FrameSendMessage(id, CTL_PROGRESS_MSG_GET_MAX, nullptr, nullptr), "max");
}

// Coded texts decoded from a string file.
class CtlProgressTextTest : public CtlProgressTest {
protected:
    void SetUp() override {
        CtlProgressTest::SetUp();
        // The path is relative, so the tests must run from the directory that contains tests/. A
        // failed ASSERT in SetUp also keeps the test body from running.
        ASSERT_TRUE(m_file.Install("tests/Engine/Text/data/decode.bin"));
    }
    void TearDown() override {
        // The frames end first (their decodings with them), the device after the text
        // context: its end asks the clock.
        FrameDestroy(m_parent);
        // The parent is already gone when the base TearDown runs, so its id is cleared first.
        m_parent = 0;
        // Destroying a frame must also cancel the decodes it was waiting for.
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        m_file.EndContext();
        CtlProgressTest::TearDown();
        m_file.Uninstall();
    }
    // The decoded text reaches the control first; Update then draws it.
    void Deliver() {
        m_file.Deliver();
        Update();
    }

private:
    // The text tests' string file (id 0 "Hello"), absent until a test lets it in.
    CtlStringFile m_file;
};

TEST_F(CtlProgressTextTest, ACodedTextShowsOnceDecodedAndAgainAfterALanguageChange) {
    FrameId id = Bar(0, {200, 30}, 10, 100);
    std::u16string hello = TextEncodeId(0);
    FrameSendMessage(id, CTL_PROGRESS_MSG_SET_CODED_TEXT, hello.c_str(), nullptr);
    Update();
    // Until the string arrives no text is drawn, not even the coded form.
    EXPECT_EQ(ModelCount(id, CTL_PROGRESS_TEXT_LAYER), 0u);
    Deliver();
    EXPECT_EQ(LastText(), u"Hello");
    EXPECT_EQ(ModelCount(id, CTL_PROGRESS_TEXT_LAYER), 1u);
    // The same text again starts nothing (a cached string would arrive at once and
    // repaint the text).
    Update();
    FrameSendMessage(id, CTL_PROGRESS_MSG_SET_CODED_TEXT, hello.c_str(), nullptr);
    EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
    EXPECT_EQ(F(id)->content.m_invalid, 0u);
    FrameLanguageMsg language{LANGUAGE_ENGLISH, 0};
    // Emptied so that the "Hello" expected below can only come from a new draw after the language
    // change.
    s_ctlProgressTexts.clear();
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    Deliver();
    EXPECT_EQ(LastText(), u"Hello");
    // Null clears it.
    FrameSendMessage(id, CTL_PROGRESS_MSG_SET_CODED_TEXT, nullptr, nullptr);
    Update();
    EXPECT_EQ(LastText(), u"<none>");
    EXPECT_EQ(ModelCount(id, CTL_PROGRESS_TEXT_LAYER), 0u);
    // A bar with an automatic text refuses a coded one by assertion, since the two would compete
    // for the same layer.
    FrameId automatic = Bar(CTL_PROGRESS_STYLE_PERCENT, {200, 30}, 10, 100);
    EXPECT_DEATH(
        FrameSendMessage(automatic, CTL_PROGRESS_MSG_SET_CODED_TEXT, hello.c_str(), nullptr),
        "CTL_PROGRESS_AUTO_TEXT_STYLE_MASK");
}
