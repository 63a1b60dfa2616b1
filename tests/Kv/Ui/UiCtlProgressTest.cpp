// The progress skins: the fill strip's geometry, blends and springs, and each skin's
// layers on the recording back end.
#include "UiCtlTest.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"

#include <gtest/gtest.h>

namespace {

// The action bar's fill: image 256 wide, edge columns 180..186, texture 0..1.
UiCtlProgressFillSource ProgressActionSource() {
    // Clearing the struct first leaves no field undefined if the source has more of them than are
    // set below.
    UiCtlProgressFillSource s = {};
    s.uL = 0;
    s.vT = 0;
    s.uR = 1;
    s.vB = 1;
    s.width = 256;
    s.height = 16;
    s.edgeStart = 180;
    s.edgeEnd = 186;
    return s;
}

// Reduces a strip to one x per top and bottom pair, checking on the way that both vertices share
// that x and that the top one comes first. The y values 20 and 4 are fixed here, so every bar
// passed in must span y 4 to 20.
std::vector<float> ProgressStripXs(const UiCtlProgressStrip& strip) {
    std::vector<float> xs;
    for (uint32_t i = 0; i < strip.vertexCount; i += 2) {
        EXPECT_EQ(strip.vertices[i].x, strip.vertices[i + 1].x) << "pairs share x";
        EXPECT_EQ(strip.vertices[i].y, 20) << "top first";
        EXPECT_EQ(strip.vertices[i + 1].y, 4);
        xs.push_back(strip.vertices[i].x);
    }
    return xs;
}

} // namespace

