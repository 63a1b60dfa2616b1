// The creation screen's state bar: how each state frames the model (and the latch that
// keeps the later framing), the markers' labels, clicks that jump to a state, the markers'
// size and placement, and what each marker paints for states behind, at and after the
// current one.
#include "UiCtlTest.h"

#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrState.h"
#include "Kv/Ui/UiPregame.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Needs no frames: both functions are called directly, with the latch held by the test.
TEST(CrStateRules, FramingFollowsTheStateAndKeepsTheLaterFraming) {
    // A state to enter and the framing expected, given the latch as the steps before it left it.
    struct Step {
        uint32_t state;
        uint32_t framing;
    };
    // In the first walk state 0 gives 0 at the start, but 3 once state 4 has been entered. States
    // 3, 4 and 5 still give their own framing afterwards, so the latch changes the answer for the
    // early states alone.
    const std::vector<std::vector<Step>> walks = {
        // Before any later state: 0; the body 1, the appearance 2, the name 3.
        {{0, 0}, {1, 0}, {2, 0}, {4, 1}, {0, 3}, {3, 2}, {5, 3}, {2, 3}},
        // Seen the appearance, back to the profession: 3, not 0.
        {{3, 2}, {1, 3}},
        {{5, 3}, {0, 3}},
        // A state outside the bar sets nothing.
        {{6, 0}, {1, 0}},
    };
    // The latch starts at 0 for each walk and is carried through its steps, so the order of the
    // steps matters.
    for (size_t w = 0; w < walks.size(); ++w) {
        uint32_t latch = 0;
        for (const Step& step : walks[w])
            EXPECT_EQ(CrStateFraming(step.state, &latch), step.framing)
                << "walk " << w << " state " << step.state;
    }
    // The loop runs one past the last state, and that extra index must give text 0.
    const uint32_t labels[] = {348, 349, 351, 346, 347, 350, 0};
    for (uint32_t s = 0; s <= CREATE_STATES; ++s)
        EXPECT_EQ(CrStateLabelText(s), labels[s]) << s;
}

// The art ids handed to the sound call, in order. Like the framings below, they are filled by
// plain functions and so live outside the fixture.
std::vector<uint32_t> g_crStateSounds;
// The framings sent to the model frame, oldest first; the tests mostly look at the last one.
std::vector<uint32_t> g_crStateFramings;

// The broadcast in the first entry carries a change of state from the context to the bar. Without
// it the bar would not hear of CrContextSetState.
const CrContextCalls s_crStateCalls = {
    [](uint32_t msgId, uintptr_t data) {
        FrameBroadcast(msgId, reinterpret_cast<const void*>(data), nullptr);
    },
    [] { return 100000u; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) { return 9u; },
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
};

// The pregame frame as the bar sees it: it only hears the framing.
int CrStateModelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The framing travels in the pointer value itself, so it is converted and must not be
    // dereferenced.
    if (hdr->msgId == UI_PREGAME_MSG_SET_CAMERA_MODE)
        g_crStateFramings.push_back(uint32_t(reinterpret_cast<uintptr_t>(param)));
    return FrameDefProc(hdr, param, result);
}

class CrStateTest : public UiCtlTest {
protected:
    // The model frame must exist before CrContextInit, which takes its id. The recordings are
    // emptied before the bar is created, because the framing sent at the start is itself checked.
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        CrContextTestSetCalls(&s_crStateCalls);
        CrStateTestSetSoundProc([](uint32_t art) { g_crStateSounds.push_back(art); });
        g_crStateSounds.clear();
        g_crStateFramings.clear();
        m_model = FrameCreate(m_parent, 0, 1, CrStateModelProc, nullptr, nullptr);
        CrContextInit(&m_context, m_model);
        CrContextSetRoleplay(&m_context);
        CrContext* context = &m_context;
        // The bar keeps working with the fixture's context through this pointer, so a test can
        // change the state from outside and watch the bar follow.
        m_bar = FrameCreate(m_parent, 0, 2, CrStateFrameProc, context, nullptr);
        FrameSetRect(m_bar, {0, 0}, {600, 64});
        Update();
    }
    // The bar goes before the model frame that receives its framings, and both go before the sound
    // and context calls are taken away.
    void TearDown() override {
        FrameDestroy(m_bar);
        FrameDestroy(m_model);
        CrStateTestSetSoundProc(nullptr);
        CrContextTestSetCalls(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        UiCtlTest::TearDown();
    }
    // A marker's child code is also the state it stands for.
    FrameId Marker(uint32_t i) const { return FrameGetChild(m_bar, int32_t(i)); }
    static FrameId Label(FrameId marker) {
        return FrameGetChild(marker, CR_STATE_MARKER_CHILD_LABEL);
    }
    // Sends the notice straight to the marker's parent, with no hit test, so the marker's position
    // plays no part. The button mask is made from the button: 0 gives 1, 1 gives 2.
    void Click(uint32_t i, int32_t button) {
        // As the frame system tells a pressed frame's parent.
        FrameMouseMsg mouse = {button, 0, 5, 5, 1, 1u << button, 0};
        uint32_t result = 0;
        FrameMsgNotify(FrameFromId(Marker(i)), FRAME_NOTIFY_MOUSE_DOWN, &mouse, &result);
        Update();
    }
    // Turns position and size into corners. The position is relative to the parent, so a label's
    // rectangle is measured inside its marker and a marker's inside the bar.
    static Rect2f RectOf(FrameId id) {
        Coord2f position = {}, size = {};
        FrameGetClientGeometry(id, &position, &size, nullptr, nullptr);
        return {position.x, position.y, position.x + size.x, position.y + size.y};
    }

    CrContext m_context;
    FrameId m_model = 0, m_bar = 0;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};

