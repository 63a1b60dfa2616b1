// Collision hulls of the overlays: polygon clipping and the clipped planes of a hull.
#include "Engine/Model/MdlOverlay.h"

#include "../Gr/GrTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MdlOverlay : public GrTest {};

TEST(MdlOverlayClip, PolygonsKeepTheFrontSide) {
    struct Case {
        float a, d;          // plane a*x + d
        uint32_t corners;    // left
        float minX, maxX;
    } const cases[] = {
        {1, 0.5f, 4, -0.5f, 1},  // cut through: two new corners
        {1, 2, 4, -1, 1},        // all in front: unchanged
        {1, -2, 0, 0, 0},        // all behind: empty
        {1, 1, 4, -1, 1},        // an edge on the plane, the rest in front: unchanged
        {1, -1, 0, 0, 0},        // an edge on the plane, the rest behind: empty
    };
    for (const Case& c : cases) {
        TArray<Coord3f> square;
        square.Add({-1, -1, 0});
        square.Add({1, -1, 0});
        square.Add({1, 1, 0});
        square.Add({-1, 1, 0});
        IMdlTexClipPolygon(&square, c.a, 0, 0, c.d);
        ASSERT_EQ(square.Count(), c.corners) << c.d;
        float lo = 1e9f, hi = -1e9f;
        for (const Coord3f& p : square) {
            lo = std::fmin(lo, p.x);
            hi = std::fmax(hi, p.x);
        }
        if (c.corners) {
            EXPECT_FLOAT_EQ(lo, c.minX) << c.d;
            EXPECT_FLOAT_EQ(hi, c.maxX) << c.d;
        }
    }
    // A diagonal through two corners keeps them: three corners, no new ones.
    TArray<Coord3f> diag;
    diag.Add({-1, -1, 0});
    diag.Add({1, -1, 0});
    diag.Add({1, 1, 0});
    diag.Add({-1, 1, 0});
    IMdlTexClipPolygon(&diag, 1, 1, 0, 0);
    ASSERT_EQ(diag.Count(), 3u);
    EXPECT_EQ(diag[0].x, 1.0f);
    EXPECT_EQ(diag[0].y, -1.0f);
    EXPECT_EQ(diag[2].x, -1.0f);
    // A corner cut off a triangle gives a quad.
    TArray<Coord3f> tri;
    tri.Add({0, 0, 0});
    tri.Add({2, 0, 0});
    tri.Add({0, 2, 0});
    IMdlTexClipPolygon(&tri, -1, 0, 0, 1); // keep x <= 1
    EXPECT_EQ(tri.Count(), 4u);
}

TEST(MdlOverlayClip, ABoxHullGivesSixQuadsAndThreePlanesStayOpen) {
    const MdlHullPlane box[6] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -20},
                                 {0, -1, 0, -20}, {0, 0, 1, -30}, {0, 0, -1, -30}};
    TArray<MdlHullVertex> v;
    TArray<uint16_t> idx;
    IMdlTexHullPolygons(box, 6, &v, &idx);
    ASSERT_EQ(v.Count(), 24u);
    EXPECT_EQ(idx.Count(), 36u);
    for (const MdlHullVertex& p : v) {
        // Cut from squares of 100,000: single-precision rounding near that scale.
        EXPECT_NEAR(std::fabs(p.position.x), 10, 0.02f);
        EXPECT_NEAR(std::fabs(p.position.y), 20, 0.02f);
        EXPECT_NEAR(std::fabs(p.position.z), 30, 0.02f);
    }
    EXPECT_EQ(v[0].normal.x, 1.0f);
    // Fans: (g, g + i - 1, g + i).
    EXPECT_EQ(idx[3], 0u);
    EXPECT_EQ(idx[4], 2u);
    EXPECT_EQ(idx[5], 3u);
    // Three planes: every face is cut by two others but reaches the square's edge.
    TArray<MdlHullVertex> open;
    TArray<uint16_t> openIdx;
    IMdlTexHullPolygons(box, 3, &open, &openIdx);
    ASSERT_EQ(open.Count(), 12u);
    float reach = 0;
    for (const MdlHullVertex& p : open)
        reach = std::fmax(reach, std::fabs(p.position.z));
    EXPECT_GT(reach, 90000.0f);
}

TEST(MdlOverlayClip, PlanesAreNormalisedAndDirectionlessOnesLeftOut) {
    const MdlHullPlane scaled[6] = {{2, 0, 0, -20}, {-1, 0, 0, -10}, {0, 3, 0, -60},
                                    {0, -1, 0, -20}, {0, 0, 1, -30}, {0, 0, -1, -30}};
    TArray<MdlHullVertex> v;
    TArray<uint16_t> idx;
    IMdlTexHullPolygons(scaled, 6, &v, &idx);
    ASSERT_EQ(v.Count(), 24u);
    for (const MdlHullVertex& p : v) {
        EXPECT_NEAR(std::fabs(p.position.x), 10, 0.02f);
        EXPECT_NEAR(std::fabs(p.position.y), 20, 0.02f);
    }
    const MdlHullPlane withNull[2] = {{0, 0, 0, 5}, {1, 0, 0, -10}};
    TArray<MdlHullVertex> one;
    TArray<uint16_t> oneIdx;
    IMdlTexHullPolygons(withNull, 2, &one, &oneIdx);
    EXPECT_EQ(one.Count(), 4u);
}

TEST(MdlOverlayClip, HullColoursByFlagWord) {
    struct Case {
        uint32_t flags, color;
    } const cases[] = {{0, 0xFF000000}, {1, 0x6000FF00}, {3, 0x6000FF00}, {2, 0x600000FF},
                       {12, 0x60CF6060}, {4, 0x60FFFF00}, {13, 0x6000FF00}, {8, 0x6000FFFF},
                       {0x10, 0x60000000}};
    for (const Case& c : cases)
        EXPECT_EQ(IMdlTexHullColor(c.flags), c.color) << c.flags;
}

TEST_F(MdlOverlay, TheHullGeosetHasTheHullFormat) {
    const MdlHullPlane box[6] = {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 0, -1},
                                 {0, -1, 0, -1}, {0, 0, 1, -1}, {0, 0, -1, -1}};
    HGrGeoset geoset = IMdlTexBuildHullGeoset(box, 6);
    ASSERT_TRUE(geoset);
    HandleClose(geoset);
    EXPECT_EQ(IMdlTexBuildHullGeoset(box, 0), nullptr);
}

} // namespace
