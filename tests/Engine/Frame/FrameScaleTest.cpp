#include "FrameGeomTest.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

using FrameScaleTest = FrameGeomTest;

TEST_F(FrameScaleTest, ScreenSizeAndPixelSizeFollowTheWindow) {
    const struct {
        uint32_t w, h;
        int32_t textSize;
        float width, height, pixel;
    } cases[] = {
        {1024, 768, 0, 1024, 768, 1},                      // a diagonal of exactly 1,280: full size
        {1023, 768, 0, 1023 / 0.9f, 768 / 0.9f, 1 / 0.9f}, // just under it
        {792, 536, 0, 792 / 0.9f, 536 / 0.9f, 1 / 0.9f},   // the design size itself is small
        {640, 480, 0, 792, 480 / (640 / 792.0f), 1},       // shrunk to the design width
        {396, 800, 0, 792, 1600, 1},                       // and to the design height
        {1600, 1200, -3, 1600 / 0.7f, 1200 / 0.7f, 1 / 0.7f},
        {640, 480, -1, 792 / 0.9f, 594 / 0.9f, 1 / 0.9f}, // no small-window reduction when shrunk
        {0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        FrameFontSelectScale(c.textSize);
        FrameComputeScale(c.w, c.h);
        Coord2f screen = FrameGetScreenSize();
        EXPECT_NEAR(screen.x, c.width, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(screen.y, c.height, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(FrameGetPixelSize(), c.pixel, 1e-6) << c.w << "x" << c.h;
    }
    FrameFontSelectScale(0);
}

TEST_F(FrameScaleTest, ScreenChangedIsBroadcastOnlyForANewWindowSize) {
    FrameId listener = MakeG(0);
    FrameSubscribe(listener, FRAME_MSG_SCREEN_CHANGED);
    g_frameLogOnly = {FRAME_MSG_SCREEN_CHANGED};
    FrameComputeScale(1024, 768); // the fixture's size
    FrameFontSelectScale(-2);
    FrameComputeScale(1024, 768); // same window, other text size: no broadcast
    EXPECT_THAT(Log(), ElementsAre());
    EXPECT_NEAR(FrameGetPixelSize(), 1 / 0.8f, 1e-6);
    FrameFontSelectScale(0);
    FrameComputeScale(1024, 767);
    FrameComputeScale(1024, 767);
    FrameComputeScale(1023, 767);
    EXPECT_THAT(Log(),
                ElementsAre(FrameTestFmt("G%u:70", listener), FrameTestFmt("G%u:70", listener)));
}

TEST_F(FrameScaleTest, SnappingUsesThePixelGridWithItsBiases) {
    const struct {
        uint32_t w, h;
        float v, point, up, outLow, outHigh;
    } cases[] = {
        // One unit per pixel: halves go to even, the biases absorb a hundredth of a pixel.
        {1024, 768, 2.5f, 2, 3, 2, 3},
        {1024, 768, 3.5f, 4, 4, 3, 4},
        {1024, 768, 2.005f, 2, 2, 2, 2},
        {1024, 768, 1.995f, 2, 2, 2, 2},
        {1024, 768, 2.02f, 2, 3, 2, 3},
        {1024, 768, 1.98f, 2, 2, 1, 2},
        {1024, 768, -0.5f, 0, 0, -1, 0},
        // 0.9 units per pixel.
        {1023, 768, 1.0f, 10 / 9.0f, 10 / 9.0f, 0, 10 / 9.0f},
    };
    for (const auto& c : cases) {
        FrameComputeScale(c.w, c.h);
        EXPECT_FLOAT_EQ(FrameSnapPoint({c.v, c.v}).x, c.point) << c.v;
        EXPECT_FLOAT_EQ(FrameSnapValueUp(c.v), c.up) << c.v;
        Rect2f out = FrameSnapRectOut({c.v, c.v, c.v, c.v});
        EXPECT_FLOAT_EQ(out.x0, c.outLow) << c.v;
        EXPECT_FLOAT_EQ(out.y0, c.outLow) << c.v;
        EXPECT_FLOAT_EQ(out.x1, c.outHigh) << c.v;
        EXPECT_FLOAT_EQ(out.y1, c.outHigh) << c.v;
        Rect2f all = FrameSnapRect({c.v, c.v, c.v, c.v});
        EXPECT_FLOAT_EQ(all.x0, c.up) << c.v;
        EXPECT_FLOAT_EQ(all.y1, c.up) << c.v;
    }
    FrameComputeScale(1024, 768);
    // The drawing origin of a client moves to the grid; its size stays.
    FrameId frame = MakeAt(0, 10.5f, 11.5f, 20.25f, 5);
    FrameLayoutRun();
    EXPECT_EQ(FrameRectGetSnappedClient(F(frame)), (Rect2f{10, 12, 30.25f, 17}));
}

} // namespace
