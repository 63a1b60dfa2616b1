/*
 * Checks how a frame is placed in and measured against a margins rectangle, the free space that is
 * left as x0, y0, x1, y1 and that one call can shrink for the next. Most of these tests run a
 * table of cases and compare both the result and the rectangle left over; placement is also read
 * back from the frame after a layout pass. The last two tests turn to client coordinates and to
 * the global text size and language, which can force frames to be laid out again.
 */
#include "FrameGeomTest.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using ::testing::ElementsAre;

using FrameMarginsTest = FrameGeomTest;

// Flags choose the edge (4 left, 8 right, 1 bottom, 0x10 top, 2 centre), fill the width or height
// (0x20, 0x40) and take the placed extent out of the margins in x or y (0x80, 0x100). Centred in
// {10, 0, 110, 50}, a 30 x 10 frame lands at x 10 + (100 - 30) / 2 = 45 and y (50 - 10) / 2 = 20.
// Filling and consuming the same axis makes both edges meet in its middle.
TEST_F(FrameMarginsTest, PlacingMovesTheFrameAndConsumesTheMargins) {
    const struct {
        const char* name;
        Rect2f margins;
        uint32_t flags;
        // Tells how the given extents change the measured 30 x 10: 1 and 8 fix width and height, 2
        // and 0x10 cap them, 4 and 0x20 raise them. With 2 | 0x20 and {20, 25}, the width is cut
        // to 20 and the height grows to 25.
        uint32_t input;
        Coord2f given;
        Rect2f placed; // x, y, width, height
        Rect2f after;
    } cases[] = {
        {"left bottom, consume x", {0, 0, 100, 50}, 4 | 1 | 0x80, 0, {}, {0, 0, 30, 10}, {30, 0, 100, 50}},
        {"right top, consume y", {0, 0, 100, 50}, 8 | 0x10 | 0x100, 0, {}, {70, 40, 30, 10}, {0, 0, 100, 40}},
        {"fill width collapses", {0, 0, 100, 50}, 0x20 | 1 | 0x80, 0, {}, {0, 0, 100, 10}, {50, 0, 50, 50}},
        {"fill height collapses", {0, 10, 100, 50}, 8 | 0x40 | 0x100, 0, {}, {70, 10, 30, 40}, {0, 30, 100, 30}},
        {"centred", {10, 0, 110, 50}, 2, 0, {}, {45, 20, 30, 10}, {10, 0, 110, 50}},
        {"centred x, top", {0, 0, 100, 50}, 2 | 0x10 | 0x100, 0, {}, {35, 40, 30, 10}, {0, 0, 100, 40}},
        {"both edges shrink both", {0, 0, 100, 50}, 4 | 8 | 1 | 0x80, 0, {}, {0, 0, 30, 10}, {30, 0, 70, 50}},
        {"given fixed", {0, 0, 100, 50}, 4 | 1, 1 | 8, {12, 7}, {0, 0, 12, 7}, {0, 0, 100, 50}},
        {"given bounds", {0, 0, 100, 50}, 4 | 1, 2 | 0x20, {20, 25}, {0, 0, 20, 25}, {0, 0, 100, 50}},
        {"given bounds other way", {0, 0, 100, 50}, 4 | 1, 4 | 0x10, {40, 5}, {0, 0, 40, 5}, {0, 0, 100, 50}},
        {"fill beats fixed", {0, 0, 100, 50}, 0x20 | 0x40, 1 | 8, {12, 7}, {0, 0, 100, 50}, {0, 0, 100, 50}},
    };
    for (const auto& c : cases) {
        // Starts away from all the expected places, so the geometry check fails unless the frame
        // was really moved.
        FrameId frame = MakeAt(0, 500, 500, 1, 1);
        g_frameGeom[frame].measure = {30, 10};
        Rect2f m = c.margins;
        // The four results start at -1, which no case expects, so a field left unwritten is
        // caught.
        FrameMarginsParams params{c.input, c.given.x, c.given.y, -1, -1, -1, -1};
        FrameMarginsPlace(frame, c.flags, &m, &params);
        EXPECT_EQ(m, c.after) << c.name;
        EXPECT_EQ((Rect2f{params.x, params.y, params.width, params.height}), c.placed) << c.name;
        FrameLayoutRun();
        Coord2f pos, size;
        uint32_t anchors;
        FrameGetClientGeometry(frame, &pos, &size, nullptr, &anchors);
        EXPECT_EQ((Rect2f{pos.x, pos.y, size.x, size.y}), c.placed) << c.name;
        EXPECT_EQ(anchors, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM) << c.name;
        FrameDestroy(frame);
    }
}