TEST(UiCtlProgressMathTest, SmoothStepAndColourBlend) {
    EXPECT_EQ(UiCtlProgressSmoothStep(0, 0.5f), 1);
    EXPECT_EQ(UiCtlProgressSmoothStep(0.5f, 0.5f), 0);
    // The curve is s * s * (3 - 2s) with s = 1 - time / duration, so it falls from 1 to 0. Half
    // way, s = 0.5 gives 0.25 * 2 = 0.5.
    EXPECT_FLOAT_EQ(UiCtlProgressSmoothStep(0.25f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(UiCtlProgressSmoothStep(0.1f, 0.5f), 0.896f); // s = 0.8
    // A duration of zero or less gives 1 whatever the time is, which avoids a division by zero.
    EXPECT_EQ(UiCtlProgressSmoothStep(5, 0), 1);
    EXPECT_EQ(UiCtlProgressSmoothStep(5, -1), 1);

    // The first argument acts like time left within 0.5: at 0 the result is the last colour, at
    // 0.5 it is the first.
    EXPECT_EQ(UiCtlProgressLerpColor(0, 0xFF000000, 0x80FF4020), 0x80FF4020u);
    EXPECT_EQ(UiCtlProgressLerpColor(0.5f, 0xFF000000, 0x80FF4020), 0xFF000000u);
    // Half way each byte meets in the middle, rounded.
    EXPECT_EQ(UiCtlProgressLerpColor(0.25f, 0xFF000000, 0x80FF4020), 0xC0802010u);
    // s = 0.8: 0.896 of the way to `to`.
    EXPECT_EQ(UiCtlProgressLerpColor(0.1f, 0x00000000, 0x00FF0000), 0x00E40000u);
}

TEST(UiCtlProgressMathTest, FillStripWorkedCases) {
    const Rect2f bar = {10, 4, 500, 20};
    const UiCtlProgressFillSource source = ProgressActionSource();
    UiCtlProgressStrip strip;

    // Half: the edge at 252..258, the image over 72..328, both segments.
    UiCtlProgressBuildStrip(bar, source, 50, 100, &strip);
    EXPECT_EQ(strip.vertexCount, 8u);
    EXPECT_EQ(strip.indexCount, 18u);
    EXPECT_EQ(ProgressStripXs(strip), (std::vector<float>{10, 72, 328, 500}));
    // Both ends of the left segment have u = 0, so it stretches the image's first column. The
    // right segment does the same with the last column at u = 1.
    EXPECT_EQ(strip.vertices[0].u, 0);
    EXPECT_EQ(strip.vertices[2].u, 0) << "the image's first column at its left edge";
    EXPECT_EQ(strip.vertices[4].u, 1);
    EXPECT_EQ(strip.vertices[6].u, 1);
    EXPECT_EQ(strip.vertices[0].v, 0);
    EXPECT_EQ(strip.vertices[1].v, 1);
    // Two triangles per segment, with top vertices even and bottom ones odd. Four pairs make three
    // segments and 18 indices.
    const std::vector<uint16_t> all = {0, 2, 1, 2, 3, 1, 2, 4, 3, 4, 5, 3, 4, 6, 5, 6, 7, 5};
    EXPECT_EQ(std::vector<uint16_t>(strip.indices, strip.indices + strip.indexCount), all);

    // 0: the image's left edge at -170, no left segment; the strip starts at x0.
    UiCtlProgressBuildStrip(bar, source, 0, 100, &strip);
    EXPECT_EQ(strip.vertexCount, 6u);
    EXPECT_EQ(strip.indexCount, 12u);
    EXPECT_EQ(ProgressStripXs(strip), (std::vector<float>{10, 86, 500}));
    EXPECT_FLOAT_EQ(strip.vertices[0].u, 180.0f / 256);
    // A strip with fewer segments uses the front part of the same index pattern, because its
    // vertices are numbered from 0 again.
    EXPECT_EQ(std::vector<uint16_t>(strip.indices, strip.indices + 12),
              std::vector<uint16_t>(all.begin(), all.begin() + 12));

    // Full: p = 494, the image reaches 570; no right segment, the strip ends at x1.
    UiCtlProgressBuildStrip(bar, source, 100, 100, &strip);
    EXPECT_EQ(strip.vertexCount, 6u);
    EXPECT_EQ(strip.indexCount, 12u);
    EXPECT_EQ(ProgressStripXs(strip), (std::vector<float>{10, 314, 500}));
    // The image runs 70 units past x1 = 500, so u stops 70 of 256 columns short of 1.
    EXPECT_FLOAT_EQ(strip.vertices[4].u, 1 - 70.0f / 256);

    // A range of 0 fills as the value 0.
    UiCtlProgressStrip empty;
    // A value above a zero range must neither divide by zero nor fill the bar.
    UiCtlProgressBuildStrip(bar, source, 7, 0, &empty);
    UiCtlProgressBuildStrip(bar, source, 0, 100, &strip);
    EXPECT_EQ(ProgressStripXs(empty), ProgressStripXs(strip));

    // The image's left edge exactly on x0: no left segment.
    UiCtlProgressBuildStrip({0, 4, 366, 20}, source, 50, 100, &strip);
    EXPECT_EQ(ProgressStripXs(strip), (std::vector<float>{0, 256, 366}));
    // ...and its right edge exactly on x1: no right segment.
    UiCtlProgressBuildStrip({0, 4, 146, 20}, source, 50, 100, &strip);
    EXPECT_EQ(ProgressStripXs(strip), (std::vector<float>{0, 146}));

    // An image wider than the bar on both sides: the middle alone.
    UiCtlProgressBuildStrip({100, 4, 200, 20}, source, 50, 100, &strip);
    EXPECT_EQ(strip.vertexCount, 4u);
    EXPECT_EQ(strip.indexCount, 6u);
    EXPECT_EQ(ProgressStripXs(strip), (std::vector<float>{100, 200}));

    // The fallback splits unrounded; a range of 0 leaves the whole bar empty.
    EXPECT_FLOAT_EQ(UiCtlProgressFallbackSplit(bar, 1, 3), 10 + 490.0f / 3);
    EXPECT_EQ(UiCtlProgressFallbackSplit(bar, 5, 0), 10);
}

TEST(UiCtlProgressMathTest, StatFillsAndThinFlash) {
    // The id one past the last colour stands for no colour, and the fill then follows from the
    // skin alone.
    const uint32_t none = UI_CTL_PROGRESS_COLOR_IDS;
    struct Case {
        uint32_t skin, colorId, fill;
    };
    // Skin 5 is the one that takes a colour here, as fill 10 + id: 0 gives 10 and 7 gives 17. A
    // colour on skin 1 gives 18, the same fill that skin 9, the value for no skin, gets.
    const Case cases[] = {{0, none, 0},  {5, none, 5},  {6, none, 6},  {7, none, 8},
                          {8, none, 9},  {9, none, 18}, {5, 3, 13},    {5, 0, 10},
                          {5, 7, 17},    {1, 3, 18},    {9, 3, 18}};
    for (const Case& c : cases)
        EXPECT_EQ(UiCtlProgressSelectFill(c.skin, c.colorId), c.fill)
            << "skin " << c.skin << " colour " << c.colorId;

    // The flash moves red, green and blue towards white by the given amount and leaves alpha
    // alone. Half way from 0 is 127.5, rounded up to 0x80.
    EXPECT_EQ(UiCtlProgressThinFlashColor(0x80204060, 1), 0x80FFFFFFu);
    EXPECT_EQ(UiCtlProgressThinFlashColor(0x80204060, 0), 0x80204060u);
    EXPECT_EQ(UiCtlProgressThinFlashColor(0xFF000000, 0.5f), 0xFF808080u);
}

TEST(UiCtlProgressDeathTest, BadSkinsAndColourIds) {
    // The first skin and the first colour id above their limits must stop the program. Each death
    // test runs in a child process and compares the assertion's text, so rewording the assertion
    // breaks the test.
    EXPECT_DEATH(UiCtlProgressSelectFill(10, UI_CTL_PROGRESS_COLOR_IDS),
                 "skin <= UI_CTL_PROGRESS_STAT_SKINS");
    EXPECT_DEATH(UiCtlProgressSelectFill(5, 9), "colorId <= COLOR_IDS");
}

class UiCtlProgressTest : public UiCtlTest {
protected:
    // The range is sent before the value, so the value arrives at a bar that already has its final
    // range.
    FrameId MakeBar(FrameProc proc, uint32_t style, Coord2f size, uint32_t curr, uint32_t max) {
        FrameId id = Make(proc, style, size);
        FrameSendMessage(id, CTL_PROGRESS_MSG_SET_MAX, reinterpret_cast<const void*>(uintptr_t(max)),
                         nullptr);
        FrameSendMessage(id, CTL_PROGRESS_MSG_SET_CURR,
                         reinterpret_cast<const void*>(uintptr_t(curr)), nullptr);
        return id;
    }
    // Packs a number straight into the pointer parameter. The colour messages instead take the
    // address of a colour and go through FrameSendMessage directly.
    static void Send(FrameId id, uint32_t msg, uintptr_t word) {
        FrameSendMessage(id, msg, reinterpret_cast<const void*>(word), nullptr);
    }
    // One turn of dt seconds: the update subscribers, then layout and repaints.
    static void Tick(float dt) {
        // The broadcast moves the animations on before Update repaints, so the models read after a
        // tick show the new time.
        FrameUpdateMsg msg{dt, dt};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
        Update(dt);
    }
    // Reads the first model of the layer without checking that there is one, so tests confirm the
    // model count first.
    static uint32_t Color(FrameId id, uint32_t layer) {
        return Submodel(F(id)->content.m_layers[layer][0]).color;
    }
};

TEST_F(UiCtlProgressTest, ActionBarSkinsCrossFadeAndFlash) {
    FrameId id = MakeBar(UiCtlProgressActionProc, 0, {200, 20}, 50, 100);
    Send(id, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 1);
    Paint(id);
    // Layer 4 holds the current fill, 5 the fill fading out, 8 the frame art and 9 the flash.
    EXPECT_EQ(ModelCount(id, 4), 1u);
    EXPECT_EQ(ModelCount(id, 5), 0u);
    EXPECT_EQ(ModelCount(id, 8), 1u) << "frame art";
    EXPECT_EQ(ModelCount(id, 9), 0u) << "no flash yet";

    // Skin to skin: the old fill fades out over 0.3 s in layer 5.
    Send(id, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 2);
    Update();
    EXPECT_EQ(ModelCount(id, 5), 1u);
    EXPECT_EQ(Alpha(id, 5), 255u);
    Tick(0.15f);
    // Half of the 0.3 s gives 0.5 on the smooth curve, and 0.5 * 255 = 127.5 rounds to 128.
    EXPECT_EQ(Alpha(id, 5), 128u) << "half way";
    Tick(0.14f);
    EXPECT_EQ(ModelCount(id, 5), 1u) << "still fading at 0.29 s";
    // The fade has now run for 0.31 s, so the old fill's model must be gone, not merely
    // transparent.
    Tick(0.02f);
    EXPECT_EQ(ModelCount(id, 5), 0u);
    EXPECT_EQ(ModelCount(id, 4), 1u);

    // To none and back from none: at once.
    Send(id, UI_CTL_PROGRESS_ACTION_MSG_SKIN, UI_CTL_PROGRESS_ACTION_SKINS);
    Update();
    EXPECT_EQ(ModelCount(id, 5), 0u);
    EXPECT_EQ(ModelCount(id, 4), 1u) << "the missing-fill quads";
    Send(id, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 3);
    Update();
    EXPECT_EQ(ModelCount(id, 5), 0u);

    // The flash rises over 0.2 s and falls until 1.2 s.
    Send(id, UI_CTL_PROGRESS_ACTION_MSG_FLASH, 0);
    Update();
    // The flash model exists from the start with alpha 0, so the later alpha reads have something
    // to look at.
    ASSERT_EQ(ModelCount(id, 9), 1u);
    EXPECT_EQ(Alpha(id, 9), 0u);
    Tick(0.05f);
    // A quarter of the rise gives 0.25 * 0.25 * (3 - 0.5) = 0.15625, and times 255 that is 39.8,
    // rounded to 40.
    EXPECT_EQ(Alpha(id, 9), 40u) << "rising slowly at first";
    Tick(0.05f);
    EXPECT_EQ(Alpha(id, 9), 128u);
    Tick(0.1f);
    EXPECT_EQ(Alpha(id, 9), 255u);
    Tick(0.5f);
    // The fall takes the 1 s from 0.2 to 1.2, so 0.7 s is its middle and gives 128 again.
    EXPECT_EQ(Alpha(id, 9), 128u) << "falling half way at 0.7 s";
    Tick(0.49f);
    EXPECT_EQ(ModelCount(id, 9), 1u);
    // This brings the total from 1.19 s to 1.21 s, just past the end, where the model is removed.
    Tick(0.02f);
    EXPECT_EQ(ModelCount(id, 9), 0u);
    FrameDestroy(id);
}

TEST_F(UiCtlProgressTest, ActionBarTextFitsOrNot) {
    // Font height 20: 0.85 of it needs a client 17 high.
    for (const auto& [height, drawn] : {std::pair{21.0f, 1u}, std::pair{20.0f, 0u}}) {
        FrameId id = MakeBar(UiCtlProgressActionProc, CTL_PROGRESS_STYLE_PERCENT, {200, height},
                             50, 100);
        std::vector<UiCtlTestRecord> got = Paint(id);
        EXPECT_EQ(Count(got, UI_CTL_CONTENT_TEXT), drawn) << "height " << height;
        if (drawn) {
            UiCtlTestRecord text = Find(got, UI_CTL_CONTENT_TEXT, 6);
            EXPECT_EQ(text.text, u"50%");
            EXPECT_EQ(text.color, 0xFFF0F0F0u);
            EXPECT_EQ(text.rect.y1, height - 2 - 1) << "lowered by 1";
        }
        FrameDestroy(id);
    }
}

TEST_F(UiCtlProgressTest, StatBarFillsMarkerOverlayAndArrows) {
    FrameId id = MakeBar(UiCtlProgressStatProc, 0, {400, 24}, 50, 100);
    Send(id, UI_CTL_PROGRESS_STAT_MSG_SKIN, 1);
    Paint(id);
    EXPECT_EQ(ModelCount(id, 4), 1u);
    EXPECT_EQ(ModelCount(id, 5), 0u);

    // Skin 1 to 2 cross-fades for 0.2 s.
    Send(id, UI_CTL_PROGRESS_STAT_MSG_SKIN, 2);
    Update();
    EXPECT_EQ(ModelCount(id, 5), 1u);
    // The two ticks reach 0.19 s and 0.21 s, on either side of the end of the 0.2 s fade.
    Tick(0.19f);
    EXPECT_EQ(ModelCount(id, 5), 1u);
    Tick(0.02f);
    EXPECT_EQ(ModelCount(id, 5), 0u);
    // From none it switches at once.
    Send(id, UI_CTL_PROGRESS_STAT_MSG_SKIN, UI_CTL_PROGRESS_STAT_SKINS);
    Update();
    Send(id, UI_CTL_PROGRESS_STAT_MSG_SKIN, 2);
    Update();
    EXPECT_EQ(ModelCount(id, 5), 0u);

    // Style 0x20000 never cross-fades.
    FrameId still = MakeBar(UiCtlProgressStatProc, UI_CTL_PROGRESS_STAT_STYLE_NO_FADE, {400, 24}, 50, 100);
    Send(still, UI_CTL_PROGRESS_STAT_MSG_SKIN, 1);
    // The first skin is painted before the change, so a fade would have an old fill to show if the
    // style allowed one.
    Paint(still);
    Send(still, UI_CTL_PROGRESS_STAT_MSG_SKIN, 2);
    Update();
    EXPECT_EQ(ModelCount(still, 5), 0u);
    FrameDestroy(still);

    // A marker below the range fills layer 5; at the range it is gone.
    Send(id, UI_CTL_PROGRESS_STAT_MSG_MARKER, 99);
    Update();
    EXPECT_EQ(ModelCount(id, 5), 1u);
    Send(id, UI_CTL_PROGRESS_STAT_MSG_MARKER, 100);
    Update();
    EXPECT_EQ(ModelCount(id, 5), 0u);

    // Overlays by flag bits 0 and 1.
    const std::pair<uint32_t, uint32_t> flags[] = {{81, 1}, {81, 2}, {84, 1}, {84, 2}};
    const uint32_t overlays[] = {205439, 205441, 205440, ~0u};
    for (uint32_t i = 0; i < 4; ++i) {
        Send(id, flags[i].first, flags[i].second);
        EXPECT_EQ(Find(Paint(id), UI_CTL_CONTENT_ART, 9).art, overlays[i]) << i;
    }

    // Three rising arrows, no text: 1.5 arrow widths right of the centre.
    Send(id, UI_CTL_PROGRESS_STAT_MSG_ARROWS, 3);
    std::vector<UiCtlTestRecord> got = Paint(id);
    std::vector<UiCtlTestRecord> arrows;
    for (const UiCtlTestRecord& r : got) {
        if (r.kind == UI_CTL_CONTENT_IMAGE && r.art == UI_CTL_PROGRESS_ARROW_ART)
            arrows.push_back(r);
    }
    ASSERT_EQ(arrows.size(), 3u);
    // An arrow is 12.5 wide at this font height, so the three rising arrows start at 218.75,
    // 231.25 and 243.75.
    const float w = 10.0f / 16 * 20; // font height 20
    const float centre = 200;        // client 2..398
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(arrows[i].index, 1u);
        EXPECT_FLOAT_EQ(arrows[i].rect.x0, centre + 1.5f * w + float(i) * w);
        EXPECT_FLOAT_EQ(arrows[i].rect.x1 - arrows[i].rect.x0, w);
        EXPECT_EQ(arrows[i].layer, 8u);
    }
    // Falling arrows end 1.5 widths left of it, stepping left.
    Send(id, UI_CTL_PROGRESS_STAT_MSG_ARROWS, uint32_t(-2));
    arrows.clear();
    for (const UiCtlTestRecord& r : Paint(id)) {
        if (r.kind == UI_CTL_CONTENT_IMAGE && r.art == UI_CTL_PROGRESS_ARROW_ART)
            arrows.push_back(r);
    }
    ASSERT_EQ(arrows.size(), 2u);
    EXPECT_EQ(arrows[0].index, 0u);
    // The right edges lie at 200 - 18.75 = 181.25 and then 168.75.
    EXPECT_FLOAT_EQ(arrows[0].rect.x1, centre - 1.5f * w);
    EXPECT_FLOAT_EQ(arrows[1].rect.x1, centre - 2.5f * w);
    FrameDestroy(id);
}

TEST_F(UiCtlProgressTest, ArrowsStayInsideTheBar) {
    // Client 2..98: 50 wide halves; arrows 12.5 wide. Rising arrows start at
    // min(98 - 6 x 12.5, 50 + 18.75) = 23 and stop at the edge.
    FrameId id = MakeBar(UiCtlProgressStatProc, 0, {100, 24}, 50, 100);
    Send(id, UI_CTL_PROGRESS_STAT_MSG_SKIN, 1);
    Send(id, UI_CTL_PROGRESS_STAT_MSG_ARROWS, 5);
    std::vector<float> xs;
    for (const UiCtlTestRecord& r : Paint(id)) {
        if (r.kind == UI_CTL_CONTENT_IMAGE && r.art == UI_CTL_PROGRESS_ARROW_ART)
            xs.push_back(r.rect.x0);
    }
    // The start keeps one arrow width more than the count free, 6 widths for 5 arrows, so the last
    // arrow ends at 85.5, well before 98.
    EXPECT_EQ(xs, (std::vector<float>{23, 35.5f, 48, 60.5f, 73}));
    // Nine arrows would start at 98 - 10 * 12.5 = -27, left of the client's edge at 2. The whole
    // row is then left out instead of being cut, and the position checks in the loop guard any
    // arrow that does get drawn.
    Send(id, UI_CTL_PROGRESS_STAT_MSG_ARROWS, 9);
    uint32_t count = 0;
    for (const UiCtlTestRecord& r : Paint(id)) {
        if (r.kind == UI_CTL_CONTENT_IMAGE && r.art == UI_CTL_PROGRESS_ARROW_ART) {
            ++count;
            EXPECT_GE(r.rect.x0, 2);
            EXPECT_LE(r.rect.x1, 98);
        }
    }
    EXPECT_EQ(count, 0u) << "10 x 12.5 runs past the left edge";
    FrameDestroy(id);
}

TEST_F(UiCtlProgressTest, ColourBarBlendsAndRestarts) {
    FrameId id = MakeBar(UiCtlProgressColorProc, 0, {200, 24}, 50, 100);
    Paint(id);
    ASSERT_EQ(ModelCount(id, 8), 1u);
    EXPECT_EQ(Color(id, 8), 0xFFFFFFFFu);
    const uint32_t red = 0xFFFF0000;
    FrameSendMessage(id, UI_CTL_PROGRESS_COLOR_MSG_BORDER, &red, nullptr);
    Tick(0.25f);
    const uint32_t half = Color(id, 8);
    // Half of the 0.5 s blend from white to red: green and blue are at 127.5, rounded to 0x80.
    EXPECT_EQ(half, 0xFFFF8080u);
    // The same colour again restarts from the blend reached.
    FrameSendMessage(id, UI_CTL_PROGRESS_COLOR_MSG_BORDER, &red, nullptr);
    Tick(0.25f);
    // The restarted blend runs from 0x80 to 0, so its middle is 0x40. Had the first blend simply
    // gone on, the border would be fully red by now.
    EXPECT_EQ(Color(id, 8), 0xFFFF4040u);
    Tick(0.25f);
    EXPECT_EQ(Color(id, 8), red);

    const uint32_t blue = 0xFF0000FF;
    FrameSendMessage(id, UI_CTL_PROGRESS_COLOR_MSG_FILL, &blue, nullptr);
    // One tick as long as the whole blend must land exactly on the target colour.
    Tick(0.5f);
    EXPECT_EQ(Color(id, 4), blue);
    FrameDestroy(id);
}

TEST_F(UiCtlProgressTest, ThinBarFlashSettles) {
    FrameId id = MakeBar(UiCtlProgressThinProc, 0, {200, 3}, 50, 100);
    const uint32_t colour = 0xFF204080;
    FrameSendMessage(id, UI_CTL_PROGRESS_THIN_MSG_COLOR, &colour, nullptr);
    Paint(id);
    ASSERT_EQ(ModelCount(id, 0), 1u);
    ASSERT_EQ(ModelCount(id, 1), 1u);
    EXPECT_EQ(Color(id, 0), 0xFF000000u);
    EXPECT_EQ(Color(id, 1), colour);
    Send(id, UI_CTL_PROGRESS_THIN_MSG_FLASH, 0);
    // The flash shows white at once, before any tick has run.
    EXPECT_EQ(Color(id, 1), 0xFFFFFFFFu);
    Tick(0.25f);
    uint32_t mid = Color(id, 1);
    // The value on the way depends on how the flash settles, so the test asks just that it differs
    // from both ends.
    EXPECT_NE(mid, 0xFFFFFFFFu);
    EXPECT_NE(mid, colour);
    // Small steps let the flash settle gradually, as it would over many frames, and the end must
    // then be the exact colour, not one close to it.
    for (int i = 0; i < 20; ++i)
        Tick(0.1f);
    EXPECT_EQ(Color(id, 1), colour) << "settled after 2 s";
    FrameDestroy(id);
}
