/*
 * Runs the Direct3D 9 debug overlay on a device shared by the whole suite. Debug mode 1 brings the
 * hud into being, and the tests then create a two-series graph through the core, feed it samples
 * and flush, so that the hud picks the changes up. Results are read back through the hud's test
 * accessors, the core's own toggle word or the back buffer pixels. The flush after a change
 * matters: the checks look at state that is expected to follow it.
 */
#include "Dx9TestDevice.h"
#include "Engine/Gr/Dx9/Dx9Overlay.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hud.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/GrTestFixture.h"
#include "support/DeviceSkip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

// The overlay on a real device under Wine, fed by the core's own graphs and debug mode.

namespace {

constexpr uint32_t HUD_TEST_CX = 800;
constexpr uint32_t HUD_TEST_CY = 600;

class Dx9OverlayHudTest : public GrTest {
protected:
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(HUD_TEST_CX, HUD_TEST_CY, false); }
    static void TearDownTestSuite() { Dx9TestCloseSuiteDevice(s_device); }
    void SetUp() override {
        GrTest::SetUp();
        // The skip leaves m_context null, but gtest still calls TearDown, which is why that tests
        // s_device again.
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        m_context = Dx9DdiTestGetContext(IGrDeviceResolve(s_device)->m_id);
        ASSERT_NE(m_context, nullptr);
        GrDeviceSetDebugMode(s_device, 1);
        GrDeviceFlush(s_device);
        ASSERT_NE(m_context->hud, nullptr);
    }
    void TearDown() override {
        if (s_device) {
            GrDeviceSetDebugMode(s_device, 0);
            GrDeviceFlush(s_device);
            GrDeviceEndFrame(s_device);
        }
        GrTest::TearDown();
    }
    // The id is kept in m_graphId, so ShowTestGraph and CoreToggles refer to the graph made last.
    HGrPerfGraph MakeGraph(float minimum, float maximum) {
        const char16_t* series[2] = {u"Frame", u"Draw"};
        const uint32_t colors[2] = {0xFFFF0000, 0xFF00FF00};
        const char16_t* toggles[3] = {u"Smooth", u"Peaks", u"Wide"};
        GrPerfRange range = {minimum, maximum};
        HGrPerfGraph graph = GrPerfGraphCreate(u"Test graph", 2, series, colors, &range, 3, toggles);
        m_graphId = IGrPerfGraphGetId(graph);
        return graph;
    }
    void Sample(HGrPerfGraph graph, float a, float b) {
        const float values[2] = {a, b};
        GrPerfGraphUpdate(graph, values);
        GrDeviceFlush(s_device);
    }
    // Pages until the test graph is the one shown.
    void ShowTestGraph() {
        // Eight steps at most, so a graph the hud never shows fails the assertion below instead of
        // looping forever.
        for (int i = 0; i < 8 && Dx9HudTestGetShown(m_context->hud) != m_graphId; ++i)
            Dx9HudSelect(m_context->hud, false);
        ASSERT_EQ(Dx9HudTestGetShown(m_context->hud), m_graphId);
    }
    // Asks the core rather than the hud, which proves that a key press reached the graph's owner.
    uint32_t CoreToggles() {
        const char16_t* title;
        uint32_t seriesCount, toggleCount, toggles = 0;
        const char16_t* const* names;
        const uint32_t* colors;
        const float* range;
        const char16_t* const* toggleNames;
        DdiPerfGraphGetData(m_graphId, &title, &seriesCount, &names, &colors, &range, &toggleCount,
                            &toggleNames, &toggles);
        return toggles;
    }

    static HGrDevice s_device;
    Dx9Context* m_context = nullptr;
    uint32_t m_graphId = 0;
};
HGrDevice Dx9OverlayHudTest::s_device = nullptr;

TEST_F(Dx9OverlayHudTest, SamplesLandOnTheRings) {
    HGrPerfGraph graph = MakeGraph(0, 100);
    Sample(graph, 50, 50); // makes the record; the rings come with the first layout
    uint32_t toggles = 0, position = 0, labels = 0;
    ASSERT_TRUE(Dx9HudTestGetGraph(m_context->hud, m_graphId, &toggles, &position, &labels));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(labels, 4u);
    ShowTestGraph();
    // This draw does the first layout. The sample sent before it is not on a ring, so the next two
    // take points 0 and 1.
    Dx9HudDraw(m_context);
    // Below the minimum at the bottom, above the maximum at the top.
    Sample(graph, -5, 150);
    Sample(graph, 50, 100);
    // The arguments are series, then point. The range 0 to 100 spans y 480 up to 120, so 50 gives
    // 480 - 360 * 0.5 = 300, while -5 and 150 are held at the ends.
    EXPECT_FLOAT_EQ(Dx9HudTestGetPointY(m_context->hud, m_graphId, 0, 0), 480.0f);
    EXPECT_FLOAT_EQ(Dx9HudTestGetPointY(m_context->hud, m_graphId, 1, 0), 120.0f);
    EXPECT_FLOAT_EQ(Dx9HudTestGetPointY(m_context->hud, m_graphId, 0, 1), 300.0f);
    EXPECT_FLOAT_EQ(Dx9HudTestGetPointY(m_context->hud, m_graphId, 1, 1), 120.0f);
    // Points not yet sampled stay at the bottom.
    EXPECT_FLOAT_EQ(Dx9HudTestGetPointY(m_context->hud, m_graphId, 0, 303), 480.0f);
    ASSERT_TRUE(Dx9HudTestGetGraph(m_context->hud, m_graphId, &toggles, &position, &labels));
    EXPECT_EQ(position, 2u);
    GrDeviceEndFrame(s_device);

    // Released with its handle: the record goes and another graph (or none) is shown.
    HandleClose(graph);
    GrDeviceFlush(s_device);
    EXPECT_FALSE(Dx9HudTestGetGraph(m_context->hud, m_graphId, &toggles, &position, &labels));
    EXPECT_NE(Dx9HudTestGetShown(m_context->hud), m_graphId);
    GrDeviceEndFrame(s_device);
}