TEST_F(FrameMarginsTest, MeasuringAsksForTheAvailableSpaceUnlessBothExtentsAreFixed) {
    FrameId frame = MakeAt(0, 0, 0, 1, 1);
    g_frameGeom[frame].measure = {30, 10};
    Rect2f m{0, 0, 100, 50};
    FramePosition before, after;
    FrameGetPosition(frame, &before);
    // Only the width is fixed, so the frame is still asked for its size, with 40 offered instead
    // of the margins' 100.
    FrameMarginsParams params{1, 40, 0, 0, 0, 0, 0};
    FramePlaceInMargins(frame, 4 | 1, &m, &params, 0);
    ASSERT_EQ(g_frameSeen[frame].measured.size(), 1u);
    EXPECT_EQ(g_frameSeen[frame].measured[0].availWidth, 40);
    EXPECT_EQ(g_frameSeen[frame].measured[0].availHeight, 50);
    FrameGetPosition(frame, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0); // not applied

    // No measure, and no frame needed.
    params = {1, 40, 0, 0, 0, 0, 0};
    // With the width fixed and the height filled, the frame's own size is not needed and frame 0
    // will do. Consuming the filled height closes the margins at y 25, half of 50.
    FramePlaceInMargins(0, 4 | 0x40 | 0x100, &m, &params, 0);
    EXPECT_EQ((Rect2f{params.x, params.y, params.width, params.height}), (Rect2f{0, 0, 40, 50}));
    EXPECT_EQ(m, (Rect2f{0, 25, 100, 25}));
    EXPECT_EQ(g_frameSeen[frame].measured.size(), 1u);
}

// With 0x80 the widths add up, 30 + 20 = 50, while the height is the larger of 10 and 15. With
// 0x100 the heights add up to 25 and the width stays at 30.
TEST_F(FrameMarginsTest, MeasureAddsOnConsumedAxesAndKeepsTheLargestOtherwise) {
    FrameId a = MakeAt(0, 0, 0, 1, 1), b = MakeAt(0, 0, 0, 1, 1);
    FrameLayoutRun();
    g_frameGeom[a].measure = {30, 10};
    g_frameGeom[b].measure = {20, 15};
    const struct {
        uint32_t flags;
        Coord2f occupied;
        Rect2f after;
    } cases[] = {
        {4 | 1 | 0x80, {50, 15}, {50, 0, 100, 50}},
        {4 | 1, {30, 15}, {0, 0, 100, 50}},
        {4 | 1 | 0x100, {30, 25}, {0, 25, 100, 50}},
    };
    for (const auto& c : cases) {
        // Both calls share the margins and the running total, so the second frame builds on what
        // the first one took.
        Rect2f m{0, 0, 100, 50};
        Coord2f occupied{0, 0};
        FrameMarginsMeasure(a, c.flags, &m, &occupied, nullptr);
        FrameMarginsMeasure(b, c.flags, &m, &occupied, nullptr);
        EXPECT_EQ(occupied, c.occupied) << c.flags;
        EXPECT_EQ(m, c.after) << c.flags;
    }
    EXPECT_EQ(FrameRectOf(a), (Rect2f{0, 0, 1, 1}));
}

// An edge stops at the opposite one: 25 off the left of a 10 wide rectangle leaves x0 at 10. A
// negative amount widens the rectangle, and NaN takes all of it. Only the four edge bits matter
// here, so the 2 and 0x80 added to 0x1D change nothing.
TEST_F(FrameMarginsTest, ShrinkingStopsAtTheOppositeEdgeAndConsumeCountsWhatWasTaken) {
    const struct {
        Rect2f margins;
        float amount;
        uint32_t flags;
        Rect2f after;
    } cases[] = {
        {{0, 0, 10, 10}, 25, 4, {10, 0, 10, 10}},
        {{0, 0, 10, 10}, 25, 8, {0, 0, 0, 10}},
        {{0, 0, 10, 10}, 3, 1 | 0x10, {0, 3, 10, 7}},
        {{0, 0, 10, 10}, 6, 1 | 0x10, {0, 6, 10, 6}}, // the top edge meets the moved bottom one
        {{0, 0, 10, 10}, 4, 0x1D | 2 | 0x80, {4, 4, 6, 6}},
        {{0, 0, 10, 10}, -2, 4, {-2, 0, 10, 10}},
        {{0, 0, 10, 10}, NAN, 4 | 0x10, {10, 0, 10, 0}},
    };
    for (const auto& c : cases) {
        Rect2f m = c.margins;
        FrameMarginsShrink(c.amount, c.flags, &m);
        EXPECT_EQ(m, c.after) << c.amount << "/" << c.flags;
    }
    Rect2f m{0, 0, 10, 10};
    Coord2f occupied{1, 2};
    // Only 10 of the 25 can be taken on each axis, so {1, 2} becomes {11, 12}.
    FrameMarginsConsume(25, 4 | 0x10, &m, &occupied);
    EXPECT_EQ(m, (Rect2f{10, 0, 10, 0}));
    EXPECT_EQ(occupied, (Coord2f{11, 12}));
}

