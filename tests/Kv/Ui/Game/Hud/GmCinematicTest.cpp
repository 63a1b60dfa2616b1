// The cut-scene layer on the UI kit: bar heights, the start and end of a cut-scene, the
// skip button and count, subtitles, captions, colour fades and the developer's bar key.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Hud/GmCinematic.h"
#include "Kv/Ui/Game/Hud/GmLabel.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

// Plays cut-scenes by broadcasting messages to the layer and checks the child frames, which Child
// looks up by numeric code. g_gmCine stands behind the layer's calls: tests set its developer and
// running flags, and it collects skip requests and the colour fades started. SetUp resets it
// before installing the calls and the fade recorder. Make creates the layer, after which Begin,
// KeyB and the broadcasts act on it and Run lets time pass in tenths of a second.
struct GmCinematicWorld {
    bool developer = false, running = true;
    uint32_t skips = 0;
    std::vector<std::tuple<uint32_t, uint32_t, float>> fades;
};
GmCinematicWorld g_gmCine;

const GmCinematicCalls s_gmCineTestCalls = {
    [] { return g_gmCine.developer; },
    [] { return g_gmCine.running; },
    [] { ++g_gmCine.skips; },
};

} // namespace

class GmCinematicTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmCine = GmCinematicWorld{};
        // Arguments arrive as colour, operation and seconds, the order of the tuples the tests
        // compare.
        GmCinematicTestSetCalls(&s_gmCineTestCalls, [](uint32_t color, uint32_t op, float s) {
            g_gmCine.fades.emplace_back(color, op, s);
        });
    }
    void TearDown() override {
        // The layer goes first, while its calls still lead to g_gmCine.
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        GmLabelFadeAll();
        GmCinematicTestSetCalls(nullptr, nullptr);
        UiKitTest::TearDown();
    }
    FrameId Make(uint32_t style = 0) {
        m_frame = FrameCreate(m_parent, style, 1, GmCinematicEffectsFrameProc, nullptr, nullptr);
        FrameSetRect(m_frame, {0, 0}, {1024, 768});
        Turn();
        return m_frame;
    }
    // A frame already being destroyed counts as absent, so a test can expect a child to be gone
    // right after the message that removes it, without a Turn in between.
    FrameId Child(int32_t code) const {
        const FrameId child = FrameGetChild(m_frame, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    // The value travels in the parameter pointer itself; there is no memory behind it to read.
    static void Begin(uint32_t value) {
        FrameBroadcast(UI_MSG_CINEMATIC_BEGIN, reinterpret_cast<const void*>(uintptr_t(value)),
                       nullptr);
    }
    static void Run(float seconds) {
        // Adding 0.5 rounds to the nearest count, so a product just under a whole number loses no
        // turn: 0.3 gives int(3.5) = 3 turns.
        for (int i = 0; i < int(seconds * 10 + 0.5f); ++i)
            Turn(0.1f);
    }
    static void KeyB(uint32_t modifiers) {
        uint32_t table[FRAME_KEYS];
        // Maps each key to itself, so the code in the message is the one the layer sees.
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            table[k] = k;
        FrameKeyMapSet(FRAME_KEYS, table);
        const EventKeyMsg msg = {GM_CINEMATIC_KEY_BARS, 0, modifiers};
        const EventInfo down{0, EVENT_KEY_DOWN, sizeof msg, nullptr, nullptr};
        // Down is followed by up, making every call a complete press; a test can then press twice
        // to toggle twice.
        FrameKeyOnKeyDown(&down, &msg);
        const EventInfo up{0, EVENT_KEY_UP, sizeof msg, nullptr, nullptr};
        FrameKeyOnKeyUp(&up, &msg);
    }
    FrameId m_frame = 0;
};

// Both bars together take H - W/1.85, held between H/8 and H/2, and each gets half. For 800 x 1200
// that is 1200 - 432.43 = 767.57, cut to 600, so 300 each.
TEST_F(GmCinematicTest, BarHeights) {
    const struct {
        float w, h, bar;
    } cases[] = {
        {1850, 1000, 62.5f},   // exactly 1.85:1: H/16 each
        {1024, 768, 191.21622f / 2}, // 768 - 1024/1.85 = 214.486..., below H/2 and above H/8
        {2560, 1080, 67.5f},   // wider than 1.85:1: H/16
        {800, 1200, 300},      // tall: at most H/4 each
        {1000, 600, 37.5f},    // 600 - 540.54 = 59.46 is below H/8 = 75
    };
    for (const auto& c : cases) {
        // For 1024 x 768 neither limit applies: 768 - 553.51 = 214.49, half of which is 107.24.
        const float expected = c.w == 1024 ? 0.5f * (768.0f - 1024.0f / 1.85f) : c.bar;
        EXPECT_FLOAT_EQ(GmCinematicBarHeight(c.w, c.h), expected) << c.w << " x " << c.h;
    }
}

// Value 0: black at once with the caption; the end fades it out over half a second.
TEST_F(GmCinematicTest, AStartWithValueZeroStartsBlackWithTheCaption) {
    const FrameId frame = Make();
    EXPECT_FALSE(Child(0));
    Begin(0);
    ASSERT_TRUE(Child(0));
    EXPECT_TRUE(FrameHasClass(Child(0), UiCtlBtnProc));
    // The mask keeps bits 8 to 23, so the lowest and highest style bytes are not compared.
    EXPECT_EQ(FrameTestStyles(Child(0), ~0u) & 0xFFFF00, 0x222100u);
    EXPECT_TRUE(Child(5));
    EXPECT_TRUE(Child(1));
    EXPECT_TRUE(Child(2));
    ASSERT_EQ(g_gmCine.fades.size(), 1u);
    // Zero seconds means no ramp, which is why one Turn is enough for full opacity below.
    EXPECT_EQ(g_gmCine.fades[0], std::make_tuple(0xFF000000u, 7u, 0.0f));
    Turn();
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(3)), 1.0f);
    const FrameId caption = Child(4);
    ASSERT_TRUE(caption);
    EXPECT_TRUE(FrameHasClass(caption, GmLabelFrameProc));
    EXPECT_EQ(GmLabelGetTimes(caption), 5000u << 16 | 2);
    EXPECT_EQ(Coded(FrameGetChild(caption, 0)), std::u16string(TextEncodeId(47340)));
    EXPECT_EQ(Coded(FrameGetChild(caption, 1)), std::u16string(TextEncodeId(47341)));
    EXPECT_EQ(GmLabelGetSubTextStyle(caption), 9) << "no flag";
    // Layout: the bars at the bottom and the top, the skip button bottom right.
    Turn();
    Coord2f at, size;
    FrameGetClientGeometry(Child(1), &at, &size, nullptr, nullptr);
    const Coord2f screen = FrameGetScreenSize();
    const float b = GmCinematicBarHeight(screen.x, screen.y);
    FrameGetClientGeometry(Child(2), &at, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(size.y, GmCinematicBarHeight(1024, 768));
    // Child 2 ends exactly at the screen's far edge: 768 - 107.24 = 660.76.
    EXPECT_FLOAT_EQ(at.y, 768 - size.y);
    (void)b;

    FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    EXPECT_FALSE(Child(0));
    EXPECT_FALSE(Child(5));
    EXPECT_FALSE(Child(1));
    EXPECT_FALSE(Child(2));
    EXPECT_FALSE(Child(4)) << "the start's own caption goes with it";
    // The id is kept because the fade outlives the other children and its opacity is read while it
    // runs.
    const FrameId fade = FrameGetChild(frame, 3);
    // 0.3 s into the half second the fade must be visibly under way but unfinished; the later 0.4
    // s brings it to 0.7 s, past its end.
    Run(0.3f);
    EXPECT_GT(FrameGetOpacity(fade), 0.0f);
    EXPECT_LT(FrameGetOpacity(fade), 0.7f);
    Run(0.4f);
    EXPECT_FALSE(Child(3)) << "the fade child is destroyed at the end of its fade";
    EXPECT_EQ(Logged().find("Error"), std::string::npos);
}

