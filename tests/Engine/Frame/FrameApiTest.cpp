/*
 * Checks the frame entry points for state switches, opacity, UI hiding, key focus and argument
 * checks, by the messages that frames receive and the state they are left in. The fixture's hook
 * turns enable, show and text-style messages into strings, and Seen() hands these over and empties
 * the list, so an expectation covers only the calls since the last one. Tests that must look or
 * act in the middle of a call put their own lambda in g_frameGeomHook. The last test makes each
 * bad call in a death test, so that the stop does not end the run.
 */
#include "FrameGeomTest.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using ::testing::ElementsAre;

// Enable, show and text-style messages as "<msg>/<param word>", with the frame's state bit
// as the receiver sees it.
class FrameApiTest : public FrameGeomTest {
protected:
    void SetUp() override {
        FrameGeomTest::SetUp();
        g_frameLogOnly = {0}; // nothing through the generic log
        g_frameGeomHook = [this](const FrameMsgHdr* hdr, const void* param, void*) {
            uint32_t msgId = hdr->msgId;
            if (msgId != FRAME_MSG_ENABLE && msgId != FRAME_MSG_SHOW && msgId != FRAME_MSG_TEXT_STYLE)
                return;
            uint32_t state = FrameGetState(hdr->frameId);
            // The text-style message has no state bit of its own, so its entries never end in "
            // set".
            uint32_t bit = msgId == FRAME_MSG_ENABLE ? state & FRAME_STATE_DISABLED
                         : msgId == FRAME_MSG_SHOW   ? state & FRAME_STATE_HIDDEN
                                                     : 0;
            // For these messages the parameter pointer carries a plain number, not an address.
            // Hiding a frame gives "50/0 set": message 50, parameter 0, hidden bit already on.
            seen.push_back(FrameTestFmt("%u/%u%s", msgId, unsigned(reinterpret_cast<uintptr_t>(param)),
                                        bit ? " set" : ""));
        };
    }
    std::vector<std::string> Seen() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    std::vector<std::string> seen;
};

// Any nonzero flag means on, and the message carries the caller's value unchanged: showing a
// hidden frame with 2 gives "50/2", and the call with 1 after it sends nothing because the frame
// is already shown.
TEST_F(FrameApiTest, EnableAndShowSendOnlyOnAChangeWithTheCallersFlag) {
    FrameId shown = MakeG(0);
    FrameShow(shown, 1);
    EXPECT_THAT(Seen(), ElementsAre());
    FrameShow(shown, 0);
    FrameShow(shown, 0);
    EXPECT_THAT(Seen(), ElementsAre("50/0 set")); // the bit changed before the message
    EXPECT_FALSE(FrameIsShown(shown));
    FrameShow(shown, 2);
    FrameShow(shown, 1);
    EXPECT_THAT(Seen(), ElementsAre("50/2"));
    EXPECT_TRUE(FrameIsShown(shown));

    // Created disabled, so the first call changes nothing, the second sends "12/1", and 7 is one
    // more "on" for a frame that is already enabled.
    FrameId disabled = MakeG(0, 0, FRAME_STYLE_DISABLED);
    EXPECT_FALSE(FrameIsEnabled(disabled));
    FrameEnable(disabled, 0);
    FrameEnable(disabled, 1);
    FrameEnable(disabled, 7);
    EXPECT_THAT(Seen(), ElementsAre("12/1"));
    EXPECT_TRUE(FrameIsEnabled(disabled));
    FrameEnable(disabled, 0);
    EXPECT_THAT(Seen(), ElementsAre("12/0 set"));

    // The style is stored before the classes hear of it.
    int32_t styleSeen = -1;
    // A copy of the fixture's hook, since the global is about to be replaced; the new hook passes
    // each message on so that Seen() keeps working.
    auto logHook = g_frameGeomHook;
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == FRAME_MSG_TEXT_STYLE)
            styleSeen = F(hdr->frameId)->text.m_style;
        logHook(hdr, param, result);
    };
    // The message's parameter is 0, not the style, so a receiver has to read the style from the
    // frame, which must therefore hold the 3 by then.
    FrameSetTextStyle(shown, 3);
    EXPECT_THAT(Seen(), ElementsAre("53/0"));
    EXPECT_EQ(styleSeen, 3);
}