TEST_F(CrStateTest, AClickJumpsToTheMarkersStateAndTheMarkersFollow) {
    ASSERT_EQ(CrContextGetState(&m_context), CHAR_CREATE_STATE_CHAPTER_SELECTION);
    EXPECT_EQ(FrameGetLayer(m_bar), CR_STATE_LAYER);
    // This marker exists and the next does not, which fixes the number of markers.
    ASSERT_FALSE(Marker(CR_STATE_MARKERS - 1) == 0);
    EXPECT_FALSE(Marker(CR_STATE_MARKERS));
    // Exactly one framing is sent while the bar starts up.
    EXPECT_EQ(g_crStateFramings, std::vector<uint32_t>{0});
    for (uint32_t i = 0; i < CR_STATE_MARKERS; ++i) {
        CrStateMarkerView view = {};
        ASSERT_TRUE(CrStateMarkerTestGet(Marker(i), &view));
        EXPECT_EQ(view.state, i);
        EXPECT_EQ(view.current, 0u);
        // The labels exist for all markers, but just the current state's is shown.
        EXPECT_EQ(FrameIsShown(Label(Marker(i))), i == 0) << i;
        // The coded text is compared, not the decoded one, so the test does not depend on what the
        // text id reads as.
        TArray<char16_t> coded;
        FrameSendMessage(Label(Marker(i)), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(CrStateLabelText(i))))
            << i;
    }
    // Only the left button jumps; the Name marker from the chapter state goes straight on.
    Click(CHAR_CREATE_STATE_NAME, 1);
    // Button 1 leaves the state alone and makes no sound either.
    EXPECT_EQ(CrContextGetState(&m_context), CHAR_CREATE_STATE_CHAPTER_SELECTION);
    EXPECT_TRUE(g_crStateSounds.empty());
    Click(CHAR_CREATE_STATE_NAME, 0);
    EXPECT_EQ(CrContextGetState(&m_context), CHAR_CREATE_STATE_NAME);
    EXPECT_EQ(g_crStateSounds, std::vector<uint32_t>{CR_STATE_SOUND_CLICK});
    ASSERT_FALSE(g_crStateFramings.empty());
    EXPECT_EQ(g_crStateFramings.back(), 3u);
    for (uint32_t i = 0; i < CR_STATE_MARKERS; ++i) {
        CrStateMarkerView view = {};
        ASSERT_TRUE(CrStateMarkerTestGet(Marker(i), &view));
        EXPECT_EQ(view.current, CHAR_CREATE_STATE_NAME) << i;
        EXPECT_EQ(FrameIsShown(Label(Marker(i))), i == CHAR_CREATE_STATE_NAME) << i;
    }
    // A change of state from elsewhere reaches the bar too; the latch holds.
    g_crStateFramings.clear();
    // The recording was just emptied, so the last framing belongs to this change. With a fresh
    // latch the profession would give 0; here it gives 3 because the name state came first.
    CrContextSetState(&m_context, CHAR_CREATE_STATE_PROFESSION);
    Update();
    ASSERT_FALSE(g_crStateFramings.empty());
    EXPECT_EQ(g_crStateFramings.back(), 3u);
    CrStateMarkerView view = {};
    // One marker that is neither the old nor the new current state is enough to show that the news
    // reaches the others.
    ASSERT_TRUE(CrStateMarkerTestGet(Marker(4), &view));
    EXPECT_EQ(view.current, CHAR_CREATE_STATE_PROFESSION);
}