TEST_F(FrameMarginsTest, ClientGeometryIsRelativeToTheParentsClient) {
    FrameId parent = MakeAt(0, 100, 200, 300, 150);
    g_frameGeom[parent].insets = {5, 7, 3, 2};
    FrameId child = MakeAt(parent, 10, 20, 40, 30);
    FrameSetAnchoredRect(child, {10, 20}, {40, 30}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    FrameLayoutRun();
    Coord2f pos, size, parentSize;
    uint32_t flags;
    FrameGetClientGeometry(child, &pos, &size, &parentSize, &flags);
    Rect2f pc = ClientOf(parent), cf = FrameRectOf(child);
    EXPECT_EQ(pos, (Coord2f{cf.x0 - pc.x0, cf.y0 - pc.y0}));
    EXPECT_EQ(size, (Coord2f{40, 30}));
    // The parent's size less its insets: 300 - 5 - 3 by 150 - 7 - 2.
    EXPECT_EQ(parentSize, (Coord2f{292, 141}));
    EXPECT_EQ(flags, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    // Frame 0 stands for the whole screen.
    FrameGetClientGeometry(0, &pos, &size, &parentSize, nullptr);
    EXPECT_EQ(pos, (Coord2f{0, 0}));
    EXPECT_EQ(size, (Coord2f{1024, 768}));
    EXPECT_EQ(parentSize, (Coord2f{1024, 768}));
    FrameGetClientGeometry(parent, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(FrameMarginsTest, TextSizeAndLanguageRescaleAndRelayout) {
    FrameId frame = MakeAt(0, 0, 0, 10, 10);
    FrameSubscribe(frame, FRAME_MSG_LANGUAGE_CHANGED);
    FrameLayoutRun();
    std::vector<FrameLanguageMsg> told;
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_LANGUAGE_CHANGED)
            told.push_back(*static_cast<const FrameLanguageMsg*>(param));
    };
    auto laidOut = [&] { return (FrameGetState(frame) & FRAME_STATE_LAID_OUT) != 0; };

    // Whatever window the event loop saw last (none: the fixture's size is kept), the
    // text size scales the UI by its factor.
    FrameSetTextSize(0);
    // Taken at text size 0 as the reference for the factors below.
    float pixel = FrameGetPixelSize();
    Coord2f screen = FrameGetScreenSize();
    FrameLayoutRun();
    FrameSetTextSize(-3);
    EXPECT_EQ(FrameGetTextSize(), -3);
    EXPECT_EQ(FrameGetTextSizeAuto(), 0);
    EXPECT_NEAR(FrameGetTextScale(), 0.7f, 1e-6);
    EXPECT_NEAR(FrameGetPixelSize(), pixel / 0.7f, 1e-6);
    EXPECT_NEAR(FrameGetScreenSize().y, screen.y / 0.7f, 1e-3);
    EXPECT_FALSE(laidOut());
    FrameLayoutRun();
    EXPECT_TRUE(laidOut());

    // Keeping the fonts keeps the scale and the layout, even when the text size moved.
    FrameFontSelectScale(0);
    int32_t set = FrameFontGetSelectedSet();
    FrameSetLanguage(3, FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTIFY_FLAG);
    EXPECT_EQ(FrameFontGetSelectedSet(), set);
    EXPECT_TRUE(laidOut());
    EXPECT_NEAR(FrameGetPixelSize(), pixel / 0.7f, 1e-6);
    // All bits but the lowest two are set, and neither option applies: font set 4 is selected, the
    // pending text size takes hold and the layout is dropped.
    FrameSetLanguage(4, 0xFFFFFFFC);
    EXPECT_EQ(FrameFontGetSelectedSet(), 4);
    EXPECT_FALSE(laidOut());
    EXPECT_NEAR(FrameGetPixelSize(), pixel, 1e-6);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].language, 3u);
    EXPECT_EQ(told[0].flag, 1u);
    EXPECT_EQ(told[1].language, 4u);
    EXPECT_EQ(told[1].flag, 0u);
    // Font set, text size and scale are global, so they are put back for the tests that follow.
    FrameSetLanguage(uint32_t(set), 0);
    FrameSetTextSize(0);
    FrameComputeScale(1024, 768);
}

} // namespace