// The enabled walk goes up from the frame and ends at the first popup or overlay, counting that
// frame too. Disabling `window` thus disables `inWindow` but not `inPopup` or `inOverlay`. The
// visibility walk has no such stop.
TEST_F(FrameApiTest, EnabledWithParentsStopsAtPopupsAndVisibilityWalksToTheRoot) {
    FrameId window = MakeG(0, 1);
    FrameId popup = MakeG(window, 2, FRAME_STYLE_POPUP);
    FrameId overlay = MakeG(window, 3, FRAME_STYLE_OVERLAY);
    FrameId inPopup = MakeG(popup, 4);
    FrameId inOverlay = MakeG(overlay, 5);
    FrameId inWindow = MakeG(window, 6);
    FrameEnable(window, 0);
    EXPECT_FALSE(FrameIsEnabledWithParents(inWindow));
    EXPECT_TRUE(FrameIsEnabled(inWindow));
    EXPECT_TRUE(FrameIsEnabledWithParents(inPopup));
    EXPECT_TRUE(FrameIsEnabledWithParents(inOverlay));
    FrameEnable(popup, 0); // the popup itself still counts
    EXPECT_FALSE(FrameIsEnabledWithParents(inPopup));
    EXPECT_FALSE(FrameIsEnabledWithParents(popup));
    FrameEnable(window, 1);
    FrameEnable(FrameGetId(FrameGetRoot()), 0); // above everything
    EXPECT_FALSE(FrameIsEnabledWithParents(inWindow));
    FrameEnable(FrameGetId(FrameGetRoot()), 1);
    EXPECT_TRUE(FrameIsEnabledWithParents(inWindow));

    // Each invisibility bit on any ancestor, popups included, hides the frame.
    for (uint32_t bit : {FRAME_STATE_HIDDEN, FRAME_STATE_CLIPPED_OUT, FRAME_STATE_TRANSPARENT}) {
        Frame* w = F(window);
        EXPECT_TRUE(FrameIsVisible(inPopup)) << bit;
        // Set takes the bits to turn on, then the bits to turn off. Writing the state directly
        // tests each bit alone, without the layout or opacity change that would normally cause it.
        w->state.Set(w, bit, 0);
        EXPECT_FALSE(FrameIsVisible(inPopup)) << bit;
        EXPECT_FALSE(FrameIsVisible(window)) << bit;
        // FrameIsShown looks at the frame itself, not its ancestors, so it stays true while the
        // window above is invisible.
        EXPECT_TRUE(FrameIsShown(inPopup)) << bit;
        w->state.Set(w, 0, bit);
    }
    Frame* root = FrameGetRoot();
    root->state.Set(root, FRAME_STATE_HIDDEN, 0);
    EXPECT_FALSE(FrameIsVisible(inWindow));
    root->state.Set(root, 0, FRAME_STATE_HIDDEN);
}

