// The creation screen's body-scale panel: the rules (the height as a slider value, when
// the slider hides or follows the model, its geometry, the track's vertices, the sway)
// and the panel following a scripted model through hiding, small and large changes.
#include "UiCtlTest.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Ui/Char/CrBodyScale.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/UiPregame.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CrBodyScaleRules, HeightValueHidingAndFollowing) {
    const struct {
        uint32_t field;
        int32_t value;
    } values[] = {{0, 0}, {1, 1}, {7, 7}, {8, -8}, {15, -1}, {0x1F, -1}};
    for (const auto& v : values)
        EXPECT_EQ(CrBodyScaleValue(v.field), v.value) << v.field;

    const struct {
        float top, bottom;
        bool hidden;
    } hides[] = {
        {0, 0, true},       {0.5f, 0, false},      {0, 0.5f, false},   {0.2f, 1, false},
        {0.2f, 1.001f, true}, {-1, 0.5f, false},   {-1.001f, 0.5f, true},
    };
    for (const auto& h : hides)
        EXPECT_EQ(CrBodyScaleHidden(h.top, h.bottom), h.hidden) << h.top << " " << h.bottom;

    const struct {
        float last, bottom, opacity;
        bool follows;
    } follows[] = {
        {1, 1.09f, 1, false}, {1, 1.11f, 1, true}, {1, 0.91f, 1, false}, {1, 0.89f, 1, true},
        {0.5f, 0.5f, 0.19f, true}, {0.5f, 0.5f, 0.2f, false},
    };
    for (const auto& f : follows)
        EXPECT_EQ(CrBodyScaleFollows(f.last, f.bottom, f.opacity), f.follows)
            << f.last << " " << f.bottom << " " << f.opacity;
}

TEST(CrBodyScaleRules, SliderGeometryTrackAndSway) {
    // Model from 100 to 300 beside a 1024 wide root: h = 512.
    const CrBodyScalePlacement p = CrBodyScalePlace(100, 300, 1024);
    EXPECT_EQ(p.sliderPos.x, 0);
    EXPECT_EQ(p.sliderPos.y, 52);
    EXPECT_EQ(p.sliderSize.x, 512);
    EXPECT_EQ(p.sliderSize.y, 232);
    EXPECT_EQ(p.markerPos.x, 480);
    EXPECT_EQ(p.markerPos.y, 68);
    EXPECT_EQ(p.markerSize.x, 32);
    EXPECT_EQ(p.markerSize.y, 200);
    EXPECT_EQ(p.labelPos.x, 368);
    EXPECT_EQ(p.labelPos.y, 182);

    // Content 10..210 by 20..60: w = 200, e = 0.0025; the seam 87 before the right end.
    float v[CR_BODY_SCALE_TRACK_VERTICES][4];
    CrBodyScaleTrack({10, 20, 210, 60}, v);
    const float want[CR_BODY_SCALE_TRACK_VERTICES][4] = {
        {10, 20, 0.0025f, 0.015625f},      {10, 60, 0.0025f, 0.984375f},
        {123, 20, 0.8300781f, 0.015625f},  {123, 60, 0.8300781f, 0.984375f},
        {210, 20, 0.9975f, 0.015625f},     {210, 60, 0.9975f, 0.984375f},
    };
    for (uint32_t i = 0; i < CR_BODY_SCALE_TRACK_VERTICES; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(v[i][k], want[i][k], 1e-6) << i << " " << k;
    const uint16_t triangles[] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3};
    for (uint32_t i = 0; i < CR_BODY_SCALE_TRACK_INDICES; ++i)
        EXPECT_EQ(CR_BODY_SCALE_TRACK_TRIANGLES[i], triangles[i]) << i;

    // sin(5.737337 t) x 0.011021.
    EXPECT_EQ(CrBodyScaleSway(0), 0.0f);
    EXPECT_NEAR(CrBodyScaleSway(0.27378492f), 0.011021f, 1e-7);
    EXPECT_NEAR(CrBodyScaleSway(1), -0.0057214785f, 1e-7);
    EXPECT_NEAR(CrBodyScaleSway(2), -0.0097801489f, 1e-7);
}

std::vector<uint32_t> g_crBodyScaleSounds;
float g_crBodyScaleSpan[2];

const CrContextCalls s_crBodyScaleCalls = {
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

// The pregame frame: it answers the model's top and bottom from the script.
int CrBodyScaleModelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_PREGAME_MSG_GET_CREATE_SPAN && result) {
        static_cast<float*>(result)[0] = g_crBodyScaleSpan[0];
        static_cast<float*>(result)[1] = g_crBodyScaleSpan[1];
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

class CrBodyScaleTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        CrContextTestSetCalls(&s_crBodyScaleCalls);
        CrBodyScaleTestSetSoundProc([](uint32_t art) { g_crBodyScaleSounds.push_back(art); });
        g_crBodyScaleSounds.clear();
        m_model = FrameCreate(m_parent, 0, 1, CrBodyScaleModelProc, nullptr, nullptr);
        CrContextInit(&m_context, m_model);
        CrContextSetRoleplay(&m_context);
        CrContext* context = &m_context;
        m_panel = FrameCreate(m_parent, 0, 2, CrBodyScaleFrameProc, context, nullptr);
        // Wherever the form puts it, the panel takes the right half of the root.
        FrameSetRect(m_panel, {0, 0}, {100, 100});
        Update();
    }
    void TearDown() override {
        FrameDestroy(m_panel);
        FrameDestroy(m_model);
        CrBodyScaleTestSetSoundProc(nullptr);
        CrContextTestSetCalls(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        UiCtlTest::TearDown();
    }
    FrameId Slider() const { return FrameGetChild(m_panel, CR_BODY_SCALE_CHILD_SLIDER); }
    void Render(float top, float bottom, float dt = 0.1f) {
        g_crBodyScaleSpan[0] = top;
        g_crBodyScaleSpan[1] = bottom;
        const FrameRenderMsg render = {dt};
        FrameMsgBroadcast(FRAME_MSG_RENDER, &render, nullptr);
        Update(dt);
    }
    // Where the slider goes for the model's top and bottom, worked through the parent.
    CrBodyScalePlacement Expected(float top, float bottom) const {
        const float yt = FrameNormalizedToPoint(m_parent, {0, top}).y;
        const float yb = FrameNormalizedToPoint(m_parent, {0, bottom}).y;
        Coord2f root = {};
        FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
        return CrBodyScalePlace(yt, yb, root.x);
    }
    static Rect2f RectOf(FrameId id) {
        Coord2f position = {}, size = {};
        FrameGetClientGeometry(id, &position, &size, nullptr, nullptr);
        return {position.x, position.y, position.x + size.x, position.y + size.y};
    }
    CrBodyScaleView View() const {
        CrBodyScaleView view = {};
        EXPECT_TRUE(CrBodyScaleTestGet(m_panel, &view));
        return view;
    }

    CrContext m_context;
    FrameId m_model = 0, m_panel = 0;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};