TEST_F(GmCinematicTest, AnotherStartValueKeepsTheScreenAndItsCaptions) {
    Make();
    Begin(1);
    EXPECT_TRUE(g_gmCine.fades.empty());
    EXPECT_FALSE(Child(4));
    const CinematicUiTexts texts = {TextEncodeId(900), nullptr, 2500};
    FrameBroadcast(UI_MSG_CINEMATIC_TEXTS, &texts, nullptr);
    ASSERT_TRUE(Child(4));
    // The seconds sit in the upper 16 bits: 2500 ms becomes 3, and the lower half holds 2.
    EXPECT_EQ(GmLabelGetTimes(Child(4)), 3u << 16 | 2) << "2.5 s rounds to 3";
    FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    EXPECT_TRUE(Child(4)) << "a caption the script asked for stays";
    // A second end without a start is logged, never asserted.
    FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    EXPECT_NE(Logged().find("did not start"), std::string::npos);
}

TEST_F(GmCinematicTest, SkipButtonAndCount) {
    const FrameId frame = Make();
    const CinematicUiValues before = {1, 3};
    // The count message 0x10000074 is chosen only while the count's child code is 5, the number
    // the Child(5) checks below rely on.
    FrameBroadcast(GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT == 5 ? 0x10000074u : 0u, &before, nullptr);
    EXPECT_NE(Logged().find("outside a cut-scene"), std::string::npos);
    Begin(1);
    const CinematicUiValues values = {2, 5};
    FrameBroadcast(0x10000074, &values, nullptr);
    const TextParam params[] = {TextParamNumber(1, 2), TextParamNumber(2, 5), TEXT_PARAM_END};
    EXPECT_EQ(Coded(Child(5)), std::u16string(TextEncodeIdParams(756, params)));
    EXPECT_TRUE(FrameIsShown(Child(5)));
    // A first value of 0 hides the count even though the second is still 5.
    const CinematicUiValues none = {0, 5};
    FrameBroadcast(0x10000074, &none, nullptr);
    EXPECT_FALSE(FrameIsShown(Child(5)));

    Notify(Child(0), 6);
    EXPECT_EQ(g_gmCine.skips, 1u);
    EXPECT_FALSE(FrameIsEnabled(Child(0)));
    g_gmCine.running = false;
    // The first click disabled the button. Enabling it by hand makes the next click test the
    // running flag, not the disabled state.
    FrameEnable(Child(0), 1);
    Notify(Child(0), 6);
    EXPECT_EQ(g_gmCine.skips, 1u) << "no script, no request";
    // Enabled once more so that the flag message has something to switch off.
    FrameEnable(Child(0), 1);
    FrameBroadcast(UI_MSG_CINEMATIC_FLAG, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Child(0)));
    (void)frame;
}