TEST_F(FrameApiTest, QuietSwitchesSetTheirBitsAndSendNothing) {
    // The modal style is there for the FrameTestStyles check below, which returns the part of the
    // mask that the frame has: of modal, popup and the top bit, only modal.
    FrameId frame = MakeG(0, 0, FRAME_STYLE_MODAL | FRAME_STYLE_FILL_PARENT);
    const struct {
        // The rows run in order on one frame, each pair flipping a bit and then flipping it back.
        // Custom draw is stored inverted, so 0 sets its bit; hide-with-UI starts out set, so its
        // first row clears it.
        void (*op)(FrameId, uint32_t);
        uint32_t flag;
        uint32_t bit;
        bool set;
    } cases[] = {
        {FrameSetCustomDraw, 0, FRAME_STATE_NO_CUSTOM_DRAW, true},
        {FrameSetCustomDraw, 5, FRAME_STATE_NO_CUSTOM_DRAW, false},
        {FrameSetOpacityNotify, 2, FRAME_STATE_OPACITY_NOTIFY, true},
        {FrameSetOpacityNotify, 0, FRAME_STATE_OPACITY_NOTIFY, false},
        {FrameSetHideWithUi, 0, FRAME_STATE_HIDE_WITH_UI, false},
        {FrameSetHideWithUi, 0x100, FRAME_STATE_HIDE_WITH_UI, true},
    };
    EXPECT_TRUE(FrameGetState(frame) & FRAME_STATE_HIDE_WITH_UI);
    for (const auto& c : cases) {
        uint32_t before = FrameGetState(frame);
        c.op(frame, c.flag);
        // The whole state word is compared, so a switch that touches any other bit fails as well.
        EXPECT_EQ(FrameGetState(frame), c.set ? before | c.bit : before & ~c.bit) << c.bit << "/" << c.flag;
    }
    EXPECT_THAT(Seen(), ElementsAre());
    EXPECT_EQ(FrameTestStyles(frame, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP | 0x80000000), FRAME_STYLE_MODAL);

    // Read-only bits owned by other parts.
    Frame* f = F(frame);
    EXPECT_FALSE(FrameHasKeyFocus(frame));
    EXPECT_FALSE(FrameIsHovered(frame));
    f->state.Set(f, FRAME_STATE_KEY_FOCUS | FRAME_STATE_HOVER, 0);
    EXPECT_TRUE(FrameHasKeyFocus(frame));
    EXPECT_TRUE(FrameIsHovered(frame));
    f->state.Set(f, 0, FRAME_STATE_KEY_FOCUS | FRAME_STATE_HOVER);

    EXPECT_EQ(FrameGetUserData(frame), 0u);
    FrameSetUserData(frame, 0xDEADBEEF);
    EXPECT_EQ(FrameGetUserData(frame), 0xDEADBEEFu);
    // The word holds an address whole, also above 4 GiB on 64-bit builds.
    int record = 0;
    FrameSetUserData(frame, reinterpret_cast<uintptr_t>(&record));
    EXPECT_EQ(reinterpret_cast<int*>(FrameGetUserData(frame)), &record);
    if constexpr (sizeof(uintptr_t) == 8) {
        FrameSetUserData(frame, uintptr_t(0x1234567800000009ull));
        EXPECT_EQ(FrameGetUserData(frame), uintptr_t(0x1234567800000009ull));
    }

    bool destroyingSeen = false;
    // The question has to be asked from inside the destroy message, while the id can still be
    // looked up.
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId == FRAME_MSG_DESTROY)
            destroyingSeen = FrameIsDestroying(hdr->frameId);
    };
    EXPECT_FALSE(FrameIsDestroying(frame));
    FrameDestroy(frame);
    EXPECT_TRUE(destroyingSeen);
    // Until its decode arrives a title reads empty; so does a hotkey text never set.
    static const FrameNonClientDecoder pending = {
        [](const char16_t*, TextDecodeResultProc, uintptr_t) -> TextDecodeRec* { return nullptr; },
        [](TextDecodeResultProc, uintptr_t) {}};
    // This decoder returns no record and never calls back, so the title stays undecoded for as
    // long as the frame lives.
    FrameNonClientSetDecoder(&pending);
    FrameId titled = MakeG(0);
    FrameSetTitle(titled, u"\x7F01");
    EXPECT_EQ(std::u16string(FrameGetTitle(titled)), u"");
    EXPECT_EQ(std::u16string(FrameGetHotkeyText(titled)), u"");
    // Destroyed while the decoder is still installed, so that anything the frame asks of it on the
    // way out reaches the one that took the title.
    FrameDestroy(titled);
    FrameNonClientSetDecoder(nullptr);
}

std::vector<Frame*> FrameApiDrawList() {
    uint32_t count;
    // The call fills in `count`, and the pointers are copied out, so the result does not depend on
    // the cache's own array afterwards.
    Frame* const* list = FrameCacheGetDrawList(&count);
    return {list, list + count};
}

