#include "Engine/Map/Zone/Zones.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

TEST(ZnPop, NoiseReadsTheWrappedTableBetweenEntries) {
    struct {
        int32_t ix, iy;
        float scale, expect;
    } cases[] = {
        {0, 0, 1.0f, 0.0607f},      {3, 2, 1.0f, 0.5786f}, // row 2, column 3
        {17, 18, 1.0f, 0.2238f},                           // wraps to row 2, column 1
        {-1, -1, 1.0f, 0.242f},                            // -1 is 15
        {-16, 14, 1.0f, 0.8381f},                          // row 14, column 0
        {1, 0, 0.5f, 0.28255f},                            // halfway along the row
        {-1, 0, 0.5f, 0.2231f},                            // between columns 15 and 0
        {0, 1, 0.5f, 0.44335f},                            // halfway down the column
        {1, 1, 0.5f, 0.569525f},                           // all four corners
        {3, 0, 0.125f, 0.2270875f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ZnPopNoise(c.ix, c.iy, c.scale), c.expect, 2e-7f)
            << c.ix << "," << c.iy << " x " << c.scale;
    // The noise drives which cells grow props, so every build must give the same bits.
    uint32_t hash = 2166136261u;
    for (float scale : {0.5f, 0.125f})
        for (int32_t y = -40; y <= 40; ++y)
            for (int32_t x = -40; x <= 40; ++x)
                hash = (hash ^ std::bit_cast<uint32_t>(ZnPopNoise(x * 977, y, scale))) * 16777619u;
    EXPECT_EQ(hash, 2681809553u);
}

TEST(ZnPop, CellCoverageByLevel) {
    ZnZonePop pop(false);
    // Coverage cells x -1..2 (one byte a row), y 1..3, behind two bytes of another zone
    // that would read as partly covered everywhere.
    const uint8_t bytes[] = {0x55, 0x55, 0x7F, 0xFD, 0x00};
    pop.coverage.SetCount(sizeof(bytes));
    for (uint32_t i = 0; i < sizeof(bytes); ++i)
        pop.coverage[i] = bytes[i];
    // row 1: 1 3 3 3; row 2: 3 3 3 1; row 3: 0 0 0 0
    IZones::Zone zone;
    zone.coverageOffset = 2;
    const int32_t rect[4] = {-1, 1, 3, 4};
    for (int i = 0; i < 4; ++i)
        zone.coverageRect[i] = rect[i];
    struct {
        uint32_t level;
        int32_t cx, cy;
        uint32_t expect;
    } cases[] = {
        {0, 2, 2, 3},                                // coverage cell (1, 1)
        {0, 1, 3, 3},                                // (0, 1)
        {0, -1, 2, 1},                               // (-1, 1), not (0, 1)
        {0, -2, 3, 1},                               // (-1, 1)
        {0, -3, 2, 0},                               // (-2, 1): left of the map
        {0, 0, 6, 0},                                // (0, 3): outside
        {0, 5, 2, 3},                                // (2, 1): the last column
        {0, 6, 2, 0},                                // (3, 1): one past
        {1, 2, 1, 3},                                // the last column
        {1, 3, 1, 0},                                // one past
        {1, 2, 2, 1},   {1, 1, 3, 0},  {1, 0, 0, 0}, // the row above
        {2, 0, 0, 1},                                // all 3 but cut by the top edge
        {2, 0, 1, 3},                                // 3 and 0 only, wholly within
        {2, 1, 1, 1},                                // a partial cell
        {2, 2, 0, 0},   {2, 0, 2, 0},                // below
        {3, 0, 0, 1},   {4, -1, 0, 1},               // only column -1 is within
        {4, -1, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZnZoneTestCell(&pop, &zone, c.level, c.cx, c.cy), c.expect)
            << "level " << c.level << " cell " << c.cx << "," << c.cy;
}

TEST(ZnPop, Orientation) {
    struct {
        const char* what;
        uint32_t flags;
        Coord3f n;
        float angle;
        Coord3f forward, up;
    } cases[] = {
        {"default", 0, {0.6f, 0, -0.8f}, 0, {0, 1, 0}, {0, 0, -1}},
        {"default turned", 0, {0, 0, -1}, 1.5707964f, {1, 0, 0}, {0, 0, -1}},
        {"cliff", 0x8, {3, 4, -1}, 0.5f, {0.6f, 0.8f, 0}, {0, 0, -1}},
        // Flat ground has no facing: the default, even with the tilt flag.
        {"cliff on flat ground", 0x8 | 0x4, {0, 0, -1}, 0, {0, 1, 0}, {0, 0, -1}},
        {"tilt, flat", 0x4, {0, 0, -1}, 0, {1, 0, 0}, {0, 0, -1}},
        {"tilt", 0x4, {0.6f, 0, -0.8f}, 0, {1, 0, 0}, {0, 0.6f, -0.8f}},
        {"tilt partly", 0x20, {0.6f, 0, -0.8f}, 0, {1, 0, 0}, {0, 0.220261f, -0.975443f}},
        // The turn's direction along the normal: no plane, so the default.
        {"tilt along the normal", 0x4, {0, 1, 0.0f + 1e-30f}, 0, {0, 1, 0}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        Coord3f forward = {9, 9, 9}, up = {9, 9, 9};
        ZnPopOrient(nullptr, {0, 0}, c.n, c.flags, c.angle, &forward, &up);
        // The table reciprocal square root is good to about 1/500.
        EXPECT_NEAR(forward.x, c.forward.x, 4e-3f) << c.what;
        EXPECT_NEAR(forward.y, c.forward.y, 4e-3f) << c.what;
        EXPECT_NEAR(forward.z, c.forward.z, 4e-3f) << c.what;
        EXPECT_NEAR(up.x, c.up.x, 4e-3f) << c.what;
        EXPECT_NEAR(up.y, c.up.y, 4e-3f) << c.what;
        EXPECT_NEAR(up.z, c.up.z, 4e-3f) << c.what;
    }
}

} // namespace