TEST_F(CrBodyScaleTest, TheSliderFollowsTheModelHidesAndComesBack) {
    ASSERT_TRUE(Slider());
    const Rect2f panel = RectOf(m_panel);
    EXPECT_EQ(panel.x0, 512);
    EXPECT_EQ(panel.y0, 0);
    EXPECT_EQ(panel.x1, 1024);
    EXPECT_EQ(panel.y1, 768);
    EXPECT_EQ(View().lastBottom, 1.0f);
    Render(0.25f, 0.75f);
    const CrBodyScalePlacement first = Expected(0.25f, 0.75f);
    Rect2f r = RectOf(Slider());
    EXPECT_NEAR(r.x0, first.sliderPos.x, 0.5f);
    EXPECT_NEAR(r.y0, first.sliderPos.y, 0.5f);
    EXPECT_NEAR(r.y1 - r.y0, first.sliderSize.y, 0.5f);
    EXPECT_EQ(View().lastBottom, 0.75f);
    // The slider built its track when it painted and handed the panel a reference.
    EXPECT_TRUE(View().hasTrack);
    Render(0.25f, 0.75f, 1.5f);
    EXPECT_NEAR(FrameGetOpacity(Slider()), 1.0f, 1e-3);

    // 5 % taller: nothing moves.
    Render(0.25f, 0.7875f);
    EXPECT_EQ(View().lastBottom, 0.75f);
    EXPECT_NEAR(RectOf(Slider()).y1 - RectOf(Slider()).y0, first.sliderSize.y, 0.5f);
    // 20 % taller: it follows.
    Render(0.25f, 0.9f);
    EXPECT_EQ(View().lastBottom, 0.9f);
    EXPECT_NEAR(RectOf(Slider()).y1 - RectOf(Slider()).y0, Expected(0.25f, 0.9f).sliderSize.y,
                0.5f);

    // No model, then one out of range: the slider fades out and stays where it was.
    for (const auto& span : {std::pair{0.0f, 0.0f}, std::pair{0.25f, 1.5f}, std::pair{-2.0f, 0.5f}}) {
        Render(0.25f, 0.9f, 1.5f);
        Render(span.first, span.second, 1.5f);
        EXPECT_NEAR(FrameGetOpacity(Slider()), 0.0f, 1e-3) << span.first << " " << span.second;
        EXPECT_EQ(View().lastBottom, 0.9f);
        // Back: faded out, so it follows even a small change, and fades in.
        Render(0.25f, 0.9f, 1.5f);
        EXPECT_NEAR(FrameGetOpacity(Slider()), 1.0f, 1e-3);
    }
    // The animation time runs with the renders.
    EXPECT_GT(View().time, 10.0f);
}

TEST_F(CrBodyScaleTest, MovingTheSliderSetsTheHeight) {
    FrameNotifyParent(Slider(), CTL_SLIDER_NOTIFY_CHANGED, reinterpret_cast<const void*>(intptr_t(-3)),
                      nullptr);
    EXPECT_EQ(CrContextGetProperty(&m_context, CHAR_APPEARANCE_HEIGHT), 13u);
    EXPECT_EQ(g_crBodyScaleSounds, std::vector<uint32_t>{CR_BODY_SCALE_SOUND_MOVED});
    FrameNotifyParent(Slider(), CTL_SLIDER_NOTIFY_RELEASED, reinterpret_cast<const void*>(intptr_t(7)),
                      nullptr);
    EXPECT_EQ(CrContextGetProperty(&m_context, CHAR_APPEARANCE_HEIGHT), 7u);
    // The press itself changes nothing.
    FrameNotifyParent(Slider(), CTL_SLIDER_NOTIFY_PRESSED, reinterpret_cast<const void*>(intptr_t(2)),
                      nullptr);
    EXPECT_EQ(CrContextGetProperty(&m_context, CHAR_APPEARANCE_HEIGHT), 7u);
    EXPECT_EQ(g_crBodyScaleSounds.size(), 2u);
    // The slider shows the word's height, also after a change from elsewhere.
    uintptr_t value = 0;
    FrameSendMessage(Slider(), CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
    EXPECT_EQ(int32_t(value), 7);
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_HEIGHT, 0xA); // -6
    FrameSendMessage(Slider(), CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
    EXPECT_EQ(int32_t(value), -6);
}

} // namespace