// Hides and shows add up, and surplus shows count too. Taking the sum as hides minus shows, the
// steps give 1, 2, 1, 0, -1, 0, 1, 0, and the UI is shown whenever the sum is not above 0. That is
// why the hide after the surplus show still leaves it visible.
TEST_F(FrameApiTest, UiHidesNestAndOnlyTheCrossingChangesWhatIsDrawn) {
    FrameId hideable = MakeAt(0, 0, 0, 10, 10);
    FrameId kept = MakeAt(0, 20, 0, 10, 10);
    // Frames hide with the UI by default; clearing that here makes `kept` the control that must
    // stay in the draw list at every step.
    FrameSetHideWithUi(kept, 0);
    FrameLayoutRun();
    auto drawn = [&](FrameId id) {
        std::vector<Frame*> list = FrameApiDrawList();
        return std::find(list.begin(), list.end(), F(id)) != list.end();
    };
    const struct {
        uint32_t show;
        bool uiShown;
    } steps[] = {{0, false}, {0, false}, {1, false}, {3, true}, {1, true}, {0, true}, {0, false}, {1, true}};
    EXPECT_TRUE(FrameIsUiShown());
    for (const auto& s : steps) {
        FrameShowUi(s.show);
        EXPECT_EQ(FrameIsUiShown(), s.uiShown);
        EXPECT_EQ(drawn(hideable), s.uiShown);
        EXPECT_TRUE(drawn(kept));
    }
}