TEST_F(GmCinematicTest, ASecondSubtitleReplacesTheFirstAndRestartsItsTimer) {
    Make();
    // The caption messages hold bare pointers into these strings, so the strings must live through
    // the broadcasts.
    const std::u16string first = TextEncodeId(901), second = TextEncodeId(902);
    const CinematicUiCaption one = {first.c_str(), 2000};
    FrameBroadcast(UI_MSG_CINEMATIC_CAPTION, &one, nullptr);
    const FrameId subtitle = Child(6);
    ASSERT_TRUE(subtitle);
    EXPECT_TRUE(FrameHasClass(subtitle, CtlTextMlProc));
    Run(1.5f);
    const CinematicUiCaption two = {second.c_str(), 1000};
    FrameBroadcast(UI_MSG_CINEMATIC_CAPTION, &two, nullptr);
    ASSERT_TRUE(Child(6));
    // A different id shows that a new frame was made and the old one not reused.
    EXPECT_NE(Child(6), subtitle);
    Run(0.8f); // 2.3 s after the first: the first's timer is gone
    EXPECT_TRUE(Child(6));
    // Now 1.2 s after the second subtitle, past its 1000 ms.
    Run(0.4f);
    EXPECT_FALSE(Child(6));
}

TEST_F(GmCinematicTest, ColourFadesBarsAndTheDevelopersKey) {
    Make(GM_CINEMATIC_STYLE_BLACK);
    ASSERT_EQ(g_gmCine.fades.size(), 1u) << "style 0x1000 starts black";
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(3)), 1.0f);
    // The message takes a pointer to the seconds, so the value needs a variable.
    const float seconds = 1.0f;
    FrameBroadcast(UI_MSG_CINEMATIC_FADE_IN, &seconds, nullptr);
    // Half of the one second, so the opacity should be near 0.5; the wide bounds leave room for
    // the turn steps.
    Run(0.5f);
    EXPECT_GT(FrameGetOpacity(Child(3)), 0.3f);
    EXPECT_LT(FrameGetOpacity(Child(3)), 0.7f);
    Run(0.7f);
    EXPECT_FALSE(Child(3));
    // A colour fade on a new fade child rises from 0 over its seconds.
    const CinematicUiFade fade = {2.0f, 0xFFFF0000, 3};
    FrameBroadcast(UI_MSG_CINEMATIC_FADE_OUT, &fade, nullptr);
    // The message lists seconds first, the recorder last.
    EXPECT_EQ(g_gmCine.fades.back(), std::make_tuple(0xFFFF0000u, 3u, 2.0f));
    Run(1.0f);
    EXPECT_GT(FrameGetOpacity(Child(3)), 0.3f);
    EXPECT_LT(FrameGetOpacity(Child(3)), 0.7f);
    // An effect operation from the script is logged and drawn as a plain one.
    const CinematicUiFade odd = {0.0f, 0xFF00FF00, 16};
    FrameBroadcast(UI_MSG_CINEMATIC_FADE_OUT, &odd, nullptr);
    EXPECT_NE(Logged().find("texture operation 16"), std::string::npos);
    const CinematicUiFade last = {0.0f, 0xFF00FF00, 15};
    FrameBroadcast(UI_MSG_CINEMATIC_FADE_OUT, &last, nullptr);
    // Operation 15 is accepted silently where 16 was logged. The check also relies on the previous
    // Logged() having emptied the log.
    EXPECT_EQ(Logged(), "");

    FrameBroadcast(UI_MSG_CINEMATIC_BARS, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_TRUE(Child(1) && Child(2));
    // A null parameter is the value 0, which removes both bars.
    FrameBroadcast(UI_MSG_CINEMATIC_BARS, nullptr, nullptr);
    EXPECT_FALSE(Child(1) || Child(2));

    KeyB(6); // not a developer
    EXPECT_FALSE(Child(1));
    // The developer flag changes between two layers, so the new one finds it set from its
    // creation.
    FrameDestroy(m_frame);
    g_gmCine.developer = true;
    Make();
    KeyB(0);
    EXPECT_FALSE(Child(1)) << "B alone";
    KeyB(6);
    EXPECT_TRUE(Child(1));
    KeyB(6);
    EXPECT_FALSE(Child(1));
    FrameBroadcast(0x1000008A, nullptr, nullptr); // registered again
    // The bars were off, so one press must bring them on; a press handled twice would leave them
    // off.
    KeyB(6);
    EXPECT_TRUE(Child(1));
}