TEST_F(CrStateTest, MarkersSitSideBySideAndPaintWhereThePlayerIs) {
    CrContextSetState(&m_context, CHAR_CREATE_STATE_SEX);
    const FrameId current = Marker(CHAR_CREATE_STATE_SEX);
    // Every label has a text: only the current marker's counts.
    for (uint32_t i = 0; i < CR_STATE_MARKERS; ++i)
        CtlTextSetText(Label(Marker(i)), u"Sex");
    // The new texts change the label widths, so the layout has to run before anything is measured.
    Update();
    const float labelWidth = FrameMeasure(Label(current), {600, 64}).x;
    // With a width of 0 the current marker would be as wide as the others, and the checks below
    // would prove nothing.
    ASSERT_GT(labelWidth, 0.0f);
    // 32 x 32 each, the current one wider by its label; centred in the 600 wide bar.
    float x = (600 - (6 * 32 + labelWidth)) / 2;
    // With a label 40 wide the row is 6 * 32 + 40 = 232 wide and starts at (600 - 232) / 2 = 184.
    // Markers 0 and 1 then sit at 184 and 216, marker 2 at 248 with a width of 72, and marker 3 at
    // 320.
    for (uint32_t i = 0; i < CR_STATE_MARKERS; ++i) {
        const float w = 32 + (i == CHAR_CREATE_STATE_SEX ? labelWidth : 0);
        EXPECT_EQ(FrameMeasure(Marker(i), {600, 64}).x, w) << i;
        EXPECT_EQ(FrameMeasure(Marker(i), {600, 64}).y, 32.0f) << i;
        const Rect2f r = RectOf(Marker(i));
        EXPECT_NEAR(r.x0, x, 0.5f) << i;
        EXPECT_NEAR(r.y0, 0.0f, 0.5f) << i;
        EXPECT_NEAR(r.x1 - r.x0, w, 0.5f) << i;
        x += w;
    }
    // The label sits centred, 9 above the middle of the image row.
    const Rect2f label = RectOf(Label(current));
    const Rect2f marker = RectOf(current);
    // Both sides are relative to the marker, so its place in the bar does not enter here.
    EXPECT_NEAR(label.x0, ((marker.x1 - marker.x0) - labelWidth) / 2, 0.5f);
    EXPECT_NEAR(label.y0, 9.0f, 0.5f);

    // What a marker should paint: whether it has the strip, and its images in paint order. Markers
    // 0 and 1 are behind the current state, 2 is at it, 3 and 5 are after it.
    struct Want {
        uint32_t marker;
        bool strip;
        std::vector<uint32_t> images;
    } wants[] = {
        {0, false, {CR_STATE_IMAGE_MARKER, CR_STATE_IMAGE_DONE}},
        {1, false, {CR_STATE_IMAGE_MARKER, CR_STATE_IMAGE_DONE}},
        {2, true, {CR_STATE_IMAGE_MARKER}},
        {3, false, {CR_STATE_IMAGE_MARKER}},
        {5, false, {CR_STATE_IMAGE_MARKER}},
    };
    for (const Want& want : wants) {
        const FrameId id = Marker(want.marker);
        const Rect2f r = RectOf(id);
        const float w = r.x1 - r.x0, h = r.y1 - r.y0;
        bool strip = false;
        std::vector<uint32_t> images;
        for (const UiCtlTestRecord& rec : Paint(id)) {
            // Painting a marker can also record other frames, such as its label; those records are
            // not the marker's own.
            if (rec.frameId != id)
                continue;
            if (rec.kind == UI_CTL_CONTENT_ART && rec.art == CR_STATE_STRIP_ART) {
                strip = true;
                // The strip follows the label, not the marker: for a label 40 wide it is 56 wide
                // inside a marker of 72.
                EXPECT_NEAR(rec.rect.x1 - rec.rect.x0, labelWidth + 16, 0.01f);
                EXPECT_NEAR(rec.rect.y1 - rec.rect.y0, h, 0.01f);
            }
            if (rec.kind == UI_CTL_CONTENT_IMAGE) {
                EXPECT_EQ(rec.art, CR_STATE_IMAGES_ART);
                // The image stays 32 wide and is centred: it starts at 0 in a plain marker and at
                // 20 in one 72 wide.
                EXPECT_NEAR(rec.rect.x0, (w - 32) / 2, 0.01f);
                EXPECT_NEAR(rec.rect.y0, (h - 32) / 2, 0.01f);
                EXPECT_NEAR(rec.rect.x1 - rec.rect.x0, 32.0f, 0.01f);
                images.push_back(rec.index);
            }
        }
        EXPECT_EQ(strip, want.strip) << want.marker;
        // The order counts too: the done image has to come after the marker image, so that it lies
        // on top.
        EXPECT_EQ(images, want.images) << want.marker;
    }
}

} // namespace