TEST_F(FrameApiTest, OpacityAndFadesOutOfRangeStartNothing) {
    FrameId frame = MakeAt(0, 0, 0, 10, 10);
    FrameSetOpacity(frame, 0.25f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(frame), 0.25f);
    const struct {
        float source, target, seconds;
    } bad[] = {
        {0, 1.5f, 1}, {-0.1f, 1, 1}, {1.01f, 0, 1}, {0, -1, 1}, {0, 1, -1}, {NAN, 1, 1}, {0, NAN, 1}, {0, 1, NAN},
    };
    for (const auto& b : bad) {
        // With the from-source flag an accepted fade would set the opacity to the source at once,
        // so the unchanged 0.25 shows that the values were refused before anything was written.
        // NaN compares false with everything, so a range test has to be phrased to reject it.
        FrameFadeOpacity(frame, b.source, b.target, b.seconds, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
        EXPECT_FALSE(F(frame)->content.m_fadeLink.IsLinked()) << b.source << " " << b.target << " " << b.seconds;
        EXPECT_FLOAT_EQ(FrameGetOpacity(frame), 0.25f);
    }
    // A valid fade starts from its source, not from the current value: the opacity jumps from 0.25
    // to 1 before any time has passed.
    FrameFadeOpacity(frame, 1, 0, 2, FRAME_FADE_FROM_SOURCE);
    EXPECT_TRUE(F(frame)->content.m_fadeLink.IsLinked());
    EXPECT_FLOAT_EQ(FrameGetOpacity(frame), 1);
    EXPECT_FLOAT_EQ(F(frame)->content.m_fadeTarget, 0);
    FrameSetOpacity(frame, 0.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(frame), 0.5f); // its own value, mid-fade
    // A parent's opacity is not the frame's own.
    FrameId child = MakeAt(frame, 0, 0, 5, 5);
    EXPECT_FLOAT_EQ(FrameGetOpacity(child), 1);
}

TEST_F(FrameApiTest, AFocusThatDiesOfGoingOutOfSightEndsTheChange) {
    // Whatever makes the key focus invisible drops it, and the handler of that may
    // destroy the frame.
    const struct {
        const char* name;
        void (*act)(FrameId);
    } cases[] = {
        {"hidden", [](FrameId id) { FrameShow(id, 0); }},
        {"clipped out",
         [](FrameId id) {
             // Moving the frame alone does not drop the focus here; the layout run is what finds
             // it clipped out.
             FrameSetRect(id, {2000, 2000}, {10, 10});
             FrameLayoutRun();
         }},
        {"transparent", [](FrameId id) { FrameSetOpacity(id, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId id = MakeAt(0, 10, 10, 10, 10);
        FrameLayoutRun();
        ASSERT_EQ(FrameSetKeyFocus(id), 1);
        // A key-focus message with a null parameter tells the frame that it lost the focus.
        // Destroying the frame there pulls it away while the hide, layout or opacity call is still
        // working on it, so that call must cope with the id being dead when the handler returns.
        g_frameGeomHook = [id](const FrameMsgHdr* hdr, const void* param, void*) {
            if (hdr->msgId == FRAME_MSG_KEY_FOCUS && hdr->frameId == id && !param)
                FrameDestroy(id);
        };
        c.act(id);
        EXPECT_FALSE(FrameIsValid(id));
        EXPECT_EQ(FrameGetKeyFocus(), 0u);
        // Removed before the next round, as it is tied to an id that no longer exists.
        g_frameGeomHook = nullptr;
    }
}

// Entry points that accept any id, then the checks that stop the program (one of each kind).
TEST_F(FrameApiTest, ContractOfTheEntryPoints) {
    FrameId parent = MakeG(0, 7);
    FrameId child = MakeG(parent, 8);
    // Gives an id that was valid once, as opposed to 0 and 0x7FFFFFFF, which the test never got
    // from a frame.
    FrameId dead = MakeG(0);
    FrameDestroy(dead);
    EXPECT_FALSE(FrameIsValid(0));
    EXPECT_FALSE(FrameIsValid(dead));
    EXPECT_FALSE(FrameIsValid(0x7FFFFFFF));
    EXPECT_TRUE(FrameIsValid(child));
    FrameDestroy(dead); // ignored
    EXPECT_EQ(FrameGetChild(0, 7), parent);
    EXPECT_EQ(FrameGetChild(0, 99), 0u);
    EXPECT_FALSE(FrameIsAncestorOf(parent, 0));
    EXPECT_TRUE(FrameIsAncestorOf(parent, child));

    Rect2f margins{0, 0, 100, 50};
    FrameMarginsParams params{};
    // std::function, because most of the calls capture the ids and margins above. `text` is
    // matched as a regular expression, hence the escaped brackets, stars and dots.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* text;
    } deaths[] = {
        {"zero id", [] { FrameShow(0, 1); }, "frameId"},
        {"zero id, margins", [&] { FrameMarginsPlace(0, 5, &margins, nullptr); }, "frameId"},
        {"dead id", [&] { FrameEnable(dead, 0); }, "Validate\\(id\\)"},
        {"title", [&] { FrameSetTitle(child, nullptr); }, "encodedTitle"},
        {"hotkey", [&] { FrameSetHotkeyText(child, nullptr); }, "encodedHotkey"},
        {"opacity", [&] { FrameSetOpacity(child, 1.5f); }, "opacity <= 1"},
        {"edges", [&] { FrameMarginsShrink(1, FRAME_MARGINS_CENTER, &margins); }, "marginsFlags & EDGE_FLAGS"},
        {"no x", [&] { FrameMarginsPlace(child, FRAME_MARGINS_BOTTOM, &margins, nullptr); },
         "No horizontal placement flags were specified\\."},
        {"no y", [&] { FrameMarginsPlace(child, FRAME_MARGINS_LEFT, &margins, nullptr); },
         "No vertical placement flags were specified\\."},
        {"mask",
         [&] {
             // This write happens in the death test's child process, so `params` is unchanged for
             // the cases that follow.
             params.inputMask = FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST;
             FrameMarginsPlace(child, 5, &margins, &params);
         },
         "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST"},
        {"inverted",
         [&] {
             // The left edge at 10 lies beyond the right edge at 0, while the vertical extent is
             // in order, so one bad axis is enough to be refused.
             Rect2f inverted{10, 0, 0, 10};
             FrameMarginsPlace(child, 5, &inverted, nullptr);
         },
         "MathRectIsValid\\(\\*margins\\)"},
        {"occupied", [&] { FrameMarginsMeasure(child, 5, &margins, nullptr, nullptr); }, "occupiedDims"},
    };
    for (const auto& d : deaths)
        EXPECT_DEATH(d.call(), d.text) << d.name;
}

} // namespace