TEST_F(Dx9OverlayHudTest, KeysFlipTheCoresToggles) {
    HGrPerfGraph graph = MakeGraph(0, 1);
    Sample(graph, 0, 0);
    ShowTestGraph();
    // Comparing by XOR with the starting value keeps the test independent of which toggles begin
    // set.
    const uint32_t before = CoreToggles();
    Dx9HudKey(m_context->hud, 'w');
    EXPECT_EQ(CoreToggles(), before ^ 1u);
    Dx9HudKey(m_context->hud, '0');
    EXPECT_EQ(CoreToggles(), before);
    // Keys act as hexadecimal digits here: '0' flips bit 0 and 'c' bit 12, though the graph names
    // just three toggles. 'w' shares bit 0, and '#' changes nothing.
    Dx9HudKey(m_context->hud, 'c');
    EXPECT_EQ(CoreToggles(), before ^ (1u << 12));
    Dx9HudKey(m_context->hud, '#');
    EXPECT_EQ(CoreToggles(), before ^ (1u << 12));
    HandleClose(graph);
    GrDeviceFlush(s_device);
    GrDeviceEndFrame(s_device);
}

TEST_F(Dx9OverlayHudTest, HidingKeepsTheOverlay) {
    // The pointer is kept to show that mode 2 hides this same hud instead of destroying and
    // remaking it.
    Dx9Hud* hud = m_context->hud;
    EXPECT_TRUE(Dx9HudTestIsVisible(hud));
    GrDeviceSetDebugMode(s_device, 2);
    GrDeviceFlush(s_device);
    EXPECT_EQ(m_context->hud, hud);
    EXPECT_FALSE(Dx9HudTestIsVisible(hud));
    GrDeviceSetDebugMode(s_device, 1);
    GrDeviceFlush(s_device);
    EXPECT_TRUE(Dx9HudTestIsVisible(hud));
    GrDeviceEndFrame(s_device);
}

TEST_F(Dx9OverlayHudTest, LabelsHoldWhiteText) {
    // Wine substitutes its own font for the named one: only some white texels are asked.
    const char16_t* texts[2] = {u"Frame time", u"100"};
    EXPECT_GT(Dx9HudTestRenderLabels(m_context, 2, texts), 20u);
    const char16_t* empty[1] = {u""};
    EXPECT_EQ(Dx9HudTestRenderLabels(m_context, 1, empty), 0u);
}

TEST_F(Dx9OverlayHudTest, GridIsDrawnOverTheFrame) {
    HGrPerfGraph graph = MakeGraph(0, 100);
    Sample(graph, 0, 0);
    // Without this the hud could be showing another graph, and the grid checked below would not be
    // this one's.
    ShowTestGraph();
    const uint32_t black = 0xFF000000;
    GrDeviceClear(s_device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &black);
    std::vector<uint32_t> pixels(HUD_TEST_CX * HUD_TEST_CY);
    ASSERT_TRUE(GrDeviceReadBackBuffer(s_device, GR_FORMAT_ARGB_8888, Coord2u{HUD_TEST_CX, HUD_TEST_CY},
                                       pixels.data()));
    // The first grid line lies at y 156, across x 4 to 612.
    auto grey = [&](uint32_t x, uint32_t y) { return (pixels[y * HUD_TEST_CX + x] & 0xFFFFFF) == 0x7F7F7F; };
    // Either row will do, which leaves room for rounding of the line to a pixel. Row 150 must stay
    // clear, so a filled area cannot pass for a line.
    EXPECT_TRUE(grey(300, 156) || grey(300, 155));
    EXPECT_FALSE(grey(300, 150));
    EXPECT_FALSE(grey(700, 156) && grey(700, 155) && grey(790, 156));
    HandleClose(graph);
    GrDeviceFlush(s_device);
    GrDeviceEndFrame(s_device);
}

} // namespace
